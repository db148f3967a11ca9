// cascade: the game. Parses the command line, sets up the engine and its modules, loads the first
// scene and runs frames until the player quits or a --frames / --seconds limit is reached.
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <random>
#include <thread>

#include "app/autoplay.h"
#include "app/house_ad_showcase.h"
#include "app/level_session.h"
#include "app/modules.h"
#include "app/options.h"
#include "engine/core/core.h"
#include "engine/input/input.h"
#include "engine/render/render.h"
#include "framework/state/state.h"
#include "mediation/release_check.h"

namespace {

int Fail(const std::string& reason) {
  std::fprintf(stderr, "cascade: %s\n", reason.c_str());
  return 2;
}

// The data directory must take files: checked at start, so a run does not play on while every save
// fails and its progress is lost.
std::optional<std::string> CheckDataDir(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (!std::filesystem::is_directory(dir))
    return "--data-dir " + dir.string() + (std::filesystem::exists(dir) ? " is not a directory" : ": " + ec.message());
  const std::filesystem::path probe = dir / (".cascade-write-test-" + std::to_string(::getpid()));
  bool written = false;
  {
    std::ofstream out(probe, std::ios::trunc);
    written = out && (out << 'x') && out.flush();
  }
  std::filesystem::remove(probe, ec);
  if (!written) return "the data directory " + dir.string() + " is not writable";
  return std::nullopt;
}

// A seed of its own for every run that names none: the clock and the system's entropy.
std::uint32_t FreshSeed() {
  std::random_device device;
  const auto ticks = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  return device() ^ static_cast<std::uint32_t>(ticks) ^ static_cast<std::uint32_t>(ticks >> 32);
}

// The steady clock (shared by every process of the machine) at the end of each start-up phase,
// in the report's timing section: a benchmark that starts the program reads how long it took to
// reach its first frame, and where the time went, from its own clock reading before the start.
class StartClock {
 public:
  void Mark(const char* phase) {
    marks_[phase] = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
  }
  const nlohmann::ordered_json& marks() const { return marks_; }

 private:
  nlohmann::ordered_json marks_ = nlohmann::ordered_json::object();
};

bool WriteReport(const std::string& path, engine::Engine& engine, std::uint32_t seed, double wallSeconds,
                 const StartClock& start) {
  nlohmann::ordered_json report = nlohmann::ordered_json::object();
  report["seed"] = seed;
  report["frames"] = engine::Time::frameCount();
  report["clock_s"] = engine::Time::realtimeSinceStartupAsDouble();
  report["game_time_s"] = engine::Time::timeAsDouble();
  for (auto& [key, value] : engine.report().items()) report[key] = value;
  // Wall-clock figures differ between runs; they sit apart so runs can be compared without them.
  report["timing"] = {{"wall_s", wallSeconds},
                      {"speed", wallSeconds > 0 ? engine::Time::realtimeSinceStartupAsDouble() / wallSeconds : 0.0},
                      {"start_clock_ns", start.marks()}};
  std::ofstream out(path, std::ios::trunc);
  if (!out) return false;
  out << report.dump(2) << '\n';
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  StartClock start;
  start.Mark("main");
  // glibc gives each thread that allocates its own arena, up to eight per core: the GL driver's
  // raster threads and the decoding helpers each kept a half-used one (3 MiB of a windowed
  // level's peak). They allocate little, so two arenas serve them without contention.
  mallopt(M_ARENA_MAX, 2);
  // Blocks of 128 KiB and more get pages of their own, given back when freed: glibc otherwise
  // raises that bar to the largest block freed (a decoded image, a load's buffers) and serves
  // later ones from the heap, whose freed middle stays resident (1-3 MiB of a windowed level's
  // peak). The heap's top is kept up to 4 MiB, so the driver's per-frame blocks do not make it
  // shrink and grow (and fault its pages in again) every frame.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  mallopt(M_TRIM_THRESHOLD, 4 * 1024 * 1024);
  app::Options options;
  if (auto error = app::ParseOptions(argc, argv, options)) return error->empty() ? 0 : Fail(*error);

  if (!options.logFile.empty() && !engine::Log::OpenFile(options.logFile))
    return Fail("cannot write the log file " + options.logFile);

  if (!options.dataDir.empty()) {
    if (auto why = CheckDataDir(options.dataDir)) return Fail(*why);
  }

  app::RegisterTypes();
  engine::EngineConfig config;
  config.headless = options.headless;
  config.dataDir = options.dataDir;
  config.resourcesDir = options.resourcesDir;
  config.seeded = true;
  config.seed = options.seed ? *options.seed : FreshSeed();
  engine::Engine engine(config);
  if (options.dataDir.empty()) {
    if (auto why = CheckDataDir(engine.dataPath())) return Fail(*why);
  }
  if (!std::filesystem::is_directory(engine.resourcesPath()))
    return Fail("resources directory not found: " + engine.resourcesPath().string());

  for (const auto& [key, value] : options.sets) {
    auto dot = key.find('.');
    engine::Resources::AddOverride(key.substr(0, dot), key.substr(dot + 1), value);
  }
  if (auto problem = engine::Resources::ValidateOverrides()) return Fail(*problem);

  // Release tools of the publisher: they read (and write) the assets, and run no game.
  if (!options.buildStage.empty())
    return Tovanworks::Nimbrel::WriteBuildStage(options.buildStage, std::cout) ? 0 : 1;
  if (options.checkSettings) return Tovanworks::Nimbrel::CheckSettings(std::cout) ? 0 : 1;

  {
    // The renderer first, as InstallSubsystems would (which keeps an installed one), but with its
    // window opened only after the first scene has loaded: the GL driver, most of a windowed
    // start, loads on a helper thread meanwhile.
    engine::RendererConfig rc;
    rc.headless = options.headless;
    rc.width = options.windowWidth;
    rc.height = options.windowHeight;
    rc.openLater = true;
    std::string why;
    if (!engine::InstallRenderer(engine, rc, &why)) return Fail(why);
  }
  start.Mark("renderer");
  if (auto why = app::InstallSubsystems(engine, options)) return Fail(*why);
  // Plays gameplay-scene levels one after another (until a level controller does) and records them.
  app::LevelSessionConfig session;
  session.levels = options.levels;
  app::InstallLevelSessions(engine, session);
  if (options.autoplay) app::InstallAutoplay(engine);
  if (!options.houseAd.empty()) app::InstallHouseAdShowcase(engine, options.houseAd, options.houseAdFrame);
  auto* renderer = engine.GetSubsystem<engine::RenderSubsystem>();
  if (!options.screenshotFile.empty()) renderer->RequestScreenshot(options.screenshotFile, options.screenshotAt);
  if (!options.inputFile.empty()) {
    if (auto error = engine::LoadInputScript(engine, options.inputFile)) return Fail(*error);
  }
  if (!engine::SceneManager::SceneExists(options.scene)) return Fail("no scene named '" + options.scene + "'");
  // As the main menu's Play does before it has the gameplay scene loaded again.
  if (options.play) Tovanworks::Kelvane::Generic::GameManager::Instance().ReloadGame = true;
  start.Mark("subsystems");
  if (!engine.LoadSceneNow(options.scene)) return Fail("scene '" + options.scene + "' could not be loaded");
  start.Mark("scene");
  if (std::string why; !renderer->Open(&why)) return Fail(why);
  start.Mark("window");

  engine::Log::Infof("cascade: seed {} (--seed {} plays this run again)", config.seed, config.seed);
  using Clock = std::chrono::steady_clock;
  const auto started = Clock::now();
  auto last = started;
  while (!engine.quitRequested) {
    double dt = options.dt;
    if (!options.headless && !options.fixedDt) {
      auto now = Clock::now();
      dt = std::chrono::duration<double>(now - last).count();
      last = now;
      if (dt <= 0) dt = 1e-4;
    }
    engine.Step(dt);
    if (engine::Time::frameCount() == 1) start.Mark("first_frame");
    if (options.frames && engine::Time::frameCount() >= *options.frames) break;
    if (options.seconds && engine::Time::realtimeSinceStartupAsDouble() >= *options.seconds - 1e-9) break;
    if (!options.headless && engine.targetFrameRate > 0) {
      // Pace windowed runs to the target frame rate.
      auto due = last + std::chrono::duration<double>(1.0 / engine.targetFrameRate);
      std::this_thread::sleep_until(due);
    }
  }
  const double wall = std::chrono::duration<double>(Clock::now() - started).count();
  if (!options.screenshotFile.empty() && !renderer->screenshotWritten())
    return Fail("the screenshot " + options.screenshotFile + " was not written (frame " +
                std::to_string(options.screenshotAt) + " not reached or not readable)");
  if (!options.reportFile.empty() && !WriteReport(options.reportFile, engine, config.seed, wall, start))
    return Fail("cannot write the report " + options.reportFile);
  return 0;
}
