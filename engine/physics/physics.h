#pragma once
// The public face of engine/physics: rigid bodies, colliders, physics materials, contact and
// trigger callbacks and raycasts, on Bullet. System code includes only this header.
//
// How it runs: each loaded scene has one Bullet world, stepped once per engine fixed step
// (Time.fixedDeltaTime of game time, 0.02 s by default). Before a step, transforms that code moved
// (Transform::worldVersion changed) are pushed to their bodies; after it, moving bodies are written
// back to their transforms, and the enter callbacks (Behaviour::OnTriggerEnter,
// Behaviour::OnCollisionEnter) are delivered to the behaviours of both objects, once per pair per
// entry, on the main thread.
//
// A Collider with a Rigidbody on its own object or on an ancestor is part of that body (several
// colliders make a compound); without one it is static. Trigger colliders report overlaps and push
// nothing. Pairs that report: a trigger and any collider when one of them has a Rigidbody; two solid
// colliders when one of them has a non-kinematic Rigidbody.
//
// Each scene simulates alone: bodies of different loaded scenes (an object kept across loads and
// the level's ground, say) do not touch each other, though Raycast sees all of them. An object
// moved into another scene keeps its place in the old scene's world until that scene unloads.
#include <cstdint>
#include <limits>
#include <vector>

#include "engine/core/core.h"

namespace engine {

class Rigidbody;
class Collider;

namespace physics_detail {
struct ColliderState;
struct BodyState;
class World;
class PhysicsSystem;
}  // namespace physics_detail

// --- materials ---------------------------------------------------------------------------------

// How two materials' values are combined; when the two colliders ask for different modes, the
// later one in this order wins: Average, Minimum, Multiply, Maximum.
enum class PhysicMaterialCombine { Average = 0, Multiply = 1, Minimum = 2, Maximum = 3 };

// Surface values of a collider. Loaded from {"asset": "PhysicMaterial", ...} files or made at run
// time; a collider without one uses the defaults below. Bullet has a single friction coefficient:
// dynamicFriction is used for it (staticFriction is kept for content and callers that read it).
// Changing the fields of a material in use takes effect at the next step.
class PhysicMaterial : public Asset {
  ENGINE_OBJECT(PhysicMaterial)

 public:
  float dynamicFriction = 0.6f;  // 0 (ice) .. 1 (rubber); values above 1 are allowed
  float staticFriction = 0.6f;
  float bounciness = 0.0f;  // 0: no bounce, 1: no energy lost
  PhysicMaterialCombine frictionCombine = PhysicMaterialCombine::Average;
  PhysicMaterialCombine bounceCombine = PhysicMaterialCombine::Average;

  template <class V>
  void Visit(V& v) {
    Asset::Visit(v);
    v("dynamicFriction", dynamicFriction);
    v("staticFriction", staticFriction);
    v("bounciness", bounciness);
    v("frictionCombine", frictionCombine);
    v("bounceCombine", bounceCombine);
  }
};

// The combined value of two materials' values under their combine modes.
float CombinePhysicValues(float a, PhysicMaterialCombine modeA, float b, PhysicMaterialCombine modeB);

// --- queries and contacts ----------------------------------------------------------------------

// An axis-aligned box in world space.
struct Bounds {
  Vector3 center{0};
  Vector3 extents{0};  // half the size
  Vector3 min() const { return center - extents; }
  Vector3 max() const { return center + extents; }
  Vector3 size() const { return extents * 2.0f; }
  bool Contains(const Vector3& p) const {
    return glm::all(glm::lessThanEqual(min(), p)) && glm::all(glm::lessThanEqual(p, max()));
  }
};

struct RaycastHit {
  Vector3 point{0};    // world space
  Vector3 normal{0};   // unit surface normal at the hit, facing the ray's origin side
  float distance = 0;  // from the ray's origin, in world units
  Collider* collider = nullptr;
  Rigidbody* rigidbody = nullptr;  // the collider's attached body, or nullptr when static
  Transform* transform = nullptr;  // the body's transform when there is a body, else the collider's
};

struct ContactPoint {
  Vector3 point{0};
  Vector3 normal{0};     // points from the other collider towards this one
  float separation = 0;  // negative when the shapes overlap
  Collider* thisCollider = nullptr;
  Collider* otherCollider = nullptr;
};

// What OnCollisionEnter is told, seen from the receiving side. Pointers are valid for the call.
struct Collision {
  // Velocity of the other body minus this one's, taken before the step that made the contact, so a
  // ball that hits the ground at 3 m/s sees a relative velocity of length 3 even though it stops.
  Vector3 relativeVelocity{0};
  std::vector<ContactPoint> contacts;
  Collider* collider = nullptr;  // the other collider
  GameObject* gameObject = nullptr;
  Rigidbody* rigidbody = nullptr;  // the other's body, nullptr when it is static
  Transform* transform = nullptr;
  int contactCount() const { return static_cast<int>(contacts.size()); }
  const ContactPoint& GetContact(int index) const { return contacts.at(static_cast<std::size_t>(index)); }
};

// --- colliders ---------------------------------------------------------------------------------

class Collider : public Component {
 public:
  ~Collider() override;

  // A trigger reports overlaps through OnTriggerEnter and pushes nothing. May change at run time
  // (a solid collider made into a trigger or back); takes effect at the next step.
  bool isTrigger() const { return isTrigger_; }
  void SetIsTrigger(bool trigger);
  // nullptr: the default material. The collider does not own the material.
  PhysicMaterial* material() const { return material_.get(); }
  void SetMaterial(PhysicMaterial* material);
  // Centre of the shape in the collider object's local space.
  const Vector3& center() const { return center_; }
  void SetCenter(const Vector3& center);

  // The body this collider is part of, or nullptr when it is static (or disabled).
  Rigidbody* attachedRigidbody() const;
  // World-space box around the shape; zero-sized when the collider is disabled or inactive.
  Bounds bounds() const;
  // bounds() of each collider in turn, bringing each world up to date once instead of once per
  // collider (that walks every body of the world): for callers measuring many colliders at once.
  static std::vector<Bounds> BoundsOf(const std::vector<Collider*>& colliders);

  void OnEnable() override;
  void OnDisable() override;

  template <class V>
  void Visit(V& v) {
    Component::Visit(v);
    v("enabled", enabled_);
    v("isTrigger", isTrigger_);
    v("material", material_);
    v("center", center_);
  }

 protected:
  Collider() = default;
  // Subclasses call this when a size field changes so the shape is rebuilt at the next step.
  void ShapeChanged();

 private:
  friend class physics_detail::World;
  friend class physics_detail::PhysicsSystem;
  bool isTrigger_ = false;
  Ref<PhysicMaterial> material_;
  Vector3 center_{0};
  physics_detail::ColliderState* state_ = nullptr;
};

class SphereCollider final : public Collider {
  ENGINE_OBJECT(SphereCollider)

 public:
  // In the object's local units; the largest axis of the world scale scales it.
  float radius() const { return radius_; }
  void SetRadius(float radius);

  template <class V>
  void Visit(V& v) {
    Collider::Visit(v);
    v("radius", radius_);
  }

 private:
  float radius_ = 0.5f;
};

class BoxCollider final : public Collider {
  ENGINE_OBJECT(BoxCollider)

 public:
  // Full size along the local axes, scaled by the world scale.
  const Vector3& size() const { return size_; }
  void SetSize(const Vector3& size);

  template <class V>
  void Visit(V& v) {
    Collider::Visit(v);
    v("size", size_);
  }

 private:
  Vector3 size_{1};
};

class CapsuleCollider final : public Collider {
  ENGINE_OBJECT(CapsuleCollider)

 public:
  float radius() const { return radius_; }
  void SetRadius(float radius);
  // Total length including both caps; a height below 2 * radius makes a sphere.
  float height() const { return height_; }
  void SetHeight(float height);
  // Axis of the capsule: 0 = X, 1 = Y, 2 = Z.
  int direction() const { return direction_; }
  void SetDirection(int direction);

  template <class V>
  void Visit(V& v) {
    Collider::Visit(v);
    v("radius", radius_);
    v("height", height_);
    v("direction", direction_);
  }

 private:
  float radius_ = 0.5f;
  float height_ = 2.0f;
  int direction_ = 1;
};

// A triangle mesh in the object's local space. Static (no body) or on a kinematic body it collides
// as the exact triangles; on a moving body it needs `convex` and collides as the vertices' convex
// hull (a concave mesh there is used as its hull too, with a warning). Triangles are index triples
// into `vertices`; out-of-range indices drop their triangle with a warning.
class MeshCollider final : public Collider {
  ENGINE_OBJECT(MeshCollider)

 public:
  const std::vector<Vector3>& vertices() const { return vertices_; }
  const std::vector<int>& triangles() const { return triangles_; }
  // Copies the triangles (e.g. from a render mesh); the collider rebuilds at the next step.
  void SetTriangles(std::vector<Vector3> vertices, std::vector<int> triangles);
  // The same from unsigned indices, as render meshes keep them: SetTriangles(m.vertices(), m.triangles()).
  void SetTriangles(std::vector<Vector3> vertices, const std::vector<std::uint32_t>& triangles);
  bool convex() const { return convex_; }
  void SetConvex(bool convex);

  template <class V>
  void Visit(V& v) {
    Collider::Visit(v);
    v("convex", convex_);
    v("vertices", vertices_);
    v("triangles", triangles_);
  }

 private:
  bool convex_ = false;
  std::vector<Vector3> vertices_;
  std::vector<int> triangles_;
};

// --- rigid bodies ------------------------------------------------------------------------------

// Per-axis freezes in world space, combinable with |. Content files name one member
// ("FreezePositionZ") or give the sum as a number (56 = FreezePositionZ | FreezeRotationX |
// FreezeRotationY, the puzzle's balls).
enum class RigidbodyConstraints : int {
  None = 0,
  FreezePositionX = 2,
  FreezePositionY = 4,
  FreezePositionZ = 8,
  FreezeRotationX = 16,
  FreezeRotationY = 32,
  FreezeRotationZ = 64,
  FreezePosition = 14,
  FreezeRotation = 112,
  FreezeAll = 126,
};
constexpr RigidbodyConstraints operator|(RigidbodyConstraints a, RigidbodyConstraints b) {
  return static_cast<RigidbodyConstraints>(static_cast<int>(a) | static_cast<int>(b));
}
constexpr bool HasFlag(RigidbodyConstraints set, RigidbodyConstraints flag) {
  return (static_cast<int>(set) & static_cast<int>(flag)) == static_cast<int>(flag);
}

enum class ForceMode {
  Force = 0,           // newtons, applied over the next step (uses mass)
  Impulse = 1,         // newton-seconds, at once (uses mass)
  VelocityChange = 2,  // m/s, at once (ignores mass)
  Acceleration = 5,    // m/s², over the next step (ignores mass)
};

// A simulated body for the colliders on its object and on children that have no body of their own.
// Kinematic bodies follow their transform and push dynamic ones; dynamic bodies move under gravity
// and contacts and write their pose back to their transform after every step.
class Rigidbody final : public Component {
  ENGINE_OBJECT(Rigidbody)

 public:
  ~Rigidbody() override;

  // Kilograms, > 0 (typical 0.1 .. 100). Can change at any time; velocity is kept.
  float mass() const { return mass_; }
  void SetMass(float mass);
  // Linear and angular damping per second (0: none; 0.05 is the default angular drag).
  float drag() const { return drag_; }
  void SetDrag(float drag);
  float angularDrag() const { return angularDrag_; }
  void SetAngularDrag(float angularDrag);
  bool useGravity() const { return useGravity_; }
  void SetUseGravity(bool useGravity);
  bool isKinematic() const { return isKinematic_; }
  void SetIsKinematic(bool kinematic);
  RigidbodyConstraints constraints() const { return constraints_; }
  void SetConstraints(RigidbodyConstraints constraints);

  // World-space metres per second / radians per second. Setting wakes the body.
  Vector3 velocity() const;
  void SetVelocity(const Vector3& velocity);
  Vector3 angularVelocity() const;
  void SetAngularVelocity(const Vector3& angularVelocity);

  void AddForce(const Vector3& force, ForceMode mode = ForceMode::Force);
  void AddTorque(const Vector3& torque, ForceMode mode = ForceMode::Force);

  // A sleeping body is not simulated until something touches it, a force or velocity is applied,
  // or WakeUp is called. Bodies fall asleep on their own after resting for a while.
  void Sleep();
  void WakeUp();
  bool IsSleeping() const;

  void OnEnable() override;
  void OnDisable() override;

  template <class V>
  void Visit(V& v) {
    Component::Visit(v);
    v("mass", mass_);
    v("drag", drag_);
    v("angularDrag", angularDrag_);
    v("useGravity", useGravity_);
    v("isKinematic", isKinematic_);
    v("constraints", constraints_);
  }

 private:
  friend class physics_detail::World;
  friend class physics_detail::PhysicsSystem;
  float mass_ = 1.0f;
  float drag_ = 0.0f;
  float angularDrag_ = 0.05f;
  bool useGravity_ = true;
  bool isKinematic_ = false;
  RigidbodyConstraints constraints_ = RigidbodyConstraints::None;
  // Held while the body is not in a world yet (or disabled) and applied when it is built.
  Vector3 velocity_{0};
  Vector3 angularVelocity_{0};
  bool sleepRequested_ = false;
  physics_detail::BodyState* state_ = nullptr;
};

// --- the scene-wide interface ------------------------------------------------------------------

class Physics {
 public:
  // World gravity in m/s², read by every world at each step.
  static inline Vector3 gravity{0.0f, -9.81f, 0.0f};
  // Whether raycasts can hit trigger colliders (as they can by default in the host engine).
  static inline bool queriesHitTriggers = true;

  // The first collider along the ray in any loaded scene, with no distance limit and no layer
  // filter; `maxDistance` in world units. False (hit untouched) when nothing is hit or the
  // direction is zero. The direction need not be unit length.
  static bool Raycast(const Ray& ray, RaycastHit& hit, float maxDistance = std::numeric_limits<float>::infinity());
};

// Registers the component and asset types for content files. Call once at start-up.
void RegisterPhysicsTypes();
// Adds the physics subsystem to the engine; colliders and bodies do nothing without it.
void InstallPhysics(Engine& engine);

}  // namespace engine

ENGINE_ENUM_NAMES(engine::PhysicMaterialCombine, {engine::PhysicMaterialCombine::Average, "Average"},
                  {engine::PhysicMaterialCombine::Multiply, "Multiply"},
                  {engine::PhysicMaterialCombine::Minimum, "Minimum"},
                  {engine::PhysicMaterialCombine::Maximum, "Maximum"})
ENGINE_ENUM_NAMES(engine::ForceMode, {engine::ForceMode::Force, "Force"}, {engine::ForceMode::Impulse, "Impulse"},
                  {engine::ForceMode::VelocityChange, "VelocityChange"},
                  {engine::ForceMode::Acceleration, "Acceleration"})
ENGINE_ENUM_NAMES(engine::RigidbodyConstraints, {engine::RigidbodyConstraints::None, "None"},
                  {engine::RigidbodyConstraints::FreezePositionX, "FreezePositionX"},
                  {engine::RigidbodyConstraints::FreezePositionY, "FreezePositionY"},
                  {engine::RigidbodyConstraints::FreezePositionZ, "FreezePositionZ"},
                  {engine::RigidbodyConstraints::FreezeRotationX, "FreezeRotationX"},
                  {engine::RigidbodyConstraints::FreezeRotationY, "FreezeRotationY"},
                  {engine::RigidbodyConstraints::FreezeRotationZ, "FreezeRotationZ"},
                  {engine::RigidbodyConstraints::FreezePosition, "FreezePosition"},
                  {engine::RigidbodyConstraints::FreezeRotation, "FreezeRotation"},
                  {engine::RigidbodyConstraints::FreezeAll, "FreezeAll"})
