#pragma once
// Transform: position, rotation and scale of a GameObject relative to its parent, and the
// hierarchy. Every GameObject has exactly one, as its first component. World values are derived
// and cached; changing a transform invalidates it and its descendants.
#include <string_view>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"

namespace engine {

class Transform : public Component {
  ENGINE_OBJECT(Transform)

 public:
  Transform() = default;
  ~Transform() override = default;

  const Vector3& localPosition() const { return localPosition_; }
  const Quaternion& localRotation() const { return localRotation_; }
  const Vector3& localScale() const { return localScale_; }
  Vector3 localEulerAngles() const { return ToEulerDegrees(localRotation_); }
  void SetLocalPosition(const Vector3& p);
  void SetLocalRotation(const Quaternion& q);
  void SetLocalScale(const Vector3& s);
  void SetLocalEulerAngles(const Vector3& degrees) { SetLocalRotation(EulerDegrees(degrees)); }

  Vector3 position() const;
  Quaternion rotation() const;
  Vector3 eulerAngles() const { return ToEulerDegrees(rotation()); }
  // Approximate world scale (exact without skew), as the host engine's lossyScale.
  Vector3 lossyScale() const;
  void SetPosition(const Vector3& p);
  void SetRotation(const Quaternion& q);
  void SetEulerAngles(const Vector3& degrees) { SetRotation(EulerDegrees(degrees)); }
  void SetPositionAndRotation(const Vector3& p, const Quaternion& q);
  // The parent's inverse as SetPositionAndRotation uses it, kept by a caller that sets many
  // children of the same parents in a row (physics writes every moving ball in every step) so
  // each parent is inverted once; the results are those of the call above. Good while no
  // transform is destroyed: a new one may take a freed address.
  struct ParentInverse {
    const Transform* parent = nullptr;
    std::uint64_t version = 0;
    Matrix4 worldToLocal{1};
    Quaternion rotation{1, 0, 0, 0};  // the inverse of the parent's rotation
  };
  void SetPositionAndRotation(const Vector3& p, const Quaternion& q, ParentInverse& inverse);
  void Translate(const Vector3& delta) { SetPosition(position() + delta); }

  Vector3 right() const { return rotation() * Vector3(1, 0, 0); }
  Vector3 up() const { return rotation() * Vector3(0, 1, 0); }
  Vector3 forward() const { return rotation() * Vector3(0, 0, 1); }

  const Matrix4& localToWorldMatrix() const;
  Matrix4 worldToLocalMatrix() const { return glm::inverse(localToWorldMatrix()); }
  Vector3 TransformPoint(const Vector3& p) const { return Vector3(localToWorldMatrix() * Vector4(p, 1)); }
  Vector3 InverseTransformPoint(const Vector3& p) const { return Vector3(worldToLocalMatrix() * Vector4(p, 1)); }
  Vector3 TransformDirection(const Vector3& d) const { return rotation() * d; }
  Vector3 InverseTransformDirection(const Vector3& d) const { return glm::inverse(rotation()) * d; }
  Vector3 TransformVector(const Vector3& v) const { return Vector3(localToWorldMatrix() * Vector4(v, 0)); }

  Transform* parent() const { return parent_; }
  Transform* root();
  // Moves under `parent` (nullptr: to the scene root). With worldPositionStays the world pose is
  // kept, otherwise the local values are. A parent in another scene moves the object there.
  void SetParent(Transform* parent, bool worldPositionStays = true);
  int childCount() const { return static_cast<int>(children_.size()); }
  Transform* GetChild(int index) const { return children_.at(static_cast<std::size_t>(index)); }
  const std::vector<Transform*>& children() const { return children_; }
  // A descendant by name, or by path "A/B/C" below this transform.
  Transform* Find(std::string_view path) const;
  int GetSiblingIndex() const;
  void SetSiblingIndex(int index);
  void SetAsLastSibling();
  void SetAsFirstSibling() { SetSiblingIndex(0); }
  bool IsChildOf(const Transform* ancestor) const;

  // Raised whenever this transform's world pose may have changed (own or an ancestor's change).
  // Physics and rendering compare it with the value they saw last.
  std::uint64_t worldVersion() const { return worldVersion_; }
  bool hasChanged = false;
  // Optional: a counter bumped along with worldVersion(), so a subsystem that follows thousands of
  // mostly still transforms can check one number per frame instead of each transform. One owner
  // per transform (engine/physics sets it on static colliders' transforms); the owner clears it
  // before the counter goes away.
  std::uint64_t* changeCounter = nullptr;

  template <class V>
  void Visit(V& v) {
    Component::Visit(v);
    v("localPosition", localPosition_);
    v("localRotation", localRotation_);
    v("localScale", localScale_);
  }

 protected:
  // Called when the world pose changes; RectTransform keeps its layout in step.
  virtual void OnTransformChanged() {}
  void Invalidate();

 private:
  friend class GameObject;
  friend class Engine;
  friend class SceneLoader;
  friend class Scene;
  void DetachFromParent();
  void SetLocalPose(const Vector3& p, const Quaternion& q);  // one invalidation for both

  Vector3 localPosition_{0};
  Quaternion localRotation_{1, 0, 0, 0};
  Vector3 localScale_{1};
  Transform* parent_ = nullptr;
  std::vector<Transform*> children_;
  mutable Matrix4 world_{1};
  mutable bool worldDirty_ = true;
  std::uint64_t worldVersion_ = 1;
};

}  // namespace engine
