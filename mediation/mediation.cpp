#include "mediation/mediation.h"

#include "mediation/nimbrel.h"
#include "mediation/settings/settings.h"

namespace Tovanworks::Nimbrel {

void RegisterMediationTypes() {
  RegisterMediationSettingsTypes();
  RegisterFacadeTypes();
}

}  // namespace Tovanworks::Nimbrel
