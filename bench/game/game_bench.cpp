// Whole-game measurements on the real gameplay scene (resources/scenes/GamePlay.json), set up as
// the program sets itself up (app::RegisterTypes, app::InstallSubsystems):
//
//   game_bench physics [--balls N] [--quick] [--out FILE]   physics step of a flowing level with
//       60/120/250/500 and (not --quick) 2,000 balls (or N): four open boxes, the bot's channels
//       dug, the balls streaming into their cups and put back above their boxes; and the same
//       bodies copied into a bare Bullet world, stepped beside it. Each figure says how many balls
//       moved on each side.
//   game_bench frame [--threads N] [--quick] [--picture PNG] [--out FILE]   frame time in a 540x960
//       window (run under xvfb-run) of the gameplay screen as a player sees it: the level dug, 250
//       balls flowing, a dig every frame; and what the ground, balls, UI and particles add. With
//       --threads, llvmpipe draws with N threads on N CPUs (figures named ..._N_threads)
//   game_bench startup [--quick] [--out FILE]   the game's start to the end of its first frame in
//       a level, headless and windowed (the program started and timed here)
//   game_bench physics-solo ours|ours-bullet|bare|snapshot [--balls N] [--steps S] [--perf-control CTL,ACK]
//       one side of `physics` stepped alone after the same warm-up, for a profiler
//
// Figures go to FILE (or stdout) as one JSON object (see bench/core/figures.h). A subject that
// is not there (no gameplay scene, no level built, no display) is reported "not available" with
// the reason, and the program still exits 0; a failure of the measurement itself exits 1.
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/autoplay.h"
#include "app/level_session.h"
#include "app/modules.h"
#include "app/options.h"
#include "bench/core/bare_bullet.h"
#include "bench/core/figures.h"
#include "engine/physics/detail/world.h"
#include "engine/input/input.h"
#include "engine/render/render.h"
#include "engine/ui/ui.h"
#include "puzzle/puzzle.h"

extern char** environ;

namespace {

using engine::Vector2;
using engine::Vector3;
using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// =============================================================================================
// The gameplay scene with N balls.

constexpr float kPhysicsStep = 0.02f;  // the gameplay fixed step

// A cup as the recycling rule sees it: a ball whose centre is inside the cup's trigger, below
// the trigger's middle, has arrived.
struct CupZone {
  float left, right, middle;
};

// The level as a player leaves it: the bot's plan for the level dug through the pointer, which
// opens every box; balls fall into their boxes, stream down the channels into their cups and are
// put back above their boxes as they reach the cup bottom.
class Field {
 public:
  // Which screen is over the level. The scene opened alone shows the main menu; a player's Play
  // reopens it on the gameplay panel (the windowed frame's subject).
  enum class Screen { MainMenu, GamePlay };
  // Opens the gameplay scene and digs its level; `windowed` needs a display. On a missing
  // subject, `missing` says why.
  Field(bool windowed, Screen screen, std::string& missing) : screen_(screen) {
    app::RegisterTypes();
    engine::EngineConfig config;
    config.headless = true;  // the simulated clock: every frame advances exactly the step given
    config.dataDir = std::filesystem::temp_directory_path() / ("cascade-game-bench-" + std::to_string(::getpid()));
    std::filesystem::remove_all(config.dataDir);
    config.seeded = true;
    config.seed = 11;
    engine_ = std::make_unique<engine::Engine>(config);
    app::Options options;
    options.headless = !windowed;
    app::InstallSubsystems(*engine_, options);
    renderer_ = engine_->GetSubsystem<engine::RenderSubsystem>();
    if (windowed && (!renderer_ || renderer_->headless())) {
      missing = "no window could be opened (no display?)";
      return;
    }
    if (!engine::SceneManager::SceneExists("GamePlay") || !engine_->LoadSceneNow("GamePlay")) {
      missing = "the GamePlay scene cannot be loaded";
      return;
    }
    engine_->clock().fixedDelta = kPhysicsStep;
    engine_->RunFrames(3, kPhysicsStep);
    if (!LoadFixedLevel(missing)) return;
    level_ = LevelManager::Instance();
    sand_ = engine::FindObjectOfType<SandField>();
    plane_ = engine::FindObjectOfType<DeformPlane>();
    if (!level_ || !level_->boxPr || !level_->boxPr->ballPr) {
      missing = "the gameplay scene has no LevelManager with a box and ball template";
      return;
    }
    if (!sand_ || sand_->pieceCount() == 0) {
      missing = "the gameplay scene has no sand field";
      return;
    }
    ballTemplate_ = level_->boxPr->ballPr.get();
    // The level's own balls wait in their boxes and its special holes would change the ball
    // count; the benchmark brings its own balls, so both go. Boxes, cups, walls and sand stay.
    for (HoleBeh* h : engine::FindObjectsOfType<HoleBeh>(true)) engine::Destroy(h->gameObject());
    engine_->RunFrames(1, kPhysicsStep);  // the holes leave before the bot reads the layout
    MeasureSand();
    std::vector<app::Channel> plan;
    if (!Plan(plan, missing)) return;  // the bot reads the boxes' colours off their balls
    for (BallBeh* b : engine::FindObjectsOfType<BallBeh>(true)) engine::Destroy(b->gameObject());
    Dig(plan);
    engine_->RunFrames(1, kPhysicsStep);
  }
  ~Field() {
    std::error_code ec;
    const auto dir = engine_->config().dataDir;
    engine_.reset();
    std::filesystem::remove_all(dir, ec);
  }

  engine::Engine& engine() { return *engine_; }
  engine::RenderSubsystem* renderer() { return renderer_; }
  DeformPlane* plane() { return plane_; }
  // The dug channels in world units, each from its cup up to its box.
  const std::vector<std::vector<Vector2>>& channels() const { return channels_; }
  const std::vector<BallBeh*>& balls() const { return balls_; }
  const std::vector<std::size_t>& laps() const { return laps_; }
  int boxes() const { return static_cast<int>(entries_.size()); }
  int channelsDug() const { return channelsDug_; }
  int closedBoxes() const {
    int n = 0;
    for (engine::Collider* c : engine::FindObjectsOfType<engine::Collider>())
      if (c->gameObject()->CompareTag("StartColliders")) ++n;
    return n;
  }

  // Where ball i (re)enters on its `lap`-th time round.
  Vector3 Entry(std::size_t i, std::size_t lap) const {
    // Above its box, in one of the box's ball columns: the first lap stacks the balls up in rows,
    // later ones cycle through a few rows so consecutive arrivals do not land on each other.
    const Entries& e = entries_[i % entries_.size()];
    const std::size_t k = i / entries_.size();
    const std::size_t slot = lap == 0 ? k : k + lap * 7;
    const std::size_t row = lap == 0 ? slot / e.columns : kRecycleFrom + (slot / e.columns) % kRecycleRows;
    return {e.first.x + static_cast<float>(slot % e.columns) * e.step.x,
            e.first.y + static_cast<float>(row) * e.step.y, e.first.z};
  }
  // Whether a ball at `p` has ended its run and goes back in: in a cup or fallen out.
  bool Arrived(Vector3 p) const {
    if (p.y < floor_) return true;
    for (const CupZone& c : cups_)
      if (p.x > c.left && p.x < c.right && p.y < c.middle) return true;
    return false;
  }

  void AddBalls(int count) {
    for (int i = 0; i < count; ++i) {
      const std::size_t n = balls_.size();
      BallBeh* b = engine::Instantiate(ballTemplate_, Entry(n, 0), engine::Quaternion{1, 0, 0, 0});
      b->InIt(ColourOf(n));
      // A ball reaching a cup makes the cup jump, which moves the cup's colliders; the bare copy
      // cannot follow, so in the physics figures the balls do not react to the cups' triggers
      // (the triggers still fire) and both worlds hold the same still level.
      b->canDetect = false;
      balls_.push_back(b);
      laps_.push_back(0);
    }
  }
  // Balls that ended their run go back in, so the level keeps flowing and never decides.
  void Recycle() {
    for (std::size_t i = 0; i < balls_.size(); ++i) {
      engine::Transform* t = balls_[i]->transform();
      if (!Arrived(t->position())) continue;
      t->SetPosition(Entry(i, ++laps_[i]));
      if (balls_[i]->rb) balls_[i]->rb->SetVelocity({0, 0, 0});
    }
  }

 private:
  static constexpr std::size_t kRecycleFrom = 4;  // the lowest row later laps enter at
  static constexpr std::size_t kRecycleRows = 3;  // rows they cycle through

  struct Entries {
    Vector3 first;      // the lowest left slot
    Vector2 step;       // between columns (x) and rows (y)
    std::size_t columns;
    int colour;
  };

  int ColourOf(std::size_t i) const { return entries_[i % entries_.size()].colour; }

  void MeasureSand() {
    engine::Transform* st = sand_->transform();
    bottom_ = st->position().y - sand_->size.y * st->lossyScale().y / 2;
  }

  // The dug level is always the same one, whatever the random numbers drawn before the level is
  // built: four boxes over four cups whose channels cross, written to the save record as a
  // level left unfinished, and the scene opened again to rebuild it. No special holes: they
  // would change the number of balls.
  bool LoadFixedLevel(std::string& missing) {
    using Tovanworks::Kelvane::Generic::LevelState;
    using Tovanworks::Kelvane::Generic::SaveData;
    LevelManager* level = LevelManager::Instance();
    if (!level || level->ballPos.size() < 4 || level->bucketPosition.size() < 4 || level->ballColors.size() < 4 ||
        !SaveData::Instance) {
      missing = "the gameplay scene has no four box and cup places with four colours";
      return false;
    }
    auto byX = [](std::vector<engine::Ref<engine::Transform>> places) {
      std::vector<Vector3> out;
      for (const auto& t : places) out.push_back(t->position());
      std::sort(out.begin(), out.end(), [](const Vector3& a, const Vector3& b) { return a.x < b.x; });
      return out;
    };
    const std::vector<Vector3> boxes = byX(level->ballPos), cups = byX(level->bucketPosition);
    // Box k (left to right) has colour k; the cups, left to right, take colours 3, 2, 0, 1.
    const int cupColour[4] = {3, 2, 0, 1};
    std::vector<LevelState> layout;
    for (int k = 0; k < 4; ++k) layout.emplace_back(boxes[k], k, false, -1, Vector2(5, 3));
    for (int k = 0; k < 4; ++k) layout.emplace_back(cups[k], cupColour[k], true, -1, Vector2(-1, -1));
    SaveData::Instance->LevelState = layout;
    // As a player's first Play sets it before the loading scene opens the gameplay scene.
    Tovanworks::Kelvane::Generic::GameManager::Instance().ReloadGame = screen_ == Screen::GamePlay;
    if (!engine_->LoadSceneNow("GamePlay")) {
      missing = "the GamePlay scene cannot be loaded again";
      return false;
    }
    engine_->RunFrames(3, kPhysicsStep);
    return true;
  }

  // The bot's plan for the level, and where the balls of each planned box enter and end.
  bool Plan(std::vector<app::Channel>& plan, std::string& missing) {
    const app::BotLayout layout = app::ReadLayout();
    plan = app::PlanChannels(layout);
    if (plan.empty() || !engine::Camera::main()) {
      missing = "the bot has no plan for the gameplay scene's level";
      return false;
    }
    for (const app::BotLayout::Cup& c : layout.cups)
      cups_.push_back({c.mouth.x - c.halfWidth, c.mouth.x + c.halfWidth, c.mouth.y});
    floor_ = bottom_ - 2.0f;
    for (const app::BotLayout::Cup& c : layout.cups) floor_ = std::min(floor_, c.top - 2.0f);
    // Each box's ball grid, continued upwards: where its balls enter. ReadLayout lists the boxes
    // in this order.
    const std::vector<BoxBeh*> boxes = level_->boxParent->gameObject()->GetComponentsInChildren<BoxBeh>();
    for (std::size_t k = 0; k < boxes.size(); ++k) {
      const auto channel =
          std::find_if(plan.begin(), plan.end(), [&](const app::Channel& ch) { return ch.box == static_cast<int>(k); });
      if (channel == plan.end() || !boxes[k]->startPos) continue;
      entries_.push_back({boxes[k]->startPos->position(), {boxes[k]->ballOffset.y, boxes[k]->ballOffset.x}, 5,
                          channel->colour});
    }
    if (entries_.empty()) {
      missing = "no box of the level has a channel in the bot's plan";
      return false;
    }
    return true;
  }

  // Digs the plan as the bot does: each channel one stroke, from the cup up to the box, one
  // pointer move of the bot's length per frame (so every physics step digs), funnel and all.
  // Then waits for the digs' rings to go.
  void Dig(const std::vector<app::Channel>& plan) {
    engine::Camera* cam = engine::Camera::main();
    // The main menu over the level (it shows when the scene opens alone) would take the pointer:
    // it is put aside while the channels are dug, as a player's Play puts it. On the gameplay
    // panel the player digs once its start counter has gone.
    std::vector<engine::GameObject*> canvases;
    if (screen_ == Screen::MainMenu)
      for (auto* c : engine::FindObjectsOfType<engine::ui::Canvas>()) canvases.push_back(c->gameObject());
    else
      engine_->RunFrames(static_cast<int>(kStartCounterSeconds / kPhysicsStep), kPhysicsStep);
    for (engine::GameObject* c : canvases) c->SetActive(false);
    level_->gameInProgress = true;  // the dig only follows the finger while the level is played
    const float stepPixels = app::AutoplayConfig{}.stepPixels;
    auto stroke = [&](const std::vector<Vector2>& points) {
      std::vector<Vector2> screen;
      for (Vector2 p : points) {
        const Vector3 at = cam->WorldToScreenPoint({p.x, p.y, 0});
        screen.emplace_back(at.x, at.y);
      }
      engine::Input::Feed(engine::PointerEventType::Down, screen.front());
      engine_->Step(kPhysicsStep);
      Vector2 pen = screen.front();
      for (std::size_t k = 1; k < screen.size(); ++k) {
        const Vector2 to = screen[k];
        for (float left = glm::length(to - pen); left > 0; left = glm::length(to - pen)) {
          pen += (to - pen) * std::min(1.0f, stepPixels / left);
          engine::Input::Feed(engine::PointerEventType::Move, pen);
          engine_->Step(kPhysicsStep);
        }
      }
      engine::Input::Feed(engine::PointerEventType::Up, pen);
      engine_->Step(kPhysicsStep);
    };
    for (const app::Channel& ch : plan) {
      channels_.push_back(ch.points);
      // The bot's first stroke ends in the middle of the box's floor; the funnel under the box's
      // corners (the channel's last three points) is its next.
      if (ch.points.size() < 4) {
        stroke(ch.points);
      } else {
        std::vector<Vector2> opening(ch.points.begin(), ch.points.end() - 3);
        opening.push_back((ch.points[ch.points.size() - 3] + ch.points.back()) * 0.5f);
        stroke(opening);
        stroke(std::vector<Vector2>(ch.points.end() - 3, ch.points.end()));
      }
      ++channelsDug_;
    }
    level_->gameInProgress = false;  // balls reaching cups then never decide the level
    for (engine::GameObject* c : canvases) c->SetActive(true);
    engine_->RunFrames(30, kPhysicsStep);  // the rings' triggers take what they touch and go (0.3 s)
  }

  static constexpr float kStartCounterSeconds = 4.5f;  // "3", "2", "1", "GO": a second each

  Screen screen_;
  std::unique_ptr<engine::Engine> engine_;
  engine::RenderSubsystem* renderer_ = nullptr;
  LevelManager* level_ = nullptr;
  SandField* sand_ = nullptr;
  DeformPlane* plane_ = nullptr;
  BallBeh* ballTemplate_ = nullptr;
  std::vector<BallBeh*> balls_;
  std::vector<std::size_t> laps_;
  float bottom_ = 0;
  std::vector<Entries> entries_;
  std::vector<CupZone> cups_;
  std::vector<std::vector<Vector2>> channels_;
  float floor_ = 0;
  int channelsDug_ = 0;
};

// =============================================================================================
// A bare Bullet world holding copies of the engine world's objects: same shapes, poses,
// velocities, masses, factors, damping, flags, CCD settings, collision filters, sleep states and
// solver and dispatcher settings, stepped the way the engine steps (one fixed step, no substeps).
// Shapes are copied too, so the engine may free its own while this world lives.
//
// It obeys the same rules as the engine world, written as a program on bare Bullet would write
// them: a small record per object names the body the object belongs to and its surface values;
// an overlap filter applies the engine's pair rules to those records, so both worlds hold the
// same kinds of pairs, and friction and bounce are combined with the engine's combine modes. Its
// world is a bench::BareWorld: the engine world's collision algorithms, none of its hooks.

class BareCopy {
 public:
  // Field::Recycle on Bullet bodies: `balls` are the dynamic bodies in the engine world's order,
  // `laps` how often each has gone round.
  static void Recycle(const std::vector<btRigidBody*>& balls, std::vector<std::size_t>& laps, const Field& field) {
    laps.resize(balls.size());
    for (std::size_t i = 0; i < balls.size(); ++i) {
      btRigidBody& b = *balls[i];
      const btVector3& o = b.getWorldTransform().getOrigin();
      if (!field.Arrived({o.x(), o.y(), o.z()})) continue;
      const Vector3 p = field.Entry(i, ++laps[i]);
      b.setWorldTransform(btTransform(b.getWorldTransform().getRotation(), btVector3(p.x, p.y, p.z)));
      b.setLinearVelocity(btVector3(0, 0, 0));
      b.activate(true);
    }
  }
  void Recycle(const Field& field) { Recycle(balls_, laps_, field); }

  // A copy of `from` now; `laps` are how often each ball of it has gone round.
  BareCopy(btDiscreteDynamicsWorld& from, std::vector<std::size_t> laps) : laps_(std::move(laps)) {
    world_.setGravity(from.getGravity());
    world_.getSolverInfo() = from.getSolverInfo();
    world_.setForceUpdateAllAabbs(from.getForceUpdateAllAabbs());
    bare_.dispatcher.setDispatcherFlags(static_cast<btCollisionDispatcher*>(from.getDispatcher())->getDispatcherFlags());
    world_.getPairCache()->setOverlapFilterCallback(&filter_);
    const btCollisionObjectArray& objects = from.getCollisionObjectArray();
    for (int i = 0; i < objects.size(); ++i) Copy(*objects[i]);
  }
  ~BareCopy() {
    for (int i = world_.getNumCollisionObjects() - 1; i >= 0; --i) {
      btCollisionObject* o = world_.getCollisionObjectArray()[i];
      if (btRigidBody* b = btRigidBody::upcast(o))
        world_.removeRigidBody(b);
      else
        world_.removeCollisionObject(o);
    }
  }
  // Out of line so that a profiler can single it out (callgrind --toggle-collect). The balls
  // are recycled before, outside it, as the engine's are before its step.
  [[gnu::noinline]] void Step(float dt) { bare_.Step(dt, &CombinedFriction, &CombinedRestitution); }
  btDiscreteDynamicsWorld& bullet() { return world_; }

 private:
  // What the engine knows of an object, kept beside the bare copy.
  struct Info {
    const void* body = nullptr;  // the body it belongs to (its identity only); null when static
    bool dynamic = false;        // that body is simulated (not kinematic)
    bool emptyBody = false;      // a body object without any solid collider
    float friction = 0.6f;
    float bounce = 0.0f;
    engine::PhysicMaterialCombine frictionCombine = engine::PhysicMaterialCombine::Average;
    engine::PhysicMaterialCombine bounceCombine = engine::PhysicMaterialCombine::Average;
  };

  // The engine's pair rules (engine/physics/physics.h) on the bare records.
  struct Filter : btOverlapFilterCallback {
    bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
      auto* o0 = static_cast<const btCollisionObject*>(p0->m_clientObject);
      auto* o1 = static_cast<const btCollisionObject*>(p1->m_clientObject);
      auto* a = static_cast<const Info*>(o0->getUserPointer());
      auto* b = static_cast<const Info*>(o1->getUserPointer());
      if (!a || !b || a->emptyBody || b->emptyBody) return false;
      if (a->body == b->body) return false;                                     // the same body, or both static
      if (!o0->hasContactResponse() || !o1->hasContactResponse()) return true;  // a trigger pair
      return a->dynamic || b->dynamic;
    }
  };

  // Each copy carries its friction and bounce in Bullet's own fields and the two combine modes in
  // its second user index, the cheapest place a bare program has for them.
  static void StoreSurface(btCollisionObject& o, const Info& info) {
    o.setFriction(info.friction);
    o.setRestitution(info.bounce);
    o.setUserIndex2(static_cast<int>(info.frictionCombine) | static_cast<int>(info.bounceCombine) << 2);
  }
  static engine::PhysicMaterialCombine Mode(const btCollisionObject* o, int shift) {
    return static_cast<engine::PhysicMaterialCombine>((o->getUserIndex2() >> shift) & 3);
  }
  static btScalar CombinedFriction(const btCollisionObject* a, const btCollisionObject* b) {
    return engine::CombinePhysicValues(a->getFriction(), Mode(a, 0), b->getFriction(), Mode(b, 0));
  }
  static btScalar CombinedRestitution(const btCollisionObject* a, const btCollisionObject* b) {
    return engine::CombinePhysicValues(a->getRestitution(), Mode(a, 2), b->getRestitution(), Mode(b, 2));
  }

  // Read once from the engine's records of the object.
  static Info InfoOf(const btCollisionObject& o) {
    using engine::physics_detail::BodyState;
    using engine::physics_detail::ColliderState;
    using engine::physics_detail::Handle;
    Info info;
    auto* h = static_cast<const Handle*>(o.getUserPointer());
    const engine::Collider* source = nullptr;
    if (h && h->kind == Handle::Kind::Body) {
      auto* b = static_cast<const BodyState*>(h);
      info.body = b;
      info.dynamic = b->dynamic();
      info.emptyBody = b->solids.empty();
      source = b->solids.empty() ? nullptr : b->solids.front()->collider;
    } else if (h) {
      auto* c = static_cast<const ColliderState*>(h);
      info.body = c->body;
      info.dynamic = c->body && c->body->dynamic();
      source = c->collider;
    }
    if (const engine::PhysicMaterial* m = source ? source->material() : nullptr) {
      info.friction = std::max(0.0f, m->dynamicFriction);
      info.bounce = std::clamp(m->bounciness, 0.0f, 1.0f);
      info.frictionCombine = m->frictionCombine;
      info.bounceCombine = m->bounceCombine;
    }
    return info;
  }

  btCollisionShape* CopyShape(const btCollisionShape* s) {
    std::unique_ptr<btCollisionShape> c;
    switch (s->getShapeType()) {
      case SPHERE_SHAPE_PROXYTYPE:
        c = std::make_unique<btSphereShape>(static_cast<const btSphereShape*>(s)->getRadius());
        break;
      case BOX_SHAPE_PROXYTYPE: {
        auto* box = static_cast<const btBoxShape*>(s);
        c = std::make_unique<btBoxShape>(box->getHalfExtentsWithMargin() / box->getLocalScaling());
        break;
      }
      case CAPSULE_SHAPE_PROXYTYPE: {
        auto* cap = static_cast<const btCapsuleShape*>(s);
        c = std::make_unique<btCapsuleShape>(cap->getRadius(), 2 * cap->getHalfHeight());
        break;
      }
      case COMPOUND_SHAPE_PROXYTYPE: {
        auto* from = static_cast<const btCompoundShape*>(s);
        auto compound =
            std::make_unique<btCompoundShape>(from->getDynamicAabbTree() != nullptr, from->getNumChildShapes());
        for (int i = 0; i < from->getNumChildShapes(); ++i)
          compound->addChildShape(from->getChildTransform(i), CopyShape(from->getChildShape(i)));
        c = std::move(compound);
        break;
      }
      case EMPTY_SHAPE_PROXYTYPE:
        c = std::make_unique<btEmptyShape>();
        break;
      default:
        // Triangle meshes keep pointing at the engine's arrays; the scene holds none that the
        // benchmark removes.
        ++sharedShapes_;
        return const_cast<btCollisionShape*>(s);
    }
    c->setLocalScaling(s->getLocalScaling());
    c->setMargin(s->getMargin());
    shapes_.push_back(std::move(c));
    return shapes_.back().get();
  }

  void Copy(const btCollisionObject& o) {
    btCollisionShape* shape = CopyShape(o.getCollisionShape());
    const btBroadphaseProxy* proxy = o.getBroadphaseHandle();
    const int group = proxy ? proxy->m_collisionFilterGroup : btBroadphaseProxy::DefaultFilter;
    const int mask = proxy ? proxy->m_collisionFilterMask : btBroadphaseProxy::AllFilter;
    Info* info = &infos_.emplace_back(InfoOf(o));
    std::unique_ptr<btCollisionObject> copy;
    if (const btRigidBody* b = btRigidBody::upcast(&o)) {
      const btScalar invMass = b->getInvMass();
      const btScalar mass = invMass > 0 ? 1 / invMass : 0;
      const btVector3 inv = b->getInvInertiaDiagLocal();
      const btVector3 inertia(inv.x() > 0 ? 1 / inv.x() : 0, inv.y() > 0 ? 1 / inv.y() : 0,
                              inv.z() > 0 ? 1 / inv.z() : 0);
      auto body =
          std::make_unique<btRigidBody>(btRigidBody::btRigidBodyConstructionInfo(mass, nullptr, shape, inertia));
      body->setUserPointer(info);
      body->setWorldTransform(b->getWorldTransform());
      body->setInterpolationWorldTransform(b->getInterpolationWorldTransform());
      body->setLinearVelocity(b->getLinearVelocity());
      body->setAngularVelocity(b->getAngularVelocity());
      body->setLinearFactor(b->getLinearFactor());
      body->setAngularFactor(b->getAngularFactor());
      body->setDamping(b->getLinearDamping(), b->getAngularDamping());
      body->setSleepingThresholds(b->getLinearSleepingThreshold(), b->getAngularSleepingThreshold());
      body->setFlags(b->getFlags());
      body->setCollisionFlags(b->getCollisionFlags());
      StoreSurface(*body, *info);
      body->setRollingFriction(b->getRollingFriction());
      body->setSpinningFriction(b->getSpinningFriction());
      body->setContactProcessingThreshold(b->getContactProcessingThreshold());
      body->setCcdMotionThreshold(b->getCcdMotionThreshold());
      body->setCcdSweptSphereRadius(b->getCcdSweptSphereRadius());
      world_.addRigidBody(body.get(), group, mask);
      body->setGravity(b->getGravity());
      body->forceActivationState(b->getActivationState());
      body->setDeactivationTime(b->getDeactivationTime());
      if (mass > 0) balls_.push_back(body.get());
      copy = std::move(body);
    } else {
      copy = std::make_unique<btCollisionObject>();
      copy->setUserPointer(info);
      copy->setCollisionShape(shape);
      copy->setWorldTransform(o.getWorldTransform());
      copy->setCollisionFlags(o.getCollisionFlags());
      StoreSurface(*copy, *info);
      copy->setRollingFriction(o.getRollingFriction());
      copy->setContactProcessingThreshold(o.getContactProcessingThreshold());
      world_.addCollisionObject(copy.get(), group, mask);
      copy->forceActivationState(o.getActivationState());
    }
    objects_.push_back(std::move(copy));
  }

  bench::BareWorld bare_;
  btDiscreteDynamicsWorld& world_ = bare_.world;
  Filter filter_;
  std::deque<Info> infos_;  // stable addresses: the copies' user pointers
  std::vector<std::unique_ptr<btCollisionShape>> shapes_;
  std::vector<std::unique_ptr<btCollisionObject>> objects_;
  std::vector<btRigidBody*> balls_;  // the dynamic ones, in the engine world's order
  std::vector<std::size_t> laps_;
  int sharedShapes_ = 0;
};

// Pairs, manifolds and contact points a world holds after its step: the two sides of the ratio
// should hold about the same.
struct ContactCounts {
  double pairs = 0, manifolds = 0, points = 0;
  void Add(btDiscreteDynamicsWorld& w) {
    pairs += w.getPairCache()->getNumOverlappingPairs();
    const int n = w.getDispatcher()->getNumManifolds();
    manifolds += n;
    for (int i = 0; i < n; ++i) points += w.getDispatcher()->getManifoldByIndexInternal(i)->getNumContacts();
  }
};

// =============================================================================================

struct Args {
  bool quick = false;
  std::string out;
  int balls = 0;  // physics: only this count (0: every count); physics-solo: the count (500)
  // physics-solo only
  std::string side;  // "ours", "ours-bullet", "bare" or "snapshot"
  int steps = 2000;
  std::string perfControl;  // "CTL,ACK": perf's control FIFOs
  std::string picture;      // frame: a PNG of the screen after the timed frames
  int threads = 0;          // frame: llvmpipe's threads and as many CPUs (0: the driver's default)
};

// One measured engine frame, out of line for the same reason as BareCopy::Step.
[[gnu::noinline]] void EngineStep(Field& field, float dt) { field.engine().Step(dt); }
// Bullet's step of our world alone, without our layer or the rest of the frame.
[[gnu::noinline]] void BulletStep(btDiscreteDynamicsWorld& world, float dt) { world.stepSimulation(dt, 0, dt); }

// Steps of play before anything is timed: 6 s, in which the balls leave their first places above
// the boxes and the flow down the channels settles.
constexpr int kWarmSteps = 300;

// The ball counts of the physics figures; the overhead goal covers these.
const int kBallCounts[] = {60, 120, 250, 500};
// And a crowded level's step, in full runs only: quick runs warm up too briefly for 2,000 balls
// to leave their first places above the boxes.
constexpr int kCrowdedBalls = 2000;

// The scene with `n` balls, stepped once so they have their Bullet bodies, and its physics world.
engine::physics_detail::World* AddBalls(Field& field, int n) {
  field.AddBalls(n);
  field.Recycle();
  field.engine().Step(kPhysicsStep);
  auto worlds = engine::physics_detail::PhysicsSystem::Get()->worlds();
  return worlds.empty() ? nullptr : worlds.front();
}

// The bare copy is taken as the balls enter (after the engine step that gave them their Bullet
// bodies) and then plays along through the warm-up, so its pairs, manifolds and Bullet's pools
// have the same history as ours. A copy taken after the warm-up starts with every pair and
// manifold in the broadphase's own order and fresh pools, which no world that has been played
// in has: it steps faster than the copy with the history (it is kept, as `snapshot`, to show
// how much). Both sides recycle their balls before their step, by the same rule.
void WarmBoth(Field& field, BareCopy& bare, int steps) {
  for (int i = 0; i < steps; ++i) {
    field.Recycle();
    field.engine().Step(kPhysicsStep);
    bare.Recycle(field);
    bare.Step(kPhysicsStep);
  }
}

// Balls faster than this (m/s) are moving; the rest rest.
constexpr float kMovingSpeed = 0.05f;

int MovingBalls(btDiscreteDynamicsWorld& w) {
  int n = 0;
  const btCollisionObjectArray& objects = w.getCollisionObjectArray();
  for (int i = 0; i < objects.size(); ++i)
    if (const btRigidBody* b = btRigidBody::upcast(objects[i]);
        b && b->getInvMass() > 0 && b->getLinearVelocity().length() > kMovingSpeed)
      ++n;
  return n;
}

// What the two sides of a ratio did in their timed steps: on average how many balls moved, and
// the contacts they held. A ratio counts only when both flowed and flowed alike.
struct SideCounts {
  ContactCounts contacts;
  double moving = 0;
  int samples = 0;
  void Add(btDiscreteDynamicsWorld& w) {
    contacts.Add(w);
    moving += MovingBalls(w);
    ++samples;
  }
  double movingMean() const { return samples ? moving / samples : 0; }
  nlohmann::ordered_json Json(int balls) const {
    const double n = std::max(1, samples);
    return {{"balls_moving", movingMean()},
            {"balls_resting", balls - movingMean()},
            {"pairs", contacts.pairs / n},
            {"manifolds", contacts.manifolds / n},
            {"contact_points", contacts.points / n}};
  }
};

constexpr double kLeastMoving = 0.8;     // share of the balls that must move on each side
constexpr double kMostMovingGap = 0.1;   // largest difference of the two sides' moving balls

// Why a ratio measured on these sides is no measure of a flowing level, or empty when it is.
std::string FlowProblem(const SideCounts& ours, const SideCounts& bare, int balls) {
  char buf[200];
  const double a = ours.movingMean(), b = bare.movingMean();
  if (a < kLeastMoving * balls || b < kLeastMoving * balls) {
    std::snprintf(buf, sizeof buf, "fewer than %.0f %% of the %d balls moving (ours %.0f, bare %.0f)",
                  kLeastMoving * 100, balls, a, b);
    return buf;
  }
  if (std::abs(a - b) > kMostMovingGap * std::max(a, b)) {
    std::snprintf(buf, sizeof buf, "the sides' moving balls differ by more than %.0f %% (ours %.0f, bare %.0f)",
                  kMostMovingGap * 100, a, b);
    return buf;
  }
  return {};
}

int Physics(const Args& args, bench::Figures& figures) {
  // Each side takes 480 steps in 24 turns: on a shared machine the 500-ball ratio of 6 turns
  // ranged 1.10-1.17 between runs, of 12 turns 1.08-1.15. The ratio is the median of the turns'
  // own ratios (each side's median step in the turn), so a burst of the machine's other work that
  // slows a few turns moves neither side's figure far, and the two sides of a turn, a few
  // milliseconds apart, step nearly the same scene.
  const int rounds = args.quick ? 2 : 24;
  const int block = args.quick ? 10 : 20;  // steps per block; engine, bare and snapshot blocks take turns
  const int warm = args.quick ? 60 : kWarmSteps;
  constexpr float kStep = kPhysicsStep;
  double worst = 0;
  std::string worstProblem;
  std::vector<int> counts(std::begin(kBallCounts), std::end(kBallCounts));
  if (!args.quick) counts.push_back(kCrowdedBalls);
  if (args.balls > 0) counts = {args.balls};
  for (int n : counts) {
    const std::string suffix = "_" + std::to_string(n);
    std::string missing;
    Field field(false, Field::Screen::MainMenu, missing);
    if (!missing.empty()) {
      for (const char* f : {"physics_step_ms", "physics_overhead_ratio", "physics_frame_ms"})
        figures.Unavailable(f + suffix, f == std::string("physics_overhead_ratio") ? "ratio" : "ms", missing);
      continue;
    }
    engine::physics_detail::World* found = AddBalls(field, n);
    if (!found) {
      std::fprintf(stderr, "game_bench: the gameplay scene has no physics world\n");
      return 1;
    }
    engine::physics_detail::World& world = *found;
    BareCopy bare(world.bullet(), field.laps());
    WarmBoth(field, bare, warm - 1);
    BareCopy snapshot(world.bullet(), field.laps());
    std::vector<double> ours, inBullet, frames, baseline, snapshotMs;
    SideCounts ourCounts, bareCounts;
    std::vector<double> turnRatios;
    for (int r = 0; r < rounds; ++r) {
      const std::size_t oursFrom = ours.size(), bareFrom = baseline.size();
      for (int i = 0; i < block; ++i) {
        field.Recycle();
        const double before = world.stats().stepSeconds;
        const double bulletBefore = world.stats().bulletSeconds;
        const std::uint64_t steps = world.stats().steps;
        const auto t0 = Clock::now();
        EngineStep(field, kStep);
        frames.push_back(MsSince(t0));
        if (world.stats().steps == steps + 1) {
          ours.push_back((world.stats().stepSeconds - before) * 1e3);
          inBullet.push_back((world.stats().bulletSeconds - bulletBefore) * 1e3);
        }
        ourCounts.Add(world.bullet());
      }
      for (int i = 0; i < block; ++i) {
        bare.Recycle(field);
        const auto t0 = Clock::now();
        bare.Step(kStep);
        baseline.push_back(MsSince(t0));
        bareCounts.Add(bare.bullet());
      }
      const double oursTurn = bench::Median({ours.begin() + static_cast<std::ptrdiff_t>(oursFrom), ours.end()});
      const double bareTurn =
          bench::Median({baseline.begin() + static_cast<std::ptrdiff_t>(bareFrom), baseline.end()});
      if (oursTurn > 0 && bareTurn > 0) turnRatios.push_back(oursTurn / bareTurn);
      for (int i = 0; i < block; ++i) {
        snapshot.Recycle(field);
        const auto t0 = Clock::now();
        snapshot.Step(kStep);
        snapshotMs.push_back(MsSince(t0));
      }
    }
    const double step = bench::Median(ours), base = bench::Median(baseline);
    const std::string problem = FlowProblem(ourCounts, bareCounts, n);
    const std::string stepName = "physics_step_ms" + suffix, ratioName = "physics_overhead_ratio" + suffix;
    figures.Add(stepName, step, "ms");
    figures.Note(stepName, "bodies", world.bullet().getNumCollisionObjects());
    figures.Note(stepName, "samples", ours.size());
    figures.Note(stepName, "balls_moving", ourCounts.movingMean());
    figures.Note(stepName, "balls_resting", n - ourCounts.movingMean());
    // Where our step's time goes: Bullet's stepSimulation, and the rest (the layer around it).
    std::vector<double> layer(ours.size());
    for (std::size_t i = 0; i < ours.size(); ++i) layer[i] = ours[i] - inBullet[i];
    const double bulletMs = bench::Median(inBullet), layerMs = bench::Median(layer);
    figures.Note(stepName, "bullet_ms", bulletMs);
    figures.Note(stepName, "layer_ms", layerMs);
    figures.Ratio(ratioName, step, base, "ms");
    const double ratio = turnRatios.empty() ? (base > 0 ? step / base : 0) : bench::Median(turnRatios);
    figures.json()[ratioName]["value"] = ratio;
    figures.Note(ratioName, "how", "median of the turns' ratios (" + std::to_string(turnRatios.size()) +
                                       " turns of " + std::to_string(block) +
                                       " steps a side); of / to are the sides' medians over all turns");
    const double snap = bench::Median(snapshotMs);
    figures.Note(ratioName, "snapshot_ms", snap);
    figures.Note(ratioName, "snapshot_what", "a bare copy taken after the warm-up, without the history (see WarmBoth)");
    // Both worlds should be doing the same work: the same kinds of pairs and about as many
    // contacts and moving balls (they drift apart from the copy as any two simulations do).
    figures.Note(ratioName, "ours_per_step", ourCounts.Json(n));
    figures.Note(ratioName, "bare_per_step", bareCounts.Json(n));
    figures.Note(ratioName, "level",
                 nlohmann::ordered_json{{"ground", "the bot's plan dug, every box open"},
                                        {"boxes", field.boxes()},
                                        {"channels", field.channelsDug()},
                                        {"closed_boxes", field.closedBoxes()}});
    for (const std::string& name : {stepName, ratioName}) {
      figures.Note(name, "flowing", problem.empty());
      if (!problem.empty()) figures.Note(name, "flow_problem", problem);
    }
    figures.Add("physics_frame_ms" + suffix, bench::Median(frames), "ms");
    figures.Note("physics_frame_ms" + suffix, "what", "a whole engine frame with one fixed step (game code included)");
    if (n <= kBallCounts[std::size(kBallCounts) - 1]) {
      if (ratio > worst) worst = ratio;
      if (!problem.empty() && worstProblem.empty()) worstProblem = std::to_string(n) + " balls: " + problem;
    }
    std::fprintf(stderr,
                 "game_bench: %d balls (%.0f / %.0f moving), %d Bullet objects: ours %.3f ms (Bullet %.3f, layer "
                 "%.3f), bare %.3f ms, ratio %.3f; contact points %.0f / %.0f, pairs %.0f / %.0f; snapshot %.3f ms%s%s\n",
                 n, ourCounts.movingMean(), bareCounts.movingMean(), world.bullet().getNumCollisionObjects(), step,
                 bulletMs, layerMs, base, ratio, ourCounts.contacts.points / ourCounts.samples,
                 bareCounts.contacts.points / bareCounts.samples, ourCounts.contacts.pairs / ourCounts.samples,
                 bareCounts.contacts.pairs / bareCounts.samples, snap, problem.empty() ? "" : "; NOT FLOWING: ",
                 problem.c_str());
  }
  if (worst > 0) {
    figures.Add("physics_overhead_ratio", worst, "ratio");
    figures.Note("physics_overhead_ratio", "what", "the largest over 60..500 balls, flowing level");
    figures.Note("physics_overhead_ratio", "flowing", worstProblem.empty());
    if (!worstProblem.empty()) figures.Note("physics_overhead_ratio", "flow_problem", worstProblem);
  } else {
    figures.Unavailable("physics_overhead_ratio", "ratio", "no ball count could be measured");
  }
  return 0;
}

// perf's control FIFOs (perf record/stat --control fifo:CTL,ACK -D -1): the program turns the
// counting on and off around what it wants profiled, so set-up and warm-up stay out.
class PerfControl {
 public:
  // `fifos` is "CTL,ACK"; empty means no profiler is listening and Send does nothing.
  explicit PerfControl(const std::string& fifos) {
    if (fifos.empty()) return;
    const std::size_t comma = fifos.find(',');
    ctl_ = ::open(fifos.substr(0, comma).c_str(), O_WRONLY | O_CLOEXEC);
    if (comma != std::string::npos) ack_ = ::open(fifos.substr(comma + 1).c_str(), O_RDONLY | O_CLOEXEC);
  }
  ~PerfControl() {
    if (ctl_ >= 0) ::close(ctl_);
    if (ack_ >= 0) ::close(ack_);
  }
  PerfControl(const PerfControl&) = delete;
  PerfControl& operator=(const PerfControl&) = delete;
  bool ok(const std::string& fifos) const { return fifos.empty() || ctl_ >= 0; }
  // "enable" or "disable"; waits for perf's acknowledgement when there is an ACK FIFO.
  void Send(const char* command) {
    if (ctl_ < 0) return;
    const std::string line = std::string(command) + "\n";
    if (::write(ctl_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return;
    char ack[8];
    if (ack_ >= 0) (void)::read(ack_, ack, sizeof ack);
  }

 private:
  int ctl_ = -1, ack_ = -1;
};

// One side alone, for a profiler: the same scene, warm-up and bare copy as `physics`, then only
// our world (`ours`: whole engine frames, as `physics` times them; `ours-bullet`: Bullet's step of
// our world without our layer around it) or only the bare copy (`bare`) is stepped. Profiles of
// the runs compare function by function: callgrind's --toggle-collect takes *EngineStep*,
// *BulletStep* or *BareCopy::Step*, and perf takes --perf-control.
int PhysicsSolo(const Args& args, bench::Figures& figures) {
  const bool ours = args.side == "ours";
  const bool oursBullet = args.side == "ours-bullet";
  const bool snapshot = args.side == "snapshot";
  if (!ours && !oursBullet && !snapshot && args.side != "bare") {
    std::fprintf(stderr, "game_bench: physics-solo needs ours, ours-bullet, bare or snapshot, not '%s'\n",
                 args.side.c_str());
    return 2;
  }
  PerfControl perf(args.perfControl);
  if (!perf.ok(args.perfControl)) {
    std::fprintf(stderr, "game_bench: cannot open perf's control FIFO %s\n", args.perfControl.c_str());
    return 1;
  }
  std::string missing;
  Field field(false, Field::Screen::MainMenu, missing);
  const int balls = args.balls > 0 ? args.balls : 500;
  const std::string name = "physics_solo_ms_" + args.side + "_" + std::to_string(balls);
  if (!missing.empty()) {
    figures.Unavailable(name, "ms", missing);
    return 0;
  }
  engine::physics_detail::World* world = AddBalls(field, balls);
  if (!world) {
    std::fprintf(stderr, "game_bench: the gameplay scene has no physics world\n");
    return 1;
  }
  BareCopy played(world->bullet(), field.laps());
  WarmBoth(field, played, kWarmSteps - 1);
  std::optional<BareCopy> taken;
  if (snapshot) taken.emplace(world->bullet(), field.laps());
  BareCopy& bare = snapshot ? *taken : played;
  std::vector<btRigidBody*> ourBalls;
  const btCollisionObjectArray& objects = world->bullet().getCollisionObjectArray();
  for (int i = 0; i < objects.size(); ++i)
    if (btRigidBody* b = btRigidBody::upcast(objects[i]); b && b->getInvMass() > 0) ourBalls.push_back(b);
  std::vector<std::size_t> ourLaps = field.laps();
  std::vector<double> ms;
  ms.reserve(static_cast<std::size_t>(args.steps));
  SideCounts counts;
  perf.Send("enable");
  for (int i = 0; i < args.steps; ++i) {
    if (ours)
      field.Recycle();
    else if (oursBullet)
      BareCopy::Recycle(ourBalls, ourLaps, field);
    else
      bare.Recycle(field);
    const auto t0 = Clock::now();
    if (ours)
      EngineStep(field, kPhysicsStep);
    else if (oursBullet)
      BulletStep(world->bullet(), kPhysicsStep);
    else
      bare.Step(kPhysicsStep);
    ms.push_back(MsSince(t0));
    counts.Add(ours || oursBullet ? world->bullet() : bare.bullet());
  }
  perf.Send("disable");
  figures.Add(name, bench::Median(ms), "ms");
  figures.Note(name, "steps", args.steps);
  figures.Note(name, "per_step", counts.Json(balls));
  std::fprintf(stderr,
               "game_bench: %s alone, %d balls, %d steps: %.3f ms per step (median); %.0f moving, pairs %.0f, "
               "contact points %.0f\n",
               args.side.c_str(), balls, args.steps, bench::Median(ms), counts.movingMean(),
               counts.contacts.pairs / counts.samples, counts.contacts.points / counts.samples);
  return 0;
}

// What the frame costs without one part, in short blocks of frames each between two blocks of
// the whole frame: the part's share is the median over blocks of the whole frame's block median
// (the two around it averaged) less the block's. The scene moves under the timing (the finger
// digs along the channels, so a dig redraws a different strip of the ground each frame, and the
// balls flow), and the machine's speed drifts; blocks that alternate quickly see the same of both.
// Runs of 40 frames of one part after another saw other stretches of the channels and of the
// machine's load: a small part (the interface, the particles) then read less than nothing, which
// was shown as 0.
struct FramePart {
  const char* name;
  std::vector<double> ms;   // its frames, all blocks
  std::vector<double> share;  // per block: the whole frame's median around it less the block's
};

// With `threads`, the software rasteriser gets that many threads and the process as many CPUs
// (the first of those it may run on), as a phone-class budget; before the GL driver loads.
// False when the CPUs cannot be set.
bool LimitThreads(int threads) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return false;
  cpu_set_t use;
  CPU_ZERO(&use);
  for (int cpu = 0, n = 0; cpu < CPU_SETSIZE && n < threads; ++cpu)
    if (CPU_ISSET(cpu, &allowed)) {
      CPU_SET(cpu, &use);
      ++n;
    }
  if (CPU_COUNT(&use) < threads || sched_setaffinity(0, sizeof use, &use) != 0) return false;
  return ::setenv("LP_NUM_THREADS", std::to_string(threads).c_str(), 1) == 0;
}

int Frame(const Args& args, bench::Figures& figures) {
  constexpr int kBalls = 250;
  const char* parts[] = {"ground", "balls", "ui", "particles"};
  // Figures of a run with fewer threads are named for them: frame_ms_2_threads, ...
  const std::string suffix = args.threads ? "_" + std::to_string(args.threads) + "_threads" : "";
  std::string missing;
  if (!std::getenv("DISPLAY")) missing = "no display (run under xvfb-run)";
  if (missing.empty() && args.threads && !LimitThreads(args.threads))
    missing = "cannot run on " + std::to_string(args.threads) + " CPUs";
  std::optional<Field> field;
  if (missing.empty()) field.emplace(true, Field::Screen::GamePlay, missing);
  if (!missing.empty()) {
    figures.Unavailable("frame_ms" + suffix, "ms", missing);
    for (const char* p : parts) figures.Unavailable(std::string("frame_ms_") + p + suffix, "ms", missing);
    return 0;
  }
  engine::RenderSubsystem* renderer = field->renderer();
  renderer->settings.finishEachFrame = true;  // the frame's GL work is inside its time
  field->AddBalls(kBalls);
  engine::Engine& engine = field->engine();
  for (int i = 0; i < 90; ++i) {
    field->Recycle();
    engine.Step(1.0 / 60);
  }
  DeformPlane* plane = field->plane();
  auto* particles = engine::FindObjectOfType<DeformManager>()
                        ? engine::FindObjectOfType<DeformManager>()->digParticales.get()
                        : nullptr;
  engine::MeshRenderer* ground = plane ? plane->GetComponent<engine::MeshRenderer>() : nullptr;
  // The interface is left out by switching its canvases off, not their objects: a panel switched
  // off and on again would start its level anew (start counter, tutorial hand).
  const std::vector<engine::ui::Canvas*> canvases = engine::FindObjectsOfType<engine::ui::Canvas>();

  // A finger going over the dug channels again, at the bot's pace: one shallow dig and two dig
  // particles per frame, as DeformManager makes them while the player digs, over ground that
  // stays the level's dug ground.
  const std::vector<std::vector<Vector2>>& channels = field->channels();
  const engine::Camera* cam = engine::Camera::main();
  const float pace = app::AutoplayConfig{}.stepPixels * 2 * (cam ? cam->orthographicSize : 8.0f) /
                     static_cast<float>(std::max(1, engine::Screen::height()));
  bool emitting = true;  // particles are left out by emitting none as well as drawing none
  std::size_t channel = 0, leg = 0;  // the finger is on channels[channel], past its point `leg`
  Vector2 pen = channels.front().front();
  auto dig = [&] {
    for (float left = pace; left > 0;) {
      const std::vector<Vector2>& points = channels[channel];
      if (leg + 1 >= points.size()) {  // on to the next channel's cup, lifting the finger
        channel = (channel + 1) % channels.size();
        leg = 0;
        pen = channels[channel].front();
        break;
      }
      const Vector2 to = points[leg + 1];
      const float d = glm::length(to - pen);
      if (d > left) {
        pen += (to - pen) * (left / d);
        break;
      }
      left -= d;
      pen = to;
      ++leg;
    }
    const Vector3 at(pen.x, pen.y, 0);
    if (plane) plane->DeformPlaneF(at, 0.17f, 0.02f);
    if (particles && emitting) {
      if (!particles->isPlaying()) particles->Play();
      particles->Emit(engine::ParticleSystem::EmitParams{at, std::nullopt}, 2);
    }
  };
  auto show = [&](const std::string& part, bool on) {
    if (part == "ground" && ground) ground->SetEnabled(on);
    if (part == "balls")
      for (BallBeh* b : field->balls())
        if (auto* r = b->GetComponent<engine::MeshRenderer>()) r->SetEnabled(on);
    if (part == "ui")
      for (engine::ui::Canvas* c : canvases) c->SetEnabled(on);
    if (part == "particles") {
      emitting = on;
      for (auto* p : engine::FindObjectsOfType<engine::ParticleSystem>()) p->SetEnabled(on);
    }
  };

  std::vector<FramePart> modes;
  for (const char* p : parts) modes.push_back({p, {}, {}});
  std::vector<double> all;  // the whole frame, every block
  const int cycles = args.quick ? 3 : 16;
  constexpr int kBlock = 8;
  std::uint64_t uploaded = 0;
  int uploadFrames = 0, drawCalls = 0;
  // Times a block of frames; the switch before it settles in a frame outside the timing.
  auto block = [&](std::vector<double>& ms, bool whole) {
    engine.Step(1.0 / 60);
    const std::size_t from = ms.size();
    for (int i = 0; i < kBlock; ++i) {
      field->Recycle();
      dig();
      const auto t0 = Clock::now();
      engine.Step(1.0 / 60);
      ms.push_back(MsSince(t0));
      if (whole) {
        uploaded += renderer->lastFrameStats().uploadedBytes;
        ++uploadFrames;
        drawCalls = renderer->lastFrameStats().drawCalls;
      }
    }
    return bench::Median(std::vector<double>(ms.begin() + static_cast<std::ptrdiff_t>(from), ms.end()));
  };
  double before = block(all, true);
  for (int c = 0; c < cycles; ++c) {
    for (FramePart& m : modes) {
      show(m.name, false);
      const double without = block(m.ms, false);
      show(m.name, true);
      const double after = block(all, true);
      m.share.push_back((before + after) / 2 - without);
      before = after;
    }
  }
  if (!args.picture.empty()) {
    renderer->RequestScreenshot(args.picture, engine::Time::frameCount() + 1);
    engine.Step(1.0 / 60);
    if (!renderer->screenshotWritten()) {
      std::fprintf(stderr, "game_bench: cannot write %s\n", args.picture.c_str());
      return 1;
    }
  }
  const double whole = bench::Median(all);
  const std::string name = "frame_ms" + suffix;
  const char* lpThreads = std::getenv("LP_NUM_THREADS");
  figures.Add(name, whole, "ms");
  figures.Note(name, "balls", kBalls);
  figures.Note(name, "window",
               std::to_string(engine::Screen::width()) + "x" + std::to_string(engine::Screen::height()));
  figures.Note(name, "llvmpipe_threads",
               lpThreads ? std::string(lpThreads) : "the driver's default (one per CPU)");
  figures.Note(name, "draw_calls", drawCalls);
  figures.Note(name, "uploaded_kib_per_frame", uploadFrames ? uploaded / 1024.0 / uploadFrames : 0.0);
  if (plane) figures.Note(name, "ground_vertices", static_cast<int>(plane->verts.size()));
  for (FramePart& m : modes) {
    const std::string part = std::string("frame_ms_") + m.name + suffix;
    // Not clamped: a share below zero says the part is smaller than the noise, and its quartiles
    // say how far the blocks scatter.
    std::sort(m.share.begin(), m.share.end());
    figures.Add(part, bench::Median(m.share), "ms");
    figures.Note(part, "what", "frame_ms" + suffix + " minus the frame without the " + m.name +
                                   " (median over blocks of " + std::to_string(kBlock) +
                                   " frames, each between two blocks of the whole frame)");
    figures.Note(part, "blocks", static_cast<int>(m.share.size()));
    figures.Note(part, "quartiles", nlohmann::ordered_json::array({m.share[m.share.size() / 4], m.share[m.share.size() * 3 / 4]}));
    figures.Note(part, "frame_without_ms", bench::Median(m.ms));
  }
  std::fprintf(stderr, "game_bench: %s %.2f ms at %dx%d with %d balls\n", name.c_str(), whole, engine::Screen::width(),
               engine::Screen::height(), kBalls);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Start-up: the game itself (CASCADE_BIN) started straight into a level, `--scene GamePlay --play
// --frames 1`, as a player's level opens after the main menu's Play: the figure runs from just
// before the spawn to the end of the program's first frame, which draws the level (the main
// menu's opaque panel would hide it). The program writes the steady clock (shared by every
// process) at the end of each phase of its start into its report; the exit that follows is not
// start-up. The phases say where the time went: main (loading and relocating the program's
// libraries), renderer (installing it: the display check, the GL driver's load starts on a helper
// thread), subsystems (physics, audio device, network, ...), scene (loading GamePlay), window
// (opening the window and GL context: what is left of the driver's load, and the renderer's
// programs) and first_frame (its first Step: uploads, and Mesa's shader variants).

const char* const kStartupPhases[] = {"main", "renderer", "subsystems", "scene", "window", "first_frame"};
constexpr int kStartupPhaseCount = 6;

long long MonotonicNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Milliseconds from spawn to the end of each phase of the program's start (the last is its first
// frame), or nothing with the reason it did not get there.
std::optional<std::vector<double>> TimeStartup(bool windowed, std::string& why) {
  const std::filesystem::path work =
      std::filesystem::temp_directory_path() / ("cascade-startup-bench-" + std::to_string(::getpid()));
  std::error_code ec;
  std::filesystem::remove_all(work, ec);
  std::filesystem::create_directories(work, ec);
  const std::string data = (work / "data").string(), report = (work / "report.json").string(),
                    log = (work / "log.txt").string();
  std::vector<std::string> args = {CASCADE_BIN, "--scene",  "GamePlay", "--play", "--frames", "1",
                                   "--seed",    "1",        "--data-dir", data,   "--report", report};
  if (!windowed) args.push_back("--headless");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const long long start = MonotonicNs();
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (rc == 0) waitpid(pid, &status, 0);
  std::ifstream in(report);
  const nlohmann::ordered_json doc = nlohmann::ordered_json::parse(in, nullptr, false);
  std::optional<std::vector<double>> ends;
  if (rc != 0) {
    why = std::string("cannot start ") + CASCADE_BIN + ": " + std::strerror(rc);
  } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || doc.is_discarded()) {
    // The program's last line says why (no display, no scene, ...).
    std::ifstream logIn(log);
    std::string line, last;
    while (std::getline(logIn, line))
      if (!line.empty()) last = line;
    why = "cascade did not reach its first frame" + (last.empty() ? std::string() : ": " + last);
  } else {
    const auto& marks = doc["timing"]["start_clock_ns"];
    ends.emplace();
    for (const char* phase : kStartupPhases) {
      if (!marks.contains(phase)) {
        why = std::string("the report has no start-up phase ") + phase;
        ends.reset();
        break;
      }
      ends->push_back((marks[phase].get<long long>() - start) / 1e6);
    }
  }
  std::filesystem::remove_all(work, ec);
  return ends;
}

int Startup(const Args& args, bench::Figures& figures) {
  const int runs = args.quick ? 2 : 9;
  for (bool windowed : {false, true}) {
    const std::string name = windowed ? "startup_ms_windowed" : "startup_ms_headless";
    if (windowed && !std::getenv("DISPLAY")) {
      figures.Unavailable(name, "ms", "no display (run under xvfb-run)");
      figures.Unavailable(name + "_max", "ms", "no display (run under xvfb-run)");
      continue;
    }
    std::vector<double> total;
    std::vector<std::vector<double>> phase(kStartupPhaseCount);
    std::string why;
    for (int i = 0; i < runs; ++i) {
      auto ends = TimeStartup(windowed, why);
      if (!ends) continue;
      total.push_back(ends->back());
      for (int k = 0; k < kStartupPhaseCount; ++k) phase[k].push_back((*ends)[k] - (k ? (*ends)[k - 1] : 0.0));
    }
    if (total.empty()) {
      figures.Unavailable(name, "ms", why);
      figures.Unavailable(name + "_max", "ms", why);
      continue;
    }
    figures.Add(name, bench::Median(total), "ms");
    figures.Note(name, "runs", total.size());
    figures.Add(name + "_max", *std::max_element(total.begin(), total.end()), "ms");
    figures.Note(name + "_max", "what", "the slowest of the runs of " + name);
    figures.Note(name, "what", "cascade --scene GamePlay --play: spawn to the end of the first frame (the level)");
    // Each phase's own median: they need not add up to the total's median.
    nlohmann::ordered_json phases = nlohmann::ordered_json::object();
    for (int k = 0; k < kStartupPhaseCount; ++k) phases[kStartupPhases[k]] = bench::Median(phase[k]);
    figures.Note(name, "phases_ms", phases);
    std::fprintf(stderr, "game_bench: %s %.1f ms, max %.1f (%s)\n", name.c_str(), bench::Median(total),
                 *std::max_element(total.begin(), total.end()), phases.dump().c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: game_bench physics|frame|startup [--quick] [--out FILE]\n"
                 "       game_bench frame [--threads N] [--picture PNG]\n"
                 "       game_bench physics [--balls N] [--quick] [--out FILE]\n"
                 "       game_bench physics-solo ours|ours-bullet|bare|snapshot [--balls N] [--steps S] "
                 "[--perf-control CTL,ACK]\n");
    return 2;
  }
  Args args;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0)
      args.quick = true;
    else if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc)
      args.out = argv[++i];
    else if (std::strcmp(argv[i], "--balls") == 0 && i + 1 < argc)
      args.balls = std::max(1, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--steps") == 0 && i + 1 < argc)
      args.steps = std::max(1, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc)
      args.threads = std::max(1, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--picture") == 0 && i + 1 < argc)
      args.picture = argv[++i];
    else if (std::strcmp(argv[i], "--perf-control") == 0 && i + 1 < argc)
      args.perfControl = argv[++i];
    else if (std::strcmp(argv[1], "physics-solo") == 0 && args.side.empty() && argv[i][0] != '-')
      args.side = argv[i];
    else {
      std::fprintf(stderr, "game_bench: unknown option %s\n", argv[i]);
      return 2;
    }
  }
  bench::Figures figures;
  const std::string what = argv[1];
  int rc = 2;
  if (what == "physics")
    rc = Physics(args, figures);
  else if (what == "physics-solo")
    rc = PhysicsSolo(args, figures);
  else if (what == "frame")
    rc = Frame(args, figures);
  else if (what == "startup")
    rc = Startup(args, figures);
  else
    std::fprintf(stderr, "game_bench: unknown measurement %s\n", what.c_str());
  if (rc == 0 && !figures.Write(args.out)) {
    std::fprintf(stderr, "game_bench: cannot write %s\n", args.out.c_str());
    return 1;
  }
  return rc;
}
