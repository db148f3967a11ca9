// The level controller on the game's own gameplay panel (templates/screens/Interface): sub-levels
// and the level advance, coins from the attempt's level, the review cadence, the revive countdown
// (also behind the interstitial of a lost level), the start counter, pause, skip, and saved values
// that no play produces.
#include "engine/platform/platform.h"
#include "framework/flow/flow.h"
#include "framework/framework_fixture.h"
#include "framework/play/play.h"
#include "framework/settings/settings.h"
#include "mediation/nimbrel.h"

namespace {

using namespace Tovanworks::Kelvane::Generic;
using Tovanworks::Kelvane::Settings::KVNSettings;

class CountingReview : public engine::platform::ReviewPrompt {
 public:
  explicit CountingReview(int* count) : count_(count) {}
  void RequestReview() override { ++*count_; }

 private:
  int* count_;
};

class GamePlayTest : public framework_testing::FrameworkTest {
 protected:
  void SetUp() override {
    FrameworkTest::SetUp();
    // A later launch: consent is settled, so the mediation start (which sets the time scale to 1)
    // runs when the facade is first asked, not in the middle of a test's pause.
    engine::Prefs::SetInt("ConsentGiven", 1);
    log = std::make_unique<engine::LogCapture>();
    auto* services = engine::platform::DeviceServices::Install(engine());
    services->SetReviewPrompt(std::make_unique<CountingReview>(&reviews));
    auto alerts = std::make_unique<engine::platform::QueuedAlerts>();
    this->alerts = alerts.get();
    services->SetAlerts(std::move(alerts));
  }
  void TearDown() override {
    log.reset();
    FrameworkTest::TearDown();
  }
  // The gameplay scene's interface, opened on its gameplay panel, with `Level` / `SubLevel` saved.
  KVN_GamePlay& Open(int level = 1, int subLevel = 0) {
    GameManager::Instance().InitializeGame();
    SaveData::Instance->Level = level;
    SaveData::Instance->SubLevel = subLevel;
    GameManager::Instance().ReloadGame = true;
    LoadScene("GamePlay", R"({"objects": [{"template": "templates/screens/Interface", "name": "Interface"}]})");
    gc = engine::FindObjectOfType<KVN_GamePlay>();
    EXPECT_NE(gc, nullptr);
    return *gc;
  }
  // The panel switched off and on again: a new attempt.
  void NewAttempt() {
    gc->gameObject()->SetActive(false);
    gc->gameObject()->SetActive(true);
  }
  bool Shown(const engine::Ref<engine::GameObject>& o) { return o && o->activeInHierarchy(); }
  // Wins the attempt and waits out the dialog delay; returns which title showed.
  std::string Win() {
    GameManager::Instance().GameWin();
    Frames(100);
    return Shown(gc->GameWinTitleObject) ? "level" : Shown(gc->SubLevelWinTitleObject) ? "sub" : "none";
  }
  std::unique_ptr<engine::LogCapture> log;
  engine::platform::QueuedAlerts* alerts = nullptr;
  int reviews = 0;
  KVN_GamePlay* gc = nullptr;
};

TEST_F(GamePlayTest, ThreeSubLevelWinsShowTheSubLevelTitleTwiceThenTheLevelTitle) {
  Open(1, 0);
  std::vector<std::string> titles;
  std::vector<int> sub;
  for (int i = 0; i < 3; ++i) {
    if (i) NewAttempt();
    EXPECT_FALSE(Shown(gc->GameWinDialogue));
    titles.push_back(Win());
    EXPECT_TRUE(Shown(gc->GameWinDialogue));
    sub.push_back(SaveData::Instance->SubLevel);
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"sub", "sub", "level"}));
  EXPECT_EQ(sub, (std::vector<int>{1, 2, 0}));
  EXPECT_EQ(SaveData::Instance->Level, 2);
  EXPECT_FLOAT_EQ(gc->SubLevelProgress->fillAmount(), 1.0f) << "the bar showed 3 of 3";
  Restart();
  GameManager::Instance().InitializeGame();
  EXPECT_EQ(SaveData::Instance->Level, 2) << "saved";
  EXPECT_EQ(SaveData::Instance->SubLevel, 0);
}

TEST_F(GamePlayTest, RewardsComeFromTheLevelTheAttemptStartedAt) {
  Open(4, 2);  // the third sub-level of level 4
  SaveData::Instance->Coins = 5;
  EXPECT_EQ(Win(), "level");
  EXPECT_EQ(SaveData::Instance->Level, 5);
  EXPECT_EQ(SaveData::Instance->Coins, 5 + 40) << "4 x BaseAmount 10, though the level is now 5";
  EXPECT_EQ(gc->RewardText->text(), "40");
  EXPECT_TRUE(Shown(gc->RewardPanel));
  NewAttempt();
  GameManager::Instance().GameLoose();
  Frames(100);
  EXPECT_TRUE(Shown(gc->GameLooseDialogue));
  EXPECT_EQ(SaveData::Instance->Coins, 45 + 10) << "a loss pays BaseAmount";
  EXPECT_EQ(SaveData::Instance->Level, 5) << "a loss changes no level";
  GameManager::Instance().GameWin();
  Frames(100);
  EXPECT_FALSE(Shown(gc->GameWinDialogue)) << "a win after the loss in the same attempt does nothing";
  EXPECT_EQ(SaveData::Instance->Coins, 55);
}

TEST_F(GamePlayTest, ReviewCadenceFollowsThePlayCountTable) {
  Open();
  // (outcome, whether the prompt opens): initial values, player has not rated.
  struct Step {
    char outcome;
    bool prompt;
  };
  const std::vector<Step> steps = {
      {'W', false},  // P 0
      {'W', true},   // P 1 = FirstRateDisplayInterval - 1: first prompt, P restarts
      {'W', false}, {'L', false}, {'W', false}, {'W', false},
      {'W', true},   // P 4 = RateCounter 5 - 1
  };
  int expected = 0;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (i) NewAttempt();
    if (steps[i].outcome == 'W')
      GameManager::Instance().GameWin();
    else
      GameManager::Instance().GameLoose();
    expected += steps[i].prompt;
    EXPECT_EQ(reviews, expected) << "step " << i;
  }
  gc->UserRatedApp();
  EXPECT_EQ(SaveData::Instance->RateCounter, 10);
  GameManager::Instance().PlayCount = 8;
  for (int p : {8, 9, 10}) {
    NewAttempt();
    GameManager::Instance().GameWin();
    EXPECT_EQ(reviews, expected + (p >= 9)) << "after rating: every win that finds P mod 10 = 9";
  }
}

TEST_F(GamePlayTest, ALossBeforeTheFirstPromptPushesItOutOfThisRun) {
  Open();
  for (char o : {'W', 'L', 'W', 'W', 'W'}) {
    NewAttempt();
    o == 'W' ? GameManager::Instance().GameWin() : GameManager::Instance().GameLoose();
  }
  EXPECT_EQ(reviews, 0);
}

TEST_F(GamePlayTest, ReviveButtonIsOfferedForCountdownPlusOneSecondsOfGameTime) {
  Open();
  ASSERT_EQ(gc->ReviveCountdown, 5);
  gc->ReviveButton->SetActive(true);
  gc->StartRoutine(gc->StartReviveCountdown());
  EXPECT_FLOAT_EQ(gc->ReviveFill->fillAmount(), 1);
  engine::Time::SetTimeScale(0);
  Frames(600);
  EXPECT_TRUE(gc->ReviveButton->activeSelf()) << "game time: held while paused";
  engine::Time::SetTimeScale(1);
  Frames(60 * 3 + 5);
  EXPECT_NEAR(gc->ReviveFill->fillAmount(), 2.0f / 5, 1e-6);
  Frames(60 * 2 + 50);
  EXPECT_TRUE(gc->ReviveButton->activeSelf()) << "5.9 s";
  Frames(10);
  EXPECT_FALSE(gc->ReviveButton->activeSelf()) << "6 s";
  EXPECT_EQ(gc->reviveCount(), -1);
}

// The lost level's interstitial covers the lose dialog for its 5 s countdown; the revive offer runs
// on game time, which stands still under the ad, so the player still finds it counting afterwards.
TEST_F(GamePlayTest, TheReviveOfferIsStillCountingWhenTheLevelFailedInterstitialCloses) {
  using Tovanworks::Nimbrel::NBSettings;
  using Tovanworks::Nimbrel::Nimbrel;
  NBSettings::Instance().MEDKEY_Google = "app-key";
  NBSettings::Instance().EnableTimer = false;  // no pacing: the interstitial may show at once
  engine::sdk::TestAdServer& ads = engine::sdk::TestAdServer::Get();
  ads.config().LoadLatency = 0.5f;
  ads.config().ClosableAfter = 5;
  Open();
  ASSERT_NE(Nimbrel::Instance, nullptr);
  Nimbrel* facade = Nimbrel::Instance;
  facade->Initialize();
  for (int i = 0; i < 600 && !(facade->IsInitialized && facade->IsInterstitialAvailable() &&
                               facade->IsRewardedVideoAvailable() && !ads.fullScreenShowing());
       ++i)
    Frame();
  ASSERT_TRUE(facade->IsInterstitialAvailable() && facade->IsRewardedVideoAvailable());
  ASSERT_FALSE(ads.fullScreenShowing());
  ASSERT_EQ(gc->ReviveCountdown, 5);
  ASSERT_FLOAT_EQ(gc->GameLooseDelay, 1.5f);

  GameManager::Instance().GameLoose();
  EXPECT_TRUE(gc->ReviveButton->activeSelf()) << "offered at the loss";
  Frames(95);  // the 1.5 s delay: the dialog, then the placement's interstitial
  ASSERT_TRUE(Shown(gc->GameLooseDialogue));
  ASSERT_TRUE(ads.fullScreenShowing()) << "the LevelFailed interstitial";
  EXPECT_EQ(gc->reviveCount(), 4) << "1.5 s of the countdown ran before the ad";
  for (int i = 0; i < 60 * 10 && ads.fullScreenShowing(); ++i) Frame();
  ASSERT_FALSE(ads.fullScreenShowing());
  EXPECT_GE(engine::Time::realtimeSinceStartupAsDouble(), 5) << "the ad ran its countdown";
  EXPECT_TRUE(gc->ReviveButton->activeSelf()) << "5 s of ad and 1.5 s of delay are more than the 6 s offer";
  EXPECT_EQ(gc->reviveCount(), 4) << "the countdown stood still under the ad";
  Frames(60 * 4 + 20);  // 6 s of game time since the loss, less a few frames
  EXPECT_TRUE(gc->ReviveButton->activeSelf());
  Frames(15);
  EXPECT_FALSE(gc->ReviveButton->activeSelf()) << "6 s of game time after the loss";
}

TEST_F(GamePlayTest, StartCounterCountsOnRealTimeAndRaisesItsEvent) {
  int completed = 0;
  GameManager::Instance().OnStartCounterCompleted.AddListener([&] { ++completed; });
  Open();
  engine::Time::SetTimeScale(0);
  EXPECT_TRUE(Shown(gc->StartCounterObject));
  std::vector<std::string> seen{gc->StartCounterText->text()};
  Frames(30);  // samples half-way between the changes
  for (int i = 0; i < 4; ++i) {
    Frames(60);
    seen.push_back(Shown(gc->StartCounterObject) ? gc->StartCounterText->text() : "hidden");
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"3", "2", "1", "GO", "hidden"}));
  EXPECT_EQ(completed, 1);
}

TEST_F(GamePlayTest, PauseUsesTheSettingsTimeScalesAndRewardedWithoutAnAdAlerts) {
  Open();
  gc->PauseGame();
  EXPECT_TRUE(Shown(gc->PauseDialogue));
  EXPECT_FLOAT_EQ(engine::Time::timeScale(), KVNSettings::GetPauseTimeScale());
  gc->ResumeGame();
  EXPECT_FALSE(Shown(gc->PauseDialogue));
  EXPECT_FLOAT_EQ(engine::Time::timeScale(), KVNSettings::GetDefaultTimeScale());
  gc->ShowRewarded();
  ASSERT_EQ(alerts->open().size(), 1u);
  EXPECT_EQ(alerts->open()[0].title, "AD UNAVAILABLE");
  EXPECT_EQ(alerts->open()[0].message, "Currently no ad is available. Try after some time");
  ASSERT_EQ(alerts->open()[0].buttons.size(), 1u);
  EXPECT_EQ(alerts->open()[0].buttons[0].label, "Ok");
}

TEST_F(GamePlayTest, SkipDropsTheLayoutRaisesTheLevelAndReopensTheGamePlayPanel) {
  Open(3, 1);
  engine::Ref<KVN_GamePlay> old(gc);
  SaveData::Instance->LevelState.push_back({});
  gc->SkipLevel();
  EXPECT_EQ(SaveData::Instance->Level, 4);
  EXPECT_TRUE(SaveData::Instance->LevelState.empty());
  Frames(120);
  auto* next = engine::FindObjectOfType<KVN_GamePlay>();
  ASSERT_NE(next, nullptr);
  EXPECT_FALSE(old) << "the scene was reloaded";
  EXPECT_TRUE(next->gameObject()->activeInHierarchy()) << "on its gameplay panel";
  EXPECT_FALSE(GameManager::Instance().ReloadGame) << "used by the new panel switcher";
}

TEST_F(GamePlayTest, SavedValuesNoPlayProducesGetSoundOnes) {
  Open(-3, 7);  // an edited file: a negative level, a sub-level past the total
  EXPECT_EQ(SaveData::Instance->Level, 1);
  EXPECT_EQ(Win(), "level") << "treated as the level's last sub-level";
  EXPECT_EQ(SaveData::Instance->Level, 2);
  EXPECT_EQ(SaveData::Instance->SubLevel, 0);
  EXPECT_TRUE(log->Contains("at or above"));
  NewAttempt();
  SaveData::Instance->Coins = std::numeric_limits<int>::max() - 5;
  GameManager::Instance().GameLoose();
  Frames(100);
  EXPECT_EQ(SaveData::Instance->Coins, std::numeric_limits<int>::max()) << "coins stop at the top, never wrap";
}

}  // namespace
