// Textures from image bytes (and the PNG writer screenshots use), and particle systems.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "engine/render/detail/backend.h"
#include "engine/render/font.h"
#include "engine/render/render.h"
#include "support/engine_fixture.h"

namespace {

using engine::ParticleSystem;

// Shared base for the texture, font and particle tests. The render types are registered and the
// renderer installed on the engine that the base SetUp has prepared, so that call must stay first.
class RenderAssetsTest : public testing_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    engine::RegisterRenderTypes();
    engine::InstallRenderer(engine(), true);
  }
};

TEST_F(RenderAssetsTest, PngRoundTripKeepsRowOrderAndColours) {
  // 2x2, rows bottom to top: bottom row red, green; top row blue, half-transparent white.
  const std::vector<std::uint8_t> px = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128};
  const auto file = dataDir() / "t.png";
  std::filesystem::create_directories(dataDir());
  ASSERT_TRUE(engine::WritePng(file.string(), 2, 2, px));
  // Binary mode matters: a PNG signature contains a CR LF pair, which a text-mode read would alter
  // on Windows.
  std::ifstream in(file, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto t = engine::Texture::FromImageBytes(bytes.data(), bytes.size(), "t");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->width(), 2);
  EXPECT_EQ(t->height(), 2);
  EXPECT_FALSE(t->pixelsResident()) << "decoded on first use, not at load";
  // The pixels() call triggers the decode. Comparing all 16 bytes covers row order too: a flipped
  // image would start with blue (0, 0, 255, 255) instead of red. The last byte, 128, shows that
  // partial alpha survives.
  EXPECT_EQ(t->pixels(), px);
  t->ReleaseDecodedPixels();
  EXPECT_FALSE(t->pixelsResident());
  EXPECT_EQ(t->pixels(), px) << "decoded again after an upload let them go";
  // Byte 0 was 255 in the file, so reading 7 after the release proves the edited copy was kept,
  // not decoded again.
  t->EditPixels()[0] = 7;
  t->ReleaseDecodedPixels();
  EXPECT_EQ(t->pixels()[0], 7) << "edited pixels cannot be remade, so they stay";
  // 3x2 RGBA needs 24 bytes and px holds 16.
  EXPECT_FALSE(engine::WritePng(file.string(), 3, 2, px)) << "size and bytes disagree";
}

// A file whose header is sound but whose data is cut short: the texture keeps its size and
// draws transparent, with one line in the log.
TEST_F(RenderAssetsTest, DamagedImageDataDecodesTransparent) {
  std::vector<std::uint8_t> px(32 * 32 * 4);
  // The values run 0, 138, 25 and so on, always below 251. They are mostly non-zero, so the
  // all-zero result expected below cannot be mistaken for the source image.
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i * 7919 % 251);
  const auto file = dataDir() / "noise.png";
  std::filesystem::create_directories(dataDir());
  ASSERT_TRUE(engine::WritePng(file.string(), 32, 32, px));
  std::ifstream in(file, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The PNG signature and header chunk fill the first 33 bytes, so the size can still be read and
  // the cut falls in what follows.
  bytes.resize(bytes.size() / 2);
  auto t = engine::Texture::FromImageBytes(bytes.data(), bytes.size(), "noise");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->width(), 32);
  // The capture starts after loading, so it sees what decoding logs. The checks below call
  // pixels() three times, yet one line is expected: the failure is not reported again on each
  // access.
  engine::LogCapture log;
  ASSERT_EQ(t->pixels().size(), px.size());
  EXPECT_TRUE(std::all_of(t->pixels().begin(), t->pixels().end(), [](std::uint8_t b) { return b == 0; }));
  EXPECT_EQ(log.Count("render: image 'noise' is damaged"), 1u);
}

TEST_F(RenderAssetsTest, BadImageBytesGiveNoTextureAndALogLine) {
  engine::LogCapture log;
  // Starts like a PNG signature but breaks off after four matching bytes, and is shorter than the
  // full eight.
  const std::uint8_t junk[] = {0x89, 'P', 'N', 'G', 1, 2, 3};
  EXPECT_EQ(engine::Texture::FromImageBytes(junk, sizeof junk, "junk"), nullptr);
  EXPECT_EQ(engine::Texture::FromImageBytes(nullptr, 0, "empty"), nullptr);
  EXPECT_EQ(log.Count("render:"), 2u);
  engine::Texture t(1, 1, {1, 2, 3, 4});
  const auto rev = t.revision();
  // A 2x2 image needs 16 bytes and gets 3. Size and revision must both stay put, so a refused call
  // does not look like a content change.
  t.SetPixels(2, 2, {1, 2, 3});
  EXPECT_EQ(t.width(), 1) << "a mis-sized image keeps the old one";
  EXPECT_EQ(t.revision(), rev);
}

// Decoding many images at once gives what decoding each alone gives; a damaged one among them
// is logged and drawn transparent, and pixels already decoded or set are left as they are.
TEST_F(RenderAssetsTest, ImagesDecodedTogetherMatchImagesDecodedAlone) {
  std::filesystem::create_directories(dataDir());
  std::vector<std::vector<std::uint8_t>> files;
  for (int k = 0; k < 6; ++k) {
    // Sides run 8, 13, 18, 23, 28, 33, so a result stored in the wrong texture would show up by
    // size as well as by content.
    const int size = 8 + 5 * k;
    std::vector<std::uint8_t> px(static_cast<std::size_t>(size) * size * 4);
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>((i * (k + 3)) % 253);
    const auto file = dataDir() / ("img" + std::to_string(k) + ".png");
    ASSERT_TRUE(engine::WritePng(file.string(), size, size, px));
    std::ifstream in(file, std::ios::binary);
    files.emplace_back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  files[4].resize(files[4].size() / 2);  // damaged past its header
  // Two textures per file, because a texture keeps its decoded pixels: one set goes through
  // DecodePending, the other decodes on its own through pixels().
  std::vector<std::unique_ptr<engine::Texture>> together, alone;
  std::vector<const engine::Texture*> list;
  for (std::size_t k = 0; k < files.size(); ++k) {
    together.push_back(engine::Texture::FromImageBytes(files[k].data(), files[k].size(), "img" + std::to_string(k)));
    alone.push_back(engine::Texture::FromImageBytes(files[k].data(), files[k].size(), "img" + std::to_string(k)));
    ASSERT_NE(together.back(), nullptr);
    list.push_back(together.back().get());
  }
  // Byte 0 of the generated image is 0, so 42 can only come from this edit.
  together[5]->EditPixels()[0] = 42;  // already resident: not decoded again
  list.push_back(together[0].get());  // named twice
  list.push_back(nullptr);
  engine::LogCapture log;
  engine::Texture::DecodePending(list);
  // Residency is checked before any pixels() call, which would itself decode and hide an image
  // that DecodePending skipped.
  for (const auto& t : together) EXPECT_TRUE(t->pixelsResident()) << t->name();
  // Counted before the loop below, since alone[4] has the same name and damaged data, and its
  // decode could add a second matching line.
  EXPECT_EQ(log.Count("render: image 'img4' is damaged"), 1u);
  // Stops short of image 5, whose first byte was edited. Image 4 is included: both copies come out
  // transparent.
  for (std::size_t k = 0; k < 5; ++k) EXPECT_EQ(together[k]->pixels(), alone[k]->pixels()) << k;
  EXPECT_EQ(together[5]->pixels()[0], 42);
}

// An image decoded ahead on a helper thread, as a drawing window asks for it: the same pixels as
// a decode on the spot, and a damaged one still logged once and drawn transparent.
TEST_F(RenderAssetsTest, ImagesDecodedAheadMatchImagesDecodedOnTheSpot) {
  std::filesystem::create_directories(dataDir());
  std::vector<std::uint8_t> px(48 * 48 * 4);
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i * 31 % 251);
  const auto file = dataDir() / "ahead.png";
  ASSERT_TRUE(engine::WritePng(file.string(), 48, 48, px));
  std::ifstream in(file, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::uint8_t> damaged(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2));
  auto make = [](const std::vector<std::uint8_t>& b, const char* name) {
    return engine::Texture::FromImageBytes(b.data(), b.size(), name);
  };

  auto& hooks = engine::detail::GetResourceHooks();
  // hooks is a reference to shared state, so the copy is put back at the end. Use EXPECT rather
  // than ASSERT until then: a failed ASSERT returns at once and would skip the restore.
  const auto saved = hooks;
  hooks.releaseTexture = [](engine::Texture*) {};  // as a drawing backend sets it
  auto good = make(bytes, "good"), bad = make(damaged, "bad");
  engine::LogCapture log;
  for (auto* t : {good.get(), bad.get()}) t->DecodeAhead();
  // Nothing waits for the helper here; pixels() has to return the finished image however far the
  // helper has got.
  EXPECT_EQ(good->pixels(), px);
  EXPECT_EQ(bad->pixels(), std::vector<std::uint8_t>(px.size(), 0));
  EXPECT_EQ(log.Count("render: image 'bad' is damaged"), 1u);

  // A frame that needs several before the helper got to them decodes them on its own threads.
  std::vector<std::unique_ptr<engine::Texture>> queued;
  std::vector<const engine::Texture*> list;
  for (int k = 0; k < 6; ++k) {
    queued.push_back(make(bytes, "queued"));
    queued.back()->DecodeAhead(true);
    list.push_back(queued.back().get());
  }
  engine::Texture::DecodePending(list);
  for (const auto& t : queued) EXPECT_EQ(t->pixels(), px);
  hooks = saved;
}

// The glyph atlas starts at a few rows and grows, in one step, to a glyph taller than it.
TEST_F(RenderAssetsTest, FontAtlasStartsSmallAndGrowsToFitATallGlyph) {
  engine::Font* font = engine::Font::Default();
  ASSERT_NE(font, nullptr);
  EXPECT_LE(font->atlas()->height(), 64);
  engine::TextStyle style;
  style.fontSize = 400;
  const engine::TextLayout big = font->Layout("W", style);
  ASSERT_EQ(big.quads.size(), 1u) << "drawn, not dropped as taller than the atlas";
  // Texture coordinates are fractions of the atlas height, so the height is read after Layout has
  // grown it. A span of 0.25 in a 1024-row atlas, for example, is 256 rows.
  const float glyphRows = (big.quads[0].uvMax.y - big.quads[0].uvMin.y) * font->atlas()->height();
  EXPECT_GT(glyphRows, 200);
  EXPECT_LE(big.quads[0].uvMax.y, 1.0f);
  // Matching generations mean the layout's coordinates refer to the atlas as it is now, not as it
  // was before growing.
  EXPECT_EQ(big.atlasGeneration, font->atlasGeneration());
  // The atlas stores two bytes per texel, not four.
  EXPECT_EQ(font->atlas()->pixels().size(),
            static_cast<std::size_t>(font->atlas()->width()) * font->atlas()->height() * 2);
}

TEST_F(RenderAssetsTest, DestroyedTextureEmptiesItsReferences) {
  auto* t = new engine::Texture(1, 1, {0, 0, 0, 255});
  // The Ref does not own the texture: the test deletes it directly, and the Ref must then read
  // null instead of dangling.
  engine::Ref<engine::Texture> ref(t);
  delete t;
  EXPECT_EQ(ref.get(), nullptr);
}

class ParticleTest : public RenderAssetsTest {
 protected:
  // The system is already playing when returned, with its object at (1, 2, 3). Tests set the
  // remaining fields before running the first frame.
  ParticleSystem* Make(bool looping, float rate) {
    auto* go = engine::GameObject::Create("Fx");
    go->transform()->SetPosition({1, 2, 3});
    auto* ps = go->AddComponent<ParticleSystem>();
    ps->looping = looping;
    ps->rateOverTime = rate;
    return ps;
  }
};

TEST_F(ParticleTest, EmitPutsParticlesAtTheGivenPoint) {
  // A rate of 0 leaves Emit as the only source of particles, so the counts are exact.
  ParticleSystem* ps = Make(true, 0);
  ps->Stop();
  ps->Emit(ParticleSystem::EmitParams{engine::Vector3(5, 0, -1), std::nullopt}, 2);
  ASSERT_EQ(ps->particleCount(), 2);
  for (const auto& p : ps->particles()) EXPECT_EQ(p.position, engine::Vector3(5, 0, -1));
  ps->Emit(3);
  EXPECT_EQ(ps->particleCount(), 5);
  EXPECT_EQ(ps->particles().back().position, engine::Vector3(1, 2, 3)) << "without a point: the system's position";
  EXPECT_FALSE(ps->isPlaying()) << "bursts do not start the system";
  ps->maxParticles = 6;
  // Five are alive and the cap is six, so one of the ten requested is added.
  ps->Emit(10);
  EXPECT_EQ(ps->particleCount(), 6);
}

TEST_F(ParticleTest, PlayStopAndLifetime) {
  ParticleSystem* ps = Make(true, 10);
  EXPECT_TRUE(ps->isPlaying()) << "playOnAwake";
  ps->startLifetime = 1;
  Frames(30);  // half a second at 10 per second
  EXPECT_NEAR(ps->particleCount(), 5, 1);
  ps->Stop();
  EXPECT_FALSE(ps->isPlaying());
  const int alive = ps->particleCount();
  Frame();
  EXPECT_EQ(ps->particleCount(), alive) << "stopping lets live particles finish";
  // The last particle was born by frame 30 and this ends at frame 91, so each is at least 61/60 s
  // old.
  Frames(60);
  EXPECT_EQ(ps->particleCount(), 0) << "all older than their one-second life";
  ps->Play();
  // 12 frames are 0.2 s, about two particles at 10 per second.
  Frames(12);
  EXPECT_GT(ps->particleCount(), 0);
  // Passing true also removes the live particles, unlike the plain Stop() above.
  ps->Stop(true);
  EXPECT_EQ(ps->particleCount(), 0);
}

TEST_F(ParticleTest, OneShotEndsWhenItsLastParticleDies) {
  ParticleSystem* ps = Make(false, 20);
  ps->duration = 0.5f;
  ps->startLifetime = 0.25f;
  Frames(33);  // 0.55 s: emission over
  EXPECT_FALSE(ps->isEmitting());
  EXPECT_TRUE(ps->isPlaying()) << "particles are still alive";
  // Particles born just before 0.5 s live until about 0.75 s; frame 63 is at 1.05 s.
  Frames(30);
  EXPECT_EQ(ps->particleCount(), 0);
  EXPECT_FALSE(ps->isPlaying());
}

TEST_F(ParticleTest, ColourAndSizeBlendOverLife) {
  ParticleSystem* ps = Make(true, 0);
  ps->startColor = engine::Color(1, 0, 0, 1);
  ps->endColor = engine::Color(0, 0, 1, 0);
  ps->startSize = 1;
  ps->endSize = 0;
  // Built by hand and never emitted: ColorOf and SizeOf need just its age and lifetime. Age 1 of 2
  // is halfway, so red falls to 0.5, blue rises to 0.5, and alpha and size drop to 0.5.
  ParticleSystem::Particle p;
  p.lifetime = 2;
  p.age = 1;
  EXPECT_EQ(ps->ColorOf(p), engine::Color(0.5f, 0, 0.5f, 0.5f));
  EXPECT_FLOAT_EQ(ps->SizeOf(p), 0.5f);
}

}  // namespace
