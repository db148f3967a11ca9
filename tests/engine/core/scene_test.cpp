// Scenes and templates from JSON, cloning with reference remapping, loads that replace scenes,
// objects kept across loads, background loads, Singleton lookups, records and assets.
#include <filesystem>

#include "engine/core/detail/engine_internals.h"
#include "support/engine_fixture.h"

namespace {

enum class Mode { Slow, Fast };
}  // namespace
// Stands between two blocks of the unnamed namespace so that the macro expands at global scope.
// Mode is still visible there, as both blocks are the same namespace within this file.
ENGINE_ENUM_NAMES(Mode, {Mode::Slow, "Slow"}, {Mode::Fast, "Fast"})

namespace {

class Pointer : public engine::Behaviour {
  ENGINE_OBJECT(Pointer)
 public:
  engine::Ref<engine::Transform> target;
  engine::Ref<engine::Behaviour> anyBehaviour;  // an abstract base: found by dynamic type
  engine::Ref<engine::GameObject> outside;
  std::string label;
  // Each call ties a JSON key to a field, so the strings must match the keys used in the scene
  // texts below. The base class is visited first.
  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
    v("target", target);
    v("anyBehaviour", anyBehaviour);
    v("outside", outside);
    v("label", label);
  }
};

// A process-wide object that keeps itself alive and lets a later copy destroy itself.
class Keeper : public engine::Behaviour {
  ENGINE_OBJECT(Keeper)
 public:
  // Static, so it outlasts the engine of a single case; SetUp clears it. It reads as false once
  // the object it refers to is gone.
  static inline engine::Ref<Keeper> instance;
  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
  }
  void Awake() override {
    // The first copy passes because instance is empty. A later one finds a living instance other
    // than itself, and the early return keeps it from taking over instance or being marked to
    // survive loads.
    if (instance && instance.get() != this) {
      engine::Destroy(gameObject());
      return;
    }
    instance = this;
    engine::DontDestroyOnLoad(gameObject());
  }
};

// Instance() comes from the base class; nothing here sets or clears it, so the lookup and its
// caching are entirely the template's work.
class Lookup : public engine::Singleton<Lookup> {
  ENGINE_OBJECT(Lookup)
 public:
  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
  }
};

// The defaults, 1 and Slow, differ from the 2.5 and Fast expected of the stored asset, so a load
// that read nothing would show.
class Tuning : public engine::Asset {
  ENGINE_OBJECT(Tuning)
 public:
  float speed = 1;
  Mode mode = Mode::Slow;
  template <class V>
  void Visit(V& v) {
    Asset::Visit(v);
    v("speed", speed);
    v("mode", mode);
  }
};

// A plain record: it has no engine base class and needs only Visit to be read and written as JSON.
// The order of the calls in Visit is also the order of the keys written.
struct Entry {
  engine::Vector3 pos{0};
  int colorId = -1;
  bool isBucket = false;
  std::vector<int> tags;
  template <class V>
  void Visit(V& v) {
    v("pos", pos);
    v("colorId", colorId);
    v("isBucket", isBucket);
    v("tags", tags);
  }
};

class SceneTest : public testing_support::EngineTest {
 protected:
  // The loader finds component types by registered name, so a type used in a scene text must be
  // listed here or it is reported as unknown. Keeper's static reference is cleared because an
  // earlier case may have set it.
  void SetUp() override {
    EngineTest::SetUp();
    engine::TypeRegistry::Register<Pointer>();
    engine::TypeRegistry::Register<Keeper>();
    engine::TypeRegistry::Register<Lookup>();
    engine::TypeRegistry::Register<Tuning>();
    Keeper::instance.reset();
  }
};

// References are written as paths from a root object, such as /Root/Leaf. Leaf is inactive on
// purpose of the path lookup: a reference must reach it although a search by name does not.
const char* kScene = R"({
  "objects": [
    { "name": "Root", "position": [1, 2, 3], "rotation": [0, 90, 0], "children": [
      { "name": "Leaf", "layer": 5, "active": false }
    ]},
    { "name": "Watcher", "components": [
      { "component": "Pointer", "target": "/Root/Leaf", "outside": "/Root", "label": "w", "anyBehaviour": "/Watcher" }
    ]}
  ]
})";

TEST_F(SceneTest, LoadsObjectsTransformsFlagsAndInFileReferences) {
  LoadScene("S", kScene);
  engine::GameObject* root = engine::GameObject::Find("Root");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->transform()->position(), engine::Vector3(1, 2, 3));
  EXPECT_NEAR(root->transform()->eulerAngles().y, 90, 1e-3);
  EXPECT_EQ(engine::GameObject::Find("Leaf"), nullptr) << "inactive objects are not found";
  auto* w = engine::FindObjectOfType<Pointer>();
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(w->target);
  EXPECT_EQ(w->target->gameObject()->name(), "Leaf");
  EXPECT_EQ(w->target->gameObject()->layer(), 5);
  EXPECT_EQ(w->outside.get(), root);
  // The path names only the object Watcher. The type of the field decides which of its components
  // is taken, and Pointer fits because it derives from Behaviour.
  EXPECT_EQ(w->anyBehaviour.get(), w) << "a reference typed by a base class finds the derived component";
}

// Lookups in children go depth first and skip what is inactive in the hierarchy (an inactive
// object hides its active children), unless asked; from an inactive object they find nothing.
TEST_F(SceneTest, ChildLookupsSkipInactiveBranchesUnlessAsked) {
  // Off hides itself and UnderOff, while On is active with two Pointers on Deep but none of its
  // own. Depth first therefore gives top, off, under off, deep, deep 2, last, and the default
  // lookup drops the second and third.
  LoadScene("S", R"({"objects": [{"name": "Top", "components": [{"component": "Pointer", "label": "top"}], "children": [
      {"name": "Off", "active": false, "components": [{"component": "Pointer", "label": "off"}], "children": [
        {"name": "UnderOff", "components": [{"component": "Pointer", "label": "under off"}]}]},
      {"name": "On", "children": [
        {"name": "Deep", "components": [{"component": "Pointer", "label": "deep"}, {"component": "Pointer", "label": "deep 2"}]}]},
      {"name": "Last", "components": [{"component": "Pointer", "label": "last"}]}]}]})");
  engine::GameObject* top = engine::GameObject::Find("Top");
  ASSERT_NE(top, nullptr);
  auto labels = [](const std::vector<Pointer*>& found) {
    std::vector<std::string> out;
    for (const Pointer* p : found) out.push_back(p->label);
    return out;
  };
  using Labels = std::vector<std::string>;
  EXPECT_EQ(labels(top->GetComponentsInChildren<Pointer>()), (Labels{"top", "deep", "deep 2", "last"}));
  EXPECT_EQ(labels(top->GetComponentsInChildren<Pointer>(true)),
            (Labels{"top", "off", "under off", "deep", "deep 2", "last"}));
  engine::GameObject* on = top->transform()->Find("On")->gameObject();
  // On carries no Pointer itself, so the search goes down to Deep and takes the first of its two.
  EXPECT_EQ(on->GetComponentInChildren<Pointer>()->label, "deep");
  engine::GameObject* off = top->transform()->Find("Off")->gameObject();
  EXPECT_TRUE(off->GetComponentsInChildren<Pointer>().empty());
  EXPECT_EQ(off->GetComponentInChildren<Pointer>(), nullptr);
  EXPECT_EQ(off->transform()->Find("UnderOff")->gameObject()->GetComponentInChildren<Pointer>(), nullptr)
      << "active itself, under an inactive parent";
  EXPECT_EQ(off->GetComponentInChildren<Pointer>(true)->label, "off");
  // Empties the label of Top's own Pointer, which is why the last expected list starts with "".
  // Switching Off on and On off then swaps the visible branches: off and under off appear, both
  // deep ones vanish.
  top->GetComponent<Pointer>()->label.clear();
  top->transform()->Find("Off")->gameObject()->SetActive(true);
  on->SetActive(false);
  EXPECT_EQ(labels(top->GetComponentsInChildren<Pointer>()), (Labels{"", "off", "under off", "last"}));
}

TEST_F(SceneTest, BadContentIsReportedAndSkipped) {
  engine::LogCapture log;
  LoadScene("S", R"({"objects": [
      {"name": "A", "components": [{"component": "NoSuchType"}, {"component": "Pointer", "label": 5, "target": "/Nope"}]}
  ]})");
  EXPECT_TRUE(log.Contains("unknown component type 'NoSuchType'"));
  EXPECT_TRUE(log.Contains("label: expected string"));
  EXPECT_TRUE(log.Contains("reference '/Nope'"));
  // The component survives its bad fields: the number given for label is refused, and the
  // unresolved path leaves target empty instead of dropping the Pointer.
  auto* p = engine::FindObjectOfType<Pointer>();
  ASSERT_NE(p, nullptr) << "the good parts still load";
  EXPECT_FALSE(p->target);
  // Registering accepts any text; the malformed JSON only comes to light when the scene is loaded.
  engine().RegisterScene("Broken", "{ not json");
  EXPECT_FALSE(engine().LoadSceneNow("Broken"));
  EXPECT_NE(engine::GameObject::Find("A"), nullptr) << "a failed load leaves the loaded scene alone";
}

// Objects nested `depth` levels deep, the innermost named "Deepest".
std::string Nested(int depth) {
  std::string s = R"({"objects": [)";
  // Starts at 1 because Deepest is a level itself: depth 3 gives two objects named N around it,
  // and depth 1 gives Deepest alone. The closing loop must run equally often for the brackets to
  // match.
  for (int i = 1; i < depth; ++i) s += R"({"name": "N", "children": [)";
  s += R"({"name": "Deepest"})";
  for (int i = 1; i < depth; ++i) s += "]}";
  return s + "]}";
}

TEST_F(SceneTest, NestingIsBoundedWithAnErrorNamingTheScene) {
  struct Case {
    int depth;
    bool loads;
  } cases[] = {{engine::SceneLoader::kMaxDepth, true}, {engine::SceneLoader::kMaxDepth + 1, false}, {10000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    engine::LogCapture log;
    // Each depth gets its own scene name, such as Deep257, so the expected message can only match
    // the load of this pass.
    const std::string name = "Deep" + std::to_string(c.depth);
    LoadScene(name, Nested(c.depth));
    EXPECT_EQ(engine::GameObject::Find("Deepest") != nullptr, c.loads);
    // An exact count, so the refusal must be logged once for the scene and not once for each level
    // beyond the limit. The text spells out 256, so it has to change together with kMaxDepth.
    EXPECT_EQ(log.Count("scene '" + name + "': objects are nested more than 256 levels deep; not loaded"),
              c.loads ? 0u : 1u);
  }
}

TEST_F(SceneTest, CloneRefersToItsOwnChildNotTheOriginals) {
  LoadScene("S", R"({"objects": [
      {"name": "T", "components": [{"component": "Pointer", "target": "/T/C", "outside": "/Other"}],
       "children": [{"name": "C"}]},
      {"name": "Other"}
  ]})");
  auto* original = engine::FindObjectOfType<Pointer>();
  // Set after loading, so the copy can only get this text from the live component and not from the
  // scene's JSON.
  original->label = "changed at run time";
  Pointer* copy = engine::Instantiate(original, engine::Vector3(5, 0, 0), engine::Quaternion(1, 0, 0, 0));
  ASSERT_NE(copy, original);
  EXPECT_EQ(copy->gameObject()->name(), "T(Clone)");
  EXPECT_EQ(copy->label, "changed at run time") << "fields are copied";
  ASSERT_TRUE(copy->target);
  EXPECT_NE(copy->target.get(), original->target.get());
  EXPECT_EQ(copy->target->parent(), copy->transform()) << "the reference points into the clone";
  EXPECT_EQ(copy->outside.get(), original->outside.get()) << "references outside the copy stay";
  // C has no position of its own in the JSON, so its offset from the parent is zero and it lands
  // exactly where the clone was placed.
  EXPECT_EQ(copy->target->position(), engine::Vector3(5, 0, 0));
}

TEST_F(SceneTest, WorldPoseThroughAKeptParentInverseMatchesTheDirectCallAsParentsChange) {
  LoadScene("S", R"({"objects": [
      {"name": "P", "children": [{"name": "A"}, {"name": "B"}]}, {"name": "Q", "children": [{"name": "C"}]},
      {"name": "P2", "children": [{"name": "A"}, {"name": "B"}]}, {"name": "Q2", "children": [{"name": "C"}]}
  ]})");
  // Two equal sets of trees: children of P and Q are placed through the kept inverse, those of P2
  // and Q2 by the direct call. Whatever is done to one parent must be done to its twin, or the
  // comparison means nothing.
  auto* p = engine::GameObject::Find("P")->transform();
  auto* q = engine::GameObject::Find("Q")->transform();
  auto* p2 = engine::GameObject::Find("P2")->transform();
  auto* q2 = engine::GameObject::Find("Q2")->transform();
  for (engine::Transform* t : {p, p2}) {
    // Offset, rotation and uneven scale together make the parent's inverse far from trivial, so a
    // stale or wrong one shows in the local pose.
    t->SetLocalPosition({1.5f, -2, 0.25f});
    t->SetLocalRotation(engine::EulerDegrees({10, 20, 33}));
    t->SetLocalScale({2, 0.5f, 1});
  }
  for (engine::Transform* t : {q, q2}) t->SetLocalRotation(engine::EulerDegrees({0, 0, -71}));
  // One cache serves all children and both parents, so it has to notice a change of parent as well
  // as a parent that has moved.
  engine::Transform::ParentInverse kept;
  // Children of P, then Q, then P again; P moves between rounds, so what was kept is stale.
  for (int round = 0; round < 3; ++round) {
    const engine::Vector3 at(0.3f * round, 1.7f, -0.4f);
    const engine::Quaternion turn = engine::EulerDegrees({0, 0, 17.0f * round + 5});
    // C sits between A and B so that the parent changes twice in a round: P, then Q, then P again.
    for (const char* child : {"A", "C", "B"}) {
      engine::Transform* a = (child[0] == 'C' ? q : p)->Find(child);
      engine::Transform* b = (child[0] == 'C' ? q2 : p2)->Find(child);
      a->SetPositionAndRotation(at, turn, kept);
      b->SetPositionAndRotation(at, turn);
      // Compared for equality without a tolerance: the kept inverse must lead to the very same
      // floats as the direct call.
      EXPECT_EQ(a->localPosition(), b->localPosition()) << child << " in round " << round;
      EXPECT_EQ(a->localRotation(), b->localRotation()) << child << " in round " << round;
    }
    // Both twins move by the same step, taking x from 1.5 to 2 and then 2.5 for the later rounds.
    // An inverse kept from the round before would put A off by that half unit.
    for (engine::Transform* t : {p, p2}) t->SetLocalPosition(t->localPosition() + engine::Vector3(0.5f, 0, 0));
  }
}

TEST_F(SceneTest, LoadReplacesScenesKeepsSurvivorsAndDuplicatesDestroyThemselves) {
  const char* withKeeper = R"({"objects": [{"name": "K", "components": [{"component": "Keeper"}]},
                                            {"name": "Local"}]})";
  // Kept only to compare addresses later. Once Two has replaced this scene the pointer must not be
  // dereferenced.
  engine::Scene* first = LoadScene("One", withKeeper);
  engine::Scene* seenPrevious = nullptr;
  engine::Scene* seenNext = nullptr;
  // Added after One has loaded, so what it records comes from the change to Two.
  engine().activeSceneChanged.AddListener([&](engine::Scene* prev, engine::Scene* next) {
    seenPrevious = prev;
    seenNext = next;
  });
  engine::Ref<Keeper> keeper = Keeper::instance;
  // The same JSON under another name, so loading it brings a second Keeper whose Awake meets the
  // surviving first one.
  engine().RegisterScene("Two", withKeeper);
  ASSERT_TRUE(engine::SceneManager::LoadScene("Two"));
  EXPECT_NE(engine::GameObject::Find("Local"), nullptr) << "a load takes effect at the end of the frame";
  Frame();
  EXPECT_EQ(seenPrevious, first);
  EXPECT_EQ(seenNext, engine::SceneManager::GetActiveScene());
  EXPECT_EQ(engine::SceneManager::GetActiveScene()->name(), "Two");
  // The frame before applied the load; this one gives the Destroy called in the duplicate's Awake
  // time to take effect before the counts are taken.
  Frame();
  EXPECT_TRUE(keeper) << "the survivor is the same object";
  EXPECT_EQ(Keeper::instance.get(), keeper.get());
  EXPECT_EQ(engine::FindObjectsOfType<Keeper>().size(), 1u) << "the second copy destroyed itself";
  EXPECT_EQ(engine::GameObject::FindGameObjectsWithTag("Untagged").size(), 2u);  // K and the new Local
}

TEST_F(SceneTest, SingletonFindsTheNewComponentAfterAReload) {
  const char* scene = R"({"objects": [{"name": "L", "components": [{"component": "Lookup"}]}]})";
  LoadScene("S", scene);
  Lookup* before = Lookup::Instance();
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(Lookup::Instance(), before) << "cached";
  // Loading S again destroys the component behind before, so that pointer is stale after the
  // frame.
  engine::SceneManager::LoadScene("S");
  Frame();
  Lookup* after = Lookup::Instance();
  ASSERT_NE(after, nullptr);
  // Checked against a fresh search and not against before, since a new object may be given the
  // address of the old one and a comparison would prove nothing.
  EXPECT_EQ(after, engine::FindObjectOfType<Lookup>());
  engine::Destroy(after->gameObject());
  Frame();
  // With no Lookup left, the cached result has to be dropped as well, or this would return a
  // destroyed component.
  EXPECT_EQ(Lookup::Instance(), nullptr) << "never creates one";
}

TEST_F(SceneTest, BackgroundLoadHoldsAtNinetyPercentUntilActivationIsAllowed) {
  LoadScene("A", R"({"objects": [{"name": "InA"}]})");
  engine().RegisterScene("B", R"({"objects": [{"name": "InB"}]})");
  auto op = engine::SceneManager::LoadSceneAsync("B");
  // Has to be set before the first frame runs, otherwise the load could finish and replace A
  // before it is held.
  op->allowSceneActivation = false;
  Frames(10);
  EXPECT_FLOAT_EQ(op->progress(), 0.9f);
  EXPECT_FALSE(op->isDone());
  // While activation is held, the old scene stays in place and usable; the swap happens within one
  // frame of the permission.
  EXPECT_NE(engine::GameObject::Find("InA"), nullptr);
  op->allowSceneActivation = true;
  Frame();
  EXPECT_TRUE(op->isDone());
  EXPECT_EQ(engine::GameObject::Find("InA"), nullptr);
  EXPECT_NE(engine::GameObject::Find("InB"), nullptr);
}

TEST(Records, PresentKeysReplaceMissingKeepUnknownIgnoredWrongTypesReported) {
  Entry e;
  // Neither the default -1 nor a value in the JSON below, so finding 7 afterwards proves that the
  // field was left alone.
  e.colorId = 7;
  auto r = engine::FromJson(engine::Json::parse(R"({"pos": {"x": 1, "y": 2, "z": 3}, "isBucket": true,
                                                  "extra": [1, 2], "tags": [4, 5]})"),
                            e);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(e.pos, engine::Vector3(1, 2, 3));
  EXPECT_EQ(e.colorId, 7) << "missing key keeps the value";
  EXPECT_TRUE(e.isBucket);
  EXPECT_EQ(e.tags, (std::vector<int>{4, 5}));

  // Gives two errors, one for colorId and one for the "x" in tags. The bad element refuses the
  // whole list: tags still reads 4, 5 in the output at the end.
  auto bad = engine::FromJson(engine::Json::parse(R"({"colorId": "three", "tags": [1, "x"]})"), e);
  EXPECT_FALSE(bad.ok());
  EXPECT_EQ(e.colorId, 7) << "a wrong type keeps the value";
  EXPECT_EQ(bad.errors.size(), 2u);
  // The top level must be an object; an array is an error even though it is valid JSON.
  EXPECT_FALSE(engine::FromJson(engine::Json::parse("[1]"), e).ok());

  // Numbers from outside: whole floats are integers; anything out of range is refused, not wrapped.
  const std::pair<const char*, int> numbers[] = {{"3.0", 3}, {"1e300", 7}, {"2.5", 7}, {"4294967296", 7},
                                                 {"-9223372036854775808", 7}, {"18446744073709551615", 7}};
  // An expected 7 means refused. Cut down to 32 bits, 4294967296 would become 0 and
  // 18446744073709551615 would become -1, so wrapping cannot pass for a refusal.
  for (const auto& [text, expected] : numbers) {
    // Restored on each pass, because the accepted 3.0 leaves a 3 behind.
    e.colorId = 7;
    engine::FromJson(engine::Json::parse(std::string(R"({"colorId": )") + text + "}"), e);
    EXPECT_EQ(e.colorId, expected) << text;
  }
  e.colorId = 7;

  engine::OrderedJson out = engine::ToJson(e);
  EXPECT_EQ(out.dump(), R"({"pos":{"x":1.0,"y":2.0,"z":3.0},"colorId":7,"isBucket":true,"tags":[4,5]})")
      << "keys in field order";
}

}  // namespace

// Resources from a directory of test content.
class ResourcesTest : public ::testing::Test {
 protected:
  // Builds its own Engine because the resource directory has to be in the config at construction.
  // The process id in the data directory keeps test processes running at the same time apart.
  void SetUp() override {
    engine::TypeRegistry::Register<Pointer>();
    engine::TypeRegistry::Register<Tuning>();
    engine::EngineConfig cfg;
    cfg.dataDir = std::filesystem::temp_directory_path() / ("cascade-res-" + std::to_string(::getpid()));
    cfg.resourcesDir = std::filesystem::path(CASCADE_TEST_DATA) / "resources";
    engine_ = std::make_unique<engine::Engine>(cfg);
  }
  void TearDown() override {
    // The path must be read while the engine still exists; the directory is removed only after the
    // engine is destroyed.
    auto dir = engine_->dataPath();
    engine_.reset();
    std::filesystem::remove_all(dir);
  }
  std::unique_ptr<engine::Engine> engine_;
};

TEST_F(ResourcesTest, TemplatesInstantiateWithRemappedReferencesAndAssetsLoadOnce) {
  // Loading by component type returns the Pointer on the template, and Instantiate then copies the
  // object it sits on, children included.
  auto* tpl = engine::Resources::Load<Pointer>("templates/Holder");
  ASSERT_NE(tpl, nullptr);
  EXPECT_EQ(engine::FindObjectOfType<Pointer>(), nullptr) << "templates are not in a loaded scene";
  Pointer* a = engine::Instantiate(tpl);
  // The target of the copy is its own child and not the template's, the same remapping as for a
  // clone of a scene object.
  EXPECT_EQ(a->target->parent(), a->transform());
  EXPECT_EQ(a->gameObject()->tag(), "Box");
  EXPECT_EQ(engine::FindObjectOfType<Pointer>(), a);

  Tuning* t = engine::Resources::Load<Tuning>("assets/Tuning");
  ASSERT_NE(t, nullptr);
  EXPECT_FLOAT_EQ(t->speed, 2.5f);
  EXPECT_EQ(t->mode, Mode::Fast);
  EXPECT_EQ(engine::Resources::Load<Tuning>("assets/Tuning"), t) << "cached";
  engine::LogCapture log;
  EXPECT_EQ(engine::Resources::Load<Tuning>("assets/Missing"), nullptr);
  EXPECT_EQ(engine::Resources::Load<Tuning>("../../etc/passwd"), nullptr) << "paths stay under the root";
  EXPECT_TRUE(log.Contains("not found"));
}

TEST_F(ResourcesTest, OverridesApplyWhenTheNamedAssetLoadsAndUnknownFieldsAreRejected) {
  engine::Resources::RegisterNamedAsset("Tuning", "assets/Tuning");
  // The value is given as text and converted for the field. It must be added before the asset is
  // loaded, as overrides are applied at that point: 9.5 replaces the 2.5 in the file.
  engine::Resources::AddOverride("Tuning", "speed", "9.5");
  EXPECT_EQ(engine::Resources::ValidateOverrides(), std::nullopt);
  EXPECT_FLOAT_EQ(engine::Resources::Load<Tuning>("assets/Tuning")->speed, 9.5f);
  engine::Resources::AddOverride("Tuning", "nope", "1");
  // An empty result means all overrides fit; otherwise the text names the field at fault.
  auto problem = engine::Resources::ValidateOverrides();
  ASSERT_TRUE(problem);
  EXPECT_NE(problem->find("no field 'nope'"), std::string::npos);
}

TEST(Random, SameSeedSameSequenceAndRangesHold) {
  engine::Random::InitState(42);
  std::vector<int> a;
  // The int overload yields 2, 3 or 4. With a fixed seed the 100 draws are the same in every run,
  // so the checks of minimum and maximum below cannot fail by chance.
  for (int i = 0; i < 100; ++i) a.push_back(engine::Random::Range(2, 5));
  engine::Random::InitState(42);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(engine::Random::Range(2, 5), a[static_cast<std::size_t>(i)]);
  EXPECT_EQ(*std::min_element(a.begin(), a.end()), 2);
  EXPECT_EQ(*std::max_element(a.begin(), a.end()), 4) << "upper bound excluded";
  // Equal bounds leave nothing to choose from, and the lower one is returned although the upper is
  // otherwise excluded.
  EXPECT_EQ(engine::Random::Range(3, 3), 3) << "empty range";
  for (int i = 0; i < 1000; ++i) {
    // Float arguments pick the other overload, for which the upper bound itself is an allowed
    // result.
    float f = engine::Random::Range(-1.0f, 1.0f);
    EXPECT_GE(f, -1.0f);
    EXPECT_LE(f, 1.0f);
  }
}
