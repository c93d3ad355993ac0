#version 450
#extension GL_GOOGLE_include_directive : require
// Module "filter-raster", vertex entry point: vs (covers the whole target)
#include "fullscreen.glsl"

layout(location = 0) in vec4 op;
layout(location = 1) in vec4 dims;

layout(location = 0) out vec2 world;
layout(location = 1) flat out vec4 o_op;

void main() {
  world = cover_target();
  o_op = op;
}
