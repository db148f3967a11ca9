// Physics step cost: balls of radius 0.14, held in the screen plane, rolling down zig-zag channels
// cut into a field of about 4,000 small static boxes, stepped at the fixed step of 0.02 s.
//
//   BM_EngineStep/N    one engine frame with one fixed step, through our physics layer
//   BM_BareStep/N      the same bodies in a bare Bullet world set up the same way
//   BM_EngineDestroy30 / BM_BareRemove30: the same step with 30 field boxes removed in it
//
// Our layer's overhead is EngineStep / BareStep for the same N; the cost of removing 30 boxes is
// Destroy30 minus the plain step at the same N. Balls that leave the bottom are put back on top so
// the field stays busy for as long as the benchmark runs.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "bench/core/bare_bullet.h"
#include "engine/physics/detail/world.h"
#include "engine/physics/physics.h"

namespace {

using namespace engine;

constexpr float kCell = 0.12f;  // box size in the field
constexpr int kColumns = 60;
constexpr int kRows = 110;
constexpr float kBallRadius = 0.14f;
constexpr int kChannels = 4;
constexpr float kStep = 0.02f;

// Centre line of channel k at height y: a zig-zag down the field.
float ChannelX(int k, float y) {
  const float phase = y / 1.6f + 0.5f * static_cast<float>(k);
  const float tri = 4.0f * std::abs(phase - std::floor(phase + 0.5f)) - 1.0f;  // -1 .. 1
  return -2.7f + 1.8f * static_cast<float>(k) + 0.6f * tri;
}

struct Layout {
  std::vector<Vector3> boxes;
  std::vector<Vector3> balls;
};

const Layout& FieldLayout(int balls) {
  static std::vector<std::pair<int, Layout>> cache;
  for (auto& [n, l] : cache)
    if (n == balls) return l;
  Layout l;
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kColumns; ++c) {
      const float x = (static_cast<float>(c) - kColumns / 2.0f + 0.5f) * kCell;
      const float y = (static_cast<float>(r) + 0.5f) * kCell;
      bool cut = false;
      for (int k = 0; k < kChannels && !cut; ++k) cut = std::abs(x - ChannelX(k, y)) < 0.35f;
      if (!cut) l.boxes.push_back({x, y, 0});
    }
  for (int i = 0; i < balls; ++i) {
    const int k = i % kChannels;
    const int row = i / (2 * kChannels);
    const float y = 0.4f + 0.29f * static_cast<float>(row);
    const float side = (i / kChannels) % 2 ? 0.15f : -0.15f;
    l.balls.push_back({ChannelX(k, y) + side, y, 0});
  }
  cache.emplace_back(balls, std::move(l));
  return cache.back().second;
}

// Where a ball that fell out of the field goes back in.
Vector3 Respawn(std::size_t i) {
  const int k = static_cast<int>(i % kChannels);
  const float y = kRows * kCell + 0.5f + 0.3f * static_cast<float>(i % 7);
  return {ChannelX(k, y), y, 0};
}

// --- through the engine ------------------------------------------------------------------------

struct EngineField {
  std::unique_ptr<Engine> engine;
  std::vector<Transform*> balls;
  std::vector<GameObject*> boxes;

  explicit EngineField(int n) {
    EngineConfig config;
    config.headless = true;
    config.dataDir = std::filesystem::temp_directory_path() / "cascade-physics-bench";
    engine = std::make_unique<Engine>(config);
    InstallPhysics(*engine);
    const Layout& l = FieldLayout(n);
    for (const Vector3& p : l.boxes) boxes.push_back(AddBox(p));
    for (const Vector3& p : l.balls) {
      GameObject* go = GameObject::Create("Ball");
      go->transform()->SetPosition(p);
      go->AddComponent<SphereCollider>()->SetRadius(kBallRadius);
      auto* rb = go->AddComponent<Rigidbody>();
      rb->SetConstraints(RigidbodyConstraints::FreezePositionZ | RigidbodyConstraints::FreezeRotationX |
                         RigidbodyConstraints::FreezeRotationY);
      balls.push_back(go->transform());
    }
    for (int i = 0; i < 100; ++i) Step();  // into the rolling steady state
  }
  static GameObject* AddBox(const Vector3& p) {
    GameObject* go = GameObject::Create("Box");
    go->transform()->SetPosition(p);
    go->AddComponent<BoxCollider>()->SetSize({kCell, kCell, 0.4f});
    return go;
  }
  void Step() {
    for (std::size_t i = 0; i < balls.size(); ++i)
      if (balls[i]->position().y < -1.0f) balls[i]->SetPosition(Respawn(i));
    engine->Step(kStep);
  }
};

void BM_EngineStep(benchmark::State& state) {
  EngineField f(static_cast<int>(state.range(0)));
  physics_detail::World* world = physics_detail::PhysicsSystem::Get()->worlds().front();
  world->ResetStats();
  for (auto _ : state) f.Step();
  state.counters["boxes"] = static_cast<double>(f.boxes.size());
  // The same run, split: time inside Bullet's stepSimulation and our layer's share around it.
  const auto& s = world->stats();
  state.counters["bullet_ms"] = s.bulletSeconds / static_cast<double>(s.steps) * 1e3;
  state.counters["layer_ms"] = (s.stepSeconds - s.bulletSeconds) / static_cast<double>(s.steps) * 1e3;
  state.SetComplexityN(state.range(0));
}

void BM_EngineDestroy30(benchmark::State& state) {
  EngineField f(static_cast<int>(state.range(0)));
  std::size_t next = 0;
  for (auto _ : state) {
    // Destroy takes effect at the end of the frame, where the colliders leave the world.
    for (int i = 0; i < 30; ++i) Destroy(f.boxes[(next + static_cast<std::size_t>(i) * 131) % f.boxes.size()]);
    f.Step();
    state.PauseTiming();
    for (int i = 0; i < 30; ++i) {
      const std::size_t slot = (next + static_cast<std::size_t>(i) * 131) % f.boxes.size();
      f.boxes[slot] = EngineField::AddBox(FieldLayout(static_cast<int>(state.range(0))).boxes[slot]);
    }
    f.Step();  // the replacements join the world here, outside the timing
    next += 30;
    state.ResumeTiming();
  }
}

// The removal alone: a frame with the clock stopped runs no fixed step, only the end-of-frame
// destruction that takes the 30 colliders out of the world.
void BM_EngineDestroy30Only(benchmark::State& state) {
  EngineField f(static_cast<int>(state.range(0)));
  const Layout& l = FieldLayout(static_cast<int>(state.range(0)));
  std::size_t next = 0;
  for (auto _ : state) {
    for (int i = 0; i < 30; ++i) Destroy(f.boxes[(next + static_cast<std::size_t>(i) * 131) % f.boxes.size()]);
    Time::SetTimeScale(0);
    f.engine->Step(kStep);
    state.PauseTiming();
    Time::SetTimeScale(1);
    for (int i = 0; i < 30; ++i) {
      const std::size_t slot = (next + static_cast<std::size_t>(i) * 131) % f.boxes.size();
      f.boxes[slot] = EngineField::AddBox(l.boxes[slot]);
    }
    f.Step();
    next += 30;
    state.ResumeTiming();
  }
}

// --- bare Bullet -------------------------------------------------------------------------------

struct BareField {
  bench::BareWorld bare;
  btDiscreteDynamicsWorld& world = bare.world;
  btBoxShape boxShape{btVector3(kCell / 2, kCell / 2, 0.2f)};
  btSphereShape ballShape{kBallRadius};
  std::vector<std::unique_ptr<btCollisionObject>> boxes;
  std::vector<std::unique_ptr<btRigidBody>> balls;

  explicit BareField(int n) {
    world.setForceUpdateAllAabbs(false);
    world.setGravity(btVector3(0, -9.81f, 0));
    boxShape.setMargin(std::min(0.04f, 0.2f * kCell / 2));
    // Bullet multiplies friction; this gives the 0.6 our default material combines to.
    const float friction = std::sqrt(0.6f);
    const Layout& l = FieldLayout(n);
    for (const Vector3& p : l.boxes) boxes.push_back(AddBox(p, friction));
    for (const Vector3& p : l.balls) {
      btVector3 inertia;
      ballShape.calculateLocalInertia(1.0f, inertia);
      auto b =
          std::make_unique<btRigidBody>(btRigidBody::btRigidBodyConstructionInfo(1.0f, nullptr, &ballShape, inertia));
      b->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(p.x, p.y, p.z)));
      b->setFriction(friction);
      b->setLinearFactor(btVector3(1, 1, 0));
      b->setAngularFactor(btVector3(0, 0, 1));
      b->setDamping(0, 1.0f - std::pow(1.0f + 0.05f * kStep, -1.0f / kStep));
      b->setSleepingThresholds(0.05f, 0.05f);
      // Swept like the engine's bodies: half the radius per step and more.
      b->setCcdMotionThreshold(0.5f * kBallRadius);
      b->setCcdSweptSphereRadius(0.8f * kBallRadius);
      world.addRigidBody(b.get());
      balls.push_back(std::move(b));
    }
    for (int i = 0; i < 100; ++i) Step();
  }
  ~BareField() {
    for (auto& b : balls) world.removeRigidBody(b.get());
    for (auto& b : boxes)
      if (b) world.removeCollisionObject(b.get());
  }
  std::unique_ptr<btCollisionObject> AddBox(const Vector3& p, float friction) {
    auto o = std::make_unique<btCollisionObject>();
    o->setCollisionShape(&boxShape);
    o->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(p.x, p.y, p.z)));
    o->setFriction(friction);
    o->setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT);
    world.addCollisionObject(o.get(), btBroadphaseProxy::StaticFilter,
                             btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
    o->forceActivationState(ISLAND_SLEEPING);
    return o;
  }
  void Step() {
    for (std::size_t i = 0; i < balls.size(); ++i) {
      btRigidBody& b = *balls[i];
      if (b.getWorldTransform().getOrigin().y() < -1.0f) {
        const Vector3 p = Respawn(i);
        b.setWorldTransform(btTransform(b.getWorldTransform().getRotation(), btVector3(p.x, p.y, p.z)));
        b.activate(true);
      }
    }
    bare.Step(kStep);
  }
};

void BM_BareStep(benchmark::State& state) {
  BareField f(static_cast<int>(state.range(0)));
  for (auto _ : state) f.Step();
  state.counters["boxes"] = static_cast<double>(f.boxes.size());
  state.SetComplexityN(state.range(0));
}

void BM_BareRemove30(benchmark::State& state) {
  BareField f(static_cast<int>(state.range(0)));
  const Layout& l = FieldLayout(static_cast<int>(state.range(0)));
  std::size_t next = 0;
  for (auto _ : state) {
    std::vector<std::size_t> slots;
    for (int i = 0; i < 30; ++i) slots.push_back((next + static_cast<std::size_t>(i) * 131) % f.boxes.size());
    for (std::size_t s : slots) {
      f.world.removeCollisionObject(f.boxes[s].get());
      f.boxes[s].reset();
    }
    f.Step();
    state.PauseTiming();
    for (std::size_t s : slots) f.boxes[s] = f.AddBox(l.boxes[s], std::sqrt(0.6f));
    f.Step();
    next += 30;
    state.ResumeTiming();
  }
}

void BM_BareRemove30Only(benchmark::State& state) {
  BareField f(static_cast<int>(state.range(0)));
  const Layout& l = FieldLayout(static_cast<int>(state.range(0)));
  std::size_t next = 0;
  for (auto _ : state) {
    std::vector<std::size_t> slots;
    for (int i = 0; i < 30; ++i) slots.push_back((next + static_cast<std::size_t>(i) * 131) % f.boxes.size());
    for (std::size_t s : slots) {
      f.world.removeCollisionObject(f.boxes[s].get());
      f.boxes[s].reset();
    }
    state.PauseTiming();
    for (std::size_t s : slots) f.boxes[s] = f.AddBox(l.boxes[s], std::sqrt(0.6f));
    f.Step();
    next += 30;
    state.ResumeTiming();
  }
}

}  // namespace

// Both worlds take the same steps from the same start: the field's balls fall, settle and stream
// on, so a run of another length would time another mix of those and the two could not be compared.
constexpr int kFieldSteps = 600;
BENCHMARK(BM_BareStep)->Arg(60)->Arg(120)->Arg(250)->Arg(500)->Iterations(kFieldSteps)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_EngineStep)->Arg(60)->Arg(120)->Arg(250)->Arg(500)->Iterations(kFieldSteps)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_BareRemove30)->Arg(120)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineDestroy30)->Arg(120)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareRemove30Only)->Arg(120)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineDestroy30Only)->Arg(120)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
