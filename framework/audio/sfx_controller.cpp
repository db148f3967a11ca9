// The music and effects controller and the settings panel.
#include <algorithm>

#include "framework/audio/audio.h"

namespace Tovanworks::Kelvane::Generic {

// Keeps one music and effects controller alive across scenes and lets the settings panel drive its
// volumes. Awake claims the shared instance, Start subscribes to game initialization, and OnReady
// then copies the saved volumes into the mixer. Fades move the music source's own volume while the
// sliders move mixer parameters, so neither overwrites the other. Slider moves reach the mixer at
// once, but the save record changes only in SaveSettings, which is what lets DiscardSettings go
// back.
void KVN_SFXController::Awake() {
  if (KVN_SFXController* other = instance_.get(); other && other != this) {
    // A later copy (the next scene's) goes at once; the music of the first keeps playing.
    duplicate_ = true;
    engine::Destroy(gameObject());
    return;
  }
  instance_ = this;
  engine::DontDestroyOnLoad(gameObject());
}

void KVN_SFXController::OnDestroy() {
  // A duplicate is destroyed while the first controller is still registered, so only the owner may
  // clear the reference.
  if (instance_.get() == this) instance_.reset();
}

void KVN_SFXController::Start() {
  if (duplicate_) return;
  GameManager& gm = GameManager::Instance();
  // Subscribed before InitializeGame, so that a notification raised inside that call still reaches
  // OnReady.
  gm.OnGameInitialized.Add(this, &KVN_SFXController::OnReady);
  gm.InitializeGame();
}

void KVN_SFXController::OnReady() {
  LoadDefaultVolumes();
  // One use only: a later notification must not put the mixer back to the saved volumes.
  GameManager::Instance().OnGameInitialized.Remove(this, &KVN_SFXController::OnReady);
}

void KVN_SFXController::PlayMusicLoop(SoundType audioType) {
  engine::AudioSource* source = BGAudioSource.get();
  // This branch leaves the source volume as the last fade or menu start set it.
  if (audioType == SoundType::GamePlayMusic) {
    if (!source) return;
    source->clip = GamePlayMusic;
    source->Play();
  } else if (audioType == SoundType::MenusMusic) {
    if (Initialized) return;
    Initialized = true;
    if (!source) return;
    source->volume = MenusMusicVolume;
    source->clip = MenusMusic;
    source->Play();
  }
}

void KVN_SFXController::CrossFadeMusicLoop(SoundType audioType) {
  engine::Ref<engine::AudioClip> next;
  if (audioType == SoundType::GamePlayMusic) {
    next = GamePlayMusic;
    // Lets the next PlayMusicLoop(MenusMusic) start the menu music again after gameplay.
    Initialized = false;
  } else if (audioType == SoundType::MenusMusic) {
    next = MenusMusic;
  }
  StartRoutine(FadePhase(SoundFadeDuration, FadeType::Out, next));
}

// One phase moves the volume from s to GamePlayVolume, with s 1 for Out and 0 for In. With
// GamePlayVolume 0.4 and i at 0.5, Out gives 1 + 0.5 * (0.4 - 1) = 0.7 and In gives 0.2.
engine::Routine KVN_SFXController::FadePhase(float duration, FadeType type, engine::Ref<engine::AudioClip> clip) {
  float i = 0;
  const float s = type == FadeType::In ? 0.0f : 1.0f;
  // A zero duration would make the step infinite and the wait endless: it completes in one step.
  const float k = duration > 0 ? 1.0f / duration : 1e9f;
  for (;;) {
    i += k * engine::Time::unscaledDeltaTime();
    // Looked up again on each pass, because the source may have gone during the wait.
    if (engine::AudioSource* source = BGAudioSource.get())
      source->volume = s + std::clamp(i, 0.0f, 1.0f) * (GamePlayVolume - s);
    // The same scaled step serves as the wait in seconds. With duration 0.5 and a 0.02 s frame, i
    // grows by 0.04 and the pass waits 0.04 s. The cap of 1 keeps the huge k of a zero duration
    // from waiting almost forever.
    co_await engine::WaitForSecondsRealtime(std::min(k * engine::Time::unscaledDeltaTime(), 1.0f));
    if (i > 1) break;
  }
  // Only Out starts another phase, so the chain ends after In.
  if (type == FadeType::Out) {
    if (engine::AudioSource* source = BGAudioSource.get()) {
      source->clip = clip;
      source->Play();
    }
    StartRoutine(FadePhase(SoundFadeDuration, FadeType::In, clip));
  }
}

void KVN_SFXController::PauseMusicLoop() {
  if (BGAudioSource) BGAudioSource->Pause();
}
void KVN_SFXController::ResumMusicLoop() {
  if (BGAudioSource) BGAudioSource->UnPause();
}
void KVN_SFXController::StopMusicLoop() {
  // Stopping allows a new menu music request to start it; pausing leaves the flag alone.
  Initialized = false;
  if (BGAudioSource) BGAudioSource->Stop();
}

void KVN_SFXController::PlayIfAvailable(SoundType audioType) {
  // Instance() is used without a null check, so the availability answer must imply a registered
  // controller.
  if (GameManager::Instance().IsSFXControllerAvailable()) Instance()->PlaySingleSFX(audioType);
}

void KVN_SFXController::PlaySingleSFX(SoundType audioType) {
  engine::AudioSource* source = SFXAudioSource.get();
  if (!source) return;
  switch (audioType) {
    case SoundType::GameSplash: source->clip = SplashScreen; break;
    case SoundType::LevelComplete: source->clip = LevelComplete; break;
    case SoundType::LevelFailed: source->clip = LevelFailed; break;
    case SoundType::ButtonPressed: source->clip = ButtonPress; break;
    case SoundType::CountDown: source->clip = CountDown; break;
    case SoundType::VirtualItemPurchased: source->clip = VirtualItemPurchase; break;
    default: break;  // restarts whatever the source holds
  }
  // insert reports true only for a type not yet in the set, which limits the warning to one per
  // effect type.
  if (!source->clip && missingClipSaid_.insert(audioType).second)
    engine::Log::Warningf("KVN_SFXController: no clip for the {} effect; it is silent", engine::EnumToString(audioType));
  source->Play();
}

void KVN_SFXController::SetParameter(const char* name, float volume) {
  if (engine::AudioMixer* mixer = SoundMixer.get()) mixer->SetFloat(name, volume);
}
void KVN_SFXController::SetMusicVolume(float volume) { SetParameter("MusicVolume", volume); }
void KVN_SFXController::SetSFXVolume(float volume) { SetParameter("SFXVolume", volume); }

void KVN_SFXController::LoadDefaultVolumes() {
  // Without a save record the mixer keeps its current values.
  if (!SaveData::Instance) return;
  SetMusicVolume(SaveData::Instance->MusicVolume);
  SetSFXVolume(SaveData::Instance->SFXVolume);
}

// ---------------------------------------------------------------------------------------------

namespace {
SaveData* Record() {
  // Initialization is requested on demand; the record may still be null afterwards, so callers
  // check the result.
  if (!SaveData::Instance) GameManager::Instance().InitializeGame();
  return SaveData::Instance.get();
}
}  // namespace

void KVN_GameSettings::OnEnable() {
  SaveData* r = Record();
  if (!r) return;
  if (MusicSlider) MusicSlider->SetValueWithoutNotify(r->MusicVolume);
  if (SFXSlider) SFXSlider->SetValueWithoutNotify(r->SFXVolume);
}

void KVN_GameSettings::SetMusicVolume() {
  if (GameManager::Instance().IsSFXControllerAvailable() && MusicSlider)
    KVN_SFXController::Instance()->SetMusicVolume(MusicSlider->value());
}

void KVN_GameSettings::SetSFXVolume() {
  if (GameManager::Instance().IsSFXControllerAvailable() && SFXSlider)
    KVN_SFXController::Instance()->SetSFXVolume(SFXSlider->value());
}

void KVN_GameSettings::SaveSettings() {
  if (SaveData* r = Record()) {
    // A missing slider leaves its saved value as it was.
    if (MusicSlider) r->MusicVolume = MusicSlider->value();
    if (SFXSlider) r->SFXVolume = SFXSlider->value();
    KVN_SaveSystem::SaveProgress();
  }
  gameObject()->SetActive(false);
}

void KVN_GameSettings::DiscardSettings() {
  if (SaveData* r = Record()) {
    if (MusicSlider) MusicSlider->SetValueWithoutNotify(r->MusicVolume);
    if (SFXSlider) SFXSlider->SetValueWithoutNotify(r->SFXVolume);
  }
  // The sliders were set without notification, so the mixer has to be restored separately.
  if (GameManager::Instance().IsSFXControllerAvailable()) KVN_SFXController::Instance()->LoadDefaultVolumes();
  gameObject()->SetActive(false);
}

void RegisterAudioTypes() {
  engine::TypeRegistry::Register<KVN_SFXController>();
  engine::TypeRegistry::Register<KVN_GameSettings>();
  engine::ui::RegisterAction<KVN_GameSettings>("SetMusicVolume", &KVN_GameSettings::SetMusicVolume);
  engine::ui::RegisterAction<KVN_GameSettings>("SetSFXVolume", &KVN_GameSettings::SetSFXVolume);
  engine::ui::RegisterAction<KVN_GameSettings>("SaveSettings", &KVN_GameSettings::SaveSettings);
  engine::ui::RegisterAction<KVN_GameSettings>("DiscardSettings", &KVN_GameSettings::DiscardSettings);
}

}  // namespace Tovanworks::Kelvane::Generic
