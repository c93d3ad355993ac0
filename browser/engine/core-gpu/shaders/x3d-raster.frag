#version 450
#extension GL_EXT_samplerless_texture_functions : require
// Module "x3d-raster", fragment entry point: fs
// Four samples per pixel mapped back through the inverse matrix; colours
// averaged by alpha in unsigned integers.
layout(set = 0, binding = 1) uniform utexture2D layer;

layout(location = 0) in vec2 world;
layout(location = 1) flat in vec4 hi0;
layout(location = 2) flat in vec4 hi1;
layout(location = 3) flat in vec4 hi2;
layout(location = 4) flat in vec4 hf0;
layout(location = 5) flat in vec4 hf1;
layout(location = 6) flat in vec4 hf2;
layout(location = 7) flat in vec2 ldims;
layout(location = 0) out vec4 out_color;

vec3 proj(vec4 r0, vec4 r1, vec4 r2, float x, float y) {
  vec3 v = vec3(x, y, 1.0);
  return vec3(dot(r0.xyz, v), dot(r1.xyz, v), dot(r2.xyz, v));
}

void main() {
  vec2 base = floor(world);
  uint sum_a = 0u;
  uint sum_r = 0u;
  uint sum_g = 0u;
  uint sum_b = 0u;
  ivec2 size = textureSize(layer, 0);
  for (uint sy = 0u; sy < 2u; sy++) {
    for (uint sx = 0u; sx < 2u; sx++) {
      vec2 s = base + vec2(0.25 + 0.5 * float(sx), 0.25 + 0.5 * float(sy));
      vec3 p = proj(hi0, hi1, hi2, s.x, s.y);
      if (abs(p.z) < 1e-9) { continue; }
      float lx = p.x / p.z;
      float ly = p.y / p.z;
      vec3 fwd = proj(hf0, hf1, hf2, lx, ly);
      if (fwd.z <= 0.0) { continue; }
      if (!(lx >= 0.0 && ly >= 0.0 && lx < ldims.x && ly < ldims.y)) { continue; }
      ivec2 at = clamp(ivec2(int(lx), int(ly)), ivec2(0, 0), size - ivec2(1, 1));
      uvec4 t = texelFetch(layer, at, 0);
      if (t.a == 0u) { continue; }
      sum_a += t.a;
      sum_r += t.r * t.a;
      sum_g += t.g * t.a;
      sum_b += t.b * t.a;
    }
  }
  if (sum_a == 0u) discard;
  vec3 col = vec3(float(sum_r / sum_a), float(sum_g / sum_a), float(sum_b / sum_a)) / 255.0;
  out_color = vec4(col, float(sum_a / 4u) / 255.0);
}
