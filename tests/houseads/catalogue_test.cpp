// The start-up exchange with the products server, the catalogue it builds, its failures and the
// file links it refuses.
#include "houseads_fixture.h"

namespace {

using namespace houseads_testing;
using Fields = std::vector<std::pair<std::string, std::string>>;

// Follows one start through its three requests: the media base address, the project list, then the
// catalogue for the listed projects. After the forms it checks the entries built, and last the
// per-format lists that point into them.
TEST_F(HouseAdsTest, StartUpSendsTheThreeFormsInOrderAndBuildsTheCatalogue) {
  // Both messages belong to project 12 and must be collected in this order; the other three
  // projects have none.
  Projects({12, 15, 20, 30}, R"({"Data":[{"Project":12,"PromoMessage":"one"},{"Project":12,"PromoMessage":"two"}]})");
  // The records hold the awkward cases: two icons for project 12, a type 9 that must end up in no
  // list, an empty icon link for project 20, and nothing at all for project 30.
  Catalogue({Record("Twelve", 12, 1, "12/old.png"), Record("Twelve", 12, 2, "12/a.jpg"), Record("Twelve", 12, 1, "12/icon.png"),
             Record("Twelve", 12, 4, "12/v.mp4"), Record("Twelve", 12, 9, "12/unknown.bin"), Record("Fifteen", 15, 1, "15/icon.png"),
             Record("Twenty", 20, 7, "20/iv.mp4"), Record("Twenty", 20, 2, "20/s.jpg"), Record("Twenty", 20, 1, "")});
  int raised = 0;
  const int id = TovanAds::OnAdsInitialized.AddListener([&] { ++raised; });
  TovanAds* ads = Start();
  TovanAds::OnAdsInitialized.RemoveListener(id);

  ASSERT_TRUE(ads->isInitialized);
  EXPECT_EQ(raised, 1);
  EXPECT_EQ(TovanURLs::AD_BASE, server_->baseUrl() + "tovanads/ads/") << "the answer verbatim, then tovanads/ads/";
  const auto base = Requests("/utilities/fetchBaseURLs.php");
  ASSERT_EQ(base.size(), 1u);
  EXPECT_EQ(base[0].fields, (Fields{{"Signature", "house-signature"}, {"UrlType", "TovanAds"}}));
  const auto list = Requests("/tovanads/scripts/fetchcpproject.php");
  ASSERT_EQ(list.size(), 1u);
  // Compared as a list of pairs, so the order of the form fields is fixed as well as their values.
  EXPECT_EQ(list[0].fields, (Fields{{"ProjectId", "7"},
                                    {"Signature", "house-signature"},
                                    {"Platform", "Google"},
                                    {"Brand", "Cobalin"},
                                    {"Category", "Casual"}}));
  const auto cat = Requests("/tovanads/scripts/fetchcpadurl.php");
  ASSERT_EQ(cat.size(), 1u);
  EXPECT_EQ(cat[0].failure, "") << "the server's field checks pass";
  // The ids are numbered from 1 in the order of the project list, and Count is the number of ids
  // sent, here 4.
  EXPECT_EQ(cat[0].fields, (Fields{{"ProjectId1", "12"},
                                   {"ProjectId2", "15"},
                                   {"ProjectId3", "20"},
                                   {"ProjectId4", "30"},
                                   {"Signature", "house-signature"},
                                   {"Platform", "Google"},
                                   {"Count", "4"}}));

  // adData runs parallel to projects: position 0 is project 12, 1 is 15, 2 is 20 and 3 is 30. The
  // format lists checked below hold these positions, not project ids.
  EXPECT_EQ(ads->projects, (std::vector<int>{12, 15, 20, 30}));
  ASSERT_EQ(ads->adData.size(), 4u);
  const auto& twelve = ads->adData[0];
  EXPECT_EQ(twelve.name, "Twelve");
  EXPECT_EQ(twelve.downloadLink, "https://store.example/12");
  EXPECT_EQ(twelve.iconFileLink, "12/icon.png") << "the later icon record wins";
  EXPECT_EQ(twelve.promoMessage, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(twelve.interstitialFileLink, (std::vector<std::string>{"12/a.jpg"}));
  EXPECT_EQ(twelve.videoFileLink, (std::vector<std::string>{"12/v.mp4"}));
  EXPECT_FALSE(ads->adData[1].promoMessage.has_value()) << "absent, not empty, without messages";
  EXPECT_EQ(ads->adData[2].iconFileLink, "") << "an empty icon record still sets the link";
  EXPECT_EQ(ads->adData[3].project, 30);
  EXPECT_EQ(ads->adData[3].name, "") << "a project without records keeps a bare entry";

  // Sorts a copy, so the checks fix which projects a format serves without fixing the order in the
  // list.
  auto sorted = [](std::vector<int> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  // Project 20 has an icon record, but its link is empty, so position 2 is left out. Project 30
  // has no files and appears in no list.
  EXPECT_EQ(sorted(*ads->IconAds), (std::vector<int>{0, 1}));
  EXPECT_EQ(sorted(*ads->BannerAds), (std::vector<int>{0, 1})) << "an icon-only project serves icon and banner";
  // Project 15 has only an icon, so position 1 is missing from both still formats.
  EXPECT_EQ(sorted(*ads->InterstitialAds), (std::vector<int>{0, 2}));
  EXPECT_EQ(sorted(*ads->NativeAds), (std::vector<int>{0, 2}));
  EXPECT_EQ(*ads->VideoAds, (std::vector<int>{0}));
  EXPECT_EQ(*ads->InterstitialVideoAds, (std::vector<int>{2}));
  // Compares the pointers, not the contents: both formats must share one list object, so a change
  // made through one is seen through the other.
  EXPECT_EQ(ads->NativeVideoAds.get(), ads->VideoAds.get()) << "one list for video and native video";
  EXPECT_EQ(MediaGets(), 0) << "every format is switched off: nothing requested";
}

TEST_F(HouseAdsTest, EveryIdOfTheFirstLineBecomesProjectBeforeParsing) {
  // Every occurrence is rewritten: the second record's later "Id" becomes a second "Project" key,
  // whose value wins, and the text "Idle" inside a value becomes "Projectle".
  Answer("tovanads/scripts/fetchcpproject.php",
         R"({"Data":[{"Id":12,"Note":"Idle"},{"Project":15,"Id":16}]})" "\n" R"({"Data":[{"Project":16,"PromoMessage":"Id"}]})");
  Catalogue({Record("A", 12, 1, "12/i.png"), Record("B", 16, 1, "16/i.png")});
  TovanAds* ads = Start();
  ASSERT_TRUE(ads->isInitialized);
  // If the first key won, the second entry would be project 15, and neither record B nor the promo
  // message for 16 would have an entry to go to.
  EXPECT_EQ(ads->projects, (std::vector<int>{12, 16}));
  EXPECT_EQ(ads->adData[1].promoMessage, std::vector<std::string>{"Id"}) << "line 2 is left as it is";
}

TEST_F(HouseAdsTest, EachFailureOfTheExchangeLogsItsLineAndLeavesNoHouseAds) {
  // One way for the exchange to go wrong. An empty logged text means that no message is checked,
  // and catalogueRequests tells how far the start got: 0 when it ended before the catalogue was
  // asked for, 1 when the catalogue's answer was the trouble or the list was empty.
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string logged;
    std::size_t catalogueRequests;
    bool initialised;
  };
  const std::string okList = "{\"Data\":[{\"Id\":12}]}\n{\"Data\":[]}";
  // Removing a fixture file makes the server answer 404. The failure words count even next to
  // usable data, as in "nothing promoted", where two good lines come first. The last case stands
  // apart: an empty list still sends the catalogue request and ends initialised, yet without house
  // ads.
  const std::vector<Case> cases = {
      {"project not synchronised", [] { SharedUtils::ProjectID = -1; }, "Project Id Not Created. Sync Project First", 0, false},
      {"project list 404", [&] { std::filesystem::remove(fixtures_ / "tovanads/scripts/fetchcpproject.php"); },
       "Monivex: HTTP/1.1 404", 0, false},
      {"project list failure word", [&] { Answer("tovanads/scripts/fetchcpproject.php", "Sorry, failed"); }, "", 0, false},
      {"nothing promoted", [&] { Answer("tovanads/scripts/fetchcpproject.php", okList + "\nNo Promo Message Synced"); }, "", 0,
       false},
      {"one line only", [&] { Answer("tovanads/scripts/fetchcpproject.php", "{\"Data\":[{\"Id\":12}]}"); }, "", 0, false},
      {"project list of the wrong shape", [&] { Answer("tovanads/scripts/fetchcpproject.php", "[1,2]\n{\"Data\":[]}"); },
       "House-ad project list unreadable", 0, false},
      {"catalogue failure word", [&] { Answer("tovanads/scripts/fetchcpadurl.php", "Invalid signature"); },
       "Monivex: Invalid signature", 1, false},
      {"catalogue of the wrong shape", [&] { Answer("tovanads/scripts/fetchcpadurl.php", R"({"Data":{"Name":1}})"); },
       "House-ad catalogue unreadable", 1, false},
      {"catalogue 404", [&] { std::filesystem::remove(fixtures_ / "tovanads/scripts/fetchcpadurl.php"); },
       "Monivex: HTTP/1.1 404", 1, false},
      {"empty project list", [&] { Answer("tovanads/scripts/fetchcpproject.php", "{\"Data\":[]}\n{\"Data\":[]}"); },
       "No Ids Fetched. Please check the server", 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Restores what earlier cases changed: the first sets the project id to -1, and others
    // overwrite or delete the two answers. This must come before arrange, or it would undo the
    // case's own change.
    SharedUtils::ProjectID = 7;
    Answer("tovanads/scripts/fetchcpproject.php", okList);
    Catalogue({Record("A", 12, 1, "12/i.png")});
    c.arrange();
    // The server can still be absent on the first pass. On later passes its log holds the previous
    // case's requests, which would spoil the catalogue count.
    if (server_) server_->ClearRequests();
    engine::LogCapture log;
    int raised = 0;
    const int id = TovanAds::OnAdsInitialized.AddListener([&] { ++raised; });
    TovanAds* ads = Start();
    TovanAds::OnAdsInitialized.RemoveListener(id);
    EXPECT_EQ(ads->isInitialized, c.initialised);
    // Holds for the empty list too, where isInitialized is true, so listeners cannot take the flag
    // and the event as the same signal.
    EXPECT_EQ(raised, 0) << "no house ads";
    EXPECT_EQ(Requests("/tovanads/scripts/fetchcpadurl.php").size(), c.catalogueRequests);
    if (!c.logged.empty()) {
      EXPECT_TRUE(log.Contains(c.logged)) << c.logged;
    }
    // Initialize does nothing a second time, whatever the outcome.
    const auto before = server_->requests().size();
    ads->Initialize();
    Frames(5);
    EXPECT_EQ(server_->requests().size(), before);
    // The next case creates its own instance, so this one is destroyed and a frame is run first.
    engine::Destroy(ads->gameObject());
    Frame();
  }
}

TEST_F(HouseAdsTest, ABaseAddressConnectionErrorStopsTheStart) {
  Serve();
  auto& e = Tovanworks::Shared::Endpoints::Instance();
  // Overrides the address after Serve, and the component is created by hand below, so no helper
  // runs between this line and Initialize.
  e.ProductsServer = "http://127.0.0.1:1/";  // nothing listens there
  engine::LogCapture log;
  auto* ads = engine::GameObject::Create("Nimbrel")->AddComponent<TovanAds>();
  ads->Initialize();
  Frames(30);
  EXPECT_TRUE(log.Contains("Monivex: Failed to fetch URL: ")) << "connection error text follows";
  EXPECT_FALSE(ads->isInitialized);
}

TEST_F(HouseAdsTest, ABaseAddressHttpErrorStillBecomesTheMediaBase) {
  // Only the base address answer is missing. Unlike a failed connection, a 404 has a body, and
  // that body is taken as the address, so the media base becomes "Not Found" followed by the usual
  // path.
  std::filesystem::remove(fixtures_ / "utilities/fetchBaseURLs.php");
  Projects({12});
  Catalogue({Record("A", 12, 1, "12/i.png")});
  TovanAds* ads = Start();
  EXPECT_TRUE(TovanURLs::AD_BASE.starts_with("Not Found")) << TovanURLs::AD_BASE;
  EXPECT_TRUE(ads->isInitialized) << "the start goes on; media downloads would fail one by one";
}

// ---- file links that would leave the project's directory --------------------------------------

TEST_F(HouseAdsTest, FileLinksThatLeaveTheirProjectDirectoryAreRefusedAndNothingIsWrittenOutside) {
  // Pairs a link with a part of the reason expected for project 12. The NUL link is built with its
  // length, 9, because a plain literal would end at the NUL and become "12/i", which breaks none
  // of the rules listed here.
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"/tmp/cascade-escape.png", "absolute path"},
      {"12/../../escape.png", "'..' component"},
      {"../12/i.png", "'..' component"},
      {"12\\..\\escape.png", "backslash"},
      {std::string("12/i\0.png", 9), "NUL byte"},
      {"12//i.png", "empty path component"},
      {"12/", "empty path component"},
      {"C:/escape.png", "drive letter"},
      {"15/i.png", "not inside the project's directory 12/"},
      {"./12/i.png", "'.' component"},
  };
  // CheckFileLink returns the reason for a refusal as text, and an empty string for a link it
  // accepts.
  for (const auto& [link, why] : bad)
    EXPECT_NE(TovanAds::CheckFileLink(link, 12).find(why), std::string::npos) << link << ": " << TovanAds::CheckFileLink(link, 12);
  EXPECT_EQ(TovanAds::CheckFileLink("12/icon.png", 12), "");

  // Served through a real start-up with every format on: each bad record is skipped with one line.
  std::vector<std::string> records;
  // The refused links are icon records, and the good icon is added last, so the start must get
  // past all ten to reach it.
  for (const auto& [link, why] : bad) records.push_back(Record("Twelve", 12, 1, link));
  // A refused still beside the icons shows that the check is not tied to one record type. It is
  // also the extra one in the count below: 10 + 1 = 11 refusals.
  records.push_back(Record("Twelve", 12, 2, "12/../../../still.png"));
  records.push_back(Record("Twelve", 12, 1, "12/icon.png"));
  Projects({12});
  Catalogue(records);
  Media("12/icon.png");
  SwitchAll(true);
  const fs::path outside = dataDir().parent_path();
  // The directory must exist before the snapshot, so that the comparison starts from a real
  // listing.
  std::filesystem::create_directories(dataDir());
  const auto dataBefore = Tree(dataDir());
  engine::LogCapture log;
  TovanAds* ads = Start();
  ASSERT_TRUE(ads->isInitialized);
  EXPECT_EQ(log.Count("TovanAds: refused the file link"), bad.size() + 1);
  EXPECT_EQ(ads->adData[0].iconFileLink, "12/icon.png");
  EXPECT_TRUE(ads->adData[0].interstitialFileLink.empty()) << "the refused still record is gone";
  // The project's directory and its icon are the only additions expected. With both taken out,
  // anything else written under the data directory makes the trees differ.
  auto dataAfter = Tree(dataDir());
  dataAfter.erase("12");
  dataAfter.erase("12/icon.png");
  EXPECT_EQ(dataAfter, dataBefore) << "only the good icon was written";
  // The tree covers only the data directory, so places outside it are checked by name. Taken from
  // the data directory, 12/../../escape.png would land in its parent.
  EXPECT_FALSE(fs::exists("/tmp/cascade-escape.png"));
  EXPECT_FALSE(fs::exists(outside / "escape.png"));
  EXPECT_FALSE(fs::exists(dataDir() / "escape.png"));
  // A refused record does not hold up its project: the good icon is still downloaded and the
  // format gets ready.
  EXPECT_TRUE(ads->isIconAdReady);
}

}  // namespace
