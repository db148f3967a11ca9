/*
 * Runs the house-ad manager against a local server. A test registers the server's answers, Start
 * serves them, builds the manager beside its facade and runs frames, and the test then inspects
 * the ads, the requests received or the cache on disk. Settings, addresses and media limits live
 * in statics that outlast a test, so SetUp gives them known values and TearDown puts the limits
 * back. The formats begin switched off, so a test turns on those it needs.
 */
#pragma once
// Fixture for the house-ad manager: a development products server on 127.0.0.1 answering from a
// scratch fixture folder, a TovanAds on a facade object, and helpers for the media cache.
#include <chrono>
#include <map>
#include <set>

#include "engine/video/video.h"
#include "houseads/tovan_ads.h"
#include "houseads/views/views.h"
#include "mediation/mediation_fixture.h"

namespace houseads_testing {

using Tovanworks::Shared::AdTypes;
using Tovanworks::TovanAds::TovanAds;
using Tovanworks::TovanAds::TovanURLs;
using namespace mediation_testing;
namespace fs = std::filesystem;

// A valid 2x2 PNG.
inline const std::string kPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00\x00\x02\x08\x06\x00\x00"
    "\x00\x72\xb6\x0d\x24\x00\x00\x00\x11\x49\x44\x41\x54\x78\x9c\x63\xf8\xdf\xc0\xf0\x1f\x84\x19\x60\x0c\x00\x5a\xca"
    "\x09\xf9\xef\xae\x6a\xa1\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    74);

// One catalogue record as the server sends it.
inline std::string Record(const std::string& name, int project, int type, const std::string& link) {
  return engine::Json{{"Name", name},
                      {"Project", project},
                      {"AdType", type},
                      {"FileLink", link},
                      {"DownloadLink", "https://store.example/" + std::to_string(project)}}
      .dump();
}
inline std::string Data(const std::vector<std::string>& records) {
  std::string out = "{\"Data\":[";
  for (std::size_t i = 0; i < records.size(); ++i) out += (i ? "," : "") + records[i];
  return out + "]}";
}

class HouseAdsTest : public MediationTest {
 protected:
  void SetUp() override {
    // A function static is initialised once per process, so the registration runs for the first
    // test and is skipped for later ones; the comma operator supplies the stored true.
    static const bool video = (engine::RegisterVideoTypes(), true);  // the video views' players
    (void)video;
    MediationTest::SetUp();
    TovanURLs::AD_BASE.clear();
    SharedUtils::ProjectID = 7;
    SharedUtils::Signature = "house-signature";
    SharedUtils::Platform = Tovanworks::Shared::Platforms::Google;
    SharedUtils::Brand = Tovanworks::Shared::Brands::Cobalin;
    SharedUtils::Category = Tovanworks::Shared::ProjectCategory::Casual;
    auto& nb = NBSettings::Instance();
    nb.EnableTimer = false;
    SwitchAll(false);
    TovanAds::Limits() = saved_;
    Answer("utilities/fetchBaseURLs.php", "${SERVER}");
  }
  void TearDown() override {
    // Limits() gives access to shared state, so a limit changed by one test would otherwise carry
    // over into the next.
    TovanAds::Limits() = saved_;
    MediationTest::TearDown();
  }
  static void SwitchAll(bool on) {
    auto& nb = NBSettings::Instance();
    nb.enableIconAd = nb.enableBannerAd = nb.enableInterstitialAd = nb.enableIntersitialVideoAd = on;
    nb.enableVideoAd = nb.enableNativeAd = nb.enableNativeVideoAd = on;
  }

  // The project list answer: line 1 with "Id" fields, line 2 the promo lines.
  void Projects(const std::vector<int>& ids, const std::string& promoLine = R"({"Data":[]})") {
    std::string line = "{\"Data\":[";
    // Ids 12 and 15 give {"Data":[{"Id":12},{"Id":15}]}. The explicit std::string is needed
    // because two character pointers cannot be joined with +.
    for (std::size_t i = 0; i < ids.size(); ++i) line += (i ? "," : "") + std::string("{\"Id\":") + std::to_string(ids[i]) + "}";
    Answer("tovanads/scripts/fetchcpproject.php", line + "]}\n" + promoLine);
  }
  void Catalogue(const std::vector<std::string>& records) { Answer("tovanads/scripts/fetchcpadurl.php", Data(records)); }
  void Media(const std::string& link, const std::string& bytes = kPng) { Answer("tovanads/ads/" + link, bytes); }

  // A facade object (for the pacing gate) with the house-ad component, started.
  TovanAds* Start(int frames = 30) {
    Serve();
    auto* go = engine::GameObject::Create("Nimbrel");
    go->AddComponent<Nimbrel>();
    ads_ = go->AddComponent<TovanAds>();
    ads_->Initialize();
    Frames(frames);
    return ads_;
  }
  int MediaGets() const {
    int n = 0;
    if (server_)
      for (auto& r : server_->requests()) n += r.path.starts_with("/tovanads/ads/");
    return n;
  }
  static void Age(const fs::path& file, double hours) {
    // Fractions of an hour work: 1.5 puts the write time 5400 s in the past.
    const auto when = fs::file_time_type::clock::now() -
                      std::chrono::duration_cast<fs::file_time_type::duration>(std::chrono::duration<double, std::ratio<3600>>(hours));
    fs::last_write_time(file, when);
  }
  // Every path under `root` with its size (directories -1, links their target text).
  static std::map<std::string, std::string> Tree(const fs::path& root) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    // A missing root sets ec and yields an empty map; an error midway ends the walk with the
    // entries found so far.
    for (fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end; !ec && it != end; it.increment(ec)) {
      const auto rel = fs::relative(it->path(), root).string();
      const auto st = it->symlink_status();
      // Links are tested first and symlink_status does not follow them, so a link to a directory
      // is recorded as a link; the walk does not enter it either.
      if (fs::is_symlink(st))
        out[rel] = "link " + fs::read_symlink(it->path()).string();
      else if (fs::is_directory(st))
        out[rel] = "dir";
      else
        out[rel] = std::to_string(fs::file_size(it->path()));
    }
    return out;
  }

  TovanAds* ads_ = nullptr;
  // Read when GoogleTest constructs the fixture object, afresh for each test and before SetUp.
  TovanAds::MediaLimits saved_ = TovanAds::Limits();
};

}  // namespace houseads_testing
