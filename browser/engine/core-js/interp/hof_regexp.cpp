// Intrinsics: String.prototype.match, matchAll, search and split, which hand an
// object argument to its own Symbol.match (...) method, and the RegExp.prototype
// symbol methods. Those run over any object through its `exec`, `flags` and
// `lastIndex` as script sees them; a RegExp value whose exec, flags and
// constructor are the built-in ones takes the native searches instead, which
// give the same answers without building a match array per step.
#include <algorithm>
#include <cmath>

#include "core_js/front/text_units.h"
#include "core_js/builtins/iterator_helpers.h"
#include "core_js/builtins/member_access.h"
#include "core_js/builtins/natives.h"
#include "core_js/builtins/string_natives.h"
#include "core_js/regex/regex.h"
#include "core_js/values/regexp_intrinsics.h"
#include "../builtins/builtins_internal.h"
#include "hof.h"
#include "run.h"

namespace core_js::vm {

// The steps have a namespace of their own: unity batches put this file beside
// others with helpers of the same names.
namespace {
namespace regexp_steps {

using value_access::ValueKind;

using Args = std::vector<Value>;

// Plain objects, functions, arrays and RegExp values are separate kinds of Value, so each is asked
// for here. Every other value counts as a primitive: it fails the receiver checks below and is not
// searched for a symbol method.
bool is_object_like(const Value& v) {
  return v.is_object() || v.is_function() || v.is_array() || v.kind() == ValueKind::Regex;
}

// The arguments come in by value so that the span handed to vm.call points at storage that lives
// until the call returns.
ExecResult call_with(Vm& vm, std::span<const Op> ops, const Value& fn, Value self, Args args) {
  return vm.call(ops, fn, std::move(self), std::span<const Value>(args));
}

// Builds the script error as an unexpected, which converts to whatever expected type the caller
// returns, so one helper serves functions that give a Value, a string, a number or nothing.
std::unexpected<Value> fail(std::string_view kind, std::string_view text) {
  return std::unexpected(error_of(kind, text));
}

// ToString as script sees it: a symbol is refused, objects convert through
// their own methods.
std::expected<std::string, Value> text_of(Vm& vm, std::span<const Op> ops, const Value& v) {
  if (v.kind() == ValueKind::Symbol) return fail("TypeError", "Cannot convert a Symbol value to a string");
  // A string is copied out directly; other values go through to_string_vm, which may run script
  // and may throw, so callers must check the result before going on.
  if (v.is_str()) return std::string(v.str().view());
  ExecResult r = vm.to_string_vm(ops, v);
  if (!r) return std::unexpected(std::move(r.error()));
  return r->display_string();
}

// ToNumber of a value that may be an object with its own conversions.
std::expected<double, Value> number_of(Vm& vm, std::span<const Op> ops, const Value& v) {
  if (v.kind() == ValueKind::Symbol) return fail("TypeError", "Cannot convert a Symbol value to a number");
  // A primitive needs no script to convert. An object goes through to_primitive_vm first, and what
  // its own conversion returns may again be a symbol, hence the second check below.
  if (!is_object_like(v)) return v.to_number();
  ExecResult p = vm.to_primitive_vm(ops, v, "number");
  if (!p) return std::unexpected(std::move(p.error()));
  if (p->kind() == ValueKind::Symbol) return fail("TypeError", "Cannot convert a Symbol value to a number");
  return p->to_number();
}

// Turns a script value into a usable length or index. NaN, zero and negatives give 0, fractions
// are cut (2.7 gives 2) and large values, Infinity included, stop at 2^53 - 1. Callers rely on
// that range when they cast the result to uint64_t, since casting a negative or huge double would
// be undefined.
std::expected<double, Value> length_of(Vm& vm, std::span<const Op> ops, const Value& v) {
  auto n = number_of(vm, ops, v);
  if (!n) return n;
  if (std::isnan(*n) || *n <= 0) return 0.0;
  return std::min(std::trunc(*n), 9007199254740991.0);
}

// A property write that runs a setter or a proxy's trap; lastIndex of a RegExp
// value is its own slot, its other members live on its own-property object.
std::expected<void, Value> put(Vm& vm, std::span<const Op> ops, const Value& o, std::string_view key, const Value& v) {
  if (o.kind() == ValueKind::Regex) {
    // Members other than lastIndex are written by a second call of put on the own-property object,
    // which then takes the ordinary path below, setters included.
    if (key != "lastIndex") return put(vm, ops, regexp_own_object_made(o), key, v);
    auto d = number_of(vm, ops, v);
    if (!d) return std::unexpected(std::move(d.error()));
    regexp_write_last_index(o, v, *d);
    return {};
  }
  // An engaged result means the write has been dealt with, either done or thrown, so the setter
  // lookup and the plain store must not run after it.
  if (auto r = vm.proxy_set(ops, o, key, v)) {
    if (!*r) return std::unexpected(std::move(r->error()));
    return {};
  }
  if (!o.is_object()) return {};
  // Setters are stored under the key with a "__set_" prefix and are looked up along the prototype
  // chain, so an inherited setter runs with o as its receiver instead of a data member being made
  // on o.
  const std::string setter_key = "__set_" + std::string(key);
  if (auto setter = Vm::get_method_deep(o, setter_key)) {
    ExecResult r = call_with(vm, ops, *setter, o, {v});
    if (!r) return std::unexpected(std::move(r.error()));
    return {};
  }
  obj_set(*o.props().borrow_mut(), key, v);
  return {};
}

// Equality as symbol_search needs it: NaN equals NaN, and 0 differs from -0. With plain strict
// equality a lastIndex of -0 would pass for 0 and not be reset, and one holding NaN would look
// changed every time.
bool same_value(const Value& a, const Value& b) {
  if (a.is_number() && b.is_number()) {
    const double x = a.as_number(), y = b.as_number();
    if (std::isnan(x) || std::isnan(y)) return std::isnan(x) && std::isnan(y);
    return x == y && std::signbit(x) == std::signbit(y);
  }
  return a.strict_equals(b);
}

// The property read used throughout these steps. It tries array elements first, then get_live,
// which may run a getter, then the prototype chain for plain objects. A returned undefined can
// mean either a missing member or one that holds undefined.
ExecResult get(Vm& vm, std::span<const Op> ops, const Value& o, std::string_view key) {
  // An array's elements by index (a match array from exec).
  if (o.is_array() && !key.empty() && key.find_first_not_of("0123456789") == std::string_view::npos &&
      key.size() < 10) {
    // At most nine digits get this far, so stoul cannot overflow even a 32-bit unsigned long. The
    // borrow of the elements ends with this block, before get_live can run script that might
    // change the array. An index past the end falls through to the ordinary lookup.
    const std::size_t i = std::stoul(std::string(key));
    auto elements = o.array_data().borrow();
    if (i < elements->size()) return (*elements)[i];
  }
  ExecResult found = vm.get_live(ops, o, key);
  // A data member further along an object's prototype chain.
  if (found && found->is_undefined() && o.is_object()) {
    if (auto inherited = proto_chain_lookup(o, key)) return std::move(*inherited);
  }
  return found;
}

// RegExpExec: the object's own exec when callable (its result must be an object
// or null), else the built-in exec of a RegExp value.
ExecResult regexp_exec_of(Vm& vm, std::span<const Op> ops, const Value& rx, const Value& subject) {
  // exec is read anew for every match, so a script that replaces it midway through a loop is seen
  // at the next step. A throwing getter ends the operation here.
  ExecResult exec = get(vm, ops, rx, "exec");
  if (!exec) return exec;
  if (is_callable(*exec)) {
    ExecResult r = call_with(vm, ops, *exec, rx, {subject});
    if (!r) return r;
    if (!r->is_null() && !is_object_like(*r)) return fail("TypeError", "exec result must be an object or null");
    return r;
  }
  // Reached when exec is missing or not callable. A RegExp value can still use the built-in
  // search; any other object has nothing to fall back on and is refused.
  if (rx.kind() != ValueKind::Regex)
    return fail("TypeError", "Method RegExp.prototype.exec called on incompatible receiver");
  const Value arg[] = {subject};
  NativeResult r = regexp_exec(rx, arg);
  if (!r) return std::unexpected(std::move(r.error()));
  return std::move(*r);
}

// The code units of a subject, for AdvanceStringIndex and the pieces of split.
std::uint64_t advance(std::u32string_view units, std::uint64_t index, bool unicode) {
  // The bounds test comes first, so units[index + 1] is not read past the end, and an index
  // already beyond the subject is still moved on by one. For a subject made of a surrogate pair
  // and "a", index 0 goes to 2 in unicode mode and to 1 otherwise.
  if (!unicode || index + 1 >= units.size()) return index + 1;
  return text_units::is_high_surrogate(units[index]) && text_units::is_low_surrogate(units[index + 1]) ? index + 2
                                                                                                     : index + 1;
}

// The text of the half-open range [from, to) in code units. Callers keep from <= to and from <=
// units.size(); substr throws when from is past the end.
Value piece(std::u32string_view units, std::uint64_t from, std::uint64_t to) {
  return Value::string(text_units::from_chars(units.substr(from, to - from)));
}

// Whether a RegExp value answers with the built-in exec and flags, so that the
// native searches give what the generic steps would.
bool plain_regexp(const Value& rx) { return regexp_is_plain(rx); }

// Recognises the global RegExp by a marker key among its own properties, which is read without
// running any script.
bool is_regexp_global(const Value& v) {
  return v.is_object() && has_own_key(&*v.props().borrow(), "__regexp_statics__");
}

// Whether a script constructor extends the global RegExp, whose Symbol.species
// getter answers the constructor it is read on.
bool extends_regexp(const Value& ctor) {
  Value link = ctor;
  // Follows the extends links from class to base class. The limit of 64 steps makes the walk end
  // even if the links form a circle; a longer chain counts as not extending RegExp.
  for (int hops = 0; hops < 64 && link.is_function(); ++hops) {
    std::optional<Value> base = function_heritage(link);
    if (!base) return false;
    if (is_regexp_global(*base)) return true;
    link = std::move(*base);
  }
  return false;
}

// SpeciesConstructor(rx, %RegExp%): nothing for the default constructor.
std::expected<std::optional<Value>, Value> species_of(Vm& vm, std::span<const Op> ops, const Value& rx) {
  // Both constructor and @@species may be getters, so this can run script and throw. The order of
  // the reads is visible to script and should stay as it is.
  ExecResult ctor = get(vm, ops, rx, "constructor");
  if (!ctor) return std::unexpected(std::move(ctor.error()));
  if (ctor->is_undefined()) return std::nullopt;
  if (!is_object_like(*ctor)) return fail("TypeError", "object.constructor is not an object");
  if (ctor->is_object() && has_own_key(&*ctor->props().borrow(), "__regexp_statics__")) {
    // The global RegExp: its species is itself unless script gave it another.
    if (!obj_get(*ctor, "@@species") && !obj_get(*ctor, "__get_@@species")) return std::nullopt;
  }
  ExecResult species = get(vm, ops, *ctor, "@@species");
  if (!species) return std::unexpected(std::move(species.error()));
  // This must come before the nullish test. A class that extends RegExp without a species of its
  // own reads as undefined here, yet its copies have to be made by the class itself and not by the
  // default constructor.
  if (species->is_undefined() && extends_regexp(*ctor)) return std::optional<Value>(*ctor);
  if (species->is_nullish()) return std::nullopt;
  if (species->is_object() && has_own_key(&*species->props().borrow(), "__regexp_statics__")) return std::nullopt;
  // Two kinds of value pass as constructors: functions, and objects that carry a __construct__
  // member. Anything else is a TypeError now, before something tries to construct with it.
  if (!species->is_function() && !(species->is_object() && obj_get(*species, "__construct__")))
    return fail("TypeError", "object.constructor[Symbol.species] is not a constructor");
  return std::optional<Value>(std::move(*species));
}

// Makes the copy that split and matchAll work on. An empty ctor, the answer of species_of for the
// default, goes straight to make_regex; any other goes through reflect_construct, which takes the
// constructor and an array of its arguments, and may run script.
ExecResult construct_with(Vm& vm, std::span<const Op> ops, const std::optional<Value>& ctor, Args args) {
  if (!ctor) {
    NativeResult r = make_regex(args, true);
    if (!r) return std::unexpected(std::move(r.error()));
    return std::move(*r);
  }
  const Value pair[] = {*ctor, Value::array(std::move(args))};
  return reflect_construct(vm, ops, pair);
}

// Reads flags as a property, so a script getter or subclass decides the answer. Callers read it
// once and work from that string for the whole operation, so a getter that changes its answer
// cannot switch modes halfway.
std::expected<std::string, Value> flags_of(Vm& vm, std::span<const Op> ops, const Value& rx) {
  ExecResult flags = get(vm, ops, rx, "flags");
  if (!flags) return std::unexpected(std::move(flags.error()));
  return text_of(vm, ops, *flags);
}

// Carries the result of a built-in over to the type the interpreter returns, with the thrown value
// kept as the error.
ExecResult native(NativeResult r) {
  if (!r) return std::unexpected(std::move(r.error()));
  return std::move(*r);
}

// ---- RegExp.prototype[Symbol.match] -----------------------------------------

ExecResult symbol_match(Vm& vm, std::span<const Op> ops, const Value& rx, const Value& subject) {
  auto flags = flags_of(vm, ops, rx);
  if (!flags) return std::unexpected(std::move(flags.error()));
  // Without g there is one exec, and its result, match array or null, is returned whole. With g
  // the answer is a flat list of the matched texts.
  if (flags->find('g') == std::string::npos) return regexp_exec_of(vm, ops, rx, subject);
  const bool unicode = flags->find_first_of("uv") != std::string::npos;
  // The search has to start at the beginning whatever an earlier exec left in lastIndex. The write
  // stands before the fast path so that both paths begin from the same state.
  if (auto r = put(vm, ops, rx, "lastIndex", Value::number(0)); !r) return std::unexpected(std::move(r.error()));
  if (plain_regexp(rx)) {
    const Value arg[] = {rx};
    NativeResult r = string_match(subject, arg);
    // The generic loop ends with a failed exec, which puts a global RegExp's lastIndex back to 0.
    // The native search gets the same final state by this store.
    regexp_store_last_index(rx, 0);
    return native(std::move(r));
  }
  // The subject is split into code units only when the first empty match needs it, so a run
  // without empty matches skips the conversion.
  std::u32string units;
  std::vector<Value> found;
  for (;;) {
    ExecResult result = regexp_exec_of(vm, ops, rx, subject);
    if (!result) return result;
    // A null result is the one normal way out of the loop. No match at all gives null, not an
    // empty array.
    if (result->is_null()) return found.empty() ? Value::null() : Value::array(std::move(found));
    ExecResult first = get(vm, ops, *result, "0");
    if (!first) return first;
    auto text = text_of(vm, ops, *first);
    if (!text) return std::unexpected(std::move(text.error()));
    found.push_back(Value::string(*text));
    if (!text->empty()) continue;
    ExecResult last = get(vm, ops, rx, "lastIndex");
    if (!last) return last;
    auto index = length_of(vm, ops, *last);
    if (!index) return std::unexpected(std::move(index.error()));
    if (units.empty()) units = text_units::to_unit_chars(subject.str().view());
    const auto next = advance(units, static_cast<std::uint64_t>(*index), unicode);
    if (auto r = put(vm, ops, rx, "lastIndex", Value::number(static_cast<double>(next))); !r)
      return std::unexpected(std::move(r.error()));
  }
}

// ---- RegExp.prototype[Symbol.search] ----------------------------------------

ExecResult symbol_search(Vm& vm, std::span<const Op> ops, const Value& rx, const Value& subject) {
  // search must leave lastIndex as it found it. The old value is kept as read, not converted, so
  // that the very same value can be put back.
  ExecResult previous = get(vm, ops, rx, "lastIndex");
  if (!previous) return previous;
  const Value zero = Value::number(0);
  // The write is skipped when the value is already 0, so a setter on lastIndex does not run
  // without need. The restoring write below follows the same rule.
  if (!same_value(*previous, zero))
    if (auto r = put(vm, ops, rx, "lastIndex", zero); !r) return std::unexpected(std::move(r.error()));
  // If exec throws, the method returns at once and lastIndex is not restored.
  ExecResult result = regexp_exec_of(vm, ops, rx, subject);
  if (!result) return result;
  ExecResult current = get(vm, ops, rx, "lastIndex");
  if (!current) return current;
  if (!same_value(*current, *previous))
    if (auto r = put(vm, ops, rx, "lastIndex", *previous); !r) return std::unexpected(std::move(r.error()));
  if (result->is_null()) return Value::number(-1);
  // Whatever the result object gives as its index is returned unconverted, so an own exec can make
  // search answer with something other than a number.
  return get(vm, ops, *result, "index");
}

// ---- RegExp.prototype[Symbol.split] -----------------------------------------

ExecResult symbol_split(Vm& vm, std::span<const Op> ops, const Value& rx, const Value& subject, const Value& limit) {
  // The constructor is read before the flags, and the limit is converted after both. Script can
  // observe this order through getters and valueOf.
  auto ctor = species_of(vm, ops, rx);
  if (!ctor) return std::unexpected(std::move(ctor.error()));
  auto flags = flags_of(vm, ops, rx);
  if (!flags) return std::unexpected(std::move(flags.error()));
  const bool unicode = flags->find_first_of("uv") != std::string::npos;
  // The splitter gets y so that exec tries a match at lastIndex exactly and does not search ahead.
  // The loop below depends on this, because it takes q, the position it asked for, as the start of
  // the match.
  const std::string new_flags = flags->find('y') == std::string::npos ? *flags + "y" : *flags;
  // Both conditions are needed: a species constructor could make a splitter of another kind, even
  // when the receiver itself is plain.
  if (!*ctor && plain_regexp(rx)) {
    // The default splitter searches as the built-in split does.
    auto lim = limit.is_undefined() ? std::expected<double, Value>(4294967295.0) : number_of(vm, ops, limit);
    if (!lim) return std::unexpected(std::move(lim.error()));
    const Value args[] = {rx, Value::number(*lim)};
    return native(string_split(subject, args));
  }
  // Matching runs on a new object, so the loop's writes to lastIndex go to the splitter and not to
  // the receiver.
  ExecResult splitter = construct_with(vm, ops, *ctor, {rx, Value::string(new_flags)});
  if (!splitter) return splitter;
  double lim = 4294967295.0;
  if (!limit.is_undefined()) {
    auto n = number_of(vm, ops, limit);
    if (!n) return std::unexpected(std::move(n.error()));
    // The limit wraps to an unsigned 32-bit number. 4294967298 becomes 2, -1 becomes 4294967295 by
    // the addition below, and NaN or an infinity becomes 0.
    lim = std::isfinite(*n) ? std::fmod(std::trunc(*n), 4294967296.0) : 0;
    if (lim < 0) lim += 4294967296.0;
  }
  std::vector<Value> out;
  // A limit of 0 is answered here, after the flags were read and the splitter was constructed, so
  // the script run by those steps has still run.
  if (lim == 0) return Value::array({});
  const std::u32string units = text_units::to_unit_chars(subject.str().view());
  const std::uint64_t size = units.size();
  // The loop below would not run at all for an empty subject, so it gets one exec of its own. A
  // match gives an empty array; no match gives an array with the subject as its one piece.
  if (size == 0) {
    ExecResult z = regexp_exec_of(vm, ops, *splitter, subject);
    if (!z) return z;
    if (!z->is_null()) return Value::array({});
    return Value::array({subject});
  }
  const auto full = [&] { return static_cast<double>(out.size()) >= lim; };
  // p is where the current piece starts and q is the position being tried. Splitting "a1b" at a
  // digit: no match at q = 0, a match at q = 1 with end 2, so "a" is stored and p and q become 2;
  // nothing matches there, q reaches 3 and "b" is added after the loop.
  std::uint64_t p = 0, q = 0;
  while (q < size) {
    if (auto r = put(vm, ops, *splitter, "lastIndex", Value::number(static_cast<double>(q))); !r)
      return std::unexpected(std::move(r.error()));
    ExecResult z = regexp_exec_of(vm, ops, *splitter, subject);
    if (!z) return z;
    if (z->is_null()) {
      q = advance(units, q, unicode);
      continue;
    }
    ExecResult last = get(vm, ops, *splitter, "lastIndex");
    if (!last) return last;
    auto e_index = length_of(vm, ops, *last);
    if (!e_index) return std::unexpected(std::move(e_index.error()));
    // An own exec may leave lastIndex beyond the subject. The cut to size keeps p, and with it the
    // start of later pieces, within range.
    const std::uint64_t e = std::min<std::uint64_t>(static_cast<std::uint64_t>(*e_index), size);
    // The match ended where the piece began, so it would cut off nothing. q moves on while p
    // stays: splitting "ab" by an empty pattern skips q = 0, cuts "a" at q = 1, skips the same end
    // again at q = 1 and leaves "b" for the end.
    if (e == p) {
      q = advance(units, q, unicode);
      continue;
    }
    out.push_back(piece(units, p, q));
    // The limit is tested after every element, captures included, so the array can end in the
    // middle of one match's captures.
    if (full()) return Value::array(std::move(out));
    p = e;
    ExecResult count = get(vm, ops, *z, "length");
    if (!count) return count;
    auto captures = length_of(vm, ops, *count);
    if (!captures) return std::unexpected(std::move(captures.error()));
    // Element 0 is the separator itself and is left out. A length of 3 adds elements 1 and 2, and
    // a capture that took no part in the match is added as undefined.
    for (double i = 1; i < *captures; ++i) {
      ExecResult cap = get(vm, ops, *z, std::to_string(static_cast<std::uint64_t>(i)));
      if (!cap) return cap;
      out.push_back(std::move(*cap));
      if (full()) return Value::array(std::move(out));
    }
    q = p;
  }
  // The rest after the last separator is a piece even when it is empty: "a," split at the comma
  // gives "a" and an empty string.
  out.push_back(piece(units, p, size));
  return Value::array(std::move(out));
}

// ---- RegExp.prototype[Symbol.replace] ---------------------------------------

// GetSubstitution: the "$" forms of a replacement template.
std::expected<std::string, Value> substitute(Vm& vm, std::span<const Op> ops, std::u32string_view tmpl,
                                             std::u32string_view subject, std::u32string_view matched,
                                             std::uint64_t position, const std::vector<Value>& captures,
                                             const Value& groups) {
  std::string out;
  // The end of the match, cut to the subject's length. An own exec can report a position and a
  // text that reach past the end, and substr would throw on a start beyond it.
  const std::uint64_t tail = std::min<std::uint64_t>(position + matched.size(), subject.size());
  for (std::size_t i = 0; i < tmpl.size(); ++i) {
    const char32_t c = tmpl[i];
    // Ordinary characters are copied one at a time, and so is a "$" that ends the template, since
    // there is no character after it to give it a meaning.
    if (c != U'$' || i + 1 >= tmpl.size()) {
      text_units::append(out, c);
      continue;
    }
    const char32_t next = tmpl[i + 1];
    if (next == U'$') {
      out += '$';
      ++i;
    } else if (next == U'&') {
      out += text_units::from_chars(matched);
      ++i;
    } else if (next == U'`') {
      out += text_units::from_chars(subject.substr(0, std::min<std::uint64_t>(position, subject.size())));
      ++i;
    } else if (next == U'\'') {
      out += text_units::from_chars(subject.substr(tail));
      ++i;
    } else if (next >= U'0' && next <= U'9') {
      std::size_t n = next - U'0', used = 1;
      // Two digits are taken together only if a capture with that number exists. With one capture,
      // "$12" gives capture 1 followed by the character "2", and "$01" gives capture 1 alone.
      if (i + 2 < tmpl.size() && tmpl[i + 2] >= U'0' && tmpl[i + 2] <= U'9') {
        const std::size_t two = n * 10 + (tmpl[i + 2] - U'0');
        if (two >= 1 && two <= captures.size()) n = two, used = 2;
      }
      // No such capture, "$0" included: just the "$" is written, and the digits follow as ordinary
      // characters on the next rounds of the loop.
      if (n < 1 || n > captures.size()) {
        out += '$';
        continue;
      }
      if (!captures[n - 1].is_undefined()) out += captures[n - 1].display_string();
      // Moves i to the last digit used; the loop's own ++i then steps past it. The other branches
      // leave i on their last character in the same way.
      i += used;
    } else if (next == U'<' && !groups.is_undefined()) {
      // "$<" names a group only when the result has groups; otherwise it falls to the last branch
      // and stays literal. Without a closing ">" the "$" is literal too, and the name is copied as
      // normal text.
      const std::size_t close = tmpl.find(U'>', i + 2);
      if (close == std::u32string_view::npos) {
        out += '$';
        continue;
      }
      // The name is read as a property of groups, so a getter may run and throw. An undefined
      // group adds nothing to the output.
      ExecResult capture = get(vm, ops, groups, text_units::from_chars(tmpl.substr(i + 2, close - i - 2)));
      if (!capture) return std::unexpected(std::move(capture.error()));
      if (!capture->is_undefined()) {
        auto text = text_of(vm, ops, *capture);
        if (!text) return text;
        out += *text;
      }
      i = close;
    } else {
      out += '$';
    }
  }
  return out;
}

// Works in two passes: first all matches are collected, then the output is built from them.
// Replacement callbacks therefore run after the search has ended, and one that changes lastIndex
// or exec cannot affect which matches are replaced.
ExecResult symbol_replace(Vm& vm, std::span<const Op> ops, const Value& rx, const Value& subject,
                          const Value& replace_value) {
  const bool functional = is_callable(replace_value);
  std::u32string tmpl;
  if (!functional) {
    // The template is converted once, before the flags are read, so its toString runs a single
    // time even when there are many matches or none.
    auto text = text_of(vm, ops, replace_value);
    if (!text) return std::unexpected(std::move(text.error()));
    tmpl = text_units::to_unit_chars(*text);
  }
  auto flags = flags_of(vm, ops, rx);
  if (!flags) return std::unexpected(std::move(flags.error()));
  const bool global = flags->find('g') != std::string::npos;
  const bool unicode = flags->find_first_of("uv") != std::string::npos;
  if (global)
    if (auto r = put(vm, ops, rx, "lastIndex", Value::number(0)); !r) return std::unexpected(std::move(r.error()));
  const std::u32string units = text_units::to_unit_chars(subject.str().view());
  std::vector<Value> results;
  for (;;) {
    ExecResult result = regexp_exec_of(vm, ops, rx, subject);
    if (!result) return result;
    if (result->is_null()) break;
    results.push_back(*result);
    // Without g the first result is the only one, and lastIndex is left as exec set it.
    if (!global) break;
    ExecResult first = get(vm, ops, *result, "0");
    if (!first) return first;
    auto text = text_of(vm, ops, *first);
    if (!text) return std::unexpected(std::move(text.error()));
    // As in symbol_match, an empty match leaves lastIndex where it was and has to be stepped past,
    // or the loop would not end.
    if (!text->empty()) continue;
    ExecResult last = get(vm, ops, rx, "lastIndex");
    if (!last) return last;
    auto index = length_of(vm, ops, *last);
    if (!index) return std::unexpected(std::move(index.error()));
    const auto next = advance(units, static_cast<std::uint64_t>(*index), unicode);
    if (auto r = put(vm, ops, rx, "lastIndex", Value::number(static_cast<double>(next))); !r)
      return std::unexpected(std::move(r.error()));
  }
  std::string out;
  // The first code unit of the subject not yet written out. For "a1b2" with both digits replaced
  // by "x", it goes from 0 to 2 after "ax" and to 4 after "bx", and nothing is left over for the
  // end.
  std::uint64_t next_source = 0;
  for (const Value& result : results) {
    ExecResult count = get(vm, ops, result, "length");
    if (!count) return count;
    auto length = length_of(vm, ops, *count);
    if (!length) return std::unexpected(std::move(length.error()));
    // length counts the whole match as well, so 3 means two captures. The test for more than 1
    // keeps a length of 0 from going below zero in the unsigned type.
    const std::size_t n_captures = *length > 1 ? static_cast<std::size_t>(*length - 1) : 0;
    ExecResult first = get(vm, ops, result, "0");
    if (!first) return first;
    auto matched = text_of(vm, ops, *first);
    if (!matched) return std::unexpected(std::move(matched.error()));
    const std::u32string matched_units = text_units::to_unit_chars(*matched);
    ExecResult index = get(vm, ops, result, "index");
    if (!index) return index;
    auto pos = number_of(vm, ops, *index);
    if (!pos) return std::unexpected(std::move(pos.error()));
    // index comes from the result object and may be anything: NaN counts as 0, a negative becomes
    // 0 and a large one stops at the subject's length. After this the cast and the substr calls
    // stay in range.
    const double clamped = std::isnan(*pos) ? 0 : std::clamp(std::trunc(*pos), 0.0, static_cast<double>(units.size()));
    const auto position = static_cast<std::uint64_t>(clamped);
    std::vector<Value> captures;
    for (std::size_t n = 1; n <= n_captures; ++n) {
      ExecResult cap = get(vm, ops, result, std::to_string(n));
      if (!cap) return cap;
      // A capture that took no part stays undefined and is not turned into the text "undefined".
      // Callbacks see it as undefined, and substitute writes nothing for it.
      if (cap->is_undefined()) {
        captures.emplace_back();
        continue;
      }
      auto text = text_of(vm, ops, *cap);
      if (!text) return std::unexpected(std::move(text.error()));
      captures.push_back(Value::string(*text));
    }
    ExecResult groups = get(vm, ops, result, "groups");
    if (!groups) return groups;
    std::string replacement;
    if (functional) {
      // The callback gets the match, its captures, the position in code units, the subject and, if
      // there are any, the groups. Its number of arguments thus varies with the pattern.
      Args call_args{Value::string(*matched)};
      call_args.insert(call_args.end(), captures.begin(), captures.end());
      call_args.push_back(Value::number(static_cast<double>(position)));
      call_args.push_back(subject);
      if (!groups->is_undefined()) call_args.push_back(*groups);
      ExecResult r = call_with(vm, ops, replace_value, Value(), std::move(call_args));
      if (!r) return r;
      auto text = text_of(vm, ops, *r);
      if (!text) return std::unexpected(std::move(text.error()));
      replacement = std::move(*text);
    } else {
      // The last test narrows this to null: undefined is let through as "no groups", while null
      // cannot be searched for names.
      if (!groups->is_undefined() && !is_object_like(*groups) && groups->is_nullish())
        return fail("TypeError", "Cannot convert undefined or null to object");
      auto text = substitute(vm, ops, tmpl, units, matched_units, position, captures, *groups);
      if (!text) return std::unexpected(std::move(text.error()));
      replacement = std::move(*text);
    }
    // An own exec may return results that go backwards or overlap. Those are left out of the
    // output, though their callback has already run. The test also keeps next_source <= position,
    // without which the substr below would get a wrapped length or a start past the end.
    if (position >= next_source) {
      out += text_units::from_chars(std::u32string_view(units).substr(next_source, position - next_source));
      out += replacement;
      next_source = position + matched_units.size();
    }
  }
  if (next_source < units.size()) out += text_units::from_chars(std::u32string_view(units).substr(next_source));
  return Value::string(std::move(out));
}

// ---- RegExp.prototype.test --------------------------------------------------

// test through RegExpExec: the receiver's own exec when it has one.
ExecResult test_through_exec(Vm& vm, std::span<const Op> ops, const Value& self, std::span<const Value> args) {
  if (!is_object_like(self))
    return fail("TypeError", "Method RegExp.prototype.test called on incompatible receiver " + self.display_string());
  // The fast path hands over the arguments unconverted, so regexp_test does its own conversion.
  // The generic path below converts the argument to text before exec is looked up.
  if (regexp_is_plain(self)) return native(regexp_test(self, args));
  // The conversion comes before exec is read, so a throwing toString ends the call before any exec
  // getter runs.
  auto text = text_of(vm, ops, arg(args, 0));
  if (!text) return std::unexpected(std::move(text.error()));
  ExecResult r = regexp_exec_of(vm, ops, self, Value::string(std::move(*text)));
  if (!r) return r;
  return Value::boolean(!r->is_null());
}

// ---- get RegExp.prototype.flags ---------------------------------------------

// The flag letters of any object, each read through its own getter: read in
// the order node reads them (sticky before unicodeSets), written in the
// letters' order.
ExecResult flags_getter(Vm& vm, std::span<const Op> ops, const Value& self) {
  static constexpr std::pair<char, std::string_view> FLAGS[] = {
      {'d', "hasIndices"}, {'g', "global"}, {'i', "ignoreCase"}, {'m', "multiline"},
      {'s', "dotAll"},     {'u', "unicode"}, {'y', "sticky"},    {'v', "unicodeSets"}};
  if (!is_object_like(self))
    return fail("TypeError", "RegExp.prototype.flags getter called on non-object " + self.display_string());
  std::string letters;
  // A getter that throws ends the read, and the later ones are not run. Any truthy value sets its
  // letter.
  for (const auto& [letter, name] : FLAGS) {
    ExecResult flag = get(vm, ops, self, name);
    if (!flag) return flag;
    if (flag->truthy()) letters += letter;
  }
  std::string text;
  // With sticky and unicodeSets both set, the letters were gathered as "yv" and come out as "vy".
  for (char letter : std::string_view("dgimsuvy"))
    if (letters.find(letter) != std::string::npos) text += letter;
  return Value::string(std::move(text));
}

// ---- %RegExpStringIteratorPrototype% ----------------------------------------

// The prototype of the iterators matchAll gives: next, the tag "RegExp String
// Iterator" and %IteratorPrototype% behind them. Held weakly as the Iterator
// prototype is: the iterators made keep it.
Value string_iterator_prototype() {
  // One prototype per thread, shared by the iterators alive at the same time. When nothing holds
  // it any more the upgrade fails and the next call builds a new one.
  thread_local value_repr::Weak<PropList> PROTO;
  if (value_repr::PropsRc held = PROTO.upgrade()) return Value::object_rc(std::move(held));
  Value made = make_object(BorrowedPairs{
      {"next", regexp_intrinsic(RegExpIntrinsic::StringIteratorNext)},
      {"__nonenum_next", Value::boolean(true)},
      {"@@toStringTag", Value::string("RegExp String Iterator")},
      {"__nonenum_@@toStringTag", Value::boolean(true)},
      {"__nonwritable_@@toStringTag", Value::boolean(true)},
      {"__proto_override__", iterator_prototype::get()}});
  PROTO = value_repr::Weak<PropList>(made.props());
  return made;
}

// CreateRegExpStringIterator: the matcher, the subject, whether the matcher is
// global and reads characters as code points, and whether it is done.
Value make_string_iterator(const Value& matcher, const Value& subject, bool global, bool unicode) {
  // The global and unicode modes are fixed here from the flags read by matchAll, so
  // string_iterator_next does not read flags again. The double-underscore slots are its whole
  // state between steps.
  return make_object(BorrowedPairs{{"__class__", Value::string("RegExp String Iterator")},
                                   {"__rsi_matcher__", matcher},
                                   {"__rsi_subject__", subject},
                                   {"__rsi_global__", Value::boolean(global)},
                                   {"__rsi_unicode__", Value::boolean(unicode)},
                                   {"__rsi_done__", Value::boolean(false)},
                                   {"__proto_override__", string_iterator_prototype()}});
}

Value iter_result(Value value, bool done) {
  return make_object(OwnedPairs{{"value", std::move(value)}, {"done", Value::boolean(done)}});
}

// %RegExpStringIteratorPrototype%.next: one exec of the matcher per step; a
// global matcher steps past an empty match, a non-global one is done after
// its first answer.
ExecResult string_iterator_next(Vm& vm, std::span<const Op> ops, const Value& self) {
  // The matcher slot is what marks a receiver as one of these iterators; obj_get reads it without
  // running a getter of the receiver.
  const std::optional<Value> matcher = self.is_object() ? obj_get(self, "__rsi_matcher__") : std::nullopt;
  if (!matcher) {
    const std::string shown = is_object_like(self) ? "#<" + object_class_of(self) + ">" : self.display_string();
    return fail("TypeError",
                "Method %RegExpStringIterator%.prototype.next called on incompatible receiver " + shown);
  }
  // Sets the done slot before the answer is built, so every later call ends at the test below and
  // exec is not run again.
  const auto finish = [&](Value value) -> ExecResult {
    obj_set(*self.props().borrow_mut(), std::string_view("__rsi_done__"), Value::boolean(true));
    return iter_result(std::move(value), true);
  };
  if (obj_get(self, "__rsi_done__").value_or(Value()).truthy()) return iter_result(Value(), true);
  const Value subject = obj_get(self, "__rsi_subject__").value_or(Value::string(""));
  ExecResult match = regexp_exec_of(vm, ops, *matcher, subject);
  if (!match) return match;
  if (match->is_null()) return finish(Value());
  if (!obj_get(self, "__rsi_global__").value_or(Value()).truthy()) {
    // A non-global matcher would find the same match on every step, so the iterator is marked done
    // together with its first match. The caller still gets done: false here and true on the next
    // call.
    obj_set(*self.props().borrow_mut(), std::string_view("__rsi_done__"), Value::boolean(true));
    return iter_result(std::move(*match), false);
  }
  ExecResult first = get(vm, ops, *match, "0");
  if (!first) return first;
  auto text = text_of(vm, ops, *first);
  if (!text) return std::unexpected(std::move(text.error()));
  // lastIndex is moved now, before the match is handed out, so the next call's exec starts past
  // the empty match.
  if (text->empty()) {
    ExecResult at = get(vm, ops, *matcher, "lastIndex");
    if (!at) return at;
    auto i = length_of(vm, ops, *at);
    if (!i) return std::unexpected(std::move(i.error()));
    const bool unicode = obj_get(self, "__rsi_unicode__").value_or(Value()).truthy();
    const std::u32string units = text_units::to_unit_chars(subject.str().view());
    const auto next = advance(units, static_cast<std::uint64_t>(*i), unicode);
    if (auto r = put(vm, ops, *matcher, "lastIndex", Value::number(static_cast<double>(next))); !r)
      return std::unexpected(std::move(r.error()));
  }
  return iter_result(std::move(*match), false);
}

// ---- String.prototype.match, matchAll, search and split ---------------------

// The symbol method of an object argument: undefined when it has none.
ExecResult symbol_method(Vm& vm, std::span<const Op> ops, const Value& target, std::string_view key) {
  // A primitive pattern is not searched for a symbol method, so a method added to
  // String.prototype, say, is not picked up; the caller turns such a pattern into text.
  if (!is_object_like(target)) return Value();
  ExecResult m = get(vm, ops, target, key);
  if (!m) return m;
  // null counts as missing, as undefined does, so the caller has one value to test for.
  if (m->is_nullish()) return Value();
  if (!is_callable(*m)) {
    const std::string shown = target.is_object() ? "#<" + object_class_of(target) + ">" : target.display_string();
    return fail("TypeError", "'" + m->display_string() + "' returned for property 'Symbol(Symbol." +
                                 std::string(key.substr(2)) + ")' of object '" + shown + "' is not a function");
  }
  return m;
}

// Declared ahead because string_method hands a freshly made plain RegExp straight to it.
ExecResult regexp_method(Vm& vm, std::span<const Op> ops, Hof id, const Value& self, std::span<const Value> args);

ExecResult string_method(Vm& vm, std::span<const Op> ops, Hof id, const Value& self, std::span<const Value> args) {
  static constexpr std::string_view NAMES[] = {"match", "matchAll", "search", "split"};
  // The name is found by position, so StrMatch, StrMatchAll, StrSearch and StrSplit must follow
  // one another in Hof in this order; any change there has to be made here too.
  const std::string_view name = NAMES[static_cast<int>(id) - static_cast<int>(Hof::StrMatch)];
  if (self.is_nullish())
    return fail("TypeError", "String.prototype." + std::string(name) + " called on null or undefined");
  const Value pattern = arg(args, 0);
  if (id == Hof::StrMatchAll && is_object_like(pattern)) {
    // A regular expression (one that says so through Symbol.match) must be global.
    ExecResult marker = get(vm, ops, pattern, "@@match");
    if (!marker) return marker;
    // A Symbol.match that is defined decides by its truthiness, so an ordinary object can pass as
    // a regular expression and a RegExp can declare that it is none. Only an undefined one leaves
    // the decision to the kind of value.
    const bool is_regexp = marker->is_undefined() ? pattern.kind() == ValueKind::Regex : marker->truthy();
    if (is_regexp) {
      ExecResult flags = get(vm, ops, pattern, "flags");
      if (!flags) return flags;
      if (flags->is_nullish()) return fail("TypeError", "String.prototype.matchAll called with a non-global RegExp");
      auto text = text_of(vm, ops, *flags);
      if (!text) return std::unexpected(std::move(text.error()));
      if (text->find('g') == std::string::npos)
        return fail("TypeError", "String.prototype.matchAll called with a non-global RegExp argument");
    }
  }
  const std::string key = "@@" + std::string(name);
  ExecResult method = symbol_method(vm, ops, pattern, key);
  if (!method) return method;
  if (!method->is_undefined()) {
    // The receiver is passed on unconverted: turning it into text is the method's own work. Split
    // also passes its limit, undefined when it was not given.
    Args call_args{self};
    if (id == Hof::StrSplit) call_args.push_back(arg(args, 1));
    return call_with(vm, ops, *method, pattern, std::move(call_args));
  }
  // Reached when the pattern has no symbol method. The receiver's toString runs only from here on,
  // so a pattern that takes over the call does not trigger it twice.
  auto text = text_of(vm, ops, self);
  if (!text) return std::unexpected(std::move(text.error()));
  const Value subject = Value::string(std::move(*text));
  // A copy, because the conversions below replace entries and args is read-only.
  std::vector<Value> rest(args.begin(), args.end());
  if (id == Hof::StrSplit) {
    // The limit converts before the separator.
    if (rest.size() > 1 && !rest[1].is_undefined()) {
      auto n = number_of(vm, ops, rest[1]);
      if (!n) return std::unexpected(std::move(n.error()));
      rest[1] = Value::number(*n);
    }
    if (!rest.empty() && !rest[0].is_undefined() && rest[0].kind() != ValueKind::Regex) {
      auto sep = text_of(vm, ops, rest[0]);
      if (!sep) return std::unexpected(std::move(sep.error()));
      rest[0] = Value::string(std::move(*sep));
    }
    return native(string_split(subject, rest));
  }
  // A pattern that is no object becomes a RegExp (global for matchAll), whose
  // symbol method answers; a text that does not compile throws SyntaxError.
  std::string source;
  if (!rest.empty() && !rest[0].is_undefined()) {
    auto text = text_of(vm, ops, rest[0]);
    if (!text) return std::unexpected(std::move(text.error()));
    source = std::move(*text);
  }
  const Value create_args[] = {Value::string(std::move(source)), Value::string(id == Hof::StrMatchAll ? "g" : "")};
  NativeResult rx = make_regex(create_args, true);
  if (!rx) return std::unexpected(std::move(rx.error()));
  const Value subject_arg[] = {subject};
  // The new RegExp is still tested, since script may have changed the built-in members it
  // inherits. A plain one goes straight to the symbol method; otherwise the method is looked up on
  // it and may be script's own.
  if (regexp_is_plain(*rx)) {
    const Hof symbol_id = id == Hof::StrMatch      ? Hof::RegExpMatch
                          : id == Hof::StrSearch   ? Hof::RegExpSearch
                                                   : Hof::RegExpMatchAll;
    return regexp_method(vm, ops, symbol_id, *rx, subject_arg);
  }
  ExecResult own_method = symbol_method(vm, ops, *rx, key);
  if (!own_method) return own_method;
  if (own_method->is_undefined()) return fail("TypeError", "RegExp has no Symbol." + std::string(name) + " method");
  return call_with(vm, ops, *own_method, *rx, {subject});
}

// Common entry of the symbol methods: checks the receiver and converts the subject to text once,
// so the steps behind it can rely on a string. As above, the names are found by position, so the
// five RegExp ids must stay in this order in Hof.
ExecResult regexp_method(Vm& vm, std::span<const Op> ops, Hof id, const Value& self, std::span<const Value> args) {
  static constexpr std::string_view NAMES[] = {"[Symbol.match]", "[Symbol.matchAll]", "[Symbol.replace]",
                                               "[Symbol.search]", "[Symbol.split]"};
  if (!is_object_like(self))
    return fail("TypeError", "Method RegExp.prototype" +
                                 std::string(NAMES[static_cast<int>(id) - static_cast<int>(Hof::RegExpMatch)]) +
                                 " called on incompatible receiver " + self.display_string());
  auto text = text_of(vm, ops, arg(args, 0));
  if (!text) return std::unexpected(std::move(text.error()));
  const Value subject = Value::string(std::move(*text));
  switch (id) {
    case Hof::RegExpMatch: return symbol_match(vm, ops, self, subject);
    case Hof::RegExpSearch: return symbol_search(vm, ops, self, subject);
    case Hof::RegExpSplit: return symbol_split(vm, ops, self, subject, arg(args, 1));
    case Hof::RegExpReplace: return symbol_replace(vm, ops, self, subject, arg(args, 1));
    default: {
      // Symbol.matchAll: an iterator over the matches of a copy made with the
      // receiver's flags, from its lastIndex.
      auto ctor = species_of(vm, ops, self);
      if (!ctor) return std::unexpected(std::move(ctor.error()));
      auto flags = flags_of(vm, ops, self);
      if (!flags) return std::unexpected(std::move(flags.error()));
      // The iterator searches with a copy, so its steps do not move the receiver's lastIndex, and
      // later changes to that index do not disturb the iterator.
      ExecResult matcher = construct_with(vm, ops, *ctor, {self, Value::string(*flags)});
      if (!matcher) return matcher;
      ExecResult last = get(vm, ops, self, "lastIndex");
      if (!last) return last;
      // The position is converted and cut to a valid index before it is copied over; a receiver
      // with lastIndex 3 gives an iterator that starts at 3.
      auto index = length_of(vm, ops, *last);
      if (!index) return std::unexpected(std::move(index.error()));
      if (auto r = put(vm, ops, *matcher, "lastIndex", Value::number(*index)); !r)
        return std::unexpected(std::move(r.error()));
      return make_string_iterator(*matcher, subject, flags->find('g') != std::string::npos,
                                  flags->find_first_of("uv") != std::string::npos);
    }
  }
}

}  // namespace regexp_steps
}  // namespace

ExecResult run_regexp_intrinsic(Vm& vm, std::span<const Op> ops, RegExpIntrinsic id, const Value& this_value,
                                std::span<const Value> args) {
  switch (id) {
    case RegExpIntrinsic::Test: return regexp_steps::test_through_exec(vm, ops, this_value, args);
    case RegExpIntrinsic::Flags: return regexp_steps::flags_getter(vm, ops, this_value);
    case RegExpIntrinsic::StringIteratorNext: return regexp_steps::string_iterator_next(vm, ops, this_value);
  }
  // Reached only for an id that the cases above do not name; a new intrinsic needs a case of its
  // own or it ends here.
  return hof_unsupported(Hof::None);
}

ExecResult run_regexp_hof(Vm& vm, std::span<const Op> ops, Hof id, Value this_value, std::span<const Value> args) {
  // Splits the ids by their order in Hof: the string methods must all stand before RegExpMatch and
  // the symbol methods from it onward, or a call would index the wrong name table.
  if (id < Hof::RegExpMatch) return regexp_steps::string_method(vm, ops, id, this_value, args);
  return guard_allocation("Invalid string length",
                          [&]() -> ExecResult { return regexp_steps::regexp_method(vm, ops, id, this_value, args); });
}

}  // namespace core_js::vm
