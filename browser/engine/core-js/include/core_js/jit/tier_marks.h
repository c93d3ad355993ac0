#pragma once
// The marks the baseline tier leaves on the interpreter's own records when it
// refuses something for good, so that the interpreter then pays one test for
// it: a loop's backward jump, a closure's definition.
#include <cstdint>

#include "core_js/values/vm.h"

namespace core_js::jit {

// A backward Jump whose loop the tier refused: the interpreter takes it
// without offering it to the tier. Jumps have no site index of their own, so
// the mark is kept there.
inline bool back_edge_refused(const vm::Op& jump) { return jump.site_index() != 0; }
inline void mark_back_edge_refused(const vm::Op& jump) { jump.set_site_index(1); }

// A closure whose definition the fast-call path refused (or gave up on): its
// calls skip the path. The mark is kept in the closure's `hot` count, which
// otherwise stops at HOT_CALLS.
inline constexpr std::uint32_t FAST_OFF = UINT32_MAX;
inline bool fast_off(const vm::FnDef& def) { return def.hot == FAST_OFF; }

}  // namespace core_js::jit
