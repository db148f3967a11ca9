#pragma once
// RenderTexture: a texture that a camera (cameras' targetTexture) or a video player draws into,
// and that raw images and materials show like any texture. The GPU side is made on first use and
// freed by Release() or destruction. A video writes frames with SetPixels; a camera's output stays
// on the GPU (pixels() then holds the last CPU-side frame only).
#include "engine/render/texture.h"

namespace engine {

class RenderTexture : public Texture {
  ENGINE_OBJECT(RenderTexture)

 public:
  RenderTexture() : RenderTexture(256, 256) {}
  // Pixels, typically a power of two or the video's size; values below 1 are clamped to 1.
  RenderTexture(int width, int height);

  // Makes the CPU-side image match the requested size (cleared to transparent black) when it
  // does not; the backend calls it before drawing into the texture.
  void Create();
  bool IsCreated() const { return width() == requestedWidth && height() == requestedHeight; }
  // Frees the GPU side (it is made again on next use) — the host engine's Release.
  void Release();

  // Requested size (content files set these; Create applies them).
  int requestedWidth = 256;
  int requestedHeight = 256;

  template <class V>
  void Visit(V& v) {
    Texture::Visit(v);
    v("width", requestedWidth);
    v("height", requestedHeight);
  }
};

}  // namespace engine
