// Built when the UI toolkit's dialog is not available: DeviceServices falls back to QueuedAlerts.
#include "engine/platform/detail/desktop.h"

namespace engine::platform::detail {
std::unique_ptr<Alerts> MakeToolkitAlerts() { return nullptr; }
void ShowToolkitToast(const std::string& text) { Log::Infof("platform: toast '{}'", text); }
}  // namespace engine::platform::detail
