// The placement-driven ad policy.
#include "framework/settings/settings.h"
#include "framework/state/state.h"
#include "mediation/nimbrel.h"
#include "mediation/policy/policy.h"

namespace Tovanworks::Kelvane::Generic {
namespace {

using Nimbrel::Nimbrel;
using Settings::KVNSettings;
using Shared::SharedUtils;

std::string NameOf(Shared::PlacementNames p) { return engine::EnumToString(p); }

// The order matters: IsNBInitialized dereferences Instance without testing it, so the null check
// has to run first and short-circuit. This is not a plain query either, because a facade that is
// not initialised yet gets Initialize called on it.
bool Ready() { return AdsManager::IsNBAvailable() && AdsManager::IsNBInitialized(); }

}  // namespace

bool AdsManager::IsNBAvailable() {
  if (Nimbrel::Instance) return true;
  SharedUtils::ShowWarning_KVN("Nimbrel Instance Not Available !");
  return false;
}

bool AdsManager::IsNBInitialized() {
  if (Nimbrel::Instance->IsInitialized) return true;
  SharedUtils::ShowWarning_KVN("Nimbrel Instance Not Initialized !");
  // The answer is still false, so the request that led here is dropped, not queued; a later one
  // passes once IsInitialized is set.
  Nimbrel::Instance->Initialize();
  return false;
}

bool AdsManager::ShowAds(PlacementNames placementName) {
  // The lookup comes before the project-wide switch, so an unknown placement yields false even
  // while ads are off.
  const std::optional<Settings::AdPlacements> placement = KVNSettings::GetPlacementByName(placementName);
  if (!placement) {
    SharedUtils::ShowWarning_KVN("Placement not defined for " + NameOf(placementName) + " in KVNSettings !");
    return false;
  }
  if (!KVNSettings::IsAdvertisementsEnabled()) {
    SharedUtils::ShowWarning_KVN("Ads are turned off for this Project !");
    return true;
  }
  if (!placement->Use) {
    SharedUtils::ShowMessage_KVN("Ads are turned off for this Placement !");
    return true;
  }
  switch (placement->PlacementType) {
    case Shared::PlacementTypes::Network: ShowAdvertisement(placement->PlacementName); break;
    case Shared::PlacementTypes::CrossPromo: ShowHouseAdvertisement(placement->PlacementName); break;
    case Shared::PlacementTypes::Both: ShowHouseAdvertisementConditional(placement->PlacementName); break;
    default: break;
  }
  return true;
}

void AdsManager::ShowAdvertisement(PlacementNames placementName) {
  if (!Ready()) return;
  SharedUtils::ShowMessage_KVN("Show Advertisement Called ----------> Placement Name : " + NameOf(placementName));
  // Not forced, so the facade's pacing gate can refuse it; the result is dropped and callers
  // cannot tell.
  Nimbrel::Instance->ShowInterstitial(false);
}

// Tries the house video, then the house interstitial, then a network interstitial, stopping at the
// first that answers true. With cross promotion off it returns before trying them, so the network
// fallback is reached only when house ads are enabled but neither was shown.
void AdsManager::ShowHouseAdvertisement(PlacementNames placementName) {
  if (!KVNSettings::IsCrossPromoEnabled() || !Ready()) return;
  if (Nimbrel::Instance->ShowCrosspromoInterstitialVideo()) {
    // The banner goes only after the house ad reported success, so a refused attempt leaves it in
    // place.
    HideBanner();
    SharedUtils::ShowMessage_KVN("Show CrossPromo Interstitial Video Called ----------> Placement Name : " +
                                 NameOf(placementName));
  } else if (Nimbrel::Instance->ShowCrosspromoInterstitial()) {
    HideBanner();
    SharedUtils::ShowMessage_KVN("Show CrossPromo Interstitial Called ----------> Placement Name : " +
                                 NameOf(placementName));
  } else {
    ShowAdvertisement(placementName);
  }
}

void AdsManager::ShowHouseAdvertisementConditional(PlacementNames placementName) {
  // Without cross promotion each request goes to the network, and the counter is neither advanced
  // nor saved.
  if (!KVNSettings::IsCrossPromoEnabled()) {
    ShowAdvertisement(placementName);
    return;
  }
  // Tested here as well as in the callees, so that a request made before the facade is ready does
  // not use up a turn.
  if (!Ready()) return;
  if (!SaveData::Instance) GameManager::Instance().InitializeGame();
  SaveData& record = *SaveData::Instance;
  const int c = record.TovanAdsConditionalCounter;
  // Starting from 0 the counter runs 0, 1, 2, 3, 4, 5, 6, 1, 2 and so on. House turns fall on 0
  // and 5, so after the first pass one request in six is a house attempt; 6 leaves remainder 1 and
  // goes to the network.
  if (c % 5 == 0)
    ShowHouseAdvertisement(placementName);
  else
    ShowAdvertisement(placementName);
  // The record may have been replaced while the ad was asked for (a reset); advance the current one.
  SaveData::Instance->TovanAdsConditionalCounter = c >= 6 ? 1 : c + 1;
  KVN_SaveSystem::SaveProgress();
}

void AdsManager::ShowBanner(PlacementNames placementName) {
  if (!Ready()) return;
  SharedUtils::ShowMessage_KVN("Show Banner Called ----------> Placement Name : " + NameOf(placementName));
  Nimbrel::Instance->ShowBanner();
}

void AdsManager::HideBanner() {
  if (!Ready()) return;
  SharedUtils::ShowMessage_KVN("Hide Banner Called ---------->");
  Nimbrel::Instance->HideBanner(true);
}

bool AdsManager::IsRewardVideoAvailable() {
  // Callers ask only while the facade exists; without one there is nothing to show.
  return Nimbrel::Instance && Nimbrel::Instance->IsRewardedVideoAvailable();
}

void AdsManager::ShowRewardedVideo() {
  if (!Ready()) return;
  SharedUtils::ShowMessage_KVN("Rewarded Video Called ----------> Generic");
  Nimbrel::Instance->ShowRewardedVideo();
}

void AdsManager::ShowCrosspromoIcon() {
  // Ready is tested first, so this can start initialisation even while cross promotion is off;
  // ShowCrosspromoNativeAd tests the setting first and does not.
  if (!Ready() || !KVNSettings::IsCrossPromoEnabled()) return;
  SharedUtils::ShowMessage_KVN("Show Crosspromo Icon Called ---------->");
  Nimbrel::Instance->ShowCrosspromoIcon();
}

void AdsManager::HideCrosspromoIcon() {
  if (!Ready() || !KVNSettings::IsCrossPromoEnabled()) return;
  SharedUtils::ShowMessage_KVN("Hide Crosspromo Icon Called ---------->");
  Nimbrel::Instance->HideCrosspromoIcon();
}

void AdsManager::ShowCrosspromoVideo() {
  if (!Ready() || !KVNSettings::IsCrossPromoEnabled()) return;
  SharedUtils::ShowMessage_KVN("Show Crosspromo Video Called ---------->");
  Nimbrel::Instance->ShowCrosspromoVideo();
}

void AdsManager::HideCrosspromoVideo() {
  if (!Ready() || !KVNSettings::IsCrossPromoEnabled()) return;
  SharedUtils::ShowMessage_KVN("Hide Crosspromo Video Called ---------->");
  Nimbrel::Instance->HideCrosspromoVideo();
}

void AdsManager::ShowCrosspromoNativeAd() {
  if (!KVNSettings::IsCrossPromoEnabled() || !Ready()) return;
  SharedUtils::ShowMessage_KVN("Show Crosspromo NativeAd Called ---------->");
  // The native video has priority; the other native ad is requested only when the video call
  // answers false.
  if (!Nimbrel::Instance->ShowCrosspromoNativeVideoAd()) Nimbrel::Instance->ShowCrosspromoNativeAd();
}

void AdsManager::HideCrosspromoNativeAd() {}

}  // namespace Tovanworks::Kelvane::Generic
