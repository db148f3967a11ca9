// The main-menu panel and the social-link buttons.
//
// [SECTION] social links
// [SECTION] KVN_MainMenu: shown, ready, hidden
// [SECTION] KVN_MainMenu: buttons
// [SECTION] KVN_SocialLinks, registration
#include "framework/flow/main_menu.h"

#include "engine/platform/platform.h"
#include "engine/ui/ui.h"
#include "framework/audio/audio.h"
#include "framework/flow/flow.h"
#include "framework/settings/settings.h"
#include "framework/shared/detail/process_state.h"
#include "framework/state/state.h"
#include "framework/store/store.h"
#include "mediation/nimbrel.h"
#include "mediation/policy/policy.h"

namespace Tovanworks::Kelvane::Generic {
namespace {
using Settings::KVNSettings;
using Shared::Platforms;
using Shared::SharedUtils;

// A Ref that is unset or whose object is gone gives null from get() and is skipped, so panels and
// buttons left empty in the content need no check at the call sites.
void SetShown(const engine::Ref<engine::GameObject>& object, bool shown) {
  if (engine::GameObject* o = object.get()) o->SetActive(shown);
}

// The first Play of a run goes through the loading scene, which opens the gameplay scene on its
// gameplay panel; later presses switch panels at once.
bool loadedOnce = false;
}  // namespace

// =============================================================================================
// [SECTION] social links

std::optional<std::string> UsableSocialLink(SocialNetwork network) {
  // A value outside the three networks matches no case and leaves link empty, which ends as
  // nullopt below.
  std::optional<std::string> link;
  switch (network) {
    case SocialNetwork::Facebook:
      link = KVNSettings::GetFacebookURL();
      break;
    case SocialNetwork::Youtube:
      link = KVNSettings::GetYoutubeURL();
      break;
    case SocialNetwork::Instagram:
      link = KVNSettings::GetInstagramURL();
      break;
  }
  // The order matters: the optional is tested before it is dereferenced. The search for "Not" is
  // case-sensitive and matches anywhere in the text, so "Not Fetched" gives nullopt while an
  // ordinary address comes back unchanged.
  if (!link || link->empty() || link->find("Not") != std::string::npos) return std::nullopt;
  return link;
}

bool OpenSocialLink(SocialNetwork network) {
  std::optional<std::string> link = UsableSocialLink(network);
  // The && keeps OpenURL from running without a link; with one, the caller gets OpenURL's own
  // answer.
  return link && engine::platform::OpenURL(*link);
}

// =============================================================================================
// [SECTION] KVN_MainMenu: shown, ready, hidden

void KVN_MainMenu::OnEnable() {
  // Set again on each enabling, so a time scale left changed by play does not carry over into the
  // menu.
  engine::Time::SetTimeScale(KVNSettings::GetDefaultTimeScale());
  GameManager& gm = GameManager::Instance();
  // The handler is added before InitializeGame is called, so an answer raised during that call
  // still reaches OnReady. OnReady and OnDisable both take it off again, which leaves one
  // registration per enabling.
  gm.OnGameInitialized.Add(this, &KVN_MainMenu::OnReady);
  gm.InitializeGame();
  AdsManager::ShowAds(Shared::PlacementNames::MainMenu);
  AdsManager::ShowBanner(Shared::PlacementNames::MainMenu);
  AdsManager::ShowCrosspromoIcon();
  AdsManager::ShowCrosspromoVideo();
  // Instance() is dereferenced without a check of its own, so the availability test has to come
  // first.
  if (gm.IsSFXControllerAvailable()) KVN_SFXController::Instance()->PlayMusicLoop(SoundType::MenusMusic);
}

// Runs once per enabling, when the game state is ready, and fits the buttons to the build. With
// ads on, a Google build in production loses only Reset and the social buttons without a link; a
// UDP build also loses RateUs, MoreGames and Share.
void KVN_MainMenu::OnReady() {
  // Unsubscribes first, so a later raise of the event does not close a settings screen the player
  // has opened since.
  GameManager::Instance().OnGameInitialized.Remove(this, &KVN_MainMenu::OnReady);
  SetShown(SettingsScreen, false);
  // The pairs hold pointers to the Ref members, so the table copies no references and stays valid
  // only within this call.
  const std::pair<SocialNetwork, engine::Ref<engine::GameObject>*> social[] = {
      {SocialNetwork::Facebook, &MainMenuUI.Facebook},
      {SocialNetwork::Youtube, &MainMenuUI.Youtube},
      {SocialNetwork::Instagram, &MainMenuUI.Instagram}};
  // This loop only hides. A button whose link is usable keeps the state the scene gave it, unlike
  // in KVN_SocialLinks, which sets both states.
  for (const auto& [network, button] : social)
    if (!UsableSocialLink(network)) SetShown(*button, false);
  const Platforms platform = KVNSettings::GetPlatform();
  if (platform == Platforms::UDP) {
    SetShown(MainMenuUI.RateUs, false);
    SetShown(MainMenuUI.MoreGames, false);
    SetShown(MainMenuUI.Share, false);
  }
  if (KVNSettings::GetProjectStage() == Settings::Stage::PRODUCTION) SetShown(MainMenuUI.Reset, false);
  // Decided last. UDP has no more-games link at all, so the button stays hidden there even with
  // ads on: it would open nothing.
  SetShown(MainMenuUI.MoreGames, KVNSettings::IsAdvertisementsEnabled() && platform != Platforms::UDP);
}

void KVN_MainMenu::OnDisable() {
  // A menu switched off before the game state answered must not run its ready step later.
  GameManager::Instance().OnGameInitialized.Remove(this, &KVN_MainMenu::OnReady);
  // Takes back the two cross-promotion views OnEnable asked for; the banner is not touched here.
  AdsManager::HideCrosspromoIcon();
  AdsManager::HideCrosspromoVideo();
}

// =============================================================================================
// [SECTION] KVN_MainMenu: buttons

void KVN_MainMenu::Effect() {
  // Silent when there is no sound controller, so handlers can call it without a check.
  if (GameManager::Instance().IsSFXControllerAvailable())
    KVN_SFXController::Instance()->PlaySingleSFX(SoundType::ButtonPressed);
}

// Chooses between two ways into gameplay. The first press goes through the loading scene if that
// scene exists and a fader is present; otherwise, and on later presses, the interface controller
// switches panels in the current scene. When a condition fails, loadedOnce stays false, so the
// next press tests again.
void KVN_MainMenu::PlayGame() {
  Effect();
  if (!loadedOnce && engine::SceneManager::SceneExists("LoadingScreen") && FadeSystem::Instance()) {
    loadedOnce = true;
    // The flag is a file-level variable that outlives every menu object, so its reset is
    // registered here, at the point where it first changes.
    Shared::detail::AddProcessReset([] { loadedOnce = false; });
    Shared::detail::TouchProcessState();
    GameManager& gm = GameManager::Instance();
    // Both fields must be set before the fade starts: the loading screen reads NextSceneToLoad to
    // know what to load behind its bar.
    gm.NextSceneToLoad = Scenes::GamePlay;
    gm.ReloadGame = true;  // the gameplay scene opens on its gameplay panel
    FadeSystem::Instance()->LoadScene("LoadingScreen");
    return;
  }
  if (KVN_InterfaceController* ui = KVN_InterfaceController::Instance()) ui->StartGamePlay();
}

void KVN_MainMenu::PlayerSelection() {
  Effect();
  if (KVN_InterfaceController* ui = KVN_InterfaceController::Instance()) ui->StartPlayerSelection();
}

void KVN_MainMenu::ShareGame() {
  engine::platform::ShareContent content;
  // kShareText starts with a line break, so the product name stands alone on the first line and
  // the invitation follows below it.
  content.text = engine::Application::productName() + kShareText;
  // Only a real address is attached: an unsynced link ("Not Fetched") would be shared as one.
  if (std::optional<std::string> link = KVNSettings::GetRateUsURL(); link && engine::platform::IsOpenableAddress(*link))
    content.url = *link;
  // The callback captures nothing of the menu, so it may run after the menu is gone. Results other
  // than Done end without a message.
  engine::platform::Share(std::move(content), [](engine::platform::ShareResult result) {
    if (result != engine::platform::ShareResult::Done) return;
    engine::platform::ShowAlert("Share Successfull", "Thank you for sharing our game.", {{"Ok", nullptr}});
  });
}

void KVN_MainMenu::OpenSettingsScreen() {
  Effect();
  SetShown(SettingsScreen, true);
}

void KVN_MainMenu::CloseSettingsScreen() {
  Effect();
  SetShown(SettingsScreen, false);
}

void KVN_MainMenu::OpenExitScreen() {
  Effect();
  SetShown(MainMenuUI.ExitScreen, true);
}

void KVN_MainMenu::CloseExitScreen() {
  Effect();
  SetShown(MainMenuUI.ExitScreen, false);
}

void KVN_MainMenu::ExitGame() { engine::platform::Quit(); }

void KVN_MainMenu::PrivacyDialogue() {
  // The consent component makes the dialog (by orientation) when this launch has not shown one.
  if (Nimbrel::Nimbrel* facade = Nimbrel::Nimbrel::Instance) facade->ShowConsentDialogue();
}

void KVN_MainMenu::OpenMoreGames() {
  Effect();
  // The click sounds either way, but a platform without a more-games link opens nothing.
  if (std::optional<std::string> link = KVNSettings::GetMoreGamesURL()) engine::platform::OpenURL(*link);
}

void KVN_MainMenu::RateGame() {
  // Google and Apple builds ask the system for its review prompt and need no link; Amazon builds
  // open the rate link if there is one. UDP falls to the default and does nothing, in line with
  // OnReady hiding its button.
  switch (KVNSettings::GetPlatform()) {
    case Platforms::Google:
    case Platforms::Apple:
      engine::platform::RequestReview();
      break;
    case Platforms::Amazon:
      if (std::optional<std::string> link = KVNSettings::GetRateUsURL()) engine::platform::OpenURL(*link);
      break;
    default:
      break;
  }
}

void KVN_MainMenu::OpenGameStore() {
  Effect();
  // The game keeps running behind the menu's store.
  if (KVN_StoreManager* store = KVN_StoreManager::Instance())
    store->OpenStore(false);
  else
    SharedUtils::ShowMessage_KVN("KVN_StoreManager is not present in the scene or it is disabled: OpenGameStore()");
}

void KVN_MainMenu::Facebook() { OpenSocialLink(SocialNetwork::Facebook); }
void KVN_MainMenu::Youtube() { OpenSocialLink(SocialNetwork::Youtube); }
void KVN_MainMenu::Instagram() { OpenSocialLink(SocialNetwork::Instagram); }

void KVN_MainMenu::ResetGame() {
  // The steps depend on their order: the old data is dropped, the stored progress deleted, and a
  // new SaveData put in place before LoadProgress runs, so that nothing of the old object is left
  // in Instance. Code that kept its own copy of the pointer would go on with the old data.
  SaveData::Instance.reset();
  KVN_SaveSystem::DeleteProgress();
  SaveData::Instance = std::make_shared<SaveData>();
  KVN_SaveSystem::LoadProgress();
}

// =============================================================================================
// [SECTION] KVN_SocialLinks, registration

void KVN_SocialLinks::OnEnable() {
  // Collects whether at least one link is usable. With only Youtube set, any ends true and the
  // toggle stays; with none, all three buttons and the toggle go. Since this runs on each enabling
  // and sets both states, a link that has arrived meanwhile brings its button back.
  bool any = false;
  for (auto [network, button] : {std::pair{SocialNetwork::Facebook, &Facebook},
                                 std::pair{SocialNetwork::Youtube, &Youtube},
                                 std::pair{SocialNetwork::Instagram, &Instagram}}) {
    const bool usable = UsableSocialLink(network).has_value();
    SetShown(*button, usable);
    any = any || usable;
  }
  // An empty bar is no use to open.
  SetShown(Toggle, any);
}

void KVN_SocialLinks::OpenFacebook() { OpenSocialLink(SocialNetwork::Facebook); }
void KVN_SocialLinks::OpenYoutube() { OpenSocialLink(SocialNetwork::Youtube); }
void KVN_SocialLinks::OpenInstagram() { OpenSocialLink(SocialNetwork::Instagram); }

void RegisterMainMenuTypes() {
  engine::TypeRegistry::Register<KVN_MainMenu>();
  engine::TypeRegistry::Register<KVN_SocialLinks>();
  using M = KVN_MainMenu;
  // Ties each name to its handler. Declaring a handler in the class does not register it, so a new
  // one needs an entry here, and the pointer type admits only members that take no arguments and
  // return void.
  for (const auto& [name, fn] : std::initializer_list<std::pair<const char*, void (M::*)()>>{
           {"PlayGame", &M::PlayGame},
           {"PlayerSelection", &M::PlayerSelection},
           {"ShareGame", &M::ShareGame},
           {"OpenSettingsScreen", &M::OpenSettingsScreen},
           {"CloseSettingsScreen", &M::CloseSettingsScreen},
           {"OpenExitScreen", &M::OpenExitScreen},
           {"CloseExitScreen", &M::CloseExitScreen},
           {"ExitGame", &M::ExitGame},
           {"PrivacyDialogue", &M::PrivacyDialogue},
           {"OpenMoreGames", &M::OpenMoreGames},
           {"RateGame", &M::RateGame},
           {"OpenGameStore", &M::OpenGameStore},
           {"Facebook", &M::Facebook},
           {"Youtube", &M::Youtube},
           {"Instagram", &M::Instagram},
           {"ResetGame", &M::ResetGame}})
    engine::ui::RegisterAction<M>(name, fn);
  using S = KVN_SocialLinks;
  // These names carry an "Open" prefix, which keeps them distinct from the menu's "Facebook",
  // "Youtube" and "Instagram".
  engine::ui::RegisterAction<S>("OpenFacebook", &S::OpenFacebook);
  engine::ui::RegisterAction<S>("OpenYoutube", &S::OpenYoutube);
  engine::ui::RegisterAction<S>("OpenInstagram", &S::OpenInstagram);
}

}  // namespace Tovanworks::Kelvane::Generic
