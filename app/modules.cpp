#include "app/modules.h"

#include "engine/net/net.h"
#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "engine/sdk/sdk.h"
#include "framework/framework.h"
#include "mediation/mediation.h"
#include "puzzle/puzzle.h"
#include "engine/platform/platform.h"
#include "engine/ui/ui.h"
#include "engine/audio/audio.h"
#include "engine/tween/animator.h"
#include "engine/tween/tween.h"
#include "engine/video/video.h"

namespace app {

void RegisterTypes() {
  static bool done = false;
  if (done) return;
  done = true;
  // Modules add their Register...Types() calls here.
  engine::RegisterPhysicsTypes();
  engine::RegisterUiTypes();
  engine::RegisterRenderTypes();
  engine::RegisterAudioTypes();
  engine::RegisterTweenTypes();
  engine::RegisterAnimationTypes();
  engine::RegisterVideoTypes();
  engine::sdk::RegisterSdkTypes();
  engine::platform::RegisterPlatformTypes();
  Tovanworks::Kelvane::RegisterFrameworkTypes();
  Tovanworks::Nimbrel::RegisterMediationTypes();
  RegisterPuzzleTypes();
}

std::optional<std::string> InstallSubsystems(engine::Engine& engine, const Options& options) {
  {
    engine::RendererConfig rc;  // the renderer first: its window pump feeds input in the same frame
    rc.headless = options.headless;
    rc.width = options.windowWidth;
    rc.height = options.windowHeight;
    std::string why;
    if (!engine::InstallRenderer(engine, rc, &why)) return why;
  }
  engine::InstallPhysics(engine);
  engine::InstallAudio(engine, options.headless);  // a device that cannot open falls back to simulated
  engine::InstallTweens(engine);
  engine::WebRequests::Install(engine);
  {
    engine::platform::DeviceConfig device;
    // Nobody to press a share sheet or a permission prompt: answered from config/DeviceAnswers.
    device.answers = engine::platform::DeviceAnswers::ForRun(options.headless);
    engine::platform::DeviceServices::Install(engine, device);
  }
  engine::sdk::InstallAnalytics(engine, std::make_unique<engine::sdk::DesktopAnalytics>());
  return std::nullopt;
}

}  // namespace app
