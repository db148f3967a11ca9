/*
 * Serves the game's settings from one shared KVNSettings object and copies the values other
 * modules need out of it. Getters go through Instance() on each call, so an in-memory override
 * shows at the next read. Store-specific values are picked by a switch on the platform, with a
 * fallback for values outside the enum. The SharedUtils statics and NBSettings hold copies: after
 * OverrideProjectSettings they stay as they were until OverrideSharedData runs.
 */
#include "framework/settings/settings.h"

#include "framework/shared/detail/process_state.h"
#include "mediation/settings/settings.h"

namespace Tovanworks::Kelvane::Settings {

using Shared::SharedUtils;

// Hands cached_ to the shared lookup, which fills it on the first call and returns the same object
// while it is alive. The reference is to the live settings, so writes through it are seen by every
// getter here.
KVNSettings& KVNSettings::Instance() { return Shared::LoadSettingsAsset(cached_, kResourcePath, "KVNSettings"); }

Platforms KVNSettings::GetPlatform() { return Instance().Platform; }
Stage KVNSettings::GetProjectStage() { return Instance().projectStage_; }
std::string KVNSettings::GetSignature() { return Instance().UserSignature; }
std::int32_t KVNSettings::GetProjectID() { return Instance().ProjectID; }
bool KVNSettings::IsAdvertisementsEnabled() { return Instance().EnableAdvertisements; }
bool KVNSettings::IsCrossPromoEnabled() { return Instance().EnableCrossPromo; }
// Reads the FadeTransition flag; despite the verb it switches nothing on.
bool KVNSettings::EnableFadeTransition() { return Instance().FadeTransition; }
float KVNSettings::GetFadeSpeed() { return Instance().FadeSpeed; }
float KVNSettings::GetDefaultTimeScale() { return Instance().DefaultTimeScale; }
float KVNSettings::GetPauseTimeScale() { return Instance().PauseTimeScale; }
std::int32_t KVNSettings::GetPlayableLevels() { return Instance().PlayableLevels; }
bool KVNSettings::GetLockLevels() { return Instance().LockLevels; }
std::int32_t KVNSettings::GetTotalPlayers() { return Instance().TotalPlayers; }
bool KVNSettings::GetLockPlayers() { return Instance().LockPlayers; }
CampaignType KVNSettings::GetCampaignType() { return Instance().campaignType_; }
// Returns a campaign scope, not a yes/no: the value OverrideProjectSettings receives as
// campaignOverride.
CampaignType KVNSettings::GetReceiveUniversalAds() { return Instance().receiveUniversalAds_; }

ProjectInfo KVNSettings::GetProjectInfo() { return GetProjectInfoExplicit(Instance().Platform); }

// Returns a copy, so changing the result leaves the settings untouched.
ProjectInfo KVNSettings::GetProjectInfoExplicit(Platforms platform) {
  KVNSettings& s = Instance();
  switch (platform) {
    case Platforms::Google:
      return s.ProjectData_Google;
    case Platforms::Apple:
      return s.ProjectData_Apple;
    case Platforms::Amazon:
      return s.ProjectData_Amazon;
    case Platforms::UDP:
      return s.ProjectData_UDP;
  }
  // Reached only by a number cast to Platforms that names no member; the default record has an
  // empty Version and BuildCode 0.
  return ProjectInfo();
}

Brands KVNSettings::GetBrand() { return GetBrandExplicit(Instance().Platform); }

// The four known platforms are listed so that others skip the record lookup. A default ProjectInfo
// carries Aldmoor, so reading Brand from it would give Aldmoor instead of the Duskwel fallback
// below.
Brands KVNSettings::GetBrandExplicit(Platforms platform) {
  switch (platform) {
    case Platforms::Google:
    case Platforms::Apple:
    case Platforms::Amazon:
    case Platforms::UDP:
      return GetProjectInfoExplicit(platform).Brand;
  }
  return Brands::Duskwel;
}

// Joins text and number without padding. A platform outside the enum yields "_0", from the default
// record's empty version and zero build code.
std::string KVNSettings::GetProjectVersionAndBundle(Platforms platform) {
  const ProjectInfo info = GetProjectInfoExplicit(platform);
  return info.Version + "_" + std::to_string(info.BuildCode);
}

std::optional<std::string> KVNSettings::GetRateUsURL() {
  KVNSettings& s = Instance();
  switch (s.Platform) {
    case Platforms::Google:
      return s.RateUs_Google;
    case Platforms::Apple:
      return s.RateUs_Apple;
    case Platforms::Amazon:
      return s.RateUs_Amazon;
    case Platforms::UDP:
      return "UPD RateUs";
  }
  return std::nullopt;
}

// The fields start as "Not Fetched", so a present value may still be that placeholder text. UDP
// has no field here and yields nothing.
std::optional<std::string> KVNSettings::GetMoreGamesURL() {
  KVNSettings& s = Instance();
  switch (s.Platform) {
    case Platforms::Google:
      return s.MoreGames_Google;
    case Platforms::Apple:
      return s.MoreGames_Apple;
    case Platforms::Amazon:
      return s.MoreGames_Amazon;
    case Platforms::UDP:
      break;
  }
  return std::nullopt;
}

namespace {
// Picks the link set for the current platform, or null for UDP and unknown values. The pointer
// aims into the live settings object; the getters below copy one string out at once and do not
// keep it.
const SocialMediaLinks* SocialFor(KVNSettings& s) {
  switch (s.Platform) {
    case Platforms::Google:
      return &s.SocialMedia_Google;
    case Platforms::Apple:
      return &s.SocialMedia_Apple;
    case Platforms::Amazon:
      return &s.SocialMedia_Amazon;
    case Platforms::UDP:
      break;
  }
  return nullptr;
}
}  // namespace

// A platform with a link set whose Facebook text is empty returns an empty string, not nothing;
// only a missing set gives nullopt. The next two getters behave alike.
std::optional<std::string> KVNSettings::GetFacebookURL() {
  if (const auto* l = SocialFor(Instance())) return l->Facebook;
  return std::nullopt;
}
std::optional<std::string> KVNSettings::GetInstagramURL() {
  if (const auto* l = SocialFor(Instance())) return l->Instagram;
  return std::nullopt;
}
std::optional<std::string> KVNSettings::GetYoutubeURL() {
  if (const auto* l = SocialFor(Instance())) return l->Youtube;
  return std::nullopt;
}

// The enum's registered name becomes the last path part, so logo resources must be named after the
// brand exactly: Duskwel gives "Tovanworks/BrandLogo/Duskwel".
std::string KVNSettings::GetBrandLogoPath() { return "Tovanworks/BrandLogo/" + engine::EnumToString(GetBrand()); }

// Scans in list order, so with duplicates the earlier rule wins. Rules with Use off are returned
// too; the caller has to check Use.
std::optional<AdPlacements> KVNSettings::GetPlacementByName(PlacementNames placementName) {
  for (const AdPlacements& p : Instance().AdPlacement)
    if (p.PlacementName == placementName) return p;
  return std::nullopt;
}

void KVNSettings::OverrideProjectSettings(bool enableTestAds, bool enableAdvertismenets, bool enableCrosspromo,
                                          bool enableLogs, CampaignType campaignType, CampaignType campaignOverride) {
  // Only the settings object changes here. SharedUtils::EnableLogs and TestAds keep their old
  // values until OverrideSharedData copies them.
  KVNSettings& s = Instance();
  s.EnableTestAds = enableTestAds;
  s.EnableAdvertisements = enableAdvertismenets;
  s.EnableCrossPromo = enableCrosspromo;
  s.EnableLogs = enableLogs;
  s.campaignType_ = campaignType;
  s.receiveUniversalAds_ = campaignOverride;
}

// Replaces the whole list instead of merging. After an empty vector, GetPlacementByName finds
// nothing for any name.
void KVNSettings::OverridePlacements(std::vector<AdPlacements> placements) {
  Instance().AdPlacement = std::move(placements);
}

void KVNSettings::OverrideSharedData() {
  KVNSettings& s = Instance();
  const ProjectInfo info = GetProjectInfo();
  // Ties the statics to the running engine before they are written, so they return to their
  // initial values when that engine ends.
  Shared::detail::TouchProcessState();
  SharedUtils::ProjectID = s.ProjectID;
  SharedUtils::Signature = s.UserSignature;
  SharedUtils::EnableLogs = s.EnableLogs;
  SharedUtils::TestAds = s.EnableTestAds;
  SharedUtils::Brand = info.Brand;
  SharedUtils::GameOrientation = s.ProjectOrientation;
  // The products server knows UDP builds as Google ones; the mediation settings keep UDP.
  SharedUtils::Platform = s.Platform == Platforms::UDP ? Platforms::Google : s.Platform;
  SharedUtils::Category = info.Category;
  // Receives the unmapped platform: a UDP build sets SharedUtils::Platform to Google but passes
  // UDP here, and info still comes from the UDP record.
  Nimbrel::NBSettings::SetPlatform(s.Platform);
  Nimbrel::NBSettings::SetLogs(s.EnableLogs);
  Nimbrel::NBSettings::SetBrand(info.Brand);
}

void KVNSettings::SetTotalPlayers(std::int32_t PlayersCount) { Instance().TotalPlayers = PlayersCount; }

void KVNSettings::ResetAdvertisementsData() {
  KVNSettings& s = Instance();
  s.Icon.clear();
  s.InterstitialAds.clear();
  // clear() keeps the vector's capacity, so shrink_to_fit asks for that memory back as well.
  s.InterstitialAds.shrink_to_fit();
  s.VideoAds.clear();
  s.VideoAds.shrink_to_fit();
  s.InterstitialVideoAds.clear();
  s.InterstitialVideoAds.shrink_to_fit();
}

// The asset name here matches the one Instance() passes to the lookup, which also uses it to apply
// overrides to a fresh object. Keep the two the same.
void RegisterSettingsTypes() {
  engine::TypeRegistry::Register<KVNSettings>();
  engine::Resources::RegisterNamedAsset("KVNSettings", KVNSettings::kResourcePath);
}

}  // namespace Tovanworks::Kelvane::Settings
