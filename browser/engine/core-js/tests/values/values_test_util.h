/*
 * Short wrappers that let value tests build engine numbers, strings, arrays, objects and
 * documents, and read back property names, each leaning on the value or vm layer.
 */
#pragma once
// Shared helpers of the value-layer tests.
#include <string>
#include <utility>
#include <vector>

#include "core_js/values/vm.h"

namespace core_js::test {

using value_repr::NativeFn;
using value_repr::NativeResult;
using value_repr::Value;

inline Value num(double d) { return Value::number(d); }
inline Value str(std::string_view s) { return Value::string(s); }
inline Value arr(std::vector<Value> v) { return Value::array(std::move(v)); }
inline Value obj(vm::BorrowedPairs pairs) { return vm::make_object(std::move(pairs)); }
// Copies the text of each key, so the result outlives props; order and duplicates are kept.
inline std::vector<std::string> keys_of(const std::vector<value_repr::Prop>& props) {
  std::vector<std::string> out;
  for (const auto& p : props) out.emplace_back(p.first.view());
  return out;
}
inline value_repr::DocHandle new_doc() { return value_repr::DocHandle::make(); }

}  // namespace core_js::test
