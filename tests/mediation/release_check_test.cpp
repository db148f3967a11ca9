// The publisher's release checks on the settings asset, and the build stage written into it.
#include <fstream>
#include <sstream>

#include "framework/framework_fixture.h"
#include "mediation/release_check.h"

namespace {

using Tovanworks::Nimbrel::NBSettings;

// Runs the release checks on a settings asset written for each case, and reads back the file that
// WriteBuildStage edits. Asset writes the JSON before it starts the engine, so the settings are
// loaded from that file. The checks report through both a bool and a text stream, and the tests
// compare the two.
class ReleaseCheckTest : public framework_testing::ScratchResourcesTest {
 protected:
  // The values are pasted into the JSON unescaped, so they must not contain quotes or backslashes.
  // The three switches start false, which lets the build stage test see them turn on.
  void Asset(const std::string& signature, const std::string& bundle, const std::string& brand) {
    Write("Tovanworks/Nimbrel/NBSettings.json",
          R"({"asset": "NBSettings", "UserSignature": ")" + signature + R"(", "BundleIdentifier": ")" + bundle +
              R"(", "Brand": ")" + brand + R"(", "MEDKEY_Google": "", "Logs": false, "Validation": false, "TestMode": false})");
    Start();
  }
};

TEST_F(ReleaseCheckTest, SignatureAndBrandChecksSayWhatIsWrong) {
  // The signature lengths sit on both edges: 35 and 55 pass, 34 and 56 are refused, and an empty
  // one gets its own text. The last case differs from the first only by a capital B in the bundle,
  // so that match is case-sensitive.
  const std::string ok35(35, 'a'), long56(56, 'a');
  struct Case {
    std::string signature, bundle, brand;
    bool passes;
    const char* line;
  } cases[] = {
      {ok35, "com.brisklane.game", "Brisklane", true, "ValidateBrand: ok"},
      {std::string(55, 'b'), "com.pebbleriot.game", "Brisklane", true, "ValidateSignature: ok"},
      {ok35, "com.grovelark.game", "Aldmoor", true, "ValidateBrand: ok"},
      {"", "com.brisklane.game", "Brisklane", false, "Please provide your user signature !"},
      {std::string(34, 'a'), "com.brisklane.game", "Brisklane", false, "Please provide a valid user signature !"},
      {long56, "com.brisklane.game", "Brisklane", false, "Please provide a valid user signature !"},
      {ok35, "com.grovelark.game", "Brisklane", false, "Please choose corret Brand for this project !"},
      {ok35, "com.Brisklane.game", "Brisklane", false, "Please choose corret Brand for this project !"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bundle + " " + std::to_string(c.signature.size()));
    // Drops the previous case's engine before Asset writes the next file and starts again.
    engine_.reset();
    Asset(c.signature, c.bundle, c.brand);
    std::ostringstream out;
    EXPECT_EQ(Tovanworks::Nimbrel::CheckSettings(out), c.passes);
    EXPECT_NE(out.str().find(c.line), std::string::npos) << out.str();
    // Expected in passing and failing cases alike, so this line does not affect the result.
    EXPECT_NE(out.str().find("CanSyncMediationKey: false"), std::string::npos);
  }
}

TEST_F(ReleaseCheckTest, TheBuildStageIsWrittenIntoTheAssetKeepingItsOtherKeys) {
  Asset(std::string(40, 'c'), "com.brisklane.game", "Brisklane");
  std::ostringstream out;
  ASSERT_TRUE(Tovanworks::Nimbrel::WriteBuildStage("testing", out)) << out.str();
  std::ifstream in(root_ / "resources/Tovanworks/Nimbrel/NBSettings.json");
  // An ordered parse keeps the file's key order; the library's default object type sorts keys, and
  // the check on the first key would then prove nothing.
  const auto j = nlohmann::ordered_json::parse(in);
  EXPECT_EQ(j["Logs"], true);
  EXPECT_EQ(j["Validation"], true);
  EXPECT_EQ(j["TestMode"], true);
  EXPECT_EQ(j.begin().key(), "asset") << "keys keep their order";
  EXPECT_EQ(j["BundleIdentifier"], "com.brisklane.game");
  EXPECT_FALSE(Tovanworks::Nimbrel::WriteBuildStage("staging", out));
  EXPECT_TRUE(Tovanworks::Nimbrel::WriteBuildStage("production", out));
  // Opened anew, because the first stream was read before the production stage was written.
  std::ifstream again(root_ / "resources/Tovanworks/Nimbrel/NBSettings.json");
  EXPECT_EQ(nlohmann::ordered_json::parse(again)["TestMode"], false);
}

}  // namespace
