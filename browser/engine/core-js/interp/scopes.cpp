// The name and scope instructions: variable reads and writes through the scope
// caches, declarations, block and with scopes, and the global-object stage of a
// name lookup.
#include <string>

#include "core_js/interp/exec.h"
#include "core_js/builtins/member_access.h"
#include "core_js/interp/hooks.h"
#include "hof.h"
#include "run.h"

namespace core_js::vm {

using env::Env;

// ---------------------------------------------------------------------------
// Names and scopes


Flow Run::load(const Op& op, bool or_undefined) {
  const std::string_view name = op.str().view();
  const std::int32_t cache = op.slot().get();
  if (cache == -2) {
    if (auto v = Env::lookup_dyn(scope_, name)) return push(std::move(*v));
    if (auto it = vm_.globals.find(name); it != vm_.globals.end()) return push(it->second);
    return load_missing(name, or_undefined);
  }
  if (scope_ic_on_ && cache == -1) {
    if (Value* entry = op.global_entry(vm_.globals.generation())) return push(*entry);
    if (auto it = vm_.globals.find(name); it != vm_.globals.end()) {
      op.set_global_entry(vm_.globals.generation(), &it->second);
      return push(it->second);
    }
  } else if (scope_ic_on_ && cache >= 1) {
    std::uint16_t hint = op.site_index();
    if (const Value* v = binding_at(scope_, static_cast<std::uint32_t>(cache - 1), name, hint)) {
      op.set_site_index(hint);
      return push(*v);
    }
  }
  if (auto found = Env::resolve_depth(scope_, name)) {
    op.set_slot(static_cast<std::int32_t>(found->first) + 1);
    return push(std::move(found->second));
  }
  if (auto it = vm_.globals.find(name); it != vm_.globals.end()) {
    op.set_slot(-1);
    op.set_global_entry(vm_.globals.generation(), &it->second);
    return push(it->second);
  }
  return load_missing(name, or_undefined);
}

namespace {
// A top-level let, const or class of a script that has started, whose
// declaration has not run (or never ran: its script threw first).
bool uninitialised_global(const Globals& globals, std::string_view name) {
  return globals.origin(name) == Globals::Origin::Uninitialised && !globals.contains(name);
}

Value access_before_initialization(std::string_view name) {
  return error_of("ReferenceError", "Cannot access '" + std::string(name) + "' before initialization");
}
}  // namespace

ExecResult mark_lexicals_pending(Vm& vm, std::span<const Value> args) {
  for (const Value& name : args) {
    if (!name.is_str()) continue;
    const std::string_view text = name.str().view();
    if (!vm.globals.contains(text) && !vm.globals.origin(text)) vm.globals.note_origin(text, Globals::Origin::Uninitialised);
  }
  return Value();
}

Flow Run::load_missing(std::string_view name, bool or_undefined) {
  if (uninitialised_global(vm_.globals, name)) return raise(access_before_initialization(name));
  if (auto r = vm_.global_prop(ops_, name)) {
    if (!*r) return raise(std::move(r->error()));
    return push(std::move(**r));
  }
  // The global object inherits Object.prototype: its members (toString,
  // hasOwnProperty, ... and those script stored there) resolve as names.
  if (!name.starts_with("__")) {
    if (std::optional<Value> proto = builtin_prototype("Object")) {
      if (Value v = get_member(*proto, name); !v.is_undefined()) return push(std::move(v));
    }
  }
  if (or_undefined || name == "this") return push(Value());
  return raise(error_of("ReferenceError", std::string(name) + " is not defined"));
}

Flow Run::store(const Op& op) {
  const std::string_view name = op.str().view();
  const Value value = stack_.empty() ? Value() : stack_.back();
  const std::int32_t cache = op.slot().get();
  if (cache == -2) {
    if (!Env::assign_dyn(scope_, name, value)) vm_.globals.insert_or_assign(std::string(name), value);
    return Flow::Next;
  }
  if (scope_ic_on_ && cache == -1) {
    store_global(op, name, value);
    return Flow::Next;
  }
  if (scope_ic_on_ && cache >= 1) {
    std::uint16_t hint = op.site_index();
    if (Env::set_at_depth_hinted(scope_, static_cast<std::uint32_t>(cache - 1), name, value, hint)) {
      op.set_site_index(hint);
      return Flow::Next;
    }
  }
  const auto [assigned, depth] = Env::assign_with_depth(scope_, name, value);
  if (assigned) {
    op.set_slot(static_cast<std::int32_t>(depth) + 1);
  } else {
    if (uninitialised_global(vm_.globals, name)) return raise(access_before_initialization(name));
    op.set_slot(-1);
    store_global(op, name, value);
  }
  return Flow::Next;
}

// Writes the global entry of a name site, through the site's kept entry while the
// table's generation holds.
void Run::store_global(const Op& op, std::string_view name, const Value& value) {
  const std::uint32_t generation = vm_.globals.generation();
  if (Value* entry = op.global_entry(generation)) {
    *entry = value;
    return;
  }
  auto it = vm_.globals.find(name);
  if (it == vm_.globals.end()) {
    it = vm_.globals.emplace(std::string(name), value).first;
    vm_.globals.note_origin(name, Globals::Origin::Assigned);
  } else {
    it->second = value;
  }
  op.set_global_entry(generation, &it->second);
}

// Declare binds in the nearest function scope, DeclareLet in the current scope;
// either goes to the global table when that scope is the outermost.
// A declaration site keeps the position its name took in the scope (a function's
// scope makes its bindings in the same order on every call), tried before a search.
Flow Run::declare(const Op& op, bool in_function_scope) {
  const std::string_view name = op.str().view();
  Value v = pop();
  const EnvRc* target = &scope_;
  while (in_function_scope && !target->frozen().is_function_scope && target->frozen().parent)
    target = &target->frozen().parent;
  if (!target->frozen().parent) {
    vm_.globals.insert_or_assign(std::string(name), std::move(v));
    if (!in_function_scope && vm_.globals.origin(name) == Globals::Origin::Uninitialised) vm_.globals.forget_origin(name);
    // A function's name is bound as undefined with the lexical names before the
    // function itself is declared: its declaration replaces that lexical record.
    if (in_function_scope && vm_.globals.origin(name) == Globals::Origin::Lexical) vm_.globals.forget_origin(name);
    vm_.globals.note_origin(name, in_function_scope ? Globals::Origin::Declared : Globals::Origin::Lexical);
  } else {
    std::uint16_t hint = op.site_index();
    auto scope = target->borrow_mut();
    // The common declaration: the name at the position it took last time. The
    // value it replaces is released after the scope is let go.
    if (Value* slot = scope->bindings.at_hint(name, hint)) [[likely]] {
      std::swap(*slot, v);
      return Flow::Next;
    }
    scope->bindings.assign_hinted(name, std::move(v), hint);
    op.set_site_index(hint);
  }
  return Flow::Next;
}

Flow Run::enter_with() {
  Value o = pop();
  if (o.is_nullish()) return raise(type_error("Cannot use 'with' on null or undefined"));
  scope_ = Env::with_child(scope_, std::move(o));
  return Flow::Next;
}

std::optional<ExecResult> Vm::global_prop(std::span<const Op> ops, std::string_view name) {
  if (globals.empty()) return std::nullopt;
  auto g = globals.find("globalThis");
  if (g == globals.end()) return std::nullopt;
  const Value global_object = g->second;
  if (global_object.is_object()) {
    if (auto getter = obj_get(global_object, "__get_" + std::string(name));
        getter && (getter->is_function() || getter->has_tag(value_layout::TAG_NATIVE))) {
      return call(ops, *getter, global_object, {});
    }
    if (auto own = obj_get(global_object, name)) return ExecResult(std::move(*own));
  } else if (global_object.kind() == value_access::ValueKind::Dom) {
    // A page's global object is its window node: `window.x = v` keeps x as
    // an expando of that node, and a bare `x` then reads it.
    if (auto own = interpreter_hooks().window_value(global_object, name)) return ExecResult(std::move(*own));
  }
  return std::nullopt;
}

}  // namespace core_js::vm
