#pragma once
// Component: a part attached to a GameObject. Behaviour: a component with the per-frame calls
// (Start, Update, FixedUpdate, LateUpdate), physics contact calls, application pause and routines;
// the system's components derive from it.
//
// Lifecycle, as the host engine runs it:
// - an active object that is created or loaded gets Awake then OnEnable on each component at once
//   (Awake once per component, also when the component is disabled; OnEnable only when enabled);
// - Start runs just before the component's first Update (or first FixedUpdate, whichever is first);
// - each frame: fixed steps (FixedUpdate, then physics and its contact calls), Update, routines,
//   LateUpdate, drawing, end-of-frame routines, then destruction of what Destroy marked;
// - deactivating an object, or disabling a component, calls OnDisable; deactivation also ends the
//   routines of the object's behaviours; destruction calls OnDisable (if enabled) then OnDestroy.
#include <string>
#include <string_view>

#include "engine/core/fields.h"
#include "engine/core/object.h"
#include "engine/core/routine.h"

namespace engine {

class GameObject;
class Transform;
class Collider;
struct Collision;
class Engine;

class Component : public Object {
 public:
  GameObject* gameObject() const { return gameObject_; }
  Transform* transform() const;

  // The host engine's `enabled`. Components without the flag in their field list are always on.
  bool enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  // Enabled, on an object active in the hierarchy, in a running scene: it receives its calls.
  bool isActiveAndEnabled() const { return live_; }

  const std::string& tag() const;
  bool CompareTag(std::string_view tag) const;
  template <class T>
  T* GetComponent() const;
  template <class T>
  T* GetComponentInChildren(bool includeInactive = false) const;

  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}

  template <class V>
  void Visit(V&) {}

 protected:
  Component() = default;
  bool enabled_ = true;

 private:
  friend class GameObject;
  friend class Engine;
  friend class SceneLoader;
  GameObject* gameObject_ = nullptr;
  bool awoken_ = false;
  bool live_ = false;       // OnEnable delivered and not yet OnDisable
  bool destroyed_ = false;  // OnDestroy delivered
  bool pendingDestroy_ = false;
};

class Behaviour : public Component {
 public:
  ~Behaviour() override;

  virtual void Start() {}
  virtual void Update() {}
  virtual void FixedUpdate() {}
  virtual void LateUpdate() {}
  // `other` is the collider of the other object; it and its object stay valid during the call.
  virtual void OnTriggerEnter(Collider* other) {}
  virtual void OnCollisionEnter(const Collision& collision) {}
  virtual void OnApplicationPause(bool paused) {}

  // Runs the routine at once up to its first wait; from then on the engine resumes it once per
  // frame while its wait is over. Ends when it returns, when stopped, or when this behaviour is
  // deactivated or destroyed. A routine started on an inactive behaviour does not run.
  RoutineHandle StartRoutine(Routine routine);
  void StopRoutine(const RoutineHandle& handle);
  void StopAllRoutines();

  template <class V>
  void Visit(V& v) {
    Component::Visit(v);
    v("enabled", enabled_);
  }

 private:
  friend class Engine;
  bool started_ = false;
  int liveIndex_ = -1;  // slot in the engine's list of updating behaviours
};

}  // namespace engine
