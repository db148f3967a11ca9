#pragma once
// The autoplay bot (--autoplay): plays the gameplay scene through the same pointer input as a
// finger (Input::Feed down / move / up in screen pixels), never by calling the puzzle. It reads the
// layout (boxes, cups, special holes and their colours), plans for each box a channel from its
// cup up to its opening, and digs it with one pointer move per frame, each longer than the dig
// threshold, so every physics step digs. Channels are dug one at a time; the bot waits for a box's
// balls to run out before the next channel. It opens a box through the middle of its floor, so the
// balls come out a few at a time (a crowd jostles some into the wrong channel where two cross),
// digs the funnel that empties the box's corners when the flow stops, and digs again where its
// balls stop on the way. Where a channel opens a special hole's pit beside it, a short stroke from
// the hole down into the channel is dug first, so the balls that fall into the pit roll on.
//
// Where a channel has to cross one dug before it, it drops straight down through it: a falling
// ball carries on across the other channel, a rolling one would turn into it and end in the other
// cup. The planner searches, for every order of digging, the cheapest such routes on a grid of
// steep stretches, and keeps the order whose channels cost least together.
// Deterministic: it uses no random numbers.
//
// The planner works in world units in the play field's x-y plane (y up, balls fall along -y) and
// is pure, so tests can check routes without a scene.
#include <optional>
#include <string>
#include <vector>

#include "engine/core/core.h"

class BallBeh;

namespace app {

// What the bot sees of a level, in world x-y.
struct BotLayout {
  struct Box {
    engine::Vector2 opening{0};  // where the balls leave the box
    float halfWidth = 0.7f;      // half the width of its floor: the funnel under it spans this
    int colour = -1;
    bool operator==(const Box&) const = default;
  };
  struct Cup {
    engine::Vector2 mouth{0};  // the middle of the part of the cup's trigger volume below its rim
    float halfWidth = 0.4f;    // half the trigger's width
    float top = 0;             // world y of the cup's highest part
    int colour = -1;
    bool operator==(const Cup&) const = default;
  };
  struct Hole {
    engine::Vector2 position{0};
    bool multiplies = false;  // a special hole that makes more balls
    bool subtracts = false;   // a special hole that removes balls
    int factorValue = 1;
    bool operator==(const Hole&) const = default;
  };
  std::vector<Box> boxes;
  std::vector<Cup> cups;
  std::vector<Hole> holes;
  bool operator==(const BotLayout&) const = default;
};

struct PlanConfig {
  // Largest sideways run per unit of drop on a sloped stretch; below ~1 balls keep rolling.
  float maxRunPerDrop = 0.9f;
  // Height above a cup's top where the channel turns straight down into it.
  float approach = 0.9f;
  // Closest a channel passes to another cup's rim (plus its half width) or, when it can, to a
  // subtracting hole; world units.
  float clearance = 0.8f;
  // Depth of the funnel under a box: its arms run from the box's floor corners down to this far
  // below the opening, where the channel proper begins.
  float firstDrop = 0.85f;
  // The route grid: drop per stretch and sideways spacing of the bend points, world units.
  float rowStep = 0.5f;
  float columnStep = 0.15f;
  // Channels keep this far from the field's side edges (x = 0 is the middle).
  float fieldHalfWidth = 4.1f;
  // Centre lines closer than this belong to channels that meet, where a channel may only drop
  // straight down through another. A dug channel is about 1 wide (the rings clear 0.4 either
  // side of the finger and take every sand piece they touch), so this is where they open into
  // each other; keeping further apart would leave most crossings no room to drop straight.
  float meetDistance = 0.9f;
  // Closest two steep channels run side by side: a dug channel is about 1 wide, so this leaves a
  // wall of sand a piece or two thick.
  float sideBySide = 1.2f;
  bool operator==(const PlanConfig&) const = default;
};
// One channel to dig: a polyline in world x-y, dug from the first point to the last.
struct Channel {
  int box = -1;  // index into BotLayout::boxes
  int colour = -1;
  int hole = -1;  // the multiplying hole it passes, or -1
  std::vector<engine::Vector2> points;
  // Strokes dug before the channel, each from a hole whose pit the channel opens down into the
  // channel, so the balls that fall into the pit roll on.
  std::vector<std::vector<engine::Vector2>> drains;
};

// One channel per box that has a cup of its colour, in the order they should be dug. Each is
// listed from the cup up to the box, so the box opens only when the way down is complete, and
// ends with a V-shaped funnel under the box so the balls in its corners roll out too.
// `variant` 0 is the best plan; 1, 2, ... the next best orders of digging (wrapping round), for
// another try at a layout that was lost.
std::vector<Channel> PlanChannels(const BotLayout& layout, const PlanConfig& config = {}, int variant = 0);

// PlanChannels that keeps the last layout's plans: a retry of the same layout takes its next
// order of digging without searching every order again.
class ChannelPlanner {
 public:
  std::vector<Channel> Plan(const BotLayout& layout, const PlanConfig& config, int variant);

 private:
  std::optional<BotLayout> layout_;
  PlanConfig config_;
  std::vector<std::vector<Channel>> plans_;  // every order's channels, cheapest first, drains unset
};

// Strokes that free balls resting on the way: for each stuck ball below the box (world x-y),
// from just above it along the channel's slope back into the channel and down to the cup.
// Highest ball first; balls in the box or past the last bend get none.
std::vector<std::vector<engine::Vector2>> RepairStrokes(const Channel& channel,
                                                        const std::vector<engine::Vector2>& stuck);

// Distance from p to the segment ab.
float DistanceToSegment(engine::Vector2 p, engine::Vector2 a, engine::Vector2 b);

struct AutoplayConfig {
  float stepPixels = 7;        // pointer travel per frame while digging; must exceed sqrt(20)
  float settleSeconds = 0.5f;  // wait after the level starts (cup quotas are set at 0.2 s)
  float drainSeconds = 14;     // longest wait for one box's balls before the next channel
  float stallSeconds = 2.5f;   // no ball of the colour ended for this long: dig the channel again
  int maxRepairs = 4;          // rounds of repair strokes for one channel
  // Game seconds after which the bot gives up a level of its own that has not ended (balls resting
  // where no channel leads), as a player skips it; the report marks it "given_up_by": "autoplay".
  float giveUpSeconds = 150;
  PlanConfig plan;
};

class Autoplay;

// Adds an Autoplay component to every loaded scene with a LevelManager (once per Engine).
class AutoplaySubsystem : public engine::Subsystem {
 public:
  explicit AutoplaySubsystem(AutoplayConfig config) : config_(config) {}
  const AutoplayConfig& config() const { return config_; }
  void OnSceneLoaded(engine::Scene& scene) override;
  // Presses the close button of a drawn full-screen ad, or accepts the consent dialog, through the
  // pointer, on any scene.
  void BeginFrame() override;
  // Plays of the current layout after the first (a lost level is rebuilt from the save); the bot
  // digs the channels in another order each time, as a player tries something else.
  int retries = 0;
  ChannelPlanner planner;

 private:
  AutoplayConfig config_;
  static constexpr double kLookSeconds = 1.0;  // real seconds a button is in view before the press
  bool pressing_ = false;
  engine::Vector2 pressAt_{0};
  double seenSince_ = -1;
};

// The bot's hands outside the puzzle: waits out the splash and the fades, presses Play on the main
// menu, closes alerts (the review prompt, "AD UNAVAILABLE"), presses Next after a win and Retry
// after a loss (or, on a seeded share of losses, the rewarded Revive while it is offered, at most
// once per loss), and leaves a level it gave up through Pause, Menu and Yes. Every press goes
// through Input::Feed at the button's centre, as a finger's tap. After a drawn ad closes it looks
// at the screen again before pressing. One per Engine, on an object kept across scene loads.
// The run report's "autoplay" section lists its presses and the revives it was offered and took:
// {"presses", "revives_offered", "revives_taken", "revives": [{"after_level", "rewarded"}]}, where
// "after_level" is the number of the lost level in the report's "levels" and "rewarded" says
// whether the video was watched to its reward (the level then replays).
//
// Once in a while (seeded) it goes shopping: on a share of wins it presses Menu instead of Next,
// and on a share of main-menu visits it opens the player selection (browses every player, buys
// one it has the coins for, chooses each unlocked one it passes, and goes back) or the store (buys
// the first item it can afford, confirms, closes); after leaving a won level it visits both. The
// report's "shop" section counts the visits, the purchases and what they cost.
class AutoplayNavigator : public engine::Behaviour {
  ENGINE_OBJECT(AutoplayNavigator)

 public:
  float reviveChance = 0.5f;  // share of losses with a Revive button on which the bot takes it
  float dialogPause = 1.0f;   // real seconds a dialog is looked at before a button is pressed
  float menuAfterWinChance = 0.25f;  // share of wins after which it goes to the menu to shop
  float shopChance = 0.35f;          // share of other main-menu visits on which it shops

  void Start() override;
  void OnDestroy() override;
  void Update() override;
  int presses() const { return presses_; }
  int revivesOffered() const { return revivesOffered_; }
  int revivesTaken() const { return revivesTaken_; }

 private:
  void RewardedVideoCompleted();
  void WriteReport();

  // Starts a tap on `target`'s centre (released next frame); false when it cannot be pressed.
  bool Tap(engine::GameObject* target);
  bool Looked(const std::string& what);
  // A number in [0, 1) from the run's seed.
  float Roll();
  // One step of a visit to the player selection or the store; false when neither is open.
  bool StepPlayers();
  bool StepStore();
  void CountPurchase(const std::string& alertTitle);
  void WriteShopReport() const;

  bool down_ = false;
  engine::Vector2 at_{0};
  double lastTap_ = -1e9;
  std::string looking_;
  double lookingSince_ = 0;
  // The loss dialog in view: whether the revive was drawn for it, the draw, and whether it was pressed.
  bool rolled_ = false;
  bool revive_ = false;
  bool revivePressed_ = false;
  std::uint32_t rng_ = 0;
  bool seeded_ = false;
  int presses_ = 0;
  int revivesOffered_ = 0, revivesTaken_ = 0;
  nlohmann::ordered_json revives_ = nlohmann::ordered_json::array();

  bool menuRolled_ = false;  // this main-menu visit has decided whether to shop
  bool wantShop_ = false;    // it left a won level for the menu to shop
  bool toMenu_ = false;
  std::vector<bool> shopQueue_;  // places still to visit from this menu: true the players, false the store
  bool boughtInStore_ = false;
  // The purchase pressed last, counted once its success alert shows.
  int pendingPrice_ = 0;
  bool pendingGems_ = false;
  struct Shop {
    int playerVisits = 0, storeVisits = 0, playersUnlocked = 0, itemsBought = 0, coinsSpent = 0, gemsSpent = 0;
  } shop_;
};

// A drawn ad or the consent dialog covers the game.
bool ModalShowing();

AutoplaySubsystem* InstallAutoplay(engine::Engine& engine, AutoplayConfig config = {});

// Reads the layout of the loaded gameplay scene; empty when the scene has no level yet.
BotLayout ReadLayout();

// The bot of one gameplay scene load.
class Autoplay : public engine::Behaviour {
  ENGINE_OBJECT(Autoplay)

 public:
  void Update() override;

  const std::vector<Channel>& channels() const { return channels_; }

 private:
  enum class Phase { Waiting, Digging, Draining, Done };
  void BeginStroke(const std::vector<engine::Vector2>& points);
  void BeginChannel();  // digs channels_[current_]: its pits' drains, then the way to the box
  // Feeds the next pointer event of the stroke; false once the stroke is over.
  bool StepStroke();
  // The level's balls, found again only after one was made (the walk costs more than the bot).
  const std::vector<engine::Ref<BallBeh>>& Balls() const;
  int LiveBalls(int colour) const;
  // Balls of the colour in play that have (nearly) stopped, world x-y.
  std::vector<engine::Vector2> StuckBalls(int colour) const;
  int EndedBalls() const;

  Phase phase_ = Phase::Waiting;
  double phaseStart_ = 0;
  std::vector<Channel> channels_;
  std::size_t current_ = 0;
  std::vector<std::vector<engine::Vector2>> queue_;  // strokes still to dig before draining
  int repairs_ = 0;
  // Stroke in progress: screen polyline and progress along it.
  std::vector<engine::Vector2> stroke_;
  std::size_t segment_ = 0;
  engine::Vector2 pen_{0};
  bool down_ = false;
  // Drain bookkeeping.
  struct Counts {
    int correct = 0, wrong = 0, dropped = 0;
  } drained_;  // the level's counts when the current channel opened
  int lastEnded_ = 0;
  mutable std::vector<engine::Ref<BallBeh>> balls_;
  mutable int ballsMade_ = -1;
  double lastProgress_ = 0;
  double startedAt_ = -1;  // game time the level started, when the bot saw it
  bool gaveUp_ = false;
};

}  // namespace app
