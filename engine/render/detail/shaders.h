#pragma once
// Shader sources without a #version line: the backend prefixes "#version 330 core" on desktop GL
// or "#version 300 es" with a precision line on GLES, and the bodies keep to what both accept
// (explicit attribute locations, in/out, texture(), dFdx/dFdy, gl_FragDepth, one fragment output).
namespace engine::detail::shaders {

// The mesh program is compiled once per shading, with one of SHADING_UNLIT, SHADING_LIT,
// SHADING_GROUND or SHADING_SPHERE defined after the version line (in the Shading enum's order),
// and once more for the ground's faceted triangles (see derived_normals.h). Each variant carries
// only the varyings it reads: on a software rasteriser every varying costs setup per triangle and
// interpolation per pixel, and the ground is tens of thousands of small triangles.
inline constexpr const char* kMeshDefines[] = {"#define SHADING_UNLIT\n", "#define SHADING_LIT\n",
                                               "#define SHADING_GROUND\n", "#define SHADING_SPHERE\n",
                                               "#define SHADING_GROUND\n#define GROUND_FACETED\n"};
inline constexpr int kGroundFacetedProgram = 4;

// The model matrix arrives as attributes 4..7: per instance when drawn instanced, as constant
// attributes otherwise, so one program serves both paths.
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
#if defined(SHADING_SPHERE)
uniform vec3 uEye;
uniform vec3 uEyeForward;
uniform vec3 uEyeUp;
uniform int uOrtho;
out vec3 vWorld;
flat out vec4 vSphere;  // centre, radius
void main() {
  mat4 model = mat4(aModel0, aModel1, aModel2, aModel3);
  vec3 c = aModel3.xyz;
  float r = 0.5 * max(length(aModel0.xyz), max(length(aModel1.xyz), length(aModel2.xyz)));
  // The quad faces the eye. Seen in perspective, a sphere's outline is the circle where the cone
  // from the eye touches it, which on the plane through the centre is wider than the radius.
  vec3 axis = uEyeForward;
  float grow = 1.0;
  if (uOrtho == 0) {
    vec3 toCentre = c - uEye;
    float d = length(toCentre);
    axis = d > 0.0 ? toCentre / d : uEyeForward;
    grow = d > r * 1.001 ? d / sqrt(d * d - r * r) : 0.0;  // from inside it draws nothing
  }
  vec3 side = cross(uEyeUp, axis);
  side = dot(side, side) > 1e-8 ? normalize(side) : normalize(cross(vec3(0.0, 0.0, 1.0), axis));
  vec3 up = cross(axis, side);
  // Quad corners at +-0.5 span the diameter.
  vWorld = c + (aPos.x * side + aPos.y * up) * (2.0 * r * grow);
  vSphere = vec4(c, r);
  gl_Position = uViewProj * vec4(vWorld, 1.0);
}
#elif defined(SHADING_GROUND)
// The ground is tinted towards uDeep with the push along local +z (k, 0..1 at uDepthScale) and
// lit by each triangle's face. The colour is split so the texture enters linearly:
// mix(base * tex, deep, k) * light = tex * (light * (1 - k) * base) + light * k * deep.
// Smooth triangles (corner normals along the face) are lit here, per vertex, leaving one texture
// read per pixel; faceted ones (GROUND_FACETED) get the light per pixel from derivatives.
uniform vec4 uColor;
uniform vec4 uDeep;
uniform float uDepthScale;
uniform vec3 uLightDir;
uniform vec3 uLightColor;
uniform vec3 uAmbient;
uniform vec3 uEye;
uniform vec3 uEyeForward;
uniform int uOrtho;
out vec2 vUV;
out vec4 vTexScale;  // rgb times the texture, alpha times its alpha
out vec3 vAdd;
#if defined(GROUND_FACETED)
out vec3 vWorld;
#endif
void main() {
  mat4 model = mat4(aModel0, aModel1, aModel2, aModel3);
  vec4 world = model * vec4(aPos, 1.0);
#if defined(GROUND_FACETED)
  vec3 light = vec3(1.0);
  vWorld = world.xyz;
#else
  // Normals go through the inverse transpose (the columns' cross products, up to a scale the
  // normalisation removes), so a ground stretched along one axis still lights right.
  mat3 m = mat3(model);
  vec3 n = mat3(cross(m[1], m[2]), cross(m[2], m[0]), cross(m[0], m[1])) * aNormal;
  float len2 = dot(n, n);
  n = len2 > 0.0 ? n * inversesqrt(len2) : -uEyeForward;
  vec3 toEye = uOrtho == 1 ? -uEyeForward : uEye - world.xyz;
  if (dot(n, toEye) < 0.0) n = -n;
  vec3 light = uAmbient + uLightColor * max(dot(n, -uLightDir), 0.0);
#endif
  float k = clamp(aPos.z / max(uDepthScale, 0.0001), 0.0, 1.0);
  vec4 base = uColor * aColor;
  vTexScale = vec4(light * (1.0 - k) * base.rgb, base.a);
  vAdd = light * k * uDeep.rgb;
  vUV = aUV;
  gl_Position = uViewProj * world;
}
#else
out vec4 vColor;
out vec2 vUV;
#if defined(SHADING_LIT)
out vec3 vWorld;
out vec3 vNormal;
#endif
void main() {
  mat4 model = mat4(aModel0, aModel1, aModel2, aModel3);
  vec4 world = model * vec4(aPos, 1.0);
#if defined(SHADING_LIT)
  vWorld = world.xyz;
  vNormal = mat3(model) * aNormal;
#endif
  vColor = aColor;
  vUV = aUV;
  gl_Position = uViewProj * world;
}
#endif
)";

// Unlit: colour times texture. Lit: one directional light plus ambient. Ground: the texture
// scaled and offset by what its vertices computed. Sphere: a lit sphere traced per pixel on its
// quad, writing its own depth, so it meets other geometry where a round mesh would.
inline constexpr const char* kMeshFragment = R"(
uniform vec4 uColor;
uniform sampler2D uTex;
uniform vec3 uLightDir;
uniform vec3 uLightColor;
uniform vec3 uAmbient;
uniform vec3 uEye;
uniform vec3 uEyeForward;
uniform int uOrtho;
uniform vec4 uDeep;
uniform float uDepthScale;
uniform mat4 uViewProj;
out vec4 fragColor;
#if defined(SHADING_SPHERE)
in vec3 vWorld;
flat in vec4 vSphere;
#elif defined(SHADING_GROUND)
in vec2 vUV;
in vec4 vTexScale;
in vec3 vAdd;
#else
in vec4 vColor;
in vec2 vUV;
#endif
#if defined(SHADING_LIT) || defined(GROUND_FACETED)
in vec3 vWorld;
#endif
#if defined(SHADING_LIT)
in vec3 vNormal;
#endif
vec3 Light(vec3 rgb, vec3 n) {
  float diffuse = max(dot(n, -uLightDir), 0.0);
  return rgb * (uAmbient + uLightColor * diffuse);
}
void main() {
#if defined(SHADING_SPHERE)
  vec3 dir = uOrtho == 1 ? uEyeForward : normalize(vWorld - uEye);
  vec3 oc = vWorld - vSphere.xyz;
  float b = dot(oc, dir);
  float h = b * b - (dot(oc, oc) - vSphere.w * vSphere.w);
  if (h < 0.0) discard;
  vec3 hit = vWorld + dir * (-b - sqrt(h));
  vec3 n = (hit - vSphere.xyz) / vSphere.w;
  vec4 clip = uViewProj * vec4(hit, 1.0);
  gl_FragDepth = clamp(0.5 * clip.z / clip.w + 0.5, 0.0, 1.0);
  fragColor = vec4(Light(uColor.rgb, n), uColor.a);
#elif defined(SHADING_GROUND)
  vec4 t = texture(uTex, vUV);
  vec3 rgb = t.rgb * vTexScale.rgb + vAdd;
#if defined(GROUND_FACETED)
  vec3 n = normalize(cross(dFdx(vWorld), dFdy(vWorld)));
  vec3 toEye = uOrtho == 1 ? -uEyeForward : uEye - vWorld;
  if (dot(n, toEye) < 0.0) n = -n;
  rgb = Light(rgb, n);
#endif
  fragColor = vec4(rgb, t.a * vTexScale.a);
#else
  vec4 base = uColor * vColor * texture(uTex, vUV);
#if defined(SHADING_UNLIT)
  fragColor = base;
#else
  vec3 n = normalize(vNormal);
  // Only the side matters here: no need to normalise.
  vec3 toEye = uOrtho == 1 ? -uEyeForward : uEye - vWorld;
  if (dot(n, toEye) < 0.0) n = -n;
  fragColor = vec4(Light(base.rgb, n), base.a);
#endif
#endif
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
