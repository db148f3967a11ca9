// AudioClip decoding: WAV through SDL (any PCM/float layout SDL reads, converted to 16-bit) and
// Ogg Vorbis through stb_vorbis. Neither needs an open audio device, so headless runs load the
// same clips with the same lengths. Loading reads only the format and length; the samples are
// decoded when first asked for.
#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <limits>

#define STB_VORBIS_HEADER_ONLY
#include <stb/stb_vorbis.h>

#include "engine/audio/audio.h"

namespace engine {
namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A sound file's format and length, and its samples when asked for.
struct Pcm {
  int rate = 0;
  int channels = 0;
  std::size_t frames = 0;
  std::vector<std::int16_t> samples;  // frames * channels, 16-bit; only when read with samples
};

bool ReadWav(const std::filesystem::path& file, bool withSamples, Pcm& out) {
  SDL_AudioSpec wavFormat{};
  Uint8* buffer = nullptr;
  Uint32 bytes = 0;
  if (!SDL_LoadWAV(file.string().c_str(), &wavFormat, &buffer, &bytes)) {
    Log::Errorf("audio: cannot read WAV '{}': {}", file.string(), SDL_GetError());
    return false;
  }
  if (wavFormat.channels < 1 || wavFormat.freq <= 0) {
    SDL_FreeWAV(buffer);
    Log::Errorf("audio: WAV '{}' has no usable channels or rate", file.string());
    return false;
  }
  SDL_AudioCVT cvt;
  if (SDL_BuildAudioCVT(&cvt, wavFormat.format, wavFormat.channels, wavFormat.freq, AUDIO_S16SYS, wavFormat.channels,
                        wavFormat.freq) < 0) {
    SDL_FreeWAV(buffer);
    Log::Errorf("audio: WAV '{}' has an unsupported sample format: {}", file.string(), SDL_GetError());
    return false;
  }
  out.rate = wavFormat.freq;
  out.channels = wavFormat.channels;
  // Converting to 16-bit keeps the rate and channels, so the frame count is the file's.
  out.frames = bytes / (static_cast<std::size_t>(SDL_AUDIO_BITSIZE(wavFormat.format) / 8) * wavFormat.channels);
  if (!withSamples) {
    SDL_FreeWAV(buffer);
    return true;
  }
  std::vector<Uint8> work(static_cast<std::size_t>(bytes) * static_cast<std::size_t>(cvt.len_mult));
  std::memcpy(work.data(), buffer, bytes);
  SDL_FreeWAV(buffer);
  cvt.buf = work.data();
  cvt.len = static_cast<int>(bytes);
  if (cvt.needed && SDL_ConvertAudio(&cvt) < 0) {
    Log::Errorf("audio: WAV '{}' could not be converted: {}", file.string(), SDL_GetError());
    return false;
  }
  const std::size_t outBytes = cvt.needed ? static_cast<std::size_t>(cvt.len_cvt) : bytes;
  const std::size_t frameBytes = sizeof(std::int16_t) * wavFormat.channels;
  out.frames = outBytes / frameBytes;
  out.samples.resize(out.frames * wavFormat.channels);
  std::memcpy(out.samples.data(), work.data(), out.samples.size() * sizeof(std::int16_t));
  return true;
}

bool ReadOgg(const std::filesystem::path& file, bool withSamples, Pcm& out) {
  if (!withSamples) {
    // The headers and the last page's position give the format and length without decoding.
    int error = 0;
    stb_vorbis* v = stb_vorbis_open_filename(file.string().c_str(), &error, nullptr);
    if (v) {
      const stb_vorbis_info info = stb_vorbis_get_info(v);
      out.rate = static_cast<int>(info.sample_rate);
      out.channels = info.channels;
      out.frames = stb_vorbis_stream_length_in_samples(v);
      stb_vorbis_close(v);
    }
    if (!v || out.channels < 1 || out.rate <= 0) {
      Log::Errorf("audio: cannot decode Ogg Vorbis '{}'", file.string());
      return false;
    }
    if (out.frames > 0) return true;
    // No length in the stream (or really empty): decoding tells.
  }
  int channels = 0, rate = 0;
  short* output = nullptr;
  const int frames = stb_vorbis_decode_filename(file.string().c_str(), &channels, &rate, &output);
  if (frames < 0 || channels < 1 || rate <= 0 || !output) {
    std::free(output);
    Log::Errorf("audio: cannot decode Ogg Vorbis '{}'", file.string());
    return false;
  }
  out.rate = rate;
  out.channels = channels;
  out.frames = static_cast<std::size_t>(frames);
  out.samples.assign(output, output + static_cast<std::size_t>(frames) * channels);
  std::free(output);
  return true;
}

bool Read(const std::filesystem::path& file, bool withSamples, Pcm& out) {
  const std::string ext = Lower(file.extension().string());
  if (ext == ".wav") return ReadWav(file, withSamples, out);
  if (ext == ".ogg") return ReadOgg(file, withSamples, out);
  Log::Errorf("audio: '{}' is neither WAV nor Ogg Vorbis", file.string());
  return false;
}

}  // namespace

std::unique_ptr<AudioClip> AudioClip::LoadFile(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) {
    Log::Errorf("audio: no sound file '{}'", file.string());
    return nullptr;
  }
  Pcm pcm;
  if (!Read(file, /*withSamples=*/false, pcm)) return nullptr;
  if (pcm.frames > static_cast<std::size_t>(std::numeric_limits<int>::max() / pcm.channels)) {
    Log::Errorf("audio: '{}' is too long to play", file.string());
    return nullptr;
  }
  auto clip = std::make_unique<AudioClip>();
  clip->SetName(file.stem().string());
  clip->frequency_ = pcm.rate;
  clip->channels_ = pcm.channels;
  clip->frames_ = static_cast<int>(pcm.frames);
  if (!pcm.samples.empty() || pcm.frames == 0) {
    clip->data_ = std::move(pcm.samples);  // already decoded to learn the length
  } else {
    clip->file_ = file;
    clip->decoded_ = false;
  }
  return clip;
}

const std::vector<std::int16_t>& AudioClip::data() const {
  if (!decoded_) Decode();
  return data_;
}

void AudioClip::Decode() const {
  decoded_ = true;
  Pcm pcm;
  // Changed or damaged since it was measured: what was promised plays, as silence where missing.
  if (Read(file_, /*withSamples=*/true, pcm) && (pcm.rate != frequency_ || pcm.channels != channels_)) {
    Log::Errorf("audio: '{}' changed its format since it was loaded", file_.string());
    pcm.samples.clear();
  }
  data_ = std::move(pcm.samples);
  data_.resize(static_cast<std::size_t>(frames_) * static_cast<std::size_t>(channels_), 0);
  data_.shrink_to_fit();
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
  clip->frames_ = static_cast<int>(samples.size() / static_cast<std::size_t>(channels));
  clip->data_ = std::move(samples);
  return clip;
}

}  // namespace engine
