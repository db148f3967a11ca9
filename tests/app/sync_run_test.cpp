// The game's start-up sync in a real headless run, against the development products server.
#include <algorithm>
#include <string>
#include <vector>

#include "support/program_runner.h"
#include "tools/products-server/server.h"

namespace {

using testing_support::RunCascade;
using testing_support::RunResult;

class SyncRunTest : public testing_support::ProgramTest {
 protected:
  // Starts the server; the game is pointed at it by Args().
  void Serve(std::chrono::milliseconds delay = {}) {
    products_server::ServerOptions options;
    options.fixtures = PRODUCTS_SERVER_FIXTURES;
    options.delay = delay;
    options.log = [](const std::string&) {};
    server_ = std::make_unique<products_server::ProductsServer>(options);
    std::string why;
    ASSERT_TRUE(server_->Start(&why)) << why;
  }
  std::string Args(const std::string& data) const {
    return "--headless --seconds 15 --seed 3 --data-dir " + Path(data) + " --set Endpoints.ProductsServer=" +
           server_->baseUrl() + " --set Endpoints.ConnectivityProbe=" + server_->baseUrl() +
           "generate_204 --set KVNSettings.EnableLogs=true";
  }
  std::unique_ptr<products_server::ProductsServer> server_;
};

TEST_F(SyncRunTest, HeadlessRunLogsTheProbeAndBothFetches) {
  Serve();
  RunResult r = RunCascade(Args("data"));
  ASSERT_EQ(r.status, 0) << r.output;
  for (const char* line : {
           "Kelvane: Internet connection is available. Initializing the framework !",
           "Kelvane: Project record fetched from server for Project ID: 4127 - Platform: Google",
           "Kelvane: Project ad placements fetched from server for Project ID: 4127 - Platform: Google",
       })
    EXPECT_NE(r.output.find(line), std::string::npos) << line << "\n" << r.output;
  // The probe, then the project record; the placements only after it. The placements fetch and
  // the mediation's first requests are in flight together, so the server may see them either way.
  std::vector<std::string> paths;
  for (const auto& req : server_->requests()) {
    EXPECT_EQ(req.failure, "") << req.path << " passed the server's field checks";
    paths.push_back(req.path);
  }
  ASSERT_GE(paths.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(paths.begin(), paths.begin() + 2),
            (std::vector<std::string>{"/generate_204", "/kvn/fetchproject.php"}));
  EXPECT_EQ(std::count(paths.begin(), paths.end(), "/kvn/fetchadplacements.php"), 1);
}

// A headless frame waits for the answer: 300 ms per answer changes nothing in the run.
TEST_F(SyncRunTest, SlowAndQuickServersGiveTheSameRun) {
  nlohmann::json reports[2];
  for (int i = 0; i < 2; ++i) {
    Serve(std::chrono::milliseconds(i == 0 ? 0 : 300));
    const std::string report = "r" + std::to_string(i) + ".json";
    RunResult r = RunCascade(Args("data" + std::to_string(i)) + " --report " + Path(report));
    ASSERT_EQ(r.status, 0) << r.output;
    reports[i] = ReadJson(report);
    reports[i].erase("timing");
  }
  EXPECT_EQ(reports[0]["sync"]["placements"], "fetched");
  EXPECT_EQ(reports[0], reports[1]);
}

// Offline, the game plays on; the probe retries once a minute of the run's clock.
TEST_F(SyncRunTest, WithoutAConnectionTheGamePlaysAndTheProbeRetries) {
  RunResult r = RunCascade("--headless --seconds 70 --autoplay --seed 3 --data-dir " + Path("data") +
                           " --set KVNSettings.EnableLogs=true --report " + Path("r.json"));
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string retry = "Kelvane: Could not connect to server. Please check your internet connection.";
  std::size_t count = 0;
  for (auto at = r.output.find(retry); at != std::string::npos; at = r.output.find(retry, at + 1)) ++count;
  EXPECT_EQ(count, 2u) << "at the start and a minute later";
  EXPECT_EQ(r.output.find("Project record"), std::string::npos);
  nlohmann::json j = ReadJson("r.json");
  EXPECT_EQ(j["frames"], 70 * 60);
  EXPECT_EQ(j["sync"]["probes_failed"], 2);
  EXPECT_FALSE(j["levels"].empty()) << "the bot played meanwhile";
}

}  // namespace
