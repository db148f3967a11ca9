// The music and effects controller: the menu-music guard, the two cross-fade phases on real
// time, effects cutting each other off, the settings panel, and a second controller.
#include "framework/audio/audio.h"
#include "framework/framework_fixture.h"

namespace {

using namespace Tovanworks::Kelvane::Generic;

// Exercises the music and effects controller on clips made in memory, stepping frames and reading
// back what its two audio sources and the mixer then hold. The fixture registers the clips and a
// mixer as resources, keeping raw pointers for identity checks, and only then builds the
// controller, which is wired to them while inactive and wakes fully set up. Each clip is a
// constant tone of 4 seconds, 32000 samples at 8000 per second, so an effect is still playing some
// frames later and a restart shows as a playback time of zero.
std::unique_ptr<engine::AudioClip> Tone(const std::string& name, float seconds) {
  return engine::AudioClip::FromSamples(name, 8000, 1, std::vector<std::int16_t>(std::size_t(8000 * seconds), 1000));
}

class SfxTest : public framework_testing::FrameworkTest {
 protected:
  void SetUp() override {
    FrameworkTest::SetUp();
    for (const char* n : {"menu", "game", "click", "tick"}) {
      auto clip = Tone(n, 4);
      // Take the raw pointer before the move below hands the clip to the resources; afterwards the
      // local is empty.
      clips[n] = clip.get();
      engine::Resources::Add(std::string("test/") + n, std::move(clip));
    }
    auto mixer = std::make_unique<engine::AudioMixer>();
    mixer->exposedParameters = {{"MusicVolume", 1}, {"SFXVolume", 1}};
    // The local hides the member of the same name. The member must be set before MakeController,
    // which wires it into the controller.
    this->mixer = mixer.get();
    engine::Resources::Add("test/mixer", std::move(mixer));
    sfx = MakeController("Audio");
  }
  KVN_SFXController* MakeController(const std::string& name) {
    engine::GameObject* go = engine::GameObject::Create(name);
    // Kept inactive while the fields are filled in, so the component wakes at the SetActive(true)
    // below with its clips, sources and mixer in place.
    go->SetActive(false);
    auto* c = go->AddComponent<KVN_SFXController>();
    c->MenusMusic = clips["menu"];
    c->GamePlayMusic = clips["game"];
    c->ButtonPress = clips["click"];
    c->CountDown = clips["tick"];
    c->MenusMusicVolume = 0.8f;
    c->GamePlayVolume = 0.6f;
    c->BGAudioSource = engine::GameObject::Create(name + "Music")->AddComponent<engine::AudioSource>();
    c->SFXAudioSource = engine::GameObject::Create(name + "Effects")->AddComponent<engine::AudioSource>();
    c->SoundMixer = mixer;
    go->SetActive(true);
    return c;
  }
  std::map<std::string, engine::AudioClip*> clips;
  engine::AudioMixer* mixer = nullptr;
  KVN_SFXController* sfx = nullptr;
};

TEST_F(SfxTest, MenuMusicStartsOnceUntilACrossFadeToGameplayMusic) {
  Frame();
  engine::AudioSource* music = sfx->BGAudioSource.get();
  sfx->PlayMusicLoop(SoundType::MenusMusic);
  EXPECT_EQ(music->clip.get(), clips["menu"]);
  EXPECT_FLOAT_EQ(music->volume, 0.8f);
  // Half a second of play at 60 frames per second moves the time off zero, so that a restart by
  // the second call would show.
  Frames(30);
  const float playedFor = music->time();
  sfx->PlayMusicLoop(SoundType::MenusMusic);  // the menu enabled a second time
  EXPECT_FLOAT_EQ(music->time(), playedFor) << "not restarted";
  sfx->CrossFadeMusicLoop(SoundType::GamePlayMusic);
  // The guard drops as soon as the fade is requested, not when it ends; that is what lets the menu
  // music start again further down.
  EXPECT_FALSE(sfx->Initialized);
  // Four seconds, longer than both phases together: at most about 90 frames each, so 180 of these
  // 240.
  Frames(240);
  EXPECT_EQ(music->clip.get(), clips["game"]);
  sfx->PlayMusicLoop(SoundType::MenusMusic);
  EXPECT_EQ(music->clip.get(), clips["menu"]);
  EXPECT_FLOAT_EQ(music->volume, 0.8f);
  sfx->PlayMusicLoop(SoundType::CountDown);
  EXPECT_EQ(music->clip.get(), clips["menu"]) << "other types do nothing";
}

TEST_F(SfxTest, CrossFadeRunsBothPhasesTowardsTheGameplayVolumeOnRealTime) {
  Frame();
  engine::AudioSource* music = sfx->BGAudioSource.get();
  sfx->PlayMusicLoop(SoundType::MenusMusic);
  engine::Time::SetTimeScale(0);  // paused: the fade runs on real time all the same
  sfx->CrossFadeMusicLoop(SoundType::GamePlayMusic);
  // The first sample is taken before a frame runs, so it shows the volume the fade starts from.
  std::vector<float> out{music->volume}, in;
  // 300 frames outlast both phases, so the last incoming sample is the settled volume.
  for (int i = 0; i < 300; ++i) {
    Frame();
    (music->clip.get() == clips["menu"] ? out : in).push_back(music->volume);
  }
  // Out: from near 1.0 (not the menu's 0.8) down to 0.6. In: the new clip from near silence up to 0.6.
  ASSERT_FALSE(in.empty());
  EXPECT_GT(out.front(), 0.95f);
  EXPECT_NEAR(out.back(), 0.6f, 0.02f);
  EXPECT_LT(in.front(), 0.1f);
  EXPECT_FLOAT_EQ(in.back(), 0.6f);
  // Equal neighbours are allowed because the volume holds still during the wait between two steps.
  for (std::size_t i = 1; i < out.size(); ++i) EXPECT_LE(out[i], out[i - 1]);
  for (std::size_t i = 1; i < in.size(); ++i) EXPECT_GE(in[i], in[i - 1]);
  // Each step adds k = 1 / SoundFadeDuration times the frame's real time and then waits k times it
  // again, so a phase takes 30 steps of two to three frames each at 60 frames per second.
  EXPECT_GE(out.size(), 60u);
  EXPECT_LE(out.size(), 100u);
  EXPECT_TRUE(music->isPlaying());
}

TEST_F(SfxTest, ASecondEffectCutsOffTheFirst) {
  engine::AudioSource* fx = sfx->SFXAudioSource.get();
  sfx->PlaySingleSFX(SoundType::ButtonPressed);
  // Moves the first effect's time past zero; otherwise the zero checked below would prove nothing.
  Frames(10);
  sfx->PlaySingleSFX(SoundType::CountDown);
  EXPECT_EQ(fx->clip.get(), clips["tick"]);
  EXPECT_FLOAT_EQ(fx->time(), 0);
  Frames(5);
  sfx->PlaySingleSFX(SoundType::MenusMusic);  // no clip of its own: restarts what it holds
  EXPECT_EQ(fx->clip.get(), clips["tick"]);
  EXPECT_FLOAT_EQ(fx->time(), 0);
}

TEST_F(SfxTest, SettingsPanelMovesTheMixerAtOnceAndSavesOrDiscards) {
  Frame();  // the controller's start loads the game state and the saved volumes
  engine::GameObject* panel = engine::GameObject::Create("Settings");
  // Inactive until both sliders are attached, since activating the panel is what fills them from
  // the saved volumes.
  panel->SetActive(false);
  auto* settings = panel->AddComponent<KVN_GameSettings>();
  settings->MusicSlider = engine::GameObject::Create("M")->AddComponent<engine::ui::Slider>();
  settings->SFXSlider = engine::GameObject::Create("S")->AddComponent<engine::ui::Slider>();
  SaveData::Instance->MusicVolume = 0.7f;
  SaveData::Instance->SFXVolume = 0.4f;
  sfx->LoadDefaultVolumes();
  panel->SetActive(true);
  EXPECT_FLOAT_EQ(settings->MusicSlider->value(), 0.7f);
  EXPECT_FLOAT_EQ(settings->SFXSlider->value(), 0.4f);
  settings->MusicSlider->SetValue(0.2f);
  // The test calls the change handlers itself after moving each slider.
  settings->SetMusicVolume();
  settings->SFXSlider->SetValue(0.9f);
  settings->SetSFXVolume();
  float v = 0;
  ASSERT_TRUE(mixer->GetFloat("MusicVolume", v));
  EXPECT_FLOAT_EQ(v, 0.2f) << "heard at once";
  // Discarding undoes both changes, 0.2 back to 0.7 and 0.9 back to 0.4, in the mixer and on the
  // music slider, and closes the panel.
  settings->DiscardSettings();
  EXPECT_FALSE(panel->activeSelf());
  mixer->GetFloat("MusicVolume", v);
  EXPECT_FLOAT_EQ(v, 0.7f);
  mixer->GetFloat("SFXVolume", v);
  EXPECT_FLOAT_EQ(v, 0.4f);
  EXPECT_FLOAT_EQ(settings->MusicSlider->value(), 0.7f);

  panel->SetActive(true);
  settings->MusicSlider->SetValue(0.25f);
  settings->SaveSettings();
  // The restart makes the checks below read the save file rather than values left in memory. The
  // effects volume must come back as 0.4, not the discarded 0.9.
  Restart();
  GameManager::Instance().InitializeGame();
  EXPECT_FLOAT_EQ(SaveData::Instance->MusicVolume, 0.25f) << "kept in the save file";
  EXPECT_FLOAT_EQ(SaveData::Instance->SFXVolume, 0.4f);
}

TEST_F(SfxTest, ASecondControllerDestroysItselfAndTheMusicPlaysOn) {
  Frame();
  sfx->PlayMusicLoop(SoundType::MenusMusic);
  KVN_SFXController* second = MakeController("Later");
  // The reference turns false once its target is destroyed, so it can be tested after the frame
  // where the raw pointer must not be used.
  engine::Ref<KVN_SFXController> ref(second);
  Frame();
  EXPECT_FALSE(ref);
  EXPECT_EQ(KVN_SFXController::Instance(), sfx);
  EXPECT_TRUE(sfx->BGAudioSource->isPlaying());
  // The second controller's removal must not unregister the first.
  EXPECT_TRUE(GameManager::Instance().IsSFXControllerAvailable());
}

}  // namespace
