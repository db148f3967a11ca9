// Audio: clip decoding, the simulated backend's timing (the contract game logic relies on when it
// waits for a sound to end), sources, the listener and the mixer.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "engine/audio/audio.h"
#include "support/engine_fixture.h"

namespace {

const std::filesystem::path kMedia = std::filesystem::path(CASCADE_TEST_DATA) / "media";

// A silent clip of exactly `seconds` at 1000 Hz (so lengths are exact in binary for these tests).
std::unique_ptr<engine::AudioClip> Silence(double seconds, int rate = 1000) {
  return engine::AudioClip::FromSamples("silence", rate, 1,
                                        std::vector<std::int16_t>(static_cast<std::size_t>(seconds * rate), 0));
}

class AudioTest : public testing_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    engine::RegisterAudioTypes();
    engine::InstallAudio(engine(), /*headless=*/true);
    auto* go = engine::GameObject::Create("Speaker");
    source = go->AddComponent<engine::AudioSource>();
  }
  // Frames during which `source` reports playing, stepping until it stops (at most `limit`).
  int FramesPlaying(int limit = 10000, double dt = 1.0 / 60.0) {
    int n = 0;
    while (source->isPlaying() && n < limit) {
      ++n;
      Frame(dt);
    }
    return n;
  }
  engine::AudioSource* source = nullptr;
};

TEST(AudioClipTest, DecodesWavAndOggWithTheirLengthRateAndChannels) {
  struct Case {
    const char* file;
    float length;
    int frequency;
    int channels;
  } cases[] = {
      {"tone_500ms.wav", 0.5f, 22050, 1},
      {"tone_750ms.ogg", 0.75f, 44100, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto clip = engine::AudioClip::LoadFile(kMedia / c.file);
    ASSERT_NE(clip, nullptr);
    EXPECT_NEAR(clip->length(), c.length, 1e-3f);
    EXPECT_EQ(clip->frequency(), c.frequency);
    EXPECT_EQ(clip->channels(), c.channels);
    EXPECT_EQ(clip->data().size(), static_cast<std::size_t>(clip->frames()) * c.channels);
    EXPECT_EQ(clip->name(), std::filesystem::path(c.file).stem().string());
  }
}

TEST(AudioClipTest, BadFilesAreALoggedNullNotACrash) {
  const auto dir = std::filesystem::temp_directory_path() / ("cascade-audio-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "noise.wav") << "RIFF....WAVEfmt this is not audio";
  std::ofstream(dir / "noise.ogg") << "OggS but not really";
  std::ofstream(dir / "sound.mp3") << "ID3";
  for (const char* name : {"noise.wav", "noise.ogg", "sound.mp3", "missing.wav"}) {
    SCOPED_TRACE(name);
    engine::LogCapture log;
    EXPECT_EQ(engine::AudioClip::LoadFile(dir / name), nullptr);
    ASSERT_EQ(log.lines().size(), 1u) << "one line per failure";
    EXPECT_NE(log.lines()[0].text.find("audio:"), std::string::npos);
    EXPECT_NE(log.lines()[0].text.find(name), std::string::npos);
  }
  std::filesystem::remove_all(dir);
}

// A PCM WAV whose data chunk holds `dataBytes` bytes of silence.
std::string Wav(int channels, int bits, std::uint32_t dataBytes) {
  std::string out;
  const auto u32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i))); };
  const auto u16 = [&](std::uint16_t v) { for (int i = 0; i < 2; ++i) out.push_back(static_cast<char>(v >> (8 * i))); };
  const std::uint16_t block = static_cast<std::uint16_t>(channels * bits / 8);
  out += "RIFF";
  u32(36 + dataBytes);
  out += "WAVEfmt ";
  u32(16);
  u16(1);  // PCM
  u16(static_cast<std::uint16_t>(channels));
  u32(8000);
  u32(8000u * block);
  u16(block);
  u16(static_cast<std::uint16_t>(bits));
  out += "data";
  u32(dataBytes);
  out.append(dataBytes, '\0');
  return out;
}

// Less than one frame of data is a silent clip of no length, not a copy through a null pointer.
TEST(AudioClipTest, WavWithLessThanOneFrameIsAnEmptyClip) {
  struct Case {
    const char* name;
    int channels, bits;
    std::uint32_t bytes;
  } cases[] = {
      {"empty.wav", 1, 16, 0},
      {"one_byte.wav", 1, 16, 1},
      {"three_bytes_stereo.wav", 2, 16, 3},
  };
  const auto dir = std::filesystem::temp_directory_path() / ("cascade-audio-tiny-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(dir / c.name, std::ios::binary) << Wav(c.channels, c.bits, c.bytes);
    engine::LogCapture log;
    auto clip = engine::AudioClip::LoadFile(dir / c.name);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->frames(), 0);
    EXPECT_EQ(clip->length(), 0.0f);
    EXPECT_TRUE(clip->data().empty());
  }
  std::filesystem::remove_all(dir);
}

TEST_F(AudioTest, IsPlayingLastsExactlyTheClipLengthWhateverTheTimeScale) {
  // Audio runs on real time: 0.5 s is 30 frames of 1/60 s and 15 of 1/30 s, even when the game
  // clock is slowed, stopped or sped up while the sound plays.
  auto clip = Silence(0.5);
  source->clip = clip.get();
  struct Case {
    float scaleAtStart;
    float scaleMidway;
    double dt;
    int frames;
  } cases[] = {{1, 1, 1.0 / 60, 30}, {0, 0, 1.0 / 60, 30}, {0.25f, 3, 1.0 / 60, 30}, {1, 0, 1.0 / 30, 15}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "scale " << c.scaleAtStart << " then " << c.scaleMidway << ", dt " << c.dt);
    engine::Time::SetTimeScale(c.scaleAtStart);
    source->Play();
    int n = 0;
    while (source->isPlaying() && n < 1000) {
      if (n == 5) engine::Time::SetTimeScale(c.scaleMidway);
      ++n;
      Frame(c.dt);
    }
    EXPECT_EQ(n, c.frames);
    EXPECT_EQ(source->time(), 0.0f) << "a finished source reads time 0";
  }
  engine::Time::SetTimeScale(1);
}

// A behaviour that plays its source and waits, as ball and HUD code does, until it is silent.
class WaitsForSound : public engine::Behaviour {
  ENGINE_OBJECT(WaitsForSound)
 public:
  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
  }
  engine::Routine PlayAndWait(engine::AudioSource* s) {
    s->Play();
    startedFrame = engine::Time::frameCount();
    co_await engine::WaitWhile([s] { return s->isPlaying(); });
    endedFrame = engine::Time::frameCount();
  }
  int startedFrame = -1, endedFrame = -1;
};

TEST_F(AudioTest, ARoutineWaitingForTheSoundResumesWhenTheClipHasPlayed) {
  auto clip = engine::AudioClip::LoadFile(kMedia / "tone_500ms.wav");
  ASSERT_NE(clip, nullptr);
  source->clip = clip.get();
  auto* waiter = source->gameObject()->AddComponent<WaitsForSound>();
  Frame();
  waiter->StartRoutine(waiter->PlayAndWait(source));
  Frames(60);
  // 0.5 s of sound started in frame f is over in frame f + 30 (the first frame 0.5 s later).
  EXPECT_EQ(waiter->endedFrame - waiter->startedFrame, 30);
}

TEST_F(AudioTest, PauseHoldsThePositionAndUnPauseContinuesFromIt) {
  auto clip = Silence(1.0);
  source->clip = clip.get();
  source->Play();
  Frames(15);
  EXPECT_NEAR(source->time(), 0.25f, 1e-4f);
  source->Pause();
  EXPECT_FALSE(source->isPlaying());
  Frames(120);
  EXPECT_NEAR(source->time(), 0.25f, 1e-4f) << "paused: no progress";
  source->UnPause();
  EXPECT_EQ(FramesPlaying(), 45) << "the remaining 0.75 s";

  // The listener's pause holds every sound the same way.
  source->Play();
  Frames(30);
  engine::AudioListener::SetPause(true);
  Frames(90);
  EXPECT_NEAR(source->time(), 0.5f, 1e-4f);
  engine::AudioListener::SetPause(false);
  EXPECT_EQ(FramesPlaying(), 30);
}

TEST_F(AudioTest, LoopingKeepsPlayingAndWrapsTimeUntilLoopIsCleared) {
  auto clip = Silence(0.5);
  source->clip = clip.get();
  source->loop = true;
  source->Play();
  Frames(75);  // 1.25 s: two and a half times round
  EXPECT_TRUE(source->isPlaying());
  EXPECT_NEAR(source->time(), 0.25f, 1e-4f);
  source->loop = false;  // finishes the lap it is on
  EXPECT_EQ(FramesPlaying(), 15);
}

TEST_F(AudioTest, PitchScalesHowLongAClipPlays) {
  auto clip = Silence(1.0);
  source->clip = clip.get();
  for (auto [pitch, frames] : {std::pair{2.0f, 30}, {0.5f, 120}, {-1.0f, -1}}) {
    SCOPED_TRACE(pitch);
    source->pitch = pitch;
    source->Play();
    if (frames < 0) {
      Frames(200);
      EXPECT_TRUE(source->isPlaying()) << "a negative pitch is held at 0, never run backwards";
      source->Stop();
      continue;
    }
    EXPECT_EQ(FramesPlaying(), frames);
  }
}

TEST_F(AudioTest, OneShotsCountAsPlayingAndStopEndsThemAll) {
  auto shortClip = Silence(0.25);
  auto longClip = Silence(1.0);
  source->PlayOneShot(shortClip.get(), 0.5f);
  EXPECT_TRUE(source->isPlaying()) << "without a clip of its own";
  EXPECT_EQ(source->clip.get(), nullptr) << "a one-shot does not become the source's clip";
  EXPECT_EQ(FramesPlaying(), 15);

  source->PlayOneShot(longClip.get());
  source->PlayOneShot(shortClip.get());
  Frames(20);
  EXPECT_TRUE(source->isPlaying()) << "the long one still sounds";
  source->Stop();
  EXPECT_FALSE(source->isPlaying());

  engine::LogCapture log;
  source->PlayOneShot(nullptr);
  EXPECT_FALSE(source->isPlaying());
  EXPECT_TRUE(log.Contains("audio:"));
}

TEST_F(AudioTest, PlayRestartsAndDisablingOrDestroyingStops) {
  auto clip = Silence(0.5);
  source->clip = clip.get();
  source->Play();
  Frames(20);
  source->Play();
  EXPECT_EQ(source->time(), 0.0f);
  EXPECT_EQ(FramesPlaying(), 30) << "a fresh start, not the rest of the first";

  source->Play();
  source->SetEnabled(false);
  EXPECT_FALSE(source->isPlaying());
  source->playOnAwake = true;
  source->SetEnabled(true);
  EXPECT_TRUE(source->isPlaying()) << "enabling with playOnAwake starts the clip";

  // A clip destroyed under a playing source silences it instead of being read after it is gone.
  clip.reset();
  Frame();
  EXPECT_FALSE(source->isPlaying());
  engine::Destroy(source->gameObject());
  Frames(2);
}

TEST_F(AudioTest, MixerParametersScaleTheGroupsRoutedToThem) {
  engine::AudioMixer mixer;
  mixer.exposedParameters = {{"MusicVolume", 1}, {"SFXVolume", 1}};
  engine::AudioMixerGroup master, music;
  master.volume = 0.5f;
  music.audioMixer = &mixer;
  music.parent = &master;
  music.volumeParameter = "MusicVolume";

  struct Case {
    float set;
    bool accepted;
    float read;
    float gain;
  } cases[] = {{1, true, 1, 0.5f}, {0.4f, true, 0.4f, 0.2f}, {0, true, 0, 0}, {1.5f, true, 1.5f, 0.5f},
               {std::nanf(""), false, 1.5f, 0.5f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    engine::LogCapture log;
    EXPECT_EQ(mixer.SetFloat("MusicVolume", c.set), c.accepted);
    float v = -1;
    EXPECT_TRUE(mixer.GetFloat("MusicVolume", v));
    EXPECT_EQ(v, c.read) << "the mixer keeps what it was given";
    EXPECT_FLOAT_EQ(music.gain(), c.gain) << "heard clamped to 0..1, times the parent";
    EXPECT_EQ(log.lines().empty(), c.accepted);
  }

  engine::LogCapture log;
  float untouched = 7;
  EXPECT_FALSE(mixer.SetFloat("Missing", 0.3f));
  EXPECT_FALSE(mixer.GetFloat("Missing", untouched));
  EXPECT_EQ(untouched, 7);
  EXPECT_TRUE(log.Contains("Missing"));

  // A parent cycle in content must not hang the gain computation.
  master.parent = &music;
  EXPECT_GE(music.gain(), 0.0f);
}

TEST_F(AudioTest, MixerAssetsLoadFromTheirFieldLists) {
  engine::AudioMixer mixer;
  auto r = engine::ReadFields(mixer, engine::Json::parse(R"({"exposedParameters": [
      {"name": "MusicVolume", "value": 0.8}, {"name": "SFXVolume"}]})"));
  EXPECT_TRUE(r.ok());
  float music = 0, sfx = 0;
  EXPECT_TRUE(mixer.GetFloat("MusicVolume", music));
  EXPECT_TRUE(mixer.GetFloat("SFXVolume", sfx));
  EXPECT_FLOAT_EQ(music, 0.8f);
  EXPECT_FLOAT_EQ(sfx, 1.0f) << "a fresh parameter is full volume";
}

TEST(AudioBackendTest, DeviceBackendPlaysOrFallsBackToSimulated) {
  // SDL's "dummy" driver is a device that consumes samples without a sound card; an unknown driver
  // name is a device that cannot open. The "disk" driver writing into a missing folder starts but
  // cannot open its device, which leaves SDL's audio subsystem up: the same request again reuses it
  // and still falls back, and a request for another driver after it gets that driver.
  struct Case {
    const char* driver;
    const char* backend;
    bool logged;
  } cases[] = {{"disk", "simulated", true},
               {"disk", "simulated", true},
               {"dummy", "device", false},
               {"no-such-driver", "simulated", true}};
  engine::RegisterAudioTypes();
  ::setenv("SDL_DISKAUDIOFILE", "/nonexistent-cascade-dir/out.raw", 1);
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(index++) + " " + c.driver);
    ::setenv("SDL_AUDIODRIVER", c.driver, 1);
    engine::EngineConfig config;
    config.dataDir = std::filesystem::temp_directory_path() / ("cascade-audio-dev-" + std::to_string(::getpid()));
    engine::Engine e(config);
    engine::LogCapture log;
    engine::InstallAudio(e, /*headless=*/false);
    EXPECT_EQ(engine::AudioBackendName(), c.backend);
    EXPECT_EQ(log.Contains("audio:"), c.logged);

    auto clip = engine::AudioClip::LoadFile(kMedia / "tone_750ms.ogg");
    ASSERT_NE(clip, nullptr);
    auto* s = engine::GameObject::Create("Speaker")->AddComponent<engine::AudioSource>();
    s->clip = clip.get();
    s->loop = true;
    s->Play();
    s->PlayOneShot(clip.get());
    e.RunFrames(10);
    s->SetTime(0.5f);
    s->pitch = 1.5f;
    s->volume = 0.3f;
    e.RunFrames(10);
    EXPECT_TRUE(s->isPlaying());
    s->Pause();
    e.RunFrames(3);
    s->UnPause();
    s->loop = false;
    e.RunFrames(60);
    EXPECT_FALSE(s->isPlaying()) << "the device ends where the model says";
    std::error_code ec;
    std::filesystem::remove_all(config.dataDir, ec);
  }
  ::unsetenv("SDL_AUDIODRIVER");
  ::unsetenv("SDL_DISKAUDIOFILE");
}

// Asking for ALSA on a machine without a sound card (as CI machines are) falls back with one
// logged line and nothing of ALSA's own on stderr; where a card exists it opens, also quietly.
TEST(AudioBackendTest, ProbingAlsaPrintsNothingButTheOutcome) {
  engine::RegisterAudioTypes();
  ::setenv("SDL_AUDIODRIVER", "alsa", 1);
  engine::EngineConfig config;
  config.dataDir = std::filesystem::temp_directory_path() / ("cascade-audio-alsa-" + std::to_string(::getpid()));
  {
    engine::Engine e(config);
    engine::LogCapture log;
    testing::internal::CaptureStderr();
    engine::InstallAudio(e, /*headless=*/false);
    e.RunFrames(1);  // the device opens with the first frame
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("ALSA lib"), std::string::npos) << err;
    int lines = 0;
    for (const auto& line : log.lines()) lines += line.text.find("audio:") != std::string::npos;
    EXPECT_EQ(lines, engine::AudioBackendName() == std::string("simulated") ? 1 : 0) << engine::AudioBackendName();
  }
  ::unsetenv("SDL_AUDIODRIVER");
  std::error_code ec;
  std::filesystem::remove_all(config.dataDir, ec);
}

TEST(AudioBackendTest, TheDeviceOpensWithTheFirstFrameAndHearsEachFrameOfASoundOnce) {
  // SDL's "disk" driver is a device that writes what it is given to a file, in real time; it
  // creates the file when it opens.
  const auto dir = std::filesystem::temp_directory_path() / ("cascade-audio-disk-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto raw = dir / "out.raw";
  ::setenv("SDL_AUDIODRIVER", "disk", 1);
  ::setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
  engine::RegisterAudioTypes();
  {
    engine::EngineConfig config;
    config.dataDir = dir / "data";
    engine::Engine e(config);
    engine::InstallAudio(e, /*headless=*/false);
    EXPECT_FALSE(std::filesystem::exists(raw)) << "installing leaves the device to the first frame";
    e.RunFrames(1);
    EXPECT_TRUE(std::filesystem::exists(raw));
    ASSERT_EQ(engine::AudioBackendName(), "device");
    // 0.1 s at the device's own format, so what reaches the file is the clip times its gain.
    auto clip = engine::AudioClip::FromSamples("dc", 48000, 2, std::vector<std::int16_t>(4800 * 2, 8000));
    auto* s = engine::GameObject::Create("Speaker")->AddComponent<engine::AudioSource>();
    s->volume = 0.5f;
    s->clip = clip.get();
    s->Play();
    std::this_thread::sleep_for(std::chrono::milliseconds(600));  // the driver consumes 21 ms buffers
    e.RunFrames(1);
  }  // the engine's end closes the device and the file
  std::ifstream in(raw, std::ios::binary);
  std::vector<std::int16_t> out;
  for (std::int16_t v; in.read(reinterpret_cast<char*>(&v), sizeof v);) out.push_back(v);
  EXPECT_GT(out.size(), 9600u) << "the device ran past the sound";
  std::size_t heard = 0;
  for (std::int16_t v : out) {
    ASSERT_TRUE(v == 0 || v == 4000) << v;
    heard += v == 4000;
  }
  EXPECT_EQ(heard, 9600u) << "every frame of both channels once";
  ::unsetenv("SDL_AUDIODRIVER");
  ::unsetenv("SDL_DISKAUDIOFILE");
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace
