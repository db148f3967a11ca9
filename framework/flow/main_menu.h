#pragma once
// framework/flow: the main-menu panel and the social-link buttons.
// - KVN_MainMenu: on every enabling sets the default time scale, hides what makes no sense for
//   the build (social buttons without a link, the rate, more-games and share buttons on UDP, the
//   reset button in production; more games only with ads on), asks for the menu's ads and starts
//   the menu music. One handler per button.
// - KVN_SocialLinks: the same three links on another bar (the gameplay HUD's).
#include <optional>
#include <string>

#include "engine/core/core.h"

namespace Tovanworks::Kelvane::GamePlay {

// The menu's scene objects, in this order.
struct MainMenu_UI {
  engine::Ref<engine::GameObject> ExitScreen;
  engine::Ref<engine::GameObject> RateUs, MoreGames, Share, Reset, GameStore, Facebook, Youtube, Instagram;

  template <class V>
  void Visit(V& v) {
    v("ExitScreen", ExitScreen);
    v("RateUs", RateUs);
    v("MoreGames", MoreGames);
    v("Share", Share);
    v("Reset", Reset);
    v("GameStore", GameStore);
    v("Facebook", Facebook);
    v("Youtube", Youtube);
    v("Instagram", Instagram);
  }
};

}  // namespace Tovanworks::Kelvane::GamePlay

namespace Tovanworks::Kelvane::Generic {

// The three social networks with a link in the settings.
enum class SocialNetwork { Facebook, Youtube, Instagram };

// The platform's link for `network`, when it is one to open: none when the settings have none for
// the platform (UDP), when it is empty, or when it contains "Not" (the unsynced "Not Fetched").
std::optional<std::string> UsableSocialLink(SocialNetwork network);
// Opens the link in the browser; false (and nothing opens) when there is no usable link.
bool OpenSocialLink(SocialNetwork network);

class KVN_MainMenu : public engine::Behaviour {
  ENGINE_OBJECT(KVN_MainMenu)

 public:
  // Appended to the product name in the share text.
  static constexpr const char* kShareText = "\n Get this game now , It is awesome !";

  engine::Ref<engine::GameObject> SettingsScreen;
  GamePlay::MainMenu_UI MainMenuUI;

  void OnEnable() override;
  void OnDisable() override;

  void PlayGame();
  void PlayerSelection();
  void ShareGame();
  void OpenSettingsScreen();
  void CloseSettingsScreen();
  void OpenExitScreen();
  void CloseExitScreen();
  void ExitGame();
  void PrivacyDialogue();
  void OpenMoreGames();
  void RateGame();
  void OpenGameStore();
  void Facebook();
  void Youtube();
  void Instagram();
  // Starts again from a fresh save file; the menu itself is not refreshed.
  void ResetGame();

  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
    v("SettingsScreen", SettingsScreen);
    v("MainMenuUI", MainMenuUI);
  }

 private:
  void OnReady();
  static void Effect();
};

// Buttons for the three social links on a bar of their own: each is hidden while its link is
// missing, and the bar's toggle with them when none is left.
class KVN_SocialLinks : public engine::Behaviour {
  ENGINE_OBJECT(KVN_SocialLinks)

 public:
  engine::Ref<engine::GameObject> Facebook, Youtube, Instagram;
  engine::Ref<engine::GameObject> Toggle;  // may be empty

  void OnEnable() override;
  void OpenFacebook();
  void OpenYoutube();
  void OpenInstagram();

  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
    v("Facebook", Facebook);
    v("Youtube", Youtube);
    v("Instagram", Instagram);
    v("Toggle", Toggle);
  }
};

void RegisterMainMenuTypes();

}  // namespace Tovanworks::Kelvane::Generic
