// Selector text splitting and the per-thread parse memos.
//
// Splitting works on characters with a bracket-depth counter: "(" and "["
// raise it, ")" and "]" lower it, and separators count only at depth zero.
// Quotes are not recognised anywhere.
#include <utility>

#include "core_base/fx_hash.h"
#include "core_base/text.h"
#include "core_base/utf8.h"
#include "core_css/selectors.h"

namespace core_css::cascade {

namespace {

struct PartsEntry {
  std::vector<std::string> parts;
  bool hostile = false;
};
using PartsRef = std::shared_ptr<const PartsEntry>;

// Selector text -> its parts; compound text -> its tokens. Entries are only
// dropped wholesale, when an insertion finds MEMO_LIMIT or more entries.
thread_local core_base::FxStringMap<PartsRef> COMPOUNDS_MEMO;
thread_local core_base::FxStringMap<TokenListRef> TOKENS_MEMO;

template <typename V>
void memo_insert(core_base::FxStringMap<V>& memo, std::string_view key, V value) {
  if (memo.size() >= MEMO_LIMIT) memo.clear();
  memo.insert_or_assign(std::string(key), std::move(value));
}

int depth_step(char c) {
  if (c == '(' || c == '[') return 1;
  if (c == ')' || c == ']') return -1;
  return 0;
}

// The index just past a quoted string that starts at `open` (a backslash
// escapes the next character), or the text's end when it is not closed.
// Brackets, parentheses, commas and white space inside a string
// (`[name="items[]"]`, `[title="a, b"]`) are the value's, not the selector's.
std::size_t quoted_end(std::string_view text, std::size_t open) {
  const char quote = text[open];
  std::size_t i = open + 1;
  while (i < text.size()) {
    if (text[i] == '\\') {
      i += 2;
    } else if (text[i] == quote) {
      return i + 1;
    } else {
      ++i;
    }
  }
  return text.size();
}

bool is_quote(char c) { return c == '"' || c == '\''; }

// Nesting of parentheses deeper than MAX_PSEUDO_NESTING, or a ":has(" opened
// inside the argument of another ":has(" (letters in any case).
bool is_hostile(std::string_view text) {
  std::vector<bool> open_is_has;
  int has_open = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '(') {
      const bool is_has = i >= 4 && core_base::eq_ignore_ascii_case(text.substr(i - 4, 4), ":has");
      if (is_has && has_open > 0) return true;
      open_is_has.push_back(is_has);
      has_open += is_has ? 1 : 0;
      if (open_is_has.size() > static_cast<std::size_t>(MAX_PSEUDO_NESTING)) return true;
    } else if (c == ')' && !open_is_has.empty()) {
      has_open -= open_is_has.back() ? 1 : 0;
      open_is_has.pop_back();
    }
  }
  return false;
}

}  // namespace

std::string normalize_combinators(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  long depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (is_quote(c)) {
      const std::size_t end = quoted_end(text, i);
      out.append(text.substr(i, end - i));
      i = end - 1;
      continue;
    }
    depth += depth_step(c);
    if (depth == 0 && (c == '>' || c == '+' || c == '~')) {
      out.push_back(' ');
      out.push_back(c);
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::vector<std::string_view> split_ws_top_level(std::string_view text) {
  std::vector<std::string_view> pieces;
  long depth = 0;
  std::size_t start = 0;
  bool open = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t at = pos;
    const char c = text[pos];
    if (is_quote(c)) {
      if (!open) {
        open = true;
        start = at;
      }
      pos = quoted_end(text, pos);
      continue;
    }
    if (c == '(' || c == '[') {
      ++depth;
      ++pos;
      if (!open) {
        open = true;
        start = at;
      }
      continue;
    }
    if (c == ')' || c == ']') {
      --depth;
      ++pos;
      if (!open) start = pos;  // dropped: no piece is open
      continue;
    }
    if (c == '\\' && pos + 1 < text.size()) {
      // An escape is part of the piece: a hex escape with the one white space
      // that ends it (`#\31 a` is the id "1a"), or any one escaped character.
      if (!open) {
        open = true;
        start = at;
      }
      ++pos;
      if (core_base::is_ascii_hex_digit(static_cast<unsigned char>(text[pos]))) {
        for (int digits = 0; pos < text.size() && digits < 6 &&
                             core_base::is_ascii_hex_digit(static_cast<unsigned char>(text[pos]));
             ++digits)
          ++pos;
        if (pos < text.size()) {
          std::size_t next = pos;
          if (core_base::is_white_space(core_base::decode_utf8_at(text, next))) pos = next;
        }
      } else {
        core_base::decode_utf8_at(text, pos);
      }
      continue;
    }
    const char32_t cp = core_base::decode_utf8_at(text, pos);
    if (depth == 0 && core_base::is_white_space(cp)) {
      if (open) pieces.push_back(text.substr(start, at - start));
      open = false;
      continue;
    }
    if (!open) {
      open = true;
      start = at;
    }
  }
  if (open) pieces.push_back(text.substr(start));
  return pieces;
}

TokenList split_compound(std::string_view s) {
  TokenList tokens;
  std::string cur;
  auto push = [&] {
    if (!cur.empty()) tokens.push_back(std::move(cur));
    cur.clear();
  };
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    const char c = s[i];
    if (c == '#' || c == '.' || c == ':') {
      if (!cur.empty() && cur.back() != ':') push();
      cur.push_back(c);
      ++i;
    } else if (c == '[') {
      push();
      std::size_t end = i + 1;
      while (end < n && s[end] != ']') end = is_quote(s[end]) ? quoted_end(s, end) : end + 1;
      if (end < n) ++end;
      tokens.emplace_back(s.substr(i, end - i));
      i = end;
    } else if (c == '(') {
      long depth = 0;
      std::size_t j = i;
      for (; j < n; ++j) {
        if (s[j] == '(') ++depth;
        if (s[j] == ')' && --depth == 0) {
          ++j;
          break;
        }
      }
      cur.append(s.substr(i, j - i));
      i = j;
    } else if (c == '\\') {
      ++i;
      if (i >= n) break;  // a final backslash appends nothing
      if (core_base::is_ascii_hex_digit(static_cast<unsigned char>(s[i]))) {
        std::uint32_t value = 0;
        int digits = 0;
        while (i < n && digits < 6 && core_base::is_ascii_hex_digit(static_cast<unsigned char>(s[i]))) {
          const char h = s[i];
          value = value * 16 + static_cast<std::uint32_t>(
                                   core_base::is_ascii_digit(static_cast<unsigned char>(h))
                                       ? h - '0'
                                       : (h | 0x20) - 'a' + 10);
          ++digits;
          ++i;
        }
        if (i < n) {
          std::size_t next = i;
          if (core_base::is_white_space(core_base::decode_utf8_at(s, next))) i = next;
        }
        const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
        if (!surrogate && value <= 0x10FFFF) core_base::append_utf8(cur, static_cast<char32_t>(value));
      } else {
        // Any other character is taken literally, all of its bytes.
        std::size_t next = i;
        core_base::decode_utf8_at(s, next);
        cur.append(s.substr(i, next - i));
        i = next;
      }
    } else {
      cur.push_back(c);
      ++i;
    }
  }
  push();
  return tokens;
}

std::vector<std::string_view> split_top_commas(std::string_view text) {
  std::vector<std::string_view> pieces;
  long depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (is_quote(c)) {
      i = quoted_end(text, i) - 1;
      continue;
    }
    depth += depth_step(c);
    if (c == ',' && depth == 0) {
      pieces.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

ParsedSelectorRef parse_selector(std::string_view text) {
  PartsRef parts;
  if (auto it = COMPOUNDS_MEMO.find(text); it != COMPOUNDS_MEMO.end()) parts = it->second;
  if (!parts) {
    PartsEntry entry;
    const std::string normalized = normalize_combinators(text);
    for (std::string_view piece : split_ws_top_level(normalized)) entry.parts.emplace_back(piece);
    entry.hostile = is_hostile(text);
    parts = std::make_shared<const PartsEntry>(std::move(entry));
    memo_insert(COMPOUNDS_MEMO, text, parts);
  }

  auto sel = std::make_shared<ParsedSelector>();
  sel->parts = parts->parts;
  sel->hostile = parts->hostile;
  sel->compounds.reserve(sel->parts.size());
  for (const std::string& part : sel->parts) {
    if (part == ">" || part == "+" || part == "~") {
      sel->compounds.push_back(std::make_shared<const TokenList>());
      continue;
    }
    TokenListRef tokens;
    if (auto it = TOKENS_MEMO.find(part); it != TOKENS_MEMO.end()) tokens = it->second;
    if (!tokens) {
      tokens = std::make_shared<const TokenList>(split_compound(part));
      memo_insert(TOKENS_MEMO, part, tokens);
    }
    sel->compounds.push_back(std::move(tokens));
  }
  return sel;
}

MemoSizes memo_sizes() { return {COMPOUNDS_MEMO.size(), TOKENS_MEMO.size()}; }

}  // namespace core_css::cascade
