// String natives that index, trim, upper-case and cut text, and the padding and
// split-limit routines the other string natives share. Strings are code points:
// every index and length here counts characters, not bytes or UTF-16 units.
#include <cmath>
#include <optional>

#include "core_base/case_map.h"
#include "core_base/text.h"
#include "core_base/utf8.h"
#include "core_js/vm_builtins.h"
#include "vm_builtins_internal.h"

namespace core_js::vm {

namespace {

// The text of `this`: a string's own shared text (no copy), else its display text.
RcStr text_of(const Value& v) { return v.is_str() ? v.str() : RcStr(v.display_string()); }

// Character positions of the last long text indexed on this thread: its length
// and the byte offset of every 64th character, so that a loop over the indexes
// of a long string walks at most 63 characters per call instead of the whole
// prefix. The index holds the text itself, so its identity stays unique.
struct PositionIndex {
  RcStr text;
  std::uint64_t length = 0;
  std::vector<std::size_t> every_64;  // entry k: the byte offset of character 64 * k
};
thread_local PositionIndex POSITIONS;
constexpr std::size_t INDEXED_FROM_BYTES = 256;

const PositionIndex* positions_of(const RcStr& text) {
  if (text.size() < INDEXED_FROM_BYTES) return nullptr;
  if (POSITIONS.text.id() != text.id()) {
    const std::string_view s = text.view();
    POSITIONS.every_64.clear();
    std::uint64_t n = 0;
    for (std::size_t pos = 0; pos < s.size(); ++n) {
      if (n % 64 == 0) POSITIONS.every_64.push_back(pos);
      core_base::decode_utf8_at(s, pos);
    }
    POSITIONS.length = n;
    POSITIONS.text = text;
  }
  return &POSITIONS;
}

std::uint64_t char_length(const RcStr& text) {
  if (const PositionIndex* index = positions_of(text)) return index->length;
  return core_base::utf8_length(text.view());
}

// The byte range of character `index`, walking from byte `pos`, the start of
// character `n`; nothing past the end.
std::optional<std::pair<std::size_t, std::size_t>> walk_to(std::string_view s, std::size_t pos, std::uint64_t n,
                                                           std::uint64_t index) {
  for (; pos < s.size(); ++n) {
    const std::size_t start = pos;
    core_base::decode_utf8_at(s, pos);
    if (n == index) return std::pair{start, pos - start};
  }
  return std::nullopt;
}

// The byte range of character `index`, or nothing past the end.
std::optional<std::pair<std::size_t, std::size_t>> char_bytes(const RcStr& text, std::uint64_t index) {
  const PositionIndex* positions = positions_of(text);
  if (!positions) return walk_to(text.view(), 0, 0, index);
  if (index >= positions->length) return std::nullopt;
  if (positions->length == text.size()) return std::pair{static_cast<std::size_t>(index), std::size_t{1}};  // ASCII
  return walk_to(text.view(), positions->every_64[index / 64], index / 64 * 64, index);
}

// The byte offset of character `index`, or the text's size past the end.
std::size_t char_offset(const RcStr& text, std::uint64_t index) {
  if (auto b = char_bytes(text, index)) return b->first;
  return text.size();
}

// A non-negative double as an index, saturating at the largest 64-bit value.
std::uint64_t saturate(double x) {
  if (!(x > 0)) return 0;
  if (x >= 1.8446744073709552e19) return UINT64_MAX;
  return static_cast<std::uint64_t>(x);
}

// Every native copies text; one that cannot be allocated is a thrown RangeError.
NativeResult guarded(NativeFn body, const Value& self, std::span<const Value> args) {
  return guard_allocation("Invalid string length", [&] { return body(self, args); });
}

NativeResult call_body(const Value&, std::span<const Value> args) {
  if (args.empty()) return Value::string("");
  return Value::string(args[0].display_string());
}

NativeResult from_char_code_body(const Value&, std::span<const Value> args) {
  return Value::string(string_from_code_points(args));
}

NativeResult char_code_at_body(const Value& self, std::span<const Value> args) {
  const RcStr text = text_of(self);
  auto b = char_bytes(text, saturate(arg(args, 0).to_number()));
  if (!b) return Value::number(NAN);
  std::size_t pos = b->first;
  return Value::number(static_cast<double>(core_base::decode_utf8_at(text.view(), pos)));
}

NativeResult at_body(const Value& self, std::span<const Value> args) {
  const RcStr text = text_of(self);
  double i = std::trunc(arg(args, 0).to_number());
  if (std::isnan(i)) i = 0;
  if (i < 0) i += static_cast<double>(char_length(text));
  if (i < 0) return Value();
  auto b = char_bytes(text, saturate(i));
  return b ? Value::string(text.view().substr(b->first, b->second)) : Value();
}

NativeResult char_at_body(const Value& self, std::span<const Value> args) {
  const double x = args.empty() ? NAN : args[0].to_number();
  if (!std::isfinite(x) || x < 0) return Value::string("");
  const RcStr text = text_of(self);
  auto b = char_bytes(text, saturate(x));
  return Value::string(b ? text.view().substr(b->first, b->second) : std::string_view());
}

NativeResult to_upper_case_body(const Value& self, std::span<const Value>) {
  return Value::string(core_base::to_upper(self.display_string()));
}

NativeResult trim_body(const Value& self, std::span<const Value>) {
  return Value::string(core_base::trim_white_space(text_of(self).view()));
}

NativeResult trim_end_body(const Value& self, std::span<const Value>) {
  return Value::string(core_base::trim_white_space_end(text_of(self).view()));
}

NativeResult substr_body(const Value& self, std::span<const Value> args) {
  const RcStr text = text_of(self);
  const double n = static_cast<double>(char_length(text));
  double s = args.empty() ? NAN : args[0].to_number();
  if (std::isnan(s)) s = n;
  else if (s < 0) s = std::max(n + s, 0.0);
  else if (s > n) s = n;
  s = std::trunc(s);
  std::uint64_t end = static_cast<std::uint64_t>(n);
  if (args.size() >= 2 && !args[1].is_undefined()) {
    const std::uint64_t l = saturate(std::trunc(args[1].to_number()));
    const std::uint64_t from = static_cast<std::uint64_t>(s);
    end = std::min(end, l > UINT64_MAX - from ? UINT64_MAX : from + l);
  }
  const auto start = static_cast<std::uint64_t>(s);
  if (end <= start) return Value::string("");
  const std::size_t a = char_offset(text, start);
  const std::size_t b = char_offset(text, end);
  return Value::string(text.view().substr(a, b - a));
}

}  // namespace

NativeResult string_call(const Value& self, std::span<const Value> args) {
  return guarded(&call_body, self, args);
}
NativeResult string_from_char_code(const Value& self, std::span<const Value> args) {
  return guarded(&from_char_code_body, self, args);
}
NativeResult string_char_code_at(const Value& self, std::span<const Value> args) {
  return guarded(&char_code_at_body, self, args);
}
NativeResult string_at(const Value& self, std::span<const Value> args) {
  return guarded(&at_body, self, args);
}
NativeResult string_char_at(const Value& self, std::span<const Value> args) {
  return guarded(&char_at_body, self, args);
}
NativeResult string_to_upper_case(const Value& self, std::span<const Value> args) {
  return guarded(&to_upper_case_body, self, args);
}
NativeResult string_trim(const Value& self, std::span<const Value> args) {
  return guarded(&trim_body, self, args);
}
NativeResult string_trim_end(const Value& self, std::span<const Value> args) {
  return guarded(&trim_end_body, self, args);
}
NativeResult string_substr(const Value& self, std::span<const Value> args) {
  return guarded(&substr_body, self, args);
}

std::expected<std::string, Value> pad_string(std::string_view text, std::uint64_t target, std::string_view filler,
                                             bool at_start) {
  const std::uint64_t count = core_base::utf8_length(text);
  if (count >= target || filler.empty()) return std::string(text);
  // DEPARTURE: the standard's limit is 2^53 - 1 UTF-16 units; texts here stop at 2^30 characters.
  if (target > MAX_PADDED_LENGTH) return std::unexpected(error_value("RangeError", "Invalid string length"));
  return guard_allocation("Invalid string length", [&]() -> std::expected<std::string, Value> {
    const std::uint64_t missing = target - count;
    const std::uint64_t fill_count = core_base::utf8_length(filler);
    const auto cut = walk_to(filler, 0, 0, missing % fill_count);
    const std::size_t rest = cut ? cut->first : filler.size();
    std::string pad;
    pad.reserve(static_cast<std::size_t>(missing / fill_count * filler.size() + rest + text.size()));
    for (std::uint64_t i = 0; i < missing / fill_count; ++i) pad.append(filler);
    pad.append(filler.substr(0, rest));
    return at_start ? pad.append(text) : std::string(text).append(pad);
  });
}

void apply_split_limit(std::vector<Value>& pieces, std::span<const Value> args) {
  if (args.size() < 2 || args[1].is_undefined()) return;
  const double x = args[1].to_number();
  const std::uint64_t limit = x >= 0 ? static_cast<std::uint64_t>(std::min(x, 4294967295.0)) : 0;
  if (pieces.size() > limit) pieces.resize(static_cast<std::size_t>(limit));
}

}  // namespace core_js::vm
