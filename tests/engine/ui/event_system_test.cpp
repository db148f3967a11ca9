// The pointer-over-UI test, press dispatch, buttons, sliders and the alert dialog, driven through
// the same pointer input a player's finger uses.
#include "ui_fixture.h"

namespace {

using engine::Vector2;
using namespace engine::ui;

// Loads small JSON scenes into a headless engine and checks which element a pointer event reaches
// and what it changes. A test feeds an event, runs a frame so that it is processed, then reads
// counters, colours, slider values, open dialogs or captured log lines. Listeners write to the
// test's own locals by reference, so those must outlive the last frame that can call them. The
// scene strings are shared between tests and the screen points are worked out from them by hand,
// so moving an element means recalculating the points wherever its scene is loaded.
class EventSystemTest : public ui_testing::UiTest {};

// Screen 540x960, scale 1; each element is 200 x 100 centred at x 270 and the given y.
const char* kPointerScene = R"({"objects": [
  {"name": "EventSystem", "components": [{"component": "EventSystem"}]},
  {"name": "Canvas", "components": [{"component": "RectTransform"}, {"component": "Canvas"}], "children": [
    {"name": "Button", "components": [{"component": "RectTransform", "anchoredPosition": [0, 200], "sizeDelta": [200, 100]},
       {"component": "Image"}, {"component": "Button"}]},
    {"name": "Hidden", "active": false, "components": [
       {"component": "RectTransform", "anchoredPosition": [0, 0], "sizeDelta": [200, 100]}, {"component": "Image"}]},
    {"name": "Ghost", "components": [{"component": "RectTransform", "anchoredPosition": [0, -200], "sizeDelta": [200, 100]},
       {"component": "CanvasGroup", "blocksRaycasts": false}, {"component": "Image"}]},
    {"name": "Clear", "components": [{"component": "RectTransform", "anchoredPosition": [0, -400], "sizeDelta": [200, 100]},
       {"component": "Image", "color": [1, 1, 1, 0]}]},
    {"name": "Decor", "components": [{"component": "RectTransform", "anchoredPosition": [0, 400], "sizeDelta": [200, 60]},
       {"component": "Image", "raycastTarget": false}]}]}]})";

// The canvas centre is (270, 480), so an anchoredPosition of [0, 200] puts the button's centre at
// (270, 680) and its area at x 170..370, y 630..730. The point (170, 630) is therefore its lower
// left corner, which counts as inside.
TEST_F(EventSystemTest, PointerOverUiFollowsActiveBlockingTargets) {
  LoadScene("Pointer", kPointerScene);
  ASSERT_NE(EventSystem::current(), nullptr);
  struct Case {
    Vector2 point;
    bool over;
    const char* why;
  } cases[] = {
      {{270, 680}, true, "over the button"},
      {{170, 630}, true, "on the button's edge"},
      {{270, 480}, false, "over an inactive element"},
      {{270, 280}, false, "over an element whose group does not block raycasts"},
      {{270, 80}, true, "over a fully transparent image that still blocks"},
      {{270, 880}, false, "over a graphic that is no raycast target"},
      {{20, 900}, false, "outside every element"},
  };
  for (const Case& c : cases) {
    // Only a move is fed, with no press, so the answer has to come from hovering alone.
    MoveTo(c.point);
    EXPECT_EQ(EventSystem::current()->IsPointerOverGameObject(), c.over) << c.why;
  }

  // Switching state at run time changes the answer at once.
  MoveTo({270, 680});
  // No frame runs between this change and the check, so the query has to look at the current state
  // and not at a result kept from the last frame. The same holds for the two changes below.
  Find("Button")->SetActive(false);
  EXPECT_FALSE(EventSystem::current()->IsPointerOverGameObject()) << "a deactivated button";
  MoveTo({270, 280});
  Find<CanvasGroup>("Ghost")->blocksRaycasts = true;
  EXPECT_TRUE(EventSystem::current()->IsPointerOverGameObject()) << "the group blocks again";
  // The pointer still rests on Ghost, which has just been shown to block, so only the canvas can
  // turn the answer to false.
  Find<Canvas>("Canvas")->SetEnabled(false);
  EXPECT_FALSE(EventSystem::current()->IsPointerOverGameObject()) << "a disabled canvas";
}

// Two overlapping buttons (Back first, Front drawn over it) and a higher canvas far right.
const char* kStackScene = R"({"objects": [
  {"name": "EventSystem", "components": [{"component": "EventSystem"}]},
  {"name": "Canvas", "components": [{"component": "RectTransform"}, {"component": "Canvas"}], "children": [
    {"name": "Back", "components": [{"component": "RectTransform", "anchoredPosition": [0, 0], "sizeDelta": [300, 300]},
       {"component": "Image"}, {"component": "Button"}]},
    {"name": "Front", "components": [{"component": "RectTransform", "anchoredPosition": [100, 0], "sizeDelta": [200, 100]},
       {"component": "Image"}, {"component": "Button"}],
     "children": [{"name": "Icon", "components": [{"component": "RectTransform", "sizeDelta": [50, 50]},
       {"component": "Image"}]}]}]},
  {"name": "Popup", "components": [{"component": "RectTransform"}, {"component": "Canvas", "sortingOrder": 10}],
   "children": [{"name": "Sheet", "components": [
       {"component": "RectTransform", "anchoredPosition": [240, 0], "sizeDelta": [60, 960]}, {"component": "Image"}]}]}]})";

// Back covers x 120..420 and Front x 270..470, so x 330 lies in both, while x 170 lies in Back
// alone. Icon spans x 345..395, which keeps the overlap point clear of it and puts x 370 on it.
TEST_F(EventSystemTest, PressGoesToTheTopMostElementOnly) {
  LoadScene("Stack", kStackScene);
  int back = 0, front = 0;
  Find<Button>("Back")->onClick.AddListener([&] { ++back; });
  Find<Button>("Front")->onClick.AddListener([&] { ++front; });
  const Vector2 overlap(330, 480), backOnly(170, 480), icon(370, 480), sheet(520, 480);

  // The back and front numbers are running totals after the step, not clicks per step, so the
  // steps depend on their order. Inserting one that clicks means raising the totals in those after
  // it.
  struct Step {
    Vector2 down, up;
    int back, front;
    const char* why;
  } steps[] = {
      {overlap, overlap, 0, 1, "the front button covers the back one"},
      {icon, icon, 0, 2, "a child graphic without a button presses its parent's"},
      {backOnly, backOnly, 1, 2, "where only the back one is"},
      {backOnly, overlap, 1, 2, "released over another element: no click"},
      {sheet, sheet, 1, 2, "a canvas with a higher order is on top even though it has no button"},
  };
  for (const Step& s : steps) {
    Tap(s.down, s.up);
    EXPECT_EQ(back, s.back) << s.why;
    EXPECT_EQ(front, s.front) << s.why;
  }

  // A non-interactable front button swallows the press rather than passing it on.
  Find<Button>("Front")->interactable = false;
  // Both totals must stay as they were: a higher front count would mean the disabled button still
  // clicks, a higher back count that the press fell through to the one below.
  Tap(overlap);
  EXPECT_EQ(back, 1);
  EXPECT_EQ(front, 2);
  Find<Button>("Front")->interactable = true;

  // A non-interactable group above a button disables it.
  Find("Back")->AddComponent<CanvasGroup>()->interactable = false;
  // This point lies outside Front, and the same tap raised the count in the steps above, so the
  // added group is what stops it now.
  Tap(backOnly);
  EXPECT_EQ(back, 1);
}

// Down and Up are fed by hand instead of through Tap, because the pressed state and its tint can
// only be seen in a frame between the two.
TEST_F(EventSystemTest, ButtonListenersAndTintStates) {
  LoadScene("Pointer", kPointerScene);
  auto* button = Find<Button>("Button");
  auto* image = Find<Image>("Button");
  int a = 0, b = 0;
  button->onClick.AddListener([&] { ++a; });
  button->onClick.AddListener([&] { ++b; });
  const Vector2 at(270, 680);

  engine::Input::Feed(engine::PointerEventType::Down, at);
  Frame();
  EXPECT_EQ(button->currentState(), SelectionState::Pressed);
  // The tint must equal the pressed colour after a single frame, so a gradual fade would fail
  // here.
  EXPECT_EQ(image->tint(), button->colors.pressedColor);
  EXPECT_EQ(image->color(), engine::Color::White()) << "tinting leaves the authored colour alone";
  engine::Input::Feed(engine::PointerEventType::Up, at);
  Frame();
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 1);

  button->onClick.RemoveAllListeners();
  Tap(at);
  EXPECT_EQ(a, 1) << "removed listeners do not run";

  button->interactable = false;
  // The tint is read only after a frame, so the test does not ask for it to change at the
  // assignment itself.
  Frame();
  EXPECT_EQ(image->tint(), button->colors.disabledColor);
}

TEST_F(EventSystemTest, ContentFileListenersCallRegisteredActions) {
  LoadScene("Wired", R"({"objects": [
    {"name": "EventSystem", "components": [{"component": "EventSystem"}]},
    {"name": "Panel"},
    {"name": "Canvas", "components": [{"component": "RectTransform"}, {"component": "Canvas"}], "children": [
      {"name": "Close", "components": [{"component": "RectTransform", "sizeDelta": [100, 100]}, {"component": "Image"},
         {"component": "Button", "onClick": [
            {"target": "/Panel", "component": "GameObject", "method": "SetActive", "argument": "false"},
            {"target": "/Panel", "component": "GameObject", "method": "NoSuchMethod"}]}]}]}]})");
  // Looked up while the panel is still active, so the check after the tap does not depend on
  // finding a deactivated object by name.
  engine::GameObject* panel = Find("Panel");
  int code = 0;
  Find<Button>("Close")->onClick.AddListener([&] { ++code; });
  Find<Button>("Close")->onClick.RemoveAllListeners();  // leaves the content file's listeners
  // The capture has to start before the tap, since the unknown method is reported when the click
  // runs the listeners.
  engine::LogCapture log;
  Tap({270, 480});
  EXPECT_FALSE(panel->activeSelf());
  EXPECT_TRUE(log.Contains("NoSuchMethod")) << "an unknown action is reported, the others still run";
  // The code listener is gone while the panel was still hidden, which together show that
  // RemoveAllListeners drops one kind and keeps the other.
  EXPECT_EQ(code, 0);
}

const char* kSliderScene = R"({"objects": [
  {"name": "EventSystem", "components": [{"component": "EventSystem"}]},
  {"name": "Canvas", "components": [{"component": "RectTransform"}, {"component": "Canvas"}], "children": [
    {"name": "Slider", "components": [{"component": "RectTransform", "sizeDelta": [400, 40]}, {"component": "Image"},
       {"component": "Slider", "fillRect": "/Canvas/Slider/Area/Fill", "handleRect": "/Canvas/Slider/Area/Handle",
        "minValue": 0, "maxValue": 10, "value": 5}],
     "children": [{"name": "Area", "components": [{"component": "RectTransform", "anchorMin": [0, 0],
        "anchorMax": [1, 1], "sizeDelta": [0, 0]}], "children": [
        {"name": "Fill", "components": [{"component": "RectTransform", "sizeDelta": [0, 0]}, {"component": "Image"}]},
        {"name": "Handle", "components": [{"component": "RectTransform", "sizeDelta": [20, 0]},
           {"component": "Image"}]}]}]}]}]})";

// A pointer x maps to a value as (x - 70) / 400 * 10, the slider being 400 wide and centred on x
// 270 with a range of 0 to 10.
TEST_F(EventSystemTest, SliderFollowsThePointerAndReportsChanges) {
  LoadScene("Slider", kSliderScene);
  auto* slider = Find<Slider>("Slider");
  std::vector<float> seen;
  slider->onValueChanged.AddListener([&](float v) { seen.push_back(v); });
  // The slider spans x 70..470 at y 480.
  EXPECT_EQ(slider->value(), 5);
  engine::Vector3 c[4];
  static_cast<RectTransform*>(Find("Fill")->transform())->GetWorldCorners(c);
  // Corner 2 is on the right-hand side, and a value of 5 puts the fill's end at 70 + 400 * 5 / 10
  // = 270.
  EXPECT_NEAR(c[2].x, 270, 1e-3f) << "the fill reaches the value";

  // (170 - 70) / 400 * 10 = 2.5, so pressing the track moves the value at once, without a drag.
  engine::Input::Feed(engine::PointerEventType::Down, {170, 480});
  Frame();
  EXPECT_NEAR(slider->value(), 2.5f, 1e-4f);
  // (420 - 70) / 400 * 10 = 8.75.
  engine::Input::Feed(engine::PointerEventType::Move, {420, 500});  // drifting off vertically is fine
  Frame();
  EXPECT_NEAR(slider->value(), 8.75f, 1e-4f);
  // Unclamped, x 900 would give 20.75, well above the maximum of 10.
  engine::Input::Feed(engine::PointerEventType::Move, {900, 480});  // past the end clamps
  Frame();
  engine::Input::Feed(engine::PointerEventType::Up, {900, 480});
  Frame();
  EXPECT_EQ(slider->value(), 10);
  // Three entries for four events: the release happens where the last move ended, so it changes
  // nothing and reports nothing.
  EXPECT_EQ(seen, (std::vector<float>{2.5f, 8.75f, 10}));
  static_cast<RectTransform*>(Find("Handle")->transform())->GetWorldCorners(c);
  // Corners 0 and 2 are opposite, so their average is the centre. It sits at the very end of the
  // track, with half of the 20 wide handle beyond it.
  EXPECT_NEAR((c[0].x + c[2].x) / 2, 470, 1e-3f) << "the handle sits at the value";

  slider->SetWholeNumbers(true);
  slider->SetValue(3.4f);
  EXPECT_EQ(slider->value(), 3);
  slider->SetValueWithoutNotify(7);
  // The last report is 3, not 3.4, so listeners receive the rounded value, and the silent change
  // to 7 added nothing after it.
  EXPECT_EQ(seen.back(), 3) << "no notification";
  slider->SetValue(7);
  EXPECT_EQ(seen.back(), 3) << "an unchanged value notifies nobody";
}

// Buttons are numbered in the order they are passed, so Cancel is 0 and OK is 1.
TEST_F(EventSystemTest, AlertButtonsCloseTheDialogAndRunTheirCallback) {
  LoadScene("Pointer", kPointerScene);
  int ok = 0, cancel = 0, behind = 0;
  Find<Button>("Button")->onClick.AddListener([&] { ++behind; });
  AlertDialog* dialog = AlertDialog::Show("Title", "A message that is long enough to need a second line of text.",
                                          {{"Cancel", [&] { ++cancel; }}, {"OK", [&] { ++ok; }}});
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->buttonCount(), 2);
  Frames(3);  // the loop keeps running while it shows
  EXPECT_EQ(AlertDialog::Open().size(), 1u);

  // The dialog is modal: the scene's button behind it gets nothing.
  Tap({270, 680});
  EXPECT_EQ(behind, 0);
  EXPECT_TRUE(EventSystem::current()->IsPointerOverGameObject());

  // Survives a scene load.
  LoadScene("Stack", kStackScene);
  // The dialog pointer is used again below, which is only valid because the dialog outlives the
  // scene it was opened over.
  ASSERT_EQ(AlertDialog::Open().size(), 1u);

  engine::Vector3 c[4];
  // The position is read from the laid-out button, so the test keeps working if the dialog's
  // layout changes.
  static_cast<RectTransform*>(dialog->button(1)->transform())->GetWorldCorners(c);
  Tap(Vector2((c[0] + c[2]) * 0.5f));
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(cancel, 0);
  EXPECT_TRUE(AlertDialog::Open().empty());
  Frame();
  // Reuses the corners copied before the dialog closed, so the dialog pointer is not touched after
  // that.
  Tap(Vector2((c[0] + c[2]) * 0.5f));
  EXPECT_EQ(ok, 1) << "a closed dialog runs nothing again";
}

TEST_F(EventSystemTest, AlertButtonCountIsKeptBetweenOneAndThree) {
  LoadScene("Pointer", kPointerScene);
  // One capture spans both Show calls, because the count below expects one message for the empty
  // list and one for the list of four.
  engine::LogCapture log;
  AlertDialog* none = AlertDialog::Show("", "No buttons given", {});
  EXPECT_EQ(none->buttonCount(), 1) << "an alert always has a way out";
  int pressed = 0;
  std::vector<AlertButton> four;
  // i is captured by value so that a callback keeps its own number. Storing i + 1 leaves 0 to mean
  // that nothing was pressed.
  for (int i = 0; i < 4; ++i) four.push_back({"B" + std::to_string(i), [&pressed, i] { pressed = i + 1; }});
  AlertDialog* many = AlertDialog::Show("Many", "Four buttons given", four);
  EXPECT_EQ(many->buttonCount(), 3);
  EXPECT_EQ(log.Count("ui: an alert"), 2u);

  // Stacked: the latest is on top and takes the press.
  engine::Vector3 c[4];
  static_cast<RectTransform*>(many->button(2)->transform())->GetWorldCorners(c);
  Tap(Vector2((c[0] + c[2]) * 0.5f));
  // Button 2 stores 3, so the surplus is cut from the end of the list and the first three keep
  // their places and callbacks.
  EXPECT_EQ(pressed, 3);
  ASSERT_EQ(AlertDialog::Open().size(), 1u);
  // The press closed only the dialog on top, and the one beneath it is still open.
  EXPECT_EQ(AlertDialog::Open()[0], none);
  none->Press(0);  // a button without a callback just closes
  EXPECT_TRUE(AlertDialog::Open().empty());
}

}  // namespace
