// Scene content built in code: the ground grid and the sand field.
#include <algorithm>
#include <cmath>
#include <limits>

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
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) AppendCells(triangles, columns, r, c, c + 1);
  mesh->SetVertices(std::move(vertices));
  mesh->SetNormals(std::move(normals));
  mesh->SetUV(std::move(uv));
  mesh->SetTriangles(std::move(triangles));
  return mesh;
}

void GroundGrid::AppendCells(std::vector<std::uint32_t>& out, int columns, int r, int c0, int c1) {
  const auto at = [columns](int row, int c) { return static_cast<std::uint32_t>(row * (columns + 1) + c); };
  // Wound to face -z, towards a camera looking along +z.
  out.insert(out.end(), {at(r, c0), at(r + 1, c0), at(r + 1, c1)});
  out.insert(out.end(), {at(r, c0), at(r + 1, c1), at(r, c1)});
}

void GroundGrid::Awake() {
  auto* filter = GetComponent<engine::MeshFilter>();
  if (!filter) filter = gameObject()->AddComponent<engine::MeshFilter>();
  filter->SetMesh(MakeGrid(size, columns, rows, uvTiles));
}

namespace {
// Every awake field, for the rings' carving (usually one, the gameplay scene's sand).
std::vector<SandField*>& Fields() {
  static std::vector<SandField*> fields;
  return fields;
}
// A piece trimmed to less than this share of its square is dropped: a sliver that only snags.
constexpr float kSliverShare = 0.04f;
constexpr float kThinnest = 0.01f;  // world units: the smallest side of a trimmed piece's box
}  // namespace

void SandField::Awake() {
  if (!(pieceSize > 0.01f)) {
    engine::Log::Warningf("SandField: piece size {} is too small; no sand built", pieceSize);
    return;
  }
  nx_ = std::max(1, static_cast<int>(std::lround(size.x / pieceSize)));
  ny_ = std::max(1, static_cast<int>(std::lround(size.y / pieceSize)));
  sx_ = size.x / static_cast<float>(nx_);
  sy_ = size.y / static_cast<float>(ny_);
  clearance_.assign(static_cast<std::size_t>(nx_ + 1) * static_cast<std::size_t>(ny_ + 1),
                    std::numeric_limits<float>::infinity());
  const std::size_t cells = static_cast<std::size_t>(nx_) * static_cast<std::size_t>(ny_);
  cells_.assign(cells, nullptr);
  cellFlags_.assign(cells, 0);
  tileColumns_ = std::max(1, tileColumns);
  tileRows_ = std::max(1, tileRows);
  tilesX_ = (nx_ + tileColumns_ - 1) / tileColumns_;
  tilesY_ = (ny_ + tileRows_ - 1) / tileRows_;
  tiles_.assign(static_cast<std::size_t>(tilesX_) * static_cast<std::size_t>(tilesY_), {});
  for (int ty = 0; ty < tilesY_; ++ty)
    for (int tx = 0; tx < tilesX_; ++tx) {
      for (int y = ty * tileRows_; y < std::min(ny_, (ty + 1) * tileRows_); ++y)
        for (int x = tx * tileColumns_; x < std::min(nx_, (tx + 1) * tileColumns_); ++x)
          cellFlags_[cellIndex(x, y)] = kMerged;
      Remerge(tx, ty);
    }
  pieces_ = nx_ * ny_;
  Fields().push_back(this);
}

void SandField::OnDestroy() { std::erase(Fields(), this); }

std::vector<engine::BoxCollider*> SandField::boxes() const {
  std::vector<engine::BoxCollider*> out;
  const auto add = [&out](engine::GameObject* o) {
    if (!o || o->IsPendingDestroy()) return;
    if (auto* box = o->GetComponent<engine::BoxCollider>()) out.push_back(box);
  };
  for (const auto& piece : cells_) add(piece.get());
  for (const auto& tile : tiles_)
    for (const Box& b : tile) add(b.object.get());
  return out;
}

engine::GameObject* SandField::MakeBox(int x0, int y0, int x1, int y1) {
  engine::GameObject* piece = engine::GameObject::Create("Sand", transform());
  piece->SetTag("RingBlock");
  const float w = static_cast<float>(x1 - x0), h = static_cast<float>(y1 - y0);
  piece->transform()->SetLocalPosition({(static_cast<float>(x0) + w * 0.5f) * sx_ - size.x * 0.5f,
                                        (static_cast<float>(y0) + h * 0.5f) * sy_ - size.y * 0.5f, 0});
  auto* box = piece->AddComponent<engine::BoxCollider>();
  box->SetSize({w * sx_, h * sy_, depth});
  if (material) box->SetMaterial(material.get());
  return piece;
}

bool SandField::Mergeable(int x, int y) const {
  const std::size_t i = cellIndex(x, y);
  if (cellFlags_[i] & kNear) return false;
  if (!(cellFlags_[i] & kMerged)) {
    const engine::GameObject* piece = cells_[i].get();
    if (!piece || piece->IsPendingDestroy()) return false;
  }
  const auto at = [this](int cx, int cy) { return clearance_[static_cast<std::size_t>(cy) * (nx_ + 1) + cx]; };
  return at(x, y) > 0 && at(x + 1, y) > 0 && at(x + 1, y + 1) > 0 && at(x, y + 1) > 0;
}

void SandField::Unmerge(int tx, int ty) {
  auto& boxes = tiles_[static_cast<std::size_t>(ty) * tilesX_ + tx];
  const auto cellsOf = [this](const Box& b, auto&& f) {
    for (int y = b.y0; y < b.y1; ++y)
      for (int x = b.x0; x < b.x1; ++x) f(x, y, cellFlags_[cellIndex(x, y)]);
  };
  // A box taken by something else (a trigger) took its cells with it.
  std::erase_if(boxes, [&](const Box& b) {
    const engine::GameObject* o = b.object.get();
    if (o && !o->IsPendingDestroy()) return false;
    cellsOf(b, [](int, int, std::uint8_t& flags) { flags &= static_cast<std::uint8_t>(~kMerged); });
    return true;
  });
  for (const Box& b : boxes)
    cellsOf(b, [this](int x, int y, std::uint8_t& flags) {
      if (Mergeable(x, y)) return;
      flags &= static_cast<std::uint8_t>(~kMerged);
      const bool dug = clearance(x, y) <= 0 && clearance(x + 1, y) <= 0 && clearance(x + 1, y + 1) <= 0 &&
                       clearance(x, y + 1) <= 0;
      if (!dug) cells_[cellIndex(x, y)] = MakeBox(x, y, x + 1, y + 1);
    });
}

void SandField::Remerge(int tx, int ty) {
  auto& boxes = tiles_[static_cast<std::size_t>(ty) * tilesX_ + tx];
  const int bx0 = tx * tileColumns_, bx1 = std::min(nx_, bx0 + tileColumns_);
  const int by0 = ty * tileRows_, by1 = std::min(ny_, by0 + tileRows_);
  // Runs of mergeable cells along each row, each joined to the same run of the row below it.
  std::vector<Box>& want = wantScratch_;
  std::vector<Box>& single = singleScratch_;  // runs of one cell: a piece of its own
  want.clear();
  single.clear();
  for (int y = by0; y < by1; ++y)
    for (int x = bx0; x < bx1;) {
      if (!Mergeable(x, y)) {
        ++x;
        continue;
      }
      int end = x + 1;
      while (end < bx1 && Mergeable(end, y)) ++end;
      auto below = std::find_if(want.begin(), want.end(),
                                [&](const Box& b) { return b.x0 == x && b.x1 == end && b.y1 == y; });
      if (below != want.end()) {
        below->y1 = y + 1;
      } else {
        want.push_back({x, y, end, y + 1, nullptr});
      }
      x = end;
    }
  std::erase_if(want, [&](const Box& b) {
    if ((b.x1 - b.x0) * (b.y1 - b.y0) > 1) return false;
    single.push_back(b);
    return true;
  });
  for (const Box& b : single) {
    const std::size_t i = cellIndex(b.x0, b.y0);
    if (!(cellFlags_[i] & kMerged)) continue;  // keeps its own piece
    cellFlags_[i] &= static_cast<std::uint8_t>(~kMerged);
    cells_[i] = MakeBox(b.x0, b.y0, b.x1, b.y1);
  }
  if (want == boxes) return;  // the same boxes: nothing to rebuild
  for (Box& b : boxes)
    if (engine::GameObject* o = b.object.get()) engine::Destroy(o);
  boxes.clear();
  for (Box& b : want) {
    for (int y = b.y0; y < b.y1; ++y)
      for (int x = b.x0; x < b.x1; ++x) {
        const std::size_t i = cellIndex(x, y);
        cellFlags_[i] |= kMerged;
        if (engine::GameObject* piece = cells_[i].get()) engine::Destroy(piece);
        cells_[i] = nullptr;
      }
    b.object = MakeBox(b.x0, b.y0, b.x1, b.y1);
    boxes.push_back(b);
  }
  want.clear();  // lets go of the references
}

void SandField::CarveAll(Vector3 worldCenter, float radius) {
  for (SandField* field : Fields()) field->Carve(worldCenter, radius);
}

void SandField::RefreshCorners() {
  engine::Transform* t = transform();
  if (!corners_.empty() && cornersVersion_ == t->worldVersion()) return;
  corners_.resize(clearance_.size());
  for (int y = 0; y <= ny_; ++y)
    for (int x = 0; x <= nx_; ++x) {
      const Vector3 local(static_cast<float>(x) * sx_ - size.x * 0.5f, static_cast<float>(y) * sy_ - size.y * 0.5f, 0);
      corners_[static_cast<std::size_t>(y) * (nx_ + 1) + x] = Vector2(t->TransformPoint(local));
    }
  cornersVersion_ = t->worldVersion();
}

void SandField::Carve(Vector3 worldCenter, float radius) {
  const Vector2 c(worldCenter);
  const double now = engine::Time::timeAsDouble();
  const bool sameStroke = radius == lastRadius_ && now - lastTime_ <= strokeGap &&
                          glm::distance(c, lastCenter_) <= joinDistance * radius;
  CarveBand(sameStroke ? lastCenter_ : c, c, radius);
  lastCenter_ = c;
  lastRadius_ = radius;
  lastTime_ = now;
}

void SandField::CarveBand(Vector2 a, Vector2 b, float radius) {
  if (cells_.empty() || !(radius > 0)) return;
  RefreshCorners();
  engine::Transform* t = transform();
  const Vector3 la = t->InverseTransformPoint(Vector3(a, t->position().z));
  const Vector3 lb = t->InverseTransformPoint(Vector3(b, t->position().z));
  const Vector3 scale = glm::abs(t->lossyScale());
  const float rx = radius / std::max(scale.x, 1e-4f), ry = radius / std::max(scale.y, 1e-4f);
  // Local x-y from the field's lower-left corner.
  const float left = std::min(la.x, lb.x) + size.x * 0.5f - rx, right = std::max(la.x, lb.x) + size.x * 0.5f + rx;
  const float bottom = std::min(la.y, lb.y) + size.y * 0.5f - ry, top = std::max(la.y, lb.y) + size.y * 0.5f + ry;
  if (right < 0 || left > size.x || top < 0 || bottom > size.y) return;
  const auto corner = [](float v, float step, int count) {
    return std::clamp(static_cast<int>(std::floor(v / step)), 0, count);
  };
  const int x0 = corner(left, sx_, nx_), x1 = std::min(nx_, corner(right, sx_, nx_) + 1);
  const int y0 = corner(bottom, sy_, ny_), y1 = std::min(ny_, corner(top, sy_, ny_) + 1);
  const Vector2 ab = b - a;
  const float len2 = glm::dot(ab, ab);
  bool changed = false;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      const Vector2 q = cornerWorld(x, y);
      const float f = len2 > 0 ? std::clamp(glm::dot(q - a, ab) / len2, 0.0f, 1.0f) : 0.0f;
      const float d = glm::distance(q, a + ab * f) - radius;
      if (d < clearance(x, y)) {
        clearance(x, y) = d;
        changed = true;
      }
    }
  if (!changed) return;
  // Every piece with a corner in the range (corners x0..x1 belong to pieces x0 - 1 .. x1).
  const int px0 = std::max(0, x0 - 1), px1 = std::min(nx_, x1 + 1);
  const int py0 = std::max(0, y0 - 1), py1 = std::min(ny_, y1 + 1);
  // Whole cells the circles may touch keep a piece of their own: the ring's trigger takes what it
  // touches. Measured from the cell's middle, less half its diagonal, with room for the trigger's
  // contact distance.
  constexpr float kReach = 0.01f;
  for (int y = py0; y < py1; ++y)
    for (int x = px0; x < px1; ++x) {
      const Vector2 c00 = cornerWorld(x, y), c11 = cornerWorld(x + 1, y + 1);
      const Vector2 c10 = cornerWorld(x + 1, y), c01 = cornerWorld(x, y + 1);
      const Vector2 mid = (c00 + c11) * 0.5f;
      const float half = std::max(glm::distance(c00, c11), glm::distance(c10, c01)) * 0.5f;
      const float f = len2 > 0 ? std::clamp(glm::dot(mid - a, ab) / len2, 0.0f, 1.0f) : 0.0f;
      if (glm::distance(mid, a + ab * f) < radius + half + kReach) cellFlags_[cellIndex(x, y)] |= kNear;
    }
  const int tx0 = px0 / tileColumns_, tx1 = (px1 - 1) / tileColumns_;
  const int ty0 = py0 / tileRows_, ty1 = (py1 - 1) / tileRows_;
  for (int ty = ty0; ty <= ty1; ++ty)
    for (int tx = tx0; tx <= tx1; ++tx) Unmerge(tx, ty);
  for (int y = py0; y < py1; ++y)
    for (int x = px0; x < px1; ++x) Refit(x, y);
  for (int ty = ty0; ty <= ty1; ++ty)
    for (int tx = tx0; tx <= tx1; ++tx) Remerge(tx, ty);
}

void SandField::Refit(int x, int y) {
  engine::Ref<engine::GameObject>& cell = cells_[cellIndex(x, y)];
  engine::GameObject* piece = cell.get();
  if (!piece || piece->IsPendingDestroy()) return;
  const float v[4] = {clearance(x, y), clearance(x + 1, y), clearance(x + 1, y + 1), clearance(x, y + 1)};
  int solid = 0;
  for (float value : v) solid += value > 0;
  if (solid == 4) return;  // untouched (clearances only ever shrink, so it was never trimmed)
  if (solid == 0) {
    engine::Destroy(piece);
    cell = nullptr;
    return;
  }
  const Vector2 p[4] = {cornerWorld(x, y), cornerWorld(x + 1, y), cornerWorld(x + 1, y + 1), cornerWorld(x, y + 1)};
  // The square clipped to the sand side of the contour, the contour crossing each edge where the
  // clearance, taken as linear along it, is 0: at most its four corners and four crossings.
  Vector2 shape[8];
  Vector2 crossings[4];
  std::size_t shapeSize = 0, crossingCount = 0;
  for (int k = 0; k < 4; ++k) {
    const int n = (k + 1) % 4;
    if (v[k] > 0) shape[shapeSize++] = p[k];
    if ((v[k] > 0) != (v[n] > 0)) {
      const float f = v[k] / (v[k] - v[n]);
      crossings[crossingCount] = p[k] + (p[n] - p[k]) * f;
      shape[shapeSize++] = crossings[crossingCount++];
    }
  }
  float area = 0;
  Vector2 centroid(0);
  for (std::size_t k = 0; k < shapeSize; ++k) {
    const Vector2 a = shape[k], b = shape[(k + 1) % shapeSize];
    area += a.x * b.y - b.x * a.y;
    centroid += a;
  }
  area = std::abs(area) * 0.5f;
  centroid /= static_cast<float>(shapeSize);
  const float cellArea = std::abs((p[1].x - p[0].x) * (p[3].y - p[0].y));
  if (area < kSliverShare * cellArea) {
    engine::Destroy(piece);
    cell = nullptr;
    return;
  }
  // The box lies along the contour (the first crossing pair; a saddle's second pair is rare and
  // left to its neighbours) and reaches into the sand as far as the clipped square does.
  Vector2 u = crossings[1] - crossings[0];
  if (glm::length(u) < 1e-4f) {
    // The contour passes through a corner: take its direction from the clearances' slope.
    const Vector2 grad(v[1] - v[0] + v[2] - v[3], v[3] - v[0] + v[2] - v[1]);
    u = glm::length(grad) > 1e-6f ? Vector2(-grad.y, grad.x) : Vector2(1, 0);
  }
  u = glm::normalize(u);
  Vector2 n(-u.y, u.x);
  if (glm::dot(centroid - crossings[0], n) < 0) n = -n;
  float uMin = std::numeric_limits<float>::max(), uMax = -uMin, nMax = 0;
  for (std::size_t k = 0; k < shapeSize; ++k) {
    const Vector2& q = shape[k];
    const float along = glm::dot(q - crossings[0], u);
    uMin = std::min(uMin, along);
    uMax = std::max(uMax, along);
    nMax = std::max(nMax, glm::dot(q - crossings[0], n));
  }
  const float length = std::max(uMax - uMin, kThinnest), thickness = std::max(nMax, kThinnest);
  const Vector2 mid = crossings[0] + u * ((uMin + uMax) * 0.5f) + n * (thickness * 0.5f);

  // Trimmed pieces are turned, which a non-uniformly scaled parent (the stretched environment)
  // would shear: they hang from an unscaled object of their own, in world units.
  if (!edges_) edges_ = engine::GameObject::Create("SandEdges")->transform();
  engine::Transform* pt = piece->transform();
  const float z = transform()->position().z;
  const float zScale = std::abs(transform()->lossyScale().z);
  if (pt->parent() != edges_.get()) pt->SetParent(edges_.get(), false);
  pt->SetLocalScale(Vector3(1));
  pt->SetPositionAndRotation(Vector3(mid, z), glm::angleAxis(std::atan2(u.y, u.x), Vector3(0, 0, 1)));
  if (auto* box = piece->GetComponent<engine::BoxCollider>()) box->SetSize({length, thickness, depth * zScale});
}

// ---------------------------------------------------------------------------------------------
// SandCut

void SandCut::Awake() {
  auto* sphere = GetComponent<engine::SphereCollider>();
  if (!sphere) {
    engine::Log::Warningf("SandCut on '{}' has no SphereCollider to carve with", gameObject()->name());
    return;
  }
  const Vector3 s = glm::abs(transform()->lossyScale());
  SandField::CarveAll(transform()->position(), sphere->radius() * std::max({s.x, s.y, s.z}) + margin);
}
