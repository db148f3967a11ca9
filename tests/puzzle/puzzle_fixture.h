/*
 * Gives each puzzle test a running engine and the JSON text of a scene to load into it. SetUp
 * registers types, clears the static save data, builds the engine and installs the subsystems on
 * it, in that order; the test then loads Scene({...}) made of the pieces below and advances it in
 * steps of 0.02 s. The pieces are plain strings that refer to each other by absolute object path,
 * such as "/Environment", so an object's name and the paths that mention it must change together.
 * Results come back through the counting controller, the recording SDK and Find.
 */
#pragma once
// Fixture for puzzle tests: a fresh headless engine with physics, tweens, input, simulated audio
// and the null renderer (for the builtin meshes), the puzzle's types registered, a level
// controller stand-in that counts wins and losses, and an analytics SDK that records events.
// Scenes are small JSON texts built from the pieces below; templates are the game's own.
#include <string>
#include <vector>

#include "engine/input/input.h"
#include "engine/sdk/sdk.h"
#include "engine/tween/animator.h"
#include "framework/framework.h"
#include "puzzle/puzzle.h"
#include "support/engine_fixture.h"

namespace puzzle_testing {

// Counts what GameManager forwards to the level controller.
class CountingController : public Tovanworks::Kelvane::Generic::LevelController {
  ENGINE_OBJECT(CountingController)

 public:
  // Both start at 0 with each new controller, and each forwarded call adds one, so a win reported
  // twice shows as 2 rather than passing unnoticed.
  int wins = 0, losses = 0;
  void GameWin() override { ++wins; }
  void GameLoose() override { ++losses; }
  void UpdateScore() override {}
  // Passes on the base class's fields alone: the counters are not visited, so they are not part of
  // what the scene JSON can set.
  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
  }
};

// Keeps every progression event it is sent.
class RecordingAnalytics : public engine::sdk::AnalyticsSdk {
 public:
  // In order of arrival. It starts empty again after Restart, which installs a new SDK.
  std::vector<std::string> progressions;

 protected:
  void OnInitialize() override {}
  void OnProgression(engine::sdk::ProgressionStatus status, const std::vector<std::string>& p) override {
    // An entry is the status text, a colon and the first part; further parts are dropped. An empty
    // list leaves the text ending in the colon, and the check keeps p[0] from being read then.
    progressions.push_back(std::string(engine::sdk::ToString(status)) + ":" + (p.empty() ? "" : p[0]));
  }
  void OnDesign(std::string_view, float) override {}
  void OnAd(engine::sdk::AdAction, engine::sdk::AdType, std::string_view, std::string_view) override {}
};

// The flag is static, so registration happens once per process although every test, and every
// Restart, builds a new engine. SetUp can therefore call this each time.
inline void RegisterOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  engine::RegisterRenderTypes();
  engine::RegisterPhysicsTypes();
  engine::RegisterAudioTypes();
  engine::RegisterUiTypes();
  engine::RegisterTweenTypes();
  engine::RegisterAnimationTypes();
  Tovanworks::Kelvane::RegisterFrameworkTypes();
  RegisterPuzzleTypes();
  // Registered beside the game's types because the Controller() piece names this class as a
  // component in JSON.
  engine::TypeRegistry::Register<CountingController>();
}

class PuzzleTest : public testing_support::EngineTest {
 protected:
  void SetUp() override {
    RegisterOnce();
    // Static state that would otherwise carry over from the test before.
    Tovanworks::Kelvane::Generic::SaveData::Instance.reset();
    EngineTest::SetUp();
    // Must follow EngineTest::SetUp, which creates the engine that engine() dereferences.
    Install();
  }
  void TearDown() override {
    // The engine goes first, so the save data instance is still there for whatever runs while the
    // engine is being destroyed.
    EngineTest::TearDown();
    Tovanworks::Kelvane::Generic::SaveData::Instance.reset();
  }
  // Equips one engine. A newly built engine has none of these subsystems, so both SetUp and
  // Restart have to call it.
  void Install() {
    // With the Camera() piece, which shows 16 world units of height, 960 pixels make 60 pixels per
    // unit, and the width of 540 shows 9 units, the width of the ground. Tests that give pointer
    // positions in pixels depend on this size.
    engine::Screen::SetResolution(540, 960);
    engine::InstallRenderer(engine(), true);
    engine::InstallPhysics(engine());
    engine::InstallTweens(engine());
    engine::InstallAudio(engine(), true);
    // Ownership of the SDK is handed over; analytics_ only points at it. The cast down is sound
    // because the object was made as a RecordingAnalytics in this very call.
    analytics_ = &static_cast<RecordingAnalytics&>(
        engine::sdk::InstallAnalytics(engine(), std::make_unique<RecordingAnalytics>()));
    analytics_->Initialize();
  }
  // A restart of the game: new engine on the same data directory, process state gone.
  void Restart() {
    // This already builds the replacement engine, so Install below works on the new one. Scenes
    // were registered with the old engine: load the scene again afterwards, and fetch object
    // pointers and analytics() anew, since the earlier ones belong to the engine that is gone.
    TearDownEngineKeepingData();
    Tovanworks::Kelvane::Generic::SaveData::Instance.reset();
    Install();
  }

  // One fixed step per frame keeps input, digging and physics in lockstep.
  void Steps(int n) { Frames(n, 0.02); }
  // Passes 0.02 explicitly because the base fixture's default is 1/60 s. Fifty steps make one
  // second of game time.
  void Step() { Frame(0.02); }
  // Takes screen pixels, not world units. Follow it with a Step, so that a frame runs with the
  // event.
  void Pointer(engine::PointerEventType type, float x, float y) { engine::Input::Feed(type, {x, y}); }

  // Returns null both when no object has the name and when the object lacks the component, so
  // check the result before using it.
  template <class T>
  T* Find(const std::string& objectName) {
    engine::GameObject* go = engine::GameObject::Find(objectName);
    return go ? go->GetComponent<T>() : nullptr;
  }
  // Makes the scene's CountingController the level controller GameManager forwards to.
  CountingController* UseController() {
    // Load a scene containing Controller() before calling this, as the search covers objects that
    // exist now.
    auto* c = engine::FindObjectOfType<CountingController>();
    Tovanworks::Kelvane::Generic::GameManager::Instance().InitializeGC();
    return c;
  }
  RecordingAnalytics& analytics() { return *analytics_; }

 private:
  RecordingAnalytics* analytics_ = nullptr;
};

// --- scene pieces ------------------------------------------------------------------------------

inline std::string Camera() {
  // The orthographic size is half the visible height: 8 shows y from -8 to 8, which takes in the
  // boxes at 6.2 and the cups at -6 of Level().
  return R"({"name": "Main Camera", "tag": "MainCamera", "position": [0, 0, -10],
    "components": [{"component": "Camera", "orthographic": true, "orthographicSize": 8}]})";
}

// A 9 x 10 ground at z 0 with the dig ray's surface in front of it.
inline std::string Ground(int columns = 64, int rows = 72) {
  // Columns and rows change only the density, never the 9 x 10 size. The defaults give nearly
  // square cells: 9 / 64 and 10 / 72 are both about 0.14.
  return R"({"name": "Environment", "children": [
    {"name": "Ground", "components": [
      {"component": "GroundGrid", "size": [9, 10], "columns": )" + std::to_string(columns) + R"(, "rows": )" +
         std::to_string(rows) + R"(},
      {"component": "MeshFilter"}, {"component": "MeshRenderer"},
      {"component": "DeformPlane", "widthOffset": 9, "envParent": "/Environment"}]},
    {"name": "DigSurface", "position": [0, 0, 0.01],
     "components": [{"component": "BoxCollider", "isTrigger": true, "size": [9, 10, 0.02]}]}]})";
}

inline std::string Deformer() {
  return R"({"name": "DeformManager", "components": [{"component": "DeformManager",
    "ring": "res:templates/puzzle/Ring", "ringOffset": 0.5}]})";
}

inline std::string Audio() {
  // The three paths start at the root, so this piece must stay a top-level object named Audio. No
  // source plays on awake; a sound is heard only when something starts it.
  return R"({"name": "Audio", "components": [{"component": "AudioManager", "accuracyAs": "/Audio/Accuracy",
      "swipeAs": "/Audio/Swipe", "duplicate": "/Audio/Duplicate"}],
    "children": [
      {"name": "Accuracy", "components": [{"component": "AudioSource", "clip": "res:audio/accuracy", "playOnAwake": false}]},
      {"name": "Swipe", "components": [{"component": "AudioSource", "clip": "res:audio/swipe_loop", "playOnAwake": false, "loop": true}]},
      {"name": "Duplicate", "components": [{"component": "AudioSource", "clip": "res:audio/duplicate", "playOnAwake": false}]}]})";
}

inline std::string Colours() {
  // A run of members without braces or a closing comma, to be placed inside a LevelManager
  // component; the caller supplies the commas around it. The three lists share one order, so an
  // index means the same colour in each: 0 is red for ball, tube and cup.
  return R"("ballColors": ["res:materials/puzzle/BallRed", "res:materials/puzzle/BallBlue",
                           "res:materials/puzzle/BallYellow", "res:materials/puzzle/BallGreen"],
            "tubeColors": ["res:materials/puzzle/TubeRed", "res:materials/puzzle/TubeBlue",
                           "res:materials/puzzle/TubeYellow", "res:materials/puzzle/TubeGreen"],
            "bucketColors": ["res:materials/puzzle/CupRed", "res:materials/puzzle/CupBlue",
                             "res:materials/puzzle/CupYellow", "res:materials/puzzle/CupGreen"])";
}

// A LevelManager that only holds state (disabled: it builds no layout), for tests of the pieces.
inline std::string IdleLevel(double winPercentage = 80) {
  // The four zero counts match the four colours. std::to_string writes 80 as 80.000000, which is
  // still a valid JSON number.
  return R"({"name": "LevelManager", "components": [{"component": "LevelManager", "enabled": false, )" +
         Colours() + R"(, "ballColorSpecficCount": [0, 0, 0, 0], "winPercentage": )" +
         std::to_string(winPercentage) + "}]}";
}

// A full level: placement points (4 boxes, 4 cups, 6 holes), the three hole types.
inline std::string Level(double winPercentage = 80) {
  // Two top-level objects joined by a comma, so the text is valid only inside the array that
  // Scene() writes. Boxes and cups use the same four x positions, which puts each cup straight
  // below a box.
  return R"({"name": "Points", "children": [
      {"name": "Boxes", "children": [
        {"name": "B0", "position": [-3.4, 6.2, 0.5]}, {"name": "B1", "position": [-1.1, 6.2, 0.5]},
        {"name": "B2", "position": [1.1, 6.2, 0.5]}, {"name": "B3", "position": [3.4, 6.2, 0.5]}]},
      {"name": "Cups", "children": [
        {"name": "C0", "position": [-3.4, -6, 0.5]}, {"name": "C1", "position": [-1.1, -6, 0.5]},
        {"name": "C2", "position": [1.1, -6, 0.5]}, {"name": "C3", "position": [3.4, -6, 0.5]}]},
      {"name": "Holes", "children": [
        {"name": "H0", "position": [-2, 2.5, 0]}, {"name": "H1", "position": [2, 2.5, 0]},
        {"name": "H2", "position": [-2, 0, 0]}, {"name": "H3", "position": [2, 0, 0]},
        {"name": "H4", "position": [-2, -2.5, 0]}, {"name": "H5", "position": [2, -2.5, 0]}]}]},
    {"name": "LevelManager", "components": [{"component": "LevelManager",
      "ballBinPosParent": "/Points/Boxes", "bucketParent": "/Points/Cups",
      "boxPr": "res:templates/puzzle/Box", "bucketPr": "res:templates/puzzle/Cup", )" +
         Colours() + R"(,
      "holeData": [{"radius": 0.2, "prfb": "res:templates/puzzle/HoleX2"},
                   {"radius": 0.2, "prfb": "res:templates/puzzle/HoleX3"},
                   {"radius": 0.2, "prfb": "res:templates/puzzle/HoleMinus1"}],
      "holePos": ["/Points/Holes/H0", "/Points/Holes/H1", "/Points/Holes/H2", "/Points/Holes/H3",
                  "/Points/Holes/H4", "/Points/Holes/H5"],
      "winPercentage": )" +
         std::to_string(winPercentage) + "}]}";
}

// The HUD pieces UIManager needs: star with accuracy text, tutorial root / anchor / hand with its
// line and hint, progress bar, social bar, a button over pixels (220..320, 430..530) and an event
// system.
inline std::string Hud() {
  // Three top-level objects. With anchors and pivot at (0, 0), the Pause button's position is its
  // lower left corner, so 220 + 100 and 430 + 100 give the far edges; its centre (270, 480) is the
  // middle of the 540 x 960 screen. The other images and texts have raycastTarget off, which
  // leaves the button's image as the one graphic a pointer can hit.
  return R"({"name": "HUD", "components": [{"component": "RectTransform"}, {"component": "Canvas"}],
    "children": [
      {"name": "Result", "components": [{"component": "RectTransform"}], "children": [
        {"name": "Star", "components": [{"component": "RectTransform"},
          {"component": "Image", "type": "Filled", "fillAmount": 0.5, "raycastTarget": false}]},
        {"name": "Accuracy", "components": [{"component": "RectTransform"}, {"component": "Text", "raycastTarget": false}]}]},
      {"name": "Tutorial", "components": [{"component": "RectTransform"}], "children": [
        {"name": "Anchor", "components": [{"component": "RectTransform"}], "children": [
          {"name": "Hand", "components": [{"component": "RectTransform"}, {"component": "Image", "raycastTarget": false}]},
          {"name": "Line", "components": [{"component": "RectTransform"},
            {"component": "Image", "type": "Filled", "raycastTarget": false}]}]},
        {"name": "Hint", "components": [{"component": "RectTransform"}, {"component": "Text", "raycastTarget": false}]}]},
      {"name": "Progress", "components": [{"component": "RectTransform"},
        {"component": "Image", "type": "Filled", "raycastTarget": false}]},
      {"name": "Social", "components": [{"component": "RectTransform"}]},
      {"name": "Pause", "components": [
        {"component": "RectTransform", "anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0],
         "anchoredPosition": [220, 430], "sizeDelta": [100, 100]},
        {"component": "Image"}, {"component": "Button"}]}]},
    {"name": "UIManager", "components": [{"component": "UIManager", "starImg": "/HUD/Result/Star",
      "accuracyTxt": "/HUD/Result/Accuracy", "tutHand": "/HUD/Tutorial/Anchor/Hand", "socialBar": "/HUD/Social",
      "lineImg": "/HUD/Tutorial/Anchor/Line", "levelProgress": "/HUD/Progress", "hintText": "/HUD/Tutorial/Hint",
      "hints": ["one", "two", "three"]}]},
    {"name": "EventSystem", "components": [{"component": "EventSystem"}]})";
}

inline std::string Controller() {
  // UseController has to be called after loading for GameManager to forward to it.
  return R"({"name": "Controller", "components": [{"component": "CountingController"}]})";
}

// Wraps the pieces in the scene's "objects" array. A piece may hold several objects, as Level()
// and Hud() do, and an empty list gives a valid scene with none.
inline std::string Scene(const std::vector<std::string>& objects) {
  std::string s = R"({"objects": [)";
  // The separator goes before every piece but the first, so no comma is left over at the end. An
  // empty string as a piece would leave one and break the JSON.
  for (std::size_t i = 0; i < objects.size(); ++i) s += (i ? ",\n" : "") + objects[i];
  return s + "]}";
}

}  // namespace puzzle_testing
