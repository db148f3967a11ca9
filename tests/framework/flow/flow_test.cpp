// Scene flow: the fader's requests and completion, the panel switcher's table, the loading bar,
// the splash wait.
#include "framework/flow/flow.h"
#include "framework/framework_fixture.h"
#include "framework/settings/settings.h"

namespace {

using namespace Tovanworks::Kelvane::Generic;
using Tovanworks::Kelvane::Settings::KVNSettings;
using Tovanworks::Shared::Orientation;
using Tovanworks::Shared::SharedUtils;

// Drives scene changes frame by frame on tiny scenes written as JSON, checking which scene is
// active, which panels are on and what state the fader's animator is in. Most tests bring up the
// game manager first, because the fader comes with it, then load a scene whose components act as
// they wake, so flags and settings they read have to be set before the load. The panels here all
// start inactive, so one that is on was switched on by the controller.
constexpr const char* kPanels = R"({"objects": [
  {"name": "Interface", "components": [{"component": "KVN_InterfaceController",
     "MainMenu": "/Interface/Menu", "PlayerSelection": "/Interface/Players", "GamePlay": "/Interface/Play"}],
   "children": [{"name": "Menu", "active": false}, {"name": "Players", "active": false}, {"name": "Play", "active": false}]}]})";

class FlowTest : public framework_testing::FrameworkTest {
 protected:
  void SetUp() override {
    FrameworkTest::SetUp();
    // Set before anything creates the fader, whose template is chosen by orientation.
    SharedUtils::GameOrientation = Orientation::Portrait;
    engine_log = std::make_unique<engine::LogCapture>();
    engine().RegisterScene("A", R"({"objects": [{"name": "InA"}]})");
    engine().RegisterScene("B", R"({"objects": [{"name": "InB"}]})");
  }
  void TearDown() override {
    // The capture is released before the base fixture tears down the rest.
    engine_log.reset();
    FrameworkTest::TearDown();
  }
  FadeSystem& Fader() {
    // Called only for its effect: it brings up the fader that the next line dereferences.
    GameManager::Instance();
    return *FadeSystem::Instance();
  }
  bool On(const char* path) { return engine::GameObject::Find("Interface")->transform()->Find(path)->gameObject()->activeSelf(); }
  // One letter per active panel, a dash for an inactive one: "M--" is the menu alone, while "M-G"
  // would reveal two panels on at once.
  std::string Panels() { return std::string(On("Menu") ? "M" : "-") + (On("Players") ? "P" : "-") + (On("Play") ? "G" : "-"); }
  std::unique_ptr<engine::LogCapture> engine_log;
};

TEST_F(FlowTest, TwoSceneFadesBeforeTheScreenIsCoveredLoadOnceTheLaterScene) {
  FadeSystem& fader = Fader();
  ASSERT_NE(fader.animator(), nullptr) << "the portrait template brings the animator";
  EXPECT_FLOAT_EQ(fader.animator()->speed, 1.5f) << "the settings' fade speed";
  int loads = 0, covered = 0;
  // Counts real scene changes, while the listener below counts covered screens; two requests must
  // give one of each.
  engine::SceneManager::activeSceneChanged().AddListener([&](engine::Scene*, engine::Scene*) { ++loads; });
  fader.OnSceneLoaded.AddListener([&] { ++covered; });
  fader.LoadScene("A");
  // Few enough frames that the screen is not yet covered, so the second request arrives during the
  // first one's fade.
  Frames(5);
  fader.LoadScene("B");
  EXPECT_EQ(fader.OnSceneLoaded.size(), 3u) << "one completion step per request, plus the test's listener";
  Frames(60);
  EXPECT_EQ(covered, 1) << "the screen was covered once";
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(engine::SceneManager::GetActiveScene()->name(), "B");
  EXPECT_EQ(fader.OnSceneLoaded.size(), 1u) << "both completion steps unsubscribed themselves";
  // A second fade or load left behind by the first request would show up within this extra second.
  Frames(60);
  EXPECT_EQ(fader.animator()->currentState(), "Idle") << "uncovered again, no fade left over";
  EXPECT_EQ(loads, 1);
}

TEST_F(FlowTest, PanelSwitchesFollowTheTableAndStartGamePlayNeverFades) {
  Fader();
  LoadScene("Panels", kPanels);
  auto* ui = KVN_InterfaceController::Instance();
  ASSERT_NE(ui, nullptr);
  EXPECT_EQ(Panels(), "M--");
  // Reached without running a frame, which is how the next check tells an immediate switch from a
  // faded one.
  ui->StartGamePlay();
  EXPECT_EQ(Panels(), "--G") << "at once, although fades are on";
  ui->StartMainMenu(Scenes::GamePlay);
  EXPECT_EQ(Panels(), "--G") << "waits for the fader to cover the screen";
  Frames(30);
  EXPECT_EQ(Panels(), "M--");
  ui->StartPlayerSelection();
  Frames(60);
  EXPECT_EQ(Panels(), "-P-");
  // None of these may start a fade either; the frames that follow give a wrongly queued switch
  // time to happen.
  for (Scenes nothing : {Scenes::MainMenu, Scenes::SplashScreen, Scenes::LoadingScreen}) ui->StartMainMenu(nothing);
  Frames(60);
  EXPECT_EQ(Panels(), "-P-") << "only GamePlay and PlayerSelection lead back to the menu";
  ui->StartMainMenu(Scenes::PlayerSelection);
  Frames(60);
  EXPECT_EQ(Panels(), "M--");
}

TEST_F(FlowTest, WithFadesDisabledSwitchesAreImmediateAndAReloadLoadsDirectly) {
  // Changed before the fader and the interface exist, so both see fades off from the start.
  KVNSettings::Instance().FadeTransition = false;
  Fader();
  LoadScene("Panels", kPanels);
  auto* ui = KVN_InterfaceController::Instance();
  // A scale far from 1, so the check after the switch can only pass if the switch reset it.
  engine::Time::SetTimeScale(0.01f);
  ui->StartMainMenu(Scenes::GamePlay);
  EXPECT_FLOAT_EQ(engine::Time::timeScale(), 1) << "every switch restores the default time scale";
  ui->StartPlayerSelection();
  EXPECT_EQ(Panels(), "-P-");
  // The reloaded scene has the same name, so only the change of object shows that a reload took
  // place. The old pointer is compared, not dereferenced.
  engine::Scene* before = engine::SceneManager::GetActiveScene();
  ui->ReloadMainMenu(true);
  Frame();
  EXPECT_NE(engine::SceneManager::GetActiveScene(), before);
  EXPECT_EQ(engine::SceneManager::GetActiveScene()->name(), "Panels");
  EXPECT_EQ(Panels(), "M--");
  EXPECT_EQ(Fader().animator()->currentState(), "Idle") << "the fader was never asked";
}

TEST_F(FlowTest, ReloadFlagOpensTheGamePlayPanelAndASecondControllerChangesNothing) {
  Fader();
  // Must be set before the scene loads: the controller reads the flag as it wakes and opens
  // gameplay instead of the menu.
  GameManager::Instance().ReloadGame = true;
  LoadScene("Panels", kPanels);
  EXPECT_EQ(Panels(), "--G");
  EXPECT_FALSE(GameManager::Instance().ReloadGame) << "read and cleared";
  auto* first = KVN_InterfaceController::Instance();
  engine::GameObject* other = engine::GameObject::Create("Other");
  engine::GameObject::Create("Menu2")->transform()->SetParent(other->transform());
  other->SetActive(false);
  auto* second = other->AddComponent<KVN_InterfaceController>();
  // Points the second controller at the first one's menu panel. If it ran its own opening switch,
  // the menu would light up and the last check would no longer read "--G".
  second->MainMenu = engine::GameObject::Find("Interface")->transform()->Find("Menu")->gameObject();
  other->SetActive(true);  // wakes now, with its panels set
  EXPECT_EQ(KVN_InterfaceController::Instance(), first);
  EXPECT_EQ(Panels(), "--G");
}

TEST_F(FlowTest, LoadingBarNeverActivatesBeforeTheLoadReportsNinetyPercent) {
  // The formula frame by frame, with the load's progress held below 0.9.
  for (float p : {0.0f, 0.45f, 0.89f}) {
    float f = 0;
    bool activate = false;
    // StepFill takes the current fill and returns the next, so the caller carries it along. The
    // cap of 100000 steps is the whole test here: activation must not come however long the load
    // stalls.
    for (int i = 0; i < 100000 && !activate; ++i) f = KVN_LoadingScreen::StepFill(f, 1.0f / 60, p, false, &activate);
    EXPECT_FALSE(activate) << "progress " << p;
    if (p < 0.8f) EXPECT_LT(f, 0.8f);
    // Only 0.89 gets here: past 0.8 the fill no longer stops at the load's progress but creeps on
    // towards 1, leaving the load itself as the one thing holding activation back.
    if (p > 0.8f) {
      EXPECT_GT(f, 0.98f) << "the bar ran ahead to (nearly) full";
      KVN_LoadingScreen::StepFill(f, 1.0f / 60, 0.9f, false, &activate);
      EXPECT_TRUE(activate) << "a full bar still activates once the load reaches 0.9";
    }
  }
  // Held at 0.9 the fill passes 0.8, then runs towards 1 and activates at 0.98.
  float f = 0;
  bool activate = false;
  int frames = 0;
  // The cap turns a bar that never activates into a failed check instead of an endless loop.
  while (!activate && frames < 10000) {
    f = KVN_LoadingScreen::StepFill(f, 1.0f / 60, 0.9f, false, &activate);
    ++frames;
  }
  EXPECT_TRUE(activate);
  EXPECT_GE(f, 0.98f);
  // Starts as true so that the false below proves the call wrote the flag. The true passed as
  // fourth argument says activation has already happened.
  bool again = true;
  KVN_LoadingScreen::StepFill(f, 1.0f / 60, 0.9f, true, &again);
  EXPECT_FALSE(again) << "once only";
  // Big or negative steps are clamped: one huge frame lands on the load's progress, not past it.
  EXPECT_FLOAT_EQ(KVN_LoadingScreen::StepFill(0, 50, 0.45f, false, &again), 0.45f);
  EXPECT_FLOAT_EQ(KVN_LoadingScreen::StepFill(0.5f, -1, 0.9f, false, &again), 0.5f);
}

TEST_F(FlowTest, LoadingSceneLoadsTheNextSceneBehindTheBarThenFades) {
  Fader();
  // The loading screen takes its target from here, so it is set before that scene loads.
  GameManager::Instance().NextSceneToLoad = Scenes::GamePlay;
  engine().RegisterScene("GamePlay", R"({"objects": [{"name": "Level"}]})");
  LoadScene("Loading", R"({"objects": [{"name": "L", "components": [{"component": "KVN_LoadingScreen",
      "DelayTime": 0.5, "LoadingBar": "/L/Bar", "LoadingBarFill": "/L/Bar/Fill", "LoadingIcon": "/L/Icon"}],
      "children": [{"name": "Bar", "active": false, "children": [{"name": "Fill", "components": [
        {"component": "Image", "type": "Filled", "fillAmount": 0.7}]}]}, {"name": "Icon"}]}]})");
  auto* screen = engine::FindObjectOfType<KVN_LoadingScreen>();
  Frame();
  EXPECT_FALSE(screen->LoadingIcon->activeSelf());
  EXPECT_TRUE(screen->LoadingBar->activeSelf());
  // The scene gives the fill 0.7, so zero shows that the screen empties the bar on starting.
  EXPECT_FLOAT_EQ(screen->LoadingBarFill->fillAmount(), 0);
  // 21 frames so far, about 0.35 s, are inside the 0.5 s delay; the next 20 bring it to about 0.68
  // s and past it.
  Frames(20);
  EXPECT_EQ(screen->Async, nullptr) << "the load waits DelayTime";
  Frames(20);
  ASSERT_NE(screen->Async, nullptr);
  // The load may finish in the background, but the scene must not switch before the bar has
  // filled.
  EXPECT_FALSE(screen->Async->allowSceneActivation);
  int frames = 0;
  while (engine::SceneManager::GetActiveScene()->name() == "Loading" && frames < 2000) {
    Frame();
    ++frames;
  }
  EXPECT_EQ(engine::SceneManager::GetActiveScene()->name(), "GamePlay");
  EXPECT_GT(frames, 60) << "at least the second of game time after the activation started";
}

TEST_F(FlowTest, SplashShowsTheBrandLogoAndLoadsGamePlayAfterItsWait) {
  engine().RegisterScene("GamePlay", R"({"objects": [{"name": "Level"}]})");
  // A rate other than 60, so the check below shows that the splash sets it.
  engine::Application::SetTargetFrameRate(30);
  // The fader is not requested by the test: the splash has to bring up the game manager itself, or
  // the lookups below find nothing.
  LoadScene("SplashScreen", R"({"objects": [{"name": "S", "components": [{"component": "KVN_SplashScreen",
      "BrandLogo": "/S/Logo"}], "children": [{"name": "Logo", "components": [{"component": "Image"}]}]}]})");
  Frame();
  EXPECT_EQ(engine::Application::targetFrameRate(), 60);
  EXPECT_NE(engine::GameObject::Find("Logo")->GetComponent<engine::ui::Image>()->sprite.get(), nullptr)
      << KVNSettings::GetBrandLogoPath();
  ASSERT_NE(SaveData::Instance, nullptr) << "the splash loads the game state";
  // With the frame above this makes 171 frames, about 2.85 s, just short of the wait. The 60 after
  // it leave room for the rest of the wait and the fade to cover the screen.
  Frames(170);
  EXPECT_EQ(FadeSystem::Instance()->animator()->currentState(), "Idle") << "2.9 s: still waiting";
  Frames(60);
  EXPECT_EQ(engine::SceneManager::GetActiveScene()->name(), "GamePlay");
}

TEST_F(FlowTest, EveryBrandHasALogo) {
  // The brands are listed by hand, so a new one has to be added here to be checked. The path ends
  // in the enumerator's name, so renaming one means renaming its logo too.
  for (auto brand : {Tovanworks::Shared::Brands::Aldmoor, Tovanworks::Shared::Brands::Brisklane,
                     Tovanworks::Shared::Brands::Cobalin, Tovanworks::Shared::Brands::Duskwel,
                     Tovanworks::Shared::Brands::Emberlyn, Tovanworks::Shared::Brands::Fernholt})
    EXPECT_TRUE(engine::Resources::Exists("Tovanworks/BrandLogo/" + engine::EnumToString(brand)))
        << engine::EnumToString(brand);
}

TEST_F(FlowTest, FrameRateCounterIsOffOnProductionAndAnUnknownSceneIsNamedOnce) {
  constexpr const char* kScene = R"({"objects": [{"name": "Interface", "components": [{"component": "KVN_InterfaceController"}]},
      {"name": "Fps", "components": [{"component": "FrameRateCounter"}]}]})";
  LoadScene("Testing", kScene);
  Frame();
  EXPECT_TRUE(engine::FindObjectOfType<FrameRateCounter>(true)->gameObject()->activeSelf());
  // The stage is changed between the two loads because the counter of the new scene decides on it
  // when it starts.
  engine::ReadFields(KVNSettings::Instance(), engine::Json{{"ProjectStage", "PRODUCTION"}});
  LoadScene("Production", kScene);
  Frame();
  // Passing true includes inactive objects; without it a counter that has switched itself off
  // would not be found.
  EXPECT_FALSE(engine::FindObjectOfType<FrameRateCounter>(true)->gameObject()->activeSelf());

  engine::LogCapture log;
  Fader().LoadScene("NoSuchScene");
  // Two seconds, enough to cover the screen, fail to load and uncover it again.
  Frames(120);
  EXPECT_EQ(log.Count("NoSuchScene"), 1u);
  EXPECT_EQ(engine::SceneManager::GetActiveScene()->name(), "Production") << "nothing else is attempted";
  EXPECT_EQ(Fader().animator()->currentState(), "Idle") << "the screen is uncovered again";
}

// Uses a scratch resource folder in place of the shipped one, so the fader's template is absent.
// Nothing from FlowTest's setup applies; the test starts the engine and picks the orientation
// itself.
class MissingFaderTest : public framework_testing::ScratchResourcesTest {};

TEST_F(MissingFaderTest, AMissingTemplateIsNamedOnceAndRequestsGoNowhere) {
  Start();
  engine::LogCapture log;
  // Chosen before the game manager creates the fader, so the missing template is reported under
  // its landscape name.
  SharedUtils::GameOrientation = Orientation::Landscape;
  GameManager::Instance();
  FadeSystem* fader = FadeSystem::Instance();
  ASSERT_NE(fader, nullptr);
  EXPECT_EQ(fader->animator(), nullptr);
  engine_->RegisterScene("A", R"({"objects": []})");
  engine_->LoadSceneNow("A");
  // Repeated requests must neither crash without an animator nor report the template again.
  for (int i = 0; i < 3; ++i) fader->LoadScene("A");
  engine_->RunFrames(120);
  EXPECT_EQ(log.Count("Fader (Landscape)"), 1u);
  // The orientation is static and outlives this test, so it is put back for the ones that follow.
  SharedUtils::ResetToInitialValues();
}

}  // namespace
