// String natives that index, trim, upper-case and cut text, and the padding and
// split-limit routines the other string natives share. Strings are code points:
// every index and length here counts characters, not bytes or UTF-16 units.
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "core_base/case_map.h"
#include "core_base/text.h"
#include "core_base/unicode_normalize.h"
#include "core_base/utf8.h"
#include "core_js/builtins/string_natives.h"
#include "core_js/front/text_units.h"
#include "core_js/builtins/natives.h"
#include "core_js/builtins/member_access.h"
#include "core_js/values/native_conversions.h"
#include "builtins_internal.h"

namespace core_js::vm {

namespace {

// The text of `this`: a string's own shared text (no copy), else its display text.
RcStr text_of(const Value& v) { return v.is_str() ? v.str() : RcStr(v.display_string()); }

// The code units of the last non-ASCII text indexed on this thread, so that a
// loop over the indexes of a long string decodes it once instead of once per
// call. The cache holds the text itself, so its identity stays unique. ASCII
// texts need none: each byte is one unit.
struct UnitCache {
  // The key of the slot: `units` belongs to this text and to no other, so the two fields must
  // change together.
  RcStr text;
  std::u16string units;
};
// One slot per thread. What units_of returns points into it, so it stays good only until another
// non-ASCII text is looked up on the same thread.
thread_local UnitCache UNITS;

// Gives a reference into the thread's slot, not a copy. A caller that keeps a view of it must not
// ask for the units of a second text meanwhile; this is why the searches below convert their
// needle with to_units and not through here.
const std::u16string& units_of(const RcStr& text) {
  // The id stands for the text's identity, so equal texts held apart are decoded separately. A
  // null id identifies nothing, and such a text is decoded on each call.
  if (UNITS.text.id() != text.id() || text.id() == nullptr) {
    // Decoding comes before the key is changed: if it runs out of memory, the slot still pairs the
    // old text with the old units, and the thread can go on using it.
    UNITS.units = text_units::to_units(text.view());
    UNITS.text = text;
  }
  return UNITS.units;
}

// The code unit at `index`, or nothing past the end.
std::optional<char16_t> unit_at(const RcStr& text, std::uint64_t index) {
  if (text.is_ascii()) {
    if (index >= text.size()) return std::nullopt;
    return static_cast<char16_t>(static_cast<unsigned char>(text.view()[static_cast<std::size_t>(index)]));
  }
  // Only the slot's reference is used and one unit is copied out of it, so the result does not
  // depend on the slot afterwards.
  const std::u16string& units = units_of(text);
  if (index >= units.size()) return std::nullopt;
  return units[static_cast<std::size_t>(index)];
}

// The units from `from` to `to` (from <= to <= length) as a string.
Value units_between(const RcStr& text, std::uint64_t from, std::uint64_t to) {
  // Callers may pass the ends crossed: slice(3, 1) arrives here as from 3, to 1 and gives the
  // empty string. The test also keeps `to - from` below from wrapping around.
  if (to <= from) return Value::string("");
  if (text.is_ascii()) {
    // The whole of an ASCII text is passed on as the RcStr it already is, without building a new
    // string from a view.
    if (from == 0 && to == text.size()) return Value::string(text);
    return Value::string(text.view().substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from)));
  }
  // The cut is made between units, so it can fall inside a surrogate pair. With units 0x61,
  // 0xD83D, 0xDE00, the range 1 to 2 holds only the high half, and from_units receives it alone.
  const std::u16string_view units = units_of(text);
  return Value::string(text_units::from_units(units.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from))));
}

// The one-unit string at `index`, or nothing past the end.
std::optional<Value> unit_string(const RcStr& text, std::uint64_t index) {
  if (text.is_ascii()) {
    // Must precede substr: an index equal to the size would give an empty string instead of
    // nothing, and a larger one would throw std::out_of_range.
    if (index >= text.size()) return std::nullopt;
    return Value::string(text.view().substr(static_cast<std::size_t>(index), 1));
  }
  auto u = unit_at(text, index);
  if (!u) return std::nullopt;
  std::string out;
  // The unit is encoded by itself, so indexing into a surrogate pair gives a string of one lone
  // half, never the whole character.
  text_units::append(out, *u);
  return Value::string(std::move(out));
}

// A non-negative double as an index, saturating at the largest 64-bit value.
std::uint64_t saturate(double x) {
  // Written as a negated comparison so that NaN, for which every comparison is false, also gives
  // 0.
  if (!(x > 0)) return 0;
  // The constant is 2^64 as a double. From there on a cast to 64 bits is undefined behaviour, so
  // large values and Infinity have to leave before the cast.
  if (x >= 1.8446744073709552e19) return UINT64_MAX;
  return static_cast<std::uint64_t>(x);
}

// Every native copies text; one that cannot be allocated is a thrown RangeError.
NativeResult guarded(NativeFn body, const Value& self, std::span<const Value> args) {
  return guard_allocation("Invalid string length", [&] { return body(self, args); });
}

// A String.prototype method: `this` is converted by ToString after
// RequireObjectCoercible (ECMAScript 22.1.3), so undefined, null and symbols
// are TypeErrors.
// An object `this` is converted by ToString, then the arguments as `kinds`
// says (conv::with_converted_args), in that order.
NativeResult method_guarded(NativeFn body, const Value& self, std::span<const Value> args,
                            std::string_view kinds = {}) {
  // These refusals come before any argument is converted, so a call on null, undefined or a symbol
  // throws without running script held by an argument.
  if (!self.is_str()) {
    if (self.is_nullish())
      return std::unexpected(error_value("TypeError", "String.prototype method called on null or undefined"));
    if (self.kind() == value_access::ValueKind::Symbol)
      return std::unexpected(error_value("TypeError", "Cannot convert a Symbol value to a string"));
  }
  // The usual call, with a plain `this` and plain arguments, goes straight to the body with the
  // caller's own values. Only the path below makes converted copies.
  if (!conv::runs_script(self) && !conv::needs_conversion(args, kinds)) return guarded(body, self, args);
  Value text = self;
  if (conv::runs_script(self)) {
    // Conversion can run script and so can throw; that error is returned at once, before the
    // arguments are looked at.
    auto converted = conv::to_string(self);
    if (!converted) return converted;
    text = std::move(*converted);
  }
  // `own` keeps the converted arguments alive while the body reads them. The bodies can therefore
  // use to_number and display_string on them without handling script errors themselves.
  auto own = conv::converted_args(args, kinds);
  if (!own) return std::unexpected(std::move(own.error()));
  return guarded(body, text, *own);
}

NativeResult call_body(const Value&, std::span<const Value> args) {
  // An absent argument is not the same as undefined here: String() is empty, while
  // String(undefined) goes on to the display text of the value.
  if (args.empty()) return Value::string("");
  return Value::string(args[0].display_string());
}

NativeResult from_char_code_body(const Value&, std::span<const Value> args) {
  return Value::string(string_from_code_points(args));
}

NativeResult char_code_at_body(const Value& self, std::span<const Value> args) {
  const RcStr text = text_of(self);
  // Truncation comes before the sign test, so -0.5 becomes -0 and reads index 0, while -1 gives
  // NaN. A NaN index passes the sign test and is turned into 0 on the next step.
  const double x = std::trunc(arg(args, 0).to_number());
  if (x < 0) return Value::number(NAN);
  auto u = unit_at(text, saturate(std::isnan(x) ? 0 : x));
  return Value::number(u ? static_cast<double>(*u) : NAN);
}

NativeResult at_body(const Value& self, std::span<const Value> args) {
  const RcStr text = text_of(self);
  double i = std::trunc(arg(args, 0).to_number());
  if (std::isnan(i)) i = 0;
  // A negative index counts from the end. For "abc", at(-1) becomes -1 + 3 = 2 and gives "c";
  // at(-4) becomes -1, is still negative, and gives undefined.
  if (i < 0) i += static_cast<double>(text_length(text));
  if (i < 0) return Value();
  // Compared as doubles, so Infinity is turned away here before it is made an index.
  if (i >= static_cast<double>(text_length(text))) return Value();
  auto one = unit_string(text, saturate(i));
  return one ? *one : Value();
}

NativeResult char_at_body(const Value& self, std::span<const Value> args) {
  double x = args.empty() ? 0 : std::trunc(args[0].to_number());
  if (std::isnan(x)) x = 0;
  const RcStr text = text_of(self);
  // Outside the text the answer is the empty string, where at_body gives undefined and
  // char_code_at_body gives NaN.
  if (x < 0) return Value::string("");
  auto one = unit_string(text, saturate(x));
  return one ? *one : Value::string("");
}

// The ASCII text with its letters from `low` to `high` put in the other case;
// the text itself when it has none of them.
Value ascii_case_changed(const RcStr& text, char low, char high) {
  const std::string_view s = text.view();
  // The first pass only looks for a letter to change, so a text already in the wanted case costs
  // no new string.
  std::size_t i = 0;
  while (i < s.size() && !(s[i] >= low && s[i] <= high)) ++i;
  if (i == s.size()) return Value::string(text);
  std::string out(s);
  // Goes on from the letter the first pass stopped at, as all before it stays the same. The two
  // cases of an ASCII letter differ in the bit 0x20 alone: 'a' 0x61 becomes 'A' 0x41, and the
  // reverse.
  for (; i < out.size(); ++i)
    if (out[i] >= low && out[i] <= high) out[i] = static_cast<char>(out[i] ^ 0x20);
  return Value::string(std::move(out));
}

NativeResult to_upper_case_body(const Value& self, std::span<const Value>) {
  if (self.is_str() && self.str().is_ascii()) return ascii_case_changed(self.str(), 'a', 'z');
  return Value::string(core_base::to_upper(self.display_string()));
}

NativeResult trim_body(const Value& self, std::span<const Value>) {
  return Value::string(core_base::trim_white_space(text_of(self).view()));
}

NativeResult trim_end_body(const Value& self, std::span<const Value>) {
  return Value::string(core_base::trim_white_space_end(text_of(self).view()));
}

// The second argument is a length, not an end. For "hello".substr(-3, 2) the start is 5 - 3 = 2
// and the end 2 + 2 = 4, which gives "ll".
NativeResult substr_body(const Value& self, std::span<const Value> args) {
  const RcStr text = text_of(self);
  const double n = static_cast<double>(text_length(text));
  double s = args.empty() ? NAN : args[0].to_number();
  if (std::isnan(s)) s = n;
  else if (s < 0) s = std::max(n + s, 0.0);
  else if (s > n) s = n;
  s = std::trunc(s);
  std::uint64_t end = static_cast<std::uint64_t>(n);
  if (args.size() >= 2 && !args[1].is_undefined()) {
    // A negative length saturates to 0, which puts the end at the start and makes the result
    // empty.
    const std::uint64_t l = saturate(std::trunc(args[1].to_number()));
    const std::uint64_t from = static_cast<std::uint64_t>(s);
    // Infinity saturates to the largest 64-bit value, and adding the start to it would wrap to a
    // small end. The sum is held at the maximum instead, then cut to the text's length:
    // "hello".substr(2, Infinity) ends at 5.
    end = std::min(end, l > UINT64_MAX - from ? UINT64_MAX : from + l);
  }
  const auto start = static_cast<std::uint64_t>(s);
  return units_between(text, start, end);
}

}  // namespace

// Past the end this gives undefined, not the empty string that charAt gives.
Value string_unit(const RcStr& text, std::uint64_t index) {
  auto one = unit_string(text, index);
  return one ? *one : Value();
}

// The length in UTF-16 units, which for non-ASCII text differs from the byte count that size()
// gives.
std::size_t text_length(const RcStr& text) {
  if (text.is_ascii()) return text.size();
  // A text of 256 bytes or more is decoded into the thread's slot, as the indexing that tends to
  // follow can then reuse it. A shorter one is only counted, so it does not push a long text out
  // of the slot.
  if (text.size() >= 256) return units_of(text).size();
  return text_units::unit_length(text.view());
}

// Goes through `guarded` alone, because the body does not read `this`: the checks of
// method_guarded would refuse a plain call whose `this` is undefined.
NativeResult string_call(const Value& self, std::span<const Value> args) {
  return guarded(&call_body, self, args);
}
NativeResult string_from_char_code(const Value& self, std::span<const Value> args) {
  return guarded(&from_char_code_body, self, args);
}
NativeResult string_char_code_at(const Value& self, std::span<const Value> args) {
  // The letters follow the order of the arguments: N stands where the body reads a number, S where
  // it reads text. They have to be kept in step with what the body reads.
  return method_guarded(&char_code_at_body, self, args, "N");
}
NativeResult string_at(const Value& self, std::span<const Value> args) {
  return method_guarded(&at_body, self, args, "N");
}
NativeResult string_char_at(const Value& self, std::span<const Value> args) {
  return method_guarded(&char_at_body, self, args, "N");
}
NativeResult string_to_upper_case(const Value& self, std::span<const Value> args) {
  return method_guarded(&to_upper_case_body, self, args);
}
NativeResult string_trim(const Value& self, std::span<const Value> args) {
  return method_guarded(&trim_body, self, args);
}
NativeResult string_trim_end(const Value& self, std::span<const Value> args) {
  return method_guarded(&trim_end_body, self, args);
}
NativeResult string_substr(const Value& self, std::span<const Value> args) {
  return method_guarded(&substr_body, self, args, "NN");
}

namespace {

// An absent argument reads as NaN, which the position helpers below turn into 0.
double number_arg(std::span<const Value> args, std::size_t i) { return i < args.size() ? args[i].to_number() : NAN; }
// Absent and undefined count alike as not given, so the caller's default applies. Null counts as
// given and is converted.
bool given(std::span<const Value> args, std::size_t i) { return i < args.size() && !args[i].is_undefined(); }

// The clamped position of a number: NaN and negatives 0, at most len, truncated.
std::uint64_t clamped_position(double n, std::uint64_t len) {
  if (!(n > 0)) return 0;
  // Tested before the cast, so Infinity and numbers too large for 64 bits give the length and
  // never reach the cast.
  if (n >= static_cast<double>(len)) return len;
  return static_cast<std::uint64_t>(n);
}

// The relative position: negatives count from the end (the sum taken before
// truncation), at least 0 and at most len; NaN gives 0.
std::uint64_t relative_position(double n, std::uint64_t len) {
  if (std::isnan(n)) return 0;
  // With a length of 5, -2 becomes 3, and -9 becomes -4 and is raised to 0.
  if (n < 0) n = std::max(n + static_cast<double>(len), 0.0);
  return clamped_position(n, len);
}


NativeResult substring_body(const Value& self, std::span<const Value> args) {
  const RcStr text = text_of(self);
  const std::uint64_t len = text_length(text);
  const std::uint64_t s = clamped_position(number_arg(args, 0), len);
  const std::uint64_t e = given(args, 1) ? clamped_position(args[1].to_number(), len) : len;
  // Crossed ends are swapped, unlike in slice_body: "hello".substring(3, 1) takes units 1 to 3 and
  // gives "el".
  return units_between(text, std::min(s, e), std::max(s, e));
}

// Negative ends count from the end of the text: "hello".slice(-3, -1) takes units 2 to 4 and gives
// "ll". Ends that cross are not swapped; units_between makes them the empty string.
NativeResult slice_body(const Value& self, std::span<const Value> args) {
  const RcStr text = text_of(self);
  const std::uint64_t len = text_length(text);
  const std::uint64_t s = relative_position(number_arg(args, 0), len);
  const std::uint64_t e = given(args, 1) ? relative_position(args[1].to_number(), len) : len;
  return units_between(text, s, e);
}

NativeResult code_point_at_body(const Value& self, std::span<const Value> args) {
  double n = number_arg(args, 0);
  if (std::isnan(n)) n = 0;
  if (n < 0) return Value();
  const RcStr text = text_of(self);
  const std::uint64_t i = saturate(n);
  auto u = unit_at(text, i);
  if (!u) return Value();
  // A high half followed by a low one is read as one character; any other unit stands for itself.
  // For the units 0xD83D, 0xDE00, position 0 gives 0x1F600 and position 1 gives 0xDE00. The `i +
  // 1` cannot wrap, since the largest index has already found no unit.
  if (text_units::is_high_surrogate(*u))
    if (auto low = unit_at(text, i + 1); low && text_units::is_low_surrogate(*low))
      return Value::number(static_cast<double>(core_base::combine_surrogates(*u, *low)));
  return Value::number(static_cast<double>(*u));
}

// indexOf's answer: the character position of the first occurrence at or after
// the clamped start, or nothing.
std::optional<std::uint64_t> index_of(const Value& self, std::span<const Value> args) {
  const RcStr text = text_of(self);
  const std::string needle = arg(args, 0).display_string();
  // The start is held to the length, so an empty needle is found at the clamped start:
  // "abc".indexOf("", 9) is 3.
  const std::uint64_t start = clamped_position(given(args, 1) ? args[1].to_number() : 0, text_length(text));
  if (text.is_ascii()) {
    // In an ASCII text a byte offset is also a unit offset, so the result needs no conversion. A
    // needle with non-ASCII bytes simply finds no match.
    const std::size_t at = text.view().find(needle, static_cast<std::size_t>(start));
    if (at == std::string_view::npos) return std::nullopt;
    return at;
  }
  const std::u16string_view units = units_of(text);
  // Both sides are compared as units, so the position found is already the script's index and not
  // a byte offset into the UTF-8 text.
  const std::size_t at = units.find(text_units::to_units(needle), static_cast<std::size_t>(start));
  if (at == std::u16string_view::npos) return std::nullopt;
  return at;
}

NativeResult index_of_body(const Value& self, std::span<const Value> args) {
  auto at = index_of(self, args);
  return Value::number(at ? static_cast<double>(*at) : -1.0);
}

NativeResult includes_body(const Value& self, std::span<const Value> args) {
  return Value::boolean(index_of(self, args).has_value());
}

// The occurrences are collected left to right without overlapping ("aaa" holds
// "aa" once, at 0); the answer is the last one at or before the limit.
NativeResult last_index_of_body(const Value& self, std::span<const Value> args) {
  const RcStr text = text_of(self);
  const std::string needle = arg(args, 0).display_string();
  const std::uint64_t len = text_length(text);
  std::uint64_t limit = len;
  if (args.size() >= 2) {
    const double n = args[1].to_number();
    // NaN, which an undefined position converts to, leaves the limit at the length, so the whole
    // text is searched.
    if (!std::isnan(n)) limit = clamped_position(n, len);
  }
  if (needle.empty()) return Value::number(static_cast<double>(limit));
  const std::string_view s = text.view();
  if (text.is_ascii()) {
    // Units are bytes: the last occurrence starting at or before the limit.
    const std::size_t at = s.rfind(needle, static_cast<std::size_t>(limit));
    return Value::number(at == std::string_view::npos ? -1.0 : static_cast<double>(at));
  }
  const std::u16string_view units = units_of(text);
  // The limit bounds where a match starts, not where it ends. rfind tries starts downward from it,
  // so "aaa" with "aa" gives 1: start 1 is tried before start 0.
  const std::size_t at = units.rfind(text_units::to_units(needle), static_cast<std::size_t>(limit));
  return Value::number(at == std::u16string_view::npos ? -1.0 : static_cast<double>(at));
}

NativeResult starts_with_body(const Value& self, std::span<const Value> args) {
  const RcStr text = text_of(self);
  const std::string needle = arg(args, 0).display_string();
  // The clamp is what lets substr be called below without a test: a position beyond the size would
  // make it throw.
  const std::uint64_t p = given(args, 1) ? clamped_position(args[1].to_number(), text_length(text)) : 0;
  if (text.is_ascii()) return Value::boolean(text.view().substr(static_cast<std::size_t>(p)).starts_with(needle));
  return Value::boolean(
      std::u16string_view(units_of(text)).substr(static_cast<std::size_t>(p)).starts_with(text_units::to_units(needle)));
}

NativeResult ends_with_body(const Value& self, std::span<const Value> args) {
  const RcStr text = text_of(self);
  const std::string needle = arg(args, 0).display_string();
  const std::uint64_t len = text_length(text);
  // The second argument is where the text is taken to end. "hello".endsWith("ell", 4) looks at
  // "hell" and is true.
  const std::uint64_t e = given(args, 1) ? clamped_position(args[1].to_number(), len) : len;
  if (text.is_ascii()) return Value::boolean(text.view().substr(0, static_cast<std::size_t>(e)).ends_with(needle));
  return Value::boolean(
      std::u16string_view(units_of(text)).substr(0, static_cast<std::size_t>(e)).ends_with(text_units::to_units(needle)));
}

NativeResult locale_compare_body(const Value& self, std::span<const Value> args) {
  // The stored bytes are compared in order, so "Z" (0x5A) comes before "a" (0x61). compare
  // promises only a sign, which the next step reduces to -1, 0 or 1.
  const int c = text_of(self).view().compare(arg(args, 0).display_string());
  return Value::number(c < 0 ? -1 : c > 0 ? 1 : 0);
}

// An absent target is NaN and becomes 0, which no text is shorter than, so pad_string gives the
// text back unchanged.
std::uint64_t pad_target(std::span<const Value> args) { return saturate(std::trunc(number_arg(args, 0))); }

NativeResult pad_body(const Value& self, std::span<const Value> args, bool at_start) {
  // Only an absent or undefined filler becomes a space. An empty string stays empty, and
  // pad_string then adds nothing.
  const std::string fill = given(args, 1) ? args[1].display_string() : std::string(" ");
  auto padded = pad_string(text_of(self).view(), pad_target(args), fill, at_start);
  if (!padded) return std::unexpected(std::move(padded.error()));
  return Value::string(std::move(*padded));
}
NativeResult pad_start_body(const Value& self, std::span<const Value> args) { return pad_body(self, args, true); }
NativeResult pad_end_body(const Value& self, std::span<const Value> args) { return pad_body(self, args, false); }

// The count is checked before `this` is read; the result's length before it is built.
NativeResult repeat_body(const Value& self, std::span<const Value> args) {
  const double n = number_arg(args, 0);
  if (!std::isfinite(n) || n < 0) return std::unexpected(error_value("RangeError", "Invalid count value"));
  const RcStr text = text_of(self);
  const std::uint64_t count = saturate(std::trunc(n));
  const std::uint64_t len = text_length(text);
  // Besides giving the short answer, this keeps a zero `len` from being the divisor in the length
  // check that follows.
  if (count == 0 || len == 0) return Value::string("");
  // DEPARTURE: the standard's limit is 2^53 - 1 UTF-16 units; texts here stop at 2^30 characters.
  if (count > MAX_PADDED_LENGTH / len) return std::unexpected(error_value("RangeError", "Invalid string length"));
  // The limit is checked in units but memory is counted in bytes. The units are bounded by then
  // and a unit takes at most three bytes in UTF-8, so the product stays far within 64 bits.
  const std::size_t total = static_cast<std::size_t>(count * text.size());
  std::string out;
  out.reserve(total);
  // The loop after this copies from the front of `out` itself. For "ab" five times, total is 10
  // and the size goes 2, 4, 8, then min(8, 2) = 2 more bytes. Sizes stay multiples of the text's,
  // so the pieces always join correctly.
  out.append(text.view());
  // Doubling: a long repeat of a short text is a few large copies.
  while (out.size() < total) out.append(out.data(), std::min(out.size(), total - out.size()));
  return Value::string(std::move(out));
}

NativeResult concat_body(const Value& self, std::span<const Value> args) {
  std::string out(text_of(self).view());
  for (const Value& a : args) out += a.display_string();
  return Value::string(std::move(out));
}

NativeResult to_lower_case_body(const Value& self, std::span<const Value>) {
  // ASCII holds no sigma, so this path can skip the context rule that lower_case_text applies.
  if (self.is_str() && self.str().is_ascii()) return ascii_case_changed(self.str(), 'A', 'Z');
  return Value::string(lower_case_text(text_of(self).view()));
}

NativeResult trim_start_body(const Value& self, std::span<const Value>) {
  return Value::string(core_base::trim_white_space_start(text_of(self).view()));
}

NativeResult is_well_formed_body(const Value& self, std::span<const Value>) {
  const RcStr text = text_of(self);
  return Value::boolean(text.is_ascii() || !text_units::has_lone_surrogate(text.view()));
}

NativeResult to_well_formed_body(const Value& self, std::span<const Value>) {
  const RcStr text = text_of(self);
  // A text without lone surrogates is handed back as it is; only one that has them is rebuilt.
  if (text.is_ascii() || !text_units::has_lone_surrogate(text.view())) return Value::string(text);
  return Value::string(text_units::well_formed(text.view()));
}

// The form is NFC when absent or undefined; any name but the four exact ones is a RangeError.
NativeResult normalize_body(const Value& self, std::span<const Value> args) {
  auto form = core_base::NormalForm::NFC;
  if (given(args, 0)) {
    const auto named = core_base::normal_form_named(args[0].display_string());
    if (!named)
      return std::unexpected(
          error_value("RangeError", "The normalization form should be one of NFC, NFD, NFKC, NFKD."));
    form = *named;
  }
  const RcStr text = text_of(self);
  // ASCII text is the same in all four forms. The shortcut stands after the check of the name, so
  // a bad form name is a RangeError even for ASCII text.
  if (text.is_ascii()) return Value::string(text);
  if (!text_units::has_lone_surrogate(text.view())) return Value::string(core_base::normalize(text.view(), form));
  // Lone surrogates are kept as they are; the runs between them are normalized.
  const std::string_view s = text.view();
  std::string out;
  // Start of the run not yet written out; everything before it is already in `out`.
  std::size_t run = 0;
  // The loop has no step of its own because decode_at moves `pos` past the character it reads.
  // `at` keeps where that character began, so its bytes are `at` to `pos`.
  for (std::size_t pos = 0; pos < s.size();) {
    const std::size_t at = pos;
    if (text_units::is_surrogate(text_units::decode_at(s, pos))) {
      // Writes the run that ends just before the surrogate, then the surrogate's own bytes
      // untouched. Two surrogates in a row give an empty run between them.
      out += core_base::normalize(s.substr(run, at - run), form);
      out.append(s.substr(at, pos - at));
      run = pos;
    }
  }
  // The run after the last surrogate is closed by no other, so it has to be written here.
  out += core_base::normalize(s.substr(run), form);
  return Value::string(std::move(out));
}

// String.raw: the raw pieces with the substitutions between them.
NativeResult raw_body(const Value&, std::span<const Value> args) {
  if (args.empty()) return Value::string("");
  Value raw = get_member(args[0], "raw");
  // Without an array under "raw", the first argument may itself be the array of pieces; if it is
  // not, the result is empty.
  if (!raw.is_array()) raw = args[0];
  if (!raw.is_array()) return Value::string("");
  // The list is copied and the borrow ends with this statement, so the array is not held borrowed
  // while the pieces are turned into text.
  const std::vector<Value> pieces = *raw.array_data().borrow();
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    out += pieces[i].display_string();
    // args[0] is the template, so the substitution after piece i is args[i + 1]. Pieces a, b, c
    // with 1, 2, 3 give "a1b2c": the 3 follows no gap and is dropped, and a missing substitution
    // adds nothing.
    if (i + 1 < args.size() && i + 1 < pieces.size()) out += args[i + 1].display_string();
  }
  return Value::string(std::move(out));
}

// Each argument must be an integral number from 0 to 0x10FFFF (a surrogate
// value gives that lone unit); anything else is a RangeError.
NativeResult from_code_point_body(const Value&, std::span<const Value> args) {
  std::string out;
  for (const Value& a : args) {
    const double x = a.to_number();
    // The range test is negated as a whole so that NaN fails it too; the truncation test refuses
    // fractions such as 1.5. Both must hold before the cast below.
    if (!(x >= 0 && x <= 0x10FFFF) || std::trunc(x) != x)
      return std::unexpected(error_value("RangeError", "Invalid code point " + a.display_string()));
    text_units::append(out, static_cast<char32_t>(x));
  }
  return Value::string(std::move(out));
}

// `new String` gives an object that carries its text in a property, not a string value. With no
// argument the text is empty.
NativeResult construct_body(const Value&, std::span<const Value> args) {
  Value text = Value::string(args.empty() ? std::string() : args[0].display_string());
  return make_object(BorrowedPairs{{"__primitive__", std::move(text)}, {"__class__", Value::string("String")}});
}

// Unicode's Final_Sigma context (Unicode 15, 3.13 Default Case Conversion):
// cased letters are those with a case mapping; case-ignorable characters are
// the word-internal punctuation and the combining marks.
bool is_case_ignorable(char32_t c) {
  return c == '\'' || c == '.' || c == ':' || c == '^' || c == '`' || c == 0xAD || c == 0xB7 || c == 0x2019 ||
         (c >= 0x300 && c <= 0x36F) || (c >= 0x2B0 && c <= 0x2FF);
}
// Compares the UTF-8 of the character with that of its two mappings: 'a' differs from its upper
// form and is cased, '1' maps to itself both ways and is not.
bool is_cased(char32_t c) {
  std::string lower, upper, self;
  core_base::append_lower(lower, c);
  core_base::append_upper(upper, c);
  core_base::append_utf8(self, c);
  return lower != self || upper != self;
}
// True when a cased letter stands before position i and none after it, with ignorable characters
// skipped on both sides. The sigma ending "ΟΔΟΣ" qualifies. A sigma alone does not, as nothing
// precedes it, nor does one followed by an apostrophe and a letter.
bool is_final_sigma(std::u32string_view chars, std::size_t i) {
  std::size_t k = i;
  while (k > 0 && is_case_ignorable(chars[k - 1])) --k;
  if (k == 0 || !is_cased(chars[k - 1])) return false;
  std::size_t j = i + 1;
  while (j < chars.size() && is_case_ignorable(chars[j])) ++j;
  return j == chars.size() || !is_cased(chars[j]);
}

}  // namespace

std::string lower_case_text(std::string_view text) {
  // The two bytes are the UTF-8 of capital sigma, U+03A3, the one letter here whose lower form
  // depends on its neighbours. Text without it avoids the decoding into code points.
  if (text.find("\xCE\xA3") == std::string_view::npos) return core_base::to_lower(text);
  const std::u32string chars = core_base::decode_utf8(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < chars.size(); ++i) {
    // A capital sigma that ends a word becomes U+03C2; elsewhere it takes the ordinary mapping
    // like any other character. The context is read from the unchanged input, not from `out`.
    if (chars[i] == 0x3A3 && is_final_sigma(chars, i)) core_base::append_utf8(out, 0x3C2);
    else core_base::append_lower(out, chars[i]);
  }
  return out;
}

NativeResult string_substring(const Value& self, std::span<const Value> args) {
  return method_guarded(&substring_body, self, args, "NN");
}
NativeResult string_slice(const Value& self, std::span<const Value> args) {
  return method_guarded(&slice_body, self, args, "NN");
}
NativeResult string_code_point_at(const Value& self, std::span<const Value> args) {
  return method_guarded(&code_point_at_body, self, args, "N");
}
NativeResult string_index_of(const Value& self, std::span<const Value> args) {
  return method_guarded(&index_of_body, self, args, "SN");
}
NativeResult string_last_index_of(const Value& self, std::span<const Value> args) {
  return method_guarded(&last_index_of_body, self, args, "SN");
}
NativeResult string_includes(const Value& self, std::span<const Value> args) {
  return method_guarded(&includes_body, self, args, "SN");
}
NativeResult string_starts_with(const Value& self, std::span<const Value> args) {
  return method_guarded(&starts_with_body, self, args, "SN");
}
NativeResult string_ends_with(const Value& self, std::span<const Value> args) {
  return method_guarded(&ends_with_body, self, args, "SN");
}
NativeResult string_locale_compare(const Value& self, std::span<const Value> args) {
  return method_guarded(&locale_compare_body, self, args, "S");
}
NativeResult string_pad_start(const Value& self, std::span<const Value> args) {
  return method_guarded(&pad_start_body, self, args, "NS");
}
NativeResult string_pad_end(const Value& self, std::span<const Value> args) {
  return method_guarded(&pad_end_body, self, args, "NS");
}
NativeResult string_repeat(const Value& self, std::span<const Value> args) {
  return method_guarded(&repeat_body, self, args, "N");
}
NativeResult string_concat(const Value& self, std::span<const Value> args) {
  return method_guarded(&concat_body, self, args, "S*");
}
NativeResult string_to_lower_case(const Value& self, std::span<const Value> args) {
  return method_guarded(&to_lower_case_body, self, args);
}
NativeResult string_trim_start(const Value& self, std::span<const Value> args) {
  return method_guarded(&trim_start_body, self, args);
}
NativeResult string_is_well_formed(const Value& self, std::span<const Value> args) {
  return method_guarded(&is_well_formed_body, self, args);
}
NativeResult string_to_well_formed(const Value& self, std::span<const Value> args) {
  return method_guarded(&to_well_formed_body, self, args);
}
NativeResult string_normalize(const Value& self, std::span<const Value> args) {
  return method_guarded(&normalize_body, self, args, "S");
}
namespace {

// The legacy markup methods wrap the text in one element; the attribute value,
// when the method has one, is the first argument with its quotes escaped.
struct HtmlMethod {
  // `name` is the script method, `tag` the element it writes. An empty `attribute` means that the
  // method ignores its argument.
  std::string_view name, tag, attribute;
};
// A row's position is its identity: HTML_METHOD_FNS is built from the same indexes, so a row can
// be added or moved without touching anything else.
constexpr HtmlMethod HTML_METHODS[] = {
    {"anchor", "a", "name"}, {"big", "big", ""},         {"blink", "blink", ""},     {"bold", "b", ""},
    {"fixed", "tt", ""},     {"fontcolor", "font", "color"}, {"fontsize", "font", "size"}, {"italics", "i", ""},
    {"link", "a", "href"},   {"small", "small", ""},     {"strike", "strike", ""},   {"sub", "sub", ""},
    {"sup", "sup", ""},
};

// The row is a template parameter because a NativeFn has no room for extra data; each row thus
// gets a function of its own.
template <std::size_t I>
NativeResult html_method_body(const Value& self, std::span<const Value> args) {
  const HtmlMethod& m = HTML_METHODS[I];
  std::string out = "<";
  out += m.tag;
  if (!m.attribute.empty()) {
    out += ' ';
    out += m.attribute;
    out += "=\"";
    for (char c : arg(args, 0).display_string()) {
      // A bare double quote would end the attribute early, so it is written as its entity. Other
      // characters, and the text between the tags, go in unchanged.
      if (c == '"') out += "&quot;";
      else out += c;
    }
    out += '"';
  }
  out += '>';
  out += text_of(self).view();
  out += "</";
  out += m.tag;
  out += '>';
  return Value::string(out);
}

template <std::size_t I>
NativeResult html_method(const Value& self, std::span<const Value> args) {
  return method_guarded(&html_method_body<I>, self, args, "S");
}

// Expands the index sequence into an array holding one html_method instance per table row, at
// compile time and in table order.
template <std::size_t... I>
constexpr std::array<NativeFn, sizeof...(I)> html_method_fns(std::index_sequence<I...>) {
  return {&html_method<I>...};
}
constexpr auto HTML_METHOD_FNS = html_method_fns(std::make_index_sequence<std::size(HTML_METHODS)>());

}  // namespace

// Finds the native for a method name by searching the table. An unknown name gives a null pointer,
// which the caller has to test for.
NativeFn string_html_method(std::string_view name) {
  for (std::size_t i = 0; i < std::size(HTML_METHODS); ++i)
    if (HTML_METHODS[i].name == name) return HTML_METHOD_FNS[i];
  return nullptr;
}

NativeResult string_raw(const Value& self, std::span<const Value> args) {
  return guarded(&raw_body, self, args);
}
NativeResult string_from_code_point(const Value& self, std::span<const Value> args) {
  return guarded(&from_code_point_body, self, args);
}
NativeResult string_construct(const Value& self, std::span<const Value> args) {
  return guarded(&construct_body, self, args);
}

std::expected<std::string, Value> pad_string(std::string_view text, std::uint64_t target, std::string_view filler,
                                             bool at_start) {
  const std::uint64_t count = text_units::unit_length(text);
  // Comes first for two reasons: an empty filler would make the divisor `fill_count` zero, and a
  // call that adds nothing must not fail on a large target. "abc" with an empty filler is returned
  // whatever the target.
  if (count >= target || filler.empty()) return std::string(text);
  // DEPARTURE: the standard's limit is 2^53 - 1 UTF-16 units; texts here stop at 2^30 characters.
  if (target > MAX_PADDED_LENGTH) return std::unexpected(error_value("RangeError", "Invalid string length"));
  return guard_allocation("Invalid string length", [&]() -> std::expected<std::string, Value> {
    // Padding "5" to 6 with "abc": 5 units are missing and the filler has 3, so one whole filler
    // and 5 % 3 = 2 units make "abcab". The result is "abcab5" at the start, "5abcab" at the end.
    const std::uint64_t missing = target - count;
    const std::u16string fill_units = text_units::to_units(filler);
    const std::uint64_t fill_count = fill_units.size();
    // The partial filler is cut in units, since the target counts units; a byte cut could break a
    // character's encoding.
    const std::string rest =
        text_units::from_units(std::u16string_view(fill_units).substr(0, static_cast<std::size_t>(missing % fill_count)));
    std::string pad;
    // Whole fillers are counted in units but reserved in bytes. The text's size is included so
    // that appending it to the padding needs no second allocation.
    pad.reserve(static_cast<std::size_t>(missing / fill_count * filler.size() + rest.size() + text.size()));
    for (std::uint64_t i = 0; i < missing / fill_count; ++i) pad.append(filler);
    pad.append(rest);
    return at_start ? pad.append(text) : std::string(text).append(pad);
  });
}

// Trims a finished list of pieces, so the caller must have split the text already. Without a
// limit, or with undefined, the list stays whole.
void apply_split_limit(std::vector<Value>& pieces, std::span<const Value> args) {
  if (args.size() < 2 || args[1].is_undefined()) return;
  const double x = args[1].to_number();
  // The limit is capped at 2^32 - 1 while still a double, so a huge number or Infinity cannot
  // overflow the cast.
  const std::uint64_t limit = x >= 0 ? static_cast<std::uint64_t>(std::min(x, 4294967295.0)) : 0;
  // Only ever shortens: three pieces with limit 2 keep the first two. Without the test, resize
  // would fill a short list up with undefined values.
  if (pieces.size() > limit) pieces.resize(static_cast<std::size_t>(limit));
}

}  // namespace core_js::vm
