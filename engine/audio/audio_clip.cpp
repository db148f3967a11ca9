// AudioClip decoding: WAV through SDL (any PCM/float layout SDL reads, converted to 16-bit) and
// Ogg Vorbis through stb_vorbis. Neither needs an open audio device, so headless runs load the
// same clips with the same lengths.
#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <future>

#define STB_VORBIS_HEADER_ONLY
#include <stb/stb_vorbis.h>

#include "engine/audio/audio.h"

namespace engine {
namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::unique_ptr<AudioClip> LoadWav(const std::filesystem::path& file) {
  SDL_AudioSpec wavFormat{};
  Uint8* buffer = nullptr;
  Uint32 bytes = 0;
  if (!SDL_LoadWAV(file.string().c_str(), &wavFormat, &buffer, &bytes)) {
    Log::Errorf("audio: cannot read WAV '{}': {}", file.string(), SDL_GetError());
    return nullptr;
  }
  if (wavFormat.channels < 1 || wavFormat.freq <= 0) {
    SDL_FreeWAV(buffer);
    Log::Errorf("audio: WAV '{}' has no usable channels or rate", file.string());
    return nullptr;
  }
  SDL_AudioCVT cvt;
  if (SDL_BuildAudioCVT(&cvt, wavFormat.format, wavFormat.channels, wavFormat.freq, AUDIO_S16SYS, wavFormat.channels, wavFormat.freq) < 0) {
    SDL_FreeWAV(buffer);
    Log::Errorf("audio: WAV '{}' has an unsupported sample format: {}", file.string(), SDL_GetError());
    return nullptr;
  }
  const std::size_t frameBytes = sizeof(std::int16_t) * wavFormat.channels;
  if (bytes < static_cast<Uint32>(SDL_AUDIO_BITSIZE(wavFormat.format) / 8 * wavFormat.channels)) {
    // Less than one frame: nothing to convert or copy (the buffers would be empty, their data null).
    SDL_FreeWAV(buffer);
    return AudioClip::FromSamples(file.stem().string(), wavFormat.freq, wavFormat.channels, {});
  }
  if (!cvt.needed) {
    // Already 16-bit: straight from SDL's buffer, without a working copy.
    std::vector<std::int16_t> samples((bytes / frameBytes) * wavFormat.channels);
    if (!samples.empty()) std::memcpy(samples.data(), buffer, samples.size() * sizeof(std::int16_t));
    SDL_FreeWAV(buffer);
    return AudioClip::FromSamples(file.stem().string(), wavFormat.freq, wavFormat.channels, std::move(samples));
  }
  std::vector<Uint8> work(static_cast<std::size_t>(bytes) * static_cast<std::size_t>(cvt.len_mult));
  std::memcpy(work.data(), buffer, bytes);
  SDL_FreeWAV(buffer);
  cvt.buf = work.data();
  cvt.len = static_cast<int>(bytes);
  if (SDL_ConvertAudio(&cvt) < 0) {
    Log::Errorf("audio: WAV '{}' could not be converted: {}", file.string(), SDL_GetError());
    return nullptr;
  }
  const std::size_t outBytes = static_cast<std::size_t>(cvt.len_cvt);
  std::vector<std::int16_t> samples((outBytes / frameBytes) * wavFormat.channels);
  if (!samples.empty()) std::memcpy(samples.data(), work.data(), samples.size() * sizeof(std::int16_t));
  return AudioClip::FromSamples(file.stem().string(), wavFormat.freq, wavFormat.channels, std::move(samples));
}

}  // namespace

std::unique_ptr<AudioClip> AudioClip::LoadOgg(const std::filesystem::path& file) {
  auto bytes = files::ReadText(file);
  int error = 0;
  stb_vorbis* header = bytes && bytes->size() <= static_cast<std::size_t>(INT32_MAX)
                           ? stb_vorbis_open_memory(reinterpret_cast<const unsigned char*>(bytes->data()),
                                                    static_cast<int>(bytes->size()), &error, nullptr)
                           : nullptr;
  if (!header) {
    Log::Errorf("audio: cannot decode Ogg Vorbis '{}'", file.string());
    return nullptr;
  }
  const stb_vorbis_info info = stb_vorbis_get_info(header);
  stb_vorbis_close(header);
  if (info.channels < 1 || info.sample_rate < 1) {
    Log::Errorf("audio: cannot decode Ogg Vorbis '{}'", file.string());
    return nullptr;
  }
  auto clip = AudioClip::FromSamples(file.stem().string(), static_cast<int>(info.sample_rate), info.channels, {});
  // A few milliseconds of work per clip, most of a scene's load when every clip was decoded here:
  // done when the clip is first played instead (a scene names many it may never play). Helper
  // threads were tried and slowed a windowed load, whose GL driver loads on one meanwhile.
  clip->decoding_ = std::async(std::launch::deferred, [bytes = std::move(*bytes)] {
    int channels = 0, rate = 0;
    short* output = nullptr;
    const int frames = stb_vorbis_decode_memory(reinterpret_cast<const unsigned char*>(bytes.data()),
                                                static_cast<int>(bytes.size()), &channels, &rate, &output);
    std::vector<std::int16_t> samples;
    if (frames > 0 && output) samples.assign(output, output + static_cast<std::size_t>(frames) * channels);
    std::free(output);
    return samples;
  });
  return clip;
}

std::unique_ptr<AudioClip> AudioClip::LoadFile(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) {
    Log::Errorf("audio: no sound file '{}'", file.string());
    return nullptr;
  }
  const std::string ext = Lower(file.extension().string());
  if (ext == ".wav") return LoadWav(file);
  if (ext == ".ogg") return LoadOgg(file);
  Log::Errorf("audio: '{}' is neither WAV nor Ogg Vorbis", file.string());
  return nullptr;
}

void AudioClip::TakeDecoded() const {
  data_ = decoding_.get();
  if (data_.empty()) Log::Errorf("audio: cannot decode Ogg Vorbis '{}'", name());
  data_.resize(data_.size() - data_.size() % static_cast<std::size_t>(std::max(channels_, 1)));
}

std::unique_ptr<AudioClip> AudioClip::FromSamples(std::string name, int frequency, int channels,
                                                  std::vector<std::int16_t> samples) {
  auto clip = std::make_unique<AudioClip>();
  clip->SetName(std::move(name));
  if (frequency <= 0 || channels < 1) {
    Log::Errorf("audio: clip '{}' needs a positive rate and channel count (got {} Hz, {} channels)", clip->name(),
                frequency, channels);
    return clip;  // an empty clip: plays nothing, lasts 0 s
  }
  samples.resize(samples.size() - samples.size() % static_cast<std::size_t>(channels));
  clip->frequency_ = frequency;
  clip->channels_ = channels;
  clip->data_ = std::move(samples);
  return clip;
}

}  // namespace engine
