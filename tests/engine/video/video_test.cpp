// VideoPlayer on the files made by tools/make_test_media.sh: preparation, the playback clock and
// its events, pictures in the target texture, and errors for files that cannot be played.
#include <fstream>
#include <chrono>
#include <functional>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "engine/render/render_texture.h"
#include "engine/video/video.h"
#include "support/engine_fixture.h"

namespace {

const std::filesystem::path kMedia = std::filesystem::path(CASCADE_TEST_DATA) / "media";

class VideoTest : public testing_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    engine::RegisterVideoTypes();
    player = engine::GameObject::Create("Screen")->AddComponent<engine::VideoPlayer>();
    player->prepareCompleted.AddListener([this](engine::VideoPlayer*) { preparedFrame = engine::Time::frameCount(); });
    player->loopPointReached.AddListener([this](engine::VideoPlayer* p) {
      ends.push_back(engine::Time::frameCount());
      EXPECT_EQ(p, player);
    });
    player->errorReceived.AddListener([this](engine::VideoPlayer*, const std::string& why) { errors.push_back(why); });
    Frame();
  }
  void TearDown() override {
    engine::SetVideoDecodePictures(false);
    engine::SetVideoOpensInBackground(false);
    EngineTest::TearDown();
  }
  engine::VideoPlayer* player = nullptr;
  int preparedFrame = -1;
  std::vector<int> ends;
  std::vector<std::string> errors;
};

TEST_F(VideoTest, PreparedThenEndReachedOnTheEngineClockForARealFile) {
  player->url = (kMedia / "clip_1500ms.mp4").string();
  player->Prepare();
  const int asked = engine::Time::frameCount();
  EXPECT_EQ(preparedFrame, -1) << "never inside Prepare()";
  EXPECT_FALSE(player->isPrepared());
  Frame();
  EXPECT_EQ(preparedFrame, asked + 1);
  ASSERT_TRUE(player->isPrepared());
  EXPECT_DOUBLE_EQ(player->length(), 1.5);
  EXPECT_DOUBLE_EQ(player->frameRate(), 10);
  EXPECT_EQ(player->frameCount(), 15u);
  EXPECT_EQ(player->width(), 64);

  // Real time by default: a stopped game clock does not hold the video (ads play over a pause).
  engine::Time::SetTimeScale(0);
  player->Play();
  const int played = engine::Time::frameCount();
  Frames(45);
  EXPECT_NEAR(player->time(), 0.75, 1e-9);
  EXPECT_EQ(player->frame(), 7);
  EXPECT_TRUE(player->isPlaying());
  Frames(60);
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0] - played, 90) << "1.5 s of 1/60 s frames after the frame Play was called";
  EXPECT_FALSE(player->isPlaying());
  EXPECT_TRUE(errors.empty());

  // Played again after the end, it starts over.
  player->Play();
  EXPECT_EQ(player->time(), 0);
  Frames(91);
  EXPECT_EQ(ends.size(), 2u);
  engine::Time::SetTimeScale(1);
}

TEST_F(VideoTest, LoopingRaisesTheEndEveryLapAndPlayPreparesByItself) {
  player->url = (kMedia / "clip_1500ms.mp4").string();
  player->isLooping = true;
  player->Play();  // no Prepare: the view that plays at once relies on this
  Frames(1 + 225);  // prepared in the first frame, then 3.75 s
  EXPECT_EQ(preparedFrame, engine::Time::frameCount() - 225);
  EXPECT_EQ(ends.size(), 2u);
  EXPECT_TRUE(player->isPlaying());
  EXPECT_NEAR(player->time(), 0.75, 1e-6);

  player->Pause();
  Frames(60);
  EXPECT_NEAR(player->time(), 0.75, 1e-6);
  EXPECT_FALSE(player->isPlaying());
  player->Stop();
  EXPECT_FALSE(player->isPrepared());
  EXPECT_EQ(player->time(), 0);
}

TEST_F(VideoTest, FilesThatCannotBePlayedAreALoggedErrorEvent) {
  const auto dir = dataDir() / "bad";
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "noise.mp4") << std::string(4096, '\x5a');
  std::ofstream(dir / "empty.mp4");
  struct Case {
    const char* name;
    std::string path;
  } cases[] = {
      {"truncated", (kMedia / "truncated.mp4").string()},
      {"random bytes", (dir / "noise.mp4").string()},
      {"empty file", (dir / "empty.mp4").string()},
      {"missing", (dir / "missing.mp4").string()},
      {"a sound, no picture", (kMedia / "tone_500ms.wav").string()},
      {"no path", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    errors.clear();
    preparedFrame = -1;
    engine::LogCapture log;
    player->url = c.path;
    player->Play();
    Frames(3);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("video:"), std::string::npos) << errors[0];
    EXPECT_EQ(player->lastError(), errors[0]);
    EXPECT_EQ(log.Count("video:"), 1u) << "one log line";
    EXPECT_EQ(preparedFrame, -1);
    EXPECT_FALSE(player->isPrepared());
    EXPECT_FALSE(player->isPlaying());
    EXPECT_TRUE(ends.empty());
  }
  // The same player recovers with a good file.
  player->url = (kMedia / "clip_1500ms.mp4").string();
  player->Prepare();
  Frame();
  EXPECT_TRUE(player->isPrepared());
}

TEST_F(VideoTest, DecodedPicturesReachTheTargetTextureAndCanBeReleased) {
  engine::SetVideoDecodePictures(true);
  engine::RenderTexture target(32, 32);  // the video is scaled into the texture's size
  player->targetTexture = &target;
  player->url = (kMedia / "clip_1500ms.mp4").string();
  player->Play();
  Frame();
  ASSERT_TRUE(player->isPrepared());
  EXPECT_EQ(target.width(), 32);
  EXPECT_EQ(target.pixels().size(), 32u * 32u * 4u);
  // The test pattern is colourful: a black or constant picture means nothing was decoded.
  std::set<std::uint32_t> colours;
  for (std::size_t i = 0; i + 3 < target.pixels().size(); i += 4)
    colours.insert(target.pixels()[i] << 16 | target.pixels()[i + 1] << 8 | target.pixels()[i + 2]);
  EXPECT_GT(colours.size(), 8u);

  // At 10 frames per second, 1/60 s frames show a new picture every 6 frames.
  const auto before = target.revision();
  Frames(30);
  EXPECT_EQ(target.revision() - before, 5u);
  Frames(70);
  EXPECT_EQ(ends.size(), 1u);

  player->ReleaseTargetTexture();
  EXPECT_TRUE(target.pixels().empty());
  EXPECT_TRUE(errors.empty());
}

// An H.264 picture of the target's own size takes swscale's unscaled path, whose vector code
// stores past the end of a row: the player must give it room (this run used to corrupt the heap
// and abort) and still deliver the picture upright, bottom row first.
TEST_F(VideoTest, H264AtTheTargetsOwnSizeArrivesUprightForEveryFrame) {
  engine::SetVideoDecodePictures(true);
  engine::RenderTexture target(360, 640);
  player->targetTexture = &target;
  player->url = (kMedia / "h264_360x640.mp4").string();
  player->Play();
  Frame();
  ASSERT_TRUE(player->isPrepared()) << player->lastError();
  for (int i = 0; i < 40 && ends.empty(); ++i) {
    const auto& px = target.pixels();
    ASSERT_EQ(px.size(), 360u * 640u * 4u);
    auto at = [&](int x, int y) { return &px[(static_cast<std::size_t>(y) * 360 + x) * 4]; };
    EXPECT_GT(at(180, 100)[2], 200) << "blue at the bottom (rows are stored bottom first)";
    EXPECT_LT(at(180, 100)[0], 60);
    EXPECT_GT(at(180, 540)[0], 200) << "red at the top";
    EXPECT_LT(at(180, 540)[2], 60);
    Frame();
  }
  EXPECT_EQ(ends.size(), 1u);
  EXPECT_TRUE(errors.empty());
}

}  // namespace

namespace {

// With a window, files open on a helper thread: the events still come on the main thread in a
// later frame than the call, a file that cannot be played still raises its one error, a file
// changed during the open plays the new one, and a player destroyed during it goes quietly.
class BackgroundVideoTest : public VideoTest {
 protected:
  // Frames until `done`, for up to `seconds` of wall time: the open runs on its own thread.
  bool RunUntil(const std::function<bool()>& done, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      Frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
};

TEST_F(BackgroundVideoTest, OpeningInTheBackgroundKeepsTheEventsAndErrorsOfTheFrameLoop) {
  engine::SetVideoOpensInBackground(true);
  engine::SetVideoDecodePictures(true);
  engine::PreloadVideoPlayback();
  const std::thread::id main = std::this_thread::get_id();
  std::thread::id raisedOn;
  player->prepareCompleted.AddListener([&](engine::VideoPlayer*) { raisedOn = std::this_thread::get_id(); });
  player->url = (kMedia / "clip_1500ms.mp4").string();
  player->Play();
  const int asked = engine::Time::frameCount();
  ASSERT_TRUE(RunUntil([&] { return player->isPlaying(); }, 5));
  EXPECT_GT(preparedFrame, asked) << "never inside the call";
  EXPECT_EQ(raisedOn, main);
  EXPECT_DOUBLE_EQ(player->length(), 1.5);

  player->url = (kMedia / "truncated.mp4").string();
  player->Play();
  ASSERT_TRUE(RunUntil([&] { return !errors.empty(); }, 5));
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_FALSE(player->isPrepared());

  // Changed while its open is on the way: the new file is the one that plays.
  errors.clear();
  player->url = (kMedia / "truncated.mp4").string();
  player->Prepare();
  Frame();
  player->url = (kMedia / "clip_1500ms.mp4").string();
  player->Play();
  ASSERT_TRUE(RunUntil([&] { return player->isPlaying(); }, 5));
  EXPECT_TRUE(errors.empty()) << "the dropped open reports nothing";

  auto* other = engine::GameObject::Create("Other")->AddComponent<engine::VideoPlayer>();
  other->url = (kMedia / "clip_1500ms.mp4").string();
  other->Prepare();
  Frame();
  engine::Destroy(other->gameObject());
  Frames(2);
}

// The first picture is made on the helper with the open: it is in the target when the
// preparation completes, the same picture an open on the frame loop shows, and the pictures
// after it follow on the clock as before.
TEST_F(BackgroundVideoTest, TheFirstPictureIsMadeWithTheOpenAndMatchesOneMadeOnTheFrameLoop) {
  engine::SetVideoDecodePictures(true);
  engine::RenderTexture onLoop(48, 32), onHelper(48, 32);
  player->targetTexture = &onLoop;
  player->url = (kMedia / "clip_1500ms.mp4").string();
  player->Prepare();
  Frame();
  ASSERT_TRUE(player->isPrepared());

  engine::SetVideoOpensInBackground(true);
  auto* helper = engine::GameObject::Create("Helper")->AddComponent<engine::VideoPlayer>();
  helper->targetTexture = &onHelper;
  std::vector<std::uint8_t> atPrepare;
  helper->prepareCompleted.AddListener([&](engine::VideoPlayer*) { atPrepare = onHelper.pixels(); });
  helper->url = player->url;
  helper->Play();
  ASSERT_TRUE(RunUntil([&] { return helper->isPlaying(); }, 5));
  EXPECT_EQ(atPrepare, onLoop.pixels()) << "the first picture, there when the preparation completes";
  const auto before = onHelper.revision();
  Frames(30);
  EXPECT_EQ(onHelper.revision() - before, 5u) << "a new picture every 6 frames at 10 per second";
}

}  // namespace
