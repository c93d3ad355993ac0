// The interpreter's hooks into the script debugger of its thread.
#include "core_js/vm_standalone.h"
#include "vm_run.h"

namespace core_js::vm {

bool debugger_watching() {
  const DebuggerRegistries& d = debugger_registries();
  return d.BP_ACTIVE || d.STEP_INTERACTIVE;
}

// Pausing on exceptions is a mode of the debugger's session state; while no
// debugger session sets it on this thread, a throw records nothing.
void debugger_on_throw(const EnvRc&, std::span<const CallFrame>, const Value&, bool) {}

}  // namespace core_js::vm
