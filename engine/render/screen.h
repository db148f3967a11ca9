#pragma once
// Screen: the size of the window's drawable area (or of the headless screen) in pixels, origin at
// the bottom-left. The windowed renderer keeps it in step with the window (also after a resize);
// headless runs start at 540x960 and tests may set any size.
namespace engine {

class Screen {
 public:
  static int width();
  static int height();
  // Sets the size cameras and the canvas read. Values below 1 are clamped to 1. The window backend
  // calls it on every resize; tests and headless runs call it to simulate another device.
  static void SetResolution(int width, int height);
};

}  // namespace engine
