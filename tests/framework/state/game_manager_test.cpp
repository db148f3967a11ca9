// GameManager: the objects it makes, its events, and the links to later layers.
#include "framework/audio/audio.h"
#include "framework/flow/flow.h"
#include "framework/framework_fixture.h"
#include "mediation/nimbrel.h"

namespace {

using namespace Tovanworks::Kelvane::Generic;

using Tovanworks::Nimbrel::Nimbrel;

// Writes the calls into one string, so a single comparison shows which came, how often and in what
// order. UpdateScore reads the total from GameManager, which proves that the new score is stored
// before the controller is told.
class RecordingLevelController : public LevelController {
  ENGINE_OBJECT(RecordingLevelController)
 public:
  void GameWin() override { calls += "win "; }
  void GameLoose() override { calls += "loose "; }
  void UpdateScore() override { calls += "score=" + std::to_string(GameManager::Instance().Score) + " "; }
  std::string calls;
};

// The name Singleton in the framework's namespace must be the engine's own template. A second
// template of that name would keep separate instances.
static_assert(std::is_same_v<Singleton<RecordingLevelController>, engine::Singleton<RecordingLevelController>>);

class GameManagerTest : public framework_testing::FrameworkTest {
 protected:
  // Counting needs the full walk, so the callback returns false for a match as well as for a miss;
  // stopping at the first match would hide a duplicate.
  int CountNamed(std::string_view name) {
    int n = 0;
    engine::detail::ForEachLoadedObject(
        [&](engine::GameObject* go) {
          n += go->name() == name;
          return false;
        },
        true);
    return n;
  }
};

// The objects are checked by name and through their static access, and both ways must lead to the
// same component.
TEST_F(GameManagerTest, FirstUseMakesTheFaderObjectAndTheFacadeWhenTheSceneHasNone) {
  engine::LogCapture log;
  GameManager& gm = GameManager::Instance();
  EXPECT_EQ(&gm, &GameManager::Instance());
  EXPECT_EQ(gm.CurrentLevel, 1);
  EXPECT_EQ(gm.NextSceneToLoad, Scenes::SplashScreen);
  EXPECT_EQ(CountNamed("FadeSystem"), 1);
  EXPECT_NE(engine::GameObject::Find("FadeSystem")->GetComponent<FadeSystem>(), nullptr);
  EXPECT_EQ(FadeSystem::Instance(), engine::GameObject::Find("FadeSystem")->GetComponent<FadeSystem>());
  EXPECT_EQ(CountNamed("Nimbrel"), 1);
  EXPECT_NE(engine::GameObject::Find("Nimbrel")->GetComponent<Nimbrel>(), nullptr);
  EXPECT_EQ(Nimbrel::Instance, engine::GameObject::Find("Nimbrel")->GetComponent<Nimbrel>());
}

// The scene's object is called Ads, so a count of 0 for the name Nimbrel shows that the component
// decides and not the object's name.
TEST_F(GameManagerTest, ANimbrelAlreadyInTheSceneMeansOnlyTheFaderIsMade) {
  // Must come before the first use of GameManager, because that use decides what to make.
  LoadScene("First", R"({"objects": [{"name": "Ads", "components": [{"component": "Nimbrel"}]}]})");
  engine::LogCapture quiet;
  GameManager::Instance();
  EXPECT_EQ(CountNamed("FadeSystem"), 1);
  EXPECT_EQ(CountNamed("Nimbrel"), 0);
  EXPECT_EQ(engine::FindObjectsOfType<Nimbrel>().size(), 1u);
}

// Without a controller the score is still kept and each of the three calls warns once. Adding 2 to
// the earlier 5 then gives 7, so UpdateScore adds to the total and does not replace it.
TEST_F(GameManagerTest, LevelEndsAndScoreReachTheLevelControllerOrWarnWithoutOne) {
  engine::LogCapture log;
  GameManager& gm = GameManager::Instance();
  gm.UpdateScore(5);
  gm.GameWin();
  gm.GameLoose();
  EXPECT_EQ(gm.Score, 5);
  EXPECT_EQ(log.Count("without a level controller"), 3u);

  auto* gc = engine::GameObject::Create("Level")->AddComponent<RecordingLevelController>();
  gm.InitializeGC();
  gm.UpdateScore(2);
  gm.GameWin();
  gm.GameLoose();
  EXPECT_EQ(gc->calls, "score=7 win loose ");
}

TEST_F(GameManagerTest, SoundControllerAvailabilityFollowsItsLife) {
  engine::LogCapture quiet;
  GameManager& gm = GameManager::Instance();
  EXPECT_FALSE(gm.IsSFXControllerAvailable());
  engine::GameObject* audio = engine::GameObject::Create("Audio");
  audio->AddComponent<KVN_SFXController>();
  EXPECT_TRUE(gm.IsSFXControllerAvailable());
  engine::Destroy(audio);
  // Lets a frame pass so that the destruction is complete before the check.
  Frame();
  EXPECT_FALSE(gm.IsSFXControllerAvailable());
}

TEST_F(GameManagerTest, StartCounterEventAndStateStartFreshWithEachEngine) {
  engine::LogCapture quiet;
  // Lives in the test and not in the engine, so it outlasts Restart and can show whether the old
  // listener is still called.
  int raised = 0;
  GameManager::Instance().OnStartCounterCompleted.AddListener([&] { ++raised; });
  GameManager::Instance().StartCounterComplete();
  EXPECT_EQ(raised, 1);
  GameManager::Instance().Score = 40;
  GameManager::Instance().InitializeGame();
  // Shows that the instance was set; without this the null check after Restart would prove
  // nothing.
  ASSERT_NE(SaveData::Instance, nullptr);
  Restart();
  EXPECT_EQ(SaveData::Instance, nullptr) << "absent until the first InitializeGame of the new run";
  EXPECT_EQ(GameManager::Instance().Score, 0);
  GameManager::Instance().StartCounterComplete();
  EXPECT_EQ(raised, 1) << "the old run's subscribers are gone";
}

}  // namespace
