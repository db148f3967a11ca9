#pragma once
// Camera: draws the scene from its transform, looking along its own +z with +x to the right and
// +y up on screen. Orthographic cameras show `orthographicSize` world units from the centre to the
// top edge; perspective ones a vertical `fieldOfView` in degrees. The aspect is the screen's (or
// the target texture's) width over height, read at each call, so conversions follow a resize.
#include <vector>

#include "engine/core/core.h"
#include "engine/render/render_texture.h"

namespace engine {

enum class CameraClearFlags { SolidColor, Depth, Nothing };

class Camera : public Component {
  ENGINE_OBJECT(Camera)

 public:
  bool orthographic = false;
  float orthographicSize = 5;  // world units, centre to top edge
  float fieldOfView = 60;      // degrees, vertical
  float nearClipPlane = 0.3f;  // world units along +z; must be > 0 and < farClipPlane
  float farClipPlane = 1000;
  Color backgroundColor{0.19f, 0.3f, 0.47f, 1};
  CameraClearFlags clearFlags = CameraClearFlags::SolidColor;
  float depth = 0;      // cameras draw in ascending depth
  int cullingMask = -1;  // bit per layer; objects on layers whose bit is clear are not drawn
  Ref<RenderTexture> targetTexture;  // null: the screen

  // The first enabled camera on an active object tagged "MainCamera"; nullptr when there is none.
  static Camera* main();
  // Enabled cameras on active objects, in the order they were enabled.
  static const std::vector<Camera*>& allCameras();

  // Pixels of the target (the screen, or the target texture).
  int pixelWidth() const;
  int pixelHeight() const;
  float aspect() const;

  // OpenGL clip-space projection and the view matrix (flipZ * inverse of the camera's position
  // and rotation; scale is ignored, as the host engine does).
  Matrix4 projectionMatrix() const;
  Matrix4 worldToCameraMatrix() const;

  // Screen pixels (origin bottom-left) to a ray starting on the near plane. z of the input is
  // ignored. For perspective cameras the direction fans out from the camera's position.
  Ray ScreenPointToRay(const Vector3& screen) const;
  // World point to screen pixels; z is the distance in world units in front of the camera
  // (negative behind it).
  Vector3 WorldToScreenPoint(const Vector3& world) const;
  // Screen pixels plus z = distance in front of the camera, to a world point.
  Vector3 ScreenToWorldPoint(const Vector3& screen) const;
  // Viewport coordinates: (0, 0) bottom-left to (1, 1) top-right, z as above.
  Vector3 WorldToViewportPoint(const Vector3& world) const;

  void OnEnable() override;
  void OnDisable() override;

  template <class V>
  void Visit(V& v) {
    Component::Visit(v);
    v("enabled", enabled_);
    v("orthographic", orthographic);
    v("orthographicSize", orthographicSize);
    v("fieldOfView", fieldOfView);
    v("nearClipPlane", nearClipPlane);
    v("farClipPlane", farClipPlane);
    v("backgroundColor", backgroundColor);
    v("clearFlags", clearFlags);
    v("depth", depth);
    v("cullingMask", cullingMask);
    v("targetTexture", targetTexture);
  }

 private:
  // Camera-local point (x right, y up, z forward) for a screen point at local depth z.
  Vector3 ScreenToLocal(const Vector3& screen) const;
  Matrix4 cameraToWorld() const;
};

}  // namespace engine

ENGINE_ENUM_NAMES(engine::CameraClearFlags, {engine::CameraClearFlags::SolidColor, "SolidColor"},
                  {engine::CameraClearFlags::Depth, "Depth"}, {engine::CameraClearFlags::Nothing, "Nothing"})
