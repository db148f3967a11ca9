#pragma once
// houseads/tovan_ads: TovanAds, the house-ad system's component on the facade's object.
//
// Current state: the house-ad catalogue, cache, rotation and views are not built yet. This
// component answers the facade truthfully for that state: it never reports initialisation, its
// readiness flags stay false and its shows do nothing, so every caller falls back to the network
// as it does for an unready house ad.
#include "engine/core/core.h"
#include "framework/shared/shared.h"

namespace Tovanworks::TovanAds {

class TovanAds : public engine::Behaviour {
  ENGINE_OBJECT(TovanAds)

 public:
  static inline engine::Event<> OnAdsInitialized;
  static inline engine::Event<> OnVideoAdReady;

  bool isInterstitialAdReady = false;
  bool isInterstitialVideoAdReady = false;
  bool isNativeAdReady = false;
  bool isNativeVideoAdReady = false;

  // Logs once that there is no house-ad catalogue in this build; never raises OnAdsInitialized.
  void Initialize();
  void ShowIconAd() {}
  void ShowBannerAd() {}
  void ShowInterstitialAd() {}
  void ShowInterstitialVideoAd() {}
  void ShowVideoAd() {}
  void ShowVideoWithPosition(float, float) {}
  void ShowNativeAd() {}
  void ShowNativeAdWithPosition(float, float) {}
  void ShowNativeVideoAd() {}
  void DestroyAd(Shared::AdTypes) {}

  int initializeCalls() const { return initializeCalls_; }

  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
  }

 private:
  int initializeCalls_ = 0;
};

}  // namespace Tovanworks::TovanAds
