// The device mixer: what the audio thread writes for the voices the main thread set up. The device
// itself is only exercised by the backend test in audio_test.cpp; here the output is checked sample
// by sample.
#include "engine/audio/detail/mixer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

using engine::detail::VoiceMixer;
using Samples = std::shared_ptr<const std::vector<std::int16_t>>;

// `frames` stereo frames holding 1, 2, 3, ... on the left and their negatives on the right, so a
// position can be read back from any output frame.
Samples Ramp(int frames) {
  std::vector<std::int16_t> s;
  for (int i = 1; i <= frames; ++i) {
    s.push_back(static_cast<std::int16_t>(i));
    s.push_back(static_cast<std::int16_t>(-i));
  }
  return std::make_shared<const std::vector<std::int16_t>>(std::move(s));
}

Samples Constant(int frames, std::int16_t value) {
  return std::make_shared<const std::vector<std::int16_t>>(static_cast<std::size_t>(frames) * 2, value);
}

// The left channel of `frames` mixed frames, mixed in buffers of `buffer` frames as a device asks.
std::vector<int> MixLeft(VoiceMixer& m, std::size_t frames, std::size_t buffer = 100) {
  std::vector<std::int16_t> out(frames * 2, 12345);  // garbage the mixer must overwrite
  for (std::size_t at = 0; at < frames; at += buffer) m.Mix(out.data() + at * 2, std::min(buffer, frames - at));
  std::vector<int> left;
  for (std::size_t i = 0; i < frames; ++i) left.push_back(out[i * 2]);
  return left;
}

std::vector<int> Frames(int from, int to) {  // from, from + 1, ..., to
  std::vector<int> v;
  for (int i = from; i <= to; ++i) v.push_back(i);
  return v;
}

// Quiet sums (up to the limiter's ceiling) come out exactly as summed.
TEST(VoiceMixerTest, SumsVoicesWithTheirGains) {
  struct Voice {
    std::int16_t value;
    float gain;
  };
  struct Case {
    const char* what;
    std::vector<Voice> voices;
    int expected;
  } cases[] = {
      {"nothing playing is silence", {}, 0},
      {"gain 1 passes samples unchanged", {{1234, 1}}, 1234},
      {"gain scales linearly and rounds", {{1001, 0.5f}}, 500},  // 500.5 rounds to even
      {"voices add", {{1000, 1}, {-300, 1}, {200, 0.5f}}, 800},
      {"twenty quiet voices add exactly", std::vector<Voice>(20, Voice{1400, 1}), 28000},
      {"a sum at the ceiling passes", {{20000, 1}, {9205, 1}}, 29205},
      {"gains above 1 are 1", {{20000, 4}}, 20000},
      {"a gain that is not a number is silence", {{20000, std::numeric_limits<float>::quiet_NaN()}}, 0},
      {"negative gains are silence", {{20000, -1}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VoiceMixer m(2);
    int handle = 0;
    for (const Voice& v : c.voices) ASSERT_TRUE(m.Add(++handle, Constant(1000, v.value), 0, false, v.gain, false));
    std::vector<std::int16_t> out(600 * 2, 12345);
    m.Mix(out.data(), 600);  // longer than the mixer's inner chunk
    for (std::int16_t s : out) ASSERT_EQ(s, c.expected);
  }
}

// Forty full-scale voices at once (square waves of different periods, so the sum swings both
// ways and changes from frame to frame): the mix is turned down to the ceiling, nothing reaches
// the 16-bit rails, it stays loud, and once they end a quiet sound is back to bit for bit within
// 0.3 s. A constant overload settles on the ceiling itself.
TEST(VoiceMixerTest, LoudSumsAreLimitedBelowFullScale) {
  VoiceMixer m(2);
  for (int v = 0; v < 40; ++v) {
    std::vector<std::int16_t> s;
    const int half = 20 + 3 * v;
    for (int i = 0; i < 24000; ++i) {
      const std::int16_t x = (i / half) % 2 ? 32767 : -32768;
      s.push_back(x);
      s.push_back(static_cast<std::int16_t>(x / 2));
    }
    ASSERT_TRUE(m.Add(v + 1, std::make_shared<const std::vector<std::int16_t>>(std::move(s)), 0, false, 1, false));
  }
  std::vector<std::int16_t> out(24000 * 2);
  for (std::size_t at = 0; at < 24000; at += 1024) m.Mix(out.data() + at * 2, std::min<std::size_t>(1024, 24000 - at));
  int atRails = 0, loudest = 0;
  for (std::int16_t s : out) {
    atRails += s >= 32767 || s <= -32767;
    loudest = std::max(loudest, std::abs(static_cast<int>(s)));
  }
  EXPECT_EQ(atRails, 0);
  EXPECT_LE(loudest, VoiceMixer::kLimiterCeiling);
  EXPECT_GT(loudest, 0.9f * VoiceMixer::kLimiterCeiling) << "limited, not silenced";

  std::vector<int> ended;
  m.TakeEnded(ended);
  ASSERT_EQ(ended.size(), 40u);
  ASSERT_TRUE(m.Add(99, Constant(30000, 1234), 0, false, 1, false));
  const std::vector<int> after = MixLeft(m, 14400, 1024);
  EXPECT_LT(after.front(), 1234) << "the gain comes back slowly";
  EXPECT_EQ(std::vector<int>(after.end() - 100, after.end()), std::vector<int>(100, 1234));

  VoiceMixer steady(2);
  ASSERT_TRUE(steady.Add(1, Constant(4000, -30000), 0, false, 1, false));
  ASSERT_TRUE(steady.Add(2, Constant(4000, -30000), 0, false, 1, false));
  for (int s : MixLeft(steady, 4000)) ASSERT_NEAR(s, -VoiceMixer::kLimiterCeiling, 1);
}

TEST(VoiceMixerTest, OneTimeVoicesPlayEachFrameOnceThenEnd) {
  VoiceMixer m(2);
  ASSERT_TRUE(m.Add(7, Ramp(300), 0, false, 1, false));
  ASSERT_TRUE(m.Add(8, Ramp(300), 250, false, 1, false));  // starts at its frame 250: 251..300 heard
  std::vector<int> expected = Frames(1, 300);
  for (int i = 0; i < 50; ++i) expected[static_cast<std::size_t>(i)] += 251 + i;
  expected.resize(400, 0);  // then silence
  EXPECT_EQ(MixLeft(m, 400, 128), expected);
  EXPECT_FALSE(m.Sounding(7));
  std::vector<int> ended;
  m.TakeEnded(ended);
  EXPECT_EQ(ended, (std::vector<int>{7, 8}));
  EXPECT_EQ(m.voiceCount(), 0u);

  std::vector<std::int16_t> frame(2);
  ASSERT_TRUE(m.Add(9, Ramp(3), 1, false, 1, false));
  m.Mix(frame.data(), 1);
  EXPECT_EQ(frame, (std::vector<std::int16_t>{2, -2})) << "the right channel is mixed alongside the left";
  EXPECT_FALSE(m.Add(10, Ramp(3), 3, false, 1, false)) << "a start at the end has nothing to play";
  EXPECT_FALSE(m.Add(11, Ramp(3), 99, true, 1, false));
}

TEST(VoiceMixerTest, LoopsWrapToTheStartEvenWhenStartedMidClip) {
  VoiceMixer m(2);
  ASSERT_TRUE(m.Add(1, Ramp(120), 100, true, 1, false));
  std::vector<int> expected = Frames(101, 120);
  for (int lap = 0; lap < 3; ++lap)
    for (int v : Frames(1, 120)) expected.push_back(v);
  EXPECT_EQ(MixLeft(m, expected.size(), 77), expected);
  EXPECT_TRUE(m.Sounding(1));
  std::vector<int> ended;
  m.TakeEnded(ended);
  EXPECT_TRUE(ended.empty()) << "a loop never ends by itself";
  m.Remove(1);
  EXPECT_FALSE(m.Sounding(1));
  EXPECT_EQ(MixLeft(m, 10), std::vector<int>(10, 0));
}

TEST(VoiceMixerTest, PausedVoicesHoldTheirPlaceAndGainChangesApplyAtOnce) {
  VoiceMixer m(2);
  ASSERT_TRUE(m.Add(1, Ramp(1000), 0, false, 1, false));
  ASSERT_TRUE(m.Add(2, Ramp(1000), 0, false, 1, true));  // starts paused
  EXPECT_EQ(MixLeft(m, 10), Frames(1, 10));

  m.SetPaused(1, true);
  m.SetPaused(2, false);
  EXPECT_EQ(MixLeft(m, 10), Frames(1, 10)) << "voice 2 starts where it was held, voice 1 is silent";

  m.SetAllPaused(true);
  EXPECT_EQ(MixLeft(m, 10), std::vector<int>(10, 0));
  m.SetAllPaused(false);
  m.SetPaused(1, false);
  std::vector<int> both;
  for (int i = 0; i < 5; ++i) both.push_back((11 + i) * 2);  // neither moved while all were paused
  EXPECT_EQ(MixLeft(m, 5), both);

  m.SetGain(2, 0);
  EXPECT_EQ(MixLeft(m, 3), Frames(16, 18));
  m.SetGain(99, 1);  // unknown handles are ignored
  m.SetPaused(99, true);
  m.Remove(99);
  EXPECT_EQ(m.voiceCount(), 2u);
}

}  // namespace
