#version 450
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_samplerless_texture_functions : require
// Module "img-raster", fragment entry point: fs
// Nearest-pixel scaling in unsigned integers (the mapping of the software
// rasteriser's scaled image) with rounded-corner coverage.
layout(set = 0, binding = 1) uniform utexture2D src;

layout(location = 0) in vec2 world;
layout(location = 1) flat in vec4 rect;
layout(location = 2) flat in vec4 radius;
layout(location = 3) flat in vec4 dims;
layout(location = 4) flat in vec4 dst;
layout(location = 0) out vec4 out_color;

#include "sdf.glsl"

uint to_u32(float v) { return v > 0.0 ? uint(min(v, 4294967040.0)) : 0u; }

void main() {
  uint dx = to_u32(floor(world.x) - dims.z);
  uint dy = to_u32(floor(world.y) - dims.w);
  uint dw = to_u32(dst.x);
  uint dh = to_u32(dst.y);
  if (dx >= dw || dy >= dh) discard;
  ivec2 size = textureSize(src, 0);
  uint iw = uint(size.x);
  uint ih = uint(size.y);
  uint sx = min((dx * iw) / dw, iw - 1u);
  uint sy = min((dy * ih) / dh, ih - 1u);
  uvec4 t = texelFetch(src, ivec2(int(sx), int(sy)), 0);
  vec2 fragc = vec2(floor(world.x) + 0.5, floor(world.y) + 0.5);
  vec2 c = rect.xy + rect.zw * 0.5;
  vec2 h = rect.zw * 0.5;
  float cov = clamp(0.5 - sd_round(fragc - c, h, radius), 0.0, 1.0);
  out_color = vec4(vec3(t.rgb) / 255.0, float(t.a) / 255.0 * cov);
}
