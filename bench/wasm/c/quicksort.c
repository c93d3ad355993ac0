// Quicksort of 400,000 pseudo-random 32-bit integers, then a checksum.
#include "kernels.h"
#define N 400000
static i32 a[N];
static void sort(i32* v, i32 lo, i32 hi) {
  while (lo < hi) {
    i32 p = v[(lo + hi) >> 1], i = lo, j = hi;
    while (i <= j) {
      while (v[i] < p) ++i;
      while (v[j] > p) --j;
      if (i <= j) { i32 t = v[i]; v[i] = v[j]; v[j] = t; ++i; --j; }
    }
    // Recursing into the smaller part and looping on the larger one halves the range at each
    // level, so 400,000 elements need at most about 19 nested calls, however badly the pivots
    // split.
    if (j - lo < hi - i) { sort(v, lo, j); lo = i; } else { sort(v, i, hi); hi = j; }
  }
}
u32 run(void) {
  u32 s = 12345;
  for (i32 i = 0; i < N; ++i) { s = s * 1103515245u + 12345u; a[i] = (i32)(s >> 1); }
  sort(a, 0, N - 1);
  u32 h = 0;
  for (i32 i = 0; i < N; i += 97) h = h * 31 + (u32)a[i];
  return h;
}
