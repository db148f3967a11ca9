// Camera conversions: the screen <-> world maths the game's digging and HUD rely on, checked as
// round trips over a table of cameras and screen sizes, and against the drawing matrices.
#include <gtest/gtest.h>

#include "engine/render/render.h"
#include "support/engine_fixture.h"

namespace {

using engine::Camera;
using engine::Vector3;

class CameraTest : public testing_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    engine::RegisterRenderTypes();
    engine::InstallRenderer(engine(), true);
  }
  void TearDown() override {
    engine::Screen::SetResolution(540, 960);
    EngineTest::TearDown();
  }
  Camera* MakeCamera(bool ortho, Vector3 position, Vector3 euler) {
    auto* go = engine::GameObject::Create("Cam");
    go->SetTag("MainCamera");
    go->transform()->SetPosition(position);
    go->transform()->SetEulerAngles(euler);
    auto* cam = go->AddComponent<Camera>();
    cam->orthographic = ortho;
    return cam;
  }
};

void ExpectNear(const Vector3& a, const Vector3& b, float tol, const std::string& what) {
  EXPECT_NEAR(a.x, b.x, tol) << what;
  EXPECT_NEAR(a.y, b.y, tol) << what;
  EXPECT_NEAR(a.z, b.z, tol) << what;
}

TEST_F(CameraTest, ScreenWorldRoundTripsForBothProjectionsAndAfterResize) {
  struct Case {
    const char* name;
    bool ortho;
    Vector3 position, euler;
    int width, height;
  };
  const Case cases[] = {
      {"ortho portrait", true, {0, 0, -10}, {0, 0, 0}, 540, 960},
      {"ortho after resize to landscape", true, {0, 0, -10}, {0, 0, 0}, 1280, 720},
      {"ortho turned and moved", true, {3, -2, -7}, {20, -35, 10}, 540, 960},
      {"perspective portrait", false, {0, 1, -10}, {10, 0, 0}, 540, 960},
      {"perspective after resize", false, {0, 1, -10}, {10, 0, 0}, 1080, 1200},
      {"perspective turned", false, {-4, 6, 2}, {45, 120, -5}, 720, 1280},
  };
  const Vector3 screens[] = {{0, 0, 5}, {270, 480, 12}, {539, 959, 1}, {100, 800, 30}};
  for (const Case& c : cases) {
    engine::Screen::SetResolution(c.width, c.height);
    Camera* cam = MakeCamera(c.ortho, c.position, c.euler);
    for (Vector3 s : screens) {
      s.x *= c.width / 540.0f;
      s.y *= c.height / 960.0f;
      const std::string what = std::string(c.name) + " at " + std::to_string(s.x) + "," + std::to_string(s.y);
      const Vector3 world = cam->ScreenToWorldPoint(s);
      ExpectNear(cam->WorldToScreenPoint(world), s, 2e-3f * std::max(1.0f, s.z), what + ": screen -> world -> screen");
      // The ray through the screen point passes through that world point.
      const engine::Ray ray = cam->ScreenPointToRay(s);
      EXPECT_NEAR(glm::length(ray.direction), 1.0f, 1e-5f) << what;
      const float t = glm::dot(world - ray.origin, ray.direction);
      ExpectNear(ray.GetPoint(t), world, 2e-3f * std::max(1.0f, s.z), what + ": ray misses the point");
      // What is drawn agrees with the conversions: the GL matrices put the point at the same pixel.
      const engine::Vector4 clip = cam->projectionMatrix() * cam->worldToCameraMatrix() * engine::Vector4(world, 1);
      const float px = (clip.x / clip.w + 1) * 0.5f * c.width, py = (clip.y / clip.w + 1) * 0.5f * c.height;
      EXPECT_NEAR(px, s.x, 0.05f) << what << ": projection disagrees";
      EXPECT_NEAR(py, s.y, 0.05f) << what << ": projection disagrees";
    }
    engine::DestroyImmediate(cam->gameObject());
  }
}

TEST_F(CameraTest, OrthographicEdgesFollowSizeAndAspect) {
  Camera* cam = MakeCamera(true, {0, 0, -10}, {0, 0, 0});
  cam->orthographicSize = 5;
  // 540x960: half height 5 units, half width 5 * 540 / 960.
  ExpectNear(cam->ScreenToWorldPoint({270, 480, 10}), {0, 0, 0}, 1e-5f, "centre");
  ExpectNear(cam->ScreenToWorldPoint({540, 960, 10}), {2.8125f, 5, 0}, 1e-4f, "top right");
  engine::Screen::SetResolution(960, 960);
  ExpectNear(cam->ScreenToWorldPoint({960, 0, 10}), {5, -5, 0}, 1e-4f, "square screen after resize");
  // The ray of an orthographic camera is parallel to its forward axis, starting on the near plane.
  const engine::Ray ray = cam->ScreenPointToRay({0, 960, 0});
  ExpectNear(ray.direction, {0, 0, 1}, 1e-6f, "ortho ray direction");
  ExpectNear(ray.origin, {-5, 5, -10 + cam->nearClipPlane}, 1e-4f, "ortho ray origin");
}

TEST_F(CameraTest, PerspectivePointsInFrontAndBehind) {
  Camera* cam = MakeCamera(false, {0, 0, -10}, {0, 0, 0});
  ExpectNear(cam->WorldToScreenPoint({0, 0, 0}), {270, 480, 10}, 1e-3f, "origin is the centre, 10 units ahead");
  // With a 60 degree vertical field, a point tan(30) * d above the axis at depth d is on the top edge.
  const float d = 10, top = std::tan(glm::radians(30.0f)) * d;
  EXPECT_NEAR(cam->WorldToScreenPoint({0, top, 0}).y, 960, 1e-2f);
  EXPECT_LT(cam->WorldToScreenPoint({0, 0, -20}).z, 0) << "behind the camera reads negative z";
}

TEST_F(CameraTest, MainIsTheFirstEnabledCameraTaggedMainCamera) {
  EXPECT_EQ(Camera::main(), nullptr);
  auto* other = engine::GameObject::Create("Other")->AddComponent<Camera>();
  EXPECT_EQ(Camera::main(), nullptr) << "untagged cameras are never main";
  Camera* a = MakeCamera(true, {}, {});
  Camera* b = MakeCamera(true, {}, {});
  EXPECT_EQ(Camera::main(), a);
  a->SetEnabled(false);
  EXPECT_EQ(Camera::main(), b);
  b->gameObject()->SetActive(false);
  EXPECT_EQ(Camera::main(), nullptr);
  EXPECT_EQ(Camera::allCameras().size(), 1u);
  EXPECT_EQ(Camera::allCameras()[0], other);
}

}  // namespace
