#pragma once
// mediation/policy: AdsManager, the framework's static ad policy. Screens ask for an ad at a named
// placement; the project's placement table (KVNSettings) decides between a paced network
// interstitial, a house interstitial (falling back to the network) or the rotation of both, whose
// counter (SaveData::TovanAdsConditionalCounter) lives in the save file. It also wraps the
// facade's banner, rewarded-video and house icon, video and native operations with availability
// checks and log lines ("Kelvane: " prefix, nothing while logs are off).
#include "framework/shared/shared.h"

namespace Tovanworks::Kelvane::Generic {

class AdsManager {
 public:
  AdsManager() = delete;
  using PlacementNames = Shared::PlacementNames;

  // True when the facade exists; otherwise warns "Nimbrel Instance Not Available !".
  static bool IsNBAvailable();
  // True when the facade is initialised; otherwise warns "Nimbrel Instance Not Initialized !" and
  // starts its initialisation. Ask IsNBAvailable first.
  static bool IsNBInitialized();

  // The placement decision. False only when the placement is not in the table; true does not
  // mean an ad was shown.
  static bool ShowAds(PlacementNames placementName);
  static void ShowAdvertisement(PlacementNames placementName);
  static void ShowHouseAdvertisement(PlacementNames placementName);
  // House attempt when the counter modulo 5 is 0, else network; the counter then advances
  // (to 1 from 6 or more) and is saved.
  static void ShowHouseAdvertisementConditional(PlacementNames placementName);

  static void ShowBanner(PlacementNames placementName);
  static void HideBanner();
  // Needs a live facade (callers only ask while it exists); false without one.
  static bool IsRewardVideoAvailable();
  static void ShowRewardedVideo();

  static void ShowCrosspromoIcon();
  static void HideCrosspromoIcon();
  static void ShowCrosspromoVideo();
  static void HideCrosspromoVideo();
  static void ShowCrosspromoNativeAd();
  static void HideCrosspromoNativeAd();
};

}  // namespace Tovanworks::Kelvane::Generic
