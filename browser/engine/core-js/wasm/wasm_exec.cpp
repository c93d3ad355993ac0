// The interpreter: one loop over a program counter with a value stack and a
// label stack per call. Branch targets come resolved from the decoder; operands
// of another type are converted where they are read.
#include "core_js/wasm/wasm_exec.h"

#include "wasm_fast.h"

#include "core_js/front/native_stack.h"


#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace core_js::wasm::exec {

namespace {

// Builds the error side only, so the same call can be returned from a function with any Result
// value type. The text is copied into a string, so a view of a local buffer, like the one
// memory_access formats, may be passed.
std::unexpected<std::string> fail(std::string_view message) { return std::unexpected(std::string(message)); }

// The lowest stack address a nested call may reach (the thread's nested-call floor).
std::uintptr_t stack_floor() { return nested_call_floor(); }

// The most locals and operands the active frames of one outside call hold
// together (64 MiB).
constexpr std::size_t MAX_FRAME_VALUES = std::size_t{4} << 20;

// The most direct calls in register form active at once in one outside call.
constexpr std::size_t MAX_DIRECT_FRAMES = std::size_t{1} << 17;

// Reported by the tagged interpreter when a backward jump finds the labels or operands grown past
// their bounds. Frames that do not fit report CALL_STACK_EXHAUSTED instead.
constexpr std::string_view OPERAND_STACK_EXHAUSTED = "wasm: operand stack exhausted";

// Saturating truncations of a double; NaN gives 0.
std::int32_t sat_i32(double d) {
  // The conversion at the end is undefined in C++ for NaN and for values outside the target range,
  // so both have to be dealt with before it. For example 3.9 becomes 3, -1.5 becomes -1 and 1e10
  // becomes INT32_MAX.
  if (std::isnan(d)) return 0;
  d = std::trunc(d);
  if (d <= -2147483648.0) return INT32_MIN;
  if (d >= 2147483647.0) return INT32_MAX;
  return static_cast<std::int32_t>(d);
}

std::int64_t sat_i64(double d) {
  if (std::isnan(d)) return 0;
  d = std::trunc(d);
  if (d < -9223372036854775808.0) return INT64_MIN;
  // INT64_MAX has no exact double: the nearest one is 2^63, which is already out of range. The
  // upper test therefore compares with 2^63 inclusively, while -2^63 is exact and can go through
  // the cast.
  if (d >= 9223372036854775808.0) return INT64_MAX;
  return static_cast<std::int64_t>(d);
}

// A float lives in the low 32 bits of a slot. Widening it to double is exact, so the saturating
// helpers and misc can work on doubles for both float types without changing the outcome.
double f32_of(const Val& v) { return std::bit_cast<float>(static_cast<std::uint32_t>(v.bits)); }
double f64_of(const Val& v) { return std::bit_cast<double>(v.bits); }

// The type of a function by function index, without copying it.
Result<const FuncType*> sig_ptr(const Instance& inst, std::uint32_t func_index) {
  // Function indices count the imports first and the defined functions after them. The pointer
  // returned points into inst.module, so it is good only while that module stays where it is.
  std::uint32_t type_index = 0;
  if (func_index < inst.module.imported_funcs) {
    // The count of imported functions and the list describing them are separate fields, so the
    // list is checked by its own size before it is indexed.
    if (func_index >= inst.module.func_imports.size()) return fail("wasm: bad func index");
    type_index = inst.module.func_imports[func_index].type_index;
  } else {
    const Func* f = inst.module.find_func(func_index);
    if (!f) return fail("wasm: bad func index");
    type_index = f->type_index;
  }
  const FuncType* t = inst.module.type_at(type_index);
  if (!t) return fail("wasm: bad type index " + std::to_string(type_index));
  return t;
}

// The state of one call from outside. A function runs either in register form (run_fast, over
// untyped 64-bit slots in the thread's arena) or tagged (run, over vectors of Val), and the two
// may call each other. Both count steps on the same budget. Tagged frames are bounded through
// live_values, register frames by the room left in the arena.
struct Runner {
  Instance& inst;
  const ImportFn& imports;
  Budget budget;

  // Locals and operands held by the active frames of this call.
  std::size_t live_values = 0;

  // Buffers of finished frames, one set per call depth, so that a call reuses
  // the vectors of the previous call at its depth instead of allocating.
  struct FrameBuffers {
    std::vector<Val> locals;
    std::vector<Val> stack;
    std::vector<Label> labels;
  };
  // Indexed by call depth. A running frame keeps its buffers in its FrameLease rather than here,
  // so growing this vector during a nested call does not move the locals or operands of any active
  // frame.
  std::vector<FrameBuffers> pool;
  std::size_t depth = 0;

  // Counts one step and answers true when the run has to stop. With a limit of 100 the 101st step
  // is the first to ask charge_over. Without a step counter nothing is counted and it answers
  // false.
  bool charge() { return budget.steps && ++*budget.steps > budget.limit && charge_over(); }
  // The step count passed the limit: whether the call stops (the task's
  // budget may renew it).
  [[gnu::noinline]] bool charge_over() { return !(budget.task && budget.task->renew(*budget.steps)); }

  Result<std::vector<Val>> invoke(std::uint32_t func_index, std::vector<Val> args);
  Result<void> enter(const Func& f, const FuncType& type, FrameBuffers& frame, std::vector<Val>& out);
  Result<void> run(const Func& f, const FuncType& type, FrameBuffers& frame, std::vector<Val>& out);
  Result<void> call_from(std::vector<Val>& stack, std::uint32_t func_index, const FuncType& sig, bool indirect);
  Result<void> memory_access(std::vector<Val>& stack, const Instr& in);
  Result<void> misc(std::vector<Val>& stack, std::uint32_t sub);

  // The register form: frames in the thread's slot arena.
  std::vector<Val> scratch;  // operands of the instructions evaluated through num_op and misc

  const fast::Code* compiled(const Func& f, const FuncType& type);
  Result<void> run_fast(const fast::Code& c, std::uint64_t* fp);
  Result<void> fast_call(std::uint32_t func_index, std::uint64_t* fp, const fast::Code& caller, const FuncType& sig);
  Result<void> enter_compiled(const Func& f, const fast::Code& c, const FuncType& type, const Val* args,
                              std::vector<Val>& out);
  // A call through a table slot holding another instance's function.
  Result<void> foreign_call(const FuncRef& ref, std::vector<Val>& stack);
  Result<void> fast_foreign_call(const FuncRef& ref, std::uint64_t* fp);
};

// The slots of the register-form frames of this thread: one region, reused by
// every call, the frames of nested calls following their callers'.
struct SlotArena {
  // The array is allocated without being cleared, so a slot holds leftovers until it is written.
  // Whoever sets up a frame must therefore zero the declared locals, which WebAssembly defines to
  // start at zero.
  std::unique_ptr<std::uint64_t[]> slots;
  std::size_t top = 0;  // the first slot no active frame uses
  std::uint64_t* base() {
    // The region is allocated at its full size on first use and is not resized afterwards, so the
    // frame pointers held by active runs stay valid while nested calls take more of it.
    if (!slots) slots.reset(new std::uint64_t[MAX_FRAME_VALUES]);
    return slots.get();
  }
};

SlotArena& arena() {
  thread_local SlotArena ARENA;
  return ARENA;
}

// Where the register-form callers of the direct calls running in run_fast go
// on (their code, next instruction and frame), for all the runs of this thread.
struct Return {
  const fast::FInstr* ip;
  std::uint64_t* fp;
};
// One array per thread holds the return places of all runs active on it. Each run_fast remembers
// the top it started from and pops no further than that, so a nested run cannot consume the
// entries of the run beneath it.
struct ReturnStack {
  std::unique_ptr<Return[]> frames;
  std::size_t top = 0;
  Return* base() {
    if (!frames) frames.reset(new Return[MAX_DIRECT_FRAMES]);
    return frames.get();
  }
};

ReturnStack& return_stack() {
  thread_local ReturnStack STACK;
  return STACK;
}

// Puts a type tag on an untyped slot. For the 32-bit types the upper half is cleared, so
// 0xFFFFFFFF00000005 read as I32 becomes 5 and whatever the slot held above bit 31 does not reach
// the tagged code.
Val typed(ValType t, std::uint64_t bits) {
  return {t, t == ValType::I32 || t == ValType::F32 ? bits & 0xFFFFFFFFu : bits};
}

// Takes the buffers of the frame depth it is made at and gives them back,
// with their capacity, when the frame ends.
class FrameLease {
 public:
  // Takes the next depth and moves that depth's buffers out of the pool. Clearing the vectors
  // keeps their capacity, which is what spares the next call at this depth its allocations. A
  // depth not reached before starts with empty buffers.
  explicit FrameLease(Runner& r) : r_(r), at_(r.depth++) {
    if (at_ < r_.pool.size()) {
      bufs_ = std::move(r_.pool[at_]);
      bufs_.locals.clear();
      bufs_.stack.clear();
      bufs_.labels.clear();
    }
  }
  // Leases must end in the reverse order of their making, which holding them as local variables
  // ensures. Deeper leases have ended by now and may already have grown the pool beyond this
  // index, so it is enlarged only when it is too short.
  ~FrameLease() {
    --r_.depth;
    if (at_ >= r_.pool.size()) r_.pool.resize(at_ + 1);
    r_.pool[at_] = std::move(bufs_);
  }
  FrameLease(const FrameLease&) = delete;
  FrameLease& operator=(const FrameLease&) = delete;
  Runner::FrameBuffers& bufs() { return bufs_; }

 private:
  Runner& r_;
  std::size_t at_;
  Runner::FrameBuffers bufs_;
};

// A call from outside: imports are answered directly; a defined function runs
// with its results returned.
Result<std::vector<Val>> Runner::invoke(std::uint32_t func_index, std::vector<Val> args) {
  if (func_index < inst.module.imported_funcs) return imports(func_index, std::move(args));
  const Func* f = inst.module.find_func(func_index);
  if (!f) return fail("wasm: no function index " + std::to_string(func_index));
  const FuncType* type = inst.module.type_at(f->type_index);
  if (!type) return fail("wasm: bad type index " + std::to_string(f->type_index));
  // The count must match exactly, but the argument types are not compared here: a register-form
  // function converts them on entry, and a tagged one converts each where it is read.
  if (args.size() != type->params.size()) return fail("wasm: call arity mismatch");
  // Checked here because enter_compiled does not look at the native stack itself. The tagged path
  // checks again in enter.
  if (below_stack_floor(stack_floor())) return fail(CALL_STACK_EXHAUSTED);
  if (const fast::Code* c = compiled(*f, *type)) {
    std::vector<Val> results;
    if (auto ok = enter_compiled(*f, *c, *type, args.data(), results); !ok) return std::unexpected(std::move(ok.error()));
    return results;
  }
  // The lease has to outlive the call to enter, which works directly in its buffers. The arguments
  // become the first locals, and enter adds the declared ones after them.
  FrameLease lease(*this);
  lease.bufs().locals.assign(args.begin(), args.end());
  std::vector<Val> results;
  if (auto ok = enter(*f, *type, lease.bufs(), results); !ok) return std::unexpected(std::move(ok.error()));
  return results;
}

// Runs a defined function whose arguments are already in the frame's locals,
// appending its results to `out`.
Result<void> Runner::enter(const Func& f, const FuncType& type, FrameBuffers& frame, std::vector<Val>& out) {
  // Each tagged call uses native stack, because run, call_from and enter recurse into one another.
  // This test turns deep WebAssembly recursion into an error before the thread's own stack runs
  // out.
  if (below_stack_floor(stack_floor())) return fail(CALL_STACK_EXHAUSTED);
  if (charge()) return fail(STEP_LIMIT_MESSAGE);
  // The locals of all active frames together stay bounded: deep recursion
  // through functions with many locals would otherwise exhaust the heap first.
  const std::size_t frame_values = type.params.size() + f.local_count;
  if (frame_values > MAX_FRAME_VALUES - live_values) return fail(CALL_STACK_EXHAUSTED);
  // The values are counted while the body runs and taken off again whether it succeeded or failed,
  // so an error passing through several frames leaves the count balanced.
  live_values += frame_values;
  frame.locals.reserve(frame_values);
  // Declared locals come in groups of one type: a declaration of three I64 adds three zeros tagged
  // I64. They must follow the parameters, since local indices count the parameters first.
  for (const LocalDecl& d : f.locals) frame.locals.insert(frame.locals.end(), d.count, Val{d.type, 0});
  auto ran = run(f, type, frame, out);
  live_values -= frame_values;
  return ran;
}

// Calls from tagged code. It takes the arguments off the operand stack and chooses among three
// ways: the import callback, a register-form body, or a tagged body. In each of them the results
// end up on the same stack in place of the arguments. The indirect flag only selects the wording
// of the underflow error.
Result<void> Runner::call_from(std::vector<Val>& stack, std::uint32_t func_index, const FuncType& sig, bool indirect) {
  const std::size_t n = sig.params.size();
  if (stack.size() < n) return fail(indirect ? "wasm: call_indirect stack underflow" : "wasm: call stack underflow");
  // This iterator is good only until the stack is resized, so each path below copies the arguments
  // out before shrinking the stack.
  const auto args_at = stack.end() - static_cast<std::ptrdiff_t>(n);
  if (func_index < inst.module.imported_funcs) {
    std::vector<Val> args(args_at, stack.end());
    stack.resize(stack.size() - n);
    const std::size_t caller_values = stack.size();
    live_values += caller_values;
    auto results = imports(func_index, std::move(args));
    live_values -= caller_values;
    if (!results) return std::unexpected(std::move(results.error()));
    stack.insert(stack.end(), results->begin(), results->end());
    return {};
  }
  const Func* f = inst.module.find_func(func_index);
  if (!f) return fail("wasm: bad func index");
  if (const fast::Code* c = compiled(*f, sig)) {
    // enter_compiled leaves the native stack check to its caller. The tagged path further down
    // gets the check from enter.
    if (below_stack_floor(stack_floor())) return fail(CALL_STACK_EXHAUSTED);
    // The arguments need a copy of their own, because the stack they come from is also where
    // enter_compiled appends the results.
    std::vector<Val> args(args_at, stack.end());
    stack.resize(stack.size() - n);
    return enter_compiled(*f, *c, sig, args.data(), stack);
  }
  FrameLease lease(*this);
  lease.bufs().locals.assign(args_at, stack.end());
  stack.resize(stack.size() - n);
  // The caller's operand stack counts against the frames' bound while the
  // callee runs; the callee appends its results to it.
  const std::size_t caller_values = stack.size();
  live_values += caller_values;
  auto ran = enter(*f, sig, lease.bufs(), stack);
  live_values -= caller_values;
  return ran;
}

// Runs one tagged load or store, chosen by its opcode, which must be 0x28 or higher: loads go up
// to 0x35 and stores up to 0x3E. Bounds are tested after the address is popped and before memory
// is touched, so a failing store writes nothing.
Result<void> Runner::memory_access(std::vector<Val>& stack, const Instr& in) {
  const std::uint8_t op = in.code;
  std::vector<std::uint8_t>& mem = inst.mem->bytes;
  if (op <= 0x35) {
    // Access widths in bytes, indexed by opcode from 0x28. Opcode 0x2E, for instance, is entry 6
    // and reads 2 bytes.
    static constexpr std::uint8_t WIDTH[] = {4, 8, 4, 8, 1, 1, 2, 2, 1, 1, 2, 2, 4, 4};
    const unsigned width = WIDTH[op - 0x28];
    auto ea = mem_op(stack, in.a);
    if (!ea) return std::unexpected(std::move(ea.error()));
    // The address is a 64-bit sum, so a 32-bit base near its maximum plus an offset does not wrap
    // round to a small address. An access ending exactly at the size of the memory is allowed.
    if (*ea + width > mem.size()) return fail("wasm: memory load out of bounds");
    // Starting from zero matters: a narrow load fills only the low bytes on a little-endian host,
    // and the rest must not hold leftovers when a case widens the value.
    std::uint64_t raw = 0;
    std::memcpy(&raw, mem.data() + *ea, width);
    Val v;
    switch (op) {
      case 0x28: v = Val::i32(static_cast<std::uint32_t>(raw)); break;
      case 0x29: v = Val::i64(raw); break;
      case 0x2A: v = Val::f32_bits(static_cast<std::uint32_t>(raw)); break;
      case 0x2B: v = Val::f64_bits(raw); break;
      // The inner cast picks the width and signedness and the outer one widens. The byte 0xFF
      // loaded here gives 0xFFFFFFFF, while the next case gives 255. The 16-bit and 32-bit cases
      // below follow the same pattern.
      case 0x2C: v = Val::i32(static_cast<std::uint32_t>(static_cast<std::int8_t>(raw))); break;
      case 0x2D: v = Val::i32(static_cast<std::uint8_t>(raw)); break;
      case 0x2E: v = Val::i32(static_cast<std::uint32_t>(static_cast<std::int16_t>(raw))); break;
      case 0x2F: v = Val::i32(static_cast<std::uint16_t>(raw)); break;
      case 0x30: v = Val::i64(static_cast<std::uint64_t>(static_cast<std::int8_t>(raw))); break;
      case 0x31: v = Val::i64(static_cast<std::uint8_t>(raw)); break;
      case 0x32: v = Val::i64(static_cast<std::uint64_t>(static_cast<std::int16_t>(raw))); break;
      case 0x33: v = Val::i64(static_cast<std::uint16_t>(raw)); break;
      case 0x34: v = Val::i64(static_cast<std::uint64_t>(static_cast<std::int32_t>(raw))); break;
      default: v = Val::i64(static_cast<std::uint32_t>(raw)); break;
    }
    stack.push_back(v);
    return {};
  }
  if (op > 0x3E) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "wasm: bad memory op 0x%x", op);
    return fail(buf);
  }
  // The stored value was pushed after the address, so it must be popped first.
  auto value = pop(stack);
  if (!value) return std::unexpected(std::move(value.error()));
  std::uint64_t raw = 0;
  // Four bytes is the default width and also serves the last case, 0x3E, which stores the low half
  // of an i64. The other cases set a width where theirs differs.
  unsigned width = 4;
  switch (op) {
    case 0x36: raw = as_i32(*value); break;
    case 0x37: raw = as_i64(*value), width = 8; break;
    case 0x38: raw = as_f32_bits(*value); break;
    case 0x39: raw = as_f64_bits(*value), width = 8; break;
    case 0x3A: raw = as_i32(*value), width = 1; break;
    case 0x3B: raw = as_i32(*value), width = 2; break;
    case 0x3C: raw = as_i64(*value), width = 1; break;
    case 0x3D: raw = as_i64(*value), width = 2; break;
    default: raw = as_i64(*value); break;
  }
  auto ea = mem_op(stack, in.a);
  if (!ea) return std::unexpected(std::move(ea.error()));
  if (*ea + width > mem.size()) return fail("wasm: memory store out of bounds");
  std::memcpy(mem.data() + *ea, &raw, width);
  return {};
}

// The operations behind the 0xFC prefix: 0 to 7 are saturating truncations that replace the top of
// the stack, 10 and 11 copy or fill memory. Register-form code uses it too, through the scratch
// stack, so both forms give the same results. Other numbers are refused by name.
Result<void> Runner::misc(std::vector<Val>& stack, std::uint32_t sub) {
  if (sub <= 7) {
    if (stack.empty()) return fail("wasm: stack underflow");
    Val& v = stack.back();
    const bool from_f32 = sub == 0 || sub == 1 || sub == 4 || sub == 5;
    const bool named = v.type == (from_f32 ? ValType::F32 : ValType::F64);
    // An operand whose tag is not the expected float type is treated as NaN and so gives 0. An I32
    // holding 7 does not become 7 here.
    const double d = !named ? NAN : from_f32 ? f32_of(v) : f64_of(v);
    const double t = std::trunc(d);
    switch (sub) {
      case 0:
      case 2: v = Val::i32(static_cast<std::uint32_t>(sat_i32(d))); break;
      case 1:
      case 3:
        // Unsigned targets clamp at both ends: -0.5 and -8 give 0, 5e9 gives 0xFFFFFFFF, and
        // 3000000000.7 gives 3000000000, which would not fit a signed conversion.
        v = Val::i32(std::isnan(d) || t <= 0 ? 0u : t >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(t));
        break;
      case 4:
      case 6: v = Val::i64(static_cast<std::uint64_t>(sat_i64(d))); break;
      default:
        // Here the upper bound is 2^64, which a double holds exactly, so every value below it fits
        // the cast.
        v = Val::i64(std::isnan(d) || t <= 0                 ? 0
                     : t >= 18446744073709551616.0 ? ~std::uint64_t{0}
                                                   : static_cast<std::uint64_t>(t));
    }
    return {};
  }
  if (sub == 10 || sub == 11) {
    Val ops[3];
    // Pops in reverse, so that ops[0] is the destination, ops[1] the source or fill value and
    // ops[2] the length, in the order they were pushed.
    for (int k = 2; k >= 0; --k) {
      auto v = pop(stack);
      if (!v) return std::unexpected(std::move(v.error()));
      ops[k] = *v;
    }
    // The operands are 32-bit but are added in 64 bits, so a destination of 0xFFFFFFFF with a
    // length of 2 is seen as out of range instead of wrapping to 1.
    const std::uint64_t n = as_i32(ops[2]), size = inst.mem->bytes.size();
    const std::uint64_t dest = as_i32(ops[0]);
    if (sub == 10) {
      const std::uint64_t src = as_i32(ops[1]);
      // Both ranges are checked before a byte moves, so a failing copy changes nothing. A length
      // of zero is still checked: a start past the end of memory fails, a start exactly at the end
      // succeeds.
      if (src + n > size || dest + n > size) return fail("wasm: memory.copy out of bounds");
      // Source and destination may overlap, which memcpy does not allow and memmove handles.
      if (n) std::memmove(inst.mem->bytes.data() + dest, inst.mem->bytes.data() + src, n);
    } else {
      if (dest + n > size) return fail("wasm: memory.fill out of bounds");
      if (n) std::memset(inst.mem->bytes.data() + dest, static_cast<std::uint8_t>(as_i32(ops[1])), n);
    }
    return {};
  }
  return fail("wasm: unsupported 0xfc op " + std::to_string(sub));
}

Result<void> Runner::run(const Func& f, const FuncType& type, FrameBuffers& frame, std::vector<Val>& out) {
  // This copy of the shared pointer keeps the decoded body alive until the run ends, since code
  // and the branch tables below point into it. A function without a body runs as an empty one: it
  // succeeds only if its type has no results.
  const std::shared_ptr<const Body> body = f.body;
  static const Body EMPTY;
  const Body& b = body ? *body : EMPTY;
  const std::size_t result_count = type.results.size();
  std::vector<Val>& locals = frame.locals;
  std::vector<Val>& stack = frame.stack;
  std::vector<Label>& labels = frame.labels;
  const Instr* const code = b.code.data();
  const std::size_t size = b.code.size();
  std::size_t pc = 0;
  // Every jump backward (a branch, or the targets of an unclosed if or else)
  // is charged, and the stacks checked: a forward run pushes at most one label
  // and a few values per instruction, so they stay bounded.
  const auto repeat = [&]() -> Result<void> {
    // Also stops loops that do nothing but jump, since each backward jump costs a step even when
    // no call is made.
    if (charge()) return fail(STEP_LIMIT_MESSAGE);
    if (labels.size() > size || stack.size() > MAX_FRAME_VALUES) return fail(OPERAND_STACK_EXHAUSTED);
    return {};
  };
  const auto branch = [&](std::uint32_t depth) -> Result<void> {
    // One past the open labels is the function body's own label: a return.
    if (depth == labels.size()) {
      // Leaves the loop without trimming the operand stack. That is enough, because the results
      // are taken from the top of the stack and anything beneath them is ignored.
      pc = size;
      return {};
    }
    // Trims the operands and labels for the jump first. Only then is the target compared with the
    // program counter, so the size check in repeat sees the stacks as they will be after the jump.
    auto to = do_branch(labels, stack, depth);
    if (!to) return std::unexpected(std::move(to.error()));
    if (*to <= pc)
      if (auto ok = repeat(); !ok) return ok;
    pc = *to;
    return {};
  };
  while (pc < size) {
    // The counter is moved on before the instruction runs, so in every case below pc already names
    // the next instruction. Cases that jump overwrite it.
    const Instr& in = code[pc++];
    switch (in.op) {
      case Op::Unreachable: return fail("wasm: unreachable");
      case Op::Nop: break;
      case Op::Block:
        if (stack.size() < in.params) return fail("wasm: stack underflow");
        // The recorded height lies below the block's parameters: with 5 operands and 2 parameters
        // it is 3. A branch out then drops everything above 3 except the values it carries. The
        // continuation is one past the matching end, since a branch removes this label itself and
        // must not run the end as well.
        labels.push_back({stack.size() - in.params, std::size_t{in.a} + 1, in.a, in.code, LabelKind::Block});
        break;
      case Op::Loop:
        if (stack.size() < in.params) return fail("wasm: stack underflow");
        // A branch to a loop goes back to its start and carries the loop's parameters, not its
        // results, so the arity differs from that of a block. The label stays open across such a
        // branch.
        labels.push_back({stack.size() - in.params, std::size_t{in.a} + 1, 0, in.params, LabelKind::Loop});
        break;
      case Op::If: {
        if (stack.size() < std::size_t{in.params} + 1) return fail("wasm: stack underflow");
        const std::uint32_t cond = as_i32(stack.back());
        stack.pop_back();
        // Made after the condition is popped, so the height counts only the parameters and what
        // lies beneath. The label is pushed for a false condition too, as both arms run inside it.
        labels.push_back({stack.size() - in.params, std::size_t{in.a} + 1, in.a, in.code, LabelKind::If});
        if (cond == 0) {
          if (in.b < pc)
            if (auto ok = repeat(); !ok) return std::unexpected(std::move(ok.error()));
          pc = in.b;
        }
        break;
      }
      // Reached when the first arm runs to its end. It jumps to the matching end rather than past
      // it, so that the end instruction closes the label.
      case Op::Else:
        if (labels.empty()) return fail("wasm: else without frame");
        if (labels.back().end < pc)
          if (auto ok = repeat(); !ok) return std::unexpected(std::move(ok.error()));
        pc = labels.back().end;
        break;
      case Op::End:
        // The last end of a body has no label of its own to close, so an empty label stack is
        // normal here.
        if (!labels.empty()) labels.pop_back();
        break;
      case Op::Br:
        if (auto ok = branch(in.a); !ok) return std::unexpected(std::move(ok.error()));
        break;
      case Op::BrIf: {
        if (stack.empty()) return fail("wasm: stack underflow");
        const std::uint32_t cond = as_i32(stack.back());
        stack.pop_back();
        if (cond != 0)
          if (auto ok = branch(in.a); !ok) return std::unexpected(std::move(ok.error()));
        break;
      }
      case Op::BrTable: {
        auto index = pop(stack);
        if (!index) return std::unexpected(std::move(index.error()));
        const auto& depths = b.tables[in.a];
        // Indexes from 2^31 up turn negative here and take the default, as do those past the end
        // of the table. With depths of length 3, an index of 5 or of 0xFFFFFFFF both give the
        // default.
        const std::int32_t i = static_cast<std::int32_t>(as_i32(*index));
        const std::uint32_t depth =
            i >= 0 && static_cast<std::size_t>(i) < depths.size() ? depths[i] : static_cast<std::uint32_t>(in.b);
        if (auto ok = branch(depth); !ok) return std::unexpected(std::move(ok.error()));
        break;
      }
      case Op::Return: pc = size; break;
      case Op::Call: {
        auto sig = sig_ptr(inst, in.a);
        if (!sig) return std::unexpected(std::move(sig.error()));
        if (auto ok = call_from(stack, in.a, **sig, false); !ok) return std::unexpected(std::move(ok.error()));
        break;
      }
      case Op::CallIndirect: {
        auto slot = pop(stack);
        if (!slot) return std::unexpected(std::move(slot.error()));
        // The index is unsigned, so -1 is read as 4294967295 and fails the range test. An empty
        // slot gives the same error as one past the end.
        const std::uint32_t i = as_i32(*slot);
        const auto& elems = inst.table->elems;
        if (i >= elems.size() || elems[i].empty()) return fail("wasm: call_indirect: table slot out of range");
        const FuncType* expected = inst.module.type_at(in.a);
        if (!expected) return fail("wasm: bad type index " + std::to_string(in.a));
        const FuncRef& ref = elems[i];
        // Signatures are compared by content, parameter by parameter and result by result, because
        // the slot may hold a function of another instance whose type indices mean something else.
        if (!ref.sig || ref.sig->params != expected->params || ref.sig->results != expected->results)
          return fail("wasm: call_indirect: signature mismatch");
        if (ref.owner != inst.uid) {
          // Works on a copy of the reference, because code run by the call may overwrite or resize
          // the table that ref points into.
          if (auto ok = foreign_call(FuncRef(ref), stack); !ok) return ok;
          break;
        }
        auto sig = sig_ptr(inst, ref.func);
        if (!sig) return std::unexpected(std::move(sig.error()));
        if (auto ok = call_from(stack, ref.func, **sig, true); !ok) return std::unexpected(std::move(ok.error()));
        break;
      }
      case Op::Drop:
        if (stack.empty()) return fail("wasm: stack underflow");
        stack.pop_back();
        break;
      case Op::Select: {
        if (stack.size() < 3) return fail("wasm: stack underflow");
        // Zero picks the second operand and anything else keeps the first: the operands 7, 9 and
        // the condition 0 leave 9.
        const std::uint32_t cond = as_i32(stack.back());
        stack.pop_back();
        const Val second = stack.back();
        stack.pop_back();
        if (cond == 0) stack.back() = second;
        break;
      }
      case Op::LocalGet:
        if (in.a >= locals.size()) return fail("wasm: local oob");
        stack.push_back(locals[in.a]);
        break;
      case Op::LocalSet:
        if (stack.empty()) return fail("wasm: stack underflow");
        if (in.a >= locals.size()) return fail("wasm: local oob");
        locals[in.a] = stack.back();
        stack.pop_back();
        break;
      case Op::LocalTee:
        if (stack.empty()) return fail("wasm: tee underflow");
        if (in.a >= locals.size()) return fail("wasm: local oob");
        // Unlike a set, the value stays on the stack.
        locals[in.a] = stack.back();
        break;
      case Op::GlobalGet:
        if (in.a >= inst.globals.size()) return fail("wasm: global oob");
        // Globals are held through pointers, since an imported one is a cell shared with whoever
        // supplied it. Reading through the pointer sees changes made by the other side.
        stack.push_back(*inst.globals[in.a]);
        break;
      case Op::GlobalSet: {
        auto v = pop(stack);
        if (!v) return std::unexpected(std::move(v.error()));
        if (in.a >= inst.globals.size()) return fail("wasm: global oob");
        *inst.globals[in.a] = *v;
        break;
      }
      case Op::Mem:
        if (auto ok = memory_access(stack, in); !ok) return std::unexpected(std::move(ok.error()));
        break;
      case Op::MemorySize: stack.push_back(Val::i32(static_cast<std::uint32_t>(inst.mem->bytes.size() / PAGE_BYTES))); break;
      case Op::MemoryGrow: {
        auto delta = pop(stack);
        if (!delta) return std::unexpected(std::move(delta.error()));
        // The delta is unsigned: one of 2^31 pages or more fails like any other too large.
        const std::int64_t old = inst.grow(as_i32(*delta));
        // The result is narrowed to 32 bits, so a result of -1 from grow reaches the program as
        // 0xFFFFFFFF.
        stack.push_back(Val::i32(static_cast<std::uint32_t>(old)));
        break;
      }
      case Op::I32Const: stack.push_back(Val::i32(static_cast<std::uint32_t>(in.b))); break;
      case Op::I64Const: stack.push_back(Val::i64(in.b)); break;
      case Op::F32Const: stack.push_back(Val::f32_bits(static_cast<std::uint32_t>(in.b))); break;
      case Op::F64Const: stack.push_back(Val::f64_bits(in.b)); break;
      case Op::Num: {
        // The common i32 comparisons and arithmetic on two i32 operands are
        // done here; everything else, and operands of other types, take the
        // general path.
        const std::size_t n = stack.size();
        if (n >= 2 && stack[n - 1].type == ValType::I32 && stack[n - 2].type == ValType::I32) {
          const auto x = static_cast<std::uint32_t>(stack[n - 2].bits);
          const auto y = static_cast<std::uint32_t>(stack[n - 1].bits);
          // Both signed and unsigned views are made, since each comparison has two opcodes: with x
          // = 0xFFFFFFFF and y = 1, x is smaller signed and larger unsigned. The arithmetic below
          // stays unsigned, where wrapping round is well defined.
          const auto sx = static_cast<std::int32_t>(x), sy = static_cast<std::int32_t>(y);
          bool done = true;
          std::uint32_t r = 0;
          switch (in.code) {
            case 0x46: r = x == y; break;
            case 0x47: r = x != y; break;
            case 0x48: r = sx < sy; break;
            case 0x49: r = x < y; break;
            case 0x4A: r = sx > sy; break;
            case 0x4B: r = x > y; break;
            case 0x4C: r = sx <= sy; break;
            case 0x4D: r = x <= y; break;
            case 0x4E: r = sx >= sy; break;
            case 0x4F: r = x >= y; break;
            case 0x6A: r = x + y; break;
            case 0x6B: r = x - y; break;
            case 0x6C: r = x * y; break;
            case 0x71: r = x & y; break;
            case 0x72: r = x | y; break;
            case 0x73: r = x ^ y; break;
            // WebAssembly takes the shift count modulo the width, while C++ leaves shifts of 32 or
            // more undefined. A shift by 33 therefore moves one bit.
            case 0x74: r = x << (y % 32); break;
            case 0x75: r = static_cast<std::uint32_t>(sx >> (y % 32)); break;
            case 0x76: r = x >> (y % 32); break;
            // Nothing has been popped yet, so num_op below finds both operands in place.
            default: done = false;
          }
          if (done) {
            stack.pop_back();
            stack.back() = Val::i32(r);
            break;
          }
        }
        if (auto ok = num_op(stack, in.code); !ok) return std::unexpected(std::move(ok.error()));
        break;
      }
      case Op::Misc:
        if (auto ok = misc(stack, in.a); !ok) return std::unexpected(std::move(ok.error()));
        break;
    }
  }
  // The results are the top values of the stack, appended in order. The output may be the caller's
  // own operand stack; it is a different vector from the one of this frame, so the insertion does
  // not disturb its source.
  if (stack.size() < result_count) return fail("wasm: result underflow");
  out.insert(out.end(), stack.end() - static_cast<std::ptrdiff_t>(result_count), stack.end());
  return {};
}

// The start of each instruction's code in run_fast, from its first label
// (made with the table on the first call of run_fast): every instruction
// carries its own, so that going on to the next one takes a single load.
std::int32_t DISPATCH[256];

// Returns the register form of a function, translating it on first use, or null when it has to run
// tagged. The result belongs to the function and is kept there, which is also where the call
// instruction of run_fast looks for it.
const fast::Code* Runner::compiled(const Func& f, const FuncType& type) {
  if (!f.fast_tried) {
    // Set before translating and left set when no code comes back, so a body that cannot be
    // translated is tried once and runs tagged from then on.
    f.fast_tried = true;
    std::shared_ptr<fast::Code> c = fast::compile(inst.module, f, type);
    if (c) {
      // Each instruction learns where its code in the run loop starts.
      (void)run_fast(*c, nullptr);
      // Must come after the run with no frame, which fills DISPATCH, and before the code is stored
      // in the function, because run_fast jumps by this offset without checking it.
      for (fast::FInstr& in : c->code) in.h = DISPATCH[static_cast<std::uint16_t>(in.op)];
    }
    f.fast = std::move(c);
  }
  return f.fast.get();
}

// Runs a register-form function from tagged arguments, appending its results.
Result<void> Runner::enter_compiled(const Func& f, const fast::Code& c, const FuncType& type, const Val* args,
                                    std::vector<Val>& out) {
  SlotArena& a = arena();
  std::uint64_t* const base = a.base();
  // Frames are stacked by moving top. The old value is put back on every path below, which frees
  // this frame and whatever was set above it.
  const std::size_t at = a.top;
  // Comparing with the room left instead of adding to the top keeps the sum from overflowing for a
  // very large frame.
  if (c.frame_slots > MAX_FRAME_VALUES - at) return fail(CALL_STACK_EXHAUSTED);
  std::uint64_t* fp = base + at;
  const std::size_t n = type.params.size();
  // Arguments of another type are converted as the tagged interpreter reads them.
  for (std::size_t i = 0; i < n; ++i) {
    switch (type.params[i]) {
      case ValType::I32: fp[i] = as_i32(args[i]); break;
      case ValType::I64: fp[i] = as_i64(args[i]); break;
      case ValType::F32: fp[i] = as_f32_bits(args[i]); break;
      case ValType::F64: fp[i] = as_f64_bits(args[i]); break;
    }
  }
  // The list of local types includes the parameters, so only the declared locals are cleared. With
  // 2 parameters and 5 locals in all, slots 2 to 4 are zeroed. Operand slots beyond them keep
  // their leftovers.
  std::memset(fp + n, 0, (c.local_types.size() - n) * sizeof(std::uint64_t));
  a.top = at + c.frame_slots;
  if (charge()) {
    a.top = at;
    return fail(STEP_LIMIT_MESSAGE);
  }
  auto ran = run_fast(c, fp);
  a.top = at;
  if (!ran) return ran;
  // A register-form function leaves its results from the first slot of its frame on. They can
  // still be read although the frame has been released, because nothing else uses the arena in
  // between.
  for (std::size_t i = 0; i < type.results.size(); ++i) out.push_back(typed(type.results[i], fp[i]));
  (void)f;
  return {};
}

// A call from register-form code: the arguments are in the caller's slots from
// fp[0] on, and the results go to the same place.
Result<void> Runner::foreign_call(const FuncRef& ref, std::vector<Val>& stack) {
  const std::size_t n = ref.sig->params.size();
  if (stack.size() < n) return fail("wasm: call_indirect stack underflow");
  std::vector<Val> args(stack.end() - static_cast<std::ptrdiff_t>(n), stack.end());
  stack.resize(stack.size() - n);
  // The callback is held per thread and starts empty. Without one there is no way to reach the
  // other instance, so the call fails and does not fall back to a function of this one.
  const ForeignFn& answer = foreign_calls();
  if (!answer) return fail("wasm: call_indirect: no such instance");
  const std::size_t caller_values = stack.size();
  live_values += caller_values;
  auto results = answer(ref, std::move(args));
  live_values -= caller_values;
  if (!results) return std::unexpected(std::move(results.error()));
  stack.insert(stack.end(), results->begin(), results->end());
  return {};
}

// The register-form counterpart of foreign_call. Arguments are read from the slots at fp, given
// tags from the signature, and the results are written back over them. A result the other side did
// not supply is written as 0, so no leftover argument is taken for a result.
Result<void> Runner::fast_foreign_call(const FuncRef& ref, std::uint64_t* fp) {
  const FuncType& sig = *ref.sig;
  const ForeignFn& answer = foreign_calls();
  if (!answer) return fail("wasm: call_indirect: no such instance");
  std::vector<Val> args(sig.params.size());
  for (std::size_t i = 0; i < args.size(); ++i) args[i] = typed(sig.params[i], fp[i]);
  SlotArena& a = arena();
  const std::size_t saved = a.top;
  // The other instance's frames go above this one's in the same arena.
  a.top = static_cast<std::size_t>(fp - a.base()) + args.size();
  auto results = answer(ref, std::move(args));
  // Restored before the outcome is looked at, so that a failing call gives its arena space back as
  // well.
  a.top = saved;
  if (!results) return std::unexpected(std::move(results.error()));
  for (std::size_t i = 0; i < sig.results.size(); ++i) fp[i] = i < results->size() ? (*results)[i].bits : 0;
  return {};
}

// Calls a function of this instance from register-form code when the loop of run_fast cannot
// simply go on in it: imports, indirect calls, first calls and tagged bodies. Arguments start at
// fp and the results replace them there, whichever way the function runs.
Result<void> Runner::fast_call(std::uint32_t func_index, std::uint64_t* fp, const fast::Code& caller,
                               const FuncType& sig) {
  SlotArena& a = arena();
  const std::size_t n = sig.params.size();
  const auto to_tagged = [&] {
    std::vector<Val> args(n);
    for (std::size_t i = 0; i < n; ++i) args[i] = typed(sig.params[i], fp[i]);
    return args;
  };
  const auto write_results = [&](const std::vector<Val>& results) {
    for (std::size_t i = 0; i < sig.results.size(); ++i) fp[i] = i < results.size() ? results[i].bits : 0;
  };
  (void)caller;
  if (func_index < inst.module.imported_funcs) {
    const std::size_t saved = a.top;
    // Script code called from here may enter WebAssembly again above this frame.
    a.top = static_cast<std::size_t>(fp - a.base()) + n;
    auto results = imports(func_index, to_tagged());
    a.top = saved;
    if (!results) return std::unexpected(std::move(results.error()));
    write_results(*results);
    return {};
  }
  const Func* f = inst.module.find_func(func_index);
  if (!f) return fail("wasm: bad func index");
  if (below_stack_floor(stack_floor())) return fail(CALL_STACK_EXHAUSTED);
  if (const fast::Code* c = compiled(*f, sig)) {
    // One step per call, as the tagged interpreter counts it on entry.
    if (charge()) return fail(STEP_LIMIT_MESSAGE);
    // The callee's frame begins at the arguments themselves, so they become its first locals
    // without being copied. Only the declared locals after them need clearing.
    const std::size_t at = static_cast<std::size_t>(fp - a.base());
    if (c->frame_slots > MAX_FRAME_VALUES - at) return fail(CALL_STACK_EXHAUSTED);
    std::memset(fp + n, 0, (c->local_types.size() - n) * sizeof(std::uint64_t));
    const std::size_t saved = a.top;
    a.top = at + c->frame_slots;
    // The callee has already moved its results to the start of its frame, which is the place the
    // caller reads, so nothing is written here.
    auto ran = run_fast(*c, fp);
    a.top = saved;
    return ran;
  }
  // A body that runs tagged.
  const std::size_t saved = a.top;
  a.top = static_cast<std::size_t>(fp - a.base()) + n;
  FrameLease lease(*this);
  std::vector<Val> args = to_tagged();
  lease.bufs().locals.assign(args.begin(), args.end());
  std::vector<Val> results;
  // No step is charged on this path before the call, since enter charges one itself; charging here
  // too would count the call twice.
  auto ran = enter(*f, sig, lease.bufs(), results);
  a.top = saved;
  if (!ran) return ran;
  write_results(results);
  return {};
}

// The numeric instructions of the register form, each as X(opcode, expression)
// over the operands x and y; one list serves both the dispatch table and the
// code of the instructions, so the two cannot drift apart.
#define FAST_I32_OPS(X)                                                  \
  X(0x46, x == y)                                                        \
  X(0x47, x != y)                                                        \
  X(0x48, static_cast<std::int32_t>(x) < static_cast<std::int32_t>(y))   \
  X(0x49, x < y)                                                         \
  X(0x4A, static_cast<std::int32_t>(x) > static_cast<std::int32_t>(y))   \
  X(0x4B, x > y)                                                         \
  X(0x4C, static_cast<std::int32_t>(x) <= static_cast<std::int32_t>(y))  \
  X(0x4D, x <= y)                                                        \
  X(0x4E, static_cast<std::int32_t>(x) >= static_cast<std::int32_t>(y))  \
  X(0x4F, x >= y)                                                        \
  X(0x6A, x + y)                                                         \
  X(0x6B, x - y)                                                         \
  X(0x6C, x * y)                                                         \
  X(0x71, x & y)                                                         \
  X(0x72, x | y)                                                         \
  X(0x73, x ^ y)                                                         \
  X(0x74, x << (y & 31))                                                 \
  X(0x75, static_cast<std::int32_t>(x) >> (y & 31))                      \
  X(0x76, x >> (y & 31))                                                 \
  X(0x77, std::rotl(x, static_cast<int>(y & 31)))                        \
  X(0x78, std::rotr(x, static_cast<int>(y & 31)))
// An entry is a plain expression with no way to report an error, so only operations that cannot
// trap belong in this list. The divisions and remainders, opcodes 0x7F to 0x82 in WebAssembly, are
// absent. Counts of shifts and rotations are masked to 6 bits, so a shift by 65 moves one bit.
#define FAST_I64_OPS(X)                                                  \
  X(0x7C, x + y)                                                         \
  X(0x7D, x - y)                                                         \
  X(0x7E, x * y)                                                         \
  X(0x83, x & y)                                                         \
  X(0x84, x | y)                                                         \
  X(0x85, x ^ y)                                                         \
  X(0x86, x << (y & 63))                                                 \
  X(0x87, static_cast<std::uint64_t>(static_cast<std::int64_t>(x) >> (y & 63))) \
  X(0x88, x >> (y & 63))                                                 \
  X(0x89, std::rotl(x, static_cast<int>(y & 63)))                        \
  X(0x8A, std::rotr(x, static_cast<int>(y & 63)))
// Comparisons: X(opcode, operand type, reading of a slot, expression).
#define FAST_CMP_OPS(X)                                                  \
  X(0x51, std::uint64_t, u64, x == y)                                    \
  X(0x52, std::uint64_t, u64, x != y)                                    \
  X(0x53, std::int64_t, i64s, x < y)                                     \
  X(0x54, std::uint64_t, u64, x < y)                                     \
  X(0x55, std::int64_t, i64s, x > y)                                     \
  X(0x56, std::uint64_t, u64, x > y)                                     \
  X(0x57, std::int64_t, i64s, x <= y)                                    \
  X(0x58, std::uint64_t, u64, x <= y)                                    \
  X(0x59, std::int64_t, i64s, x >= y)                                    \
  X(0x5A, std::uint64_t, u64, x >= y)                                    \
  X(0x5B, float, f32, x == y)                                            \
  X(0x5C, float, f32, x != y)                                            \
  X(0x5D, float, f32, x < y)                                             \
  X(0x5E, float, f32, x > y)                                             \
  X(0x5F, float, f32, x <= y)                                            \
  X(0x60, float, f32, x >= y)                                            \
  X(0x61, double, f64, x == y)                                           \
  X(0x62, double, f64, x != y)                                           \
  X(0x63, double, f64, x < y)                                            \
  X(0x64, double, f64, x > y)                                            \
  X(0x65, double, f64, x <= y)                                           \
  X(0x66, double, f64, x >= y)
// Float division cannot trap: dividing by zero gives an infinity or NaN, so it can stand in these
// lists where integer division cannot.
#define FAST_F32_OPS(X) X(0x92, x + y) X(0x93, x - y) X(0x94, x * y) X(0x95, x / y)
#define FAST_F64_OPS(X) X(0xA0, x + y) X(0xA1, x - y) X(0xA2, x * y) X(0xA3, x / y)
// One-operand instructions: X(opcode, statement) over the operand slot v.
#define FAST_UNARY_OPS(X)                                                                       \
  X(0x45, fp[pi->d] = static_cast<std::uint32_t>(v) == 0 ? 1u : 0u)                             \
  X(0x50, fp[pi->d] = v == 0 ? 1u : 0u)                                                         \
  X(0x99, fp[pi->d] = v & 0x7FFFFFFFFFFFFFFFull)                                                \
  X(0x9A, fp[pi->d] = v ^ 0x8000000000000000ull)                                                \
  X(0x9F, FAST_PUT_F64(std::sqrt(FAST_F64(v))))                                                 \
  X(0xA7, fp[pi->d] = static_cast<std::uint32_t>(v))                                            \
  X(0xAC, fp[pi->d] = static_cast<std::uint64_t>(static_cast<std::int64_t>(i32s(v))))           \
  X(0xAD, fp[pi->d] = u32(v))                                                                   \
  X(0xB2, FAST_PUT_F32(static_cast<float>(i32s(v))))                                            \
  X(0xB6, FAST_PUT_F32(static_cast<float>(FAST_F64(v))))                                        \
  X(0xB7, FAST_PUT_F64(static_cast<double>(i32s(v))))                                           \
  X(0xB8, FAST_PUT_F64(static_cast<double>(u32(v))))                                            \
  X(0xB9, FAST_PUT_F64(static_cast<double>(i64s(v))))                                           \
  X(0xBB, FAST_PUT_F64(static_cast<double>(FAST_F32(v))))                                       \
  X(0xBC, fp[pi->d] = static_cast<std::uint32_t>(v))                                            \
  X(0xBE, fp[pi->d] = static_cast<std::uint32_t>(v))                                            \
  X(0xBD, fp[pi->d] = v)                                                                        \
  X(0xBF, fp[pi->d] = v)                                                                        \
  X(0xC0, fp[pi->d] = static_cast<std::uint32_t>(static_cast<std::int8_t>(v)))                  \
  X(0xC1, fp[pi->d] = static_cast<std::uint32_t>(static_cast<std::int16_t>(v)))                 \
  X(0xC2, fp[pi->d] = static_cast<std::uint64_t>(static_cast<std::int8_t>(v)))                  \
  X(0xC3, fp[pi->d] = static_cast<std::uint64_t>(static_cast<std::int16_t>(v)))                 \
  X(0xC4, fp[pi->d] = static_cast<std::uint64_t>(static_cast<std::int32_t>(v)))
// i32 comparisons fused with a conditional jump: X(opcode, operand type, expression).
#define FAST_BR_OPS(X)                                                   \
  X(0x46, std::uint32_t, x == y)                                         \
  X(0x47, std::uint32_t, x != y)                                         \
  X(0x48, std::int32_t, x < y)                                           \
  X(0x49, std::uint32_t, x < y)                                          \
  X(0x4A, std::int32_t, x > y)                                           \
  X(0x4B, std::uint32_t, x > y)                                          \
  X(0x4C, std::int32_t, x <= y)                                          \
  X(0x4D, std::uint32_t, x <= y)                                         \
  X(0x4E, std::int32_t, x >= y)                                          \
  X(0x4F, std::uint32_t, x >= y)

// Only the low half of the slot is read, so the upper half does not affect the result.
#define FAST_F32(x) std::bit_cast<float>(static_cast<std::uint32_t>(x))
#define FAST_F64(x) std::bit_cast<double>(x)
// The bits go through an unsigned 32-bit value, which leaves the upper half of the slot zero. The
// cast to float first makes sure the result is rounded to single precision before its bits are
// taken.
#define FAST_PUT_F32(v) fp[pi->d] = std::bit_cast<std::uint32_t>(static_cast<float>(v))
#define FAST_PUT_F64(v) fp[pi->d] = std::bit_cast<std::uint64_t>(static_cast<double>(v))
// Each instruction ends by jumping straight to the code of the next one.
#define FAST_NEXT()                                                    \
  do {                                                                 \
    pi = ip++;                                                         \
    goto* static_cast<void*>(static_cast<char*>(&&bad) + pi->h);      \
  } while (0)
// One step; past the limit, the budget (which may renew) says whether to stop.
#define FAST_CHARGE() \
  (++steps > limit_ && (*counter = steps, stop = charge_over(), steps = *counter, stop))
// Every way out of the loop writes the step count back.
#define FAST_OUT(...)  \
  do {                 \
    *counter = steps;  \
    return __VA_ARGS__; \
  } while (0)
// Around a call out of the loop: the thread learns the loop's return-stack
// top and step count, and the loop takes the step count back after.
#define FAST_LEAVE()                                             \
  do {                                                           \
    returns.top = static_cast<std::size_t>(rsp - frames);        \
    *counter = steps;                                            \
  } while (0)
// Code called from the loop charges the same counter, so its steps would be forgotten if the local
// count were kept. Pairs with FAST_LEAVE, which must come before the call.
#define FAST_BACK() (steps = *counter)
// Jump targets are counted from the jumping instruction (the loop keeps no
// pointer to the start of the running function's code); a target at or
// before the jump is a backward branch.
#define FAST_JUMP(offset)                                             \
  do {                                                                \
    const fast::FInstr* to = pi + (offset);                           \
    if (to <= pi && FAST_CHARGE()) FAST_OUT(fail(STEP_LIMIT_MESSAGE)); \
    ip = to;                                                          \
  } while (0)
// The effective address of a load or store: the address slot plus the
// folded constant in 32 bits, plus the offset in 64.
#define FAST_EA(k, offset) (std::uint64_t{static_cast<std::uint32_t>(fp[pi->a] + (k))} + (offset))

// Each i32 operation exists twice, once with both operands in slots and once with the second
// operand held in the instruction, so two table entries are filled.
#define FAST_LABEL_I32(opc, expr) \
  TABLE[fast::num_code(opc)] = &&num_##opc; \
  TABLE[fast::imm_code(opc)] = &&imm_##opc;
// Takes the opcode and ignores the rest, so one macro serves lists whose entries have two fields
// and the comparison list, whose entries have four.
#define FAST_LABEL_NUM(opc, ...) TABLE[fast::num_code(opc)] = &&num_##opc;
// Four forms of each fused comparison: second operand from a slot or from the instruction, and a
// jump when it holds or when it does not. The negated forms save a separate instruction for jumps
// on a false condition.
#define FAST_LABEL_BR(opc, T, expr)           \
  TABLE[fast::br_code(opc)] = &&br_##opc;     \
  TABLE[fast::bri_code(opc)] = &&bri_##opc;   \
  TABLE[fast::nbr_code(opc)] = &&nbr_##opc;   \
  TABLE[fast::nbri_code(opc)] = &&nbri_##opc;

// The operands are named x and y because the expressions in the operation lists use those names. A
// comparison gives 0 or 1 through the same cast that keeps the arithmetic to 32 bits.
#define FAST_CODE_I32(opc, expr)                                                     \
  num_##opc : {                                                                      \
    const std::uint32_t x = static_cast<std::uint32_t>(fp[pi->a]);                   \
    const std::uint32_t y = static_cast<std::uint32_t>(fp[pi->b]);                   \
    fp[pi->d] = static_cast<std::uint32_t>(expr);                                    \
    FAST_NEXT();                                                                     \
  }                                                                                  \
  imm_##opc : {                                                                      \
    const std::uint32_t x = static_cast<std::uint32_t>(fp[pi->a]);                   \
    const std::uint32_t y = static_cast<std::uint32_t>(pi->imm);                     \
    fp[pi->d] = static_cast<std::uint32_t>(expr);                                    \
    FAST_NEXT();                                                                     \
  }
#define FAST_CODE_I64(opc, expr)                                                     \
  num_##opc : {                                                                      \
    const std::uint64_t x = fp[pi->a], y = fp[pi->b];                                \
    fp[pi->d] = (expr);                                                              \
    FAST_NEXT();                                                                     \
  }
// The operand type decides the meaning of the comparison: the same slots are read as signed,
// unsigned, float or double by the conversion named in the list. With a NaN operand, every float
// comparison but the inequality gives 0.
#define FAST_CODE_CMP(opc, T, conv, expr)                                            \
  num_##opc : {                                                                      \
    const T x = conv(fp[pi->a]), y = conv(fp[pi->b]);                                \
    fp[pi->d] = (expr) ? 1u : 0u;                                                    \
    FAST_NEXT();                                                                     \
  }
#define FAST_CODE_F32(opc, expr)                                                     \
  num_##opc : {                                                                      \
    const float x = FAST_F32(fp[pi->a]), y = FAST_F32(fp[pi->b]);                    \
    FAST_PUT_F32(expr);                                                              \
    FAST_NEXT();                                                                     \
  }
#define FAST_CODE_F64(opc, expr)                                                     \
  num_##opc : {                                                                      \
    const double x = FAST_F64(fp[pi->a]), y = FAST_F64(fp[pi->b]);                   \
    FAST_PUT_F64(expr);                                                              \
    FAST_NEXT();                                                                     \
  }
// Copies the operand before the statement writes its result, so the source and destination may be
// the same slot.
#define FAST_CODE_UNARY(opc, stmt)                                                   \
  num_##opc : {                                                                      \
    const std::uint64_t v = fp[pi->a];                                               \
    stmt;                                                                            \
    FAST_NEXT();                                                                     \
  }
// The destination field carries the jump distance here, read as signed, since a fused comparison
// stores no result. FAST_JUMP sets the next instruction and FAST_NEXT goes there; when the jump is
// not taken, the next instruction is already the following one. The negated forms test the
// opposite of the whole expression.
#define FAST_CODE_BR(opc, T, expr)                                                   \
  br_##opc : {                                                                       \
    const T x = static_cast<T>(fp[pi->a]), y = static_cast<T>(fp[pi->b]);            \
    if (expr) FAST_JUMP(static_cast<std::int32_t>(pi->d));                                                      \
    FAST_NEXT();                                                                     \
  }                                                                                  \
  bri_##opc : {                                                                      \
    const T x = static_cast<T>(fp[pi->a]), y = static_cast<T>(pi->imm);              \
    if (expr) FAST_JUMP(static_cast<std::int32_t>(pi->d));                                                      \
    FAST_NEXT();                                                                     \
  }                                                                                  \
  nbr_##opc : {                                                                      \
    const T x = static_cast<T>(fp[pi->a]), y = static_cast<T>(fp[pi->b]);            \
    if (!(expr)) FAST_JUMP(static_cast<std::int32_t>(pi->d));                                                   \
    FAST_NEXT();                                                                     \
  }                                                                                  \
  nbri_##opc : {                                                                     \
    const T x = static_cast<T>(fp[pi->a]), y = static_cast<T>(pi->imm);              \
    if (!(expr)) FAST_JUMP(static_cast<std::int32_t>(pi->d));                                                   \
    FAST_NEXT();                                                                     \
  }

// Runs register-form code from its first instruction with its frame at fp.
// Direct calls of defined functions already in register form do not recurse:
// the caller's place goes on the runner's return stack and the loop goes on
// in the callee, so such a call costs a few stores. Every instruction ends by
// jumping straight to the next one's code (its offset in the instruction).
Result<void> Runner::run_fast(const fast::Code& entry, std::uint64_t* fp) {
  // The label addresses are known only inside this function, so the table has to be filled here,
  // and compiled calls in once without a frame for that purpose.
  static void* TABLE[256];
  static std::atomic<bool> table_ready{false};
  // The acquire load pairs with the release store at the end of the block: a thread that sees the
  // flag set also sees the filled tables. The flag is tested again under the lock, so that of
  // several threads arriving together only one fills them.
  if (!table_ready.load(std::memory_order_acquire)) {
    static std::mutex table_lock;
    const std::lock_guard<std::mutex> hold(table_lock);
    if (!table_ready.load(std::memory_order_relaxed)) {
      // Every entry starts at the error label, so an operation number without code of its own
      // reports an error instead of jumping to an undefined place.
      for (void*& t : TABLE) t = &&bad;
      TABLE[static_cast<std::uint16_t>(fast::FOp::Unreachable)] = &&unreachable;
      TABLE[static_cast<std::uint16_t>(fast::FOp::Jump)] = &&jump;
      TABLE[static_cast<std::uint16_t>(fast::FOp::JumpIfZero)] = &&jump_if_zero;
      TABLE[static_cast<std::uint16_t>(fast::FOp::JumpIfNonZero)] = &&jump_if_non_zero;
      TABLE[static_cast<std::uint16_t>(fast::FOp::BrTable)] = &&br_table;
      TABLE[static_cast<std::uint16_t>(fast::FOp::Copy)] = &&copy;
      TABLE[static_cast<std::uint16_t>(fast::FOp::Const)] = &&constant;
      TABLE[static_cast<std::uint16_t>(fast::FOp::Return)] = &&ret;
      TABLE[static_cast<std::uint16_t>(fast::FOp::Call)] = &&call;
      TABLE[static_cast<std::uint16_t>(fast::FOp::CallIndirect)] = &&call_indirect;
      TABLE[static_cast<std::uint16_t>(fast::FOp::GlobalGet)] = &&global_get;
      TABLE[static_cast<std::uint16_t>(fast::FOp::GlobalSet)] = &&global_set;
      TABLE[static_cast<std::uint16_t>(fast::FOp::Load)] = &&load;
      TABLE[static_cast<std::uint16_t>(fast::FOp::Store)] = &&store;
      TABLE[static_cast<std::uint16_t>(fast::FOp::StoreConst)] = &&store_const;
      TABLE[static_cast<std::uint16_t>(fast::FOp::MemorySize)] = &&memory_size;
      TABLE[static_cast<std::uint16_t>(fast::FOp::MemoryGrow)] = &&memory_grow;
      TABLE[static_cast<std::uint16_t>(fast::FOp::Select)] = &&select;
      TABLE[static_cast<std::uint16_t>(fast::FOp::NumGeneric)] = &&num_generic;
      TABLE[static_cast<std::uint16_t>(fast::FOp::MiscGeneric)] = &&misc_generic;
      TABLE[static_cast<std::uint16_t>(fast::FOp::Load32)] = &&load32;
      TABLE[static_cast<std::uint16_t>(fast::FOp::Load64)] = &&load64;
      TABLE[static_cast<std::uint16_t>(fast::FOp::Load8U)] = &&load8u;
      TABLE[static_cast<std::uint16_t>(fast::FOp::Load8S)] = &&load8s;
      TABLE[static_cast<std::uint16_t>(fast::FOp::Store32)] = &&store32;
      TABLE[static_cast<std::uint16_t>(fast::FOp::Store64)] = &&store64;
      TABLE[static_cast<std::uint16_t>(fast::FOp::Store8)] = &&store8;
      TABLE[static_cast<std::uint16_t>(fast::FOp::StoreConst32)] = &&store_const32;
      TABLE[static_cast<std::uint16_t>(fast::FOp::StoreConst64)] = &&store_const64;
      TABLE[static_cast<std::uint16_t>(fast::FOp::StoreConst8)] = &&store_const8;
      FAST_I32_OPS(FAST_LABEL_I32)
      FAST_I64_OPS(FAST_LABEL_NUM)
      FAST_CMP_OPS(FAST_LABEL_NUM)
      FAST_F32_OPS(FAST_LABEL_NUM)
      FAST_F64_OPS(FAST_LABEL_NUM)
      FAST_UNARY_OPS(FAST_LABEL_NUM)
      FAST_BR_OPS(FAST_LABEL_BR)
      for (std::size_t i = 0; i < 256; ++i)
        DISPATCH[i] = static_cast<std::int32_t>(static_cast<char*>(TABLE[i]) - static_cast<char*>(&&bad));
      table_ready.store(true, std::memory_order_release);
    }
  }
  // Called without a frame only to make the table.
  if (!fp) return {};

  // ip names the next instruction and pi the one being run. Jumps are counted from pi, and a call
  // saves ip, which already points past it.
  const fast::FInstr* ip = entry.code.data();
  const fast::FInstr* pi = nullptr;
  // The memory's address and size are kept in locals for speed. They go stale when the memory
  // grows, so each instruction that can lead to growth must end with reload.
  std::uint8_t* mem = inst.mem->bytes.data();
  std::uint64_t mem_size = inst.mem->bytes.size();
  // The defined functions, for the direct calls to find their register form.
  const Func* const funcs = inst.module.funcs.data();
  // Direct calls check their room against this end from their own frame pointer, because they do
  // not move the arena's top.
  std::uint64_t* const arena_end = arena().base() + MAX_FRAME_VALUES;
  // The step count and the return stack's top are kept in locals of the loop
  // (never addressed, so that they can stay in registers): the count is
  // written back before anything outside the loop can read it (a call out, a
  // stop, every way out of the run, through FAST_OUT) and read back after a
  // call out; the thread's return stack learns its top before a call out,
  // which may run register-form code of its own above it. Without a budget
  // the count runs against a limit that is never reached.
  std::uint64_t no_budget = 0;
  // Without a budget the count goes to a local, so the loop needs no test for a missing counter.
  // After a renewal only the count is read again; the limit stays as taken here.
  std::uint64_t* const counter = budget.steps ? budget.steps : &no_budget;
  const std::uint64_t limit_ = budget.steps ? budget.limit : UINT64_MAX;
  std::uint64_t steps = *counter;
  bool stop = false;
  ReturnStack& returns = return_stack();
  Return* const frames = returns.base();
  // Runs can nest on one thread through imports and indirect calls. This run's entries start where
  // the enclosing run's end, and coming back down to this mark means that the entry function
  // itself returns.
  const std::size_t base_depth = returns.top;
  Return* const rs_base = frames + base_depth;
  Return* const rs_end = frames + MAX_DIRECT_FRAMES;
  Return* rsp = rs_base;
  // The frames this run entered are dropped on every way out.
  struct Unwind {
    // Needed because FAST_LEAVE raises the shared top before calls out, and nothing else lowers it
    // again. A destructor does so for the error exits as well as for the normal return.
    ReturnStack& returns;
    std::size_t depth;
    ~Unwind() { returns.top = depth; }
  } unwind{returns, base_depth};
  const auto reload = [&] {
    mem = inst.mem->bytes.data();
    mem_size = inst.mem->bytes.size();
  };
  // Narrows to 32 bits before taking the sign, so a slot holding 0x00000000FFFFFFFF reads as -1
  // and not as 4294967295.
  const auto i32s = [](std::uint64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); };
  const auto i64s = [](std::uint64_t v) { return static_cast<std::int64_t>(v); };
  const auto u32 = [](std::uint64_t v) { return static_cast<std::uint32_t>(v); };
  const auto u64 = [](std::uint64_t v) { return v; };
  const auto f32 = [](std::uint64_t v) { return FAST_F32(v); };
  const auto f64 = [](std::uint64_t v) { return FAST_F64(v); };
  (void)u64;

  FAST_NEXT();

bad:
  FAST_OUT(fail("wasm: bad register-form instruction"));
unreachable:
  FAST_OUT(fail("wasm: unreachable"));
jump:
  // The distance is signed although it is stored in an unsigned field. FAST_JUMP charges a step
  // when the target is at or before this instruction, which is what bounds a loop that makes no
  // calls.
  FAST_JUMP(static_cast<std::int64_t>(pi->imm));
  FAST_NEXT();
jump_if_zero:
  if (static_cast<std::uint32_t>(fp[pi->a]) == 0) FAST_JUMP(static_cast<std::int64_t>(pi->imm));
  FAST_NEXT();
jump_if_non_zero:
  if (static_cast<std::uint32_t>(fp[pi->a]) != 0) FAST_JUMP(static_cast<std::int64_t>(pi->imm));
  FAST_NEXT();
br_table: {
  const std::uint64_t i = static_cast<std::uint32_t>(fp[pi->a]);
  // The entries follow the instruction, each a jump (the default last).
  const fast::FInstr* const e = pi + 1 + std::min<std::uint64_t>(i, pi->imm - 1);
  // The chosen entry's distance counts from the entry itself, not from the table instruction, so
  // the entry is used as the base.
  ip = e + static_cast<std::int64_t>(e->imm);
  FAST_NEXT();
}
copy:
  fp[pi->d] = fp[pi->a];
  FAST_NEXT();
constant:
  fp[pi->d] = pi->imm;
  FAST_NEXT();
ret: {
  // Moves the results to the start of the frame, where the caller finds them in place of its
  // arguments. Copying upward from the first one is right even when the ranges overlap, because
  // the destination lies below the source. Results already at slot 0 need no copying.
  for (std::uint32_t i = 0; pi->a != 0 && i < pi->b; ++i) fp[i] = fp[pi->a + i];
  // With no caller left in this run the function entered by run_fast has ended, and control goes
  // back to the C++ caller. Otherwise the loop goes on after the call in the caller's frame.
  if (rsp == rs_base) FAST_OUT({});
  --rsp;
  ip = rsp->ip;
  fp = rsp->fp;
  FAST_NEXT();
}
call: {
  // A call of a defined function already in register form goes on in this
  // loop; imports, first calls and tagged bodies take the general path.
  // The translation gave a defined function's place, or past the end.
  if (const fast::Code* const callee = pi->a != UINT32_MAX ? funcs[pi->a].fast.get() : nullptr) {
    // The caller has put the arguments at the place where the callee's frame begins, so they are
    // its first locals already. The two frames overlap there on purpose.
    std::uint64_t* const callee_fp = fp + pi->d;
    // Tests the room for the callee's slots and for one more return entry before anything is
    // stored. Recursion through direct calls uses no native stack, so these two bounds are what
    // stop it, along with the step limit.
    if (callee->frame_slots > static_cast<std::size_t>(arena_end - callee_fp) || rsp == rs_end)
      FAST_OUT(fail(CALL_STACK_EXHAUSTED));
    if (FAST_CHARGE()) FAST_OUT(fail(STEP_LIMIT_MESSAGE));
    // The declared locals start at zero: up to two are stored directly
    // (a frame has at least two slots past its locals, so the stores stay
    // in it), since a library call per call costs more than the stores.
    const std::uint32_t first = callee->param_count, locals = callee->local_count - callee->param_count;
    if (locals <= 2) {
      callee_fp[first] = 0;
      callee_fp[first + 1] = 0;
    } else {
      std::memset(callee_fp + first, 0, locals * sizeof(std::uint64_t));
    }
    *rsp++ = {ip, fp};
    ip = callee->code.data();
    fp = callee_fp;
    FAST_NEXT();
  }
  // Reached for a function not yet translated too. fast_call translates it and stores the code in
  // the function, so the next time this instruction runs it can take the short way above.
  auto sig = sig_ptr(inst, pi->b);
  if (!sig) FAST_OUT(std::unexpected(std::move(sig.error())));
  FAST_LEAVE();
  auto ok = fast_call(pi->b, fp + pi->d, entry, **sig);
  FAST_BACK();
  if (!ok) FAST_OUT(ok);
  // The called function or the host may have grown the memory, which can move its bytes. The local
  // pointer must be renewed before the next load or store.
  reload();
  FAST_NEXT();
}
call_indirect: {
  const std::uint32_t i = static_cast<std::uint32_t>(fp[pi->a]);
  const auto& elems = inst.table->elems;
  if (i >= elems.size() || elems[i].empty()) FAST_OUT(fail("wasm: call_indirect: table slot out of range"));
  const FuncType* expected = inst.module.type_at(pi->b);
  if (!expected) FAST_OUT(fail("wasm: bad type index " + std::to_string(pi->b)));
  const FuncRef& ref = elems[i];
  if (!ref.sig || ref.sig->params != expected->params || ref.sig->results != expected->results)
    FAST_OUT(fail("wasm: call_indirect: signature mismatch"));
  // Another instance's function index means nothing in this module, so the owner has to be
  // compared before the index is used. The reference is passed as a copy, because the call may
  // change the table slot and its signature is still needed for the results.
  if (ref.owner != inst.uid) {
    FAST_LEAVE();
    auto ok = fast_foreign_call(FuncRef(ref), fp + pi->d);
    FAST_BACK();
    if (!ok) FAST_OUT(ok);
    reload();
    FAST_NEXT();
  }
  auto sig = sig_ptr(inst, ref.func);
  if (!sig) FAST_OUT(std::unexpected(std::move(sig.error())));
  FAST_LEAVE();
  // Indirect calls go through fast_call even when the target has register form, so each one nests
  // a new run_fast on the native stack. That is why fast_call checks the stack floor.
  auto ok = fast_call(ref.func, fp + pi->d, entry, **sig);
  FAST_BACK();
  if (!ok) FAST_OUT(ok);
  reload();
  FAST_NEXT();
}
global_get:
  // Only the bits are moved, and the store below leaves the cell's type tag alone. Tagged code and
  // linked instances sharing the cell therefore still see the type it was created with.
  fp[pi->d] = inst.globals[pi->b]->bits;
  FAST_NEXT();
global_set:
  inst.globals[pi->b]->bits = fp[pi->a];
  FAST_NEXT();
load: {
  static constexpr std::uint8_t WIDTH[] = {4, 8, 4, 8, 1, 1, 2, 2, 1, 1, 2, 2, 4, 4};
  // The base and the folded constant wrap at 32 bits, as the addition in the program would, and
  // the offset does not: a base of 0xFFFFFFFC with a constant of 8 gives 4, and an offset of 16
  // then gives 20.
  const std::uint64_t ea = FAST_EA(pi->b, pi->imm);
  if (ea + WIDTH[pi->code - 0x28] > mem_size) FAST_OUT(fail("wasm: memory load out of bounds"));
  const std::uint8_t* p = mem + ea;
  switch (pi->code) {
    case 0x2E: case 0x32: case 0x2F: case 0x33: {
      std::uint16_t v;
      std::memcpy(&v, p, 2);
      // Extension to i32 stops at 32 bits and extension to i64 fills the slot: the stored value
      // 0x8000 gives 0xFFFF8000 in the first case, 0xFFFFFFFFFFFF8000 in the second, and 0x8000
      // unsigned.
      if (pi->code == 0x2E) fp[pi->d] = static_cast<std::uint32_t>(static_cast<std::int16_t>(v));
      else if (pi->code == 0x32) fp[pi->d] = static_cast<std::uint64_t>(static_cast<std::int16_t>(v));
      else fp[pi->d] = v;
      break;
    }
    case 0x30: fp[pi->d] = static_cast<std::uint64_t>(static_cast<std::int8_t>(*p)); break;
    case 0x34: case 0x35: {
      std::uint32_t v;
      std::memcpy(&v, p, 4);
      fp[pi->d] = pi->code == 0x34 ? static_cast<std::uint64_t>(static_cast<std::int32_t>(v)) : v;
      break;
    }
    // The widths table covers opcodes that have instructions of their own, such as the plain
    // 32-bit and 64-bit loads. They are not expected under this label and are refused.
    default: FAST_OUT(fail("wasm: bad register-form instruction"));
  }
  FAST_NEXT();
}
load32: {
  const std::uint64_t ea = FAST_EA(pi->b, pi->imm);
  if (ea + 4 > mem_size) FAST_OUT(fail("wasm: memory load out of bounds"));
  std::uint32_t v;
  std::memcpy(&v, mem + ea, 4);
  // Goes through a 32-bit variable so that the whole slot is written. Copying four bytes straight
  // into the slot would leave its old upper half in place.
  fp[pi->d] = v;
  FAST_NEXT();
}
load64: {
  const std::uint64_t ea = FAST_EA(pi->b, pi->imm);
  if (ea + 8 > mem_size) FAST_OUT(fail("wasm: memory load out of bounds"));
  std::memcpy(&fp[pi->d], mem + ea, 8);
  FAST_NEXT();
}
load8u: {
  const std::uint64_t ea = FAST_EA(pi->b, pi->imm);
  // For a single byte this is the same test as address plus one beyond the size. The 8-bit loads
  // and stores all use it.
  if (ea >= mem_size) FAST_OUT(fail("wasm: memory load out of bounds"));
  fp[pi->d] = mem[ea];
  FAST_NEXT();
}
load8s: {
  const std::uint64_t ea = FAST_EA(pi->b, pi->imm);
  if (ea >= mem_size) FAST_OUT(fail("wasm: memory load out of bounds"));
  fp[pi->d] = static_cast<std::uint32_t>(static_cast<std::int8_t>(mem[ea]));
  FAST_NEXT();
}
store: {
  // The 16-bit stores; the others have their own instructions.
  const std::uint64_t ea = FAST_EA(pi->d, pi->imm);
  if (ea + 2 > mem_size) FAST_OUT(fail("wasm: memory store out of bounds"));
  std::memcpy(mem + ea, &fp[pi->b], 2);  // little-endian: the low bytes
  FAST_NEXT();
}
store32: {
  const std::uint64_t ea = FAST_EA(pi->d, pi->imm);
  if (ea + 4 > mem_size) FAST_OUT(fail("wasm: memory store out of bounds"));
  // The value is narrowed before it is copied, so the bytes written do not depend on what the
  // upper half of the slot holds.
  const std::uint32_t v = static_cast<std::uint32_t>(fp[pi->b]);
  std::memcpy(mem + ea, &v, 4);
  FAST_NEXT();
}
store64: {
  const std::uint64_t ea = FAST_EA(pi->d, pi->imm);
  if (ea + 8 > mem_size) FAST_OUT(fail("wasm: memory store out of bounds"));
  std::memcpy(mem + ea, &fp[pi->b], 8);
  FAST_NEXT();
}
store8: {
  const std::uint64_t ea = FAST_EA(pi->d, pi->imm);
  if (ea >= mem_size) FAST_OUT(fail("wasm: memory store out of bounds"));
  mem[ea] = static_cast<std::uint8_t>(fp[pi->b]);
  FAST_NEXT();
}
store_const: {
  // Here the instruction carries the stored value in the field where other stores keep their
  // offset, so the constant and the offset are read from different fields than in the stores
  // above.
  const std::uint64_t ea = FAST_EA(pi->b, pi->d);
  if (ea + 2 > mem_size) FAST_OUT(fail("wasm: memory store out of bounds"));
  std::memcpy(mem + ea, &pi->imm, 2);
  FAST_NEXT();
}
store_const32: {
  const std::uint64_t ea = FAST_EA(pi->b, pi->d);
  if (ea + 4 > mem_size) FAST_OUT(fail("wasm: memory store out of bounds"));
  const std::uint32_t v = static_cast<std::uint32_t>(pi->imm);
  std::memcpy(mem + ea, &v, 4);
  FAST_NEXT();
}
store_const64: {
  const std::uint64_t ea = FAST_EA(pi->b, pi->d);
  if (ea + 8 > mem_size) FAST_OUT(fail("wasm: memory store out of bounds"));
  std::memcpy(mem + ea, &pi->imm, 8);
  FAST_NEXT();
}
store_const8: {
  const std::uint64_t ea = FAST_EA(pi->b, pi->d);
  if (ea >= mem_size) FAST_OUT(fail("wasm: memory store out of bounds"));
  mem[ea] = static_cast<std::uint8_t>(pi->imm);
  FAST_NEXT();
}
memory_size:
  // Uses the local size, which is right only because every instruction that may grow the memory
  // reloads it.
  fp[pi->d] = static_cast<std::uint32_t>(mem_size / PAGE_BYTES);
  FAST_NEXT();
memory_grow: {
  const std::int64_t old = inst.grow(static_cast<std::uint32_t>(fp[pi->a]));
  fp[pi->d] = static_cast<std::uint32_t>(old);
  // Growing may move the bytes to a new allocation, and the bounds checks of later accesses must
  // use the new size.
  reload();
  FAST_NEXT();
}
select:
  // The condition is the third operand, and its slot number is kept in the immediate field. All
  // slots are read before the destination is written, so it may be one of them.
  fp[pi->d] = static_cast<std::uint32_t>(fp[pi->imm]) != 0 ? fp[pi->a] : fp[pi->b];
  FAST_NEXT();
num_generic: {
  // Runs the less common numeric operations on the tagged code's num_op: the operands are copied
  // to a small stack with the types recorded in the instruction, and the result is read back from
  // its top. Reusing one vector avoids an allocation for each instruction.
  scratch.clear();
  scratch.push_back(typed(pi->ta, fp[pi->a]));
  if (pi->imm == 2) scratch.push_back(typed(pi->tb, fp[pi->b]));
  if (auto ok = num_op(scratch, pi->code); !ok) FAST_OUT(ok);
  fp[pi->d] = scratch.back().bits;
  FAST_NEXT();
}
misc_generic: {
  scratch.clear();
  if (pi->code <= 7) {
    scratch.push_back(typed(pi->ta, fp[pi->a]));
    if (auto ok = misc(scratch, pi->code); !ok) FAST_OUT(ok);
    fp[pi->d] = scratch.back().bits;
  } else {
    // Pushed in program order, since misc pops the length first. These operations leave no result
    // and do not resize the memory, so no slot is written and no reload follows.
    scratch.push_back(typed(ValType::I32, fp[pi->a]));
    scratch.push_back(typed(ValType::I32, fp[pi->b]));
    scratch.push_back(typed(ValType::I32, fp[pi->imm]));
    if (auto ok = misc(scratch, pi->code); !ok) FAST_OUT(ok);
  }
  FAST_NEXT();
}
  // Expands each list into the labelled code that the table above points to. A list must be used
  // in both places, because a label without a table entry would not be reached and an entry
  // without a label would not compile.
  FAST_I32_OPS(FAST_CODE_I32)
  FAST_I64_OPS(FAST_CODE_I64)
  FAST_CMP_OPS(FAST_CODE_CMP)
  FAST_F32_OPS(FAST_CODE_F32)
  FAST_F64_OPS(FAST_CODE_F64)
  FAST_UNARY_OPS(FAST_CODE_UNARY)
  FAST_BR_OPS(FAST_CODE_BR)
}

#undef FAST_I32_OPS
#undef FAST_I64_OPS
#undef FAST_CMP_OPS
#undef FAST_F32_OPS
#undef FAST_F64_OPS
#undef FAST_UNARY_OPS
#undef FAST_BR_OPS
#undef FAST_F32
#undef FAST_F64
#undef FAST_PUT_F32
#undef FAST_PUT_F64
#undef FAST_NEXT
#undef FAST_CHARGE
#undef FAST_OUT
#undef FAST_LEAVE
#undef FAST_BACK
#undef FAST_JUMP
#undef FAST_EA
#undef FAST_LABEL_I32
#undef FAST_LABEL_NUM
#undef FAST_LABEL_BR
#undef FAST_CODE_I32
#undef FAST_CODE_I64
#undef FAST_CODE_CMP
#undef FAST_CODE_F32
#undef FAST_CODE_F64
#undef FAST_CODE_UNARY
#undef FAST_CODE_BR

}  // namespace

// Reads any value as an i32. An i64 keeps its low half, so 0x100000005 gives 5. Floats are
// truncated and clamped as signed numbers, so 3.9 gives 3, -1.5 gives 0xFFFFFFFF, 3e9 gives
// 0x7FFFFFFF and NaN gives 0.
std::uint32_t as_i32(const Val& v) {
  switch (v.type) {
    case ValType::I32:
    case ValType::I64: return static_cast<std::uint32_t>(v.bits);
    case ValType::F32: return static_cast<std::uint32_t>(sat_i32(f32_of(v)));
    case ValType::F64: return static_cast<std::uint32_t>(sat_i32(f64_of(v)));
  }
  return 0;
}

std::uint64_t as_i64(const Val& v) {
  switch (v.type) {
    // An i32 is widened with its sign: the bits 0xFFFFFFFF become the 64-bit value -1. Code that
    // needs the unsigned value has to use as_i32.
    case ValType::I32: return static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(v.bits)));
    case ValType::I64: return v.bits;
    case ValType::F32: return static_cast<std::uint64_t>(sat_i64(f32_of(v)));
    case ValType::F64: return static_cast<std::uint64_t>(sat_i64(f64_of(v)));
  }
  return 0;
}

// No numeric conversion happens here: any type but F32, including F64, gives the quiet NaN
// 0x7FC00000. An I32 holding 1 is therefore read as NaN and not as 1.0.
std::uint32_t as_f32_bits(const Val& v) {
  return v.type == ValType::F32 ? static_cast<std::uint32_t>(v.bits) : 0x7FC00000u;
}

// As for f32, every other type gives a quiet NaN, an F32 value included.
std::uint64_t as_f64_bits(const Val& v) { return v.type == ValType::F64 ? v.bits : 0x7FF8000000000000ull; }

// Removes and returns the top value. An empty stack is an error, not undefined behaviour, so
// callers can rely on it instead of testing the depth themselves.
Result<Val> pop(std::vector<Val>& stack) {
  if (stack.empty()) return fail("wasm: stack underflow");
  const Val v = stack.back();
  stack.pop_back();
  return v;
}

Result<std::uint64_t> mem_op(std::vector<Val>& stack, std::uint32_t offset) {
  auto address = pop(stack);
  if (!address) return std::unexpected(std::move(address.error()));
  // Added in 64 bits without wrapping: the two largest 32-bit values give 0x1FFFFFFFE. The sum is
  // not compared with the memory here; the caller must do that with the width of its access.
  return std::uint64_t{as_i32(*address)} + offset;
}

// Prepares the stacks for a branch and returns where to go on. Depth 0 is the innermost label. The
// function body's own label is not in the list, so a depth equal to the number of labels is an
// error here, and run treats that case as a return beforehand.
Result<std::size_t> do_branch(std::vector<Label>& labels, std::vector<Val>& stack, std::uint32_t depth) {
  if (depth >= labels.size()) return fail("wasm: branch depth out of range");
  const std::size_t at = labels.size() - 1 - depth;
  const Label target = labels[at];
  if (stack.size() < target.height + target.arity) return fail("wasm: branch stack underflow");
  if (stack.size() != target.height + target.arity) {
    // Moves the carried values down over the abandoned ones. With a height of 2, an arity of 1 and
    // 5 operands, the value at index 4 goes to index 2 and the stack is cut to 3.
    std::move(stack.end() - target.arity, stack.end(), stack.begin() + static_cast<std::ptrdiff_t>(target.height));
    stack.resize(target.height + target.arity);
  }
  // All inner labels are closed. A loop's own label stays open because its body runs again, while
  // a block's is dropped because its end is skipped. With 3 labels and depth 1, a loop leaves 2
  // and a block leaves 1.
  labels.resize(target.kind == LabelKind::Loop ? at + 1 : at);
  return target.continuation;
}

Result<FuncType> sig_of(const Instance& inst, std::uint32_t func_index) {
  auto t = sig_ptr(inst, func_index);
  if (!t) return std::unexpected(std::move(t.error()));
  // Copies the type, so the result stays good when the instance is moved or destroyed. The pointer
  // from sig_ptr does not.
  return **t;
}

// Returns the slot itself by reference, so the embedder installs its callback by assigning to it.
// Each thread has its own, which starts empty and must be set on the thread that runs the code.
ForeignFn& foreign_calls() {
  thread_local ForeignFn ANSWER;
  return ANSWER;
}

Result<std::vector<Val>> call(Instance& inst, std::uint32_t func_index, std::vector<Val> args, const ImportFn& imports,
                              Budget budget) {
  // Each outside call gets a new Runner, so its frame buffers and its count of tagged values start
  // empty. The slot arena and the return stack belong to the thread instead and are shared with
  // any call already active on it.
  Runner runner{inst, imports, budget};
  return runner.invoke(func_index, std::move(args));
}

}  // namespace core_js::wasm::exec

namespace core_js::wasm {

namespace {

std::uint64_t next_uid() {
  // Numbers start at 1 on each thread, so 0 is not handed out. They tell apart only the instances
  // created on the same thread.
  thread_local std::uint64_t LAST = 0;
  return ++LAST;
}

}  // namespace

// Makes a table entry for one of this instance's functions. The entry owns a copy of the
// signature, so calls through the table can compare types without the module at hand. An index
// without a type gives an empty reference, which an indirect call reports as an unusable slot.
FuncRef Instance::ref(std::uint32_t func_index) const {
  auto sig = exec::sig_of(*this, func_index);
  if (!sig) return {};
  return FuncRef{uid, func_index, std::make_shared<const FuncType>(std::move(*sig))};
}

bool Instance::write_elems() {
  // The first pass only checks, so a false answer means that no slot was changed. In the second
  // pass later segments overwrite earlier ones where they overlap. Offsets given by a global must
  // have been turned into numbers before this.
  for (const ElemSegment& seg : module.elems)
    if (std::uint64_t{seg.offset} + seg.funcs.size() > table->elems.size()) return false;
  for (const ElemSegment& seg : module.elems) {
    for (std::size_t k = 0; k < seg.funcs.size(); ++k) table->elems[seg.offset + k] = ref(seg.funcs[k]);
  }
  return true;
}

std::expected<Instance, std::string> Instance::create(Module module, std::uint64_t* steps, std::uint64_t step_limit,
                                                     const Links* links) {
  Instance inst;
  if (links && links->memory && module.memory_import) {
    // An imported memory must be at least as large as the import asks and,
    // when the import names a maximum, have one no larger.
    const Memory& given = *links->memory;
    // If the import names a maximum of 10, a memory with maximum 8 is accepted, while one with
    // maximum 12 or none is refused. Without a maximum in the import only the present size counts.
    if (given.pages() < module.memory_min || (module.memory_max && (!given.max || *given.max > *module.memory_max)))
      return std::unexpected(std::string("wasm: incompatible import type for memory"));
    inst.mem = links->memory;
  } else {
    if (module.memory_min > ENGINE_MAX_PAGES)
      return std::unexpected(std::string("wasm: memory above the engine limit of 16384 pages"));
    const std::size_t memory_bytes = static_cast<std::size_t>(module.memory_min) * PAGE_BYTES;
    // Asked before allocating, so that a module declaring a large minimum is refused while no
    // memory has been taken for it.
    if (!vm::heap_fits(memory_bytes)) return std::unexpected(std::string("wasm: memory above the script heap limit"));
    try {
      inst.mem->bytes.assign(memory_bytes, 0);
    } catch (const std::bad_alloc&) {
      return std::unexpected(std::string("wasm: memory cannot be allocated"));
    }
    // Records the capacity, not the size, since that is what the vector actually holds. It comes
    // after the allocation has succeeded, so a failed one is not counted.
    inst.mem->counted.set(inst.mem->bytes.capacity());
    inst.mem->max = module.memory_max;
  }
  if (links && links->table && module.table_import) {
    // An imported table must be at least as long as the import asks and, when
    // the import names a maximum, have one no larger.
    const Table& given = *links->table;
    if (given.elems.size() < module.table_min || (module.table_max && (!given.max || *given.max > *module.table_max)))
      return std::unexpected(std::string("wasm: incompatible import type for table"));
    inst.table = links->table;
  } else {
    inst.table->elems.assign(module.table_min, FuncRef{});
    inst.table->max = module.table_max;
  }
  // Must be set before the element segments are written, because every reference put in the table
  // carries it and indirect calls compare it to find the function's owner.
  inst.uid = next_uid();
  // Globals first: imported ones are the linked cells, the others get their
  // initialisers, which may read an imported global.
  inst.globals.reserve(module.globals.size());
  const std::size_t imported = module.global_imports.size();
  for (std::size_t i = 0; i < module.globals.size(); ++i) {
    const Global& g = module.globals[i];
    // Imported globals come first in the list. A linked one shares its cell with the supplier, so
    // writes are seen on both sides. One with no cell supplied gets a new cell holding zero.
    if (i < imported && links && i < links->globals.size() && links->globals[i]) {
      inst.globals.push_back(links->globals[i]);
      continue;
    }
    std::uint64_t bits = i < imported ? 0 : static_cast<std::uint64_t>(g.init);
    if (i >= imported && g.init_global) {
      // An initialiser may name only an imported global. Those have smaller indices and are
      // already in the list, so the read below finds its cell. The value is copied once, and later
      // changes of that global do not carry over.
      if (*g.init_global >= imported) return std::unexpected(std::string("wasm: unknown global"));
      bits = inst.globals[*g.init_global]->bits;
    }
    Val v;
    switch (g.type) {
      case ValType::I32: v = Val::i32(static_cast<std::uint32_t>(bits)); break;
      case ValType::I64: v = Val::i64(bits); break;
      case ValType::F32: v = Val::f32_bits(static_cast<std::uint32_t>(bits)); break;
      case ValType::F64: v = Val::f64_bits(bits); break;
    }
    inst.globals.push_back(std::make_shared<Val>(v));
  }
  const auto offset_of = [&](std::uint32_t global) -> std::optional<std::uint32_t> {
    // Only imported globals may give a segment its offset. The low 32 bits of the cell are taken
    // as an unsigned offset.
    if (global >= imported || global >= inst.globals.size()) return std::nullopt;
    return static_cast<std::uint32_t>(inst.globals[global]->bits);
  };
  for (ElemSegment& seg : module.elems) {
    if (seg.offset_global) {
      const auto at = offset_of(*seg.offset_global);
      if (!at) return std::unexpected(std::string("wasm: unknown global"));
      seg.offset = *at;
      // The number is written into the segment and the reference to the global dropped, so the
      // checks and copies below, and write_elems, need to look at the offset alone.
      seg.offset_global.reset();
    }
    // A table import not linked here stands in with room for every segment,
    // to be linked by the embedder before use.
    const std::uint64_t end = std::uint64_t{seg.offset} + seg.funcs.size();
    if (module.table_import && !(links && links->table) && end > inst.table->elems.size() && end <= MAX_TABLE_SLOTS)
      inst.table->elems.resize(end);
  }
  for (DataSegment& seg : module.data) {
    if (seg.offset_global) {
      const auto at = offset_of(*seg.offset_global);
      if (!at) return std::unexpected(std::string("wasm: unknown global"));
      seg.offset = *at;
      seg.offset_global.reset();
    }
  }
  // From here on the parameter is empty and inst.module must be used. The move has to come before
  // the segments are written, since making a reference looks up the function's type in the
  // instance.
  inst.module = std::move(module);
  // Every segment must fit before any is written, so that a failed
  // instantiation leaves a shared table or memory as it was; then the element
  // segments and the data segments are written in order.
  for (const ElemSegment& seg : inst.module.elems)
    if (std::uint64_t{seg.offset} + seg.funcs.size() > inst.table->elems.size())
      return std::unexpected(std::string("wasm: elements segment does not fit"));
  // The sum is made in 64 bits, so an offset near 2^32 cannot wrap and pass. A segment ending
  // exactly at the end of memory fits, and an empty one may start there.
  for (const DataSegment& seg : inst.module.data)
    if (std::uint64_t{seg.offset} + seg.bytes.size() > inst.mem->bytes.size())
      return std::unexpected(std::string("wasm: data segment out of bounds"));
  (void)inst.write_elems();
  for (const DataSegment& seg : inst.module.data)
    std::copy(seg.bytes.begin(), seg.bytes.end(), inst.mem->bytes.begin() + seg.offset);
  // A start function that traps leaves what it and the segments wrote.
  const auto failed = [&](std::string message) -> std::expected<Instance, std::string> {
    // When the caller asked for it, the instance is handed over instead of destroyed, since a
    // shared table may already hold references to its functions. The instance is empty after this,
    // so it must be the last use.
    if (links && links->partial) links->partial->emplace(std::move(inst));
    return std::unexpected(std::move(message));
  };
  if (inst.module.start) {
    // Used when the embedder gives no import callback. The start function may still run as long as
    // it calls no import; the first such call ends it with this error.
    const exec::ImportFn refuse = [](std::uint32_t, std::vector<Val>) -> exec::Result<std::vector<Val>> {
      return std::unexpected(std::string("wasm: start section called an imported function"));
    };
    const exec::ImportFn& imports = links && links->imports ? links->imports : refuse;
    // The start function is called without arguments, so one that declares parameters fails the
    // arity check in invoke. Its results, if any, are dropped, and its steps count against the
    // budget passed to create.
    auto ran = exec::call(inst, *inst.module.start, {}, imports, {steps, step_limit});
    if (!ran) return failed(std::move(ran.error()));
  }
  return inst;
}

}  // namespace core_js::wasm
