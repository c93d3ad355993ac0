#pragma once
// The baseline tier of the script engine: hot loops lowered to regions of
// FastOp and run transactionally by a register interpreter, small callee bodies
// run in place of calls, and the fast-call path for frequently called
// functions. The interpreter reaches it through JitState::on_backedge and
// try_fast_call.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core_base/fx_hash.h"
#include "core_js/values/task_budget.h"
#include "core_js/values/vm.h"
#include "core_js/jit/jit_native.h"

namespace core_js::jit {

using value_repr::EnvRc;
using value_repr::PropsRc;
using value_repr::RcStr;
using value_repr::Value;

// Whether the JIT tiers may run: true exactly when TOLVAR_NO_JIT is unset (any
// value, even empty, turns both tiers off). Read once per process.
bool jit_enabled();

// Set on a thread to keep the tiers from counting or running anything.
extern thread_local bool TEST_FORCE_OFF;

// The interpreter's step mark, shared with the tiers: a tier that drives the
// step counter past it hands the loop back to the interpreter, which asks the
// task's budget (values/task_budget.h) whether the task goes on.
inline constexpr std::uint64_t STEP_BUDGET = vm::STEP_MARK;

// The step counter as the fast-call path charges it: one step per body
// instruction run. Past the mark the task's budget is asked; without a budget
// (an inline body run inside a region, whose own counter ends its slice there)
// the body gives up at the mark. Without a counter a private one stands in,
// which bounds the body's work at the mark all the same.
struct StepMeter {
  std::uint64_t* steps = nullptr;
  vm::TaskBudget* budget = nullptr;
  std::uint64_t own = 0;

  std::uint64_t& counter() { return steps ? *steps : own; }
  // Charges `n` steps: false when the work must stop here.
  bool charge(std::uint64_t n) {
    std::uint64_t& s = counter();
    s += n;
    if (s <= STEP_BUDGET) [[likely]] return true;
    return budget && budget->renew(s);
  }
  // Steps left before the mark.
  std::uint64_t room() {
    const std::uint64_t s = counter();
    return s >= STEP_BUDGET ? 0 : STEP_BUDGET - s;
  }
};
// Element writes and pushes that would reach this index or length are left to
// the interpreter, which refuses them with its RangeError.
inline constexpr std::size_t ARRAY_LENGTH_LIMIT = std::size_t{1} << 26;
// Entries of each transaction log (and pending pushes in all); typed-array
// elements are written in place and only their undo entries are kept.
inline constexpr std::size_t LOG_LIMIT = 64;
// Names a 16-bit name table can hold.
inline constexpr std::size_t NAME_TABLE_LIMIT = 65'536;

// ---------------------------------------------------------------------------
// The instruction set

enum class FastKind : std::uint8_t {
  PushNum, PushBool, PushStrVal, TypeOf, LoadReg, StoreReg, DeclareReg, DeclareLetReg, Bin, Neg, BitNot, Not,
  IterArr, GetIndex, SetIndex, ArrayPush, SetProp, GetProp, MakeObject, ArrayLen, JumpIfFalseExit,
  JumpIfFalseInner, JumpInner, Back, Pop, PopCompletion, ClearCompletion, Dup, StrCharCodeAt, MathCall, LoadArg,
  LoadLocal, StoreLocal, DeclareLocal, PushUndef, PopVal, CallInline, CallInlineRecv, SelfCall, LoadUpvalue,
  LoadThisProp, Nop,
  // The numeric conversion of unary plus and of the update operators: the top
  // must be a number; the step (-1, 0 or 1, in `num`) is added to it.
  ToNum,
};
inline constexpr int FAST_KIND_COUNT = 43;
std::string_view fast_kind_name(FastKind kind);

// One instruction: the kind and its payload. `a`, `b` and `c` are the 16-bit
// operands in the order the kind names them (a register, a name-table index,
// an argument count; MathCall method, argc; CallInline call, argc;
// CallInlineRecv call, prop, argc); `target` is an inner jump's index.
struct FastOp {
  FastKind kind = FastKind::Nop;
  bool flag = false;                         // PushBool; MakeObject: plain keys
  binops::BinOp::Code bin = binops::BinOp::Add;
  std::uint16_t a = 0, b = 0, c = 0;
  std::size_t target = 0;
  double num = 0;                            // PushNum
  RcStr text;                                // PushStrVal
  std::shared_ptr<const std::vector<RcStr>> keys;  // MakeObject

  static FastOp simple(FastKind k) {
    FastOp f;
    f.kind = k;
    return f;
  }
  static FastOp with(FastKind k, std::uint16_t a, std::uint16_t b = 0, std::uint16_t c = 0) {
    FastOp f = simple(k);
    f.a = a;
    f.b = b;
    f.c = c;
    return f;
  }
  static FastOp jump(FastKind k, std::size_t target) {
    FastOp f = simple(k);
    f.target = target;
    return f;
  }
  static FastOp push_num(double n) {
    FastOp f = simple(FastKind::PushNum);
    f.num = n;
    return f;
  }
  static FastOp push_bool(bool b) {
    FastOp f = simple(FastKind::PushBool);
    f.flag = b;
    return f;
  }
  static FastOp push_str(RcStr s) {
    FastOp f = simple(FastKind::PushStrVal);
    f.text = std::move(s);
    return f;
  }
  static FastOp to_num(double step) {
    FastOp f = simple(FastKind::ToNum);
    f.num = step;
    return f;
  }
  static FastOp binary(binops::BinOp op) {
    FastOp f = simple(FastKind::Bin);
    f.bin = op.code();
    return f;
  }

  // "LoadReg(3)", "Bin(Lt)", "MathCall { method: 1, argc: 2 }",
  // "MakeObject([\"a\", \"b\"], true)", "Back".
  std::string debug_text() const;
};

// ---------------------------------------------------------------------------
// Records

// The native tier's state of a loop.
struct NativeState {
  enum class Kind : std::uint8_t { Untried, Compiled, Rejected };
  Kind kind = Kind::Untried;
  std::shared_ptr<jit_native::NativeLoop> loop;  // Compiled only
  std::vector<vm::FnDefRc> inlined_defs;         // Compiled only
};

// One lowered loop: the region from the loop head to its back edge.
struct JitLoop {
  std::vector<FastOp> code;
  std::vector<std::string> reg_names;
  std::vector<std::uint8_t> var_regs;
  std::vector<std::uint8_t> let_regs;
  std::vector<std::string> math_names;
  std::vector<std::string> prop_names;
  std::vector<std::string> call_names;
  NativeState native;
  core_base::FxStringSet written_names;
  bool failed = false;
  // The tier's runs of this loop and their balance (tier_steps): the
  // interpreter steps they stood for less their counted cost (jit.cpp's
  // RunBook); the loop leaves the tier when it turns negative.
  std::uint32_t entries = 0;
  double tier_steps = 0;
  // While the native compile waits (native Untried), what the last region run
  // showed of the loop's entries: Long when it ran to the end of its slice,
  // Short when the loop ended first, after `probe_steps` steps.
  enum class Probe : std::uint8_t { None, Long, Short };
  Probe probe = Probe::None;
  std::uint64_t probe_steps = 0;
  // Copies of the ops the region was lowered from, so that a region is only
  // entered for the very code it came from (an op list that died may leave
  // its address to a new one).
  std::vector<vm::Op> source;
};

// One resolved callee of a loop's call.
struct InlineBody {
  std::vector<FastOp> code;
  std::uint16_t locals = 0;
  vm::FnDefRc def;
  std::size_t params = 0;
  std::vector<Value> upvalues;
  std::vector<std::string> this_props;
};

// The analysed body of a function for fast calls.
struct FastBody {
  std::vector<FastOp> code;
  std::uint16_t locals = 0;
  std::vector<std::string> free_names;
};

// What the baseline tier did with a loop handed to it at a back edge.
struct BackEdgeOutcome {
  enum class Kind : std::uint8_t { NotTaken, Ran, Threw };
  Kind kind = Kind::NotTaken;
  Value value;  // Ran: the new completion value; Threw: the thrown value
};

// The counters and loops of one op list (a script, an eval text, a Function
// body), by op position.
struct ListTier {
  std::size_t size = 0;
  std::vector<std::int32_t> counters;
  std::unordered_map<std::size_t, JitLoop> loops;  // by loop head
};

// The baseline tier's state of one interpreter.
struct JitState {
  // Lists tracked at once; past this many the state starts afresh, so that
  // texts compiled again and again (eval in a loop) cannot grow it forever.
  static constexpr std::size_t MAX_LISTS = 1024;
  // By the first op of each list that reached a back edge.
  std::unordered_map<const vm::Op*, ListTier> lists;

  // Whether the back edge at `ip` of `ops` never tiers up (counter -1).
  bool refused(std::span<const vm::Op> ops, std::size_t ip) {
    const ListTier& t = tier_of(ops);
    return ip < t.counters.size() && t.counters[ip] == -1;
  }

  // The back-edge hook: the loop from `head` to the backward Jump at `jump_ip`.
  // `top` is the interpreter's top-level op list (the home of the bodies of
  // functions without a list of their own), when a run is in progress.
  BackEdgeOutcome on_backedge(std::span<const vm::Op> ops, std::size_t head, std::size_t jump_ip,
                              core_base::FxStringMap<Value>& globals, std::uint64_t& steps, EnvRc& scope,
                              Value completion, std::optional<std::span<const vm::Op>> top = std::nullopt);

  ListTier& tier_of(std::span<const vm::Op> ops);

  // The once-guard of the loop back-edge hook (ANNOUNCED): the first call in the
  // process prints "tolvar core-js: native tier active (first hot loop compiled to
  // machine code)" to standard error when TOLVAR_JIT_DEBUG is exactly "1"; every
  // later call does nothing. Called when the native tier first compiles a hot loop.
  static void announce_native_tier();

 private:
  const vm::Op* last_list_ = nullptr;
  ListTier* last_ = nullptr;
};

// The calls of a function definition counted before its fast forms are
// consulted: the calls of all the closures made from it, so that closures
// made afresh for each call tier up as one.
inline constexpr std::uint32_t HOT_CALLS = 48;

// The fast call path: counts the call for the definition (and in the
// closure's own `hot`, up to 48) unless the tiers are off; from the 49th call
// of the definition the analysed body computes the call. The function's result
// when it did, else nothing (the caller makes the call). Never throws;
// receives no `this`. `top` as for on_backedge.
// Whether the fast path refused the definition for good (its body cannot be
// analysed, or its calls kept being given back): the callers' cheap test
// before they make the call above.
inline bool fast_call_refused(const vm::FnDef& def) {
  return !def.fast || def.fast.frozen().kind == vm::TierState<vm::FastTranslation>::Kind::Impossible;
}
std::optional<Value> try_fast_call(std::span<const vm::Op> ops, const vm::FnDefRc& def, const EnvRc& scope,
                                   core_base::FxStringMap<Value>& globals, std::span<const Value> args,
                                   std::optional<std::span<const vm::Op>> top = std::nullopt,
                                   StepMeter* meter = nullptr);

// ---------------------------------------------------------------------------
// Lowering and name routines

using NameMap = core_base::FxStringMap<std::uint16_t>;

// The index of `text` in the table, appended when new; nothing when the table
// already holds 65,536 names.
std::optional<std::uint16_t> intern_prop(std::string_view text, NameMap& map, std::vector<std::string>& list);
// (object, method) of a text with exactly one dot and two plain identifier parts.
std::optional<std::pair<std::string, std::string>> simple_method_path(std::string_view text);
// The text after the last dot (all of it without one).
std::string_view method_segment(std::string_view text);
// A Math method other than random.
bool is_math_intrinsic(std::string_view name);
// The SetIndex that consumes the PushStr at `i` as its key, one value computed between.
std::optional<std::size_t> scan_const_key_write(std::span<const vm::Op> region, std::size_t i);

// The loop from `head` to the back edge at `jump` as a region; nothing when it
// cannot be lowered.
std::optional<JitLoop> analyze(std::span<const vm::Op> ops, std::size_t head, std::size_t jump);

// The op list that holds a function's body: its own list, else the top-level
// list (`top`, or the running list when no top-level list is known).
std::span<const vm::Op> body_list(const vm::FnDef& def, std::span<const vm::Op> running,
                                  std::optional<std::span<const vm::Op>> top);

struct BodyAnalysis {
  std::vector<FastOp> code;
  std::vector<std::string> free_names;
  std::uint16_t locals = 0;
  std::vector<std::string> this_props;
};
// The body of `def` (in `list` from its entry) lowered; nothing when it cannot be.
std::optional<BodyAnalysis> analyze_body_inner(std::span<const vm::Op> list, const vm::FnDef& def,
                                               bool self_call_allowed, bool method_call);

std::optional<std::vector<InlineBody>> resolve_inline_bodies(std::span<const std::string> call_names,
                                                             std::span<const vm::Op> running,
                                                             std::optional<std::span<const vm::Op>> top,
                                                             const core_base::FxStringMap<Value>& globals,
                                                             const EnvRc& scope,
                                                             const core_base::FxStringSet& written_names);
struct ResolvedMath {
  std::vector<value_repr::NativeFn> natives;
  Value math;
};
std::optional<ResolvedMath> resolve_math(std::span<const std::string> math_names,
                                         const core_base::FxStringMap<Value>& globals, const EnvRc& scope);

// ---------------------------------------------------------------------------
// The region interpreter and its helpers

// Where a register's variable lives: kind 0 a scope `depth` hops up, 1 the
// global table, 2 region-local.
struct RegBinding {
  std::uint32_t kind = 0;
  std::uint32_t depth = 0;
};
struct LoadedRegs {
  std::vector<Value> values;
  std::vector<RegBinding> bindings;
};
std::optional<LoadedRegs> load_regs(std::span<const std::string> reg_names, std::span<const std::uint8_t> var_regs,
                                    std::span<const std::uint8_t> let_regs,
                                    const core_base::FxStringMap<Value>& globals, const EnvRc& scope);
void flush_regs(std::span<const std::string> reg_names, std::span<const RegBinding> bindings,
                std::span<const Value> values, core_base::FxStringMap<Value>& globals, const EnvRc& scope);
Value fast_bin(std::uint8_t op, double left, double right);
// fast_bin with the commonest operators inline.
[[gnu::always_inline]] inline Value quick_bin(binops::BinOp::Code op, double a, double b) {
  using binops::BinOp;
  switch (op) {
    case BinOp::Add: return Value::number(a + b);
    case BinOp::Sub: return Value::number(a - b);
    case BinOp::Mul: return Value::number(a * b);
    case BinOp::Lt: return Value::boolean(a < b);
    case BinOp::Le: return Value::boolean(a <= b);
    case BinOp::Gt: return Value::boolean(a > b);
    case BinOp::Ge: return Value::boolean(a >= b);
    default: return fast_bin(op, a, b);
  }
}

// The one-entry character cache of a run.
struct CharCache {
  RcStr text;  // keeps the cached text alive
  std::vector<std::uint32_t> chars;
};
std::size_t str_chars(CharCache& cache, const RcStr& text);

// Outcome of a region run: 0 exited, 1 bailed or not run, 2 threw (and see run_loop_booked).
struct LoopRun {
  Value value;
  std::uint8_t outcome = 1;
};
LoopRun run_loop(const JitLoop& loop, std::span<const vm::Op> running, std::optional<std::span<const vm::Op>> top,
                 core_base::FxStringMap<Value>& globals, std::uint64_t& steps, const EnvRc& scope,
                 Value completion);

// ---------------------------------------------------------------------------
// Bodies and object fast paths

// The receiver of a method body: its property list and the names it reads.
struct ReceiverCtx {
  PropsRc props;
  std::span<const std::string> this_props;
};
struct BodyResult {
  bool ok = false;
  Value value;
};
// Both charge `meter` (a private counter when absent) one step per
// instruction, and give up when it stops them.
BodyResult run_inline_body(std::span<const FastOp> code, std::uint16_t locals, std::span<const Value> args,
                           std::span<const Value> upvalues, const ReceiverCtx* receiver, StepMeter* meter = nullptr);
BodyResult run_body(std::span<const FastOp> code, std::uint16_t locals, std::vector<Value>& stack,
                    std::size_t base, std::size_t argc, std::span<const Value> upvalues, StepMeter& meter,
                    std::uint32_t depth, const ReceiverCtx* receiver);
Value jit_build_object(std::span<const RcStr> keys, std::vector<Value>&& values, bool plain);

// A pending property write of a region.
struct PropWrite {
  PropsRc list;
  std::uint16_t slot = 0;
  Value value;
};
std::optional<Value> read_obj_prop_ic(const PropsRc& list, std::string_view name, std::uint16_t slot,
                                      std::vector<std::uint32_t>& cache, std::span<const PropWrite> pending);
// Whether a scope of the chain is a with-scope (names there resolve through
// an object, which the tier's name resolution does not follow).
bool scope_chain_has_with(const EnvRc& scope);

// Whether the thread's accessor registry holds the property list.
bool accessor_registered(const value_repr::PropList* list);

}  // namespace core_js::jit
