#pragma once
// Shader sources without a #version line: the backend prefixes "#version 330 core" on desktop GL
// or "#version 300 es" with a precision line on GLES, and the bodies keep to what both accept
// (explicit attribute locations, in/out, texture(), dFdx/dFdy, one fragment output).
namespace engine::detail::shaders {

// Meshes. The model matrix arrives as attributes 4..7: per instance when drawn instanced, as
// constant attributes otherwise, so one program serves both paths.
inline constexpr const char* kMeshVertex = R"(
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec4 aColor;
layout(location = 3) in vec2 aUV;
layout(location = 4) in vec4 aModel0;
layout(location = 5) in vec4 aModel1;
layout(location = 6) in vec4 aModel2;
layout(location = 7) in vec4 aModel3;
uniform mat4 uViewProj;
out vec3 vWorld;
out vec3 vNormal;
out vec4 vColor;
out vec2 vUV;
out float vLocalZ;
void main() {
  mat4 model = mat4(aModel0, aModel1, aModel2, aModel3);
  vec4 world = model * vec4(aPos, 1.0);
  vWorld = world.xyz;
  vNormal = mat3(model) * aNormal;
  vColor = aColor;
  vUV = aUV;
  vLocalZ = aPos.z;
  gl_Position = uViewProj * world;
}
)";

// uMode: 0 unlit, 1 lit, 2 ground (depth tint along local +z, normals from derivatives so a dug
// mesh is shaded without recomputing its normals).
inline constexpr const char* kMeshFragment = R"(
in vec3 vWorld;
in vec3 vNormal;
in vec4 vColor;
in vec2 vUV;
in float vLocalZ;
uniform vec4 uColor;
uniform sampler2D uTex;
uniform int uMode;
uniform vec3 uLightDir;
uniform vec3 uLightColor;
uniform vec3 uAmbient;
uniform vec3 uEye;
uniform vec3 uEyeForward;
uniform int uOrtho;
uniform vec4 uDeep;
uniform float uDepthScale;
out vec4 fragColor;
void main() {
  vec4 base = uColor * vColor * texture(uTex, vUV);
  if (uMode == 0) {
    fragColor = base;
    return;
  }
  vec3 n;
  if (uMode == 2) {
    n = normalize(cross(dFdx(vWorld), dFdy(vWorld)));
    float k = clamp(vLocalZ / max(uDepthScale, 0.0001), 0.0, 1.0);
    base.rgb = mix(base.rgb, uDeep.rgb, k);
  } else {
    n = normalize(vNormal);
  }
  vec3 toEye = uOrtho == 1 ? -uEyeForward : normalize(uEye - vWorld);
  if (dot(n, toEye) < 0.0) n = -n;
  float diffuse = max(dot(n, -uLightDir), 0.0);
  fragColor = vec4(base.rgb * (uAmbient + uLightColor * diffuse), base.a);
}
)";

// Sprites, 3D text, particles and the overlay: coloured, textured triangles.
inline constexpr const char* kQuadVertex = R"(
layout(location = 0) in vec3 aPos;
layout(location = 2) in vec4 aColor;
layout(location = 3) in vec2 aUV;
uniform mat4 uViewProj;
out vec4 vColor;
out vec2 vUV;
void main() {
  vColor = aColor;
  vUV = aUV;
  gl_Position = uViewProj * vec4(aPos, 1.0);
}
)";

inline constexpr const char* kQuadFragment = R"(
in vec4 vColor;
in vec2 vUV;
uniform sampler2D uTex;
uniform int uSoftDot;
out vec4 fragColor;
void main() {
  vec4 t = texture(uTex, vUV);
  if (uSoftDot == 1) {
    float d = length(vUV * 2.0 - 1.0);
    t = vec4(1.0, 1.0, 1.0, clamp(1.0 - d, 0.0, 1.0));
  }
  fragColor = vColor * t;
  if (fragColor.a <= 0.002) discard;
}
)";

}  // namespace engine::detail::shaders
