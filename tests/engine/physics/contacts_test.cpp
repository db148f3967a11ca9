// Trigger and collision callbacks: who hears them, how often, and what changes inside them do.
#include <algorithm>
#include <functional>
#include <ranges>
#include <set>
#include <tuple>

#include "engine/physics/detail/world.h"
#include "physics_fixture.h"

namespace physics_test {
namespace {

int Count(const std::vector<ContactRecorder::Hit>& hits, const std::string& other) {
  return static_cast<int>(std::count_if(hits.begin(), hits.end(), [&](const auto& h) { return h.other == other; }));
}

TEST_F(PhysicsTest, TriggerEnterFiresOncePerEntryForBothSides) {
  // Each case builds a fixed "Volume" and a mover; the mover is placed outside, inside for a while,
  // outside and inside again. Each receiver expects that many OnTriggerEnter calls per entry.
  struct Built {
    GameObject* mover;
    std::vector<std::pair<GameObject*, int>> receivers;  // including the volume
  };
  struct Case {
    const char* name;
    std::function<Built()> build;
  };
  const Case cases[] = {
      {"static trigger, solid ball",
       [] {
         GameObject* zone = Box("Volume", {0, 0, 0}, {2, 2, 2}, {}, true);
         GameObject* ball = Ball("Mover", {-4, 0, 0});
         return Built{ball, {{ball, 1}, {zone, 1}}};
       }},
      {"ball whose only collider is a trigger, static solid",
       [] {
         GameObject* wall = Box("Volume", {0, 0, 0}, {2, 2, 2});
         GameObject* ball = Ball("Mover", {-4, 0, 0});
         ball->GetComponent<Collider>()->SetIsTrigger(true);
         return Built{ball, {{ball, 1}, {wall, 1}}};
       }},
      {"solid ball with a trigger child: the body's object hears both of its colliders",
       [] {
         GameObject* zone = Box("Volume", {0, 0, 0}, {2, 2, 2}, {}, true);
         GameObject* ball = Ball("Mover", {-4, 0, 0}, 0.2f);
         GameObject* sensor = GameObject::Create("Sensor", ball->transform());
         auto* s = sensor->AddComponent<SphereCollider>();
         s->SetRadius(0.5f);
         s->SetIsTrigger(true);
         return Built{ball, {{ball, 2}, {sensor, 1}, {zone, 2}}};
       }},
      {"kinematic trigger moved by code over a static solid",
       [] {
         GameObject* wall = Box("Volume", {0, 0, 0}, {2, 2, 2});
         GameObject* ring = Ball("Mover", {-4, 0, 0});
         ring->GetComponent<Rigidbody>()->SetIsKinematic(true);
         ring->GetComponent<Collider>()->SetIsTrigger(true);
         return Built{ring, {{ring, 1}, {wall, 1}}};
       }},
      {"static trigger and static solid do not report",
       [] {
         GameObject* zone = Box("Volume", {0, 0, 0}, {2, 2, 2}, {}, true);
         GameObject* block = Box("Mover", {-4, 0, 0}, {1, 1, 1});
         return Built{block, {{block, 0}, {zone, 0}}};
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Restart();
    Built b = k.build();
    for (auto& [go, perEntry] : b.receivers)
      if (!go->GetComponent<ContactRecorder>()) go->AddComponent<ContactRecorder>();
    if (auto* rb = b.mover->GetComponent<Rigidbody>()) rb->SetUseGravity(false);

    auto expectCalls = [&](int entries) {
      for (auto& [go, perEntry] : b.receivers) {
        auto* rec = go->GetComponent<ContactRecorder>();
        EXPECT_EQ(static_cast<int>(rec->triggers.size()), entries * perEntry) << go->name();
        EXPECT_TRUE(rec->collisions.empty()) << "trigger pairs make no collision calls";
        // Each side is told the other's collider: the volume hears the mover's, the mover the volume's.
        for (const auto& h : rec->triggers)
          EXPECT_TRUE(go->name() == "Volume" ? h.other != "Volume" : h.other == "Volume") << h.other;
      }
    };
    Steps(5);
    expectCalls(0);
    b.mover->transform()->SetPosition({0.2f, 0, 0});
    Steps(50);
    expectCalls(1);
    b.mover->transform()->SetPosition({6, 0, 0});
    Steps(5);
    b.mover->transform()->SetPosition({-0.2f, 0.1f, 0});
    Steps(5);
    expectCalls(2);
  }
}

// A dig ring takes the sand pieces it touches, so a sphere trigger must enter a box exactly when
// they overlap: not at a near miss, nor where only their bounding boxes meet at a corner.
TEST_F(PhysicsTest, SphereTriggerEntersABoxOnlyWhenTheyOverlap) {
  const struct {
    const char* name;
    Vector3 centre;  // of the 0.5-radius sphere; the box spans -1..1 on every axis
    bool enters;
  } cases[] = {
      {"near miss off a face", {1.52f, 0, 0}, false},
      {"just overlapping a face", {1.48f, 0, 0}, true},
      {"centre inside the box", {0.3f, -0.2f, 0}, true},
      {"beside an edge, bounding boxes overlapping", {1.4f, 1.4f, 0}, false},
      {"over an edge", {1.3f, 1.3f, 0}, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Restart();
    GameObject* sand = Box("Sand", {0, 0, 0}, {2, 2, 2});
    GameObject* ring = Ball("Ring", {-6, 0, 0});
    ring->GetComponent<Rigidbody>()->SetIsKinematic(true);
    ring->GetComponent<Collider>()->SetIsTrigger(true);
    auto* heard = sand->AddComponent<ContactRecorder>();
    Steps(2);
    ring->transform()->SetPosition(k.centre);
    Steps(3);
    EXPECT_EQ(heard->triggers.size(), k.enters ? 1u : 0u);
  }
}

TEST_F(PhysicsTest, BothBallsOfACollisionHearItWithOppositeViews) {
  GameObject* a = Ball("A", {-2, 0, 0});
  GameObject* b = Ball("B", {2, 0, 0});
  for (GameObject* go : {a, b}) {
    go->AddComponent<ContactRecorder>();
    go->GetComponent<Rigidbody>()->SetUseGravity(false);
  }
  a->GetComponent<Rigidbody>()->SetVelocity({3, 0, 0});
  b->GetComponent<Rigidbody>()->SetVelocity({-3, 0, 0});
  Steps(60);
  auto* ra = a->GetComponent<ContactRecorder>();
  auto* rbr = b->GetComponent<ContactRecorder>();
  ASSERT_EQ(ra->collisions.size(), 1u);
  ASSERT_EQ(rbr->collisions.size(), 1u);
  const Collision& ca = ra->collisions[0].collision;
  const Collision& cb = rbr->collisions[0].collision;
  EXPECT_EQ(ca.rigidbody, b->GetComponent<Rigidbody>());
  EXPECT_EQ(cb.rigidbody, a->GetComponent<Rigidbody>());
  EXPECT_NEAR(ca.relativeVelocity.x, -6.0f, 1e-3f) << "B's velocity minus A's, before the impact";
  EXPECT_NEAR(cb.relativeVelocity.x, 6.0f, 1e-3f);
  ASSERT_GE(ca.contactCount(), 1);
  ASSERT_GE(cb.contactCount(), 1);
  EXPECT_NEAR(ca.GetContact(0).normal.x, -1.0f, 1e-3f) << "A's normal points from B towards A";
  EXPECT_NEAR(cb.GetContact(0).normal.x, 1.0f, 1e-3f);
  EXPECT_EQ(ca.GetContact(0).thisCollider, a->GetComponent<Collider>());
  EXPECT_LT(a->GetComponent<Rigidbody>()->velocity().x, 0.5f) << "they pushed each other";
}

TEST_F(PhysicsTest, BallChangedInsideDropZoneCallbackFallsThroughAndStopsBouncing) {
  // Without the zone a bouncy ball bounces high off the bouncy floor; with it, the ball's callback
  // makes it heavy and gives it a no-bounce material, and it lands dead.
  for (bool withZone : {false, true}) {
    SCOPED_TRACE(withZone ? "with drop zone" : "without drop zone");
    Restart();
    PhysicMaterial* bouncy = Material(1.0f, PhysicMaterialCombine::Average);
    PhysicMaterial* noBounce = Material(0.0f, PhysicMaterialCombine::Minimum);
    Box("Floor", {0, 0, 0}, {10, 1, 10})->GetComponent<Collider>()->SetMaterial(bouncy);
    ContactRecorder* zoneRec = nullptr;
    if (withZone) {
      GameObject* zone = Box("DropZone", {0, 3, 0}, {4, 1, 4}, {}, true);
      zone->SetTag("DropZone");
      zoneRec = zone->AddComponent<ContactRecorder>();
    }
    GameObject* ball = Ball("Ball", {0, 6, 0}, 0.5f, 1.0f);
    auto* col = ball->GetComponent<Collider>();
    auto* rb = ball->GetComponent<Rigidbody>();
    col->SetMaterial(bouncy);
    auto* rec = ball->AddComponent<ContactRecorder>();
    bool canDetect = true;
    rec->onTrigger = [&](Collider* other) {
      if (!canDetect || !other->CompareTag("DropZone")) return;
      canDetect = false;
      rb->SetMass(300);
      col->SetMaterial(noBounce);
    };
    bool landed = false;
    rec->onCollision = [&](const Collision&) { landed = true; };
    float highestAfterLanding = 0;
    for (int i = 0; i < 250; ++i) {
      Steps(1);
      if (landed) highestAfterLanding = std::max(highestAfterLanding, ball->transform()->position().y);
    }
    ASSERT_TRUE(landed);
    if (withZone) {
      EXPECT_EQ(Count(rec->triggers, "DropZone"), 1);
      ASSERT_EQ(zoneRec->triggers.size(), 1u);
      EXPECT_EQ(zoneRec->triggers[0].other, "Ball");
      EXPECT_FLOAT_EQ(rb->mass(), 300.0f);
      EXPECT_LT(highestAfterLanding, 1.1f) << "no bounce after the material change";
      EXPECT_NEAR(ball->transform()->position().y, 1.0f, 0.03f);
    } else {
      EXPECT_GT(highestAfterLanding, 3.5f) << "the control bounces";
    }
  }
}

TEST_F(PhysicsTest, MaterialFieldsChangedOrMaterialDestroyedWhileInUseTakeEffectAtTheNextStep) {
  // A ball on a floor without a material; only the ball's own material can make it bounce. Half
  // way down, the test changes that material or takes it away.
  enum class Change { None, BounceOff, CombineToMinimum, MaterialDestroyed, OtherMaterialChanged };
  struct Case {
    const char* name;
    Change change;
    bool bounces;
  };
  const Case cases[] = {
      {"unchanged", Change::None, true},
      {"bounciness set to 0", Change::BounceOff, false},
      {"combine set to Minimum", Change::CombineToMinimum, false},
      {"material destroyed", Change::MaterialDestroyed, false},
      {"another material changed", Change::OtherMaterialChanged, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    auto bouncy = std::make_unique<PhysicMaterial>();
    bouncy->bounciness = 1.0f;
    bouncy->bounceCombine = PhysicMaterialCombine::Maximum;
    auto other = std::make_unique<PhysicMaterial>();
    Box("Floor", {0, 0, 0}, {10, 1, 10});
    Box("Wall", {8, 3, 0}, {1, 6, 10})->GetComponent<Collider>()->SetMaterial(other.get());
    GameObject* ball = Ball("Ball", {0, 6, 0});
    ball->GetComponent<Collider>()->SetMaterial(bouncy.get());
    Steps(20);  // falling, not there yet
    ASSERT_GT(ball->transform()->position().y, 3.0f);
    switch (c.change) {
      case Change::None:
        break;
      case Change::BounceOff:
        bouncy->bounciness = 0;
        break;
      case Change::CombineToMinimum:
        bouncy->bounceCombine = PhysicMaterialCombine::Minimum;
        break;
      case Change::MaterialDestroyed:
        bouncy.reset();
        break;
      case Change::OtherMaterialChanged:
        other->bounciness = 0.5f;
        break;
    }
    bool landed = false;
    float highestAfterLanding = 0;
    for (int i = 0; i < 150; ++i) {
      Steps(1);
      const float y = ball->transform()->position().y;
      if (y < 1.05f) landed = true;
      if (landed) highestAfterLanding = std::max(highestAfterLanding, y);
    }
    ASSERT_TRUE(landed);
    if (c.bounces)
      EXPECT_GT(highestAfterLanding, 3.5f);
    else
      EXPECT_LT(highestAfterLanding, 1.1f);
  }
}

TEST_F(PhysicsTest, TriggerThatRemovesTheOtherInItsCallbackEndsItsCalls) {
  enum class Removal { Destroy, Deactivate };
  for (Removal removal : {Removal::Destroy, Removal::Deactivate}) {
    SCOPED_TRACE(removal == Removal::Destroy ? "Destroy" : "SetActive(false)");
    Restart();
    // Two overlapping rings: whichever hears the block first removes it, the other hears nothing.
    int removals = 0;
    std::vector<ContactRecorder*> rings;
    for (const char* name : {"RingA", "RingB"}) {
      GameObject* ring = Box(name, {0, 0, 0}, {2, 2, 2}, {}, true);
      auto* rec = ring->AddComponent<ContactRecorder>();
      rec->onTrigger = [&, removal](Collider* other) {
        if (!other->CompareTag("RingBlock")) return;
        ++removals;
        if (removal == Removal::Destroy)
          Destroy(other->gameObject());
        else
          other->gameObject()->SetActive(false);
      };
      rings.push_back(rec);
    }
    GameObject* block = Ball("Block", {5, 0, 0});
    block->SetTag("RingBlock");
    block->GetComponent<Rigidbody>()->SetUseGravity(false);
    auto* blockRec = block->AddComponent<ContactRecorder>();
    Ref<GameObject> blockRef(block);
    Steps(2);
    block->transform()->SetPosition({0, 0, 0});
    Steps(1);
    EXPECT_EQ(removals, 1);
    if (removal == Removal::Destroy) {
      EXPECT_FALSE(blockRef) << "gone at the end of the frame";
    } else {
      ASSERT_TRUE(blockRef);
      EXPECT_TRUE(blockRec->triggers.empty()) << "nothing is called on the removed object";
    }
    Steps(10);
    EXPECT_EQ(removals, 1);
    EXPECT_EQ(rings[0]->triggers.size() + rings[1]->triggers.size(), 1u);
    if (removal == Removal::Deactivate) {
      // Back in play, it enters again.
      block->SetActive(true);
      Steps(1);
      EXPECT_EQ(removals, 2);
    }
  }
}

TEST_F(PhysicsTest, BallReplacedInTheSameFrameEntersAgain) {
  // A resting ball goes and another takes its place before the next step: the newcomer is a new
  // pair with the floor and hears its own entry, however the records of the two are reused.
  for (bool twice : {false, true}) {
    SCOPED_TRACE(twice ? "replaced on two frames in a row" : "replaced once");
    Restart();
    GameObject* floor = Box("Floor", {0, 0, 0}, {10, 1, 10});
    auto* floorRec = floor->AddComponent<ContactRecorder>();
    GameObject* ball = Ball("Old", {0, 1, 0});
    Steps(100);
    ASSERT_EQ(Count(floorRec->collisions, "Old"), 1);
    const Vector3 rest = ball->transform()->position();
    ContactRecorder* rec = nullptr;
    for (int i = 0; i < (twice ? 2 : 1); ++i) {
      DestroyImmediate(ball);
      ball = Ball("New", rest);
      rec = ball->AddComponent<ContactRecorder>();
      Steps(1);
    }
    Steps(5);
    EXPECT_EQ(Count(rec->collisions, "Floor"), 1);
    EXPECT_EQ(Count(floorRec->collisions, "New"), twice ? 2 : 1);
  }
}

TEST_F(PhysicsTest, CollidersSwitchedToSolidOrDisabledAtRunTime) {
  GameObject* gate = Box("Gate", {0, 2, 0}, {4, 0.5f, 4}, {}, true);
  auto* gateCol = gate->GetComponent<Collider>();
  auto* gateRec = gate->AddComponent<ContactRecorder>();
  GameObject* first = Ball("First", {0, 5, 0}, 0.5f);
  Steps(80);
  EXPECT_LT(first->transform()->position().y, 0.0f) << "passed through the trigger";
  EXPECT_EQ(Count(gateRec->triggers, "First"), 1);
  Destroy(first);

  gateCol->SetIsTrigger(false);
  GameObject* second = Ball("Second", {0, 5, 0}, 0.5f);
  Steps(100);
  EXPECT_NEAR(second->transform()->position().y, 2.75f, 0.03f) << "rests on the now solid gate";
  EXPECT_EQ(Count(gateRec->collisions, "Second"), 1);
  EXPECT_EQ(Count(gateRec->triggers, "Second"), 0);

  gateCol->SetEnabled(false);
  second->GetComponent<Rigidbody>()->WakeUp();
  Steps(40);
  EXPECT_LT(second->transform()->position().y, 2.0f) << "a disabled collider is not there";
  EXPECT_EQ(gateCol->bounds().size(), Vector3(0));

  gateCol->SetEnabled(true);
  GameObject* third = Ball("Third", {0, 5, 0}, 0.5f);
  Steps(100);
  EXPECT_NEAR(third->transform()->position().y, 2.75f, 0.03f);
  EXPECT_EQ(Count(gateRec->collisions, "Third"), 1);
}

TEST_F(PhysicsTest, RemovingWhatASleepingBallRestsOnWakesIt) {
  struct Case {
    const char* name;
    std::function<void(GameObject*)> remove;
  };
  const Case cases[] = {
      {"destroyed", [](GameObject* shelf) { Destroy(shelf); }},
      {"collider disabled", [](GameObject* shelf) { shelf->GetComponent<Collider>()->SetEnabled(false); }},
      {"made a trigger", [](GameObject* shelf) { shelf->GetComponent<Collider>()->SetIsTrigger(true); }},
      {"moved away",
       [](GameObject* shelf) {
         shelf->transform()->SetPosition({20, 2, 0});
       }},
      {"object deactivated", [](GameObject* shelf) { shelf->SetActive(false); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Restart();
    Box("Floor", {0, 0, 0}, {10, 1, 10});
    GameObject* shelf = Box("Shelf", {0, 2, 0}, {2, 0.5f, 2});
    GameObject* ball = Ball("Ball", {0, 3, 0});
    Steps(300);
    ASSERT_TRUE(ball->GetComponent<Rigidbody>()->IsSleeping());
    ASSERT_NEAR(ball->transform()->position().y, 2.75f, 0.03f);
    k.remove(shelf);
    Steps(100);
    EXPECT_NEAR(ball->transform()->position().y, 1.0f, 0.03f) << "fell to the floor";
  }
}

TEST_F(PhysicsTest, ABallPutToSleepByCodeWakesWhenWhatItRestsOnGoes) {
  Box("Floor", {0, 0, 0}, {10, 1, 10});
  GameObject* shelf = Box("Shelf", {0, 2, 0}, {2, 0.5f, 2});
  GameObject* post = Box("Post", {4, 2, 0}, {1, 1, 1});
  GameObject* ball = Ball("Ball", {0, 3, 0});
  auto* rb = ball->GetComponent<Rigidbody>();
  Steps(30);
  ASSERT_FALSE(rb->IsSleeping());
  // Within one frame: something else goes while the ball is awake, then it is put to sleep and
  // its shelf goes.
  post->GetComponent<Collider>()->SetEnabled(false);
  rb->Sleep();
  shelf->GetComponent<Collider>()->SetEnabled(false);
  Steps(100);
  EXPECT_NEAR(ball->transform()->position().y, 1.0f, 0.03f) << "fell to the floor";
}

TEST_F(PhysicsTest, SceneReplacedAtOnceInsideACallbackEndsTheStepSafely) {
  // Two pairs enter in the same step; the first callback replaces the scene, so the second pair's
  // objects are gone before their turn.
  Box("ZoneA", {0, 0, 0}, {2, 2, 2}, {}, true);
  Box("ZoneB", {10, 0, 0}, {2, 2, 2}, {}, true);
  int calls = 0;
  for (float x : {0.0f, 10.0f}) {
    GameObject* ball = Ball("Ball", {x, 5, 0});
    ball->GetComponent<Rigidbody>()->SetUseGravity(false);
    ball->AddComponent<ContactRecorder>()->onTrigger = [&](Collider*) {
      ++calls;
      engine().LoadSceneFromText("Next",
                                 R"({"objects": [{"name": "Floor", "components": [{"component": "BoxCollider"}]}]})");
    };
  }
  Steps(1);
  for (GameObject* ball :
       FindObjectsOfType<Rigidbody>() | std::views::transform([](Rigidbody* r) { return r->gameObject(); }))
    ball->transform()->SetPosition({ball->transform()->position().x, 0, 0});
  Steps(2);
  EXPECT_EQ(calls, 1);
  RaycastHit hit;
  ASSERT_TRUE(Physics::Raycast(Ray{{0, 5, 0}, {0, -1, 0}}, hit));
  EXPECT_EQ(hit.collider->gameObject()->name(), "Floor") << "the new scene's world works";
}

TEST_F(PhysicsTest, BodyKeptAcrossSceneLoadsKeepsSimulating) {
  GameObject* ball = Ball("Keeper", {0, 10, 0});
  ball->GetComponent<Rigidbody>()->SetUseGravity(false);
  ball->GetComponent<Rigidbody>()->SetVelocity({0, -1, 0});
  DontDestroyOnLoad(ball);
  Box("Floor", {0, 0, 0}, {10, 1, 10});
  LoadScene("Next", R"({"objects": [{"name": "Other", "position": [30, 0, 0],
    "components": [{"component": "BoxCollider"}]}]})");
  const float y = ball->transform()->position().y;
  Steps(10);
  EXPECT_NEAR(ball->transform()->position().y, y - 10 * 0.02f, 1e-3f);
  RaycastHit hit;
  ASSERT_TRUE(Physics::Raycast(Ray{{0, 20, 0}, {0, -1, 0}}, hit));
  EXPECT_EQ(hit.collider, ball->GetComponent<Collider>()) << "the old scene's floor is gone; the ball is not";
}

}  // namespace
}  // namespace physics_test

namespace physics_test {
namespace {

// The world puts Bullet's manifolds in spatial order every so often. The dispatcher finds a
// manifold it releases by the index the manifold carries, so a stale index would free the wrong
// one and leave a manifold pointing at a removed body: after passes and removals, every manifold
// must sit at its own index and touch only objects still in the world, and the balls left must
// still rest on the floor and hear a newcomer.
TEST_F(PhysicsTest, ManifoldsPutInOrderStayConsistentThroughRemovals) {
  WalledFloor(12);
  std::vector<GameObject*> balls;
  for (int i = 0; i < 64; ++i)
    balls.push_back(Ball("Ball" + std::to_string(i),
                         {-3.5f + static_cast<float>(i % 8), 1.0f + 0.7f * static_cast<float>(i / 8),
                          -1.0f + 0.3f * static_cast<float>(i % 3)},
                         0.3f));
  physics_detail::World& world = *physics_detail::PhysicsSystem::Get()->worlds().front();
  btDiscreteDynamicsWorld& bullet = world.bullet();
  auto consistent = [&] {
    const btCollisionObjectArray& objects = bullet.getCollisionObjectArray();
    const auto inWorld = [&](const btCollisionObject* o) {
      for (int k = 0; k < objects.size(); ++k)
        if (objects[k] == o) return true;
      return false;
    };
    btDispatcher* d = bullet.getDispatcher();
    for (int i = 0; i < d->getNumManifolds(); ++i) {
      const btPersistentManifold* m = d->getManifoldByIndexInternal(i);
      if (m->m_index1a != i || !inWorld(m->getBody0()) || !inWorld(m->getBody1())) return false;
    }
    return d->getNumManifolds() > 0;
  };
  Steps(130);
  EXPECT_GE(world.stats().manifoldOrders, 2u);
  EXPECT_TRUE(consistent());
  for (std::size_t i = 0; i < balls.size(); i += 2) Destroy(balls[i]);
  Steps(1);
  EXPECT_TRUE(consistent());
  Steps(100);
  EXPECT_GE(world.stats().manifoldOrders, 4u);
  EXPECT_TRUE(consistent());
  for (std::size_t i = 1; i < balls.size(); i += 2) {
    const Vector3 p = balls[i]->transform()->position();
    EXPECT_GT(p.y, 0.5f + 0.3f - 0.05f) << balls[i]->name() << " sank into the floor";
  }
  GameObject* late = Ball("Late", {-2.5f, 3.0f, -1.0f + 0.3f}, 0.3f);
  auto* heard = late->AddComponent<ContactRecorder>();
  Steps(60);
  EXPECT_FALSE(heard->collisions.empty());
  EXPECT_TRUE(consistent());
}

}  // namespace
}  // namespace physics_test

namespace physics_test {
namespace {

// A tilted dumbbell lands on one end and tips onto the other: each end hears its own entry with
// itself as the contact's collider, the second while the first is already touching the floor
// (contacts of a body are keyed per collider, and touching pairs are skipped quickly).
TEST_F(PhysicsTest, SecondColliderOfACompoundBodyEntersWhileTheFirstTouches) {
  Box("Floor", {0, 0, 0}, {10, 1, 10});
  GameObject* dumbbell = GameObject::Create("Dumbbell");
  dumbbell->transform()->SetPositionAndRotation({0, 2, 0}, EulerDegrees({0, 0, 20}));
  dumbbell->AddComponent<Rigidbody>();
  std::vector<ContactRecorder*> ends;
  for (float x : {-1.0f, 1.0f}) {
    GameObject* end = GameObject::Create(x < 0 ? "Low" : "High", dumbbell->transform());
    end->transform()->SetLocalPosition({x, 0, 0});
    end->AddComponent<SphereCollider>()->SetRadius(0.4f);
    ends.push_back(end->AddComponent<ContactRecorder>());
  }
  int lowFirst = -1;
  for (int step = 0; step < 200; ++step) {
    Steps(1);
    if (lowFirst < 0 && !ends[0]->collisions.empty() && ends[1]->collisions.empty()) lowFirst = step;
  }
  EXPECT_GE(lowFirst, 0) << "the low end landed alone first";
  for (ContactRecorder* end : ends) {
    ASSERT_FALSE(end->collisions.empty()) << end->gameObject()->name();
    EXPECT_EQ(end->collisions.front().other, "Floor");
    EXPECT_EQ(end->collisions.front().collision.contacts.front().thisCollider, end->GetComponent<Collider>());
  }
}

}  // namespace
}  // namespace physics_test

namespace physics_test {
namespace {

// Entered pairs are followed through Bullet's contact-started and -ended hooks rather than read
// back from every manifold. After every step they must be what a full pass over the manifolds
// gives: a pair with points is entered when it was entered before or has a point this close, and
// a pair without points is not. The scene has what makes the hooks hard: balls piled on balls
// (Bullet empties and refills those manifolds every step), a compound body, a fast ball swept
// onto a thin floor (Bullet's predictive manifolds get no started hook), a sphere trigger moved
// through boxes, and balls destroyed, colliders disabled and a box turned trigger while touching
// (objects going while the hooks hold one of their manifolds; the sanitizer build checks that).
TEST_F(PhysicsTest, EnteredPairsFollowedThroughBulletsHooksMatchAFullPass) {
  WalledFloor(8);
  GameObject* step = Box("Step", {2, 0.75f, 2}, {2, 0.5f, 2});
  std::vector<GameObject*> balls;
  for (int i = 0; i < 48; ++i)
    balls.push_back(Ball("Ball" + std::to_string(i),
                         {-2.0f + 0.6f * static_cast<float>(i % 6), 1.0f + 0.55f * static_cast<float>(i / 6),
                          -1.0f + 0.25f * static_cast<float>(i % 4)},
                         0.25f));
  GameObject* dumbbell = GameObject::Create("Dumbbell");
  dumbbell->transform()->SetPositionAndRotation({-2.5f, 3, 2.5f}, EulerDegrees({0, 0, 20}));
  dumbbell->AddComponent<Rigidbody>();
  for (float x : {-0.6f, 0.6f}) {
    GameObject* end = GameObject::Create("End", dumbbell->transform());
    end->transform()->SetLocalPosition({x, 0, 0});
    end->AddComponent<SphereCollider>()->SetRadius(0.3f);
  }
  Box("Thin", {0, 6, -2.5f}, {2, 0.05f, 2});
  GameObject* fast = Ball("Fast", {0, 9, -2.5f}, 0.1f);
  GameObject* ring = GameObject::Create("Ring");
  ring->AddComponent<SphereCollider>()->SetRadius(0.4f);
  ring->GetComponent<Collider>()->SetIsTrigger(true);
  ring->transform()->SetPosition({-3, 0.6f, -3});

  physics_detail::World& world = *physics_detail::PhysicsSystem::Get()->worlds().front();
  btDispatcher* dispatcher = world.bullet().getDispatcher();
  using Key = std::tuple<std::uint32_t, std::uint32_t, bool>;
  const auto idOf = [](const btCollisionObject* o, int child) -> std::uint32_t {
    if (o->getUserIndex3() > 0) return static_cast<std::uint32_t>(o->getUserIndex3());
    auto* b = static_cast<const physics_detail::BodyState*>(static_cast<const physics_detail::Handle*>(o->getUserPointer()));
    return child >= 0 && child < static_cast<int>(b->solids.size()) ? b->solids[static_cast<std::size_t>(child)]->id : 0;
  };
  std::set<Key> expected;
  const auto check = [&](int at) {
    std::set<Key> withPoints, next;
    for (int i = 0; i < dispatcher->getNumManifolds(); ++i) {
      const btPersistentManifold* m = dispatcher->getManifoldByIndexInternal(i);
      const btCollisionObject* o0 = m->getBody0();
      const btCollisionObject* o1 = m->getBody1();
      if (o0->getUserIndex3() < 0 || o1->getUserIndex3() < 0) continue;
      const bool trigger = !o0->hasContactResponse() || !o1->hasContactResponse();
      for (int p = 0; p < m->getNumContacts(); ++p) {
        const btManifoldPoint& pt = m->getContactPoint(p);
        const std::uint32_t a = idOf(o0, pt.m_index0), b = idOf(o1, pt.m_index1);
        const Key key{std::min(a, b), std::max(a, b), trigger};
        if (expected.count(key) || pt.getDistance() <= physics_detail::kEnterDistance) next.insert(key);
      }
    }
    // Colliders destroyed after the step (at the end of the frame) leave their pairs until the
    // next step: leave those out.
    std::set<std::uint32_t> live;
    const btCollisionObjectArray& objects = world.bullet().getCollisionObjectArray();
    for (int i = 0; i < objects.size(); ++i) {
      if (objects[i]->getUserIndex3() > 0) live.insert(static_cast<std::uint32_t>(objects[i]->getUserIndex3()));
      if (objects[i]->getUserIndex3() == 0)
        for (const physics_detail::ColliderState* c :
             static_cast<const physics_detail::BodyState*>(
                 static_cast<const physics_detail::Handle*>(objects[i]->getUserPointer()))
                 ->solids)
          live.insert(c->id);
    }
    std::set<Key> actual;
    world.touchingPairs().ForEach([&](const physics_detail::PairTable::Entry& e) {
      if (live.count(e.key.a) && live.count(e.key.b)) actual.insert({e.key.a, e.key.b, e.key.trigger});
    });
    EXPECT_EQ(actual, next) << "after step " << at;
    expected = next;
    return actual.size();
  };

  std::size_t most = 0;
  bool sawPredictive = false;
  for (int i = 0; i < 260; ++i) {
    if (i == 5) fast->GetComponent<Rigidbody>()->SetVelocity({0, -40, 0});
    if (i >= 20 && i < 120) ring->transform()->SetPosition({-3 + 0.06f * static_cast<float>(i - 20), 0.6f, -3});
    if (i == 140)
      for (std::size_t k = 0; k < balls.size(); k += 3) Destroy(balls[k]);
    if (i == 170) step->GetComponent<Collider>()->SetIsTrigger(true);
    if (i == 200) balls[1]->GetComponent<Collider>()->SetEnabled(false);
    if (i == 230) balls[1]->GetComponent<Collider>()->SetEnabled(true);
    Steps(1);
    most = std::max(most, check(i));
    sawPredictive |= static_cast<physics_detail::DynamicsWorld&>(world.bullet()).predictiveManifolds().size() > 0;
  }
  EXPECT_GT(most, 40u) << "the pile touches";
  EXPECT_TRUE(sawPredictive) << "the fast ball was swept";
}

// Bullet sweeps fast bodies and keeps the predictive manifolds it made for them until the start of
// the next step, when it releases them through the contact-ended hook. An object leaving the world
// between steps (the swept ball, or what it is about to hit) must take those manifolds with it:
// none may still name it once it is gone. Under the sanitizer build, the next step also reads
// nothing freed.
TEST_F(PhysicsTest, ObjectsLeavingBetweenStepsTakeTheirPredictiveContactsWithThem) {
  enum class Leave { Destroy, DisableCollider, DestroyRigidbody };
  struct Case {
    const char* name;
    bool ground;  // the thin ground leaves rather than the ball
    Leave how;
  };
  const Case cases[] = {
      {"ball destroyed", false, Leave::Destroy},
      {"ball's rigidbody destroyed", false, Leave::DestroyRigidbody},
      {"ground destroyed", true, Leave::Destroy},
      {"ground's collider disabled", true, Leave::DisableCollider},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Restart();
    GameObject* ground = Box("Thin", {0, 0, 0}, {4, 0.05f, 4});
    GameObject* ball = Ball("Fast", {0, 3, 0}, 0.1f);
    ball->GetComponent<Rigidbody>()->SetUseGravity(false);
    ball->GetComponent<Rigidbody>()->SetVelocity({0, -60, 0});
    auto& bullet = static_cast<physics_detail::DynamicsWorld&>(
        physics_detail::PhysicsSystem::Get()->worlds().front()->bullet());
    const auto withPoints = [&] {
      int n = 0;
      for (int i = 0; i < bullet.predictiveManifolds().size(); ++i)
        n += bullet.predictiveManifolds()[i]->getNumContacts() > 0;
      return n;
    };
    for (int i = 0; i < 10 && withPoints() == 0; ++i) Steps(1);
    ASSERT_GT(withPoints(), 0) << "the ball was swept onto the ground";
    GameObject* gone = k.ground ? ground : ball;
    const auto objects = [&] {
      const btCollisionObjectArray& all = bullet.getCollisionObjectArray();
      return std::set<const btCollisionObject*>(&all[0], &all[0] + all.size());
    };
    const std::set<const btCollisionObject*> before = objects();
    switch (k.how) {
      case Leave::Destroy: DestroyImmediate(gone); break;
      case Leave::DisableCollider: gone->GetComponent<Collider>()->SetEnabled(false); break;
      case Leave::DestroyRigidbody: DestroyImmediate(gone->GetComponent<Rigidbody>()); break;
    }
    const std::set<const btCollisionObject*> after = objects();
    ASSERT_NE(after, before) << "an object left the world";
    // Only compared, never read: the objects that left may be freed.
    for (int i = 0; i < bullet.predictiveManifolds().size(); ++i) {
      const btPersistentManifold* m = bullet.predictiveManifolds()[i];
      for (const btCollisionObject* o : {m->getBody0(), m->getBody1()})
        EXPECT_TRUE(after.count(o) || !before.count(o)) << "a manifold still names an object that left";
    }
    Steps(3);
  }
}

}  // namespace
}  // namespace physics_test
