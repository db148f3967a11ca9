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
