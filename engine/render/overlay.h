#pragma once
// Screen-space overlay drawing: the user-interface toolkit (and anything else drawn on top of the
// 3D scene) hands the renderer lists of textured, coloured triangles in pixel coordinates each
// frame. The renderer draws them after the scene, in source order, then batch order.
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/core/math.h"

namespace engine {

class Texture;

struct OverlayVertex {
  Vector2 position;  // pixels, origin bottom-left of the window
  Vector2 uv;        // texture coordinates, (0, 0) bottom-left
  Color color;       // multiplied with the texture sample
};

struct PixelRect {
  float x = 0, y = 0, width = 0, height = 0;  // pixels, origin bottom-left
};

struct OverlayBatch {
  const Texture* texture = nullptr;  // nullptr: plain white
  std::vector<OverlayVertex> vertices;
  std::vector<std::uint32_t> indices;  // triangles
  std::optional<PixelRect> clip;       // scissor rectangle, if any
};

// Something that draws overlay batches. `order`: lower draws first (canvases' sort order).
class OverlaySource {
 public:
  virtual ~OverlaySource() = default;
  virtual int overlayOrder() const { return 0; }
  // Appends this frame's batches; called once per drawn frame, after LateUpdate.
  virtual void CollectOverlay(std::vector<OverlayBatch>& out) = 0;
};

// Sources register themselves for as long as they want to be drawn (e.g. OnEnable/OnDisable).
void RegisterOverlaySource(OverlaySource* source);
void UnregisterOverlaySource(OverlaySource* source);
// Registered sources in drawing order; the renderer calls this each frame.
std::vector<OverlaySource*> OverlaySources();

}  // namespace engine
