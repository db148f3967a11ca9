#pragma once
// mediation/adapters/admob: NB_AdMob drives the mobile-ads SDK beside the mediation SDK. The
// game's own flow uses its app-open ad: loaded once AdMob has initialised, shown once right after
// that first load, and again on every return to the foreground (never over another full-screen
// ad: the SDK refuses it). Banner, interstitial, rewarded and native cycles are there for callers.
#include <chrono>
#include <functional>
#include <memory>

#include "engine/core/core.h"
#include "engine/sdk/sdk.h"
#include "mediation/settings/settings.h"

namespace Tovanworks::Nimbrel {

namespace ads = engine::sdk::mobileads;

class NB_AdMob : public engine::Behaviour {
  ENGINE_OBJECT(NB_AdMob)

 public:
  static constexpr const char* prefix = "AdMob: ";
  // Validity of a loaded app-open ad.
  static constexpr std::chrono::hours APPOPEN_TIMEOUT{4};
  // The clock the expiry is measured on (local wall time); tests put in their own.
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  static void SetClockForTests(Clock clock);

  engine::Event<> OnInitialized;
  engine::Event<> OnBannerLoadSuccessful;
  engine::Event<> OnBannerLoadFailed;

  void Initialize();

  void RequestBanner();
  void HideBanner();
  bool IsBannerAdShowing() const { return isBannerAdShowing; }
  void SetBannerAdShowing(bool value) { isBannerAdShowing = value; }

  bool IsInterstitialAvailable();
  void ShowInterstitial();

  void RequestRewardedVideo();
  bool IsRewardedVideoAvailable();
  void ShowRewardedVideo();

  bool IsAppOpenAdAvailable() const;
  void ShowAppOpenAd();

  void RequestNativeAd();
  bool IsNativeAdAvailable();
  std::shared_ptr<ads::NativeAd> GetNativeAd() const { return nativeAd; }

  // The unit ids in use: the record inside the settings, not a copy (null on a UDP build).
  AdMobAdUnits* units() const { return adUnits; }
  bool openAdShownAtFirstStart() const { return openAdShownAtfirstStart; }

  void OnDestroy() override;

  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
  }

 private:
  void RequestInterstitial();
  void RequestAppOpenAd();
  void SetTestIds();
  ads::AdRequest CreateAdRequest() const;
  ads::AdPosition BannerPosotion() const;
  void OnInitComplete(const ads::InitializationStatus& status);
  void OnAppStateChanged(ads::AppState state);
  void PaidLog(const char* message, const ads::AdValue& value);
  static std::chrono::system_clock::time_point Now();

  AdMobAdUnits* adUnits = nullptr;
  std::shared_ptr<ads::BannerView> bannerView;
  std::shared_ptr<ads::InterstitialAd> interstitialAd;
  std::shared_ptr<ads::RewardedAd> rewardedAd;
  std::shared_ptr<ads::AppOpenAd> appOpenAd;
  std::shared_ptr<ads::NativeAd> nativeAd;
  std::shared_ptr<ads::AdLoader> nativeLoader;
  std::chrono::system_clock::time_point appOpenExpireTime{};
  bool openAdShownAtfirstStart = false;
  bool isBannerAdShowing = false;
  int appStateListener_ = -1;
  // A failed show reloads the interstitial after this many real seconds rather than at once, so
  // a run of failures cannot loop on the network.
  static constexpr float kShowFailureReloadDelay = 5;
  engine::Routine ReloadInterstitialLater();
};

// The native ad's view holder in the 3D scene; hides its object when created.
class NB_AdMobNative : public engine::Behaviour {
  ENGINE_OBJECT(NB_AdMobNative)

 public:
  engine::Ref<engine::GameObject> AdObject;
  engine::Ref<engine::GameObject> AdIcon, AdChoices;
  engine::Ref<engine::GameObject> AdHeadline, AdCalltoAction, AdAdvertiser;

  void Awake() override {
    if (engine::GameObject* o = AdObject.get()) o->SetActive(false);
  }

  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
    v("AdObject", AdObject);
    v("AdIcon", AdIcon);
    v("AdChoices", AdChoices);
    v("AdHeadline", AdHeadline);
    v("AdCalltoAction", AdCalltoAction);
    v("AdAdvertiser", AdAdvertiser);
  }
};

}  // namespace Tovanworks::Nimbrel
