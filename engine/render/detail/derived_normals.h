#pragma once
// What a backend derives from a mesh drawn with Ground shading, kept up to date around the
// vertices that move (the ground is dug every frame: positions pushed along +z, its own normals
// never rewritten).
//
// Ground lights each triangle by its own face, as if from the derivatives of its position. Most
// of a dug ground is flat, where the three corners' normals (the area-weighted sum of the faces
// around each) point the way the face does: lighting those per vertex gives the same picture at a
// fraction of the per-pixel work. So the triangles are split into two index lists: `smooth`, a
// slot per triangle (a degenerate triangle where it is not smooth, so a change rewrites only the
// slots around it), drawn lit per vertex, and the compact `faceted` rest (walls of digs and the
// ring of cells touching them), drawn lit per pixel.
#include <cstdint>
#include <vector>

#include "engine/core/math.h"
#include "engine/render/mesh.h"

namespace engine::detail {

class DerivedNormals {
 public:
  // What an update changed, to upload: a vertex range of normals(), a triangle range of
  // smoothIndices() (three indices per triangle), and whether facetedIndices() was rebuilt.
  struct Changes {
    Mesh::Range normals, smoothTriangles;
    bool faceted = false;
  };

  // Indexes the triangles (each index < vertices.size(); the caller checks) and derives all.
  // `facetWalls` false keeps every triangle in the smooth list: slopes are lit through the
  // interpolated corner normals, as curves, rather than face by face.
  void Build(const std::vector<Vector3>& vertices, const std::vector<std::uint32_t>& triangles,
             bool facetWalls = true);
  bool facetWalls() const { return facetWalls_; }
  // After positions in `changed` moved: re-derives every normal and triangle class that can
  // differ (the vertices sharing a triangle with a moved one, and their triangles).
  Changes Update(const std::vector<Vector3>& vertices, const std::vector<std::uint32_t>& triangles,
                 Mesh::Range changed);

  const std::vector<Vector3>& normals() const { return normals_; }
  const std::vector<std::uint32_t>& smoothIndices() const { return smooth_; }
  const std::vector<std::uint32_t>& facetedIndices() const { return faceted_; }

 private:
  void DeriveNormals(const std::vector<Vector3>& vertices, const std::vector<std::uint32_t>& triangles, int begin,
                     int end);
  // Puts triangle t in its list's slot; true when its class changed.
  bool Classify(const std::vector<Vector3>& vertices, const std::vector<std::uint32_t>& triangles, std::uint32_t t);
  void CollectFaceted(const std::vector<std::uint32_t>& triangles);

  // Triangles around vertex v: triangleIds_[firstTriangle_[v] .. firstTriangle_[v + 1]).
  std::vector<std::uint32_t> firstTriangle_;
  std::vector<std::uint32_t> triangleIds_;
  std::vector<Vector3> normals_;
  bool facetWalls_ = true;
  std::vector<std::uint8_t> isFaceted_;  // per triangle
  std::vector<std::uint32_t> smooth_;
  std::vector<std::uint32_t> faceted_;
};

}  // namespace engine::detail
