// Draws through the OpenGL backend and reads the picture back: the demo scene's known elements
// at the pixels the camera maths puts them, partial uploads as the GPU receives them, and
// instancing giving the same picture as one draw per object. Registered to run under
// scripts/with-display.sh, so it has a display wherever Xvfb is installed.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "engine/render/render.h"
#include "support/engine_fixture.h"
#include "support/requirements.h"
#if CASCADE_WITH_UI
#include "engine/ui/ui.h"
#endif

namespace {

using engine::Vector3;

struct Rgba {
  int r, g, b, a;
};

class ScreenshotTest : public testing_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    CASCADE_REQUIRE(testing_support::HasDisplay(), "no display (run under scripts/with-display.sh or xvfb-run)");
    engine::RegisterRenderTypes();
#if CASCADE_WITH_UI
    engine::RegisterUiTypes();
#endif
    engine::RendererConfig config;
    config.headless = false;
    config.hidden = true;
    std::string why;
    engine::LogCapture quiet;
    renderer_ = engine::InstallRenderer(engine(), config, &why);
    CASCADE_REQUIRE(renderer_, "no GL window: " << why);
  }

  void Capture() {
    ASSERT_TRUE(renderer_->ReadPixels(pixels_, width_, height_));
    ASSERT_EQ(width_, 540);
    ASSERT_EQ(height_, 960);
  }
  Rgba At(int x, int y) const {
    const std::uint8_t* p = &pixels_[(static_cast<std::size_t>(y) * width_ + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
  Rgba AtWorld(Vector3 world) const {
    const Vector3 s = engine::Camera::main()->WorldToScreenPoint(world);
    return At(static_cast<int>(s.x), static_cast<int>(s.y));
  }
  // Pixels in a screen box satisfying `pred`.
  template <class P>
  int Count(int x0, int y0, int x1, int y1, P pred) const {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += pred(At(x, y)) ? 1 : 0;
    return n;
  }

  engine::RenderSubsystem* renderer_ = nullptr;
  std::vector<std::uint8_t> pixels_;
  int width_ = 0, height_ = 0;
};

TEST_F(ScreenshotTest, RenderDemoShowsItsElementsWhereTheCameraPutsThem) {
  ASSERT_TRUE(engine().LoadSceneNow("RenderDemo"));
  Frames(60);  // a second: the dust has risen
  // The scene's canvas (and its alert) are the toolkit's to check: draw the 3D scene alone.
  for (engine::OverlaySource* s : engine::OverlaySources()) engine::UnregisterOverlaySource(s);
  Frame();
  Capture();
  engine::Camera* cam = engine::Camera::main();
  ASSERT_NE(cam, nullptr);

  // Background: the camera's clear colour #1a2033 in the top-left corner.
  const Rgba bg = At(4, 955);
  EXPECT_NEAR(bg.r, 0x1a, 2);
  EXPECT_NEAR(bg.g, 0x20, 2);
  EXPECT_NEAR(bg.b, 0x33, 2);

  // Instanced spheres in their materials' colours, at their objects' screen positions.
  struct Ball {
    const char* object;
    bool (*looksRight)(Rgba);
  };
  const Ball balls[] = {
      {"Spheres 0", [](Rgba c) { return c.r > 150 && c.g < 90 && c.b < 90; }},   // red
      {"Spheres 1", [](Rgba c) { return c.r > 150 && c.g > 120 && c.b < 90; }},  // yellow
      {"Spheres 2", [](Rgba c) { return c.b > 150 && c.r < 100; }},              // blue
  };
  for (const Ball& b : balls) {
    auto* go = engine::GameObject::Find(b.object);
    ASSERT_NE(go, nullptr) << b.object;
    const Rgba c = AtWorld(go->transform()->position());
    EXPECT_TRUE(b.looksRight(c)) << b.object << " is " << c.r << "," << c.g << "," << c.b;
  }

  // Ground: green where untouched; darker where the digger pushed it in deepest.
  auto* ground = engine::GameObject::Find("Ground");
  ASSERT_NE(ground, nullptr);
  const Rgba flat = AtWorld(ground->transform()->TransformPoint(Vector3(-4, -4, 0)));
  EXPECT_TRUE(flat.g > flat.r && flat.g > flat.b) << "ground " << flat.r << "," << flat.g << "," << flat.b;
  engine::Mesh* mesh = ground->GetComponent<engine::MeshFilter>()->sharedMesh();
  Vector3 deepest = mesh->vertices()[0];
  for (const auto& v : mesh->vertices())
    if (v.z > deepest.z) deepest = v;
  ASSERT_GT(deepest.z, 0.3f) << "the digger ran";
  const Rgba dug = AtWorld(ground->transform()->TransformPoint(deepest));
  EXPECT_LT(dug.r + dug.g + dug.b, (flat.r + flat.g + flat.b) * 0.8) << "dug " << dug.r << "," << dug.g << "," << dug.b;

  // 3D text: white glyph pixels across the title, none in the empty sky beside it.
  auto* title = engine::GameObject::Find("Title");
  const Vector3 t = cam->WorldToScreenPoint(title->transform()->position());
  auto white = [](Rgba c) { return c.r > 200 && c.g > 200 && c.b > 200; };
  const int tx = static_cast<int>(t.x), ty = static_cast<int>(t.y);
  EXPECT_GT(Count(tx - 150, ty - 20, tx, ty + 20, white), 100) << "left half of the title";
  EXPECT_GT(Count(tx, ty - 20, tx + 150, ty + 20, white), 100) << "right half of the title";
  EXPECT_EQ(Count(tx - 150, ty + 60, tx + 150, ty + 70, white), 0);

  // Particles: additive orange over the ground above the emitter, not at the same height away.
  auto* dust = engine::GameObject::Find("Dust");
  const Vector3 d = cam->WorldToScreenPoint(dust->transform()->position() + Vector3(0, 0.6f, 0));
  auto orange = [](Rgba c) { return c.r > 170 && c.r > c.b + 60; };
  const int dx = static_cast<int>(d.x), dy = static_cast<int>(d.y);
  EXPECT_GT(Count(dx - 30, dy - 30, dx + 30, dy + 30, orange), 30);
  EXPECT_EQ(Count(20, dy - 30, 80, dy + 30, orange), 0);
}

// A renderer installed to open later has no window until Open() or the first frame, then draws
// as any other.
TEST_F(ScreenshotTest, WindowOpenedLaterDrawsFromTheFirstFrame) {
  TearDownEngineKeepingData();  // a fresh engine without the fixture's renderer
  engine::RendererConfig rc;
  rc.headless = false;
  rc.hidden = true;
  rc.openLater = true;
  renderer_ = engine::InstallRenderer(engine(), rc);
  ASSERT_NE(renderer_, nullptr);
  EXPECT_FALSE(renderer_->headless());
  EXPECT_FALSE(renderer_->ReadPixels(pixels_, width_, height_)) << "no window yet";
  ASSERT_TRUE(engine().LoadSceneNow("RenderDemo"));
  Frame();
  EXPECT_TRUE(renderer_->Open()) << "already open";
  Capture();
  EXPECT_GT(Count(0, 0, width_, height_, [](Rgba c) { return c.r + c.g + c.b > 0; }), 0) << "something was drawn";
}

// Opening the window empties Xlib's compose table for SDL's start only: programs the game starts
// see the environment as it was, a compose file the user named included.
TEST_F(ScreenshotTest, StartingTheWindowSystemLeavesTheEnvironmentAsItWas) {
  const char* given = std::getenv("XCOMPOSEFILE");
  const std::string original = given ? given : "";
  for (const char* named : {static_cast<const char*>(nullptr), "/tmp/cascade-compose-test"}) {
    TearDownEngineKeepingData();  // a fresh engine: the window system starts again
    if (named) setenv("XCOMPOSEFILE", named, 1);
    else unsetenv("XCOMPOSEFILE");
    engine::RendererConfig rc;
    rc.headless = false;
    rc.hidden = true;
    renderer_ = engine::InstallRenderer(engine(), rc);
    ASSERT_NE(renderer_, nullptr);
    const char* after = std::getenv("XCOMPOSEFILE");
    if (named) EXPECT_STREQ(after, named);
    else EXPECT_EQ(after, nullptr) << after;
  }
  if (given) setenv("XCOMPOSEFILE", original.c_str(), 1);
  else unsetenv("XCOMPOSEFILE");
}

TEST_F(ScreenshotTest, RequestedScreenshotIsWrittenAsPng) {
  ASSERT_TRUE(engine().LoadSceneNow("RenderDemo"));
  std::filesystem::create_directories(dataDir());
  const auto file = (dataDir() / "frame3.png").string();
  renderer_->RequestScreenshot(file, 3);
  Frames(2);
  EXPECT_FALSE(std::filesystem::exists(file));
  Frame();
  ASSERT_TRUE(renderer_->screenshotWritten());
  Capture();
  std::ifstream in(file, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto image = engine::Texture::FromImageBytes(bytes.data(), bytes.size(), "frame3");
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->pixels(), pixels_) << "the file is the frame as drawn, rows in order";
}

// A visible window is drawn straight into, so an ordinary frame cannot be read back; a
// screenshot's frame still goes offscreen and is written, and the offscreen setting keeps every
// frame readable.
TEST_F(ScreenshotTest, VisibleWindowDrawsStraightInButScreenshotsStillWork) {
  TearDownEngineKeepingData();  // a fresh engine without the fixture's hidden window
  engine::RendererConfig rc;
  rc.headless = false;
  renderer_ = engine::InstallRenderer(engine(), rc);
  ASSERT_NE(renderer_, nullptr);
  ASSERT_TRUE(engine().LoadSceneNow("RenderDemo"));
  Frame();
  EXPECT_FALSE(renderer_->ReadPixels(pixels_, width_, height_)) << "drawn into the window";
  std::filesystem::create_directories(dataDir());
  const auto file = (dataDir() / "visible.png").string();
  renderer_->RequestScreenshot(file, engine::Time::frameCount() + 1);
  Frame();
  ASSERT_TRUE(renderer_->screenshotWritten());
  Capture();
  std::ifstream in(file, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto image = engine::Texture::FromImageBytes(bytes.data(), bytes.size(), "visible");
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->pixels(), pixels_);
  EXPECT_GT(Count(0, 0, width_, height_, [](Rgba c) { return c.r + c.g + c.b > 0; }), 1000) << "something was drawn";
  Frame();
  EXPECT_FALSE(renderer_->ReadPixels(pixels_, width_, height_)) << "straight into the window again";
  renderer_->settings.offscreen = true;
  Frame();
  Capture();
}

// Overlay batches land at their pixel coordinates, in order, clipped by their scissor rectangle.
TEST_F(ScreenshotTest, OverlayBatchesDrawInOrderWithClipping) {
  struct Boxes : engine::OverlaySource {
    static engine::OverlayBatch Box(float x, float y, float w, float h, engine::Color c) {
      engine::OverlayBatch b;
      b.vertices = {{{x, y}, {0, 0}, c}, {{x + w, y}, {1, 0}, c}, {{x + w, y + h}, {1, 1}, c}, {{x, y + h}, {0, 1}, c}};
      b.indices = {0, 1, 2, 0, 2, 3};
      return b;
    }
    void CollectOverlay(std::vector<engine::OverlayBatch>& out) override {
      out.push_back(Box(100, 100, 200, 200, engine::Color(1, 0, 0, 1)));
      out.push_back(Box(150, 150, 100, 100, engine::Color(0, 0, 1, 1)));  // later: on top
      auto clipped = Box(0, 500, 540, 100, engine::Color(0, 1, 0, 1));
      clipped.clip = engine::PixelRect{200, 500, 100, 100};
      out.push_back(clipped);
    }
  } boxes;
  struct Top : Boxes {
    int overlayOrder() const override { return 5; }
    void CollectOverlay(std::vector<engine::OverlayBatch>& out) override {
      out.push_back(Box(110, 280, 10, 10, engine::Color(1, 1, 1, 0.5f)));
    }
  } top;
  engine::RegisterOverlaySource(&top);  // registered first, drawn last: higher order
  engine::RegisterOverlaySource(&boxes);
  Frame();
  Capture();
  engine::UnregisterOverlaySource(&top);
  engine::UnregisterOverlaySource(&boxes);
  const Rgba red = At(110, 110), blue = At(200, 200), inClip = At(250, 550), outClip = At(100, 550), half = At(115, 285);
  EXPECT_TRUE(red.r == 255 && red.g == 0 && red.b == 0);
  EXPECT_TRUE(blue.b == 255 && blue.r == 0) << "the later batch covers the earlier";
  EXPECT_EQ(inClip.g, 255);
  EXPECT_EQ(outClip.g, 0) << "outside the scissor rectangle nothing is drawn";
  EXPECT_NEAR(half.r, 255, 1);
  EXPECT_NEAR(half.g, 128, 2) << "half-transparent white over red";
}

// An image whose upload was let go (a splash screen's logo once the splash is gone) is decoded
// and uploaded again when it is drawn again, the same picture as before.
TEST_F(ScreenshotTest, ReleasedImageDrawsTheSameWhenShownAgain) {
  std::vector<std::uint8_t> rgba(8 * 8 * 4);
  for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i % 4 == 3 ? 255 : i * 37);
  std::filesystem::create_directories(dataDir());
  const auto file = (dataDir() / "pattern.png").string();
  ASSERT_TRUE(engine::WritePng(file, 8, 8, rgba));
  std::ifstream in(file, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto image = engine::Texture::FromImageBytes(bytes.data(), bytes.size(), "pattern");
  ASSERT_NE(image, nullptr);
  image->linear = false;
  struct Picture : engine::OverlaySource {
    const engine::Texture* texture = nullptr;
    void CollectOverlay(std::vector<engine::OverlayBatch>& out) override {
      engine::OverlayBatch b;
      b.texture = texture;
      const engine::Color c(1, 1, 1, 1);
      b.vertices = {{{0, 0}, {0, 0}, c}, {{540, 0}, {1, 0}, c}, {{540, 960}, {1, 1}, c}, {{0, 960}, {0, 1}, c}};
      b.indices = {0, 1, 2, 0, 2, 3};
      out.push_back(b);
    }
  } picture;
  picture.texture = image.get();
  engine::RegisterOverlaySource(&picture);
  Frame();
  Capture();
  const std::vector<std::uint8_t> first = pixels_;
  EXPECT_EQ(At(10, 10).r, rgba[0]);
  EXPECT_EQ(At(539, 959).g, rgba[rgba.size() - 3]);
  EXPECT_FALSE(image->pixelsResident()) << "the decoded copy goes with the upload";
  image->ReleaseUploaded();
  EXPECT_EQ(image->backendHandle, 0u);
  Frame();
  Capture();
  engine::UnregisterOverlaySource(&picture);
  EXPECT_EQ(pixels_, first);
}

// A texture drawn again after new pixels of the same size shows the new ones, also when they
// change how the driver stores it (grey as two channels, colour as four); one asked to upload
// ahead is sent by a frame that does not draw it, so the frame that first draws it sends nothing.
TEST_F(ScreenshotTest, TexturesShowNewPixelsAndUploadAheadOfTheirFirstFrame) {
  struct Box : engine::OverlaySource {
    const engine::Texture* texture = nullptr;
    void CollectOverlay(std::vector<engine::OverlayBatch>& out) override {
      if (!texture) return;
      engine::OverlayBatch& b = out.emplace_back();
      const engine::Color white = engine::Color::White();
      b.texture = texture;
      b.vertices = {{{100, 100}, {0, 0}, white}, {{200, 100}, {1, 0}, white}, {{200, 200}, {1, 1}, white}, {{100, 200}, {0, 1}, white}};
      b.indices = {0, 1, 2, 0, 2, 3};
    }
  } box;
  engine::RegisterOverlaySource(&box);
  auto solid = [](int r, int g, int b) {
    std::vector<std::uint8_t> px(16 * 16 * 4);
    for (std::size_t i = 0; i < px.size(); i += 4) px[i] = r, px[i + 1] = g, px[i + 2] = b, px[i + 3] = 255;
    return px;
  };
  engine::Texture changing(16, 16, solid(255, 0, 0));
  box.texture = &changing;
  const struct {
    int r, g, b;
  } colours[] = {{255, 0, 0}, {0, 0, 255}, {128, 128, 128}, {0, 255, 0}, {255, 255, 255}, {200, 40, 90}};
  for (const auto& c : colours) {
    changing.SetPixels(16, 16, solid(c.r, c.g, c.b));
    Frame();
    Capture();
    const Rgba got = At(150, 150);
    EXPECT_TRUE(got.r == c.r && got.g == c.g && got.b == c.b)
        << "drawn " << got.r << "," << got.g << "," << got.b << " for " << c.r << "," << c.g << "," << c.b;
  }

  std::filesystem::create_directories(dataDir());
  const auto file = dataDir() / "ahead.png";
  ASSERT_TRUE(engine::WritePng(file.string(), 16, 16, solid(10, 200, 30)));
  std::ifstream in(file, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto ahead = engine::Texture::FromImageBytes(bytes.data(), bytes.size(), "ahead");
  auto dropped = engine::Texture::FromImageBytes(bytes.data(), bytes.size(), "dropped");
  ASSERT_TRUE(ahead && dropped);
  dropped->UploadAhead();
  ahead->UploadAhead();
  dropped.reset();  // gone before its turn: passed over
  const auto start = std::chrono::steady_clock::now();
  while (ahead->backendHandle == 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) Frame();
  ASSERT_NE(ahead->backendHandle, 0u) << "uploaded without being drawn";
  EXPECT_FALSE(ahead->pixelsResident()) << "the decoded copy is let go once the driver has it";
  Frame();
  const std::uint64_t vertices = renderer_->lastFrameStats().uploadedBytes;  // the box's, drawn with a texture sent before
  box.texture = ahead.get();
  Frame();
  EXPECT_EQ(renderer_->lastFrameStats().uploadedBytes, vertices) << "its first frame sends no pixels";
  Capture();
  const Rgba got = At(150, 150);
  EXPECT_TRUE(got.r == 10 && got.g == 200 && got.b == 30) << got.r << "," << got.g << "," << got.b;
  engine::UnregisterOverlaySource(&box);
}

// A Sphere-shaded quad looks like a finely tessellated lit sphere of the same size in its place,
// and meets other geometry at a sphere's depth: a plane cutting through the front of both leaves
// the same smaller disc showing.
TEST_F(ScreenshotTest, SphereShadingMatchesARoundMeshAndItsDepth) {
  auto* camGo = engine::GameObject::Create("Cam");
  camGo->SetTag("MainCamera");
  camGo->transform()->SetPosition({0, 0, -10});
  auto* cam = camGo->AddComponent<engine::Camera>();
  cam->backgroundColor = engine::Color(0, 0, 0, 1);
  engine::Material litMaterial(engine::Color(0.9f, 0.3f, 0.3f, 1), engine::Shading::Lit);
  engine::Material sphereMaterial(engine::Color(0.9f, 0.3f, 0.3f, 1), engine::Shading::Sphere);
  sphereMaterial.cullBackFaces = true;  // ignored: the quad faces the eye either way
  auto ball = [](const char* mesh, engine::Material* m) {
    auto* go = engine::GameObject::Create(mesh);
    go->transform()->SetPosition({1, 0.5f, 0});
    go->transform()->SetLocalScale(Vector3(2));  // radius 1
    go->AddComponent<engine::MeshFilter>()->SetSharedMesh(engine::Mesh::Builtin(mesh));
    go->AddComponent<engine::MeshRenderer>()->SetSharedMaterial(m);
    return go;
  };
  engine::GameObject* balls[] = {ball("sphere", &litMaterial), ball("quad", &sphereMaterial)};
  engine::Material green(engine::Color(0, 1, 0, 1), engine::Shading::Unlit);
  auto* cut = engine::GameObject::Create("Cut");
  cut->transform()->SetLocalScale(Vector3(12));
  cut->AddComponent<engine::MeshFilter>()->SetSharedMesh(engine::Mesh::Builtin("quad"));
  cut->AddComponent<engine::MeshRenderer>()->SetSharedMaterial(&green);

  struct Seen {
    int pixels;
    Rgba centre, offCentre;
  };
  // Red pixels of ball `which` drawn alone, its centre and a point up-left on its face.
  auto look = [&](int which) {
    balls[1 - which]->SetActive(false);
    balls[which]->SetActive(true);
    Frame();
    Capture();
    const Vector3 c = cam->WorldToScreenPoint({1, 0.5f, 0});
    const int cx = static_cast<int>(c.x), cy = static_cast<int>(c.y), box = 130, d = 50;
    const int pixels = Count(cx - box, cy - box, cx + box, cy + box, [](Rgba p) { return p.r > 50 && p.r > p.g + 30; });
    return Seen{pixels, At(cx, cy), At(cx - d, cy + d)};
  };
  auto near = [](Rgba a, Rgba b) {
    return std::abs(a.r - b.r) <= 8 && std::abs(a.g - b.g) <= 8 && std::abs(a.b - b.b) <= 8;
  };
  for (bool ortho : {true, false}) {
    cam->orthographic = ortho;
    for (float cutZ : {5.0f, -0.8f}) {  // behind the ball, then through its front
      SCOPED_TRACE(std::string(ortho ? "orthographic" : "perspective") + ", plane at z " + std::to_string(cutZ));
      cut->transform()->SetPosition({0, 0, cutZ});
      const Seen mesh = look(0), traced = look(1);
      // The mesh is a polygon inside the true outline: a little smaller, the more so where cut.
      EXPECT_NEAR(traced.pixels, mesh.pixels, mesh.pixels * 0.06);
      if (ortho) {
        const float r = 96 * (cutZ > 0 ? 1.0f : 0.6f);  // 96 px per unit; sqrt(1 - 0.8^2) in front of the plane
        EXPECT_NEAR(traced.pixels, 3.14159f * r * r, traced.pixels * 0.03) << "round";
      }
      EXPECT_TRUE(near(traced.centre, mesh.centre))
          << traced.centre.r << "," << traced.centre.g << " vs " << mesh.centre.r << "," << mesh.centre.g;
      if (cutZ > 0) {
        EXPECT_TRUE(near(traced.offCentre, mesh.offCentre)) << traced.offCentre.r << "," << traced.offCentre.g
                                                            << " vs " << mesh.offCentre.r << "," << mesh.offCentre.g;
      } else {
        EXPECT_EQ(traced.offCentre.g, 255) << "behind the plane";
        EXPECT_EQ(mesh.offCentre.g, 255) << "behind the plane";
      }
    }
  }
}

class GpuUploadTest : public ScreenshotTest {
 protected:
  // A camera and a grid of `count` spheres sharing one mesh and material, plus a ground plane.
  engine::Mesh* Build(int count) {
    auto* camGo = engine::GameObject::Create("Cam");
    camGo->SetTag("MainCamera");
    camGo->transform()->SetPosition({0, 0, -10});
    camGo->AddComponent<engine::Camera>()->orthographic = true;
    material_ = std::make_unique<engine::Material>(engine::Color(0.9f, 0.3f, 0.2f, 1));
    for (int i = 0; i < count; ++i) {
      auto* go = engine::GameObject::Create("Ball" + std::to_string(i));
      go->transform()->SetPosition({(i % 5) - 2.0f, (i / 5) * 1.0f, -1});
      go->transform()->SetLocalScale(Vector3(0.8f));
      go->AddComponent<engine::MeshFilter>()->SetSharedMesh(engine::Mesh::Builtin("sphere"));
      go->AddComponent<engine::MeshRenderer>()->SetSharedMaterial(material_.get());
    }
    auto* ground = engine::GameObject::Create("Ground");
    auto* filter = ground->AddComponent<engine::MeshFilter>();
    filter->SetSharedMesh(engine::Mesh::Builtin("plane8"));
    ground->AddComponent<engine::MeshRenderer>()->SetSharedMaterial(material_.get());
    return filter->mesh();
  }
  std::unique_ptr<engine::Material> material_;
};

TEST_F(GpuUploadTest, ChangedVerticesAreAllThatIsSent) {
  engine::Mesh* ground = Build(0);
  Frame();
  const auto afterFirst = ground->uploadedBytes();
  EXPECT_GT(afterFirst, 81u * 12) << "the first draw sends the whole mesh";
  Frame();
  EXPECT_EQ(ground->uploadedBytes(), afterFirst) << "an unchanged mesh sends nothing";

  struct Case {
    const char* name;
    std::vector<int> changed;
    bool fullUpload;
    std::uint64_t bytes;
  };
  const Case cases[] = {
      {"one vertex", {40}, false, 12},
      {"a span", {10, 12}, false, 3 * 12},
      {"full re-upload switch", {40}, true, 81 * 12},
  };
  for (const Case& c : cases) {
    renderer_->settings.fullVertexUpload = c.fullUpload;
    auto v = ground->vertices();
    for (int i : c.changed) v[i].z += 0.5f;
    ground->SetVertices(v);
    const auto before = ground->uploadedBytes();
    Frame();
    EXPECT_EQ(ground->uploadedBytes() - before, c.bytes) << c.name;
  }
}

TEST_F(GpuUploadTest, InstancingDrawsTheSamePictureInOneCall) {
  Build(10);
  Frame();
  Capture();
  const auto instancedPicture = pixels_;
  const engine::RenderStats instanced = renderer_->lastFrameStats();
  EXPECT_EQ(instanced.instancedDraws, 1);
  EXPECT_EQ(instanced.instancedObjects, 10);

  renderer_->settings.instancing = false;
  Frame();
  Capture();
  const engine::RenderStats single = renderer_->lastFrameStats();
  EXPECT_EQ(single.instancedDraws, 0);
  EXPECT_EQ(single.drawCalls, instanced.drawCalls + 9);
  EXPECT_EQ(pixels_, instancedPicture);
}

// Culling skips only the hidden far sides: spheres (one of them mirrored) and the plane facing
// the camera look the same with it, under both projections.
TEST_F(GpuUploadTest, BackFaceCullingKeepsThePicture) {
  Build(10);
  engine::GameObject::Find("Ball3")->transform()->SetLocalScale({-0.8f, 0.8f, 0.8f});
  for (bool ortho : {true, false}) {
    engine::Camera::main()->orthographic = ortho;
    material_->cullBackFaces = false;
    Frame();
    Capture();
    const auto bothSides = pixels_;
    material_->cullBackFaces = true;
    Frame();
    Capture();
    EXPECT_EQ(pixels_, bothSides) << (ortho ? "orthographic" : "perspective");
    const Rgba ball = AtWorld({0, 0, -1});
    EXPECT_TRUE(ball.r > 150 && ball.g < 150) << ball.r << "," << ball.g << "," << ball.b;
  }
}

// A mesh's drawing triangles (its flat rows as one quad each) draw the picture its triangles draw,
// lit from normals derived from the full triangles under Ground shading; a change of them sends
// only the index list, and clearing them draws the triangles again.
TEST_F(GpuUploadTest, DrawingTrianglesDrawTheSameSurface) {
  engine::Mesh* ground = Build(0);
  auto* renderer = engine::GameObject::Find("Ground")->GetComponent<engine::MeshRenderer>();
  engine::Material groundMaterial(engine::Color(0.9f, 0.7f, 0.4f, 1), engine::Shading::Ground);
  groundMaterial.smoothGround = true;
  auto v = ground->vertices();  // 9 x 9, row by row
  v[9 + 2].z += 0.5f;            // a dent in row 1: rows 4 .. 7 of cells stay flat round every corner
  ground->SetVertices(v);
  std::vector<std::uint32_t> merged;
  for (std::uint32_t j = 0; j < 8; ++j) {
    const std::uint32_t a = j * 9, d = a + 9;
    if (j < 4) {
      for (std::uint32_t i = 0; i < 8; ++i) merged.insert(merged.end(), {a + i, a + i + 1, d + i + 1, a + i, d + i + 1, d + i});
    } else {
      merged.insert(merged.end(), {a, a + 8, d + 8, a, d + 8, d});
    }
  }
  for (engine::Material* m : {material_.get(), &groundMaterial}) {
    SCOPED_TRACE(m == material_.get() ? "lit" : "ground");
    renderer->SetSharedMaterial(m);
    ground->SetDrawTriangles({});
    Frame();
    Capture();
    const auto full = pixels_;
    ground->SetDrawTriangles(merged);
    const auto before = ground->uploadedBytes();
    Frame();
    EXPECT_EQ(ground->uploadedBytes() - before, merged.size() * 4);
    EXPECT_EQ(renderer_->lastFrameStats().drawCalls, 1);
    Capture();
    EXPECT_EQ(pixels_, full);
    ground->SetDrawTriangles({});
    Frame();
    Capture();
    EXPECT_EQ(pixels_, full);
  }
}

// A kept background (a ground and a blended backdrop behind it) shows what drawing it every
// frame shows, through digs redrawn in part, drawing triangles that leave a hole, a material
// change and a camera move, with a ball half sunk in the ground cut by the kept depth; a frame
// in which none of it changed draws none of it. Kept in the window's row order (as for a
// visible window), it is drawn turned over, which may round a few edge pixels the other way.
class KeptBackgroundTest : public GpuUploadTest, public ::testing::WithParamInterface<bool> {};

TEST_P(KeptBackgroundTest, ShowsWhatDrawingItEveryFrameShows) {
  const bool windowOrder = GetParam();
  renderer_->settings.backgroundInWindowOrder = windowOrder;
  engine::Mesh* ground = Build(3);
  auto* sunk = engine::GameObject::Create("Sunk");
  sunk->transform()->SetPosition({1.5f, -2, 0.4f});
  sunk->transform()->SetLocalScale(Vector3(1.2f));
  sunk->AddComponent<engine::MeshFilter>()->SetSharedMesh(engine::Mesh::Builtin("sphere"));
  sunk->AddComponent<engine::MeshRenderer>()->SetSharedMaterial(material_.get());
  engine::Material groundMaterial(engine::Color(0.9f, 0.7f, 0.4f, 1), engine::Shading::Ground);
  groundMaterial.smoothGround = true;
  engine::Material backdropMaterial(engine::Color(0.2f, 0.4f, 0.9f, 0.9f), engine::Shading::Unlit);
  auto* backdrop = engine::GameObject::Create("Backdrop");
  backdrop->transform()->SetPosition({0, 0, 2});
  backdrop->transform()->SetLocalScale(Vector3(30));
  backdrop->AddComponent<engine::MeshFilter>()->SetSharedMesh(engine::Mesh::Builtin("quad"));
  std::vector<engine::MeshRenderer*> kept = {engine::GameObject::Find("Ground")->GetComponent<engine::MeshRenderer>(),
                                             backdrop->AddComponent<engine::MeshRenderer>()};
  kept[0]->SetSharedMaterial(&groundMaterial);
  kept[1]->SetSharedMaterial(&backdropMaterial);
  auto compare = [&](const char* what) {
    SCOPED_TRACE(what);
    for (auto* r : kept) r->background = true;
    Frame();
    Capture();
    const auto keptPicture = pixels_;
    for (auto* r : kept) r->background = false;
    Frame();
    Capture();
    const int everyFrameCalls = renderer_->lastFrameStats().drawCalls;
    int differ = 0, most = 0;
    for (std::size_t i = 0; i < pixels_.size(); ++i) {
      const int d = std::abs(pixels_[i] - keptPicture[i]);
      differ += d != 0;
      most = std::max(most, d);
    }
    if (windowOrder) {
      EXPECT_LE(most, 1) << differ << " channels differ";
      EXPECT_LE(differ, 64);
    } else {
      EXPECT_EQ(differ, 0);
    }
    for (auto* r : kept) r->background = true;
    Frame();
    EXPECT_EQ(renderer_->lastFrameStats().drawCalls + 2, everyFrameCalls) << "the still background is not drawn";
  };
  compare("first frame");
  const Rgba sunkCentre = AtWorld({1.5f, -2, 0});
  EXPECT_TRUE(sunkCentre.r > 150 && sunkCentre.g < 150) << "the ball's cap in front of the ground shows";
  const Rgba sunkSide = AtWorld({1.5f + 0.52f, -2, 0});
  EXPECT_GT(sunkSide.g, 150) << "the ground hides the rest of its outline";
  auto dig = [&](int first, int last, float depth) {
    auto v = ground->vertices();
    for (int i = first; i <= last; ++i) v[static_cast<std::size_t>(i)].z += depth;
    ground->SetVertices(v);
  };
  dig(9 * 2 + 5, 9 * 2 + 7, 0.8f);  // under the sunk ball (plane8: 9 x 9 vertices, 1.25 apart)
  compare("a dig");
  dig(9 * 6 + 1, 9 * 6 + 2, 0.5f);
  dig(9 * 2 + 6, 9 * 2 + 6, -0.3f);
  compare("two digs apart");
  std::vector<std::uint32_t> half(ground->triangles().begin(),
                                  ground->triangles().begin() + static_cast<long>(ground->triangles().size() / 2));
  ground->SetDrawTriangles(half);
  compare("half the triangles drawn");
  ground->SetDrawTriangles({});
  compare("all drawn again");
  groundMaterial.color = engine::Color(0.5f, 0.9f, 0.4f, 1);
  compare("another colour");
  engine::Camera::main()->transform()->SetPosition({0.4f, 0.3f, -10});
  compare("the camera moved");
  dig(9 * 4 + 4, 9 * 4 + 4, 1.0f);
  compare("a dig after the move");
}

INSTANTIATE_TEST_SUITE_P(RowOrders, KeptBackgroundTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "WindowOrder" : "TargetOrder"; });

TEST_F(GpuUploadTest, CameraDrawsIntoARenderTexture) {
  Build(1);
  auto target = std::make_unique<engine::RenderTexture>(64, 64);
  auto* camGo = engine::GameObject::Create("TextureCam");
  camGo->transform()->SetPosition({-2, 0, -10});
  auto* cam = camGo->AddComponent<engine::Camera>();
  cam->orthographic = true;
  cam->orthographicSize = 0.5f;
  cam->farClipPlane = 9.5f;  // the ball (9 ahead) but not the ground behind it (10 ahead)
  cam->backgroundColor = engine::Color(0, 1, 0, 1);
  cam->targetTexture = target.get();
  cam->depth = -1;
  // A sprite on screen showing the texture the second camera draws.
  auto* shown = engine::GameObject::Create("Shown");
  shown->transform()->SetPosition({0, -3, -1});
  auto* sprite = shown->AddComponent<engine::SpriteRenderer>();
  sprite->sprite = target.get();
  sprite->size = {2, 2};
  Frames(2);
  Capture();
  EXPECT_NE(target->backendHandle, 0u);
  const Rgba edge = AtWorld({-0.95f, -3.95f, -1});  // the texture's corner: its clear colour
  EXPECT_TRUE(edge.g > 200 && edge.r < 60) << edge.r << "," << edge.g << "," << edge.b;
  const Rgba centre = AtWorld({0, -3, -1});  // the ball the texture camera looks at
  EXPECT_TRUE(centre.r > 150 && centre.g < 150) << centre.r << "," << centre.g << "," << centre.b;
  target.reset();  // freed while the backend lives: its GL side goes with it
  Frame();
}

}  // namespace
