// The shipped gameplay scene loads headless, builds a level, digs under a scripted finger and runs
// a few hundred frames without an error.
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

  EXPECT_GT(level->droppedBalls + level->correctBalls + level->wrongBall, 0) << "balls left the opened box";
  for (const auto& line : log.lines()) EXPECT_NE(line.level, engine::LogLevel::Error) << line.text;
}
