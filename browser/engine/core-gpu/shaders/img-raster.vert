#version 450
// Module "img-raster", vertex entry point: vs
layout(set = 0, binding = 0) uniform VP { vec4 dims; } vp;

layout(location = 0) in vec4 rect;
layout(location = 1) in vec4 radius;
layout(location = 2) in vec4 dims;
layout(location = 3) in vec4 dst;

layout(location = 0) out vec2 world;
layout(location = 1) flat out vec4 o_rect;
layout(location = 2) flat out vec4 o_radius;
layout(location = 3) flat out vec4 o_dims;
layout(location = 4) flat out vec4 o_dst;

const vec2 QUAD[6] = vec2[6](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(0.0, 1.0),
                             vec2(0.0, 1.0), vec2(1.0, 0.0), vec2(1.0, 1.0));

void main() {
  vec2 q = QUAD[gl_VertexIndex];
  // Cover exactly the integer dest span [floor(x), floor(x)+dw).
  vec2 lo = dims.zw;
  vec2 hi = dims.zw + dst.xy;
  world = mix(lo, hi, q);
  gl_Position = vec4(world.x / vp.dims.x * 2.0 - 1.0, 1.0 - world.y / vp.dims.y * 2.0, 0.0, 1.0);
  o_rect = rect;
  o_radius = radius;
  o_dims = dims;
  o_dst = dst;
}
