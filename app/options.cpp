#include "app/options.h"

#include <cstdio>

#include <CLI/CLI.hpp>

namespace app {

std::optional<std::string> ParseOptions(int argc, char** argv, Options& o) {
  CLI::App cli{"Cascade Cups: dig channels, roll the balls into the cups of their colour.", "cascade"};
  std::vector<std::string> sets;
  cli.add_flag("--headless", o.headless, "no window, no GL, no audio device; simulated clock");
  cli.add_option("--data-dir", o.dataDir, "persistent data directory (save file, preferences, caches)");
  cli.add_option("--resources", o.resourcesDir, "resources directory (default: the build's)");
  cli.add_option("--scene", o.scene, "first scene")->capture_default_str();
  cli.add_option("--frames", o.frames, "quit after N frames")->check(CLI::PositiveNumber);
  cli.add_option("--seconds", o.seconds, "quit after S seconds of the engine clock")->check(CLI::PositiveNumber);
  cli.add_option("--seed", o.seed, "seed of the shared random generator");
  cli.add_option("--set", sets, "override a settings field when its asset loads: Asset.Field=VALUE");
  cli.add_option("--log", o.logFile, "also write the engine log to FILE");
  cli.add_option("--report", o.reportFile, "write a JSON summary of the run to FILE at exit");
  auto* dt = cli.add_option("--dt", o.dt,
                            "seconds of game clock per frame: the headless step, and in a window a fixed one that "
                            "replays the same seed's headless run")
                 ->check(CLI::PositiveNumber);
  cli.add_option("--input", o.inputFile, "scripted pointer input: JSON list of {frame|time, type, x, y}")
      ->check(CLI::ExistingFile);
  cli.add_option("--screenshot", o.screenshotFile, "write a PNG of frame --screenshot-at to FILE (needs a display or Xvfb)");
  auto* at = cli.add_option("--screenshot-at", o.screenshotAt, "frame to capture (default: the --frames limit, else 1)")
                 ->check(CLI::PositiveNumber);
  std::string window;
  cli.add_option("--window", window, "window size in pixels, WxH (default 540x960)");
  cli.add_flag("--autoplay", o.autoplay, "the built-in bot plays, through the same pointer input as a finger");
  cli.add_option("--levels", o.levels, "end the run after N decided levels of the gameplay scene")
      ->check(CLI::Range(1, 1000000));
  try {
    cli.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    cli.exit(e);
    return std::string();
  } catch (const CLI::ParseError& e) {
    return std::string(e.what());
  }
  o.fixedDt = dt->count() > 0;
  if (!window.empty()) {
    int w = 0, h = 0;
    char extra = 0;
    if (std::sscanf(window.c_str(), "%dx%d%c", &w, &h, &extra) != 2 || w < 1 || h < 1 || w > 16384 || h > 16384)
      return "--window expects WxH in pixels (e.g. 540x960), got '" + window + "'";
    o.windowWidth = w;
    o.windowHeight = h;
  }
  if (!o.screenshotFile.empty() && o.headless)
    return std::string("--screenshot needs a window: drop --headless (without a display, run under xvfb-run)");
  if (at->count() && o.screenshotFile.empty()) return std::string("--screenshot-at needs --screenshot FILE");
  if (!o.screenshotFile.empty() && !at->count()) o.screenshotAt = o.frames ? *o.frames : 1;
  if (o.frames && o.screenshotAt > *o.frames)
    return "--screenshot-at " + std::to_string(o.screenshotAt) + " is after the last frame (--frames " +
           std::to_string(*o.frames) + ")";
  for (const std::string& s : sets) {
    auto eq = s.find('=');
    auto dot = s.find('.');
    if (eq == std::string::npos || dot == std::string::npos || dot > eq || dot == 0 || dot + 1 == eq)
      return "--set expects Asset.Field=VALUE, got '" + s + "'";
    o.sets.emplace_back(s.substr(0, eq), s.substr(eq + 1));
  }
  return std::nullopt;
}

}  // namespace app
