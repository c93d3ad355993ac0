// Intrinsics: String replacement, Object key listings and JSON.
#include <algorithm>
#include <cmath>

#include "core_base/utf8.h"
#include "core_js/front/text_units.h"
#include "core_js/builtins/json.h"
#include "core_js/builtins/member_access.h"
#include "core_js/builtins/natives.h"
#include "core_js/regex/regex.h"
#include "../builtins/builtins_internal.h"
#include "hof.h"

namespace core_js::vm {

namespace {

// `args` is taken by value so the vector lives until the call returns, as the span handed to the
// VM only views it. Replacement functions are called with an empty Value as `this`; a
// Symbol.replace method gets the pattern.
ExecResult call_with(Vm& vm, std::span<const Op> ops, const Value& fn, Value this_value, std::vector<Value> args) {
  return vm.call(ops, fn, std::move(this_value), std::span<const Value>(args));
}

// ---- replace and replaceAll -----------------------------------------------

std::string text_of(std::u32string_view chars, std::uint64_t from, std::uint64_t to) {
  // `from` and `to` bound a half-open range of units, whereas substr wants a count. `from` may
  // equal the size, giving empty text, but must not exceed it, or substr throws.
  return text_units::from_chars(chars.substr(from, to - from));
}

// The replacement text of one regular-expression match, its "$" forms expanded.
std::string expand_template(std::u32string_view tmpl, std::u32string_view subject, const regex::RegexMatch& m,
                            const regex::Regex& re) {
  auto group_text = [&](std::uint64_t n) -> std::string {
    // Zero is tested first, since `n - 1` would wrap around for an unsigned `n`. A group that took
    // no part in the match gives empty text.
    if (n == 0 || n > m.captures.size() || !m.captures[n - 1]) return {};
    return text_of(subject, m.captures[n - 1]->first, m.captures[n - 1]->second);
  };
  std::string out;
  for (std::size_t i = 0; i < tmpl.size(); ++i) {
    const char32_t c = tmpl[i];
    const char32_t next = i + 1 < tmpl.size() ? tmpl[i + 1] : 0;
    // A "$" in last place has nothing to combine with, so it is copied like an ordinary character.
    if (c != U'$' || i + 1 >= tmpl.size()) {
      text_units::append(out, c);
      continue;
    }
    if (next == U'$') {
      out += '$';
      ++i;
    } else if (next == U'&') {
      out += text_of(subject, m.start, m.end);
      ++i;
    } else if (next >= U'1' && next <= U'9') {
      out += group_text(next - U'0');
      ++i;
    } else if (next == U'<' && tmpl.find(U'>', i + 2) != std::u32string_view::npos) {
      // For "$<y>" with `i` at 0, `close` is 3 and the name is the one unit from index 2. Without
      // a closing ">", the branch is not entered and "$<" stays literal.
      const std::size_t close = tmpl.find(U'>', i + 2);
      const std::string name = text_units::from_chars(tmpl.substr(i + 2, close - i - 2));
      // Of groups sharing the name, the one that took part in the match.
      for (const auto& [group_name, number] : re.names)
        if (group_name == name && number <= m.captures.size() && m.captures[number - 1]) {
          out += group_text(number);
          break;
        }
      // Leaves `i` on the ">", which the loop's own increment then passes. A name with no
      // participating group thus adds nothing, but its "$<...>" is still consumed.
      i = close;
    } else {
      // Only the "$" is written here; the character after it is handled by the next turn of the
      // loop.
      out += '$';
    }
  }
  return out;
}

// The groups object of a match: each name with the text of its group that
// took part in the match (undefined when none did).
Value named_groups(std::u32string_view subject, const regex::RegexMatch& m, const regex::Regex& re) {
  SharedPairs pairs;
  for (const auto& [name, number] : re.names) {
    const regex::Span group = number <= m.captures.size() ? m.captures[number - 1] : regex::Span();
    const Value text = group ? Value::string(text_of(subject, group->first, group->second)) : Value();
    // Several groups may share a name. The first one fixes the place in the list, and a later one
    // overwrites the text only if it matched, so an unmatched alternative never erases a found
    // text.
    auto same = std::find_if(pairs.begin(), pairs.end(), [&](const auto& p) { return p.first.view() == name; });
    if (same == pairs.end()) pairs.emplace_back(RcStr(name), text);
    else if (group) same->second = text;
  }
  return make_object(std::move(pairs));
}

// Works in two passes: collect the matches, then build the output from the gaps between them and
// their replacements. `all` forces a global search even if the pattern's own flag is unset. Match
// offsets count units of `subject`, not bytes of `subject_text`.
ExecResult replace_regex(Vm& vm, std::span<const Op> ops, const std::string& subject_text, const Value& pattern,
                         const Value& replacement, bool all) {
  const regex::Regex& re = pattern.regex_rc().frozen();
  const bool global = all || re.global;
  const std::u32string subject = text_units::to_unit_chars(subject_text);
  const bool is_fn = is_callable(replacement);
  const std::u32string tmpl = is_fn ? std::u32string() : text_units::to_unit_chars(replacement.display_string());
  // Every match is found before the first replacement runs, so a replacement
  // function sees the legacy statics (RegExp.$1) of the last one, as in other engines.
  std::vector<regex::RegexMatch> matches;
  for (std::uint64_t pos = 0; pos <= subject.size();) {
    auto found = re.find_at_units(subject, pos);
    if (!found) return std::unexpected(error_of("RangeError", found.error()));
    if (!*found) break;
    // An empty match ends where it began, so the next search must start one unit further on or it
    // would find the same match forever.
    pos = (*found)->end + ((*found)->start == (*found)->end ? 1 : 0);
    matches.push_back(std::move(**found));
    if (!global) break;
  }
  if (!matches.empty()) record_last_match(RcStr(subject_text), matches.back());
  std::string out;
  std::uint64_t at = 0;
  const Value whole = is_fn && !matches.empty() ? Value::string(subject_text) : Value();  // one copy for every call
  for (const regex::RegexMatch& m : matches) {
    out += text_of(subject, at, m.start);
    if (is_fn) {
      // The argument order is fixed by the language: matched text, each capture (undefined if it
      // took no part), offset, whole subject, and a groups object only if the pattern has named
      // groups.
      std::vector<Value> args{Value::string(text_of(subject, m.start, m.end))};
      for (const regex::Span& g : m.captures)
        args.push_back(g ? Value::string(text_of(subject, g->first, g->second)) : Value());
      args.push_back(Value::number(static_cast<double>(m.start)));
      args.push_back(whole);
      if (!re.names.empty()) args.push_back(named_groups(subject, m, re));
      ExecResult r = call_with(vm, ops, replacement, Value(), std::move(args));
      // A throwing replacement function ends the whole operation, and the output built so far is
      // dropped.
      if (!r) return r;
      r->display(out);
    } else {
      out += expand_template(tmpl, subject, m, re);
    }
    at = m.end;
  }
  out += text_of(subject, at, subject.size());
  return Value::string(std::move(out));
}

// Replaces every "from" in `text` by "to".
std::string replace_every(std::string_view text, std::string_view from, std::string_view to) {
  // `from` must not be empty: find would then hit at `at` again and again without advancing.
  // Inserted text is not searched again, as the scan runs over `text` and not over `out`.
  std::string out;
  std::size_t at = 0;
  for (std::size_t hit; (hit = text.find(from, at)) != std::string_view::npos; at = hit + from.size()) {
    out.append(text.substr(at, hit - at));
    out.append(to);
  }
  out.append(text.substr(at));
  return out;
}

// Searches and slices by byte offset in the stored text, unlike the regular-expression path, and
// converts to units only for the offset a replacement function receives.
ExecResult replace_text(Vm& vm, std::span<const Op> ops, const std::string& subject, const Value& pattern,
                        const Value& replacement, bool all) {
  const std::string needle = pattern.display_string();
  const bool is_fn = is_callable(replacement);
  const std::string fixed =
      is_fn ? std::string() : replace_every(replace_every(replacement.display_string(), "$&", needle), "$$", "$");
  // Where the needle is found; the empty text is found before every character
  // and at the end.
  std::vector<std::size_t> hits;
  if (needle.empty()) {
    for (std::size_t pos = 0;;) {
      // The position is recorded before the end test, so the end of the text counts as a hit too:
      // replaceAll on "ab" records 0, 1 and 2. decode_at moves `pos` past a whole character, so
      // nothing is inserted inside a multi-byte sequence.
      hits.push_back(pos);
      if (!all || pos >= subject.size()) break;
      text_units::decode_at(subject, pos);
    }
  } else {
    // Resuming behind the whole needle keeps hits from overlapping: "aa" in "aaa" is found at 0
    // only, as the next search starts at 2.
    for (std::size_t hit = subject.find(needle); hit != std::string::npos;
         hit = subject.find(needle, hit + needle.size())) {
      hits.push_back(hit);
      if (!all) break;
    }
  }
  std::string out;
  std::size_t at = 0;
  for (const std::size_t hit : hits) {
    out.append(subject, at, hit - at);
    if (is_fn) {
      // Script counts offsets in units, not bytes. For "-" in "é-" the hit is at byte 2, but the
      // function is given 1.
      const double chars = static_cast<double>(text_units::unit_length(std::string_view(subject).substr(0, hit)));
      ExecResult r =
          call_with(vm, ops, replacement, Value(), {Value::string(needle), Value::number(chars), Value::string(subject)});
      if (!r) return r;
      r->display(out);
    } else {
      out += fixed;
    }
    at = hit + needle.size();
  }
  out.append(subject, at, std::string::npos);
  return Value::string(std::move(out));
}

// Kinds whose members are looked up, and whose conversion to text goes through the VM. Arrays,
// functions and regular expressions are tested separately from plain objects.
bool pattern_is_object(const Value& v) {
  return v.is_object() || v.is_function() || v.is_array() || v.kind() == value_access::ValueKind::Regex;
}

// A member of the pattern as script reads it, data members further along an
// object's prototype chain included.
ExecResult pattern_member(Vm& vm, std::span<const Op> ops, const Value& pattern, std::string_view key) {
  ExecResult found = vm.get_live(ops, pattern, key);
  // Only a plain object that yielded undefined takes the extra walk up its prototype chain; an
  // error from the first read is returned as it is.
  if (found && found->is_undefined() && pattern.is_object()) {
    if (auto inherited = proto_chain_lookup(pattern, key)) return std::move(*inherited);
  }
  return found;
}

// ToString as script sees it: objects convert through their own methods.
ExecResult text_value(Vm& vm, std::span<const Op> ops, const Value& v) {
  if (v.is_str()) return v;
  if (v.kind() == value_access::ValueKind::Symbol)
    return std::unexpected(error_of("TypeError", "Cannot convert a Symbol value to a string"));
  // Primitives have no methods of their own to consult, so they are converted directly. The VM
  // conversion below may run script and may throw.
  if (!pattern_is_object(v)) return Value::string(v.display_string());
  return vm.to_string_vm(ops, v);
}

// replaceAll's check of a regular-expression pattern (one that says so through
// Symbol.match, or a RegExp): its flags must hold "g".
std::optional<Value> non_global_refusal(Vm& vm, std::span<const Op> ops, const Value& pattern) {
  // An empty optional means the pattern may be used; a value is the error to throw, whether raised
  // by a member read or made here. A defined Symbol.match overrides the kind: a RegExp with it set
  // to false passes unchecked, while an object with it set to true must have "g" in its flags.
  ExecResult marker = pattern_member(vm, ops, pattern, "@@match");
  if (!marker) return std::move(marker.error());
  const bool is_regexp =
      marker->is_undefined() ? pattern.kind() == value_access::ValueKind::Regex : marker->truthy();
  if (!is_regexp) return std::nullopt;
  ExecResult flags = pattern_member(vm, ops, pattern, "flags");
  if (!flags) return std::move(flags.error());
  if (flags->is_nullish()) return error_of("TypeError", "Cannot convert undefined or null to object");
  if (flags->display_string().find('g') != std::string::npos) return std::nullopt;
  return error_of("TypeError", "String.prototype.replaceAll called with a non-global RegExp argument");
}

// String.prototype.replace and replaceAll: an object pattern's Symbol.replace
// method does the replacing. A RegExp whose members are all the built-in ones
// (and that reads no lastIndex, being not sticky) is searched natively, which
// gives what its Symbol.replace would.
ExecResult string_replace(Vm& vm, std::span<const Op> ops, bool all, const Value& self, std::span<const Value> args) {
  if (self.is_nullish())
    return std::unexpected(error_of("TypeError", std::string("String.prototype.") + (all ? "replaceAll" : "replace") +
                                                     " called on null or undefined"));
  const Value pattern = arg(args, 0), replacement = arg(args, 1);
  const bool native_regexp = pattern.kind() == value_access::ValueKind::Regex && regexp_is_plain(pattern) &&
                             !pattern.regex_rc().frozen().sticky;
  if (pattern_is_object(pattern)) {
    if (all) {
      if (auto refused = non_global_refusal(vm, ops, pattern)) return std::unexpected(std::move(*refused));
    }
    // Skipping the lookup is sound only for a plain RegExp. For other objects a missing or null
    // Symbol.replace is no error: control falls through and the pattern is searched for as text.
    if (!native_regexp) {
      ExecResult replacer = pattern_member(vm, ops, pattern, "@@replace");
      if (!replacer) return replacer;
      if (!replacer->is_nullish()) {
        if (!is_callable(*replacer))
          return std::unexpected(error_of("TypeError", "Symbol.replace method of the pattern is not a function"));
        // The method gets `self` and `replacement` unconverted, since converting them is its own
        // business.
        return call_with(vm, ops, *replacer, pattern, {self, replacement});
      }
    }
  }
  // Conversions run in the order subject, pattern, replacement. Each may call script, so changing
  // the order would be visible to it.
  ExecResult subject = text_value(vm, ops, self);
  if (!subject) return subject;
  if (native_regexp) {
    return guard_allocation("Invalid string length", [&]() -> ExecResult {
      ExecResult r = replace_regex(vm, ops, subject->display_string(), pattern, replacement, all);
      // A global search ends with lastIndex 0, as its last failing exec leaves it.
      if (r && pattern.regex_rc().frozen().global) regexp_store_last_index(pattern, 0);
      return r;
    });
  }
  ExecResult needle = text_value(vm, ops, pattern);
  if (!needle) return needle;
  Value with = replacement;
  // A function is kept as it is, to be called once per hit; anything else becomes text once,
  // before the search.
  if (!is_callable(with)) {
    ExecResult text = text_value(vm, ops, with);
    if (!text) return text;
    with = std::move(*text);
  }
  return guard_allocation("Invalid string length", [&]() -> ExecResult {
    return replace_text(vm, ops, subject->display_string(), *needle, with, all);
  });
}

// ---- JSON -------------------------------------------------------------------

// The indentation of JSON.stringify's third argument.
std::string indent_of(std::span<const Value> args) {
  if (args.size() < 3) return {};
  const Value& space = args[2];
  if (space.is_str()) {
    const std::u32string chars = text_units::to_unit_chars(space.str().view());
    return text_units::from_chars(std::u32string_view(chars).substr(0, std::min<std::size_t>(chars.size(), 10)));
  }
  // NaN fails this comparison and gives no indentation, as does 0.5. The cap is applied before the
  // cast, so infinity cannot overflow it: 2.7 gives two spaces and 25 gives ten.
  if (space.is_number() && space.as_number() >= 1)
    return std::string(static_cast<std::size_t>(std::min(std::trunc(space.as_number()), 10.0)), ' ');
  return {};
}

ExecResult json_stringify(Vm& vm, std::span<const Op> ops, std::span<const Value> args) {
  Value value = arg(args, 0);
  const std::string gap = indent_of(args);
  // Accessors are resolved first, as this can run script and throw. A result of neither kind below
  // leaves `value` as it was.
  DeepRewrite resolved = vm.resolve_accessors_deep(ops, value, 0);
  if (resolved.kind == DeepRewrite::Kind::Threw) return std::unexpected(std::move(resolved.value));
  if (resolved.kind == DeepRewrite::Kind::Replaced) value = std::move(resolved.value);
  const Value replacer = arg(args, 1);
  if (is_callable(replacer)) {
    ExecResult r = vm.json_apply_replacer(ops, Value::string(""), value, replacer);
    if (!r) return r;
    value = std::move(*r);
  } else if (replacer.is_array()) {
    std::vector<std::string> keys;
    // Listed keys are compared as text, so the number 1 selects the member "1".
    for (const Value& k : *replacer.array_data().borrow()) keys.push_back(k.display_string());
    value = json_filter_keys(value, keys);
  }
  auto text = guard_allocation("Invalid string length", [&] { return json_stringify_indent(value, gap, 0); });
  if (!text) return std::unexpected(std::move(text.error()));
  // An empty inner optional is not an error: the value has no JSON form, as with undefined or a
  // function, and the result is undefined.
  if (!*text) return Value();
  return Value::string(std::move(**text));
}

ExecResult json_parse_hof(Vm& vm, std::span<const Op> ops, std::span<const Value> args) {
  if (arg(args, 0).kind() == value_access::ValueKind::Symbol)
    return std::unexpected(type_error("Cannot convert a Symbol value to a string"));
  ExecResult text = vm.to_string_vm(ops, arg(args, 0));
  if (!text) return text;
  NativeResult parsed = json_parse(text->str().view());
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  const Value reviver = arg(args, 1);
  // A reviver that is not callable is ignored, and the parsed value is returned unchanged.
  if (!is_callable(reviver)) return parsed;
  return vm.json_apply_replacer(ops, Value::string(""), *parsed, reviver);
}

// Keys, values and entries are built from one list of pairs, which keeps their order in step. For
// {a: 1} the results are ["a"], [1] and [["a", 1]].
ExecResult object_listing(Vm& vm, std::span<const Op> ops, Hof id, std::span<const Value> args) {
  auto entries = vm.own_entries_live(ops, arg(args, 0));
  if (!entries) return std::unexpected(std::move(entries.error()));
  if (const Globals* table = global_table_of(arg(args, 0))) {
    // The global object lists the vars, functions and assigned names of scripts
    // after what is stored on it.
    for (std::string& name : table->enumerable_names()) {
      // A name already stored on the object keeps its place and value. The search also covers
      // names added in earlier turns, so none is listed twice.
      const bool listed =
          std::any_of(entries->begin(), entries->end(), [&](const Prop& p) { return p.first.view() == name; });
      // The result of find is used without a test, so enumerable_names must give only names
      // present in the table.
      if (!listed) entries->emplace_back(RcStr(name), table->find(name)->second);
    }
  }
  std::vector<Value> out;
  out.reserve(entries->size());
  for (Prop& e : *entries) {
    if (id == Hof::ObjectKeys) out.push_back(Value::string(e.first));
    else if (id == Hof::ObjectValues) out.push_back(std::move(e.second));
    else out.push_back(Value::array({Value::string(e.first), std::move(e.second)}));
  }
  return Value::array(std::move(out));
}

}  // namespace

// Only the two string functions use `self`; the others work on their arguments. An id added to
// this family needs a case here, or it ends in hof_unsupported.
ExecResult run_text_hof(Vm& vm, std::span<const Op> ops, Hof id, Value self, std::span<const Value> args) {
  switch (id) {
    case Hof::StrReplace:
    case Hof::StrReplaceAll: return string_replace(vm, ops, id == Hof::StrReplaceAll, self, args);
    case Hof::ObjectKeys:
    case Hof::ObjectValues:
    case Hof::ObjectEntries:
      return object_listing(vm, ops, id, args);
    case Hof::JsonStringify:
      return json_stringify(vm, ops, args);
    case Hof::JsonParse:
      return json_parse_hof(vm, ops, args);
    default:
      return hof_unsupported(id);
  }
}

}  // namespace core_js::vm
