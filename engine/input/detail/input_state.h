#pragma once
// The primary pointer's state, shared by the Input statics and the input subsystem.
#include <vector>

#include "engine/input/input.h"

namespace engine::detail {

struct InputState {
  struct Pending {
    PointerEventType type;
    Vector2 position;
    int fedFrame;  // Time::frameCount() when fed
  };
  bool held = false, down = false, up = false;
  Vector2 position{0}, previous{0};
  int appliedFrame = -1;
  std::vector<Pending> pending;

  void Reset();
  // Starts frame `frame`: clears the per-frame flags and applies what was fed before it (and, for
  // the subsystem's frame start, what was fed during this frame's BeginFrame).
  void ApplyFrame(int frame, bool includeFedThisFrame);
  void EnsureCurrent();
  void Apply(const Pending& e);
};

InputState& GetInputState();

}  // namespace engine::detail
