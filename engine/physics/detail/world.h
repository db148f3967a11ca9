#pragma once
// Insides of engine/physics: the Bullet world of one scene and the records that tie colliders and
// bodies to Bullet objects. Only engine/physics (and its tests and benchmarks) include this.
#include <BulletCollision/CollisionDispatch/btManifoldResult.h>
#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "engine/physics/detail/dispatch.h"
#include "engine/physics/physics.h"

namespace engine::physics_detail {

// What a Bullet collision object's user pointer points at.
struct Handle {
  enum class Kind { Collider, Body };
  explicit Handle(Kind k) : kind(k) {}
  Kind kind;
};

// Pose a kinematic body should reach in the coming step; Bullet derives its velocity from it.
class KinematicMotion : public btMotionState {
 public:
  void getWorldTransform(btTransform& t) const override { t = pose; }
  void setWorldTransform(const btTransform&) override {}
  btTransform pose = btTransform::getIdentity();
};

struct BodyState;
class World;

// The collision algorithms a world registers on its dispatcher beyond the configuration's own: a
// sphere and a box take Bullet's exact sphere-box test (see world.cpp).
// Benchmarks set up their bare Bullet worlds with it too, so both hold the same algorithms. It
// must live while the dispatcher makes algorithms (while its world steps or takes objects), and
// `config` must outlive it.
class CollisionAlgorithms {
 public:
  CollisionAlgorithms(btCollisionConfiguration& config, btCollisionDispatcher& dispatcher);
  ~CollisionAlgorithms();
  CollisionAlgorithms(const CollisionAlgorithms&) = delete;
  CollisionAlgorithms& operator=(const CollisionAlgorithms&) = delete;

 private:
  std::unique_ptr<btCollisionAlgorithmCreateFunc> sphereBox_, boxSphere_;
};

// One registered (enabled, active) collider.
struct ColliderState : Handle {
  ColliderState() : Handle(Kind::Collider) {}
  Collider* collider = nullptr;
  // The collider's transform, kept here so the per-step passes reach it without going through
  // the component and its object (two cache misses per collider per step). A component never
  // changes object, so it stays valid as long as the record.
  Transform* transform = nullptr;
  World* world = nullptr;
  BodyState* body = nullptr;  // attached body, or nullptr when static
  // Read with `transform` and `object` for every collider of every body in every step: the three
  // sit within the record's first 64 bytes instead of across three cache lines.
  std::uint64_t version = 0;  // transform worldVersion last pushed
  std::unique_ptr<btCollisionShape> shape;  // outlives `object`, which points at it
  // Static colliders and triggers are Bullet objects of their own; solid colliders of a body are
  // children of the body's shape instead.
  std::unique_ptr<btCollisionObject> object;
  std::unique_ptr<btTriangleIndexVertexArray> meshArrays;
  std::vector<btScalar> meshVertices;
  std::vector<int> meshIndices;
  int childIndex = -1;
  btTransform local = btTransform::getIdentity();  // pose in the body's frame, for body solids
  // Pairs are keyed by it. Unique among the world's records, and reused only once no pair of
  // the step that saw it go can still hold it (World::ReleaseId). Bullet objects made for this
  // collider alone carry it in their third user index, so contacts are keyed without reading
  // this record.
  std::uint32_t id = 0;
  Vector3 scale{1};
  bool dirty = true;     // rebuild the shape (and own object) before the next step
  bool resolve = true;   // find the body it belongs to before the next step
  std::size_t slot = 0;  // index in World::colliders_
  static constexpr std::size_t kNoSlot = static_cast<std::size_t>(-1);
  std::size_t staticSlot = kNoSlot;  // index in World::statics_ while it is a static object
  bool trigger() const;
};

struct BodyState : Handle {
  BodyState() : Handle(Kind::Body) {}
  // The one solid collider when the body's shape is that collider's own (no compound), read for
  // every contact point; else nullptr.
  ColliderState* sole = nullptr;
  std::uint32_t key = 0;  // unique among the world's bodies; see BodyKeyOf in world.cpp
  Rigidbody* rb = nullptr;
  Transform* transform = nullptr;  // rb's, as ColliderState::transform
  World* world = nullptr;
  std::unique_ptr<btRigidBody> body;
  std::unique_ptr<btCompoundShape> compound;
  std::unique_ptr<btEmptyShape> empty;
  KinematicMotion motion;
  std::vector<ColliderState*> colliders;  // attached ones, solid and trigger
  std::vector<ColliderState*> solids;     // in child order of the body's shape
  std::uint64_t version = 0;
  Vector3 preVelocity{0};
  Vector3 prePosition{0};
  bool dirty = true;
  // Held still once settled (World::HoldSettled): to Bullet a static object of mass 0, asleep.
  bool held = false;
  float settledFor = 0;  // seconds within kSettleDistance of settledAt, slowly
  float heldFor = 0;
  btVector3 settledAt{0, 0, 0};
  // Counted by HoldSettled for held bodies and those about to be held (watched): what touched
  // the body after the step, and whether one of those moved.
  bool watched = false;
  bool movedNear = false;
  int touching = 0;
  int heldTouching = 0;  // touching when last looked at while held
  bool dynamic() const { return rb && !rb->isKinematic(); }
  std::size_t slot = 0;
};

// A material's values as Bullet's combiners use them (friction clamped to >= 0, bounce to 0..1);
// the defaults are those of a collider without a material.
struct SurfaceValues {
  float friction = 0.6f;
  float bounce = 0.0f;
  PhysicMaterialCombine frictionCombine = PhysicMaterialCombine::Average;
  PhysicMaterialCombine bounceCombine = PhysicMaterialCombine::Average;
  bool operator==(const SurfaceValues&) const = default;
};

// A pair enters once its shapes come this close (metres); it stays entered while Bullet keeps any
// contact point for it, so resting contacts do not flicker in and out.
inline constexpr float kEnterDistance = 1e-3f;

// An entered pair, keyed by the two collider records' ids (smaller first) and whether it is a
// trigger pair, so a collider switched from trigger to solid enters again as a collision.
struct PairKey {
  std::uint32_t a, b;
  bool trigger;
  bool operator==(const PairKey&) const = default;
};

// A flat open-addressing table (linear probing, erased by shifting back, no tombstones), so the
// lookups of a step stay in a few contiguous cache lines instead of chasing hash-map nodes and
// inserts allocate nothing. `Entry` has a `key`; `Traits::Empty(key)` holds for the key of a
// default Entry, which marks an empty slot, and `Traits::Hash(key)` spreads keys over the bits.
// Entries move when the table grows or an entry is erased: pointers to them last until then.
template <class E, class Traits>
class FlatTable {
 public:
  using Entry = E;
  using Key = decltype(E::key);

  Entry* Find(const Key& k) {
    if (size_ == 0) return nullptr;
    Entry& e = slots_[Slot(k)];
    return Traits::Empty(e.key) ? nullptr : &e;
  }
  // One probe for a look-up that may be followed by an insert: the entry of `k` or nullptr, and
  // in `slot` where `k` is or would go. The slot is good for InsertAt until the table next
  // changes; Lookup makes room first, so that insert never has to grow the table.
  Entry* Lookup(const Key& k, std::size_t& slot) {
    if (slots_.empty() || (size_ + 1) * 2 > slots_.size()) Grow();
    slot = Slot(k);
    Entry& e = slots_[slot];
    return Traits::Empty(e.key) ? nullptr : &e;
  }
  Entry& InsertAt(std::size_t slot, const Key& k) {
    Entry& e = slots_[slot];
    e = Entry{};
    e.key = k;
    ++size_;
    return e;
  }
  void Erase(const Key& k) {
    if (size_ == 0) return;
    std::size_t hole = Slot(k);
    if (Traits::Empty(slots_[hole].key)) return;
    // Shift the entries after it back into the hole, so no probe sequence has a gap.
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t j = (hole + 1) & mask; !Traits::Empty(slots_[j].key); j = (j + 1) & mask) {
      const std::size_t home = Home(slots_[j].key);
      // Entry j may move only if its home is not cyclically in (hole, j].
      const bool stays = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
      if (stays) continue;
      slots_[hole] = slots_[j];
      hole = j;
    }
    slots_[hole] = Entry{};
    --size_;
  }
  void Clear() {
    slots_.clear();
    size_ = 0;
  }
  std::size_t size() const { return size_; }
  template <class F>
  void ForEach(F&& f) const {
    for (const Entry& e : slots_)
      if (!Traits::Empty(e.key)) f(e);
  }

 private:
  std::size_t Home(const Key& k) const { return Traits::Hash(k) & (slots_.size() - 1); }
  std::size_t Slot(const Key& k) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = Home(k);
    while (!Traits::Empty(slots_[i].key) && !(slots_[i].key == k)) i = (i + 1) & mask;
    return i;
  }
  void Grow() {
    // Half full: double, moving the entries over.
    std::vector<Entry> old;
    old.swap(slots_);
    slots_.assign(std::max<std::size_t>(64, old.size() * 2), Entry{});
    for (const Entry& e : old)
      if (!Traits::Empty(e.key)) slots_[Slot(e.key)] = e;
  }
  std::vector<Entry> slots_;
  std::size_t size_ = 0;
};

// The pairs touching now. Ids start at 1, so a = 0 marks an empty slot.
struct PairEntry {
  PairKey key{0, 0, false};
  // Manifolds of the pair that hold points and keep it entered by themselves (settled ones).
  std::uint32_t manifolds = 0;
  std::uint32_t entered = 0;  // the collection that entered it; its event is `event` then
  std::uint32_t held = 0;     // the last collection an unsettled manifold held it in
  std::uint32_t event = 0;
  bool doubtful = false;  // in World::doubtful_
};
struct PairKeyTraits {
  static bool Empty(const PairKey& k) { return k.a == 0; }
  static std::size_t Hash(const PairKey& k) {
    std::uint64_t h = k.a * 0x9E3779B97F4A7C15ull ^ (k.b + 0x632BE59BD9B4E019ull) * 0xC2B2AE3D27D4EB4Full;
    h ^= k.trigger ? 0x165667B19E3779F9ull : 0;
    return static_cast<std::size_t>(h ^ (h >> 29));
  }
};
using PairTable = FlatTable<PairEntry, PairKeyTraits>;

// A manifold of ours holding points (see World::ManifoldStarted).
struct TrackedManifold {
  const btPersistentManifold* key = nullptr;
  PairKey pair{0, 0, false};  // of a manifold between two single-collider objects
  bool settled = false;       // counted in its pair's entry; else in World::unsettled_ at `slot`
  std::uint32_t slot = 0;
};
struct ManifoldKeyTraits {
  static bool Empty(const btPersistentManifold* m) { return m == nullptr; }
  static std::size_t Hash(const btPersistentManifold* m) {
    // Manifolds come from a pool of equal blocks: the low bits say little.
    const std::uint64_t h = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(m)) * 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(h ^ (h >> 32));
  }
};

// Bullet's world with the one thing it keeps to itself that the contact collection needs, and
// with Bullet's per-object passes of a step kept off the static colliders.
//
// Bullet walks every collision object up to four times a step (saving kinematic poses, updating
// boxes, numbering and storing islands), touching each once; in a level the ~2,800 still sand
// pieces are most of them and every pass skips them or writes back what they already hold. Our
// static colliders (objects of ours with body key 0, see MakeOwnObject) are left out of those
// passes: their boxes change only through updateSingleAabb when code moves them, they are never
// active, and their island tag (-1), companion id (< 0) and hit fraction (1) keep the values Bullet
// gave them, which is all the islands and the solver read of a static object. The rest go through
// the passes in the world's own object order, so islands, solver rows and boxes come out exactly
// as in Bullet's own passes.
class DynamicsWorld final : public btDiscreteDynamicsWorld {
 public:
  DynamicsWorld(btDispatcher* dispatcher, btBroadphaseInterface* broadphase, btConstraintSolver* solver,
                btCollisionConfiguration* config);
  void addCollisionObject(btCollisionObject* o, int group = btBroadphaseProxy::StaticFilter,
                          int mask = btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter) override;
  void updateAabbs() override;
  // The objects the per-object passes visit, in the world's object order.
  const std::vector<btCollisionObject*>& Movable();
  // Made in each step for swept bodies and released at the start of the next; Bullet fills them
  // without its contact-started callback.
  const btAlignedObjectArray<btPersistentManifold*>& predictiveManifolds() const { return m_predictiveManifolds; }

  // Bullet's removal cleans the object's pairs from the pair cache but leaves its predictive
  // manifolds, which the next step releases through the contact-ended hook after the object is
  // freed. Every way out of the world first empties them (the hook hears it while the object is
  // whole) and points them at a stand-in with the object's pose and flags, which lives until the
  // next step has released them. The manifolds themselves stay where they are in the
  // dispatcher's list and go in the same order as before, so the solver sees what it always saw.
  void removeCollisionObject(btCollisionObject* o) override;
  void removeRigidBody(btRigidBody* body) override;
  // Set when the pair cache's filter refuses every pair of two of our static colliders (World's
  // does): a static collider then pairs only with movable objects, and its removal looks its
  // pairs up against those instead of walking every pair in the cache twice, as Bullet does.
  bool staticsApart = false;

  // Bullet sweeps a body that moves farther than its motion threshold in a step twice (for its
  // predictive contacts, then to clamp its motion), and asks the pair cache's filter about each
  // object whose box the sweep passes before it casts against it. While it sweeps, this says
  // whether the cast of `swept` against `other` surely finds no hit, so the filter can leave it
  // out (see world.cpp).
  bool Sweeping() const { return sweepStep_ > 0; }
  bool SweepMisses(const btCollisionObject* other, const btCollisionObject* swept) const;

 protected:
  void createPredictiveContacts(btScalar timeStep) override;
  void integrateTransforms(btScalar timeStep) override;
  void saveKinematicState(btScalar timeStep) override;

 private:
  btScalar sweepStep_ = 0;  // the step being swept, 0 outside the sweeps
  void ReleasePredictiveOf(const btCollisionObject* o);
  void Forget(btCollisionObject* o);
  void RemoveStatic(btCollisionObject* o);
  std::vector<btBroadphaseProxy*> partners_;  // RemoveStatic's scratch
  std::vector<std::unique_ptr<btCollisionObject>> standIns_;
  std::vector<btCollisionObject*> movable_;
  bool movableSorted_ = true;  // removals move the last object into the hole
};

class World {
 public:
  explicit World(Scene* scene);
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  Scene* scene() const { return scene_; }

  void AddCollider(Collider* c);
  void RemoveCollider(Collider* c);
  void ColliderChanged(Collider* c);  // shape, trigger flag or centre
  void AddBody(Rigidbody* rb);
  void RemoveBody(Rigidbody* rb);
  void BodyChanged(Rigidbody* rb);  // kinematic flag, constraints, drag, gravity use
  // Code put a body to sleep outside a step (WakeAround keeps a list of the sleeping ones).
  void BodySlept() { sleepersKnown_ = false; }
  void ApplyMass(BodyState& b);
  // Lets a held body move again (see HoldSettled); nothing for one that is not held.
  void Release(BodyState& b);
  void MaterialChanged(Collider* c);  // SetMaterial on a registered collider

  // Brings Bullet up to date with the components: owners, shapes and (unless told not to) the
  // transforms code moved.
  void Sync(bool pushMoved = true);
  // Sync, one Bullet step of dt seconds, write-back and callback delivery.
  void Step(float dt);

  struct RayResult {
    bool hit = false;
    float distance = 0;
    Vector3 point{0}, normal{0};
    Collider* collider = nullptr;
  };
  RayResult Raycast(const Vector3& origin, const Vector3& dir, float maxDistance);
  Bounds BoundsOf(const ColliderState& c);

  // Detaches every component (the scene is going away).
  void DetachAll();

  // Bullet's contact-started and -ended callbacks for a manifold of this world's objects: it got
  // its first point, or lost its last.
  void ManifoldStarted(btPersistentManifold* m);
  void ManifoldEnded(btPersistentManifold* m);
  // Hands an ended manifold held back by the hooks to its world (see world.cpp).
  static void SettleHeldEnd();
  // The pairs entered and still touching, for checks.
  const PairTable& touchingPairs() const { return touching_; }

  // Wall-clock time spent in Step, and the part of it inside Bullet's own stepSimulation.
  struct Stats {
    std::uint64_t steps = 0;
    std::uint64_t manifoldOrders = 0;  // OrderManifolds passes
    double stepSeconds = 0;
    double bulletSeconds = 0;
  };
  const Stats& stats() const { return stats_; }
  void ResetStats() { stats_ = {}; }

  btDiscreteDynamicsWorld& bullet() { return *world_; }
  std::size_t colliderCount() const { return colliders_.size(); }
  std::size_t bodyCount() const { return bodies_.size(); }
  // Components whose objects now belong to another scene (kept across loads).
  void ForEachMoved(std::vector<Collider*>& colliders, std::vector<Rigidbody*>& bodies) const;

 private:
  struct Event;
  void Resolve(ColliderState& c);
  void RebuildCollider(ColliderState& c);
  void RebuildBody(BodyState& b);
  void MakeOwnObject(ColliderState& c);
  void ApplySettings(BodyState& b);
  // Stores the surface of `source`'s material (or the default) on `o` and watches the material.
  void ApplySurface(btCollisionObject& o, const Collider* source);
  // Puts material field changes made since the last step on the objects using them.
  void RefreshSurfaces();
  void RemoveColliderObject(ColliderState& c);
  void WakeAround(const btCollisionObject& o);
  void RemoveBodyObject(BodyState& b);
  void DetachFromBody(ColliderState& c);
  void PushTransforms();
  void PushCollider(ColliderState& c);
  void PullTransforms();
  void Hold(BodyState& b);
  void HoldSettled(float dt);
  void CollectContacts(std::vector<Event>& events);
  void Unsettle(std::uint32_t slot);  // takes unsettled_[slot] out
  void Doubt(PairTable::Entry& e);
  // Puts the dispatcher's manifolds in the order of where their bodies are; see world.cpp.
  void OrderManifolds();
  void AddEvent(std::vector<Event>& events, const ColliderState& s0, const ColliderState& s1, bool trigger,
                const btManifoldPoint& pt);
  void Deliver(const std::vector<Event>& events);
  std::unique_ptr<btCollisionShape> BuildShape(ColliderState& c, bool forDynamicBody);
  Collider* ColliderOfPoint(const btCollisionObject* object, int childIndex) const;

  Scene* scene_;
  std::unique_ptr<btDefaultCollisionConfiguration> config_;
  std::unique_ptr<CollisionAlgorithms> algorithms_;  // outlives the dispatcher using it
  std::unique_ptr<Dispatcher> dispatcher_;
  std::unique_ptr<btDbvtBroadphase> broadphase_;
  std::unique_ptr<Solver> solver_;
  std::unique_ptr<btOverlapFilterCallback> filter_;
  std::unique_ptr<DynamicsWorld> world_;
  std::vector<std::unique_ptr<ColliderState>> colliders_;
  std::vector<std::unique_ptr<BodyState>> bodies_;
  struct StaticEntry {
    // The collider's object's transform (outlives the collider's registration), and its
    // state->version, both here to spare cache misses per static in the pass over them.
    const Transform* transform;
    std::uint64_t version;
    ColliderState* state;
  };
  std::vector<StaticEntry> statics_;  // colliders without a body that have a Bullet object
  // The statics' transforms bump staticMoves_ (Transform::changeCounter) whenever they change,
  // so the pass over thousands of still statics runs only in steps after one of them moved.
  void WatchStatic(GameObject* object);
  void UnwatchStatic(GameObject* object);
  std::unordered_map<GameObject*, int> watched_;  // statics per object
  std::uint64_t staticMoves_ = 1;
  std::uint64_t staticMovesSeen_ = 0;
  std::vector<ColliderState*> pendingResolve_;
  // The bodies asleep (or about to be tested for it), listed by WakeAround when first needed
  // after a step or a change of bodies.
  std::vector<BodyState*> sleepers_;
  bool sleepersKnown_ = false;
  std::vector<std::unique_ptr<btCollisionShape>> retiredShapes_;  // freed after the next rebuild
  std::vector<std::unique_ptr<btTriangleIndexVertexArray>> retiredArrays_;
  bool anyDirty_ = true;
  Vector3 gravity_{0};
  float dampingStep_ = 0.02f;
  // The materials in use, with the values last stored on their objects; a handful per scene.
  struct MaterialWatch {
    Ref<PhysicMaterial> material;
    SurfaceValues seen;
  };
  std::unordered_map<const PhysicMaterial*, MaterialWatch> materials_;
  // Contacts are tracked as they change (see CollectContacts in world.cpp).
  PairTable touching_;
  // Manifolds of ours holding points.
  FlatTable<TrackedManifold, ManifoldKeyTraits> tracked_;
  // Those of them read in every collection: not entered yet, or on a compound body.
  std::vector<btPersistentManifold*> unsettled_;
  struct Collecting {
    btPersistentManifold* manifold;
    bool tracked;  // in unsettled_ (else Bullet's predictive one)
  };
  std::vector<Collecting> collecting_;  // CollectContacts' scratch
  // Pairs that may have lost their last point: no settled manifold holds them.
  std::vector<PairKey> doubtful_;
  std::vector<PairKey> doubtfulScratch_;
  std::uint32_t collection_ = 0;
  std::vector<Event> events_;  // of the step being delivered; kept for its capacity
  Stats stats_;
  std::uint32_t stepsSinceOrder_ = 0;
  struct ManifoldKey {
    std::uint64_t key;
    int index;
  };
  std::vector<ManifoldKey> manifoldOrder_;  // OrderManifolds' scratch, kept for its capacity
  std::vector<btPersistentManifold*> manifoldScratch_;
  std::uint32_t nextId_ = 1;
  std::vector<std::uint32_t> freeIds_;
  std::vector<std::uint32_t> releasedIds_;  // free after the next contact collection
  std::uint32_t nextBodyKey_ = 1;
  std::vector<std::uint32_t> freeBodyKeys_;
};

class PhysicsSystem final : public Subsystem {
 public:
  PhysicsSystem();
  ~PhysicsSystem() override;
  static PhysicsSystem* Get();

  void FixedStep(float dt) override;
  void OnSceneUnloading(Scene& scene) override;

  World* WorldOf(const Component& c, bool create);
  World* WorldOfScene(Scene* scene, bool create);
  std::vector<World*> worlds();

 private:
  std::vector<std::pair<Scene*, std::unique_ptr<World>>> worlds_;  // in creation order
  World* stepping_ = nullptr;
  std::vector<std::unique_ptr<World>> retired_;
  CalculateCombinedCallback savedFriction_ = nullptr;
  CalculateCombinedCallback savedRestitution_ = nullptr;
};

}  // namespace engine::physics_detail
