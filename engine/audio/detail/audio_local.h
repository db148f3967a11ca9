#pragma once
// Private parts of engine/audio: the voice model every backend shares, the output interface and
// the subsystem that steps the audio clock.
#include <memory>
#include <string>
#include <vector>

#include "engine/audio/audio.h"

namespace engine::detail {

// Where a sound is in its clip, as a function of the audio clock: position = anchorPos +
// (clock - anchorClock) * pitch while running. Re-anchored whenever pitch, loop or pause change, so
// the value never jumps.
struct Voice {
  Ref<AudioClip> clip;
  double anchorPos = 0;    // clip seconds at anchorClock, not wrapped
  double anchorClock = 0;  // audio clock seconds
  float pitch = 1;
  float volumeScale = 1;
  float appliedGain = -1;  // what the output was last told
  bool loop = false;
  bool paused = false;
  bool active = false;
  int handle = 0;          // the output's voice, 0 for none

  double Position(double clock) const;
  // Position wrapped into the clip for loops, clamped for one-time sounds.
  double ClipTime(double clock) const;
  bool Finished(double clock) const;
  void Reanchor(double clock);
};

// What a backend must do; positions and ends are decided by the Voice model, never by the output.
class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
  virtual const char* name() const = 0;
  // Starts `clip` at `offset` seconds; returns a handle > 0, or 0 when it cannot play (logged).
  virtual int Start(const AudioClip& clip, double offset, bool loop, float pitch, float gain) = 0;
  virtual void Stop(int handle) = 0;
  virtual void SetPaused(int handle, bool paused) = 0;
  virtual void SetGain(int handle, float gain) = 0;
  virtual void PauseAll(bool paused) = 0;
  // Once per frame, after the sources: frees what finished.
  virtual void Update() {}
};

std::unique_ptr<AudioOutput> MakeSimulatedOutput();
// nullptr (with one log line) when SDL2 cannot open an audio device. After such a failure SDL's audio
// subsystem stays up (quitting it stalls start-up on SDL's hot-plug thread) and the next open reuses
// it, unless SDL_AUDIODRIVER asks for another driver by then.
std::unique_ptr<AudioOutput> OpenDeviceOutput();

class AudioSystem : public Subsystem {
 public:
  // `output` is the backend; nullptr opens the device on first use instead (see output()).
  explicit AudioSystem(std::unique_ptr<AudioOutput> output);
  ~AudioSystem() override;

  // The installed subsystem of the running engine, or nullptr.
  static AudioSystem* Find();

  double clock() const { return clock_; }
  // The backend. A pending device opens here, on the first frame or on the first sound before it,
  // falling back to the simulated output: opened during start-up it waits on the dynamic loader
  // while the GL driver loads on its helper thread, and the first scene could load meanwhile.
  AudioOutput& output();
  void Track(AudioSource* source);

  void BeginFrame() override;
  void EndFrame() override;

  bool listenerPaused = false;
  float listenerVolume = 1;

 private:
  std::unique_ptr<AudioOutput> output_;
  std::vector<Ref<AudioSource>> sources_;
  double clock_ = 0;
  bool appliedPause_ = false;
};

// The audio clock: the installed subsystem's, or real time since start without one.
double AudioClock();

}  // namespace engine::detail
