#pragma once
// The interpreter: the state of one script thread (Vm), its run loop over an op
// list, the engine error maker and the interpreter's switches.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core_js/jit/jit.h"
#include "core_js/values/task_budget.h"
#include "core_js/values/vm.h"

namespace core_js::vm {

// The member inline caches: on unless TOLVAR_NO_IC is set (any value, even empty).
bool ic_enabled();
// Resumable suspension of async functions at await: off only when
// TOLVAR_NO_RESUMABLE_AWAIT is exactly "1".
bool resumable_await_enabled();

// A normal result, or a thrown value.
using ExecResult = std::expected<Value, Value>;

// Whether source text may be evaluated on this thread (direct and indirect eval,
// the Function constructor). The page session forbids it when the document's
// Content-Security-Policy lacks 'unsafe-eval'; allowed until then.
bool eval_allowed();
void set_eval_allowed(bool allowed);

// The source text the Function constructor evaluates:
// "(function anonymous(" params ",".joined "\n) {\n" body "\n})".
std::string function_ctor_source(std::span<const Value> args);

// The step counter's mark: passing it makes the run look at the task's budget
// (values/task_budget.h), which by default stops a task after this many steps.
inline constexpr std::uint64_t STEP_LIMIT = STEP_MARK;
// The return position of an entry frame: returning from it ends the run.
inline constexpr std::size_t ENTRY_RET = std::numeric_limits<std::size_t>::max();

// One active bytecode-function call of a run.
struct CallFrame {
  RcStr name;
  EnvRc scope;  // restored when the frame returns
  std::size_t ret_ip = ENTRY_RET;
  std::size_t stack_base = 0;
  bool is_async = false;
  std::optional<Value> construct;
  std::optional<Value> promise;
};

// A try handler: where a throw continues and what it restores.
struct Handler {
  std::size_t catch_ip;
  std::size_t stack_depth;
  std::size_t frame_depth;
  EnvRc scope;
};

// A finally region in place.
struct FinCtx {
  EnvRc scope;
  std::size_t target;
  std::size_t stack_depth;
  std::size_t frame_depth;
  // Handlers registered before the region opened; a return through the region
  // drops the ones its try and catch blocks registered after it.
  std::size_t handler_count;
};

// A completion postponed while a finally body runs.
struct Pend {
  enum class Kind : std::uint8_t { Return = 0, Throw = 1 };
  Kind kind;
  Value value;
};
// The finally body a pending completion waits in: its first op and its EndFinally.
struct FinallyBody {
  std::size_t first;
  std::size_t end_finally;
};
struct PendingCompletion {
  std::size_t frame_depth;
  Pend pend;
  // Absent when the op list does not show the body (a hand-built list); such an
  // entry is taken by the next EndFinally of its frame.
  std::optional<FinallyBody> body;
};

// Records a resumed run starts with (empty for a fresh run).
struct ResumeState {
  std::vector<Handler> handlers;
  std::vector<FinCtx> fins;
  std::vector<PendingCompletion> pending;
  std::optional<Value> return_value;
};

// The saved run of a suspended generator (interp/generators.cpp): the value stack
// and the handler, finally and pending records are moved here at a Yield and
// moved back on resumption.
struct GenState {
  OpListRc code;  // empty: the body lies in the top-level op list
  std::vector<Value> stack;
  EnvRc scope;
  RcStr name;
  Value completion;
  std::vector<Handler> handlers;
  std::vector<FinCtx> fins;
  std::vector<PendingCompletion> pending;
  std::size_t ip = 0;
  bool started = false;  // a next() pushes its argument as the Yield's result once true
};

// A suspended async function (interp/async.cpp): its frame's part of the value stack,
// its try, finally and pending records (as they stand for the frame alone at the
// bottom of a run) and where it goes on after the await.
struct Coroutine {
  OpListRc code;  // empty: the body lies in the top-level op list
  std::vector<Value> stack;
  EnvRc scope;
  Value promise;
  RcStr name;
  Value completion;
  std::size_t resume_ip = 0;
  std::vector<Handler> handlers = {};
  std::vector<FinCtx> fins = {};
  std::vector<PendingCompletion> pending = {};
};

// How a generator is resumed.
enum class GenMode : std::uint8_t { Next = 0, Return = 1, Throw = 2 };

// The outcome of one iterator step.
struct PullResult {
  enum class Kind : std::uint8_t { Done, Item, Threw };
  Kind kind = Kind::Done;
  Value value;  // the item, or the thrown value
};

// The outcome of one step of the JSON accessor pre-pass.
struct DeepRewrite {
  enum class Kind : std::uint8_t { Unchanged, Replaced, Threw };
  Kind kind = Kind::Unchanged;
  Value value;  // the replacement, or the thrown value
};

// The most values iterate_value collects from a script iterator.
inline constexpr std::size_t ITERATE_CAP = 1'000'000;

class Run;

// The interpreter state of one script thread. Built directly by its embedder:
// `globals` from make_globals, everything else empty or zero.
struct Vm {
  // The op list of the outermost run in progress (its first op and length).
  std::optional<std::span<const Op>> top_code;
  Globals globals;
  // Member inline cache: (epoch, slot) per op position, grown at each run entry.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> prop_ic;
  jit::JitState jit;
  // The op list being run when it is not the top-level one.
  OpListRc code;
  std::uint64_t steps = 0;
  // The limits of the running task and how much of them it used; every tier
  // charges `steps` and asks `budget` once the counter passes STEP_MARK.
  TaskBudget budget;
  std::size_t depth = 0;
  // Generators by id, ids free for reuse (last freed first), the generator whose
  // body the innermost gen_resume run executes with the call depth of that run,
  // and the value the last Yield handed out.
  std::vector<std::optional<GenState>> generators;
  std::vector<std::size_t> free_generators;
  std::optional<std::size_t> resuming_generator;
  std::size_t resuming_depth = 0;
  std::optional<Value> yielded;
  // Suspended async functions by coroutine id; the first empty slot is reused.
  std::vector<std::optional<Coroutine>> coroutines;
  // The run whose intrinsic is in progress, set only while that run waits for it
  // and holds no reference into its value stack: call enters a bytecode function
  // of the run's op list as a frame of that run instead of starting a nested one.
  Run* reentry = nullptr;

  // Starts a task: a fresh budget (the step counter is set for it).
  void start_task() { budget.start(steps); }

  // Runs `ops` from `start` in `scope` until the end of the list: the value left
  // on top of the stack (undefined when empty), or the thrown value no handler
  // took. Sets top_code for the outermost run.
  ExecResult exec(std::span<const Op> ops, std::size_t start, std::vector<CallFrame> frames, EnvRc scope);
  // The same run without touching top_code.
  ExecResult exec_run(std::span<const Op> ops, std::size_t start, std::vector<CallFrame> frames, EnvRc scope);
  // The run loop itself.
  ExecResult exec_inner(std::span<const Op> ops, std::size_t ip, std::vector<CallFrame> frames, EnvRc scope,
                        std::vector<Value> stack, Value completion, std::optional<Value> throw_value,
                        ResumeState resume);

  // Calls a script value from native or host code: a bytecode function in a
  // nested run (at most 512 active at once), a native, an intrinsic or a bound
  // function; any other value fails with "... is not a function". `ops` is the op
  // list of the code that makes the call.
  ExecResult call(std::span<const Op> ops, const Value& callee, Value this_value, std::span<const Value> args);
  // Parses, hoists, compiles and runs a source text in `scope`: the value of its
  // last expression statement, else its completion value; or the thrown value.
  // `strict`: the text runs as strict code even without its own directive (a
  // direct eval made in strict code).
  ExecResult eval_source_in(std::string_view source, EnvRc scope, bool strict = false);
  // Runs the intrinsic `id` with `this_value` and the arguments.
  ExecResult run_hof(std::span<const Op> ops, std::uint8_t id, Value this_value, std::span<const Value> args);

  // The last stage of a global name lookup: a getter or own property of the
  // globalThis object (a getter runs through call with `ops`), then the expando
  // properties of the window node. Nothing when absent.
  std::optional<ExecResult> global_prop(std::span<const Op> ops, std::string_view name);

  // Conversions that may run script (user toPrimitive, valueOf and toString
  // methods, getters, proxy traps), each through call with `ops`; a value thrown
  // by script comes back unchanged as the error.
  // ToPrimitive with the hint "string", "number" or "default" (ECMAScript 7.1.1).
  ExecResult to_primitive_vm(std::span<const Op> ops, const Value& v, std::string_view hint);
  // ToPrimitive of a proxy through its get trap; never fails on its own.
  ExecResult proxy_to_primitive(std::span<const Op> ops, const Value& proxy, const Value& target,
                                const Value& handler, std::string_view hint);
  // A callable own or inherited method of a plain object, without running getters.
  static std::optional<Value> get_method_deep(const Value& object, std::string_view key);
  // ToString of any value as a string value; valueOf is never consulted.
  ExecResult to_string_vm(std::span<const Op> ops, const Value& v);
  // The own enumerable entries of a value with its enumerable getters run.
  std::expected<std::vector<Prop>, Value> own_entries_live(std::span<const Op> ops, const Value& v);
  // Prepares a value tree for the native JSON serialiser: own toJSON methods and
  // enumerable getters run, to depth 64 (deeper values stay as they are).
  DeepRewrite resolve_accessors_deep(std::span<const Op> ops, const Value& v, int depth);
  // Applies a JSON replacer or reviver bottom-up: children before their container,
  // `this` the rebuilt value. A cycle throws TypeError "Converting circular
  // structure to JSON", nesting beyond the JSON depth bound RangeError
  // "maximum call stack size exceeded".
  ExecResult json_apply_replacer(std::span<const Op> ops, const Value& key, const Value& v, const Value& replacer);
  // The proxy get trap for `key`, or the target's member when the handler has no trap.
  ExecResult proxy_get(std::span<const Op> ops, const Value& receiver, const Value& target, const Value& handler,
                       std::string_view key);
  // A member read that runs what the object model says runs: a proxy's get
  // trap, an own or inherited getter; else the member as get_member finds it.
  ExecResult get_live(std::span<const Op> ops, const Value& object, std::string_view key);

  // The object operations of a proxy (interp/proxy_traps.cpp): the handler's
  // trap when it has one (called with the handler as `this`, the target, the
  // key as a string or symbol, ...), else the same operation on the target.
  // Each gives nothing when `proxy` is not a proxy. Keys are property-key texts.
  std::optional<ExecResult> proxy_set(std::span<const Op> ops, const Value& proxy, std::string_view key,
                                      const Value& value);
  std::optional<ExecResult> proxy_has(std::span<const Op> ops, const Value& proxy, std::string_view key);
  std::optional<ExecResult> proxy_delete(std::span<const Op> ops, const Value& proxy, std::string_view key);
  // The descriptor object, or undefined when there is no such own property.
  std::optional<ExecResult> proxy_own_descriptor(std::span<const Op> ops, const Value& proxy, std::string_view key);
  std::optional<ExecResult> proxy_define(std::span<const Op> ops, const Value& proxy, std::string_view key,
                                         const Value& descriptor);
  std::optional<ExecResult> proxy_prototype(std::span<const Op> ops, const Value& proxy);
  // A call of a proxy: its apply trap (target, this, argument array), else a
  // call of its target.
  std::optional<ExecResult> proxy_call(std::span<const Op> ops, const Value& proxy, const Value& this_value,
                                       std::span<const Value> args);
  // `new` on a proxy: its construct trap (target, argument array, the proxy as
  // new.target), whose result must be an object, else construction of its target.
  std::optional<ExecResult> proxy_construct(std::span<const Op> ops, const Value& proxy, std::span<const Value> args);
  // The own keys (strings and symbols) as the ownKeys trap gives them.
  std::optional<std::expected<std::vector<Value>, Value>> proxy_own_keys(std::span<const Op> ops, const Value& proxy);
  // The own enumerable string-keyed entries with their values read through the
  // get trap (what Object.keys, Object.entries and spreading see).
  std::optional<std::expected<std::vector<Prop>, Value>> proxy_own_entries(std::span<const Op> ops,
                                                                           const Value& proxy);

  // Iteration (ECMAScript 7.4, with the engine's native listings).
  // The values of an iterable, at most ITERATE_CAP of them; never calls return().
  std::expected<std::vector<Value>, Value> iterate_value(std::span<const Op> ops, const Value& v);
  // The iterator of a value: its @@iterator result, itself when it has a callable
  // next, else an array iterator over its native listing.
  ExecResult iter_of(std::span<const Op> ops, const Value& v);
  // One step of an iterator.
  PullResult iter_pull(std::span<const Op> ops, const Value& iterator);
  // Closes an iterator (calls its `return`) as a loop left with `completion`
  // does: after a throw the throw goes on whatever `return` does; otherwise
  // what `return` throws, or a TypeError when it gives no object, replaces
  // the completion.
  ExecResult iter_close(std::span<const Op> ops, const Value& iterator, ExecResult completion);

  // Generators (interp/generators.cpp). A generator object for a call of a generator
  // function: its scope and saved state are made; only a parameter prologue
  // (defaults, patterns) runs, so what it throws is the call's throw.
  ExecResult make_generator(std::span<const Op> ops, const FnDefRc& def, const EnvRc& closure, Value this_value,
                       std::span<const Value> args);
  // Runs a generator's body until it yields, returns or throws: an iterator result
  // {value, done}, or the thrown value.
  ExecResult gen_resume(std::span<const Op> ops, const Value& gen, GenMode mode, Value value);
  // The arguments of a built-in constructor with each generator object drained
  // into an array of its values; or the first value thrown while draining.
  std::expected<std::vector<Value>, Value> predrive_gen_args(std::span<const Op> ops, std::span<const Value> args);

  // Async functions (interp/async.cpp). Files a suspended async function and gives
  // its coroutine id.
  std::size_t stash_coroutine(Coroutine co);
  // Resumes the coroutine `id` with the settled value of the promise it awaited
  // (thrown at the await when `rejected`). A stale or unknown id does nothing.
  void resume_coroutine(std::span<const Op> ops, std::size_t id, Value value, bool rejected);

  // The members below are the event loop's and the DOM bindings', defined by the
  // session and dom layers; the interpreter itself never calls them (its blocking
  // await drains through interpreter_hooks()).
  // Pending work of the thread run to quiescence after a script, in this order.
  void drain_microtasks(std::span<const Op> ops);
  void drain_timers(std::span<const Op> ops);
  void drain_network(std::span<const Op> ops);
  void drain_workers(std::span<const Op> ops);
  // Delivers WebSocket events as they come while any socket is open, for at
  // most the network settle limit.
  void drain_sockets(std::span<const Op> ops);
  // The event loop's other operations (session/event_loop.h describes them).
  void hydrate_settle(std::span<const Op> ops);
  void flush_mutation_records(std::span<const Op> ops, std::vector<std::pair<Value, Value>> records);
  ExecResult invoke_listener(std::span<const Op> ops, const Value& listener, Value this_value, const Value& event);
  void upgrade_custom_element(std::span<const Op> ops, const Value& element, const Value& constructor);
  bool sweep_custom_element_upgrades(std::span<const Op> ops);

  // Host-object member writes (dom/host_writes.cpp): the value a DOM string member
  // ("id", "src", "className", "textContent" and the like) stores. An object is
  // converted by its own string conversion; when that throws, the exception is
  // dropped and the object passes unchanged.
  Value dom_string_member_value(std::span<const Op> ops, std::string_view name, const Value& value);
};

// Tells the script debugger of this thread about a thrown value: it records a
// pause when its pause-on-exceptions mode asks for one (all exceptions, or
// uncaught ones with `uncaught` set). It never stops the run.
void debugger_on_throw(const EnvRc& scope, std::span<const CallFrame> frames, const Value& thrown, bool uncaught);

// Call-back adapters over the interpreter and the op list running when they are
// made (that list must outlive them); each runs Vm::call and passes the result
// or the thrown value on unchanged.
using ReceiverCallback = std::function<ExecResult(const Value& callee, Value this_value, std::span<const Value> args)>;
using PlainCallback = std::function<ExecResult(const Value& callee, std::span<const Value> args)>;
ReceiverCallback receiver_callback(Vm& vm, std::span<const Op> ops);
// Calls with `this` undefined.
PlainCallback plain_callback(Vm& vm, std::span<const Op> ops);

// The thrown TypeError of an intrinsic whose group is not built yet.
inline ExecResult hof_unsupported(Hof id) {
  return std::unexpected(
      error_of("TypeError", std::string(hof_name(static_cast<std::uint8_t>(id))) + " is not supported by this interpreter yet"));
}

}  // namespace core_js::vm
