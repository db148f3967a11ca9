// Particle simulation (game time, world space) and billboard drawing.
#include "engine/render/particles.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace engine {

// Moves particles on the CPU and turns them into camera-facing quads. Simulate ages and moves the
// live particles, drops the expired ones, then emits new ones through Spawn, the one place that
// adds particles, so timed emission and bursts share the maxParticles cap. CollectDraws reads that
// state without changing it, so it can run once per camera in a frame. playing_ and emitting_ are
// separate because a one-shot system still counts as playing after its emission ends, until its
// last particle is gone.
void ParticleSystem::Awake() {
  // Each system's sequence depends only on its own content, so runs repeat exactly.
  rng_.seed(static_cast<std::uint32_t>(std::hash<std::string>{}(gameObject()->name()) | 1u));
}

void ParticleSystem::OnEnable() {
  detail::RegisterDrawable(this);
  // Disabling leaves playing_ as it was, so a system that was running carries on with its cycle
  // here, while a finished or stopped one starts afresh.
  if (playOnAwake && !playing_) Play();
}

void ParticleSystem::OnDisable() { detail::UnregisterDrawable(this); }

void ParticleSystem::Play() {
  // A one-shot system that is only waiting for its last particles has emitting_ false, so it
  // passes this test and starts a new cycle beside them.
  if (playing_ && emitting_) return;
  playing_ = true;
  emitting_ = true;
  cycleTime_ = 0;
  emitCarry_ = 0;
}

void ParticleSystem::Stop(bool clear) {
  playing_ = false;
  emitting_ = false;
  if (clear) particles_.clear();
}

float ParticleSystem::Uniform(float lo, float hi) {
  return lo + (hi - lo) * (static_cast<float>(rng_() - rng_.min()) / static_cast<float>(rng_.max() - rng_.min()));
}

void ParticleSystem::Spawn(const Vector3& position, const std::optional<Vector3>& velocity) {
  if (static_cast<int>(particles_.size()) >= std::max(0, maxParticles)) return;
  Particle p;
  // The lower bound keeps the age / lifetime divisions in ColorOf and SizeOf away from zero.
  p.lifetime = std::max(1e-3f, startLifetime);
  const Transform* t = transform();
  Vector3 offset(0);
  if (shapeRadius > 0) {
    // The square root spreads points evenly over the disc's area: a draw of 0.25 gives half the
    // radius, and that inner disc holds a quarter of the area.
    const float a = Uniform(0, 2 * std::numbers::pi_v<float>), r = shapeRadius * std::sqrt(Uniform(0, 1));
    offset = t->rotation() * Vector3(std::cos(a) * r, std::sin(a) * r, 0);
  }
  p.position = position + offset;
  if (velocity) {
    p.velocity = *velocity;
  } else {
    // A direction inside the cone around local +z, spread evenly over the cap.
    const float half = glm::radians(std::clamp(shapeAngle, 0.0f, 180.0f));
    const float cosT = Uniform(std::cos(half), 1), sinT = std::sqrt(std::max(0.0f, 1 - cosT * cosT));
    const float phi = Uniform(0, 2 * std::numbers::pi_v<float>);
    p.velocity = t->rotation() * Vector3(sinT * std::cos(phi), sinT * std::sin(phi), cosT) * startSpeed;
  }
  particles_.push_back(p);
}

void ParticleSystem::Emit(int count) { Emit(EmitParams{}, count); }

void ParticleSystem::Emit(const EmitParams& params, int count) {
  const Vector3 at = params.position.value_or(transform()->position());
  for (int i = 0; i < count; ++i) Spawn(at, params.velocity);
}

void ParticleSystem::Simulate(float dt) {
  if (dt < 0) dt = 0;
  for (auto& p : particles_) {
    p.age += dt;
    p.velocity += gravity * dt;
    p.position += p.velocity * dt;
  }
  // Expired particles go before emission so that their places under maxParticles are free for this
  // step's new ones.
  std::erase_if(particles_, [](const Particle& p) { return p.age >= p.lifetime; });

  if (playing_ && emitting_) {
    const float before = cycleTime_;
    cycleTime_ += dt;
    float emitTime = dt;
    if (!looping && cycleTime_ >= duration) {
      // Only the part of the step inside the cycle emits: with duration 5, before 4.9 and dt 0.2,
      // that is 0.1 seconds.
      emitTime = std::max(0.0f, duration - before);
      emitting_ = false;
    }
    // The fraction carries over between steps, or low rates would never emit: 10 per second at dt
    // 0.016 adds 0.16, so the seventh step reaches 1.12, spawns one and keeps 0.12.
    emitCarry_ += std::max(0.0f, rateOverTime) * emitTime;
    const int n = static_cast<int>(emitCarry_);
    emitCarry_ -= n;
    const Vector3 at = transform()->position();
    for (int i = 0; i < n; ++i) Spawn(at, std::nullopt);
  }
  // A one-shot system is over once its cycle ended and the last particle died.
  if (playing_ && !emitting_ && particles_.empty()) playing_ = false;
}

void ParticleSystem::Update() { Simulate(Time::deltaTime()); }

Color ParticleSystem::ColorOf(const Particle& p) const {
  const float t = std::clamp(p.age / p.lifetime, 0.0f, 1.0f);
  return {startColor.r + (endColor.r - startColor.r) * t, startColor.g + (endColor.g - startColor.g) * t,
          startColor.b + (endColor.b - startColor.b) * t, startColor.a + (endColor.a - startColor.a) * t};
}

float ParticleSystem::SizeOf(const Particle& p) const {
  const float t = std::clamp(p.age / p.lifetime, 0.0f, 1.0f);
  return startSize + (endSize - startSize) * t;
}

void ParticleSystem::CollectDraws(const detail::ViewInfo& view, detail::DrawList& out) {
  if (particles_.empty()) return;
  // The whole system sorts by its object's position; its particles are not sorted among
  // themselves.
  auto& q = out.AddQuads(glm::dot(transform()->position() - view.position, view.forward), sortingOrder);
  q.texture = texture.get();  // null: the backend's soft dot
  q.additive = additive;
  q.softDot = !q.texture;
  q.vertices.reserve(particles_.size() * 4);
  q.indices.reserve(particles_.size() * 6);
  for (const Particle& p : particles_) {
    const float h = SizeOf(p) * 0.5f;
    const Color c = ColorOf(p);
    const Vector3 r = view.right * h, u = view.up * h;
    const auto base = static_cast<std::uint32_t>(q.vertices.size());
    q.vertices.push_back({p.position - r - u, {0, 0}, c});
    q.vertices.push_back({p.position + r - u, {1, 0}, c});
    q.vertices.push_back({p.position + r + u, {1, 1}, c});
    q.vertices.push_back({p.position - r + u, {0, 1}, c});
    q.indices.insert(q.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
  }
}

}  // namespace engine
