#pragma once
// TOLVAR_ASSERT(cond): checks an internal invariant, a condition that holds
// unless our own code is wrong. When it does not hold, the process prints
// "file:line: internal invariant failed: cond" to stderr and aborts, since
// going on would corrupt state. It stays on in every build (release too).
//
// Never use it on outside input (page text, files, network data, user
// commands): those get an error value, and nothing aborts on them.
//
// TOLVAR_ASSERT_MSG(cond, message) adds a sentence saying what went wrong.

namespace core_base {

[[noreturn]] void assertion_failed(const char* condition, const char* file, int line, const char* message);

}  // namespace core_base

#define TOLVAR_ASSERT(cond) \
  ((cond) ? static_cast<void>(0) : ::core_base::assertion_failed(#cond, __FILE__, __LINE__, nullptr))

#define TOLVAR_ASSERT_MSG(cond, message) \
  ((cond) ? static_cast<void>(0) : ::core_base::assertion_failed(#cond, __FILE__, __LINE__, (message)))
