#pragma once
// Calls into game code (lifecycle methods, contact callbacks) go through CallGuarded: an exception
// thrown by game code is logged with the object and the call, and the frame goes on, as the host
// engine does. Nothing is rethrown.
#include <exception>

#include "engine/core/log.h"
#include "engine/core/object.h"

namespace engine {

template <class F>
void CallGuarded(const Object& target, const char* what, F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    Log::Errorf("{}.{} on '{}' failed: {}", target.TypeName(), what, target.name(), e.what());
  } catch (...) {
    Log::Errorf("{}.{} on '{}' failed", target.TypeName(), what, target.name());
  }
}

}  // namespace engine
