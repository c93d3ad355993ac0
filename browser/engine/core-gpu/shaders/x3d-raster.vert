#version 450
#extension GL_GOOGLE_include_directive : require
// Module "x3d-raster", vertex entry point: vs
// Covers the whole target: the projected layer may be unbounded when a
// corner lies behind the viewer.
#include "fullscreen.glsl"

layout(location = 0) in vec4 hi0;
layout(location = 1) in vec4 hi1;
layout(location = 2) in vec4 hi2;
layout(location = 3) in vec4 hf0;
layout(location = 4) in vec4 hf1;
layout(location = 5) in vec4 hf2;
layout(location = 6) in vec4 dims;

layout(location = 0) out vec2 world;
layout(location = 1) flat out vec4 o_hi0;
layout(location = 2) flat out vec4 o_hi1;
layout(location = 3) flat out vec4 o_hi2;
layout(location = 4) flat out vec4 o_hf0;
layout(location = 5) flat out vec4 o_hf1;
layout(location = 6) flat out vec4 o_hf2;
layout(location = 7) flat out vec2 ldims;

void main() {
  world = cover_target();
  o_hi0 = hi0;
  o_hi1 = hi1;
  o_hi2 = hi2;
  o_hf0 = hf0;
  o_hf1 = hf1;
  o_hf2 = hf2;
  ldims = dims.xy;
}
