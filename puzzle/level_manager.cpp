// LevelManager: layout generation and rebuild, ball outcomes and the win / loss decision.
#include <cassert>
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

const engine::Quaternion kNoRotation{1, 0, 0, 0};
}  // namespace

void LevelManager::Start() {
  InItVar();
  InItGameplay();
}

void LevelManager::InItVar() {
  ballPos.clear();
  bucketPosition.clear();
  if (ballBinPosParent)
    for (engine::Transform* c : ballBinPosParent->children()) ballPos.emplace_back(c);
  if (bucketParent)
    for (engine::Transform* c : bucketParent->children()) bucketPosition.emplace_back(c);
  SetColorSpecificCount();
}

void LevelManager::SetColorSpecificCount() { ballColorSpecficCount = std::vector<int>(ballColors.size(), 0); }

void LevelManager::InItGameplay() {
  const int count = RandomInclusive(2, 4);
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
  assert(static_cast<int>(ballPos.size()) >= count && static_cast<int>(ballColors.size()) >= count &&
         static_cast<int>(bucketPosition.size()) >= count && "the scene has too few placement points or colours");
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
    levelState.emplace_back(pos, colour, false, -1,
                            engine::Vector2(static_cast<float>(columns), static_cast<float>(rows)));
    positions.erase(positions.begin() + p);
    colours.erase(colours.begin() + c);
  }

  std::vector<engine::Ref<engine::Transform>> cupPositions = bucketPosition;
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

  CreateHoles();

  SaveData& record = CurrentRecord();
  record.LevelState = levelState;
  KVN_SaveSystem::SaveProgress();
}

void LevelManager::CreateHoles() {
  assert(holePos.size() >= 3 && !holeData.empty() && !correctColorId.empty() &&
         "the scene needs 3 hole positions and a hole type, and boxes first");
  std::vector<engine::Ref<engine::Transform>> positions = holePos;
  DeformManager* deform = DeformManager::Instance();
  for (int i = 0; i < 3; ++i) {
    const int p = Random::Range(0, static_cast<int>(positions.size()));
    const int h = Random::Range(0, static_cast<int>(holeData.size()));
    const int c = Random::Range(0, static_cast<int>(correctColorId.size()));
    const int colour = correctColorId[static_cast<std::size_t>(c)];
    const Vector3 pos = positions[static_cast<std::size_t>(p)]->position();
    const HoleData& type = holeData[static_cast<std::size_t>(h)];
    if (deform) deform->CreateHole(pos, type.prfb.get(), type.radius, true, colour);
    levelState.emplace_back(pos, colour, false, h, engine::Vector2(-1, -1));
    positions.erase(positions.begin() + p);
  }
}

void LevelManager::RebuildLayout(const std::vector<LevelState>& saved) {
  DeformManager* deform = DeformManager::Instance();
  for (std::size_t k = 0; k < saved.size(); ++k) {
    const LevelState& s = saved[k];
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
      PlaceBox(s.pos, s.colorId, static_cast<int>(s.boxBallCount.y), static_cast<int>(s.boxBallCount.x), k == 0);
    }
  }
}

BoxBeh* LevelManager::PlaceBox(const Vector3& pos, int colId, int rows, int columns, bool tutHand) {
  if (!boxPr) return nullptr;
  BoxBeh* box = engine::Instantiate(boxPr.get(), pos, kNoRotation, boxParent.get());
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
  gameInProgress = true;
  if (UIManager* ui = UIManager::Instance()) ui->ShowTutorial();
}

void LevelManager::ToggleGame(bool stopGame) { gameInProgress = !stopGame; }

void LevelManager::BallDropped() {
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
  for (const auto& b : buckets)
    if (b && b->counter > 0) return false;
  return true;
}

void LevelManager::CheckLevel() {
  // Every ball that ends its run comes through here, also after the level is decided.
  ShowProgress();
  if (!gameInProgress) return;
  if (checkBuckets()) {
    gameInProgress = false;
    const int ended = wrongBall + correctBalls + droppedBalls;
    // Only reachable without an ended ball when a control calls CheckLevel directly; 0 / 0 would
    // hand the HUD a NaN.
    const float accuracy = ended > 0 ? static_cast<float>(correctBalls) / static_cast<float>(ended) : 0.0f;
    if (UIManager* ui = UIManager::Instance()) ui->ShowStars(accuracy, false);
    CurrentRecord().LevelState.clear();
    KVN_SaveSystem::SaveProgress();
    GameManager::Instance().GameWin();
  } else if (droppedBalls + correctBalls + wrongBall == totalBalls) {
    gameInProgress = false;
    GameManager::Instance().GameLoose();
  } else {
    return;
  }
  StartRoutine(BounceCups());
}

engine::Routine LevelManager::BounceCups() {
  std::vector<engine::Ref<BucketBeh>> cups;
  if (boxParent)
    for (BucketBeh* b : boxParent->gameObject()->GetComponentsInChildren<BucketBeh>()) cups.emplace_back(b);
  for (auto& cup : cups) {
    co_await engine::WaitForSeconds(0.1f);
    if (cup) cup->JumpGameWin();
  }
}
