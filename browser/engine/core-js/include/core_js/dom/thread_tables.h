#pragma once
// The per-thread tables of the DOM bindings that hold script values, made
// without changing them. The thread-end sweep (session/thread_end.h) makes
// every table it empties before itself, so that they are still there when it
// runs.

namespace core_js::vm {

void ensure_signal_bindings();  // SIGNAL_LISTENERS
void ensure_observer_tables();  // mutation observer registrations and snapshots
void ensure_observer_sizes();   // resize observer sizes and the drain state
void ensure_selection_table();  // the selected range of each document

}  // namespace core_js::vm
