// The Array-like natives of typed-array views that need no callback: join,
// the searches, at, with, reverse, copyWithin and the iterators. Each refuses a
// receiver that is not a view and a view over a detached buffer with a
// TypeError; every element read goes to the view's bytes at call time.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "core_js/builtins/iterators.h"
#include "core_js/builtins/member_access.h"
#include "core_js/builtins/number_text.h"
#include "core_js/builtins/typed_arrays.h"
#include "core_js/values/bigint.h"
#include "core_js/values/vm.h"
#include "typed_arrays_internal.h"

namespace core_js::typed_arrays {

namespace {

Value arg(std::span<const Value> args, std::size_t i) { return i < args.size() ? args[i] : Value(); }

// The receiver's parts, or the TypeError its call throws.
std::expected<ViewParts, Value> receiver(const Value& this_value, std::string_view what) {
  // The parts are a snapshot taken once per call. The natives below work from this length and
  // offset and do not look them up again.
  const ViewParts p = view_parts(this_value);
  if (p.kind == Kind::None) return std::unexpected(vm::exc("TypeError: this is not a typed array."));
  // Kind::None must be ruled out first, since only a real view has a buffer worth asking about.
  // The detached test only picks the wording; both cases throw.
  if (p.out_of_bounds) {
    const std::string where = bytes::is_detached(p.buffer) ? " on a detached ArrayBuffer" : " on an out of bounds TypedArray";
    return std::unexpected(vm::exc("TypeError: Cannot perform %TypedArray%.prototype." + std::string(what) + where));
  }
  return p;
}

// ToIntegerOrInfinity of a number: NaN 0, else truncated.
double integer_or_infinity(const Value& v) {
  const double d = v.to_number();
  return std::isnan(d) ? 0 : std::trunc(d);
}

// The start of a forward search (indexOf, includes) from the optional argument
// at 1: a negative start counts from the end. Nothing when the search cannot
// find anything (a start at or past the end).
std::optional<std::uint64_t> forward_start(std::span<const Value> args, std::uint64_t n) {
  const double len = static_cast<double>(n);
  double k = args.size() > 1 ? integer_or_infinity(args[1]) : 0;
  // With length 5, a start of -2 becomes 3, and -9 becomes -4, which is raised to 0 so that the
  // whole view is searched.
  if (k < 0) k = std::max(len + k, 0.0);
  // An empty view also ends here, because 0 >= 0. An infinite start is caught too, before the cast
  // below, which is undefined for a double outside the integer range.
  if (k >= len) return std::nullopt;
  return static_cast<std::uint64_t>(k);
}

// The element i of a view (i below its length) as a value; undefined when its
// bytes lie outside the buffer.
Value element(const ViewParts& p, std::span<const std::uint8_t> b, std::uint64_t i) {
  const std::uint64_t pos = p.byte_offset + i * p.kind.size();
  // The whole element must fit, not just its first byte: a 4-byte element at position 6 of an
  // 8-byte buffer reads as undefined.
  if (pos + p.kind.size() > b.size()) return Value();
  return detail::element_at(p.kind, b, pos);
}

// Whether an element equals the needle: strictly, or, for includes, with NaN
// equal to itself.
bool same(const Value& element, const Value& needle, bool nan_equal) {
  // An undefined element stands for bytes outside the buffer. It matches only an undefined needle,
  // which includes relies on; indexOf and lastIndexOf skip such elements before calling this.
  if (element.is_undefined()) return needle.is_undefined();
  // BigInts match only BigInts, so a search for the number 1 does not find 1n, nor the other way
  // round.
  if (needle.is_bigint()) return element.is_bigint() && bigint::equals(element, needle);
  if (!needle.is_number() || !element.is_number()) return false;
  const double a = element.as_number(), b = needle.as_number();
  if (nan_equal && std::isnan(a) && std::isnan(b)) return true;
  // This comparison treats -0 and +0 as equal, and a NaN that gets this far matches nothing.
  return a == b;
}

// The elements of a view read now, each as a value.
std::vector<Value> elements_of(const ViewParts& p) {
  std::vector<Value> out;
  const auto shared = bytes::find(p.buffer);
  // The list is empty here whatever p.length says, so loops over the result are bounded by its own
  // size.
  if (!shared) return out;
  const auto b = shared->borrow();
  out.reserve(p.length);
  for (std::uint64_t i = 0; i < p.length; ++i) out.push_back(element(p, *b, i));
  return out;
}

// The bytes of one view, borrowed for writing; elements past the buffer's end
// are left out.
template <typename F>
void with_window(const ViewParts& p, F&& body) {
  const auto shared = bytes::find(p.buffer);
  if (!shared) return;
  auto b = shared->borrow_mut();
  const std::uint64_t size = p.kind.size();
  // Whole elements from the offset to the buffer's end. With 18 bytes, offset 4 and size 4 this is
  // 14 / 4 = 3, so a view of length 5 gets a window of 12 bytes. Testing the offset first keeps
  // the unsigned subtraction from wrapping.
  const std::uint64_t fit = p.byte_offset >= b->size() ? 0 : (b->size() - p.byte_offset) / size;
  // Clamping the offset keeps the pointer at most one past the end of the data, even when the
  // window is empty.
  body(std::span<std::uint8_t>(b->data() + std::min<std::uint64_t>(p.byte_offset, b->size()),
                               std::min(p.length, fit) * size),
       size);
}

// join with the separator text.
std::string joined(const ViewParts& p, std::string_view sep) {
  std::string out;
  const std::vector<Value> values = elements_of(p);
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += sep;
    // An undefined element adds no text but keeps its separator, so the number of separators still
    // matches the number of elements.
    if (!values[i].is_undefined()) values[i].display(out);
  }
  return out;
}

// A new view of the kind holding the values, converted as element writes convert them.
NativeResult view_of(Kind kind, std::vector<Value> values) {
  const double n = static_cast<double>(values.size());
  // A lone number makes construct take its length path, which gives a zero-filled view on a new
  // buffer or the RangeError passed on below.
  NativeResult made = construct(kind, std::array<Value, 1>{Value::number(n)});
  if (!made) return made;
  for (std::size_t i = 0; i < values.size(); ++i) index_set(*made, Value::number(static_cast<double>(i)), values[i]);
  return made;
}

}  // namespace

NativeResult ta_join(const Value& this_value, std::span<const Value> args) {
  auto p = receiver(this_value, "join");
  // The receiver is checked before the separator is turned into text, so a bad receiver is the
  // error reported.
  if (!p) return std::unexpected(p.error());
  const Value sep = arg(args, 0);
  return Value::string(joined(*p, sep.is_undefined() ? std::string(",") : sep.display_string()));
}

NativeResult ta_to_string(const Value& this_value, std::span<const Value>) {
  // Called on something else, toString is Array.prototype.toString's object text.
  if (view_parts(this_value).kind == Kind::None) return vm::object_to_string(this_value, {});
  // A detached view still has a kind, so it gets past the test above and fails in ta_join with a
  // TypeError that names join.
  return ta_join(this_value, {});
}

NativeResult ta_to_locale_string(const Value& this_value, std::span<const Value>) {
  auto p = receiver(this_value, "toLocaleString");
  if (!p) return std::unexpected(p.error());
  std::string out;
  const std::vector<Value> values = elements_of(*p);
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ',';
    if (values[i].is_undefined()) continue;
    // Only numbers go through the locale formatter, which may fail and end the call. Other
    // elements, such as BigInts, keep their plain display text.
    NativeResult text = values[i].is_number() ? vm::number_to_locale_string(values[i], {}) : NativeResult(values[i]);
    if (!text) return text;
    text->display(out);
  }
  return Value::string(std::move(out));
}

NativeResult ta_index_of(const Value& this_value, std::span<const Value> args) {
  auto p = receiver(this_value, "indexOf");
  if (!p) return std::unexpected(p.error());
  const auto start = forward_start(args, p->length);
  if (!start) return Value::number(-1);
  const Value needle = arg(args, 0);
  // The elements are copied only once the start is known to be in range, so a search that cannot
  // succeed reads nothing.
  const std::vector<Value> values = elements_of(*p);
  for (std::uint64_t i = *start; i < values.size(); ++i)
    if (!values[i].is_undefined() && same(values[i], needle, false)) return Value::number(static_cast<double>(i));
  return Value::number(-1);
}

NativeResult ta_includes(const Value& this_value, std::span<const Value> args) {
  auto p = receiver(this_value, "includes");
  if (!p) return std::unexpected(p.error());
  const auto start = forward_start(args, p->length);
  if (!start) return Value::boolean(false);
  const Value needle = arg(args, 0);
  const std::vector<Value> values = elements_of(*p);
  // Unlike indexOf, this does not skip undefined elements, and it passes true so that a NaN needle
  // finds a NaN element.
  for (std::uint64_t i = *start; i < values.size(); ++i)
    if (same(values[i], needle, true)) return Value::boolean(true);
  return Value::boolean(false);
}

NativeResult ta_last_index_of(const Value& this_value, std::span<const Value> args) {
  auto p = receiver(this_value, "lastIndexOf");
  if (!p) return std::unexpected(p.error());
  const double len = static_cast<double>(p->length);
  if (p->length == 0) return Value::number(-1);
  // The argument count decides here, not the value: the default of the last element applies only
  // when no second argument was passed.
  double k = args.size() > 1 ? integer_or_infinity(args[1]) : len - 1;
  // With length 5, a start of 9 becomes 4 and -2 becomes 3. A start of -7 gives -2, which is
  // before the first element, so the next line reports no match.
  k = k >= 0 ? std::min(k, len - 1) : len + k;
  if (k < 0) return Value::number(-1);
  const Value needle = arg(args, 0);
  const std::vector<Value> values = elements_of(*p);
  // The counter starts one above k and drops inside the condition, so k = 2 visits 2, 1, 0. An
  // unsigned i >= 0 test would never end the loop.
  for (auto i = static_cast<std::uint64_t>(k) + 1; i-- > 0;)
    if (!values[i].is_undefined() && same(values[i], needle, false)) return Value::number(static_cast<double>(i));
  return Value::number(-1);
}

NativeResult ta_at(const Value& this_value, std::span<const Value> args) {
  auto p = receiver(this_value, "at");
  if (!p) return std::unexpected(p.error());
  const double len = static_cast<double>(p->length);
  double k = integer_or_infinity(arg(args, 0));
  if (k < 0) k += len;
  // The range is tested after the length is added: with length 5, -1 reads element 4, while -6
  // becomes -1 and gives undefined.
  if (k < 0 || k >= len) return Value();
  return index_get(this_value, Value::number(k)).value_or(Value());
}

NativeResult ta_with(const Value& this_value, std::span<const Value> args) {
  auto p = receiver(this_value, "with");
  if (!p) return std::unexpected(p.error());
  const double len = static_cast<double>(p->length);
  double k = integer_or_infinity(arg(args, 0));
  if (k < 0) k += len;
  // Testing the double first keeps negative and infinite positions away from the cast to an index
  // below.
  if (k < 0 || k >= len) return std::unexpected(vm::exc("RangeError: Invalid typed array index"));
  std::vector<Value> values = elements_of(*p);
  // The replacement goes in unconverted, and view_of converts it when it writes the new view. The
  // receiver keeps its old element.
  values[static_cast<std::size_t>(k)] = arg(args, 1);
  return view_of(p->kind, std::move(values));
}

NativeResult ta_reverse(const Value& this_value, std::span<const Value>) {
  auto p = receiver(this_value, "reverse");
  if (!p) return std::unexpected(p.error());
  // Elements are swapped as raw bytes without decoding, so one routine serves each element size
  // and bit patterns survive unchanged.
  with_window(*p, [](std::span<std::uint8_t> w, std::uint64_t size) {
    const std::uint64_t n = w.size() / size;
    // Half the count is enough: with 5 elements, 0 swaps with 4 and 1 with 3, while 2 stays in
    // place.
    for (std::uint64_t i = 0; i < n / 2; ++i)
      std::swap_ranges(w.begin() + static_cast<std::ptrdiff_t>(i * size),
                       w.begin() + static_cast<std::ptrdiff_t>((i + 1) * size),
                       w.begin() + static_cast<std::ptrdiff_t>((n - 1 - i) * size));
  });
  return this_value;
}

NativeResult ta_to_reversed(const Value& this_value, std::span<const Value>) {
  auto p = receiver(this_value, "toReversed");
  if (!p) return std::unexpected(p.error());
  std::vector<Value> values = elements_of(*p);
  std::reverse(values.begin(), values.end());
  // The reversed list goes into a new view on its own buffer, so the receiver is untouched, unlike
  // in ta_reverse.
  return view_of(p->kind, std::move(values));
}

NativeResult ta_copy_within(const Value& this_value, std::span<const Value> args) {
  auto p = receiver(this_value, "copyWithin");
  if (!p) return std::unexpected(p.error());
  const double len = static_cast<double>(p->length);
  // Turns one argument into a position from 0 to len. An absent or undefined argument gives the
  // stated default, which lets an omitted end mean the full length.
  auto position = [&](std::size_t i, double missing) {
    if (args.size() <= i || args[i].is_undefined()) return missing;
    const double x = integer_or_infinity(args[i]);
    return x < 0 ? std::max(len + x, 0.0) : std::min(x, len);
  };
  const double to = position(0, 0), from = position(1, 0), end = position(2, len);
  // The count is limited by the source range and by the room after the target. For length 5,
  // target 3 and source 0 to 5 it is min(5, 2) = 2. An end at or before the start gives zero or
  // less, and nothing moves.
  const double count = std::min(end - from, len - to);
  if (count > 0) {
    with_window(*p, [&](std::span<std::uint8_t> w, std::uint64_t size) {
      // Only bytes inside the buffer move.
      const auto limit = static_cast<double>(w.size() / size);
      const double n = std::min({count, limit - to, limit - from});
      if (n <= 0) return;
      // Source and target lie in the same window and may overlap, which memmove allows and memcpy
      // does not.
      std::memmove(w.data() + static_cast<std::uint64_t>(to) * size, w.data() + static_cast<std::uint64_t>(from) * size,
                   static_cast<std::uint64_t>(n) * size);
    });
  }
  return this_value;
}

NativeResult ta_values(const Value& this_value, std::span<const Value>) {
  auto p = receiver(this_value, "values");
  if (!p) return std::unexpected(p.error());
  // The iterator receives values read now, so later writes to the view do not show up in it.
  return vm::make_array_iterator(elements_of(*p));
}

NativeResult ta_keys(const Value& this_value, std::span<const Value>) {
  auto p = receiver(this_value, "keys");
  if (!p) return std::unexpected(p.error());
  // Keys depend on the length alone, so the buffer's bytes are not read.
  std::vector<Value> keys(p->length);
  for (std::uint64_t i = 0; i < p->length; ++i) keys[i] = Value::number(static_cast<double>(i));
  return vm::make_array_iterator(std::move(keys));
}

NativeResult ta_entries(const Value& this_value, std::span<const Value>) {
  auto p = receiver(this_value, "entries");
  if (!p) return std::unexpected(p.error());
  std::vector<Value> values = elements_of(*p);
  // Each value is moved into its own index and value pair, reusing the list instead of building a
  // second one.
  for (std::size_t i = 0; i < values.size(); ++i)
    values[i] = Value::array({Value::number(static_cast<double>(i)), std::move(values[i])});
  return vm::make_array_iterator(std::move(values));
}

// Makes the file-local view_of available to code outside this file.
NativeResult view_from_values(Kind kind, std::vector<Value> values) { return view_of(kind, std::move(values)); }

// Sorts decoded doubles instead of Values and returns them as number values. The result is nothing
// when the buffer cannot be found, and holds only the elements that lie inside the buffer.
std::optional<std::vector<Value>> sorted_default(const ViewParts& p) {
  std::vector<double> numbers;
  {
    // The inner scope ends the borrow as soon as the numbers are copied out, before the sort
    // begins.
    const auto shared = bytes::find(p.buffer);
    if (!shared) return std::nullopt;
    const auto b = shared->borrow();
    const std::uint64_t size = p.kind.size();
    const std::uint64_t fit = p.byte_offset >= b->size() ? 0 : (b->size() - p.byte_offset) / size;
    const std::uint64_t n = std::min(p.length, fit);
    numbers.reserve(n);
    for (std::uint64_t i = 0; i < n; ++i) numbers.push_back(decode(p.kind, *b, p.byte_offset + i * size));
  }
  // Equal numbers cannot be told apart, so an unstable sort gives the same list.
  std::sort(numbers.begin(), numbers.end(), [](double x, double y) {
    // NaN goes last, and two NaNs count as equal. A plain < would break the strict weak ordering
    // that std::sort requires. For example, NaN, +0, -0, -1 becomes -1, -0, +0, NaN.
    if (std::isnan(x)) return false;
    if (std::isnan(y)) return true;
    if (x != y) return x < y;
    return std::signbit(x) && !std::signbit(y);
  });
  std::vector<Value> out;
  out.reserve(numbers.size());
  for (double d : numbers) out.push_back(Value::number(d));
  return out;
}

bool sort_before(const Value& a, const Value& b) {
  // BigInts are compared as they are, because beyond 2^53 different integers can turn into the
  // same double.
  if (a.is_bigint() && b.is_bigint()) return bigint::compare(a, b) < 0;
  // From here on the order is the one sorted_default uses, so both must change together.
  const double x = a.to_number(), y = b.to_number();
  if (std::isnan(x)) return false;
  if (std::isnan(y)) return true;
  if (x != y) return x < y;
  return std::signbit(x) && !std::signbit(y);  // -0 before +0
}

}  // namespace core_js::typed_arrays
