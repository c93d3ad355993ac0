// Page settling: bounded waits for fetches in flight, for open WebSockets and
// for worker traffic to go quiet, and the settling loop that combines them with custom-element upgrades
// in at most eight passes. All waits read the thread's loop clock.
#include "core_js/session/event_loop.h"
#include "core_js/session/standalone.h"
#include "core_js/host/event_queues.h"

namespace core_js::vm {

namespace {

using std::chrono::milliseconds;

// drain_network and drain_sockets each start their own deadline from this. It is checked between
// drains, so a long callback can overrun it.
constexpr milliseconds NETWORK_LIMIT{8000};
constexpr milliseconds NETWORK_SLEEP{3};
constexpr milliseconds WORKER_LIMIT{5000};
constexpr milliseconds WORKER_QUIET{60};
constexpr milliseconds WORKER_SLEEP{4};
constexpr int SETTLE_PASSES = 8;

std::size_t fetches_in_flight() {
  const auto& s = host_sources();
  return s.fetch_in_flight ? s.fetch_in_flight() : 0;
}

std::size_t websockets_open() {
  const auto& s = host_sources();
  return s.websockets_open ? s.websockets_open() : 0;
}

bool any_worker() {
  const auto& s = host_sources();
  return s.any_worker_alive && s.any_worker_alive();
}

std::uint64_t worker_events_taken() {
  const auto& s = host_sources();
  return s.worker_events_delivered ? s.worker_events_delivered() : 0;
}

// Microtasks go first so that promise reactions already queued run ahead of the first timer;
// drain_timers then empties them again after each callback.
void drain_both(Vm& vm, std::span<const Op> ops) {
  vm.drain_microtasks(ops);
  vm.drain_timers(ops);
}

}  // namespace

void Vm::drain_network(std::span<const Op> ops) {
  auto& clock = loop_clock();
  const auto deadline = clock.now() + NETWORK_LIMIT;
  while (fetches_in_flight() > 0 && clock.now() < deadline) {
    drain_both(*this, ops);
    // Counted again because the drain may have taken the last response, and a sleep would then
    // only add delay.
    if (fetches_in_flight() > 0) clock.sleep(NETWORK_SLEEP);
  }
  drain_both(*this, ops);
}

void Vm::drain_sockets(std::span<const Op> ops) {
  auto& clock = loop_clock();
  const auto deadline = clock.now() + NETWORK_LIMIT;
  while (websockets_open() > 0 && clock.now() < deadline) {
    drain_both(*this, ops);
    if (websockets_open() > 0) clock.sleep(NETWORK_SLEEP);
  }
  drain_both(*this, ops);
}

void Vm::drain_workers(std::span<const Op> ops) {
  if (!any_worker()) return;
  auto& clock = loop_clock();
  const auto deadline = clock.now() + WORKER_LIMIT;
  auto last_activity = clock.now();
  while (true) {
    // Read before the drain so that events delivered during it show as a difference: 5 before and
    // 6 after restarts the 60 ms of quiet, while 5 and 5 lets it run on.
    const std::uint64_t seen = worker_events_taken();
    drain_both(*this, ops);
    if (worker_events_taken() == seen) {
      if (clock.now() - last_activity >= WORKER_QUIET) break;
    } else {
      last_activity = clock.now();
    }
    if (clock.now() >= deadline || !any_worker()) break;
    clock.sleep(WORKER_SLEEP);
  }
  drain_both(*this, ops);
}

void Vm::hydrate_settle(std::span<const Op> ops) {
  drain_both(*this, ops);
  for (int pass = 0; pass < SETTLE_PASSES; ++pass) {
    // Taken before drain_network, which often brings the count to zero, so that the pass remembers
    // it had fetches to wait for.
    const std::size_t fetches_before = fetches_in_flight();
    drain_network(ops);
    const bool workers_before = any_worker();
    drain_workers(ops);
    const bool upgraded = sweep_custom_element_upgrades(ops);
    const std::size_t reactions_waiting = event_loop_registries().CE_ATTR_CHANGED.size();
    if (fetches_in_flight() > 0) {
      if (pass > 6) break;
    } else {
      // Work seen at the start of a pass rules out quiet even if it has finished, since its
      // callbacks may have changed the page. With one fetch at the start, pass 0 goes on and pass
      // 1, finding none, can be the last.
      const bool quiet = fetches_before == 0 && !workers_before && !any_worker() && reactions_waiting == 0 && !upgraded;
      if (quiet || pass >= 7) break;
    }
    drain_both(*this, ops);
  }
  drain_both(*this, ops);
}

}  // namespace core_js::vm
