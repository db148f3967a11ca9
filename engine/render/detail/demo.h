#pragma once
// Small behaviours for the RenderDemo scene and the render benchmark: a digger that rewrites a
// ground mesh's vertices every frame, and a spawner that fills a grid with mesh objects.
#include <vector>

#include "engine/core/core.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"

namespace engine::detail {

// Pushes the object's own mesh in along local +z around a point that wanders over the mesh,
// `radius` local units wide, `rate` units per second, never deeper than `maxDepth`. Writes the
// whole array back each frame, as the game's digging does; the mesh sends only what changed.
class DemoGroundDigger : public Behaviour {
  ENGINE_OBJECT(DemoGroundDigger)

 public:
  float radius = 0.6f;
  float rate = 1.5f;
  float maxDepth = 1;
  float speed = 0.6f;  // how fast the point wanders (radians of its path per second)
  Vector2 center{0, 0};  // middle of the area the point wanders over, local units
  Vector2 extent{4, 4};  // half-size of that area
  int preDig = 0;        // frames of digging done at start, so the first picture already shows it

  void Start() override;
  void Update() override;
  void DigAt(Vector2 point, float amount);

  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
    v("radius", radius);
    v("rate", rate);
    v("maxDepth", maxDepth);
    v("speed", speed);
    v("center", center);
    v("extent", extent);
    v("preDig", preDig);
  }

 private:
  Mesh* mesh_ = nullptr;
  std::vector<Vector3> verts_;
  float phase_ = 0;
};

// Creates `count` objects in a grid of `columns`, `spacing` apart, centred on this object, each
// with a MeshFilter (mesh) and a MeshRenderer whose material cycles through `materials`.
class DemoSpawner : public Behaviour {
  ENGINE_OBJECT(DemoSpawner)

 public:
  Ref<Mesh> mesh;
  std::vector<Ref<Material>> materials;
  int count = 10;
  int columns = 5;
  Vector2 spacing{1, 1};
  float scale = 0.5f;
  float spin = 0;  // degrees per second about y, to show the instances move independently

  void Awake() override;
  void Update() override;

  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
    v("mesh", mesh);
    v("materials", materials);
    v("count", count);
    v("columns", columns);
    v("spacing", spacing);
    v("scale", scale);
    v("spin", spin);
  }

 private:
  std::vector<Ref<GameObject>> spawned_;
};

void RegisterDemoTypes();

}  // namespace engine::detail
