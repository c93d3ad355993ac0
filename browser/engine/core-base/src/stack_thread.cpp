/*
 * Runs a callable on a new thread with a requested stack size and waits for it; false means the
 * work did not run.
 */
#include "core_base/stack_thread.h"

#include <pthread.h>

namespace core_base {

bool run_with_stack(std::size_t stack_bytes, const std::function<void()>& work) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread;
  auto body = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  const bool started = pthread_create(&thread, &attr, body, const_cast<std::function<void()>*>(&work)) == 0;
  pthread_attr_destroy(&attr);
  // The thread holds only the address of work, so it must finish before this call returns.
  if (started) pthread_join(thread, nullptr);
  return started;
}

}  // namespace core_base
