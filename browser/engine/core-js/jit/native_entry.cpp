// Native function entries: the type analysis of a body (numbers, booleans,
// the function itself, undefined), and the code of "tolvar_entry", whose
// self-calls are direct calls bounded by a depth of 200 and a shared budget.
#include "core_js/jit/jit_native_entry.h"

#include <climits>
#include <cstdint>

#include <algorithm>
#include <set>
#include <vector>

#include "core_js/jit/jit.h"
#include "core_js/jit/jit_native.h"
#include "native_gen.h"

namespace core_js::jit_native_entry {

using jit::FastKind;
using jit::FastOp;
using namespace jit_native::gen;
namespace ax = asmjit::x86;

namespace {

// The meter of the entry run in progress on this thread and the budget last
// handed to the code (what the code counted down from).
struct EntryRun {
  // Null outside a run; entry_refill then returns 0 and the code gives up.
  jit::StepMeter* meter = nullptr;
  // The budget value at the last settlement: granted minus the current budget is what still has to
  // be charged.
  std::int64_t granted = 0;
};
// Generated code passes entry_refill only the budget pointer, so the meter has to be found through
// the thread.
thread_local EntryRun ENTRY_RUN;

std::int64_t grant(jit::StepMeter& meter) {
  // The cap makes the unsigned room fit a signed value and leaves headroom for adding it to what
  // remains of a budget.
  return static_cast<std::int64_t>(std::min<std::uint64_t>(meter.room(), INT64_MAX / 2));
}

// Called by the code when a self-call finds its budget spent: charges what
// the code counted down and refills the budget from the meter. 0 when the
// meter stops the work.
std::int32_t entry_refill(std::int64_t* budget) {
  EntryRun& run = ENTRY_RUN;
  if (!run.meter) return 0;
  // With 100 granted and a weight of 30, three self-calls leave 10 and the fourth cannot pay: 90
  // is charged here, and a further room of 500 makes both the budget and granted 510.
  const std::int64_t used = run.granted - *budget;
  // Moved before the charge, so a refused charge is not repeated when NativeEntry::call settles
  // the rest.
  run.granted = *budget;
  if (used > 0 && !run.meter->charge(static_cast<std::uint64_t>(used))) return 0;
  // The budget may have gone below zero by the last call's weight; a refill
  // only tops it up.
  const std::int64_t more = grant(*run.meter);
  if (more <= 0) {
    // At the mark: the next charge asks the task's budget.
    if (!run.meter->charge(1)) return 0;
    // On this second pass granted equals the budget, so nothing is charged twice; the pass only
    // asks the meter for room again.
    return entry_refill(budget);
  }
  *budget += more;
  run.granted = *budget;
  return 1;
}

}  // namespace

// Runs the code with the meter as its step limit. An empty result means that the meter refused the
// first charge or that the code gave up on depth or budget. `args` and `free` are read as plain
// doubles by index, and the slot chosen as the function itself is not read from `free`.
std::optional<double> NativeEntry::call(const double* args, const double* free, jit::StepMeter& meter) const {
  using Fn = double (*)(const double*, const double*, std::int64_t, std::int64_t*, std::int32_t*);
  // The body's own run.
  if (!meter.charge(weight)) return std::nullopt;
  // Saved so that a run nested in another on this thread hands the outer one its own meter back.
  const EntryRun outer = ENTRY_RUN;
  std::int64_t budget = grant(meter);
  ENTRY_RUN = EntryRun{&meter, budget};
  // The generated code only ever writes 0 here, on its give-up path, so 1 after the call means the
  // result is real.
  std::int32_t status = 1;
  const double r = reinterpret_cast<Fn>(address)(args, free, 0, &budget, &status);
  // Read from ENTRY_RUN, not from the first grant, because each refill moves granted.
  const std::int64_t used = ENTRY_RUN.granted - budget;
  ENTRY_RUN = outer;
  // What the code counted down since the last refill (a stopped meter
  // already stands past its mark).
  if (used > 0) (void)meter.charge(static_cast<std::uint64_t>(used));
  if (status == 0) return std::nullopt;
  return r;
}

// Counts steps on a meter that lives only for this call, so the caller's own accounting does not
// see them.
std::optional<double> NativeEntry::call(const double* args, const double* free) const {
  jit::StepMeter own;
  return call(args, free, own);
}

namespace {

using Locals = std::vector<std::optional<ETy>>;
// What is known before an instruction runs: the type of each stack value, and for each local
// either Num or empty, which means that some path has not stored a number there.
struct State {
  std::vector<ETy> stack;
  Locals locals;
};

}  // namespace

// Checks types along every reachable path, finds the cheapest path, then emits code in one forward
// walk. An empty result means this body gets no native entry. If the Builder fails to start or to
// finish, native code is also marked broken for the whole process; a body that merely fails the
// type rules does not do that.
std::optional<std::shared_ptr<const NativeEntry>> compile_entry(std::span<const FastOp> body, std::size_t arity,
                                                                std::span<const std::string> free_names,
                                                                std::string_view own_name) {
  if (jit_native::NATIVE_BROKEN.load()) return std::nullopt;
  const std::size_t n = body.size();
  std::optional<std::size_t> self_slot;
  for (std::size_t i = 0; i < free_names.size(); ++i) {
    if (free_names[i] == own_name) {
      self_slot = i;
      break;
    }
  }
  // One more than the highest index used: a body that touches only slot 3 still gets four slots.
  std::size_t nlocals = 0;
  bool has_self_call = false;
  for (const FastOp& f : body) {
    if (f.kind == FastKind::LoadLocal || f.kind == FastKind::StoreLocal || f.kind == FastKind::DeclareLocal)
      nlocals = std::max<std::size_t>(nlocals, f.a + 1u);
    has_self_call = has_self_call || f.kind == FastKind::SelfCall;
  }
  // Type analysis.
  std::vector<std::optional<State>> at(n + 1);
  // Places where a code block begins: the first instruction, the end, and every jump target found
  // below.
  std::set<std::size_t> starts{0, n};
  std::vector<std::pair<std::size_t, State>> work{{0, State{{}, Locals(nlocals)}}};
  while (!work.empty()) {
    auto [p, s] = std::move(work.back());
    work.pop_back();
    // A second path into p must bring the same stack types, while locals that differ become
    // unknown. If one branch stores slot 0 and the other does not, a later load of slot 0 rejects
    // the body.
    if (at[p]) {
      if (at[p]->stack != s.stack) return std::nullopt;
      Locals joined = at[p]->locals;
      for (std::size_t i = 0; i < joined.size(); ++i)
        if (joined[i] != s.locals[i]) joined[i] = std::nullopt;
      // Nothing new was learned, so what follows p needs no second look. Locals can only lose
      // their type, which keeps the number of repeats finite.
      if (joined == at[p]->locals) continue;
      at[p]->locals = joined;
      s.locals = std::move(joined);
    } else {
      at[p] = s;
    }
    if (p == n) {
      // The entry returns a double, so exactly one number must be left at the end.
      if (s.stack.size() != 1 || s.stack[0] != ETy::Num) return std::nullopt;
      continue;
    }
    const FastOp& f = body[p];
    auto& st = s.stack;
    auto top_is = [&](ETy t) { return !st.empty() && st.back() == t; };
    std::size_t next = p + 1;
    switch (f.kind) {
      case FastKind::PushNum: st.push_back(ETy::Num); break;
      case FastKind::PushBool: st.push_back(ETy::Bool); break;
      case FastKind::PushUndef: st.push_back(ETy::Undef); break;
      case FastKind::Bin: {
        if (st.size() < 2 || st[st.size() - 1] != ETy::Num || st[st.size() - 2] != ETy::Num) return std::nullopt;
        st.resize(st.size() - 2);
        const int op = static_cast<int>(f.bin);
        // This split must agree with the is_bool that emit_bin reports, because block parameters
        // are typed from the analysis and filled from the emitted values.
        st.push_back(op >= 6 && op <= 13 ? ETy::Bool : ETy::Num);
        break;
      }
      case FastKind::Neg: case FastKind::BitNot: case FastKind::ToNum:
        if (!top_is(ETy::Num)) return std::nullopt;
        break;
      case FastKind::Not:
        if (!top_is(ETy::Num) && !top_is(ETy::Bool)) return std::nullopt;
        st.back() = ETy::Bool;
        break;
      case FastKind::LoadArg:
        if (f.a >= arity) return std::nullopt;
        st.push_back(ETy::Num);
        break;
      case FastKind::LoadLocal:
        // Required on every path: the emitted variable starts as 0, and a load must not see that
        // value.
        if (f.a >= nlocals || s.locals[f.a] != ETy::Num) return std::nullopt;
        st.push_back(ETy::Num);
        break;
      case FastKind::StoreLocal:
        if (f.a >= nlocals || !top_is(ETy::Num)) return std::nullopt;
        // The value stays on the stack after a store, whereas DeclareLocal below pops it.
        s.locals[f.a] = ETy::Num;
        break;
      case FastKind::DeclareLocal:
        if (f.a >= nlocals || (!top_is(ETy::Num) && !top_is(ETy::Undef))) return std::nullopt;
        // Declaring with undefined leaves the slot's type as it was, so a fresh local cannot be
        // loaded until a number is stored.
        if (st.back() == ETy::Num) s.locals[f.a] = ETy::Num;
        st.pop_back();
        break;
      case FastKind::PopVal:
        if (st.empty()) return std::nullopt;
        st.pop_back();
        break;
      case FastKind::LoadUpvalue:
        if (f.a >= free_names.size()) return std::nullopt;
        // A SelfRef can only be called or popped; the other operations reject it.
        st.push_back(self_slot && *self_slot == f.a ? ETy::SelfRef : ETy::Num);
        break;
      case FastKind::SelfCall: {
        // The function lies below its arguments. With arity 2 the top is SelfRef, Num, Num;
        // dropping two exposes the SelfRef, which then becomes the Num result.
        if (f.a != arity || st.size() < arity + 1u) return std::nullopt;
        for (std::size_t i = 0; i < arity; ++i)
          if (st[st.size() - 1 - i] != ETy::Num) return std::nullopt;
        if (st[st.size() - 1 - arity] != ETy::SelfRef) return std::nullopt;
        st.resize(st.size() - arity);
        st.back() = ETy::Num;
        break;
      }
      case FastKind::JumpIfFalseInner:
        // The condition is only peeked at, so it stays on the stack on both paths. Targets must
        // lie ahead, which rules out loops and lets the count below run backwards.
        if (!(p < f.target && f.target <= n) || !top_is(ETy::Bool)) return std::nullopt;
        starts.insert(f.target);
        work.emplace_back(f.target, s);
        break;
      case FastKind::JumpInner:
        if (!(p < f.target && f.target <= n)) return std::nullopt;
        starts.insert(f.target);
        next = f.target;
        break;
      case FastKind::Nop: break;
      default: return std::nullopt;
    }
    work.emplace_back(next, std::move(s));
  }
  if (!at[n] || !has_self_call) return std::nullopt;
  // Undefined and the function itself may not cross a block boundary. A jump inside the argument
  // list of a self-call therefore rejects the body, as the SelfRef is waiting on the stack.
  for (std::size_t b : starts) {
    if (!at[b]) return std::nullopt;
    for (ETy t : at[b]->stack)
      if (t != ETy::Num && t != ETy::Bool) return std::nullopt;
  }

  // The fewest instructions a run of the body executes (jumps go forward only).
  std::vector<std::uint64_t> shortest(n + 1, 0);
  // With ten instructions and a conditional jump from 3 to 8, position 8 costs 2 and position 4
  // costs 6, so 3 costs 1 + 2 = 3 and the whole body 6.
  for (std::size_t p = n; p-- > 0;) {
    const FastOp& f = body[p];
    std::uint64_t rest = shortest[p + 1];
    if (f.kind == FastKind::JumpInner) rest = shortest[f.target];
    else if (f.kind == FastKind::JumpIfFalseInner) rest = std::min(rest, shortest[f.target]);
    shortest[p] = 1 + rest;
  }
  // At least 1, so that every self-call uses up budget, and at most 2^20, so that it fits the
  // 32-bit immediates emitted below.
  const std::uint64_t weight = std::clamp<std::uint64_t>(shortest[0], 1, 1 << 20);

  // Code generation.
  Builder g;
  if (g.failed() != Stage::None) {
    jit_native::mark_native_broken(stage_text(g.failed()));
    return std::nullopt;
  }
  auto& cc = g.cc();
  const asmjit::FuncSignature sig =
      asmjit::FuncSignatureT<double, const double*, const double*, std::int64_t, std::int64_t*, std::int32_t*>(
          asmjit::CallConvId::kHost);
  const Ty arg_types[] = {Ty::I64, Ty::I64, Ty::I64, Ty::I64, Ty::I64};
  std::vector<Val> args = g.begin(sig, arg_types);
  if (g.failed() != Stage::None) {
    jit_native::mark_native_broken(stage_text(g.failed()));
    return std::nullopt;
  }
  const Val args_ptr = args[0], free_ptr = args[1], depth = args[2], budget_ptr = args[3], status_ptr = args[4];
  std::vector<Val> locals;
  for (std::size_t i = 0; i < nlocals; ++i) locals.push_back(g.f64(0));
  auto ty_of = [](ETy t) { return t == ETy::Num ? Ty::F64 : t == ETy::Bool ? Ty::I8 : Ty::I64; };
  // Stack values enter a block as its parameters; locals do not, since they are variables assigned
  // in place.
  std::vector<std::optional<Block>> blocks(n + 1);
  for (std::size_t b : starts) {
    std::vector<Ty> params;
    for (ETy t : at[b]->stack) params.push_back(ty_of(t));
    blocks[b] = g.block(params);
  }
  // Shared give-up path for the depth limit, a refused refill and a callee that gave up.
  asmjit::Label exit = cc.newLabel();
  g.jump(*blocks[0], {});
  struct E {
    Val v;
    ETy t;
  };
  std::vector<E> st;
  // True while control can fall from the previous instruction into p.
  bool open = false;
  auto values = [&] {
    std::vector<Val> v;
    for (const E& e : st) v.push_back(e.v);
    return v;
  };
  auto pop = [&] {
    E e = st.back();
    st.pop_back();
    return e;
  };
  auto to32 = [&](Val v) { return jit_native::emit_to32(g, v, false); };
  for (std::size_t p = 0; p <= n; ++p) {
    if (blocks[p]) {
      if (open) g.jump(*blocks[p], values());
      g.bind(*blocks[p]);
      st.clear();
      for (std::size_t i = 0; i < at[p]->stack.size(); ++i) st.push_back({blocks[p]->params[i], at[p]->stack[i]});
      open = true;
    } else if (!open) {
      // Instructions the analysis never reached are skipped. A reached one must have a block here
      // or be fallen into, otherwise compilation stops.
      if (at[p]) return std::nullopt;
      continue;
    }
    if (p == n) {
      cc.ret(st.back().v.x());
      break;
    }
    const FastOp& f = body[p];
    switch (f.kind) {
      case FastKind::PushNum: st.push_back({g.f64(f.num), ETy::Num}); break;
      case FastKind::PushBool: st.push_back({g.i8(f.flag), ETy::Bool}); break;
      // A placeholder: only DeclareLocal and PopVal accept an Undef, and neither uses its value.
      case FastKind::PushUndef: st.push_back({g.i64(0), ETy::Undef}); break;
      case FastKind::Bin: {
        Val r = pop().v, l = pop().v;
        auto [v, is_bool] = jit_native::emit_bin(g, static_cast<std::uint8_t>(f.bin), l, r);
        st.push_back({v, is_bool ? ETy::Bool : ETy::Num});
        break;
      }
      case FastKind::Neg: st.push_back({g.fneg(pop().v), ETy::Num}); break;
      case FastKind::ToNum: {
        Val x = pop().v;
        // Adding 0 would turn -0 into +0, so a zero step copies instead.
        st.push_back({f.num == 0 ? g.copy(x) : g.fadd(x, g.f64(f.num)), ETy::Num});
        break;
      }
      case FastKind::BitNot: {
        // not_ changes its register in place, hence the copy.
        Val o = g.copy(to32(pop().v));
        cc.not_(o.g());
        st.push_back({g.i32_to_f64(o), ETy::Num});
        break;
      }
      case FastKind::Not: {
        E e = pop();
        if (e.t == ETy::Bool) {
          Val o = g.copy(e.v);
          // Flipping the low bit is enough because a Bool is held as 0 or 1.
          cc.xor_(o.g(), 1);
          st.push_back({o, ETy::Bool});
        } else {
          // A number is falsy when it equals zero, of either sign, or is NaN, which is the
          // unordered case.
          Val eq = g.fcmp(Pred::Eq, e.v, g.f64(0));
          Val un = g.fcmp(Pred::Uno, e.v, e.v);
          cc.or_(eq.g(), un.g());
          st.push_back({eq, ETy::Bool});
        }
        break;
      }
      case FastKind::LoadArg: {
        Val v = g.var(Ty::F64);
        cc.movsd(v.x(), ax::ptr(args_ptr.g(), static_cast<std::int32_t>(8 * f.a)));
        st.push_back({v, ETy::Num});
        break;
      }
      // Copied, because a later store to the same local would otherwise change the value already
      // on the stack.
      case FastKind::LoadLocal: st.push_back({g.copy(locals[f.a]), ETy::Num}); break;
      case FastKind::StoreLocal: g.assign(locals[f.a], st.back().v); break;
      case FastKind::DeclareLocal: {
        E e = pop();
        if (e.t == ETy::Num) g.assign(locals[f.a], e.v);
        break;
      }
      case FastKind::PopVal: pop(); break;
      case FastKind::LoadUpvalue:
        if (self_slot && *self_slot == f.a) {
          st.push_back({g.i64(0), ETy::SelfRef});
        } else {
          Val v = g.var(Ty::F64);
          cc.movsd(v.x(), ax::ptr(free_ptr.g(), static_cast<std::int32_t>(8 * f.a)));
          st.push_back({v, ETy::Num});
        }
        break;
      case FastKind::JumpIfFalseInner: {
        asmjit::Label cont = cc.newLabel();
        cc.test(st.back().v.g().r32(), st.back().v.g().r32());
        cc.jnz(cont);
        // values() still includes the condition, matching the stack the analysis recorded for the
        // target.
        g.jump(*blocks[f.target], values());
        cc.bind(cont);
        break;
      }
      case FastKind::JumpInner:
        g.jump(*blocks[f.target], values());
        open = false;
        break;
      case FastKind::SelfCall: {
        const std::size_t argc = f.a;
        std::vector<Val> av(argc);
        // Popped from the last argument to the first, so av ends up in call order.
        for (std::size_t i = argc; i-- > 0;) av[i] = pop().v;
        pop();  // the function itself
        // Lives in this frame, so each level of recursion has its own arguments; at least one slot
        // is kept for a call without any.
        ax::Mem slot = cc.newStack(static_cast<std::uint32_t>(std::max<std::size_t>(argc, 1) * 8), 8);
        for (std::size_t i = 0; i < argc; ++i) {
          ax::Mem m = slot;
          m.addOffset(static_cast<std::int64_t>(8 * i));
          cc.movsd(m, av[i].x());
        }
        // The outermost run has depth 0. A frame at depth 200 that reaches a self-call abandons
        // the whole run, which bounds the use of the native stack.
        cc.cmp(depth.g(), 200);
        cc.jge(exit);
        // The callee's run costs `weight` steps; a budget that cannot pay
        // for it is refilled through entry_refill, which gives up (0) when
        // the task is stopped.
        ax::Gp b = cc.newGpq();
        asmjit::Label paid = cc.newLabel();
        cc.mov(b, ax::ptr(budget_ptr.g()));
        cc.cmp(b, static_cast<std::int32_t>(weight));
        cc.jge(paid);
        {
          const Val refill_args[] = {budget_ptr};
          auto ok = g.call_address(reinterpret_cast<const void*>(&entry_refill),
                                   asmjit::FuncSignatureT<std::int32_t, std::int64_t*>(asmjit::CallConvId::kHost),
                                   refill_args, Ty::I32);
          if (!ok) return std::nullopt;
          cc.test(ok->g().r32(), ok->g().r32());
          cc.jz(exit);
          // Reloaded because the refill changed the budget in memory. A small refill may still not
          // cover the weight: with 2 in total and a weight of 6 the budget drops to -4, and the
          // next settlement charges 2 - (-4) = 6.
          cc.mov(b, ax::ptr(budget_ptr.g()));
        }
        cc.bind(paid);
        cc.sub(b, static_cast<std::int32_t>(weight));
        cc.mov(ax::ptr(budget_ptr.g()), b);
        ax::Gp addr = cc.newGpq();
        cc.lea(addr, slot);
        // Incremented in a copy, since further self-calls in this frame need its own depth.
        Val d1 = g.copy(depth);
        cc.add(d1.g(), 1);
        const Val call_args[] = {Val{Ty::I64, addr}, free_ptr, d1, budget_ptr, status_ptr};
        auto r = g.call_label(g.entry_label(), sig, call_args, Ty::F64);
        if (!r) return std::nullopt;
        ax::Gp s = cc.newGpd();
        // After a give-up the returned number means nothing, so each frame tests the status and
        // leaves too, until NativeEntry::call sees the 0.
        cc.mov(s, ax::dword_ptr(status_ptr.g()));
        cc.test(s, s);
        cc.jz(exit);
        st.push_back({*r, ETy::Num});
        break;
      }
      case FastKind::Nop: break;
      default: return std::nullopt;
    }
  }
  cc.bind(exit);
  cc.mov(ax::dword_ptr(status_ptr.g()), 0);
  {
    // Only fills the return register; callers test the status first.
    Val z = g.f64(0);
    cc.ret(z.x());
  }
  std::unique_ptr<CodeMapping> mapping = g.finish();
  if (!mapping) {
    jit_native::mark_native_broken(stage_text(g.failed()));
    return std::nullopt;
  }
  auto out = std::make_shared<NativeEntry>();
  // The same figure is built into the code for self-calls, while NativeEntry::call charges it for
  // the outermost run.
  out->weight = weight;
  out->address = static_cast<char*>(mapping->base()) + g.entry_offset();
  // The entry takes over the mapping that holds the code, so address stays valid as long as the
  // entry lives. The base has to be read before this move.
  out->code = std::move(mapping);
  out->arity = arity;
  out->free_count = free_names.size();
  return out;
}

}  // namespace core_js::jit_native_entry
