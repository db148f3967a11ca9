/*
 * Animates a ground mesh by digging into it and fills a grid with mesh objects. The digger's Start
 * copies the mesh's vertices; each Update moves the dig point and has DigAt deepen that copy and
 * write it back. The spawner creates its children in Awake and keeps references, through which
 * Update turns them.
 */
#include "engine/render/detail/demo.h"

#include <algorithm>
#include <cmath>

#include "engine/render/renderers.h"

namespace engine::detail {

void DemoGroundDigger::Start() {
  auto* filter = GetComponent<MeshFilter>();
  if (!filter) {
    Log::Errorf("render: DemoGroundDigger on '{}' needs a MeshFilter", gameObject()->name());
    SetEnabled(false);
    return;
  }
  mesh_ = filter->mesh();
  // Later digs start from this copy, so vertex changes made elsewhere are overwritten.
  verts_ = mesh_->vertices();
  for (int i = 0; i < preDig; ++i) Update();
}

void DemoGroundDigger::DigAt(Vector2 point, float amount) {
  const float r2 = radius * radius;
  for (auto& v : verts_) {
    const Vector2 d = Vector2(v.x, v.y) - point;
    const float q = glm::dot(d, d);
    // Full amount at the centre, fading to none at the rim: with radius 0.6, a vertex 0.3 away
    // gets 1 - 0.09 / 0.36 = 0.75 of it.
    if (q < r2) v.z = std::min(maxDepth, v.z + amount * (1 - q / r2));
  }
  mesh_->SetVertices(verts_);
}

void DemoGroundDigger::Update() {
  if (!mesh_) return;
  // A fixed step rather than the frame's delta: the picture of frame N is the same on any machine.
  const float dt = 1.0f / 60.0f;
  phase_ += speed * dt;
  // The unequal rates make the path wander, and sine keeps it within extent of center.
  const Vector2 p = center + Vector2(std::sin(phase_ * 1.3f) * extent.x, std::sin(phase_ * 0.7f + 1.1f) * extent.y);
  DigAt(p, rate * dt);
}

void DemoSpawner::Awake() {
  const int cols = std::max(1, columns);
  // Rounds up: 11 objects in 5 columns take 3 rows.
  const int rows = (std::max(0, count) + cols - 1) / cols;
  for (int i = 0; i < count; ++i) {
    const int c = i % cols, r = i / cols;
    GameObject* go = GameObject::Create(gameObject()->name() + " " + std::to_string(i), transform());
    go->SetLayer(gameObject()->layer());
    // Five columns at spacing 1 sit at x -2 to 2, with row 0 on top.
    go->transform()->SetLocalPosition(Vector3((c - (cols - 1) * 0.5f) * spacing.x, ((rows - 1) * 0.5f - r) * spacing.y, 0));
    go->transform()->SetLocalScale(Vector3(scale));
    go->AddComponent<MeshFilter>()->SetSharedMesh(mesh.get());
    auto* renderer = go->AddComponent<MeshRenderer>();
    if (!materials.empty()) renderer->SetSharedMaterial(materials[static_cast<std::size_t>(i) % materials.size()].get());
    spawned_.emplace_back(go);
  }
}

void DemoSpawner::Update() {
  if (spin == 0) return;
  // The angle comes from total time rather than being accumulated, so the objects stay in step.
  for (auto& ref : spawned_)
    if (GameObject* go = ref.get())
      go->transform()->SetLocalRotation(EulerDegrees(Vector3(0, spin * Time::time(), 0)));
}

void RegisterDemoTypes() {
  TypeRegistry::Register<DemoGroundDigger>();
  TypeRegistry::Register<DemoSpawner>();
}

}  // namespace engine::detail
