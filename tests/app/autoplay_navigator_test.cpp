// The bot's hands on the gameplay panel's dialogs: after a lost level's interstitial it still finds
// the revive offer, takes it through the pointer, watches the rewarded video and the level replays;
// the report lists the revive.
#include "app/autoplay.h"
#include "app/modules.h"
#include "framework/framework_fixture.h"
#include "framework/play/play.h"
#include "mediation/nimbrel.h"

namespace {

using namespace Tovanworks::Kelvane::Generic;
using Tovanworks::Nimbrel::NBSettings;
using Tovanworks::Nimbrel::Nimbrel;

class AutoplayNavigatorTest : public framework_testing::FrameworkTest {
 protected:
  void SetUp() override {
    FrameworkTest::SetUp();
    app::RegisterTypes();
    app::Options options;
    options.headless = true;
    ASSERT_FALSE(app::InstallSubsystems(engine(), options));
    // A later launch with a key: the mediation starts at once, without the products server.
    engine::Prefs::SetInt("ConsentGiven", 1);
    NBSettings::Instance().MEDKEY_Google = "app-key";
    NBSettings::Instance().EnableTimer = false;
    engine::sdk::TestAdNetwork& c = engine::sdk::TestAdServer::Get().config();
    c.LoadLatency = 0.5f;
    c.ClosableAfter = 5;
    c.RewardedLength = 6;
  }
};

TEST_F(AutoplayNavigatorTest, TakesTheReviveOfferedBehindTheLevelFailedInterstitial) {
  GameManager::Instance().InitializeGame();
  GameManager::Instance().ReloadGame = true;  // straight onto the gameplay panel
  LoadScene("GamePlay", R"({"objects": [{"name": "EventSystem", "components": [{"component": "EventSystem"}]},
                                       {"template": "templates/screens/Interface", "name": "Interface"}]})");
  engine::Ref<KVN_GamePlay> attempt(engine::FindObjectOfType<KVN_GamePlay>());
  ASSERT_TRUE(attempt);
  engine::GameObject* hands = engine::GameObject::Create("AutoplayNavigator");
  engine::DontDestroyOnLoad(hands);
  auto* bot = hands->AddComponent<app::AutoplayNavigator>();
  bot->reviveChance = 1;  // every offer taken

  Nimbrel* facade = Nimbrel::Instance;
  ASSERT_NE(facade, nullptr);
  facade->Initialize();
  engine::sdk::TestAdServer& ads = engine::sdk::TestAdServer::Get();
  for (int i = 0; i < 900 && !(facade->IsInterstitialAvailable() && facade->IsRewardedVideoAvailable() &&
                               !ads.fullScreenShowing());
       ++i)
    Frame();
  ASSERT_TRUE(facade->IsInterstitialAvailable() && facade->IsRewardedVideoAvailable());

  GameManager::Instance().GameLoose();
  int interstitials = 0, rewarded = 0;
  for (int i = 0; i < 60 * 40 && engine::Engine::Get().report()["autoplay"]["revives_taken"] != 1; ++i) Frame();
  for (const auto& r : ads.records()) {
    interstitials += r.event == "show" && r.format == "interstitial";
    rewarded += r.event == "show" && r.format == "rewarded";
  }
  EXPECT_EQ(interstitials, 1) << "the LevelFailed placement's";
  EXPECT_EQ(rewarded, 1) << "the revive's video";
  const auto& report = engine::Engine::Get().report()["autoplay"];
  EXPECT_EQ(report["revives_offered"], 1);
  EXPECT_EQ(report["revives_taken"], 1);
  ASSERT_EQ(report["revives"].size(), 1u);
  EXPECT_EQ(report["revives"][0]["rewarded"], true);
  Frames(120);
  auto* replay = engine::FindObjectOfType<KVN_GamePlay>();
  ASSERT_NE(replay, nullptr);
  EXPECT_FALSE(attempt) << "the gameplay scene was reloaded for the replay";
  EXPECT_FALSE(replay->gameEnded()) << "a new attempt";
  EXPECT_EQ(bot->presses(), 1) << "Revive once; nothing pressed twice";
}

}  // namespace
