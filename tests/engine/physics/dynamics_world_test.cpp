// The engine's Bullet world leaves static colliders out of Bullet's per-object passes, its
// dispatcher and solver fetch memory ahead and leave out ball pairs that are apart, and its
// sweeps of fast balls leave out what they surely miss: it must step exactly as Bullet's own
// world does with the same objects, through additions and removals.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "engine/physics/detail/world.h"

namespace physics_test {
namespace {

using engine::physics_detail::Dispatcher;
using engine::physics_detail::DynamicsWorld;
using engine::physics_detail::Solver;

// One world and the objects in it, built the same way whatever the classes.
template <class WorldType, class DispatcherType, class SolverType>
struct Scene {
  btDefaultCollisionConfiguration config;
  DispatcherType dispatcher{&config};
  btDbvtBroadphase broadphase;
  SolverType solver;
  WorldType world{&dispatcher, &broadphase, &solver, &config};
  btBoxShape box{btVector3(0.1f, 0.1f, 0.1f)};
  btSphereShape ball{0.12f};
  std::vector<std::unique_ptr<btCollisionObject>> statics;
  std::vector<std::unique_ptr<btRigidBody>> bodies;
  btRigidBody* kinematic = nullptr;
  std::unique_ptr<btCollisionObject> trigger;  // follows the kinematic body, as a body's trigger does
  int tag = 1;  // a non-null user pointer: the engine's objects all have one
  // Both worlds ask a filter about their pairs and their sweeps' candidates. With `apartStatics`
  // it refuses pairs of two statics, as the engine's world's does; the engine's leaves out the
  // candidates a sweep surely misses, as the engine's pair filter does.
  struct Filter : btOverlapFilterCallback {
    const DynamicsWorld* world = nullptr;
    bool apartStatics = false;
    mutable int leftOut = 0;
    bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
      const auto* o0 = static_cast<const btCollisionObject*>(p0->m_clientObject);
      const auto* o1 = static_cast<const btCollisionObject*>(p1->m_clientObject);
      const bool collides = apartStatics ? o0->getUserIndex() != 0 || o1->getUserIndex() != 0
                                         : (p0->m_collisionFilterGroup & p1->m_collisionFilterMask) != 0 &&
                                               (p1->m_collisionFilterGroup & p0->m_collisionFilterMask) != 0;
      if (!collides || !world || !world->Sweeping()) return collides;
      const bool miss = world->SweepMisses(o0, o1);
      leftOut += miss;
      return !miss;
    }
  } filter;

  explicit Scene(bool apartStatics = false) {
    filter.apartStatics = apartStatics;
    broadphase.getOverlappingPairCache()->setOverlapFilterCallback(&filter);
    if constexpr (std::is_same_v<WorldType, DynamicsWorld>) {
      filter.world = &world;
      world.staticsApart = apartStatics;
    }
    world.setForceUpdateAllAabbs(false);
    world.setGravity(btVector3(0, -9.81f, 0));
    for (int x = 0; x < 24; ++x)
      for (int y = 0; y < 6; ++y) AddStatic(btVector3(-2.4f + 0.2f * x, -0.2f * y - (x % 5) * 0.05f, 0));
    for (int y = 0; y < 12; ++y) AddStatic(btVector3(-2.6f, 0.2f * y, 0)), AddStatic(btVector3(2.4f, 0.2f * y, 0));
    for (int i = 0; i < 40; ++i) AddBall(btVector3(-2.0f + 0.1f * i, 1.0f + 0.3f * (i % 4), 0));
    // A kinematic paddle sweeping through the balls, with a trigger of its own.
    auto paddle = std::make_unique<btRigidBody>(0.0f, nullptr, &box);
    paddle->setCollisionFlags(paddle->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
    paddle->setActivationState(DISABLE_DEACTIVATION);
    paddle->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(-3, 0.3f, 0)));
    paddle->setUserPointer(&tag);
    paddle->setUserIndex(-7);
    world.addRigidBody(paddle.get());
    kinematic = paddle.get();
    bodies.push_back(std::move(paddle));
    trigger = std::make_unique<btCollisionObject>();
    trigger->setCollisionShape(&ball);
    trigger->setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_NO_CONTACT_RESPONSE);
    trigger->setUserPointer(&tag);
    trigger->setUserIndex(-7);
    world.addCollisionObject(trigger.get(), btBroadphaseProxy::StaticFilter, btBroadphaseProxy::AllFilter);
    trigger->forceActivationState(ACTIVE_TAG);
  }

  void AddStatic(const btVector3& at) {
    auto o = std::make_unique<btCollisionObject>();
    o->setCollisionShape(&box);
    o->setUserPointer(&tag);
    o->setUserIndex(0);
    o->setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT);
    o->setWorldTransform(btTransform(btQuaternion::getIdentity(), at));
    world.addCollisionObject(o.get(), btBroadphaseProxy::StaticFilter, btBroadphaseProxy::AllFilter);
    o->forceActivationState(ISLAND_SLEEPING);
    statics.push_back(std::move(o));
  }

  void AddBall(const btVector3& at) {
    btVector3 inertia;
    ball.calculateLocalInertia(1.0f, inertia);
    auto b = std::make_unique<btRigidBody>(1.0f, nullptr, &ball, inertia);
    b->setWorldTransform(btTransform(btQuaternion::getIdentity(), at));
    // Swept as the engine sweeps a ball: past half its radius in a step, as they are when they
    // fall from their first places.
    b->setCcdMotionThreshold(0.5f * ball.getRadius());
    b->setCcdSweptSphereRadius(0.8f * ball.getRadius());
    b->setUserPointer(&tag);
    b->setUserIndex(static_cast<int>(bodies.size()) + 1);
    b->setSleepingThresholds(0.05f, 0.05f);
    // Held in the plane, as the game's balls are, so they stay on the field.
    b->setLinearFactor(btVector3(1, 1, 0));
    b->setAngularFactor(btVector3(0, 0, 1));
    world.addRigidBody(b.get());
    bodies.push_back(std::move(b));
  }

  void RemoveStatic(std::size_t i) {
    world.removeCollisionObject(statics[i].get());
    statics.erase(statics.begin() + static_cast<std::ptrdiff_t>(i));
  }

  void RemoveBody(std::size_t i) {
    world.removeRigidBody(bodies[i].get());
    bodies.erase(bodies.begin() + static_cast<std::ptrdiff_t>(i));
  }

  void Step(int step) {
    btRigidBody& paddle = *kinematic;
    btTransform pose = paddle.getWorldTransform();
    // Through the balls and back out, then parked beside the field so they can fall asleep.
    const float x = step < 200 ? -3.0f + 0.03f * static_cast<float>(step) : -3.0f;
    pose.setOrigin(btVector3(x, 0.3f, 0));
    paddle.setWorldTransform(pose);
    trigger->setWorldTransform(pose);
    world.stepSimulation(0.02f, 0, 0.02f);
  }
};

bool SameBits(const btVector3& a, const btVector3& b) { return std::memcmp(&a, &b, sizeof(float) * 3) == 0; }

TEST(DynamicsWorldTest, StepsExactlyAsBulletsOwnWorldThroughAdditionsAndRemovals) {
  Scene<DynamicsWorld, Dispatcher, Solver> ours;
  Scene<btDiscreteDynamicsWorld, btCollisionDispatcher, btSequentialImpulseConstraintSolver> bullet;
  auto both = [&](auto&& change) {
    change(ours);
    change(bullet);
  };
  int idleBallPairs = 0;  // ball pairs whose boxes overlap while the balls are apart, over all steps
  int sweepHits = 0;      // steps' predictive contacts: sweeps that found something
  for (int step = 0; step < 500; ++step) {
    // Objects leave from the middle of the world's list, which reorders it, and join at its end.
    if (step == 60) both([](auto& s) { s.RemoveStatic(30), s.RemoveStatic(0); });
    if (step == 120) both([](auto& s) { s.RemoveBody(5); });
    if (step == 150) both([](auto& s) { s.AddStatic({0, 0.4f, 0}); });
    if (step == 180) both([](auto& s) { s.AddBall({0.5f, 1.5f, 0}); });
    both([&](auto& s) { s.Step(step); });
    sweepHits += ours.world.predictiveManifolds().size();
    ASSERT_EQ(ours.dispatcher.getNumManifolds(), bullet.dispatcher.getNumManifolds()) << "step " << step;
    for (int i = 0; i < ours.dispatcher.getNumManifolds(); ++i) {
      const btPersistentManifold* m = ours.dispatcher.getManifoldByIndexInternal(i);
      const bool balls = m->getBody0()->getUserIndex() > 0 && m->getBody1()->getUserIndex() > 0;
      idleBallPairs += balls && m->getNumContacts() == 0;
      ASSERT_EQ(m->getNumContacts(), bullet.dispatcher.getManifoldByIndexInternal(i)->getNumContacts())
          << "manifold " << i << " at step " << step;
    }
    for (std::size_t i = 0; i < ours.bodies.size(); ++i) {
      const btRigidBody& a = *ours.bodies[i];
      const btRigidBody& b = *bullet.bodies[i];
      ASSERT_TRUE(SameBits(a.getWorldTransform().getOrigin(), b.getWorldTransform().getOrigin()))
          << "body " << i << " at step " << step;
      ASSERT_TRUE(SameBits(a.getLinearVelocity(), b.getLinearVelocity())) << "body " << i << " at step " << step;
      ASSERT_EQ(a.getActivationState(), b.getActivationState()) << "body " << i << " at step " << step;
      ASSERT_EQ(a.getIslandTag(), b.getIslandTag()) << "body " << i << " at step " << step;
    }
  }
  // The balls did meet the statics and each other, and some fell asleep on them.
  int sleeping = 0;
  for (const auto& b : ours.bodies) sleeping += b->getActivationState() == ISLAND_SLEEPING;
  EXPECT_GT(ours.dispatcher.getNumManifolds(), 40);
  EXPECT_GT(sleeping, 0);
  EXPECT_GT(idleBallPairs, 100);
  EXPECT_GT(sweepHits, 5);
  EXPECT_GT(ours.filter.leftOut, 20);
}


// With statics kept apart, a static's removal looks its pairs up instead of walking the cache:
// the pairs, the manifolds and every later step must come out in Bullet's own order.
TEST(DynamicsWorldTest, RemovesStaticsUnderRestingBallsInBulletsOwnOrder) {
  Scene<DynamicsWorld, Dispatcher, Solver> ours(true);
  Scene<btDiscreteDynamicsWorld, btCollisionDispatcher, btSequentialImpulseConstraintSolver> bullet(true);
  const auto pairsOf = [](auto& s) {
    std::vector<std::pair<int, int>> out;
    const btBroadphasePairArray& pairs = s.broadphase.getOverlappingPairCache()->getOverlappingPairArray();
    for (int i = 0; i < pairs.size(); ++i) out.emplace_back(pairs[i].m_pProxy0->m_uniqueId, pairs[i].m_pProxy1->m_uniqueId);
    return out;
  };
  int removedWithPairs = 0;
  for (int step = 0; step < 300; ++step) {
    // Once the balls rest on the floor, take floor pieces from under them, some in the same step.
    if (step >= 80 && step % 7 == 0 && ours.statics.size() > 40) {
      for (std::size_t i : {std::size_t{20} + step % 30, std::size_t{7}}) {
        const btBroadphaseProxy* proxy = ours.statics[i]->getBroadphaseHandle();
        const btBroadphasePairArray& pairs = ours.broadphase.getOverlappingPairCache()->getOverlappingPairArray();
        for (int k = 0; k < pairs.size(); ++k)
          if (pairs[k].m_pProxy0 == proxy || pairs[k].m_pProxy1 == proxy) {
            ++removedWithPairs;
            break;
          }
        ours.RemoveStatic(i);
        bullet.RemoveStatic(i);
      }
      ASSERT_EQ(pairsOf(ours), pairsOf(bullet)) << "step " << step;
    }
    ours.Step(step);
    bullet.Step(step);
    ASSERT_EQ(pairsOf(ours), pairsOf(bullet)) << "step " << step;
    ASSERT_EQ(ours.dispatcher.getNumManifolds(), bullet.dispatcher.getNumManifolds()) << "step " << step;
    for (int i = 0; i < ours.dispatcher.getNumManifolds(); ++i) {
      const btPersistentManifold* a = ours.dispatcher.getManifoldByIndexInternal(i);
      const btPersistentManifold* b = bullet.dispatcher.getManifoldByIndexInternal(i);
      ASSERT_EQ(a->getBody0()->getUserIndex(), b->getBody0()->getUserIndex()) << "manifold " << i << " step " << step;
      ASSERT_EQ(a->getBody1()->getUserIndex(), b->getBody1()->getUserIndex()) << "manifold " << i << " step " << step;
      ASSERT_EQ(a->getNumContacts(), b->getNumContacts()) << "manifold " << i << " at step " << step;
    }
    for (std::size_t i = 0; i < ours.bodies.size(); ++i)
      ASSERT_TRUE(SameBits(ours.bodies[i]->getWorldTransform().getOrigin(), bullet.bodies[i]->getWorldTransform().getOrigin()))
          << "body " << i << " at step " << step;
  }
  // Many removed pieces held pairs (balls on or beside them).
  EXPECT_GT(removedWithPairs, 10);
}

}  // namespace
}  // namespace physics_test
