#pragma once
// The user-interface toolkit: screen-space canvases scaled from a reference resolution,
// rectangle transforms, graphics (text, images with fill amounts, raw images), buttons, sliders,
// canvas groups, the event system with its pointer-over-UI test and press dispatch, and a modal
// alert dialog drawn with all of these.
//
// Coordinates: an overlay canvas's root rectangle covers the screen; the world position of any
// element is in screen pixels (origin bottom-left, y up), so moving an element "to a screen point"
// or "by 216 in world y" is Transform::SetPosition / Translate. Local sizes are canvas units:
// pixels divided by the canvas scale factor.
//
// Drawing order: depth first through each canvas in sibling order (later siblings and children
// draw over earlier ones and their parents); canvases by sortingOrder. Pointer tests run the
// same order backwards, so what draws on top receives the pointer.
//
// Sections: [rect] RectTransform; [canvas] Canvas, CanvasScaler, CanvasGroup; [graphics] Graphic,
// Image, RawImage, Text; [controls] UiEvent, Button, Slider; [events] EventSystem; [alert].
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/core.h"
#include "engine/render/font.h"
#include "engine/render/overlay.h"
#include "engine/render/texture.h"

namespace engine::ui {

// An axis-aligned rectangle: x, y of its bottom-left corner, width and height.
struct Rect {
  float x = 0, y = 0, width = 0, height = 0;
  Vector2 min() const { return {x, y}; }
  Vector2 max() const { return {x + width, y + height}; }
  Vector2 size() const { return {width, height}; }
  Vector2 center() const { return {x + width * 0.5f, y + height * 0.5f}; }
  bool Contains(Vector2 p) const { return p.x >= x && p.y >= y && p.x <= x + width && p.y <= y + height; }
  bool operator==(const Rect&) const = default;

  template <class V>
  void Visit(V& v) {
    v("x", x);
    v("y", y);
    v("width", width);
    v("height", height);
  }
};

// ---------------------------------------------------------------------------------------------
// [rect]
// A Transform laid out inside its parent's rectangle. The local position follows from the fields:
// the pivot sits at anchoredPosition from the anchor reference point (the point between anchorMin
// and anchorMax of the parent's rectangle, interpolated by the pivot); the size is the parent's
// size times (anchorMax - anchorMin) plus sizeDelta. Moving the transform directly (SetPosition,
// SetLocalPosition, Translate) updates anchoredPosition to match, as the host engine does.
// Content files give anchoredPosition; a "position" key is overridden by the layout.
class RectTransform : public Transform {
  ENGINE_OBJECT(RectTransform)

 public:
  const Vector2& anchorMin() const { return anchorMin_; }
  const Vector2& anchorMax() const { return anchorMax_; }
  const Vector2& pivot() const { return pivot_; }
  const Vector2& sizeDelta() const { return sizeDelta_; }
  const Vector2& anchoredPosition() const { return anchoredPosition_; }
  void SetAnchorMin(Vector2 v);
  void SetAnchorMax(Vector2 v);
  void SetPivot(Vector2 v);
  void SetSizeDelta(Vector2 v);
  void SetAnchoredPosition(Vector2 v);
  // Width and height directly (sizeDelta adjusted for the current anchors).
  void SetSize(Vector2 size);

  // The rectangle in local units, relative to the pivot (x = -pivot.x * width).
  Rect rect() const;
  // Corners in world space (screen pixels on an overlay canvas): bottom-left, top-left,
  // top-right, bottom-right.
  void GetWorldCorners(Vector3 corners[4]) const;
  // Whether a screen point falls inside the rectangle (ignores rotation out of the screen plane).
  bool ContainsScreenPoint(Vector2 screenPoint) const;

  void Awake() override { ApplyLayout(); }

  template <class V>
  void Visit(V& v) {
    Transform::Visit(v);
    v("anchorMin", anchorMin_);
    v("anchorMax", anchorMax_);
    v("pivot", pivot_);
    v("sizeDelta", sizeDelta_);
    v("anchoredPosition", anchoredPosition_);
  }

  // Recomputes this transform's local position from its fields, then its descendants'. Canvases
  // call it when the screen size changes; setters call it themselves.
  void ApplyLayout();

 protected:
  void OnTransformChanged() override;

 private:
  Vector2 AnchorReference() const;

  Vector2 anchorMin_{0.5f}, anchorMax_{0.5f}, pivot_{0.5f};
  Vector2 sizeDelta_{100, 100};
  Vector2 anchoredPosition_{0};
  Vector2 appliedLocal_{0};
  bool layoutValid_ = false;
  bool applying_ = false;
};

// ---------------------------------------------------------------------------------------------
// [canvas]
class Canvas;
class Graphic;
class Selectable;

// The screen size canvases fill, in pixels: engine::Screen's width and height (tests change it
// with Screen::SetResolution).
Vector2 ScreenSize();

// A graphic hit by the pointer, with the state the canvas groups above it give it.
struct RaycastResult {
  Graphic* graphic = nullptr;
  GameObject* gameObject = nullptr;
  Canvas* canvas = nullptr;
  bool interactable = true;  // false when a canvas group above it is not interactable
};

// The root of a screen-space overlay. Put it on an object with a RectTransform; the canvas sets
// that transform to cover the screen, scaled by the CanvasScaler on the same object (if any).
// A canvas under another canvas draws as part of its parent. Registers itself with the renderer
// while enabled.
class Canvas : public Behaviour, public OverlaySource {
  ENGINE_OBJECT(Canvas)

 public:
  ~Canvas() override;
  // Canvases with a higher order draw later (on top) and receive the pointer first. Typical:
  // 0 for the game's screens, a few hundred for fades and pop-ups; the alert dialog uses 30000.
  int sortingOrder = 0;

  // Screen pixels per canvas unit.
  float scaleFactor() const { return scaleFactor_; }
  bool isRootCanvas() const;
  RectTransform* rectTransform() const;

  // Brings the root rectangle in line with the screen size and scaler. Cheap when nothing changed.
  void RefreshLayout();
  int overlayOrder() const override { return sortingOrder; }
  void CollectOverlay(std::vector<OverlayBatch>& out) override;
  // Graphics under a screen point that take the pointer, top-most first.
  void Raycast(Vector2 screenPoint, std::vector<RaycastResult>& out);

  // Enabled root canvases, drawing order (lowest sortingOrder first, then enable order).
  static std::vector<Canvas*> ActiveCanvases();

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void Update() override { RefreshLayout(); }

  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
    v("sortingOrder", sortingOrder);
  }

 private:
  float scaleFactor_ = 1;
  bool registered_ = false;
};

enum class ScaleMode { ConstantPixelSize, ScaleWithScreenSize };

// How a canvas maps canvas units to pixels. ScaleWithScreenSize: the reference resolution fills
// the screen's width (matchWidthOrHeight 0), its height (1) or a logarithmic blend between them.
class CanvasScaler : public Behaviour {
  ENGINE_OBJECT(CanvasScaler)

 public:
  ScaleMode uiScaleMode = ScaleMode::ConstantPixelSize;
  float scaleFactor = 1;                 // ConstantPixelSize: pixels per unit
  Vector2 referenceResolution{800, 600};  // ScaleWithScreenSize: the layout's design size, pixels
  float matchWidthOrHeight = 0;          // 0..1

  // Pixels per canvas unit for a screen of this size.
  float ScaleFor(Vector2 screen) const;

  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
    v("uiScaleMode", uiScaleMode);
    v("scaleFactor", scaleFactor);
    v("referenceResolution", referenceResolution);
    v("matchWidthOrHeight", matchWidthOrHeight);
  }
};

// Applies to its object and all descendants: alpha multiplies (nested groups multiply), and
// interactable / blocksRaycasts are and-ed with the groups above. An alpha of 0 hides but still
// takes the pointer; blocksRaycasts false lets it through.
class CanvasGroup : public Behaviour {
  ENGINE_OBJECT(CanvasGroup)

 public:
  float alpha() const { return alpha_; }
  void SetAlpha(float alpha);  // clamped to 0..1
  bool interactable = true;
  bool blocksRaycasts = true;
  bool ignoreParentGroups = false;  // groups above this one have no effect on its subtree

  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
    v("alpha", alpha_);
    v("interactable", interactable);
    v("blocksRaycasts", blocksRaycasts);
    v("ignoreParentGroups", ignoreParentGroups);
  }

 private:
  float alpha_ = 1;
};

// ---------------------------------------------------------------------------------------------
// [graphics]
// Geometry of one graphic in its own local units; the canvas maps it to screen pixels.
struct MeshBuilder {
  std::vector<OverlayVertex> vertices;
  std::vector<std::uint32_t> indices;
  void AddQuad(Vector2 min, Vector2 max, Vector2 uvMin, Vector2 uvMax, Color color);
  void AddTriangle(const OverlayVertex& a, const OverlayVertex& b, const OverlayVertex& c);
};

// Something a canvas draws. Needs a RectTransform on its object and a Canvas above it.
class Graphic : public Behaviour {
 public:
  static constexpr const char* kTypeName = "Graphic";  // for references in content files
  const Color& color() const { return color_; }
  void SetColor(Color color) { color_ = color; }
  // Whether this graphic takes the pointer (blocks what is behind it, receives presses).
  bool raycastTarget = true;

  RectTransform* rectTransform() const;
  // The nearest Canvas above (or on) this object; nullptr when there is none.
  Canvas* canvas() const;
  // The texture the geometry samples; nullptr is plain white.
  virtual const Texture* mainTexture() const { return nullptr; }
  // Appends this graphic's geometry in local units. `pixelsPerUnit` is the canvas scale factor.
  virtual void PopulateMesh(MeshBuilder& mesh, float pixelsPerUnit) = 0;

  // Multiplier set by a Selectable's colour transition; not saved, leaves color() alone.
  const Color& tint() const { return tint_; }
  void SetTint(Color tint) { tint_ = tint; }

  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
    v("color", color_);
    v("raycastTarget", raycastTarget);
  }

 private:
  Color color_ = Color::White();
  Color tint_ = Color::White();
};

enum class ImageType { Simple, Filled };
enum class FillMethod { Horizontal, Vertical, Radial360 };
// fillOrigin values per method: Horizontal Left 0 / Right 1; Vertical Bottom 0 / Top 1;
// Radial360 Bottom 0 / Right 1 / Top 2 / Left 3.
enum class OriginHorizontal { Left, Right };
enum class OriginVertical { Bottom, Top };
enum class Origin360 { Bottom, Right, Top, Left };

class Image : public Graphic {
  ENGINE_OBJECT(Image)

 public:
  Ref<Texture> sprite;  // none: a plain rectangle in color()
  ImageType type = ImageType::Simple;
  FillMethod fillMethod = FillMethod::Radial360;
  int fillOrigin = 0;
  bool fillClockwise = true;  // Radial360 only

  // 0 shows nothing, 1 the whole image; only Filled images use it.
  float fillAmount() const { return fillAmount_; }
  void SetFillAmount(float amount);  // clamped to 0..1

  const Texture* mainTexture() const override { return sprite.get(); }
  void PopulateMesh(MeshBuilder& mesh, float pixelsPerUnit) override;

  template <class V>
  void Visit(V& v) {
    Graphic::Visit(v);
    v("sprite", sprite);
    v("type", type);
    v("fillMethod", fillMethod);
    v("fillOrigin", fillOrigin);
    v("fillClockwise", fillClockwise);
    v("fillAmount", fillAmount_);
  }

 private:
  float fillAmount_ = 1;
};

// Shows any texture, including a render texture that something draws into every frame.
class RawImage : public Graphic {
  ENGINE_OBJECT(RawImage)

 public:
  Ref<Texture> texture;      // none: a plain rectangle in color()
  Rect uvRect{0, 0, 1, 1};   // the part of the texture shown, in texture coordinates

  const Texture* mainTexture() const override { return texture.get(); }
  void PopulateMesh(MeshBuilder& mesh, float pixelsPerUnit) override;

  template <class V>
  void Visit(V& v) {
    Graphic::Visit(v);
    v("texture", texture);
    v("uvRect", uvRect);
  }
};

enum class HorizontalWrapMode { Wrap, Overflow };

// Text laid out in the rectangle. Without a font set, the bundled DejaVu Sans is used.
class Text : public Graphic {
  ENGINE_OBJECT(Text)

 public:
  Ref<Font> font;
  int fontSize = 14;  // canvas units per em
  TextAnchor alignment = TextAnchor::UpperLeft;
  bool richText = true;  // <b>, <color=#rrggbb>, <size=N> tags (see engine/render/font.h)
  HorizontalWrapMode horizontalOverflow = HorizontalWrapMode::Wrap;
  float lineSpacing = 1;

  const std::string& text() const { return text_; }
  void SetText(std::string text) { text_ = std::move(text); }

  // The current layout in local units relative to the rectangle's bottom-left corner.
  const TextLayout& layout(float pixelsPerUnit = 1);
  Font* activeFont() const;

  const Texture* mainTexture() const override;
  void PopulateMesh(MeshBuilder& mesh, float pixelsPerUnit) override;

  template <class V>
  void Visit(V& v) {
    Graphic::Visit(v);
    v("font", font);
    v("fontSize", fontSize);
    v("alignment", alignment);
    v("richText", richText);
    v("horizontalOverflow", horizontalOverflow);
    v("lineSpacing", lineSpacing);
    v("text", text_);
  }

 private:
  std::string text_;
  // What the cached layout was made from.
  struct Key {
    std::string text;
    const Font* font = nullptr;
    int fontSize = 0;
    TextAnchor alignment{};
    bool richText = false;
    HorizontalWrapMode wrap{};
    float lineSpacing = 0, ppu = 0;
    Vector2 box{0};
    std::uint64_t generation = 0;
    bool operator==(const Key&) const = default;
  };
  Key key_;
  TextLayout layout_;
};

// ---------------------------------------------------------------------------------------------
// [controls]
// A press or value listener wired in a content file: calls `method` of the component of type
// `component` on `target` (or of the GameObject itself when `component` is "GameObject"), with
// `argument` as text. Actions are registered by name with RegisterAction.
struct PersistentCall {
  Ref<GameObject> target;
  std::string component;
  std::string method;
  std::string argument;

  template <class V>
  void Visit(V& v) {
    v("target", target);
    v("component", component);
    v("method", method);
    v("argument", argument);
  }
};

// `action` receives the target (a component of the named type, or the GameObject) and the call's
// argument text (for slider value events without an argument: the new value).
using Action = std::function<void(Object& target, std::string_view argument)>;
void RegisterAction(std::string component, std::string method, Action action);
template <class T>
void RegisterAction(std::string method, void (T::*fn)()) {
  RegisterAction(T::kTypeName, std::move(method), [fn](Object& o, std::string_view) {
    if (auto* t = dynamic_cast<T*>(&o)) (t->*fn)();
  });
}
// The action registered for (component type, method), or nullptr.
const Action* FindAction(std::string_view component, std::string_view method);
// Runs a persistent call; logs one line when its target or action is missing.
void InvokePersistentCall(const PersistentCall& call, std::string_view dynamicArgument);

// The listener list of a button or slider: persistent calls from the content file, then the
// listeners added in code. RemoveAllListeners removes only the latter, as the host engine does.
template <class... Args>
class UiEvent {
 public:
  using Listener = std::function<void(Args...)>;
  void AddListener(Listener listener) { listeners_.push_back(std::move(listener)); }
  void RemoveAllListeners() { listeners_.clear(); }
  int listenerCount() const { return static_cast<int>(listeners_.size()); }
  // Listeners may add or remove listeners while it runs; the change applies to the next Invoke.
  void Invoke(Args... args) {
    std::string dyn;
    if constexpr (sizeof...(Args) == 1) dyn = fmt::format("{}", args...);
    auto persistent = persistent_;
    for (const auto& p : persistent) InvokePersistentCall(p, dyn);
    auto copy = listeners_;
    for (auto& l : copy) l(args...);
  }
  std::vector<PersistentCall>& persistentCalls() { return persistent_; }

 private:
  std::vector<Listener> listeners_;
  std::vector<PersistentCall> persistent_;
};

struct ColorBlock {
  Color normalColor = Color::White();
  Color highlightedColor{0.96f, 0.96f, 0.96f, 1};
  Color pressedColor{0.78f, 0.78f, 0.78f, 1};
  Color disabledColor{0.78f, 0.78f, 0.78f, 0.5f};
  float colorMultiplier = 1;

  template <class V>
  void Visit(V& v) {
    v("normalColor", normalColor);
    v("highlightedColor", highlightedColor);
    v("pressedColor", pressedColor);
    v("disabledColor", disabledColor);
    v("colorMultiplier", colorMultiplier);
  }
};

enum class Transition { None, ColorTint };
enum class SelectionState { Normal, Highlighted, Pressed, Disabled };

// Base of controls that take the pointer. The event system sends it the pointer events; its
// target graphic (by default the Graphic on the same object) is tinted by state.
class Selectable : public Behaviour {
 public:
  bool interactable = true;
  Transition transition = Transition::ColorTint;
  ColorBlock colors;
  Ref<Graphic> targetGraphic;

  // interactable, and every canvas group above allows interaction.
  bool IsInteractable() const;
  SelectionState currentState() const;

  virtual void OnPointerDown(Vector2 screenPoint) { pressed_ = true; }
  virtual void OnDrag(Vector2 screenPoint) {}
  virtual void OnPointerUp(Vector2 screenPoint) { pressed_ = false; }
  virtual void OnPointerClick() {}
  void SetHovered(bool hovered) { hovered_ = hovered; }

  void Awake() override;
  void OnDisable() override;
  void LateUpdate() override { ApplyTint(); }
  void ApplyTint();

  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
    v("interactable", interactable);
    v("transition", transition);
    v("colors", colors);
    v("targetGraphic", targetGraphic);
  }

 private:
  bool pressed_ = false;
  bool hovered_ = false;
};

class Button : public Selectable {
  ENGINE_OBJECT(Button)

 public:
  // Raised on release over the same button that was pressed, while interactable.
  UiEvent<> onClick;

  void OnPointerClick() override;

  template <class V>
  void Visit(V& v) {
    Selectable::Visit(v);
    v("onClick", onClick.persistentCalls());
  }
};

enum class SliderDirection { LeftToRight, RightToLeft, BottomToTop, TopToBottom };

// A value in [minValue, maxValue] set by pressing and dragging along the slider. fillRect (if set)
// is stretched from the start to the value; handleRect (if set) is placed at the value; both are
// positioned in their parent's rectangle, which is also the area the pointer maps onto.
class Slider : public Selectable {
  ENGINE_OBJECT(Slider)

 public:
  Ref<RectTransform> fillRect;
  Ref<RectTransform> handleRect;
  SliderDirection direction = SliderDirection::LeftToRight;
  UiEvent<float> onValueChanged;

  float minValue() const { return minValue_; }
  float maxValue() const { return maxValue_; }
  bool wholeNumbers() const { return wholeNumbers_; }
  void SetRange(float minValue, float maxValue);
  void SetWholeNumbers(bool whole);
  float value() const { return value_; }
  // Clamps (and rounds with wholeNumbers); raises onValueChanged when the value changes.
  void SetValue(float value);
  void SetValueWithoutNotify(float value);
  // 0..1 position of the value in the range.
  float normalizedValue() const;
  void SetNormalizedValue(float normalized);

  void OnPointerDown(Vector2 screenPoint) override;
  void OnDrag(Vector2 screenPoint) override;
  void Awake() override;

  template <class V>
  void Visit(V& v) {
    Selectable::Visit(v);
    v("fillRect", fillRect);
    v("handleRect", handleRect);
    v("direction", direction);
    v("minValue", minValue_);
    v("maxValue", maxValue_);
    v("wholeNumbers", wholeNumbers_);
    v("value", value_);
    v("onValueChanged", onValueChanged.persistentCalls());
  }

 private:
  float Constrain(float v) const;
  void Set(float value, bool notify);
  void UpdateVisuals();
  void SetFromPointer(Vector2 screenPoint);

  float minValue_ = 0, maxValue_ = 1;
  bool wholeNumbers_ = false;
  float value_ = 0;
};

// ---------------------------------------------------------------------------------------------
// [events]
// Reads the primary pointer each frame and sends presses to the top-most element under it: down
// to the element hit, click on release over that same element. What is hit is the top-most
// raycast-target graphic; the control that receives the press is the first Selectable on it or
// above it, so a panel in front catches presses meant for what is behind. One EventSystem (the
// first enabled) does the work; more may exist. The alert dialog brings its own.
class EventSystem : public Behaviour {
  ENGINE_OBJECT(EventSystem)

 public:
  ~EventSystem() override;
  static EventSystem* current();

  // Whether the primary pointer is over an active raycast-target graphic that no canvas group
  // hides from the pointer (alpha 0 still counts; blocksRaycasts false does not).
  bool IsPointerOverGameObject() const;
  // Everything under a screen point that takes the pointer, top-most first, across canvases.
  static std::vector<RaycastResult> RaycastAll(Vector2 screenPoint);

  // One frame of pointer state; Update feeds it from Input. Public so tools can drive a canvas
  // without the input module.
  void ProcessPointer(Vector2 position, bool down, bool held, bool up);
  // The control holding the current press, if any.
  Selectable* pressedControl() const { return pressed_.get(); }

  void OnEnable() override;
  void OnDisable() override;
  void Update() override;

  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
  }

 private:
  Ref<Selectable> pressed_;
  Ref<Selectable> hovered_;
  Vector2 lastPosition_{-1};
};

// ---------------------------------------------------------------------------------------------
// [alert]
struct AlertButton {
  std::string label;
  std::function<void()> onPress;  // may be empty
};

// A modal dialog with a title, a message and one to three buttons, on a canvas that survives
// scene loads and sits above every other. The frame loop keeps running while it shows; a press
// on any button closes the dialog and then runs that button's callback (on the main thread, in
// the event system's Update). Several Show calls stack, the latest on top.
class AlertDialog : public Behaviour {
  ENGINE_OBJECT(AlertDialog)

 public:
  // Zero buttons get a single "OK"; more than three keep the first three (both logged).
  static AlertDialog* Show(const std::string& title, const std::string& message, std::vector<AlertButton> buttons);
  // Dialogs showing now, oldest first.
  static std::vector<AlertDialog*> Open();

  const std::string& title() const { return title_; }
  const std::string& message() const { return message_; }
  int buttonCount() const { return static_cast<int>(buttons_.size()); }
  Button* button(int index) const;
  // What a press of button `index` does: close, then run the callback. Ignored once closed.
  void Press(int index);
  bool closed() const { return closed_; }

  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
  }

 private:
  std::string title_, message_;
  std::vector<AlertButton> buttons_;
  std::vector<Ref<Button>> buttonRefs_;
  bool closed_ = false;
};

// A short message near the bottom of the screen ("Copied to the clipboard") that takes no input
// and goes away by itself after `seconds` of real time, whatever the game's time scale. A new
// toast replaces the one showing; scene loads do not end it.
class Toast : public Behaviour {
  ENGINE_OBJECT(Toast)

 public:
  static Toast* Show(const std::string& text, float seconds = 2.0f);
  // The toast showing now, or nullptr.
  static Toast* Current();

  const std::string& text() const { return text_; }
  void Update() override;

  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
  }

 private:
  std::string text_;
  float left_ = 0;
};

// Shows an alert with these texts and buttons (each just closes it) when its scene starts; for
// demonstration scenes.
class DemoAlert : public Behaviour {
  ENGINE_OBJECT(DemoAlert)

 public:
  std::string title = "Alert";
  std::string message;
  std::vector<std::string> buttons{"OK"};
  void Start() override;

  template <class V>
  void Visit(V& v) {
    Behaviour::Visit(v);
    v("title", title);
    v("message", message);
    v("buttons", buttons);
  }
};

// ---------------------------------------------------------------------------------------------
// [builders] for screens made in code (alerts, drawn test ads, dialogs)

// A new object with a RectTransform under `parent` (nullptr: a root of the active scene).
RectTransform* CreateRect(const std::string& name, Transform* parent);
// Anchors `rt` to fill its parent exactly.
void StretchToParent(RectTransform* rt);
// A root canvas scaled from the 540x960 reference, with its own event system, kept across loads.
GameObject* CreateOverlayCanvas(const std::string& name, int sortingOrder);
// A text that shows `text` verbatim (no rich-text tags) and lets the pointer through.
Text* CreateText(const std::string& name, Transform* parent, const std::string& text, float size, Color color,
                 TextAnchor alignment);
// A filled button with a centred label; `onClick` runs on release over it.
Button* CreateButton(const std::string& name, Transform* parent, const std::string& label, Color fill,
                     std::function<void()> onClick);
// The centre of a rectangle on the screen, pixels with the origin bottom-left (where a finger
// presses it).
Vector2 ScreenCenter(const RectTransform* rt);

}  // namespace engine::ui

namespace engine {
// Registers the toolkit's component types, the font loader and the built-in actions.
void RegisterUiTypes();
}  // namespace engine

ENGINE_ENUM_NAMES(engine::ui::ScaleMode, {engine::ui::ScaleMode::ConstantPixelSize, "ConstantPixelSize"},
                  {engine::ui::ScaleMode::ScaleWithScreenSize, "ScaleWithScreenSize"})
ENGINE_ENUM_NAMES(engine::ui::ImageType, {engine::ui::ImageType::Simple, "Simple"},
                  {engine::ui::ImageType::Filled, "Filled"})
ENGINE_ENUM_NAMES(engine::ui::FillMethod, {engine::ui::FillMethod::Horizontal, "Horizontal"},
                  {engine::ui::FillMethod::Vertical, "Vertical"}, {engine::ui::FillMethod::Radial360, "Radial360"})
ENGINE_ENUM_NAMES(engine::ui::HorizontalWrapMode, {engine::ui::HorizontalWrapMode::Wrap, "Wrap"},
                  {engine::ui::HorizontalWrapMode::Overflow, "Overflow"})
ENGINE_ENUM_NAMES(engine::ui::Transition, {engine::ui::Transition::None, "None"},
                  {engine::ui::Transition::ColorTint, "ColorTint"})
ENGINE_ENUM_NAMES(engine::ui::SliderDirection, {engine::ui::SliderDirection::LeftToRight, "LeftToRight"},
                  {engine::ui::SliderDirection::RightToLeft, "RightToLeft"},
                  {engine::ui::SliderDirection::BottomToTop, "BottomToTop"},
                  {engine::ui::SliderDirection::TopToBottom, "TopToBottom"})
