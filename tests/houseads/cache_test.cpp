// The media cache: downloads, the seven-day freshness, the clean-up, the start-up chain and the
// per-format readiness.
#include <fstream>

#include "houseads_fixture.h"

namespace {

using namespace houseads_testing;

// Adds to the shared fixture a relaunch over the existing cache, a per-file request count and a
// project with one file of each kind. The tests share an order: arrange the server's answers and
// the format switches first, call Start, then judge the start by the ready flags, the server's
// request log and the files on disk.
class HouseAdsCacheTest : public HouseAdsTest {
 protected:
  // Sets the timer and the switches after Relaunch and clears the request log last, so that Gets
  // and MediaGets count only what the Start that follows asks for.
  void Again(bool formatsOn = true) {
    Relaunch();
    NBSettings::Instance().EnableTimer = false;
    SwitchAll(formatsOn);
    server_->ClearRequests();
  }
  // Compares the whole path, so a link counts only for exactly that file. The outcome of a request
  // is not looked at: a file fetched twice by two formats counts as 2.
  int Gets(const std::string& link) const {
    int n = 0;
    for (auto& r : server_->requests()) n += r.path == "/tovanads/ads/" + link;
    return n;
  }
  static bool AllReady(TovanAds* a) {
    return a->isIconAdReady && a->isBannerAdReady && a->isInterstitialAdReady && a->isInterstitialVideoAdReady &&
           a->isVideoAdReady && a->isNativeAdReady && a->isNativeVideoAdReady;
  }
  // Four records are enough for all seven formats: type 1 serves icon and banner, type 2
  // interstitial and native, type 4 video and native video, type 7 interstitial video. The two
  // videos differ in length, so a file size also tells which bytes ended up under a name.
  void OneFullProject() {
    Projects({12});
    Catalogue({Record("Twelve", 12, 1, "12/icon.png"), Record("Twelve", 12, 2, "12/still.png"),
               Record("Twelve", 12, 4, "12/video.mp4"), Record("Twelve", 12, 7, "12/inter.mp4")});
    Media("12/icon.png");
    Media("12/still.png");
    Media("12/video.mp4", std::string(3000, 'v'));
    Media("12/inter.mp4", std::string(2000, 'i'));
  }
};

TEST_F(HouseAdsCacheTest, ASecondStartFetchesNothingAndAFileAged168HoursIsFetchedAgain) {
  OneFullProject();
  SwitchAll(true);
  TovanAds* ads = Start();
  ASSERT_TRUE(AllReady(ads));
  EXPECT_EQ(Gets("12/icon.png"), 1) << "later formats find the icon fresh";
  // A format with several files lets the chain go on while the rest are on the way, so a file
  // two formats need can be on the way twice; each download writes only its own file.
  for (auto f : {"12/still.png", "12/video.mp4", "12/inter.mp4"}) EXPECT_GE(Gets(f), 1) << f;
  EXPECT_EQ(fs::file_size(dataDir() / "12/video.mp4"), 3000u);

  Again();
  ads = Start();
  EXPECT_TRUE(AllReady(ads));
  EXPECT_EQ(MediaGets(), 0) << "a start within seven days fetches no media bytes";

  // The limit is 7 x 24 = 168 hours. The icon stays six minutes short of it and the still is put
  // right on it, so the pair pins down which side of the limit counts as stale.
  Age(dataDir() / "12/icon.png", 167.9);
  Age(dataDir() / "12/still.png", 168.0);
  Again();
  ads = Start();
  EXPECT_TRUE(AllReady(ads));
  EXPECT_EQ(Gets("12/icon.png"), 0) << "167.9 hours old is fresh";
  EXPECT_GE(Gets("12/still.png"), 1) << "168 hours old is stale and fetched again";
  // The videos were not aged, so one stale file must not cause its project's other files to be
  // fetched again.
  EXPECT_EQ(Gets("12/video.mp4") + Gets("12/inter.mp4"), 0);
  EXPECT_LT(*TovanAds::FileAgeHours(dataDir() / "12/still.png"), 1.0) << "the rewritten file counts as new";
}

// The entries cover the reasons to remove or keep. With 15 and 20 promoted, "12" and "-3" are
// directories with whole-number names that are not on the list and go; "cache" and "12a" are not
// whole numbers, "14" is a plain file, "99" is a link without a promoted project and "15" a link
// with one.
TEST_F(HouseAdsCacheTest, TheCleanUpRemovesOnlyRealDirectoriesOfProjectsNoLongerPromoted) {
  // The target sits beside the data directory, not in it, so it can change only through one of the
  // links. For the same reason the test removes it itself at the end.
  const fs::path target = dataDir().parent_path() / (dataDir().filename().string() + "-link-target");
  fs::create_directories(target);
  std::ofstream(target / "keep.png") << "kept";
  fs::create_directories(dataDir() / "12");
  std::ofstream(dataDir() / "12/old.png") << "old";
  fs::create_directories(dataDir() / "-3");
  fs::create_directories(dataDir() / "20");
  std::ofstream(dataDir() / "20/i.png") << "promoted";
  fs::create_directories(dataDir() / "cache");
  fs::create_directories(dataDir() / "12a");
  std::ofstream(dataDir() / "14") << "a file named like a project";
  fs::create_directory_symlink(target, dataDir() / "99");
  fs::create_directory_symlink(target, dataDir() / "15");

  Projects({15, 20});
  Catalogue({Record("Fifteen", 15, 1, "15/i.png"), Record("Twenty", 20, 2, "20/s.png")});
  Media("15/i.png");
  // With only the icon format on, 15/i.png is the one new file wanted, and its directory is the
  // link. Project 20 has no icon record, so its file on disk is left to the clean-up alone.
  NBSettings::Instance().enableIconAd = true;
  // Taken before Start, so the later comparison catches both a removal through "99" and a write
  // through "15".
  const auto targetBefore = Tree(target);
  engine::LogCapture log;
  TovanAds* ads = Start();
  ASSERT_TRUE(ads->isInitialized);

  EXPECT_FALSE(fs::exists(dataDir() / "12")) << "not promoted any more";
  EXPECT_FALSE(fs::exists(dataDir() / "-3"));
  EXPECT_TRUE(fs::exists(dataDir() / "20/i.png")) << "promoted";
  EXPECT_TRUE(fs::is_directory(dataDir() / "cache"));
  EXPECT_TRUE(fs::is_directory(dataDir() / "12a"));
  EXPECT_TRUE(fs::is_regular_file(dataDir() / "14"));
  EXPECT_TRUE(fs::is_symlink(dataDir() / "99")) << "a link is never removed";
  EXPECT_TRUE(fs::is_symlink(dataDir() / "15"));
  EXPECT_EQ(Tree(target), targetBefore) << "nothing followed the links: neither the clean-up nor a download";
  EXPECT_FALSE(ads->isIconAdReady) << "a promoted project's directory that is a link is not written through";
  EXPECT_TRUE(log.Contains("Ads download Failed.the cache directory")) << "one warning for the refused file";
  fs::remove_all(target);
}

TEST_F(HouseAdsCacheTest, AFailedDownloadFailsThatFileOnlyAndLeavesNoPartOfIt) {
  Projects({12});
  Catalogue({Record("Twelve", 12, 1, "12/icon.png"), Record("Twelve", 12, 4, "12/video.mp4"),
             Record("Twelve", 12, 2, "12/missing.png")});
  Media("12/icon.png");
  Media("12/video.mp4", std::string(5000, 'v'));
  // Must be set before Start. The 5000-byte video is over this cap while the small icon stays
  // under it, so a single start has one success, one file too large and one 404.
  TovanAds::Limits().maxBytes = 1000;
  auto& nb = NBSettings::Instance();
  nb.enableIconAd = nb.enableVideoAd = nb.enableInterstitialAd = true;
  engine::LogCapture log;
  TovanAds* ads = Start();
  EXPECT_TRUE(ads->isIconAdReady);
  EXPECT_FALSE(ads->isVideoAdReady) << "over the size cap";
  EXPECT_FALSE(ads->isInterstitialAdReady) << "not on the server";
  // The three formats switched on need one different file each, so no file is tried twice and the
  // counts come out as 2 failed and 1 complete.
  EXPECT_EQ(log.Count("Monivex: Ads download Failed."), 2u);
  EXPECT_TRUE(log.Contains("Monivex: Ads download Failed.HTTP/1.1 404")) << "the error text follows with no separator";
  EXPECT_EQ(log.Count("Monivex: Ads download Complete."), 1u);
  std::vector<std::string> files;
  // Lists the directory instead of asking for known names, so a leftover shows up whatever it is
  // called.
  for (auto& e : fs::directory_iterator(dataDir() / "12")) files.push_back(e.path().filename().string());
  EXPECT_EQ(files, std::vector<std::string>{"icon.png"}) << "no half file, no temporary file";
}

TEST_F(HouseAdsCacheTest, AStalledDownloadFailsWithoutAFile) {
  products_server::ServerOptions o;
  o.fixtures = fixtures_;
  o.log = [](const std::string&) {};
  // The delay is an option given when the server is built, so the fixture's server is replaced
  // before anything starts. Two seconds without media bytes is twice the one-second stall window
  // set below.
  o.mediaDelay = std::chrono::milliseconds(2000);
  server_ = std::make_unique<products_server::ProductsServer>(o);
  ASSERT_TRUE(server_->Start());
  Projects({12});
  Catalogue({Record("Twelve", 12, 1, "12/icon.png")});
  Media("12/icon.png");
  TovanAds::Limits().stallBytesPerSecond = 1000;
  TovanAds::Limits().stallSeconds = 1;
  NBSettings::Instance().enableIconAd = true;
  engine::LogCapture log;
  TovanAds* ads = Start(60);
  // A failed media download does not undo the start: the catalogue is built and only the icon's
  // flag stays false.
  ASSERT_TRUE(ads->isInitialized);
  EXPECT_FALSE(ads->isIconAdReady);
  EXPECT_TRUE(log.Contains("Monivex: Ads download Failed.stalled: fewer than 1000 bytes a second for 1 s"));
  EXPECT_FALSE(fs::exists(dataDir() / "12/icon.png"));
}

TEST_F(HouseAdsCacheTest, InterstitialAndNativeRequestsWalkOneStillImageCounter) {
  Projects({12});
  Catalogue({Record("Twelve", 12, 1, "12/icon.png"), Record("Twelve", 12, 2, "12/s0.png"), Record("Twelve", 12, 2, "12/s1.png"),
             Record("Twelve", 12, 2, "12/s2.png")});
  for (auto f : {"12/icon.png", "12/s0.png", "12/s1.png", "12/s2.png"}) Media(f);
  auto& nb = NBSettings::Instance();
  nb.enableInterstitialAd = nb.enableNativeAd = true;
  TovanAds* ads = Start();
  ASSERT_TRUE(ads->isInterstitialAdReady && ads->isNativeAdReady);
  // With three stills the counter goes 0, 1, 2 and back to 0. Start-up used 0 and 1, so the three
  // requests below must give 2, 0 and 1; separate counters for the two formats would repeat a
  // value.
  std::vector<int> seen{1};  // the start-up took 0 (interstitial) and 1 (native)
  ads->RequestInterstitialAd();
  seen.push_back(ads->adData[0].interstitialFileCounter);
  ads->RequestNativeAd();
  seen.push_back(ads->adData[0].interstitialFileCounter);
  ads->RequestInterstitialAd();
  seen.push_back(ads->adData[0].interstitialFileCounter);
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 0, 1}));
  // Gives downloads still under way time to end before they are counted. The requests that came
  // round to a still again found it fresh.
  Frames(5);
  EXPECT_EQ(Gets("12/s0.png") + Gets("12/s1.png") + Gets("12/s2.png"), 3) << "each still fetched once";
}

// The only record is a still, so the icon format has no project to serve. The still is on the
// server, so zero media requests shows that the chain never reached the interstitial, not that its
// file was missing.
TEST_F(HouseAdsCacheTest, TheChainStopsAtAFormatWithoutProjects) {
  Projects({12});
  Catalogue({Record("Twelve", 12, 2, "12/s.png")});
  Media("12/s.png");
  auto& nb = NBSettings::Instance();
  nb.enableIconAd = nb.enableInterstitialAd = true;
  TovanAds* ads = Start();
  ASSERT_TRUE(ads->isInitialized);
  EXPECT_FALSE(ads->isInterstitialAdReady) << "queued after the icon request that never completes";
  EXPECT_EQ(MediaGets(), 0);
}

TEST_F(HouseAdsCacheTest, AllSwitchesOffBuildsTheCatalogueAndRequestsNothing) {
  OneFullProject();
  int raised = 0;
  // The event is static and the listener holds a reference to a local variable, so it must be
  // added before Start and removed by its id before the test ends.
  const int id = TovanAds::OnAdsInitialized.AddListener([&] { ++raised; });
  TovanAds* ads = Start();
  TovanAds::OnAdsInitialized.RemoveListener(id);
  EXPECT_TRUE(ads->isInitialized);
  EXPECT_EQ(raised, 1);
  EXPECT_EQ(MediaGets(), 0);
  // A project's cache directory is not made in advance when no file of it is requested.
  EXPECT_FALSE(fs::exists(dataDir() / "12"));
}

TEST_F(HouseAdsCacheTest, VideoReadinessRaisesItsEventAndFreshFilesCompleteInsideTheRequest) {
  OneFullProject();
  NBSettings::Instance().enableVideoAd = true;
  int ready = 0;
  const int id = TovanAds::OnVideoAdReady.AddListener([&] { ++ready; });
  TovanAds* ads = Start();
  EXPECT_TRUE(ads->isVideoAdReady);
  EXPECT_EQ(ready, 1);
  // No frame runs between this call and the checks, so the ready flag and the event must come from
  // inside the request itself. The count going from 1 to 2 shows that the event is raised per
  // completed request, not just the first time.
  ads->RequestVideoAd();
  EXPECT_TRUE(ads->isVideoAdReady) << "the fresh file completes before the request returns";
  EXPECT_EQ(ready, 2);
  TovanAds::OnVideoAdReady.RemoveListener(id);
}

}  // namespace
