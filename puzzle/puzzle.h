#pragma once
// puzzle: the dig-and-drop puzzle of the gameplay scene. Its components live and die with that
// scene and find each other through Singleton<T>::Instance().
//
// [SECTION] sound limiter: SoundTyp, AudioManager
// [SECTION] layout and level check: HoleData, LevelManager
// [SECTION] digging: DeformPlane, DeformManager
// [SECTION] moving pieces: BoxBeh, BallBeh, HoleBeh, RingBeh, SelfDeactive, SelfDestory
// [SECTION] cups: BucketBeh
// [SECTION] HUD: UIManager
// [SECTION] scene content helpers: GroundGrid, SandField, SandCut
// [SECTION] registration
//
// Scene tags read here: "DropZone", "BucketTrigger", "RingBlock", "StartColliders".
// Field names are the ones content files use; every field is public so the level session and
// tools can read them.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/audio/audio.h"
#include "engine/core/core.h"
#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "engine/tween/tween.h"
#include "engine/ui/ui.h"
#include "framework/state/state.h"

class BoxBeh;
class BallBeh;
class HoleBeh;
class BucketBeh;
class DeformPlane;

// =============================================================================================
// [SECTION] sound limiter

// The puzzle's own sound kinds (the framework's SoundType is a different list).
enum class SoundTyp { BallHit = 0, Accuracy = 1, InCup = 2, Swipe = 3, Duplicate = 4, WrongBall = 5 };

// Caps how many ball sounds of each kind play at once and owns the three one-of-a-kind sources.
// A ball asks PlaySound before playing its own clip and calls SoundComplete once its source has
// gone silent. The counters have no lower bound: returning a slot twice lets one more play.
class AudioManager : public Singleton<AudioManager> {
  ENGINE_OBJECT(AudioManager)

 public:
  int maxBallSoundInstance = 5;
  int maxCupSound = 3;
  int maxWrongBallSound = 3;
  engine::Ref<engine::AudioSource> accuracyAs;
  engine::Ref<engine::AudioSource> swipeAs;  // looping
  engine::Ref<engine::AudioSource> duplicate;
  int currentBallSoundIns = 0;
  int currentCupSound = 0;
  int currentWrongBallSound = 0;

  // True when a slot was granted (the caller now plays its own clip). Accuracy, Swipe and
  // Duplicate play the manager's own sources and always answer false.
  bool PlaySound(SoundTyp type);
  void SoundComplete(SoundTyp type);

  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
    v("maxBallSoundInstance", maxBallSoundInstance);
    v("maxCupSound", maxCupSound);
    v("maxWrongBallSound", maxWrongBallSound);
    v("accuracyAs", accuracyAs);
    v("swipeAs", swipeAs);
    v("duplicate", duplicate);
    v("currentBallSoundIns", currentBallSoundIns);
    v("currentCupSound", currentCupSound);
    v("currentWrongBallSound", currentWrongBallSound);
  }
};

// =============================================================================================
// [SECTION] layout and level check

// One special-hole type; its index in LevelManager::holeData is the saved holeId.
struct HoleData {
  float radius = -1;                  // dig threshold passed to DeformManager::CreateHole
  engine::Ref<engine::GameObject> prfb;  // the hole's template, carrying a HoleBeh

  template <class V>
  void Visit(V& v) {
    v("radius", radius);
    v("prfb", prfb);
  }
};

// The ball grid of a new level's boxes, when set, in place of the gameplay scene's ranges (for
// trying levels and timing bigger ones): content at resources/config/BoxGrid.json, each field
// overridable with --set BoxGrid.Rows=12. 0 keeps the scene's range; a value outside
// 1..LevelManager::kMaxGridSide is reported and the scene's range kept.
class BoxGrid : public engine::Asset {
  ENGINE_OBJECT(BoxGrid)

 public:
  static constexpr const char* kResourcePath = "config/BoxGrid";
  static constexpr const char* kAssetName = "BoxGrid";

  int Rows = 0;
  int Columns = 0;

  template <class V>
  void Visit(V& v) {
    Asset::Visit(v);
    v("Rows", Rows);
    v("Columns", Columns);
  }
};

// Builds (or rebuilds from the save file) the level when the scene starts, counts how every ball
// ends and decides the level. One per gameplay scene load.
class LevelManager : public Singleton<LevelManager> {
  ENGINE_OBJECT(LevelManager)

 public:
  using LevelState = Tovanworks::Kelvane::Generic::LevelState;

  engine::Ref<engine::Transform> ballBinPosParent;  // children: candidate box positions
  engine::Ref<engine::Transform> bucketParent;      // children: candidate cup positions
  engine::Ref<BoxBeh> boxPr;
  engine::Ref<BucketBeh> bucketPr;
  int minRows = 3;
  int minCols = 5;
  int maxRows = 3;
  int maxCols = 5;
  // One material per colour; tubeColors and bucketColors need at least as many entries.
  std::vector<engine::Ref<engine::Material>> ballColors;
  std::vector<engine::Ref<engine::Material>> tubeColors;
  std::vector<engine::Ref<engine::Material>> bucketColors;
  std::vector<int> ballColorSpecficCount;  // balls created so far per colour
  std::vector<HoleData> holeData;
  std::vector<engine::Ref<engine::Transform>> holePos;
  engine::Ref<engine::Transform> boxParent;  // "BoxParent", made at start
  std::vector<engine::Ref<engine::Transform>> ballPos;
  std::vector<engine::Ref<engine::Transform>> bucketPosition;
  std::vector<LevelState> levelState;  // the layout being generated
  std::vector<int> correctColorId;     // box colours of a new layout, in creation order
  double winPercentage = 0;            // percent of each colour's balls its cup must receive
  int totalBalls = 0;                  // balls in play
  int droppedBalls = 0;
  int correctBalls = 0;
  int wrongBall = 0;
  bool gameInProgress = false;  // the player may dig and the level is undecided
  std::vector<engine::Ref<BucketBeh>> buckets;

  // The most boxes, cups, holes and colours a level uses, and the largest ball grid side a scene
  // may ask for (a box of 3 x 5 is the usual).
  static constexpr std::size_t kMaxBoxes = 4;
  static constexpr std::size_t kHoles = 3;
  static constexpr int kMaxGridSide = 32;

  void Start() override;

  // What the scene lacks for a level, one line per fault (empty when it can build one).
  std::vector<std::string> ConfigurationProblems() const;
  void InItVar();
  void SetColorSpecificCount();
  // New layout when the save holds none, else the saved one rebuilt exactly.
  void InItGameplay();
  void CreateHoles();

  void StartGame();
  void ToggleGame(bool stopGame);
  void BallDropped();
  void BallInBucket(bool correctBucket);
  // The HUD's progress bar follows the balls that have ended (in a cup or past them); run by
  // every CheckLevel.
  void ShowProgress();
  // Decides the level once every cup has its quota (win) or every ball has ended (loss).
  void CheckLevel();
  bool checkBuckets();
  engine::Routine BounceCups();

  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
    v("ballBinPosParent", ballBinPosParent);
    v("bucketParent", bucketParent);
    v("boxPr", boxPr);
    v("bucketPr", bucketPr);
    v("minRows", minRows);
    v("minCols", minCols);
    v("maxRows", maxRows);
    v("maxCols", maxCols);
    v("ballColors", ballColors);
    v("tubeColors", tubeColors);
    v("bucketColors", bucketColors);
    v("ballColorSpecficCount", ballColorSpecficCount);
    v("holeData", holeData);
    v("holePos", holePos);
    v("boxParent", boxParent);
    v("ballPos", ballPos);
    v("bucketPosition", bucketPosition);
    v("levelState", levelState);
    v("correctColorId", correctColorId);
    v("winPercentage", winPercentage);
    v("totalBalls", totalBalls);
    v("droppedBalls", droppedBalls);
    v("correctBalls", correctBalls);
    v("wrongBall", wrongBall);
    v("gameInProgress", gameInProgress);
    v("buckets", buckets);
  }

 private:
  // The BoxGrid asset's rows and columns, where set, as both ends of the scene's ranges.
  void ApplyBoxGrid();
  void GenerateLayout(int count, int rows, int columns);
  void RebuildLayout(const std::vector<LevelState>& saved);
  // Why a saved layout cannot be rebuilt in this scene, or empty when it can. The save's hash is
  // no trust boundary, so every value is checked against what the scene holds.
  std::string SavedLayoutProblem(const std::vector<LevelState>& saved) const;
  BoxBeh* PlaceBox(const engine::Vector3& pos, int colId, int rows, int columns, bool tutHand);
  BucketBeh* PlaceBucket(const engine::Vector3& pos, int colId);
};

// =============================================================================================
// [SECTION] digging

// The ground: a mesh whose vertices are pushed along its local +z where the player digs, and
// which stretches the play environment to the screen's width at start. The vertex array is kept
// here between digs and never read back from the mesh; only the changed slice is uploaded.
// `verts` is the dug ground the rule works on; the mesh draws it with the vertices near a dig's
// edge part way down (see edgeSoftness), so a channel's edge follows the finger's circles rather
// than the grid's steps.
class DeformPlane : public engine::Behaviour {
  ENGINE_OBJECT(DeformPlane)

 public:
  float widthOffset = 9;  // world units the environment spans at x scale 1
  // Local units either side of a dig's edge over which the drawn ground slopes from the surface
  // to the dug depth; about one grid spacing gives every grid edge that the dig's circle crosses
  // a slope through the crossing point. 0 draws `verts` as they are (edges follow the grid).
  float edgeSoftness = 0.1f;
  engine::Ref<engine::MeshFilter> meshFilter;
  engine::Ref<engine::Mesh> planeMesh;  // the object's own copy; the shared asset stays untouched
  std::vector<engine::Vector3> verts;   // local positions, cached
  engine::Ref<engine::Transform> transform;  // its own, cached at start
  engine::Ref<engine::Transform> envParent;  // stretched to the screen's width
  // The dug layer drawn behind the ground (a quad facing the camera, beyond the ground): seen
  // around the ground and where digs went deeper than it. It is drawn only there: over the
  // cells with a moved corner and outside the ground, not under the level ground that hides it.
  engine::Ref<engine::MeshFilter> backdrop;

  void Start() override;
  void LateUpdate() override;
  // Hands the ground's drawing triangles and the backdrop's mesh what the digs since the last
  // call changed; LateUpdate does it before each drawn frame.
  void FlushDrawing();
  // Every vertex whose squared local distance (all three axes) to the point is strictly below
  // `circleRad` moves `deformPower` along local +z. `circleRad` is compared as given (not
  // squared). Visits only the vertices near the point through a grid index; the result is the
  // same as DeformPlaneExhaustive's.
  void DeformPlaneF(engine::Vector3 positionToDeform, float circleRad, float deformPower);
  // The same rule as a loop over every vertex: the reference the index is checked against.
  void DeformPlaneExhaustive(engine::Vector3 positionToDeform, float circleRad, float deformPower);
  // x scale of envParent = (2 * orthographicSize * screen width / height) / widthOffset.
  void ScaleMesh();
  // Where the mesh draws each vertex of `verts` (the same size, after the first dig or Start).
  const std::vector<engine::Vector3>& shownVerts() const { return shown_; }

  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
    v("widthOffset", widthOffset);
    v("edgeSoftness", edgeSoftness);
    v("meshFilter", meshFilter);
    v("envParent", envParent);
    v("backdrop", backdrop);
  }

 private:
  void EnsureCached();
  void BuildIndex();
  // Digs vertex i for a dig at local `p` (radius = sqrt(circleRad)) and updates where it is
  // drawn; true when either changed.
  bool DigVertex(int i, const engine::Vector3& p, float circleRad, float radius, float deformPower);
  // Writes the drawn positions [begin, end) to the mesh (only that range is marked for upload).
  void Upload(int begin, int end);

  static constexpr float kInsideEpsilon = 1e-7f;
  std::vector<float> edge_;  // per vertex: the largest (radius - planar distance) of the digs near it
  std::vector<engine::Vector3> shown_;  // per vertex: where the mesh draws it

  // Vertex indices bucketed by their local (x, y) cell; x and y never change while digging. A
  // cell holds runs of consecutive indices (a grid's rows), so a dig reads the vertices in order:
  // cell c's runs are runs_[cellRuns_[c], cellRuns_[c + 1]).
  struct Run {
    int begin, end;
  };
  std::vector<int> cellRuns_;
  std::vector<Run> runs_;
  std::vector<int> moved_;  // DeformPlaneF's scratch: the vertices one dig moved

  // A GroundGrid mesh draws its untouched stretches as long quads, a row of cells at a time: on
  // a software rasteriser the ground's cost is its triangle count, and most of it is flat. A
  // cell is drawn merged only while the 4x4 vertices around it never moved, so its corners'
  // derived normals are the flat one and the quad shades as its cells did; the lighting is still
  // derived from the full grid (Mesh::SetDrawTriangles).
  void StartMergedDrawing();
  // Marks the cell rows whose cells can change after vertices of rows v0..v1 moved, for
  // FlushDrawing to put together again (RebuildRow).
  void MarkRowsStale(int v0, int v1);
  void RebuildRow(int r);
  // Rebuilds the backdrop's mesh: the parts of its quad outside the ground and the dug cells.
  void RedrawBackdrop();
  int gridColumns_ = 0, gridRows_ = 0;  // 0: not a GroundGrid mesh; drawn as it is
  std::vector<std::uint8_t> flat_;  // per vertex: never moved by a dig
  std::vector<std::vector<std::uint32_t>> rowTriangles_;
  std::vector<std::uint8_t> staleRows_;  // per cell row: RebuildRow due before the next drawing
  std::vector<std::uint8_t> columnFlat_;  // RebuildRow's scratch
  bool drawPending_ = false;              // rows changed since FlushDrawing
  float cellSize_ = 0.25f;
  float minX_ = 0, minY_ = 0;
  int cellsX_ = 0, cellsY_ = 0;
  std::size_t indexedCount_ = 0;
  friend class DeformManager;
};

// Digs under the finger once per physics step while the level is undecided, leaves a ring at each
// dig point and pre-digs the special holes of a layout.
class DeformManager : public Singleton<DeformManager> {
  ENGINE_OBJECT(DeformManager)

 public:
  engine::Ref<engine::Transform> ring;  // template cloned at every dig point
  float ringOffset = 0;                 // added to the world z of rings and dig particles
  float circleRadius = 0.17f;           // dig threshold (compared with squared local distances)
  float deformPower = 1;                // push along the plane's local z
  float inputDistance = 20;             // squared screen pixels the finger must move past
  engine::Ref<engine::ParticleSystem> digParticales;
  engine::Ray ray;
  engine::RaycastHit hit;
  engine::Ref<engine::Camera> cam;
  engine::Ref<DeformPlane> planeToDeform;
  engine::Vector3 lastPos{0, 0, 0};
  engine::Ref<engine::Transform> ringParent;  // "Rings"
  bool tutHidden = false;
  engine::Ref<engine::ui::EventSystem> ev;

  void Start() override;
  void FixedUpdate() override;
  void DeformMesh();
  // Digs with `radius` at `pos` and places a clone of `holePrf` there (rotated -90 degrees about x)
  // under "Rings", then HoleBeh::InIt(ballCol). `startHoles` false lifts pos.z by ringOffset.
  void CreateHole(engine::Vector3 pos, engine::GameObject* holePrf, float radius, bool startHoles, int ballCol);

  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
    v("ring", ring);
    v("ringOffset", ringOffset);
    v("circleRadius", circleRadius);
    v("deformPower", deformPower);
    v("inputDistance", inputDistance);
    v("digParticales", digParticales);
    v("cam", cam);
    v("planeToDeform", planeToDeform);
    v("lastPos", lastPos);
    v("ringParent", ringParent);
    v("tutHidden", tutHidden);
    v("ev", ev);
  }

 private:
  void EnsureReady();
  bool PointerOverUi();
};

// =============================================================================================
// [SECTION] moving pieces

// A ball box: filled with a grid of balls of one colour when the level is built.
class BoxBeh : public engine::Behaviour {
  ENGINE_OBJECT(BoxBeh)

 public:
  engine::Ref<BallBeh> ballPr;
  engine::Ref<engine::Transform> startPos;  // the first ball's position
  engine::Ref<engine::Transform> handPos;   // where the tutorial hand points
  engine::Vector2 ballOffset{0.32f, 0.32f};  // x: row step, y: column step (world units)
  engine::Ref<engine::MeshRenderer> tubeR;
  engine::Ref<engine::MeshRenderer> ringR;

  // rowCount x colCount balls of colour colId; shows the tutorial hand here when asked.
  void SpawnBox(int colId, int rowCount, int colCount, bool spawnTutHand);

  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
    v("ballPr", ballPr);
    v("startPos", startPos);
    v("handPos", handPos);
    v("ballOffset", ballOffset);
    v("tubeR", tubeR);
    v("ringR", ringR);
  }
};

// A ball: reports where it ends (its own cup, another cup, the drop zone), plays its sounds
// through the limiter and is multiplied or removed by the first special hole it passes.
class BallBeh : public engine::Behaviour {
  ENGINE_OBJECT(BallBeh)

 public:
  engine::Ref<engine::AudioClip> hit;
  engine::Ref<engine::AudioClip> inCup;
  engine::Ref<engine::AudioClip> wrongBall;
  engine::Ref<engine::PhysicMaterial> noBounceMat;  // given to a dropped ball
  engine::Ref<engine::GameObject> duplicateParticale;  // shown on a ball a hole created
  bool canDetect = true;  // still reacts to trigger volumes
  int colId = -1;
  engine::Ref<engine::AudioSource> aS;
  engine::Ref<engine::Rigidbody> rb;
  std::vector<engine::Ref<HoleBeh>> collectecHole;  // special holes already used

  void Awake() override;
  // Colours the ball and counts it in the level (totalBalls and its colour's count).
  void InIt(int colId);
  void OnTriggerEnter(engine::Collider* other) override;
  void OnCollisionEnter(const engine::Collision& collision) override;
  // Waits until the ball's source is silent, then returns the slot of `type`.
  engine::Routine BallSoundComplete(SoundTyp type);

  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
    v("hit", hit);
    v("inCup", inCup);
    v("wrongBall", wrongBall);
    v("noBounceMat", noBounceMat);
    v("duplicateParticale", duplicateParticale);
    v("canDetect", canDetect);
    v("colId", colId);
    v("aS", aS);
    v("rb", rb);
    v("collectecHole", collectecHole);
  }

 private:
  void EnterDropZone();
  void EnterBucket(engine::Collider* trigger);
  void EnterHole(HoleBeh* hole);
  void PlayOwn(SoundTyp type, engine::AudioClip* clip);
};

// A special hole (multiplies or removes the first ball through it) or a plain hole that carries
// balls of its own.
class HoleBeh : public engine::Behaviour {
  ENGINE_OBJECT(HoleBeh)

 public:
  enum class Factor { Multiple = 0, Subtract = 1 };

  engine::Ref<engine::Transform> ballParent;
  engine::Ref<engine::GameObject> Trigger;
  bool tubeHole = false;
  bool isSpecialHole = false;
  bool canDouble = true;  // not fired yet
  engine::Ref<engine::TextMesh> display;
  float PowerLifeTime = 0;  // game seconds the trigger stays after firing
  engine::Ref<engine::SpriteRenderer> spriteRend;
  Factor factor = Factor::Multiple;
  int factorValue = 1;
  bool deActiveCall = false;

  void Start() override;
  void InIt(int col);
  // Once per hole: clears canDouble and switches Trigger off PowerLifeTime seconds later.
  void TriggerDeactive();

  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
    v("ballParent", ballParent);
    v("Trigger", Trigger);
    v("tubeHole", tubeHole);
    v("isSpecialHole", isSpecialHole);
    v("canDouble", canDouble);
    v("display", display);
    v("PowerLifeTime", PowerLifeTime);
    v("spriteRend", spriteRend);
    v("factor", factor);
    v("factorValue", factorValue);
    v("deActiveCall", deActiveCall);
  }

 private:
  engine::Routine SwitchOffTrigger();
};

ENGINE_ENUM_NAMES(HoleBeh::Factor, {HoleBeh::Factor::Multiple, "Multiple"}, {HoleBeh::Factor::Subtract, "Subtract"})

// Left at every dig point: its trigger volumes remove the sand pieces ("RingBlock") they touch,
// and the boxes' closing pieces ("StartColliders") unless ignoreStarCol is set.
class RingBeh : public engine::Behaviour {
  ENGINE_OBJECT(RingBeh)

 public:
  bool ignoreStarCol = false;
  // Made solid when the ring starts.
  std::vector<engine::Ref<engine::BoxCollider>> cols;

  void Start() override;
  void OnTriggerEnter(engine::Collider* other) override;

  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
    v("ignoreStarCol", ignoreStarCol);
    v("cols", cols);
  }
};

// Deactivates its object `wait` game seconds after each time it is enabled.
class SelfDeactive : public engine::Behaviour {
  ENGINE_OBJECT(SelfDeactive)

 public:
  float wait = 1;
  void OnEnable() override;

  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
    v("wait", wait);
  }

 private:
  engine::Routine DeactivateLater();
};

// Destroys its object `time` game seconds after it starts.
class SelfDestory : public engine::Behaviour {
  ENGINE_OBJECT(SelfDestory)

 public:
  float time = 1;
  void Start() override;

  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
    v("time", time);
  }
};

// =============================================================================================
// [SECTION] cups

// A cup of one colour: counts down the balls of its colour it still needs.
class BucketBeh : public engine::Behaviour {
  ENGINE_OBJECT(BucketBeh)

 public:
  engine::Ref<engine::MeshRenderer> bucketR;
  engine::Ref<engine::TextMesh> CountText;
  engine::Ref<engine::ParticleSystem> fillParticales;
  engine::Ref<engine::GameObject> DoneSprite;
  int bucketId = -1;  // colour index
  engine::Ref<engine::Transform> transform;  // its own, cached by InItBucket
  bool isRunning = false;  // a hit jump is playing
  double counter = 0;      // balls of its colour still needed

  void InItBucket(int colId);
  // Quota: round-half-even(float(n / 100) * winPercentage), 0.2 s after the cup is set up.
  engine::Routine SetCounter(int id);
  void UpdateCounter();
  void Jump();
  void JumpGameWin();
  void Complete();
  void OnDestroy() override;

  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
    v("bucketR", bucketR);
    v("CountText", CountText);
    v("fillParticales", fillParticales);
    v("DoneSprite", DoneSprite);
    v("bucketId", bucketId);
    v("transform", transform);
    v("isRunning", isRunning);
    v("counter", counter);
  }

  // The quota rule on its own: n balls of a colour at winPercentage percent.
  static double Quota(int n, double winPercentage);
  // The counter's colour on a cup body of colour `cup`: dark on light cups, white on the rest.
  static engine::Color DigitColourOn(engine::Color cup);

 private:
  void ShowCounter();
};

// =============================================================================================
// [SECTION] HUD

// The gameplay HUD: the tutorial hand with its swipe line and hint, the result star with the
// accuracy text, the level progress bar and the social bar.
class UIManager : public Singleton<UIManager> {
  ENGINE_OBJECT(UIManager)

 public:
  engine::Ref<engine::ui::Image> starImg;  // its parent object is the result display
  engine::Ref<engine::ui::Text> accuracyTxt;
  // The hand; its parent is the hand's screen anchor, whose parent is the tutorial root.
  engine::Ref<engine::Transform> tutHand;
  engine::Ref<engine::Transform> socialBar;
  float handRange = 3;  // swipe distance in the hand's local units
  engine::Ref<engine::ui::Image> lineImg;
  engine::Ref<engine::ui::Image> levelProgress;
  engine::Ref<engine::ui::Text> hintText;
  std::vector<std::string> hints;  // at least one
  bool dontDisableTut = false;
  engine::SequencePtr seq;
  bool toggling = false;
  bool close = true;

  void Start() override;
  void SetTutorial(engine::Vector3 handPos);
  void ShowTutorial();
  void HideTutorial();
  // disable: hide the result display. Otherwise fill the star to `percentage` (0..1) and type
  // "ACCURACY N%" with the accuracy sound.
  void ShowStars(float percentage, bool disable);
  void UpateLevelProgress(int ballsDropped);
  void ToggleSocialButtons();
  void ToggleComplete();
  void StartLine();
  void ResetLine();

  // "ACCURACY " + round-half-even(percentage * 100) + "%".
  static std::string AccuracyText(float percentage);

  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
    v("starImg", starImg);
    v("accuracyTxt", accuracyTxt);
    v("tutHand", tutHand);
    v("socialBar", socialBar);
    v("handRange", handRange);
    v("lineImg", lineImg);
    v("levelProgress", levelProgress);
    v("hintText", hintText);
    v("hints", hints);
    v("dontDisableTut", dontDisableTut);
    v("toggling", toggling);
    v("close", close);
  }

 private:
  engine::GameObject* TutorialRoot() const;
};

// =============================================================================================
// [SECTION] scene content helpers

// Gives its MeshFilter a flat grid of `columns` x `rows` quads, `size` world units wide and high,
// centred on the object and facing -z, with UVs tiled `uvTiles` times. Runs in Awake, before
// DeformPlane caches the mesh; the grid is the object's own mesh.
class GroundGrid : public engine::Behaviour {
  ENGINE_OBJECT(GroundGrid)

 public:
  engine::Vector2 size{9, 10};
  int columns = 128;  // 1..1024
  int rows = 144;     // 1..1024
  engine::Vector2 uvTiles{3, 3};

  void Awake() override;
  static std::unique_ptr<engine::Mesh> MakeGrid(engine::Vector2 size, int columns, int rows, engine::Vector2 uvTiles);
  // Appends the cells c0 .. c1 - 1 of row r of a MakeGrid mesh as one quad of two triangles (one
  // cell: its own two), wound as MakeGrid winds them.
  static void AppendCells(std::vector<std::uint32_t>& out, int columns, int r, int c0, int c1);

  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
    v("size", size);
    v("columns", columns);
    v("rows", rows);
    v("uvTiles", uvTiles);
  }
};

// Fills a rectangle (in the object's local x-y plane, centred on it) with small static box pieces
// tagged "RingBlock", the sand that holds the balls until rings clear it. Built in Awake.
//
// Rings clear the pieces they touch, which alone would leave channel walls stepped like stairs,
// whose flat treads stop a rolling ball on any shallow slope. So the field also follows what was
// dug: Carve (called by SandCut on each ring as it wakes, before its trigger first looks) lowers
// a clearance value at every grid corner (the distance to the nearest dug circle), and each piece
// the circle's edge crosses becomes one box turned to lie along that edge, from the contour
// (found between the corners, as marching squares does) into the sand. The wall is then a chain
// of short flat faces that follows the dug circles, and the ring itself touches only what lies
// wholly inside them. Circles of one stroke (carved in steps no more than `strokeGap` seconds
// apart, at most `joinDistance` radii apart) are joined by the band between them, as the finger
// went: a fast stroke's circles would otherwise leave bowls between them that hold a ball.
//
// Undug sand is not a piece per cell: the field is cut into tiles of `tileColumns` x `tileRows`
// cells, and the whole cells of a tile are held by a few boxes (runs along a row, joined with
// the same runs of the rows above), so the physics world holds a few hundred static boxes
// instead of thousands and a ball on flat sand touches one box instead of a seam between
// several. A carve gives its own piece back to every cell it trims or takes and to every whole
// cell its circle comes near (a ring's trigger takes any piece it touches, so it must never touch
// a box of many cells), and re-fits the boxes of the tiles it touched.
class SandField : public engine::Behaviour {
  ENGINE_OBJECT(SandField)

 public:
  engine::Vector2 size{9, 9};
  float pieceSize = 0.15f;     // world units, edge of one square piece
  float depth = 0.6f;          // extent along z
  engine::Ref<engine::PhysicMaterial> material;
  float strokeGap = 0.07f;     // game seconds: a dig per physics step, a step or two missed
  float joinDistance = 1.25f;  // in radii; beyond it the circles are drawn as separate holes

  void Awake() override;
  void OnDestroy() override;
  int tileColumns = 16;  // cells; 1 x 1 tiles keep a piece per cell
  int tileRows = 4;
  int pieceCount() const { return pieces_; }
  // The boxes now holding sand: merged ones and pieces of their own.
  std::vector<engine::BoxCollider*> boxes() const;

  // Digs a circle of `radius` world units round `worldCenter` (its x and y) out of every field:
  // pieces wholly inside go, pieces its edge crosses are trimmed to the sand outside it.
  static void CarveAll(engine::Vector3 worldCenter, float radius);
  void Carve(engine::Vector3 worldCenter, float radius);
  // The same for every point within `radius` of the segment from `a` to `b` (x and y).
  void CarveBand(engine::Vector2 a, engine::Vector2 b, float radius);

  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
    v("size", size);
    v("pieceSize", pieceSize);
    v("depth", depth);
    v("material", material);
    v("strokeGap", strokeGap);
    v("joinDistance", joinDistance);
    v("tileColumns", tileColumns);
    v("tileRows", tileRows);
  }

 private:
  // Re-fits piece (x, y) to the sand its corners' clearances leave: whole, trimmed or gone.
  void Refit(int x, int y);
  float& clearance(int x, int y) { return clearance_[static_cast<std::size_t>(y) * (nx_ + 1) + x]; }
  // Grid corner (x, y) in world x-y, from corners_ (brought up to date by RefreshCorners).
  engine::Vector2 cornerWorld(int x, int y) const { return corners_[static_cast<std::size_t>(y) * (nx_ + 1) + x]; }
  void RefreshCorners();
  std::size_t cellIndex(int x, int y) const { return static_cast<std::size_t>(y) * nx_ + x; }
  // A box of cells [x0, x1) x [y0, y1), unturned, under the field.
  engine::GameObject* MakeBox(int x0, int y0, int x1, int y1);
  // Whole (no corner dug), never come near a carve, and held by a merged box or a piece of its own.
  bool Mergeable(int x, int y) const;
  // Gives cells of tile (tx, ty) that may no longer be merged a piece of their own (or none when
  // dug), so Refit can trim them; drops boxes something else destroyed.
  void Unmerge(int tx, int ty);
  // Covers the tile's mergeable cells with boxes again, changing nothing when they are the same.
  void Remerge(int tx, int ty);

  struct Box {
    int x0, y0, x1, y1;  // cells [x0, x1) x [y0, y1), at least two
    engine::Ref<engine::GameObject> object;
    bool operator==(const Box& o) const { return x0 == o.x0 && y0 == o.y0 && x1 == o.x1 && y1 == o.y1; }
  };
  static constexpr std::uint8_t kMerged = 1;  // held by a box of its tile
  static constexpr std::uint8_t kNear = 2;    // a carve's circle came near: never merged again

  int pieces_ = 0;
  int nx_ = 0, ny_ = 0;
  int tileColumns_ = 1, tileRows_ = 1;  // as built
  int tilesX_ = 0, tilesY_ = 0;
  float sx_ = 0, sy_ = 0;  // local size of one piece
  std::vector<float> clearance_;  // (nx_ + 1) x (ny_ + 1) grid corners, world units
  std::vector<engine::Ref<engine::GameObject>> cells_;  // nx_ x ny_, row by row: pieces of their own
  std::vector<std::uint8_t> cellFlags_;                 // nx_ x ny_: kMerged, kNear
  std::vector<std::vector<Box>> tiles_;                 // tilesX_ x tilesY_, row by row
  std::vector<Box> wantScratch_, singleScratch_;        // Remerge's, kept for their capacity
  // Every grid corner in world x-y, as of the field's transform at cornersVersion_: a carve reads
  // each of its corners several times.
  std::vector<engine::Vector2> corners_;
  std::uint64_t cornersVersion_ = 0;
  engine::Ref<engine::Transform> edges_;  // unscaled parent of trimmed pieces (they are turned)
  // The last carved circle, to join the next one of the same stroke to it.
  engine::Vector2 lastCenter_{0};
  float lastRadius_ = -1;
  double lastTime_ = -1;
};

// On a ring (or a hole's clearing sphere): when it wakes, carves its sphere collider's circle out
// of the sand (SandField::CarveAll), `margin` wider so the trimmed walls stay clear of the ring's
// own trigger.
class SandCut : public engine::Behaviour {
  ENGINE_OBJECT(SandCut)

 public:
  float margin = 0.02f;  // world units
  void Awake() override;

  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
    v("margin", margin);
  }
};

// =============================================================================================
// [SECTION] registration

// Registers the puzzle's component types and its UI actions. Once per process; safe to repeat.
void RegisterPuzzleTypes();
