#pragma once
// framework/play: KVN_GamePlay, the level controller of the gameplay panel. Each enabling of the
// panel starts an attempt: the start counter, then the puzzle (LevelManager.StartGame); the
// puzzle ends it through GameManager::GameWin / GameLoose; the controller then records analytics,
// shows the win or lose dialog after its delay, advances the sub-level or level, pays coins, asks
// the ad policy for the placement and, on wins, asks for a review on its cadence. After a loss it
// offers the revive button while a rewarded video is available. KVN_RewardedAction is the scene's
// wiring of the buttons that need a rewarded video (revive, skip).
#include <string>
#include <vector>

#include "engine/core/core.h"
#include "engine/ui/ui.h"
#include "framework/state/state.h"

namespace Tovanworks::Kelvane::GamePlay {

struct PlayerAttributes {
  engine::Ref<engine::GameObject> PlayerObject;
  template <class V>
  void Visit(V& v) {
    v("PlayerObject", PlayerObject);
  }
};

}  // namespace Tovanworks::Kelvane::GamePlay

namespace Tovanworks::Kelvane::Generic {

struct RewardData {
  CurrencyTypes RewardType = CurrencyTypes::Coins;  // rewards are always paid in coins
  int BaseAmount = 0;
  bool EnableRewardMultiplier = false;  // not consulted
  RewardMultipliers MultiplierCondition = RewardMultipliers::Level;
  template <class V>
  void Visit(V& v) {
    v("RewardType", RewardType);
    v("BaseAmount", BaseAmount);
    v("EnableRewardMultiplier", EnableRewardMultiplier);
    v("MultiplierCondition", MultiplierCondition);
  }
};

class KVN_GamePlay : public LevelController {
  ENGINE_OBJECT(KVN_GamePlay)

 public:
  using Ui = engine::Ref<engine::GameObject>;
  using Label = engine::Ref<engine::ui::Text>;

  bool DeactivateOnStart = false;
  std::vector<GamePlay::PlayerAttributes> Players;
  bool RandomSpawn = false;
  std::vector<engine::Ref<engine::Transform>> SpawnPoints;
  bool DebugStartPlayer = false;
  int StartPlayer = 0;
  int GameTime = 0;
  bool EnableStartCounter = false;
  bool EnableScoring = false;
  bool EnableSceneReload = false;
  bool EnableSublevelSystem = false;
  int TotalSubLevels = 3;
  bool EnableRewardSystem = false;
  RewardData GameReward;
  bool firstReviewAsked = false;  // not serialised
  bool EnableReviveSystem = false;
  int ReviveCountdown = 0;  // seconds
  int RateCounter = 0;      // review interval after the first prompt, before the player rated
  int FirstRateDisplayInterval = 2;
  int AfterRatingDisplayInterval = 10;
  float GameWinDelay = 0, GameLooseDelay = 0;  // game seconds before the dialogs
  int LevelWinCounter = 3, LevelLooseCounter = 3;

  Ui ScorePanel;
  Label ScoreText;
  Ui SubLevelPanel;
  Label SubCurrentLevel, SubNextLevel;
  engine::Ref<engine::ui::Image> SubLevelProgress;
  Ui StartCounterObject;
  Label StartCounterText;
  Ui PauseDialogue, ExitDialogue, RewardPanel;
  Label RewardText;
  Ui GameWinDialogue, GameWinTitleObject, SubLevelWinTitleObject, GameWinMenuButton, GameWinNextButton;
  Ui GameLooseDialogue, ReviveButton;
  engine::Ref<engine::ui::Image> ReviveFill;

  void OnEnable() override;
  void OnDisable() override;

  void InitializeController();
  void GameWin() override;
  void GameLoose() override;
  void UpdateScore() override;
  void CalculateRewards(bool win);
  void OverrideRewardsValue(int rewardVal);
  bool IsSublevelCompleted();
  void UpdateSubLevelUI();
  engine::Routine StartCounter();
  engine::Routine StartReviveCountdown();
  bool IsRewardsEnabled() const { return EnableRewardSystem; }
  void IncreaseTime() { GameTime += 30; }

  void PauseGame();
  void ResumeGame();
  void LoadMainMenu();
  void ReloadGame();
  void SkipLevel();
  void ShowRewarded();
  void UserRatedApp();
  void ButtonPressedSFX();

  // The attempt, for tests and the report.
  int currentLevelOfAttempt() const { return currentLevel; }
  int rewardOfAttempt() const { return rewardAmount; }
  bool gameEnded() const { return GameEnded; }
  int reviveCount() const { return reviveCounter; }

  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
    v("DeactivateOnStart", DeactivateOnStart);
    v("Players", Players);
    v("RandomSpawn", RandomSpawn);
    v("SpawnPoints", SpawnPoints);
    v("DebugStartPlayer", DebugStartPlayer);
    v("StartPlayer", StartPlayer);
    v("GameTime", GameTime);
    v("EnableStartCounter", EnableStartCounter);
    v("EnableScoring", EnableScoring);
    v("EnableSceneReload", EnableSceneReload);
    v("EnableSublevelSystem", EnableSublevelSystem);
    v("TotalSubLevels", TotalSubLevels);
    v("EnableRewardSystem", EnableRewardSystem);
    v("GameReward", GameReward);
    v("EnableReviveSystem", EnableReviveSystem);
    v("ReviveCountdown", ReviveCountdown);
    v("RateCounter", RateCounter);
    v("FirstRateDisplayInterval", FirstRateDisplayInterval);
    v("AfterRatingDisplayInterval", AfterRatingDisplayInterval);
    v("GameWinDelay", GameWinDelay);
    v("GameLooseDelay", GameLooseDelay);
    v("LevelWinCounter", LevelWinCounter);
    v("LevelLooseCounter", LevelLooseCounter);
    v("ScorePanel", ScorePanel);
    v("ScoreText", ScoreText);
    v("SubLevelPanel", SubLevelPanel);
    v("SubCurrentLevel", SubCurrentLevel);
    v("SubNextLevel", SubNextLevel);
    v("SubLevelProgress", SubLevelProgress);
    v("StartCounterObject", StartCounterObject);
    v("StartCounterText", StartCounterText);
    v("PauseDialogue", PauseDialogue);
    v("ExitDialogue", ExitDialogue);
    v("RewardPanel", RewardPanel);
    v("RewardText", RewardText);
    v("GameWinDialogue", GameWinDialogue);
    v("GameWinTitleObject", GameWinTitleObject);
    v("SubLevelWinTitleObject", SubLevelWinTitleObject);
    v("GameWinMenuButton", GameWinMenuButton);
    v("GameWinNextButton", GameWinNextButton);
    v("GameLooseDialogue", GameLooseDialogue);
    v("ReviveButton", ReviveButton);
    v("ReviveFill", ReviveFill);
  }

 private:
  void InitializeVariables();
  void InitializeUI();
  void ActivatePlayer();
  void SpawnPlayer();
  void AskReview();
  engine::Routine WinDialogue();
  engine::Routine LooseDialogue();

  engine::Ref<engine::GameObject> currentPlayerObj;
  int currentPlayer = 0;
  int currentLevel = 1;
  int startCounter = 3;
  int currentSublevel = 0;
  int reviveCounter = 0;
  int rewardAmount = 0;
  int currentWinCounter = 1;
  int currentLooseCounter = 1;
  bool GameEnded = false;
  float elapsedTime = 0, startTime = 0;
  engine::RoutineHandle counterRoutine_;
};

// A button that needs a rewarded video: Press shows one (or the controller's "AD UNAVAILABLE"
// alert), and when the video is watched to the end the controller revives (replays the level)
// or skips it.
class KVN_RewardedAction : public engine::Behaviour {
  ENGINE_OBJECT(KVN_RewardedAction)

 public:
  enum class Reward { Revive = 0, Skip = 1 };
  Reward reward = Reward::Revive;
  engine::Ref<KVN_GamePlay> controller;

  void Press();
  void OnDisable() override;

  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
    v("reward", reward);
    v("controller", controller);
  }

 private:
  void Completed();
  bool waiting_ = false;
};

// A demonstration component for user-interface controls.
class KVN_Demo : public engine::Behaviour {
  ENGINE_OBJECT(KVN_Demo)

 public:
  void UpdateScore(int Score) { GameManager::Instance().UpdateScore(Score); }
  void GameWin() { GameManager::Instance().GameWin(); }
  void GameLoose() { GameManager::Instance().GameLoose(); }
  // Opens the virtual store with the game running on, or warns that there is none.
  void OpenStore();
  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
  }
};

void RegisterPlayTypes();

}  // namespace Tovanworks::Kelvane::Generic

ENGINE_ENUM_NAMES(Tovanworks::Kelvane::Generic::KVN_RewardedAction::Reward,
                  {Tovanworks::Kelvane::Generic::KVN_RewardedAction::Reward::Revive, "Revive"},
                  {Tovanworks::Kelvane::Generic::KVN_RewardedAction::Reward::Skip, "Skip"})
