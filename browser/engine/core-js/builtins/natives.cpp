// Natives that member access hands out: the few that the value layer answers
// itself, the constant natives, and one distinct placeholder per library member
// that the standard library and the bindings fill in.
#include <algorithm>
#include <array>
#include <mutex>
#include <utility>

#include "core_js/builtins/number_text.h"
#include "core_js/builtins/string_natives.h"
#include "core_js/values/vm.h"
#include "core_js/builtins/natives.h"
#include "core_js/builtins/iterators.h"
#include "core_js/builtins/member_access.h"
#include "core_js/builtins/promise.h"
#include "core_js/values/array_props.h"
#include "core_js/values/hooks.h"
#include "core_js/values/native_names.h"
#include "core_js/values/native_conversions.h"
#include "object_internal.h"

namespace core_js::vm {

using value_access::ValueKind;

namespace {

// N is unused in the body. It exists so that each instantiation is a separate function with its
// own address, which lets a NativeFn pointer stand for one member. Called as it is, a placeholder
// ignores its arguments and returns undefined.
template <std::size_t N>
NativeResult placeholder(const Value&, std::span<const Value>) {
  return Value();
}

template <std::size_t... I>
constexpr std::array<NativeFn, sizeof...(I)> placeholders(std::index_sequence<I...>) {
  return {&placeholder<I>...};
}

// Sized by PLACEHOLDER_COUNT rather than by LIBRARY, so there may be entries past the last library
// row; placeholder_native still hands those out by index.
constexpr auto PLACEHOLDERS = placeholders(std::make_index_sequence<PLACEHOLDER_COUNT>());

// Group and name together form the key, since names repeat across groups: "item" is listed under
// Array, CSSStyleDeclaration and DOMTokenList.
struct LibraryMember {
  std::string_view group;
  std::string_view name;
};

// Each member's position is its placeholder's index.
constexpr LibraryMember LIBRARY[] = {
    {"String", "at"}, {"String", "trim"}, {"String", "slice"}, {"String", "match"}, {"String", "split"},
    {"String", "charAt"}, {"String", "substr"}, {"String", "repeat"}, {"String", "concat"},
    {"String", "padEnd"}, {"String", "search"}, {"String", "indexOf"}, {"String", "includes"},
    {"String", "endsWith"}, {"String", "padStart"}, {"String", "matchAll"}, {"String", "substring"},
    {"String", "charCodeAt"}, {"String", "@@iterator"}, {"String", "startsWith"}, {"String", "toUpperCase"},
    {"String", "toLowerCase"}, {"String", "lastIndexOf"}, {"String", "codePointAt"},
    {"String", "isWellFormed"}, {"String", "localeCompare"}, {"String", "trimStart"}, {"String", "trimEnd"},
    {"Number", "toFixed"}, {"Number", "toString"}, {"Number", "toPrecision"}, {"Number", "toExponential"},
    {"Number", "toLocaleString"},
    {"BigInt", "toString"},
    {"RegExp", "exec"}, {"RegExp", "test"},
    {"Function", "toString"},
    {"Array", "at"}, {"Array", "pop"}, {"Array", "keys"}, {"Array", "push"}, {"Array", "join"},
    {"Array", "flat"}, {"Array", "with"}, {"Array", "item"}, {"Array", "fill"}, {"Array", "shift"},
    {"Array", "slice"}, {"Array", "values"}, {"Array", "splice"}, {"Array", "concat"}, {"Array", "entries"},
    {"Array", "unshift"}, {"Array", "indexOf"}, {"Array", "reverse"}, {"Array", "includes"},
    {"Array", "toSpliced"}, {"Array", "toReversed"}, {"Array", "copyWithin"}, {"Array", "lastIndexOf"},
    {"CSSStyleDeclaration", "item"}, {"CSSStyleDeclaration", "setProperty"},
    {"CSSStyleDeclaration", "removeProperty"}, {"CSSStyleDeclaration", "getPropertyValue"},
    {"CSSStyleDeclaration", "getPropertyPriority"},
    {"DOMTokenList", "add"}, {"DOMTokenList", "item"}, {"DOMTokenList", "remove"}, {"DOMTokenList", "toggle"},
    {"DOMTokenList", "replace"}, {"DOMTokenList", "contains"},
    {"CanvasRenderingContext2D", "arc"}, {"CanvasRenderingContext2D", "rect"},
    {"CanvasRenderingContext2D", "fill"}, {"CanvasRenderingContext2D", "save"},
    {"CanvasRenderingContext2D", "scale"}, {"CanvasRenderingContext2D", "moveTo"},
    {"CanvasRenderingContext2D", "lineTo"}, {"CanvasRenderingContext2D", "stroke"},
    {"CanvasRenderingContext2D", "rotate"}, {"CanvasRenderingContext2D", "restore"},
    {"CanvasRenderingContext2D", "fillRect"}, {"CanvasRenderingContext2D", "fillText"},
    {"CanvasRenderingContext2D", "clearRect"}, {"CanvasRenderingContext2D", "beginPath"},
    {"CanvasRenderingContext2D", "closePath"}, {"CanvasRenderingContext2D", "translate"},
    {"CanvasRenderingContext2D", "transform"}, {"CanvasRenderingContext2D", "drawImage"},
    {"CanvasRenderingContext2D", "strokeRect"}, {"CanvasRenderingContext2D", "strokeText"},
    {"CanvasRenderingContext2D", "measureText"}, {"CanvasRenderingContext2D", "setTransform"},
    {"CanvasRenderingContext2D", "getImageData"}, {"CanvasRenderingContext2D", "getTransform"},
    {"CanvasRenderingContext2D", "bezierCurveTo"}, {"CanvasRenderingContext2D", "resetTransform"},
    {"CanvasRenderingContext2D", "createImageData"}, {"CanvasRenderingContext2D", "quadraticCurveTo"},
    {"CanvasRenderingContext2D", "createConicGradient"}, {"CanvasRenderingContext2D", "createPattern"},
    {"CanvasRenderingContext2D", "createLinearGradient"}, {"CanvasRenderingContext2D", "createRadialGradient"},
};
// library_native indexes PLACEHOLDERS with a LIBRARY position and no further check, so this keeps
// every row in range. A row inserted in the middle moves the index of every row after it.
static_assert(std::size(LIBRARY) <= PLACEHOLDER_COUNT);

}  // namespace

// Gathers (function, name) and (function, length) pairs from the library table, the common object
// methods, the globals and the accessors, then publishes both lists in one go. Only the first
// completed call counts: later ones return without looking at their arguments, and concurrent ones
// wait for it. One function may be appended several times under different names, so the order of
// these steps is part of what is handed over.
void publish_builtin_native_names(const Globals& globals, std::span<const std::pair<NativeFn, std::uint8_t>> extra_lengths) {
  static std::once_flag once;
  std::call_once(once, [&] {
    // The names are views of the table's keys and of static texts, which stay
    // for this call; publishing copies them.
    std::vector<std::pair<NativeFn, std::string_view>> names;
    names.reserve(4096);
    std::vector<std::pair<NativeFn, std::uint8_t>> lengths;
    lengths.reserve(1024);
    // The rows of the table of standard lengths of the global being listed
    // (none for most globals), and the key looked up: "G", "G.m" or "G.prototype.m".
    StandardLengthRows rows;
    std::string length_key;
    // Reads rows by reference, so rows must already be set for the global being listed. "Map",
    // ".prototype." and "get" are looked up as "Map.prototype.get"; an empty middle and member
    // leave just "Map". A result of zero adds no entry.
    const auto add_length = [&](NativeFn fn, std::string_view global, std::string_view middle,
                                std::string_view member) {
      length_key.assign(global);
      length_key += middle;
      length_key += member;
      if (const std::uint8_t n = standard_native_length(length_key, rows)) lengths.emplace_back(fn, n);
    };
    for (const LibraryMember& m : LIBRARY) {
      // Symbol-keyed rows, such as String's "@@iterator", get neither a name nor a length here.
      if (m.name.starts_with("@@")) continue;
      // Asks library_native instead of taking the placeholder at this position, so that a member
      // with a real implementation has that function named.
      if (NativeFn fn = library_native(m.group, m.name)) {
        names.emplace_back(fn, m.name);
        length_key.assign(m.group);
        length_key += ".prototype.";
        length_key += m.name;
        // Looked up without rows, which are chosen per global only in the loop further down.
        if (const std::uint8_t n = standard_native_length(length_key)) lengths.emplace_back(fn, n);
      }
    }
    // Object.prototype's methods that every value answers by name.
    for (std::string_view method : {"hasOwnProperty", "isPrototypeOf", "propertyIsEnumerable", "__defineGetter__",
                                    "__defineSetter__", "__lookupGetter__", "__lookupSetter__"}) {
      const std::optional<Value> m = common_member(method);
      if (!m || m->kind() != ValueKind::Native) continue;
      names.emplace_back(m->native_fn(), method);
      length_key.assign("Object.prototype.");
      length_key += method;
      if (const std::uint8_t n = standard_native_length(length_key)) lengths.emplace_back(m->native_fn(), n);
    }
    // The globals in the order of their names. Each carries its first eight
    // characters as one big-endian number (zeros past a shorter name), whose
    // order is the names' order wherever two of them differ: most comparisons
    // of the sort end there.
    struct Entry {
      // "Map" becomes 0x4D61700000000000. "encodeURI" and "encodeURIComponent" share the head of
      // "encodeUR", so the comparison falls through to the full key.
      std::uint64_t head;
      std::string_view key;
      // Points into the caller's globals, as key does, so the map must not change until publishing
      // is done.
      const Value* value;
    };
    std::vector<Entry> entries;
    entries.reserve(globals.size());
    for (const auto& [key, value] : globals) {
      const std::string_view k = key;
      if (k.starts_with("__")) continue;
      std::uint64_t head = 0;
      // Always shifts eight times, which is what pads a short name with zeros on the right. The
      // cast to unsigned char keeps a byte of 0x80 or more from being sign-extended over the bytes
      // already packed.
      for (std::size_t i = 0; i < 8; ++i)
        head = head << 8 | (i < k.size() ? static_cast<unsigned char>(k[i]) : 0u);
      entries.push_back({head, k, &value});
    }
    // Sorting makes the published order independent of the container's iteration order, and the
    // row lookup below carries its position from one global to the next.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
      return a.head != b.head ? a.head < b.head : a.key < b.key;
    });
    for (const Entry& entry : entries) {
      const std::string_view key = entry.key;
      const Value& value = *entry.value;
      // Passes back the start of the previous global's rows, which goes with the keys arriving in
      // ascending order. Keep the sort above if this loop is changed.
      rows = standard_native_rows(key, rows.first);
      // With no rows for this global, every add_length below is skipped, which saves building keys
      // that could not match.
      const bool standard = !rows.empty();
      if (value.kind() == ValueKind::Native) {
        if (!key.empty()) names.emplace_back(value.native_fn(), key);
        if (standard) add_length(value.native_fn(), key, "", "");
      }
      // A plain native global is finished at this point; only objects have members to walk.
      if (!value.is_object()) continue;
      // Read in place: naming reads the lists and changes nothing.
      const auto members = value.props().borrow();
      for (const Prop& p : *members) {
        const std::string_view member = p.first.view();
        const bool native = p.second.kind() == ValueKind::Native;
        // Internal members are skipped, except that the natives behind calling and constructing
        // take the global's own name and length: the "__construct__" of "Map" is recorded as
        // "Map".
        if (member.starts_with("__")) {
          if (native && (member == "__call__" || member == "__construct__")) {
            if (!key.empty()) names.emplace_back(p.second.native_fn(), key);
            if (standard) add_length(p.second.native_fn(), key, "", "");
          }
          continue;
        }
        // Members held directly on the global, looked up with a single dot, as in "Math.max".
        if (native) {
          if (!member.empty()) names.emplace_back(p.second.native_fn(), member);
          if (standard) add_length(p.second.native_fn(), key, ".", member);
        }
        if (member != "prototype" || !p.second.is_object()) continue;
        // Shared by the prototype and the listing object below, so methods from either are
        // recorded under the same "G.prototype." key.
        const auto add_methods = [&](const PropList& methods) {
          for (const Prop& m : methods) {
            const std::string_view method = m.first.view();
            if (method.starts_with("__") || method.starts_with("@@") || m.second.kind() != ValueKind::Native) continue;
            if (!method.empty()) names.emplace_back(m.second.native_fn(), method);
            if (standard) add_length(m.second.native_fn(), key, ".prototype.", method);
          }
        };
        const auto methods = p.second.props().borrow();
        add_methods(*methods);
        // The buffer kinds' prototypes lend their methods from a listing
        // object rather than holding them.
        if (key == "DataView" || key == "ArrayBuffer" || key.ends_with("Array")) {
          // The suffix test above also lets plain "Array" through; a prototype without
          // "__sample__" simply adds nothing. The borrow is a temporary that lasts until the whole
          // expression ends, so the list stays borrowed during the call.
          if (auto listed = obj_get(*methods, "__sample__"); listed && listed->is_object())
            add_methods(*listed->props().borrow());
        }
      }
    }
    // Owns the strings that names will view, so it must be completely filled before the loop below
    // takes views, and must live until publish_native_names returns.
    std::vector<std::pair<NativeFn, std::string>> accessor_names;
    add_builtin_accessor_names(accessor_names);
    for (const auto& [fn, name] : accessor_names) names.emplace_back(fn, name);
    // The caller's lengths come after those found in the standard table.
    lengths.insert(lengths.end(), extra_lengths.begin(), extra_lengths.end());
    publish_native_names(names);
    publish_native_lengths(lengths);
  });
}

// An index past the end gives null instead of reading beyond the array.
NativeFn placeholder_native(std::size_t index) {
  return index < PLACEHOLDERS.size() ? PLACEHOLDERS[index] : nullptr;
}

// Sources are tried in order and the first non-null answer wins, so real implementations come
// before placeholders. Null means that no source knows the pair.
NativeFn library_native(std::string_view group, std::string_view name) {
  if (NativeFn fn = builtin_native(group, name)) return fn;
  if (NativeFn fn = collection_library_native(group, name)) return fn;
  if (NativeFn fn = text_library_native(group, name)) return fn;
  if (group == "String") {
    // No locale data: the locale case mappings are the plain ones.
    if (name == "toLocaleLowerCase") return &string_to_lower_case;
    if (name == "toLocaleUpperCase") return &string_to_upper_case;
    if (NativeFn fn = string_html_method(name)) return fn;
  }
  // A null answer from the hook falls through to the table, where the context's listed methods
  // still have placeholders.
  if (group == "CanvasRenderingContext2D")
    if (NativeFn fn = value_hooks().canvas_context_native(name)) return fn;
  // These three also have LIBRARY rows, but returning here means the scan below is not reached for
  // them.
  if (group == "Number" && name == "toPrecision") return &number_to_precision;
  if (group == "Number" && name == "toExponential") return &number_to_exponential;
  if (group == "Number" && name == "toLocaleString") return &number_to_locale_string;
  // If no earlier source answers, ("BigInt", "toString") passes the Number row of the same name at
  // index 29, because the group differs, and matches at index 33.
  for (std::size_t i = 0; i < std::size(LIBRARY); ++i) {
    if (LIBRARY[i].name.size() == name.size() && LIBRARY[i].name == name && LIBRARY[i].group == group)
      return PLACEHOLDERS[i];
  }
  return nullptr;
}

// The position in NAMES is itself the returned code, "map" being 0 and "sort" 8, so reordering the
// list changes what callers receive. "join" goes through its enumerator instead, and an unknown
// method gives Hof::None.
std::uint8_t hof_for(std::string_view method) {
  static constexpr std::string_view NAMES[] = {"map",  "filter",   "forEach", "reduce",      "some",
                                               "every", "find",    "findIndex", "sort",      "toSorted",
                                               "flatMap", "reduceRight", "findLast", "findLastIndex"};
  for (std::size_t i = 0; i < std::size(NAMES); ++i)
    if (NAMES[i] == method) return static_cast<std::uint8_t>(i);
  if (method == "join") return static_cast<std::uint8_t>(Hof::ArrayJoin);
  return static_cast<std::uint8_t>(Hof::None);
}

// ---------------------------------------------------------------------------
namespace constant {
NativeResult undefined(const Value&, std::span<const Value>) { return Value(); }
NativeResult null(const Value&, std::span<const Value>) { return Value::null(); }
// The trailing underscore is needed because false and true are C++ keywords.
NativeResult false_(const Value&, std::span<const Value>) { return Value::boolean(false); }
NativeResult true_(const Value&, std::span<const Value>) { return Value::boolean(true); }
NativeResult zero(const Value&, std::span<const Value>) { return Value::number(0); }
NativeResult one(const Value&, std::span<const Value>) { return Value::number(1); }
NativeResult empty_string(const Value&, std::span<const Value>) { return Value::string(""); }
NativeResult empty_array(const Value&, std::span<const Value>) { return Value::array({}); }
NativeResult empty_object(const Value&, std::span<const Value>) { return make_object(OwnedPairs{}); }
NativeResult this_value(const Value& self, std::span<const Value>) { return self; }
NativeResult promise_undefined(const Value&, std::span<const Value>) { return make_promise(Value(), 1); }
NativeResult promise_false(const Value&, std::span<const Value>) {
  return make_promise(Value::boolean(false), 1);
}
NativeResult promise_empty_string(const Value&, std::span<const Value>) {
  return make_promise(Value::string(""), 1);
}
NativeResult promise_empty_array(const Value&, std::span<const Value>) {
  return make_promise(Value::array({}), 1);
}
}  // namespace constant

NativeResult this_text(const Value& self, std::span<const Value>) { return Value::string(self.display_string()); }

// Passes an empty name on to native_source_text when the receiver has no built-in name.
NativeResult native_fn_to_string(const Value& self, std::span<const Value>) {
  return Value::string(native_source_text(builtin_function_name(self)));
}

// Handles three shapes of function: a bare native, an intrinsic named through its hof, and an
// object carrying natives. Anything else gives an empty view.
std::string_view builtin_function_name(const Value& f) {
  if (f.kind() == ValueKind::Native) return native_name(f.native_fn());
  if (f.kind() == ValueKind::Intrinsic) return intrinsic_name(f.hof());
  if (!f.is_object()) return {};
  // A constructor is an object with call or construct natives.
  std::optional<Value> call;
  {
    // The inner block ends the borrow before the name lookup; call holds its own Value by then.
    // "__construct__" is consulted only if "__call__" is absent or not native, and its kind still
    // has to be checked afterwards.
    auto l = f.props().borrow();
    call = obj_get(*l, "__call__");
    if (!call || call->kind() != ValueKind::Native) call = obj_get(*l, "__construct__");
  }
  return call && call->kind() == ValueKind::Native ? native_name(call->native_fn()) : std::string_view();
}

// An object with a "__primitive__" entry yields that value, so one holding 5 gives 5; any other
// receiver is returned unchanged.
NativeResult object_value_of(const Value& self, std::span<const Value>) {
  if (auto prim = obj_get(self, "__primitive__")) return std::move(*prim);
  return self;
}

NativeResult object_to_string(const Value& self, std::span<const Value>) {
  // An arguments object is a list marked as such.
  if (self.is_array() && array_props::is_arguments(self.array_data())) return Value::string("[object Arguments]");
  // A Symbol.toStringTag getter is script: it runs, and a string it gives is the tag.
  if (self.is_object() && (obj_get(self, "__get_@@toStringTag") || proto_chain_lookup(self, "__get_@@toStringTag"))) {
    auto tag = conv::get(self, "@@toStringTag");
    // A failed get is returned as it is, so an error from the getter reaches the caller.
    if (!tag) return tag;
    // A tag of "Foo" gives "[object Foo]". A tag that is not a string is ignored, and the class
    // name below is used.
    if (tag->is_str()) return Value::string("[object " + std::string(tag->str().view()) + "]");
  }
  return Value::string("[object " + object_class_of(self) + "]");
}

}  // namespace core_js::vm
