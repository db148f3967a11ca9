// AlertDialog: a modal dialog built from the toolkit's own parts on a canvas kept across loads.
#include <algorithm>

#include "engine/ui/detail/ui_local.h"

namespace engine::ui {

namespace {
constexpr int kAlertSortingOrder = 30000;
constexpr float kPanelWidth = 440, kPadding = 20, kTitleSize = 28, kMessageSize = 22, kButtonHeight = 64;

// Holds Refs, so an entry whose dialog was destroyed reads as null. Show() prunes such entries and
// Open() skips them.
std::vector<Ref<AlertDialog>>& Dialogs() {
  static std::vector<Ref<AlertDialog>> dialogs;
  return dialogs;
}
Ref<GameObject>& AlertRoot() {
  static Ref<GameObject> root;
  return root;
}

// Returns the shared canvas, building it on first use or after the old one went away. A root
// waiting for destruction still resolves through its Ref, so it is tested separately: a dialog
// parented to it would vanish with it.
GameObject* EnsureRoot() {
  if (GameObject* root = AlertRoot().get(); root && !root->IsPendingDestroy()) return root;
  GameObject* go = CreateOverlayCanvas("AlertCanvas", kAlertSortingOrder);
  AlertRoot() = go;
  return go;
}
}  // namespace

// Builds the whole dialog and returns at once; the user's choice arrives later through the pressed
// button's onPress. The button list is brought to one to three entries first, so the row of
// buttons is never empty.
AlertDialog* AlertDialog::Show(const std::string& title, const std::string& message, std::vector<AlertButton> buttons) {
  if (buttons.empty()) {
    Log::Error("ui: an alert needs one to three buttons; showing it with \"OK\"");
    buttons.push_back({"OK", nullptr});
  } else if (buttons.size() > 3) {
    Log::Errorf("ui: an alert takes at most three buttons; dropping {} of them", buttons.size() - 3);
    buttons.resize(3);
  }
  GameObject* root = EnsureRoot();

  // Full-screen blocker: the dialog is modal, nothing behind it takes the pointer.
  RectTransform* dimmer = CreateRect("Alert", root->transform());
  StretchToParent(dimmer);
  auto* dim = dimmer->gameObject()->AddComponent<Image>();
  dim->SetColor(Color(0, 0, 0, 0.55f));
  // The component sits on the blocker, the parent of the panel, so destroying its object in
  // Press() removes the whole dialog.
  auto* dialog = dimmer->gameObject()->AddComponent<AlertDialog>();
  dialog->title_ = title;
  dialog->message_ = message;
  dialog->buttons_ = std::move(buttons);

  // Height from the message's wrapped layout.
  const float textWidth = kPanelWidth - 2 * kPadding;
  // Stays 0 when there is no default font; the panel then has room only for padding, title and
  // buttons.
  float messageHeight = 0;
  if (Font* font = Font::Default()) {
    TextStyle style;
    style.fontSize = kMessageSize;
    // Matches CreateText, which also turns rich text off, so the text is measured as it will be
    // drawn.
    style.richText = false;
    messageHeight = font->Layout(message, style, Vector2(textWidth, 0)).size.y;
  }
  const float titleHeight = title.empty() ? 0 : kTitleSize * 1.4f;
  // With a title and a message 60 high: 20 + 39.2 + 8 + 60 + 20 + 64 = 211.2.
  const float panelHeight = kPadding + titleHeight + (titleHeight > 0 ? 8 : 0) + messageHeight + kPadding + kButtonHeight;

  RectTransform* panel = CreateRect("Panel", dimmer);
  panel->SetSizeDelta(Vector2(kPanelWidth, panelHeight));
  panel->gameObject()->AddComponent<Image>()->SetColor(Color(0.97f, 0.97f, 0.97f, 1));

  const Color ink(0.1f, 0.1f, 0.12f, 1);
  // Offset from the panel's top edge, growing more negative downwards. With a title the message
  // starts at -20 - 39.2 - 8 = -67.2, without one at -20.
  float y = -kPadding;
  if (!title.empty()) {
    Text* t = CreateText("Title", panel, title, kTitleSize, ink, TextAnchor::UpperCenter);
    auto* r = t->rectTransform();
    r->SetAnchorMin(Vector2(0, 1));
    r->SetAnchorMax(Vector2(1, 1));
    r->SetPivot(Vector2(0.5f, 1));
    // The anchors span the panel's width, so x is a difference from it: -40 leaves 400 of 440, the
    // width the message was measured with.
    r->SetSizeDelta(Vector2(-2 * kPadding, titleHeight));
    r->SetAnchoredPosition(Vector2(0, y));
    y -= titleHeight + 8;
  }
  Text* m = CreateText("Message", panel, message, kMessageSize, ink, TextAnchor::UpperCenter);
  {
    auto* r = m->rectTransform();
    r->SetAnchorMin(Vector2(0, 1));
    r->SetAnchorMax(Vector2(1, 1));
    r->SetPivot(Vector2(0.5f, 1));
    r->SetSizeDelta(Vector2(-2 * kPadding, messageHeight + 4));
    r->SetAnchoredPosition(Vector2(0, y));
  }

  // Buttons share the bottom row evenly.
  const int n = static_cast<int>(dialog->buttons_.size());
  // The click handlers hold a Ref instead of a raw pointer, so a click that comes after the dialog
  // is destroyed does nothing.
  Ref<AlertDialog> self(dialog);
  for (int i = 0; i < n; ++i) {
    Button* button = CreateButton("Button" + std::to_string(i), panel,
                                  dialog->buttons_[static_cast<std::size_t>(i)].label, Color(0.16f, 0.42f, 0.86f, 1),
                                  [self, i] {
                                    if (AlertDialog* d = self.get()) d->Press(i);
                                  });
    auto* br = static_cast<RectTransform*>(button->transform());
    // Button i gets the i-th of n equal slices: of three buttons, number 1 spans 1/3 to 2/3. The
    // size delta of -12 then leaves 6 units free at each side.
    br->SetAnchorMin(Vector2(float(i) / n, 0));
    br->SetAnchorMax(Vector2(float(i + 1) / n, 0));
    br->SetPivot(Vector2(0.5f, 0));
    br->SetSizeDelta(Vector2(-12, kButtonHeight - 12));
    br->SetAnchoredPosition(Vector2(0, 6));
    dialog->buttonRefs_.push_back(button);
  }

  auto& all = Dialogs();
  // Pruning on each Show() keeps the list from growing with every alert.
  all.erase(std::remove_if(all.begin(), all.end(), [](const Ref<AlertDialog>& d) { return !d || d->closed_; }),
            all.end());
  all.push_back(dialog);
  return dialog;
}

std::vector<AlertDialog*> AlertDialog::Open() {
  std::vector<AlertDialog*> out;
  // A pressed dialog may still resolve through its Ref while its destruction is pending, so
  // closed_ is tested too.
  for (const auto& d : Dialogs())
    if (AlertDialog* a = d.get(); a && !a->closed_) out.push_back(a);
  return out;
}

Button* AlertDialog::button(int index) const {
  if (index < 0 || index >= static_cast<int>(buttonRefs_.size())) return nullptr;
  return buttonRefs_[static_cast<std::size_t>(index)].get();
}

void AlertDialog::Press(int index) {
  // Since closed_ is set on the first valid press, at most one callback runs per dialog.
  if (closed_ || index < 0 || index >= static_cast<int>(buttons_.size())) return;
  closed_ = true;
  // Copied out before Destroy() so the call does not depend on this object's members. It runs
  // last, when Open() no longer lists this dialog, so it can show another alert.
  std::function<void()> callback = buttons_[static_cast<std::size_t>(index)].onPress;
  Destroy(gameObject());
  if (callback) callback();
}

}  // namespace engine::ui

// =============================================================================================
// Toast

namespace engine::ui {

namespace {
constexpr int kToastSortingOrder = 30100;  // above alerts: it reports what an alert's button did
Ref<Toast>& CurrentToast() {
  static Ref<Toast> toast;
  return toast;
}
}  // namespace

// Shows one toast at a time: a new one replaces the current one instead of waiting for it.
Toast* Toast::Show(const std::string& text, float seconds) {
  if (Toast* old = Current()) Destroy(old->gameObject());
  GameObject* root = CreateOverlayCanvas("ToastCanvas", kToastSortingOrder);
  // The overlay's own event system would take the pointer from the scene's; a toast needs none.
  if (auto* events = root->GetComponent<EventSystem>()) Destroy(events);
  Font* font = Font::Default();
  float width = 320;
  if (font) {
    TextStyle style;
    style.fontSize = 22;
    style.richText = false;
    // Text width plus 48, kept within limits: 60 gives 120, 300 gives 348 and 600 gives 500.
    // Without a font the width stays 320.
    width = std::clamp(font->Layout(text, style, Vector2(0, 0)).size.x + 48, 120.0f, 500.0f);
  }
  RectTransform* pill = CreateRect("Toast", root->transform());
  pill->SetAnchorMin(Vector2(0.5f, 0));
  pill->SetAnchorMax(Vector2(0.5f, 0));
  pill->SetPivot(Vector2(0.5f, 0));
  pill->SetSizeDelta(Vector2(width, 52));
  pill->SetAnchoredPosition(Vector2(0, 120));
  auto* back = pill->gameObject()->AddComponent<Image>();
  back->SetColor(Color(0.12f, 0.12f, 0.14f, 0.88f));
  // CreateText does the same for the label, so the pointer passes through the toast to what lies
  // below.
  back->raycastTarget = false;
  Text* label = CreateText("Text", pill, text, 22, Color(1, 1, 1, 1), TextAnchor::MiddleCenter);
  StretchToParent(label->rectTransform());
  // Placed on the canvas object, so Update() takes down the canvas along with the pill.
  auto* toast = root->AddComponent<Toast>();
  toast->text_ = text;
  toast->left_ = std::max(0.1f, seconds);
  CurrentToast() = toast;
  Log::Infof("ui: toast '{}'", text);
  return toast;
}

Toast* Toast::Current() {
  // A toast already waiting for destruction counts as none, so Show() does not destroy it twice.
  Toast* t = CurrentToast().get();
  return t && !t->gameObject()->IsPendingDestroy() ? t : nullptr;
}

void Toast::Update() {
  // Real time, so the toast still goes away when the time scale is 0.
  left_ -= Time::unscaledDeltaTime();
  if (left_ <= 0 && !gameObject()->IsPendingDestroy()) Destroy(gameObject());
}

}  // namespace engine::ui
