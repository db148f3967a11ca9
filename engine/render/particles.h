#pragma once
// ParticleSystem: camera-facing billboards emitted from the object's position, simulated in world
// space on game time. Emission: `rateOverTime` per second while playing (for `duration` seconds,
// or forever when looping), plus Emit(count) bursts at any time. Each particle lives
// `startLifetime` seconds, leaves along the object's +z within a cone of `shapeAngle` degrees at
// `startSpeed`, falls with `gravity`, and blends from its start to its end size and colour.
#include <optional>
#include <random>
#include <vector>

#include "engine/core/core.h"
#include "engine/render/detail/draw_list.h"
#include "engine/render/texture.h"

namespace engine {

class ParticleSystem : public Behaviour, public detail::Drawable {
  ENGINE_OBJECT(ParticleSystem)

 public:
  bool playOnAwake = true;
  bool looping = true;
  float duration = 5;        // seconds of emission per cycle
  float startLifetime = 1;   // seconds
  float startSpeed = 2;      // world units per second
  float startSize = 0.2f;    // world units
  float endSize = 0.2f;
  Color startColor = Color::White();
  Color endColor{1, 1, 1, 0};
  float rateOverTime = 10;   // particles per second while playing
  int maxParticles = 1000;   // emission stops (bursts are cut) at this many live particles
  Vector3 gravity{0};        // world units per second squared
  float shapeAngle = 25;     // cone half-angle, degrees
  float shapeRadius = 0;     // spawn disc radius, world units
  bool additive = false;
  Ref<Texture> texture;      // null: a soft round dot
  int sortingOrder = 0;

  struct Particle {
    Vector3 position{0}, velocity{0};
    float age = 0, lifetime = 1;
  };

  // Starts (or restarts after Stop) emission; already running: nothing changes.
  void Play();
  // Stops emitting; live particles finish their life unless `clear` is set.
  void Stop(bool clear = false);
  void Clear() { particles_.clear(); }
  // True from Play until Stop, or until a non-looping system's cycle ended and its particles died.
  bool isPlaying() const { return playing_; }
  bool isEmitting() const { return playing_ && emitting_; }
  // `count` particles at once at the system's position (whether playing or not).
  void Emit(int count);
  // `count` particles at a world point; the velocity, when given, replaces the random cone.
  struct EmitParams {
    std::optional<Vector3> position;
    std::optional<Vector3> velocity;
  };
  void Emit(const EmitParams& params, int count);
  int particleCount() const { return static_cast<int>(particles_.size()); }
  const std::vector<Particle>& particles() const { return particles_; }
  // Colour and size of a particle at its current age.
  Color ColorOf(const Particle& p) const;
  float SizeOf(const Particle& p) const;

  // Steps the simulation by `dt` game seconds (Update does this each frame).
  void Simulate(float dt);

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void Update() override;
  void CollectDraws(const detail::ViewInfo& view, detail::DrawList& out) override;
  GameObject* drawableObject() const override { return gameObject(); }

  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
    v("playOnAwake", playOnAwake);
    v("looping", looping);
    v("duration", duration);
    v("startLifetime", startLifetime);
    v("startSpeed", startSpeed);
    v("startSize", startSize);
    v("endSize", endSize);
    v("startColor", startColor);
    v("endColor", endColor);
    v("rateOverTime", rateOverTime);
    v("maxParticles", maxParticles);
    v("gravity", gravity);
    v("shapeAngle", shapeAngle);
    v("shapeRadius", shapeRadius);
    v("additive", additive);
    v("texture", texture);
    v("sortingOrder", sortingOrder);
  }

 private:
  void Spawn(const Vector3& position, const std::optional<Vector3>& velocity);
  float Uniform(float lo, float hi);

  std::vector<Particle> particles_;
  bool playing_ = false;
  bool emitting_ = false;
  float cycleTime_ = 0;
  float emitCarry_ = 0;
  // Its own generator, so particle effects never shift the game's shared random sequence.
  std::minstd_rand rng_{12345};
};

}  // namespace engine
