// 160x160 double matrix product, ten times.
#include "kernels.h"
#define N 160
static double A[N * N], B[N * N], C[N * N];
i32 run(void) {
  for (i32 i = 0; i < N * N; ++i) { A[i] = (i % 7) * 0.5; B[i] = (i % 5) * 0.25; }
  for (i32 rep = 0; rep < 10; ++rep)
    for (i32 i = 0; i < N; ++i)
      for (i32 j = 0; j < N; ++j) {
        double s = 0;
        for (i32 k = 0; k < N; ++k) s += A[i * N + k] * B[k * N + j];
        // Each repetition overwrites C with the product plus its own index, so the sum below sees
        // just the last one, the product plus 9.
        C[i * N + j] = s + rep;
      }
  double t = 0;
  for (i32 i = 0; i < N * N; ++i) t += C[i];
  return (i32)t;
}
