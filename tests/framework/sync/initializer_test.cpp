// The start-up sync against the development products server on 127.0.0.1: the probe and its
// retries on real time, both fetches with their fields, every answer the server may give, and
// what each leaves in the settings and the log.
#include <gtest/gtest.h>

#include <fstream>

#include "engine/net/local_server.h"
#include "engine/net/net.h"
#include "framework/sync/sync.h"
#include "framework_fixture.h"
#include "mediation/nimbrel.h"
#include "tools/products-server/server.h"

namespace {

using Tovanworks::Kelvane::Generic::KVN_Initializer;
using Tovanworks::Kelvane::Settings::AdPlacements;
using Tovanworks::Kelvane::Settings::CampaignType;
using Tovanworks::Kelvane::Settings::KVNSettings;
using Tovanworks::Shared::Endpoints;
using Tovanworks::Shared::PlacementNames;
using Tovanworks::Shared::PlacementTypes;
using Tovanworks::Shared::SharedUtils;
namespace fs = std::filesystem;

constexpr const char* kInitializerScene =
    R"({"objects": [{"name": "KVN_Initializer", "components": [{"component": "KVN_Initializer"}]}]})";
constexpr const char* kProjectFile = "kvn/fetchproject.php";
constexpr const char* kPlacementsFile = "kvn/fetchadplacements.php";

class InitializerTest : public framework_testing::FrameworkTest {
 protected:
  void SetUp() override {
    FrameworkTest::SetUp();
    engine::WebRequests::Install(engine());
    fixtures_ = dataDir().parent_path() / (dataDir().filename().string() + "-fixtures");
    fs::remove_all(fixtures_);
    fs::create_directories(fixtures_);
    fs::copy(PRODUCTS_SERVER_FIXTURES, fixtures_, fs::copy_options::recursive);
    // The authored asset, with logging on so every line can be checked.
    KVNSettings& s = KVNSettings::Instance();
    s.EnableLogs = true;
    authored_ = s.AdPlacement;
  }
  // The engine first: it closes its connections, so the server's threads end at once.
  void TearDown() override {
    FrameworkTest::TearDown();
    server_.reset();
    fs::remove_all(fixtures_);
  }

  void Fixture(const std::string& rel, const std::string& text) { std::ofstream(fixtures_ / rel) << text; }
  void StartServer(std::chrono::milliseconds delay = {}) {
    products_server::ServerOptions options;
    options.fixtures = fixtures_;
    options.delay = delay;
    options.log = [](const std::string&) {};
    server_ = std::make_unique<products_server::ProductsServer>(options);
    std::string why;
    ASSERT_TRUE(server_->Start(&why)) << why;
    Endpoints::Instance().ProductsServer = server_->baseUrl();
    Endpoints::Instance().ConnectivityProbe = server_->baseUrl() + "generate_204";
  }
  void StartSync() { LoadScene("Start", kInitializerScene); }
  // The framework's lines, without the prefix, in order.
  static std::vector<std::string> Kelvane(const engine::LogCapture& log) {
    std::vector<std::string> out;
    for (const auto& l : log.lines())
      if (l.text.starts_with("Kelvane: ")) out.push_back(l.text.substr(9));
    return out;
  }
  // A fresh launch whose server answers `file` with `answer` ("" removes the file: a 404), run
  // until the sync is over; returns the framework's lines.
  std::vector<std::string> RunWithAnswer(const std::string& file, const std::string& answer) {
    TearDown();
    SetUp();
    if (answer.empty())
      fs::remove(fixtures_ / file);
    else
      Fixture(file, answer);
    StartServer();
    engine::LogCapture log;
    StartSync();
    Frames(10);
    return Kelvane(log);
  }
  std::vector<std::string> Posts() const {
    std::vector<std::string> out;
    for (const auto& r : server_->requests())
      if (r.method == "POST") out.push_back(r.path);
    return out;
  }

  fs::path fixtures_;
  std::unique_ptr<products_server::ProductsServer> server_;
  std::vector<AdPlacements> authored_;
};

const std::string kTail = "for Project ID: 4127 - Platform: Google";

TEST_F(InitializerTest, SyncSendsBothFormsInOrderAndAppliesTheAnswers) {
  StartServer();
  engine::LogCapture log;
  StartSync();
  Frames(10);

  const auto seen = server_->requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].method + " " + seen[0].path, "GET /generate_204");
  // Exact bodies: the names, their order and the encoding the server reads by position.
  const std::string signature = KVNSettings::GetSignature();
  EXPECT_EQ(seen[1].path, "/kvn/fetchproject.php");
  EXPECT_EQ(seen[1].contentType, "application/x-www-form-urlencoded");
  EXPECT_EQ(seen[1].body, "ProjectId=4127&Signature=" + signature + "&Version=" + engine::Application::version() +
                              "&Platform=Google");
  EXPECT_EQ(seen[2].path, "/kvn/fetchadplacements.php");
  EXPECT_EQ(seen[2].contentType, "application/x-www-form-urlencoded");
  EXPECT_EQ(seen[2].body, "ProjectId=4127&Signature=" + signature + "&Platform=Google");
  for (const auto& r : seen) EXPECT_EQ(r.failure, "") << "the server's own field checks passed";

  EXPECT_EQ(Kelvane(log), (std::vector<std::string>{
                              "Internet connection is available. Initializing the framework !",
                              "Project record fetched from server " + kTail,
                              "No ad mediation facade is registered; ads are not started",
                              "Project ad placements fetched from server " + kTail,
                          }));
  // The fixture's record and table.
  EXPECT_EQ(KVNSettings::GetReceiveUniversalAds(), CampaignType::UniversalCampaign);
  EXPECT_TRUE(SharedUtils::EnableLogs);
  const auto& placements = KVNSettings::Instance().AdPlacement;
  ASSERT_EQ(placements.size(), 7u);
  EXPECT_EQ(placements[4], AdPlacements(false, PlacementNames::PauseScreen, PlacementTypes::Network));
  EXPECT_EQ(placements[6], AdPlacements(true, PlacementNames::LevelFailed, PlacementTypes::Network));

  const auto& report = engine().report()["sync"];
  EXPECT_EQ(report["project_record"], "fetched");
  EXPECT_EQ(report["placements"], "fetched");
}

// A non-ASCII, reserved-character signature arrives intact and in order; UDP goes out as UDP.
TEST_F(InitializerTest, FieldValuesAreFormEncoded) {
  KVNSettings::Instance().UserSignature = "a b&c=d+é";
  KVNSettings::Instance().Platform = Tovanworks::Shared::Platforms::UDP;
  StartServer();
  StartSync();
  Frames(10);
  const auto seen = server_->requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[2].body, "ProjectId=4127&Signature=a%20b%26c%3Dd%2B%C3%A9&Platform=UDP");
  EXPECT_EQ(seen[2].fields[1].second, "a b&c=d+é");
}

TEST_F(InitializerTest, MediationStartsOnceTheProjectRecordIsApplied) {
  StartServer();
  engine::LogCapture log;
  LoadScene("Start", R"({"objects": [
    {"name": "Nimbrel", "components": [{"component": "Nimbrel"}]},
    {"name": "KVN_Initializer", "components": [{"component": "KVN_Initializer"}]}]})");
  ASSERT_NE(Tovanworks::Nimbrel::Nimbrel::Instance, nullptr);
  Frames(10);
  EXPECT_FALSE(log.Contains("No ad mediation facade")) << "the registered facade was called";
  EXPECT_TRUE(log.Contains("Project ad placements fetched"));
}

// Each project-record answer, and what it leaves: the authored asset has ads, test ads and house
// ads on and logging on (SetUp); "unchanged" means all of that still holds.
TEST_F(InitializerTest, ProjectRecordAnswers) {
  struct Case {
    const char* name;
    std::string answer;  // the fixture's text; "" removes the file (the server answers 404)
    std::string line;    // expected framework line after the probe's
    bool applied;        // the record was applied and the placements fetched
    bool ads = false, testAds = false, crossPromo = false;
  };
  const Case cases[] = {
      // Missing keys take their defaults: ShowAds true, the rest false (logs off, see below).
      {"empty object", "{}", "Project record fetched from server " + kTail, true, true, false, false},
      {"keys are case-sensitive", R"({"showads": false, "TestAds": true})", "Project record fetched from server " + kTail,
       true, true, true, false},
      {"failure word", "Sorry, no project with this id", "Project record not synced to server " + kTail, false, false, false, false},
      // "failed" counts for the project record, even inside JSON.
      {"failed inside JSON", R"({"ShowAds": false, "Status": "FAILED"})", "Project record not synced to server " + kTail,
       false},
      {"mismatch", "Signature mismatch", "Project record not synced to server " + kTail, false, false, false, false},
      {"not JSON", "<html>maintenance</html>",
       "Project record from server could not be read (not valid JSON) " + kTail, false, false, false, false},
      {"an array", "[true]", "Project record from server could not be read (not a JSON object) " + kTail, false, false, false, false},
      {"wrong type", R"({"ShowAds": "no"})", "Project record from server could not be read (", false, false, false, false},
      {"campaign out of range", R"({"CampaignType": 9})",
       "Project record from server could not be read (CampaignType 9 is no campaign type) " + kTail, false, false, false, false},
      {"server error", "", "HTTP/1.1 404 Not Found", false, false, false, false},
      {"too large", "{\"Pad\": \"" + std::string(engine::net::kMaxAnswerBytes, 'x') + "\"}",
       "answer larger than the 1 MiB limit", false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto lines = RunWithAnswer(kProjectFile, c.answer);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines[1].find(c.line), std::string::npos) << lines[1];
    EXPECT_EQ(Posts().size(), c.applied ? 2u : 1u) << "placements only after an applied record";
    const KVNSettings& s = KVNSettings::Instance();
    if (c.applied) {
      EXPECT_EQ(s.EnableAdvertisements, c.ads);
      EXPECT_EQ(s.EnableTestAds, c.testAds);
      EXPECT_EQ(s.EnableCrossPromo, c.crossPromo);
      EXPECT_FALSE(s.EnableLogs);
      EXPECT_FALSE(SharedUtils::EnableLogs) << "the log switch followed the record";
      EXPECT_EQ(lines.size(), 2u) << "logging is off from the second sharing on";
    } else {
      EXPECT_TRUE(s.EnableAdvertisements && s.EnableTestAds && s.EnableCrossPromo && s.EnableLogs) << "unchanged";
      EXPECT_EQ(s.AdPlacement, authored_);
      EXPECT_EQ(lines.size(), 2u) << "nothing else happens: no placements, no mediation start";
    }
  }
}

// The log switch takes effect when the record is shared again: before it the authored value
// decides, after it the server's.
TEST_F(InitializerTest, TheServersLogSwitchCountsFromTheSecondSharing) {
  KVNSettings::Instance().EnableLogs = false;
  Fixture(kProjectFile, R"({"EnableLog": true})");
  StartServer();
  engine::LogCapture log;
  StartSync();
  Frames(10);
  EXPECT_EQ(Kelvane(log), (std::vector<std::string>{
                              "No ad mediation facade is registered; ads are not started",
                              "Project ad placements fetched from server " + kTail,
                          }));
}

TEST_F(InitializerTest, PlacementAnswers) {
  const auto levelFailed = AdPlacements(true, PlacementNames::LevelFailed, PlacementTypes::Both);
  struct Case {
    const char* name;
    std::string answer;
    std::string line;                   // the last framework line
    std::vector<AdPlacements> expected;  // the list afterwards; authored_ when rejected (empty here)
    bool rejected;
  };
  const Case cases[] = {
      // "failed" is no failure word for placements: LevelFailed is a member name.
      {"LevelFailed accepted, Use 2 in use, Use 0 not",
       R"({"Data": [{"Placement": "LevelFailed", "PlacementType": "Both", "Use": 2},
                    {"Placement": "MainMenu", "PlacementType": "CrossPromo", "Use": 0}]})",
       "Project ad placements fetched from server " + kTail,
       {levelFailed, AdPlacements(false, PlacementNames::MainMenu, PlacementTypes::CrossPromo)},
       false},
      {"empty table replaces the list", R"({"Data": []})", "Project ad placements fetched from server " + kTail, {}, false},
      // One bad record rejects the whole table.
      {"name in other letter case",
       R"({"Data": [{"Placement": "LevelFailed", "PlacementType": "Both", "Use": 1},
                    {"Placement": "levelComplete", "PlacementType": "Network", "Use": 1}]})",
       "Project ad placements from server could not be read (no placement is named 'levelComplete') " + kTail,
       {},
       true},
      {"type in other letter case", R"({"Data": [{"Placement": "MainMenu", "PlacementType": "network", "Use": 1}]})",
       "(no placement type is named 'network')", {}, true},
      {"missing name", R"({"Data": [{"PlacementType": "Network", "Use": 1}]})", "(no placement is named '')", {}, true},
      {"failure word", "Invalid signature", "Project ad placements were not synced to server " + kTail, {}, true},
      {"not the Data shape", R"({"Data": {"Placement": "MainMenu"}})", "(\"Data\" is not an array)", {}, true},
      {"Use as text", R"({"Data": [{"Placement": "MainMenu", "PlacementType": "Network", "Use": "1"}]})",
       "could not be read", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto lines = RunWithAnswer(kPlacementsFile, c.answer);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find(c.line), std::string::npos) << lines.back();
    EXPECT_EQ(KVNSettings::Instance().AdPlacement, c.rejected ? authored_ : c.expected);
    EXPECT_EQ(Posts().size(), 2u);
  }
}

TEST_F(InitializerTest, UnassignedProjectIdSendsNothing) {
  KVNSettings::Instance().ProjectID = -1;
  StartServer();
  engine::LogCapture log;
  StartSync();
  Frames(10);
  EXPECT_TRUE(Posts().empty());
  EXPECT_EQ(Kelvane(log), (std::vector<std::string>{
                              "Internet connection is available. Initializing the framework !",
                              "Project Id hasn't been assigned. Please sync this project !",
                          }));
  EXPECT_EQ(KVNSettings::Instance().AdPlacement, authored_);
}

// Two minutes offline, on real time with the game paused: the retry line at 3, 64 and 125 s, no
// fetch meanwhile, and the sync goes on at the first probe after the connection returns.
TEST_F(InitializerTest, OfflineProbeRetriesEveryMinuteOfRealTime) {
  StartServer();
  Endpoints::Instance().ConnectivityProbe =
      "http://127.0.0.1:" + std::to_string(testing_support::ClosedPort()) + "/generate_204";
  engine::LogCapture log;
  StartSync();
  engine::Time::SetTimeScale(0.01f);  // paused game: the probe waits on real time all the same
  const std::string retry =
      "Could not connect to server. Please check your internet connection. Trying again after 1 minute.";
  for (int s = 0; s < 150; ++s) Frame(1.0);  // a real-time clock stepped a second a frame
  EXPECT_EQ(log.Count(retry), 3u);
  EXPECT_TRUE(Posts().empty()) << "nothing is fetched while offline";
  EXPECT_TRUE(engine().report()["sync"]["connected_frame"].is_null());

  Endpoints::Instance().ConnectivityProbe = server_->baseUrl() + "generate_204";  // back online
  for (int s = 0; s < 40; ++s) Frame(1.0);
  EXPECT_EQ(log.Count(retry), 3u);
  EXPECT_EQ(Posts(), (std::vector<std::string>{"/kvn/fetchproject.php", "/kvn/fetchadplacements.php"}));
  EXPECT_EQ(engine().report()["sync"]["probes_failed"], 3);
  // Probes go out 60 s after the previous one ended (frames 2, 63, 124, 185), each ending a frame later.
  EXPECT_EQ(engine().report()["sync"]["connected_frame"], 186);
}

// A headless frame waits for the answer, so a slow server and a quick one give the same run.
TEST_F(InitializerTest, SlowAndQuickServersGiveTheSameHeadlessRun) {
  engine::OrderedJson runs[2];
  std::vector<std::string> logs[2];
  for (int i = 0; i < 2; ++i) {
    TearDown();
    SetUp();
    StartServer(std::chrono::milliseconds(i == 0 ? 0 : 300));
    engine::LogCapture log;
    StartSync();
    Frames(10);
    runs[i] = engine().report()["sync"];
    logs[i] = Kelvane(log);
  }
  EXPECT_EQ(runs[0], runs[1]);
  EXPECT_EQ(runs[0]["placements"], "fetched");
  EXPECT_EQ(logs[0], logs[1]);
}

// The object survives scene loads, and the next scene's initializer removes itself.
TEST_F(InitializerTest, OneInitializerSurvivesSceneLoads) {
  StartServer();
  StartSync();
  Frame();
  KVN_Initializer* first = KVN_Initializer::Instance;
  ASSERT_NE(first, nullptr);
  LoadScene("Next", kInitializerScene);
  Frames(10);
  EXPECT_EQ(KVN_Initializer::Instance, first);
  EXPECT_EQ(engine::FindObjectsOfType<KVN_Initializer>().size(), 1u);
  EXPECT_EQ(Posts().size(), 2u) << "one sync per process";
}

TEST(EndpointsTest, PathsJoinWithExactlyOneSlash) {
  for (const auto& [base, path] : std::vector<std::pair<std::string, std::string>>{
           {"http://h:1/", "kvn/x.php"}, {"http://h:1", "kvn/x.php"}, {"http://h:1/", "/kvn/x.php"},
           {"http://h:1//", "//kvn/x.php"}}) {
    EXPECT_EQ(Endpoints::JoinUrl(base, path), "http://h:1/kvn/x.php") << base << " + " << path;
  }
  EXPECT_EQ(Endpoints::JoinUrl("https://h/api/", "/kvn/x.php"), "https://h/api/kvn/x.php");
}

}  // namespace
