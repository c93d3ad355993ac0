// The published names of the natives and the member names of the intrinsics.
#include "core_js/values/native_names.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace core_js::vm {

namespace {

using NameMap = std::unordered_map<value_repr::NativeFn, std::string>;

// Written once, then only read: readers on any thread load the pointer.
std::atomic<const NameMap*> NAMES{nullptr};
std::once_flag PUBLISHED;

}  // namespace

void publish_native_names(const std::vector<std::pair<value_repr::NativeFn, std::string>>& names) {
  std::call_once(PUBLISHED, [&] {
    // Kept for the life of the process: natives are never unloaded.
    auto* map = new NameMap();
    map->reserve(names.size());
    for (const auto& [fn, name] : names) map->emplace(fn, name);
    NAMES.store(map, std::memory_order_release);
  });
}

std::string_view native_name(value_repr::NativeFn fn) {
  const NameMap* map = NAMES.load(std::memory_order_acquire);
  if (!map) return {};
  auto it = map->find(fn);
  return it == map->end() ? std::string_view() : std::string_view(it->second);
}

namespace {

using LengthMap = std::unordered_map<value_repr::NativeFn, std::uint8_t>;

std::atomic<const LengthMap*> LENGTHS{nullptr};
std::once_flag LENGTHS_PUBLISHED;

}  // namespace

void publish_native_lengths(const std::vector<std::pair<value_repr::NativeFn, std::uint8_t>>& lengths) {
  std::call_once(LENGTHS_PUBLISHED, [&] {
    auto* map = new LengthMap();
    for (const auto& [fn, length] : lengths) map->emplace(fn, length);
    LENGTHS.store(map, std::memory_order_release);
  });
}

double native_length(value_repr::NativeFn fn) {
  const LengthMap* map = LENGTHS.load(std::memory_order_acquire);
  if (!map) return 0;
  auto it = map->find(fn);
  return it == map->end() ? 0 : it->second;
}

std::string_view intrinsic_name(std::uint8_t hof) {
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
      "from"};
  static_assert(std::size(NAMES_BY_ID) == 55);
  return hof < std::size(NAMES_BY_ID) ? NAMES_BY_ID[hof] : std::string_view();
}

std::string native_source_text(std::string_view name) {
  std::string text = "function ";
  text += name;
  text += "() { [native code] }";
  return text;
}

}  // namespace core_js::vm
