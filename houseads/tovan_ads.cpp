// TovanAds: the component's life: start-up once, the scene-change rule for waiting shows, and
// leaving the process-wide events when it goes. The server exchange and catalogue are in
// catalogue.cpp, the cache and requests in cache.cpp, rotation and shows in rotation.cpp.
#include "houseads/tovan_ads.h"

namespace Tovanworks::TovanAds {

void TovanAds::Initialize() {
  if (startInitialized) return;
  startInitialized = true;
  if (isInitialized) return;
  TovanUtils::SeedFromRun();  // a seeded run draws the same projects every time
  if (TovanURLs::AD_BASE.empty()) TovanURLs::AD_BASE = Shared::Endpoints::ProductsServerUrl("tovanads/ads/");
  LoadTemplates();
  StartRoutine(FetchBaseURLS());
  if (!sceneSubscribed_) {
    engine::SceneManager::activeSceneChanged().Add(this, &TovanAds::OnSceneChanged);
    sceneSubscribed_ = true;
  }
}

void TovanAds::OnSceneChanged(engine::Scene*, engine::Scene* next) {
  if (next && next->name() == "MainMenu") return;
  OnVideoAdReady.Remove(this, &TovanAds::ShowVideoAd);
  OnNativeIconLoaded.Remove(this, &TovanAds::OnNativeIconDownloaded);
}

void TovanAds::OnNativeIconDownloaded() { ShowNativeVideoAd(); }

void TovanAds::OnDestroy() {
  // The events are process-wide: take every subscription of this component with it.
  if (sceneSubscribed_) engine::SceneManager::activeSceneChanged().Remove(this, &TovanAds::OnSceneChanged);
  sceneSubscribed_ = false;
  for (std::size_t i = OnVideoAdReady.size(); i > 0; --i) OnVideoAdReady.Remove(this, &TovanAds::ShowVideoAd);
  for (std::size_t i = OnNativeIconLoaded.size(); i > 0; --i)
    OnNativeIconLoaded.Remove(this, &TovanAds::OnNativeIconDownloaded);
  OnAdRequestInitCompleted.Remove(this, &TovanAds::RequestAdsInit);
}

}  // namespace Tovanworks::TovanAds
