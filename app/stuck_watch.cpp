#include "app/stuck_watch.h"

#include <algorithm>
#include <numeric>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/physics/physics.h"
#include "puzzle/puzzle.h"

namespace app {

namespace {

// The x-y rectangle of a box whose closing piece ("StartColliders") is still there: balls resting
// inside it are waiting, not stuck. The rectangle spans every collider under the box, its balls'
// too; the one of its own pieces (walls, funnel, closing) lies inside it and is enough for the
// balls in the box, so the full one is only measured for a ball resting outside every box's pieces.
struct Rect {
  engine::Vector2 min{0}, max{0};
  bool Contains(engine::Vector2 p) const { return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y; }
};

Rect Around(const std::vector<engine::Collider*>& colliders) {
  Rect r;
  bool any = false;
  for (const engine::Bounds& b : engine::Collider::BoundsOf(colliders)) {
    const engine::Vector2 lo(b.min()), hi(b.max());
    r.min = any ? glm::min(r.min, lo) : lo;
    r.max = any ? glm::max(r.max, hi) : hi;
    any = true;
  }
  return r;
}

bool Live(const engine::Ref<engine::Collider>& c) { return c && c->gameObject()->activeInHierarchy(); }

// Where a stuck ball lies relative to the nearest special hole or cup, for finding the trap.
std::string Nearby(LevelManager& level, engine::Vector2 p) {
  std::string what;
  float best = 1.5f;  // farther than this from every hole and cup: say nothing
  auto consider = [&](const char* kind, engine::Vector3 at) {
    const engine::Vector2 d = p - engine::Vector2(at);
    if (glm::length(d) >= best) return;
    best = glm::length(d);
    what = fmt::format(", {:+.2f} {:+.2f} from the {} at ({:.2f}, {:.2f})", d.x, d.y, kind, at.x, at.y);
  };
  for (HoleBeh* hole : engine::FindObjectsOfType<HoleBeh>())
    if (hole->isSpecialHole) consider("hole", hole->transform()->position());
  for (BucketBeh* cup : level.buckets)
    if (cup) consider("cup", cup->gameObject()->transform()->position());
  return what;
}

}  // namespace

// Boxes are the children of "BoxParent". A box's own colliders are kept from its first look; a box
// once open stays open (its closing piece is only ever destroyed) and is not looked at again.
void StuckWatch::LookAtBoxes(engine::GameObject& boxParent) {
  closed_.clear();
  if (!boxParent.activeInHierarchy()) return;
  for (engine::Transform* child : boxParent.transform()->children()) {
    engine::GameObject* go = child->gameObject();
    if (!go->activeInHierarchy() || !go->GetComponent<BoxBeh>()) continue;
    auto [it, first] = boxes_.try_emplace(go->GetInstanceID());
    BoxPieces& box = it->second;
    if (box.open) continue;
    if (first)
      for (engine::Collider* c : go->GetComponentsInChildren<engine::Collider>(true))
        if (!c->GetComponent<BallBeh>()) box.pieces.emplace_back(c);
    std::vector<engine::Collider*> live;
    bool closing = false;
    for (const auto& c : box.pieces)
      if (Live(c)) {
        live.push_back(c.get());
        closing = closing || c->gameObject()->CompareTag("StartColliders");
      }
    if (!closing) {
      box.open = true;
      continue;
    }
    const Rect r = Around(live);
    closed_.push_back({go, r.min, r.max, false, r.min, r.max});
  }
}

bool StuckWatch::Waiting(engine::Vector2 p) {
  for (const ClosedBox& b : closed_)
    if (Rect{b.piecesMin, b.piecesMax}.Contains(p)) return true;
  for (ClosedBox& b : closed_) {
    if (!b.measured) {
      const Rect r = Around(b.box->GetComponentsInChildren<engine::Collider>());
      b.min = r.min;
      b.max = r.max;
      b.measured = true;
    }
    if (Rect{b.min, b.max}.Contains(p)) return true;
  }
  return false;
}

void StuckWatch::FixedUpdate() {
  LevelManager* level = LevelManager::Instance();
  if (!level || !level->gameInProgress || !level->boxParent) return;
  // Every tenth of a second is plenty for a five-second rest, and keeps the watch cheap.
  if (++steps_ % kSampleEvery != 0) return;
  const double now = engine::Time::timeAsDouble();
  engine::GameObject& boxes = *level->boxParent->gameObject();
  LookAtBoxes(boxes);
  for (auto& [id, t] : tracks_) t.seen = false;
  // Balls live under their box, clones made by holes beside the ball they copy; every ball made
  // counts once in its colour's tally, so the walk reruns only after one was made.
  const int made = std::accumulate(level->ballColorSpecficCount.begin(), level->ballColorSpecficCount.end(), 0);
  if (made != ballsMade_ || level->totalBalls != totalBalls_) {
    balls_.clear();
    for (BallBeh* ball : boxes.GetComponentsInChildren<BallBeh>(true))
      balls_.push_back({ball, ball->GetComponent<engine::SphereCollider>()});
    ballsMade_ = made;
    totalBalls_ = level->totalBalls;
  }
  for (const WatchedBall& watched : balls_) {
    BallBeh* ball = watched.ball.get();
    if (!ball || !ball->gameObject()->activeInHierarchy()) continue;  // gone, or hidden
    if (!ball->canDetect) continue;  // in a cup or the drop zone: its run is over
    auto [it, fresh] = tracks_.try_emplace(ball->gameObject()->GetInstanceID());
    Track& t = it->second;
    t.seen = true;
    if (t.counted) continue;  // once counted, where it lies no longer matters
    engine::Transform* tr = ball->transform();
    const engine::Vector2 p(tr->position());
    float radius = 0.13f;
    if (engine::SphereCollider* sphere = watched.sphere.get()) {
      const engine::Vector3 s = glm::abs(tr->lossyScale());
      radius = sphere->radius() * std::max({s.x, s.y, s.z});
    }
    if (fresh || glm::distance(p, t.anchor) > radius || Waiting(p)) {
      t.anchor = p;
      t.since = now;
      continue;
    }
    if (now - t.since >= stuckSeconds) {
      t.counted = true;
      ++stuck_;
      engine::Log::Infof("session: a ball is stuck at ({:.2f}, {:.2f}) at frame {}{}", p.x, p.y, engine::Time::frameCount(),
                         Nearby(*level, p));
    }
  }
  std::erase_if(tracks_, [](const auto& entry) { return !entry.second.seen; });
}

}  // namespace app
