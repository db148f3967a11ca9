// The analytics adapters.
#include "mediation/adapters/analytics.h"

#include <algorithm>
#include <cctype>

namespace Tovanworks::Nimbrel {

using Shared::SharedUtils;
namespace sdk = engine::sdk;

// Keeps the loaded template in GAPrefab, then starts the SDK whether or not the template was
// found.
void NB_GameAnalytics::InitializeAnalytics() {
  SharedUtils::ShowMessage_NB("Setting up GameAnalytics !");
  GAPrefab = engine::Resources::Load<engine::GameObject>(kPrefabPath);
  // A template that did not load is skipped here, so a missing asset costs the scene object but
  // not the SDK start below.
  if (engine::GameObject* prefab = GAPrefab.get()) engine::Instantiate(prefab, transform());
  sdk::Analytics().Initialize();
}

void NB_GameAnalytics::SceneLoadEvent(const std::string& LevelName) {
  sdk::Analytics().AddProgressionEvent(sdk::ProgressionStatus::Start, LevelName);
  SharedUtils::ShowMessage_NB("GameAnalytics: Scene Started -> Scene Name : " + LevelName);
}

// Sends the index as a second progression part: name "GamePlay" with index 3 is reported as Start,
// "GamePlay", "3", where the overload above sends the name alone.
void NB_GameAnalytics::SceneLoadEvent(const std::string& LevelName, std::int32_t LevelIndex) {
  sdk::Analytics().AddProgressionEvent(sdk::ProgressionStatus::Start, LevelName, std::to_string(LevelIndex));
  SharedUtils::ShowMessage_NB("GameAnalytics: Scene Started -> Scene Name : " + LevelName +
                              " | Level : " + std::to_string(LevelIndex));
}

// The level arrives as text, since the facade converts its number first: level 7 comes in as "7"
// and becomes the first progression part. Fail and win use the same part, so the three events of
// one level line up.
void NB_GameAnalytics::LevelStartEvent(const std::string& LevelIndex) {
  sdk::Analytics().AddProgressionEvent(sdk::ProgressionStatus::Start, LevelIndex);
  SharedUtils::ShowMessage_NB("GameAnalytics: Level Start -> Level : " + LevelIndex);
}

void NB_GameAnalytics::LevelFailedEvent(const std::string& LevelIndex) {
  sdk::Analytics().AddProgressionEvent(sdk::ProgressionStatus::Fail, LevelIndex);
  SharedUtils::ShowMessage_NB("GameAnalytics: Level Fail -> Level : " + LevelIndex);
}

void NB_GameAnalytics::LevelWinEvent(const std::string& LevelIndex) {
  sdk::Analytics().AddProgressionEvent(sdk::ProgressionStatus::Complete, LevelIndex);
  SharedUtils::ShowMessage_NB("GameAnalytics: Level Win -> Level : " + LevelIndex);
}

// Builds the ad network's name as analytics sees it: INTERSTITIALVIDEO becomes
// "tovanadinterstitialvideo". Changing the prefix or an enumerator's name starts a new series in
// the reports.
std::string NB_GameAnalytics::AdSdkName(AdTypes adType) {
  std::string name(engine::EnumToString(adType));
  // The unsigned char parameter matters: std::tolower is undefined for a negative value other than
  // EOF, which a plain char can hold.
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  return "tovanad" + name;
}

// Folds the house-ad formats into the SDK's fewer types, so ICON and BANNER both count as Banner;
// the exact format survives in AdSdkName.
std::optional<sdk::AdType> NB_GameAnalytics::AnalyticsAdType(AdTypes adType) {
  switch (adType) {
    case AdTypes::ICON:
    case AdTypes::BANNER:
      return sdk::AdType::Banner;
    case AdTypes::INTERSTITIAL:
    case AdTypes::INTERSTITIALVIDEO:
      return sdk::AdType::Interstitial;
    case AdTypes::NATIVE:
    case AdTypes::NATIVEVIDEO:
      return sdk::AdType::OfferWall;
    case AdTypes::VIDEO:
      return sdk::AdType::Video;
    // REWARDED has no counterpart here and leaves the switch for the empty result, which makes
    // CrossPromoEvent send nothing.
    case AdTypes::REWARDED:
      break;
  }
  return std::nullopt;
}

// Shared path of displays and clicks. The log line is written for each format, including one whose
// analytics event is left out.
void NB_GameAnalytics::CrossPromoEvent(sdk::AdAction action, AdTypes adType, const std::string& ApplicationName) {
  if (auto type = AnalyticsAdType(adType)) sdk::Analytics().AddAdEvent(action, *type, AdSdkName(adType), ApplicationName);
  SharedUtils::ShowMessage_NB("GameAnalytics: TovanAds [" + std::string(engine::EnumToString(adType)) + "] : " +
                              (action == sdk::AdAction::Show ? "Displayed" : "Clicked") +
                              " -> Application Name : " + ApplicationName +
                              " Platform: " + std::string(engine::EnumToString(SharedUtils::Platform)));
}

void NB_GameAnalytics::CrossPromoAdDisplayed(AdTypes adType, const std::string& ApplicationName) {
  CrossPromoEvent(sdk::AdAction::Show, adType, ApplicationName);
}

void NB_GameAnalytics::CrossPromoAdClicked(AdTypes adType, const std::string& ApplicationName) {
  CrossPromoEvent(sdk::AdAction::Clicked, adType, ApplicationName);
}

void NB_IronSourceAnalytics::InitializeAnalytics() { SharedUtils::ShowMessage_NB("Setting up IronSourceAnalytics !"); }

}  // namespace Tovanworks::Nimbrel
