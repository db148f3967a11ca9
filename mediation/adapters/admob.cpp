// The AdMob adapter.
//
// [SECTION] start-up   [SECTION] app-open   [SECTION] banner   [SECTION] interstitial
// [SECTION] rewarded   [SECTION] native
#include "mediation/adapters/admob.h"

#include "framework/shared/shared.h"
#include "mediation/nimbrel.h"

namespace Tovanworks::Nimbrel {

using Shared::SharedUtils;

namespace {
// The static is built on first use and starts empty. Now() treats an empty clock as "use the
// system clock", so normal runs never need to set one.
NB_AdMob::Clock& TestClock() {
  static NB_AdMob::Clock clock;
  return clock;
}
void Log(const std::string& line) { SharedUtils::ShowMessage_NB(line); }
// The load callbacks receive the error as a pointer. A null one becomes an empty string, so the
// result can be joined to a log line without a check.
std::string ErrorText(const ads::LoadAdError* error) { return error ? error->GetMessage() : std::string(); }
}  // namespace

// The clock is shared by the whole process, not kept per adapter. Passing an empty Clock brings
// the system clock back.
void NB_AdMob::SetClockForTests(Clock clock) { TestClock() = std::move(clock); }
std::chrono::system_clock::time_point NB_AdMob::Now() {
  // App-open expiry is both stamped and checked through this call, so a test clock moves the two
  // together.
  return TestClock() ? TestClock()() : std::chrono::system_clock::now();
}

// AdMob gives the value in millionths of the currency unit: 12500 with USD means 0.0125 dollars
// and is logged as "... (currency: USD, value: 12500".
void NB_AdMob::PaidLog(const char* message, const ads::AdValue& value) {
  // The format has no closing parenthesis; kept as the log readers know it.
  Log(fmt::format("{0} (currency: {1}, value: {2}", message, value.CurrencyCode, value.Value));
}

// =============================================================================================
// [SECTION] start-up

void NB_AdMob::Initialize() {
  // On iOS the game would otherwise keep running behind a full-screen ad; this pauses it as
  // Android does.
  ads::MobileAds::SetiOSAppPauseOnBackground(true);
  adUnits = NBSettings::GetAdmobAdUnits();
  // The ids are swapped before the SDK starts. The first app-open request comes from
  // OnInitComplete, so it already uses the test units.
  if (NBSettings::GetTestMode()) SetTestIds();
  ads::MobileAds::SetRequestConfiguration({ads::TagForChildDirectedTreatment::Unspecified});
  // Without this the SDK may raise ad events on its own threads, while the listeners below change
  // adapter state and start routines.
  ads::MobileAds::RaiseAdEventsOnUnityMainThread(true);
  // SDK callbacks can arrive after this object is destroyed. Each one that needs the adapter
  // captures this Ref and tests get() for null, instead of capturing a raw this.
  engine::Ref<NB_AdMob> self(this);
  ads::MobileAds::Initialize([self](const ads::InitializationStatus& status) {
    if (NB_AdMob* a = self.get()) a->OnInitComplete(status);
  });
  // The event is static and outlives the adapter, so the returned index is kept for OnDestroy to
  // unregister with.
  appStateListener_ = ads::MobileAds::AppStateChanged().AddListener([self](ads::AppState state) {
    if (NB_AdMob* a = self.get()) a->OnAppStateChanged(state);
  });
}

void NB_AdMob::OnDestroy() {
  // A negative index means nothing is registered. The engine test skips the removal when the
  // engine is already gone at shutdown.
  if (appStateListener_ >= 0 && engine::Engine::TryGet()) ads::MobileAds::AppStateChanged().RemoveListener(appStateListener_);
  appStateListener_ = -1;
}

// Writes Google's public sample ad units over the ids in adUnits. It must run before a request
// reads them; with no adUnits there is nothing to replace.
void NB_AdMob::SetTestIds() {
  if (!adUnits) return;
  switch (NBSettings::GetPlatform()) {
    case Shared::Platforms::Google:
      adUnits->BannerId = "ca-app-pub-3940256099942544/6300978111";
      adUnits->InterstitialId = "ca-app-pub-3940256099942544/1033173712";
      adUnits->RewardedVideoId = "ca-app-pub-3940256099942544/5224354917";
      adUnits->AppOpenId = "ca-app-pub-3940256099942544/3419835294";
      adUnits->NativeId = "ca-app-pub-3940256099942544/2247696110";
      break;
    case Shared::Platforms::Apple:
      adUnits->BannerId = "ca-app-pub-3940256099942544/2934735716";
      adUnits->InterstitialId = "ca-app-pub-3940256099942544/4411468910";
      adUnits->RewardedVideoId = "ca-app-pub-3940256099942544/1712485313";
      adUnits->AppOpenId = "ca-app-pub-3940256099942544/5662855259";
      adUnits->NativeId = "ca-app-pub-3940256099942544/3986624511";
      break;
    // These two stores keep the ids that the settings supplied.
    case Shared::Platforms::Amazon:
    case Shared::Platforms::UDP:
      break;
  }
}

ads::AdRequest NB_AdMob::CreateAdRequest() const {
  ads::AdRequest request;
  // A missing Nimbrel::Instance counts as no consent. Consent is read anew for each request, so a
  // change affects the next load and not an ad already held.
  const bool consent = Nimbrel::Instance && Nimbrel::Instance->ConsentGiven;
  // "npa" is AdMob's key for non-personalised ads: "1" asks for them, "0" allows personalised
  // ones.
  request.extras["npa"] = consent ? "0" : "1";
  return request;
}

ads::AdPosition NB_AdMob::BannerPosotion() const {
  // Any setting other than BOTTOM puts the banner at the top.
  return NBSettings::GetBannerPosition() == engine::sdk::BannerPosition::BOTTOM ? ads::AdPosition::Bottom
                                                                                : ads::AdPosition::Top;
}

void NB_AdMob::OnInitComplete(const ads::InitializationStatus&) {
  Log("AdMob: Initialization complete.");
  engine::Ref<NB_AdMob> self(this);
  // Moves the work to the engine's update loop. The adapter may be destroyed before that runs, so
  // the Ref is tested inside. OnInitialized fires first, so its listeners run before the app-open
  // request.
  ads::MobileAds::ExecuteInUpdate([self] {
    NB_AdMob* a = self.get();
    if (!a) return;
    a->OnInitialized.Invoke();
    a->RequestAppOpenAd();
  });
}

void NB_AdMob::OnAppStateChanged(ads::AppState state) {
  Log(std::string("AdMob: App State is ") + std::string(ads::ToString(state)));
  engine::Ref<NB_AdMob> self(this);
  ads::MobileAds::ExecuteInUpdate([self, state] {
    // Only a return to the foreground shows an ad; a move to the background is just logged. The
    // state is captured by value because the lambda runs later.
    if (NB_AdMob* a = self.get(); a && state == ads::AppState::Foreground) a->ShowAppOpenAd();
  });
}

// =============================================================================================
// [SECTION] app-open

void NB_AdMob::RequestAppOpenAd() {
  if (!NBSettings::IsAdvertisementsEnabled()) return;
  // Releases the held ad before loading another. Until the new one arrives appOpenAd is empty, so
  // IsAppOpenAdAvailable answers false.
  if (appOpenAd) {
    appOpenAd->Destroy();
    appOpenAd.reset();
  }
  Log("AdMob: Requesting App Open ad.");
  engine::Ref<NB_AdMob> self(this);
  ads::AppOpenAd::Load(
      adUnits ? adUnits->AppOpenId : "", ads::ScreenOrientation::LandscapeLeft, CreateAdRequest(),
      [self](std::shared_ptr<ads::AppOpenAd> ad, const ads::LoadAdError* error) {
        NB_AdMob* a = self.get();
        if (!a) return;
        // A failed load is not retried here. appOpenAd stays empty, and the next return to the
        // foreground goes through ShowAppOpenAd, which requests again.
        if (error) {
          Log("AdMob: App open ad failed to load with error: " + ErrorText(error));
          return;
        }
        if (!ad) {
          Log("AdMob: App open ad failed to load.");
          return;
        }
        Log("AdMob: App Open ad loaded. Please background the app and return.");
        a->appOpenAd = ad;
        // The lifetime runs from the moment of loading, not from the request. This must be set
        // before the ShowAppOpenAd call below, which checks it.
        a->appOpenExpireTime = Now() + APPOPEN_TIMEOUT;
        // The first ad that loads is shown at once, even if earlier loads failed. Later ones wait
        // for a return to the foreground; without the flag, the reload after each closing would
        // show another ad straight away.
        if (!a->openAdShownAtfirstStart) {
          Log("AdMob: Showing App Open ad at first open");
          a->ShowAppOpenAd();
          a->openAdShownAtfirstStart = true;
        }
        ad->OnAdFullScreenContentOpened.AddListener([] { Log("AdMob: App open ad opened."); });
        ad->OnAdFullScreenContentClosed.AddListener([self] {
          Log("AdMob: App open ad closed.");
          if (NB_AdMob* b = self.get()) b->RequestAppOpenAd();
        });
        ad->OnAdImpressionRecorded.AddListener([] { Log("AdMob: App open ad recorded an impression."); });
        ad->OnAdClicked.AddListener([] { Log("AdMob: App open ad recorded a click."); });
        ad->OnAdFullScreenContentFailed.AddListener([](const ads::AdError& e) {
          Log("AdMob: App open ad failed to show with error: " + e.GetMessage());
        });
        ad->OnAdPaid.AddListener([self](const ads::AdValue& v) {
          if (NB_AdMob* b = self.get()) b->PaidLog("AdMob: App open ad received a paid event.", v);
        });
      });
}

// The comparison is strict: an ad loaded at 10:00 is refused from exactly 10:00 plus
// APPOPEN_TIMEOUT, even if the SDK could still show it.
bool NB_AdMob::IsAppOpenAdAvailable() const { return appOpenAd && appOpenAd->CanShowAd() && Now() < appOpenExpireTime; }

void NB_AdMob::ShowAppOpenAd() {
  if (!NBSettings::IsAdvertisementsEnabled()) return;
  // With no usable ad this starts a load instead, which also discards an expired one. After the
  // first-start show, the new ad waits for the next return to the foreground.
  if (IsAppOpenAdAvailable())
    appOpenAd->Show();
  else
    RequestAppOpenAd();
}

// =============================================================================================
// [SECTION] banner

void NB_AdMob::RequestBanner() {
  // With advertisements off no new banner is made, but one already on screen stays until
  // HideBanner.
  if (!NBSettings::IsAdvertisementsEnabled()) return;
  // Each request builds a new view, so the old one is destroyed first or two banners would
  // overlap.
  if (bannerView) {
    bannerView->Destroy();
    bannerView.reset();
  }
  Log("AdMob: Requesting Banner Ad");
  // The width is that of the standard banner, 320; the SDK picks a height to suit the device and
  // its current orientation.
  const ads::AdSize size =
      ads::AdSize::GetCurrentOrientationAnchoredAdaptiveBannerAdSizeWithWidth(ads::AdSize::Banner().width);
  bannerView = std::make_shared<ads::BannerView>(adUnits ? adUnits->BannerId : "", size, BannerPosotion());
  engine::Ref<NB_AdMob> self(this);
  // The listeners are attached before LoadAd, so no result can be missed.
  bannerView->OnBannerAdLoaded.AddListener([self] {
    Log("AdMob: Banner ad loaded.");
    if (NB_AdMob* a = self.get()) a->OnBannerLoadSuccessful.Invoke();
  });
  bannerView->OnBannerAdLoadFailed.AddListener([self](const ads::LoadAdError& e) {
    Log("AdMob: Banner ad failed to load with error: " + e.GetMessage());
    if (NB_AdMob* a = self.get()) a->OnBannerLoadFailed.Invoke();
  });
  bannerView->OnAdFullScreenContentOpened.AddListener([] { Log("AdMob: Banner ad opening."); });
  bannerView->OnAdFullScreenContentClosed.AddListener([] { Log("AdMob: Banner ad closed."); });
  bannerView->OnAdPaid.AddListener([self](const ads::AdValue& v) {
    if (NB_AdMob* a = self.get()) a->PaidLog("AdMob: Banner ad received a paid event.", v);
  });
  // True from the request on, before an ad has arrived; HideBanner sets it back.
  isBannerAdShowing = true;
  bannerView->LoadAd(CreateAdRequest());
}

// The view is destroyed rather than hidden, so showing a banner again takes a new RequestBanner
// and a new load.
void NB_AdMob::HideBanner() {
  if (!bannerView) return;
  isBannerAdShowing = false;
  bannerView->Destroy();
  bannerView.reset();
}

// =============================================================================================
// [SECTION] interstitial

void NB_AdMob::RequestInterstitial() {
  // A held ad is dropped even if it was never shown, so a request costs the ready ad until the
  // next load succeeds.
  if (interstitialAd) {
    interstitialAd->Destroy();
    interstitialAd.reset();
  }
  engine::Ref<NB_AdMob> self(this);
  ads::InterstitialAd::Load(
      adUnits ? adUnits->InterstitialId : "", CreateAdRequest(),
      [self](std::shared_ptr<ads::InterstitialAd> ad, const ads::LoadAdError* error) {
        NB_AdMob* a = self.get();
        if (!a) return;
        if (error) {
          Log("AdMob: Interstitial ad failed to load with error: " + ErrorText(error));
          return;
        }
        if (!ad) {
          Log("AdMob: Interstitial ad failed to load.");
          return;
        }
        Log("AdMob: Interstitial ad loaded.");
        a->interstitialAd = ad;
        ad->OnAdFullScreenContentOpened.AddListener([] { Log("AdMob: Interstitial ad opening."); });
        ad->OnAdFullScreenContentClosed.AddListener([self] {
          Log("AdMob: Interstitial ad closed.");
          // Nimbrel hears of the closing before the next ad is requested, so its handler runs
          // ahead of the reload.
          if (Nimbrel::Instance) Nimbrel::Instance->OnInterstitialAdClosedEvent();
          if (NB_AdMob* b = self.get()) b->RequestInterstitial();
        });
        ad->OnAdImpressionRecorded.AddListener([] { Log("AdMob: Interstitial ad recorded an impression."); });
        ad->OnAdClicked.AddListener([] { Log("AdMob: Interstitial ad recorded a click."); });
        ad->OnAdFullScreenContentFailed.AddListener([self](const ads::AdError& e) {
          Log("AdMob: Interstitial ad failed to show with error: " + e.GetMessage());
          // After a failed show the reload waits, so repeated failures do not turn into a rapid
          // run of requests.
          if (NB_AdMob* b = self.get()) b->StartRoutine(b->ReloadInterstitialLater());
        });
        ad->OnAdPaid.AddListener([self](const ads::AdValue& v) {
          if (NB_AdMob* b = self.get()) b->PaidLog("AdMob: Interstitial ad received a paid event.", v);
        });
      });
}

engine::Routine NB_AdMob::ReloadInterstitialLater() {
  // Real time is used so that a paused game does not hold the reload back.
  co_await engine::WaitForSecondsRealtime(kShowFailureReloadDelay);
  RequestInterstitial();
}

// Not a pure query: a negative answer also starts a load, so a later call may succeed.
bool NB_AdMob::IsInterstitialAvailable() {
  if (interstitialAd && interstitialAd->CanShowAd()) {
    Log("AdMob: Interstitial ad is available.");
    return true;
  }
  Log("AdMob: Interstitial ad is not available.");
  RequestInterstitial();
  return false;
}

void NB_AdMob::ShowInterstitial() {
  if (IsInterstitialAvailable()) {
    interstitialAd->Show();
  } else {
    RequestInterstitial();
    Log("AdMob: Interstitial ad is not ready yet.");
  }
}

// =============================================================================================
// [SECTION] rewarded

void NB_AdMob::RequestRewardedVideo() {
  Log("AdMob: Requesting Rewarded ad.");
  engine::Ref<NB_AdMob> self(this);
  ads::RewardedAd::Load(adUnits ? adUnits->RewardedVideoId : "", CreateAdRequest(),
                        [self](std::shared_ptr<ads::RewardedAd> ad, const ads::LoadAdError* error) {
                          NB_AdMob* a = self.get();
                          if (!a) return;
                          if (error) {
                            Log("AdMob: Rewarded ad failed to load with error: " + ErrorText(error));
                            return;
                          }
                          if (!ad) {
                            Log("AdMob: Rewarded ad failed to load.");
                            return;
                          }
                          Log("AdMob: Rewarded ad loaded.");
                          a->rewardedAd = ad;
                          // Raised for every rewarded ad that arrives, including the automatic
                          // reloads, not just the first.
                          if (Nimbrel::Instance) Nimbrel::Instance->RewardedVideoLoadedEvent();
                          ad->OnAdFullScreenContentOpened.AddListener([] { Log("AdMob: Rewarded ad opening."); });
                          ad->OnAdFullScreenContentClosed.AddListener([self] {
                            Log("AdMob: Rewarded ad closed.");
                            if (NB_AdMob* b = self.get()) b->RequestRewardedVideo();
                          });
                          ad->OnAdImpressionRecorded.AddListener(
                              [] { Log("AdMob: Rewarded ad recorded an impression."); });
                          ad->OnAdClicked.AddListener([] { Log("AdMob: Rewarded ad recorded a click."); });
                          ad->OnAdFullScreenContentFailed.AddListener([](const ads::AdError& e) {
                            Log("AdMob: Rewarded ad failed to show with error: " + e.GetMessage());
                          });
                          ad->OnAdPaid.AddListener([self](const ads::AdValue& v) {
                            if (NB_AdMob* b = self.get()) b->PaidLog("AdMob: Rewarded ad received a paid event.", v);
                          });
                        });
}

bool NB_AdMob::IsRewardedVideoAvailable() {
  if (rewardedAd) {
    Log("AdMob: Rewarded ad is available.");
    return true;
  }
  Log("AdMob: Rewarded ad is not available.");
  RequestRewardedVideo();
  return false;
}

void NB_AdMob::ShowRewardedVideo() {
  if (!IsRewardedVideoAvailable()) {
    RequestRewardedVideo();
    Log("AdMob: Rewarded ad is not ready yet.");
    return;
  }
  engine::Ref<NB_AdMob> self(this);
  // The callback runs only when the reward is earned, so closing early raises no
  // RewardedVideoEvent. The amount is logged but not passed on.
  rewardedAd->Show([self](ads::Reward reward) {
    Log("AdMob: Rewarded ad granted a reward: " + fmt::format("{}", reward.Amount));
    if (NB_AdMob* a = self.get()) a->RequestRewardedVideo();
    if (Nimbrel::Instance) Nimbrel::Instance->RewardedVideoEvent();
  });
}

// =============================================================================================
// [SECTION] native

void NB_AdMob::RequestNativeAd() {
  Log("AdMob: Requesting NativeAd.");
  // The old ad is dropped at once, so IsNativeAdAvailable answers false until the new one arrives.
  nativeAd.reset();
  // The loader is kept in a member so that it outlives this call while the load is running.
  nativeLoader = std::make_shared<ads::AdLoader>(adUnits ? adUnits->NativeId : "");
  engine::Ref<NB_AdMob> self(this);
  nativeLoader->OnNativeAdLoaded.AddListener([self](std::shared_ptr<ads::NativeAd> ad) {
    Log("Native ad loaded.");
    if (NB_AdMob* a = self.get()) a->nativeAd = std::move(ad);
  });
  // A failure leaves nativeAd empty; the next IsNativeAdAvailable call starts another load.
  nativeLoader->OnAdFailedToLoad.AddListener(
      [](const ads::LoadAdError& e) { Log("Native ad failed to load with error: " + e.GetMessage()); });
  nativeLoader->LoadAd(CreateAdRequest());
}

bool NB_AdMob::IsNativeAdAvailable() {
  if (nativeAd) {
    Log("AdMob: Native ad is available.");
    return true;
  }
  Log("AdMob: Native ad is not available.");
  RequestNativeAd();
  return false;
}

}  // namespace Tovanworks::Nimbrel
