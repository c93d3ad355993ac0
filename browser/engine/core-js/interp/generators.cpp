// Generators: the generator object a call of a generator function gives, the
// saved state of a suspended body, resumption by next, return and throw, the
// Yield instruction, and the pre-pass that drains generator arguments of built-in
// constructors.
//
// Every generator body runs as the bottom frame of a nested run of its own, so a
// Yield can pack that run's whole working state (stack, handler, finally and
// pending records, moved, not copied) into a GenState and leave the run.
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "core_js/builtins/iterator_helpers.h"
#include "core_js/builtins/member_access.h"
#include "core_js/builtins/natives.h"
#include "core_js/builtins/promise.h"
#include "core_js/values/array_props.h"
#include "hof.h"
#include "run.h"

namespace core_js::vm {

using env::Env;

namespace {

// The id of a generator object: its "__gen_id__" as an index (negative and NaN
// give 0, values beyond the index range saturate).
std::size_t generator_id(const Value& gen) {
  const double d = promise_field(gen, "__gen_id__").to_number();
  if (!(d > 0)) return 0;
  if (d >= static_cast<double>(std::numeric_limits<std::size_t>::max())) return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(d);
}

// An async generator object: next, return and throw answer promises; its
// requests wait in "__agen_queue__" while the body runs or awaits.
Value async_generator_object(std::size_t id) {
  return make_object(BorrowedPairs{{"__gen_id__", Value::number(static_cast<double>(id))},
                                   {"__gen_done__", Value::boolean(false)},
                                   {"__agen_queue__", Value::array({})},
                                   {"__agen_state__", Value::string("start")},
                                   {"next", Value::intrinsic(static_cast<std::uint8_t>(Hof::GenNext))},
                                   {"return", Value::intrinsic(static_cast<std::uint8_t>(Hof::GenReturn))},
                                   {"throw", Value::intrinsic(static_cast<std::uint8_t>(Hof::GenThrow))},
                                   {"@@asyncIterator", Value::native(&constant::this_value)},
                                   {"@@toStringTag", Value::string("AsyncGenerator")}});
}

bool is_async_generator_object(const Value& v) {
  return v.is_object() && has_own_key(&*v.props().borrow(), "__agen_queue__");
}

// Whether the generator body that runs now is an async generator's; an await
// there suspends the body like a yield, and the driver resumes it.
thread_local bool RESUMING_ASYNC_GENERATOR = false;
// Set when the body left through such an await rather than a yield.
thread_local bool LEFT_AT_AWAIT = false;
// Set when the body left through yield*'s own Yield, whose operand is handed on
// as it is: a sync delegate's result object, an async delegate's value (not
// awaited again). LAST_YIELD_DELEGATED keeps it for the async driver.
thread_local bool LEFT_AT_DELEGATE = false;
thread_local bool LAST_YIELD_DELEGATED = false;

// Whether the op before `ip` is yield*'s Yield, which takes a resumption as a
// value and a mode of its own.
bool at_delegating_yield(std::span<const Op> list, std::size_t ip) {
  return ip > 0 && ip <= list.size() && list[ip - 1].code() == OpCode::Yield && list[ip - 1].count() == 1;
}

Value generator_object(std::size_t id) {
  return make_object(BorrowedPairs{{"__gen_id__", Value::number(static_cast<double>(id))},
                                   {"__gen_done__", Value::boolean(false)},
                                   {"next", Value::intrinsic(static_cast<std::uint8_t>(Hof::GenNext))},
                                   {"return", Value::intrinsic(static_cast<std::uint8_t>(Hof::GenReturn))},
                                   {"throw", Value::intrinsic(static_cast<std::uint8_t>(Hof::GenThrow))},
                                   {"@@iterator", Value::native(&constant::this_value)},
                                   {"@@toStringTag", Value::string("Generator")},
                                   {"__proto_override__", iterator_prototype::get()}});
}

bool is_generator_object(const Value& v) {
  return v.is_object() && has_own_key(&*v.props().borrow(), "__gen_id__");
}

}  // namespace

ExecResult Vm::make_generator(std::span<const Op> ops, const FnDefRc& def, const EnvRc& closure, Value this_value,
                         std::span<const Value> args) {
  OpListRc own;
  RcStr name;
  std::size_t entry = 0;
  bool sloppy = true;
  bool is_async = false;
  bool params_first = false;
  Rc<std::vector<std::string>> params;
  {
    auto d = def.borrow();
    is_async = d->is_async;
    params_first = d->params_first;
    own = d->code;
    name = d->name;
    entry = d->entry;
    sloppy = d->sloppy;
    params = d->params;
  }
  EnvRc scope = Env::child(closure, true);
  {
    auto s = scope.borrow_mut();
    if (sloppy && this_value.is_nullish()) {
      if (auto g = globals.find("globalThis"); g != globals.end()) this_value = g->second;
    }
    s->bindings.insert_or_assign("this", std::move(this_value));
    Value arguments = Value::array(std::vector<Value>(args.begin(), args.end()));
    array_props::mark_arguments(arguments.array_data(), sloppy ? Value::function(def, closure) : Value());
    s->bindings.insert_or_assign("arguments", std::move(arguments));
    bind_params(s->bindings, params.frozen(), args);
  }
  // The body's op list is the definition's own: empty means the top-level code,
  // wherever the generator is later resumed from.
  GenState state{std::move(own), {}, std::move(scope), std::move(name), Value(), {}, {}, {}, entry, false};
  std::size_t id;
  if (!free_generators.empty()) {
    id = free_generators.back();
    free_generators.pop_back();
    generators[id] = std::move(state);
  } else {
    id = generators.size();
    generators.emplace_back(std::move(state));
  }
  Value gen = is_async ? async_generator_object(id) : generator_object(id);
  if (params_first) {
    ExecResult prologue = gen_resume(ops, gen, GenMode::Next, Value());
    if (!prologue) return prologue;
  }
  return gen;
}

ExecResult Vm::gen_resume(std::span<const Op> ops, const Value& gen, GenMode mode, Value value) {
  // A receiver that is no generator object would otherwise resume generator 0.
  if (!is_generator_object(gen)) return std::unexpected(type_error("generator method called on a non-generator"));
  if (promise_field(gen, "__gen_done__").truthy()) {
    switch (mode) {
      case GenMode::Next: return iter_result(Value(), true);
      case GenMode::Return: return iter_result(std::move(value), true);
      case GenMode::Throw: return std::unexpected(std::move(value));
    }
  }
  const std::size_t id = generator_id(gen);
  if (id >= generators.size() || !generators[id]) return std::unexpected(type_error("Generator is already running"));
  // Each resumption is a nested run on the native stack, so it counts as one
  // level of call nesting: a chain of generators delegating to each other ends
  // in a RangeError, not a stack overflow.
  if (nesting_exhausted(depth)) return std::unexpected(exc(STACK_EXCEEDED));
  GenState state = std::move(*generators[id]);
  generators[id].reset();

  std::vector<CallFrame> frames;
  frames.push_back(CallFrame{state.name, state.scope, ENTRY_RET, 0, false, std::nullopt, std::nullopt});
  // The op list: the body's own, else the top-level code (the running list when
  // no outer run has recorded another).
  const std::span<const Op> list =
      state.code ? std::span<const Op>(state.code.frozen()) : top_code ? *top_code : ops;
  std::optional<Value> throw_value;
  ResumeState resume{std::move(state.handlers), std::move(state.fins), std::move(state.pending), std::nullopt};
  if (state.started && at_delegating_yield(list, state.ip)) {
    // yield* passes every kind of resumption on to its delegate.
    state.stack.push_back(std::move(value));
    state.stack.push_back(Value::number(static_cast<double>(static_cast<int>(mode))));
  } else {
    switch (mode) {
      case GenMode::Next:
        if (state.started) state.stack.push_back(std::move(value));
        break;
      case GenMode::Return: resume.return_value = std::move(value); break;
      case GenMode::Throw: throw_value = std::move(value); break;
    }
  }
  const bool outermost = !top_code;
  if (outermost) top_code = list;
  OpListRc saved_code = std::move(code);
  code = state.code;
  const std::optional<std::size_t> saved_gen = resuming_generator;
  const std::size_t saved_depth = resuming_depth;
  const bool saved_async = RESUMING_ASYNC_GENERATOR;
  ++depth;
  resuming_generator = id;
  resuming_depth = depth;
  RESUMING_ASYNC_GENERATOR = is_async_generator_object(gen);
  yielded.reset();
  ExecResult r = exec_inner(list, state.ip, std::move(frames), std::move(state.scope), std::move(state.stack),
                            std::move(state.completion), std::move(throw_value), std::move(resume));
  --depth;
  resuming_generator = saved_gen;
  resuming_depth = saved_depth;
  RESUMING_ASYNC_GENERATOR = saved_async;
  code = std::move(saved_code);
  if (outermost) top_code.reset();

  LAST_YIELD_DELEGATED = std::exchange(LEFT_AT_DELEGATE, false);
  if (yielded) {
    Value v = std::move(*yielded);
    yielded.reset();
    // A sync delegate's result goes to the caller as it is.
    if (LAST_YIELD_DELEGATED && !is_async_generator_object(gen)) return v;
    return iter_result(std::move(v), false);
  }
  promise_set(gen, "__gen_done__", Value::boolean(true));
  if (id < generators.size()) {
    generators[id].reset();
    free_generators.push_back(id);
  }
  if (!r) return r;
  return iter_result(std::move(*r), true);
}

std::expected<std::vector<Value>, Value> Vm::predrive_gen_args(std::span<const Op> ops,
                                                                std::span<const Value> args) {
  std::vector<Value> out;
  out.reserve(args.size());
  for (const Value& a : args) {
    if (!is_generator_object(a)) {
      out.push_back(a);
      continue;
    }
    auto values = iterate_value(ops, a);
    if (!values) return std::unexpected(std::move(values.error()));
    out.push_back(Value::array(std::move(*values)));
  }
  return out;
}

// Yield: suspends the generator whose body this run executes. Only the bottom
// frame of the gen_resume run can suspend; anywhere else (a generator function
// run by `new`, whose body executes straight through) the expression gives
// undefined and the generator table is left alone.
Flow Run::yield_op() {
  Value v = pop();
  const bool delegating = ops_[ip_].count() == 1;
  if (!vm_.resuming_generator || vm_.resuming_depth != vm_.depth || frames_.size() != 1 ||
      frames_.back().ret_ip != ENTRY_RET) {
    // yield*'s Yield goes on as resumed by next(undefined).
    if (delegating) push(Value());
    return push(delegating ? Value::number(0) : Value());
  }
  LEFT_AT_DELEGATE = delegating;
  return suspend_generator(std::move(v));
}

bool Run::awaits_in_async_generator() const {
  return RESUMING_ASYNC_GENERATOR && vm_.resuming_generator && vm_.resuming_depth == vm_.depth &&
         frames_.size() == 1 && frames_.back().ret_ip == ENTRY_RET && !frames_.back().is_async;
}

Flow Run::await_in_async_generator(Value v) {
  LEFT_AT_AWAIT = true;
  return suspend_generator(std::move(v));
}

// Packs the run into the generator's state and leaves it with `v` as the yielded value.
Flow Run::suspend_generator(Value v) {
  const std::size_t id = *vm_.resuming_generator;
  CallFrame frame = std::move(frames_.back());
  frames_.pop_back();
  GenState state{vm_.code,
                 stack_.take(),
                 scope_,
                 std::move(frame.name),
                 completion_,
                 std::move(handlers_),
                 std::move(fins_),
                 std::move(pending_),
                 ip_ + 1,
                 true};
  stack_.clear();
  handlers_.clear();
  fins_.clear();
  pending_.clear();
  if (id < vm_.generators.size()) vm_.generators[id] = std::move(state);
  vm_.yielded = std::move(v);
  finish_ = Value();
  return Flow::Finish;
}

// ---------------------------------------------------------------------------
// Async generators
//
// The body runs as a generator's does; an await in it and a yield both leave the
// run, and the driver below goes on from reaction jobs. Requests (next, return,
// throw) queue on the object, each with its promise, and are served in order:
// a yield's operand and a return's value are awaited before the front request
// is answered with {value, done}; a throw out of the body rejects it.

namespace {

Value agen_state(const Value& gen) { return promise_field(gen, "__agen_state__"); }
bool agen_state_is(const Value& gen, std::string_view s) {
  const Value v = agen_state(gen);
  return v.is_str() && v.str().view() == s;
}
void set_agen_state(const Value& gen, std::string_view s) { promise_set(gen, "__agen_state__", Value::string(s)); }

// Answers the front request and drops it from the queue.
void complete_front(const Value& gen, bool fulfil, Value value) {
  const Value queue = promise_field(gen, "__agen_queue__");
  if (!queue.is_array()) return;
  Value request;
  {
    auto list = queue.array_data().borrow_mut();
    if (list->empty()) return;
    request = std::move(list->front());
    list->erase(list->begin());
  }
  settle_promise(promise_field(request, "promise"), fulfil, std::move(value));
}

// Awaits `v`; the outcome comes back as a step of `kind` ("resume": an await in
// the body, "yielded": a yield's operand, "return": a return request's value
// before the body resumes with it, "returned": the final value of the body or of
// a return request to a finished generator).
void agen_await(const Value& gen, const Value& v, std::string_view kind) {
  const Value record = make_object(BorrowedPairs{{"__agen_step_of__", gen}, {"kind", Value::string(kind)}});
  auto handler = [&](Hof h) {
    return make_object(BorrowedPairs{{"__bound_target__", Value::intrinsic(static_cast<std::uint8_t>(h))},
                                     {"__bound_this__", record},
                                     {"__bound_args__", Value::array({})}});
  };
  const Value handlers[] = {handler(Hof::GenNext), handler(Hof::GenThrow)};
  (void)promise_then(promise_resolve_value(v), handlers);
}

void agen_drain(Vm& vm, std::span<const Op> ops, const Value& gen);

// Runs the body from where it stopped until its next await, yield or end.
void agen_resume(Vm& vm, std::span<const Op> ops, const Value& gen, GenMode mode, Value value) {
  set_agen_state(gen, "running");
  LEFT_AT_AWAIT = false;
  ExecResult r = vm.gen_resume(ops, gen, mode, std::move(value));
  const bool at_await = std::exchange(LEFT_AT_AWAIT, false);
  if (!r) {
    set_agen_state(gen, "done");
    complete_front(gen, false, std::move(r.error()));
    agen_drain(vm, ops, gen);
    return;
  }
  const Value item = promise_field(*r, "value");
  if (at_await) {
    agen_await(gen, item, "resume");
  } else if (!promise_field(*r, "done").truthy() && LAST_YIELD_DELEGATED) {
    // yield* hands its delegate's value on without awaiting it.
    set_agen_state(gen, "suspended");
    complete_front(gen, true, iter_result(item, false));
    agen_drain(vm, ops, gen);
  } else if (!promise_field(*r, "done").truthy()) {
    agen_await(gen, item, "yielded");
  } else if (mode == GenMode::Return) {
    // A return request's value was awaited before the body resumed with it.
    set_agen_state(gen, "done");
    complete_front(gen, true, std::move(*r));
    agen_drain(vm, ops, gen);
  } else {
    agen_await(gen, item, "returned");
  }
}

// Serves queued requests while the body is neither running nor awaiting.
void agen_drain(Vm& vm, std::span<const Op> ops, const Value& gen) {
  for (;;) {
    if (agen_state_is(gen, "running")) return;
    const Value queue = promise_field(gen, "__agen_queue__");
    if (!queue.is_array() || queue.array_data().borrow()->empty()) return;
    const Value request = queue.array_data().borrow()->front();
    const auto mode = static_cast<GenMode>(promise_field(request, "mode").to_number());
    const Value value = promise_field(request, "value");
    if (agen_state_is(gen, "start") && mode != GenMode::Next) {
      // A return or throw before the body started ends it unrun.
      promise_set(gen, "__gen_done__", Value::boolean(true));
      set_agen_state(gen, "done");
    }
    if (!agen_state_is(gen, "done")) {
      if (mode == GenMode::Return) {
        // The value is awaited first; the body then returns with it through its finally blocks.
        set_agen_state(gen, "running");
        agen_await(gen, value, "return");
      } else {
        agen_resume(vm, ops, gen, mode, value);
      }
      return;
    }
    switch (mode) {
      case GenMode::Next: complete_front(gen, true, iter_result(Value(), true)); break;
      case GenMode::Throw: complete_front(gen, false, value); break;
      case GenMode::Return:
        set_agen_state(gen, "running");
        agen_await(gen, value, "returned");
        return;
    }
  }
}

// A reaction of an await of the driver: `fulfilled` with `value`, or rejected.
void agen_step(Vm& vm, std::span<const Op> ops, const Value& record, bool fulfilled, Value value) {
  const Value gen = promise_field(record, "__agen_step_of__");
  const std::string kind = promise_field(record, "kind").display_string();
  if (kind == "return") {
    agen_resume(vm, ops, gen, fulfilled ? GenMode::Return : GenMode::Throw, std::move(value));
    return;
  }
  if (kind == "resume" || (kind == "yielded" && !fulfilled)) {
    // The awaited outcome goes into the body: a value at the await, a throw at the await or yield.
    agen_resume(vm, ops, gen, fulfilled ? GenMode::Next : GenMode::Throw, std::move(value));
    return;
  }
  if (kind == "yielded") {
    set_agen_state(gen, "suspended");
    complete_front(gen, true, iter_result(std::move(value), false));
  } else {
    set_agen_state(gen, "done");
    complete_front(gen, fulfilled, fulfilled ? iter_result(std::move(value), true) : std::move(value));
  }
  agen_drain(vm, ops, gen);
}

}  // namespace

std::optional<ExecResult> async_gen_hof(Vm& vm, std::span<const Op> ops, Hof id, const Value& this_value,
                                        std::span<const Value> args) {
  if (id != Hof::GenNext && id != Hof::GenReturn && id != Hof::GenThrow) return std::nullopt;
  if (!this_value.is_object()) return std::nullopt;
  const Value arg = args.empty() ? Value() : args[0];
  if (has_own_key(&*this_value.props().borrow(), "__agen_step_of__")) {
    agen_step(vm, ops, this_value, id == Hof::GenNext, arg);
    return Value();
  }
  if (!is_async_generator_object(this_value)) return std::nullopt;
  const GenMode mode = id == Hof::GenNext ? GenMode::Next : id == Hof::GenReturn ? GenMode::Return : GenMode::Throw;
  Value promise = make_promise(Value(), 0);
  const Value queue = promise_field(this_value, "__agen_queue__");
  if (queue.is_array()) {
    queue.array_data().borrow_mut()->push_back(
        make_object(BorrowedPairs{{"mode", Value::number(static_cast<double>(static_cast<int>(mode)))},
                                  {"value", arg},
                                  {"promise", promise}}));
  }
  agen_drain(vm, ops, this_value);
  return promise;
}

}  // namespace core_js::vm
