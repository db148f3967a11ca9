#pragma once
// Mesh: vertex positions, normals, colours, UVs and triangle indices. A mesh can be rewritten while
// the game runs (the ground is dug every physics step): SetVertices compares the new array with
// the current one and remembers only the index range that changed, so the renderer uploads just
// that slice. Generated primitives (plane grid, sphere, box, cylinder, tube, torus, disc, quad)
// come from the Create* functions or, in content files, from "res:builtin/<name>" (see Builtin).
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "engine/core/core.h"

namespace engine {

struct MeshBounds {
  Vector3 center{0};
  Vector3 extents{0};  // half the size on each axis
  Vector3 min() const { return center - extents; }
  Vector3 max() const { return center + extents; }
};

class Mesh : public Asset {
  ENGINE_OBJECT(Mesh)

 public:
  Mesh() = default;
  ~Mesh() override;

  // --- arrays (local space; normals, colours and UVs are optional: empty or one per vertex) ------
  const std::vector<Vector3>& vertices() const { return vertices_; }
  const std::vector<Vector3>& normals() const { return normals_; }
  const std::vector<Color>& colors() const { return colors_; }
  const std::vector<Vector2>& uv() const { return uv_; }
  // Triangle list, three indices per triangle, each < vertexCount().
  const std::vector<std::uint32_t>& triangles() const { return triangles_; }
  int vertexCount() const { return static_cast<int>(vertices_.size()); }

  // Replaces the positions. Same length: only the changed index range is marked for upload (the
  // comparison is one linear pass, far cheaper than re-uploading). Another length: all is re-sent
  // and triangles referring past the end must be replaced too before the next draw.
  void SetVertices(std::vector<Vector3> vertices);
  // Rewrites `count = values.size()` positions from `start`; start + count must be <= vertexCount().
  void SetVertexRange(int start, std::span<const Vector3> values);
  // Position i takes from[i] for each listed index i, and the range they span is marked for
  // upload: a scattered edit copies only what it changed. `from` has vertexCount() positions.
  void CopyVerticesAt(std::span<const int> indices, std::span<const Vector3> from);
  void SetNormals(std::vector<Vector3> normals);
  void SetColors(std::vector<Color> colors);
  void SetUV(std::vector<Vector2> uv);
  // Out-of-range indices are a data error: logged, and the triangles are not taken. Clears the
  // drawing triangles.
  void SetTriangles(std::vector<std::uint32_t> triangles);
  // A cheaper triangulation of the same surface to draw in place of triangles() (empty: those
  // are drawn): a flat stretch of a grid as a few long quads. What a renderer derives from the
  // surface (the Ground shading's normals) still comes from triangles(), so the owner keeps the
  // two covering the same points with the same corners where they differ. Only the index list
  // is sent again when it changes. Ground meshes with faceted walls (Material::smoothGround off)
  // draw triangles() whatever this holds.
  void SetDrawTriangles(std::vector<std::uint32_t> triangles);
  const std::vector<std::uint32_t>& drawTriangles() const { return drawTriangles_; }
  void RecalculateNormals();
  const MeshBounds& bounds() const;

  // An independent copy (arrays only), as MeshFilter::mesh() makes on first access.
  std::unique_ptr<Mesh> Clone() const;

  // --- what the renderer needs to upload ---------------------------------------------------------
  // The half-open vertex index range changed since the last upload ([0, 0) when none).
  struct Range {
    int begin = 0, end = 0;
    bool empty() const { return end <= begin; }
    int size() const { return empty() ? 0 : end - begin; }
  };
  Range dirtyVertices() const { return dirty_; }
  // Any array other than the positions' changed (or the vertex count did): everything is re-sent.
  bool structureDirty() const { return structureDirty_; }
  // Only the drawing triangles changed.
  bool drawTrianglesDirty() const { return drawTrianglesDirty_; }
  // Bytes this mesh has sent to the GPU so far (benchmarks and tests read it).
  std::uint64_t uploadedBytes() const { return uploadedBytes_; }
  // Bumped by every change; lets renderers cache what they build from a mesh.
  std::uint64_t revision() const { return revision_; }
  // For backends: take the pending changes (clears them) and count what was sent.
  void ClearDirty();
  void AddUploadedBytes(std::uint64_t bytes) { uploadedBytes_ += bytes; }

  // --- generated primitives (local space, centred on the origin) ---------------------------------
  // A flat grid in the x-y plane facing -z (towards a camera looking along +z): `resolution`
  // quads per side (1..1024), `size` world units wide.
  static std::unique_ptr<Mesh> CreatePlane(int resolution, float size = 10);
  static std::unique_ptr<Mesh> CreateQuad(float size = 1);
  static std::unique_ptr<Mesh> CreateDisc(float radius = 0.5f, int segments = 32);
  static std::unique_ptr<Mesh> CreateBox(Vector3 size = Vector3(1));
  static std::unique_ptr<Mesh> CreateSphere(float radius = 0.5f, int segments = 24, int rings = 16);
  // Along y, height `height`, capped at both ends.
  static std::unique_ptr<Mesh> CreateCylinder(float radius = 0.5f, float height = 1, int segments = 24);
  // An open-ended pipe along y with an outer and an inner wall joined by rims.
  static std::unique_ptr<Mesh> CreateTube(float outerRadius = 0.5f, float innerRadius = 0.4f, float height = 1,
                                          int segments = 24);
  // Around the y axis.
  static std::unique_ptr<Mesh> CreateTorus(float majorRadius = 0.4f, float minorRadius = 0.1f, int segments = 32,
                                           int sides = 12);

  // A shared generated mesh by name: "plane" (resolution 10), "planeN" (N quads per side), "quad",
  // "disc", "box", "sphere" (24 segments, 16 rings: 768 triangles), "sphereSxR" (S segments
  // 3..256, R rings 2..256; "sphere12x8" is 192 triangles, plenty for a ball under ~40 pixels
  // across), "cylinder", "tube", "torus". Made once per engine and cached as the resource
  // "builtin/<name>"; nullptr (logged) for an unknown name. Never modify the result: take
  // MeshFilter::mesh() for a copy of your own.
  static Mesh* Builtin(std::string_view name);
  // Makes the usual builtins (those named above, planes 8..256 by powers of two, "sphere12x8") at
  // once. Content files need not: "res:builtin/<name>" makes any builtin when first named (once
  // RegisterRenderTypes has run); this only moves that cost to a moment of your choosing.
  static void AddBuiltinResources();

  template <class V>
  void Visit(V& v) {
    Asset::Visit(v);
    v("vertices", vertices_);
    v("normals", normals_);
    v("colors", colors_);
    v("uv", uv_);
    v("triangles", triangles_);
  }

 private:
  void MarkAllDirty();
  // Whole triangles with indices below vertexCount(); logs `what` when not.
  bool TrianglesFit(const std::vector<std::uint32_t>& triangles, const char* what) const;
  void Touch() { ++revision_; boundsDirty_ = true; }

  std::vector<Vector3> vertices_;
  std::vector<Vector3> normals_;
  std::vector<Color> colors_;
  std::vector<Vector2> uv_;
  std::vector<std::uint32_t> triangles_;
  std::vector<std::uint32_t> drawTriangles_;
  Range dirty_;
  bool structureDirty_ = true;
  bool drawTrianglesDirty_ = false;
  std::uint64_t uploadedBytes_ = 0;
  std::uint64_t revision_ = 1;
  mutable MeshBounds bounds_;
  mutable bool boundsDirty_ = true;
};

}  // namespace engine
