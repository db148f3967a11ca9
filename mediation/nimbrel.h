#pragma once
// mediation/nimbrel: Nimbrel, the single entry point of the mediation library. A component on a
// persistent object ("Nimbrel", made by GameManager when no scene holds one), reached through the
// static Instance. Initialize() (once per process) settles privacy consent, then starts the
// mediation SDK with the running platform's key (fetching the ids from the products server when
// the settings carry none), the AdMob adapter, analytics and house ads. It serves banners, paced
// interstitials and rewarded videos, forwards house-ad and analytics calls, and re-publishes the
// SDK's callbacks as its static events. Everything runs on the main thread.
//
// [SECTION] start-up   [SECTION] network ads   [SECTION] pacing   [SECTION] house ads
// [SECTION] analytics forwarding
#include <string>

#include "engine/core/core.h"
#include "engine/sdk/sdk.h"
#include "framework/shared/shared.h"

namespace Tovanworks::TovanAds {
class TovanAds;
}

namespace Tovanworks::Nimbrel {

class NB_PrivacyConsent;
class NB_AdMob;
class NB_GameAnalytics;
class NB_IronSourceAnalytics;
class NB_TenjinAttribution;
class NB_Firebase;

using Shared::AdTypes;

class Nimbrel : public engine::Behaviour {
  ENGINE_OBJECT(Nimbrel)

 public:
  // The live facade: set when the first one is created, null while none is registered. A later
  // duplicate destroys its own object at once.
  static inline Nimbrel* Instance = nullptr;

  // Static, argument-less notifications (raising one without subscribers does nothing).
  static inline engine::Event<> OnMediationInitialized;
  static inline engine::Event<> OnBannerAdLoaded;
  static inline engine::Event<> OnInterstitialAdClosed;
  static inline engine::Event<> OnRewardedVideoLoaded;
  static inline engine::Event<> OnRewardedVideoCompleted;

  bool IsInitialized = false;            // the mediation SDK reported its initialisation; never false again
  bool IsCrosspromoInitialized = false;  // the house-ad system reported its initialisation
  bool ConsentGiven = false;             // preference "ConsentGiven" == 1, read by SetGDPRConsent

  // Set by StartCrosspromo; public as house-ad views reach it.
  engine::Ref<TovanAds::TovanAds> _TovanAds;
  // Optional adapters an editor may set; only tested for presence.
  engine::Ref<NB_IronSourceAnalytics> _IronSourceAnalytics;
  engine::Ref<NB_TenjinAttribution> _Tenjin;
  engine::Ref<NB_Firebase> _Firebase;

  NB_AdMob* AdMob() const;
  void SetAdMob(NB_AdMob* admob);

  void Awake() override;
  void OnDestroy() override;
  void OnApplicationPause(bool paused) override;

  // ---- [SECTION] start-up ---------------------------------------------------------------------
  // The first call adds the consent controller and starts it; it calls StartMediation once
  // consent is settled. Every later call in the process does nothing (also after a failed start).
  void Initialize();
  // Copies the framework's test and log flags into the settings, then starts the SDK (or, with no
  // key for the platform, fetches the ids first).
  void StartMediation();
  // ConsentGiven = (preference "ConsentGiven" == 1).
  void SetGDPRConsent();
  // POSTs Signature, ProjectId and Platform to the products server's /nb/fetchServerAdIds.php and
  // applies its two lines of records; then StartMediation again.
  engine::Routine FetchMediationData();
  bool IsConsentRequired();
  void ShowConsentDialogue();
  void HideConsentDialogue();

  // ---- [SECTION] network ads ------------------------------------------------------------------
  void RequestBanner();
  // True when a banner is loaded; otherwise requests one and answers false.
  bool IsBannerAvailable();
  // Shows the loaded banner; without one, requests (twice: the availability check and the fallback).
  void ShowBanner();
  void HideBanner(bool hideAll = false);
  void RequestInterstitial();
  bool IsInterstitialAvailable();
  // Non-forced calls respect the pacing gate; both need a ready interstitial. True when shown.
  bool ShowInterstitial(bool forced = false);
  bool IsRewardedVideoAvailable();
  void ShowRewardedVideo();

  // ---- [SECTION] pacing -----------------------------------------------------------------------
  // adTimer seconds of real time after start and after each interstitial closes, interstitials
  // (network and house) are refused. Timers stack: a reset while one waits closes the gate, and
  // each waiting timer opens it when its own wait ends.
  void ResetAdTimer();
  static bool CanShowAd();
  float adTimerSeconds() const { return adTimer; }

  // ---- [SECTION] house ads (forwarded to TovanAds) --------------------------------------------
  bool IsCrossPromoInitialized();
  void ShowCrosspromoIcon();
  void HideCrosspromoIcon();
  void ShowCrosspromoBanner();
  void HideCrosspromoBanner();
  bool ShowCrosspromoInterstitial();
  bool ShowCrosspromoInterstitialVideo();
  void ShowCrosspromoVideo();
  void ShowCrosspromoVideoWithPosition(float PosX, float PosY);
  void HideCrosspromoVideo();
  bool ShowCrosspromoNativeAd();
  bool ShowCrosspromoNativeAdWithPosition(float PosX, float PosY);
  bool ShowCrosspromoNativeVideoAd();
  bool ShowCrosspromoNativeVideoAdWithPosition(float PosX, float PosY);
  void HideCrosspromoNativeAd();
  void HideCrosspromoNativeVideoAd();
  void DestroyCrossPromo(AdTypes adtype);

  // ---- [SECTION] analytics forwarding ---------------------------------------------------------
  void SceneLoadEvent(const std::string& LevelName);
  void SceneLoadEvent(const std::string& LevelName, std::int32_t LevelIndex);
  void LevelStartEvent(std::int32_t LevelIndex);
  void LevelWinEvent(std::int32_t LevelIndex);
  void LevelFailedEvent(std::int32_t LevelIndex);
  void CrossPromoAdDisplayed(AdTypes adType, const std::string& ApplicationName);
  void CrossPromoAdClicked(AdTypes adType, const std::string& ApplicationName);

  // Raised by the AdMob adapter too.
  void OnInterstitialAdClosedEvent();
  void RewardedVideoLoadedEvent();
  void RewardedVideoEvent();

  // Diagnostics for tests: ids fetches sent this process.
  int mediationFetches() const { return fetches_; }

  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
  }

 private:
  engine::Routine StartAdTimer();
  void InitializeMediation();
  void SetMediationKey();
  void SubscribeInitializationDelegates();
  void SubscribeBannerDelegates();
  void SubscribeInterstitialDelegates();
  void SubscribeRewardedDelegates();
  void UnsubscribeAll();
  void StartAdditionalNetworks();
  void StartAnalytics();
  void StartCrosspromo();
  void OnCrosspromoInitialized();
  void LoadConsentView() { InitializeMediation(); }

  void SDKInitializedEvent();
  void ImpressionSuccessEvent(const engine::sdk::ImpressionData& impressionData);
  void BannerAdLoadedEvent(const engine::sdk::AdInfo& adInfo);
  void BannerAdLoadFailedEvent(const engine::sdk::AdError& error);
  void InterstitialAdReadyEvent(const engine::sdk::AdInfo& adInfo);
  void InterstitialAdClosedEvent(const engine::sdk::AdInfo& adInfo);
  void RewardedVideoAvailabileEvent(const engine::sdk::AdInfo& adInfo);
  void RewardedVideoAdRewardedEvent(const engine::sdk::Placement& placement, const engine::sdk::AdInfo& adInfo);

  bool isBannerLoaded = false;
  bool isInterstitialLoaded = false;
  std::string MED_KEY;  // never logged
  float adTimer = 20;   // seconds, from NBSettings.TimerValue
  bool canShowAd = true;
  engine::Ref<NB_PrivacyConsent> _Privacy;
  engine::Ref<NB_GameAnalytics> _GameAnalytics;
  engine::Ref<NB_AdMob> _AdMob;
  int fetches_ = 0;
  bool sdkSubscribed_ = false;
};

// The products server address for `path` ("/nb/fetchServerAdIds.php"): Endpoints.ProductsServer
// (ending in "/") joined without a doubled slash.
std::string ProductsServerUrl(std::string_view path);

// Registers the facade's and adapters' component types (once per process, before loading).
void RegisterFacadeTypes();

}  // namespace Tovanworks::Nimbrel
