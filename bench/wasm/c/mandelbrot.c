// Mandelbrot set over a 800x600 grid with up to 200 iterations per point (f64).
#include "kernels.h"
i32 run(void) {
  i32 inside = 0;
  for (i32 y = 0; y < 600; ++y)
    for (i32 x = 0; x < 800; ++x) {
      double cr = -2.0 + x * (3.0 / 800), ci = -1.2 + y * (2.4 / 600);
      double zr = 0, zi = 0;
      i32 k = 0;
      while (k < 200 && zr * zr + zi * zi < 4.0) {
        double t = zr * zr - zi * zi + cr;
        zi = 2 * zr * zi + ci;
        zr = t;
        ++k;
      }
      inside += k == 200;
    }
  return inside;
}
