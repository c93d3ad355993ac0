#version 450
#extension GL_GOOGLE_include_directive : require
// Module "grad-raster", fragment entry point: fs
// Linear (kind 0), radial (1) and conic (2) gradients over a rounded
// rectangle; each instance reads its own range of the shared stop list.
struct Stop {
  vec4 pos;
  vec4 col;
};
layout(std430, set = 0, binding = 1) readonly buffer Stops { Stop stops[]; };

layout(location = 0) in vec2 world;
layout(location = 1) flat in vec2 center;
layout(location = 2) flat in vec2 half_size;
layout(location = 3) flat in vec4 radius;
layout(location = 4) flat in vec4 g0;
layout(location = 5) flat in vec4 g1;
layout(location = 6) flat in vec2 rectlo;
layout(location = 7) flat in vec2 rectsz;
layout(location = 0) out vec4 out_color;

#include "sdf.glsl"

uint to_u32(float v) { return v > 0.0 ? uint(min(v, 4294967040.0)) : 0u; }

vec4 sample_stops(float t, uint off, uint n) {
  if (n == 0u) return vec4(0.0);
  Stop first = stops[off];
  Stop last = stops[off + n - 1u];
  if (t <= first.pos.x) return first.col;
  if (t >= last.pos.x) return last.col;
  for (uint i = 0u; i + 1u < n; i++) {
    Stop a = stops[off + i];
    Stop b = stops[off + i + 1u];
    if (a.pos.x <= t && t <= b.pos.x) {
      float span = b.pos.x - a.pos.x;
      float f = span < 1e-6 ? 0.0 : (t - a.pos.x) / span;
      return mix(a.col, b.col, f);
    }
  }
  return last.col;
}

void main() {
  float cov = coverage(sd_round(world - center, half_size, radius));
  uint off = to_u32(g0.z);
  uint n = to_u32(g0.w);
  float t;
  if (g0.x < 0.5) {
    float ang = radians(g0.y);
    vec2 dir = vec2(sin(ang), -cos(ang));
    float p0 = dot(rectlo, dir);
    float p1 = dot(rectlo + vec2(rectsz.x, 0.0), dir);
    float p2 = dot(rectlo + vec2(0.0, rectsz.y), dir);
    float p3 = dot(rectlo + rectsz, dir);
    float lo = min(min(p0, p1), min(p2, p3));
    float hi = max(max(p0, p1), max(p2, p3));
    float span = max(hi - lo, 0.001);
    t = clamp((dot(world, dir) - lo) / span, 0.0, 1.0);
  } else if (g0.x < 1.5) {
    float cx = rectlo.x + g1.x * rectsz.x;
    float cy = rectlo.y + g1.y * rectsz.y;
    float rx = max(g1.z * rectsz.x, 0.001);
    float ry = max(g1.w * rectsz.y, 0.001);
    float dx = (world.x - cx) / rx;
    float dy = (world.y - cy) / ry;
    t = clamp(sqrt(dx * dx + dy * dy), 0.0, 1.0);
  } else {
    float cx = rectlo.x + g1.x * rectsz.x;
    float cy = rectlo.y + g1.y * rectsz.y;
    float ang = atan(world.x - cx, -(world.y - cy)) * 57.29577951308232;
    float d = ang - g0.y;
    t = (d - floor(d / 360.0) * 360.0) / 360.0;
  }
  vec4 c = sample_stops(t, off, n);
  out_color = vec4(c.rgb, c.a * cov);
}
