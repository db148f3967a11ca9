#include "mediation/nimbrel.h"

#include "framework/shared/shared.h"
#include "mediation/settings/settings.h"

namespace Tovanworks::Nimbrel {

using Shared::SharedUtils;

void Nimbrel::Awake() {
  if (Instance && Instance != this) {
    engine::Destroy(gameObject());
    return;
  }
  Instance = this;
  adTimer = NBSettings::Instance().TimerValue;
  if (NBSettings::IsAdTimerEnabled()) {
    canShowAd = false;
    StartRoutine(StartAdTimer());
  } else {
    canShowAd = true;
  }
  engine::DontDestroyOnLoad(gameObject());
}

void Nimbrel::OnDestroy() {
  if (Instance == this) Instance = nullptr;
}

void Nimbrel::Initialize() {
  if (initializeRequested_) return;
  initializeRequested_ = true;
  SharedUtils::ShowMessage_NB("Initializing Nimbrel!");
}

engine::Routine Nimbrel::StartAdTimer() {
  co_await engine::WaitForSecondsRealtime(adTimer);
  canShowAd = true;
}

void Nimbrel::ResetAdTimer() {
  canShowAd = false;
  if (NBSettings::IsAdTimerEnabled())
    StartRoutine(StartAdTimer());
  else
    canShowAd = true;
}

bool Nimbrel::CanShowAd() { return Instance && Instance->canShowAd; }

void RegisterFacadeTypes() { engine::TypeRegistry::Register<Nimbrel>(); }

}  // namespace Tovanworks::Nimbrel
