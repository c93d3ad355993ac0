#pragma once
// The desktop toolkit's main thread: every window, webview, tray and menu
// operation runs there. Other threads queue work onto it.
#include <functional>
#include <future>
#include <type_traits>

namespace browser_lib::platform {

// True on the thread that runs the application's event loop (or, before it
// runs, the thread that initialised the toolkit).
bool on_main_thread();

// Queues `work` to run on the main thread's event loop; callable from any thread.
void post_to_main(std::function<void()> work);

// Runs `work` on the main thread and waits for its result: at once when called
// there, else queued. Never call it from the main thread while holding a lock
// the main thread may wait for.
template <typename F>
auto call_on_main(F work) -> std::invoke_result_t<F> {
  using R = std::invoke_result_t<F>;
  if (on_main_thread()) return work();
  auto task = std::make_shared<std::packaged_task<R()>>(std::move(work));
  auto done = task->get_future();
  post_to_main([task] { (*task)(); });
  return done.get();
}

}  // namespace browser_lib::platform
