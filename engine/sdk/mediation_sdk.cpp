// The desktop mediation SDK: banners, interstitials and self-loading rewarded videos on the
// test-ad network, callbacks raised on the main thread in a later frame.
#include <algorithm>

#include "engine/sdk/sdk.h"

namespace engine::sdk {

namespace {
// After a failed rewarded load the SDK tries again by itself, waiting longer each time (as the
// vendor SDKs do), so a network without fill is not asked every few seconds.
constexpr double kRewardedRetryFirst = 15, kRewardedRetryMax = 240;
}  // namespace

std::string AdInfo::ToString() const {
  return fmt::format("adUnit: {}, adNetwork: {}, country: {}, encryptedCPM: {}", adUnit, adNetwork, country,
                     encryptedCPM);
}
std::string AdError::ToString() const { return fmt::format("{}: {}", code, description); }
std::string Placement::ToString() const {
  return fmt::format("placement name: {}, reward name: {}, reward amount: {}", placementName, rewardName, rewardAmount);
}

AdInfo DesktopMediationSdk::Info(const std::string& unit) const {
  TestAdServer& server = TestAdServer::Get();
  // An opaque figure, as the vendor hands out: drawn once per served ad.
  const int cpm = std::uniform_int_distribution<int>(100000, 999999)(server.random());
  return {kNetwork, fmt::format("enc{:x}", cpm), server.config().Country, unit};
}

void DesktopMediationSdk::Init(const std::string& appKey) {
  ++initCalls_;
  if (initialized_ || appKey.empty()) {
    if (appKey.empty()) Log::Error("mediation sdk: Init without an app key is ignored");
    return;
  }
  initialized_ = true;
  appKey_ = appKey;
  Log::Infof("mediation sdk: init (consent {}, {} meta-data pairs)",
             consent_ ? (*consent_ ? "true" : "false") : "unset", metaData_.size());
  TestAdServer::Get().After(TestAdServer::Get().config().LoadLatency, [this] {
    onSdkInitializationCompleted.Invoke();
    LoadRewarded();
  });
}

void DesktopMediationSdk::SetConsent(bool consent) { consent_ = consent; }
void DesktopMediationSdk::SetMetaData(const std::string& key, const std::string& value) {
  metaData_.emplace_back(key, value);
}
void DesktopMediationSdk::ValidateIntegration() {
  validated_ = true;
  Log::Info("mediation sdk: integration valid (desktop test network; no adapters needed)");
}
void DesktopMediationSdk::OnApplicationPause(bool paused) { paused_ = paused; }

void DesktopMediationSdk::LoadBanner(const BannerSize& size, BannerPosition position) {
  if (!initialized_) {
    Log::Warning("mediation sdk: LoadBanner before Init is ignored");
    return;
  }
  // A new load replaces the banner being shown or loaded.
  const int generation = ++bannerGeneration_;
  bannerSize_ = size;
  bannerTop_ = position == BannerPosition::TOP;
  bannerLoaded_ = false;
  if (bannerDisplayed_) TestAdServer::Get().HideBanner(kNetwork);
  bannerDisplayed_ = false;
  TestAdServer::Get().Load("banner", kNetwork, size.description, [this, generation](bool filled) {
    if (generation != bannerGeneration_) return;
    if (!filled) {
      bannerOnAdLoadFailed.Invoke(AdError{509, "No ads to show"});
      return;
    }
    bannerLoaded_ = true;
    // The SDK shows a banner as soon as it has loaded; the caller hides it if it wants.
    DisplayBanner();
    bannerOnAdLoaded.Invoke(Info("banner"));
  });
}

void DesktopMediationSdk::DisplayBanner() {
  if (!bannerLoaded_ || bannerDisplayed_) return;
  bannerDisplayed_ = true;
  const float height = bannerSize_.adaptive ? 60.0f : static_cast<float>(bannerSize_.height);
  TestAdServer::Get().ShowBanner(kNetwork, bannerSize_.description, bannerTop_, static_cast<float>(bannerSize_.width),
                                 height);
}

void DesktopMediationSdk::HideBanner() {
  if (!bannerDisplayed_) return;
  bannerDisplayed_ = false;
  TestAdServer::Get().HideBanner(kNetwork);
}

void DesktopMediationSdk::LoadInterstitial() {
  if (!initialized_) {
    Log::Warning("mediation sdk: LoadInterstitial before Init is ignored");
    return;
  }
  TestAdServer::Get().Load("interstitial", kNetwork, "DefaultInterstitial", [this](bool filled) {
    if (!filled) return;  // the facade does not listen to load failures; the record says it
    interstitialReady_ = true;
    interstitialOnAdReady.Invoke(Info("interstitial"));
  });
}

void DesktopMediationSdk::ShowInterstitial() {
  if (!interstitialReady_) {
    TestAdServer::Get().Record({0, "show-failed", "interstitial", kNetwork, "DefaultInterstitial", "not ready"});
    return;
  }
  FullScreenAdRequest ad{"interstitial", kNetwork, "DefaultInterstitial", TestAdServer::Get().config().ClosableAfter};
  // Refused while another full-screen ad shows; the interstitial stays ready.
  if (TestAdServer::Get().ShowFullScreen(ad, [this](bool) { interstitialOnAdClosed.Invoke(Info("interstitial")); }))
    interstitialReady_ = false;
  else
    TestAdServer::Get().Record({0, "show-failed", "interstitial", kNetwork, "DefaultInterstitial", "another ad is showing"});
}

void DesktopMediationSdk::LoadRewarded() {
  if (rewardedReady_ || rewardedLoading_) return;
  rewardedLoading_ = true;
  TestAdServer::Get().Load("rewarded", kNetwork, "DefaultRewardedVideo", [this](bool filled) {
    rewardedLoading_ = false;
    if (!filled) {
      const double wait = std::min(kRewardedRetryMax, kRewardedRetryFirst * double(1 << std::min(rewardedFailures_, 8)));
      ++rewardedFailures_;
      TestAdServer::Get().After(wait, [this] { LoadRewarded(); });
      return;
    }
    rewardedFailures_ = 0;
    rewardedReady_ = true;
    rewardedVideoOnAdAvailable.Invoke(Info("rewarded_video"));
  });
}

bool DesktopMediationSdk::IsRewardedVideoAvailable() { return rewardedReady_; }

void DesktopMediationSdk::ShowRewardedVideo() {
  if (!rewardedReady_) {
    TestAdServer::Get().Record({0, "show-failed", "rewarded", kNetwork, "DefaultRewardedVideo", "not available"});
    return;
  }
  TestAdNetwork& c = TestAdServer::Get().config();
  FullScreenAdRequest ad{"rewarded", kNetwork, "DefaultRewardedVideo", c.ClosableAfter, true, c.Completes};
  const bool shown = TestAdServer::Get().ShowFullScreen(ad, [this](bool completed) {
    const AdInfo info = Info("rewarded_video");
    const Placement placement{"DefaultRewardedVideo", "Virtual Item", 1};
    auto rewarded = [this, placement, info] {
      TestAdServer::Get().Record({0, "reward", "rewarded", kNetwork, placement.placementName, "1"});
      rewardedVideoOnAdRewarded.Invoke(placement, info);
    };
    // The configured order of the last two callbacks; the reward comes only for a finished video.
    const bool rewardFirst = TestAdServer::Get().config().rewardedBeforeClosed();
    if (completed && rewardFirst) rewarded();
    rewardedVideoOnAdClosed.Invoke(info);
    if (completed && !rewardFirst) TestAdServer::Get().After(0, rewarded);
    LoadRewarded();  // the next video loads by itself
  });
  if (shown)
    rewardedReady_ = false;
  else
    TestAdServer::Get().Record({0, "show-failed", "rewarded", kNetwork, "DefaultRewardedVideo", "another ad is showing"});
}

// ---------------------------------------------------------------------------------------------

MediationSdk& Mediation() {
  Engine& engine = Engine::Get();
  if (auto* sdk = engine.GetSubsystem<MediationSdk>()) return *sdk;
  return *engine.AddSubsystem(std::make_unique<DesktopMediationSdk>());
}

MediationSdk& InstallMediation(Engine& engine, std::unique_ptr<MediationSdk> sdk) {
  if (auto* installed = engine.GetSubsystem<MediationSdk>()) {
    Log::Error("mediation sdk: an SDK is already installed; keeping the first");
    return *installed;
  }
  return *engine.AddSubsystem(std::move(sdk));
}

}  // namespace engine::sdk
