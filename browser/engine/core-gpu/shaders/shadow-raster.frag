#version 450
#extension GL_GOOGLE_include_directive : require
// Module "shadow-raster", fragment entry point: fs
// The outer shadow of the software rasteriser: distance from the rectangle
// with one circular corner radius, a smoothstep falloff over +-blur, and the
// colour's alpha counted twice.
layout(location = 0) in vec2 world;
layout(location = 1) flat in vec2 center;
layout(location = 2) flat in vec2 half_size;
layout(location = 3) flat in vec4 radius;
layout(location = 4) flat in vec4 color;
layout(location = 5) flat in vec4 s0;
layout(location = 6) flat in vec2 kcenter;
layout(location = 7) flat in vec2 khalf;
layout(location = 8) flat in vec4 kradius;
layout(location = 0) out vec4 out_color;

#include "sdf.glsl"

void main() {
  float r = min(radius.x, min(half_size.x, half_size.y));
  float ax = abs(world.x - center.x) - (half_size.x - r);
  float ay = abs(world.y - center.y) - (half_size.y - r);
  float mx = max(ax, 0.0);
  float my = max(ay, 0.0);
  float dist = sqrt(mx * mx + my * my) - r;
  float blur = s0.x;
  float t = clamp(dist / blur, -1.0, 1.0);
  float u = (t + 1.0) / 2.0;
  float a = 1.0 - u * u * (3.0 - 2.0 * u);
  if (s0.y > 0.5) {
    a = a * (1.0 - clamp(0.5 - sd_round(world - kcenter, khalf, kradius), 0.0, 1.0));
  }
  out_color = vec4(color.rgb, color.a * color.a * a);
}
