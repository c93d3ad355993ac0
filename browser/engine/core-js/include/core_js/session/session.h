#pragma once
// The script side of one live page: the session that loads a page's scripts
// and runs its injected scripts, console input and embedder input.
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <tuple>
#include <vector>

#include "core_js/interp/exec.h"

namespace core_js::vm {

// ---------------------------------------------------------------------------
// Session

// The limits each task of a page or a worker started on this thread gets: by
// default PAGE_TASK_TIME of wall-clock time and no step cap.
TaskLimits& page_task_limits();

// One page script: its source URL (none for inline scripts) and its text.
// `element` is the script element of a parser-blocking classic script (inline,
// or external without async or defer): while it runs, the document holds only
// what the parser had built when it reached the element's end tag, and the
// rest follows what the script inserted. `deferred` marks the scripts that run
// once the document is parsed (defer and module scripts).
struct PageScript {
  std::optional<std::string> source;
  std::string text;
  std::optional<core_dom::NodeId> element = std::nullopt;
  bool deferred = false;
};

enum class RunKind : bool { BuiltIn, Page };
struct RunEntry {
  std::string text;
  std::optional<std::string> source;
  RunKind kind = RunKind::Page;
  std::optional<core_dom::NodeId> element = std::nullopt;
  bool deferred = false;
};

struct Session {
  // Declared first, so it goes last: once the interpreter, its chunk and the
  // document handle of a session are gone, the scopes and functions that only
  // refer to each other (a closure kept in its own scope) are reclaimed, so a
  // page that is left does not keep its reference cycles.
  struct CycleSweep {
    CycleSweep() = default;
    CycleSweep(const CycleSweep&) = default;
    CycleSweep& operator=(const CycleSweep&) = default;
    ~CycleSweep() { value_repr::collect_cycles(); }
  } sweep;
  DocHandle doc;
  Chunk chunk;
  Vm vm;
  std::optional<core_dom::NodeId> focused;
  // The `__cdp` dispatcher the preludes made (undefined when they made none).
  // The DevTools server reaches it through cdp_send, never through whatever
  // the page later stores under that name.
  Value cdp;

  // Resets the thread's registries, restores storage, builds the globals, runs
  // the preludes and the page scripts, fires the load listeners and settles.
  static Session load_scripts(DocHandle doc, std::vector<PageScript> scripts);
  // Parse, compile into the chunk, run, report an uncaught error, drain.
  void run_script(const RunEntry& entry);
  // Injected scripts, extra scripts and console input (session/injected.cpp).
  // Runs the script elements the page inserted (at most 96 per call).
  void run_injected_scripts();
  // Runs the script elements document.write inserted while a parser-inserted
  // script ran (injected.cpp), in the order they were written.
  void run_written_scripts();
  // An embedder's script text, compiled into the page's chunk; no drain.
  void run_extra_script(std::string_view text);
  // Console input: the display text of the completion value, or the parser's
  // message or "Uncaught {x}" as the error. Microtasks drain before it returns.
  std::expected<std::string, std::string> eval_repl(std::string_view source);
  // Dispatches a "load" or "error" event (`handler` is "onload" or "onerror")
  // at a script or link element: its listeners, handler property and handler
  // attribute run in the order they were set. Microtasks drain after it.
  void fire_script_event(core_dom::NodeId node, std::string_view handler);
  // One DevTools protocol call to the kept dispatcher (session/cdp.cpp): the JSON
  // text of its answer, after a microtask drain.
  std::string cdp_send(std::string_view method, std::string_view params_json);

  // Input from the embedder (session/input.cpp): each applies its default
  // action, dispatches its events through dispatch_with and lets timers run.
  void dispatch_with(core_dom::NodeId target, std::string_view type,
                     std::span<const std::pair<std::string, Value>> extras = {});
  void key(std::string_view key_text);
  void click(core_dom::NodeId node);
  void resize(float width, float height);
  void scroll(float y);
  void set_value(core_dom::NodeId node, std::string_view value);
  // Runs the inserted scripts, microtasks, timers and element upgrades; again
  // while the timers inserted scripts (event_loop.h, SCRIPT_CHAIN_PASSES).
  void pump();
  // For a one-shot run that ends with the process: waits, delivering their
  // events, while WebSockets of the page are open, for at most the network
  // settle limit, then pumps. (A page that stays loaded keeps receiving
  // events from its event loop, so its load does not wait for sockets.)
  void settle_sockets();
};

// The embedder's loader of a module that script imports at run time: for the
// module's absolute URL, the script texts that evaluate the modules of its
// graph that `loaded` (a module URL) does not name, in dependency order with
// the module itself last; or the message of the TypeError the import rejects
// with when one of them cannot be fetched.
using ModuleLoader = std::function<std::expected<std::vector<std::string>, std::string>(
    std::string_view url, const std::function<bool(std::string_view)>& loaded)>;
// Installs the module loader of this thread; it stays for later pages until
// replaced. Without one every run-time module load fails.
void set_module_loader(ModuleLoader loader);

// The text of "Uncaught {text} ({src})" for a value an injected script threw:
// "{name}: {message}", up to six listed properties, or "(empty)".
std::string injected_error_text(const Value& thrown);

// Where op `ip` of `ops` stands in the current page's scripts: "{script URL}:
// {line}", or "{document URL} (inline script {n}):{line}" for the n-th inline
// script; none for other code (the preludes, eval text, inserted scripts).
std::optional<std::string> page_code_location(std::span<const Op> ops, std::size_t ip);

// The built-in preludes in their run order (session/preludes.cpp): the WebAssembly
// shim, the stream fallbacks and the in-page DevTools dispatcher `__cdp`.
std::span<const std::string_view> builtin_preludes();

}  // namespace core_js::vm
