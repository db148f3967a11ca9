// Font: glyph atlas and text layout.
// Sections: [faces] TrueType parsing with stb_truetype; [atlas] shelf packing and repacking;
// [rich text] tag parsing into styled items; [layout] line breaking and placement; [loader].
#include "engine/render/font.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstdlib>
#include <map>
#include <optional>
#include <span>

#include "engine/render/texture.h"

// Static so our copy never clashes with another library's stb_truetype symbols.
#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb/stb_truetype.h>

namespace engine {

// ---------------------------------------------------------------------------------------------
// [faces]
namespace {

using Bytes = std::span<const std::uint8_t>;

std::uint32_t Be16(Bytes b, std::size_t at) { return (b[at] << 8) | b[at + 1]; }
std::uint32_t Be32(Bytes b, std::size_t at) {
  return (std::uint32_t(b[at]) << 24) | (std::uint32_t(b[at + 1]) << 16) | (b[at + 2] << 8) | b[at + 3];
}

// Whether every table that stb_truetype reads from a TrueType face lies inside the file: the
// table directory, the fixed-size headers, the glyph index and metrics arrays sized by their
// counts, each glyph's outline, the character maps and the kerning pairs. Only outline (glyf)
// faces are accepted, as stb's own loader does.
bool TablesFit(Bytes b, std::size_t face) {
  const std::uint64_t size = b.size();
  if (face + 12 > size) return false;
  const std::uint32_t count = Be16(b, face + 4);
  if (face + 12 + 16ull * count > size) return false;
  struct Extent { std::size_t at = 0; std::uint64_t length = 0; bool found = false; };
  auto table = [&](const char* tag) {
    Extent e;
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::size_t rec = face + 12 + 16 * i;
      if (std::equal(tag, tag + 4, b.begin() + static_cast<std::ptrdiff_t>(rec))) {
        e = {Be32(b, rec + 8), Be32(b, rec + 12), true};
        break;
      }
    }
    return e;
  };
  // Every table, including those only some texts reach (kerning by position), lies in the file.
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t rec = face + 12 + 16 * i;
    if (std::uint64_t(Be32(b, rec + 8)) + Be32(b, rec + 12) > size) return false;
  }
  const Extent head = table("head"), hhea = table("hhea"), maxp = table("maxp"), hmtx = table("hmtx");
  const Extent loca = table("loca"), glyf = table("glyf"), cmap = table("cmap"), kern = table("kern");
  if (!head.found || !hhea.found || !maxp.found || !hmtx.found || !loca.found || !glyf.found || !cmap.found)
    return false;
  if (head.length < 54 || hhea.length < 36 || maxp.length < 6 || cmap.length < 4) return false;

  const std::uint32_t glyphs = Be16(b, maxp.at + 4);
  const std::uint32_t longMetrics = Be16(b, hhea.at + 34);
  if (longMetrics == 0 || longMetrics > glyphs) return false;
  if (4ull * longMetrics + 2ull * (glyphs - longMetrics) > hmtx.length) return false;
  const bool longOffsets = Be16(b, head.at + 50) != 0;
  const std::uint64_t entry = longOffsets ? 4 : 2;
  if (entry * (glyphs + 1ull) > loca.length) return false;
  for (std::uint32_t g = 0; g <= glyphs; ++g) {
    const std::uint64_t at = longOffsets ? Be32(b, loca.at + 4 * g) : 2ull * Be16(b, loca.at + 2 * g);
    if (at > glyf.length) return false;
  }

  const std::uint32_t maps = Be16(b, cmap.at + 2);
  if (4ull + 8ull * maps > cmap.length) return false;
  for (std::uint32_t i = 0; i < maps; ++i) {
    const std::uint64_t sub = Be32(b, cmap.at + 4 + 8 * i + 4);  // after platform and encoding ids
    if (sub + 4 > cmap.length) return false;
    const std::size_t at = cmap.at + sub;
    const std::uint32_t format = Be16(b, at);
    std::uint64_t length = 0;
    if (format == 12 || format == 13) {
      if (sub + 16 > cmap.length) return false;
      length = 16 + 12ull * Be32(b, at + 12);
    } else {
      length = Be16(b, at + 2);
    }
    if (sub + length > cmap.length) return false;
  }
  if (kern.found) {
    // stb reads the first subtable's header, and its pairs only for a horizontal format-0 table.
    if (kern.length < 10) return false;
    if (Be16(b, kern.at + 2) >= 1 && Be16(b, kern.at + 8) == 1 && 18 + 6ull * Be16(b, kern.at + 10) > kern.length)
      return false;
  }
  return true;
}

}  // namespace

namespace detail {
// The bytes of a font file, read into memory or mapped from the file.
struct FontSource {
  std::shared_ptr<const void> owner;  // keeps `bytes` valid
  std::span<const std::uint8_t> bytes;
};
}  // namespace detail

namespace {
using detail::FontSource;

FontSource FromVector(std::vector<std::uint8_t> v) {
  auto owned = std::make_shared<const std::vector<std::uint8_t>>(std::move(v));
  return {owned, Bytes(owned->data(), owned->size())};
}

}  // namespace

struct Font::Face {
  FontSource source;
  stbtt_fontinfo info{};
  float unitsPerEm = 2048;
  int ascent = 0, descent = 0, lineGap = 0;  // font units

  bool Init() {
    const Bytes bytes = source.bytes;
    if (bytes.size() < 12) return false;
    const int offset = stbtt_GetFontOffsetForIndex(bytes.data(), 0);
    // stb_truetype trusts every offset in the file; a truncated or damaged one would be read
    // past its end, so the tables it reaches are checked against the file first.
    if (offset < 0 || !TablesFit(bytes, static_cast<std::size_t>(offset))) return false;
    if (!stbtt_InitFont(&info, bytes.data(), offset)) return false;
    stbtt_GetFontVMetrics(&info, &ascent, &descent, &lineGap);
    // ScaleForMappingEmToPixels(1) is 1 / unitsPerEm.
    const float s = stbtt_ScaleForMappingEmToPixels(&info, 1.0f);
    if (!(s > 0)) return false;
    unitsPerEm = 1.0f / s;
    return true;
  }
  float Scale(float size) const { return size / unitsPerEm; }
};

namespace {
constexpr int kMaxAtlasHeight = 4096;
constexpr int kMaxPixelSize = 512;
constexpr int kPadding = 1;

std::uint64_t GlyphKey(bool bold, std::uint32_t cp, int px) {
  return (std::uint64_t(bold) << 63) | (std::uint64_t(px) << 32) | cp;
}

// Decodes one UTF-8 sequence at text[i], advancing i; malformed input gives U+FFFD.
std::uint32_t NextCodepoint(std::string_view text, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(text[i++]);
  if (b0 < 0x80) return b0;
  int extra = b0 >= 0xF0 && b0 < 0xF8 ? 3 : b0 >= 0xE0 ? 2 : b0 >= 0xC2 && b0 < 0xE0 ? 1 : -1;
  if (extra < 0 || (b0 >= 0xF8)) return 0xFFFD;
  std::uint32_t cp = b0 & (0x3F >> extra);
  for (int k = 0; k < extra; ++k) {
    if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (static_cast<unsigned char>(text[i++]) & 0x3F);
  }
  const std::uint32_t minimum[] = {0, 0x80, 0x800, 0x10000};
  if (cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
  return cp;
}

std::optional<Color> ParseColor(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
  if (!v.empty() && v[0] == '#') {
    if (v.size() != 7 && v.size() != 9) return std::nullopt;
    unsigned value = 0;
    for (std::size_t i = 1; i < v.size(); ++i) {
      const char c = v[i];
      const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0) return std::nullopt;
      value = value * 16 + static_cast<unsigned>(d);
    }
    if (v.size() == 7) value = (value << 8) | 0xFF;
    return Color(((value >> 24) & 255) / 255.0f, ((value >> 16) & 255) / 255.0f, ((value >> 8) & 255) / 255.0f,
                 (value & 255) / 255.0f);
  }
  static const std::pair<std::string_view, Color> kNames[] = {
      {"red", {1, 0, 0}},          {"green", {0, 0.5f, 0}}, {"blue", {0, 0, 1}},  {"white", {1, 1, 1}},
      {"black", {0, 0, 0}},        {"yellow", {1, 1, 0}},   {"cyan", {0, 1, 1}},  {"magenta", {1, 0, 1}},
      {"grey", {0.5f, 0.5f, 0.5f}}, {"orange", {1, 0.65f, 0}},
  };
  for (const auto& [n, c] : kNames)
    if (v == n) return c;
  return std::nullopt;
}

std::optional<float> ParseSize(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
  if (v.empty() || v.size() > 12) return std::nullopt;
  std::string s(v);
  char* end = nullptr;
  const float f = std::strtof(s.c_str(), &end);
  if (end != s.c_str() + s.size() || !(f > 0) || !std::isfinite(f)) return std::nullopt;
  return f;
}
}  // namespace

Font::Font() = default;
Font::~Font() = default;

std::unique_ptr<Font> Font::FromBytes(std::vector<std::uint8_t> ttf, std::string name, std::vector<std::uint8_t> boldTtf) {
  std::optional<FontSource> bold;
  if (!boldTtf.empty()) bold = FromVector(std::move(boldTtf));
  return FromSources(FromVector(std::move(ttf)), std::move(name), std::move(bold));
}

std::unique_ptr<Font> Font::FromSources(FontSource regular, std::string name, std::optional<FontSource> bold) {
  auto font = std::make_unique<Font>();
  font->SetName(name);
  font->regular_ = std::make_unique<Face>();
  font->regular_->source = std::move(regular);
  if (!font->regular_->Init()) {
    Log::Errorf("font: '{}' is not a TrueType font", name);
    return nullptr;
  }
  if (bold) {
    font->bold_ = std::make_unique<Face>();
    font->bold_->source = std::move(*bold);
    if (!font->bold_->Init()) {
      Log::Warningf("font: the bold face of '{}' is not a TrueType font; bold text uses the regular face", name);
      font->bold_.reset();
    }
  }
  // Glyphs are white with coverage as alpha, the space between them transparent black (which
  // filtering blends into their edges): grey and alpha hold that in half of RGBA's bytes.
  font->atlas_ = std::make_unique<Texture>(font->atlasWidth_, font->atlasHeight_,
                                           std::vector<std::uint8_t>(std::size_t(font->atlasWidth_) * font->atlasHeight_ * 2, 0),
                                           Texture::Channels::GreyAlpha);
  font->atlas_->SetName(name + " atlas");
  return font;
}

Font* Font::Default() {
  // The other bundled face stands in when the usual one cannot be read; a face that failed is
  // not loaded (and reported) again on every frame that draws text.
  static const char* const kPaths[] = {"fonts/DejaVuSans", "fonts/DejaVuSans-Bold"};
  static bool failed[std::size(kPaths)] = {};
  static std::filesystem::path failedUnder;
  if (failedUnder != Resources::root()) {
    failedUnder = Resources::root();
    std::fill(std::begin(failed), std::end(failed), false);
  }
  for (std::size_t i = 0; i < std::size(kPaths); ++i) {
    if (failed[i]) continue;
    if (Font* font = Resources::Load<Font>(kPaths[i])) return font;
    failed[i] = true;
  }
  return nullptr;
}

const Font::Face& Font::FaceFor(bool bold) const { return bold && bold_ ? *bold_ : *regular_; }

float Font::Ascent(float fontSize) const { return regular_->ascent * regular_->Scale(fontSize); }
float Font::Descent(float fontSize) const { return regular_->descent * regular_->Scale(fontSize); }
float Font::LineHeight(float fontSize) const {
  const Face& f = *regular_;
  return (f.ascent - f.descent + f.lineGap) * f.Scale(fontSize);
}

// ---------------------------------------------------------------------------------------------
// [atlas]
bool Font::Pack(int w, int h, int& x, int& y) {
  if (w + kPadding > atlasWidth_) return false;
  if (shelfX_ + w + kPadding > atlasWidth_) {
    shelfY_ += shelfHeight_;
    shelfX_ = 0;
    shelfHeight_ = 0;
  }
  if (shelfY_ + h + kPadding > atlasHeight_) return false;
  x = shelfX_ + kPadding;
  y = shelfY_ + kPadding;
  shelfX_ += w + kPadding;
  shelfHeight_ = std::max(shelfHeight_, h + kPadding);
  return true;
}

// Starts the atlas over, empty, at `newHeight`: every cached glyph (and every layout's UVs) is
// invalid afterwards, which the generation tells layout users.
void Font::Repack(int newHeight) {
  atlasHeight_ = newHeight;
  atlas_->SetPixels(atlasWidth_, atlasHeight_, std::vector<std::uint8_t>(std::size_t(atlasWidth_) * atlasHeight_ * 2, 0));
  shelfX_ = shelfY_ = shelfHeight_ = 0;
  glyphs_.clear();
  ++generation_;
}

const Font::Glyph& Font::GetGlyph(bool bold, std::uint32_t cp, int px) {
  const bool useBold = bold && bold_;
  const std::uint64_t key = GlyphKey(useBold, cp, px);
  if (auto it = glyphs_.find(key); it != glyphs_.end()) return it->second;

  const Face& face = FaceFor(useBold);
  const float scale = face.Scale(static_cast<float>(px));
  const int index = stbtt_FindGlyphIndex(&face.info, static_cast<int>(cp));
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  stbtt_GetGlyphBitmapBox(&face.info, index, scale, scale, &x0, &y0, &x1, &y1);
  Glyph g;
  const int w = x1 - x0, h = y1 - y0;
  if (w > 0 && h > 0 && !stbtt_IsGlyphEmpty(&face.info, index)) {
    int ax = 0, ay = 0;
    if (!Pack(w, h, ax, ay)) {
      // Full: grow (to the glyph's height at least) while we may, else start over with only
      // what is drawn from now on.
      int grown = atlasHeight_;
      do grown = std::min(kMaxAtlasHeight, grown * 2);
      while (grown < h + 2 * kPadding && grown < kMaxAtlasHeight);
      Repack(grown);
      if (!Pack(w, h, ax, ay)) return glyphs_[key] = g;  // taller than the whole atlas
    }
    std::vector<unsigned char> bitmap(std::size_t(w) * h);
    stbtt_MakeGlyphBitmap(&face.info, bitmap.data(), w, h, w, scale, scale, index);
    // stb rows run top to bottom; the atlas is stored bottom to top.
    std::vector<std::uint8_t>& pixels = atlas_->EditPixels();
    for (int row = 0; row < h; ++row) {
      const int dstRow = ay + (h - 1 - row);
      std::uint8_t* p = &pixels[(std::size_t(dstRow) * atlasWidth_ + ax) * 2];
      for (int col = 0; col < w; ++col, p += 2) {
        p[0] = 255;
        p[1] = bitmap[std::size_t(row) * w + col];
      }
    }
    g.hasBitmap = true;
    g.min = Vector2(x0, -y1);
    g.max = Vector2(x1, -y0);
    g.uvMin = Vector2(float(ax) / atlasWidth_, float(ay) / atlasHeight_);
    g.uvMax = Vector2(float(ax + w) / atlasWidth_, float(ay + h) / atlasHeight_);
  }
  return glyphs_[key] = g;
}

// ---------------------------------------------------------------------------------------------
// [rich text]
struct Font::Item {
  std::uint32_t cp = 0;
  bool bold = false;
  Color color;
  bool tagged = false;
  float size = 14;
  float advance = 0;  // units, without kerning
  float kern = 0;     // units, against the previous item on the same line
};

namespace {
struct StyleState {
  std::vector<bool> bold;
  std::vector<Color> color;
  std::vector<float> size;
};

// Applies the tag at text[i] (which is '<') if it is one we know; returns its length, or 0 to
// show the '<' as text.
std::size_t ApplyTag(std::string_view text, std::size_t i, StyleState& st) {
  const std::size_t close = text.find('>', i);
  if (close == std::string_view::npos) return 0;
  std::string_view tag = text.substr(i + 1, close - i - 1);
  const std::size_t len = close - i + 1;
  if (tag == "b") { st.bold.push_back(true); return len; }
  if (tag == "/b") { if (st.bold.size() <= 1) return 0; st.bold.pop_back(); return len; }
  if (tag == "/color") { if (st.color.size() <= 1) return 0; st.color.pop_back(); return len; }
  if (tag == "/size") { if (st.size.size() <= 1) return 0; st.size.pop_back(); return len; }
  if (tag.rfind("color=", 0) == 0) {
    auto c = ParseColor(tag.substr(6));
    if (!c) return 0;
    st.color.push_back(*c);
    return len;
  }
  if (tag.rfind("size=", 0) == 0) {
    auto s = ParseSize(tag.substr(5));
    if (!s) return 0;
    st.size.push_back(*s);
    return len;
  }
  return 0;
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// [layout]
TextLayout Font::Layout(std::string_view text, const TextStyle& style, Vector2 box) {
  TextLayout out;
  const float baseSize = std::max(style.fontSize, 0.0f);
  const float ppu = style.pixelsPerUnit > 0 ? style.pixelsPerUnit : 1.0f;

  std::vector<Item> items;
  items.reserve(text.size());
  StyleState st{{false}, {style.color}, {baseSize}};
  for (std::size_t i = 0; i < text.size();) {
    if (style.richText && text[i] == '<') {
      if (std::size_t n = ApplyTag(text, i, st)) {
        i += n;
        continue;
      }
    }
    Item it;
    it.cp = NextCodepoint(text, i);
    if (it.cp == '\r') continue;
    it.bold = st.bold.back();
    it.color = st.color.back();
    it.tagged = st.color.size() > 1;
    it.size = st.size.back();
    items.push_back(it);
  }

  // Advances and kerning, in units.
  for (std::size_t i = 0; i < items.size(); ++i) {
    Item& it = items[i];
    if (it.cp == '\n') continue;
    const Face& face = FaceFor(it.bold);
    int adv = 0, lsb = 0;
    stbtt_GetCodepointHMetrics(&face.info, static_cast<int>(it.cp), &adv, &lsb);
    it.advance = adv * face.Scale(it.size);
    if (i > 0) {
      const Item& prev = items[i - 1];
      if (prev.bold == it.bold && prev.size == it.size && prev.cp != '\n')
        it.kern = stbtt_GetCodepointKernAdvance(&face.info, static_cast<int>(prev.cp), static_cast<int>(it.cp)) *
                  face.Scale(it.size);
    }
  }

  // Greedy line breaking at spaces; a word wider than the box breaks between characters.
  struct Line {
    std::size_t begin, end;
    float width;
  };
  std::vector<Line> lines;
  const bool wrap = style.wrap && box.x > 0;
  auto widthOf = [&](std::size_t b, std::size_t e) {
    float w = 0;
    for (std::size_t k = b; k < e; ++k) w += items[k].advance + (k > b ? items[k].kern : 0);
    return w;
  };
  auto trimmedEnd = [&](std::size_t b, std::size_t e) {
    while (e > b && items[e - 1].cp == ' ') --e;
    return e;
  };
  std::size_t start = 0;
  float x = 0;
  std::ptrdiff_t lastSpace = -1;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Item& it = items[i];
    if (it.cp == '\n') {
      const std::size_t e = trimmedEnd(start, i);
      lines.push_back({start, e, widthOf(start, e)});
      start = i + 1;
      x = 0;
      lastSpace = -1;
      continue;
    }
    const float step = it.advance + (i > start ? it.kern : 0);
    if (it.cp == ' ') {
      lastSpace = static_cast<std::ptrdiff_t>(i);
      x += step;
      continue;
    }
    if (wrap && i > start && x + step > box.x + 1e-3f) {
      if (lastSpace >= static_cast<std::ptrdiff_t>(start)) {
        const std::size_t e = trimmedEnd(start, static_cast<std::size_t>(lastSpace));
        lines.push_back({start, e, widthOf(start, e)});
        start = static_cast<std::size_t>(lastSpace) + 1;
      } else {
        lines.push_back({start, i, widthOf(start, i)});
        start = i;
      }
      lastSpace = -1;
      x = widthOf(start, i);
    }
    x += it.advance + (i > start ? it.kern : 0);
  }
  {
    const std::size_t e = trimmedEnd(start, items.size());
    lines.push_back({start, e, widthOf(start, e)});
  }
  if (items.empty()) lines.clear();

  // Line heights follow the largest size on each line.
  std::vector<float> heights(lines.size()), ascents(lines.size());
  float total = 0, widest = 0;
  for (std::size_t l = 0; l < lines.size(); ++l) {
    float maxSize = 0;
    for (std::size_t k = lines[l].begin; k < lines[l].end; ++k) maxSize = std::max(maxSize, items[k].size);
    if (maxSize == 0) maxSize = baseSize;
    heights[l] = LineHeight(maxSize) * style.lineSpacing;
    ascents[l] = Ascent(maxSize);
    total += heights[l];
    widest = std::max(widest, lines[l].width);
    out.lineWidths.push_back(lines[l].width);
  }
  out.size = Vector2(widest, total);

  const int a = static_cast<int>(style.alignment);
  const int column = a % 3, row = a / 3;  // 0 left/upper, 1 centre/middle, 2 right/lower
  const float topStart = row == 0 ? box.y : row == 1 ? (box.y + total) * 0.5f : total;

  auto place = [&] {
  out.quads.clear();
  float top = topStart;
  for (std::size_t l = 0; l < lines.size(); ++l) {
    const Line& line = lines[l];
    float pen = column == 0 ? 0 : column == 1 ? (box.x - line.width) * 0.5f : box.x - line.width;
    const float baseline = top - ascents[l];
    for (std::size_t k = line.begin; k < line.end; ++k) {
      const Item& it = items[k];
      if (k > line.begin) pen += it.kern;
      const int px = std::clamp(static_cast<int>(std::lround(it.size * ppu)), 1, kMaxPixelSize);
      const Glyph& g = GetGlyph(it.bold, it.cp, px);
      if (g.hasBitmap) {
        const float k2 = it.size / static_cast<float>(px);  // pixels of the bitmap to units
        TextQuad q;
        q.min = Vector2(pen, baseline) + g.min * k2;
        q.max = Vector2(pen, baseline) + g.max * k2;
        q.uvMin = g.uvMin;
        q.uvMax = g.uvMax;
        q.color = it.color;
        q.tagged = it.tagged;
        out.quads.push_back(q);
      }
      pen += it.advance;
    }
    top -= heights[l];
  }
  };
  // A repack while placing glyphs invalidates the quads made before it; placing again settles once
  // the atlas has grown enough or holds only what this text needs.
  for (int pass = 0; pass < 5; ++pass) {
    const std::uint64_t before = generation_;
    place();
    if (generation_ == before) break;
  }
  out.atlasGeneration = generation_;
  return out;
}

// ---------------------------------------------------------------------------------------------
// [loader]
namespace {
// A font file's pages, mapped read-only: stb_truetype reads only the tables and the outlines of
// the glyphs drawn, so most of a face's file (hundreds of kilobytes each) is never brought into
// memory. The same file loaded by two fonts (a face that is also another's bold) is mapped once.
class MappedFile {
 public:
  MappedFile(void* at, std::size_t size) : at_(at), size_(size) {}
  ~MappedFile() { ::munmap(at_, size_); }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  Bytes bytes() const { return Bytes(static_cast<const std::uint8_t*>(at_), size_); }

 private:
  void* at_;
  std::size_t size_;
};

// The file's bytes, mapped where the system can (a regular, non-empty file), else read; empty
// when it cannot be read at all.
FontSource OpenFontFile(const std::filesystem::path& file) {
  // The file as it is now: a file replaced since it was mapped is mapped again.
  struct Key {
    dev_t device;
    ino_t inode;
    off_t size;
    std::int64_t modifiedNs;
    auto operator<=>(const Key&) const = default;
  };
  static std::map<Key, std::weak_ptr<const MappedFile>> mapped;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd >= 0) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
      const Key key{st.st_dev, st.st_ino, st.st_size, std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
      std::shared_ptr<const MappedFile> map = mapped[key].lock();
      if (!map) {
        void* at = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (at != MAP_FAILED) {
          map = std::make_shared<const MappedFile>(at, static_cast<std::size_t>(st.st_size));
          mapped[key] = map;
        }
      }
      if (map) {
        ::close(fd);
        std::erase_if(mapped, [](const auto& entry) { return entry.second.expired(); });
        return {map, map->bytes()};
      }
    }
    ::close(fd);
  }
  // In one read: a character-by-character copy of the two DejaVu faces cost milliseconds at start.
  auto text = files::ReadText(file);
  if (!text || text->empty()) return {};
  return FromVector(std::vector<std::uint8_t>(text->begin(), text->end()));
}
}  // namespace

std::unique_ptr<Font> Font::FromFile(const std::filesystem::path& file, std::string name,
                                     const std::filesystem::path& boldFile) {
  FontSource regular = OpenFontFile(file);
  if (regular.bytes.empty()) return nullptr;
  std::optional<FontSource> bold;
  if (!boldFile.empty()) {
    if (FontSource b = OpenFontFile(boldFile); !b.bytes.empty()) bold = std::move(b);
  }
  return FromSources(std::move(regular), std::move(name), std::move(bold));
}

void RegisterFontLoader() {
  static bool done = false;
  if (done) return;
  done = true;
  TypeRegistry::Register<Font>();
  Resources::RegisterLoader<Font>({".ttf"}, [](const std::filesystem::path& file) -> std::unique_ptr<Object> {
    std::filesystem::path boldFile = file.parent_path() / (file.stem().string() + "-Bold" + file.extension().string());
    if (!std::filesystem::exists(boldFile)) boldFile.clear();
    return Font::FromFile(file, file.stem().string(), boldFile);
  });
}

}  // namespace engine
