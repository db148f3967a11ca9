#pragma once
// Texture: an RGBA8 image that can be drawn, or a grey one (two bytes per pixel, grey and alpha:
// a glyph atlas). Pixels live on the CPU side; the active backend
// uploads them on first use and again after SetPixels. In headless runs nothing is uploaded.
// A texture made from image bytes keeps those (compressed) bytes and decodes them only when its
// pixels are first needed (usually its first upload); once uploaded the decoded copy is let go
// and made again if asked for, so an image costs its pixels once, in the GL driver.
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
  Texture();
  ~Texture() override;
  // Bytes per pixel: RGBA8, or grey and alpha (drawn as RGBA with red, green and blue the grey).
  enum class Channels : std::uint8_t { Rgba = 4, GreyAlpha = 2 };
  // Rows bottom to top (OpenGL order); `pixels` must hold width * height * bytes per pixel.
  Texture(int width, int height, std::vector<std::uint8_t> pixels, Channels channels = Channels::Rgba);

  // A texture of PNG or JPEG bytes (copied); nullptr with a logged error when they are not an
  // image. Only the header is read here: the size is known at once, the pixels on first use.
  // Bytes that turn out damaged past the header decode as transparent pixels, with a logged error.
  static std::unique_ptr<Texture> FromImageBytes(const std::uint8_t* data, std::size_t size, const std::string& name);

  int width() const { return width_; }
  int height() const { return height_; }
  // Decodes an image texture's bytes if needed. The reference is valid until the next frame is
  // drawn or SetPixels: copy what you keep longer.
  const std::vector<std::uint8_t>& pixels() const;
  // In the texture's own channels (an image's are RGBA).
  void SetPixels(int width, int height, std::vector<std::uint8_t> pixels);
  Channels channels() const { return channels_; }
  int bytesPerPixel() const { return static_cast<int>(channels_); }
  // The pixels to change in place (a glyph atlas adding glyphs): counts as a new revision, so
  // call it again before each batch of changes. Valid until SetPixels.
  std::vector<std::uint8_t>& EditPixels();
  // For backends, after uploading: frees the decoded pixels of an image texture (they decode
  // again if asked for). Textures filled with SetPixels keep theirs: nothing could remake them.
  void ReleaseDecodedPixels();
  bool pixelsResident() const { return !pixels_.empty() || encoded_.empty(); }
  // Lets the backend drop its uploaded copy, for an image no longer shown that stays loaded (a
  // splash screen's logo, cached for the life of the engine): drawn again, it is decoded and
  // uploaded again.
  void ReleaseUploaded();
  // Decodes those of `textures` whose pixels wait for it, several at once on kept helper threads
  // (decoding touches nothing but each texture's own bytes), and returns when all are done. A
  // frame about to upload a dozen new images pays for the largest instead of their sum.
  static void DecodePending(const std::vector<const Texture*>& textures);
  // Starts decoding an image texture's bytes on a kept helper thread, for an image about to be
  // shown: the frame that first draws it then finds its pixels made instead of decoding them in
  // the frame (it waits only for what is left). `unhurried`, for one shown seconds later at the
  // earliest (a house ad's, while its media download): on one thread below the normal priority,
  // which takes no core from the frames meanwhile; a frame that needs it before that thread is
  // done decodes it itself. Nothing happens while no window draws, so headless runs decode as before.
  void DecodeAhead(bool unhurried = false) const;
  // For an image shown soon (a view's, before the view is made): decodes it as an unhurried
  // DecodeAhead does, and a frame after that, once its pixels are made, uploads it (one image
  // a frame, at the end of the frame's drawing), so the frame that first draws it neither decodes
  // nor uploads it. Nothing happens while no window draws.
  void UploadAhead() const;
  // Whether pixels() returns without decoding: they are resident, or a helper has made them.
  bool pixelsReady() const;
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
  Channels channels_ = Channels::Rgba;
  struct Decoding;  // a decode running on a helper thread, taken by the next pixels()
  // On the frame's kept threads, or `unhurried` on a low-priority one (see DecodeAhead).
  void StartDecode(bool unhurried) const;
  bool TakeDecoded() const;

  mutable std::vector<std::uint8_t> pixels_;
  mutable std::unique_ptr<Decoding> decoding_;
  std::vector<std::uint8_t> encoded_;  // the image file's bytes; empty once SetPixels replaced them
  std::uint64_t revision_ = 1;
};

}  // namespace engine
