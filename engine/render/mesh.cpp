// Mesh arrays, dirty tracking for partial uploads, and the generated primitives.
// Sections: [arrays] setters and dirty ranges; [primitives] Create*; [builtins] named cache.
#include "engine/render/mesh.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

#include "engine/render/detail/backend.h"

namespace engine {

// =============================================================================================
// [arrays]

Mesh::~Mesh() {
  // The hook is looked up at destruction time and may be unset, in which case nothing is called.
  // It receives the mesh pointer while the object's members still exist.
  if (auto release = detail::GetResourceHooks().releaseMesh) release(this);
}

// With no vertices the range is {0, 0}, which reads as empty, so structureDirty_ is what tells a
// renderer that there is something to send.
void Mesh::MarkAllDirty() {
  structureDirty_ = true;
  dirty_ = {0, vertexCount()};
  Touch();
}

// A changed length rules out an element-by-element comparison, so that path marks everything. The
// triangles stay as they were, and after a shrink they may point past the end until SetTriangles
// replaces them.
void Mesh::SetVertices(std::vector<Vector3> vertices) {
  if (vertices.size() != vertices_.size()) {
    vertices_ = std::move(vertices);
    drawTriangles_.clear();  // made for the old vertices
    MarkAllDirty();
    return;
  }
  // Finds the first and last differing positions. Changes at 3 and 7 give the half-open range {3,
  // 8}, which also covers the unchanged vertices between them.
  int first = -1, last = -1;
  for (int i = 0, n = vertexCount(); i < n; ++i) {
    if (vertices[i] != vertices_[i]) {
      if (first < 0) first = i;
      last = i;
    }
  }
  vertices_ = std::move(vertices);
  // An identical array leaves revision_ alone, so whatever was cached from this mesh stays valid.
  if (first < 0) return;
  // Joins the new range with one still waiting for upload: {3, 8} and a pending {10, 12} become
  // {3, 12}. The empty case is separate because taking the minimum with the default {0, 0} would
  // drag every range down to 0.
  if (dirty_.empty()) dirty_ = {first, last + 1};
  else dirty_ = {std::min(dirty_.begin, first), std::max(dirty_.end, last + 1)};
  Touch();
}

// Unlike SetVertices this doesn't compare values: the whole range counts as changed even if the
// same positions are written again.
void Mesh::SetVertexRange(int start, std::span<const Vector3> values) {
  // The sum is done in ptrdiff_t, so a large start plus a long span isn't cut down to int before
  // the check. A range that doesn't fit is refused whole, with no vertex written.
  if (start < 0 || start + static_cast<std::ptrdiff_t>(values.size()) > vertexCount()) {
    Log::Errorf("render: mesh '{}': vertex range {}+{} outside {} vertices", name(), start, values.size(), vertexCount());
    return;
  }
  if (values.empty()) return;
  std::copy(values.begin(), values.end(), vertices_.begin() + start);
  const int end = start + static_cast<int>(values.size());
  dirty_ = dirty_.empty() ? Range{start, end} : Range{std::min(dirty_.begin, start), std::max(dirty_.end, end)};
  Touch();
}

// An index listed twice is harmless, as both writes take the same source position.
void Mesh::CopyVerticesAt(std::span<const int> indices, std::span<const Vector3> from) {
  if (indices.empty()) return;
  if (from.size() != vertices_.size()) {
    Log::Errorf("render: mesh '{}': {} source positions for {} vertices", name(), from.size(), vertexCount());
    return;
  }
  // The lowest and highest index serve twice: they check the whole list before the first write, so
  // a bad index leaves the mesh untouched, and they give the upload range. Indices 90, 4 and 40
  // mark [4, 91), which is 87 vertices for three edits, so closely grouped indices upload less.
  const auto [lo, hi] = std::minmax_element(indices.begin(), indices.end());
  if (*lo < 0 || *hi >= vertexCount()) {
    Log::Errorf("render: mesh '{}': vertex index {} outside {} vertices", name(), *lo < 0 ? *lo : *hi, vertexCount());
    return;
  }
  for (int i : indices) vertices_[static_cast<std::size_t>(i)] = from[static_cast<std::size_t>(i)];
  const int begin = *lo, end = *hi + 1;
  dirty_ = dirty_.empty() ? Range{begin, end} : Range{std::min(dirty_.begin, begin), std::max(dirty_.end, end)};
  Touch();
}

// Only positions have a partial range, so replacing normals, colours or UVs marks the whole mesh.
// The length isn't checked here: the caller passes either none or one per vertex.
void Mesh::SetNormals(std::vector<Vector3> normals) {
  normals_ = std::move(normals);
  MarkAllDirty();
}
void Mesh::SetColors(std::vector<Color> colors) {
  colors_ = std::move(colors);
  MarkAllDirty();
}
void Mesh::SetUV(std::vector<Vector2> uv) {
  uv_ = std::move(uv);
  MarkAllDirty();
}

// Checks against the current vertex count, so new vertices must be set before the triangles that
// use them. An empty list passes.
bool Mesh::TrianglesFit(const std::vector<std::uint32_t>& triangles, const char* what) const {
  const auto n = static_cast<std::uint32_t>(vertices_.size());
  if (triangles.size() % 3 == 0 &&
      std::none_of(triangles.begin(), triangles.end(), [n](std::uint32_t i) { return i >= n; }))
    return true;
  Log::Errorf("render: mesh '{}': {} must come in threes with indices below {}; not taken", name(), what, n);
  return false;
}

void Mesh::SetTriangles(std::vector<std::uint32_t> triangles) {
  if (!TrianglesFit(triangles, "triangles")) return;
  triangles_ = std::move(triangles);
  // The cheaper triangulation described the old surface, so it must be set again after this call.
  drawTriangles_.clear();
  MarkAllDirty();
}

void Mesh::SetDrawTriangles(std::vector<std::uint32_t> triangles) {
  if (!TrianglesFit(triangles, "drawing triangles")) return;
  drawTriangles_ = std::move(triangles);
  drawTrianglesDirty_ = true;
  // Raises the revision without Touch(), because an index list moves no vertex and the bounds
  // still hold.
  ++revision_;
}

// Adds each triangle's cross product to its three corners and normalises the sums. The products
// keep their length, twice the triangle's area, so large triangles weigh more than small ones.
// Vertices at the same position but with different indices are not merged, so seams stay separate.
// Storing the result through SetNormals marks the whole mesh for upload.
void Mesh::RecalculateNormals() {
  std::vector<Vector3> normals(vertices_.size(), Vector3(0));
  for (std::size_t t = 0; t + 2 < triangles_.size(); t += 3) {
    const auto a = triangles_[t], b = triangles_[t + 1], c = triangles_[t + 2];
    // Needed because SetVertices can shrink the array after the triangles were accepted.
    if (a >= vertices_.size() || b >= vertices_.size() || c >= vertices_.size()) continue;
    const Vector3 n = glm::cross(vertices_[b] - vertices_[a], vertices_[c] - vertices_[a]);
    normals[a] += n;
    normals[b] += n;
    normals[c] += n;
  }
  // A vertex that no triangle uses, or whose sum cancels out, has length 0 and can't be
  // normalised, so it takes a fixed direction.
  for (auto& n : normals) n = glm::length(n) > 0 ? glm::normalize(n) : Vector3(0, 0, -1);
  SetNormals(std::move(normals));
}

// Computed on first request after a change and kept until the next Touch(), so several edits in a
// row cost one pass. If x runs from -2 to 6, the centre is 2 and the extent 4. An empty mesh gives
// zero bounds.
const MeshBounds& Mesh::bounds() const {
  if (boundsDirty_) {
    boundsDirty_ = false;
    if (vertices_.empty()) {
      bounds_ = MeshBounds{};
    } else {
      Vector3 lo = vertices_[0], hi = vertices_[0];
      for (const auto& v : vertices_) {
        lo = glm::min(lo, v);
        hi = glm::max(hi, v);
      }
      bounds_ = MeshBounds{(lo + hi) * 0.5f, (hi - lo) * 0.5f};
    }
  }
  return bounds_;
}

std::unique_ptr<Mesh> Mesh::Clone() const {
  auto m = std::make_unique<Mesh>();
  m->SetName(name() + " (Instance)");
  m->vertices_ = vertices_;
  m->normals_ = normals_;
  m->colors_ = colors_;
  m->uv_ = uv_;
  m->triangles_ = triangles_;
  m->drawTriangles_ = drawTriangles_;
  // The arrays were copied past the setters, so the copy has to be marked by hand to be uploaded
  // in full.
  m->MarkAllDirty();
  return m;
}

// Leaves revision_ and the bounds flag alone: uploading changes nothing about the shape, and
// caches keyed on the revision stay valid.
void Mesh::ClearDirty() {
  dirty_ = {};
  structureDirty_ = false;
  drawTrianglesDirty_ = false;
}

// =============================================================================================
// [primitives]

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// Collects vertices and indices for one mesh. A shape can add several grids in a row, since each
// one numbers its corners from the vertices already present, and Finish then moves the arrays out,
// leaving the builder spent.
struct Builder {
  std::vector<Vector3> v, n;
  std::vector<Vector2> uv;
  std::vector<std::uint32_t> t;
  std::uint32_t Add(Vector3 p, Vector3 normal, Vector2 texcoord) {
    v.push_back(p);
    n.push_back(normal);
    uv.push_back(texcoord);
    return static_cast<std::uint32_t>(v.size() - 1);
  }
  void Tri(std::uint32_t a, std::uint32_t b, std::uint32_t c) { t.insert(t.end(), {a, b, c}); }
  // Corners go round the outline in order; the split runs along the a-c diagonal.
  void Quad(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    Tri(a, b, c);
    Tri(a, c, d);
  }
  // A grid over (u, v) in [0,1]^2; f returns position and normal.
  template <class F>
  void Grid(int nu, int nv, F&& f) {
    // A grid has (nu + 1) * (nv + 1) vertices. With nu = 2, nv = 1 and base 0, a row is 3 long and
    // the quads are 0, 1, 4, 3 and 1, 2, 5, 4. Closed shapes therefore repeat the seam: u = 0 and
    // u = 1 share a position but need different texture coordinates.
    const auto base = static_cast<std::uint32_t>(v.size());
    for (int j = 0; j <= nv; ++j)
      for (int i = 0; i <= nu; ++i) {
        const float u = static_cast<float>(i) / nu, w = static_cast<float>(j) / nv;
        auto [p, normal] = f(u, w);
        Add(p, normal, {u, w});
      }
    const auto row = static_cast<std::uint32_t>(nu + 1);
    for (int j = 0; j < nv; ++j)
      for (int i = 0; i < nu; ++i) {
        const std::uint32_t a = base + j * row + i;
        Quad(a, a + 1, a + row + 1, a + row);
      }
  }
  // A flat ring (or disc when inner is 0) in the plane y = `y` facing `facing` (+1 up, -1 down).
  void Ring(float inner, float outer, float y, float facing, int segments) {
    // With inner = 0 the whole inner row sits at the centre, so one of the two triangles in each
    // segment has no area.
    Grid(segments, 1, [&](float u, float w) {
      const float a = u * 2 * kPi, r = inner + (outer - inner) * w;
      return std::pair{Vector3(std::cos(a) * r, y, std::sin(a) * r), Vector3(0, facing, 0)};
    });
  }
  std::unique_ptr<Mesh> Finish(const char* name) {
    auto m = std::make_unique<Mesh>();
    m->SetName(name);
    // Vertices go first because SetTriangles checks its indices against them and would refuse the
    // list on an empty mesh.
    m->SetVertices(std::move(v));
    m->SetNormals(std::move(n));
    m->SetUV(std::move(uv));
    m->SetTriangles(std::move(t));
    return m;
  }
};

}  // namespace

std::unique_ptr<Mesh> Mesh::CreatePlane(int resolution, float size) {
  // The limit bounds the memory: 1024 quads per side already means 1025 * 1025 = 1,050,625
  // vertices.
  resolution = std::clamp(resolution, 1, 1024);
  Builder b;
  b.Grid(resolution, resolution, [&](float u, float w) {
    return std::pair{Vector3((u - 0.5f) * size, (w - 0.5f) * size, 0), Vector3(0, 0, -1)};
  });
  return b.Finish("plane");
}

std::unique_ptr<Mesh> Mesh::CreateQuad(float size) {
  Builder b;
  b.Grid(1, 1, [&](float u, float w) {
    return std::pair{Vector3((u - 0.5f) * size, (w - 0.5f) * size, 0), Vector3(0, 0, -1)};
  });
  return b.Finish("quad");
}

std::unique_ptr<Mesh> Mesh::CreateDisc(float radius, int segments) {
  segments = std::max(3, segments);
  Builder b;
  b.Grid(segments, 1, [&](float u, float w) {
    const float a = u * 2 * kPi;
    return std::pair{Vector3(std::cos(a) * radius * w, std::sin(a) * radius * w, 0), Vector3(0, 0, -1)};
  });
  return b.Finish("disc");
}

std::unique_ptr<Mesh> Mesh::CreateBox(Vector3 size) {
  Builder b;
  const Vector3 h = size * 0.5f;
  // Each face: normal, and two axes spanning it.
  const Vector3 faces[6][3] = {{{1, 0, 0}, {0, 0, 1}, {0, 1, 0}},  {{-1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
                               {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}},
                               {{0, 0, 1}, {-1, 0, 0}, {0, 1, 0}}, {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}}};
  // Faces don't share corners, giving 24 vertices, so each face keeps its own flat normal and full
  // 0..1 texture range.
  for (const auto& f : faces) {
    b.Grid(1, 1, [&](float u, float w) {
      // Builds a corner of the cube from -1 to 1, then scales it by the half size. On the first
      // face u = 1, w = 0 gives (1, -1, 1), which for size (2, 4, 6) becomes (1, -2, 3).
      const Vector3 p = f[0] + f[1] * (u * 2 - 1) + f[2] * (w * 2 - 1);
      return std::pair{p * h, f[0]};
    });
  }
  return b.Finish("box");
}

std::unique_ptr<Mesh> Mesh::CreateSphere(float radius, int segments, int rings) {
  segments = std::max(3, segments);
  // One ring would join pole directly to pole and enclose nothing, so two is the least.
  rings = std::max(2, rings);
  Builder b;
  b.Grid(segments, rings, [&](float u, float w) {
    const float theta = u * 2 * kPi, phi = w * kPi;
    // phi runs from the bottom pole (w = 0, y = -1) to the top one. The unit direction serves as
    // the normal and, times the radius, as the position.
    const Vector3 n(std::sin(phi) * std::cos(theta), -std::cos(phi), std::sin(phi) * std::sin(theta));
    return std::pair{n * radius, n};
  });
  return b.Finish("sphere");
}

std::unique_ptr<Mesh> Mesh::CreateCylinder(float radius, float height, int segments) {
  segments = std::max(3, segments);
  Builder b;
  b.Grid(segments, 1, [&](float u, float w) {
    const float a = u * 2 * kPi;
    const Vector3 n(std::cos(a), 0, std::sin(a));
    return std::pair{Vector3(n.x * radius, (w - 0.5f) * height, n.z * radius), n};
  });
  b.Ring(0, radius, height * 0.5f, 1, segments);
  b.Ring(0, radius, -height * 0.5f, -1, segments);
  return b.Finish("cylinder");
}

std::unique_ptr<Mesh> Mesh::CreateTube(float outerRadius, float innerRadius, float height, int segments) {
  segments = std::max(3, segments);
  // Keeps the inner wall from passing the outer one; when the two are equal the rims have no
  // width.
  innerRadius = std::clamp(innerRadius, 0.0f, outerRadius);
  Builder b;
  for (float side : {1.0f, -1.0f}) {
    const float r = side > 0 ? outerRadius : innerRadius;
    b.Grid(segments, 1, [&](float u, float w) {
      const float a = u * 2 * kPi;
      const Vector3 n(std::cos(a), 0, std::sin(a));
      return std::pair{Vector3(n.x * r, (w - 0.5f) * height, n.z * r), n * side};
    });
  }
  b.Ring(innerRadius, outerRadius, height * 0.5f, 1, segments);
  b.Ring(innerRadius, outerRadius, -height * 0.5f, -1, segments);
  return b.Finish("tube");
}

std::unique_ptr<Mesh> Mesh::CreateTorus(float majorRadius, float minorRadius, int segments, int sides) {
  segments = std::max(3, segments);
  sides = std::max(3, sides);
  Builder b;
  b.Grid(segments, sides, [&](float u, float w) {
    const float a = u * 2 * kPi, c = w * 2 * kPi;
    const Vector3 ring(std::cos(a), 0, std::sin(a));
    // Direction from the centre of the pipe to its surface. With the default radii, u = 0 and w =
    // 0.25 give n = (0, 1, 0) and the point (0.4, 0.1, 0).
    const Vector3 n = ring * std::cos(c) + Vector3(0, std::sin(c), 0);
    return std::pair{ring * majorRadius + n * minorRadius, n};
  });
  return b.Finish("torus");
}

// =============================================================================================
// [builtins]

namespace {

std::unique_ptr<Mesh> MakeBuiltin(std::string_view name) {
  // The exact name is tested before the prefix, since "plane" alone has no digits to parse.
  if (name == "plane") return Mesh::CreatePlane(10);
  if (name.starts_with("plane")) {
    int n = 0;
    auto digits = name.substr(5);
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // The number must use up the rest of the name, so "plane8x" is refused rather than read as 8.
    if (ec == std::errc() && end == digits.data() + digits.size() && n >= 1 && n <= 1024) return Mesh::CreatePlane(n);
    return nullptr;
  }
  if (name.starts_with("sphere") && name != "sphere") {
    // "sphereSxR": S segments around, R rings pole to pole (a ball a few pixels across needs few).
    int segments = 0, rings = 0;
    const char* p = name.data() + 6;
    const char* end = name.data() + name.size();
    auto first = std::from_chars(p, end, segments);
    // The end test comes before the character is read, so "sphere12" stops here without looking
    // past the name.
    if (first.ec != std::errc() || first.ptr == end || *first.ptr != 'x') return nullptr;
    auto second = std::from_chars(first.ptr + 1, end, rings);
    if (second.ec != std::errc() || second.ptr != end) return nullptr;
    if (segments < 3 || segments > 256 || rings < 2 || rings > 256) return nullptr;
    return Mesh::CreateSphere(0.5f, segments, rings);
  }
  if (name == "quad") return Mesh::CreateQuad();
  if (name == "disc") return Mesh::CreateDisc();
  if (name == "box") return Mesh::CreateBox();
  if (name == "sphere") return Mesh::CreateSphere();
  if (name == "cylinder") return Mesh::CreateCylinder();
  if (name == "tube") return Mesh::CreateTube();
  if (name == "torus") return Mesh::CreateTorus();
  return nullptr;
}

// Per engine: assets die with their engine, and a Ref reads empty afterwards.
std::unordered_map<std::string, Ref<Mesh>>& BuiltinCache() {
  static std::unordered_map<std::string, Ref<Mesh>> cache;
  return cache;
}

}  // namespace

Mesh* Mesh::Builtin(std::string_view name) {
  auto& cache = BuiltinCache();
  const std::string key(name);
  // An entry whose mesh has died with its engine counts as missing; the mesh is made again and the
  // entry overwritten below. Keys are the exact spelling, so "plane" and "plane10" are two meshes
  // of the same shape.
  if (auto it = cache.find(key); it != cache.end() && it->second) return it->second.get();
  std::unique_ptr<Mesh> made = MakeBuiltin(name);
  if (!made) {
    Log::Errorf("render: no builtin mesh named '{}'", name);
    return nullptr;
  }
  made->SetName(key);
  // The plain pointer is taken before ownership moves to Resources, as `made` is empty afterwards.
  Mesh* raw = made.get();
  Resources::Add("builtin/" + key, std::move(made));
  cache[key] = raw;
  return raw;
}

// Names already cached cost only a lookup, so calling this again is cheap.
void Mesh::AddBuiltinResources() {
  for (const char* n : {"plane", "plane8", "plane16", "plane32", "plane64", "plane128", "plane256", "quad", "disc",
                        "box", "sphere", "sphere12x8", "cylinder", "tube", "torus"})
    Builtin(n);
}

}  // namespace engine
