#pragma once
// State of the Engine that only engine/core's own files touch.
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/routine.h"

namespace engine::detail {

struct RoutineState {
  Routine::Handle handle;
  Behaviour* owner = nullptr;
  WaitKind kind = WaitKind::NextFrame;
  double until = 0;
  std::function<bool()> predicate;
  const AsyncOperation* op = nullptr;
  std::weak_ptr<RoutineState> inner;
  int suspendedFrame = 0;
  std::uint64_t suspendedPass = 0;
  bool running = false;
  bool stopped = false;
  bool done = false;
};

}  // namespace engine::detail

namespace engine {

struct Engine::Internals {
  // Behaviours that are enabled on active objects, in enable order; null slots are compacted.
  std::vector<Behaviour*> behaviours;
  std::size_t holes = 0;
  int iterating = 0;
  std::vector<Ref<Behaviour>> pendingStarts;

  std::vector<std::shared_ptr<detail::RoutineState>> routines;
  std::uint64_t routinePass = 1;

  std::vector<Ref<Object>> destroyAtEnd;
  std::vector<std::pair<Ref<Object>, double>> destroyLater;  // (object, game time when due)

  std::optional<std::string> pendingLoad;
  std::vector<std::shared_ptr<SceneLoadOperation>> asyncLoads;
  struct AsyncSource {
    std::string text;
    std::shared_ptr<nlohmann::json> parsed;
  };
  std::unordered_map<const SceneLoadOperation*, AsyncSource> asyncSources;
  std::unordered_map<std::string, std::string> registeredScenes;
  std::vector<std::unique_ptr<Scene>> unloadedScenes;  // kept until the load's events are raised

  // Resources
  std::unordered_map<std::string, std::unique_ptr<Object>> assets;
  std::unordered_map<std::string, GameObject*> templates;
  std::vector<std::string> loading;  // paths being loaded, to stop reference cycles

  // Preferences
  std::optional<nlohmann::json> prefs;
  bool prefsHeld = false;  // prefs.json could not be read: nothing is written over it
};

// Builds object hierarchies from scene and template files.
class SceneLoader {
 public:
  // Deepest nesting of objects a scene or template file may have (a root is at depth 1).
  static constexpr int kMaxDepth = 256;
  // Builds every object of a scene file into `scene` without lifecycle calls. Returns the roots.
  static bool BuildScene(const nlohmann::json& file, Scene& scene, const std::string& source);
  // Builds the single root of a template file into the template store.
  static GameObject* BuildTemplate(const nlohmann::json& file, Scene& store, const std::string& source);
  // Copies `original` and its descendants into `scene` under `parent`, without lifecycle calls,
  // recording original -> copy for every object and component in `map`, then remaps references.
  static GameObject* CloneTree(const GameObject& original, Scene& scene, Transform* parent,
                               std::unordered_map<const Object*, Object*>& map);

 private:
  class FileRefs;
  static GameObject* BuildObject(const nlohmann::json& j, Scene& scene, Transform* parent, FileRefs& refs);
  static void ApplyObjectKeys(const nlohmann::json& j, GameObject* go, FileRefs& refs);
  static void ReadComponentFields(Component& c, const nlohmann::json& fields, FileRefs& refs, const std::string& where);
  static GameObject* CloneInto(const GameObject& src, Scene& scene, Transform* parent,
                               std::unordered_map<const Object*, Object*>& map);
};

}  // namespace engine
