#pragma once
// The device output's mixer: voices of samples already in the device's format (interleaved signed
// 16-bit at the device's rate and channel count), each with its gain, summed into the device's
// buffer through a peak limiter, so many loud sounds at once get quieter instead of clipping. Mix runs on SDL's audio thread; every other call comes from the main thread
// while it holds the device lock (SDL_LockAudioDevice), so nothing here locks or allocates in Mix.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace engine::detail {

class VoiceMixer {
 public:
  // `channels`: interleaved values per frame in every voice and in the output, 1 or 2.
  explicit VoiceMixer(int channels);

  // Starts voice `handle` at `firstFrame` of `samples` (frames of `channels` values). A looping voice
  // wraps to frame 0 at its end, also when it started mid-clip; a one-time voice ends there. `gain`
  // is linear, clamped to 0..1. The samples are kept alive until the voice is removed. Returns false
  // (and adds nothing) when `firstFrame` is at or past the end.
  bool Add(int handle, std::shared_ptr<const std::vector<std::int16_t>> samples, std::size_t firstFrame, bool loop,
           float gain, bool paused);
  void Remove(int handle);
  void SetPaused(int handle, bool paused);
  void SetGain(int handle, float gain);
  // Holds every voice where it is, without changing their own pause flags.
  void SetAllPaused(bool paused) { allPaused_ = paused; }

  // True while `handle` is in the mixer and has not reached the end of a one-time sound.
  bool Sounding(int handle) const;
  // Removes the voices that reached their end and appends their handles to `ended`.
  void TakeEnded(std::vector<int>& ended);

  // Writes `frames` frames into `out`: the sum of the running voices times their gains, rounded;
  // silence when nothing runs. Advances every running voice. A sum that stays within
  // kLimiterCeiling passes bit for bit; a louder one is turned down just enough (the same gain on
  // every channel, sliding down over ~1 ms before a peak and back up over ~0.25 s after it), so
  // no output sample is ever beyond the ceiling.
  void Mix(std::int16_t* out, std::size_t frames);

  // The largest output magnitude, about 1 dB below the 16-bit full scale.
  static constexpr float kLimiterCeiling = 29205.0f;

  std::size_t voiceCount() const { return voices_.size(); }

 private:
  struct Voice {
    int handle = 0;
    std::shared_ptr<const std::vector<std::int16_t>> samples;
    std::size_t frame = 0;  // next frame to play
    float gain = 1;
    bool loop = false;
    bool paused = false;
    bool ended = false;
  };
  Voice* Find(int handle);
  const Voice* Find(int handle) const;
  // Scales `frames` summed frames of `acc` down where they pass the ceiling; `need` is scratch
  // for a gain per frame.
  void Limit(float* acc, float* need, std::size_t frames);

  int channels_;
  bool allPaused_ = false;
  float limiterGain_ = 1;  // the gain the last mixed frame had
  std::vector<Voice> voices_;
};

}  // namespace engine::detail
