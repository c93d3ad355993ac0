#pragma once
// Helpers of the object, array and JSON built-in tests: each case is a script
// and the display text of its completion value ("throws " + the error's name and
// message when it throws). Structured results are compared through
// JSON.stringify, which keeps property order, so descriptor objects are checked
// field by field in their order.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>

#include "core_js/session/standalone.h"

namespace objects_test {

struct Case {
  const char* source;
  const char* expected;
};

// The completion value's display text, or "throws Name: message" for an
// uncaught throw (the script runs inside a try that renders the error).
inline std::string run(std::string_view source) {
  const std::string wrapped = "(function () { try { return (function () { " + std::string(source) +
                              " })(); } catch (e) { return 'throws ' + (e && e.name !== undefined ? e.name + ': ' + "
                              "e.message : String(e)); } })()";
  auto r = core_js::vm::compile_and_run(wrapped);
  return r ? r->display_string() : "uncaught " + r.error();
}

inline void expect_cases(std::span<const Case> cases) {
  for (const Case& c : cases) EXPECT_EQ(run(c.source), c.expected) << c.source;
}

}  // namespace objects_test
