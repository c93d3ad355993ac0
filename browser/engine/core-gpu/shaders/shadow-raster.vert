#version 450
// Module "shadow-raster", vertex entry point: vs
layout(set = 0, binding = 0) uniform VP { vec4 dims; } vp;

layout(location = 0) in vec4 rect;
layout(location = 1) in vec4 radius;
layout(location = 2) in vec4 color;
layout(location = 3) in vec4 s0;
layout(location = 4) in vec4 krect;
layout(location = 5) in vec4 kradius;

layout(location = 0) out vec2 world;
layout(location = 1) flat out vec2 center;
layout(location = 2) flat out vec2 half_size;
layout(location = 3) flat out vec4 o_radius;
layout(location = 4) flat out vec4 o_color;
layout(location = 5) flat out vec4 o_s0;
layout(location = 6) flat out vec2 kcenter;
layout(location = 7) flat out vec2 khalf;
layout(location = 8) flat out vec4 o_kradius;

const vec2 QUAD[6] = vec2[6](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(0.0, 1.0),
                             vec2(0.0, 1.0), vec2(1.0, 0.0), vec2(1.0, 1.0));

void main() {
  vec2 q = QUAD[gl_VertexIndex];
  float pad = s0.x + 2.0;
  vec2 lo = rect.xy - vec2(pad, pad);
  vec2 hi = rect.xy + rect.zw + vec2(pad, pad);
  world = mix(lo, hi, q);
  gl_Position = vec4(world.x / vp.dims.x * 2.0 - 1.0, 1.0 - world.y / vp.dims.y * 2.0, 0.0, 1.0);
  center = rect.xy + rect.zw * 0.5;
  half_size = rect.zw * 0.5;
  o_radius = radius;
  o_color = color;
  o_s0 = s0;
  kcenter = krect.xy + krect.zw * 0.5;
  khalf = krect.zw * 0.5;
  o_kradius = kradius;
}
