#pragma once
// The level session: watches gameplay-scene levels and records how each ended. The level
// controller (KVN_GamePlay) starts each level and moves on after it (dialogs, next level,
// replay); the session notices when a level starts and when it is decided, records the outcome
// and, with a level limit, ends the run after that many decided levels. Its records are the
// "levels" and "session" sections of the run's report (--report).
//
// LevelSessions (a Subsystem, one per Engine) keeps the records across scene loads and adds a
// LevelSession component to every loaded scene that has a LevelManager.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/core.h"

class LevelManager;

namespace app {

// How one level ended, as the report lists it.
struct LevelRecord {
  int level = 0;        // 1, 2, ... in the order played in this run
  std::string outcome;  // "win", "loss", or "undecided" (given up: see givenUpBy)
  double accuracy = 0;  // correct / ended balls at the decision (the HUD's figure), 0..1
  int boxes = 0;
  int ballsCreated = 0;                     // every ball the level made, those of multiplying holes included
  int correct = 0, wrong = 0, dropped = 0;  // balls ended by kind at the decision
  int ballsInPlay = 0;                      // LevelManager::totalBalls at the decision (subtracting holes lower it)
  double seconds = 0;                       // game clock from StartGame to the decision
  bool rebuiltFromSave = false;             // the layout came from the save file, not generated
  int stuck = 0;  // balls that rested 5 s outside a cup and a closed box (app/stuck_watch.h)
  // World x-y of the balls still rolling (or stuck) at the decision, for finding stuck spots.
  std::vector<engine::Vector2> ballsLeft;
  std::string givenUpBy;  // who gave up an undecided level ("autoplay"); the report's "given_up_by"

  nlohmann::ordered_json ToJson() const;
};

struct LevelSessionConfig {
  int levels = 0;            // end the run after this many levels; 0: never
  // Seconds of the engine clock (real time; the simulated one headless) between the last decision
  // and the end of the run; a paused game or another scene does not hold it up.
  float reloadDelay = 2.5f;
  // A level is never cut off by the session: it waits for the win or the loss however long the
  // player takes. Only the bot gives up on a level it plays (LevelSession::GiveUp).
};

class LevelSession;

class LevelSessions : public engine::Subsystem {
 public:
  explicit LevelSessions(LevelSessionConfig config) : config_(config) {}

  const LevelSessionConfig& config() const { return config_; }
  const std::vector<LevelRecord>& records() const { return records_; }
  // Adds the record and refreshes the report sections; true when the level limit is reached.
  bool Record(LevelRecord record);
  int nextLevelNumber() const { return static_cast<int>(records_.size()) + 1; }

  // {"played", "wins", "losses", "undecided", "win_rate", "median_accuracy", "balls_created",
  // "stuck"} over the records.
  static nlohmann::ordered_json Summary(const std::vector<LevelRecord>& records);

  void OnSceneLoaded(engine::Scene& scene) override;
  void EndFrame() override;

  // The session of the loaded level, as FindObjectOfType<LevelSession>() finds it (the first one,
  // in load order, on an active object not being destroyed), without walking the scene's
  // thousands of sand pieces; null between levels.
  LevelSession* current();

 private:
  LevelSessionConfig config_;
  std::vector<LevelRecord> records_;
  std::vector<engine::Ref<LevelSession>> sessions_;  // the ones made, oldest first
  double quitAt_ = -1;  // engine clock at which the run ends, once the level limit is reached
};

// The running level's session (LevelSessions::current), or null without one.
LevelSession* CurrentLevelSession();

// Installs the session (once per Engine; a second call returns the first).
LevelSessions* InstallLevelSessions(engine::Engine& engine, LevelSessionConfig config);

// The per-scene observer. Added by LevelSessions; not part of any content file.
class LevelSession : public engine::Behaviour {
  ENGINE_OBJECT(LevelSession)

 public:
  void Update() override;

  bool started() const { return started_; }
  bool decided() const { return decided_; }
  // Records the running level as "undecided", given up by `by`, and clears the saved layout, so the
  // next start generates a new one; the one who gave up leaves the level (the bot through the
  // pause dialog). False when there is no running level to give up (not started, or decided).
  bool GiveUp(const std::string& by);

 private:
  LevelRecord Snapshot(LevelManager& lm, std::string outcome) const;
  void Decide(LevelRecord record);

  bool started_ = false;
  bool decided_ = false;
  double startTime_ = 0;
};

}  // namespace app
