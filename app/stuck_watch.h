#pragma once
// Watches the balls of a gameplay level for the report's `stuck` figure: a ball is stuck once it
// has stayed within one ball radius of the same spot for `stuckSeconds` of game time while it is
// still in play (not yet in a cup or the drop zone) and not inside a box that is still closed.
// A ball counts at most once, even when it moves on later. Purely an observer: it reads positions
// and changes nothing, so a seed's run is the same with or without it.
#include <unordered_map>
#include <vector>

#include "engine/core/core.h"
#include "engine/physics/physics.h"

class BallBeh;

namespace app {

class StuckWatch : public engine::Behaviour {
  ENGINE_OBJECT(StuckWatch)

 public:
  float stuckSeconds = 5;

  void FixedUpdate() override;

  // Balls found stuck since this level's scene loaded.
  int stuck() const { return stuck_; }

 private:
  struct Track {
    engine::Vector2 anchor{0};
    double since = 0;
    bool counted = false;
    bool seen = false;  // refreshed every step; unseen tracks belong to balls gone
  };
  struct WatchedBall {
    engine::Ref<BallBeh> ball;
    engine::Ref<engine::SphereCollider> sphere;
  };
  static constexpr int kSampleEvery = 5;  // fixed steps between looks
  std::unordered_map<int, Track> tracks_;  // by the ball object's instance id
  struct BoxPieces {
    std::vector<engine::Ref<engine::Collider>> pieces;  // the box's own colliders, not its balls'
    bool open = false;                                   // seen without its closing piece
  };
  // A closed box in this look: the rectangle of its pieces, and of all its colliders once asked.
  struct ClosedBox {
    engine::GameObject* box;
    engine::Vector2 piecesMin, piecesMax;
    bool measured;
    engine::Vector2 min, max;
  };
  void LookAtBoxes(engine::GameObject& boxParent);
  // Whether a ball at p waits inside a box still closed.
  bool Waiting(engine::Vector2 p);

  std::vector<WatchedBall> balls_;         // every ball under the boxes, inactive ones too
  int ballsMade_ = -1, totalBalls_ = -1;   // the level's tallies when balls_ was gathered
  std::unordered_map<int, BoxPieces> boxes_;  // by the box object's instance id
  std::vector<ClosedBox> closed_;
  int stuck_ = 0;
  int steps_ = 0;
};

}  // namespace app
