// Graphics: the geometry of images (simple and filled), raw images and texts.
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "engine/ui/detail/ui_local.h"

namespace engine::ui {

// Taking base before the pushes keeps the indices relative to this quad when the mesh already
// holds geometry. Corners go bottom-left, top-left, top-right, bottom-right, split along the
// diagonal from the first to the third: after 4 existing vertices the indices are 4, 5, 6 and 4,
// 6, 7.
void MeshBuilder::AddQuad(Vector2 min, Vector2 max, Vector2 uvMin, Vector2 uvMax, Color color) {
  const auto base = static_cast<std::uint32_t>(vertices.size());
  vertices.push_back({{min.x, min.y}, {uvMin.x, uvMin.y}, color});
  vertices.push_back({{min.x, max.y}, {uvMin.x, uvMax.y}, color});
  vertices.push_back({{max.x, max.y}, {uvMax.x, uvMax.y}, color});
  vertices.push_back({{max.x, min.y}, {uvMax.x, uvMin.y}, color});
  for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) indices.push_back(base + i);
}

void MeshBuilder::AddTriangle(const OverlayVertex& a, const OverlayVertex& b, const OverlayVertex& c) {
  const auto base = static_cast<std::uint32_t>(vertices.size());
  vertices.push_back(a);
  vertices.push_back(b);
  vertices.push_back(c);
  for (std::uint32_t i : {0u, 1u, 2u}) indices.push_back(base + i);
}

RectTransform* Graphic::rectTransform() const { return dynamic_cast<RectTransform*>(transform()); }

Canvas* Graphic::canvas() const { return gameObject()->GetComponentInParent<Canvas>(); }

// ---------------------------------------------------------------------------------------------
// Image
void Image::SetFillAmount(float amount) {
  // std::clamp passes NaN through unchanged, so non-finite input is caught first; infinity
  // therefore also gives 0, not 1.
  if (!std::isfinite(amount)) amount = 0;
  fillAmount_ = std::clamp(amount, 0.0f, 1.0f);
}

namespace {
// The part of the rectangle swept by a hand turning from the `origin` edge's midpoint through
// `fill` of a full turn, as a triangle fan around the centre. Angles are measured in the unit
// square [-1, 1]^2 so a quarter turn always reaches exactly a corner-to-corner quarter.
void RadialFill(MeshBuilder& mesh, const Rect& r, float fill, int origin, bool clockwise, Color color) {
  static const Vector2 kStarts[4] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};  // bottom, right, top, left
  // fillOrigin is a plain int that content files can set, so it is clamped to stay inside the
  // table.
  const Vector2 s = kStarts[std::clamp(origin, 0, 3)];
  const float sign = clockwise ? 1.0f : -1.0f;
  const float twoPi = 2 * std::numbers::pi_v<float>;
  const float sweep = fill * twoPi;
  // Rotation by `a` in the fill direction (clockwise on a y-up screen when sign is 1).
  auto rotate = [&](float a) {
    // From the bottom start (0, -1), a clockwise quarter turn gives (-1, 0), the left edge's
    // midpoint.
    const float c = std::cos(a), sn = std::sin(a) * sign;
    return Vector2(s.x * c + s.y * sn, -s.x * sn + s.y * c);
  };
  auto angleOf = [&](Vector2 d) {
    // Signed angle from the start direction to d, from the cross and dot products, then turned
    // into the distance travelled in the fill direction, 0 up to a full turn. Clockwise from the
    // bottom, corner (-1, -1) is at 45 degrees and (1, -1) at 315.
    const float ccw = std::atan2(s.x * d.y - s.y * d.x, s.x * d.x + s.y * d.y);
    float a = -ccw * sign;
    if (a < 0) a += twoPi;
    return a;
  };
  // Dividing by the larger coordinate pushes a direction out to the square's edge, so the fan's
  // outer side follows the rectangle, not a circle.
  auto onSquare = [](Vector2 d) { return d / std::max(std::abs(d.x), std::abs(d.y)); };

  std::vector<std::pair<float, Vector2>> points{{0.0f, s}};
  for (Vector2 corner : {Vector2(-1, -1), Vector2(-1, 1), Vector2(1, 1), Vector2(1, -1)}) {
    const float a = angleOf(corner);
    // Only corners the hand has already passed join the outline. Clockwise from the bottom with
    // fill 0.25, the points are (0, -1), (-1, -1) and (-1, 0): two triangles covering the
    // lower-left quarter.
    if (a < sweep) points.push_back({a, corner});
  }
  // The corner list has a fixed order, but the hand meets the corners in an order set by origin
  // and direction. The start point has angle 0 and stays first.
  std::sort(points.begin(), points.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  points.push_back({sweep, fill >= 1 ? s : onSquare(rotate(sweep))});

  auto vertex = [&](Vector2 p) {
    // The same 0..1 fraction places the vertex and samples the texture, so a partial fill uncovers
    // the image without squeezing it.
    const Vector2 t = (p + Vector2(1)) * 0.5f;
    return OverlayVertex{r.min() + t * r.size(), t, color};
  };
  const OverlayVertex centre = vertex(Vector2(0));
  for (std::size_t i = 0; i + 1 < points.size(); ++i)
    mesh.AddTriangle(centre, vertex(points[i].second), vertex(points[i + 1].second));
}
}  // namespace

void Image::PopulateMesh(MeshBuilder& mesh, float) {
  RectTransform* rt = rectTransform();
  if (!rt) return;
  const Rect r = rt->rect();
  const Color c = color();
  // The visitor receives fillAmount_ directly, without SetFillAmount's clamp, so this test and the
  // one for zero also cover values outside 0..1.
  if (type == ImageType::Simple || fillAmount_ >= 1) {
    mesh.AddQuad(r.min(), r.max(), Vector2(0), Vector2(1), c);
    return;
  }
  if (fillAmount_ <= 0) return;
  const float f = fillAmount_;
  switch (fillMethod) {
    case FillMethod::Horizontal: {
      const bool fromRight = fillOrigin == 1;
      // Position and u are cut by the same fraction. With x = -100, width 200 and f = 0.25 from
      // the right, the quad spans 50 to 100 and u spans 0.75 to 1. Any origin other than 1 fills
      // from the left.
      const float x0 = fromRight ? r.x + r.width * (1 - f) : r.x;
      const float x1 = fromRight ? r.x + r.width : r.x + r.width * f;
      const float u0 = fromRight ? 1 - f : 0, u1 = fromRight ? 1 : f;
      mesh.AddQuad({x0, r.y}, {x1, r.y + r.height}, {u0, 0}, {u1, 1}, c);
      break;
    }
    case FillMethod::Vertical: {
      const bool fromTop = fillOrigin == 1;
      const float y0 = fromTop ? r.y + r.height * (1 - f) : r.y;
      const float y1 = fromTop ? r.y + r.height : r.y + r.height * f;
      const float v0 = fromTop ? 1 - f : 0, v1 = fromTop ? 1 : f;
      mesh.AddQuad({r.x, y0}, {r.x + r.width, y1}, {0, v0}, {1, v1}, c);
      break;
    }
    case FillMethod::Radial360:
      RadialFill(mesh, r, f, fillOrigin, fillClockwise, c);
      break;
  }
}

// ---------------------------------------------------------------------------------------------
// RawImage
void RawImage::PopulateMesh(MeshBuilder& mesh, float) {
  RectTransform* rt = rectTransform();
  if (!rt) return;
  const Rect r = rt->rect();
  // uvRect changes only the sampling; the quad still covers the whole rectangle, so a uvRect of
  // {0, 0, 0.5, 1} stretches the texture's left half across it.
  mesh.AddQuad(r.min(), r.max(), uvRect.min(), uvRect.max(), color());
}

// ---------------------------------------------------------------------------------------------
// Text
Font* Text::activeFont() const {
  if (Font* f = font.get()) return f;
  return Font::Default();
}

const Texture* Text::mainTexture() const {
  Font* f = activeFont();
  return f ? f->atlas() : nullptr;
}

const TextLayout& Text::layout(float pixelsPerUnit) {
  Font* f = activeFont();
  RectTransform* rt = rectTransform();
  // The key gathers every input of the layout, in the order of Key's members because this is
  // aggregate initialization. A new input must be added to both, or a change to it would leave a
  // stale layout.
  Key k{text_, f, fontSize, alignment, richText, horizontalOverflow, lineSpacing, pixelsPerUnit,
        rt ? rt->rect().size() : Vector2(0), f ? f->atlasGeneration() : 0};
  if (k == key_) return layout_;
  // Without a font the layout stays empty, and that empty result is cached too.
  layout_ = {};
  if (f) {
    TextStyle style;
    style.fontSize = static_cast<float>(fontSize);
    style.alignment = alignment;
    style.richText = richText;
    style.wrap = horizontalOverflow == HorizontalWrapMode::Wrap;
    style.lineSpacing = lineSpacing;
    style.pixelsPerUnit = pixelsPerUnit;
    layout_ = f->Layout(text_, style, k.box);
    // Storing the generation read before the layout would make the next call miss the cache and
    // lay out the same text again.
    k.generation = f->atlasGeneration();  // laying out may have repacked the atlas
  }
  key_ = std::move(k);
  return layout_;
}

void Text::PopulateMesh(MeshBuilder& mesh, float pixelsPerUnit) {
  RectTransform* rt = rectTransform();
  if (!rt) return;
  // Quads are measured from the rectangle's bottom-left corner, while mesh units start at the
  // pivot: with width 100 and pivot 0.5, x shifts by -50.
  const Vector2 origin = rt->rect().min();
  const Color c = color();
  for (const TextQuad& q : layout(pixelsPerUnit).quads) {
    // Tagged colours replace the text colour but still fade with it.
    const Color qc = q.tagged ? Color(q.color.r, q.color.g, q.color.b, q.color.a * c.a)
                              : Color(q.color.r * c.r, q.color.g * c.g, q.color.b * c.b, q.color.a * c.a);
    mesh.AddQuad(origin + q.min, origin + q.max, q.uvMin, q.uvMax, qc);
  }
}

}  // namespace engine::ui
