// ipc_fuzz: the command dispatcher under mutated command names and payloads.
//   ipc_fuzz --mutate SECS [SEED...]   random mutations for SECS seconds
//   ipc_fuzz FILE...                   each file once
// An input is "NAME\nJSON". Every dispatched call must be answered; a call
// left unanswered for two minutes aborts. Commands that load from the network
// (and capsule_save, which writes wherever its path says) are not run; the
// record readers also read each payload directly.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

#include "browser_lib/engine/capsule_cmds.h"
#include "browser_lib/engine/engine_bridge.h"
#include "browser_lib/ipc_json/ipc_json.h"
#include "browser_lib/search/memory_search.h"
#include "browser_lib/tabs/privacy.h"
#include "browser_lib/tabs/tabs.h"
#include "browser_lib/ipc/dispatcher.h"
#include "browser_lib/state/managed_state.h"
#include "browser_lib/platform/assets.h"
#include "browser_lib/storage/storage.h"
#include "fuzz_mutate.h"

namespace {

namespace platform = browser_lib::platform;

// The argument records and the seal-chain row reader over the payload.
void read_records(const std::string& payload) {
  namespace ij = browser_lib::ipc_json;
  // One parsed value serves the five readers that take Json, while the last three work on the raw
  // text. Their results are dropped, as only a crash or sanitizer report matters here.
  const ij::Json value = ij::parse(payload);
  (void)browser_lib::memory_search::read_weights(value);
  (void)browser_lib::memory_search::read_filters(value);
  (void)browser_lib::privacy::read_privacy_config(value);
  (void)browser_lib::tabs::read_webview_rect(value);
  (void)browser_lib::tabs::read_webview_layout(value);
  (void)browser_lib::capsule_cmds::parse_chain_row(payload);
  (void)browser_lib::capsule_cmds::next_link(payload);
  (void)browser_lib::capsule_cmds::decode_base64_strict(payload);
}

// Runs one input from start to answer, blocking until the command has replied, so inputs do not
// overlap by way of this function.
void run_one(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const auto newline = input.find('\n');
  // Only the first newline separates the name from the payload, and later ones stay in the
  // payload. Without a newline the whole input is the name and the payload becomes an empty
  // object.
  const std::string name = input.substr(0, newline);
  const std::string payload = newline == std::string::npos ? "{}" : input.substr(newline + 1);
  read_records(payload);
  // This comes after read_records, so payloads under the excluded names still reach the readers.
  // The substring test also covers names that mutation has put together around "_url".
  if (name.find("_url") != std::string::npos || name == "shields_refresh" || name == "capsule_capture" ||
      name == "capsule_save")
    return;
  // The resolver's callback holds these three by reference, so they have to stay alive until the
  // answer arrives. The wait below sees to that for a dispatched call.
  std::mutex mutex;
  std::condition_variable done;
  int answers = 0;
  {
    // Success and error replies count alike, and the text is ignored. Notifying under the lock
    // keeps the waiter from returning, and so destroying the condition variable, while notify_all
    // is still using it. The enclosing block drops the local Invocation before the wait begins.
    platform::Invocation call{name, payload, "chrome", "main", platform::make_resolver([&](std::string) {
                                std::lock_guard guard(mutex);
                                ++answers;
                                done.notify_all();
                              }),
                              platform::asset_url("index.html")};
    // False means the dispatcher did not take the name, which is common after mutation, so there
    // is no answer to wait for.
    if (!browser_lib::lib::dispatch(call, {.windows = false})) return;
  }
  std::unique_lock guard(mutex);
  // The predicate also covers an answer that came before the wait started, when the notification
  // would have found nobody waiting.
  if (!done.wait_for(guard, std::chrono::minutes(2), [&] { return answers > 0; })) {
    std::fprintf(stderr, "ipc_fuzz: no answer to %s %s\n", name.c_str(), payload.c_str());
    std::abort();
  }
}

}  // namespace

int main(int argc, char** argv) {
  // A writable array rather than a pointer to a literal, because mkdtemp replaces the X characters
  // in place.
  char dir[] = "/tmp/ipc-fuzz-XXXXXX";
  if (!::mkdtemp(dir)) return 1;
  browser_lib::storage::InitEnv env;
  env.data_dir = std::filesystem::path(dir);
  // Storage is set up before the engine session starts, and the end of main takes them down in the
  // opposite order.
  if (auto db = browser_lib::storage::init(env)) browser_lib::manage_storage(std::move(*db));
  browser_lib::manage_engine(browser_lib::engine_bridge::spawn_engine_session(std::nullopt));

  std::vector<std::string> pool;
  // Entries come from the dispatcher's own table, so a newly added command is fuzzed without a
  // change here. The entries below give some commands fuller arguments, so that mutations start
  // from payloads with real field names.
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
  pool.push_back("history_recent\n{\"limit\":5,\"offset\":0,\"query\":null}");
  pool.push_back("bookmark_put\n{\"id\":\"b\",\"parentId\":null,\"idx\":0,\"title\":\"t\"}");
  pool.push_back("session_save\n{\"winLabel\":\"w\",\"data\":\"{}\"}");
  pool.push_back("capsule_replay_file\n{\"path\":\"/nonexistent/capsule\"}");
  pool.push_back("memory_search\n{\"weights\":{\"relevance\":1,\"recency\":0,\"engagement\":0,\"affinity\":0},"
                 "\"filters\":[1,null,\"h\",true]}");
  pool.push_back("update_tab_privacy\n{\"blockTrackers\":true,\"fingerprintResistance\":false,\"httpsOnly\":true,"
                 "\"seed\":1.5,\"permissions\":{\"a\":[1]},\"testHooks\":false}");
  pool.push_back("layout_webviews\n[\"t1\",{\"x\":0,\"y\":0,\"width\":1,\"height\":2}]");
  // run_one does not dispatch this name, so the entry serves the record readers. The second
  // newline stays in the payload, which gives them two lines to read.
  pool.push_back("capsule_save\n{\"seq\":1,\"receipt_id\":\"" + std::string(64, 'a') + "\",\"sealed_at\":2}\n[3,\"x\",4]");
  // Fragments to insert into names and payloads. 4294967296 is one past the largest unsigned
  // 32-bit value, and 9223372036854775808 one past the largest signed 64-bit value. The doubled
  // backslash makes a six-character JSON escape, not a zero byte.
  static constexpr std::string_view PIECES[] = {
      "null", "true", "1e3", "3.0", "-1", "4294967296", "\"x\"", "{}", "[]", "\"width\":", "\"html\":",
      "_", "session", "engine_", "\\u0000", ",", ":", "{\"", "9223372036854775808", "16385", "20001"};
  // Seed files named after the seconds replace this pool. The mutator's edit of the first byte
  // lands on the first letter of the command name here.
  const int status = tolvar_tools::fuzz_main("ipc_fuzz", argc, argv, pool, PIECES, run_one);
  // The engine goes before the storage, and both before the folder is deleted, so the files are
  // not removed while either is still managed.
  browser_lib::manage_engine(nullptr);
  browser_lib::manage_storage(nullptr);
  std::error_code ignored;
  // With the error_code overload a failed removal does not throw, and the status of the run is
  // still returned.
  std::filesystem::remove_all(dir, ignored);
  return status;
}
