#pragma once
// Shared helpers for the tests of the RegExp, string and array natives: values
// written as short script-like texts, so tables can state expected results.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core_js/vm.h"

namespace core_js::test {

using value_repr::NativeFn;
using value_repr::NativeResult;
using value_repr::Value;

inline Value num(double d) { return Value::number(d); }
inline Value str(std::string_view s) { return Value::string(s); }
inline Value arr(std::vector<Value> v) { return Value::array(std::move(v)); }
inline Value obj(vm::BorrowedPairs pairs) { return vm::make_object(std::move(pairs)); }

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
