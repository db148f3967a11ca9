#pragma once
// GameObject: a named scene object with a tag, a layer, an active flag, a Transform and components.
// Objects are owned by their scene (or by the template store for templates loaded as resources);
// hold them with raw pointers for the length of a call, or with Ref<T> across frames.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/transform.h"

namespace engine {

class Scene;

namespace detail {
// dynamic_cast<T*>(c) for a component, remembered per concrete type: every object of one type
// gets the same answer, and a dynamic_cast that fails (most of those a GetComponent makes) walks
// the type's bases comparing their names. Main thread only, like the scene it looks through.
template <class T>
T* ComponentCast(Component* c) {
  if constexpr (!std::is_base_of_v<Component, T>) {
    return dynamic_cast<T*>(c);
  } else {
    enum class Answer : std::uint8_t { None, Static, Dynamic };
    struct Slot {
      const std::type_info* type = nullptr;
      Answer answer = Answer::None;
    };
    // Two ways per set, the latest first: two types met in turn (the components of one object)
    // that land in one set would otherwise evict each other at every call.
    static std::array<std::array<Slot, 2>, 64> sets;
    const std::type_info* type = &typeid(*c);
    const auto key = reinterpret_cast<std::uintptr_t>(type);
    auto& set = sets[((key >> 3) ^ (key >> 9)) % sets.size()];
    const Slot* found = set[0].type == type ? &set[0] : set[1].type == type ? &set[1] : nullptr;
    if (!found) {
      T* t = dynamic_cast<T*>(c);
      // A downcast by static_cast gives the same pointer unless the type is built unusually.
      set[1] = set[0];
      set[0] = {type, !t ? Answer::None : static_cast<T*>(c) == t ? Answer::Static : Answer::Dynamic};
      return t;
    }
    switch (found->answer) {
      case Answer::None: return nullptr;
      case Answer::Static: return static_cast<T*>(c);
      case Answer::Dynamic: return dynamic_cast<T*>(c);
    }
    return nullptr;
  }
}
}  // namespace detail

class GameObject final : public Object {
  ENGINE_OBJECT(GameObject)

 public:
  GameObject();
  ~GameObject() override;

  // A new empty object at the root of the active scene (or under `parent`).
  static GameObject* Create(std::string name, Transform* parent = nullptr);

  Transform* transform() const { return transform_; }
  Scene* scene() const { return scene_; }

  const std::string& tag() const { return tag_; }
  void SetTag(std::string tag) { tag_ = std::move(tag); }
  bool CompareTag(std::string_view tag) const { return tag_ == tag; }
  int layer() const { return layer_; }
  void SetLayer(int layer) { layer_ = layer; }

  bool activeSelf() const { return activeSelf_; }
  bool activeInHierarchy() const;
  void SetActive(bool active);

  template <class T>
  T* AddComponent() {
    auto c = std::make_unique<T>();
    T* raw = c.get();
    AddComponent(std::move(c));
    return raw;
  }
  // Adds and, on an active object in a running scene, awakes and enables it at once. A Transform
  // subclass (RectTransform) replaces a plain Transform, keeping its local values and children.
  Component* AddComponent(std::unique_ptr<Component> component);

  template <class T>
  T* GetComponent() const {
    for (const auto& c : components_)
      if (auto* t = detail::ComponentCast<T>(c.get()); t && !c->pendingDestroy_) return t;
    return nullptr;
  }
  template <class T>
  std::vector<T*> GetComponents() const {
    std::vector<T*> out;
    for (const auto& c : components_)
      if (auto* t = detail::ComponentCast<T>(c.get()); t && !c->pendingDestroy_) out.push_back(t);
    return out;
  }
  // f(T*) for each component GetComponents<T> would list, in its order, without the list.
  template <class T, class F>
  void ForEachComponent(F&& f) const {
    for (const auto& c : components_)
      if (auto* t = detail::ComponentCast<T>(c.get()); t && !c->pendingDestroy_) f(t);
  }
  // This object's or the first descendant's (depth first), skipping inactive ones unless asked.
  template <class T>
  T* GetComponentInChildren(bool includeInactive = false) const {
    if (!includeInactive && !activeInHierarchy()) return nullptr;
    return FindBelow<T>(includeInactive);
  }
  template <class T>
  std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const {
    std::vector<T*> out;
    CollectInChildren(out, includeInactive);
    return out;
  }
  template <class T>
  T* GetComponentInParent() const {
    for (const Transform* t = transform_; t; t = t->parent())
      if (T* c = t->gameObject()->GetComponent<T>()) return c;
    return nullptr;
  }
  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

  // First active object with this name / tag in the loaded scenes.
  static GameObject* Find(std::string_view name);
  static GameObject* FindWithTag(std::string_view tag);
  static std::vector<GameObject*> FindGameObjectsWithTag(std::string_view tag);

  // Marked by Destroy; the object still works until the end of the frame.
  bool IsPendingDestroy() const { return pendingDestroy_; }

  template <class V>
  void Visit(V&) {}

 private:
  friend class Engine;
  friend class Scene;
  friend class Transform;
  friend class SceneLoader;

  template <class T>
  void CollectInChildren(std::vector<T*>& out, bool includeInactive) const {
    if (!includeInactive && !activeInHierarchy()) return;
    CollectBelow(out, includeInactive);
  }
  // GetComponentInChildren once this object is known to count (see CollectBelow).
  template <class T>
  T* FindBelow(bool includeInactive) const {
    if (T* t = GetComponent<T>()) return t;
    for (Transform* child : transform_->children())
      if (includeInactive || child->gameObject()->activeSelf_)
        if (T* t = child->gameObject()->FindBelow<T>(includeInactive)) return t;
    return nullptr;
  }
  // CollectInChildren once this object is known to count: below an active object a child is
  // active in the hierarchy exactly when it is active itself, so no walk up for each.
  template <class T>
  void CollectBelow(std::vector<T*>& out, bool includeInactive) const {
    for (const auto& c : components_)
      if (auto* t = detail::ComponentCast<T>(c.get()); t && !c->pendingDestroy_) out.push_back(t);
    for (Transform* child : transform_->children())
      if (includeInactive || child->gameObject()->activeSelf_) child->gameObject()->CollectBelow(out, includeInactive);
  }
  void ReplaceTransform(std::unique_ptr<Transform> transform);

  std::string tag_ = "Untagged";
  int layer_ = 0;
  bool activeSelf_ = true;
  bool pendingDestroy_ = false;
  Transform* transform_ = nullptr;
  Scene* scene_ = nullptr;
  std::size_t sceneSlot_ = 0;
  std::size_t rootSlot_ = static_cast<std::size_t>(-1);  // index in its scene's root list, if a root
  std::vector<std::unique_ptr<Component>> components_;
};

template <class T>
T* Component::GetComponent() const {
  return gameObject_->GetComponent<T>();
}
template <class T>
T* Component::GetComponentInChildren(bool includeInactive) const {
  return gameObject_->GetComponentInChildren<T>(includeInactive);
}

namespace detail {
template <class T>
T* RefCast(Object* found) {
  if constexpr (std::is_same_v<T, GameObject>) {
    if (auto* c = dynamic_cast<Component*>(found)) return c->gameObject();
    return dynamic_cast<GameObject*>(found);
  } else if constexpr (std::is_base_of_v<Component, T>) {
    if (auto* go = dynamic_cast<GameObject*>(found)) return go->GetComponent<T>();
    if (auto* c = dynamic_cast<T*>(found)) return c;
    if (auto* c = dynamic_cast<Component*>(found)) return c->gameObject()->GetComponent<T>();
    return nullptr;
  } else {
    return dynamic_cast<T*>(found);
  }
}
}  // namespace detail

}  // namespace engine
