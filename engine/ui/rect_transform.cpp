/*
 * Turns anchors, pivot, size and offset into a local position, and turns direct moves back into an
 * offset. Setters store a field and run ApplyLayout, which places this transform and then the
 * rectangles below it, since their anchor points depend on its size. Sizes are not stored: rect()
 * works them out on demand up the chain of parents. OnTransformChanged is the reverse path, and
 * the applying_, layoutValid_ and appliedLocal_ members let it tell a direct move from the
 * layout's own write.
 */
#include "engine/ui/ui.h"

namespace engine::ui {

namespace {
Vector2 Lerp(Vector2 a, Vector2 b, Vector2 t) { return a + (b - a) * t; }
// Null for a root or under a plain Transform; callers then treat the parent's size as zero.
const RectTransform* ParentRect(const Transform& t) { return dynamic_cast<const RectTransform*>(t.parent()); }
}  // namespace

Rect RectTransform::rect() const {
  const RectTransform* parent = ParentRect(*this);
  const Vector2 parentSize = parent ? parent->rect().size() : Vector2(0);
  // In a parent 800 wide, anchors 0.25 and 0.75 with a sizeDelta of -20 give a width of 380.
  const Vector2 size = parentSize * (anchorMax_ - anchorMin_) + sizeDelta_;
  return {-pivot_.x * size.x, -pivot_.y * size.y, size.x, size.y};
}

Vector2 RectTransform::AnchorReference() const {
  const RectTransform* parent = ParentRect(*this);
  if (!parent) return Vector2(0);
  const Rect pr = parent->rect();
  return pr.min() + pr.size() * Lerp(anchorMin_, anchorMax_, pivot_);
}

void RectTransform::ApplyLayout() {
  const Vector2 want = AnchorReference() + anchoredPosition_;
  layoutValid_ = true;
  // Recorded before the move, with applying_ set, so that a change notice raised by
  // SetLocalPosition does not rewrite anchoredPosition_.
  appliedLocal_ = want;
  applying_ = true;
  SetLocalPosition(Vector3(want, localPosition().z));
  applying_ = false;
  // Children's anchor points depend on this rectangle even when the position did not move.
  std::vector<Transform*> stack(children().begin(), children().end());
  while (!stack.empty()) {
    Transform* t = stack.back();
    stack.pop_back();
    // A nested rectangle lays out its own subtree, so its children are not pushed here; plain
    // transforms are only passed through to reach rectangles below them.
    if (auto* r = dynamic_cast<RectTransform*>(t)) {
      r->ApplyLayout();
    } else {
      stack.insert(stack.end(), t->children().begin(), t->children().end());
    }
  }
}

void RectTransform::OnTransformChanged() {
  // Until the first layout, position changes must not overwrite the anchoredPosition_ loaded from
  // content.
  if (applying_ || !layoutValid_) return;
  const Vector2 local(localPosition());
  if (local == appliedLocal_) return;
  // Moved directly (SetPosition, Translate, a tween): keep the fields in step.
  anchoredPosition_ = local - AnchorReference();
  appliedLocal_ = local;
}

void RectTransform::SetAnchorMin(Vector2 v) {
  if (anchorMin_ == v) return;
  anchorMin_ = v;
  ApplyLayout();
}
void RectTransform::SetAnchorMax(Vector2 v) {
  if (anchorMax_ == v) return;
  anchorMax_ = v;
  ApplyLayout();
}
void RectTransform::SetPivot(Vector2 v) {
  if (pivot_ == v) return;
  pivot_ = v;
  ApplyLayout();
}
void RectTransform::SetSizeDelta(Vector2 v) {
  if (sizeDelta_ == v) return;
  sizeDelta_ = v;
  ApplyLayout();
}
void RectTransform::SetAnchoredPosition(Vector2 v) {
  // Until a first layout has run, even an unchanged value must go through, or the position would
  // not be applied.
  if (anchoredPosition_ == v && layoutValid_) return;
  anchoredPosition_ = v;
  ApplyLayout();
}
void RectTransform::SetSize(Vector2 size) {
  const RectTransform* parent = ParentRect(*this);
  const Vector2 parentSize = parent ? parent->rect().size() : Vector2(0);
  // The inverse of rect(): for a width of 300 in a parent 800 wide with anchors 0 and 0.5,
  // sizeDelta becomes -100.
  SetSizeDelta(size - parentSize * (anchorMax_ - anchorMin_));
}

void RectTransform::GetWorldCorners(Vector3 corners[4]) const {
  const Rect r = rect();
  const Matrix4& m = localToWorldMatrix();
  const Vector2 local[4] = {{r.x, r.y}, {r.x, r.y + r.height}, {r.x + r.width, r.y + r.height}, {r.x + r.width, r.y}};
  for (int i = 0; i < 4; ++i) corners[i] = Vector3(m * Vector4(local[i], 0, 1));
}

bool RectTransform::ContainsScreenPoint(Vector2 p) const {
  const Matrix4& m = localToWorldMatrix();
  // Solve for the local point in the rectangle's plane that lands on (p.x, p.y).
  const Vector3 origin(m[3]), ax(m[0]), ay(m[1]);
  const float det = ax.x * ay.y - ax.y * ay.x;
  // Scaled to nothing or seen edge-on, the rectangle has no area on screen, so no point hits it
  // and the division below is avoided.
  if (std::abs(det) < 1e-12f) return false;
  const Vector2 d = p - Vector2(origin);
  // Cramer's rule on the two axes. With scale 2 and origin (100, 50), the point (110, 60) becomes
  // local (5, 5).
  const Vector2 local((d.x * ay.y - d.y * ay.x) / det, (ax.x * d.y - ax.y * d.x) / det);
  return rect().Contains(local);
}

}  // namespace engine::ui
