// The device output's mixer (see detail/mixer.h): a sum of gained voices through a peak limiter.
#include "engine/audio/detail/mixer.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace engine::detail {

namespace {
// Gain steps per frame: down to any gain within 64 frames ahead of a peak (1.3 ms at 48 kHz), back
// up to 1 over 12000 frames (a quarter of a second), slow enough not to pump on a beat.
constexpr float kAttackStep = 1.0f / 64;
constexpr float kReleaseStep = 1.0f / 12000;
}  // namespace

VoiceMixer::VoiceMixer(int channels) : channels_(channels) {
  assert(channels == 1 || channels == 2);
  voices_.reserve(32);  // a level plays a handful at once; growing happens on the main thread anyway
}

bool VoiceMixer::Add(int handle, std::shared_ptr<const std::vector<std::int16_t>> samples, std::size_t firstFrame,
                     bool loop, float gain, bool paused) {
  assert(handle > 0 && !Find(handle));
  if (!samples) return false;
  const std::size_t frames = samples->size() / static_cast<std::size_t>(channels_);
  if (firstFrame >= frames) return false;
  Voice v;
  v.handle = handle;
  v.samples = std::move(samples);
  v.frame = firstFrame;
  v.loop = loop;
  v.paused = paused;
  voices_.push_back(std::move(v));
  SetGain(handle, gain);
  return true;
}

VoiceMixer::Voice* VoiceMixer::Find(int handle) {
  for (Voice& v : voices_)
    if (v.handle == handle) return &v;
  return nullptr;
}

const VoiceMixer::Voice* VoiceMixer::Find(int handle) const {
  for (const Voice& v : voices_)
    if (v.handle == handle) return &v;
  return nullptr;
}

void VoiceMixer::Remove(int handle) {
  std::erase_if(voices_, [handle](const Voice& v) { return v.handle == handle; });
}

void VoiceMixer::SetPaused(int handle, bool paused) {
  if (Voice* v = Find(handle)) v->paused = paused;
}

void VoiceMixer::SetGain(int handle, float gain) {
  // NaN compares false both ways; a broken gain is silence rather than noise.
  if (Voice* v = Find(handle)) v->gain = std::isfinite(gain) ? std::clamp(gain, 0.0f, 1.0f) : 0.0f;
}

bool VoiceMixer::Sounding(int handle) const {
  const Voice* v = Find(handle);
  return v && !v->ended;
}

void VoiceMixer::TakeEnded(std::vector<int>& ended) {
  for (const Voice& v : voices_)
    if (v.ended) ended.push_back(v.handle);
  std::erase_if(voices_, [](const Voice& v) { return v.ended; });
}

void VoiceMixer::Mix(std::int16_t* out, std::size_t frames) {
  const std::size_t ch = static_cast<std::size_t>(channels_);
  // Summed in float so a quiet mix comes out bit for bit and a loud one is limited only once.
  constexpr std::size_t kChunkFrames = 256;
  float acc[kChunkFrames * 2];
  float need[kChunkFrames];
  while (frames > 0) {
    const std::size_t n = std::min(frames, kChunkFrames);
    std::fill(acc, acc + n * ch, 0.0f);
    if (!allPaused_) {
      for (Voice& v : voices_) {
        if (v.paused || v.ended) continue;
        const std::int16_t* s = v.samples->data();
        const std::size_t length = v.samples->size() / ch;
        for (std::size_t done = 0; done < n;) {
          const std::size_t take = std::min(n - done, length - v.frame);
          const std::int16_t* from = s + v.frame * ch;
          float* to = acc + done * ch;
          for (std::size_t i = 0; i < take * ch; ++i) to[i] += static_cast<float>(from[i]) * v.gain;
          done += take;
          v.frame += take;
          if (v.frame == length) {
            if (!v.loop) {
              v.ended = true;
              break;
            }
            v.frame = 0;
          }
        }
      }
    }
    Limit(acc, need, n);
    for (std::size_t i = 0; i < n * ch; ++i)
      out[i] = static_cast<std::int16_t>(std::clamp(std::nearbyint(acc[i]), -32768.0f, 32767.0f));
    out += n * ch;
    frames -= n;
  }
}

void VoiceMixer::Limit(float* acc, float* need, std::size_t frames) {
  const std::size_t ch = static_cast<std::size_t>(channels_);
  // The gain each frame may have at most: its loudest channel lands on the ceiling.
  bool loud = false;
  for (std::size_t f = 0; f < frames; ++f) {
    float peak = 0;
    for (std::size_t c = 0; c < ch; ++c) peak = std::max(peak, std::abs(acc[f * ch + c]));
    need[f] = peak > kLimiterCeiling ? kLimiterCeiling / peak : 1.0f;
    loud = loud || need[f] < 1.0f;
  }
  if (!loud && limiterGain_ == 1.0f) return;  // the usual case: nothing to do, bit for bit
  // Seen from behind, each dip is approached gradually (a look-ahead within the chunk), so the
  // gain slides down before a peak instead of jumping on it...
  for (std::size_t f = frames - 1; f-- > 0;) need[f] = std::min(need[f], need[f + 1] + kAttackStep);
  // ...and recovers slowly after it. The gain never exceeds what a frame needs: no sample passes
  // the ceiling, so nothing reaches the 16-bit rails however many voices sound.
  float g = limiterGain_;
  for (std::size_t f = 0; f < frames; ++f) {
    g = std::min({need[f], g + kReleaseStep, 1.0f});
    for (std::size_t c = 0; c < ch; ++c) acc[f * ch + c] *= g;
  }
  limiterGain_ = g;
}

}  // namespace engine::detail
