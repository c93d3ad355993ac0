#pragma once
// The client side of interactive stepping in tests: a thread that waits for
// each park of the script thread and answers it with the next command. The
// first command answers the park that makes the trace `first_park` records
// long; when a park does not come within ten seconds the client travels to
// step 1 so that the script thread finishes without further parks.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core_js/session/debugger.h"
#include "core_js/interp/debugger.h"

namespace step_client {

// True once the script thread is parked with a trace of `records` records.
inline bool wait_for_park(std::size_t records) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < limit) {
    auto state = core_js::vm::debug_step_state();
    if (state && state->parked && core_js::vm::debug_step_trace().size() == records) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

class Client {
 public:
  explicit Client(std::vector<std::string> commands, std::size_t first_park = 1)
      : first_park_(first_park), thread_([this, commands] { drive(commands); }) {}
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  ~Client() {
    if (thread_.joinable()) thread_.join();
  }
  void join() { thread_.join(); }
  // Read after join(): every command found its park.
  bool ok() const { return ok_; }

 private:
  void drive(const std::vector<std::string>& commands) {
    for (std::size_t i = 0; i < commands.size(); ++i) {
      if (!wait_for_park(first_park_ + i)) {
        ok_ = false;
        core_js::vm::debug_step_to(1);
        return;
      }
      core_js::vm::debug_step(commands[i]);
    }
  }
  bool ok_ = true;
  std::size_t first_park_;
  std::thread thread_;
};

}  // namespace step_client
