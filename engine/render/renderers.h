#pragma once
// Drawing components: MeshFilter + MeshRenderer (a mesh with a material), SpriteRenderer (a
// textured quad), TextMesh (3D text) and Light (the directional light of lit materials).
// Renderers draw while enabled on an active object; the renderer subsystem collects them each
// frame, so nothing needs registering by hand.
#include <memory>
#include <string>

#include "engine/core/core.h"
#include "engine/render/detail/draw_list.h"
#include "engine/render/font.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"

namespace engine {

class Renderer : public Component, public detail::Drawable {
 public:
  // The material this renderer draws with: its own copy when material() made one, else the
  // shared asset. May be null (the renderer then draws with a white unlit default).
  Material* sharedMaterial() const { return instance_ ? instance_.get() : material_.get(); }
  // Assigns a shared material and drops any per-object copy (what "renderer.material = m" means).
  void SetSharedMaterial(Material* material);
  void SetMaterial(Material* material) { SetSharedMaterial(material); }
  // This object's own copy of its material, made on first access; changing it affects only this
  // renderer. Shared renderers with per-object copies are not drawn instanced together.
  Material* material();

  int sortingOrder = 0;  // among blended draws: higher draws later (on top)
  // Part of the camera's background: drawn before everything else into a picture the renderer
  // keeps and copies under each frame, redrawn only inside the screen area where its mesh
  // changed (moved vertices, other drawing triangles), or whole when the camera, the light, the
  // screen or a background object's mesh, material or place changes. For large still meshes
  // behind everything else (dug terrain, a backdrop): everything not in the background draws
  // after all of it, so it must not lie behind a background object's blended pixels. Mesh
  // renderers only.
  bool background = false;

  GameObject* drawableObject() const override { return gameObject(); }
  const Texture* image() const override;
  void OnEnable() override;
  void OnDisable() override;

  template <class V>
  void Visit(V& v) {
    Component::Visit(v);
    v("enabled", enabled_);
    v("material", material_);
    v("sortingOrder", sortingOrder);
    v("background", background);
  }

 protected:
  Ref<Material> material_;
  std::unique_ptr<Material> instance_;
};

class MeshFilter : public Component {
  ENGINE_OBJECT(MeshFilter)

 public:
  // The mesh drawn: the object's own copy once mesh() made one, else the shared asset.
  Mesh* sharedMesh() const { return instance_ ? instance_.get() : mesh_.get(); }
  // Drops any copy and draws `mesh` (not owned).
  void SetSharedMesh(Mesh* mesh);
  // This object's own copy of the mesh, made on first access from the shared one (an empty mesh
  // when there is none), so rewriting its vertices never changes the shared asset.
  Mesh* mesh();
  // Takes ownership of a mesh made at run time and draws it as this object's own.
  void SetMesh(std::unique_ptr<Mesh> mesh);

  template <class V>
  void Visit(V& v) {
    Component::Visit(v);
    v("mesh", mesh_);
  }

 private:
  Ref<Mesh> mesh_;
  std::unique_ptr<Mesh> instance_;
};

class MeshRenderer : public Renderer {
  ENGINE_OBJECT(MeshRenderer)

 public:
  void CollectDraws(const detail::ViewInfo& view, detail::DrawList& out) override;

  template <class V>
  void Visit(V& v) {
    Renderer::Visit(v);
  }
};

// A textured quad in the object's x-y plane, facing -z. Size in world units: `size` when set,
// else the texture's pixels / pixelsPerUnit. The material (optional) only tints.
class SpriteRenderer : public Renderer {
  ENGINE_OBJECT(SpriteRenderer)

 public:
  Ref<Texture> sprite;
  Color color = Color::White();
  Vector2 size{0};
  float pixelsPerUnit = 100;
  bool flipX = false, flipY = false;

  Vector2 worldSize() const;
  void CollectDraws(const detail::ViewInfo& view, detail::DrawList& out) override;
  const Texture* image() const override { return sprite.get(); }

  template <class V>
  void Visit(V& v) {
    Renderer::Visit(v);
    v("sprite", sprite);
    v("color", color);
    v("size", size);
    v("pixelsPerUnit", pixelsPerUnit);
    v("flipX", flipX);
    v("flipY", flipY);
  }
};

// 3D text in the object's x-y plane, readable from a camera looking along +z. One layout unit is
// characterSize / 10 world units, so fontSize 10 at characterSize 1 gives letters one unit per em.
// `anchor` places the text around the object's origin. Font: `font`, else the bundled DejaVu Sans.
class TextMesh : public Renderer {
  ENGINE_OBJECT(TextMesh)

 public:
  const std::string& text() const { return text_; }
  void SetText(std::string text);

  Ref<Font> font;
  float fontSize = 10;
  float characterSize = 1;
  TextAnchor anchor = TextAnchor::MiddleCenter;
  Color color = Color::White();
  bool richText = true;
  float lineSpacing = 1;

  // The last layout drawn, in layout units (for tests and tools).
  const TextLayout& layout();
  void CollectDraws(const detail::ViewInfo& view, detail::DrawList& out) override;

  template <class V>
  void Visit(V& v) {
    Renderer::Visit(v);
    v("text", text_);
    v("font", font);
    v("fontSize", fontSize);
    v("characterSize", characterSize);
    v("anchor", anchor);
    v("color", color);
    v("richText", richText);
    v("lineSpacing", lineSpacing);
  }

 private:
  Font* ActiveFont() const;
  std::string text_;
  TextLayout layout_;
  std::string laidText_;
  TextStyle laidStyle_;
  const Font* laidFont_ = nullptr;
  bool laidOnce_ = false;
};

// The light of lit and ground materials: shines along its transform's +z. Without an enabled
// light, lit materials get a soft default light from the upper left of the view.
class Light : public Component {
  ENGINE_OBJECT(Light)

 public:
  Color color = Color::White();
  float intensity = 1;
  Color ambient{0.35f, 0.35f, 0.38f, 1};

  static Light* current();
  void OnEnable() override;
  void OnDisable() override;

  template <class V>
  void Visit(V& v) {
    Component::Visit(v);
    v("enabled", enabled_);
    v("color", color);
    v("intensity", intensity);
    v("ambient", ambient);
  }
};

}  // namespace engine
