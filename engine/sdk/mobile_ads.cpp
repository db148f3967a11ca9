// The desktop mobile-ads SDK: app-open, banner, interstitial, rewarded and native ads on the
// test-ad network. Ad events are raised on the main thread, in a later frame than their cause.
#include "engine/sdk/sdk.h"

namespace engine::sdk::mobileads {

namespace {

// The SDK's process-wide state, one per engine.
class State : public Subsystem {
 public:
  // Looked up in the engine instead of a plain static, so the state belongs to the running engine;
  // the first call installs it.
  static State& Get() {
    Engine& engine = Engine::Get();
    if (auto* s = engine.GetSubsystem<State>()) return *s;
    return *engine.AddSubsystem(std::make_unique<State>());
  }
  void OnApplicationPause(bool paused) override {
    const AppState state = paused ? AppState::Background : AppState::Foreground;
    // A repeated notification raises nothing. Since last starts as Foreground, a first
    // OnApplicationPause(false) is silent too.
    if (state == last) return;
    last = state;
    appStateChanged.Invoke(state);
  }
  void BeginFrame() override {
    std::vector<std::function<void()>> now;
    // The queue is emptied before any action runs, so an action may call ExecuteInUpdate without
    // changing the vector being walked; what it adds runs at the next BeginFrame.
    now.swap(nextFrame);
    for (auto& fn : now) fn();
  }
  bool initialized = false;
  bool mainThreadEvents = false;
  RequestConfiguration configuration;
  Event<AppState> appStateChanged;
  AppState last = AppState::Foreground;
  std::vector<std::function<void()>> nextFrame;
};

// Both bounds are inclusive: 200 is 0.0002 dollars, 40000 is 0.04. Each call advances the test
// network's shared generator, so an extra call shifts later draws in a replayed run.
AdValue PaidValue() {
  // Revenue of one impression in micro-dollars, as the SDK's paid event hands it.
  return {"USD", std::uniform_int_distribution<long long>(200, 40000)(TestAdServer::Get().random())};
}

LoadAdError NoFill() { return {"Request Error: No ad to show."}; }

std::string Npa(const AdRequest& request) {
  auto it = request.extras.find("npa");
  return it == request.extras.end() ? "npa unset" : "npa=" + it->second;
}

}  // namespace

std::string_view ToString(AppState state) { return state == AppState::Background ? "Background" : "Foreground"; }

// The division drops the fraction before the clamp: width 320 gives 45, raised to 50; 411 gives
// 58; 728 gives 104, cut to 90.
AdSize AdSize::GetCurrentOrientationAnchoredAdaptiveBannerAdSizeWithWidth(int width) {
  // Adaptive banners are about a seventh as high as wide, between 50 and 90 dp.
  return {width, std::clamp(width / 7, 50, 90), true};
}

// ---------------------------------------------------------------------------------------------
// Process-wide calls

void MobileAds::SetiOSAppPauseOnBackground(bool) {}  // no effect off iOS
void MobileAds::SetRequestConfiguration(const RequestConfiguration& configuration) {
  State::Get().configuration = configuration;
}
void MobileAds::RaiseAdEventsOnUnityMainThread(bool raise) { State::Get().mainThreadEvents = raise; }
void MobileAds::Initialize(std::function<void(const InitializationStatus&)> onComplete) {
  State& s = State::Get();
  // The flag is set before onComplete runs, so the callback already sees initialized() as true.
  // The load methods below do not test it.
  TestAdServer::Get().After(0.2, [&s, onComplete = std::move(onComplete)] {
    s.initialized = true;
    InitializationStatus status;
    status.adapterReady[kNetwork] = true;
    if (onComplete) onComplete(status);
  });
}
void MobileAds::ExecuteInUpdate(std::function<void()> action) { State::Get().nextFrame.push_back(std::move(action)); }
Event<AppState>& MobileAds::AppStateChanged() { return State::Get().appStateChanged; }
bool MobileAds::initialized() { return State::Get().initialized; }
const RequestConfiguration& MobileAds::requestConfiguration() { return State::Get().configuration; }
bool MobileAds::raisesEventsOnMainThread() { return State::Get().mainThreadEvents; }

// ---------------------------------------------------------------------------------------------
// Full-screen formats

FullScreenAd::FullScreenAd(std::string format, std::string unit, AdRequest request)
    : format_(std::move(format)), unit_(std::move(unit)), request_(std::move(request)) {}

// Bars later shows only. A card already on screen stays, and its close and reward callbacks still
// run.
void FullScreenAd::Destroy() { destroyed_ = true; }

// Common path of the Show methods. The ad must be owned by a shared_ptr, as those from Load are,
// or shared_from_this throws. The queued callbacks hold self, so the ad survives until they have
// run even if the caller drops it.
void FullScreenAd::Present(bool rewarded, std::function<void()> onCompleted) {
  TestAdServer& server = TestAdServer::Get();
  std::shared_ptr<FullScreenAd> self = shared_from_this();
  if (!CanShowAd()) {
    server.Record({0, "show-failed", format_, kNetwork, unit_, "already shown or destroyed"});
    // Deferred with After(0), so the failure handler never runs inside the caller's Show().
    server.After(0, [self] { self->OnAdFullScreenContentFailed.Invoke(AdError{"The ad has already been shown."}); });
    return;
  }
  const TestAdNetwork& c = server.config();
  FullScreenAdRequest ad{format_, kNetwork, unit_, c.ClosableAfter, rewarded, c.Completes};
  const bool shown = server.ShowFullScreen(ad, [self, onCompleted](bool completed) {
    // With RewardedThenClosed the reward callback runs just before the closed event; otherwise
    // closed comes first and the reward follows in a later frame. Formats without a reward pass a
    // null onCompleted.
    const bool rewardFirst = TestAdServer::Get().config().rewardedBeforeClosed();
    if (completed && onCompleted && rewardFirst) onCompleted();
    self->OnAdFullScreenContentClosed.Invoke();
    if (completed && onCompleted && !rewardFirst) TestAdServer::Get().After(0, onCompleted);
  });
  if (!shown) {
    server.Record({0, "show-failed", format_, kNetwork, unit_, "another full-screen ad is showing"});
    server.After(0, [self] { self->OnAdFullScreenContentFailed.Invoke(AdError{"Another ad is being shown."}); });
    return;
  }
  // Set only once the card was accepted, so an ad refused because another is showing can be tried
  // again. After this the object is spent and a new Load is needed.
  shown_ = true;
  server.After(0, [self] {
    self->OnAdFullScreenContentOpened.Invoke();
    self->OnAdImpressionRecorded.Invoke();
    self->OnAdPaid.Invoke(PaidValue());
  });
}

// The callback gets either an ad or an error, the other being null, and must not be empty because
// it is called unchecked. The error is a local of the answering lambda: copy its message to keep
// it. An empty unit is answered in a later frame too, but without a "load" record.
template <class Ad, class Callback>
void LoadFullScreen(const char* format, const std::string& unit, const AdRequest& request, Callback callback) {
  if (unit.empty()) {
    TestAdServer::Get().Record({0, "failed", format, kNetwork, "", "no ad unit id"});
    TestAdServer::Get().After(0, [callback] {
      LoadAdError e{"Invalid request: the ad unit id is empty."};
      callback(nullptr, &e);
    });
    return;
  }
  Log::Infof("mobile ads: {} request for {} ({})", format, unit, Npa(request));
  TestAdServer::Get().Load(format, kNetwork, unit, [unit, request, callback](bool filled) {
    if (!filled) {
      const LoadAdError e = NoFill();
      callback(nullptr, &e);
      return;
    }
    // The callback receives the only reference; an ad it does not store is freed when it returns.
    callback(std::make_shared<Ad>(unit, request), nullptr);
  });
}

void InterstitialAd::Load(const std::string& adUnitId, const AdRequest& request, LoadCallback callback) {
  LoadFullScreen<InterstitialAd>("interstitial", adUnitId, request, std::move(callback));
}
void InterstitialAd::Show() { Present(false, nullptr); }

void RewardedAd::Load(const std::string& adUnitId, const AdRequest& request, LoadCallback callback) {
  LoadFullScreen<RewardedAd>("rewarded", adUnitId, request, std::move(callback));
}
void RewardedAd::Show(std::function<void(Reward)> userRewardEarnedCallback) {
  const std::string unit = adUnitId();
  // The wrapper is passed even when the caller gave no callback, so the reward is still recorded.
  Present(true, [unit, cb = std::move(userRewardEarnedCallback)] {
    TestAdServer::Get().Record({0, "reward", "rewarded", kNetwork, unit, "1"});
    if (cb) cb(Reward{"coins", 1});
  });
}

// The orientation is accepted but has no effect on the desktop request.
void AppOpenAd::Load(const std::string& adUnitId, ScreenOrientation, const AdRequest& request, LoadCallback callback) {
  LoadFullScreen<AppOpenAd>("app-open", adUnitId, request, std::move(callback));
}
void AppOpenAd::Show() { Present(false, nullptr); }

// ---------------------------------------------------------------------------------------------
// Banner and native

BannerView::BannerView(std::string adUnitId, AdSize size, AdPosition position)
    : unit_(std::move(adUnitId)), size_(size), position_(position) {}

BannerView::~BannerView() {
  // Destroy needs the test ad server, hence a running engine, which may be gone when the last
  // reference drops. After an explicit Destroy the strip is not hidden again, as it could by then
  // belong to a newer banner.
  if (!destroyed_ && Engine::TryGet()) Destroy();
}

void BannerView::LoadAd(const AdRequest& request) {
  if (destroyed_) return;
  request_ = request;
  // Only the latest request counts: if a second LoadAd raises the generation from 1 to 2, the
  // answer to 1 is dropped without an event. The weak pointer keeps a pending load from prolonging
  // the view's life.
  const int generation = ++generation_;
  std::weak_ptr<BannerView> weak = weak_from_this();
  Log::Infof("mobile ads: banner request for {} ({})", unit_, Npa(request));
  TestAdServer::Get().Load("banner", kNetwork, unit_, [weak, generation](bool filled) {
    std::shared_ptr<BannerView> self = weak.lock();
    if (!self || self->destroyed_ || generation != self->generation_) return;
    if (!filled) {
      self->OnBannerAdLoadFailed.Invoke(NoFill());
      return;
    }
    // The strip is touched only on a fill, so an earlier ad stays up while a new one loads or if
    // that load fails.
    TestAdServer::Get().ShowBanner(kNetwork, self->unit_, self->position_ == AdPosition::Top,
                                   static_cast<float>(self->size_.width), static_cast<float>(self->size_.height));
    self->OnBannerAdLoaded.Invoke();
    self->OnAdPaid.Invoke(PaidValue());
  });
}

// Final for this view: later LoadAd calls return at once and pending answers are dropped. The
// strip is keyed by network, not by view.
void BannerView::Destroy() {
  destroyed_ = true;
  TestAdServer::Get().HideBanner(kNetwork);
}

void AdLoader::LoadAd(const AdRequest& request) {
  // The loader must be held by a shared_ptr until the answer arrives, or neither event is raised.
  // Unlike BannerView there is no generation check, so two LoadAd calls give two answers.
  std::weak_ptr<AdLoader> weak = weak_from_this();
  const std::string unit = unit_;
  Log::Infof("mobile ads: native request for {} ({})", unit, Npa(request));
  TestAdServer::Get().Load("native", kNetwork, unit, [weak, unit](bool filled) {
    std::shared_ptr<AdLoader> self = weak.lock();
    if (!self) return;
    if (!filled) {
      self->OnAdFailedToLoad.Invoke(NoFill());
      return;
    }
    self->OnNativeAdLoaded.Invoke(std::make_shared<NativeAd>(NativeAd{"Test native ad", "Install", kNetwork, unit}));
  });
}

}  // namespace engine::sdk::mobileads
