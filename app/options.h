#pragma once
// The command line of `cascade` (see README.md for the table).
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace app {

struct Options {
  bool headless = false;
  std::string dataDir;
  std::string resourcesDir;
  std::string scene = "GamePlay";
  std::optional<int> frames;
  std::optional<double> seconds;
  std::optional<unsigned> seed;
  std::vector<std::pair<std::string, std::string>> sets;  // (Asset.Field, VALUE)
  std::string logFile;
  std::string reportFile;
  double dt = 1.0 / 60.0;
};

// Parses argv; on bad options returns the one-line reason (or "" for --help, already printed).
std::optional<std::string> ParseOptions(int argc, char** argv, Options& out);

}  // namespace app
