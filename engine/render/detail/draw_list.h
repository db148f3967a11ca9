#pragma once
// What the renderer collects from drawable components for one camera, and hands to a backend.
#include <cstdint>
#include <vector>

#include "engine/core/math.h"

namespace engine {
class Mesh;
class Material;
class Texture;
class GameObject;
}  // namespace engine

namespace engine::detail {

struct ViewInfo {
  Vector3 position{0};
  Vector3 forward{0, 0, 1}, right{1, 0, 0}, up{0, 1, 0};
};

struct MeshDraw {
  const Mesh* mesh = nullptr;
  const Material* material = nullptr;
  Matrix4 model{1};
};

struct WorldVertex {
  Vector3 position{0};
  Vector2 uv{0};
  Color color;
};

// Camera-facing or flat textured triangles in world space: sprites, 3D text, particles.
struct QuadDraw {
  const Texture* texture = nullptr;  // nullptr: plain white
  bool additive = false;
  bool softDot = false;  // no texture: a round dot with soft edges (particles)
  std::vector<WorldVertex> vertices;
  std::vector<std::uint32_t> indices;
};

struct TransparentItem {
  bool isMesh = false;
  std::size_t index = 0;  // into DrawList::blendedMeshes or quads
  int sortingOrder = 0;
  float distance = 0;  // along the camera's forward; far ones draw first
};

// A background mesh (Renderer::background), drawn first: opaque ones, then blended ones back
// to front.
struct BackgroundDraw {
  MeshDraw draw;
  bool blended = false;
  int sortingOrder = 0;
  float distance = 0;
};

struct DrawList {
  std::vector<BackgroundDraw> background;
  std::vector<MeshDraw> opaque;
  std::vector<MeshDraw> blendedMeshes;
  std::vector<QuadDraw> quads;
  std::vector<TransparentItem> transparent;

  void Clear() {
    background.clear();
    opaque.clear();
    blendedMeshes.clear();
    quads.clear();
    transparent.clear();
  }
  // Adds a quad batch to the blended pass; returns it to be filled.
  QuadDraw& AddQuads(float distance, int sortingOrder) {
    transparent.push_back({false, quads.size(), sortingOrder, distance});
    return quads.emplace_back();
  }
};

// A component that draws. Registered while active and enabled.
class Drawable {
 public:
  virtual ~Drawable() = default;
  virtual void CollectDraws(const ViewInfo& view, DrawList& out) = 0;
  virtual GameObject* drawableObject() const = 0;
  // The image it draws with, if any: decoded ahead of the first frame (see RenderSubsystem::Open).
  virtual const Texture* image() const { return nullptr; }
};

void RegisterDrawable(Drawable* d);
void UnregisterDrawable(Drawable* d);
const std::vector<Drawable*>& Drawables();

}  // namespace engine::detail
