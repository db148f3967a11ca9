#pragma once
// The interface between the renderer subsystem (which collects what to draw) and a drawing
// backend. Only the OpenGL backend exists; headless runs have none.
#include <memory>
#include <string>
#include <vector>

#include "engine/render/camera.h"
#include "engine/render/detail/draw_list.h"
#include "engine/render/overlay.h"
#include "engine/render/render.h"

namespace engine::detail {

struct CameraPass {
  Matrix4 projection{1}, view{1};
  ViewInfo eye;
  Color clearColor;
  CameraClearFlags clearFlags = CameraClearFlags::SolidColor;
  RenderTexture* target = nullptr;
  int width = 0, height = 0;
  DrawList list;
};

struct FrameData {
  std::vector<CameraPass> passes;
  std::vector<OverlayBatch> overlay;
  int screenWidth = 0, screenHeight = 0;
  Vector3 lightDirection{0, 0, 1};  // world direction the light travels
  Color lightColor = Color::White();
  Color ambient{0.35f, 0.35f, 0.38f, 1};
  // ReadPixels must find this frame (a screenshot is due): drawn offscreen whatever the window.
  bool readback = false;
};

class RenderBackend {
 public:
  virtual ~RenderBackend() = default;
  virtual void PumpEvents() = 0;
  virtual void Draw(const FrameData& frame, const RenderSettings& settings, RenderStats& stats) = 0;
  // The last frame, when it was drawn offscreen (see RenderSettings::offscreen); false otherwise.
  virtual bool ReadPixels(std::vector<std::uint8_t>& rgba, int& width, int& height) = 0;
  virtual void Present() = 0;
  virtual void Finish() {}
  // A backend made with RendererConfig::openLater opens its window here; true once it is open.
  virtual bool Open(std::string& error) {
    (void)error;
    return true;
  }
  virtual bool opened() const { return true; }
};

// Prepares the window system and, unless config.openLater, opens the window; nullptr with the
// reason in `error` when either fails.
std::unique_ptr<RenderBackend> CreateGlBackend(const RendererConfig& config, std::string& error);

// GPU resources die with their CPU objects: these hooks let Texture and Mesh tell the live
// backend (if any) to free what it holds for them.
struct ResourceHooks {
  void (*releaseTexture)(Texture*) = nullptr;
  void (*releaseMesh)(const Mesh*) = nullptr;
};
ResourceHooks& GetResourceHooks();

// The next texture asked to upload ahead (Texture::UploadAhead) whose pixels are made, taken off
// the queue; nullptr if none is.
const Texture* NextUploadAhead();

}  // namespace engine::detail
