// Scene flow: the fader, the splash and loading scenes, the panel switcher, the frame-rate text.
//
// [SECTION] FadeSystem and FadeEvents
// [SECTION] KVN_SplashScreen
// [SECTION] KVN_LoadingScreen
// [SECTION] KVN_InterfaceController
// [SECTION] FrameRateCounter, registration
#include "framework/flow/flow.h"

#include <algorithm>

#include "engine/render/texture.h"
#include "framework/audio/audio.h"
#include "framework/settings/settings.h"
#include "mediation/policy/policy.h"

namespace Tovanworks::Kelvane::Generic {
namespace {
using Settings::KVNSettings;
using Shared::SharedUtils;

// Moves the game between scenes and panels, behind a fade where one is available. A FadeSystem
// request fires FadeOut and stores its target; FadeEvents::OnFadeCompleted then raises
// OnSceneLoaded, and SceneCovered makes the switch and fires FadeIn. The splash screen asks for
// the GamePlay scene after initialization and a delay, while the loading screen loads the next
// scene in the background and holds its activation until the bar is nearly full.
// KVN_InterfaceController swaps panels through the fader or directly, and resets the time scale
// each time.
KVN_SFXController* Sfx() {
  return GameManager::Instance().IsSFXControllerAvailable() ? KVN_SFXController::Instance() : nullptr;
}
}  // namespace

// =============================================================================================
// [SECTION] FadeSystem and FadeEvents

void FadeSystem::Awake() {
  // A later copy removes itself, so a fade in progress keeps its state in the first one.
  if (FadeSystem* other = instance_.get(); other && other != this) {
    duplicate_ = true;
    engine::Destroy(gameObject());
    return;
  }
  instance_ = this;
  // Stays null for any other orientation; then no template is created and no error is logged.
  const char* path = nullptr;
  if (SharedUtils::GameOrientation == Shared::Orientation::Portrait)
    path = kPortraitTemplate;
  else if (SharedUtils::GameOrientation == Shared::Orientation::Landscape)
    path = kLandscapeTemplate;
  if (path) {
    if (!engine::Resources::Exists(path)) {
      engine::Log::Errorf("FadeSystem: the fader template '{}' is missing: no fade, scene load or panel switch "
                          "through the fader can complete",
                          path);
    } else if (auto* fader = engine::Resources::Load<engine::GameObject>(path)) {
      engine::Instantiate(fader, transform());
    }
  }
  // Searched after the template is instantiated under this object, so the new fader's Animator can
  // be found. The error below requires an existing template, so a missing one is not reported
  // twice.
  fadeAnim = GetComponentInChildren<engine::Animator>(true);
  if (fadeAnim)
    fadeAnim->speed = KVNSettings::GetFadeSpeed();
  else if (path && engine::Resources::Exists(path))
    engine::Log::Errorf("FadeSystem: the fader template '{}' has no Animator", path);
  engine::DontDestroyOnLoad(gameObject());
}

void FadeSystem::OnDestroy() {
  // The check keeps a destroyed duplicate from unregistering the working fader.
  if (instance_.get() == this) instance_.reset();
}

void FadeSystem::FireTrigger(const char* trigger) {
  if (engine::Animator* a = fadeAnim.get()) a->SetTrigger(trigger);
}

// Only records the request; the load itself happens in SceneCovered. An empty name is valid and
// covers the screen without loading a scene, as KVN_LoadingScreen::Activate does.
void FadeSystem::LoadScene(const std::string& sceneName) {
  FireTrigger("FadeOut");
  SceneName = sceneName;
  OnSceneLoaded.Add(this, &FadeSystem::SceneCovered);
}

// Panel version of the request. SceneCovered clears SceneName after use, so a panel switch
// normally finds it empty and loads nothing.
void FadeSystem::LoadScene(engine::GameObject* ObjectToHide, engine::GameObject* ObjectToShow) {
  FireTrigger("FadeOut");
  hideObj = ObjectToHide;
  showObj = ObjectToShow;
  OnSceneLoaded.Add(this, &FadeSystem::SceneCovered);
}

void FadeSystem::SceneCovered() {
  // Hide comes before show because both may be the same panel: ReloadGamePlay(false) relies on it
  // going off and then on again. In the other order the panel would end up hidden.
  if (engine::GameObject* hide = hideObj.get()) hide->SetActive(false);
  if (engine::GameObject* show = showObj.get()) show->SetActive(true);
  if (!SceneName.empty()) engine::SceneManager::LoadScene(SceneName);
  // Each request is served once; without this the next completed fade would run the switch again.
  OnSceneLoaded.Remove(this, &FadeSystem::SceneCovered);
  SceneName.clear();
  FireTrigger("FadeIn");
}

void FadeEvents::OnFadeCompleted() {
  FadeSystem* fader = FadeSystem::Instance();
  // With no request waiting, a completion is ignored, such as one arriving after SceneCovered has
  // unsubscribed.
  if (fader && !fader->OnSceneLoaded.empty()) fader->OnSceneLoaded.Invoke();
}

// =============================================================================================
// [SECTION] KVN_SplashScreen

void KVN_SplashScreen::Start() {
  if (engine::ui::Image* logo = BrandLogo.get()) {
    engine::Texture* texture = KVNSettings::GetBrandLogo<engine::Texture>();
    if (!texture) engine::Log::Warningf("KVN_SplashScreen: no brand logo at '{}'", KVNSettings::GetBrandLogoPath());
    logo->sprite = texture;
    // Remembered so that OnDestroy releases the texture shown here, even if the image has since
    // been given another.
    shownLogo_ = texture;
  }
  engine::Application::SetTargetFrameRate(60);
  GameManager& gm = GameManager::Instance();
  // The listener goes in first, in case InitializeGame raises the event before it returns.
  gm.OnGameInitialized.Add(this, &KVN_SplashScreen::OnReady);
  gm.InitializeGame();
  if (KVN_SFXController* sfx = Sfx()) sfx->PlaySingleSFX(SoundType::GameSplash);
}

void KVN_SplashScreen::OnDestroy() {
  if (engine::Texture* logo = shownLogo_.get()) logo->ReleaseUploaded();
}

void KVN_SplashScreen::OnReady() {
  // The delay starts only when initialization reports, so the splash lasts for the initialization
  // time plus WaitTime.
  StartRoutine(Wait());
  GameManager::Instance().OnGameInitialized.Remove(this, &KVN_SplashScreen::OnReady);
}

engine::Routine KVN_SplashScreen::Wait() {
  co_await engine::WaitForSeconds(WaitTime);
  if (FadeSystem* fader = FadeSystem::Instance()) fader->LoadScene("GamePlay");
}

// =============================================================================================
// [SECTION] KVN_LoadingScreen

void KVN_LoadingScreen::Start() {
  AdsManager::ShowAds(Shared::PlacementNames::LoadingScreen);
  AdsManager::ShowCrosspromoNativeAd();
  // Both indicators are switched off first, so the result depends on LoadingType and not on how
  // the scene was saved.
  if (LoadingBar) LoadingBar->SetActive(false);
  if (LoadingIcon) LoadingIcon->SetActive(false);
  // Update reads the fill back as its progress state, so it has to start from 0.
  if (LoadingBarFill) LoadingBarFill->SetFillAmount(0);
  if (LoadingType == LoadingTypes::Bar && LoadingBar) LoadingBar->SetActive(true);
  if (LoadingType == LoadingTypes::Icon && LoadingIcon) LoadingIcon->SetActive(true);
  StartRoutine(LoadLevel());
}

engine::Routine KVN_LoadingScreen::LoadLevel() {
  co_await engine::WaitForSeconds(DelayTime);
  // The enum value's name is used as the scene name, so the two must match.
  const std::string name = engine::EnumToString(GameManager::Instance().NextSceneToLoad);
  Async = engine::SceneManager::LoadSceneAsync(name);
  if (!Async) co_return;  // not in the build: logged by the scene manager
  // Keeps the loaded scene from replacing this one until Activate releases it.
  Async->allowSceneActivation = false;
  // The local shared pointer keeps the operation alive while this routine awaits it, even if Async
  // is reassigned.
  std::shared_ptr<engine::SceneLoadOperation> op = Async;
  co_await *op;
}

// Below 0.8 the bar moves towards the load progress p; from there it runs to 1 by itself. With p =
// 0.9 and dt = 0.1, f = 0.5 becomes 0.54, while f = 0.8 goes to 0.9, 0.95, 0.975 and 0.9875, where
// activation is requested.
float KVN_LoadingScreen::StepFill(float f, float dt, float p, bool levelLoadComplete, bool* activate) {
  *activate = false;
  // A load whose progress stays under 0.8 holds the bar here, and this branch never requests
  // activation.
  if (f < 0.8f) {
    f = f + (p - f) * std::min(std::max(dt, 0.0f), 1.0f);
    return f;
  }
  // The step is capped at the whole remaining distance, so a frame of 0.2 s or longer fills the
  // bar without overshooting.
  if (f != 1.0f) f = f + (1 - f) * std::min(std::max(5 * dt, 0.0f), 1.0f);
  // Also tested once the bar is full: a load that reached 0.9 only after the bar did (progress
  // between 0.8 and 0.9 lets the bar run ahead) would otherwise never activate.
  if (f >= 0.98f && p >= 0.9f && !levelLoadComplete) *activate = true;
  return f;
}

void KVN_LoadingScreen::Update() {
  // Async is null until LoadLevel's delay has passed.
  if (!Async || Async->isDone()) return;
  const float f = LoadingBarFill ? LoadingBarFill->fillAmount() : 0.0f;
  bool activate = false;
  const float next = StepFill(f, engine::Time::deltaTime(), Async->progress(), LevelLoadComplete, &activate);
  if (LoadingBarFill) LoadingBarFill->SetFillAmount(next);
  if (activate) {
    // Set before the routine starts, since StepFill would otherwise request activation again on
    // the following frames.
    LevelLoadComplete = true;
    StartRoutine(Activate());
  }
}

engine::Routine KVN_LoadingScreen::Activate() {
  if (GameManager::Instance().NextSceneToLoad == Scenes::GamePlay)
    if (KVN_SFXController* sfx = Sfx()) sfx->CrossFadeMusicLoop(SoundType::GamePlayMusic);
  AdsManager::HideBanner();
  // The empty name asks for the cover only; the scene change comes from allowSceneActivation
  // below.
  if (FadeSystem* fader = FadeSystem::Instance()) fader->LoadScene(std::string());
  // A fixed second for the fade to cover the screen; it is not tied to OnFadeCompleted, so a
  // slower fade needs a longer wait.
  co_await engine::WaitForSeconds(1);
  if (Async) Async->allowSceneActivation = true;
  co_await engine::NextFrame();
}

// =============================================================================================
// [SECTION] KVN_InterfaceController

void KVN_InterfaceController::Awake() {
  // A second controller is not destroyed; it just leaves the panels and the registration to the
  // first.
  if (KVN_InterfaceController* other = instance_.get(); other && other != this) return;
  ApplyStartPanels();
  instance_ = this;
}

void KVN_InterfaceController::OnDestroy() {
  if (instance_.get() == this) instance_.reset();
}

void KVN_InterfaceController::ApplyStartPanels() {
  // Returns before ReloadGame is read, so that flag also stays as it was.
  if (DontOverrideActivation) return;
  GameManager& gm = GameManager::Instance();
  auto set = [](const engine::Ref<engine::GameObject>& panel, bool on) {
    if (panel) panel->SetActive(on);
  };
  // ReloadGame chooses the starting panel: the main menu normally, or gameplay directly when the
  // scene was reloaded to play again.
  if (!gm.ReloadGame) {
    set(MainMenu, true);
    set(PlayerSelection, false);
    set(GamePlay, false);
    return;
  }
  set(MainMenu, false);
  set(PlayerSelection, false);
  set(GamePlay, true);
  // The HUD is a puzzle component this library does not link: set its flag through its fields.
  for (engine::Component* hud : engine::FindObjectsOfType<engine::Component>(true))
    if (std::string_view(hud->TypeName()) == "UIManager") {
      engine::ReadFields(*hud, engine::Json{{"dontDisableTut", true}});
      break;
    }
  // Cleared once used, so the next scene start opens the main menu unless the flag is set again.
  gm.ReloadGame = false;
}

void KVN_InterfaceController::Start() {
  if (auto* counter = engine::FindObjectOfType<FrameRateCounter>(true)) {
    const bool production = KVNSettings::GetProjectStage() == Settings::Stage::PRODUCTION;
    counter->gameObject()->SetActive(!production);
    // The component is set along with its object, because an active object does not run a disabled
    // counter.
    counter->SetEnabled(!production);
  }
}

void KVN_InterfaceController::Switch(engine::GameObject* hide, engine::GameObject* show, bool noFade) {
  // Reset first, so that a paused or slowed time scale does not carry over into the next panel.
  engine::Time::SetTimeScale(KVNSettings::GetDefaultTimeScale());
  FadeSystem* fader = FadeSystem::Instance();
  if (KVNSettings::EnableFadeTransition() && !noFade && fader) {
    fader->LoadScene(hide, show);
    return;
  }
  if (hide) hide->SetActive(false);
  if (show) show->SetActive(true);
}

// Hides the panel that belongs to the scene being left; any other value does nothing.
void KVN_InterfaceController::StartMainMenu(Scenes scene) {
  if (scene == Scenes::GamePlay)
    Switch(GamePlay.get(), MainMenu.get(), false);
  else if (scene == Scenes::PlayerSelection)
    Switch(PlayerSelection.get(), MainMenu.get(), false);
}

void KVN_InterfaceController::StartPlayerSelection() { Switch(MainMenu.get(), PlayerSelection.get(), false); }
// Passes noFade, so the panels change within this call even when fades are enabled.
void KVN_InterfaceController::StartGamePlay() { Switch(MainMenu.get(), GamePlay.get(), true); }

void KVN_InterfaceController::ReloadMainMenu(bool reload) {
  if (reload)
    ReloadScene();
  else
    Switch(GamePlay.get(), MainMenu.get(), false);
}

// Without a scene reload the same panel is both hidden and shown, which switches it off and on
// again.
void KVN_InterfaceController::ReloadGamePlay(bool reload) {
  if (reload)
    ReloadScene();
  else
    Switch(GamePlay.get(), GamePlay.get(), false);
}

// Does not set ReloadGame; a caller that wants gameplay to open after the reload must set it
// beforehand.
void KVN_InterfaceController::ReloadScene() {
  engine::Time::SetTimeScale(KVNSettings::GetDefaultTimeScale());
  engine::Scene* active = engine::SceneManager::GetActiveScene();
  if (!active) return;
  const std::string name = active->name();
  FadeSystem* fader = FadeSystem::Instance();
  if (KVNSettings::EnableFadeTransition() && fader)
    fader->LoadScene(name);
  else
    engine::SceneManager::LoadScene(name);
}

// =============================================================================================
// [SECTION] FrameRateCounter, registration

void FrameRateCounter::Update() {
  ++frames_;
  since_ += engine::Time::unscaledDeltaTime();
  // Averages over at least half a second: 30 frames in 0.5 s show as 60 FPS. Unscaled time keeps
  // the figure right when the time scale is 0.
  if (since_ < 0.5f) return;
  if (label) label->SetText(fmt::format("{:.0f} FPS", frames_ / since_));
  frames_ = 0;
  since_ = 0;
}

void RegisterFlowTypes() {
  engine::TypeRegistry::Register<FadeSystem>();
  engine::TypeRegistry::Register<FadeEvents>();
  engine::TypeRegistry::Register<KVN_SplashScreen>();
  engine::TypeRegistry::Register<KVN_LoadingScreen>();
  engine::TypeRegistry::Register<KVN_InterfaceController>();
  engine::TypeRegistry::Register<FrameRateCounter>();
  engine::ui::RegisterAction<FadeEvents>("OnFadeCompleted", &FadeEvents::OnFadeCompleted);
  using IC = KVN_InterfaceController;
  engine::ui::RegisterAction<IC>("StartPlayerSelection", &IC::StartPlayerSelection);
  engine::ui::RegisterAction<IC>("StartGamePlay", &IC::StartGamePlay);
  engine::ui::RegisterAction<IC>("ReloadScene", &IC::ReloadScene);
  // StartMainMenu needs a scene, so the text argument is parsed into the enum here; a name that
  // matches no Scenes value is ignored.
  engine::ui::RegisterAction(IC::kTypeName, "StartMainMenu", [](engine::Object& o, std::string_view arg) {
    if (auto* ic = dynamic_cast<IC*>(&o)) {
      if (auto scene = engine::EnumFromString<Scenes>(arg)) ic->StartMainMenu(*scene);
    }
  });
}

}  // namespace Tovanworks::Kelvane::Generic
