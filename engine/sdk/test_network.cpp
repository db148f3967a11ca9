// The desktop test-ad network: configuration, load answers after a latency, the drawn ads, and
// the ads section of the run report.
//
// [SECTION] configuration and registration
// [SECTION] loads, delayed callbacks, records
// [SECTION] the full-screen card
// [SECTION] banner strips
#include <algorithm>
#include <cmath>

#include "engine/sdk/sdk.h"
#include "engine/ui/ui.h"

namespace engine::sdk {

namespace {
// Runs simulated ads inside the engine: a load request gets a random fill result after a
// configured delay, and full-screen cards and banner strips are drawn on overlay canvases. Load
// and the card's close button both queue their follow-up through After, and BeginFrame runs
// whatever has come due, so it has to be called once a frame for answers, countdowns and closes to
// happen. BeginFrame also works the open card, which CloseCard takes down before telling the
// requester whether the reward was earned. Loads, shows, impressions, closes and hides pass
// through Record, which feeds the log, the report and the list that LoadsBetween counts.
constexpr int kAdSortingOrder = 29000;  // above every screen and fade, below native alerts
const Color kInk(0.1f, 0.1f, 0.12f, 1);
// Canvas units per density-independent pixel: the 540-unit reference width is a 360 dp phone.
constexpr float kUnitsPerDp = 1.5f;
}  // namespace

// =============================================================================================
// [SECTION] configuration and registration

void RegisterSdkTypes() {
  TypeRegistry::Register<TestAdNetwork>();
  // config() loads by this path but applies overrides under the asset name, so the two must stay
  // paired.
  Resources::RegisterNamedAsset(TestAdNetwork::kAssetName, TestAdNetwork::kResourcePath);
}

// The engine owns the server: the first call creates it and later calls find that same instance.
TestAdServer& TestAdServer::Get() {
  Engine& engine = Engine::Get();
  if (auto* s = engine.GetSubsystem<TestAdServer>()) return *s;
  return *engine.AddSubsystem(std::unique_ptr<TestAdServer>(new TestAdServer()));
}

TestAdServer::TestAdServer() {
  // Its own stream from the run's seed: drawing from the shared generator would change levels.
  const EngineConfig& c = Engine::Get().config();
  // An unseeded run uses 0 here, so its fill results follow a repeatable sequence as well. The
  // second number keeps this stream apart from one seeded with the run's seed alone.
  std::seed_seq seq{c.seeded ? c.seed : 0u, 0xad5u};
  random_.seed(seq);
}

TestAdServer::~TestAdServer() = default;

// Prefers the loaded asset and falls back to defaults. Once fresh_ exists no further load is
// tried, so the warning appears a single time.
TestAdNetwork& TestAdServer::config() {
  if (TestAdNetwork* loaded = config_.get()) return *loaded;
  if (!fresh_) {
    if (Resources::Exists(TestAdNetwork::kResourcePath)) config_ = Resources::Load<TestAdNetwork>(TestAdNetwork::kResourcePath);
    if (TestAdNetwork* loaded = config_.get()) return *loaded;
    Log::Warning("ads: no config/TestAdNetwork asset; the test network uses its defaults");
    fresh_ = std::make_unique<TestAdNetwork>();
    // Overrides are applied here by hand because this object did not come from Resources::Load.
    Resources::ApplyOverrides(TestAdNetwork::kAssetName, *fresh_);
  }
  return *fresh_;
}

// =============================================================================================
// [SECTION] loads, delayed callbacks, records

void TestAdServer::Load(const std::string& format, const std::string& network, const std::string& placement,
                        std::function<void(bool)> answer) {
  Record({0, "load", format, network, placement, ""});
  const TestAdNetwork& c = config();
  const float fill = std::clamp(c.FillRate, 0.0f, 1.0f);
  // The result is drawn at request time, so a later config change does not alter a pending load.
  // With FillRate 0.25 a draw of 0.2 fills and 0.25 does not; a rate of 0 skips the draw
  // altogether.
  const bool filled = fill > 0 && std::uniform_real_distribution<float>(0, 1)(random_) < fill;
  // Even with zero latency the answer waits for BeginFrame, so the caller is not called back from
  // inside Load.
  After(std::max(0.0f, c.LoadLatency), [this, format, network, placement, filled, answer = std::move(answer)] {
    Record({0, filled ? "loaded" : "failed", format, network, placement, filled ? "" : "no fill"});
    answer(filled);
  });
}

// The running order number settles ties between callbacks due at the same time.
void TestAdServer::After(double seconds, std::function<void()> fn) {
  due_.push_back({Time::realtimeSinceStartupAsDouble() + seconds, nextOrder_++, std::move(fn)});
}

void TestAdServer::Record(AdRecord r) {
  // Callers pass 0 as the time; the real one is stamped here.
  r.time = Time::realtimeSinceStartupAsDouble();
  Log::Infof("ads: {} {} network={} placement={}{}{}", r.event, r.format, r.network, r.placement,
             r.detail.empty() ? "" : " ", r.detail);
  nlohmann::ordered_json& ads = Engine::Get().report()["ads"];
  // The first record finds no array under this key and creates it; push_back needs one.
  if (!ads.is_array()) ads = nlohmann::ordered_json::array();
  ads.push_back({{"time", r.time},
                 {"event", r.event},
                 {"format", r.format},
                 {"network", r.network},
                 {"placement", r.placement},
                 {"detail", r.detail}});
  // Moved last, since the log line and the report entry above still read its fields.
  records_.push_back(std::move(r));
}

// The range includes from and excludes to, so back-to-back windows do not count a load twice: a
// load at 10 belongs to 10..20, not to 0..10.
int TestAdServer::LoadsBetween(double from, double to) const {
  return static_cast<int>(std::count_if(records_.begin(), records_.end(), [&](const AdRecord& r) {
    return r.event == "load" && r.time >= from && r.time < to;
  }));
}

// =============================================================================================
// [SECTION] the full-screen card

struct TestAdServer::Card {
  // A phone stops the app under a full-screen ad: game time stands still until the card goes.
  GameTimeHold hold;
  FullScreenAdRequest ad;
  // Called by CloseCard, with true when the reward was earned.
  std::function<void(bool)> closed;
  // Start of the countdown and of the watched time, in real time because game time is held.
  double shownAt = 0;
  Ref<GameObject> root;
  Ref<ui::Text> countdown;
  Ref<ui::Button> close;
};

// Builds the card with its close button hidden and returns at once; the outcome comes later
// through closed. If a card is already up it returns false and drops the request without calling
// closed.
bool TestAdServer::ShowFullScreen(FullScreenAdRequest ad, std::function<void(bool)> closed) {
  if (card_) return false;
  auto card = std::make_unique<Card>();
  card->ad = std::move(ad);
  card->closed = std::move(closed);
  card->shownAt = Time::realtimeSinceStartupAsDouble();

  GameObject* canvas = ui::CreateOverlayCanvas("TestAd", kAdSortingOrder);
  card->root = canvas;
  // A full-screen blocker: the game below takes no pointer while the ad shows.
  ui::RectTransform* dim = ui::CreateRect("Blocker", canvas->transform());
  ui::StretchToParent(dim);
  dim->gameObject()->AddComponent<ui::Image>()->SetColor(Color(0.02f, 0.02f, 0.05f, 0.88f));

  ui::RectTransform* panel = ui::CreateRect("Card", dim);
  panel->SetSizeDelta(Vector2(440, 520));
  panel->gameObject()->AddComponent<ui::Image>()->SetColor(Color(0.98f, 0.96f, 0.90f, 1));
  auto line = [&](const std::string& name, const std::string& text, float size, float y) {
    ui::Text* t = ui::CreateText(name, panel, text, size, kInk, TextAnchor::MiddleCenter);
    // The box height follows the font size: size 40 gives a box 64 units high.
    t->rectTransform()->SetSizeDelta(Vector2(400, size * 1.6f));
    t->rectTransform()->SetAnchoredPosition(Vector2(0, y));
    return t;
  };
  line("Badge", "TEST AD", 22, 220);
  const std::string format = card->ad.format;
  std::string title = format;
  // The cast matters because toupper is undefined for negative char values. The records below keep
  // the format as it was given.
  if (!title.empty()) title[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(title[0])));
  line("Format", title, 40, 150);
  line("Network", "network: " + card->ad.network, 20, 80);
  line("Placement", card->ad.placement, 16, 45);
  card->countdown = line("Countdown", "", 26, -40);
  ui::Button* button = ui::CreateButton("Close", panel, "Close", Color(0.16f, 0.42f, 0.86f, 1), [this] {
    // Deferred to the next frame start, as a real SDK hands its close back to the game.
    After(0, [this] { CloseCard(true); });
  });
  auto* br = static_cast<ui::RectTransform*>(button->transform());
  br->SetSizeDelta(Vector2(220, 64));
  br->SetAnchoredPosition(Vector2(0, -190));
  // BeginFrame turns the button on when the wait is over.
  button->gameObject()->SetActive(false);
  card->close = button;
  // From here card is empty, so the records read the ad through card_.
  card_ = std::move(card);
  Record({0, "show", format, card_->ad.network, card_->ad.placement, ""});
  Record({0, "impression", format, card_->ad.network, card_->ad.placement, ""});
  return true;
}

bool TestAdServer::fullScreenShowing() const { return static_cast<bool>(card_); }

// Empty until the button can really be pressed, so a caller cannot aim at a hidden one.
std::optional<Vector2> TestAdServer::closeButtonCenter() const {
  if (!card_) return std::nullopt;
  ui::Button* b = card_->close.get();
  if (!b || !b->gameObject()->activeInHierarchy()) return std::nullopt;
  return ui::ScreenCenter(static_cast<const ui::RectTransform*>(b->transform()));
}

// The flag changes only the recorded detail; the reward depends on the ad and the time watched.
void TestAdServer::CloseCard(bool byButton) {
  if (!card_) return;
  // Emptying card_ first lets the closed callback show another ad straight away, and makes a
  // second close request do nothing.
  std::unique_ptr<Card> card = std::move(card_);
  if (GameObject* root = card->root.get()) Destroy(root);
  const double watched = Time::realtimeSinceStartupAsDouble() - card->shownAt;
  // The small tolerance keeps rounding from denying a reward at the exact moment the countdown
  // ends.
  const bool completed =
      card->ad.rewarded && card->ad.completes && watched + 1e-6 >= config().RewardedLength;
  Record({0, "close", card->ad.format, card->ad.network, card->ad.placement,
          byButton ? "close button" : "closed itself"});
  // Runs last, after the close is recorded, so anything the callback records comes after it.
  if (card->closed) card->closed(completed);
}

// =============================================================================================
// [SECTION] banner strips

struct TestAdServer::Strip {
  Ref<GameObject> root;
};

void TestAdServer::ShowBanner(const std::string& network, const std::string& placement, bool top, float widthDp,
                              float heightDp) {
  // There is one strip per network, so a new banner replaces the old one and the hide is recorded
  // before the show.
  HideBanner(network);
  // One step below the full-screen card, which therefore covers banners.
  GameObject* canvas = ui::CreateOverlayCanvas("TestBanner", kAdSortingOrder - 1);
  ui::RectTransform* strip = ui::CreateRect("Strip", canvas->transform());
  // Used for both pivot and anchors, so the strip sits against its screen edge and grows inward.
  const float y = top ? 1.0f : 0.0f;
  strip->SetPivot(Vector2(0.5f, y));
  if (widthDp <= 0) {  // full width
    strip->SetAnchorMin(Vector2(0, y));
    strip->SetAnchorMax(Vector2(1, y));
    // With anchors at both sides, a width delta of 0 means exactly the parent's width.
    strip->SetSizeDelta(Vector2(0, heightDp * kUnitsPerDp));
  } else {
    strip->SetAnchorMin(Vector2(0.5f, y));
    strip->SetAnchorMax(Vector2(0.5f, y));
    // A 320 x 50 dp banner becomes 480 x 75 canvas units.
    strip->SetSizeDelta(Vector2(widthDp * kUnitsPerDp, heightDp * kUnitsPerDp));
  }
  strip->gameObject()->AddComponent<ui::Image>()->SetColor(Color(0.98f, 0.96f, 0.90f, 1));
  ui::Text* t = ui::CreateText("Label", strip, "TEST BANNER  " + network + "  " + placement, 16, kInk,
                               TextAnchor::MiddleCenter);
  ui::StretchToParent(t->rectTransform());
  auto s = std::make_unique<Strip>();
  s->root = canvas;
  strips_[network] = std::move(s);
  Record({0, "show", "banner", network, placement, top ? "top" : "bottom"});
  Record({0, "impression", "banner", network, placement, ""});
}

// Hiding a network that has no strip does nothing and leaves no record.
void TestAdServer::HideBanner(const std::string& network) {
  auto it = strips_.find(network);
  if (it == strips_.end()) return;
  if (GameObject* root = it->second->root.get()) Destroy(root);
  strips_.erase(it);
  Record({0, "hide", "banner", network, "", ""});
}

bool TestAdServer::bannerShowing(const std::string& network) const { return strips_.count(network) > 0; }

// ---------------------------------------------------------------------------------------------

void TestAdServer::BeginFrame() {
  const double now = Time::realtimeSinceStartupAsDouble();
  if (card_) {
    // A rewarded ad that completes waits for RewardedLength, one that does not waits for
    // ClosableAfter, and other ads bring their own closableAfter.
    const float need = card_->ad.rewarded ? (card_->ad.completes ? config().RewardedLength : config().ClosableAfter)
                                            : card_->ad.closableAfter;
    // An ad shown at 10 with a wait of 5 has 2.5 left at 12.5, which the text rounds up to 3 s.
    const double left = need - (now - card_->shownAt);
    if (ui::Text* t = card_->countdown.get())
      t->SetText(left > 0 ? fmt::format("{} in {} s", card_->ad.rewarded ? "Reward" : "Close",
                                        static_cast<int>(std::ceil(left)))
                          : (card_->ad.rewarded && card_->ad.completes ? "Reward earned" : ""));
    if (left <= 0) {
      if (ui::Button* b = card_->close.get(); b && !b->gameObject()->activeSelf()) b->gameObject()->SetActive(true);
      // Nobody can press a button in a run without a window.
      if (Application::isHeadless()) CloseCard(false);
    }
  }
  // Callbacks due by now, oldest first; ones they add wait for a later frame.
  std::vector<Due> ready;
  // Due entries leave the queue before any of them runs, because a callback may call After and
  // change due_ during the loop.
  for (auto it = due_.begin(); it != due_.end();) {
    if (it->at <= now + 1e-9) {
      ready.push_back(std::move(*it));
      it = due_.erase(it);
    } else {
      ++it;
    }
  }
  // A slow frame can make several callbacks due together; sorting by time, then by queue order,
  // keeps their sequence.
  std::sort(ready.begin(), ready.end(),
            [](const Due& a, const Due& b) { return a.at != b.at ? a.at < b.at : a.order < b.order; });
  for (Due& d : ready) d.fn();
}

}  // namespace engine::sdk
