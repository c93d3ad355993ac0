#version 450
// Module "clip-raster", vertex entry point: vs
layout(set = 0, binding = 0) uniform VP { vec4 dims; } vp;

layout(location = 0) in vec4 rect;
layout(location = 1) in vec4 radius;
layout(location = 2) in vec4 dims;

layout(location = 0) out vec2 world;
layout(location = 1) flat out vec2 center;
layout(location = 2) flat out vec2 half_size;
layout(location = 3) flat out vec4 o_radius;

const vec2 QUAD[6] = vec2[6](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(0.0, 1.0),
                             vec2(0.0, 1.0), vec2(1.0, 0.0), vec2(1.0, 1.0));

void main() {
  vec2 q = QUAD[gl_VertexIndex];
  // Cover the clip rect (padded 1px for the AA ramp).
  vec2 lo = rect.xy - vec2(1.0, 1.0);
  vec2 hi = rect.xy + rect.zw + vec2(1.0, 1.0);
  world = mix(lo, hi, q);
  gl_Position = vec4(world.x / vp.dims.x * 2.0 - 1.0, 1.0 - world.y / vp.dims.y * 2.0, 0.0, 1.0);
  center = rect.xy + rect.zw * 0.5;
  half_size = rect.zw * 0.5;
  o_radius = radius;
}
