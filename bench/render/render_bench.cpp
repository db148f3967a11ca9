// Frame time of the render demo scaled up, drawn by the real GL backend (run under xvfb-run for
// Mesa llvmpipe): a 256x256 ground rewritten in a small region every frame, 250 spheres sharing
// a mesh and two materials, 60 overlay quads and a paragraph of 3D text, at 540x960.
// The same scene is measured with instancing and partial uploads, then with one draw per object
// and full vertex re-uploads, alternating in rounds so both see the same machine load.
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/release/bench/render/render_bench [frames]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/render/detail/demo.h"
#include "engine/render/render.h"

namespace {

using engine::Vector3;

// Sixty separate quads, one batch each, as a user interface of many small elements hands them.
class QuadOverlay : public engine::OverlaySource {
 public:
  void CollectOverlay(std::vector<engine::OverlayBatch>& out) override {
    for (int i = 0; i < 60; ++i) {
      engine::OverlayBatch b;
      const float x = 20.0f + (i % 6) * 85, y = 40.0f + (i / 6) * 30;
      const engine::Color c(0.2f + 0.01f * i, 0.5f, 0.9f, 0.8f);
      b.vertices = {{{x, y}, {0, 0}, c}, {{x + 70, y}, {1, 0}, c}, {{x + 70, y + 22}, {1, 1}, c}, {{x, y + 22}, {0, 1}, c}};
      b.indices = {0, 1, 2, 0, 2, 3};
      out.push_back(std::move(b));
    }
  }
};

class Scene {
 public:
  explicit Scene(engine::Engine& engine) {
    auto* cam = engine::GameObject::Create("Main Camera");
    cam->SetTag("MainCamera");
    cam->transform()->SetPosition({0, 0, -10});
    auto* c = cam->AddComponent<engine::Camera>();
    c->orthographic = true;
    c->orthographicSize = 5;

    ground_ = std::make_unique<engine::Material>(engine::Color(0.44f, 0.7f, 0.29f, 1), engine::Shading::Ground);
    red_ = std::make_unique<engine::Material>(engine::Color(0.9f, 0.23f, 0.23f, 1));
    blue_ = std::make_unique<engine::Material>(engine::Color(0.23f, 0.48f, 0.9f, 1));

    auto* g = engine::GameObject::Create("Ground");
    g->transform()->SetPosition({0, -1.5f, 0});
    g->transform()->SetLocalScale({0.6f, 0.6f, 1});
    g->AddComponent<engine::MeshFilter>()->SetSharedMesh(engine::Mesh::Builtin("plane256"));
    g->AddComponent<engine::MeshRenderer>()->SetSharedMaterial(ground_.get());
    digger_ = g->AddComponent<engine::detail::DemoGroundDigger>();
    digger_->radius = 0.25f;  // a finger-sized dig: a few hundred of the 66049 vertices

    for (int i = 0; i < 250; ++i) {
      auto* s = engine::GameObject::Create("Ball");
      s->transform()->SetPosition({-2.6f + (i % 25) * 0.217f, 1.6f + (i / 25) * 0.33f, -1});
      s->transform()->SetLocalScale(Vector3(0.2f));
      s->AddComponent<engine::MeshFilter>()->SetSharedMesh(engine::Mesh::Builtin("sphere"));
      s->AddComponent<engine::MeshRenderer>()->SetSharedMaterial(i % 2 ? red_.get() : blue_.get());
    }

    auto* t = engine::GameObject::Create("Paragraph");
    t->transform()->SetPosition({0, -0.5f, -2});
    auto* text = t->AddComponent<engine::TextMesh>();
    text->fontSize = 10;
    text->characterSize = 0.25f;
    text->SetText(
        "Drag a finger over the ground to dig channels.\nRoll every ball into the cup of its colour;\n"
        "special holes double the balls that fall in,\nand a level is won when enough balls land in\n"
        "their cups before the last one drops away.");
    engine::RegisterOverlaySource(&overlay_);
    (void)engine;
  }
  ~Scene() { engine::UnregisterOverlaySource(&overlay_); }

 private:
  std::unique_ptr<engine::Material> ground_, red_, blue_;
  engine::detail::DemoGroundDigger* digger_ = nullptr;
  QuadOverlay overlay_;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 120;
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "render_bench: needs a display; run it under xvfb-run\n");
    return 2;
  }
  engine::RegisterRenderTypes();
  engine::EngineConfig config;
  config.headless = true;  // simulated clock; the renderer below still opens a real window
  config.dataDir = std::filesystem::temp_directory_path() / "cascade-render-bench";
  engine::Engine engine(config);
  engine::RendererConfig rc;
  rc.headless = false;
  rc.hidden = true;
  std::string why;
  engine::RenderSubsystem* renderer = engine::InstallRenderer(engine, rc, &why);
  if (!renderer) {
    std::fprintf(stderr, "render_bench: %s\n", why.c_str());
    return 2;
  }
  renderer->settings.finishEachFrame = true;
  Scene scene(engine);
  engine.RunFrames(20);  // first uploads, font atlas, warm caches

  struct Mode {
    const char* name;
    bool instancing, fullUpload;
    std::vector<double> ms;
    std::uint64_t bytes = 0;
    int drawCalls = 0;
  };
  Mode modes[] = {{"instanced + partial upload", true, false, {}}, {"per object + full upload", false, true, {}}};
  const int rounds = 4;
  for (int r = 0; r < rounds; ++r) {
    for (Mode& m : modes) {
      renderer->settings.instancing = m.instancing;
      renderer->settings.fullVertexUpload = m.fullUpload;
      engine.Step(1.0 / 60);  // settle the switch outside the timed frames
      for (int i = 0; i < frames / rounds; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        engine.Step(1.0 / 60);
        m.ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        m.bytes += renderer->lastFrameStats().uploadedBytes;
        m.drawCalls = renderer->lastFrameStats().drawCalls;
      }
    }
  }
  std::printf("render_bench: %d frames per mode at %dx%d\n", frames / rounds * rounds, engine::Screen::width(),
              engine::Screen::height());
  for (const Mode& m : modes)
    std::printf("  %-28s median %7.2f ms   draw calls %4d   uploaded %8.1f KiB/frame\n", m.name, Median(m.ms),
                m.drawCalls, m.bytes / 1024.0 / m.ms.size());
  std::printf("  ratio (per object + full upload) / (instanced + partial): %.2f\n", Median(modes[1].ms) / Median(modes[0].ms));
  return 0;
}
