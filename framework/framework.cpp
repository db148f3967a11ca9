/*
 * Gathers the registration functions of the framework's modules behind one call. Each module
 * registers its own types, and this function only runs them in turn.
 */
#include "framework/framework.h"

#include "framework/audio/audio.h"
#include "framework/flow/flow.h"
#include "framework/flow/main_menu.h"
#include "framework/notify/notify.h"
#include "framework/play/play.h"
#include "framework/player/player.h"
#include "framework/settings/settings.h"
#include "framework/shared/shared.h"
#include "framework/store/store.h"
#include "framework/sync/sync.h"

namespace Tovanworks::Kelvane {

// Shared and Settings go first, then the Generic modules. A new module needs its own line here.
void RegisterFrameworkTypes() {
  Shared::RegisterSharedTypes();
  Settings::RegisterSettingsTypes();
  Generic::RegisterAudioTypes();
  Generic::RegisterFlowTypes();
  Generic::RegisterMainMenuTypes();
  Generic::RegisterNotifyTypes();
  Generic::RegisterPlayTypes();
  Generic::RegisterSyncTypes();
  Generic::RegisterPlayerTypes();
  Generic::RegisterStoreTypes();
}

}  // namespace Tovanworks::Kelvane
