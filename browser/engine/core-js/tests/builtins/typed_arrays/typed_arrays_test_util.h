#pragma once
// Helpers of the typed-array tests: scripts run in a fresh interpreter and
// answer with the display text of their last expression.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core_js/session/standalone.h"

namespace ta_test {

// `show(v)` joins a view's or array's elements with ","; `hex(buf)` shows an
// ArrayBuffer's bytes as two-digit hexadecimal.
inline constexpr std::string_view PRELUDE = R"(
function show(v) { var s = ""; for (var i = 0; i < v.length; i++) s += (i ? "," : "") + String(v[i]); return s; }
function hex(b) { var u = new Uint8Array(b); var s = "", d = "0123456789abcdef";
  for (var i = 0; i < u.length; i++) s += d[u[i] >> 4] + d[u[i] & 15]; return s; }
// `attempt(f)` is f's result, or the thrown error's name and message.
function attempt(f) { try { return f(); } catch (e) { return e.name + ": " + e.message; } }
)";

// The display text of the script's last expression, or the error text.
inline std::string run(std::string_view script) {
  const auto r = core_js::vm::compile_and_run(std::string(PRELUDE) + std::string(script));
  return r ? r->display_string() : r.error();
}

struct Case {
  std::string_view script;
  std::string_view expected;
};

inline void check_cases(std::initializer_list<Case> cases) {
  for (const Case& c : cases) EXPECT_EQ(run(c.script), c.expected) << c.script;
}

}  // namespace ta_test
