// The string natives that search with regular expressions (search, match,
// matchAll, split; ECMAScript 22.1.3), and the table of the Number, BigInt and
// String members this library answers. Positions count characters.
#include <cmath>
#include <optional>

#include "core_base/utf8.h"
#include "core_js/front/text_units.h"
#include "core_js/builtins/number_natives.h"
#include "core_js/builtins/number_text.h"
#include "core_js/regex/regex.h"
#include "core_js/builtins/string_natives.h"
#include "core_js/builtins/natives.h"
#include "builtins_internal.h"

namespace core_js::vm {

namespace {

using value_access::ValueKind;

// The pattern of a regular-expression argument: a RegExp value's own compiled
// pattern, else the argument's text compiled with `flags`; nothing when that
// text does not compile (no match, never an error).
class Pattern {
 public:
  // The flags count only when text is compiled; a RegExp value keeps the flags it was made with,
  // so `get()->global` can differ between the two routes.
  Pattern(const Value& v, std::string_view flags) {
    if (v.kind() == ValueKind::Regex) {
      held_ = v.regex_rc();
    } else if (auto parsed = regex::Regex::parse(v.display_string(), flags)) {
      own_ = std::move(*parsed);
    }
  }
  // The pointer leads into this object or the RegExp handle it holds, so the Pattern must outlive
  // each use; callers keep it as a local for the whole search.
  const regex::Regex* get() const {
    if (held_) return &held_->frozen();
    return own_ ? &*own_ : nullptr;
  }

 private:
  std::optional<value_repr::RegexRc> held_;
  std::optional<regex::Regex> own_;
};

RcStr text_of(const Value& v) { return v.is_str() ? v.str() : RcStr(v.display_string()); }

// Takes the half-open range [from, to) of the decoded characters, not of the stored bytes. `from`
// must not pass the end of `chars`, or `substr` throws.
Value chars_text(std::u32string_view chars, std::uint64_t from, std::uint64_t to) {
  return Value::string(text_units::from_chars(chars.substr(from, to - from)));
}

// The RangeError of a search that ran out of steps.
std::unexpected<Value> gave_up(std::string_view message) { return std::unexpected(error_value("RangeError", message)); }

// Every match from position 0: after a match the search goes on at its end, one
// further after an empty match, until that passes the end of the text.
std::expected<std::vector<regex::RegexMatch>, Value> all_matches(const regex::Regex& re, std::u32string_view chars) {
  std::vector<regex::RegexMatch> out;
  std::uint64_t pos = 0;
  // The bound includes the end of the text, because a pattern can still match empty there. For a*
  // on "baac" the matches are 0-0, 1-3, 3-3 and 4-4; the last moves `pos` to 5 and ends the loop.
  while (pos <= chars.size()) {
    auto found = re.find_at_units(chars, pos);
    if (!found) return gave_up(found.error());
    auto& m = *found;
    if (!m) break;
    // Computed before the match is moved into `out`. Without the extra step an empty match would
    // be found again at the same place forever.
    pos = m->end + (m->start == m->end ? 1 : 0);
    out.push_back(std::move(*m));
  }
  return out;
}

NativeResult search_body(const Value& self, std::span<const Value> args) {
  const Pattern pattern(arg(args, 0), "");
  const regex::Regex* re = pattern.get();
  if (!re) return Value::number(-1);
  const RcStr text = text_of(self);
  const std::u32string chars = text_units::to_unit_chars(text.view());
  auto found = re->find_at_units(chars, 0);
  if (!found) return gave_up(found.error());
  const auto& m = *found;
  // A search that finds nothing records nothing, so this call leaves the earlier record alone.
  if (m) record_last_match(text, *m);
  return Value::number(m ? static_cast<double>(m->start) : -1.0);
}

NativeResult match_body(const Value& self, std::span<const Value> args) {
  const Pattern pattern(arg(args, 0), "");
  const regex::Regex* re = pattern.get();
  if (!re) return Value::null();
  const RcStr text = text_of(self);
  const std::u32string chars = text_units::to_unit_chars(text.view());
  // Without the global flag the result describes the first match in full, with its groups; with
  // it, the result is just the list of matched texts. Argument text is compiled without flags, so
  // it takes this branch.
  if (!re->global) {
    auto first = re->find_at_units(chars, 0);
    if (!first) return gave_up(first.error());
    const auto& m = *first;
    if (m) record_last_match(text, *m);
    return m ? regex_match_array(Value::string(text), chars, *m, re->names) : Value::null();
  }
  auto matches = all_matches(*re, chars);
  // Running out of steps midway discards the matches already found and leaves before anything is
  // recorded.
  if (!matches) return std::unexpected(std::move(matches.error()));
  if (!matches->empty()) record_last_match(text, matches->back());
  std::vector<Value> found;
  for (const regex::RegexMatch& m : *matches) found.push_back(chars_text(chars, m.start, m.end));
  // No match gives null here, not an empty array, unlike `match_all_body`.
  if (found.empty()) return Value::null();
  return Value::array(std::move(found));
}

NativeResult match_all_body(const Value& self, std::span<const Value> args) {
  // `all_matches` walks the whole text without reading the global flag, and the results are
  // gathered at once into an array.
  const Pattern pattern(arg(args, 0), "g");
  const regex::Regex* re = pattern.get();
  if (!re) return Value::array({});
  const RcStr text = text_of(self);
  const std::u32string chars = text_units::to_unit_chars(text.view());
  auto matches = all_matches(*re, chars);
  if (!matches) return std::unexpected(std::move(matches.error()));
  if (!matches->empty()) record_last_match(text, matches->back());
  std::vector<Value> found;
  found.reserve(matches->size());
  const Value input = Value::string(text);
  for (const regex::RegexMatch& m : *matches) found.push_back(regex_match_array(input, chars, m, re->names));
  return Value::array(std::move(found));
}

// Pieces between non-empty matches, each followed by the match's captures; the
// last of those matches is recorded for the legacy statics.
std::expected<std::vector<Value>, Value> split_at_pattern(const regex::Regex& re, const RcStr& text,
                                                          std::u32string_view chars) {
  std::vector<Value> pieces;
  std::optional<regex::RegexMatch> last;
  // The loop below would not run for an empty text and its tail would add an empty piece
  // regardless, so this case needs its own search.
  if (chars.empty()) {
    // An empty text gives no piece when the pattern matches it.
    auto found = re.find_at_units(chars, 0);
    if (!found) return gave_up(found.error());
    if (!*found) pieces.push_back(Value::string(""));
    return pieces;
  }
  // `q` is where the pending piece starts and `p` where the next search starts. Splitting "a1b2"
  // at (\d) gives "a", "1", "b", "2" and a final "", as both reach 4 after the second match.
  std::uint64_t p = 0, q = 0;
  while (p < chars.size()) {
    auto found = re.find_at_units(chars, p);
    if (!found) return gave_up(found.error());
    const auto& m = *found;
    // A match that starts at the very end, such as one of $, must not cut off an extra empty
    // piece.
    if (!m || m->start >= chars.size()) break;
    // A match that ends where the last piece ended (an empty one there) splits nothing.
    if (m->end == q) {
      // Only the search moves on; `q` stays, so the skipped character remains in the pending
      // piece. With an empty pattern on "ab", the match at 0 is skipped, the one at 1 cuts off
      // "a", and the tail is "b".
      p = m->start + 1;
      continue;
    }
    pieces.push_back(chars_text(chars, q, m->start));
    // A group that took no part still adds a default Value, so each match contributes the same
    // number of entries.
    for (const regex::Span& group : m->captures)
      pieces.push_back(group ? chars_text(chars, group->first, group->second) : Value());
    p = q = m->end;
    // Copied, because `found` ends with this turn of the loop.
    last = *m;
  }
  pieces.push_back(chars_text(chars, q, chars.size()));
  if (last) record_last_match(text, *last);
  return pieces;
}

std::vector<Value> split_at_text(std::string_view text, std::string_view separator) {
  std::vector<Value> pieces;
  // Handled apart because `find` with an empty separator would succeed at `from` each time without
  // advancing. An empty text gives no pieces here, but one empty piece with any other separator.
  if (separator.empty()) {
    // One piece per code unit: a character above U+FFFF gives its two halves.
    for (std::size_t pos = 0; pos < text.size();) {
      const std::size_t start = pos;
      // `decode_at` moves `pos` past the character, which is why the loop header has no step.
      const char32_t c = text_units::decode_at(text, pos);
      if (c < 0x10000) {
        pieces.push_back(Value::string(text.substr(start, pos - start)));
      } else {
        // For U+1F600 the offset is 0xF600: its upper bits, 0x3D, give 0xD83D and its low ten
        // bits, 0x200, give 0xDE00.
        const char16_t halves[2] = {static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)),
                                    static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF))};
        pieces.push_back(Value::string(text_units::from_units({halves, 1})));
        pieces.push_back(Value::string(text_units::from_units({halves + 1, 1})));
      }
    }
    return pieces;
  }
  std::size_t from = 0;
  for (std::size_t at = text.find(separator); at != std::string_view::npos; at = text.find(separator, from)) {
    pieces.push_back(Value::string(text.substr(from, at - from)));
    from = at + separator.size();
  }
  // The rest is added even when empty: "a,b," split at "," gives "a", "b" and "".
  pieces.push_back(Value::string(text.substr(from)));
  return pieces;
}

NativeResult split_body(const Value& self, std::span<const Value> args) {
  const RcStr text = text_of(self);
  std::vector<Value> pieces;
  if (args.empty() || args[0].is_undefined()) {
    pieces.push_back(Value::string(text));
  } else if (args[0].kind() == ValueKind::Regex) {
    const Pattern pattern(args[0], "");
    // `get()` is not null here, since a RegExp value always fills `held_`. The decoded characters
    // are a temporary that lasts until the call returns.
    auto split = split_at_pattern(*pattern.get(), text, text_units::to_unit_chars(text.view()));
    if (!split) return std::unexpected(std::move(split.error()));
    pieces = std::move(*split);
  } else {
    // Text is searched for literally, not compiled, so "." splits at dots.
    pieces = split_at_text(text.view(), args[0].display_string());
  }
  // The limit applies to the finished list, captures included, and also when the separator is
  // undefined.
  apply_split_limit(pieces, args);
  return Value::array(std::move(pieces));
}

// The bodies build strings and vectors that can throw when memory runs out, so the public entries
// below go through this wrapper instead of calling a body directly.
NativeResult guarded(NativeFn body, const Value& self, std::span<const Value> args) {
  return guard_allocation("Invalid string length", [&] { return body(self, args); });
}

// The group is part of the key because a name can repeat: Number and BigInt both have a
// `toString`.
struct Member {
  std::string_view group, name;
  NativeFn fn;
};

constexpr Member MEMBERS[] = {
    {"String", "substring", &string_substring},
    {"String", "slice", &string_slice},
    {"String", "codePointAt", &string_code_point_at},
    {"String", "indexOf", &string_index_of},
    {"String", "lastIndexOf", &string_last_index_of},
    {"String", "includes", &string_includes},
    {"String", "startsWith", &string_starts_with},
    {"String", "endsWith", &string_ends_with},
    {"String", "search", &string_search},
    {"String", "match", &string_match},
    {"String", "matchAll", &string_match_all},
    {"String", "split", &string_split},
    {"String", "localeCompare", &string_locale_compare},
    {"String", "padStart", &string_pad_start},
    {"String", "padEnd", &string_pad_end},
    {"String", "repeat", &string_repeat},
    {"String", "concat", &string_concat},
    {"String", "toLowerCase", &string_to_lower_case},
    {"String", "trimStart", &string_trim_start},
    {"String", "isWellFormed", &string_is_well_formed},
    {"String", "toWellFormed", &string_to_well_formed},
    {"String", "normalize", &string_normalize},
    {"Number", "toFixed", &number_to_fixed},
    {"Number", "toString", &number_to_string},
    {"Number", "toExponential", &number_to_exponential},
    {"BigInt", "toString", &bigint_to_string},
};

}  // namespace

NativeResult string_search(const Value& self, std::span<const Value> args) { return guarded(&search_body, self, args); }
NativeResult string_match(const Value& self, std::span<const Value> args) { return guarded(&match_body, self, args); }
NativeResult string_match_all(const Value& self, std::span<const Value> args) {
  return guarded(&match_all_body, self, args);
}
NativeResult string_split(const Value& self, std::span<const Value> args) { return guarded(&split_body, self, args); }

// Names are compared exactly, case included. A null result means the table has no such member, so
// callers must test it before calling.
NativeFn text_library_native(std::string_view group, std::string_view name) {
  for (const Member& m : MEMBERS)
    if (m.name == name && m.group == group) return m.fn;
  return nullptr;
}

}  // namespace core_js::vm
