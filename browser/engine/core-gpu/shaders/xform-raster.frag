#version 450
#extension GL_EXT_samplerless_texture_functions : require
// Module "xform-raster", fragment entry point: fs
// Maps the pixel centre back into the layer; nearest texel, hard edges.
layout(set = 0, binding = 1) uniform utexture2D layer;

layout(location = 0) in vec2 world;
layout(location = 1) flat in vec4 inv;
layout(location = 2) flat in vec4 tr;
layout(location = 0) out vec4 out_color;

void main() {
  float dx = world.x - tr.x;
  float dy = world.y - tr.y;
  float lx = inv.x * dx + inv.y * dy;
  float ly = inv.z * dx + inv.w * dy;
  if (!(lx >= 0.0 && ly >= 0.0 && lx < tr.z && ly < tr.w)) discard;
  ivec2 size = textureSize(layer, 0);
  ivec2 at = clamp(ivec2(floor(lx), floor(ly)), ivec2(0, 0), size - ivec2(1, 1));
  uvec4 t = texelFetch(layer, at, 0);
  float a = float(t.a) / 255.0;
  if (a <= 0.0) discard;
  out_color = vec4(vec3(t.rgb) / 255.0, a);
}
