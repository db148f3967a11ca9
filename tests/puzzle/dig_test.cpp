// Digging: screen threshold, the pointer over the UI, the tutorial at the first touch, the vertex
// rule at its threshold, the index against the full loop, and the width fit.
#include <random>

#include "mediation/nimbrel.h"
#include "mediation/settings/settings.h"
#include "puzzle_fixture.h"

using namespace puzzle_testing;
using engine::PointerEventType;
using engine::Vector3;

namespace {
int DugVertices(const DeformPlane& plane) {
  int n = 0;
  for (const auto& v : plane.verts) n += v.z != 0.0f;
  return n;
}
}  // namespace

class DigTest : public PuzzleTest {
 protected:
  void SetUp() override {
    PuzzleTest::SetUp();
    LoadScene("Dig", Scene({Camera(), Ground(), Deformer(), Audio(), IdleLevel(), Hud()}));
    Step();
    level = LevelManager::Instance();
    deform = DeformManager::Instance();
    plane = Find<DeformPlane>("Ground");
    audio = AudioManager::Instance();
    ASSERT_TRUE(level && deform && plane && audio);
    level->StartGame();
  }
  int Rings() const { return deform->ringParent ? deform->ringParent->childCount() : 0; }

  LevelManager* level = nullptr;
  DeformManager* deform = nullptr;
  DeformPlane* plane = nullptr;
  AudioManager* audio = nullptr;
};

// The finger must move more than sqrt(inputDistance) pixels from the last evaluated point:
// 4 px (16 <= 20) does not dig and keeps lastPos, 5 px (25 > 20) digs.
TEST_F(DigTest, ScreenThresholdDecidesEachDig) {
  Pointer(PointerEventType::Down, 100, 600);
  Step();
  ASSERT_EQ(Rings(), 1) << "the first evaluation digs";
  EXPECT_EQ(deform->lastPos, Vector3(100, 600, 0));
  const int dug = DugVertices(*plane);
  EXPECT_GT(dug, 0);

  Steps(3);
  EXPECT_EQ(Rings(), 1) << "a resting finger digs only once";

  struct Case { float dx, dy; bool digs; };
  for (Case c : {Case{4, 0, false}, Case{0, 4, false}, Case{3, 4, true}, Case{5, 0, true}}) {
    const Vector3 from = deform->lastPos;
    const int before = Rings();
    Pointer(PointerEventType::Move, from.x + c.dx, from.y + c.dy);
    Step();
    EXPECT_EQ(Rings() - before, c.digs ? 1 : 0) << "move " << c.dx << "," << c.dy;
    EXPECT_EQ(deform->lastPos, c.digs ? from + Vector3(c.dx, c.dy, 0) : from);
  }
}

// Every evaluation past the threshold moves lastPos, also when the ray hits nothing (above the
// dig surface, which ends at world y 5, screen y 780): the next dig is measured from there.
TEST_F(DigTest, AMissMovesTheLastPositionToo) {
  Pointer(PointerEventType::Down, 100, 600);
  Step();
  ASSERT_EQ(Rings(), 1);
  Pointer(PointerEventType::Move, 100, 900);
  Step();
  EXPECT_EQ(Rings(), 1) << "nothing was hit";
  EXPECT_EQ(deform->lastPos, Vector3(100, 900, 0));
  EXPECT_TRUE(audio->swipeAs->isPlaying()) << "the swipe sounds before the ray is cast";
}

// Rings clear the sand where they land and go: each destroys itself `time` (0.3 s) after it
// starts, so a level's digging does not pile rings up.
TEST_F(DigTest, RingsDestroyThemselves) {
  Pointer(PointerEventType::Down, 100, 600);
  for (int i = 1; i <= 5; ++i) {
    Pointer(PointerEventType::Move, 100, 600 - 10.0f * i);
    Step();
  }
  ASSERT_EQ(Rings(), 5);
  Steps(20);  // 0.4 s
  EXPECT_EQ(Rings(), 0);
}

// A hole placed by the level generator (startHoles) sits at the given point; any other is lifted by
// ringOffset (0.5 here) like a ring.
TEST_F(DigTest, HoleOffTheStartListIsLiftedByTheRingOffset) {
  auto* prefab = engine::Resources::Load<engine::GameObject>("templates/puzzle/HoleX2");
  ASSERT_NE(prefab, nullptr);
  struct Case {
    bool startHoles;
    float z;
  };
  for (Case c : {Case{true, 0.2f}, Case{false, 0.7f}}) {
    const int before = Rings();
    deform->CreateHole({1, 2, 0.2f}, prefab, 0.2f, c.startHoles, 0);
    ASSERT_EQ(Rings(), before + 1);
    const Vector3 at = deform->ringParent->GetChild(before)->position();
    EXPECT_EQ(at, Vector3(1, 2, c.z)) << "startHoles " << c.startHoles;
  }
}

// Over a button nothing is dug and the swipe sound stops; once the level is decided, no touch digs.
TEST_F(DigTest, PointerOverButtonOrDecidedLevelDigsNothing) {
  Pointer(PointerEventType::Down, 100, 600);
  Step();
  Pointer(PointerEventType::Move, 130, 600);
  Step();
  ASSERT_TRUE(audio->swipeAs->isPlaying()) << "digging plays the swipe";
  const int rings = Rings(), dug = DugVertices(*plane);

  Pointer(PointerEventType::Move, 270, 480);  // over the button, inside the field
  Step();
  EXPECT_EQ(Rings(), rings);
  EXPECT_EQ(DugVertices(*plane), dug);
  EXPECT_FALSE(audio->swipeAs->isPlaying());

  Pointer(PointerEventType::Move, 200, 300);
  Step();
  EXPECT_EQ(Rings(), rings + 1) << "off the button it digs again";

  level->ToggleGame(true);
  Pointer(PointerEventType::Move, 250, 350);
  Steps(2);
  EXPECT_EQ(Rings(), rings + 1);
  EXPECT_FALSE(audio->swipeAs->isPlaying());
}

// The first touch hides the tutorial and reports the level start once (through the ad facade's
// analytics), even without moving; a second touch does neither again.
TEST_F(DigTest, FirstTouchHidesTheTutorialOnce) {
  Tovanworks::Nimbrel::NBSettings::Instance().MEDKEY_Google = "test-key";
  engine::GameObject::Create("Nimbrel")->AddComponent<Tovanworks::Nimbrel::Nimbrel>()->StartMediation();
  engine::GameObject* tutorial = engine::GameObject::Find("Tutorial");
  ASSERT_NE(tutorial, nullptr) << "StartGame shows the tutorial";
  Pointer(PointerEventType::Down, 100, 700);
  Step();
  EXPECT_FALSE(tutorial->activeSelf());
  EXPECT_TRUE(deform->tutHidden);
  Pointer(PointerEventType::Up, 100, 700);
  Step();
  UIManager::Instance()->ShowTutorial();
  Pointer(PointerEventType::Down, 400, 700);
  Step();
  EXPECT_TRUE(tutorial->activeSelf()) << "a later touch does not hide it again";
  EXPECT_EQ(analytics().progressions, (std::vector<std::string>{"Start:1"}));
}

// Strictly below the threshold moves; exactly at it does not. Vertices of a 2 x 2 grid with 4 quads
// per side sit 0.5 apart, so around (0.5, 0) four neighbours are at squared distance 0.25.
TEST_F(DigTest, VertexAtTheThresholdIsNotMoved) {
  engine::GameObject* go = engine::GameObject::Create("Small");
  auto* grid = go->AddComponent<GroundGrid>();
  (void)grid;
  go->GetComponent<engine::MeshFilter>()->SetMesh(GroundGrid::MakeGrid({2, 2}, 4, 4, {1, 1}));
  auto* small = go->AddComponent<DeformPlane>();
  struct Case { float radius; int moved; };
  for (Case c : {Case{0.25f, 1}, Case{std::nextafter(0.25f, 1.0f), 5}, Case{0.0f, 0}, Case{-1.0f, 0}}) {
    auto fresh = GroundGrid::MakeGrid({2, 2}, 4, 4, {1, 1});
    small->verts = fresh->vertices();
    small->DeformPlaneF({0.5f, 0, 0}, c.radius, 1);
    EXPECT_EQ(DugVertices(*small), c.moved) << "radius " << c.radius;
  }
  // With the initial values a dug vertex (pushed 1 deep) is never dug again from the surface.
  small->verts = GroundGrid::MakeGrid({2, 2}, 4, 4, {1, 1})->vertices();
  small->DeformPlaneF({0.5f, 0, 0}, 0.17f, 1);
  small->DeformPlaneF({0.5f, 0, 0}, 0.17f, 1);
  EXPECT_FLOAT_EQ(small->verts[2 * 5 + 3].z, 1.0f);
}

// The index visits only nearby vertices but must give the full loop's result bit for bit, also on
// a stretched and moved plane, for radii from tiny to larger than the plane; and only the changed
// slice of the mesh is marked for upload.
TEST_F(DigTest, IndexedDigEqualsTheFullLoop) {
  engine::Transform* env = engine::GameObject::Find("Environment")->transform();
  env->SetLocalScale({1.7f, 1, 1});
  env->SetPosition({0.3f, -0.2f, 0});
  engine::GameObject* twinGo = engine::Instantiate(plane->gameObject(), env);
  auto* twin = twinGo->GetComponent<DeformPlane>();
  twin->verts = plane->verts;
  twin->planeMesh = twinGo->GetComponent<engine::MeshFilter>()->mesh();

  plane->planeMesh->ClearDirty();
  plane->DeformPlaneF(plane->transform->TransformPoint({1.0f, 1.0f, 0}), 0.17f, 1);
  const auto dirty = plane->planeMesh->dirtyVertices();
  EXPECT_FALSE(dirty.empty());
  EXPECT_LT(dirty.size(), plane->planeMesh->vertexCount() / 4) << "only the changed rows are sent";
  twin->planeMesh->ClearDirty();
  twin->DeformPlaneExhaustive(plane->transform->TransformPoint({1.0f, 1.0f, 0}), 0.17f, 1);
  EXPECT_EQ(dirty.begin, twin->planeMesh->dirtyVertices().begin);
  EXPECT_EQ(dirty.end, twin->planeMesh->dirtyVertices().end);

  std::mt19937 rng(5);
  std::uniform_real_distribution<float> x(-9, 9), y(-7, 7), z(-0.6f, 1.2f), r(0.0005f, 0.6f);
  const float radii[] = {0.17f, 0.2f, 0.0f, 1e-6f, 3.0f, 80.0f};
  for (int i = 0; i < 400; ++i) {
    const Vector3 p(x(rng), y(rng), i % 3 ? 0.0f : z(rng));
    const float radius = i < 6 ? radii[i] : r(rng);
    plane->DeformPlaneF(p, radius, 1);
    twin->DeformPlaneExhaustive(p, radius, 1);
    ASSERT_EQ(plane->verts, twin->verts) << "dig " << i;
  }
  EXPECT_GT(DugVertices(*plane), 100);
  EXPECT_EQ(plane->planeMesh->vertices(), twin->planeMesh->vertices()) << "both draw the same edges";
  EXPECT_EQ(plane->planeMesh->vertices(), plane->shownVerts()) << "the mesh holds what is drawn";
}

// The drawn ground slopes through each dig's circle: along every grid edge from an undug to a dug
// vertex, the drawn depth passes half way down where the circle crosses that edge (the raw grid
// would step at the edge's middle, up to half a spacing off). Away from the edge it draws what
// was dug; with no softness it draws the dug vertices as they are.
TEST_F(DigTest, DrawnEdgeFollowsTheDigCircleNotTheGrid) {
  const float spacing = 9.0f / 64;  // the fixture's grid
  struct Case { float softness; float worstOffEdge; };
  for (Case c : {Case{1.1f * spacing, 0.12f * spacing}, Case{0.0f, 0.5f * spacing}}) {
    SCOPED_TRACE(c.softness);
    engine::GameObject* go = engine::GameObject::Create("Plain");
    go->AddComponent<engine::MeshFilter>()->SetMesh(GroundGrid::MakeGrid({9, 10}, 64, 72, {1, 1}));
    auto* ground = go->AddComponent<DeformPlane>();
    ground->edgeSoftness = c.softness;
    const Vector3 p(0.31f, 0.17f, 0);
    const float radius = 0.7f;
    // Two overlapping digs: the second moves vertices the first dug further from the edge.
    ground->DeformPlaneF(p, radius * radius, 1);
    ground->DeformPlaneF(p + Vector3(0.3f, 0, 0), radius * radius, 1);
    const auto& dug = ground->verts;
    const auto& shown = ground->shownVerts();
    ASSERT_EQ(ground->planeMesh->vertices(), shown);
    auto edgeDistance = [&](Vector3 v) {  // to the union of the two circles; positive inside
      v.z = 0;
      return radius - std::min(glm::length(v - p), glm::length(v - p - Vector3(0.3f, 0, 0)));
    };
    float worst = 0;
    int crossings = 0;
    for (int a = 0; a < static_cast<int>(dug.size()); ++a) {
      if (std::abs(edgeDistance(dug[a])) > c.softness + 1e-4f)
        ASSERT_EQ(shown[a], dug[a]) << "vertex " << a << " is clear of the edge";
      // Its edges to the right and upwards (rows of 65 vertices).
      for (int b : {a % 65 < 64 ? a + 1 : -1, a + 65 < static_cast<int>(dug.size()) ? a + 65 : -1}) {
        if (b < 0 || (dug[a].z > 0) == (dug[b].z > 0)) continue;
        ++crossings;
        const float t = (0.5f - shown[a].z) / (shown[b].z - shown[a].z);  // where it is drawn half way down
        const Vector3 at = dug[a] + t * (dug[b] - dug[a]);
        worst = std::max(worst, std::abs(edgeDistance(at)));
      }
    }
    EXPECT_GT(crossings, 40);
    EXPECT_LE(worst, c.worstOffEdge + 1e-4f);
    if (c.softness == 0) EXPECT_GT(worst, 0.3f * spacing) << "the grid's own steps, for comparison";
    engine::DestroyImmediate(go);
  }
}

// The ground draws each row of cells as spans: the row's cells once each, left to right, a span
// longer than a cell only where none of the 4x4 vertices round its cells was ever moved, and
// every cell next to a dug vertex on its own.
TEST_F(DigTest, UntouchedGroundIsDrawnAsLongQuadsAndDugGroundCellByCell) {
  engine::GameObject* go = engine::GameObject::Create("Grid");
  auto* grid = go->AddComponent<GroundGrid>();
  auto* ground = go->AddComponent<DeformPlane>();
  const int columns = grid->columns, rows = grid->rows, stride = columns + 1;
  const auto original = go->GetComponent<engine::MeshFilter>()->mesh()->vertices();
  ground->DeformPlaneF({50, 50, 0}, 0.01f, 1);  // far away: nothing moves
  ground->FlushDrawing();
  EXPECT_EQ(ground->planeMesh->drawTriangles().size(), static_cast<std::size_t>(rows) * 6) << "a quad a row";
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> x(-4.5f, 4.5f), y(-5, 5), r(0.01f, 0.3f);
  for (int dig = 0; dig < 12; ++dig) {
    ground->DeformPlaneF({x(rng), y(rng), 0}, r(rng), 1);
    ground->FlushDrawing();
    const auto& shown = ground->shownVerts();
    auto moved = [&](int row, int c) {
      return row >= 0 && row <= rows && c >= 0 && c <= columns && shown[row * stride + c] != original[row * stride + c];
    };
    auto touched = [&](int r0, int c0) {  // any of the 4x4 vertices round cell (r0, c0)
      for (int vr = r0 - 1; vr <= r0 + 2; ++vr)
        for (int vc = c0 - 1; vc <= c0 + 2; ++vc)
          if (moved(vr, vc)) return true;
      return false;
    };
    const auto& tris = ground->planeMesh->drawTriangles();
    ASSERT_EQ(tris.size() % 6, 0u);
    std::vector<int> next(static_cast<std::size_t>(rows), 0);  // per row: the first cell not drawn yet
    for (std::size_t t = 0; t < tris.size(); t += 6) {
      std::vector<std::uint32_t> span, expected;
      span.assign(tris.begin() + static_cast<std::ptrdiff_t>(t), tris.begin() + static_cast<std::ptrdiff_t>(t) + 6);
      const int row = static_cast<int>(span[0]) / stride, c0 = static_cast<int>(span[0]) % stride;
      const int c1 = static_cast<int>(span[5]) % stride;
      GroundGrid::AppendCells(expected, columns, row, c0, c1);
      ASSERT_EQ(span, expected) << "dig " << dig << ": two triangles spanning cells " << c0 << ".." << c1;
      ASSERT_EQ(c0, next[row]) << "row " << row << " drawn left to right without gaps or overlaps";
      next[row] = c1;
      if (c1 - c0 > 1)
        for (int c = c0; c < c1; ++c) ASSERT_FALSE(touched(row, c)) << "row " << row << " cell " << c;
    }
    for (int row = 0; row < rows; ++row) ASSERT_EQ(next[row], columns) << "row " << row << " drawn to its end";
  }
  EXPECT_GT(ground->planeMesh->drawTriangles().size(), static_cast<std::size_t>(rows) * 6 * 5) << "dug cells are many";
  EXPECT_LT(ground->planeMesh->drawTriangles().size(), ground->planeMesh->triangles().size() / 2);
  engine::DestroyImmediate(go);
}

// The rows are put together only when drawn: many digs between two drawn frames (a fast finger, a
// headless run that never draws) give the triangles and the backdrop drawing after each dig gives,
// also for digs far apart and for one over the grid's first and last rows.
TEST_F(DigTest, DrawingAfterManyDigsEqualsDrawingAfterEach) {
  engine::GameObject* backdrops[2];
  DeformPlane* grounds[2];
  for (int i = 0; i < 2; ++i) {
    backdrops[i] = engine::GameObject::Create("Backdrop");
    backdrops[i]->AddComponent<engine::MeshFilter>()->SetMesh(engine::Mesh::CreateQuad(1));
    backdrops[i]->transform()->SetLocalScale({12, 12, 1});
    engine::GameObject* go = engine::GameObject::Create("Grid");
    go->AddComponent<GroundGrid>();
    grounds[i] = go->AddComponent<DeformPlane>();
    grounds[i]->backdrop = backdrops[i]->GetComponent<engine::MeshFilter>();
  }
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> x(-4.5f, 4.5f), y(-5, 5), r(0.01f, 0.3f);
  for (int dig = 0; dig < 40; ++dig) {
    const Vector3 p = dig == 7 ? Vector3(0, -5.2f, 0) : dig == 8 ? Vector3(0, 5.2f, 0) : Vector3(x(rng), y(rng), 0);
    const float radius = r(rng);
    for (DeformPlane* g : grounds) g->DeformPlaneF(p, radius, 1);
    grounds[0]->FlushDrawing();
    if (dig % 10 != 9) continue;
    grounds[1]->FlushDrawing();
    ASSERT_EQ(grounds[1]->planeMesh->drawTriangles(), grounds[0]->planeMesh->drawTriangles()) << "dig " << dig;
    ASSERT_EQ(backdrops[1]->GetComponent<engine::MeshFilter>()->mesh()->triangles(),
              backdrops[0]->GetComponent<engine::MeshFilter>()->mesh()->triangles())
        << "dig " << dig;
  }
  for (int i = 0; i < 2; ++i) {
    engine::DestroyImmediate(grounds[i]->gameObject());
    engine::DestroyImmediate(backdrops[i]);
  }
}

// The environment's x scale follows the screen's aspect: twice as wide doubles it.
TEST_F(DigTest, WidthFitFollowsTheScreen) {
  engine::Transform* env = engine::GameObject::Find("Environment")->transform();
  struct Case { int w, h; float scale; };
  for (Case c : {Case{540, 960, 1.0f}, Case{1080, 960, 2.0f}, Case{1080, 2400, 0.8f}}) {
    engine::Screen::SetResolution(c.w, c.h);
    plane->ScaleMesh();
    EXPECT_NEAR(env->localScale().x, c.scale, 1e-5f) << c.w << "x" << c.h;
    EXPECT_EQ(env->localScale().y, 1.0f);
  }
}
