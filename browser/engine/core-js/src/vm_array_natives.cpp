// The array natives that search, append, fill and copy with one element
// replaced, the flattening routine of `flat`, and the table of natives that
// member reads of arrays hand out. Every native works on the list that
// array_ref gives for its receiver.
#include <cmath>

#include "core_js/array_like.h"
#include "core_js/vm_builtins.h"
#include "vm_builtins_internal.h"

namespace core_js::vm {

namespace {

using array_like::ArrayRef;

// A relative position against length n: a negative p counts from the end; the
// result lies in 0 ... n and is truncated; NaN gives 0.
double relative_position(double p, double n) {
  // NaN has to be caught here, because array_fill converts the result to an index. With n = 5, -2
  // gives 3, -9 gives 0 and 9 gives 5; infinities end at 0 or n in the same way.
  if (std::isnan(p)) return 0;
  return std::trunc(p < 0 ? std::max(n + p, 0.0) : std::min(p, n));
}

double trunc_or_zero(double x) { return std::isnan(x) ? 0 : std::trunc(x); }

// Runs `body` on the receiver's list; a refused receiver is thrown.
template <typename F>
NativeResult with_list(const Value& self, F&& body) {
  // The reference lives in this frame for the whole call of `body`, which therefore must not keep
  // the ArrayRef it is handed.
  auto ref = array_like::array_ref(self);
  if (!ref) return std::unexpected(std::move(ref.error()));
  return guard_allocation("Invalid array length", [&]() -> NativeResult { return body(*ref); });
}

}  // namespace

NativeResult array_includes(const Value& self, std::span<const Value> args) {
  const Value needle = arg(args, 0);
  // NaN is not strictly equal to itself, so a NaN needle needs its own test. On [NaN] this search
  // gives true, while array_index_of, which uses strict equality alone, gives -1.
  const bool nan = needle.is_number() && std::isnan(needle.as_number());
  return with_list(self, [&](ArrayRef& r) -> NativeResult {
    for (const Value& v : *r.elements.borrow()) {
      if (nan ? v.is_number() && std::isnan(v.as_number()) : v.strict_equals(needle)) return Value::boolean(true);
    }
    return Value::boolean(false);
  });
}

NativeResult array_index_of(const Value& self, std::span<const Value> args) {
  const Value needle = arg(args, 0);
  return with_list(self, [&](ArrayRef& r) -> NativeResult {
    auto list = r.elements.borrow();
    for (std::size_t i = 0; i < list->size(); ++i)
      if ((*list)[i].strict_equals(needle)) return Value::number(static_cast<double>(i));
    return Value::number(-1);
  });
}

// Searches backwards from the optional start position and returns the highest matching index at or
// below it, or -1.
NativeResult array_last_index_of(const Value& self, std::span<const Value> args) {
  const Value needle = arg(args, 0);
  return with_list(self, [&](ArrayRef& r) -> NativeResult {
    auto list = r.elements.borrow();
    const double n = static_cast<double>(list->size());
    double start = n - 1;
    // Tests the argument count, not the value: an explicit undefined goes through to_number, and a
    // NaN result means start 0, whereas a missing argument means the last element.
    if (args.size() >= 2) {
      const double f = args[1].to_number();
      if (std::isnan(f)) start = 0;
      else if (std::trunc(f) < 0) start = n + std::trunc(f);
      else start = std::trunc(f);
    }
    // With 5 elements, a start of -2 becomes 3 and a start of 9 becomes 4. With 3 elements, -9
    // becomes -6 and the next line returns -1.
    start = std::min(start, n - 1);  // an empty list has nothing to find, whatever the start
    if (start < 0) return Value::number(-1);
    // The index is unsigned, so it starts one too high and is lowered inside the test; the body
    // sees start down to 0 and the loop ends without wrapping.
    for (auto i = static_cast<std::size_t>(start) + 1; i-- > 0;)
      if ((*list)[i].strict_equals(needle)) return Value::number(static_cast<double>(i));
    return Value::number(-1);
  });
}

NativeResult array_push(const Value& self, std::span<const Value> args) {
  return with_list(self, [&](ArrayRef& r) -> NativeResult {
    auto list = r.elements.borrow_mut();
    // Inserts all arguments in order in one step; with no arguments the list is unchanged and its
    // current length is returned.
    list->insert(list->end(), args.begin(), args.end());
    return Value::number(static_cast<double>(list->size()));
  });
}

NativeResult array_fill(const Value& self, std::span<const Value> args) {
  const Value value = arg(args, 0);
  NativeResult done = with_list(self, [&](ArrayRef& r) -> NativeResult {
    auto list = r.elements.borrow_mut();
    const double n = static_cast<double>(list->size());
    // Positions are resolved against the length at entry, and the list is not resized here, so the
    // loop stays within bounds. With 5 elements, a start of -2 and no end fills positions 3 and 4;
    // start 3 with end 1 has its end raised to 3 and fills nothing.
    const double start = args.size() < 2 ? 0 : relative_position(args[1].to_number(), n);
    const double end = args.size() < 3 || args[2].is_undefined()
                           ? n
                           : std::max(start, relative_position(args[2].to_number(), n));
    for (auto i = static_cast<std::size_t>(start); i < static_cast<std::size_t>(end); ++i) (*list)[i] = value;
    return Value();
  });
  // The value from the lambda only signals success; the caller gets the receiver itself, changed
  // in place, not a copy.
  if (!done) return done;
  return self;
}

NativeResult array_with(const Value& self, std::span<const Value> args) {
  return with_list(self, [&](ArrayRef& r) -> NativeResult {
    // The receiver is never written: the replacement goes into this copy, which becomes a new
    // array.
    std::vector<Value> copy = *r.elements.borrow();
    const double n = static_cast<double>(copy.size());
    double i = trunc_or_zero(arg(args, 0).to_number());
    if (i < 0) i += n;
    // Checked while still a double, so infinities and huge values are refused before the
    // conversion to size_t. With 3 elements, -1 becomes 2, while -4 becomes -1 and is refused.
    if (i < 0 || i >= n) return std::unexpected(error_value("RangeError", "Invalid index"));
    copy[static_cast<std::size_t>(i)] = arg(args, 1);
    return Value::array(std::move(copy));
  });
}

// Appends to `out` depth first and in order, using its own stack of levels instead of recursion.
// With depth 1, the elements 1, [2, [3]] give 1, 2, [3]: the inner array is opened with depth 0,
// so the array inside it is copied as an item. On an error `out` keeps what was appended so far.
std::expected<void, Value> flatten(std::span<const Value> elements, double depth, std::vector<Value>& out) {
  // Each array being walked: its list, the next position and its elements' depth.
  struct Level {
    ArrayRc list;
    std::size_t next;
    double depth;
  };
  auto append = [&out](const Value& item) -> std::expected<void, Value> {
    if (out.size() >= array_like::MAX_ARRAY_LIKE_LENGTH)
      return std::unexpected(error_value("RangeError", "Invalid array length"));
    out.push_back(item);
    return {};
  };
  return guard_allocation("Invalid array length", [&]() -> std::expected<void, Value> {
    std::vector<Level> stack;
    for (const Value& element : elements) {
      if (!(depth > 0 && element.is_array())) {
        if (auto ok = append(element); !ok) return ok;
        continue;
      }
      stack.push_back(Level{element.array_data(), 0, depth - 1});
      while (!stack.empty()) {
        Level& top = stack.back();
        std::optional<Value> item;
        {
          // The item is copied out so that the borrow ends before anything else happens. The size
          // is read afresh at each step, and an empty `item` marks the end of this level.
          auto list = top.list.borrow();
          if (top.next < list->size()) item = (*list)[top.next++];
        }
        if (!item) {
          stack.pop_back();
          continue;
        }
        if (!(top.depth > 0 && item->is_array())) {
          if (auto ok = append(*item); !ok) return ok;
          continue;
        }
        // Bounds the walk for an array that contains itself, which infinite depth would otherwise
        // follow without end.
        if (stack.size() >= MAX_FLATTEN_NESTING)
          return std::unexpected(error_value("RangeError", "Maximum call stack size exceeded"));
        // Read before the push, which may move the stack's storage and leave `top` dangling.
        const double below = top.depth - 1;
        stack.push_back(Level{item->array_data(), 0, below});
      }
    }
    return {};
  });
}

std::optional<Value> array_method(std::string_view name) {
  static constexpr std::string_view NAMES[] = {
      "at",     "pop",     "keys",    "push",    "flat",      "with",       "item",       "fill",
      "slice",  "shift",   "values",  "concat",  "splice",    "entries",    "unshift",    "reverse",
      "indexOf", "includes", "toSpliced", "toReversed", "copyWithin", "@@iterator", "lastIndexOf"};
  // A listed name gives a native value looked up under the group "Array"; any other name gives
  // nullopt, so the caller can tell that it is not a method.
  for (std::string_view n : NAMES)
    if (n == name) return Value::native(library_native("Array", name));
  return std::nullopt;
}

NativeFn builtin_native(std::string_view group, std::string_view name) {
  struct Entry {
    std::string_view group, name;
    NativeFn fn;
  };
  static constexpr Entry TABLE[] = {
      {"String", "at", &string_at},
      {"String", "charAt", &string_char_at},
      {"String", "charCodeAt", &string_char_code_at},
      {"String", "toUpperCase", &string_to_upper_case},
      {"String", "trim", &string_trim},
      {"String", "trimEnd", &string_trim_end},
      {"String", "substr", &string_substr},
      {"RegExp", "exec", &regexp_exec},
      {"RegExp", "test", &regexp_test},
      {"Array", "includes", &array_includes},
      {"Array", "indexOf", &array_index_of},
      {"Array", "lastIndexOf", &array_last_index_of},
      {"Array", "push", &array_push},
      {"Array", "fill", &array_fill},
      {"Array", "with", &array_with},
  };
  // Group and name must both match: "trim" is found under "String" but gives null under "Array".
  for (const Entry& e : TABLE)
    if (e.name == name && e.group == group) return e.fn;
  return nullptr;
}

}  // namespace core_js::vm
