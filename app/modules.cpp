#include "app/modules.h"

#include "engine/net/net.h"
#include "engine/physics/physics.h"
#include "engine/platform/platform.h"
#include "engine/ui/ui.h"

namespace app {

void RegisterTypes() {
  static bool done = false;
  if (done) return;
  done = true;
  // Modules add their Register...Types() calls here.
  engine::RegisterPhysicsTypes();
  engine::RegisterUiTypes();
}

void InstallSubsystems(engine::Engine& engine, const Options& options) {
  (void)engine;
  (void)options;
  // Modules add their Install...() calls here.
  engine::InstallPhysics(engine);
  engine::WebRequests::Install(engine);
  engine::platform::DeviceServices::Install(engine);
}

}  // namespace app
