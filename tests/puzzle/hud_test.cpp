// The HUD: tutorial visibility and hints, the accuracy text and sound, the social bar.
#include "puzzle_fixture.h"

using namespace puzzle_testing;

class HudTest : public PuzzleTest {
 protected:
  void SetUp() override {
    PuzzleTest::SetUp();
    LoadScene("Hud", Scene({Camera(), Audio(), IdleLevel(), Hud()}));
    Step();
    ui = UIManager::Instance();
    tutorial = engine::GameObject::Find("Tutorial");
  }
  UIManager* ui = nullptr;
  engine::GameObject* tutorial = nullptr;
};

TEST(AccuracyTextTest, WholePercentRoundsHalfToEven) {
  struct Case { float accuracy; const char* text; };
  for (Case c : {Case{0.8f, "ACCURACY 80%"}, Case{0.125f, "ACCURACY 12%"}, Case{0.875f, "ACCURACY 88%"},
                 Case{1.0f, "ACCURACY 100%"}, Case{0.0f, "ACCURACY 0%"}, Case{2.0f / 3.0f, "ACCURACY 67%"}})
    EXPECT_EQ(UIManager::AccuracyText(c.accuracy), c.text) << c.accuracy;
}

// Entering from the menu: set up hidden, shown with a random hint by StartGame. Reloading straight
// into the gameplay (dontDisableTut): set up after StartGame and still visible.
TEST_F(HudTest, TutorialVisibilityFollowsHowTheLevelOpens) {
  ui->SetTutorial({0, 3, 0.5f});
  EXPECT_FALSE(tutorial->activeSelf());
  LevelManager::Instance()->StartGame();
  EXPECT_TRUE(tutorial->activeSelf());
  const std::string hint = ui->hintText->text();
  EXPECT_TRUE(hint == "Hints: one" || hint == "Hints: two" || hint == "Hints: three") << hint;

  ui->dontDisableTut = true;
  ui->SetTutorial({0, 3, 0.5f});
  EXPECT_TRUE(tutorial->activeSelf());

  // The hand swipes: shrinks to 0.8 in 0.6 s, moves handRange down over the next second while the
  // line fills, grows back as the line fades, and returns; each 3.2 s loop starts where it began.
  engine::Transform* hand = ui->tutHand.get();
  const engine::Vector3 start = hand->localPosition();
  Steps(30);  // 0.6 s
  EXPECT_NEAR(hand->localScale().x, 0.8f, 1e-3f);
  EXPECT_NEAR(hand->localPosition().y, start.y, 1e-3f);
  Steps(50);  // 1.6 s
  EXPECT_NEAR(hand->localPosition().y, start.y - ui->handRange, 1e-3f);
  EXPECT_NEAR(ui->lineImg->fillAmount(), 1.0f, 1e-3f);
  Steps(30);  // 2.2 s
  EXPECT_NEAR(hand->localScale().x, 1.0f, 1e-3f);
  EXPECT_EQ(ui->lineImg->fillAmount(), 0.0f) << "reset when its fade ends";
  Steps(55);  // 3.3 s: into the second loop
  EXPECT_LT(hand->localScale().x, 1.0f);
  EXPECT_NEAR(hand->localPosition().y, start.y, 1e-3f);
  ui->HideTutorial();
  EXPECT_FALSE(tutorial->activeSelf());
  EXPECT_FALSE(ui->seq->IsActive());
}

// The accuracy sound plays from the start with the text and stops when the text is complete.
TEST_F(HudTest, AccuracySoundStopsWithTheText) {
  AudioManager* audio = AudioManager::Instance();
  ui->ShowStars(0.8f, false);
  EXPECT_TRUE(audio->accuracyAs->isPlaying());
  Steps(50);  // 1.0 s: still typing
  EXPECT_TRUE(audio->accuracyAs->isPlaying());
  Steps(14);
  EXPECT_EQ(ui->accuracyTxt->text(), "ACCURACY 80%");
  EXPECT_FALSE(audio->accuracyAs->isPlaying()) << "stopped at the end of the text (the clip is 1.2 s)";
}

// Two toggles within a second move the bar once; after the move another toggle moves it back.
TEST_F(HudTest, SocialBarIgnoresTogglesWhileMoving) {
  engine::Transform* bar = ui->socialBar.get();
  const float y = bar->position().y;
  ui->ToggleSocialButtons();
  Steps(10);
  ui->ToggleSocialButtons();
  Steps(50);
  EXPECT_NEAR(bar->position().y, y - 216, 1e-3f);
  EXPECT_FALSE(ui->close);
  ui->ToggleSocialButtons();
  Steps(55);
  EXPECT_NEAR(bar->position().y, y, 1e-3f);
  EXPECT_TRUE(ui->close);
}
