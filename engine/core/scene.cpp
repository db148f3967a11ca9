/*
 * Keeps a scene's objects in an owning, unordered list and its roots in a separate ordered list of
 * plain pointers. Each object stores its slot in both lists, so removal needs no search, and code
 * that moves an entry must update that slot. The SceneManager functions forward to the engine.
 */
#include "engine/core/scene.h"

#include <algorithm>

#include "engine/core/engine.h"

namespace engine {

Scene::Scene(std::string name, int handle, bool running) : name_(std::move(name)), handle_(handle), running_(running) {}

Scene::~Scene() {
  roots_.clear();
  // Children first, so no object outlives its parent's Transform links.
  for (auto& o : objects_) {
    // Links are cut in a full pass before anything is destroyed, so destruction order does not
    // matter.
    o->transform_->children_.clear();
    o->transform_->parent_ = nullptr;
  }
  objects_.clear();
}

GameObject* Scene::Adopt(std::unique_ptr<GameObject> object) {
  GameObject* raw = object.get();
  raw->scene_ = this;
  raw->sceneSlot_ = objects_.size();
  objects_.push_back(std::move(object));
  return raw;
}

// Hands ownership to the caller, or returns null if the object is not in this scene. The last
// object fills the gap: releasing slot 1 of 4 moves slot 3 to slot 1.
std::unique_ptr<GameObject> Scene::Release(GameObject* object, bool root) {
  std::size_t slot = object->sceneSlot_;
  if (slot >= objects_.size() || objects_[slot].get() != object) return nullptr;
  std::unique_ptr<GameObject> owned = std::move(objects_[slot]);
  if (slot + 1 != objects_.size()) {
    objects_[slot] = std::move(objects_.back());
    objects_[slot]->sceneSlot_ = slot;
  }
  objects_.pop_back();
  if (root) RemoveRoot(object);
  object->scene_ = nullptr;
  return owned;
}

void Scene::AddRoot(GameObject* object, int index) {
  // Holes would count as positions and shift the index.
  if (holes_) Compact();
  if (index < 0 || index >= static_cast<int>(roots_.size())) {
    object->rootSlot_ = roots_.size();
    roots_.push_back(object);
    return;
  }
  roots_.insert(roots_.begin() + index, object);
  for (std::size_t i = static_cast<std::size_t>(index); i < roots_.size(); ++i) roots_[i]->rootSlot_ = i;
}

void Scene::RemoveRoot(GameObject* object) {
  const std::size_t slot = object->rootSlot_;
  // A removed root's slot is -1, so removing it twice does nothing.
  if (slot >= roots_.size() || roots_[slot] != object) return;
  roots_[slot] = nullptr;
  object->rootSlot_ = static_cast<std::size_t>(-1);
  ++holes_;
  // With 4 slots, the third removal compacts (6 > 4).
  if (holes_ * 2 > roots_.size()) Compact();
}

// Works in place, as out never passes the read position. Const because reading the root list
// triggers it.
void Scene::Compact() const {
  std::size_t out = 0;
  for (GameObject* r : roots_) {
    if (!r) continue;
    r->rootSlot_ = out;
    roots_[out++] = r;
  }
  roots_.resize(out);
  holes_ = 0;
}

bool SceneManager::LoadScene(const std::string& name) { return Engine::Get().RequestSceneLoad(name); }

std::shared_ptr<SceneLoadOperation> SceneManager::LoadSceneAsync(const std::string& name) {
  return Engine::Get().RequestSceneLoadAsync(name);
}

void SceneManager::RegisterScene(const std::string& name, std::string json) {
  Engine::Get().RegisterScene(name, std::move(json));
}

bool SceneManager::SceneExists(const std::string& name) { return Engine::Get().SceneSource(name).has_value(); }

Scene* SceneManager::GetActiveScene() { return Engine::Get().activeScene(); }

int SceneManager::sceneCount() {
  int n = 0;
  for (Scene* s : Engine::Get().loadedScenes())
    if (s->name() != "DontDestroyOnLoad") ++n;
  return n;
}

// Counts as sceneCount does, skipping the persistent scene; an index out of range gives null.
Scene* SceneManager::GetSceneAt(int index) {
  int n = 0;
  for (Scene* s : Engine::Get().loadedScenes())
    if (s->name() != "DontDestroyOnLoad" && n++ == index) return s;
  return nullptr;
}

Event<Scene*, Scene*>& SceneManager::activeSceneChanged() { return Engine::Get().activeSceneChanged; }

Event<Scene*>& SceneManager::sceneLoaded() { return Engine::Get().sceneLoaded; }

}  // namespace engine
