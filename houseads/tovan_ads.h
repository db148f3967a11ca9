#pragma once
// houseads/tovan_ads: TovanAds, the house-ad system's component on the facade's object.
//
// It fetches the catalogue of promoted projects from the products server, keeps their media in a
// cache under the persistent data directory (one directory per project, seven days fresh), keeps
// per-format readiness, rotates the projects each format promotes, decodes the cached images into
// the public textures the views show and fills the views. Everything runs on the main thread: the
// server exchange and the downloads are routines stepped once per frame.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/core/core.h"
#include "engine/render/texture.h"
#include "framework/shared/shared.h"

namespace Tovanworks::TovanAds {

class TovanAdsIcon;
class TovanAdsBanner;
class TovanAdsInterstitial;
class TovanAdsInterstitialVideo;
class TovanAdsNative;
class TovanAdsNativeVideo;
class TovanAdsVideo;

// ---- wire records (read with JsonHelper::FromJson) ----------------------------------------------

struct CrossPromoId {
  int Project = 0;
  template <class V>
  void Visit(V& v) {
    v("Project", Project);
  }
};

struct PromoText {
  int Project = 0;
  std::string PromoMessage;
  template <class V>
  void Visit(V& v) {
    v("Project", Project);
    v("PromoMessage", PromoMessage);
  }
};

struct CrossPromoURL {
  std::string Name;
  int Project = 0;
  int AdType = 0;
  std::string FileLink;
  std::string DownloadLink;
  template <class V>
  void Visit(V& v) {
    v("Name", Name);
    v("Project", Project);
    v("AdType", AdType);
    v("FileLink", FileLink);
    v("DownloadLink", DownloadLink);
  }
};

// One promoted project of the catalogue.
struct AdData {
  int project = 0;
  std::optional<std::vector<std::string>> promoMessage;  // absent when the server sent none
  std::string name;
  std::string iconFileLink;
  int interstitialFileCounter = -1;
  std::vector<std::string> interstitialFileLink;
  int videoFileCounter = -1;
  std::vector<std::string> videoFileLink;
  int interstitialVideoCounter = -1;
  std::vector<std::string> interstitialVideoLink;
  std::string downloadLink;
};

// The media base address every FileLink is appended to. Until the base-address answer arrives it
// is the products server's root followed by "tovanads/ads/".
struct TovanURLs {
  static inline std::string AD_BASE;
};

// Seeded shuffle and the random store rating the views show.
class TovanUtils {
 public:
  template <class T>
  static void Shuffle(std::vector<T>& list, int seed);
  template <class T>
  static void Swap(std::vector<T>& list, int i, int j) {
    std::swap(list[static_cast<std::size_t>(i)], list[static_cast<std::size_t>(j)]);
  }
  // Uniform in [0.85, 0.95].
  static float GetAppRatingFill();
  // "(45.6K)": n uniform in [1000, 100000), n / 1000 truncated to one decimal.
  static std::string GetAppRatingValue();
  // The text for one n (the formatting step of GetAppRatingValue, exposed for tests).
  static std::string FormatRating(int n);

  // The house ads' own random source (the start-up draw, promo lines, ratings): seeded from the
  // run's seed, so a seeded run repeats, and apart from the engine's shared generator, so showing
  // an ad never changes the levels the puzzle draws. Uniform in [lo, hi) / [lo, hi].
  static int Range(int lo, int hi);
  static float Range(float lo, float hi);
  // Starts the source again from `seed` (tests), or from the run's seed (a manager's start-up).
  static void InitState(std::uint64_t seed);
  static void SeedFromRun();

 private:
  static int SeededIndex(std::uint64_t& state, int lo, int hi);
  static std::uint64_t& State();
};

template <class T>
void TovanUtils::Shuffle(std::vector<T>& list, int seed) {
  std::uint64_t state = static_cast<std::uint64_t>(static_cast<std::int64_t>(seed));
  const int count = static_cast<int>(list.size());
  for (int i = 0; i < count; ++i) Swap(list, i, SeededIndex(state, i, count));
}

class TovanAds : public engine::Behaviour {
  ENGINE_OBJECT(TovanAds)

 public:
  using AdTypes = Shared::AdTypes;

  // ---- events (process-wide) ---------------------------------------------------------------
  static inline engine::Event<> OnAdsInitialized;
  static inline engine::Event<> OnAdsInitializeFailed;  // offered; nothing raises it
  static inline engine::Event<> OnAdRequestInitCompleted;
  static inline engine::Event<> OnVideoAdReady;
  static inline engine::Event<> OnNativeIconLoaded;
  static inline engine::Event<AdTypes> OnAdDisplayed;  // offered; nothing raises it

  // ---- rotation state --------------------------------------------------------------------------
  int currentIcon = 0;
  int currentBanner = 0;
  int currentInterstitial = 0;
  int currentInterstitialVideo = 0;
  int currentVideo = 0;
  int currentNative = 0;
  int seedValue = -1;

  // ---- readiness ---------------------------------------------------------------------------------
  bool isIconAdReady = false;
  bool isBannerAdReady = false;
  bool isInterstitialAdReady = false;
  bool isInterstitialVideoAdReady = false;
  bool isVideoAdReady = false;
  bool isNativeAdReady = false;
  bool isNativeVideoAdReady = false;

  // ---- catalogue -------------------------------------------------------------------------------
  // Indices into adData per format. NativeVideoAds is the same list as VideoAds once the
  // catalogue is built (a shared pointer to one list).
  std::shared_ptr<std::vector<int>> IconAds = std::make_shared<std::vector<int>>();
  std::shared_ptr<std::vector<int>> BannerAds = std::make_shared<std::vector<int>>();
  std::shared_ptr<std::vector<int>> InterstitialAds = std::make_shared<std::vector<int>>();
  std::shared_ptr<std::vector<int>> InterstitialVideoAds = std::make_shared<std::vector<int>>();
  std::shared_ptr<std::vector<int>> VideoAds = std::make_shared<std::vector<int>>();
  std::shared_ptr<std::vector<int>> NativeAds = std::make_shared<std::vector<int>>();
  std::shared_ptr<std::vector<int>> NativeVideoAds = std::make_shared<std::vector<int>>();
  std::vector<int> projects;
  std::vector<AdData> adData;

  // ---- textures the views show (owned here; a Ref to one reads empty once it is freed) ---------
  std::unique_ptr<engine::Texture> icon;
  std::unique_ptr<engine::Texture> bannerIcon;
  std::unique_ptr<engine::Texture> interstitialIcon;
  std::unique_ptr<engine::Texture> interstitialAdImage;
  std::unique_ptr<engine::Texture> nativeIcon;
  std::unique_ptr<engine::Texture> nativeAdImage;

  bool startInitialized = false;
  bool isInitialized = false;

  // ---- start-up ----------------------------------------------------------------------------------
  // Starts the server exchange once per component lifetime.
  void Initialize();

  // ---- per-format requests ---------------------------------------------------------------------
  void RequestIconAd();
  void RequestBanneAd();
  void RequestInterstitialAd();
  void RequestInterstitialVideoAd();
  void RequestVideoAd();
  void RequestNativeAd();
  void RequestNativeVideoAd();

  // ---- shows -------------------------------------------------------------------------------------
  void ShowIconAd();
  void ShowBannerAd();
  bool ShowInterstitialAd();
  bool ShowInterstitialVideoAd();
  void ShowVideoAd();
  void ShowVideoWithPosition(float PosX, float PosY);
  bool ShowNativeAd();
  bool ShowNativeAdWithPosition(float PosX, float PosY);
  bool ShowNativeVideoAd();
  void DestroyAd(AdTypes adType);

  // ---- internals used by the views and by tests --------------------------------------------------
  void ShuffleAdCounters();
  void SetNextAdCounter(AdTypes adType);
  std::string GetPromoText(int adIndex);
  void CleanExtraAds();
  static bool IsFileFresh(double hours) { return hours < 168.0; }
  // Hours since the file was last written (its download), or nothing when it cannot be read.
  static std::optional<double> FileAgeHours(const std::filesystem::path& file);
  // The persistent data directory the cache lives in.
  static std::filesystem::path DataDir();
  // A cached file that turned out unusable (an image that does not decode, a video the player
  // cannot open): logged once, deleted so the next start fetches it again, and neither shown nor
  // fetched again in this run. The video views call it from their player's error.
  void DropMedia(const std::string& path);
  bool IsDropped(const std::string& path) const { return dropped_.count(path) != 0; }
  // Why a catalogue FileLink may not be stored for `project`, or "" when it may: it must be a
  // relative path "<project>/<file>" that stays inside the project's directory.
  static std::string CheckFileLink(const std::string& link, int project);

  // Limits of one media download (the engine's media defaults; tests make them small).
  struct MediaLimits {
    std::size_t maxBytes;
    long stallBytesPerSecond;
    long stallSeconds;
  };
  static MediaLimits& Limits();

  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
  }

 protected:
  void OnDestroy() override;

 private:
  struct Format {
    bool* ready;
    int* filesCounter;
    std::shared_ptr<std::vector<int>>* list;
    int* position;
  };
  std::optional<Format> FormatOf(AdTypes adType);
  // The catalogue entry a format promotes now, or nullptr when it has none.
  AdData* CurrentEntry(AdTypes adType);
  // Persistent data directory combined with a relative link.
  static std::string CachePath(const std::string& link);
  static bool CachedFileExists(const std::string& path);

  engine::Routine FetchBaseURLS();
  engine::Routine FetchProjectsMeta();
  engine::Routine ConfigureBaseAds(std::vector<int> projectList, std::vector<PromoText> promoTxt);
  engine::Routine AdDownloadHandler(std::string downloadURL, std::string saveURL, AdTypes adType, int totalFiles,
                                    bool subscribe);
  void BuildCatalogue(const std::vector<PromoText>& promoTxt, const std::vector<CrossPromoURL>& records);
  // A format's request: a start-up that has not built the catalogue, or a format without
  // projects, gets no completion; otherwise the ready flag is cleared and the files looked up.
  void RequestFormat(AdTypes adType);
  void AdRequestHandler(AdTypes adType);
  void AdRequestCompleted(AdTypes adType, int TotalFiles);
  void RequestAdsInit();
  void OnSceneChanged(engine::Scene* current, engine::Scene* next);
  void OnNativeIconDownloaded();
  // Notes where this start's view templates are (by the orientation); each is loaded on its
  // format's first need (Template), not all seven in the frame that starts house ads.
  void LoadTemplates();
  engine::GameObject* Template(int index);
  // Starts decoding the images of a format's view template on helper threads and uploading them
  // in the frames after (with a window), so the frame that first shows the view only draws them.
  void DecodeTemplateImages(AdTypes adType);

  // Decodes the cached image at `path` into `field`; false (the file dropped) when it is no image.
  bool DecodeInto(std::unique_ptr<engine::Texture>& field, const std::string& path);
  // Reads a ready format's cached images into textures and starts their decode and upload (with
  // a window), so the frame that shows the format neither reads, decodes nor uploads them.
  void PrepareStills(AdTypes adType);
  // The cached images a ready format's next show would read (none for the video format).
  std::vector<std::string> NextStills(AdTypes adType);
  // The live view of a reused format, made from its template when there is none.
  template <class View>
  View* ReuseView(engine::Ref<View>& live, int templateIndex);
  template <class View>
  View* NewView(engine::Ref<View>& live, int templateIndex);
  template <class View>
  static void DestroyViews(bool releaseVideo);
  bool ShowInterstitialKind(bool video);
  bool ShowNative(bool positioned, float PosX, float PosY);
  void ShowVideo(bool positioned, float PosX, float PosY);

  std::vector<std::function<void()>> RequestQueues;
  int requestIndex = -1;
  bool InitRequest = false;

  int iconFilesCounter = 0;
  int bannerFilesCounter = 0;
  int interstitialFilesCounter = 0;
  int interstitialVideoFilesCounter = 0;
  int videoFilesCounter = 0;
  int nativeFilesCounter = 0;
  int nativeVideoFilesCounter = 0;

  // Icon, banner, interstitial, interstitial video, native, native video, video.
  std::string templateBase_;
  std::vector<engine::Ref<engine::GameObject>> templates_;
  std::vector<bool> templateLooked_;  // looked up once, found or not
  engine::Ref<TovanAdsIcon> iconView_;
  engine::Ref<TovanAdsBanner> bannerView_;
  engine::Ref<TovanAdsInterstitial> interstitialView_;
  engine::Ref<TovanAdsInterstitialVideo> interstitialVideoView_;
  engine::Ref<TovanAdsNative> nativeView_;
  engine::Ref<TovanAdsNativeVideo> nativeVideoView_;
  engine::Ref<TovanAdsVideo> videoView_;

  std::set<std::string> dropped_;
  // Cached images read ahead by PrepareStills, by path, with the file time they were read at.
  struct PreparedStill {
    std::unique_ptr<engine::Texture> texture;
    std::filesystem::file_time_type written;
  };
  std::map<std::string, PreparedStill> prepared_;
  bool sceneSubscribed_ = false;
};

}  // namespace Tovanworks::TovanAds
