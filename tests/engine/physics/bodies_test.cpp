// Rigid bodies: falling and resting, constraints, compounds, cloning, forces, sleeping, determinism.
#include <cmath>
#include <functional>

#include "physics_fixture.h"

namespace physics_test {
namespace {

// Steps small physics scenes and compares the resulting poses, velocities and recorded contacts
// with values worked out by hand. A test builds its objects with the fixture's helpers or from
// scene text, advances the world with Steps or Frame, then reads the transforms and bodies back.
// Expected values take a step as 0.02 s. Table-driven tests restart the world or destroy their
// body between cases, so that one case can't disturb the next. Pointers to objects are used only
// while the object is alive, and destroyed objects get a step before results are checked.
TEST_F(PhysicsTest, SphereFromSceneFileComesToRestOnStaticBox) {
  auto rough = std::make_unique<PhysicMaterial>();
  // The raw pointer is taken before the move, which leaves rough null; it later shows that the
  // floor got this very material.
  PhysicMaterial* roughRaw = rough.get();
  Resources::Add("physics-test/rough", std::move(rough));
  LoadScene("Rest", R"({"objects": [
    {"name": "Floor", "components": [{"component": "BoxCollider", "size": [10, 1, 10],
                                      "material": "res:physics-test/rough"}]},
    {"name": "Ball", "position": [0, 3, 0], "components": [
      {"component": "SphereCollider", "radius": 0.5},
      {"component": "Rigidbody", "mass": 2},
      {"component": "ContactRecorder"}]}]})");
  GameObject* ball = GameObject::Find("Ball");
  ASSERT_NE(ball, nullptr);
  auto* rb = ball->GetComponent<Rigidbody>();
  auto* rec = ball->GetComponent<ContactRecorder>();
  EXPECT_FLOAT_EQ(rb->mass(), 2.0f);
  EXPECT_EQ(GameObject::Find("Floor")->GetComponent<Collider>()->material(), roughRaw);

  // 150 steps are 3 s. The 2 m fall takes about 0.64 s, or 32 steps, and the rest is time to
  // settle.
  Steps(150);
  // The floor's top is at y = 0.5, so the centre rests one radius above it.
  EXPECT_NEAR(ball->transform()->position().y, 1.0f, 0.02f);
  EXPECT_NEAR(ball->transform()->position().x, 0.0f, 1e-4f);
  EXPECT_LT(glm::length(rb->velocity()), 0.05f);
  // This has to be an ASSERT, because the lines below index the first entry and would read past an
  // empty vector.
  ASSERT_EQ(rec->collisions.size(), 1u) << "one entry, however long it rests";
  const Collision& c = rec->collisions[0].collision;
  EXPECT_EQ(rec->collisions[0].other, "Floor");
  EXPECT_EQ(c.rigidbody, nullptr) << "the floor is static";
  // Falling 2 m gives sqrt(2 g h) = 6.26 m/s; seen from the ball the floor comes up at it.
  EXPECT_NEAR(c.relativeVelocity.y, std::sqrt(2 * 9.81f * 2.0f), 0.4f);
  ASSERT_GE(c.contactCount(), 1);
  EXPECT_NEAR(c.GetContact(0).normal.y, 1.0f, 1e-3f) << "normal points from the floor to the ball";
  EXPECT_NEAR(c.GetContact(0).point.y, 0.5f, 0.05f);

  Bounds b = ball->GetComponent<Collider>()->bounds();
  EXPECT_NEAR(b.extents.x, 0.5f, 1e-4f);
  EXPECT_NEAR(b.center.y, ball->transform()->position().y, 1e-4f);

  Steps(200);
  EXPECT_TRUE(rb->IsSleeping()) << "a resting body falls asleep";
  // The count is checked again after the body has fallen asleep, so neither resting nor going to
  // sleep may be reported as a new entry.
  EXPECT_EQ(rec->collisions.size(), 1u);
}

// Each case runs 10000 steps (200 s) so that even a tiny drift per step on a frozen axis would add
// up. Frozen positions and angular velocities are compared exactly, while orientations get a small
// tolerance.
TEST_F(PhysicsTest, PerAxisConstraintsHoldOverTenThousandSteps) {
  using RC = RigidbodyConstraints;
  struct Case {
    const char* name;
    RigidbodyConstraints constraints;
  };
  const Case cases[] = {
      {"plane ball", RC::FreezePositionZ | RC::FreezeRotationX | RC::FreezeRotationY},
      {"x and spin", RC::FreezePositionX | RC::FreezeRotationZ},
      {"height", RC::FreezePositionY},
      {"no rotation", RC::FreezeRotation},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Restart();
    // A tilted tray with walls: gravity and the walls push the balls along every axis for the
    // whole run, and the balls knock into each other.
    Box("Tray", {0, 0, 0}, {8, 0.5f, 8}, {12, 0, 9});
    Box("WallE", {4.5f, 1, 0}, {1, 4, 10});
    Box("WallW", {-4.5f, 1, 0}, {1, 4, 10});
    Box("WallN", {0, 1, 4.5f}, {10, 4, 1});
    Box("WallS", {0, 1, -4.5f}, {10, 4, 1});
    std::vector<Rigidbody*> balls;
    std::vector<Vector3> start;
    for (int i = 0; i < 4; ++i) {
      // Neighbouring balls start about 1.48 m apart in the horizontal plane (1.3 in x, 0.7 in z),
      // more than their 0.6 m diameter, so none overlap at the start.
      GameObject* go = Ball("Ball" + std::to_string(i), {-2.0f + 1.3f * i, 1.5f, 0.7f * i - 1.0f}, 0.3f);
      auto* rb = go->GetComponent<Rigidbody>();
      rb->SetConstraints(k.constraints);
      // The start velocities also point along frozen axes, so the constraints have to cancel
      // motion that was asked for, not just pushes from contacts. The z part alternates: ball 0
      // gets -2, ball 1 gets +2.
      rb->SetVelocity({3.0f - i, 0.5f, 2.0f * (i % 2 ? 1 : -1)});
      rb->SetAngularVelocity({2, 3, 4});
      balls.push_back(rb);
      // The start is read back from the transform rather than recomputed, so the exact comparisons
      // below use the value the body really started from.
      start.push_back(go->transform()->position());
    }
    Steps(10000);
    float travelled = 0;
    for (std::size_t i = 0; i < balls.size(); ++i) {
      const Vector3 p = balls[i]->transform()->position();
      const Quaternion q = balls[i]->transform()->rotation();
      if (HasFlag(k.constraints, RC::FreezePositionX)) {
        EXPECT_EQ(p.x, start[i].x);
      }
      if (HasFlag(k.constraints, RC::FreezePositionY)) {
        EXPECT_EQ(p.y, start[i].y);
      }
      if (HasFlag(k.constraints, RC::FreezePositionZ)) {
        EXPECT_EQ(p.z, start[i].z);
      }
      // Only the free axes may carry angular velocity; the orientation turns about those alone.
      const Vector3 w = balls[i]->angularVelocity();
      if (HasFlag(k.constraints, RC::FreezeRotationX)) {
        EXPECT_EQ(w.x, 0.0f);
      }
      if (HasFlag(k.constraints, RC::FreezeRotationY)) {
        EXPECT_EQ(w.y, 0.0f);
      }
      if (HasFlag(k.constraints, RC::FreezeRotationZ)) {
        EXPECT_EQ(w.z, 0.0f);
      }
      if (HasFlag(k.constraints, RC::FreezeRotation)) {
        // A quaternion and its negative are the same orientation, so the sign of w is ignored; a
        // magnitude of 1 means no turn at all.
        EXPECT_NEAR(std::abs(q.w), 1.0f, 1e-5f);
      }
      if (HasFlag(k.constraints, RC::FreezeRotationX | RC::FreezeRotationY)) {
        // A turn about z alone has the quaternion (cos(a/2), 0, 0, sin(a/2)), so x and y must stay
        // at zero however far the ball has spun.
        EXPECT_NEAR(q.x, 0.0f, 1e-5f);
        EXPECT_NEAR(q.y, 0.0f, 1e-5f);
      }
      travelled += glm::length(p - start[i]);
    }
    // Without this the test would also pass if the balls had never moved. The sum is of net
    // displacements from the start, not of path lengths.
    EXPECT_GT(travelled, 0.5f) << "the free axes moved, so the run exercised the constraints";
  }
}

TEST_F(PhysicsTest, ChildCollidersWithoutBodyJoinTheParentBody) {
  Box("Floor", {0, 0, 0}, {10, 1, 10});
  GameObject* dumbbell = GameObject::Create("Dumbbell");
  dumbbell->transform()->SetPosition({0, 3, 0});
  auto* rb = dumbbell->AddComponent<Rigidbody>();
  // Frozen rotation keeps the dumbbell level, so both ends rest at the same height: floor top 0.5
  // plus radius 0.5 gives 1.0.
  rb->SetConstraints(RigidbodyConstraints::FreezeRotation);
  std::vector<GameObject*> ends;
  for (float x : {-1.0f, 1.0f}) {
    GameObject* end = GameObject::Create(x < 0 ? "Left" : "Right", dumbbell->transform());
    end->transform()->SetLocalPosition({x, 0, 0});
    end->AddComponent<SphereCollider>()->SetRadius(0.5f);
    ends.push_back(end);
  }
  // A child with a body of its own is a separate body.
  GameObject* rider = Ball("Rider", {0, 4, 0}, 0.25f);
  rider->transform()->SetParent(dumbbell->transform());

  Steps(150);
  for (GameObject* end : ends) {
    EXPECT_EQ(end->GetComponent<Collider>()->attachedRigidbody(), rb);
    EXPECT_NEAR(end->transform()->position().y, 1.0f, 0.03f) << end->name() << " rests on the floor";
  }
  // The ends sit at local x -1 and 1, so they must stay 2 m apart; a larger or smaller gap would
  // mean that they moved separately.
  EXPECT_NEAR(ends[1]->transform()->position().x - ends[0]->transform()->position().x, 2.0f, 1e-4f);
  EXPECT_EQ(rider->GetComponent<Collider>()->attachedRigidbody(), rider->GetComponent<Rigidbody>());

  // Removing one end rebuilds the body from what is left.
  Destroy(ends[0]);
  // Destroy takes effect at the end of the frame, so a step passes before the rebuilt body is
  // checked. ends[0] must not be used from here on.
  Steps(1);
  Bounds b = ends[1]->GetComponent<Collider>()->bounds();
  // The bounds come from the physics side and the position from the transform, so a remaining
  // shape placed at the wrong offset in the rebuilt body shows up here.
  EXPECT_NEAR(b.center.x, ends[1]->transform()->position().x, 1e-3f);
  Steps(50);
  EXPECT_NEAR(ends[1]->transform()->position().y, 1.0f, 0.03f);
}

TEST_F(PhysicsTest, InstantiateOfLiveBodyClonesCollidersAndSettings) {
  // The floor reaches x = 20. The clone starts at 5 and, at no more than 2 m/s for about 3 s, gets
  // to 11 at most, so it can't roll off.
  Box("Floor", {0, 0, 0}, {40, 1, 10});
  PhysicMaterial* mat = Material(0.3f, PhysicMaterialCombine::Maximum);
  GameObject* original = Ball("Ball", {0, 3, 0}, 0.25f, 3.0f);
  auto* rb = original->GetComponent<Rigidbody>();
  rb->SetDrag(0.5f);
  rb->SetConstraints(RigidbodyConstraints::FreezePositionZ);
  original->GetComponent<Collider>()->SetMaterial(mat);
  // The original falls for a few steps first, so the copy is made from a body already being
  // simulated rather than from a freshly built one.
  Steps(10);

  GameObject* clone = Instantiate(original, Vector3(5, 3, 0), Quaternion(1, 0, 0, 0));
  auto* crb = clone->GetComponent<Rigidbody>();
  auto* ccol = clone->GetComponent<SphereCollider>();
  ASSERT_NE(crb, nullptr);
  ASSERT_NE(ccol, nullptr);
  EXPECT_FLOAT_EQ(crb->mass(), 3.0f);
  EXPECT_FLOAT_EQ(crb->drag(), 0.5f);
  EXPECT_EQ(crb->constraints(), RigidbodyConstraints::FreezePositionZ);
  EXPECT_FLOAT_EQ(ccol->radius(), 0.25f);
  EXPECT_EQ(ccol->material(), mat);
  // A velocity set before the body reaches the world is kept for it.
  crb->SetVelocity({2, 0, 0});
  Steps(1);
  // One step at 2 m/s covers 0.04 m. The copied drag of 0.5 takes about 1% of that, well within
  // the tolerance.
  EXPECT_NEAR(clone->transform()->position().x, 5.0f + 2.0f * 0.02f, 2e-3f);
  Steps(150);
  EXPECT_NEAR(clone->transform()->position().y, 0.75f, 0.02f) << "the clone collides like the original";
  EXPECT_EQ(clone->transform()->position().z, 0.0f);
}

TEST_F(PhysicsTest, ForceModesChangeVelocityAsDocumented) {
  struct Case {
    ForceMode mode;
    Vector3 amount;
    Vector3 expected;  // velocity after one step, for a 2 kg body without gravity
  };
  const Case cases[] = {
      {ForceMode::Force, {10, 0, 0}, {10.0f / 2 * 0.02f, 0, 0}},
      {ForceMode::Acceleration, {10, 0, 0}, {10.0f * 0.02f, 0, 0}},
      {ForceMode::Impulse, {0, 4, 0}, {0, 2, 0}},
      {ForceMode::VelocityChange, {0, 0, 3}, {0, 0, 3}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(EnumToString(k.mode));
    GameObject* go = Ball("Ball", {0, 0, 0}, 0.5f, 2.0f);
    auto* rb = go->GetComponent<Rigidbody>();
    // Gravity would add about 0.2 m/s in a single step, far above the 1e-4 tolerance.
    rb->SetUseGravity(false);
    rb->SetAngularDrag(0);
    Steps(1);
    rb->AddForce(k.amount, k.mode);
    Steps(1);
    EXPECT_NEAR(glm::length(rb->velocity() - k.expected), 0.0f, 1e-4f);
    Destroy(go);
    // The old ball must be gone before the next case puts another in the same place, or the two
    // would push each other apart.
    Steps(1);
  }
}

TEST_F(PhysicsTest, MassChangeKeepsVelocityAndSleepHoldsUntilWoken) {
  GameObject* go = Ball("Ball", {0, 0, 0});
  auto* rb = go->GetComponent<Rigidbody>();
  rb->SetUseGravity(false);
  rb->SetVelocity({1, 0, 0});
  Steps(5);
  rb->SetMass(300);
  // The velocity is read with no step in between, so the mass change itself must preserve it;
  // preserving momentum instead would change the speed.
  EXPECT_NEAR(rb->velocity().x, 1.0f, 1e-5f);
  {
    LogCapture log;
    rb->SetMass(-1);
    EXPECT_TRUE(log.Contains("mass must be a positive number"));
  }
  // The rejected value leaves the previous mass in place.
  EXPECT_FLOAT_EQ(rb->mass(), 300.0f);

  rb->Sleep();
  EXPECT_TRUE(rb->IsSleeping());
  const Vector3 at = go->transform()->position();
  Steps(20);
  // Had the body kept its 1 m/s, it would have moved 0.4 m in these 20 steps. The comparison is
  // exact because a sleeping body must not move at all.
  EXPECT_EQ(go->transform()->position(), at);
  rb->WakeUp();
  rb->SetVelocity({0, 1, 0});
  Steps(10);
  EXPECT_FALSE(rb->IsSleeping());
  // Ten steps at 1 m/s make 0.2 m, measured from where the body slept.
  EXPECT_NEAR(go->transform()->position().y - at.y, 10 * 0.02f, 1e-4f);
}

TEST_F(PhysicsTest, MovingATransformTeleportsItsBody) {
  Box("Floor", {0, 0, 0}, {10, 1, 10});
  GameObject* ball = Ball("Ball", {0, 1, 0});
  Steps(30);
  ball->transform()->SetPosition({3, 5, 0});
  Steps(1);
  EXPECT_NEAR(ball->transform()->position().x, 3.0f, 1e-4f);
  // One step of gravity lowers the ball by only about 0.004 m, so it must still be close to the 5
  // m it was moved to.
  EXPECT_GT(ball->transform()->position().y, 4.9f);
  // A static collider moved by code moves in the world too.
  GameObject* shelf = Box("Shelf", {20, 0, 0}, {2, 0.5f, 2});
  // The shelf spends a step at its first place, so the move below changes a collider already in
  // the world.
  Steps(1);
  shelf->transform()->SetPosition({3, 2, 0});
  Steps(120);
  // The shelf's top is at 2 + 0.25 and the radius is 0.5, giving 2.75. If the shelf hadn't moved,
  // the ball would land on the floor at 1.0.
  EXPECT_NEAR(ball->transform()->position().y, 2.75f, 0.03f) << "rests on the moved shelf";
  // Scaling rebuilds the shape: twice the radius rests twice as high above the shelf.
  ball->transform()->SetLocalScale(Vector3(2));
  // The doubled sphere starts about 0.5 m deep in the shelf, so these steps also give the contact
  // time to push it out.
  Steps(120);
  EXPECT_NEAR(ball->transform()->position().y, 3.25f, 0.03f);
  EXPECT_NEAR(ball->GetComponent<Collider>()->bounds().extents.x, 1.0f, 1e-4f);
}

TEST_F(PhysicsTest, BodyUnderATurnedParentWritesItsWorldPoseOnceAStepAndItsChildrenFollow) {
  Box("Floor", {0, 0, 0}, {40, 1, 10});
  GameObject* holder = GameObject::Create("Holder");
  holder->transform()->SetPosition({5, 1, 0});
  holder->transform()->SetEulerAngles({0, 90, 0});
  // The parent is moved, turned and scaled, so a world pose written as if it were local would put
  // the ball in the wrong place.
  holder->transform()->SetLocalScale(Vector3(2));
  GameObject* ball = Ball("Ball", {5, 4, 0});
  ball->transform()->SetParent(holder->transform());
  GameObject* marker = GameObject::Create("Marker", ball->transform());
  marker->transform()->SetLocalPosition({0, 0.25f, 0});
  // This step gets the setup changes out of the way, so the counts below cover simulation steps
  // alone.
  Steps(1);
  // While it falls, each step is one change of the ball's pose, seen once by its children too.
  for (int i = 0; i < 10; ++i) {
    const std::uint64_t ballBefore = ball->transform()->worldVersion();
    const std::uint64_t markerBefore = marker->transform()->worldVersion();
    Steps(1);
    // Writing position and rotation as two separate changes would raise the version by 2.
    EXPECT_EQ(ball->transform()->worldVersion(), ballBefore + 1);
    EXPECT_EQ(marker->transform()->worldVersion(), markerBefore + 1);
  }
  Steps(150);
  const Vector3 p = ball->transform()->position();
  EXPECT_NEAR(p.x, 5.0f, 1e-3f);
  // Radius 0.5 on a floor top of 0.5 gives 1.0; a sphere enlarged by the parent's scale of 2 would
  // rest at 1.5.
  EXPECT_NEAR(p.y, 1.0f, 0.03f) << "rests on the floor in world units, whatever the parent's scale";
  EXPECT_NEAR(p.z, 0.0f, 1e-3f);
  const Vector3 m = marker->transform()->position();
  const Vector3 expected = ball->transform()->TransformPoint({0, 0.25f, 0});
  EXPECT_NEAR(glm::length(m - expected), 0.0f, 1e-4f);
}

TEST_F(PhysicsTest, FastBallsDoNotPassThroughThinGround) {
  // At 30 m/s a ball moves 0.6 m per step, far more than the ground's thickness or its own size.
  struct Case {
    const char* name;
    std::function<void()> ground;
  };
  const Case cases[] = {
      {"thin box",
       [] {
         Box("Ground", {0, 0, 0}, {10, 0.02f, 10});
       }},
      {"triangle mesh",
       [] {
         GameObject* g = GameObject::Create("Ground");
         // Both triangles are wound so that their right-hand normals point up, towards the falling
         // ball.
         g->AddComponent<MeshCollider>()->SetTriangles({{-5, 0, -5}, {-5, 0, 5}, {5, 0, 5}, {5, 0, -5}},
                                                       std::vector<int>{0, 1, 2, 0, 2, 3});
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Restart();
    k.ground();
    GameObject* ball = Ball("Ball", {0, 3, 0}, 0.14f);
    ball->GetComponent<Rigidbody>()->SetVelocity({0, -30, 0});
    // The ball needs about five steps to cover the 2.86 m to the ground. If it passed through, it
    // would be some 15 m below by the end.
    Steps(30);
    EXPECT_GT(ball->transform()->position().y, 0.0f) << "still above the ground";
  }
}

TEST_F(PhysicsTest, RemovingTheRigidbodyLeavesAStaticCollider) {
  GameObject* post = Ball("Post", {0, 0, 0});
  auto* col = post->GetComponent<Collider>();
  // Without gravity the post stays at the origin while it still has a body, which is where the
  // last check expects it.
  post->GetComponent<Rigidbody>()->SetUseGravity(false);
  Steps(2);
  Destroy(post->GetComponent<Rigidbody>());
  Steps(2);
  EXPECT_EQ(col->attachedRigidbody(), nullptr);
  GameObject* ball = Ball("Ball", {0, 3, 0});
  Steps(120);
  // The post's top is at 0.5, so a ball of radius 0.5 centres at 1.0. It is dropped exactly above
  // the post's centre, so nothing tips it off sideways.
  EXPECT_NEAR(ball->transform()->position().y, 1.0f, 0.05f) << "rests on the now static post";
  EXPECT_EQ(post->transform()->position(), Vector3(0)) << "a static collider is not pushed";
}

TEST_F(PhysicsTest, SameSeedAndInputGiveTheSamePositions) {
  // Nothing here sets a seed, so the two runs can match only if Restart also puts the random
  // sequence back to its beginning.
  auto run = [this] {
    Box("Floor", {0, 0, 0}, {12, 1, 12}, {4, 0, 3});
    for (int i = 0; i < 6; ++i) Box("Peg" + std::to_string(i), {Random::Range(-4.0f, 4.0f), 1.5f, 0}, {0.4f, 0.4f, 4});
    std::vector<Rigidbody*> balls;
    for (int i = 0; i < 40; ++i) {
      // The three draws sit in a braced list, which C++ evaluates from left to right; the order of
      // plain function arguments is unspecified and could differ between compilers.
      GameObject* b = Ball("Ball" + std::to_string(i),
                           {Random::Range(-4.0f, 4.0f), Random::Range(3.0f, 8.0f), Random::Range(-2.0f, 2.0f)}, 0.2f);
      balls.push_back(b->GetComponent<Rigidbody>());
    }
    std::vector<Vector3> out;
    for (int frame = 0; frame < 240; ++frame) {
      // Input recorded as frame -> push on one ball.
      if (frame % 40 == 0) balls[static_cast<std::size_t>(frame / 40)]->AddForce({2, 3, 0}, ForceMode::Impulse);
      // 240 frames of 1/60 s are 4 s. A frame is shorter than the 0.02 s step, so frames and steps
      // don't line up one to one. The pushes fall on frames 0, 40, up to 200 and go to balls 0 to
      // 5.
      Frame(1.0 / 60.0);
    }
    for (Rigidbody* rb : balls) out.push_back(rb->transform()->position());
    return out;
  };
  const std::vector<Vector3> first = run();
  Restart();
  const std::vector<Vector3> second = run();
  ASSERT_EQ(first.size(), second.size());
  float spread = 0;
  for (std::size_t i = 0; i < first.size(); ++i) {
    // Equality is exact on purpose: a tolerance would hide small differences that grow as the
    // balls collide.
    EXPECT_EQ(first[i], second[i]) << "ball " << i;
    // The spread would be 0 if all the balls reported one position, in which case the equality
    // above would prove little.
    spread += glm::length(first[i] - first[0]);
  }
  EXPECT_GT(spread, 1.0f) << "the balls really moved apart";
}

}  // namespace
}  // namespace physics_test
