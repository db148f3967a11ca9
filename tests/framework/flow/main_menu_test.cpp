// The main menu on the shipped interface: what it shows for each build, its buttons, and the
// social links it shares with the gameplay HUD.
#include "framework/flow/main_menu.h"

#include "engine/platform/platform.h"
#include "framework/flow/flow.h"
#include "framework/framework_fixture.h"
#include "mediation/nimbrel.h"
#include "mediation/privacy/privacy.h"

namespace {

using namespace Tovanworks::Kelvane::Generic;
using Tovanworks::Kelvane::Settings::KVNSettings;
using Tovanworks::Shared::SharedUtils;
namespace p = engine::platform;

class MainMenuTest : public framework_testing::FrameworkTest {
 protected:
  void SetUp() override {
    FrameworkTest::SetUp();
    SharedUtils::GameOrientation = Tovanworks::Shared::Orientation::Portrait;
  }
  // Device services with alerts a test presses, and headless answers.
  p::DeviceServices* Install(p::ScriptedAnswers answers = {}) {
    p::DeviceConfig config;
    config.answers = answers;
    config.storePageUrl = "https://store.example/cups";
    auto* s = p::DeviceServices::Install(engine(), config);
    auto alerts = std::make_unique<p::QueuedAlerts>();
    alerts_ = alerts.get();
    s->SetAlerts(std::move(alerts));
    return s;
  }
  void Settings(const engine::Json& fields) { engine::ReadFields(KVNSettings::Instance(), fields); }
  // The shipped interface; its panel switcher turns the menu on.
  KVN_MainMenu* OpenMenu() {
    LoadScene("Menu", R"({"objects": [{"template": "templates/screens/Interface", "name": "Interface"}]})");
    Frame();
    return engine::FindObjectOfType<KVN_MainMenu>();
  }
  engine::GameObject* Child(const char* name) {
    return engine::GameObject::Find("Interface")->transform()->Find(std::string("MainMenu/") + name)->gameObject();
  }
  std::string Shown() {
    std::string out;
    for (const char* name : {"Facebook", "Youtube", "Instagram", "RateUs", "MoreGames", "Share", "Reset"})
      if (Child(name)->activeSelf()) out += std::string(out.empty() ? "" : " ") + name;
    return out;
  }
  void ShowAgain(KVN_MainMenu* menu) {
    menu->gameObject()->SetActive(false);
    menu->gameObject()->SetActive(true);
  }
  p::QueuedAlerts* alerts_ = nullptr;
};

const engine::Json kLinks = {{"Facebook", "https://social.example/cups"},
                             {"Instagram", "Not Fetched"},
                             {"Youtube", "https://video.example/cups"}};

// Which buttons a build shows: social buttons only with a real link, nothing to rate, share or
// browse on UDP (which has no more-games link, so that button stays hidden even with ads on),
// no reset in production, more games only with ads on.
TEST_F(MainMenuTest, ButtonsShownFollowThePlatformStageAdsAndLinks) {
  struct Case {
    const char* platform;
    const char* stage;
    bool ads;
    bool links;
    const char* shown;
  };
  const Case cases[] = {
      {"Google", "TESTING", true, false, "RateUs MoreGames Share Reset"},
      {"Google", "PRODUCTION", true, true, "Facebook Youtube RateUs MoreGames Share"},
      {"Apple", "TESTING", false, false, "RateUs Share Reset"},
      {"Amazon", "PRODUCTION", false, true, "Facebook Youtube RateUs Share"},
      {"UDP", "TESTING", true, true, "Reset"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.platform << " " << c.stage << " ads " << c.ads << " links " << c.links);
    Restart();
    Settings({{"Platform", c.platform}, {"ProjectStage", c.stage}, {"EnableAdvertisements", c.ads},
              {"DefaultTimeScale", 0.75}});
    if (c.links) Settings({{"SocialMedia_Google", kLinks}, {"SocialMedia_Apple", kLinks}, {"SocialMedia_Amazon", kLinks}});
    KVN_MainMenu* menu = OpenMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(Shown(), c.shown);
    EXPECT_FALSE(Child("Settings")->activeSelf());
    EXPECT_FALSE(Child("ExitScreen")->activeSelf());
    engine::Time::SetTimeScale(0.01f);
    ShowAgain(menu);
    EXPECT_FLOAT_EQ(engine::Time::timeScale(), 0.75f) << "the menu runs at the default time scale";
    EXPECT_EQ(Shown(), c.shown) << "the same when shown again";
  }
}

// The start-up sync may switch ads off after the menu showed: the button keeps its visibility
// until the menu is shown again.
TEST_F(MainMenuTest, MoreGamesKeepsItsVisibilityUntilTheMenuShowsAgain) {
  Settings({{"EnableAdvertisements", true}});
  KVN_MainMenu* menu = OpenMenu();
  ASSERT_TRUE(Child("MoreGames")->activeSelf());
  KVNSettings::OverrideProjectSettings(false, false, false, false, Tovanworks::Kelvane::Settings::CampaignType::LocalCampaign,
                                       Tovanworks::Kelvane::Settings::CampaignType::UniversalCampaign);
  Frames(5);
  EXPECT_TRUE(Child("MoreGames")->activeSelf());
  ShowAgain(menu);
  EXPECT_FALSE(Child("MoreGames")->activeSelf());
  KVNSettings::OverrideProjectSettings(false, true, false, false, Tovanworks::Kelvane::Settings::CampaignType::LocalCampaign,
                                       Tovanworks::Kelvane::Settings::CampaignType::UniversalCampaign);
  ShowAgain(menu);
  EXPECT_TRUE(Child("MoreGames")->activeSelf());
}

// A share that went through thanks the player; a cancelled or undetermined one shows nothing.
TEST_F(MainMenuTest, OnlyADoneShareShowsTheThankYouAlert) {
  Settings({{"RateUs_Google", "https://store.example/cups"}});
  for (p::ShareResult answer : {p::ShareResult::Done, p::ShareResult::Cancelled, p::ShareResult::Unknown}) {
    SCOPED_TRACE(p::ToString(answer));
    Restart();
    Settings({{"RateUs_Google", "https://store.example/cups"}});
    p::DeviceServices* services = Install({.share = answer, .permission = p::PermissionAnswer::Allow, .scheduleError = ""});
    KVN_MainMenu* menu = OpenMenu();
    engine::LogCapture quiet;
    menu->ShareGame();
    EXPECT_TRUE(alerts_->open().empty()) << "the sheet answers in a later frame";
    Frames(2);
    if (answer == p::ShareResult::Done) {
      EXPECT_EQ(services->clipboard().GetText(),
                "Cascade Cups\n Get this game now , It is awesome !\nhttps://store.example/cups");
      ASSERT_EQ(alerts_->open().size(), 1u);
      EXPECT_EQ(alerts_->open()[0].title, "Share Successfull");
      EXPECT_EQ(alerts_->open()[0].message, "Thank you for sharing our game.");
      ASSERT_EQ(alerts_->open()[0].buttons.size(), 1u);
      EXPECT_TRUE(alerts_->Press("Ok"));
    } else {
      EXPECT_TRUE(alerts_->open().empty());
      EXPECT_EQ(services->clipboard().GetText(), "");
    }
  }
}

// The shipped rate link reads "Not Fetched" until a project has its store page: the text goes
// alone rather than with that as its address.
TEST_F(MainMenuTest, AnUnsyncedRateLinkIsNotSharedAsAnAddress) {
  p::DeviceServices* services = Install();
  KVN_MainMenu* menu = OpenMenu();
  engine::LogCapture quiet;
  menu->ShareGame();
  Frames(2);
  EXPECT_EQ(services->clipboard().GetText(), "Cascade Cups\n Get this game now , It is awesome !");
  EXPECT_EQ(alerts_->open().size(), 1u);
}

// Google and Apple ask through the in-app review prompt; Amazon opens its rate page; UDP does
// nothing.
TEST_F(MainMenuTest, RateFollowsThePlatform) {
  struct Case {
    const char* platform;
    bool prompt;
    const char* opens;
  };
  for (const Case& c : {Case{"Google", true, nullptr}, Case{"Apple", true, nullptr},
                        Case{"Amazon", false, "https://amazon.example/rate-cups"}, Case{"UDP", false, nullptr}}) {
    SCOPED_TRACE(c.platform);
    Restart();
    Settings({{"Platform", c.platform}, {"RateUs_Google", "https://play.example/rate-cups"},
              {"RateUs_Apple", "https://apple.example/rate-cups"}, {"RateUs_Amazon", "https://amazon.example/rate-cups"}});
    Install();
    KVN_MainMenu* menu = OpenMenu();
    engine::LogCapture log;
    menu->RateGame();
    Frames(2);
    EXPECT_EQ(alerts_->open().size(), c.prompt ? 1u : 0u);
    EXPECT_EQ(log.Count("open address"), c.opens ? 1u : 0u);
    if (c.opens) EXPECT_TRUE(log.Contains(std::string("open address ") + c.opens));
  }
}

// The panels' own buttons, the browser links, the missing store, and quitting.
TEST_F(MainMenuTest, ButtonsOpenTheirPanelsAndLinks) {
  Settings({{"EnableLogs", true}, {"MoreGames_Google", "https://store.example/publisher"},
            {"SocialMedia_Google", kLinks}});
  Install();
  KVN_MainMenu* menu = OpenMenu();
  SharedUtils::EnableLogs = true;
  engine::LogCapture log;
  menu->OpenSettingsScreen();
  EXPECT_TRUE(Child("Settings")->activeSelf());
  menu->CloseSettingsScreen();
  EXPECT_FALSE(Child("Settings")->activeSelf());
  menu->OpenExitScreen();
  EXPECT_TRUE(Child("ExitScreen")->activeSelf());
  menu->CloseExitScreen();
  EXPECT_FALSE(Child("ExitScreen")->activeSelf());

  menu->OpenMoreGames();
  menu->Facebook();
  menu->Youtube();
  menu->Instagram();  // "Not Fetched": opens nothing
  EXPECT_TRUE(log.Contains("open address https://store.example/publisher"));
  EXPECT_TRUE(log.Contains("open address https://social.example/cups"));
  EXPECT_TRUE(log.Contains("open address https://video.example/cups"));
  EXPECT_EQ(log.Count("open address"), 3u);

  menu->OpenGameStore();
  EXPECT_TRUE(log.Contains("KVN_StoreManager is not present in the scene or it is disabled: OpenGameStore()"));

  EXPECT_FALSE(engine().quitRequested);
  menu->ExitGame();
  EXPECT_TRUE(engine().quitRequested);
}

// The privacy button reopens the consent dialog, made for the orientation when this launch has not
// shown one (the player outside the EEA never saw it).
TEST_F(MainMenuTest, PrivacyReopensTheConsentDialog) {
  KVN_MainMenu* menu = OpenMenu();
  ASSERT_NE(Tovanworks::Nimbrel::Nimbrel::Instance, nullptr);
  EXPECT_EQ(engine::FindObjectOfType<Tovanworks::Nimbrel::ConsentDialogue>(), nullptr);
  engine::LogCapture quiet;
  menu->PrivacyDialogue();
  Frame();
  auto* dialog = engine::FindObjectOfType<Tovanworks::Nimbrel::ConsentDialogue>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->gameObject()->activeInHierarchy());
}

// Reset starts again from a fresh save file; the menu stays as it is.
TEST_F(MainMenuTest, ResetWritesAFreshSaveFile) {
  KVN_MainMenu* menu = OpenMenu();
  ASSERT_TRUE(SaveData::Instance);
  SaveData::Instance->Level = 7;
  SaveData::Instance->Coins = 450;
  KVN_SaveSystem::SaveProgress();
  const auto before = SaveData::Instance;
  engine::LogCapture quiet;
  menu->ResetGame();
  ASSERT_TRUE(SaveData::Instance);
  EXPECT_NE(SaveData::Instance, before);
  EXPECT_EQ(SaveData::Instance->Level, 1);
  EXPECT_EQ(SaveData::Instance->Coins, 0);
  std::ifstream in(SavePath());
  const auto file = nlohmann::json::parse(in);
  EXPECT_EQ(file.at("Level"), 1) << "the file on disk was replaced too";
  EXPECT_EQ(file.at("Coins"), 0);
}

}  // namespace
