#version 450
// Module "poly-raster", fragment entry point: fs
// Even-odd fill with 16 samples per pixel, the coverage byte of the software
// polygon fill.
struct Pt {
  vec4 xy;
};
layout(std430, set = 0, binding = 1) readonly buffer Pts { Pt pts[]; };

layout(location = 0) in vec2 world;
layout(location = 1) flat in vec4 pinfo;
layout(location = 2) flat in vec4 color;
layout(location = 0) out vec4 out_color;

uint to_u32(float v) { return v > 0.0 ? uint(min(v, 4294967040.0)) : 0u; }

bool in_poly(float x, float y, uint off, uint n) {
  if (n < 3u) return true;
  bool inside = false;
  uint j = n - 1u;
  for (uint i = 0u; i < n; i++) {
    vec2 pi = pts[off + i].xy.xy;
    vec2 pj = pts[off + j].xy.xy;
    if (((pi.y > y) != (pj.y > y)) && (x < (pj.x - pi.x) * (y - pi.y) / (pj.y - pi.y) + pi.x)) {
      inside = !inside;
    }
    j = i;
  }
  return inside;
}

void main() {
  uint off = to_u32(pinfo.x);
  uint n = to_u32(pinfo.y);
  float px = floor(world.x);
  float py = floor(world.y);
  uint hits = 0u;
  for (uint sy = 0u; sy < 4u; sy++) {
    for (uint sx = 0u; sx < 4u; sx++) {
      if (in_poly(px + (float(sx) + 0.5) / 4.0, py + (float(sy) + 0.5) / 4.0, off, n)) hits++;
    }
  }
  if (hits == 0u) discard;
  float cov = float(hits * 255u / 16u) / 255.0;
  out_color = vec4(color.rgb, color.a * cov);
}
