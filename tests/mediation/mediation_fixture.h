#pragma once
// Fixture for the mediation layer: a fresh engine per test with logs on, a development products
// server on 127.0.0.1 answering from a scratch fixture folder (it also stands in for the vendor-
// configuration host), and helpers to run the simulated clock until something holds.
#include <fstream>
#include <map>

#include "engine/net/net.h"
#include "engine/ui/ui.h"
#include "framework/framework_fixture.h"
#include "mediation/adapters/admob.h"
#include "mediation/nimbrel.h"
#include "mediation/privacy/privacy.h"
#include "tools/products-server/server.h"

namespace mediation_testing {

using Tovanworks::Nimbrel::NBSettings;
using Tovanworks::Nimbrel::Nimbrel;
using Tovanworks::Shared::SharedUtils;

class MediationTest : public framework_testing::FrameworkTest {
 protected:
  void SetUp() override {
    static const bool uiTypes = (engine::RegisterUiTypes(), true);  // the consent dialog's parts
    (void)uiTypes;
    FrameworkTest::SetUp();
    StartGame();
    fixtures_ = dataDir().parent_path() / (dataDir().filename().string() + "-fixtures");
    std::filesystem::create_directories(fixtures_);
    // A quick network, so tests need few frames; each test changes what it needs.
    engine::sdk::TestAdNetwork& c = engine::sdk::TestAdServer::Get().config();
    c.LoadLatency = 0.5f;
    c.ClosableAfter = 3;
    c.RewardedLength = 6;
    c.FillRate = 1;
  }
  // What a launch sets up for the mediation layer: logs on, web requests.
  void StartGame() {
    SharedUtils::EnableLogs = true;
    engine::WebRequests::Install(engine());
  }
  // A new launch on the same data directory.
  void Relaunch() {
    Restart();
    StartGame();
  }
  void TearDown() override {
    NB_AdMobClock({});
    // The engine first: its transfers hold kept-alive connections the server would wait out.
    FrameworkTest::TearDown();
    if (server_) server_->Stop();
    server_.reset();
    std::error_code ec;
    std::filesystem::remove_all(fixtures_, ec);
  }
  static void NB_AdMobClock(Tovanworks::Nimbrel::NB_AdMob::Clock c) {
    Tovanworks::Nimbrel::NB_AdMob::SetClockForTests(std::move(c));
  }

  // Writes one answer file ("nb/fetchServerAdIds.php") of the server's fixture folder.
  void Answer(const std::string& path, const std::string& text) {
    auto p = fixtures_ / path;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::trunc) << text;
  }
  // Starts the server (once) and points the products server and vendor host at it.
  void Serve() {
    if (!server_) {
      products_server::ServerOptions o;
      o.fixtures = fixtures_;
      o.log = [](const std::string&) {};
      server_ = std::make_unique<products_server::ProductsServer>(o);
      std::string why;
      ASSERT_TRUE(server_->Start(&why)) << why;
    }
    auto& e = Tovanworks::Shared::Endpoints::Instance();
    e.ProductsServer = server_->baseUrl();
    e.VendorConfig = server_->baseUrl().substr(0, server_->baseUrl().size() - 1);
  }
  std::vector<products_server::RequestRecord> Requests(const std::string& path) const {
    std::vector<products_server::RequestRecord> out;
    if (server_)
      for (auto& r : server_->requests())
        if (r.path == path) out.push_back(r);
    return out;
  }

  Nimbrel* MakeFacade() { return engine::GameObject::Create("Nimbrel")->AddComponent<Nimbrel>(); }
  // Steps 60 frames a second until `done` holds, at most `seconds` of simulated time.
  bool RunUntil(const std::function<bool()>& done, double seconds = 30) {
    for (int i = 0; i < static_cast<int>(seconds * 60); ++i) {
      if (done()) return true;
      Frame();
    }
    return done();
  }
  void RunSeconds(double seconds) { Frames(static_cast<int>(seconds * 60 + 0.5)); }
  engine::sdk::DesktopMediationSdk& Sdk() {
    return dynamic_cast<engine::sdk::DesktopMediationSdk&>(engine::sdk::Mediation());
  }
  engine::sdk::TestAdServer& Network() { return engine::sdk::TestAdServer::Get(); }
  int Records(const std::string& event, const std::string& format) {
    int n = 0;
    for (auto& r : Network().records()) n += r.event == event && r.format == format;
    return n;
  }

  std::filesystem::path fixtures_;
  std::unique_ptr<products_server::ProductsServer> server_;
};

// The ids answer of the products server: banner records, then id records, one JSON line each.
inline const char* kIdsAnswer =
    R"({"Data":[{"Platform":"Google","BannerSize":3,"BannerPosition":1,"AdTimer":12}]})"
    "\n"
    R"({"Data":[{"Platform":"Google","Network":"ISKey","AdKey":"  fetched-key  "}]})";

}  // namespace mediation_testing
