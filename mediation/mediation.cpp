/*
 * Gathers the registration of SDK types, settings, facade with adapters, and house-ad views into
 * one start-up call.
 */
#include "mediation/mediation.h"

#include "engine/sdk/sdk.h"
#include "houseads/views/views.h"
#include "mediation/nimbrel.h"
#include "mediation/settings/settings.h"

namespace Tovanworks::Nimbrel {

void RegisterMediationTypes() {
  engine::sdk::RegisterSdkTypes();
  RegisterMediationSettingsTypes();
  RegisterFacadeTypes();
  TovanAds::RegisterViewTypes();
}

}  // namespace Tovanworks::Nimbrel
