// Level layout: generation rules, the saved list, and the exact rebuild after a restart.
#include <algorithm>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "puzzle_fixture.h"

using namespace puzzle_testing;
using Tovanworks::Kelvane::Generic::KVN_SaveSystem;
using Tovanworks::Kelvane::Generic::LevelState;
using Tovanworks::Kelvane::Generic::SaveData;

namespace {

// What a built level looks like from outside: every box, cup and hole with its place and colour.
struct Built {
  struct Piece {
    engine::Vector3 pos;
    int colour;
    int rows = 0, columns = 0, holeFactor = -1, holeValue = 0;
    bool operator==(const Piece&) const = default;
  };
  std::vector<Piece> boxes, cups, holes;
};

Built Observe() {
  Built b;
  for (BoxBeh* box : engine::FindObjectsOfType<BoxBeh>()) {
    if (!box->transform()->parent()) continue;  // only the level's clones sit under BoxParent
    auto balls = box->gameObject()->GetComponentsInChildren<BallBeh>();
    Built::Piece p{box->transform()->position(), balls.empty() ? -1 : balls[0]->colId};
    float minY = 1e9f, maxY = -1e9f, minX = 1e9f, maxX = -1e9f;
    for (BallBeh* ball : balls) {
      const auto q = ball->transform()->position();
      minX = std::min(minX, q.x), maxX = std::max(maxX, q.x), minY = std::min(minY, q.y), maxY = std::max(maxY, q.y);
      EXPECT_EQ(ball->colId, p.colour) << "every ball of a box has the box's colour";
    }
    p.columns = static_cast<int>(std::lround((maxX - minX) / 0.32f)) + 1;
    p.rows = static_cast<int>(std::lround((maxY - minY) / 0.32f)) + 1;
    b.boxes.push_back(p);
  }
  for (BucketBeh* cup : engine::FindObjectsOfType<BucketBeh>())
    if (cup->gameObject()->transform()->parent()) b.cups.push_back({cup->gameObject()->transform()->position(), cup->bucketId});
  for (HoleBeh* hole : engine::FindObjectsOfType<HoleBeh>())
    if (hole->transform()->parent())
      b.holes.push_back({hole->transform()->position(), -1, 0, 0, static_cast<int>(hole->factor), hole->factorValue});
  return b;
}

std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

class LayoutTest : public PuzzleTest {
 protected:
  void LoadLevel(std::uint32_t seed) {
    engine::Random::InitState(seed);
    LoadScene("Level", Scene({Camera(), Ground(), Deformer(), Level(), Hud()}));
    Step();
  }
};

// With an empty save, every seed gives 2-4 boxes of distinct colours, one cup per box colour,
// three holes on distinct points in box colours, and the saved list boxes, cups, holes, on disk.
TEST_F(LayoutTest, NewLayoutFollowsTheRulesAndIsSavedAtOnce) {
  std::set<int> counts;
  for (std::uint32_t seed = 1; seed <= 16; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    if (seed > 1) Restart();
    std::filesystem::remove(dataDir() / "SavedGame.json");
    LoadLevel(seed);
    LevelManager* level = LevelManager::Instance();
    ASSERT_NE(level, nullptr);
    const Built b = Observe();
    const int count = static_cast<int>(b.boxes.size());
    counts.insert(count);
    ASSERT_GE(count, 2);
    ASSERT_LE(count, 4);

    std::set<int> boxColours, cupColours, holePlaces;
    for (const auto& box : b.boxes) {
      boxColours.insert(box.colour);
      EXPECT_EQ(box.rows, 3);
      EXPECT_EQ(box.columns, 5);
    }
    for (const auto& cup : b.cups) cupColours.insert(cup.colour);
    EXPECT_EQ(boxColours.size(), b.boxes.size()) << "no two boxes share a colour";
    EXPECT_EQ(cupColours, boxColours) << "one cup per box colour";
    EXPECT_EQ(b.cups.size(), b.boxes.size());
    ASSERT_EQ(b.holes.size(), 3u);
    EXPECT_EQ(level->totalBalls, 15 * count);

    // The saved list, in memory and in the file, in the order boxes, cups, holes.
    ASSERT_NE(SaveData::Instance, nullptr);
    SaveData onDisk;
    ASSERT_TRUE(KVN_SaveSystem::Deserialize(ReadFile(dataDir() / "SavedGame.json"), onDisk));
    const std::vector<LevelState>& saved = onDisk.LevelState;
    ASSERT_EQ(saved.size(), static_cast<std::size_t>(2 * count + 3));
    EXPECT_EQ(saved, SaveData::Instance->LevelState);
    EXPECT_EQ(saved, level->levelState);
    for (int i = 0; i < count; ++i) {
      const LevelState& box = saved[i];
      EXPECT_FALSE(box.isBucket);
      EXPECT_EQ(box.holeId, -1);
      EXPECT_EQ(box.boxBallCount, engine::Vector2(5, 3)) << "(columns, rows)";
      EXPECT_EQ(box.colorId, level->correctColorId[i]);
      const LevelState& cup = saved[count + i];
      EXPECT_TRUE(cup.isBucket);
      EXPECT_EQ(cup.holeId, -1);
      EXPECT_EQ(cup.boxBallCount, engine::Vector2(-1, -1));
    }
    for (int i = 2 * count; i < 2 * count + 3; ++i) {
      EXPECT_GE(saved[i].holeId, 0);
      EXPECT_LT(saved[i].holeId, 3);
      EXPECT_TRUE(boxColours.count(saved[i].colorId)) << "a hole's colour is a box colour";
      holePlaces.insert(static_cast<int>(saved[i].pos.x * 10) * 1000 + static_cast<int>(saved[i].pos.y * 10));
    }
    EXPECT_EQ(holePlaces.size(), 3u) << "holes on distinct positions";
  }
  EXPECT_EQ(counts, (std::set<int>{2, 3, 4})) << "the box count is drawn from 2 to 4 inclusive";
}

// A restart rebuilds the same boxes, cups, holes, colours and grids from the save, whatever the
// seed, writes nothing, and points the tutorial hand at the first saved box.
TEST_F(LayoutTest, RestartRebuildsTheSavedLayoutExactly) {
  LoadLevel(7);
  const Built first = Observe();
  const std::string fileBefore = ReadFile(dataDir() / "SavedGame.json");

  Restart();
  LoadLevel(12345);
  const Built again = Observe();
  EXPECT_EQ(again.boxes, first.boxes);
  EXPECT_EQ(again.cups, first.cups);
  EXPECT_EQ(again.holes, first.holes);
  EXPECT_EQ(ReadFile(dataDir() / "SavedGame.json"), fileBefore) << "a rebuild saves nothing";
  LevelManager* level = LevelManager::Instance();
  EXPECT_TRUE(level->correctColorId.empty());
  EXPECT_TRUE(level->levelState.empty());

  const LevelState& firstBox = SaveData::Instance->LevelState.front();
  engine::Vector3 expected = engine::Camera::main()->WorldToScreenPoint(firstBox.pos + engine::Vector3(0, -1.1f, 0));
  engine::Transform* anchor = engine::GameObject::Find("HUD")->transform()->Find("Tutorial/Anchor");
  ASSERT_NE(anchor, nullptr);
  EXPECT_NEAR(anchor->position().x, expected.x, 0.01f);
  EXPECT_NEAR(anchor->position().y, expected.y, 0.01f);
}

// Winning clears the saved layout (next start is new); losing keeps it (next start rebuilds).
TEST_F(LayoutTest, WinClearsTheLayoutAndLossKeepsIt) {
  engine::LogCapture quiet;
  LoadLevel(3);
  const Built first = Observe();
  LevelManager* level = LevelManager::Instance();
  level->StartGame();
  Steps(15);  // until the quotas are set a check would find every cup full
  level->droppedBalls = level->totalBalls;  // every ball missed
  level->CheckLevel();
  EXPECT_FALSE(level->gameInProgress);
  EXPECT_FALSE(SaveData::Instance->LevelState.empty());

  Restart();
  LoadLevel(99);
  EXPECT_EQ(Observe().boxes, first.boxes) << "a lost level comes back";
  level = LevelManager::Instance();
  level->StartGame();
  Steps(15);  // quotas set
  for (auto& cup : level->buckets) cup->counter = 0;
  level->correctBalls = 1;
  level->CheckLevel();
  EXPECT_TRUE(SaveData::Instance->LevelState.empty());
  SaveData onDisk;
  ASSERT_TRUE(KVN_SaveSystem::Deserialize(ReadFile(dataDir() / "SavedGame.json"), onDisk));
  EXPECT_TRUE(onDisk.LevelState.empty()) << "the cleared layout is written";

  Restart();
  LoadLevel(99);
  level = LevelManager::Instance();
  EXPECT_FALSE(level->correctColorId.empty()) << "generated, not rebuilt";
  ASSERT_EQ(level->levelState.size(), 2 * level->correctColorId.size() + 3);
  EXPECT_EQ(SaveData::Instance->LevelState, level->levelState) << "and saved";
}

// A saved grid is read by truncating its two floats, as the level has always done: (5.9, 3.7)
// rebuilds 3 rows of 5, not 4 of 6.
TEST_F(LayoutTest, RebuiltBoxTruncatesItsSavedGrid) {
  LoadLevel(5);
  for (LevelState& s : SaveData::Instance->LevelState)
    if (!s.isBucket && s.holeId == -1) s.boxBallCount = {5.9f, 3.7f};
  KVN_SaveSystem::SaveProgress();
  Restart();
  LoadLevel(5);
  const Built b = Observe();
  ASSERT_FALSE(b.boxes.empty());
  for (const auto& box : b.boxes) {
    EXPECT_EQ(box.rows, 3);
    EXPECT_EQ(box.columns, 5);
  }
  EXPECT_EQ(LevelManager::Instance()->totalBalls, 15 * static_cast<int>(b.boxes.size()));
}

// The BoxGrid setting (--set BoxGrid.Rows=12) gives every new box that grid in place of the
// scene's range and saves it; a value out of range is named and the scene's grid stays.
TEST_F(LayoutTest, BoxGridSettingReplacesTheScenesGrid) {
  struct Case {
    const char* rows;
    const char* columns;
    int wantRows, wantColumns;
    const char* reported;  // the error line, or empty
  };
  const Case cases[] = {
      {"12", "0", 12, 5, ""},
      {"2", "4", 2, 4, ""},
      {"33", "0", 3, 5, "LevelManager: BoxGrid.Rows 33 is outside 1..32; the scene's 3 .. 3 stay"},
      {"0", "-1", 3, 5, "LevelManager: BoxGrid.Columns -1 is outside 1..32; the scene's 5 .. 5 stay"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.rows) + " x " + k.columns);
    engine::Resources::ClearOverrides();
    engine::Resources::AddOverride("BoxGrid", "Rows", k.rows);
    engine::Resources::AddOverride("BoxGrid", "Columns", k.columns);
    ASSERT_FALSE(engine::Resources::ValidateOverrides().has_value());
    Restart();
    std::filesystem::remove(dataDir() / "SavedGame.json");
    engine::LogCapture log;
    LoadLevel(3);
    const Built b = Observe();
    ASSERT_FALSE(b.boxes.empty());
    for (const auto& box : b.boxes) {
      EXPECT_EQ(box.rows, k.wantRows);
      EXPECT_EQ(box.columns, k.wantColumns);
    }
    EXPECT_EQ(LevelManager::Instance()->totalBalls, k.wantRows * k.wantColumns * static_cast<int>(b.boxes.size()));
    EXPECT_EQ(SaveData::Instance->LevelState.front().boxBallCount, engine::Vector2(k.wantColumns, k.wantRows));
    EXPECT_EQ(log.Count("BoxGrid"), *k.reported ? 1u : 0u);
    if (*k.reported) EXPECT_EQ(log.Count(k.reported), 1u);
  }
  engine::Resources::ClearOverrides();
}

// A saved layout is outside input (anyone can recompute the hash): values the scene cannot hold
// give a new layout with one warning, and the rest of the progress stays.
TEST_F(LayoutTest, ALayoutTheSceneCannotHoldIsReplacedAndProgressKept) {
  using Edit = std::function<void(std::vector<LevelState>&)>;
  struct Case {
    const char* what;
    Edit edit;
  };
  // The generated list holds the boxes first, then the cups, then the three holes.
  const Case cases[] = {
      {"a box of 1e9 x 1e9 balls",
       [](auto& l) {
         l[0].boxBallCount = {1e9f, 1e9f};
       }},
      {"a grid past the int range",
       [](auto& l) {
         l[0].boxBallCount = {3e9f, 3};
       }},
      {"a grid of no columns",
       [](auto& l) {
         l[0].boxBallCount = {0, 3};
       }},
      {"a negative grid",
       [](auto& l) {
         l[0].boxBallCount = {5, -3};
       }},
      {"a box colour past the list", [](auto& l) { l[0].colorId = 4; }},
      {"a negative cup colour", [](auto& l) { l[2].colorId = -1; }},
      {"a hole type past the list", [](auto& l) { l.back().holeId = 3; }},
      {"a hole type below -1", [](auto& l) { l.back().holeId = -2; }},
      {"a position far outside", [](auto& l) { l[1].pos.x = 1e30f; }},
      {"a position behind the camera", [](auto& l) { l[1].pos.z = -50; }},
      {"more boxes than box places", [](auto& l) { l.insert(l.begin(), 5, l[0]); }},
      {"more holes than hole places", [](auto& l) { l.insert(l.end(), 4, l.back()); }},
      {"no box at all", [](auto& l) { l.erase(l.begin(), l.begin() + 2); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(dataDir() / "SavedGame.json");
    Restart();
    LoadLevel(2);  // seed 2 draws two boxes
    ASSERT_EQ(SaveData::Instance->LevelState.size(), 7u);

    // Tampered, and hashed again as anyone can.
    SaveData::Instance->Coins = 5000;
    SaveData::Instance->Level = 7;
    c.edit(SaveData::Instance->LevelState);
    ASSERT_TRUE(KVN_SaveSystem::SaveProgress());

    Restart();
    engine::LogCapture log;
    LoadLevel(3);
    EXPECT_TRUE(log.Contains("LevelManager: the saved layout does not fit this scene"));
    EXPECT_FALSE(log.Contains("Save file modification detected")) << "the hash matched; only the layout is replaced";
    EXPECT_EQ(SaveData::Instance->Coins, 5000);
    EXPECT_EQ(SaveData::Instance->Level, 7);
    LevelManager* level = LevelManager::Instance();
    ASSERT_NE(level, nullptr);
    EXPECT_GE(level->totalBalls, 30);
    EXPECT_LE(level->totalBalls, 60) << "2 to 4 boxes of 15";
    EXPECT_EQ(SaveData::Instance->LevelState, level->levelState) << "the new layout is saved in place of the old";

    Restart();
    engine::LogCapture again;
    LoadLevel(4);
    EXPECT_FALSE(again.Contains("does not fit")) << "the replacement rebuilds";
  }
}

// A scene that cannot make a level (too few points, colours or hole types, a mistyped path, a
// grid out of range) is named with what it lacks, in one error line per fault, and builds
// nothing; nothing reads past a list or spawns without end.
TEST_F(LayoutTest, SceneThatCannotMakeALevelIsReportedAndBuildsNothing) {
  struct Case {
    const char* name;
    std::string from, to;
    const char* reported;
  };
  const std::string threeHoleTypes = R"({"radius": 0.2, "prfb": "res:templates/puzzle/HoleX2"},
                   {"radius": 0.2, "prfb": "res:templates/puzzle/HoleX3"},
                   {"radius": 0.2, "prfb": "res:templates/puzzle/HoleMinus1"})";
  const Case cases[] = {
      {"three colours", R"(, "res:materials/puzzle/BallGreen")", "", "ballColors has 3 entries, needs at least 4"},
      {"three box positions", R"(, {"name": "B3", "position": [3.4, 6.2, 0.5]})", "",
       "ballBinPosParent ('Boxes') has 3 children, needs at least 4"},
      {"three cup positions", R"(, {"name": "C3", "position": [3.4, -6, 0.5]})", "",
       "bucketParent ('Cups') has 3 children, needs at least 4"},
      {"no hole types", threeHoleTypes, "", "holeData has 0 entries, needs at least 1"},
      {"two hole positions", R"("/Points/Holes/H0", "/Points/Holes/H1", "/Points/Holes/H2", "/Points/Holes/H3",
                  "/Points/Holes/H4", "/Points/Holes/H5")",
       R"("/Points/Holes/H0", "/Points/Holes/H1")", "holePos has 2 entries, needs at least 3"},
      {"fewer cup colours than ball colours", R"(, "res:materials/puzzle/CupGreen")", "",
       "bucketColors has 3 entries, needs at least 4 (one per ball colour)"},
      {"mistyped hole position", R"("/Points/Holes/H3")", R"("/Points/Holes/H33")",
       "holePos[3] is not set or names no object"},
      {"mistyped box parent", R"("/Points/Boxes")", R"("/Points/Boxs")",
       "ballBinPosParent is not set or names no object"},
      {"mistyped hole template", "res:templates/puzzle/HoleX3", "res:templates/puzzle/HoleX33",
       "holeData[1] is not set or names no object"},
      {"mistyped box template", "res:templates/puzzle/Box\"", "res:templates/puzzle/Bx\"",
       "boxPr is not set or names no template"},
      {"rows of INT_MAX", R"("winPercentage")", R"("maxRows": 2147483647, "winPercentage")",
       "minRows 3 and maxRows 2147483647 must satisfy 1 <= minRows <= maxRows <= 32"},
      {"columns the wrong way round", R"("winPercentage")", R"("minCols": 6, "winPercentage")",
       "minCols 6 and maxCols 5 must satisfy"},
      {"no rows", R"("winPercentage")", R"("minRows": 0, "maxRows": 0, "winPercentage")",
       "minRows 0 and maxRows 0 must satisfy"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Restart();
    std::string level = Level();
    const std::size_t at = level.find(k.from);
    ASSERT_NE(at, std::string::npos);
    level.replace(at, k.from.size(), k.to);
    engine::LogCapture log;
    LoadScene("Broken", Scene({Camera(), Ground(), Deformer(), level, Hud()}));
    Steps(3);
    const std::string line = std::string("LevelManager: configuration error in scene 'Broken', object 'LevelManager': ") +
                             k.reported;
    EXPECT_EQ(log.Count(line), 1u) << "one line naming the scene, the object and the fault";
    EXPECT_EQ(log.Count("configuration error"), 1u);
    EXPECT_EQ(engine::GameObject::Find("BoxParent"), nullptr) << "no level is built";
    EXPECT_TRUE(SaveData::Instance == nullptr || SaveData::Instance->LevelState.empty()) << "no layout saved";
  }
}
