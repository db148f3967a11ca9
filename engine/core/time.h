#pragma once
// The engine clock. Game time advances by the frame's real delta times the time scale; real time
// is the wall clock (simulated in headless runs, where each frame advances by --dt).
namespace engine {

class Time {
 public:
  // Game seconds since start; inside FixedUpdate and physics calls, the fixed-step time.
  static float time();
  static double timeAsDouble();
  // Game seconds of this frame (the fixed step inside FixedUpdate), at most maximumDeltaTime scaled.
  static float deltaTime();
  static float unscaledTime();
  static float unscaledDeltaTime();
  static float realtimeSinceStartup();
  static double realtimeSinceStartupAsDouble();
  // Game seconds per fixed step; 0.02 by default.
  static float fixedDeltaTime();
  static void SetFixedDeltaTime(float seconds);
  static float fixedTime();
  // 1 is normal speed, 0 stops game time (routines on real time still run).
  static float timeScale();
  static void SetTimeScale(float scale);
  // The largest real delta a frame accounts for, so a stall does not trigger a burst of steps.
  static float maximumDeltaTime();
  static int frameCount();
  static bool inFixedTimeStep();
  // True while a GameTimeHold is alive: game time stands still whatever timeScale() says.
  static bool gameTimeHeld();
};

// Stops game time for as long as it lives, as a phone stops the app while a full-screen ad or
// another app covers it. The time scale is not touched: timeScale() keeps the value the game set,
// and the game may change it meanwhile, so a game paused under the hold is still paused after it.
// Holds nest: game time moves again once the last one is gone. Real time runs on throughout.
// Takes effect from the next frame: the frame a hold is taken in keeps its delta, and the first
// frame after the last hold ends advances by its own delta only (no catch-up for the held time).
class GameTimeHold {
 public:
  GameTimeHold();
  ~GameTimeHold();  // harmless after the engine is gone
  GameTimeHold(const GameTimeHold&) = delete;
  GameTimeHold& operator=(const GameTimeHold&) = delete;
};

}  // namespace engine
