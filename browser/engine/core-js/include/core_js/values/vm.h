#pragma once
// The value layer of the interpreter: the bytecode format (Op, Chunk, FnDef,
// ObjSlot, Hof), the object model's conventions and operations, member access on
// every kind of value, call support and the runtime support natives. None of it
// runs script.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core_base/fx_hash.h"
#include "core_js/values/binops.h"
#include "core_js/values/env.h"
#include "core_js/values/value_repr.h"

namespace core_js::ast {
struct Expr;
}

namespace core_js::vm {

using binops::BinOp;
using value_repr::ArrayRc;
using value_repr::DocHandle;
using value_repr::EnvRc;
using value_repr::FnDefRc;
using value_repr::NativeFn;
using value_repr::NativeResult;
using value_repr::Prop;
using value_repr::PropList;
using value_repr::PropsRc;
using value_repr::Rc;
using value_repr::RcStr;
using value_repr::RegexRc;
using value_repr::same_text;
using value_repr::Value;

// ===========================================================================
// Bytecode format

// Intrinsic ids: methods that call back into script, run by the interpreter.
enum class Hof : std::uint8_t {
  Map, Filter, ForEach, Reduce, Some, Every, Find, FindIndex, Sort, ToSorted, FlatMap, ReduceRight,
  FindLast, FindLastIndex, GroupBy, ArrayFrom,
  StrReplace, StrReplaceAll,
  ObjectKeys, ObjectValues, ObjectEntries,
  JsonStringify, JsonParse,
  ReflectConstruct,
  WasmCall,
  FnCall, FnApply, FnBind,
  Eval,
  DispatchEvent, PostMessage, ElementClick, HeadersForEach, StreamRead, DefineElement, RemoveNode,
  AppendChild, CreateElement,
  ArrayJoin,
  GenNext, GenReturn, GenThrow,
  IterMap, IterFilter, IterTake, IterDrop, IterFlatMap, IterReduce, IterToArray, IterForEach, IterSome,
  IterEvery, IterFind,
  HIterNext,
  IterFrom,
  // The object operations a proxy answers through its handler's traps.
  ReflectGet, ReflectSet, ReflectHas, ReflectOwnKeys, ReflectGetOwnPropertyDescriptor, ReflectGetPrototypeOf,
  ReflectDeleteProperty, ReflectDefineProperty, ObjectGetOwnPropertyNames, ObjectGetOwnPropertyDescriptor,
  ObjectGetPrototypeOf, ForInKeys,
  // The Object functions that read descriptor objects, which may run getters
  // (interp/property_descriptors.cpp).
  ObjectDefineProperty, ObjectDefineProperties, ObjectCreate,
  // The steps of a for-of loop (interp/iteration.cpp).
  ForOfOpen, ForOfStep, ForOfClose,
  // The top-level let, const and class names of a script that starts (interp/scopes.cpp).
  LexicalsPending,
  // An iterator helper's return (interp/hof_gen.cpp).
  HIterReturn,
  // String.prototype.match, matchAll, search and split, which hand an object
  // argument to its own symbol method, and the RegExp.prototype symbol methods
  // (interp/hof_regexp.cpp).
  StrMatch, StrMatchAll, StrSearch, StrSplit,
  RegExpMatch, RegExpMatchAll, RegExpReplace, RegExpSearch, RegExpSplit,
  None,  // 84: no intrinsic
};
static_assert(static_cast<int>(Hof::None) == 84);
std::string_view hof_name(std::uint8_t id);  // "Map", ...; "None" for 84 and above

enum class OpCode : std::uint8_t {
  PushNum, PushBigInt, PushRegex, PushStr, PushBool, PushNull, PushUndef,
  Load, LoadOrUndefined, Store, Declare, DeclareLet,
  PushScope, PopScope, EnterWith, Debugger,
  Pop, PopCompletion, ClearCompletion, PushCompletion,
  Neg, Not, IterArr, Bin, ToNum, BitNot,
  JumpIfFalse, JumpIfNotNullish, Jump,
  MakeFunction, Call, CallMethod, CallSpread, CallMethodSpread,
  Dup, Swap, GetIterator, IterNextSend, Return,
  GetMember, SetMember, DeleteMember, DeleteIndex, GetIndex, SetIndex,
  MakeArray, MakeArraySpread, MakeObject,
  Throw, Typeof, Await, Yield, InstanceOf, In, DirectEval, New, NewSpread,
  PushHandler, PopHandler, PushFinally, PopFinally, EndFinally, SetPendingThrow,
  MakeObjectSpread,
};
inline constexpr int OP_COUNT = 64;
std::string_view op_name(OpCode code);

// The variable cache cell of Load, LoadOrUndefined and Store: -2 dynamic, 0
// unresolved, -1 global table, n >= 1 scope depth n - 1. Shared by every copy of
// the op; only the interpreter writes values other than 0 and -2.
class CacheSlot {
 public:
  explicit CacheSlot(std::int32_t v = 0);
  CacheSlot(const CacheSlot& o) : b_(o.b_) { ++b_->refs; }
  CacheSlot& operator=(const CacheSlot&) = delete;
  ~CacheSlot();
  std::int32_t get() const { return b_->value; }
  void set(std::int32_t v) const { b_->value = v; }
  bool same(const CacheSlot& o) const { return b_ == o.b_; }

 private:
  struct Box {
    std::int32_t value;
    std::uint32_t refs;
  };
  Box* b_;
};

// One property of an object literal that holds a spread.
struct ObjSlot {
  enum class Kind : std::uint8_t { Named, Computed, Spread };
  Kind kind;
  RcStr key;  // Named only
};

// One operation: 32 bytes, the opcode in the first byte, operands from byte 16.
class alignas(16) Op {
 public:
  // Ops without operands: PushNull, PushUndef, PushScope, ... (any code whose
  // operand list is empty).
  static Op simple(OpCode code);
  static Op push_num(double n);
  static Op push_bigint(__int128 v);
  static Op push_regex(RegexRc re);
  static Op push_str(RcStr s);
  static Op push_bool(bool b);
  // Load, LoadOrUndefined, Store: a name and a new cache cell holding `slot`.
  static Op variable(OpCode code, RcStr name, std::int32_t slot = 0);
  // Declare, DeclareLet, GetMember, SetMember, DeleteMember.
  static Op named(OpCode code, RcStr name);
  static Op bin(BinOp op);
  // ToNum as the update operators use it: ToNumeric of the operand (a BigInt
  // stays a BigInt) plus `step` (-1, 0 or 1) of the same type. Op::simple(ToNum)
  // is unary plus, which refuses a BigInt.
  static Op to_numeric(int step);
  // Jumps, PushHandler, PushFinally.
  static Op jump(OpCode code, std::size_t target);
  static Op make_function(FnDefRc def);
  // Call, CallMethod.
  static Op call(OpCode code, std::size_t argc, std::optional<RcStr> callee);
  static Op new_op(std::size_t argc, RcStr callee);
  // MakeArray, DirectEval.
  static Op counted(OpCode code, std::size_t count);
  static Op make_array_spread(std::vector<bool> spread_flags);
  static Op make_object(std::vector<std::optional<RcStr>> keys);
  static Op make_object_spread(std::vector<ObjSlot> slots);

  Op(const Op& o);
  // Moves and destruction are inline: the compilers move every op several times
  // on its way into a list, and most ops hold no reference to release.
  Op(Op&& o) noexcept { steal(o); }
  Op& operator=(const Op& o);
  Op& operator=(Op&& o) noexcept {
    if (this != &o) {
      if (owns_references(code_)) destroy();
      steal(o);
    }
    return *this;
  }
  ~Op() {
    if (owns_references(code_)) destroy();
  }

  // Whether ops of this code keep counted references in their payload.
  static constexpr bool owns_references(OpCode c) {
    switch (c) {
      case OpCode::PushStr: case OpCode::Declare: case OpCode::DeclareLet: case OpCode::GetMember:
      case OpCode::SetMember: case OpCode::DeleteMember: case OpCode::Load: case OpCode::LoadOrUndefined:
      case OpCode::Store: case OpCode::Call: case OpCode::CallMethod: case OpCode::New: case OpCode::PushRegex:
      case OpCode::MakeFunction: case OpCode::MakeArraySpread: case OpCode::MakeObject:
      case OpCode::MakeObjectSpread:
        return true;
      default:
        return false;
    }
  }

  OpCode code() const { return code_; }
  double number() const { return word<double>(0); }
  __int128 bigint() const;
  const RegexRc& regex() const { return word<RegexRc>(0); }
  const RcStr& str() const { return word<RcStr>(0); }  // PushStr and every named op
  bool flag() const { return word<bool>(0); }
  const CacheSlot& slot() const { return word<CacheSlot>(1); }
  // SetMember and SetIndex compiled in strict code: a refused write throws a
  // TypeError instead of doing nothing. DirectEval in strict code: the text
  // evaluated is strict code too.
  bool strict_write() const { return payload_[8] != 0; }
  Op& mark_strict_write() {
    payload_[8] = 1;
    return *this;
  }
  void set_slot(std::int32_t v) const { slot().set(v); }
  BinOp binop() const { return static_cast<BinOp::Code>(word<std::uint8_t>(0)); }
  // ToNum: whether it is an update operator's ToNumeric, and its step.
  bool is_numeric_update() const { return word<std::uint8_t>(0) != 0; }
  int numeric_step() const { return static_cast<int>(word<std::uint8_t>(0)) - 2; }
  std::size_t target() const { return word<std::size_t>(0); }
  std::size_t count() const { return word<std::size_t>(0); }  // argc, element count
  const FnDefRc& fn_def() const { return word<FnDefRc>(0); }
  // The callee text of Call, CallMethod and New.
  std::optional<RcStr> callee() const;
  const std::vector<bool>& spread_flags() const;
  const std::vector<std::optional<RcStr>>& keys() const;
  const std::vector<ObjSlot>& slots() const;

  // "PushNum(1)", "Load(\"x\", 0)", "PushRegex(/a+/g)", ...
  std::string debug_text() const;

  // Site caches of the interpreter, kept beside the operands: never listed or
  // compared, and each checked before it is trusted.
  // A variable op's guess of the position of its name in the scope the cache
  // slot points at (1 + position, 0 unknown).
  std::uint16_t site_index() const { return site_index_; }
  void set_site_index(std::uint16_t v) const { site_index_ = v; }
  // A global-table entry of the op's name, valid while the table's generation is
  // `generation` (Globals::generation); null otherwise.
  Value* global_entry(std::uint32_t generation) const {
    return site_generation_ == generation ? site_entry_ : nullptr;
  }
  void set_global_entry(std::uint32_t generation, Value* entry) const {
    site_generation_ = generation;
    site_entry_ = entry;
  }

 private:
  Op() = default;
  template <typename T>
  const T& word(int i) const {
    return *std::launder(reinterpret_cast<const T*>(payload_ + 8 * i));
  }
  template <typename T>
  void put(int i, T v) {
    new (payload_ + 8 * i) T(std::move(v));
  }
  void copy_from(const Op& o);
  void destroy();
  // Takes o's payload bitwise (handles move so) and leaves o a PushUndef.
  void steal(Op& o) noexcept {
    code_ = o.code_;
    has_callee_ = o.has_callee_;
    site_index_ = std::exchange(o.site_index_, 0);
    site_generation_ = std::exchange(o.site_generation_, 0);
    site_entry_ = std::exchange(o.site_entry_, nullptr);
    __builtin_memcpy(payload_, o.payload_, sizeof payload_);
    o.code_ = OpCode::PushUndef;
    __builtin_memset(o.payload_, 0, sizeof o.payload_);
  }

  OpCode code_ = OpCode::PushUndef;
  bool has_callee_ = false;
  // The interpreter's site caches (see site_index and global_entry).
  mutable std::uint16_t site_index_ = 0;
  mutable std::uint32_t site_generation_ = 0;
  mutable Value* site_entry_ = nullptr;
  alignas(16) unsigned char payload_[16] = {};
};
static_assert(sizeof(Op) == 32);
static_assert(alignof(Op) == 16);

using OpList = std::vector<Op>;
using OpListRc = Rc<OpList>;

// One compiled script or eval text with the code of every function in it.
struct Chunk {
  std::vector<Op> ops;
  std::vector<std::pair<std::size_t, std::uint32_t>> line_table;  // (op index, source line)
  std::optional<std::string> pending_label;
  std::size_t scope_depth = 0;
  std::size_t handler_depth = 0;
  std::size_t finally_depth = 0;
  bool in_with = false;
  // Whether the code being compiled is strict (its script, eval text or an
  // enclosing function has the "use strict" directive, or it is a class part).
  bool strict = false;

  // Appends the op and returns its index; inside a with body the variable ops get
  // the cache value -2 (never cached).
  std::size_t emit(Op&& op);
};

// Whether the op list `list` is `running` (compared by the identity of the first op).
inline bool same_list(std::span<const Op> list, std::span<const Op> running) {
  return list.data() == running.data();
}

// The translation of a machine-code tier, opaque here; each tier defines its own.
struct FastTranslation;
struct NativeEntry;

// Not yet tried / tried and not possible / translated.
template <typename P>
struct TierState {
  enum class Kind : std::uint8_t { Untried, Impossible, Ready };
  Kind kind = Kind::Untried;
  std::shared_ptr<const P> ready;
};
using FastCell = Rc<TierState<FastTranslation>>;
using NativeEntryCell = Rc<TierState<NativeEntry>>;

// What function entry learns about a definition on its first call, shared by every
// copy MakeFunction makes.
struct CallShape {
  // Which implicit bindings ("this", "arguments") the body reads and whether its
  // parameters bind in order (bits of the interpreter's call path); 0 until the
  // first call.
  std::uint8_t uses = 0;
  // The names of the scope of a call (not a construction) in the order it holds
  // them: the implicit names the body reads, the parameters, then the names the
  // body's opening declarations bind to undefined. Empty when calls do not bind
  // in order.
  std::vector<std::string> locals;
  // How many ops at the body's start only bind those names to undefined: a call
  // that made them already starts past them.
  std::uint32_t prologue_ops = 0;
  // How many of `locals` are implicit names before the parameters.
  std::uint8_t implicit_names = 0;
  // The same for a construction: "this", "arguments" when the body reads it and
  // "__newtarget__", then the parameters and the body's opening declarations.
  std::vector<std::string> construct_locals;
  std::uint64_t construct_layout_id = 0;
  // A number of the thread's that no other layout had, telling a recycled scope
  // that holds these names already (Bindings::bind_layout); 0 without locals.
  std::uint64_t layout_id = 0;
};

// A function definition. Fields other than code, props, hot and fast_off never
// change after the definition is made; those change only under the handle's
// borrow_mut().
struct FnDef {
  Rc<std::vector<std::string>> params;  // a rest parameter starts with "\0rest:"
  std::size_t entry = 0;
  OpListRc code;  // empty: the top-level op list
  PropList props;
  bool is_async = false;
  bool is_generator = false;
  bool is_arrow = false;
  bool sloppy = true;
  // A generator whose parameters have defaults or patterns: its call runs the
  // body up to the yield that ends their prologue.
  bool params_first = false;
  // Whether calls skip the baseline tier's fast-call path: set from the start
  // for arrows, async functions and generators and while the tiers are off, and
  // by the tier on a closure whose definition it refused. The interpreter's call
  // paths test this flag alone, so that a call the tier will not take costs what
  // it costs with the tiers off.
  bool fast_off = false;
  // The closure's calls the fast-call path counted, up to its threshold.
  std::uint32_t hot = 0;
  FastCell fast;                 // shared by every copy MakeFunction makes
  NativeEntryCell native_entry;  // likewise
  RcStr name;
  // Interpreter call speed: the implicit bindings the body reads and the layout of
  // its scope, found by function entry on the first call and shared by every copy
  // MakeFunction makes; empty for definitions not made by `make`.
  Rc<CallShape> call_shape;

  struct Flags {
    bool is_async = false;
    bool is_generator = false;
    bool is_arrow = false;
    bool sloppy = true;
    bool params_first = false;
  };
  // A template as the compilers emit it: no code, no props, untried tiers
  // (fast_off as the flags and the JIT switch say).
  static FnDefRc make(std::vector<std::string> params, std::size_t entry, RcStr name, Flags flags);
  // The definition MakeFunction gives a new closure: shares params, entry, name,
  // flags, fast and native_entry with the template and copies its fast_off;
  // empty props, counter 0, and `code` set to the running op list (empty while
  // the top-level list runs).
  static FnDefRc instantiate(const FnDefRc& tmpl, const OpListRc& running);
  // The definition's own op list when it is not `running` (compared by the
  // identity of the first op); nothing when the body lies in the running list or
  // in the top-level code.
  OpListRc foreign_code(std::span<const Op> running) const;
};

inline constexpr std::string_view REST_MARKER{"\0rest:", 6};

// ===========================================================================
// The global name table

// The global table. Its entries stay where they are while it only gains or
// replaces entries, so a name site may keep a pointer to one. Every change that
// can free an entry (erase, extract, clear, assignment, swap, destruction) gives
// the table a new process-unique generation, and a kept pointer is trusted only
// while the generation it was taken at holds.
class Globals : public core_base::FxStringMap<Value> {
  using Base = core_base::FxStringMap<Value>;

 public:
  // How a script made a name of the table; a name without one is a built-in
  // (an own property of the global object that is neither enumerable nor kept
  // from delete). A var or function declaration at the top level gives an
  // enumerable property that delete keeps, an assignment to an undeclared name
  // an enumerable one that delete removes, and a top-level let, const or class
  // a binding that is no property of the global object at all. A top-level let,
  // const or class whose script has started but whose declaration has not run
  // is Uninitialised and has no entry: a read of it throws "Cannot access".
  enum class Origin : std::uint8_t { Declared, Assigned, Lexical, Uninitialised };

  Globals() : generation_(next_generation()) {}
  Globals(const Globals& o)
      : Base(o), origins(o.origins), next_order_(o.next_order_), generation_(next_generation()) {}
  Globals(Globals&& o) noexcept
      : Base(std::move(o)), origins(std::move(o.origins)), next_order_(o.next_order_),
        generation_(next_generation()) {
    o.renew();
  }
  Globals& operator=(const Globals& o) {
    renew();
    Base::operator=(o);
    origins = o.origins;
    next_order_ = o.next_order_;
    return *this;
  }
  Globals& operator=(Globals&& o) noexcept {
    renew();
    o.renew();
    Base::operator=(std::move(o));
    origins = std::move(o.origins);
    next_order_ = o.next_order_;
    return *this;
  }
  // The entries go first, then a cycle collection: built-in constructors and
  // their prototypes refer to each other, so a dropped table would otherwise
  // keep them (and what scripts hung on them) until the thread ends. An empty
  // table (the one a new table was moved from) lets go of nothing, and makes
  // no collection: a walk of every box of the thread when a table is installed.
  ~Globals() {
    renew();
    if (Base::empty()) return;
    Base::clear();
    value_repr::collect_cycles();
  }

  template <typename... A>
  auto erase(A&&... a) {
    renew();
    return Base::erase(std::forward<A>(a)...);
  }
  template <typename... A>
  auto extract(A&&... a) {
    renew();
    return Base::extract(std::forward<A>(a)...);
  }
  void clear() noexcept {
    renew();
    Base::clear();
    origins.clear();
  }
  void swap(Globals& o) noexcept {
    renew();
    o.renew();
    Base::swap(o);
    origins.swap(o.origins);
    std::swap(next_order_, o.next_order_);
  }

  // The current generation; never 0, so 0 may mark an empty cache.
  std::uint32_t generation() const { return generation_; }

  // Records how a script made `name` (the first record stays: a declaration
  // after an assignment keeps the property deletable as it was made).
  void note_origin(std::string_view name, Origin origin) {
    if (!origins.contains(name)) origins.emplace(std::string(name), OriginRecord{origin, next_order_++});
  }
  std::optional<Origin> origin(std::string_view name) const {
    if (origins.empty()) return std::nullopt;
    auto it = origins.find(name);
    if (it == origins.end()) return std::nullopt;
    return it->second.origin;
  }
  // The names scripts made that are enumerable properties of the global object
  // (declared or assigned, still in the table), in the order they were made.
  std::vector<std::string> enumerable_names() const;
  void forget_origin(std::string_view name) {
    if (auto it = origins.find(name); it != origins.end()) origins.erase(it);
  }

 private:
  static std::uint32_t next_generation();
  void renew() { generation_ = next_generation(); }
  struct OriginRecord {
    Origin origin;
    std::uint32_t order;
  };
  core_base::FxStringMap<OriginRecord> origins;
  std::uint32_t next_order_ = 0;
  std::uint32_t generation_;
};

// The global table of the innermost script run on this thread (the interpreter
// sets it for the length of each run), so that the natives given the global
// object answer for its built-in and declared names too; null outside a run.
Globals* active_globals();
// Makes `table` the active one and gives the one it replaces.
Globals* exchange_active_globals(Globals* table);
// The active global table when `v` is its global object (its "globalThis"
// entry: a plain object, or a page's window node); null otherwise.
Globals* global_table_of(const Value& v);
// The attributes of the table's name as a property of the global object: none
// for a name that is not in the table, a top-level lexical binding or an
// internal "__" name. Its value is the table's entry; it is always writable.
struct GlobalProperty {
  bool enumerable = false;
  bool configurable = true;
};
std::optional<GlobalProperty> global_property(const Globals& table, std::string_view name);

// ===========================================================================
// Object model

using OwnedPairs = std::vector<std::pair<std::string, Value>>;
using SharedPairs = std::vector<std::pair<RcStr, Value>>;
using BorrowedPairs = std::vector<std::pair<std::string_view, Value>>;

// A new Object over the pairs in order; nothing merged, dropped or mapped.
Value make_object(OwnedPairs&& pairs);
Value make_object(SharedPairs&& pairs);
Value make_object(BorrowedPairs&& pairs);

// Own property read: the first entry with the key ("__proto__" reads
// "__proto_override__"); a new reference.
std::optional<Value> obj_get(const PropList& list, std::string_view key);
std::optional<Value> obj_get(const Value& object, std::string_view key);  // Object values only
// Own property write: replaces the first entry in place or appends; a new accessor
// or proxy key registers the list and advances the inline-cache epoch.
void obj_set(PropList& list, RcStr key, Value value);
void obj_set(PropList& list, std::string_view key, Value value);
void obj_set(PropList& list, std::string&& key, Value value);
// The typeof text of a value, without running script.
std::string_view type_of(const Value& v);
// Key text of a value: a symbol's whole description, else the string text.
std::string prop_key(const Value& key);
// The same text without a copy for a string or symbol (a view of the key's own
// text, valid while `key` lives); other keys' text is made in `scratch`.
std::string_view prop_key_view(const Value& key, std::string& scratch);
// The prototype object of an Object value: its "__proto_override__" link (none
// when that is null), its constructor's prototype, else the prototype object of
// the built-in it was made by (Object.prototype for a plain object).
std::optional<Value> proto_of(const Value& v);
// The same link as a property list (no value made for it): what proto_of gives
// for an Object over `props`, empty when the chain ends.
PropsRc proto_link(const PropsRc& props);
// True when everything after `list` on its prototype chain is Object.prototype
// holding no accessor (or `list` is that prototype and ends the chain): a walk
// that looks for inherited accessors can stop there. False when unsure.
bool ends_at_plain_object_prototype(const PropList& list);

// Whether the internal key changes how a write of `name` behaves: its setter
// or getter, write protection, a proxy, freezing or sealing. Keys are tested by
// length and a few bytes first: most internal keys of an instance (its
// constructor link) are none of these.
inline bool governs_write(std::string_view key, std::string_view name) {
  if (key.size() < 2 || key[0] != '_' || key[1] != '_') return false;
  const std::size_t n = name.size();
  if (key.size() == n + 6 && (key[2] == 's' || key[2] == 'g') && key[3] == 'e' && key[4] == 't' && key[5] == '_' &&
      value_repr::same_text(key.substr(6), name))
    return true;
  if (key.size() == n + 14 && key[2] == 'n' && key.substr(0, 14) == "__nonwritable_" &&
      value_repr::same_text(key.substr(14), name))
    return true;
  if (key.size() == 10) return key == "__frozen__" || key == "__sealed__";
  return key.size() >= 8 && key[2] == 'p' && key.substr(0, 8) == "__proxy_";
}

// The prototype objects of the built-in constructors ("Object", "Array",
// "Date", "TypeError", "Uint8Array", "TypedArray", ...). The global table
// registers them when it is built; the registry holds them weakly (the table's
// constructors own them), and the table built last on a thread answers.
void set_builtin_prototype(std::string_view ctor, const Value& proto);
std::optional<Value> builtin_prototype(std::string_view ctor);
// Marks the registered prototypes complete: the members read from them later
// are only those script stores (the table's own are answered by the kinds).
void builtin_prototypes_built();
// An own member of the built-in prototype of `ctor` that script stored there;
// nothing when it has none or none is registered.
std::optional<Value> builtin_prototype_member(std::string_view ctor, std::string_view name);
// The built-ins whose instances get their members from the member readers
// rather than from a prototype object: what script stores on their prototype
// objects (`Array.prototype.each = f`) is looked for on every member read of a
// value of the kind, so their registry entries are found by kind, not by name.
enum class BuiltinProto : std::uint8_t { Object, Function, Array, String, Number };
std::optional<Value> builtin_prototype_member(BuiltinProto kind, std::string_view name);
// The built-in whose prototype a value inherits from when it has no link of its
// own: "Array" for arrays, "String" for strings, "Date" for date objects, the
// error kind for errors, "Object" for plain objects ("" for undefined and null).
std::string_view builtin_kind_of(const Value& v);
// The prototype of any value: proto_of for objects, the built-in prototype of
// the value's kind for the others.
std::optional<Value> prototype_of_value(const Value& v);

bool is_enumerable_key(std::string_view key);
// "0" to "4294967294" without sign or leading zeros.
bool is_canonical_index(std::string_view key);
std::vector<Prop> own_entries(const Value& v);
void define_data_prop(const PropsRc& list, std::string key, Value value, bool enumerable, bool writable);
std::optional<Value> own_property_descriptor(const Value& object, std::string_view key);
std::optional<Value> proto_chain_lookup(const Value& v, std::string_view key);
std::string object_class_of(const Value& v);
bool has_own_key(const PropList* list, std::string_view key);
// The position of an own key in the list (its first entry; "__proto__" is not
// mapped). Lists of KEY_INDEX_FROM entries or more answer from a hashed index,
// shorter ones by a scan.
inline constexpr std::size_t KEY_INDEX_FROM = 32;
std::optional<std::size_t> own_key_position(const PropList& list, std::string_view key);
// The first entry of `key` in a list of KEY_INDEX_FROM entries or more, from its
// index; null when absent.
const Prop* indexed_own_prop(const PropList& list, std::string_view key);
// The first entry of `key` in the list, null when absent ("__proto__" is not
// mapped): a short list is scanned in line.
[[gnu::always_inline]] inline const Prop* own_prop(const PropList& list, std::string_view key) {
  if (list.size() >= KEY_INDEX_FROM) [[unlikely]]
    return indexed_own_prop(list, key);
  if (!list.may_hold(key)) return nullptr;
  for (const Prop& p : list) {
    if (value_repr::same_text(p.first.view(), key)) return &p;
  }
  return nullptr;
}
// The entry of `prefix` + `name` (an accessor or attribute marker such as
// "__get_" + name), without making the joined text; null when absent.
const Prop* own_marker(const PropList& list, std::string_view prefix, std::string_view name);
bool class_slot_is(const PropList* list, std::string_view class_name);

// Whether script on this thread froze an object or gave one a read-only member
// (Object.freeze, Object.defineProperty): until then no write looks along the
// prototype chain for one (the built-ins' own read-only members, such as a
// constructor's name, are not looked for there).
void note_read_only_member();
extern thread_local constinit bool ANY_READ_ONLY_ON_THREAD;
inline bool any_read_only_member() { return ANY_READ_ONLY_ON_THREAD; }

// The per-thread accessor registry and inline-cache epoch. The flag and the
// epoch are plain thread-locals, read in line by every member cache.
extern thread_local constinit bool ANY_ACCESSOR_ON_THREAD;
extern thread_local constinit std::uint32_t IC_EPOCH_OF_THREAD;
inline bool any_accessor() { return ANY_ACCESSOR_ON_THREAD; }
bool is_accessor_object(const PropList* list);
// A filter of the names that some registered list holds a getter or setter of
// ("__get_" + name, "__set_" + name): a clear bit proves that no prototype link
// anywhere on the thread has an accessor of the name, so a write of it needs no
// walk of the chain whatever the links are. Bits are only ever set: the lists
// are registered as they gain such keys (obj_set, make_object).
inline constexpr std::size_t ACCESSOR_NAME_BITS = std::size_t{1} << 14;  // accessor_name_bit gives 14 bits
extern thread_local constinit std::uint64_t ACCESSOR_NAME_FILTER[ACCESSOR_NAME_BITS / 64];
// The bit of a name: from its length and its first, middle and last bytes,
// which every adding write computes (a shared bit only costs a chain walk).
inline std::size_t accessor_name_bit(std::string_view name) {
  const std::size_t n = name.size();
  if (n == 0) return 0;
  const auto byte = [&](std::size_t i) { return static_cast<std::uint64_t>(static_cast<unsigned char>(name[i])); };
  const std::uint64_t mixed = (n | byte(0) << 16 | byte(n / 2) << 24 | byte(n - 1) << 32) * 0x9E3779B97F4A7C15ull;
  return static_cast<std::size_t>(mixed >> (64 - 14));
}
inline bool may_have_accessor_named(std::string_view name) {
  const std::size_t bit = accessor_name_bit(name);
  return (ACCESSOR_NAME_FILTER[bit / 64] >> (bit % 64) & 1) != 0;
}
inline std::uint32_t ic_epoch() { return IC_EPOCH_OF_THREAD; }
// Moves the thread's inline-cache epoch on, so every member cache misses once.
void advance_ic_epoch();
// The epoch after `e`: e + 1, or 1 where that wraps to 0.
constexpr std::uint32_t next_ic_epoch(std::uint32_t e) { return e == 0xffffffffu ? 1u : e + 1u; }
bool is_accessor_key(std::string_view key);

// ===========================================================================
// Neighbouring helpers of the interpreter, the library and the bindings.

struct BoundParts {
  Value target;
  Value this_value;
  std::vector<Value> args;
};
std::optional<BoundParts> bound_parts(const PropList& list);
// Number text: "NaN", "Infinity", "-Infinity", "0" for both zeros, else the
// shortest round-trip digits in positional notation (never an exponent).
std::string fmt_number(double x);
void append_fmt_number(std::string& out, double x);
// ToNumber of a text: trimmed of Unicode white space (not U+FEFF), then empty
// gives 0, "0x"/"0o"/"0b" a signed 64-bit integer, the Infinity forms, or a
// correctly rounded decimal (also inf, infinity and nan in any case); else NaN.
double string_to_number(std::string_view text);
// Conversions stop after this many links (arrays of one element, __primitive__
// and __time__ slots) and nest at most this deep (string text); a cycle or a
// deeper structure gives NaN, "" or false.
inline constexpr int MAX_CONVERSION_HOPS = 4096;
inline constexpr int MAX_DISPLAY_DEPTH = 256;
// An error object {name, message, __errname__[, cause]} of the kind (values/errors.cpp).
Value make_error(std::string_view ctor_name, std::span<const Value> args);
// The same for a script's call or `new` of an error constructor: the message is
// converted by ToString and the options' cause read by Get (which may run
// script; its throw is the error).
std::expected<Value, Value> construct_error(std::string_view ctor_name, std::span<const Value> args);
// The error object of a kind and a message text.
Value error_of(std::string_view kind, std::string_view text);
// An error object made from an engine message: "TypeError: text" gives a TypeError
// with that text; otherwise the kind follows the wording ("... is not defined" a
// ReferenceError, "Cannot read ..." a TypeError, ...; Error when nothing applies).
Value exc(std::string_view message);
// Adds the own `stack` text to an object with an own `message` and no own `stack`;
// `frames` are the active call frames' names, outermost first.
void attach_stack(const Value& error, std::span<const RcStr> frames);
// The seven error kinds in the order the global object binds them.
inline constexpr std::string_view ERROR_KINDS[] = {"Error",          "TypeError", "RangeError", "SyntaxError",
                                                   "ReferenceError", "EvalError", "URIError"};
// A constructor object of an error kind: {name, __errctor__}.
Value error_constructor(std::string_view kind);

// String.fromCharCode: each argument as one UTF-16 code unit (ToUint16).
std::string string_from_code_points(std::span<const Value> args);

// ===========================================================================
// Call support

bool is_callable(const Value& v);
void bind_params(env::Bindings& bindings, const std::vector<std::string>& params, std::span<const Value> args);
Value iter_result(Value value, bool done);
std::optional<Value> ctor_chain(const PropList& list);
std::optional<Value> with_scope_get(const Value& object, std::string_view name);
bool with_scope_set(const Value& object, std::string_view name, Value value);
NativeResult callable_object_call(const Value& this_value, std::span<const Value> args);
NativeResult callable_object_apply(const Value& this_value, std::span<const Value> args);
bool is_identifier_like(std::string_view text);

}  // namespace core_js::vm

namespace core_js::value_repr {
template <>
struct RcTraits<vm::FnDef> {
  static constexpr bool tracked = true;
  static void trace(vm::FnDef& d, Tracer& t) {
    for (const Prop& p : d.props) t.value(p.second);
  }
  static void clear(vm::FnDef& d) {
    PropList dead;
    dead.swap(d.props);
  }
};
}  // namespace core_js::value_repr
