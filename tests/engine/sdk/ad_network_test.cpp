// The desktop test-ad network: answers after the latency, no fill, the drawn card that closes
// itself without a window, game time standing still under a full-screen ad, the configured order
// of a rewarded video's last callbacks, the report.
#include "engine/sdk/sdk.h"
#include "support/engine_fixture.h"

namespace {

using namespace engine::sdk;

class AdNetworkTest : public testing_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    RegisterSdkTypes();
    TestAdNetwork& c = TestAdServer::Get().config();
    c.LoadLatency = 1;
    c.ClosableAfter = 2;
    c.RewardedLength = 4;
    c.FillRate = 1;
  }
  TestAdServer& Net() { return TestAdServer::Get(); }
  DesktopMediationSdk& Sdk() { return dynamic_cast<DesktopMediationSdk&>(Mediation()); }
};

TEST_F(AdNetworkTest, ALoadAnswersAfterItsLatencyAndWithoutFillEveryRequestFails) {
  std::vector<double> answered;
  Net().Load("interstitial", "n", "p", [&](bool filled) {
    EXPECT_TRUE(filled);
    answered.push_back(engine::Time::realtimeSinceStartupAsDouble());
  });
  Frames(50);
  EXPECT_TRUE(answered.empty()) << "0.83 s: still on the way";
  Frames(15);
  ASSERT_EQ(answered.size(), 1u);
  EXPECT_NEAR(answered[0], 1.0, 1.0 / 60 + 1e-9);

  Net().config().FillRate = 0;
  int failed = 0;
  for (int i = 0; i < 20; ++i) Net().Load("banner", "n", "p", [&](bool filled) { failed += !filled; });
  Frames(70);
  EXPECT_EQ(failed, 20);
  const auto& ads = engine().report()["ads"];
  ASSERT_TRUE(ads.is_array());
  EXPECT_EQ(ads.back()["event"], "failed");
  EXPECT_EQ(ads.back()["format"], "banner");
  EXPECT_EQ(ads.back()["detail"], "no fill");
  EXPECT_EQ(Net().LoadsBetween(0, 10), 21);
}

TEST_F(AdNetworkTest, AShownCardTakesThePointerAndClosesItselfWithoutAWindow) {
  bool closed = false;
  ASSERT_TRUE(Net().ShowFullScreen({"interstitial", "n", "p", 2}, [&](bool) { closed = true; }));
  EXPECT_FALSE(Net().ShowFullScreen({"app-open", "n", "p", 2}, nullptr)) << "one full-screen ad at a time";
  Frames(60);
  EXPECT_FALSE(Net().closeButtonCenter()) << "the close button comes after the countdown";
  EXPECT_FALSE(closed);
  Frames(70);
  EXPECT_TRUE(closed);
  EXPECT_FALSE(Net().fullScreenShowing());
}

// A phone stops the app under a full-screen ad, so a game-time countdown (the revive offer) must
// not run out behind it; the game's own time scale must come back as the game left it.
TEST_F(AdNetworkTest, GameTimeStandsStillUnderAFullScreenAdAndRunsOnAtTheGamesScaleAfter) {
  struct Case {
    const char* name;
    float scale;        // the game's time scale when the ad opens
    float setDuringAd;  // <0: the game leaves it; else what the game sets while the ad shows
    float after;        // game seconds per real second once the ad has closed
  };
  const Case cases[] = {
      {"normal speed", 1, -1, 1},
      {"a paused game stays paused", 0, -1, 0},
      {"slow motion comes back", 0.5f, -1, 0.5f},
      {"a scale set under the ad is the one after it", 1, 0.25f, 0.25f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine::Time::SetTimeScale(c.scale);
    Frames(10);
    const double opened = engine::Time::timeAsDouble();
    double atClose = -1;
    ASSERT_TRUE(Net().ShowFullScreen({"interstitial", "n", "p", 2}, [&](bool) { atClose = engine::Time::timeAsDouble(); }));
    Frames(60);
    EXPECT_TRUE(engine::Time::gameTimeHeld());
    EXPECT_FLOAT_EQ(engine::Time::timeScale(), c.scale) << "the hold does not touch the game's scale";
    if (c.setDuringAd >= 0) engine::Time::SetTimeScale(c.setDuringAd);
    Frames(70);  // past the 2 s countdown: the card closes itself
    ASSERT_GE(atClose, 0) << "closed";
    EXPECT_DOUBLE_EQ(atClose, opened) << "not a frame of game time under the ad";
    EXPECT_FALSE(engine::Time::gameTimeHeld());
    const double before = engine::Time::timeAsDouble();
    Frames(60);
    EXPECT_NEAR(engine::Time::timeAsDouble() - before, c.after, 1e-6) << "runs on at once, no catch-up";
  }
}

TEST_F(AdNetworkTest, GameTimeStaysStillAcrossBackToBackAdsAndAnOuterHold) {
  Sdk().Init("key");
  Frames(120);  // the SDK is up and its rewarded video has loaded
  ASSERT_TRUE(Sdk().IsRewardedVideoAvailable());
  // An interstitial whose close opens the rewarded video at once, while another hold (a second
  // cover of the app) was taken before either and outlives both.
  auto outer = std::make_unique<engine::GameTimeHold>();
  const double still = engine::Time::timeAsDouble();
  bool rewardedClosed = false;
  Sdk().rewardedVideoOnAdClosed.AddListener([&](const AdInfo&) { rewardedClosed = true; });
  ASSERT_TRUE(Net().ShowFullScreen({"interstitial", "n", "p", 2}, [&](bool) { Sdk().ShowRewardedVideo(); }));
  Frames(140);
  EXPECT_TRUE(Net().fullScreenShowing()) << "the rewarded video followed the interstitial";
  Frames(300);
  ASSERT_TRUE(rewardedClosed);
  EXPECT_DOUBLE_EQ(engine::Time::timeAsDouble(), still) << "the outer hold is still taken";
  outer.reset();
  Frames(60);
  EXPECT_NEAR(engine::Time::timeAsDouble() - still, 1.0, 1e-6);

  // The same sequence without the outer hold: still over both ads, moving after the second.
  double atSecondClose = -1;
  const double from = engine::Time::timeAsDouble();
  ASSERT_TRUE(Net().ShowFullScreen({"interstitial", "n", "p", 1}, [&](bool) {
    EXPECT_TRUE(Net().ShowFullScreen({"app-open", "n", "p", 1},
                                     [&](bool) { atSecondClose = engine::Time::timeAsDouble(); }));
  }));
  Frames(125);  // 1 s each
  ASSERT_GE(atSecondClose, 0);
  EXPECT_DOUBLE_EQ(atSecondClose, from);
  const double after = engine::Time::timeAsDouble();
  Frames(30);
  EXPECT_NEAR(engine::Time::timeAsDouble() - after, 0.5, 1e-6);
}

TEST_F(AdNetworkTest, TheRewardedCallbacksComeInTheConfiguredOrder) {
  for (const char* order : {"ClosedThenRewarded", "RewardedThenClosed"}) {
    SCOPED_TRACE(order);
    TearDownEngineKeepingData();
    RegisterSdkTypes();
    Net().config().RewardedCallbackOrder = order;
    Net().config().LoadLatency = 0.5f;
    Net().config().RewardedLength = 1;
    std::string calls;
    Sdk().onSdkInitializationCompleted.AddListener([&] { calls += "init "; });
    Sdk().rewardedVideoOnAdClosed.AddListener([&](const AdInfo&) { calls += "closed "; });
    Sdk().rewardedVideoOnAdRewarded.AddListener([&](const Placement&, const AdInfo&) { calls += "rewarded "; });
    Sdk().Init("key");
    Frames(120);
    ASSERT_TRUE(Sdk().IsRewardedVideoAvailable());
    Sdk().ShowRewardedVideo();
    Frames(120);
    EXPECT_EQ(calls, std::string(order) == "ClosedThenRewarded" ? "init closed rewarded " : "init rewarded closed ");
  }
}

TEST_F(AdNetworkTest, ARewardedVideoLeftEarlyGrantsNothing) {
  Net().config().Completes = false;
  int rewards = 0, closes = 0;
  Sdk().rewardedVideoOnAdClosed.AddListener([&](const AdInfo&) { ++closes; });
  Sdk().rewardedVideoOnAdRewarded.AddListener([&](const Placement&, const AdInfo&) { ++rewards; });
  Sdk().Init("key");
  Frames(150);
  Sdk().ShowRewardedVideo();
  Frames(300);
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(rewards, 0);
}

}  // namespace
