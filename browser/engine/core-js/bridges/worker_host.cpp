// The worker host bridge: the page thread's table of workers and the body of a
// worker thread.
#include "core_js/bridges/worker_host.h"

#include "bridge_threads.h"
#include "core_js/values/value_repr.h"
#include "core_js/host/event_queues.h"
#include "core_net/load_context.h"

#include <atomic>
#include <chrono>
#include <unordered_map>

namespace core_js::worker_host {

namespace {

struct Table {
  std::unordered_map<std::uint64_t, Conn> WORKERS;
  std::uint64_t NEXT_ID = 1;
  std::uint64_t DELIVERED = 0;
};

Table& table() {
  thread_local Table TABLE;
  return TABLE;
}

std::atomic<std::size_t> RUNNING{0};

}  // namespace

std::size_t running_threads() { return RUNNING.load(); }

namespace {

void no_engine(std::string, core_base::Receiver<WorkerCmd>&, const core_base::Sender<WorkerEvt>& events) {
  (void)events.send(WorkerEvt{WorkerEvt::Kind::Error, "no script engine for workers"});
  (void)events.send(WorkerEvt{WorkerEvt::Kind::Closed, {}});
}

std::atomic<EngineLoop> ENGINE_LOOP{&no_engine};

}  // namespace

void set_engine_loop(EngineLoop loop) { ENGINE_LOOP.store(loop); }

void run(std::string source, core_base::Receiver<WorkerCmd> commands, core_base::Sender<WorkerEvt> events) {
  ENGINE_LOOP.load()(std::move(source), commands, events);
  // The engine is gone: the thread's queues let go of their values, and the
  // reference cycles the worker's scripts made are reclaimed.
  vm::reset_event_loop(vm::event_loop_registries());
  value_repr::collect_cycles();
}

std::uint64_t spawn(std::string source) {
  Table& t = table();
  const std::uint64_t id = t.NEXT_ID++;
  auto [command_sender, command_receiver] = core_base::channel<WorkerCmd>();
  auto [event_sender, event_receiver] = core_base::channel<WorkerEvt>();
  // Refused (too many workers, or no thread): an error event, then Closed,
  // through the worker's own channel, so the table stays consistent.
  auto refuse = [&](std::string why) {
    (void)event_sender.send(WorkerEvt{WorkerEvt::Kind::Error, std::move(why)});
    (void)event_sender.send(WorkerEvt{WorkerEvt::Kind::Closed, {}});
  };
  if (t.WORKERS.size() >= MAX_WORKERS) {
    refuse("too many workers (at most " + std::to_string(MAX_WORKERS) + ")");
  } else {
    // The worker's requests belong to the page load that started it.
    auto body = [text = std::move(source), commands = std::move(command_receiver), events = event_sender,
                 load = core_net::current_load()]() mutable {
      const core_net::LoadScope scope(std::move(load));
      run(std::move(text), std::move(commands), std::move(events));
    };
    if (auto refused = bridge_threads::start_counted(RUNNING, std::move(body))) refuse("cannot start a worker thread: " + *refused);
  }
  t.WORKERS.emplace(id, Conn{std::move(command_sender), std::move(event_receiver)});
  return id;
}

void post(std::uint64_t id, std::string text) {
  auto& workers = table().WORKERS;
  if (auto it = workers.find(id); it != workers.end())
    (void)it->second.commands.send(WorkerCmd{WorkerCmd::Kind::Post, std::move(text)});
}

void terminate(std::uint64_t id) {
  auto& workers = table().WORKERS;
  if (auto it = workers.find(id); it != workers.end()) (void)it->second.commands.send(WorkerCmd{WorkerCmd::Kind::Terminate, {}});
}

void forget(std::uint64_t id) { table().WORKERS.erase(id); }

void terminate_all() {
  auto& workers = table().WORKERS;
  for (auto& [id, conn] : workers) (void)conn.commands.send(WorkerCmd{WorkerCmd::Kind::Terminate, {}});
  workers.clear();
}

std::optional<std::pair<std::uint64_t, WorkerEvt>> next_event() {
  Table& t = table();
  for (auto& [id, conn] : t.WORKERS) {
    if (auto event = conn.events.try_recv()) {
      ++t.DELIVERED;
      return std::pair{id, std::move(*event)};
    }
  }
  return std::nullopt;
}

bool any_alive() { return !table().WORKERS.empty(); }

std::uint64_t delivered() { return table().DELIVERED; }

}  // namespace core_js::worker_host
