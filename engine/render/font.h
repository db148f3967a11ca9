#pragma once
// Font: a TrueType face (with an optional bold face) whose glyphs are rasterised on demand into
// one grey-and-alpha atlas texture, and the text layout both the user-interface Text and the 3D TextMesh
// draw from: alignment in a box, size, colour, line spacing, word wrapping and rich-text tags.
//
// Rich text (when TextStyle::richText is on): <b>..</b>, <color=#rrggbb>..</color> (also
// #rrggbbaa and the names red, green, blue, white, black, yellow, cyan, magenta, grey, orange),
// <size=N>..</size> with N in the same units as fontSize. A tag that is malformed, unknown or
// closes something not open is shown as plain text. With richText off every character shows.
//
// Units: layout is in "units" (canvas units for the UI, world units for a TextMesh); glyph bitmaps
// are rasterised at fontSize * pixelsPerUnit pixels so they stay crisp on a scaled canvas.
// Fonts load from .ttf files through Resources ("fonts/DejaVuSans"; a sibling "<stem>-Bold.ttf"
// becomes the bold face) once RegisterFontLoader() has run. Built as target engine_font.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/core/core.h"

namespace engine {

class Texture;
namespace detail {
struct FontSource;  // a face's bytes, read or mapped
}

enum class TextAnchor {
  UpperLeft, UpperCenter, UpperRight,
  MiddleLeft, MiddleCenter, MiddleRight,
  LowerLeft, LowerCenter, LowerRight,
};

struct TextStyle {
  float fontSize = 14;         // units per em; typical 14..64 on a 540x960 canvas
  Color color = Color::White();  // colour of text outside <color> tags
  TextAnchor alignment = TextAnchor::UpperLeft;
  bool richText = true;
  bool wrap = true;            // break lines at the box width (only when the box width is > 0)
  float lineSpacing = 1;       // multiplies the font's line height
  float pixelsPerUnit = 1;     // screen pixels per layout unit (the canvas scale factor)
};

// One glyph to draw: a rectangle in layout units, relative to the box's bottom-left, y up.
struct TextQuad {
  Vector2 min{0}, max{0};
  Vector2 uvMin{0}, uvMax{0};  // in the font's atlas, (0, 0) bottom-left
  Color color;
  bool tagged = false;  // the colour came from a <color> tag rather than TextStyle::color
};

struct TextLayout {
  std::vector<TextQuad> quads;
  std::vector<float> lineWidths;  // advance width of each line, in units
  Vector2 size{0};                // widest line by the summed line heights
  std::uint64_t atlasGeneration = 0;  // the atlas generation the UVs belong to
  int lineCount() const { return static_cast<int>(lineWidths.size()); }
};

class Font : public Asset {
  ENGINE_OBJECT(Font)

 public:
  Font();
  ~Font() override;

  // A font from TrueType bytes; nullptr with a logged error when the bytes are not a font.
  // `boldTtf` may be empty: bold text then uses the regular face.
  static std::unique_ptr<Font> FromBytes(std::vector<std::uint8_t> ttf, std::string name,
                                         std::vector<std::uint8_t> boldTtf = {});
  // A font from TrueType files, mapped rather than read where the system allows (only the pages
  // a layout reaches come into memory, and a file two fonts load is mapped once). nullptr when
  // `file` cannot be read, or (logged) is not a font. `boldFile` may be empty. A mapped file must
  // not be rewritten in place while a font uses it (a replacement is a new file: it is mapped anew).
  static std::unique_ptr<Font> FromFile(const std::filesystem::path& file, std::string name,
                                        const std::filesystem::path& boldFile = {});
  // The bundled DejaVu Sans ("fonts/DejaVuSans"); nullptr (logged) when the file is missing.
  static Font* Default();

  // Vertical metrics for a size in units: ascent above the baseline (positive), descent below it
  // (negative), and the distance between baselines.
  float Ascent(float fontSize) const;
  float Descent(float fontSize) const;
  float LineHeight(float fontSize) const;

  // Lays `text` (UTF-8) out in a box of `box` units (bottom-left at 0, 0). A zero-sized box is a
  // point: alignment then places the text around (0, 0) and nothing wraps.
  TextLayout Layout(std::string_view text, const TextStyle& style, Vector2 box = Vector2(0));
  // The atlas all layouts' UVs refer to. Never null for a valid font.
  Texture* atlas() const { return atlas_.get(); }
  // Bumped when the atlas is repacked (it filled up); layouts of an older generation must be redone.
  std::uint64_t atlasGeneration() const { return generation_; }

  template <class V>
  void Visit(V& v) {
    Asset::Visit(v);
  }

 private:
  struct Face;
  struct Glyph {
    Vector2 min{0}, max{0};  // bitmap box in units relative to pen and baseline, y up
    Vector2 uvMin{0}, uvMax{0};
    bool hasBitmap = false;
  };
  struct Item;

  static std::unique_ptr<Font> FromSources(detail::FontSource regular, std::string name,
                                           std::optional<detail::FontSource> bold);
  const Face& FaceFor(bool bold) const;
  const Glyph& GetGlyph(bool bold, std::uint32_t codepoint, int pixelSize);
  bool Pack(int w, int h, int& x, int& y);
  void Repack(int newHeight);

  std::unique_ptr<Face> regular_;
  std::unique_ptr<Face> bold_;
  std::unique_ptr<Texture> atlas_;  // glyphs are drawn straight into its pixels
  // Starts small (256 KiB) and doubles in height as glyphs need room.
  int atlasWidth_ = 1024, atlasHeight_ = 64;
  int shelfX_ = 0, shelfY_ = 0, shelfHeight_ = 0;
  std::uint64_t generation_ = 1;
  std::unordered_map<std::uint64_t, Glyph> glyphs_;
};

// Lets Resources load .ttf files as Font assets. Safe to call more than once.
void RegisterFontLoader();

}  // namespace engine

ENGINE_ENUM_NAMES(engine::TextAnchor, {engine::TextAnchor::UpperLeft, "UpperLeft"},
                  {engine::TextAnchor::UpperCenter, "UpperCenter"}, {engine::TextAnchor::UpperRight, "UpperRight"},
                  {engine::TextAnchor::MiddleLeft, "MiddleLeft"}, {engine::TextAnchor::MiddleCenter, "MiddleCenter"},
                  {engine::TextAnchor::MiddleRight, "MiddleRight"}, {engine::TextAnchor::LowerLeft, "LowerLeft"},
                  {engine::TextAnchor::LowerCenter, "LowerCenter"}, {engine::TextAnchor::LowerRight, "LowerRight"})
