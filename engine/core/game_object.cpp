/*
 * Builds game objects around a component list whose slot 0 holds the Transform, and answers
 * questions of activity and lookup. The constructor fills that slot with a plain Transform,
 * ReplaceTransform swaps it in place, and other components are appended behind it. Whether an
 * object is active is worked out by walking up the Transform parents rather than stored. The
 * static lookups run a callback over loaded objects and pass by those marked for destruction.
 */
#include "engine/core/game_object.h"

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"

namespace engine {

GameObject::GameObject() {
  SetName("GameObject");
  auto t = std::make_unique<Transform>();
  transform_ = t.get();
  t->gameObject_ = this;
  components_.push_back(std::move(t));
}

GameObject::~GameObject() {
  // Components go in reverse order of adding; the Transform last.
  while (!components_.empty()) components_.pop_back();
}

GameObject* GameObject::Create(std::string name, Transform* parent) {
  return Engine::Get().CreateObject(std::move(name), nullptr, parent);
}

bool GameObject::activeInHierarchy() const {
  for (const Transform* t = transform_; t; t = t->parent())
    if (!t->gameObject()->activeSelf_) return false;
  return true;
}

void GameObject::SetActive(bool active) {
  if (activeSelf_ == active) return;
  const bool was = activeInHierarchy();
  activeSelf_ = active;
  // Under an inactive parent both readings are false, so flipping the object's own flag there
  // notifies nobody; the engine hears only of a change in the effective state.
  const bool now = activeInHierarchy();
  if (was != now && scene_ && scene_->running()) Engine::Get().OnActiveChanged(this, now);
}

Component* GameObject::AddComponent(std::unique_ptr<Component> component) {
  if (!component) return nullptr;
  // Only a plain Transform gives way, and only to a subclass: a second plain one, or a subclass
  // where one already sits, is refused.
  if (auto* t = dynamic_cast<Transform*>(component.get())) {
    // A specialised transform (RectTransform) takes the place of a plain one, as content files do.
    if (std::string_view(transform_->TypeName()) != Transform::kTypeName ||
        std::string_view(t->TypeName()) == Transform::kTypeName) {
      Log::Errorf("engine: '{}' already has a Transform", name());
      return nullptr;
    }
    // Ownership moves to a pointer of the derived type; t stays valid because ReplaceTransform
    // stores this same object in slot 0.
    component.release();
    ReplaceTransform(std::unique_ptr<Transform>(t));
    if (Engine* e = Engine::TryGet()) e->OnComponentAdded(t);
    return t;
  }
  Component* raw = component.get();
  raw->gameObject_ = this;
  components_.push_back(std::move(component));
  if (Engine* e = Engine::TryGet()) e->OnComponentAdded(raw);
  return raw;
}

void GameObject::ReplaceTransform(std::unique_ptr<Transform> t) {
  Transform* old = transform_;
  t->gameObject_ = this;
  t->parent_ = old->parent_;
  t->children_ = old->children_;
  t->localPosition_ = old->localPosition_;
  t->localRotation_ = old->localRotation_;
  t->localScale_ = old->localScale_;
  t->changeCounter = old->changeCounter;
  // The children and the parent's child list still point at the old transform, so both are
  // redirected before it goes; the entry in the parent's list is overwritten in place, which keeps
  // the sibling order.
  for (Transform* c : t->children_) c->parent_ = t.get();
  if (old->parent_)
    for (Transform*& s : old->parent_->children_)
      if (s == old) s = t.get();
  transform_ = t.get();
  // This assignment destroys the old Transform, so everything taken from it must be copied above.
  components_[0] = std::move(t);
  transform_->Invalidate();
}

GameObject* GameObject::Find(std::string_view name) {
  GameObject* found = nullptr;
  detail::ForEachLoadedObject(
      [&](GameObject* go) {
        if (go->name() == name && !go->pendingDestroy_) found = go;
        return found != nullptr;
      },
      false);
  return found;
}

GameObject* GameObject::FindWithTag(std::string_view tag) {
  GameObject* found = nullptr;
  detail::ForEachLoadedObject(
      [&](GameObject* go) {
        if (go->CompareTag(tag) && !go->pendingDestroy_) found = go;
        return found != nullptr;
      },
      false);
  return found;
}

std::vector<GameObject*> GameObject::FindGameObjectsWithTag(std::string_view tag) {
  std::vector<GameObject*> out;
  detail::ForEachLoadedObject(
      [&](GameObject* go) {
        if (go->CompareTag(tag) && !go->pendingDestroy_) out.push_back(go);
        return false;
      },
      false);
  return out;
}

}  // namespace engine
