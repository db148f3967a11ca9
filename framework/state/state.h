#pragma once
// framework/state: the process-wide game state (GameManager), the persisted progress record
// (SaveData with PlayerData and LevelState) and its file (KVN_SaveSystem), and Singleton<T>.
//
// The save file is "SavedGame.json" in the persistent data directory: one JSON object with the
// SaveData keys in declaration order, pretty-printed, every float in its shortest form that reads
// back to the identical float, and "hashOfSaveData" = SHA-256 (64 lower-case hex digits) of the
// hash record's JSON. A file whose covered fields or hash were edited, or that is not a JSON
// object of the right field types, resets progress.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/core.h"
#include "framework/shared/shared.h"

// The lookup of a scene component of which one is expected alive (see engine/core/singleton.h).
template <class T>
using Singleton = engine::Singleton<T>;

namespace Tovanworks::Kelvane::Generic {

// One player character's unlock state.
struct PlayerData {
  bool isUnlocked = false;

  template <class V>
  void Visit(V& v) {
    v("isUnlocked", isUnlocked);
  }
  bool operator==(const PlayerData&) const = default;
};

// One placed object of the saved level layout.
struct LevelState {
  engine::Vector3 pos{0, 0, 0};          // world position, metres
  int colorId = -1;                      // colour index into the level's materials
  bool isBucket = false;                 // a cup
  engine::Vector2 boxBallCount{-1, -1};  // ball box: x columns, y rows; otherwise (-1, -1)
  int holeId = -1;                       // special-hole type, -1 when not a hole

  LevelState() = default;
  LevelState(engine::Vector3 pos_, int colorId_, bool isBucket_, int holeId_, engine::Vector2 boxBallCount_)
      : pos(pos_), colorId(colorId_), isBucket(isBucket_), boxBallCount(boxBallCount_), holeId(holeId_) {}

  template <class V>
  void Visit(V& v) {
    v("pos", pos);
    v("colorId", colorId);
    v("isBucket", isBucket);
    v("boxBallCount", boxBallCount);
    v("holeId", holeId);
  }
  bool operator==(const LevelState&) const = default;
};

// The persisted progress record. SaveData::Instance is the current record: absent until the first
// GameManager::InitializeGame, then always present (replaced only by a reset). Change its fields
// and call KVN_SaveSystem::SaveProgress to keep them.
class SaveData {
 public:
  static inline std::shared_ptr<SaveData> Instance;

  float MusicVolume = 1;  // 0..1
  float SFXVolume = 1;    // 0..1
  int Level = 1;          // counted from 1
  int SubLevel = 0;
  int Coins = 0;
  int Gems = 0;
  int RateCounter = 0;
  std::vector<PlayerData> PlayersData;
  int TovanAdsCounter = 0;
  int TovanAdsConditionalCounter = 0;  // cycles 1..6
  std::vector<Generic::LevelState> LevelState;
  std::string hashOfSaveData;

  SaveData() = default;
  // The defaults, then these seven (the fields the hash covers).
  SaveData(int level, int sublevel, int coins, std::vector<PlayerData> playersData, int tovanAdsCounter,
           int tovanAdsConditionalCounter, std::vector<Generic::LevelState> levelState);

  // The current record, made by GameManager::InitializeGame first when there is none yet.
  static SaveData& CurrentRecord();

  // The hash record of the current record: defaults plus the seven covered fields.
  static SaveData SaveObjectCreator();

  // Currency operations on the current record; each saves. Remove leaves the balance unchanged
  // when it would go below 0 (and still saves); callers check the balance first. Sums saturate at
  // the int range instead of wrapping. Without a current record they log an error and do nothing.
  static void AddCoins(int C);
  static void RemoveCoins(int coinsAmount);
  static void AddGems(int gemsAmount);
  static void RemoveGems(int gemsAmount);
  // A negative coin or gem balance (no play makes one; an edited file can) is set to 0 and saved,
  // with one warning naming `who`. False when both were at or above 0.
  static bool MendNegativeBalances(std::string_view who);

  template <class V>
  void Visit(V& v) {
    v("MusicVolume", MusicVolume);
    v("SFXVolume", SFXVolume);
    v("Level", Level);
    v("SubLevel", SubLevel);
    v("Coins", Coins);
    v("Gems", Gems);
    v("RateCounter", RateCounter);
    v("PlayersData", PlayersData);
    v("TovanAdsCounter", TovanAdsCounter);
    v("TovanAdsConditionalCounter", TovanAdsConditionalCounter);
    v("LevelState", LevelState);
    v("hashOfSaveData", hashOfSaveData);
  }
};

// The save file. All operations act on SaveData::Instance and run on the main thread.
class KVN_SaveSystem {
 public:
  static constexpr const char* kFileName = "SavedGame.json";

  // Pretty-printed JSON of the hash record.
  static std::string SaveObjectJSON();
  // SHA-256 of the UTF-8 bytes, as 64 lower-case hex digits in digest order.
  static std::string HashGenerator(const std::string& saveContent);
  // Sets the current record's hash and writes the record. The write replaces the file atomically
  // (temporary file, flush, rename, flush of the directory): a crash leaves the old or the new
  // file. A failed write logs an error, keeps the record in memory and the previous file on disk.
  // Writes nothing while the last load could not read the file. Returns whether the file was
  // written and flushed.
  static bool SaveProgress();
  // Loads the file over the current record; creates it when missing; resets progress when it was
  // read whole and was edited or is not a save record. A file that cannot be read whole (no
  // permission, an I/O error, not a regular file, over 1 MiB) is left as it is: the record keeps
  // its defaults, one error line says why, and no save or delete touches the file in this run.
  static void LoadProgress();
  // Deletes the save file if it exists (not one that this run could not read).
  static void DeleteProgress();

  // The record as the save file holds it (also used for the hash record).
  static std::string Serialize(const SaveData& record);
  // Reads save-file text over `record` (present keys replace fields, missing keys keep them).
  // False, with `record` in an unspecified state, when the text is not a JSON object or a field
  // has the wrong type or range.
  static bool Deserialize(std::string_view text, SaveData& record);

  // Tests: asked before each step of every later write; returning true simulates a crash there.
  static void SetCrashHookForTests(std::function<bool(engine::files::WriteStep)> hook);

 private:
  static std::string GetSavePath();
};

// The level controller of the loaded gameplay scene, as GameManager reaches it (KVN_GamePlay
// derives from it).
class LevelController : public engine::Behaviour {
 public:
  virtual void GameWin() = 0;
  virtual void GameLoose() = 0;
  // Refreshes the score text from GameManager::Score.
  virtual void UpdateScore() = 0;
};

using onGameInitialized = engine::Event<>;
using onStartCounterCompleted = engine::Event<>;

// The process-wide game state: one instance, made on first use of Instance() (which also makes
// the fader object and, when the scene has none, the mediation facade object) and kept for the
// life of the engine. Nothing here is saved.
class GameManager {
 public:
  static GameManager& Instance();

  onGameInitialized OnGameInitialized;
  // Raised when the level controller's start counter runs out.
  onStartCounterCompleted OnStartCounterCompleted;
  int CurrentLevel = 1;
  int CurrentPlayer = 0;  // selected player character; every run starts with 0
  int Score = 0;          // score of the level in play
  int PlayCount = 0;      // finished levels counted for the rate-us cadence
  bool dontShowRateUsInSession = false;
  bool ReloadGame = false;  // reopen the gameplay panel directly after a reload
  Scenes NextSceneToLoad = Scenes::SplashScreen;

  // Makes the "FadeSystem" object with the FadeSystem component, then, only when no Nimbrel
  // component is in the loaded scenes, a "Nimbrel" object with one. A component type not yet
  // registered is skipped with a warning.
  void CreateGameObjects();
  // Loads (or creates) the save file the first time; raises OnGameInitialized on every call.
  void InitializeGame();
  // Finds the loaded scene's level controller.
  void InitializeGC();
  // True while a live KVN_SFXController exists; check it before asking for any sound.
  bool IsSFXControllerAvailable();
  void StartCounterComplete();
  // Adds to Score and asks the level controller to refresh its score text.
  void UpdateScore(int ScoreValue);
  // Forward to the level controller; without one, a warning and nothing else.
  void GameWin();
  void GameLoose();

  GameManager(const GameManager&) = delete;
  GameManager& operator=(const GameManager&) = delete;
  ~GameManager();

 private:
  GameManager();
  static void ResetProcessState();

  engine::Ref<LevelController> GC;
  static inline std::unique_ptr<GameManager> instance_;
};

}  // namespace Tovanworks::Kelvane::Generic
