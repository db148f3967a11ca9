// The two audio outputs: the simulated one (no sound; positions come from the voice model) and
// the SDL2_mixer device. SDL_mixer mixes on its own audio thread; everything here runs on the main
// thread and only calls SDL_mixer's channel functions, which lock the audio device themselves.
#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>

#include "engine/audio/detail/audio_local.h"

namespace engine::detail {
namespace {

class SimulatedOutput final : public AudioOutput {
 public:
  const char* name() const override { return "simulated"; }
  int Start(const AudioClip&, double, bool, float, float) override { return ++next_; }
  void Stop(int) override {}
  void SetPaused(int, bool) override {}
  void SetGain(int, float) override {}
  void PauseAll(bool) override {}

 private:
  int next_ = 0;
};

// A clip converted to the device's format at one pitch (the pitch is applied by resampling).
struct DeviceSamples {
  Ref<AudioClip> clip;
  std::vector<Uint8> bytes;
  int frameBytes = 4;
  double secondsPerFrame = 0;  // clip seconds per device frame (pitch included)
};

class DeviceOutput final : public AudioOutput {
 public:
  DeviceOutput(int rate, Uint16 format, int channels) : rate_(rate), format_(format), channels_(channels) {
    Mix_AllocateChannels(32);
  }
  ~DeviceOutput() override {
    Mix_HaltChannel(-1);
    for (auto& [handle, p] : playing_) Mix_FreeChunk(p.chunk);
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);  // the output owned the subsystem's init reference
  }

  const char* name() const override { return "device"; }

  int Start(const AudioClip& clip, double offset, bool loop, float pitch, float gain) override {
    std::shared_ptr<DeviceSamples> samples = Convert(clip, pitch);
    if (!samples || samples->bytes.empty()) return 0;
    const int handle = ++next_;
    Playing p;
    p.samples = samples;
    p.loop = loop;
    p.gain = gain;
    const std::size_t frames = samples->bytes.size() / samples->frameBytes;
    std::size_t first = samples->secondsPerFrame > 0 ? static_cast<std::size_t>(offset / samples->secondsPerFrame) : 0;
    first = std::min(first, frames);
    p.tailThenLoop = loop && first > 0;
    if (!Launch(p, first, loop && first == 0)) return 0;
    playing_[handle] = p;
    return handle;
  }

  void Stop(int handle) override {
    auto it = playing_.find(handle);
    if (it == playing_.end()) return;
    Halt(it->second);
    playing_.erase(it);
  }

  void SetPaused(int handle, bool paused) override {
    auto it = playing_.find(handle);
    if (it == playing_.end() || it->second.channel < 0) return;
    it->second.paused = paused;
    if (paused) Mix_Pause(it->second.channel);
    else Mix_Resume(it->second.channel);
  }

  void SetGain(int handle, float gain) override {
    auto it = playing_.find(handle);
    if (it == playing_.end()) return;
    it->second.gain = gain;
    if (it->second.channel >= 0) Mix_Volume(it->second.channel, ToMixVolume(gain));
  }

  void PauseAll(bool paused) override {
    allPaused_ = paused;
    if (paused) Mix_Pause(-1);
    else
      for (auto& [h, p] : playing_)
        if (!p.paused && p.channel >= 0) Mix_Resume(p.channel);
  }

  void Update() override {
    for (auto it = playing_.begin(); it != playing_.end();) {
      Playing& p = it->second;
      if (p.channel >= 0 && !Mix_Playing(p.channel) && !p.paused && !allPaused_) {
        if (p.tailThenLoop) {
          // A loop started mid-clip played its tail once; from here it loops whole.
          Halt(p);
          p.tailThenLoop = false;
          if (Launch(p, 0, true)) {
            ++it;
            continue;
          }
        } else {
          Halt(p);
        }
        it = playing_.erase(it);
        continue;
      }
      ++it;
    }
    // Converted samples of destroyed clips go once nothing plays them.
    for (auto it = cache_.begin(); it != cache_.end();) {
      if (!it->second->clip && it->second.use_count() == 1) it = cache_.erase(it);
      else ++it;
    }
  }

 private:
  struct Playing {
    std::shared_ptr<DeviceSamples> samples;
    Mix_Chunk* chunk = nullptr;
    int channel = -1;
    float gain = 1;
    bool loop = false;
    bool tailThenLoop = false;
    bool paused = false;
  };

  static int ToMixVolume(float gain) {
    return static_cast<int>(std::lround(std::clamp(gain, 0.0f, 1.0f) * MIX_MAX_VOLUME));
  }

  bool Launch(Playing& p, std::size_t firstFrame, bool loopWhole) {
    DeviceSamples& s = *p.samples;
    const std::size_t offsetBytes = firstFrame * s.frameBytes;
    if (offsetBytes >= s.bytes.size()) return false;
    p.chunk = Mix_QuickLoad_RAW(s.bytes.data() + offsetBytes, static_cast<Uint32>(s.bytes.size() - offsetBytes));
    if (!p.chunk) {
      Log::Errorf("audio: device cannot take the sound: {}", Mix_GetError());
      return false;
    }
    int channel = Mix_PlayChannel(-1, p.chunk, loopWhole ? -1 : 0);
    if (channel < 0) {
      // Every channel busy: grow the pool rather than drop the sound.
      Mix_AllocateChannels(Mix_AllocateChannels(-1) * 2);
      channel = Mix_PlayChannel(-1, p.chunk, loopWhole ? -1 : 0);
    }
    if (channel < 0) {
      Log::Errorf("audio: device cannot play the sound: {}", Mix_GetError());
      Mix_FreeChunk(p.chunk);
      p.chunk = nullptr;
      return false;
    }
    p.channel = channel;
    Mix_Volume(channel, ToMixVolume(p.gain));
    if (allPaused_ || p.paused) Mix_Pause(channel);
    return true;
  }

  void Halt(Playing& p) {
    if (p.channel >= 0) Mix_HaltChannel(p.channel);  // synchronous: the mixer thread is done with the chunk
    if (p.chunk) Mix_FreeChunk(p.chunk);              // QuickLoad chunks do not own their bytes
    p.channel = -1;
    p.chunk = nullptr;
  }

  std::shared_ptr<DeviceSamples> Convert(const AudioClip& clip, float pitch) {
    const int key = clip.GetInstanceID();
    const int pitchKey = static_cast<int>(std::lround(pitch * 1000));
    auto found = cache_.find({key, pitchKey});
    if (found != cache_.end() && found->second->clip) return found->second;
    if (clip.frequency() <= 0 || clip.data().empty()) return nullptr;
    const int srcRate = std::clamp(static_cast<int>(std::lround(clip.frequency() * std::max(pitch, 0.01f))), 1000, 768000);
    SDL_AudioCVT cvt;
    if (SDL_BuildAudioCVT(&cvt, AUDIO_S16SYS, static_cast<Uint8>(clip.channels()), srcRate, format_,
                          static_cast<Uint8>(channels_), rate_) < 0) {
      Log::Errorf("audio: cannot convert '{}' for the device: {}", clip.name(), SDL_GetError());
      return nullptr;
    }
    auto s = std::make_shared<DeviceSamples>();
    s->clip = const_cast<AudioClip*>(&clip);
    const std::size_t inBytes = clip.data().size() * sizeof(std::int16_t);
    s->bytes.resize(inBytes * static_cast<std::size_t>(std::max(cvt.len_mult, 1)));
    std::memcpy(s->bytes.data(), clip.data().data(), inBytes);
    if (cvt.needed) {
      cvt.buf = s->bytes.data();
      cvt.len = static_cast<int>(inBytes);
      if (SDL_ConvertAudio(&cvt) < 0) {
        Log::Errorf("audio: cannot convert '{}' for the device: {}", clip.name(), SDL_GetError());
        return nullptr;
      }
      s->bytes.resize(static_cast<std::size_t>(cvt.len_cvt));
    } else {
      s->bytes.resize(inBytes);
    }
    s->frameBytes = (SDL_AUDIO_BITSIZE(format_) / 8) * channels_;
    s->bytes.resize(s->bytes.size() - s->bytes.size() % s->frameBytes);
    // One device frame holds srcRate / rate source frames of 1 / frequency clip seconds each.
    s->secondsPerFrame = static_cast<double>(srcRate) / (static_cast<double>(rate_) * clip.frequency());
    cache_[{key, pitchKey}] = s;
    return s;
  }

  int rate_;
  Uint16 format_;
  int channels_;
  int next_ = 0;
  bool allPaused_ = false;
  std::unordered_map<int, Playing> playing_;
  std::map<std::pair<int, int>, std::shared_ptr<DeviceSamples>> cache_;
};

}  // namespace

std::unique_ptr<AudioOutput> MakeSimulatedOutput() { return std::make_unique<SimulatedOutput>(); }

namespace {

// SDL's audio subsystem left up after a device failed to open, and the SDL_AUDIODRIVER request it
// was started with. Quitting it there would join SDL's ALSA hot-plug thread, which sleeps in 100 ms
// steps (most of a windowed start on a machine without a sound card); it stays up instead, for the
// next open in this process or until the process ends.
struct HeldAudio {
  bool up = false;
  std::string driverRequest;
};
HeldAudio gHeld;

std::string DriverRequest() {
  const char* env = std::getenv("SDL_AUDIODRIVER");
  return env ? env : "";
}

}  // namespace

std::unique_ptr<AudioOutput> OpenDeviceOutput() {
  const std::string request = DriverRequest();
  if (gHeld.up && gHeld.driverRequest != request) {
    // Another driver was asked for: SDL picks its driver only when the subsystem starts.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    gHeld.up = false;
  }
  if (!gHeld.up && SDL_InitSubSystem(SDL_INIT_AUDIO) < 0) {
    Log::Warningf("audio: no audio device ({}); sounds are simulated", SDL_GetError());
    return nullptr;
  }
  gHeld.up = false;  // from here the init reference is either held again or the device output's
  if (Mix_OpenAudio(48000, AUDIO_S16SYS, 2, 1024) < 0) {
    Log::Warningf("audio: cannot open the audio device ({}); sounds are simulated", Mix_GetError());
    gHeld = {true, request};
    return nullptr;
  }
  int rate = 0, channels = 0;
  Uint16 format = 0;
  Mix_QuerySpec(&rate, &format, &channels);
  return std::make_unique<DeviceOutput>(rate, format, channels);
}

}  // namespace engine::detail
