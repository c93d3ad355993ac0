#version 450
#extension GL_EXT_samplerless_texture_functions : require
// Module "text-raster", fragment entry point: fs
layout(set = 0, binding = 1) uniform utexture2D cov;

layout(location = 0) in vec2 world;
layout(location = 1) flat in vec2 rectlo;
layout(location = 2) flat in vec2 rectsz;
layout(location = 3) flat in vec4 color;
layout(location = 0) out vec4 out_color;

// Float to unsigned saturates (negative and NaN give 0) before converting.
uint to_u32(float v) { return v > 0.0 ? uint(min(v, 4294967040.0)) : 0u; }

void main() {
  uint cx = to_u32(floor(world.x) - rectlo.x);
  uint cy = to_u32(floor(world.y) - rectlo.y);
  if (cx >= to_u32(rectsz.x) || cy >= to_u32(rectsz.y)) discard;
  uint c = texelFetch(cov, ivec2(int(cx), int(cy)), 0).r;
  out_color = vec4(color.rgb, color.a * float(c) / 255.0);
}
