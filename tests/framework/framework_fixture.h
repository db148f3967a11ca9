#pragma once
// Fixtures for framework and mediation tests: a fresh engine per test with the framework's types
// registered; the process-wide framework state starts from its initial values, as a new launch.
#include <filesystem>
#include <fstream>

#include "engine/audio/audio.h"
#include "engine/platform/platform.h"
#include "engine/render/render.h"
#include "engine/sdk/sdk.h"
#include "engine/tween/animator.h"
#include "engine/ui/ui.h"
#include "framework/framework.h"
#include "framework/settings/settings.h"
#include "framework/shared/shared.h"
#include "framework/state/state.h"
#include "mediation/mediation.h"
#include "mediation/settings/settings.h"
#include "support/engine_fixture.h"

namespace framework_testing {

inline void RegisterOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  engine::RegisterUiTypes();
  engine::RegisterRenderTypes();
  engine::RegisterAudioTypes();
  engine::RegisterAnimationTypes();
  Tovanworks::Kelvane::RegisterFrameworkTypes();
  Tovanworks::Nimbrel::RegisterMediationTypes();
}

class FrameworkTest : public testing_support::EngineTest {
 protected:
  void SetUp() override {
    RegisterOnce();
    Tovanworks::Shared::SharedUtils::ResetToInitialValues();
    Tovanworks::Kelvane::Generic::KVN_SaveSystem::SetCrashHookForTests({});
    EngineTest::SetUp();
  }
  void TearDown() override {
    Tovanworks::Kelvane::Generic::KVN_SaveSystem::SetCrashHookForTests({});
    EngineTest::TearDown();
    Tovanworks::Shared::SharedUtils::ResetToInitialValues();
  }
  // A restart of the game on the same data directory.
  void Restart() { TearDownEngineKeepingData(); }
  std::filesystem::path SavePath() const { return dataDir() / "SavedGame.json"; }
};

// A later launch (consent settled) with the log captured and alerts the test presses by label.
class AlertsTest : public FrameworkTest {
 protected:
  void SetUp() override {
    FrameworkTest::SetUp();
    engine::Prefs::SetInt("ConsentGiven", 1);
    log = std::make_unique<engine::LogCapture>();
    InstallAlerts();
  }
  void TearDown() override {
    log.reset();
    FrameworkTest::TearDown();
  }
  // Again after each Restart: a new engine has no services.
  void InstallAlerts() {
    auto* services = engine::platform::DeviceServices::Install(engine());
    auto queued = std::make_unique<engine::platform::QueuedAlerts>();
    alerts = queued.get();
    services->SetAlerts(std::move(queued));
  }
  std::unique_ptr<engine::LogCapture> log;
  engine::platform::QueuedAlerts* alerts = nullptr;
};

// An engine whose resources directory is a scratch folder the test fills.
class ScratchResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterOnce();
    root_ = std::filesystem::temp_directory_path() /
            ("cascade-res-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "resources");
  }
  void TearDown() override {
    engine_.reset();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  void Write(const std::string& relative, const std::string& text) {
    auto p = root_ / "resources" / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << text;
  }
  void Start() {
    engine::EngineConfig c;
    c.headless = true;
    c.dataDir = root_ / "data";
    c.resourcesDir = root_ / "resources";
    engine_ = std::make_unique<engine::Engine>(c);
  }

  std::filesystem::path root_;
  std::unique_ptr<engine::Engine> engine_;
  static inline int counter_ = 0;
};

}  // namespace framework_testing
