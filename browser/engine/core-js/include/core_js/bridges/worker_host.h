#pragma once
// Dedicated Web Workers. Each Worker a page constructs runs on a thread of its
// own with a complete, separate script engine; the page and the worker exchange
// only JSON texts, over a command channel (page to worker) and an event channel
// (worker to page) that the page's event loop polls without blocking.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core_base/channel.h"
#include "core_js/interp/exec.h"

namespace core_js::worker_host {

// The most workers one page keeps; a further Worker gets an error event and is
// closed at once, without a thread.
inline constexpr std::size_t MAX_WORKERS = 16;
// How long a worker thread waits for a command before looking again.
inline constexpr std::uint32_t COMMAND_SLICE_MS = 200;

struct WorkerCmd {
  enum class Kind : std::uint8_t { Post, Terminate };
  Kind kind = Kind::Post;
  std::string text;  // Post: the JSON text of the posted value
};

struct WorkerEvt {
  enum class Kind : std::uint8_t { Message, Error, Closed };
  Kind kind = Kind::Message;
  std::string text;  // Message: JSON text; Error: why the worker failed
};

struct Conn {
  core_base::Sender<WorkerCmd> commands;
  core_base::Receiver<WorkerEvt> events;
};

// Starts a worker thread over the script text and returns the worker id.
std::uint64_t spawn(std::string source);
void post(std::uint64_t id, std::string text);
void terminate(std::uint64_t id);
void forget(std::uint64_t id);
// Tells every worker to stop and forgets them all (a new page loads).
void terminate_all();
// At most one waiting event with its worker id; never blocks.
std::optional<std::pair<std::uint64_t, WorkerEvt>> next_event();
bool any_alive();
// Events next_event has taken on this thread.
std::uint64_t delivered();

// Threads of this bridge (all page threads of the process) that have not
// ended yet; tests wait for it to reach 0.
std::size_t running_threads();

// The body of a worker thread.
void run(std::string source, core_base::Receiver<WorkerCmd> commands, core_base::Sender<WorkerEvt> events);

}  // namespace core_js::worker_host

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
