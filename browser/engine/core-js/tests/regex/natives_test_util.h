#pragma once
// Shared helpers for the tests of the RegExp, string and array natives: values
// written as short script-like texts, so tables can state expected results.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

#include "../values/values_test_util.h"
#include "core_js/values/vm.h"
#include "core_js/builtins/member_access.h"

namespace core_js::test {

// undefined, null, true, 1.5, NaN, "text", [1,"a"], {k:1}; an error object as
// Name("message").
inline std::string show(const Value& v) {
  switch (v.kind()) {
    case value_access::ValueKind::Str:
      return "\"" + std::string(v.str().view()) + "\"";
    case value_access::ValueKind::Array: {
      std::string out = "[";
      std::vector<Value> items = *v.array_data().borrow();
      for (std::size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + show(items[i]);
      return out + "]";
    }
    case value_access::ValueKind::Object: {
      if (auto name = vm::obj_get(v, "__errname__"))
        return name->display_string() + "(\"" + vm::get_member(v, "message").display_string() + "\")";
      std::string out = "{";
      bool first = true;
      for (const auto& [key, value] : vm::own_entries(v)) {
        out += (first ? "" : ",") + std::string(key.view()) + ":" + show(value);
        first = false;
      }
      return out + "}";
    }
    default:
      return v.display_string();
  }
}

// The result of a native call as text; a thrown value as "throws " + its text.
inline std::string show(const NativeResult& r) { return r ? show(*r) : "throws " + show(r.error()); }

inline std::string call(NativeFn fn, const Value& self, std::vector<Value> args = {}) {
  return show(fn(self, std::span<const Value>(args)));
}

}  // namespace core_js::test

namespace core_js::test {

// Each member read of `value` gives a native value whose function is the one listed.
inline void expect_members_reach(const Value& value,
                                 std::initializer_list<std::pair<std::string_view, NativeFn>> members) {
  for (auto [name, fn] : members) {
    Value m = vm::get_member(value, name);
    ASSERT_TRUE(m.has_tag(value_layout::TAG_NATIVE)) << name;
    EXPECT_EQ(m.native_fn(), fn) << name;
  }
}

}  // namespace core_js::test
