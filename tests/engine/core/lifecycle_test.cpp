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
  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
    v("label", label);
  }
  void Awake() override { g_calls.push_back(label + ".Awake"); }
  void OnEnable() override { g_calls.push_back(label + ".OnEnable"); }
  void Start() override { g_calls.push_back(label + ".Start"); }
  void FixedUpdate() override { g_calls.push_back(label + ".FixedUpdate"); }
  void Update() override { g_calls.push_back(label + ".Update"); }
  void LateUpdate() override { g_calls.push_back(label + ".LateUpdate"); }
  void OnDisable() override { g_calls.push_back(label + ".OnDisable"); }
  void OnDestroy() override { g_calls.push_back(label + ".OnDestroy"); }
};

class LifecycleTest : public testing_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    engine::TypeRegistry::Register<Recorder>();
    g_calls.clear();
  }
};

TEST_F(LifecycleTest, CreatedObjectAwakesAndEnablesAtOnceThenStartsBeforeFirstUpdate) {
  auto* go = engine::GameObject::Create("A");
  auto* r = go->AddComponent<Recorder>();
  (void)r;
  EXPECT_EQ(g_calls, (std::vector<std::string>{"r.Awake", "r.OnEnable"}));
  g_calls.clear();
  // 1/50 s frame: exactly one fixed step, and it comes before Update.
  Frame(0.02);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"r.Start", "r.FixedUpdate", "r.Update", "r.LateUpdate"}));
}

TEST_F(LifecycleTest, DestroyTakesEffectAtEndOfFrame) {
  auto* go = engine::GameObject::Create("A");
  go->AddComponent<Recorder>();
  Frame();
  g_calls.clear();
  engine::Ref<engine::GameObject> ref(go);
  engine::Destroy(go);
  EXPECT_TRUE(ref);  // still there during the frame
  Frame();
  EXPECT_FALSE(ref);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"r.OnDisable", "r.OnDestroy"}));
}

}  // namespace
