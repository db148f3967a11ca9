#include "app/house_ad_showcase.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

#include "houseads/tovan_ads.h"
#include "houseads/views/views.h"
#include "mediation/nimbrel.h"
#include "puzzle/puzzle.h"

namespace app {
namespace {

using Tovanworks::Nimbrel::Nimbrel;
namespace ads = Tovanworks::TovanAds;

struct Format {
  const char* name;
  std::function<void(Nimbrel&)> show;
  std::function<bool()> shown;  // a view of the format is on screen
  std::function<void(ads::TovanAds&)> fill;  // the view made and filled without the manager's shows
};

// The development server's media of project 12, for filling a view without the manager.
std::filesystem::path Media(const std::string& file) {
  return engine::Resources::root() / ".." / "tools" / "products-server" / "fixtures" / "default" / "tovanads" / "ads" /
         "12" / file;
}

std::unique_ptr<engine::Texture> Decode(const std::string& file) {
  std::ifstream in(Media(file), std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  return engine::Texture::FromImageBytes(bytes.data(), bytes.size(), file);
}

template <class View>
View* Make(const char* prefab) {
  const std::string path = std::string("Tovanworks/Nimbrel/TovanAds/Prefabs/") +
                           std::string(engine::EnumToString(Tovanworks::Shared::SharedUtils::GameOrientation)) + "/" +
                           prefab;
  auto* original = engine::Resources::Load<engine::GameObject>(path);
  return original ? engine::Instantiate(original)->GetComponent<View>() : nullptr;
}

const char* kName = "Marble Meadow";
const char* kPromo = "Roll every marble home.";
const char* kStore = "https://play.google.com/store/apps/details?id=com.tovanworks.marblemeadow";

template <class View>
bool Any() {
  return !engine::FindObjectsOfType<View>().empty();
}

const std::array<Format, 7>& Formats() {
  static const std::array<Format, 7> formats = {{
      {"icon", [](Nimbrel& n) { n.ShowCrosspromoIcon(); }, Any<ads::TovanAdsIcon>,
       [](ads::TovanAds& t) {
         t.icon = Decode("icon.png");
         if (auto* v = Make<ads::TovanAdsIcon>("IconAd")) v->CreateAd(&t, kName, kStore);
       }},
      {"banner", [](Nimbrel& n) { n.ShowCrosspromoBanner(); }, Any<ads::TovanAdsBanner>,
       [](ads::TovanAds& t) {
         t.bannerIcon = Decode("icon.png");
         if (auto* v = Make<ads::TovanAdsBanner>("BannerAd")) v->CreateAd(t.bannerIcon.get(), kName, kPromo, kStore);
       }},
      {"interstitial", [](Nimbrel& n) { n.ShowCrosspromoInterstitial(); }, Any<ads::TovanAdsInterstitial>,
       [](ads::TovanAds& t) {
         t.interstitialIcon = Decode("icon.png");
         t.interstitialAdImage = Decode("still_1.jpg");
         if (auto* v = Make<ads::TovanAdsInterstitial>("InterstitialAd")) v->CreateAd(kName, kPromo, kStore, &t);
       }},
      {"interstitial-video", [](Nimbrel& n) { n.ShowCrosspromoInterstitialVideo(); },
       Any<ads::TovanAdsInterstitialVideo>,
       [](ads::TovanAds& t) {
         t.interstitialIcon = Decode("icon.png");
         t.interstitialAdImage = Decode("still_2.png");
         if (auto* v = Make<ads::TovanAdsInterstitialVideo>("InterstitialVideoAd"))
           v->CreateAd(kName, kPromo, kStore, Media("interstitial.mp4").string(), &t);
       }},
      {"native", [](Nimbrel& n) { n.ShowCrosspromoNativeAd(); }, Any<ads::TovanAdsNative>,
       [](ads::TovanAds& t) {
         t.nativeIcon = Decode("icon.png");
         t.nativeAdImage = Decode("still_1.jpg");
         if (auto* v = Make<ads::TovanAdsNative>("NativeAd")) v->CreateAd(&t, kName, kPromo, kStore);
       }},
      {"native-video", [](Nimbrel& n) { n.ShowCrosspromoNativeVideoAd(); }, Any<ads::TovanAdsNativeVideo>,
       [](ads::TovanAds& t) {
         t.nativeIcon = Decode("icon.png");
         if (auto* v = Make<ads::TovanAdsNativeVideo>("NativeVideoAd"))
           v->CreateAd(&t, kName, kPromo, Media("video.mp4").string(), kStore);
       }},
      {"video", [](Nimbrel& n) { n.ShowCrosspromoVideo(); }, Any<ads::TovanAdsVideo>,
       [](ads::TovanAds& t) {
         if (auto* v = Make<ads::TovanAdsVideo>("VideoAd")) v->CreateAd(Media("video.mp4").string(), kName, kStore, &t);
       }},
  }};
  return formats;
}

const Format* Find(const std::string& name) {
  for (const Format& f : Formats())
    if (name == f.name) return &f;
  return nullptr;
}

class HouseAdShowcase : public engine::Subsystem {
 public:
  HouseAdShowcase(const Format* format, int frame) : format_(format), frame_(frame) {}
  void BeginFrame() override {
    if (done_ || engine::Time::frameCount() < frame_) return;
    Nimbrel* facade = Nimbrel::Instance;
    LevelManager* level = LevelManager::Instance();
    // Over the game: once a level is under way.
    if (!facade || !level || !level->gameInProgress) return;
    if (format_->shown()) {
      engine::Log::Infof("house-ad showcase: {} shown at frame {}", format_->name, engine::Time::frameCount());
      done_ = true;
      return;
    }
    if (!facade->IsCrosspromoInitialized) {
      // A manager that cannot show (no catalogue from the server by then) gets the view filled
      // directly with the development server's media.
      if (!facade->_TovanAds) return;
      engine::Log::Infof("house-ad showcase: house ads not initialised; {} filled directly", format_->name);
      format_->fill(*facade->_TovanAds);
      return;
    }
    // A show that is refused (format not ready yet, interstitial pause) is asked again a little later.
    if (engine::Time::frameCount() < nextTry_) return;
    nextTry_ = engine::Time::frameCount() + 15;
    format_->show(*facade);
  }

 private:
  const Format* format_;
  int frame_;
  int nextTry_ = 0;
  bool done_ = false;
};

}  // namespace

bool IsHouseAdFormat(const std::string& name) { return Find(name) != nullptr; }

void InstallHouseAdShowcase(engine::Engine& engine, std::string format, int frame) {
  if (const Format* f = Find(format)) engine.AddSubsystem(std::make_unique<HouseAdShowcase>(f, frame));
}

}  // namespace app
