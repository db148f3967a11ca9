// Shows from the cache into the views, the textures they decode, the views they reuse or make,
// and what a display or click leaves in the run's report.
#include "houseads_fixture.h"

namespace {

using namespace houseads_testing;

// The totals are kept by ad type, not by app, so two apps shown as ICON give 2. The event list
// keeps one entry for each call in order, which puts the click, the fourth call, at index 3.
TEST_F(HouseAdsTest, DisplaysAndClicksThroughTheFacadeAreCountedInTheReport) {
  auto* facade = engine::GameObject::Create("Nimbrel")->AddComponent<Nimbrel>();
  facade->CrossPromoAdDisplayed(AdTypes::ICON, "Marble Meadow");
  facade->CrossPromoAdDisplayed(AdTypes::ICON, "Tide Tiles");
  facade->CrossPromoAdDisplayed(AdTypes::NATIVE, "Tide Tiles");
  facade->CrossPromoAdClicked(AdTypes::ICON, "Tide Tiles");
  const auto& house = engine().report()["house_ads"];
  EXPECT_EQ(house["displays"]["ICON"], 2);
  EXPECT_EQ(house["displays"]["NATIVE"], 1);
  EXPECT_EQ(house["clicks"]["ICON"], 1);
  ASSERT_EQ(house["events"].size(), 4u);
  EXPECT_EQ(house["events"][3]["event"], "clicks");
  EXPECT_EQ(house["events"][3]["app"], "Tide Tiles");
}

}  // namespace

namespace {

using namespace houseads_testing;

// Cached starts with all formats on and returns once the project's files can be shown. Its
// argument replaces the bytes of s0.png alone, so a test can put a broken first still beside a
// good second one.
class HouseAdsDisplayTest : public HouseAdsTest {
 protected:
  // Project 12 with an icon, two stills, a video and an interstitial video, all in the cache.
  TovanAds* Cached(const std::string& still = kPng) {
    Projects({12}, R"({"Data":[{"Project":12,"PromoMessage":"Roll"}]})");
    Catalogue({Record("Twelve", 12, 1, "12/icon.png"), Record("Twelve", 12, 2, "12/s0.png"), Record("Twelve", 12, 2, "12/s1.png"),
               Record("Twelve", 12, 4, "12/v.mp4"), Record("Twelve", 12, 7, "12/iv.mp4")});
    Media("12/icon.png");
    Media("12/s0.png", still);
    Media("12/s1.png");
    Media("12/v.mp4", "video bytes");
    Media("12/iv.mp4", "video bytes");
    SwitchAll(true);
    return Start();
  }
};

TEST_F(HouseAdsDisplayTest, AStillThatDoesNotDecodeIsDroppedWithOneLineAndFetchedAgainAtTheNextStart) {
  engine::LogCapture log;
  TovanAds* ads = Cached("this is not a PNG");
  // Readiness follows from the download, not from the decoding, so a still with unusable bytes
  // gets this far and is found out only when it is to be shown.
  ASSERT_TRUE(ads->isInterstitialAdReady);
  // The start-up's interstitial, interstitial-video and native requests took s0, s1, s0: the
  // next show uses the broken s0.
  ASSERT_EQ(ads->adData[0].interstitialFileCounter, 0);
  // An interstitial video show takes the project's current still too, so a broken still is enough
  // to stop it.
  EXPECT_FALSE(ads->ShowInterstitialVideoAd()) << "not shown";
  EXPECT_EQ(log.Count("cannot be used"), 1u);
  EXPECT_FALSE(ads->interstitialAdImage) << "no texture kept";
  EXPECT_FALSE(fs::exists(dataDir() / "12/s0.png")) << "deleted from the cache";
  EXPECT_EQ(log.Count("cannot be used"), 1u) << "one line";
  // The log was opened before the start-up, so this count covers the reading ahead as well as the
  // show.
  EXPECT_EQ(log.Count("s0.png' is not a PNG"), 1u) << "read once: the show does not read it again";

  // The deletion above is what brings the good copy in: left in place, the broken file would count
  // as fresh for seven days and the next start would not ask for it.
  Media("12/s0.png");  // the server has a good copy now
  Relaunch();
  NBSettings::Instance().EnableTimer = false;
  SwitchAll(true);
  server_->ClearRequests();
  ads = Start();
  int gets = 0;
  for (auto& r : server_->requests()) gets += r.path == "/tovanads/ads/12/s0.png";
  // Several formats use the stills and can ask for the same one while it is on the way, so more
  // than one request is allowed.
  EXPECT_GE(gets, 1) << "the next start fetches it again";
  EXPECT_TRUE(fs::exists(dataDir() / "12/s0.png"));
}

TEST_F(HouseAdsDisplayTest, ANativeVideoWhoseIconWasRemovedDownloadsItAndShowsWithoutAnotherCall) {
  TovanAds* ads = Cached();
  ASSERT_TRUE(ads->isNativeVideoAdReady);
  // Removed after the format got ready, so the show itself finds the gap. It returns false,
  // subscribes once to OnNativeIconLoaded and starts the download; when the icon arrives the show
  // is tried again and the subscription goes.
  fs::remove(dataDir() / "12/icon.png");
  server_->ClearRequests();
  EXPECT_FALSE(ads->ShowNativeVideoAd());
  EXPECT_EQ(TovanAds::OnNativeIconLoaded.size(), 1u);
  Frames(5);
  EXPECT_TRUE(fs::exists(dataDir() / "12/icon.png"));
  int gets = 0;
  for (auto& r : server_->requests()) gets += r.path == "/tovanads/ads/12/icon.png";
  EXPECT_EQ(gets, 1);
  EXPECT_TRUE(ads->nativeIcon) << "the retried show decoded the icon";
  EXPECT_EQ(TovanAds::OnNativeIconLoaded.size(), 0u) << "the subscription is dropped";
}

TEST_F(HouseAdsDisplayTest, AStillReadWhenItsFormatGotReadyIsUsedUnlessTheFileWasRewrittenSince) {
  TovanAds* ads = Cached();
  ASSERT_TRUE(ads->isInterstitialAdReady);
  EXPECT_TRUE(ads->ShowInterstitialAd());
  ASSERT_TRUE(ads->interstitialAdImage);
  EXPECT_EQ(ads->interstitialAdImage->width(), 2);

  Frames(31 * 60);  // past the gap between interstitials
  ASSERT_TRUE(ads->isInterstitialAdReady);
  // The counter points at the still the next show will take, so the file spoiled below is the one
  // that matters.
  const auto& e = ads->adData[0];
  const fs::path still = dataDir() / e.interstitialFileLink[static_cast<std::size_t>(e.interstitialFileCounter)];
  const auto written = fs::last_write_time(still);
  { std::ofstream(still, std::ios::binary) << "this is not a PNG"; }
  // Moves the time a full second on, so the rewrite is visible even where file times are coarse.
  // The stream is closed by then, so its own write cannot change the time again.
  fs::last_write_time(still, written + std::chrono::seconds(1));
  EXPECT_FALSE(ads->ShowInterstitialAd()) << "the rewritten file is read again, not the copy read ahead";
  EXPECT_FALSE(fs::exists(still));
}

// A missing file is treated more mildly than a broken one: the show returns false without a
// message, and the format stays ready.
TEST_F(HouseAdsDisplayTest, AMissingFileShowsNothingAndLeavesTheReadyFlag) {
  TovanAds* ads = Cached();
  const std::string still = ads->adData[0].interstitialFileLink[static_cast<std::size_t>(ads->adData[0].interstitialFileCounter)];
  fs::remove(dataDir() / still);
  engine::LogCapture log;
  EXPECT_FALSE(ads->ShowNativeAd());
  EXPECT_TRUE(ads->isNativeAdReady);
  EXPECT_FALSE(log.Contains("Monivex: ")) << "no message";
}

}  // namespace

namespace {

using namespace houseads_testing;

TEST_F(HouseAdsTest, DestroyingAFormatRemovesEveryViewOfItAndFreesItsTextures) {
  Projects({12});
  Catalogue({Record("Twelve", 12, 1, "12/icon.png")});
  Media("12/icon.png");
  NBSettings::Instance().enableIconAd = true;
  TovanAds* ads = Start();
  ASSERT_TRUE(ads->isIconAdReady);
  ads->ShowIconAd();  // the live view
  ASSERT_TRUE(ads->icon) << "decoded from the cache";
  auto* tpl = engine::Resources::Load<engine::GameObject>("Tovanworks/Nimbrel/TovanAds/Prefabs/Landscape/IconAd");
  ASSERT_NE(tpl, nullptr);
  // Made straight from the prefab, so ads did not create this view itself. DestroyAd must
  // therefore look for views by type and not just drop the one it showed.
  engine::Instantiate(tpl);  // another, as an earlier scene's would be
  Frame();
  ASSERT_EQ(engine::FindObjectsOfType<Tovanworks::TovanAds::TovanAdsIcon>().size(), 2u);
  ads->DestroyAd(AdTypes::ICON);
  Frame();
  EXPECT_TRUE(engine::FindObjectsOfType<Tovanworks::TovanAds::TovanAdsIcon>().empty());
  EXPECT_FALSE(ads->icon);
  // Because the flag and the cached file both stay, the show further down can build a new view
  // without another request.
  EXPECT_TRUE(ads->isIconAdReady) << "the ready flag is not touched";
  Frames(30);
  ads->ShowIconAd();
  Frame();
  EXPECT_EQ(engine::FindObjectsOfType<Tovanworks::TovanAds::TovanAdsIcon>().size(), 1u) << "the next show makes a new view";
}

}  // namespace
