#pragma once
// framework/audio: KVN_SFXController, the process-wide music and effects controller (one music
// source with a two-phase cross-fade, one effects source, two exposed mixer parameters), and
// KVN_GameSettings, the settings panel whose sliders drive the mixer and save the volumes.
// Callers first ask GameManager::IsSFXControllerAvailable(); a scene without the controller is
// silent but works.
#include <set>

#include "engine/audio/audio.h"
#include "engine/core/core.h"
#include "engine/ui/ui.h"
#include "framework/state/state.h"

namespace Tovanworks::Kelvane::Generic {

class KVN_SFXController : public engine::Behaviour {
  ENGINE_OBJECT(KVN_SFXController)

 public:
  enum class FadeType { In = 0, Out = 1 };

  // The registered controller while alive; null otherwise.
  static KVN_SFXController* Instance() { return instance_.get(); }

  float SoundFadeDuration = 0.5f;  // seconds, length parameter of each fade phase
  engine::Ref<engine::AudioClip> SplashScreen, MenusMusic, GamePlayMusic;
  float MenusMusicVolume = 1;  // source volumes 0..1 of the two music clips
  float GamePlayVolume = 1;
  engine::Ref<engine::AudioClip> LevelComplete, LevelFailed, CountDown, ButtonPress, VirtualItemPurchase;
  engine::Ref<engine::AudioSource> BGAudioSource;
  engine::Ref<engine::AudioSource> SFXAudioSource;
  // Exposes "MusicVolume" and "SFXVolume".
  engine::Ref<engine::AudioMixer> SoundMixer;
  // Set while the menu music was started by PlayMusicLoop, so a second request does not restart it.
  bool Initialized = false;

  // MenusMusic (only when not Initialized) or GamePlayMusic; any other type does nothing.
  void PlayMusicLoop(SoundType audioType);
  // Fades the music out (from 1.0 towards GamePlayVolume), switches the clip, fades it in again,
  // on real time. Any other type fades to no clip.
  void CrossFadeMusicLoop(SoundType audioType);
  void PauseMusicLoop();
  void ResumMusicLoop();
  void StopMusicLoop();
  // Restarts the effects source with the type's clip, cutting off what it played.
  void PlaySingleSFX(SoundType audioType);
  // PlaySingleSFX on the registered controller when GameManager says one is available; silent
  // otherwise.
  static void PlayIfAvailable(SoundType audioType);
  void SetMusicVolume(float volume);
  void SetSFXVolume(float volume);
  // Both mixer parameters from the saved volumes.
  void LoadDefaultVolumes();

  void Awake() override;
  void Start() override;
  void OnDestroy() override;

  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
    v("SoundFadeDuration", SoundFadeDuration);
    v("SplashScreen", SplashScreen);
    v("MenusMusic", MenusMusic);
    v("GamePlayMusic", GamePlayMusic);
    v("MenusMusicVolume", MenusMusicVolume);
    v("GamePlayVolume", GamePlayVolume);
    v("LevelComplete", LevelComplete);
    v("LevelFailed", LevelFailed);
    v("CountDown", CountDown);
    v("ButtonPress", ButtonPress);
    v("VirtualItemPurchase", VirtualItemPurchase);
    v("BGAudioSource", BGAudioSource);
    v("SFXAudioSource", SFXAudioSource);
    v("SoundMixer", SoundMixer);
    v("Initialized", Initialized);
  }

 private:
  void OnReady();
  engine::Routine FadePhase(float duration, FadeType type, engine::Ref<engine::AudioClip> clip);
  void SetParameter(const char* name, float volume);

  bool duplicate_ = false;
  std::set<SoundType> missingClipSaid_;  // types whose missing clip was logged
  static inline engine::Ref<KVN_SFXController> instance_;
};

// The settings panel: a music and an effects slider over the mixer parameters' 0..1 range.
class KVN_GameSettings : public engine::Behaviour {
  ENGINE_OBJECT(KVN_GameSettings)

 public:
  engine::Ref<engine::ui::Slider> MusicSlider;
  engine::Ref<engine::ui::Slider> SFXSlider;

  void OnEnable() override;
  void SetMusicVolume();
  void SetSFXVolume();
  // Keeps both slider values in the save file and hides the panel.
  void SaveSettings();
  // Puts the sliders and the mixer back to the saved values and hides the panel.
  void DiscardSettings();

  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
    v("MusicSlider", MusicSlider);
    v("SFXSlider", SFXSlider);
  }
};

void RegisterAudioTypes();

}  // namespace Tovanworks::Kelvane::Generic
