// The interpreter's run loop: one dispatch over the op list with a value stack,
// a current scope, a completion register and the handler, finally and pending
// records of the run; the throw routine and return routing; operator and
// literal instructions. Member instructions, calls, construction, eval and
// names live in their own files (see run.h).
//
// Yield and Await live with the generators and async functions
// (generators.cpp, async.cpp).
#include "core_js/interp/exec.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <unordered_map>

#include "core_js/jit/tier_marks.h"
#include "core_js/values/api_trace.h"
#include "core_js/values/array_props.h"
#include "core_js/values/bigint.h"
#include "core_js/values/heap_budget.h"
#include "core_js/builtins/typed_arrays.h"
#include "core_js/values/switches.h"
#include "run.h"
#include "core_js/builtins/member_access.h"
#include "core_js/builtins/promise.h"
#include "core_js/interp/hooks.h"
#include "core_js/interp/debugger.h"

namespace core_js::vm {

using env::Env;
using value_access::ValueKind;

// Every opcode, in the order of OpCode: the run loop's handler labels.
#define TOLVAR_FOR_EACH_OP(X)                                                                                    \
  X(PushNum) X(PushBigInt) X(PushRegex) X(PushStr) X(PushBool) X(PushNull) X(PushUndef)                        \
  X(Load) X(LoadOrUndefined) X(Store) X(Declare) X(DeclareLet)                                                 \
  X(PushScope) X(PopScope) X(EnterWith) X(Debugger)                                                            \
  X(Pop) X(PopCompletion) X(ClearCompletion) X(PushCompletion)                                                 \
  X(Neg) X(Not) X(IterArr) X(Bin) X(ToNum) X(BitNot)                                                           \
  X(JumpIfFalse) X(JumpIfNotNullish) X(Jump)                                                                   \
  X(MakeFunction) X(Call) X(CallMethod) X(CallSpread) X(CallMethodSpread)                                      \
  X(Dup) X(Swap) X(GetIterator) X(IterNextSend) X(Return)                                                      \
  X(GetMember) X(SetMember) X(DeleteMember) X(DeleteIndex) X(GetIndex) X(SetIndex)                             \
  X(MakeArray) X(MakeArraySpread) X(MakeObject)                                                                \
  X(Throw) X(Typeof) X(Await) X(Yield) X(InstanceOf) X(In) X(DirectEval) X(New) X(NewSpread)                   \
  X(PushHandler) X(PopHandler) X(PushFinally) X(PopFinally) X(EndFinally) X(SetPendingThrow)                   \
  X(MakeObjectSpread)

namespace {
#define TOLVAR_OP_CODE(name) OpCode::name,
constexpr OpCode OP_ORDER[] = {TOLVAR_FOR_EACH_OP(TOLVAR_OP_CODE)};
#undef TOLVAR_OP_CODE
constexpr bool op_list_in_order() {
  for (std::size_t i = 0; i < std::size(OP_ORDER); ++i)
    if (static_cast<std::size_t>(OP_ORDER[i]) != i) return false;
  return std::size(OP_ORDER) == OP_COUNT;
}
static_assert(op_list_in_order(), "the handler list must name every opcode in order");
}  // namespace

bool ic_enabled() {
  static const bool ON = !switches::read_var("TOLVAR_NO_IC").has_value();
  return ON;
}

bool resumable_await_enabled() {
  static const bool ON = switches::read_var("TOLVAR_NO_RESUMABLE_AWAIT") != "1";
  return ON;
}

namespace {

// One interned string value per typeof name and thread.
const Value& type_of_value(std::string_view name) {
  thread_local std::unordered_map<std::string_view, Value> CACHE;
  auto it = CACHE.find(name);
  if (it == CACHE.end()) it = CACHE.emplace(name, Value::string(name)).first;
  return it->second;
}

bool is_primitive_kind(const Value& v) {
  switch (v.kind()) {
    case ValueKind::Number:
    case ValueKind::Str:
    case ValueKind::Symbol:
    case ValueKind::BigInt:
    case ValueKind::Bool: return true;
    default: return false;
  }
}

bool is_object_or_array(const Value& v) { return v.is_object() || v.is_array(); }

// ToUint32 of a number: the cast where the number is in the range a 64-bit
// integer holds (the cast truncates as the conversion does; NaN fails the
// test), else the general conversion.
[[gnu::always_inline]] inline std::uint32_t quick_uint32(double x) {
  if (x > -9.2e18 && x < 9.2e18) return static_cast<std::uint32_t>(static_cast<std::int64_t>(x));
  return binops::to_uint32(x);
}

// a op b on two numbers, for every operator of the Bin instruction (one
// switch: the run loop's quick path takes every operator through it).
[[gnu::always_inline]] inline Value bin_numbers(BinOp op, double a, double b) {
  switch (op.code()) {
    case BinOp::BitAnd:
      return Value::number(static_cast<std::int32_t>(quick_uint32(a) & quick_uint32(b)));
    case BinOp::BitOr:
      return Value::number(static_cast<std::int32_t>(quick_uint32(a) | quick_uint32(b)));
    case BinOp::BitXor:
      return Value::number(static_cast<std::int32_t>(quick_uint32(a) ^ quick_uint32(b)));
    case BinOp::Shl:
      return Value::number(static_cast<std::int32_t>(quick_uint32(a) << (quick_uint32(b) & 31u)));
    case BinOp::Shr:
      return Value::number(static_cast<std::int32_t>(quick_uint32(a)) >> (quick_uint32(b) & 31u));
    case BinOp::UShr:
      return Value::number(quick_uint32(a) >> (quick_uint32(b) & 31u));
    case BinOp::Add: return Value::number(a + b);
    case BinOp::Sub: return Value::number(a - b);
    case BinOp::Mul: return Value::number(a * b);
    case BinOp::Div: return Value::number(a / b);
    case BinOp::Rem:
      // Whole numbers from 1 to 2^53 divide exactly as integers (fmod is slow).
      if (a >= 1 && b >= 1 && a <= 9007199254740992.0 && b <= 9007199254740992.0) {
        const auto ia = static_cast<std::int64_t>(a), ib = static_cast<std::int64_t>(b);
        if (static_cast<double>(ia) == a && static_cast<double>(ib) == b)
          return Value::number(static_cast<double>(ia % ib));
      }
      return Value::number(std::fmod(a, b));
    case BinOp::Pow: return Value::number(std::pow(a, b));
    case BinOp::Lt: return Value::boolean(a < b);
    case BinOp::Gt: return Value::boolean(a > b);
    case BinOp::Le: return Value::boolean(a <= b);
    case BinOp::Ge: return Value::boolean(a >= b);
    case BinOp::LooseEq:
    case BinOp::StrictEq: return Value::boolean(a == b);
    default: return Value::boolean(a != b);
  }
}

bool is_relational(BinOp op) { return op.code() >= BinOp::Lt && op.code() <= BinOp::Ge; }

// The opcodes with a quick path in Run::quick.
constexpr bool has_quick(OpCode code) {
  switch (code) {
    case OpCode::PushNum: case OpCode::PushBool: case OpCode::PushNull: case OpCode::PushUndef:
    case OpCode::Load: case OpCode::LoadOrUndefined: case OpCode::Store: case OpCode::Declare:
    case OpCode::DeclareLet: case OpCode::Pop: case OpCode::PopCompletion:
    case OpCode::ClearCompletion: case OpCode::PushCompletion: case OpCode::Not: case OpCode::Bin:
    case OpCode::ToNum: case OpCode::JumpIfFalse: case OpCode::JumpIfNotNullish: case OpCode::Jump:
    case OpCode::Dup: case OpCode::Swap: case OpCode::GetMember: case OpCode::SetMember: case OpCode::GetIndex:
      return true;
    default:
      return false;
  }
}

// Strings are memory too: the text of one string made by `+` is bounded.
constexpr std::size_t MAX_STRING_BYTES = std::size_t{1} << 29;

// Block scopes that PopScope left while nothing else held them, emptied, for the
// next PushScope: a loop body's scope then costs no allocation per pass.
thread_local bool BLOCK_POOL_GONE = false;
struct BlockPool : env::ScopeStack<16> {
  ~BlockPool() {
    BLOCK_POOL_GONE = true;
    clear();
  }
};
thread_local BlockPool BLOCK_POOL;

EnvRc block_child(const EnvRc& parent) {
  if (!BLOCK_POOL_GONE) {
    if (EnvRc scope = BLOCK_POOL.take(parent)) return scope;
  }
  return Env::child(parent, false);
}

// Leaves the block scope `scope` for its parent (the outermost scope stays); the
// block is kept for block_child when nothing else holds it.
void pop_block_scope(EnvRc& scope) {
  EnvRc parent = scope.frozen().parent;
  if (!parent) return;
  EnvRc block = std::exchange(scope, std::move(parent));
  if (!BLOCK_POOL_GONE && BLOCK_POOL.can_keep(block, false)) BLOCK_POOL.keep(std::move(block));
}

}  // namespace


ExecResult Run::run(std::optional<Value> throwing, std::optional<Value> returning) {
  for (;;) {
    if (ip_ >= ops_.size()) return end_of_run();
    if (throwing) {
      Value e = std::move(*throwing);
      throwing.reset();
      if (auto done = route_throw(std::move(e))) return std::move(*done);
      continue;
    }
    if (returning) {
      Value v = std::move(*returning);
      returning.reset();
      const Flow f = route_return(std::move(v));
      if (f == Flow::Finish) return std::move(finish_);
      if (f == Flow::Throw) throwing = std::move(thrown_);
      continue;
    }
    // The straight run of instructions until one throws or ends the run. Each
    // instruction's handler ends with its own jump to the next one's handler
    // (a label per opcode, GNU computed goto) rather than all of them sharing
    // one indirect jump at the loop head: the processor then predicts the next
    // opcode from the one that ran, which a single shared jump cannot.
    const Op* const ops = ops_.data();
    const std::size_t size = ops_.size();
    // The step count lives in a register while instructions run whose handlers
    // neither read it nor raise it (quick() below: no script runs, nothing is
    // allocated against the heap budget). It is written back before every other
    // handler and read again after it, since a nested run counts on in it and
    // passing the heap limit raises it through its address, and written back
    // before anything that ends or leaves this stretch of the run.
    std::uint64_t& steps_at = vm_.steps;
    std::uint64_t steps = steps_at;
    const std::uint64_t step_bound = debug_on_ ? 0 : STEP_LIMIT;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#define TOLVAR_OP_LABEL(name) &&op_##name,
    static const void* const HANDLERS[OP_COUNT] = {TOLVAR_FOR_EACH_OP(TOLVAR_OP_LABEL)};
#undef TOLVAR_OP_LABEL
// The checks before every instruction, then the jump to its handler. With the
// debugger watching, every step takes the slow branch (the bound is 0), which
// tells the limit apart from the debugger's checks. The position is read once
// into a local.
#define TOLVAR_NEXT_OP()                                                      \
  do {                                                                        \
    const std::size_t at = ip_;                                               \
    if (at >= size) [[unlikely]] {                                            \
      steps_at = steps;                                                       \
      return end_of_run();                                                    \
    }                                                                         \
    if (++steps > step_bound) [[unlikely]] {                                  \
      steps_at = steps;                                                       \
      if (debug_on_) {                                                        \
        debug_loop_top();                                                     \
        steps = steps_at;                                                     \
      }                                                                       \
      if (steps > STEP_LIMIT) {                                               \
        if (!vm_.budget.renew(steps_at)) return std::unexpected(limit_error()); \
        steps = steps_at;                                                     \
      }                                                                       \
    }                                                                         \
    goto* HANDLERS[static_cast<std::uint8_t>(ops[at].code()) & (OP_COUNT - 1)]; \
  } while (false)
// One opcode's handler: the quick path where the opcode has one, else (or when
// it declines) dispatch with a constant code, which keeps only its case, with
// the step count in memory.
#define TOLVAR_OP_HANDLER(name)                                 \
  op_##name : {                                                 \
    if (has_quick(OpCode::name)) {                              \
      const Quick q = quick(OpCode::name, ops[ip_]);            \
      if (q == Quick::Next) [[likely]] {                        \
        ++ip_;                                                  \
        TOLVAR_NEXT_OP();                                       \
      }                                                         \
      if (q == Quick::Goto) TOLVAR_NEXT_OP();                   \
    }                                                           \
    steps_at = steps;                                           \
    const Flow f = dispatch(OpCode::name, ops[ip_]);            \
    steps = steps_at;                                           \
    if (f == Flow::Next) [[likely]] {                           \
      ++ip_;                                                    \
      TOLVAR_NEXT_OP();                                         \
    }                                                           \
    if (f == Flow::Goto) TOLVAR_NEXT_OP();                      \
    if (f == Flow::Finish) return std::move(finish_);           \
    goto thrown;                                                \
  }
    TOLVAR_NEXT_OP();
    TOLVAR_FOR_EACH_OP(TOLVAR_OP_HANDLER)
#undef TOLVAR_OP_HANDLER
#undef TOLVAR_NEXT_OP
#pragma GCC diagnostic pop
  thrown:
    throwing = std::move(thrown_);
  }
}

std::vector<RcStr> Run::frame_names() const {
  std::vector<RcStr> names;
  names.reserve(frames_.size());
  for (std::size_t i = floor_; i < frames_.size(); ++i) names.push_back(frames_[i].name);
  return names;
}

// Past the heap limit a RangeError "out of memory", else the step limit's
// error; where the run stood in the page's scripts, when the page knows it,
// is its `__where__` and the one line of its stack.
Value Run::limit_error() const {
  Value error = take_heap_stop() ? error_of("RangeError", "out of memory") : exc(vm_.budget.stop_message());
  if (const auto where = interpreter_hooks().code_location(ops_, ip_)) {
    const std::string head = get_member(error, "name").display_string() + ": " +
                             get_member(error, "message").display_string();
    PropList& props = *error.props().borrow_mut();
    obj_set(props, std::string_view("__where__"), Value::string(*where));
    obj_set(props, std::string_view("stack"), Value::string(head + "\n    at " + *where));
  }
  return error;
}

Flow Run::rethrow(Value thrown) {
  attach_stack(thrown, frame_names());
  return raise(std::move(thrown));
}

// The throw routine: the stack text, then the innermost handler of the run takes
// the value, or the innermost async frame's promise is rejected with it, or the
// run ends with it.
std::optional<ExecResult> Run::route_throw(Value e) {
  attach_stack(e, frame_names());
  // Frames, handlers and async frames below a call_in_place are not this throw's.
  std::optional<std::size_t> async_frame;
  for (std::size_t i = frames_.size(); i-- > floor_;) {
    if (frames_[i].is_async) {
      async_frame = i;
      break;
    }
  }
  const bool handled_here = !handlers_.empty() && (!in_place_ || handlers_.back().frame_depth > floor_);
  const bool caught = handled_here && (!async_frame || handlers_.back().frame_depth > *async_frame);
  debugger_on_throw(scope_, frames_, e, !async_frame && !handled_here);
  if (caught) {
    Handler h = std::move(handlers_.back());
    handlers_.pop_back();
    cut_stack(h.stack_depth);
    if (frames_.size() > h.frame_depth) {
      frames_.resize(h.frame_depth);
      drop_records_above(frames_.size());
    }
    scope_ = std::move(h.scope);
    stack_.push_back(std::move(e));
    leave_to(h.catch_ip);
    return std::nullopt;
  }
  if (!async_frame) return std::unexpected(std::move(e));
  // The async function's promise absorbs the exception.
  frames_.resize(*async_frame + 1);
  CallFrame f = std::move(frames_.back());
  frames_.pop_back();
  drop_records_above(frames_.size());
  Value p;
  if (f.promise) {
    settle_promise(*f.promise, false, e);
    p = std::move(*f.promise);
  } else {
    p = make_promise(std::move(e), 2);
  }
  if (f.ret_ip == ENTRY_RET) return ExecResult(std::move(p));
  cut_stack(f.stack_base);
  scope_ = std::move(f.scope);
  stack_.push_back(std::move(p));
  ip_ = f.ret_ip;
  return std::nullopt;
}

// A return through the innermost finally region of the current frame, if any.
Flow Run::route_return(Value v) {
  if (!fins_.empty() && fins_.back().frame_depth == frames_.size()) {
    FinCtx f = std::move(fins_.back());
    fins_.pop_back();
    // The handlers of the try and catch blocks are left too: a throw from the
    // finally body must not enter this try's own handler and run the body again.
    if (handlers_.size() > f.handler_count) handlers_.resize(f.handler_count);
    cut_stack(f.stack_depth);
    scope_ = std::move(f.scope);
    leave_to(f.target);
    pending_.push_back(PendingCompletion{frames_.size(), Pend{Pend::Kind::Return, std::move(v)}, body_at(f.target)});
    return Flow::Goto;
  }
  return complete_return(std::move(v));
}

Flow Run::complete_return(Value v) {
  if (frames_.empty()) {
    finish_ = std::unexpected(exc("return outside of function"));
    return Flow::Finish;
  }
  // The common return: to a frame of this run or the end of a call in place, no
  // promise, no construction.
  if (CallFrame& top = frames_.back(); top.ret_ip <= IN_PLACE_RET && !top.promise && !top.construct) {
    const std::size_t ret_ip = top.ret_ip, base = top.stack_base;
    EnvRc caller = std::move(top.scope);
    frames_.pop_back();
    drop_records_above(frames_.size());
    cut_stack(base);
    drop_function_scope(scope_);
    scope_ = std::move(caller);
    if (ret_ip == IN_PLACE_RET) {
      finish_ = std::move(v);
      return Flow::Finish;
    }
    stack_.push_back(std::move(v));
    return goto_ip(ret_ip);
  }
  CallFrame f = std::move(frames_.back());
  frames_.pop_back();
  drop_records_above(frames_.size());
  Value r;
  if (f.promise) {
    settle_promise(*f.promise, true, std::move(v));
    r = std::move(*f.promise);
  } else if (f.construct && !is_object_type(v)) {
    r = std::move(*f.construct);
  } else {
    r = std::move(v);
  }
  // The callee's scope, when the call made the last reference to it, is kept for
  // the next call (Env::recycle_function_scope).
  if (f.ret_ip == ENTRY_RET) {
    f.scope = EnvRc();
    Env::recycle_function_scope(scope_);
    finish_ = std::move(r);
    return Flow::Finish;
  }
  cut_stack(f.stack_base);
  Env::recycle_function_scope(scope_);
  scope_ = std::move(f.scope);
  if (f.ret_ip == IN_PLACE_RET) {
    finish_ = std::move(r);
    return Flow::Finish;
  }
  stack_.push_back(std::move(r));
  return goto_ip(f.ret_ip);
}

Flow Run::end_finally() {
  if (pending_.empty() || pending_.back().frame_depth != frames_.size()) return Flow::Next;
  // The completion of an enclosing finally body waits for that body's own end.
  const auto& body = pending_.back().body;
  if (body && body->end_finally != ip_) return Flow::Next;
  Pend p = std::move(pending_.back().pend);
  pending_.pop_back();
  if (p.kind == Pend::Kind::Throw) return raise(std::move(p.value));
  return route_return(std::move(p.value));
}

// ---------------------------------------------------------------------------
// Operators

// Two BigInts: a result in any size, or the RangeError of a zero divisor, a
// negative exponent or a result past bigint::MAX_BITS.
Flow Run::bigint_bin(BinOp op, const Value& left, const Value& right) {
  auto v = bigint::arithmetic(op, left, right);
  if (!v) return raise(error_of("RangeError", v.error()));
  return push(std::move(*v));
}

Flow Run::bin(BinOp op) {
  Value right = pop();
  Value left = pop();
  if (left.is_number() && right.is_number() && op.code() <= BinOp::StrictNe)
    return push(bin_numbers(op, left.as_number(), right.as_number()));
  if (op.code() == BinOp::StrictEq || op.code() == BinOp::StrictNe)
    return push(binops::apply_bin(op, std::move(left), std::move(right)));
  if (left.is_bigint() && right.is_bigint() && bigint::is_arithmetic(op)) return bigint_bin(op, left, right);
  // Loose equality converts at most one side, and only an object or array
  // compared with a primitive.
  if (op.code() == BinOp::LooseEq || op.code() == BinOp::LooseNe) {
    Value* side = nullptr;
    if (is_object_or_array(left) && is_primitive_kind(right)) side = &left;
    else if (is_object_or_array(right) && is_primitive_kind(left)) side = &right;
    if (side) {
      ExecResult r = vm_.to_primitive_vm(ops_, *side, "default");
      if (!r) return rethrow(std::move(r.error()));
      *side = std::move(*r);
    }
    return push(binops::apply_bin(op, std::move(left), std::move(right)));
  }
  const std::string_view hint = op.code() == BinOp::Add ? "default" : "number";
  ExecResult l = vm_.to_primitive_vm(ops_, left, hint);
  if (!l) return rethrow(std::move(l.error()));
  ExecResult r = vm_.to_primitive_vm(ops_, right, hint);
  if (!r) return rethrow(std::move(r.error()));
  left = std::move(*l);
  right = std::move(*r);
  if (left.kind() == ValueKind::Symbol || right.kind() == ValueKind::Symbol)
    return raise(type_error("Cannot convert a Symbol value"));
  if (op.code() == BinOp::Add && (left.is_str() || right.is_str())) {
    const std::size_t bytes = (left.is_str() ? left.str().size() : 0) + (right.is_str() ? right.str().size() : 0);
    if (bytes > MAX_STRING_BYTES) return raise(error_of("RangeError", "Invalid string length"));
  }
  if (!is_relational(op)) {
    const bool lb = left.is_bigint(), rb = right.is_bigint();
    const bool concat = op.code() == BinOp::Add && (left.is_str() || right.is_str());
    if ((lb != rb && !concat) || (lb && rb && op.code() == BinOp::UShr))
      return raise(type_error("Cannot mix BigInt and other types, use explicit conversions"));
    if (lb && rb && bigint::is_arithmetic(op)) return bigint_bin(op, left, right);
  }
  return push(binops::apply_bin(op, std::move(left), std::move(right)));
}

Flow Run::neg() {
  Value v = pop();
  if (v.is_bigint()) return push(bigint::negate(v));
  return push(Value::number(-v.to_number()));
}

Flow Run::bit_not() {
  Value v = pop();
  if (v.kind() == ValueKind::Symbol) return raise(type_error("Cannot convert a Symbol value"));
  if (v.is_bigint()) return push(bigint::bit_not(v));
  return push(Value::number(static_cast<double>(~binops::to_int32(v.to_number()))));
}

// Unary plus, or the update operators' ToNumeric plus a step (which keeps a
// BigInt and keeps -0 when the step is 0).
Flow Run::to_num(const Op& op) {
  Value v = pop();
  const bool update = op.is_numeric_update();
  const int step = update ? op.numeric_step() : 0;
  if (v.is_number()) return push(step == 0 ? std::move(v) : Value::number(v.as_number() + step));
  if (v.kind() == ValueKind::Symbol) return raise(type_error("Cannot convert a Symbol value"));
  if (is_object_or_array(v)) {
    ExecResult r = vm_.to_primitive_vm(ops_, v, "number");
    if (!r) return rethrow(std::move(r.error()));
    v = std::move(*r);
    if (v.kind() == ValueKind::Symbol) return raise(type_error("Cannot convert a Symbol value"));
  }
  if (v.is_bigint()) {
    if (!update) return raise(type_error("Cannot convert a BigInt value to a number"));
    const auto sum = static_cast<unsigned __int128>(v.bigint_value()) + static_cast<unsigned __int128>(step);
    return push(Value::bigint(static_cast<__int128>(sum)));
  }
  const double d = v.to_number();
  return push(Value::number(step == 0 ? d : d + step));
}

// ---------------------------------------------------------------------------
// Literals and iteration

// An iterable as the array a destructuring pattern reads. With `take` n > 0 a
// script iterator gives at most n - 1 values and is closed (its `return`
// called) when it is not done by then.
Flow Run::iter_arr(std::size_t take) {
  Value v = pop();
  if (v.is_str() || v.is_array() || v.is_nullish()) return push(std::move(v));
  if (take > 0) {
    auto items = iterate_prefix(vm_, ops_, v, take - 1);
    if (!items) return rethrow(std::move(items.error()));
    return push(Value::array(std::move(*items)));
  }
  auto items = vm_.iterate_value(ops_, v);
  if (!items) return rethrow(std::move(items.error()));
  return push(Value::array(std::move(*items)));
}

Flow Run::make_array(std::size_t count) {
  const std::size_t take = std::min(count, stack_.size());
  std::vector<Value> items(count - take);  // missing operands read undefined
  for (std::size_t i = stack_.size() - take; i < stack_.size(); ++i) items.push_back(std::move(stack_[i]));
  // Operands popped from an empty stack are the first ones taken, so they stand
  // for the last elements.
  std::rotate(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(count - take), items.end());
  stack_.resize(stack_.size() - take);
  return push(Value::array(std::move(items)));
}

Flow Run::make_array_spread(const std::vector<bool>& flags) {
  std::vector<Value> parts(flags.size());
  for (std::size_t i = flags.size(); i-- > 0;) parts[i] = pop();
  std::vector<Value> items;
  for (std::size_t i = 0; i < flags.size(); ++i) {
    if (!flags[i]) {
      items.push_back(std::move(parts[i]));
      continue;
    }
    auto spread = vm_.iterate_value(ops_, parts[i]);
    if (!spread) return rethrow(std::move(spread.error()));
    for (Value& x : *spread) items.push_back(std::move(x));
  }
  return push(Value::array(std::move(items)));
}

// The keys are shared, not copied: a literal's own key text, a computed string
// key's text; only other computed keys get a text of their own.
Flow Run::make_object_op(const std::vector<std::optional<RcStr>>& keys) {
  std::vector<std::pair<RcStr, Value>> pairs(keys.size());
  for (std::size_t i = keys.size(); i-- > 0;) {
    pairs[i].second = pop();
    if (keys[i]) {
      pairs[i].first = *keys[i];
    } else {
      const Value key = pop();
      pairs[i].first = key.is_str() ? key.str() : RcStr(prop_key(key));
    }
  }
  PropsRc props = PropsRc::make();
  {
    auto list = props.borrow_mut();
    list->reserve(pairs.size());
    for (auto& [k, v] : pairs) obj_set(*list, std::move(k), std::move(v));
  }
  return push(Value::object_rc(std::move(props)));
}

Flow Run::make_object_spread(const std::vector<ObjSlot>& slots) {
  struct Part {
    Value key;
    Value value;
  };
  std::vector<Part> parts(slots.size());
  for (std::size_t i = slots.size(); i-- > 0;) {
    parts[i].value = pop();
    if (slots[i].kind == ObjSlot::Kind::Computed) parts[i].key = pop();
  }
  PropsRc props = PropsRc::make();
  {
    auto list = props.borrow_mut();
    for (std::size_t i = 0; i < slots.size(); ++i) {
      switch (slots[i].kind) {
        case ObjSlot::Kind::Named: obj_set(*list, slots[i].key, std::move(parts[i].value)); break;
        case ObjSlot::Kind::Computed: obj_set(*list, prop_key(parts[i].key), std::move(parts[i].value)); break;
        case ObjSlot::Kind::Spread: {
          // The new list is not reachable from script, so it may stay borrowed
          // while enumerable getters of the source run.
          auto entries = vm_.own_entries_live(ops_, parts[i].value);
          if (!entries) return rethrow(std::move(entries.error()));
          for (Prop& p : *entries) obj_set(*list, p.first, std::move(p.second));
          break;
        }
      }
    }
  }
  return push(Value::object_rc(std::move(props)));
}

// ---------------------------------------------------------------------------
// Dispatch

// A jump; a backward one taken with an empty stack (nothing above the running
// frame's base: callers' temporaries below it are not the loop's) is first
// offered to the baseline tier, unless the tiers are off, the debugger watches
// or the tier refused this back edge for good (the op's own mark).
Flow Run::jump(std::size_t target) {
  if (target < ip_ && !jit::back_edge_refused(ops_[ip_]) &&
      stack_.size() == (frames_.empty() ? 0 : frames_.back().stack_base) && !debug_on_ && jit_on_) {
    jit::BackEdgeOutcome out =
        vm_.jit.on_backedge(ops_, target, ip_, vm_.globals, vm_.steps, scope_, completion_, vm_.top_code);
    if (out.kind == jit::BackEdgeOutcome::Kind::Threw) return raise(std::move(out.value));
    if (out.kind == jit::BackEdgeOutcome::Kind::Ran) completion_ = std::move(out.value);
  }
  return leave_to(target);
}

Run::Quick Run::quick(OpCode code, const Op& op) {
  switch (code) {
    case OpCode::PushNum: push(Value::number(op.number())); return Quick::Next;
    case OpCode::PushBool: push(Value::boolean(op.flag())); return Quick::Next;
    case OpCode::PushNull: push(Value::null()); return Quick::Next;
    case OpCode::PushUndef: push(Value()); return Quick::Next;
    case OpCode::Pop: pop(); return Quick::Next;
    case OpCode::PopCompletion: completion_ = pop(); return Quick::Next;
    case OpCode::ClearCompletion: completion_ = Value(); return Quick::Next;
    case OpCode::PushCompletion: push(completion_); return Quick::Next;
    case OpCode::Not: push(Value::boolean(!pop().truthy())); return Quick::Next;
    case OpCode::Dup: push(stack_.empty() ? Value() : stack_.back()); return Quick::Next;
    case OpCode::Swap:
      if (stack_.size() >= 2) std::swap(stack_[stack_.size() - 1], stack_[stack_.size() - 2]);
      return Quick::Next;
    case OpCode::Load:
    case OpCode::LoadOrUndefined: {
      // A global's cached entry, or a binding at a known depth found at its
      // cached position; Run::load does the rest.
      if (!scope_ic_on_) return Quick::Slow;
      const std::int32_t cache = op.slot().get();
      if (cache == -1) {
        if (const Value* entry = op.global_entry(vm_.globals.generation())) {
          push(*entry);
          return Quick::Next;
        }
      } else if (cache >= 1) {
        std::uint16_t hint = op.site_index();
        if (const Value* v = binding_at(scope_, static_cast<std::uint32_t>(cache - 1), op.str().view(), hint)) {
          op.set_site_index(hint);
          push(*v);
          return Quick::Next;
        }
      }
      return Quick::Slow;
    }
    case OpCode::Store: {
      // The value on top of the stack (it stays there) into a global's cached
      // entry, or into a binding at a known depth found at its cached
      // position, as Run::store does first; Run::store does the rest. The
      // value replaced is released after the scope is let go.
      if (!scope_ic_on_ || stack_.empty()) return Quick::Slow;
      const std::int32_t cache = op.slot().get();
      if (cache == -1) {
        Value* const entry = op.global_entry(vm_.globals.generation());
        if (!entry) return Quick::Slow;
        *entry = Value(stack_.back());  // copied inline, then moved in
        return Quick::Next;
      }
      if (cache < 1) return Quick::Slow;
      const EnvRc* s = scope_at_depth(scope_, static_cast<std::uint32_t>(cache - 1));
      if (!s || s->header()->borrows != 0) return Quick::Slow;
      Value old = stack_.back();
      {
        const auto scope = s->borrow_mut();
        Value* const slot = scope->bindings.at_hint(op.str().view(), op.site_index());
        if (!slot) return Quick::Slow;
        std::swap(*slot, old);
      }
      return Quick::Next;
    }
    case OpCode::Declare:
    case OpCode::DeclareLet: {
      // A declaration in a scope other than the outermost whose name sits at
      // the position the site cached (as in Run::declare): the value on top of
      // the stack replaces the binding's, which is released after the scope is
      // let go.
      if (stack_.empty()) return Quick::Slow;
      const EnvRc* target = &scope_;
      if (code == OpCode::Declare) {
        while (!target->frozen().is_function_scope && target->frozen().parent) target = &target->frozen().parent;
      }
      if (!target->frozen().parent || target->header()->borrows != 0) return Quick::Slow;
      {
        const auto scope = target->borrow_mut();
        Value* const slot = scope->bindings.at_hint(op.str().view(), op.site_index());
        if (!slot) return Quick::Slow;
        std::swap(*slot, stack_.back());
      }
      stack_.pop_back();
      return Quick::Next;
    }
    case OpCode::Bin: {
      // Two numbers: the result replaces the left one in place.
      const std::size_t n = stack_.size();
      if (n < 2) return Quick::Slow;
      Value& left = stack_[n - 2];
      const Value& right = stack_[n - 1];
      if (left.is_number() && right.is_number()) {
        left = bin_numbers(op.binop(), left.as_number(), right.as_number());
        stack_.pop_back();
        return Quick::Next;
      }
      // Equality of other values: strict equality converts nothing, and loose
      // equality converts only an object or array compared with a primitive
      // (Run::bin runs its conversion).
      bool equal = false;
      switch (op.binop().code()) {
        case BinOp::StrictEq:
        case BinOp::StrictNe: equal = left.strict_equals(right); break;
        case BinOp::LooseEq:
        case BinOp::LooseNe:
          if ((is_object_or_array(left) && is_primitive_kind(right)) ||
              (is_object_or_array(right) && is_primitive_kind(left)))
            return Quick::Slow;
          equal = binops::loose_eq(left, right);
          break;
        default: return Quick::Slow;
      }
      const bool negated = op.binop().code() == BinOp::StrictNe || op.binop().code() == BinOp::LooseNe;
      left = Value::boolean(equal != negated);
      stack_.pop_back();
      return Quick::Next;
    }
    case OpCode::ToNum:
      // A number is its own ToNumeric: the update's step is added in place.
      if (stack_.empty() || !stack_.back().is_number()) return Quick::Slow;
      if (op.is_numeric_update() && op.numeric_step() != 0)
        stack_.back() = Value::number(stack_.back().as_number() + op.numeric_step());
      return Quick::Next;
    case OpCode::JumpIfFalse: {
      if (stack_.empty()) {
        leave_to(op.target());
        return Quick::Goto;
      }
      const Value& top = stack_.back();
      if (top.is_bool() ? !top.is_true() : !top.truthy()) {
        leave_to(op.target());
        return Quick::Goto;
      }
      return Quick::Next;
    }
    case OpCode::JumpIfNotNullish:
      if (!stack_.empty() && !stack_.back().is_nullish()) {
        leave_to(op.target());
        return Quick::Goto;
      }
      return Quick::Next;
    case OpCode::Jump:
      // A backward jump may enter the baseline tier (Run::jump), unless the
      // tier refused it already.
      if (op.target() < ip_ && !jit::back_edge_refused(op) && jit_on_ && !debug_on_) return Quick::Slow;
      leave_to(op.target());
      return Quick::Goto;
    case OpCode::GetMember: {
      // A hit of the site's cache: the entry at the cached position still holds
      // the name and a value, and no accessor is in play (a list without
      // internal keys holds none). The value replaces the object on the stack.
      if (!ic_on_ || stack_.empty()) return Quick::Slow;
      Value& object = stack_.back();
      if (!object.is_object())
        return (object.is_str() || object.is_array()) && quick_kind_read(op) ? Quick::Next : Quick::Slow;
      const auto ic = vm_.prop_ic[ip_];
      const Value* found;
      {
        // A read that ends before anything else runs: the borrow is checked,
        // not held.
        const PropsRc& props = object.props();
        if (props.header()->borrows < 0) [[unlikely]]
          return Quick::Slow;
        const PropList& list = props.frozen();
        if (ic.first != ic_epoch() || ic.second >= list.size()) goto method;
        const Prop& p = list[ic.second];
        const RcStr& name = op.str();
        if ((p.first.id() != name.id() && !same_text(p.first.view(), name.view())) || p.second.is_undefined())
          goto method;
        if ((list.key_filter() & PropList::INTERNAL_KEY_BIT) != 0 && any_accessor() && is_accessor_object(&list))
          return Quick::Slow;
        found = &p.second;
      }
      // The member is copied before the object that holds it is let go.
      object = Value(*found);
      return Quick::Next;
    method:
      // Not an own member the site knows: perhaps a prototype method it knows.
      return quick_method_read(op) ? Quick::Next : Quick::Slow;
    }
    case OpCode::GetIndex:
      return quick_index_read() ? Quick::Next : Quick::Slow;
    case OpCode::SetMember: {
      // A hit of the site's cache: a list without write-governing keys whose
      // entry at the cached position still holds the name (as in
      // set_member_op). The value replaces the object on the stack.
      const std::size_t n = stack_.size();
      if (!ic_on_ || n < 2) return Quick::Slow;
      Value& object = stack_[n - 2];
      if (!object.is_object()) return Quick::Slow;
      const auto ic = vm_.prop_ic[ip_];
      if (ic.first != ic_epoch()) return Quick::Slow;
      const RcStr& name = op.str();
      const std::string_view text = name.view();
      if (typed_arrays::may_name_element(text) || (text.size() >= 2 && text[0] == '_' && text[1] == '_'))
        return Quick::Slow;
      // The value the member held, released after the list is let go.
      Value replaced;
      {
        const auto list = object.props().borrow_mut();
        if (ic.second >= list->size() || list->plain_prefix() != list->size()) return Quick::Slow;
        Prop& p = (*list)[ic.second];
        if (p.first.id() != name.id() && !same_text(p.first.view(), text)) return Quick::Slow;
        replaced = Value(stack_[n - 1]);
        std::swap(p.second, replaced);
      }
      strict_write_ = op.strict_write();
      object = stack_.take_back();
      return Quick::Next;
    }
    default:
      return Quick::Slow;
  }
}

Flow Run::dispatch(OpCode code, const Op& op) {
  switch (code) {
    case OpCode::PushNum: return push(Value::number(op.number()));
    case OpCode::PushBigInt: return push(Value::bigint(op.bigint()));
    case OpCode::PushRegex: return push(Value::regex(op.regex(), value_repr::LastIndexRc::make(0)));
    case OpCode::PushStr: return push(Value::string(op.str()));
    case OpCode::PushBool: return push(Value::boolean(op.flag()));
    case OpCode::PushNull: return push(Value::null());
    case OpCode::PushUndef: return push(Value());
    case OpCode::Load:
    case OpCode::LoadOrUndefined: return load(op, op.code() == OpCode::LoadOrUndefined);
    case OpCode::Store: return store(op);
    case OpCode::Declare: return declare(op, true);
    case OpCode::DeclareLet: return declare(op, false);
    case OpCode::PushScope: scope_ = block_child(scope_); return Flow::Next;
    case OpCode::PopScope: pop_block_scope(scope_); return Flow::Next;
    case OpCode::EnterWith: return enter_with();
    case OpCode::Debugger: return debugger_statement();
    case OpCode::Pop: pop(); return Flow::Next;
    case OpCode::PopCompletion: completion_ = pop(); return Flow::Next;
    case OpCode::ClearCompletion: completion_ = Value(); return Flow::Next;
    case OpCode::PushCompletion: return push(completion_);
    case OpCode::Neg: return neg();
    case OpCode::Not: return push(Value::boolean(!pop().truthy()));
    case OpCode::IterArr: return iter_arr(op.count());
    case OpCode::GetIterator: return get_iterator();
    case OpCode::IterNextSend: return iter_next_send();
    case OpCode::InstanceOf: return instance_of();
    case OpCode::In: return in_op();
    case OpCode::Bin: return bin(op.binop());
    case OpCode::ToNum: return to_num(op);
    case OpCode::BitNot: return bit_not();
    case OpCode::JumpIfFalse: {
      if (stack_.empty()) return leave_to(op.target());
      const Value& top = stack_.back();
      if (top.is_bool() ? !top.is_true() : !top.truthy()) return leave_to(op.target());
      return Flow::Next;
    }
    case OpCode::JumpIfNotNullish:
      if (!stack_.empty() && !stack_.back().is_nullish()) return leave_to(op.target());
      return Flow::Next;
    case OpCode::Jump: return jump(op.target());
    case OpCode::Call:
    case OpCode::CallMethod:
    case OpCode::CallSpread:
    case OpCode::CallMethodSpread: return call_op(op);
    case OpCode::New:
    case OpCode::NewSpread: return new_op(op);
    case OpCode::DirectEval: return direct_eval(op);
    case OpCode::MakeFunction: return push(Value::function(FnDef::instantiate(op.fn_def(), vm_.code), scope_));
    case OpCode::Dup: return push(stack_.empty() ? Value() : stack_.back());
    case OpCode::Swap:
      if (stack_.size() >= 2) std::swap(stack_[stack_.size() - 1], stack_[stack_.size() - 2]);
      return Flow::Next;
    case OpCode::Return:
      if (fins_.empty()) return complete_return(pop());
      return route_return(pop());
    case OpCode::GetMember: return get_member_op(op);
    case OpCode::SetMember: return set_member_op(op);
    case OpCode::DeleteMember: {
      Value o = pop();
      const bool callable = o.is_function() || o.kind() == ValueKind::Native || o.kind() == ValueKind::Intrinsic;
      if (!o.is_object() && !callable && o.kind() != ValueKind::DomDataset && o.kind() != ValueKind::Regex)
        return push(Value::boolean(true));
      return strict_delete(op, delete_op(o, Value::string(op.str())), op.str().view());
    }
    case OpCode::DeleteIndex: {
      Value key = pop();
      Value o = pop();
      const std::string shown = key.is_str() || key.is_number() ? key.display_string() : std::string();
      return strict_delete(op, delete_op(o, key), shown);
    }
    case OpCode::GetIndex: return get_index_op();
    case OpCode::SetIndex: return set_index_op(op);
    case OpCode::MakeArray: return make_array(op.count());
    case OpCode::MakeArraySpread: return make_array_spread(op.spread_flags());
    case OpCode::MakeObject: return make_object_op(op.keys());
    case OpCode::MakeObjectSpread: return make_object_spread(op.slots());
    case OpCode::Throw: return raise(pop());
    case OpCode::Typeof: return push(type_of_value(type_of(pop())));
    case OpCode::Yield: return yield_op();
    case OpCode::Await: return await_op();
    case OpCode::PushHandler:
      handlers_.push_back(Handler{op.target(), stack_.size(), frames_.size(), scope_});
      return Flow::Next;
    case OpCode::PopHandler:
      if (!handlers_.empty()) handlers_.pop_back();
      return Flow::Next;
    case OpCode::PushFinally:
      fins_.push_back(FinCtx{scope_, op.target(), stack_.size(), frames_.size(), handlers_.size()});
      return Flow::Next;
    case OpCode::PopFinally:
      if (!fins_.empty()) fins_.pop_back();
      return Flow::Next;
    case OpCode::EndFinally: return end_finally();
    case OpCode::SetPendingThrow: {
      // The finally region of this try is still registered: its target is the body.
      std::optional<FinallyBody> body;
      if (!fins_.empty() && fins_.back().frame_depth == frames_.size()) body = body_at(fins_.back().target);
      pending_.push_back(PendingCompletion{frames_.size(), Pend{Pend::Kind::Throw, pop()}, body});
      return Flow::Next;
    }
    default: return unsupported(op_name(op.code()));
  }
}

// ---------------------------------------------------------------------------
// Entry points

namespace {
thread_local bool EVAL_ALLOWED = true;
}  // namespace

bool eval_allowed() { return EVAL_ALLOWED; }
void set_eval_allowed(bool allowed) { EVAL_ALLOWED = allowed; }

ExecResult Vm::exec(std::span<const Op> ops, std::size_t start, std::vector<CallFrame> frames, EnvRc scope) {
  const bool outermost = !top_code.has_value();
  if (outermost) top_code = ops;
  ExecResult r = exec_run(ops, start, std::move(frames), std::move(scope));
  if (outermost) top_code.reset();
  return r;
}

ExecResult Vm::exec_run(std::span<const Op> ops, std::size_t start, std::vector<CallFrame> frames, EnvRc scope) {
  return exec_inner(ops, start, std::move(frames), std::move(scope), {}, Value(), std::nullopt, ResumeState{});
}

ExecResult Vm::exec_inner(std::span<const Op> ops, std::size_t ip, std::vector<CallFrame> frames, EnvRc scope,
                          std::vector<Value> stack, Value completion, std::optional<Value> throw_value,
                          ResumeState resume) {
  if (prop_ic.size() < ops.size()) prop_ic.resize(ops.size(), {0, 0});
  std::optional<Value> returning = std::move(resume.return_value);
  Run run(*this, ops, ip, std::move(frames), std::move(scope), std::move(stack), std::move(completion),
          std::move(resume));
  // A run waiting for an intrinsic takes no frames while another run is on top of it.
  Run* const outer = std::exchange(reentry, nullptr);
  Globals* const outer_globals = exchange_active_globals(&globals);
  NativeRunner runner(*this, ops);
  conv::ScriptRunner* const outer_runner = conv::exchange_runner(&runner);
  const HeapWatch heap_watch(&steps);
  ExecResult r = ip >= ops.size() ? run.run(std::nullopt, std::nullopt)
                                  : run.run(std::move(throw_value), std::move(returning));
  conv::exchange_runner(outer_runner);
  exchange_active_globals(outer_globals);
  reentry = outer;
  return r;
}

}  // namespace core_js::vm
