/*
 * Computes addresses a margin above the low end of the calling thread's stack, whose bounds are
 * read from pthreads once per thread and cached. A result of 0 means the bounds could not be read.
 */
#include "core_js/front/native_stack.h"

#include <pthread.h>

#include <algorithm>

namespace core_js {

namespace {

struct ThreadStack {
  std::uintptr_t low = 0;
  std::size_t size = 0;
};

const ThreadStack& thread_stack() {
  thread_local const ThreadStack stack = [] {
    ThreadStack s;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return s;
    void* low = nullptr;
    std::size_t size = 0;
    if (pthread_attr_getstack(&attr, &low, &size) == 0 && size > 0) {
      s.low = reinterpret_cast<std::uintptr_t>(low);
      s.size = size;
    }
    pthread_attr_destroy(&attr);
    return s;
  }();
  return stack;
}

}  // namespace

std::uintptr_t native_stack_floor(std::size_t reserve) {
  const ThreadStack& s = thread_stack();
  // Capped at a quarter of the stack: a 1 MiB reserve on a 2 MiB stack becomes 512 KiB.
  return s.size == 0 ? 0 : s.low + std::min(reserve, s.size / 4);
}

std::uintptr_t nested_call_floor() {
  thread_local const std::uintptr_t floor = [] {
    const ThreadStack& s = thread_stack();
    // At least 128 KiB: a 256 KiB stack would otherwise keep only 64 KiB.
    return s.size == 0 ? 0 : s.low + std::max<std::size_t>(s.size / 4, 128 * 1024);
  }();
  return floor;
}

}  // namespace core_js
