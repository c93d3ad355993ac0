#pragma once
// The script texts of the built-in preludes that live beside their native side.
#include <string_view>

#include "core_js/session/session.h"

namespace core_js::vm {

// The in-page DevTools protocol dispatcher `__cdp` (cdp.cpp).
extern const std::string_view CDP_DISPATCHER;

// The `send` function of the dispatcher that the preludes left in the page's
// globals, or undefined when there is none.
Value made_cdp_dispatcher(Vm& vm, std::span<const Op> ops);

}  // namespace core_js::vm
