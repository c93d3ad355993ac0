// RegExp values: the constructor body, exec and test, and match arrays whose
// index, input and groups live beside them in MATCH_META.
#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>

#include "core_base/utf8.h"
#include "core_base/text.h"
#include "core_js/front/text_units.h"
#include "core_js/regex/regex.h"
#include "core_js/builtins/natives.h"
#include "core_js/builtins/member_access.h"
#include "builtins_internal.h"

namespace core_js::vm {

using value_access::ValueKind;

namespace {

// The characters of the last subjects searched on this thread. A loop of exec
// calls over one long string splits it once, not once per call, even when
// shorter strings are searched in between (a lexer testing each token): short
// subjects have a slot of their own, and the two long ones most recently used
// are kept. The cache holds the texts themselves, so their identity cannot be
// reused by another string.
struct SubjectCache {
  RcStr text;
  std::u32string chars;
};
constexpr std::size_t SHORT_SUBJECT = 256;  // bytes; shorter subjects are cheap to split again
thread_local SubjectCache SHORT_SLOT, LONG_SLOTS[2];

const std::u32string& subject_chars(const RcStr& text) {
  const auto split = [&](SubjectCache& slot) -> const std::u32string& {
    slot.chars = text_units::to_unit_chars(text.view());
    slot.text = text;
    return slot.chars;
  };
  if (text.id() == nullptr || text.view().size() < SHORT_SUBJECT) {
    if (text.id() != nullptr && text.id() == SHORT_SLOT.text.id()) return SHORT_SLOT.chars;
    return split(SHORT_SLOT);
  }
  if (text.id() == LONG_SLOTS[0].text.id()) return LONG_SLOTS[0].chars;
  std::swap(LONG_SLOTS[0], LONG_SLOTS[1]);
  if (text.id() == LONG_SLOTS[0].text.id()) return LONG_SLOTS[0].chars;
  return split(LONG_SLOTS[0]);
}

RcStr subject_text(std::span<const Value> args) {
  if (args.empty()) return RcStr("undefined");
  if (args[0].is_str()) return args[0].str();
  return RcStr(args[0].display_string());
}

std::string span_text(std::u32string_view chars, std::uint64_t start, std::uint64_t end) {
  return text_units::from_chars(chars.substr(start, end - start));
}

Value match_array(const Value& input, std::u32string_view chars, const regex::RegexMatch& m,
                  const std::vector<std::pair<std::string, std::uint64_t>>& names) {
  std::vector<Value> elements;
  elements.reserve(m.captures.size() + 1);
  elements.push_back(Value::string(span_text(chars, m.start, m.end)));
  for (const regex::Span& c : m.captures)
    elements.push_back(c ? Value::string(span_text(chars, c->first, c->second)) : Value());
  Value groups;
  if (!names.empty()) {
    SharedPairs pairs;
    for (const auto& [name, group] : names) {
      const std::size_t i = static_cast<std::size_t>(group) - 1;
      pairs.emplace_back(RcStr(name), i < elements.size() - 1 ? elements[i + 1] : Value());
    }
    groups = make_object(std::move(pairs));
  }
  Value array = Value::array(std::move(elements));
  record_match_meta(array.array_data(), MatchMeta{std::move(groups), static_cast<double>(m.start), input});
  return array;
}

struct ExecOutcome {
  std::optional<regex::RegexMatch> match;
  RcStr subject;
  std::string_view gave_up;  // the search ran out of steps: the RangeError message
};

// The search of exec and test: the subject text, the start, the search and the
// lastIndex update (global and sticky expressions only), without building an array.
ExecOutcome run_exec(const Value& self, std::span<const Value> args) {
  const regex::Regex& re = self.regex_rc().frozen();
  const bool uses_last_index = re.global || re.sticky;
  RcStr subject = subject_text(args);
  const std::uint64_t start = uses_last_index ? *self.last_index().borrow() : 0;
  auto found = re.find_at_units(subject_chars(subject), start);
  if (!found) return {std::nullopt, std::move(subject), found.error()};
  std::optional<regex::RegexMatch> m = std::move(*found);
  if (uses_last_index) regexp_store_last_index(self, m ? m->end : 0);
  if (m) record_last_match(subject, *m);
  return {std::move(m), std::move(subject), {}};
}

// The last successful match of this thread, for the legacy statics.
struct LastMatch {
  RcStr subject;
  regex::RegexMatch match;
  bool any = false;
};
thread_local LastMatch LAST_MATCH;

}  // namespace

namespace {

// The own-property objects of the thread's RegExp values, by the address of
// the value's lastIndex box, which is the RegExp's own (every literal
// evaluation and construction makes one). An entry's weak reference keeps
// that address from being reused while the entry exists; entries of RegExps
// that are gone are dropped whenever the table has doubled since the last sweep.
class OwnObjects {
 public:
  const Value* find(const Value& re) const {
    if (entries_.empty()) return nullptr;
    auto it = entries_.find(re.last_index().id());
    return it != entries_.end() && it->second.re.alive() ? &it->second.own : nullptr;
  }
  const Value& insert(const Value& re) {
    if (entries_.size() >= 2 * swept_size_ + 64) sweep();
    auto [it, added] = entries_.insert_or_assign(
        re.last_index().id(), Entry{value_repr::Weak<std::uint64_t>(re.last_index()), make_object(OwnedPairs{})});
    return it->second.own;
  }

 private:
  void sweep() {
    std::erase_if(entries_, [](const auto& e) { return !e.second.re.alive(); });
    swept_size_ = entries_.size();
  }
  struct Entry {
    value_repr::Weak<std::uint64_t> re;
    Value own;
  };
  std::unordered_map<const void*, Entry> entries_;
  std::size_t swept_size_ = 0;
};

OwnObjects& own_objects() {
  thread_local OwnObjects TABLE;
  return TABLE;
}

// The members whose own or stored versions change what a search does: exec,
// the flags and the symbol methods.
constexpr std::string_view SEARCH_MEMBERS[] = {
    "exec",    "flags",      "global", "ignoreCase", "multiline", "dotAll",    "unicode",   "unicodeSets",
    "sticky",  "hasIndices", "source", "@@match",    "@@matchAll", "@@replace", "@@search", "@@split"};

bool list_shadows_search(const PropList& list) {
  for (std::string_view key : SEARCH_MEMBERS) {
    if (has_own_key(&list, key) || has_own_key(&list, "__get_" + std::string(key))) return true;
  }
  return false;
}

bool list_has_accessor(const PropList& list) {
  return std::any_of(list.begin(), list.end(), [](const Prop& p) {
    return p.first.view().starts_with("__get_") || p.first.view().starts_with("__set_");
  });
}

}  // namespace

RegExpPrototypeChanges regexp_prototype_changes() {
  // The answer depends only on which keys the list holds: a key added or
  // removed changes its size. The registered prototype is looked up again
  // only after the chain generation moved (registering a prototype moves it).
  thread_local value_repr::Weak<PropList> LIST;
  thread_local std::uint32_t GENERATION = 0;
  thread_local std::size_t SIZE = 0;
  thread_local RegExpPrototypeChanges ANSWER;
  value_repr::PropsRc props;
  if (GENERATION == value_repr::CHAIN_GENERATION) props = LIST.upgrade();
  if (!props) {
    const std::optional<Value> proto = builtin_prototype("RegExp");
    if (!proto || !proto->is_object()) return {};
    props = proto->props();
    GENERATION = value_repr::CHAIN_GENERATION;
    SIZE = SIZE_MAX;
  }
  const PropList& list = *props.borrow();
  if (LIST.designates(props) && list.size() == SIZE) return ANSWER;
  LIST = value_repr::Weak<PropList>(props);
  SIZE = list.size();
  ANSWER = {list_has_accessor(list), list_shadows_search(list)};
  return ANSWER;
}

std::uint64_t regexp_last_index(double d) {
  if (d >= 1.8446744073709552e19) return UINT64_MAX;
  return d > 0 ? static_cast<std::uint64_t>(d) : 0;
}

namespace {

constexpr std::string_view WRITTEN_LAST_INDEX = "__last_index__";

}  // namespace

void regexp_store_last_index(const Value& re, std::uint64_t index) {
  *re.last_index().borrow_mut() = index;
  if (const Value* own = own_objects().find(re)) {
    auto list = own->props().borrow_mut();
    auto it = std::find_if(list->begin(), list->end(), [](const Prop& p) { return p.first == WRITTEN_LAST_INDEX; });
    if (it != list->end()) list->erase(it);
  }
}

void regexp_write_last_index(const Value& re, const Value& written, double number) {
  const bool index = written.is_number() && number >= 0 && number <= 9007199254740991.0 &&
                     number == static_cast<double>(static_cast<std::uint64_t>(number)) && !std::signbit(number);
  if (index) return regexp_store_last_index(re, static_cast<std::uint64_t>(number));
  *re.last_index().borrow_mut() = regexp_last_index(number);
  obj_set(*regexp_own_object_made(re).props().borrow_mut(), WRITTEN_LAST_INDEX, written);
}

Value regexp_read_last_index(const Value& re) {
  if (const Value* own = own_objects().find(re)) {
    if (auto written = obj_get(*own, WRITTEN_LAST_INDEX)) return std::move(*written);
  }
  return Value::number(static_cast<double>(*re.last_index().borrow()));
}

namespace {

// EscapeRegExpPattern: a "/" outside a class and the line terminators written
// as escapes, so that the source reads back as a literal.
std::string escaped_source(std::string_view source) {
  if (source.empty()) return "(?:)";
  std::string out;
  bool in_class = false;
  for (std::size_t i = 0; i < source.size(); ++i) {
    const char c = source[i];
    if (c == '\\' && i + 1 < source.size()) {
      out += c;
      out += source[++i];
      continue;
    }
    if (c == '[') in_class = true;
    else if (c == ']') in_class = false;
    if (c == '/' && !in_class) out += "\\/";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (source.substr(i, 3) == "\u2028") out += "\\u2028", i += 2;
    else if (source.substr(i, 3) == "\u2029") out += "\\u2029", i += 2;
    else out += c;
  }
  return out;
}

}  // namespace

std::optional<Value> regexp_accessor_value(const Value& re, std::string_view name) {
  const regex::Regex& r = re.regex_rc().frozen();
  const auto has = [&](char letter) { return r.flags.find(letter) != std::string::npos; };
  if (name == "source") return Value::string(escaped_source(r.source));
  if (name == "flags") {
    // The letters given, in the order "dgimsuvy".
    std::string text;
    for (char letter : std::string_view("dgimsuvy"))
      text.append(static_cast<std::size_t>(std::count(r.flags.begin(), r.flags.end(), letter)), letter);
    return Value::string(std::move(text));
  }
  if (name == "global") return Value::boolean(r.global);
  if (name == "ignoreCase") return Value::boolean(r.ignore_case);
  if (name == "multiline") return Value::boolean(r.multiline);
  if (name == "dotAll") return Value::boolean(r.dot_all);
  if (name == "unicode") return Value::boolean(has('u'));
  if (name == "unicodeSets") return Value::boolean(has('v'));
  if (name == "sticky") return Value::boolean(r.sticky);
  if (name == "hasIndices") return Value::boolean(has('d'));
  return std::nullopt;
}

std::optional<Value> regexp_own_object(const Value& re) {
  if (re.kind() != ValueKind::Regex) return std::nullopt;
  if (const Value* own = own_objects().find(re)) return *own;
  return std::nullopt;
}

Value regexp_own_object_made(const Value& re) {
  if (const Value* own = own_objects().find(re)) return *own;
  return own_objects().insert(re);
}

bool regexp_is_plain(const Value& re) {
  if (re.kind() != ValueKind::Regex) return false;
  if (const Value* own = own_objects().find(re)) {
    const PropList& list = *own->props().borrow();
    if (has_own_key(&list, "__proto_override__") || list_shadows_search(list)) return false;
  }
  return !regexp_prototype_changes().search_members;
}

void record_last_match(const RcStr& subject, const regex::RegexMatch& match) {
  LAST_MATCH.subject = subject;
  LAST_MATCH.match.start = match.start;
  LAST_MATCH.match.end = match.end;
  LAST_MATCH.match.captures.assign(match.captures.begin(), match.captures.end());
  LAST_MATCH.any = true;
}

std::optional<Value> regexp_static(std::string_view name) {
  const auto is = [&](std::string_view a, std::string_view b) { return name == a || name == b; };
  const bool known = (name.size() == 2 && name[0] == '$' && name[1] >= '1' && name[1] <= '9') ||
                     is("lastMatch", "$&") || is("leftContext", "$`") || is("rightContext", "$'") ||
                     is("input", "$_") || is("lastParen", "$+");
  if (!known) return std::nullopt;
  if (!LAST_MATCH.any) return Value::string("");
  if (is("input", "$_")) return Value::string(LAST_MATCH.subject);
  const std::u32string& chars = subject_chars(LAST_MATCH.subject);
  const regex::RegexMatch& m = LAST_MATCH.match;
  const auto part = [&](std::uint64_t from, std::uint64_t to) {
    from = std::min<std::uint64_t>(from, chars.size());
    return Value::string(span_text(chars, from, std::max(from, std::min<std::uint64_t>(to, chars.size()))));
  };
  const auto group = [&](std::size_t i) {
    if (i >= m.captures.size() || !m.captures[i]) return Value::string("");
    return part(m.captures[i]->first, m.captures[i]->second);
  };
  if (name[0] == '$' && name[1] >= '1' && name[1] <= '9') return group(static_cast<std::size_t>(name[1] - '1'));
  if (is("lastMatch", "$&")) return part(m.start, m.end);
  if (is("leftContext", "$`")) return part(0, m.start);
  if (is("rightContext", "$'")) return part(m.end, chars.size());
  return m.captures.empty() ? Value::string("") : group(m.captures.size() - 1);
}

namespace {

// EncodeForRegExpEscape (ECMAScript 2026, 22.2.5.1.1): one character of RegExp.escape.
void append_escaped(std::string& out, char32_t c) {
  static constexpr std::u32string_view SYNTAX = U"^$\\.*+?()[]{}|/";
  static constexpr std::u32string_view CONTROLS = U"\t\n\v\f\r";
  static constexpr std::u32string_view PUNCTUATORS = U",-=<>#&!%:;@~'`\"";
  const auto hex = [&](std::uint32_t v, int digits) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += DIGITS[(v >> shift) & 15];
  };
  if (SYNTAX.find(c) != std::u32string_view::npos) {
    out += '\\';
    core_base::append_utf8(out, c);
  } else if (const std::size_t control = CONTROLS.find(c); control != std::u32string_view::npos) {
    out += '\\';
    out += "tnvfr"[control];
  } else if (PUNCTUATORS.find(c) != std::u32string_view::npos || c == 0xFEFF || c == 0x2028 || c == 0x2029 ||
             text_units::is_high_surrogate(c) || text_units::is_low_surrogate(c) ||
             regex::unicode_prop_matches("Space_Separator", c)) {
    if (c <= 0xFF) {
      out += "\\x";
      hex(c, 2);
    } else if (c <= 0xFFFF) {
      out += "\\u";
      hex(c, 4);
    } else {
      out += "\\u";
      hex(0xD800 + ((c - 0x10000) >> 10), 4);
      out += "\\u";
      hex(0xDC00 + ((c - 0x10000) & 0x3FF), 4);
    }
  } else {
    text_units::append(out, c);
  }
}

}  // namespace

NativeResult regexp_escape(const Value&, std::span<const Value> args) {
  if (args.empty() || !args[0].is_str()) return std::unexpected(error_value("TypeError", "RegExp.escape requires a string"));
  return guard_allocation("Invalid string length", [&]() -> NativeResult {
    const std::u32string chars = text_units::to_code_points(args[0].str().view());
    std::string out;
    for (std::size_t i = 0; i < chars.size(); ++i) {
      // A leading digit or ASCII letter would join what precedes the text.
      if (i == 0 && chars[0] < 0x80 && core_base::is_ascii_alnum(chars[0])) {
        out += "\\x";
        out += "0123456789abcdef"[chars[0] >> 4];
        out += "0123456789abcdef"[chars[0] & 15];
      } else {
        append_escaped(out, chars[i]);
      }
    }
    return Value::string(std::move(out));
  });
}

NativeResult make_regex(std::span<const Value> args, bool constructing) {
  const bool from_regex = !args.empty() && args[0].kind() == ValueKind::Regex;
  const bool no_flags = args.size() < 2 || args[1].is_undefined();
  if (from_regex && no_flags && !constructing) return args[0];
  return guard_allocation("Out of memory", [&]() -> NativeResult {
    // A RegExp argument gives its source, and its flags unless others are given.
    const std::string pattern = from_regex                                ? args[0].regex_rc().frozen().source
                                : args.empty() || args[0].is_undefined() ? std::string()
                                                                          : args[0].display_string();
    const std::string flags = !no_flags     ? args[1].display_string()
                              : from_regex ? args[0].regex_rc().frozen().flags
                                           : std::string();
    auto re = regex::Regex::parse(pattern, flags);
    if (!re) return std::unexpected(error_value("SyntaxError", regex::syntax_error_text(pattern, flags, re.error())));
    return Value::regex(RegexRc::make(std::move(*re)), value_repr::LastIndexRc::make(0));
  });
}

namespace {

// The TypeError of a RegExp method called on something else, naming the
// receiver as node does: a primitive or array by its text, an object as #<Class>.
NativeResult incompatible_receiver(std::string_view method, const Value& self) {
  const std::string shown = self.is_object() ? "#<" + object_class_of(self) + ">"
                            : self.is_array() ? std::string("[object Array]")
                                              : self.display_string();
  return std::unexpected(error_value(
      "TypeError", "Method RegExp.prototype." + std::string(method) + " called on incompatible receiver " + shown));
}

}  // namespace

NativeResult regexp_exec(const Value& self, std::span<const Value> args) {
  if (self.kind() != ValueKind::Regex) return incompatible_receiver("exec", self);
  return guard_allocation("Out of memory", [&]() -> NativeResult {
    ExecOutcome r = run_exec(self, args);
    if (!r.gave_up.empty()) return std::unexpected(error_value("RangeError", r.gave_up));
    if (!r.match) return Value::null();
    return match_array(Value::string(r.subject), subject_chars(r.subject), *r.match, self.regex_rc().frozen().names);
  });
}

NativeResult regexp_to_string(const Value& self, std::span<const Value>) {
  const bool object = self.is_object() || self.is_function() || self.is_array() || self.kind() == ValueKind::Regex;
  if (!object)
    return std::unexpected(error_value(
        "TypeError", "RegExp.prototype.toString requires that 'this' be an Object"));
  const Value source = get_member(self, "source"), flags = get_member(self, "flags");
  return Value::string("/" + source.display_string() + "/" + flags.display_string());
}

NativeResult regexp_test(const Value& self, std::span<const Value> args) {
  if (self.kind() != ValueKind::Regex) return incompatible_receiver("test", self);
  return guard_allocation("Out of memory",
                          [&]() -> NativeResult {
                            ExecOutcome r = run_exec(self, args);
                            if (!r.gave_up.empty()) return std::unexpected(error_value("RangeError", r.gave_up));
                            return Value::boolean(r.match.has_value());
                          });
}

Value regex_match_array(std::string_view input, const regex::RegexMatch& match,
                        const std::vector<std::pair<std::string, std::uint64_t>>& names) {
  const std::u32string chars = text_units::to_unit_chars(input);
  return match_array(Value::string(input), chars, match, names);
}

Value regex_match_array(const Value& input, std::u32string_view chars, const regex::RegexMatch& match,
                        const std::vector<std::pair<std::string, std::uint64_t>>& names) {
  return match_array(input, chars, match, names);
}

}  // namespace core_js::vm
