// UI tweens reach the element through its public setters, on game time.
#include <gtest/gtest.h>

#include "engine/tween/ui_tweens.h"
#include "support/engine_fixture.h"

namespace {

// Runs UI tweens on Image, CanvasGroup and Text components, steps frames past their ends and reads
// the results back through the components' getters. The tween system is installed before each test
// because the tweens need it.
class UiTweenTest : public testing_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    engine::InstallTweens(engine());
    go = engine::GameObject::Create("UI");
  }
  engine::GameObject* go = nullptr;
};

TEST_F(UiTweenTest, FillFadeAndRevealEndExactlyOnTheirTargets) {
  auto* image = go->AddComponent<engine::ui::Image>();
  auto* group = go->AddComponent<engine::ui::CanvasGroup>();
  auto* text = engine::GameObject::Create("T")->AddComponent<engine::ui::Text>();
  image->SetFillAmount(0);
  text->SetText("");
  engine::UiTweens::Fill(image, 0.8f, 1);
  engine::UiTweens::Fade(group, 0.25f, 0.5f);
  engine::UiTweens::Fade(image, 0.5f, 0.5f);
  engine::UiTweens::Reveal(text, "ACCURACY <b>80%</b>", 1, engine::ScrambleMode::Numerals);
  // Half a second: the two fades are due to end, while the fill and the reveal are half done.
  Frames(30);
  EXPECT_GT(image->fillAmount(), 0.3f);
  EXPECT_LT(image->fillAmount(), 0.8f) << "still filling half-way";
  // 70 frames in all, safely past the one-second tweens.
  Frames(40);
  EXPECT_FLOAT_EQ(image->fillAmount(), 0.8f);
  EXPECT_FLOAT_EQ(group->alpha(), 0.25f);
  EXPECT_FLOAT_EQ(image->color().a, 0.5f);
  EXPECT_EQ(text->text(), "ACCURACY <b>80%</b>");
}

TEST_F(UiTweenTest, TimeScaleZeroHoldsAFill) {
  auto* image = go->AddComponent<engine::ui::Image>();
  image->SetFillAmount(0);
  engine::UiTweens::Fill(image, 1, 0.5f);
  engine::Time::SetTimeScale(0);
  // Twice the fill's duration in real time, so a fill running on real time would be complete by
  // now.
  Frames(60);
  EXPECT_FLOAT_EQ(image->fillAmount(), 0);
  engine::Time::SetTimeScale(1);
  // 30 frames would be enough; the rest is margin.
  Frames(40);
  EXPECT_FLOAT_EQ(image->fillAmount(), 1);
}

}  // namespace
