#version 450
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_samplerless_texture_functions : require
// Module "clip-raster", fragment entry point: fs
layout(set = 0, binding = 1) uniform utexture2D layer;

layout(location = 0) in vec2 world;
layout(location = 1) flat in vec2 center;
layout(location = 2) flat in vec2 half_size;
layout(location = 3) flat in vec4 radius;
layout(location = 0) out vec4 out_color;

#include "sdf.glsl"

void main() {
  ivec2 size = textureSize(layer, 0);
  ivec2 at = clamp(ivec2(floor(world)), ivec2(0, 0), size - ivec2(1, 1));
  uvec4 t = texelFetch(layer, at, 0);
  float cov = clamp(0.5 - sd_round(world - center, half_size, radius), 0.0, 1.0);
  out_color = vec4(vec3(t.rgb) / 255.0, float(t.a) / 255.0 * cov);
}
