// AudioManager: the sound-instance limiter.
#include "puzzle/puzzle.h"

// BallHit, InCup and WrongBall are only counted here: true means a slot was taken, which
// SoundComplete later gives back. The other sounds play on their own sources, so they return false
// even when they start.
bool AudioManager::PlaySound(SoundTyp type) {
  switch (type) {
    case SoundTyp::BallHit:
      if (currentBallSoundIns < maxBallSoundInstance) {
        ++currentBallSoundIns;
        return true;
      }
      return false;
    case SoundTyp::Accuracy:
      if (accuracyAs) accuracyAs->Play();
      return false;
    case SoundTyp::InCup:
      if (currentCupSound < maxCupSound) {
        ++currentCupSound;
        return true;
      }
      return false;
    case SoundTyp::Swipe:
      // A drag asks for this again at each dig step, so a swipe already sounding is left to run
      // on.
      if (swipeAs && !swipeAs->isPlaying()) swipeAs->Play();
      return false;
    case SoundTyp::Duplicate:
      if (duplicate && !duplicate->isPlaying()) duplicate->Play();
      return false;
    case SoundTyp::WrongBall:
      if (currentWrongBallSound < maxWrongBallSound) {
        ++currentWrongBallSound;
        return true;
      }
      return false;
  }
  return false;
}

void AudioManager::SoundComplete(SoundTyp type) {
  switch (type) {
    // Pairs with one PlaySound that returned true: with a maximum of 3, a fourth hit is refused
    // until one completes here.
    case SoundTyp::BallHit: --currentBallSoundIns; break;
    case SoundTyp::Accuracy:
      if (accuracyAs) accuracyAs->Stop();
      break;
    case SoundTyp::InCup: --currentCupSound; break;
    case SoundTyp::Swipe:
      if (swipeAs && swipeAs->isPlaying()) swipeAs->Stop();
      break;
    case SoundTyp::Duplicate: break;
    case SoundTyp::WrongBall: --currentWrongBallSound; break;
  }
}
