// Runtime support natives: the array-backed generator, yield* collection,
// iterable-to-array and the object-rest step of destructuring.
#include <algorithm>
#include <cmath>

#include "core_js/values/error_stack.h"
#include "core_js/values/vm.h"
#include "core_js/values/array_props.h"
#include "core_js/builtins/member_access.h"
#include "core_js/builtins/natives.h"
#include "core_js/builtins/iterators.h"

namespace core_js::vm {

namespace {
const Value& arg(std::span<const Value> args, std::size_t i) {
  static const Value UNDEFINED;
  return i < args.size() ? args[i] : UNDEFINED;
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
}  // namespace

NativeResult make_generator(const Value&, std::span<const Value> args) {
  Value values = arg(args, 0).is_array() ? arg(args, 0) : Value::array({});
  return make_object(BorrowedPairs{{"__genarr__", std::move(values)},
                                   {"__genret__", arg(args, 1)},
                                   {"__gi__", Value::number(0)},
                                   {"next", Value::native(&generator_next)},
                                   {"return", Value::native(&generator_return)},
                                   {"@@iterator", Value::native(&constant::this_value)}});
}

NativeResult generator_next(const Value& self, std::span<const Value>) {
  double gi = get_member(self, "__gi__").to_number();
  std::uint64_t i = 0;
  if (gi >= 18446744073709551615.0) i = ~std::uint64_t{0};
  else if (gi > 0) i = static_cast<std::uint64_t>(gi);
  Value arr = get_member(self, "__genarr__");
  if (!arr.is_array()) return iter_result(Value(), true);
  std::optional<Value> item;
  {
    auto a = arr.array_data().borrow();
    if (i < a->size()) item = (*a)[i];
  }
  if (item) {
    if (self.is_object())
      obj_set(*self.props().borrow_mut(), std::string_view("__gi__"), Value::number(static_cast<double>(i + 1)));
    return iter_result(std::move(*item), false);
  }
  if (get_member(self, "__genret_done__").is_true()) return iter_result(Value(), true);
  if (self.is_object()) obj_set(*self.props().borrow_mut(), std::string_view("__genret_done__"), Value::boolean(true));
  return iter_result(get_member(self, "__genret__"), true);
}

NativeResult generator_return(const Value&, std::span<const Value> args) { return iter_result(arg(args, 0), true); }

NativeResult ystar(const Value&, std::span<const Value> args) {
  const Value& target = arg(args, 0);
  if (!target.is_array()) return Value();
  std::vector<Value> items = iterable_to_vec(arg(args, 1));
  auto a = target.array_data().borrow_mut();
  for (Value& v : items) a->push_back(std::move(v));
  return Value();
}

NativeResult iterarr(const Value&, std::span<const Value> args) {
  if (args.empty()) return Value();
  const Value& v = args[0];
  if (v.is_nullish() || v.is_str() || v.is_array()) return v;
  return Value::array(iterable_to_vec(v));
}

// The keys of a for-in loop, as an array of strings.
NativeResult forin_keys(const Value&, std::span<const Value> args) {
  std::vector<Value> out;
  for (std::string& k : for_in_keys(arg(args, 0))) out.push_back(Value::string(std::move(k)));
  return Value::array(std::move(out));
}

// The key text a computed accessor name is stored under: a symbol's own key
// (a script "+" would refuse it); any other value as it is, for "+" to convert.
NativeResult accessor_key(const Value&, std::span<const Value> args) {
  const Value key = arg(args, 0);
  if (key.kind() == value_access::ValueKind::Symbol) return Value::string(prop_key(key));
  return key;
}

// A class field of an instance (object, key, value): an own, writable,
// enumerable data property whatever the prototype chain holds of the name (an
// inherited setter is not called) and whatever accessor of the name the
// instance had; gives the value.
NativeResult define_field(const Value&, std::span<const Value> args) {
  const Value& object = arg(args, 0);
  Value value = arg(args, 2);
  if (object.is_function()) {
    // A static field of a class.
    const std::string key = prop_key(arg(args, 1));
    auto d = object.fn_def().borrow_mut();
    obj_set(d->props, std::string_view(key), value);
    return value;
  }
  if (!object.is_object()) return value;
  std::string scratch;
  const std::string_view name = prop_key_view(arg(args, 1), scratch);
  {
    // Mostly the instance holds no accessor or attribute marker of the name:
    // the value is stored in place or appended, without building marker keys.
    auto list = object.props().borrow_mut();
    const bool no_internal_keys =
        list->size() < KEY_INDEX_FROM && (list->key_filter() & PropList::INTERNAL_KEY_BIT) == 0;
    if (no_internal_keys || (!own_marker(*list, "__get_", name) && !own_marker(*list, "__set_", name) &&
                             !own_marker(*list, "__nonenum_", name) && !own_marker(*list, "__nonwritable_", name))) {
      // A string key's text is kept as it is, not copied.
      if (arg(args, 1).is_str()) obj_set(*list, arg(args, 1).str(), value);
      else obj_set(*list, name, value);
      return value;
    }
  }
  const std::string key(name);
  PropList dropped;  // released after the list is let go
  {
    auto list = object.props().borrow_mut();
    const std::string getter = "__get_" + key, setter = "__set_" + key;
    auto keep = std::stable_partition(list->begin(), list->end(), [&](const Prop& p) {
      const std::string_view k = p.first.view();
      return k != getter && k != setter;
    });
    dropped.assign(std::make_move_iterator(keep), std::make_move_iterator(list->end()));
    list->erase(keep, list->end());
  }
  if (!dropped.empty()) advance_ic_epoch();
  define_data_prop(object.props(), key, value, true, true);
  return value;
}

namespace {

NativeResult class_type_error(std::string text) {
  const Value message = Value::string(std::move(text));
  return std::unexpected(make_error("TypeError", std::span<const Value>(&message, 1)));
}

// The own property list a class member is stored in: a script function's own
// members or an object's list.
bool is_object_like(const Value& v) { return !v.is_nullish() && !v.is_str() && !v.is_number() && !v.is_bool() &&
                                            v.kind() != value_access::ValueKind::Symbol &&
                                            v.kind() != value_access::ValueKind::BigInt; }

template <typename F>
bool with_member_list(const Value& target, F&& f) {
  if (target.is_function()) {
    f(target.fn_def().borrow_mut()->props);
    return true;
  }
  if (target.is_object()) {
    f(*target.props().borrow_mut());
    return true;
  }
  return false;
}

// The name SetFunctionName gives a function stored under the property key
// `key` (ECMAScript 10.2.9): the key's text, a symbol's description in
// brackets ("" for a symbol without one), after "get " or "set " for an
// accessor. Well-known symbols are described as "Symbol.iterator" and the like.
std::string function_name_for_key(const Value& key, int accessor_kind) {
  std::string name;
  if (key.kind() == value_access::ValueKind::Symbol) {
    std::string_view d = key.str().view();
    if (starts_with(d, "@@sym:")) {
      d.remove_prefix(6);
      const auto colon = d.find(':');
      d = colon == std::string_view::npos ? std::string_view() : d.substr(colon + 1);
      if (!d.empty()) name = "[" + std::string(d) + "]";
    } else if (starts_with(d, "@@for:")) {
      name = "[" + std::string(d.substr(6)) + "]";
    } else if (starts_with(d, "@@")) {
      name = "[Symbol." + std::string(d.substr(2)) + "]";
    }
  } else {
    name = key.display_string();
    // Private methods are stored under "__#name__".
    if (name.size() > 5 && starts_with(name, "__#") && name.ends_with("__")) name = name.substr(2, name.size() - 4);
  }
  if (accessor_kind == 1) return "get " + name;
  if (accessor_kind == 2) return "set " + name;
  return name;
}

// Names an anonymous function made for a class member after its key.
void name_member_function(const Value& fn, const Value& key, int accessor_kind) {
  if (!fn.is_function() || !fn.fn_def().frozen().name.empty()) return;
  fn.fn_def().borrow_mut()->name = RcStr(function_name_for_key(key, accessor_kind));
}

}  // namespace

// A class's prototype set-up (class, [heritage]): the class's prototype object
// names the class as its non-enumerable constructor; with a heritage the
// prototype inherits the heritage's prototype (none for null) and the class
// itself inherits the heritage's static members.
NativeResult class_proto(const Value&, std::span<const Value> args) {
  const Value& cls = arg(args, 0);
  const bool derived = args.size() > 1;
  const Value& heritage = arg(args, 1);
  std::optional<Value> parent;
  if (derived) {
    if (heritage.is_null()) {
      parent = Value::null();
    } else if (is_callable(heritage) || heritage.is_object()) {
      Value p = get_member(heritage, "prototype");
      if (!p.is_null() && !is_object_like(p))
        return class_type_error("Class extends value does not have valid prototype property");
      if (is_object_like(p)) parent = std::move(p);
    } else {
      return class_type_error("Class extends value " + heritage.display_string() + " is not a constructor or null");
    }
  }
  const Value proto = get_member(cls, "prototype");
  with_member_list(proto, [&](PropList& list) {
    obj_set(list, std::string_view("constructor"), cls);
    obj_set(list, std::string_view("__nonenum_constructor"), Value::boolean(true));
    if (parent) obj_set(list, std::string_view("__proto_override__"), *parent);
  });
  if (derived) {
    with_member_list(cls, [&](PropList& list) {
      obj_set(list, std::string_view("__staticbase__"), heritage.is_null() ? Value::null() : heritage);
    });
  }
  return Value();
}

// A class method or accessor (class, key, function, kind): kind 0 a method, 1 a
// getter, 2 a setter, plus 4 for a static member (stored on the class, else on
// its prototype). Methods and accessors are not enumerable.
NativeResult class_member(const Value&, std::span<const Value> args) {
  const Value& cls = arg(args, 0);
  const int kind = static_cast<int>(arg(args, 3).to_number());
  const Value target = (kind & 4) != 0 ? cls : get_member(cls, "prototype");
  const std::string key = prop_key(arg(args, 1));
  const Value& fn = arg(args, 2);
  name_member_function(fn, arg(args, 1), kind & 3);
  const bool stored = with_member_list(target, [&](PropList& list) {
    switch (kind & 3) {
      case 1: obj_set(list, "__get_" + key, fn); break;
      case 2: obj_set(list, "__set_" + key, fn); break;
      default: obj_set(list, std::string_view(key), fn); break;
    }
    obj_set(list, "__nonenum_" + key, Value::boolean(true));
  });
  if (stored && (kind & 3) != 0) advance_ic_epoch();
  return Value();
}

// An assignment to a const binding: a TypeError (with node's words).
NativeResult const_assign(const Value&, std::span<const Value>) {
  return class_type_error("Assignment to constant variable.");
}

// The value a let, const or class binding holds from the entry of its scope
// until its declaration runs, where code may reach it before then: one symbol
// per thread, told apart by identity, that no script can name.
namespace {
const Value& uninitialised_marker() {
  thread_local const Value MARKER = Value::symbol("uninitialized binding");
  return MARKER;
}
}  // namespace

NativeResult tdz_hole(const Value&, std::span<const Value>) { return uninitialised_marker(); }

// A use of such a binding: its value, or a ReferenceError (with node's words)
// while it holds the marker. Arguments: the value read, the name.
NativeResult tdz_check(const Value&, std::span<const Value> args) {
  const Value& v = arg(args, 0);
  if (v.bits() != uninitialised_marker().bits()) return v;
  const Value message =
      Value::string("Cannot access '" + arg(args, 1).display_string() + "' before initialization");
  return std::unexpected(make_error("ReferenceError", std::span<const Value>(&message, 1)));
}

// A derived constructor keeps its `this` in a local that holds the marker of an
// uninitialised binding until super() returns.
namespace {
std::unexpected<Value> this_unbound() {
  const Value message = Value::string(
      "Must call super constructor in derived class before accessing 'this' or returning from derived constructor");
  return std::unexpected(make_error("ReferenceError", std::span<const Value>(&message, 1)));
}
}  // namespace

// A read of `this` in a derived constructor where super() may not have run yet.
NativeResult derived_this(const Value&, std::span<const Value> args) {
  const Value& v = arg(args, 0);
  if (v.bits() == uninitialised_marker().bits()) return this_unbound();
  return v;
}

// The value of a derived constructor's `return` (value, this): an object (the
// result of `new`), or for undefined the bound `this`; any other value is a
// TypeError.
NativeResult derived_return(const Value&, std::span<const Value> args) {
  const Value& v = arg(args, 0);
  if (v.is_undefined()) {
    NativeResult self = derived_this(Value(), args.subspan(std::min<std::size_t>(args.size(), 1)));
    if (self) refresh_stack_head(*self);
    return self;
  }
  const bool primitive = v.is_null() || v.is_str() || v.is_number() || v.is_bool() ||
                         v.kind() == value_access::ValueKind::Symbol || v.kind() == value_access::ValueKind::BigInt;
  if (!primitive) {
    refresh_stack_head(v);
    return v;
  }
  return class_type_error("Derived constructors may only return object or undefined");
}

// super() binding `this` (current binding, new value): a second binding is the
// ReferenceError of a super constructor called twice.
NativeResult super_bind(const Value&, std::span<const Value> args) {
  if (arg(args, 0).bits() != uninitialised_marker().bits()) return super_again(Value(), {});
  return arg(args, 1);
}

// Whether super() calls the heritage with the new object as `this` (a script
// function or class, and whatever `new` does not build itself) or constructs
// it (a built-in constructor that makes its own instances: Array, Map, Set,
// the errors, Promise, RegExp, the typed arrays...). The DOM's interface
// objects (HTMLElement for custom elements, EventTarget) run on the object
// `new` made.
NativeResult super_is_script(const Value&, std::span<const Value> args) {
  const Value& heritage = arg(args, 0);
  if (!heritage.is_object()) return Value::boolean(true);
  const PropList& list = *heritage.props().borrow();
  if (has_own_key(&list, "__dom_iface__")) return Value::boolean(true);
  for (std::string_view slot : {"__construct__", "__errctor__", "__promise_ctor__", "__fnctor__"}) {
    if (has_own_key(&list, slot)) return Value::boolean(false);
  }
  return Value::boolean(true);
}

// The `this` of a derived constructor after a script heritage ran (result,
// object made by new): an object the heritage returned takes its place.
NativeResult super_result(const Value&, std::span<const Value> args) {
  const Value& r = arg(args, 0);
  return is_object_like(r) ? r : arg(args, 1);
}

// The instance a built-in heritage made (instance, object made by new): it
// takes the prototype of the class that `new` named, so that a subclass of
// Array, Map, Error, RegExp, Promise or a typed array has its methods and the
// built-in's internal state.
NativeResult super_adopt(const Value&, std::span<const Value> args) {
  const Value& instance = arg(args, 0);
  const Value& made = arg(args, 1);
  if (!made.is_object()) return instance;
  std::optional<Value> ctor = obj_get(made, "__ctor__");
  if (!ctor || !ctor->is_function()) return instance;
  Value proto = get_member(*ctor, "prototype");
  if (!is_object_like(proto)) return instance;
  if (instance.is_object()) {
    obj_set(*instance.props().borrow_mut(), std::string_view("__proto_override__"), proto);
  } else if (instance.is_array()) {
    array_props::set(instance.array_data(), "__proto__", proto);
  } else if (instance.kind() == value_access::ValueKind::Regex) {
    obj_set(*regexp_own_object_made(instance).props().borrow_mut(), std::string_view("__proto_override__"), proto);
  }
  return instance;
}

// A second super() call in a derived constructor.
NativeResult super_again(const Value&, std::span<const Value>) {
  const Value message = Value::string("Super constructor may only be called once");
  return std::unexpected(make_error("ReferenceError", std::span<const Value>(&message, 1)));
}

// new.target in a class constructor (this, the binding's own value): the
// constructor the object under construction was made for, which a base
// constructor reached through super() or through Reflect.construct with a
// newTarget sees too; else the binding's value.
NativeResult class_new_target(const Value&, std::span<const Value> args) {
  const Value& self = arg(args, 0);
  if (self.is_object()) {
    if (std::optional<Value> ctor = obj_get(self, "__ctor__"); ctor && ctor->is_function()) return std::move(*ctor);
  }
  return arg(args, 1);
}

// `delete super.x`: a ReferenceError.
NativeResult super_delete(const Value&, std::span<const Value>) {
  const Value message = Value::string("Unsupported reference to 'super'");
  return std::unexpected(make_error("ReferenceError", std::span<const Value>(&message, 1)));
}

NativeResult object_rest(const Value&, std::span<const Value> args) {
  // An object pattern reads the members of an object-coercible value only.
  if (arg(args, 0).is_null() || arg(args, 0).is_undefined()) {
    const Value message = Value::string("Cannot destructure '" + arg(args, 0).display_string() + "' as it is " +
                                        arg(args, 0).display_string() + ".");
    return std::unexpected(make_error("TypeError", std::span<const Value>(&message, 1)));
  }
  std::vector<std::string> excluded;
  if (arg(args, 1).is_array()) {
    auto a = arg(args, 1).array_data().borrow();
    for (const Value& e : *a) excluded.push_back(e.display_string());
  }
  SharedPairs kept;
  if (arg(args, 0).is_object()) {
    auto l = arg(args, 0).props().borrow();
    for (const Prop& p : *l) {
      std::string_view k = p.first.view();
      if (k.size() >= 2 && (starts_with(k, "__") || starts_with(k, "@@"))) continue;
      bool skip = false;
      for (const std::string& x : excluded) skip = skip || x == k;
      if (!skip) kept.emplace_back(p.first, p.second);
    }
  }
  return make_object(std::move(kept));
}

}  // namespace core_js::vm
