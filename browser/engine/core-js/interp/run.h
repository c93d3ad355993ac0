#pragma once
// The state of one interpreter run and its instruction handlers, shared by the
// files of the interpreter (exec.cpp: loop, exceptions, members, operators and
// literals; scopes.cpp: names and scopes; calls.cpp: calls and function
// entry; construct.cpp: new; eval.cpp: eval).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <iterator>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core_js/front/native_stack.h"
#include "core_js/jit/jit.h"
#include "core_js/interp/exec.h"
#include "core_js/values/native_conversions.h"

namespace core_js::vm {

// The runner natives convert and call through (values/native_conversions.h):
// the Vm of a run and the op list it runs, installed for the run's length.
class NativeRunner final : public conv::ScriptRunner {
 public:
  NativeRunner(Vm& vm, std::span<const Op> ops) : vm_(vm), ops_(ops) {}
  conv::Result to_primitive(const Value& v, std::string_view hint) override;
  conv::Result call(const Value& callee, const Value& this_value, std::span<const Value> args) override;
  conv::Result get(const Value& object, std::string_view key) override;

 private:
  Vm& vm_;
  std::span<const Op> ops_;
};

inline Value type_error(std::string_view text) { return error_of("TypeError", text); }

// Removes an own property of an object with its accessor pair and attribute
// markers (delete and Reflect.deleteProperty, after their checks): true when
// there was one.
bool erase_own_property(const Value& object, const std::string& name);

// Whether a value is of the language's Object type (objects, arrays, functions,
// regular expressions, host objects): what a constructor may return in place of
// the object it made.
inline bool is_object_type(const Value& v) {
  switch (v.kind()) {
    case value_access::ValueKind::Number: case value_access::ValueKind::BigInt: case value_access::ValueKind::Symbol:
    case value_access::ValueKind::Str: case value_access::ValueKind::Bool: case value_access::ValueKind::Null:
    case value_access::ValueKind::Undefined:
      return false;
    default:
      return true;
  }
}

// Whether breakpoints or interactive stepping are on for this thread.
bool debugger_watching();

// Notes that a member write is about to grow a full property list: when the
// list is an instance made by `new` (its first entry the constructor link), the
// constructor's later instances are made with room for one more entry
// (interp/construct.cpp), so the members its body adds seldom move the list.
void note_instance_growth(const PropList& list);

// The most frames one run holds.
inline constexpr std::size_t MAX_FRAMES = 2000;
// The most bytecode-function invocations through Vm::call (and nested runs that
// call instructions start) active at once.
inline constexpr std::size_t MAX_CALL_DEPTH = 512;
// Whether one more nested run would go too deep: MAX_CALL_DEPTH reached, or the
// thread's stack nearly spent (its frames are larger in some builds and on
// threads with smaller stacks, where the count alone would let the stack overflow).
inline bool nesting_exhausted(std::size_t depth) {
  return depth >= MAX_CALL_DEPTH || below_stack_floor(nested_call_floor());
}
// The most links of a chain of bound functions.
inline constexpr std::size_t MAX_BOUND_LINKS = 64;
inline constexpr std::string_view STACK_EXCEEDED = "maximum call stack size exceeded";
// The return position of a frame that Run::call_in_place entered: returning from
// it ends that call, and the run goes on where it stood.
inline constexpr std::size_t IN_PLACE_RET = ENTRY_RET - 1;

// How an op handler ends: advance, continue at the ip it set, throw the value it
// left, or end the run with the result it left.
enum class Flow : std::uint8_t { Next, Goto, Throw, Finish };

// The EndFinally that closes the finally body starting at `first`: the compilers
// emit each finally region as one PushFinally and one EndFinally, properly nested.
inline std::optional<std::size_t> finally_end(std::span<const Op> ops, std::size_t first) {
  std::size_t depth = 0;
  for (std::size_t i = first; i < ops.size(); ++i) {
    if (ops[i].code() == OpCode::PushFinally) {
      ++depth;
    } else if (ops[i].code() == OpCode::EndFinally) {
      if (depth == 0) return i;
      --depth;
    }
  }
  return std::nullopt;
}

// The scope `depth` hops out from `scope`; null past the outermost.
[[gnu::always_inline]] inline const EnvRc* scope_at_depth(const EnvRc& scope, std::uint32_t depth) {
  const EnvRc* s = &scope;
  if (!*s) return nullptr;
  for (; depth != 0; --depth) {
    s = &s->frozen().parent;
    if (!*s) return nullptr;
  }
  return s;
}

// The binding of `name` in the scope `depth` hops out, trying position `hint`
// first (Bindings::find_hinted); null when that scope lacks it. The pointer is
// read at once, before anything can change the scope.
[[gnu::always_inline]] inline const Value* binding_at(const EnvRc& scope, std::uint32_t depth, std::string_view name,
                                                      std::uint16_t& hint) {
  const EnvRc* s = scope_at_depth(scope, depth);
  if (!s) return nullptr;
  // A read that ends before anything else runs: the borrow is checked, not held.
  if (s->header()->borrows < 0) [[unlikely]]
    value_repr::borrow_conflict("already mutably borrowed");
  return s->frozen().bindings.find_hinted(name, hint);
}

// The buffer of the last ended run's value stack, kept for the next run.
struct SpareStack {
  Value* begin = nullptr;
  std::size_t capacity = 0;
  bool gone = false;  // the thread is ending: nothing is kept any more
  ~SpareStack() {
    ::operator delete(std::exchange(begin, nullptr));
    gone = true;
  }
};
inline thread_local SpareStack SPARE_STACK;

// The value stack of a run: a growable array whose push and pop stay inline in
// the instruction handlers. Values are one word that moves bitwise, so growing
// copies the words.
class ValueStack {
 public:
  explicit ValueStack(std::vector<Value>&& from) {
    const std::size_t want = std::max<std::size_t>(from.size() * 2, MIN_CAPACITY);
    SpareStack& spare = SPARE_STACK;
    if (spare.begin && spare.capacity >= want) {
      begin_ = end_ = std::exchange(spare.begin, nullptr);
      cap_ = begin_ + spare.capacity;
    } else {
      grow_to(want);
    }
    for (Value& v : from) new (end_++) Value(std::move(v));
  }
  ValueStack(const ValueStack&) = delete;
  ValueStack& operator=(const ValueStack&) = delete;
  // The buffer is kept for the next run of the thread (a nested run of a call
  // from a native, most often) unless one is kept already.
  ~ValueStack() {
    clear();
    SpareStack& spare = SPARE_STACK;
    if (!spare.begin && !spare.gone) {
      spare.begin = begin_;
      spare.capacity = static_cast<std::size_t>(cap_ - begin_);
    } else {
      ::operator delete(begin_);
    }
  }

  std::size_t size() const { return static_cast<std::size_t>(end_ - begin_); }
  bool empty() const { return end_ == begin_; }
  Value& back() { return end_[-1]; }
  Value& operator[](std::size_t i) { return begin_[i]; }
  Value* begin() { return begin_; }
  Value* end() { return end_; }

  [[gnu::always_inline]] void push_back(Value&& v) {
    if (end_ == cap_) [[unlikely]]
      grow_to(2 * static_cast<std::size_t>(cap_ - begin_));
    new (end_) Value(std::move(v));
    ++end_;
  }
  void push_back(const Value& v) { push_back(Value(v)); }
  // Removes the top value and hands it over; the stack must not be empty. The
  // word leaves with its reference, so the slot is left without a destructor
  // run (a move would leave undefined there only to destroy it).
  [[gnu::always_inline]] Value take_back() {
    --end_;
    return Value::from_bits(end_->bits());
  }
  void pop_back() {
    --end_;
    end_->~Value();
  }
  // Shrinks to at most `n` values.
  [[gnu::always_inline]] void truncate(std::size_t n) {
    Value* const keep = begin_ + n;
    while (end_ > keep) {
      --end_;
      end_->~Value();
    }
  }
  // Shrinks to `n` values, or grows with undefined ones.
  void resize(std::size_t n) {
    while (size() > n) pop_back();
    while (size() < n) push_back(Value());
  }
  void clear() { resize(0); }
  // The values in order, moved out; the stack is left empty.
  std::vector<Value> take() {
    std::vector<Value> out(std::make_move_iterator(begin_), std::make_move_iterator(end_));
    clear();
    return out;
  }

 private:
  void grow_to(std::size_t cap) {
    auto* fresh = static_cast<Value*>(::operator new(cap * sizeof(Value)));
    const std::size_t n = size();
    if (n) std::memcpy(static_cast<void*>(fresh), static_cast<const void*>(begin_), n * sizeof(Value));
    ::operator delete(begin_);
    begin_ = fresh;
    end_ = fresh + n;
    cap_ = fresh + cap;
  }

  static constexpr std::size_t MIN_CAPACITY = 32;

  Value* begin_ = nullptr;
  Value* end_ = nullptr;
  Value* cap_ = nullptr;
};

// An empty frame list with room, the one the last ended run of the thread left
// when there is one, so that a nested run allocates none.
std::vector<CallFrame> spare_frames();
// Keeps an ended run's frame list (emptied here) for spare_frames.
void keep_spare_frames(std::vector<CallFrame>&& frames);

// The state of one run and its dispatch.
// Why an object refuses a member write: the member is read-only (or the object
// frozen), the object takes no new members, the member has a getter only, or
// (a length write of a sealed array) an element cannot be deleted.
enum class WriteRefusal : std::uint8_t { ReadOnly, NotExtensible, GetterOnly, NotDeletable };

// The first `count` values of an iterable; an iterator that is not done then
// is closed (its `return` called).
std::expected<std::vector<Value>, Value> iterate_prefix(Vm& vm, std::span<const Op> ops, const Value& v,
                                                        std::size_t count);

class Run {
 public:
  Run(Vm& vm, std::span<const Op> ops, std::size_t ip, std::vector<CallFrame> frames, EnvRc scope,
      std::vector<Value> stack, Value completion, ResumeState resume)
      : vm_(vm),
        ops_(ops),
        ip_(ip),
        frames_(std::move(frames)),
        scope_(std::move(scope)),
        stack_(std::move(stack)),
        completion_(std::move(completion)),
        handlers_(std::move(resume.handlers)),
        fins_(std::move(resume.fins)),
        pending_(std::move(resume.pending)),
        ic_on_(ic_enabled()),
        scope_ic_on_(env::scope_ic_enabled()),
        debug_on_(debugger_watching()),
        jit_on_(jit::jit_enabled()) {}

  ~Run() {
    keep_spare_frames(std::move(frames_));
    while (spare_.count > 0) env::Env::recycle_function_scope(spare_.scopes[--spare_.count]);
  }
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  ExecResult run(std::optional<Value> throwing, std::optional<Value> returning);
  // Runs the body at `entry` of this run's op list in `scope` as a new frame on
  // top of the run's frames, as a nested run of its own would: frames, handlers
  // and async frames below it are out of its reach, and a throw that leaves it
  // unwinds the run back to where it stood. For Vm::call while the run waits
  // for an intrinsic (Vm::reentry).
  ExecResult call_in_place(const RcStr& name, EnvRc scope, std::size_t entry);
  bool runs(std::span<const Op> list) const { return same_list(list, ops_); }
  // The scope of a plain call: the parameters of `d` bound in order to `args`.
  [[gnu::always_inline]] inline EnvRc plain_scope(const FnDef& d, const Value& fn, std::span<const Value> args);
  // A function scope under `parent` for a call: one this run kept
  // (drop_function_scope), else Env::function_child's; one whose bindings have
  // `layout` first.
  [[gnu::always_inline]] EnvRc function_child(const EnvRc& parent, std::uint64_t layout) {
    if (EnvRc scope = spare_.take(parent, layout)) return scope;
    return env::Env::function_child(parent, layout);
  }

  // The names of the run's frames, outermost first, for stack texts.
  std::vector<RcStr> frame_names() const;

 private:
  [[gnu::always_inline]] Value pop() {
    if (stack_.empty()) [[unlikely]]
      return Value();
    return stack_.take_back();
  }
  [[gnu::always_inline]] Flow push(Value v) {
    stack_.push_back(std::move(v));
    return Flow::Next;
  }
  Flow raise(Value thrown) {
    thrown_ = std::move(thrown);
    return Flow::Throw;
  }
  // Pushes a normal result, or throws what a nested call threw.
  Flow push_result(ExecResult r) {
    if (!r) return rethrow(std::move(r.error()));
    return push(std::move(*r));
  }
  Flow goto_ip(std::size_t target) {
    ip_ = target;
    return Flow::Goto;
  }
  // A jump, catch or return that continues at `target`. Completions pending in
  // finally bodies of this frame that the target lies outside of are dropped: a
  // break or continue out of a finally body, or a throw or return from it, replaces
  // the completion that body was entered with.
  Flow leave_to(std::size_t target) {
    while (!pending_.empty()) {
      const PendingCompletion& p = pending_.back();
      if (p.frame_depth != frames_.size() || !p.body) break;
      if (target >= p.body->first && target <= p.body->end_finally) break;
      pending_.pop_back();
    }
    return goto_ip(target);
  }
  // The body starting at `first`, counted from the PopFinally just before it where
  // the try and catch paths enter it.
  std::optional<FinallyBody> body_at(std::size_t first) const {
    const auto end = finally_end(ops_, first);
    if (!end) return std::nullopt;
    const bool entered = first > 0 && first <= ops_.size() && ops_[first - 1].code() == OpCode::PopFinally;
    return FinallyBody{entered ? first - 1 : first, *end};
  }
  Flow unsupported(std::string_view what) {
    return raise(type_error(std::string(what) + " is not supported by this interpreter yet"));
  }
  [[gnu::always_inline]] void cut_stack(std::size_t depth) { stack_.truncate(depth); }
  // Leaves a returned call's scope (left empty): kept for this run's next call
  // when nothing else holds it, with its values and parent released as if it had
  // died, as Env::recycle_function_scope does for the thread. A return from
  // inside blocks leaves their scopes first.
  [[gnu::always_inline]] void drop_function_scope(EnvRc& scope) {
    if (scope && !scope.frozen().is_function_scope) [[unlikely]]
      env::Env::leave_blocks(scope);
    if (spare_.can_keep(scope, true)) {
      spare_.keep(std::move(scope));
      return;
    }
    env::Env::recycle_function_scope(scope);
  }
  // Drops the records of frames that no longer exist.
  [[gnu::always_inline]] void drop_records_above(std::size_t frame_count) {
    if (handlers_.empty() && fins_.empty() && pending_.empty()) [[likely]]
      return;
    drop_records_slow(frame_count);
  }
  void drop_records_slow(std::size_t frame_count) {
    std::erase_if(handlers_, [&](const Handler& h) { return h.frame_depth > frame_count; });
    std::erase_if(fins_, [&](const FinCtx& f) { return f.frame_depth > frame_count; });
    std::erase_if(pending_, [&](const PendingCompletion& p) { return p.frame_depth > frame_count; });
  }
  ExecResult end_of_run() { return pop(); }
  // Debugger hooks (debug_hooks.cpp): the checks before an instruction in a
  // run that started with breakpoints or stepping on, and the `debugger` statement.
  void debug_loop_top();
  Flow debugger_statement();
  void debug_pause(std::string_view reason, std::uint32_t line, std::uint64_t depth, bool statement);

  // Runs `op`, whose opcode is `code` (a constant at each handler of the run
  // loop, so that only its case is kept there).
  [[gnu::always_inline]] inline Flow dispatch(OpCode code, const Op& op);
  // What an instruction's quick path did: ran it (go on with the next
  // instruction, or at the position it set), or left it to dispatch. A quick
  // path runs no script and allocates nothing against the heap budget, so the
  // run loop keeps its step count out of memory around it.
  enum class Quick : std::uint8_t { Slow, Next, Goto };
  [[gnu::always_inline]] inline Quick quick(OpCode code, const Op& op);
  Flow jump(std::size_t target);
  // A value thrown by a nested run, a native or an evaluation, thrown again here
  // with the current frames as its stack text.
  Flow rethrow(Value thrown);
  // The error that ends a run past the step or heap limit.
  Value limit_error() const;
  std::optional<ExecResult> route_throw(Value e);
  Flow route_return(Value v);
  Flow complete_return(Value v);
  Flow end_finally();

  // Names and scopes.
  Flow load(const Op& op, bool or_undefined);
  Flow load_missing(std::string_view name, bool or_undefined);
  Flow store(const Op& op);
  void store_global(const Op& op, std::string_view name, const Value& value);
  Flow declare(const Op& op, bool in_function_scope);
  Flow enter_with();

  // Calls, construction, function creation and eval.
  Flow call_op(const Op& op);
  Flow call_object(const Value& callee, std::vector<Value>& args, bool& handled);
  Flow call_value(const Value& callee, Value this_value, std::vector<Value> args, const std::optional<RcStr>& hint);
  Flow enter_function(const Value& fn, Value this_value, std::span<const Value> args, std::optional<Value> construct,
                      std::size_t base);
  // The common call of enter_function, when it applies: a plain function whose
  // body lies in this run's op list. `fn` and `args` may lie on the stack above
  // `base`. Sets `flow` and returns true when it entered the call.
  [[gnu::always_inline]] inline bool enter_plain(const Value& fn, std::span<const Value> args, std::size_t base,
                                                 Flow& flow);
  Flow new_op(const Op& op);
  // Drains an iterable first argument of a typed-array constructor (construct.cpp).
  std::expected<void, Value> typed_array_iterable_arg(const Value& ctor, std::vector<Value>& args);
  Flow direct_eval(const Op& op);
  void stringify_dom_args(std::vector<Value>& args);
  std::vector<Value> pop_args(std::size_t count);
  std::vector<Value> pop_spread_args();

  // Operators.
  Flow bin(BinOp op);
  Flow bigint_bin(BinOp op, const Value& left, const Value& right);
  Flow neg();
  Flow bit_not();
  Flow to_num(const Op& op);

  // Members.
  Flow get_member_op(const Op& op);
  Flow get_index_op();
  // A computed key that is a plain object becomes the primitive its script-level
  // toString or valueOf gives (ToPropertyKey); any other key is kept. An error
  // comes back from a throwing conversion.
  std::optional<Value> object_key_to_primitive(Value& key);
  Flow read_object_member(const Value& receiver, std::string_view name, bool cached);
  // A named read of a prototype method that the site's method cache answers,
  // for the run loop's quick path: the receiver on top of the stack is
  // replaced by the method; false when the cache does not answer.
  bool quick_method_read(const Op& op);
  // A named read on a string or array receiver (on top of the stack) that the
  // site's cache answers, or its length; the receiver is replaced by the
  // member. False, with nothing changed, when the cache does not answer.
  bool quick_kind_read(const Op& op);
  // A computed read that needs no conversion, accessor or prototype: an
  // element within an array read with a whole-number key, or an own member of
  // a plain object (no internal key but its constructor link) read with a
  // string key, when it holds a value. The object and key on top of the stack
  // are replaced by the member; false, with nothing changed, otherwise.
  bool quick_index_read();
  Flow call_getter(const Value& getter, const Value& receiver);
  Value non_own_lookup(const Value& receiver, std::string_view name);
  Value global_object_member(const Value& receiver, std::string_view name);
  Value object_constructor(const Value& object);
  // Whether `v` is the DOM node that the global `window` holds.
  bool is_window_node(const Value& v) const;
  Flow set_member_op(const Op& op);
  Flow set_index_op(const Op& op);
  // A write the object refuses (frozen, read-only, not extensible, an accessor
  // without a setter): a TypeError in strict code, else nothing but the value.
  using Refusal = WriteRefusal;
  Flow refuse_write(Refusal why, std::string_view name, Value value);
  Flow set_object_member(const Value& receiver, std::string_view name, Value value, const RcStr* key_text = nullptr);
  Flow set_array_member(const Value& receiver, std::string_view name, Value value);
  Flow set_function_member(const Value& receiver, std::string_view name, Value value);
  Flow set_regexp_member(const Value& receiver, std::string_view name, Value value);
  Flow delete_op(const Value& receiver, const Value& key);
  // After a delete: in strict code (the op's mark) a delete that answered false
  // throws a TypeError instead.
  Flow strict_delete(const Op& op, Flow done, std::string_view name);
  Flow delete_function_member(const Value& receiver, const std::string& name);

  // Literals and iteration.
  Flow make_array(std::size_t count);
  Flow make_array_spread(const std::vector<bool>& flags);
  Flow make_object_op(const std::vector<std::optional<RcStr>>& keys);
  Flow make_object_spread(const std::vector<ObjSlot>& slots);
  Flow get_iterator();
  Flow iter_next_send();
  Flow instance_of();
  Flow in_op();
  Flow iter_arr(std::size_t take);

  // Suspension (generators.cpp, async.cpp).
  Flow yield_op();
  Flow await_op();
  // Generators (interp/generators.cpp): the suspension a yield makes, and an
  // await in an async generator's body, which suspends the same way.
  Flow suspend_generator(Value v);
  bool awaits_in_async_generator() const;
  Flow await_in_async_generator(Value v);
  Flow suspend_async(const Value& promise);
  Flow await_blocking(const Value& promise);

  Vm& vm_;
  std::span<const Op> ops_;
  std::size_t ip_;
  std::vector<CallFrame> frames_;
  EnvRc scope_;
  ValueStack stack_;
  Value completion_;
  std::vector<Handler> handlers_;
  std::vector<FinCtx> fins_;
  std::vector<PendingCompletion> pending_;
  const bool ic_on_;
  const bool scope_ic_on_;
  const bool debug_on_;
  const bool jit_on_;
  // Whether the member write being run (SetMember, SetIndex) is strict code.
  bool strict_write_ = false;
  // The frames below this index belong to the code that waits for call_in_place
  // (0 outside it); in_place_ is set while call_in_place runs.
  std::size_t floor_ = 0;
  bool in_place_ = false;
  // Up to 8 function scopes of this run's returned calls (drop_function_scope).
  env::ScopeStack<8> spare_;
  Value thrown_;
  ExecResult finish_;
};

// The function `Function(...)` makes, called or constructed: object arguments
// convert through their script-level toString first (Handlebars passes its
// source-node objects), then the source text is evaluated at the top level.
ExecResult function_from_arguments(Vm& vm, std::span<const Op> ops, std::span<const Value> args);

}  // namespace core_js::vm
