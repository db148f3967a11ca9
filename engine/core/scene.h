#pragma once
// Scene: a set of root objects loaded together. The SceneManager replaces all loaded scenes on a
// load; objects marked with DontDestroyOnLoad live in a scene of their own that is never unloaded.
#include <memory>
#include <string>
#include <vector>

#include "engine/core/event.h"
#include "engine/core/game_object.h"
#include "engine/core/routine.h"

namespace engine {

class Scene {
 public:
  Scene(std::string name, int handle, bool running);
  ~Scene();
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  const std::string& name() const { return name_; }
  int handle() const { return handle_; }
  // A running scene's objects get their lifecycle calls; the template store's do not.
  bool running() const { return running_; }
  bool isLoaded() const { return loaded_; }

  // In order; the reference is good until roots are added or removed.
  const std::vector<GameObject*>& GetRootGameObjects() const {
    if (holes_) Compact();
    return roots_;
  }
  std::size_t objectCount() const { return objects_.size(); }
  // Every object of the scene, roots and descendants, in no particular order.
  template <class F>
  void ForEachObject(F&& f) const {
    for (const auto& o : objects_) f(o.get());
  }

 private:
  friend class Engine;
  friend class GameObject;
  friend class Transform;
  friend class SceneLoader;

  GameObject* Adopt(std::unique_ptr<GameObject> object);
  // `root`: the object may still be in the root list. Callers that already took it out say false,
  // which spares a search of the whole list (thousands of roots in a level).
  std::unique_ptr<GameObject> Release(GameObject* object, bool root);
  void AddRoot(GameObject* object, int index = -1);
  // Constant time: each root knows its slot, and a removed root leaves a hole that the next read
  // of the list (or too many holes) closes, keeping the order.
  void RemoveRoot(GameObject* object);
  void Compact() const;

  std::string name_;
  int handle_;
  bool running_;
  bool loaded_ = true;
  std::vector<std::unique_ptr<GameObject>> objects_;
  mutable std::vector<GameObject*> roots_;  // nullptr: a removed root's hole
  mutable std::size_t holes_ = 0;
};

// A background scene load. progress() rises to 0.9 while loading and stops there until
// allowSceneActivation is true; the scene then replaces the loaded ones at the end of a frame.
class SceneLoadOperation : public AsyncOperation {
 public:
  bool isDone() const override { return done_; }
  float progress() const override { return progress_; }
  bool allowSceneActivation = true;

 private:
  friend class Engine;
  std::string name_;
  int stage_ = 0;
  float progress_ = 0;
  bool done_ = false;
  bool failed_ = false;
};

class SceneManager {
 public:
  // Loads the scene of that name ("scenes/<name>.json" under the resources, or one registered
  // with RegisterScene), replacing all loaded scenes at the end of the current frame. Returns
  // false, with a logged error, when no such scene exists.
  static bool LoadScene(const std::string& name);
  static std::shared_ptr<SceneLoadOperation> LoadSceneAsync(const std::string& name);
  // Makes `json` (scene file contents) loadable under `name`; for tests and generated scenes.
  static void RegisterScene(const std::string& name, std::string json);
  static bool SceneExists(const std::string& name);

  static Scene* GetActiveScene();
  static int sceneCount();
  static Scene* GetSceneAt(int index);

  // (previous active scene, new active scene); raised after the new scene's Awake/OnEnable calls.
  static Event<Scene*, Scene*>& activeSceneChanged();
  static Event<Scene*>& sceneLoaded();
};

// Keeps the root of `object` alive across scene loads.
void DontDestroyOnLoad(GameObject* object);

}  // namespace engine
