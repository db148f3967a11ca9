// Rotation of the promoted projects, the rating text and the gates of the show operations.
#include "houseads_fixture.h"

namespace {

using namespace houseads_testing;
using Tovanworks::TovanAds::TovanUtils;

class HouseAdsRotationTest : public HouseAdsTest {
 protected:
  // A manager that has not started (no server): enough for rotation and gates.
  TovanAds* Bare() {
    // Initialize is not called, so no start-up runs and the lists and counters hold what the test
    // puts there.
    auto* go = engine::GameObject::Create("Nimbrel");
    go->AddComponent<Nimbrel>();
    return go->AddComponent<TovanAds>();
  }
};

TEST(TovanUtilsTest, RatingTextIsTruncatedToOneDecimal) {
  // Rounding would fail here: 45678 is 45.678 thousand and must read 45.6, not 45.7, and 99999
  // must stay at 99.9 rather than become 100.0.
  const std::vector<std::pair<int, std::string>> cases = {
      {1000, "(1.0K)"}, {1099, "(1.0K)"}, {1100, "(1.1K)"}, {45678, "(45.6K)"}, {99999, "(99.9K)"}, {10000, "(10.0K)"}};
  for (const auto& [n, text] : cases) EXPECT_EQ(TovanUtils::FormatRating(n), text) << n;
  for (int i = 0; i < 200; ++i) {
    const float fill = TovanUtils::GetAppRatingFill();
    EXPECT_GE(fill, 0.85f);
    EXPECT_LE(fill, 0.95f);
    const std::string v = TovanUtils::GetAppRatingValue();
    ASSERT_TRUE(v.starts_with("(") && v.ends_with("K)")) << v;
    // Dropping the bracket leaves a text such as "45.6K)", and stod stops at the K.
    const double value = std::stod(v.substr(1));
    EXPECT_GE(value, 1.0);
    EXPECT_LE(value, 99.9);
  }
}

TEST(TovanUtilsTest, TheShuffleDependsOnlyOnItsSeedAndKeepsTheElements) {
  const std::vector<int> original{0, 1, 2, 3, 4, 5, 6, 7};
  std::set<std::vector<int>> orders;
  for (int seed = 0; seed < 6; ++seed) {
    auto a = original, b = original;
    TovanUtils::Shuffle(a, seed);
    TovanUtils::Shuffle(b, seed);
    EXPECT_EQ(a, b);
    // Sorting a copy back to the original shows that no element was lost or doubled.
    auto sorted = a;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, original);
    orders.insert(a);
  }
  // Two seeds may happen to give the same order, so four distinct orders out of six are enough.
  EXPECT_GT(orders.size(), 3u) << "different seeds give different orders";
  std::vector<int> empty;
  TovanUtils::Shuffle(empty, 3);
  EXPECT_TRUE(empty.empty());
}

TEST_F(HouseAdsRotationTest, TheStartUpShuffleUsesSeedsROnePlusOneToSixAndSharesTheVideoList) {
  auto run = [&] {
    TovanAds* ads = Bare();
    for (auto* list : {&ads->IconAds, &ads->BannerAds, &ads->InterstitialAds, &ads->InterstitialVideoAds, &ads->VideoAds,
                       &ads->NativeAds})
      **list = {0, 1, 2, 3, 4, 5};
    // Fixing the generator just before the call makes the draw inside ShuffleAdCounters
    // repeatable.
    TovanUtils::InitState(42);
    ads->ShuffleAdCounters();
    return ads;
  };
  TovanAds* first = run();
  TovanUtils::InitState(42);
  // Seeding with 42 again replays the draw the manager made, which gives the base r of its seeds.
  const int r = TovanUtils::Range(0, 10);
  int k = 1;
  for (auto* list : {&first->IconAds, &first->BannerAds, &first->InterstitialAds, &first->InterstitialVideoAds,
                     &first->VideoAds, &first->NativeAds}) {
    std::vector<int> expected{0, 1, 2, 3, 4, 5};
    // The order of the lists matters: icons take r + 1 and native ads r + 6, so r = 3 would mean
    // seeds 4 to 9. The message prints k - 1 because k has already moved on.
    TovanUtils::Shuffle(expected, r + k++);
    EXPECT_EQ(**list, expected) << "list " << k - 1;
  }
  // Compares the pointers, not the contents: native video must use the very same list, so that
  // both formats follow one order.
  EXPECT_EQ(first->NativeVideoAds.get(), first->VideoAds.get());
  // The start-up seeds do not touch the counter for later reshuffles, whose first seed is
  // therefore 0.
  EXPECT_EQ(first->seedValue, -1);
  EXPECT_EQ(first->currentIcon, 0);
  TovanAds* second = run();
  EXPECT_EQ(*second->IconAds, *first->IconAds) << "the same draw shows the same projects";
  EXPECT_EQ(*second->NativeAds, *first->NativeAds);
}

TEST_F(HouseAdsRotationTest, HouseAdDrawsLeaveTheEnginesSharedGeneratorAlone) {
  engine::Random::InitState(5);
  // The reference is the first engine draw after seeding with 5. If any call below used the
  // engine's generator, the last draw would come later in the sequence; the wide range makes an
  // accidental match very unlikely.
  const int expected = engine::Random::Range(0, 1 << 30);
  engine::Random::InitState(5);
  TovanAds* ads = Bare();
  ads->adData.resize(1);
  ads->adData[0].promoMessage = std::vector<std::string>{"a", "b"};
  ads->ShuffleAdCounters();
  ads->GetPromoText(0);
  TovanUtils::GetAppRatingFill();
  TovanUtils::GetAppRatingValue();
  EXPECT_EQ(engine::Random::Range(0, 1 << 30), expected) << "the puzzle's levels do not depend on the ads shown";
}

TEST_F(HouseAdsRotationTest, VideoAndNativeVideoWalkOneCyclicOrderWithoutReshuffling) {
  TovanAds* ads = Bare();
  *ads->VideoAds = {2, 0, 1};
  // ShuffleAdCounters is not called here, so the test shares the list itself.
  ads->NativeVideoAds = ads->VideoAds;
  std::vector<int> shown;
  for (AdTypes t : {AdTypes::VIDEO, AdTypes::NATIVEVIDEO, AdTypes::VIDEO, AdTypes::VIDEO, AdTypes::NATIVEVIDEO,
                    AdTypes::VIDEO, AdTypes::VIDEO}) {
    // The project is read before the counter advances. Both formats move currentVideo, which runs
    // 0, 1, 2 and then wraps to 0.
    shown.push_back((*ads->VideoAds)[static_cast<std::size_t>(ads->currentVideo)]);
    ads->SetNextAdCounter(t);
  }
  EXPECT_EQ(shown, (std::vector<int>{2, 0, 1, 2, 0, 1, 2}));
  EXPECT_EQ(*ads->VideoAds, (std::vector<int>{2, 0, 1})) << "never reshuffled";
  // Wrapping takes no seed, so the counter keeps its initial value.
  EXPECT_EQ(ads->seedValue, -1);
}

TEST_F(HouseAdsRotationTest, TheOtherFormatsReshuffleAtTheEndOfTheirListWithOneSharedSeed) {
  TovanAds* ads = Bare();
  *ads->IconAds = {0, 1, 2};
  *ads->NativeAds = {3, 4};
  std::vector<int> iconExpected{0, 1, 2};
  std::vector<int> nativeExpected{3, 4};
  int seed = -1;
  // Each lap finishes the icon list in three steps and the native list in two, taking two seeds:
  // lap 0 uses 0 and 1, lap 3 uses 6 and 7.
  for (int lap = 0; lap < 4; ++lap) {
    for (int step = 0; step < 3; ++step) {
      EXPECT_EQ(*ads->IconAds, iconExpected);
      EXPECT_EQ(ads->currentIcon, step);
      ads->SetNextAdCounter(AdTypes::ICON);
    }
    // The shuffles build on each other: the expected list is reordered from its last order, not
    // from 0, 1, 2.
    TovanUtils::Shuffle(iconExpected, ++seed);
    // The native list's lap takes the next seed of the same counter.
    ads->SetNextAdCounter(AdTypes::NATIVE);
    ads->SetNextAdCounter(AdTypes::NATIVE);
    TovanUtils::Shuffle(nativeExpected, ++seed);
    EXPECT_EQ(*ads->NativeAds, nativeExpected);
    EXPECT_EQ(ads->currentNative, 0);
  }
  EXPECT_EQ(ads->seedValue, 7) << "seeds 0..7 over eight reshuffles";
}

TEST_F(HouseAdsRotationTest, APromoLineIsOneOfTheEntrysMessagesAndEmptyWithoutAny) {
  TovanAds* ads = Bare();
  ads->adData.resize(2);
  ads->adData[1].promoMessage = std::vector<std::string>{"a", "b", "c"};
  std::set<std::string> seen;
  // With even draws, the chance that 60 of them miss one of three messages is below one in a
  // billion.
  for (int i = 0; i < 60; ++i) seen.insert(ads->GetPromoText(1));
  EXPECT_EQ(seen, (std::set<std::string>{"a", "b", "c"}));
  EXPECT_EQ(ads->GetPromoText(0), "");
}

TEST_F(HouseAdsRotationTest, EachClosedGateLogsItsWarningAndShowsNothing) {
  TovanAds* ads = Bare();
  struct Case {
    // Shows without a result are wrapped to return false so that they fit the table; for those the
    // log line is the real check.
    std::function<bool()> show;  // false when nothing was shown
    std::string warning;
  };
  const std::vector<Case> cases = {
      {[&] { ads->ShowIconAd(); return false; }, "Icon Ad either not enabled or not ready!"},
      {[&] { ads->ShowBannerAd(); return false; }, "Banner Ad either not enabled or not ready!"},
      {[&] { return ads->ShowInterstitialAd(); }, "Interstitial Ad either not enabled or not ready!"},
      {[&] { return ads->ShowInterstitialVideoAd(); }, "Interstitial Video Ad either not enabled or not ready!"},
      {[&] { return ads->ShowNativeAd(); }, "Native Ad either not enabled or not ready!"},
      {[&] { return ads->ShowNativeAdWithPosition(1, 2); }, "Native Video Ad either not enabled or not ready!"},
      {[&] { return ads->ShowNativeVideoAd(); }, "Native Video Ad either not enabled or not ready!"},
      {[&] { ads->ShowVideoAd(); return false; }, "Video Ad either not enabled or not ready!"},
      {[&] { ads->ShowVideoWithPosition(1, 2); return false; }, "Video Ad not enabled !"},
  };
  // The first pass closes the gate by the switch; in the second the switch is on, but the bare
  // manager has nothing ready.
  for (bool switchedOn : {false, true}) {
    SwitchAll(switchedOn);
    for (const Case& c : cases) {
      if (switchedOn && c.warning.starts_with("Video Ad")) continue;  // video waits instead (below)
      // A new capture for each call keeps the count of 1 from including earlier warnings.
      engine::LogCapture log;
      EXPECT_FALSE(c.show());
      EXPECT_EQ(log.Count("Monivex: " + c.warning), 1u) << c.warning << (switchedOn ? " (not ready)" : " (off)");
    }
  }
  EXPECT_TRUE(TovanAds::OnVideoAdReady.empty()) << "a switched-off video leaves nothing pending";
}

TEST_F(HouseAdsRotationTest, DuringTheInterstitialPauseTheGateIsNotConsulted) {
  NBSettings::Instance().EnableTimer = true;
  NBSettings::Instance().TimerValue = 30;
  TovanAds* ads = Bare();
  // With the formats off, the ordinary gate would log its own warning if it were reached, so its
  // absence shows that the pause is checked first.
  SwitchAll(false);
  engine::LogCapture log;
  EXPECT_FALSE(ads->ShowInterstitialAd());
  EXPECT_FALSE(ads->ShowInterstitialVideoAd());
  EXPECT_EQ(log.Count("Monivex: Cannot show interstitial before 30 seconds !"), 2u);
  EXPECT_FALSE(log.Contains("either not enabled")) << "the switch and ready flag are not looked at";
}

TEST_F(HouseAdsRotationTest, AVideoThatIsNotReadyWaitsOnceAndIsDroppedByOtherScenesAndByDestroy) {
  TovanAds* ads = Bare();
  ads->Initialize();  // subscribes to scene changes; the start-up itself fails without a server
  NBSettings::Instance().enableVideoAd = true;
  engine::LogCapture log;
  ads->ShowVideoAd();
  ads->ShowVideoWithPosition(3, 4);
  EXPECT_EQ(log.Count("Monivex: Video Ad not ready yet!"), 2u);
  // Both calls log that the video is not ready, yet the second adds no further entry.
  EXPECT_EQ(TovanAds::OnVideoAdReady.size(), 1u) << "at most one waiting show";

  LoadScene("MainMenu", R"({"objects": []})");
  EXPECT_EQ(TovanAds::OnVideoAdReady.size(), 1u) << "the main menu keeps it";
  LoadScene("GamePlay", R"({"objects": []})");
  EXPECT_EQ(TovanAds::OnVideoAdReady.size(), 0u) << "any other scene drops it";

  ads->ShowVideoAd();
  // The scene change emptied the list, so a show must be waiting again before DestroyAd can be
  // seen to remove it.
  ASSERT_EQ(TovanAds::OnVideoAdReady.size(), 1u);
  ads->DestroyAd(AdTypes::VIDEO);
  EXPECT_EQ(TovanAds::OnVideoAdReady.size(), 0u);
}

}  // namespace
