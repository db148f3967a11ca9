/*
 * Forwards component calls to the owning object and the engine, which keeps the live list and the
 * routines. Code that may run without an engine asks TryGet; the routine calls use Get.
 */
#include "engine/core/component.h"

#include "engine/core/engine.h"
#include "engine/core/game_object.h"

namespace engine {

Transform* Component::transform() const { return gameObject_ ? gameObject_->transform() : nullptr; }

void Component::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  if (Engine* e = Engine::TryGet()) e->OnComponentEnabledChanged(this);
}

const std::string& Component::tag() const { return gameObject_->tag(); }

bool Component::CompareTag(std::string_view tag) const { return gameObject_->CompareTag(tag); }

Behaviour::~Behaviour() {
  // Routine states hold a raw owner pointer, so they must end before this object's memory goes.
  if (Engine* e = Engine::TryGet()) e->StopRoutinesOf(this);
}

RoutineHandle Behaviour::StartRoutine(Routine routine) { return Engine::Get().StartRoutine(this, std::move(routine)); }

void Behaviour::StopRoutine(const RoutineHandle& handle) { Engine::Get().StopRoutine(handle); }

void Behaviour::StopAllRoutines() { Engine::Get().StopRoutinesOf(this); }

}  // namespace engine
