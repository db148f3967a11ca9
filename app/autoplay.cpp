// The autoplay bot.
//
// [SECTION] planning: routes in world x-y
// [SECTION] reading the scene
// [SECTION] playing: strokes through Input::Feed
#include "app/autoplay.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "app/level_session.h"
#include "houseads/views/views.h"
#include "engine/ui/ui.h"
#include "framework/flow/flow.h"
#include "framework/store/store.h"
#include "engine/input/input.h"
#include "engine/physics/physics.h"
#include "engine/render/camera.h"
#include "engine/sdk/sdk.h"
#include "mediation/nimbrel.h"
#include "mediation/privacy/privacy.h"
#include "puzzle/puzzle.h"

namespace app {

using engine::Vector2;

// =============================================================================================
// [SECTION] planning

namespace {

float SquaredDistanceToSegment(Vector2 p, Vector2 a, Vector2 b) {
  const Vector2 ab = b - a;
  const float len2 = glm::dot(ab, ab);
  const float t = len2 > 0 ? std::clamp(glm::dot(p - a, ab) / len2, 0.0f, 1.0f) : 0.0f;
  const Vector2 off = p - (a + t * ab);
  return glm::dot(off, off);
}

}  // namespace

float DistanceToSegment(Vector2 p, Vector2 a, Vector2 b) { return std::sqrt(SquaredDistanceToSegment(p, a, b)); }

namespace {

// Whether segments ab and cd cross (touching ends do not count).
bool Cross(Vector2 a, Vector2 b, Vector2 c, Vector2 d) {
  auto side = [](Vector2 p, Vector2 q, Vector2 r) { return (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x); };
  const float d1 = side(c, d, a), d2 = side(c, d, b), d3 = side(a, b, c), d4 = side(a, b, d);
  return ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0));
}

float SegmentDistance(Vector2 a, Vector2 b, Vector2 c, Vector2 d) {
  if (Cross(a, b, c, d)) return 0;
  // The root of the least square is the least root: one square root instead of four.
  return std::sqrt(std::min(std::min(SquaredDistanceToSegment(a, c, d), SquaredDistanceToSegment(b, c, d)),
                            std::min(SquaredDistanceToSegment(c, a, b), SquaredDistanceToSegment(d, a, b))));
}

// Whether point p lies closer than r to segment ab; the box test first, since most are far.
bool Near(Vector2 p, Vector2 a, Vector2 b, float r) {
  if (p.x < std::min(a.x, b.x) - r || p.x > std::max(a.x, b.x) + r || p.y < std::min(a.y, b.y) - r ||
      p.y > std::max(a.y, b.y) + r)
    return false;
  return DistanceToSegment(p, a, b) < r;
}

// How steep a stretch is: 1 straight down, 0 flat.
float Steepness(Vector2 a, Vector2 b) {
  const float len = glm::length(b - a);
  return len > 0 ? std::abs(b.y - a.y) / len : 0.0f;
}

// Drops the bend points that lie on a straight line, so the ones left are real bends.
std::vector<Vector2> Simplify(const std::vector<Vector2>& pts) {
  std::vector<Vector2> out;
  for (Vector2 p : pts) {
    if (out.size() >= 2) {
      const Vector2 a = out[out.size() - 2], b = out.back();
      const float cross = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
      if (std::abs(cross) < 1e-4f * glm::length(p - a)) out.pop_back();
    }
    out.push_back(p);
  }
  return out;
}

// What the route search weighs, in units of channel length.
constexpr float kBendCost = 0.25f;         // each change of direction slows the balls a little
constexpr float kTurnBackCost = 0.6f;      // a zig-zag more: balls jump the corner and lose speed
constexpr float kMeetCost = 0.8f;          // per stretch dropping through an earlier channel
constexpr float kSlopedMeetCost = 12.0f;   // per stretch meeting one on a slope: balls turn into it
constexpr float kBendMeetCost = 25.0f;     // at another channel's bend, or beside its straight drop
constexpr float kSubtractCost = 3.0f;      // per stretch near a subtracting hole: about a ball
constexpr float kNearHoleCost = 12.0f;     // beside a hole's pit balls settle in it for good
constexpr float kNearHoleDistance = 1.0f;  // a channel's half width, a pit's radius and a margin
// A pit is a dug circle of 0.42; a ball resting at its bottom lies this far below the hole. A
// channel whose centre line passes within kPitDrains of that spot (its own half width less a
// ball's radius and a margin) leads the ball on: no pocket.
constexpr float kPitBottom = 0.29f;
constexpr float kPitDrains = 0.24f;
constexpr float kMultiplyGain = 3.0f;      // per extra ball a multiplying hole makes
constexpr float kHoleHitRadius = 0.12f;    // passing this close goes through the hole's centre
constexpr float kNoRouteCost = 1000.0f;    // no route keeps the rules: the plain one is dug
constexpr float kPassLowCost = 1.5f;
constexpr float kForkCost = 15.0f;        // a bend less than kForkDrop below a crossing: a fork
constexpr float kForkDrop = 1.0f;       // per unit passed under a box dug later, below its apex

// A channel planned (and so dug) before the one being searched.
struct Earlier {
  std::vector<std::pair<Vector2, Vector2>> stretches;
  std::vector<float> steepness;  // of each stretch
  std::vector<Vector2> bends;
  Vector2 lo{0}, hi{0};  // bounding box of the stretches
};

Earlier Describe(const Channel& ch) {
  Earlier e;
  e.lo = e.hi = ch.points.front();
  for (std::size_t i = 1; i < ch.points.size(); ++i) {
    e.stretches.emplace_back(ch.points[i - 1], ch.points[i]);
    e.steepness.push_back(Steepness(ch.points[i - 1], ch.points[i]));
    if (i + 1 < ch.points.size()) e.bends.push_back(ch.points[i]);
    e.lo = glm::min(e.lo, ch.points[i]);
    e.hi = glm::max(e.hi, ch.points[i]);
  }
  return e;
}

struct Route {
  std::vector<Vector2> points;  // from the box's opening down to the cup's mouth
  float cost = 0;
  bool found = false;
};

// The cheapest route from the funnel's apex down to above the cup, on a grid of rows of equal drop
// and columns of equal spacing, each stretch steep enough to roll; then straight into the cup.
class RouteSearch {
 public:
  // `later`: the funnel apexes of the boxes whose channels come after this one. Each of them
  // will drop straight down from its apex through this channel, the sooner the better: the
  // room it has left for sloping towards its cup shrinks with every unit this one passes lower.
  RouteSearch(const BotLayout& layout, const PlanConfig& c, int box, int cup, const std::vector<Earlier>& earlier,
              const std::vector<bool>& holeTaken, const std::vector<Vector2>& later)
      : layout_(layout), c_(c), cup_(cup), box_(box), earlier_(earlier), holeTaken_(holeTaken), later_(later) {}

  Route Run() {
    const auto& box = layout_.boxes[static_cast<std::size_t>(box_)];
    const auto& cup = layout_.cups[static_cast<std::size_t>(cup_)];
    const Vector2 apex{box.opening.x, box.opening.y - c_.firstDrop};
    const Vector2 turn{cup.mouth.x, cup.top + c_.approach};
    Route plain;
    plain.points = {box.opening, apex, turn, cup.mouth};
    plain.cost = kNoRouteCost + glm::length(turn - apex);
    if (apex.y <= turn.y) return plain;

    const int rows = std::max(1, static_cast<int>(std::ceil((apex.y - turn.y) / c_.rowStep - 1e-4f)));
    const float h = (apex.y - turn.y) / static_cast<float>(rows);
    // Columns on a grid through both ends, so the route can start and end exactly on them.
    const float dx = turn.x - apex.x;
    // No wider than asked, and a whole number of columns per steepest stretch.
    const float reach = c_.maxRunPerDrop * h;
    const float widest = reach / std::max(1.0f, std::round(reach / c_.columnStep));
    const int spans = std::max(1, static_cast<int>(std::ceil(std::abs(dx) / widest - 1e-4f)));
    const float step = dx == 0 ? widest : std::abs(dx) / static_cast<float>(spans);
    const int maxMove = static_cast<int>(std::floor(c_.maxRunPerDrop * h / step + 1e-4f));
    const int lowCol = -static_cast<int>(std::floor((c_.fieldHalfWidth + apex.x) / step));
    const int highCol = static_cast<int>(std::floor((c_.fieldHalfWidth - apex.x) / step));
    const int endCol = dx == 0 ? 0 : (dx > 0 ? spans : -spans);
    if (maxMove < 0 || endCol < lowCol || endCol > highCol) return plain;
    const int cols = highCol - lowCol + 1, moves = 2 * maxMove + 1;
    auto xAt = [&](int col) { return apex.x + static_cast<float>(col) * step; };
    auto yAt = [&](int row) { return apex.y - static_cast<float>(row) * h; };

    // best[row][col][last move]: cost of the cheapest route to that point arriving by that move.
    const float inf = std::numeric_limits<float>::infinity();
    const std::size_t perRow = static_cast<std::size_t>(cols) * static_cast<std::size_t>(moves);
    std::vector<float> best(perRow * static_cast<std::size_t>(rows + 1), inf);
    std::vector<int> from(best.size(), -1);
    auto at = [&](int row, int col, int move) {
      return static_cast<std::size_t>(row) * perRow + static_cast<std::size_t>(col - lowCol) * moves +
             static_cast<std::size_t>(move + maxMove);
    };
    best[at(0, 0, 0)] = 0;
    // Whether the last unit of drop above a point crosses an earlier channel: a bend there turns
    // the crossing into a fork, and the falling balls split between its two arms.
    std::vector<char> crossedAbove(static_cast<std::size_t>(rows + 1) * static_cast<std::size_t>(cols), 0);
    auto crossed = [&](int row, int col) -> char& {
      return crossedAbove[static_cast<std::size_t>(row) * static_cast<std::size_t>(cols) + static_cast<std::size_t>(col - lowCol)];
    };
    for (const auto& hole : layout_.holes) pitDrained_.push_back(PitDrainedEarlier(hole.position));
    std::vector<float> stretch(static_cast<std::size_t>(moves));
    // A point from which the rows left cannot take the route sideways to the end is on no route
    // to it, and nor is any point reached from there: neither is looked at.
    auto leadsToEnd = [&](int row, int col) { return std::abs(endCol - col) <= maxMove * (rows - row); };
    for (int row = 0; row < rows; ++row) {
      SelectForRow(yAt(row), yAt(row + 1));
      for (int col = lowCol; col <= highCol; ++col) {
        if (!leadsToEnd(row, col)) continue;
        // The stretches out of this point do not depend on how the route got here.
        bool any = false;
        for (int m = 0; m <= 2 * maxMove; ++m) any |= best[at(row, col, m - maxMove)] < inf;
        if (!any) continue;
        std::fill(stretch.begin(), stretch.end(), inf);
        for (int move = -maxMove; move <= maxMove; ++move) {
          const int to = col + move;
          if (to < lowCol || to > highCol || !leadsToEnd(row + 1, to)) continue;
          stretch[static_cast<std::size_t>(move + maxMove)] =
              StretchCost({xAt(col), yAt(row)}, {xAt(to), yAt(row + 1)}, row == 0);
        }
        crossed(row + 1, col) = CrossesEarlier({xAt(col), yAt(row + 1) + kForkDrop}, {xAt(col), yAt(row + 1)});
        // Balls landing on a bend bounce: one close to an earlier channel throws them into it.
        const float bend = kBendCost;
        for (int last = -maxMove; last <= maxMove; ++last) {
          const float here = best[at(row, col, last)];
          if (here == inf) continue;
          for (int move = -maxMove; move <= maxMove; ++move) {
            const float s = stretch[static_cast<std::size_t>(move + maxMove)];
            if (s == inf) continue;
            float cost = here + s;
            if (move != last) cost += bend;
            if ((move < 0 && last > 0) || (move > 0 && last < 0)) cost += kTurnBackCost;
            if (last == 0 && move != 0 && crossed(row, col)) cost += kForkCost;
            const std::size_t i = at(row + 1, col + move, move);
            if (cost < best[i]) {
              best[i] = cost;
              from[i] = static_cast<int>(at(row, col, last));
            }
          }
        }
      }
    }
    // The last stretch into the cup is straight down, so arriving from the side is a bend.
    std::size_t end = 0;
    float total = inf;
    const float lastBend = kBendCost;
    for (int last = -maxMove; last <= maxMove; ++last) {
      const std::size_t i = at(rows, endCol, last);
      const float cost = best[i] + (last != 0 ? lastBend : 0.0f);
      if (cost < total) {
        total = cost;
        end = i;
      }
    }
    if (total == inf) return plain;
    std::vector<Vector2> down;
    for (int i = static_cast<int>(end); i >= 0; i = from[static_cast<std::size_t>(i)]) {
      const std::size_t u = static_cast<std::size_t>(i);
      const int row = static_cast<int>(u / perRow);
      const int col = static_cast<int>((u % perRow) / static_cast<std::size_t>(moves)) + lowCol;
      down.push_back({xAt(col), yAt(row)});
    }
    std::reverse(down.begin(), down.end());
    down.back() = turn;  // exact, not rounded through the grid
    down = Simplify(down);
    down.insert(down.begin(), box.opening);  // the apex stays: the funnel hangs from it
    down.push_back(cup.mouth);
    Route r;
    r.points = std::move(down);
    r.cost = total;
    r.found = true;
    return r;
  }

 private:
  // Whether the segment pq crosses a sloped stretch of an earlier channel.
  bool CrossesEarlier(Vector2 p, Vector2 q) const {
    for (const Earlier& e : earlier_) {
      if (e.hi.x < std::min(p.x, q.x) || e.lo.x > std::max(p.x, q.x) || e.hi.y < std::min(p.y, q.y) ||
          e.lo.y > std::max(p.y, q.y))
        continue;
      for (std::size_t k = 0; k < e.stretches.size(); ++k)
        if (e.steepness[k] <= 0.9f && Cross(p, q, e.stretches[k].first, e.stretches[k].second)) return true;
    }
    return false;
  }

  // Every stretch of a row spans the same drop, so what lies too high or too low to touch one is
  // set aside once per row. Each test here is the y half of the one StretchCost makes, on the same
  // values, so a stretch sees exactly what it would see going through everything.
  void SelectForRow(float upper, float lower) {
    const float top = std::max(upper, lower), bottom = std::min(upper, lower);
    auto reaches = [&](Vector2 pt, float r) { return !(pt.y < bottom - r || pt.y > top + r); };
    blockers_.clear();
    for (std::size_t k = 0; k < layout_.cups.size(); ++k) {
      if (static_cast<int>(k) == cup_) continue;
      const auto& cup = layout_.cups[k];
      const float keep = c_.clearance + cup.halfWidth;
      for (Vector2 pt : {Vector2{cup.mouth.x, cup.top}, cup.mouth})
        if (reaches(pt, keep)) blockers_.push_back({pt, keep});
    }
    for (std::size_t b = 0; b < layout_.boxes.size(); ++b) {
      if (static_cast<int>(b) == box_) continue;
      const auto& box = layout_.boxes[b];
      const Vector2 apex{box.opening.x, box.opening.y - c_.firstDrop};
      if (reaches(apex, c_.meetDistance)) blockers_.push_back({apex, c_.meetDistance});
    }
    const float reach = std::max(c_.meetDistance, c_.sideBySide);
    const float lo = bottom - reach, hi = top + reach;
    rowEarlier_.clear();
    rowBends_.clear();
    rowStretches_.clear();
    for (const Earlier& e : earlier_) {
      if (e.hi.y < lo || e.lo.y > hi) continue;
      RowEarlier re{&e, rowBends_.size(), 0, rowStretches_.size(), 0};
      for (std::size_t k = 0; k < e.bends.size(); ++k)
        if (reaches(e.bends[k], c_.meetDistance)) rowBends_.push_back(k);
      for (std::size_t k = 0; k < e.stretches.size(); ++k) {
        const auto& [a, b] = e.stretches[k];
        if (!(std::max(a.y, b.y) < lo || std::min(a.y, b.y) > hi)) rowStretches_.push_back(k);
      }
      re.bendsEnd = rowBends_.size();
      re.stretchesEnd = rowStretches_.size();
      rowEarlier_.push_back(re);
    }
    rowHoles_.clear();
    for (std::size_t i = 0; i < layout_.holes.size(); ++i)
      if (reaches(layout_.holes[i].position, std::max(kNearHoleDistance, c_.clearance))) rowHoles_.push_back(i);
  }

  // What one stretch (upper end p, lower end q) of the current row costs, or infinity when it
  // breaks a rule.
  float StretchCost(Vector2 p, Vector2 q, bool first) const {
    const float inf = std::numeric_limits<float>::infinity();
    float cost = glm::length(q - p);
    // Too near another cup, or under another box: its funnel will be dug later, and would join
    // this channel there.
    for (const auto& [pt, r] : blockers_)
      if (Near(pt, p, q, r)) return inf;
    const bool straightDown = std::abs(q.x - p.x) < 1e-4f;
    for (Vector2 apex : later_) {
      if (straightDown || apex.x < std::min(p.x, q.x) || apex.x > std::max(p.x, q.x)) continue;
      const float y = p.y + (q.y - p.y) * (apex.x - p.x) / (q.x - p.x);
      cost += kPassLowCost * std::max(0.0f, apex.y - c_.meetDistance - y);
    }
    const float reach = std::max(c_.meetDistance, c_.sideBySide);
    const Vector2 lo = glm::min(p, q) - reach, hi = glm::max(p, q) + reach;
    std::optional<float> mine;
    for (const RowEarlier& re : rowEarlier_) {
      const Earlier& e = *re.e;
      if (e.hi.x < lo.x || e.lo.x > hi.x) continue;
      for (std::size_t i = re.bendsBegin; i < re.bendsEnd; ++i)
        if (Near(e.bends[rowBends_[i]], p, q, c_.meetDistance)) cost += kBendMeetCost;  // balls split there
      for (std::size_t i = re.stretchesBegin; i < re.stretchesEnd; ++i) {
        const std::size_t k = rowStretches_[i];
        const auto& [a, b] = e.stretches[k];
        if (std::max(a.x, b.x) < lo.x || std::min(a.x, b.x) > hi.x) continue;
        if (!mine) mine = Steepness(p, q);
        const float apart = SegmentDistance(p, q, a, b), theirs = e.steepness[k];
        // Two steep channels side by side: the wall between them must be more than a piece or two
        // of sand, or it breaks where a hole's pit or a ragged edge meets it.
        if (theirs > 0.9f && *mine > 0.9f && apart < c_.sideBySide) {
          cost += kBendMeetCost;
          continue;
        }
        if (apart >= c_.meetDistance) continue;
        // Falling straight down, balls carry on across a sloped channel; along a slope they run
        // into it, the more so the steeper it is than this one; beside another straight drop
        // the two become one.
        if (straightDown)
          cost += theirs > 0.9f ? kBendMeetCost : kMeetCost;
        else
          cost += kSlopedMeetCost * (1.0f + std::max(0.0f, theirs - *mine + 0.15f));
      }
    }
    for (std::size_t i : rowHoles_) {
      const auto& hole = layout_.holes[i];
      if (!Near(hole.position, p, q, std::max(kNearHoleDistance, c_.clearance))) continue;
      const float d = DistanceToSegment(hole.position, p, q);
      if (d < kHoleHitRadius) {
        // Through the pit's middle the channel swallows it whole. Counted on the one stretch
        // whose drop holds the hole, so a route gains or pays it once.
        if (hole.position.y <= p.y && (hole.position.y > q.y || first)) {
          if (hole.subtracts) cost += kSubtractCost * static_cast<float>(std::max(1, hole.factorValue));
          if (hole.multiplies && !holeTaken_[i])
            cost -= kMultiplyGain * static_cast<float>(std::max(0, hole.factorValue - 1));
        }
      } else if (hole.subtracts && d < c_.clearance) {
        cost += kSubtractCost;
      }
      // Passing beside a pit at its height leaves a pocket where balls settle for good; coming
      // down into it, leaving it below, or passing a pit that a channel runs out of does not.
      if (d >= kHoleHitRadius && d < kNearHoleDistance && hole.position.y <= p.y && hole.position.y >= q.y &&
          LeavesPocket(i, p, q))
        cost += kNearHoleCost;
    }
    return cost;
  }

  static Vector2 PitBottom(Vector2 hole) { return {hole.x, hole.y - kPitBottom}; }

  // Whether an earlier channel runs through the lowest ball spot of the pit of the hole at `hole`.
  bool PitDrainedEarlier(Vector2 hole) const {
    for (const Earlier& e : earlier_)
      for (const auto& [a, b] : e.stretches)
        if (Near(PitBottom(hole), a, b, kPitDrains)) return true;
    return false;
  }

  // Whether the pit of hole `i`, opened by the stretch pq, keeps a pocket: neither the stretch
  // nor an earlier channel runs through its lowest ball spot, so nothing leads out of it.
  bool LeavesPocket(std::size_t i, Vector2 p, Vector2 q) const {
    return !Near(PitBottom(layout_.holes[i].position), p, q, kPitDrains) && !pitDrained_[i];
  }

  // An earlier channel that reaches the current row: its bends and stretches that do, as ranges
  // of rowBends_ and rowStretches_.
  struct RowEarlier {
    const Earlier* e;
    std::size_t bendsBegin, bendsEnd, stretchesBegin, stretchesEnd;
  };

  const BotLayout& layout_;
  const PlanConfig& c_;
  int cup_, box_;
  const std::vector<Earlier>& earlier_;
  const std::vector<bool>& holeTaken_;
  const std::vector<Vector2>& later_;
  std::vector<bool> pitDrained_;  // per hole, PitDrainedEarlier
  // What the current row's stretches can touch (SelectForRow): points a stretch must keep clear
  // of with their distance, earlier channels, holes.
  std::vector<std::pair<Vector2, float>> blockers_;
  std::vector<RowEarlier> rowEarlier_;
  std::vector<std::size_t> rowBends_, rowStretches_, rowHoles_;
};

// The multiplying hole a route goes through, or -1.
int HoleOnRoute(const std::vector<Vector2>& route, const BotLayout& layout, const std::vector<bool>& taken) {
  for (std::size_t i = 0; i < layout.holes.size(); ++i) {
    if (!layout.holes[i].multiplies || taken[i]) continue;
    for (std::size_t s = 1; s < route.size(); ++s)
      if (DistanceToSegment(layout.holes[i].position, route[s - 1], route[s]) < kHoleHitRadius + 1e-3f)
        return static_cast<int>(i);
  }
  return -1;
}

struct Plan {
  std::vector<Channel> channels;
  float cost = 0;
};

// Every order of digging the channels: the plans of all orders that start alike share their
// first routes, so each prefix is searched once. Plans come out in the lexicographic order of
// their box sequences.
class OrderSearch {
 public:
  OrderSearch(const BotLayout& layout, const PlanConfig& c, std::vector<std::pair<int, int>> pairs)
      : layout_(layout), c_(c), pairs_(std::move(pairs)), used_(pairs_.size(), false) {}

  std::vector<Plan> Run() {
    Plan start;
    std::vector<bool> holeTaken(layout_.holes.size(), false);
    Extend(start, {}, holeTaken);
    return std::move(plans_);
  }

 private:
  void Extend(const Plan& sofar, const std::vector<Earlier>& earlier, const std::vector<bool>& holeTaken) {
    if (sofar.channels.size() == pairs_.size()) {
      plans_.push_back(sofar);
      return;
    }
    for (std::size_t i = 0; i < pairs_.size(); ++i) {
      if (used_[i]) continue;
      used_[i] = true;
      std::vector<Vector2> later;
      for (std::size_t j = 0; j < pairs_.size(); ++j) {
        if (used_[j]) continue;
        const auto& box = layout_.boxes[static_cast<std::size_t>(pairs_[j].first)];
        later.push_back({box.opening.x, box.opening.y - c_.firstDrop});
      }
      const auto [b, k] = pairs_[i];
      const Route route = RouteSearch(layout_, c_, b, k, earlier, holeTaken, later).Run();
      Plan plan = sofar;
      plan.cost += route.cost;
      std::vector<bool> taken = holeTaken;
      Channel ch;
      ch.box = b;
      ch.colour = layout_.boxes[static_cast<std::size_t>(b)].colour;
      ch.hole = HoleOnRoute(route.points, layout_, taken);
      if (ch.hole >= 0) taken[static_cast<std::size_t>(ch.hole)] = true;
      // Cup first; the box's opening is replaced by the funnel: both floor corners either side
      // of the apex, so the balls in the box's corners roll out too.
      ch.points.assign(route.points.rbegin(), route.points.rend());
      ch.points.pop_back();
      const auto& box = layout_.boxes[static_cast<std::size_t>(b)];
      const Vector2 apex = ch.points.back();
      ch.points.push_back({box.opening.x - box.halfWidth, box.opening.y});
      ch.points.push_back(apex);
      ch.points.push_back({box.opening.x + box.halfWidth, box.opening.y});
      std::vector<Earlier> next = earlier;
      next.push_back(Describe(ch));
      plan.channels.push_back(std::move(ch));
      Extend(plan, next, taken);
      used_[i] = false;
      // Past five boxes the orders are too many to try: dig them as they stand.
      if (pairs_.size() > 5) break;
    }
  }

  const BotLayout& layout_;
  const PlanConfig& c_;
  std::vector<std::pair<int, int>> pairs_;
  std::vector<bool> used_;
  std::vector<Plan> plans_;
};

// The route from the box's funnel down to the cup: the channel without the funnel's arms.
std::vector<Vector2> RouteDown(const Channel& ch) {
  if (ch.points.size() < 4) return {ch.points.rbegin(), ch.points.rend()};
  return {ch.points.rbegin() + 3, ch.points.rend()};
}

// Whether the polyline passes closer than r to p.
bool PassesNear(const std::vector<Vector2>& line, Vector2 p, float r) {
  for (std::size_t i = 1; i < line.size(); ++i)
    if (Near(p, line[i - 1], line[i], r)) return true;
  return false;
}

// A channel that passes beside a hole opens its pit; unless a channel dug before runs through the
// spot where a ball rests at the pit's bottom, the balls that fall in stay there. Each such pit
// gets a stroke from its hole down to the nearest point of this channel that the stroke reaches
// going down at 30 degrees or more, so the pit empties into the channel. (A route may run at its
// steepest-allowed slope beside the pit, which a drain as steep would never meet.)
std::vector<std::vector<Vector2>> PitDrains(const Channel& ch, const BotLayout& layout,
                                            const std::vector<Channel>& before) {
  constexpr float kSample = 0.05f, kLongest = 3.0f, kRunPerDrop = 1.7f;
  const std::vector<Vector2> down = RouteDown(ch);
  std::vector<std::vector<Vector2>> drains;
  for (const auto& hole : layout.holes) {
    const Vector2 bottom{hole.position.x, hole.position.y - kPitBottom};
    if (!PassesNear(down, hole.position, kNearHoleDistance) || PassesNear(down, hole.position, kHoleHitRadius) ||
        PassesNear(down, bottom, kPitDrains))
      continue;
    bool drained = false;
    for (const Channel& e : before) {
      drained = drained || PassesNear(RouteDown(e), hole.position, kHoleHitRadius) ||
                PassesNear(RouteDown(e), bottom, kPitDrains);
      for (const auto& d : e.drains) drained = drained || PassesNear(d, bottom, kPitDrains);
    }
    if (drained) continue;
    std::optional<Vector2> best;
    for (std::size_t i = 1; i < down.size(); ++i) {
      const Vector2 a = down[i - 1], b = down[i];
      const int steps = std::max(1, static_cast<int>(std::ceil(glm::length(b - a) / kSample)));
      for (int k = 0; k <= steps; ++k) {
        const Vector2 r = a + (b - a) * (static_cast<float>(k) / static_cast<float>(steps));
        const float drop = hole.position.y - r.y;
        if (drop <= 0 || std::abs(r.x - hole.position.x) > kRunPerDrop * drop) continue;
        if (!best || glm::length(r - hole.position) < glm::length(*best - hole.position)) best = r;
      }
    }
    if (best && glm::length(*best - hole.position) <= kLongest) drains.push_back({hole.position, *best});
  }
  return drains;
}

}  // namespace

namespace {

// The channels of every order of digging (a level has at most four boxes), cheapest first; ties
// keep the lexicographic order, so the plans are the same every time. Their drains are not set.
std::vector<std::vector<Channel>> SortedPlans(const BotLayout& layout, const PlanConfig& c) {
  // (box, cup) for each box that has a cup of its colour.
  std::vector<std::pair<int, int>> pairs;
  for (int b = 0; b < static_cast<int>(layout.boxes.size()); ++b)
    for (int k = 0; k < static_cast<int>(layout.cups.size()); ++k)
      if (layout.cups[static_cast<std::size_t>(k)].colour == layout.boxes[static_cast<std::size_t>(b)].colour) {
        pairs.emplace_back(b, k);
        break;
      }
  if (pairs.empty()) return {};
  std::vector<Plan> plans = OrderSearch(layout, c, pairs).Run();
  std::stable_sort(plans.begin(), plans.end(), [](const Plan& a, const Plan& b) { return a.cost < b.cost; });
  std::vector<std::vector<Channel>> out;
  for (Plan& plan : plans) out.push_back(std::move(plan.channels));
  return out;
}

std::vector<Channel> Pick(const std::vector<std::vector<Channel>>& plans, const BotLayout& layout, int variant) {
  if (plans.empty()) return {};
  std::vector<Channel> channels = plans[static_cast<std::size_t>(std::max(0, variant)) % plans.size()];
  for (std::size_t i = 0; i < channels.size(); ++i)
    channels[i].drains =
        PitDrains(channels[i], layout, std::vector<Channel>(channels.begin(), channels.begin() + i));
  return channels;
}

}  // namespace

std::vector<Channel> PlanChannels(const BotLayout& layout, const PlanConfig& c, int variant) {
  return Pick(SortedPlans(layout, c), layout, variant);
}

std::vector<Channel> ChannelPlanner::Plan(const BotLayout& layout, const PlanConfig& config, int variant) {
  if (!(layout_ && *layout_ == layout && config_ == config)) {
    plans_ = SortedPlans(layout, config);
    layout_ = layout;
    config_ = config;
  }
  return Pick(plans_, layout, variant);
}

std::vector<std::vector<Vector2>> RepairStrokes(const Channel& channel, const std::vector<Vector2>& stuck) {
  std::vector<std::vector<Vector2>> out;
  if (channel.points.size() < 2) return out;
  // The route from the box down to the cup, funnel first.
  std::vector<Vector2> down(channel.points.rbegin(), channel.points.rend());
  const float top = down.front().y;
  for (Vector2 ball : stuck) {
    // Balls still in the box or already below the last bend need no help from here.
    if (ball.y > top - 0.2f) continue;
    std::size_t seg = 0;
    while (seg + 1 < down.size() && down[seg + 1].y > ball.y) ++seg;
    if (seg + 1 >= down.size()) continue;
    // From just above the ball, parallel to the channel, back into it at the stretch's end and on
    // to the cup: the ledge it rests on goes and the new floor leads back into the channel.
    std::vector<Vector2> stroke{ball + Vector2(0, 0.15f)};
    for (std::size_t i = seg + 1; i < down.size(); ++i) stroke.push_back(down[i]);
    out.push_back(std::move(stroke));
  }
  // Highest first, so a ball freed above is not left behind a repair below it.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.front().y > b.front().y; });
  return out;
}

// =============================================================================================
// [SECTION] reading the scene

// =============================================================================================
// [SECTION] the navigator: menus and dialogs

namespace {

// The interface root, kept between frames: a search by name walks every object of the scene.
engine::GameObject* InterfaceRoot() {
  static engine::Ref<engine::GameObject> root;
  if (!root || root->IsPendingDestroy() || !root->activeInHierarchy()) root = engine::GameObject::Find("Interface");
  return root.get();
}

// The object at `path` below the interface root, when it shows.
engine::GameObject* Showing(const char* path) {
  engine::GameObject* root = InterfaceRoot();
  engine::Transform* t = root ? root->transform()->Find(path) : nullptr;
  return t && t->gameObject()->activeInHierarchy() ? t->gameObject() : nullptr;
}

bool FaderBusy() {
  auto* fader = Tovanworks::Kelvane::Generic::FadeSystem::Instance();
  return fader && fader->animator() && fader->animator()->currentState() != "Idle";
}

std::string LabelOf(engine::GameObject* button) {
  auto* text = button->GetComponentInChildren<engine::ui::Text>();
  return text ? text->text() : std::string();
}

// The store's own object, kept across scene loads beside the interface.
engine::GameObject* StoreShowing(const char* path) {
  auto* store = Tovanworks::Kelvane::Generic::KVN_StoreManager::Instance();
  engine::Transform* t = store ? store->transform()->Find(path) : nullptr;
  return t && t->gameObject()->activeInHierarchy() ? t->gameObject() : nullptr;
}

// The number a text element shows, or -1 when it shows none.
int NumberIn(engine::GameObject* o) {
  auto* text = o ? o->GetComponent<engine::ui::Text>() : nullptr;
  if (!text || text->text().empty()) return -1;
  return std::atoi(text->text().c_str());
}

bool Usable(engine::GameObject* o) {
  auto* button = o ? o->GetComponent<engine::ui::Button>() : nullptr;
  return button && button->IsInteractable();
}

}  // namespace

float AutoplayNavigator::Roll() {
  rng_ = rng_ * 1664525u + 1013904223u;
  return static_cast<float>(rng_ >> 8) / static_cast<float>(1u << 24);
}

bool AutoplayNavigator::StepPlayers() {
  engine::GameObject* back = Showing("PlayerSelection/Back");
  if (!back) return false;
  if (!Looked("players")) return true;
  const int coins = NumberIn(Showing("PlayerSelection/Coins/Amount"));
  if (engine::GameObject* buy = Showing("PlayerSelection/Buy")) {
    const int price = NumberIn(Showing("PlayerSelection/Buy/Price"));
    if (price >= 0 && coins >= price) {
      pendingPrice_ = price;
      pendingGems_ = false;
      Tap(buy);
      return true;
    }
  }
  if (engine::GameObject* choose = Showing("PlayerSelection/Choose")) {
    Tap(choose);
    return true;
  }
  if (engine::GameObject* next = Showing("PlayerSelection/Next"); Usable(next)) {
    Tap(next);
    return true;
  }
  Tap(back);
  return true;
}

bool AutoplayNavigator::StepStore() {
  engine::GameObject* close = StoreShowing("Panel/Card/Close");
  if (!close) return false;
  if (!Looked("store")) return true;
  if (!boughtInStore_) {
    boughtInStore_ = true;  // one purchase a visit, so the bot goes on playing
    const int coins = NumberIn(StoreShowing("Panel/Card/Balances/Coins/Amount"));
    const int gems = NumberIn(StoreShowing("Panel/Card/Balances/Gems/Amount"));
    using Tovanworks::Kelvane::Generic::KVN_StoreButton;
    if (engine::GameObject* items = StoreShowing("Panel/Card/Items"))
      for (KVN_StoreButton* item : items->GetComponentsInChildren<KVN_StoreButton>()) {
        const bool inGems = item->UIReferences.GemsMark && item->UIReferences.GemsMark->activeSelf();
        const int price = item->UIReferences.Price ? NumberIn(item->UIReferences.Price->gameObject()) : -1;
        if (price < 0 || (inGems ? gems : coins) < price) continue;
        pendingPrice_ = price;
        pendingGems_ = inGems;
        Tap(item->gameObject());
        return true;
      }
  }
  Tap(close);
  return true;
}

void AutoplayNavigator::CountPurchase(const std::string& alertTitle) {
  if (alertTitle == "Player Unlocked")
    ++shop_.playersUnlocked;
  else if (alertTitle == "Item Purchased")
    ++shop_.itemsBought;
  else
    return;
  (pendingGems_ ? shop_.gemsSpent : shop_.coinsSpent) += pendingPrice_;
  pendingPrice_ = 0;
  WriteShopReport();
}

void AutoplayNavigator::WriteShopReport() const {
  engine::Engine::Get().report()["shop"] = {{"player_selection_visits", shop_.playerVisits},
                                            {"store_visits", shop_.storeVisits},
                                            {"players_unlocked", shop_.playersUnlocked},
                                            {"items_bought", shop_.itemsBought},
                                            {"coins_spent", shop_.coinsSpent},
                                            {"gems_spent", shop_.gemsSpent}};
}

bool AutoplayNavigator::Tap(engine::GameObject* target) {
  auto* rect = target ? dynamic_cast<engine::ui::RectTransform*>(target->transform()) : nullptr;
  if (!rect) return false;
  engine::Vector3 c[4];
  rect->GetWorldCorners(c);
  at_ = {(c[0].x + c[2].x) * 0.5f, (c[0].y + c[2].y) * 0.5f};
  engine::Input::Feed(engine::PointerEventType::Down, at_);
  down_ = true;
  lastTap_ = engine::Time::realtimeSinceStartupAsDouble();
  ++presses_;
  engine::Log::Infof("autoplay: press '{}'", target->name());
  WriteReport();
  return true;
}

bool AutoplayNavigator::Looked(const std::string& what) {
  const double now = engine::Time::realtimeSinceStartupAsDouble();
  if (looking_ != what) {
    looking_ = what;
    lookingSince_ = now;
  }
  return now - lookingSince_ >= dialogPause;
}

void AutoplayNavigator::Start() {
  Tovanworks::Nimbrel::Nimbrel::OnRewardedVideoCompleted.Add(this, &AutoplayNavigator::RewardedVideoCompleted);
  WriteReport();
}

void AutoplayNavigator::OnDestroy() {
  Tovanworks::Nimbrel::Nimbrel::OnRewardedVideoCompleted.Remove(this, &AutoplayNavigator::RewardedVideoCompleted);
}

void AutoplayNavigator::RewardedVideoCompleted() {
  // Only the video the bot asked for on a loss dialog counts as a revive.
  if (!revivePressed_ || revives_.empty() || revives_.back()["rewarded"].get<bool>()) return;
  revives_.back()["rewarded"] = true;
  ++revivesTaken_;
  WriteReport();
}

void AutoplayNavigator::WriteReport() {
  engine::Engine::Get().report()["autoplay"] = {{"presses", presses_},
                                                {"revives_offered", revivesOffered_},
                                                {"revives_taken", revivesTaken_},
                                                {"revives", revives_}};
}

void AutoplayNavigator::Update() {
  if (down_) {
    engine::Input::Feed(engine::PointerEventType::Up, at_);
    down_ = false;
    return;
  }
  if (!seeded_) {
    seeded_ = true;
    rng_ = engine::Engine::Get().config().seed * 2654435761u + 12345u;
    WriteShopReport();  // a run without a shopping trip reports zeros
  }
  if (engine::Time::realtimeSinceStartupAsDouble() - lastTap_ < 0.4 || FaderBusy()) return;
  // A drawn ad or the consent dialog is passed by the subsystem's own press; nothing below is
  // reachable, and what shows once it has gone is looked at afresh.
  if (ModalShowing()) {
    looking_.clear();
    return;
  }
  if (!Showing("GamePlay/LoseDialogue")) rolled_ = revivePressed_ = false;
  // An alert on top of everything: the one the player would see.
  if (auto open = engine::ui::AlertDialog::Open(); !open.empty()) {
    engine::ui::AlertDialog* alert = open.back();
    if (!Looked("alert " + alert->title())) return;
    int pick = 0;
    for (int i = 0; i < alert->buttonCount(); ++i) {
      const std::string label = LabelOf(alert->button(i)->gameObject());
      if (label == "Not Now" || label == "Ok" || label == "OK" || label == "Accept" || label == "Purchase") pick = i;
    }
    if (alert->buttonCount() > 0 && Tap(alert->button(pick)->gameObject())) CountPurchase(alert->title());
    return;
  }
  LevelManager* lm = LevelManager::Instance();
  auto* session = CurrentLevelSession();
  if (session && session->decided() && lm && lm->gameInProgress) {
    // Given up: leave the level as a player does.
    if (auto* yes = Showing("GamePlay/ExitDialogue/Card/Yes")) {
      Tap(yes);
    } else if (auto* menu = Showing("GamePlay/PauseDialogue/Card/Menu")) {
      Tap(menu);
    } else if (auto* pause = Showing("GamePlay/Pause")) {
      Tap(pause);
    }
    return;
  }
  if (auto* next = Showing("GamePlay/WinDialogue/Card/Next")) {
    if (!Looked("win")) return;
    if (!rolled_) {
      rolled_ = true;
      toMenu_ = Roll() < menuAfterWinChance;
    }
    engine::GameObject* menu = Showing("GamePlay/WinDialogue/Card/Menu");
    if (toMenu_ && menu) {
      wantShop_ = true;
      Tap(menu);
    } else {
      Tap(next);
    }
    return;
  }
  if (auto* retry = Showing("GamePlay/LoseDialogue/Card/Retry")) {
    if (!Looked("loss")) return;
    engine::GameObject* revive = Showing("GamePlay/LoseDialogue/Card/Revive");
    if (revive && !rolled_) {
      rolled_ = true;
      ++revivesOffered_;
      revive_ = Roll() < reviveChance;
    }
    // One revive per loss: a video left early or not available ends in Retry.
    const bool takeRevive = revive && revive_ && !revivePressed_;
    Tap(takeRevive ? revive : retry);
    if (takeRevive) {
      revivePressed_ = true;
      auto* sessions = engine::Engine::Get().GetSubsystem<LevelSessions>();
      revives_.push_back({{"after_level", sessions ? sessions->records().size() : 0}, {"rewarded", false}});
      WriteReport();
    }
    return;
  }
  // The store draws over the main menu, so it is looked at first.
  if (StepStore() || StepPlayers()) return;
  if (auto* play = Showing("MainMenu/Play")) {
    if (!Looked("menu")) return;
    if (!menuRolled_) {
      menuRolled_ = true;
      // Left a level to shop: both places; otherwise now and then one of them.
      if (wantShop_)
        shopQueue_ = {true, false};
      else if (Roll() < shopChance)
        shopQueue_ = {Roll() < 0.5f};
      wantShop_ = false;
    }
    while (!shopQueue_.empty()) {
      const bool players = shopQueue_.front();
      shopQueue_.erase(shopQueue_.begin());
      engine::GameObject* button = Showing(players ? "MainMenu/Players" : "MainMenu/GameStore");
      if (button && Tap(button)) {
        ++(players ? shop_.playerVisits : shop_.storeVisits);
        boughtInStore_ = false;
        WriteShopReport();
        return;
      }
    }
    menuRolled_ = false;
    Tap(play);
    return;
  }
  looking_.clear();
}

namespace {

Vector2 XY(const engine::Vector3& v) { return {v.x, v.y}; }

}  // namespace

BotLayout ReadLayout() {
  BotLayout layout;
  LevelManager* lm = LevelManager::Instance();
  if (!lm || !lm->boxParent) return layout;
  engine::GameObject* parent = lm->boxParent->gameObject();
  for (BoxBeh* box : parent->GetComponentsInChildren<BoxBeh>()) {
    BotLayout::Box b;
    // The channel must reach the piece that closes the box; without one, where the tutorial hand
    // points, or the box itself.
    b.opening = XY(box->handPos ? box->handPos->position() : box->transform()->position());
    for (engine::Collider* col : box->gameObject()->GetComponentsInChildren<engine::Collider>())
      if (col->gameObject()->CompareTag("StartColliders")) {
        const engine::Bounds bb = col->bounds();
        b.opening = {bb.center.x, bb.min().y - 0.05f};
        // Short of the box's side walls, which the closing piece spans.
        b.halfWidth = std::max(0.2f, bb.extents.x - 0.3f);
      }
    if (BallBeh* ball = box->gameObject()->GetComponentInChildren<BallBeh>(true)) b.colour = ball->colId;
    layout.boxes.push_back(b);
  }
  for (const auto& ref : lm->buckets) {
    BucketBeh* cup = ref.get();
    if (!cup) continue;
    BotLayout::Cup c;
    c.colour = cup->bucketId;
    c.mouth = XY(cup->gameObject()->transform()->position());
    c.top = c.mouth.y;
    std::optional<float> triggerBottom;
    for (engine::Collider* col : cup->gameObject()->GetComponentsInChildren<engine::Collider>()) {
      const engine::Bounds bb = col->bounds();
      if (col->gameObject()->CompareTag("BucketTrigger")) {
        c.mouth.x = bb.center.x;
        c.halfWidth = bb.extents.x;
        triggerBottom = bb.min().y;
      }
      // The trigger reaches above the rim to count balls heaped on a full cup; the rim is the top.
      if (!col->isTrigger()) c.top = std::max(c.top, bb.max().y);
    }
    // The middle of the trigger's part below the rim: where the heaped part starts does not move it.
    if (triggerBottom) c.mouth.y = (*triggerBottom + c.top) * 0.5f;
    layout.cups.push_back(c);
  }
  if (DeformManager* dm = DeformManager::Instance(); dm && dm->ringParent) {
    for (HoleBeh* hole : dm->ringParent->gameObject()->GetComponentsInChildren<HoleBeh>()) {
      BotLayout::Hole h;
      // Balls are counted where the hole's trigger sits, below the hole's own origin.
      engine::GameObject* trigger = hole->Trigger.get();
      h.position = XY((trigger ? trigger->transform() : hole->transform())->position());
      h.factorValue = hole->factorValue;
      const bool live = hole->isSpecialHole && hole->canDouble && hole->factorValue > 1;
      h.multiplies = live && hole->factor == HoleBeh::Factor::Multiple;
      h.subtracts = hole->isSpecialHole && hole->factor == HoleBeh::Factor::Subtract;
      layout.holes.push_back(h);
    }
  }
  return layout;
}

// =============================================================================================
// [SECTION] playing

void AutoplaySubsystem::OnSceneLoaded(engine::Scene& scene) {
  if (!engine::FindObjectOfType<AutoplayNavigator>(true)) {
    engine::GameObject* hands = engine::Engine::Get().CreateObject("AutoplayNavigator", &scene, nullptr);
    hands->AddComponent<AutoplayNavigator>();
    engine::DontDestroyOnLoad(hands);
  }
  bool gameplay = false;
  scene.ForEachObject([&](engine::GameObject* go) {
    if (!gameplay && go->GetComponent<LevelManager>()) gameplay = true;
  });
  if (!gameplay) return;
  engine::GameObject* go = engine::Engine::Get().CreateObject("Autoplay", &scene, nullptr);
  go->AddComponent<Autoplay>();
}

namespace {

// A house interstitial on screen (still or video), and its close button once it can be pressed.
bool HouseInterstitialShowing(std::optional<Vector2>* close) {
  namespace ads = Tovanworks::TovanAds;
  bool showing = false;
  auto look = [&](const ads::TovanAdData& parts) {
    showing = true;
    engine::ui::Button* b = parts.CloseBtn.get();
    if (close && b && b->gameObject()->activeInHierarchy() && b->IsInteractable())
      *close = engine::ui::ScreenCenter(b->GetComponent<engine::ui::RectTransform>());
  };
  for (const ads::TovanAdData* parts : ads::ShownInterstitials()) look(*parts);
  return showing;
}

}  // namespace

std::optional<Vector2> ModalButton() {
  // A drawn full-screen ad once its close button is offered, a house interstitial's likewise,
  // else the consent dialog's accept.
  if (auto* ads = engine::Engine::Get().GetSubsystem<engine::sdk::TestAdServer>()) {
    if (ads->fullScreenShowing()) return ads->closeButtonCenter();
  }
  std::optional<Vector2> close;
  if (HouseInterstitialShowing(&close)) return close;
  return Tovanworks::Nimbrel::ConsentDialogue::OpenAcceptButtonCenter();
}

bool ModalShowing() {
  auto* ads = engine::Engine::Get().GetSubsystem<engine::sdk::TestAdServer>();
  return (ads && ads->fullScreenShowing()) || HouseInterstitialShowing(nullptr) ||
         Tovanworks::Nimbrel::ConsentDialogue::OpenAcceptButtonCenter();
}

void AutoplaySubsystem::BeginFrame() {
  // Screens in the way of play are passed as a finger would: press, then release a frame later.
  if (pressing_) {
    engine::Input::Feed(engine::PointerEventType::Up, pressAt_);
    pressing_ = false;
    return;
  }
  auto at = ModalButton();
  if (!at) {
    seenSince_ = -1;
    return;
  }
  // Looked at for a moment first, as a player reads a dialog before pressing.
  const double now = engine::Time::realtimeSinceStartupAsDouble();
  if (seenSince_ < 0) seenSince_ = now;
  if (now - seenSince_ < kLookSeconds) return;
  engine::Input::Feed(engine::PointerEventType::Down, *at);
  pressAt_ = *at;
  pressing_ = true;
  seenSince_ = -1;
}

AutoplaySubsystem* InstallAutoplay(engine::Engine& engine, AutoplayConfig config) {
  if (auto* existing = engine.GetSubsystem<AutoplaySubsystem>()) return existing;
  return engine.AddSubsystem(std::make_unique<AutoplaySubsystem>(config));
}

namespace {

const AutoplayConfig& Config() {
  static const AutoplayConfig fallback;
  auto* s = engine::Engine::Get().GetSubsystem<AutoplaySubsystem>();
  return s ? s->config() : fallback;
}

double Now() { return engine::Time::timeAsDouble(); }

}  // namespace

// Every ball lives under the level's boxes (holes put their copies beside the original), so the
// search stays inside "BoxParent" instead of walking thousands of sand pieces each frame.
static std::vector<BallBeh*> LevelBalls() {
  LevelManager* lm = LevelManager::Instance();
  if (lm && lm->boxParent) return lm->boxParent->gameObject()->GetComponentsInChildren<BallBeh>();
  return engine::FindObjectsOfType<BallBeh>();
}

const std::vector<engine::Ref<BallBeh>>& Autoplay::Balls() const {
  // Every ball made counts once in its colour's tally, so the walk reruns only after a ball was
  // made; removed ones read null.
  LevelManager* lm = LevelManager::Instance();
  const int made = lm ? std::accumulate(lm->ballColorSpecficCount.begin(), lm->ballColorSpecficCount.end(), 0) : 0;
  if (made != ballsMade_ || balls_.empty()) {
    balls_.clear();
    for (BallBeh* ball : LevelBalls()) balls_.emplace_back(ball);
    ballsMade_ = made;
  }
  return balls_;
}

int Autoplay::LiveBalls(int colour) const {
  int n = 0;
  for (const auto& ref : Balls())
    if (const BallBeh* ball = ref.get(); ball && ball->colId == colour && ball->canDetect) ++n;
  return n;
}

std::vector<Vector2> Autoplay::StuckBalls(int colour) const {
  std::vector<Vector2> out;
  for (const auto& ref : Balls()) {
    BallBeh* ball = ref.get();
    if (!ball || ball->colId != colour || !ball->canDetect) continue;
    const engine::Vector3 v = ball->rb ? ball->rb->velocity() : engine::Vector3(0);
    if (glm::length(v) < 0.3f) out.push_back(XY(ball->transform()->position()));
  }
  return out;
}

int Autoplay::EndedBalls() const {
  LevelManager* lm = LevelManager::Instance();
  return lm ? lm->correctBalls + lm->wrongBall + lm->droppedBalls : 0;
}

// The first stroke of a channel opens the box through the middle of its floor only, so the balls
// leave a few at a time rather than all at once; the funnel that empties its corners is dug when
// the flow stops.
static std::vector<Vector2> OpeningStroke(const Channel& ch) {
  if (ch.points.size() < 4) return ch.points;
  std::vector<Vector2> pts(ch.points.begin(), ch.points.end() - 3);
  const Vector2 left = ch.points[ch.points.size() - 3], right = ch.points.back();
  pts.push_back((left + right) * 0.5f);  // the middle of the box's floor
  return pts;
}

void Autoplay::BeginStroke(const std::vector<Vector2>& points) {
  stroke_.clear();
  engine::Camera* cam = engine::Camera::main();
  if (!cam || points.empty()) return;
  for (Vector2 p : points) {
    const engine::Vector3 s = cam->WorldToScreenPoint({p.x, p.y, 0});
    stroke_.push_back({s.x, s.y});
  }
  segment_ = 0;
  pen_ = stroke_.front();
  down_ = false;
}

bool Autoplay::StepStroke() {
  if (stroke_.empty()) return false;
  if (!down_) {
    engine::Input::Feed(engine::PointerEventType::Down, pen_);
    down_ = true;
    return true;
  }
  float budget = Config().stepPixels;
  while (segment_ + 1 < stroke_.size() && budget > 0) {
    const Vector2 target = stroke_[segment_ + 1];
    const float left = glm::length(target - pen_);
    if (left <= budget) {
      pen_ = target;
      budget -= left;
      ++segment_;
    } else {
      pen_ += (target - pen_) * (budget / left);
      budget = 0;
    }
  }
  if (budget < Config().stepPixels) {
    engine::Input::Feed(engine::PointerEventType::Move, pen_);
    return true;
  }
  engine::Input::Feed(engine::PointerEventType::Up, pen_);
  down_ = false;
  stroke_.clear();
  return false;
}

void Autoplay::BeginChannel() {
  // The drains of the pits it opens first, so nothing has fallen in before they are dug.
  const Channel& ch = channels_[current_];
  queue_ = ch.drains;
  queue_.push_back(OpeningStroke(ch));
  BeginStroke(queue_.front());
  queue_.erase(queue_.begin());
  phase_ = Phase::Digging;
}

void Autoplay::Update() {
  LevelManager* lm = LevelManager::Instance();
  if (!lm) return;
  // An ad or dialog covers the game: lift the finger and wait; the stroke goes on afterwards.
  if (ModalShowing()) {
    if (down_) engine::Input::Feed(engine::PointerEventType::Up, pen_);
    down_ = false;
    return;
  }
  const AutoplayConfig& cfg = Config();
  // A level of its own that does not come to an end is given up, as a player skips it; nothing else
  // cuts a level off.
  if (lm->gameInProgress && startedAt_ < 0) startedAt_ = Now();
  if (lm->gameInProgress && !gaveUp_ && Now() - startedAt_ >= cfg.giveUpSeconds) {
    gaveUp_ = true;
    auto* session = CurrentLevelSession();
    if (session && session->GiveUp("autoplay")) {
      if (down_) engine::Input::Feed(engine::PointerEventType::Up, pen_);
      down_ = false;
      phase_ = Phase::Done;
      return;
    }
  }
  switch (phase_) {
    case Phase::Waiting:
      if (!lm->gameInProgress) {
        phaseStart_ = Now();
        return;
      }
      if (Now() - phaseStart_ < cfg.settleSeconds) return;
      {
        auto* sub = engine::Engine::Get().GetSubsystem<AutoplaySubsystem>();
        if (sub) {
          // A generated layout records its box colours; a rebuilt one is a retry.
          sub->retries = lm->correctColorId.empty() ? sub->retries + 1 : 0;
          channels_ = sub->planner.Plan(ReadLayout(), cfg.plan, sub->retries);
        } else {
          channels_ = PlanChannels(ReadLayout(), cfg.plan);
        }
      }
      for (const Channel& ch : channels_) {
        std::string pts;
        for (Vector2 p : ch.points) pts += fmt::format(" ({:.2f}, {:.2f})", p.x, p.y);
        for (const auto& drain : ch.drains)
          pts += fmt::format("; a drain ({:.2f}, {:.2f}) ({:.2f}, {:.2f})", drain.front().x, drain.front().y,
                             drain.back().x, drain.back().y);
        engine::Log::Infof("autoplay: channel for colour {}{}:{}", ch.colour,
                           ch.hole >= 0 ? fmt::format(" through hole {}", ch.hole) : std::string(), pts);
      }
      current_ = 0;
      repairs_ = 0;
      drained_ = {lm->correctBalls, lm->wrongBall, lm->droppedBalls};
      if (channels_.empty()) {
        phase_ = Phase::Done;
        return;
      }
      BeginChannel();
      return;
    case Phase::Digging:
      if (!lm->gameInProgress) {
        if (down_) engine::Input::Feed(engine::PointerEventType::Up, pen_);
        down_ = false;
        phase_ = Phase::Done;
        return;
      }
      if (StepStroke()) return;
      if (!queue_.empty()) {
        BeginStroke(queue_.front());
        queue_.erase(queue_.begin());
        return;
      }
      phase_ = Phase::Draining;
      phaseStart_ = Now();
      lastEnded_ = EndedBalls();
      lastProgress_ = Now();
      return;
    case Phase::Draining: {
      if (!lm->gameInProgress) {
        phase_ = Phase::Done;
        return;
      }
      const int ended = EndedBalls();
      if (ended != lastEnded_) {
        lastEnded_ = ended;
        lastProgress_ = Now();
      }
      const bool empty = LiveBalls(channels_[current_].colour) == 0;
      const bool stalled = Now() - lastProgress_ >= cfg.stallSeconds;
      const bool tooLong = Now() - phaseStart_ >= cfg.drainSeconds;
      if (!empty && stalled && repairs_ < cfg.maxRepairs) {
        // Balls stopped on the way (a ledge left by the dig, a jam at a bend): go over it again.
        ++repairs_;
        const Channel& ch = channels_[current_];
        queue_ = RepairStrokes(ch, StuckBalls(ch.colour));
        if (repairs_ == 1 && ch.points.size() >= 4) {
          // The box's corners: the funnel under it, first.
          queue_.insert(queue_.begin(), std::vector<Vector2>(ch.points.end() - 3, ch.points.end()));
        }
        if (queue_.empty()) {
          BeginStroke(channels_[current_].points);
        } else {
          BeginStroke(queue_.front());
          queue_.erase(queue_.begin());
        }
        phase_ = Phase::Digging;
        return;
      }
      if (!empty && !stalled && !tooLong) return;
      {
        // What this channel brought home, for reading a run's log: wrong balls here are the ones
        // its crossings lost.
        const Channel& ch = channels_[current_];
        engine::Log::Infof("autoplay: channel {} of {} for colour {} drained: {} correct, {} wrong, {} dropped, {} left",
                           current_ + 1, channels_.size(), ch.colour, lm->correctBalls - drained_.correct,
                           lm->wrongBall - drained_.wrong, lm->droppedBalls - drained_.dropped, LiveBalls(ch.colour));
        drained_ = {lm->correctBalls, lm->wrongBall, lm->droppedBalls};
      }
      if (++current_ >= channels_.size()) {
        phase_ = Phase::Done;
        return;
      }
      repairs_ = 0;
      BeginChannel();
      return;
    }
    case Phase::Done:
      return;
  }
}

}  // namespace app
