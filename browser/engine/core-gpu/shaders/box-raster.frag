#version 450
#extension GL_GOOGLE_include_directive : require
// Module "box-raster", fragment entry point: fs
layout(location = 0) in vec2 world;
layout(location = 1) flat in vec2 center;
layout(location = 2) flat in vec2 half_size;
layout(location = 3) flat in vec4 radius;
layout(location = 4) flat in vec4 color;
layout(location = 5) flat in vec4 params;
layout(location = 0) out vec4 out_color;

#include "sdf.glsl"

void main() {
  vec2 p = world - center;
  float cov = coverage(sd_round(p, half_size, radius));
  if (params.x > 0.5) {
    float inset = params.y;
    vec2 ih = max(half_size - vec2(inset, inset), vec2(0.0, 0.0));
    vec4 ir = max(radius - vec4(inset), vec4(0.0));
    cov = clamp(cov - coverage(sd_round(p, ih, ir)), 0.0, 1.0);
  }
  out_color = vec4(color.rgb, color.a * cov);
}
