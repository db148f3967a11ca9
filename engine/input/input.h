#pragma once
// Pointer input: mouse and touch as one primary pointer, as the host engine reports the first
// touch. Live input (window events) and scripted input (--input FILE) are fed through the same
// Feed call, so a script and a finger cannot behave differently. States are per frame: a press
// fed during frame N's BeginFrame reads as "down this frame" for all of frame N.
#include <string>

#include "engine/core/math.h"

namespace engine {

enum class PointerEventType { Down, Move, Up };
enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
  int fingerId = 0;
  Vector2 position{0};       // pixels, origin bottom-left
  Vector2 deltaPosition{0};  // since the previous frame
  TouchPhase phase = TouchPhase::Began;
};

class Input {
 public:
  // Button 0 is the primary pointer (left mouse button or first finger).
  static bool GetMouseButton(int button);
  static bool GetMouseButtonDown(int button);
  static bool GetMouseButtonUp(int button);
  // Pixels, origin bottom-left, z = 0.
  static Vector3 mousePosition();
  // 1 while the primary pointer is down (or went up this frame), else 0.
  static int touchCount();
  static Touch GetTouch(int index);

  // The one entry point for pointer events, live or scripted; applied at the next frame start.
  static void Feed(PointerEventType type, Vector2 pixels);
};

}  // namespace engine
