#include "app/options.h"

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
  cli.add_option("--dt", o.dt, "simulated seconds per frame in headless runs")->check(CLI::PositiveNumber);
  try {
    cli.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    cli.exit(e);
    return std::string();
  } catch (const CLI::ParseError& e) {
    return std::string(e.what());
  }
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
