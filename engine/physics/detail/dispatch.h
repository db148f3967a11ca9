#pragma once
// Bullet's pair dispatch and contact set-up as the engine's worlds run them: the same calls in the
// same order on the same numbers as Bullet's own, with the memory they are about to read asked for
// ahead. In a crowded level (2,000 balls, 20,000 pairs of touching boxes) most of these passes'
// time was spent waiting for objects, algorithms and manifolds scattered over the heap, one
// after the other. Benchmarks compare against plain Bullet worlds, which step exactly as these do
// (tests/engine/physics/dynamics_world_test.cpp). Only engine/physics (and its tests and
// benchmarks) include this.
#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>

#include <memory>

namespace engine::physics_detail {

// A collision dispatcher whose pair pass fetches each pair's proxies, objects and algorithm a
// few pairs ahead, and whose ball-ball pairs skip their empty manifold while the balls are apart
// (see dispatch.cpp). Contacts, their order and every number in them stay Bullet's.
class Dispatcher final : public btCollisionDispatcher {
 public:
  explicit Dispatcher(btCollisionConfiguration* config);
  ~Dispatcher() override;
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  void dispatchAllCollisionPairs(btOverlappingPairCache* pairs, const btDispatcherInfo& info,
                                 btDispatcher* dispatcher) override;

 private:
  std::unique_ptr<btCollisionAlgorithmCreateFunc> spheres_;
};

// Bullet's sequential-impulse solver whose contact set-up fetches each manifold, its points and
// its two objects a few manifolds ahead.
class Solver final : public btSequentialImpulseConstraintSolver {
 protected:
  void convertContacts(btPersistentManifold** manifolds, int count, const btContactSolverInfo& info) override;
};

}  // namespace engine::physics_detail
