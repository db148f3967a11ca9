// The Bullet world of one scene and the physics subsystem.
//
// [SECTION] helpers: conversions, materials, pair filter
// [SECTION] registration: colliders and bodies joining and leaving
// [SECTION] building Bullet objects
// [SECTION] the step: push, simulate, pull
// [SECTION] contacts and callbacks
// [SECTION] queries
// [SECTION] the subsystem
#include "engine/physics/detail/world.h"

#include <BulletCollision/CollisionDispatch/btSimulationIslandManager.h>
#include <BulletCollision/CollisionDispatch/btSphereBoxCollisionAlgorithm.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <exception>
#include <limits>
#include <new>

namespace engine::physics_detail {
namespace {

// =============================================================================================
// [SECTION] helpers: conversions, materials, pair filter

btVector3 Bt(const Vector3& v) { return {v.x, v.y, v.z}; }
Vector3 Glm(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
btQuaternion BtQ(const Quaternion& q) { return {q.x, q.y, q.z, q.w}; }
Quaternion GlmQ(const btQuaternion& q) { return Quaternion(q.w(), q.x(), q.y(), q.z()); }

// Shapes smaller than this are clamped: Bullet's narrow phase degenerates at zero size.
constexpr float kMinExtent = 1e-4f;
// Bodies fall asleep below these speeds (m/s, rad/s); Bullet's defaults (0.8, 1.0) would freeze
// slowly rolling balls.
constexpr float kSleepLinear = 0.05f;
constexpr float kSleepAngular = 0.05f;

// Bullet puts a whole island to sleep or none of it, and a heap in which one ball still moves
// (one landing on it, one leaving it) is one island that never sleeps: most of a level's solver
// rows and contact tests went to balls lying still in boxes and cups. So a body that has lain
// within kSettleDistance of one spot for kSettleTime, slower than kSettleSpeed, and touches
// nothing moving, is held still on its own (World::HoldSettled). It lets go as soon as something
// touching it moves faster than kReleaseSpeed, one of its contacts goes (what it rests on moved
// away or was removed), code moves or pushes it, or after kHeldAtMost, so a heap that could
// still slump (a jam in a funnel, a heap spreading in a cup) gets to try again.
constexpr float kSettleTime = 1.0f;
constexpr float kSettleDistance = 0.01f;
constexpr float kSettleSpeed = 0.2f;
constexpr float kReleaseSpeed = 0.2f;
constexpr float kHeldAtMost = 3.0f;
// Two spheres touch while their surfaces are this close; their manifold's points come and go
// as one rolls on the other, so they are not counted.
constexpr float kTouchGap = 0.01f;

PhysicsSystem* g_system = nullptr;

// Bullet asks for the combined friction and bounce of every contact point in every step, so each
// Bullet object carries its surface itself: friction and restitution in Bullet's own fields and
// the two combine modes in its second user index. Reading them costs nothing Bullet has not
// already loaded; following the object to its collider and material would miss the cache twice
// per side. World::RefreshSurfaces keeps them in step with the materials.
constexpr int kSurfaceTag = 1 << 8;

SurfaceValues SurfaceOfMaterial(const PhysicMaterial* m) {
  SurfaceValues s;
  if (m) {
    s.friction = std::max(0.0f, m->dynamicFriction);
    s.bounce = std::clamp(m->bounciness, 0.0f, 1.0f);
    s.frictionCombine = m->frictionCombine;
    s.bounceCombine = m->bounceCombine;
  }
  return s;
}

void StoreSurface(btCollisionObject& o, const SurfaceValues& s) {
  o.setFriction(s.friction);
  o.setRestitution(s.bounce);
  o.setUserIndex2(kSurfaceTag | (static_cast<int>(s.frictionCombine) & 3) |
                  ((static_cast<int>(s.bounceCombine) & 3) << 2));
}

// Objects that are not ours (no handle, no tag) combine as the default material.
SurfaceValues SurfaceOf(const btCollisionObject* o) {
  const int modes = o->getUserIndex2();
  if (!o->getUserPointer() || modes < 0 || !(modes & kSurfaceTag)) return {};
  return {o->getFriction(), o->getRestitution(), static_cast<PhysicMaterialCombine>(modes & 3),
          static_cast<PhysicMaterialCombine>((modes >> 2) & 3)};
}

btScalar CombinedFriction(const btCollisionObject* a, const btCollisionObject* b) {
  const SurfaceValues sa = SurfaceOf(a), sb = SurfaceOf(b);
  return CombinePhysicValues(sa.friction, sa.frictionCombine, sb.friction, sb.frictionCombine);
}

btScalar CombinedRestitution(const btCollisionObject* a, const btCollisionObject* b) {
  const SurfaceValues sa = SurfaceOf(a), sb = SurfaceOf(b);
  return CombinePhysicValues(sa.bounce, sa.bounceCombine, sb.bounce, sb.bounceCombine);
}

// Which pairs Bullet may even look at; the rules are in physics.h. Bullet asks for every new
// overlap of two boxes, so the answer comes from the objects alone (see BodyKeyOf): following
// them to our records and components would miss the cache several times per pair.
class PairFilter : public btOverlapFilterCallback {
 public:
  explicit PairFilter(const DynamicsWorld& world) : world_(world) {}
  bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
    auto* o0 = static_cast<const btCollisionObject*>(p0->m_clientObject);
    auto* o1 = static_cast<const btCollisionObject*>(p1->m_clientObject);
    if (!o0->getUserPointer() || !o1->getUserPointer()) return false;
    // A body without solids (third user index -1) touches nothing.
    if (o0->getUserIndex3() == -1 || o1->getUserIndex3() == -1) return false;
    const int k0 = o0->getUserIndex(), k1 = o1->getUserIndex();
    if (k0 == 0 && k1 == 0) return false;                                     // both static
    if (k0 != 0 && std::abs(k0) == std::abs(k1)) return false;                // the same body
    if (!o0->hasContactResponse() || !o1->hasContactResponse()) return true;  // a trigger pair
    if (k0 <= 0 && k1 <= 0) return false;
    // A sweep asks about its candidates with the swept body second.
    return !(world_.Sweeping() && world_.SweepMisses(o0, o1));
  }

 private:
  const DynamicsWorld& world_;
};

// The first user index of our Bullet objects: 0 for a static collider; for a body and the
// triggers it owns the body's key, negated when the body is kinematic.
int BodyKeyOf(const BodyState* b) {
  if (!b) return 0;
  const int key = static_cast<int>(b->key);
  return b->rb->isKinematic() ? -key : key;
}

btTransform ColliderPose(const Collider& c) {
  const Transform* t = c.transform();
  return btTransform(BtQ(t->rotation()), Bt(t->TransformPoint(c.center())));
}

btTransform TransformPose(const Transform& t) { return btTransform(BtQ(t.rotation()), Bt(t.position())); }

bool NearlyIdentity(const btTransform& t) {
  return t.getOrigin().length2() < 1e-12f && std::abs(std::abs(t.getRotation().w()) - 1.0f) < 1e-6f;
}

bool SameTransform(const btTransform& a, const btTransform& b) {
  return (a.getOrigin() - b.getOrigin()).length2() < 1e-10f &&
         std::abs(std::abs(a.getRotation().dot(b.getRotation())) - 1.0f) < 1e-6f;
}

// Manifolds and collision algorithms Bullet keeps in its pools.
constexpr int kPoolSize = 1024;

// Steps between two OrderManifolds passes (at the 0.02 s step, about a second of play).
constexpr std::uint32_t kOrderEvery = 50;
// Cell of the curve OrderManifolds sorts along (metres): a little under a small ball's size.
constexpr float kOrderCell = 0.1f;

// Position on a Morton (Z-order) curve over cells of kOrderCell: points close in space are mostly
// close on the curve. 21 bits per axis cover +-100 km.
std::uint64_t MortonKey(const btVector3& p) {
  auto spread = [](float v) {
    float cell = std::floor(v / kOrderCell) + static_cast<float>(1 << 20);
    // Written so that a NaN (a body that blew up) lands in cell 0 instead of an undefined cast.
    if (!(cell > 0.0f)) cell = 0.0f;
    cell = std::min(cell, static_cast<float>((1 << 21) - 1));
    std::uint64_t x = static_cast<std::uint64_t>(cell);
    x = (x | x << 32) & 0x1F00000000FFFFull;
    x = (x | x << 16) & 0x1F0000FF0000FFull;
    x = (x | x << 8) & 0x100F00F00F00F00Full;
    x = (x | x << 4) & 0x10C30C30C30C30C3ull;
    x = (x | x << 2) & 0x1249249249249249ull;
    return x;
  };
  return spread(p.x()) | spread(p.y()) << 1 | spread(p.z()) << 2;
}

// Bullet damps as v *= (1 - d)^dt; the host engine's drag is v *= 1 / (1 + drag * dt) per step.
float BulletDamping(float drag, float dt) {
  if (drag <= 0 || dt <= 0) return 0;
  return std::clamp(1.0f - std::pow(1.0f + drag * dt, -1.0f / dt), 0.0f, 1.0f);
}

}  // namespace

bool ColliderState::trigger() const { return collider->isTrigger(); }

struct World::Event {
  Ref<Collider> a, b;  // for a trigger pair, `a` is a trigger, so it hears of the entry first
  Ref<Rigidbody> bodyA, bodyB;
  std::uint32_t idA = 0;  // a's record id, to orient the pair's further points
  bool trigger = false;
  Vector3 velocityA{0}, velocityB{0};  // before the step
  struct Point {
    Vector3 point, normal;  // normal from b towards a
    float separation;
  };
  std::vector<Point> points;
};

// =============================================================================================
// [SECTION] registration: colliders and bodies joining and leaving

namespace {

// Bullet tells of a manifold's first point and of its last going, through process-wide hooks. The
// hooks find the world from the objects; objects of other Bullet worlds in the process carry
// Bullet's default tag (-1) and are left alone.
World* WorldOfObjects(const btCollisionObject* o0, const btCollisionObject* o1) {
  if (o0->getUserIndex3() < 0 || o1->getUserIndex3() < 0) return nullptr;
  auto* h = static_cast<const Handle*>(o0->getUserPointer());
  if (!h || !o1->getUserPointer()) return nullptr;
  return h->kind == Handle::Kind::Collider ? static_cast<const ColliderState*>(h)->world
                                           : static_cast<const BodyState*>(h)->world;
}

World* WorldOfManifold(const btPersistentManifold* m) { return WorldOfObjects(m->getBody0(), m->getBody1()); }

// Bullet's sphere-sphere test empties its manifold and adds the point again in every step, so each
// ball touching another ends and starts its contact once a step: a thousand pairs of hook calls
// in a 500-ball level. An ended manifold is therefore held back until the next hook call; when
// that is the same manifold starting again between the same objects, the two cancel out. The
// hold reads nothing but the manifold, which Bullet has just used. Our objects live until their
// world has settled what it holds (see World::RemoveColliderObject), so the objects kept here
// are still there when it is settled.
struct HeldEnd {
  btPersistentManifold* manifold = nullptr;
  const btCollisionObject* o0 = nullptr;
  const btCollisionObject* o1 = nullptr;
};
HeldEnd g_heldEnd;

void ContactStarted(btPersistentManifold* const& m) {
  if (g_heldEnd.manifold == m && g_heldEnd.o0 == m->getBody0() && g_heldEnd.o1 == m->getBody1()) {
    g_heldEnd = {};
    return;
  }
  World::SettleHeldEnd();
  if (World* w = WorldOfManifold(m)) w->ManifoldStarted(m);
}

void ContactEnded(btPersistentManifold* const& m) {
  World::SettleHeldEnd();
  // Objects of other Bullet worlds in the process may go right after; they are not held.
  if (m->getBody0()->getUserIndex3() < 0 || m->getBody1()->getUserIndex3() < 0) return;
  g_heldEnd = {m, m->getBody0(), m->getBody1()};
}

// The hooks are installed while any world lives, and what was there before comes back after.
int g_liveWorlds = 0;
ContactStartedCallback g_savedStarted = nullptr;
ContactEndedCallback g_savedEnded = nullptr;

}  // namespace

void DynamicsWorld::ReleasePredictiveOf(const btCollisionObject* o) {
  btCollisionObject* standIn = nullptr;
  for (int i = 0; i < m_predictiveManifolds.size(); ++i) {
    btPersistentManifold* m = m_predictiveManifolds[i];
    const btCollisionObject* b0 = m->getBody0();
    const btCollisionObject* b1 = m->getBody1();
    if (b0 != o && b1 != o) continue;
    m->clearManifold();
    if (!standIn) {
      // Not ours to the hooks and the contact collection (no tag, no handle), never in the world.
      auto made = std::make_unique<btCollisionObject>();
      made->setWorldTransform(o->getWorldTransform());
      made->setCollisionFlags(o->getCollisionFlags());
      standIn = made.get();
      standIns_.push_back(std::move(made));
    }
    m->setBodies(b0 == o ? standIn : b0, b1 == o ? standIn : b1);
  }
}

namespace {

// One of our static colliders (see DynamicsWorld in world.h): flags and tags are set before the
// object joins the world and never change while it is in it.
bool StaysOutOfPasses(const btCollisionObject* o) {
  return o->getInternalType() == btCollisionObject::CO_COLLISION_OBJECT && o->getUserPointer() &&
         o->getUserIndex() == 0 && o->isStaticObject() && !o->isKinematicObject();
}

// Bullet's island passes over the objects DynamicsWorld::Movable lists; otherwise as Bullet's own
// (with static objects out of the union-find, as Bullet builds it).
class IslandManager final : public btSimulationIslandManager {
 public:
  explicit IslandManager(DynamicsWorld& world) : world_(world) {}

  void updateActivationState(btCollisionWorld* colWorld, btDispatcher* dispatcher) override {
    int index = 0;
    for (btCollisionObject* o : world_.Movable()) {
      if (!o->isStaticOrKinematicObject()) o->setIslandTag(index++);
      o->setCompanionId(-1);
      o->setHitFraction(1);
    }
    initUnionFind(index);
    findUnions(dispatcher, colWorld);
  }

  void storeIslandActivationState(btCollisionWorld*) override {
    int index = 0;
    for (btCollisionObject* o : world_.Movable()) {
      if (!o->isStaticOrKinematicObject()) {
        o->setIslandTag(getUnionFind().find(index));
        // Where buildIslands finds the object: its index in the world's object array.
        getUnionFind().getElement(index).m_sz = o->getWorldArrayIndex();
        o->setCompanionId(-1);
        ++index;
      } else {
        o->setIslandTag(-1);
        o->setCompanionId(-2);
      }
    }
  }

 private:
  DynamicsWorld& world_;
};

}  // namespace

DynamicsWorld::DynamicsWorld(btDispatcher* dispatcher, btBroadphaseInterface* broadphase, btConstraintSolver* solver,
                             btCollisionConfiguration* config)
    : btDiscreteDynamicsWorld(dispatcher, broadphase, solver, config) {
  // Bullet's own manager is replaced as Bullet made it; the base destructor frees ours likewise.
  const bool split = m_islandManager->getSplitIslands();
  if (m_ownsIslandManager) {
    m_islandManager->~btSimulationIslandManager();
    btAlignedFree(m_islandManager);
  }
  m_islandManager = new (btAlignedAlloc(sizeof(IslandManager), 16)) IslandManager(*this);
  m_islandManager->setSplitIslands(split);
  m_ownsIslandManager = true;
}

void DynamicsWorld::addCollisionObject(btCollisionObject* o, int group, int mask) {
  btDiscreteDynamicsWorld::addCollisionObject(o, group, mask);
  if (StaysOutOfPasses(o)) {
    // What Bullet's passes would write into it, once.
    o->setIslandTag(-1);
    o->setCompanionId(-2);
    o->setHitFraction(1);
    return;
  }
  // It took the last index, so the list stays in order.
  movable_.push_back(o);
}

void DynamicsWorld::Forget(btCollisionObject* o) {
  // Removal moves the world's last object into the hole; when that one is in the list, the list's
  // order is found again when next asked.
  const int n = m_collisionObjects.size();
  if (n > 0 && m_collisionObjects[n - 1] != o && !StaysOutOfPasses(m_collisionObjects[n - 1])) movableSorted_ = false;
  if (!StaysOutOfPasses(o)) std::erase(movable_, o);
}

const std::vector<btCollisionObject*>& DynamicsWorld::Movable() {
  if (!movableSorted_) {
    std::sort(movable_.begin(), movable_.end(), [](const btCollisionObject* a, const btCollisionObject* b) {
      return a->getWorldArrayIndex() < b->getWorldArrayIndex();
    });
    movableSorted_ = true;
  }
  return movable_;
}

void DynamicsWorld::updateAabbs() {
  if (m_forceUpdateAllAabbs) {
    btDiscreteDynamicsWorld::updateAabbs();
    return;
  }
  for (btCollisionObject* o : Movable())
    if (o->isActive()) updateSingleAabb(o);
}

void DynamicsWorld::saveKinematicState(btScalar timeStep) {
  for (btCollisionObject* o : Movable()) {
    btRigidBody* body = btRigidBody::upcast(o);
    if (body && body->getActivationState() != ISLAND_SLEEPING && body->isKinematicObject())
      body->saveKinematicState(timeStep);
  }
}

namespace {

// Bullet's sweep of a fast body casts a sphere of the body's swept radius from where the body is
// to where it would move in the step (btContinuousConvexCollision, no allowed penetration)
// against each object the sweep's box passes, as that object is now; the cast reports a hit
// only where the two come within kCastHit of each other. A falling ball's sweep passes the
// sand pieces and balls around it and clears most of them by far, and each cast against them
// runs GJK a few times to find nothing. A lower bound on the distance (the segment's box in the
// other's frame against the other box, or the segment against the other ball's centre) shows
// those without the cast, so the hits, and everything Bullet makes of them, stay the same. The
// bound must clear the hit distance by kSweepSlack, far above the rounding of either side.
constexpr btScalar kCastHit = 0.001f;
constexpr btScalar kSweepSlack = 0.01f;

// Restores the sweeps' step to 0 however the pass ends.
struct SweepScope {
  SweepScope(btScalar& step, btScalar value) : step_(step) { step_ = value; }
  ~SweepScope() { step_ = 0; }
  SweepScope(const SweepScope&) = delete;
  SweepScope& operator=(const SweepScope&) = delete;
  btScalar& step_;
};

}  // namespace

bool DynamicsWorld::SweepMisses(const btCollisionObject* other, const btCollisionObject* swept) const {
  const btRigidBody* body = btRigidBody::upcast(swept);
  if (!body || body->isStaticOrKinematicObject()) return false;
  const btVector3& from = body->getWorldTransform().getOrigin();
  const btVector3 to = from + body->getLinearVelocity() * sweepStep_;
  const btScalar reach = body->getCcdSweptSphereRadius() + kCastHit + kSweepSlack;
  const btCollisionShape* shape = other->getCollisionShape();
  const btTransform& at = other->getWorldTransform();
  if (shape->getShapeType() == SPHERE_SHAPE_PROXYTYPE) {
    const btScalar clear = reach + static_cast<const btSphereShape*>(shape)->getRadius();
    const btVector3 path = to - from, toCentre = at.getOrigin() - from;
    const btScalar length2 = path.length2();
    const btScalar t = length2 > 0 ? std::clamp(toCentre.dot(path) / length2, btScalar(0), btScalar(1)) : btScalar(0);
    return (toCentre - path * t).length2() > clear * clear;
  }
  if (shape->getShapeType() == BOX_SHAPE_PROXYTYPE) {
    // The box with its margin holds the rounded box GJK sees.
    const btVector3 half = static_cast<const btBoxShape*>(shape)->getHalfExtentsWithMargin();
    const btVector3 a = at.invXform(from), b = at.invXform(to);
    btVector3 gap(0, 0, 0);
    for (int i = 0; i < 3; ++i)
      gap[i] = std::max({btScalar(0), std::min(a[i], b[i]) - half[i], -half[i] - std::max(a[i], b[i])});
    return gap.length2() > reach * reach;
  }
  return false;
}

void DynamicsWorld::createPredictiveContacts(btScalar timeStep) {
  SweepScope sweeping(sweepStep_, timeStep);
  // Releases the last step's predictive manifolds before making this step's.
  btDiscreteDynamicsWorld::createPredictiveContacts(timeStep);
  standIns_.clear();
}

void DynamicsWorld::integrateTransforms(btScalar timeStep) {
  SweepScope sweeping(sweepStep_, timeStep);
  btDiscreteDynamicsWorld::integrateTransforms(timeStep);
}

void DynamicsWorld::removeCollisionObject(btCollisionObject* o) {
  ReleasePredictiveOf(o);
  if (staticsApart && StaysOutOfPasses(o)) {
    Forget(o);
    RemoveStatic(o);
    return;
  }
  // A rigid body goes on through removeRigidBody, which forgets it.
  if (!btRigidBody::upcast(o)) Forget(o);
  btDiscreteDynamicsWorld::removeCollisionObject(o);
}

// btCollisionWorld::removeCollisionObject step for step (its pair cache's cleanProxyFromPairs,
// then the broadphase's destroyProxy, then the object array), with the object's pairs found by
// one look-up per movable object. The pairs are cleaned and removed in the order Bullet's walks
// over the pair array meet them, so the pair array and the dispatcher's manifolds come out in
// the same order, and so does every later step.
void DynamicsWorld::RemoveStatic(btCollisionObject* o) {
  if (btBroadphaseProxy* proxy = o->getBroadphaseHandle()) {
    btOverlappingPairCache* cache = m_broadphasePairCache->getOverlappingPairCache();
    const btBroadphasePairArray& pairs = cache->getOverlappingPairArray();
    partners_.clear();
    for (btCollisionObject* m : movable_)
      if (btBroadphaseProxy* other = m->getBroadphaseHandle(); other && cache->findPair(proxy, other))
        partners_.push_back(other);
    const auto index = [&](btBroadphaseProxy* other) { return cache->findPair(proxy, other) - &pairs[0]; };
    // The cleaning walk visits every pair in the array's order.
    std::sort(partners_.begin(), partners_.end(),
              [&](btBroadphaseProxy* a, btBroadphaseProxy* b) { return index(a) < index(b); });
    for (btBroadphaseProxy* other : partners_) cache->cleanOverlappingPair(*cache->findPair(proxy, other), m_dispatcher1);
    // destroyProxy: out of its tree and its stage's list, its pairs removed, freed.
    auto* broadphase = static_cast<btDbvtBroadphase*>(m_broadphasePairCache);
    auto* p = static_cast<btDbvtProxy*>(proxy);
    broadphase->m_sets[p->stage == btDbvtBroadphase::STAGECOUNT ? 1 : 0].remove(p->leaf);
    if (p->links[0])
      p->links[0]->links[1] = p->links[1];
    else
      broadphase->m_stageRoots[p->stage] = p->links[1];
    if (p->links[1]) p->links[1]->links[0] = p->links[0];
    // The removing walk takes out the pair it stands on and looks next at the array's last pair,
    // moved into the hole: it removes the object's pairs lowest index first.
    while (!partners_.empty()) {
      auto lowest = std::min_element(partners_.begin(), partners_.end(),
                                     [&](btBroadphaseProxy* a, btBroadphaseProxy* b) { return index(a) < index(b); });
      const btBroadphasePair* pair = cache->findPair(proxy, *lowest);
      cache->removeOverlappingPair(pair->m_pProxy0, pair->m_pProxy1, m_dispatcher1);
      partners_.erase(lowest);
    }
    btAlignedFree(p);
    broadphase->m_needcleanup = true;
    o->setBroadphaseHandle(nullptr);
  }
  const int i = o->getWorldArrayIndex();
  if (i >= 0 && i < m_collisionObjects.size()) {
    m_collisionObjects.swap(i, m_collisionObjects.size() - 1);
    m_collisionObjects.pop_back();
    if (i < m_collisionObjects.size()) m_collisionObjects[i]->setWorldArrayIndex(i);
  } else {
    m_collisionObjects.remove(o);
  }
  o->setWorldArrayIndex(-1);
}

void DynamicsWorld::removeRigidBody(btRigidBody* body) {
  ReleasePredictiveOf(body);
  Forget(body);
  btDiscreteDynamicsWorld::removeRigidBody(body);
}

// A sphere and a box take Bullet's exact sphere-box test: the closest point of the rounded box
// (its margin kept, as the general convex test keeps it) to the sphere's centre. The general one
// runs GJK for every ball against every sand piece it touches, and its penetration solver
// whenever the sphere's centre lies inside the box (a dig ring's over every sand piece it takes).
CollisionAlgorithms::CollisionAlgorithms(btCollisionConfiguration&, btCollisionDispatcher& dispatcher) {
  auto sphereBox = std::make_unique<btSphereBoxCollisionAlgorithm::CreateFunc>();
  auto boxSphere = std::make_unique<btSphereBoxCollisionAlgorithm::CreateFunc>();
  boxSphere->m_swapped = true;
  dispatcher.registerCollisionCreateFunc(SPHERE_SHAPE_PROXYTYPE, BOX_SHAPE_PROXYTYPE, sphereBox.get());
  dispatcher.registerCollisionCreateFunc(BOX_SHAPE_PROXYTYPE, SPHERE_SHAPE_PROXYTYPE, boxSphere.get());
  sphereBox_ = std::move(sphereBox);
  boxSphere_ = std::move(boxSphere);
}

CollisionAlgorithms::~CollisionAlgorithms() = default;

void World::SettleHeldEnd() {
  if (!g_heldEnd.manifold) return;
  const HeldEnd held = g_heldEnd;
  g_heldEnd = {};
  if (World* w = WorldOfObjects(held.o0, held.o1)) w->ManifoldEnded(held.manifold);
}

World::World(Scene* scene) : scene_(scene) {
  if (g_liveWorlds++ == 0) {
    g_savedStarted = gContactStartedCallback;
    g_savedEnded = gContactEndedCallback;
    gContactStartedCallback = &ContactStarted;
    gContactEndedCallback = &ContactEnded;
  }
  // Bullet's pools hold 4,096 manifolds and algorithms each (4.4 MiB, every page written when
  // made); a level peaks at 600-850 touching pairs, and past the pool Bullet takes the heap.
  btDefaultCollisionConstructionInfo pools;
  pools.m_defaultMaxPersistentManifoldPoolSize = kPoolSize;
  pools.m_defaultMaxCollisionAlgorithmPoolSize = kPoolSize;
  config_ = std::make_unique<btDefaultCollisionConfiguration>(pools);
  dispatcher_ = std::make_unique<Dispatcher>(config_.get());
  algorithms_ = std::make_unique<CollisionAlgorithms>(*config_, *dispatcher_);
  // The dynamic tree: thousands of static boxes come and go, which sweep-and-prune handles badly.
  broadphase_ = std::make_unique<btDbvtBroadphase>();
  solver_ = std::make_unique<Solver>();
  world_ = std::make_unique<DynamicsWorld>(dispatcher_.get(), broadphase_.get(), solver_.get(), config_.get());
  filter_ = std::make_unique<PairFilter>(*world_);
  world_->getPairCache()->setOverlapFilterCallback(filter_.get());
  world_->staticsApart = true;  // PairFilter refuses pairs of two statics
  // Static objects are kept asleep and their boxes updated only when they move.
  world_->setForceUpdateAllAabbs(false);
  gravity_ = Physics::gravity;
  world_->setGravity(Bt(gravity_));
}

World::~World() {
  DetachAll();
  if (--g_liveWorlds == 0) {
    gContactStartedCallback = g_savedStarted;
    gContactEndedCallback = g_savedEnded;
  }
}

void World::DetachAll() {
  for (auto& b : bodies_) {
    if (b->body) {
      b->rb->velocity_ = Glm(b->body->getLinearVelocity());
      b->rb->angularVelocity_ = Glm(b->body->getAngularVelocity());
    }
    RemoveBodyObject(*b);
    b->rb->state_ = nullptr;
  }
  for (auto& c : colliders_) {
    RemoveColliderObject(*c);
    c->collider->state_ = nullptr;
  }
  bodies_.clear();
  colliders_.clear();
  pendingResolve_.clear();
  retiredShapes_.clear();
  // Every manifold went with its objects.
  touching_.Clear();
  tracked_.Clear();
  unsettled_.clear();
  doubtful_.clear();
  freeIds_.clear();
  releasedIds_.clear();
  nextId_ = 1;
  freeBodyKeys_.clear();
  nextBodyKey_ = 1;
  materials_.clear();
}

void World::AddCollider(Collider* c) {
  if (c->state_) return;
  auto st = std::make_unique<ColliderState>();
  st->collider = c;
  st->transform = c->transform();
  st->world = this;
  if (freeIds_.empty()) {
    st->id = nextId_++;
  } else {
    st->id = freeIds_.back();
    freeIds_.pop_back();
  }
  st->slot = colliders_.size();
  c->state_ = st.get();
  pendingResolve_.push_back(st.get());
  anyDirty_ = true;
  colliders_.push_back(std::move(st));
}

void World::RemoveCollider(Collider* c) {
  ColliderState* st = c->state_;
  if (!st) return;
  DetachFromBody(*st);
  RemoveColliderObject(*st);
  std::erase(pendingResolve_, st);
  c->state_ = nullptr;
  // Pairs are keyed by the record's id: a collider enabled again gets another and enters again,
  // and the old pairs drop out at the next step, after which the id may be given out again.
  releasedIds_.push_back(st->id);
  const std::size_t slot = st->slot;
  if (slot + 1 != colliders_.size()) {
    colliders_[slot] = std::move(colliders_.back());
    colliders_[slot]->slot = slot;
  }
  colliders_.pop_back();
}

void World::ColliderChanged(Collider* c) {
  ColliderState* st = c->state_;
  if (!st) return;
  st->dirty = true;
  if (st->body) st->body->dirty = true;
  anyDirty_ = true;
}

void World::AddBody(Rigidbody* rb) {
  if (rb->state_) return;
  auto st = std::make_unique<BodyState>();
  st->rb = rb;
  st->transform = rb->transform();
  st->world = this;
  st->slot = bodies_.size();
  if (freeBodyKeys_.empty()) {
    st->key = nextBodyKey_++;
  } else {
    st->key = freeBodyKeys_.back();
    freeBodyKeys_.pop_back();
  }
  rb->state_ = st.get();
  bodies_.push_back(std::move(st));
  anyDirty_ = true;
  // Colliders below it may belong to another body or be static so far; they are sorted out at the
  // next sync, when the whole hierarchy's OnEnable calls have run.
  for (Collider* c : rb->gameObject()->GetComponentsInChildren<Collider>())
    if (c->state_ && c->state_->world == this) pendingResolve_.push_back(c->state_);
}

void World::RemoveBody(Rigidbody* rb) {
  BodyState* st = rb->state_;
  if (!st) return;
  if (st->body) {
    rb->velocity_ = Glm(st->body->getLinearVelocity());
    rb->angularVelocity_ = Glm(st->body->getAngularVelocity());
  }
  std::vector<ColliderState*> attached = st->colliders;
  for (ColliderState* c : attached) {
    DetachFromBody(*c);
    RemoveColliderObject(*c);
    c->dirty = true;
    pendingResolve_.push_back(c);
  }
  RemoveBodyObject(*st);
  // Its objects are gone from Bullet, so another body may take the key at once.
  freeBodyKeys_.push_back(st->key);
  rb->state_ = nullptr;
  anyDirty_ = true;
  const std::size_t slot = st->slot;
  if (slot + 1 != bodies_.size()) {
    bodies_[slot] = std::move(bodies_.back());
    bodies_[slot]->slot = slot;
  }
  bodies_.pop_back();
}

void World::BodyChanged(Rigidbody* rb) {
  if (!rb->state_) return;
  rb->state_->dirty = true;
  anyDirty_ = true;
}

void World::DetachFromBody(ColliderState& c) {
  BodyState* b = c.body;
  if (!b) return;
  std::erase(b->colliders, &c);
  if (std::find(b->solids.begin(), b->solids.end(), &c) != b->solids.end()) {
    std::erase(b->solids, &c);
    // The body's Bullet shape still points at this shape until the body is rebuilt.
    if (c.shape) retiredShapes_.push_back(std::move(c.shape));
    if (c.meshArrays) retiredArrays_.push_back(std::move(c.meshArrays));
  }
  b->dirty = true;
  anyDirty_ = true;
  c.body = nullptr;
  c.childIndex = -1;
  c.dirty = true;
}

void World::Resolve(ColliderState& c) {
  Rigidbody* rb = c.collider->gameObject()->GetComponentInParent<Rigidbody>();
  BodyState* owner = rb && rb->state_ && rb->state_->world == this ? rb->state_ : nullptr;
  if (owner == c.body && !c.dirty) return;
  if (owner != c.body) {
    DetachFromBody(c);
    RemoveColliderObject(c);
    if (owner) {
      c.body = owner;
      owner->colliders.push_back(&c);
      owner->dirty = true;
    }
  }
  c.dirty = true;
  anyDirty_ = true;
}

// =============================================================================================
// [SECTION] building Bullet objects

std::unique_ptr<btCollisionShape> World::BuildShape(ColliderState& c, bool forDynamicBody) {
  Collider* col = c.collider;
  const Vector3 s = glm::abs(col->transform()->lossyScale());
  const float maxScale = std::max({s.x, s.y, s.z});
  c.meshArrays.reset();
  if (auto* sphere = dynamic_cast<SphereCollider*>(col)) {
    return std::make_unique<btSphereShape>(std::max(kMinExtent, std::abs(sphere->radius()) * maxScale));
  }
  if (auto* box = dynamic_cast<BoxCollider*>(col)) {
    const Vector3 half = glm::max(glm::abs(box->size()) * s * 0.5f, Vector3(kMinExtent));
    auto shape = std::make_unique<btBoxShape>(Bt(half));
    // Bullet keeps its margin inside the box; small boxes need a smaller one to keep their size.
    shape->setMargin(std::min(0.04f, 0.2f * std::min({half.x, half.y, half.z})));
    return shape;
  }
  if (auto* cap = dynamic_cast<CapsuleCollider*>(col)) {
    const int axis = std::clamp(cap->direction(), 0, 2);
    const float radial = axis == 0 ? std::max(s.y, s.z) : axis == 1 ? std::max(s.x, s.z) : std::max(s.x, s.y);
    const float r = std::max(kMinExtent, std::abs(cap->radius()) * radial);
    const float cylinder = std::max(0.0f, std::abs(cap->height()) * s[axis] - 2 * r);
    if (axis == 0) return std::make_unique<btCapsuleShapeX>(r, cylinder);
    if (axis == 2) return std::make_unique<btCapsuleShapeZ>(r, cylinder);
    return std::make_unique<btCapsuleShape>(r, cylinder);
  }
  if (auto* mesh = dynamic_cast<MeshCollider*>(col)) {
    const auto& verts = mesh->vertices();
    const auto& tris = mesh->triangles();
    const Vector3 scale = col->transform()->lossyScale();
    c.meshIndices.clear();
    bool dropped = tris.size() % 3 != 0;
    for (std::size_t i = 0; i + 2 < tris.size(); i += 3) {
      const int a = tris[i], b = tris[i + 1], d = tris[i + 2];
      const int n = static_cast<int>(verts.size());
      if (a < 0 || b < 0 || d < 0 || a >= n || b >= n || d >= n) {
        dropped = true;
        continue;
      }
      c.meshIndices.insert(c.meshIndices.end(), {a, b, d});
    }
    if (dropped)
      Log::Warningf("physics: MeshCollider '{}': triangles with bad indices were left out", col->gameObject()->name());
    if (c.meshIndices.empty()) {
      Log::Warningf("physics: MeshCollider '{}' has no triangles and collides with nothing", col->gameObject()->name());
      return nullptr;
    }
    if (forDynamicBody || mesh->convex()) {
      if (!mesh->convex())
        Log::Warningf("physics: MeshCollider '{}' on a moving body collides as its convex hull; set convex",
                      col->gameObject()->name());
      auto hull = std::make_unique<btConvexHullShape>();
      for (const Vector3& v : verts) hull->addPoint(Bt(v * scale), false);
      hull->recalcLocalAabb();
      return hull;
    }
    c.meshVertices.clear();
    c.meshVertices.reserve(verts.size() * 3);
    for (const Vector3& v : verts) {
      const Vector3 p = v * scale;
      c.meshVertices.insert(c.meshVertices.end(), {p.x, p.y, p.z});
    }
    c.meshArrays = std::make_unique<btTriangleIndexVertexArray>(
        static_cast<int>(c.meshIndices.size() / 3), c.meshIndices.data(), static_cast<int>(3 * sizeof(int)),
        static_cast<int>(verts.size()), c.meshVertices.data(), static_cast<int>(3 * sizeof(btScalar)));
    return std::make_unique<btBvhTriangleMeshShape>(c.meshArrays.get(), true);
  }
  Log::Warningf("physics: collider type {} on '{}' has no shape", col->TypeName(), col->gameObject()->name());
  return nullptr;
}

void World::WakeAround(const btCollisionObject& o) {
  // Bullet leaves a sleeping body hanging in the air when what it rests on goes away or moves.
  // Only sleeping dynamic bodies are woken, and a level mostly has none or a few, so they are
  // tested one by one against the region (as the broadphase's tree query tests its leaves)
  // instead of walking the tree of thousands of sand boxes.
  if (!o.getBroadphaseHandle()) return;
  if (!sleepersKnown_) {
    sleepers_.clear();
    for (auto& b : bodies_)
      if (b->body && !b->body->isActive()) sleepers_.push_back(b.get());
    sleepersKnown_ = true;
  }
  if (sleepers_.empty()) return;
  const btVector3 margin(0.05f, 0.05f, 0.05f);
  const btDbvtVolume region = btDbvtVolume::FromMM(o.getBroadphaseHandle()->m_aabbMin - margin,
                                                   o.getBroadphaseHandle()->m_aabbMax + margin);
  for (BodyState* b : sleepers_) {
    btRigidBody* body = b->body.get();
    if (!body || body == &o || body->isActive() || !b->dynamic()) continue;
    const auto* proxy = static_cast<const btDbvtProxy*>(body->getBroadphaseHandle());
    if (proxy && Intersect(proxy->leaf->volume, region)) body->activate(true);
  }
}

void World::RemoveColliderObject(ColliderState& c) {
  if (!c.object) return;
  if (c.object->hasContactResponse()) WakeAround(*c.object);
  world_->removeCollisionObject(c.object.get());
  SettleHeldEnd();  // before the object goes: the hooks may hold one of its manifolds
  c.object.reset();
  if (c.staticSlot != ColliderState::kNoSlot) {
    const std::size_t slot = c.staticSlot;
    UnwatchStatic(statics_[slot].transform->gameObject());
    if (slot + 1 != statics_.size()) {
      statics_[slot] = statics_.back();
      statics_[slot].state->staticSlot = slot;
    }
    statics_.pop_back();
    c.staticSlot = ColliderState::kNoSlot;
  }
}

void World::RemoveBodyObject(BodyState& b) {
  sleepersKnown_ = false;
  if (b.body) {
    WakeAround(*b.body);
    world_->removeRigidBody(b.body.get());
    SettleHeldEnd();
    b.body.reset();
  }
  b.compound.reset();
  b.empty.reset();
}

void World::MakeOwnObject(ColliderState& c) {
  auto o = std::make_unique<btCollisionObject>();
  o->setCollisionShape(c.shape.get());
  o->setUserPointer(static_cast<Handle*>(&c));
  o->setUserIndex3(static_cast<int>(c.id));
  o->setUserIndex(BodyKeyOf(c.body));
  int flags = btCollisionObject::CF_STATIC_OBJECT;
  if (c.collider->isTrigger()) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
  o->setCollisionFlags(flags);
  o->setWorldTransform(ColliderPose(*c.collider));
  ApplySurface(*o, c.collider);
  world_->addCollisionObject(o.get(), btBroadphaseProxy::StaticFilter, btBroadphaseProxy::AllFilter);
  // Static colliders sleep so Bullet skips their bounding boxes; a body's trigger follows the body.
  o->forceActivationState(c.body ? ACTIVE_TAG : ISLAND_SLEEPING);
  c.version = c.collider->transform()->worldVersion();
  c.object = std::move(o);
  if (!c.body) {
    c.staticSlot = statics_.size();
    statics_.push_back({c.collider->gameObject()->transform(), c.version, &c});
    WatchStatic(c.collider->gameObject());
  }
}

void World::WatchStatic(GameObject* object) {
  if (++watched_[object] == 1) object->transform()->changeCounter = &staticMoves_;
}

void World::UnwatchStatic(GameObject* object) {
  auto it = watched_.find(object);
  if (it == watched_.end() || --it->second > 0) return;
  watched_.erase(it);
  Transform* t = object->transform();
  if (t->changeCounter == &staticMoves_) t->changeCounter = nullptr;
}

void World::RebuildCollider(ColliderState& c) {
  RemoveColliderObject(c);
  c.shape.reset();
  c.dirty = false;
  c.scale = c.collider->transform()->lossyScale();
  c.shape = BuildShape(c, false);
  if (c.shape) MakeOwnObject(c);
}

void World::ApplySettings(BodyState& b) {
  Rigidbody* rb = b.rb;
  btRigidBody* body = b.body.get();
  const auto c = rb->constraints();
  using RC = RigidbodyConstraints;
  body->setLinearFactor(btVector3(HasFlag(c, RC::FreezePositionX) ? 0 : 1, HasFlag(c, RC::FreezePositionY) ? 0 : 1,
                                  HasFlag(c, RC::FreezePositionZ) ? 0 : 1));
  body->setAngularFactor(btVector3(HasFlag(c, RC::FreezeRotationX) ? 0 : 1, HasFlag(c, RC::FreezeRotationY) ? 0 : 1,
                                   HasFlag(c, RC::FreezeRotationZ) ? 0 : 1));
  body->setDamping(BulletDamping(rb->drag(), dampingStep_), BulletDamping(rb->angularDrag(), dampingStep_));
  body->setSleepingThresholds(kSleepLinear, kSleepAngular);
  if (rb->useGravity()) {
    body->setFlags(body->getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
    body->setGravity(Bt(gravity_));
  } else {
    body->setFlags(body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
    body->setGravity(btVector3(0, 0, 0));
  }
}

// Static to Bullet: out of the islands, the integration and the solver's moving bodies, and its
// pairs with other still things are not tested. The body stays in the world's lists, so the
// contacts it has keep their manifolds and callbacks.
void World::Hold(BodyState& b) {
  b.held = true;
  b.heldFor = 0;
  b.heldTouching = b.touching;
  b.body->setLinearVelocity(btVector3(0, 0, 0));
  b.body->setAngularVelocity(btVector3(0, 0, 0));
  b.body->setMassProps(0, btVector3(0, 0, 0));
  b.body->updateInertiaTensor();
  b.body->forceActivationState(ISLAND_SLEEPING);
  sleepersKnown_ = false;  // WakeAround must see it
}

void World::Release(BodyState& b) {
  if (!b.held || !b.body) return;
  b.held = false;
  b.settledFor = 0;
  ApplyMass(b);
  b.body->forceActivationState(ACTIVE_TAG);
  b.body->setDeactivationTime(0);
}

void World::HoldSettled(float dt) {
  // Who settled: only held bodies and those about to be held need their contacts counted.
  bool anyWatched = false;
  for (auto& up : bodies_) {
    BodyState& b = *up;
    b.watched = false;
    if (!b.body || !b.dynamic() || b.solids.empty()) continue;
    if (!b.held) {
      if (!b.body->isActive()) continue;
      const btVector3& p = b.body->getWorldTransform().getOrigin();
      if (b.settledFor == 0 || (p - b.settledAt).length2() > kSettleDistance * kSettleDistance) {
        b.settledAt = p;
        b.settledFor = 0;
      }
      const bool slow = b.body->getLinearVelocity().length2() < kSettleSpeed * kSettleSpeed;
      b.settledFor = slow ? b.settledFor + dt : 0;
      if (b.settledFor < kSettleTime) continue;
    }
    b.watched = true;
    b.touching = 0;
    b.movedNear = false;
    anyWatched = true;
  }
  if (!anyWatched) return;
  auto bodyOf = [](const btCollisionObject* o) -> BodyState* {
    auto* h = static_cast<Handle*>(o->getUserPointer());
    return h && h->kind == Handle::Kind::Body ? static_cast<BodyState*>(h) : nullptr;
  };
  auto moving = [](const BodyState* x) {
    if (!x || x->held || !x->body->isActive()) return false;
    if (!x->dynamic()) return true;  // a kinematic body pushes whatever it touches
    const float v2 = std::max(x->body->getLinearVelocity().length2(), Bt(x->preVelocity).length2());
    return v2 > kReleaseSpeed * kReleaseSpeed;
  };
  const int n = dispatcher_->getNumManifolds();
  btPersistentManifold** manifolds = dispatcher_->getInternalManifoldPointer();
  for (int i = 0; i < n; ++i) {
    const btPersistentManifold* m = manifolds[i];
    const btCollisionObject* o0 = m->getBody0();
    const btCollisionObject* o1 = m->getBody1();
    BodyState* a = bodyOf(o0);
    BodyState* b = bodyOf(o1);
    const bool watchA = a && a->watched, watchB = b && b->watched;
    if (!watchA && !watchB) continue;
    bool touch = m->getNumContacts() > 0;
    const btCollisionShape* s0 = o0->getCollisionShape();
    const btCollisionShape* s1 = o1->getCollisionShape();
    if (s0->getShapeType() == SPHERE_SHAPE_PROXYTYPE && s1->getShapeType() == SPHERE_SHAPE_PROXYTYPE) {
      const float reach = static_cast<const btSphereShape*>(s0)->getRadius() +
                          static_cast<const btSphereShape*>(s1)->getRadius() + kTouchGap;
      touch = (o0->getWorldTransform().getOrigin() - o1->getWorldTransform().getOrigin()).length2() <= reach * reach;
    }
    if (!touch) continue;
    if (watchA) {
      ++a->touching;
      a->movedNear = a->movedNear || moving(b);
    }
    if (watchB) {
      ++b->touching;
      b->movedNear = b->movedNear || moving(a);
    }
  }
  for (auto& up : bodies_) {
    BodyState& b = *up;
    if (!b.watched) continue;
    if (!b.held) {
      if (!b.movedNear) Hold(b);
      continue;
    }
    b.heldFor += dt;
    if (b.movedNear || b.touching < b.heldTouching || b.heldFor >= kHeldAtMost)
      Release(b);
    else
      b.heldTouching = b.touching;
  }
}

void World::ApplyMass(BodyState& b) {
  if (!b.body || !b.dynamic()) return;
  if (b.held) {
    Release(b);  // which comes back here with the body's mass
    return;
  }
  const float mass = b.rb->mass();
  btVector3 inertia(0, 0, 0);
  if (!b.solids.empty()) b.body->getCollisionShape()->calculateLocalInertia(mass, inertia);
  b.body->setMassProps(mass, inertia);
  b.body->updateInertiaTensor();
  if (b.rb->useGravity()) b.body->setGravity(Bt(gravity_));
}

void World::ApplySurface(btCollisionObject& o, const Collider* source) {
  const PhysicMaterial* m = source ? source->material() : nullptr;
  if (m) {
    auto it = materials_.find(m);
    // A dead entry at this address belonged to a destroyed material: the new one replaces it.
    if (it == materials_.end() || it->second.material.get() != m)
      materials_[m] = MaterialWatch{Ref<PhysicMaterial>(const_cast<PhysicMaterial*>(m)), SurfaceOfMaterial(m)};
  }
  StoreSurface(o, SurfaceOfMaterial(m));
}

void World::MaterialChanged(Collider* c) {
  ColliderState* st = c->state_;
  if (!st) return;
  if (st->object) ApplySurface(*st->object, c);
  BodyState* b = st->body;
  if (b && b->body && !b->solids.empty() && b->solids.front() == st) ApplySurface(*b->body, c);
}

void World::RefreshSurfaces() {
  bool changed = false;
  for (const auto& [raw, watch] : materials_) {
    const PhysicMaterial* m = watch.material.get();
    if (m != raw || SurfaceOfMaterial(m) != watch.seen) {
      changed = true;
      break;
    }
  }
  if (!changed) return;
  // Rare (code changed a material's fields, or destroyed one): rewrite every object, which also
  // drops the materials no longer in use from the watch list.
  materials_.clear();
  for (auto& c : colliders_)
    if (c->object) ApplySurface(*c->object, c->collider);
  for (auto& b : bodies_)
    if (b->body) ApplySurface(*b->body, b->solids.empty() ? nullptr : b->solids.front()->collider);
}

void World::RebuildBody(BodyState& b) {
  Rigidbody* rb = b.rb;
  const bool had = b.body != nullptr;
  Vector3 lin = rb->velocity_, ang = rb->angularVelocity_;
  if (had) {
    lin = Glm(b.body->getLinearVelocity());
    ang = Glm(b.body->getAngularVelocity());
  }
  RemoveBodyObject(b);
  for (ColliderState* c : b.colliders) {
    RemoveColliderObject(*c);
    c->shape.reset();
    c->childIndex = -1;
  }
  b.solids.clear();
  b.sole = nullptr;
  b.dirty = false;

  Transform* t = rb->transform();
  const btTransform bodyPose = TransformPose(*t);
  const btTransform toBody = bodyPose.inverse();
  const bool kinematic = rb->isKinematic();
  for (ColliderState* c : b.colliders) {
    c->dirty = false;
    c->scale = c->collider->transform()->lossyScale();
    c->version = c->collider->transform()->worldVersion();
    c->shape = BuildShape(*c, !kinematic && !c->trigger());
    if (!c->shape) continue;
    if (c->trigger())
      MakeOwnObject(*c);
    else
      b.solids.push_back(c);
  }

  btCollisionShape* shape = nullptr;
  if (b.solids.empty()) {
    b.empty = std::make_unique<btEmptyShape>();
    shape = b.empty.get();
  } else if (b.solids.size() == 1 && NearlyIdentity(toBody * ColliderPose(*b.solids[0]->collider))) {
    shape = b.solids[0]->shape.get();
    b.solids[0]->local = btTransform::getIdentity();
    b.sole = b.solids[0];
  } else {
    b.compound = std::make_unique<btCompoundShape>();
    for (std::size_t i = 0; i < b.solids.size(); ++i) {
      ColliderState* c = b.solids[i];
      c->local = toBody * ColliderPose(*c->collider);
      c->childIndex = static_cast<int>(i);
      b.compound->addChildShape(c->local, c->shape.get());
    }
    shape = b.compound.get();
  }

  const float mass = kinematic ? 0.0f : rb->mass();
  btVector3 inertia(0, 0, 0);
  if (mass > 0 && !b.solids.empty()) shape->calculateLocalInertia(mass, inertia);
  btRigidBody::btRigidBodyConstructionInfo info(mass, kinematic ? &b.motion : nullptr, shape, inertia);
  b.body = std::make_unique<btRigidBody>(info);
  b.held = false;
  b.settledFor = 0;
  b.body->setUserPointer(static_cast<Handle*>(&b));
  // The collider a contact on the body belongs to: the sole one's id, or per point (0), or none.
  b.body->setUserIndex3(b.sole ? static_cast<int>(b.sole->id) : b.solids.empty() ? -1 : 0);
  b.body->setUserIndex(BodyKeyOf(&b));
  // Bullet combines per object, so a compound body uses its first solid collider's material.
  ApplySurface(*b.body, b.solids.empty() ? nullptr : b.solids.front()->collider);
  b.body->setWorldTransform(bodyPose);
  b.body->setInterpolationWorldTransform(bodyPose);
  b.motion.pose = bodyPose;
  if (kinematic) {
    b.body->setCollisionFlags(b.body->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
    b.body->setActivationState(DISABLE_DEACTIVATION);
  }
  if (!kinematic && !b.solids.empty()) {
    // A body that moves more than half its thinnest part in one step is swept, so fast balls do
    // not pass through thin ground or small boxes between two steps.
    float thinnest = std::numeric_limits<float>::max();
    for (ColliderState* c : b.solids) {
      btVector3 lo, hi;
      c->shape->getAabb(btTransform::getIdentity(), lo, hi);
      const btVector3 half = (hi - lo) * 0.5f;
      thinnest = std::min({thinnest, half.x(), half.y(), half.z()});
    }
    b.body->setCcdMotionThreshold(0.5f * thinnest);
    b.body->setCcdSweptSphereRadius(0.8f * thinnest);
  }
  world_->addRigidBody(b.body.get(), btBroadphaseProxy::DefaultFilter, btBroadphaseProxy::AllFilter);
  ApplySettings(b);
  if (!kinematic) {
    b.body->setLinearVelocity(Bt(lin) * b.body->getLinearFactor());
    b.body->setAngularVelocity(Bt(ang) * b.body->getAngularFactor());
    if (!had && rb->sleepRequested_) b.body->setActivationState(ISLAND_SLEEPING);
  }
  b.version = t->worldVersion();
  sleepersKnown_ = false;
}

// =============================================================================================
// [SECTION] the step: push, simulate, pull

void World::Sync(bool pushMoved) {
  if (!pendingResolve_.empty()) {
    std::vector<ColliderState*> list;
    list.swap(pendingResolve_);
    for (ColliderState* c : list) Resolve(*c);
  }
  if (pushMoved) PushTransforms();
  if (anyDirty_) {
    anyDirty_ = false;
    for (auto& c : colliders_)
      if (c->dirty && !c->body) RebuildCollider(*c);
    for (auto& b : bodies_)
      if (b->dirty) RebuildBody(*b);
    retiredShapes_.clear();
    retiredArrays_.clear();
  }
}

// A collider with an object of its own was moved by code: follow it, or rebuild it when rescaled.
void World::PushCollider(ColliderState& c) {
  const Transform* t = c.collider->transform();
  c.version = t->worldVersion();
  if (t->lossyScale() != c.scale) {
    c.dirty = true;
    if (c.body) c.body->dirty = true;
    anyDirty_ = true;
    return;
  }
  const bool solid = c.object->hasContactResponse();
  if (solid) WakeAround(*c.object);
  c.object->setWorldTransform(ColliderPose(*c.collider));
  world_->updateSingleAabb(c.object.get());
  if (solid) WakeAround(*c.object);
}

void World::PushTransforms() {
  // Static colliders are most of a level: they are looked at only in steps after one of them
  // moved, and then through a compact list.
  const bool staticsMoved = staticMoves_ != staticMovesSeen_;
  staticMovesSeen_ = staticMoves_;
  for (std::size_t i = 0; staticsMoved && i < statics_.size(); ++i) {
    StaticEntry& e = statics_[i];
    if (e.transform->worldVersion() == e.version) continue;
    ColliderState& c = *e.state;
    PushCollider(c);
    // A rescaled collider is rebuilt later and takes a new entry; this one stays until then.
    if (i < statics_.size() && statics_[i].state == &c) statics_[i].version = c.version;
  }
  for (auto& up : bodies_) {
    BodyState& b = *up;
    if (!b.body) continue;
    Transform* t = b.transform;
    const bool moved = t->worldVersion() != b.version;
    for (ColliderState* c : b.colliders) {
      const Transform* ct = c->transform;
      if (c->object) {
        // A body's trigger sleeps with the body, so resting balls cost nothing.
        const bool active = b.body->isActive();
        if (active != c->object->isActive()) c->object->forceActivationState(active ? ACTIVE_TAG : ISLAND_SLEEPING);
        if (ct->worldVersion() != c->version) PushCollider(*c);
        continue;
      }
      if (ct->worldVersion() == c->version) continue;
      c->version = ct->worldVersion();
      // Code moved or scaled a collider of this body relative to it: its shape must be rebuilt.
      const bool rescaled = ct->lossyScale() != c->scale;
      const btTransform local = TransformPose(*t).inverse() * ColliderPose(*c->collider);
      if (rescaled || !SameTransform(local, c->local)) {
        b.dirty = true;
        anyDirty_ = true;
      }
    }
    if (moved) {
      b.version = t->worldVersion();
      const btTransform pose = TransformPose(*t);
      if (b.rb->isKinematic()) {
        b.motion.pose = pose;
      } else {
        b.body->setWorldTransform(pose);
        b.body->setInterpolationWorldTransform(pose);
        b.body->activate(true);
      }
    }
  }
}

void World::PullTransforms() {
  using RC = RigidbodyConstraints;
  // The balls share a parent or two: each is inverted once per pass.
  Transform::ParentInverse parent;
  for (auto& up : bodies_) {
    BodyState& b = *up;
    if (!b.body || !b.dynamic() || !b.body->isActive()) continue;
    btTransform tr = b.body->getWorldTransform();
    Vector3 p = Glm(tr.getOrigin());
    // Frozen axes keep their value exactly: the solver's position correction could drift them.
    const RC c = b.rb->constraints();
    if (HasFlag(c, RC::FreezePositionX)) p.x = b.prePosition.x;
    if (HasFlag(c, RC::FreezePositionY)) p.y = b.prePosition.y;
    if (HasFlag(c, RC::FreezePositionZ)) p.z = b.prePosition.z;
    if (p != Glm(tr.getOrigin())) {
      tr.setOrigin(Bt(p));
      b.body->setWorldTransform(tr);
    }
    // Bullet's gyroscopic term skips the angular factor and leaves traces on frozen axes.
    if (HasFlag(c, RC::FreezeRotationX) || HasFlag(c, RC::FreezeRotationY) || HasFlag(c, RC::FreezeRotationZ))
      b.body->setAngularVelocity(b.body->getAngularVelocity() * b.body->getAngularFactor());
    Transform* t = b.transform;
    t->SetPositionAndRotation(p, GlmQ(tr.getRotation()), parent);
    b.version = t->worldVersion();
    for (ColliderState* s : b.solids) s->version = s->transform->worldVersion();
  }
}

void World::Step(float dt) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  if (Physics::gravity != gravity_) {
    gravity_ = Physics::gravity;
    world_->setGravity(Bt(gravity_));
    for (auto& b : bodies_)
      if (b->body && b->rb->useGravity()) b->body->setGravity(Bt(gravity_));
  }
  if (dt != dampingStep_) {
    dampingStep_ = dt;
    for (auto& b : bodies_)
      if (b->body) ApplySettings(*b);
  }
  Sync();
  RefreshSurfaces();
  for (auto& b : bodies_) {
    if (!b->body) continue;
    b->preVelocity = Glm(b->body->getLinearVelocity());
    b->prePosition = Glm(b->body->getWorldTransform().getOrigin());
  }
  if (++stepsSinceOrder_ >= kOrderEvery) {
    stepsSinceOrder_ = 0;
    OrderManifolds();
  }
  // Something woke a held body (a collider removed or moved beside it, code moving it).
  for (auto& b : bodies_)
    if (b->held && b->body && b->body->getActivationState() != ISLAND_SLEEPING) Release(*b);
  const Clock::time_point bulletStart = Clock::now();
  world_->stepSimulation(dt, 0, dt);
  sleepersKnown_ = false;
  const Clock::time_point bulletEnd = Clock::now();
  PullTransforms();
  HoldSettled(dt);
  std::vector<Event>& events = events_;
  events.clear();
  CollectContacts(events);
  ++stats_.steps;
  stats_.bulletSeconds += std::chrono::duration<double>(bulletEnd - bulletStart).count();
  // Callbacks are game code: their time is not the physics layer's.
  stats_.stepSeconds += std::chrono::duration<double>(Clock::now() - start).count();
  Deliver(events);
  events.clear();  // lets go of the references
}

// Bullet's solver walks the manifolds in the dispatcher's order (grouped by island), and so does
// the set-up of its constraint rows. A world that has been played in holds them in the order its
// contacts began, which soon has nothing to do with where they are: consecutive rows then touch
// bodies far apart, and in a 500-ball level the solver's row updates miss the first-level cache
// a third more often than in a world built in one go, whose manifolds start in the broadphase's
// (spatial) order. Sorting along a curve through space gives a played world such an order back:
// Bullet's step 2-4 % faster there (bench/physics/results). Contacts begin and end slowly
// compared with a step, so once every kOrderEvery steps keeps the gain.
//
// Only the order changes: the same manifolds with the same points, so the same contacts and
// callbacks; the solver's iterations meet the rows in another order, as they do after any
// history. The order is a function of the world's state (ties keep their index), so runs with
// the same seed and input stay identical.
void World::OrderManifolds() {
  const int n = dispatcher_->getNumManifolds();
  if (n < 2) return;
  ++stats_.manifoldOrders;
  btPersistentManifold** manifolds = dispatcher_->getInternalManifoldPointer();
  manifoldOrder_.resize(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const btCollisionObject* a = manifolds[i]->getBody0();
    const btCollisionObject* b = manifolds[i]->getBody1();
    // Keyed by the moving side: a static box touches many balls, a ball few things.
    const btCollisionObject* o = a->isStaticOrKinematicObject() ? b : a;
    manifoldOrder_[static_cast<std::size_t>(i)] = {MortonKey(o->getWorldTransform().getOrigin()), i};
  }
  std::sort(manifoldOrder_.begin(), manifoldOrder_.end(), [](const ManifoldKey& x, const ManifoldKey& y) {
    return x.key != y.key ? x.key < y.key : x.index < y.index;
  });
  manifoldScratch_.assign(manifolds, manifolds + n);
  for (int i = 0; i < n; ++i) {
    btPersistentManifold* m =
        manifoldScratch_[static_cast<std::size_t>(manifoldOrder_[static_cast<std::size_t>(i)].index)];
    manifolds[i] = m;
    // The dispatcher finds a manifold it releases by this index.
    m->m_index1a = i;
  }
}

// =============================================================================================
// [SECTION] contacts and callbacks

Collider* World::ColliderOfPoint(const btCollisionObject* object, int childIndex) const {
  auto* h = static_cast<const Handle*>(object->getUserPointer());
  if (!h) return nullptr;
  if (h->kind == Handle::Kind::Collider) return static_cast<const ColliderState*>(h)->collider;
  auto* b = static_cast<const BodyState*>(h);
  if (b->solids.empty()) return nullptr;
  if (b->compound && childIndex >= 0 && childIndex < static_cast<int>(b->solids.size()))
    return b->solids[static_cast<std::size_t>(childIndex)]->collider;
  return b->solids.front()->collider;
}

namespace {

// The collider record a contact point on `object` belongs to; nullptr for an object that is not
// ours or a body without solids. Reads only our records: the colliders themselves stay cold.
const ColliderState* StateOfPoint(const btCollisionObject* object, int childIndex) {
  auto* h = static_cast<const Handle*>(object->getUserPointer());
  if (!h) return nullptr;
  if (h->kind == Handle::Kind::Collider) return static_cast<const ColliderState*>(h);
  auto* b = static_cast<const BodyState*>(h);
  if (b->sole) return b->sole;
  if (b->solids.empty()) return nullptr;
  if (b->compound && childIndex >= 0 && childIndex < static_cast<int>(b->solids.size()))
    return b->solids[static_cast<std::size_t>(childIndex)];
  return b->solids.front();
}

}  // namespace

void World::AddEvent(std::vector<Event>& events, const ColliderState& s0, const ColliderState& s1, bool trigger,
                     const btManifoldPoint& pt) {
  Collider* c0 = s0.collider;
  Collider* c1 = s1.collider;
  Event e;
  // The trigger side hears first, so a trigger that removes what entered it stops the rest.
  const bool swap = trigger && !c0->isTrigger();
  Collider* a = swap ? c1 : c0;
  Collider* b = swap ? c0 : c1;
  e.a = a;
  e.b = b;
  e.idA = swap ? s1.id : s0.id;
  e.trigger = trigger;
  BodyState* ba = a->state_->body;
  BodyState* bb = b->state_->body;
  e.bodyA = ba ? ba->rb : nullptr;
  e.bodyB = bb ? bb->rb : nullptr;
  e.velocityA = ba ? ba->preVelocity : Vector3(0);
  e.velocityB = bb ? bb->preVelocity : Vector3(0);
  e.points.push_back({Glm((pt.getPositionWorldOnA() + pt.getPositionWorldOnB()) * 0.5f),
                      Glm(pt.m_normalWorldOnB) * (swap ? -1.0f : 1.0f), pt.getDistance()});
  events.push_back(std::move(e));
}

namespace {

// The id of the collider a contact point on `o` belongs to, from the object's tag (see
// ColliderState::id) and, on compound bodies only, the body's list; 0 for none.
std::uint32_t IdOfPoint(const btCollisionObject* o, int tag, int childIndex) {
  if (tag > 0) return static_cast<std::uint32_t>(tag);
  const ColliderState* s = StateOfPoint(o, childIndex);
  return s ? s->id : 0;
}

}  // namespace

// Contacts are followed as Bullet changes them, not read back from every manifold after each step:
// in a 500-ball level nearly all of the ~2,400 manifolds hold the same pair touching step after
// step, and reading each one back (and its two objects) missed the cache thousands of times per
// step. A manifold between two single-collider objects that gets its first point while its pair
// is entered is settled: it keeps the pair entered until it loses its last point, at no further
// cost. The rest are read in every collection as all of them used to be: manifolds whose points
// are still farther apart than kEnterDistance, those of compound bodies (whose points may belong
// to different colliders) and Bullet's predictive ones (filled without the started hook). They
// are read in the dispatcher's order, so events come in the order a full pass gives them.
void World::ManifoldStarted(btPersistentManifold* m) {
  std::size_t at = 0;
  if (tracked_.Lookup(m, at)) return;
  TrackedManifold& t = tracked_.InsertAt(at, m);
  const btCollisionObject* o0 = m->getBody0();
  const btCollisionObject* o1 = m->getBody1();
  const int tag0 = o0->getUserIndex3(), tag1 = o1->getUserIndex3();
  if (tag0 > 0 && tag1 > 0) {
    const auto id0 = static_cast<std::uint32_t>(tag0), id1 = static_cast<std::uint32_t>(tag1);
    t.pair = {std::min(id0, id1), std::max(id0, id1), !o0->hasContactResponse() || !o1->hasContactResponse()};
    if (PairTable::Entry* e = touching_.Find(t.pair)) {
      t.settled = true;
      ++e->manifolds;
      return;
    }
  }
  t.slot = static_cast<std::uint32_t>(unsettled_.size());
  unsettled_.push_back(m);
}

void World::ManifoldEnded(btPersistentManifold* m) {
  const TrackedManifold* found = tracked_.Find(m);
  if (!found) return;  // a predictive manifold
  const TrackedManifold t = *found;
  tracked_.Erase(m);
  if (!t.settled) {
    Unsettle(t.slot);
    return;
  }
  PairTable::Entry* e = touching_.Find(t.pair);
  assert(e && e->manifolds > 0);
  if (e && --e->manifolds == 0) Doubt(*e);
}

void World::Unsettle(std::uint32_t slot) {
  if (slot + 1 != unsettled_.size()) {
    unsettled_[slot] = unsettled_.back();
    tracked_.Find(unsettled_[slot])->slot = slot;
  }
  unsettled_.pop_back();
}

void World::Doubt(PairTable::Entry& e) {
  if (e.doubtful) return;
  e.doubtful = true;
  doubtful_.push_back(e.key);
}

void World::CollectContacts(std::vector<Event>& events) {
  SettleHeldEnd();
  const std::uint32_t now = ++collection_;
  collecting_.clear();
  for (btPersistentManifold* m : unsettled_) collecting_.push_back({m, true});
  const btAlignedObjectArray<btPersistentManifold*>& predictive = world_->predictiveManifolds();
  for (int i = 0; i < predictive.size(); ++i) collecting_.push_back({predictive[i], false});
  std::sort(collecting_.begin(), collecting_.end(),
            [](const Collecting& x, const Collecting& y) { return x.manifold->m_index1a < y.manifold->m_index1a; });
  for (const Collecting& c : collecting_) {
    btPersistentManifold* m = c.manifold;
    const int n = m->getNumContacts();
    if (n == 0) continue;
    const btCollisionObject* o0 = m->getBody0();
    const btCollisionObject* o1 = m->getBody1();
    // Negative: not ours (Bullet's default -1) or a body without solids.
    const int tag0 = o0->getUserIndex3(), tag1 = o1->getUserIndex3();
    if (tag0 < 0 || tag1 < 0 || !o0->getUserPointer() || !o1->getUserPointer()) continue;
    // Only a trigger's own object lacks contact response, and such an object is that one collider.
    const bool trigger = !o0->hasContactResponse() || !o1->hasContactResponse();
    // Objects tagged with their collider's id give every point the same key; a compound body's
    // points may each belong to another collider.
    const bool oneKey = tag0 > 0 && tag1 > 0;
    bool entered = false;
    for (int p = 0; p < n; ++p) {
      const btManifoldPoint& pt = m->getContactPoint(p);
      const std::uint32_t id0 = IdOfPoint(o0, tag0, pt.m_index0);
      const std::uint32_t id1 = IdOfPoint(o1, tag1, pt.m_index1);
      if (id0 == 0 || id1 == 0) continue;
      const PairKey key{std::min(id0, id1), std::max(id0, id1), trigger};
      std::size_t slot = 0;
      if (PairTable::Entry* e = touching_.Lookup(key, slot)) {
        e->held = now;
        entered = true;
        if (e->entered != now) {
          if (oneKey) break;
          continue;
        }
        // A pair that entered in this step: gather the rest of its points.
        Event& ev = events[e->event];
        const bool swapped = ev.idA != id0;
        ev.points.push_back({Glm((pt.getPositionWorldOnA() + pt.getPositionWorldOnB()) * 0.5f),
                             Glm(pt.m_normalWorldOnB) * (swapped ? -1.0f : 1.0f), pt.getDistance()});
        continue;
      }
      if (pt.getDistance() > kEnterDistance) continue;
      const ColliderState* s0 = StateOfPoint(o0, pt.m_index0);
      const ColliderState* s1 = StateOfPoint(o1, pt.m_index1);
      if (!s0 || !s1) continue;
      PairTable::Entry& e = touching_.InsertAt(slot, key);
      e.entered = e.held = now;
      e.event = static_cast<std::uint32_t>(events.size());
      Doubt(e);
      entered = true;
      AddEvent(events, *s0, *s1, trigger, pt);
    }
    if (!(c.tracked && oneKey && entered)) continue;
    // Its pair is entered now: the manifold keeps it so from here on by itself.
    TrackedManifold* t = tracked_.Find(m);
    if (!t || t->settled) continue;
    PairTable::Entry* e = touching_.Find(t->pair);
    if (!e) continue;
    ++e->manifolds;
    t->settled = true;
    Unsettle(t->slot);
  }
  // A pair that no settled manifold holds stays entered only while an unsettled one held it now.
  doubtfulScratch_.swap(doubtful_);
  doubtful_.clear();
  for (const PairKey& key : doubtfulScratch_) {
    PairTable::Entry* e = touching_.Find(key);
    if (!e) continue;
    if (e->manifolds > 0) {
      e->doubtful = false;
    } else if (e->held == now) {
      doubtful_.push_back(key);
    } else {
      touching_.Erase(key);
    }
  }
  doubtfulScratch_.clear();
  // Ids let go before this collection are in no pair now: they may be given out again.
  freeIds_.insert(freeIds_.end(), releasedIds_.begin(), releasedIds_.end());
  releasedIds_.clear();
}

namespace {

bool Live(const Collider* c) { return c && c->isActiveAndEnabled() && !c->gameObject()->IsPendingDestroy(); }

// Tells the behaviours of the objects of collider `self` (its own, and its body's when that is
// another) of a contact, listing each object's behaviours before calling any of them; `targets`
// is the caller's list, reused from call to call.
template <class F>
void Tell(const Ref<Collider>& self, const Ref<Collider>& other, Rigidbody* body,
          std::vector<Ref<Behaviour>>& targets, F&& call) {
  // The other side's callbacks, told first, may have ended this one.
  if (!Live(self.get())) return;
  GameObject* receivers[2] = {self->gameObject(), nullptr};
  if (body && body->gameObject() != receivers[0]) receivers[1] = body->gameObject();
  for (GameObject* go : receivers) {
    if (!go) continue;
    targets.clear();
    go->ForEachComponent<Behaviour>([&](Behaviour* b) { targets.emplace_back(b); });
    for (const Ref<Behaviour>& ref : targets) {
      // A callback may have destroyed, deactivated or disabled either side: check before each call.
      if (!Live(self.get()) || !Live(other.get())) return;
      Behaviour* b = ref.get();
      if (!b || !b->gameObject()->activeInHierarchy() || b->gameObject()->IsPendingDestroy()) continue;
      call(b);
    }
  }
}

}  // namespace

void World::Deliver(const std::vector<Event>& events) {
  std::vector<Ref<Behaviour>> targets;
  for (const Event& e : events) {
    if (!Live(e.a.get()) || !Live(e.b.get())) continue;
    if (e.trigger) {
      Tell(e.a, e.b, e.bodyA.get(), targets,
           [&](Behaviour* b) { CallGuarded(*b, "OnTriggerEnter", [&] { b->OnTriggerEnter(e.b.get()); }); });
      Tell(e.b, e.a, e.bodyB.get(), targets,
           [&](Behaviour* b) { CallGuarded(*b, "OnTriggerEnter", [&] { b->OnTriggerEnter(e.a.get()); }); });
      continue;
    }
    auto make = [&](bool forA) {
      Collision c;
      Collider* self = forA ? e.a.get() : e.b.get();
      Collider* other = forA ? e.b.get() : e.a.get();
      Rigidbody* otherBody = forA ? e.bodyB.get() : e.bodyA.get();
      c.relativeVelocity = forA ? e.velocityB - e.velocityA : e.velocityA - e.velocityB;
      c.collider = other;
      c.gameObject = other->gameObject();
      c.rigidbody = otherBody;
      c.transform = otherBody ? otherBody->transform() : other->transform();
      for (const Event::Point& p : e.points)
        c.contacts.push_back({p.point, forA ? p.normal : -p.normal, p.separation, self, other});
      return c;
    };
    Tell(e.a, e.b, e.bodyA.get(), targets, [&](Behaviour* b) {
      Collision c = make(true);
      CallGuarded(*b, "OnCollisionEnter", [&] { b->OnCollisionEnter(c); });
    });
    Tell(e.b, e.a, e.bodyB.get(), targets, [&](Behaviour* b) {
      Collision c = make(false);
      CallGuarded(*b, "OnCollisionEnter", [&] { b->OnCollisionEnter(c); });
    });
  }
}

// =============================================================================================
// [SECTION] queries

World::RayResult World::Raycast(const Vector3& origin, const Vector3& dir, float maxDistance) {
  Sync();
  RayResult out;
  if (colliders_.empty()) return out;
  // Bullet casts segments: end the segment just past the farthest corner of everything in the world.
  btVector3 lo, hi;
  broadphase_->getBroadphaseAabb(lo, hi);
  float reach = 0;
  for (int i = 0; i < 8; ++i) {
    const btVector3 corner((i & 1) ? hi.x() : lo.x(), (i & 2) ? hi.y() : lo.y(), (i & 4) ? hi.z() : lo.z());
    reach = std::max(reach, (corner - Bt(origin)).length());
  }
  const float length = std::min(maxDistance, reach + 1.0f);
  const btVector3 from = Bt(origin), to = Bt(origin + dir * length);

  struct Closest : btCollisionWorld::ClosestRayResultCallback {
    using ClosestRayResultCallback::ClosestRayResultCallback;
    int child = -1;
    bool needsCollision(btBroadphaseProxy* proxy) const override {
      if (!ClosestRayResultCallback::needsCollision(proxy)) return false;
      auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
      auto* h = static_cast<const Handle*>(o->getUserPointer());
      if (!h) return false;
      return Physics::queriesHitTriggers || o->hasContactResponse();
    }
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
      child = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
      return ClosestRayResultCallback::addSingleResult(r, normalInWorldSpace);
    }
  } cb(from, to);
  world_->rayTest(from, to, cb);
  if (!cb.hasHit()) return out;
  out.collider = ColliderOfPoint(cb.m_collisionObject, cb.child);
  if (!out.collider) return out;
  out.hit = true;
  out.distance = cb.m_closestHitFraction * length;
  out.point = origin + dir * out.distance;
  btVector3 n = cb.m_hitNormalWorld;
  out.normal = n.length2() > 0 ? Glm(n.normalized()) : -dir;
  return out;
}

Bounds World::BoundsOf(const ColliderState& c) {
  btVector3 lo, hi;
  if (c.object) {
    c.object->getCollisionShape()->getAabb(c.object->getWorldTransform(), lo, hi);
  } else if (c.body && c.body->body && c.shape) {
    c.shape->getAabb(c.body->body->getWorldTransform() * c.local, lo, hi);
  } else {
    return {};
  }
  Bounds b;
  b.center = Glm((lo + hi) * 0.5f);
  b.extents = Glm((hi - lo) * 0.5f);
  return b;
}

// =============================================================================================
// [SECTION] the subsystem

PhysicsSystem::PhysicsSystem() {
  if (g_system) Log::Error("physics: a second physics subsystem was installed");
  g_system = this;
  savedFriction_ = gCalculateCombinedFrictionCallback;
  savedRestitution_ = gCalculateCombinedRestitutionCallback;
  gCalculateCombinedFrictionCallback = &CombinedFriction;
  gCalculateCombinedRestitutionCallback = &CombinedRestitution;
}

PhysicsSystem::~PhysicsSystem() {
  worlds_.clear();
  gCalculateCombinedFrictionCallback = savedFriction_;
  gCalculateCombinedRestitutionCallback = savedRestitution_;
  if (g_system == this) g_system = nullptr;
}

PhysicsSystem* PhysicsSystem::Get() { return g_system; }

World* PhysicsSystem::WorldOfScene(Scene* scene, bool create) {
  if (!scene || !scene->running()) return nullptr;
  for (auto& [s, w] : worlds_)
    if (s == scene) return w.get();
  if (!create) return nullptr;
  worlds_.emplace_back(scene, std::make_unique<World>(scene));
  return worlds_.back().second.get();
}

World* PhysicsSystem::WorldOf(const Component& c, bool create) {
  return c.gameObject() ? WorldOfScene(c.gameObject()->scene(), create) : nullptr;
}

std::vector<World*> PhysicsSystem::worlds() {
  std::vector<World*> out;
  for (auto& [s, w] : worlds_) out.push_back(w.get());
  return out;
}

void PhysicsSystem::FixedStep(float dt) {
  // By index: a callback may enable the first collider of another scene and add a world.
  for (std::size_t i = 0; i < worlds_.size(); ++i) {
    stepping_ = worlds_[i].second.get();
    stepping_->Step(dt);
    stepping_ = nullptr;
  }
  retired_.clear();
}

void PhysicsSystem::OnSceneUnloading(Scene& scene) {
  auto it = std::find_if(worlds_.begin(), worlds_.end(), [&](const auto& p) { return p.first == &scene; });
  if (it == worlds_.end()) return;
  std::unique_ptr<World> world = std::move(it->second);
  worlds_.erase(it);
  // Objects that moved to another scene (kept across loads) carry their physics along.
  std::vector<Collider*> movedColliders;
  std::vector<Rigidbody*> movedBodies;
  world->ForEachMoved(movedColliders, movedBodies);
  world->DetachAll();
  // A callback of this world's step may have loaded a scene at once: free it after the step.
  if (world.get() == stepping_)
    retired_.push_back(std::move(world));
  else
    world.reset();
  for (Rigidbody* rb : movedBodies)
    if (World* w = WorldOf(*rb, true)) w->AddBody(rb);
  for (Collider* c : movedColliders)
    if (World* w = WorldOf(*c, true)) w->AddCollider(c);
}

void World::ForEachMoved(std::vector<Collider*>& colliders, std::vector<Rigidbody*>& bodies) const {
  for (const auto& c : colliders_)
    if (c->collider->gameObject()->scene() != scene_) colliders.push_back(c->collider);
  for (const auto& b : bodies_)
    if (b->rb->gameObject()->scene() != scene_) bodies.push_back(b->rb);
}

}  // namespace engine::physics_detail
