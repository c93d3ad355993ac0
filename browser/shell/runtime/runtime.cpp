// The asynchronous runtime on standalone Asio thread pools.
#include "browser_lib/runtime/runtime.h"

#include <algorithm>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <thread>

namespace browser_lib::runtime {
namespace {

// Built on the first call; the language runs this initialisation once even when several threads
// arrive together.
asio::thread_pool& workers() {
  static asio::thread_pool pool(worker_count());
  return pool;
}

// Kept apart from workers() so that long blocking jobs cannot use up the threads spawn() relies
// on.
asio::thread_pool& blocking() {
  static asio::thread_pool pool(BLOCKING_THREADS);
  return pool;
}

}  // namespace

// hardware_concurrency() may return 0 when the count is unknown; the floor of 2 covers that and
// single-core machines.
std::size_t worker_count() { return std::max<std::size_t>(2, std::thread::hardware_concurrency()); }

void spawn(std::function<void()> task) { asio::post(workers(), std::move(task)); }

void spawn_blocking(std::function<void()> work) { asio::post(blocking(), std::move(work)); }

}  // namespace browser_lib::runtime
