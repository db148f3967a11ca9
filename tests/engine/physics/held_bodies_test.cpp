// Settled bodies held still on their own, and everything that must let them go again.
#include <cmath>

#include "physics_fixture.h"

namespace physics_test {
namespace {

// Three balls in a pen (two on the floor between low walls, one in the groove on top), moving
// in the x-y plane as the game's balls do.
class HeldBodiesTest : public PhysicsTest {
 protected:
  void SetUp() override {
    PhysicsTest::SetUp();
    Build();
  }
  void Build() {
    floor = Box("Floor", {0, 0, 0}, {12, 1, 2});
    Box("WallL", {-1.5f, 0.85f, 0}, {1, 0.7f, 2});
    rightWall = Box("WallR", {1.5f, 0.85f, 0}, {1, 0.7f, 2});
    left = Planar(Ball("Left", {-0.5f, 1.0f, 0}));
    right = Planar(Ball("Right", {0.5f, 1.0f, 0}));
    top = Planar(Ball("Top", {0, 2.0f, 0}));
  }
  static Rigidbody* Planar(GameObject* go) {
    using RC = RigidbodyConstraints;
    auto* rb = go->GetComponent<Rigidbody>();
    rb->SetConstraints(RC::FreezePositionZ | RC::FreezeRotationX | RC::FreezeRotationY);
    return rb;
  }
  static Vector3 At(const Rigidbody* rb) { return rb->transform()->position(); }

  GameObject* floor = nullptr;
  GameObject* rightWall = nullptr;
  Rigidbody* left = nullptr;
  Rigidbody* right = nullptr;
  Rigidbody* top = nullptr;
};

TEST_F(HeldBodiesTest, ASettledHeapIsHeldAndLetGoByWhatChangesAroundIt) {
  enum class Change { FloorRemoved, BallPushedOut, BallThrownAtTheTop, BallMovedByCode };
  for (Change change :
       {Change::FloorRemoved, Change::BallPushedOut, Change::BallThrownAtTheTop, Change::BallMovedByCode}) {
    SCOPED_TRACE(static_cast<int>(change));
    if (change != Change::FloorRemoved) {
      Restart();
      Build();
    }
    // Held a second after it settled, before Bullet's own sleep (two seconds) would take it.
    Steps(90);
    ASSERT_NEAR(At(top).y, 1.0f + std::sqrt(3.0f) / 2, 0.02f) << "rests in the groove";
    for (Rigidbody* rb : {left, right, top}) EXPECT_TRUE(rb->IsSleeping()) << rb->gameObject()->name();
    const Vector3 topBefore = At(top);
    const float lowBefore = At(left).y;

    switch (change) {
      case Change::FloorRemoved:
        Destroy(floor);
        Steps(30);
        for (Rigidbody* rb : {left, right}) EXPECT_LT(At(rb).y, lowBefore - 1) << rb->gameObject()->name() << " falls";
        EXPECT_LT(At(top).y, topBefore.y - 1) << "falls";
        break;
      case Change::BallPushedOut:
        // The push must reach a held body (Bullet drops impulses on a body without mass), and
        // the top ball, which only rested on it, must drop once it has gone.
        Destroy(rightWall);
        Steps(1);
        right->AddForce({4, 0, 0}, ForceMode::VelocityChange);
        Steps(60);
        EXPECT_GT(At(right).x, 2.0f);
        EXPECT_LT(At(top).y, 1.2f) << "the top ball drops to the floor";
        break;
      case Change::BallThrownAtTheTop: {
        // Over the left wall into the top ball's side: a held ball would not give way.
        Rigidbody* thrown = Planar(Ball("Thrown", {-3.0f, topBefore.y, 0}));
        thrown->SetUseGravity(false);
        thrown->SetVelocity({8, 0, 0});
        Steps(30);
        EXPECT_GT(At(top).x - topBefore.x, 0.3f) << "knocked out of the groove";
        break;
      }
      case Change::BallMovedByCode:
        top->transform()->SetPosition({0, 4, 0});
        Steps(20);
        EXPECT_LT(At(top).y, 3.5f) << "falls from where it was put";
        break;
    }
  }
}

}  // namespace
}  // namespace physics_test
