#pragma once
// Readable streams as script objects: every piece of a stream's state is an
// ordinary property of the stream object, so nothing is held on the host side.
#include <functional>
#include <span>

#include "core_js/vm_exec.h"

namespace core_js::streams {

using value_repr::Value;

// Calls a script value with a given `this` and arguments through the running
// interpreter (the VM stays with the caller).
using ScriptCall = std::function<vm::ExecResult(const Value& callee, Value this_value, std::span<const Value> args)>;

// A reader's `read`: the settled promise of the next {value, done} chunk, or the
// thrown TypeError "This readable stream reader has been released".
vm::ExecResult read_impl(const Value& reader, const ScriptCall& call);

}  // namespace core_js::streams
