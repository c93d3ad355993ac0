#pragma once
// The asynchronous runtime: worker threads for the asynchronous command bodies
// and tasks, and a separate blocking pool for waits that may take long
// (script results, probes, downloads), so that they never hold a worker.
// Both start on first use and live until the process ends. Window and webview
// work is queued to the main thread (platform/main_thread.h).
#include <cstddef>
#include <functional>

namespace browser_lib::runtime {

// Runs `task` on a worker thread.
void spawn(std::function<void()> task);
// Runs `work` on the blocking pool.
void spawn_blocking(std::function<void()> work);

inline constexpr std::size_t BLOCKING_THREADS = 16;
std::size_t worker_count();

}  // namespace browser_lib::runtime
