#pragma once
// mediation/adapters/gadsme: audio-ad pacing during gameplay. NB_Gadsme asks the audio-ad service
// for one ad every adDelay seconds of game time (a slot stretches while the time scale is low) and
// stops when the active scene changes to anything but "GamePlay". The gameplay scene starts it
// when it loads (StartForGameplay, wired by RegisterFacadeTypes' scene hook).
#include "engine/core/core.h"

namespace Tovanworks::Nimbrel {

class NB_GadsmeInteraction;

class NB_Gadsme : public engine::Behaviour {
  ENGINE_OBJECT(NB_Gadsme)

 public:
  bool continuousAudio = false;
  float adDelay = 45;  // seconds of game time between slots
  bool isInitialized = false;
  engine::Ref<NB_GadsmeInteraction> _gadsmeInteraction;

  engine::Routine AudioAds();
  // The active-scene-changed handler (previous scene, new scene).
  void OnSceneChanged(engine::Scene* current, engine::Scene* next);

  void OnEnable() override;
  void OnDisable() override;

  int slots() const { return slots_; }

  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
    v("continuousAudio", continuousAudio);
    v("adDelay", adDelay);
    v("isInitialized", isInitialized);
    v("_gadsmeInteraction", _gadsmeInteraction);
  }

 private:
  int slots_ = 0;
  bool subscribed_ = false;
};

// Prepares pointer forwarding to the audio-ad service; stores the object's raycaster at start.
class NB_GadsmeInteraction : public engine::Behaviour {
  ENGINE_OBJECT(NB_GadsmeInteraction)

 public:
  engine::Ref<engine::Component> raycaster;
  bool forwardToGadsme = true;
  void Start() override;
  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
    v("forwardToGadsme", forwardToGadsme);
  }
};

// Puts an NB_Gadsme on the facade's object when the "GamePlay" scene loads and starts its pacing
// there (a running pace is left alone).
void StartAudioAdsForScene(engine::Scene* scene);

}  // namespace Tovanworks::Nimbrel
