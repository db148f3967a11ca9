#pragma once
// engine/audio: clips, sources, the listener and a mixer with exposed volume parameters.
//
// Timing: audio plays in real time. A source's position advances by the frame's real (unscaled)
// delta times its pitch, so Time::SetTimeScale(0) does not stop or slow sounds; only
// AudioListener::SetPause(true) (and Pause on the source) holds them. A sound started during frame
// N reports isPlaying() until the audio clock has moved the clip's length past that frame, so game
// logic that waits for a sound to end sees the same frames on a device and in a headless run.
//
// Backends, chosen once by InstallAudio: an SDL2 audio device (our own mixer, 16-bit stereo at
// 48 kHz), or a simulated one (headless runs, or a device that cannot open) that produces no sound
// but keeps the same positions. Sources
// work without any installed backend too (their clock is then real time and the listener cannot
// pause them), so tests of game code need not install audio.
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/core.h"

namespace engine {

// Decoded sound: interleaved signed 16-bit samples. Loaded from .wav and .ogg (Ogg Vorbis)
// resources; content refers to it as "res:sounds/Hit". Lives as long as the resource cache.
class AudioClip : public Asset {
  ENGINE_OBJECT(AudioClip)

 public:
  // Decodes a WAV or Ogg Vorbis file; nullptr with one logged line when it is missing, of another
  // format or damaged. An Ogg Vorbis file is checked and its format read here, and its samples
  // decoded at the first look at them or at the length (in practice, when it is first played).
  static std::unique_ptr<AudioClip> LoadFile(const std::filesystem::path& file);
  // A clip from samples made at run time (tests, generated sounds). `samples` holds
  // frames * channels values; frequency in Hz (typically 22050-48000), channels 1 or 2.
  static std::unique_ptr<AudioClip> FromSamples(std::string name, int frequency, int channels,
                                                std::vector<std::int16_t> samples);

  // Seconds of sound (frames / frequency).
  float length() const { return static_cast<float>(lengthSeconds()); }
  double lengthSeconds() const { return frequency_ > 0 ? static_cast<double>(frames()) / frequency_ : 0.0; }
  int frequency() const { return frequency_; }
  int channels() const { return channels_; }
  // Sample frames per channel (the host engine's `samples`).
  int frames() const { return channels_ > 0 ? static_cast<int>(data().size() / channels_) : 0; }
  const std::vector<std::int16_t>& data() const {
    if (decoding_.valid()) TakeDecoded();
    return data_;
  }

  template <class V>
  void Visit(V& v) {
    Asset::Visit(v);
  }

 private:
  static std::unique_ptr<AudioClip> LoadOgg(const std::filesystem::path& file);
  void TakeDecoded() const;

  int frequency_ = 0;
  int channels_ = 0;
  mutable std::vector<std::int16_t> data_;
  // Samples not yet decoded (see LoadFile); moved into data_ on first use.
  mutable std::future<std::vector<std::int16_t>> decoding_;
};

// One exposed parameter of a mixer: a linear gain, 0 (silent) to 1 (full volume).
struct MixerParameter {
  std::string name;
  float value = 1;
  template <class V>
  void Visit(V& v) {
    v("name", name);
    v("value", value);
  }
};

// A mixer asset: {"asset": "AudioMixer", "exposedParameters": [{"name": "MusicVolume", "value": 1}]}.
// Its groups (AudioMixerGroup assets) name the parameter that scales them. Parameters are linear
// gains so a saved 1 means full volume; values outside 0..1 are kept but heard clamped.
class AudioMixer : public Asset {
  ENGINE_OBJECT(AudioMixer)

 public:
  // Sets an exposed parameter; the change is heard from the next frame. False (and one log line)
  // when the mixer has no such parameter or the value is not a number.
  bool SetFloat(std::string_view name, float value);
  // Reads an exposed parameter into `value`; false (value untouched) when there is none.
  bool GetFloat(std::string_view name, float& value) const;
  const MixerParameter* FindParameter(std::string_view name) const;

  std::vector<MixerParameter> exposedParameters;

  template <class V>
  void Visit(V& v) {
    Asset::Visit(v);
    v("exposedParameters", exposedParameters);
  }
};

// A bus of a mixer that sources route to: {"asset": "AudioMixerGroup", "audioMixer": "res:audio/Main",
// "volumeParameter": "MusicVolume", "parent": "res:audio/Master"}. Its gain is its own `volume`
// times the named parameter (if any) times its parent's gain.
class AudioMixerGroup : public Asset {
  ENGINE_OBJECT(AudioMixerGroup)

 public:
  Ref<AudioMixer> audioMixer;
  Ref<AudioMixerGroup> parent;
  std::string volumeParameter;  // empty: not driven by a parameter
  float volume = 1;             // linear, 0..1

  // Linear gain 0..1 of everything routed here, parents included.
  float gain() const;

  template <class V>
  void Visit(V& v) {
    Asset::Visit(v);
    v("audioMixer", audioMixer);
    v("parent", parent);
    v("volumeParameter", volumeParameter);
    v("volume", volume);
  }
};

// The ears of the scene. The component only marks where they are (content places one on the
// camera); the global pause and volume are static, as in the host engine.
class AudioListener : public Behaviour {
  ENGINE_OBJECT(AudioListener)

 public:
  // Holds every sound where it is (positions stop advancing) until unpaused. Needs the installed
  // audio subsystem; reset when a new audio subsystem starts.
  static void SetPause(bool paused);
  static bool pause();
  // Master gain, linear 0..1.
  static void SetVolume(float volume);
  static float volume();

  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
  }
};

namespace detail {
struct Voice;
}

// Plays clips. One main voice (Play/Stop/Pause/UnPause, `time`, `loop`) plus any number of
// fire-and-forget one-shots (PlayOneShot). isPlaying() is true while the main voice or any
// one-shot sounds, which is what "wait until the source is silent" logic needs.
// Disabling or destroying the source stops everything it plays; enabling it with playOnAwake
// starts `clip` from the beginning.
class AudioSource : public Behaviour {
  ENGINE_OBJECT(AudioSource)

 public:
  AudioSource();
  ~AudioSource() override;

  Ref<AudioClip> clip;
  Ref<AudioMixerGroup> outputAudioMixerGroup;  // null: straight to the listener
  float volume = 1;                            // linear, 0..1
  float pitch = 1;                             // playback speed; 0.5 is an octave down, length / pitch seconds
  bool loop = false;
  bool playOnAwake = true;
  bool mute = false;

  // Starts `clip` from the beginning (restarting it if it plays). Without a clip, nothing.
  void Play();
  // Stops the main voice and every one-shot; time() reads 0 afterwards.
  void Stop();
  // Holds the main voice and the one-shots where they are; isPlaying() is false while paused.
  void Pause();
  // Continues after Pause. Does nothing when not paused.
  void UnPause();
  // Plays `oneShot` once at volume * volumeScale, alongside whatever plays. Does not change `clip`
  // and is not affected by `loop`. A null clip is logged and ignored.
  void PlayOneShot(AudioClip* oneShot, float volumeScale = 1);

  bool isPlaying() const;
  // Seconds into the main voice's clip (wrapped for loops); 0 when stopped.
  float time() const;
  // Moves the main voice to `seconds` (clamped into the clip); ignored when nothing plays.
  void SetTime(float seconds);

  // Per-frame upkeep by the audio subsystem: ends finished voices, follows changes of the fields.
  void Refresh();

  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
    v("clip", clip);
    v("outputAudioMixerGroup", outputAudioMixerGroup);
    v("volume", volume);
    v("pitch", pitch);
    v("loop", loop);
    v("playOnAwake", playOnAwake);
    v("mute", mute);
  }

 private:
  float GainFor(float volumeScale) const;
  float EffectivePitch() const;
  void Track();
  void StopVoice(detail::Voice& voice);
  std::unique_ptr<detail::Voice> main_;
  std::vector<std::unique_ptr<detail::Voice>> oneShots_;
};

// Registers AudioClip (with its .wav/.ogg loader), AudioMixer, AudioMixerGroup, AudioSource and
// AudioListener. Once per process; calling again does nothing.
void RegisterAudioTypes();

// Installs the audio subsystem. `headless`: simulated backend. Otherwise the SDL2 audio device,
// falling back to the simulated backend (one log line) when the device cannot open; the device
// opens with the first frame, or earlier when a sound plays or AudioBackendName() asks.
// Call once per Engine, before the first frame.
void InstallAudio(Engine& engine, bool headless);

// Name of the backend in use: "device", "simulated", or "none" when no audio subsystem is installed.
std::string AudioBackendName();

}  // namespace engine
