// Text layout: rich-text switch, wrapping, alignment and bad input.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/core/core.h"
#include "engine/core/log.h"
#include "engine/render/font.h"
#include "engine/render/render.h"
#include "engine/render/texture.h"

namespace {

std::unique_ptr<engine::Font> LoadDejaVu() {
  std::ifstream in(std::string(CASCADE_RESOURCES) + "/fonts/DejaVuSans.ttf", std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  std::ifstream bin(std::string(CASCADE_RESOURCES) + "/fonts/DejaVuSans-Bold.ttf", std::ios::binary);
  std::vector<std::uint8_t> bold((std::istreambuf_iterator<char>(bin)), {});
  return engine::Font::FromBytes(std::move(bytes), "DejaVuSans", std::move(bold));
}

class FontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    font_ = LoadDejaVu();
    ASSERT_NE(font_, nullptr);
  }
  engine::TextLayout Lay(std::string_view text, engine::TextStyle style = {}, engine::Vector2 box = {0, 0}) {
    return font_->Layout(text, style, box);
  }
  std::unique_ptr<engine::Font> font_;
};

TEST_F(FontTest, RichTextSwitchDecidesWhetherTagsAreMarkupOrCharacters) {
  engine::TextStyle on, off;
  off.richText = false;
  // "<b>Hi</b>": two glyphs with tags read, nine when every character shows.
  EXPECT_EQ(Lay("<b>Hi</b>", on).quads.size(), 2u);
  EXPECT_EQ(Lay("<b>Hi</b>", off).quads.size(), 9u);
  EXPECT_GT(Lay("<b>Hi</b>", off).size.x, Lay("<b>Hi</b>", on).size.x * 2);

  // Bold uses the wider bold face: the same letters take more room.
  EXPECT_GT(Lay("<b>mmmm</b>", on).size.x, Lay("mmmm", on).size.x);

  // Colour tags colour exactly their span and mark it as tagged.
  engine::TextLayout c = Lay("a<color=#ff0000>b</color>c", on);
  ASSERT_EQ(c.quads.size(), 3u);
  EXPECT_FALSE(c.quads[0].tagged);
  EXPECT_TRUE(c.quads[1].tagged);
  EXPECT_EQ(c.quads[1].color, engine::Color(1, 0, 0, 1));
  EXPECT_FALSE(c.quads[2].tagged);

  // A size tag makes its glyphs (and their line) taller.
  engine::TextLayout big = Lay("x<size=40>X</size>", on);
  engine::TextLayout small = Lay("xX", on);
  EXPECT_GT(big.size.y, small.size.y * 2);
}

TEST_F(FontTest, MalformedOrUnmatchedTagsShowAsText) {
  struct Case {
    const char* text;
    std::size_t glyphs;  // non-space characters drawn
  } cases[] = {
      {"a</b>", 5},              // closes nothing
      {"<color=#zzzzzz>a", 16},  // not a colour
      {"<size=-3>a", 10},        // not a size
      {"<i>a", 4},               // a tag this font does not handle
      {"a<b", 3},                // never closed
      {"<b>a", 1},               // open to the end is fine
  };
  for (const Case& c : cases) EXPECT_EQ(Lay(c.text).quads.size(), c.glyphs) << c.text;
}

TEST_F(FontTest, WrapsAtSpacesWithinTheBoxAndBreaksOverlongWords) {
  engine::TextStyle style;
  style.fontSize = 20;
  const engine::Vector2 box(120, 400);
  engine::TextLayout words = Lay("the quick brown fox jumps over the lazy dog", style, box);
  EXPECT_GT(words.lineCount(), 2);
  for (float w : words.lineWidths) EXPECT_LE(w, box.x);
  for (const auto& q : words.quads) EXPECT_LE(q.max.x, box.x + 2);  // glyph overhang of a pixel or so

  engine::TextLayout longWord = Lay("Pneumonoultramicroscopic", style, box);
  EXPECT_GT(longWord.lineCount(), 1);
  for (float w : longWord.lineWidths) EXPECT_LE(w, box.x);
  EXPECT_EQ(longWord.quads.size(), 24u) << "no character is lost at a forced break";

  style.wrap = false;
  EXPECT_EQ(Lay("the quick brown fox jumps over the lazy dog", style, box).lineCount(), 1);
  EXPECT_EQ(Lay("one\ntwo\n\nfour", style, box).lineCount(), 4) << "newlines always break, empty lines count";
}

TEST_F(FontTest, AlignmentPlacesTheBlockInTheBox) {
  engine::TextStyle style;
  style.fontSize = 20;
  const engine::Vector2 box(300, 200);
  struct Case {
    engine::TextAnchor anchor;
    float expectLeft, expectTopFromTop;  // -1: centred
  } cases[] = {
      {engine::TextAnchor::UpperLeft, 0, 0},
      {engine::TextAnchor::MiddleCenter, -1, -1},
      {engine::TextAnchor::LowerRight, -2, -2},
  };
  for (const Case& c : cases) {
    style.alignment = c.anchor;
    engine::TextLayout l = Lay("Hello", style, box);
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
    for (const auto& q : l.quads) {
      minX = std::min(minX, q.min.x), maxX = std::max(maxX, q.max.x);
      minY = std::min(minY, q.min.y), maxY = std::max(maxY, q.max.y);
    }
    const float width = l.lineWidths[0], lineH = font_->LineHeight(20);
    if (c.expectLeft == 0) {
      EXPECT_NEAR(minX, 0, 3);
      EXPECT_LE(maxY, box.y);
      EXPECT_GT(maxY, box.y - lineH);
    } else if (c.expectLeft == -1) {
      EXPECT_NEAR((minX + maxX) / 2, box.x / 2, 3);
      EXPECT_NEAR((minY + maxY) / 2, box.y / 2, lineH / 2);
    } else {
      EXPECT_NEAR(maxX, box.x, 3);
      EXPECT_NEAR(minX, box.x - width, 3);
      EXPECT_GE(minY, 0 + font_->Descent(20) - 1);
      EXPECT_LT(minY, lineH);
    }
  }
}

TEST_F(FontTest, BadBytesAndBadTextAreHandled) {
  {
    engine::LogCapture log;
    EXPECT_EQ(engine::Font::FromBytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}, "junk"), nullptr);
    EXPECT_TRUE(log.Contains("not a TrueType font"));
  }
  // Truncated and overlong UTF-8 sequences draw a replacement glyph each, and nothing crashes.
  engine::TextLayout l = Lay("a\xE2\x82 b\xC0\xAF c\xF0");
  EXPECT_GE(l.quads.size(), 3u);
  EXPECT_TRUE(Lay("").quads.empty());
  EXPECT_EQ(Lay("").lineCount(), 0);
}

TEST_F(FontTest, FullAtlasRepacksAndLayoutsStayValid) {
  engine::TextStyle style;
  style.fontSize = 200;  // big glyphs fill (and grow) the atlas fast
  const std::uint64_t before = font_->atlasGeneration();
  engine::TextLayout l = Lay("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", style);
  EXPECT_GT(font_->atlasGeneration(), before);
  EXPECT_EQ(l.atlasGeneration, font_->atlasGeneration());
  for (const auto& q : l.quads) {
    EXPECT_GE(q.uvMin.x, 0);
    EXPECT_LE(q.uvMax.x, 1);
    EXPECT_GE(q.uvMin.y, 0);
    EXPECT_LE(q.uvMax.y, 1);
  }
  EXPECT_EQ(font_->atlas()->height() * font_->atlas()->width() * 2,
            static_cast<int>(font_->atlas()->pixels().size()));
}

// A font file cut short or with a damaged table directory is refused before stb_truetype reads
// it (past the end of the bytes, which crashed the game); the intact file still loads.
TEST(FontFileTest, TruncatedOrDamagedFilesAreRefused) {
  std::ifstream in(std::string(CASCADE_RESOURCES) + "/fonts/DejaVuSans.ttf", std::ios::binary);
  const std::vector<std::uint8_t> whole((std::istreambuf_iterator<char>(in)), {});
  ASSERT_GT(whole.size(), 100000u);
  const std::size_t n = whole.size();
  for (std::size_t keep : {std::size_t(12), std::size_t(40), std::size_t(300), std::size_t(4096), n / 3, n / 2, n - 1}) {
    engine::LogCapture log;
    std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(keep));
    EXPECT_EQ(engine::Font::FromBytes(std::move(cut), "cut"), nullptr) << "kept " << keep << " bytes";
    EXPECT_TRUE(log.Contains("not a TrueType font")) << keep;
  }
  // Each table record's offset, then its length, pointed past the end of the file.
  const std::uint32_t tables = (whole[4] << 8) | whole[5];
  for (std::uint32_t t = 0; t < tables; ++t) {
    for (std::size_t field : {8u, 12u}) {
      std::vector<std::uint8_t> bad = whole;
      const std::size_t at = 12 + 16 * t + field;
      bad[at] = 0x7F;
      engine::LogCapture log;
      EXPECT_EQ(engine::Font::FromBytes(std::move(bad), "damaged"), nullptr) << "table " << t << " field " << field;
    }
  }
  EXPECT_NE(engine::Font::FromBytes(whole, "whole"), nullptr);
}

// Fonts loaded from files (mapped) lay text out exactly as from bytes read into memory; a file
// that is missing, cut short or replaced by a damaged one on disk is refused, never read stale.
TEST(FontFileTest, FontsFromFilesMatchFontsFromBytesAndFollowTheFileOnDisk) {
  const std::filesystem::path shipped = std::string(CASCADE_RESOURCES) + "/fonts";
  auto fromFile = engine::Font::FromFile(shipped / "DejaVuSans.ttf", "DejaVuSans", shipped / "DejaVuSans-Bold.ttf");
  auto boldAlone = engine::Font::FromFile(shipped / "DejaVuSans-Bold.ttf", "DejaVuSans-Bold");
  auto fromBytes = LoadDejaVu();
  ASSERT_NE(fromFile, nullptr);
  ASSERT_NE(boldAlone, nullptr);
  engine::TextStyle style;
  style.fontSize = 30;
  const std::string text = "Level <b>12</b> of <size=20>Cascade</size> \xC3\xA9t\xC3\xA9 \xE2\x82\xAC";
  const engine::TextLayout a = fromFile->Layout(text, style, {300, 200});
  const engine::TextLayout b = fromBytes->Layout(text, style, {300, 200});
  ASSERT_EQ(a.quads.size(), b.quads.size());
  ASSERT_EQ(a.quads.size(), 20u);  // the characters less the spaces
  for (std::size_t i = 0; i < a.quads.size(); ++i) {
    EXPECT_EQ(a.quads[i].min, b.quads[i].min) << i;
    EXPECT_EQ(a.quads[i].max, b.quads[i].max) << i;
    EXPECT_EQ(a.quads[i].uvMin, b.quads[i].uvMin) << i;
  }
  EXPECT_EQ(fromFile->atlas()->pixels(), fromBytes->atlas()->pixels());
  EXPECT_EQ(boldAlone->Layout("<b>x</b>", style).quads.size(), 1u);

  const auto dir = std::filesystem::temp_directory_path() / ("cascade-font-files-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  EXPECT_EQ(engine::Font::FromFile(dir / "missing.ttf", "missing"), nullptr);
  std::filesystem::create_directories(dir / "folder.ttf");
  EXPECT_EQ(engine::Font::FromFile(dir / "folder.ttf", "folder"), nullptr);
  std::filesystem::copy_file(shipped / "DejaVuSans.ttf", dir / "face.ttf");
  auto before = engine::Font::FromFile(dir / "face.ttf", "face");
  ASSERT_NE(before, nullptr);
  {
    std::ifstream in(shipped / "DejaVuSans.ttf", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::ofstream(dir / "cut.ttf", std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size() / 2));
  }
  std::filesystem::rename(dir / "cut.ttf", dir / "face.ttf");
  engine::LogCapture log;
  EXPECT_EQ(engine::Font::FromFile(dir / "face.ttf", "face"), nullptr);
  EXPECT_TRUE(log.Contains("not a TrueType font"));
  // The font made before keeps the file it mapped.
  EXPECT_EQ(before->Layout("Cascade", style).quads.size(), 7u);
  std::filesystem::remove_all(dir);
}

// A default font file that cannot be read gives way to the other bundled face, with one error,
// however many frames ask for it.
TEST(DefaultFontTest, ABrokenFontFileFallsBackToTheOtherFaceOnce) {
  const auto root = std::filesystem::temp_directory_path() / ("cascade-fonts-" + std::to_string(::getpid()));
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root / "fonts");
  const std::filesystem::path shipped = std::string(CASCADE_RESOURCES) + "/fonts";
  std::filesystem::copy_file(shipped / "DejaVuSans-Bold.ttf", root / "fonts/DejaVuSans-Bold.ttf");
  {
    std::ifstream in(shipped / "DejaVuSans.ttf", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::ofstream(root / "fonts/DejaVuSans.ttf", std::ios::binary).write(bytes.data(), bytes.size() / 2);
  }
  engine::RegisterRenderTypes();
  engine::EngineConfig config;
  config.headless = true;
  config.dataDir = root / "data";
  config.resourcesDir = root;
  engine::Engine engine(config);
  engine::LogCapture log;
  engine::Font* first = engine::Font::Default();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->name(), "DejaVuSans-Bold");
  for (int frame = 0; frame < 30; ++frame) EXPECT_EQ(engine::Font::Default(), first);
  EXPECT_EQ(log.Count("not a TrueType font"), 1u);
  std::filesystem::remove_all(root);
}


}  // namespace
