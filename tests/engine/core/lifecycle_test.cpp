// The lifecycle order of the host engine: Awake/OnEnable at once, Start before the first Update,
// fixed steps before Update, routines after Update, LateUpdate, end-of-frame after drawing,
// deferred destruction, deactivation.
#include <string>
#include <vector>

#include "support/engine_fixture.h"

namespace {

std::vector<std::string> g_calls;

class Recorder : public engine::Behaviour {
  ENGINE_OBJECT(Recorder)
 public:
  std::string label = "r";
  bool routineOnStart = false;
  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
    v("label", label);
    v("routineOnStart", routineOnStart);
  }
  void Awake() override { g_calls.push_back(label + ".Awake"); }
  void OnEnable() override { g_calls.push_back(label + ".OnEnable"); }
  void Start() override {
    g_calls.push_back(label + ".Start");
    if (routineOnStart) StartRoutine(Phases());
  }
  void FixedUpdate() override { g_calls.push_back(label + ".FixedUpdate"); }
  void Update() override { g_calls.push_back(label + ".Update"); }
  void LateUpdate() override { g_calls.push_back(label + ".LateUpdate"); }
  void OnDisable() override { g_calls.push_back(label + ".OnDisable"); }
  void OnDestroy() override { g_calls.push_back(label + ".OnDestroy"); }

  engine::Routine Phases() {
    co_await engine::NextFrame();
    g_calls.push_back(label + ".routine");
    co_await engine::EndOfFrame();
    g_calls.push_back(label + ".endOfFrame");
  }
};

// Counts the frame's drawing so end-of-frame waits can be placed relative to it.
class DrawMarker : public engine::Subsystem {
 public:
  void Render() override { g_calls.push_back("draw"); }
};

class LifecycleTest : public testing_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    engine::TypeRegistry::Register<Recorder>();
    g_calls.clear();
  }
};

TEST_F(LifecycleTest, FrameRunsFixedStepsUpdateRoutinesLateUpdateDrawEndOfFrame) {
  engine().AddSubsystem(std::make_unique<DrawMarker>());
  auto* go = engine::GameObject::Create("A");
  go->AddComponent<Recorder>()->routineOnStart = true;
  // Awake and OnEnable come at once, before any frame.
  EXPECT_EQ(g_calls, (std::vector<std::string>{"r.Awake", "r.OnEnable"}));
  g_calls.clear();
  Frame(0.02);  // exactly one fixed step of 0.02 s
  EXPECT_EQ(g_calls, (std::vector<std::string>{"r.Start", "r.FixedUpdate", "r.Update", "r.LateUpdate", "draw"}));
  g_calls.clear();
  Frame(0.05);  // 0.05 s: two fixed steps, both before Update; the routine resumes after Update
  EXPECT_EQ(g_calls, (std::vector<std::string>{"r.FixedUpdate", "r.FixedUpdate", "r.Update", "r.routine",
                                               "r.LateUpdate", "draw", "r.endOfFrame"}));
}

TEST_F(LifecycleTest, FixedStepsCatchUpWithGameTimeAndFollowTheTimeScale) {
  auto* go = engine::GameObject::Create("A");
  go->AddComponent<Recorder>();
  Frames(60);  // one second at 60 fps: 50 steps of 0.02 s
  auto steps = std::count(g_calls.begin(), g_calls.end(), "r.FixedUpdate");
  EXPECT_EQ(steps, 50);
  g_calls.clear();
  engine::Time::SetTimeScale(0.5f);
  Frames(60);  // half speed: 0.5 s of game time, 25 steps
  steps = std::count(g_calls.begin(), g_calls.end(), "r.FixedUpdate");
  EXPECT_EQ(steps, 25);
}

TEST_F(LifecycleTest, DestroyTakesEffectAtEndOfFrameWithDisableThenDestroy) {
  auto* go = engine::GameObject::Create("A");
  auto* child = engine::GameObject::Create("B", go->transform());
  child->AddComponent<Recorder>()->label = "child";
  go->AddComponent<Recorder>();
  Frame();
  g_calls.clear();
  engine::Ref<engine::GameObject> ref(go), childRef(child);
  engine::Destroy(go);
  EXPECT_TRUE(ref) << "the object lives until the end of the frame";
  EXPECT_EQ(engine::GameObject::Find("A"), nullptr) << "but a marked object is no longer found";
  Frame();
  EXPECT_FALSE(ref);
  EXPECT_FALSE(childRef) << "descendants go with their parent";
  // The frame still updated the marked objects; then each got OnDisable before OnDestroy.
  std::vector<std::string> tail(g_calls.end() - 4, g_calls.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"r.OnDisable", "child.OnDisable", "r.OnDestroy", "child.OnDestroy"}));
}

// Many roots and many children of one parent leave in one frame (a level's sand being dug):
// the survivors keep their order in the scene's root list and in the parent's child list, and a
// destroyed subtree takes its descendants out of both.
TEST_F(LifecycleTest, DestroyingRootsAndChildrenKeepsTheOrderOfTheRest) {
  std::vector<engine::GameObject*> roots, kids;
  for (int i = 0; i < 12; ++i) roots.push_back(engine::GameObject::Create("root" + std::to_string(i)));
  engine::Transform* field = roots[5]->transform();
  for (int i = 0; i < 12; ++i) {
    kids.push_back(engine::GameObject::Create("kid" + std::to_string(i), field));
    engine::GameObject::Create("grandkid", kids.back()->transform());
  }
  Frame();
  engine::Scene* scene = roots[0]->scene();
  const std::size_t before = scene->objectCount();
  for (int i : {0, 3, 4, 11}) engine::Destroy(roots[static_cast<std::size_t>(i)]);
  for (int i : {0, 1, 6, 11}) engine::Destroy(kids[static_cast<std::size_t>(i)]);
  engine::DestroyImmediate(roots[8]);
  Frame();
  std::vector<std::string> rootNames, kidNames;
  for (engine::GameObject* r : scene->GetRootGameObjects()) rootNames.push_back(r->name());
  for (engine::Transform* k : field->children()) kidNames.push_back(k->gameObject()->name());
  EXPECT_EQ(rootNames, (std::vector<std::string>{"root1", "root2", "root5", "root6", "root7", "root9", "root10"}));
  EXPECT_EQ(kidNames, (std::vector<std::string>{"kid2", "kid3", "kid4", "kid5", "kid7", "kid8", "kid9", "kid10"}));
  EXPECT_EQ(scene->objectCount(), before - 5 - 4 * 2);
  // The lists still take new members at their ends and the moved ones where asked.
  auto* late = engine::GameObject::Create("late");
  kids[2]->transform()->SetParent(nullptr);
  EXPECT_EQ(scene->GetRootGameObjects().back(), kids[2]);
  EXPECT_EQ(scene->GetRootGameObjects()[scene->GetRootGameObjects().size() - 2], late);
  EXPECT_EQ(field->children().front()->gameObject(), kids[3]);
}

// Root removals leave holes that are closed later: whatever mix of removals, additions, moves and
// reads comes, the root list reads as the plain ordered list would.
TEST_F(LifecycleTest, RootListMatchesAPlainListThroughRemovalsInsertsAndMoves) {
  std::vector<engine::GameObject*> model;
  engine::Scene* scene = nullptr;
  std::uint32_t seed = 12345;
  auto next = [&seed](std::uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  int made = 0;
  for (int op = 0; op < 600; ++op) {
    const std::uint32_t kind = model.size() < 4 ? 0 : next(6);
    if (kind <= 1) {  // a new root at the end
      model.push_back(engine::GameObject::Create("r" + std::to_string(made++)));
      scene = model.back()->scene();
    } else if (kind <= 3) {  // one goes, from anywhere
      const std::size_t i = next(static_cast<std::uint32_t>(model.size()));
      engine::DestroyImmediate(model[i]);
      model.erase(model.begin() + static_cast<std::ptrdiff_t>(i));
    } else if (kind == 4) {  // one moves to another place among the roots
      const std::size_t i = next(static_cast<std::uint32_t>(model.size()));
      const int to = static_cast<int>(next(static_cast<std::uint32_t>(model.size())));
      engine::GameObject* go = model[i];
      model.erase(model.begin() + static_cast<std::ptrdiff_t>(i));
      go->transform()->SetSiblingIndex(to);
      model.insert(model.begin() + std::min<std::ptrdiff_t>(to, static_cast<std::ptrdiff_t>(model.size())), go);
    } else {  // one goes under another root and comes back to the end
      const std::size_t i = next(static_cast<std::uint32_t>(model.size()));
      const std::size_t j = (i + 1) % model.size();
      engine::GameObject* go = model[i];
      go->transform()->SetParent(model[j]->transform());
      model.erase(model.begin() + static_cast<std::ptrdiff_t>(i));
      if (next(2)) {  // read while it is away
        ASSERT_EQ(scene->GetRootGameObjects(), model) << "after step " << op;
      }
      go->transform()->SetParent(nullptr);
      model.push_back(go);
    }
    if (next(3) == 0 || op == 599) {
      ASSERT_EQ(scene->GetRootGameObjects(), model) << "after step " << op;
      const std::size_t k = next(static_cast<std::uint32_t>(model.size()));
      EXPECT_EQ(model[k]->transform()->GetSiblingIndex(), static_cast<int>(k));
    }
  }
}

TEST_F(LifecycleTest, DelayedDestroyWaitsGameTime) {
  auto* go = engine::GameObject::Create("A");
  engine::Ref<engine::GameObject> ref(go);
  engine::Destroy(go, 0.5f);
  Frames(29);
  EXPECT_TRUE(ref);
  Frames(2);
  EXPECT_FALSE(ref);
}

TEST_F(LifecycleTest, InactiveObjectAwakesOnFirstActivationAndDeactivationDisables) {
  auto* go = engine::GameObject::Create("A");
  go->SetActive(false);
  auto* r = go->AddComponent<Recorder>();
  EXPECT_TRUE(g_calls.empty()) << "no Awake while inactive";
  go->SetActive(true);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"r.Awake", "r.OnEnable"}));
  g_calls.clear();
  go->SetActive(false);
  r->SetEnabled(false);  // already off: nothing more
  go->SetActive(true);   // disabled component: no OnEnable
  EXPECT_EQ(g_calls, (std::vector<std::string>{"r.OnDisable"}));
  EXPECT_FALSE(r->isActiveAndEnabled());
}

class Pausable : public engine::Behaviour {
  ENGINE_OBJECT(Pausable)
 public:
  std::vector<bool> seen;
  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
  }
  void OnApplicationPause(bool paused) override { seen.push_back(paused); }
};

TEST_F(LifecycleTest, ApplicationPauseReachesLiveBehaviours) {
  auto* p = engine::GameObject::Create("A")->AddComponent<Pausable>();
  Frame();
  engine::Application::NotifyPause(true);
  engine::Application::NotifyPause(true);  // no change: not repeated
  engine::Application::NotifyPause(false);
  EXPECT_EQ(p->seen, (std::vector<bool>{true, false}));
}

// GetComponent keeps the answer per component type: objects of one type, asked about one base
// and then another, in turns and across objects, must get what a dynamic_cast gives, including a
// base that is not a component (the second base of a type with two).
class Part : public engine::Behaviour {
  ENGINE_OBJECT(Part)
 public:
  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
  }
};
class Wheel : public Part {
  ENGINE_OBJECT(Wheel)
};
class Listener {
 public:
  virtual ~Listener() = default;
  int heard = 0;
};
class Horn : public Part, public Listener {
  ENGINE_OBJECT(Horn)
};

TEST_F(LifecycleTest, ComponentLookupsByBaseTypeMatchDynamicCastForEveryObject) {
  std::vector<engine::GameObject*> cars;
  for (int i = 0; i < 3; ++i) {
    auto* car = engine::GameObject::Create("car" + std::to_string(i));
    if (i != 1) car->AddComponent<Wheel>();
    car->AddComponent<Horn>();
    cars.push_back(car);
  }
  for (int round = 0; round < 2; ++round)
    for (engine::GameObject* car : cars) {
      const auto& parts = car->components();
      auto first = [&](auto* tag) -> decltype(tag) {
        for (const auto& c : parts)
          if (auto* t = dynamic_cast<decltype(tag)>(c.get())) return t;
        return nullptr;
      };
      EXPECT_EQ(car->GetComponent<Wheel>(), first(static_cast<Wheel*>(nullptr))) << car->name();
      EXPECT_EQ(car->GetComponent<Part>(), first(static_cast<Part*>(nullptr))) << car->name();
      EXPECT_EQ(car->GetComponent<Listener>(), first(static_cast<Listener*>(nullptr))) << car->name();
      EXPECT_EQ(car->GetComponents<Part>().size(), car->name() == "car1" ? 1u : 2u);
      EXPECT_EQ(car->GetComponents<Recorder>().size(), 0u);
    }
}

}  // namespace
