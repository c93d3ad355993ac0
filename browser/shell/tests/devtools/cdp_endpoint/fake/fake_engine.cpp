// The DevTools server on a port (0 picks one) over a fake engine, for the
// transcript tests: the dispatcher echoes what reaches it, a few "Fake."
// methods answer in the ways a real page can go wrong or set the pause the
// pause source reports, and the navigator fails for URLs that begin "fail:".
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>

#include "browser_lib/devtools/cdp_ws.h"

namespace {

std::atomic<int> BIG_ANSWERS{0};
std::mutex PAUSE_MUTEX;
bool PARKED = false;

std::string dispatch(const std::string& method, const std::string& params) {
  if (method == "Fake.pause" || method == "Fake.resume") {
    std::lock_guard guard(PAUSE_MUTEX);
    PARKED = method == "Fake.pause";
    return "{}";
  }
  if (method == "Fake.error") return R"({"error":{"code":-32001,"message":"fake failure"}})";
  if (method == "Fake.garbage") return "not json {";
  if (method == "Fake.array") return "[1,2]";
  if (method == "Fake.big") {
    ++BIG_ANSWERS;
    return "{\"text\":\"" + std::string(1 << 20, 'x') + "\"}";
  }
  if (method == "Fake.bigCount") return "{\"count\":" + std::to_string(BIG_ANSWERS.load()) + "}";
  return "{\"method\":\"" + method + "\",\"params\":" + params + "}";
}

}  // namespace

int main(int argc, char** argv) {
  browser_lib::cdp_ws::Callables callables;
  callables.dispatcher = dispatch;
  callables.navigator = [](const browser_lib::engine_bridge::CdpLoad& load) -> std::expected<void, std::string> {
    if (load.url.starts_with("fail:")) return std::unexpected("fake load failed: " + load.url);
    return {};
  };
  callables.pause_source = []() -> std::optional<std::pair<bool, std::string>> {
    std::lock_guard guard(PAUSE_MUTEX);
    if (!PARKED) return std::nullopt;
    return std::pair(true, std::string(R"({"reason":"step","line":3})"));
  };
  const auto port = argc > 1 ? static_cast<std::uint16_t>(std::atoi(argv[1])) : std::uint16_t{0};
  if (!browser_lib::cdp_ws::start(port, callables)) return 1;
  for (;;) ::pause();
}
