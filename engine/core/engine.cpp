// Engine: the frame loop and the object lifecycle.
//
// [SECTION] construction and access
// [SECTION] the frame
// [SECTION] lifecycle: activation, enabling, starts
// [SECTION] creation, cloning and destruction
// [SECTION] scenes
// [SECTION] routines
#include <atomic>
#include "engine/core/engine.h"

#include <algorithm>
#include <cstdlib>
#include <exception>

#include "engine/core/application.h"
#include "engine/core/guarded.h"
#include "engine/core/detail/engine_internals.h"
#include "engine/core/files.h"
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/core/resources.h"

#ifndef CASCADE_RESOURCE_DIR
#define CASCADE_RESOURCE_DIR "resources"
#endif

namespace engine {
namespace {

// The one engine that Get and TryGet answer with: set first thing in the constructor and cleared
// last in the destructor.
Engine* g_engine = nullptr;

// A variable that is set but empty counts as unset. With HOME=/home/u and no XDG_DATA_HOME the
// base is /home/u/.local/share; with neither, it is the temporary directory.
std::filesystem::path DefaultDataDir() {
  std::filesystem::path base;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::filesystem::path(home) / ".local" / "share";
  } else {
    base = std::filesystem::temp_directory_path();
  }
  return base / "Tovanworks" / "Cascade Cups";
}


// Visits parents before their children. The child list is read after f has run on the parent, so
// children that f adds are visited too. DestroyNow relies on this order and reverses it to free
// children first.
template <class F>
void ForEachInTree(GameObject* root, F&& f) {
  f(root);
  // Copy: callbacks may reparent children.
  std::vector<Transform*> children = root->transform()->children();
  for (Transform* c : children) ForEachInTree(c->gameObject(), f);
}

}  // namespace

// =============================================================================================
// [SECTION] construction and access

Engine::Engine(EngineConfig config) : config_(std::move(config)), internals_(std::make_unique<Internals>()) {
  if (g_engine) Log::Error("engine: a second Engine was created while one exists");
  g_engine = this;
  // Every writer (save, log, report, screenshots) then sees a file-size limit as a failed write.
  files::IgnoreFileSizeSignal();

  std::filesystem::path data = config_.dataDir.empty() ? DefaultDataDir() : config_.dataDir;
  std::error_code ec;
  std::filesystem::create_directories(data, ec);
  if (ec) Log::Errorf("engine: cannot create the data directory {}: {}", data.string(), ec.message());
  dataPath_ = data.string();

  if (!config_.resourcesDir.empty()) {
    resourcesPath_ = config_.resourcesDir;
  } else if (const char* env = std::getenv("CASCADE_RESOURCES"); env && *env) {
    resourcesPath_ = env;
  } else {
    resourcesPath_ = CASCADE_RESOURCE_DIR;
  }

  Random::InitState(config_.seeded ? config_.seed : 5489u);
  templates_ = std::make_unique<Scene>("Templates", nextSceneHandle_++, false);
  // An active scene exists from the start, so CreateObject and Clone have a place for objects
  // before any scene is loaded.
  scenes_.push_back(std::make_unique<Scene>("Untitled", nextSceneHandle_++, true));
  active_ = scenes_.back().get();
}

Engine::~Engine() {
  // Deliver OnDisable/OnDestroy to everything still alive, then let subsystems go.
  for (auto& s : scenes_) Unload(s.get());
  if (persistent_) Unload(persistent_.get());
  // Unload only destroys the objects inside; the Scene records go here, once every scene has had
  // its OnDisable and OnDestroy calls.
  scenes_.clear();
  persistent_.reset();
  internals_->unloadedScenes.clear();
  // StartRoutine took these coroutine frames out of their Routine objects, so nobody else frees
  // them.
  for (auto& r : internals_->routines)
    if (r->handle) {
      r->handle.destroy();
      r->handle = nullptr;
    }
  internals_->routines.clear();
  templates_.reset();
  internals_->assets.clear();
  cacheSubsystems_ = false;  // one going may ask for another: the list as it stands
  subsystems_.clear();
  // Last, because ~Behaviour and the callbacks delivered above still reach the engine through this
  // pointer.
  g_engine = nullptr;
}

// Gives each caller a different index, counting from 0 over the whole process rather than per
// engine. The counter is atomic, so two threads asking at once still get different slots.
std::size_t Engine::NextSubsystemSlot() {
  static std::atomic<std::size_t> next{0};
  return next++;
}

// Returns a reference, so there is no way to report a missing engine to the caller; the process
// ends instead. Code that can run before or after the engine's life uses TryGet and checks for
// null.
Engine& Engine::Get() {
  if (!g_engine) {
    Log::Error("engine: used before an Engine was created");
    std::abort();
  }
  return *g_engine;
}

Engine* Engine::TryGet() { return g_engine; }

// =============================================================================================
// [SECTION] the frame

void Engine::Step(double realDelta) {
  Clock& c = clock_;
  ++c.frameCount;
  c.unscaledDelta = realDelta;
  c.unscaledTime += realDelta;
  c.realtime += realDelta;
  // The frame is capped before it is scaled: with a maximumDelta of 0.1 and a timeScale of 2, a
  // 0.5 s hitch advances game time by 0.2 s. While any hold is set game time stands still, but the
  // unscaled and real clocks above run on.
  c.delta = c.timeHolds > 0 ? 0.0 : std::min(realDelta, static_cast<double>(c.maximumDelta)) * c.timeScale;
  c.time += c.delta;

  for (auto& s : subsystems_) s->BeginFrame();
  // Before the fixed steps, so that a behaviour enabled since the last frame has its Start before
  // its first FixedUpdate.
  RunPendingStarts();
  RunFixedSteps();
  RunPendingStarts();
  ForEachBehaviour([](Behaviour* b) { CallGuarded(*b, "Update", [b] { b->Update(); }); });
  ResumeRoutines(0);
  ForEachBehaviour([](Behaviour* b) { CallGuarded(*b, "LateUpdate", [b] { b->LateUpdate(); }); });
  for (auto& s : subsystems_) s->Render();
  ResumeRoutines(1);
  // After drawing and the end-of-frame routines: an object passed to Destroy during this frame
  // stays usable until here. Scene loads follow, so the whole frame runs on one scene.
  ProcessDestroys();
  ProcessSceneLoads();
  for (auto& s : subsystems_) s->EndFrame();
}

void Engine::RunFrames(int frames, double realDelta) {
  // The flag is tested between frames only; a frame in which Quit is called still runs to its end.
  for (int i = 0; i < frames && !quitRequested; ++i) Step(realDelta);
}

void Engine::RunFixedSteps() {
  Clock& c = clock_;
  // Game time is paid out in whole steps and the rest is carried over. With a fixedDelta of 0.02,
  // a frame of 0.05 runs two steps and keeps 0.01; the next frame of 0.05 then has 0.06 and runs
  // three.
  c.fixedAccumulator += c.delta;
  // A small tolerance keeps 1/60 s frames from drifting past a step boundary by rounding.
  const double step = c.fixedDelta;
  while (c.fixedAccumulator >= step - 1e-9) {
    c.fixedAccumulator -= step;
    c.fixedTime += step;
    c.inFixed = true;
    ForEachBehaviour([](Behaviour* b) { CallGuarded(*b, "FixedUpdate", [b] { b->FixedUpdate(); }); });
    for (auto& s : subsystems_) s->FixedStep(c.fixedDelta);
    // Routines waiting for the fixed update resume after the subsystems' step, once per step, so
    // several times in a long frame and not at all in a short one.
    ResumeRoutines(2);
    c.inFixed = false;
    RunPendingStarts();
  }
  // The tolerance can grant a step up to 1e-9 early, which leaves a tiny negative remainder. It is
  // dropped rather than carried as a debt.
  if (c.fixedAccumulator < 0) c.fixedAccumulator = 0;
}

template <class F>
void Engine::ForEachBehaviour(F&& f) {
  // Callbacks may enable and disable behaviours during the walk. The length is fixed beforehand,
  // so newly enabled ones wait for the next pass, and slots are read by index because push_back
  // may move the storage. The iterating count covers nested passes, such as a pause reported from
  // an Update: only the outermost one compacts.
  auto& list = internals_->behaviours;
  ++internals_->iterating;
  const std::size_t n = list.size();
  for (std::size_t i = 0; i < n; ++i) {
    Behaviour* b = list[i];
    // A null slot was disabled meanwhile. A behaviour whose Start has not run yet is listed but
    // skipped, so no Update comes before its Start.
    if (b && b->started_) f(b);
  }
  --internals_->iterating;
  CompactBehaviours();
}

void Engine::CompactBehaviours() {
  auto& in = *internals_;
  // Moving entries during a pass would make its index skip or repeat behaviours, so the holes wait
  // until no pass is under way.
  if (in.iterating > 0 || in.holes == 0) return;
  std::size_t w = 0;
  for (std::size_t r = 0; r < in.behaviours.size(); ++r) {
    Behaviour* b = in.behaviours[r];
    if (!b) continue;
    // Keeps the enable order and each behaviour's own slot number in step: [A, null, B] becomes
    // [A, B] and B's liveIndex_ goes from 2 to 1. Disable clears a slot by this number, so a stale
    // one would switch off another behaviour.
    b->liveIndex_ = static_cast<int>(w);
    in.behaviours[w++] = b;
  }
  in.behaviours.resize(w);
  in.holes = 0;
}

void Engine::NotifyPause(bool isPaused) {
  // Set before the calls, so that isPaused() already gives the new state inside them.
  paused = isPaused;
  for (auto& s : subsystems_) s->OnApplicationPause(isPaused);
  ForEachBehaviour([isPaused](Behaviour* b) {
    CallGuarded(*b, "OnApplicationPause", [b, isPaused] { b->OnApplicationPause(isPaused); });
  });
}

// =============================================================================================
// [SECTION] lifecycle: activation, enabling, starts

void Engine::Enable(Component* c) {
  // The live flag and the list slot are in place before OnEnable runs, so a component that
  // disables itself in its own OnEnable is taken off the list correctly.
  c->live_ = true;
  if (auto* b = detail::ComponentCast<Behaviour>(c)) {
    b->liveIndex_ = static_cast<int>(internals_->behaviours.size());
    internals_->behaviours.push_back(b);
    // Start is queued only while it has never run; enabling again later brings OnEnable but no
    // second Start. Two entries for one behaviour do no harm, as RunPendingStarts skips those
    // already started.
    if (!b->started_) internals_->pendingStarts.emplace_back(b);
  }
  CallGuarded(*c, "OnEnable", [c] { c->OnEnable(); });
}

void Engine::Disable(Component* c) {
  // Cleared before the callback, so a nested deactivation or destruction sees the component as
  // already off and does not deliver OnDisable twice.
  c->live_ = false;
  if (auto* b = detail::ComponentCast<Behaviour>(c)) {
    if (b->liveIndex_ >= 0) {
      // The slot is emptied, not erased, because a pass may be walking the list right now.
      internals_->behaviours[static_cast<std::size_t>(b->liveIndex_)] = nullptr;
      b->liveIndex_ = -1;
      ++internals_->holes;
    }
  }
  CallGuarded(*c, "OnDisable", [c] { c->OnDisable(); });
  // The holes are closed after the next pass over the list (ForEachBehaviour), once however
  // many were disabled: compacting here made destroying n behaviours cost n passes.
}

void Engine::ActivateTree(GameObject* go) {
  // Objects under an inactive parent or in a scene that is not running get no calls; they are
  // visited again when their tree is activated.
  if (!go->activeInHierarchy() || !go->scene_ || !go->scene_->running()) return;
  // Index loop: Awake may add components.
  for (std::size_t i = 0; i < go->components_.size(); ++i) {
    if (!go->activeInHierarchy()) return;  // a callback deactivated it
    Component* c = go->components_[i].get();
    if (c->destroyed_) continue;
    // Awake comes even to a disabled component, and once in its life. The flag is set before the
    // call, so an Awake that leads back into this function does not repeat it.
    if (!c->awoken_) {
      c->awoken_ = true;
      CallGuarded(*c, "Awake", [c] { c->Awake(); });
    }
    // Tested after Awake, which may have disabled the component or deactivated the object.
    // Components already live are passed over, so activating a tree twice is harmless.
    if (c->enabled_ && !c->live_ && go->activeInHierarchy()) Enable(c);
  }
  std::vector<Transform*> children = go->transform_->children();
  for (Transform* t : children) {
    if (t->parent() != go->transform_) continue;  // moved away meanwhile
    if (t->gameObject()->activeSelf_) ActivateTree(t->gameObject());
  }
}

void Engine::DeactivateTree(GameObject* go) {
  for (auto& up : go->components_) {
    Component* c = up.get();
    if (c->live_) Disable(c);
    // Done for disabled behaviours as well: disabling a component leaves its routines running, and
    // only deactivating or destroying the object ends them.
    if (auto* b = detail::ComponentCast<Behaviour>(c)) StopRoutinesOf(b);
  }
  std::vector<Transform*> children = go->transform_->children();
  for (Transform* t : children) DeactivateTree(t->gameObject());
}

void Engine::OnActiveChanged(GameObject* object, bool nowActive) {
  if (nowActive)
    ActivateTree(object);
  else
    DeactivateTree(object);
}

void Engine::OnComponentAdded(Component* c) {
  GameObject* go = c->gameObject_;
  // On an object that is inactive or not in a running scene the calls are left to ActivateTree,
  // which gives Awake and OnEnable later.
  if (!go->scene_ || !go->scene_->running() || !go->activeInHierarchy()) return;
  c->awoken_ = true;
  CallGuarded(*c, "Awake", [c] { c->Awake(); });
  // Awake may have disabled the new component, deactivated its object or marked it for
  // destruction; in each case OnEnable is not delivered.
  if (c->enabled_ && !c->live_ && go->activeInHierarchy() && !c->pendingDestroy_) Enable(c);
}

void Engine::OnComponentEnabledChanged(Component* c) {
  GameObject* go = c->gameObject_;
  // Before Awake only the flag changes; ActivateTree reads it afterwards. This keeps OnEnable from
  // coming ahead of Awake.
  if (!go || !go->scene_ || !go->scene_->running() || !go->activeInHierarchy() || !c->awoken_) return;
  if (c->enabled_ && !c->live_)
    Enable(c);
  else if (!c->enabled_ && c->live_)
    Disable(c);
}

void Engine::RunPendingStarts() {
  auto& pending = internals_->pendingStarts;
  // Starts may enable more behaviours; loop until none are waiting.
  for (int guard = 0; guard < 16 && !pending.empty(); ++guard) {
    std::vector<Ref<Behaviour>> batch;
    // Start calls may queue further behaviours, so the queue is emptied into a batch before
    // walking it. After 16 rounds the rest stays queued for the next call, which keeps an endless
    // chain of Starts from hanging the frame.
    batch.swap(pending);
    for (auto& ref : batch) {
      Behaviour* b = ref.get();
      // The reference is null if the behaviour was destroyed while waiting. One that was disabled
      // meanwhile is dropped too; Enable queues it again, as its Start has not run.
      if (!b || b->started_ || !b->live_) continue;
      b->started_ = true;
      CallGuarded(*b, "Start", [b] { b->Start(); });
    }
  }
}

// =============================================================================================
// [SECTION] creation, cloning and destruction

GameObject* Engine::CreateObject(std::string name, Scene* scene, Transform* parent) {
  // A parent's scene overrides the argument, so a tree does not span two scenes.
  if (parent) scene = parent->gameObject()->scene_;
  if (!scene) scene = active_;
  auto owned = std::make_unique<GameObject>();
  owned->SetName(std::move(name));
  GameObject* go = scene->Adopt(std::move(owned));
  if (parent) {
    go->transform_->parent_ = parent;
    parent->children_.push_back(go->transform_);
    go->transform_->Invalidate();
  } else {
    scene->AddRoot(go);
  }
  ActivateTree(go);
  return go;
}

GameObject* Engine::Clone(const GameObject& original, Transform* parent, const Vector3* position,
                          const Quaternion* rotation, std::unordered_map<const Object*, Object*>* map) {
  std::unordered_map<const Object*, Object*> local;
  // Callers that pass a map get every original paired with its copy; for the others a local one
  // serves the remapping of references.
  auto& m = map ? *map : local;
  Scene* scene = parent ? parent->gameObject()->scene_ : active_;
  GameObject* root = SceneLoader::CloneTree(original, *scene, parent, m);
  root->SetName(original.name() + "(Clone)");
  // The pose is set before ActivateTree, so Awake and OnEnable already see the final place. A part
  // not given keeps the value the copy has.
  if (position || rotation) {
    root->transform_->SetPositionAndRotation(position ? *position : root->transform_->position(),
                                             rotation ? *rotation : root->transform_->rotation());
  }
  ActivateTree(root);
  return root;
}

void Engine::MarkForDestroy(Object* object, float delay) {
  if (!object) return;
  if (delay > 0) {
    // Due in game time: a delay of 2.5 asked for at time 10 falls due at 12.5, later in real time
    // when the game is slowed or held. The object is not marked until then, so a second Destroy
    // without delay still takes effect.
    internals_->destroyLater.emplace_back(object, clock_.time + delay);
    return;
  }
  if (auto* go = dynamic_cast<GameObject*>(object)) {
    if (go->pendingDestroy_) return;
    // Marking the descendants as well makes a later Destroy of any of them return early; they go
    // together with this object.
    ForEachInTree(go, [](GameObject* g) { g->pendingDestroy_ = true; });
  } else if (auto* c = dynamic_cast<Component*>(object)) {
    if (c->pendingDestroy_) return;
    if (dynamic_cast<Transform*>(c)) {
      Log::Errorf("engine: cannot destroy the Transform of '{}'; destroy the object instead", c->gameObject()->name());
      return;
    }
    c->pendingDestroy_ = true;
  } else {
    // Assets live as long as the resource cache; destroying one only happens for run-time assets.
  }
  internals_->destroyAtEnd.emplace_back(object);
}

void Engine::ProcessDestroys() {
  auto& in = *internals_;
  if (!in.destroyLater.empty()) {
    for (auto it = in.destroyLater.begin(); it != in.destroyLater.end();) {
      if (clock_.time >= it->second) {
        // Due objects join the end-of-frame list and are freed by the loop below in this same
        // call. A null reference means the object went earlier, and only its entry is removed.
        if (Object* o = it->first.get()) MarkForDestroy(o, 0);
        it = in.destroyLater.erase(it);
      } else {
        ++it;
      }
    }
  }
  // OnDestroy may destroy more; keep going until nothing is marked.
  for (int guard = 0; guard < 64 && !in.destroyAtEnd.empty(); ++guard) {
    std::vector<Ref<Object>> batch;
    batch.swap(in.destroyAtEnd);
    for (auto& ref : batch) {
      Object* o = ref.get();
      // Emptied when the object was already freed, for example by DestroyImmediate in the
      // OnDestroy of an earlier entry.
      if (!o) continue;
      if (typeid(*o) == typeid(GameObject))  // final: no dynamic_cast needed
        DestroyNow(static_cast<GameObject*>(o));
      else if (auto* c = dynamic_cast<Component*>(o))
        DestroyNow(c);
    }
  }
}

void Engine::DestroyNow(GameObject* go) {
  // Calls first, for the whole tree, while every object still exists.
  ForEachInTree(go, [this](GameObject* g) {
    // Scene unloading and DestroyImmediate come here without MarkForDestroy, so the mark is set
    // here too; a Destroy call from the callbacks then returns early.
    g->pendingDestroy_ = true;
    for (auto& up : g->components_) {
      Component* c = up.get();
      if (c->live_) Disable(c);
      if (auto* b = detail::ComponentCast<Behaviour>(c)) StopRoutinesOf(b);
    }
  });
  ForEachInTree(go, [this](GameObject* g) {
    // Subsystems hear of each object before its own OnDestroy calls, while its components still
    // exist.
    for (auto& s : subsystems_) s->OnObjectDestroying(*g);
    for (auto& up : g->components_) {
      Component* c = up.get();
      // OnDestroy pairs with Awake: a component that was never awake gets neither. The flag keeps
      // a nested destruction from calling it again.
      if (c->awoken_ && !c->destroyed_) {
        c->destroyed_ = true;
        CallGuarded(*c, "OnDestroy", [c] { c->OnDestroy(); });
      }
    }
  });
  // Then free it, children before parents.
  // A root leaves its scene's root list in Release, a child its parent's list here: one search
  // each, none for the descendants.
  const bool root = go->transform_->parent_ == nullptr;
  if (!root) go->transform_->DetachFromParent();
  std::vector<GameObject*> order;
  ForEachInTree(go, [&order](GameObject* g) { order.push_back(g); });
  // For a root R with children A and B, and A1 under A, the order collected is R, A, A1, B, and
  // they are freed as B, A1, A, R.
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    GameObject* g = *it;
    g->transform_->children_.clear();
    g->transform_->parent_ = nullptr;
    // Release hands over ownership, and the object is deleted as this pointer leaves the loop
    // body.
    std::unique_ptr<GameObject> owned = g->scene_ ? g->scene_->Release(g, root && g == go) : nullptr;
  }
}

void Engine::DestroyNow(Component* c) {
  GameObject* go = c->gameObject_;
  if (c->live_) Disable(c);
  if (auto* b = detail::ComponentCast<Behaviour>(c)) StopRoutinesOf(b);
  if (c->awoken_ && !c->destroyed_) {
    c->destroyed_ = true;
    CallGuarded(*c, "OnDestroy", [c] { c->OnDestroy(); });
  }
  auto& comps = go->components_;
  // Looked up only after the callbacks, since OnDestroy may add components and so move the
  // entries. The erase deletes the component, and c is invalid from there on.
  auto it = std::find_if(comps.begin(), comps.end(), [c](const auto& up) { return up.get() == c; });
  if (it != comps.end()) comps.erase(it);
}

void Engine::KeepAcrossLoads(GameObject* object) {
  if (!object) return;
  // The whole tree moves even when a child is passed, as a child cannot live in another scene than
  // its parent.
  Transform* rootT = object->transform_->root();
  GameObject* root = rootT->gameObject();
  if (!root->scene_ || !root->scene_->running()) {
    Log::Warningf("engine: DontDestroyOnLoad only works for objects in a loaded scene ('{}')", root->name());
    return;
  }
  Scene* target = persistentScene();
  if (root->scene_ == target) return;
  Scene* from = root->scene_;
  from->RemoveRoot(root);
  std::vector<GameObject*> tree;
  ForEachInTree(root, [&tree](GameObject* g) { tree.push_back(g); });
  // Ownership passes from scene to scene one object at a time while the transform links stay as
  // they are. No lifecycle calls are made: to its components the object has not changed.
  for (GameObject* g : tree) target->Adopt(from->Release(g, false));
  target->AddRoot(root);
}

// =============================================================================================
// [SECTION] scenes

Scene* Engine::persistentScene() {
  // Created on first use and kept outside scenes_, so the unloading in LoadSceneFromText does not
  // reach it.
  if (!persistent_) persistent_ = std::make_unique<Scene>("DontDestroyOnLoad", nextSceneHandle_++, true);
  return persistent_.get();
}

std::vector<Scene*> Engine::loadedScenes() const {
  std::vector<Scene*> out;
  // A scene being unloaded has its loaded flag cleared first, so searches made from its callbacks
  // no longer find its objects.
  for (auto& s : scenes_)
    if (s->loaded_) out.push_back(s.get());
  if (persistent_) out.push_back(persistent_.get());
  return out;
}

Scene* Engine::NewScene(const std::string& name) {
  // The new scene does not become the active one, and the next scene load unloads it with the
  // others.
  scenes_.push_back(std::make_unique<Scene>(name, nextSceneHandle_++, true));
  return scenes_.back().get();
}

void Engine::RegisterScene(const std::string& name, std::string json) {
  internals_->registeredScenes[name] = std::move(json);
}

std::optional<std::string> Engine::SceneSource(const std::string& name) const {
  // Text registered under a name takes precedence over a scene file of the same name.
  auto it = internals_->registeredScenes.find(name);
  if (it != internals_->registeredScenes.end()) return it->second;
  return Resources::ReadText("scenes/" + name);
}

void Engine::Unload(Scene* scene) {
  scene->loaded_ = false;
  for (auto& s : subsystems_) s->OnSceneUnloading(*scene);
  // A list of its own, because each DestroyNow takes its root out of the scene's list.
  std::vector<GameObject*> roots = scene->GetRootGameObjects();
  for (GameObject* r : roots) DestroyNow(r);
}

namespace {
bool ParseScene(const std::string& name, const std::string& text, nlohmann::json& out) {
  // The last two arguments mean no callback and no exceptions: bad text gives a discarded value,
  // which is tested below.
  out = nlohmann::json::parse(text, nullptr, false);
  if (out.is_discarded() || !out.is_object()) {
    Log::Errorf("scene '{}': not a valid JSON object", name);
    return false;
  }
  return true;
}
}  // namespace

bool Engine::LoadSceneNow(const std::string& name) {
  auto text = SceneSource(name);
  if (!text) {
    Log::Errorf("scene '{}' not found under {}", name, (resourcesPath_ / "scenes").string());
    return false;
  }
  return LoadSceneFromText(name, *text);
}

bool Engine::LoadSceneFromText(const std::string& name, const std::string& text) {
  nlohmann::json file;
  // Parsed before anything is unloaded, so malformed text leaves the current scene running.
  if (!ParseScene(name, text, file)) return false;

  Scene* previous = active_;
  std::vector<std::unique_ptr<Scene>> old;
  // The old Scene records live in this local until the function returns, because the
  // activeSceneChanged listeners still receive a pointer to the previous one.
  old.swap(scenes_);
  for (auto& s : old) Unload(s.get());

  auto scene = std::make_unique<Scene>(name, nextSceneHandle_++, true);
  Scene* raw = scene.get();
  scenes_.push_back(std::move(scene));
  active_ = raw;
  SceneLoader::BuildScene(file, *raw, "scene '" + name + "'");
  for (auto& s : subsystems_) s->OnSceneLoaded(*raw);
  std::vector<GameObject*> roots = raw->GetRootGameObjects();
  // Activated only after the whole file is built and the subsystems know the scene, so an Awake
  // can find objects that come later in the file.
  for (GameObject* r : roots) ActivateTree(r);
  activeSceneChanged.Invoke(previous, raw);
  sceneLoaded.Invoke(raw);
  // The old scenes' objects are gone; the Scene records go once nobody is told about them.
  return true;
}

bool Engine::RequestSceneLoad(const std::string& name) {
  if (!SceneSource(name)) {
    Log::Errorf("scene '{}' not found under {}", name, (resourcesPath_ / "scenes").string());
    return false;
  }
  // Only the existence is checked now; the load happens at the end of the frame. A second request
  // in the same frame replaces the first.
  internals_->pendingLoad = name;
  return true;
}

// Does not check the name: a missing scene shows up as a failed operation when ProcessSceneLoads
// first reaches it.
std::shared_ptr<SceneLoadOperation> Engine::RequestSceneLoadAsync(const std::string& name) {
  auto op = std::make_shared<SceneLoadOperation>();
  op->name_ = name;
  internals_->asyncLoads.push_back(op);
  return op;
}

void Engine::ProcessSceneLoads() {
  auto& in = *internals_;
  // Background loads: read the file in one frame, parse it in the next, then wait for activation.
  for (auto it = in.asyncLoads.begin(); it != in.asyncLoads.end();) {
    SceneLoadOperation& op = **it;
    auto& src = in.asyncSources[&op];
    bool finished = false;
    if (op.stage_ == 0) {
      auto text = SceneSource(op.name_);
      if (!text) {
        Log::Errorf("scene '{}' not found under {}", op.name_, (resourcesPath_ / "scenes").string());
        op.failed_ = true;
        finished = true;
      } else {
        src.text = std::move(*text);
        op.progress_ = 0.45f;
        op.stage_ = 1;
      }
    } else if (op.stage_ == 1) {
      op.progress_ = 0.9f;
      op.stage_ = 2;
    } else if (op.stage_ == 2 && op.allowSceneActivation) {
      op.failed_ = !LoadSceneFromText(op.name_, src.text);
      op.progress_ = 1.0f;
      finished = true;
    }
    if (finished) {
      op.done_ = true;
      in.asyncSources.erase(&op);
      it = in.asyncLoads.erase(it);
    } else {
      ++it;
    }
  }
  if (in.pendingLoad) {
    std::string name = *in.pendingLoad;
    // Cleared before loading, so a request made by the new scene's own Awake is kept for the next
    // frame.
    in.pendingLoad.reset();
    LoadSceneNow(name);
  }
}

// =============================================================================================
// [SECTION] routines

RoutineHandle Engine::StartRoutine(Behaviour* owner, Routine routine) {
  // The coroutine frame belongs to the engine from here on, so each way out must destroy it or
  // leave it in the routine list.
  Routine::Handle h = routine.Release();
  if (!h) return {};
  if (!owner || !owner->gameObject() || !owner->gameObject()->activeInHierarchy()) {
    Log::Errorf("engine: routine not started because '{}' is inactive", owner ? owner->gameObject()->name() : "?");
    h.destroy();
    return {};
  }
  auto state = std::make_shared<detail::RoutineState>();
  state->handle = h;
  state->owner = owner;
  // Linked before the first resume, because SetWait finds the state through the promise when the
  // routine reaches its first wait.
  h.promise().state = state.get();
  internals_->routines.push_back(state);
  // A coroutine must not be destroyed while it executes. While this flag is set, the stop
  // functions only mark the state, and the code after resume() frees the frame.
  state->running = true;
  h.resume();
  state->running = false;
  if (h.done() || state->stopped) {
    state->done = true;
    h.destroy();
    state->handle = nullptr;
  }
  return RoutineHandle(state);
}

void Engine::StopRoutine(const RoutineHandle& handle) {
  auto state = handle.state_.lock();
  if (!state || state->done) return;
  state->stopped = true;
  if (!state->running && state->handle) {
    state->handle.destroy();
    state->handle = nullptr;
    state->done = true;
  }
}

void Engine::StopRoutinesOf(const Behaviour* owner) {
  for (auto& state : internals_->routines) {
    if (state->owner != owner || state->done) continue;
    state->stopped = true;
    if (!state->running && state->handle) {
      state->handle.destroy();
      state->handle = nullptr;
      state->done = true;
    }
  }
}

void Engine::ResumeRoutines(int phase) {
  auto& in = *internals_;
  const std::uint64_t pass = ++in.routinePass;
  // A resumed routine may start others, which grows the real list; these wait for a later pass.
  // The shared pointers keep each state alive through the loop.
  std::vector<std::shared_ptr<detail::RoutineState>> snapshot = in.routines;
  for (auto& st : snapshot) {
    if (st->done || st->stopped || st->running || !st->handle) continue;
    // SetWait stores the number of the pass it ran in. A wait set during this pass is left alone,
    // while one set between passes can end in the next: a fixed-update wait begun in FixedUpdate
    // is over after that same step.
    if (st->suspendedPass >= pass) continue;
    bool ready = false;
    using K = detail::WaitKind;
    switch (st->kind) {
      case K::EndOfFrame: ready = phase == 1; break;
      case K::FixedUpdate: ready = phase == 2; break;
      default:
        // These waits end only in the pass after Update, and not in the frame they began: a wait
        // of 0 seconds set in frame 10 resumes in frame 11 at the earliest.
        if (phase != 0 || st->suspendedFrame >= clock_.frameCount) break;
        switch (st->kind) {
          case K::NextFrame: ready = true; break;
          case K::GameTime: ready = clock_.time >= st->until; break;
          case K::RealTime: ready = clock_.realtime >= st->until; break;
          case K::Until: ready = !st->predicate || st->predicate(); break;
          case K::Async: ready = !st->op || st->op->isDone(); break;
          case K::Routine: {
            auto inner = st->inner.lock();
            // The inner state is held weakly. If it is gone, that routine finished and was dropped
            // from the list, which counts as done.
            ready = !inner || inner->done;
            break;
          }
          default: break;
        }
    }
    // Asked again because the predicate is outside code and may have stopped this very routine.
    if (!ready || st->stopped || !st->handle) continue;
    st->running = true;
    st->handle.resume();
    st->running = false;
    if (st->handle.done() || st->stopped) {
      st->handle.destroy();
      st->handle = nullptr;
      st->done = true;
    }
  }
  // The only place where entries leave the list while the engine runs; stopping just marks them,
  // so the walks in the stop functions are not disturbed.
  std::erase_if(in.routines, [](const auto& s) { return s->done; });
}

namespace detail {

void SetWait(Routine::Handle h, WaitKind kind, double seconds, std::function<bool()> predicate,
             const AsyncOperation* op, std::weak_ptr<RoutineState> inner) {
  RoutineState* st = h.promise().state;
  Engine& e = Engine::Get();
  Engine::Clock& c = e.clock();
  st->kind = kind;
  // The deadline is on the clock that ResumeRoutines compares it with: half a second of game time
  // asked for at 12.0 ends at 12.5 and stretches when the game is slowed. Kinds without a time
  // ignore the value.
  st->until = kind == WaitKind::RealTime ? c.realtime + seconds : c.time + seconds;
  st->predicate = std::move(predicate);
  // Kept as a plain pointer, so the operation must outlive the wait.
  st->op = op;
  st->inner = std::move(inner);
  st->suspendedFrame = c.frameCount;
  st->suspendedPass = e.internals().routinePass;
}

}  // namespace detail

void Routine::promise_type::unhandled_exception() {
  try {
    throw;
  } catch (const std::exception& e) {
    Log::Errorf("routine failed: {}", e.what());
  } catch (...) {
    Log::Error("routine failed");
  }
  // The exception ends this routine alone and does not pass into the frame loop. The mark makes
  // whoever resumed it free the frame.
  if (state) state->stopped = true;
}

bool RoutineHandle::IsRunning() const {
  auto s = state_.lock();
  return s && !s->done;
}

void RoutineHandle::await_suspend(Routine::Handle h) const {
  detail::SetWait(h, detail::WaitKind::Routine, 0, {}, nullptr, state_);
}

// =============================================================================================
// Free functions

GameObject* Instantiate(const GameObject* original, Transform* parent) {
  if (!original) {
    Log::Error("engine: Instantiate of nothing");
    return nullptr;
  }
  return Engine::Get().Clone(*original, parent, nullptr, nullptr, nullptr);
}

GameObject* Instantiate(const GameObject* original, const Vector3& position, const Quaternion& rotation,
                        Transform* parent) {
  if (!original) {
    Log::Error("engine: Instantiate of nothing");
    return nullptr;
  }
  return Engine::Get().Clone(*original, parent, &position, &rotation, nullptr);
}

void Destroy(Object* object, float delaySeconds) { Engine::Get().MarkForDestroy(object, delaySeconds); }

// Frees the object before returning, so pointers to it are invalid at once, unlike Destroy, which
// waits for the end of the frame. Null and objects of other kinds are ignored.
void DestroyImmediate(Object* object) {
  if (auto* go = dynamic_cast<GameObject*>(object))
    Engine::Get().DestroyNow(go);
  else if (auto* c = dynamic_cast<Component*>(object))
    Engine::Get().DestroyNow(c);
}

void DontDestroyOnLoad(GameObject* object) { Engine::Get().KeepAcrossLoads(object); }

namespace detail {
namespace {
bool Walk(GameObject* go, const std::function<bool(GameObject*)>& f, bool includeInactive) {
  // An inactive object hides its whole subtree, including children that are active themselves.
  if (!includeInactive && !go->activeSelf()) return false;
  if (f(go)) return true;
  for (Transform* c : go->transform()->children())
    if (Walk(c->gameObject(), f, includeInactive)) return true;
  return false;
}
}  // namespace

// Stops at the first object for which f returns true, across all scenes; objects kept across loads
// come last.
void ForEachLoadedObject(const std::function<bool(GameObject*)>& f, bool includeInactive) {
  for (Scene* s : Engine::Get().loadedScenes()) {
    std::vector<GameObject*> roots = s->GetRootGameObjects();
    for (GameObject* r : roots)
      if (Walk(r, f, includeInactive)) return;
  }
}
}  // namespace detail

}  // namespace engine
