#include "engine/render/detail/derived_normals.h"

#include <algorithm>
#include <cmath>

namespace engine::detail {

namespace {
// Corner and face directions closer than about 0.8 degrees light the same to well under one
// step of an 8-bit colour.
constexpr float kSameDirection = 0.9999f;
}  // namespace

void DerivedNormals::Build(const std::vector<Vector3>& vertices, const std::vector<std::uint32_t>& triangles,
                           bool facetWalls) {
  facetWalls_ = facetWalls;
  const std::size_t n = vertices.size();
  const std::size_t count = triangles.size() / 3;
  firstTriangle_.assign(n + 1, 0);
  for (std::size_t i = 0; i < count * 3; ++i) ++firstTriangle_[triangles[i] + 1];
  for (std::size_t v = 0; v < n; ++v) firstTriangle_[v + 1] += firstTriangle_[v];
  triangleIds_.resize(count * 3);
  std::vector<std::uint32_t> fill(firstTriangle_.begin(), firstTriangle_.end() - 1);
  for (std::size_t t = 0; t < count; ++t)
    for (int k = 0; k < 3; ++k) triangleIds_[fill[triangles[t * 3 + k]]++] = static_cast<std::uint32_t>(t);
  normals_.assign(n, Vector3(0, 0, -1));
  DeriveNormals(vertices, triangles, 0, static_cast<int>(n));
  isFaceted_.assign(count, 0);
  smooth_.assign(triangles.begin(), triangles.begin() + static_cast<std::ptrdiff_t>(count * 3));
  for (std::size_t t = 0; t < count; ++t) Classify(vertices, triangles, static_cast<std::uint32_t>(t));
  CollectFaceted(triangles);
}

DerivedNormals::Changes DerivedNormals::Update(const std::vector<Vector3>& vertices,
                                               const std::vector<std::uint32_t>& triangles, Mesh::Range changed) {
  Changes out;
  const int n = static_cast<int>(normals_.size());
  changed.begin = std::max(changed.begin, 0);
  changed.end = std::min(changed.end, n);
  if (changed.empty() || vertices.size() != normals_.size()) return out;
  // Normals that can differ: the corners of the moved vertices' triangles (on a grid stored row
  // by row, the changed rows and one more on each side).
  int lo = changed.begin, hi = changed.end;
  for (int v = changed.begin; v < changed.end; ++v) {
    for (std::uint32_t i = firstTriangle_[v]; i < firstTriangle_[v + 1]; ++i) {
      const std::uint32_t* corner = &triangles[triangleIds_[i] * 3];
      for (int k = 0; k < 3; ++k) {
        lo = std::min(lo, static_cast<int>(corner[k]));
        hi = std::max(hi, static_cast<int>(corner[k]) + 1);
      }
    }
  }
  DeriveNormals(vertices, triangles, lo, hi);
  out.normals = {lo, hi};
  // Classes that can differ: the triangles of any vertex whose normal was re-derived.
  int tLo = static_cast<int>(isFaceted_.size()), tHi = 0;
  for (int v = lo; v < hi; ++v) {
    for (std::uint32_t i = firstTriangle_[v]; i < firstTriangle_[v + 1]; ++i) {
      const std::uint32_t t = triangleIds_[i];
      if (Classify(vertices, triangles, t)) {
        out.faceted = true;
        tLo = std::min(tLo, static_cast<int>(t));
        tHi = std::max(tHi, static_cast<int>(t) + 1);
      }
    }
  }
  if (out.faceted) {
    out.smoothTriangles = {tLo, tHi};
    CollectFaceted(triangles);
  }
  return out;
}

void DerivedNormals::DeriveNormals(const std::vector<Vector3>& vertices, const std::vector<std::uint32_t>& triangles,
                                   int begin, int end) {
  for (int v = begin; v < end; ++v) {
    Vector3 sum(0);
    for (std::uint32_t i = firstTriangle_[v]; i < firstTriangle_[v + 1]; ++i) {
      const std::uint32_t* c = &triangles[triangleIds_[i] * 3];
      const Vector3& a = vertices[c[0]];
      sum += glm::cross(vertices[c[1]] - a, vertices[c[2]] - a);
    }
    const float len2 = glm::dot(sum, sum);
    // A vertex without area around it keeps the last direction it had.
    if (len2 > 1e-30f) normals_[v] = sum / std::sqrt(len2);
  }
}

bool DerivedNormals::Classify(const std::vector<Vector3>& vertices, const std::vector<std::uint32_t>& triangles,
                              std::uint32_t t) {
  const std::uint32_t* c = &triangles[t * 3];
  const Vector3 face = glm::cross(vertices[c[1]] - vertices[c[0]], vertices[c[2]] - vertices[c[0]]);
  const float len2 = glm::dot(face, face);
  bool faceted = false;
  // A triangle without area draws nothing in either list.
  if (facetWalls_ && len2 > 1e-30f) {
    const Vector3 f = face / std::sqrt(len2);
    // Either side: the shader turns both the corner and the face normals to the eye.
    for (int k = 0; k < 3 && !faceted; ++k) faceted = std::abs(glm::dot(f, normals_[c[k]])) < kSameDirection;
  }
  if (faceted == (isFaceted_[t] != 0)) return false;
  isFaceted_[t] = faceted ? 1 : 0;
  for (int k = 0; k < 3; ++k) smooth_[t * 3 + k] = faceted ? c[0] : c[k];
  return true;
}

void DerivedNormals::CollectFaceted(const std::vector<std::uint32_t>& triangles) {
  faceted_.clear();
  for (std::size_t t = 0; t < isFaceted_.size(); ++t)
    if (isFaceted_[t]) faceted_.insert(faceted_.end(), triangles.begin() + t * 3, triangles.begin() + t * 3 + 3);
}

}  // namespace engine::detail
