#pragma once
// Engine: owns the loaded scenes, the clock, the update lists, the routines and the subsystems
// (rendering, physics, audio, ...) that modules plug in, and runs one frame per Step().
// Exactly one Engine exists while the game or a test runs; the static services (Time,
// SceneManager, Resources, Prefs, Application) reach it through Engine::Get().
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/component.h"
#include "engine/core/game_object.h"
#include "engine/core/scene.h"

namespace engine {

struct EngineConfig {
  bool headless = true;
  std::filesystem::path dataDir;       // empty: the user's data directory for the product
  std::filesystem::path resourcesDir;  // empty: the build's resources directory
  std::uint32_t seed = 0;
  bool seeded = false;
};

// A module's hook into the frame. All calls come on the main thread, in the order listed.
class Subsystem {
 public:
  virtual ~Subsystem() = default;
  virtual void BeginFrame() {}          // before anything else: input, window events, network
  virtual void FixedStep(float dt) {}   // after each FixedUpdate pass: physics and its contacts
  virtual void Render() {}              // after LateUpdate
  virtual void EndFrame() {}            // after end-of-frame routines and destruction
  virtual void OnSceneLoaded(Scene& scene) {}
  virtual void OnSceneUnloading(Scene& scene) {}
  virtual void OnObjectDestroying(GameObject& object) {}
  // The application went to the background (true) or came back (false), before behaviours hear it.
  virtual void OnApplicationPause(bool paused) {}
};

class Engine {
 public:
  explicit Engine(EngineConfig config = {});
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  static Engine& Get();
  static Engine* TryGet();

  const EngineConfig& config() const { return config_; }

  // Runs one frame that lasted `realDelta` seconds of real time.
  void Step(double realDelta);
  // Steps with the simulated delta until `frames` frames ran or Quit was asked.
  void RunFrames(int frames, double realDelta = 1.0 / 60.0);

  template <class T>
  T* AddSubsystem(std::unique_ptr<T> subsystem) {
    T* raw = subsystem.get();
    subsystems_.push_back(std::move(subsystem));
    ++subsystemsAdded_;
    return raw;
  }
  // The first subsystem that is a T. Sounds, events and components ask for theirs many times a
  // frame, and each dynamic_cast compares type names across the shared libraries, so the answer
  // (also "none") is kept per type until the next subsystem is added.
  template <class T>
  T* GetSubsystem() const {
    auto search = [this] {
      for (const auto& s : subsystems_)
        if (auto* t = dynamic_cast<T*>(s.get())) return t;
      return static_cast<T*>(nullptr);
    };
    if (!cacheSubsystems_) return search();
    const std::size_t slot = SubsystemSlot<T>();
    if (slot >= subsystemCache_.size()) subsystemCache_.resize(slot + 1);
    CachedSubsystem& cached = subsystemCache_[slot];
    if (cached.added != subsystemsAdded_) cached = {subsystemsAdded_, search()};
    return static_cast<T*>(cached.found);
  }

  // The run's report (--report): modules add their sections.
  nlohmann::ordered_json& report() { return report_; }

  // --- used by the object model; system code calls the free functions below ------------------
  GameObject* CreateObject(std::string name, Scene* scene, Transform* parent);
  GameObject* Clone(const GameObject& original, Transform* parent, const Vector3* position,
                    const Quaternion* rotation, std::unordered_map<const Object*, Object*>* map);
  void MarkForDestroy(Object* object, float delay);
  void DestroyNow(GameObject* object);
  void DestroyNow(Component* component);
  void OnActiveChanged(GameObject* object, bool nowActive);
  void OnComponentAdded(Component* component);
  void OnComponentEnabledChanged(Component* component);
  void KeepAcrossLoads(GameObject* object);

  Scene* activeScene() const { return active_; }
  Scene* templateStore() const { return templates_.get(); }
  Scene* persistentScene();
  std::vector<Scene*> loadedScenes() const;
  Scene* NewScene(const std::string& name);

  bool LoadSceneNow(const std::string& name);
  bool LoadSceneFromText(const std::string& name, const std::string& text);
  bool RequestSceneLoad(const std::string& name);
  std::shared_ptr<SceneLoadOperation> RequestSceneLoadAsync(const std::string& name);
  void RegisterScene(const std::string& name, std::string json);
  std::optional<std::string> SceneSource(const std::string& name) const;
  Event<Scene*, Scene*> activeSceneChanged;
  Event<Scene*> sceneLoaded;

  void NotifyPause(bool paused);

  // --- clock -----------------------------------------------------------------------------------
  struct Clock {
    double time = 0, delta = 0, unscaledTime = 0, unscaledDelta = 0, realtime = 0;
    double fixedTime = 0, fixedAccumulator = 0;
    float fixedDelta = 0.02f, timeScale = 1, maximumDelta = 1.0f / 3.0f;
    int frameCount = 0;
    int timeHolds = 0;  // live GameTimeHolds; game time stands still while any is
    bool inFixed = false;
  };
  Clock& clock() { return clock_; }
  int targetFrameRate = 60;
  bool quitRequested = false;
  bool paused = false;
  const std::string& dataPath() const { return dataPath_; }
  const std::filesystem::path& resourcesPath() const { return resourcesPath_; }

  // --- routines --------------------------------------------------------------------------------
  RoutineHandle StartRoutine(Behaviour* owner, Routine routine);
  void StopRoutine(const RoutineHandle& handle);
  void StopRoutinesOf(const Behaviour* owner);

  struct Internals;
  Internals& internals() { return *internals_; }

 private:
  void RunPendingStarts();
  void RunFixedSteps();
  void ResumeRoutines(int phase);
  void ProcessDestroys();
  void ProcessSceneLoads();
  void ActivateTree(GameObject* object);
  void DeactivateTree(GameObject* object);
  void Enable(Component* c);
  void Disable(Component* c);
  void Unload(Scene* scene);
  void CompactBehaviours();
  template <class F>
  void ForEachBehaviour(F&& f);

  EngineConfig config_;
  std::string dataPath_;
  std::filesystem::path resourcesPath_;
  Clock clock_;
  std::vector<std::unique_ptr<Subsystem>> subsystems_;
  // GetSubsystem's answers, by a number given to each type asked for; valid while `added` is
  // subsystemsAdded_.
  struct CachedSubsystem {
    std::uint64_t added = 0;
    void* found = nullptr;  // the T*
  };
  static std::size_t NextSubsystemSlot();
  template <class T>
  static std::size_t SubsystemSlot() {
    static const std::size_t slot = NextSubsystemSlot();
    return slot;
  }
  std::uint64_t subsystemsAdded_ = 1;
  bool cacheSubsystems_ = true;  // off while the engine is destroyed
  mutable std::vector<CachedSubsystem> subsystemCache_;
  std::vector<std::unique_ptr<Scene>> scenes_;  // loaded, in load order
  std::unique_ptr<Scene> persistent_;
  std::unique_ptr<Scene> templates_;
  Scene* active_ = nullptr;
  int nextSceneHandle_ = 1;
  nlohmann::ordered_json report_ = nlohmann::ordered_json::object();
  std::unique_ptr<Internals> internals_;
};

// --- the object model's free functions, as the host engine offers them -------------------------

// A deep copy of `original` and its descendants: components and their fields are copied, and
// every reference into the copied hierarchy points at the copy. The copy is placed under `parent`
// (keeping the original's local values) or, without a parent, at the root of the active scene.
GameObject* Instantiate(const GameObject* original, Transform* parent = nullptr);
// The same, placed at a world position and rotation.
GameObject* Instantiate(const GameObject* original, const Vector3& position, const Quaternion& rotation,
                        Transform* parent = nullptr);
// Clones the component's object and returns the copy's matching component.
template <class T>
  requires std::is_base_of_v<Component, T>
T* Instantiate(const T* original, Transform* parent = nullptr) {
  std::unordered_map<const Object*, Object*> map;
  Engine::Get().Clone(*original->gameObject(), parent, nullptr, nullptr, &map);
  return static_cast<T*>(map.at(original));
}
template <class T>
  requires std::is_base_of_v<Component, T>
T* Instantiate(const T* original, const Vector3& position, const Quaternion& rotation, Transform* parent = nullptr) {
  std::unordered_map<const Object*, Object*> map;
  Engine::Get().Clone(*original->gameObject(), parent, &position, &rotation, &map);
  return static_cast<T*>(map.at(original));
}

// Destroys a game object (with its descendants) or a component at the end of the frame, or after
// `delaySeconds` of game time. Destroying something already destroyed does nothing.
void Destroy(Object* object, float delaySeconds = 0);
// At once; only for objects the caller owns outright (tests, editors). Never inside callbacks.
void DestroyImmediate(Object* object);

// The first component of type T on an active object of the loaded scenes.
template <class T>
T* FindObjectOfType(bool includeInactive = false);
template <class T>
std::vector<T*> FindObjectsOfType(bool includeInactive = false);

namespace detail {
// Visits objects of the loaded scenes, roots first, depth first; stops when f returns true.
void ForEachLoadedObject(const std::function<bool(GameObject*)>& f, bool includeInactive);
}

template <class T>
T* FindObjectOfType(bool includeInactive) {
  T* found = nullptr;
  detail::ForEachLoadedObject(
      [&](GameObject* go) {
        if (go->IsPendingDestroy()) return false;
        found = go->GetComponent<T>();
        return found != nullptr;
      },
      includeInactive);
  return found;
}

template <class T>
std::vector<T*> FindObjectsOfType(bool includeInactive) {
  std::vector<T*> out;
  detail::ForEachLoadedObject(
      [&](GameObject* go) {
        if (go->IsPendingDestroy()) return false;
        for (T* c : go->GetComponents<T>()) out.push_back(c);
        return false;
      },
      includeInactive);
  return out;
}

}  // namespace engine
