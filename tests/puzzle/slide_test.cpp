// Hand-dug channels, dug by a scripted finger through the real digging, sand, box, cup and ball
// content: every ball of the box must roll the whole way down into the cup, on shallow slopes,
// round zig-zag turns and along the underside of the box.
#include <nlohmann/json.hpp>

#include "puzzle_fixture.h"

using namespace puzzle_testing;
using engine::PointerEventType;
using engine::Vector2;
using engine::Vector3;

namespace {

// The shipped sand (the gameplay scene's "Sand" object, its pieces and material), laid over
// `size` world units centred at the origin.
std::string ShippedSand(Vector2 size) {
  const auto text = engine::Resources::ReadText("scenes/GamePlay");
  const nlohmann::json scene = nlohmann::json::parse(text.value());
  nlohmann::json sand;
  std::function<void(const nlohmann::json&)> find = [&](const nlohmann::json& o) {
    if (o.value("name", "") == "Sand") sand = o;
    for (const auto& c : o.value("children", nlohmann::json::array())) find(c);
  };
  for (const auto& o : scene["objects"]) find(o);
  sand["position"] = {0, 0, 0.5};
  for (auto& c : sand["components"])
    if (c["component"] == "SandField") c["size"] = {size.x, size.y};
  return sand.dump();
}

}  // namespace

class SlideTest : public PuzzleTest {
 protected:
  void SetUp() override {
    PuzzleTest::SetUp();
    LoadScene("Slide", Scene({Camera(), Audio(), IdleLevel(), Deformer(), ShippedSand({9, 8}),
      R"({"name": "Ground", "components": [
            {"component": "GroundGrid", "size": [9, 8], "columns": 96, "rows": 85},
            {"component": "MeshFilter"}, {"component": "MeshRenderer"}, {"component": "DeformPlane"}]},
         {"name": "DigSurface", "position": [0, 0, 0.01],
          "components": [{"component": "BoxCollider", "isTrigger": true, "size": [9, 8, 0.02]}]},
         {"name": "DropZone", "tag": "DropZone", "position": [0, -7, 0.5],
          "components": [{"component": "BoxCollider", "isTrigger": true, "size": [30, 1, 2]}]})"}));
    Step();
    level = LevelManager::Instance();
    level->gameInProgress = true;
  }
  // A box of colour 0 whose floor sits just above the sand's top edge (y 4), as in the game.
  BoxBeh* NewBox(float x) {
    auto* prefab = engine::Resources::Load<BoxBeh>("templates/puzzle/Box");
    BoxBeh* box = engine::Instantiate(prefab, Vector3(x, 4.75f, 0.5f), engine::Quaternion(1, 0, 0, 0));
    box->SpawnBox(0, 3, 5, false);
    return box;
  }
  // A cup of colour 0 just below the sand's bottom edge (y -4), as in the game.
  BucketBeh* NewCup(float x) {
    auto* prefab = engine::Resources::Load<BucketBeh>("templates/puzzle/Cup");
    BucketBeh* cup = engine::Instantiate(prefab, Vector3(x, -4.95f, 0.5f), engine::Quaternion(1, 0, 0, 0));
    cup->InItBucket(0);
    return cup;
  }
  // Drags the finger along the world-space polyline, `pixelsPerStep` screen pixels per physics
  // step, one dig per step, then lifts it.
  void Dig(const std::vector<Vector2>& path, float pixelsPerStep) {
    engine::Camera* cam = engine::Camera::main();
    const auto screen = [cam](Vector2 p) { return Vector2(cam->WorldToScreenPoint(Vector3(p, 0))); };
    Vector2 at = screen(path.front());
    Pointer(PointerEventType::Down, at.x, at.y);
    Step();
    for (std::size_t i = 1; i < path.size(); ++i) {
      const Vector2 to = screen(path[i]);
      const int n = std::max(1, static_cast<int>(std::ceil(glm::distance(at, to) / pixelsPerStep)));
      const Vector2 from = at;
      for (int k = 1; k <= n; ++k) {
        at = from + (to - from) * (static_cast<float>(k) / static_cast<float>(n));
        Pointer(PointerEventType::Move, at.x, at.y);
        Step();
      }
    }
    Pointer(PointerEventType::Up, at.x, at.y);
  }
  // Steps until every ball has ended its run or `seconds` of game time have passed.
  void Drain(float seconds) {
    for (int i = 0; i < static_cast<int>(seconds / 0.02f); ++i) {
      if (level->correctBalls + level->wrongBall + level->droppedBalls == level->totalBalls) return;
      Step();
    }
  }
  std::string Left() const {
    std::string s;
    for (BallBeh* b : engine::FindObjectsOfType<BallBeh>())
      if (b->canDetect) s += fmt::format(" ({:.2f}, {:.2f})", b->transform()->position().x, b->transform()->position().y);
    return s;
  }
  LevelManager* level = nullptr;
  engine::LogCapture quiet_;  // the won level warns that no level controller is loaded
};

struct SlideCase {
  const char* name;
  float boxX, cupX;
  std::vector<Vector2> path;  // world x-y, cup end first
  float pixelsPerStep;
};
void PrintTo(const SlideCase& c, std::ostream* os) { *os << c.name; }

class SlideCaseTest : public SlideTest, public ::testing::WithParamInterface<SlideCase> {};

// Each channel is dug from the cup up to the box, so the box opens last, at finger speeds a player
// uses (8 to 30 pixels per step: 400 to 1,500 pixels a second). 40 game seconds is several times
// what the slowest of them needs.
TEST_P(SlideCaseTest, EveryBallOfTheBoxReachesTheCup) {
  const SlideCase& c = GetParam();
  NewBox(c.boxX);
  NewCup(c.cupX);
  Steps(15);  // the cup's quota routine
  Dig(c.path, c.pixelsPerStep);
  Drain(40);
  EXPECT_EQ(level->correctBalls, 15) << "still rolling or resting:" << Left() << "; dropped " << level->droppedBalls;
}

const float kTan15 = std::tan(glm::radians(15.0f));
const float kTan20 = std::tan(glm::radians(20.0f));

INSTANTIATE_TEST_SUITE_P(
    HandDug, SlideCaseTest,
    ::testing::Values(
        // Down out of the box, 6 units across at 15 degrees, down into the cup.
        SlideCase{"ShallowDiagonal", -3, 3, {{3, -4.2f}, {3, 3.3f - 6 * kTan15}, {-3, 3.3f}, {-3, 3.9f}}, 8},
        // The same at 30 pixels a step: the dug circles stand 0.5 apart, with bowls between them.
        SlideCase{"FastShallowDiagonal", -3, 3, {{3, -4.2f}, {3, 3.3f - 6 * kTan15}, {-3, 3.3f}, {-3, 3.9f}}, 30},
        // Across and back at 20 degrees, turning round at both sides of the field.
        SlideCase{"ZigZag", -3, 3,
                  {{3, -4.2f}, {3, 3.4f - 18 * kTan20}, {-3, 3.4f - 12 * kTan20}, {3, 3.4f - 6 * kTan20}, {-3, 3.4f},
                   {-3, 3.9f}},
                  14},
        // Along the box's floor at 15 degrees, from beyond its corner, on to the far cup.
        SlideCase{"AlongTheBoxEdge", -2.5f, 2.5f, {{2.5f, -4.2f}, {2.5f, 4.1f - 6.2f * kTan15}, {-3.7f, 4.1f}}, 20}),
    [](const ::testing::TestParamInfo<SlideCase>& info) { return std::string(info.param.name); });
