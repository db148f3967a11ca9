// Canvas scaling, rectangle layout in screen pixels, fill geometry and canvas-group alpha.
#include <cmath>

#include "ui_fixture.h"

namespace {

using engine::Vector2;
using engine::Vector3;
using namespace engine::ui;
using ui_testing::Area;

class CanvasTest : public ui_testing::UiTest {};

// A canvas with a scaler and one element anchored to the top-right corner, 10 units in.
const char* kCornerScene = R"({"objects": [
  {"name": "Canvas", "components": [
     {"component": "RectTransform"}, {"component": "Canvas"},
     {"component": "CanvasScaler", "uiScaleMode": "ScaleWithScreenSize", "referenceResolution": [540, 960],
      "matchWidthOrHeight": 0}],
   "children": [
     {"name": "Corner", "components": [
        {"component": "RectTransform", "anchorMin": [1, 1], "anchorMax": [1, 1], "pivot": [1, 1],
         "sizeDelta": [100, 50], "anchoredPosition": [-10, -10]},
        {"component": "Image"}]}]}]})";

TEST_F(CanvasTest, ScalerMapsTheReferenceResolutionOntoTheScreen) {
  struct Case {
    int w, h;
    float match, expectScale;
  } cases[] = {
      {540, 960, 0, 1},                    // the reference itself
      {1080, 1920, 0, 2},                  // same aspect, twice the pixels
      {1080, 960, 0, 2},                   // width decides
      {1080, 960, 1, 1},                   // height decides
      {1080, 960, 0.5f, std::sqrt(2.0f)},  // halfway in log space
  };
  for (const Case& c : cases) {
    engine::Screen::SetResolution(c.w, c.h);
    LoadScene("Corner", kCornerScene);
    auto* scaler = Find<CanvasScaler>("Canvas");
    scaler->matchWidthOrHeight = c.match;
    auto* canvas = Find<Canvas>("Canvas");
    canvas->RefreshLayout();
    EXPECT_NEAR(canvas->scaleFactor(), c.expectScale, 1e-4f) << c.w << "x" << c.h << " match " << c.match;

    // The element keeps its place in reference units: its top-right corner sits 10 units from the
    // screen's, and it is 100 x 50 units big, in pixels scaled by the factor.
    Vector3 corners[4];
    static_cast<RectTransform*>(Find("Corner")->transform())->GetWorldCorners(corners);
    const float k = c.expectScale;
    EXPECT_NEAR(corners[2].x, c.w - 10 * k, 1e-2f);
    EXPECT_NEAR(corners[2].y, c.h - 10 * k, 1e-2f);
    EXPECT_NEAR(corners[2].x - corners[0].x, 100 * k, 1e-2f);
    EXPECT_NEAR(corners[2].y - corners[0].y, 50 * k, 1e-2f);
  }
}

TEST_F(CanvasTest, ResizingTheScreenRelaysOutAnchoredElements) {
  LoadScene("Corner", kCornerScene);
  engine::Screen::SetResolution(1080, 1920);
  Frame();  // the canvas notices the new size in its update
  Vector3 corners[4];
  static_cast<RectTransform*>(Find("Corner")->transform())->GetWorldCorners(corners);
  EXPECT_NEAR(corners[2].x, 1080 - 20, 1e-2f);
  EXPECT_NEAR(corners[2].y, 1920 - 20, 1e-2f);
}

TEST_F(CanvasTest, WorldPositionsAreScreenPixels) {
  engine::Screen::SetResolution(1080, 1920);  // scale 2, so units and pixels differ
  LoadScene("Corner", kCornerScene);
  Frame();
  auto* rt = static_cast<RectTransform*>(Find("Corner")->transform());

  // Moving to a screen point puts the pivot there and keeps anchoredPosition in step.
  rt->SetPosition(Vector3(500, 700, 0));
  EXPECT_NEAR(rt->position().x, 500, 1e-3f);
  EXPECT_NEAR(rt->position().y, 700, 1e-3f);
  const Vector2 anchored = rt->anchoredPosition();
  EXPECT_NEAR(anchored.x, (500 - 1080) / 2.0f, 1e-3f);
  EXPECT_NEAR(anchored.y, (700 - 1920) / 2.0f, 1e-3f);

  // Moving by 216 in world y is 216 pixels on screen (108 units here), and survives a relayout.
  rt->Translate(Vector3(0, 216, 0));
  EXPECT_NEAR(rt->position().y, 916, 1e-3f);
  EXPECT_NEAR(rt->anchoredPosition().y, anchored.y + 108, 1e-3f);
  engine::Screen::SetResolution(1080, 1921);
  Frame();
  engine::Screen::SetResolution(1080, 1920);
  Frame();
  EXPECT_NEAR(rt->position().y, 916, 1e-2f);
}

// One filled image covering a 200 x 100 pixel rectangle with its bottom-left at (100, 100).
std::string FillScene(const char* method, int origin, float amount) {
  return std::string(R"({"objects": [{"name": "Canvas", "components": [{"component": "RectTransform"},
      {"component": "Canvas"}], "children": [{"name": "Fill", "components": [
      {"component": "RectTransform", "anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0],
       "sizeDelta": [200, 100], "anchoredPosition": [100, 100]},
      {"component": "Image", "type": "Filled", "fillMethod": ")") +
         method + R"(", "fillOrigin": )" + std::to_string(origin) + R"(, "fillAmount": )" + std::to_string(amount) +
         "}]}]}]}";
}

struct Bounds {
  Vector2 min{1e9f}, max{-1e9f};
};
Bounds BoundsOf(const std::vector<engine::OverlayBatch>& batches) {
  Bounds b;
  for (const auto& batch : batches)
    for (const auto& v : batch.vertices) b.min = glm::min(b.min, v.position), b.max = glm::max(b.max, v.position);
  return b;
}

TEST_F(CanvasTest, FillAmountsProduceTheFilledPartOnly) {
  const float full = 200 * 100;
  struct Case {
    const char* method;
    int origin;
    float amount;
    Vector2 min, max;  // expected bounds of the geometry; unused when amount is 0
  } cases[] = {
      {"Horizontal", 0, 0.25f, {100, 100}, {150, 200}},  // from the left
      {"Horizontal", 1, 0.5f, {200, 100}, {300, 200}},   // from the right
      {"Horizontal", 0, 1, {100, 100}, {300, 200}},
      {"Vertical", 0, 0.25f, {100, 100}, {300, 125}},  // from the bottom
      {"Vertical", 1, 0.5f, {100, 150}, {300, 200}},   // from the top
      // Radial from the bottom, clockwise: a quarter is the bottom-left quadrant, a half the left.
      {"Radial360", 0, 0.25f, {100, 100}, {200, 150}},
      {"Radial360", 0, 0.5f, {100, 100}, {200, 200}},
      {"Radial360", 2, 0.5f, {200, 100}, {300, 200}},  // from the top: the right half
      {"Radial360", 0, 1, {100, 100}, {300, 200}},
      {"Horizontal", 0, 0, {}, {}},
      {"Vertical", 0, 0, {}, {}},
      {"Radial360", 0, 0, {}, {}},
  };
  for (const Case& c : cases) {
    LoadScene("Fill", FillScene(c.method, c.origin, c.amount));
    std::vector<engine::OverlayBatch> batches;
    Find<Canvas>("Canvas")->CollectOverlay(batches);
    const std::string what = std::string(c.method) + " origin " + std::to_string(c.origin) + " at " +
                             std::to_string(c.amount);
    EXPECT_NEAR(Area(batches), full * c.amount, 1.0f) << what;
    if (c.amount == 0) continue;
    Bounds b = BoundsOf(batches);
    EXPECT_NEAR(b.min.x, c.min.x, 1e-2f) << what;
    EXPECT_NEAR(b.min.y, c.min.y, 1e-2f) << what;
    EXPECT_NEAR(b.max.x, c.max.x, 1e-2f) << what;
    EXPECT_NEAR(b.max.y, c.max.y, 1e-2f) << what;
  }
}

TEST_F(CanvasTest, RadialFillGrowsSteadilyAndSetFillAmountClamps) {
  LoadScene("Fill", FillScene("Radial360", 0, 0));
  auto* image = Find<Image>("Fill");
  float last = -1;
  for (int i = 1; i <= 16; ++i) {
    image->SetFillAmount(i / 16.0f);
    std::vector<engine::OverlayBatch> batches;
    Find<Canvas>("Canvas")->CollectOverlay(batches);
    const float a = Area(batches);
    // Each sixteenth passes through a corner or not; the area never shrinks and ends full.
    EXPECT_GT(a, last) << i;
    last = a;
  }
  EXPECT_NEAR(last, 20000, 1);
  image->SetFillAmount(7);
  EXPECT_EQ(image->fillAmount(), 1);
  image->SetFillAmount(-2);
  EXPECT_EQ(image->fillAmount(), 0);
  image->SetFillAmount(std::nanf(""));
  EXPECT_EQ(image->fillAmount(), 0);
}

TEST_F(CanvasTest, CanvasGroupAlphaMultipliesThroughNesting) {
  LoadScene("Groups", R"({"objects": [{"name": "Canvas", "components": [{"component": "RectTransform"},
      {"component": "Canvas"}], "children": [
      {"name": "Outer", "components": [{"component": "RectTransform"}, {"component": "CanvasGroup", "alpha": 0.5}],
       "children": [{"name": "Inner", "components": [{"component": "RectTransform"},
          {"component": "CanvasGroup", "alpha": 0.5}, {"component": "Image", "color": [1, 1, 1, 0.8]}]}]}]}]})");
  std::vector<engine::OverlayBatch> batches;
  Find<Canvas>("Canvas")->CollectOverlay(batches);
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_NEAR(batches[0].vertices[0].color.a, 0.5f * 0.5f * 0.8f, 1e-5f);

  // A group that ignores its parents starts over.
  Find<CanvasGroup>("Inner")->ignoreParentGroups = true;
  batches.clear();
  Find<Canvas>("Canvas")->CollectOverlay(batches);
  EXPECT_NEAR(batches[0].vertices[0].color.a, 0.5f * 0.8f, 1e-5f);

  // Alpha 0 draws nothing.
  Find<CanvasGroup>("Inner")->SetAlpha(0);
  batches.clear();
  Find<Canvas>("Canvas")->CollectOverlay(batches);
  EXPECT_TRUE(batches.empty());
}

TEST_F(CanvasTest, DrawOrderFollowsSiblingsAndTexturesSplitBatches) {
  LoadScene("Order", R"({"objects": [{"name": "Canvas", "components": [{"component": "RectTransform"},
      {"component": "Canvas"}], "children": [
      {"name": "A", "components": [{"component": "RectTransform"}, {"component": "Image", "color": "#ff0000"}]},
      {"name": "B", "components": [{"component": "RectTransform"}, {"component": "Image", "color": "#00ff00"}]},
      {"name": "Label", "components": [{"component": "RectTransform", "sizeDelta": [300, 40]},
         {"component": "Text", "text": "Hi", "fontSize": 20}]}]}]})");
  std::vector<engine::OverlayBatch> batches;
  Find<Canvas>("Canvas")->CollectOverlay(batches);
  // Two untextured quads share a batch; the text samples the font atlas and needs its own.
  ASSERT_EQ(batches.size(), 2u);
  EXPECT_EQ(batches[0].texture, nullptr);
  ASSERT_EQ(batches[0].vertices.size(), 8u);
  EXPECT_EQ(batches[0].vertices[0].color.r, 1);  // A first, B over it
  EXPECT_EQ(batches[0].vertices[4].color.g, 1);
  EXPECT_EQ(batches[1].texture, Find<Text>("Label")->activeFont()->atlas());
  EXPECT_EQ(batches[1].vertices.size(), 8u);

  Find("A")->transform()->SetAsLastSibling();
  batches.clear();
  Find<Canvas>("Canvas")->CollectOverlay(batches);
  ASSERT_EQ(batches.size(), 3u) << "B, then the text, then A on top";
  EXPECT_EQ(batches[2].vertices[0].color.r, 1);
}

}  // namespace
