#version 450
// Module "composite", compute entry point: blend
// One layer blended over the page in exact integer arithmetic, the same
// expression as the software layer blit: a float blend lands on exact .5 ties
// often enough to matter, and which side of the tie it takes depends on
// whether the driver fuses the multiply and the add. The opacity is quantised
// on the CPU, so there is no float anywhere in this path; the + 32768 before
// the shift rounds ties upwards (never round-to-even).
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(std430, set = 0, binding = 0) readonly buffer Src { uint src[]; };
layout(std430, set = 0, binding = 1) buffer Page { uint page[]; };
layout(set = 0, binding = 2) uniform LayerParams {
  uint offset;
  uint width;
  uint height;
  uint opacity_q;
  int dst_x;
  int dst_y;
  uint pad0;
  uint pad1;
} layer;
layout(set = 0, binding = 3) uniform PageParams {
  uint width;
  uint height;
  uint pad0;
  uint pad1;
} pg;

void main() {
  uint gx = gl_GlobalInvocationID.x;
  uint gy = gl_GlobalInvocationID.y;
  if (gx >= layer.width || gy >= layer.height) return;
  int px = int(gx) + layer.dst_x;
  int py = int(gy) + layer.dst_y;
  if (px < 0 || py < 0 || px >= int(pg.width) || py >= int(pg.height)) return;
  uint s = src[layer.offset + gy * layer.width + gx];
  uint di = uint(py) * pg.width + uint(px);
  uint q = ((s >> 24) * layer.opacity_q + 127u) / 255u;
  if (q == 0u) return;
  // An opaque source at full opacity (q = 65,536, inv = 0) gives the source
  // word itself through the expression below, so the page is not read.
  if (q == 65536u) {
    page[di] = s;
    return;
  }
  uint d = page[di];
  uint inv = 65536u - q;
  uint r = ((s & 0xffu) * q + (d & 0xffu) * inv + 32768u) >> 16;
  uint g = (((s >> 8) & 0xffu) * q + ((d >> 8) & 0xffu) * inv + 32768u) >> 16;
  uint b = (((s >> 16) & 0xffu) * q + ((d >> 16) & 0xffu) * inv + 32768u) >> 16;
  uint a = (255u * q + (d >> 24) * inv + 32768u) >> 16;
  page[di] = (a << 24) | (b << 16) | (g << 8) | r;
}
