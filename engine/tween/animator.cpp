// State-machine animation: clips of property curves and events, controllers, the Animator.
#include "engine/tween/animator.h"

#include <algorithm>
#include <cmath>

#include "engine/ui/ui.h"

namespace engine {

// Plays clips on a game object by moving between named states. Update enters the default state if
// none is set, follows transitions, advances the clip time, fires the events passed on the way and
// writes the curve values to the objects. The state is held by name and looked up in the
// controller when needed. Triggers wait in a set until a transition uses them or ResetTrigger
// removes them, and Play jumps to a state directly.
float AnimationCurveBinding::Evaluate(float time) const {
  if (keys.empty()) return 0;
  if (time <= keys.front().x) return keys.front().y;
  for (std::size_t i = 1; i < keys.size(); ++i) {
    const Vector2 a = keys[i - 1], b = keys[i];
    // Keys must be in ascending time order. Two keys at the same time make a step: the earlier
    // value holds at that time, the later one applies just after it.
    if (time <= b.x) {
      const float span = b.x - a.x;
      // Between keys (0, 0) and (2, 10), time 0.5 is a quarter of the way and gives 2.5.
      return span > 0 ? a.y + (b.y - a.y) * ((time - a.x) / span) : b.y;
    }
  }
  return keys.back().y;
}

float AnimationClip::Length() const {
  // A positive explicit length wins, even over later keys. Otherwise the last key or event
  // decides: a last key at 0.5 and an event at 0.8 give 0.8.
  if (length > 0) return length;
  float end = 0;
  for (const auto& c : curves)
    if (!c.keys.empty()) end = std::max(end, c.keys.back().x);
  for (const auto& e : events) end = std::max(end, e.time);
  return end;
}

const AnimatorState* AnimatorController::FindState(std::string_view name) const {
  for (const auto& s : states)
    if (s.name == name) return &s;
  return nullptr;
}

// ---------------------------------------------------------------------------------------------

void Animator::WarnOnce(const std::string& what) {
  // Update would otherwise repeat the same message every frame.
  if (warned_.insert(what).second) Log::Warningf("animator on '{}': {}", gameObject()->name(), what);
}

// Setting a trigger twice before it is used counts once.
void Animator::SetTrigger(const std::string& name) { triggers_.insert(name); }
void Animator::ResetTrigger(const std::string& name) { triggers_.erase(name); }

const AnimatorState* Animator::Current() const {
  const AnimatorController* c = runtimeAnimatorController.get();
  return c ? c->FindState(state_) : nullptr;
}

// Shows the first pose at once, but leaves events at time 0 to the next Update, which sees
// entered_.
void Animator::Enter(const AnimatorState& state) {
  state_ = state.name;
  time_ = 0;
  entered_ = true;
  if (const AnimationClip* clip = state.clip.get()) Apply(*clip, 0);
}

// Restarts the state even if it is already playing, and leaves pending triggers alone.
void Animator::Play(const std::string& state) {
  const AnimatorController* c = runtimeAnimatorController.get();
  const AnimatorState* s = c ? c->FindState(state) : nullptr;
  if (!s) {
    WarnOnce("no state '" + state + "' to play");
    return;
  }
  Enter(*s);
}

// Quiet if nothing can be entered yet; Update tries again with warnings on while state_ is empty.
void Animator::Awake() { EnterDefault(false); }

bool Animator::EnterDefault(bool warn) {
  const AnimatorController* c = runtimeAnimatorController.get();
  if (!c || c->states.empty()) {
    if (warn) WarnOnce(c ? "the controller has no states" : "no animator controller");
    return false;
  }
  const AnimatorState* first = c->defaultState.empty() ? &c->states.front() : c->FindState(c->defaultState);
  if (!first) {
    WarnOnce("no default state '" + c->defaultState + "'");
    first = &c->states.front();
  }
  Enter(*first);
  return true;
}

// Takes the first usable transition in list order, so the order in the controller sets the
// priority.
bool Animator::TryTransition(bool clipEnded) {
  const AnimatorController* c = runtimeAnimatorController.get();
  if (!c) return false;
  for (const AnimatorTransition& t : c->transitions) {
    if (t.from != state_ && t.from != "Any") continue;
    // A transition without a trigger waits for the clip to end.
    if (t.trigger.empty()) {
      if (!clipEnded) continue;
    } else if (!triggers_.count(t.trigger)) {
      continue;
    }
    // The trigger is used up even when the target is the current state, so it cannot fire again
    // later.
    if (!t.trigger.empty()) triggers_.erase(t.trigger);
    if (t.to == state_) return true;  // absorbed: the state plays on
    const AnimatorState* next = c->FindState(t.to);
    if (!next) {
      WarnOnce("transition to a missing state '" + t.to + "'");
      continue;
    }
    Enter(*next);
    return true;
  }
  return false;
}

void Animator::Update() {
  if (state_.empty() && !EnterDefault(true)) return;
  const AnimatorState* state = Current();
  if (!state) return;
  const AnimationClip* clip = state->clip.get();
  // A state without a clip has length 0 and counts as ended at once, so it passes straight on
  // through a triggerless transition.
  const float length = clip ? clip->Length() : 0;
  const bool looping = clip && clip->loop && length > 0;
  // Triggers first, so a request made last frame starts its state this frame.
  for (int guard = 0; guard < 4 && TryTransition(!looping && time_ >= length); ++guard) {
    state = Current();
    if (!state) return;
  }
  clip = state->clip.get();
  if (!clip) return;
  const float len = clip->Length();
  const float dt = clip->unscaledTime ? Time::unscaledDeltaTime() : Time::deltaTime();
  const float before = time_;
  // A negative speed holds the clip still instead of playing it backwards.
  float after = before + std::max(dt * speed * state->speed, 0.0f);
  if (clip->loop && len > 0) {
    if (after >= len) {
      // A wrap fires in two parts: with length 1, going from 0.9 to 1.2 covers events after 0.9 up
      // to 1, then those from 0 to 0.2.
      FireEvents(*clip, before, len, entered_);
      entered_ = false;
      after = std::fmod(after, len);
      FireEvents(*clip, 0, after, true);
    } else {
      FireEvents(*clip, before, after, entered_);
    }
  } else {
    // Stopping exactly at the end lets the next Update see the clip as ended.
    after = std::min(after, len);
    FireEvents(*clip, before, after, entered_);
  }
  entered_ = false;
  time_ = after;
  Apply(*clip, time_);
  // Events may have changed the state (Play) or destroyed this object; nothing below reads it.
}

void Animator::FireEvents(const AnimationClip& clip, float from, float to, bool includeStart) {
  for (const AnimationEvent& e : clip.events) {
    // The start is left out and the end included, so an event on a frame boundary fires once.
    // includeStart admits events at the very start of a clip or lap.
    const bool due = (e.time > from && e.time <= to) || (includeStart && e.time == from);
    if (!due) continue;
    GameObject* go = gameObject();
    bool received = false;
    // Copy the list: a receiver may add or remove components.
    std::vector<Ref<Component>> targets;
    for (const auto& c : go->components()) targets.emplace_back(c.get());
    for (const Ref<Component>& c : targets) {
      Component* comp = c.get();
      // An earlier receiver may have destroyed this component.
      if (!comp) continue;
      if (const ui::Action* action = ui::FindAction(comp->TypeName(), e.function)) {
        (*action)(*comp, e.argument);
        received = true;
      }
    }
    if (!received) WarnOnce("no receiver for the animation event '" + e.function + "'");
  }
}

// An empty path means the animator's own object. A binding that cannot be resolved warns once and
// the others still apply.
void Animator::Apply(const AnimationClip& clip, float time) {
  for (const AnimationCurveBinding& b : clip.curves) {
    Transform* t = b.path.empty() ? transform() : transform()->Find(b.path);
    if (!t) {
      WarnOnce("no object '" + b.path + "' for a curve");
      continue;
    }
    const float v = b.Evaluate(time);
    GameObject* go = t->gameObject();
    if (b.component == "Transform" || b.component == "RectTransform") {
      // Starting from the current scale keeps the other axes when a curve drives just one.
      Vector3 s = t->localScale();
      if (b.property == "scale")
        s = Vector3(v);
      else if (b.property == "scale.x")
        s.x = v;
      else if (b.property == "scale.y")
        s.y = v;
      else if (b.property == "scale.z")
        s.z = v;
      else {
        WarnOnce("no property '" + b.property + "' on Transform");
        continue;
      }
      if (s != t->localScale()) t->SetLocalScale(s);
    } else if (b.component == "CanvasGroup") {
      auto* group = go->GetComponent<ui::CanvasGroup>();
      if (!group) {
        WarnOnce("'" + go->name() + "' has no CanvasGroup");
      } else if (b.property == "alpha") {
        group->SetAlpha(v);
      } else if (b.property == "blocksRaycasts") {
        // A curve is a number, so values from 0.5 up count as true.
        group->blocksRaycasts = v >= 0.5f;
      } else {
        WarnOnce("no property '" + b.property + "' on CanvasGroup");
      }
    } else if (auto* graphic = go->GetComponent<ui::Graphic>(); graphic && b.property == "color.a" &&
                                                                 b.component == graphic->TypeName()) {
      // Only alpha is replaced; the colour set elsewhere stays.
      Color c = graphic->color();
      c.a = v;
      graphic->SetColor(c);
    } else {
      WarnOnce("cannot animate " + b.component + "." + b.property + " on '" + go->name() + "'");
    }
  }
}

void RegisterAnimationTypes() {
  // Repeated calls do nothing, so several callers can ask for the registration.
  static bool done = false;
  if (done) return;
  done = true;
  TypeRegistry::Register<AnimationClip>();
  TypeRegistry::Register<AnimatorController>();
  TypeRegistry::Register<Animator>();
}

}  // namespace engine
