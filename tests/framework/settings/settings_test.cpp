// KVNSettings: the authored asset, the fallback instance, the platform getters and the overrides.
#include "framework/framework_fixture.h"

namespace {

using namespace Tovanworks::Kelvane::Settings;
using Tovanworks::Nimbrel::NBSettings;
using Tovanworks::Shared::SharedUtils;

// Adds nothing of its own; it groups the tests under one suite name, and helpers such as Restart()
// come from the FrameworkTest base.
class KVNSettingsTest : public framework_testing::FrameworkTest {};

// Pins what the asset in the resources folder holds, so editing that asset can fail this test with
// the code untouched. Portrait differs from the Landscape of the fallback instance, which shows
// that the asset was really read.
TEST_F(KVNSettingsTest, TheAuthoredAssetCarriesOurGamesValues) {
  KVNSettings& s = KVNSettings::Instance();
  // Comparing addresses proves that both calls hand out one shared object. The tests below rely on
  // this when they write through s and read back through the static getters.
  EXPECT_EQ(&s, &KVNSettings::Instance());
  EXPECT_EQ(s.resourcePath(), "Tovanworks/Kelvane/KVNSettings");
  EXPECT_EQ(KVNSettings::GetProjectInfo().ProjectName, "Cascade Cups");
  EXPECT_EQ(KVNSettings::GetProjectInfo().Category, ProjectCategory::Puzzle);
  EXPECT_EQ(s.ProjectOrientation, Orientation::Portrait);
  EXPECT_EQ(KVNSettings::GetPlatform(), Platforms::Google);
  // Only lower bounds are checked for the id and the signature, so their real values can change
  // without touching the test. The fallback instance has ProjectID 0, so it would fail here.
  EXPECT_GT(KVNSettings::GetProjectID(), 0);
  EXPECT_GE(KVNSettings::GetSignature().size(), 35u);
  EXPECT_TRUE(KVNSettings::IsAdvertisementsEnabled());
  EXPECT_TRUE(s.EnableTestAds);
  EXPECT_TRUE(KVNSettings::IsCrossPromoEnabled());
  EXPECT_FALSE(s.EnableLogs);
  // A link getter returns an optional. Here it is present and holds this text, which is a
  // different state from the empty optional that some platforms give further down.
  EXPECT_EQ(KVNSettings::GetRateUsURL(), "Not Fetched");
  EXPECT_EQ(KVNSettings::GetMoreGamesURL(), "Not Fetched");
  EXPECT_TRUE(KVNSettings::EnableFadeTransition());
  EXPECT_FLOAT_EQ(KVNSettings::GetFadeSpeed(), 1.5f);
  EXPECT_FLOAT_EQ(KVNSettings::GetDefaultTimeScale(), 1.0f);
  // 0.01 has no exact binary form, so the comparison allows a few units in the last place instead
  // of demanding equal bits.
  EXPECT_FLOAT_EQ(KVNSettings::GetPauseTimeScale(), 0.01f);
  EXPECT_EQ(KVNSettings::GetTotalPlayers(), 3);
  EXPECT_EQ(KVNSettings::GetProjectStage(), Stage::TESTING);

  // One row for each of the seven members of PlacementNames. A member added later is covered only
  // once it gets a row here.
  const std::pair<PlacementNames, PlacementTypes> rules[] = {
      {PlacementNames::MainMenu, PlacementTypes::Network},
      {PlacementNames::LevelSelection, PlacementTypes::Network},
      {PlacementNames::PlayerSelection, PlacementTypes::Both},
      {PlacementNames::LoadingScreen, PlacementTypes::CrossPromo},
      {PlacementNames::PauseScreen, PlacementTypes::Network},
      {PlacementNames::LevelComplete, PlacementTypes::Both},
      {PlacementNames::LevelFailed, PlacementTypes::Network},
  };
  for (const auto& [name, type] : rules) {
    auto rule = KVNSettings::GetPlacementByName(name);
    // ASSERT and not EXPECT, because the next lines dereference the optional, which is undefined
    // behaviour on an empty one.
    ASSERT_TRUE(rule.has_value()) << engine::EnumToString(name);
    EXPECT_TRUE(rule->Use);
    EXPECT_EQ(rule->PlacementType, type) << engine::EnumToString(name);
  }
}

// Gives each platform its own marker strings, then switches s.Platform and reads the getters. A
// getter that picked another platform's field fails with the wrong letter in the message: the rate
// links are rg for Google, ra for Apple and rz for Amazon.
TEST_F(KVNSettingsTest, PlatformSelectedGettersFollowTheTable) {
  KVNSettings& s = KVNSettings::Instance();
  s.ProjectData_Google = ProjectInfo("G", Brands::Aldmoor, ProjectCategory::Card, "g");
  s.ProjectData_Apple = ProjectInfo("A", Brands::Cobalin, ProjectCategory::Word, "a");
  // Amazon is marked with z because a already stands for Apple.
  s.ProjectData_Amazon = ProjectInfo("Z", Brands::Emberlyn, ProjectCategory::Board, "z");
  s.ProjectData_UDP = ProjectInfo("U", Brands::Fernholt, ProjectCategory::Music, "u");
  s.RateUs_Google = "rg", s.RateUs_Apple = "ra", s.RateUs_Amazon = "rz";
  s.MoreGames_Google = "mg", s.MoreGames_Apple = "ma", s.MoreGames_Amazon = "mz";
  // The braces fill Facebook, Instagram and Youtube in that order, as the last three columns of
  // the table expect.
  s.SocialMedia_Google = {"fg", "ig", "yg"};
  s.SocialMedia_Apple = {"fa", "ia", "ya"};
  s.SocialMedia_Amazon = {"fz", "iz", "yz"};
  using O = std::optional<std::string>;
  // One row holds what the getters must return while platform is selected. The link columns are
  // optionals, so that {} for a missing link stays distinct from a present text.
  struct Case {
    Platforms platform;
    const char* project;
    Brands brand;
    O rate, more, facebook, instagram, youtube;
  };
  // The last row casts 9, a number that no member of Platforms has, to reach the default answers:
  // a project record with an empty name, a fixed brand and no links. UDP has project data of its
  // own, but its other links are empty.
  const Case cases[] = {
      {Platforms::Google, "G", Brands::Aldmoor, "rg", "mg", "fg", "ig", "yg"},
      {Platforms::Apple, "A", Brands::Cobalin, "ra", "ma", "fa", "ia", "ya"},
      {Platforms::Amazon, "Z", Brands::Emberlyn, "rz", "mz", "fz", "iz", "yz"},
      {Platforms::UDP, "U", Brands::Fernholt, "UPD RateUs", {}, {}, {}, {}},
      {static_cast<Platforms>(9), "", Brands::Duskwel, {}, {}, {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.platform));
    // The getters without an argument look at this field when they are called, so the switch works
    // at once, without a reload.
    s.Platform = c.platform;
    EXPECT_EQ(KVNSettings::GetProjectInfo().ProjectName, c.project);
    // The Explicit variants take the platform as an argument and must agree with the getters that
    // read it from the instance.
    EXPECT_EQ(KVNSettings::GetProjectInfoExplicit(c.platform).ProjectName, c.project);
    EXPECT_EQ(KVNSettings::GetBrand(), c.brand);
    EXPECT_EQ(KVNSettings::GetBrandExplicit(c.platform), c.brand);
    EXPECT_EQ(KVNSettings::GetRateUsURL(), c.rate);
    EXPECT_EQ(KVNSettings::GetMoreGamesURL(), c.more);
    EXPECT_EQ(KVNSettings::GetFacebookURL(), c.facebook);
    EXPECT_EQ(KVNSettings::GetInstagramURL(), c.instagram);
    EXPECT_EQ(KVNSettings::GetYoutubeURL(), c.youtube);
  }
  s.ProjectData_Apple.Version = "1.4";
  s.ProjectData_Apple.BuildCode = 12;
  // s.Platform is still 9 from the last row, so the right answer can come only from the argument.
  // Version and BuildCode are joined with an underscore: "1.4" and 12 give "1.4_12".
  EXPECT_EQ(KVNSettings::GetProjectVersionAndBundle(Platforms::Apple), "1.4_12");
  // The logo path takes no argument, so the platform has to be selected first. The path then ends
  // in the name of the brand in Apple's record.
  s.Platform = Platforms::Apple;
  EXPECT_EQ(KVNSettings::GetBrandLogoPath(), "Tovanworks/BrandLogo/Cobalin");
}

// OverrideSharedData passes the settings on to two receivers, SharedUtils and NBSettings, and they
// get different platforms for the same choice.
TEST_F(KVNSettingsTest, SharingOnUdpMapsTheServerPlatformButTellsMediationUdp) {
  KVNSettings& s = KVNSettings::Instance();
  s.Platform = Platforms::UDP;
  // The asset leaves logs off and SharedUtils starts with them off too, so they are switched on
  // here to make the copy visible.
  s.EnableLogs = true;
  // Brand and category differ from the initial Aldmoor and Action of SharedUtils, so the checks
  // below cannot pass on untouched statics.
  s.ProjectData_UDP = ProjectInfo("U", Brands::Duskwel, ProjectCategory::Trivia, "u");
  KVNSettings::OverrideSharedData();
  EXPECT_EQ(SharedUtils::Platform, Platforms::Google);
  EXPECT_EQ(NBSettings::GetPlatform(), Platforms::UDP);
  EXPECT_EQ(NBSettings::GetBrand(), Brands::Duskwel);
  EXPECT_TRUE(NBSettings::GetLogs());
  EXPECT_EQ(SharedUtils::ProjectID, s.ProjectID);
  EXPECT_EQ(SharedUtils::Signature, s.UserSignature);
  EXPECT_TRUE(SharedUtils::EnableLogs);
  EXPECT_TRUE(SharedUtils::TestAds);
  EXPECT_EQ(SharedUtils::Brand, Brands::Duskwel);
  EXPECT_EQ(SharedUtils::Category, ProjectCategory::Trivia);
  EXPECT_EQ(SharedUtils::GameOrientation, Orientation::Portrait);
  EXPECT_EQ(KVNSettings::GetRateUsURL(), "UPD RateUs");
  EXPECT_FALSE(KVNSettings::GetMoreGamesURL().has_value());
  EXPECT_FALSE(KVNSettings::GetFacebookURL().has_value());
  // Statics outlive an engine in the same process, so they must be set back during Restart;
  // otherwise this test's project would leak into later ones.
  Restart();
  EXPECT_EQ(SharedUtils::ProjectID, -1) << "a new run starts from the initial values";
}

// Both rules are for PauseScreen and differ in both other fields, so the checks tell which one was
// picked. The order of the placement list is therefore part of its meaning.
TEST_F(KVNSettingsTest, PlacementLookupTakesTheFirstRuleOfAName) {
  KVNSettings::OverridePlacements({AdPlacements(false, PlacementNames::PauseScreen, PlacementTypes::CrossPromo),
                                   AdPlacements(true, PlacementNames::PauseScreen, PlacementTypes::Both)});
  auto rule = KVNSettings::GetPlacementByName(PlacementNames::PauseScreen);
  ASSERT_TRUE(rule.has_value());
  EXPECT_FALSE(rule->Use);
  EXPECT_EQ(rule->PlacementType, PlacementTypes::CrossPromo);
  // The override replaces the whole list and does not merge with it: the asset has a MainMenu
  // rule, and it must be gone.
  EXPECT_FALSE(KVNSettings::GetPlacementByName(PlacementNames::MainMenu).has_value());
  KVNSettings::OverridePlacements({});
  EXPECT_FALSE(KVNSettings::GetPlacementByName(PlacementNames::PauseScreen).has_value());
}

TEST_F(KVNSettingsTest, OverridesChangeTheRunningInstanceOnly) {
  // The four flags are the opposite of the authored ones. The two campaign arguments share a type
  // but differ in value, so a swap would show: GetCampaignType reads back the fifth argument and
  // GetReceiveUniversalAds the sixth.
  KVNSettings::OverrideProjectSettings(false, false, false, true, CampaignType::BrandCampaign,
                                       CampaignType::LocalCampaign);
  KVNSettings& s = KVNSettings::Instance();
  EXPECT_FALSE(s.EnableTestAds);
  EXPECT_FALSE(KVNSettings::IsAdvertisementsEnabled());
  EXPECT_FALSE(KVNSettings::IsCrossPromoEnabled());
  EXPECT_TRUE(s.EnableLogs);
  EXPECT_EQ(KVNSettings::GetCampaignType(), CampaignType::BrandCampaign);
  EXPECT_EQ(KVNSettings::GetReceiveUniversalAds(), CampaignType::LocalCampaign);
  KVNSettings::SetTotalPlayers(5);
  EXPECT_EQ(KVNSettings::GetTotalPlayers(), 5);
  // The four fields are filled first, because finding them empty after the reset proves something
  // only if they held data before.
  s.Icon = "Tovanworks/Icon";
  s.VideoAds = {"a.mp4"};
  s.InterstitialAds = {"b"};
  s.InterstitialVideoAds = {"c.mp4"};
  KVNSettings::ResetAdvertisementsData();
  EXPECT_TRUE(s.Icon.empty());
  EXPECT_TRUE(s.VideoAds.empty() && s.InterstitialAds.empty() && s.InterstitialVideoAds.empty());
  Restart();
  EXPECT_TRUE(KVNSettings::IsAdvertisementsEnabled()) << "nothing is written back to the asset";
  EXPECT_EQ(KVNSettings::GetTotalPlayers(), 3);
}

TEST_F(KVNSettingsTest, CommandLineOverridesApplyWhenTheAssetLoads) {
  engine::Resources::AddOverride("KVNSettings", "PromoText_1", "Dig deeper");
  // ValidateOverrides answers with an error text or with nothing, so an empty optional means that
  // it accepted the override.
  EXPECT_FALSE(engine::Resources::ValidateOverrides().has_value());
  Restart();
  EXPECT_EQ(KVNSettings::Instance().PromoText_1, "Dig deeper");
}

// A dotted name reaches one field of a record (a social link) and keeps the record's others; a
// name the record does not have is refused like an unknown field.
TEST_F(KVNSettingsTest, CommandLineOverridesReachIntoRecords) {
  // Starts from an empty set, so that only the overrides registered below take part.
  engine::Resources::ClearOverrides();
  engine::Resources::AddOverride("KVNSettings", "SocialMedia_Google.Youtube", "https://video.example/cups");
  EXPECT_FALSE(engine::Resources::ValidateOverrides().has_value());
  Restart();
  EXPECT_EQ(KVNSettings::Instance().SocialMedia_Google.Youtube, "https://video.example/cups");
  EXPECT_EQ(KVNSettings::Instance().SocialMedia_Google.Facebook, "Not Fetched");
  engine::Resources::AddOverride("KVNSettings", "SocialMedia_Google.Tiktok", "x");
  // value_or turns the absence of a complaint into "", which then fails as an ordinary mismatch.
  EXPECT_EQ(engine::Resources::ValidateOverrides().value_or(""),
            "--set: asset 'KVNSettings' has no field 'SocialMedia_Google.Tiktok'");
  // Takes the refused name out again so that no later load in this process meets it.
  engine::Resources::ClearOverrides();
}

// Built on the scratch base because the test writes, breaks and deletes asset files, which must
// not happen to the real resources folder.
class KVNSettingsFallbackTest : public framework_testing::ScratchResourcesTest {};

TEST_F(KVNSettingsFallbackTest, AMissingOrBadAssetGivesAFreshInstanceAndALineNamingTheFile) {
  // No file, text that stops inside the JSON, and valid JSON that names another asset. A null text
  // means that no file is written.
  const std::pair<const char*, const char*> cases[] = {
      {"missing", nullptr},
      {"not JSON", "{\"asset\": \"KVNSettings\", "},
      {"another type", "{\"asset\": \"Endpoints\"}"},
  };
  for (const auto& [what, text] : cases) {
    SCOPED_TRACE(what);
    // The old engine goes before its files do, and Start() follows only when the new file is in
    // place, so nothing kept from the previous case can answer.
    engine_.reset();
    std::filesystem::remove_all(root_ / "resources");
    if (text) Write("Tovanworks/Kelvane/KVNSettings.json", text);
    Start();
    // The capture has to be open before Instance(), because that first call does the load and
    // writes the line.
    engine::LogCapture log;
    KVNSettings& s = KVNSettings::Instance();
    EXPECT_TRUE(log.Contains("Tovanworks/Kelvane/KVNSettings")) << "the line names the file";
    // From here on the built-in defaults are pinned, which the game runs on when its asset cannot
    // be used. The links hold a text and are not empty, while the placement list is empty, so a
    // lookup finds no rule.
    EXPECT_EQ(s.ProjectID, 0);
    EXPECT_EQ(s.Platform, Platforms::Google);
    EXPECT_EQ(s.ProjectOrientation, Orientation::Landscape);
    // Pointers avoid copying the six strings, which a list of std::string would do.
    for (const std::string* link : {&s.RateUs_Google, &s.RateUs_Amazon, &s.RateUs_Apple, &s.MoreGames_Google,
                                    &s.MoreGames_Amazon, &s.MoreGames_Apple})
      EXPECT_EQ(*link, "Not Fetched");
    EXPECT_TRUE(s.FadeTransition);
    EXPECT_FLOAT_EQ(s.FadeSpeed, 1.5f);
    EXPECT_EQ(s.PlayableLevels, 10);
    EXPECT_TRUE(s.AdPlacement.empty());
    EXPECT_EQ(KVNSettings::GetProjectStage(), Stage::TESTING);
    // A second object would lose whatever had been changed on the first.
    EXPECT_EQ(&s, &KVNSettings::Instance()) << "the fresh instance is kept";
  }
}

}  // namespace
