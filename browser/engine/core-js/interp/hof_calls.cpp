// Intrinsics: Function call, apply and bind, Reflect.construct, eval and the WebAssembly call.
// Each hands control back to Vm::call or to another runner; thrown values pass
// through unchanged.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core_js/builtins/array_like.h"
#include "../builtins/object_internal.h"
#include "core_js/builtins/member_access.h"
#include "core_js/wasm/wasm_api.h"
#include "hof.h"

namespace core_js::vm {

namespace {

const Value& arg_at(std::span<const Value> args, std::size_t i) {
  static const Value UNDEFINED;
  return i < args.size() ? args[i] : UNDEFINED;
}

// The argument list of `apply` and `Reflect.construct`: the elements of an
// array-like (an array, `arguments`, a live collection, an object with a
// length); null and undefined give none when `nullish_empty`.
std::expected<std::vector<Value>, Value> argument_list(const Value& v, bool nullish_empty) {
  if (nullish_empty && v.is_nullish()) return std::vector<Value>();
  return array_like::list_from_array_like(v);
}

// A built-in constructor (an object with construct slots, not a bound function)
// called on an object under construction: a class's super(...) call, which
// reaches its parent as `Parent.call(this, ...)`, or an older constructor's
// `Error.call(this, message)`. The parent's slots run as for `new` and an error
// constructor gives the object its name, message and stack.
bool initializes_construction(const Value& receiver, const Value& this_value) {
  if (!receiver.is_object() || !this_value.is_object()) return false;
  if (!has_own_key(&*this_value.props().borrow(), "__ctor__")) return false;
  const PropList& list = *receiver.props().borrow();
  if (has_own_key(&list, "__bound_target__") || has_own_key(&list, "__fnctor__")) return false;
  return has_own_key(&list, "__errctor__") || has_own_key(&list, "__call__") || has_own_key(&list, "__construct__") ||
         has_own_key(&list, "__promise_ctor__");
}

// That call, with `this` first in `args`. A constructor with neither an error
// kind nor a construct native (Promise, the abstract Iterator) leaves the object
// as it is.
NativeResult initialize_construction(const Value& receiver, std::span<const Value> args) {
  {
    const PropList& list = *receiver.props().borrow();
    if (!has_own_key(&list, "__errctor__") && !has_own_key(&list, "__construct__")) return Value();
  }
  return callable_object_call(receiver, args);
}

// Array.of called with a script constructor as `this` (Array.of.call(C, ...)):
// `new C(count)` holding the items.
std::optional<ExecResult> array_of_on(Vm& vm, std::span<const Op> ops, const Value& receiver, const Value& this_value,
                                      std::span<const Value> items) {
  if (!receiver.has_tag(value_layout::TAG_NATIVE) || receiver.native_fn() != &array_of) return std::nullopt;
  const Value count = Value::number(static_cast<double>(items.size()));
  return construct_array_like(vm, ops, this_value, std::span<const Value>(&count, 1), items);
}

// Function.prototype.call: the first argument is `this`, the rest are passed on.
ExecResult fn_call(Vm& vm, std::span<const Op> ops, const Value& receiver, std::span<const Value> args) {
  if (initializes_construction(receiver, arg_at(args, 0))) return initialize_construction(receiver, args);
  const std::span<const Value> rest = args.empty() ? args : args.subspan(1);
  if (auto made = array_of_on(vm, ops, receiver, arg_at(args, 0), rest)) return std::move(*made);
  return vm.call(ops, receiver, arg_at(args, 0), rest);
}

// Function.prototype.apply: the elements of the second argument, an array-like.
ExecResult fn_apply(Vm& vm, std::span<const Op> ops, const Value& receiver, std::span<const Value> args) {
  auto list = argument_list(arg_at(args, 1), true);
  if (!list) return std::unexpected(std::move(list.error()));
  if (initializes_construction(receiver, arg_at(args, 0))) {
    list->insert(list->begin(), args[0]);
    return initialize_construction(receiver, *list);
  }
  if (auto made = array_of_on(vm, ops, receiver, arg_at(args, 0), *list)) return std::move(*made);
  return vm.call(ops, receiver, arg_at(args, 0), *list);
}

// Function.prototype.bind: a bound-function object; nothing is checked until it
// is called. Its name is "bound " and the target's, its length the target's less
// the arguments bound (both read-only and not enumerable, as a function's own).
Value fn_bind(const Value& receiver, std::span<const Value> args) {
  std::vector<Value> leading;
  if (args.size() > 1) leading.assign(args.begin() + 1, args.end());
  const Value target_name = get_member(receiver, "name"), target_length = get_member(receiver, "length");
  double length = 0;
  if (target_length.is_number()) {
    const double n = target_length.as_number();
    const double whole = std::isnan(n) ? 0 : std::trunc(n);
    length = whole == INFINITY ? whole : std::max(0.0, whole - static_cast<double>(leading.size()));
  }
  std::string name = "bound ";
  if (target_name.is_str()) name += target_name.str().view();
  return make_object(BorrowedPairs{{"__bound_target__", receiver},
                                   {"__bound_this__", arg_at(args, 0)},
                                   {"__bound_args__", Value::array(std::move(leading))},
                                   {"length", Value::number(length)},
                                   {"__nonenum_length", Value::boolean(true)},
                                   {"__nonwritable_length", Value::boolean(true)},
                                   {"name", Value::string(std::move(name))},
                                   {"__nonenum_name", Value::boolean(true)},
                                   {"__nonwritable_name", Value::boolean(true)}});
}

}  // namespace

// Reflect.construct(target, args, newTarget): built-in constructors through their
// "__construct__" native, script functions with a fresh construction object as
// `this`. A script function as newTarget gives the object its prototype (Babel's
// and TypeScript's class helpers build a subclass instance through its parent
// this way); newTarget defaults to target and must be an object.
// A class constructor reads new.target from the object under construction, so
// it sees newTarget. DEPARTURE: ECMAScript 28.1.2 also passes newTarget to a
// plain function constructor; such a callee here sees no new-target binding,
// as for an ordinary call.
ExecResult reflect_construct(Vm& vm, std::span<const Op> ops, std::span<const Value> args) {
  const Value& target = arg_at(args, 0);
  const Value& new_target = args.size() > 2 ? args[2] : target;
  if (args.size() > 2 && !new_target.is_function() && !new_target.is_object())
    return std::unexpected(type_error(new_target.display_string() + " is not a constructor"));
  auto elements = argument_list(arg_at(args, 1), false);
  if (!elements) return std::unexpected(std::move(elements.error()));
  const std::vector<Value>& list = *elements;
  if (auto r = vm.proxy_construct(ops, target, list)) return std::move(*r);
  const bool other_prototype = new_target.is_function() && !(target.is_function() && new_target.strict_equals(target));
  const auto with_prototype = [&](NativeResult made) -> ExecResult {
    if (made && made->is_object() && other_prototype) {
      if (auto proto = obj_get(new_target.fn_def().borrow()->props, "prototype"); proto && proto->is_object())
        obj_set(*made->props().borrow_mut(), std::string_view("__proto_override__"), std::move(*proto));
    }
    return made;
  };
  if (target.is_object()) {
    if (auto kind = obj_get(target, "__errctor__"); kind && kind->is_str())
      return with_prototype(make_error(kind->str().view(), list));
    auto native = obj_get(target, "__construct__");
    if (native && native->has_tag(value_layout::TAG_NATIVE)) return with_prototype(native->native_fn()(Value(), list));
  } else if (target.is_function()) {
    const Value& ctor = new_target.is_function() ? new_target : target;
    Value object = make_object(BorrowedPairs{{"__ctor__", Value::function(ctor.fn_def(), ctor.fn_env())}});
    ExecResult r = vm.call(ops, target, object, list);
    if (!r) return r;
    if (is_object_type(*r)) return r;
    return object;
  }
  return std::unexpected(type_error("Reflect.construct target is not a constructor"));
}

namespace {

// eval reached through a generic call: an indirect eval.
ExecResult indirect_eval(Vm& vm, std::span<const Value> args) {
  if (args.empty()) return Value();
  if (!args[0].is_str()) return args[0];
  return vm.eval_source_in(args[0].str().view(), env::Env::root());
}

// __wasm_call(instance, export name, arguments): the export runs under this
// thread's step budget and calls imported script functions back through call.
ExecResult wasm_call(Vm& vm, std::span<const Op> ops, std::span<const Value> args) {
  const wasm::api::CallScript call_script = [&](const Value& callee, std::span<const Value> list) {
    return vm.call(ops, callee, Value(), list);
  };
  return wasm::api::call_with_js_imports(args, call_script, {&vm.steps, STEP_LIMIT, &vm.budget});
}

}  // namespace

std::optional<ExecResult> construct_array_like(Vm& vm, std::span<const Op> ops, const Value& ctor,
                                               std::span<const Value> ctor_args, std::span<const Value> items) {
  if (!ctor.is_function() || ctor.fn_def().frozen().is_arrow) return std::nullopt;
  const Value pair[] = {ctor, Value::array({ctor_args.begin(), ctor_args.end()})};
  ExecResult made = reflect_construct(vm, ops, pair);
  if (!made || !made->is_object()) return made;
  auto props = made->props().borrow_mut();
  for (std::size_t k = 0; k < items.size(); ++k) obj_set(*props, std::to_string(k), items[k]);
  obj_set(*props, std::string_view("length"), Value::number(static_cast<double>(items.size())));
  return made;
}

ExecResult run_call_hof(Vm& vm, std::span<const Op> ops, Hof id, Value this_value, std::span<const Value> args) {
  switch (id) {
    case Hof::FnCall: return fn_call(vm, ops, this_value, args);
    case Hof::FnApply: return fn_apply(vm, ops, this_value, args);
    case Hof::FnBind:
      // IsCallable: what typeof calls a function (built-in constructors too).
      if (!is_callable(this_value) && type_of(this_value) != "function")
        return std::unexpected(type_error("Bind must be called on a function"));
      return fn_bind(this_value, args);
    case Hof::ReflectConstruct: return reflect_construct(vm, ops, args);
    case Hof::Eval: return indirect_eval(vm, args);
    case Hof::WasmCall: return wasm_call(vm, ops, args);
    default: return hof_unsupported(id);
  }
}

}  // namespace core_js::vm
