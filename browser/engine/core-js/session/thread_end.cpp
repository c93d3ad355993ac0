// The thread-end sweep of a script thread.
#include "core_js/session/thread_end.h"

#include "core_js/bridges/net.h"
#include "core_js/dom/core.h"
#include "core_js/dom/cssom.h"
#include "core_js/dom/custom_elements.h"
#include "core_js/dom/events.h"
#include "core_js/dom/thread_tables.h"
#include "core_js/dom/window.h"
#include "core_js/host/event_queues.h"
#include "core_js/host/page_state.h"
#include "core_js/host/thread_tables.h"
#include "core_js/interp/debugger.h"
#include "core_js/media/media_source.h"
#include "core_js/values/array_props.h"
#include "core_js/values/value_repr.h"
#include "core_js/wasm/wasm_api.h"

namespace core_js::vm {

namespace {

// Thread-local objects go in the reverse order of their making. The
// constructor makes the collector's own side tables and every table the
// destructor empties, without changing them, so all of them outlive the sweep;
// tables and built-ins made later are gone before it runs and have let go of
// their values by then.
struct ThreadEndSweep {
  ThreadEndSweep() {
    array_props::ensure_tables();
    (void)page_registries();
    (void)custom_element_registries();
    ensure_observer_tables();
    ensure_observer_sizes();
    ensure_dom_node_tables();
    ensure_signal_bindings();
    ensure_selection_table();
    (void)host_event_queues();
    (void)host_object_registries();
    (void)event_loop_registries();
    (void)resume_hook();
    (void)mse::registry();
    (void)net_pending();
    (void)debugger_registries();
    (void)wasm::api::instances();
    (void)wasm::api::import_fns();
    wasm::api::clear_tables();
  }
  ~ThreadEndSweep() { empty_thread_tables(); }
};

}  // namespace

void empty_thread_tables() {
  page_registries() = PageRegistries{};
  custom_element_registries() = {};
  clear_observer_tables();
  reset_observers();
  clear_dom_node_tables();
  reset_signal_bindings();
  reset_selection();
  host_event_queues() = {};
  host_object_registries() = {};
  reset_event_loop(event_loop_registries());
  set_resume_hook({});
  mse::reset_for_new_document();
  reset_net_pending();
  debugger_registries().DEBUG_FRAME_SCOPE.reset();
  wasm::api::instances().clear();
  wasm::api::import_fns().clear();
  wasm::api::clear_tables();
  value_repr::collect_cycles();
}

void arm_thread_end_sweep() {
  thread_local ThreadEndSweep SWEEP;
  (void)SWEEP;
}

}  // namespace core_js::vm
