// Meshes: the dirty range that limits uploads, generated primitives, and per-object copies.
#include <gtest/gtest.h>

#include "engine/render/render.h"
#include "support/engine_fixture.h"

namespace {

using engine::Mesh;
using engine::Vector3;

// Registers the render types after the base fixture is set up. The tests below add render
// components to game objects and load meshes as resources through that engine.
class MeshTest : public testing_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    engine::RegisterRenderTypes();
  }
};

// SetVertices is handed the whole array, so the changed span has to come from comparing it with
// what the mesh holds. Ranges are half-open: moving 40 alone gives 40 to 41, and moving 0 and 80
// gives 0 to 81, with the untouched vertices between them included. The cluster lists 39 before 33
// and still ends at 40, because the highest index counts and not the last one listed.
TEST_F(MeshTest, SetVerticesMarksOnlyTheChangedRange) {
  struct Case {
    const char* name;
    std::vector<int> changed;  // indices moved in one SetVertices call
    int begin, end;            // expected dirty range
  };
  const Case cases[] = {
      {"nothing changed", {}, 0, 0},
      {"one vertex", {40}, 40, 41},
      {"first and last", {0, 80}, 0, 81},
      {"a cluster", {30, 31, 39, 33}, 30, 40},
  };
  for (const Case& c : cases) {
    auto m = Mesh::CreatePlane(8);  // 81 vertices
    // Starts from an empty range, so what is measured below comes from the one SetVertices call.
    m->ClearDirty();
    auto v = m->vertices();
    for (int i : c.changed) v[i].z += 1;
    m->SetVertices(v);
    EXPECT_EQ(m->dirtyVertices().begin, c.begin) << c.name;
    EXPECT_EQ(m->dirtyVertices().end, c.end) << c.name;
    EXPECT_FALSE(m->structureDirty()) << c.name << ": same length must not force a full upload";
  }
}

// Each edit widens the range that is already pending: vertex 10 gives 10 to 11, vertex 60
// stretches it to 61, and two positions written from 70 stretch it to 72. Only ClearDirty empties
// it.
TEST_F(MeshTest, DirtyRangesAccumulateUntilUploaded) {
  auto m = Mesh::CreatePlane(8);
  m->ClearDirty();
  auto v = m->vertices();
  v[10].z = 1;
  m->SetVertices(v);
  v[60].z = 1;
  m->SetVertices(v);
  const Vector3 moved[] = {{0, 0, 2}, {0, 0, 2}};
  m->SetVertexRange(70, moved);
  EXPECT_EQ(m->dirtyVertices().begin, 10);
  EXPECT_EQ(m->dirtyVertices().end, 72) << "two frames of digging before a draw are sent together";
  // A scattered edit copies only the listed positions and widens the range to what they span.
  v = m->vertices();
  v[75].z = 3;
  v[78].z = 3;
  v[76].z = 9;  // not listed: stays as it was in the mesh
  // Listed in descending order on purpose: the range must reach one past the highest index, 79,
  // whatever the order.
  const int listed[] = {78, 75};
  m->CopyVerticesAt(listed, v);
  EXPECT_EQ(m->vertices()[75].z, 3);
  EXPECT_EQ(m->vertices()[78].z, 3);
  EXPECT_EQ(m->vertices()[76].z, 0);
  EXPECT_EQ(m->dirtyVertices().end, 79);
  m->ClearDirty();
  EXPECT_TRUE(m->dirtyVertices().empty());
  v = m->vertices();
  v.pop_back();
  m->SetVertices(v);
  EXPECT_TRUE(m->structureDirty()) << "a new length re-sends everything";
}

// A quad has four vertices, so valid indices are 0 to 3. A bad edit is refused whole and logged
// once, which makes six messages: two from SetTriangles, one from SetVertexRange and three from
// CopyVerticesAt.
TEST_F(MeshTest, BadRangesAndTrianglesAreRejected) {
  engine::LogCapture log;
  auto m = Mesh::CreateQuad();
  const auto before = m->triangles();
  // Index 9 has no vertex; the next list is not a multiple of three.
  m->SetTriangles({0, 1, 9});
  m->SetTriangles({0, 1});
  EXPECT_EQ(m->triangles(), before);
  const Vector3 two[] = {Vector3(0), Vector3(0)};
  // Two positions from 3 would need a vertex 4. Vertex 3 itself exists but must stay unwritten
  // too.
  m->SetVertexRange(3, two);
  EXPECT_EQ(m->vertices()[3], Mesh::CreateQuad()->vertices()[3]);
  std::vector<Vector3> all(4, Vector3(7));
  // In the first list 1 is valid and 4 is not, so the indices have to be checked before anything
  // is copied, or vertex 1 would already have moved to 7.
  const int outside[] = {1, 4}, negative[] = {-1};
  m->CopyVerticesAt(outside, all);
  m->CopyVerticesAt(negative, all);
  const int first[] = {0};
  m->CopyVerticesAt(first, two);  // fewer source positions than vertices
  EXPECT_EQ(m->vertices(), Mesh::CreateQuad()->vertices()) << "a rejected edit changes nothing";
  EXPECT_EQ(log.Count("render: mesh"), 6u);
}

// Drawing triangles are checked as triangles are, are only an index change, travel with a copy
// and go with the vertices or triangles they were made for.
TEST_F(MeshTest, DrawingTrianglesBelongToTheirVerticesAndTriangles) {
  engine::LogCapture log;
  auto m = Mesh::CreateQuad();
  // Clears the new mesh's own dirty state, so the structureDirty check below reflects
  // SetDrawTriangles alone.
  m->ClearDirty();
  m->SetDrawTriangles({0, 1, 9});
  m->SetDrawTriangles({0, 1});
  EXPECT_TRUE(m->drawTriangles().empty());
  EXPECT_EQ(log.Count("render: mesh"), 2u);
  const std::vector<std::uint32_t> one = {0, 1, 2};
  m->SetDrawTriangles(one);
  EXPECT_EQ(m->drawTriangles(), one);
  EXPECT_TRUE(m->drawTrianglesDirty());
  EXPECT_FALSE(m->structureDirty()) << "the arrays are not sent again";
  EXPECT_EQ(m->Clone()->drawTriangles(), one);
  struct Case {
    const char* name;
    void (*change)(Mesh&);
  };
  const Case cases[] = {
      {"new triangles", [](Mesh& x) { x.SetTriangles({0, 1, 2}); }},
      {"another vertex count", [](Mesh& x) { x.SetVertices(std::vector<Vector3>(3, Vector3(0))); }},
  };
  for (const Case& c : cases) {
    // A fresh clone per case carries the list again, so one case cannot clear it for the next.
    auto copy = m->Clone();
    c.change(*copy);
    EXPECT_TRUE(copy->drawTriangles().empty()) << c.name;
  }
}

TEST_F(MeshTest, PrimitivesAreWellFormed) {
  for (const char* name : {"plane", "plane1", "plane64", "quad", "disc", "box", "sphere", "sphere12x8", "sphere3x2",
                           "cylinder", "tube", "torus"}) {
    Mesh* m = Mesh::Builtin(name);
    ASSERT_NE(m, nullptr) << name;
    ASSERT_FALSE(m->triangles().empty()) << name;
    EXPECT_EQ(m->triangles().size() % 3, 0u) << name;
    for (auto i : m->triangles()) ASSERT_LT(i, static_cast<std::uint32_t>(m->vertexCount())) << name;
    ASSERT_EQ(m->normals().size(), m->vertices().size()) << name;
    for (const auto& n : m->normals()) ASSERT_NEAR(glm::length(n), 1.0f, 1e-4f) << name;
    EXPECT_EQ(Mesh::Builtin(name), m) << name << ": builtins are shared";
    EXPECT_EQ(engine::Resources::Load<Mesh>(std::string("builtin/") + name), m) << name;
  }
  Mesh* plane = Mesh::Builtin("plane64");
  // 64 cells a side need 65 vertices a side, and each cell is two triangles, six indices.
  EXPECT_EQ(plane->vertexCount(), 65 * 65);
  EXPECT_EQ(plane->triangles().size(), 64u * 64u * 6u);
  EXPECT_NEAR(plane->bounds().extents.x, 5, 1e-5f) << "a plane is 10 units wide";
  EXPECT_NEAR(Mesh::Builtin("sphere")->bounds().extents.y, 0.5f, 1e-5f) << "unit diameter";
  Mesh* ball = Mesh::Builtin("sphere12x8");
  EXPECT_EQ(ball->vertexCount(), 13 * 9);
  EXPECT_EQ(ball->triangles().size(), 12u * 8u * 6u);
  EXPECT_NEAR(ball->bounds().extents.x, 0.5f, 1e-5f) << "the same unit diameter as \"sphere\"";
  engine::LogCapture log;
  // The accepted names above include plane1 and sphere3x2, so plane0, sphere2x8 and sphere12x1
  // fall just below the smallest sizes. The others have a missing number, trailing characters, an
  // unknown name or too large a count.
  for (const char* bad : {"plane0", "plane12x", "cube", "", "sphere12", "sphere2x8", "sphere12x1", "sphere12x8x",
                          "spherex8", "sphere300x8"})
    EXPECT_EQ(Mesh::Builtin(bad), nullptr) << bad;
}

// Content names builtins as resources; each is made on its first request, none up front.
TEST_F(MeshTest, BuiltinResourcesAreMadeWhenFirstNamed) {
  // Loaded as a resource before Builtin is asked for it, so the resource lookup itself has to make
  // the mesh.
  Mesh* plane = engine::Resources::Load<Mesh>("builtin/plane48");
  ASSERT_NE(plane, nullptr);
  EXPECT_EQ(plane->vertexCount(), 49 * 49);
  EXPECT_EQ(Mesh::Builtin("plane48"), plane) << "the resource and the builtin are one mesh";
  EXPECT_EQ(engine::Resources::Load<Mesh>("/builtin/plane48"), plane);
  engine::LogCapture log;
  EXPECT_EQ(engine::Resources::Load<Mesh>("builtin/cube"), nullptr);
  EXPECT_EQ(engine::Resources::Load<Mesh>("builtin/"), nullptr);
  EXPECT_EQ(log.Count("render: no builtin mesh"), 2u);
  EXPECT_EQ(log.Count(""), 2u) << "one line each";
}

TEST_F(MeshTest, MeshFilterCopyLeavesTheSharedMeshAlone) {
  Mesh* shared = Mesh::Builtin("plane8");
  auto* go = engine::GameObject::Create("Ground");
  auto* filter = go->AddComponent<engine::MeshFilter>();
  filter->SetSharedMesh(shared);
  EXPECT_EQ(filter->sharedMesh(), shared);
  // The first mesh() call clones the shared mesh and puts the clone in its place, so sharedMesh()
  // must be read before it to see the original.
  Mesh* own = filter->mesh();
  ASSERT_NE(own, shared);
  EXPECT_EQ(filter->mesh(), own) << "one copy, made on first access";
  EXPECT_EQ(filter->sharedMesh(), own) << "from then on the copy is what draws";
  auto v = own->vertices();
  v[0].z = 3;
  own->SetVertices(v);
  // Builtins are shared by name, so an edit leaking through here would reach everything else that
  // uses plane8.
  EXPECT_EQ(shared->vertices()[0].z, 0);
}

TEST_F(MeshTest, RendererMaterialCopyIsPerObject) {
  auto shared = std::make_unique<engine::Material>(engine::Color(1, 0, 0, 1));
  auto* a = engine::GameObject::Create("A")->AddComponent<engine::MeshRenderer>();
  auto* b = engine::GameObject::Create("B")->AddComponent<engine::MeshRenderer>();
  a->SetSharedMaterial(shared.get());
  b->SetSharedMaterial(shared.get());
  // Asking for material() is what makes the copy, so the green lands on it while the shared
  // material and the second renderer stay red.
  a->material()->color = engine::Color(0, 1, 0, 1);
  EXPECT_EQ(shared->color, engine::Color(1, 0, 0, 1));
  EXPECT_EQ(b->sharedMaterial(), shared.get());
  EXPECT_NE(a->sharedMaterial(), shared.get());
  a->SetMaterial(shared.get());
  EXPECT_EQ(a->sharedMaterial(), shared.get()) << "assigning a material drops the copy";
}

}  // namespace
