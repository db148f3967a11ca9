// The analytics SDK layer: its settings object and the desktop backend's JSON lines.
#include <fstream>

#include "engine/sdk/sdk.h"
#include "support/engine_fixture.h"

namespace {

using namespace engine::sdk;

// Drives the analytics layer through its public calls and checks what comes out at the far end:
// parsed lines of the desktop backend's file, the slot lists of the settings object, or the calls
// seen by a recording subclass. Settings are filled before Initialize, and an event sent earlier
// must be dropped with a log message. Reading the file back from disk means the written form is
// tested, not state held in memory.
class AnalyticsTest : public testing_support::EngineTest {
 protected:
  std::vector<nlohmann::json> Lines() {
    std::vector<nlohmann::json> out;
    std::ifstream in(DesktopAnalytics::FilePath());
    // A line that is not valid JSON makes parse throw and so fails the test. If the file cannot be
    // opened, getline fails at once and the result is empty.
    for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
    return out;
  }
};

TEST_F(AnalyticsTest, EveryEventAfterInitializeIsOneJsonLine) {
  AnalyticsSdk& sdk = Analytics();
  EXPECT_EQ(&sdk, &Analytics()) << "one SDK per engine";
  {
    engine::LogCapture log;
    sdk.AddDesignEvent("early", 1);
    EXPECT_TRUE(log.Contains("before Initialize"));
  }
  sdk.settings().AddPlatform(AnalyticsPlatform::Android);
  sdk.settings().UpdateGameKey(0, "game-key");
  sdk.settings().UpdateSecretKey(0, "very-secret");
  {
    engine::LogCapture quiet;
    sdk.Initialize();
    sdk.Initialize();
  }
  sdk.AddProgressionEvent(ProgressionStatus::Start, "GamePlay", "3");
  sdk.AddProgressionEvent(ProgressionStatus::Fail, "12");
  sdk.AddDesignEvent("level:duration", 0.1f);
  sdk.AddAdEvent(AdAction::Show, AdType::Banner, "tovanadicon", "Foo");

  const auto lines = Lines();
  // Two progression events, one design event and one ad event follow the initialise line, which
  // makes five. ASSERT stops here on a wrong count because the checks below index up to lines[4].
  ASSERT_EQ(lines.size(), 5u) << "one initialise line, no line for the dropped event or the second Initialize";
  const std::string session = lines[0]["session"];
  EXPECT_EQ(session.size(), 32u);
  for (const auto& l : lines) {
    EXPECT_EQ(l["session"], session);
    EXPECT_TRUE(l["time"].is_string());
    EXPECT_TRUE(l["realtime"].is_number());
  }
  EXPECT_EQ(lines[0]["event"], "initialize");
  EXPECT_EQ(lines[0]["gameKey"], "game-key");
  EXPECT_EQ(lines[0]["secretKeySet"], true);
  EXPECT_EQ(lines[1]["status"], "Start");
  EXPECT_EQ(lines[1]["progression"], nlohmann::json({"GamePlay", "3"}));
  EXPECT_EQ(lines[2]["status"], "Fail");
  EXPECT_EQ(lines[2]["progression"], nlohmann::json({"12"}));
  EXPECT_EQ(lines[3]["name"], "level:duration");
  // Comparing the text catches a conversion to double, which would print 0.1f as
  // 0.10000000149011612.
  EXPECT_EQ(lines[3]["value"].dump(), "0.1") << "the float as sent, not widened";
  EXPECT_EQ(lines[4]["action"], "Show");
  EXPECT_EQ(lines[4]["adType"], "Banner");
  EXPECT_EQ(lines[4]["adSdkName"], "tovanadicon");
  EXPECT_EQ(lines[4]["adPlacement"], "Foo");

  // An unreadable file would become "" and pass the search below, but the line count above has
  // already shown that the file has content.
  const std::string file = engine::files::ReadText(DesktopAnalytics::FilePath()).value_or("");
  EXPECT_EQ(file.find("very-secret"), std::string::npos) << "the secret key never reaches the file";
}

TEST_F(AnalyticsTest, SettingsSlotsKeepTheirKeysAndRefuseMissingSlots) {
  AnalyticsSettings s;
  s.AddPlatform(AnalyticsPlatform::Android);
  s.AddPlatform(AnalyticsPlatform::IPhonePlayer);
  s.UpdateGameKey(1, "ios");
  {
    engine::LogCapture log;
    // Only slots 0 and 1 exist, so indexes 2, 5 and 9 are out of range and each refused call has
    // to log one line.
    s.UpdateGameKey(2, "none");
    s.UpdateSecretKey(5, "none");
    s.RemovePlatform(9);
    EXPECT_EQ(log.lines().size(), 3u);
  }
  // Slot 1 moves down to slot 0 here. Erasing only the platform would leave Android's key entry in
  // front of "ios".
  s.RemovePlatform(0);
  EXPECT_EQ(s.platforms, std::vector<AnalyticsPlatform>{AnalyticsPlatform::IPhonePlayer});
  EXPECT_EQ(s.gameKeys, std::vector<std::string>{"ios"}) << "a slot's keys move with it";
  EXPECT_EQ(s.SlotOf(AnalyticsPlatform::Android), -1);
  s.RemoveAllPlatforms();
  EXPECT_TRUE(s.platforms.empty() && s.gameKeys.empty() && s.secretKeys.empty());
}

// A collector of the interface in place of the desktop file.
class Recorder : public AnalyticsSdk {
 public:
  std::vector<std::string> calls;

 protected:
  void OnInitialize() override { calls.push_back("init"); }
  void OnProgression(ProgressionStatus s, const std::vector<std::string>& p) override {
    // Keeps the last progression part only; back() needs a non-empty list.
    calls.push_back(std::string(ToString(s)) + ":" + p.back());
  }
  void OnDesign(std::string_view name, float) override { calls.push_back(std::string(name)); }
  void OnAd(AdAction a, AdType t, std::string_view, std::string_view) override {
    calls.push_back(std::string(ToString(a)) + ":" + std::string(ToString(t)));
  }
};

TEST_F(AnalyticsTest, AnInstalledCollectorReplacesTheDesktopBackend) {
  // Ownership moves into the call, so `rec` is a borrowed pointer that is valid only while this
  // collector stays installed.
  auto* rec = static_cast<Recorder*>(&InstallAnalytics(engine(), std::make_unique<Recorder>()));
  EXPECT_EQ(&Analytics(), rec);
  Analytics().Initialize();
  Analytics().AddProgressionEvent(ProgressionStatus::Complete, "4");
  Analytics().AddAdEvent(AdAction::Clicked, AdType::OfferWall, "x", "y");
  EXPECT_EQ(rec->calls, (std::vector<std::string>{"init", "Complete:4", "Clicked:OfferWall"}));
  EXPECT_FALSE(std::filesystem::exists(DesktopAnalytics::FilePath()));
}

}  // namespace
