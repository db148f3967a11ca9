#pragma once
// engine/sdk: the vendor SDKs the system calls, each an interface with the operations the system
// uses and a desktop implementation that really behaves.
//
// [SECTION] analytics SDK: settings object, events, the process's SDK instance
// [SECTION] mediation SDK: banner sizes and positions
// [SECTION] the desktop test-ad network (config/TestAdNetwork, drawn ads, the run report)
// [SECTION] mediation SDK: calls and callbacks
// [SECTION] mobile-ads SDK: app-open, banner, interstitial, rewarded and native ads
// [SECTION] audio-ad service
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/core.h"

namespace engine::sdk {

// =============================================================================================
// [SECTION] analytics SDK

// Platform slots of the analytics settings object; each slot has its own game and secret key.
enum class AnalyticsPlatform { Android, IPhonePlayer };

// The analytics SDK's settings object (the SDK reads its keys from here at Initialize).
// Keys are per slot: slot i belongs to platforms[i]. Secret keys are never logged or recorded.
struct AnalyticsSettings {
  std::vector<AnalyticsPlatform> platforms;
  std::vector<std::string> gameKeys;
  std::vector<std::string> secretKeys;
  // Report the build number from the player settings instead of a hand-set one.
  bool usePlayerSettingsBuildNumber = false;

  // Appends a slot with empty keys.
  void AddPlatform(AnalyticsPlatform platform);
  // Removes slot `index` and its keys; an index out of range is logged and ignored.
  void RemovePlatform(std::size_t index);
  void RemoveAllPlatforms();
  // Sets a slot's key; an index without a slot is logged and ignored.
  void UpdateGameKey(std::size_t index, std::string key);
  void UpdateSecretKey(std::size_t index, std::string key);
  // The slot of `platform`, or -1.
  int SlotOf(AnalyticsPlatform platform) const;
};

enum class ProgressionStatus { Start, Complete, Fail };
enum class AdAction { Show, Clicked };
enum class AdType { Video, Interstitial, OfferWall, Banner };

// The analytics SDK as the system calls it. Events sent before Initialize are dropped with a
// warning, as the vendor SDK does. All calls come on the main thread.
class AnalyticsSdk : public Subsystem {
 public:
  AnalyticsSettings& settings() { return settings_; }
  bool isInitialized() const { return initialized_; }

  // Starts a session with the keys of the runtime platform's slot. A second call does nothing.
  void Initialize();
  // One or two progression strings ("GamePlay", "3").
  void AddProgressionEvent(ProgressionStatus status, std::string_view progression01);
  void AddProgressionEvent(ProgressionStatus status, std::string_view progression01, std::string_view progression02);
  // A named design event with a value (seconds, counts).
  void AddDesignEvent(std::string_view eventName, float value);
  // An ad shown or clicked: the ad format, the SDK that served it ("tovanadicon") and the placement.
  void AddAdEvent(AdAction action, AdType type, std::string_view adSdkName, std::string_view adPlacement);

 protected:
  // What a backend does with each call once initialised.
  virtual void OnInitialize() = 0;
  virtual void OnProgression(ProgressionStatus status, const std::vector<std::string>& progression) = 0;
  virtual void OnDesign(std::string_view eventName, float value) = 0;
  virtual void OnAd(AdAction action, AdType type, std::string_view adSdkName, std::string_view adPlacement) = 0;

 private:
  bool Ready(const char* what);

  AnalyticsSettings settings_;
  bool initialized_ = false;
};

// The desktop analytics backend: every call after Initialize is appended as one JSON line to
// "analytics.jsonl" in the persistent data directory, with the wall-clock time (UTC, ISO 8601),
// the engine's real time and the session id, so tests and people can see what was sent. The
// secret key never reaches the file. A file that cannot be written is logged once per session.
class DesktopAnalytics : public AnalyticsSdk {
 public:
  // `runtime`: whose slot's keys Initialize uses; the desktop stands in for an Android phone.
  explicit DesktopAnalytics(AnalyticsPlatform runtime = AnalyticsPlatform::Android);
  // Where the lines go: <persistent data directory>/analytics.jsonl.
  static std::string FilePath();
  const std::string& sessionId() const { return sessionId_; }

 protected:
  void OnInitialize() override;
  void OnProgression(ProgressionStatus status, const std::vector<std::string>& progression) override;
  void OnDesign(std::string_view eventName, float value) override;
  void OnAd(AdAction action, AdType type, std::string_view adSdkName, std::string_view adPlacement) override;

 private:
  void Append(nlohmann::ordered_json line);

  AnalyticsPlatform runtime_;
  std::string sessionId_;
  bool writeFailed_ = false;
};

// The analytics SDK of the running engine: the one installed with InstallAnalytics, else a
// DesktopAnalytics installed on first use. Lives as long as the engine; needs a running Engine.
AnalyticsSdk& Analytics();
// Installs `sdk` (a real collector, or a test double of the interface) as the engine's analytics SDK.
// Call once at start, before anything sends events; a second call is logged and keeps the first.
AnalyticsSdk& InstallAnalytics(Engine& engine, std::unique_ptr<AnalyticsSdk> sdk);

std::string_view ToString(AnalyticsPlatform p);
std::string_view ToString(ProgressionStatus s);
std::string_view ToString(AdAction a);
std::string_view ToString(AdType t);

// =============================================================================================
// [SECTION] mediation SDK: banner sizes and positions

enum class BannerPosition { TOP = 1, BOTTOM = 2 };

// A banner size of the mediation SDK: a predefined description ("BANNER", "LARGE", "RECTANGLE",
// "SMART") with its size in density-independent pixels. SMART fits the screen width; when
// marked adaptive its height follows the screen.
struct BannerSize {
  std::string description;
  int width = 0;   // dp; 0 for SMART (the screen's width)
  int height = 0;  // dp
  bool adaptive = false;

  // The SDK's predefined sizes. Smart() is the one shared, mutable object the SDK keeps, so
  // marking it adaptive affects every later use of it.
  static const BannerSize& Banner();
  static const BannerSize& Large();
  static const BannerSize& Rectangle();
  static BannerSize& Smart();
  void SetAdaptive(bool value) { adaptive = value; }
  bool operator==(const BannerSize&) const = default;
};

// =============================================================================================
// [SECTION] the desktop test-ad network
//
// Every desktop ad SDK below is served by one test-ad network that behaves like a real one: a
// load answers after a latency with an ad or a no-fill error, a shown full-screen ad is a card
// drawn over the game (format, network, placement, a countdown, then a close button) that takes
// the pointer away from the game below and, as a phone pausing the app under it, stops game time
// until it closes (the game's time scale is left as it is), a banner is a strip at its edge.
// Headless runs have no one to press the close button, so a shown ad closes itself when its
// countdown ends. Random draws come from a generator of the network's own, seeded from the run's
// seed, so runs replay and the game's level generation is not disturbed. Every load, show, close, reward, failure and
// impression is logged ("ads: ...") and listed in the run report's "ads" section.

// Configuration asset: resources/config/TestAdNetwork.json, overridable with
// --set TestAdNetwork.Field=VALUE.
class TestAdNetwork : public Asset {
  ENGINE_OBJECT(TestAdNetwork)

 public:
  static constexpr const char* kResourcePath = "config/TestAdNetwork";
  static constexpr const char* kAssetName = "TestAdNetwork";

  // Real seconds from a load request to its answer. Typical 0.5 to 3.
  float LoadLatency = 1.5f;
  // Share of load requests answered with an ad, 0..1. 0: every request fails with a no-fill error.
  float FillRate = 1;
  // Real seconds a full-screen ad runs before its close button appears (headless: before it
  // closes itself).
  float ClosableAfter = 5;
  // Real seconds a rewarded video plays before it can be closed.
  float RewardedLength = 15;
  // A rewarded video plays to its end and grants its reward; false: the viewer leaves early and
  // gets none.
  bool Completes = true;
  // Order of a rewarded video's last two callbacks: "ClosedThenRewarded" (the mediation SDK's
  // usual order) or "RewardedThenClosed".
  std::string RewardedCallbackOrder = "ClosedThenRewarded";
  // Country the served ads report.
  std::string Country = "DE";
  // Seconds an audio ad plays.
  float AudioAdLength = 12;

  template <class V>
  void Visit(V& v) {
    Asset::Visit(v);
    v("LoadLatency", LoadLatency);
    v("FillRate", FillRate);
    v("ClosableAfter", ClosableAfter);
    v("RewardedLength", RewardedLength);
    v("Completes", Completes);
    v("RewardedCallbackOrder", RewardedCallbackOrder);
    v("Country", Country);
    v("AudioAdLength", AudioAdLength);
  }
  bool rewardedBeforeClosed() const { return RewardedCallbackOrder == "RewardedThenClosed"; }
};

// One record of the ads section of the run report.
struct AdRecord {
  double time = 0;       // real seconds since start
  std::string event;     // "load", "loaded", "failed", "show", "impression", "close", "reward", ...
  std::string format;    // "banner", "interstitial", "rewarded", "app-open", "native", "audio"
  std::string network;   // the SDK that served it: "desktop-mediation", "desktop-mobile-ads", "desktop-audio"
  std::string placement; // a placement or ad-unit id
  std::string detail;    // an error text, a reward amount; may be empty
};

// What a full-screen ad card shows and how it ends.
struct FullScreenAdRequest {
  std::string format, network, placement;
  float closableAfter = 5;  // real seconds until the close button appears
  bool rewarded = false;
  bool completes = true;    // rewarded: the video ran to its end
};

// The network: one per engine (a subsystem installed on first use).
class TestAdServer : public Subsystem {
 public:
  static TestAdServer& Get();
  ~TestAdServer() override;

  // The configuration as loaded (with --set overrides); tests may change it before loading ads.
  TestAdNetwork& config();
  // Runs `answer` on the main thread after the configured load latency, with true for an ad and
  // false for a no-fill. Records the "load" now.
  void Load(const std::string& format, const std::string& network, const std::string& placement,
            std::function<void(bool filled)> answer);
  // Runs `fn` on the main thread after `seconds` of real time (at the earliest in the next frame).
  void After(double seconds, std::function<void()> fn);
  void Record(AdRecord record);
  const std::vector<AdRecord>& records() const { return records_; }
  // Load requests (of every SDK) whose "load" was recorded in [from, to) real seconds.
  int LoadsBetween(double from, double to) const;

  // Shows the card; `closed(completed)` runs when it is closed (for a rewarded ad, `completed` says
  // whether the reward was earned). False when a full-screen ad is already showing.
  bool ShowFullScreen(FullScreenAdRequest ad, std::function<void(bool completed)> closed);
  bool fullScreenShowing() const;
  // The card's close button once it is offered, in screen pixels (origin bottom-left), so the
  // autoplay bot can press it like a finger; nothing while no ad or no button yet.
  std::optional<Vector2> closeButtonCenter() const;
  // Shows or hides the banner strip (one per network).
  void ShowBanner(const std::string& network, const std::string& placement, bool top, float widthDp, float heightDp);
  void HideBanner(const std::string& network);
  bool bannerShowing(const std::string& network) const;

  void BeginFrame() override;
  std::mt19937& random() { return random_; }

 private:
  TestAdServer();
  struct Card;
  struct Strip;
  void CloseCard(bool byButton);

  Ref<TestAdNetwork> config_;
  std::unique_ptr<TestAdNetwork> fresh_;
  std::mt19937 random_;
  struct Due {
    double at;
    long long order;
    std::function<void()> fn;
  };
  std::vector<Due> due_;
  long long nextOrder_ = 0;
  std::vector<AdRecord> records_;
  std::unique_ptr<Card> card_;
  std::map<std::string, std::unique_ptr<Strip>> strips_;
};

// Registers TestAdNetwork and its named asset (once per process, before --set is checked).
void RegisterSdkTypes();

// =============================================================================================
// [SECTION] mediation SDK: calls and callbacks

// What the SDK tells about a served ad.
struct AdInfo {
  std::string adNetwork;     // the network that served it
  std::string encryptedCPM;  // the revenue figure as the SDK hands it out, opaque text
  std::string country;
  std::string adUnit;        // "banner", "interstitial", "rewarded_video"
  std::string ToString() const;
};
struct AdError {
  int code = 0;
  std::string description;
  std::string ToString() const;  // "<code>: <description>"
};
struct ImpressionData {
  std::string adNetwork, adUnit, placement, country;
  double revenue = 0;  // in dollars
};
struct Placement {
  std::string placementName;
  std::string rewardName;
  int rewardAmount = 0;
  std::string ToString() const;
};

// The mediation SDK as the system calls it. Callbacks are raised on the main thread, in a frame
// after the call that caused them. Init a second time does nothing (as the vendor SDK).
class MediationSdk : public Subsystem {
 public:
  Event<> onSdkInitializationCompleted;
  Event<const ImpressionData&> onImpressionDataReady;
  Event<const AdInfo&> bannerOnAdLoaded;
  Event<const AdError&> bannerOnAdLoadFailed;
  Event<const AdInfo&> interstitialOnAdReady;
  Event<const AdInfo&> interstitialOnAdClosed;
  Event<const AdInfo&> rewardedVideoOnAdAvailable;
  Event<const AdInfo&> rewardedVideoOnAdClosed;
  Event<const Placement&, const AdInfo&> rewardedVideoOnAdRewarded;

  // Starts the SDK with the app key for every ad format; it then loads rewarded videos by itself.
  virtual void Init(const std::string& appKey) = 0;
  virtual void SetConsent(bool consent) = 0;
  virtual void SetMetaData(const std::string& key, const std::string& value) = 0;
  virtual void ValidateIntegration() = 0;
  virtual void OnApplicationPause(bool paused) = 0;
  virtual void LoadBanner(const BannerSize& size, BannerPosition position) = 0;
  virtual void DisplayBanner() = 0;
  virtual void HideBanner() = 0;
  virtual void LoadInterstitial() = 0;
  virtual void ShowInterstitial() = 0;
  virtual bool IsRewardedVideoAvailable() = 0;
  virtual void ShowRewardedVideo() = 0;
};

// The desktop mediation SDK on the test-ad network. Keeps what it was told so tests can check it.
class DesktopMediationSdk : public MediationSdk {
 public:
  static constexpr const char* kNetwork = "desktop-mediation";
  void Init(const std::string& appKey) override;
  void SetConsent(bool consent) override;
  void SetMetaData(const std::string& key, const std::string& value) override;
  void ValidateIntegration() override;
  void OnApplicationPause(bool paused) override;
  void LoadBanner(const BannerSize& size, BannerPosition position) override;
  void DisplayBanner() override;
  void HideBanner() override;
  void LoadInterstitial() override;
  void ShowInterstitial() override;
  bool IsRewardedVideoAvailable() override;
  void ShowRewardedVideo() override;

  bool initialized() const { return initialized_; }
  int initCalls() const { return initCalls_; }
  const std::string& appKey() const { return appKey_; }
  std::optional<bool> consent() const { return consent_; }
  // Meta-data pairs in the order they were set.
  const std::vector<std::pair<std::string, std::string>>& metaData() const { return metaData_; }
  bool validated() const { return validated_; }
  bool bannerLoaded() const { return bannerLoaded_; }
  bool bannerDisplayed() const { return bannerDisplayed_; }
  bool interstitialReady() const { return interstitialReady_; }

 private:
  AdInfo Info(const std::string& unit) const;
  void LoadRewarded();
  std::string appKey_;
  bool initialized_ = false;
  int initCalls_ = 0;
  std::optional<bool> consent_;
  std::vector<std::pair<std::string, std::string>> metaData_;
  bool validated_ = false;
  bool paused_ = false;
  int bannerGeneration_ = 0;
  bool bannerLoading_ = false, bannerLoaded_ = false, bannerDisplayed_ = false, bannerTop_ = false;
  BannerSize bannerSize_;
  bool interstitialReady_ = false;
  bool rewardedReady_ = false, rewardedLoading_ = false;
  int rewardedFailures_ = 0;
};

// The engine's mediation SDK: the installed one, else a DesktopMediationSdk installed on first use.
MediationSdk& Mediation();
MediationSdk& InstallMediation(Engine& engine, std::unique_ptr<MediationSdk> sdk);

// =============================================================================================
// [SECTION] mobile-ads SDK

namespace mobileads {

constexpr const char* kNetwork = "desktop-mobile-ads";

enum class AppState { Background, Foreground };
enum class AdPosition { Top, Bottom };
enum class ScreenOrientation { Portrait, LandscapeLeft };
enum class TagForChildDirectedTreatment { Unspecified, True, False };

struct RequestConfiguration {
  TagForChildDirectedTreatment tagForChildDirectedTreatment = TagForChildDirectedTreatment::Unspecified;
};
// A request with extra key-value pairs ("npa" = "1" asks for non-personalised ads).
struct AdRequest {
  std::map<std::string, std::string> extras;
};
struct LoadAdError {
  std::string message;
  const std::string& GetMessage() const { return message; }
};
using AdError = LoadAdError;
// A paid event: revenue in micro units of the currency.
struct AdValue {
  std::string CurrencyCode;
  long long Value = 0;
};
struct Reward {
  std::string Type;
  double Amount = 0;
};
struct AdSize {
  int width = 0, height = 0;
  bool adaptive = false;
  static AdSize Banner() { return {320, 50, false}; }
  // The anchored adaptive banner for `width` dp in the current orientation.
  static AdSize GetCurrentOrientationAnchoredAdaptiveBannerAdSizeWithWidth(int width);
};
struct InitializationStatus {
  std::map<std::string, bool> adapterReady;
};

// Base of the full-screen formats: the ad's events and its can-show query. Held by shared_ptr;
// events come on the main thread.
class FullScreenAd : public std::enable_shared_from_this<FullScreenAd> {
 public:
  virtual ~FullScreenAd() = default;
  Event<> OnAdFullScreenContentOpened;
  Event<> OnAdFullScreenContentClosed;
  Event<> OnAdImpressionRecorded;
  Event<> OnAdClicked;
  Event<const AdError&> OnAdFullScreenContentFailed;
  Event<const AdValue&> OnAdPaid;
  // Loaded, not yet shown and not destroyed.
  bool CanShowAd() const { return !shown_ && !destroyed_; }
  void Destroy();
  const std::string& adUnitId() const { return unit_; }
  const AdRequest& request() const { return request_; }

 protected:
  FullScreenAd(std::string format, std::string unit, AdRequest request);
  // Shows the card; `onCompleted` runs for a finished rewarded video.
  void Present(bool rewarded, std::function<void()> onCompleted);

 private:
  std::string format_, unit_;
  AdRequest request_;
  bool shown_ = false, destroyed_ = false;
};

class InterstitialAd : public FullScreenAd {
 public:
  using LoadCallback = std::function<void(std::shared_ptr<InterstitialAd>, const LoadAdError*)>;
  static void Load(const std::string& adUnitId, const AdRequest& request, LoadCallback callback);
  void Show();
  InterstitialAd(std::string unit, AdRequest request) : FullScreenAd("interstitial", std::move(unit), std::move(request)) {}
};

class RewardedAd : public FullScreenAd {
 public:
  using LoadCallback = std::function<void(std::shared_ptr<RewardedAd>, const LoadAdError*)>;
  static void Load(const std::string& adUnitId, const AdRequest& request, LoadCallback callback);
  void Show(std::function<void(Reward)> userRewardEarnedCallback);
  RewardedAd(std::string unit, AdRequest request) : FullScreenAd("rewarded", std::move(unit), std::move(request)) {}
};

class AppOpenAd : public FullScreenAd {
 public:
  using LoadCallback = std::function<void(std::shared_ptr<AppOpenAd>, const LoadAdError*)>;
  static void Load(const std::string& adUnitId, ScreenOrientation orientation, const AdRequest& request,
                   LoadCallback callback);
  void Show();
  AppOpenAd(std::string unit, AdRequest request) : FullScreenAd("app-open", std::move(unit), std::move(request)) {}
};

class BannerView : public std::enable_shared_from_this<BannerView> {
 public:
  BannerView(std::string adUnitId, AdSize size, AdPosition position);
  ~BannerView();
  Event<> OnBannerAdLoaded;
  Event<const LoadAdError&> OnBannerAdLoadFailed;
  Event<> OnAdFullScreenContentOpened;
  Event<> OnAdFullScreenContentClosed;
  Event<const AdValue&> OnAdPaid;
  // Loads and, once loaded, shows the banner at its edge.
  void LoadAd(const AdRequest& request);
  void Destroy();
  const AdRequest& request() const { return request_; }

 private:
  std::string unit_;
  AdSize size_;
  AdPosition position_;
  AdRequest request_;
  int generation_ = 0;
  bool destroyed_ = false;
};

struct NativeAd {
  std::string headline, callToAction, advertiser, adUnitId;
};

class AdLoader : public std::enable_shared_from_this<AdLoader> {
 public:
  explicit AdLoader(std::string adUnitId) : unit_(std::move(adUnitId)) {}
  Event<std::shared_ptr<NativeAd>> OnNativeAdLoaded;
  Event<const LoadAdError&> OnAdFailedToLoad;
  void LoadAd(const AdRequest& request);

 private:
  std::string unit_;
};

// The SDK's process-wide calls.
class MobileAds {
 public:
  static void SetiOSAppPauseOnBackground(bool pause);
  static void SetRequestConfiguration(const RequestConfiguration& configuration);
  static void RaiseAdEventsOnUnityMainThread(bool raise);
  // Completes in a later frame.
  static void Initialize(std::function<void(const InitializationStatus&)> onComplete);
  // Runs `action` on the main thread during the next frame.
  static void ExecuteInUpdate(std::function<void()> action);
  // Raised when the application goes to the background and comes back (the engine's pause
  // notification: window focus on the desktop).
  static Event<AppState>& AppStateChanged();
  // For tests and the log: what the SDK was told.
  static bool initialized();
  static const RequestConfiguration& requestConfiguration();
  static bool raisesEventsOnMainThread();
};

std::string_view ToString(AppState state);

}  // namespace mobileads

// =============================================================================================
// [SECTION] audio-ad service

// An in-game audio-ad service: an ad plays as sound during gameplay without covering the game.
class AudioAdService : public Subsystem {
 public:
  // Asks for one audio ad for `slot`; `done(played)` runs on the main thread when it has played
  // (true) or when none could be served (false).
  virtual void RequestAudioAd(const std::string& slot, std::function<void(bool played)> done) = 0;
};

class DesktopAudioAds : public AudioAdService {
 public:
  static constexpr const char* kNetwork = "desktop-audio";
  void RequestAudioAd(const std::string& slot, std::function<void(bool played)> done) override;
};

AudioAdService& AudioAds();

}  // namespace engine::sdk

ENGINE_ENUM_NAMES(engine::sdk::mobileads::AppState, {engine::sdk::mobileads::AppState::Background, "Background"},
                  {engine::sdk::mobileads::AppState::Foreground, "Foreground"})
ENGINE_ENUM_NAMES(engine::sdk::BannerPosition, {engine::sdk::BannerPosition::TOP, "TOP"},
                  {engine::sdk::BannerPosition::BOTTOM, "BOTTOM"})
