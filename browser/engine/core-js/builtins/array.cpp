// The array natives that search, append, fill and copy with one element
// replaced, the flattening routine of `flat`, and the table of natives that
// member reads of arrays hand out. Every native works on the list that
// array_ref gives for its receiver.
#include <algorithm>
#include <cmath>

#include "core_js/builtins/array_like.h"
#include "core_js/builtins/natives.h"
#include "core_js/builtins/member_access.h"
#include "core_js/builtins/iterators.h"
#include "core_js/values/array_props.h"
#include "object_internal.h"
#include "builtins_internal.h"

namespace core_js::vm {

namespace {

using array_like::ArrayRef;

// A relative position against length n: p truncated (ToIntegerOrInfinity, NaN
// giving 0), then counted from the end when negative; the result lies in 0 ... n.
double relative_position(double p, double n) {
  // NaN goes first because it would pass through trunc and min unchanged, and callers cast the
  // result to an index. With n = 5, -2.7 truncates to -2 and gives 3, -9 gives 0 and 9 gives 5.
  if (std::isnan(p)) return 0;
  p = std::trunc(p);
  return p < 0 ? std::max(n + p, 0.0) : std::min(p, n);
}

// Where indexOf and includes start: the fromIndex argument (args[1]) against
// length n, counted from the end when negative; 0 when absent.
std::size_t search_start(std::span<const Value> args, std::size_t n) {
  if (args.size() < 2) return 0;
  // A start at or past the end comes back as n, so the caller's loop does not run: fromIndex 10 on
  // three elements gives 3.
  return static_cast<std::size_t>(relative_position(args[1].to_number(), static_cast<double>(n)));
}

// A position argument that is a symbol cannot become a number (ToIntegerOrInfinity
// throws); the positions are args[first] ... args[last].
std::optional<Value> symbol_position(std::span<const Value> args, std::size_t first, std::size_t last) {
  // Positions past the end of args are skipped, so a native can name its full range of positions
  // whatever the caller passed.
  for (std::size_t i = first; i <= last && i < args.size(); ++i)
    if (args[i].kind() == value_access::ValueKind::Symbol)
      return error_value("TypeError", "Cannot convert a Symbol value to a number");
  return std::nullopt;
}

// Infinities pass through unchanged, so a caller must check the range before it casts the result
// to an index.
double trunc_or_zero(double x) { return std::isnan(x) ? 0 : std::trunc(x); }

// Runs `body` on the receiver's list; a refused receiver is thrown. A native
// that only reads borrows the list for reading, so that an array-like object
// is left as it was.
template <typename F>
NativeResult with_list(const Value& self, F&& body, array_like::Access access = array_like::Access::Write) {
  // For an array-like object opened for writing, ref holds a copy of the elements, and its
  // destructor writes them back as this function returns, after body has dropped its own borrow.
  // For an array, ref shares the array's list and changes land there directly.
  auto ref = array_like::array_ref(self, access);
  if (!ref) return std::unexpected(std::move(ref.error()));
  return guard_allocation("Invalid array length", [&]() -> NativeResult { return body(*ref); });
}

}  // namespace

// Scans forward with strict equality, except that a NaN needle matches a NaN element. Missing
// indexes of an array-like object are read as undefined, so searching for undefined finds them.
NativeResult array_includes(const Value& self, std::span<const Value> args) {
  const Value needle = arg(args, 0);
  // NaN is not strictly equal to itself, so the needle is tested once here and the loop picks its
  // comparison by this flag.
  const bool nan = needle.is_number() && std::isnan(needle.as_number());
  return with_list(self, [&](ArrayRef& r) -> NativeResult {
    auto list = r.elements.borrow();
    for (std::size_t i = search_start(args, list->size()); i < list->size(); ++i) {
      const Value& v = (*list)[i];
      if (nan ? v.is_number() && std::isnan(v.as_number()) : v.strict_equals(needle)) return Value::boolean(true);
    }
    return Value::boolean(false);
  }, array_like::Access::Read);
}

// Gives the index of the first strictly equal element, or -1. There is no NaN case as in
// array_includes, so [NaN].indexOf(NaN) is -1.
NativeResult array_index_of(const Value& self, std::span<const Value> args) {
  const Value needle = arg(args, 0);
  return with_list(self, [&](ArrayRef& r) -> NativeResult {
    auto list = r.elements.borrow();
    for (std::size_t i = search_start(args, list->size()); i < list->size(); ++i)
      if ((*list)[i].strict_equals(needle)) return Value::number(static_cast<double>(i));
    return Value::number(-1);
  }, array_like::Access::Read);
}

// Scans backwards from the start position and gives the index of the last strictly equal element
// at or before it, or -1.
NativeResult array_last_index_of(const Value& self, std::span<const Value> args) {
  const Value needle = arg(args, 0);
  return with_list(self, [&](ArrayRef& r) -> NativeResult {
    auto list = r.elements.borrow();
    // The size is held as a double so that n - 1 is -1 for an empty list; an unsigned size would
    // wrap round.
    const double n = static_cast<double>(list->size());
    double start = n - 1;
    // The test is on the argument count, not on undefined: an explicit undefined becomes NaN and
    // so starts at 0, while an absent argument starts at the last element.
    if (args.size() >= 2) {
      const double f = args[1].to_number();
      if (std::isnan(f)) start = 0;
      else if (std::trunc(f) < 0) start = n + std::trunc(f);
      else start = std::trunc(f);
    }
    start = std::min(start, n - 1);  // an empty list has nothing to find, whatever the start
    // This must come before the cast below, as a negative double has no valid size_t value. With n
    // = 3, a fromIndex of -5 gives -2 and ends here.
    if (start < 0) return Value::number(-1);
    // i starts one past the first index to test and is lowered in the condition, so index 0 is
    // still visited and the body never sees a wrapped value. A start of 2 visits 2, 1, 0.
    for (auto i = static_cast<std::size_t>(start) + 1; i-- > 0;)
      if ((*list)[i].strict_equals(needle)) return Value::number(static_cast<double>(i));
    return Value::number(-1);
  }, array_like::Access::Read);
}

// The refusal of a method that changes a frozen array's elements or length.
std::optional<Value> frozen_refusal(const ArrayRef& r) {
  if (!array_props::frozen(r.elements)) return std::nullopt;
  return error_value("TypeError", "Cannot change a frozen array");
}

// The refusal of a method that ends by setting `length` (push, pop, shift,
// unshift) on an array whose length is read-only, as a frozen array's is:
// Set(O, "length", len, true) throws even when the length stays.
std::optional<Value> length_refusal(const ArrayRef& r) {
  if (!array_props::length_fixed(r.elements)) return std::nullopt;
  return error_value("TypeError", "Cannot assign to read only property 'length' of object '[object Array]'");
}

// The refusal of a method that adds elements to an array that takes no new
// ones (`grows`) or removes elements from a sealed one (`shrinks`), or changes
// a frozen one at all.
std::optional<Value> integrity_refusal(const ArrayRef& r, bool grows, bool shrinks) {
  // The frozen test comes first, so a frozen array is refused even when the call would neither add
  // nor remove anything.
  if (auto refused = frozen_refusal(r)) return refused;
  const std::size_t size = r.elements.borrow()->size();
  // The message names the last index, so the list must not be empty when shrinks is set. pop and
  // shift pass it for a non-empty list only, and splice when it removes at least one element.
  if (shrinks && array_props::sealed(r.elements))
    return error_value("TypeError", "Cannot delete property '" + std::to_string(size - 1) + "' of [object Array]");
  // The index named is the current size, the first position a new element would take.
  if (grows && !array_props::extensible(r.elements))
    return error_value("TypeError", "Cannot add property " + std::to_string(size) + ", object is not extensible");
  return std::nullopt;
}

// Appends the arguments in order and gives the new length.
NativeResult array_push(const Value& self, std::span<const Value> args) {
  return with_list(self, [&](ArrayRef& r) -> NativeResult {
    // Tested before the arguments are looked at, so a push of nothing also throws when the length
    // is read-only.
    if (auto refused = length_refusal(r)) return std::unexpected(std::move(*refused));
    // With no arguments nothing is added, so a restricted array passes and its length is returned.
    if (!args.empty() && array_props::restricted(r.elements))
      return std::unexpected(error_value("TypeError", "Cannot add property " +
                                                          std::to_string(r.elements.borrow()->size()) +
                                                          ", object is not extensible"));
    auto list = r.elements.borrow_mut();
    list->insert(list->end(), args.begin(), args.end());
    return Value::number(static_cast<double>(list->size()));
  });
}

// Overwrites the elements from start up to, but not including, end; the length stays.
// [1,2,3,4,5].fill(0, 1, -1) has start 1 and end 4 and gives [1,0,0,0,5].
NativeResult array_fill(const Value& self, std::span<const Value> args) {
  const Value value = arg(args, 0);
  NativeResult done = with_list(self, [&](ArrayRef& r) -> NativeResult {
    if (auto refused = symbol_position(args, 1, 2)) return std::unexpected(std::move(*refused));
    if (auto refused = frozen_refusal(r)) return std::unexpected(std::move(*refused));
    auto list = r.elements.borrow_mut();
    const double n = static_cast<double>(list->size());
    const double start = args.size() < 2 ? 0 : relative_position(args[1].to_number(), n);
    // An undefined end means the whole rest of the list, where NaN handling would have made it 0.
    // Raising end to at least start turns a reversed range into an empty one: fill(0, 3, 1) gives
    // 3 and 3.
    const double end = args.size() < 3 || args[2].is_undefined()
                           ? n
                           : std::max(start, relative_position(args[2].to_number(), n));
    for (auto i = static_cast<std::size_t>(start); i < static_cast<std::size_t>(end); ++i) (*list)[i] = value;
    return Value();
  });
  // The lambda's undefined result only marks success. By now with_list has returned, so an
  // array-like receiver already has its new elements when it is handed back.
  if (!done) return done;
  return self;
}

// Gives a copy with one element replaced. The receiver is opened for reading and is not changed,
// so no frozen test is needed.
NativeResult array_with(const Value& self, std::span<const Value> args) {
  return with_list(self, [&](ArrayRef& r) -> NativeResult {
    if (auto refused = symbol_position(args, 0, 0)) return std::unexpected(std::move(*refused));
    std::vector<Value> copy = *r.elements.borrow();
    const double n = static_cast<double>(copy.size());
    double i = trunc_or_zero(arg(args, 0).to_number());
    // A negative index counts from the end: with n = 3, -1 becomes 2, while -4 becomes -1 and is
    // refused below.
    if (i < 0) i += n;
    // The range is checked while i is still a double, which also stops infinities before the cast
    // to an index. Unlike array_at, a position outside the list throws.
    if (i < 0 || i >= n) return std::unexpected(error_value("RangeError", "Invalid index"));
    copy[static_cast<std::size_t>(i)] = arg(args, 1);
    return Value::array(std::move(copy));
  }, array_like::Access::Read);
}

// Walks nested arrays depth first with its own stack instead of recursion, appending to out in
// reading order. depth is how many levels may still be opened: [1,[2,[3]]] at depth 1 opens the
// inner array with depth 0 left, so [3] is appended whole and out is 1, 2, [3]. After an error,
// out may hold part of the result.
std::expected<void, Value> flatten(std::span<const Value> elements, double depth, std::vector<Value>& out) {
  // Each array being walked: its list, the next position and its elements' depth.
  struct Level {
    ArrayRc list;
    std::size_t next;
    // Levels that may still be opened below this list; at 0 its array elements are appended whole.
    double depth;
  };
  auto append = [&out](const Value& item) -> std::expected<void, Value> {
    // Checked before the push, so out does not grow past the limit even when a small nested input
    // expands greatly.
    if (out.size() >= array_like::MAX_ARRAY_LIKE_LENGTH)
      return std::unexpected(error_value("RangeError", "Invalid array length"));
    out.push_back(item);
    return {};
  };
  return guard_allocation("Invalid array length", [&]() -> std::expected<void, Value> {
    std::vector<Level> stack;
    for (const Value& element : elements) {
      // depth may be infinite, and taking 1 from infinity leaves it infinite; then just the
      // nesting limit below ends the descent.
      if (!(depth > 0 && element.is_array())) {
        if (auto ok = append(element); !ok) return ok;
        continue;
      }
      // The stack is empty at this point for each outer element, because the loop below runs until
      // it has drained.
      stack.push_back(Level{element.array_data(), 0, depth - 1});
      while (!stack.empty()) {
        Level& top = stack.back();
        // The element is copied out inside its own scope, so the borrow of the list ends before
        // the stack is popped or pushed. No item means that the list is used up.
        std::optional<Value> item;
        {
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
        // This bound is what ends the walk of an array that contains itself when depth alone would
        // not stop it.
        if (stack.size() >= MAX_FLATTEN_NESTING) {
          // An array met again inside itself would flatten without end: its
          // result has no length that could be allocated.
          std::vector<const void*> ids;
          for (const Level& l : stack) ids.push_back(l.list.id());
          // Sorting puts equal ids side by side, so adjacent_find detects a list that is open
          // twice on the stack, which means that it lies inside itself. Without a repeat the
          // nesting is merely too deep and gets the other message.
          std::sort(ids.begin(), ids.end());
          const bool cycle = std::adjacent_find(ids.begin(), ids.end()) != ids.end();
          return std::unexpected(
              error_value("RangeError", cycle ? "Invalid array length" : "Maximum call stack size exceeded"));
        }
        // Read before the push, since growing the stack may move its levels and leave top
        // dangling.
        const double below = top.depth - 1;
        stack.push_back(Level{item->array_data(), 0, below});
      }
    }
    return {};
  });
}

// ---- Array statics and the natives that reorder, cut and copy ----------------

namespace {

// A count argument: NaN and negative numbers give 0, the rest truncated.
double count_of(const Value& v) {
  const double x = v.to_number();
  // Infinity is kept, so callers that need a real count must clamp it; splice and toSpliced take
  // the minimum with what is left after start.
  return std::isnan(x) || x < 0 ? 0 : std::trunc(x);
}

// The value must already be finite, not negative and within range, as the cast is undefined
// otherwise.
std::size_t as_index(double x) { return static_cast<std::size_t>(x); }

}  // namespace

// An arguments object is a list inside, but no array.
NativeResult array_is_array(const Value&, std::span<const Value> args) {
  const Value v = arg(args, 0);
  return Value::boolean(v.is_array() && !array_props::is_arguments(v.array_data()));
}

// A single number is an element here, not a length: of(3) gives [3], where array_construct would
// make three holes.
NativeResult array_of(const Value&, std::span<const Value> args) { return Value::array({args.begin(), args.end()}); }

// Array(n) with a length n: any whole number below 2^32. Up to the longest list
// the holes are a list of undefined; a longer array keeps an empty list and
// records its length, so its holes take no memory until one is written.
NativeResult array_construct(const Value&, std::span<const Value> args) {
  // Just a lone number is a length; Array("3") gives a list holding that text, and Array(1, 2) a
  // list of both numbers.
  if (args.size() != 1 || !args[0].is_number()) return Value::array({args.begin(), args.end()});
  const double n = args[0].as_number();
  // The condition is written as a negation so that NaN, which fails each comparison, is refused
  // along with negative, fractional and too large numbers.
  if (!(n >= 0 && n <= 4294967295.0 && n == std::trunc(n)))
    return std::unexpected(error_value("RangeError", "Invalid array length"));
  if (n > static_cast<double>(array_like::MAX_ARRAY_LIKE_LENGTH)) {
    // array_ref refuses an array whose recorded length exceeds its list, so natives that go
    // through with_list throw a RangeError on this one.
    Value holes = Value::array({});
    array_props::set_length(holes.array_data(), static_cast<std::uint64_t>(n));
    return holes;
  }
  return guard_allocation("Invalid array length",
                          [&]() -> NativeResult { return Value::array(std::vector<Value>(as_index(n))); });
}

// Reads one element, counting a negative index from the end, and gives undefined outside the list.
// On [7,8,9], -1 becomes 2 and reads 9, while -4 becomes -1 and gives undefined.
NativeResult array_at(const Value& self, std::span<const Value> args) {
  return with_list(self, [&](ArrayRef& r) -> NativeResult {
    if (auto refused = symbol_position(args, 0, 0)) return std::unexpected(std::move(*refused));
    auto list = r.elements.borrow();
    const double n = static_cast<double>(list->size());
    double i = trunc_or_zero(arg(args, 0).to_number());
    if (i < 0) i += n;
    if (i < 0 || i >= n) return Value();
    return (*list)[as_index(i)];
  }, array_like::Access::Read);
}

// Unlike array_at, a negative index does not count from the end, and a position with no element
// gives null instead of undefined.
NativeResult array_item(const Value& self, std::span<const Value> args) {
  return with_list(self, [&](ArrayRef& r) -> NativeResult {
    auto list = r.elements.borrow();
    const double x = arg(args, 0).to_number();
    // The sign is tested before truncation, so -0.5 gives null instead of reading index 0. NaN, as
    // from a missing argument, ends here too.
    if (!std::isfinite(x) || x < 0) return Value::null();
    const double i = std::trunc(x);
    if (i >= static_cast<double>(list->size())) return Value::null();
    return (*list)[as_index(i)];
  }, array_like::Access::Read);
}

// Removes the last element and gives it back, or undefined when the list is empty.
NativeResult array_pop(const Value& self, std::span<const Value>) {
  return with_list(self, [&](ArrayRef& r) -> NativeResult {
    // An empty list has nothing to delete, so it does not count as shrinking; this also keeps size
    // - 1 in the refusal's message from wrapping.
    if (auto refused = integrity_refusal(r, false, !r.elements.borrow()->empty()))
      return std::unexpected(std::move(*refused));
    // Still needed for an empty array, which passes the sealed test above but must throw when its
    // length is read-only.
    if (auto refused = length_refusal(r)) return std::unexpected(std::move(*refused));
    auto list = r.elements.borrow_mut();
    if (list->empty()) return Value();
    // The element is moved out first, because pop_back destroys the slot it sits in.
    Value last = std::move(list->back());
    list->pop_back();
    return last;
  });
}

NativeResult array_shift(const Value& self, std::span<const Value>) {
  return with_list(self, [&](ArrayRef& r) -> NativeResult {
    if (auto refused = integrity_refusal(r, false, !r.elements.borrow()->empty()))
      return std::unexpected(std::move(*refused));
    if (auto refused = length_refusal(r)) return std::unexpected(std::move(*refused));
    auto list = r.elements.borrow_mut();
    if (list->empty()) return Value();
    Value first = std::move(list->front());
    // The remaining elements each move down one place, so the cost grows with the length of the
    // list.
    list->erase(list->begin());
    return first;
  });
}

// Inserts the arguments at the front in the order given, then gives the new length: [3].unshift(1,
// 2) leaves [1,2,3] and returns 3.
NativeResult array_unshift(const Value& self, std::span<const Value> args) {
  return with_list(self, [&](ArrayRef& r) -> NativeResult {
    if (auto refused = integrity_refusal(r, !args.empty(), false)) return std::unexpected(std::move(*refused));
    if (auto refused = length_refusal(r)) return std::unexpected(std::move(*refused));
    auto list = r.elements.borrow_mut();
    // The limit is tested before the insert, so a refused call leaves the list as it was.
    if (list->size() + args.size() > array_like::MAX_ARRAY_LIKE_LENGTH)
      return std::unexpected(error_value("RangeError", "Invalid array length"));
    list->insert(list->begin(), args.begin(), args.end());
    return Value::number(static_cast<double>(list->size()));
  });
}

NativeResult array_reverse(const Value& self, std::span<const Value>) {
  NativeResult done = with_list(self, [&](ArrayRef& r) -> NativeResult {
    // Reversing keeps the length and the set of indexes, so the frozen test is enough and a sealed
    // array may be reversed.
    if (auto refused = frozen_refusal(r)) return std::unexpected(std::move(*refused));
    auto list = r.elements.borrow_mut();
    std::reverse(list->begin(), list->end());
    return Value();
  });
  if (!done) return done;
  return self;
}

// Reverses a copy, so it also works on a frozen array and on text, whose characters cannot be
// written.
NativeResult array_to_reversed(const Value& self, std::span<const Value>) {
  return with_list(self, [&](ArrayRef& r) -> NativeResult {
    std::vector<Value> copy = *r.elements.borrow();
    std::reverse(copy.begin(), copy.end());
    return Value::array(std::move(copy));
  }, array_like::Access::Read);
}

namespace {

// Whether concat spreads a value: its Symbol.isConcatSpreadable when it sets
// one, else whether it is an array.
bool concat_spreads(const Value& v) {
  // Left empty when the value has no such setting, and for values that are neither objects nor
  // arrays.
  std::optional<Value> flag;
  if (v.is_object()) {
    // The object's own setting hides one on its prototype chain, which is searched just when the
    // object has none.
    flag = obj_get(v, "@@isConcatSpreadable");
    if (!flag) flag = proto_chain_lookup(v, "@@isConcatSpreadable");
  } else if (v.is_array()) {
    flag = array_props::get(v.array_data(), "@@isConcatSpreadable");
  }
  // A setting of undefined counts as absent, but null or false turns spreading off even for an
  // array, and a true one makes a plain object spread.
  if (flag && !flag->is_undefined()) return flag->truthy();
  return v.is_array();
}

}  // namespace

// Does not go through with_list, because the receiver need not be read as a list: like an
// argument, it may be appended whole. The result is a new array and the inputs are only read.
NativeResult array_concat(const Value& self, std::span<const Value> args) {
  if (self.is_nullish())
    return std::unexpected(error_value("TypeError", "Array.prototype.concat called on null or undefined"));
  // A proxy receiver is refused, as every array native refuses it.
  if (self.is_object() && has_own_key(&*self.props().borrow(), "__proxy_target__"))
    return std::unexpected(error_value("TypeError", "array method called on a proxy"));
  // The receiver is the first item; each item is spread or appended whole.
  std::vector<Value> out;
  // Spreads or appends one item at the end of out, testing the length limit before out grows in
  // either case.
  auto add = [&](const Value& item) -> std::expected<void, Value> {
    if (!concat_spreads(item)) {
      if (out.size() >= array_like::MAX_ARRAY_LIKE_LENGTH)
        return std::unexpected(error_value("RangeError", "Invalid array length"));
      out.push_back(item);
      return {};
    }
    auto ref = array_like::array_ref(item, array_like::Access::Read);
    if (!ref) return std::unexpected(std::move(ref.error()));
    // Copied out whole, so no borrow of the item's list is held while out grows.
    const std::vector<Value> items = *ref->elements.borrow();
    if (out.size() + items.size() > array_like::MAX_ARRAY_LIKE_LENGTH)
      return std::unexpected(error_value("RangeError", "Invalid array length"));
    out.insert(out.end(), items.begin(), items.end());
    return {};
  };
  return guard_allocation("Invalid array length", [&]() -> NativeResult {
    if (auto ok = add(self); !ok) return std::unexpected(std::move(ok.error()));
    for (const Value& a : args)
      if (auto ok = add(a); !ok) return std::unexpected(std::move(ok.error()));
    return Value::array(std::move(out));
  });
}

// Copies the elements from start up to, but not including, end into a new array. With n = 5,
// slice(-2) has start 3 and end 5 and gives the last two.
NativeResult array_slice(const Value& self, std::span<const Value> args) {
  return with_list(self, [&](ArrayRef& r) -> NativeResult {
    if (auto refused = symbol_position(args, 0, 1)) return std::unexpected(std::move(*refused));
    auto list = r.elements.borrow();
    const double n = static_cast<double>(list->size());
    const double start = relative_position(arg(args, 0).to_number(), n);
    double end = n;
    if (args.size() >= 2 && !args[1].is_undefined()) {
      const double e = args[1].to_number();
      // A NaN end counts as position 0, which the maximum below would raise to start anyway; both
      // ways the slice is empty.
      end = std::isnan(e) ? start : relative_position(e, n);
    }
    // Keeps the iterator range valid: slice(3, 1) ends up with start and end both 3 and gives an
    // empty array.
    end = std::max(end, start);
    return Value::array(std::vector<Value>(list->begin() + static_cast<std::ptrdiff_t>(start),
                                           list->begin() + static_cast<std::ptrdiff_t>(end)));
  }, array_like::Access::Read);
}

// Removes count elements at start, puts the items in their place and gives back the removed ones.
// On five elements, splice(1, 2, x) has start 1 and count 2, removes indexes 1 and 2 and leaves
// four elements.
NativeResult array_splice(const Value& self, std::span<const Value> args) {
  return with_list(self, [&](ArrayRef& r) -> NativeResult {
    if (auto refused = symbol_position(args, 0, 1)) return std::unexpected(std::move(*refused));
    if (auto refused = frozen_refusal(r)) return std::unexpected(std::move(*refused));
    const double n = static_cast<double>(r.elements.borrow()->size());
    const double start = relative_position(arg(args, 0).to_number(), n);
    // No start removes nothing; a start alone removes the rest; a given
    // deleteCount (undefined counting as 0) is clamped to what is there.
    double count = args.empty() ? 0 : n - start;
    if (args.size() >= 2) count = std::min(count_of(args[1]), n - start);
    const std::span<const Value> items = args.size() > 2 ? args.subspan(2) : std::span<const Value>();
    // Just the net change matters: replacing two elements with two items neither grows nor
    // shrinks, so a sealed array that is not frozen accepts it.
    if (auto refused = integrity_refusal(r, static_cast<double>(items.size()) > count,
                                         count > static_cast<double>(items.size())))
      return std::unexpected(std::move(*refused));
    auto list = r.elements.borrow_mut();
    // count is at most n - start, so the subtraction cannot wrap when done before the addition.
    if (list->size() - as_index(count) + items.size() > array_like::MAX_ARRAY_LIKE_LENGTH)
      return std::unexpected(error_value("RangeError", "Invalid array length"));
    const auto first = list->begin() + static_cast<std::ptrdiff_t>(start);
    // The removed elements are copied before erase destroys them.
    std::vector<Value> removed(first, first + static_cast<std::ptrdiff_t>(count));
    list->erase(first, first + static_cast<std::ptrdiff_t>(count));
    // The position is worked out again from begin(), since erase has invalidated the iterator
    // first.
    list->insert(list->begin() + static_cast<std::ptrdiff_t>(start), items.begin(), items.end());
    return Value::array(std::move(removed));
  });
}

// Follows the argument rules of array_splice but builds a new array and leaves the receiver alone,
// so the frozen and sealed tests do not apply.
NativeResult array_to_spliced(const Value& self, std::span<const Value> args) {
  return with_list(self, [&](ArrayRef& r) -> NativeResult {
    if (auto refused = symbol_position(args, 0, 1)) return std::unexpected(std::move(*refused));
    std::vector<Value> copy = *r.elements.borrow();
    const double n = static_cast<double>(copy.size());
    const double start = relative_position(arg(args, 0).to_number(), n);
    double skip = args.empty() ? 0 : n - start;
    if (args.size() >= 2) skip = std::min(count_of(args[1]), n - start);
    const std::span<const Value> items = args.size() > 2 ? args.subspan(2) : std::span<const Value>();
    if (copy.size() - as_index(skip) + items.size() > array_like::MAX_ARRAY_LIKE_LENGTH)
      return std::unexpected(error_value("RangeError", "Invalid array length"));
    // The result is joined from three parts: what precedes start, the items, and what follows the
    // skipped stretch. [1,2,3,4].toSpliced(1, 2, 9) joins [1], [9] and [4].
    std::vector<Value> out(copy.begin(), copy.begin() + static_cast<std::ptrdiff_t>(start));
    out.insert(out.end(), items.begin(), items.end());
    out.insert(out.end(), copy.begin() + static_cast<std::ptrdiff_t>(start + skip), copy.end());
    return Value::array(std::move(out));
  }, array_like::Access::Read);
}

NativeResult array_flat(const Value& self, std::span<const Value> args) {
  return with_list(self, [&](ArrayRef& r) -> NativeResult {
    // flatten walks a span over this copy, so no borrow of the receiver's list is held while
    // nested arrays are opened.
    const std::vector<Value> copy = *r.elements.borrow();
    // An absent or undefined depth opens one level. NaN and negative depths become 0, which gives
    // a plain copy, and infinity is passed on as it is.
    const double depth = args.empty() || args[0].is_undefined() ? 1 : count_of(args[0]);
    std::vector<Value> out;
    if (auto ok = flatten(copy, depth, out); !ok) return std::unexpected(std::move(ok.error()));
    return Value::array(std::move(out));
  }, array_like::Access::Read);
}

// Copies a stretch of the list over another part of the same list without changing its length.
NativeResult array_copy_within(const Value& self, std::span<const Value> args) {
  NativeResult done = with_list(self, [&](ArrayRef& r) -> NativeResult {
    if (auto refused = symbol_position(args, 0, 2)) return std::unexpected(std::move(*refused));
    if (auto refused = frozen_refusal(r)) return std::unexpected(std::move(*refused));
    auto list = r.elements.borrow_mut();
    const double n = static_cast<double>(list->size());
    auto position = [&](std::size_t i, double missing) {
      // An explicit undefined is treated as a missing argument, which matters for end: it then
      // means n and not 0.
      if (args.size() <= i || args[i].is_undefined()) return missing;
      const double x = args[i].to_number();
      if (std::isnan(x)) return 0.0;
      return x < 0 ? std::trunc(std::max(x + n, 0.0)) : std::min(n, std::trunc(x));
    };
    const double target = position(0, 0), start = position(1, 0), end = position(2, n);
    // Raising end to at least start keeps the range valid; a reversed one copies nothing.
    const double from = std::min(n, start), to = std::min(n, std::max(end, start));
    // The stretch is copied out first, because source and target may overlap and a direct copy
    // could read elements already overwritten. [1,2,3,4,5].copyWithin(1, 0, 3) saves 1, 2, 3 and
    // gives [1,1,2,3,5].
    const std::vector<Value> moved(list->begin() + static_cast<std::ptrdiff_t>(from),
                                   list->begin() + static_cast<std::ptrdiff_t>(to));
    // Stops at the end of the list, so a stretch that would run past it is cut short.
    for (std::size_t k = 0; k < moved.size() && as_index(target) + k < list->size(); ++k)
      (*list)[as_index(target) + k] = moved[k];
    return Value();
  });
  if (!done) return done;
  return self;
}

NativeResult array_values(const Value& self, std::span<const Value>) {
  return with_list(
      self,
      [&](ArrayRef& r) -> NativeResult {
        // An array is handed to its iterator as itself, while other receivers give a copy of the
        // elements they have at this call.
        if (self.is_array()) return make_live_array_iterator(self, 0);
        return make_array_iterator(*r.elements.borrow());
      },
      array_like::Access::Read);
}

// The indexes are made up front from the current size, so elements added later are not visited.
NativeResult array_keys(const Value& self, std::span<const Value>) {
  return with_list(self, [&](ArrayRef& r) -> NativeResult {
    std::vector<Value> indexes(r.elements.borrow()->size());
    for (std::size_t i = 0; i < indexes.size(); ++i) indexes[i] = Value::number(static_cast<double>(i));
    return make_array_iterator(std::move(indexes));
  }, array_like::Access::Read);
}

// Gives the native for a name in the list below, or no value for other names.
std::optional<Value> array_method(std::string_view name) {
  static constexpr std::string_view NAMES[] = {
      "at",     "pop",     "keys",    "push",    "flat",      "with",       "item",       "fill",
      "slice",  "shift",   "values",  "concat",  "splice",    "entries",    "unshift",    "reverse",
      "indexOf", "includes", "toSpliced", "toReversed", "copyWithin", "@@iterator", "lastIndexOf"};
  // Array.prototype[Symbol.iterator] is the values function itself.
  if (name == "@@iterator") name = "values";
  // After the renaming above, both spellings of the iterator look up the same native.
  for (std::string_view n : NAMES)
    if (n == name) return Value::native(library_native("Array", name));
  return std::nullopt;
}

// Finds the function behind a group and name by a linear search of a fixed table.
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
      {"Array", "at", &array_at},
      {"Array", "item", &array_item},
      {"Array", "pop", &array_pop},
      {"Array", "shift", &array_shift},
      {"Array", "unshift", &array_unshift},
      {"Array", "reverse", &array_reverse},
      {"Array", "toReversed", &array_to_reversed},
      {"Array", "concat", &array_concat},
      {"Array", "slice", &array_slice},
      {"Array", "splice", &array_splice},
      {"Array", "toSpliced", &array_to_spliced},
      {"Array", "flat", &array_flat},
      {"Array", "copyWithin", &array_copy_within},
      {"Array", "values", &array_values},
      {"Array", "keys", &array_keys},
  };
  // Both parts must match, since String and Array each have an entry called at.
  for (const Entry& e : TABLE)
    if (e.name == name && e.group == group) return e.fn;
  // An unknown pair gives a null pointer, so a caller must test the result before calling it.
  return nullptr;
}

}  // namespace core_js::vm
