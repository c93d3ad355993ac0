// RegExp values: the constructor body, exec and test, and match arrays whose
// index, input and groups live beside them in MATCH_META.
#include <algorithm>
#include <string>

#include "core_base/utf8.h"
#include "core_js/front/text_units.h"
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
  if (uses_last_index) *self.last_index().borrow_mut() = m ? m->end : 0;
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
    if (!re) return std::unexpected(error_value("SyntaxError", "Invalid regular expression: " + re.error()));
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
