// Drawing components: materials, mesh filters and renderers, sprites, 3D text and lights.
#include "engine/render/renderers.h"

#include <algorithm>

#include "engine/render/render.h"

namespace engine {

// Turns enabled scene components into draw items that each camera pass sorts and draws. Renderers
// add themselves to one shared list while enabled, and CollectDraws on each appends meshes or
// quads to the pass's DrawList. Materials and meshes stay shared until material() or mesh() is
// called, which makes a copy owned by that component, so edits do not reach other users of the
// asset. Lights keep a list of their own, whose first entry is the current light.
std::unique_ptr<Material> Material::Clone() const {
  auto m = std::make_unique<Material>();
  CopyFields(const_cast<Material&>(*this), *m);
  m->SetName(name() + " (Instance)");
  return m;
}

namespace detail {
namespace {
// The list holds plain pointers and owns nothing, so a drawable must be unregistered before it is
// destroyed. Being a local static, it exists from the first call on.
std::vector<Drawable*>& LiveDrawables() {
  static std::vector<Drawable*> list;
  return list;
}
}  // namespace
void RegisterDrawable(Drawable* d) {
  auto& l = LiveDrawables();
  // A second registration is ignored, or the object would be drawn twice. The list's order also
  // matters: it settles ties in the renderer's stable sorts.
  if (std::find(l.begin(), l.end(), d) == l.end()) l.push_back(d);
}
void UnregisterDrawable(Drawable* d) { std::erase(LiveDrawables(), d); }
// This is the live list, not a copy, so registering or unregistering while looping over it would
// invalidate the loop.
const std::vector<Drawable*>& Drawables() { return LiveDrawables(); }
}  // namespace detail

// ---------------------------------------------------------------------------------------------
// Renderer

void Renderer::SetSharedMaterial(Material* material) {
  // This destroys the private copy, so a pointer obtained earlier from material() must not be used
  // afterwards.
  instance_.reset();
  material_ = material;
}

Material* Renderer::material() {
  // The first call makes the copy and later calls return the same one. With no shared material it
  // starts from a blank one, named "Cup material" on an object called "Cup".
  if (!instance_) {
    instance_ = material_ ? material_->Clone() : std::make_unique<Material>();
    if (!material_) instance_->SetName(gameObject() ? gameObject()->name() + " material" : "material");
  }
  return instance_.get();
}

void Renderer::OnEnable() { detail::RegisterDrawable(this); }
void Renderer::OnDisable() { detail::UnregisterDrawable(this); }

// ---------------------------------------------------------------------------------------------
// MeshFilter / MeshRenderer

void MeshFilter::SetSharedMesh(Mesh* mesh) {
  // As with materials, the private mesh is destroyed here and pointers from mesh() become invalid.
  instance_.reset();
  mesh_ = mesh;
}

Mesh* MeshFilter::mesh() {
  if (!instance_) {
    instance_ = mesh_ ? mesh_->Clone() : std::make_unique<Mesh>();
    if (!mesh_) instance_->SetName(gameObject() ? gameObject()->name() + " mesh" : "mesh");
  }
  return instance_.get();
}

void MeshFilter::SetMesh(std::unique_ptr<Mesh> mesh) {
  // The component takes ownership and forgets the shared mesh. Passing null leaves both empty, so
  // the next mesh() call creates an empty mesh.
  instance_ = std::move(mesh);
  mesh_ = nullptr;
}

namespace {
Material* DefaultMaterial() {
  static Ref<Material> fallback;  // per engine, like every asset
  if (!fallback) {
    auto m = std::make_unique<Material>(Color::White(), Shading::Unlit);
    // The reference is taken before the move below hands ownership to Resources; after that, m is
    // null.
    fallback = m.get();
    Resources::Add("builtin/DefaultMaterial", std::move(m));
  }
  return fallback.get();
}

// This is depth along the view axis, not straight-line distance: a point 4 ahead and 3 to the
// right gives 4, and one behind the camera is negative.
float DistanceAlong(const detail::ViewInfo& view, const Vector3& p) { return glm::dot(p - view.position, view.forward); }
}  // namespace

const Texture* Renderer::image() const {
  const Material* m = sharedMaterial();
  return m ? m->mainTexture.get() : nullptr;
}

void MeshRenderer::CollectDraws(const detail::ViewInfo& view, detail::DrawList& out) {
  auto* filter = GetComponent<MeshFilter>();
  Mesh* mesh = filter ? filter->sharedMesh() : nullptr;
  if (!mesh || mesh->triangles().empty()) return;
  Material* m = sharedMaterial();
  if (!m) m = DefaultMaterial();
  detail::MeshDraw d{mesh, m, transform()->localToWorldMatrix()};
  // A lambda, so that opaque meshes, which are not sorted by depth, skip the work. It uses the
  // centre of the bounds, as a mesh's origin may lie far from its geometry.
  auto distance = [&] { return DistanceAlong(view, Vector3(d.model * Vector4(mesh->bounds().center, 1))); };
  if (background) {
    const bool blended = m->transparent();
    out.background.push_back({d, blended, sortingOrder, blended ? distance() : 0.0f});
  } else if (m->transparent()) {
    // The item stores the index its mesh is about to get, so it must be added before the push
    // below; the other way round it would point one past the mesh.
    out.transparent.push_back({true, out.blendedMeshes.size(), sortingOrder, distance()});
    out.blendedMeshes.push_back(d);
  } else {
    out.opaque.push_back(d);
  }
}

// ---------------------------------------------------------------------------------------------
// Sprites and text: flat quads in the object's x-y plane

namespace {
void AddQuad(detail::QuadDraw& q, const Matrix4& m, Vector2 lo, Vector2 hi, Vector2 uvLo, Vector2 uvHi, Color c) {
  // Indices count from the quad's first vertex, because a text puts many quads into one draw: the
  // second has base 4 and uses 4, 5, 6 and 4, 6, 7.
  const auto base = static_cast<std::uint32_t>(q.vertices.size());
  auto at = [&](float x, float y) { return Vector3(m * Vector4(x, y, 0, 1)); };
  q.vertices.push_back({at(lo.x, lo.y), {uvLo.x, uvLo.y}, c});
  q.vertices.push_back({at(hi.x, lo.y), {uvHi.x, uvLo.y}, c});
  q.vertices.push_back({at(hi.x, hi.y), {uvHi.x, uvHi.y}, c});
  q.vertices.push_back({at(lo.x, hi.y), {uvLo.x, uvHi.y}, c});
  q.indices.insert(q.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
}

Color Multiply(Color a, Color b) { return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a}; }
}  // namespace

Vector2 SpriteRenderer::worldSize() const {
  // An explicit size counts only when both sides are positive; otherwise the texture decides. At
  // 100 pixels per unit, a 200 by 100 texture measures 2 by 1 units.
  if (size.x > 0 && size.y > 0) return size;
  const Texture* t = sprite.get();
  if (!t || t->width() == 0) return Vector2(1);
  const float ppu = pixelsPerUnit > 0 ? pixelsPerUnit : 100;
  return Vector2(t->width() / ppu, t->height() / ppu);
}

void SpriteRenderer::CollectDraws(const detail::ViewInfo& view, detail::DrawList& out) {
  const Matrix4& m = transform()->localToWorldMatrix();
  const Vector2 half = worldSize() * 0.5f;
  Color c = color;
  if (Material* mat = sharedMaterial()) c = Multiply(c, mat->color);
  auto& q = out.AddQuads(DistanceAlong(view, transform()->position()), sortingOrder);
  q.texture = sprite.get();
  // Seen from a camera looking along +z, local +x is screen right: the texture reads unmirrored.
  Vector2 uvLo(flipX ? 1 : 0, flipY ? 1 : 0), uvHi(flipX ? 0 : 1, flipY ? 0 : 1);
  // The quad is centred on the object's origin. Flipping swaps only the texture coordinates, so
  // the corners and their winding stay the same.
  AddQuad(q, m, -half, half, uvLo, uvHi, c);
}

void TextMesh::SetText(std::string text) { text_ = std::move(text); }

Font* TextMesh::ActiveFont() const { return font ? font.get() : Font::Default(); }

const TextLayout& TextMesh::layout() {
  Font* f = ActiveFont();
  if (!f) {
    layout_ = TextLayout{};
    return layout_;
  }
  TextStyle style;
  style.fontSize = fontSize > 0 ? fontSize : 10;
  style.color = Color::White();  // tinted per vertex; the layout colour carries <color> tags
  style.alignment = anchor;
  style.richText = richText;
  style.wrap = false;
  style.lineSpacing = lineSpacing;
  // Rasterise at about 64 pixels per em whatever the world size: crisp up close, cheap far away.
  style.pixelsPerUnit = 64.0f / style.fontSize;
  // The layout is reused while its inputs are unchanged. Colour and wrap are fixed above and
  // pixelsPerUnit follows from fontSize, so they need no comparison. The atlas generation does:
  // once the atlas changes, the stored texture coordinates may no longer fit.
  const bool same = laidOnce_ && laidFont_ == f && laidText_ == text_ && laidStyle_.fontSize == style.fontSize &&
                    laidStyle_.alignment == style.alignment && laidStyle_.richText == style.richText &&
                    laidStyle_.lineSpacing == style.lineSpacing && layout_.atlasGeneration == f->atlasGeneration();
  if (!same) {
    layout_ = f->Layout(text_, style);
    laidText_ = text_;
    laidStyle_ = style;
    laidFont_ = f;
    laidOnce_ = true;
  }
  return layout_;
}

void TextMesh::CollectDraws(const detail::ViewInfo& view, detail::DrawList& out) {
  if (text_.empty()) return;
  const TextLayout& l = layout();
  Font* f = ActiveFont();
  if (!f || l.quads.empty()) return;
  Color tint = color;
  if (Material* mat = sharedMaterial()) tint = Multiply(tint, mat->color);
  // The scale is applied before the object's transform: with characterSize 1, a quad 10 layout
  // units tall is 1 unit tall in object space.
  const Matrix4 m = transform()->localToWorldMatrix() * glm::scale(Matrix4(1), Vector3(characterSize * 0.1f));
  auto& q = out.AddQuads(DistanceAlong(view, transform()->position()), sortingOrder);
  q.texture = f->atlas();
  // The tint is applied here rather than in the layout, so a colour change does not cause a new
  // layout.
  for (const TextQuad& g : l.quads) AddQuad(q, m, g.min, g.max, g.uvMin, g.uvMax, Multiply(g.color, tint));
}

// ---------------------------------------------------------------------------------------------
// Light

namespace {
std::vector<Light*>& Lights() {
  static std::vector<Light*> lights;
  return lights;
}
}  // namespace

// The light enabled earliest wins, and when it is disabled the next in line takes over. Null makes
// the renderer use its default direction.
Light* Light::current() { return Lights().empty() ? nullptr : Lights().front(); }
void Light::OnEnable() {
  if (std::find(Lights().begin(), Lights().end(), this) == Lights().end()) Lights().push_back(this);
}
void Light::OnDisable() { std::erase(Lights(), this); }

}  // namespace engine
