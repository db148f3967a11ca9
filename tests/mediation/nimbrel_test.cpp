// The facade: one per process, kept across loads, and its interstitial pacing gate.
#include "framework/framework_fixture.h"
#include "mediation/nimbrel.h"

namespace {

using Tovanworks::Nimbrel::NBSettings;
using Tovanworks::Nimbrel::Nimbrel;

class NimbrelTest : public framework_testing::FrameworkTest {
 protected:
  Nimbrel* MakeFacade(const std::string& name = "Nimbrel") {
    return engine::GameObject::Create(name)->AddComponent<Nimbrel>();
  }
};

TEST_F(NimbrelTest, TheFirstFacadeRegistersALaterDuplicateDestroysItselfAndASceneLoadKeepsIt) {
  Nimbrel* first = MakeFacade();
  EXPECT_EQ(Nimbrel::Instance, first);
  MakeFacade("Second");
  Frame();
  EXPECT_EQ(engine::GameObject::Find("Second"), nullptr) << "the duplicate's object is gone";
  EXPECT_EQ(Nimbrel::Instance, first);
  LoadScene("Other", R"({"objects": []})");
  EXPECT_EQ(Nimbrel::Instance, first) << "the facade survives scene loads";
  engine::Destroy(first->gameObject());
  Frame();
  EXPECT_EQ(Nimbrel::Instance, nullptr) << "null while none is registered";
}

TEST_F(NimbrelTest, ThePacingGateOpensAfterTheTimerInRealTimeEvenWhenGameTimeNearlyStops) {
  NBSettings::Instance().EnableTimer = true;
  NBSettings::Instance().TimerValue = 20;
  MakeFacade();
  engine::Time::SetTimeScale(0.001f);
  EXPECT_FALSE(Nimbrel::CanShowAd());
  Frames(19 * 60);
  EXPECT_FALSE(Nimbrel::CanShowAd()) << "19 s of real time";
  Frames(61);
  EXPECT_TRUE(Nimbrel::CanShowAd()) << "20 s of real time, whatever the time scale";
}

}  // namespace
