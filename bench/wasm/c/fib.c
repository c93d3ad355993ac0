// Recursive Fibonacci: calls and returns.
#include "kernels.h"
__attribute__((noinline)) static i32 fib(i32 n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }
i32 run(void) { return fib(35); }
