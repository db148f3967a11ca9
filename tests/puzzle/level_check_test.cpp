// The level check: win and loss decisions, late balls, accuracy, the saved layout, bouncing cups.
#include "puzzle_fixture.h"

using namespace puzzle_testing;
using Tovanworks::Kelvane::Generic::SaveData;

class LevelCheckTest : public PuzzleTest {
 protected:
  void SetUp() override {
    PuzzleTest::SetUp();
    LoadScene("Check", Scene({Camera(), Audio(), IdleLevel(), Hud(), Controller()}));
    Step();
    level = LevelManager::Instance();
    controller = UseController();
    // A saved layout to see what a decision does to it.
    SaveData::Instance = std::make_shared<SaveData>();
    SaveData::Instance->LevelState.emplace_back(engine::Vector3(1, 2, 0.5f), 0, false, -1, engine::Vector2(5, 3));
    level->boxParent = engine::GameObject::Create("BoxParent")->transform();
    for (int i = 0; i < 2; ++i) {
      auto* cup = engine::Instantiate(engine::Resources::Load<BucketBeh>("templates/puzzle/Cup"),
                                      engine::Vector3(-2 + 4 * i, -5, 0.5f), engine::Quaternion(1, 0, 0, 0),
                                      level->boxParent.get());
      cup->InItBucket(i);
    }
    Steps(15);
    level->StartGame();
  }
  LevelManager* level = nullptr;
  CountingController* controller = nullptr;
};

// A table of ball endings, each followed by CheckLevel as the balls do; the first decision wins.
TEST_F(LevelCheckTest, DecisionsFollowTheCountersAndStayMade) {
  struct Case {
    const char* what;
    int total;
    double cup0, cup1;  // counters before the last event
    int correct, wrong, dropped;  // ended so far, the last event included
    int wins, losses;
  };
  const Case cases[] = {
      {"last quota while others roll", 20, 0, 0, 12, 1, 3, 1, 0},
      {"one cup still needs a ball", 16, 1, 0, 12, 1, 3, 0, 1},
      {"balls still rolling, quota missing", 20, 1, 0, 12, 1, 3, 0, 0},
      {"many wrong balls still win", 40, 0, 0, 4, 20, 0, 1, 0},
      {"subtracting hole lowered the total", 15, 1, 0, 10, 2, 3, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    controller->wins = controller->losses = 0;
    level->gameInProgress = true;
    level->totalBalls = c.total;
    level->buckets[0]->counter = c.cup0;
    level->buckets[1]->counter = c.cup1;
    level->correctBalls = c.correct;
    level->wrongBall = c.wrong;
    level->droppedBalls = c.dropped;
    level->CheckLevel();
    EXPECT_EQ(controller->wins, c.wins);
    EXPECT_EQ(controller->losses, c.losses);
    EXPECT_EQ(level->gameInProgress, c.wins + c.losses == 0);
    // A late ball after the decision changes counters but decides nothing again.
    level->BallInBucket(true);
    level->BallDropped();
    EXPECT_EQ(controller->wins + controller->losses, c.wins + c.losses);
  }
}

// A win with 12 correct, 0 wrong and 3 dropped fills the star to 0.8, types "ACCURACY 80%",
// clears the saved layout and bounces the cups; a loss keeps the layout.
TEST_F(LevelCheckTest, WinShowsAccuracyClearsLayoutAndBouncesCups) {
  level->totalBalls = 30;
  level->buckets[0]->counter = 0;
  level->buckets[1]->counter = 1;
  level->correctBalls = 11;
  level->droppedBalls = 3;
  level->BallInBucket(false);
  EXPECT_TRUE(level->gameInProgress) << "wrong ball, quota still missing";
  level->wrongBall = 0;
  level->buckets[1]->counter = 0;
  level->BallInBucket(true);
  ASSERT_EQ(controller->wins, 1);
  EXPECT_TRUE(SaveData::Instance->LevelState.empty());

  UIManager* ui = UIManager::Instance();
  Steps(70);
  EXPECT_NEAR(ui->starImg->fillAmount(), 0.8f, 1e-6f);
  EXPECT_EQ(ui->accuracyTxt->text(), "ACCURACY 80%");
  EXPECT_TRUE(ui->starImg->transform()->parent()->gameObject()->activeSelf());
  for (auto& cup : level->buckets)
    EXPECT_GT(engine::Tweens::Kill(cup->transform.get()), 0) << "every cup bounces";
}

TEST_F(LevelCheckTest, LossKeepsTheLayoutAndBouncesCups) {
  level->totalBalls = 5;
  level->buckets[0]->counter = 2;
  level->droppedBalls = 4;
  level->BallDropped();
  ASSERT_EQ(controller->losses, 1);
  EXPECT_EQ(SaveData::Instance->LevelState.size(), 1u);
  EXPECT_FALSE(UIManager::Instance()->starImg->transform()->parent()->gameObject()->activeSelf());
  Steps(15);
  for (auto& cup : level->buckets) EXPECT_GT(engine::Tweens::Kill(cup->transform.get()), 0);
}

// With winPercentage 0 every quota is 0 and the first ball that ends its run wins; no cups at all
// count as every cup full. The cups are set up as the level does, with 15 balls of each colour
// (at 80 % their quotas would be 12).
TEST_F(LevelCheckTest, ZeroPercentWinsAtTheFirstBall) {
  level->winPercentage = 0;
  level->ballColorSpecficCount = {15, 15, 0, 0};
  level->buckets.clear();
  for (int i = 0; i < 2; ++i)
    engine::Instantiate(engine::Resources::Load<BucketBeh>("templates/puzzle/Cup"),
                        engine::Vector3(-2 + 4 * i, -5, 0.5f), engine::Quaternion(1, 0, 0, 0), level->boxParent.get())
        ->InItBucket(i);
  Steps(15);  // the quota routine
  ASSERT_EQ(level->buckets.size(), 2u);
  for (auto& cup : level->buckets) ASSERT_EQ(cup->counter, 0);
  level->totalBalls = 30;
  level->BallDropped();
  EXPECT_EQ(controller->wins, 1);
  level->buckets.clear();
  EXPECT_TRUE(level->checkBuckets());
}

// The progress bar follows every ball that ends its run, in its own cup, another or past them
// all, and is full when the last one has ended (each step is a 1 s fill tween).
TEST_F(LevelCheckTest, ProgressBarFillsAsBallsEnd) {
  engine::ui::Image* bar = UIManager::Instance()->levelProgress.get();
  ASSERT_NE(bar, nullptr);
  level->totalBalls = 4;
  for (auto& cup : level->buckets) cup->counter = 3;  // no win on the way
  bar->SetFillAmount(0);
  level->BallInBucket(true);
  Steps(25);
  EXPECT_GT(bar->fillAmount(), 0.0f) << "the fill moves while the tween runs";
  EXPECT_LT(bar->fillAmount(), 0.25f);
  Steps(30);
  EXPECT_NEAR(bar->fillAmount(), 0.25f, 1e-6f);
  level->BallInBucket(false);
  level->BallDropped();
  Steps(55);
  EXPECT_NEAR(bar->fillAmount(), 0.75f, 1e-6f);
  level->BallDropped();
  ASSERT_EQ(controller->losses, 1);
  Steps(55);
  EXPECT_NEAR(bar->fillAmount(), 1.0f, 1e-6f);
}
