// Raycasts into the whole physics scene: the dig ray from the camera, first hits, mesh colliders.
#include "physics_fixture.h"

namespace physics_test {
namespace {

// A flat square of 2 x 2 quads in the object's local x-y plane, as a ground mesh is built.
GameObject* GroundPlane(const std::string& name, float halfSize) {
  GameObject* go = GameObject::Create(name);
  std::vector<Vector3> v;
  // The nine vertices go in row by row from the lowest y, so vertex (x, y) has index y * 3 + x.
  // With halfSize 6 both coordinates take the values -6, 0 and 6.
  for (int y = 0; y <= 2; ++y)
    for (int x = 0; x <= 2; ++x) v.push_back({halfSize * (x - 1), halfSize * (y - 1), 0});
  std::vector<int> t;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) {
      const int i = y * 3 + x;
      // Both triangles are wound so that their edge cross product points along -z, the side the
      // camera looks from. The quad at x = 1, y = 1 has i = 4 and uses vertices 4, 7, 5 and 8.
      t.insert(t.end(), {i, i + 3, i + 1, i + 1, i + 3, i + 4});
    }
  go->AddComponent<MeshCollider>()->SetTriangles(std::move(v), std::move(t));
  return go;
}

// The ray an orthographic camera casts through a screen pixel (origin bottom-left): it starts on
// the camera's plane at the pixel's offset and runs along the camera's forward axis. (The
// renderer's Camera is not linked into these tests, so the same maths is written out here.)
Ray OrthographicRay(const Transform& camera, float size, Vector2 screen, Vector2 pixel) {
  // Maps 0..screen to -1..1 on each axis: pixel {0, 240} on a 540 x 960 screen becomes (-1, -0.5).
  const Vector2 ndc = pixel / screen * 2.0f - 1.0f;
  const float aspect = screen.x / screen.y;
  // size is half the view's height in world units, so only the x offset needs the aspect. For (-1,
  // -0.5) and size 5 the offset is -1 * 5 * 0.5625 = -2.8125 to the right and -2.5 up.
  const Vector3 origin = camera.position() + camera.right() * (ndc.x * size * aspect) + camera.up() * (ndc.y * size);
  return Ray{origin, camera.forward()};
}

// The ground reaches 6 units from its centre, past the view's 5 by 2.8125, so even the corner
// pixel {540, 960} still meets it.
TEST_F(PhysicsTest, CameraRayThroughScreenPointsHitsTheGroundUnderIt) {
  GameObject* ground = GroundPlane("Ground", 6);
  GameObject* cam = GameObject::Create("Main Camera");
  cam->transform()->SetPosition({0, 0, -10});
  const Vector2 screen(540, 960);
  struct Case {
    Vector2 pixel;
    Vector3 expected;
  };
  // Orthographic size 5: the screen spans y in [-5, 5] and x in [-5 * 540 / 960, +...].
  const Case cases[] = {
      {{270, 480}, {0, 0, 0}},
      {{540, 960}, {2.8125f, 5, 0}},
      {{0, 240}, {-2.8125f, -2.5f, 0}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "pixel " << k.pixel.x << "," << k.pixel.y);
    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast(OrthographicRay(*cam->transform(), 5, screen, k.pixel), hit));
    EXPECT_NEAR(glm::length(hit.point - k.expected), 0.0f, 1e-4f);
    // Orthographic rays are parallel and start on the plane z = -10, so the distance to z = 0 is
    // 10 for the corner pixel as well as for the centre.
    EXPECT_NEAR(hit.distance, 10.0f, 1e-4f);
    EXPECT_NEAR(hit.normal.z, -1.0f, 1e-4f) << "facing the camera";
    EXPECT_EQ(hit.collider, ground->GetComponent<Collider>());
    EXPECT_EQ(hit.transform, ground->transform());
    EXPECT_EQ(hit.rigidbody, nullptr);
  }
}

// The colliders stand in three columns, at x = 0, 3 and -3, so a ray along z meets those of its
// own column only. A collider added here must keep out of the other columns or it changes their
// first hit.
TEST_F(PhysicsTest, RaycastReturnsTheFirstHitWithNoDistanceLimit) {
  Box("Sensor", {0, 0, 2}, {1, 1, 0.2f}, {}, true);
  Box("Wall", {0, 0, 5}, {1, 1, 0.2f});
  GameObject* body = GameObject::Create("Body");
  body->transform()->SetPosition({3, 0, 0});
  body->AddComponent<Rigidbody>()->SetUseGravity(false);
  GameObject* part = GameObject::Create("Part", body->transform());
  part->transform()->SetLocalPosition({0, 0, 8});
  part->AddComponent<BoxCollider>();
  // A second collider on the same body, off the ray at y = 2: the hit has to name the child that
  // was struck, not just some collider of the body.
  GameObject* other = GameObject::Create("Other", body->transform());
  other->transform()->SetLocalPosition({0, 2, 0});
  other->AddComponent<SphereCollider>();
  Box("FarAway", {-3, 0, 5000}, {1, 1, 1});

  struct Case {
    const char* name;
    Ray ray;
    bool hitTriggers;
    const char* expected;  // nullptr: no hit
    float distance;
  };
  // Distances run to the near face of a box: the sensor is 0.2 deep around z = 2, so 2 - 0.1 =
  // 1.9. They are world units whatever the direction's length; {0, 0, 7} must not give 1.9 / 7.
  const Case cases[] = {
      {"a trigger in front is hit first", {{0, 0, 0}, {0, 0, 1}}, true, "Sensor", 1.9f},
      {"triggers can be skipped", {{0, 0, 0}, {0, 0, 1}}, false, "Wall", 4.9f},
      {"a compound's child is reported with its body", {{3, 0, 0}, {0, 0, 1}}, true, "Part", 7.5f},
      {"no distance limit", {{-3, 0, 0}, {0, 0, 1}}, true, "FarAway", 4999.5f},
      {"an unnormalised direction", {{0, 0, 0}, {0, 0, 7}}, true, "Sensor", 1.9f},
      {"nothing there", {{0, 0, 0}, {0, 1, 0}}, true, nullptr, 0},
      {"a zero direction", {{0, 0, 0}, {0, 0, 0}}, true, nullptr, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // This is a static setting shared by every query, so it is put back right after the raycast,
    // before an ASSERT can leave the test early.
    Physics::queriesHitTriggers = k.hitTriggers;
    RaycastHit hit;
    // A distance no hit can have, so that a miss which still wrote to the struct would show.
    hit.distance = -1;
    const bool found = Physics::Raycast(k.ray, hit);
    Physics::queriesHitTriggers = true;
    if (!k.expected) {
      EXPECT_FALSE(found);
      EXPECT_EQ(hit.distance, -1) << "a miss leaves the hit alone";
      continue;
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(hit.collider->gameObject()->name(), k.expected);
    // The tolerance is 0.001 up to a distance of 100 and grows in proportion beyond it, to about
    // 0.05 at 4999.5, where floats are coarser.
    EXPECT_NEAR(hit.distance, k.distance, 1e-3f * std::max(1.0f, k.distance / 100));
    if (std::string(k.expected) == "Part") {
      EXPECT_EQ(hit.rigidbody, body->GetComponent<Rigidbody>());
      // For a compound, hit.transform is the body's although hit.collider belongs to the child.
      EXPECT_EQ(hit.transform, body->transform());
    }
  }
}

TEST_F(PhysicsTest, StaticCollidersFollowTheirTransformsAfterStepsWithoutAnyMove) {
  // Pieces of a field, as the level's sand is built: still for many steps, then one changes.
  enum class Change { MovePiece, MoveField, ScaleField, DisableAndMoveThenEnable };
  struct Case {
    const char* name;
    Change change;
    Vector3 hitAt;   // a downward ray above this point hits the piece's top...
    float top;       // ...at this height
    Vector3 missAt;  // and one above here hits nothing
  };
  // The box is one unit wide, so its top is at 0.5. Scaling the field by 2 raises the top to 1 and
  // moves the sides to x = -1 and 1, which is why the miss is taken at 1.5.
  const Case cases[] = {
      {"piece moved", Change::MovePiece, {3, 0, 0}, 0.5f, {0, 0, 0}},
      {"field moved", Change::MoveField, {0, 0, 4}, 0.5f, {0, 0, 0}},
      {"field scaled", Change::ScaleField, {0, 0, 0}, 1.0f, {1.5f, 0, 0}},
      {"disabled, moved, enabled", Change::DisableAndMoveThenEnable, {-3, 0, 0}, 0.5f, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    GameObject* field = GameObject::Create("Field");
    GameObject* piece = GameObject::Create("Piece", field->transform());
    piece->AddComponent<BoxCollider>();
    GameObject* still = GameObject::Create("Still", field->transform());
    still->transform()->SetLocalPosition({0, 0, -6});
    still->AddComponent<BoxCollider>();
    // The steps without movement come first on purpose: the later change must be noticed even for
    // colliders that have been at rest.
    Steps(5);
    switch (c.change) {
      case Change::MovePiece:
        piece->transform()->SetPosition({3, 0, 0});
        break;
      case Change::MoveField:
        field->transform()->SetPosition({0, 0, 4});
        break;
      case Change::ScaleField:
        field->transform()->SetLocalScale(Vector3(2));
        break;
      case Change::DisableAndMoveThenEnable:
        // The move happens while the collider is off, with steps on both sides of it, so enabling
        // must take the current transform and not the one from before.
        piece->GetComponent<Collider>()->SetEnabled(false);
        Steps(2);
        piece->transform()->SetPosition({-3, 0, 0});
        Steps(2);
        piece->GetComponent<Collider>()->SetEnabled(true);
        break;
    }
    Steps(1);
    const Vector3 down(0, -1, 0);
    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast(Ray{c.hitAt + Vector3(0, 10, 0), down}, hit));
    EXPECT_EQ(hit.collider->gameObject(), piece);
    EXPECT_NEAR(hit.point.y, c.top, 1e-3f);
    // In the cases that move the piece or its field, this is where the piece used to be; a stale
    // collider would be hit here.
    EXPECT_FALSE(Physics::Raycast(Ray{c.missAt + Vector3(0, 10, 0), down}, hit));
    // The sibling is looked up at its present world position, since it travels with the field: z =
    // -6 becomes -2 when the field moves and -12 when it is scaled.
    ASSERT_TRUE(Physics::Raycast(Ray{still->transform()->position() + Vector3(0, 10, 0), down}, hit));
    EXPECT_EQ(hit.collider->gameObject(), still);
  }
}

TEST_F(PhysicsTest, MeshColliderWithBadTrianglesKeepsTheGoodOnes) {
  struct Case {
    const char* name;
    std::vector<int> triangles;
    bool hits;
    const char* warning;
  };
  const std::vector<Vector3> quad = {{-1, -1, 0}, {-1, 1, 0}, {1, 1, 0}, {1, -1, 0}};
  // The quad has indices 0 to 3, so 9 and -1 each spoil only their own triple. The second list has
  // eight entries: a bad triple, the good one, and two left over that form no triangle.
  const Case cases[] = {
      {"one index out of range", {0, 1, 2, 0, 2, 9}, true, "bad indices"},
      {"negative index and a loose pair", {0, -1, 2, 0, 1, 2, 3, 0}, true, "bad indices"},
      {"no triangles", {}, false, "no triangles"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Restart();
    GameObject* go = GameObject::Create("Mesh");
    // Capturing has to start before SetTriangles, which is where the warning is expected.
    LogCapture log;
    go->AddComponent<MeshCollider>()->SetTriangles(quad, k.triangles);
    RaycastHit hit;
    // (-0.5, 0.5) lies in the first valid triangle (0, 1, 2).
    EXPECT_EQ(Physics::Raycast(Ray{{-0.5f, 0.5f, -3}, {0, 0, 1}}, hit), k.hits);
    EXPECT_TRUE(log.Contains(k.warning)) << k.warning;
    if (k.hits) {
      EXPECT_NEAR(hit.distance, 3.0f, 1e-4f);
    }
  }
}

}  // namespace
}  // namespace physics_test
