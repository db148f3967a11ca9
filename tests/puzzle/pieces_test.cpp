// Boxes, balls, special holes, rings and cups: what each piece does when something reaches it.
#include "puzzle_fixture.h"

using namespace puzzle_testing;
using engine::Vector3;

class PiecesTest : public PuzzleTest {
 protected:
  void SetUp() override {
    PuzzleTest::SetUp();
    LoadScene("Pieces", Scene({Camera(), Audio(), IdleLevel(), Hud(), Deformer(),
      R"({"name": "DropZone", "tag": "DropZone", "position": [0, -2, 0.5],
          "components": [{"component": "BoxCollider", "isTrigger": true, "size": [4, 0.5, 2]}]})"}));
    Step();
    level = LevelManager::Instance();
    level->StartGame();
  }
  BallBeh* NewBall(Vector3 at, int colour) {
    auto* prefab = engine::Resources::Load<BallBeh>("templates/puzzle/Ball");
    BallBeh* ball = engine::Instantiate(prefab, at, engine::Quaternion(1, 0, 0, 0));
    ball->InIt(colour);
    return ball;
  }
  BucketBeh* NewCup(Vector3 at, int colour) {
    auto* prefab = engine::Resources::Load<BucketBeh>("templates/puzzle/Cup");
    BucketBeh* cup = engine::Instantiate(prefab, at, engine::Quaternion(1, 0, 0, 0));
    cup->InItBucket(colour);
    return cup;
  }
  HoleBeh* NewHole(const char* type, int colour) {
    DeformManager::Instance()->CreateHole({0, 3, 0}, engine::Resources::Load<engine::GameObject>(type), 0.2f, true,
                                          colour);
    auto holes = engine::FindObjectsOfType<HoleBeh>();
    return holes.back();
  }
  engine::Collider* TriggerOf(BucketBeh* cup) {
    return cup->transform->Find("Trigger")->gameObject()->GetComponent<engine::Collider>();
  }
  LevelManager* level = nullptr;
  engine::LogCapture quiet_;  // decided levels warn that no level controller is loaded
};

// A 3 x 5 box makes 15 balls of its colour, counted in totalBalls and in its colour, and shows
// the tutorial hand only when asked.
TEST_F(PiecesTest, BoxFillsItsGrid) {
  auto* prefab = engine::Resources::Load<BoxBeh>("templates/puzzle/Box");
  engine::GameObject* tutorial = engine::GameObject::Find("Tutorial");
  UIManager::Instance()->dontDisableTut = true;  // so SetTutorial leaves a mark we can see
  tutorial->SetActive(false);
  BoxBeh* quiet = engine::Instantiate(prefab, Vector3(-2, 5, 0.5), engine::Quaternion(1, 0, 0, 0));
  quiet->SpawnBox(2, 3, 5, false);
  EXPECT_FALSE(tutorial->activeSelf());
  BoxBeh* box = engine::Instantiate(prefab, Vector3(2, 5, 0.5), engine::Quaternion(1, 0, 0, 0));
  box->SpawnBox(1, 3, 5, true);
  EXPECT_TRUE(tutorial->activeSelf());
  EXPECT_EQ(box->gameObject()->GetComponentsInChildren<BallBeh>().size(), 15u);
  EXPECT_EQ(level->totalBalls, 30);
  EXPECT_EQ(level->ballColorSpecficCount, (std::vector<int>{0, 15, 15, 0}));
  EXPECT_EQ(box->tubeR->sharedMaterial(), level->tubeColors[1].get());
}

// A ball that fell through the drop zone and then lands in a cup counts only as dropped; it is
// made heavy and dead.
TEST_F(PiecesTest, DropZoneThenCupCountsOnlyAsDropped) {
  BucketBeh* cup = NewCup({0, -4, 0.5}, 0);
  BallBeh* ball = NewBall({0, 0, 0.5}, 0);
  Steps(15);  // quota set
  const double counter = cup->counter;
  for (int i = 0; i < 150 && ball->transform()->position().y > -4.5f; ++i) Step();
  ASSERT_LT(ball->transform()->position().y, -3.5f) << "the ball fell through both volumes";
  EXPECT_EQ(level->droppedBalls, 1);
  EXPECT_EQ(level->correctBalls + level->wrongBall, 0);
  EXPECT_EQ(cup->counter, counter);
  EXPECT_FALSE(ball->canDetect);
  EXPECT_EQ(ball->rb->mass(), 300.0f);
  EXPECT_EQ(ball->GetComponent<engine::Collider>()->material(), ball->noBounceMat.get());
}

// Cups: a matching ball lowers the counter (not below 0, still counting as correct), a wrong
// ball never changes it; either makes the cup jump, and a jumping cup ignores further hits.
TEST_F(PiecesTest, CupCountsItsOwnColourOnly) {
  BucketBeh* cup = NewCup({0, -4, 0.5}, 1);
  level->ballColorSpecficCount[1] = 2;
  Steps(15);
  ASSERT_EQ(cup->counter, 2);  // 2 balls at 80 %: 1.6 rounds to 2
  struct Case { int colour; double counter; int correct, wrong; };
  const Case cases[] = {{1, 1, 1, 0}, {0, 1, 1, 1}, {1, 0, 2, 1}, {1, 0, 3, 1}};
  for (const Case& c : cases) {
    BallBeh* ball = NewBall({5, 5, 0.5}, c.colour);
    ball->OnTriggerEnter(TriggerOf(cup));
    EXPECT_EQ(cup->counter, c.counter);
    EXPECT_EQ(level->correctBalls, c.correct);
    EXPECT_EQ(level->wrongBall, c.wrong);
    EXPECT_FALSE(ball->canDetect);
  }
  EXPECT_TRUE(cup->DoneSprite->activeSelf());
  EXPECT_FALSE(cup->CountText->gameObject()->activeSelf());
  EXPECT_TRUE(cup->isRunning);
  Steps(20);
  EXPECT_FALSE(cup->isRunning) << "the jump completes in 0.3 s";
}

// The quota is round-half-even(float(n / 100) * winPercentage).
TEST(QuotaTest, RoundingExamples) {
  struct Case { int n; double pct; double quota; };
  for (Case c : {Case{15, 80, 12}, Case{25, 50, 12}, Case{75, 50, 38}, Case{15, 50, 8}, Case{35, 50, 17},
                 Case{45, 0, 0}, Case{0, 80, 0}})
    EXPECT_EQ(BucketBeh::Quota(c.n, c.pct), c.quota) << c.n << " at " << c.pct;
}

// The quota routine runs 0.2 s after InItBucket and writes the counter text.
TEST_F(PiecesTest, QuotaAppearsAfterAFifthOfASecond) {
  BucketBeh* cup = NewCup({0, -4, 0.5}, 3);
  level->ballColorSpecficCount[3] = 15;
  Steps(9);
  EXPECT_EQ(cup->counter, 0);
  Steps(2);
  EXPECT_EQ(cup->counter, 12);
  EXPECT_EQ(cup->CountText->text(), "12");
}

// The first ball through a special hole fires it once: a multiplying hole adds factorValue - 1
// copies, a subtracting one removes the ball, a factor of 1 only hides the marker. Later balls and
// the copies are not affected, and the trigger switches off PowerLifeTime seconds later.
TEST_F(PiecesTest, SpecialHoleFiresForTheFirstBallOnly) {
  struct Case { const char* hole; HoleBeh::Factor factor; int value; int ballsAfter; int totalAfter; };
  const Case cases[] = {
      {"templates/puzzle/HoleX3", HoleBeh::Factor::Multiple, 3, 4, 4},
      {"templates/puzzle/HoleX2", HoleBeh::Factor::Multiple, 2, 3, 3},
      {"templates/puzzle/HoleMinus1", HoleBeh::Factor::Subtract, 2, 1, 1},
      {"templates/puzzle/HoleX2", HoleBeh::Factor::Multiple, 1, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hole + std::string(" value ") + std::to_string(c.value));
    for (BallBeh* b : engine::FindObjectsOfType<BallBeh>()) engine::DestroyImmediate(b->gameObject());
    level->totalBalls = 0;
    HoleBeh* hole = NewHole(c.hole, 0);
    hole->factorValue = c.value;
    EXPECT_EQ(hole->factor, c.factor);
    engine::Collider* trigger = hole->Trigger->GetComponent<engine::Collider>();
    BallBeh* first = NewBall({-3, 5, 0.5}, 2);
    BallBeh* second = NewBall({3, 5, 0.5}, 2);
    first->OnTriggerEnter(trigger);
    EXPECT_FALSE(hole->canDouble);
    EXPECT_FALSE(hole->spriteRend->enabled());
    for (BallBeh* b : engine::FindObjectsOfType<BallBeh>()) b->OnTriggerEnter(trigger);  // nobody fires it again
    second->OnTriggerEnter(trigger);
    Step();  // destruction takes effect at the end of the frame
    EXPECT_EQ(engine::FindObjectsOfType<BallBeh>().size(), static_cast<std::size_t>(c.ballsAfter));
    EXPECT_EQ(level->totalBalls, c.totalAfter);
    for (BallBeh* b : engine::FindObjectsOfType<BallBeh>()) EXPECT_EQ(b->colId, 2);
    EXPECT_TRUE(hole->Trigger->activeSelf());
    Steps(80);
    EXPECT_FALSE(hole->Trigger->activeSelf()) << "off after PowerLifeTime";
  }
  EXPECT_EQ(level->ballColorSpecficCount[2], 4 + 3 + 2 + 2) << "copies count in their colour";
}

// A special hole's label shows its effect when it starts: "x" and the factor for a multiplying
// hole, "-" and the factor for a subtracting one; a hole that is not special keeps its text.
TEST_F(PiecesTest, HoleLabelShowsItsEffect) {
  struct Case {
    HoleBeh::Factor factor;
    int value;
    bool special;
    const char* text;
  };
  const Case cases[] = {
      {HoleBeh::Factor::Multiple, 2, true, "x2"},
      {HoleBeh::Factor::Multiple, 3, true, "x3"},
      {HoleBeh::Factor::Subtract, 3, true, "-3"},
      {HoleBeh::Factor::Subtract, 1, false, "as it was"},
  };
  for (const Case& c : cases) {
    HoleBeh* hole = NewHole("templates/puzzle/HoleX2", 0);  // starts at the next frame
    ASSERT_NE(hole->display.get(), nullptr);
    hole->factor = c.factor;
    hole->factorValue = c.value;
    hole->isSpecialHole = c.special;
    hole->display->SetText("as it was");
    Step();
    EXPECT_EQ(hole->display->text(), c.text);
  }
}

// A ball that falls out while its hit sound plays gives its slot back at once; the routine
// waiting for the sound returns it again when the sound ends, as the game always has.
TEST_F(PiecesTest, ABallDroppedMidSoundReturnsItsSlot) {
  engine::GameObject* sand = engine::GameObject::Create("Sand");
  sand->SetTag("RingBlock");
  AudioManager* audio = AudioManager::Instance();
  BallBeh* ball = NewBall({0, 5, 0.5}, 0);
  ball->rb->SetUseGravity(false);
  Step();
  ball->rb->SetVelocity({3, 0, 0});
  engine::Collision hitSand;
  hitSand.gameObject = sand;
  ball->OnCollisionEnter(hitSand);
  ASSERT_EQ(audio->currentBallSoundIns, 1);
  ASSERT_TRUE(ball->aS->isPlaying());
  ball->OnTriggerEnter(engine::GameObject::Find("DropZone")->GetComponent<engine::Collider>());
  EXPECT_EQ(audio->currentBallSoundIns, 0);
  EXPECT_EQ(level->droppedBalls, 1);
  Steps(10);
  EXPECT_EQ(audio->currentBallSoundIns, -1);
}

// A copy shows the duplicate effect and asks for the duplicate sound.
TEST_F(PiecesTest, CopyShowsTheDuplicateEffect) {
  HoleBeh* hole = NewHole("templates/puzzle/HoleX2", 1);
  BallBeh* ball = NewBall({0, 5, 0.5}, 1);
  EXPECT_FALSE(ball->duplicateParticale->activeSelf());
  ball->OnTriggerEnter(hole->Trigger->GetComponent<engine::Collider>());
  auto balls = engine::FindObjectsOfType<BallBeh>();
  ASSERT_EQ(balls.size(), 2u);
  BallBeh* copy = balls[0] == ball ? balls[1] : balls[0];
  EXPECT_TRUE(copy->duplicateParticale->activeSelf());
  EXPECT_FALSE(ball->duplicateParticale->activeSelf());
  EXPECT_TRUE(AudioManager::Instance()->duplicate->isPlaying());
}

// Rings remove sand always and a box's closing piece unless told to ignore it; their listed
// colliders turn solid when they start.
TEST_F(PiecesTest, RingsClearSandAndOpenBoxes) {
  auto make = [](const char* name, const char* tag) {
    engine::GameObject* go = engine::GameObject::Create(name);
    go->SetTag(tag);
    return go->AddComponent<engine::BoxCollider>();
  };
  struct Case { const char* tag; bool ignoreStart; bool removed; };
  for (Case c : {Case{"RingBlock", false, true}, Case{"RingBlock", true, true}, Case{"StartColliders", false, true},
                 Case{"StartColliders", true, false}, Case{"Untagged", false, false}}) {
    engine::GameObject* ringGo = engine::GameObject::Create("Ring");
    auto* ring = ringGo->AddComponent<RingBeh>();
    ring->ignoreStarCol = c.ignoreStart;
    engine::BoxCollider* other = make("Other", c.tag);
    ring->OnTriggerEnter(other);
    EXPECT_EQ(other->gameObject()->IsPendingDestroy(), c.removed) << c.tag << " ignore " << c.ignoreStart;
  }
  engine::GameObject* ringGo = engine::GameObject::Create("SolidRing");
  auto* col = ringGo->AddComponent<engine::BoxCollider>();
  col->SetIsTrigger(true);
  auto* ring = ringGo->AddComponent<RingBeh>();
  ring->cols = {col};
  Step();
  EXPECT_FALSE(col->isTrigger());
}

// A hit sound needs a squared speed of at least 5 against sand (exactly 5 sounds), and a free slot.
TEST_F(PiecesTest, HitSoundNeedsSpeed) {
  engine::GameObject* sand = engine::GameObject::Create("Sand");
  sand->SetTag("RingBlock");
  struct Case { engine::Vector3 velocity; bool sounds; };
  for (Case c : {Case{{2, 0.99f, 0}, false}, Case{{2, 1, 0}, true}}) {
    BallBeh* ball = NewBall({0, 5, 0.5}, 0);
    ball->rb->SetUseGravity(false);
    Step();
    ball->rb->SetVelocity(c.velocity);
    engine::Collision hitSand;
    hitSand.gameObject = sand;
    const int before = AudioManager::Instance()->currentBallSoundIns;
    ball->OnCollisionEnter(hitSand);
    EXPECT_EQ(AudioManager::Instance()->currentBallSoundIns - before, c.sounds ? 1 : 0) << c.velocity.y;
    EXPECT_EQ(ball->aS->isPlaying(), c.sounds);
  }
  Steps(10);  // ball_hit lasts 0.08 s; the routine returns the slot
  EXPECT_EQ(AudioManager::Instance()->currentBallSoundIns, 0);
}
