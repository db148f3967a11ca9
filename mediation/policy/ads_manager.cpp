// The placement-driven ad policy.
#include <set>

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

// The facade's ad operations. The facade landed without them: each says so once and shows
// nothing, which is what callers already handle when an ad is refused.
void NotYet(const char* operation) {
  static std::set<std::string> said;
  if (said.insert(operation).second)
    engine::Log::Warningf("AdsManager: the ad facade has no {} yet; nothing is shown", operation);
}
void FacadeShowInterstitial(Nimbrel&, bool) { NotYet("ShowInterstitial"); }
bool FacadeShowCrosspromoInterstitialVideo(Nimbrel&) { NotYet("ShowCrosspromoInterstitialVideo"); return false; }
bool FacadeShowCrosspromoInterstitial(Nimbrel&) { NotYet("ShowCrosspromoInterstitial"); return false; }
void FacadeShowBanner(Nimbrel&) { NotYet("ShowBanner"); }
void FacadeHideBanner(Nimbrel&, bool) { NotYet("HideBanner"); }
bool FacadeIsRewardedVideoAvailable(Nimbrel&) { NotYet("IsRewardedVideoAvailable"); return false; }
void FacadeShowRewardedVideo(Nimbrel&) { NotYet("ShowRewardedVideo"); }
void FacadeShowCrosspromoIcon(Nimbrel&) { NotYet("ShowCrosspromoIcon"); }
void FacadeHideCrosspromoIcon(Nimbrel&) { NotYet("HideCrosspromoIcon"); }
void FacadeShowCrosspromoVideo(Nimbrel&) { NotYet("ShowCrosspromoVideo"); }
void FacadeHideCrosspromoVideo(Nimbrel&) { NotYet("HideCrosspromoVideo"); }
bool FacadeShowCrosspromoNativeVideoAd(Nimbrel&) { NotYet("ShowCrosspromoNativeVideoAd"); return false; }
void FacadeShowCrosspromoNativeAd(Nimbrel&) { NotYet("ShowCrosspromoNativeAd"); }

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
  Nimbrel::Instance->Initialize();
  return false;
}

bool AdsManager::ShowAds(PlacementNames placementName) {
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
  FacadeShowInterstitial(*Nimbrel::Instance, false);
}

void AdsManager::ShowHouseAdvertisement(PlacementNames placementName) {
  if (!KVNSettings::IsCrossPromoEnabled() || !Ready()) return;
  if (FacadeShowCrosspromoInterstitialVideo(*Nimbrel::Instance)) {
    HideBanner();
    SharedUtils::ShowMessage_KVN("Show CrossPromo Interstitial Video Called ----------> Placement Name : " +
                                 NameOf(placementName));
  } else if (FacadeShowCrosspromoInterstitial(*Nimbrel::Instance)) {
    HideBanner();
    SharedUtils::ShowMessage_KVN("Show CrossPromo Interstitial Called ----------> Placement Name : " +
                                 NameOf(placementName));
  } else {
    ShowAdvertisement(placementName);
  }
}

void AdsManager::ShowHouseAdvertisementConditional(PlacementNames placementName) {
  if (!KVNSettings::IsCrossPromoEnabled()) {
    ShowAdvertisement(placementName);
    return;
  }
  if (!Ready()) return;
  if (!SaveData::Instance) GameManager::Instance().InitializeGame();
  SaveData& record = *SaveData::Instance;
  const int c = record.TovanAdsConditionalCounter;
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
  FacadeShowBanner(*Nimbrel::Instance);
}

void AdsManager::HideBanner() {
  if (!Ready()) return;
  SharedUtils::ShowMessage_KVN("Hide Banner Called ---------->");
  FacadeHideBanner(*Nimbrel::Instance, true);
}

bool AdsManager::IsRewardVideoAvailable() {
  // Callers ask only while the facade exists; without one there is nothing to show.
  return Nimbrel::Instance && FacadeIsRewardedVideoAvailable(*Nimbrel::Instance);
}

void AdsManager::ShowRewardedVideo() {
  if (!Ready()) return;
  SharedUtils::ShowMessage_KVN("Rewarded Video Called ----------> Generic");
  FacadeShowRewardedVideo(*Nimbrel::Instance);
}

void AdsManager::ShowCrosspromoIcon() {
  if (!Ready() || !KVNSettings::IsCrossPromoEnabled()) return;
  SharedUtils::ShowMessage_KVN("Show Crosspromo Icon Called ---------->");
  FacadeShowCrosspromoIcon(*Nimbrel::Instance);
}

void AdsManager::HideCrosspromoIcon() {
  if (!Ready() || !KVNSettings::IsCrossPromoEnabled()) return;
  SharedUtils::ShowMessage_KVN("Hide Crosspromo Icon Called ---------->");
  FacadeHideCrosspromoIcon(*Nimbrel::Instance);
}

void AdsManager::ShowCrosspromoVideo() {
  if (!Ready() || !KVNSettings::IsCrossPromoEnabled()) return;
  SharedUtils::ShowMessage_KVN("Show Crosspromo Video Called ---------->");
  FacadeShowCrosspromoVideo(*Nimbrel::Instance);
}

void AdsManager::HideCrosspromoVideo() {
  if (!Ready() || !KVNSettings::IsCrossPromoEnabled()) return;
  SharedUtils::ShowMessage_KVN("Hide Crosspromo Video Called ---------->");
  FacadeHideCrosspromoVideo(*Nimbrel::Instance);
}

void AdsManager::ShowCrosspromoNativeAd() {
  if (!KVNSettings::IsCrossPromoEnabled() || !Ready()) return;
  SharedUtils::ShowMessage_KVN("Show Crosspromo NativeAd Called ---------->");
  if (!FacadeShowCrosspromoNativeVideoAd(*Nimbrel::Instance)) FacadeShowCrosspromoNativeAd(*Nimbrel::Instance);
}

void AdsManager::HideCrosspromoNativeAd() {}

}  // namespace Tovanworks::Kelvane::Generic
