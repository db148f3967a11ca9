#pragma once
// Test fixture: a fresh headless Engine per test, with its own data directory, stepped on the
// simulated clock. Scenes can be loaded from JSON text.
#include <filesystem>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/core/core.h"

namespace testing_support {

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dataDir_ = std::filesystem::temp_directory_path() /
               ("cascade-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    std::filesystem::remove_all(dataDir_);
    engine::EngineConfig config;
    config.headless = true;
    config.dataDir = dataDir_;
    config.seeded = true;
    config.seed = 1;
    engine_ = std::make_unique<engine::Engine>(config);
  }
  // A new engine on the same data directory: what a restart of the game sees.
  void TearDownEngineKeepingData() {
    engine::EngineConfig config = engine_->config();
    engine_.reset();
    engine_ = std::make_unique<engine::Engine>(config);
  }
  void TearDown() override {
    engine_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dataDir_, ec);
  }

  // Registers `json` as scene `name` and loads it now, as a first scene is.
  engine::Scene* LoadScene(const std::string& name, const std::string& json) {
    engine_->RegisterScene(name, json);
    EXPECT_TRUE(engine_->LoadSceneNow(name));
    return engine_->activeScene();
  }
  void Frames(int n, double dt = 1.0 / 60.0) { engine_->RunFrames(n, dt); }
  void Frame(double dt = 1.0 / 60.0) { engine_->Step(dt); }

  engine::Engine& engine() { return *engine_; }
  const std::filesystem::path& dataDir() const { return dataDir_; }

 private:
  std::unique_ptr<engine::Engine> engine_;
  std::filesystem::path dataDir_;
  static inline int counter_ = 0;
};

}  // namespace testing_support
