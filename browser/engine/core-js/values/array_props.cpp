#include "core_js/values/array_props.h"

#include <unordered_map>

#include "core_js/values/array_side_table.h"
#include "value_repr_internal.h"

namespace core_js::array_props {

namespace {

// Records of arrays by the address of the array's box. An entry's weak
// reference keeps that address from being reused while the entry exists. The
// entries of arrays that are gone are dropped whenever the table has doubled
// since the last sweep, so adding and finding cost a hash lookup however many
// arrays live.
template <typename T>
class KeyedTable {
 public:
  T& insert(const ArrayRc& array, T record) {
    if (entries_.size() >= 2 * swept_size_ + 64) sweep();
    auto [it, added] =
        entries_.insert_or_assign(array.id(), Entry{value_repr::Weak<value_repr::ArrayData>(array), std::move(record)});
    return it->second.record;
  }
  const T* find(const ArrayRc& array) const { return find_box(array.id()); }
  T* find(const ArrayRc& array) { return const_cast<T*>(find_box(array.id())); }
  // The record of the live array whose box is at that address, if any.
  const T* find_box(const void* box) const {
    if (entries_.empty()) return nullptr;
    auto it = entries_.find(box);
    return it != entries_.end() && it->second.array.alive() ? &it->second.record : nullptr;
  }
  void erase(const ArrayRc& array) { erase_box(array.id()); }
  void erase_box(const void* box) {
    if (!entries_.empty()) entries_.erase(box);
  }
  bool empty() const { return entries_.empty(); }
  void clear() {
    entries_.clear();
    swept_size_ = 0;
  }
  void sweep() {
    std::erase_if(entries_, [](const auto& e) { return !e.second.array.alive(); });
    swept_size_ = entries_.size();
  }

 private:
  struct Entry {
    value_repr::Weak<value_repr::ArrayData> array;
    T record;
  };
  std::unordered_map<const void*, Entry> entries_;
  std::size_t swept_size_ = 0;
};

// The named members scripts store on arrays (`var P = []; P.f = g`), by array.
thread_local KeyedTable<value_repr::PropList> ARRAY_PROPS;

// The arguments lists of calls, each with its callee. A call's list mostly dies
// with the call. The callee is held strongly (arguments.callee must outlive the
// function's other references); the cycle collector sees that reference as
// the list's own, so a callee whose scope holds the list is still reclaimed.
using ArgumentsTable = KeyedTable<Value>;
// The lengths of arrays longer than their element lists: the elements past the
// list are holes, which take no memory until one is written.
thread_local KeyedTable<std::uint64_t> LENGTHS;

thread_local ArgumentsTable ARGUMENTS;

// The arrays of read-only length; ANY_FIXED keeps the test free until one exists.
thread_local KeyedTable<std::uint64_t> FIXED_LENGTHS;
thread_local bool ANY_FIXED = false;

}  // namespace

thread_local bool PROTO_LINKED = false;

void set(const ArrayRc& array, std::string_view key, Value value) {
  if (key == "__proto__") PROTO_LINKED = true;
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

const value_repr::PropList* named(const ArrayRc& array) {
  if (ARRAY_PROPS.empty()) return nullptr;
  const value_repr::PropList* props = ARRAY_PROPS.find(array);
  return props && !props->empty() ? props : nullptr;
}

void ensure_tables() { (void)ARRAY_PROPS.empty(); }

void clear() {
  ARRAY_PROPS.clear();
  ARGUMENTS.clear();
  LENGTHS.clear();
  FIXED_LENGTHS.clear();
}

void set_length(const ArrayRc& array, std::uint64_t length) {
  if (length > array.borrow()->size()) LENGTHS.insert(array, length);
  else LENGTHS.erase(array);
}

std::uint64_t length(const ArrayRc& array) {
  const std::uint64_t dense = array.borrow()->size();
  if (LENGTHS.empty()) return dense;
  const std::uint64_t* declared = LENGTHS.find(array);
  return declared && *declared > dense ? *declared : dense;
}

// The record holds bits: 1 a read-only length, 2 frozen, 4 sealed, 8 not extensible.
namespace {
constexpr std::uint64_t LENGTH_READ_ONLY = 1, FROZEN = 2, SEALED = 4, NOT_EXTENSIBLE = 8;

std::uint64_t record_of(const ArrayRc& array) {
  if (!ANY_FIXED) return 0;
  const std::uint64_t* record = FIXED_LENGTHS.find(array);
  return record ? *record : 0;
}

void add_bits(const ArrayRc& array, std::uint64_t bits) {
  ANY_FIXED = true;
  FIXED_LENGTHS.insert(array, record_of(array) | bits);
}
}  // namespace

void fix_length(const ArrayRc& array) { add_bits(array, LENGTH_READ_ONLY); }

bool length_fixed(const ArrayRc& array) { return (record_of(array) & (LENGTH_READ_ONLY | FROZEN)) != 0; }

void freeze(const ArrayRc& array) { add_bits(array, FROZEN | SEALED | NOT_EXTENSIBLE); }

bool frozen(const ArrayRc& array) { return (record_of(array) & FROZEN) != 0; }

void seal(const ArrayRc& array) { add_bits(array, SEALED | NOT_EXTENSIBLE); }

bool sealed(const ArrayRc& array) { return (record_of(array) & (FROZEN | SEALED)) != 0; }

void prevent_extensions(const ArrayRc& array) { add_bits(array, NOT_EXTENSIBLE); }

bool extensible(const ArrayRc& array) { return (record_of(array) & (FROZEN | SEALED | NOT_EXTENSIBLE)) == 0; }

bool restricted(const ArrayRc& array) { return record_of(array) != 0; }

void mark_arguments(const ArrayRc& array, Value callee) { ARGUMENTS.insert(array, std::move(callee)); }

bool is_arguments(const ArrayRc& array) { return ARGUMENTS.find(array) != nullptr; }

std::optional<Value> arguments_callee(const ArrayRc& array) {
  const Value* callee = ARGUMENTS.find(array);
  if (!callee) return std::nullopt;
  return *callee;
}

}  // namespace core_js::array_props

namespace core_js::value_repr {

void trace_array_side_values(RcHeader* array, Tracer& t) {
  if (const Value* callee = array_props::ARGUMENTS.find_box(array)) t.value(*callee);
  if (const PropList* props = array_props::ARRAY_PROPS.find_box(array)) {
    for (const Prop& p : *props) t.value(p.second);
  }
}

void clear_array_side_values(RcHeader* array) {
  array_props::ARGUMENTS.erase_box(array);
  array_props::ARRAY_PROPS.erase_box(array);
}

void drop_dead_array_side_values() {
  array_props::ARGUMENTS.sweep();
  array_props::ARRAY_PROPS.sweep();
}

}  // namespace core_js::value_repr
