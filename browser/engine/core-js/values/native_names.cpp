// The published names of the natives and the member names of the intrinsics.
#include "core_js/values/native_names.h"
#include "core_js/values/view_intrinsics.h"
#include "core_js/values/array_intrinsics.h"
#include "core_js/values/regexp_intrinsics.h"
#include "core_js/values/iteration_intrinsics.h"

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

namespace core_js::vm {

namespace {

// An open-addressed table by the native's address (a power of two of slots, at
// most half full), built once and then only read. `Entry` is what a slot keeps.
template <class Entry>
struct NativeTable {
  struct Slot {
    value_repr::NativeFn fn = nullptr;
    Entry entry{};
  };
  std::vector<Slot> slots;

  explicit NativeTable(std::size_t count) {
    std::size_t capacity = 16;
    while (capacity < count * 2) capacity *= 2;
    slots.resize(capacity);
  }
  // The slot of `fn`, or the empty slot where it would go.
  Slot& probe(value_repr::NativeFn fn) {
    return const_cast<Slot&>(std::as_const(*this).probe(fn));
  }
  const Slot& probe(value_repr::NativeFn fn) const {
    const std::size_t mask = slots.size() - 1;
    const auto a = reinterpret_cast<std::uintptr_t>(fn);
    std::size_t i = static_cast<std::size_t>((a >> 2) * 0x9E3779B97F4A7C15ull >> 32) & mask;
    while (slots[i].fn && slots[i].fn != fn) i = (i + 1) & mask;
    return slots[i];
  }
};

// The published names: every text one after another in one block, and the
// table giving each native's offset and size in it.
struct NameSpan {
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
};
struct NameTable : NativeTable<NameSpan> {
  using NativeTable::NativeTable;
  std::string text;
};

// Written once, then only read: readers on any thread load the pointer.
std::atomic<const NameTable*> NAMES{nullptr};
std::once_flag PUBLISHED;

}  // namespace

void publish_native_names(const std::vector<std::pair<value_repr::NativeFn, std::string_view>>& names) {
  std::call_once(PUBLISHED, [&] {
    // Kept for the life of the process: natives are never unloaded.
    auto* table = new NameTable(names.size());
    std::size_t text_size = 0;
    for (const auto& entry : names) text_size += entry.second.size();
    table->text.reserve(text_size);
    for (const auto& [fn, name] : names) {
      if (!fn) continue;
      auto& slot = table->probe(fn);
      if (slot.fn) continue;  // listed before: the first name stays
      slot = {fn, {static_cast<std::uint32_t>(table->text.size()), static_cast<std::uint32_t>(name.size())}};
      table->text += name;
    }
    NAMES.store(table, std::memory_order_release);
  });
}

std::string_view native_name(value_repr::NativeFn fn) {
  const NameTable* table = NAMES.load(std::memory_order_acquire);
  if (!table || !fn) return {};
  const auto& slot = table->probe(fn);
  return slot.fn ? std::string_view(table->text).substr(slot.entry.offset, slot.entry.size) : std::string_view();
}

bool native_may_construct(value_repr::NativeFn fn) {
  const std::string_view name = native_name(fn);
  if (name.empty()) return true;
  const char c = name.front();
  return !((c >= 'a' && c <= 'z') || c == '[');
}

namespace {

// The published lengths, by the native's address like the names.
using LengthTable = NativeTable<std::uint8_t>;

std::atomic<const LengthTable*> LENGTHS{nullptr};
std::once_flag LENGTHS_PUBLISHED;

}  // namespace

void publish_native_lengths(const std::vector<std::pair<value_repr::NativeFn, std::uint8_t>>& lengths) {
  std::call_once(LENGTHS_PUBLISHED, [&] {
    auto* table = new LengthTable(lengths.size());
    for (const auto& [fn, length] : lengths) {
      if (!fn) continue;
      auto& slot = table->probe(fn);
      if (!slot.fn) slot = {fn, length};  // a later entry of the same native is ignored
    }
    LENGTHS.store(table, std::memory_order_release);
  });
}

double native_length(value_repr::NativeFn fn) {
  const LengthTable* table = LENGTHS.load(std::memory_order_acquire);
  if (!table || !fn) return 0;
  const auto& slot = table->probe(fn);
  return slot.fn ? slot.entry : 0;
}

std::string_view intrinsic_name(std::uint8_t hof) {
  if (auto regexp = as_regexp_intrinsic(hof)) return regexp_intrinsic_name(*regexp);
  if (auto search = as_array_intrinsic(hof)) return array_intrinsic_name(*search);
  if (auto iteration = as_iteration_intrinsic(hof)) return iteration_intrinsic_name(*iteration);
  // By Hof id, in the order of the enumeration.
  static constexpr std::string_view NAMES_BY_ID[] = {
      "map",          "filter",        "forEach",       "reduce",        "some",      "every",
      "find",         "findIndex",     "sort",          "toSorted",      "flatMap",   "reduceRight",
      "findLast",     "findLastIndex", "groupBy",       "from",          "replace",   "replaceAll",
      "keys",         "values",        "entries",       "stringify",     "parse",     "construct",
      "call",         "call",          "apply",         "bind",          "eval",      "dispatchEvent",
      "postMessage",  "click",         "forEach",       "read",          "define",    "removeChild",
      "appendChild",  "createElement", "join",          "next",          "return",    "throw",
      "map",          "filter",        "take",          "drop",          "flatMap",   "reduce",
      "toArray",      "forEach",       "some",          "every",         "find",      "next",
      "from",
      "get",          "set",           "has",           "ownKeys",       "getOwnPropertyDescriptor",
      "getPrototypeOf", "deleteProperty", "defineProperty", "getOwnPropertyNames", "getOwnPropertyDescriptor",
      "getPrototypeOf", "", "defineProperty", "defineProperties", "create", "", "", "", "", "return",
      "match",        "matchAll",      "search",        "split",         "[Symbol.match]", "[Symbol.matchAll]",
      "[Symbol.replace]", "[Symbol.search]", "[Symbol.split]"};
  static_assert(std::size(NAMES_BY_ID) == static_cast<std::size_t>(Hof::None));
  hof = base_intrinsic(hof);  // a view's own method has the array method's name
  return hof < std::size(NAMES_BY_ID) ? NAMES_BY_ID[hof] : std::string_view();
}

std::string native_source_text(std::string_view name) {
  std::string text = "function ";
  text += name;
  text += "() { [native code] }";
  return text;
}

}  // namespace core_js::vm
