#include "mediation/mediation.h"

#include "engine/sdk/sdk.h"
#include "mediation/nimbrel.h"
#include "mediation/settings/settings.h"

namespace Tovanworks::Nimbrel {

void RegisterMediationTypes() {
  engine::sdk::RegisterSdkTypes();
  RegisterMediationSettingsTypes();
  RegisterFacadeTypes();
}

}  // namespace Tovanworks::Nimbrel
