// Registration of the toolkit's types and built-in actions.
#include "engine/ui/detail/ui_local.h"

namespace engine {

void RegisterUiTypes() {
  static bool done = false;
  if (done) return;
  done = true;
  RegisterFontLoader();
  TypeRegistry::Register<ui::RectTransform>();
  TypeRegistry::Register<ui::Canvas>();
  TypeRegistry::Register<ui::CanvasScaler>();
  TypeRegistry::Register<ui::CanvasGroup>();
  TypeRegistry::Register<ui::Image>();
  TypeRegistry::Register<ui::RawImage>();
  TypeRegistry::Register<ui::Text>();
  TypeRegistry::Register<ui::Button>();
  TypeRegistry::Register<ui::Slider>();
  TypeRegistry::Register<ui::EventSystem>();
  TypeRegistry::Register<ui::DemoAlert>();
  // What content files most often wire to a button: showing and hiding objects.
  ui::RegisterAction(GameObject::kTypeName, "SetActive", [](Object& o, std::string_view arg) {
    static_cast<GameObject&>(o).SetActive(arg != "false" && arg != "0");
  });
}

}  // namespace engine
