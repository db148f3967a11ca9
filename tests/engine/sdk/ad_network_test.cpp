// The desktop test-ad network: answers after the latency, no fill, the drawn card that closes
// itself without a window, the configured order of a rewarded video's last callbacks, the report.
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
