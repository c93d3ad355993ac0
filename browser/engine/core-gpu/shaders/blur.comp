#version 450
// Module "blur", compute entry point: blur
// One box pass of radius r along rows (vertical = 0) or columns (vertical = 1).
// Integer sums and integer division only: a float divide is not correctly
// rounded on every GPU (some turn it into a multiply by the reciprocal) and
// then differs from the software blur by 1 on some channel values. A window
// whose alpha sum is 0 keeps the colour of its own pixel, as the software blur
// does.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(std430, set = 0, binding = 0) readonly buffer Src { uint src[]; };
layout(std430, set = 0, binding = 1) buffer Dst { uint dst[]; };
layout(set = 0, binding = 2) uniform Params {
  uint width;
  uint height;
  int radius;
  uint vertical;
} p;

void main() {
  uint x = gl_GlobalInvocationID.x;
  uint y = gl_GlobalInvocationID.y;
  if (x >= p.width || y >= p.height) return;
  bool vert = p.vertical == 1u;
  int last = int(vert ? p.height : p.width) - 1;
  uint sr = 0u;
  uint sg = 0u;
  uint sb = 0u;
  uint sa = 0u;
  for (int k = -p.radius; k <= p.radius; k++) {
    uint idx;
    if (vert) {
      idx = uint(clamp(int(y) + k, 0, last)) * p.width + x;
    } else {
      idx = y * p.width + uint(clamp(int(x) + k, 0, last));
    }
    uint v = src[idx];
    uint a = v >> 24;
    sr += (v & 0xffu) * a;
    sg += ((v >> 8) & 0xffu) * a;
    sb += ((v >> 16) & 0xffu) * a;
    sa += a;
  }
  uint count = uint(2 * p.radius + 1);
  uint oa = sa / count;
  uint me = y * p.width + x;
  uint r;
  uint g;
  uint b;
  if (sa > 0u) {
    r = sr / sa;
    g = sg / sa;
    b = sb / sa;
  } else {
    uint v = src[me];
    r = v & 0xffu;
    g = (v >> 8) & 0xffu;
    b = (v >> 16) & 0xffu;
  }
  dst[me] = (oa << 24) | (b << 16) | (g << 8) | r;
}
