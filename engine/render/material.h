#pragma once
// Material: how a mesh is shaded. Colour and optional texture, and one of four shadings:
// Unlit (flat colour), Lit (one directional light plus ambient), Ground, a lit shading for dug
// terrain that darkens towards `deepColor` the further a vertex was pushed along the mesh's local
// +z (into the ground) and lights each triangle by its own face (the renderer derives what it
// needs from the triangles around the vertices that moved and ignores the mesh's normals, so
// digging needs no normal recomputation), and Sphere (below). Materials are shared assets;
// Renderer::material() makes a copy for one object.
//
// Sphere draws the object as a lit ball of diameter 1 in its local space (centred on its origin,
// scaled by its largest axis), traced per pixel on a quad that faces the camera: exactly round at
// any size, with the depth of a real sphere, for two triangles instead of a few hundred. Give it
// the "res:builtin/quad" mesh (corners at +-0.5); the colour is the material's (no texture,
// no vertex colours). Meant for many small balls; a large one costs its square's pixels.
#include <memory>

#include "engine/core/core.h"
#include "engine/render/texture.h"

namespace engine {

enum class Shading { Unlit, Lit, Ground, Sphere };

class Material : public Asset {
  ENGINE_OBJECT(Material)

 public:
  Material() = default;
  explicit Material(Color c, Shading s = Shading::Lit) : color(c), shading(s) {}

  // Multiplies the texture (and vertex colours). Alpha below 1 draws the mesh blended, after the
  // opaque ones.
  Color color = Color::White();
  Ref<Texture> mainTexture;
  // Repeat the texture past the 0..1 range of the mesh's UVs (a seamless texture tiled over a
  // large mesh) instead of stretching its edge pixels, whatever the texture's own `clamp` says.
  bool tileTexture = false;
  Shading shading = Shading::Lit;
  // Ground shading: colour reached at `depthScale` local units of push (typical 0.5..2).
  Color deepColor{0.25f, 0.15f, 0.08f, 1};
  float depthScale = 1;
  // Ground shading: light slopes through normals smoothed over the triangles round each vertex,
  // so a dug edge shades as one curve; off lights each sloped triangle by its own face, which on
  // a grid mesh shows the grid's steps along every curved edge.
  bool smoothGround = false;
  // Skips the triangles facing away from the camera: for closed meshes only (balls, boxes), where
  // they are always hidden, and it halves their triangle work. Open meshes (planes, quads) seen
  // from behind would vanish, so off by default. Mirrored objects (negative scale) are drawn
  // without culling whatever this says.
  bool cullBackFaces = false;

  bool transparent() const { return color.a < 0.999f; }
  // A copy with the same fields, named "<name> (Instance)".
  std::unique_ptr<Material> Clone() const;

  template <class V>
  void Visit(V& v) {
    Asset::Visit(v);
    v("color", color);
    v("mainTexture", mainTexture);
    v("tileTexture", tileTexture);
    v("shading", shading);
    v("deepColor", deepColor);
    v("depthScale", depthScale);
    v("smoothGround", smoothGround);
    v("cullBackFaces", cullBackFaces);
  }
};

}  // namespace engine

ENGINE_ENUM_NAMES(engine::Shading, {engine::Shading::Unlit, "Unlit"}, {engine::Shading::Lit, "Lit"},
                  {engine::Shading::Ground, "Ground"}, {engine::Shading::Sphere, "Sphere"})
