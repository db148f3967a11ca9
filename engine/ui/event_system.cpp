// EventSystem: the pointer-over-UI test and press dispatch to the top-most element.
#include <algorithm>

#include "engine/input/input.h"
#include "engine/ui/detail/ui_local.h"

namespace engine::ui {

namespace {
std::vector<EventSystem*>& Systems() {
  static std::vector<EventSystem*> systems;
  return systems;
}
void Forget(EventSystem* s) {
  auto& v = Systems();
  v.erase(std::remove(v.begin(), v.end(), s), v.end());
}

// The control that receives the pointer at a hit: the first Selectable on the hit object or above
// it, up to the canvas. Null when the hit belongs to no control (a plain panel still blocks).
Selectable* ControlOf(const RaycastResult& hit) {
  for (Transform* t = hit.gameObject->transform(); t; t = t->parent()) {
    for (Selectable* s : t->gameObject()->GetComponents<Selectable>())
      if (s->enabled()) return s;
    if (hit.canvas && t == hit.canvas->transform()) break;
  }
  return nullptr;
}
}  // namespace

EventSystem::~EventSystem() { Forget(this); }

EventSystem* EventSystem::current() { return Systems().empty() ? nullptr : Systems().front(); }

void EventSystem::OnEnable() { Systems().push_back(this); }

void EventSystem::OnDisable() {
  Forget(this);
  if (Selectable* s = pressed_.get()) s->OnPointerUp(lastPosition_);
  pressed_.reset();
  if (Selectable* s = hovered_.get()) s->SetHovered(false);
  hovered_.reset();
}

std::vector<RaycastResult> EventSystem::RaycastAll(Vector2 p) {
  std::vector<RaycastResult> hits;
  std::vector<Canvas*> canvases = Canvas::ActiveCanvases();
  for (auto it = canvases.rbegin(); it != canvases.rend(); ++it) (*it)->Raycast(p, hits);
  return hits;
}

bool EventSystem::IsPointerOverGameObject() const {
  const Vector3 p = Input::mousePosition();
  return !RaycastAll(Vector2(p)).empty();
}

void EventSystem::Update() {
  if (current() != this) return;
  const Vector3 p = Input::mousePosition();
  ProcessPointer(Vector2(p), Input::GetMouseButtonDown(0), Input::GetMouseButton(0), Input::GetMouseButtonUp(0));
}

void EventSystem::ProcessPointer(Vector2 position, bool down, bool held, bool up) {
  const std::vector<RaycastResult> hits = RaycastAll(position);
  Selectable* over = hits.empty() ? nullptr : ControlOf(hits.front());

  if (over != hovered_.get()) {
    if (Selectable* old = hovered_.get()) old->SetHovered(false);
    hovered_ = over;
    if (over) over->SetHovered(true);
  }

  if (down) {
    pressed_.reset();
    if (over && over->IsInteractable()) {
      pressed_ = over;
      over->OnPointerDown(position);
    }
  } else if (held && position != lastPosition_) {
    if (Selectable* s = pressed_.get()) s->OnDrag(position);
  }

  if (up) {
    if (Selectable* s = pressed_.get()) {
      pressed_.reset();
      s->OnPointerUp(position);
      // The same element, still under the pointer and still pressable: a click.
      if (s == over && s->IsInteractable()) s->OnPointerClick();
    }
  }
  lastPosition_ = position;
}

}  // namespace engine::ui
