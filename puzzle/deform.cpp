// DeformPlane (the dug ground) and DeformManager (digging under the finger, pre-dug holes).
#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include "engine/input/input.h"
#include "engine/render/render.h"
#include "puzzle/puzzle.h"

using engine::Vector3;

namespace {
inline float SquaredDistance(const Vector3& v, const Vector3& p) {
  const float dx = v.x - p.x, dy = v.y - p.y, dz = v.z - p.z;
  return dx * dx + dy * dy + dz * dz;
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// DeformPlane

void DeformPlane::Start() {
  EnsureCached();
  ScaleMesh();
}

void DeformPlane::EnsureCached() {
  if (!transform) transform = Component::transform();
  if (!meshFilter) meshFilter = GetComponent<engine::MeshFilter>();
  if (!planeMesh && meshFilter) {
    planeMesh = meshFilter->mesh();
    verts = planeMesh->vertices();
  }
  if (indexedCount_ != verts.size()) BuildIndex();
  if (edge_.size() != verts.size()) {
    edge_.assign(verts.size(), -std::numeric_limits<float>::infinity());
    shown_ = verts;
    StartMergedDrawing();
  }
}

void DeformPlane::StartMergedDrawing() {
  gridColumns_ = gridRows_ = 0;
  rowTriangles_.clear();
  staleRows_.clear();
  const GroundGrid* grid = GetComponent<GroundGrid>();
  if (!grid || !planeMesh || !planeMesh->colors().empty()) return;
  const int columns = std::clamp(grid->columns, 1, 1024), rows = std::clamp(grid->rows, 1, 1024);
  if (verts.size() != static_cast<std::size_t>(columns + 1) * static_cast<std::size_t>(rows + 1) ||
      planeMesh->vertexCount() != static_cast<int>(verts.size()))
    return;
  // Untouched cells are only alike where the grid is level.
  if (std::any_of(verts.begin(), verts.end(), [&](const Vector3& v) { return v.z != verts[0].z; })) return;
  gridColumns_ = columns;
  gridRows_ = rows;
  flat_.assign(verts.size(), 1);
  rowTriangles_.resize(static_cast<std::size_t>(rows));
  staleRows_.assign(static_cast<std::size_t>(rows), 0);
  MarkRowsStale(0, rows);
}

void DeformPlane::MarkRowsStale(int v0, int v1) {
  if (gridColumns_ == 0 || !planeMesh) return;
  // Cell (r, c) reads the vertices of rows r-1 .. r+2: rows v0-2 .. v1+1 can change. They are
  // put together when a frame is drawn, once however many digs touched them.
  for (int r = std::max(0, v0 - 2), last = std::min(gridRows_ - 1, v1 + 1); r <= last; ++r)
    staleRows_[static_cast<std::size_t>(r)] = 1;
  drawPending_ = true;
}

void DeformPlane::RebuildRow(int r) {
  const int columns = gridColumns_, rows = gridRows_, stride = columns + 1;
  // Cell (r, c) reads the vertices of rows r-1 .. r+2 and columns c-1 .. c+2.
  columnFlat_.assign(static_cast<std::size_t>(stride), 1);
  for (int vr = std::max(0, r - 1); vr <= std::min(rows, r + 2); ++vr)
    for (int c = 0; c <= columns; ++c) columnFlat_[c] &= flat_[static_cast<std::size_t>(vr) * stride + c];
  auto mergeable = [&](int c) {
    for (int k = std::max(0, c - 1); k <= std::min(columns, c + 2); ++k)
      if (!columnFlat_[k]) return false;
    return true;
  };
  std::vector<std::uint32_t>& out = rowTriangles_[r];
  out.clear();
  for (int c = 0; c < columns;) {
    int end = c + 1;
    if (mergeable(c))
      while (end < columns && mergeable(end)) ++end;
    GroundGrid::AppendCells(out, columns, r, c, end);
    c = end;
  }
}

void DeformPlane::LateUpdate() {
  // Headless nothing draws: the lists are not worth putting together at every dig.
  if (!drawPending_) return;
  auto* renderer = engine::Engine::Get().GetSubsystem<engine::RenderSubsystem>();
  if (renderer && !renderer->headless()) FlushDrawing();
}

void DeformPlane::FlushDrawing() {
  if (!drawPending_ || !planeMesh) return;
  drawPending_ = false;
  for (int r = 0; r < gridRows_; ++r)
    if (staleRows_[static_cast<std::size_t>(r)]) {
      RebuildRow(r);
      staleRows_[static_cast<std::size_t>(r)] = 0;
    }
  std::vector<std::uint32_t> drawn;
  drawn.reserve(planeMesh->drawTriangles().size() + 64);
  for (const auto& row : rowTriangles_) drawn.insert(drawn.end(), row.begin(), row.end());
  planeMesh->SetDrawTriangles(std::move(drawn));
  RedrawBackdrop();
}

void DeformPlane::RedrawBackdrop() {
  if (!backdrop || !transform || gridColumns_ == 0) return;
  const engine::Transform* at = backdrop->transform();
  // Ground-local to the backdrop's local space, where its quad spans [-0.5, 0.5] in x and y.
  const engine::Matrix4 toBackdrop = at->worldToLocalMatrix() * transform->localToWorldMatrix();
  if (std::abs(toBackdrop[0][1]) > 1e-6f || std::abs(toBackdrop[1][0]) > 1e-6f) return;  // turned: drawn whole
  const int columns = gridColumns_, rows = gridRows_, stride = columns + 1;
  auto local = [&](int vertex) {
    const engine::Vector4 p = toBackdrop * engine::Vector4(verts[vertex].x, verts[vertex].y, 0, 1);
    return engine::Vector2(p.x, p.y);
  };
  std::vector<Vector3> positions;
  std::vector<engine::Vector2> uv;
  std::vector<std::uint32_t> triangles;
  auto quad = [&](engine::Vector2 lo, engine::Vector2 hi) {
    lo = glm::clamp(lo, engine::Vector2(-0.5f), engine::Vector2(0.5f));
    hi = glm::clamp(hi, engine::Vector2(-0.5f), engine::Vector2(0.5f));
    if (!(hi.x > lo.x) || !(hi.y > lo.y)) return;
    const auto base = static_cast<std::uint32_t>(positions.size());
    // Corners and texture coordinates as the builtin quad has them: uv = position + 0.5.
    for (engine::Vector2 p : {lo, engine::Vector2(hi.x, lo.y), hi, engine::Vector2(lo.x, hi.y)}) {
      positions.emplace_back(p.x, p.y, 0.0f);
      uv.push_back(p + engine::Vector2(0.5f));
    }
    triangles.insert(triangles.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
  };
  const engine::Vector2 g0 = glm::min(local(0), local(rows * stride + columns));
  const engine::Vector2 g1 = glm::max(local(0), local(rows * stride + columns));
  quad({-0.5f, -0.5f}, {0.5f, g0.y});
  quad({-0.5f, g1.y}, {0.5f, 0.5f});
  quad({-0.5f, g0.y}, {g0.x, g1.y});
  quad({g1.x, g0.y}, {0.5f, g1.y});
  for (int r = 0; r < rows; ++r) {
    auto dug = [&](int c) {
      const std::size_t v = static_cast<std::size_t>(r) * stride + c;
      return !flat_[v] || !flat_[v + 1] || !flat_[v + stride] || !flat_[v + stride + 1];
    };
    for (int c = 0; c < columns;) {
      if (!dug(c)) {
        ++c;
        continue;
      }
      int end = c + 1;
      while (end < columns && dug(end)) ++end;
      const engine::Vector2 a = local(r * stride + c), b = local((r + 1) * stride + end);
      quad(glm::min(a, b), glm::max(a, b));
      c = end;
    }
  }
  engine::Mesh* mesh = backdrop->mesh();  // its own copy, made at the first call
  std::vector<Vector3> normals(positions.size(), Vector3(0, 0, -1));
  mesh->SetVertices(std::move(positions));
  mesh->SetNormals(std::move(normals));
  mesh->SetUV(std::move(uv));
  mesh->SetTriangles(std::move(triangles));
}

// The one rule both the indexed and the exhaustive dig apply to each vertex they visit, so they
// agree bit for bit: the dig itself (strictly inside moves), then where the vertex is drawn.
bool DeformPlane::DigVertex(int i, const Vector3& p, float circleRad, float radius, float deformPower) {
  const bool inside = SquaredDistance(verts[i], p) < circleRad;
  // How far inside this dig's circle the vertex lies in the ground's plane (negative: outside).
  // A dug vertex is pushed out of reach of the rule's distance, but a later dig over it still
  // moves it further from the channel's edge. The sign follows the rule for undug vertices, also
  // where rounding or the dig point's depth would not.
  const float px = verts[i].x - p.x, py = verts[i].y - p.y;
  float s = radius - std::sqrt(px * px + py * py);
  if (inside) s = std::max(s, kInsideEpsilon);
  else if (!(edge_[i] > 0)) s = std::min(s, 0.0f);
  if (inside) verts[i].z += deformPower;
  const float w = edgeSoftness;
  const bool closer = w > 0 && s > edge_[i] && s > -w;
  if (closer) edge_[i] = s;
  if (!inside && !closer) return false;
  if (!flat_.empty()) flat_[i] = 0;
  shown_[i] = verts[i];
  if (w > 0) {
    // Vertices within `w` of the edge are drawn part way down, so the slope's mid-depth line runs
    // along the dug circles between grid points instead of stepping from one point to the next.
    const float ramp = std::clamp(0.5f + 0.5f * edge_[i] / w, 0.0f, 1.0f);
    shown_[i].z += edge_[i] > 0 ? -deformPower * (1 - ramp) : deformPower * ramp;
  }
  return true;
}

void DeformPlane::ScaleMesh() {
  engine::Camera* cam = engine::Camera::main();
  if (!envParent || !cam) {
    engine::Log::Warning("DeformPlane: no environment or main camera to fit to the screen");
    return;
  }
  const float width = static_cast<float>(engine::Screen::width());
  const float height = static_cast<float>(engine::Screen::height());
  Vector3 scale = envParent->localScale();
  scale.x = (2.0f * cam->orthographicSize * width / height) / widthOffset;
  envParent->SetLocalScale(scale);
}

void DeformPlane::BuildIndex() {
  indexedCount_ = verts.size();
  cellRuns_.clear();
  runs_.clear();
  if (verts.empty()) {
    cellsX_ = cellsY_ = 0;
    return;
  }
  float maxX = verts[0].x, maxY = verts[0].y;
  minX_ = verts[0].x;
  minY_ = verts[0].y;
  for (const Vector3& v : verts) {
    minX_ = std::min(minX_, v.x);
    minY_ = std::min(minY_, v.y);
    maxX = std::max(maxX, v.x);
    maxY = std::max(maxY, v.y);
  }
  // About a dig radius per cell keeps a dig to a few cells; cap the count for huge planes.
  cellSize_ = std::max({0.25f, (maxX - minX_) / 512.0f, (maxY - minY_) / 512.0f});
  cellsX_ = static_cast<int>((maxX - minX_) / cellSize_) + 1;
  cellsY_ = static_cast<int>((maxY - minY_) / cellSize_) + 1;
  const std::size_t cellCount = static_cast<std::size_t>(cellsX_) * static_cast<std::size_t>(cellsY_);
  std::vector<std::vector<int>> cells(cellCount);
  for (int i = 0; i < static_cast<int>(verts.size()); ++i) {
    const int cx = std::clamp(static_cast<int>(std::floor((verts[i].x - minX_) / cellSize_)), 0, cellsX_ - 1);
    const int cy = std::clamp(static_cast<int>(std::floor((verts[i].y - minY_) / cellSize_)), 0, cellsY_ - 1);
    cells[static_cast<std::size_t>(cy) * cellsX_ + cx].push_back(i);
  }
  cellRuns_.reserve(cellCount + 1);
  for (const std::vector<int>& cell : cells) {
    cellRuns_.push_back(static_cast<int>(runs_.size()));
    for (int i : cell) {
      if (!runs_.empty() && static_cast<int>(runs_.size()) > cellRuns_.back() && runs_.back().end == i)
        ++runs_.back().end;
      else
        runs_.push_back({i, i + 1});
    }
  }
  cellRuns_.push_back(static_cast<int>(runs_.size()));
}

void DeformPlane::DeformPlaneF(Vector3 positionToDeform, float circleRad, float deformPower) {
  EnsureCached();
  if (verts.empty() || !(circleRad > 0)) return;  // nothing is strictly below a threshold <= 0
  const Vector3 p = transform->InverseTransformPoint(positionToDeform);
  // A vertex the dig or its drawn edge reaches has |dx| < sqrt(circleRad) + edgeSoftness (the sum
  // of squares only grows); the margin covers rounding. Cells are found with the same floor rule
  // the index was built with.
  const float radius = std::sqrt(circleRad);
  const float reach = (radius + std::max(edgeSoftness, 0.0f)) * 1.001f + 1e-5f;
  auto cell = [&](float value, float origin, int n) {
    const float f = std::floor((value - origin) / cellSize_);
    if (!(f > 0)) return 0;
    return f >= static_cast<float>(n - 1) ? n - 1 : static_cast<int>(f);
  };
  const int x0 = cell(p.x - reach, minX_, cellsX_), x1 = cell(p.x + reach, minX_, cellsX_);
  const int y0 = cell(p.y - reach, minY_, cellsY_), y1 = cell(p.y + reach, minY_, cellsY_);
  moved_.clear();
  for (int cy = y0; cy <= y1; ++cy) {
    const std::size_t row = static_cast<std::size_t>(cy) * cellsX_;
    for (int r = cellRuns_[row + x0], end = cellRuns_[row + x1 + 1]; r < end; ++r) {
      for (int i = runs_[r].begin; i < runs_[r].end; ++i)
        if (DigVertex(i, p, circleRad, radius, deformPower)) moved_.push_back(i);
    }
  }
  // Only the changed vertices are copied to the mesh; the range they span is still what is sent.
  if (!moved_.empty() && planeMesh && planeMesh->vertexCount() == static_cast<int>(verts.size())) {
    planeMesh->CopyVerticesAt(moved_, shown_);
    if (gridColumns_) {
      const auto [lo, hi] = std::minmax_element(moved_.begin(), moved_.end());
      MarkRowsStale(*lo / (gridColumns_ + 1), *hi / (gridColumns_ + 1));
    }
  }
}

void DeformPlane::DeformPlaneExhaustive(Vector3 positionToDeform, float circleRad, float deformPower) {
  EnsureCached();
  const Vector3 p = transform->InverseTransformPoint(positionToDeform);
  const float radius = std::sqrt(std::max(circleRad, 0.0f));
  int lo = static_cast<int>(verts.size()), hi = -1;
  for (int i = 0; i < static_cast<int>(verts.size()); ++i) {
    if (!DigVertex(i, p, circleRad, radius, deformPower)) continue;
    lo = std::min(lo, i);
    hi = std::max(hi, i);
  }
  if (hi >= lo) {
    Upload(lo, hi + 1);
    if (gridColumns_) MarkRowsStale(lo / (gridColumns_ + 1), hi / (gridColumns_ + 1));
  }
}

void DeformPlane::Upload(int begin, int end) {
  if (!planeMesh || planeMesh->vertexCount() != static_cast<int>(verts.size())) return;
  planeMesh->SetVertexRange(begin,
                            std::span<const Vector3>(shown_.data() + begin, static_cast<std::size_t>(end - begin)));
}

// ---------------------------------------------------------------------------------------------
// DeformManager

void DeformManager::Start() {
  engine::Application::SetTargetFrameRate(60);
  ev = engine::ui::EventSystem::current();
  cam = engine::Camera::main();
  EnsureReady();
}

void DeformManager::EnsureReady() {
  // The level builder may run before this component's Start (both start in the same frame).
  if (!planeToDeform) planeToDeform = engine::FindObjectOfType<DeformPlane>();
  if (!ringParent) ringParent = engine::GameObject::Create("Rings")->transform();
  if (!cam) cam = engine::Camera::main();
}

bool DeformManager::PointerOverUi() {
  if (!ev) ev = engine::ui::EventSystem::current();
  return ev && ev->IsPointerOverGameObject();
}

void DeformManager::FixedUpdate() {
  LevelManager* level = LevelManager::Instance();
  AudioManager* audio = AudioManager::Instance();
  if (level && level->gameInProgress && engine::Input::GetMouseButton(0) && !PointerOverUi()) {
    if (digParticales) digParticales->Play();
    if (!tutHidden) {
      if (UIManager* ui = UIManager::Instance()) ui->HideTutorial();
      tutHidden = true;
    }
    DeformMesh();
  } else {
    if (audio) audio->SoundComplete(SoundTyp::Swipe);
    if (digParticales) digParticales->Stop();
  }
}

void DeformManager::DeformMesh() {
  AudioManager* audio = AudioManager::Instance();
  const Vector3 pointer = engine::Input::mousePosition();
  const Vector3 d = pointer - lastPos;
  if (glm::dot(d, d) <= inputDistance) {
    if (audio) audio->SoundComplete(SoundTyp::Swipe);
    return;
  }
  if (audio) audio->PlaySound(SoundTyp::Swipe);
  EnsureReady();
  if (cam) {
    ray = cam->ScreenPointToRay(pointer);
    if (engine::Physics::Raycast(ray, hit)) {
      if (planeToDeform) planeToDeform->DeformPlaneF(hit.point, circleRadius, deformPower);
      const Vector3 at(hit.point.x, hit.point.y, hit.point.z + ringOffset);
      if (ring) engine::Instantiate(ring->gameObject(), at, engine::EulerDegrees({-90, 0, 0}), ringParent.get());
      if (digParticales) digParticales->Emit(engine::ParticleSystem::EmitParams{at, std::nullopt}, 2);
    }
  }
  lastPos = pointer;
}

void DeformManager::CreateHole(Vector3 pos, engine::GameObject* holePrf, float radius, bool startHoles, int ballCol) {
  EnsureReady();
  if (planeToDeform) planeToDeform->DeformPlaneF(pos, radius, deformPower);
  if (!startHoles) pos.z += ringOffset;
  if (!holePrf) {
    engine::Log::Warning("DeformManager: a hole type has no template; only the ground was dug");
    return;
  }
  engine::GameObject* hole = engine::Instantiate(holePrf, pos, engine::EulerDegrees({-90, 0, 0}), ringParent.get());
  if (HoleBeh* h = hole->GetComponent<HoleBeh>()) h->InIt(ballCol);
}
