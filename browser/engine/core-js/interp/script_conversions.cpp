// Conversions that may run script code: ToPrimitive and ToString with user
// Symbol.toPrimitive, valueOf and toString methods (ECMAScript 7.1.1, 7.1.17),
// proxy get traps, and own entries with enumerable getters run (a string's
// entries are its characters). Every call goes through Vm::call; a value thrown
// by script comes back unchanged.
#include <algorithm>
#include <string>

#include "core_base/utf8.h"
#include "core_js/front/text_units.h"
#include "core_js/builtins/json.h"
#include "core_js/builtins/member_access.h"
#include "core_js/builtins/natives.h"
#include "core_js/builtins/typed_arrays.h"
#include "run.h"

namespace core_js::vm {

namespace {

// A method in the sense of these conversions: a bytecode function or a native
// (intrinsics do not count).
bool is_method(const Value& v) { return v.is_function() || v.has_tag(value_layout::TAG_NATIVE); }

// An object-like result: an array or a plain object.
bool is_object_like(const Value& v) { return v.is_array() || v.is_object(); }

// A hint other than exactly "string", such as "number" or "default", gives valueOf first;
// second_name returns the other one, so a loop over the two tries both names once.
std::string_view first_name(std::string_view hint) { return hint == "string" ? "toString" : "valueOf"; }
std::string_view second_name(std::string_view hint) { return hint == "string" ? "valueOf" : "toString"; }

Value display_string_value(const Value& v) { return Value::string(v.display_string()); }

constexpr std::string_view NOT_PRIMITIVE = "Cannot convert object to primitive value";

}  // namespace

conv::Result NativeRunner::to_primitive(const Value& v, std::string_view hint) {
  return vm_.to_primitive_vm(ops_, v, hint);
}

conv::Result NativeRunner::call(const Value& callee, const Value& this_value, std::span<const Value> args) {
  return vm_.call(ops_, callee, this_value, args);
}

conv::Result NativeRunner::get(const Value& object, std::string_view key) { return vm_.get_live(ops_, object, key); }

// The search goes from the object's own entries to what it inherits and stops at the first hit,
// whatever its type. An own `toString: 5` therefore hides an inherited method: found holds 5, the
// later lookups are skipped, and the is_method test at the end turns it into nullopt. Callers that
// must tell a missing key from a non-method one have to check the own keys themselves.
std::optional<Value> Vm::get_method_deep(const Value& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  std::optional<Value> found;
  bool plain = true;
  {
    const PropList& list = *object.props().borrow();
    found = obj_get(list, key);
    // One key starting with "__" makes the object not plain, so {a: 1} takes the short path while
    // an object that also holds "__enum_x" goes through the prototype chain. The scan is skipped
    // when the key was found, since plain is not consulted then.
    if (!found) plain = std::none_of(list.begin(), list.end(), [](const Prop& p) { return p.first.view().starts_with("__"); });
  }
  // A plain object (no internal key) inherits only what script stored on
  // Object.prototype.
  if (!found && plain) found = builtin_prototype_member(BuiltinProto::Object, key);
  if (!found && !plain) {
    found = proto_chain_lookup(object, key);
    // The built-in method of the object's kind (a date's toString, valueOf and
    // Symbol.toPrimitive live on Date.prototype).
    if (!found && builtin_kind_of(object) != "Object") {
      // get_member may answer with something other than a method, undefined included, so its
      // result is kept only after the is_method test.
      if (Value m = get_member(object, key); is_method(m)) found = std::move(m);
    }
  }
  if (found && is_method(*found)) return found;
  return std::nullopt;
}

ExecResult Vm::proxy_get(std::span<const Op> ops, const Value& receiver, const Value& target, const Value& handler,
                         std::string_view key) {
  // Null is the mark of a revoked proxy. A proxy without a handler entry arrives here with
  // undefined instead, because callers pass handler.value_or(Value()); it has no trap and the read
  // goes to the target.
  if (handler.is_null())
    return std::unexpected(error_of("TypeError", "Cannot perform 'get' on a proxy that has been revoked"));
  const Value trap = handler.is_object() ? get_member(handler, "get") : Value();
  if (is_method(trap)) {
    // A symbol-keyed read hands the trap the symbol.
    const Value args[] = {target, key.starts_with("@@") ? Value::symbol(key) : Value::string(key), receiver};
    return call(ops, trap, handler, args);
  }
  return get_live(ops, target, key);
}

// Each method is looked up through proxy_get, so a get trap sees the reads in conversion order:
// for the hint "string" that is @@toPrimitive, toString, valueOf. The methods run with the proxy
// as `this`, not the target. A throw from a trap or a method ends the conversion at once.
ExecResult Vm::proxy_to_primitive(std::span<const Op> ops, const Value& proxy, const Value& target,
                                  const Value& handler, std::string_view hint) {
  ExecResult exotic = proxy_get(ops, proxy, target, handler, "@@toPrimitive");
  if (!exotic) return exotic;
  if (is_method(*exotic)) {
    const Value hint_arg = Value::string(hint);
    ExecResult r = call(ops, *exotic, proxy, std::span<const Value>(&hint_arg, 1));
    // A thrown value and a primitive result leave by the same return. The test of r has to come
    // first, because *r may be read only on success.
    if (!r || !is_object_like(*r)) return r;
  }
  for (std::string_view name : {first_name(hint), second_name(hint)}) {
    ExecResult m = proxy_get(ops, proxy, target, handler, name);
    if (!m) return m;
    if (!is_method(*m)) continue;
    ExecResult r = call(ops, *m, proxy, {});
    if (!r || !is_object_like(*r)) return r;
  }
  return display_string_value(target);
}

ExecResult Vm::to_primitive_vm(std::span<const Op> ops, const Value& v, std::string_view hint) {
  if (v.is_number() || v.is_str()) return v;
  if (v.is_function()) {
    for (std::string_view name : {first_name(hint), second_name(hint)}) {
      std::optional<Value> m;
      {
        // The method is copied out in its own block so that the borrow ends before call runs
        // script, which may write to this same function's properties.
        auto d = v.fn_def().borrow();
        m = obj_get(d->props, name);
      }
      if (!m || !is_method(*m)) continue;
      ExecResult r = call(ops, *m, v, {});
      if (!r || !is_object_like(*r)) return r;
    }
    // With no usable method among the function's own properties, the conversion that needs no
    // script decides.
    return Value(v).to_primitive();
  }
  if (!v.is_object()) return Value(v).to_primitive();

  // What the object holds itself is copied out in one go, before any script runs, since a getter
  // or method called below may change the property list.
  bool primitive_slot = false;
  std::optional<Value> proxy_target, handler, exotic_getter, exotic;
  {
    const PropList& list = *v.props().borrow();
    primitive_slot = has_own_key(&list, "__primitive__");
    proxy_target = obj_get(list, "__proxy_target__");
    handler = obj_get(list, "__proxy_handler__");
    exotic_getter = obj_get(list, "__get_@@toPrimitive");
    exotic = obj_get(list, "@@toPrimitive");
  }
  // The inherited lookup is made only when the object has no entry of its own that settles the
  // matter. An own value, even null, or an own getter thus hides an inherited Symbol.toPrimitive.
  if (!exotic && !exotic_getter && !primitive_slot && !proxy_target) exotic = get_method_deep(v, "@@toPrimitive");
  if (primitive_slot) return Value(v).to_primitive();
  if (proxy_target) return proxy_to_primitive(ops, v, *proxy_target, handler.value_or(Value()), hint);

  const Value hint_arg = Value::string(hint);
  const auto call_exotic = [&](const Value& method) -> ExecResult {
    ExecResult r = call(ops, method, v, std::span<const Value>(&hint_arg, 1));
    // An object-like result is final here, unlike in the valueOf and toString loop below, where it
    // moves on to the next method.
    if (r && is_object_like(*r)) return std::unexpected(type_error(NOT_PRIMITIVE));
    return r;
  };
  if (exotic_getter && is_method(*exotic_getter)) {
    ExecResult got = call(ops, *exotic_getter, v, {});
    if (!got) return got;
    if (is_method(*got)) return call_exotic(*got);
  }
  // Null and undefined count as no method and fall through to valueOf and toString, while an own
  // entry such as 1 is a TypeError. An inherited non-method cannot get here, as get_method_deep
  // returns methods only.
  if (exotic && !exotic->is_nullish()) {
    if (!is_method(*exotic)) return std::unexpected(type_error("Symbol.toPrimitive is not a function"));
    return call_exotic(*exotic);
  }

  const std::string_view names[] = {first_name(hint), second_name(hint)};
  for (std::size_t i = 0; i < 2; ++i) {
    const std::optional<Value> m = get_method_deep(v, names[i]);
    if (m) {
      ExecResult r = call(ops, *m, v, {});
      if (!r || !is_object_like(*r)) return r;
      continue;
    }
    // No method was found, so this separates an own entry that is not callable from no own entry.
    // For {} with the hint "number", valueOf is passed over and the absent toString yields the
    // built-in text. For {toString: 5} with the hint "string", the entry is present, valueOf gives
    // nothing either, and the loop ends in the TypeError.
    const bool present = has_own_key(&*v.props().borrow(), names[i]);
    if (!present && names[i] == "toString") return display_string_value(v);
  }
  return std::unexpected(type_error(NOT_PRIMITIVE));
}

ExecResult Vm::to_string_vm(std::span<const Op> ops, const Value& v) {
  if (v.is_str()) return v;  // already its own text: share it
  // is_object has to be tested first, since props() is read only for objects. A value that is no
  // object, or one with a primitive slot, is converted without the method lookups below.
  if (!v.is_object() || has_own_key(&*v.props().borrow(), "__primitive__"))
    return display_string_value(Value(v).to_primitive());
  std::optional<Value> proxy_target, handler;
  {
    const PropList& list = *v.props().borrow();
    proxy_target = obj_get(list, "__proxy_target__");
    handler = obj_get(list, "__proxy_handler__");
  }
  if (proxy_target) {
    ExecResult r = proxy_to_primitive(ops, v, *proxy_target, handler.value_or(Value()), "string");
    if (!r) return r;
    return display_string_value(*r);
  }
  if (const auto exotic = get_method_deep(v, "@@toPrimitive")) {
    const Value hint_arg = Value::string("string");
    ExecResult r = call(ops, *exotic, v, std::span<const Value>(&hint_arg, 1));
    if (!r) return r;
    if (!is_object_like(*r)) return display_string_value(*r);
  }
  if (const auto to_string = get_method_deep(v, "toString")) {
    ExecResult r = call(ops, *to_string, v, {});
    if (!r) return r;
    return display_string_value(is_object_like(*r) ? v : *r);
  }
  return display_string_value(v);
}

std::expected<std::vector<Prop>, Value> Vm::own_entries_live(std::span<const Op> ops, const Value& v) {
  if (v.is_str()) {
    // A string's own enumerable properties are its code units, keyed by index.
    std::vector<Prop> out;
    // The index is the size of out before the new entry goes in. A character outside the basic
    // plane is two code units, so it takes two entries, "0" and "1" when it stands alone, each
    // holding half of the pair.
    for (char16_t u : text_units::to_units(v.str().view()))
      out.emplace_back(RcStr(std::to_string(out.size())), Value::string(text_units::from_units({&u, 1})));
    return out;
  }
  if (v.kind() == value_access::ValueKind::Regex) {
    // A RegExp's enumerable own properties are those of its own-property object.
    const std::optional<Value> own = regexp_own_object(v);
    if (!own) return std::vector<Prop>();
    return own_entries_live(ops, *own);
  }
  if (!v.is_object()) return own_entries(v);
  // Proxies and typed-array views supply entries of their own, so both are asked before the raw
  // property list is read.
  if (auto proxied = proxy_own_entries(ops, v)) return std::move(*proxied);
  if (auto view = typed_arrays::view_own_entries(v)) return std::move(*view);
  // The walk runs over a copy because the getters called below may add or remove properties of v.
  // A key that an earlier getter deletes is still listed.
  PropList snapshot = *v.props().borrow();
  bool live = false;
  for (const Prop& p : snapshot) {
    if (p.first.size() >= 7 && p.first.view().substr(0, 7) == "__enum_") {
      live = true;
      break;
    }
  }
  // Without an "__enum_" marker there is no enumerable accessor to run, and the plain listing is
  // enough.
  if (!live) return own_entries(v);
  std::vector<Prop> out;
  const auto has_entry = [&](std::string_view key) {
    for (const Prop& e : out) {
      if (e.first.view() == key) return true;
    }
    return false;
  };
  for (const Prop& p : snapshot) {
    const std::string_view key = p.first.view();
    if (key.substr(0, 6) == "__set_") {
      // An enumerable accessor with a setter only is listed with undefined.
      const std::string_view name = key.substr(6);
      // With "__set_x" and "__enum_x" but no "__get_x", x is listed as undefined. When "__get_x"
      // exists too, x is left to the getter branch, which supplies its value.
      if (has_own_key(&snapshot, "__enum_" + std::string(name)) &&
          !has_own_key(&snapshot, "__get_" + std::string(name)) && !has_entry(name))
        out.emplace_back(RcStr(name), Value());
      continue;
    }
    if (key.substr(0, 6) != "__get_") {
      if (!is_enumerable_key(key) || has_entry(key)) continue;
      // A plain property is hidden by a companion entry that is true: "__nonenum_a" hides a.
      const auto hidden = obj_get(snapshot, "__nonenum_" + std::string(key));
      if (hidden && hidden->is_true()) continue;
      out.emplace_back(p.first, p.second);
      continue;
    }
    const std::string_view name = key.substr(6);
    if (!has_own_key(&snapshot, "__enum_" + std::string(name)) || has_entry(name)) continue;
    Value value;
    if (is_method(p.second)) {
      ExecResult r = call(ops, p.second, v, {});
      // A throwing getter discards the entries gathered so far; the caller receives the thrown
      // value alone.
      if (!r) return std::unexpected(std::move(r.error()));
      value = std::move(*r);
    }
    out.emplace_back(RcStr(name), std::move(value));
  }
  return out;
}

namespace {
// The accessor pre-pass stops this deep; deeper values are left as they are.
constexpr int MAX_JSON_DEPTH = 64;
}  // namespace

// Unchanged tells the caller to keep the value it has, Replaced carries a rebuilt one, and Threw
// carries the script's exception and stops the whole walk. The original containers are not written
// to by the walk itself. Depth 64 is still processed and 65 is not, which also ends the recursion
// on a value that contains itself.
DeepRewrite Vm::resolve_accessors_deep(std::span<const Op> ops, const Value& v, int depth) {
  using Kind = DeepRewrite::Kind;
  if (depth > MAX_JSON_DEPTH) return {};
  if (v.is_object()) {
    // Own, inherited through the prototype chain, or the built-in one of the
    // value's kind (a date's).
    if (const std::optional<Value> to_json = get_method_deep(v, "toJSON")) {
      ExecResult r = call(ops, *to_json, v, {});
      if (!r) return {Kind::Threw, std::move(r.error())};
      DeepRewrite inner = resolve_accessors_deep(ops, *r, depth + 1);
      // Unchanged here refers to the result of toJSON, not to v, so that result must still be
      // reported as a replacement.
      if (inner.kind == Kind::Unchanged) return {Kind::Replaced, std::move(*r)};
      return inner.kind == Kind::Threw ? inner : DeepRewrite{Kind::Replaced, std::move(inner.value)};
    }
  }
  if (v.is_array()) {
    // The elements are copied because a toJSON method or getter run for one of them may resize the
    // array.
    std::vector<Value> items = *v.array_data().borrow();
    bool changed = false;
    for (Value& item : items) {
      DeepRewrite r = resolve_accessors_deep(ops, item, depth + 1);
      if (r.kind == Kind::Threw) return r;
      if (r.kind == Kind::Replaced) {
        item = std::move(r.value);
        changed = true;
      }
    }
    if (!changed) return {};
    return {Kind::Replaced, Value::array(std::move(items))};
  }
  if (v.kind() == value_access::ValueKind::DomDataset) {
    // A data set serialises as the plain object of its entries.
    SharedPairs pairs;
    for (Prop& e : own_entries(v)) pairs.emplace_back(std::move(e.first), std::move(e.second));
    return {Kind::Replaced, make_object(std::move(pairs))};
  }
  if (!v.is_object()) return {};
  if (auto view = typed_arrays::view_own_entries(v)) {
    // A typed-array view serialises as the plain object of its elements.
    SharedPairs pairs;
    for (Prop& e : *view) pairs.emplace_back(std::move(e.first), std::move(e.second));
    return {Kind::Replaced, make_object(std::move(pairs))};
  }
  bool live = false;
  for (const Prop& p : *v.props().borrow()) {
    if (p.first.view().substr(0, 7) == "__enum_") {
      live = true;
      break;
    }
  }
  std::vector<Prop> entries;
  if (live) {
    auto got = own_entries_live(ops, v);
    if (!got) return {Kind::Threw, std::move(got.error())};
    entries = std::move(*got);
  } else {
    entries = own_entries(v);
  }
  // Entries read through getters already differ from the stored object, so it has to be replaced
  // even if no child changes. An object whose getter x returns 1 gives the entry x: 1, the child 1
  // is Unchanged, and the result is still a new {x: 1}.
  bool changed = live;
  for (Prop& e : entries) {
    DeepRewrite r = resolve_accessors_deep(ops, e.second, depth + 1);
    if (r.kind == Kind::Threw) return r;
    if (r.kind == Kind::Replaced) {
      e.second = std::move(r.value);
      changed = true;
    }
  }
  if (!changed) return {};
  SharedPairs pairs;
  for (Prop& e : entries) pairs.emplace_back(std::move(e.first), std::move(e.second));
  return {Kind::Replaced, make_object(std::move(pairs))};
}

namespace {

// The replacer or reviver walk: children first, then the function with
// (key, rebuilt value) and `this` the rebuilt value. A container met again
// inside itself is a TypeError and nesting beyond JSON_MAX_DEPTH a RangeError,
// so no input can recurse without end.
class ReplacerWalk {
 public:
  ReplacerWalk(Vm& vm, std::span<const Op> ops, const Value& fn) : vm_(vm), ops_(ops), fn_(fn) {}

  ExecResult apply(const Value& key, const Value& v, std::size_t depth) {
    if (depth > JSON_MAX_DEPTH) return std::unexpected(error_of("RangeError", STACK_EXCEEDED));
    Value rebuilt = v;
    if (v.is_array() || v.is_object()) {
      // The identity is that of the shared storage, so two values that refer to the same array or
      // object count as one container.
      const void* id = v.is_array() ? v.array_data().id() : v.props().id();
      if (std::find(open_.begin(), open_.end(), id) != open_.end())
        return std::unexpected(type_error("Converting circular structure to JSON"));
      open_.push_back(id);
      ExecResult inner = rebuild(v, depth);
      // The id is removed before the error check, so open_ holds just the containers being walked.
      // In [a, a] the first a is closed before the second is opened, and the repetition is no
      // cycle.
      open_.pop_back();
      if (!inner) return inner;
      rebuilt = std::move(*inner);
    }
    const Value args[] = {key, rebuilt};
    return vm_.call(ops_, fn_, rebuilt, args);
  }

 private:
  ExecResult rebuild(const Value& v, std::size_t depth) {
    if (v.is_array()) {
      // The walk uses a copy, since the function called for one element may alter the array; the
      // length is fixed at the start.
      const std::vector<Value> items = *v.array_data().borrow();
      std::vector<Value> out;
      out.reserve(items.size());
      for (std::size_t i = 0; i < items.size(); ++i) {
        ExecResult r = apply(Value::string(std::to_string(i)), items[i], depth + 1);
        if (!r) return r;
        // An undefined result keeps its place in an array, so later indices do not shift: three
        // elements in, three out. In an object, below, it drops the key.
        out.push_back(std::move(*r));
      }
      return Value::array(std::move(out));
    }
    // All entries are read, getters included, before the function is called for the first child.
    auto entries = vm_.own_entries_live(ops_, v);
    if (!entries) return std::unexpected(std::move(entries.error()));
    SharedPairs pairs;
    for (Prop& e : *entries) {
      ExecResult r = apply(Value::string(e.first), e.second, depth + 1);
      if (!r) return r;
      if (!r->is_undefined()) pairs.emplace_back(std::move(e.first), std::move(*r));
    }
    return make_object(std::move(pairs));
  }

  Vm& vm_;
  std::span<const Op> ops_;
  // Held by reference, so the function value must outlive the walk.
  const Value& fn_;
  std::vector<const void*> open_;
};

}  // namespace

// The walk object lives for this one call, so it starts with no open containers, and the root is
// visited at depth 0 under the key the caller supplies.
ExecResult Vm::json_apply_replacer(std::span<const Op> ops, const Value& key, const Value& v, const Value& replacer) {
  return ReplacerWalk(*this, ops, replacer).apply(key, v, 0);
}

}  // namespace core_js::vm
