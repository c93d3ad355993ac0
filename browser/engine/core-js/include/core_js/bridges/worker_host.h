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

// The body of a worker thread: the engine loop, then the thread's queues let
// go of their values and the reference cycles of the worker's scripts are
// reclaimed.
void run(std::string source, core_base::Receiver<WorkerCmd> commands, core_base::Sender<WorkerEvt> events);

// The engine loop of a worker thread: builds the worker's script engine from
// the source, then serves the page's commands until Terminate, a close() or
// the page going away, sending the worker's messages, errors and Closed as
// events. The session layer installs the script engine's loop; without one a
// worker reports that it has no engine and closes.
using EngineLoop = void (*)(std::string source, core_base::Receiver<WorkerCmd>& commands,
                            const core_base::Sender<WorkerEvt>& events);
void set_engine_loop(EngineLoop loop);

}  // namespace core_js::worker_host
