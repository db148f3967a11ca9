/*
 * Turns the server's records into the keys, ids and banner values that the getters serve for the
 * selected platform. SetMediationDataFromServer fills the per-platform records, SetMediationIDs
 * derives keys and ids from them, and SetBannerValues picks the banner. They share the single
 * object behind Instance(), so a getter's answer can change after any of these steps. Platform
 * should be set before the server data is applied, because the timer and the banner are chosen by
 * it at that moment.
 */
#include "mediation/settings/settings.h"

#include <algorithm>
#include <cctype>

#include "framework/settings/settings.h"

namespace Tovanworks::Nimbrel {
namespace {

// Strips the six ASCII whitespace characters from both ends, whatever the locale; a blank string
// becomes empty. For " ab \n", b stops at 1 and e at 3, so two characters from index 1 remain:
// "ab".
std::string Trim(std::string_view s) {
  auto space = [](unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  std::size_t b = 0, e = s.size();
  while (b < e && space(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && space(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

// The app id is the gate: without one the unit ids are ignored too, and the AdMob values already
// held, such as those from the asset, stay. With one, a missing unit id still leaves the old unit
// id in place.
void ApplyIds(const AdIds& ids, NBSettings::AdMobIDs& admob) {
  if (ids.AdmobAppId.empty()) return;
  admob.AppID = Trim(ids.AdmobAppId);
  // Unit ids are copied as sent (untrimmed), each only when present.
  const std::pair<const std::string*, std::string*> units[] = {
      {&ids.AdmobBannerid, &admob.AdUnits.BannerId},          {&ids.AdmobInterstitialid, &admob.AdUnits.InterstitialId},
      {&ids.AdmobRewardedid, &admob.AdUnits.RewardedVideoId}, {&ids.AdmobAppOpenid, &admob.AdUnits.AppOpenId},
      {&ids.AdmobNativeid, &admob.AdUnits.NativeId},
  };
  for (const auto& [from, to] : units)
    if (!from->empty()) *to = *from;
}

}  // namespace

// Takes twelve strings in field order; since they share one type, swapped arguments still compile.
AdIds::AdIds(std::string isKey, std::string admobAppId, std::string fbAppId, std::string gaGameKey,
             std::string gaSecretKey, std::string fpGameId, std::string fpApiKey, std::string admobBannerid,
             std::string admobInterstitialid, std::string admobRewardedid, std::string admobAppOpenid,
             std::string admobNativeid)
    : ISKey(std::move(isKey)),
      AdmobAppId(std::move(admobAppId)),
      FBAppId(std::move(fbAppId)),
      GAGameKey(std::move(gaGameKey)),
      GASecretKey(std::move(gaSecretKey)),
      FPGameId(std::move(fpGameId)),
      FPAPIKey(std::move(fpApiKey)),
      AdmobBannerid(std::move(admobBannerid)),
      AdmobInterstitialid(std::move(admobInterstitialid)),
      AdmobRewardedid(std::move(admobRewardedid)),
      AdmobAppOpenid(std::move(admobAppOpenid)),
      AdmobNativeid(std::move(admobNativeid)) {}

// Visit hands over each field by reference, so the result points into this object and writing
// through it changes the record. A field can be found here only if Visit lists it.
std::string* AdIds::FieldNamed(std::string_view network) {
  // The same field list the records use, so a name matches exactly one field, case-sensitively.
  struct Finder {
    std::string_view want;
    std::string* found = nullptr;
    void operator()(const char* name, std::string& field) {
      if (!found && want == name) found = &field;
    }
  } finder{network};
  Visit(finder);
  return finder.found;
}

NBSettings& NBSettings::Instance() { return Shared::LoadSettingsAsset(cached_, kResourcePath, NBSettingsAssetName); }

std::string NBSettings::GetSignature() { return Instance().UserSignature; }
Platforms NBSettings::GetPlatform() { return Instance().Platform; }
Brands NBSettings::GetBrand() { return Instance().Brand; }
bool NBSettings::GetLogs() { return Instance().Logs; }
bool NBSettings::GetValidation() { return Instance().Validation; }
bool NBSettings::GetTestMode() { return Instance().TestMode; }
float NBSettings::GetAdTimer() { return Instance().TimerValue; }
bool NBSettings::IsAdTimerEnabled() { return Instance().EnableTimer; }
engine::sdk::BannerPosition NBSettings::GetBannerPosition() { return Instance().BannerPosition; }
std::string NBSettings::GetMediationKey_Google() { return Instance().MEDKEY_Google; }
std::string NBSettings::GetMediationKey_Apple() { return Instance().MEDKEY_Apple; }
bool NBSettings::EnableIconAd() { return Instance().enableIconAd; }
bool NBSettings::EnableBannerAd() { return Instance().enableBannerAd; }
bool NBSettings::EnableInterstitialAd() { return Instance().enableInterstitialAd; }
bool NBSettings::EnableIntersitialVideoAd() { return Instance().enableIntersitialVideoAd; }
bool NBSettings::EnableVideoAd() { return Instance().enableVideoAd; }
bool NBSettings::EnableNativeAd() { return Instance().enableNativeAd; }
bool NBSettings::EnableNativeVideoAd() { return Instance().enableNativeVideoAd; }
bool NBSettings::IsAdvertisementsEnabled() { return Kelvane::Settings::KVNSettings::IsAdvertisementsEnabled(); }

// MEDKEY_Amazon is not consulted for any platform, so changing that key alone does not alter the
// result.
std::string NBSettings::GetMediationKey() {
  NBSettings& s = Instance();
  switch (s.Platform) {
    case Platforms::Google:
    case Platforms::Amazon:
    case Platforms::UDP:
      return s.MEDKEY_Google;
    case Platforms::Apple:
      return s.MEDKEY_Apple;
  }
  return {};
}

std::string NBSettings::GetAdmobAppID() {
  NBSettings& s = Instance();
  switch (s.Platform) {
    case Platforms::Google:
    case Platforms::Amazon:
      return s.AdmobIDs_Google.AppID;
    case Platforms::Apple:
      return s.AdmobIDs_Apple.AppID;
    case Platforms::UDP:
      break;
  }
  return {};
}

// ApplyIds writes into this same record, so a pointer kept by a caller sees ids that arrive later.
// It does not follow a change of Platform, and it is null for UDP, so callers must test it.
AdMobAdUnits* NBSettings::GetAdmobAdUnits() {
  NBSettings& s = Instance();
  switch (s.Platform) {
    case Platforms::Google:
    case Platforms::Amazon:
      return &s.AdmobIDs_Google.AdUnits;
    case Platforms::Apple:
      return &s.AdmobIDs_Apple.AdUnits;
    case Platforms::UDP:
      break;
  }
  return nullptr;
}

engine::sdk::BannerSize NBSettings::GetBannerSize() {
  using engine::sdk::BannerSize;
  BannerSize::Smart().SetAdaptive(true);
  switch (Instance().BannerSize) {
    case BannerSizes::LARGE:
      return BannerSize::Large();
    case BannerSizes::RECTANGLE:
      return BannerSize::Rectangle();
    case BannerSizes::BANNER:
      return BannerSize::Banner();
    case BannerSizes::SMART:
      break;
  }
  // SetBannerValues casts the server's integer as it comes, so BannerSize can hold a number
  // without an enumerator. A record with no size gives 0, which matches no case above and ends
  // here as SMART.
  return BannerSize::Smart();
}

void NBSettings::SetBrand(Brands brand) { Instance().Brand = brand; }
// The getters that switch on Platform follow at once, but TimerValue, BannerSize and
// BannerPosition keep their values until SetAdTimer or SetBannerValues runs again.
void NBSettings::SetPlatform(Platforms platform) { Instance().Platform = platform; }
void NBSettings::SetLogs(bool logs) { Instance().Logs = logs; }
void NBSettings::SetTestMode(bool test) { Instance().TestMode = test; }

void NBSettings::SetAdTimer(float timer, Platforms platform) {
  NBSettings& s = Instance();
  s.EnableTimer = true;
  if (platform == s.Platform) s.TimerValue = timer;
}

void NBSettings::SetMediationDataFromServer(const std::optional<std::vector<BannerData>>& bannerData,
                                            const std::optional<std::vector<AdIdData>>& adIdData) {
  // Tested before anything is changed, so an incomplete answer leaves the instance as it was. An
  // array that is present but empty passes and clears its records: empty id sets then blank the
  // mediation and analytics keys, while the AdMob ids survive through the gate in ApplyIds.
  if (!bannerData || !adIdData) {
    Shared::SharedUtils::ShowError_NB("Mediation data from the server is incomplete; nothing was applied");
    return;
  }
  NBSettings& s = Instance();
  // Resetting first keeps a platform that this answer omits from retaining the record of an
  // earlier one.
  s.banner_Google = BannerData();
  s.banner_Apple = BannerData();
  s.banner_Amazon = BannerData();
  // Platform names match exactly and others are skipped; of two records for one platform the later
  // wins. With Platform at Google and timers of 30 for Google and 45 for Apple, TimerValue ends at
  // 30 in either order. On UDP no record matches, so TimerValue stays while the timer is still
  // switched on.
  for (const BannerData& b : *bannerData) {
    if (b.Platform == "Google") {
      s.banner_Google = b;
      SetAdTimer(b.AdTimer, Platforms::Google);
    } else if (b.Platform == "Apple") {
      s.banner_Apple = b;
      SetAdTimer(b.AdTimer, Platforms::Apple);
    } else if (b.Platform == "Amazon") {
      s.banner_Amazon = b;
      SetAdTimer(b.AdTimer, Platforms::Amazon);
    }
  }

  s.Google_IDs = AdIds();
  s.Amazon_IDs = AdIds();
  s.Apple_IDs = AdIds();
  for (const AdIdData& d : *adIdData) {
    // UDP shares Amazon's set, so when both send the same network the later entry in the array
    // wins.
    AdIds* set = d.Platform == "Google"                          ? &s.Google_IDs
                 : d.Platform == "Apple"                         ? &s.Apple_IDs
                 : d.Platform == "Amazon" || d.Platform == "UDP" ? &s.Amazon_IDs
                                                                 : nullptr;
    if (!set) continue;
    if (std::string* field = set->FieldNamed(d.Network)) *field = d.AdKey;
  }
  // Must follow both loops, since it reads the id sets and banner records they fill.
  SetMediationIDs();
}

// The mediation keys are overwritten even when the new ones are empty, so OverrideMediationKeys
// has to run after this for its keys to last.
void NBSettings::SetMediationIDs() {
  NBSettings& s = Instance();
  s.MEDKEY_Google = Trim(s.Google_IDs.ISKey);
  s.MEDKEY_Amazon = Trim(s.Amazon_IDs.ISKey);
  s.MEDKEY_Apple = Trim(s.Apple_IDs.ISKey);

  ApplyIds(s.Google_IDs, s.AdmobIDs_Google);
  ApplyIds(s.Amazon_IDs, s.AdmobIDs_Amazon);
  ApplyIds(s.Apple_IDs, s.AdmobIDs_Apple);

  s.GameAnalyticsIDs_Google = GameAnalyticsIDs(Trim(s.Google_IDs.GAGameKey), Trim(s.Google_IDs.GASecretKey));
  s.GameAnalyticsIDs_Amazon = GameAnalyticsIDs(Trim(s.Amazon_IDs.GAGameKey), Trim(s.Amazon_IDs.GASecretKey));
  s.GameAnalyticsIDs_Apple = GameAnalyticsIDs(Trim(s.Apple_IDs.GAGameKey), Trim(s.Apple_IDs.GASecretKey));

  using engine::sdk::AnalyticsPlatform;
  engine::sdk::AnalyticsSettings& analytics = engine::sdk::Analytics().settings();
  // The indices passed below follow the order of adding: 0 is Android with the Google keys, 1 is
  // iPhone with the Apple keys. Clearing the list first keeps that numbering when this runs again.
  analytics.RemoveAllPlatforms();
  analytics.AddPlatform(AnalyticsPlatform::Android);
  analytics.AddPlatform(AnalyticsPlatform::IPhonePlayer);
  analytics.usePlayerSettingsBuildNumber = true;
  analytics.UpdateGameKey(0, s.GameAnalyticsIDs_Google.GameKey);
  analytics.UpdateGameKey(1, s.GameAnalyticsIDs_Apple.GameKey);
  analytics.UpdateSecretKey(0, s.GameAnalyticsIDs_Google.SecretKey);
  analytics.UpdateSecretKey(1, s.GameAnalyticsIDs_Apple.SecretKey);

  SetBannerValues();
}

// UDP has no banner record, so it keeps the size and position already in the settings.
void NBSettings::SetBannerValues() {
  NBSettings& s = Instance();
  const BannerData* source = nullptr;
  switch (s.Platform) {
    case Platforms::Google:
      source = &s.banner_Google;
      break;
    case Platforms::Apple:
      source = &s.banner_Apple;
      break;
    case Platforms::Amazon:
      source = &s.banner_Amazon;
      break;
    case Platforms::UDP:
      break;
  }
  if (!source) return;
  s.BannerSize = static_cast<BannerSizes>(source->BannerSize);
  s.BannerPosition = static_cast<engine::sdk::BannerPosition>(source->BannerPosition);
}

// Replaces the keys of the platforms named in `data` and leaves the rest. Keys are stored
// untrimmed, unlike those from SetMediationIDs, and an empty one overwrites too.
void NBSettings::OverrideMediationKeys(const std::vector<Shared::MediationData>& data) {
  NBSettings& s = Instance();
  for (const Shared::MediationData& d : data) {
    if (d.Platform == "Google")
      s.MEDKEY_Google = d.MediationKey;
    else if (d.Platform == "Amazon")
      s.MEDKEY_Amazon = d.MediationKey;
    else if (d.Platform == "Apple")
      s.MEDKEY_Apple = d.MediationKey;
  }
}

// Only the length is examined, with both limits included: 35 and 55 pass, 34 and 56 fail. Success
// clears the message, so a caller can reuse one string for several checks.
bool NBSettings::ValidateSignature(const std::string& signature, std::string& errorMessage) {
  if (signature.empty()) {
    errorMessage = "Please provide your user signature !";
    return false;
  }
  if (signature.size() < 35 || signature.size() > 55) {
    errorMessage = "Please provide a valid user signature !";
    return false;
  }
  errorMessage.clear();
  return true;
}

bool NBSettings::ValidateBrand(Brands brand, std::string& errorMessage) {
  std::string name(engine::EnumToString(brand));
  // Only the brand name is lowered, not the bundle identifier: a name "Abc" matches "com.abc.game"
  // but not "com.Abc.game".
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string& bundle = Instance().BundleIdentifier;
  // The empty name is ruled out because find("") succeeds on every string, which would let any
  // bundle pass.
  bool ok = !name.empty() && bundle.find(name) != std::string::npos;
  // These two extra names are tied to the numeric values 0 and 1, so reordering Brands would move
  // them to other brands.
  if (brand == static_cast<Brands>(0)) ok = ok || bundle.find("grovelark") != std::string::npos;
  if (brand == static_cast<Brands>(1)) ok = ok || bundle.find("pebbleriot") != std::string::npos;
  errorMessage = ok ? "" : "Please choose corret Brand for this project !";
  return ok;
}

// Repeats the length limits of ValidateSignature as literals, so the two must change together.
bool NBSettings::CanGetIDs() {
  const std::size_t n = Instance().UserSignature.size();
  std::string unused;
  return n >= 35 && n <= 55 && ValidateBrand(Instance().Brand, unused);
}

// One key for any platform is enough, so GetMediationKey can still be empty for the selected one.
bool NBSettings::CanSyncMediationKey() {
  const NBSettings& s = Instance();
  return !s.MEDKEY_Google.empty() || !s.MEDKEY_Amazon.empty() || !s.MEDKEY_Apple.empty();
}

void NBSettings::SetBuildTimeParameters(const std::string& signature, Brands brand, Platforms platform,
                                        const std::string& buildStage) {
  NBSettings& s = Instance();
  // WriteBuildStage passes the instance's own string here; assigning a std::string to itself
  // leaves it unchanged.
  s.UserSignature = signature;
  s.Brand = brand;
  s.Platform = platform;
  if (buildStage == "testing") s.Logs = s.Validation = s.TestMode = true;
  if (buildStage == "production") s.Logs = s.Validation = s.TestMode = false;
}

void RegisterMediationSettingsTypes() {
  engine::TypeRegistry::Register<NBSettings>();
  // Uses the same name and path constants that Instance() loads with.
  engine::Resources::RegisterNamedAsset(NBSettings::NBSettingsAssetName, NBSettings::kResourcePath);
}

}  // namespace Tovanworks::Nimbrel
