// The ground's derived normals and triangle split, updated around moved vertices, against the
// same derived from scratch: what an update returns must be everything that differs.
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "engine/render/detail/derived_normals.h"
#include "engine/render/mesh.h"

namespace {

using engine::Vector3;
using engine::detail::DerivedNormals;

// Triangles as sorted index triples, so lists compare whatever order they were collected in.
std::vector<std::vector<std::uint32_t>> Triangles(const std::vector<std::uint32_t>& indices, bool dropDegenerate) {
  std::vector<std::vector<std::uint32_t>> out;
  for (std::size_t i = 0; i + 2 < indices.size(); i += 3) {
    std::vector<std::uint32_t> t(indices.begin() + static_cast<std::ptrdiff_t>(i),
                                 indices.begin() + static_cast<std::ptrdiff_t>(i + 3));
    if (dropDegenerate && (t[0] == t[1] || t[1] == t[2] || t[0] == t[2])) continue;
    std::sort(t.begin(), t.end());
    out.push_back(t);
  }
  std::sort(out.begin(), out.end());
  return out;
}

bool Inside(int i, engine::Mesh::Range r) { return i >= r.begin && i < r.end; }

TEST(DerivedNormalsTest, AFlatGridIsAllSmoothAndFacesAlongZ) {
  auto plane = engine::Mesh::CreatePlane(8);
  DerivedNormals d;
  d.Build(plane->vertices(), plane->triangles());
  EXPECT_TRUE(d.facetedIndices().empty());
  EXPECT_EQ(d.smoothIndices(), plane->triangles());
  for (const Vector3& n : d.normals()) EXPECT_NEAR(std::abs(n.z), 1.0f, 1e-6f);
}

// Without faceted walls a dug grid keeps every triangle in the smooth list, before and after an
// update, and its normals still tilt along the slope.
TEST(DerivedNormalsTest, SmoothWallsKeepEveryTriangleInTheSmoothList) {
  auto plane = engine::Mesh::CreatePlane(8);
  std::vector<Vector3> v = plane->vertices();
  v[4 * 9 + 4].z = 0.5f;
  DerivedNormals d;
  d.Build(v, plane->triangles(), false);
  EXPECT_TRUE(d.facetedIndices().empty());
  EXPECT_EQ(d.smoothIndices(), plane->triangles());
  v[2 * 9 + 2].z = 0.5f;
  const DerivedNormals::Changes c = d.Update(v, plane->triangles(), {2 * 9 + 2, 2 * 9 + 3});
  EXPECT_FALSE(c.faceted);
  EXPECT_TRUE(d.facetedIndices().empty());
  EXPECT_LT(std::abs(d.normals()[2 * 9 + 3].z), 0.99f) << "a neighbour of the pushed vertex leans";
}

// Digs (and a refill) on a 16x16 grid: after each, the updated state equals one built from
// scratch, and every normal or smooth slot that changed lies in the ranges the update returned.
TEST(DerivedNormalsTest, UpdatesMatchARebuildAndReportWhatChanged) {
  auto plane = engine::Mesh::CreatePlane(16, 4);
  const int side = 17;
  std::vector<Vector3> v = plane->vertices();
  const std::vector<std::uint32_t>& tri = plane->triangles();
  DerivedNormals live;
  live.Build(v, tri);

  struct Dig {
    const char* name;
    int begin, end;  // vertex range pushed
    float push;
  };
  const Dig digs[] = {
      {"one vertex", 8 * side + 8, 8 * side + 9, 0.3f},
      {"part of a row", 4 * side + 3, 4 * side + 9, 0.2f},
      {"three rows", 10 * side, 13 * side, 0.1f},
      {"the first corner", 0, 1, 0.4f},
      {"the last corner", side * side - 1, side * side, 0.4f},
      {"the same vertex again, deeper", 8 * side + 8, 8 * side + 9, 0.3f},
      {"everything back to flat", 0, side * side, 0.0f},
  };
  for (const Dig& dig : digs) {
    SCOPED_TRACE(dig.name);
    const std::vector<Vector3> normalsBefore = live.normals();
    const std::vector<std::uint32_t> smoothBefore = live.smoothIndices();
    for (int i = dig.begin; i < dig.end; ++i) v[i].z = dig.push == 0 ? 0 : v[i].z + dig.push;
    const DerivedNormals::Changes c = live.Update(v, tri, {dig.begin, dig.end});

    DerivedNormals fresh;
    fresh.Build(v, tri);
    ASSERT_EQ(live.normals().size(), fresh.normals().size());
    for (std::size_t i = 0; i < fresh.normals().size(); ++i) {
      EXPECT_NEAR(glm::distance(live.normals()[i], fresh.normals()[i]), 0.0f, 1e-5f) << "normal " << i;
      if (glm::distance(normalsBefore[i], live.normals()[i]) > 0) {
        EXPECT_TRUE(Inside(static_cast<int>(i), c.normals)) << "normal " << i << " changed outside the range";
      }
    }
    EXPECT_EQ(live.smoothIndices(), fresh.smoothIndices());
    for (std::size_t i = 0; i < smoothBefore.size(); ++i)
      if (smoothBefore[i] != live.smoothIndices()[i]) {
        EXPECT_TRUE(Inside(static_cast<int>(i / 3), c.smoothTriangles)) << "slot " << i << " changed outside the range";
      }
    EXPECT_EQ(Triangles(live.facetedIndices(), false), Triangles(fresh.facetedIndices(), false));
    // Each triangle is drawn by exactly one of the two lists.
    auto drawn = Triangles(live.smoothIndices(), true);
    const auto faceted = Triangles(live.facetedIndices(), false);
    drawn.insert(drawn.end(), faceted.begin(), faceted.end());
    std::sort(drawn.begin(), drawn.end());
    EXPECT_EQ(drawn, Triangles(tri, false));
  }
  EXPECT_TRUE(live.facetedIndices().empty()) << "flat again: nothing is faceted";
}

TEST(DerivedNormalsTest, ADugPitIsFacetedAroundItsWallsOnly) {
  auto plane = engine::Mesh::CreatePlane(16, 4);
  std::vector<Vector3> v = plane->vertices();
  const int side = 17;
  // A 5x5 block of vertices (rows and columns 5..9) pushed in: its floor (6..8) is flat, its
  // walls are not.
  for (int r = 5; r <= 9; ++r)
    for (int col = 5; col <= 9; ++col) v[r * side + col].z += 0.5f;
  DerivedNormals d;
  d.Build(v, plane->triangles());
  ASSERT_FALSE(d.facetedIndices().empty());
  const auto faceted = Triangles(d.facetedIndices(), false);
  for (const auto& t : faceted) {
    bool onFloor = true, nearWall = true;
    for (std::uint32_t i : t) {
      const int r = static_cast<int>(i) / side, col = static_cast<int>(i) % side;
      onFloor = onFloor && r >= 6 && r <= 8 && col >= 6 && col <= 8;
      nearWall = nearWall && r >= 3 && r <= 11 && col >= 3 && col <= 11;
    }
    EXPECT_FALSE(onFloor) << "a floor triangle is lit per pixel";
    EXPECT_TRUE(nearWall) << "a triangle far from the walls is lit per pixel";
  }
}

}  // namespace
