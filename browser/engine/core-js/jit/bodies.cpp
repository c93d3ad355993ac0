// Function bodies of the baseline tier: their analysis, the resolution of a
// loop's callees and Math methods, the body interpreter, object building and
// property reads for regions, and the fast-call path.
#include <array>
#include <deque>
#include <cstdio>

#include "core_base/debug_text.h"
#include "core_js/builtins/boot_globals.h"
#include "core_js/builtins/member_access.h"
#include "core_js/jit/jit.h"
#include "core_js/jit/jit_native_entry.h"
#include "core_js/jit/tier_marks.h"
#include "core_js/values/switches.h"

namespace core_js::jit {
// Where a free name of a fast body was found at the last call: the scope
// `depth` hops up from the callee's own, at binding position `hint`
// (Bindings::find_hinted). NOT_FOUND: not yet found in a scope (a global, or
// not read yet).
struct FreeSite {
  static constexpr std::uint32_t NOT_FOUND = UINT32_MAX;
  std::uint32_t depth = NOT_FOUND;
  std::uint16_t hint = 0;
};
}  // namespace core_js::jit

namespace core_js::vm {
// The fast cell of a definition, shared by every closure made from it. While
// the cell is Untried its translation only counts the calls of all those
// closures (so that a closure made afresh for each call tiers up with the
// others); from HOT_CALLS on it holds the analysed body.
struct FastTranslation {
  mutable std::uint32_t cold_calls = 0;
  // Past HOT_CALLS the score of the definition's fast calls (see DECLINE_COST).
  mutable std::uint32_t score = jit::HOT_CALLS;
  jit::FastBody body;
  // Whether the body calls itself (its own name must then still name it).
  bool self_calls = false;
  // One per free name: where the last call found it, tried first by the next.
  mutable std::vector<jit::FreeSite> free_sites;
  // Whether the body is one expression of numbers (see straight_body), which
  // a call evaluates on a small stack of its own.
  bool straight = false;
};
// The native entry cell of a definition holds the compiled entry.
struct NativeEntry {
  std::shared_ptr<const jit_native_entry::NativeEntry> entry;
};
}  // namespace core_js::vm

namespace core_js::jit {

using vm::Op;
using vm::OpCode;

// ---------------------------------------------------------------------------
// Body analysis

std::optional<BodyAnalysis> analyze_body_inner(std::span<const Op> list, const vm::FnDef& def,
                                               bool self_call_allowed, bool method_call) {
  if (def.is_async) return std::nullopt;
  const std::vector<std::string>& params = def.params.frozen();
  if (params.size() >= NAME_TABLE_LIMIT) return std::nullopt;
  for (const std::string& p : params)
    if (!p.empty() && p[0] == '\0') return std::nullopt;
  BodyAnalysis out;
  NameMap locals, frees, this_map;
  std::vector<std::string> local_names;
  std::vector<std::uint16_t> position;  // first instruction of each op, counted from entry
  std::vector<std::pair<std::size_t, std::size_t>> fixups;  // (instruction, target op or SIZE_MAX)
  std::size_t furthest = 0;
  std::size_t units = 0;
  const std::size_t entry = def.entry;
  auto param_index = [&](std::string_view x) -> std::optional<std::uint16_t> {
    for (std::size_t i = 0; i < params.size(); ++i)
      if (params[i] == x) return static_cast<std::uint16_t>(i);
    return std::nullopt;
  };
  auto emit = [&](FastOp f) { out.code.push_back(std::move(f)); };

  for (std::size_t at = entry;; ++at) {
    if (at >= list.size()) return std::nullopt;
    const std::size_t offset = at - entry;
    while (position.size() <= offset) position.push_back(static_cast<std::uint16_t>(out.code.size()));
    const Op& op = list[at];
    if (op.code() > OpCode::Return) return std::nullopt;
    bool final_return = false;
    switch (op.code()) {
      case OpCode::PushNum: emit(FastOp::push_num(op.number())); break;
      case OpCode::PushBool: emit(FastOp::push_bool(op.flag())); break;
      case OpCode::PushUndef: emit(FastOp::simple(FastKind::PushUndef)); break;
      case OpCode::Load: {
        const std::string_view x = op.str().view();
        if (method_call && x == "this") {
          if (at + 1 >= list.size() || list[at + 1].code() != OpCode::GetMember) return std::nullopt;
          auto k = intern_prop(list[at + 1].str().view(), this_map, out.this_props);
          if (!k) return std::nullopt;
          emit(FastOp::with(FastKind::LoadThisProp, *k));
          ++at;  // the GetMember belongs to this unit
          break;
        }
        if (auto p = param_index(x)) {
          emit(FastOp::with(FastKind::LoadArg, *p));
        } else if (auto l = locals.find(x); l != locals.end()) {
          emit(FastOp::with(FastKind::LoadLocal, l->second));
        } else if (x != "arguments" && x != "this") {
          auto k = intern_prop(x, frees, out.free_names);
          if (!k) return std::nullopt;
          emit(FastOp::with(FastKind::LoadUpvalue, *k));
        } else {
          return std::nullopt;
        }
        break;
      }
      case OpCode::Store: {
        auto l = locals.find(op.str().view());
        if (l == locals.end()) return std::nullopt;
        emit(FastOp::with(FastKind::StoreLocal, l->second));
        break;
      }
      case OpCode::Declare: case OpCode::DeclareLet: {
        const std::string_view x = op.str().view();
        if (param_index(x)) return std::nullopt;
        auto slot = intern_prop(x, locals, local_names);
        if (!slot) return std::nullopt;
        emit(FastOp::with(FastKind::DeclareLocal, *slot));
        break;
      }
      case OpCode::PushScope: case OpCode::PopScope: case OpCode::ClearCompletion:
        emit(FastOp::simple(FastKind::Nop));
        break;
      case OpCode::Pop: case OpCode::PopCompletion: emit(FastOp::simple(FastKind::PopVal)); break;
      case OpCode::Neg: emit(FastOp::simple(FastKind::Neg)); break;
      case OpCode::Not: emit(FastOp::simple(FastKind::Not)); break;
      case OpCode::IterArr: emit(FastOp::simple(FastKind::IterArr)); break;
      case OpCode::BitNot: emit(FastOp::simple(FastKind::BitNot)); break;
      case OpCode::Bin: emit(FastOp::binary(op.binop())); break;
      case OpCode::ToNum: emit(FastOp::to_num(op.is_numeric_update() ? op.numeric_step() : 0)); break;
      case OpCode::JumpIfFalse: case OpCode::Jump: {
        const std::size_t t = op.target();
        if (t < entry || t - entry <= offset) return std::nullopt;
        fixups.emplace_back(out.code.size(), t - entry);
        furthest = std::max(furthest, t - entry);
        emit(FastOp::jump(op.code() == OpCode::Jump ? FastKind::JumpInner : FastKind::JumpIfFalseInner, 0));
        break;
      }
      case OpCode::Call: {
        const auto callee = op.callee();
        if (!self_call_allowed || !callee || def.name.empty() || callee->view() != def.name.view() ||
            op.count() > 65'535)
          return std::nullopt;
        emit(FastOp::with(FastKind::SelfCall, static_cast<std::uint16_t>(op.count())));
        break;
      }
      case OpCode::Return:
        if (out.code.empty()) return std::nullopt;
        if (offset < furthest) {
          fixups.emplace_back(out.code.size(), SIZE_MAX);
          emit(FastOp::jump(FastKind::JumpInner, 0));
        } else {
          final_return = true;
        }
        break;
      default: return std::nullopt;
    }
    if (final_return) break;
    if (++units >= 256) return std::nullopt;
  }
  for (const auto& [index, target] : fixups) {
    FastOp& f = out.code[index];
    if (f.kind != FastKind::JumpIfFalseInner && f.kind != FastKind::JumpInner) return std::nullopt;
    f.target = target == SIZE_MAX || target >= position.size() ? out.code.size() : position[target];
  }
  // A name read before its declaration would otherwise read an outer variable.
  for (const std::string& f : out.free_names)
    if (locals.contains(f)) return std::nullopt;
  out.locals = static_cast<std::uint16_t>(local_names.size());
  return out;
}

// ---------------------------------------------------------------------------
// Name resolution

namespace {

// A variable through the scope chain, then the global table; nothing inside
// a with-scope.
std::optional<Value> resolve_name(std::string_view name, const EnvRc& scope,
                                  const core_base::FxStringMap<Value>& globals) {
  if (scope) {
    if (scope_chain_has_with(scope)) return std::nullopt;
    if (auto found = env::Env::resolve_depth(scope, name)) return std::move(found->second);
  }
  if (auto it = globals.find(name); it != globals.end()) return it->second;
  return std::nullopt;
}

}  // namespace

bool scope_chain_has_with(const EnvRc& scope) {
  for (const env::Env* s = scope ? &scope.frozen() : nullptr; s; s = s->parent ? &s->parent.frozen() : nullptr)
    if (s->with_object) return true;
  return false;
}

bool accessor_registered(const value_repr::PropList* list) { return vm::any_accessor() && vm::is_accessor_object(list); }

std::optional<std::vector<InlineBody>> resolve_inline_bodies(std::span<const std::string> call_names,
                                                             std::span<const Op> running,
                                                             std::optional<std::span<const Op>> top,
                                                             const core_base::FxStringMap<Value>& globals,
                                                             const EnvRc& scope,
                                                             const core_base::FxStringSet& written_names) {
  std::vector<InlineBody> bodies;
  bodies.reserve(call_names.size());
  for (const std::string& t : call_names) {
    const auto path = simple_method_path(t);
    const std::string_view variable = path ? std::string_view(path->first) : std::string_view(t);
    if (globals.empty()) return std::nullopt;
    std::optional<Value> value = resolve_name(variable, scope, globals);
    if (!value) return std::nullopt;
    Value callee;
    if (path) {
      if (!value->is_object()) return std::nullopt;
      auto list = value->props().borrow();
      if (accessor_registered(&*list)) return std::nullopt;
      bool found = false;
      for (const auto& [k, v] : *list) {
        if (k.view() == path->second) {
          callee = v;
          found = true;
          break;
        }
      }
      if (!found) return std::nullopt;
    } else {
      callee = std::move(*value);
    }
    if (!callee.is_function()) return std::nullopt;
    const vm::FnDef& def = callee.fn_def().frozen();
    if (def.is_generator) return std::nullopt;
    auto analysis = analyze_body_inner(body_list(def, running, top), def, false, path.has_value());
    if (!analysis) return std::nullopt;
    InlineBody body;
    for (const std::string& f : analysis->free_names) {
      if (written_names.contains(f)) return std::nullopt;
      std::optional<Value> v = resolve_name(f, callee.fn_env(), globals);
      if (!v) return std::nullopt;
      body.upvalues.push_back(std::move(*v));
    }
    body.code = std::move(analysis->code);
    body.locals = analysis->locals;
    body.def = callee.fn_def();
    body.params = def.params.frozen().size();
    if (path) body.this_props = std::move(analysis->this_props);
    bodies.push_back(std::move(body));
  }
  return bodies;
}

std::optional<ResolvedMath> resolve_math(std::span<const std::string> math_names,
                                         const core_base::FxStringMap<Value>& globals, const EnvRc& scope) {
  ResolvedMath out;
  if (math_names.empty()) return out;
  if (scope && env::Env::resolve_depth(scope, "Math")) return std::nullopt;
  auto it = globals.find("Math");
  if (it == globals.end()) return std::nullopt;
  out.math = it->second;
  for (const std::string& name : math_names) {
    const Value member = vm::get_member(out.math, name);
    const value_repr::NativeFn expected = vm::math_method(name);
    if (!expected || !member.has_tag(value_layout::TAG_NATIVE) || member.native_fn() != expected) return std::nullopt;
    out.natives.push_back(expected);
  }
  return out;
}

// ---------------------------------------------------------------------------
// Body interpreter

namespace {

[[gnu::always_inline]] inline Value pop(std::vector<Value>& stack) {
  if (stack.empty()) return Value();
  Value v = std::move(stack.back());
  stack.pop_back();
  return v;
}

bool iterable_as_sequence(const Value& v) { return v.is_nullish() || v.is_str() || v.is_array(); }

[[gnu::always_inline]] inline bool truthy(const Value& v) {
  if (v.bits() == value_layout::TRUE_BITS) return true;
  if (v.bits() == value_layout::FALSE_BITS) return false;
  return v.truthy();
}

// `LoadArg a, PushNum n, Bin op` on a number argument, taken in one
// dispatch, and with a following `JumpIfFalseInner t, PopVal` the test as
// well; the next position, or 0 when the run does not apply.
[[gnu::always_inline]] inline std::size_t arg_num_bin(std::span<const FastOp> code, std::size_t pc, const Value& arg,
                                                      std::vector<Value>& stack) {
  if (pc + 2 >= code.size() || code[pc + 1].kind != FastKind::PushNum || code[pc + 2].kind != FastKind::Bin ||
      !arg.is_number())
    return 0;
  Value r = quick_bin(code[pc + 2].bin, arg.as_number(), code[pc + 1].num);
  if (pc + 4 < code.size() && code[pc + 3].kind == FastKind::JumpIfFalseInner &&
      code[pc + 4].kind == FastKind::PopVal) {
    if (truthy(r)) return pc + 5;
    // A false condition stays on the stack for the jump's target.
    stack.push_back(std::move(r));
    return code[pc + 3].target;
  }
  stack.push_back(std::move(r));
  return pc + 3;
}

}  // namespace

BodyResult run_body(std::span<const FastOp> code, std::uint16_t locals_count, std::vector<Value>& stack,
                    std::size_t base, std::size_t argc, std::span<const Value> upvalues, StepMeter& meter,
                    std::uint32_t depth, const ReceiverCtx* receiver) {
  const std::size_t entry_len = stack.size();
  std::vector<Value> locals(locals_count);
  std::size_t pc = 0;
  // Instructions run and not yet charged: the body's code only jumps forward,
  // so the count is charged at each self-call and at the end.
  std::uint64_t ran = 0;
  while (pc < code.size()) {
    const FastOp& f = code[pc];
    std::size_t next = pc + 1;
    ++ran;
    switch (f.kind) {
      case FastKind::PushNum: stack.push_back(Value::number(f.num)); break;
      case FastKind::PushBool: stack.push_back(Value::boolean(f.flag)); break;
      case FastKind::PushUndef: stack.push_back(Value()); break;
      case FastKind::Bin: {
        const std::size_t n = stack.size();
        if (n < 2 || !stack[n - 1].is_number() || !stack[n - 2].is_number()) return {};
        Value result = quick_bin(f.bin, stack[n - 2].as_number(), stack[n - 1].as_number());
        stack.pop_back();
        stack.back() = std::move(result);
        break;
      }
      case FastKind::Neg: {
        Value x = pop(stack);
        if (!x.is_number()) return {};
        stack.push_back(Value::number(-x.as_number()));
        break;
      }
      case FastKind::ToNum: {
        Value x = pop(stack);
        if (!x.is_number()) return {};
        stack.push_back(f.num == 0 ? std::move(x) : Value::number(x.as_number() + f.num));
        break;
      }
      case FastKind::BitNot: {
        Value x = pop(stack);
        if (!x.is_number()) return {};
        stack.push_back(Value::number(~binops::to_int32(x.as_number())));
        break;
      }
      case FastKind::Not: {
        Value x = pop(stack);
        stack.push_back(Value::boolean(!truthy(x)));
        break;
      }
      case FastKind::IterArr:
        if (stack.empty() || !iterable_as_sequence(stack.back())) return {};
        break;
      case FastKind::JumpIfFalseInner:
        if (stack.empty() || !truthy(stack.back())) next = f.target;
        break;
      case FastKind::JumpInner: next = f.target; break;
      case FastKind::LoadArg:
        if (f.a < argc) {
          if (const std::size_t to = arg_num_bin(code, pc, stack[base + f.a], stack)) {
            next = to;
            break;
          }
        }
        stack.push_back(f.a < argc ? stack[base + f.a] : Value());
        break;
      case FastKind::LoadLocal: stack.push_back(f.a < locals.size() ? locals[f.a] : Value()); break;
      case FastKind::StoreLocal:
        if (f.a >= locals.size()) return {};
        locals[f.a] = stack.empty() ? Value() : stack.back();
        break;
      case FastKind::DeclareLocal:
        if (f.a >= locals.size()) return {};
        locals[f.a] = pop(stack);
        break;
      case FastKind::PopVal: pop(stack); break;
      case FastKind::LoadUpvalue:
        if (f.a >= upvalues.size()) return {};
        stack.push_back(upvalues[f.a]);
        break;
      case FastKind::LoadThisProp: {
        if (!receiver) return {};
        auto list = receiver->props.borrow();
        if (accessor_registered(&*list)) return {};
        if (f.a >= receiver->this_props.size()) return {};
        std::string_view name = receiver->this_props[f.a];
        if (name == "__proto__") name = "__proto_override__";
        const Value* found = nullptr;
        for (const auto& [k, v] : *list) {
          if (k.view() == name) {
            found = &v;
            break;
          }
        }
        if (!found) return {};
        Value v = *found;
        stack.push_back(std::move(v));
        break;
      }
      case FastKind::SelfCall: {
        if (depth > 199 || !meter.charge(std::exchange(ran, 0))) return {};
        const std::size_t n = f.a;
        if (stack.size() <= entry_len + n) return {};
        stack.erase(stack.end() - static_cast<std::ptrdiff_t>(n) - 1);
        BodyResult r = run_body(code, locals_count, stack, stack.size() - n, n, upvalues, meter, depth + 1, receiver);
        if (!r.ok) return {};
        stack.push_back(std::move(r.value));
        break;
      }
      case FastKind::Nop: break;
      default: return {};
    }
    pc = next;
  }
  if (!meter.charge(ran)) return {};
  BodyResult result;
  if (stack.size() > entry_len) {
    result.ok = true;
    result.value = stack.back();
  }
  stack.resize(base);
  return result;
}

BodyResult run_inline_body(std::span<const FastOp> code, std::uint16_t locals, std::span<const Value> args,
                           std::span<const Value> upvalues, const ReceiverCtx* receiver, StepMeter* meter) {
  // Value stacks are kept for the next call (a fast call is often a few
  // dozen instructions, next to which a fresh stack's allocation counts): one
  // per nesting level, in a deque, which keeps the outer levels in place when
  // a deeper one is added.
  thread_local std::deque<std::vector<Value>> stacks;
  thread_local std::size_t nesting = 0;
  if (stacks.size() <= nesting) stacks.resize(nesting + 1);
  std::vector<Value>& stack = stacks[nesting];
  stack.assign(args.begin(), args.end());
  StepMeter own;
  ++nesting;
  BodyResult r = run_body(code, locals, stack, 0, args.size(), upvalues, meter ? *meter : own, 0, receiver);
  --nesting;
  stack.clear();
  if (stack.capacity() > 1024) stack.shrink_to_fit();
  return r;
}

// ---------------------------------------------------------------------------
// Objects

Value jit_build_object(std::span<const RcStr> keys, std::vector<Value>&& values, bool plain) {
  if (plain) {
    vm::SharedPairs pairs;
    pairs.reserve(keys.size());
    for (std::size_t i = 0; i < keys.size() && i < values.size(); ++i) pairs.emplace_back(keys[i], std::move(values[i]));
    return vm::make_object(std::move(pairs));
  }
  // Pair by pair on the new object's own list, so that accessor keys register
  // that list.
  Value object = vm::make_object(vm::SharedPairs{});
  {
    auto list = object.props().borrow_mut();
    for (std::size_t i = 0; i < keys.size() && i < values.size(); ++i) vm::obj_set(*list, keys[i], std::move(values[i]));
  }
  return object;
}

std::optional<Value> read_obj_prop_ic(const PropsRc& list_rc, std::string_view name, std::uint16_t slot,
                                      std::vector<std::uint32_t>& cache, std::span<const PropWrite> pending) {
  for (auto it = pending.rbegin(); it != pending.rend(); ++it)
    if (it->slot == slot && it->list.ptr_eq(list_rc)) return it->value;
  auto list = list_rc.borrow();
  if (accessor_registered(&*list)) {
    if (name.starts_with("__")) return std::nullopt;
    for (const auto& [k, v] : *list) {
      const std::string_view key = k.view();
      if (key == "__proxy_target__" || (key.size() == name.size() + 6 && key.starts_with("__get_") && key.substr(6) == name))
        return std::nullopt;
    }
    for (const auto& [k, v] : *list) {
      if (k.view() == name) {
        if (v.is_undefined()) return std::nullopt;
        return v;
      }
    }
    return std::nullopt;
  }
  if (slot < cache.size()) {
    const std::uint32_t p = cache[slot];
    if (p != UINT32_MAX && p < list->size() && (*list)[p].first.view() == name && !(*list)[p].second.is_undefined())
      return (*list)[p].second;
  }
  for (std::size_t i = 0; i < list->size(); ++i) {
    if ((*list)[i].first.view() == name && !(*list)[i].second.is_undefined()) {
      if (slot < cache.size()) cache[slot] = static_cast<std::uint32_t>(i);
      return (*list)[i].second;
    }
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// Fast calls

namespace {

using Cell = vm::TierState<vm::FastTranslation>;

// Past HOT_CALLS the translation's `score` keeps the score of the
// definition's fast calls: a call the fast path gave back to the interpreter
// (its work then done twice) adds DECLINE_COST, one it computed takes one off.
// A function whose calls are given back more than about one time in five
// reaches the limit and is left to the interpreter for good.
constexpr std::uint32_t DECLINE_COST = 4;
constexpr std::uint32_t DECLINE_LIMIT = HOT_CALLS + 400;

// Counts a call of a definition whose cell is Untried, in the translation all
// its closures share (and in the closure's own `hot`, which tells how often
// that closure was counted); true from the call after the HOT_CALLS-th, which
// analyses the body.
bool count_cold_call(const vm::FnDefRc& def_rc) {
  const vm::FnDef& def = def_rc.frozen();
  const vm::FastTranslation* counting = def.fast.frozen().ready.get();
  if (!counting) {
    auto cell = def.fast.borrow_mut();
    cell->ready = std::make_shared<vm::FastTranslation>();
    counting = cell->ready.get();
  }
  if (counting->cold_calls >= HOT_CALLS) return true;
  ++counting->cold_calls;
  if (def.hot < HOT_CALLS) ++def_rc.borrow_mut()->hot;
  return false;
}

std::optional<Value> fast_call_inner(std::span<const Op> ops, const vm::FnDefRc& def_rc, const EnvRc& scope,
                                     core_base::FxStringMap<Value>& globals, std::span<const Value> args,
                                     std::optional<std::span<const Op>> top, StepMeter& meter);

// Marks a closure of a refused definition, whose calls then skip the fast
// path with one test (see fast_off).
[[gnu::noinline]] void mark_fast_off(const vm::FnDefRc& def_rc) { def_rc.borrow_mut()->fast_off = true; }

}  // namespace

std::optional<Value> try_fast_call(std::span<const Op> ops, const vm::FnDefRc& def_rc, const EnvRc& scope,
                                   core_base::FxStringMap<Value>& globals, std::span<const Value> args,
                                   std::optional<std::span<const Op>> top, StepMeter* meter) {
  if (!jit_enabled() || TEST_FORCE_OFF) return std::nullopt;
  const vm::FnDef& def = def_rc.frozen();
  if (fast_call_refused(def)) {
    mark_fast_off(def_rc);
    return std::nullopt;
  }
  if (def.fast.frozen().kind == Cell::Kind::Untried && !count_cold_call(def_rc)) return std::nullopt;
  StepMeter own;
  std::optional<Value> v = fast_call_inner(ops, def_rc, scope, globals, args, top, meter ? *meter : own);
  const vm::FastTranslation* ready = def.fast.frozen().ready.get();
  if (!ready || def.fast.frozen().kind != Cell::Kind::Ready) {
    if (fast_call_refused(def)) mark_fast_off(def_rc);
    return v;
  }
  // A computed call of a definition at the bottom of the score changes nothing.
  if (v) {
    if (ready->score > HOT_CALLS) --ready->score;
  } else if (ready->score < DECLINE_LIMIT) {
    ready->score += DECLINE_COST;
    if (ready->score >= DECLINE_LIMIT) {
      {
        auto cell = def.fast.borrow_mut();
        cell->kind = Cell::Kind::Impossible;
        cell->ready.reset();
      }
      mark_fast_off(def_rc);
    }
  }
  return v;
}

namespace {

// The binding of `name` the scope chain from `scope` holds (nothing when the
// global table is to be asked), through `site` when the name is still found
// there and no nearer scope binds it; else found by a search, which `site`
// then remembers. Nothing at all (`Missing`) inside a with-scope.
enum class FreeRead : std::uint8_t { Found, Global, Missing };
[[gnu::always_inline]] inline FreeRead read_free(std::string_view name, FreeSite& site, const EnvRc& scope,
                                                Value& out) {
  if (!scope) return FreeRead::Global;
  if (site.depth != FreeSite::NOT_FOUND) {
    const EnvRc* s = &scope;
    for (std::uint32_t d = 0;; ++d) {
      // Reads that end before anything else runs: the borrows are checked, not held.
      if (s->header()->borrows < 0) break;
      const env::Env& e = s->frozen();
      if (e.with_object) return FreeRead::Missing;
      if (d == site.depth) {
        if (const Value* v = e.bindings.find_hinted(name, site.hint)) {
          out = *v;
          return FreeRead::Found;
        }
        break;
      }
      if (e.bindings.contains(name) || !e.parent) break;
      s = &e.parent;
    }
  }
  if (scope_chain_has_with(scope)) return FreeRead::Missing;
  auto found = env::Env::resolve_depth(scope, name);
  if (!found) {
    site.depth = FreeSite::NOT_FOUND;
    return FreeRead::Global;
  }
  site.depth = found->first;
  site.hint = 0;
  out = std::move(found->second);
  return FreeRead::Found;
}

// The most values a straight body holds at once.
constexpr std::size_t STRAIGHT_DEPTH = 8;

// Whether a body is a single expression over its arguments, free values and
// number constants with arithmetic and comparisons (`return x + y;`), holding
// at most STRAIGHT_DEPTH values at once: no jumps, locals, calls or
// property reads.
bool straight_body(const FastBody& body) {
  if (body.locals != 0 || body.code.empty()) return false;
  std::size_t depth = 0;
  for (const FastOp& f : body.code) {
    switch (f.kind) {
      case FastKind::PushNum: case FastKind::LoadArg: case FastKind::LoadUpvalue:
        if (++depth > STRAIGHT_DEPTH) return false;
        break;
      case FastKind::Bin:
        if (depth < 2) return false;
        --depth;
        break;
      case FastKind::Neg: case FastKind::Nop:
        break;
      default: return false;
    }
  }
  return depth == 1;
}

// A straight body's value, as run_body computes it (one step charged per
// instruction); nothing when an operand is not a number or the meter stops
// the work.
[[gnu::always_inline]] inline std::optional<Value> run_straight(std::span<const FastOp> code,
                                                                std::span<const Value> args,
                                                                std::span<const Value> upvalues, StepMeter& meter) {
  double stack[STRAIGHT_DEPTH];
  std::size_t n = 0;
  for (const FastOp& f : code) {
    switch (f.kind) {
      case FastKind::PushNum: stack[n++] = f.num; break;
      case FastKind::LoadArg:
      case FastKind::LoadUpvalue: {
        const std::span<const Value> from = f.kind == FastKind::LoadArg ? args : upvalues;
        if (f.a >= from.size() || !from[f.a].is_number()) return std::nullopt;
        stack[n++] = from[f.a].as_number();
        break;
      }
      case FastKind::Bin: {
        const Value r = quick_bin(f.bin, stack[n - 2], stack[n - 1]);
        --n;
        if (r.is_number()) {
          stack[n - 1] = r.as_number();
          break;
        }
        // A comparison ends the expression: its value is the body's.
        if (n != 1 || &f != &code.back() || !meter.charge(code.size())) return std::nullopt;
        return r;
      }
      case FastKind::Neg: stack[n - 1] = -stack[n - 1]; break;
      default: break;
    }
  }
  if (!meter.charge(code.size())) return std::nullopt;
  return Value::number(stack[0]);
}

// Analyses the body of a definition whose calls made it hot: the cell becomes
// Ready with the translation, or Impossible. Kept out of the call path, which
// runs it once per definition.
[[gnu::noinline]] void translate(const vm::FnDef& def, std::span<const Op> ops, std::optional<std::span<const Op>> top) {
  auto analysis = analyze_body_inner(body_list(def, ops, top), def, true, false);
  const bool debug = switches::read_var("TOLVAR_JIT_DEBUG") == "4";
  auto cell = def.fast.borrow_mut();
  if (analysis) {
    auto translation = std::make_shared<vm::FastTranslation>();
    translation->body = FastBody{std::move(analysis->code), analysis->locals, std::move(analysis->free_names)};
    for (const FastOp& f : translation->body.code)
      translation->self_calls = translation->self_calls || f.kind == FastKind::SelfCall;
    translation->free_sites.resize(translation->body.free_names.size());
    translation->straight = straight_body(translation->body);
    cell->ready = translation;
    cell->kind = Cell::Kind::Ready;
  } else {
    cell->ready.reset();
    cell->kind = Cell::Kind::Impossible;
  }
  if (debug) {
    std::string line = "[entry] " + core_base::debug_quoted(def.name.view());
    if (cell->ready) {
      const FastBody& b = cell->ready->body;
      line += " COMPILED: " + std::to_string(b.code.size()) + " ops, " + std::to_string(b.locals) + " locals, free [";
      for (std::size_t i = 0; i < b.free_names.size(); ++i) {
        if (i) line += ", ";
        line += core_base::debug_quoted(b.free_names[i]);
      }
      line += "]";
    } else {
      line += " rejected";
    }
    line += "\n";
    std::fputs(line.c_str(), stderr);
  }
}

// The call through the native entry of a body that calls itself (compiled
// at its first use), when the arguments and free values are numbers; nothing
// when it does not apply or gives the call back. Kept out of the common call
// path.
[[gnu::noinline]] std::optional<Value> native_entry_call(const vm::FnDef& def, const FastBody& body,
                                                         std::span<const Value> list, std::span<const Value> upvalues,
                                                         StepMeter& meter) {
  constexpr std::size_t SMALL = 8;
  const std::size_t params = list.size();
  using ECell = vm::TierState<vm::NativeEntry>;
  if (def.native_entry.frozen().kind == ECell::Kind::Untried) {
    auto compiled = jit_native_entry::compile_entry(body.code, params, body.free_names, def.name.view());
    auto cell = def.native_entry.borrow_mut();
    if (compiled) {
      auto holder = std::make_shared<vm::NativeEntry>();
      holder->entry = std::move(*compiled);
      cell->ready = std::move(holder);
      cell->kind = ECell::Kind::Ready;
    } else {
      cell->kind = ECell::Kind::Impossible;
    }
  }
  const vm::NativeEntry* ready_entry = def.native_entry.frozen().ready.get();
  if (ready_entry && ready_entry->entry->arity == params && ready_entry->entry->free_count == upvalues.size()) {
    std::array<double, SMALL> small_nargs{}, small_nfree{};
    std::vector<double> big_nargs, big_nfree;
    if (params > SMALL) big_nargs.resize(params);
    if (upvalues.size() > SMALL) big_nfree.resize(upvalues.size());
    const std::span<double> nargs = params > SMALL ? std::span<double>(big_nargs) : std::span<double>(small_nargs);
    const std::span<double> nfree =
        upvalues.size() > SMALL ? std::span<double>(big_nfree) : std::span<double>(small_nfree);
    bool numbers = true;
    for (std::size_t i = 0; i < params && numbers; ++i) {
      numbers = list[i].is_number();
      if (numbers) nargs[i] = list[i].as_number();
    }
    bool self_seen = false;
    for (std::size_t i = 0; i < upvalues.size() && numbers; ++i) {
      if (!self_seen && body.free_names[i] == def.name.view()) {
        self_seen = true;
        nfree[i] = 0;
        continue;
      }
      numbers = upvalues[i].is_number();
      if (numbers) nfree[i] = upvalues[i].as_number();
    }
    if (numbers && !jit_native::NATIVE_BROKEN.load()) {
      if (auto r = ready_entry->entry->call(nargs.data(), nfree.data(), meter)) return Value::number(*r);
    }
  }
  return std::nullopt;
}

std::optional<Value> fast_call_inner(std::span<const Op> ops, const vm::FnDefRc& def_rc, const EnvRc& scope,
                                     core_base::FxStringMap<Value>& globals, std::span<const Value> args,
                                     std::optional<std::span<const Op>> top, StepMeter& meter) {
  const vm::FnDef& def = def_rc.frozen();
  if (def.is_generator || def.is_async || def.is_arrow) return std::nullopt;
  if (!def.fast) return std::nullopt;
  if (def.fast.frozen().kind == Cell::Kind::Untried) translate(def, ops, top);
  // The cells keep their translations for the whole call: the body runs no
  // script, so nothing can drop them before it returns.
  const vm::FastTranslation* ready = def.fast.frozen().ready.get();
  if (!ready || def.fast.frozen().kind != Cell::Kind::Ready) return std::nullopt;
  const FastBody& body = ready->body;
  const bool self_calls = ready->self_calls;
  // Arguments, free values and their numbers live in small arrays here when
  // they are few, so that a call allocates nothing of its own.
  constexpr std::size_t SMALL = 8;
  if (self_calls) {
    std::optional<Value> self = resolve_name(def.name.view(), scope, globals);
    if (!self || !self->is_function() || !self->fn_def().ptr_eq(def_rc)) return std::nullopt;
  }
  // The small arrays are made only when a call needs them.
  std::optional<std::array<Value, SMALL>> small_free;
  std::vector<Value> big_free;
  const std::size_t free_count = body.free_names.size();
  if (free_count > SMALL) big_free.resize(free_count);
  else if (free_count > 0) small_free.emplace();
  const std::span<Value> upvalues = free_count > SMALL ? std::span<Value>(big_free)
                                    : free_count > 0   ? std::span<Value>(small_free->data(), free_count)
                                                       : std::span<Value>();
  for (std::size_t i = 0; i < free_count; ++i) {
    const std::string& name = body.free_names[i];
    switch (read_free(name, ready->free_sites[i], scope, upvalues[i])) {
      case FreeRead::Found: break;
      case FreeRead::Missing: return std::nullopt;
      case FreeRead::Global: {
        auto g = globals.find(name);
        if (g == globals.end()) return std::nullopt;
        upvalues[i] = g->second;
        break;
      }
    }
  }
  const std::size_t params = def.params.frozen().size();
  // The arguments as the body sees them: the caller's own when there are
  // enough (the usual call), else a copy filled up with undefined.
  std::span<const Value> list = args.first(std::min(params, args.size()));
  std::optional<std::array<Value, SMALL>> small_list;
  std::vector<Value> big_list;
  if (args.size() < params) {
    if (params > SMALL) big_list.resize(params);
    else small_list.emplace();
    const std::span<Value> padded =
        params > SMALL ? std::span<Value>(big_list) : std::span<Value>(small_list->data(), params);
    for (std::size_t i = 0; i < args.size(); ++i) padded[i] = args[i];
    list = padded;
  }
  // Only a body that calls itself has a native entry.
  if (self_calls && jit_native::native_enabled() && !jit_native::NATIVE_BROKEN.load() && def.native_entry) {
    if (auto v = native_entry_call(def, body, list, upvalues, meter)) return v;
  }
  if (ready->straight) return run_straight(body.code, list, upvalues, meter);
  BodyResult r = run_inline_body(body.code, body.locals, list, upvalues, nullptr, &meter);
  if (!r.ok) return std::nullopt;
  return std::move(r.value);
}

}  // namespace

}  // namespace core_js::jit
