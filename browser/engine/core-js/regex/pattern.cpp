// The pattern compiler: text to node tree, flags and the first-character hint.
#include "core_js/regex/regex.h"
#include "core_js/front/text_units.h"

#include <algorithm>
#include <cstdint>
#include <tuple>

#include "core_base/text.h"
#include "core_base/utf8.h"
#include "core_js/front/parser.h"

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
  // An empty list still gives a node: an empty branch becomes a Concat with no items, so code that
  // looks at the front item has to test for that first, as analyze_first does.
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
    // Setting bit 0x20 folds upper case to lower, so "F" (0x46) becomes "f" (0x66) and gives 0x66
    // - 0x61 + 10 = 15.
    v = v * 16 + (core_base::is_ascii_digit(d) ? d - '0' : (d | 0x20) - 'a' + 10);
    // Testing inside the loop keeps v below 2^32 before each multiplication, so the 64-bit value
    // cannot wrap however many digits follow. Leading zeros are harmless, since they leave v at 0.
    if (v > 0xFFFFFFFFu) return std::nullopt;
  }
  if (v > 0x10FFFF) return std::nullopt;
  return static_cast<char32_t>(v);
}

bool is_class_escape_letter(char32_t e) {
  return e == 'd' || e == 'D' || e == 's' || e == 'S' || e == 'w' || e == 'W';
}

// The characters an identity escape may name with the u or v flag (22.2.1
// SyntaxCharacter and "/").
bool is_syntax_char(char32_t c) {
  return std::u32string_view(U"^$\\.*+?()[]{}|/").find(c) != std::u32string_view::npos;
}

bool is_octal_digit(char32_t c) { return c >= '0' && c <= '7'; }

// RegExpIdentifierStart and RegExpIdentifierPart (22.2.1) for code points.
bool is_name_start(char32_t c) {
  if (c < 0x80) return core_base::is_ascii_alpha(c) || c == '$' || c == '_';
  return unicode_prop_matches("ID_Start", c);
}
bool is_name_part(char32_t c) {
  if (c < 0x80) return core_base::is_ascii_alnum(c) || c == '$' || c == '_';
  // U+200C and U+200D are the zero-width non-joiner and joiner, allowed inside a name but not as
  // its first character.
  return c == 0x200C || c == 0x200D || unicode_prop_matches("ID_Continue", c);
}

// Whether two groups of one name could both take part in a match: unless some
// disjunction holds them in different branches.
bool might_both_participate(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& a,
                            const std::vector<std::pair<std::uint32_t, std::uint32_t>>& b) {
  // Each list is a path of (disjunction id, branch index) pairs, outermost first. For
  // (?<a>x)|(?<a>y) the paths are {(0,0)} and {(0,1)}: same disjunction, different branches, so
  // false. For (?<a>x)(?<a>y) both are {(0,0)}, so true. The walk stops where the ids part,
  // because from there on the groups sit in unrelated disjunctions of a shared branch.
  for (std::size_t i = 0; i < a.size() && i < b.size() && a[i].first == b[i].first; ++i)
    if (a[i].second != b[i].second) return false;
  return true;
}

std::unexpected<std::string> fail(std::string_view message) { return std::unexpected(std::string(message)); }

}  // namespace

// Scans the whole pattern before parsing, because escape() must know the final group count and
// whether names exist even when the groups come later: in \1(a) the escape is already a reference.
// It reads chars and sets, so both must be filled in first.
void Parser::count_groups() {
  std::size_t class_depth = 0;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const char32_t c = chars[i];
    if (c == '\\') {
      // Skips the escaped character, so \( opens no group and \[ or \] does not change the class
      // depth.
      ++i;
    } else if (c == '[') {
      // Classes nest only with the v flag. Without it a "[" inside a class is a plain member, and
      // [[] ends at its first "]".
      if (class_depth == 0 || sets) ++class_depth;
    } else if (c == ']') {
      if (class_depth > 0) --class_depth;
    } else if (c == '(' && class_depth == 0) {
      if (i + 1 < chars.size() && chars[i + 1] == '?') {
        // Of the forms starting with "(?" only a named group captures. The fourth character tells
        // it from the lookbehinds (?<= and (?<!.
        if (i + 3 < chars.size() && chars[i + 2] == '<' && chars[i + 3] != '=' && chars[i + 3] != '!') {
          ++total_groups;
          has_group_names = true;
        }
      } else {
        ++total_groups;
      }
    }
  }
}

// Parses branches up to a ")" or the end of the pattern and leaves that character unread for the
// caller to judge. While it runs, the last entry of alternatives says which branch of this
// disjunction is being read; add_group_name copies that stack. An error returns without popping
// the entry, which is harmless because every error ends the parse.
std::expected<Node, std::string> Parser::alternation() {
  std::vector<Node> branches;
  const std::uint32_t id = disjunctions++;
  alternatives.emplace_back(id, 0);
  while (true) {
    auto branch = concat();
    if (!branch) return branch;
    branches.push_back(std::move(*branch));
    if (at_end() || chars[pos] != '|') break;
    ++pos;
    // Must happen before the next branch is parsed, or names in both branches would get the same
    // path and be refused as duplicates.
    ++alternatives.back().second;
  }
  alternatives.pop_back();
  return sequence(NodeKind::Alt, std::move(branches));
}

std::expected<Node, std::string> Parser::concat() {
  std::vector<Node> items;
  while (!at_end() && chars[pos] != '|' && chars[pos] != ')') {
    auto a = atom();
    if (!a) return a;
    // The quantifier, if there is one, replaces the atom in place with a Repeat node around it, so
    // the item pushed below is already complete.
    if (auto q = quantifier(*a); !q) return std::unexpected(q.error());
    items.push_back(std::move(*a));
  }
  return sequence(NodeKind::Concat, std::move(items));
}

// Needs at least one unread character, which the loop in concat() guarantees. Since pos moves past
// the character at once, the helpers called from here start just after the "(", "[" or backslash.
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
    case '*':
    case '+':
    case '?':
      return fail("nothing to repeat");
    case '{':
      // pos is already past the brace, hence the - 1. At the start of an atom {2} is a quantifier
      // with nothing before it and fails under any flags, while {a is literal text unless unicode
      // is set.
      if (braced_quantifier_at(pos - 1)) return fail("nothing to repeat");
      if (unicode) return fail("lone quantifier brackets");
      return char_node(c);
    case '}':
    case ']':
      if (unicode) return fail("lone quantifier brackets");
      return char_node(c);
    default:
      return char_node(c);
  }
}

// Starts just after "<" and leaves pos just after ">". The name is built as UTF-8 with its escapes
// resolved, so a name written with an escape equals the same name written directly.
std::expected<std::string, std::string> Parser::group_name() {
  std::string name;
  while (true) {
    if (at_end()) return fail("invalid capture group name");
    char32_t c = chars[pos++];
    if (c == '>') {
      if (name.empty()) return fail("invalid capture group name");
      return name;
    }
    if (c == '\\') {
      // Escapes in names take the u flag's forms whatever the flags.
      if (at_end() || chars[pos] != 'u') return fail("invalid capture group name");
      ++pos;
      auto v = unicode_escape(true, true);
      if (!v) return fail("invalid capture group name");
      c = *v;
    } else if (text_units::is_high_surrogate(c) && !at_end() && text_units::is_low_surrogate(chars[pos])) {
      // Without u or v the pattern is held as UTF-16 units, so a name character above U+FFFF
      // arrives as two entries. They are joined before the test below, which works on code points.
      c = core_base::combine_surrogates(c, chars[pos++]);
    }
    // An empty name means this is the first character, which follows the stricter rule: a1 is
    // accepted and 1a is not.
    if (!(name.empty() ? is_name_start(c) : is_name_part(c))) return fail("invalid capture group name");
    core_base::append_utf8(name, c);
  }
}

std::expected<void, std::string> Parser::add_group_name(std::string name, std::uint64_t index) {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i].first == name && might_both_participate(name_alternatives[i], alternatives))
      return fail("duplicate capture group name");
  // names and name_alternatives run in parallel, entry i of one describing entry i of the other,
  // so they must grow together.
  names.emplace_back(std::move(name), index);
  name_alternatives.push_back(alternatives);
  return {};
}

// Starts just after "(". depth goes up on entry and down only on success, which is enough because
// a failure abandons the parse. The limit bounds the recursion from group() through alternation(),
// concat() and atom() back to here.
std::expected<Node, std::string> Parser::group() {
  if (++depth > MAX_NESTING) return fail("pattern nested too deeply");
  Node n = leaf(NodeKind::Group);
  if (!at_end() && chars[pos] == '?') {
    ++pos;
    // At the end of the pattern the 0 matches none of the cases below, so a pattern ending in "(?"
    // fails as an invalid group.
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
        auto name = group_name();
        if (!name) return std::unexpected(name.error());
        // The index is taken before the body is parsed, so groups are numbered by their opening
        // parenthesis: in ((a)b) the outer group is 1 and the inner one 2.
        n.index = ++group_count;
        if (auto added = add_group_name(std::move(*name), *n.index); !added) return std::unexpected(added.error());
      }
    } else if (kind == 'i' || kind == 'm' || kind == 's' || kind == '-') {
      // modified_group() counts its own nesting level, so the one added above is given back first.
      // pos still stands on the letter or "-", as it expects.
      --depth;
      return modified_group();
    } else {
      return fail("invalid group");
    }
  } else {
    n.index = ++group_count;
  }
  auto body = alternation();
  if (!body) return body;
  // alternation() stops only at ")" or at the end, so this fails just when the pattern ran out.
  if (at_end() || chars[pos] != ')') return fail("unclosed group");
  ++pos;
  --depth;
  n.items.push_back(std::move(*body));
  return n;
}

namespace {

// Marks the nodes of a modifier group's body that no inner group marked.
void stamp_mods(Node& node, std::uint8_t mods) {
  // Inner modifier groups finish parsing first and have stamped their nodes by now, so a nonzero
  // value belongs to a closer group and must stay.
  if (node.mods == 0) node.mods = mods;
  for (Node& child : node.items) stamp_mods(child, mods);
}

// Any letter other than i and m yields MOD_S, so callers must pass only i, m or s.
std::uint8_t mod_bit(char32_t letter) { return letter == 'i' ? MOD_I : letter == 'm' ? MOD_M : MOD_S; }

}  // namespace

// (?ims-ims:...) (ECMAScript 2025, 22.2.2.3): called with `pos` at the first
// modifier letter or "-". Each letter at most once over both lists, and not
// both lists empty.
std::expected<Node, std::string> Parser::modified_group() {
  std::uint8_t add = 0, remove = 0;
  bool removing = false;
  for (; !at_end() && chars[pos] != ':'; ++pos) {
    const char32_t f = chars[pos];
    // A second "-" does not get in here and fails the letter test below, so (?i--m:a) is an
    // invalid group.
    if (f == '-' && !removing) {
      removing = true;
      continue;
    }
    if (f != 'i' && f != 'm' && f != 's') return fail("invalid group");
    const std::uint8_t bit = mod_bit(f);
    // Looks in both lists at once, so (?ii:a) and (?i-i:a) both fail.
    if ((add | remove) & bit) return fail("invalid group");
    (removing ? remove : add) |= bit;
  }
  // (?-:a) fails because both lists are empty, while (?i-:a) passes with an empty second list.
  if (at_end() || (removing && !(add | remove))) return fail("invalid group");
  ++pos;  // ":"
  const std::uint8_t outer = mods;
  // Starts from the enclosing modifier group's set, or from the expression's flags if there is
  // none. With flag i, (?m-i:a) gives (I | M) & ~I, so only m remains. MOD_OWN keeps the result
  // nonzero even when every flag is removed; stamp_mods and the test of outer read 0 as "no
  // modifiers".
  mods = static_cast<std::uint8_t>((((outer ? outer : flags) | add) & ~remove) | MOD_OWN);
  if (++depth > MAX_NESTING) return fail("pattern nested too deeply");
  auto body = alternation();
  // Restored before anything else is parsed, so that atoms after this group see the outer
  // modifiers again.
  mods = outer;
  if (!body) return body;
  if (at_end() || chars[pos] != ')') return fail("unclosed group");
  ++pos;
  --depth;
  Node n = leaf(NodeKind::Group);
  n.items.push_back(std::move(*body));
  // Worked out again from outer because mods has been put back by now. The Group node is stamped
  // along with its body.
  stamp_mods(n, static_cast<std::uint8_t>((((outer ? outer : flags) | add) & ~remove) | MOD_OWN));
  return n;
}

std::expected<Node, std::string> Parser::property(char32_t letter) {
  if (at_end() || chars[pos] != '{') return fail("invalid property name");
  const std::size_t close = chars.find(U'}', pos);
  if (close == std::u32string::npos) return fail("invalid property name");
  Node n = leaf(NodeKind::Property);
  // In \p{Lu} the brace is at index 2 and close is 5, so this takes the 2 characters from index 3,
  // and pos then moves to 6.
  n.name = core_base::encode_utf8(std::u32string_view(chars).substr(pos + 1, close - pos - 1));
  pos = close + 1;
  if (!is_unicode_property(n.name)) {
    if (sets && letter == 'p') {
      // Only \p under the v flag may name a property of strings. \P with such a name falls through
      // to the error.
      if (auto strings = string_property_node(n.name)) return std::move(*strings);
    }
    return fail("invalid property name");
  }
  n.negated = letter == 'P';
  return n;
}

std::expected<Node, std::string> Parser::escape() {
  if (at_end()) return fail("dangling backslash");
  const char32_t e = chars[pos++];
  if (e == 'b' || e == 'B') {
    Node n = leaf(NodeKind::WordBoundary);
    n.boundary = e == 'b';
    return n;
  }
  if (e >= '1' && e <= '9') {
    const std::size_t first = pos - 1;
    pos = first;
    // Steps back onto the first digit so that number() reads the whole decimal. In (a)\12 that is
    // 12, more than the one group, so without unicode pos returns to just after the "1" and
    // legacy_octal reads 1 * 8 + 2 = 10. A number too large for 64 bits takes the same path.
    const auto group = number();
    if (group && *group <= total_groups) {
      backrefs = true;
      Node n = leaf(NodeKind::Backref);
      n.group = *group;
      return n;
    }
    if (unicode) return fail("invalid escape");
    // Annex B: no such group, so an octal escape or the digit itself.
    pos = first + 1;
    return char_node(e >= '8' ? e : legacy_octal(e));
  }
  if (e == '0') {
    if (!unicode) return char_node(legacy_octal(e));
    if (!at_end() && core_base::is_ascii_digit(chars[pos])) return fail("invalid decimal escape");
    return char_node(0);
  }
  if (is_class_escape_letter(e)) {
    Node n = leaf(NodeKind::ClassEscape);
    n.letter = static_cast<char>(e);
    return n;
  }
  // Without u or v, \p is the letter p.
  if (unicode && (e == 'p' || e == 'P')) return property(e);
  // Without u, v or any group name this is skipped and \k ends up as the plain letter k from
  // character_escape().
  if (e == 'k' && (unicode || has_group_names)) {
    if (at_end() || chars[pos] != '<') return fail("invalid named reference");
    ++pos;
    auto name = group_name();
    if (!name) return fail("invalid named reference");
    backrefs = true;
    Node n = leaf(NodeKind::NamedBackref);
    n.name = *name;
    // Only noted here: the group may come later in the pattern, so Regex::parse checks the names
    // once everything is read.
    references.push_back(std::move(*name));
    return n;
  }
  auto c = character_escape(e, false);
  if (!c) return std::unexpected(c.error());
  return char_node(*c);
}

std::expected<char32_t, std::string> Parser::character_escape(char32_t e, bool in_class) {
  switch (e) {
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
    case 'c': {
      const char32_t next = at_end() ? 0 : chars[pos];
      if (core_base::is_ascii_alpha(next)) {
        ++pos;
        // Keeps the low five bits, so both cases agree: "J" (74) and "j" (106) give 10.
        return next % 32;
      }
      // Annex B: in a class \c also takes a digit or "_"; elsewhere the
      // backslash stands for itself and the "c" is read next.
      if (!unicode && in_class && (core_base::is_ascii_digit(next) || next == '_')) {
        ++pos;
        return next % 32;
      }
      if (unicode) return fail("invalid unicode escape");
      // Moves back onto the "c", so that \c1 outside a class reads as a backslash, "c" and "1".
      --pos;
      return U'\\';
    }
    case 'x': {
      if (pos + 1 < chars.size() && core_base::is_ascii_hex_digit(chars[pos]) &&
          core_base::is_ascii_hex_digit(chars[pos + 1])) {
        const char32_t v = *hex_value(std::u32string_view(chars).substr(pos, 2));
        pos += 2;
        return v;
      }
      if (unicode) return fail("invalid escape");
      return U'x';
    }
    case 'u': {
      if (auto v = unicode_escape(unicode, unicode)) return *v;
      if (unicode) return fail("invalid unicode escape");
      return U'u';
    }
    default:
      break;
  }
  if (unicode) {
    if (is_syntax_char(e) || (in_class && e == '-')) return e;
    return fail("invalid escape");
  }
  // Annex B: any other character escapes itself, but for "k" once groups have names.
  if (e == 'k' && has_group_names) return fail("invalid escape");
  return e;
}

// Takes a first octal digit that has already been consumed, plus up to two more. The third is read
// only after 0 to 3, which keeps the value within 0377 = 255: \101 is 65, but \400 is 4 * 8 = 32
// followed by a literal "0".
char32_t Parser::legacy_octal(char32_t first) {
  char32_t v = first - '0';
  if (!at_end() && is_octal_digit(chars[pos])) {
    v = v * 8 + (chars[pos++] - '0');
    if (first <= '3' && !at_end() && is_octal_digit(chars[pos])) v = v * 8 + (chars[pos++] - '0');
  }
  return v;
}

// Starts just after the "u" and moves pos only on success. character_escape() depends on that when
// it falls back to a literal "u".
std::optional<char32_t> Parser::unicode_escape(bool braces, bool pairs) {
  std::u32string_view rest = std::u32string_view(chars).substr(pos);
  if (braces && !rest.empty() && rest.front() == '{') {
    const std::size_t close = rest.find(U'}');
    if (close == std::u32string_view::npos) return std::nullopt;
    auto v = hex_value(rest.substr(1, close - 1));
    if (!v) return std::nullopt;
    pos += close + 1;
    return v;
  }
  if (rest.size() < 4) return std::nullopt;
  const auto v = hex_value(rest.substr(0, 4));
  if (!v) return std::nullopt;
  pos += 4;
  // With the u or v flag the pattern is read as code points: a high surrogate
  // escape followed by a low one stands for the character they encode.
  if (pairs && text_units::is_high_surrogate(*v) && rest.size() >= 10 && rest[4] == '\\' && rest[5] == 'u') {
    if (auto low = hex_value(rest.substr(6, 4)); low && text_units::is_low_surrogate(*low)) {
      pos += 6;
      return core_base::combine_surrogates(*v, *low);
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
    // Tests before multiplying, since v * 10 + d fits exactly when v <= (UINT64_MAX - d) / 10.
    // Digits are still consumed after an overflow, so pos always ends up past the whole number.
    if (v > (UINT64_MAX - d) / 10) overflow = true;
    if (!overflow) v = v * 10 + d;
  }
  if (pos == begin || overflow) return std::nullopt;
  return v;
}

// Reads one class member. A character is returned for the caller to place, because it may be the
// end of a range; an empty optional means the member was a set such as \d and has already been
// recorded in n.
std::expected<std::optional<char32_t>, std::string> Parser::class_atom(Node& n) {
  const char32_t c = chars[pos++];
  if (c != '\\') return c;
  if (at_end()) return fail("dangling backslash in class");
  const char32_t e = chars[pos++];
  if (e == 'b') return U'\b';
  if (is_class_escape_letter(e)) {
    n.escapes.push_back(static_cast<char>(e));
    return std::nullopt;
  }
  if (unicode && (e == 'p' || e == 'P')) {
    auto p = property(e);
    if (!p) return std::unexpected(p.error());
    n.props.emplace_back(std::move(p->name), p->negated);
    return std::nullopt;
  }
  if (core_base::is_ascii_digit(e)) {
    if (unicode) {
      if (e == '0' && (at_end() || !core_base::is_ascii_digit(chars[pos]))) return U'\0';
      return fail("invalid class escape");
    }
    return e >= '8' ? e : legacy_octal(e);
  }
  auto ch = character_escape(e, true);
  if (!ch) return std::unexpected(ch.error());
  return *ch;
}

// Starts just after "[". A "]" in first place closes the class at once, so [] has no members and
// [^] is the negation of that.
std::expected<Node, std::string> Parser::char_class() {
  if (sets) return class_set();
  Node n = leaf(NodeKind::Class);
  if (!at_end() && chars[pos] == '^') {
    n.negated = true;
    ++pos;
  }
  while (true) {
    if (at_end()) return fail("unclosed character class");
    if (chars[pos] == ']') {
      ++pos;
      return n;
    }
    auto low = class_atom(n);
    if (!low) return std::unexpected(low.error());
    // A "-" makes a range only if something other than "]" follows, so [a-] holds "a" and "-".
    if (pos + 1 < chars.size() && chars[pos] == '-' && chars[pos + 1] != ']') {
      ++pos;
      auto high = class_atom(n);
      if (!high) return std::unexpected(high.error());
      if (!*low || !*high) {
        // A class escape at either end: no range. Annex B reads the "-" and the
        // characters as members.
        if (unicode) return fail("invalid character class range");
        if (*low) n.chars.push_back(**low);
        // class_atom() has already stored the escape, so for [\w-a] only "-" and "a" are added
        // here.
        n.chars.push_back('-');
        if (*high) n.chars.push_back(**high);
        continue;
      }
      if (**high < **low) return fail("range out of order in character class");
      n.ranges.emplace_back(**low, **high);
    } else if (*low) {
      n.chars.push_back(**low);
    }
  }
}

// Looks ahead without moving pos. {2}, {2,} and {2,5} qualify; {,5}, {2 and {a} do not and can be
// read as literal text.
bool Parser::braced_quantifier_at(std::size_t at) const {
  std::size_t i = at + 1;
  const auto digits = [&] {
    const std::size_t from = i;
    while (i < chars.size() && core_base::is_ascii_digit(chars[i])) ++i;
    return i > from;
  };
  if (!digits()) return false;
  if (i < chars.size() && chars[i] == ',') {
    ++i;
    digits();
  }
  return i < chars.size() && chars[i] == '}';
}

// Wraps atom in a Repeat node, or leaves it alone when no quantifier follows. An empty max means
// no upper bound.
std::expected<void, std::string> Parser::quantifier(Node& atom) {
  if (at_end()) return {};
  std::uint64_t min = 0;
  std::optional<std::uint64_t> max;
  char32_t q = chars[pos];
  if (q == '*' || q == '+' || q == '?') {
    ++pos;
    min = q == '+' ? 1 : 0;
    if (q == '?') max = 1;
  } else if (q == '{' && braced_quantifier_at(pos)) {
    // Counts too large for 64 bits saturate: no subject is that long.
    ++pos;
    min = number().value_or(UINT64_MAX);
    // braced_quantifier_at() has confirmed the closing brace, so these reads need no end check.
    // {3} sets max to 3, {3,} leaves it empty and {3,5} sets it to 5.
    if (chars[pos] == '}') {
      max = min;
    } else if (++pos; chars[pos] != '}') {
      max = number().value_or(UINT64_MAX);
    }
    ++pos;
    if (max && *max < min) return fail("numbers out of order in {} quantifier");
  } else {
    return {};
  }
  // Assertions take no quantifier; Annex B allows one on a lookahead without u.
  const bool quantifiable = atom.kind == NodeKind::Look ? !atom.behind && !unicode
                                                        : atom.kind != NodeKind::Start && atom.kind != NodeKind::End &&
                                                              atom.kind != NodeKind::WordBoundary;
  if (!quantifiable) return fail("nothing to repeat");
  // atom is moved from here, so its kind has to be tested above. Only one quantifier is taken per
  // atom: in a** the second star reaches atom() and fails.
  Node r = with_child(NodeKind::Repeat, std::move(atom));
  r.min = min;
  r.max = max;
  if (!at_end() && chars[pos] == '?') {
    ++pos;
    r.greedy = false;
  }
  atom = std::move(r);
  return {};
}

// Returns the character a match must begin with, if known, and whether the node begins with "^".
// It follows only the front item, so (a)b gives "a". Repeat and Alt nodes give no hint, since a
// Repeat may match nothing and branches may begin differently.
std::pair<std::optional<char32_t>, bool> analyze_first(const Node& node) {
  // A node under modifiers may fold case or see line starts the expression does not.
  if (node.mods) return {std::nullopt, false};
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
  for (std::size_t i = 0; i < flags.size(); ++i)
    if (std::string_view("dgimsuyv").find(flags[i]) == std::string_view::npos ||
        flags.find(flags[i], i + 1) != std::string_view::npos)
      return std::unexpected("invalid flags");
  if (flags.find('u') != std::string_view::npos && flags.find('v') != std::string_view::npos)
    return std::unexpected("invalid flags");
  Parser p;
  p.unicode = flags.find('u') != std::string_view::npos || flags.find('v') != std::string_view::npos;
  for (char f : {'i', 'm', 's'})
    if (flags.find(f) != std::string_view::npos) p.flags |= mod_bit(static_cast<char32_t>(f));
  p.sets = flags.find('v') != std::string_view::npos;
  // Without u or v a pattern, like its subject, is a sequence of UTF-16 code
  // units: a character above U+FFFF is two pattern characters.
  p.chars = p.unicode ? text_units::to_code_points(pattern) : text_units::to_unit_chars(pattern);
  // Needs chars and sets from above and has to run before alternation(), which relies on the
  // totals from its first escape on.
  p.count_groups();
  auto root = p.alternation();
  if (!root) return std::unexpected(root.error());
  // alternation() stops early only at a ")", so the leftover character is an unmatched one.
  // syntax_error_text() looks for this exact message.
  if (!p.at_end()) {
    std::string text;
    core_base::append_utf8(text, p.chars[p.pos]);
    return std::unexpected("unexpected '" + text + "' in pattern");
  }
  for (const std::string& name : p.references)
    if (std::none_of(p.names.begin(), p.names.end(), [&](const auto& n) { return n.first == name; }))
      return std::unexpected("invalid named capture referenced");
  Regex re;
  // Has to come before root is moved into re on the next line.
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
  // Copied because the arguments are only views, and the Regex may outlive the text behind them.
  re.source = std::string(pattern);
  re.flags = std::string(flags);
  return re;
}

// Reasons are matched by their full text, so rewording a parser message also means changing its
// entry in WORDS. Pattern (a with flag g gives "Invalid regular expression: /(a/g: Unterminated
// group".
std::string syntax_error_text(std::string_view pattern, std::string_view flags, std::string_view reason) {
  if (reason == "invalid flags")
    return "Invalid flags supplied to RegExp constructor '" + std::string(flags) + "'";
  static constexpr std::pair<std::string_view, std::string_view> WORDS[] = {
      {"unclosed group", "Unterminated group"},
      {"unclosed character class", "Unterminated character class"},
      {"unexpected ')' in pattern", "Unmatched ')'"},
      {"dangling backslash", "\\ at end of pattern"},
      {"bad named group", "Invalid capture group name"},
  };
  std::string text(reason);
  for (const auto& [ours, theirs] : WORDS)
    if (reason == ours) text = theirs;
  // Reasons without an entry keep their wording and just gain a capital, as in "Nothing to
  // repeat".
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return "Invalid regular expression: /" + std::string(pattern) + "/" + std::string(flags) + ": " + text;
}

namespace {

// A regular-expression literal that does not compile is an early error of the
// script around it, as its flags are when they are not valid.
std::optional<std::string> check_literal(std::string_view body, std::string_view flags) {
  // Only success or failure matters here, and the compiled expression is dropped. An empty result
  // means the literal is valid.
  auto parsed = Regex::parse(body, flags);
  if (parsed) return std::nullopt;
  // Handled first because syntax_error_text() would word bad flags as a RegExp constructor error,
  // which does not fit a literal.
  if (parsed.error() == "invalid flags") return "Invalid regular expression flags";
  return syntax_error_text(body, flags, parsed.error());
}

// The parser sits below this layer and learns of the check here, before main.
const bool LITERAL_CHECK_INSTALLED = (parser::set_regex_literal_check(&check_literal), true);

}  // namespace

}  // namespace core_js::regex
