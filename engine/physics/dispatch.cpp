// Bullet's pair dispatch and contact set-up with their memory fetched ahead (see detail/dispatch.h).
//
// Nothing here changes what Bullet computes: the pair pass calls Bullet's near callback on the
// same pairs in the same order, the contact set-up calls Bullet's own per-manifold conversion in
// the same order, and the ball-ball algorithm is Bullet's own, skipped only in steps where it
// would have done nothing. Prefetches never change a value; a wrong guess only costs a fetch.
#include "engine/physics/detail/dispatch.h"

#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/CollisionDispatch/btSphereSphereCollisionAlgorithm.h>

#include <new>

namespace engine::physics_detail {
namespace {

// How many pairs (or manifolds) ahead of the one being processed each stage's memory is asked
// for: first the records that point at the rest, then what they point at. Fetching more (the
// shapes, the manifolds of touching balls, a third stage) measured no faster: the pass is then
// limited by how many fetches the core keeps in flight.
constexpr int kFirstAhead = 12;
constexpr int kSecondAhead = 6;

void Prefetch(const void* p) { __builtin_prefetch(p); }

// The lines of a record of `size` bytes at `p`, which need not start a line.
void PrefetchRecord(const void* p, std::size_t size) {
  const char* at = static_cast<const char*>(p);
  for (std::size_t i = 0; i < size; i += 64) Prefetch(at + i);
  Prefetch(at + size - 1);
}

// A manifold's own fields follow its point cache, at its end.
void PrefetchManifoldFields(const btPersistentManifold* m) {
  const char* end = reinterpret_cast<const char*>(m + 1);
  Prefetch(end - 40);
  Prefetch(end - 1);
}

// The fields of a collision object that pair dispatch and contact set-up read. They are protected
// in Bullet's class; naming them through a class derived from it gives pointers to them.
struct ObjectFields : btCollisionObject {
  static void PrefetchFor(const btCollisionObject* o) {
    const btTransform& t = o->getWorldTransform();
    Prefetch(&t);
    Prefetch(&t.getOrigin());
    Prefetch(&(o->*(&ObjectFields::m_collisionShape)));    // beside the flags and island fields
    Prefetch(&(o->*(&ObjectFields::m_activationState1)));  // and the companion id
    Prefetch(&(o->*(&ObjectFields::m_checkCollideWith)));
  }
};

// Bullet's ball-ball algorithm empties its manifold and adds the one point again in every call.
// When the balls are apart and the manifold is already empty, that call reads the manifold and
// both shapes (three cache misses) to do nothing; in a crowded level most ball-ball pairs are
// such pairs, whose boxes overlap while the balls do not touch. This one keeps the sum of the
// radii and whether its manifold is empty, and then leaves Bullet's call out. Bullet adds
// points to the manifold only in its own call, so the flag stays true; anything else that empties
// the manifold only makes the flag stale on the safe side. The engine builds a new shape (and
// object, so a new pair) instead of changing a shape in place, so the radii stay true.
class SphereSphereAlgorithm final : public btSphereSphereCollisionAlgorithm {
 public:
  SphereSphereAlgorithm(const btCollisionAlgorithmConstructionInfo& ci, const btCollisionObjectWrapper* a,
                        const btCollisionObjectWrapper* b)
      : btSphereSphereCollisionAlgorithm(nullptr, ci, a, b), reach_(RadiusOf(a) + RadiusOf(b)) {}

  void processCollision(const btCollisionObjectWrapper* a, const btCollisionObjectWrapper* b,
                        const btDispatcherInfo& info, btManifoldResult* out) override {
    if (empty_) {
      // Bullet adds a point when the centres' distance is at most reach + threshold. Left out
      // only when clearly farther: the distance here may round apart from Bullet's by an ulp.
      const btScalar reach = reach_ + out->m_closestPointDistanceThreshold;
      const btVector3 d = a->getWorldTransform().getOrigin() - b->getWorldTransform().getOrigin();
      if (reach > 0 && d.x() * d.x() + d.y() * d.y() + d.z() * d.z() > reach * reach * kClearly) return;
    }
    btSphereSphereCollisionAlgorithm::processCollision(a, b, info, out);
    const btPersistentManifold* m = out->getPersistentManifold();
    empty_ = m && m->getNumContacts() == 0;
  }

 private:
  static constexpr btScalar kClearly = 1.0001f;
  static btScalar RadiusOf(const btCollisionObjectWrapper* w) {
    return static_cast<const btSphereShape*>(w->getCollisionShape())->getRadius();
  }
  btScalar reach_;
  bool empty_ = true;  // a new algorithm's manifold is new
};

struct SphereSphereCreateFunc final : btCollisionAlgorithmCreateFunc {
  btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& ci,
                                                 const btCollisionObjectWrapper* a,
                                                 const btCollisionObjectWrapper* b) override {
    void* memory = ci.m_dispatcher1->allocateCollisionAlgorithm(sizeof(SphereSphereAlgorithm));
    return new (memory) SphereSphereAlgorithm(ci, a, b);
  }
};

const btCollisionObject* ObjectOf(const btBroadphaseProxy* p) {
  return static_cast<const btCollisionObject*>(p->m_clientObject);
}

}  // namespace

Dispatcher::Dispatcher(btCollisionConfiguration* config)
    : btCollisionDispatcher(config), spheres_(std::make_unique<SphereSphereCreateFunc>()) {
  registerCollisionCreateFunc(SPHERE_SHAPE_PROXYTYPE, SPHERE_SHAPE_PROXYTYPE, spheres_.get());
}

Dispatcher::~Dispatcher() = default;

// Bullet's pass (btHashedOverlappingPairCache::processAllOverlappingPairs with the dispatcher's
// pair callback) walks the pair array in order and calls the near callback on each pair; that
// callback never asks for the pair's removal. Here the same walk, with the memory of the pairs
// ahead asked for: the proxies and algorithm kFirstAhead pairs on, the objects (reached through
// the proxies fetched before) kSecondAhead on.
void Dispatcher::dispatchAllCollisionPairs(btOverlappingPairCache* pairs, const btDispatcherInfo& info,
                                           btDispatcher* dispatcher) {
  auto* hashed = dynamic_cast<btHashedOverlappingPairCache*>(pairs);
  if (!hashed || info.m_deterministicOverlappingPairs) {
    btCollisionDispatcher::dispatchAllCollisionPairs(pairs, info, dispatcher);
    return;
  }
  btBroadphasePairArray& array = hashed->getOverlappingPairArray();
  const btNearCallback nearCallback = getNearCallback();
  for (int i = 0; i < array.size(); ++i) {
    const int n = array.size();
    if (i + kFirstAhead < n) {
      const btBroadphasePair& p = array[i + kFirstAhead];
      Prefetch(p.m_pProxy0);
      Prefetch(p.m_pProxy1);
      if (p.m_algorithm) Prefetch(p.m_algorithm);
    }
    if (i + kSecondAhead < n) {
      const btBroadphasePair& p = array[i + kSecondAhead];
      ObjectFields::PrefetchFor(ObjectOf(p.m_pProxy0));
      ObjectFields::PrefetchFor(ObjectOf(p.m_pProxy1));
    }
    nearCallback(array[i], *this, info);
  }
}

// Bullet's convertContacts calls convertContact on each manifold in order; so does this, with the
// manifold's own fields (after its point cache, at its end) asked for kFirstAhead manifolds on,
// and its points and objects kSecondAhead on.
void Solver::convertContacts(btPersistentManifold** manifolds, int count, const btContactSolverInfo& info) {
  for (int i = 0; i < count; ++i) {
    if (i + kFirstAhead < count) PrefetchManifoldFields(manifolds[i + kFirstAhead]);
    if (i + kSecondAhead < count) {
      const btPersistentManifold* m = manifolds[i + kSecondAhead];
      ObjectFields::PrefetchFor(m->getBody0());
      ObjectFields::PrefetchFor(m->getBody1());
      const int points = m->getNumContacts();
      for (int p = 0; p < points; ++p) PrefetchRecord(&m->getContactPoint(p), sizeof(btManifoldPoint));
    }
    convertContact(manifolds[i], info);
  }
}

}  // namespace engine::physics_detail
