// Calls: the four call instructions, function entry of bytecode functions (in
// place or in a nested run), Vm::call for native and host code, and the
// callable objects of the standard library.
#include <algorithm>
#include <string>

#include "core_js/jit/jit.h"
#include "core_js/jit/tier_marks.h"
#include "core_js/builtins/natives.h"
#include "core_js/builtins/promise.h"
#include "core_js/interp/exec.h"
#include "core_js/values/array_props.h"
#include "run.h"

namespace core_js::vm {

using env::Env;

namespace {

// The part of a callee hint after its last ".".
std::string_view last_segment(std::string_view hint) {
  const std::size_t dot = hint.rfind('.');
  return dot == std::string_view::npos ? hint : hint.substr(dot + 1);
}

// DOM methods whose object arguments the interpreter turns into text first,
// because natives cannot run a script toString.
bool stringifies_dom_args(std::string_view hint) {
  static constexpr std::string_view NAMES[] = {"after",         "write",          "append",
                                               "before",        "prepend",        "writeln",
                                               "replaceWith",   "setAttribute",   "createComment",
                                               "createTextNode", "insertAdjacentText", "insertAdjacentHTML"};
  const std::string_view last = last_segment(hint);
  return std::find(std::begin(NAMES), std::end(NAMES), last) != std::end(NAMES);
}

std::optional<Value> own_native(const Value& object, std::string_view key) {
  auto v = obj_get(object, key);
  if (v && v->has_tag(value_layout::TAG_NATIVE)) return v;
  return std::nullopt;
}

// The fields of a definition that function entry reads. They are read in place,
// without a borrow, so that none is held while the function runs: the callee
// value keeps the definition alive, and these fields never change once it is made.
struct EntryInfo {
  const std::vector<std::string>& params;
  std::size_t entry;
  const OpListRc& code;
  const RcStr& name;
  const Rc<CallShape>& shape;
  bool is_async, is_generator, is_arrow, sloppy;
  // The definition's FnDef::fast_off.
  bool fast_off;
};

EntryInfo entry_info(const Value& fn) {
  const FnDef& d = fn.fn_def().frozen();
  return EntryInfo{d.params.frozen(), d.entry,       d.code,     d.name,   d.call_shape,
                   d.is_async,        d.is_generator, d.is_arrow, d.sloppy, d.fast_off};
}

// The implicit bindings a body reads (CallShape::uses).
// PLAIN_PARAMS: the parameter names are distinct, none is a rest parameter or an
// implicit binding's name, so that a call binds them in order without searching.
enum ImplicitUse : std::uint8_t { USES_KNOWN = 1, USES_THIS = 2, USES_ARGUMENTS = 4, PLAIN_PARAMS = 8 };
constexpr std::uint8_t USES_ALL = USES_KNOWN | USES_THIS | USES_ARGUMENTS;

bool plain_params(const std::vector<std::string>& params) {
  for (std::size_t i = 0; i < params.size(); ++i) {
    const std::string_view p = params[i];
    if (p.starts_with(REST_MARKER) || p == "this" || p == "arguments" || p == "__newtarget__") return false;
    for (std::size_t j = 0; j < i; ++j)
      if (params[j] == p) return false;
  }
  return true;
}

// Which of "this" and "arguments" the body at `entry` of `ops` names. The compiler
// puts a body between the Jump that skips it and that Jump's target, with the
// bodies of nested functions inside (arrow functions read the enclosing "this"
// and "arguments", so their names count too). A direct eval may name either; a
// body not laid out so counts as naming both.
std::uint8_t scan_implicit_uses(std::span<const Op> ops, std::size_t entry) {
  if (entry == 0 || entry > ops.size() || ops[entry - 1].code() != OpCode::Jump) return USES_ALL;
  const std::size_t end = ops[entry - 1].target();
  if (end < entry || end > ops.size()) return USES_ALL;
  std::uint8_t uses = USES_KNOWN;
  for (std::size_t i = entry; i < end; ++i) {
    const Op& op = ops[i];
    switch (op.code()) {
      case OpCode::DirectEval: return USES_ALL;
      case OpCode::Load:
      case OpCode::LoadOrUndefined:
      case OpCode::Store:
      case OpCode::Declare:
      case OpCode::DeclareLet: {
        const std::string_view name = op.str().view();
        if (name == "this") uses |= USES_THIS;
        else if (name == "arguments") uses |= USES_ARGUMENTS;
        break;
      }
      default: break;
    }
  }
  return uses;
}

// The layout of the scope of a call with plain parameters: the implicit names the
// body reads ("this", then "arguments"; none for an arrow function), the
// parameters, then the names that the
// body's opening run of `PushUndef; Declare name` and `PushUndef; DeclareLet name`
// pairs binds (its var, let, const and function names). A call that binds them
// all at once starts past those pairs. The run ends early at a name the call
// binds otherwise (a parameter, "this", "arguments"), whose pair must run.
void scan_locals(CallShape& shape, const std::vector<std::string>& params, bool is_arrow, std::span<const Op> ops,
                 std::size_t entry) {
  shape.locals.clear();
  if (!is_arrow) {
    if (shape.uses & USES_THIS) shape.locals.emplace_back("this");
    if (shape.uses & USES_ARGUMENTS) shape.locals.emplace_back("arguments");
  }
  shape.implicit_names = static_cast<std::uint8_t>(shape.locals.size());
  shape.locals.insert(shape.locals.end(), params.begin(), params.end());
  std::size_t at = entry;
  while (entry <= ops.size() && at + 1 < ops.size() && ops[at].code() == OpCode::PushUndef &&
         (ops[at + 1].code() == OpCode::Declare || ops[at + 1].code() == OpCode::DeclareLet)) {
    const std::string_view name = ops[at + 1].str().view();
    if (name == "this" || name == "arguments" || name == "__newtarget__" || name.empty() ||
        std::find(params.begin(), params.end(), name) != params.end())
      break;
    if (std::find(shape.locals.begin(), shape.locals.end(), name) == shape.locals.end())
      shape.locals.emplace_back(name);
    at += 2;
  }
  shape.prologue_ops = static_cast<std::uint32_t>(at - entry);
  shape.construct_locals = {"this"};
  if (shape.uses & USES_ARGUMENTS) shape.construct_locals.emplace_back("arguments");
  shape.construct_locals.emplace_back("__newtarget__");
  shape.construct_locals.insert(shape.construct_locals.end(), shape.locals.begin() + shape.implicit_names,
                                shape.locals.end());
  static thread_local std::uint64_t last_layout = 0;
  shape.layout_id = ++last_layout;
  shape.construct_layout_id = ++last_layout;
}

// The implicit bindings a call of the definition makes: all of them while a
// debugger watches, so that it shows every binding of the scope. The first call
// also lays out the scope of plain calls.
std::uint8_t implicit_uses_slow(const EntryInfo& info, std::span<const Op> body_ops) {
  auto shape = info.shape.borrow_mut();
  if (shape->uses == 0) {
    shape->uses = scan_implicit_uses(body_ops, info.entry) | (plain_params(info.params) ? PLAIN_PARAMS : 0);
    if (shape->uses & PLAIN_PARAMS) scan_locals(*shape, info.params, info.is_arrow, body_ops, info.entry);
  }
  return shape->uses;
}

[[gnu::always_inline]] inline std::uint8_t implicit_uses(const EntryInfo& info, std::span<const Op> body_ops,
                                                         bool debugging) {
  if (debugging || !info.shape) return USES_ALL;
  if (const std::uint8_t seen = info.shape.frozen().uses; seen != 0) [[likely]]
    return seen;
  return implicit_uses_slow(info, body_ops);
}

// Whether a call of the definition binds only its parameters, in order, into a
// scope of its own: no generator or async function, plain parameters, and neither
// "this" nor "arguments" bound (implicit uses known from an earlier call). The
// caller checks that no debugger watches, which binds every implicit name.
[[gnu::always_inline]] inline bool plain_call(const FnDef& d) {
  if (d.is_generator || d.is_async || !d.call_shape) return false;
  const std::uint8_t uses = d.call_shape.frozen().uses;
  return (uses & PLAIN_PARAMS) && (d.is_arrow || !(uses & (USES_THIS | USES_ARGUMENTS)));
}


// Binds a plain call's scope: its layout when the first call made one, else the
// parameters alone.
[[gnu::always_inline]] inline void bind_plain(env::Bindings& b, const CallShape& shape,
                                              const std::vector<std::string>& params, std::span<const Value> args) {
  if (shape.layout_id != 0) [[likely]]
    b.bind_layout(shape.layout_id, shape.locals, 0, params.size(), args);
  else
    b.bind_in_order(params, args);
}

// Where a plain call whose scope bind_plain made starts: past the declarations
// that scope holds already.
[[gnu::always_inline]] inline std::size_t plain_entry(const FnDef& d) {
  return d.entry + d.call_shape.frozen().prologue_ops;
}

// The op list a call of the definition runs in, given the running list and the
// top-level list (the list enter_function and Vm::call pick).
std::span<const Op> body_ops(const EntryInfo& info, std::span<const Op> running,
                             const std::optional<std::span<const Op>>& top) {
  if (info.code) return info.code.frozen();
  return top ? *top : running;
}

// The arguments object of a call: a list of the arguments, marked as an
// arguments object whose callee is the function (in sloppy code only).
Value arguments_object(const Value& fn, const EntryInfo& info, std::span<const Value> args) {
  Value list = Value::array(std::vector<Value>(args.begin(), args.end()));
  array_props::mark_arguments(list.array_data(), info.sloppy ? Value::function(fn.fn_def(), fn.fn_env()) : Value());
  return list;
}

// The function scope of a call: "this" and "arguments" (not for an arrow function
// unless it is constructed), "__newtarget__" when constructing, then the parameters.
// A binding of "this" or "arguments" that the body never names is left out: no
// name lookup can reach it.
// The scope may be a recycled one (Env::function_child): with plain parameters the
// bindings are set in order over the names it holds, else its list starts empty.
// `skip` is set to the number of ops at the body's start that the call need not
// run (the declarations the scope holds already).
EnvRc function_scope(const Vm& vm, const Value& fn, const EntryInfo& info, Value this_value,
                     std::span<const Value> args, const std::optional<Value>& construct, std::uint8_t uses,
                     std::size_t& skip) {
  skip = 0;
  const bool in_order = uses & PLAIN_PARAMS;
  EnvRc scope = Env::function_child(
      fn.fn_env(), !in_order ? 0 : construct ? info.shape.frozen().construct_layout_id : info.shape.frozen().layout_id);
  auto s = scope.borrow_mut();
  env::Bindings& b = s->bindings;
  // A call with plain parameters: the scope's layout (the implicit names the body
  // reads, the parameters, the body's opening declarations) is bound in one pass,
  // then the implicit names get their values. The body starts past its opening
  // declarations.
  if (in_order && !construct) {
    const CallShape& shape = info.shape.frozen();
    b.bind_layout(shape.layout_id, shape.locals, shape.implicit_names, info.params.size(), args);
    if (!info.is_arrow) {
      std::size_t k = 0;
      if (uses & USES_THIS) {
        if (info.sloppy && this_value.is_nullish()) {
          if (auto g = vm.globals.find("globalThis"); g != vm.globals.end()) this_value = g->second;
        }
        b.value_at(k++) = std::move(this_value);
      }
      if (uses & USES_ARGUMENTS) b.value_at(k++) = arguments_object(fn, info, args);
    }
    skip = shape.prologue_ops;
    return scope;
  }
  // A construction with plain parameters: likewise with its own layout.
  if (in_order) {
    const CallShape& shape = info.shape.frozen();
    const std::size_t implicit = shape.construct_locals.size() - (shape.locals.size() - shape.implicit_names);
    b.bind_layout(shape.construct_layout_id, shape.construct_locals, implicit, info.params.size(), args);
    std::size_t k = 0;
    b.value_at(k++) = *construct;
    if (uses & USES_ARGUMENTS) b.value_at(k++) = arguments_object(fn, info, args);
    b.value_at(k) = Value::function(fn.fn_def(), fn.fn_env());
    skip = shape.prologue_ops;
    return scope;
  }
  // Other parameter lists (a rest parameter, a repeated name, an implicit name):
  // bound by name into an empty list.
  b.truncate(0);
  b.reserve(info.params.size() + 3);
  if (construct) {
    b.insert_or_assign("this", *construct);
    if (uses & USES_ARGUMENTS) b.insert_or_assign("arguments", arguments_object(fn, info, args));
    b.insert_or_assign("__newtarget__", Value::function(fn.fn_def(), fn.fn_env()));
  } else if (!info.is_arrow) {
    if (uses & USES_THIS) {
      if (info.sloppy && this_value.is_nullish()) {
        if (auto g = vm.globals.find("globalThis"); g != vm.globals.end()) this_value = g->second;
      }
      b.insert_or_assign("this", std::move(this_value));
    }
    if (uses & USES_ARGUMENTS) b.insert_or_assign("arguments", arguments_object(fn, info, args));
  }
  bind_params(b, info.params, args);
  return scope;
}

}  // namespace

namespace {
thread_local bool SPARE_GONE = false;
struct SpareFrames {
  std::vector<CallFrame> frames;
  ~SpareFrames() { SPARE_GONE = true; }
};
thread_local SpareFrames SPARE;
}  // namespace

std::vector<CallFrame> spare_frames() {
  std::vector<CallFrame> frames;
  if (!SPARE_GONE) frames = std::exchange(SPARE.frames, {});
  if (frames.capacity() == 0) frames.reserve(8);
  return frames;
}

void keep_spare_frames(std::vector<CallFrame>&& frames) {
  frames.clear();
  if (!SPARE_GONE && SPARE.frames.capacity() < frames.capacity()) SPARE.frames = std::move(frames);
}

std::vector<Value> Run::pop_args(std::size_t count) {
  std::vector<Value> args(count);
  for (std::size_t i = count; i-- > 0;) args[i] = pop();
  return args;
}

std::vector<Value> Run::pop_spread_args() {
  Value list = pop();
  if (!list.is_array()) return {};
  return *list.array_data().borrow();
}

EnvRc Run::plain_scope(const FnDef& d, const Value& fn, std::span<const Value> args) {
  const CallShape& shape = d.call_shape.frozen();
  EnvRc scope = function_child(fn.fn_env(), shape.layout_id);
  bind_plain(scope.borrow_mut()->bindings, shape, d.params.frozen(), args);
  return scope;
}

bool Run::enter_plain(const Value& fn, std::span<const Value> args, std::size_t base, Flow& flow) {
  const FnDef& d = fn.fn_def().frozen();
  if (debug_on_ || !plain_call(d) || frames_.size() - floor_ >= MAX_FRAMES ||
      !(d.code ? same_list(d.code.frozen(), ops_) : !vm_.top_code || same_list(*vm_.top_code, ops_)))
    return false;
  if (!jit::fast_off(d)) {
    jit::StepMeter meter{&vm_.steps, &vm_.budget};
    if (auto v = jit::try_fast_call(ops_, fn.fn_def(), fn.fn_env(), vm_.globals, args, vm_.top_code, &meter)) {
      cut_stack(base);
      flow = push(std::move(*v));
      return true;
    }
  }
  EnvRc scope = plain_scope(d, fn, args);
  const std::size_t entry = plain_entry(d);
  frames_.emplace_back(d.name, std::move(scope_), ip_ + 1, base, false, std::nullopt, std::nullopt);
  scope_ = std::move(scope);
  // The last reference to the function may go with the stack.
  cut_stack(base);
  flow = goto_ip(entry);
  return true;
}

Flow Run::call_op(const Op& op) {
  const OpCode code = op.code();
  const bool spread = code == OpCode::CallSpread || code == OpCode::CallMethodSpread;
  const bool method = code == OpCode::CallMethod || code == OpCode::CallMethodSpread;
  if (!spread) {
    // A bytecode function binds its arguments straight from the stack.
    const std::size_t argc = op.count();
    const std::size_t below = method ? 2 : 1;
    if (stack_.size() >= argc + below && stack_[stack_.size() - argc - 1].is_function()) {
      const std::size_t base = stack_.size() - argc - below;
      const std::span<const Value> args(stack_.begin() + base + below, argc);
      if (Flow f; enter_plain(stack_[base + below - 1], args, base, f)) return f;
      const Value callee = stack_[base + below - 1];
      Value this_value = method ? std::move(stack_[base]) : Value();
      return enter_function(callee, std::move(this_value), std::span<const Value>(&stack_[base + below], argc),
                            std::nullopt, base);
    }
    // A native with a few arguments takes them from a local array: no list is made.
    constexpr std::size_t FEW = 4;
    if (argc <= FEW && stack_.size() >= argc + below &&
        stack_[stack_.size() - argc - 1].has_tag(value_layout::TAG_NATIVE)) {
      const std::size_t base = stack_.size() - argc - below;
      const bool dom_this = method && stack_[base].is_heap() && stack_[base].kind() == value_access::ValueKind::Dom;
      if (!dom_this) {
        Value args[FEW];
        for (std::size_t i = 0; i < argc; ++i) args[i] = std::move(stack_[base + below + i]);
        const Value callee = std::move(stack_[base + below - 1]);
        const Value this_value = method ? std::move(stack_[base]) : Value();
        cut_stack(base);
        NativeResult r = callee.native_fn()(this_value, std::span<const Value>(args, argc));
        if (!r) return rethrow(std::move(r.error()));
        return push(std::move(*r));
      }
    }
  }
  std::vector<Value> args = spread ? pop_spread_args() : pop_args(op.count());
  const std::optional<RcStr> hint = spread ? std::nullopt : op.callee();
  Value callee = pop();
  Value this_value;
  if (method && !stack_.empty()) this_value = pop();
  if (callee.is_object()) {
    if (std::optional<ExecResult> r = vm_.proxy_call(ops_, callee, this_value, args)) {
      if (!*r) return rethrow(std::move(r->error()));
      return push(std::move(**r));
    }
    bool handled = false;
    const Flow f = call_object(callee, args, handled);
    if (handled) return f;
  }
  if (callee.has_tag(value_layout::TAG_NATIVE) && this_value.kind() == value_access::ValueKind::Dom && hint &&
      stringifies_dom_args(hint->view()))
    stringify_dom_args(args);
  return call_value(callee, std::move(this_value), std::move(args), hint);
}

// The callable-object slots of a call, in order; `handled` stays false when none
// applies.
Flow Run::call_object(const Value& callee, std::vector<Value>& args, bool& handled) {
  handled = true;
  if (has_own_key(&*callee.props().borrow(), "__bound_target__")) {
    ExecResult r = vm_.call(ops_, callee, Value(), args);
    if (!r) return rethrow(std::move(r.error()));
    return push(std::move(*r));
  }
  if (auto kind = obj_get(callee, "__errctor__"); kind && kind->is_str()) {
    auto err = construct_error(kind->str().view(), args);
    if (!err) return rethrow(std::move(err.error()));
    attach_stack(*err, frame_names());
    return push(std::move(*err));
  }
  if (has_own_key(&*callee.props().borrow(), "__strctor__") && !args.empty() && args[0].is_object()) {
    auto text = vm_.to_string_vm(ops_, args[0]);
    if (!text) return rethrow(std::move(text.error()));
    return push(std::move(*text));
  }
  if (has_own_key(&*callee.props().borrow(), "__fnctor__")) {
    ExecResult r = function_from_arguments(vm_, ops_, args);
    if (!r) return rethrow(std::move(r.error()));
    return push(std::move(*r));
  }
  for (std::string_view slot : {"__call__", "__construct__"}) {
    if (auto native = own_native(callee, slot)) {
      NativeResult r = native->native_fn()(Value(), args);
      if (!r) return rethrow(std::move(r.error()));
      return push(std::move(*r));
    }
  }
  handled = false;
  return Flow::Next;
}

// Object arguments of a DOM text method become their script string; a conversion
// that throws leaves the argument as it is.
void Run::stringify_dom_args(std::vector<Value>& args) {
  for (Value& a : args) {
    if (!a.is_object()) continue;
    if (auto text = vm_.to_string_vm(ops_, a)) a = std::move(*text);
  }
}

Flow Run::call_value(const Value& callee, Value this_value, std::vector<Value> args,
                     const std::optional<RcStr>& hint) {
  if (callee.is_function()) return enter_function(callee, std::move(this_value), args, std::nullopt, stack_.size());
  if (callee.has_tag(value_layout::TAG_NATIVE)) {
    NativeResult r = callee.native_fn()(this_value, args);
    if (!r) return rethrow(std::move(r.error()));
    return push(std::move(*r));
  }
  if (callee.has_tag(value_layout::TAG_INTRINSIC)) {
    ExecResult r;
    if (callee.hof() == static_cast<std::uint8_t>(Hof::Eval)) {
      // Indirect eval: only a string is evaluated, in a fresh root scope.
      if (args.empty()) return push(Value());
      if (!args[0].is_str()) return push(std::move(args[0]));
      r = vm_.eval_source_in(args[0].str().view(), Env::root());
    } else {
      // The intrinsic's calls of functions of this list run as frames of this run.
      Run* const outer = std::exchange(vm_.reentry, debug_on_ ? nullptr : this);
      r = vm_.run_hof(ops_, callee.hof(), std::move(this_value), args);
      vm_.reentry = outer;
    }
    if (!r) return rethrow(std::move(r.error()));
    return push(std::move(*r));
  }
  const std::string shown = callee.display_string();
  if (hint) return raise(exc(std::string(hint->view()) + " is not a function (" + shown + ")"));
  return raise(exc(shown + " is not a function"));
}

// Function entry from a call or construction instruction. `args` may lie on the
// stack above `base`: the stack is cut to `base` once they are bound.
Flow Run::enter_function(const Value& fn, Value this_value, std::span<const Value> args,
                         std::optional<Value> construct, std::size_t base) {
  if (Flow f; !construct && enter_plain(fn, args, base, f)) return f;
  const EntryInfo info = entry_info(fn);
  if (!construct && info.is_generator) {
    ExecResult generator = vm_.make_generator(ops_, fn.fn_def(), fn.fn_env(), std::move(this_value), args);
    cut_stack(base);
    if (!generator) return rethrow(std::move(generator.error()));
    return push(std::move(*generator));
  }
  if (!info.fast_off && !construct) {
    jit::StepMeter meter{&vm_.steps, &vm_.budget};
    if (auto v = jit::try_fast_call(ops_, fn.fn_def(), fn.fn_env(), vm_.globals, args, vm_.top_code, &meter)) {
      cut_stack(base);
      return push(std::move(*v));
    }
  }
  if (frames_.size() - floor_ >= MAX_FRAMES) {
    cut_stack(base);
    return raise(exc(STACK_EXCEEDED));
  }
  const bool foreign = info.code && !same_list(info.code.frozen(), ops_);
  const bool from_top = !foreign && !info.code && vm_.top_code && !same_list(*vm_.top_code, ops_);
  const std::span<const Op> list = foreign ? std::span<const Op>(info.code.frozen()) : from_top ? *vm_.top_code : ops_;
  const std::uint8_t uses = implicit_uses(info, list, debug_on_);
  std::size_t skip = 0;
  EnvRc scope = function_scope(vm_, fn, info, std::move(this_value), args, construct, uses, skip);
  const std::size_t entry = info.entry + skip;
  cut_stack(base);
  const bool is_async = info.is_async && !construct;
  std::optional<Value> promise;
  if (is_async) promise = make_promise(Value(), 0);

  if (!foreign && !from_top) {
    frames_.emplace_back(info.name, std::move(scope_), ip_ + 1, stack_.size(), is_async, std::move(construct),
                         std::move(promise));
    scope_ = std::move(scope);
    return goto_ip(entry);
  }
  // The body lies in another op list: a nested run, which counts as one level of
  // call nesting like Vm::call.
  if (nesting_exhausted(vm_.depth)) return raise(exc(STACK_EXCEEDED));
  std::vector<CallFrame> frames = spare_frames();
  frames.push_back(CallFrame{info.name, scope, ENTRY_RET, 0, is_async, std::move(construct), std::move(promise)});
  ++vm_.depth;
  OpListRc saved = std::move(vm_.code);
  vm_.code = foreign ? info.code : OpListRc();
  ExecResult r = vm_.exec(list, entry, std::move(frames), std::move(scope));
  vm_.code = std::move(saved);
  --vm_.depth;
  if (!r) return rethrow(std::move(r.error()));
  return push(std::move(*r));
}

ExecResult Run::call_in_place(const RcStr& name, EnvRc scope, std::size_t entry) {
  const std::size_t saved_ip = ip_, saved_floor = floor_, base = stack_.size();
  const bool saved_in_place = in_place_;
  floor_ = frames_.size();
  in_place_ = true;
  frames_.emplace_back(name, std::move(scope_), IN_PLACE_RET, base, false, std::nullopt, std::nullopt);
  scope_ = std::move(scope);
  ip_ = entry;
  ExecResult r = run(std::nullopt, std::nullopt);
  // A throw (or the step limit) ended the call inside it: back to where it started.
  if (frames_.size() > floor_) {
    scope_ = std::move(frames_[floor_].scope);
    frames_.resize(floor_);
    drop_records_above(floor_);
  }
  cut_stack(base);
  ip_ = saved_ip;
  floor_ = saved_floor;
  in_place_ = saved_in_place;
  return r;
}

// ---------------------------------------------------------------------------
// Vm::call

namespace {
// A call of a built-in constructor object handed on as a value (`map(String)`,
// `filter(Boolean)`, a callback of `then`): its slots in the order a call
// expression tries them; nothing for an object that is not callable.
std::optional<ExecResult> call_constructor_object(Vm& vm, std::span<const Op> ops, const Value& callee,
                                                  std::span<const Value> args) {
  std::optional<Value> kind, native;
  bool to_text = false, source = false;
  {
    const PropList& list = *callee.props().borrow();
    kind = obj_get(list, "__errctor__");
    to_text = has_own_key(&list, "__strctor__");
    source = has_own_key(&list, "__fnctor__");
    native = obj_get(list, "__call__");
    if (!native || !native->has_tag(value_layout::TAG_NATIVE)) native = obj_get(list, "__construct__");
  }
  if (kind && kind->is_str()) return construct_error(kind->str().view(), args);
  if (to_text && !args.empty() && args[0].is_object()) return vm.to_string_vm(ops, args[0]);
  if (source) return function_from_arguments(vm, ops, args);
  if (native && native->has_tag(value_layout::TAG_NATIVE)) {
    const std::vector<Value> own(args.begin(), args.end());
    return native->native_fn()(Value(), own);
  }
  return std::nullopt;
}

// Runs the body at `entry` in `scope` as a frame of the run that waits for an
// intrinsic (Run::call_in_place), one call level deeper.
ExecResult call_in_waiting_run(Vm& vm, Run& run, const RcStr& name, EnvRc scope, std::size_t entry) {
  vm.reentry = nullptr;
  ++vm.depth;
  ExecResult r = run.call_in_place(name, std::move(scope), entry);
  --vm.depth;
  vm.reentry = &run;
  return r;
}
}  // namespace

ExecResult Vm::call(std::span<const Op> ops, const Value& callee, Value this_value, std::span<const Value> args) {
  // The common call from an intrinsic (a sort's comparator, a map's callback): a
  // plain function of the waiting run's op list runs as a frame of that run.
  if (Run* const run = reentry; run && callee.is_function()) {
    const FnDef& d = callee.fn_def().frozen();
    // A function without a list of its own has its body in the top-level list,
    // which is not `ops` while an eval or a Function body runs.
    if (plain_call(d) && !nesting_exhausted(depth) && run->runs(ops) &&
        (d.code ? same_list(d.code.frozen(), ops) : !top_code || same_list(*top_code, ops)) && !debugger_watching()) {
      if (!jit::fast_off(d)) {
        jit::StepMeter meter{&steps, &budget};
        if (auto v = jit::try_fast_call(ops, callee.fn_def(), callee.fn_env(), globals, args, top_code, &meter))
          return std::move(*v);
      }
      return call_in_waiting_run(*this, *run, d.name, run->plain_scope(d, callee, args), plain_entry(d));
    }
  }
  Value target = callee;
  // The arguments, and their list once a bound function put its own in front.
  std::span<const Value> list = args;
  std::vector<Value> bound_list;
  for (std::size_t links = 0; target.is_object(); ++links) {
    std::optional<BoundParts> parts = bound_parts(*target.props().borrow());
    if (!parts) break;
    if (links == MAX_BOUND_LINKS) return std::unexpected(exc(STACK_EXCEEDED));
    parts->args.insert(parts->args.end(), list.begin(), list.end());
    bound_list = std::move(parts->args);
    list = bound_list;
    this_value = std::move(parts->this_value);
    target = std::move(parts->target);
  }
  // Natives and intrinsics get their own copy of the arguments, which stays put
  // whatever script they run does to the caller's list; a bytecode function
  // copies them into its scope before any of its code runs.
  if (target.has_tag(value_layout::TAG_NATIVE)) {
    const std::vector<Value> own(list.begin(), list.end());
    return target.native_fn()(this_value, own);
  }
  if (target.has_tag(value_layout::TAG_INTRINSIC)) {
    const std::vector<Value> own(list.begin(), list.end());
    return run_hof(ops, target.hof(), std::move(this_value), own);
  }
  if (target.is_object()) {
    if (std::optional<ExecResult> r = proxy_call(ops, target, this_value, list)) return std::move(*r);
    if (std::optional<ExecResult> r = call_constructor_object(*this, ops, target, list)) return std::move(*r);
  }
  if (!target.is_function()) return std::unexpected(exc(target.display_string() + " is not a function"));

  const EntryInfo info = entry_info(target);
  if (info.is_generator) return make_generator(ops, target.fn_def(), target.fn_env(), std::move(this_value), list);
  if (!info.fast_off) {
    jit::StepMeter meter{&steps, &budget};
    if (auto v = jit::try_fast_call(ops, target.fn_def(), target.fn_env(), globals, list, top_code, &meter))
      return std::move(*v);
  }
  if (nesting_exhausted(depth)) return std::unexpected(exc(STACK_EXCEEDED));
  const bool watching = debugger_watching();
  const std::uint8_t uses = implicit_uses(info, body_ops(info, ops, top_code), watching);
  std::size_t skip = 0;
  EnvRc scope = function_scope(*this, target, info, std::move(this_value), list, std::nullopt, uses, skip);
  const std::size_t entry = info.entry + skip;
  const bool in_ops = info.code ? same_list(info.code.frozen(), ops) : !top_code || same_list(*top_code, ops);
  // A run started before a debugger began to watch ignores it; a call from it must not.
  if (Run* const run = reentry; run && in_ops && !watching && !info.is_async && run->runs(ops))
    return call_in_waiting_run(*this, *run, info.name, std::move(scope), entry);
  std::vector<CallFrame> frames = spare_frames();
  frames.push_back(CallFrame{info.name, scope, ENTRY_RET, 0, info.is_async, std::nullopt,
                             info.is_async ? std::optional<Value>(make_promise(Value(), 0)) : std::nullopt});
  ++depth;
  ExecResult r;
  if (info.code && !same_list(info.code.frozen(), ops)) {
    OpListRc saved = std::move(code);
    code = info.code;
    const std::span<const Op> own(info.code.frozen());
    const bool outermost = !top_code;
    if (outermost) top_code = own;
    r = exec_run(own, entry, std::move(frames), std::move(scope));
    if (outermost) top_code.reset();
    code = std::move(saved);
  } else if (!info.code && top_code && !same_list(*top_code, ops)) {
    OpListRc saved = std::move(code);
    r = exec(*top_code, entry, std::move(frames), std::move(scope));
    code = std::move(saved);
  } else {
    r = exec(ops, entry, std::move(frames), std::move(scope));
  }
  --depth;
  return r;
}

ReceiverCallback receiver_callback(Vm& vm, std::span<const Op> ops) {
  return [&vm, ops](const Value& callee, Value this_value, std::span<const Value> args) {
    return vm.call(ops, callee, std::move(this_value), args);
  };
}

PlainCallback plain_callback(Vm& vm, std::span<const Op> ops) {
  return [&vm, ops](const Value& callee, std::span<const Value> args) { return vm.call(ops, callee, Value(), args); };
}

}  // namespace core_js::vm
