// ipc_fuzz: the command dispatcher under mutated command names and payloads.
//   ipc_fuzz --mutate SECS [SEED...]   random mutations for SECS seconds
//   ipc_fuzz FILE...                   each file once
// An input is "NAME\nJSON". Every dispatched call must be answered; a call
// left unanswered for two minutes aborts. Commands that load from the network
// are not run.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

#include "browser_lib/engine_bridge.h"
#include "browser_lib/lib.h"
#include "browser_lib/managed_state.h"
#include "browser_lib/platform/assets.h"
#include "browser_lib/storage.h"
#include "fuzz_mutate.h"

namespace {

namespace platform = browser_lib::platform;

void run_one(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const auto newline = input.find('\n');
  const std::string name = input.substr(0, newline);
  const std::string payload = newline == std::string::npos ? "{}" : input.substr(newline + 1);
  if (name.find("_url") != std::string::npos) return;
  std::mutex mutex;
  std::condition_variable done;
  int answers = 0;
  {
    platform::Invocation call{name, payload, "chrome", "main", platform::make_resolver([&](std::string) {
                                std::lock_guard guard(mutex);
                                ++answers;
                                done.notify_all();
                              }),
                              platform::asset_url("index.html")};
    if (!browser_lib::lib::dispatch(call, {.windows = false})) return;
  }
  std::unique_lock guard(mutex);
  if (!done.wait_for(guard, std::chrono::minutes(2), [&] { return answers > 0; })) {
    std::fprintf(stderr, "ipc_fuzz: no answer to %s %s\n", name.c_str(), payload.c_str());
    std::abort();
  }
}

}  // namespace

int main(int argc, char** argv) {
  char dir[] = "/tmp/ipc-fuzz-XXXXXX";
  if (!::mkdtemp(dir)) return 1;
  browser_lib::storage::InitEnv env;
  env.data_dir = std::filesystem::path(dir);
  if (auto db = browser_lib::storage::init(env)) browser_lib::manage_storage(std::move(*db));
  browser_lib::manage_engine(browser_lib::engine_bridge::spawn_engine_session(std::nullopt));

  std::vector<std::string> pool;
  for (const auto& command : browser_lib::lib::command_table()) pool.push_back(std::string(command.name) + "\n{}");
  pool.push_back("engine_session_load\n{\"html\":\"<p>a<a href=x>b</a>\",\"css\":\"p{color:red}\",\"width\":300}");
  pool.push_back("engine_session_click\n{\"x\":10.5,\"y\":3}");
  pool.push_back("engine_session_resize\n{\"width\":200,\"height\":100,\"bandH\":50}");
  pool.push_back("engine_session_select\n{\"x0\":0,\"y0\":0,\"x1\":100,\"y1\":40}");
  pool.push_back("engine_session_input\n{\"x\":1,\"y\":1,\"value\":\"v\"}");
  pool.push_back("engine_session_console_eval\n{\"source\":\"1+1\"}");
  pool.push_back("engine_session_debugger_control\n{\"resume\":true,\"clearBreakpoints\":true,\"setBreakpoint\":3}");
  pool.push_back("engine_session_devtools_record\n{\"on\":true,\"clear\":false}");
  pool.push_back("engine_eval_js\n{\"source\":\"console.log([1,2]); throw 3\"}");
  pool.push_back("engine_render\n{\"html\":\"<div>x</div>\",\"css\":\"\",\"width\":120.5}");
  pool.push_back("engine_paint\n{\"html\":\"<b>x</b>\",\"css\":\"\",\"width\":64}");
  pool.push_back("history_update_meta\n{\"url\":\"https://a/\",\"title\":null,\"favicon\":\"f\"}");
  pool.push_back("session_claim_orphan\n{\"winLabel\":\"w\"}");
  pool.push_back("research_delete_clipping\n{\"id\":\"c\"}");
  static constexpr std::string_view PIECES[] = {
      "null", "true", "1e3", "3.0", "-1", "4294967296", "\"x\"", "{}", "[]", "\"width\":", "\"html\":",
      "_", "session", "engine_", "\\u0000", ",", ":", "{\"", "9223372036854775808", "16385", "20001"};
  const int status = tolvar_tools::fuzz_main("ipc_fuzz", argc, argv, pool, PIECES, run_one);
  browser_lib::manage_engine(nullptr);
  browser_lib::manage_storage(nullptr);
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return status;
}
