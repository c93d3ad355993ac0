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

#include "core_js/builtins/iterator_helpers.h"
#include "core_js/builtins/member_access.h"
#include "core_js/builtins/natives.h"
#include "core_js/builtins/promise.h"
#include "core_js/values/array_props.h"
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

Value Vm::make_generator(std::span<const Op>, const FnDefRc& def, const EnvRc& closure, Value this_value,
                         std::span<const Value> args) {
  OpListRc own;
  RcStr name;
  std::size_t entry = 0;
  bool sloppy = true;
  Rc<std::vector<std::string>> params;
  {
    auto d = def.borrow();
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
  return generator_object(id);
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
  if (depth >= MAX_CALL_DEPTH) return std::unexpected(exc(STACK_EXCEEDED));
  GenState state = std::move(*generators[id]);
  generators[id].reset();

  std::vector<CallFrame> frames;
  frames.push_back(CallFrame{state.name, state.scope, ENTRY_RET, 0, false, std::nullopt, std::nullopt});
  std::optional<Value> throw_value;
  ResumeState resume{std::move(state.handlers), std::move(state.fins), std::move(state.pending), std::nullopt};
  switch (mode) {
    case GenMode::Next:
      if (state.started) state.stack.push_back(std::move(value));
      break;
    case GenMode::Return: resume.return_value = std::move(value); break;
    case GenMode::Throw: throw_value = std::move(value); break;
  }

  // The op list: the body's own, else the top-level code (the running list when
  // no outer run has recorded another).
  const std::span<const Op> list =
      state.code ? std::span<const Op>(state.code.frozen()) : top_code ? *top_code : ops;
  const bool outermost = !top_code;
  if (outermost) top_code = list;
  OpListRc saved_code = std::move(code);
  code = state.code;
  const std::optional<std::size_t> saved_gen = resuming_generator;
  const std::size_t saved_depth = resuming_depth;
  ++depth;
  resuming_generator = id;
  resuming_depth = depth;
  yielded.reset();
  ExecResult r = exec_inner(list, state.ip, std::move(frames), std::move(state.scope), std::move(state.stack),
                            std::move(state.completion), std::move(throw_value), std::move(resume));
  --depth;
  resuming_generator = saved_gen;
  resuming_depth = saved_depth;
  code = std::move(saved_code);
  if (outermost) top_code.reset();

  if (yielded) {
    Value v = std::move(*yielded);
    yielded.reset();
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
  if (!vm_.resuming_generator || vm_.resuming_depth != vm_.depth || frames_.size() != 1 ||
      frames_.back().ret_ip != ENTRY_RET)
    return push(Value());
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

}  // namespace core_js::vm
