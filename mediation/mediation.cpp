#include "mediation/mediation.h"

#include "mediation/settings/settings.h"

namespace Tovanworks::Nimbrel {

void RegisterMediationTypes() { RegisterMediationSettingsTypes(); }

}  // namespace Tovanworks::Nimbrel
