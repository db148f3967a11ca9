/*
 * Keeps the single process-wide game state object and passes score, win and loss calls on to the
 * level controller it has looked up. The first Instance() call registers the teardown, builds the
 * object and then creates the helper scene objects by registered type name. InitializeGame makes
 * and loads the save record before it raises its event. InitializeGC has to find a controller
 * before the forwarding calls reach one; until then they log a warning.
 */
#include "framework/shared/detail/process_state.h"
#include "framework/audio/audio.h"
#include "framework/state/state.h"

namespace Tovanworks::Kelvane::Generic {
namespace {

using Shared::SharedUtils;

// Components of later layers are reached by their registered type name, so this module does not
// depend on them: the fader (FadeSystem) and the ad facade (Nimbrel).
engine::Component* FindComponentNamed(std::string_view typeName, bool includeInactive) {
  engine::Component* found = nullptr;
  engine::detail::ForEachLoadedObject(
      [&](engine::GameObject* go) {
        // Objects already marked for destruction do not count, so a facade on its way out does not
        // stop CreateGameObjects from making a new one.
        if (go->IsPendingDestroy()) return false;
        for (const auto& c : go->components()) {
          if (typeName == c->TypeName()) {
            found = c.get();
            return true;
          }
        }
        return false;
      },
      includeInactive);
  return found;
}

bool AddRegisteredComponent(engine::GameObject* go, const char* typeName) {
  if (!engine::TypeRegistry::Has(typeName)) return false;
  std::unique_ptr<engine::Object> made = engine::TypeRegistry::Create(typeName);
  auto* component = dynamic_cast<engine::Component*>(made.get());
  if (!component) return false;
  // Ownership passes to the Component pointer only after the cast has succeeded; on a failed cast
  // `made` still destroys the object.
  made.release();
  go->AddComponent(std::unique_ptr<engine::Component>(component));
  return true;
}

}  // namespace

GameManager& GameManager::Instance() {
  if (!instance_) {
    Shared::detail::AddProcessReset(&ResetProcessState);
    Shared::detail::TouchProcessState();
    // Constructed before CreateGameObjects runs, so components that ask for Instance in their
    // Awake find this one rather than making a second.
    instance_.reset(new GameManager());
    instance_->CreateGameObjects();
  }
  return *instance_;
}

GameManager::GameManager() { CurrentLevel = 1; }
GameManager::~GameManager() = default;

void GameManager::ResetProcessState() { instance_.reset(); }

void GameManager::CreateGameObjects() {
  engine::GameObject* fader = engine::GameObject::Create("FadeSystem");
  if (!AddRegisteredComponent(fader, "FadeSystem"))
    engine::Log::Warning("GameManager: the FadeSystem component is not available; \"FadeSystem\" has no fader");

  if (FindComponentNamed("Nimbrel", false)) return;
  if (!engine::TypeRegistry::Has("Nimbrel")) {
    engine::Log::Warning("GameManager: the Nimbrel component is not available; no ad facade was created");
    return;
  }
  AddRegisteredComponent(engine::GameObject::Create("Nimbrel"), "Nimbrel");
}

void GameManager::InitializeGame() {
  // LoadProgress fills an existing record, so the record is made first. Later calls skip both
  // steps, so progress held in memory is not overwritten from the file.
  if (!SaveData::Instance) {
    SaveData::Instance = std::make_shared<SaveData>();
    KVN_SaveSystem::LoadProgress();
  }
  if (!OnGameInitialized.empty()) OnGameInitialized.Invoke();
}

void GameManager::InitializeGC() { GC = engine::FindObjectOfType<LevelController>(); }

bool GameManager::IsSFXControllerAvailable() { return KVN_SFXController::Instance() != nullptr; }

void GameManager::StartCounterComplete() {
  if (!OnStartCounterCompleted.empty()) OnStartCounterCompleted.Invoke();
}

void GameManager::UpdateScore(int ScoreValue) {
  // Score changes before the controller is told, because its UpdateScore takes no argument and
  // reads Score. Without a controller the points still count: 10 and then 5 leave 15.
  Score += ScoreValue;
  if (LevelController* gc = GC.get())
    gc->UpdateScore();
  else
    engine::Log::Warning("GameManager: UpdateScore without a level controller (call InitializeGC)");
}

void GameManager::GameWin() {
  if (LevelController* gc = GC.get())
    gc->GameWin();
  else
    engine::Log::Warning("GameManager: GameWin without a level controller (call InitializeGC)");
}

void GameManager::GameLoose() {
  if (LevelController* gc = GC.get())
    gc->GameLoose();
  else
    engine::Log::Warning("GameManager: GameLoose without a level controller (call InitializeGC)");
}

}  // namespace Tovanworks::Kelvane::Generic
