// The sound-instance limiter: slot caps per kind, returning slots (also too often), the one-off
// sources.
#include "puzzle_fixture.h"

using namespace puzzle_testing;

class AudioManagerTest : public PuzzleTest {
 protected:
  void SetUp() override {
    PuzzleTest::SetUp();
    LoadScene("Audio", Scene({Audio()}));
    Step();
    audio = AudioManager::Instance();
  }
  AudioManager* audio = nullptr;
};

TEST_F(AudioManagerTest, SlotsAreCappedPerKindAndReturnable) {
  struct Case { SoundTyp type; int cap; int AudioManager::*count; };
  for (Case c : {Case{SoundTyp::BallHit, 5, &AudioManager::currentBallSoundIns},
                 Case{SoundTyp::InCup, 3, &AudioManager::currentCupSound},
                 Case{SoundTyp::WrongBall, 3, &AudioManager::currentWrongBallSound}}) {
    SCOPED_TRACE(static_cast<int>(c.type));
    for (int i = 0; i < c.cap; ++i) EXPECT_TRUE(audio->PlaySound(c.type));
    EXPECT_FALSE(audio->PlaySound(c.type)) << "one more than the cap stays silent";
    audio->SoundComplete(c.type);
    EXPECT_TRUE(audio->PlaySound(c.type)) << "a returned slot sounds again";
    // Returning more than was granted drives the count below 0, which then grants extra slots.
    for (int i = 0; i < c.cap + 2; ++i) audio->SoundComplete(c.type);
    EXPECT_EQ(audio->*c.count, -2);
    int granted = 0;
    while (audio->PlaySound(c.type)) ++granted;
    EXPECT_EQ(granted, c.cap + 2);
  }
}

TEST_F(AudioManagerTest, OneOffSourcesPlayOnceAndStop) {
  for (SoundTyp t : {SoundTyp::Accuracy, SoundTyp::Swipe, SoundTyp::Duplicate}) EXPECT_FALSE(audio->PlaySound(t));
  EXPECT_TRUE(audio->accuracyAs->isPlaying());
  EXPECT_TRUE(audio->duplicate->isPlaying());
  // Asking for the swipe every step keeps one continuous voice instead of restarting it.
  Steps(10);
  const float into = audio->swipeAs->time();
  EXPECT_GT(into, 0.1f);
  audio->PlaySound(SoundTyp::Swipe);
  EXPECT_GE(audio->swipeAs->time(), into);
  audio->SoundComplete(SoundTyp::Swipe);
  EXPECT_FALSE(audio->swipeAs->isPlaying());
  audio->SoundComplete(SoundTyp::Swipe);  // nothing plays: nothing happens
  audio->SoundComplete(SoundTyp::Accuracy);
  EXPECT_FALSE(audio->accuracyAs->isPlaying());
  EXPECT_FALSE(audio->PlaySound(static_cast<SoundTyp>(42)));
}

// The digging sound loops without a click and is a soft sand sound, not a hiss: the jump from its
// last sample to its first is no bigger than the steps inside it, and its energy sits low (the
// mean-square step over the mean-square level puts a single tone at about 650 Hz; a bright
// hiss of 3 to 7 kHz reads well above 2 kHz).
TEST_F(AudioManagerTest, SwipeLoopIsSeamlessAndSoft) {
  const engine::AudioClip* clip = audio->swipeAs->clip.get();
  ASSERT_NE(clip, nullptr);
  ASSERT_EQ(clip->channels(), 1);
  const std::vector<std::int16_t>& s = clip->data();
  ASSERT_GT(s.size(), 1000u);
  std::vector<int> steps;
  double energy = 0, stepEnergy = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    energy += double(s[i]) * s[i];
    if (i == 0) continue;
    const int step = std::abs(s[i] - s[i - 1]);
    steps.push_back(step);
    stepEnergy += double(step) * step;
  }
  std::sort(steps.begin(), steps.end());
  EXPECT_LE(std::abs(s.front() - s.back()), steps[steps.size() * 999 / 1000]) << "the seam jumps";
  const double tone = std::sqrt(stepEnergy / energy) * clip->frequency() / (2 * 3.14159265);
  EXPECT_LT(tone, 1200) << "about where a single tone with the same steps would sit, in Hz";
}
