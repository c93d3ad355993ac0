#pragma once
// The per-thread tables of the host layer that hold script values and have
// no accessor of their own, made without changing them (see
// dom/thread_tables.h).

namespace core_js::vm {

void ensure_dom_node_tables();  // expandos and on-handler slots of every document

}  // namespace core_js::vm
