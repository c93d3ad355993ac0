#pragma once
// The marks the baseline tier leaves on the interpreter's own records when it
// refuses something for good, so that the interpreter then pays one test for
// it: a loop's backward jump, a closure's definition.
#include "core_js/values/vm.h"

namespace core_js::jit {

// A backward Jump whose loop the tier refused: the interpreter takes it
// without offering it to the tier. Jumps have no site index of their own, so
// the mark is kept there.
inline bool back_edge_refused(const vm::Op& jump) { return jump.site_index() != 0; }
inline void mark_back_edge_refused(const vm::Op& jump) { jump.set_site_index(1); }

// A closure whose calls skip the fast-call path (FnDef::fast_off): one the
// path refused (or gave up on), and every closure the path never takes (arrows,
// async functions, generators, all of them while the tiers are off).
inline bool fast_off(const vm::FnDef& def) { return def.fast_off; }

}  // namespace core_js::jit
