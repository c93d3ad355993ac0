// Shared by the C kernels: no libc, a static scratch area in linear memory.
typedef unsigned int u32;
typedef int i32;
typedef unsigned long long u64;
