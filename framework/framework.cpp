#include "framework/framework.h"

#include "framework/settings/settings.h"
#include "framework/shared/shared.h"

namespace Tovanworks::Kelvane {

void RegisterFrameworkTypes() {
  Shared::RegisterSharedTypes();
  Settings::RegisterSettingsTypes();
}

}  // namespace Tovanworks::Kelvane
