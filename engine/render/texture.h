#pragma once
// Texture: an RGBA8 image that can be drawn. Pixels live on the CPU side; the active backend
// uploads them on first use and again after SetPixels. In headless runs nothing is uploaded.
// A texture is an engine object: Destroy() or its owner's unique_ptr frees it, and any Ref to it
// reads empty afterwards.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/core.h"

namespace engine {

class Texture : public Asset {
  ENGINE_OBJECT(Texture)

 public:
  Texture() = default;
  ~Texture() override;
  // RGBA8, rows bottom to top (OpenGL order); `pixels` must hold width * height * 4 bytes.
  Texture(int width, int height, std::vector<std::uint8_t> pixels);

  // Decodes PNG or JPEG bytes; nullptr with a logged error when they are not an image.
  static std::unique_ptr<Texture> FromImageBytes(const std::uint8_t* data, std::size_t size, const std::string& name);

  int width() const { return width_; }
  int height() const { return height_; }
  const std::vector<std::uint8_t>& pixels() const { return pixels_; }
  void SetPixels(int width, int height, std::vector<std::uint8_t> pixels);
  // Bumped by every SetPixels; backends re-upload when it differs from what they hold.
  std::uint64_t revision() const { return revision_; }

  // Linear filtering (true) or nearest; clamp at edges (true) or repeat.
  bool linear = true;
  bool clamp = true;

  template <class V>
  void Visit(V& v) {
    Asset::Visit(v);
    v("linear", linear);
    v("clamp", clamp);
  }

  // Backend-owned handle (a GL texture name); 0 until uploaded. Only backends touch it.
  std::uint32_t backendHandle = 0;
  std::uint64_t backendRevision = 0;

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<std::uint8_t> pixels_;
  std::uint64_t revision_ = 1;
};

}  // namespace engine
