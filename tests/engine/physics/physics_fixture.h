#pragma once
// Fixture for physics tests: a fresh headless engine with the physics subsystem, helpers that
// build bodies in code, and a behaviour that records the contact calls it hears.
#include <functional>
#include <string>
#include <vector>

#include "engine/physics/physics.h"
#include "support/engine_fixture.h"

namespace physics_test {

using namespace engine;

// Records OnTriggerEnter / OnCollisionEnter, optionally reacting through a hook.
class ContactRecorder : public Behaviour {
  ENGINE_OBJECT(ContactRecorder)

 public:
  struct Hit {
    std::string other;        // name of the other collider's object
    Collider* otherCollider;  // only for identity checks; may dangle after the call
    Collision collision;      // empty for trigger calls
  };
  std::vector<Hit> triggers;
  std::vector<Hit> collisions;
  std::function<void(Collider*)> onTrigger;
  std::function<void(const Collision&)> onCollision;

  void OnTriggerEnter(Collider* other) override {
    triggers.push_back({other->gameObject()->name(), other, {}});
    if (onTrigger) onTrigger(other);
  }
  void OnCollisionEnter(const Collision& c) override {
    collisions.push_back({c.gameObject->name(), c.collider, c});
    if (onCollision) onCollision(c);
  }

  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
  }
};

class PhysicsTest : public testing_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    RegisterPhysicsTypes();
    TypeRegistry::Register<ContactRecorder>();
    InstallPhysics(engine());
  }
  void Restart() {
    TearDownEngineKeepingData();
    InstallPhysics(engine());
  }
  // One engine frame that runs exactly one fixed step of 0.02 s.
  void Steps(int n) { Frames(n, 0.02); }

  static GameObject* Ball(const std::string& name, Vector3 position, float radius = 0.5f, float mass = 1.0f) {
    GameObject* go = GameObject::Create(name);
    go->transform()->SetPosition(position);
    go->AddComponent<SphereCollider>()->SetRadius(radius);
    go->AddComponent<Rigidbody>()->SetMass(mass);
    return go;
  }
  static GameObject* Box(const std::string& name, Vector3 position, Vector3 size, Vector3 euler = Vector3(0),
                         bool trigger = false) {
    GameObject* go = GameObject::Create(name);
    go->transform()->SetPositionAndRotation(position, EulerDegrees(euler));
    auto* box = go->AddComponent<BoxCollider>();
    box->SetSize(size);
    box->SetIsTrigger(trigger);
    return go;
  }
  // A square floor `size` wide with walls round it, so rolling balls stay on it.
  static void WalledFloor(float size) {
    Box("Floor", {0, 0, 0}, {size, 1, size});
    for (float side : {-size / 2, size / 2}) {
      Box("WallX", {side, 2, 0}, {1, 4, size});
      Box("WallZ", {0, 2, side}, {size, 4, 1});
    }
  }
  static PhysicMaterial* Material(float bounciness, PhysicMaterialCombine bounceCombine, float friction = 0.6f) {
    auto owned = std::make_unique<PhysicMaterial>();
    owned->bounciness = bounciness;
    owned->bounceCombine = bounceCombine;
    owned->dynamicFriction = owned->staticFriction = friction;
    PhysicMaterial* raw = owned.get();
    Resources::Add("physics-test/material" + std::to_string(raw->GetInstanceID()), std::move(owned));
    return raw;
  }
};

}  // namespace physics_test
