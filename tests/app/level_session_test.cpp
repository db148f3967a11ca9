// The level session and the bot in-process on the shipped gameplay scene: what the report records
// for a level, and who may end one that does not come to an end.
#include "app/level_session.h"

#include <gtest/gtest.h>

#include "app/autoplay.h"
#include "app/modules.h"
#include "app/options.h"
#include "app/stuck_watch.h"
#include "engine/ui/ui.h"
#include "puzzle/puzzle.h"
#include "support/engine_fixture.h"

namespace {

using Tovanworks::Kelvane::Generic::SaveData;

class LevelSessionTest : public testing_support::EngineTest {
 protected:
  void SetUp() override {
    SaveData::Instance.reset();
    app::RegisterTypes();
    EngineTest::SetUp();
    app::Options options;
    options.headless = true;
    ASSERT_FALSE(app::InstallSubsystems(engine(), options));
    app::LevelSessionConfig config;
    config.levels = 1;
    sessions_ = app::InstallLevelSessions(engine(), config);
  }
  void TearDown() override {
    EngineTest::TearDown();
    SaveData::Instance.reset();
  }
  void Play(double seconds) { Frames(static_cast<int>(seconds * 60)); }
  // The gameplay scene opened as a replay opens it: on its gameplay panel.
  void Start() {
    Tovanworks::Kelvane::Generic::GameManager::Instance().ReloadGame = true;
    ASSERT_TRUE(engine().LoadSceneNow("GamePlay"));
    Frames(2);
    ASSERT_NE(LevelManager::Instance(), nullptr);
    ASSERT_TRUE(LevelManager::Instance()->gameInProgress) << "the level controller starts the level";
  }
  app::LevelSessions* sessions_ = nullptr;
  engine::LogCapture quiet_;  // the bot's plans and the session's lines
};

// The figure in the report is the one the player sees: 12 correct, 0 wrong and 3 dropped balls
// are 80 %, on the star and in the text.
TEST_F(LevelSessionTest, AWinRecordsTheAccuracyTheHudShows) {
  Start();
  LevelManager* lm = LevelManager::Instance();
  Play(0.5);  // the cups' quotas are set 0.2 s after the build
  for (auto& cup : lm->buckets) cup->counter = 0;
  lm->correctBalls = 12;
  lm->wrongBall = 0;
  lm->droppedBalls = 3;
  lm->CheckLevel();
  Play(2);
  ASSERT_EQ(sessions_->records().size(), 1u);
  const app::LevelRecord& r = sessions_->records().front();
  EXPECT_EQ(r.outcome, "win");
  EXPECT_FLOAT_EQ(static_cast<float>(r.accuracy), 0.8f);
  UIManager* ui = UIManager::Instance();
  ASSERT_NE(ui, nullptr);
  EXPECT_FLOAT_EQ(ui->starImg->fillAmount(), 0.8f);
  EXPECT_EQ(ui->accuracyTxt->text(), "ACCURACY 80%");
}

// Nobody digs: the balls stay in their boxes, and the level waits however long it takes.
TEST_F(LevelSessionTest, ALevelNobodyFinishesIsNeverCutOff) {
  Start();
  Play(200);
  EXPECT_TRUE(sessions_->records().empty());
  EXPECT_TRUE(LevelManager::Instance()->gameInProgress);
  EXPECT_FALSE(SaveData::Instance->LevelState.empty()) << "the layout stays saved for the next start";
}

// The bot gives up on a level of its own that has not ended, as a player skips it: the report says
// who gave up, and the next start is a new layout.
TEST_F(LevelSessionTest, OnlyTheBotGivesUpAndTheRecordSaysSo) {
  app::AutoplayConfig bot;
  bot.giveUpSeconds = 3;  // long before its first channel is dug
  app::InstallAutoplay(engine(), bot);
  Start();
  Play(4);
  ASSERT_EQ(sessions_->records().size(), 1u);
  const app::LevelRecord& r = sessions_->records().front();
  EXPECT_EQ(r.outcome, "undecided");
  EXPECT_EQ(r.givenUpBy, "autoplay");
  EXPECT_EQ(r.ToJson()["given_up_by"], "autoplay");
  EXPECT_NEAR(r.seconds, 3.0, 0.1);
  EXPECT_TRUE(SaveData::Instance->LevelState.empty()) << "given up as a skip: the layout is cleared";
  Play(3);
  EXPECT_EQ(sessions_->records().size(), 1u) << "one record per level";
  EXPECT_TRUE(engine().quitRequested) << "the level limit ends the run, wherever the bot went next";
}

}  // namespace

// The session the bot asks for without a search is the one a search of the scene finds, a new one
// with each load of the level, and none once the scene without a level is loaded.
TEST_F(LevelSessionTest, TheCurrentSessionIsTheLoadedLevels) {
  EXPECT_EQ(app::CurrentLevelSession(), nullptr);
  Start();
  app::LevelSession* first = app::CurrentLevelSession();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, engine::FindObjectOfType<app::LevelSession>());
  ASSERT_TRUE(engine().LoadSceneNow("GamePlay"));
  Frames(2);
  ASSERT_NE(app::CurrentLevelSession(), nullptr);
  EXPECT_EQ(app::CurrentLevelSession(), engine::FindObjectOfType<app::LevelSession>());
  ASSERT_TRUE(engine().LoadSceneNow("Empty"));
  Frames(2);
  EXPECT_EQ(engine::FindObjectOfType<app::LevelSession>(), nullptr);
  EXPECT_EQ(app::CurrentLevelSession(), nullptr);
}

// Balls waiting in a closed box are not stuck; once the boxes open onto sand nobody dug, every ball
// comes to rest and counts, each once however long it then lies there.
TEST_F(LevelSessionTest, StuckCountsEachRestingBallOnceAndNeverThoseInAClosedBox) {
  Start();
  engine::GameObject* session = engine::GameObject::Find("LevelSession");
  ASSERT_NE(session, nullptr);
  auto* watch = session->GetComponent<app::StuckWatch>();
  ASSERT_NE(watch, nullptr);
  LevelManager* lm = LevelManager::Instance();
  Play(8);
  EXPECT_EQ(watch->stuck(), 0) << "the balls wait in closed boxes";
  for (engine::Collider* c : lm->boxParent->gameObject()->GetComponentsInChildren<engine::Collider>())
    if (c->gameObject()->CompareTag("StartColliders")) engine::Destroy(c->gameObject());
  Play(12);
  EXPECT_EQ(watch->stuck(), lm->totalBalls) << "every ball lies on the undug sand under its box";
  Play(10);
  EXPECT_EQ(watch->stuck(), lm->totalBalls);
  // A copy made later, as a hole makes one beside its ball, is watched too.
  BallBeh* ball = lm->boxParent->gameObject()->GetComponentInChildren<BallBeh>();
  ASSERT_NE(ball, nullptr);
  engine::Transform* t = ball->transform();
  engine::GameObject* copy =
      engine::Instantiate(ball->gameObject(), t->position() + engine::Vector3(0, 0.5f, 0), t->rotation(), t->parent());
  copy->GetComponent<BallBeh>()->InIt(ball->colId);
  Play(12);
  EXPECT_EQ(watch->stuck(), lm->totalBalls) << "the copy came to rest and counts";
}
