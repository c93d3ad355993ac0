// Sieve of Eratosthenes up to 4,000,000, five times; the count of primes.
#include "kernels.h"
#define N 4000000
static unsigned char composite[N];
i32 run(void) {
  i32 count = 0;
  for (i32 rep = 0; rep < 5; ++rep) {
    for (i32 i = 0; i < N; ++i) composite[i] = 0;
    count = 0;
    for (i32 i = 2; i < N; ++i) {
      if (composite[i]) continue;
      ++count;
      for (i32 j = i + i; j < N; j += i) composite[j] = 1;
    }
  }
  return count;
}
