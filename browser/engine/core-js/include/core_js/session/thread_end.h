#pragma once
// The end of a script thread: the per-thread tables that hold script values
// (listeners, observers, queued events, media sources, expandos ...) are
// emptied and the reference cycles left among the values are reclaimed, so
// nothing a thread's scripts made outlives the thread.

namespace core_js::vm {

// Arms the sweep once per thread (later calls do nothing). Every thread that
// builds a global table arms it (make_globals does), before the built-ins and
// tables that a run fills: those made after it go before it when the thread
// ends, and the tables it empties are made before it, so they are still there
// when it runs.
void arm_thread_end_sweep();

// What the sweep does, now: empties the tables and reclaims the cycles left.
// For a thread that hands its end to someone waiting for it, so that nothing
// of its scripts is still being let go after it said it was done. The thread
// must hold no page session or global table it still uses.
void empty_thread_tables();

}  // namespace core_js::vm
