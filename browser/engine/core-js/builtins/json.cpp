// JSON text to values and values to JSON text (ECMAScript 25.5).
#include "core_js/builtins/json.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "core_base/utf8.h"
#include "core_js/front/text_units.h"
#include "core_js/builtins/number_text.h"
#include "core_js/values/bigint.h"
#include "core_js/values/vm.h"
#include "core_js/builtins/member_access.h"

namespace core_js::vm {

using value_access::ValueKind;

namespace {

Value syntax_error(std::string_view message) {
  Value m = Value::string(message);
  return make_error("SyntaxError", std::span<const Value>(&m, 1));
}

// JSON white space: tab, line feed, carriage return and space only.
void skip_ws(std::string_view t, std::size_t& i) {
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\n' || t[i] == '\r')) ++i;
}

// Tests membership only, not order: "1-2" counts as one run, and decimal_to_double decides whether
// the run is a number.
bool in_number_run(char c) {
  return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}

// DEPARTURE: the whole run of number characters is read as one decimal, so
// leading zeros ("01"), a bare point ("1.") and an empty integer part ("-.5")
// are accepted, as the engine always has.
NativeResult parse_number(std::string_view t, std::size_t& i) {
  // Expects i on the first character of the number. On return i is past the whole run, even when
  // the conversion fails.
  std::size_t start = i;
  while (i < t.size() && in_number_run(t[i])) ++i;
  // For "12,3" the run is "12" and i stops on the comma, which the calling container then reads.
  auto d = decimal_to_double(t.substr(start, i - start));
  if (!d) return std::unexpected(syntax_error("Invalid number in JSON"));
  return Value::number(*d);
}

// Gives 0 to 15, or -1 for any other character; 'b' gives 'b' - 'a' + 10 = 11.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The key store of one object under construction: a repeated key keeps its
// first place and takes the later value. Keys are stored as they stand.
class ObjectBuilder {
 public:
  ObjectBuilder() { list_.reserve(8); }
  // Parsing {"a":1,"b":2,"a":3} leaves a with 3 and then b with 2, because the second "a" is found
  // and only its value is replaced.
  void set(std::string&& key, Value value) {
    if (auto at = find(key)) {
      list_[*at].second = std::move(value);
      return;
    }
    list_.emplace_back(value_repr::RcStr(key), std::move(value));
    // Runs after the append, so the new key is already in the list when it is indexed. Up to 16
    // keys there is no index; the 17th builds it.
    if (!index_.empty() || list_.size() > SMALL) reindex();
  }
  // Moves the list out, so the builder must not be used after this call.
  Value finish() { return Value::object_rc(value_repr::PropsRc::make(std::move(list_))); }

 private:
  static constexpr std::size_t SMALL = 16;
  // Gives the key's position in list_. The size test matches the one in set(), so the index holds
  // every key whenever it is consulted; smaller objects are scanned, which spares them the hash
  // map.
  std::optional<std::size_t> find(std::string_view key) const {
    if (list_.size() > SMALL) {
      auto it = index_.find(key);
      if (it == index_.end()) return std::nullopt;
      return it->second;
    }
    for (std::size_t k = 0; k < list_.size(); ++k)
      if (list_[k].first.view() == key) return k;
    return std::nullopt;
  }
  // The first call enters all the keys so far, later calls only the newest. Keys are distinct
  // here, since set() appends only what find() did not see.
  void reindex() {
    // The views point into the keys' shared boxes, which never move.
    if (index_.empty())
      for (std::size_t k = 0; k < list_.size(); ++k) index_.emplace(list_[k].first.view(), k);
    else
      index_.emplace(list_.back().first.view(), list_.size() - 1);
  }
  value_repr::PropList list_;
  // Maps a key to its position in list_. Its views borrow the text owned by list_, so an entry
  // must not outlive the key it points to.
  std::unordered_map<std::string_view, std::size_t> index_;
};

// Expects i on the opening bracket and leaves it just past the closing one. Mutually recursive
// with json_parse_value, which checks the depth before coming here.
NativeResult parse_array(std::string_view t, std::size_t& i, std::size_t depth) {
  ++i;  // '['
  std::vector<Value> items;
  items.reserve(4);
  skip_ws(t, i);
  // The empty array is settled before the loop, because json_parse_value would reject the bracket
  // as an unexpected token. For the same reason "[1,]" fails: after a comma a value must follow.
  if (i < t.size() && t[i] == ']') {
    ++i;
    return Value::array(std::move(items));
  }
  for (;;) {
    auto v = json_parse_value(t, i, depth + 1);
    if (!v) return v;
    items.push_back(std::move(*v));
    skip_ws(t, i);
    if (i < t.size() && t[i] == ',') {
      ++i;
      continue;
    }
    if (i < t.size() && t[i] == ']') {
      ++i;
      return Value::array(std::move(items));
    }
    return std::unexpected(syntax_error("Expected ',' or ']' in JSON array"));
  }
}

// Follows the same contract as parse_array: i goes from the opening brace to just past the closing
// one, and the first error ends the parse.
NativeResult parse_object(std::string_view t, std::size_t& i, std::size_t depth) {
  ++i;  // '{'
  ObjectBuilder obj;
  skip_ws(t, i);
  if (i < t.size() && t[i] == '}') {
    ++i;
    return obj.finish();
  }
  for (;;) {
    skip_ws(t, i);
    // Also reached after a comma, so {"a":1,} is an error: the brace is not the quote a key must
    // start with.
    if (i >= t.size() || t[i] != '"') return std::unexpected(syntax_error("Expected string key in JSON object"));
    auto key = json_parse_string(t, i);
    if (!key) return std::unexpected(std::move(key.error()));
    skip_ws(t, i);
    if (i >= t.size() || t[i] != ':') return std::unexpected(syntax_error("Expected ':' in JSON object"));
    ++i;
    auto v = json_parse_value(t, i, depth + 1);
    if (!v) return v;
    obj.set(std::move(*key), std::move(*v));
    skip_ws(t, i);
    if (i < t.size() && t[i] == ',') {
      ++i;
      continue;
    }
    if (i < t.size() && t[i] == '}') {
      ++i;
      return obj.finish();
    }
    return std::unexpected(syntax_error("Expected ',' or '}' in JSON object"));
  }
}

}  // namespace

// Accepts exactly one value with optional white space around it; an error comes back as a
// SyntaxError value in the unexpected side.
NativeResult json_parse(std::string_view text) {
  // Text from hosts may hold stray bytes; strings hold Unicode scalar values.
  std::string clean;
  if (!core_base::is_valid_utf8(text)) {
    // The cleaned copy is held in a variable outside this block because text becomes a view of it
    // and is read until the end of the parse. Valid input is parsed in place without a copy.
    clean = core_base::sanitize_utf8(text);
    text = clean;
  }
  std::size_t i = 0;
  auto v = json_parse_value(text, i, 0);
  if (!v) return v;
  skip_ws(text, i);
  // The value parser stops at the end of its value, so leftovers such as the 2 in "1 2" are only
  // noticed here.
  if (i != text.size()) return std::unexpected(syntax_error("Unexpected non-whitespace character after JSON"));
  return v;
}

// Picks the parser from the first character after white space and leaves i just past the value.
// Trailing white space is left to the caller.
NativeResult json_parse_value(std::string_view t, std::size_t& i, std::size_t depth) {
  skip_ws(t, i);
  if (i >= t.size()) return std::unexpected(syntax_error("Unexpected end of JSON input"));
  char c = t[i];
  if (c == '"') {
    auto s = json_parse_string(t, i);
    if (!s) return std::unexpected(std::move(s.error()));
    return Value::string(std::move(*s));
  }
  if (c == '-' || (c >= '0' && c <= '9')) return parse_number(t, i);
  if (c == '[' || c == '{') {
    // Checked before recursing, which bounds the native stack. The outermost container has depth
    // 0, so at most JSON_MAX_DEPTH containers can nest; a plain value inside the deepest one is
    // still accepted.
    if (depth >= JSON_MAX_DEPTH) return std::unexpected(syntax_error("JSON nesting too deep"));
    return c == '[' ? parse_array(t, i, depth) : parse_object(t, i, depth);
  }
  if (c == 't') return json_parse_literal(t, i, "true", Value::boolean(true));
  if (c == 'f') return json_parse_literal(t, i, "false", Value::boolean(false));
  if (c == 'n') return json_parse_literal(t, i, "null", Value::null());
  return std::unexpected(syntax_error("Unexpected token in JSON"));
}

// Expects i on the opening quote and leaves it past the closing one. Used for both keys and string
// values. Plain stretches are copied whole, and only escapes are handled one at a time.
std::expected<std::string, Value> json_parse_string(std::string_view t, std::size_t& i) {
  ++i;  // opening quote
  std::string out;
  for (;;) {
    std::size_t run = i;
    while (i < t.size() && t[i] != '"' && t[i] != '\\') ++i;
    out.append(t.substr(run, i - run));  // raw control characters are kept
    // The run ended at the end of the text, not at a quote or backslash; this must be tested
    // before t[i] is read.
    if (i >= t.size()) return std::unexpected(syntax_error("Unterminated string in JSON"));
    if (t[i] == '"') {
      ++i;
      return out;
    }
    ++i;  // backslash
    if (i >= t.size()) return std::unexpected(syntax_error("Bad JSON escape"));
    char e = t[i++];
    switch (e) {
      case '"': out += '"'; break;
      case '/': out += '/'; break;
      case '\\': out += '\\'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        // i is at most t.size() here, so the subtraction cannot wrap, and the four reads below
        // stay inside the text.
        if (t.size() - i < 4) return std::unexpected(syntax_error("Bad JSON \\u escape"));
        char32_t cp = 0;
        for (int k = 0; k < 4; ++k) {
          int h = hex_digit(t[i + k]);
          if (h < 0) return std::unexpected(syntax_error("Bad JSON \\u escape"));
          cp = cp * 16 + static_cast<char32_t>(h);
        }
        i += 4;
        // A surrogate escape is one code unit: a low one right after a high
        // one joins it into the character they encode, either alone stays lone.
        text_units::append(out, cp);
        break;
      }
      default:
        return std::unexpected(syntax_error("Bad JSON escape"));
    }
  }
}

// Compares only the literal's own length. "truex" passes here with i on the x, and the caller then
// rejects the x. Text that ends too early gives a shorter piece and does not match.
NativeResult json_parse_literal(std::string_view t, std::size_t& i, std::string_view literal, Value value) {
  if (t.substr(i, literal.size()) != literal) return std::unexpected(syntax_error("Unexpected token in JSON"));
  i += literal.size();
  return value;
}

// ---------------------------------------------------------------------------
// Quoting

void append_json_escaped(std::string& out, std::string_view text) {
  static constexpr char HEX[] = "0123456789abcdef";
  // Start of the bytes that need no escape and are not yet copied. Each escape first flushes them
  // and then moves this past itself.
  std::size_t run = 0;
  for (std::size_t k = 0; k < text.size(); ++k) {
    unsigned char c = static_cast<unsigned char>(text[k]);
    if (c == 0xED && k + 2 < text.size() && static_cast<unsigned char>(text[k + 1]) >= 0xA0) {
      // A lone surrogate (WTF-8 ED A0..BF xx) is written as its \\u escape.
      const unsigned u = 0xD000u | ((static_cast<unsigned char>(text[k + 1]) & 0x3Fu) << 6) |
                         (static_cast<unsigned char>(text[k + 2]) & 0x3Fu);
      out.append(text.substr(run, k - run));
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += HEX[(u >> shift) & 15];
      // Together with the loop's own step this passes all three bytes; run is set to the byte
      // after them.
      k += 2;
      run = k + 1;
      continue;
    }
    // Bytes of 0x80 and above pass unescaped, so UTF-8 text is kept as it is. This relies on c
    // being unsigned: as negative chars they would fall below 0x20.
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.substr(run, k - run));
    run = k + 1;
    switch (c) {
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        out += "\\u00";
        out += HEX[c >> 4];
        out += HEX[c & 15];
    }
  }
  // Copies the tail after the last escape, or the whole text when nothing needed one.
  out.append(text.substr(run));
}

// Adds no quotes around the result; json_quote does. The reserved size is only a starting guess,
// since escapes lengthen the text.
std::string json_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_json_escaped(out, text);
  return out;
}

std::string json_quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  append_json_escaped(out, text);
  out += '"';
  return out;
}

// ---------------------------------------------------------------------------
// Writing

namespace {

using WriteResult = std::expected<bool, Value>;  // false: the value has no JSON form

Value thrown(std::string_view ctor, std::string_view message) {
  Value m = Value::string(message);
  return make_error(ctor, std::span<const Value>(&m, 1));
}

// Writes one value tree into a string the caller owns. Each step has three outcomes: true for
// written, false for a value without a JSON form, which the enclosing container must handle, and
// an error that ends the whole write.
class Writer {
 public:
  explicit Writer(std::string_view gap) : gap_(gap) {}

  // Appends the text of `v` at `depth` to `out`.
  WriteResult write(std::string& out, const Value& v, std::size_t depth) {
    switch (v.kind()) {
      case ValueKind::Number: {
        double d = v.as_number();
        // JSON has no text for NaN or the infinities, so they become null.
        if (std::isfinite(d)) append_fmt_number(out, d);
        else out += "null";
        return true;
      }
      case ValueKind::Null: out += "null"; return true;
      case ValueKind::Bool: out += v.is_true() ? "true" : "false"; return true;
      case ValueKind::Str:
        out += '"';
        append_json_escaped(out, v.str().view());
        out += '"';
        return true;
      case ValueKind::BigInt: bigint::append_decimal(out, v); return true;
      case ValueKind::Regex: out += "{}"; return true;
      case ValueKind::Array: return guarded(out, v, v.array_data().id(), depth);
      case ValueKind::Object: return guarded(out, v, v.props().id(), depth);
      default: return false;  // undefined, symbols, functions, host kinds
    }
  }

 private:
  // Containers: refuse cycles and runaway depth, then write.
  WriteResult guarded(std::string& out, const Value& v, const void* id, std::size_t depth) {
    // The open containers are few (at most JSON_MAX_DEPTH): a linear search
    // costs less than a hash set's allocations.
    if (std::find(open_.begin(), open_.end(), id) != open_.end())
      return std::unexpected(thrown("TypeError", "Converting circular structure to JSON"));
    // Counts the containers really open and not depth, which may start above zero and serves only
    // for indentation.
    if (open_.size() >= JSON_MAX_DEPTH)
      return std::unexpected(thrown("RangeError", "maximum call stack size exceeded"));
    // The list holds only the containers around the current one. An object that appears twice side
    // by side is therefore written twice and not taken for a cycle.
    open_.push_back(id);
    WriteResult r = v.is_array() ? write_array(out, v, depth) : write_object(out, v, depth);
    open_.pop_back();
    return r;
  }

  WriteResult write_array(std::string& out, const Value& v, std::size_t depth) {
    std::vector<Value> items = *v.array_data().borrow();  // a toJSON native may change it
    if (items.empty()) {
      out += "[]";
      return true;
    }
    open(out, '[', depth);
    for (std::size_t k = 0; k < items.size(); ++k) {
      if (k) separate(out, depth);
      // Taken after the separator, so that a value without a JSON form is replaced while its comma
      // stays: [1, undefined] gives [1,null].
      std::size_t mark = out.size();
      auto r = write(out, items[k], depth + 1);
      if (!r) return r;
      if (!*r) {
        out.resize(mark);
        out += "null";
      }
    }
    close(out, ']', depth);
    return true;
  }

  WriteResult write_object(std::string& out, const Value& v, std::size_t depth) {
    // Works on a copy, so no borrow is held while natives run, and a toJSON further down may
    // change the object without disturbing the loops.
    value_repr::PropList props = *v.props().borrow();
    for (const auto& [key, value] : props) {
      if (key.view() != "toJSON") continue;
      // Only a native is called. Anything else under this name leaves the object to be written
      // from its entries.
      if (value.kind() != ValueKind::Native) break;
      // An own native toJSON (a date's) is written in place of the object; its
      // failure is ignored and the object written as it is.
      auto r = value.native_fn()(v, {});
      // Uses the same depth because the result takes the object's place. The object still counts
      // as open, so a toJSON that returns the object itself ends in the circular structure error.
      if (r) return write(out, *r, depth);
      break;
    }
    // The lookup of a marker scans all properties for each key. This one pass avoids that cost for
    // objects without markers.
    bool any_nonenum = false;
    for (const auto& p : props) any_nonenum |= p.first.view().starts_with("__nonenum_");
    // Integer keys come first, in ascending order, as in every own-key listing.
    if (std::any_of(props.begin(), props.end(), [](const auto& p) { return is_canonical_index(p.first.view()); })) {
      // Compares as numbers, since as text "10" would sort before "9".
      const auto index = [](std::string_view k) { return std::stoull(std::string(k)); };
      // Stability matters: keys that are not indices compare equal and keep their insertion order.
      // Keys b, 10, a, 9 come out as 9, 10, b, a.
      std::stable_sort(props.begin(), props.end(), [&](const auto& a, const auto& b) {
        const bool ia = is_canonical_index(a.first.view()), ib = is_canonical_index(b.first.view());
        if (ia != ib) return ia;
        return ia && index(a.first.view()) < index(b.first.view());
      });
    }
    std::size_t start = out.size();
    bool first = true;
    for (const auto& [key, value] : props) {
      std::string_view k = key.view();
      // Keys with two leading underscores hold internal state, the __nonenum_ markers included,
      // and are left out of the text.
      if (k.size() >= 2 && k.starts_with("__")) continue;
      if (any_nonenum && is_marked_nonenum(props, k)) continue;
      // Taken before the bracket or comma, unlike in write_array, so a dropped member takes its
      // separator and key with it: {a: undefined, b: 1} gives {"b":1}.
      std::size_t mark = out.size();
      // The opening brace is written with the first member. If that member is dropped, first stays
      // true and the next one writes the brace again.
      if (first) open(out, '{', depth);
      else separate(out, depth);
      out += '"';
      append_json_escaped(out, k);
      out += gap_.empty() ? "\":" : "\": ";
      auto r = write(out, value, depth + 1);
      if (!r) return r;
      if (!*r) {
        out.resize(mark);
        continue;
      }
      first = false;
    }
    // No member was kept, so the object is written as {} without line breaks, even when there is a
    // gap.
    if (first) {
      out.resize(start);
      out += "{}";
    } else {
      close(out, '}', depth);
    }
    return true;
  }

  // The marker for key x is a property named __nonenum_x, and 10 is the length of that prefix. A
  // marker whose value is not true leaves the key listed.
  static bool is_marked_nonenum(const value_repr::PropList& props, std::string_view key) {
    for (const auto& p : props) {
      std::string_view k = p.first.view();
      if (k.size() == 10 + key.size() && k.starts_with("__nonenum_") && k.substr(10) == key)
        return p.second.is_true();
    }
    return false;
  }

  void indent(std::string& out, std::size_t times) const {
    for (std::size_t k = 0; k < times; ++k) out += gap_;
  }
  // An empty gap gives compact text. Otherwise the first member starts on a new line one level
  // deeper: with a gap of two spaces at depth 0, the bracket is followed by a line break and two
  // spaces.
  void open(std::string& out, char bracket, std::size_t depth) const {
    out += bracket;
    if (gap_.empty()) return;
    out += '\n';
    indent(out, depth + 1);
  }
  void separate(std::string& out, std::size_t depth) const {
    out += ',';
    if (gap_.empty()) return;
    out += '\n';
    indent(out, depth + 1);
  }
  // Indents by depth and not depth + 1, which puts the closing bracket one level left of the
  // members.
  void close(std::string& out, char bracket, std::size_t depth) const {
    if (!gap_.empty()) {
      out += '\n';
      indent(out, depth);
    }
    out += bracket;
  }

  // A view only: the gap text must outlive the writer.
  std::string_view gap_;
  // Identities of the containers from the root down to the one being written, pushed and popped by
  // guarded().
  std::vector<const void*> open_;
};

}  // namespace

// An empty optional means the value itself has no JSON form, such as undefined; the error side
// carries a thrown value. The depth shifts the indentation of nested lines, for text placed inside
// other output.
std::expected<std::optional<std::string>, Value> json_stringify_indent(const Value& value, std::string_view gap,
                                                                       std::size_t depth) {
  // At most 10 characters (not bytes: a cut inside a character would corrupt the text).
  std::size_t end = 0;
  // Each pass moves end past one whole character, so a gap of twelve spaces is cut to ten and a
  // shorter one is kept whole.
  for (int chars = 0; chars < 10 && end < gap.size(); ++chars) core_base::decode_utf8_at(gap, end);
  gap = gap.substr(0, end);
  std::string out;
  Writer w(gap);
  auto r = w.write(out, value, depth);
  if (!r) return std::unexpected(std::move(r.error()));
  if (!*r) return std::optional<std::string>();
  return std::optional<std::string>(std::move(out));
}

namespace {

// Objects and arrays already being filtered, so that a cycle is left for the
// writer to report instead of being followed for ever.
Value filter_keys(const Value& v, const std::vector<std::string>& keys, std::unordered_set<const void*>& open) {
  // Plain values have no keys to filter. Containers are rebuilt as copies, and the original is not
  // modified.
  if (!v.is_array() && !v.is_object()) return v;
  const void* id = v.is_array() ? v.array_data().id() : v.props().id();
  // Hands back the original container unfiltered. It still contains its own cycle, which is how
  // the writer comes to find it.
  if (open.contains(id) || open.size() >= JSON_MAX_DEPTH) return v;
  open.insert(id);
  Value result;
  if (v.is_array()) {
    std::vector<Value> items = *v.array_data().borrow();
    // The key list does not apply to array positions: every element is kept, and only objects
    // inside the elements lose keys.
    for (Value& item : items) item = filter_keys(item, keys, open);
    result = Value::array(std::move(items));
  } else {
    SharedPairs kept;
    for (Prop& p : own_entries(v)) {
      bool listed = false;
      // Members keep the order of own_entries, not that of the key list, and a key listed twice is
      // still kept once.
      for (const std::string& k : keys) listed |= (k == p.first.view());
      if (listed) kept.emplace_back(std::move(p.first), filter_keys(p.second, keys, open));
    }
    result = make_object(std::move(kept));
  }
  // Only containers on the current path stay in the set, so an object shared by two members is
  // filtered in both places.
  open.erase(id);
  return result;
}

}  // namespace

Value json_filter_keys(const Value& value, const std::vector<std::string>& keys) {
  std::unordered_set<const void*> open;
  return filter_keys(value, keys, open);
}

// Copies the object's own data members and then adds five named values read through get_member.
// The copy is shallow: nested objects are not filtered. A value that is not an object gives an
// empty object.
Value plain_snapshot(const Value& value) {
  SharedPairs out;
  if (!value.is_object()) return make_object(std::move(out));
  {
    // The block ends this borrow before get_member is called on the same object below.
    auto props = value.props().borrow();
    for (const Prop& p : *props) {
      if (p.first.view().starts_with("__")) continue;
      ValueKind k = p.second.kind();
      // Methods are left out, so the snapshot holds data only.
      if (k == ValueKind::Function || k == ValueKind::Native) continue;
      out.push_back(p);
    }
  }
  for (std::string_view name :
       {"domLoading", "domInteractive", "domContentLoadedEventStart", "domContentLoadedEventEnd", "domComplete"}) {
    Value v = get_member(value, name);
    // A name the object does not have is omitted and not listed as undefined.
    if (v.is_undefined()) continue;
    // An own data member of that name was taken above: it keeps its one place.
    bool taken = false;
    for (const Prop& p : out) taken |= p.first.view() == name;
    if (!taken) out.emplace_back(value_repr::RcStr(name), std::move(v));
  }
  return make_object(std::move(out));
}

}  // namespace core_js::vm
