// The character classes of the v flag: nested classes, union, intersection
// (&&) and subtraction (--), strings (\q{...}) and properties of strings.
// A class is worked out when the pattern compiles into a set of code points
// and a set of strings; it becomes a Class node over sorted ranges, or, when it
// holds strings, an alternation that tries the strings longest first, then the
// single characters, then the empty string.
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core_base/text.h"
#include "core_base/utf8.h"
#include "core_js/regex/regex.h"

namespace core_js::regex {

using Ranges = std::vector<std::pair<char32_t, char32_t>>;

// Parses a v-flag class into a set of code points and strings, working out union, intersection and
// subtraction as it reads, and turns the finished set into a node. Operands are read one at a time
// and combined left to right; a nested class sends the operand reader back into the contents
// reader. They all advance the parser's shared position, and the first error is passed straight
// up. The set operations rely on both lists being sorted and free of duplicates, an order the
// strings keep until the node is built and they are rearranged by length.
struct ClassSet {
  Ranges points;                      // sorted and disjoint
  std::vector<std::u32string> strings;  // sorted, unique, none of length one
};

namespace {

// Walks both lists in step, keeping the overlap of the current pair and then dropping the range
// that ends first, since nothing later in the other list can meet it. {a-f, m-z} with {d-p} gives
// d-f, then m-p. Both inputs must be sorted and disjoint, and the result then is too.
Ranges intersection(const Ranges& a, const Ranges& b) {
  Ranges out;
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const char32_t lo = std::max(a[i].first, b[j].first), hi = std::min(a[i].second, b[j].second);
    if (lo <= hi) out.emplace_back(lo, hi);
    // On equal ends only b moves on; the next round finds no overlap and advances a.
    if (a[i].second < b[j].second) ++i;
    else ++j;
  }
  return out;
}

// A string of one character is stored as a code point, so \q{a} and a are the same member for
// every set operation. Other strings, the empty one included, go in at their sorted place unless
// already present.
void add_string(ClassSet& set, std::u32string s) {
  if (s.size() == 1) {
    set.points = merged_ranges([&] {
      Ranges r = set.points;
      r.emplace_back(s[0], s[0]);
      return r;
    }());
    return;
  }
  auto it = std::lower_bound(set.strings.begin(), set.strings.end(), s);
  if (it == set.strings.end() || *it != s) set.strings.insert(it, std::move(s));
}

// Strings of length two or more, many at once.
void add_sequences(ClassSet& set, const std::vector<std::u32string>& sequences) {
  // Appends everything and sorts once instead of shifting the vector for each insertion; unique
  // needs the sort because it drops only neighbouring duplicates. Unlike add_string, nothing here
  // moves a one-character string to the points.
  set.strings.insert(set.strings.end(), sequences.begin(), sequences.end());
  std::sort(set.strings.begin(), set.strings.end());
  set.strings.erase(std::unique(set.strings.begin(), set.strings.end()), set.strings.end());
}

void unite(ClassSet& to, const ClassSet& from) {
  Ranges r = to.points;
  r.insert(r.end(), from.points.begin(), from.points.end());
  to.points = merged_ranges(std::move(r));
  add_sequences(to, from.strings);
}

// Points and strings are intersected separately, which works only because no one-character string
// is kept among the strings; otherwise [\q{a}&&a] would come out empty.
void intersect(ClassSet& to, const ClassSet& with) {
  to.points = intersection(to.points, with.points);
  std::vector<std::u32string> kept;
  std::set_intersection(to.strings.begin(), to.strings.end(), with.strings.begin(), with.strings.end(),
                        std::back_inserter(kept));
  to.strings = std::move(kept);
}

void subtract(ClassSet& from, const ClassSet& cut) {
  // Subtraction is intersection with the complement: a-z without d-f keeps a-c and g-z.
  from.points = intersection(from.points, complement_ranges(cut.points));
  std::vector<std::u32string> kept;
  std::set_difference(from.strings.begin(), from.strings.end(), cut.strings.begin(), cut.strings.end(),
                      std::back_inserter(kept));
  from.strings = std::move(kept);
}

// The code points of \d \D \s \S \w \W.
Ranges escape_ranges(char32_t letter) {
  static const Ranges digits{{'0', '9'}};
  // '_' is 0x5F, between 'Z' and 'a', so this order keeps the list sorted.
  static const Ranges words{{'0', '9'}, {'A', 'Z'}, {'_', '_'}, {'a', 'z'}};
  // Built on the first call only, by asking the same predicate the matcher uses for \s, so the two
  // agree on every code point up to 0xFFFF.
  static const Ranges spaces = [] {
    Ranges r;
    for (char32_t c = 0; c <= 0xFFFF; ++c)
      if (class_escape_matches('s', c)) r.emplace_back(c, c);
    return merged_ranges(std::move(r));
  }();
  // Setting bit 0x20 lower-cases an ASCII letter: 'D' (0x44) becomes 'd' (0x64), and the
  // difference from the original marks the negated form. Any letter other than d or w ends up as
  // white space, so callers must check the letter first.
  const char32_t lower = letter | 0x20;
  const Ranges& base = lower == 'd' ? digits : lower == 'w' ? words : spaces;
  return letter == lower ? base : complement_ranges(base);
}

// Characters that stand for themselves nowhere in a v-flag class, and those
// that may not be doubled.
bool is_syntax_char(char32_t c) {
  // The backslash is not listed because class_set_char takes it as the start of an escape before
  // asking.
  return c == '(' || c == ')' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' || c == '-' ||
         c == '|';
}
bool is_double_punctuator(char32_t c) {
  return std::u32string_view(U"&!#$%*+,.:;<=>?@^`~").find(c) != std::u32string_view::npos;
}

std::unexpected<std::string> fail(std::string_view message) { return std::unexpected(std::string(message)); }

}  // namespace

std::expected<char32_t, std::string> Parser::class_set_char() {
  if (at_end()) return fail("unclosed character class");
  const char32_t c = chars[pos++];
  if (c == '\\') {
    if (at_end()) return fail("dangling backslash in class");
    const char32_t e = chars[pos++];
    // Inside a class \b is the backspace character, not a word boundary.
    if (e == 'b') return U'\b';
    if (e == '0') {
      if (!at_end() && core_base::is_ascii_digit(chars[pos])) return fail("invalid decimal escape");
      return U'\0';
    }
    if (std::u32string_view(U"&-!#%,:;<=>@`~").find(e) != std::u32string_view::npos) return e;
    return character_escape(e, false);
  }
  // A "-" that is not part of "--" or of a range between two characters.
  if (c == '-') return fail("invalid character class range");
  if (is_syntax_char(c)) return fail("invalid set operation in character class");
  // The first mark is already consumed, so chars[pos] is its neighbour: a lone "&" stands for
  // itself, while "&&" is an error here.
  if (is_double_punctuator(c) && !at_end() && chars[pos] == c) return fail("invalid set operation in character class");
  return c;
}

// One operand into `out`; true when it was a range ("a-z").
std::expected<bool, std::string> Parser::class_set_operand(ClassSet& out, bool allow_range) {
  if (at_end()) return fail("unclosed character class");
  const char32_t c = chars[pos];
  if (c == '[') {
    ++pos;
    // Bounds the mutual recursion with class_set_contents, so a long row of "[" ends in an error
    // instead of exhausting the thread stack.
    if (++depth > MAX_NESTING) return fail("pattern nested too deeply");
    auto nested = class_set_contents(out);
    --depth;
    if (!nested) return std::unexpected(nested.error());
    return false;
  }
  if (c == '\\' && pos + 1 < chars.size()) {
    const char32_t e = chars[pos + 1];
    if (e == 'd' || e == 'D' || e == 's' || e == 'S' || e == 'w' || e == 'W') {
      pos += 2;
      // Replaces the points instead of merging into them, so the caller has to pass an empty set.
      out.points = escape_ranges(e);
      return false;
    }
    if (e == 'p' || e == 'P') {
      pos += 2;
      if (at_end() || chars[pos] != '{') return fail("invalid property name");
      const std::size_t close = chars.find(U'}', pos);
      if (close == std::u32string::npos) return fail("invalid property name");
      const std::string name = core_base::encode_utf8(std::u32string_view(chars).substr(pos + 1, close - pos - 1));
      pos = close + 1;
      if (const Ranges* r = unicode_property_ranges(name)) {
        out.points = e == 'P' ? complement_ranges(*r) : *r;
        return false;
      }
      const StringProperty* strings = unicode_string_property(name);
      // \P is refused for a property of strings, since a complement can only be taken over code
      // points.
      if (!strings || e == 'P') return fail("invalid property name");
      out.points = strings->singles;
      for (const std::u32string& s : strings->sequences) add_string(out, s);
      return false;
    }
    if (e == 'q' && pos + 2 < chars.size() && chars[pos + 2] == '{') {
      pos += 3;
      // Each "|" and the closing "}" ends one string: \q{ab|c|} adds "ab", the code point c and
      // the empty string.
      std::u32string current;
      while (true) {
        if (at_end()) return fail("unclosed \\q{...}");
        if (chars[pos] == '}') {
          ++pos;
          add_string(out, std::move(current));
          return false;
        }
        if (chars[pos] == '|') {
          ++pos;
          add_string(out, std::move(current));
          // The string was moved from, so its content is unspecified until it is cleared.
          current.clear();
          continue;
        }
        auto ch = class_set_char();
        if (!ch) return std::unexpected(ch.error());
        current.push_back(*ch);
      }
    }
  }
  auto low = class_set_char();
  if (!low) return std::unexpected(low.error());
  char32_t high = *low;
  bool ranged = false;
  // A second "-" means subtraction, so in a--b the position stays on the operator and a is
  // returned alone.
  if (allow_range && pos + 1 < chars.size() && chars[pos] == '-' && chars[pos + 1] != '-') {
    ++pos;
    if (chars[pos] == '\\' && pos + 1 < chars.size() &&
        std::u32string_view(U"dDsSwWpPq").find(chars[pos + 1]) != std::u32string_view::npos)
      return fail("invalid character class range");
    auto end = class_set_char();
    if (!end) return std::unexpected(end.error());
    // Equal bounds pass: a-a holds one character but still counts as a range.
    if (*end < *low) return fail("range out of order in character class");
    high = *end;
    ranged = true;
  }
  out.points = {{*low, high}};
  return ranged;
}

// The contents of one class up to and including its "]", into `out`.
std::expected<void, std::string> Parser::class_set_contents(ClassSet& out) {
  bool negated = false;
  if (!at_end() && chars[pos] == '^') {
    negated = true;
    ++pos;
  }
  // At the end of the pattern the slice is empty, so the comparison is simply false.
  const auto at = [&](std::u32string_view op) { return std::u32string_view(chars).substr(pos, op.size()) == op; };
  ClassSet result;
  if (!at_end() && chars[pos] != ']') {
    auto first = class_set_operand(result, true);
    if (!first) return std::unexpected(first.error());
    if (at(U"&&") || at(U"--")) {
      // The first operator fixes the kind for the whole class: [a&&b--c] is refused, and mixing
      // needs nested brackets.
      const bool intersecting = at(U"&&");
      // A bare range cannot be an operand of && or --: [a-z&&b] fails where [[a-z]&&b] is
      // accepted.
      if (*first) return fail("invalid set operation in character class");
      while (!at(U"]")) {
        // Also ends the loop when the pattern runs out, since neither "]" nor the operator is
        // found there.
        if (!at(intersecting ? U"&&" : U"--")) return fail("invalid set operation in character class");
        pos += 2;
        ClassSet operand;
        if (auto r = class_set_operand(operand, false); !r) return std::unexpected(r.error());
        if (intersecting) intersect(result, operand);
        else subtract(result, operand);
      }
    } else {
      while (!at_end() && chars[pos] != ']') {
        if (at(U"&&") || at(U"--")) return fail("invalid set operation in character class");
        ClassSet operand;
        if (auto r = class_set_operand(operand, true); !r) return std::unexpected(r.error());
        unite(result, operand);
      }
    }
  }
  if (at_end()) return fail("unclosed character class");
  ++pos;  // "]"
  if (negated) {
    if (!result.strings.empty()) return fail("negated character class may contain strings");
    // Negation applies after the operators: [^\w--\d] is everything except the word characters
    // that are not digits.
    result.points = complement_ranges(result.points);
  }
  out = std::move(result);
  return {};
}

namespace {

Node class_node(ClassSet set) {
  Node n;
  n.kind = NodeKind::Class;
  n.ranges = std::move(set.points);
  // Lets the matcher find a code point by binary search, which would give wrong answers on
  // unsorted ranges.
  n.sorted = true;
  if (set.strings.empty()) return n;
  // Longest strings first, as the standard orders a class's alternatives.
  std::stable_sort(set.strings.begin(), set.strings.end(),
                   [](const std::u32string& a, const std::u32string& b) { return a.size() > b.size(); });
  Node alt;
  alt.kind = NodeKind::Alt;
  bool empty = false;
  for (const std::u32string& s : set.strings) {
    if (s.empty()) {
      // The empty string matches anywhere, so it is held back until after the single characters;
      // tried earlier, it would win over them.
      empty = true;
      continue;
    }
    Node seq;
    seq.kind = NodeKind::Concat;
    for (char32_t c : s) {
      Node ch;
      ch.kind = NodeKind::Char;
      ch.c = c;
      seq.items.push_back(std::move(ch));
    }
    alt.items.push_back(std::move(seq));
  }
  alt.items.push_back(std::move(n));
  if (empty) alt.items.emplace_back();  // an empty Concat
  // The group gets no index, so the matcher goes straight to its child and records no capture.
  Node group;
  group.kind = NodeKind::Group;
  group.items.push_back(std::move(alt));
  return group;
}

}  // namespace

std::expected<Node, std::string> Parser::class_set() {
  ClassSet set;
  // The "[" has been read: the contents parse as a nested class would.
  if (auto r = class_set_contents(set); !r) return std::unexpected(r.error());
  return class_node(std::move(set));
}

// A property of strings outside a class (\p{RGI_Emoji}): the class of that property alone.
std::optional<Node> string_property_node(std::string_view name) {
  const StringProperty* strings = unicode_string_property(name);
  if (!strings) return std::nullopt;
  ClassSet set;
  set.points = strings->singles;
  // Keeps the sequences sorted and unique, but relies on each having at least two characters.
  add_sequences(set, strings->sequences);
  return class_node(std::move(set));
}

}  // namespace core_js::regex
