#pragma once
// A bare Bullet world beside the engine's, for the benchmarks that compare the two. It holds the
// collision algorithms an engine world registers (engine::physics_detail::CollisionAlgorithms),
// so both sides run the same tests on the same pairs, and it steps as a program on bare Bullet
// would, without the engine's contact hooks: those are process-wide, so they are taken out for
// the bare step and put back after it.
#include "engine/physics/detail/world.h"

namespace bench {

struct BareWorld {
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher{&config};
  engine::physics_detail::CollisionAlgorithms algorithms{config, dispatcher};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};

  // One step of `dt`, no substeps (as the engine steps). Bullet's friction and bounce combiners
  // are process-wide too: given ones replace them for the step.
  void Step(float dt, CalculateCombinedCallback friction = nullptr, CalculateCombinedCallback bounce = nullptr) {
    const ContactStartedCallback started = gContactStartedCallback;
    const ContactEndedCallback ended = gContactEndedCallback;
    const CalculateCombinedCallback savedFriction = gCalculateCombinedFrictionCallback;
    const CalculateCombinedCallback savedBounce = gCalculateCombinedRestitutionCallback;
    gContactStartedCallback = nullptr;
    gContactEndedCallback = nullptr;
    if (friction) gCalculateCombinedFrictionCallback = friction;
    if (bounce) gCalculateCombinedRestitutionCallback = bounce;
    world.stepSimulation(dt, 0, dt);
    gContactStartedCallback = started;
    gContactEndedCallback = ended;
    gCalculateCombinedFrictionCallback = savedFriction;
    gCalculateCombinedRestitutionCallback = savedBounce;
  }
};

}  // namespace bench
