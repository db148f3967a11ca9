#pragma once
// engine/render: the public face of the renderer. Include this.
//
// The renderer is a Subsystem chosen once at start: a window with an OpenGL 3.3 core context
// (shaders also valid as GLSL ES 3.00) or, for --headless, a null backend that does no GL work
// at all. Each frame, after LateUpdate, it draws every enabled camera in depth order (meshes
// first, instanced when several renderers share a mesh and a material, then sprites, 3D text and
// particles blended back to front) and then the overlay batches (the user interface) on top.
// The window also pumps SDL events: pointer events go to Input::Feed, closing the window quits,
// minimising or losing focus pauses the application and restoring resumes it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/core.h"
#include "engine/render/camera.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/overlay.h"
#include "engine/render/particles.h"
#include "engine/render/render_texture.h"
#include "engine/render/renderers.h"
#include "engine/render/screen.h"
#include "engine/render/texture.h"

namespace engine {

namespace detail {
class RenderBackend;
}

struct RendererConfig {
  bool headless = true;
  int width = 540;  // window size in pixels (portrait by default)
  int height = 960;
  std::string title = "Cascade Cups";
  bool resizable = true;
  bool hidden = false;  // an invisible window (benchmarks, screenshot tests)
  bool vsync = false;   // off: windowed runs are paced by the target frame rate instead
  // Windowed only: InstallRenderer checks the display and starts loading the GL driver on a
  // helper thread, and the window opens on RenderSubsystem::Open() (or at the first frame), so
  // whatever the program does in between (loading its first scene) overlaps the driver's load.
  bool openLater = false;
};

// Switches for measuring what instancing and partial uploads buy (benchmarks flip them).
struct RenderSettings {
  bool instancing = true;           // draw renderers sharing mesh and material in one call
  int instancingThreshold = 2;      // at least this many in a group to draw them instanced
  bool fullVertexUpload = false;    // re-send the whole position array of a changed mesh
  bool finishEachFrame = false;     // wait for the GPU at the end of each frame (timing runs)
  // Draw every frame into the offscreen target and copy it to the window, so ReadPixels can read
  // any frame. Off, a visible window is drawn straight into (one full-screen copy less per frame:
  // on a software rasteriser a millisecond or more) except on a screenshot's frame; a hidden
  // window always draws offscreen.
  bool offscreen = false;
  // Every frame keeps its background (Renderer::background) in the window's row order, as the
  // frames drawn straight into a visible window do, so that a test can read back what such a
  // window shows; offscreen its depth then copies by a draw, which turns it over.
  bool backgroundInWindowOrder = false;
};

// What the last drawn frame cost. Zero in headless runs.
struct RenderStats {
  int drawCalls = 0;
  int instancedDraws = 0;     // draw calls that drew several objects
  int instancedObjects = 0;   // objects drawn by those calls
  std::uint64_t uploadedBytes = 0;  // vertex, index and texture bytes sent this frame
};

class RenderSubsystem : public Subsystem {
 public:
  explicit RenderSubsystem(std::unique_ptr<detail::RenderBackend> backend);
  ~RenderSubsystem() override;

  // No window and no GL: nothing is drawn and nothing uploaded.
  bool headless() const { return backend_ == nullptr; }
  // Opens the window of a renderer installed with openLater; true at once for any other, and
  // when already open. On failure (no GL 3.3) logs, puts the reason in `error`, and the renderer
  // becomes headless. The first frame opens it if nobody did.
  bool Open(std::string* error = nullptr);
  RenderSettings settings;
  const RenderStats& lastFrameStats() const { return stats_; }
  std::uint64_t totalUploadedBytes() const { return totalUploaded_; }

  // Writes a PNG of frame `frame` (Time::frameCount() when it is drawn) to `path`. Headless runs
  // cannot capture: the request is logged and dropped. Returns false when the write failed (read
  // screenshotWritten() after the frame).
  void RequestScreenshot(std::string path, int frame);
  bool screenshotWritten() const { return screenshotWritten_; }
  // The last drawn frame, RGBA8 rows bottom to top; false when headless, and when that frame went
  // straight to a visible window (see RenderSettings::offscreen; RequestScreenshot always works).
  bool ReadPixels(std::vector<std::uint8_t>& rgba, int& width, int& height);

  void BeginFrame() override;
  void Render() override;

 private:
  void DrawFrame(bool readback);
  std::unique_ptr<detail::RenderBackend> backend_;
  RenderStats stats_;
  std::uint64_t totalUploaded_ = 0;
  std::string screenshotPath_;
  int screenshotFrame_ = -1;
  bool screenshotWritten_ = false;
};

// Installs the renderer (and the input subsystem, after it, so window events reach the same
// frame). Headless: the null backend. Windowed: opens the window (see openLater); on failure (no
// display, no GL 3.3) returns nullptr and puts the reason in `error`. Also resets Screen to the
// configured size (the window's drawable size replaces it once the window is open).
RenderSubsystem* InstallRenderer(Engine& engine, const RendererConfig& config, std::string* error = nullptr);
inline RenderSubsystem* InstallRenderer(Engine& engine, bool headless, std::string* error = nullptr) {
  RendererConfig c;
  c.headless = headless;
  return InstallRenderer(engine, c, error);
}

// Registers the render module's component and asset types and the .png/.jpg texture loader.
// Once per process; safe to call again.
void RegisterRenderTypes();

// Writes RGBA8 pixels (rows bottom to top) as a PNG file; false when it cannot be written.
bool WritePng(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgba);

}  // namespace engine
