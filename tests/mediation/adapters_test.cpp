// The AdMob adapter's app-open cycle and requests, the analytics mapping, audio-ad pacing, and a
// network without fill.
#include <fstream>

#include "mediation/adapters/analytics.h"
#include "mediation/adapters/gadsme.h"
#include "mediation_fixture.h"

namespace {

using namespace mediation_testing;
using Tovanworks::Nimbrel::NB_AdMob;
using Tovanworks::Nimbrel::NB_GameAnalytics;
using Tovanworks::Nimbrel::NB_Gadsme;
using Tovanworks::Shared::AdTypes;
using Tovanworks::Shared::Platforms;
namespace ads = engine::sdk::mobileads;

// Keeps a wall clock of its own, separate from the simulated engine clock. RunSeconds and RunUntil
// step frames but leave now_ where it is, so a stored app-open ad expires here only when a test
// moves now_ by hand.
class AdMobTest : public MediationTest {
 protected:
  void SetUp() override {
    MediationTest::SetUp();
    now_ = std::chrono::system_clock::time_point{} + std::chrono::hours(1000);
    // The callback reads now_ through this at each call, so adding to now_ takes effect at once.
    // It also ties AdMob to this fixture object, which is why the base TearDown replaces it with
    // an empty clock.
    NB_AdMobClock([this] { return now_; });
    SharedUtils::TestAds = true;  // sample unit ids
  }
  // The facade with consent settled and a key, so mediation and AdMob start at once.
  NB_AdMob* Start() {
    NBSettings::Instance().MEDKEY_Google = "app-key";
    // A stored 1 means consent was given; the facade tests use 2 for refused. Key and consent go
    // in before Initialize, because start-up uses both within that call, before any frame is
    // stepped.
    engine::Prefs::SetInt(Tovanworks::Nimbrel::NB_PrivacyConsent::kPrefKey, 1);
    Serve();
    Nimbrel* f = MakeFacade();
    f->Initialize();
    return f->AdMob();
  }
  int AppOpenShows() { return Records("show", "app-open"); }
  std::chrono::system_clock::time_point now_;
};

TEST_F(AdMobTest, TheFirstLoadShowsOnceAForegroundReturnShowsTheNextAndAnOldAdIsNotShown) {
  NB_AdMob* admob = Start();
  ASSERT_NE(admob, nullptr);
  EXPECT_EQ(admob->units()->AppOpenId, "ca-app-pub-3940256099942544/3419835294") << "test units in test mode";
  ASSERT_TRUE(RunUntil([&] { return AppOpenShows() == 1; })) << "shown right after the first load";
  ASSERT_TRUE(RunUntil([&] { return !Network().fullScreenShowing(); }));
  ASSERT_TRUE(RunUntil([&] { return admob->IsAppOpenAdAvailable(); })) << "closing loads the next";
  // Five seconds is ten times the 0.5 s load latency set by the base fixture, so a repeated
  // automatic show would have had time to be recorded while the second ad lies stored.
  RunSeconds(5);
  EXPECT_EQ(AppOpenShows(), 1) << "the immediate show happens once per process";

  // Pause and resume with no frame between them stand for the whole trip to the background. now_
  // has not moved, so the stored ad is still fresh and gets shown.
  engine().NotifyPause(true);
  engine().NotifyPause(false);
  ASSERT_TRUE(RunUntil([&] { return AppOpenShows() == 2; })) << "back in the foreground";
  ASSERT_TRUE(RunUntil([&] { return admob->IsAppOpenAdAvailable(); }));

  // Four hours and a second later the stored ad has expired: a new one is requested, none shown.
  now_ += NB_AdMob::APPOPEN_TIMEOUT + std::chrono::seconds(1);
  EXPECT_FALSE(admob->IsAppOpenAdAvailable());
  const int loads = Records("load", "app-open");
  engine().NotifyPause(true);
  engine().NotifyPause(false);
  // 0.1 s is 6 frames, less than the 0.5 s load latency, so the new request cannot have been
  // answered yet. The checks below see the request itself before any ad could come of it.
  RunSeconds(0.1);
  EXPECT_EQ(AppOpenShows(), 2);
  EXPECT_EQ(Records("load", "app-open"), loads + 1);
}

TEST_F(AdMobTest, AnAppOpenAdIsNeverShownOverAnotherFullScreenAd) {
  NB_AdMob* admob = Start();
  ASSERT_TRUE(RunUntil([&] { return AppOpenShows() == 1; }));
  // Both ads have to be ready. Without a stored app-open ad the refusal below would prove nothing,
  // and without a loaded interstitial there would be nothing on screen to refuse for.
  ASSERT_TRUE(RunUntil([&] { return admob->IsAppOpenAdAvailable() && Sdk().interstitialReady(); }));
  // The forced form skips the pacing gate, so the test does not depend on how long ago start-up
  // was.
  ASSERT_TRUE(Nimbrel::Instance->ShowInterstitial(true));
  engine().NotifyPause(true);
  engine().NotifyPause(false);
  RunSeconds(0.2);
  EXPECT_EQ(AppOpenShows(), 1) << "refused while the interstitial shows";
  EXPECT_TRUE(admob->IsAppOpenAdAvailable()) << "and kept for the next return";
}

TEST_F(AdMobTest, ForegroundWithoutAStoredAdRequestsOneAndShowsNothing) {
  // Set before Start, since start-up makes the first app-open request. The base SetUp puts
  // FillRate back to 1, so the change does not carry over to other tests.
  Network().config().FillRate = 0;
  NB_AdMob* admob = Start();
  ASSERT_TRUE(RunUntil([&] { return Records("failed", "app-open") == 1; }));
  engine().NotifyPause(true);
  engine().NotifyPause(false);
  RunSeconds(0.2);
  // One request from start-up, which failed, and one from the return to the foreground.
  EXPECT_EQ(Records("load", "app-open"), 2);
  EXPECT_EQ(AppOpenShows(), 0);
  EXPECT_FALSE(admob->IsAppOpenAdAvailable());
}

TEST_F(AdMobTest, RequestsCarryNpaByConsentAndTwoLoadsForAnUnreadyInterstitial) {
  engine::LogCapture log;
  NB_AdMob* admob = Start();
  RunSeconds(0.5);
  EXPECT_TRUE(log.Contains("app-open request for ca-app-pub-3940256099942544/3419835294 (npa=0)"));
  // Changing the flag on the running facade is enough: the next request goes out with npa=1
  // without a new start-up.
  Nimbrel::Instance->ConsentGiven = false;
  // Records filters by event and format, not by who asked, so interstitial loads from start-up
  // count too. Taking the difference around one call, with no frame in between, leaves just that
  // call's requests.
  const int before = Records("load", "interstitial");
  admob->ShowInterstitial();
  EXPECT_EQ(Records("load", "interstitial") - before, 2) << "the availability check's, then the fallback's";
  EXPECT_TRUE(log.Contains("interstitial request for ca-app-pub-3940256099942544/1033173712 (npa=1)"));
  EXPECT_TRUE(log.Contains("AdMob: Interstitial ad is not ready yet."));
}

TEST_F(AdMobTest, TestModeOnAnAmazonBuildKeepsTheSettingsUnits) {
  // The platform must be set before Start picks the units. TestAds is still true from SetUp, which
  // on Google selects the sample ids; on Amazon the ids in AdmobIDs_Google are used as they stand.
  NBSettings::SetPlatform(Platforms::Amazon);
  NBSettings::Instance().AdmobIDs_Google.AdUnits.AppOpenId = "amazon-own-unit";
  NB_AdMob* admob = Start();
  ASSERT_NE(admob->units(), nullptr);
  EXPECT_EQ(admob->units()->AppOpenId, "amazon-own-unit");
}

TEST_F(AdMobTest, ThePaidEventLineKeepsItsOpenParenthesis) {
  engine::LogCapture log;
  Start();
  // The searched text stops before the amount, which this test does not fix. Finding it also
  // guarantees that the loop below has at least one line to check.
  ASSERT_TRUE(RunUntil([&] { return log.Contains("AdMob: App open ad received a paid event. (currency: USD, value: "); }));
  for (const auto& l : log.lines()) {
    if (l.text.find("paid event.") != std::string::npos) {
      EXPECT_NE(l.text.back(), ')');
    }
  }
}

// With no fill every request fails, the game goes on, and the reload cycles stay quiet: a caller
// asking for every format at each level end and polling rewarded availability every frame.
TEST_F(AdMobTest, WithoutFillTheNetworkIsNotStormed) {
  Network().config().FillRate = 0;
  NB_AdMob* admob = Start();
  Nimbrel* f = Nimbrel::Instance;
  const int minutes = 10;
  for (int second = 0; second < minutes * 60; ++second) {
    // Level ends fall at seconds 39, 79, 119 and so on, 15 in ten minutes. The minute from 60 to
    // 120 holds two of them, the next one only the one at 159.
    if (second % 40 == 39) {  // a level end
      f->ShowInterstitial(false);
      f->ShowBanner();
      admob->ShowInterstitial();
      admob->ShowRewardedVideo();
    }
    for (int i = 0; i < 60; ++i) {
      f->IsRewardedVideoAvailable();
      Frame();
    }
  }
  int busiest = 0;
  // Starting at minute 1 leaves out the first 60 s with the start-up requests. Nine one-minute
  // windows remain, the last ending at 600 s.
  for (int m = 1; m < minutes; ++m) busiest = std::max(busiest, Network().LoadsBetween(m * 60.0, (m + 1) * 60.0));
  EXPECT_EQ(Records("loaded", "interstitial") + Records("loaded", "rewarded") + Records("loaded", "banner"), 0);
  // Per level end (1.5 a minute) the Part's own requests: 2 + 2 banner, 2 + 2 interstitial, 2
  // rewarded; the SDK's own rewarded retries back off to one per 4 minutes.
  EXPECT_LE(busiest, 20) << "loads in the busiest minute";
  // Ten minutes at 60 frames a second make 36,000 frames, so the count must be above 35,999.
  EXPECT_GT(engine::Time::frameCount(), minutes * 3600 - 1) << "the game went on";
}

// ---------------------------------------------------------------------------------------------

class AnalyticsMappingTest : public MediationTest {
 protected:
  // Parses the analytics file as one JSON object per line. A file that does not exist gives an
  // empty list, which is how a test sees that nothing was sent; a malformed line throws and fails
  // the test.
  std::vector<nlohmann::json> Lines() {
    std::vector<nlohmann::json> out;
    std::ifstream in(engine::sdk::DesktopAnalytics::FilePath());
    for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
    return out;
  }
  NB_GameAnalytics* Analytics() {
    auto* ga = engine::GameObject::Create("Host")->AddComponent<NB_GameAnalytics>();
    ga->InitializeAnalytics();
    return ga;
  }
};

TEST_F(AnalyticsMappingTest, HouseAdEventsMapToTheirAnalyticsTypesAndRewardedSendsNothing) {
  struct Row {
    AdTypes type;
    const char* analyticsType;  // nullptr: no event
    const char* sdkName;
  } rows[] = {
      {AdTypes::ICON, "Banner", "tovanadicon"},
      {AdTypes::BANNER, "Banner", "tovanadbanner"},
      {AdTypes::INTERSTITIAL, "Interstitial", "tovanadinterstitial"},
      {AdTypes::INTERSTITIALVIDEO, "Interstitial", "tovanadinterstitialvideo"},
      {AdTypes::NATIVE, "OfferWall", "tovanadnative"},
      {AdTypes::NATIVEVIDEO, "OfferWall", "tovanadnativevideo"},
      {AdTypes::VIDEO, "Video", "tovanadvideo"},
      {AdTypes::REWARDED, nullptr, "tovanadrewarded"},
  };
  NB_GameAnalytics* ga = Analytics();
  SharedUtils::Platform = Platforms::Google;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.sdkName);
    // Each row starts without a file, so Lines() returns this row's events alone. Removing a file
    // that is not there is not an error, which covers the first row.
    std::filesystem::remove(engine::sdk::DesktopAnalytics::FilePath());
    engine::LogCapture log;
    ga->CrossPromoAdDisplayed(row.type, "Foo");
    ga->CrossPromoAdClicked(row.type, "Foo");
    const std::string name(engine::EnumToString(row.type));
    EXPECT_TRUE(log.Contains("GameAnalytics: TovanAds [" + name + "] : Displayed -> Application Name : Foo Platform: Google"));
    EXPECT_TRUE(log.Contains("GameAnalytics: TovanAds [" + name + "] : Clicked -> Application Name : Foo Platform: Google"));
    auto lines = Lines();
    // The null type has to be handled before the comparisons below, which expect two written
    // events. Only the two log lines are required for such a row.
    if (!row.analyticsType) {
      EXPECT_TRUE(lines.empty()) << "logged, never sent";
      continue;
    }
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["action"], "Show");
    EXPECT_EQ(lines[1]["action"], "Clicked");
    for (auto& l : lines) {
      EXPECT_EQ(l["adType"], row.analyticsType);
      EXPECT_EQ(l["adSdkName"], row.sdkName);
      EXPECT_EQ(l["adPlacement"], "Foo");
    }
  }
}

TEST_F(AnalyticsMappingTest, ProgressionEventsThroughTheFacadeCarryTheirStatusAndStrings) {
  NBSettings::Instance().MEDKEY_Google = "app-key";
  engine::Prefs::SetInt(Tovanworks::Nimbrel::NB_PrivacyConsent::kPrefKey, 1);
  Serve();
  Nimbrel* f = MakeFacade();
  f->Initialize();
  ASSERT_NE(f->gameObject()->GetComponentInChildren<Tovanworks::Nimbrel::GameAnalyticsObject>(), nullptr)
      << "the analytics object is made under the facade";
  engine::LogCapture log;
  f->SceneLoadEvent("GamePlay", 3);
  f->LevelStartEvent(4);
  f->LevelWinEvent(4);
  f->LevelFailedEvent(5);
  std::vector<std::pair<std::string, std::vector<std::string>>> got;
  // Keeps progression events only, in the order they were written, so other kinds of event in the
  // file do not disturb the comparison.
  for (auto& l : Lines())
    if (l["event"] == "progression") got.push_back({l["status"], l["progression"]});
  using P = std::pair<std::string, std::vector<std::string>>;
  // Scene loads and level starts share the status "Start" and differ in their strings: a scene
  // sends its name and level, a level just its number, turned into text.
  EXPECT_EQ(got, (std::vector<P>{{"Start", {"GamePlay", "3"}}, {"Start", {"4"}}, {"Complete", {"4"}}, {"Fail", {"5"}}}));
  EXPECT_TRUE(log.Contains("GameAnalytics: Scene Started -> Scene Name : GamePlay | Level : 3"));
  EXPECT_TRUE(log.Contains("GameAnalytics: Level Start -> Level : 4"));
}

// ---------------------------------------------------------------------------------------------

class AudioAdsTest : public MediationTest {
 protected:
  NB_Gadsme* Pacing() {
    // The scene is loaded before the facade is made, because the component is looked up straight
    // afterwards, with no Initialize call and no frame in between.
    LoadScene("GamePlay", R"({"objects": []})");
    MakeFacade();
    NB_Gadsme* g = Nimbrel::Instance->gameObject()->GetComponent<NB_Gadsme>();
    // EXPECT rather than ASSERT, since a fatal assertion returns without a value and does not
    // compile in a function that returns a pointer.
    EXPECT_NE(g, nullptr) << "started when the gameplay scene is active";
    return g;
  }
};

TEST_F(AudioAdsTest, SlotsComeEvery45GameSecondsAndStopAtASceneChangeMidWait) {
  NB_Gadsme* g = Pacing();
  RunSeconds(45.1);
  EXPECT_EQ(g->slots(), 1);
  EXPECT_EQ(Records("load", "audio"), 1);
  RunSeconds(20);
  LoadScene("GamePlay", R"({"objects": []})");
  EXPECT_TRUE(g->continuousAudio) << "a change into GamePlay leaves it running";
  // Time is now 95.1 s, past the second slot at about 90 s. Had the reload at 65.1 s restarted the
  // wait, that slot would not come before 110 s.
  RunSeconds(30);
  EXPECT_EQ(g->slots(), 2);
  RunSeconds(20);  // mid-wait
  LoadScene("MainMenu", R"({"objects": []})");
  EXPECT_FALSE(g->continuousAudio);
  // Without the stop, slots would have followed at about 135, 180 and 225 s, all inside these two
  // minutes.
  RunSeconds(120);
  EXPECT_EQ(g->slots(), 2) << "stopped at once";
}

TEST_F(AudioAdsTest, ATimeScaleOf0001StretchesASlotAThousandfold) {
  NB_Gadsme* g = Pacing();
  engine::Time::SetTimeScale(0.001f);
  RunSeconds(600);
  EXPECT_EQ(g->slots(), 0) << "10 real minutes are 0.6 game seconds";
  engine::Time::SetTimeScale(1);
  // The 0.6 game seconds already waited still count, so 45 more reach 45.6 and pass the 45 s mark
  // once.
  RunSeconds(45);
  EXPECT_EQ(g->slots(), 1);
}

}  // namespace
