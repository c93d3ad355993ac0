#version 450
// Module "xform-raster", vertex entry point: vs (covers the bbox grown by 1 pixel)
layout(set = 0, binding = 0) uniform VP { vec4 dims; } vp;

layout(location = 0) in vec4 inv;
layout(location = 1) in vec4 tr;
layout(location = 2) in vec4 bbox;

layout(location = 0) out vec2 world;
layout(location = 1) flat out vec4 o_inv;
layout(location = 2) flat out vec4 o_tr;

const vec2 QUAD[6] = vec2[6](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(0.0, 1.0),
                             vec2(0.0, 1.0), vec2(1.0, 0.0), vec2(1.0, 1.0));

void main() {
  vec2 q = QUAD[gl_VertexIndex];
  world = mix(bbox.xy - vec2(1.0, 1.0), bbox.zw + vec2(1.0, 1.0), q);
  gl_Position = vec4(world.x / vp.dims.x * 2.0 - 1.0, 1.0 - world.y / vp.dims.y * 2.0, 0.0, 1.0);
  o_inv = inv;
  o_tr = tr;
}
