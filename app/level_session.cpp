/*
 * Observes levels from start to decision and turns each into a record in the run's report. When a
 * scene with a LevelManager loads, LevelSessions adds a LevelSession to it, whose Update follows
 * gameInProgress: the rise starts the level, the fall decides it. Either that fall or GiveUp takes
 * a Snapshot and passes it through Decide to Record, which rewrites the report sections and, at
 * the level limit, sets the time at which EndFrame quits. The records live in the subsystem, so
 * they outlast the scenes.
 */
#include "app/level_session.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "app/stuck_watch.h"
#include "puzzle/puzzle.h"

namespace app {

nlohmann::ordered_json LevelRecord::ToJson() const {
  nlohmann::ordered_json j;
  j["level"] = level;
  j["outcome"] = outcome;
  j["accuracy"] = accuracy;
  j["boxes"] = boxes;
  j["balls_created"] = ballsCreated;
  j["balls_ended"] = {{"correct", correct}, {"wrong", wrong}, {"dropped", dropped}};
  j["balls_in_play"] = ballsInPlay;
  j["seconds"] = seconds;
  j["rebuilt_from_save"] = rebuiltFromSave;
  j["stuck"] = stuck;
  nlohmann::ordered_json left = nlohmann::ordered_json::array();
  // Centimetre resolution keeps the report short and identical between same-seed runs.
  for (engine::Vector2 p : ballsLeft)
    left.push_back({std::round(double(p.x) * 100) / 100, std::round(double(p.y) * 100) / 100});
  j["balls_left"] = std::move(left);
  if (!givenUpBy.empty()) j["given_up_by"] = givenUpBy;
  return j;
}

// Undecided levels count as played: 2 wins, 1 loss and 1 undecided give a win rate of 0.5. Without
// records both the rate and the median are 0.
nlohmann::ordered_json LevelSessions::Summary(const std::vector<LevelRecord>& records) {
  int wins = 0, losses = 0, undecided = 0, created = 0, stuck = 0;
  std::vector<double> accuracies;
  for (const LevelRecord& r : records) {
    created += r.ballsCreated;
    stuck += r.stuck;
    if (r.outcome == "win")
      ++wins;
    else if (r.outcome == "loss")
      ++losses;
    else
      ++undecided;
    accuracies.push_back(r.accuracy);
  }
  double median = 0;
  if (!accuracies.empty()) {
    std::sort(accuracies.begin(), accuracies.end());
    const std::size_t n = accuracies.size();
    // An even count averages the two middle values: 0.5, 0.7, 0.8, 0.9 gives 0.75.
    median = n % 2 ? accuracies[n / 2] : (accuracies[n / 2 - 1] + accuracies[n / 2]) / 2;
  }
  nlohmann::ordered_json j;
  j["played"] = records.size();
  j["wins"] = wins;
  j["losses"] = losses;
  j["undecided"] = undecided;
  j["win_rate"] = records.empty() ? 0.0 : static_cast<double>(wins) / static_cast<double>(records.size());
  j["median_accuracy"] = median;
  j["balls_created"] = created;
  j["stuck"] = stuck;
  return j;
}

// Both report sections are rebuilt from all records each time, so the report is complete up to the
// latest decision however the run ends.
bool LevelSessions::Record(LevelRecord record) {
  engine::Log::Infof(
      "session: level {} {} at accuracy {:.2f} ({} correct, {} wrong, {} dropped of {} balls) in {:.1f} s",
      record.level, record.outcome, record.accuracy, record.correct, record.wrong, record.dropped, record.ballsCreated,
      record.seconds);
  records_.push_back(std::move(record));
  auto& report = engine::Engine::Get().report();
  nlohmann::ordered_json levels = nlohmann::ordered_json::array();
  for (const LevelRecord& r : records_) levels.push_back(r.ToJson());
  report["levels"] = std::move(levels);
  report["session"] = Summary(records_);
  const bool limitReached = config_.levels > 0 && static_cast<int>(records_.size()) >= config_.levels;
  // Set only once, so a level decided during the delay does not postpone the end.
  if (limitReached && quitAt_ < 0) quitAt_ = engine::Time::realtimeSinceStartupAsDouble() + config_.reloadDelay;
  return limitReached;
}

// A negative quitAt_ means no end is set. The small tolerance keeps a rounding error in the clock
// from costing one more frame.
void LevelSessions::EndFrame() {
  // Here and not in a routine of the level's scene: the bot or the player may leave that scene
  // (a given-up level goes back to the menu) before the delay is over.
  if (quitAt_ >= 0 && engine::Time::realtimeSinceStartupAsDouble() >= quitAt_ - 1e-9) engine::Application::Quit();
}

void LevelSessions::OnSceneLoaded(engine::Scene& scene) {
  bool gameplay = false;
  scene.ForEachObject([&](engine::GameObject* go) {
    if (!gameplay && go->GetComponent<LevelManager>()) gameplay = true;
  });
  if (!gameplay) return;
  // Made before the scene's objects wake, so its Start runs before LevelManager builds the level.
  engine::GameObject* go = engine::Engine::Get().CreateObject("LevelSession", &scene, nullptr);
  sessions_.emplace_back(go->AddComponent<LevelSession>());
  // On the same object as the session, because Snapshot looks for the watch with GetComponent
  // there.
  go->AddComponent<StuckWatch>();
}

// References that have gone null are dropped first. An object marked for destruction still has a
// live reference, hence the separate check in the loop.
LevelSession* LevelSessions::current() {
  std::erase_if(sessions_, [](const engine::Ref<LevelSession>& s) { return !s; });
  for (const engine::Ref<LevelSession>& s : sessions_) {
    engine::GameObject* go = s->gameObject();
    if (!go->IsPendingDestroy() && go->activeInHierarchy()) return s.get();
  }
  return nullptr;
}

LevelSession* CurrentLevelSession() {
  auto* sessions = engine::Engine::Get().GetSubsystem<LevelSessions>();
  return sessions ? sessions->current() : nullptr;
}

LevelSessions* InstallLevelSessions(engine::Engine& engine, LevelSessionConfig config) {
  // The settings of a later call are ignored; the first ones stay in force.
  if (auto* existing = engine.GetSubsystem<LevelSessions>()) return existing;
  return engine.AddSubsystem(std::make_unique<LevelSessions>(config));
}

// ---------------------------------------------------------------------------------------------

void LevelSession::Update() {
  if (decided_) return;
  LevelManager* lm = LevelManager::Instance();
  auto* sessions = engine::Engine::Get().GetSubsystem<LevelSessions>();
  // Without the subsystem nothing may be decided yet: Decide would mark the level as done and its
  // record would be lost.
  if (!lm || !sessions) return;
  if (!started_) {
    // The level controller starts the level when its gameplay panel opens.
    if (!lm->gameInProgress) return;
    started_ = true;
    startTime_ = engine::Time::timeAsDouble();
    return;
  }
  if (lm->gameInProgress) return;
  // The buckets are checked only once play has stopped, and the answer alone separates a win from
  // a loss.
  Decide(Snapshot(*lm, lm->checkBuckets() ? "win" : "loss"));
}

// A refused call changes nothing. After an accepted one decided_ is set, so Update does not record
// the level again when gameInProgress falls later.
bool LevelSession::GiveUp(const std::string& by) {
  LevelManager* lm = LevelManager::Instance();
  if (!started_ || decided_ || !lm || !lm->gameInProgress) return false;
  LevelRecord record = Snapshot(*lm, "undecided");
  record.givenUpBy = by;
  Decide(std::move(record));
  // As a player skips a level: the next start generates a new layout instead of rebuilding one
  // that does not come to an end.
  if (auto& saved = Tovanworks::Kelvane::Generic::SaveData::Instance) {
    // Cleared before saving, so that the empty layout is what SaveProgress finds.
    saved->LevelState.clear();
    Tovanworks::Kelvane::Generic::KVN_SaveSystem::SaveProgress();
  }
  return true;
}

void LevelSession::Decide(LevelRecord record) {
  decided_ = true;
  auto* sessions = engine::Engine::Get().GetSubsystem<LevelSessions>();
  if (sessions) sessions->Record(std::move(record));
}

// Reads the level's state as it is now, so it must run before the level is torn down or its
// counters are reset.
LevelRecord LevelSession::Snapshot(LevelManager& lm, std::string outcome) const {
  LevelRecord r;
  auto* sessions = engine::Engine::Get().GetSubsystem<LevelSessions>();
  // Taken before Record appends this level: with two records stored, this one becomes level 3.
  r.level = sessions ? sessions->nextLevelNumber() : 1;
  r.outcome = std::move(outcome);
  r.correct = lm.correctBalls;
  r.wrong = lm.wrongBall;
  r.dropped = lm.droppedBalls;
  // Balls still in play are left out: 45 correct, 3 wrong and 2 dropped give 45 / 50, an accuracy
  // of about 0.9.
  const int ended = r.correct + r.wrong + r.dropped;
  // In single precision like the level check, so a win's figure equals the HUD's.
  r.accuracy = ended > 0 ? static_cast<double>(static_cast<float>(r.correct) / static_cast<float>(ended)) : 0.0;
  r.ballsCreated = std::accumulate(lm.ballColorSpecficCount.begin(), lm.ballColorSpecficCount.end(), 0);
  r.ballsInPlay = lm.totalBalls;
  // Inactive boxes are counted too. Without a parent the count stays 0, and the level is then not
  // reported as rebuilt from a save.
  if (lm.boxParent)
    r.boxes = static_cast<int>(lm.boxParent->gameObject()->GetComponentsInChildren<BoxBeh>(true).size());
  // Measured from the frame in which Update first saw the level running: 12.0 to 42.5 gives 30.5
  // seconds.
  r.seconds = engine::Time::timeAsDouble() - startTime_;
  if (auto* watch = GetComponent<StuckWatch>()) r.stuck = watch->stuck();
  for (BallBeh* ball : engine::FindObjectsOfType<BallBeh>())
    if (ball->canDetect) {
      const engine::Vector3 p = ball->transform()->position();
      r.ballsLeft.push_back({p.x, p.y});
    }
  // A generated layout records its box colours; a rebuilt one leaves the list empty.
  r.rebuiltFromSave = lm.correctColorId.empty() && r.boxes > 0;
  return r;
}

}  // namespace app
