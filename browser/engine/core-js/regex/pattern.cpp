// The pattern compiler: text to node tree, flags and the first-character hint.
#include "core_js/regex/regex.h"
#include "core_js/front/text_units.h"

#include <algorithm>
#include <cstdint>
#include <tuple>

#include "core_base/text.h"
#include "core_base/utf8.h"

namespace core_js::regex {

namespace {

Node leaf(NodeKind kind) {
  Node n;
  n.kind = kind;
  return n;
}

Node char_node(char32_t c) {
  Node n = leaf(NodeKind::Char);
  n.c = c;
  return n;
}

Node with_child(NodeKind kind, Node child) {
  Node n = leaf(kind);
  n.items.push_back(std::move(child));
  return n;
}

// One node for a list of items: the item itself when there is exactly one.
Node sequence(NodeKind kind, std::vector<Node> items) {
  if (items.size() == 1) return std::move(items.front());
  Node n = leaf(kind);
  n.items = std::move(items);
  return n;
}

// Hexadecimal digits of either case read as a code point (a surrogate value is
// that code unit); empty text, any other character, a 32-bit overflow or a
// value above U+10FFFF give nothing.
std::optional<char32_t> hex_value(std::u32string_view digits) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char32_t d : digits) {
    if (!core_base::is_ascii_hex_digit(d)) return std::nullopt;
    v = v * 16 + (core_base::is_ascii_digit(d) ? d - '0' : (d | 0x20) - 'a' + 10);
    if (v > 0xFFFFFFFFu) return std::nullopt;
  }
  if (v > 0x10FFFF) return std::nullopt;
  return static_cast<char32_t>(v);
}

bool is_class_escape_letter(char32_t e) {
  return e == 'd' || e == 'D' || e == 's' || e == 'S' || e == 'w' || e == 'W';
}

std::unexpected<std::string> fail(std::string_view message) { return std::unexpected(std::string(message)); }

}  // namespace

std::expected<Node, std::string> Parser::alternation() {
  std::vector<Node> branches;
  while (true) {
    auto branch = concat();
    if (!branch) return branch;
    branches.push_back(std::move(*branch));
    if (at_end() || chars[pos] != '|') break;
    ++pos;
  }
  return sequence(NodeKind::Alt, std::move(branches));
}

std::expected<Node, std::string> Parser::concat() {
  std::vector<Node> items;
  while (!at_end() && chars[pos] != '|' && chars[pos] != ')') {
    auto a = atom();
    if (!a) return a;
    quantifier(*a);
    items.push_back(std::move(*a));
  }
  return sequence(NodeKind::Concat, std::move(items));
}

std::expected<Node, std::string> Parser::atom() {
  char32_t c = chars[pos++];
  switch (c) {
    case '.':
      return leaf(NodeKind::Any);
    case '^':
      return leaf(NodeKind::Start);
    case '$':
      return leaf(NodeKind::End);
    case '(':
      return group();
    case '[':
      return char_class();
    case '\\':
      return escape();
    default:
      return char_node(c);
  }
}

std::expected<Node, std::string> Parser::group() {
  if (++depth > MAX_NESTING) return fail("pattern nested too deeply");
  Node n = leaf(NodeKind::Group);
  if (!at_end() && chars[pos] == '?') {
    ++pos;
    char32_t kind = at_end() ? 0 : chars[pos];
    if (kind == ':') {
      ++pos;
    } else if (kind == '=' || kind == '!') {
      ++pos;
      lookarounds = true;
      n.kind = NodeKind::Look;
      n.negate = kind == '!';
    } else if (kind == '<') {
      ++pos;
      if (!at_end() && (chars[pos] == '=' || chars[pos] == '!')) {
        lookarounds = true;
        n.kind = NodeKind::Look;
        n.behind = true;
        n.negate = chars[pos++] == '!';
      } else {
        std::size_t close = chars.find(U'>', pos);
        if (close == std::u32string::npos || close == pos) return fail("bad named group");
        n.index = ++group_count;
        names.emplace_back(core_base::encode_utf8(std::u32string_view(chars).substr(pos, close - pos)), *n.index);
        pos = close + 1;
      }
    } else {
      return fail("unsupported group modifier");
    }
  } else {
    n.index = ++group_count;
  }
  auto body = alternation();
  if (!body) return body;
  if (at_end() || chars[pos] != ')') return fail("unclosed group");
  ++pos;
  --depth;
  n.items.push_back(std::move(*body));
  return n;
}

std::expected<Node, std::string> Parser::escape() {
  if (at_end()) return fail("dangling backslash");
  char32_t e = chars[pos++];
  if (e == '0') return char_node(0);
  if (e == 'b' || e == 'B') {
    Node n = leaf(NodeKind::WordBoundary);
    n.boundary = e == 'b';
    return n;
  }
  if (e >= '1' && e <= '9') {
    backrefs = true;
    Node n = leaf(NodeKind::Backref);
    n.group = e - '0';
    return n;
  }
  if (is_class_escape_letter(e)) {
    Node n = leaf(NodeKind::ClassEscape);
    n.letter = static_cast<char>(e);
    return n;
  }
  // Without u or v, \p is the letter p.
  if (unicode && (e == 'p' || e == 'P')) {
    if (at_end() || chars[pos] != '{') return fail("invalid property name");
    ++pos;
    std::size_t close = chars.find(U'}', pos);
    if (close == std::u32string::npos) return fail("invalid property name");
    Node n = leaf(NodeKind::Property);
    n.name = core_base::encode_utf8(std::u32string_view(chars).substr(pos, close - pos));
    if (!is_unicode_property(n.name)) {
      if (sets && e == 'p') {
        if (auto strings = string_property_node(n.name)) {
          pos = close + 1;
          return std::move(*strings);
        }
      }
      return fail("invalid property name");
    }
    n.negated = e == 'P';
    pos = close + 1;
    return n;
  }
  if (e == 'k' && !at_end() && chars[pos] == '<') {
    std::size_t close = chars.find(U'>', pos + 1);
    if (close == std::u32string::npos) return fail("bad \\k<name> backreference");
    backrefs = true;
    Node n = leaf(NodeKind::NamedBackref);
    n.name = core_base::encode_utf8(std::u32string_view(chars).substr(pos + 1, close - pos - 1));
    pos = close + 1;
    return n;
  }
  return char_node(escaped_char(e));
}

// The character an escape letter stands for (outside and inside classes alike,
// except for "b", which the callers handle).
char32_t Parser::escaped_char(char32_t e) {
  switch (e) {
    case '0':
      return 0;
    case 'f':
      return 0x0C;
    case 'n':
      return 0x0A;
    case 'r':
      return 0x0D;
    case 't':
      return 0x09;
    case 'v':
      return 0x0B;
    case 'u':
      return unicode_escape();
    case 'x':
      return hex_escape();
    default:
      return e;
  }
}

char32_t Parser::hex_escape() {
  std::size_t take = std::min<std::size_t>(2, chars.size() - pos);
  auto v = hex_value(std::u32string_view(chars).substr(pos, take));
  pos += take;
  return v.value_or(U'x');
}

char32_t Parser::unicode_escape() {
  std::u32string_view rest = std::u32string_view(chars).substr(pos);
  if (!rest.empty() && rest.front() == '{') {
    std::size_t close = rest.find(U'}');
    std::size_t stop = close == std::u32string_view::npos ? rest.size() : close;
    auto v = hex_value(rest.substr(1, stop - 1));
    pos += close == std::u32string_view::npos ? stop : stop + 1;
    return v.value_or(U'u');
  }
  std::size_t take = std::min<std::size_t>(4, rest.size());
  pos += take;
  const char32_t v = hex_value(rest.substr(0, take)).value_or(U'u');
  // With the u or v flag the pattern is read as code points: a high surrogate
  // escape followed by a low one stands for the character they encode.
  if (unicode && text_units::is_high_surrogate(v) && rest.size() >= 10 && rest[4] == '\\' && rest[5] == 'u') {
    if (auto low = hex_value(rest.substr(6, 4)); low && text_units::is_low_surrogate(*low)) {
      pos += 6;
      return core_base::combine_surrogates(v, *low);
    }
  }
  return v;
}

std::optional<std::uint64_t> Parser::number() {
  std::size_t begin = pos;
  std::uint64_t v = 0;
  bool overflow = false;
  while (!at_end() && core_base::is_ascii_digit(chars[pos])) {
    std::uint64_t d = chars[pos++] - '0';
    if (v > (UINT64_MAX - d) / 10) overflow = true;
    if (!overflow) v = v * 10 + d;
  }
  if (pos == begin || overflow) return std::nullopt;
  return v;
}

std::expected<Node, std::string> Parser::char_class() {
  if (sets) return class_set();
  Node n = leaf(NodeKind::Class);
  if (!at_end() && chars[pos] == '^') {
    n.negated = true;
    ++pos;
  }
  while (true) {
    if (at_end()) return fail("unclosed character class");
    char32_t c = chars[pos++];
    if (c == ']') return n;
    if (c == '\\') {
      if (at_end()) return fail("dangling backslash in class");
      char32_t e = chars[pos++];
      if (is_class_escape_letter(e)) {
        n.escapes.push_back(static_cast<char>(e));
        continue;
      }
      if (unicode && (e == 'p' || e == 'P') && !at_end() && chars[pos] == '{') {
        // A property item, like \d never the start or end of a range.
        const std::size_t close = chars.find(U'}', pos);
        if (close == std::u32string::npos) return fail("unclosed character class");
        std::string name = core_base::encode_utf8(std::u32string_view(chars).substr(pos + 1, close - pos - 1));
        if (!is_unicode_property(name)) return fail("invalid property name");
        n.props.emplace_back(std::move(name), e == 'P');
        pos = close + 1;
        if (pos + 1 < chars.size() && chars[pos] == '-' && chars[pos + 1] != ']')
          return fail("invalid character class range");
        continue;
      }
      c = e == 'b' ? 8 : escaped_char(e);
    }
    if (pos + 1 < chars.size() && chars[pos] == '-' && chars[pos + 1] != ']') {
      ++pos;
      auto high = class_range_end();
      if (!high) return std::unexpected(high.error());
      n.ranges.emplace_back(c, *high);
    } else {
      n.chars.push_back(c);
    }
  }
}

std::expected<char32_t, std::string> Parser::class_range_end() {
  char32_t c = chars[pos++];
  if (c != '\\') return c;
  if (at_end()) return fail("dangling backslash");
  char32_t e = chars[pos++];
  if (unicode && (e == 'p' || e == 'P') && !at_end() && chars[pos] == '{') return fail("invalid character class range");
  return e == 'b' ? 8 : escaped_char(e);
}

void Parser::quantifier(Node& atom) {
  if (at_end()) return;
  std::uint64_t min = 0;
  std::optional<std::uint64_t> max;
  char32_t q = chars[pos];
  if (q == '*' || q == '+' || q == '?') {
    ++pos;
    min = q == '+' ? 1 : 0;
    if (q == '?') max = 1;
  } else if (q == '{') {
    std::size_t brace = pos++;
    auto n = number();
    bool ok = false;
    if (n && !at_end() && chars[pos] == '}') {
      ++pos;
      min = *n;
      max = *n;
      ok = true;
    } else if (n && !at_end() && chars[pos] == ',') {
      ++pos;
      auto m = number();
      if (!at_end() && chars[pos] == '}') {
        ++pos;
        min = *n;
        max = m;
        ok = true;
      }
    }
    if (!ok) {
      pos = brace;  // not a quantifier: the "{" is read as a literal next
      return;
    }
  } else {
    return;
  }
  Node r = with_child(NodeKind::Repeat, std::move(atom));
  r.min = min;
  r.max = max;
  if (!at_end() && chars[pos] == '?') {
    ++pos;
    r.greedy = false;
  }
  atom = std::move(r);
}

std::pair<std::optional<char32_t>, bool> analyze_first(const Node& node) {
  switch (node.kind) {
    case NodeKind::Char:
      return {node.c, false};
    case NodeKind::Start:
      return {std::nullopt, true};
    case NodeKind::Group:
      return analyze_first(node.child());
    case NodeKind::Concat:
      if (node.items.empty()) return {std::nullopt, false};
      if (node.items.front().kind == NodeKind::Start) return {std::nullopt, true};
      return analyze_first(node.items.front());
    default:
      return {std::nullopt, false};
  }
}

std::expected<Regex, std::string> Regex::parse(std::string_view pattern, std::string_view flags) {
  Parser p;
  p.unicode = flags.find('u') != std::string_view::npos || flags.find('v') != std::string_view::npos;
  p.sets = flags.find('v') != std::string_view::npos;
  // Without u or v a pattern, like its subject, is a sequence of UTF-16 code
  // units: a character above U+FFFF is two pattern characters.
  p.chars = p.unicode ? text_units::to_code_points(pattern) : text_units::to_unit_chars(pattern);
  auto root = p.alternation();
  if (!root) return std::unexpected(root.error());
  if (!p.at_end()) {
    std::string text;
    core_base::append_utf8(text, p.chars[p.pos]);
    return std::unexpected("unexpected '" + text + "' in pattern");
  }
  Regex re;
  std::tie(re.first_char, re.anchored) = analyze_first(*root);
  re.root = std::move(*root);
  auto has = [&](char f) { return flags.find(f) != std::string_view::npos; };
  re.ignore_case = has('i');
  re.multiline = has('m');
  re.dot_all = has('s');
  re.global = has('g');
  re.sticky = has('y');
  re.unicode = p.unicode;
  fill_latin1_maps(re.root, re.ignore_case);
  re.first_set = analyze_first_set(re.root, re.ignore_case, re.dot_all);
  re.has_backrefs = p.backrefs;
  re.has_lookarounds = p.lookarounds;
  re.group_count = p.group_count;
  re.names = std::move(p.names);
  re.source = std::string(pattern);
  re.flags = std::string(flags);
  return re;
}

}  // namespace core_js::regex
