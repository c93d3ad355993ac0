// The accessor properties of the built-in prototypes (Map.prototype.size,
// RegExp.prototype.flags, ArrayBuffer.prototype.byteLength, the typed-array and
// DataView views' buffer and lengths, Symbol.prototype.description,
// Object.prototype.__proto__). Member reads answer these names on the instances
// directly; the getters handed out here, through Object.getOwnPropertyDescriptor,
// check their receiver and then read the same member.
#include <array>
#include <iterator>
#include <utility>

#include "core_js/builtins/map_set.h"
#include "core_js/builtins/member_access.h"
#include "core_js/builtins/natives.h"
#include "core_js/values/regexp_intrinsics.h"
#include "object_internal.h"

namespace core_js::vm {

using value_access::ValueKind;

namespace {

enum class Holder : std::uint8_t { Map, Set, RegExp, ArrayBuffer, DataView, TypedArray, Symbol, Object };

struct Accessor {
  Holder holder;
  std::string_view key;
  bool has_setter;
};

constexpr Accessor ACCESSORS[] = {
    {Holder::Map, "size", false},
    {Holder::Set, "size", false},
    {Holder::RegExp, "flags", false},
    {Holder::RegExp, "source", false},
    {Holder::RegExp, "global", false},
    {Holder::RegExp, "ignoreCase", false},
    {Holder::RegExp, "multiline", false},
    {Holder::RegExp, "dotAll", false},
    {Holder::RegExp, "unicode", false},
    {Holder::RegExp, "unicodeSets", false},
    {Holder::RegExp, "sticky", false},
    {Holder::RegExp, "hasIndices", false},
    {Holder::ArrayBuffer, "byteLength", false},
    {Holder::ArrayBuffer, "maxByteLength", false},
    {Holder::ArrayBuffer, "resizable", false},
    {Holder::ArrayBuffer, "detached", false},
    {Holder::DataView, "buffer", false},
    {Holder::DataView, "byteLength", false},
    {Holder::DataView, "byteOffset", false},
    {Holder::TypedArray, "buffer", false},
    {Holder::TypedArray, "byteLength", false},
    {Holder::TypedArray, "byteOffset", false},
    {Holder::TypedArray, "length", false},
    {Holder::TypedArray, "@@toStringTag", false},
    {Holder::Symbol, "description", false},
    {Holder::Object, "__proto__", true},
};

constexpr std::string_view HOLDER_NAMES[] = {"Map",      "Set",        "RegExp", "ArrayBuffer",
                                             "DataView", "TypedArray", "Symbol", "Object"};

const Accessor& accessor(std::size_t i) { return ACCESSORS[i]; }

NativeResult receiver_error(const Accessor& a, const Value& self) {
  std::string holder(HOLDER_NAMES[static_cast<std::size_t>(a.holder)]);
  return std::unexpected(exc("TypeError: Method get " + holder + ".prototype." + std::string(a.key) +
                             " called on incompatible receiver " + self.display_string()));
}

// The TypeError of a RegExp.prototype getter on another receiver, worded as node words it.
NativeResult regexp_receiver_error(const Accessor& a, std::string_view receiver) {
  return std::unexpected(exc("TypeError: RegExp.prototype." + std::string(a.key) + " getter called on " +
                             std::string(receiver)));
}

// Whether `v` is the registered prototype object of `holder`.
bool is_prototype_of_kind(const Value& v, Holder holder) {
  if (!v.is_object()) return false;
  auto proto = builtin_prototype(HOLDER_NAMES[static_cast<std::size_t>(holder)]);
  return proto && proto->is_object() && proto->props().ptr_eq(v.props());
}

bool is_typed_array_kind(std::string_view kind) {
  return kind.size() > 5 && kind.ends_with("Array") && kind != "TypedArray";
}

// RegExp.prototype.flags: the flag letters of the receiver's flag members, in order.
Value regexp_flags(const Value& self) {
  static constexpr std::pair<char, std::string_view> FLAGS[] = {
      {'d', "hasIndices"}, {'g', "global"},      {'i', "ignoreCase"}, {'m', "multiline"},
      {'s', "dotAll"},     {'u', "unicode"},     {'v', "unicodeSets"}, {'y', "sticky"}};
  std::string text;
  for (const auto& [letter, name] : FLAGS) {
    if (get_member(self, name).is_true()) text += letter;
  }
  return Value::string(std::move(text));
}

// The member on an instance: its own built-in getter when it keeps one
// (a map's "__get_size"), else the member read.
NativeResult instance_member(const Value& self, std::string_view key) {
  if (self.is_object()) {
    if (auto own = obj_get(self, "__get_" + std::string(key)); own && own->kind() == ValueKind::Native)
      return own->native_fn()(self, {});
  }
  return get_member(self, key);
}

NativeResult run_getter(const Accessor& a, const Value& self) {
  switch (a.holder) {
    case Holder::Map:
    case Holder::Set:
    case Holder::ArrayBuffer:
    case Holder::DataView:
      if (builtin_kind_of(self) != HOLDER_NAMES[static_cast<std::size_t>(a.holder)]) return receiver_error(a, self);
      // A collection's size is counted from its data (the getter is also the
      // one its prototype lends every instance).
      if (a.holder == Holder::Map) return map_size(self, {});
      if (a.holder == Holder::Set) return set_size(self, {});
      if (a.key == "maxByteLength" || a.key == "resizable" || a.key == "detached") {
        auto v = instance_member(self, a.key);
        if (!v || !v->is_undefined()) return v;
        if (a.key == "maxByteLength") return instance_member(self, "byteLength");
        return Value::boolean(false);
      }
      return instance_member(self, a.key);
    case Holder::TypedArray:
      // %TypedArray%.prototype[@@toStringTag] names a view's kind and is
      // undefined for anything else (ECMAScript 23.2.3.38).
      if (a.key == "@@toStringTag") {
        const std::string_view kind = builtin_kind_of(self);
        return is_typed_array_kind(kind) ? Value::string(kind) : Value();
      }
      if (!is_typed_array_kind(builtin_kind_of(self))) return receiver_error(a, self);
      return instance_member(self, a.key);
    case Holder::RegExp: {
      if (self.kind() == ValueKind::Regex) return regexp_accessor_value(self, a.key).value_or(Value());
      if (a.key == "flags") {
        if (!self.is_object()) return regexp_receiver_error(a, "non-object " + self.display_string());
        return regexp_flags(self);
      }
      // RegExp.prototype itself: no flags and the empty pattern.
      if (is_prototype_of_kind(self, Holder::RegExp)) return a.key == "source" ? Value::string("(?:)") : Value();
      return regexp_receiver_error(a, "non-RegExp object");
    }
    case Holder::Symbol: {
      Value symbol = self;
      if (self.is_object()) symbol = obj_get(self, "__primitive__").value_or(Value());
      if (symbol.kind() != ValueKind::Symbol) return receiver_error(a, self);
      return get_member(symbol, a.key);
    }
    case Holder::Object: {
      if (self.is_nullish()) return std::unexpected(exc("TypeError: Cannot convert undefined or null to object"));
      const Value args[] = {self};
      return object_get_prototype_of(Value(), args);
    }
  }
  return Value();
}

// Object.prototype.__proto__'s setter: sets the prototype of an object to an
// object or null; other values and primitive receivers are left as they are.
NativeResult run_setter(const Accessor&, const Value& self, std::span<const Value> args) {
  if (self.is_nullish()) return std::unexpected(exc("TypeError: Cannot convert undefined or null to object"));
  const Value proto = args.empty() ? Value() : args[0];
  if (!(proto.is_object() || proto.is_null() || proto.is_function()) || !(self.is_object() || self.is_function()))
    return Value();
  const Value pair[] = {self, proto};
  if (auto r = object_set_prototype_of(Value(), pair); !r) return r;
  return Value();
}

template <std::size_t I>
NativeResult getter(const Value& self, std::span<const Value>) {
  return run_getter(accessor(I), self);
}

template <std::size_t I>
NativeResult setter(const Value& self, std::span<const Value> args) {
  return run_setter(accessor(I), self, args);
}

template <std::size_t... I>
constexpr std::array<NativeFn, sizeof...(I)> getters(std::index_sequence<I...>) {
  return {&getter<I>...};
}

template <std::size_t... I>
constexpr std::array<NativeFn, sizeof...(I)> setters(std::index_sequence<I...>) {
  return {&setter<I>...};
}

constexpr auto GETTERS = getters(std::make_index_sequence<std::size(ACCESSORS)>());
constexpr auto SETTERS = setters(std::make_index_sequence<std::size(ACCESSORS)>());

// The built-in kind whose prototype `holder` is, if it is one of the holders.
std::optional<Holder> holder_of(const Value& holder) {
  if (!holder.is_object()) return std::nullopt;
  for (std::size_t h = 0; h < std::size(HOLDER_NAMES); ++h) {
    if (is_prototype_of_kind(holder, static_cast<Holder>(h))) return static_cast<Holder>(h);
  }
  return std::nullopt;
}

}  // namespace

std::optional<Value> builtin_accessor_descriptor(const Value& holder, std::string_view key) {
  std::optional<std::size_t> index;
  for (std::size_t i = 0; i < std::size(ACCESSORS) && !index; ++i) {
    if (ACCESSORS[i].key == key) index = i;
  }
  if (!index) return std::nullopt;
  const std::optional<Holder> kind = holder_of(holder);
  if (!kind) return std::nullopt;
  for (std::size_t i = *index; i < std::size(ACCESSORS); ++i) {
    const Accessor& a = ACCESSORS[i];
    if (a.key != key || a.holder != *kind) continue;
    // A member script stored over the accessor answers instead.
    if (has_own_key(&*holder.props().borrow(), key)) return std::nullopt;
    // The flags getter reads the flag members through their own getters, which
    // takes the interpreter: it is an intrinsic.
    const Value get = a.holder == Holder::RegExp && a.key == "flags"
                          ? regexp_intrinsic(RegExpIntrinsic::Flags)
                          : Value::native(GETTERS[i]);
    return make_object(BorrowedPairs{{"get", get},
                                     {"set", a.has_setter ? Value::native(SETTERS[i]) : Value()},
                                     {"enumerable", Value::boolean(false)},
                                     {"configurable", Value::boolean(true)}});
  }
  return std::nullopt;
}

void add_builtin_accessor_names(std::vector<std::pair<NativeFn, std::string>>& names) {
  for (std::size_t i = 0; i < std::size(ACCESSORS); ++i) {
    const std::string_view key = ACCESSORS[i].key;
    // A symbol-keyed accessor is named "get [Symbol.x]".
    const std::string shown = key.starts_with("@@") ? "[Symbol." + std::string(key.substr(2)) + "]" : std::string(key);
    names.emplace_back(GETTERS[i], "get " + shown);
    if (ACCESSORS[i].has_setter) names.emplace_back(SETTERS[i], "set " + std::string(ACCESSORS[i].key));
  }
}

}  // namespace core_js::vm
