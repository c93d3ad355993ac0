#include "core_js/values/array_props.h"

#include <unordered_map>

#include "core_js/values/array_side_table.h"

namespace core_js::array_props {

namespace {

thread_local ArraySideTable<value_repr::PropList> ARRAY_PROPS;
// The arguments lists, each with its callee, by the address of the list's box.
// An entry's weak reference keeps that address from being reused while the
// entry exists. A call's list mostly dies with the call; the entries of lists
// that are gone are dropped whenever the table has doubled since the last
// sweep, so adding and finding cost a hash lookup however many lists live.
class ArgumentsTable {
 public:
  void insert(const ArrayRc& array, Value callee) {
    if (entries_.size() >= 2 * swept_size_ + 64) sweep();
    entries_.insert_or_assign(array.id(), Entry{value_repr::Weak<value_repr::ArrayData>(array), std::move(callee)});
  }
  const Value* find(const ArrayRc& array) const {
    if (entries_.empty()) return nullptr;
    auto it = entries_.find(array.id());
    return it != entries_.end() && it->second.array.designates(array) ? &it->second.callee : nullptr;
  }
  void clear() {
    entries_.clear();
    swept_size_ = 0;
  }

 private:
  struct Entry {
    value_repr::Weak<value_repr::ArrayData> array;
    Value callee;
  };
  void sweep() {
    std::erase_if(entries_, [](const auto& e) { return !e.second.array.alive(); });
    swept_size_ = entries_.size();
  }
  std::unordered_map<const void*, Entry> entries_;
  std::size_t swept_size_ = 0;
};

thread_local ArgumentsTable ARGUMENTS;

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

void clear() {
  ARRAY_PROPS.clear();
  ARGUMENTS.clear();
}

void mark_arguments(const ArrayRc& array, Value callee) { ARGUMENTS.insert(array, std::move(callee)); }

bool is_arguments(const ArrayRc& array) { return ARGUMENTS.find(array) != nullptr; }

std::optional<Value> arguments_callee(const ArrayRc& array) {
  const Value* callee = ARGUMENTS.find(array);
  if (!callee) return std::nullopt;
  return *callee;
}

}  // namespace core_js::array_props
