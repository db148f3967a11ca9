#pragma once
// Singleton<T>: the lookup of a scene component of which one is expected alive.
// Instance() returns the cached instance while it is alive; otherwise it searches the loaded
// scenes for the first active component of type T, caches it and returns it (or nullptr). It never
// creates a component and keeps nothing alive across scene loads.
#include "engine/core/engine.h"

namespace engine {

template <class T>
class Singleton : public Behaviour {
 public:
  static T* Instance() {
    if (T* alive = cached_.get()) return alive;
    cached_ = FindObjectOfType<T>();
    return cached_.get();
  }

 private:
  static inline Ref<T> cached_;
};

}  // namespace engine
