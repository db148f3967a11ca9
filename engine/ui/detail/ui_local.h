#pragma once
// What the toolkit's files share and nothing outside engine/ui needs.
#include <vector>

#include "engine/ui/ui.h"

namespace engine::ui::detail {

// A graphic in drawing order with the state the canvas groups above it give it.
struct DrawItem {
  Graphic* graphic = nullptr;
  float alpha = 1;
  bool blocksRaycasts = true;
  bool interactable = true;
};

// The canvas's graphics on active objects, enabled, in drawing order.
void Gather(Canvas& canvas, std::vector<DrawItem>& out);

// Interactable and blocking state of an object from the groups above it (for controls).
struct GroupState {
  float alpha = 1;
  bool interactable = true;
  bool blocksRaycasts = true;
};
GroupState GroupStateOf(const GameObject& object);

}  // namespace engine::ui::detail
