#pragma once
// Application: what the game knows about its process and platform.
#include <string>

namespace engine {

class Application {
 public:
  // Directory for the save file, preferences and caches; exists once the engine runs.
  static const std::string& persistentDataPath();
  // The build's version, e.g. "0.1.0".
  static std::string version();
  static std::string productName();
  static std::string companyName();
  // Frames per second a windowed run aims for; 60 by default, -1 means as fast as possible.
  static int targetFrameRate();
  static void SetTargetFrameRate(int fps);
  // Ends the run after the current frame.
  static void Quit();
  static bool isQuitting();
  // No window, no GL, no audio device, simulated clock.
  static bool isHeadless();
  // The platform layer reports the application going to the background (true) and back; each
  // live behaviour gets OnApplicationPause.
  static void NotifyPause(bool paused);
  static bool isPaused();
};

}  // namespace engine
