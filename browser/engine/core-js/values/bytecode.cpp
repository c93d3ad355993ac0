// The bytecode format: operations, chunks and function definitions.
#include <algorithm>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core_base/debug_text.h"
#include "core_base/float_text.h"
#include "core_js/regex/regex.h"
#include "core_js/values/switches.h"
#include "core_js/values/view_intrinsics.h"
#include "core_js/values/vm.h"

namespace core_js::vm {

// The id is first reduced by base_intrinsic, then used as an index, so the order of the table is
// part of the id numbering: 0 is Map, 6 is Find, 42 is IterMap. An id past the end gives None.
std::string_view hof_name(std::uint8_t id) {
  static constexpr std::string_view NAMES[] = {
      "Map",          "Filter",        "ForEach",        "Reduce",        "Some",       "Every",
      "Find",         "FindIndex",     "Sort",           "ToSorted",      "FlatMap",    "ReduceRight",
      "FindLast",     "FindLastIndex", "GroupBy",        "ArrayFrom",     "StrReplace", "StrReplaceAll",
      "ObjectKeys",   "ObjectValues",  "ObjectEntries",  "JsonStringify", "JsonParse",  "ReflectConstruct",
      "WasmCall",     "FnCall",        "FnApply",        "FnBind",        "Eval",       "DispatchEvent",
      "PostMessage",  "ElementClick",  "HeadersForEach", "StreamRead",    "DefineElement", "RemoveNode",
      "AppendChild",  "CreateElement", "ArrayJoin",      "GenNext",       "GenReturn",  "GenThrow",
      "IterMap",      "IterFilter",    "IterTake",       "IterDrop",      "IterFlatMap", "IterReduce",
      "IterToArray",  "IterForEach",   "IterSome",       "IterEvery",     "IterFind",   "HIterNext",
      "IterFrom",     "ReflectGet",    "ReflectSet",     "ReflectHas",    "ReflectOwnKeys",
      "ReflectGetOwnPropertyDescriptor", "ReflectGetPrototypeOf", "ReflectDeleteProperty", "ReflectDefineProperty",
      "ObjectGetOwnPropertyNames", "ObjectGetOwnPropertyDescriptor", "ObjectGetPrototypeOf", "ForInKeys",
      "ObjectDefineProperty", "ObjectDefineProperties", "ObjectCreate",
      "ForOfOpen", "ForOfStep", "ForOfClose", "LexicalsPending", "HIterReturn",
      "StrMatch", "StrMatchAll", "StrSearch", "StrSplit", "RegExpMatch", "RegExpMatchAll", "RegExpReplace",
      "RegExpSearch", "RegExpSplit"};
  // Catches a name added or dropped, but not two names swapped: that would still compile and print
  // the wrong text.
  static_assert(std::size(NAMES) == 84);
  id = base_intrinsic(id);
  return id < std::size(NAMES) ? NAMES[id] : std::string_view("None");
}

std::string_view op_name(OpCode code) {
  static constexpr std::string_view NAMES[] = {
      "PushNum",      "PushBigInt",      "PushRegex",        "PushStr",         "PushBool",
      "PushNull",     "PushUndef",       "Load",             "LoadOrUndefined", "Store",
      "Declare",      "DeclareLet",      "PushScope",        "PopScope",        "EnterWith",
      "Debugger",     "Pop",             "PopCompletion",    "ClearCompletion", "PushCompletion",
      "Neg",          "Not",             "IterArr",          "Bin",             "ToNum",
      "BitNot",       "JumpIfFalse",     "JumpIfNotNullish", "Jump",            "MakeFunction",
      "Call",         "CallMethod",      "CallSpread",       "CallMethodSpread", "Dup",
      "Swap",         "GetIterator",     "IterNextSend",     "Return",          "GetMember",
      "SetMember",    "DeleteMember",    "DeleteIndex",      "GetIndex",        "SetIndex",
      "MakeArray",    "MakeArraySpread", "MakeObject",       "Throw",           "Typeof",
      "Await",        "Yield",           "InstanceOf",       "In",              "DirectEval",
      "New",          "NewSpread",       "PushHandler",      "PopHandler",      "PushFinally",
      "PopFinally",   "EndFinally",      "SetPendingThrow",  "MakeObjectSpread"};
  static_assert(std::size(NAMES) == OP_COUNT);
  auto i = static_cast<std::size_t>(code);
  return i < std::size(NAMES) ? NAMES[i] : std::string_view("?");
}

// ---------------------------------------------------------------------------
// Cache cells: one per variable op, eight bytes each, made and freed by the
// hundred thousand as scripts compile and die. They are cut from slabs and
// recycled through a per-thread free list instead of taken one by one from the
// general heap (which spent more on them than on the ops themselves). A cell
// freed on another thread joins that thread's list; a thread's list goes to a
// shared one when the thread ends. Slabs are reused, never given back. Sanitizer
// builds take every cell from the general heap, so that AddressSanitizer sees them.
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool POOLED_CELLS = false;
#else
constexpr bool POOLED_CELLS = true;
#endif

// A free cell holds the link to the next free one; a cell in use holds a CacheSlot box in the same
// storage, so the list needs no memory of its own. The 64-bit member keeps the cell at eight bytes
// even where pointers are smaller.
union FreeCell {
  FreeCell* next;
  std::uint64_t bytes;
};
constexpr std::size_t CELLS_PER_SLAB = 4096;

// Both the list and the slab vector are read and changed only with the lock held.
struct SharedCells {
  std::mutex lock;
  FreeCell* free = nullptr;
  std::vector<std::unique_ptr<FreeCell[]>> slabs;  // every slab, so that none is ever lost
};
SharedCells& shared_cells() {
  static SharedCells* s = new SharedCells;  // never destroyed: ops may die during exit
  return *s;
}

thread_local FreeCell* t_free_cells = nullptr;

// Hands the thread's free cells to the shared list when the thread ends.
struct ThreadCellsReturn {
  // Splices the whole list in front of the shared one. The thread's head is cleared first, so no
  // cell is reachable from two lists.
  ~ThreadCellsReturn() {
    FreeCell* list = std::exchange(t_free_cells, nullptr);
    if (!list) return;
    // The tail is found before the lock is taken, so that a long list does not hold up other
    // threads.
    FreeCell* last = list;
    while (last->next) last = last->next;
    SharedCells& s = shared_cells();
    std::lock_guard<std::mutex> hold(s.lock);
    // The old shared list must hang on the tail before the head is replaced, or its cells would be
    // lost.
    last->next = s.free;
    s.free = list;
  }
};
thread_local ThreadCellsReturn t_cells_return;

// Fills the thread's empty free list: the shared list, or else a new slab.
void refill_cells() {
  (void)&t_cells_return;  // registers the return at thread end
  // Call this only with the thread's list empty: both branches overwrite the head, which would
  // drop cells still on it.
  SharedCells& s = shared_cells();
  std::lock_guard<std::mutex> hold(s.lock);
  if (s.free) {
    t_free_cells = std::exchange(s.free, nullptr);
    return;
  }
  auto slab = std::make_unique<FreeCell[]>(CELLS_PER_SLAB);
  // Links cell 0 to 1, 1 to 2 and so on, up to 4094 to 4095.
  for (std::size_t i = 0; i + 1 < CELLS_PER_SLAB; ++i) slab[i].next = &slab[i + 1];
  slab[CELLS_PER_SLAB - 1].next = nullptr;
  // The pointer stays good after the move below, since moving a unique_ptr does not move the array
  // it owns.
  t_free_cells = &slab[0];
  s.slabs.push_back(std::move(slab));
}

// Pops the head of the thread's list and returns raw storage, in which the caller constructs its
// object. The cell must come back through give_cell, which makes the same POOLED_CELLS choice.
void* take_cell() {
  if constexpr (!POOLED_CELLS) return ::operator new(sizeof(FreeCell));
  if (!t_free_cells) refill_cells();
  FreeCell* c = t_free_cells;
  t_free_cells = c->next;
  return c;
}

// Pushes the cell on the current thread's list, whichever thread took it. Writing the link
// overwrites the contents, so the object in the cell must be finished with.
void give_cell(void* p) {
  if constexpr (!POOLED_CELLS) {
    ::operator delete(p);
    return;
  }
  auto* c = static_cast<FreeCell*>(p);
  c->next = t_free_cells;
  t_free_cells = c;
}

}  // namespace

// The box is built inside a cell, so the assertion stops the build if Box outgrows it. The count
// starts at 1 for this slot.
CacheSlot::CacheSlot(std::int32_t v) {
  static_assert(sizeof(Box) <= sizeof(FreeCell) && alignof(Box) <= alignof(FreeCell));
  b_ = new (take_cell()) Box{v, 1};
}

// The slot that brings the count to zero returns the cell. No destructor of Box is run, which the
// assertion permits only while Box has nothing to destroy.
CacheSlot::~CacheSlot() {
  if (--b_->refs == 0) {
    static_assert(std::is_trivially_destructible_v<Box>);
    give_cell(b_);
  }
}

// ---------------------------------------------------------------------------
// What each op keeps in its two payload words.
namespace {

// Says which types live in the payload, so that codes with the same layout share one path in
// copy_from, destroy and debug_text. Plain means bits without ownership, such as a number, a flag
// or a jump target; the other shapes hold at least one object that must be properly copied and
// destroyed.
enum class Shape : std::uint8_t { Plain, Str, StrSlot, Callee, Regex, Def, Flags, Keys, Slots };

using FlagsRc = Rc<std::vector<bool>>;
using KeysRc = Rc<std::vector<std::optional<RcStr>>>;
using SlotsRc = Rc<std::vector<ObjSlot>>;

// An op whose payload owns something must be listed here. Under the default it would be copied as
// raw bytes, without a new reference, and never released.
constexpr Shape shape_of(OpCode c) {
  switch (c) {
    case OpCode::PushStr:
    case OpCode::Declare:
    case OpCode::DeclareLet:
    case OpCode::GetMember:
    case OpCode::SetMember:
    case OpCode::DeleteMember:
      return Shape::Str;
    case OpCode::Load:
    case OpCode::LoadOrUndefined:
    case OpCode::Store:
      return Shape::StrSlot;
    case OpCode::Call:
    case OpCode::CallMethod:
    case OpCode::New:
      return Shape::Callee;
    case OpCode::PushRegex:
      return Shape::Regex;
    case OpCode::MakeFunction:
      return Shape::Def;
    case OpCode::MakeArraySpread:
      return Shape::Flags;
    case OpCode::MakeObject:
      return Shape::Keys;
    case OpCode::MakeObjectSpread:
      return Shape::Slots;
    default:
      return Shape::Plain;
  }
}

}  // namespace

// Fills an op that owns nothing yet: the old payload is overwritten, not released. The code is set
// first because it selects the layout.
void Op::copy_from(const Op& o) {
  code_ = o.code_;
  has_callee_ = o.has_callee_;
  switch (shape_of(code_)) {
    case Shape::Plain:
      std::memcpy(payload_, o.payload_, sizeof payload_);
      break;
    case Shape::Str:
      put(0, o.word<RcStr>(0));
      std::memcpy(payload_ + 8, o.payload_ + 8, 8);  // the strict-write mark of SetMember
      break;
    case Shape::StrSlot:
      put(0, o.word<RcStr>(0));
      new (payload_ + 8) CacheSlot(o.word<CacheSlot>(1));
      break;
    case Shape::Callee:
      // The callee word holds a live string even when has_callee_ is false, since Op::call stores
      // an empty one, so it is copied without a test.
      put(0, o.word<std::size_t>(0));
      put(1, o.word<RcStr>(1));
      break;
    case Shape::Regex:
      put(0, o.word<RegexRc>(0));
      break;
    case Shape::Def:
      put(0, o.word<FnDefRc>(0));
      break;
    case Shape::Flags:
      put(0, o.word<FlagsRc>(0));
      break;
    case Shape::Keys:
      put(0, o.word<KeysRc>(0));
      break;
    case Shape::Slots:
      put(0, o.word<SlotsRc>(0));
      break;
  }
}

// Ends the payload's objects by shape, then leaves a PushUndef with zeroed words. As that code is
// Plain, a second destroy finds nothing to release.
void Op::destroy() {
  // Calls the destructor of the T stored at word i, that is at byte 8 * i. T cannot be deduced
  // from the arguments, hence the explicit operator() calls.
  auto drop = [this]<typename T>(int i) { std::launder(reinterpret_cast<T*>(payload_ + 8 * i))->~T(); };
  switch (shape_of(code_)) {
    case Shape::Plain:
      break;
    case Shape::Str:
      drop.operator()<RcStr>(0);
      break;
    case Shape::StrSlot:
      drop.operator()<RcStr>(0);
      drop.operator()<CacheSlot>(1);
      break;
    case Shape::Callee:
      drop.operator()<RcStr>(1);
      break;
    case Shape::Regex:
      drop.operator()<RegexRc>(0);
      break;
    case Shape::Def:
      drop.operator()<FnDefRc>(0);
      break;
    case Shape::Flags:
      drop.operator()<FlagsRc>(0);
      break;
    case Shape::Keys:
      drop.operator()<KeysRc>(0);
      break;
    case Shape::Slots:
      drop.operator()<SlotsRc>(0);
      break;
  }
  code_ = OpCode::PushUndef;
  std::memset(payload_, 0, sizeof payload_);
}

// The inline moves and destructor in core_js/values/vm.h skip destroy() for the codes that hold
// no references: the two lists must agree.
constexpr bool owning_codes_agree() {
  for (int i = 0; i < OP_COUNT; ++i) {
    const auto c = static_cast<OpCode>(i);
    if ((shape_of(c) != Shape::Plain) != Op::owns_references(c)) return false;
  }
  return true;
}
// A code added to just one of the two lists stops the build here, instead of having its references
// mishandled at run time.
static_assert(owning_codes_agree());

Op::Op(const Op& o) { copy_from(o); }
Op& Op::operator=(const Op& o) {
  if (this != &o) {
    // The copy is complete before this op changes, so a source that lives on only through this
    // op's payload is still read in time.
    Op tmp(o);
    *this = std::move(tmp);
  }
  return *this;
}

Op Op::simple(OpCode code) {
  Op op;
  // An owning code would leave destroy with objects that were never constructed, so such a code
  // becomes PushUndef.
  op.code_ = shape_of(code) == Shape::Plain ? code : OpCode::PushUndef;
  return op;
}
Op Op::push_num(double n) {
  Op op;
  op.code_ = OpCode::PushNum;
  // Only NaN differs from itself. It goes through Value::number and back, so that the op holds the
  // NaN Value produces; other numbers are stored as they are.
  op.put(0, n != n ? Value::number(n).as_number() : n);
  return op;
}
Op Op::push_bigint(__int128 v) {
  Op op;
  op.code_ = OpCode::PushBigInt;
  // The value spans both payload words, so this op has no room for anything else.
  new (op.payload_) __int128(v);
  return op;
}
__int128 Op::bigint() const { return *std::launder(reinterpret_cast<const __int128*>(payload_)); }
Op Op::push_regex(RegexRc re) {
  Op op;
  op.code_ = OpCode::PushRegex;
  op.put(0, std::move(re));
  return op;
}
Op Op::push_str(RcStr s) { return named(OpCode::PushStr, std::move(s)); }
Op Op::push_bool(bool b) {
  Op op;
  op.code_ = OpCode::PushBool;
  op.put(0, b);
  return op;
}
Op Op::variable(OpCode code, RcStr name, std::int32_t slot) {
  Op op;
  // Both words are constructed below, as a string and a slot, so a code of another shape is
  // replaced by Load, whose layout matches.
  op.code_ = shape_of(code) == Shape::StrSlot ? code : OpCode::Load;
  op.put(0, std::move(name));
  new (op.payload_ + 8) CacheSlot(slot);
  return op;
}
Op Op::named(OpCode code, RcStr name) {
  Op op;
  op.code_ = shape_of(code) == Shape::Str ? code : OpCode::PushStr;
  op.put(0, std::move(name));
  return op;
}
Op Op::to_numeric(int step) {
  Op op;
  op.code_ = OpCode::ToNum;
  // A step of -1, 0 or 1 is stored as 1, 2 or 3, so the byte is never 0. A step of 5 is clamped to
  // 1 and stored as 3.
  op.put(0, static_cast<std::uint8_t>(std::clamp(step, -1, 1) + 2));
  return op;
}
Op Op::bin(BinOp b) {
  Op op;
  op.code_ = OpCode::Bin;
  op.put(0, static_cast<std::uint8_t>(b.code()));
  return op;
}
Op Op::jump(OpCode code, std::size_t target) {
  Op op;
  // The target is a bare number in word 0. An owning code would have it treated as an object, so
  // such a code becomes Jump.
  op.code_ = shape_of(code) == Shape::Plain ? code : OpCode::Jump;
  op.put(0, target);
  return op;
}
Op Op::make_function(FnDefRc def) {
  Op op;
  op.code_ = OpCode::MakeFunction;
  op.put(0, std::move(def));
  return op;
}
Op Op::call(OpCode code, std::size_t argc, std::optional<RcStr> callee) {
  Op op;
  op.code_ = code == OpCode::CallMethod ? OpCode::CallMethod : OpCode::Call;
  op.put(0, argc);
  op.has_callee_ = callee.has_value();
  // Word 1 gets a string in either case, because copy_from and destroy treat it as live.
  // has_callee_ alone tells a missing name from an empty one.
  op.put(1, callee ? std::move(*callee) : RcStr());
  return op;
}
Op Op::new_op(std::size_t argc, RcStr callee) {
  Op op;
  op.code_ = OpCode::New;
  op.put(0, argc);
  op.has_callee_ = true;
  op.put(1, std::move(callee));
  return op;
}
// A count and a jump target are stored alike, as a size_t in word 0, so this shares jump and its
// guard.
Op Op::counted(OpCode code, std::size_t count) { return jump(code, count); }
Op Op::make_array_spread(std::vector<bool> spread_flags) {
  Op op;
  op.code_ = OpCode::MakeArraySpread;
  // A vector is too large for the payload, so the op keeps a counted pointer to it, as make_object
  // and make_object_spread do.
  op.put(0, FlagsRc::make(std::move(spread_flags)));
  return op;
}
Op Op::make_object(std::vector<std::optional<RcStr>> keys) {
  Op op;
  op.code_ = OpCode::MakeObject;
  op.put(0, KeysRc::make(std::move(keys)));
  return op;
}
Op Op::make_object_spread(std::vector<ObjSlot> slots) {
  Op op;
  op.code_ = OpCode::MakeObjectSpread;
  op.put(0, SlotsRc::make(std::move(slots)));
  return op;
}

std::optional<RcStr> Op::callee() const {
  // The shape is tested before word 1 is read as a string, since in other shapes it holds
  // something else.
  if (shape_of(code_) != Shape::Callee || !has_callee_) return std::nullopt;
  return word<RcStr>(1);
}
// These three accessors do not test the code: each is valid only on the op that stores its type,
// here MakeArraySpread.
const std::vector<bool>& Op::spread_flags() const { return word<FlagsRc>(0).frozen(); }
const std::vector<std::optional<RcStr>>& Op::keys() const { return word<KeysRc>(0).frozen(); }
const std::vector<ObjSlot>& Op::slots() const { return word<SlotsRc>(0).frozen(); }

// Writes the name, then any operands in brackets. Codes that need their own reading of the payload
// come first, then the shapes, then the Plain codes with a count. A Call with two arguments and no
// callee name gives Call(2, None); a Jump to 12 gives Jump(12).
std::string Op::debug_text() const {
  std::string out(op_name(code_));
  auto quoted = [](const RcStr& s) { return core_base::debug_quoted(s.view()); };
  switch (code_) {
    case OpCode::PushNum:
      out += "(" + core_base::double_text(number()) + ")";
      break;
    case OpCode::PushBigInt: {
      out += "(";
      value_repr::append_bigint_text(out, bigint());
      out += ")";
      break;
    }
    case OpCode::PushRegex: {
      const regex::Regex& re = regex().frozen();
      out += "(/" + re.source + "/" + re.flags + ")";
      break;
    }
    case OpCode::PushBool:
      out += flag() ? "(true)" : "(false)";
      break;
    case OpCode::Bin:
      out += "(" + std::string(binop().name()) + ")";
      break;
    case OpCode::ToNum:
      // A plain ToNum prints its name alone; an update also shows its step, as in ToNum(numeric,
      // -1).
      if (is_numeric_update()) out += "(numeric, " + std::to_string(numeric_step()) + ")";
      break;
    case OpCode::MakeFunction:
      out += "(FnDef(" + quoted(fn_def().frozen().name) + "))";
      break;
    case OpCode::GetIterator:
    case OpCode::IterNextSend:
    case OpCode::Yield:
      // yield*'s forms (compile_yield).
      if (count() != 0) out += "(" + std::to_string(count()) + ")";
      break;
    default:
      switch (shape_of(code_)) {
        case Shape::Str:
          out += "(" + quoted(str()) + ")";
          break;
        case Shape::StrSlot:
          out += "(" + quoted(str()) + ", " + std::to_string(slot().get()) + ")";
          break;
        case Shape::Callee: {
          out += "(" + std::to_string(count()) + ", ";
          auto c = callee();
          // New shows the bare name because it is always made with one; the calls show Some or
          // None.
          out += c ? (code_ == OpCode::New ? quoted(*c) : "Some(" + quoted(*c) + ")") : std::string("None");
          out += ")";
          break;
        }
        case Shape::Flags: {
          out += "([";
          const auto& f = spread_flags();
          for (std::size_t i = 0; i < f.size(); ++i) out += (i ? ", " : "") + std::string(f[i] ? "true" : "false");
          out += "])";
          break;
        }
        case Shape::Keys: {
          out += "([";
          const auto& k = keys();
          for (std::size_t i = 0; i < k.size(); ++i)
            out += (i ? ", " : "") + (k[i] ? "Some(" + quoted(*k[i]) + ")" : std::string("None"));
          out += "])";
          break;
        }
        case Shape::Slots: {
          out += "([";
          const auto& s = slots();
          for (std::size_t i = 0; i < s.size(); ++i) {
            out += i ? ", " : "";
            out += s[i].kind == ObjSlot::Kind::Named    ? "Named(" + quoted(s[i].key) + ")"
                   : s[i].kind == ObjSlot::Kind::Computed ? std::string("Computed")
                                                          : std::string("Spread");
          }
          out += "])";
          break;
        }
        default:
          switch (code_) {
            case OpCode::JumpIfFalse:
            case OpCode::JumpIfNotNullish:
            case OpCode::Jump:
            case OpCode::PushHandler:
            case OpCode::PushFinally:
            case OpCode::MakeArray:
            case OpCode::DirectEval:
              out += "(" + std::to_string(count()) + ")";
              break;
            default:
              break;
          }
      }
  }
  return out;
}

// ---------------------------------------------------------------------------
std::size_t Chunk::emit(Op&& op) {
  OpCode c = op.code();
  // While in_with is set, a variable op gets slot -2 whatever slot it came with; otherwise it
  // keeps its own number.
  if (c == OpCode::Load || c == OpCode::LoadOrUndefined || c == OpCode::Store) op.set_slot(in_with ? -2 : op.slot().get());
  ops.push_back(std::move(op));
  return ops.size() - 1;
}

// Builds the definition that instantiate takes as its template. The code list is left unset here;
// instantiate fills it in.
FnDefRc FnDef::make(std::vector<std::string> params, std::size_t entry, RcStr name, Flags flags) {
  FnDef d;
  d.params = Rc<std::vector<std::string>>::make(std::move(params));
  d.entry = entry;
  d.is_async = flags.is_async;
  d.is_generator = flags.is_generator;
  d.is_arrow = flags.is_arrow;
  d.sloppy = flags.sloppy;
  d.params_first = flags.params_first;
  // fast_off is set from the start for async functions, generators and arrows, and for all
  // functions while the JIT switch is off.
  d.fast_off = flags.is_async || flags.is_generator || flags.is_arrow || !switches::jit_on();
  d.fast = FastCell::make();
  d.native_entry = NativeEntryCell::make();
  d.name = std::move(name);
  d.call_shape = Rc<CallShape>::make(CallShape{});
  return FnDefRc::make(std::move(d));
}

// Makes a definition tied to the op list that is running. The cells and the call shape are taken
// from the template, not made anew, so instances share what is kept there. Fields are copied one
// by one: a new member of FnDef must be added here too, or instances would have its default.
FnDefRc FnDef::instantiate(const FnDefRc& tmpl, const OpListRc& running) {
  const FnDef& t = tmpl.frozen();
  FnDef d;
  d.params = t.params;
  d.entry = t.entry;
  d.code = running;
  d.is_async = t.is_async;
  d.is_generator = t.is_generator;
  d.is_arrow = t.is_arrow;
  d.sloppy = t.sloppy;
  d.params_first = t.params_first;
  d.fast_off = t.fast_off;
  d.fast = t.fast;
  d.native_entry = t.native_entry;
  d.name = t.name;
  d.call_shape = t.call_shape;
  return FnDefRc::make(std::move(d));
}

// Gives the function's op list only when it differs from the one running. An empty result means
// that no list is set or that it is the same list.
OpListRc FnDef::foreign_code(std::span<const Op> running) const {
  if (!code || same_list(code.frozen(), running)) return OpListRc();
  return code;
}

}  // namespace core_js::vm
