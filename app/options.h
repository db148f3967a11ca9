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
  std::string scene = "SplashScreen";
  bool play = false;  // --play: the gameplay scene opens on its level, not on the main menu
  std::optional<int> frames;
  std::optional<double> seconds;
  std::optional<unsigned> seed;
  std::vector<std::pair<std::string, std::string>> sets;  // (Asset.Field, VALUE)
  std::string logFile;
  std::string reportFile;
  double dt = 1.0 / 60.0;
  bool fixedDt = false;        // --dt given: windowed runs step by it too, replaying a headless run
  std::string inputFile;       // --input: scripted pointer events
  std::string screenshotFile;  // --screenshot: PNG written after frame screenshotAt is drawn
  int screenshotAt = 0;        // --screenshot-at (0: the --frames limit, else frame 1)
  int windowWidth = 540;       // --window WxH: windowed size in pixels
  int windowHeight = 960;
  bool autoplay = false;  // --autoplay: the built-in bot plays through the pointer input
  int levels = 0;         // --levels N: end the run after N decided levels (0: no limit)
  bool checkSettings = false;  // --check-settings: the release checks of the settings assets, then exit
  std::string buildStage;      // --build-stage testing|production: write the stage's flags into the assets, then exit
  std::string houseAd;         // --house-ad FORMAT[@FRAME]: one house ad of FORMAT over the game
  int houseAdFrame = 0;
};

// Parses argv; on bad options returns the one-line reason (or "" for --help, already printed).
std::optional<std::string> ParseOptions(int argc, char** argv, Options& out);

}  // namespace app
