#include "core_js/values/array_props.h"

#include "core_js/values/array_side_table.h"

namespace core_js::array_props {

namespace {

thread_local ArraySideTable<value_repr::PropList> ARRAY_PROPS;

}  // namespace

void set(const ArrayRc& array, std::string_view key, Value value) {
  value_repr::PropList* props = ARRAY_PROPS.find(array);
  if (!props) props = &ARRAY_PROPS.insert(array, {});
  for (auto& p : *props) {
    if (p.first.view() == key) {
      p.second = std::move(value);
      return;
    }
  }
  props->emplace_back(value_repr::RcStr(key), std::move(value));
}

std::optional<Value> get(const ArrayRc& array, std::string_view key) {
  if (ARRAY_PROPS.empty()) return std::nullopt;
  const value_repr::PropList* props = ARRAY_PROPS.find(array);
  if (!props) return std::nullopt;
  for (const auto& p : *props)
    if (p.first.view() == key) return p.second;
  return std::nullopt;
}

bool has(const ArrayRc& array, std::string_view key) { return get(array, key).has_value(); }

void clear() { ARRAY_PROPS.clear(); }

}  // namespace core_js::array_props
