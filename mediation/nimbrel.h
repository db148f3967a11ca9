#pragma once
// mediation/nimbrel: Nimbrel, the single entry point of the mediation library. A component on a
// persistent object ("Nimbrel", made by GameManager when no scene holds one), reached through the
// static Instance. Initialize() (once per process) settles privacy consent, then starts the
// mediation SDK with the running platform's key, the AdMob adapter, analytics and house ads.
// Everything runs on the main thread; SDK callbacks arrive there.
#include <string>

#include "engine/core/core.h"

namespace Tovanworks::Nimbrel {

class Nimbrel : public engine::Behaviour {
  ENGINE_OBJECT(Nimbrel)

 public:
  // The live facade: set when the first one is created, null while none is registered. A later
  // duplicate destroys its own object at once.
  static inline Nimbrel* Instance = nullptr;

  // Static, argument-less notifications (raising one without subscribers does nothing).
  static inline engine::Event<> OnMediationInitialized;
  static inline engine::Event<> OnBannerAdLoaded;
  static inline engine::Event<> OnInterstitialAdClosed;
  static inline engine::Event<> OnRewardedVideoLoaded;
  static inline engine::Event<> OnRewardedVideoCompleted;

  bool IsInitialized = false;            // the mediation SDK reported its initialisation
  bool IsCrosspromoInitialized = false;  // the house-ad system reported its initialisation
  bool ConsentGiven = false;             // preference "ConsentGiven" == 1, read by SetGDPRConsent

  void Awake() override;
  void OnDestroy() override;

  // Start-up: the first call starts the privacy flow, which calls StartMediation once consent is
  // settled; every later call in the process does nothing (also after a failed start).
  void Initialize();

  // Pacing. adTimer seconds of real time after start and after each interstitial closes,
  // interstitials (network and house) are refused. Timers stack: a reset while one waits closes
  // the gate, and each waiting timer opens it when its own wait ends.
  void ResetAdTimer();
  static bool CanShowAd();
  float adTimerSeconds() const { return adTimer; }

  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
  }

 private:
  engine::Routine StartAdTimer();

  bool isBannerLoaded = false;
  bool isInterstitialLoaded = false;
  std::string MED_KEY;  // secret-ish: never logged
  float adTimer = 20;   // seconds, from NBSettings.TimerValue
  bool canShowAd = true;
  bool initializeRequested_ = false;
};

// Registers the facade's component types (once per process, before loading).
void RegisterFacadeTypes();

}  // namespace Tovanworks::Nimbrel
