// The level controller: one attempt at a level on the gameplay panel.
//
// [SECTION] start of an attempt
// [SECTION] win, loss, rewards, review cadence
// [SECTION] gameplay buttons
// [SECTION] KVN_RewardedAction, registration
#include <algorithm>
#include <limits>

#include "engine/platform/platform.h"
#include "engine/sdk/sdk.h"
#include "framework/audio/audio.h"
#include "framework/flow/flow.h"
#include "framework/play/play.h"
#include "framework/settings/settings.h"
#include "framework/store/store.h"
#include "mediation/nimbrel.h"
#include "mediation/policy/policy.h"

namespace Tovanworks::Kelvane::Generic {
namespace {
using Settings::KVNSettings;

// Runs one attempt at a level, from the panel being enabled to the win or loss dialog, and the
// buttons that pause, replay or skip it. OnEnable subscribes InitializeController, which resets
// the attempt's state from the save record, sets up the panel and places the player, and then
// starts the puzzle. GameWin or GameLoose closes the attempt once, guarded by GameEnded, and
// starts a delayed routine that shows the dialog, pays coins and asks for an ad. The members hold
// the attempt's own copy of the level, while SaveData holds the progress that the win routine
// moves on. KVN_RewardedAction waits for a completed video before it calls SkipLevel or
// ReloadGame.
KVN_SFXController* Sfx() {
  return GameManager::Instance().IsSFXControllerAvailable() ? KVN_SFXController::Instance() : nullptr;
}
void Show(const engine::Ref<engine::GameObject>& o, bool on) {
  if (o) o->SetActive(on);
}
// Initialises the game on demand when no record exists yet, so callers need no null check. The
// dereference relies on InitializeGame having set SaveData::Instance.
SaveData& Record() {
  if (!SaveData::Instance) GameManager::Instance().InitializeGame();
  return *SaveData::Instance;
}
// Adds in long long and clamps to the int range, because signed overflow in int is undefined. For
// example 2147483647 + 1 stays 2147483647 instead of turning into a negative level or balance.
int SaturatingAdd(int a, int b) {
  const long long sum = static_cast<long long>(a) + b;
  return static_cast<int>(std::clamp<long long>(sum, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}
// The puzzle is a layer above this library: its level is started through its registered action.
void StartPuzzle() {
  // The class is matched by its type name, and the first match ends the search, so a second
  // LevelManager in the loaded scenes is not started.
  for (engine::Component* c : engine::FindObjectsOfType<engine::Component>())
    if (std::string_view(c->TypeName()) == "LevelManager") {
      if (const engine::ui::Action* start = engine::ui::FindAction("LevelManager", "StartGame")) (*start)(*c, "");
      return;
    }
  engine::Log::Warning("KVN_GamePlay: no LevelManager in the loaded scenes; no level was started");
}
}  // namespace

// =============================================================================================
// [SECTION] start of an attempt

void KVN_GamePlay::OnEnable() {
  GameManager& gm = GameManager::Instance();
  // Subscribed before InitializeGame, so that an event raised during that call already finds its
  // listener.
  gm.OnGameInitialized.Add(this, &KVN_GamePlay::InitializeController);
  gm.InitializeGame();
  gm.InitializeGC();
  AdsManager::HideBanner();
  if (KVN_SFXController* sfx = Sfx()) sfx->CrossFadeMusicLoop(SoundType::GamePlayMusic);
  // Taken anew for each attempt; GameWin and GameLoose subtract it to report the duration.
  startTime = engine::Time::time();
  engine::sdk::Analytics().AddProgressionEvent(engine::sdk::ProgressionStatus::Start,
                                               "Level " + std::to_string(currentLevel));
  StartPuzzle();
}

void KVN_GamePlay::OnDisable() {
  // A controller that never initialised must not stay subscribed past its panel.
  GameManager::Instance().OnGameInitialized.Remove(this, &KVN_GamePlay::InitializeController);
}

void KVN_GamePlay::InitializeController() {
  // Unsubscribes first, so a later raise of the event cannot reset an attempt that is already
  // running.
  GameManager::Instance().OnGameInitialized.Remove(this, &KVN_GamePlay::InitializeController);
  // The order matters: the panel setup reads currentSublevel, ActivatePlayer reads currentPlayer,
  // and SpawnPlayer moves the object that ActivatePlayer has chosen.
  InitializeVariables();
  InitializeUI();
  ActivatePlayer();
  SpawnPlayer();
}

// Mends the record in memory and then copies it into the attempt's members. Nothing is written to
// disk here; the mended values go out with the next SaveProgress.
void KVN_GamePlay::InitializeVariables() {
  GameManager& gm = GameManager::Instance();
  SaveData& record = Record();
  // An edited or old save can hold values no play produces; start from the nearest sound one.
  if (record.Level < 1) {
    engine::Log::Warningf("KVN_GamePlay: saved Level {} is below 1; playing level 1", record.Level);
    record.Level = 1;
  }
  if (record.SubLevel < 0) {
    engine::Log::Warningf("KVN_GamePlay: saved SubLevel {} is negative; starting from 0", record.SubLevel);
    record.SubLevel = 0;
  }
  gm.Score = 0;
  startCounter = 3;
  rewardAmount = 0;
  // Reopens the guard that GameWin and GameLoose close, so the next result counts again.
  GameEnded = false;
  currentSublevel = record.SubLevel;
  currentLevel = record.Level;
  currentPlayer = gm.CurrentPlayer;
}

// Hides what an earlier attempt on the same panel may have left visible, then shows the parts that
// the Enable switches ask for. The Next button belongs to the sub-level system, while the Menu
// button is shown either way.
void KVN_GamePlay::InitializeUI() {
  for (const Ui* o : {&PauseDialogue, &ExitDialogue, &GameLooseDialogue, &GameWinDialogue, &ReviveButton, &RewardPanel,
                      &GameWinTitleObject, &SubLevelWinTitleObject})
    Show(*o, false);
  if (EnableSublevelSystem) {
    UpdateSubLevelUI();
    Show(SubLevelPanel, true);
    Show(GameWinMenuButton, true);
    Show(GameWinNextButton, true);
  } else {
    Show(SubLevelPanel, false);
    Show(GameWinNextButton, false);
    Show(GameWinMenuButton, true);
  }
  if (EnableStartCounter) {
    Show(StartCounterObject, true);
    counterRoutine_ = StartRoutine(StartCounter());
  } else {
    Show(StartCounterObject, false);
  }
  Show(ScorePanel, EnableScoring);
}

// Puts one player object on show. An index outside the list falls back to 0 for this attempt
// without changing GameManager::CurrentPlayer, so with 3 players an index of 3 shows player 0.
void KVN_GamePlay::ActivatePlayer() {
  if (Players.empty()) {
    engine::Log::Error("No Players have been assigned in the inspector !");
    return;
  }
  // Turned off before the chosen one is turned on, since the chosen object is in this list too.
  // Without the switch, the other objects keep the state the scene gave them.
  if (DeactivateOnStart)
    for (const auto& p : Players) Show(p.PlayerObject, false);
  if (currentPlayer < 0 || currentPlayer >= static_cast<int>(Players.size())) {
    engine::Log::Warningf("KVN_GamePlay: player {} is not in the list of {}; showing player 0", currentPlayer,
                          Players.size());
    currentPlayer = 0;
  }
  currentPlayerObj = Players[static_cast<std::size_t>(currentPlayer)].PlayerObject;
  Show(currentPlayerObj, true);
}

void KVN_GamePlay::SpawnPlayer() {
  // Without random spawning, points or a player object, the player stays where the scene put it.
  if (!RandomSpawn || SpawnPoints.empty() || !currentPlayerObj) return;
  // The list size is passed as the upper bound, so the index needs Range to exclude it: with 3
  // points the valid results are 0, 1 and 2.
  engine::Transform* point = SpawnPoints[static_cast<std::size_t>(
                                             engine::Random::Range(0, static_cast<int>(SpawnPoints.size())))]
                                 .get();
  if (!point) return;
  currentPlayerObj->transform()->SetPosition(point->position());
  currentPlayerObj->transform()->SetRotation(point->rotation());
}

// The bar shows the sub-levels won as a share of the total, so 1 of 3 fills a third. It reads the
// currentSublevel member, which must be updated before this call; a total of 0 or less gives an
// empty bar instead of a division by zero.
void KVN_GamePlay::UpdateSubLevelUI() {
  const SaveData& record = Record();
  if (SubCurrentLevel) SubCurrentLevel->SetText(std::to_string(record.Level));
  if (SubNextLevel) SubNextLevel->SetText(std::to_string(record.Level + 1));
  if (SubLevelProgress)
    SubLevelProgress->SetFillAmount(TotalSubLevels > 0 ? static_cast<float>(currentSublevel) / TotalSubLevels : 0.0f);
}

// Shows each of the four steps for one second, "GO" included, so StartCounterComplete is reached
// after about four seconds. The waits use real time, so a changed time scale does not stretch
// them.
engine::Routine KVN_GamePlay::StartCounter() {
  for (const char* step : {"3", "2", "1", "GO"}) {
    if (StartCounterText) StartCounterText->SetText(step);
    if (KVN_SFXController* sfx = Sfx()) sfx->PlaySingleSFX(SoundType::CountDown);
    co_await engine::WaitForSecondsRealtime(1);
  }
  Show(StartCounterObject, false);
  GameManager::Instance().StartCounterComplete();
}

void KVN_GamePlay::UpdateScore() {
  if (ScoreText) ScoreText->SetText(std::to_string(GameManager::Instance().Score));
}

// =============================================================================================
// [SECTION] win, loss, rewards, review cadence

void KVN_GamePlay::GameWin() {
  // The first result wins: a second win, or a loss after a win, must not count, pay or report
  // again.
  if (GameEnded) return;
  GameEnded = true;
  SaveData& record = Record();
  if (EnableSublevelSystem) {
    int n = currentSublevel + 1;
    if (n > TotalSubLevels) {
      // A stored SubLevel at or above the total (an edited or old file) would end the attempt with
      // no dialog and no way on: count this win as the level's last sub-level instead.
      engine::Log::Warningf("KVN_GamePlay: saved SubLevel {} is at or above the {} sub-levels; this win ends level {}",
                            currentSublevel, TotalSubLevels, record.Level);
      n = TotalSubLevels;
    }
    // The member and the record move together, because IsSublevelCompleted compares the member
    // while the next attempt starts from the record.
    currentSublevel = n;
    record.SubLevel = n;
    UpdateSubLevelUI();
  }
  GameManager& gm = GameManager::Instance();
  // Review cadence, counted in PlayCount, which losses raise as well. The block is skipped as a
  // whole when prompts are off for the session, so wins do not raise the counter then.
  if (!gm.dontShowRateUsInSession) {
    int& P = gm.PlayCount;
    // This is the saved RateCounter, not the member of the same name. It is non-zero once
    // UserRatedApp has stored an interval and then takes precedence over both other branches.
    const int R = record.RateCounter;
    if (R != 0) {
      // With R = 10 this holds at P = 9, 19, 29, which is every tenth count.
      if (P % R == R - 1) AskReview();
    } else if (!firstReviewAsked) {
      // With the default interval of 2 this holds at P = 1, the second count from zero.
      if (P == FirstRateDisplayInterval - 1) {
        AskReview();
        firstReviewAsked = true;
        // The increment below turns -1 into 0, so the member RateCounter's interval is counted
        // afresh from the first prompt.
        P = -1;
      }
    } else if (RateCounter != 0 && P % RateCounter == RateCounter - 1) {
      AskReview();
    }
    ++P;
  }
  elapsedTime = engine::Time::time() - startTime;
  auto& analytics = engine::sdk::Analytics();
  // Sent before WinDialogue starts, while the record still holds the level just played.
  analytics.AddProgressionEvent(engine::sdk::ProgressionStatus::Complete, "Level " + std::to_string(record.Level));
  analytics.AddDesignEvent("Levels:Duration:" + std::to_string(currentLevel), elapsedTime);
  StartRoutine(WinDialogue());
}

// Carries out the win after the delay. The level moves on in the record alone, and currentLevel
// keeps the level just played, which CalculateRewards still needs as its multiplier.
engine::Routine KVN_GamePlay::WinDialogue() {
  co_await engine::WaitForSeconds(GameWinDelay);
  Show(GameWinDialogue, true);
  if (KVN_SFXController* sfx = Sfx()) sfx->PlaySingleSFX(SoundType::LevelComplete);
  if (IsSublevelCompleted()) {
    Show(SubLevelWinTitleObject, true);
  } else {
    Record().Level = SaturatingAdd(Record().Level, 1);
    Show(GameWinTitleObject, true);
  }
  if (EnableRewardSystem) CalculateRewards(true);
  // CalculateRewards saves too, but with rewards switched off this is the call that stores the new
  // level. It comes before the ad, so progress is requested to be saved first.
  KVN_SaveSystem::SaveProgress();
  AdsManager::ShowAds(Shared::PlacementNames::LevelComplete);
  ++currentWinCounter;
}

// Despite its plain name this also changes state: when the count has reached TotalSubLevels it
// resets the saved SubLevel to 0 and returns false, which makes WinDialogue advance the level.
// With 3 sub-levels, counts 1 and 2 return true and 3 returns false.
bool KVN_GamePlay::IsSublevelCompleted() {
  if (currentSublevel != TotalSubLevels) return true;
  Record().SubLevel = 0;
  return false;
}

void KVN_GamePlay::AskReview() { engine::platform::RequestReview(); }

void KVN_GamePlay::GameLoose() {
  if (GameEnded) return;
  GameEnded = true;
  StartRoutine(LooseDialogue());
  // The offer depends on a video being available at the moment of the loss. The countdown starts
  // at once and so runs during GameLooseDelay as well.
  if (EnableReviveSystem && AdsManager::IsRewardVideoAvailable()) {
    Show(ReviveButton, true);
    StartRoutine(StartReviveCountdown());
  } else {
    Show(ReviveButton, false);
  }
  ++GameManager::Instance().PlayCount;
  elapsedTime = engine::Time::time() - startTime;
  auto& analytics = engine::sdk::Analytics();
  analytics.AddProgressionEvent(engine::sdk::ProgressionStatus::Fail, "Level " + std::to_string(Record().Level));
  analytics.AddDesignEvent("Levels:Duration:" + std::to_string(currentLevel), elapsedTime);
}

engine::Routine KVN_GamePlay::LooseDialogue() {
  co_await engine::WaitForSeconds(GameLooseDelay);
  Show(GameLooseDialogue, true);
  if (KVN_SFXController* sfx = Sfx()) sfx->PlaySingleSFX(SoundType::LevelFailed);
  if (EnableRewardSystem) CalculateRewards(false);
  AdsManager::ShowAds(Shared::PlacementNames::LevelFailed);
}

// Counts down in one-second steps and then withdraws the revive button. With ReviveCountdown 5 the
// counter runs 4, 3, 2, 1, 0, -1, and the button goes on the sixth step.
engine::Routine KVN_GamePlay::StartReviveCountdown() {
  reviveCounter = ReviveCountdown;
  if (ReviveFill) ReviveFill->SetFillAmount(1);
  for (;;) {
    co_await engine::WaitForSeconds(1);
    --reviveCounter;
    if (ReviveFill)
      ReviveFill->SetFillAmount(ReviveCountdown > 0 ? static_cast<float>(reviveCounter) / ReviveCountdown : 0.0f);
    if (reviveCounter <= -1) break;
  }
  Show(ReviveButton, false);
}

// A win pays BaseAmount times the score or the level played, a loss pays BaseAmount once. With
// BaseAmount 50 on level 4, a level-based win pays 200 and a loss 50. The balance is added with
// saturation and saved before the panel shows the amount.
void KVN_GamePlay::CalculateRewards(bool win) {
  const RewardData& r = GameReward;
  if (win)
    rewardAmount = (r.MultiplierCondition == RewardMultipliers::Score ? GameManager::Instance().Score : currentLevel) *
                   r.BaseAmount;
  else
    rewardAmount = r.BaseAmount;
  SaveData& record = Record();
  record.Coins = SaturatingAdd(record.Coins, rewardAmount);
  KVN_SaveSystem::SaveProgress();
  OverrideRewardsValue(rewardAmount);
  Show(RewardPanel, true);
}

void KVN_GamePlay::OverrideRewardsValue(int rewardVal) {
  if (RewardText) RewardText->SetText(std::to_string(rewardVal));
}

// =============================================================================================
// [SECTION] gameplay buttons

void KVN_GamePlay::PauseGame() {
  AdsManager::ShowAds(Shared::PlacementNames::PauseScreen);
  ButtonPressedSFX();
  Show(PauseDialogue, true);
  if (KVN_SFXController* sfx = Sfx()) sfx->PauseMusicLoop();
  engine::Time::SetTimeScale(KVNSettings::GetPauseTimeScale());
}

void KVN_GamePlay::ResumeGame() {
  engine::Time::SetTimeScale(KVNSettings::GetDefaultTimeScale());
  ButtonPressedSFX();
  Show(PauseDialogue, false);
  if (KVN_SFXController* sfx = Sfx()) sfx->ResumMusicLoop();
}

void KVN_GamePlay::LoadMainMenu() {
  if (KVN_InterfaceController* ui = KVN_InterfaceController::Instance()) ui->ReloadMainMenu(EnableSceneReload);
}

void KVN_GamePlay::ReloadGame() {
  // Set before the interface is called, so that code running during the reload already sees the
  // flag.
  GameManager::Instance().ReloadGame = true;
  if (KVN_InterfaceController* ui = KVN_InterfaceController::Instance()) ui->ReloadGamePlay(EnableSceneReload);
}

// Moves the saved level on without a win: no reward, review count or completion event. The new
// level and the cleared LevelState are saved together before the reload, which starts the next
// attempt from the record.
void KVN_GamePlay::SkipLevel() {
  SaveData& record = Record();
  record.Level = SaturatingAdd(record.Level, 1);
  record.LevelState.clear();
  KVN_SaveSystem::SaveProgress();
  GameManager::Instance().ReloadGame = true;
  if (KVN_InterfaceController* ui = KVN_InterfaceController::Instance()) ui->ReloadGamePlay(EnableSceneReload);
}

void KVN_GamePlay::ShowRewarded() {
  if (AdsManager::IsRewardVideoAvailable()) {
    AdsManager::ShowRewardedVideo();
    return;
  }
  engine::platform::ShowAlert("AD UNAVAILABLE", "Currently no ad is available. Try after some time", {{"Ok", nullptr}});
}

void KVN_GamePlay::UserRatedApp() {
  // A non-zero value here switches GameWin to its first cadence branch, and saving keeps that
  // choice for later runs.
  Record().RateCounter = AfterRatingDisplayInterval;
  KVN_SaveSystem::SaveProgress();
}

void KVN_GamePlay::ButtonPressedSFX() {
  if (KVN_SFXController* sfx = Sfx()) sfx->PlaySingleSFX(SoundType::ButtonPressed);
}

// =============================================================================================
// [SECTION] KVN_RewardedAction, registration

void KVN_RewardedAction::Press() {
  KVN_GamePlay* gc = controller.get();
  if (!gc) return;
  gc->ButtonPressedSFX();
  if (!AdsManager::IsRewardVideoAvailable()) {
    gc->ShowRewarded();  // the "AD UNAVAILABLE" alert
    return;
  }
  // One subscription however often the button is pressed; a second one would run Completed twice
  // for one video and skip two levels. It is made before the video is shown, so the completion
  // cannot arrive unheard.
  if (!waiting_) {
    waiting_ = true;
    Nimbrel::Nimbrel::OnRewardedVideoCompleted.Add(this, &KVN_RewardedAction::Completed);
  }
  gc->ShowRewarded();
}

void KVN_RewardedAction::OnDisable() {
  if (!waiting_) return;
  waiting_ = false;
  Nimbrel::Nimbrel::OnRewardedVideoCompleted.Remove(this, &KVN_RewardedAction::Completed);
}

void KVN_RewardedAction::Completed() {
  // Unsubscribes before acting, so one completed video gives one reward and the button can be
  // pressed again later.
  OnDisable();
  KVN_GamePlay* gc = controller.get();
  if (!gc) return;
  if (reward == Reward::Skip)
    gc->SkipLevel();
  else
    gc->ReloadGame();
}

void KVN_Demo::OpenStore() {
  if (KVN_StoreManager* store = KVN_StoreManager::Instance())
    store->OpenStore(false);
  else
    engine::Log::Warning("StoreManager Instace not found !");
}

void RegisterPlayTypes() {
  engine::TypeRegistry::Register<KVN_GamePlay>();
  engine::TypeRegistry::Register<KVN_RewardedAction>();
  using GP = KVN_GamePlay;
  // These names are the keys by which actions are found, as StartPuzzle does with "StartGame".
  // Renaming a method is harmless, but changing a string breaks whatever refers to it.
  for (auto [name, fn] : std::initializer_list<std::pair<const char*, void (GP::*)()>>{
           {"PauseGame", &GP::PauseGame},
           {"ResumeGame", &GP::ResumeGame},
           {"LoadMainMenu", &GP::LoadMainMenu},
           {"ReloadGame", &GP::ReloadGame},
           {"SkipLevel", &GP::SkipLevel},
           {"ShowRewarded", &GP::ShowRewarded},
           {"UserRatedApp", &GP::UserRatedApp},
           {"ButtonPressedSFX", &GP::ButtonPressedSFX}})
    engine::ui::RegisterAction<GP>(name, fn);
  engine::ui::RegisterAction<KVN_RewardedAction>("Press", &KVN_RewardedAction::Press);
  engine::TypeRegistry::Register<KVN_Demo>();
  engine::ui::RegisterAction<KVN_Demo>("GameWin", &KVN_Demo::GameWin);
  engine::ui::RegisterAction<KVN_Demo>("GameLoose", &KVN_Demo::GameLoose);
  engine::ui::RegisterAction<KVN_Demo>("OpenStore", &KVN_Demo::OpenStore);
  // The argument arrives as text and is copied into a string because atoi needs a terminated one.
  // Text that does not begin with a number gives a score of 0.
  engine::ui::RegisterAction(KVN_Demo::kTypeName, "UpdateScore", [](engine::Object& o, std::string_view arg) {
    if (auto* demo = dynamic_cast<KVN_Demo*>(&o)) demo->UpdateScore(std::atoi(std::string(arg).c_str()));
  });
}

}  // namespace Tovanworks::Kelvane::Generic
