// The object operations of a proxy: each asks the handler's trap of its name
// and, when the handler has none, does the same operation on the target (which
// may be a proxy in turn). Traps are called with the handler as `this`, the
// target first and the key as a string, or as a symbol for a symbol-keyed
// property (keys are held as texts, a symbol's beginning with "@@"). The
// Reflect functions and the Object functions that list or describe properties
// are intrinsics here so that they can call traps; on anything but a proxy they
// do what their natives do.
#include <algorithm>

#include "core_js/builtins/member_access.h"
#include "core_js/builtins/object_natives.h"
#include "hof.h"
#include "run.h"

namespace core_js::vm {

namespace {

// Where Reflect.set meets an accessor: the first link of the target's
// prototype chain (the target first) that has `key` decides; an accessor
// there gives its setter (undefined when it has none), a data property or no
// property at all gives nothing, and the native set runs.
std::optional<Value> accessor_setter(const Value& target, const std::string& key) {
  // The walk stops after 64 links, so a cyclic chain ends too, with the same answer as a chain
  // without the key.
  std::optional<Value> link = target;
  for (int hops = 0; link && link->is_object() && hops < 64; ++hops) {
    {
      const PropList& list = *link->props().borrow();
      // The setter is looked for first, because an accessor with both halves has both markers and
      // must not be taken for one that only reads.
      const Prop* setter = own_marker(list, "__set_", key);
      if (setter) return setter->second;
      // A getter alone answers with an undefined value, not an empty optional: the caller then
      // goes to set_through_accessor, which returns false, instead of to the native set.
      if (own_marker(list, "__get_", key)) return Value();
      // A data property on a nearer link hides an accessor further up, so the search ends here.
      if (has_own_key(&list, key)) return std::nullopt;
    }
    link = proto_of(*link);
  }
  return std::nullopt;
}

// Reflect.set through an accessor: its setter called with the receiver (the
// fourth argument, else the target); false when it has no setter.
ExecResult set_through_accessor(Vm& vm, std::span<const Op> ops, const Value& setter, std::span<const Value> args) {
  if (!is_callable(setter)) return Value::boolean(false);
  const Value value = args.size() > 2 ? args[2] : Value();
  ExecResult r = vm.call(ops, setter, args.size() > 3 ? args[3] : args[0], std::span<const Value>(&value, 1));
  if (!r) return r;
  // What the setter returns is ignored; a call that did not throw counts as success.
  return Value::boolean(true);
}

// Gives a reference even for a missing argument, to a shared undefined. Otherwise it points into
// args and is valid only as long as they are.
const Value& arg(std::span<const Value> args, std::size_t i) {
  static const Value UNDEFINED;
  return i < args.size() ? args[i] : UNDEFINED;
}

// Held by value, so an operation goes on with the target and handler it started with, even when a
// trap revokes the proxy meanwhile.
struct ProxySlots {
  Value target;
  Value handler;
};

// A proxy is a plain object with internal slots among its properties. An empty answer means "not a
// proxy", and the proxy operations below pass it on as their own empty result.
std::optional<ProxySlots> proxy_slots(const Value& v) {
  if (!v.is_object()) return std::nullopt;
  const PropList& list = *v.props().borrow();
  // The filter rules out objects without internal keys before any lookup by name, which keeps the
  // test cheap for ordinary objects.
  if ((list.key_filter() & PropList::INTERNAL_KEY_BIT) == 0) return std::nullopt;
  std::optional<Value> target = obj_get(list, "__proxy_target__");
  if (!target) return std::nullopt;
  // A missing handler becomes undefined, not null, so it does not count as revoked; trap_of finds
  // nothing on it and the operation goes to the target.
  return ProxySlots{std::move(*target), obj_get(list, "__proxy_handler__").value_or(Value())};
}

// A revoked proxy keeps its target but has null for its handler.
bool revoked(const ProxySlots& p) { return p.handler.is_null(); }

// The operation is given by its trap name, so Reflect.has on a revoked proxy reports 'has'.
Value revoked_error(std::string_view operation) {
  return error_of("TypeError", "Cannot perform '" + std::string(operation) + "' on a proxy that has been revoked");
}

// The key as a trap receives it.
Value key_arg(std::string_view key) { return key.starts_with("@@") ? Value::symbol(key) : Value::string(key); }

// An empty answer sends the operation on to the target. The handler is asked anew for each
// operation, so a trap that script adds or removes counts from the next one.
std::optional<Value> trap_of(const Value& handler, std::string_view name) {
  if (!handler.is_object()) return std::nullopt;
  Value trap = get_member(handler, name);
  if (trap.is_nullish() || !is_callable(trap)) return std::nullopt;
  return trap;
}

// Carries a native's value or error over into the result type that the intrinsics return.
ExecResult native_result(NativeResult r) {
  if (!r) return std::unexpected(std::move(r.error()));
  return std::move(*r);
}

// The elements of an array-like trap result.
std::vector<Value> list_of(const Value& v) {
  if (v.is_array()) return *v.array_data().borrow();
  std::vector<Value> out;
  if (!v.is_object()) return out;
  const double n = get_member(v, "length").to_number();
  // A length that is NaN fails the first comparison and gives an empty list. The fixed limit ends
  // the loop for a huge or infinite length.
  for (double i = 0; i < n && i < 1e7; ++i) out.push_back(get_index(v, Value::number(i)));
  return out;
}

// Drops an own property of a plain object with its accessor pair and markers;
// false when freezing, sealing or a non-configurable marker keeps it.
bool delete_own(const Value& object, const std::string& name) {
  // A value without a property list has nothing to drop, which counts as success.
  if (!object.is_object()) return true;
  {
    const PropList& list = *object.props().borrow();
    // A marker counts only when it holds true; its mere presence does not block the deletion.
    const auto on = [&](std::string_view key) {
      const std::optional<Value> v = obj_get(list, key);
      return v && v->is_true();
    };
    // Either half of an accessor makes the property present. Deleting an absent name succeeds even
    // on a frozen object, since the markers matter only for something that exists.
    const bool present = has_own_key(&list, name) || has_own_key(&list, "__get_" + name) ||
                         has_own_key(&list, "__set_" + name);
    if (present && (on("__frozen__") || on("__sealed__") || on("__nonconfig_" + name))) return false;
  }
  // Runs after the block that reads the list, because it changes that same list.
  erase_own_property(object, name);
  return true;
}

}  // namespace

// As in the operations that follow, an empty optional means the value is no proxy and the caller
// does the ordinary operation; otherwise it holds the answer or the thrown error.
std::optional<ExecResult> Vm::proxy_set(std::span<const Op> ops, const Value& proxy, std::string_view key,
                                        const Value& value) {
  std::optional<ProxySlots> p = proxy_slots(proxy);
  if (!p) return std::nullopt;
  if (revoked(*p)) return std::unexpected(revoked_error("set"));
  if (std::optional<Value> trap = trap_of(p->handler, "set")) {
    // The proxy itself goes last, as the receiver of the assignment.
    const Value args[] = {p->target, key_arg(key), value, proxy};
    ExecResult r = call(ops, *trap, p->handler, args);
    if (!r) return r;
    // A falsish answer is passed on as false, not as an error, so the caller decides whether a
    // refusal throws.
    return Value::boolean(r->truthy());
  }
  // Each call peels off one proxy. With a proxy around a proxy around an object and no traps, the
  // second call finds the plain object, its own inner call returns empty, and the write below
  // happens there.
  if (std::optional<ExecResult> inner = proxy_set(ops, p->target, key, value)) return inner;
  if (p->target.is_object()) {
    obj_set(*p->target.props().borrow_mut(), key, value);
  } else if (p->target.is_array()) {
    if (std::optional<std::uint64_t> i = element_index(Value::string(key))) {
      auto a = p->target.array_data().borrow_mut();
      if (*i < (std::uint64_t{1} << 26)) {
        // Writing index 5 of a two-element array grows it to 6, with slots 2 to 4 left as default
        // values.
        if (a->size() <= *i) a->resize(static_cast<std::size_t>(*i) + 1);
        (*a)[static_cast<std::size_t>(*i)] = value;
      }
    }
  }
  return Value::boolean(true);
}

// The answer is a boolean in every case that does not throw, whatever value the trap returned.
std::optional<ExecResult> Vm::proxy_has(std::span<const Op> ops, const Value& proxy, std::string_view key) {
  std::optional<ProxySlots> p = proxy_slots(proxy);
  if (!p) return std::nullopt;
  if (revoked(*p)) return std::unexpected(revoked_error("has"));
  if (std::optional<Value> trap = trap_of(p->handler, "has")) {
    const Value args[] = {p->target, key_arg(key)};
    ExecResult r = call(ops, *trap, p->handler, args);
    if (!r) return r;
    return Value::boolean(r->truthy());
  }
  if (std::optional<ExecResult> inner = proxy_has(ops, p->target, key)) return inner;
  if (p->target.is_object()) {
    const PropList& list = *p->target.props().borrow();
    // Presence is decided by key first: a property that holds undefined, or has a getter, would
    // look absent to the member read below or depend on what it yields.
    if (has_own_key(&list, key) || has_own_key(&list, "__get_" + std::string(key))) return Value::boolean(true);
  }
  // Reached for names that are not own properties of a plain object, such as inherited members or
  // array elements; here only a value other than undefined counts as present.
  return Value::boolean(!get_member(p->target, key).is_undefined());
}

// The boolean tells whether the deletion was accepted. A refusal by the trap or by delete_own
// comes back as false, without an error.
std::optional<ExecResult> Vm::proxy_delete(std::span<const Op> ops, const Value& proxy, std::string_view key) {
  std::optional<ProxySlots> p = proxy_slots(proxy);
  if (!p) return std::nullopt;
  if (revoked(*p)) return std::unexpected(revoked_error("deleteProperty"));
  if (std::optional<Value> trap = trap_of(p->handler, "deleteProperty")) {
    const Value args[] = {p->target, key_arg(key)};
    ExecResult r = call(ops, *trap, p->handler, args);
    if (!r) return r;
    return Value::boolean(r->truthy());
  }
  if (std::optional<ExecResult> inner = proxy_delete(ops, p->target, key)) return inner;
  return Value::boolean(delete_own(p->target, std::string(key)));
}

// Callers get a descriptor object, or undefined for no such property, in the same form from a trap
// as from the native.
std::optional<ExecResult> Vm::proxy_own_descriptor(std::span<const Op> ops, const Value& proxy,
                                                   std::string_view key) {
  std::optional<ProxySlots> p = proxy_slots(proxy);
  if (!p) return std::nullopt;
  if (revoked(*p)) return std::unexpected(revoked_error("getOwnPropertyDescriptor"));
  if (std::optional<Value> trap = trap_of(p->handler, "getOwnPropertyDescriptor")) {
    const Value args[] = {p->target, key_arg(key)};
    ExecResult r = call(ops, *trap, p->handler, args);
    if (!r) return r;
    // Undefined is a valid answer and means that the property does not exist; a primitive such as
    // 1 or null is a TypeError.
    if (!r->is_undefined() && !r->is_object())
      return std::unexpected(error_of("TypeError", "'getOwnPropertyDescriptor' on proxy: trap returned neither object nor undefined for property '" + std::string(key) + "'"));
    return r;
  }
  if (std::optional<ExecResult> inner = proxy_own_descriptor(ops, p->target, key)) return inner;
  // The key goes through key_arg here as well, so the native sees a symbol for a symbol key and
  // not its "@@" text.
  const Value args[] = {p->target, key_arg(key)};
  return native_result(object_get_own_property_descriptor(Value(), args));
}

// The descriptor is handed on as received. define_property in property_descriptors.cpp passes one
// it has already normalised, and turns a false answer into a TypeError when it must throw.
std::optional<ExecResult> Vm::proxy_define(std::span<const Op> ops, const Value& proxy, std::string_view key,
                                           const Value& descriptor) {
  std::optional<ProxySlots> p = proxy_slots(proxy);
  if (!p) return std::nullopt;
  if (revoked(*p)) return std::unexpected(revoked_error("defineProperty"));
  if (std::optional<Value> trap = trap_of(p->handler, "defineProperty")) {
    const Value args[] = {p->target, key_arg(key), descriptor};
    ExecResult r = call(ops, *trap, p->handler, args);
    if (!r) return r;
    return Value::boolean(r->truthy());
  }
  if (std::optional<ExecResult> inner = proxy_define(ops, p->target, key, descriptor)) return inner;
  const Value args[] = {p->target, key_arg(key), descriptor};
  // The Reflect form of the native is used so that a refusal can be answered as false, as on the
  // trap's path.
  return native_result(reflect_define_property(Value(), args));
}

std::optional<ExecResult> Vm::proxy_prototype(std::span<const Op> ops, const Value& proxy) {
  std::optional<ProxySlots> p = proxy_slots(proxy);
  if (!p) return std::nullopt;
  if (revoked(*p)) return std::unexpected(revoked_error("getPrototypeOf"));
  if (std::optional<Value> trap = trap_of(p->handler, "getPrototypeOf")) {
    const Value args[] = {p->target};
    ExecResult r = call(ops, *trap, p->handler, args);
    if (!r) return r;
    // Null is allowed, since it stands for an object without a prototype.
    if (!r->is_null() && !is_object_type(*r))
      return std::unexpected(error_of("TypeError", "'getPrototypeOf' on proxy: trap returned neither object nor null"));
    return r;
  }
  if (std::optional<ExecResult> inner = proxy_prototype(ops, p->target)) return inner;
  // The native takes the Object constructor as its `this`. It is looked up at the time of the
  // call, and undefined is passed if the global is gone.
  const Value object_ctor = globals.find("Object") != globals.end() ? globals.find("Object")->second : Value();
  return native_result(object_get_prototype_of(object_ctor, std::span<const Value>(&p->target, 1)));
}

// Two layers of result: the optional tells whether this is a proxy, the expected inside it whether
// listing the keys threw.
std::optional<std::expected<std::vector<Value>, Value>> Vm::proxy_own_keys(std::span<const Op> ops,
                                                                           const Value& proxy) {
  std::optional<ProxySlots> p = proxy_slots(proxy);
  if (!p) return std::nullopt;
  if (revoked(*p)) return std::unexpected(revoked_error("ownKeys"));
  if (std::optional<Value> trap = trap_of(p->handler, "ownKeys")) {
    const Value args[] = {p->target};
    ExecResult r = call(ops, *trap, p->handler, args);
    if (!r) return std::unexpected(std::move(r.error()));
    // Any object is accepted and read as an array-like, so a result with length 2 and entries 0
    // and 1 works as an array would.
    if (!r->is_array() && !r->is_object())
      return std::unexpected(error_of("TypeError", "CreateListFromArrayLike called on non-object"));
    std::vector<Value> keys = list_of(*r);
    for (const Value& k : keys) {
      // Keys are not converted: a trap that returns the number 1 in its list gets a TypeError,
      // while the string "1" passes.
      if (!k.is_str() && k.kind() != value_access::ValueKind::Symbol)
        return std::unexpected(error_of("TypeError", k.display_string() + " is not a valid property name"));
    }
    return keys;
  }
  if (auto inner = proxy_own_keys(ops, p->target)) return inner;
  NativeResult listed = reflect_own_keys(Value(), std::span<const Value>(&p->target, 1));
  if (!listed) return std::unexpected(std::move(listed.error()));
  std::vector<Value> keys = list_of(*listed);
  // Symbol keys that the native lists as texts are made symbols again, so callers can tell names
  // from symbols with is_str, as they can with a trap's list.
  for (Value& k : keys) {
    if (k.is_str() && k.str().view().starts_with("@@")) k = Value::symbol(k.str().view());
  }
  return keys;
}

// Gathers the own enumerable string-keyed properties with their values, going through the traps as
// script would see it: first all keys, then for each key its descriptor and its value.
std::optional<std::expected<std::vector<Prop>, Value>> Vm::proxy_own_entries(std::span<const Op> ops,
                                                                              const Value& proxy) {
  std::optional<ProxySlots> p = proxy_slots(proxy);
  if (!p) return std::nullopt;
  if (revoked(*p)) return std::unexpected(revoked_error("ownKeys"));
  auto keys = proxy_own_keys(ops, proxy);
  // The optional is opened without a check because proxy_slots has just recognised the proxy and
  // no script has run since.
  if (!*keys) return std::unexpected(std::move(keys->error()));
  std::vector<Prop> out;
  for (const Value& k : **keys) {
    if (!k.is_str()) continue;
    const std::string key(k.str().view());
    std::optional<ExecResult> desc = proxy_own_descriptor(ops, proxy, key);
    // Traps may have run by now, but a proxy revoked meanwhile still has its target and is still
    // recognised, so the optional is filled and the revocation arrives as an error.
    if (!*desc) return std::unexpected(std::move(desc->error()));
    // A key that the ownKeys trap lists but that has no descriptor is skipped, as is one that is
    // not enumerable.
    if (!(*desc)->is_object() || !get_member(**desc, "enumerable").truthy()) continue;
    // Read through the proxy so that a get trap supplies the value, and only after the descriptor
    // passed, so skipped keys cause no read.
    ExecResult value = proxy_get(ops, proxy, p->target, p->handler, key);
    if (!value) return std::unexpected(std::move(value.error()));
    out.emplace_back(RcStr(key), std::move(*value));
  }
  return out;
}

std::optional<ExecResult> Vm::proxy_call(std::span<const Op> ops, const Value& proxy, const Value& this_value,
                                         std::span<const Value> args) {
  std::optional<ProxySlots> p = proxy_slots(proxy);
  if (!p) return std::nullopt;
  if (revoked(*p)) return std::unexpected(revoked_error("apply"));
  // Checked before the trap is looked up: an apply trap does not make a proxy callable when its
  // target is not.
  if (!is_callable(p->target)) return std::unexpected(error_of("TypeError", "proxy is not a function"));
  if (std::optional<Value> trap = trap_of(p->handler, "apply")) {
    // The trap takes the call's arguments as one array, its third parameter; the forwarded call
    // below gets them spread out as they came.
    const Value trap_args[] = {p->target, this_value, Value::array(std::vector<Value>(args.begin(), args.end()))};
    return call(ops, *trap, p->handler, trap_args);
  }
  return call(ops, p->target, this_value, args);
}

// Follows the same course as proxy_call, but the outcome of a trap must be an object.
std::optional<ExecResult> Vm::proxy_construct(std::span<const Op> ops, const Value& proxy, std::span<const Value> args) {
  std::optional<ProxySlots> p = proxy_slots(proxy);
  if (!p) return std::nullopt;
  if (revoked(*p)) return std::unexpected(revoked_error("construct"));
  if (!is_callable(p->target)) return std::unexpected(error_of("TypeError", "proxy is not a constructor"));
  // Built ahead of the trap lookup because both paths need the arguments as one array.
  const Value list = Value::array(std::vector<Value>(args.begin(), args.end()));
  if (std::optional<Value> trap = trap_of(p->handler, "construct")) {
    // The proxy is passed last as the new target, the constructor that `new` was applied to.
    const Value trap_args[] = {p->target, list, proxy};
    ExecResult r = call(ops, *trap, p->handler, trap_args);
    if (!r) return r;
    // Unlike an ordinary constructor, whose primitive return value is dropped in favour of the new
    // object, a trap has no such object to fall back on, so a primitive is an error.
    if (!is_object_type(*r))
      return std::unexpected(error_of("TypeError", "proxy [[Construct]] must return an object"));
    return r;
  }
  const Value construct_args[] = {p->target, list};
  return reflect_construct(*this, ops, construct_args);
}

// The intrinsics over the operations above.
ExecResult run_proxy_hof(Vm& vm, std::span<const Op> ops, Hof id, const Value& self, std::span<const Value> args) {
  // Depends on the order of the Hof enumerators: ids from ObjectDefineProperty onwards belong to
  // the descriptor functions. They leave before the key is converted below, since they convert it
  // themselves and script would otherwise run twice.
  if (id == Hof::ReflectDefineProperty || id >= Hof::ObjectDefineProperty) return run_descriptor_hof(vm, ops, id, args);
  const Value& target = arg(args, 0);
  std::string key;
  if (args.size() > 1) {
    Value k = args[1];
    // An object key may run script through its toString or valueOf and may throw; that error ends
    // the operation before the target is touched.
    if (k.kind() == value_access::ValueKind::Object) {
      ExecResult primitive = vm.to_primitive_vm(ops, k, "string");
      if (!primitive) return primitive;
      k = std::move(*primitive);
    }
    key = prop_key(k);
  }
  // The Reflect ids must come before the other ids in the enumeration for this comparison to hold.
  // Only they insist here on an object target.
  const bool reflect = id <= Hof::ReflectDefineProperty;
  if (reflect && !is_object_type(target)) {
    // The order must match the enumerators from ReflectGet on, because the name is picked by
    // distance: ReflectGet gives 0 and "get", the next id 1 and "set". An id added among them
    // needs its name at the same place.
    static constexpr std::string_view NAMES[] = {"get", "set", "has", "ownKeys", "getOwnPropertyDescriptor",
                                                 "getPrototypeOf", "deleteProperty", "defineProperty"};
    const auto which = static_cast<std::size_t>(id) - static_cast<std::size_t>(Hof::ReflectGet);
    return std::unexpected(error_of("TypeError", "Reflect." + std::string(NAMES[which]) + " called on non-object"));
  }
  switch (id) {
    case Hof::ReflectGet: return get_property(vm, ops, target, key);
    case Hof::ReflectSet:
      // The order matters: a proxy answers for itself, then an accessor has its setter called
      // through the VM, and only what is left goes to the native set.
      if (auto r = vm.proxy_set(ops, target, key, arg(args, 2))) return std::move(*r);
      if (auto setter = accessor_setter(target, key)) return set_through_accessor(vm, ops, *setter, args);
      return native_result(reflect_set(self, args));
    case Hof::ReflectHas:
      if (auto r = vm.proxy_has(ops, target, key)) return std::move(*r);
      // The search by key finds accessors and properties that hold undefined, also on prototypes.
      // A negative answer is not final: the native still has its say below.
      if (target.is_object()) {
        std::expected<bool, Value> found = has_property(vm, ops, target, key);
        if (!found) return std::unexpected(std::move(found.error()));
        if (*found) return Value::boolean(true);
      }
      return native_result(reflect_has(self, args));
    case Hof::ReflectOwnKeys: {
      if (auto keys = vm.proxy_own_keys(ops, target)) {
        if (!*keys) return std::unexpected(std::move(keys->error()));
        // Symbols stay in the list here, unlike in getOwnPropertyNames below.
        return Value::array(std::move(**keys));
      }
      return native_result(reflect_own_keys(self, args));
    }
    case Hof::ObjectGetOwnPropertyNames: {
      if (auto keys = vm.proxy_own_keys(ops, target)) {
        if (!*keys) return std::unexpected(std::move(keys->error()));
        // The trap's list may mix strings and symbols, and only the strings are names.
        std::erase_if(**keys, [](const Value& k) { return !k.is_str(); });
        return Value::array(std::move(**keys));
      }
      return native_result(object_get_own_property_names(self, args));
    }
    case Hof::ReflectGetOwnPropertyDescriptor:
    case Hof::ObjectGetOwnPropertyDescriptor:
      // Reflect and Object share this path: a proxy answers alike for both, and a target that is
      // not an object was already turned away above for Reflect.
      if (auto r = vm.proxy_own_descriptor(ops, target, key)) return std::move(*r);
      return native_result(object_get_own_property_descriptor(self, args));
    case Hof::ReflectGetPrototypeOf:
    case Hof::ObjectGetPrototypeOf: {
      // A trap's answer, or that of the innermost target, is final; the native below serves only
      // values that are no proxies.
      if (auto r = vm.proxy_prototype(ops, target)) return std::move(*r);
      const Value object_ctor =
          vm.globals.find("Object") != vm.globals.end() ? vm.globals.find("Object")->second : Value();
      return native_result(object_get_prototype_of(object_ctor, args));
    }
    case Hof::ReflectDeleteProperty:
      if (auto r = vm.proxy_delete(ops, target, key)) return std::move(*r);
      if (target.is_array()) {
        if (std::optional<std::uint64_t> i = element_index(Value::string(key))) {
          auto a = target.array_data().borrow_mut();
          // The slot is overwritten, not removed, so later elements keep their indices: deleting
          // index 1 of three elements leaves the length at 3. An index past the end changes
          // nothing.
          if (*i < a->size()) (*a)[static_cast<std::size_t>(*i)] = Value();
        }
        return Value::boolean(true);
      }
      return Value::boolean(delete_own(target, key));
    case Hof::ForInKeys: {
      std::vector<Value> out;
      // The entries are already limited to enumerable string keys. Their values are read along the
      // way, get traps included, and then dropped.
      if (auto entries = vm.proxy_own_entries(ops, target)) {
        if (!*entries) return std::unexpected(std::move(entries->error()));
        for (Prop& e : **entries) out.push_back(Value::string(e.first));
        return Value::array(std::move(out));
      }
      for (std::string& k : for_in_keys(target)) out.push_back(Value::string(std::move(k)));
      return Value::array(std::move(out));
    }
    default: return hof_unsupported(id);
  }
}

}  // namespace core_js::vm
