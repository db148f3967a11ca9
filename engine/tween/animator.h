#pragma once
// engine/tween/animator.h: state-machine animation, the host engine's Animator. Content describes
// clips (property curves and events over time) and controllers (states playing clips, and
// transitions fired by named triggers or by a clip's end); an Animator component plays one
// controller on its object.
//
//   {"asset": "AnimationClip", "length": 0.5, "unscaledTime": true,
//    "curves": [{"path": "", "component": "CanvasGroup", "property": "alpha", "keys": [[0, 0], [0.5, 1]]}],
//    "events": [{"time": 0.5, "function": "OnFadeCompleted"}]}
//   {"asset": "AnimatorController", "defaultState": "Idle",
//    "states": [{"name": "Idle", "clip": "res:anim/Hidden"}, {"name": "FadeOut", "clip": "res:anim/FadeOut"}],
//    "transitions": [{"from": "Idle", "to": "FadeOut", "trigger": "FadeOut"}, {"from": "FadeIn", "to": "Idle"}]}
//
// Timing: each frame the state's time advances by the frame's game delta (or real delta for a clip
// with `unscaledTime`) times the animator's `speed` times the state's `speed`. A clip that does not
// loop holds its last values once played through.
// Events: a clip event calls the action `function` (registered with engine::ui::RegisterAction) on
// every component of the animator's object that has one, once, in the frame the state's time
// passes the event's time; an event at the clip's end fires when the clip reaches its end.
// Triggers stay set until a transition uses them (ResetTrigger clears one); a transition whose
// `to` is its own `from` uses its trigger and lets the state play on, so a repeated request for
// what is already under way is absorbed instead of replayed later.
// Bad content (a state, component, property or event receiver that does not exist) is logged once
// per animator with the name and skipped.
#include <set>
#include <string>
#include <vector>

#include "engine/core/core.h"

namespace engine {

// One animated property: `component` on the object at `path` below the animator's object ("" is
// the object itself). Properties: CanvasGroup "alpha" and "blocksRaycasts" (on at 0.5 or more),
// Transform "scale" (uniform) and "scale.x" / "scale.y" / "scale.z", any Graphic's "color.a".
// Keys are (time, value) pairs in seconds, in time order; values between keys are linear.
struct AnimationCurveBinding {
  std::string path;
  std::string component;
  std::string property;
  std::vector<Vector2> keys;

  float Evaluate(float time) const;
  template <class V>
  void Visit(V& v) {
    v("path", path);
    v("component", component);
    v("property", property);
    v("keys", keys);
  }
};

struct AnimationEvent {
  float time = 0;  // seconds into the clip
  std::string function;
  std::string argument;
  template <class V>
  void Visit(V& v) {
    v("time", time);
    v("function", function);
    v("argument", argument);
  }
};

class AnimationClip : public Asset {
  ENGINE_OBJECT(AnimationClip)

 public:
  float length = 0;  // seconds; 0 or less: the last key or event time
  bool loop = false;
  bool unscaledTime = false;  // plays on real time, unaffected by the time scale
  std::vector<AnimationCurveBinding> curves;
  std::vector<AnimationEvent> events;

  float Length() const;
  template <class V>
  void Visit(V& v) {
    Asset::Visit(v);
    v("length", length);
    v("loop", loop);
    v("unscaledTime", unscaledTime);
    v("curves", curves);
    v("events", events);
  }
};

struct AnimatorState {
  std::string name;
  Ref<AnimationClip> clip;  // none: an empty state that ends at once
  float speed = 1;
  template <class V>
  void Visit(V& v) {
    v("name", name);
    v("clip", clip);
    v("speed", speed);
  }
};

// From `from` ("Any": every state) to `to`, when `trigger` is set, or, without a trigger, when
// the `from` state's clip has played to its end (never for a looping clip).
struct AnimatorTransition {
  std::string from;
  std::string to;
  std::string trigger;
  template <class V>
  void Visit(V& v) {
    v("from", from);
    v("to", to);
    v("trigger", trigger);
  }
};

class AnimatorController : public Asset {
  ENGINE_OBJECT(AnimatorController)

 public:
  std::string defaultState;  // empty: the first state
  std::vector<AnimatorState> states;
  std::vector<AnimatorTransition> transitions;  // tried in this order

  const AnimatorState* FindState(std::string_view name) const;
  template <class V>
  void Visit(V& v) {
    Asset::Visit(v);
    v("defaultState", defaultState);
    v("states", states);
    v("transitions", transitions);
  }
};

class Animator : public Behaviour {
  ENGINE_OBJECT(Animator)

 public:
  Ref<AnimatorController> runtimeAnimatorController;
  float speed = 1;  // playback speed of every state; 2 plays twice as fast

  void SetTrigger(const std::string& name);
  void ResetTrigger(const std::string& name);
  bool IsTriggerSet(const std::string& name) const { return triggers_.count(name) > 0; }
  // Starts the named state from its beginning at once; unknown names are logged and ignored. The
  // default state starts on Awake, or on the first Update when the controller was set later.
  void Play(const std::string& state);
  const std::string& currentState() const { return state_; }
  // Seconds into the current state's clip (before speed, so in clip time).
  float stateTime() const { return time_; }

  void Awake() override;
  void Update() override;

  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
    v("runtimeAnimatorController", runtimeAnimatorController);
    v("speed", speed);
  }

 private:
  const AnimatorState* Current() const;
  // Enters the controller's default state; false (logged once when `warn`) without one.
  bool EnterDefault(bool warn);
  void Enter(const AnimatorState& state);
  // Takes at most one transition; true when it did.
  bool TryTransition(bool clipEnded);
  void Apply(const AnimationClip& clip, float time);
  void FireEvents(const AnimationClip& clip, float from, float to, bool includeStart);
  void WarnOnce(const std::string& what);

  std::string state_;
  float time_ = 0;
  bool entered_ = false;  // events at time 0 of the state not yet fired
  std::set<std::string> triggers_;
  std::set<std::string> warned_;
};

// Registers AnimationClip, AnimatorController and Animator (once per process).
void RegisterAnimationTypes();

}  // namespace engine
