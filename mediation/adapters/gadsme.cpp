// Audio-ad pacing.
#include "mediation/adapters/gadsme.h"

#include "engine/sdk/sdk.h"
#include "framework/shared/shared.h"
#include "mediation/nimbrel.h"

namespace Tovanworks::Nimbrel {

// Runs until the flag is cleared. The wait comes first, so with the default delay the first
// request falls 45 seconds after the start.
engine::Routine NB_Gadsme::AudioAds() {
  continuousAudio = true;
  while (continuousAudio) {
    co_await engine::WaitForSeconds(adDelay);
    // The flag may have been cleared during the wait; checking again avoids a request after the
    // pace was stopped.
    if (!continuousAudio) break;
    // One slot: the service plays an ad if it has one; the pace goes on either way.
    ++slots_;
    engine::sdk::AudioAds().RequestAudioAd("GamePlay", nullptr);
  }
}

void NB_Gadsme::OnSceneChanged(engine::Scene*, engine::Scene* next) {
  if (next && next->name() == "GamePlay") return;
  // Stopping the routine does not reset the flag, and StartAudioAdsForScene starts a new pace only
  // while it is false.
  continuousAudio = false;
  StopAllRoutines();
}

void NB_Gadsme::OnEnable() {
  if (subscribed_) return;
  engine::SceneManager::activeSceneChanged().Add(this, &NB_Gadsme::OnSceneChanged);
  subscribed_ = true;
}

void NB_Gadsme::OnDisable() {
  // At shutdown the engine may already be gone, and its scene events with it.
  if (!subscribed_ || !engine::Engine::TryGet()) return;
  engine::SceneManager::activeSceneChanged().Remove(this, &NB_Gadsme::OnSceneChanged);
  subscribed_ = false;
}

void NB_GadsmeInteraction::Start() {
  for (const auto& c : gameObject()->components())
    if (std::string_view(c->TypeName()) == "GraphicRaycaster") raycaster = c.get();
}

void StartAudioAdsForScene(engine::Scene* scene) {
  if (!scene || scene->name() != "GamePlay" || !Nimbrel::Instance) return;
  engine::GameObject* host = Nimbrel::Instance->gameObject();
  NB_Gadsme* gadsme = host->GetComponent<NB_Gadsme>();
  if (!gadsme) gadsme = host->AddComponent<NB_Gadsme>();
  // Reloading "GamePlay" while a pace runs must not start a second one.
  if (!gadsme->continuousAudio) gadsme->StartRoutine(gadsme->AudioAds());
}

}  // namespace Tovanworks::Nimbrel
