// LevelManager: layout generation and rebuild, ball outcomes and the win / loss decision.
#include <cmath>

#include "puzzle/puzzle.h"

using engine::Random;
using engine::Vector3;
using Tovanworks::Kelvane::Generic::GameManager;
using Tovanworks::Kelvane::Generic::KVN_SaveSystem;
using Tovanworks::Kelvane::Generic::SaveData;

namespace {
// Uniform integer in [a, b], both inclusive.
int RandomInclusive(int a, int b) { return Random::Range(a, b + 1); }

// The level builds before the level controller runs InitializeGame when the gameplay scene is
// opened on its own (tools, tests): load the save file then, without raising the controllers'
// start-up event.
SaveData& CurrentRecord() {
  if (!SaveData::Instance) {
    SaveData::Instance = std::make_shared<SaveData>();
    KVN_SaveSystem::LoadProgress();
  }
  return *SaveData::Instance;
}

// The identity quaternion with w written first, so the 1 is w and the three zeros are x, y and z.
const engine::Quaternion kNoRotation{1, 0, 0, 0};
}  // namespace

void LevelManager::Start() {
  // The order matters: the grid override comes first so that ConfigurationProblems checks the
  // ranges that will really be used, and InItVar fills the position lists that GenerateLayout
  // draws from.
  ApplyBoxGrid();
  InItVar();
  const std::vector<std::string> problems = ConfigurationProblems();
  if (!problems.empty()) {
    // A fault of the content, not of play: name it and build nothing rather than index past a list.
    const engine::Scene* scene = gameObject()->scene();
    for (const std::string& p : problems)
      engine::Log::Errorf("LevelManager: configuration error in scene '{}', object '{}': {}",
                          scene ? scene->name() : std::string("?"), gameObject()->name(), p);
    return;
  }
  InItGameplay();
}

std::vector<std::string> LevelManager::ConfigurationProblems() const {
  // The lambdas below all append to this one list, so a single run reports every fault found
  // instead of stopping at the first.
  std::vector<std::string> out;
  const auto atLeast = [&](std::size_t have, std::size_t need, const std::string& what, const char* unit,
                           const char* why = "") {
    if (have < need) out.push_back(fmt::format("{} has {} {}, needs at least {}{}", what, have, unit, need, why));
  };
  // A reference the loader could not resolve (a mistyped path) reads back as not set.
  const auto placements = [&](const engine::Ref<engine::Transform>& parent, const char* field) {
    if (!parent)
      out.push_back(fmt::format("{} is not set or names no object", field));
    else
      atLeast(static_cast<std::size_t>(parent->childCount()), kMaxBoxes,
              fmt::format("{} ('{}')", field, parent->gameObject()->name()), "children");
  };
  const auto entries = [&](const auto& list, const char* field, auto&& isSet) {
    for (std::size_t i = 0; i < list.size(); ++i)
      if (!isSet(list[i])) out.push_back(fmt::format("{}[{}] is not set or names no object", field, i));
  };
  const auto present = [](const auto& ref) { return static_cast<bool>(ref); };
  placements(ballBinPosParent, "ballBinPosParent");
  placements(bucketParent, "bucketParent");
  if (!boxPr) out.push_back("boxPr is not set or names no template");
  if (!bucketPr) out.push_back("bucketPr is not set or names no template");
  // GenerateLayout takes colours without putting them back, so four boxes need four different
  // entries. The colour is drawn from the whole of ballColors, which is why the other two lists
  // are measured against its size and not against kMaxBoxes.
  atLeast(ballColors.size(), kMaxBoxes, "ballColors", "entries");
  atLeast(tubeColors.size(), ballColors.size(), "tubeColors", "entries", " (one per ball colour)");
  atLeast(bucketColors.size(), ballColors.size(), "bucketColors", "entries", " (one per ball colour)");
  entries(ballColors, "ballColors", present);
  entries(tubeColors, "tubeColors", present);
  entries(bucketColors, "bucketColors", present);
  atLeast(holeData.size(), 1, "holeData", "entries");
  entries(holeData, "holeData", [](const HoleData& h) { return static_cast<bool>(h.prfb); });
  atLeast(holePos.size(), kHoles, "holePos", "entries");
  entries(holePos, "holePos", present);
  const auto range = [&](int lo, int hi, const char* loName, const char* hiName) {
    // Equal ends are accepted and give a fixed size: 3 and 3 pass, while 0 and 5, 6 and 5, or 3
    // and 33 are reported.
    if (lo < 1 || hi > kMaxGridSide || lo > hi)
      out.push_back(fmt::format("{} {} and {} {} must satisfy 1 <= {} <= {} <= {}", loName, lo, hiName, hi, loName,
                                hiName, kMaxGridSide));
  };
  range(minRows, maxRows, "minRows", "maxRows");
  range(minCols, maxCols, "minCols", "maxCols");
  return out;
}

void LevelManager::ApplyBoxGrid() {
  if (!engine::Resources::Exists(BoxGrid::kResourcePath)) return;
  const BoxGrid* grid = engine::Resources::Load<BoxGrid>(BoxGrid::kResourcePath);
  if (!grid) return;
  // Setting both ends to the same value leaves the later random draw one possible result: a Rows
  // of 12 turns the range 3..3 into 12..12. A rejected value leaves both ends as they were.
  const auto take = [](int value, int& lo, int& hi, const char* field) {
    if (value == 0) return;
    if (value < 1 || value > kMaxGridSide) {
      engine::Log::Errorf("LevelManager: BoxGrid.{} {} is outside 1..{}; the scene's {} .. {} stay", field, value,
                          kMaxGridSide, lo, hi);
      return;
    }
    lo = hi = value;
  };
  take(grid->Rows, minRows, maxRows, "Rows");
  take(grid->Columns, minCols, maxCols, "Columns");
}

void LevelManager::InItVar() {
  // Cleared first so that a second call does not list the same children twice, which would let two
  // boxes or two cups land on one spot.
  ballPos.clear();
  bucketPosition.clear();
  if (ballBinPosParent)
    for (engine::Transform* c : ballBinPosParent->children()) ballPos.emplace_back(c);
  if (bucketParent)
    for (engine::Transform* c : bucketParent->children()) bucketPosition.emplace_back(c);
  SetColorSpecificCount();
}

// One zero per ball colour. This has to run before any ball is created, because BallBeh::InIt
// counts a ball only under an index that already exists here.
void LevelManager::SetColorSpecificCount() { ballColorSpecficCount = std::vector<int>(ballColors.size(), 0); }

void LevelManager::InItGameplay() {
  // Two to four boxes, with as many cups. This count and the grid size below serve a new layout
  // only; RebuildLayout takes both from the saved entries.
  const int count = RandomInclusive(2, 4);
  // Made before any piece is placed: PlaceBox and PlaceBucket put their clones under it, and
  // BounceCups later finds the cups by searching it.
  boxParent = engine::GameObject::Create("BoxParent")->transform();
  const int rows = RandomInclusive(minRows, maxRows);
  const int columns = RandomInclusive(minCols, maxCols);

  SaveData& record = CurrentRecord();
  if (record.LevelState.empty()) {
    GenerateLayout(count, rows, columns);
  } else if (const std::string problem = SavedLayoutProblem(record.LevelState); !problem.empty()) {
    engine::Log::Warningf("LevelManager: the saved layout does not fit this scene ({}); generating a new one",
                          problem);
    GenerateLayout(count, rows, columns);
  } else {
    RebuildLayout(record.LevelState);
  }
}

void LevelManager::GenerateLayout(int count, int rows, int columns) {
  // Start checked the scene; a caller that did not gets nothing rather than a read past a list.
  if (static_cast<int>(ballPos.size()) < count || static_cast<int>(ballColors.size()) < count ||
      static_cast<int>(bucketPosition.size()) < count)
    return;
  // Positions and colours are drawn from working copies, and each pick is erased, so no two boxes
  // share a position entry or a colour. The entries go into levelState as boxes, then cups, then
  // holes, and RebuildLayout depends on a box being first.
  std::vector<engine::Ref<engine::Transform>> positions = ballPos;
  std::vector<int> colours;
  for (int i = 0; i < static_cast<int>(ballColors.size()); ++i) colours.push_back(i);

  for (int i = 0; i < count; ++i) {
    const int p = Random::Range(0, static_cast<int>(positions.size()));
    const int c = Random::Range(0, static_cast<int>(colours.size()));
    const int colour = colours[static_cast<std::size_t>(c)];
    correctColorId.push_back(colour);
    const Vector3 pos = positions[static_cast<std::size_t>(p)]->position();
    PlaceBox(pos, colour, rows, columns, i == 0);
    // The grid is stored as x = columns and y = rows, so 3 rows of 5 balls become (5, 3). A holeId
    // of -1 with isBucket false marks the entry as a box.
    levelState.emplace_back(pos, colour, false, -1,
                            engine::Vector2(static_cast<float>(columns), static_cast<float>(rows)));
    positions.erase(positions.begin() + p);
    colours.erase(colours.begin() + c);
  }

  std::vector<engine::Ref<engine::Transform>> cupPositions = bucketPosition;
  // The cups share out the colours the boxes took, so every box colour gets exactly one cup. A
  // copy is used because CreateHoles still needs the full list.
  std::vector<int> cupColours = correctColorId;
  for (int i = 0; i < count; ++i) {
    const int p = Random::Range(0, static_cast<int>(cupPositions.size()));
    const int c = Random::Range(0, static_cast<int>(cupColours.size()));
    const int colour = cupColours[static_cast<std::size_t>(c)];
    const Vector3 pos = cupPositions[static_cast<std::size_t>(p)]->position();
    PlaceBucket(pos, colour);
    levelState.emplace_back(pos, colour, true, -1, engine::Vector2(-1, -1));
    cupPositions.erase(cupPositions.begin() + p);
    cupColours.erase(cupColours.begin() + c);
  }

  // Has to run after the boxes, whose colours it picks from, and before levelState is copied into
  // the record; otherwise the saved layout would come back without its holes.
  CreateHoles();

  SaveData& record = CurrentRecord();
  record.LevelState = levelState;
  KVN_SaveSystem::SaveProgress();
}

void LevelManager::CreateHoles() {
  if (holePos.size() < kHoles || holeData.empty() || correctColorId.empty()) return;
  std::vector<engine::Ref<engine::Transform>> positions = holePos;
  DeformManager* deform = DeformManager::Instance();
  // Positions are used up as they are drawn, but hole types and colours are not, so two holes may
  // share either.
  for (std::size_t i = 0; i < kHoles; ++i) {
    const int p = Random::Range(0, static_cast<int>(positions.size()));
    const int h = Random::Range(0, static_cast<int>(holeData.size()));
    const int c = Random::Range(0, static_cast<int>(correctColorId.size()));
    const int colour = correctColorId[static_cast<std::size_t>(c)];
    const Vector3 pos = positions[static_cast<std::size_t>(p)]->position();
    const HoleData& type = holeData[static_cast<std::size_t>(h)];
    if (deform) deform->CreateHole(pos, type.prfb.get(), type.radius, true, colour);
    // The index into holeData is saved as the holeId, so reordering that list changes which hole
    // an existing save rebuilds. The entry is written even when there is no DeformManager to dig
    // the hole.
    levelState.emplace_back(pos, colour, false, h, engine::Vector2(-1, -1));
    positions.erase(positions.begin() + p);
  }
}

void LevelManager::RebuildLayout(const std::vector<LevelState>& saved) {
  DeformManager* deform = DeformManager::Instance();
  for (std::size_t k = 0; k < saved.size(); ++k) {
    const LevelState& s = saved[k];
    // Tested before isBucket because a hole is saved with isBucket false, just like a box; only a
    // holeId other than -1 tells the two apart.
    if (s.holeId != -1) {
      if (s.holeId < 0 || s.holeId >= static_cast<int>(holeData.size())) {
        engine::Log::Warningf("LevelManager: saved hole type {} does not exist; skipped", s.holeId);
        continue;
      }
      const HoleData& type = holeData[static_cast<std::size_t>(s.holeId)];
      if (deform) deform->CreateHole(s.pos, type.prfb.get(), type.radius, true, s.colorId);
    } else if (s.isBucket) {
      PlaceBucket(s.pos, s.colorId);
    } else {
      // Reads the grid back as it was stored: y is the row count and x the column count. Entry 0
      // is the first box of a generated layout, so the tutorial hand points at the same box as
      // before.
      PlaceBox(s.pos, s.colorId, static_cast<int>(s.boxBallCount.y), static_cast<int>(s.boxBallCount.x), k == 0);
    }
  }
}

BoxBeh* LevelManager::PlaceBox(const Vector3& pos, int colId, int rows, int columns, bool tutHand) {
  if (!boxPr) return nullptr;
  BoxBeh* box = engine::Instantiate(boxPr.get(), pos, kNoRotation, boxParent.get());
  // SpawnBox creates the balls, and each of them adds itself to totalBalls, so new and rebuilt
  // layouts arrive at their total in the same way.
  box->SpawnBox(colId, rows, columns, tutHand);
  return box;
}

BucketBeh* LevelManager::PlaceBucket(const Vector3& pos, int colId) {
  if (!bucketPr) return nullptr;
  BucketBeh* cup = engine::Instantiate(bucketPr.get(), pos, kNoRotation, boxParent.get());
  cup->InItBucket(colId);
  return cup;
}

void LevelManager::StartGame() {
  // CheckLevel decides nothing until this is set; balls that end earlier only move the progress
  // bar.
  gameInProgress = true;
  if (UIManager* ui = UIManager::Instance()) ui->ShowTutorial();
}

void LevelManager::ToggleGame(bool stopGame) { gameInProgress = !stopGame; }

void LevelManager::BallDropped() {
  // BallBeh raises these same counters itself and then calls CheckLevel, so a ball must be
  // reported by one route or the other; using both would count it twice.
  ++droppedBalls;
  CheckLevel();
}

void LevelManager::BallInBucket(bool correctBucket) {
  if (correctBucket) ++correctBalls;
  else ++wrongBall;
  CheckLevel();
}

void LevelManager::ShowProgress() {
  // Every ball that has ended its run counts, wherever it ended: the bar is full when the last
  // ball is home, however many cups were missed.
  if (UIManager* ui = UIManager::Instance()) ui->UpateLevelProgress(correctBalls + wrongBall + droppedBalls);
}

bool LevelManager::checkBuckets() {
  // A counter at or below 0 means the cup has its quota. Null entries are skipped, and an empty
  // list counts as complete.
  for (const auto& b : buckets)
    if (b && b->counter > 0) return false;
  return true;
}

void LevelManager::CheckLevel() {
  // Every ball that ends its run comes through here, also after the level is decided.
  ShowProgress();
  if (!gameInProgress) return;
  // The win is tested before the loss, so a last ball that also fills the last quota wins the
  // level.
  if (checkBuckets()) {
    // Cleared before anything else happens so that balls still rolling cannot decide the level a
    // second time.
    gameInProgress = false;
    const int ended = wrongBall + correctBalls + droppedBalls;
    // Only reachable without an ended ball when a control calls CheckLevel directly; 0 / 0 would
    // hand the HUD a NaN.
    const float accuracy = ended > 0 ? static_cast<float>(correctBalls) / static_cast<float>(ended) : 0.0f;
    if (UIManager* ui = UIManager::Instance()) ui->ShowStars(accuracy, false);
    // An empty LevelState makes the next InItGameplay generate a new layout. The loss branch does
    // not touch it, so the stored layout stays available for another try.
    CurrentRecord().LevelState.clear();
    KVN_SaveSystem::SaveProgress();
    GameManager::Instance().GameWin();
  } else if (droppedBalls + correctBalls + wrongBall == totalBalls) {
    gameInProgress = false;
    GameManager::Instance().GameLoose();
  } else {
    return;
  }
  // Reached after a win and after a loss; only an undecided level returns above.
  StartRoutine(BounceCups());
}

engine::Routine LevelManager::BounceCups() {
  std::vector<engine::Ref<BucketBeh>> cups;
  if (boxParent)
    for (BucketBeh* b : boxParent->gameObject()->GetComponentsInChildren<BucketBeh>()) cups.emplace_back(b);
  // The wait comes before each jump, so the cups go one after another at about 0.1, 0.2, 0.3
  // seconds and so on. Each reference is tested again after its wait because the cup may have gone
  // in the meantime.
  for (auto& cup : cups) {
    co_await engine::WaitForSeconds(0.1f);
    if (cup) cup->JumpGameWin();
  }
}
