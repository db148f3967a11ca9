// Builders for screens made in code.
#include "engine/ui/detail/ui_local.h"

namespace engine::ui {

RectTransform* CreateRect(const std::string& name, Transform* parent) {
  GameObject* go = GameObject::Create(name, parent);
  return go->AddComponent<RectTransform>();
}

// With the anchors at the parent's corners and no size difference, the rect equals the parent's
// and follows it when it is resized.
void StretchToParent(RectTransform* rt) {
  rt->SetAnchorMin(Vector2(0));
  rt->SetAnchorMax(Vector2(1));
  rt->SetSizeDelta(Vector2(0));
  rt->SetAnchoredPosition(Vector2(0));
}

GameObject* CreateOverlayCanvas(const std::string& name, int sortingOrder) {
  GameObject* go = CreateRect(name, nullptr)->gameObject();
  // Canvas::Awake lays the canvas out using the RectTransform and the scaler, so both are added
  // before the Canvas.
  auto* scaler = go->AddComponent<CanvasScaler>();
  scaler->uiScaleMode = ScaleMode::ScaleWithScreenSize;
  scaler->referenceResolution = Vector2(540, 960);
  scaler->matchWidthOrHeight = 0.5f;
  go->AddComponent<Canvas>()->sortingOrder = sortingOrder;
  // Its own event system, so it answers the pointer in scenes that have none.
  go->AddComponent<EventSystem>();
  DontDestroyOnLoad(go);
  return go;
}

Text* CreateText(const std::string& name, Transform* parent, const std::string& text, float size, Color color,
                 TextAnchor alignment) {
  RectTransform* rt = CreateRect(name, parent);
  auto* t = rt->gameObject()->AddComponent<Text>();
  t->SetText(text);
  // Fractions are cut off, not rounded: 22.8 becomes 22.
  t->fontSize = static_cast<int>(size);
  t->SetColor(color);
  t->alignment = alignment;
  t->richText = false;  // texts come from callers verbatim
  // A button's label is drawn over its background, so as a raycast target it would be hit ahead of
  // the button's own graphic.
  t->raycastTarget = false;
  return t;
}

Button* CreateButton(const std::string& name, Transform* parent, const std::string& label, Color fill,
                     std::function<void()> onClick) {
  RectTransform* rt = CreateRect(name, parent);
  auto* bg = rt->gameObject()->AddComponent<Image>();
  bg->SetColor(fill);
  auto* button = rt->gameObject()->AddComponent<Button>();
  button->targetGraphic = bg;
  // An empty std::function would throw when called, so it is never added as a listener.
  if (onClick) button->onClick.AddListener(std::move(onClick));
  Text* text = CreateText("Label", rt, label, 24, Color::White(), TextAnchor::MiddleCenter);
  StretchToParent(text->rectTransform());
  // A label wider than the button runs past its edges instead of wrapping onto a second line.
  text->horizontalOverflow = HorizontalWrapMode::Overflow;
  return button;
}

// Takes the midpoint of the diagonal between corners 0 and 2, which is also the centre when the
// rect is rotated.
Vector2 ScreenCenter(const RectTransform* rt) {
  Vector3 c[4];
  rt->GetWorldCorners(c);
  return Vector2((c[0].x + c[2].x) / 2, (c[0].y + c[2].y) / 2);
}

}  // namespace engine::ui
