// The two audio outputs: the simulated one (no sound; positions come from the voice model) and
// an SDL2 audio device. The device's callback runs VoiceMixer on SDL's audio thread; everything
// else here runs on the main thread and changes the mixer only under the device lock.
#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>

#include "engine/audio/detail/audio_local.h"
#include "engine/audio/detail/mixer.h"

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
  std::shared_ptr<const std::vector<std::int16_t>> samples;
  double secondsPerFrame = 0;  // clip seconds per device frame (pitch included)
};

// Holds SDL's device lock for a scope: the mixer callback neither runs nor starts meanwhile.
class DeviceLock {
 public:
  explicit DeviceLock(SDL_AudioDeviceID device) : device_(device) { SDL_LockAudioDevice(device_); }
  ~DeviceLock() { SDL_UnlockAudioDevice(device_); }
  DeviceLock(const DeviceLock&) = delete;
  DeviceLock& operator=(const DeviceLock&) = delete;

 private:
  SDL_AudioDeviceID device_;
};

class DeviceOutput final : public AudioOutput {
 public:
  // Takes its rate and channels from the opened device's `format` (opened with the mixer's format,
  // SDL converting if the hardware differs); the device starts paused and runs once opened.
  explicit DeviceOutput(const SDL_AudioSpec& format)
      : rate_(format.freq), channels_(format.channels), mixer_(format.channels) {}
  ~DeviceOutput() override {
    if (!device_) return;               // never ran: the subsystem's init reference is not ours
    SDL_CloseAudioDevice(device_);      // waits for the callback to return
    SDL_QuitSubSystem(SDL_INIT_AUDIO);  // a running output owns the subsystem's init reference
  }

  // SDL's audio thread: mixes into the device buffer. Touches nothing but the mixer.
  static void SDLCALL Fill(void* self, Uint8* stream, int len) {
    auto* out = static_cast<DeviceOutput*>(self);
    const std::size_t frameBytes = sizeof(std::int16_t) * static_cast<std::size_t>(out->channels_);
    out->mixer_.Mix(reinterpret_cast<std::int16_t*>(stream), static_cast<std::size_t>(len) / frameBytes);
  }

  // Starts the callback on the opened `device`; from here the output owns it and SDL's audio
  // subsystem init reference.
  void Run(SDL_AudioDeviceID device) {
    device_ = device;
    SDL_PauseAudioDevice(device_, 0);
  }

  const char* name() const override { return "device"; }

  int Start(const AudioClip& clip, double offset, bool loop, float pitch, float gain) override {
    std::shared_ptr<DeviceSamples> s = Convert(clip, pitch);
    if (!s || s->samples->empty()) return 0;
    std::size_t first =
        s->secondsPerFrame > 0 && offset > 0 ? static_cast<std::size_t>(offset / s->secondsPerFrame) : 0;
    const int handle = ++next_;
    bool added = false;
    {
      DeviceLock lock(device_);
      added = mixer_.Add(handle, s->samples, first, loop, gain, false);
    }
    if (!added) return 0;  // started at or past the end: nothing left to hear
    playing_[handle] = std::move(s);
    return handle;
  }

  void Stop(int handle) override {
    auto it = playing_.find(handle);
    if (it == playing_.end()) return;
    {
      DeviceLock lock(device_);
      mixer_.Remove(handle);
    }
    playing_.erase(it);
  }

  void SetPaused(int handle, bool paused) override {
    if (!playing_.count(handle)) return;
    DeviceLock lock(device_);
    mixer_.SetPaused(handle, paused);
  }

  void SetGain(int handle, float gain) override {
    if (!playing_.count(handle)) return;
    DeviceLock lock(device_);
    mixer_.SetGain(handle, gain);
  }

  void PauseAll(bool paused) override {
    DeviceLock lock(device_);
    mixer_.SetAllPaused(paused);
  }

  void Update() override {
    ended_.clear();
    {
      DeviceLock lock(device_);
      mixer_.TakeEnded(ended_);
    }
    for (int handle : ended_) playing_.erase(handle);
    // Converted samples of destroyed clips go once nothing plays them.
    for (auto it = cache_.begin(); it != cache_.end();) {
      if (!it->second->clip && it->second.use_count() == 1)
        it = cache_.erase(it);
      else
        ++it;
    }
  }

 private:
  std::shared_ptr<DeviceSamples> Convert(const AudioClip& clip, float pitch) {
    const int key = clip.GetInstanceID();
    const int pitchKey = static_cast<int>(std::lround(pitch * 1000));
    auto found = cache_.find({key, pitchKey});
    if (found != cache_.end() && found->second->clip) return found->second;
    if (clip.frequency() <= 0 || clip.data().empty()) return nullptr;
    const int srcRate =
        std::clamp(static_cast<int>(std::lround(clip.frequency() * std::max(pitch, 0.01f))), 1000, 768000);
    SDL_AudioCVT cvt;
    if (SDL_BuildAudioCVT(&cvt, AUDIO_S16SYS, static_cast<Uint8>(clip.channels()), srcRate, AUDIO_S16SYS,
                          static_cast<Uint8>(channels_), rate_) < 0) {
      Log::Errorf("audio: cannot convert '{}' for the device: {}", clip.name(), SDL_GetError());
      return nullptr;
    }
    const std::size_t inBytes = clip.data().size() * sizeof(std::int16_t);
    std::vector<std::int16_t> converted((inBytes * static_cast<std::size_t>(std::max(cvt.len_mult, 1)) + 1) /
                                        sizeof(std::int16_t));
    std::memcpy(converted.data(), clip.data().data(), inBytes);
    std::size_t outBytes = inBytes;
    if (cvt.needed) {
      cvt.buf = reinterpret_cast<Uint8*>(converted.data());
      cvt.len = static_cast<int>(inBytes);
      if (SDL_ConvertAudio(&cvt) < 0) {
        Log::Errorf("audio: cannot convert '{}' for the device: {}", clip.name(), SDL_GetError());
        return nullptr;
      }
      outBytes = static_cast<std::size_t>(cvt.len_cvt);
    }
    const std::size_t frameValues = static_cast<std::size_t>(channels_);
    std::size_t values = outBytes / sizeof(std::int16_t);
    converted.resize(values - values % frameValues);
    converted.shrink_to_fit();
    auto s = std::make_shared<DeviceSamples>();
    s->clip = const_cast<AudioClip*>(&clip);
    s->samples = std::make_shared<const std::vector<std::int16_t>>(std::move(converted));
    // One device frame holds srcRate / rate source frames of 1 / frequency clip seconds each.
    s->secondsPerFrame = static_cast<double>(srcRate) / (static_cast<double>(rate_) * clip.frequency());
    cache_[{key, pitchKey}] = s;
    return s;
  }

  int rate_;
  int channels_;
  SDL_AudioDeviceID device_ = 0;
  int next_ = 0;
  VoiceMixer mixer_;
  std::vector<int> ended_;
  std::unordered_map<int, std::shared_ptr<DeviceSamples>> playing_;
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

// While SDL probes for a device, ALSA's library prints its own complaints straight to stderr
// (eight lines on a machine without a sound card) before SDL reports the one failure we log.
// For the length of the probe its error handler is one that drops them; ALSA's own printer is
// back afterwards. Without libasound there is nothing to quiet.
class QuietAlsa {
 public:
  QuietAlsa() {
    lib_ = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
    if (lib_) setHandler_ = reinterpret_cast<SetHandler>(dlsym(lib_, "snd_lib_error_set_handler"));
    if (setHandler_) setHandler_(&Drop);
  }
  ~QuietAlsa() {
    if (setHandler_) setHandler_(nullptr);
    if (lib_) dlclose(lib_);
  }
  QuietAlsa(const QuietAlsa&) = delete;
  QuietAlsa& operator=(const QuietAlsa&) = delete;

 private:
  // snd_lib_error_handler_t and snd_lib_error_set_handler, without ALSA's headers.
  using Handler = void (*)(const char* file, int line, const char* function, int err, const char* fmt, ...);
  using SetHandler = int (*)(Handler);
  static void Drop(const char*, int, const char*, int, const char*, ...) {}
  void* lib_ = nullptr;
  SetHandler setHandler_ = nullptr;
};

}  // namespace

std::unique_ptr<AudioOutput> OpenDeviceOutput() {
  const QuietAlsa quiet;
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
  SDL_AudioSpec want{};
  want.freq = 48000;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 1024;  // about 21 ms a buffer
  want.callback = &DeviceOutput::Fill;
  SDL_AudioSpec have{};
  auto output = std::make_unique<DeviceOutput>(want);
  want.userdata = output.get();
  // No format changes allowed: SDL converts to whatever the hardware takes, the mixer sees `want`.
  const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device == 0) {
    Log::Warningf("audio: cannot open the audio device ({}); sounds are simulated", SDL_GetError());
    gHeld = {true, request};
    return nullptr;
  }
  output->Run(device);
  return output;
}

}  // namespace engine::detail
