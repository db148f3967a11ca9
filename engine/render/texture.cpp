// Textures: CPU pixels, image decoding (stb_image) and PNG writing (stb_image_write), and the
// overlay source registry the UI toolkit hands its batches through.
#include "engine/render/texture.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <optional>
#include <thread>

#include "engine/core/worker.h"

#include "engine/render/detail/backend.h"
#include "engine/render/overlay.h"
#include "engine/render/render.h"
#include "engine/render/render_texture.h"

// Static copies so they never clash with another library's stb symbols.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace engine {

namespace detail {
ResourceHooks& GetResourceHooks() {
  static ResourceHooks hooks;
  return hooks;
}
}  // namespace detail

struct Texture::Decoding {
  std::future<std::optional<std::vector<std::uint8_t>>> pixels;  // nullopt: not decoded there
  // A decode ahead: set by whichever begins it first, its helper or a frame that needs the
  // pixels before the helper got to them (the frame then decodes them itself, not waiting).
  std::shared_ptr<std::atomic<bool>> begun;
};

Texture::Texture() = default;

Texture::~Texture() {
  if (backendHandle != 0 && detail::GetResourceHooks().releaseTexture) detail::GetResourceHooks().releaseTexture(this);
}

Texture::Texture(int width, int height, std::vector<std::uint8_t> pixels, Channels channels) : channels_(channels) {
  SetPixels(width, height, std::move(pixels));
}

void Texture::SetPixels(int width, int height, std::vector<std::uint8_t> pixels) {
  const std::size_t needed = static_cast<std::size_t>(std::max(width, 0)) * std::max(height, 0) * bytesPerPixel();
  if (width < 0 || height < 0 || pixels.size() != needed) {
    Log::Errorf("render: texture '{}': {}x{} needs {} bytes, got {}; keeping the old image", name(), width, height,
                needed, pixels.size());
    return;
  }
  width_ = width;
  height_ = height;
  pixels_ = std::move(pixels);
  decoding_.reset();  // a decode still running made the old image
  encoded_.clear();
  encoded_.shrink_to_fit();
  ++revision_;
}

namespace {

// Rows bottom to top, as textures keep them; false when the bytes do not decode.
bool Decode(const std::vector<std::uint8_t>& bytes, int width, int height, std::vector<std::uint8_t>& pixels) {
  int w = 0, h = 0, channels = 0;
  stbi_uc* decoded = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels, 4);
  if (!decoded) return false;
  if (w != width || h != height) {
    stbi_image_free(decoded);
    return false;
  }
  // Image files list rows top to bottom; textures keep them bottom to top.
  const std::size_t row = static_cast<std::size_t>(w) * 4;
  pixels.resize(row * h);
  for (int y = 0; y < h; ++y) std::memcpy(&pixels[row * (h - 1 - y)], decoded + row * y, row);
  stbi_image_free(decoded);
  return true;
}

// Kept threads: one made while another thread loads a large library waits for the loader's
// lock (see engine/core/worker.h), and a frame that decodes must not. Made at the first decode
// that needs them, which in a game is its first frame.
std::vector<std::unique_ptr<Worker>>& DecodeWorkers() {
  static std::vector<std::unique_ptr<Worker>> workers = [] {
    const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
    std::vector<std::unique_ptr<Worker>> made;
    for (unsigned k = 0; k < std::min(cores - 1, 8u); ++k) made.push_back(std::make_unique<Worker>());
    return made;
  }();
  return workers;
}

// Decodes ahead of a show run on a thread of their own in idle processor time only: nobody waits
// for them, and at full priority a still's 5-15 ms decode takes a core from the renderer's
// threads in whatever frames it falls on. A frame that needs one before it is done decodes it
// itself (see Decoding::begun), so the low priority never holds a frame.
Worker& AheadWorker() {
  static Worker worker;
  static const bool lowered = (worker.RunInIdleTime(), true);
  (void)lowered;
  return worker;
}

}  // namespace

void Texture::StartDecode(bool unhurried) const {
  if (pixelsResident()) return;
  const bool ahead = unhurried;
  if (decoding_) {
    // An unhurried decode that is not done moves to the frame's threads when the frame needs it.
    if (ahead || !decoding_->begun) return;
    if (decoding_->begun->exchange(true) && decoding_->pixels.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
      return;
    decoding_.reset();
  }
  static std::atomic<std::size_t> next{0};
  auto& workers = DecodeWorkers();
  Worker& worker = ahead ? AheadWorker() : *workers[next.fetch_add(1) % workers.size()];
  // The job owns copies: the texture may be destroyed before it runs.
  decoding_ = std::make_unique<Decoding>();
  if (ahead) decoding_->begun = std::make_shared<std::atomic<bool>>(false);
  decoding_->pixels = worker.Run([bytes = encoded_, w = width_, h = height_,
                                  begun = decoding_->begun]() -> std::optional<std::vector<std::uint8_t>> {
    if (begun && begun->exchange(true)) return std::nullopt;  // taken back by a frame
    std::vector<std::uint8_t> pixels;
    if (!Decode(bytes, w, h, pixels)) return std::nullopt;
    return pixels;
  });
}

bool Texture::TakeDecoded() const {
  if (!decoding_) return false;
  if (decoding_->begun && (!decoding_->begun->exchange(true) ||
                           decoding_->pixels.wait_for(std::chrono::seconds(0)) != std::future_status::ready)) {
    // Not begun, or begun but not done: the caller decodes them now. A frame never waits for
    // the idle-time thread, which a busy machine may not run for a long while; its result, if
    // any, is let go.
    decoding_.reset();
    return false;
  }
  std::optional<std::vector<std::uint8_t>> made = decoding_->pixels.get();
  decoding_.reset();
  if (!made) return false;
  pixels_ = std::move(*made);
  return true;
}

void Texture::DecodeAhead(bool unhurried) const {
  // Only a drawing backend sets the release hook: without one nothing would take the pixels.
  // One already uploaded needs none (they were let go after the upload).
  if (!detail::GetResourceHooks().releaseTexture || (backendHandle != 0 && backendRevision == revision_)) return;
  StartDecode(unhurried);
}

namespace {
// Textures waiting for UploadAhead's upload, in the order asked.
std::vector<Ref<const Texture>>& UploadsAhead() {
  static std::vector<Ref<const Texture>> queue;
  return queue;
}
bool Uploaded(const Texture& t) { return t.backendHandle != 0 && t.backendRevision == t.revision(); }
}  // namespace

void Texture::UploadAhead() const {
  if (!detail::GetResourceHooks().releaseTexture || Uploaded(*this)) return;
  StartDecode(true);
  auto& queue = UploadsAhead();
  if (std::none_of(queue.begin(), queue.end(), [this](const Ref<const Texture>& r) { return r.get() == this; }))
    queue.emplace_back(this);
}

bool Texture::pixelsReady() const {
  return pixelsResident() || (decoding_ && decoding_->pixels.wait_for(std::chrono::seconds(0)) == std::future_status::ready);
}

namespace detail {
const Texture* NextUploadAhead() {
  auto& queue = UploadsAhead();
  std::erase_if(queue, [](const Ref<const Texture>& r) { return !r || Uploaded(*r); });
  const auto ready = std::find_if(queue.begin(), queue.end(), [](const Ref<const Texture>& r) { return r->pixelsReady(); });
  if (ready == queue.end()) return nullptr;
  const Texture* t = ready->get();
  queue.erase(ready);
  return t;
}
}  // namespace detail

const std::vector<std::uint8_t>& Texture::pixels() const {
  if (pixels_.empty() && !encoded_.empty() && !TakeDecoded()) {
    if (!Decode(encoded_, width_, height_, pixels_)) {
      Log::Errorf("render: image '{}' is damaged ({}); drawn transparent", name(), stbi_failure_reason());
      pixels_.assign(static_cast<std::size_t>(width_) * height_ * 4, 0);
    }
  }
  return pixels_;
}

std::vector<std::uint8_t>& Texture::EditPixels() {
  pixels();
  encoded_.clear();
  encoded_.shrink_to_fit();
  ++revision_;
  return pixels_;
}

void Texture::DecodePending(const std::vector<const Texture*>& textures) {
  std::vector<const Texture*> pending;
  for (const Texture* t : textures)
    if (t && !t->pixelsResident() && std::find(pending.begin(), pending.end(), t) == pending.end()) pending.push_back(t);
  if (pending.size() < 2) return;  // one decodes as fast on this thread when it is asked for
  for (const Texture* t : pending) t->StartDecode(false);
  for (const Texture* t : pending) t->pixels();  // waits for each; a damaged one logs and draws transparent
}

void Texture::ReleaseDecodedPixels() {
  if (encoded_.empty()) return;
  pixels_.clear();
  pixels_.shrink_to_fit();
}

void Texture::ReleaseUploaded() {
  if (backendHandle != 0 && detail::GetResourceHooks().releaseTexture) detail::GetResourceHooks().releaseTexture(this);
  backendHandle = 0;
  backendRevision = 0;
}

std::unique_ptr<Texture> Texture::FromImageBytes(const std::uint8_t* data, std::size_t size, const std::string& name) {
  if (!data || size == 0 || size > static_cast<std::size_t>(INT32_MAX)) {
    Log::Errorf("render: image '{}' is empty or too large", name);
    return nullptr;
  }
  int w = 0, h = 0, channels = 0;
  if (!stbi_info_from_memory(data, static_cast<int>(size), &w, &h, &channels)) {
    Log::Errorf("render: '{}' is not a PNG or JPEG image ({})", name, stbi_failure_reason());
    return nullptr;
  }
  // stb_image's own limit, checked here so a decode later cannot fail on size alone.
  if (w <= 0 || h <= 0 || w > (1 << 24) || h > (1 << 24) || static_cast<std::uint64_t>(w) * h > (1u << 28)) {
    Log::Errorf("render: image '{}' is {}x{}: too large", name, w, h);
    return nullptr;
  }
  auto texture = std::make_unique<Texture>();
  texture->SetName(name);
  texture->width_ = w;
  texture->height_ = h;
  texture->encoded_.assign(data, data + size);
  return texture;
}

bool WritePng(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgba) {
  if (width <= 0 || height <= 0 || rgba.size() != static_cast<std::size_t>(width) * height * 4) return false;
  const int stride = width * 4;
  // Our rows run bottom to top; PNG's top to bottom: start at the last row with a negative stride.
  return stbi_write_png(path.c_str(), width, height, 4, rgba.data() + static_cast<std::size_t>(stride) * (height - 1),
                        -stride) != 0;
}

// ---------------------------------------------------------------------------------------------
// RenderTexture

RenderTexture::RenderTexture(int width, int height)
    : requestedWidth(std::max(1, width)), requestedHeight(std::max(1, height)) {
  Create();
}

void RenderTexture::Create() {
  requestedWidth = std::max(1, requestedWidth);
  requestedHeight = std::max(1, requestedHeight);
  if (IsCreated()) return;
  SetPixels(requestedWidth, requestedHeight,
            std::vector<std::uint8_t>(static_cast<std::size_t>(requestedWidth) * requestedHeight * 4, 0));
}

void RenderTexture::Release() { ReleaseUploaded(); }

// ---------------------------------------------------------------------------------------------
// Overlay sources

namespace {
std::vector<OverlaySource*>& Sources() {
  static std::vector<OverlaySource*> sources;
  return sources;
}
}  // namespace

void RegisterOverlaySource(OverlaySource* source) {
  auto& s = Sources();
  if (source && std::find(s.begin(), s.end(), source) == s.end()) s.push_back(source);
}

void UnregisterOverlaySource(OverlaySource* source) { std::erase(Sources(), source); }

std::vector<OverlaySource*> OverlaySources() {
  std::vector<OverlaySource*> out = Sources();
  // Stable: equal orders draw in registration order.
  std::stable_sort(out.begin(), out.end(),
                   [](const OverlaySource* a, const OverlaySource* b) { return a->overlayOrder() < b->overlayOrder(); });
  return out;
}

}  // namespace engine
