/*
 * Recovers Euler angles from a rotation by reading them off its matrix, which glm indexes column
 * first.
 */
#include "engine/core/math.h"

#include <algorithm>
#include <cmath>

namespace engine {

Vector3 ToEulerDegrees(const Quaternion& q) {
  // Decompose R = Ry * Rx * Rz.
  glm::mat3 m = glm::mat3_cast(q);
  float sx = -m[2][1];
  sx = std::clamp(sx, -1.0f, 1.0f);
  float x = std::asin(sx);
  float y, z;
  if (std::abs(sx) < 0.9999f) {
    y = std::atan2(m[2][0], m[2][2]);
    z = std::atan2(m[0][1], m[1][1]);
  } else {
    // Near x = 90 or -90 degrees, y and z turn about the same axis, so z is fixed at 0 and y
    // carries the whole turn.
    y = std::atan2(-m[0][2], m[0][0]);
    z = 0;
  }
  Vector3 d = glm::degrees(Vector3(x, y, z));
  for (int i = 0; i < 3; ++i) {
    d[i] = std::fmod(d[i], 360.0f);
    if (d[i] < 0) d[i] += 360.0f;
  }
  return d;
}

}  // namespace engine
