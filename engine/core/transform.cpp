/*
 * Stores each pose as local position, rotation and scale and derives world values through the
 * parent chain. A setter that changes something ends in Invalidate(), which marks the transform
 * and its descendants stale; localToWorldMatrix() rebuilds the cached matrix when next asked.
 * World setters first convert their input into the parent's space. The hierarchy methods keep
 * parent_ and the parent's children_ list in agreement, while a transform without a parent is
 * listed among its scene's roots.
 */
#include "engine/core/transform.h"

#include <algorithm>

#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"

namespace engine {

void Transform::SetLocalPosition(const Vector3& p) {
  if (localPosition_ == p) return;
  localPosition_ = p;
  Invalidate();
}

void Transform::SetLocalRotation(const Quaternion& q) {
  if (localRotation_ == q) return;
  localRotation_ = q;
  Invalidate();
}

void Transform::SetLocalScale(const Vector3& s) {
  if (localScale_ == s) return;
  localScale_ = s;
  Invalidate();
}

// Visits the whole subtree even when it is already stale, because the version counters have to
// move on each change, so the cost grows with the number of descendants.
void Transform::Invalidate() {
  worldDirty_ = true;
  ++worldVersion_;
  if (changeCounter) ++*changeCounter;
  hasChanged = true;
  OnTransformChanged();
  for (Transform* c : children_) c->Invalidate();
}

const Matrix4& Transform::localToWorldMatrix() const {
  if (worldDirty_) {
    // Scale applies first, then rotation, then translation: with position (1, 0, 0), no rotation
    // and scale 2, the local point (1, 0, 0) lands at (3, 0, 0). The parent's call below refreshes
    // stale ancestors first.
    Matrix4 local = glm::translate(Matrix4(1), localPosition_) * glm::mat4_cast(localRotation_) *
                    glm::scale(Matrix4(1), localScale_);
    world_ = parent_ ? parent_->localToWorldMatrix() * local : local;
    worldDirty_ = false;
  }
  return world_;
}

Vector3 Transform::position() const { return Vector3(localToWorldMatrix()[3]); }

Quaternion Transform::rotation() const {
  return parent_ ? parent_->rotation() * localRotation_ : localRotation_;
}

Vector3 Transform::lossyScale() const { return parent_ ? parent_->lossyScale() * localScale_ : localScale_; }

void Transform::SetPosition(const Vector3& p) {
  SetLocalPosition(parent_ ? parent_->InverseTransformPoint(p) : p);
}

void Transform::SetRotation(const Quaternion& q) {
  // World rotation is parent times local, so the local one is the parent's inverse times q.
  // Normalising keeps rounding errors from building up over repeated calls.
  SetLocalRotation(parent_ ? glm::normalize(glm::inverse(parent_->rotation()) * q) : q);
}

// One invalidation for both: physics writes every moving body's pose this way each step, and
// each invalidation walks the children and bumps the counters.
void Transform::SetPositionAndRotation(const Vector3& p, const Quaternion& q) {
  const Vector3 lp = parent_ ? parent_->InverseTransformPoint(p) : p;
  const Quaternion lq = parent_ ? glm::normalize(glm::inverse(parent_->rotation()) * q) : q;
  SetLocalPose(lp, lq);
}

void Transform::SetPositionAndRotation(const Vector3& p, const Quaternion& q, ParentInverse& inverse) {
  if (!parent_) {
    SetLocalPose(p, q);
    return;
  }
  // The stored inverse is reused while the parent and its worldVersion() are unchanged; a move of
  // the parent or one of its ancestors raises the version and forces a refresh.
  if (inverse.parent != parent_ || inverse.version != parent_->worldVersion()) {
    inverse.parent = parent_;
    inverse.version = parent_->worldVersion();
    inverse.worldToLocal = parent_->worldToLocalMatrix();
    inverse.rotation = glm::inverse(parent_->rotation());
  }
  SetLocalPose(Vector3(inverse.worldToLocal * Vector4(p, 1)), glm::normalize(inverse.rotation * q));
}

void Transform::SetLocalPose(const Vector3& p, const Quaternion& q) {
  if (p == localPosition_ && q == localRotation_) return;
  localPosition_ = p;
  localRotation_ = q;
  Invalidate();
}

Transform* Transform::root() {
  Transform* t = this;
  while (t->parent_) t = t->parent_;
  return t;
}

// A transform counts as a child of itself here, which is how SetParent also refuses to parent an
// object to itself.
bool Transform::IsChildOf(const Transform* ancestor) const {
  for (const Transform* t = this; t; t = t->parent_)
    if (t == ancestor) return true;
  return false;
}

// Only unlinks: it neither invalidates nor adds the object to the scene roots, so the caller must
// finish the move as SetParent does.
void Transform::DetachFromParent() {
  if (parent_) {
    auto& siblings = parent_->children_;
    // A child is in its parent's list once: stop at it rather than scan thousands of siblings.
    const auto it = std::find(siblings.begin(), siblings.end(), this);
    if (it != siblings.end()) siblings.erase(it);
    parent_ = nullptr;
  } else if (gameObject() && gameObject()->scene_) {
    gameObject()->scene_->RemoveRoot(gameObject());
  }
}

void Transform::SetParent(Transform* newParent, bool worldPositionStays) {
  if (newParent == parent_) return;
  if (newParent && newParent->IsChildOf(this)) {
    Log::Errorf("engine: cannot parent '{}' under its own descendant", gameObject()->name());
    return;
  }
  GameObject* go = gameObject();
  // Activity and world pose are read before detaching, since both depend on the old parent chain.
  const bool wasActive = go->activeInHierarchy();
  const Vector3 wp = position();
  const Quaternion wr = rotation();
  const Vector3 ws = lossyScale();

  Scene* from = go->scene_;
  Scene* to = newParent ? newParent->gameObject()->scene_ : from;
  DetachFromParent();
  if (to != from && from && to) {
    std::vector<GameObject*> tree;
    std::vector<Transform*> stack{this};
    while (!stack.empty()) {
      Transform* t = stack.back();
      stack.pop_back();
      tree.push_back(t->gameObject());
      for (Transform* c : t->children_) stack.push_back(c);
    }
    // Each object of the subtree changes owner separately. The list is gathered beforehand, and
    // links inside the subtree stay as they are.
    for (GameObject* g : tree) to->Adopt(from->Release(g, false));
  }
  parent_ = newParent;
  if (newParent)
    newParent->children_.push_back(this);
  else if (to)
    to->AddRoot(go);

  if (worldPositionStays) {
    if (parent_) {
      localPosition_ = parent_->InverseTransformPoint(wp);
      localRotation_ = glm::normalize(glm::inverse(parent_->rotation()) * wr);
      Vector3 ps = parent_->lossyScale();
      // World scale divides by the parent's per axis, so 6 under a parent of 2 becomes 3. An axis
      // where the parent's scale is 0 gets 0 instead of a division by zero.
      localScale_ = Vector3(ps.x != 0 ? ws.x / ps.x : 0, ps.y != 0 ? ws.y / ps.y : 0, ps.z != 0 ? ws.z / ps.z : 0);
    } else {
      localPosition_ = wp;
      localRotation_ = wr;
      localScale_ = ws;
    }
  }
  Invalidate();

  const bool nowActive = go->activeInHierarchy();
  // Moving under an inactive parent, or out from one, can change the effective activity without
  // activeSelf_ changing; the engine is told only in a running scene.
  if (wasActive != nowActive && go->scene_ && go->scene_->running())
    Engine::Get().OnActiveChanged(go, nowActive);
}

// Takes the first child matching each path part and never backtracks: with two children "A" of
// which only the second has a "B", "A/B" returns nullptr. An empty path also gives nullptr.
Transform* Transform::Find(std::string_view path) const {
  const Transform* t = this;
  while (!path.empty()) {
    std::size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    const Transform* next = nullptr;
    for (Transform* c : t->children_)
      if (c->gameObject()->name() == part) {
        next = c;
        break;
      }
    if (!next) return nullptr;
    t = next;
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
  }
  return const_cast<Transform*>(t == this ? nullptr : t);
}

int Transform::GetSiblingIndex() const {
  const std::vector<Transform*>* list = nullptr;
  if (parent_) {
    list = &parent_->children_;
  } else if (gameObject()->scene()) {
    const auto& roots = gameObject()->scene()->GetRootGameObjects();
    auto it = std::find(roots.begin(), roots.end(), gameObject());
    return it == roots.end() ? 0 : static_cast<int>(it - roots.begin());
  }
  if (!list) return 0;
  auto it = std::find(list->begin(), list->end(), this);
  return it == list->end() ? 0 : static_cast<int>(it - list->begin());
}

void Transform::SetSiblingIndex(int index) {
  if (parent_) {
    auto& list = parent_->children_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    // The index counts positions after removal: moving A to 2 in [A, B, C] leaves [B, C] and then
    // gives [B, C, A]. Clamping makes an index that is too large mean the end.
    index = std::clamp(index, 0, static_cast<int>(list.size()));
    list.insert(list.begin() + index, this);
  } else if (Scene* s = gameObject()->scene_) {
    s->RemoveRoot(gameObject());
    s->AddRoot(gameObject(), index);
  }
  // Drawing order of user-interface elements follows sibling order.
  Invalidate();
}

void Transform::SetAsLastSibling() { SetSiblingIndex(1 << 30); }

}  // namespace engine
