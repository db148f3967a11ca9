// The shipped gameplay scene loads headless, builds a level, digs under a scripted finger and runs
// a few hundred frames without an error.
#include "framework/settings/settings.h"
#include "puzzle_fixture.h"

using namespace puzzle_testing;
using engine::PointerEventType;

class GameplaySceneTest : public PuzzleTest {};

TEST_F(GameplaySceneTest, LoadsStartsAndPlays) {
  engine::LogCapture log;
  engine::Random::InitState(4);
  // Opened as a replay is: straight on the gameplay panel, whose level controller starts the level.
  Tovanworks::Kelvane::Generic::GameManager::Instance().ReloadGame = true;
  ASSERT_TRUE(engine().LoadSceneNow("GamePlay"));
  Step();
  LevelManager* level = LevelManager::Instance();
  ASSERT_NE(level, nullptr);
  ASSERT_GE(level->buckets.size(), 2u);
  EXPECT_EQ(level->totalBalls, 15 * static_cast<int>(level->buckets.size()));
  EXPECT_TRUE(level->gameInProgress);

  // Dig straight down from the first box's opening.
  const engine::Vector3 box = level->levelState.front().pos;
  engine::Camera* cam = engine::Camera::main();
  engine::Vector3 at = cam->WorldToScreenPoint(box + engine::Vector3(0, -0.9f, 0));
  Pointer(PointerEventType::Down, at.x, at.y);
  for (int i = 0; i < 190; ++i) {
    at.y -= 4.0f;
    at.x += (i / 20) % 2 ? 1.5f : -1.5f;
    Pointer(PointerEventType::Move, at.x, at.y);
    Step();
  }
  Pointer(PointerEventType::Up, at.x, at.y);
  Steps(400);

  const int ended = level->droppedBalls + level->correctBalls + level->wrongBall;
  EXPECT_GT(ended, 0) << "balls left the opened box";
  // The scene's progress bar is the one the landing balls fill (each fill is a 1 s tween).
  auto* progress = engine::GameObject::Find("Fill")->GetComponent<engine::ui::Image>();
  ASSERT_EQ(progress, UIManager::Instance()->levelProgress.get());
  EXPECT_GT(progress->fillAmount(), 0.0f);
  EXPECT_LE(progress->fillAmount(), static_cast<float>(ended) / static_cast<float>(level->totalBalls) + 1e-6f);
  for (const auto& line : log.lines()) EXPECT_NE(line.level, engine::LogLevel::Error) << line.text;
}

namespace {
// A RectTransform's screen rectangle: min and max corners in pixels.
struct ScreenRect {
  engine::Vector2 min, max;
  bool Inside(engine::Vector2 size) const { return min.x >= 0 && min.y >= 0 && max.x <= size.x && max.y <= size.y; }
  bool Overlaps(const ScreenRect& o) const {
    return min.x < o.max.x && o.min.x < max.x && min.y < o.max.y && o.min.y < max.y;
  }
};
ScreenRect RectOf(engine::GameObject* go) {
  engine::Vector3 c[4];
  go->GetComponent<engine::ui::RectTransform>()->GetWorldCorners(c);
  return {{c[0].x, c[0].y}, {c[2].x, c[2].y}};
}
ScreenRect RectOf(const char* name) {
  engine::GameObject* go = engine::GameObject::Find(name);
  EXPECT_NE(go, nullptr) << name;
  return go ? RectOf(go) : ScreenRect{};
}
}  // namespace

// The shipped links read "Not Fetched" until a project has its pages: the social bar's buttons
// and its toggle stay hidden, since none of them could open anything.
TEST_F(GameplaySceneTest, SocialBarHidesWithoutLinks) {
  ASSERT_TRUE(engine().LoadSceneNow("GamePlay"));
  Step();
  for (const char* name : {"SocialToggle", "Facebook", "Youtube", "Instagram"})
    EXPECT_EQ(engine::GameObject::Find(name), nullptr) << name << " shows";
}

// The shipped HUD at the window size and a phone's: the hint sits where no special hole can be,
// and the opened social bar shows all three buttons on screen without covering its toggle.
TEST_F(GameplaySceneTest, HudLayoutKeepsClearOfHolesAndShowsTheSocialBar) {
  Tovanworks::Kelvane::Settings::KVNSettings::Instance().SocialMedia_Google = {
      "https://social.example/cups", "https://photos.example/cups", "https://video.example/cups"};
  for (engine::Vector2 size : {engine::Vector2(540, 960), engine::Vector2(1080, 1920)}) {
    SCOPED_TRACE(testing::Message() << size.x << "x" << size.y);
    engine::Screen::SetResolution(static_cast<int>(size.x), static_cast<int>(size.y));
    ASSERT_TRUE(engine().LoadSceneNow("GamePlay"));
    Step();
    engine::Camera* cam = engine::Camera::main();
    const ScreenRect hint = RectOf(UIManager::Instance()->hintText->gameObject());  // hidden: Find skips it
    const float pixelsPerUnit = size.y / (2 * cam->orthographicSize);
    for (engine::Transform* point : engine::GameObject::Find("HolePositions")->transform()->children()) {
      // A special hole's pit and rim reach about half a unit from its point.
      const engine::Vector3 at = cam->WorldToScreenPoint(point->position());
      const float r = 0.5f * pixelsPerUnit;
      EXPECT_FALSE(hint.Overlaps({{at.x - r, at.y - r}, {at.x + r, at.y + r}})) << point->gameObject()->name();
    }

    UIManager::Instance()->ToggleSocialButtons();
    Steps(55);
    const ScreenRect toggle = RectOf("SocialToggle");
    for (const char* button : {"Facebook", "Youtube", "Instagram"}) {
      const ScreenRect r = RectOf(button);
      EXPECT_TRUE(r.Inside(size)) << button << " at " << r.min.x << "," << r.min.y << " .. " << r.max.x << "," << r.max.y;
      EXPECT_FALSE(r.Overlaps(toggle)) << button;
    }
    EXPECT_FALSE(RectOf("SocialBar").Overlaps(toggle));
  }
}
