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

// --- the input module's plumbing (extends the contract above) -------------------------------------
#include <optional>
#include <vector>

namespace engine {

class Engine;

// One scripted pointer event: due at a frame number (frames count from 1) or at a real-clock time
// in seconds (the simulated clock in headless runs); exactly one of the two is set.
struct ScriptedPointerEvent {
  std::optional<int> frame;
  std::optional<double> time;
  PointerEventType type = PointerEventType::Down;
  Vector2 position{0};
};

// Parses a script: a JSON list of {"frame": N | "time": S, "type": "down"|"move"|"up", "x", "y"}.
// On bad input returns the one-line reason and leaves `out` empty. Events keep their file order.
std::optional<std::string> ParseInputScript(const std::string& jsonText, std::vector<ScriptedPointerEvent>& out);

// Installs the input subsystem (once per Engine; a second call returns the first): it resets the
// pointer state, applies fed events at each frame start and feeds a loaded script through Feed.
class InputSubsystem;
InputSubsystem* InstallInput(Engine& engine);
// Loads a script file into the installed input subsystem (installing it when needed); returns the
// reason on failure (missing file, bad JSON, bad event) and feeds nothing then.
std::optional<std::string> LoadInputScript(Engine& engine, const std::string& path);
void SetInputScript(Engine& engine, std::vector<ScriptedPointerEvent> events);

}  // namespace engine
