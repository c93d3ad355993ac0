#pragma once
// Detached threads of the WebSocket and worker bridges, counted while they run.
#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace core_js::bridge_threads {

// Starts a detached thread running `body`, counted in `running` from before its
// start until `body` returns. The system's refusal text when no thread starts.
template <typename Body>
std::optional<std::string> start_counted(std::atomic<std::size_t>& running, Body body) {
  running.fetch_add(1);
  try {
    std::thread([&running, body = std::move(body)]() mutable {
      body();
      running.fetch_sub(1);
    }).detach();
    return std::nullopt;
  } catch (const std::system_error& e) {
    running.fetch_sub(1);
    return std::string(e.what());
  }
}

}  // namespace core_js::bridge_threads
