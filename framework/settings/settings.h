#pragma once
// framework/settings: KVNSettings, the project's settings asset
// (resources/Tovanworks/Kelvane/KVNSettings.json, resource path "Tovanworks/Kelvane/KVNSettings"),
// read through static getters. The start-up sync overrides some values in memory only; nothing is
// written back. `--set KVNSettings.Field=VALUE` overrides a field when the asset loads.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/core.h"
#include "framework/shared/shared.h"

namespace engine {
class Texture;
}

namespace Tovanworks::Kelvane::Settings {

using Shared::Brands;
using Shared::Orientation;
using Shared::PlacementNames;
using Shared::PlacementTypes;
using Shared::Platforms;
using Shared::ProjectCategory;

// KVNSettings::BuildTypes (declared here so its names exist before the class lists its fields).
enum class KVNSettingsBuildTypes : std::int32_t { AppBundle = 0, APK = 1 };

}  // namespace Tovanworks::Kelvane::Settings

ENGINE_ENUM_NAMES(Tovanworks::Kelvane::Settings::KVNSettingsBuildTypes,
                  {Tovanworks::Kelvane::Settings::KVNSettingsBuildTypes::AppBundle, "AppBundle"},
                  {Tovanworks::Kelvane::Settings::KVNSettingsBuildTypes::APK, "APK"})

namespace Tovanworks::Kelvane::Settings {

// One store platform's project record.
struct ProjectInfo {
  std::string ProjectName;
  Brands Brand = Brands::Aldmoor;
  ProjectCategory Category = ProjectCategory::Action;
  std::string BundleIdentifier;
  std::string Version;
  std::int32_t BuildCode = 0;

  ProjectInfo() = default;
  ProjectInfo(std::string projectName, Brands brand, ProjectCategory category, std::string bundleIdentifier)
      : ProjectName(std::move(projectName)),
        Brand(brand),
        Category(category),
        BundleIdentifier(std::move(bundleIdentifier)) {}

  template <class V>
  void Visit(V& v) {
    v("ProjectName", ProjectName);
    v("Brand", Brand);
    v("Category", Category);
    v("BundleIdentifier", BundleIdentifier);
    v("Version", Version);
    v("BuildCode", BuildCode);
  }
};

// Page addresses.
struct SocialMediaLinks {
  std::string Facebook;
  std::string Instagram;
  std::string Youtube;

  template <class V>
  void Visit(V& v) {
    v("Facebook", Facebook);
    v("Instagram", Instagram);
    v("Youtube", Youtube);
  }
};

// One ad placement rule: whether ads may show there and from where (network, house ads, both).
struct AdPlacements {
  bool Use = false;
  PlacementNames PlacementName = PlacementNames::MainMenu;
  PlacementTypes PlacementType = PlacementTypes::Network;

  AdPlacements() = default;
  AdPlacements(bool use, PlacementNames placementName, PlacementTypes placementType)
      : Use(use), PlacementName(placementName), PlacementType(placementType) {}

  template <class V>
  void Visit(V& v) {
    v("Use", Use);
    v("PlacementName", PlacementName);
    v("PlacementType", PlacementType);
  }
  bool operator==(const AdPlacements&) const = default;
};

class KVNSettings : public engine::Asset {
  ENGINE_OBJECT(KVNSettings)

 public:
  static constexpr const char* kResourcePath = "Tovanworks/Kelvane/KVNSettings";
  using BuildTypes = KVNSettingsBuildTypes;

  // The loaded settings while alive; else the asset at kResourcePath; else (missing, malformed or
  // another type: one log line naming the file) a fresh instance with the defaults below.
  static KVNSettings& Instance();

  // Sent with every products-server request. Secret: never log it.
  std::string UserSignature;
  std::int32_t ProjectID = 0;  // -1: not assigned
  Platforms Platform = Platforms::Google;
  Orientation ProjectOrientation = Orientation::Landscape;
  ProjectInfo ProjectData_Google;
  ProjectInfo ProjectData_Apple;
  ProjectInfo ProjectData_Amazon;
  ProjectInfo ProjectData_UDP;
  std::string AppleID;
  // Images and videos are resource paths ("Tovanworks/Icon"), loaded by whoever draws or plays
  // them; an empty path is none.
  std::string Icon;
  bool EnableAdvertisements = false;
  bool EnableTestAds = false;
  bool EnableCrossPromo = false;
  bool EnableLogs = false;
  std::string RateUs_Google = "Not Fetched";
  std::string RateUs_Amazon = "Not Fetched";
  std::string RateUs_Apple = "Not Fetched";
  std::string MoreGames_Google = "Not Fetched";
  std::string MoreGames_Amazon = "Not Fetched";
  std::string MoreGames_Apple = "Not Fetched";
  SocialMediaLinks SocialMedia_Google;
  SocialMediaLinks SocialMedia_Apple;
  SocialMediaLinks SocialMedia_Amazon;
  std::string PromoText_1;
  std::string PromoText_2;
  std::string PromoText_3;
  std::vector<std::string> InterstitialAds;
  std::vector<std::string> InterstitialVideoAds;
  std::vector<std::string> VideoAds;
  bool FadeTransition = true;
  float FadeSpeed = 1.5f;         // playback speed of the fader's animation
  float DefaultTimeScale = 1.0f;  // game time scale while playing
  float PauseTimeScale = 0.01f;   // while paused or in the store
  bool LockLevels = true;
  std::int32_t PlayableLevels = 10;
  bool LockPlayers = true;
  std::int32_t TotalPlayers = 3;
  std::vector<AdPlacements> AdPlacement;

  template <class V>
  void Visit(V& v) {
    Asset::Visit(v);
    v("UserSignature", UserSignature);
    v("ProjectID", ProjectID);
    v("Platform", Platform);
    v("ProjectOrientation", ProjectOrientation);
    v("ProjectData_Google", ProjectData_Google);
    v("ProjectData_Apple", ProjectData_Apple);
    v("ProjectData_Amazon", ProjectData_Amazon);
    v("ProjectData_UDP", ProjectData_UDP);
    v("AppleID", AppleID);
    v("Icon", Icon);
    v("EnableAdvertisements", EnableAdvertisements);
    v("EnableTestAds", EnableTestAds);
    v("EnableCrossPromo", EnableCrossPromo);
    v("CampaignType", campaignType_);
    v("ReceiveUniversalAds", receiveUniversalAds_);
    v("EnableLogs", EnableLogs);
    v("RateUs_Google", RateUs_Google);
    v("RateUs_Amazon", RateUs_Amazon);
    v("RateUs_Apple", RateUs_Apple);
    v("MoreGames_Google", MoreGames_Google);
    v("MoreGames_Amazon", MoreGames_Amazon);
    v("MoreGames_Apple", MoreGames_Apple);
    v("SocialMedia_Google", SocialMedia_Google);
    v("SocialMedia_Apple", SocialMedia_Apple);
    v("SocialMedia_Amazon", SocialMedia_Amazon);
    v("PromoText_1", PromoText_1);
    v("PromoText_2", PromoText_2);
    v("PromoText_3", PromoText_3);
    v("InterstitialAds", InterstitialAds);
    v("InterstitialVideoAds", InterstitialVideoAds);
    v("VideoAds", VideoAds);
    v("FadeTransition", FadeTransition);
    v("FadeSpeed", FadeSpeed);
    v("DefaultTimeScale", DefaultTimeScale);
    v("PauseTimeScale", PauseTimeScale);
    v("LockLevels", LockLevels);
    v("PlayableLevels", PlayableLevels);
    v("LockPlayers", LockPlayers);
    v("TotalPlayers", TotalPlayers);
    v("AdPlacement", AdPlacement);
    v("ProjectName", projectName_);
    v("SVNPath", svnPath_);
    v("BuildPath", buildPath_);
    v("ProjectStage", projectStage_);
    v("BuildType", buildType_);
  }

  // Plain getters, each one field of Instance().
  static Platforms GetPlatform();
  static Stage GetProjectStage();
  static std::string GetSignature();
  static std::int32_t GetProjectID();
  static bool IsAdvertisementsEnabled();
  static bool IsCrossPromoEnabled();
  static bool EnableFadeTransition();
  static float GetFadeSpeed();
  static float GetDefaultTimeScale();
  static float GetPauseTimeScale();
  static std::int32_t GetPlayableLevels();
  static bool GetLockLevels();
  static std::int32_t GetTotalPlayers();
  static bool GetLockPlayers();
  static CampaignType GetCampaignType();
  static CampaignType GetReceiveUniversalAds();

  // Selected by the settings' Platform (the Explicit forms by the argument). A platform outside
  // the four members gives an empty record, the brand Duskwel, and no links.
  static ProjectInfo GetProjectInfo();
  static ProjectInfo GetProjectInfoExplicit(Platforms platform);
  static Brands GetBrand();
  static Brands GetBrandExplicit(Platforms platform);
  // Version + "_" + build code of that platform's record ("1.4_12").
  static std::string GetProjectVersionAndBundle(Platforms platform);
  // Links: nothing (not an empty text) where the platform has none; callers treat it as missing.
  static std::optional<std::string> GetRateUsURL();
  static std::optional<std::string> GetMoreGamesURL();
  static std::optional<std::string> GetFacebookURL();
  static std::optional<std::string> GetInstagramURL();
  static std::optional<std::string> GetYoutubeURL();

  // "Tovanworks/BrandLogo/<brand name>", the brand logo's resource path.
  static std::string GetBrandLogoPath();
  // The brand logo texture, or nullptr when it is missing or not a texture. A template so this
  // module does not link the renderer; callers that draw it have engine/render.
  template <class Image = engine::Texture>
  static Image* GetBrandLogo() {
    const std::string path = GetBrandLogoPath();
    if (!engine::Resources::Exists(path)) return nullptr;
    return engine::Resources::Load<Image>(path);
  }

  // The first rule for `placementName`, or nothing.
  static std::optional<AdPlacements> GetPlacementByName(PlacementNames placementName);
  // In-memory overrides from the products server; they last until the process ends.
  static void OverrideProjectSettings(bool enableTestAds, bool enableAdvertismenets, bool enableCrosspromo,
                                      bool enableLogs, CampaignType campaignType, CampaignType campaignOverride);
  static void OverridePlacements(std::vector<AdPlacements> placements);
  // Copies the settings into the SharedUtils statics and pushes platform, log switch and brand
  // into NBSettings.
  static void OverrideSharedData();
  static void SetTotalPlayers(std::int32_t PlayersCount);
  // Drops the house-ad images and videos.
  static void ResetAdvertisementsData();

 private:
  CampaignType campaignType_ = CampaignType::LocalCampaign;
  CampaignType receiveUniversalAds_ = CampaignType::UniversalCampaign;
  std::string projectName_;
  std::string svnPath_;
  std::string buildPath_;
  Stage projectStage_ = Stage::TESTING;
  BuildTypes buildType_ = BuildTypes::AppBundle;

  static inline engine::Ref<KVNSettings> cached_;
};

// Registers KVNSettings and its "KVNSettings" named asset.
void RegisterSettingsTypes();

}  // namespace Tovanworks::Kelvane::Settings
