// The OpenGL backend: an SDL2 window with a GL 3.3 core context (functions through libepoxy).
// Sections: [window] creation and the event pump; [resources] meshes, textures, render targets;
// [drawing] camera passes, instancing, blended quads, overlay; [output] present and read-back.
//
// A hidden window, a screenshot's frame and RenderSettings::offscreen draw into an offscreen
// "screen" framebuffer that is blitted to the window on Present, so screenshots read exactly what
// was drawn even from a hidden or covered window. Other frames of a visible window are drawn
// straight into it: the blit is a full-screen pass, which a software rasteriser pays for.
#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <limits>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include <SDL.h>
#include <epoxy/gl.h>

#include "engine/input/input.h"
#include "engine/render/detail/backend.h"
#include "engine/render/detail/derived_normals.h"
#include "engine/render/detail/shaders.h"
#include "engine/render/render.h"
#include "engine/render/render_texture.h"

namespace engine::detail {
namespace {

class GlBackend;
GlBackend* g_live = nullptr;        // the open backend: resources are released through it
GlBackend* g_hooksOwner = nullptr;  // the backend that set the resource hooks

struct MeshGpu {
  GLuint vao = 0, pos = 0, normal = 0, color = 0, uv = 0, index = 0;
  int vertexCount = 0;
  int indexCount = 0;
  bool indicesValid = true;
  // Set while the mesh draws with Ground shading: its normal buffer holds these, not its own,
  // `index` its smooth triangles and `facetedIndex` the rest. A mesh drawn both with Ground and
  // with another shading is sent whole at each switch: give each use its own mesh.
  std::unique_ptr<DerivedNormals> derived;
  GLuint facetedIndex = 0;
  int facetedCount = 0;
  bool drawsOwnList = false;  // `index` holds the mesh's drawing triangles
};

struct Target {
  GLuint fbo = 0, depth = 0;
  int width = 0, height = 0;
};

// A pixel rectangle, x0 <= x < x1 and y0 <= y < y1.
struct PixelRect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
  void Add(const PixelRect& o) {
    if (o.empty()) return;
    if (empty()) {
      *this = o;
      return;
    }
    x0 = std::min(x0, o.x0), y0 = std::min(y0, o.y0), x1 = std::max(x1, o.x1), y1 = std::max(y1, o.y1);
  }
};

// The kept picture of a camera's background objects (Renderer::background), colour and depth,
// and what it was drawn from: a change in any of that redraws it whole; moved vertices of a
// background mesh redraw the screen area of the triangles they shade, before and after.
struct BackgroundCache {
  Target target;
  GLuint color = 0;
  bool valid = false;
  bool broken = false;   // the copy to the screen is refused (depth formats differ): drawn in place
  bool checked = false;  // a copy has been made and checked
  bool upsideDown = false;  // drawn in the window's row order (see DrawKeptBackground)
  struct Item {
    const Mesh* mesh = nullptr;
    const Material* material = nullptr;
    struct {
      Color color, deepColor;
      float depthScale = 1;
      Shading shading = Shading::Lit;
      bool tileTexture = false, smoothGround = false, cullBackFaces = false;
    } values;  // the material's fields when drawn
    const Texture* texture = nullptr;
    std::uint64_t textureRevision = 0;
    Matrix4 model{1};
    bool blended = false;
  };
  std::vector<Item> items;
  Matrix4 viewProj{1};
  ViewInfo eye;
  Color clear, lightColor, ambient;
  Vector3 lightDirection{0};
  // Each background mesh as last drawn: positions and the triangle lists sent.
  struct Drawn {
    std::uint64_t revision = 0;  // the mesh's when drawn
    std::vector<Vector3> positions;
    std::vector<std::uint32_t> list, faceted;
  };
  std::unordered_map<const Mesh*, Drawn> drawn;
};

GLuint Compile(GLenum kind, const std::string& source, std::string& error) {
  GLuint s = glCreateShader(kind);
  const char* text = source.c_str();
  glShaderSource(s, 1, &text, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[2048] = {};
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    error = std::string("shader did not compile: ") + log;
    glDeleteShader(s);
    return 0;
  }
  return s;
}

GLuint Link(const std::string& header, const char* vs, const char* fs, std::string& error) {
  GLuint v = Compile(GL_VERTEX_SHADER, header + vs, error);
  if (!v) return 0;
  GLuint f = Compile(GL_FRAGMENT_SHADER, header + fs, error);
  if (!f) {
    glDeleteShader(v);
    return 0;
  }
  GLuint p = glCreateProgram();
  glAttachShader(p, v);
  glAttachShader(p, f);
  glLinkProgram(p);
  glDeleteShader(v);
  glDeleteShader(f);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[2048] = {};
    glGetProgramInfoLog(p, sizeof log, nullptr, log);
    error = std::string("shader program did not link: ") + log;
    glDeleteProgram(p);
    return 0;
  }
  return p;
}

// Mesa's GL driver (the DRI driver and libLLVM, tens of megabytes with tens of thousands of
// symbols to bind against every library the program links) takes most of a windowed start to
// load. The dynamic loader can do that on a helper thread while the main thread loads the first
// scene: only libraries are loaded there, no GL, X or SDL call, so the context is still made on
// the main thread, where Mesa finds them already loaded. Which driver Mesa picks is decided
// later; "swrast" (llvmpipe) is the one without a GPU, and Mesa's hardware drivers are the same
// file under other names, which the loader recognises. A wrong guess costs a load that nothing
// uses; a missing library just ends the head start.
class DriverPreload {
 public:
  ~DriverPreload() { Wait(); }
  void Start() {
    thread_ = std::thread([] {
      // The handles stay open for the life of the process, as a linked library would: unloading
      // a GL driver under a live display connection is not safe.
      if (!dlopen("libGL.so.1", RTLD_NOW | RTLD_LOCAL)) return;
      void* glx = dlopen("libGLX_mesa.so.0", RTLD_NOW | RTLD_LOCAL);
      if (!glx) return;  // not Mesa
      std::filesystem::path dir;
      if (const char* paths = std::getenv("LIBGL_DRIVERS_PATH"); paths && *paths) {
        dir = std::string(paths, std::strcspn(paths, ":"));
      } else {
        link_map* map = nullptr;
        if (dlinfo(glx, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name) return;
        dir = std::filesystem::path(map->l_name).parent_path() / "dri";
      }
      const std::filesystem::path driver = dir / "swrast_dri.so";
      std::error_code ec;
      if (std::filesystem::is_regular_file(driver, ec)) dlopen(driver.c_str(), RTLD_NOW | RTLD_LOCAL);
    });
  }
  void Wait() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::thread thread_;
};

class GlBackend : public RenderBackend {
 public:
  ~GlBackend() override;
  // SDL's video subsystem (fails fast without a display) and the driver preload.
  bool Prepare(const RendererConfig& config, std::string& error);
  // The window, the GL context and the renderer's programs and buffers.
  bool Open(std::string& error) override;
  bool opened() const override { return opened_; }

  void PumpEvents() override;
  void Draw(const FrameData& frame, const RenderSettings& settings, RenderStats& stats) override;
  bool ReadPixels(std::vector<std::uint8_t>& rgba, int& width, int& height) override;
  void Present() override;
  void Finish() override { glFinish(); }

  void ReleaseTexture(Texture* t);
  void ReleaseMesh(const Mesh* m);

 private:
  void UpdateScreenSize();
  Vector2 ToPixels(int x, int y) const;
  void SetPaused(bool paused);

  // Sends what changed; `deriveNormals` (Ground shading) fills the normal buffer from the
  // triangles instead of the mesh's normals, re-derived around moved vertices, and `facetWalls`
  // lights its slopes face by face (see DerivedNormals::Build).
  const MeshGpu* Upload(const Mesh& mesh, bool deriveNormals, bool facetWalls, const RenderSettings& settings,
                        RenderStats& stats);
  std::uint64_t UploadFaceted(MeshGpu& gpu);  // bytes sent
  // The element buffer: the mesh's drawing triangles when it draws them, else the smooth slots of
  // a Ground mesh or its triangles. Bytes sent.
  static bool DrawsOwnList(const Mesh& mesh, const MeshGpu& gpu);
  std::uint64_t UploadDrawn(const Mesh& mesh, MeshGpu& gpu);
  GLuint TextureFor(const Texture* t, RenderStats& stats, bool repeat = false);
  void EnsureTarget(Target& target, GLuint colorTexture, int width, int height, GLenum depthFormat = GL_DEPTH_COMPONENT24);

  // The background: whether a pass keeps it (a full-screen pass cleared to a colour, drawn to
  // the screen), bringing the kept picture up to date, drawing it, and the screen area a
  // background mesh's changes cover.
  bool KeepsBackground(const CameraPass& pass, int screenWidth, int screenHeight) const;
  bool DrawKeptBackground(const CameraPass& pass, const FrameData& frame, const RenderSettings& settings,
                          RenderStats& stats);
  void DrawBackground(const CameraPass& pass, const RenderSettings& settings, RenderStats& stats);
  bool SameBackground(const CameraPass& pass, const FrameData& frame) const;
  void RememberBackground(const CameraPass& pass, const FrameData& frame);
  // The local box round what a background mesh draws differently from its kept picture (empty:
  // nothing), or the whole of it.
  struct LocalChange {
    bool whole = false;
    Vector3 lo{std::numeric_limits<float>::max()}, hi{-std::numeric_limits<float>::max()};
  };
  LocalChange ChangedPart(const BackgroundDraw& item, const RenderSettings& settings, RenderStats& stats);
  void RememberDrawn(const Mesh& mesh, const MeshGpu& gpu);

  void DrawPass(const CameraPass& pass, const FrameData& frame, const RenderSettings& settings, RenderStats& stats);
  // Starts a camera's mesh drawing: each shading's program gets the pass's uniforms when the
  // pass first uses it.
  void BeginMeshPass(const CameraPass& pass, const FrameData& frame);
  // The material's program (or another mesh program, by index) with its uniforms set.
  void SetMaterial(const Material& m, RenderStats& stats);
  void UseMeshProgram(int index, const Material& m, RenderStats& stats);
  void DrawMeshes(const MeshDraw* first, std::size_t count, const RenderSettings& settings, RenderStats& stats);
  void DrawTriangles(const std::vector<WorldVertex>& vertices, const std::vector<std::uint32_t>& indices,
                     const Texture* texture, bool softDot, RenderStats& stats);

  RendererConfig config_;
  DriverPreload preload_;
  SDL_Window* window_ = nullptr;
  SDL_GLContext context_ = nullptr;
  bool ownsVideo_ = false;
  bool opened_ = false;
  bool paused_ = false;

  // One mesh program per Shading, in the enum's order, then the ground's faceted one.
  struct MeshProgram {
    GLuint id = 0;
    GLint viewProj, color, tex, lightDir, lightColor, ambient, eye, eyeForward, eyeUp, ortho, deep, depthScale;
    int passSerial = 0;  // the pass whose uniforms it holds
  };
  static constexpr int kShadings = 4;
  static constexpr int kMeshPrograms = static_cast<int>(std::size(shaders::kMeshDefines));
  MeshProgram meshPrograms_[kMeshPrograms];
  int currentMesh_ = -1;  // the mesh program in use, -1 for none
  int passSerial_ = 0;
  const CameraPass* pass_ = nullptr;
  const FrameData* frame_ = nullptr;
  GLuint quadProgram_ = 0;
  struct {
    GLint viewProj, tex, softDot;
  } qu_{};
  GLuint quadVao_ = 0, quadVbo_ = 0, quadIbo_ = 0, instanceVbo_ = 0;
  GLuint white_ = 0;
  Target screen_;
  GLuint screenColor_ = 0;
  // The depth format of the window's framebuffer, which the offscreen screen and the kept
  // background share so that depth copies between them are plain copies.
  GLenum depthFormat_ = GL_DEPTH_COMPONENT24;
  bool clipControl_ = false;  // glClipControl: a target can be drawn in the window's row order
  BackgroundCache background_;
  bool windowDepth_ = false;  // the window has a depth buffer: frames can be drawn straight into it
  GLuint drawFbo_ = 0;        // where this frame's screen passes go: screen_.fbo or the window (0)
  bool drawn_ = false;        // a frame has been drawn since the window opened
  bool lastDirect_ = false;   // ... straight into the window

  std::unordered_map<const Mesh*, MeshGpu> meshes_;
  // What each texture's storage holds: a new image of the same size and format is copied into it
  // (glTexSubImage2D) instead of making the storage again (a video's picture each frame).
  struct TextureStorage {
    int width = 0, height = 0;
    GLint internalFormat = 0;
  };
  std::unordered_map<Texture*, TextureStorage> textures_;
  std::unordered_map<const Texture*, Target> targets_;
  std::vector<Matrix4> instanceScratch_;
};

// =============================================================================================
// [window]

bool GlBackend::Prepare(const RendererConfig& config, std::string& error) {
  config_ = config;
  if (!SDL_WasInit(SDL_INIT_VIDEO)) {
    // SDL opens an X input method for its text events, for which Xlib reads the locale's whole
    // compose table (en_US.UTF-8's: a third of SDL's start). The engine reads no typed text, so
    // the table is left empty unless the user names one. The variable goes at once: programs the
    // game starts (a browser for a link) get the user's environment.
    const bool composeNamed = std::getenv("XCOMPOSEFILE") != nullptr;
    if (!composeNamed) setenv("XCOMPOSEFILE", "/dev/null", 1);
    const bool started = SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0;
    if (!composeNamed) unsetenv("XCOMPOSEFILE");
    if (!started) {
      error = std::string("cannot open a window: ") + SDL_GetError();
      return false;
    }
    ownsVideo_ = true;
  }
  // After SDL's own start: it may load libraries too, and would wait for the helper's.
  preload_.Start();
  // Set now so that images decode ahead for the first frame while the window opens (see
  // RenderSubsystem::Open); they reach this backend once it is open.
  GetResourceHooks().releaseTexture = [](Texture* t) {
    if (g_live) g_live->ReleaseTexture(t);
  };
  GetResourceHooks().releaseMesh = [](const Mesh* m) {
    if (g_live) g_live->ReleaseMesh(m);
  };
  g_hooksOwner = this;
  return true;
}

bool GlBackend::Open(std::string& error) {
  if (opened_) return true;
  preload_.Wait();
  const RendererConfig& config = config_;
  // Touches arrive as the primary mouse button (SDL's default); mouse never masquerades as touch.
  SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  // A hidden window's frames are all drawn offscreen, with the target's own depth buffer, so its
  // framebuffer needs none (2 MiB less at 540x960); a visible one is mostly drawn into directly.
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, config.hidden ? 0 : 24);
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
  if (config.resizable) flags |= SDL_WINDOW_RESIZABLE;
  flags |= config.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
  window_ = SDL_CreateWindow(config.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             std::max(1, config.width), std::max(1, config.height), flags);
  if (!window_) {
    error = std::string("cannot open a window: ") + SDL_GetError();
    return false;
  }
  context_ = SDL_GL_CreateContext(window_);
  if (!context_) {
    error = std::string("cannot create an OpenGL 3.3 core context: ") + SDL_GetError();
    return false;
  }
  SDL_GL_MakeCurrent(window_, context_);
  SDL_GL_SetSwapInterval(config.vsync ? 1 : 0);
  int depthBits = 0;
  SDL_GL_GetAttribute(SDL_GL_DEPTH_SIZE, &depthBits);
  // Without one (a visual that has none), every frame goes offscreen.
  windowDepth_ = !config.hidden && depthBits >= 16;
  // 32 bits where the window has none: a kept background's depth copies into that bit for bit
  // (a 24-bit one can take a shader's round trip through floats).
  if (epoxy_is_desktop_gl()) depthFormat_ = GL_DEPTH_COMPONENT32;
  if (windowDepth_) {
    GLint bits = 0;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH, GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE, &bits);
    int stencilBits = 0;
    SDL_GL_GetAttribute(SDL_GL_STENCIL_SIZE, &stencilBits);
    if (bits == 24 || !epoxy_is_desktop_gl()) depthFormat_ = GL_DEPTH_COMPONENT24;
    if (bits == 16) depthFormat_ = GL_DEPTH_COMPONENT16;
    else if (bits == 24 && stencilBits == 8) depthFormat_ = GL_DEPTH24_STENCIL8;
    while (glGetError() != GL_NO_ERROR) {
    }
  }
  clipControl_ = epoxy_is_desktop_gl() && (epoxy_gl_version() >= 45 || epoxy_has_gl_extension("GL_ARB_clip_control"));
  if (epoxy_is_desktop_gl() && epoxy_gl_version() < 33) {
    error = "OpenGL 3.3 is needed, the driver offers " + std::to_string(epoxy_gl_version() / 10) + "." +
            std::to_string(epoxy_gl_version() % 10);
    return false;
  }
  const std::string header =
      epoxy_is_desktop_gl() ? "#version 330 core\n" : "#version 300 es\nprecision highp float;\nprecision highp int;\n";
  auto U = [](GLuint p, const char* n) { return glGetUniformLocation(p, n); };
  static_assert(kMeshPrograms == kShadings + 1 && shaders::kGroundFacetedProgram == kShadings);
  for (int i = 0; i < kMeshPrograms; ++i) {
    const GLuint p = Link(header + shaders::kMeshDefines[i], shaders::kMeshVertex, shaders::kMeshFragment, error);
    if (!p) return false;
    // A uniform a variant does not use reads -1, which glUniform* ignores.
    meshPrograms_[i] = {p,
                        U(p, "uViewProj"),
                        U(p, "uColor"),
                        U(p, "uTex"),
                        U(p, "uLightDir"),
                        U(p, "uLightColor"),
                        U(p, "uAmbient"),
                        U(p, "uEye"),
                        U(p, "uEyeForward"),
                        U(p, "uEyeUp"),
                        U(p, "uOrtho"),
                        U(p, "uDeep"),
                        U(p, "uDepthScale"),
                        0};
  }
  quadProgram_ = Link(header, shaders::kQuadVertex, shaders::kQuadFragment, error);
  if (!quadProgram_) return false;
  qu_ = {U(quadProgram_, "uViewProj"), U(quadProgram_, "uTex"), U(quadProgram_, "uSoftDot")};
  // Every program is linked: the compiler's state (Mesa keeps its built-in function library,
  // about 6 MiB, for the life of the context) can go. A later compile rebuilds what it needs.
  if (!epoxy_is_desktop_gl() || epoxy_gl_version() >= 41 || epoxy_has_gl_extension("GL_ARB_ES2_compatibility"))
    glReleaseShaderCompiler();

  glGenVertexArrays(1, &quadVao_);
  glGenBuffers(1, &quadVbo_);
  glGenBuffers(1, &quadIbo_);
  glBindVertexArray(quadVao_);
  glBindBuffer(GL_ARRAY_BUFFER, quadVbo_);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, quadIbo_);
  constexpr GLsizei stride = sizeof(WorldVertex);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(WorldVertex, position)));
  glEnableVertexAttribArray(3);
  glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(WorldVertex, uv)));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(WorldVertex, color)));
  glBindVertexArray(0);
  glGenBuffers(1, &instanceVbo_);

  const std::uint8_t white[4] = {255, 255, 255, 255};
  glGenTextures(1, &white_);
  glBindTexture(GL_TEXTURE_2D, white_);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
  // Nearest: llvmpipe then samples it with one fetch per pixel (untextured balls are most of the
  // pixels drawn with it); the shader variant it costs is compiled once.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glGenTextures(1, &screenColor_);

  UpdateScreenSize();
  g_live = this;
  opened_ = true;
  return true;
}

GlBackend::~GlBackend() {
  preload_.Wait();
  if (g_live == this) g_live = nullptr;
  if (g_hooksOwner == this) {
    g_hooksOwner = nullptr;
    GetResourceHooks() = {};
  }
  if (context_) {
    for (auto& [mesh, gpu] : meshes_) {
      GLuint buffers[] = {gpu.pos, gpu.normal, gpu.color, gpu.uv, gpu.index, gpu.facetedIndex};
      glDeleteBuffers(6, buffers);
      glDeleteVertexArrays(1, &gpu.vao);
    }
    // Textures may outlive the context (a test's own objects): they upload again next time.
    for (auto& [t, storage] : textures_) {
      glDeleteTextures(1, &t->backendHandle);
      t->backendHandle = 0;
      t->backendRevision = 0;
    }
    for (auto& [t, target] : targets_) {
      glDeleteFramebuffers(1, &target.fbo);
      glDeleteRenderbuffers(1, &target.depth);
    }
    glDeleteFramebuffers(1, &screen_.fbo);
    glDeleteRenderbuffers(1, &screen_.depth);
    glDeleteTextures(1, &screenColor_);
    glDeleteFramebuffers(1, &background_.target.fbo);
    glDeleteRenderbuffers(1, &background_.target.depth);
    glDeleteTextures(1, &background_.color);
    glDeleteTextures(1, &white_);
    glDeleteBuffers(1, &quadVbo_);
    glDeleteBuffers(1, &quadIbo_);
    glDeleteBuffers(1, &instanceVbo_);
    glDeleteVertexArrays(1, &quadVao_);
    for (const MeshProgram& p : meshPrograms_) glDeleteProgram(p.id);
    glDeleteProgram(quadProgram_);
    SDL_GL_DeleteContext(context_);
  }
  if (window_) SDL_DestroyWindow(window_);
  if (ownsVideo_) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

void GlBackend::UpdateScreenSize() {
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(window_, &w, &h);
  Screen::SetResolution(w, h);
}

Vector2 GlBackend::ToPixels(int x, int y) const {
  int ww = 1, wh = 1, dw = 1, dh = 1;
  SDL_GetWindowSize(window_, &ww, &wh);
  SDL_GL_GetDrawableSize(window_, &dw, &dh);
  const float sx = static_cast<float>(dw) / std::max(1, ww), sy = static_cast<float>(dh) / std::max(1, wh);
  // SDL counts rows from the top; our pixels from the bottom.
  return {x * sx, static_cast<float>(dh) - y * sy};
}

void GlBackend::SetPaused(bool paused) {
  if (paused == paused_) return;
  paused_ = paused;
  Application::NotifyPause(paused);
}

void GlBackend::PumpEvents() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_QUIT: Application::Quit(); break;
      case SDL_WINDOWEVENT:
        switch (e.window.event) {
          case SDL_WINDOWEVENT_SIZE_CHANGED: UpdateScreenSize(); break;
          case SDL_WINDOWEVENT_MINIMIZED:
          case SDL_WINDOWEVENT_FOCUS_LOST: SetPaused(true); break;
          case SDL_WINDOWEVENT_RESTORED:
          case SDL_WINDOWEVENT_FOCUS_GAINED: SetPaused(false); break;
          default: break;
        }
        break;
      case SDL_MOUSEBUTTONDOWN:
        if (e.button.button == SDL_BUTTON_LEFT) Input::Feed(PointerEventType::Down, ToPixels(e.button.x, e.button.y));
        break;
      case SDL_MOUSEBUTTONUP:
        if (e.button.button == SDL_BUTTON_LEFT) Input::Feed(PointerEventType::Up, ToPixels(e.button.x, e.button.y));
        break;
      case SDL_MOUSEMOTION: Input::Feed(PointerEventType::Move, ToPixels(e.motion.x, e.motion.y)); break;
      default: break;
    }
  }
}

// =============================================================================================
// [resources]

template <class T>
void FillBuffer(GLuint buffer, const std::vector<T>& data, std::size_t count, const T& fallback, std::uint64_t& bytes) {
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  if (data.size() == count) {
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(count * sizeof(T)), data.data(), GL_DYNAMIC_DRAW);
  } else {
    // Missing (or mis-sized) arrays draw with a neutral value rather than reading past the end.
    std::vector<T> filled(count, fallback);
    for (std::size_t i = 0; i < std::min(count, data.size()); ++i) filled[i] = data[i];
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(count * sizeof(T)), filled.data(), GL_DYNAMIC_DRAW);
  }
  bytes += count * sizeof(T);
}

const MeshGpu* GlBackend::Upload(const Mesh& constMesh, bool deriveNormals, bool facetWalls,
                                 const RenderSettings& settings, RenderStats& stats) {
  // Upload bookkeeping is the backend's business even on a mesh others only read.
  Mesh& mesh = const_cast<Mesh&>(constMesh);
  auto [it, fresh] = meshes_.try_emplace(&mesh);
  MeshGpu& gpu = it->second;
  const std::size_t n = mesh.vertices().size();
  std::uint64_t bytes = 0;
  const bool rebuilt = fresh || mesh.structureDirty() || gpu.vertexCount != static_cast<int>(n) ||
                       deriveNormals != (gpu.derived != nullptr) ||
                       (gpu.derived && gpu.derived->facetWalls() != facetWalls);
  if (rebuilt) {
    if (fresh) {
      glGenVertexArrays(1, &gpu.vao);
      GLuint b[5];
      glGenBuffers(5, b);
      gpu.pos = b[0], gpu.normal = b[1], gpu.color = b[2], gpu.uv = b[3], gpu.index = b[4];
      glBindVertexArray(gpu.vao);
      auto attrib = [](GLuint buffer, GLuint loc, GLint size) {
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glEnableVertexAttribArray(loc);
        glVertexAttribPointer(loc, size, GL_FLOAT, GL_FALSE, 0, nullptr);
      };
      attrib(gpu.pos, 0, 3);
      attrib(gpu.normal, 1, 3);
      attrib(gpu.color, 2, 4);
      attrib(gpu.uv, 3, 2);
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gpu.index);
      glBindVertexArray(0);
    }
    const auto& tri = mesh.triangles();
    const std::uint32_t maxIndex = tri.empty() ? 0 : *std::max_element(tri.begin(), tri.end());
    gpu.indicesValid = tri.empty() || maxIndex < n;
    gpu.derived.reset();
    if (deriveNormals && gpu.indicesValid) {
      gpu.derived = std::make_unique<DerivedNormals>();
      gpu.derived->Build(mesh.vertices(), tri, facetWalls);
    }
    FillBuffer(gpu.pos, mesh.vertices(), n, Vector3(0), bytes);
    FillBuffer(gpu.normal, gpu.derived ? gpu.derived->normals() : mesh.normals(), n, Vector3(0, 0, -1), bytes);
    FillBuffer(gpu.color, mesh.colors(), n, Color::White(), bytes);
    FillBuffer(gpu.uv, mesh.uv(), n, Vector2(0), bytes);
    bytes += UploadDrawn(mesh, gpu);
    if (gpu.derived) {
      if (!gpu.facetedIndex) glGenBuffers(1, &gpu.facetedIndex);
      bytes += UploadFaceted(gpu);
    }
    gpu.vertexCount = static_cast<int>(n);
    if (!gpu.indicesValid)
      Log::Errorf("render: mesh '{}' has triangles past its {} vertices; not drawn", mesh.name(), n);
  } else if (!mesh.dirtyVertices().empty()) {
    auto range = settings.fullVertexUpload ? Mesh::Range{0, static_cast<int>(n)} : mesh.dirtyVertices();
    glBindBuffer(GL_ARRAY_BUFFER, gpu.pos);
    glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(range.begin * sizeof(Vector3)),
                    static_cast<GLsizeiptr>(range.size() * sizeof(Vector3)), mesh.vertices().data() + range.begin);
    bytes += static_cast<std::uint64_t>(range.size()) * sizeof(Vector3);
    if (gpu.derived) {
      const DerivedNormals::Changes c = gpu.derived->Update(mesh.vertices(), mesh.triangles(), range);
      glBindBuffer(GL_ARRAY_BUFFER, gpu.normal);
      glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(c.normals.begin * sizeof(Vector3)),
                      static_cast<GLsizeiptr>(c.normals.size() * sizeof(Vector3)),
                      gpu.derived->normals().data() + c.normals.begin);
      bytes += static_cast<std::uint64_t>(c.normals.size()) * sizeof(Vector3);
      if (!c.smoothTriangles.empty() && !gpu.drawsOwnList) {
        // The element buffer is the vertex array's state: bind it through the array.
        glBindVertexArray(gpu.vao);
        const auto first = static_cast<std::size_t>(c.smoothTriangles.begin) * 3;
        const auto count = static_cast<std::size_t>(c.smoothTriangles.size()) * 3;
        glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLintptr>(first * 4), static_cast<GLsizeiptr>(count * 4),
                        gpu.derived->smoothIndices().data() + first);
        glBindVertexArray(0);
        bytes += count * 4;
      }
      if (c.faceted) bytes += UploadFaceted(gpu);
    }
  }
  if (!rebuilt && (mesh.drawTrianglesDirty() || DrawsOwnList(mesh, gpu) != gpu.drawsOwnList))
    bytes += UploadDrawn(mesh, gpu);
  mesh.ClearDirty();
  mesh.AddUploadedBytes(bytes);
  stats.uploadedBytes += bytes;
  return &gpu;
}

bool GlBackend::DrawsOwnList(const Mesh& mesh, const MeshGpu& gpu) {
  return !mesh.drawTriangles().empty() && !(gpu.derived && gpu.derived->facetWalls());
}

std::uint64_t GlBackend::UploadDrawn(const Mesh& mesh, MeshGpu& gpu) {
  gpu.drawsOwnList = DrawsOwnList(mesh, gpu);
  const std::vector<std::uint32_t>& drawn = gpu.drawsOwnList ? mesh.drawTriangles()
                                            : gpu.derived    ? gpu.derived->smoothIndices()
                                                             : mesh.triangles();
  // The element buffer is the vertex array's state: bind it through the array.
  glBindVertexArray(gpu.vao);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(drawn.size() * 4), drawn.data(), GL_DYNAMIC_DRAW);
  glBindVertexArray(0);
  gpu.indexCount = static_cast<int>(drawn.size());
  return drawn.size() * 4;
}

std::uint64_t GlBackend::UploadFaceted(MeshGpu& gpu) {
  const std::vector<std::uint32_t>& faceted = gpu.derived->facetedIndices();
  // Not an element buffer of any vertex array until drawn: plain array binding.
  glBindBuffer(GL_ARRAY_BUFFER, gpu.facetedIndex);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(faceted.size() * 4), faceted.data(), GL_DYNAMIC_DRAW);
  gpu.facetedCount = static_cast<int>(faceted.size());
  return faceted.size() * 4;
}

void GlBackend::ReleaseMesh(const Mesh* m) {
  auto it = meshes_.find(m);
  if (it == meshes_.end()) return;
  GLuint buffers[] = {it->second.pos,   it->second.normal, it->second.color,
                      it->second.uv,    it->second.index,  it->second.facetedIndex};
  glDeleteBuffers(6, buffers);
  glDeleteVertexArrays(1, &it->second.vao);
  meshes_.erase(it);
  // Another mesh may come to live at the same address.
  if (background_.drawn.erase(m)) background_.valid = false;
}

// What a texture is stored as in the driver: the fewest channels that keep every pixel, the rest
// made by the sampler's swizzle, so the samples drawn are the same. Images white wherever they
// are take one byte per pixel (alpha), grey ones and grey-and-alpha textures two.
struct TextureUpload {
  GLint internalFormat = GL_RGBA8;
  GLenum format = GL_RGBA;
  GLint swizzle[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
  std::vector<std::uint8_t> packed;  // empty: upload the texture's own pixels
};

TextureUpload UploadFormat(const Texture& t, const std::vector<std::uint8_t>& pixels) {
  TextureUpload u;
  const auto greyAlpha = [&u] {
    u.internalFormat = GL_RG8;
    u.format = GL_RG;
    u.swizzle[0] = u.swizzle[1] = u.swizzle[2] = GL_RED;
    u.swizzle[3] = GL_GREEN;
  };
  if (t.channels() == Texture::Channels::GreyAlpha) {
    greyAlpha();
    return u;
  }
  // A render texture's pixels say nothing of what cameras and videos draw into it later.
  if (dynamic_cast<const RenderTexture*>(&t)) return u;
  bool grey = !pixels.empty(), white = true;
  for (std::size_t i = 0; i + 3 < pixels.size() && grey; i += 4) {
    grey = pixels[i] == pixels[i + 1] && pixels[i] == pixels[i + 2];
    white = white && pixels[i] == 255;
  }
  if (!grey) return u;
  const std::size_t count = pixels.size() / 4;
  if (white) {
    u.internalFormat = GL_R8;
    u.format = GL_RED;
    u.swizzle[0] = u.swizzle[1] = u.swizzle[2] = GL_ONE;
    u.swizzle[3] = GL_RED;
    u.packed.resize(count);
    for (std::size_t i = 0; i < count; ++i) u.packed[i] = pixels[i * 4 + 3];
    return u;
  }
  greyAlpha();
  u.packed.resize(count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    u.packed[i * 2] = pixels[i * 4];
    u.packed[i * 2 + 1] = pixels[i * 4 + 3];
  }
  return u;
}

GLuint GlBackend::TextureFor(const Texture* constTexture, RenderStats& stats, bool repeat) {
  if (!constTexture || constTexture->width() <= 0 || constTexture->height() <= 0) return white_;
  Texture* t = const_cast<Texture*>(constTexture);
  if (t->backendHandle == 0) {
    glGenTextures(1, &t->backendHandle);
    t->backendRevision = 0;
    textures_[t] = {};
  }
  glBindTexture(GL_TEXTURE_2D, t->backendHandle);
  if (t->backendRevision != t->revision()) {
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const std::vector<std::uint8_t>& pixels = t->pixels();
    const TextureUpload u = UploadFormat(*t, pixels);
    const std::vector<std::uint8_t>& data = u.packed.empty() ? pixels : u.packed;
    TextureStorage& storage = textures_[t];
    if (storage.width == t->width() && storage.height == t->height() && storage.internalFormat == u.internalFormat) {
      // The same format has the same swizzle: only the pixels change.
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, t->width(), t->height(), u.format, GL_UNSIGNED_BYTE, data.data());
    } else {
      glTexImage2D(GL_TEXTURE_2D, 0, u.internalFormat, t->width(), t->height(), 0, u.format, GL_UNSIGNED_BYTE, data.data());
      // One by one: GLES has no GL_TEXTURE_SWIZZLE_RGBA.
      const GLenum swizzles[] = {GL_TEXTURE_SWIZZLE_R, GL_TEXTURE_SWIZZLE_G, GL_TEXTURE_SWIZZLE_B, GL_TEXTURE_SWIZZLE_A};
      for (int c = 0; c < 4; ++c) glTexParameteri(GL_TEXTURE_2D, swizzles[c], u.swizzle[c]);
      storage = {t->width(), t->height(), u.internalFormat};
    }
    t->backendRevision = t->revision();
    stats.uploadedBytes += data.size();
    // The driver holds its own copy now.
    t->ReleaseDecodedPixels();
  }
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, t->linear ? GL_LINEAR : GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, t->linear ? GL_LINEAR : GL_NEAREST);
  const GLint wrap = t->clamp && !repeat ? GL_CLAMP_TO_EDGE : GL_REPEAT;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
  return t->backendHandle;
}

void GlBackend::ReleaseTexture(Texture* t) {
  for (const BackgroundCache::Item& item : background_.items)
    if (item.texture == t) background_.valid = false;
  if (auto it = targets_.find(t); it != targets_.end()) {
    glDeleteFramebuffers(1, &it->second.fbo);
    glDeleteRenderbuffers(1, &it->second.depth);
    targets_.erase(it);
  }
  if (textures_.erase(t) && t->backendHandle) glDeleteTextures(1, &t->backendHandle);
  t->backendHandle = 0;
  t->backendRevision = 0;
}

void GlBackend::EnsureTarget(Target& target, GLuint colorTexture, int width, int height, GLenum depthFormat) {
  if (target.fbo && target.width == width && target.height == height) return;
  if (!target.fbo) glGenFramebuffers(1, &target.fbo);
  if (!target.depth) glGenRenderbuffers(1, &target.depth);
  glBindRenderbuffer(GL_RENDERBUFFER, target.depth);
  glRenderbufferStorage(GL_RENDERBUFFER, depthFormat, width, height);
  glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colorTexture, 0);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER,
                            depthFormat == GL_DEPTH24_STENCIL8 ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                            GL_RENDERBUFFER, target.depth);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
    Log::Errorf("render: a {}x{} render target is incomplete", width, height);
  target.width = width;
  target.height = height;
}

// =============================================================================================
// [drawing]

void GlBackend::Draw(const FrameData& frame, const RenderSettings& settings, RenderStats& stats) {
  {
    // Images this frame uploads for the first time decode together (the first frame has many).
    std::vector<const Texture*> fresh;
    auto note = [&](const Texture* t) {
      if (t && t->backendRevision != t->revision() && !t->pixelsResident()) fresh.push_back(t);
    };
    for (const CameraPass& pass : frame.passes) {
      for (const BackgroundDraw& b : pass.list.background)
        note(b.draw.material ? b.draw.material->mainTexture.get() : nullptr);
      for (const MeshDraw& d : pass.list.opaque) note(d.material ? d.material->mainTexture.get() : nullptr);
      for (const MeshDraw& d : pass.list.blendedMeshes) note(d.material ? d.material->mainTexture.get() : nullptr);
      for (const QuadDraw& q : pass.list.quads) note(q.texture);
    }
    for (const OverlayBatch& b : frame.overlay) note(b.texture);
    Texture::DecodePending(fresh);
  }
  const int w = std::max(1, frame.screenWidth), h = std::max(1, frame.screenHeight);
  const bool direct = windowDepth_ && !settings.offscreen && !frame.readback;
  if (!direct && (screen_.width != w || screen_.height != h)) {
    glBindTexture(GL_TEXTURE_2D, screenColor_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    EnsureTarget(screen_, screenColor_, w, h, depthFormat_);
  }
  drawFbo_ = direct ? 0 : screen_.fbo;
  drawn_ = true;
  lastDirect_ = direct;
  glBindFramebuffer(GL_FRAMEBUFFER, drawFbo_);
  glViewport(0, 0, w, h);
  glDisable(GL_SCISSOR_TEST);
  glDepthMask(GL_TRUE);
  // A first pass that keeps its background covers the screen with the kept picture.
  if (frame.passes.empty() || !KeepsBackground(frame.passes.front(), w, h)) {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }

  for (const CameraPass& pass : frame.passes) DrawPass(pass, frame, settings, stats);

  // The overlay: pixel coordinates over the whole screen, in source then batch order.
  glBindFramebuffer(GL_FRAMEBUFFER, drawFbo_);
  glViewport(0, 0, w, h);
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_BLEND);
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glUseProgram(quadProgram_);
  const Matrix4 pixels = glm::ortho(0.0f, static_cast<float>(w), 0.0f, static_cast<float>(h), -1.0f, 1.0f);
  glUniformMatrix4fv(qu_.viewProj, 1, GL_FALSE, &pixels[0][0]);
  std::vector<WorldVertex> verts;
  for (const OverlayBatch& b : frame.overlay) {
    if (b.indices.empty()) continue;
    verts.resize(b.vertices.size());
    for (std::size_t i = 0; i < b.vertices.size(); ++i)
      verts[i] = {Vector3(b.vertices[i].position, 0), b.vertices[i].uv, b.vertices[i].color};
    if (b.clip) {
      glEnable(GL_SCISSOR_TEST);
      glScissor(static_cast<GLint>(b.clip->x), static_cast<GLint>(b.clip->y),
                std::max(0, static_cast<GLsizei>(b.clip->width + 0.5f)), std::max(0, static_cast<GLsizei>(b.clip->height + 0.5f)));
    } else {
      glDisable(GL_SCISSOR_TEST);
    }
    DrawTriangles(verts, b.indices, b.texture, false, stats);
  }
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);
  // One image asked to be ready for a later frame, now that this one's drawing is queued.
  if (const Texture* ahead = NextUploadAhead()) TextureFor(ahead, stats);
}

void GlBackend::BeginMeshPass(const CameraPass& pass, const FrameData& frame) {
  pass_ = &pass;
  frame_ = &frame;
  ++passSerial_;
  currentMesh_ = -1;
}

void GlBackend::SetMaterial(const Material& m, RenderStats& stats) {
  UseMeshProgram(std::clamp(static_cast<int>(m.shading), 0, kShadings - 1), m, stats);
}

void GlBackend::UseMeshProgram(int index, const Material& m, RenderStats& stats) {
  MeshProgram& p = meshPrograms_[index];
  if (currentMesh_ != index) {
    glUseProgram(p.id);
    currentMesh_ = index;
  }
  if (p.passSerial != passSerial_) {
    p.passSerial = passSerial_;
    const CameraPass& pass = *pass_;
    const FrameData& frame = *frame_;
    const Matrix4 vp = pass.projection * pass.view;
    glUniformMatrix4fv(p.viewProj, 1, GL_FALSE, &vp[0][0]);
    const Vector3 l = glm::normalize(frame.lightDirection);
    glUniform3f(p.lightDir, l.x, l.y, l.z);
    glUniform3f(p.lightColor, frame.lightColor.r, frame.lightColor.g, frame.lightColor.b);
    glUniform3f(p.ambient, frame.ambient.r, frame.ambient.g, frame.ambient.b);
    glUniform3f(p.eye, pass.eye.position.x, pass.eye.position.y, pass.eye.position.z);
    glUniform3f(p.eyeForward, pass.eye.forward.x, pass.eye.forward.y, pass.eye.forward.z);
    glUniform3f(p.eyeUp, pass.eye.up.x, pass.eye.up.y, pass.eye.up.z);
    // An orthographic projection has w = 1 for every point: its bottom-right entry is 1.
    glUniform1i(p.ortho, pass.projection[3][3] == 1.0f ? 1 : 0);
    glUniform1i(p.tex, 0);
  }
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, TextureFor(m.mainTexture.get(), stats, m.tileTexture));
  glUniform4f(p.color, m.color.r, m.color.g, m.color.b, m.color.a);
  glUniform4f(p.deep, m.deepColor.r, m.deepColor.g, m.deepColor.b, m.deepColor.a);
  glUniform1f(p.depthScale, m.depthScale);
}

// Draws `count` draws that share one mesh and material: one instanced call, or one call each.
void GlBackend::DrawMeshes(const MeshDraw* first, std::size_t count, const RenderSettings& settings, RenderStats& stats) {
  const Material* material = first->material;
  const MeshGpu* gpu = Upload(*first->mesh, material && material->shading == Shading::Ground,
                              !(material && material->smoothGround), settings, stats);
  if (!gpu->indicesValid || gpu->indexCount == 0) return;
  // A mirroring model matrix turns the winding over; such a group is drawn from both sides.
  // Sphere quads face the eye whatever their winding.
  bool cull = first->material && first->material->cullBackFaces && first->material->shading != Shading::Sphere;
  for (std::size_t i = 0; cull && i < count; ++i) cull = glm::determinant(glm::mat3(first[i].model)) > 0;
  if (cull) {
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
  } else {
    glDisable(GL_CULL_FACE);
  }
  glBindVertexArray(gpu->vao);
  const bool instanced = settings.instancing && count >= static_cast<std::size_t>(std::max(1, settings.instancingThreshold));
  if (instanced) {
    instanceScratch_.resize(count);
    for (std::size_t i = 0; i < count; ++i) instanceScratch_[i] = first[i].model;
    glBindBuffer(GL_ARRAY_BUFFER, instanceVbo_);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(count * sizeof(Matrix4)), instanceScratch_.data(), GL_STREAM_DRAW);
    for (GLuint c = 0; c < 4; ++c) {
      glEnableVertexAttribArray(4 + c);
      glVertexAttribPointer(4 + c, 4, GL_FLOAT, GL_FALSE, sizeof(Matrix4), reinterpret_cast<void*>(c * sizeof(Vector4)));
      glVertexAttribDivisor(4 + c, 1);
    }
    stats.uploadedBytes += count * sizeof(Matrix4);
  } else {
    for (GLuint c = 0; c < 4; ++c) glDisableVertexAttribArray(4 + c);
  }
  auto issue = [&](int indexCount) {
    if (instanced) {
      glDrawElementsInstanced(GL_TRIANGLES, indexCount, GL_UNSIGNED_INT, nullptr, static_cast<GLsizei>(count));
      stats.drawCalls++;
      stats.instancedDraws++;
      stats.instancedObjects += static_cast<int>(count);
      return;
    }
    for (std::size_t i = 0; i < count; ++i) {
      for (GLuint c = 0; c < 4; ++c) glVertexAttrib4fv(4 + c, &first[i].model[static_cast<int>(c)][0]);
      glDrawElements(GL_TRIANGLES, indexCount, GL_UNSIGNED_INT, nullptr);
      stats.drawCalls++;
    }
  };
  issue(gpu->indexCount);
  if (gpu->derived && gpu->facetedCount > 0) {
    UseMeshProgram(shaders::kGroundFacetedProgram, *first->material, stats);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gpu->facetedIndex);
    issue(gpu->facetedCount);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gpu->index);  // the array's own list again
  }
  glBindVertexArray(0);
  glDisable(GL_CULL_FACE);
}

void GlBackend::DrawTriangles(const std::vector<WorldVertex>& vertices, const std::vector<std::uint32_t>& indices,
                              const Texture* texture, bool softDot, RenderStats& stats) {
  const auto n = static_cast<std::uint32_t>(vertices.size());
  if (indices.empty() || std::any_of(indices.begin(), indices.end(), [n](std::uint32_t i) { return i >= n; })) return;
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, TextureFor(texture, stats));
  glUniform1i(qu_.tex, 0);
  glUniform1i(qu_.softDot, softDot ? 1 : 0);
  glBindVertexArray(quadVao_);
  glBindBuffer(GL_ARRAY_BUFFER, quadVbo_);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(WorldVertex)), vertices.data(), GL_STREAM_DRAW);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * 4), indices.data(), GL_STREAM_DRAW);
  glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(indices.size()), GL_UNSIGNED_INT, nullptr);
  glBindVertexArray(0);
  stats.drawCalls++;
  stats.uploadedBytes += vertices.size() * sizeof(WorldVertex) + indices.size() * 4;
}

void GlBackend::DrawPass(const CameraPass& pass, const FrameData& frame, const RenderSettings& settings, RenderStats& stats) {
  int w = std::max(1, pass.width), h = std::max(1, pass.height);
  if (pass.target) {
    pass.target->Create();
    w = pass.target->width();
    h = pass.target->height();
    const GLuint color = TextureFor(pass.target, stats);
    EnsureTarget(targets_[pass.target], color, w, h);
    glBindFramebuffer(GL_FRAMEBUFFER, targets_[pass.target].fbo);
  } else {
    glBindFramebuffer(GL_FRAMEBUFFER, drawFbo_);
  }
  glViewport(0, 0, w, h);
  glDepthMask(GL_TRUE);
  BeginMeshPass(pass, frame);
  const bool kept = KeepsBackground(pass, frame.screenWidth, frame.screenHeight) &&
                    DrawKeptBackground(pass, frame, settings, stats);
  if (!kept) {
    if (pass.clearFlags == CameraClearFlags::SolidColor) {
      glClearColor(pass.clearColor.r, pass.clearColor.g, pass.clearColor.b, pass.clearColor.a);
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    } else if (pass.clearFlags == CameraClearFlags::Depth) {
      glClear(GL_DEPTH_BUFFER_BIT);
    }
  }
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glDisable(GL_CULL_FACE);
  glDisable(GL_BLEND);
  if (!kept) DrawBackground(pass, settings, stats);

  // Group opaque draws by (mesh, material), keeping the order in which groups first appear.
  const auto& opaque = pass.list.opaque;
  std::vector<MeshDraw> sorted;
  sorted.reserve(opaque.size());
  {
    std::unordered_map<std::uint64_t, std::size_t> groupOf;
    std::vector<std::vector<std::size_t>> groups;
    for (std::size_t i = 0; i < opaque.size(); ++i) {
      const std::uint64_t key = reinterpret_cast<std::uintptr_t>(opaque[i].mesh) * 31u ^
                                reinterpret_cast<std::uintptr_t>(opaque[i].material);
      auto [it, fresh] = groupOf.try_emplace(key, groups.size());
      if (fresh) groups.emplace_back();
      auto& g = groups[it->second];
      // A hash collision between two different pairs just splits the group.
      if (!g.empty() && (opaque[g[0]].mesh != opaque[i].mesh || opaque[g[0]].material != opaque[i].material)) {
        groups.emplace_back().push_back(i);
        continue;
      }
      g.push_back(i);
    }
    std::size_t start = 0;
    for (const auto& g : groups) {
      for (std::size_t i : g) sorted.push_back(opaque[i]);
      SetMaterial(*sorted[start].material, stats);
      DrawMeshes(&sorted[start], g.size(), settings, stats);
      start += g.size();
    }
  }

  // Blended: back to front, without depth writes.
  glEnable(GL_BLEND);
  glDepthMask(GL_FALSE);
  const Matrix4 vp = pass.projection * pass.view;
  bool meshProgram = true;
  for (const TransparentItem& item : pass.list.transparent) {
    if (item.isMesh) {
      meshProgram = true;
      glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
      const MeshDraw& d = pass.list.blendedMeshes[item.index];
      SetMaterial(*d.material, stats);
      DrawMeshes(&d, 1, settings, stats);
    } else {
      if (meshProgram) {
        glUseProgram(quadProgram_);
        glUniformMatrix4fv(qu_.viewProj, 1, GL_FALSE, &vp[0][0]);
        meshProgram = false;
        currentMesh_ = -1;
      }
      const QuadDraw& q = pass.list.quads[item.index];
      if (q.additive) glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ZERO, GL_ONE);
      else glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
      DrawTriangles(q.vertices, q.indices, q.texture, q.softDot, stats);
    }
  }
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
  if (pass.target) pass.target->backendRevision = pass.target->revision();
}

// ---------------------------------------------------------------------------------------------
// The kept background

bool GlBackend::KeepsBackground(const CameraPass& pass, int screenWidth, int screenHeight) const {
  return !pass.list.background.empty() && !pass.target && !background_.broken &&
         pass.clearFlags == CameraClearFlags::SolidColor && pass.width == screenWidth && pass.height == screenHeight;
}

void GlBackend::DrawBackground(const CameraPass& pass, const RenderSettings& settings, RenderStats& stats) {
  if (pass.list.background.empty()) return;
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  for (const BackgroundDraw& b : pass.list.background) {
    if (b.blended) {
      glEnable(GL_BLEND);
      glDepthMask(GL_FALSE);
      glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    }
    SetMaterial(*b.draw.material, stats);
    DrawMeshes(&b.draw, 1, settings, stats);
  }
  glDisable(GL_BLEND);
  glDepthMask(GL_TRUE);
}

bool GlBackend::SameBackground(const CameraPass& pass, const FrameData& frame) const {
  const BackgroundCache& k = background_;
  auto same = [](const Vector3& a, const Vector3& b) { return a == b; };
  auto sameColor = [](const Color& a, const Color& b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; };
  if (!k.valid || k.items.size() != pass.list.background.size() || k.viewProj != pass.projection * pass.view ||
      !same(k.eye.position, pass.eye.position) || !same(k.eye.forward, pass.eye.forward) ||
      !same(k.eye.up, pass.eye.up) || !sameColor(k.clear, pass.clearColor) ||
      !same(k.lightDirection, frame.lightDirection) || !sameColor(k.lightColor, frame.lightColor) ||
      !sameColor(k.ambient, frame.ambient))
    return false;
  for (std::size_t i = 0; i < k.items.size(); ++i) {
    const BackgroundCache::Item& was = k.items[i];
    const BackgroundDraw& now = pass.list.background[i];
    const Material& m = *now.draw.material;
    const Texture* texture = m.mainTexture.get();
    if (was.mesh != now.draw.mesh || was.material != &m || was.model != now.draw.model || was.blended != now.blended ||
        !sameColor(was.values.color, m.color) || was.texture != texture ||
        (texture && was.textureRevision != texture->revision()) || was.values.tileTexture != m.tileTexture ||
        was.values.shading != m.shading || !sameColor(was.values.deepColor, m.deepColor) ||
        was.values.depthScale != m.depthScale || was.values.smoothGround != m.smoothGround ||
        was.values.cullBackFaces != m.cullBackFaces)
      return false;
  }
  return true;
}

void GlBackend::RememberBackground(const CameraPass& pass, const FrameData& frame) {
  BackgroundCache& k = background_;
  k.items.clear();
  for (const BackgroundDraw& b : pass.list.background) {
    BackgroundCache::Item& item = k.items.emplace_back();
    const Material& m = *b.draw.material;
    item.mesh = b.draw.mesh;
    item.material = &m;
    item.values.color = m.color;
    item.values.tileTexture = m.tileTexture;
    item.values.shading = m.shading;
    item.values.deepColor = m.deepColor;
    item.values.depthScale = m.depthScale;
    item.values.smoothGround = m.smoothGround;
    item.values.cullBackFaces = m.cullBackFaces;
    item.texture = m.mainTexture.get();
    item.textureRevision = item.texture ? item.texture->revision() : 0;
    item.model = b.draw.model;
    item.blended = b.blended;
  }
  k.viewProj = pass.projection * pass.view;
  k.eye = pass.eye;
  k.clear = pass.clearColor;
  k.lightDirection = frame.lightDirection;
  k.lightColor = frame.lightColor;
  k.ambient = frame.ambient;
}

namespace {
// The triangle lists a mesh is drawn with: the element buffer's and the faceted one.
const std::vector<std::uint32_t>& DrawnList(const Mesh& mesh, const MeshGpu& gpu) {
  if (gpu.drawsOwnList) return mesh.drawTriangles();
  return gpu.derived ? gpu.derived->smoothIndices() : mesh.triangles();
}
const std::vector<std::uint32_t>& FacetedList(const MeshGpu& gpu) {
  static const std::vector<std::uint32_t> none;
  return gpu.derived ? gpu.derived->facetedIndices() : none;
}
}  // namespace

void GlBackend::RememberDrawn(const Mesh& mesh, const MeshGpu& gpu) {
  BackgroundCache::Drawn& d = background_.drawn[&mesh];
  d.revision = mesh.revision();
  d.positions = mesh.vertices();
  d.list = DrawnList(mesh, gpu);
  d.faceted = FacetedList(gpu);
}

GlBackend::LocalChange GlBackend::ChangedPart(const BackgroundDraw& item, const RenderSettings& settings,
                                              RenderStats& stats) {
  const Mesh& mesh = *item.draw.mesh;
  const LocalChange whole{true};
  auto it = background_.drawn.find(&mesh);
  if (it != background_.drawn.end() && it->second.revision == mesh.revision()) return {};
  const Material* material = item.draw.material;
  const MeshGpu* gpu = Upload(mesh, material->shading == Shading::Ground, !material->smoothGround, settings, stats);
  if (it == background_.drawn.end() || it->second.positions.size() != mesh.vertices().size() ||
      mesh.structureDirty()) {
    RememberDrawn(mesh, *gpu);
    return whole;
  }
  // What is drawn now against what was drawn, whoever sent the changes: the moved vertices, the
  // vertices sharing a triangle with one (their derived normals), and the triangles with a corner
  // among those; and the stretches where the triangle lists differ.
  BackgroundCache::Drawn& was = it->second;
  const std::vector<Vector3>& now = mesh.vertices();
  int first = 0, last = static_cast<int>(now.size());
  while (first < last && was.positions[first] == now[first]) ++first;
  while (last > first && was.positions[last - 1] == now[last - 1]) --last;
  int shadedBegin = first, shadedEnd = last;
  if (first < last) {
    const std::vector<std::uint32_t>& tri = mesh.triangles();
    for (std::size_t t = 0; t + 2 < tri.size(); t += 3) {
      const auto [lo, hi] = std::minmax({tri[t], tri[t + 1], tri[t + 2]});
      if (static_cast<int>(hi) < first || static_cast<int>(lo) >= last) continue;
      bool touches = false;
      for (int k = 0; k < 3; ++k) touches |= static_cast<int>(tri[t + k]) >= first && static_cast<int>(tri[t + k]) < last;
      if (!touches) continue;
      shadedBegin = std::min(shadedBegin, static_cast<int>(lo));
      shadedEnd = std::max(shadedEnd, static_cast<int>(hi) + 1);
    }
  }
  Vector3 lo(std::numeric_limits<float>::max()), hi(-std::numeric_limits<float>::max());
  auto addTriangle = [&](const std::uint32_t* t) {
    for (int k = 0; k < 3; ++k) {
      lo = glm::min(lo, glm::min(was.positions[t[k]], now[t[k]]));
      hi = glm::max(hi, glm::max(was.positions[t[k]], now[t[k]]));
    }
  };
  auto shaded = [&](std::uint32_t v) { return static_cast<int>(v) >= shadedBegin && static_cast<int>(v) < shadedEnd; };
  auto scan = [&](const std::vector<std::uint32_t>& before, const std::vector<std::uint32_t>& after) {
    if (shadedBegin < shadedEnd)
      for (const std::vector<std::uint32_t>* list : {&before, &after})
        for (std::size_t t = 0; t + 2 < list->size(); t += 3)
          if (shaded((*list)[t]) || shaded((*list)[t + 1]) || shaded((*list)[t + 2])) addTriangle(&(*list)[t]);
    // The stretch between the lists' common start and common end, in whole triangles.
    const std::size_t n = std::min(before.size(), after.size());
    std::size_t head = 0;
    while (head < n && before[head] == after[head]) ++head;
    if (head == before.size() && head == after.size()) return;
    std::size_t tail = 0;
    while (tail < n - head && before[before.size() - 1 - tail] == after[after.size() - 1 - tail]) ++tail;
    head -= head % 3;
    tail -= tail % 3;
    for (std::size_t t = head; t + 3 <= before.size() - tail; t += 3) addTriangle(&before[t]);
    for (std::size_t t = head; t + 3 <= after.size() - tail; t += 3) addTriangle(&after[t]);
  };
  scan(was.list, DrawnList(mesh, *gpu));
  scan(was.faceted, FacetedList(*gpu));
  RememberDrawn(mesh, *gpu);
  return {false, lo, hi};
}

PixelRect ScreenArea(const Vector3& lo, const Vector3& hi, const Matrix4& toClip, int width, int height) {
  const PixelRect whole{0, 0, width, height};
  // The box's corners on the screen, with two pixels more on each side for rounding.
  float x0 = std::numeric_limits<float>::max(), y0 = x0, x1 = -x0, y1 = -x0;
  for (int c = 0; c < 8; ++c) {
    const Vector4 p = toClip * Vector4(c & 1 ? hi.x : lo.x, c & 2 ? hi.y : lo.y, c & 4 ? hi.z : lo.z, 1);
    if (!(p.w > 1e-6f)) return whole;  // reaches behind the eye
    const float sx = (p.x / p.w * 0.5f + 0.5f) * static_cast<float>(width);
    const float sy = (p.y / p.w * 0.5f + 0.5f) * static_cast<float>(height);
    x0 = std::min(x0, sx), y0 = std::min(y0, sy), x1 = std::max(x1, sx), y1 = std::max(y1, sy);
  }
  PixelRect r{static_cast<int>(std::floor(x0)) - 2, static_cast<int>(std::floor(y0)) - 2,
              static_cast<int>(std::ceil(x1)) + 2, static_cast<int>(std::ceil(y1)) + 2};
  r.x0 = std::clamp(r.x0, 0, width), r.y0 = std::clamp(r.y0, 0, height);
  r.x1 = std::clamp(r.x1, 0, width), r.y1 = std::clamp(r.y1, 0, height);
  return r;
}

bool GlBackend::DrawKeptBackground(const CameraPass& pass, const FrameData& frame, const RenderSettings& settings,
                                   RenderStats& stats) {
  BackgroundCache& k = background_;
  const int w = pass.width, h = pass.height;
  if (!k.color) glGenTextures(1, &k.color);
  if (k.target.width != w || k.target.height != h) {
    glBindTexture(GL_TEXTURE_2D, k.color);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    EnsureTarget(k.target, k.color, w, h, depthFormat_);
    k.valid = false;
  }
  // Drawn for the window, the picture is kept in the window's row order (its first row in memory
  // is the top of the screen, where an offscreen target's is the bottom), so that its depth
  // copies under each frame as memory rather than by a draw over every pixel that turns it over
  // (2-3 ms at two llvmpipe threads). A change of order draws it whole.
  const bool upsideDown = clipControl_ && (drawFbo_ == 0 || settings.backgroundInWindowOrder);
  if (upsideDown != k.upsideDown) {
    k.upsideDown = upsideDown;
    k.valid = false;
  }
  PixelRect redraw;
  if (!SameBackground(pass, frame)) {
    redraw = {0, 0, w, h};
    RememberBackground(pass, frame);
  }
  const bool whole = !redraw.empty();
  if (!whole) {
    // Each mesh's change once, then where each object drawing it shows it.
    std::unordered_map<const Mesh*, LocalChange> changes;
    for (const BackgroundDraw& b : pass.list.background)
      if (!changes.count(b.draw.mesh)) changes[b.draw.mesh] = ChangedPart(b, settings, stats);
    const Matrix4 viewProj = pass.projection * pass.view;
    for (const BackgroundDraw& b : pass.list.background) {
      const LocalChange& c = changes[b.draw.mesh];
      if (c.whole) redraw = {0, 0, w, h};
      else if (c.lo.x <= c.hi.x) redraw.Add(ScreenArea(c.lo, c.hi, viewProj * b.draw.model, w, h));
    }
  }
  if (!redraw.empty()) {
    glBindFramebuffer(GL_FRAMEBUFFER, k.target.fbo);
    glViewport(0, 0, w, h);
    glEnable(GL_SCISSOR_TEST);
    // The scissor is in the target's rows; clip control turns over only what is drawn.
    glScissor(redraw.x0, upsideDown ? h - redraw.y1 : redraw.y0, redraw.x1 - redraw.x0, redraw.y1 - redraw.y0);
    if (upsideDown) glClipControl(GL_UPPER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    glClearColor(pass.clearColor.r, pass.clearColor.g, pass.clearColor.b, pass.clearColor.a);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    DrawBackground(pass, settings, stats);
    if (upsideDown) glClipControl(GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
    glDisable(GL_SCISSOR_TEST);
    for (const BackgroundDraw& b : pass.list.background)
      if (whole || !background_.drawn.count(b.draw.mesh)) RememberDrawn(*b.draw.mesh, meshes_.at(b.draw.mesh));
    k.valid = true;
  }
  // Depth first: as a copy of memory it waits for the picture's redraw, and then for nothing
  // else, while the colour's copy (a draw: the window's colour buffer takes no copy of memory)
  // rasterises as the frame goes on. The stencil goes with the depth when they share a buffer: a
  // copy of half a buffer is a draw.
  const GLbitfield stencil = depthFormat_ == GL_DEPTH24_STENCIL8 ? GL_STENCIL_BUFFER_BIT : 0;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, k.target.fbo);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFbo_);
  glBlitFramebuffer(0, upsideDown ? h : 0, w, upsideDown ? 0 : h, 0, 0, w, h, GL_DEPTH_BUFFER_BIT | stencil, GL_NEAREST);
  glBlitFramebuffer(0, upsideDown ? h : 0, w, upsideDown ? 0 : h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  glBindFramebuffer(GL_FRAMEBUFFER, drawFbo_);
  if (!k.checked) {
    k.checked = true;
    if (glGetError() != GL_NO_ERROR) {
      Log::Warning("render: the kept background cannot be copied to the screen; it is drawn every frame");
      k.broken = true;
      k.valid = false;
      return false;
    }
  }
  return true;
}

// =============================================================================================
// [output]

bool GlBackend::ReadPixels(std::vector<std::uint8_t>& rgba, int& width, int& height) {
  if (!screen_.fbo || !drawn_ || lastDirect_) return false;
  width = screen_.width;
  height = screen_.height;
  rgba.assign(static_cast<std::size_t>(width) * height * 4, 0);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, screen_.fbo);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  return glGetError() == GL_NO_ERROR;
}

void GlBackend::Present() {
  if (!drawn_) return;
  if (lastDirect_) {
    SDL_GL_SwapWindow(window_);
    return;
  }
  int dw = 1, dh = 1;
  SDL_GL_GetDrawableSize(window_, &dw, &dh);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, screen_.fbo);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glBlitFramebuffer(0, 0, screen_.width, screen_.height, 0, 0, dw, dh, GL_COLOR_BUFFER_BIT, GL_LINEAR);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  SDL_GL_SwapWindow(window_);
}

}  // namespace

std::unique_ptr<RenderBackend> CreateGlBackend(const RendererConfig& config, std::string& error) {
  auto backend = std::make_unique<GlBackend>();
  if (!backend->Prepare(config, error)) return nullptr;
  if (!config.openLater && !backend->Open(error)) return nullptr;
  return backend;
}

}  // namespace engine::detail
