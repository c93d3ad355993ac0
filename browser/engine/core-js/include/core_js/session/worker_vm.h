#pragma once
// The script side of Web Workers: the engine of a worker thread, its posted
// messages, the loading of worker scripts and the Worker natives of pages and
// workers.
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core_js/bridges/worker_host.h"
#include "core_js/interp/exec.h"

namespace core_js::vm {

// The text run in every new worker before its own script.
inline constexpr std::string_view WORKER_PRELUDE =
    "var self=globalThis;self.__wl=[];self.addEventListener=function(t,f){if(t==='message'&&typeof "
    "f==='function')self.__wl.push(f);};self.removeEventListener=function(t,f){var "
    "i=self.__wl.indexOf(f);if(i>=0)self.__wl.splice(i,1);};";

// The text run in a worker for each message, before the quoted JSON text and "))".
inline constexpr std::string_view WORKER_MESSAGE_WRAPPER =
    "(function(__d){var e={data:__d,type:'message'};if(typeof onmessage==='function')onmessage(e);else if(typeof "
    "self==='object'&&self&&typeof self.onmessage==='function')self.onmessage(e);if(self.__wl)for(var "
    "i=0;i<self.__wl.length;i++)self.__wl[i](e);})(JSON.parse(";

// The engine of one worker thread: its interpreter state and the one chunk all
// of its script texts are compiled into.
class WorkerVm {
 public:
  // Builds the worker's globals, runs the prelude and then the source.
  static std::expected<std::unique_ptr<WorkerVm>, std::string> create(std::string_view source);
  // Parses, compiles, runs one text, then drains microtasks and timers.
  std::expected<void, std::string> run(std::string_view text);
  // Runs the message wrapper around the JSON text; the outcome is dropped.
  void dispatch_message(std::string_view json_text);

 private:
  Vm vm_;
  Chunk chunk_;
};

// The engine loop a worker thread runs (worker_host::EngineLoop).
void run_worker_engine(std::string source, core_base::Receiver<worker_host::WorkerCmd>& commands,
                       const core_base::Sender<worker_host::WorkerEvt>& events);

// Worker-thread state: JSON texts posted and not yet sent, and whether the
// worker called close().
std::vector<std::string>& worker_outbox();
bool& worker_closed();

// The script text behind a worker (or injected script) URL: data: URLs decoded
// in place, others resolved against the document URL and fetched. A non-2xx
// answer fails with "HTTP {status}". With `required_origin`, a fetched script
// must come from that origin.
std::expected<std::string, std::string> fetch_worker_script(std::string_view url,
                                                            std::optional<std::string> required_origin = std::nullopt);

// The `Worker` constructor and the page-side methods of Worker objects.
NativeResult worker_construct(const Value& this_value, std::span<const Value> args);
NativeResult worker_js_post(const Value& this_value, std::span<const Value> args);
NativeResult worker_js_terminate(const Value& this_value, std::span<const Value> args);
NativeResult worker_js_add_listener(const Value& this_value, std::span<const Value> args);
// The worker-side globals postMessage and close.
NativeResult worker_post_message(const Value& this_value, std::span<const Value> args);
NativeResult worker_close(const Value& this_value, std::span<const Value> args);

}  // namespace core_js::vm
