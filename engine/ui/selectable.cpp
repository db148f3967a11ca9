// Controls: colour tint states, buttons, sliders, and the actions content files wire to them.
#include <algorithm>
#include <cmath>
#include <map>

#include "engine/ui/detail/ui_local.h"

namespace engine::ui {

// ---------------------------------------------------------------------------------------------
// Actions
namespace {
// Built on first use, so registrations made during static initialization find a live map.
std::map<std::pair<std::string, std::string>, Action, std::less<>>& Actions() {
  static std::map<std::pair<std::string, std::string>, Action, std::less<>> actions;
  return actions;
}
}  // namespace

void RegisterAction(std::string component, std::string method, Action action) {
  // Registering the same pair again replaces the earlier action.
  Actions()[{std::move(component), std::move(method)}] = std::move(action);
}

const Action* FindAction(std::string_view component, std::string_view method) {
  // Map nodes do not move, so the returned pointer survives later registrations; registering the
  // same pair again changes the function behind it.
  auto it = Actions().find(std::make_pair(std::string(component), std::string(method)));
  return it == Actions().end() ? nullptr : &it->second;
}

void InvokePersistentCall(const PersistentCall& call, std::string_view dynamicArgument) {
  GameObject* go = call.target.get();
  if (!go) {
    Log::Warningf("ui: listener '{}.{}' has no target object", call.component, call.method);
    return;
  }
  auto it = Actions().find(std::make_pair(call.component, call.method));
  if (it == Actions().end()) {
    Log::Warningf("ui: no action '{}.{}' is registered (listener on '{}')", call.component, call.method, go->name());
    return;
  }
  Object* target = nullptr;
  if (call.component == GameObject::kTypeName) {
    target = go;
  } else {
    // Takes the first component whose type name matches. On an object pending destruction nothing
    // matches, so the call ends in the warning below.
    for (const auto& c : go->components())
      if (call.component == c->TypeName() && !go->IsPendingDestroy()) {
        target = c.get();
        break;
      }
  }
  if (!target) {
    Log::Warningf("ui: '{}' has no {} for listener '{}'", go->name(), call.component, call.method);
    return;
  }
  // A fixed argument wins over the event's value: a slider listener with argument "5" receives "5"
  // at any position. The view is only borrowed for the call, so an action that keeps the text must
  // copy it.
  const std::string_view arg = call.argument.empty() ? dynamicArgument : std::string_view(call.argument);
  it->second(*target, arg);
}

// ---------------------------------------------------------------------------------------------
// Selectable
bool Selectable::IsInteractable() const {
  return interactable && detail::GroupStateOf(*gameObject()).interactable;
}

SelectionState Selectable::currentState() const {
  // The order sets the priority: disabled hides a press, and a press hides hovering. pressed_
  // lasts until OnPointerUp, so a control stays Pressed while the pointer slides off it.
  if (!IsInteractable()) return SelectionState::Disabled;
  if (pressed_) return SelectionState::Pressed;
  if (hovered_) return SelectionState::Highlighted;
  return SelectionState::Normal;
}

void Selectable::Awake() {
  if (!targetGraphic) targetGraphic = GetComponent<Graphic>();
  ApplyTint();
}

void Selectable::OnDisable() {
  // Clearing both flags keeps a control that is enabled again from showing an old press or hover;
  // white is the neutral tint.
  pressed_ = hovered_ = false;
  if (Graphic* g = targetGraphic.get()) g->SetTint(Color::White());
}

void Selectable::ApplyTint() {
  Graphic* g = targetGraphic.get();
  if (!g) return;
  // White is written here, not skipped, so that switching the transition off at run time removes
  // the last state's colour.
  if (transition != Transition::ColorTint) {
    g->SetTint(Color::White());
    return;
  }
  Color c = colors.normalColor;
  switch (currentState()) {
    case SelectionState::Normal: c = colors.normalColor; break;
    case SelectionState::Highlighted: c = colors.highlightedColor; break;
    case SelectionState::Pressed: c = colors.pressedColor; break;
    case SelectionState::Disabled: c = colors.disabledColor; break;
  }
  // The multiplier also scales alpha, and each channel is capped at 1: at 1.5, the default
  // disabled colour goes from 0.78 to 1 and its alpha from 0.5 to 0.75.
  const float k = colors.colorMultiplier;
  g->SetTint(Color(std::min(c.r * k, 1.0f), std::min(c.g * k, 1.0f), std::min(c.b * k, 1.0f), std::min(c.a * k, 1.0f)));
}

// ---------------------------------------------------------------------------------------------
// Button
void Button::OnPointerClick() {
  if (!IsInteractable() || !isActiveAndEnabled()) return;
  onClick.Invoke();
}

// ---------------------------------------------------------------------------------------------
// Slider
void Slider::Awake() {
  Selectable::Awake();
  // Loaded fields bypass the setters, so the range is ordered first, as std::clamp needs, and then
  // the value is constrained. No listener is called for this correction.
  if (maxValue_ < minValue_) std::swap(minValue_, maxValue_);
  value_ = Constrain(value_);
  UpdateVisuals();
}

float Slider::Constrain(float v) const {
  if (!std::isfinite(v)) v = minValue_;
  v = std::clamp(v, minValue_, maxValue_);
  if (wholeNumbers_) v = std::round(v);
  return v;
}

void Slider::SetRange(float minValue, float maxValue) {
  if (maxValue < minValue) std::swap(minValue, maxValue);
  minValue_ = minValue;
  maxValue_ = maxValue;
  // Set skips an unchanged value, yet the range alone can move the handle: 5 in 0..10 sits at 0.5,
  // but in 0..20 at 0.25. Hence the unconditional UpdateVisuals after it.
  Set(value_, true);
  UpdateVisuals();
}

void Slider::SetWholeNumbers(bool whole) {
  wholeNumbers_ = whole;
  Set(value_, true);
}

void Slider::SetValue(float value) { Set(value, true); }
void Slider::SetValueWithoutNotify(float value) { Set(value, false); }

void Slider::Set(float value, bool notify) {
  const float v = Constrain(value);
  // Compared after constraining, so dragging past an end or within the same whole number raises no
  // event.
  if (v == value_) return;
  value_ = v;
  // Value and visuals are updated before the listeners run, so a listener reads the new state, and
  // one that sets the same value again stops at the check above.
  UpdateVisuals();
  if (notify) onValueChanged.Invoke(value_);
}

float Slider::normalizedValue() const {
  // An empty range would divide by zero; it counts as the start.
  if (maxValue_ == minValue_) return 0;
  return (value_ - minValue_) / (maxValue_ - minValue_);
}

// In a range of 10 to 20, 0.25 gives 12.5, or 13 with whole numbers.
void Slider::SetNormalizedValue(float n) { SetValue(minValue_ + (maxValue_ - minValue_) * std::clamp(n, 0.0f, 1.0f)); }

void Slider::UpdateVisuals() {
  const float n = normalizedValue();
  const bool vertical = direction == SliderDirection::BottomToTop || direction == SliderDirection::TopToBottom;
  const bool reversed = direction == SliderDirection::RightToLeft || direction == SliderDirection::TopToBottom;
  const int axis = vertical ? 1 : 0;
  if (RectTransform* fill = fillRect.get()) {
    Vector2 mn(0), mx(1);
    // One end stays pinned and the other follows the value: RightToLeft at 0.3 spans anchors 0.7
    // to 1. The other axis keeps 0 to 1.
    if (reversed) mn[axis] = 1 - n; else mx[axis] = n;
    fill->SetAnchorMin(mn);
    fill->SetAnchorMax(mx);
  }
  if (RectTransform* handle = handleRect.get()) {
    Vector2 mn(0), mx(1);
    // Equal anchors on the value's axis make the handle a point there, so its length comes from
    // its own sizeDelta.
    mn[axis] = mx[axis] = reversed ? 1 - n : n;
    handle->SetAnchorMin(mn);
    handle->SetAnchorMax(mx);
  }
}

void Slider::SetFromPointer(Vector2 p) {
  // The area the value spans: the fill's (or handle's) parent rectangle, else the slider's own.
  RectTransform* area = nullptr;
  for (RectTransform* r : {fillRect.get(), handleRect.get()})
    if (r && !area) area = dynamic_cast<RectTransform*>(r->parent());
  if (!area) area = dynamic_cast<RectTransform*>(transform());
  if (!area) return;
  Vector3 c[4];
  area->GetWorldCorners(c);
  const bool vertical = direction == SliderDirection::BottomToTop || direction == SliderDirection::TopToBottom;
  const bool reversed = direction == SliderDirection::RightToLeft || direction == SliderDirection::TopToBottom;
  // Corner 0 is bottom-left, 1 top-left and 3 bottom-right, so the track runs upwards or to the
  // right before any reversal.
  const Vector2 from(c[0]), to = vertical ? Vector2(c[1]) : Vector2(c[3]);
  const Vector2 along = to - from;
  const float len2 = glm::dot(along, along);
  if (len2 <= 0) return;
  // Projecting onto the track ignores sideways movement and works for rotated sliders. From (100,
  // 50) along (200, 0), the point (150, 90) gives 0.25, or 0.75 when reversed.
  float n = std::clamp(glm::dot(p - from, along) / len2, 0.0f, 1.0f);
  if (reversed) n = 1 - n;
  SetNormalizedValue(n);
}

void Slider::OnPointerDown(Vector2 p) {
  // The base call records the press for the tint; the value then jumps to the pointer without
  // waiting for a drag.
  Selectable::OnPointerDown(p);
  SetFromPointer(p);
}

void Slider::OnDrag(Vector2 p) {
  // Checked on each drag because the slider or a group above it can be disabled in mid-press.
  if (IsInteractable()) SetFromPointer(p);
}

}  // namespace engine::ui
