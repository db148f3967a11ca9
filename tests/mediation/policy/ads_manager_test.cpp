// The placement policy: the decision table, the checks' order and texts, the house-ad rotation
// counter kept in the save file, and which "Both" decisions try the house ad before the network.
#include "framework/framework_fixture.h"
#include "houseads/tovan_ads.h"
#include "mediation/nimbrel.h"
#include "mediation/policy/policy.h"

namespace {

using namespace Tovanworks::Kelvane::Generic;
using Tovanworks::Kelvane::Settings::AdPlacements;
using Tovanworks::Kelvane::Settings::KVNSettings;
using Tovanworks::Nimbrel::NBSettings;
using Tovanworks::Nimbrel::Nimbrel;
using Tovanworks::Shared::PlacementNames;
using Tovanworks::Shared::PlacementTypes;
using Tovanworks::Shared::SharedUtils;

class AdsManagerTest : public framework_testing::FrameworkTest {
 protected:
  void SetUp() override {
    FrameworkTest::SetUp();
    SharedUtils::EnableLogs = true;
    log = std::make_unique<engine::LogCapture>();
    KVNSettings::Instance().EnableAdvertisements = true;
    KVNSettings::Instance().EnableCrossPromo = true;
  }
  void TearDown() override {
    log.reset();
    FrameworkTest::TearDown();
  }
  void Placements(std::vector<AdPlacements> table) { KVNSettings::OverridePlacements(std::move(table)); }
  // The facade made by GameManager, reporting itself initialised.
  void InitializedFacade() {
    GameManager::Instance().InitializeGame();
    ASSERT_NE(Nimbrel::Instance, nullptr);
    Nimbrel::Instance->IsInitialized = true;
  }
  std::unique_ptr<engine::LogCapture> log;
};

TEST_F(AdsManagerTest, DecisionTableBeforeAnyAdIsAsked) {
  Placements({{false, PlacementNames::MainMenu, PlacementTypes::Network},
              {true, PlacementNames::PauseScreen, PlacementTypes::Network}});
  EXPECT_FALSE(AdsManager::ShowAds(PlacementNames::LevelFailed));
  EXPECT_TRUE(log->Contains("Kelvane: Placement not defined for LevelFailed in KVNSettings !"));
  EXPECT_TRUE(AdsManager::ShowAds(PlacementNames::MainMenu));
  EXPECT_TRUE(log->Contains("Kelvane: Ads are turned off for this Placement !"));
  // A network placement without a facade: the availability warning, and nothing else.
  log->Clear();
  EXPECT_TRUE(AdsManager::ShowAds(PlacementNames::PauseScreen));
  EXPECT_TRUE(log->Contains("Kelvane: Nimbrel Instance Not Available !"));
  EXPECT_FALSE(log->Contains("Show Advertisement Called"));
  KVNSettings::Instance().EnableAdvertisements = false;
  EXPECT_TRUE(AdsManager::ShowAds(PlacementNames::MainMenu)) << "the project switch comes before the placement's";
  EXPECT_TRUE(log->Contains("Kelvane: Ads are turned off for this Project !"));
}

TEST_F(AdsManagerTest, CheckOrderDecidesWhichWarningsAppear) {
  KVNSettings::Instance().EnableCrossPromo = false;
  AdsManager::ShowCrosspromoNativeAd();
  EXPECT_TRUE(log->lines().empty()) << "cross-promotion is tested first: no facade warning";
  AdsManager::ShowCrosspromoIcon();
  EXPECT_TRUE(log->Contains("Nimbrel Instance Not Available !")) << "availability is tested first";
  log->Clear();
  GameManager::Instance();
  ASSERT_NE(Nimbrel::Instance, nullptr);
  AdsManager::ShowBanner(PlacementNames::MainMenu);
  EXPECT_TRUE(log->Contains("Kelvane: Nimbrel Instance Not Initialized !"));
  EXPECT_FALSE(log->Contains("Show Banner Called"));
}

TEST_F(AdsManagerTest, BothPlacementsWithCrossPromotionOffGoToTheNetworkAndLeaveTheCounter) {
  InitializedFacade();
  KVNSettings::Instance().EnableCrossPromo = false;
  Placements({{true, PlacementNames::LevelComplete, PlacementTypes::Both},
              {true, PlacementNames::LevelFailed, PlacementTypes::CrossPromo}});
  SaveData::Instance->TovanAdsConditionalCounter = 3;
  AdsManager::ShowAds(PlacementNames::LevelComplete);
  EXPECT_TRUE(log->Contains("Kelvane: Show Advertisement Called ----------> Placement Name : LevelComplete"));
  EXPECT_EQ(SaveData::Instance->TovanAdsConditionalCounter, 3);
  log->Clear();
  AdsManager::ShowAds(PlacementNames::LevelFailed);
  EXPECT_FALSE(log->Contains("Show Advertisement Called")) << "a house placement has no network fallback here";
}

TEST_F(AdsManagerTest, RotationCounterOverTwelveDecisionsIsSavedAcrossARestart) {
  InitializedFacade();
  Placements({{true, PlacementNames::LevelComplete, PlacementTypes::Both}});
  // The counter each decision finds, from a fresh save (0): house attempts where it is 0 or 5.
  std::vector<int> found;
  for (int i = 0; i < 12; ++i) {
    if (i == 6) {
      Restart();
      SharedUtils::EnableLogs = true;
      KVNSettings::Instance().EnableAdvertisements = true;
      KVNSettings::Instance().EnableCrossPromo = true;
      Placements({{true, PlacementNames::LevelComplete, PlacementTypes::Both}});
      InitializedFacade();
    }
    found.push_back(SaveData::Instance->TovanAdsConditionalCounter);
    AdsManager::ShowAds(PlacementNames::LevelComplete);
  }
  EXPECT_EQ(found, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5}));
  EXPECT_EQ(SaveData::Instance->TovanAdsConditionalCounter, 6);
  int houseAttempts = 0;
  for (int c : found) houseAttempts += c % 5 == 0;
  EXPECT_EQ(houseAttempts, 3) << "the first request of a fresh save, then once in every six";
  Restart();
  GameManager::Instance().InitializeGame();
  EXPECT_EQ(SaveData::Instance->TovanAdsConditionalCounter, 6) << "in the save file";
}


// With the house-ad system up but no house interstitial ready, a house attempt asks the facade for
// the house interstitial video, then the house interstitial, and falls back to the paced network
// interstitial. With the pacing gate closed (the first 20 s of a launch) both house asks say so in
// the log, which tells house attempts from plain network decisions.
TEST_F(AdsManagerTest, BothDecisionsTryTheHouseAdOnceInSixAndOtherwiseGoToTheNetwork) {
  const std::string houseRefused = "Monivex: Cannot show crosspromo interstitial before 30 seconds !";
  const std::string network = "Kelvane: Show Advertisement Called ----------> Placement Name : LevelComplete";
  auto launch = [&] {
    SharedUtils::EnableLogs = true;
    KVNSettings::Instance().EnableAdvertisements = true;
    KVNSettings::Instance().EnableCrossPromo = true;
    Placements({{true, PlacementNames::LevelComplete, PlacementTypes::Both}});
    InitializedFacade();
    Nimbrel* f = Nimbrel::Instance;
    f->_TovanAds = f->gameObject()->AddComponent<Tovanworks::TovanAds::TovanAds>();
    f->IsCrosspromoInitialized = true;  // up, with nothing ready
    ASSERT_FALSE(Nimbrel::CanShowAd()) << "the gate is closed for the launch's first seconds";
  };
  launch();
  std::string paths;  // H: house attempt, then the network; N: network only
  for (int i = 0; i < 12; ++i) {
    if (i == 6) {
      Restart();
      log = std::make_unique<engine::LogCapture>();
      launch();
    }
    log->Clear();
    AdsManager::ShowAds(PlacementNames::LevelComplete);
    const std::size_t refused = log->Count(houseRefused);
    EXPECT_TRUE(refused == 0 || refused == 2) << "decision " << i << ": video, then interstitial";
    EXPECT_EQ(log->Count(network), 1u) << "decision " << i << ": every decision ends at the network";
    EXPECT_FALSE(log->Contains("Hide Banner Called")) << "no house ad showed, so the banner stays";
    paths += refused ? 'H' : 'N';
    if (i == 0) {  // the order inside a house attempt
      std::vector<std::string> texts;
      for (const auto& l : log->lines()) texts.push_back(l.text);
      ASSERT_GE(texts.size(), 4u);
      EXPECT_EQ(texts[0], houseRefused);
      EXPECT_EQ(texts[1], houseRefused);
      EXPECT_EQ(texts[2], network);
      EXPECT_EQ(texts[3], "Monivex: Cannot show interstitial before 20 seconds !") << "the paced network interstitial";
    }
  }
  // Counters 0 (a fresh save), 1..6, then across the restart 1..5: house at 0 and at each 5.
  EXPECT_EQ(paths, "HNNNNHNNNNNH");
  EXPECT_EQ(SaveData::Instance->TovanAdsConditionalCounter, 6);

  // The gate open and still nothing ready: the house attempt falls through to a network request at
  // once, without a word from the house side, and the counter moves on as always.
  NBSettings::Instance().EnableTimer = false;
  Nimbrel::Instance->ResetAdTimer();
  ASSERT_TRUE(Nimbrel::CanShowAd());
  SaveData::Instance->TovanAdsConditionalCounter = 5;
  log->Clear();
  AdsManager::ShowAds(PlacementNames::LevelComplete);
  EXPECT_FALSE(log->Contains("crosspromo")) << "readiness refuses silently";
  EXPECT_FALSE(log->Contains("CrossPromo Interstitial"));
  EXPECT_EQ(log->Count(network), 1u);
  EXPECT_EQ(SaveData::Instance->TovanAdsConditionalCounter, 6);
  Restart();
  GameManager::Instance().InitializeGame();
  EXPECT_EQ(SaveData::Instance->TovanAdsConditionalCounter, 6) << "saved with the decision";
}

}  // namespace
