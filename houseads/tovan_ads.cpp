#include "houseads/tovan_ads.h"

namespace Tovanworks::TovanAds {

void TovanAds::Initialize() {
  if (startInitialized) return;
  startInitialized = true;
  Shared::SharedUtils::ShowMessage_NB("TovanAds: no house-ad catalogue in this build; house ads stay unavailable.");
}

void TovanAds::RequestIconAd() {}
void TovanAds::RequestBanneAd() {}
void TovanAds::RequestInterstitialAd() {}
void TovanAds::RequestInterstitialVideoAd() {}
void TovanAds::RequestVideoAd() {}
void TovanAds::RequestNativeAd() {}
void TovanAds::RequestNativeVideoAd() {}
void TovanAds::ShowIconAd() {}
void TovanAds::ShowBannerAd() {}
bool TovanAds::ShowInterstitialAd() { return false; }
bool TovanAds::ShowInterstitialVideoAd() { return false; }
void TovanAds::ShowVideoAd() {}
void TovanAds::ShowVideoWithPosition(float, float) {}
bool TovanAds::ShowNativeAd() { return false; }
bool TovanAds::ShowNativeAdWithPosition(float, float) { return false; }
bool TovanAds::ShowNativeVideoAd() { return false; }
void TovanAds::DestroyAd(AdTypes) {}
void TovanAds::ShuffleAdCounters() {}
void TovanAds::SetNextAdCounter(AdTypes) {}
std::string TovanAds::GetPromoText(int) { return {}; }
void TovanAds::CleanExtraAds() {}
std::filesystem::path TovanAds::DataDir() const { return engine::Application::persistentDataPath(); }
void TovanAds::OnDestroy() {}

}  // namespace Tovanworks::TovanAds
