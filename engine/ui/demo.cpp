// DemoAlert: shows an alert when its scene starts, so demonstration scenes can include one.
#include "engine/ui/detail/ui_local.h"

namespace engine::ui {

void DemoAlert::Start() {
  std::vector<AlertButton> list;
  for (const std::string& label : buttons) list.push_back({label, nullptr});
  AlertDialog::Show(title, message, std::move(list));
}

}  // namespace engine::ui
