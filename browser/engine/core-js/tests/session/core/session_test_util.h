#pragma once
// Helpers shared by the session tests: calling natives directly, reading globals
// and the probe that tells whether scripts can call functions yet.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core_js/values/vm.h"
#include "core_js/session/standalone.h"
#include "core_js/builtins/member_access.h"

namespace session_test {

using core_js::Value;

inline Value str(std::string_view s) { return Value::string(s); }
inline Value num(double d) { return Value::number(d); }

// Calls a native value with `this` undefined; the display text of the result,
// or "throws: " and the display text of the thrown value.
inline std::string call_text(const Value& native, std::vector<Value> args) {
  auto r = native.native_fn()(Value(), std::span<const Value>(args));
  return r ? r->display_string() : "throws: " + r.error().display_string();
}

inline Value member(const Value& v, std::string_view name) { return core_js::vm::get_member(v, name); }

// The own property of an object, or undefined.
inline Value own(const Value& v, std::string_view name) {
  return core_js::vm::obj_get(v, name).value_or(Value());
}

// Own keys of an object in list order.
inline std::vector<std::string> own_keys(const Value& v) {
  std::vector<std::string> keys;
  for (const auto& p : *v.props().borrow()) keys.emplace_back(p.first.view());
  return keys;
}

// True once the interpreter runs calls of script functions.
inline bool script_calls_work() {
  auto r = core_js::vm::compile_and_run("(function(){return 1})()");
  return r && r->is_number() && r->as_number() == 1;
}

#define SKIP_WITHOUT_SCRIPT_CALLS()                                                 \
  do {                                                                              \
    if (!session_test::script_calls_work()) GTEST_SKIP() << "script calls not run yet"; \
  } while (0)

}  // namespace session_test
