// Pair lists shared by URLSearchParams and Headers objects.
#include "pairs.h"

#include "core_js/values/vm.h"
#include "core_js/builtins/member_access.h"
#include "core_js/builtins/iterators.h"

namespace core_js::vm {

// The result must refer to the stored array itself, because the URLSearchParams natives change
// their list through it with borrow_mut.
std::optional<Value> pair_slot(const Value& self, std::string_view key) {
  if (!self.is_object()) return std::nullopt;
  auto list = obj_get(self, key);
  if (!list || !list->is_array()) return std::nullopt;
  return list;
}

std::vector<Value> pair_snapshot(const Value& self, std::string_view key) {
  auto list = pair_slot(self, key);
  if (!list) return {};
  // The vector is copied out, so later additions or removals on the object do not disturb a caller
  // that walks the snapshot.
  return *list->array_data().borrow();
}

Value pair_iterator(const std::vector<Value>& pairs, PairPart part) {
  std::vector<Value> items;
  items.reserve(pairs.size());
  for (const Value& p : pairs) {
    // Entries is tested first because -1 is no index; Names and Values double as the index into
    // the pair.
    if (part == PairPart::Entries)
      items.push_back(Value::array({get_index(p, Value::number(0)), get_index(p, Value::number(1))}));
    else
      items.push_back(get_index(p, Value::number(static_cast<int>(part))));
  }
  return make_array_iterator(std::move(items));
}

}  // namespace core_js::vm
