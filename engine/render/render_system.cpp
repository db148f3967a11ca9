// The renderer subsystem: collects cameras, drawables and overlay batches each frame and hands
// them to the backend; screenshots; installation and type registration.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/input/input.h"
#include "engine/render/detail/backend.h"
#include "engine/render/detail/demo.h"
#include "engine/render/render.h"

namespace engine {

// Takes each frame from the scene to the backend. BeginFrame opens a window that is still closed
// and pumps its events; Render then has DrawFrame gather cameras, drawables and overlays into one
// FrameData for the backend, saves a screenshot if one is due, and presents. A null backend_ is
// the headless state, and a failed Open switches to it for good, so backend_ must be tested again
// after any call to Open. InstallRenderer sets this up once per engine, and RegisterRenderTypes
// fills the type and resource registries once per process.
RenderSubsystem::RenderSubsystem(std::unique_ptr<detail::RenderBackend> backend) : backend_(std::move(backend)) {}
RenderSubsystem::~RenderSubsystem() = default;

bool RenderSubsystem::Open(std::string* error) {
  // Headless also returns true, so true does not mean that a window exists.
  if (!backend_ || backend_->opened()) return true;
  // The renderers' images decode on helper threads while the window opens, instead of in the
  // first frame (the gameplay screen's ground takes two large ones, about 10 ms).
  for (const detail::Drawable* d : detail::Drawables())
    if (const Texture* t = d->image()) t->DecodeAhead();
  std::string why;
  if (backend_->Open(why)) return true;
  Log::Errorf("render: {}", why);
  if (error) *error = why;
  // With the backend gone, later calls return true at once: the failure is reported a single time
  // and opening is not retried.
  backend_.reset();
  return false;
}

void RenderSubsystem::BeginFrame() {
  if (!Open()) return;
  if (backend_) backend_->PumpEvents();
}

// One request is held at a time; a new one replaces a request that has not been served yet.
void RenderSubsystem::RequestScreenshot(std::string path, int frame) {
  screenshotPath_ = std::move(path);
  screenshotFrame_ = frame;
  screenshotWritten_ = false;
}

bool RenderSubsystem::ReadPixels(std::vector<std::uint8_t>& rgba, int& width, int& height) {
  return backend_ && backend_->opened() && backend_->ReadPixels(rgba, width, height);
}

namespace {

bool LayerVisible(const Camera& cam, const GameObject* go) {
  const int layer = go->layer();
  // Shifting a 32-bit mask by a layer outside 0 to 31 would be undefined, so such layers count as
  // visible. Otherwise the layer's bit decides: a mask of 5 shows layers 0 and 2.
  if (layer < 0 || layer > 31) return true;
  return (static_cast<unsigned>(cam.cullingMask) >> layer) & 1u;
}

}  // namespace

void RenderSubsystem::DrawFrame(bool readback) {
  detail::FrameData frame;
  frame.readback = readback;
  frame.screenWidth = Screen::width();
  frame.screenHeight = Screen::height();
  if (Light* light = Light::current()) {
    frame.lightDirection = light->transform()->forward();
    // Intensity is folded into the colour here, so the backend gets one premultiplied value; alpha
    // stays 1.
    frame.lightColor = Color(light->color.r * light->intensity, light->color.g * light->intensity,
                             light->color.b * light->intensity, 1);
    frame.ambient = light->ambient;
  }

  std::vector<Camera*> cameras = Camera::allCameras();
  // The stable sort keeps cameras of equal depth in the order allCameras gave them, so their
  // drawing order does not flicker between frames.
  std::stable_sort(cameras.begin(), cameras.end(), [](const Camera* a, const Camera* b) { return a->depth < b->depth; });
  const bool defaultLight = Light::current() == nullptr;
  for (Camera* cam : cameras) {
    detail::CameraPass& pass = frame.passes.emplace_back();
    pass.projection = cam->projectionMatrix();
    pass.view = cam->worldToCameraMatrix();
    const Transform* t = cam->transform();
    pass.eye = {t->position(), t->forward(), t->right(), t->up()};
    pass.clearColor = cam->backgroundColor;
    pass.clearFlags = cam->clearFlags;
    pass.target = cam->targetTexture.get();
    pass.width = cam->pixelWidth();
    pass.height = cam->pixelHeight();
    for (detail::Drawable* d : detail::Drawables()) {
      // Drawables are collected again for each camera, because billboard axes and sorting
      // distances depend on the view.
      if (LayerVisible(*cam, d->drawableObject())) d->CollectDraws(pass.eye, pass.list);
    }
    std::stable_sort(pass.list.background.begin(), pass.list.background.end(),
                     [](const detail::BackgroundDraw& a, const detail::BackgroundDraw& b) {
                       // Opaque backgrounds come before blended ones, which must mix with what is
                       // already drawn. Mesh renderers give opaque entries distance 0, so with
                       // equal sortingOrder those keep their collection order.
                       if (a.blended != b.blended) return !a.blended;
                       if (a.sortingOrder != b.sortingOrder) return a.sortingOrder < b.sortingOrder;
                       return a.distance > b.distance;
                     });
    auto& tr = pass.list.transparent;
    std::stable_sort(tr.begin(), tr.end(), [](const detail::TransparentItem& a, const detail::TransparentItem& b) {
      // sortingOrder outranks distance: an item of order 1 at 50 units still draws over one of
      // order 0 at 2 units. Within one order the farthest goes first, as blending needs.
      if (a.sortingOrder != b.sortingOrder) return a.sortingOrder < b.sortingOrder;
      return a.distance > b.distance;
    });
    // The light direction belongs to the frame, not to a pass, so the main camera alone sets it
    // and the other cameras' passes share it.
    if (defaultLight && cam == Camera::main()) {
      // From the upper left, behind the viewer: the usual studio key light.
      frame.lightDirection = glm::normalize(t->rotation() * Vector3(0.4f, -0.6f, 0.7f));
    }
  }
  // Overlays are collected once per frame, outside the camera loop, so several cameras do not
  // repeat the user interface.
  for (OverlaySource* source : OverlaySources()) source->CollectOverlay(frame.overlay);

  stats_ = RenderStats{};
  backend_->Draw(frame, settings, stats_);
  totalUploaded_ += stats_.uploadedBytes;
}

void RenderSubsystem::Render() {
  // The frame must match exactly: a request for a frame that has already gone by stays pending. -1
  // means that nothing is requested.
  const bool screenshotDue = screenshotFrame_ >= 0 && Time::frameCount() == screenshotFrame_;
  // The result can be ignored because a failed Open leaves backend_ null, which the next test
  // catches.
  Open();
  if (!backend_) {
    if (screenshotDue) {
      Log::Errorf("render: cannot write screenshot {}: headless runs draw nothing", screenshotPath_);
      screenshotFrame_ = -1;
    }
    return;
  }
  DrawFrame(screenshotDue);
  if (screenshotDue) {
    std::vector<std::uint8_t> rgba;
    int w = 0, h = 0;
    // The pixels are read before Present, since a window's back buffer is undefined after a swap.
    // A failed read skips the file write.
    screenshotWritten_ = backend_->ReadPixels(rgba, w, h) && WritePng(screenshotPath_, w, h, rgba);
    if (screenshotWritten_) Log::Infof("render: screenshot of frame {} written to {}", screenshotFrame_, screenshotPath_);
    else Log::Errorf("render: could not write screenshot {}", screenshotPath_);
    screenshotFrame_ = -1;
  }
  backend_->Present();
  if (settings.finishEachFrame) backend_->Finish();
}

RenderSubsystem* InstallRenderer(Engine& engine, const RendererConfig& config, std::string* error) {
  // An engine that already has a renderer gets it back unchanged; the new config, including its
  // size, is ignored.
  if (auto* existing = engine.GetSubsystem<RenderSubsystem>()) return existing;
  Screen::SetResolution(config.width, config.height);
  std::unique_ptr<detail::RenderBackend> backend;
  if (!config.headless) {
    std::string why;
    backend = detail::CreateGlBackend(config, why);
    if (!backend) {
      if (error) *error = why;
      Log::Errorf("render: {}", why);
      return nullptr;
    }
  }
  // In a headless run backend is still null here, and that null is what makes the subsystem
  // headless.
  auto* r = engine.AddSubsystem(std::make_unique<RenderSubsystem>(std::move(backend)));
  InstallInput(engine);
  return r;
}

void RegisterRenderTypes() {
  static bool done = false;
  if (done) return;
  done = true;
  TypeRegistry::Register<Texture>();
  TypeRegistry::Register<RenderTexture>();
  TypeRegistry::Register<Mesh>();
  TypeRegistry::Register<Material>();
  TypeRegistry::Register<Camera>();
  TypeRegistry::Register<MeshFilter>();
  TypeRegistry::Register<MeshRenderer>();
  TypeRegistry::Register<SpriteRenderer>();
  TypeRegistry::Register<TextMesh>();
  TypeRegistry::Register<Light>();
  TypeRegistry::Register<ParticleSystem>();
  detail::RegisterDemoTypes();
  RegisterFontLoader();
  // "res:builtin/<name>" meshes are made when first named, not all at start (plane256 alone is
  // 66k vertices nobody may draw).
  Resources::RegisterGenerator<Mesh>("builtin/", [](std::string_view name) -> Object* { return Mesh::Builtin(name); });
  // An unreadable file yields a null object. The texture is named after the file without its
  // extension, so cup.png becomes "cup".
  Resources::RegisterLoader<Texture>({".png", ".jpg", ".jpeg"}, [](const std::filesystem::path& file) {
    auto bytes = files::ReadText(file);
    if (!bytes) return std::unique_ptr<Object>();
    return std::unique_ptr<Object>(Texture::FromImageBytes(reinterpret_cast<const std::uint8_t*>(bytes->data()),
                                                           bytes->size(), file.stem().string()));
  });
}

}  // namespace engine
