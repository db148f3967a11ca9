// TovanAds: the media cache and the per-format requests.
//
// Every promoted project has a directory named by its number under the persistent data
// directory; a file there is fresh for 168 hours after it was written. A format's request looks
// up (or downloads) the few files its next show needs and counts completions; the format is
// ready when all of them are in. During start-up the formats are requested one after another,
// each started by a file completion of the ones before.
#include <charconv>
#include <chrono>
#include <system_error>

#include "engine/core/application.h"
#include "engine/net/net.h"
#include "engine/video/video.h"
#include "houseads/tovan_ads.h"

namespace Tovanworks::TovanAds {

namespace fs = std::filesystem;
using Shared::SharedUtils;

namespace {

// A directory name as the number of a project: optional sign, decimal digits, within int.
bool ReadsAsInteger(const std::string& name) {
  if (name.empty()) return false;
  const char* begin = name.data() + (name[0] == '+' ? 1 : 0);
  const char* end = name.data() + name.size();
  if (begin == end) return false;
  int value = 0;
  auto [ptr, ec] = std::from_chars(begin, end, value);
  return ec == std::errc() && ptr == end;
}

}  // namespace

TovanAds::MediaLimits& TovanAds::Limits() {
  static MediaLimits limits{engine::net::kMaxMediaBytes, engine::net::kMediaLowSpeedBytes,
                            engine::net::kMediaLowSpeedSeconds};
  return limits;
}

fs::path TovanAds::DataDir() { return fs::path(engine::Application::persistentDataPath()); }

std::string TovanAds::CachePath(const std::string& link) { return (DataDir() / link).string(); }

bool TovanAds::CachedFileExists(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

std::optional<double> TovanAds::FileAgeHours(const fs::path& file) {
  std::error_code ec;
  const auto written = fs::last_write_time(file, ec);
  if (ec) return std::nullopt;
  const auto age = fs::file_time_type::clock::now() - written;
  return std::chrono::duration<double, std::ratio<3600>>(age).count();
}

// ---- clean-up ------------------------------------------------------------------------------------

void TovanAds::CleanExtraAds() {
  std::error_code ec;
  fs::directory_iterator it(DataDir(), ec), end;
  std::vector<fs::path> extra;
  for (; !ec && it != end; it.increment(ec)) {
    // Only real directories: a link named like a project is never followed nor removed.
    std::error_code sec;
    const fs::file_status status = it->symlink_status(sec);
    if (sec || !fs::is_directory(status)) continue;
    const std::string name = it->path().filename().string();
    if (!ReadsAsInteger(name)) continue;
    const int project = std::stoi(name);
    if (std::find(projects.begin(), projects.end(), project) != projects.end()) continue;
    extra.push_back(it->path());
  }
  for (const fs::path& dir : extra) {
    std::error_code rec;
    fs::remove_all(dir, rec);  // removes links inside without following them
    if (rec) engine::Log::Warningf("TovanAds: cannot remove the old house-ad directory {}: {}", dir.string(), rec.message());
  }
}

void TovanAds::DropMedia(const std::string& path) {
  if (!dropped_.insert(path).second) return;
  engine::Log::Warningf("TovanAds: {} cannot be used (not a readable image or video); it is dropped and fetched again at the next start",
                        path);
  std::error_code ec;
  fs::remove(path, ec);
}

// ---- formats -------------------------------------------------------------------------------------

std::optional<TovanAds::Format> TovanAds::FormatOf(AdTypes adType) {
  switch (adType) {
    case AdTypes::ICON: return Format{&isIconAdReady, &iconFilesCounter, &IconAds, &currentIcon};
    case AdTypes::BANNER: return Format{&isBannerAdReady, &bannerFilesCounter, &BannerAds, &currentBanner};
    case AdTypes::INTERSTITIAL:
      return Format{&isInterstitialAdReady, &interstitialFilesCounter, &InterstitialAds, &currentInterstitial};
    case AdTypes::INTERSTITIALVIDEO:
      return Format{&isInterstitialVideoAdReady, &interstitialVideoFilesCounter, &InterstitialVideoAds,
                    &currentInterstitialVideo};
    case AdTypes::VIDEO: return Format{&isVideoAdReady, &videoFilesCounter, &VideoAds, &currentVideo};
    case AdTypes::NATIVE: return Format{&isNativeAdReady, &nativeFilesCounter, &NativeAds, &currentNative};
    case AdTypes::NATIVEVIDEO:
      return Format{&isNativeVideoAdReady, &nativeVideoFilesCounter, &NativeVideoAds, &currentVideo};
    default: return std::nullopt;
  }
}

AdData* TovanAds::CurrentEntry(AdTypes adType) {
  auto f = FormatOf(adType);
  if (!f) return nullptr;
  const std::vector<int>& list = **f->list;
  const int position = *f->position;
  if (position < 0 || position >= static_cast<int>(list.size())) return nullptr;
  const int index = list[static_cast<std::size_t>(position)];
  if (index < 0 || index >= static_cast<int>(adData.size())) return nullptr;
  return &adData[static_cast<std::size_t>(index)];
}

// ---- requests ------------------------------------------------------------------------------------

namespace {
void Advance(int& counter, std::size_t length) {
  ++counter;
  if (counter >= static_cast<int>(length)) counter = 0;
}
}  // namespace

void TovanAds::RequestFormat(AdTypes adType) {
  auto f = FormatOf(adType);
  if (!f || !isInitialized || (*f->list)->empty()) return Initialize();
  *f->ready = false;
  // Its view's own images decode while the media download, not in the frame that shows it.
  DecodeTemplateImages(adType);
  AdRequestHandler(adType);
}

void TovanAds::RequestIconAd() { RequestFormat(AdTypes::ICON); }
void TovanAds::RequestBanneAd() { RequestFormat(AdTypes::BANNER); }
void TovanAds::RequestInterstitialAd() { RequestFormat(AdTypes::INTERSTITIAL); }
void TovanAds::RequestInterstitialVideoAd() { RequestFormat(AdTypes::INTERSTITIALVIDEO); }
void TovanAds::RequestVideoAd() { RequestFormat(AdTypes::VIDEO); }
void TovanAds::RequestNativeAd() { RequestFormat(AdTypes::NATIVE); }
void TovanAds::RequestNativeVideoAd() { RequestFormat(AdTypes::NATIVEVIDEO); }

void TovanAds::AdRequestHandler(AdTypes adType) {
  AdData* e = CurrentEntry(adType);
  if (!e) return;
  // The whole file list is built before the first file is counted: a fresh file completes at
  // once, which can start the next queued request inside this call.
  auto at = [](const std::vector<std::string>& links, int counter) {
    return counter >= 0 && counter < static_cast<int>(links.size()) ? links[static_cast<std::size_t>(counter)]
                                                                     : std::string();
  };
  std::vector<std::string> links;
  switch (adType) {
    case AdTypes::ICON:
    case AdTypes::BANNER: links = {e->iconFileLink}; break;
    case AdTypes::INTERSTITIAL:
    case AdTypes::NATIVE:
      Advance(e->interstitialFileCounter, e->interstitialFileLink.size());
      links = {at(e->interstitialFileLink, e->interstitialFileCounter), e->iconFileLink};
      break;
    case AdTypes::VIDEO:
      Advance(e->videoFileCounter, e->videoFileLink.size());
      links = {at(e->videoFileLink, e->videoFileCounter)};
      break;
    case AdTypes::INTERSTITIALVIDEO:
      Advance(e->interstitialVideoCounter, e->interstitialVideoLink.size());
      Advance(e->interstitialFileCounter, e->interstitialFileLink.size());
      links = {at(e->interstitialVideoLink, e->interstitialVideoCounter),
               at(e->interstitialFileLink, e->interstitialFileCounter), e->iconFileLink};
      break;
    case AdTypes::NATIVEVIDEO:
      Advance(e->videoFileCounter, e->videoFileLink.size());
      links = {at(e->videoFileLink, e->videoFileCounter), e->iconFileLink};
      break;
    default: return;
  }
  // A video on its way: the player's libraries load now, off the frames of its first show.
  if (adType == AdTypes::VIDEO || adType == AdTypes::INTERSTITIALVIDEO || adType == AdTypes::NATIVEVIDEO)
    engine::PreloadVideoPlayback();
  const int n = static_cast<int>(links.size());
  struct File {
    std::string download, save;
  };
  std::vector<File> files;
  for (const std::string& link : links) files.push_back({TovanURLs::AD_BASE + link, link.empty() ? "" : CachePath(link)});
  for (const File& f : files) {
    if (f.save.empty()) {
      // A project without a file of this kind: nothing to fetch, and no path to write to.
      SharedUtils::ShowWarning_NB("Ads download Failed.no file link for this format");
      continue;
    }
    if (IsDropped(f.save)) continue;
    const auto age = CachedFileExists(f.save) ? FileAgeHours(f.save) : std::nullopt;
    if (age && IsFileFresh(*age))
      AdRequestCompleted(adType, n);
    else
      StartRoutine(AdDownloadHandler(f.download, f.save, adType, n, false));
  }
}

engine::Routine TovanAds::AdDownloadHandler(std::string downloadURL, std::string saveURL, AdTypes adType,
                                            int totalFiles, bool subscribe) {
  auto failed = [](const std::string& why) { SharedUtils::ShowWarning_NB("Ads download Failed." + why); };
  // The project directory: the one directory the cache makes. It must be a real directory
  // directly under the data directory, so a download never writes through a link.
  const fs::path dir = fs::path(saveURL).parent_path();
  std::error_code ec;
  fs::create_directories(DataDir(), ec);
  const fs::file_status status = fs::symlink_status(dir, ec);
  if (!fs::exists(status)) {
    if (dir.parent_path() == DataDir()) fs::create_directory(dir, ec);
  } else if (!fs::is_directory(status)) {
    failed("the cache directory " + dir.string() + " is not a plain directory");
    co_return;
  }
  auto request = engine::WebRequest::GetFile(downloadURL, saveURL);
  const MediaLimits& limits = Limits();
  request->SetMaxBodyBytes(limits.maxBytes);
  request->SetLowSpeedLimit(limits.stallBytesPerSecond, limits.stallSeconds);
  co_await request->SendWebRequest();
  if (request->result() != engine::WebRequest::Result::Success) {
    failed(request->error());
    co_return;
  }
  // The file was written to a temporary name beside it and renamed into place when complete.
  dropped_.erase(saveURL);
  co_await engine::EndOfFrame();
  if (subscribe) {
    OnNativeIconLoaded.Invoke();
    OnNativeIconLoaded.Remove(this, &TovanAds::OnNativeIconDownloaded);
  }
  AdRequestCompleted(adType, totalFiles);
  SharedUtils::ShowWarning_NB("Ads download Complete.");
}

void TovanAds::AdRequestCompleted(AdTypes adType, int TotalFiles) {
  if (auto f = FormatOf(adType)) {
    if (++*f->filesCounter == TotalFiles) {
      *f->ready = true;
      *f->filesCounter = 0;
      PrepareStills(adType);
      if (adType == AdTypes::VIDEO) OnVideoAdReady.Invoke();
    }
  }
  if (InitRequest) OnAdRequestInitCompleted.Invoke();
}

void TovanAds::RequestAdsInit() {
  if (RequestQueues.empty()) return;
  OnAdRequestInitCompleted.Remove(this, &TovanAds::RequestAdsInit);
  OnAdRequestInitCompleted.Add(this, &TovanAds::RequestAdsInit);
  InitRequest = true;
  ++requestIndex;
  if (requestIndex < static_cast<int>(RequestQueues.size())) {
    // A copy: the request may end the chain (and empty the queue) before it returns.
    std::function<void()> request = RequestQueues[static_cast<std::size_t>(requestIndex)];
    request();
    return;
  }
  InitRequest = false;
  requestIndex = -1;
  RequestQueues.clear();
  OnAdRequestInitCompleted.Remove(this, &TovanAds::RequestAdsInit);
}

}  // namespace Tovanworks::TovanAds
