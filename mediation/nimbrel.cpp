// The facade.
//
// [SECTION] lifecycle and start-up
// [SECTION] ids from the products server
// [SECTION] SDK callbacks
// [SECTION] network ads
// [SECTION] pacing
// [SECTION] house ads
// [SECTION] analytics forwarding
#include "mediation/nimbrel.h"

#include "engine/net/net.h"
#include "houseads/tovan_ads.h"
#include "mediation/adapters/admob.h"
#include "mediation/adapters/analytics.h"
#include "mediation/adapters/gadsme.h"
#include "mediation/privacy/privacy.h"
#include "mediation/settings/settings.h"

namespace Tovanworks::Nimbrel {

using Shared::SharedUtils;
namespace sdk = engine::sdk;

namespace {
// A fetched answer that still leaves the key empty is fetched again at most this often in a
// process, this many real seconds apart (an unbounded, immediate refetch would hammer the server).
constexpr int kMaxMediationFetches = 3;
// Applied from the second fetch on: the first goes out at once, the next two each wait 60 seconds.
constexpr float kRefetchDelaySeconds = 60;

// Formats the network, eCPM and country of a loaded ad for the log; shared by the banner,
// interstitial and rewarded callbacks.
std::string AdInfoLine(const char* what, const sdk::AdInfo& info) {
  return std::string(what) + ": Network '(" + info.adNetwork + ")' eCPM '(" + info.encryptedCPM + ")' Country '(" +
         info.country + ")'";
}
}  // namespace

// Joins the server base and a path with one slash between them: "host/api" and "/nb/ids" give
// "host/api/nb/ids", and so does a base of "host/api/". Leading slashes of the path are all
// dropped; an empty base yields the path without its leading slash.
std::string ProductsServerUrl(std::string_view path) {
  std::string base = Shared::Endpoints::Instance().ProductsServer;
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  if (!base.empty() && base.back() != '/') base += '/';
  return base + std::string(path);
}

// =============================================================================================
// [SECTION] lifecycle and start-up

void Nimbrel::Awake() {
  // A second facade destroys its whole object and leaves before the timer and the scene handler
  // are set up, so the first one stays the Instance and those exist once.
  if (Instance && Instance != this) {
    engine::Destroy(gameObject());
    return;
  }
  Instance = this;
  adTimer = NBSettings::Instance().TimerValue;
  if (NBSettings::IsAdTimerEnabled()) {
    // Closed before the timer starts, so unforced interstitials are held back for the first
    // adTimer seconds too.
    canShowAd = false;
    StartRoutine(StartAdTimer());
  } else {
    canShowAd = true;
  }
  // The object carries the adapters and their state, so it has to outlive scene changes.
  engine::DontDestroyOnLoad(gameObject());
  // Audio ads pace while the gameplay scene is active: started whenever it loads.
  engine::SceneManager::sceneLoaded().Add(&StartAudioAdsForScene);
  // The active scene may have loaded before the handler was added, so it is passed in by hand. For
  // a scene other than "GamePlay" the call does nothing.
  StartAudioAdsForScene(engine::SceneManager::GetActiveScene());
}

void Nimbrel::OnDestroy() {
  // A duplicate destroyed by Awake also gets here; it must not clear the Instance or take down the
  // handlers of the facade in use.
  if (Instance != this) return;
  UnsubscribeAll();
  if (engine::Engine::TryGet()) engine::SceneManager::sceneLoaded().Remove(&StartAudioAdsForScene);
  Instance = nullptr;
}

NB_AdMob* Nimbrel::AdMob() const { return _AdMob.get(); }
void Nimbrel::SetAdMob(NB_AdMob* admob) { _AdMob = admob; }

void Nimbrel::OnApplicationPause(bool paused) {
  // Pause changes are forwarded after SDKInitializedEvent has set the flag; earlier ones are
  // dropped.
  if (IsInitialized) sdk::Mediation().OnApplicationPause(paused);
}

// Starts with the consent step, not with the ad SDK. The consent component doubles as the guard:
// once it is on the object, further calls return at once.
void Nimbrel::Initialize() {
  if (gameObject()->GetComponent<NB_PrivacyConsent>()) return;
  auto* privacy = gameObject()->AddComponent<NB_PrivacyConsent>();
  _Privacy = privacy;
  privacy->InitializePrivacy();
}

// Copies the shared test and log switches into the settings before the start-up reads them.
// FetchMediationData comes back through here once new ids are applied, so it has to stand being
// run more than once.
void Nimbrel::StartMediation() {
  SharedUtils::ShowMessage_NB("Initializing Mediation!");
  NBSettings::SetTestMode(SharedUtils::TestAds);
  NBSettings::SetLogs(SharedUtils::EnableLogs);
  InitializeMediation();
}

// Starts the mediation SDK if there is a key, or fetches the ids if there is none. The other
// networks, analytics and house ads start in both cases; their guards turn a later pass into a
// no-op.
void Nimbrel::InitializeMediation() {
  // Puts the game back to normal speed, in case it was paused or slowed before the start.
  engine::Time::SetTimeScale(1);
  SetMediationKey();
  if (MED_KEY.empty()) {
    IsInitialized = false;
    SharedUtils::ShowError_NB("Mediation key is empty. Aborting initialization to fetch ids first !");
    // The limit counts fetches over the life of this facade. With the limit at 3, an answer that
    // still holds no key after the third fetch ends in the error below.
    if (fetches_ < kMaxMediationFetches)
      StartRoutine(FetchMediationData());
    else
      SharedUtils::ShowError_NB("Mediation key is still empty after " + std::to_string(kMaxMediationFetches) +
                                " fetches; mediation stays off until the next launch !");
  } else {
    // Reads the stored choice again on each pass, so the values handed to the SDK below match the
    // latest decision.
    SetGDPRConsent();
    SharedUtils::ShowMessage_NB("Initialization delegates subscribed.");
    // The completion handler has to be in place before Init, or a quick completion would go
    // unheard and the first banner and interstitial would not be requested.
    SubscribeInitializationDelegates();
    sdk::MediationSdk& mediation = sdk::Mediation();
    mediation.SetConsent(ConsentGiven);
    // The flag is the inverse of consent: a player who agreed sends "false", one who refused or
    // has not decided sends "true".
    mediation.SetMetaData("do_not_sell", ConsentGiven ? "false" : "true");
    mediation.SetMetaData("is_deviceid_optout", "false");
    mediation.SetMetaData("is_child_directed", "false");
    mediation.SetMetaData("AdColony_COPPA", "false");
    mediation.SetMetaData("AppLovin_AgeRestrictedUser", "false");
    mediation.SetMetaData("UnityAds_coppa", "false");
    if (NBSettings::GetValidation()) mediation.ValidateIntegration();
    mediation.Init(MED_KEY);
    SubscribeBannerDelegates();
    SubscribeInterstitialDelegates();
    SubscribeRewardedDelegates();
    // Tells UnsubscribeAll that there are handlers to remove; it stays false when each pass found
    // the key empty.
    sdkSubscribed_ = true;
  }
  StartAdditionalNetworks();
  StartAnalytics();
  StartCrosspromo();
}

// Google, Amazon and UDP builds share the Google key; Apple has its own. The key is read from the
// settings each time, so a pass after a fetch picks up the new one.
void Nimbrel::SetMediationKey() {
  switch (NBSettings::GetPlatform()) {
    case Shared::Platforms::Google:
    case Shared::Platforms::Amazon:
    case Shared::Platforms::UDP:
      MED_KEY = NBSettings::GetMediationKey_Google();
      break;
    case Shared::Platforms::Apple:
      MED_KEY = NBSettings::GetMediationKey_Apple();
      break;
  }
}

// Consent counts as given for a stored 1 alone. A missing entry reads as 0, so an undecided player
// is treated as having refused.
void Nimbrel::SetGDPRConsent() { ConsentGiven = engine::Prefs::GetInt(NB_PrivacyConsent::kPrefKey, 0) == 1; }

// Before Initialize has created the consent component this answers false, and the two dialogue
// calls below do nothing.
bool Nimbrel::IsConsentRequired() { return _Privacy && _Privacy->IsConsentRequired(); }
void Nimbrel::ShowConsentDialogue() {
  if (NB_PrivacyConsent* p = _Privacy.get()) p->ShowConsent();
}
void Nimbrel::HideConsentDialogue() {
  if (NB_PrivacyConsent* p = _Privacy.get()) p->HideConsent();
}

// Each subscription replaces an earlier one of the same handler: a second pass through the SDK
// start (consent decided while the first start is still on its way) must not double callbacks.
void Nimbrel::SubscribeInitializationDelegates() {
  sdk::MediationSdk& m = sdk::Mediation();
  m.onSdkInitializationCompleted.Remove(this, &Nimbrel::SDKInitializedEvent);
  m.onSdkInitializationCompleted.Add(this, &Nimbrel::SDKInitializedEvent);
  m.onImpressionDataReady.Remove(this, &Nimbrel::ImpressionSuccessEvent);
  m.onImpressionDataReady.Add(this, &Nimbrel::ImpressionSuccessEvent);
}
void Nimbrel::SubscribeBannerDelegates() {
  sdk::MediationSdk& m = sdk::Mediation();
  m.bannerOnAdLoaded.Remove(this, &Nimbrel::BannerAdLoadedEvent);
  m.bannerOnAdLoaded.Add(this, &Nimbrel::BannerAdLoadedEvent);
  m.bannerOnAdLoadFailed.Remove(this, &Nimbrel::BannerAdLoadFailedEvent);
  m.bannerOnAdLoadFailed.Add(this, &Nimbrel::BannerAdLoadFailedEvent);
}
void Nimbrel::SubscribeInterstitialDelegates() {
  sdk::MediationSdk& m = sdk::Mediation();
  m.interstitialOnAdReady.Remove(this, &Nimbrel::InterstitialAdReadyEvent);
  m.interstitialOnAdReady.Add(this, &Nimbrel::InterstitialAdReadyEvent);
  m.interstitialOnAdClosed.Remove(this, &Nimbrel::InterstitialAdClosedEvent);
  m.interstitialOnAdClosed.Add(this, &Nimbrel::InterstitialAdClosedEvent);
}
void Nimbrel::SubscribeRewardedDelegates() {
  sdk::MediationSdk& m = sdk::Mediation();
  m.rewardedVideoOnAdAvailable.Remove(this, &Nimbrel::RewardedVideoAvailabileEvent);
  m.rewardedVideoOnAdAvailable.Add(this, &Nimbrel::RewardedVideoAvailabileEvent);
  m.rewardedVideoOnAdRewarded.Remove(this, &Nimbrel::RewardedVideoAdRewardedEvent);
  m.rewardedVideoOnAdRewarded.Add(this, &Nimbrel::RewardedVideoAdRewardedEvent);
}

// Looks the SDK up through TryGet and GetSubsystem, so an engine or subsystem that is already gone
// shows up as null and ends the method. The list must mirror the four Subscribe methods: a handler
// added there and not removed here would be called on a destroyed facade.
void Nimbrel::UnsubscribeAll() {
  if (!sdkSubscribed_) return;
  engine::Engine* engine = engine::Engine::TryGet();
  sdk::MediationSdk* m = engine ? engine->GetSubsystem<sdk::MediationSdk>() : nullptr;
  if (!m) return;
  m->onSdkInitializationCompleted.Remove(this, &Nimbrel::SDKInitializedEvent);
  m->onImpressionDataReady.Remove(this, &Nimbrel::ImpressionSuccessEvent);
  m->bannerOnAdLoaded.Remove(this, &Nimbrel::BannerAdLoadedEvent);
  m->bannerOnAdLoadFailed.Remove(this, &Nimbrel::BannerAdLoadFailedEvent);
  m->interstitialOnAdReady.Remove(this, &Nimbrel::InterstitialAdReadyEvent);
  m->interstitialOnAdClosed.Remove(this, &Nimbrel::InterstitialAdClosedEvent);
  m->rewardedVideoOnAdAvailable.Remove(this, &Nimbrel::RewardedVideoAvailabileEvent);
  m->rewardedVideoOnAdRewarded.Remove(this, &Nimbrel::RewardedVideoAdRewardedEvent);
}

// A second pass, as after a fetch, finds the component and returns, so AdMob is initialised once
// per object.
void Nimbrel::StartAdditionalNetworks() {
  SharedUtils::ShowMessage_NB("Initializing Additional Networks !");
  if (gameObject()->GetComponent<NB_AdMob>()) return;
  auto* admob = gameObject()->AddComponent<NB_AdMob>();
  _AdMob = admob;
  admob->Initialize();
}

void Nimbrel::StartAnalytics() {
  SharedUtils::ShowMessage_NB("Initializing Analytics !");
  // Without this guard a second pass would add another adapter and instantiate the analytics scene
  // object again.
  if (gameObject()->GetComponent<NB_GameAnalytics>()) return;
  auto* analytics = gameObject()->AddComponent<NB_GameAnalytics>();
  _GameAnalytics = analytics;
  analytics->InitializeAnalytics();
}

void Nimbrel::StartCrosspromo() {
  if (gameObject()->GetComponent<TovanAds::TovanAds>()) return;
  SharedUtils::ShowMessage_NB("Initializing Crosspromo!");
  auto* houseAds = gameObject()->AddComponent<TovanAds::TovanAds>();
  _TovanAds = houseAds;
  // Added before Initialize, so that a completion raised during that call is heard as well.
  TovanAds::TovanAds::OnAdsInitialized.Add(this, &Nimbrel::OnCrosspromoInitialized);
  houseAds->Initialize();
}

void Nimbrel::OnCrosspromoInitialized() {
  // Takes itself off after the first call. The event is static, belonging to the class and not to
  // one house-ad object. From here on IsCrossPromoInitialized can answer true.
  TovanAds::TovanAds::OnAdsInitialized.Remove(this, &Nimbrel::OnCrosspromoInitialized);
  IsCrosspromoInitialized = true;
}

// =============================================================================================
// [SECTION] ids from the products server

engine::Routine Nimbrel::FetchMediationData() {
  // A refetch (the last answer left the key empty) waits before asking again.
  if (fetches_ > 0) co_await engine::WaitForSecondsRealtime(kRefetchDelaySeconds);
  // Counted before the request is sent, so the start-up pass at the end of this routine already
  // sees this fetch in its limit.
  ++fetches_;
  SharedUtils::ShowMessage_NB("Fetching mediation data from server !");
  engine::WebForm form;
  form.AddField("Signature", NBSettings::GetSignature());
  form.AddField("ProjectId", static_cast<long long>(SharedUtils::ProjectID));
  form.AddField("Platform", std::string(engine::EnumToString(NBSettings::GetPlatform())));
  auto request = engine::WebRequest::Post(ProductsServerUrl("/nb/fetchServerAdIds.php"), form);
  co_await request->SendWebRequest();
  if (request->result() != engine::WebRequest::Result::Success) {
    SharedUtils::ShowError_NB(request->error());
    co_return;
  }
  const std::string& text = request->text();
  // A request that succeeded can still carry a refusal in its text, so the body is searched before
  // it is parsed.
  if (text.find("Failed") != std::string::npos || text.find("Invalid") != std::string::npos) {
    SharedUtils::ShowError_NB(text);
    co_return;
  }
  if (text.find("No Data") != std::string::npos) {
    SharedUtils::ShowError_NB("Mediation data is not available on the server for this project!");
    co_return;
  }
  std::vector<std::string> lines;
  // Cuts the text at each CR or LF and drops empty pieces, so Windows and Unix line ends both
  // work. For "a\r\nb": "a" is taken from 0 to 1, the empty piece at 2 is skipped, "b" is taken
  // from 3 to 4, and start becomes 5, past the size of 4, which ends the loop.
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    if (end > start) lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  std::string why;
  // The first line holds the banner record, the second the ad ids; further lines are ignored. The
  // second is parsed only if the first was usable.
  auto banners = lines.size() > 0 ? Shared::JsonHelper::FromJson<BannerData>(lines[0], &why) : std::nullopt;
  auto ids = banners && lines.size() > 1 ? Shared::JsonHelper::FromJson<AdIdData>(lines[1], &why) : std::nullopt;
  // Both records or neither: half an answer must not leave the settings with a mix of old and new
  // values.
  if (!banners || !ids) {
    // No parser message means a line was missing, so the reason is supplied here.
    if (why.empty()) why = "the answer does not hold two lines of records";
    SharedUtils::ShowError_NB("Mediation data answer is not usable (" + why + "); nothing applied !");
    co_return;
  }
  NBSettings::SetMediationDataFromServer(banners, ids);
  // The interval may have come with the answer; timers started from now on use it.
  adTimer = NBSettings::Instance().TimerValue;
  SharedUtils::ShowMessage_NB("Mediation data fetched from server !");
  // Closes the loop: the start-up reads the key again and either initialises the SDK or, if the
  // key is still empty, starts the next, delayed fetch.
  StartMediation();
}

// =============================================================================================
// [SECTION] SDK callbacks

void Nimbrel::SDKInitializedEvent() {
  SharedUtils::ShowMessage_NB("SDK Initialized.");
  // Set before the event, so listeners that ask see the SDK as ready. The first banner and
  // interstitial are requested after the listeners have run.
  IsInitialized = true;
  OnMediationInitialized.Invoke();
  RequestBanner();
  RequestInterstitial();
}

void Nimbrel::ImpressionSuccessEvent(const sdk::ImpressionData&) {}

void Nimbrel::BannerAdLoadedEvent(const sdk::AdInfo& adInfo) {
  SharedUtils::ShowMessage_NB(AdInfoLine("Banner Ad Loaded", adInfo));
  isBannerLoaded = true;
  // A loaded banner is kept hidden until ShowBanner is called; isBannerLoaded lets that call
  // display it without a new load.
  sdk::Mediation().HideBanner();
  OnBannerAdLoaded.Invoke();
}

// Does not retry. RequestBanner has already cleared isBannerLoaded, so the next ShowBanner or
// IsBannerAvailable asks for a new one.
void Nimbrel::BannerAdLoadFailedEvent(const sdk::AdError& error) {
  SharedUtils::ShowMessage_NB("Banner Failed to load: " + error.ToString());
}

void Nimbrel::InterstitialAdReadyEvent(const sdk::AdInfo& adInfo) {
  SharedUtils::ShowMessage_NB(AdInfoLine("Interstitial Ad Ready", adInfo));
  // Stays set until ShowInterstitial uses the ad up.
  isInterstitialLoaded = true;
}

void Nimbrel::InterstitialAdClosedEvent(const sdk::AdInfo&) {
  // The pause between ads counts from the closing of this one, not from its display, and the next
  // ad is requested while it runs.
  ResetAdTimer();
  RequestInterstitial();
  OnInterstitialAdClosed.Invoke();
}

void Nimbrel::RewardedVideoAvailabileEvent(const sdk::AdInfo& adInfo) {
  SharedUtils::ShowMessage_NB(AdInfoLine("Rewarded Ad Ready", adInfo));
  RewardedVideoLoadedEvent();
}

// The reward is announced from this callback, not from ShowRewardedVideo, so a video that was
// merely opened pays nothing out.
void Nimbrel::RewardedVideoAdRewardedEvent(const sdk::Placement& placement, const sdk::AdInfo&) {
  SharedUtils::ShowMessage_NB("RewardedVideo completed: " + placement.ToString());
  RewardedVideoEvent();
}

void Nimbrel::OnInterstitialAdClosedEvent() { OnInterstitialAdClosed.Invoke(); }
void Nimbrel::RewardedVideoLoadedEvent() { OnRewardedVideoLoaded.Invoke(); }
void Nimbrel::RewardedVideoEvent() { OnRewardedVideoCompleted.Invoke(); }

// =============================================================================================
// [SECTION] network ads

void Nimbrel::RequestBanner() {
  isBannerLoaded = false;
  SharedUtils::ShowMessage_NB("Requesting Banner.");
  sdk::Mediation().LoadBanner(NBSettings::GetBannerSize(), NBSettings::GetBannerPosition());
}

// More than a query: a miss also requests a banner, yet still answers false, since the load
// finishes later in BannerAdLoadedEvent.
bool Nimbrel::IsBannerAvailable() {
  if (isBannerLoaded) return true;
  RequestBanner();
  return false;
}

void Nimbrel::ShowBanner() {
  if (IsBannerAvailable()) {
    SharedUtils::ShowMessage_NB("Showing Banner.");
    sdk::Mediation().DisplayBanner();
  } else {
    RequestBanner();
  }
}

// The argument is ignored. isBannerLoaded keeps its value, so a later ShowBanner can display the
// same banner without loading.
void Nimbrel::HideBanner(bool) {
  SharedUtils::ShowMessage_NB("Destroying Banner.");
  sdk::Mediation().HideBanner();
}

void Nimbrel::RequestInterstitial() {
  SharedUtils::ShowMessage_NB("Requesting Interstitial.");
  sdk::Mediation().LoadInterstitial();
}

// Like IsBannerAvailable, a miss requests an ad and answers false for this call.
bool Nimbrel::IsInterstitialAvailable() {
  if (isInterstitialLoaded) return true;
  RequestInterstitial();
  return false;
}

// A forced call skips the pause between ads but still needs a loaded one. True means the SDK was
// asked to show the ad; its closing is reported later through OnInterstitialAdClosed.
bool Nimbrel::ShowInterstitial(bool forced) {
  if (forced) {
    if (!isInterstitialLoaded) {
      RequestInterstitial();
      SharedUtils::ShowMessage_NB("Interstitial ad not available at this time.");
      return false;
    }
  } else {
    if (!canShowAd) {
      // The number shown is the whole interval, not the time left.
      SharedUtils::ShowMessage_NB("Cannot show interstitial before " + fmt::format("{}", adTimer) + " seconds !");
      return false;
    }
    if (!isInterstitialLoaded) {
      RequestInterstitial();
      return false;
    }
  }
  SharedUtils::ShowMessage_NB("Showing Interstitial.");
  sdk::Mediation().ShowInterstitial();
  // One load serves one show. InterstitialAdClosedEvent requests the next ad.
  isInterstitialLoaded = false;
  return true;
}

bool Nimbrel::IsRewardedVideoAvailable() { return sdk::Mediation().IsRewardedVideoAvailable(); }

void Nimbrel::ShowRewardedVideo() {
  if (!IsRewardedVideoAvailable()) return;
  SharedUtils::ShowMessage_NB("Showing RewardedVideo.");
  sdk::Mediation().ShowRewardedVideo();
}

// =============================================================================================
// [SECTION] pacing

engine::Routine Nimbrel::StartAdTimer() {
  co_await engine::WaitForSecondsRealtime(adTimer);
  canShowAd = true;
}

// Closes the gate and has the timer open it again. With the timer switched off in the settings it
// is reopened within the same call.
void Nimbrel::ResetAdTimer() {
  canShowAd = false;
  if (NBSettings::IsAdTimerEnabled())
    StartRoutine(StartAdTimer());
  else
    canShowAd = true;
}

// Answers false while no facade exists, so callers need not check Instance first.
bool Nimbrel::CanShowAd() { return Instance && Instance->canShowAd; }

// =============================================================================================
// [SECTION] house ads

bool Nimbrel::IsCrossPromoInitialized() {
  TovanAds::TovanAds* houseAds = _TovanAds.get();
  if (houseAds && IsCrosspromoInitialized) return true;
  if (houseAds) houseAds->Initialize();
  return false;
}

void Nimbrel::ShowCrosspromoIcon() {
  if (_TovanAds && IsCrossPromoInitialized()) _TovanAds->ShowIconAd();
}
void Nimbrel::ShowCrosspromoBanner() {
  if (_TovanAds && IsCrossPromoInitialized()) _TovanAds->ShowBannerAd();
}

bool Nimbrel::ShowCrosspromoInterstitial() {
  if (!_TovanAds || !IsCrossPromoInitialized()) return false;
  // House interstitials read the same gate as the network ones, so they too wait out the pause
  // after a network interstitial closes.
  if (!canShowAd) {
    SharedUtils::ShowMessage_NB("Cannot show crosspromo interstitial before 30 seconds !");
    return false;
  }
  if (!_TovanAds->isInterstitialAdReady) return false;
  _TovanAds->ShowInterstitialAd();
  return true;
}

bool Nimbrel::ShowCrosspromoInterstitialVideo() {
  if (!_TovanAds || !IsCrossPromoInitialized()) return false;
  if (!canShowAd) {
    SharedUtils::ShowMessage_NB("Cannot show crosspromo interstitial before 30 seconds !");
    return false;
  }
  if (!_TovanAds->isInterstitialVideoAdReady) return false;
  _TovanAds->ShowInterstitialVideoAd();
  return true;
}

void Nimbrel::ShowCrosspromoVideo() {
  TovanAds::TovanAds* houseAds = _TovanAds.get();
  if (!houseAds) return;
  // Before the house ads are initialised there is nothing to show, so ShowVideoAd is attached to
  // OnVideoAdReady and runs when that event is raised.
  if (IsCrossPromoInitialized())
    houseAds->ShowVideoAd();
  else
    TovanAds::TovanAds::OnVideoAdReady.Add(houseAds, &TovanAds::TovanAds::ShowVideoAd);
}

void Nimbrel::ShowCrosspromoVideoWithPosition(float PosX, float PosY) {
  TovanAds::TovanAds* houseAds = _TovanAds.get();
  if (!houseAds) return;
  if (IsCrossPromoInitialized())
    houseAds->ShowVideoWithPosition(PosX, PosY);
  else
    TovanAds::TovanAds::OnVideoAdReady.Add(houseAds, &TovanAds::TovanAds::ShowVideoAd);
}

bool Nimbrel::ShowCrosspromoNativeAd() {
  // The pointer needs no check of its own: IsCrossPromoInitialized answers false when it is null,
  // and the || then skips the dereference.
  if (!IsCrossPromoInitialized() || !_TovanAds->isNativeAdReady) return false;
  _TovanAds->ShowNativeAd();
  return true;
}

bool Nimbrel::ShowCrosspromoNativeAdWithPosition(float PosX, float PosY) {
  if (!IsCrossPromoInitialized() || !_TovanAds->isNativeAdReady) return false;
  _TovanAds->ShowNativeAdWithPosition(PosX, PosY);
  return true;
}

bool Nimbrel::ShowCrosspromoNativeVideoAd() {
  if (!_TovanAds || !IsCrossPromoInitialized() || !_TovanAds->isNativeVideoAdReady) return false;
  _TovanAds->ShowNativeVideoAd();
  return true;
}

bool Nimbrel::ShowCrosspromoNativeVideoAdWithPosition(float PosX, float PosY) {
  if (!_TovanAds || !IsCrossPromoInitialized() || !_TovanAds->isNativeVideoAdReady) return false;
  _TovanAds->ShowNativeAdWithPosition(PosX, PosY);
  return true;
}

// The Hide methods below all end here. Before initialisation nothing is destroyed, though the
// check prompts Initialize as a side effect.
void Nimbrel::DestroyCrossPromo(AdTypes adtype) {
  if (_TovanAds && IsCrossPromoInitialized()) _TovanAds->DestroyAd(adtype);
}
void Nimbrel::HideCrosspromoIcon() { DestroyCrossPromo(AdTypes::ICON); }
void Nimbrel::HideCrosspromoBanner() { DestroyCrossPromo(AdTypes::BANNER); }
void Nimbrel::HideCrosspromoVideo() { DestroyCrossPromo(AdTypes::VIDEO); }
void Nimbrel::HideCrosspromoNativeAd() { DestroyCrossPromo(AdTypes::NATIVE); }
void Nimbrel::HideCrosspromoNativeVideoAd() { DestroyCrossPromo(AdTypes::NATIVEVIDEO); }

// =============================================================================================
// [SECTION] analytics forwarding

void Nimbrel::SceneLoadEvent(const std::string& LevelName) {
  if (_GameAnalytics) _GameAnalytics->SceneLoadEvent(LevelName);
  if (_IronSourceAnalytics) _IronSourceAnalytics->SceneLoadEvent(LevelName);
  if (_Firebase) _Firebase->SceneLoadEvent(LevelName);
}
void Nimbrel::SceneLoadEvent(const std::string& LevelName, std::int32_t LevelIndex) {
  if (_GameAnalytics) _GameAnalytics->SceneLoadEvent(LevelName, LevelIndex);
  if (_IronSourceAnalytics) _IronSourceAnalytics->SceneLoadEvent(LevelName, LevelIndex);
  if (_Firebase) _Firebase->SceneLoadEvent(LevelName, LevelIndex);
}
void Nimbrel::LevelStartEvent(std::int32_t LevelIndex) {
  // Adapters take the level as text, so level 7 goes out as "7".
  const std::string level = std::to_string(LevelIndex);
  if (_GameAnalytics) _GameAnalytics->LevelStartEvent(level);
  if (_IronSourceAnalytics) _IronSourceAnalytics->LevelStartEvent(level);
  if (_Firebase) _Firebase->LevelStartEvent(level);
}
void Nimbrel::LevelWinEvent(std::int32_t LevelIndex) {
  const std::string level = std::to_string(LevelIndex);
  if (_GameAnalytics) _GameAnalytics->LevelWinEvent(level);
  if (_IronSourceAnalytics) _IronSourceAnalytics->LevelWinEvent(level);
  if (_Firebase) _Firebase->LevelWinEvent(level);
}
void Nimbrel::LevelFailedEvent(std::int32_t LevelIndex) {
  const std::string level = std::to_string(LevelIndex);
  if (_GameAnalytics) _GameAnalytics->LevelFailedEvent(level);
  if (_IronSourceAnalytics) _IronSourceAnalytics->LevelFailedEvent(level);
  if (_Firebase) _Firebase->LevelFailedEvent(level);
}
namespace {
// The run's report ("--report") counts house-ad displays and clicks per format and lists the
// first ones with the promoted app and the frame.
void ReportCrossPromo(const char* what, AdTypes adType, const std::string& ApplicationName) {
  auto& house = engine::Engine::Get().report()["house_ads"];
  // Indexing a missing key creates it as null, which is why the type is tested before the old
  // count is read. The first BANNER display finds no count, takes 0 and stores 1; the second
  // stores 2.
  auto& counts = house[std::string(what)];
  const std::string format(engine::EnumToString(adType));
  const int before = counts.is_object() && counts.contains(format) ? counts[format].get<int>() : 0;
  counts[format] = before + 1;
  auto& events = house["events"];
  // The list stops at 500 entries, displays and clicks together, to bound the report's size; the
  // counts above go on. A new list is null with size 0 and becomes an array at the first
  // push_back.
  if (events.size() < 500)
    events.push_back({{"event", what}, {"format", format}, {"app", ApplicationName}, {"frame", engine::Time::frameCount()}});
}
}  // namespace

// The report is written first and needs no adapter, so house ads are counted even when analytics
// has not started. NB_Firebase is left out here and for clicks because it has no such methods.
void Nimbrel::CrossPromoAdDisplayed(AdTypes adType, const std::string& ApplicationName) {
  ReportCrossPromo("displays", adType, ApplicationName);
  if (_GameAnalytics) _GameAnalytics->CrossPromoAdDisplayed(adType, ApplicationName);
  if (_IronSourceAnalytics) _IronSourceAnalytics->CrossPromoAdDisplayed(adType, ApplicationName);
}
void Nimbrel::CrossPromoAdClicked(AdTypes adType, const std::string& ApplicationName) {
  ReportCrossPromo("clicks", adType, ApplicationName);
  if (_GameAnalytics) _GameAnalytics->CrossPromoAdClicked(adType, ApplicationName);
  if (_IronSourceAnalytics) _IronSourceAnalytics->CrossPromoAdClicked(adType, ApplicationName);
}

// ---------------------------------------------------------------------------------------------

void RegisterFacadeTypes() {
  engine::TypeRegistry::Register<Nimbrel>();
  engine::TypeRegistry::Register<NB_AdMob>();
  engine::TypeRegistry::Register<NB_AdMobNative>();
  engine::TypeRegistry::Register<NB_GameAnalytics>();
  engine::TypeRegistry::Register<NB_IronSourceAnalytics>();
  engine::TypeRegistry::Register<NB_Firebase>();
  engine::TypeRegistry::Register<NB_Facebook>();
  engine::TypeRegistry::Register<NB_TenjinAttribution>();
  engine::TypeRegistry::Register<GameAnalyticsObject>();
  engine::TypeRegistry::Register<NB_Gadsme>();
  engine::TypeRegistry::Register<NB_GadsmeInteraction>();
  engine::TypeRegistry::Register<TovanAds::TovanAds>();
  // The consent types have their own registration, called from here so that one call covers them
  // too.
  RegisterPrivacyTypes();
}

}  // namespace Tovanworks::Nimbrel
