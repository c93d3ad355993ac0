#version 450
// Module "present", fragment entry point: fs
// Reads the composited page straight from its storage buffer; target pixels
// outside the page are transparent black.
layout(std430, set = 0, binding = 0) readonly buffer Page { uint page[]; };
layout(set = 0, binding = 1) uniform PageParams {
  uint width;
  uint height;
  uint pad0;
  uint pad1;
} pg;

layout(location = 0) out vec4 out_color;

void main() {
  uint px = uint(max(floor(gl_FragCoord.x), 0.0));
  uint py = uint(max(floor(gl_FragCoord.y), 0.0));
  if (px >= pg.width || py >= pg.height) {
    out_color = vec4(0.0);
    return;
  }
  uint v = page[py * pg.width + px];
  out_color = vec4(float(v & 0xffu), float((v >> 8) & 0xffu), float((v >> 16) & 0xffu),
                   float(v >> 24)) / 255.0;
}
