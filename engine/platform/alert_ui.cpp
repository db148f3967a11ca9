// Alerts drawn by the UI toolkit's modal dialog.
#include "engine/platform/detail/desktop.h"
#include "engine/ui/ui.h"

namespace engine::platform::detail {

namespace {
// Turns each alert into a modal dialog of the UI toolkit by moving labels and callbacks into the
// toolkit's own button type; it keeps no state between calls.
class ToolkitAlerts : public Alerts {
 public:
  void Show(std::string title, std::string message, std::vector<AlertButton> buttons) override {
    std::vector<ui::AlertButton> uiButtons;
    for (auto& b : buttons) uiButtons.push_back({std::move(b.label), std::move(b.onPress)});
    // Callers that reach the backend through alerts() skip ShowAlert's default button, so an empty
    // list can arrive here.
    if (uiButtons.empty()) uiButtons.push_back({"OK", nullptr});
    ui::AlertDialog::Show(title, message, std::move(uiButtons));
  }
};
}  // namespace

std::unique_ptr<Alerts> MakeToolkitAlerts() { return std::make_unique<ToolkitAlerts>(); }
void ShowToolkitToast(const std::string& text) { ui::Toast::Show(text); }

}  // namespace engine::platform::detail
