// Colliders, rigid bodies and materials: the component side. Each forwards changes to the world
// of its scene, which applies them to Bullet (at once where that is safe, else before the next step).
#include <algorithm>
#include <cmath>

#include "engine/physics/detail/world.h"

namespace engine {

using physics_detail::PhysicsSystem;
using physics_detail::World;

namespace {

btVector3 Bt(const Vector3& v) { return {v.x, v.y, v.z}; }
Vector3 Glm(const btVector3& v) { return {v.x(), v.y(), v.z()}; }

// A body the world holds still has no mass to Bullet: give it back before pushing it.
void Unhold(physics_detail::BodyState* s) {
  if (s && s->held && s->world) s->world->Release(*s);
}

// Ranks the modes so that two materials that disagree still settle on one. Average yields to the
// three others and Maximum beats them; the numbers are used just for comparison.
int Priority(PhysicMaterialCombine m) {
  switch (m) {
    case PhysicMaterialCombine::Average:
      return 0;
    case PhysicMaterialCombine::Minimum:
      return 1;
    case PhysicMaterialCombine::Multiply:
      return 2;
    case PhysicMaterialCombine::Maximum:
      return 3;
  }
  return 0;
}

}  // namespace

// The mode with the higher Priority decides for both values, so swapping the two materials gives
// the same result. Example: 0.2 with Minimum against 0.8 with Multiply ranks 1 against 2, so
// Multiply wins and the result is 0.16. Equal ranks mean equal modes, so the tie in >= does not
// matter.
float CombinePhysicValues(float a, PhysicMaterialCombine modeA, float b, PhysicMaterialCombine modeB) {
  const PhysicMaterialCombine mode = Priority(modeA) >= Priority(modeB) ? modeA : modeB;
  switch (mode) {
    case PhysicMaterialCombine::Average:
      return (a + b) * 0.5f;
    case PhysicMaterialCombine::Minimum:
      return std::min(a, b);
    case PhysicMaterialCombine::Multiply:
      return a * b;
    case PhysicMaterialCombine::Maximum:
      return std::max(a, b);
  }
  // Reached just for an enum value outside the four cases; it is then treated as Average.
  return (a + b) * 0.5f;
}

// --- Collider ----------------------------------------------------------------------------------

Collider::~Collider() {
  // OnDisable normally detached it; a collider freed without its calls must not leave a record.
  if (state_ && state_->world) state_->world->RemoveCollider(this);
}

// Joins the world of the collider's scene. With no PhysicsSystem installed nothing is registered,
// and the setters below merely store their values until state_ has a world.
void Collider::OnEnable() {
  if (PhysicsSystem* s = PhysicsSystem::Get())
    if (World* w = s->WorldOf(*this, true)) w->AddCollider(this);
}

void Collider::OnDisable() {
  if (state_ && state_->world) state_->world->RemoveCollider(this);
}

// Goes through ShapeChanged like a change of geometry, so the world handles a trigger switch by
// the same path as a new size.
void Collider::SetIsTrigger(bool trigger) {
  if (isTrigger_ == trigger) return;
  isTrigger_ = trigger;
  ShapeChanged();
}

// Unlike the other setters this has no early return: assigning the same material again still
// notifies the world.
void Collider::SetMaterial(PhysicMaterial* material) {
  material_ = material;
  if (state_ && state_->world) state_->world->MaterialChanged(this);
}

void Collider::SetCenter(const Vector3& center) {
  if (center_ == center) return;
  center_ = center;
  ShapeChanged();
}

// The common end of the shape setters. They store the new value first, because the world is handed
// just the collider and has to read the value from it.
void Collider::ShapeChanged() {
  if (state_ && state_->world) state_->world->ColliderChanged(this);
}

Rigidbody* Collider::attachedRigidbody() const {
  if (!state_) return nullptr;
  // Brings pending changes in before looking up the body, so a Rigidbody added or removed just now
  // is taken into account. state_ is tested again afterwards because Sync may change the records.
  if (state_->world) state_->world->Sync(false);
  return state_ && state_->body ? state_->body->rb : nullptr;
}

// Empty Bounds for a collider outside a world. Otherwise the world is synced first, so the query
// can do real work although it is const, and state_ is checked again before use.
Bounds Collider::bounds() const {
  if (!state_ || !state_->world) return {};
  state_->world->Sync();
  return state_ ? state_->world->BoundsOf(*state_) : Bounds{};
}

// Returns one entry per input in the same order, with empty Bounds for a collider outside a world,
// so callers can match results by index. The pointers must not be null. Example: colliders in
// worlds A, A, B, A cause three Syncs, not four.
std::vector<Bounds> Collider::BoundsOf(const std::vector<Collider*>& colliders) {
  std::vector<Bounds> out;
  out.reserve(colliders.size());
  // A second Sync with nothing changed in between does nothing, so each world is synced when
  // first met (and again only after another world's Sync, which changes nothing of this one).
  physics_detail::World* synced = nullptr;
  for (const Collider* c : colliders) {
    if (!c->state_ || !c->state_->world) {
      out.emplace_back();
      continue;
    }
    if (c->state_->world != synced) {
      synced = c->state_->world;
      synced->Sync();
    }
    out.push_back(c->state_ ? c->state_->world->BoundsOf(*c->state_) : Bounds{});
  }
  return out;
}

void SphereCollider::SetRadius(float radius) {
  if (radius_ == radius) return;
  radius_ = radius;
  ShapeChanged();
}

void BoxCollider::SetSize(const Vector3& size) {
  if (size_ == size) return;
  size_ = size;
  ShapeChanged();
}

void CapsuleCollider::SetRadius(float radius) {
  if (radius_ == radius) return;
  radius_ = radius;
  ShapeChanged();
}

void CapsuleCollider::SetHeight(float height) {
  if (height_ == height) return;
  height_ = height;
  ShapeChanged();
}

void CapsuleCollider::SetDirection(int direction) {
  if (direction_ == direction) return;
  direction_ = direction;
  ShapeChanged();
}

// Replaces both arrays together and notifies once, so the world is not told of new vertices paired
// with old indices. There is no comparison with the old mesh: each call counts as a change.
void MeshCollider::SetTriangles(std::vector<Vector3> vertices, std::vector<int> triangles) {
  vertices_ = std::move(vertices);
  triangles_ = std::move(triangles);
  ShapeChanged();
}

void MeshCollider::SetTriangles(std::vector<Vector3> vertices, const std::vector<std::uint32_t>& triangles) {
  std::vector<int> indices;
  indices.reserve(triangles.size());
  // Indices past INT_MAX cannot name a vertex; -1 makes BuildShape drop their triangle.
  for (std::uint32_t i : triangles) indices.push_back(i > 0x7fffffffu ? -1 : static_cast<int>(i));
  SetTriangles(std::move(vertices), std::move(indices));
}

void MeshCollider::SetConvex(bool convex) {
  if (convex_ == convex) return;
  convex_ = convex;
  ShapeChanged();
}

// --- Rigidbody ---------------------------------------------------------------------------------

Rigidbody::~Rigidbody() {
  if (state_ && state_->world) state_->world->RemoveBody(this);
}

void Rigidbody::OnEnable() {
  if (PhysicsSystem* s = PhysicsSystem::Get())
    if (World* w = s->WorldOf(*this, true)) w->AddBody(this);
}

void Rigidbody::OnDisable() {
  if (state_ && state_->world) state_->world->RemoveBody(this);
}

void Rigidbody::SetMass(float mass) {
  // Written as !(mass > 0) so that NaN is refused along with zero and negatives; isfinite then
  // catches infinity. A refused value leaves the old mass in place.
  if (!(mass > 0) || !std::isfinite(mass)) {
    Log::Warningf("physics: Rigidbody '{}': mass must be a positive number, got {}", gameObject()->name(), mass);
    return;
  }
  if (mass_ == mass) return;
  mass_ = mass;
  // Without a built body the value just waits in mass_, which AddForce also reads for its own
  // arithmetic.
  if (state_ && state_->world && state_->body) state_->world->ApplyMass(*state_);
}

void Rigidbody::SetDrag(float drag) {
  if (drag_ == drag) return;
  // Negative drag is stored as 0, as it would otherwise add speed instead of removing it.
  drag_ = std::max(0.0f, drag);
  if (state_ && state_->world) state_->world->BodyChanged(this);
}

void Rigidbody::SetAngularDrag(float angularDrag) {
  if (angularDrag_ == angularDrag) return;
  angularDrag_ = std::max(0.0f, angularDrag);
  if (state_ && state_->world) state_->world->BodyChanged(this);
}

void Rigidbody::SetUseGravity(bool useGravity) {
  if (useGravity_ == useGravity) return;
  useGravity_ = useGravity;
  if (state_ && state_->world) state_->world->BodyChanged(this);
}

void Rigidbody::SetIsKinematic(bool kinematic) {
  if (isKinematic_ == kinematic) return;
  isKinematic_ = kinematic;
  if (state_ && state_->world) state_->world->BodyChanged(this);
}

void Rigidbody::SetConstraints(RigidbodyConstraints constraints) {
  if (constraints_ == constraints) return;
  constraints_ = constraints;
  if (state_ && state_->world) state_->world->BodyChanged(this);
}

// Once a body exists Bullet's value is the answer; velocity_ serves only until then and may differ
// from it after a step.
Vector3 Rigidbody::velocity() const {
  if (state_ && state_->body) return Glm(state_->body->getLinearVelocity());
  return velocity_;
}

void Rigidbody::SetVelocity(const Vector3& v) {
  // Must come before the writes below: a held body has to get its mass back before it is set
  // moving.
  Unhold(state_);
  velocity_ = v;
  sleepRequested_ = false;
  if (state_ && state_->body && !isKinematic_) {
    // The linear factor is multiplied in per axis, so a locked axis stays still: (3, 4, 0) with
    // factor (1, 0, 1) becomes (3, 0, 0). velocity_ keeps the full vector. A kinematic body skips
    // this and just has the value stored.
    state_->body->setLinearVelocity(Bt(v) * state_->body->getLinearFactor());
    // Bullet does not move a sleeping body, so a new velocity would have no effect without waking
    // it.
    state_->body->activate(true);
  }
}

Vector3 Rigidbody::angularVelocity() const {
  if (state_ && state_->body) return Glm(state_->body->getAngularVelocity());
  return angularVelocity_;
}

void Rigidbody::SetAngularVelocity(const Vector3& w) {
  Unhold(state_);
  angularVelocity_ = w;
  sleepRequested_ = false;
  if (state_ && state_->body && !isKinematic_) {
    state_->body->setAngularVelocity(Bt(w) * state_->body->getAngularFactor());
    state_->body->activate(true);
  }
}

void Rigidbody::AddForce(const Vector3& force, ForceMode mode) {
  if (isKinematic_) return;
  // The order matters: Sync may build the missing body, Unhold then gives that body its mass back,
  // and only after both is the pointer read.
  if (state_ && state_->world && !state_->body) state_->world->Sync();
  Unhold(state_);
  btRigidBody* b = state_ ? state_->body.get() : nullptr;
  const float m = mass_;
  const float step = Time::fixedDeltaTime();
  Vector3 dv(0);  // the velocity change, for a body not yet in a world
  // Each mode is worked out twice: as a Bullet call for a built body, and as dv for one that has
  // none yet. Force and Acceleration act over a step, hence the factor step; the other two act at
  // once. Example: Force 10 on mass 2 with a step of 0.02 gives dv 0.1, while Impulse 10 gives 5.
  switch (mode) {
    case ForceMode::Force:
      if (b) b->applyCentralForce(Bt(force));
      dv = force / m * step;
      break;
    case ForceMode::Acceleration:
      // Bullet divides by the mass, so multiplying by it first makes the result independent of
      // mass.
      if (b) b->applyCentralForce(Bt(force * m));
      dv = force * step;
      break;
    case ForceMode::Impulse:
      if (b) b->applyCentralImpulse(Bt(force));
      dv = force / m;
      break;
    case ForceMode::VelocityChange:
      if (b) b->applyCentralImpulse(Bt(force * m));
      dv = force;
      break;
  }
  sleepRequested_ = false;
  if (b)
    b->activate(true);
  else
    velocity_ += dv;
}

void Rigidbody::AddTorque(const Vector3& torque, ForceMode mode) {
  if (isKinematic_) return;
  if (state_ && state_->world && !state_->body) state_->world->Sync();
  Unhold(state_);
  btRigidBody* b = state_ ? state_->body.get() : nullptr;
  if (!b) return;  // torque needs the inertia of the built shape
  const btVector3 t = Bt(torque);
  switch (mode) {
    case ForceMode::Force:
      b->applyTorque(t);
      break;
    case ForceMode::Impulse:
      b->applyTorqueImpulse(t);
      break;
    case ForceMode::Acceleration:
      // Inverting the inverse inertia gives the inertia itself, which turns the wanted angular
      // acceleration into a torque. With inertia 0.5 about an axis, an acceleration of 4 needs a
      // torque of 2.
      b->applyTorque(b->getInvInertiaTensorWorld().inverse() * t);
      break;
    case ForceMode::VelocityChange:
      // Adds to the velocity directly, so the angular factor has to be applied here to keep locked
      // axes from turning.
      b->setAngularVelocity(b->getAngularVelocity() + t * b->getAngularFactor());
      break;
  }
  b->activate(true);
}

void Rigidbody::Sleep() {
  // Remembered even without a body, so IsSleeping can answer before one is built. Setting a
  // velocity, AddForce on a non-kinematic body or WakeUp clears it.
  sleepRequested_ = true;
  velocity_ = angularVelocity_ = Vector3(0);
  if (state_ && state_->body && !isKinematic_) {
    state_->body->setLinearVelocity(btVector3(0, 0, 0));
    state_->body->setAngularVelocity(btVector3(0, 0, 0));
    state_->body->setActivationState(ISLAND_SLEEPING);
    state_->world->BodySlept();
  }
}

void Rigidbody::WakeUp() {
  Unhold(state_);
  sleepRequested_ = false;
  if (state_ && state_->body) state_->body->activate(true);
}

bool Rigidbody::IsSleeping() const {
  // A kinematic body with a built state reports awake, whatever Bullet's activation state is.
  if (state_ && state_->body) return !isKinematic_ && !state_->body->isActive();
  return sleepRequested_;
}

// --- Physics -----------------------------------------------------------------------------------

bool Physics::Raycast(const Ray& ray, RaycastHit& hit, float maxDistance) {
  PhysicsSystem* s = PhysicsSystem::Get();
  const float len = glm::length(ray.direction);
  // The negated comparisons also refuse NaN. On false, here or below, hit is left untouched.
  if (!s || !(len > 0) || !std::isfinite(len) || !(maxDistance > 0)) return false;
  // Unit length makes distances world units: direction (0, 0, 2) with maxDistance 5 reaches 5
  // units, not 10.
  const Vector3 dir = ray.direction / len;
  World::RayResult best;
  for (World* w : s->worlds()) {
    World::RayResult r = w->Raycast(ray.origin, dir, maxDistance);
    // Keeps the nearest hit over the worlds; at equal distance the world visited first wins.
    if (r.hit && (!best.hit || r.distance < best.distance)) best = r;
  }
  if (!best.hit) return false;
  hit.point = best.point;
  hit.normal = best.normal;
  hit.distance = best.distance;
  hit.collider = best.collider;
  hit.rigidbody = best.collider->attachedRigidbody();
  // For a collider that belongs to a body this is the body's transform, which may sit on another
  // object than the collider.
  hit.transform = hit.rigidbody ? hit.rigidbody->transform() : best.collider->transform();
  return true;
}

void RegisterPhysicsTypes() {
  TypeRegistry::Register<PhysicMaterial>();
  TypeRegistry::Register<SphereCollider>();
  TypeRegistry::Register<BoxCollider>();
  TypeRegistry::Register<CapsuleCollider>();
  TypeRegistry::Register<MeshCollider>();
  TypeRegistry::Register<Rigidbody>();
}

// Calling it again is harmless, as an existing system is kept. It has to run before colliders and
// bodies are enabled, since their OnEnable looks the system up and does nothing without it.
void InstallPhysics(Engine& engine) {
  if (engine.GetSubsystem<PhysicsSystem>()) return;
  engine.AddSubsystem(std::make_unique<PhysicsSystem>());
}

}  // namespace engine
