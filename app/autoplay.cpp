// The autoplay bot.
//
// [SECTION] planning: routes in world x-y
// [SECTION] reading the scene
// [SECTION] playing: strokes through Input::Feed
#include "app/autoplay.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/input/input.h"
#include "engine/physics/physics.h"
#include "engine/render/camera.h"
#include "puzzle/puzzle.h"

namespace app {

using engine::Vector2;

// =============================================================================================
// [SECTION] planning

float DistanceToSegment(Vector2 p, Vector2 a, Vector2 b) {
  const Vector2 ab = b - a;
  const float len2 = glm::dot(ab, ab);
  const float t = len2 > 0 ? std::clamp(glm::dot(p - a, ab) / len2, 0.0f, 1.0f) : 0.0f;
  return glm::length(p - (a + t * ab));
}

namespace {

// Every stretch goes down steeply enough for balls to keep rolling.
bool Steep(Vector2 upper, Vector2 lower, float maxRunPerDrop) {
  const float drop = upper.y - lower.y;
  return drop > 0 && std::abs(lower.x - upper.x) <= drop * maxRunPerDrop + 1e-4f;
}

float Length(const std::vector<Vector2>& pts) {
  float len = 0;
  for (std::size_t i = 1; i < pts.size(); ++i) len += glm::length(pts[i] - pts[i - 1]);
  return len;
}

// The path from the box (first) down to the cup (last) keeps its slope and its distances.
bool Acceptable(const std::vector<Vector2>& path, const BotLayout& layout, int ownCup, const PlanConfig& c) {
  for (std::size_t i = 1; i < path.size(); ++i) {
    // The last stretch drops straight into the cup; the rest must stay rollable.
    if (!Steep(path[i - 1], path[i], c.maxRunPerDrop)) return false;
    for (std::size_t k = 0; k < layout.cups.size(); ++k) {
      if (static_cast<int>(k) == ownCup) continue;
      const auto& cup = layout.cups[k];
      const Vector2 rim{cup.mouth.x, cup.top};
      if (DistanceToSegment(rim, path[i - 1], path[i]) < c.clearance + cup.halfWidth) return false;
      if (DistanceToSegment(cup.mouth, path[i - 1], path[i]) < c.clearance + cup.halfWidth) return false;
    }
  }
  return true;
}

// Subtracting holes the path passes: each costs a ball once, far less than a channel too flat for
// the balls to keep moving, so they are avoided when a steep detour exists but not at any price.
int SubtractingHolesOnPath(const std::vector<Vector2>& path, const BotLayout& layout, const PlanConfig& c) {
  int n = 0;
  for (const auto& h : layout.holes) {
    if (!h.subtracts) continue;
    for (std::size_t i = 1; i < path.size(); ++i)
      if (DistanceToSegment(h.position, path[i - 1], path[i]) < c.clearance) {
        ++n;
        break;
      }
  }
  return n;
}

// Whether segments ab and cd cross (touching ends do not count).
bool Cross(Vector2 a, Vector2 b, Vector2 c, Vector2 d) {
  auto side = [](Vector2 p, Vector2 q, Vector2 r) { return (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x); };
  const float d1 = side(c, d, a), d2 = side(c, d, b), d3 = side(a, b, c), d4 = side(a, b, d);
  return ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0));
}

// How steep a stretch is: 1 straight down, 0 flat.
float Steepness(Vector2 a, Vector2 b) {
  const float len = glm::length(b - a);
  return len > 0 ? std::abs(b.y - a.y) / len : 0.0f;
}

// What crossing the channels already planned costs a new path, and whether it runs into one of
// their bends (where its balls would be split between the two ways down). At a crossing the new
// channel's balls meet the old channel's lower branch: falling steeply they carry on across it,
// rolling along a flatter stretch they drop into it and end in the other cup.
float CrossingCost(const std::vector<Vector2>& path, const std::vector<Channel>& planned, bool& touchesBend) {
  float cost = 0;
  touchesBend = false;
  for (const Channel& ch : planned) {
    for (std::size_t i = 1; i < path.size(); ++i) {
      for (std::size_t j = 1; j < ch.points.size(); ++j)
        if (Cross(path[i - 1], path[i], ch.points[j - 1], ch.points[j])) {
          const float mine = Steepness(path[i - 1], path[i]), theirs = Steepness(ch.points[j - 1], ch.points[j]);
          cost += 1.0f + 8.0f * std::max(0.0f, theirs - mine + 0.15f);
        }
      for (std::size_t j = 1; j + 1 < ch.points.size(); ++j)
        if (ch.points[j].y < path.front().y - 1.0f && DistanceToSegment(ch.points[j], path[i - 1], path[i]) < 0.9f)
          touchesBend = true;
    }
  }
  return cost;
}

// Box-to-cup routes: direct, or bent around one point (a hole to take, or a detour).
std::vector<std::vector<Vector2>> Candidates(Vector2 start, Vector2 turn, Vector2 end,
                                             const std::vector<Vector2>& vias) {
  std::vector<std::vector<Vector2>> out;
  out.push_back({start, turn, end});
  for (Vector2 v : vias) out.push_back({start, v, turn, end});
  return out;
}

}  // namespace

std::vector<Channel> PlanChannels(const BotLayout& layout, const PlanConfig& c) {
  std::vector<Channel> out;
  std::vector<bool> holeTaken(layout.holes.size(), false);

  // Boxes over cups that lie furthest apart first: their long slopes are dug while the field is
  // still whole, and the short, steep channels dug later cut across them.
  std::vector<int> order;
  for (int i = 0; i < static_cast<int>(layout.boxes.size()); ++i) order.push_back(i);
  auto cupOf = [&](int box) {
    for (int k = 0; k < static_cast<int>(layout.cups.size()); ++k)
      if (layout.cups[k].colour == layout.boxes[box].colour) return k;
    return -1;
  };
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    const int ca = cupOf(a), cb = cupOf(b);
    const float da = ca < 0 ? 0 : std::abs(layout.cups[ca].mouth.x - layout.boxes[a].opening.x);
    const float db = cb < 0 ? 0 : std::abs(layout.cups[cb].mouth.x - layout.boxes[b].opening.x);
    return da > db;
  });

  for (int b : order) {
    const int k = cupOf(b);
    if (k < 0) continue;
    const auto& box = layout.boxes[b];
    const auto& cup = layout.cups[k];
    const Vector2 start = box.opening;
    const Vector2 below{start.x, start.y - c.firstDrop};
    const Vector2 turn{cup.mouth.x, cup.top + c.approach};
    const Vector2 end = cup.mouth;

    // Points to bend at: multiplying holes no other channel takes, sideways detours around
    // subtracting holes, and plain bends.
    std::vector<Vector2> vias;
    std::vector<int> viaHole;
    for (int h = 0; h < static_cast<int>(layout.holes.size()); ++h) {
      if (!layout.holes[h].multiplies || holeTaken[h]) continue;
      vias.push_back(layout.holes[h].position);
      viaHole.push_back(h);
    }
    for (const auto& h : layout.holes) {
      if (!h.subtracts) continue;
      for (float side : {-1.0f, 1.0f})
        for (float extra : {0.4f, 1.1f}) {
          vias.push_back({h.position.x + side * (c.clearance + extra), h.position.y});
          viaHole.push_back(-1);
        }
    }

    // Bends straight below the box or straight above the cup, so a crossing can be steep.
    for (float y : {3.0f, 1.5f, 0.0f, -1.5f, -3.0f}) {
      for (float x : {below.x, turn.x}) {
        vias.push_back({x, y});
        viaHole.push_back(-1);
      }
    }

    // The shortest steep route, lengthened by what its crossings and subtracting holes cost and
    // shortened by what a multiplying hole gains (more balls for the same quota).
    std::vector<Vector2> best;
    int bestHole = -1;
    float bestScore = std::numeric_limits<float>::infinity();
    auto candidates = Candidates(below, turn, end, vias);
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      std::vector<Vector2> path = candidates[i];
      path.insert(path.begin(), start);
      if (!Acceptable(path, layout, k, c)) continue;
      const int hole = i == 0 ? -1 : viaHole[i - 1];
      float score = Length(path);
      bool touchesBend = false;
      score += 4.0f * CrossingCost(path, out, touchesBend);
      if (touchesBend) score += 20.0f;
      score += 3.0f * static_cast<float>(SubtractingHolesOnPath(path, layout, c));
      if (hole >= 0) score -= 3.0f * static_cast<float>(std::max(0, layout.holes[hole].factorValue - 1));
      if (score < bestScore) {
        bestScore = score;
        best = path;
        bestHole = hole;
      }
    }
    if (best.empty()) {
      // Nothing keeps every rule: the plain route still brings most balls home.
      best = {start, below, turn, end};
    }
    if (bestHole >= 0) holeTaken[static_cast<std::size_t>(bestHole)] = true;
    Channel ch;
    ch.box = b;
    ch.colour = box.colour;
    ch.hole = bestHole;
    ch.points.assign(best.rbegin(), best.rend());
    // best[0] is the opening and best[1] the funnel's apex: replace the opening by the two arms.
    ch.points.pop_back();
    const float w = box.halfWidth;
    ch.points.push_back({start.x - w, start.y});
    ch.points.push_back(below);
    ch.points.push_back({start.x + w, start.y});
    out.push_back(std::move(ch));
  }
  return out;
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
    for (engine::Collider* col : cup->gameObject()->GetComponentsInChildren<engine::Collider>()) {
      const engine::Bounds bb = col->bounds();
      if (col->gameObject()->CompareTag("BucketTrigger")) {
        c.mouth = XY(bb.center);
        c.halfWidth = bb.extents.x;
      }
      c.top = std::max(c.top, bb.max().y);
    }
    layout.cups.push_back(c);
  }
  if (DeformManager* dm = DeformManager::Instance(); dm && dm->ringParent) {
    for (HoleBeh* hole : dm->ringParent->gameObject()->GetComponentsInChildren<HoleBeh>()) {
      BotLayout::Hole h;
      h.position = XY(hole->transform()->position());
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
  bool gameplay = false;
  scene.ForEachObject([&](engine::GameObject* go) {
    if (!gameplay && go->GetComponent<LevelManager>()) gameplay = true;
  });
  if (!gameplay) return;
  engine::GameObject* go = engine::Engine::Get().CreateObject("Autoplay", &scene, nullptr);
  go->AddComponent<Autoplay>();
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

int Autoplay::LiveBalls(int colour) const {
  int n = 0;
  for (BallBeh* ball : LevelBalls())
    if (ball->colId == colour && ball->canDetect) ++n;
  return n;
}

std::vector<Vector2> Autoplay::StuckBalls(int colour) const {
  std::vector<Vector2> out;
  for (BallBeh* ball : LevelBalls()) {
    if (ball->colId != colour || !ball->canDetect) continue;
    const engine::Vector3 v = ball->rb ? ball->rb->velocity() : engine::Vector3(0);
    if (glm::length(v) < 0.3f) out.push_back(XY(ball->transform()->position()));
  }
  return out;
}

int Autoplay::EndedBalls() const {
  LevelManager* lm = LevelManager::Instance();
  return lm ? lm->correctBalls + lm->wrongBall + lm->droppedBalls : 0;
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

void Autoplay::Update() {
  LevelManager* lm = LevelManager::Instance();
  if (!lm) return;
  const AutoplayConfig& cfg = Config();
  switch (phase_) {
    case Phase::Waiting:
      if (!lm->gameInProgress) {
        phaseStart_ = Now();
        return;
      }
      if (Now() - phaseStart_ < cfg.settleSeconds) return;
      channels_ = PlanChannels(ReadLayout(), cfg.plan);
      if (auto* sub = engine::Engine::Get().GetSubsystem<AutoplaySubsystem>()) {
        // A generated layout records its box colours; a rebuilt one is a retry.
        sub->retries = lm->correctColorId.empty() ? sub->retries + 1 : 0;
        if (!channels_.empty()) {
          const auto shift = static_cast<std::ptrdiff_t>(static_cast<std::size_t>(sub->retries) % channels_.size());
          std::rotate(channels_.begin(), channels_.begin() + shift, channels_.end());
        }
      }
      for (const Channel& ch : channels_) {
        std::string pts;
        for (Vector2 p : ch.points) pts += fmt::format(" ({:.2f}, {:.2f})", p.x, p.y);
        engine::Log::Infof("autoplay: channel for colour {}{}:{}", ch.colour,
                           ch.hole >= 0 ? fmt::format(" through hole {}", ch.hole) : std::string(), pts);
      }
      current_ = 0;
      repairs_ = 0;
      if (channels_.empty()) {
        phase_ = Phase::Done;
        return;
      }
      BeginStroke(channels_[current_].points);
      phase_ = Phase::Digging;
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
        queue_ = RepairStrokes(channels_[current_], StuckBalls(channels_[current_].colour));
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
      if (++current_ >= channels_.size()) {
        phase_ = Phase::Done;
        return;
      }
      repairs_ = 0;
      BeginStroke(channels_[current_].points);
      phase_ = Phase::Digging;
      return;
    }
    case Phase::Done:
      return;
  }
}

}  // namespace app
