// Save-file cost with a full layout: KVN_SaveSystem::SaveProgress (hash record, SHA-256,
// pretty-printed record through a temporary file, fsync and rename) and LoadProgress (read,
// strict parse, hash check) of the record a level in progress leaves: the largest layout (four
// boxes, four cups, three special holes) and a full player list.
//
// The file goes to CASCADE_BENCH_DIR (default: a folder under the working directory, so the
// fsync reaches a real disk rather than a memory file system).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "framework/state/state.h"

namespace {

using Tovanworks::Kelvane::Generic::KVN_SaveSystem;
using Tovanworks::Kelvane::Generic::LevelState;
using Tovanworks::Kelvane::Generic::PlayerData;
using Tovanworks::Kelvane::Generic::SaveData;

std::filesystem::path BenchDir() {
  if (const char* dir = std::getenv("CASCADE_BENCH_DIR")) return std::filesystem::path(dir) / "save";
  return std::filesystem::current_path() / "cascade-save-bench";
}

struct SaveFixture {
  std::unique_ptr<engine::Engine> engine;

  SaveFixture() {
    std::filesystem::remove_all(BenchDir());
    engine::EngineConfig config;
    config.headless = true;
    config.dataDir = BenchDir();
    engine = std::make_unique<engine::Engine>(config);
    auto record = std::make_shared<SaveData>();
    record->Level = 137;
    record->SubLevel = 2;
    record->Coins = 48250;
    record->Gems = 31;
    record->RateCounter = 4;
    record->TovanAdsCounter = 23;
    record->TovanAdsConditionalCounter = 5;
    for (int i = 0; i < 12; ++i) record->PlayersData.push_back(PlayerData{i % 3 != 2});
    // Positions with full float digits, as a generated layout has them.
    for (int i = 0; i < 4; ++i) {
      record->LevelState.emplace_back(engine::Vector3{-2.3517f + 1.5683f * i, 3.9141f, 0.0137f}, i, false, -1,
                                      engine::Vector2{5, 3});
      record->LevelState.emplace_back(engine::Vector3{-2.7129f + 1.8093f * i, -4.2267f, 0.0511f}, i, true, -1,
                                      engine::Vector2{-1, -1});
    }
    for (int h = 0; h < 3; ++h)
      record->LevelState.emplace_back(engine::Vector3{-1.8311f + 1.7707f * h, 0.6173f * h - 0.9457f, -0.0203f}, -1,
                                      false, h, engine::Vector2{-1, -1});
    SaveData::Instance = record;
  }
  ~SaveFixture() {
    SaveData::Instance.reset();
    engine.reset();
    std::error_code ec;
    std::filesystem::remove_all(BenchDir(), ec);
  }
};

void BM_SaveProgress(benchmark::State& state) {
  SaveFixture f;
  for (auto _ : state)
    if (!KVN_SaveSystem::SaveProgress()) state.SkipWithError("the save was not written");
  std::error_code ec;
  state.counters["file_bytes"] =
      static_cast<double>(std::filesystem::file_size(BenchDir() / KVN_SaveSystem::kFileName, ec));
}

void BM_LoadProgress(benchmark::State& state) {
  SaveFixture f;
  KVN_SaveSystem::SaveProgress();
  const std::size_t layout = SaveData::Instance->LevelState.size();
  for (auto _ : state) KVN_SaveSystem::LoadProgress();
  // A reset would load a default record: the figure would time the wrong path.
  if (SaveData::Instance->LevelState.size() != layout || SaveData::Instance->Coins != 48250)
    state.SkipWithError("the save did not load back intact");
}

}  // namespace

BENCHMARK(BM_SaveProgress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadProgress)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
