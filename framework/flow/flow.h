#pragma once
// framework/flow: moving the player between scenes and panels.
// - FadeSystem: the one process-wide fader ("FadeSystem", made by GameManager). It covers the
//   screen with the fader template's animation ("FadeOut"), then loads a scene or switches two
//   objects, then uncovers it ("FadeIn"). The template, "Tovanworks/FadeSystem/Fader (Portrait)"
//   or "(Landscape)" by the shared orientation, holds an Animator whose fade-out clip calls
//   FadeEvents.OnFadeCompleted at its last frame. Without the template nothing can complete (one
//   error names it).
// - KVN_SplashScreen: brand logo, 60 fps, the game state, WaitTime seconds, then "GamePlay".
// - KVN_LoadingScreen: loads GameManager::NextSceneToLoad in the background behind a bar or icon.
// - KVN_InterfaceController: the gameplay scene's three panels and scene reloads.
// - FrameRateCounter: an optional on-screen frame-rate text.
#include <string>

#include "engine/core/core.h"
#include "engine/tween/animator.h"
#include "engine/ui/ui.h"
#include "framework/state/state.h"

namespace Tovanworks::Kelvane::Generic {

class FadeSystem : public engine::Behaviour {
  ENGINE_OBJECT(FadeSystem)

 public:
  static constexpr const char* kPortraitTemplate = "Tovanworks/FadeSystem/Fader (Portrait)";
  static constexpr const char* kLandscapeTemplate = "Tovanworks/FadeSystem/Fader (Landscape)";

  static FadeSystem* Instance() { return instance_.get(); }

  // Raised when the fade-out has covered the screen.
  engine::Event<> OnSceneLoaded;

  // Fade out, then load `sceneName` replacing all scenes (empty: fade out and in only).
  void LoadScene(const std::string& sceneName);
  // Fade out, then switch the first object off and the second on.
  void LoadScene(engine::GameObject* ObjectToHide, engine::GameObject* ObjectToShow);

  engine::Animator* animator() const { return fadeAnim.get(); }

  void Awake() override;
  void OnDestroy() override;

  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
  }

 private:
  void SceneCovered();
  void FireTrigger(const char* trigger);

  engine::Ref<engine::Animator> fadeAnim;
  std::string SceneName;
  engine::Ref<engine::GameObject> hideObj, showObj;
  bool duplicate_ = false;
  static inline engine::Ref<FadeSystem> instance_;
};

// On the fader's animated object: the fade-out clip's end event lands here.
class FadeEvents : public engine::Behaviour {
  ENGINE_OBJECT(FadeEvents)

 public:
  void OnFadeCompleted();
  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
  }
};

class KVN_SplashScreen : public engine::Behaviour {
  ENGINE_OBJECT(KVN_SplashScreen)

 public:
  float WaitTime = 3;  // game seconds the splash stays once the game state is ready
  engine::Ref<engine::ui::Image> BrandLogo;

  void Start() override;
  // The logo stays loaded (assets are kept) but is shown nowhere else: its megabyte in the GL
  // driver goes with the splash.
  void OnDestroy() override;

  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
    v("WaitTime", WaitTime);
    v("BrandLogo", BrandLogo);
  }

 private:
  void OnReady();
  engine::Routine Wait();
  engine::Ref<engine::Texture> shownLogo_;
};

class KVN_LoadingScreen : public engine::Behaviour {
  ENGINE_OBJECT(KVN_LoadingScreen)

 public:
  enum class LoadingTypes { Bar = 0, Icon = 1 };

  float DelayTime = 3;  // game seconds before the background load starts
  LoadingTypes LoadingType = LoadingTypes::Bar;
  engine::Ref<engine::GameObject> LoadingBar;
  engine::Ref<engine::ui::Image> LoadingBarFill;
  engine::Ref<engine::GameObject> LoadingIcon;
  std::shared_ptr<engine::SceneLoadOperation> Async;
  bool LevelLoadComplete = false;

  void Start() override;
  void Update() override;

  // One frame of the bar: fill f, game-time step dt, load progress p; returns the new fill and
  // whether activation starts now.
  static float StepFill(float f, float dt, float p, bool levelLoadComplete, bool* activate);

  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
    v("DelayTime", DelayTime);
    v("LoadingType", LoadingType);
    v("LoadingBar", LoadingBar);
    v("LoadingBarFill", LoadingBarFill);
    v("LoadingIcon", LoadingIcon);
    v("LevelLoadComplete", LevelLoadComplete);
  }

 private:
  engine::Routine LoadLevel();
  engine::Routine Activate();
};

class KVN_InterfaceController : public engine::Behaviour {
  ENGINE_OBJECT(KVN_InterfaceController)

 public:
  static KVN_InterfaceController* Instance() { return instance_.get(); }

  bool DontOverrideActivation = false;
  engine::Ref<engine::GameObject> MainMenu, PlayerSelection, GamePlay;

  // Back to the main menu from the GamePlay or PlayerSelection panel; other values do nothing.
  void StartMainMenu(Scenes scene);
  void StartPlayerSelection();
  // Main menu to gameplay, never with a fade.
  void StartGamePlay();
  void ReloadMainMenu(bool reload);
  void ReloadGamePlay(bool reload);
  void ReloadScene();

  void Awake() override;
  void Start() override;
  void OnDestroy() override;

  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
    v("DontOverrideActivation", DontOverrideActivation);
    v("MainMenu", MainMenu);
    v("PlayerSelection", PlayerSelection);
    v("GamePlay", GamePlay);
  }

 private:
  void ApplyStartPanels();
  void Switch(engine::GameObject* hide, engine::GameObject* show, bool noFade);

  static inline engine::Ref<KVN_InterfaceController> instance_;
};

// Shows frames per second (over half-second windows) in its Text.
class FrameRateCounter : public engine::Behaviour {
  ENGINE_OBJECT(FrameRateCounter)

 public:
  engine::Ref<engine::ui::Text> label;
  void Update() override;
  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
    v("label", label);
  }

 private:
  int frames_ = 0;
  float since_ = 0;
};

void RegisterFlowTypes();

}  // namespace Tovanworks::Kelvane::Generic

ENGINE_ENUM_NAMES(Tovanworks::Kelvane::Generic::KVN_LoadingScreen::LoadingTypes,
                  {Tovanworks::Kelvane::Generic::KVN_LoadingScreen::LoadingTypes::Bar, "Bar"},
                  {Tovanworks::Kelvane::Generic::KVN_LoadingScreen::LoadingTypes::Icon, "Icon"})
