// @counter-style descriptors and list-marker formatting.
#include "core_css/counter_style.h"

#include "computed_style_text.h"
#include "stylesheet_internal.h"

namespace core_css::cascade {

namespace {

// Turns @counter-style rules found in CSS text into CounterStyle records and writes integers with
// them. collect_counter_styles scans a sheet and passes each block to parse_counter_style, whose
// strings are unquoted and unescaped by counter_token. The collected map has no effect on markers
// until set_counter_styles stores it in this table, which is per thread. counter_style_marker then
// looks a name up there, and format_counter joins prefix, representation and suffix.
thread_local CounterStyleMap AT_COUNTER_STYLE;

bool is_rule_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Splits on white space and commas outside quotes, and a closing quote also ends a token: "a" b, c
// gives the three symbols a, b and c.
void parse_symbols(std::string_view value, std::vector<std::string>& out) {
  out.clear();
  std::string token;
  char quote = 0;
  auto flush = [&] {
    std::string_view t = text::trim(token);
    if (!t.empty()) out.push_back(counter_token(t));
    token.clear();
  };
  std::size_t i = 0;
  while (i < value.size()) {
    char c = value[i];
    if (quote != 0) {
      token.push_back(c);
      ++i;
      if (c == quote) {
        quote = 0;
        // Pushed without the empty test in flush, so a quoted empty string stays a symbol and the
        // ones after it keep their index.
        out.push_back(counter_token(token));
        token.clear();
      }
      continue;
    }
    if (std::size_t w = text::white_space_len(value, i); w != 0) {
      flush();
      i += w;
      continue;
    }
    if (c == ',') {
      flush();
    } else {
      token.push_back(c);
      if (c == '\'' || c == '"') quote = c;
    }
    ++i;
  }
  flush();
}

void parse_additive(std::string_view value, std::vector<std::pair<std::int64_t, std::string>>& out) {
  for (std::string_view item : text::split_char(value, ',')) {
    item = text::trim(item);
    if (item.empty()) continue;
    std::size_t ws = std::string_view::npos;
    for (std::size_t i = 0; i < item.size(); ++i) {
      if (text::white_space_len(item, i) != 0) {
        ws = i;
        break;
      }
    }
    if (ws == std::string_view::npos) continue;
    auto weight = text::parse_i64(text::trim(item.substr(0, ws)));
    if (!weight) continue;
    out.emplace_back(*weight, counter_token(text::trim(item.substr(ws))));
  }
}

// Appends `symbol` to `out`, keeping the code-point count within the cap.
bool append_capped(std::string& out, std::size_t& code_points, const std::string& symbol) {
  // The count grows even when the symbol is refused, so a caller has to give up on false, as
  // represent does.
  code_points += core_base::utf8_length(symbol);
  if (code_points > MAX_COUNTER_CODE_POINTS) return false;
  out += symbol;
  return true;
}

// The representation of `v`, or nothing when the system's condition is not met
// or the result would exceed the caps (the caller then writes decimal).
std::optional<std::string> represent(const CounterStyle& s, std::int64_t v) {
  const auto n = static_cast<std::int64_t>(s.symbols.size());
  std::string out;
  std::size_t cps = 0;
  if (s.system == "cyclic") {
    if (n < 1) return std::nullopt;
    // Values count from 1 and wrap both ways: with 3 symbols, 4 gives index 0, and 0 gives -1,
    // raised to 2 below. The wider type keeps v - 1 from overflowing at INT64_MIN.
    __int128 m = (static_cast<__int128>(v) - 1) % n;
    if (m < 0) m += n;
    out = s.symbols[static_cast<std::size_t>(m)];
  } else if (s.system == "fixed") {
    std::int64_t d;
    // With first_value 5 and 3 symbols, only 5 to 7 are representable. A difference too large for
    // 64 bits is out of range as well.
    if (__builtin_sub_overflow(v, s.first_value, &d)) return std::nullopt;
    if (d < 0 || d >= n) return std::nullopt;
    out = s.symbols[static_cast<std::size_t>(d)];
  } else if (s.system == "numeric") {
    if (n < 2) return std::nullopt;
    // Zero needs its own case because the division loop below would produce no digit for it.
    if (v == 0) {
      out = s.symbols[0];
    } else {
      // |v| as unsigned: well-defined for INT64_MIN too.
      std::uint64_t mag = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
      // Digits come out lowest first, hence the reverse walk: 6 with two symbols collects 0, 1, 1
      // and is written as symbols 1, 1, 0.
      std::vector<std::size_t> digits;
      while (mag > 0) {
        digits.push_back(static_cast<std::size_t>(mag % static_cast<std::uint64_t>(n)));
        mag /= static_cast<std::uint64_t>(n);
      }
      for (auto it = digits.rbegin(); it != digits.rend(); ++it)
        if (!append_capped(out, cps, s.symbols[*it])) return std::nullopt;
    }
  } else if (s.system == "alphabetic") {
    if (n < 2 || v < 1) return std::nullopt;
    std::vector<std::size_t> digits;
    std::int64_t r = v;
    while (r > 0) {
      // No symbol stands for zero, so each step shifts to a zero-based digit first. With a to z,
      // 28 becomes 27, giving digit 1 (b) and r = 1, then digit 0 (a): "ab".
      r -= 1;
      digits.push_back(static_cast<std::size_t>(r % n));
      r /= n;
    }
    for (auto it = digits.rbegin(); it != digits.rend(); ++it)
      if (!append_capped(out, cps, s.symbols[*it])) return std::nullopt;
  } else if (s.system == "symbolic") {
    if (n < 1 || v < 1) return std::nullopt;
    std::int64_t idx = (v - 1) % n;
    // With 3 symbols, 5 gives idx 1 and reps 2, so the second symbol is written twice.
    std::uint64_t reps = static_cast<std::uint64_t>((v - 1) / n) + 1;
    // The code-point cap alone would not bound the loop, since empty symbols add nothing to that
    // count.
    if (reps > MAX_COUNTER_REPETITIONS) return std::nullopt;
    for (std::uint64_t k = 0; k < reps; ++k)
      if (!append_capped(out, cps, s.symbols[static_cast<std::size_t>(idx)])) return std::nullopt;
  } else if (s.system == "additive") {
    if (s.additive_symbols.empty() || v < 0) return std::nullopt;
    std::int64_t r = v;
    std::uint64_t total = 0;
    // Greedy: with weights 10, 9 and 1, the value 19 takes 10 once, then 9 once, and leaves r at
    // 0.
    for (const auto& [w, symbol] : s.additive_symbols) {
      if (w == 0) continue;
      // r >= 0 here; a negative weight gives q <= 0 and is passed over. r / -1
      // cannot overflow because r is never INT64_MIN.
      std::int64_t q = r / w;
      if (q <= 0) continue;
      total += static_cast<std::uint64_t>(q);
      if (total > MAX_COUNTER_REPETITIONS) return std::nullopt;
      for (std::int64_t k = 0; k < q; ++k)
        if (!append_capped(out, cps, symbol)) return std::nullopt;
      r %= w;
    }
    // A remainder means the weights cannot make up the value: 8 with weights 5 and 2 leaves 1.
    if (r != 0) return std::nullopt;
  } else {
    return std::nullopt;
  }
  // Catches the branches that assign one symbol directly without going through append_capped.
  if (core_base::utf8_length(out) > MAX_COUNTER_CODE_POINTS) return std::nullopt;
  return out;
}

}  // namespace

std::string counter_token(std::string_view token) {
  std::string_view t = text::trim(token);
  // The length test keeps a lone quote character from matching itself as both ends.
  if (t.size() >= 2 && (t.front() == '\'' || t.front() == '"') && t.back() == t.front()) {
    t = t.substr(1, t.size() - 2);
  }
  std::string out;
  out.reserve(t.size());
  std::size_t i = 0;
  while (i < t.size()) {
    char c = t[i];
    if (c != '\\') {
      out.push_back(c);
      ++i;
      continue;
    }
    ++i;
    if (i >= t.size()) break;  // a backslash at the very end is dropped
    std::size_t j = i;
    std::uint32_t cp = 0;
    // At most six hex digits belong to one escape, which also keeps cp well within 32 bits.
    while (j < t.size() && j - i < 6 && hex_value(t[j]) >= 0) {
      cp = cp * 16 + static_cast<std::uint32_t>(hex_value(t[j]));
      ++j;
    }
    if (j > i) {
      // Surrogates and values above 0x10FFFF are not valid code points, so their digits are
      // consumed and nothing is written.
      if (cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF))
        core_base::append_utf8(out, static_cast<char32_t>(cp));
      i = j;
      // One space after the digits ends the escape and is swallowed: \41 B gives AB, whereas \41B
      // would be read as a single number.
      if (i < t.size() && t[i] == ' ') ++i;
    } else {
      // Any other character stands for itself (copied with its UTF-8 tail by
      // the plain path on the following iterations).
      out.push_back(t[i]);
      ++i;
    }
  }
  return out;
}

CounterStyle parse_counter_style(std::string_view block) {
  CounterStyle s;
  for (std::string_view piece : text::split_char(block, ';')) {
    // Only the first colon separates name from value, so a value may contain colons itself.
    std::size_t colon = piece.find(':');
    if (colon == std::string_view::npos) continue;
    std::string name = text::lower(text::trim(piece.substr(0, colon)));
    std::string_view value = text::trim(piece.substr(colon + 1));
    if (name == "system") {
      auto words = text::split_ws(value);
      // Lowercased because represent compares exact lowercase names. An empty system matches none
      // of them, so values are written in decimal.
      s.system = words.empty() ? std::string() : text::lower(words[0]);
      if (s.system == "fixed") {
        std::optional<std::int64_t> first;
        if (words.size() >= 2) first = text::parse_i64(words[1]);
        s.first_value = first.value_or(1);
      }
    } else if (name == "symbols") {
      parse_symbols(value, s.symbols);
    } else if (name == "additive-symbols") {
      parse_additive(value, s.additive_symbols);
    } else if (name == "prefix") {
      s.prefix = counter_token(value);
    } else if (name == "suffix") {
      s.suffix = counter_token(value);
    }
  }
  return s;
}

CounterStyleMap collect_counter_styles(std::string_view css) {
  CounterStyleMap out;
  constexpr std::string_view KEYWORD = "@counter-style";
  // Used only to find the keyword in any letter case. Its offsets index css directly, so lowering
  // must not change byte positions.
  std::string lc = text::lower(css);
  std::size_t pos = 0;
  while ((pos = lc.find(KEYWORD, pos)) != std::string::npos) {
    std::size_t p = pos + KEYWORD.size();
    while (p < css.size() && is_rule_space(css[p])) ++p;
    std::size_t name_end = p;
    while (name_end < css.size() && !is_rule_space(css[name_end]) && css[name_end] != '{')
      ++name_end;
    std::string_view name = text::trim(css.substr(p, name_end - p));
    std::size_t open = css.find('{', name_end);
    if (open == std::string_view::npos) break;
    std::size_t close = core_css::detail::matching_brace(css, open);
    // A block without its closing brace runs to the end of the sheet.
    if (close == std::string_view::npos) close = css.size();
    std::string_view block = css.substr(open + 1, close - open - 1);
    // For a repeated name the later rule replaces the earlier one as a whole; descriptors are not
    // merged.
    if (!name.empty()) out.insert_or_assign(std::string(name), parse_counter_style(block));
    // Resuming at the closing brace keeps text inside the block from being taken for another rule.
    pos = close;
  }
  return out;
}

// The decimal fallback still gets prefix and suffix: a fixed style of 3 symbols with suffix )
// writes 8 as 8).
std::string format_counter(const CounterStyle& style, std::int64_t value) {
  std::string out = style.prefix;
  if (auto rep = represent(style, value))
    out += *rep;
  else
    out += std::to_string(value);
  out += style.suffix;
  return out;
}

// Replaces the calling thread's whole table, so names from an earlier call are gone unless passed
// again.
void set_counter_styles(CounterStyleMap styles) { AT_COUNTER_STYLE = std::move(styles); }

// Empty only when the name is unknown, matched with its case; a known style that cannot represent
// the value still returns decimal text.
std::optional<std::string> counter_style_marker(std::string_view name, std::int64_t value) {
  auto it = AT_COUNTER_STYLE.find(std::string(name));
  if (it == AT_COUNTER_STYLE.end()) return std::nullopt;
  return format_counter(it->second, value);
}

}  // namespace core_css::cascade
