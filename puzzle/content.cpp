// Scene content built in code: the ground grid and the sand field.
#include <algorithm>
#include <cmath>

#include "puzzle/puzzle.h"

using engine::Vector2;
using engine::Vector3;

std::unique_ptr<engine::Mesh> GroundGrid::MakeGrid(Vector2 size, int columns, int rows, Vector2 uvTiles) {
  columns = std::clamp(columns, 1, 1024);
  rows = std::clamp(rows, 1, 1024);
  auto mesh = std::make_unique<engine::Mesh>();
  mesh->SetName("GroundGrid");
  std::vector<Vector3> vertices;
  std::vector<Vector3> normals;
  std::vector<Vector2> uv;
  const std::size_t count = static_cast<std::size_t>(columns + 1) * static_cast<std::size_t>(rows + 1);
  vertices.reserve(count);
  normals.reserve(count);
  uv.reserve(count);
  // Rows run along y, so a dig touches a few consecutive rows: a short upload range.
  for (int r = 0; r <= rows; ++r) {
    for (int c = 0; c <= columns; ++c) {
      const float u = static_cast<float>(c) / static_cast<float>(columns);
      const float v = static_cast<float>(r) / static_cast<float>(rows);
      vertices.emplace_back((u - 0.5f) * size.x, (v - 0.5f) * size.y, 0.0f);
      normals.emplace_back(0.0f, 0.0f, -1.0f);
      uv.emplace_back(u * uvTiles.x, v * uvTiles.y);
    }
  }
  std::vector<std::uint32_t> triangles;
  triangles.reserve(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows) * 6);
  const auto at = [columns](int r, int c) { return static_cast<std::uint32_t>(r * (columns + 1) + c); };
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      // Wound to face -z, towards a camera looking along +z.
      triangles.insert(triangles.end(), {at(r, c), at(r + 1, c), at(r + 1, c + 1)});
      triangles.insert(triangles.end(), {at(r, c), at(r + 1, c + 1), at(r, c + 1)});
    }
  }
  mesh->SetVertices(std::move(vertices));
  mesh->SetNormals(std::move(normals));
  mesh->SetUV(std::move(uv));
  mesh->SetTriangles(std::move(triangles));
  return mesh;
}

void GroundGrid::Awake() {
  auto* filter = GetComponent<engine::MeshFilter>();
  if (!filter) filter = gameObject()->AddComponent<engine::MeshFilter>();
  filter->SetMesh(MakeGrid(size, columns, rows, uvTiles));
}

void SandField::Awake() {
  if (!(pieceSize > 0.01f)) {
    engine::Log::Warningf("SandField: piece size {} is too small; no sand built", pieceSize);
    return;
  }
  const int nx = std::max(1, static_cast<int>(std::lround(size.x / pieceSize)));
  const int ny = std::max(1, static_cast<int>(std::lround(size.y / pieceSize)));
  const float sx = size.x / static_cast<float>(nx), sy = size.y / static_cast<float>(ny);
  engine::Transform* parent = transform();
  for (int y = 0; y < ny; ++y) {
    for (int x = 0; x < nx; ++x) {
      engine::GameObject* piece = engine::GameObject::Create("Sand", parent);
      piece->SetTag("RingBlock");
      piece->transform()->SetLocalPosition(
          {(static_cast<float>(x) + 0.5f) * sx - size.x * 0.5f, (static_cast<float>(y) + 0.5f) * sy - size.y * 0.5f, 0});
      auto* box = piece->AddComponent<engine::BoxCollider>();
      box->SetSize({sx, sy, depth});
      if (material) box->SetMaterial(material.get());
    }
  }
  pieces_ = nx * ny;
}
