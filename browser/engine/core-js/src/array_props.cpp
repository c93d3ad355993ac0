/*
 * Attaches named properties to arrays through a per-thread side table instead of the array itself.
 * Records hold their array weakly, so the table does not keep it alive, and a lookup scans the
 * records one by one.
 */
#include "core_js/array_props.h"

#include <algorithm>
#include <vector>

namespace core_js::array_props {

namespace {

struct Record {
  value_repr::Weak<value_repr::ArrayData> array;
  value_repr::PropList props;
};

thread_local std::vector<Record> ARRAY_PROPS;

Record* find(const ArrayRc& array) {
  for (Record& r : ARRAY_PROPS)
    if (r.array.designates(array)) return &r;
  return nullptr;
}

}  // namespace

void set(const ArrayRc& array, std::string_view key, Value value) {
  Record* r = find(array);
  if (!r) {
    // Dead records are swept only when a new one is added. Sweeping moves elements, so no Record
    // pointer may be held across it.
    std::erase_if(ARRAY_PROPS, [](const Record& rec) { return !rec.array.alive(); });
    ARRAY_PROPS.push_back(Record{value_repr::Weak<value_repr::ArrayData>(array), {}});
    r = &ARRAY_PROPS.back();
  }
  for (auto& p : r->props) {
    if (p.first.view() == key) {
      p.second = std::move(value);
      return;
    }
  }
  r->props.emplace_back(value_repr::RcStr(key), std::move(value));
}

std::optional<Value> get(const ArrayRc& array, std::string_view key) {
  if (ARRAY_PROPS.empty()) return std::nullopt;
  Record* r = find(array);
  if (!r) return std::nullopt;
  for (const auto& p : r->props)
    if (p.first.view() == key) return p.second;
  return std::nullopt;
}

bool has(const ArrayRc& array, std::string_view key) { return get(array, key).has_value(); }

void clear() { std::vector<Record>().swap(ARRAY_PROPS); }

}  // namespace core_js::array_props
