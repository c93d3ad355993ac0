// Generated content: pseudo-element boxes, content evaluation, counters, the
// first-letter split and the text of date and time inputs.
#include "core_layout/generated.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <utility>
#include <cstdio>

#include "core_base/text.h"
#include "core_base/unicode_props.h"
#include "core_base/utf8.h"
#include "core_layout/box_tree.h"
#include "core_layout/work.h"
#include "text_util.h"

namespace core_layout {

using core_dom::Document;
using core_dom::NodeId;
using detail::trim;

namespace {

// Builds the text and boxes that style sheets add to a document. apply_counters pushes and steps
// values in a per-thread table of stacks, resolve_content reads them through counter() and
// counters(), and close_counters pops what the same guard recorded, so content must be resolved
// between the two calls for its element. make_pseudo_box wraps resolved content in a box.
// split_first_letter works later, on boxes that already hold text, and format_date_input is a
// separate conversion that uses none of this state.
thread_local CounterTable COUNTERS;
// Set when a counters() text stops early. It stays set across calls until take_counters_text_cut
// reads it.
thread_local bool COUNTERS_TEXT_CUT = false;

// ASCII digits with an optional sign, no overflow.
std::optional<std::int32_t> parse_i32(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  std::int64_t v = 0;
  for (char c : s) {
    if (!core_base::is_ascii_digit(c)) return std::nullopt;
    v = v * 10 + (c - '0');
    // Lets 2147483648 through because "-2147483648" is valid; the check after the sign is applied
    // rejects the positive form. Leaving inside the loop also keeps a long run of digits from
    // overflowing v.
    if (v > 2147483648LL) return std::nullopt;
  }
  if (negative) v = -v;
  if (v > 2147483647LL) return std::nullopt;
  return static_cast<std::int32_t>(v);
}

// The pieces are views into `s`, so its text must outlive the result.
std::vector<std::string_view> split_white_space(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  std::size_t start = std::string_view::npos;
  while (pos < s.size()) {
    // Decoding moves pos past the character, so its start is kept: a token ends before the white
    // space and not after it.
    std::size_t at = pos;
    bool ws = core_base::is_white_space(core_base::decode_utf8_at(s, pos));
    if (ws) {
      if (start != std::string_view::npos) out.push_back(s.substr(start, at - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos) out.push_back(s.substr(start));
  return out;
}

// Absent, blank and "none" all mean that there is nothing to do.
std::optional<std::string_view> counter_value(std::optional<std::string_view> v) {
  if (!v) return std::nullopt;
  std::string_view t = trim(*v);
  if (t.empty() || t == "none") return std::nullopt;
  return t;
}

// Calls f once per counter, taking the following token as its number when it parses as one. With a
// default of 1, "a 2 b" gives f(a, 2) and then f(b, 1).
template <typename F>
void each_counter(std::string_view list, std::int32_t default_number, F&& f) {
  auto tokens = split_white_space(list);
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    std::int32_t n = default_number;
    if (i + 1 < tokens.size()) {
      if (auto num = parse_i32(tokens[i + 1])) {
        n = *num;
        f(tokens[i], n);
        ++i;
        continue;
      }
    }
    f(tokens[i], n);
  }
}

// Signed overflow is undefined, so the sum is made unsigned: 2147483647 plus 1 becomes
// -2147483648.
std::int32_t wrapping_add(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

}  // namespace

// ---------------------------------------------------------------------------
// Counters
// ---------------------------------------------------------------------------

CounterTable& counters() { return COUNTERS; }

// Reset runs before increment, so an element that does both to one counter steps its own new
// instance: it reads 1, and the outer instance is untouched.
void apply_counters(std::optional<std::string_view> reset, std::optional<std::string_view> increment,
                    CounterGuard& guard) {
  if (auto r = counter_value(reset)) {
    each_counter(*r, 0, [&guard](std::string_view name, std::int32_t n) {
      COUNTERS[std::string(name)].push_back(n);
      // One guard entry per push, so a name listed twice is also popped twice.
      guard.emplace_back(name);
    });
  }
  if (auto inc = counter_value(increment)) {
    each_counter(*inc, 1, [](std::string_view name, std::int32_t n) {
      auto& stack = COUNTERS[std::string(name)];
      // An increment with no open instance starts one at 0. It is not put in the guard, so it
      // outlives the element and later elements go on counting from it.
      if (stack.empty()) stack.push_back(0);
      stack.back() = wrapping_add(stack.back(), n);
    });
  }
}

// Call after the element's content and descendants are done. Each pop removes the innermost
// instance of its name, so inner guards must be closed before outer ones. Clearing the guard makes
// a second call harmless.
void close_counters(CounterGuard& guard) {
  for (const std::string& name : guard) {
    auto it = COUNTERS.find(name);
    if (it != COUNTERS.end() && !it->second.empty()) it->second.pop_back();
  }
  guard.clear();
}

// Letters count from 1 and have no zero, hence the subtraction before each division. For 28, d is
// 27, giving 'b' and leaving 1; then d is 0, giving 'a' in front: "ab". Zero and negative values
// are written in decimal.
std::string alpha(std::int32_t value, char first) {
  if (value <= 0) return std::to_string(value);
  std::string out;
  std::int64_t v = value;
  while (v != 0) {
    std::int64_t d = v - 1;
    out.insert(out.begin(), static_cast<char>(first + d % 26));
    v = d / 26;
  }
  return out;
}

// Takes the largest entry that still fits, again and again. Having pairs such as "cm" in the table
// makes this work: 1994 gives m, cm, xc, iv. Values outside 1 to 3999 are written in decimal.
std::string roman(std::int32_t value, bool upper) {
  if (value < 1 || value > 3999) return std::to_string(value);
  static constexpr std::pair<int, const char*> TABLE[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"},
                                                          {100, "c"},  {90, "xc"},  {50, "l"},  {40, "xl"},
                                                          {10, "x"},   {9, "ix"},   {5, "v"},   {4, "iv"},
                                                          {1, "i"}};
  std::string out;
  int v = value;
  for (const auto& [n, s] : TABLE) {
    while (v >= n) {
      out += s;
      v -= n;
    }
  }
  return upper ? core_base::to_ascii_upper(out) : out;
}

// Reading also resets, so one cut is reported once.
bool take_counters_text_cut() { return std::exchange(COUNTERS_TEXT_CUT, false); }

std::string format_counter(std::int32_t value, std::string_view style) {
  std::string_view s = trim(style);
  if (s == "decimal-leading-zero") {
    // Single digits are padded, so 7 gives "07"; 10 and -3 stay as they are.
    if (value >= 0 && value <= 9) return "0" + std::to_string(value);
    return std::to_string(value);
  }
  if (s == "lower-alpha" || s == "lower-latin") return alpha(value, 'a');
  if (s == "upper-alpha" || s == "upper-latin") return alpha(value, 'A');
  if (s == "lower-roman") return roman(value, false);
  if (s == "upper-roman") return roman(value, true);
  // Unknown styles end up here too and read as decimal.
  return std::to_string(value);
}

// ---------------------------------------------------------------------------
// content
// ---------------------------------------------------------------------------

namespace {

// Is `style` (trimmed) one of the styles format_counter spells other than in
// plain decimal digits?
bool is_non_decimal_style(std::string_view style) {
  // Must list the same names as format_counter: a style added there but not here would be written
  // in decimal by append_counter.
  const std::string_view s = trim(style);
  return s == "decimal-leading-zero" || s == "lower-alpha" || s == "lower-latin" || s == "upper-alpha" ||
         s == "upper-latin" || s == "lower-roman" || s == "upper-roman";
}

// format_counter(value, style) appended to `out`; the decimal styles without
// an allocation.
void append_counter(std::string& out, std::int32_t value, std::string_view style) {
  if (is_non_decimal_style(style)) {
    out += format_counter(value, style);
    return;
  }
  // The longest value, "-2147483648", takes 11 characters, so the conversion cannot run out of
  // room.
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

// The decimal counters() text of the last call, kept with the instance values
// and separator it was made from. Nested counters() boxes see one stack that
// changes only at its inner end between them, so each call formats only the
// instances after the longest prefix of values the memo still shares with the
// stack, not every instance again (a deep nest made each box format hundreds
// of numbers). The memo is checked against the values themselves, so any
// change to the table, however it is made, is seen.
struct CountersMemo {
  std::string sep;
  std::vector<std::int32_t> values;  // the instances in `text`, outermost first
  std::vector<std::size_t> ends;     // ends[i]: size of `text` through instance i
  std::string text;
};
thread_local CountersMemo COUNTERS_MEMO;

// Every instance of `stack` in decimal, joined by `sep`, outermost first; the
// text stops before the first instance that starts at or past
// MAX_COUNTERS_TEXT (and marks the cut).
const std::string& decimal_counters_text(const std::vector<std::int32_t>& stack, std::string_view sep) {
  CountersMemo& m = COUNTERS_MEMO;
  // Clearing the values is enough: the shared length is then 0, and the resizes below empty the
  // ends and the text.
  if (m.sep != sep) {
    m.sep.assign(sep);
    m.values.clear();
  }
  // Usually every memo value is still in place: one memcmp says so.
  const std::size_t common = std::min(m.values.size(), stack.size());
  std::size_t shared = common;
  // The length test comes first because an empty vector may hand memcmp a null pointer.
  if (common > 0 && std::memcmp(m.values.data(), stack.data(), common * sizeof(std::int32_t)) != 0) {
    shared = static_cast<std::size_t>(
        std::mismatch(m.values.begin(), m.values.begin() + static_cast<std::ptrdiff_t>(common), stack.begin()).first -
        m.values.begin());
  }
  // Cuts the memo back to the shared instances. With "1.2.3" kept for {1, 2, 3} and a stack of {1,
  // 2, 4}, two are shared, ends.back() is 3, the text shrinks to "1.2" and the loop adds ".4".
  m.values.resize(shared);
  m.ends.resize(shared);
  m.text.resize(shared == 0 ? 0 : m.ends.back());
  for (std::size_t i = shared; i < stack.size(); ++i) {
    // Also reached when the memo itself was cut: its values are fewer than the stack's, so the
    // loop starts at the limit and sets the flag again for this call.
    if (m.text.size() >= MAX_COUNTERS_TEXT) {
      COUNTERS_TEXT_CUT = true;
      break;
    }
    if (i > 0) m.text += sep;
    char digits[16];
    m.text.append(digits, std::to_chars(digits, digits + sizeof digits, stack[i]).ptr);
    // The values hold just the instances that were written, which keeps them in step with the ends
    // when the text is cut.
    m.values.push_back(stack[i]);
    m.ends.push_back(m.text.size());
  }
  // The reference points into the memo and its text changes on the next call, so the caller has to
  // copy it at once.
  return m.text;
}

bool is_quote(char c) { return c == '"' || c == '\''; }

// Removes whole runs of quotes at both ends. Escapes inside are left as written; read_string is
// what decodes them.
std::string_view trim_quotes(std::string_view s) {
  while (!s.empty() && is_quote(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_quote(s.back())) s.remove_suffix(1);
  return s;
}

// Reads a quoted string starting at the opening quote `pos`; returns the
// position after it.
std::size_t read_string(std::string_view v, std::size_t pos, std::string& out) {
  // The caller must point pos at a quote. Just the same character closes the string, so an
  // apostrophe may stand inside double quotes. Without a closing quote the string runs to the end
  // of the value and keeps what was read.
  char quote = v[pos++];
  while (pos < v.size()) {
    char c = v[pos];
    if (c == quote) return pos + 1;
    if (c != '\\') {
      std::size_t start = pos;
      // The decoder is used for its step alone, so that a multi-byte character is copied as one
      // piece.
      core_base::decode_utf8_at(v, pos);
      out.append(v.substr(start, pos - start));
      continue;
    }
    ++pos;  // the backslash
    if (pos >= v.size()) return pos;  // a backslash at the end is dropped
    if (core_base::is_ascii_hex_digit(v[pos])) {
      std::uint32_t cp = 0;
      int digits = 0;
      // At most six hex digits, so cp cannot overflow.
      while (pos < v.size() && digits < 6 && core_base::is_ascii_hex_digit(v[pos])) {
        char h = v[pos];
        // Setting bit 0x20 makes a letter lower case: 'C' becomes 'c' and gives 12.
        cp = cp * 16 + static_cast<std::uint32_t>(core_base::is_ascii_digit(h) ? h - '0' : (h | 0x20) - 'a' + 10);
        ++pos;
        ++digits;
      }
      // One space after the digits belongs to the escape. It lets a hex digit follow as plain
      // text: "\41 B" reads as "AB".
      if (pos < v.size() && v[pos] == ' ') ++pos;
      // Surrogates and values past 0x10FFFF are not characters and add nothing.
      if (cp < 0x110000 && !(cp >= 0xD800 && cp <= 0xDFFF)) core_base::append_utf8(out, cp);
      continue;
    }
    // Any other escaped character stands for itself, so an escaped quote is added without ending
    // the string.
    std::size_t start = pos;
    core_base::decode_utf8_at(v, pos);
    out.append(v.substr(start, pos - start));
  }
  return pos;
}

// Appends the function's result to `out`. An unknown name, or an attribute that is not set,
// appends nothing.
void apply_function(const Document& doc, NodeId node, std::string_view name, std::string_view args,
                    std::string& out) {
  if (name == "attr") {
    std::string_view attr = trim_quotes(trim(args));
    if (auto value = doc.get_attribute(node, attr)) out += *value;
    return;
  }
  if (name == "counter") {
    std::size_t comma = args.find(',');
    // Without a comma, substr takes everything, so the whole argument is the name.
    std::string_view cname = trim(args.substr(0, comma));
    std::string_view style = comma == std::string_view::npos ? "decimal" : trim(args.substr(comma + 1));
    // A counter with no open instance reads as 0. The lookup uses find so that reading does not
    // create an entry.
    std::int32_t value = 0;
    auto it = COUNTERS.find(cname);
    if (it != COUNTERS.end() && !it->second.empty()) value = it->second.back();
    append_counter(out, value, style);
    return;
  }
  if (name == "counters") {
    std::size_t c1 = args.find(',');
    std::string_view cname = trim(args.substr(0, c1));
    // The separator when only a name is given.
    std::string_view sep = ".";
    std::string_view style = "decimal";
    if (c1 != std::string_view::npos) {
      std::string_view rest = args.substr(c1 + 1);
      std::size_t c2 = rest.find(',');
      sep = trim_quotes(trim(rest.substr(0, c2)));
      if (c2 != std::string_view::npos) style = trim(rest.substr(c2 + 1));
    }
    auto it = COUNTERS.find(cname);
    if (it == COUNTERS.end()) return;
    // DEPARTURE: CSS Lists 3 joins every instance; the text stops (outermost
    // instances kept) once it reaches MAX_COUNTERS_TEXT bytes, so that
    // counters nested n deep make O(n) text rather than O(n^2).
    const std::size_t start = out.size();
    if (!is_non_decimal_style(style)) {
      out += decimal_counters_text(it->second, sep);
      return;
    }
    // A guess of two bytes for each instance, held to the limit so that a deep stack does not
    // reserve far more than can be written.
    out.reserve(start + std::min<std::size_t>(MAX_COUNTERS_TEXT, it->second.size() * 2) + 16);
    bool first = true;
    for (std::int32_t v : it->second) {
      // Measured from `start`, so text that earlier parts of the content put in `out` does not
      // count. The test comes before each instance, as in decimal_counters_text, so the last one
      // may run past the limit.
      if (out.size() - start >= MAX_COUNTERS_TEXT) {
        COUNTERS_TEXT_CUT = true;
        break;
      }
      if (!first) out += sep;
      first = false;
      out += format_counter(v, style);
    }
  }
}

}  // namespace

// Reads the value from left to right and joins the parts with nothing between them: with counter n
// at 3, "No." counter(n) gives "No.3". Unknown keywords add nothing.
std::string resolve_content(const Document& doc, NodeId node, std::string_view v) {
  std::string out;
  std::size_t pos = 0;
  while (pos < v.size()) {
    std::size_t next = pos;
    char32_t c = core_base::decode_utf8_at(v, next);
    if (core_base::is_white_space(c)) {
      pos = next;
      continue;
    }
    if (c == '"' || c == '\'') {
      pos = read_string(v, pos, out);
      continue;
    }
    // In CSS the text after the slash is alternative text for assistive technology and is not
    // shown.
    if (c == '/') break;
    // A token up to the next white space, or a function when "(" comes first.
    std::size_t start = pos;
    std::size_t end = pos;
    bool function = false;
    // The first character is not white space, so the token is either non-empty or a function, and
    // pos moves on with each turn.
    while (end < v.size()) {
      std::size_t after = end;
      char32_t d = core_base::decode_utf8_at(v, after);
      if (core_base::is_white_space(d)) break;
      if (d == '(') {
        function = true;
        break;
      }
      end = after;
    }
    if (!function) {
      std::string_view keyword = v.substr(start, end - start);
      if (keyword == "open-quote") out += "\u201C";
      if (keyword == "close-quote") out += "\u201D";
      pos = end;
      continue;
    }
    std::string_view name = trim(v.substr(start, end - start));
    std::size_t args_start = end + 1;
    std::size_t i = args_start;
    int depth = 1;
    // Counts nested parentheses so that the arguments end at the matching one. A function left
    // open takes the rest of the value.
    while (i < v.size()) {
      if (v[i] == '(') ++depth;
      if (v[i] == ')' && --depth == 0) break;
      ++i;
    }
    std::string_view args = v.substr(args_start, i - args_start);
    apply_function(doc, node, name, args, out);
    pos = i < v.size() ? i + 1 : v.size();
  }
  return out;
}

// ---------------------------------------------------------------------------
// Pseudo-element boxes
// ---------------------------------------------------------------------------

std::optional<LayoutBox> make_pseudo_box(const Document& doc, NodeId node, StyleMapRef styles, int kind) {
  // Adding the offset gives the pseudo-element its own key in the same style map, apart from the
  // element's. Any kind other than 0 means ::after.
  const std::uint64_t key = node.index + (kind == 0 ? PSEUDO_BEFORE : PSEUDO_AFTER);
  const auto* style = styles.get(key);
  // No box is made without a style entry, and likewise below without a content value or with
  // display: none.
  if (style == nullptr) return std::nullopt;
  auto content = style->get("content");
  if (!content) return std::nullopt;
  std::string_view display = style->display();
  if (display == "none") return std::nullopt;
  std::string_view position = trim(style->get("position").value_or(""));
  // Every block-level display makes a block box: a clearfix's
  // `::after { content: ""; display: table; clear: both }` must clear.
  bool block = position == "absolute" || position == "fixed" || display == "block" || display == "flex" ||
               display == "grid" || display == "table" || display == "flow-root" || display == "list-item";
  LayoutBox box(block ? BoxType::Block : BoxType::Inline);
  box.node = key;
  if (position == "absolute") box.inline_cb = inline_positioned_ancestor(doc, node, styles, true);
  std::string_view c = trim(*content);
  std::string text;
  if (c != "normal" && c != "none") text = resolve_content(doc, node, c);
  // Empty text still gives a box, since a clearfix needs one. The text is set to an empty string,
  // which split_first_letter treats as a text box and does not descend into.
  if (text.empty()) {
    box.text = std::string();
    return box;
  }
  // The text goes into an inline child, so a block pseudo-element holds it as inline content. The
  // child carries the same key as its parent.
  LayoutBox child(BoxType::Inline);
  child.node = key;
  child.text = std::move(text);
  box.children.push_back(std::move(child));
  return box;
}

// ---------------------------------------------------------------------------
// ::first-letter
// ---------------------------------------------------------------------------

namespace {

// The straight quotes count as opening because they look the same at both ends of a quotation.
bool is_opening_punct(char32_t c) {
  return c == '"' || c == '\'' || c == '(' || c == '[' || c == 0x00AB || c == 0x2018 || c == 0x201C;
}

bool is_letter_or_digit(char32_t c) {
  return core_base::is_ascii_alnum(c) || core_base::is_alphabetic(c) || core_base::is_numeric(c);
}

// Byte offset of the end of the first letter (or of the opening punctuation),
// or none when this text gives no split.
std::optional<std::size_t> first_letter_end(std::string_view t) {
  // The offset counts from the start of the text, so leading white space and punctuation go with
  // the letter: two spaces, a quote and "Hello" give 4.
  std::size_t pos = 0;
  while (pos < t.size()) {
    std::size_t next = pos;
    if (!core_base::is_white_space(core_base::decode_utf8_at(t, next))) break;
    pos = next;
  }
  bool punct = false;
  while (pos < t.size()) {
    std::size_t next = pos;
    if (!is_opening_punct(core_base::decode_utf8_at(t, next))) break;
    pos = next;
    punct = true;
  }
  if (pos >= t.size()) return punct ? std::optional<std::size_t>(pos) : std::nullopt;
  std::size_t next = pos;
  char32_t c = core_base::decode_utf8_at(t, next);
  // Punctuation followed by white space is split off alone, without the letter beyond the gap.
  if (punct && core_base::is_white_space(c)) return pos;
  if (is_letter_or_digit(c)) return next;
  // A character that is no letter or digit, such as a dash, gives no split unless punctuation came
  // before it.
  return punct ? std::optional<std::size_t>(pos) : std::nullopt;
}

}  // namespace

namespace {

// Whether a style key is a ::first-letter key (node indexes stay below the
// lowest bit of the pseudo-element keys, bit 43).
bool is_first_letter_key(std::uint64_t key) {
  // Clearing the low 43 bits removes the node index, so the key of any node compares equal to the
  // bare constant.
  constexpr std::uint64_t node_bits = (1ull << 43) - 1;
  return (key & ~node_bits) == PSEUDO_FIRST_LETTER;
}

}  // namespace

// Searches the descendants in document order, not the text of `box` itself, and returns true once
// a letter box has been inserted. It keeps its own stack, so a deep tree does not use up the call
// stack.
bool split_first_letter(LayoutBox& box, std::uint64_t key) {
  struct Step {
    LayoutBox* parent;
    std::size_t index;
  };
  // The pointers stay valid because no child list changes size until the insertion just before the
  // return.
  std::vector<Step> stack{Step{&box, 0}};
  std::size_t looked_at = 0;
  // The limit on boxes looked at bounds the cost on a large tree with no usable text.
  while (!stack.empty() && looked_at < MAX_FIRST_LETTER_SEARCH) {
    Step& s = stack.back();
    if (s.index >= s.parent->children.size()) {
      stack.pop_back();
      continue;
    }
    // Copied out of `s` because the push below may move the stack's storage and leave that
    // reference dangling. The index is stepped first, so the walk resumes at the next sibling.
    LayoutBox* parent = s.parent;
    std::size_t i = s.index++;
    LayoutBox& child = parent->children[i];
    ++looked_at;
    ++layout_work().first_letter_boxes;
    if (!child.text) {
      stack.push_back(Step{&child, 0});
      continue;
    }
    // A block inside already split this first letter off: it is the first
    // letter of the enclosing blocks too, not the next letter of the text.
    if (child.node && is_first_letter_key(*child.node)) return false;
    auto end = first_letter_end(*child.text);
    if (!end || *end >= child.text->size()) continue;
    LayoutBox letter;
    {
      // Copy without children (the copy constructor would copy them all).
      std::vector<LayoutBox> kids = std::move(child.children);
      BoxListHolder extra = std::move(child.extra_children);
      // A moved-from vector has no guaranteed content, so it is emptied before the copy.
      child.children.clear();
      letter = child;
      child.children = std::move(kids);
      child.extra_children = std::move(extra);
    }
    letter.text = child.text->substr(0, *end);
    // The key makes the new box take the ::first-letter style, and it is what the check above
    // recognizes when an enclosing block is split later.
    letter.node = key;
    child.text = child.text->substr(*end);
    // Has to come last: inserting shifts or reallocates the list, after which `child` no longer
    // refers to the same box. At index i the letter lands just before the rest of its text.
    parent->children.insert(parent->children.begin() + static_cast<std::ptrdiff_t>(i), std::move(letter));
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Date and time inputs
// ---------------------------------------------------------------------------

namespace {

// Checks the shape by length and not the digits: 4, 2 and 2 characters between the dashes.
// "2024-03-05" gives "2024/03/05".
std::optional<std::string> format_date(std::string_view v) {
  std::size_t d1 = v.find('-');
  if (d1 == std::string_view::npos) return std::nullopt;
  std::size_t d2 = v.find('-', d1 + 1);
  if (d2 == std::string_view::npos) return std::nullopt;
  std::string_view y = v.substr(0, d1);
  std::string_view m = v.substr(d1 + 1, d2 - d1 - 1);
  std::string_view d = v.substr(d2 + 1);
  if (y.size() != 4 || m.size() != 2 || d.size() != 2) return std::nullopt;
  return std::string(y) + "/" + std::string(m) + "/" + std::string(d);
}

std::optional<std::uint64_t> parse_unsigned(std::string_view s) {
  // from_chars does not accept a plus sign, so it is removed by hand.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Fails on overflow and also when characters are left over, so "3x" is not read as 3.
  if (ec != std::errc{} || ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

// No value means the type is not one of these inputs. For the others there is always text to show:
// the formatted value, or the placeholder.
std::optional<std::string> format_date_input(std::string_view type, std::string_view value) {
  static constexpr const char* MONTHS[12] = {"January", "February", "March",     "April",   "May",      "June",
                                             "July",    "August",   "September", "October", "November", "December"};
  std::string_view v = trim(value);
  std::string_view placeholder;
  if (type == "date") {
    placeholder = "yyyy/mm/dd";
  } else if (type == "time") {
    placeholder = "--:--";
  } else if (type == "week") {
    placeholder = "Week --, ----";
  } else if (type == "month") {
    placeholder = "--------- ----";
  } else if (type == "datetime-local") {
    placeholder = "yyyy/mm/dd, --:--";
  } else {
    return std::nullopt;
  }
  std::string shown(placeholder);
  if (v.empty()) return shown;
  if (type == "date") {
    if (auto d = format_date(v)) return *d;
  } else if (type == "time") {
    // Shown as given, apart from the trimming.
    return std::string(v);
  } else if (type == "week") {
    std::size_t at = v.find("-W");
    if (at != std::string_view::npos) {
      // Leading zeros are dropped from the week: "2024-W05" gives "Week 5, 2024".
      std::string_view week = v.substr(at + 2);
      while (!week.empty() && week.front() == '0') week.remove_prefix(1);
      return "Week " + std::string(week) + ", " + std::string(v.substr(0, at));
    }
  } else if (type == "month") {
    std::size_t dash = v.find('-');
    if (dash != std::string_view::npos) {
      auto m = parse_unsigned(v.substr(dash + 1));
      // The range check guards the array index: "2024-03" gives "March 2024", while month 13 falls
      // through to the placeholder.
      if (m && *m >= 1 && *m <= 12) return std::string(MONTHS[*m - 1]) + " " + std::string(v.substr(0, dash));
    }
  } else {  // datetime-local
    std::size_t t = v.find('T');
    if (t != std::string_view::npos) {
      // The date part must pass format_date and the time is copied as it stands:
      // "2024-03-05T14:30" gives "2024/03/05, 14:30".
      if (auto d = format_date(v.substr(0, t))) return *d + ", " + std::string(v.substr(t + 1));
    }
  }
  // Reached when the value did not have the form its type needs.
  return shown;
}

}  // namespace core_layout
