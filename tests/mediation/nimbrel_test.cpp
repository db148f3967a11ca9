// The facade: one per process, the start-up (consent, key, ids from the server), the pacing gate,
// banners, interstitials and rewarded videos over the desktop mediation SDK.
#include "mediation_fixture.h"

namespace {

using namespace mediation_testing;
using Tovanworks::Nimbrel::NB_PrivacyConsent;

class NimbrelTest : public MediationTest {
 protected:
  // A facade whose consent is already settled (a later launch), so StartMediation runs at once.
  Nimbrel* StartedFacade(const std::string& key = "app-key") {
    // An empty key sends start-up down the other path, where the ids are fetched from the server
    // first. An answer file must therefore be written before this helper is called.
    NBSettings::Instance().MEDKEY_Google = key;
    engine::Prefs::SetInt(NB_PrivacyConsent::kPrefKey, 1);
    // Called with a key too, so the endpoints point at the local server in either case. The server
    // itself is started once and reused on later calls.
    Serve();
    Nimbrel* facade = MakeFacade();
    facade->Initialize();
    return facade;
  }
  // Initialisation alone is not enough for tests that show an ad, because the first interstitial
  // arrives later, after its load latency.
  bool Ready(Nimbrel* f) {
    return RunUntil([&] { return f->IsInitialized && Sdk().interstitialReady(); });
  }
};

TEST_F(NimbrelTest, TheFirstFacadeRegistersALaterDuplicateDestroysItselfAndASceneLoadKeepsIt) {
  Nimbrel* first = MakeFacade();
  EXPECT_EQ(Nimbrel::Instance, first);
  engine::GameObject::Create("Second")->AddComponent<Nimbrel>();
  // The duplicate is removed while a frame runs, so the lookup by name has to wait for one.
  Frame();
  EXPECT_EQ(engine::GameObject::Find("Second"), nullptr) << "the duplicate's object is gone";
  EXPECT_EQ(Nimbrel::Instance, first);
  LoadScene("Other", R"({"objects": []})");
  EXPECT_EQ(Nimbrel::Instance, first) << "the facade survives scene loads";
  engine::Destroy(first->gameObject());
  Frame();
  EXPECT_EQ(Nimbrel::Instance, nullptr) << "null while none is registered";
}

TEST_F(NimbrelTest, StartWithAKeySendsConsentAndMetaDataInOrderAndSetsTheTimeScaleToOne) {
  // Any value other than 1 would do; it makes the reset during start-up visible.
  engine::Time::SetTimeScale(0.25f);
  Nimbrel* f = StartedFacade();
  EXPECT_EQ(engine::Time::timeScale(), 1.0f);
  EXPECT_EQ(Sdk().appKey(), "app-key");
  EXPECT_EQ(Sdk().consent(), true);
  using Pair = std::pair<std::string, std::string>;
  // Comparing whole vectors fixes the order and the number of entries as well as the values, so an
  // added or moved flag fails here.
  EXPECT_EQ(Sdk().metaData(), (std::vector<Pair>{{"do_not_sell", "false"},
                                                  {"is_deviceid_optout", "false"},
                                                  {"is_child_directed", "false"},
                                                  {"AdColony_COPPA", "false"},
                                                  {"AppLovin_AgeRestrictedUser", "false"},
                                                  {"UnityAds_coppa", "false"}}));
  int raised = 0;
  // Initialisation finishes in a later frame, so a listener added after Initialize still hears it.
  // The event belongs to the class and the lambda refers to a local counter, hence the removal
  // once the wait is over.
  int id = Nimbrel::OnMediationInitialized.AddListener([&] { ++raised; });
  ASSERT_TRUE(Ready(f));
  Nimbrel::OnMediationInitialized.RemoveListener(id);
  EXPECT_EQ(raised, 1);
  EXPECT_TRUE(Sdk().bannerLoaded()) << "a banner is requested at initialisation";
  EXPECT_FALSE(Sdk().bannerDisplayed()) << "and kept hidden until shown";
  ASSERT_NE(f->gameObject()->GetComponent<Tovanworks::Nimbrel::NB_AdMob>(), nullptr);

  // A second Initialize does nothing: no second consent controller, no second SDK start.
  f->Initialize();
  EXPECT_EQ(f->gameObject()->GetComponents<NB_PrivacyConsent>().size(), 1u);
  EXPECT_EQ(Sdk().initCalls(), 1);
}

TEST_F(NimbrelTest, WithoutConsentTheSdkHearsFalseAndDoNotSellTrue) {
  NBSettings::Instance().MEDKEY_Google = "app-key";
  // 2 is the stored answer for refused consent. It reaches the SDK twice, as consent false and,
  // inverted, as do_not_sell true.
  engine::Prefs::SetInt(NB_PrivacyConsent::kPrefKey, 2);
  Serve();
  MakeFacade()->Initialize();
  EXPECT_EQ(Sdk().consent(), false);
  ASSERT_FALSE(Sdk().metaData().empty());
  EXPECT_EQ(Sdk().metaData().front(), (std::pair<std::string, std::string>{"do_not_sell", "true"}));
}

TEST_F(NimbrelTest, PacingRefusesEarlyInterstitialsAndClosesAgainForTheTimerInRealTime) {
  NBSettings::Instance().TimerValue = 20;
  Nimbrel* f = StartedFacade();
  ASSERT_TRUE(Ready(f));
  // Runs up to 5 s since engine start, however long the wait for readiness took, so the times
  // below are counted from a known point.
  RunSeconds(5 - engine::Time::realtimeSinceStartup());
  {
    engine::LogCapture log;
    EXPECT_FALSE(f->ShowInterstitial(false));
    EXPECT_TRUE(log.Contains("Monivex: Cannot show interstitial before 20 seconds !")) << "the real number, 20";
  }
  // 5 + 16 = 21 s, just past the 20 s timer, so the gate has opened once.
  RunSeconds(16);
  ASSERT_TRUE(Nimbrel::CanShowAd());
  int closed = 0;
  int id = Nimbrel::OnInterstitialAdClosed.AddListener([&] { ++closed; });
  EXPECT_TRUE(f->ShowInterstitial(false));
  // The game nearly stops (a dialog, a pause); the gate still counts real seconds.
  engine::Time::SetTimeScale(0.001f);
  ASSERT_TRUE(RunUntil([&] { return closed == 1; })) << "headless, the shown ad closes itself";
  Nimbrel::OnInterstitialAdClosed.RemoveListener(id);
  const float closedAt = engine::Time::realtimeSinceStartup();
  EXPECT_FALSE(Nimbrel::CanShowAd());
  // The limit of 25 s leaves room for a 20 s wait in real time. Counted in game time at scale
  // 0.001, the same wait would need 20,000 s and run into the limit.
  ASSERT_TRUE(RunUntil([] { return Nimbrel::CanShowAd(); }, 25));
  EXPECT_NEAR(engine::Time::realtimeSinceStartup() - closedAt, 20, 0.1) << "20 s of real time at scale 0.001";
  EXPECT_TRUE(RunUntil([&] { return Sdk().interstitialReady(); })) << "a new one is requested on close";
}

// A reset closes the gate and adds a wait without cancelling those already running. Cancelling
// them would break the last check, since at 14.5 s the newest wait still has 6 s to go.
TEST_F(NimbrelTest, ResetTimersStackAndEachOpensTheGateWhenItsOwnWaitEnds) {
  NBSettings::Instance().TimerValue = 10;
  Nimbrel* f = StartedFacade();
  RunSeconds(4);
  f->ResetAdTimer();  // a second routine, due at 14 s; the first is due at 10 s
  RunSeconds(6.5);
  EXPECT_TRUE(Nimbrel::CanShowAd()) << "the first routine opened the gate at 10 s";
  f->ResetAdTimer();  // due at 20.5 s; the one due at 14 s still waits
  EXPECT_FALSE(Nimbrel::CanShowAd());
  RunSeconds(4);
  EXPECT_TRUE(Nimbrel::CanShowAd()) << "the earlier routine opens it again at 14 s";
}

TEST_F(NimbrelTest, WithTheTimerOffTheGateIsOpenFromTheStartAndAfterCloses) {
  NBSettings::Instance().EnableTimer = false;
  Nimbrel* f = StartedFacade();
  EXPECT_TRUE(Nimbrel::CanShowAd());
  ASSERT_TRUE(Ready(f));
  ASSERT_TRUE(f->ShowInterstitial(false));
  ASSERT_TRUE(RunUntil([&] { return !Network().fullScreenShowing(); }));
  // One more frame lets whatever the close sets off run before the gate is read again.
  Frame();
  EXPECT_TRUE(Nimbrel::CanShowAd());
}

TEST_F(NimbrelTest, ForcedInterstitialsIgnoreTheGateButNotReadiness) {
  Nimbrel* f = StartedFacade();
  {
    engine::LogCapture log;
    // No frame has been stepped since Initialize, so no load can have been answered and the
    // refusal comes from readiness, not from pacing.
    EXPECT_FALSE(f->ShowInterstitial(true)) << "nothing loaded yet";
    EXPECT_TRUE(log.Contains("Interstitial ad not available at this time."));
  }
  ASSERT_TRUE(Ready(f));
  // Shows that the gate is still closed at this moment; otherwise the forced show below would
  // prove nothing about ignoring it.
  EXPECT_FALSE(Nimbrel::CanShowAd());
  EXPECT_TRUE(f->ShowInterstitial(true));
  EXPECT_TRUE(Network().fullScreenShowing());
}

TEST_F(NimbrelTest, ShowBannerBeforeAnyLoadRequestsTwiceAndTheLoadedBannerStaysHidden) {
  Nimbrel* f = StartedFacade();
  // Waits for initialisation only, not for Ready, because by then the banner could have loaded and
  // ShowBanner would take its other path.
  ASSERT_TRUE(RunUntil([&] { return f->IsInitialized; }));
  // The baseline takes in the banner request made at initialisation, so the difference counts
  // ShowBanner's own two.
  const int before = Records("load", "banner");
  // The initialisation's banner has not answered yet: nothing is loaded.
  f->ShowBanner();
  EXPECT_EQ(Records("load", "banner") - before, 2) << "one from the availability check, one from the fallback";
  ASSERT_TRUE(RunUntil([&] { return Sdk().bannerLoaded(); }));
  Frame();
  EXPECT_FALSE(Sdk().bannerDisplayed()) << "hidden until the next ShowBanner";
  f->ShowBanner();
  EXPECT_TRUE(Sdk().bannerDisplayed());
  EXPECT_TRUE(Network().bannerShowing(engine::sdk::DesktopMediationSdk::kNetwork));
  f->HideBanner();
  EXPECT_FALSE(Network().bannerShowing(engine::sdk::DesktopMediationSdk::kNetwork));
}

TEST_F(NimbrelTest, RewardedVideosLoadByThemselvesAndTheRewardComesAfterTheClose) {
  Nimbrel* f = StartedFacade();
  int loaded = 0, completed = 0;
  // Both listeners are added before any frame runs, so the first load cannot be missed.
  int a = Nimbrel::OnRewardedVideoLoaded.AddListener([&] { ++loaded; });
  int b = Nimbrel::OnRewardedVideoCompleted.AddListener([&] {
    ++completed;
    EXPECT_FALSE(Network().fullScreenShowing()) << "closed before rewarded, the SDK's order";
  });
  ASSERT_TRUE(RunUntil([&] { return f->IsRewardedVideoAvailable(); }));
  EXPECT_EQ(loaded, 1);
  f->ShowRewardedVideo();
  // EXPECT lets the test go on after a timeout, so the listeners, which refer to local counters,
  // are still removed below.
  EXPECT_TRUE(RunUntil([&] { return completed == 1; }));
  Nimbrel::OnRewardedVideoLoaded.RemoveListener(a);
  Nimbrel::OnRewardedVideoCompleted.RemoveListener(b);
}

TEST_F(NimbrelTest, AnEmptyKeyFetchesTheIdsAndStartsWithTheTrimmedKeyAndTheFetchedTimer) {
  Answer("nb/fetchServerAdIds.php", kIdsAnswer);
  Nimbrel* f = StartedFacade("");
  EXPECT_FALSE(f->IsInitialized);
  ASSERT_TRUE(RunUntil([&] { return Sdk().initialized(); }));
  // The server's answer holds the key with two spaces on each side; they are gone by the time the
  // SDK gets it.
  EXPECT_EQ(Sdk().appKey(), "fetched-key");
  // The 12 comes from AdTimer in the first line of the answer, the banner record, while the key
  // comes from the second.
  EXPECT_EQ(f->adTimerSeconds(), 12.0f);
  ASSERT_EQ(Requests("/nb/fetchServerAdIds.php").size(), 1u);
  const auto fields = Requests("/nb/fetchServerAdIds.php")[0].fields;
  // The size is asserted before indexing. For the first two fields only the names and their order
  // are checked, for the third also the value.
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(fields[0].first, "Signature");
  EXPECT_EQ(fields[1].first, "ProjectId");
  EXPECT_EQ(fields[2], (std::pair<std::string, std::string>{"Platform", "Google"}));
  EXPECT_EQ(f->gameObject()->GetComponents<Tovanworks::Nimbrel::NB_AdMob>().size(), 1u)
      << "the second pass does not add the adapters again";
}

// Answers the fetch cannot use: the Part's line where it has one, nothing applied, no SDK start.
TEST_F(NimbrelTest, UnusableIdAnswersAreLoggedAndApplyNothing) {
  // The cases run from plain text replies to JSON of the wrong shape. In the fifth the first line
  // is well formed and only the second is bad, and still nothing may be applied.
  struct Case {
    const char* answer;
    const char* logged;
  } cases[] = {
      {"Failed: unknown project", "Monivex: Failed: unknown project"},
      {"Invalid signature", "Monivex: Invalid signature"},
      {"No Data", "Mediation data is not available on the server for this project!"},
      {R"({"Data":[]})", "does not hold two lines"},
      {"{\"Data\":[]}\n{\"Data\":7}", "\"Data\" is not an array"},
      {"<html>gateway</html>\nnope", "not valid JSON"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    // Each case needs a new launch, since a facade from the case before would make the next one a
    // duplicate. The server and its folder stay, so only the answer file is rewritten.
    Relaunch();
    Answer("nb/fetchServerAdIds.php", c.answer);
    // A known value set before start-up, so that a timer taken from a bad answer would show as a
    // change.
    NBSettings::Instance().TimerValue = 20;
    engine::LogCapture log;
    Nimbrel* f = StartedFacade("");
    RunSeconds(2);
    EXPECT_TRUE(log.Contains(c.logged));
    EXPECT_FALSE(Sdk().initialized());
    EXPECT_EQ(NBSettings::Instance().TimerValue, 20.0f);
    EXPECT_EQ(f->mediationFetches(), 1) << "a failed fetch is not retried";
  }
}

TEST_F(NimbrelTest, AnAnswerThatStillLeavesTheKeyEmptyIsRefetchedAtMostThreeTimesAMinuteApart) {
  // Two lines with empty arrays have the right shape, so the answer is accepted, but they bring no
  // key. That leads to a refetch.
  Answer("nb/fetchServerAdIds.php", "{\"Data\":[]}\n{\"Data\":[]}");
  engine::LogCapture log;
  Nimbrel* f = StartedFacade("");
  RunSeconds(5);
  EXPECT_EQ(Requests("/nb/fetchServerAdIds.php").size(), 1u);
  RunSeconds(60);
  EXPECT_EQ(Requests("/nb/fetchServerAdIds.php").size(), 2u) << "the second fetch waits 60 s";
  // Fetches fall at about 0, 60 and 120 s. This run ends at 245 s, well past 180 s, where a fourth
  // would have come.
  RunSeconds(180);
  EXPECT_EQ(Requests("/nb/fetchServerAdIds.php").size(), 3u);
  EXPECT_EQ(f->mediationFetches(), 3);
  EXPECT_TRUE(log.Contains("Mediation key is still empty after 3 fetches"));
}

}  // namespace
