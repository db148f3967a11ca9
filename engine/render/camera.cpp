// Camera maths. Everything goes through the camera-local frame (x right, y up, z forward) so the
// projection used for drawing and the screen conversions cannot disagree.
#include "engine/render/camera.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/render/screen.h"

namespace engine {
namespace {
// Cameras in the order they were enabled. The pointers own nothing, so a camera has to go through
// OnDisable before it is destroyed, or main() would follow a dangling pointer.
std::vector<Camera*>& Live() {
  static std::vector<Camera*> cameras;
  return cameras;
}
}  // namespace

void Camera::OnEnable() {
  // The search keeps a repeated OnEnable from listing a camera twice.
  if (std::find(Live().begin(), Live().end(), this) == Live().end()) Live().push_back(this);
}
void Camera::OnDisable() { std::erase(Live(), this); }

Camera* Camera::main() {
  for (Camera* c : Live())
    if (c->CompareTag("MainCamera")) return c;
  return nullptr;
}

const std::vector<Camera*>& Camera::allCameras() { return Live(); }

int Camera::pixelWidth() const {
  // At least 1, so a texture with a zero size cannot make aspect() or ScreenToLocal divide by
  // zero.
  if (RenderTexture* t = targetTexture.get()) return std::max(1, t->requestedWidth);
  return Screen::width();
}
int Camera::pixelHeight() const {
  if (RenderTexture* t = targetTexture.get()) return std::max(1, t->requestedHeight);
  return Screen::height();
}
float Camera::aspect() const { return static_cast<float>(pixelWidth()) / static_cast<float>(pixelHeight()); }

Matrix4 Camera::cameraToWorld() const {
  const Transform* t = transform();
  // The rotation applies first, then the move to the camera's position. Without scale, local
  // lengths stay in world units.
  return glm::translate(Matrix4(1), t->position()) * glm::mat4_cast(t->rotation());
}

Matrix4 Camera::worldToCameraMatrix() const {
  // OpenGL looks along -z while the local frame looks along +z, so z is flipped after the inverse:
  // a point 5 units ahead gets view z -5.
  return glm::scale(Matrix4(1), Vector3(1, 1, -1)) * glm::inverse(cameraToWorld());
}

Matrix4 Camera::projectionMatrix() const {
  const float a = aspect();
  // With size 5 and aspect 2 the box spans -10..10 across and -5..5 up.
  if (orthographic) return glm::ortho(-orthographicSize * a, orthographicSize * a, -orthographicSize, orthographicSize,
                                      nearClipPlane, farClipPlane);
  return glm::perspective(glm::radians(fieldOfView), a, nearClipPlane, farClipPlane);
}

Vector3 Camera::ScreenToLocal(const Vector3& screen) const {
  // Pixels 0..width become -1..1: x = 600 of 800 gives 0.5.
  const float nx = screen.x / pixelWidth() * 2 - 1;
  const float ny = screen.y / pixelHeight() * 2 - 1;
  const float a = aspect();
  if (orthographic) return {nx * orthographicSize * a, ny * orthographicSize, screen.z};
  // Half the view's height at depth 1: 60 degrees gives about 0.577, so the top edge at depth 10
  // is 5.77 up.
  const float t = std::tan(glm::radians(fieldOfView) * 0.5f);
  return {nx * t * a * screen.z, ny * t * screen.z, screen.z};
}

Ray Camera::ScreenPointToRay(const Vector3& screen) const {
  const Matrix4 m = cameraToWorld();
  const Vector3 onNear = ScreenToLocal(Vector3(screen.x, screen.y, nearClipPlane));
  Ray ray;
  ray.origin = Vector3(m * Vector4(onNear, 1));
  // The eye is the local origin, so the near-plane point doubles as the direction; this needs
  // nearClipPlane above 0.
  const Vector3 localDir = orthographic ? Vector3(0, 0, 1) : glm::normalize(onNear);
  // w = 0 leaves the camera's position out of the direction, where the origin's w = 1 includes it.
  ray.direction = glm::normalize(Vector3(m * Vector4(localDir, 0)));
  return ray;
}

Vector3 Camera::ScreenToWorldPoint(const Vector3& screen) const {
  return Vector3(cameraToWorld() * Vector4(ScreenToLocal(screen), 1));
}

Vector3 Camera::WorldToViewportPoint(const Vector3& world) const {
  // Not worldToCameraMatrix(), whose flipped z would make depth negative in front.
  const Vector3 local = Vector3(glm::inverse(cameraToWorld()) * Vector4(world, 1));
  const float a = aspect();
  float nx, ny;
  if (orthographic) {
    nx = local.x / (orthographicSize * a);
    ny = local.y / orthographicSize;
  } else {
    const float t = std::tan(glm::radians(fieldOfView) * 0.5f);
    // A point on the camera plane has no screen position; keep the maths finite.
    const float z = std::abs(local.z) < 1e-6f ? (local.z < 0 ? -1e-6f : 1e-6f) : local.z;
    // Undoes ScreenToLocal. Behind the camera z is negative and mirrors x and y, so callers must
    // check the returned z before using the position.
    nx = local.x / (z * t * a);
    ny = local.y / (z * t);
  }
  return {(nx + 1) * 0.5f, (ny + 1) * 0.5f, local.z};
}

Vector3 Camera::WorldToScreenPoint(const Vector3& world) const {
  const Vector3 v = WorldToViewportPoint(world);
  return {v.x * pixelWidth(), v.y * pixelHeight(), v.z};
}

}  // namespace engine
