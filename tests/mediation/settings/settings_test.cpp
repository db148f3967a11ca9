// NBSettings: the authored asset, platform selection, and the server's banner and id records.
#include "framework/framework_fixture.h"

namespace {

using namespace Tovanworks::Nimbrel;
using Tovanworks::Shared::SharedUtils;

// Checks how NBSettings turns the authored asset and the server's records into the values its
// getters return for the selected platform. Apply passes banner and id records to
// SetMediationDataFromServer, and the tests then read both the instance's fields and the static
// getters. They all work on one shared instance, so within a test each Apply builds on what the
// previous one left, and the order of the calls matters.
class NBSettingsTest : public framework_testing::FrameworkTest {
 protected:
  static AdIdData Id(const char* platform, const char* network, const char* key) { return {platform, network, key}; }
  // Size and position are raw numbers, as in the server's record, so a test can also pass values
  // that no enumerator names.
  static BannerData Banner(const char* platform, int size, int position, float timer) {
    return {platform, size, position, timer};
  }
  // Both arrays are present here even when empty. That differs from nullopt, which makes the whole
  // call apply nothing.
  static void Apply(std::vector<BannerData> banners, std::vector<AdIdData> ids) {
    NBSettings::SetMediationDataFromServer(std::move(banners), std::move(ids));
  }
};

TEST_F(NBSettingsTest, TheAuthoredAssetLoadsWithItsPlatformAndSwitches) {
  NBSettings& s = NBSettings::Instance();
  EXPECT_EQ(s.resourcePath(), "Tovanworks/Nimbrel/NBSettings");
  EXPECT_EQ(NBSettings::GetPlatform(), Platforms::Google);
  EXPECT_TRUE(NBSettings::IsAdTimerEnabled());
  EXPECT_FLOAT_EQ(NBSettings::GetAdTimer(), 20);
  EXPECT_EQ(s.BannerSize, BannerSizes::SMART);
  EXPECT_EQ(NBSettings::GetBannerPosition(), engine::sdk::BannerPosition::BOTTOM);
  EXPECT_TRUE(NBSettings::GetTestMode());
  EXPECT_FALSE(NBSettings::GetLogs());
  EXPECT_TRUE(NBSettings::IsAdvertisementsEnabled()) << "follows KVNSettings";
}

TEST_F(NBSettingsTest, PlatformSelectionTable) {
  NBSettings& s = NBSettings::Instance();
  // Every key and app id is different, so a getter that reads the wrong platform's set gives a
  // visibly wrong value.
  s.MEDKEY_Google = "kg", s.MEDKEY_Apple = "ka", s.MEDKEY_Amazon = "kz";
  s.AdmobIDs_Google.AppID = "ag", s.AdmobIDs_Apple.AppID = "aa", s.AdmobIDs_Amazon.AppID = "az";
  struct Case {
    Platforms platform;
    const char* key;
    const char* appId;
    AdMobAdUnits* units;
  };
  // Amazon shares Google's key, app id and units, so "kz" and "az" are returned in no case. UDP
  // shares only the key and has no AdMob ids. A value outside the known platforms gives empty
  // strings and a null unit record, so callers must allow for null.
  const Case cases[] = {
      {Platforms::Google, "kg", "ag", &s.AdmobIDs_Google.AdUnits},
      {Platforms::Apple, "ka", "aa", &s.AdmobIDs_Apple.AdUnits},
      {Platforms::Amazon, "kg", "ag", &s.AdmobIDs_Google.AdUnits},
      {Platforms::UDP, "kg", "", nullptr},
      {static_cast<Platforms>(7), "", "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.platform));
    NBSettings::SetPlatform(c.platform);
    EXPECT_EQ(NBSettings::GetMediationKey(), c.key);
    EXPECT_EQ(NBSettings::GetAdmobAppID(), c.appId);
    // Compares addresses: the getter hands out the live record inside the settings, not a copy.
    EXPECT_EQ(NBSettings::GetAdmobAdUnits(), c.units);
  }
}

TEST_F(NBSettingsTest, BannerSizeMapsKnownValuesAndFallsBackToAdaptiveSmart) {
  using engine::sdk::BannerSize;
  // The values 0 and 9 match no known size and end up as SMART, just like 4.
  const std::pair<int, std::string> cases[] = {{1, "LARGE"}, {2, "RECTANGLE"}, {3, "BANNER"},
                                               {4, "SMART"}, {0, "SMART"},     {9, "SMART"}};
  for (const auto& [value, description] : cases) {
    NBSettings::Instance().BannerSize = static_cast<BannerSizes>(value);
    EXPECT_EQ(NBSettings::GetBannerSize().description, description) << value;
  }
  EXPECT_TRUE(BannerSize::Smart().adaptive);
  EXPECT_TRUE(NBSettings::GetBannerSize().adaptive);
}

TEST_F(NBSettingsTest, BannerRecordsSwitchTheTimerOnButSetItOnlyForTheRunningPlatform) {
  NBSettings& s = NBSettings::Instance();
  // The timer starts off and the size starts as LARGE, so that the changes made by Apply can be
  // seen.
  s.EnableTimer = false;
  s.BannerSize = BannerSizes::LARGE;
  // Google is the selected platform, so the 5 and the 9 in these records leave TimerValue at 20,
  // although either record is enough to switch the timer on.
  Apply({Banner("Apple", 3, 1, 5), Banner("UDP", 1, 1, 9)}, {});
  EXPECT_TRUE(s.EnableTimer) << "any banner record switches the timer on";
  EXPECT_FLOAT_EQ(s.TimerValue, 20) << "only the running platform's record sets the value";
  EXPECT_EQ(s.banner_Apple.BannerSize, 3);
  EXPECT_EQ(s.banner_Amazon.Platform, "") << "a UDP banner record is ignored";
  // No record for Google: its empty record gives size 0 and position 0, and SMART from the getter.
  EXPECT_EQ(static_cast<int>(s.BannerSize), 0);
  EXPECT_EQ(static_cast<int>(s.BannerPosition), 0);
  EXPECT_EQ(NBSettings::GetBannerSize().description, "SMART");

  // Both records are for Google, so the second wins as a whole: timer 8, size 2 (RECTANGLE) and
  // position 1 (TOP).
  Apply({Banner("Google", 1, 2, 7), Banner("Google", 2, 1, 8)}, {});
  EXPECT_FLOAT_EQ(s.TimerValue, 8) << "a later record replaces an earlier one";
  EXPECT_EQ(s.BannerSize, BannerSizes::RECTANGLE);
  EXPECT_EQ(s.BannerPosition, engine::sdk::BannerPosition::TOP);
}

TEST_F(NBSettingsTest, IdRecordsLandInTheirPlatformSetWithExactNames) {
  NBSettings& s = NBSettings::Instance();
  // Platform and id names must match exactly. The lower-case "iskey" comes after "ISKey" and would
  // overwrite "gkey" if case were ignored; "Windows" and "Unknown" match nothing and are dropped.
  Apply({}, {Id("Google", "ISKey", "  gkey \t"), Id("Google", "iskey", "ignored"), Id("UDP", "ISKey", "udpkey"),
             Id("Apple", "ISKey", "akey"), Id("Windows", "ISKey", "nope"), Id("Google", "AdmobAppId", " app "),
             Id("Google", "AdmobBannerid", " unit "), Id("Google", "Unknown", "x"), Id("Google", "FPGameId", "fp")});
  EXPECT_EQ(s.MEDKEY_Google, "gkey") << "keys are trimmed";
  EXPECT_EQ(s.Google_IDs.ISKey, "  gkey \t") << "the raw set keeps what was sent";
  EXPECT_EQ(s.MEDKEY_Amazon, "udpkey") << "a UDP id record lands in the Amazon set";
  EXPECT_EQ(s.MEDKEY_Apple, "akey");
  EXPECT_EQ(s.AdmobIDs_Google.AppID, "app");
  EXPECT_EQ(s.AdmobIDs_Google.AdUnits.BannerId, " unit ") << "unit ids keep their spaces";
  EXPECT_EQ(s.Google_IDs.FPGameId, "fp");
}

TEST_F(NBSettingsTest, AnEmptyAdmobAppIdKeepsThatPlatformsIdsAndUnitsUpdateInPlace) {
  NBSettings& s = NBSettings::Instance();
  NBSettings::SetPlatform(Platforms::Apple);
  // This pointer is held across all three Apply calls below, so the unit record must be changed in
  // place; moving or replacing it would leave holders with stale ids.
  AdMobAdUnits* held = NBSettings::GetAdmobAdUnits();
  Apply({}, {Id("Apple", "AdmobAppId", "first"), Id("Apple", "AdmobInterstitialid", "i1")});
  EXPECT_EQ(held->InterstitialId, "i1") << "a holder of the unit record sees the new id";
  // Carries no AdmobAppId, so its unit ids are skipped too: the interstitial stays "i1" and the
  // rewarded id stays empty.
  Apply({}, {Id("Apple", "AdmobInterstitialid", "i2"), Id("Apple", "AdmobRewardedid", "r2")});
  EXPECT_EQ(s.AdmobIDs_Apple.AppID, "first");
  EXPECT_EQ(held->InterstitialId, "i1");
  EXPECT_EQ(held->RewardedVideoId, "");
  // With an app id present the units are taken again, but only those that were sent: the native id
  // becomes "n3" and the interstitial keeps "i1".
  Apply({}, {Id("Apple", "AdmobAppId", "second"), Id("Apple", "AdmobNativeid", "n3")});
  EXPECT_EQ(held->InterstitialId, "i1") << "an absent unit id keeps the previous one";
  EXPECT_EQ(held->NativeId, "n3");
  EXPECT_EQ(NBSettings::GetAdmobAppID(), "second");
}

TEST_F(NBSettingsTest, AnalyticsKeysAreAlwaysReplacedAndWrittenIntoTheSdkSettings) {
  engine::sdk::AnalyticsSettings& sdk = engine::sdk::Analytics().settings();
  // Leaves an iPhone entry with an old key in the SDK settings. Apply must end with exactly
  // Android and iPhone, in that order, with neither a second iPhone entry nor the "stale" key.
  sdk.AddPlatform(engine::sdk::AnalyticsPlatform::IPhonePlayer);
  sdk.UpdateGameKey(0, "stale");
  const char* secret = "s3cr3t-google-value";
  SharedUtils::EnableLogs = true;
  // Capturing starts before Apply, with logs switched on, so the loop below would catch the secret
  // key if any line printed it.
  engine::LogCapture log;
  Apply({}, {Id("Google", "GAGameKey", " g-game "), Id("Google", "GASecretKey", secret),
             Id("Apple", "GAGameKey", "a-game"), Id("Apple", "GASecretKey", "a-secret")});
  using P = engine::sdk::AnalyticsPlatform;
  EXPECT_EQ(sdk.platforms, (std::vector<P>{P::Android, P::IPhonePlayer}));
  EXPECT_TRUE(sdk.usePlayerSettingsBuildNumber);
  // Keys are matched to platforms by index: 0 is Android with the Google keys, 1 is the iPhone
  // with the Apple keys. The game key arrives here trimmed.
  EXPECT_EQ(sdk.gameKeys, (std::vector<std::string>{"g-game", "a-game"}));
  EXPECT_EQ(sdk.secretKeys, (std::vector<std::string>{secret, "a-secret"}));
  EXPECT_EQ(NBSettings::Instance().GameAnalyticsIDs_Google.SecretKey, secret);
  for (const auto& line : log.lines()) EXPECT_EQ(line.text.find(secret), std::string::npos) << line.text;

  // This answer holds only a mediation key. The analytics keys are cleared by it, unlike AdMob
  // unit ids, which survive when absent.
  Apply({}, {Id("Google", "ISKey", "k")});
  EXPECT_EQ(NBSettings::Instance().GameAnalyticsIDs_Google.GameKey, "");
  EXPECT_EQ(NBSettings::Instance().GameAnalyticsIDs_Apple.GameKey, "");
  EXPECT_EQ(sdk.gameKeys, (std::vector<std::string>{"", ""})) << "an answer without keys clears them";
}

TEST_F(NBSettingsTest, AnAbsentArrayAppliesNothing) {
  NBSettings& s = NBSettings::Instance();
  s.MEDKEY_Google = "kept";
  // Each call leaves out one array. The first does bring a new Google key, yet it is not applied,
  // because both arrays must be present.
  NBSettings::SetMediationDataFromServer(std::nullopt, std::vector<AdIdData>{Id("Google", "ISKey", "new")});
  NBSettings::SetMediationDataFromServer(std::vector<BannerData>{}, std::nullopt);
  EXPECT_EQ(s.MEDKEY_Google, "kept");
}

TEST_F(NBSettingsTest, OverrideMediationKeysAndTheTimerSetter) {
  NBSettings& s = NBSettings::Instance();
  // The key comes first and the platform second, the reverse of the id records. The "UDP" entry
  // changes nothing, so Amazon keeps "z", whereas a UDP id record from the server would land in
  // the Amazon set. Lower-case "google" is ignored as well.
  NBSettings::OverrideMediationKeys({{"g", "Google"}, {"z", "Amazon"}, {"a", "Apple"}, {"u", "UDP"}, {"x", "google"}});
  EXPECT_EQ(s.MEDKEY_Google, "g");
  EXPECT_EQ(s.MEDKEY_Amazon, "z");
  EXPECT_EQ(s.MEDKEY_Apple, "a");
  s.EnableTimer = false;
  // Google is selected, so a call for Apple switches the timer on but leaves the value at 20; the
  // later call for Google sets it to 3.
  NBSettings::SetAdTimer(3, Platforms::Apple);
  EXPECT_TRUE(s.EnableTimer);
  EXPECT_FLOAT_EQ(s.TimerValue, 20);
  NBSettings::SetAdTimer(3, Platforms::Google);
  EXPECT_FLOAT_EQ(s.TimerValue, 3);
}

class NBSettingsFallbackTest : public framework_testing::ScratchResourcesTest {};

TEST_F(NBSettingsFallbackTest, AMissingAssetGivesFreshValues) {
  Start();
  // Capturing must start before the first Instance call, because that call tries to load the asset
  // and logs the path it could not find.
  engine::LogCapture log;
  NBSettings& s = NBSettings::Instance();
  EXPECT_TRUE(log.Contains("Tovanworks/Nimbrel/NBSettings"));
  EXPECT_TRUE(s.EnableTimer);
  EXPECT_FLOAT_EQ(s.TimerValue, 20);
  EXPECT_EQ(s.BannerSize, BannerSizes::SMART);
  EXPECT_EQ(s.BannerPosition, engine::sdk::BannerPosition::BOTTOM);
  EXPECT_TRUE(s.enableVideoAd && s.enableNativeVideoAd);
  EXPECT_FALSE(s.enableIconAd || s.enableBannerAd || s.enableInterstitialAd || s.enableIntersitialVideoAd ||
               s.enableNativeAd);
  // Server ids reach a fresh instance's records too (they always exist).
  NBSettings::SetMediationDataFromServer(
      std::vector<BannerData>{},
      std::vector<AdIdData>{{"Google", "AdmobAppId", "app"}, {"Google", "AdmobBannerid", "b"}});
  // The banner id is stored only because the same answer also carries an AdmobAppId. The
  // dereference relies on a fresh instance selecting a platform that has a unit record, here
  // Google.
  EXPECT_EQ(NBSettings::GetAdmobAdUnits()->BannerId, "b");
}

}  // namespace
