// Canvas, CanvasScaler and CanvasGroup: screen fitting, drawing order, overlay batches, raycasts.
#include <algorithm>
#include <cmath>

#include "engine/render/screen.h"
#include "engine/ui/detail/ui_local.h"

namespace engine::ui {

namespace {
// The serial records the order of enabling and settles ties between canvases of equal
// sortingOrder.
struct CanvasEntry {
  Canvas* canvas;
  std::uint64_t serial;
};
// Holds raw pointers, so a canvas must take itself out when disabled or destroyed;
// ActiveCanvases() dereferences each entry.
std::vector<CanvasEntry>& Registry() {
  static std::vector<CanvasEntry> canvases;
  return canvases;
}
// Taken anew at each OnEnable, so a canvas switched off and on again moves behind others of its
// sortingOrder in the list.
std::uint64_t nextSerial = 1;

// Folds one object's enabled groups into `st`: alphas multiply (0.5 under 0.5 gives 0.25), and one
// false switch turns the result false. ignoreParentGroups throws away what was gathered before, so
// ancestors must be applied first.
void GroupsOn(const GameObject& go, detail::GroupState& st) {
  go.ForEachComponent<CanvasGroup>([&](CanvasGroup* g) {
    if (!g->enabled()) return;
    if (g->ignoreParentGroups) st = {};
    st.alpha *= g->alpha();
    st.interactable = st.interactable && g->interactable;
    st.blocksRaycasts = st.blocksRaycasts && g->blocksRaycasts;
  });
}

// f(graphic, state) for each enabled graphic on the active objects at and below `t`, in drawing
// order, with the state the groups above and on its object give it.
template <class F>
void EachGraphicFrom(Transform* t, detail::GroupState st, F& f) {
  GameObject* go = t->gameObject();
  // Returning here skips the whole subtree, not just this object.
  if (!go->activeSelf() || go->IsPendingDestroy()) return;
  // `st` is this call's own copy, so groups on this object reach its children but not its
  // siblings.
  GroupsOn(*go, st);
  // An object's own graphics come before its children's, so children are drawn over their parent.
  go->ForEachComponent<Graphic>([&](Graphic* g) {
    if (g->enabled()) f(g, st);
  });
  for (Transform* c : t->children()) EachGraphicFrom(c, st, f);
}

// The same over a canvas, whose own object's groups are in GroupStateOf; nothing when inactive.
template <class F>
void EachGraphic(Canvas& canvas, F&& f) {
  GameObject* go = canvas.gameObject();
  if (!go->activeInHierarchy()) return;
  // This state already includes the groups on the canvas object. Starting EachGraphicFrom at that
  // object would apply them twice, turning an alpha of 0.5 into 0.25, so its graphics are visited
  // here and only the children recurse.
  const detail::GroupState st = detail::GroupStateOf(*go);
  go->ForEachComponent<Graphic>([&](Graphic* g) {
    if (g->enabled()) f(g, st);
  });
  for (Transform* c : go->transform()->children()) EachGraphicFrom(c, st, f);
}

// Recurses to the root before applying anything, which gives GroupsOn the top-down order it needs.
void GroupsFromTop(const Transform* t, detail::GroupState& st) {
  if (!t) return;
  GroupsFromTop(t->parent(), st);
  GroupsOn(*t->gameObject(), st);
}
}  // namespace

// ---------------------------------------------------------------------------------------------
Vector2 ScreenSize() { return Vector2(static_cast<float>(Screen::width()), static_cast<float>(Screen::height())); }

namespace detail {
void Gather(Canvas& canvas, std::vector<DrawItem>& out) {
  EachGraphic(canvas, [&](Graphic* g, const GroupState& st) {
    out.push_back({g, st.alpha, st.blocksRaycasts, st.interactable});
  });
}

GroupState GroupStateOf(const GameObject& object) {
  // From the top down so ignoreParentGroups resets what lies above it.
  GroupState st;
  GroupsFromTop(object.transform(), st);
  return st;
}
}  // namespace detail

// ---------------------------------------------------------------------------------------------
// CanvasScaler
float CanvasScaler::ScaleFor(Vector2 screen) const {
  if (uiScaleMode == ScaleMode::ConstantPixelSize) return scaleFactor > 0 ? scaleFactor : 1.0f;
  // Guards the divisions and logarithms below against zero or negative sizes.
  if (referenceResolution.x <= 0 || referenceResolution.y <= 0 || screen.x <= 0 || screen.y <= 0) return 1.0f;
  const float match = std::clamp(matchWidthOrHeight, 0.0f, 1.0f);
  // Blend in log space so a screen twice as wide and half as tall scales by 1 at match 0.5.
  const float w = std::log2(screen.x / referenceResolution.x);
  const float h = std::log2(screen.y / referenceResolution.y);
  // Match 0 follows the width alone and 1 the height alone. For a 540x960 reference, a 1080x1920
  // screen gives 2; 1080x960 at match 0.5 gives 2^0.5, about 1.41.
  return std::exp2(w + (h - w) * match);
}

// CanvasGroup
void CanvasGroup::SetAlpha(float alpha) { alpha_ = std::clamp(alpha, 0.0f, 1.0f); }

// ---------------------------------------------------------------------------------------------
// Canvas
Canvas::~Canvas() {
  // Repeats the cleanup of OnDisable, so no pointer to this canvas outlives it even if it is
  // destroyed while still registered.
  auto& r = Registry();
  r.erase(std::remove_if(r.begin(), r.end(), [this](const CanvasEntry& e) { return e.canvas == this; }), r.end());
  if (registered_) UnregisterOverlaySource(this);
}

RectTransform* Canvas::rectTransform() const { return dynamic_cast<RectTransform*>(transform()); }

bool Canvas::isRootCanvas() const {
  // A canvas anywhere above makes this one nested, even if that canvas is disabled.
  for (Transform* t = transform()->parent(); t; t = t->parent())
    if (t->gameObject()->GetComponent<Canvas>()) return false;
  return true;
}

void Canvas::Awake() {
  if (!rectTransform())
    Log::Warningf("ui: canvas '{}' has no RectTransform; add {{\"component\": \"RectTransform\"}} first",
                  gameObject()->name());
  RefreshLayout();
}

void Canvas::OnEnable() {
  Registry().push_back({this, nextSerial++});
  // Only a root canvas is an overlay source, as its walk also reaches the graphics of canvases
  // nested in it. registered_ remembers the outcome, so unregistering does not depend on a
  // hierarchy that may have changed since.
  if (isRootCanvas()) {
    RegisterOverlaySource(this);
    registered_ = true;
  }
  RefreshLayout();
}

void Canvas::OnDisable() {
  auto& r = Registry();
  r.erase(std::remove_if(r.begin(), r.end(), [this](const CanvasEntry& e) { return e.canvas == this; }), r.end());
  if (registered_) UnregisterOverlaySource(this);
  registered_ = false;
}

std::vector<Canvas*> Canvas::ActiveCanvases() {
  std::vector<CanvasEntry> entries;
  for (const CanvasEntry& e : Registry())
    if (e.canvas->isRootCanvas() && e.canvas->gameObject()->activeInHierarchy()) entries.push_back(e);
  // Sorts a copy, lowest sortingOrder first, and leaves the registry in order of enabling.
  std::stable_sort(entries.begin(), entries.end(), [](const CanvasEntry& a, const CanvasEntry& b) {
    if (a.canvas->sortingOrder != b.canvas->sortingOrder) return a.canvas->sortingOrder < b.canvas->sortingOrder;
    return a.serial < b.serial;
  });
  std::vector<Canvas*> out;
  for (const auto& e : entries) out.push_back(e.canvas);
  return out;
}

void Canvas::RefreshLayout() {
  RectTransform* rt = rectTransform();
  if (!rt || !isRootCanvas()) {
    // A nested canvas keeps its own rect and copies the scale of the canvas above it. A root
    // without a RectTransform finds none and keeps its previous factor.
    if (Canvas* parent = transform()->parent() ? transform()->parent()->gameObject()->GetComponentInParent<Canvas>() : nullptr)
      scaleFactor_ = parent->scaleFactor();
    return;
  }
  const Vector2 screen = ScreenSize();
  const CanvasScaler* scaler = GetComponent<CanvasScaler>();
  float k = scaler && scaler->enabled() ? scaler->ScaleFor(screen) : 1.0f;
  // Written as !(k > 0) so that NaN is caught as well; k is a divisor below.
  if (!(k > 0) || !std::isfinite(k)) k = 1;
  scaleFactor_ = k;
  rt->SetLocalScale(Vector3(k, k, 1));
  rt->SetAnchorMin(Vector2(0));
  rt->SetAnchorMax(Vector2(0));
  rt->SetPivot(Vector2(0.5f));
  // The size is in canvas units: a 1080x1920 screen at k = 2 gives 540x960, which the local scale
  // brings back to full screen. The position is in pixels.
  rt->SetSizeDelta(screen / k);
  rt->SetAnchoredPosition(screen * 0.5f);
}

void Canvas::CollectOverlay(std::vector<OverlayBatch>& out) {
  // Laying out before each collection lets a changed screen size or scaler setting take effect.
  RefreshLayout();
  std::vector<detail::DrawItem> items;
  detail::Gather(*this, items);
  MeshBuilder mesh;
  for (const detail::DrawItem& item : items) {
    Graphic* g = item.graphic;
    if (!g->rectTransform()) continue;
    mesh.vertices.clear();
    mesh.indices.clear();
    g->PopulateMesh(mesh, scaleFactor_);
    if (mesh.indices.empty()) continue;
    const Color tint = g->tint();
    const float alpha = item.alpha * tint.a;
    if (alpha <= 0) continue;  // invisible; it still takes the pointer (see Raycast)
    const Texture* tex = g->mainTexture();
    // Only neighbours in drawing order share a batch, since merging across others would change
    // what covers what: textures A, A, B, A make three batches. The first graphic may continue a
    // batch already in `out`.
    if (out.empty() || out.back().texture != tex || out.back().clip) {
      out.emplace_back();
      out.back().texture = tex;
    }
    OverlayBatch& b = out.back();
    // Mesh indices start at 0 for each graphic; if the batch already holds 4 vertices, 0, 1, 2
    // become 4, 5, 6.
    const auto base = static_cast<std::uint32_t>(b.vertices.size());
    const Matrix4& m = g->transform()->localToWorldMatrix();
    for (OverlayVertex v : mesh.vertices) {
      v.position = Vector2(m * Vector4(v.position, 0, 1));
      v.color = Color(v.color.r * tint.r, v.color.g * tint.g, v.color.b * tint.b, v.color.a * alpha);
      b.vertices.push_back(v);
    }
    for (std::uint32_t i : mesh.indices) b.indices.push_back(base + i);
  }
}

void Canvas::Raycast(Vector2 p, std::vector<RaycastResult>& out) {
  RefreshLayout();
  // Hits are tested in drawing order and listed top-most first, without a list of every graphic.
  const std::size_t first = out.size();
  EachGraphic(*this, [&](Graphic* g, const detail::GroupState& st) {
    if (!g->raycastTarget || !st.blocksRaycasts) return;
    RectTransform* rt = g->rectTransform();
    if (!rt || !rt->ContainsScreenPoint(p)) return;
    // Non-interactable graphics are listed too, with the flag passed on, so they still cover what
    // lies beneath them.
    out.push_back({g, g->gameObject(), this, st.interactable});
  });
  // Reverses only the hits added by this call; results already in `out` keep their places.
  std::reverse(out.begin() + static_cast<std::ptrdiff_t>(first), out.end());
}

}  // namespace engine::ui
