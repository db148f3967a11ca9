// The autoplay bot's route planning and the level session's summary, without a scene: routes
// must keep the rules that make balls arrive (steep stretches, clear of other cups and of
// subtracting holes, a multiplying hole on the way taken once), and the summary must count and
// take the median the way the report promises.
#include "app/autoplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "app/level_session.h"

namespace {

using app::BotLayout;
using app::Channel;
using engine::Vector2;

// The gameplay scene's placement points: boxes along the top, cups along the bottom.
constexpr float kBoxX[] = {-3.375f, -1.125f, 1.125f, 3.375f};
constexpr float kCupX[] = {-3.375f, -1.125f, 1.125f, 3.375f};

BotLayout::Box Box(int slot, int colour) { return {{kBoxX[slot], 5.43f}, 0.68f, colour}; }
BotLayout::Cup Cup(int slot, int colour) { return {{kCupX[slot], -6.25f}, 0.65f, -5.3f, colour}; }

// Every stretch of the route from the box down to the cup goes down at least as steeply as the
// planner promises (the funnel's arms excepted: they are the last three points).
void ExpectRollable(const Channel& ch, float maxRunPerDrop) {
  ASSERT_GE(ch.points.size(), 5u);
  for (std::size_t i = 1; i + 3 < ch.points.size(); ++i) {
    const Vector2 lower = ch.points[i - 1], upper = ch.points[i];
    const float drop = upper.y - lower.y;
    EXPECT_GT(drop, 0) << "stretch " << i << " does not go down towards the cup";
    EXPECT_LE(std::abs(upper.x - lower.x), drop * maxRunPerDrop + 1e-3f) << "stretch " << i << " too flat";
  }
}

TEST(PlanChannelsTest, OneChannelPerBoxFromItsCupUpToAFunnelUnderTheBox) {
  BotLayout layout;
  layout.boxes = {Box(0, 2), Box(1, 0), Box(3, 4)};
  layout.cups = {Cup(3, 2), Cup(0, 0), Cup(1, 4)};  // every box over another colour's cup
  const auto channels = app::PlanChannels(layout);
  ASSERT_EQ(channels.size(), 3u);
  std::vector<int> boxesSeen;
  for (const Channel& ch : channels) {
    const BotLayout::Box& box = layout.boxes[static_cast<std::size_t>(ch.box)];
    EXPECT_EQ(ch.colour, box.colour);
    boxesSeen.push_back(ch.box);
    // Dug from the cup of the box's colour: the box opens only once the way down is complete.
    const BotLayout::Cup* cup = nullptr;
    for (const auto& c : layout.cups)
      if (c.colour == box.colour) cup = &c;
    ASSERT_NE(cup, nullptr);
    EXPECT_FLOAT_EQ(ch.points.front().x, cup->mouth.x);
    EXPECT_FLOAT_EQ(ch.points.front().y, cup->mouth.y);
    // It ends in the funnel: both floor corners of the box, either side of its opening.
    const Vector2 left = ch.points[ch.points.size() - 3], right = ch.points.back();
    EXPECT_NEAR(left.x, box.opening.x - box.halfWidth, 1e-4f);
    EXPECT_NEAR(right.x, box.opening.x + box.halfWidth, 1e-4f);
    EXPECT_NEAR(left.y, box.opening.y, 1e-4f);
    ExpectRollable(ch, app::PlanConfig{}.maxRunPerDrop);
  }
  std::sort(boxesSeen.begin(), boxesSeen.end());
  EXPECT_EQ(boxesSeen, (std::vector<int>{0, 1, 2}));
}

// Where a channel crosses one dug before it, it drops straight down: a falling ball carries on
// across, a rolling one turns into the other channel. Corner to corner has no room for a straight
// drop, so that channel is dug first and the other crosses it.
TEST(PlanChannelsTest, ALaterChannelCrossesAnEarlierOneStraightDown) {
  BotLayout layout;
  layout.boxes = {Box(0, 1), Box(1, 3)};
  layout.cups = {Cup(0, 3), Cup(3, 1)};
  const auto channels = app::PlanChannels(layout);
  ASSERT_EQ(channels.size(), 2u);
  EXPECT_EQ(channels[0].box, 0) << "the corner-to-corner channel comes first";
  auto crosses = [](Vector2 a, Vector2 b, Vector2 c, Vector2 d) {
    auto side = [](Vector2 p, Vector2 q, Vector2 r) { return (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x); };
    return side(c, d, a) * side(c, d, b) < 0 && side(a, b, c) * side(a, b, d) < 0;
  };
  int crossings = 0;
  const auto& first = channels[0].points;
  const auto& second = channels[1].points;
  for (std::size_t i = 1; i < second.size(); ++i)
    for (std::size_t j = 1; j < first.size(); ++j)
      if (crosses(second[i - 1], second[i], first[j - 1], first[j])) {
        ++crossings;
        EXPECT_NEAR(second[i - 1].x, second[i].x, 1e-4f) << "stretch " << i << " crosses on a slope";
      }
  EXPECT_EQ(crossings, 1);
  ExpectRollable(channels[1], app::PlanConfig{}.maxRunPerDrop);
}

// Two steep channels side by side become one where the sand between them is a piece thick: a
// hole's pit or a ragged edge breaks it. A layout whose short channels would run down next to
// each other keeps them apart.
TEST(PlanChannelsTest, SteepChannelsKeepAWallBetweenThem) {
  BotLayout layout;
  layout.boxes = {Box(0, 1), Box(1, 2), Box(2, 0), Box(3, 4)};
  layout.cups = {Cup(0, 4), Cup(1, 1), Cup(2, 2), Cup(3, 0)};
  const app::PlanConfig config;
  const auto channels = app::PlanChannels(layout, config);
  ASSERT_EQ(channels.size(), 4u);
  auto steep = [](Vector2 a, Vector2 b) { return std::abs(a.y - b.y) > 0.9f * glm::length(b - a); };
  for (std::size_t i = 0; i < channels.size(); ++i)
    for (std::size_t j = 0; j < i; ++j) {
      // The main routes only: from the cup up to the funnel's apex.
      const auto& p = channels[i].points;
      const auto& q = channels[j].points;
      for (std::size_t s = 1; s + 3 < p.size(); ++s)
        for (std::size_t t = 1; t + 3 < q.size(); ++t) {
          if (!steep(p[s - 1], p[s]) || !steep(q[t - 1], q[t])) continue;
          const float apart = std::min({app::DistanceToSegment(p[s - 1], q[t - 1], q[t]),
                                        app::DistanceToSegment(p[s], q[t - 1], q[t]),
                                        app::DistanceToSegment(q[t - 1], p[s - 1], p[s]),
                                        app::DistanceToSegment(q[t], p[s - 1], p[s])});
          EXPECT_GE(apart, config.sideBySide - 1e-3f) << "channels " << j << " and " << i;
        }
    }
}

TEST(PlanChannelsTest, ARetryDigsInAnotherOrder) {
  BotLayout layout;
  layout.boxes = {Box(0, 1), Box(1, 3)};
  layout.cups = {Cup(0, 3), Cup(3, 1)};
  const auto best = app::PlanChannels(layout, {}, 0), next = app::PlanChannels(layout, {}, 1);
  ASSERT_EQ(next.size(), 2u);
  EXPECT_NE(best[0].box, next[0].box);
  EXPECT_EQ(app::PlanChannels(layout, {}, 2)[0].box, best[0].box) << "two orders: the third try is the first again";
}

// The planner keeps the last layout's plans for retries; anything that changes the layout or the
// settings must plan afresh, or a new level would be dug along the old level's channels.
TEST(PlanChannelsTest, APlannerKeepsPlansOnlyForTheSameLayoutAndSettings) {
  BotLayout first;
  first.boxes = {Box(0, 1), Box(1, 3)};
  first.cups = {Cup(0, 3), Cup(3, 1)};
  BotLayout moved = first;
  moved.cups[0].mouth.x += 0.3f;
  BotLayout holed = first;
  holed.holes = {{{-1.0f, 0.5f}, false, true, 1}};
  app::PlanConfig steeper;
  steeper.maxRunPerDrop = 0.6f;
  auto same = [](const std::vector<Channel>& a, const std::vector<Channel>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (a[i].box != b[i].box || a[i].points != b[i].points || a[i].drains != b[i].drains) return false;
    return true;
  };
  struct Ask {
    const BotLayout* layout;
    app::PlanConfig config;
    int variant;
  };
  const Ask asks[] = {{&first, {}, 0}, {&first, {}, 1}, {&moved, {}, 1}, {&holed, {}, 0},
                      {&holed, steeper, 0}, {&first, {}, 2}};
  app::ChannelPlanner planner;
  for (const Ask& a : asks)
    EXPECT_TRUE(same(planner.Plan(*a.layout, a.config, a.variant), app::PlanChannels(*a.layout, a.config, a.variant)))
        << "ask " << (&a - asks);
}

TEST(PlanChannelsTest, BoxWithoutACupOfItsColourGetsNoChannel) {
  BotLayout layout;
  layout.boxes = {Box(0, 1), Box(2, 3)};
  layout.cups = {Cup(0, 1)};
  const auto channels = app::PlanChannels(layout);
  ASSERT_EQ(channels.size(), 1u);
  EXPECT_EQ(channels[0].colour, 1);
}

TEST(PlanChannelsTest, TakesAMultiplyingHoleOnTheWayButEachHoleOnlyOnce) {
  BotLayout layout;
  layout.boxes = {Box(1, 0), Box(2, 1)};
  layout.cups = {Cup(1, 0), Cup(2, 1)};
  // A x3 hole between the two straight drops; a x2 hole far off to the side.
  layout.holes = {{{0.0f, 1.3f}, true, false, 3}, {{-4.0f, 5.0f}, true, false, 2}};
  const auto channels = app::PlanChannels(layout);
  ASSERT_EQ(channels.size(), 2u);
  int throughNear = 0;
  for (const Channel& ch : channels) {
    EXPECT_NE(ch.hole, 1) << "the x2 hole is above the boxes' floor: no route can roll through it";
    if (ch.hole == 0) {
      ++throughNear;
      float closest = 1e9f;
      for (std::size_t i = 1; i < ch.points.size(); ++i)
        closest = std::min(closest, app::DistanceToSegment({0.0f, 1.3f}, ch.points[i - 1], ch.points[i]));
      EXPECT_LT(closest, 0.15f) << "a channel that takes the hole goes through its middle";
    }
    ExpectRollable(ch, app::PlanConfig{}.maxRunPerDrop);
  }
  EXPECT_EQ(throughNear, 1) << "a hole fires once: the second channel gains nothing from it";
}

TEST(PlanChannelsTest, GoesRoundSubtractingHolesWhenASteepDetourExists) {
  const app::PlanConfig config;
  auto closest = [](const Channel& ch, Vector2 p) {
    float d = 1e9f;
    for (std::size_t i = 1; i < ch.points.size(); ++i)
      d = std::min(d, app::DistanceToSegment(p, ch.points[i - 1], ch.points[i]));
    return d;
  };
  {
    // A straight drop with a subtracting hole in its middle: a bend round it is still steep.
    BotLayout layout;
    layout.boxes = {Box(1, 0)};
    layout.cups = {Cup(1, 0), Cup(0, 1), Cup(2, 2)};
    layout.holes = {{{-1.125f, 0.0f}, false, true, 2}};
    const Channel ch = app::PlanChannels(layout, config).at(0);
    EXPECT_GE(closest(ch, layout.holes[0].position), config.clearance - 1e-3f);
    ExpectRollable(ch, config.maxRunPerDrop);
  }
  {
    // Corner to corner there is no room to bend: the route stays steep and loses one ball rather
    // than leaving the rest on a flat stretch.
    BotLayout layout;
    layout.boxes = {Box(0, 0)};
    layout.cups = {Cup(3, 0)};
    layout.holes = {{{0.0f, 0.5f}, false, true, 2}};
    const Channel ch = app::PlanChannels(layout, config).at(0);
    ExpectRollable(ch, config.maxRunPerDrop);
  }
  {
    // The other cups stay out of the way: only the last stretch drops into the cup row, straight.
    BotLayout layout;
    layout.boxes = {Box(0, 0), Box(3, 1)};
    layout.cups = {Cup(3, 0), Cup(0, 1), Cup(1, 2), Cup(2, 3)};
    for (const Channel& ch : app::PlanChannels(layout, config)) {
      EXPECT_FLOAT_EQ(ch.points[0].x, ch.points[1].x);
      for (std::size_t i = 2; i < ch.points.size(); ++i) EXPECT_GT(ch.points[i].y, -5.0f);
    }
  }
}

TEST(PlanChannelsTest, SameLayoutSamePlan) {
  BotLayout layout;
  layout.boxes = {Box(0, 3), Box(1, 1), Box(2, 0), Box(3, 2)};
  layout.cups = {Cup(0, 0), Cup(1, 2), Cup(2, 3), Cup(3, 1)};
  layout.holes = {{{-2.2f, 2.6f}, true, false, 2}, {{2.2f, 0.0f}, false, true, 2}, {{0.0f, -1.3f}, true, false, 3}};
  const auto a = app::PlanChannels(layout), b = app::PlanChannels(layout);
  ASSERT_EQ(a.size(), 4u);
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].box, b[i].box);
    EXPECT_EQ(a[i].hole, b[i].hole);
    EXPECT_EQ(a[i].points, b[i].points);
  }
}

TEST(RepairStrokesTest, FreesBallsOnTheWayHighestFirstAndLeavesTheBoxAlone) {
  BotLayout layout;
  layout.boxes = {Box(0, 0)};
  layout.cups = {Cup(3, 0)};
  const Channel ch = app::PlanChannels(layout).at(0);
  const Vector2 low{1.0f, -1.0f}, high{-1.5f, 2.5f}, inBox{-3.3f, 5.6f};
  const auto strokes = app::RepairStrokes(ch, {low, inBox, high});
  ASSERT_EQ(strokes.size(), 2u) << "a ball still in the box needs no repair";
  EXPECT_NEAR(strokes[0].front().y, high.y + 0.15f, 1e-4f) << "the higher ball first";
  EXPECT_NEAR(strokes[1].front().y, low.y + 0.15f, 1e-4f);
  for (const auto& s : strokes) {
    EXPECT_EQ(s.back(), ch.points.front()) << "each repair leads on down to the cup";
    for (std::size_t i = 1; i < s.size(); ++i) EXPECT_LT(s[i].y, s[i - 1].y) << "and only goes down";
  }
}

TEST(LevelSummaryTest, CountsOutcomesAndTakesTheMedianAccuracy) {
  auto rec = [](const char* outcome, double accuracy) {
    app::LevelRecord r;
    r.outcome = outcome;
    r.accuracy = accuracy;
    return r;
  };
  struct Case {
    std::vector<app::LevelRecord> records;
    int wins, losses, undecided;
    double median;
  };
  const Case cases[] = {
      {{}, 0, 0, 0, 0.0},
      {{rec("win", 0.9)}, 1, 0, 0, 0.9},
      // Odd count: the middle value, whatever the order.
      {{rec("win", 1.0), rec("loss", 0.5), rec("win", 0.8)}, 2, 1, 0, 0.8},
      // Even count: the mean of the two middle values.
      {{rec("win", 1.0), rec("undecided", 0.6), rec("win", 0.8), rec("loss", 0.7)}, 2, 1, 1, 0.75},
  };
  for (const Case& c : cases) {
    const auto s = app::LevelSessions::Summary(c.records);
    EXPECT_EQ(s["played"], c.records.size());
    EXPECT_EQ(s["wins"], c.wins);
    EXPECT_EQ(s["losses"], c.losses);
    EXPECT_EQ(s["undecided"], c.undecided);
    EXPECT_NEAR(s["median_accuracy"].get<double>(), c.median, 1e-12);
  }
}

}  // namespace


namespace {
// Straight drops of a later channel through an earlier one followed, less than `drop` lower, by a
// bend of the later channel: there the two channels fork and the falling balls split between the
// arms.
int Forks(const std::vector<Channel>& channels, float drop) {
  auto crossing = [](Vector2 a, Vector2 b, Vector2 c, Vector2 d, Vector2& at) {
    const Vector2 r = b - a, s = d - c;
    const float den = r.x * s.y - r.y * s.x;
    if (std::abs(den) < 1e-9f) return false;
    const float t = ((c.x - a.x) * s.y - (c.y - a.y) * s.x) / den, u = ((c.x - a.x) * r.y - (c.y - a.y) * r.x) / den;
    at = a + t * r;
    return t > 0 && t < 1 && u > 0 && u < 1;
  };
  int forks = 0;
  for (std::size_t i = 1; i < channels.size(); ++i) {
    const auto& p = channels[i].points;  // cup first; the last three are the funnel
    for (std::size_t j = 0; j < i; ++j) {
      const auto& q = channels[j].points;
      // p[s - 1] is the stretch's lower end, and a bend when s > 1.
      for (std::size_t s = 2; s + 3 < p.size(); ++s)
        for (std::size_t t = 1; t + 3 < q.size(); ++t) {
          Vector2 at;
          if (std::abs(p[s].x - p[s - 1].x) < 1e-3f && crossing(p[s - 1], p[s], q[t - 1], q[t], at) &&
              at.y - p[s - 1].y < drop)
            ++forks;
        }
    }
  }
  return forks;
}
}  // namespace

// Balls falling through a crossing carry on only if their channel goes on straight below it; a
// bend just under it makes a fork, and they split between its arms. Every way of placing four
// cups under four boxes.
TEST(PlanChannelsTest, AStraightDropThroughAnotherChannelGoesOnStraightBelowIt) {
  std::array<int, 4> cups{0, 1, 2, 3};
  do {
    BotLayout layout;
    for (int b = 0; b < 4; ++b) layout.boxes.push_back(Box(b, b));
    for (int k = 0; k < 4; ++k) layout.cups.push_back(Cup(k, cups[static_cast<std::size_t>(k)]));
    EXPECT_EQ(Forks(app::PlanChannels(layout), 1.0f), 0)
        << "cups " << cups[0] << cups[1] << cups[2] << cups[3];
  } while (std::next_permutation(cups.begin(), cups.end()));
}

namespace {

// Holes whose pit a stretch passes at the pit's height, closer than a channel's half width, a
// pit's radius and a margin, but not through the hole's middle, while no channel runs through the
// spot where a ball rests at the pit's bottom: the balls that fall in stay there.
int PitPockets(const std::vector<Channel>& channels, const BotLayout& layout) {
  int pockets = 0;
  for (const auto& hole : layout.holes) {
    const Vector2 bottom = hole.position - Vector2(0, 0.29f);
    bool beside = false, drained = false;
    for (const Channel& ch : channels)
      for (std::size_t i = 1; i < ch.points.size(); ++i) {
        const Vector2 lower = ch.points[i - 1], upper = ch.points[i];
        const float d = app::DistanceToSegment(hole.position, lower, upper);
        beside = beside || (d >= 0.12f && d < 1.0f && hole.position.y <= upper.y && hole.position.y >= lower.y);
        drained = drained || d < 0.12f || app::DistanceToSegment(bottom, lower, upper) < 0.24f;
      }
    pockets += beside && !drained;
  }
  return pockets;
}

}  // namespace

// Two channels and a hole that neither takes: layouts whose plans used to pass beside the pit,
// where the first balls of a crossing stream fell in and stayed.
TEST(PlanChannelsTest, ChannelsPassPitsWithoutLeavingAPocket) {
  struct Case {
    int boxes[2], cups[2];
    Vector2 hole;
  };
  for (const Case& c : {Case{{0, 2}, {3, 0}, {0, -1.3f}}, Case{{1, 3}, {3, 0}, {0, 1.3f}},
                        Case{{0, 2}, {2, 1}, {0, 1.3f}}}) {
    BotLayout layout;
    for (int i = 0; i < 2; ++i) {
      layout.boxes.push_back(Box(c.boxes[i], i));
      layout.cups.push_back(Cup(c.cups[i], i));
    }
    layout.holes = {{c.hole, false, false, 1}};
    const auto channels = app::PlanChannels(layout);
    ASSERT_EQ(channels.size(), 2u);
    EXPECT_EQ(PitPockets(channels, layout), 0) << "boxes " << c.boxes[0] << c.boxes[1] << ", cups " << c.cups[0]
                                               << c.cups[1] << ", hole at " << c.hole.x << ", " << c.hole.y;
    for (const Channel& ch : channels) ExpectRollable(ch, app::PlanConfig{}.maxRunPerDrop);
  }
}

// A channel passing beside a hole (closer than a channel's half width, a pit's radius and a margin,
// not through its middle) opens the pit; balls that fall in stay unless something leads them out.
// Whatever way the planner finds, each pit a channel opens must be drained by then: by that
// channel or one dug before running through the hole's middle or the spot where a ball rests at
// the pit's bottom, or by a drain from the hole down into the channel at 30 degrees or steeper.
// Three boxes over three cups of other colours (their channels cross the middle of the field)
// with one hole at each of the field's hole positions in turn.
TEST(PlanChannelsTest, EveryPitAChannelOpensIsDrained) {
  const Vector2 holes[] = {{-2.2f, 2.6f}, {2.2f, 2.6f},  {0, 1.3f},     {-2.2f, 0},
                           {2.2f, 0},    {0, -1.3f},   {-2.2f, -2.6f}, {2.2f, -2.6f}};
  const float steep = 1.0f / std::tan(30.0f * 3.14159265f / 180.0f);
  int drains = 0;
  for (Vector2 hole : holes) {
    BotLayout layout;
    layout.boxes = {Box(0, 1), Box(2, 3), Box(3, 2)};
    layout.cups = {Cup(3, 1), Cup(2, 3), Cup(0, 2)};
    layout.holes = {{hole, false, false, 1}};
    const Vector2 bottom = hole - Vector2(0, 0.29f);
    const auto channels = app::PlanChannels(layout);
    ASSERT_EQ(channels.size(), 3u);
    bool drained = false;
    for (const Channel& ch : channels) {
      // The route without the funnel's arms.
      const std::vector<Vector2> route(ch.points.begin(), ch.points.end() - 3);
      bool opens = false;
      for (std::size_t i = 1; i < route.size(); ++i) {
        const float d = app::DistanceToSegment(hole, route[i - 1], route[i]);
        opens = opens || (d >= 0.12f && d < 1.0f);
        drained = drained || d < 0.12f || app::DistanceToSegment(bottom, route[i - 1], route[i]) < 0.24f;
      }
      for (const auto& drain : ch.drains) {
        ++drains;
        ASSERT_EQ(drain.size(), 2u);
        EXPECT_EQ(drain.front(), hole);
        const float drop = drain.front().y - drain.back().y;
        EXPECT_GT(drop, 0) << "hole at " << hole.x << ", " << hole.y;
        EXPECT_LE(std::abs(drain.back().x - drain.front().x), steep * drop + 1e-4f);
        float toRoute = 1e9f;
        for (std::size_t i = 1; i < route.size(); ++i)
          toRoute = std::min(toRoute, app::DistanceToSegment(drain.back(), route[i - 1], route[i]));
        EXPECT_LT(toRoute, 1e-3f) << "a drain ends off its channel";
        drained = true;
      }
      EXPECT_TRUE(!opens || drained) << "a pocket at the hole at " << hole.x << ", " << hole.y;
    }
  }
  EXPECT_GT(drains, 0) << "no layout here opens a pit: the cases test nothing";
}
