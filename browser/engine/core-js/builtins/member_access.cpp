// Member reads on values of the language's own kinds, without running script.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>

#include "core_base/utf8.h"
#include "core_js/builtins/array_like.h"
#include "core_js/values/array_props.h"
#include "core_js/regex/regex.h"
#include "core_js/builtins/typed_arrays.h"
#include "core_js/builtins/date.h"
#include "core_js/values/vm.h"
#include "core_js/values/hooks.h"
#include "core_js/values/native_names.h"
#include "core_js/values/view_intrinsics.h"
#include "core_js/values/array_intrinsics.h"
#include "core_js/values/regexp_intrinsics.h"
#include "core_js/values/iteration_intrinsics.h"
#include "core_js/builtins/member_access.h"
#include "core_js/builtins/natives.h"
#include "core_js/values/array_side_table.h"

namespace core_js::vm {

namespace lay = value_layout;
using value_access::ValueKind;

namespace {

Value native(NativeFn fn) { return Value::native(fn); }
Value intrinsic(Hof h) { return Value::intrinsic(static_cast<std::uint8_t>(h)); }

Value library(std::string_view group, std::string_view name) {
  NativeFn fn = library_native(group, name);
  return fn ? Value::native(fn) : Value();
}

// A member that script stored on (or the global table put on) the prototype
// of a built-in kind; it comes before the built-in member of that name.
std::optional<Value> stored_proto_member(std::string_view ctor, std::string_view name) {
  return builtin_prototype_member(ctor, name);
}
std::optional<Value> stored_proto_member(BuiltinProto kind, std::string_view name) {
  return builtin_prototype_member(kind, name);
}

Value type_error(std::string_view message) {
  const Value text = Value::string(message);
  return make_error("TypeError", std::span<const Value>(&text, 1));
}

// The primitive a Boolean, Number, String or Symbol method works on: the value
// itself or the primitive inside a wrapper object of that class.
std::optional<Value> this_primitive(const Value& self, value_access::ValueKind kind, std::string_view wrapper) {
  if (self.kind() == kind) return self;
  if (self.is_object()) {
    auto l = self.props().borrow();
    if (class_slot_is(&*l, wrapper) || (kind == value_access::ValueKind::Symbol && has_own_key(&*l, "__primitive__"))) {
      if (auto p = obj_get(*l, "__primitive__"); p && p->kind() == kind) return p;
    }
  }
  return std::nullopt;
}

NativeResult boolean_value_of(const Value& self, std::span<const Value>) {
  if (auto b = this_primitive(self, value_access::ValueKind::Bool, "Boolean")) return std::move(*b);
  return std::unexpected(type_error("Boolean.prototype.valueOf requires that 'this' be a Boolean"));
}

NativeResult boolean_to_string(const Value& self, std::span<const Value>) {
  if (auto b = this_primitive(self, value_access::ValueKind::Bool, "Boolean"))
    return Value::string(b->is_true() ? "true" : "false");
  return std::unexpected(type_error("Boolean.prototype.toString requires that 'this' be a Boolean"));
}

Value symbol_description(const Value& v);

NativeResult symbol_value_of(const Value& self, std::span<const Value>) {
  if (auto s = this_primitive(self, value_access::ValueKind::Symbol, "Symbol")) return std::move(*s);
  return std::unexpected(type_error("Symbol.prototype.valueOf requires that 'this' be a Symbol"));
}

NativeResult symbol_to_string(const Value& self, std::span<const Value>) {
  if (auto s = this_primitive(self, value_access::ValueKind::Symbol, "Symbol"))
    return Value::string("Symbol(" + symbol_description(*s).display_string() + ")");
  return std::unexpected(type_error("Symbol.prototype.toString requires that 'this' be a Symbol"));
}

// Error.prototype.toString: "name: message", either part alone when the other
// is empty; name defaults to "Error" and message to "".
NativeResult error_to_string(const Value& self, std::span<const Value>) {
  if (!self.is_object() && !self.is_function() && !self.is_array())
    return std::unexpected(type_error("Error.prototype.toString requires that 'this' be an Object"));
  const Value name = get_member(self, "name"), message = get_member(self, "message");
  if (name.kind() == value_access::ValueKind::Symbol || message.kind() == value_access::ValueKind::Symbol)
    return std::unexpected(type_error("Cannot convert a Symbol value to a string"));
  const std::string n = name.is_undefined() ? std::string("Error") : name.display_string();
  const std::string m = message.is_undefined() ? std::string() : message.display_string();
  if (n.empty()) return Value::string(m);
  if (m.empty()) return Value::string(n);
  return Value::string(n + ": " + m);
}

Value boolean_member(std::string_view name) {
  if (name == "valueOf") return native(&boolean_value_of);
  if (name == "toString") return native(&boolean_to_string);
  return Value();
}

Value symbol_member(const Value& v, std::string_view name) {
  if (name == "description") return symbol_description(v);
  if (name == "valueOf" || name == "@@toPrimitive") return native(&symbol_value_of);
  if (name == "toString") return native(&symbol_to_string);
  return Value();
}

Value number_member(std::string_view name) {
  if (name == "valueOf") return native(&constant::this_value);
  if (name == "toFixed" || name == "toString" || name == "toPrecision" || name == "toExponential" ||
      name == "toLocaleString")
    return library("Number", name);
  return Value();
}


Value string_member(const Value& v, std::string_view name) {
  if (name == "length") return Value::number(static_cast<double>(text_length(v.str())));
  if (auto stored = stored_proto_member(BuiltinProto::String, name)) return std::move(*stored);
  if (name == "replace") return intrinsic(Hof::StrReplace);
  if (name == "replaceAll") return intrinsic(Hof::StrReplaceAll);
  if (name == "match") return intrinsic(Hof::StrMatch);
  if (name == "matchAll") return intrinsic(Hof::StrMatchAll);
  if (name == "search") return intrinsic(Hof::StrSearch);
  if (name == "split") return intrinsic(Hof::StrSplit);
  if (name == "valueOf" || name == "toString")
    return native(&this_text);
  if (name == "trimStart" || name == "trimLeft") return library("String", "trimStart");
  if (name == "trimEnd" || name == "trimRight") return library("String", "trimEnd");
  return library("String", name);
}

Value symbol_description(const Value& v) {
  std::string_view d = v.str().view();
  if (d.substr(0, 2) == "@@") d.remove_prefix(2);
  if (d.substr(0, 4) == "sym:") {
    std::string_view rest = d.substr(4);
    auto colon = rest.find(':');
    return Value::string(colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1));
  }
  if (d.substr(0, 4) == "for:") return Value::string(d.substr(4));
  return Value::string(d);
}

Value bigint_member(std::string_view name) {
  if (name == "valueOf") return native(&constant::this_value);
  if (name == "toString" || name == "toLocaleString") return library("BigInt", "toString");
  return Value();
}

// The members RegExp.prototype itself answers: the methods, "(?:)" as its
// source and "" as its flags (the flag getters answer undefined for it).
Value regexp_prototype_member(std::string_view name) {
  if (name == "exec") return library("RegExp", name);
  // RegExp.prototype.test reads the receiver's exec, which script may give.
  if (name == "test") return regexp_intrinsic(RegExpIntrinsic::Test);
  if (name.starts_with("@@")) {
    const std::string_view key = name.substr(2);
    if (key == "match") return intrinsic(Hof::RegExpMatch);
    if (key == "matchAll") return intrinsic(Hof::RegExpMatchAll);
    if (key == "replace") return intrinsic(Hof::RegExpReplace);
    if (key == "search") return intrinsic(Hof::RegExpSearch);
    if (key == "split") return intrinsic(Hof::RegExpSplit);
  }
  if (name == "toString") return native(&regexp_to_string);
  if (name == "source") return Value::string("(?:)");
  if (name == "flags") return Value::string("");
  return Value();
}

Value regex_member(const Value& v, std::string_view name) {
  if (std::optional<Value> own = regexp_own_object(v)) {
    // Own properties, then a subclass instance's prototype chain, come before
    // RegExp.prototype.
    if (auto found = obj_get(*own, name)) return std::move(*found);
    if (!name.starts_with("__") && has_own_key(&*own->props().borrow(), "__proto_override__")) {
      if (auto inherited = proto_chain_lookup(*own, name)) return std::move(*inherited);
    }
  }
  if (name == "exec" || name == "test" || name == "toString" || name.starts_with("@@")) {
    if (auto stored = stored_proto_member("RegExp", name)) return std::move(*stored);
    // test runs the native search unless the RegExp's exec may be script's.
    if (name == "test") return regexp_is_plain(v) ? library("RegExp", name) : regexp_intrinsic(RegExpIntrinsic::Test);
    return regexp_prototype_member(name);
  }
  if (auto flag = regexp_accessor_value(v, name)) return std::move(*flag);
  if (name == "lastIndex") return regexp_read_last_index(v);
  if (auto stored = stored_proto_member("RegExp", name)) return std::move(*stored);
  return Value();
}



std::optional<Value> call_apply_bind(std::string_view name) {
  if (name == "call") return intrinsic(Hof::FnCall);
  if (name == "apply") return intrinsic(Hof::FnApply);
  if (name == "bind") return intrinsic(Hof::FnBind);
  return std::nullopt;
}

// Steps 1 to 6 of a function's members; nothing when none applies. An own
// accessor of the name answers before anything built in: its getter (undefined
// for a setter alone), flagged as a getter.
std::optional<FunctionMember> own_function_member(const Value& f, std::string_view name) {
  const FnDefRc& def = f.fn_def();
  {
    auto d = def.borrow();
    if (auto own = obj_get(d->props, name)) return FunctionMember{std::move(*own), false};
    if (any_accessor() && is_accessor_object(&d->props)) {
      const std::string key(name);
      if (auto getter = obj_get(d->props, "__get_" + key)) return FunctionMember{std::move(*getter), true};
      if (has_own_key(&d->props, "__set_" + key)) return FunctionMember{Value(), true};
    }
  }
  if (auto m = call_apply_bind(name)) return FunctionMember{std::move(*m), false};
  const FnDef& fixed = def.frozen();
  if ((name == "name" || name == "length") && !fixed.props.empty() && own_fn_prop_deleted(fixed.props, name))
    return std::nullopt;
  if (name == "name") return FunctionMember{Value::string(fixed.name), false};
  if (name == "length") {
    std::size_t n = 0;
    for (const std::string& p : fixed.params.frozen()) {
      if (p.empty() || p[0] != '\0') ++n;
    }
    return FunctionMember{Value::number(static_cast<double>(n)), false};
  }
  if (name == "toString") return FunctionMember{library("Function", "toString"), false};
  if (name == "prototype") {
    Value proto = make_object(OwnedPairs{});
    obj_set(def.borrow_mut()->props, std::string_view("prototype"), proto);
    return FunctionMember{std::move(proto), false};
  }
  return std::nullopt;
}

// Object.prototype's stored members come after the value's own kind; its
// constructor is left to the callers, which know the value's constructor.
Value or_common(Value found, std::string_view name) {
  if (!found.is_undefined()) return found;
  // Object.prototype's members; its constructor is left to the callers, which
  // know the value's own constructor.
  if (name != "constructor") {
    if (auto stored = stored_proto_member(BuiltinProto::Object, name); stored && !stored->is_undefined()) return std::move(*stored);
  }
  return common_member(name).value_or(Value());
}

}  // namespace

namespace {

// The built-in names and lengths deleted from the thread's natives and
// intrinsics: (identity, key) with key 0 for name and 1 for length.
struct DeletedBuiltinProp {
  std::uint64_t identity;
  std::uint8_t key;
};

thread_local std::vector<DeletedBuiltinProp> DELETED_BUILTIN_PROPS;

std::optional<DeletedBuiltinProp> builtin_prop_slot(const Value& f, std::string_view key) {
  const std::uint8_t k = key == "name" ? 0 : key == "length" ? 1 : 2;
  if (k == 2) return std::nullopt;
  if (f.kind() == ValueKind::Native) return DeletedBuiltinProp{reinterpret_cast<std::uintptr_t>(f.native_fn()), k};
  if (f.kind() == ValueKind::Intrinsic) return DeletedBuiltinProp{(std::uint64_t{1} << 63) | f.hof(), k};
  return std::nullopt;
}

std::string deleted_marker(std::string_view key) { return "__deleted_" + std::string(key) + "__"; }

// The parameter counts of the intrinsics, by Hof id.
constexpr std::uint8_t INTRINSIC_LENGTHS[] = {
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // map ... reduceRight
    1, 1, 2, 1,                          // findLast, findLastIndex, groupBy, from
    2, 2,                                // replace, replaceAll
    1, 1, 1,                             // Object.keys, values, entries
    3, 2,                                // JSON.stringify, parse
    2,                                   // Reflect.construct
    1,                                   // the Wasm call
    1, 2, 1,                             // call, apply, bind
    1,                                   // eval
    1, 1, 0, 1, 0, 2, 1,                 // dispatchEvent ... removeChild
    1, 1,                                // appendChild, createElement
    1,                                   // join
    1, 1, 1,                             // a generator's next, return, throw
    1, 1, 1, 1, 1, 1, 0, 1, 1,           // Iterator.prototype.map ... some
    1, 1,                                // every, find
    0,                                   // an iterator helper's next
    1,                                   // Iterator.from
    2, 3, 2, 1, 2, 1, 2, 3,              // Reflect.get ... defineProperty
    1, 2, 1,                             // Object.getOwnPropertyNames, getOwnPropertyDescriptor, getPrototypeOf
    1,                                   // the for-in key listing
    3, 2, 2,                             // Object.defineProperty, defineProperties, create
    1, 1, 1,                             // the for-of steps
    0,                                   // the pending top-level lexical names
    0,                                   // an iterator helper's return
    1, 1, 1, 2,                          // String.prototype.match, matchAll, search, split
    1, 1, 2, 1, 2,                       // RegExp.prototype[Symbol.match] ... [Symbol.split]
};
static_assert(std::size(INTRINSIC_LENGTHS) == static_cast<std::size_t>(Hof::None));

}  // namespace

bool own_fn_prop_deleted(const PropList& props, std::string_view key) {
  return has_own_key(&props, deleted_marker(key));
}

bool has_builtin_fn_prop(const Value& f, std::string_view key) {
  if (key != "name" && key != "length") return false;
  if (f.is_function()) return !own_fn_prop_deleted(f.fn_def().borrow()->props, key);
  auto slot = builtin_prop_slot(f, key);
  if (!slot) return false;
  return std::none_of(DELETED_BUILTIN_PROPS.begin(), DELETED_BUILTIN_PROPS.end(), [&](const DeletedBuiltinProp& d) {
    return d.identity == slot->identity && d.key == slot->key;
  });
}

void delete_builtin_fn_prop(const Value& f, std::string_view key) {
  if (key != "name" && key != "length") return;
  if (f.is_function()) {
    obj_set(f.fn_def().borrow_mut()->props, deleted_marker(key), Value::boolean(true));
    return;
  }
  if (auto slot = builtin_prop_slot(f, key); slot && has_builtin_fn_prop(f, key)) DELETED_BUILTIN_PROPS.push_back(*slot);
}

double builtin_function_length(const Value& f) {
  if (f.kind() == ValueKind::Intrinsic) {
    if (auto regexp = as_regexp_intrinsic(f.hof())) return regexp_intrinsic_length(*regexp);
    if (auto search = as_array_intrinsic(f.hof())) return array_intrinsic_length(*search);
    if (auto iteration = as_iteration_intrinsic(f.hof())) return iteration_intrinsic_length(*iteration);
    const std::uint8_t id = base_intrinsic(f.hof());
    return id < std::size(INTRINSIC_LENGTHS) ? INTRINSIC_LENGTHS[id] : 0;
  }
  if (f.kind() == ValueKind::Native) return native_length(f.native_fn());
  return 0;
}

std::optional<Value> function_heritage(const Value& f) {
  auto d = f.fn_def().borrow();
  if (auto over = obj_get(d->props, "__proto_override__")) return over;
  return obj_get(d->props, "__staticbase__");
}

FunctionMember function_member_lookup(const Value& f, std::string_view name) {
  Value cur = f;
  for (int link = 0; link <= 64; ++link) {
    if (auto m = own_function_member(cur, name)) return std::move(*m);
    std::optional<Value> base = function_heritage(cur);
    if (!base) break;
    if (base->is_nullish()) return {};
    if (!base->is_function()) {
      if (base->is_object()) {
        if (auto getter = obj_get(*base, "__get_" + std::string(name))) return {std::move(*getter), true};
        Value v = get_member(*base, name);
        if (v.is_undefined()) {
          if (auto found = proto_chain_lookup(*base, name)) v = std::move(*found);
        }
        return {std::move(v), false};
      }
      return {get_member(*base, name), false};
    }
    cur = std::move(*base);
  }
  if (auto stored = stored_proto_member(BuiltinProto::Function, name)) return {std::move(*stored), false};
  // Function.prototype's own name and length, seen once a function's own are deleted.
  if (name == "name") return {Value::string(""), false};
  if (name == "length") return {Value::number(0), false};
  return {or_common(Value(), name), false};
}

std::optional<Value> function_setter_lookup(const Value& f, std::string_view name) {
  if (!any_accessor()) return std::nullopt;
  const std::string key(name), set_key = "__set_" + key, get_key = "__get_" + key;
  Value cur = f;
  for (int link = 0; link <= 64; ++link) {
    std::optional<Value> base;
    if (cur.is_function()) {
      auto d = cur.fn_def().borrow();
      if (auto setter = obj_get(d->props, set_key)) return setter;
      if (has_own_key(&d->props, get_key)) return Value();
      if (has_own_key(&d->props, key)) return std::nullopt;
      base = obj_get(d->props, "__proto_override__");
      if (!base) base = obj_get(d->props, "__staticbase__");
    } else if (cur.is_object()) {
      auto l = cur.props().borrow();
      if (auto setter = obj_get(*l, set_key)) return setter;
      if (has_own_key(&*l, get_key)) return Value();
      if (has_own_key(&*l, key)) return std::nullopt;
      base = obj_get(*l, "__proto_override__");
    }
    if (!base || !(base->is_function() || base->is_object())) return std::nullopt;
    cur = std::move(*base);
  }
  return std::nullopt;
}

namespace {

// A function's members along its prototype links (the heritage of a derived
// class, or a prototype set on the function); a getter found reads as undefined
// here, where no script runs.
Value function_member(const Value& f, std::string_view name) {
  FunctionMember m = function_member_lookup(f, name);
  if (m.getter) return Value();
  if (!m.value.is_undefined()) return std::move(m.value);
  if (auto stored = stored_proto_member(BuiltinProto::Function, name); stored && !stored->is_undefined()) return std::move(*stored);
  return or_common(Value(), name);
}

Value native_member(const Value& f, std::string_view name) {
  if (auto m = call_apply_bind(name)) return std::move(*m);
  if (name == "name") {
    if (!DELETED_BUILTIN_PROPS.empty() && !has_builtin_fn_prop(f, name)) return Value::string("");
    return Value::string(builtin_function_name(f));
  }
  if (name == "length") return Value::number(has_builtin_fn_prop(f, name) ? builtin_function_length(f) : 0);
  if (name == "toString") return native(&native_fn_to_string);
  if (auto stored = stored_proto_member(BuiltinProto::Function, name)) return std::move(*stored);
  return Value();
}

// An array's built-in method by name (an intrinsic or a native), remembered per
// thread once found, since the same few names are read in every loop.
struct ArrayBuiltin {
  std::uint8_t hof;  // Hof::None for a native
  NativeFn fn;
};

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

std::optional<ArrayBuiltin> array_builtin(std::string_view name) {
  thread_local std::unordered_map<std::string, ArrayBuiltin, TextHash, std::equal_to<>> found;
  if (auto it = found.find(name); it != found.end()) return it->second;
  std::optional<ArrayBuiltin> b;
  if (std::uint8_t h = hof_for(name); h != static_cast<std::uint8_t>(Hof::None)) {
    b = ArrayBuiltin{h, nullptr};
  } else if (auto search = array_intrinsic_for(name)) {
    b = ArrayBuiltin{static_cast<std::uint8_t>(*search), nullptr};
  } else if (auto m = array_method(name)) {
    b = ArrayBuiltin{static_cast<std::uint8_t>(Hof::None), m->native_fn()};
  }
  if (b) found.emplace(std::string(name), *b);
  return b;
}

Value array_member(const Value& v, std::string_view name) {
  const ArrayRc& a = v.array_data();
  if (name == "length") return Value::number(static_cast<double>(array_props::length(a)));
  if (auto extra = array_props::get(a, name); extra && !extra->is_undefined()) return std::move(*extra);
  if (name == "callee") {
    if (auto callee = array_props::arguments_callee(a)) return std::move(*callee);
  }
  if (name == "index" || name == "input" || name == "groups") {
    if (auto meta = match_meta(a)) {
      Value r = name == "index" ? Value::number(meta->index) : name == "input" ? meta->input : meta->groups;
      if (!r.is_undefined()) return r;
    }
  }
  // A prototype set on the array (`a.__proto__ = p`, as libraries subclass
  // arrays) comes before Array.prototype.
  if (array_props::any_proto_link() && !name.starts_with("__")) {
    if (auto link = array_props::get(a, "__proto__"); link && (link->is_object() || link->is_array())) {
      if (!(link->is_array() && link->array_data().ptr_eq(a))) {
        Value r = get_member(*link, name);
        if (r.is_undefined() && link->is_object()) {
          if (auto found = proto_chain_lookup(*link, name)) r = std::move(*found);
        }
        if (!r.is_undefined()) return r;
      }
    }
  }
  if (auto stored = stored_proto_member(BuiltinProto::Array, name)) return std::move(*stored);
  // An array's text is its elements joined with commas.
  if (name == "toString") return intrinsic(Hof::ArrayJoin);
  if (auto b = array_builtin(name)) {
    return b->hof != static_cast<std::uint8_t>(Hof::None) ? Value::intrinsic(b->hof) : Value::native(b->fn);
  }
  if (name == "__proto__") return builtin_prototype("Array").value_or(Value::null());
  return Value();
}

// A String or Number object has its primitive's methods, which read the
// primitive from it; valueOf is left to the object's own, which gives the
// primitive itself, and so is a Number object's toString. Undefined for other
// objects and names.
Value wrapper_member(const Value& v, std::string_view name) {
  if (name == "valueOf") return Value();
  std::optional<Value> primitive = obj_get(v, "__primitive__");
  if (!primitive || !(primitive->is_str() || primitive->is_number())) return Value();
  if (primitive->is_number() && name == "toString") return Value();
  return get_member(*primitive, name);
}

// The built-in members a built-in prototype object answers by its
// "__proto_kind__": the methods its instances find there.
Value prototype_kind_member(const Value& proto, std::string_view k, std::string_view name) {
  if (name.starts_with("__")) return Value();
  if (k == "string") return get_member(Value::string(""), name);
  if (k == "number") return get_member(Value::number(0), name);
  if (k == "array") return get_member(Value::array({}), name);
  if (k == "Boolean") return boolean_member(name);
  if (k == "Symbol") return name == "description" ? Value() : symbol_member(Value(), name);
  if (k == "BigInt") return bigint_member(name);
  if (k == "RegExp") return regexp_prototype_member(name);
  if (k == "Date") return date_method(name);
  if (k == "Function") return native_member(Value(), name);
  if (k == "Error") return name == "toString" ? native(&error_to_string) : Value();
  if (k == "Object") {
    if (name == "toString") return native(&object_to_string);
    if (name == "valueOf") return native(&object_value_of);
    return common_member(name).value_or(Value());
  }
  // The other kinds keep their methods on each instance: a sample instance,
  // made with the table, lends them.
  if (!proto.is_object()) return Value();
  if (auto sample = obj_get(proto, "__sample__"); sample && sample->is_object()) {
    if (auto m = obj_get(*sample, name); m && m->is_heap() &&
                                          (m->kind() == ValueKind::Native || m->kind() == ValueKind::Intrinsic))
      return std::move(*m);
  }
  return Value();
}

}  // namespace

std::optional<Value> kind_prototype_method(const Value& proto, std::string_view name) {
  if (!proto.is_object() || name.empty() || name.starts_with("__") || name == "constructor") return std::nullopt;
  std::optional<Value> kind;
  {
    auto l = proto.props().borrow();
    if ((l->key_filter() & PropList::INTERNAL_KEY_BIT) == 0) return std::nullopt;
    kind = obj_get(*l, "__proto_kind__");
    if (!kind || !kind->is_str() || has_own_key(&*l, name)) return std::nullopt;
    // A prototype linked to another built-in one (each typed-array kind's to
    // the shared typed-array prototype) inherits the methods it lends.
    if (has_own_key(&*l, "__proto_override__")) return std::nullopt;
    if (has_own_key(&*l, "__removed_" + std::string(name))) return std::nullopt;
  }
  const std::string_view k = kind->str().view();
  Value method = prototype_kind_member(proto, k, name);
  if (!method.is_heap() || (method.kind() != ValueKind::Native && method.kind() != ValueKind::Intrinsic))
    return std::nullopt;
  // What every object finds on Object.prototype is not another prototype's own.
  if (k != "Object") {
    if (name == "hasOwnProperty" || name == "isPrototypeOf" || name == "propertyIsEnumerable" ||
        name.starts_with("__"))
      return std::nullopt;
    if (Value shared = prototype_kind_member(Value(), "Object", name); method.strict_equals(shared))
      return std::nullopt;
  }
  return method;
}

namespace {

Value object_member(const Value& v, std::string_view name) {
  if (typed_arrays::may_name_element(name)) {
    if (auto element = typed_arrays::index_get(v, Value::string(name))) return std::move(*element);
  }
  std::optional<Value> own, proto_kind;
  bool bound = false, callable = false, linked = false, null_proto = false;
  {
    auto l = v.props().borrow();
    own = obj_get(*l, name);
    if (!own) {
      proto_kind = obj_get(*l, "__proto_kind__");
      // A built-in prototype's method that a delete removed is gone from it.
      if (proto_kind && has_own_key(&*l, "__removed_" + std::string(name))) proto_kind.reset();
      bound = has_own_key(&*l, "__bound_target__");
      callable = has_own_key(&*l, "__errctor__") || has_own_key(&*l, "__call__") || has_own_key(&*l, "__construct__") ||
                 has_own_key(&*l, "__promise_ctor__");
      linked = has_own_key(&*l, "__proto_override__") || has_own_key(&*l, "__ctor__");
      if (auto over = obj_get(*l, "__proto_override__"); over && over->is_null()) null_proto = true;
    }
  }
  if (own) return or_common(std::move(*own), name);
  if (callable && (name.starts_with('$') || name.ends_with("Match") || name.ends_with("Context") || name == "input" ||
                   name == "lastParen")) {
    if (has_own_key(&*v.props().borrow(), "__regexp_statics__")) {
      if (auto legacy = regexp_static(name)) return std::move(*legacy);
    }
  }
  // __proto__ reads the prototype (null at the end of the chain).
  if (name == "__proto__") return proto_of(v).value_or(Value::null());
  if (Value r = wrapper_member(v, name); !r.is_undefined()) return r;
  if (proto_kind && proto_kind->is_str()) {
    Value r = prototype_kind_member(v, proto_kind->str().view(), name);
    if (!r.is_undefined()) return r;
  }
  // A bound function or a built-in constructor is a function: call, apply and
  // bind are Function.prototype's, which call the receiver they are read from.
  if ((bound || callable) && (name == "call" || name == "apply" || name == "bind")) {
    if (auto stored = stored_proto_member("Function", name); stored && !stored->is_undefined())
      return std::move(*stored);
    return *call_apply_bind(name);
  }
  // An instance of a built-in (a date, a map, an error...) finds the members of
  // its kind's prototype object.
  if (!linked) {
    const std::string_view kind = builtin_kind_of(v);
    // String and Number objects have their primitive's members (above).
    if (kind != "Object" && kind != "String" && kind != "Number") {
      if (auto proto = builtin_prototype(kind); proto && proto->is_object() && !proto->props().ptr_eq(v.props())) {
        Value r = get_member(*proto, name);
        if (!r.is_undefined()) return r;
      } else if (!proto) {
        // No global table on this thread: the kind's built-in members still answer.
        Value r = prototype_kind_member(Value(), kind, name);
        if (!r.is_undefined()) return r;
      }
    }
  }
  // An object linked through script prototypes to a built-in prototype (an
  // instance of a class extending Error) finds that prototype's kind members,
  // unless a nearer link holds the name.
  if (linked && !null_proto) {
    PropsRc link = proto_link(v.props());
    for (int hops = 0; hops < 64 && link; ++hops) {
      std::optional<Value> kind;
      {
        auto l = link.borrow();
        if (has_own_key(&*l, name)) break;
        kind = obj_get(*l, "__proto_kind__");
      }
      if (kind && kind->is_str()) {
        if (kind->str().view() == "Object") break;
        Value r = prototype_kind_member(Value::object_rc(link), kind->str().view(), name);
        if (!r.is_undefined()) return r;
        break;
      }
      PropsRc next = proto_link(link);
      link = std::move(next);
    }
  }
  // An object made without a prototype (Object.create(null)) inherits nothing.
  if (null_proto) return Value();
  // A built-in constructor is a function: it has what script stored on
  // Function.prototype.
  if (callable || bound) {
    if (auto stored = stored_proto_member(BuiltinProto::Function, name); stored && !stored->is_undefined()) return std::move(*stored);
  }
  if (name != "constructor") {
    if (auto stored = stored_proto_member(BuiltinProto::Object, name); stored && !stored->is_undefined()) return std::move(*stored);
  }
  if (name == "valueOf") return native(&object_value_of);
  if (name == "toString") return native(&object_to_string);
  return common_member(name).value_or(Value());
}

}  // namespace

namespace {

std::string_view builtin_proto_name(BuiltinProto kind) {
  static constexpr std::string_view NAMES[] = {"Object", "Function", "Array", "String", "Number"};
  return NAMES[static_cast<std::size_t>(kind)];
}

}  // namespace

std::optional<Value> stored_prototype_member(BuiltinProto kind, std::string_view name) {
  if (name.starts_with("__")) return std::nullopt;
  std::optional<Value> found = builtin_prototype_member(kind, name);
  if (!found || found->is_undefined()) return std::nullopt;
  // Object.prototype's own natives (toString, hasOwnProperty) are the plain
  // object's; every other kind answers those names itself.
  if (kind == BuiltinProto::Object && found->kind() == ValueKind::Native) return std::nullopt;
  return found;
}

namespace {

void add_key(std::vector<std::string>& keys, std::string_view key) {
  if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.emplace_back(key);
}

// The own enumerable keys of an object, a function or an array; with
// `script_only`, only those whose value is not a built-in function.
void add_own_keys(std::vector<std::string>& keys, const Value& v, bool script_only) {
  for (const Prop& p : own_entries(v)) {
    if (script_only && (p.second.kind() == ValueKind::Native || p.second.kind() == ValueKind::Intrinsic)) continue;
    add_key(keys, p.first.view());
  }
  if (!v.is_object()) return;
  // An accessor defined enumerable is listed by its marker.
  auto l = v.props().borrow();
  for (const Prop& p : *l) {
    const std::string_view k = p.first.view();
    if (k.starts_with("__enum_") && k.size() > 7) add_key(keys, k.substr(7));
  }
}

void add_stored_keys(std::vector<std::string>& keys, BuiltinProto kind) {
  if (auto proto = builtin_prototype(builtin_proto_name(kind)); proto && proto->is_object())
    add_own_keys(keys, *proto, true);
}

}  // namespace

std::vector<std::string> for_in_keys(const Value& v) {
  std::vector<std::string> keys;
  if (v.is_str()) {
    const std::size_t n = text_length(v.str());
    for (std::size_t i = 0; i < n; ++i) keys.push_back(std::to_string(i));
    add_stored_keys(keys, BuiltinProto::String);
  } else if (v.is_number()) {
    add_stored_keys(keys, BuiltinProto::Number);
  } else if (v.is_array()) {
    add_own_keys(keys, v, false);
    add_stored_keys(keys, BuiltinProto::Array);
  } else if (v.is_function()) {
    Value cur = v;
    for (int link = 0; link <= 64 && cur.is_function(); ++link) {
      add_own_keys(keys, cur, false);
      std::optional<Value> base = function_heritage(cur);
      if (!base || !base->is_function()) break;
      cur = std::move(*base);
    }
    add_stored_keys(keys, BuiltinProto::Function);
  } else if (v.kind() == ValueKind::DomDataset) {
    add_own_keys(keys, v, false);
  } else if (auto view = typed_arrays::view_own_entries(v)) {
    for (Prop& p : *view) keys.emplace_back(p.first.view());
    return keys;
  } else if (v.is_object()) {
    add_own_keys(keys, v, false);
    std::optional<Value> link = v;
    bool ends_in_null = false;
    for (int i = 0; i < 64 && link && link->is_object(); ++i) {
      if (i > 0) add_own_keys(keys, *link, true);
      if (auto over = obj_get(*link, "__proto_override__"); over && over->is_null()) ends_in_null = true;
      link = proto_of(*link);
    }
    if (ends_in_null) return keys;
  } else {
    return keys;
  }
  add_stored_keys(keys, BuiltinProto::Object);
  return keys;
}

NativeResult object_get_prototype_of(const Value& self, std::span<const Value> args);

NativeResult is_prototype_of(const Value& self, std::span<const Value> args) {
  if (args.empty() || args[0].is_nullish() || args[0].is_str() || args[0].is_number() || args[0].is_bool())
    return Value::boolean(false);
  if (self.is_nullish()) return Value::boolean(false);
  Value cur = args[0];
  // Bounded against cycles, as the member read's own climb is.
  for (int hops = 0; hops < 64; ++hops) {
    // Object.getPrototypeOf's answer, with no Object constructor to fall back on.
    const Value one[] = {cur};
    NativeResult step = object_get_prototype_of(Value(), one);
    std::optional<Value> next;
    if (step && !step->is_undefined()) next = std::move(*step);
    else next = prototype_of_value(cur);
    if (!next) break;
    if (next->is_null()) return Value::boolean(false);
    if (next->strict_equals(self)) return Value::boolean(true);
    cur = std::move(*next);
  }
  // Every chain that does not end in null ends at Object.prototype.
  const auto object_proto = builtin_prototype("Object");
  return Value::boolean(object_proto && object_proto->strict_equals(self));
}

std::optional<Value> common_member(std::string_view name) {
  if (name == "hasOwnProperty") return native(&has_own_property);
  if (name == "propertyIsEnumerable") return native(&property_is_enumerable);
  if (name == "toLocaleString") return native(&this_text);
  if (name == "isPrototypeOf") return native(&is_prototype_of);
  if (name.starts_with("__")) {
    if (name == "__defineGetter__") return native(&object_define_getter);
    if (name == "__defineSetter__") return native(&object_define_setter);
    if (name == "__lookupGetter__") return native(&object_lookup_getter);
    if (name == "__lookupSetter__") return native(&object_lookup_setter);
  }
  return std::nullopt;
}

Value get_member(const Value& v, std::string_view name) {
  if (v.is_number()) {
    if (auto stored = stored_proto_member(BuiltinProto::Number, name)) return std::move(*stored);
    return or_common(number_member(name), name);
  }
  switch (v.kind()) {
    case ValueKind::Undefined:
    case ValueKind::Null:
      return Value();
    case ValueKind::Bool:
      if (auto stored = stored_proto_member("Boolean", name)) return std::move(*stored);
      return or_common(boolean_member(name), name);
    case ValueKind::Str:
      return or_common(string_member(v, name), name);
    case ValueKind::Symbol:
      if (auto stored = stored_proto_member("Symbol", name)) return std::move(*stored);
      return or_common(symbol_member(v, name), name);
    case ValueKind::BigInt:
      if (auto stored = stored_proto_member("BigInt", name)) return std::move(*stored);
      return or_common(bigint_member(name), name);
    case ValueKind::Regex:
      return or_common(regex_member(v, name), name);
    case ValueKind::Function:
      return function_member(v, name);
    case ValueKind::Native:
    case ValueKind::Intrinsic:
      return or_common(native_member(v, name), name);
    case ValueKind::Array:
      return or_common(array_member(v, name), name);
    case ValueKind::Object:
      return object_member(v, name);
    default:
      return value_hooks().host_member(v, name);
  }
}

std::optional<std::uint64_t> element_index(const Value& key) {
  const double d = key.is_number() ? key.as_number() : key.to_number();
  if (!(d >= 0) || d > 9007199254740991.0 || d != std::trunc(d)) return std::nullopt;
  return static_cast<std::uint64_t>(d);
}

// An index read on a live HTMLCollection: its current member, or undefined past
// the end; nothing for other objects and keys.
namespace {
std::optional<Value> collection_index_get(const Value& v, const Value& key) {
  if (!has_own_key(&*v.props().borrow(), "__htmlcollection__")) return std::nullopt;
  const auto i = element_index(key);
  if (!i) return std::nullopt;
  auto members = array_like::array_ref(v, array_like::Access::Read);
  if (!members) return Value();
  auto list = members->elements.borrow();
  return *i < list->size() ? (*list)[*i] : Value();
}
}  // namespace

namespace {

// The code unit at position i of the text as a string, undefined past its end.
Value string_element(const RcStr& text, std::uint64_t i) { return string_unit(text, i); }

}  // namespace

Value get_index(const Value& v, const Value& key) {
  if (v.is_object()) {
    if (auto element = typed_arrays::index_get(v, key)) return std::move(*element);
    if (auto member = collection_index_get(v, key)) return std::move(*member);
  }
  if (v.is_array() || v.is_str()) {
    if (const auto i = element_index(key)) {
      if (v.is_array()) {
        auto a = v.array_data().borrow();
        return *i < a->size() ? (*a)[*i] : Value();
      }
      return string_element(v.str(), *i);
    }
  }
  std::string scratch;
  const std::string_view k = prop_key_view(key, scratch);
  if (v.is_object()) {
    if (auto own = obj_get(v, k)) return std::move(*own);
  }
  return get_member(v, k);
}

namespace {

// The match metadata of the thread's match arrays (MATCH_META).
array_props::ArraySideTable<MatchMeta>& match_meta_table() {
  thread_local array_props::ArraySideTable<MatchMeta> MATCH_META;
  return MATCH_META;
}

}  // namespace

void record_match_meta(const ArrayRc& array, MatchMeta meta) { match_meta_table().insert(array, std::move(meta)); }

std::optional<MatchMeta> match_meta(const ArrayRc& array) {
  if (const MatchMeta* meta = match_meta_table().find(array)) return *meta;
  return std::nullopt;
}

}  // namespace core_js::vm
