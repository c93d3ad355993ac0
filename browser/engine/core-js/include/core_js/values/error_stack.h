#pragma once
// The stack text of error objects (attach_stack in vm.h makes it).
#include "core_js/values/vm.h"

namespace core_js::vm {

// The stack's first line is "name: message" as they stand when the error is
// thrown or its class's constructor returns, as in node, which writes the
// stack when it is first read: a subclass that sets `this.name` in its
// constructor, or code that renames an error before throwing it, sees the new
// name there. Only a stack that is still the one attach_stack made changes.
void refresh_stack_head(const Value& error);

}  // namespace core_js::vm
