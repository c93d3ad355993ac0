#version 450
// Module "text-raster", vertex entry point: vs (covers exactly the bitmap)
layout(set = 0, binding = 0) uniform VP { vec4 dims; } vp;

layout(location = 0) in vec4 rect;
layout(location = 1) in vec4 color;

layout(location = 0) out vec2 world;
layout(location = 1) flat out vec2 rectlo;
layout(location = 2) flat out vec2 rectsz;
layout(location = 3) flat out vec4 o_color;

const vec2 QUAD[6] = vec2[6](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(0.0, 1.0),
                             vec2(0.0, 1.0), vec2(1.0, 0.0), vec2(1.0, 1.0));

void main() {
  vec2 q = QUAD[gl_VertexIndex];
  world = mix(rect.xy, rect.xy + rect.zw, q);
  gl_Position = vec4(world.x / vp.dims.x * 2.0 - 1.0, 1.0 - world.y / vp.dims.y * 2.0, 0.0, 1.0);
  rectlo = rect.xy;
  rectsz = rect.zw;
  o_color = color;
}
