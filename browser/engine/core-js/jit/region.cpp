// The region interpreter: a lowered loop run iteration by iteration as
// transactions over a working copy of its registers and logs of heap writes,
// committed at each back edge (typed-array elements are written in place and
// taken back when an iteration is cut short); and its register loading and
// write-back.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core_base/utf8.h"
#include "core_js/front/text_units.h"
#include "core_js/builtins/typed_arrays.h"
#include "core_js/jit/jit.h"
#include "core_js/values/array_props.h"
#include "region_books.h"

namespace core_js::jit {

using value_repr::ArrayRc;

// ---------------------------------------------------------------------------
// Registers

namespace {

// Hops from the scope to its nearest function scope (the outermost scope when
// none is marked); and whether one was met below the outermost.
std::pair<std::uint32_t, bool> function_scope_depth(const EnvRc& scope) {
  std::uint32_t d = 0;
  for (const env::Env* s = &scope.frozen();; s = &s->parent.frozen(), ++d) {
    if (s->is_function_scope) return {d, static_cast<bool>(s->parent)};
    if (!s->parent) return {d, false};
  }
}

}  // namespace

std::optional<LoadedRegs> load_regs(std::span<const std::string> reg_names, std::span<const std::uint8_t> var_regs,
                                    std::span<const std::uint8_t> let_regs,
                                    const core_base::FxStringMap<Value>& globals, const EnvRc& scope) {
  if (!scope || scope_chain_has_with(scope)) return std::nullopt;
  LoadedRegs out;
  out.values.reserve(reg_names.size());
  out.bindings.reserve(reg_names.size());
  const auto [fn_depth, fn_below_root] = function_scope_depth(scope);
  for (std::size_t r = 0; r < reg_names.size(); ++r) {
    const std::string& name = reg_names[r];
    const bool is_var = r < var_regs.size() && var_regs[r];
    if (r < let_regs.size() && let_regs[r]) {
      if (env::Env::resolve_depth(scope, name)) return std::nullopt;
      if (!globals.empty() && globals.contains(name)) return std::nullopt;
      out.values.emplace_back();
      out.bindings.push_back({2, 0});
      continue;
    }
    if (auto found = env::Env::resolve_depth(scope, name)) {
      if (is_var && found->first != fn_depth) return std::nullopt;
      out.values.push_back(std::move(found->second));
      out.bindings.push_back({0, found->first});
      continue;
    }
    auto g = globals.find(name);
    if (g == globals.end()) return std::nullopt;
    if (is_var && fn_below_root) return std::nullopt;
    out.values.push_back(g->second);
    out.bindings.push_back({1, 0});
  }
  return out;
}

void flush_regs(std::span<const std::string> reg_names, std::span<const RegBinding> bindings,
                std::span<const Value> values, core_base::FxStringMap<Value>& globals, const EnvRc& scope) {
  const std::size_t n = std::min(reg_names.size(), std::min(bindings.size(), values.size()));
  for (std::size_t r = 0; r < n; ++r) {
    const RegBinding b = bindings[r];
    if (b.kind == 2) continue;
    if (b.kind == 0 && env::Env::set_at_depth(scope, b.depth, reg_names[r], values[r])) continue;
    if (auto g = globals.find(reg_names[r]); g != globals.end()) g->second = values[r];
    else globals.emplace(reg_names[r], values[r]);
  }
}

// ---------------------------------------------------------------------------
// Operands

Value fast_bin(std::uint8_t op, double a, double b) {
  using binops::BinOp;
  switch (static_cast<BinOp::Code>(op)) {
    case BinOp::Add: return Value::number(a + b);
    case BinOp::Sub: return Value::number(a - b);
    case BinOp::Mul: return Value::number(a * b);
    case BinOp::Div: return Value::number(a / b);
    // The interpreter's own remainder and power, so that every platform
    // detail of fmod and pow agrees.
    case BinOp::Rem:
      // Positive whole numbers below 2^32: a 32-bit remainder (the result is
      // never −0 here).
      if (a >= 1 && a < 4294967296.0 && b >= 1 && b < 4294967296.0) {
        const auto ia = static_cast<std::uint32_t>(a), ib = static_cast<std::uint32_t>(b);
        if (static_cast<double>(ia) == a && static_cast<double>(ib) == b) return Value::number(ia % ib);
      }
      // Whole numbers below 2^53: the exact remainder fmod gives (integer
      // division is exact there), with the dividend's sign kept on a zero result.
      if (std::fabs(a) < 9007199254740992.0 && std::fabs(b) < 9007199254740992.0) {
        const auto ia = static_cast<std::int64_t>(a), ib = static_cast<std::int64_t>(b);
        if (static_cast<double>(ia) == a && static_cast<double>(ib) == b && ib != 0) {
          const std::int64_t r = ia % ib;
          return Value::number(r == 0 && std::signbit(a) ? -0.0 : static_cast<double>(r));
        }
      }
      return binops::apply_bin(BinOp::Rem, Value::number(a), Value::number(b));
    case BinOp::Pow:
      return binops::apply_bin(static_cast<BinOp::Code>(op), Value::number(a), Value::number(b));
    case BinOp::Lt: return Value::boolean(a < b);
    case BinOp::Gt: return Value::boolean(a > b);
    case BinOp::Le: return Value::boolean(a <= b);
    case BinOp::Ge: return Value::boolean(a >= b);
    case BinOp::LooseEq: case BinOp::StrictEq: return Value::boolean(a == b);
    case BinOp::LooseNe: case BinOp::StrictNe: return Value::boolean(a != b);
    case BinOp::BitAnd: return Value::number(binops::to_int32(a) & binops::to_int32(b));
    case BinOp::BitOr: return Value::number(binops::to_int32(a) | binops::to_int32(b));
    case BinOp::BitXor: return Value::number(binops::to_int32(a) ^ binops::to_int32(b));
    case BinOp::Shl:
      return Value::number(static_cast<std::int32_t>(binops::to_uint32(a) << (binops::to_uint32(b) & 31u)));
    case BinOp::Shr: return Value::number(binops::to_int32(a) >> (binops::to_uint32(b) & 31u));
    case BinOp::UShr: return Value::number(binops::to_uint32(a) >> (binops::to_uint32(b) & 31u));
  }
  return Value::number(NAN);
}

std::size_t str_chars(CharCache& cache, const RcStr& text) {
  if (cache.text.id() == text.id() && !(text.id() == nullptr && !cache.chars.empty())) return cache.chars.size();
  cache.text = text;
  cache.chars.clear();
  const std::string_view s = text.view();
  // Strings are UTF-16 code units: a character above U+FFFF is two entries.
  for (std::size_t pos = 0; pos < s.size();) {
    const char32_t c = text_units::decode_at(s, pos);
    if (c < 0x10000) {
      cache.chars.push_back(static_cast<std::uint32_t>(c));
    } else {
      cache.chars.push_back(static_cast<std::uint32_t>(0xD800 + ((c - 0x10000) >> 10)));
      cache.chars.push_back(static_cast<std::uint32_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
  }
  return cache.chars.size();
}

// ---------------------------------------------------------------------------
// The run

namespace {

struct ElemWrite {
  ArrayRc array;
  std::size_t index;
  Value value;
};
struct PushEntry {
  ArrayRc array;
  Value value;
};
struct ViewInfo {
  const void* id = nullptr;
  typed_arrays::ViewReader reader;
};
// A typed-array element written in place, with the bytes it held before:
// an iteration that does not reach its back edge is taken back from these,
// so that the interpreter finds the heap as the iteration found it.
struct TypedUndo {
  std::uint8_t* at;
  std::uint64_t old;
  std::uint8_t width;
};
// The most typed-array elements one iteration may write.
constexpr std::size_t TYPED_UNDO_LIMIT = std::size_t{1} << 22;

// The byte position of an element, unless it overflows.
std::optional<std::uint64_t> element_byte(const typed_arrays::ViewReader& r, std::uint64_t index) {
  std::uint64_t scaled = 0, pos = 0;
  if (__builtin_mul_overflow(index, r.kind.size(), &scaled) || __builtin_add_overflow(r.byte_offset, scaled, &pos))
    return std::nullopt;
  return pos;
}

// An array index: a finite, non-negative whole number (−0 counts as 0).
inline std::optional<std::size_t> array_index(const Value& key) {
  if (!key.is_number()) return std::nullopt;
  const double d = key.as_number();
  if (!(d >= 0) || d >= 9007199254740992.0) return std::nullopt;
  const auto n = static_cast<std::size_t>(d);
  if (static_cast<double>(n) != d) return std::nullopt;
  return n;
}


// The value stack of a run: slots stay allocated across iterations, and a
// popped slot is left undefined.
class ValueStack {
 public:
  ValueStack() : buf_(64) {}
  void push_back(Value v) {
    if (n_ == buf_.size()) [[unlikely]]
      buf_.resize(n_ * 2);
    buf_[n_++] = std::move(v);
  }
  Value pop() {
    if (n_ == 0) return Value();
    return std::move(buf_[--n_]);
  }
  bool empty() const { return n_ == 0; }
  std::size_t size() const { return n_; }
  Value& back() { return buf_[n_ - 1]; }
  Value* end() { return buf_.data() + n_; }
  Value& operator[](std::size_t i) { return buf_[i]; }
  // Shrinks only.
  void resize(std::size_t m) {
    while (n_ > m) buf_[--n_] = Value();
  }
  void clear() { resize(0); }

 private:
  std::vector<Value> buf_;
  std::size_t n_ = 0;
};

// Truthiness with the booleans of comparisons decided inline.
[[gnu::always_inline]] inline bool truthy(const Value& v) {
  if (v.bits() == value_layout::TRUE_BITS) return true;
  if (v.bits() == value_layout::FALSE_BITS) return false;
  return v.truthy();
}

// A fast path over a short run of region instructions that the region
// interpreter takes in one dispatch when its operands are numbers: the
// instructions keep their positions (jumps still land on them one by one),
// and a run whose operands do not fit goes through them one by one.
enum class FuseKind : std::uint8_t {
  None,
  RegNumBin,       // LoadReg a, PushNum num, Bin op
  RegRegBin,       // LoadReg a, LoadReg b, Bin op
  RegNumTestExit,  // LoadReg a, PushNum num, Bin op, JumpIfFalseExit, Pop
  BinStorePop,     // Bin op, StoreReg a, Pop (b = 0) or PopCompletion (b = 1)
  StorePop,        // StoreReg a, Pop (b = 0) or PopCompletion (b = 1)
  Nops,            // Nop × len
  RegNumBinStore,  // LoadReg a, PushNum num, Bin op, StoreReg b, Pop or PopCompletion (flag)
  RegGetProp,      // LoadReg a, GetProp b
  RegRegGetIndex,  // LoadReg a, LoadReg b, GetIndex
  NumBin,          // PushNum num, Bin op
  RegRegTestExit,  // LoadReg a, LoadReg b, Bin op, JumpIfFalseExit, Pop
  TestInnerPop,    // JumpIfFalseInner a, Pop
  RegNumTestInner, // LoadReg a, PushNum num, Bin op, JumpIfFalseInner b, Pop
  RegRegGetProp,   // LoadReg a, LoadReg b, GetProp c
  RegBin,          // LoadReg a, Bin op
  SetPropPop,      // SetProp a, Pop or PopCompletion (flag)
  RegRegTestInner, // LoadReg a, LoadReg b, Bin op, JumpIfFalseInner c, Pop
};
struct Fuse {
  FuseKind kind = FuseKind::None;
  std::uint8_t len = 1;
  binops::BinOp::Code op = binops::BinOp::Add;
  std::uint16_t a = 0, b = 0;
  double num = 0;
  bool flag = false;
  std::uint16_t c = 0;
};

std::vector<Fuse> fuse_region(std::span<const FastOp> code) {
  std::vector<Fuse> out(code.size());
  std::vector<std::uint8_t> target(code.size() + 1, 0);
  for (const FastOp& f : code)
    if ((f.kind == FastKind::JumpInner || f.kind == FastKind::JumpIfFalseInner) && f.target < target.size())
      target[f.target] = 1;
  // Whether instructions i + 1 .. i + n - 1 exist and no jump lands among them.
  auto span_ok = [&](std::size_t i, std::size_t n) {
    if (i + n > code.size()) return false;
    for (std::size_t k = i + 1; k < i + n; ++k)
      if (target[k]) return false;
    return true;
  };
  auto is = [&](std::size_t i, FastKind k) { return i < code.size() && code[i].kind == k; };
  for (std::size_t i = 0; i < code.size(); ++i) {
    const FastOp& f = code[i];
    Fuse& u = out[i];
    if (f.kind == FastKind::LoadReg && is(i + 1, FastKind::PushNum) && is(i + 2, FastKind::Bin)) {
      if (is(i + 3, FastKind::StoreReg) && (is(i + 4, FastKind::Pop) || is(i + 4, FastKind::PopCompletion)) &&
          span_ok(i, 5)) {
        u = Fuse{FuseKind::RegNumBinStore, 5, code[i + 2].bin, f.a, code[i + 3].a, code[i + 1].num,
                 is(i + 4, FastKind::PopCompletion)};
      } else if (is(i + 3, FastKind::JumpIfFalseExit) && is(i + 4, FastKind::Pop) && span_ok(i, 5)) {
        u = Fuse{FuseKind::RegNumTestExit, 5, code[i + 2].bin, f.a, 0, code[i + 1].num};
      } else if (is(i + 3, FastKind::JumpIfFalseInner) && is(i + 4, FastKind::Pop) && span_ok(i, 5) &&
                 code[i + 3].target <= UINT16_MAX) {
        u = Fuse{FuseKind::RegNumTestInner, 5, code[i + 2].bin, f.a, static_cast<std::uint16_t>(code[i + 3].target),
                 code[i + 1].num};
      } else if (span_ok(i, 3)) {
        u = Fuse{FuseKind::RegNumBin, 3, code[i + 2].bin, f.a, 0, code[i + 1].num};
      }
    } else if (f.kind == FastKind::LoadReg && is(i + 1, FastKind::LoadReg) && is(i + 2, FastKind::Bin) &&
               is(i + 3, FastKind::JumpIfFalseExit) && is(i + 4, FastKind::Pop) && span_ok(i, 5)) {
      u = Fuse{FuseKind::RegRegTestExit, 5, code[i + 2].bin, f.a, code[i + 1].a, 0};
    } else if (f.kind == FastKind::LoadReg && is(i + 1, FastKind::LoadReg) && is(i + 2, FastKind::Bin) &&
               is(i + 3, FastKind::JumpIfFalseInner) && is(i + 4, FastKind::Pop) && span_ok(i, 5) &&
               code[i + 3].target <= UINT16_MAX) {
      u = Fuse{FuseKind::RegRegTestInner, 5, code[i + 2].bin, f.a, code[i + 1].a, 0};
      u.c = static_cast<std::uint16_t>(code[i + 3].target);
    } else if (f.kind == FastKind::LoadReg && is(i + 1, FastKind::LoadReg) && is(i + 2, FastKind::Bin) && span_ok(i, 3)) {
      u = Fuse{FuseKind::RegRegBin, 3, code[i + 2].bin, f.a, code[i + 1].a, 0};
    } else if (f.kind == FastKind::PushNum && is(i + 1, FastKind::Bin) && span_ok(i, 2)) {
      u = Fuse{FuseKind::NumBin, 2, code[i + 1].bin, 0, 0, f.num};
    } else if (f.kind == FastKind::JumpIfFalseInner && is(i + 1, FastKind::Pop) && span_ok(i, 2) &&
               f.target <= UINT16_MAX) {
      u = Fuse{FuseKind::TestInnerPop, 2, binops::BinOp::Add, static_cast<std::uint16_t>(f.target), 0, 0};
    } else if (f.kind == FastKind::LoadReg && is(i + 1, FastKind::LoadReg) && is(i + 2, FastKind::GetProp) &&
               span_ok(i, 3)) {
      u = Fuse{FuseKind::RegRegGetProp, 3, binops::BinOp::Add, f.a, code[i + 1].a, 0};
      u.c = code[i + 2].a;
    } else if (f.kind == FastKind::LoadReg && is(i + 1, FastKind::LoadReg) && is(i + 2, FastKind::GetIndex) &&
               span_ok(i, 3)) {
      u = Fuse{FuseKind::RegRegGetIndex, 3, binops::BinOp::Add, f.a, code[i + 1].a, 0};
    } else if (f.kind == FastKind::LoadReg && is(i + 1, FastKind::GetProp) && span_ok(i, 2)) {
      u = Fuse{FuseKind::RegGetProp, 2, binops::BinOp::Add, f.a, code[i + 1].a, 0};
    } else if (f.kind == FastKind::LoadReg && is(i + 1, FastKind::Bin) && span_ok(i, 2)) {
      u = Fuse{FuseKind::RegBin, 2, code[i + 1].bin, f.a, 0, 0};
    } else if (f.kind == FastKind::SetProp && (is(i + 1, FastKind::Pop) || is(i + 1, FastKind::PopCompletion)) &&
               span_ok(i, 2)) {
      u = Fuse{FuseKind::SetPropPop, 2, binops::BinOp::Add, f.a, 0, 0, is(i + 1, FastKind::PopCompletion)};
    } else if (f.kind == FastKind::Bin && is(i + 1, FastKind::StoreReg) &&
               (is(i + 2, FastKind::Pop) || is(i + 2, FastKind::PopCompletion)) && span_ok(i, 3)) {
      u = Fuse{FuseKind::BinStorePop, 3, f.bin, code[i + 1].a, static_cast<std::uint16_t>(is(i + 2, FastKind::PopCompletion)), 0};
    } else if (f.kind == FastKind::StoreReg && (is(i + 1, FastKind::Pop) || is(i + 1, FastKind::PopCompletion)) &&
               span_ok(i, 2)) {
      u = Fuse{FuseKind::StorePop, 2, binops::BinOp::Add, f.a, static_cast<std::uint16_t>(is(i + 1, FastKind::PopCompletion)), 0};
    } else if (f.kind == FastKind::Nop) {
      std::size_t n = 1;
      while (n < 255 && is(i + n, FastKind::Nop) && !target[i + n]) ++n;
      if (n > 1) u = Fuse{FuseKind::Nops, static_cast<std::uint8_t>(n), binops::BinOp::Add, 0, 0, 0};
    }
  }
  return out;
}

// The interpreter's work a region's inlined call spares (entering and
// leaving a frame, binding the arguments) and a typed-array element read or
// written in place spares (the interpreter's element path), and the extra
// work of a property read that the run's memo misses, in interpreter steps'
// worth.
constexpr std::uint64_t CALL_SPARED = 9;
constexpr std::uint64_t TYPED_SPARED = 20;
constexpr std::uint64_t MEMO_MISS_COST = 4;

class RegionRun {
 public:
  RegionRun(const JitLoop& loop, ResolvedMath math, std::vector<InlineBody> bodies,
            const core_base::FxStringMap<Value>& globals)
      : loop_(loop), math_(std::move(math)), bodies_(std::move(bodies)), fuse_(fuse_region(loop.code)) {
    prop_cache_.assign(loop.prop_names.size(), UINT32_MAX);
    set_memo_.resize(loop.prop_names.size());
    get_memo_.resize(loop.prop_names.size());
    for (const std::string& name : loop.prop_names)
      name_refused_.push_back(name.starts_with("__") || typed_arrays::may_name_element(name));
    body_stack_.reserve(64);
    std::vector<std::uint8_t> seen(loop.reg_names.size(), 0);
    for (const FastOp& f : loop.code) {
      const bool writes = f.kind == FastKind::StoreReg || f.kind == FastKind::DeclareReg ||
                          f.kind == FastKind::DeclareLetReg;
      if (writes && f.a < seen.size() && !seen[f.a]) {
        seen[f.a] = 1;
        written_regs_.push_back(f.a);
      }
    }
    if (auto it = globals.find("globalThis"); it != globals.end() && it->second.is_object())
      global_object_ = it->second.props().id();
    if (math_.math.is_object()) math_object_ = math_.math.props().id();
    for (const char* ctor : {"Array", "String", "Object"}) {
      if (auto proto = vm::builtin_prototype(ctor); proto && proto->is_object()) protected_.push_back(proto->props().id());
    }
    string_char_code_replaced_ = vm::builtin_prototype_member(vm::BuiltinProto::String, "charCodeAt").has_value();
    array_push_replaced_ = vm::builtin_prototype_member(vm::BuiltinProto::Array, "push").has_value();
  }

  // 0 exited, 1 bailed (or stopped at the step limit), 2 threw.
  std::uint8_t run(std::vector<Value>& committed, Value& completion, std::uint64_t& steps, Value& thrown) {
    steps_ = &steps;
    const std::uint8_t outcome = run_iterations(committed, completion, steps, thrown);
    undo_typed();
    if (outcome == 1) redone_ = steps - iteration_start_;
    return outcome;
  }
  // The run's work beyond one step per op, less the interpreter's work that
  // its inlined calls and typed-array elements spared (see RegionBooks).
  std::int64_t extra() const { return static_cast<std::int64_t>(slow_) - static_cast<std::int64_t>(spared_); }
  std::uint64_t redone() const { return redone_; }

 private:
  // The step counter of the run in progress.
  std::uint64_t* steps_ = nullptr;
  // The counter when the iteration in progress began; the steps since then
  // when the run gave the loop back (see RegionBooks).
  std::uint64_t iteration_start_ = 0;
  std::uint64_t redone_ = 0;
  // The slow paths' work, and the interpreter's work that inlined calls and
  // typed-array elements spared, in steps' worth.
  std::uint64_t slow_ = 0;
  std::uint64_t spared_ = 0;
  std::uint8_t run_iterations(std::vector<Value>& committed, Value& completion, std::uint64_t& steps, Value& thrown);
  // Takes back the typed-array writes of an iteration cut short, the latest first.
  void undo_typed() {
    for (auto it = typed_.rbegin(); it != typed_.rend(); ++it) std::memcpy(it->at, &it->old, it->width);
    typed_.clear();
  }
  enum class Step : std::uint8_t { Next, Exit, Bail, Throw };

  Value pop() { return stack_.pop(); }
  Step exec(const FastOp& f, std::size_t& pc, Value& thrown);
  Step bin(binops::BinOp::Code op);
  Step get_index();
  Step index_value(const Value& recv, const Value& key);
  Step set_index();
  Step array_push(std::size_t n);
  Step array_len(std::uint16_t k);
  Step set_prop(std::uint16_t k);
  Step get_prop(std::uint16_t k);
  Step call_inline(const FastOp& f, bool with_receiver);
  void commit();
  std::optional<Value> read_prop(const PropsRc& list, std::uint16_t k);
  const ViewInfo* view_of(const Value& v);
  bool protected_object(const void* id) const {
    if (id == global_object_ || id == math_object_) return true;
    for (const void* p : protected_)
      if (p == id) return true;
    return false;
  }
  std::size_t pending_pushes(const ArrayRc& a) const {
    std::size_t n = 0;
    for (const PushEntry& e : pushes_) n += e.array.ptr_eq(a);
    return n;
  }

  const JitLoop& loop_;
  ResolvedMath math_;
  std::vector<InlineBody> bodies_;
  std::vector<Fuse> fuse_;
  std::vector<Value> regs_;
  // The registers the region can write; the others keep their values.
  std::vector<std::uint16_t> written_regs_;
  ValueStack stack_;
  std::vector<Value> body_stack_;
  Value current_;
  std::vector<ElemWrite> elems_;
  std::vector<PushEntry> pushes_;
  std::vector<PropWrite> props_;
  std::vector<std::size_t> prop_positions_;
  std::vector<TypedUndo> typed_;
  ViewInfo view_cache_;
  CharCache chars_;
  std::vector<std::uint32_t> prop_cache_;
  // Per property name: the object a write last checked, its key count then,
  // and where the key stood. Nothing a region runs changes the keys of an
  // object except the commit, which only appends, so an object whose key
  // count is unchanged needs no new check within one run.
  struct SetMemo {
    std::optional<PropsRc> list;
    std::size_t size = 0;
    std::size_t at = SIZE_MAX;
  };
  std::vector<SetMemo> set_memo_;
  // Per property name: the object a read last found the key in (held, so
  // that its address is not reused), its key count then, and the key's place.
  std::vector<SetMemo> get_memo_;
  std::vector<std::uint8_t> name_refused_;
  const void* global_object_ = nullptr;
  const void* math_object_ = nullptr;
  std::vector<const void*> protected_;
  bool string_char_code_replaced_ = false;
  bool array_push_replaced_ = false;
};

std::optional<Value> RegionRun::read_prop(const PropsRc& list_rc, std::uint16_t k) {
  for (auto it = props_.rbegin(); it != props_.rend(); ++it)
    if (it->slot == k && it->list.ptr_eq(list_rc)) return it->value;
  SetMemo& memo = get_memo_[k];
  {
    const auto list = list_rc.borrow();
    if (memo.list && memo.list->ptr_eq(list_rc) && list->size() == memo.size) {
      const Value& v = (*list)[memo.at].second;
      if (v.is_undefined()) return std::nullopt;
      return v;
    }
  }
  // A read the memo misses costs several of the interpreter's cached reads.
  slow_ += MEMO_MISS_COST;
  std::optional<Value> found = read_obj_prop_ic(list_rc, loop_.prop_names[k], k, prop_cache_, {});
  // Only a plain hit through the position cache is remembered.
  if (found) {
    const auto list = list_rc.borrow();
    const std::uint32_t at = prop_cache_[k];
    if (!accessor_registered(&*list) && at < list->size() && (*list)[at].first.view() == loop_.prop_names[k])
      memo = SetMemo{list_rc, list->size(), at};
  }
  return found;
}

const ViewInfo* RegionRun::view_of(const Value& v) {
  if (!v.is_object()) return nullptr;
  const void* id = v.props().id();
  if (view_cache_.id != id) {
    typed_arrays::ViewReader reader = typed_arrays::view_reader(v);
    if (reader.kind == typed_arrays::Kind::None || !reader.bytes) return nullptr;
    view_cache_ = ViewInfo{id, std::move(reader)};
  }
  if (view_cache_.reader.kind.is_bigint()) return nullptr;
  return &view_cache_;
}

RegionRun::Step RegionRun::bin(binops::BinOp::Code op) {
  using binops::BinOp;
  Value r = pop(), l = pop();
  const bool equality = op == BinOp::LooseEq || op == BinOp::LooseNe || op == BinOp::StrictEq || op == BinOp::StrictNe;
  if (equality && (l.is_str() || r.is_str())) {
    const bool negate = op == BinOp::LooseNe || op == BinOp::StrictNe;
    if (l.is_str() && r.is_str()) {
      stack_.push_back(Value::boolean((l.str().view() == r.str().view()) != negate));
      return Step::Next;
    }
    if (op == BinOp::StrictEq || op == BinOp::StrictNe) {
      stack_.push_back(Value::boolean(negate));
      return Step::Next;
    }
  }
  if (!l.is_number() || !r.is_number()) return Step::Bail;
  stack_.push_back(fast_bin(op, l.as_number(), r.as_number()));
  return Step::Next;
}

RegionRun::Step RegionRun::get_index() {
  Value key = pop(), recv = pop();
  return index_value(recv, key);
}

RegionRun::Step RegionRun::index_value(const Value& recv, const Value& key) {
  if (recv.is_array()) {
    const auto i = array_index(key);
    if (!i) return Step::Bail;
    const ArrayRc& a = recv.array_data();
    if (elems_.empty() && pushes_.empty()) {
      // Nothing pending: the element as it stands. Past the elements (or at
      // an undefined one) the interpreter looks along the prototype chain.
      const auto list = a.borrow();
      if (*i >= list->size() || (*list)[*i].is_undefined()) return Step::Bail;
      stack_.push_back((*list)[*i]);
      return Step::Next;
    }
    for (auto it = elems_.rbegin(); it != elems_.rend(); ++it) {
      if (it->index == *i && it->array.ptr_eq(a)) {
        if (it->value.is_undefined()) return Step::Bail;
        stack_.push_back(it->value);
        return Step::Next;
      }
    }
    std::size_t committed_len = a.borrow()->size();
    if (!pushes_.empty()) {
      std::size_t n = committed_len;
      for (const PushEntry& e : pushes_) {
        if (!e.array.ptr_eq(a)) continue;
        if (n == *i) {
          if (e.value.is_undefined()) return Step::Bail;
          stack_.push_back(e.value);
          return Step::Next;
        }
        ++n;
      }
    }
    // Past the elements (or at an undefined one) the interpreter looks further
    // along the prototype chain.
    if (*i >= committed_len) return Step::Bail;
    Value v = (*a.borrow())[*i];
    if (v.is_undefined()) return Step::Bail;
    stack_.push_back(std::move(v));
    return Step::Next;
  }
  const ViewInfo* view = view_of(recv);
  if (!view || !key.is_number()) return Step::Bail;
  // Typed-array writes are made in place: the bytes hold this iteration's writes.
  const auto i = array_index(key);
  if (!i) return Step::Bail;
  const typed_arrays::ViewReader& r = view->reader;
  if (*i >= r.length) {
    stack_.push_back(Value());
    return Step::Next;
  }
  const auto bytes = r.bytes->borrow();
  // A detached buffer has no elements left.
  if (bytes->empty()) {
    stack_.push_back(Value());
    return Step::Next;
  }
  const auto pos = element_byte(r, *i);
  stack_.push_back(Value::number(pos ? typed_arrays::decode(r.kind, *bytes, *pos) : NAN));
  spared_ += TYPED_SPARED;
  return Step::Next;
}

RegionRun::Step RegionRun::set_index() {
  Value value = pop(), key = pop(), recv = pop();
  if (recv.is_array()) {
    const auto i = array_index(key);
    if (!i || *i >= ARRAY_LENGTH_LIMIT) return Step::Bail;
    const ArrayRc& a = recv.array_data();
    if (elems_.size() >= LOG_LIMIT) return Step::Bail;
    // Writes commit before pushes: a write after a push of the same
    // iteration would land in the wrong order.
    if (pending_pushes(a) != 0) return Step::Bail;
    if (array_props::restricted(a) && (*i >= a.borrow()->size() || array_props::frozen(a))) return Step::Bail;
    elems_.push_back(ElemWrite{a, *i, value});
    stack_.push_back(std::move(value));
    return Step::Next;
  }
  const ViewInfo* view = view_of(recv);
  if (!view || !key.is_number()) return Step::Bail;
  const auto i = array_index(key);
  if (!i) return Step::Bail;
  if (*i >= view->reader.length) {
    stack_.push_back(std::move(value));
    return Step::Next;
  }
  if (!value.is_number() || typed_.size() >= TYPED_UNDO_LIMIT) return Step::Bail;
  const typed_arrays::ViewReader& r = view->reader;
  const auto pos = element_byte(r, *i);
  const std::size_t width = r.kind.size();
  auto bytes = r.bytes->borrow_mut();
  if (!pos || width > 8 || *pos > bytes->size() || bytes->size() - *pos < width) return Step::Bail;
  TypedUndo undo{bytes->data() + *pos, 0, static_cast<std::uint8_t>(width)};
  std::memcpy(&undo.old, undo.at, width);
  typed_arrays::encode(r.kind, *bytes, *pos, value.as_number());
  typed_.push_back(undo);
  spared_ += TYPED_SPARED;
  stack_.push_back(std::move(value));
  return Step::Next;
}

RegionRun::Step RegionRun::array_push(std::size_t n) {
  if (stack_.size() < n) return Step::Bail;
  std::vector<Value> values(std::make_move_iterator(stack_.end() - static_cast<std::ptrdiff_t>(n)),
                            std::make_move_iterator(stack_.end()));
  stack_.resize(stack_.size() - n);
  Value recv = pop();
  if (!recv.is_array() || array_push_replaced_) return Step::Bail;
  const ArrayRc& a = recv.array_data();
  for (const ElemWrite& e : elems_)
    if (e.array.ptr_eq(a)) return Step::Bail;
  if (pushes_.size() + n > LOG_LIMIT) return Step::Bail;
  const std::size_t size = a.borrow()->size();
  if (array_props::length(a) != size || array_props::restricted(a) || array_props::has(a, "push") ||
      array_props::is_arguments(a))
    return Step::Bail;
  const std::size_t length = size + pending_pushes(a) + n;
  if (length >= ARRAY_LENGTH_LIMIT) return Step::Bail;
  for (Value& v : values) pushes_.push_back(PushEntry{a, std::move(v)});
  stack_.push_back(Value::number(static_cast<double>(length)));
  return Step::Next;
}

RegionRun::Step RegionRun::array_len(std::uint16_t k) {
  Value v = pop();
  if (v.is_str()) {
    stack_.push_back(Value::number(static_cast<double>(str_chars(chars_, v.str()))));
    return Step::Next;
  }
  if (v.is_array()) {
    const ArrayRc& a = v.array_data();
    std::size_t length = array_props::length(a);
    for (const ElemWrite& e : elems_)
      if (e.array.ptr_eq(a)) length = std::max(length, e.index + 1);
    length += pending_pushes(a);
    stack_.push_back(Value::number(static_cast<double>(length)));
    return Step::Next;
  }
  if (!v.is_object() || v.props().id() == global_object_) return Step::Bail;
  auto found = read_prop(v.props(), k);
  if (!found) return Step::Bail;
  stack_.push_back(std::move(*found));
  return Step::Next;
}

RegionRun::Step RegionRun::set_prop(std::uint16_t k) {
  Value value = pop(), recv = pop();
  if (!recv.is_object()) return Step::Bail;
  if (name_refused_[k]) return Step::Bail;
  const std::string& name = loop_.prop_names[k];
  // The global object, Math (whose methods a region resolved at entry) and the
  // built-in prototypes keep their writes for the interpreter.
  if (protected_object(recv.props().id())) return Step::Bail;
  std::size_t at = SIZE_MAX;
  SetMemo& memo = set_memo_[k];
  if (memo.list && memo.list->ptr_eq(recv.props()) && recv.props().borrow()->size() == memo.size) {
    at = memo.at;
  } else {
    auto list = recv.props().borrow();
    for (std::size_t i = 0; i < list->size(); ++i) {
      const std::string_view kv = (*list)[i].first.view();
      if (vm::governs_write(kv, name)) return Step::Bail;
      if (at == SIZE_MAX && kv == name) at = i;
    }
    // A new property may meet an inherited setter.
    if (at == SIZE_MAX && vm::any_accessor()) return Step::Bail;
    memo = SetMemo{recv.props(), list->size(), at};
  }
  if (props_.size() >= LOG_LIMIT) return Step::Bail;
  props_.push_back(PropWrite{recv.props(), k, value});
  prop_positions_.push_back(at);
  stack_.push_back(std::move(value));
  return Step::Next;
}

RegionRun::Step RegionRun::get_prop(std::uint16_t k) {
  Value recv = pop();
  // The global object's names live in the global table as well.
  if (!recv.is_object() || recv.props().id() == global_object_) return Step::Bail;
  auto found = read_prop(recv.props(), k);
  if (!found) return Step::Bail;
  stack_.push_back(std::move(*found));
  return Step::Next;
}

RegionRun::Step RegionRun::call_inline(const FastOp& f, bool with_receiver) {
  const std::size_t argc = with_receiver ? f.c : f.b;
  if (f.a >= bodies_.size() || stack_.size() < argc) return Step::Bail;
  const InlineBody& body = bodies_[f.a];
  // Exactly `params` arguments, on the body stack kept for the whole run.
  body_stack_.clear();
  const std::size_t first = stack_.size() - argc;
  for (std::size_t i = 0; i < body.params; ++i) body_stack_.push_back(i < argc ? std::move(stack_[first + i]) : Value());
  stack_.resize(first);
  Value target = pop();
  ReceiverCtx ctx;
  if (with_receiver) {
    if (!target.is_object()) return Step::Bail;
    if (!body.this_props.empty()) {
      for (const PropWrite& w : props_)
        if (w.list.ptr_eq(target.props())) return Step::Bail;
    }
    auto method = read_prop(target.props(), f.b);
    if (!method || !method->is_function() || !method->fn_def().ptr_eq(body.def)) return Step::Bail;
    ctx.props = target.props();
    ctx.this_props = body.this_props;
  } else if (!target.is_function() || !target.fn_def().ptr_eq(body.def)) {
    return Step::Bail;
  }
  // The body's work counts against the region's slice; at its end the body
  // gives up and the region hands the iteration back.
  StepMeter meter{steps_, nullptr};
  BodyResult r = run_body(body.code, body.locals, body_stack_, 0, body.params, body.upvalues, meter, 0,
                          with_receiver && !body.this_props.empty() ? &ctx : nullptr);
  if (!r.ok) return Step::Bail;
  spared_ += CALL_SPARED;
  stack_.push_back(std::move(r.value));
  return Step::Next;
}

RegionRun::Step RegionRun::exec(const FastOp& f, std::size_t& pc, Value& thrown) {
  switch (f.kind) {
    case FastKind::PushNum: stack_.push_back(Value::number(f.num)); break;
    case FastKind::PushBool: stack_.push_back(Value::boolean(f.flag)); break;
    case FastKind::PushStrVal: stack_.push_back(Value::string(f.text)); break;
    case FastKind::PushUndef: stack_.push_back(Value()); break;
    case FastKind::TypeOf: {
      Value v = pop();
      stack_.push_back(Value::string(vm::type_of(v)));
      break;
    }
    case FastKind::LoadReg: stack_.push_back(regs_[f.a]); break;
    case FastKind::StoreReg: regs_[f.a] = stack_.empty() ? Value() : stack_.back(); break;
    case FastKind::DeclareReg: case FastKind::DeclareLetReg: regs_[f.a] = pop(); break;
    case FastKind::Bin:
      if (Step s = bin(f.bin); s != Step::Next) return s;
      break;
    case FastKind::Neg: {
      Value x = pop();
      if (!x.is_number()) return Step::Bail;
      stack_.push_back(Value::number(-x.as_number()));
      break;
    }
    case FastKind::ToNum: {
      Value x = pop();
      if (!x.is_number()) return Step::Bail;
      stack_.push_back(f.num == 0 ? std::move(x) : Value::number(x.as_number() + f.num));
      break;
    }
    case FastKind::BitNot: {
      Value x = pop();
      if (!x.is_number()) return Step::Bail;
      stack_.push_back(Value::number(~binops::to_int32(x.as_number())));
      break;
    }
    case FastKind::Not: {
      Value x = pop();
      stack_.push_back(Value::boolean(!truthy(x)));
      break;
    }
    case FastKind::IterArr:
      if (stack_.empty()) return Step::Bail;
      if (const Value& v = stack_.back(); !(v.is_nullish() || v.is_str() || v.is_array())) return Step::Bail;
      break;
    case FastKind::GetIndex:
      if (Step s = get_index(); s != Step::Next) return s;
      break;
    case FastKind::SetIndex:
      if (Step s = set_index(); s != Step::Next) return s;
      break;
    case FastKind::ArrayPush:
      if (Step s = array_push(f.a); s != Step::Next) return s;
      break;
    case FastKind::SetProp:
      if (Step s = set_prop(f.a); s != Step::Next) return s;
      break;
    case FastKind::GetProp:
      if (Step s = get_prop(f.a); s != Step::Next) return s;
      break;
    case FastKind::ArrayLen:
      if (Step s = array_len(f.a); s != Step::Next) return s;
      break;
    case FastKind::MakeObject: {
      const std::size_t n = f.keys ? f.keys->size() : 0;
      if (stack_.size() < n) return Step::Bail;
      std::vector<Value> values(std::make_move_iterator(stack_.end() - static_cast<std::ptrdiff_t>(n)),
                                std::make_move_iterator(stack_.end()));
      stack_.resize(stack_.size() - n);
      stack_.push_back(jit_build_object(*f.keys, std::move(values), f.flag));
      break;
    }
    case FastKind::JumpIfFalseExit:
      if (stack_.empty() || !truthy(stack_.back())) return Step::Exit;
      break;
    case FastKind::JumpIfFalseInner:
      if (stack_.empty() || !truthy(stack_.back())) {
        pc = f.target;
        return Step::Next;
      }
      break;
    case FastKind::JumpInner: pc = f.target; return Step::Next;
    case FastKind::Pop: pop(); break;
    case FastKind::PopCompletion: current_ = pop(); break;
    case FastKind::ClearCompletion: current_ = Value(); break;
    case FastKind::Dup: stack_.push_back(stack_.empty() ? Value() : stack_.back()); break;
    case FastKind::StrCharCodeAt: {
      Value index = pop(), recv = pop();
      if (!recv.is_str() || !index.is_number() || string_char_code_replaced_) return Step::Bail;
      const std::size_t count = str_chars(chars_, recv.str());
      const double d = index.as_number();
      const double i = std::isnan(d) ? 0 : std::trunc(d);  // a negative position gives NaN
      stack_.push_back(
          Value::number(i < 0 || i >= static_cast<double>(count) ? NAN : chars_.chars[static_cast<std::size_t>(i)]));
      break;
    }
    case FastKind::MathCall: {
      const std::size_t argc = f.b;
      if (f.a >= math_.natives.size() || stack_.size() < argc) return Step::Bail;
      // The arguments are read where they lie on the stack.
      value_repr::NativeResult r =
          math_.natives[f.a](math_.math, std::span<const Value>(stack_.end() - static_cast<std::ptrdiff_t>(argc), argc));
      stack_.resize(stack_.size() - argc);
      if (!r) {
        thrown = std::move(r.error());
        return Step::Throw;
      }
      stack_.push_back(std::move(*r));
      break;
    }
    case FastKind::CallInline:
      if (Step s = call_inline(f, false); s != Step::Next) return s;
      break;
    case FastKind::CallInlineRecv:
      if (Step s = call_inline(f, true); s != Step::Next) return s;
      break;
    case FastKind::Nop: break;
    default: return Step::Bail;
  }
  ++pc;
  return Step::Next;
}

void RegionRun::commit() {
  for (ElemWrite& e : elems_) {
    auto a = e.array.borrow_mut();
    if (e.index >= a->size()) a->resize(e.index + 1);
    (*a)[e.index] = std::move(e.value);
  }
  for (PushEntry& e : pushes_) e.array.borrow_mut()->push_back(std::move(e.value));
  for (std::size_t n = 0; n < props_.size(); ++n) {
    PropWrite& w = props_[n];
    auto list = w.list.borrow_mut();
    // Lists only grow during a run, so an own key stays where it was found.
    const std::size_t at = prop_positions_[n];
    if (at < list->size() && (*list)[at].first.view() == loop_.prop_names[w.slot]) (*list)[at].second = std::move(w.value);
    else vm::obj_set(*list, loop_.prop_names[w.slot], std::move(w.value));
  }
  // Typed-array elements were written in place: they stay.
  elems_.clear();
  pushes_.clear();
  props_.clear();
  prop_positions_.clear();
  typed_.clear();
}

std::uint8_t RegionRun::run_iterations(std::vector<Value>& committed, Value& completion, std::uint64_t& steps,
                                       Value& thrown) {
  const std::span<const FastOp> code = loop_.code;
  // The working registers start as the committed ones; each back edge copies
  // the written ones over, so that both agree again for the next iteration.
  regs_ = committed;
  for (;;) {
    stack_.clear();
    elems_.clear();
    pushes_.clear();
    props_.clear();
    prop_positions_.clear();
    iteration_start_ = steps;
    if (++steps > STEP_BUDGET) return 1;
    current_ = completion;
    std::size_t pc = 0;
    for (;;) {
      if (pc >= code.size()) return 1;
      const FastOp& f = code[pc];
      // Fused runs whose operands fit: steps are charged as the instructions
      // one by one would charge them (the step limit stops the run at the
      // same count).
      if (const Fuse& u = fuse_[pc]; u.kind != FuseKind::None) {
        auto charge = [&](std::uint64_t n) {
          if (steps + n > STEP_BUDGET) {
            steps = std::max<std::uint64_t>(steps, STEP_BUDGET + 1);
            return false;
          }
          steps += n;
          return true;
        };
        switch (u.kind) {
          case FuseKind::RegNumBin:
            if (regs_[u.a].is_number()) {
              stack_.push_back(quick_bin(u.op, regs_[u.a].as_number(), u.num));
              pc += 3;
              if (!charge(3)) return 1;
              continue;
            }
            break;
          case FuseKind::RegRegBin:
            if (regs_[u.a].is_number() && regs_[u.b].is_number()) {
              stack_.push_back(quick_bin(u.op, regs_[u.a].as_number(), regs_[u.b].as_number()));
              pc += 3;
              if (!charge(3)) return 1;
              continue;
            }
            break;
          case FuseKind::RegNumTestExit:
            if (regs_[u.a].is_number()) {
              const bool go = truthy(quick_bin(u.op, regs_[u.a].as_number(), u.num));
              if (!charge(3)) return 1;
              if (!go) return 0;
              pc += 5;
              if (!charge(2)) return 1;
              continue;
            }
            break;
          case FuseKind::BinStorePop:
            if (const std::size_t n = stack_.size();
                n >= 2 && stack_[n - 1].is_number() && stack_[n - 2].is_number()) {
              Value result = quick_bin(u.op, stack_[n - 2].as_number(), stack_[n - 1].as_number());
              stack_.resize(n - 2);
              regs_[u.a] = result;
              if (u.b) current_ = std::move(result);
              pc += 3;
              if (!charge(3)) return 1;
              continue;
            }
            break;
          case FuseKind::StorePop:
            if (!stack_.empty()) {
              regs_[u.a] = stack_.back();
              if (u.b) current_ = stack_.pop();
              else stack_.resize(stack_.size() - 1);
              pc += 2;
              if (!charge(2)) return 1;
              continue;
            }
            break;
          case FuseKind::RegNumBinStore:
            if (regs_[u.a].is_number()) {
              Value result = quick_bin(u.op, regs_[u.a].as_number(), u.num);
              if (!charge(3)) return 1;
              regs_[u.b] = result;
              if (u.flag) current_ = std::move(result);
              pc += 5;
              if (!charge(2)) return 1;
              continue;
            }
            break;
          case FuseKind::RegGetProp:
            if (const Value& recv = regs_[u.a]; recv.is_object() && recv.props().id() != global_object_) {
              if (auto found = read_prop(recv.props(), u.b)) {
                stack_.push_back(std::move(*found));
                pc += 2;
                if (!charge(2)) return 1;
                continue;
              }
            }
            break;
          case FuseKind::RegRegGetProp:
            if (const Value& recv = regs_[u.b]; recv.is_object() && recv.props().id() != global_object_) {
              if (auto found = read_prop(recv.props(), u.c)) {
                stack_.push_back(regs_[u.a]);
                stack_.push_back(std::move(*found));
                pc += 3;
                if (!charge(3)) return 1;
                continue;
              }
            }
            break;
          case FuseKind::RegBin:
            if (!stack_.empty() && stack_.back().is_number() && regs_[u.a].is_number()) {
              stack_.back() = quick_bin(u.op, stack_.back().as_number(), regs_[u.a].as_number());
              pc += 2;
              if (!charge(2)) return 1;
              continue;
            }
            break;
          case FuseKind::SetPropPop:
            if (stack_.size() >= 2) {
              if (set_prop(u.a) != Step::Next) return 1;
              if (u.flag) current_ = stack_.pop();
              else stack_.resize(stack_.size() - 1);
              pc += 2;
              if (!charge(2)) return 1;
              continue;
            }
            break;
          case FuseKind::RegRegGetIndex: {
            if (!charge(2)) return 1;
            pc += 2;
            switch (index_value(regs_[u.a], regs_[u.b])) {
              case Step::Next: break;
              case Step::Exit: return 0;
              case Step::Bail: return 1;
              case Step::Throw: return 2;
            }
            ++pc;
            if (!charge(1)) return 1;
            continue;
          }
          case FuseKind::NumBin:
            if (!stack_.empty() && stack_.back().is_number()) {
              stack_.back() = quick_bin(u.op, stack_.back().as_number(), u.num);
              pc += 2;
              if (!charge(2)) return 1;
              continue;
            }
            break;
          case FuseKind::RegRegTestExit:
            if (regs_[u.a].is_number() && regs_[u.b].is_number()) {
              const bool go = truthy(quick_bin(u.op, regs_[u.a].as_number(), regs_[u.b].as_number()));
              if (!charge(3)) return 1;
              if (!go) return 0;
              pc += 5;
              if (!charge(2)) return 1;
              continue;
            }
            break;
          case FuseKind::RegNumTestInner:
            if (regs_[u.a].is_number()) {
              // A false condition stays on the stack for the jump's target.
              const Value cond = quick_bin(u.op, regs_[u.a].as_number(), u.num);
              if (!charge(4)) return 1;
              if (!truthy(cond)) {
                stack_.push_back(cond);
                pc = u.b;
                continue;
              }
              pc += 5;
              if (!charge(1)) return 1;
              continue;
            }
            break;
          case FuseKind::RegRegTestInner:
            if (regs_[u.a].is_number() && regs_[u.b].is_number()) {
              const Value cond = quick_bin(u.op, regs_[u.a].as_number(), regs_[u.b].as_number());
              if (!charge(4)) return 1;
              if (!truthy(cond)) {
                stack_.push_back(cond);
                pc = u.c;
                continue;
              }
              pc += 5;
              if (!charge(1)) return 1;
              continue;
            }
            break;
          case FuseKind::TestInnerPop:
            if (!stack_.empty()) {
              if (!truthy(stack_.back())) {
                pc = u.a;
                if (!charge(1)) return 1;
                continue;
              }
              stack_.resize(stack_.size() - 1);
              pc += 2;
              if (!charge(2)) return 1;
              continue;
            }
            break;
          case FuseKind::Nops:
            pc += u.len;
            if (!charge(u.len)) return 1;
            continue;
          case FuseKind::None: break;
        }
      }
      // The commonest instructions first, without a call.
      switch (f.kind) {
        case FastKind::Back:
          commit();
          for (const std::uint16_t r : written_regs_) committed[r] = regs_[r];
          completion = std::move(current_);
          break;
        case FastKind::LoadReg:
          stack_.push_back(regs_[f.a]);
          ++pc;
          if (++steps > STEP_BUDGET) return 1;
          continue;
        case FastKind::PushNum:
          stack_.push_back(Value::number(f.num));
          ++pc;
          if (++steps > STEP_BUDGET) return 1;
          continue;
        case FastKind::Nop:
          ++pc;
          if (++steps > STEP_BUDGET) return 1;
          continue;
        case FastKind::StoreReg:
          regs_[f.a] = stack_.empty() ? Value() : stack_.back();
          ++pc;
          if (++steps > STEP_BUDGET) return 1;
          continue;
        case FastKind::Pop:
          stack_.resize(stack_.size() == 0 ? 0 : stack_.size() - 1);
          ++pc;
          if (++steps > STEP_BUDGET) return 1;
          continue;
        case FastKind::PopCompletion:
          current_ = stack_.pop();
          ++pc;
          if (++steps > STEP_BUDGET) return 1;
          continue;
        case FastKind::JumpIfFalseExit:
          if (stack_.empty() || !truthy(stack_.back())) return 0;
          ++pc;
          if (++steps > STEP_BUDGET) return 1;
          continue;
        case FastKind::Bin:
          if (stack_.size() >= 2 && stack_[stack_.size() - 1].is_number() && stack_[stack_.size() - 2].is_number()) {
            const std::size_t n = stack_.size();
            Value result = quick_bin(f.bin, stack_[n - 2].as_number(), stack_[n - 1].as_number());
            stack_.resize(n - 1);
            stack_.back() = std::move(result);
            ++pc;
            if (++steps > STEP_BUDGET) return 1;
            continue;
          }
          break;
        default: break;
      }
      if (f.kind == FastKind::Back) break;
      switch (exec(f, pc, thrown)) {
        case Step::Next: break;
        case Step::Exit: return 0;
        case Step::Bail: return 1;
        case Step::Throw: return 2;
      }
      if (++steps > STEP_BUDGET) return 1;
    }
  }
}

}  // namespace

LoopRun run_loop(const JitLoop& loop, std::span<const vm::Op> running, std::optional<std::span<const vm::Op>> top,
                 core_base::FxStringMap<Value>& globals, std::uint64_t& steps, const EnvRc& scope,
                 Value completion) {
  RegionBooks books;
  return run_loop_booked(loop, running, top, globals, steps, scope, std::move(completion), books);
}

LoopRun run_loop_booked(const JitLoop& loop, std::span<const vm::Op> running, std::optional<std::span<const vm::Op>> top,
                        core_base::FxStringMap<Value>& globals, std::uint64_t& steps, const EnvRc& scope,
                        Value completion, RegionBooks& books) {
  std::optional<LoadedRegs> loaded = load_regs(loop.reg_names, loop.var_regs, loop.let_regs, globals, scope);
  if (!loaded) return {std::move(completion), 1};
  std::optional<ResolvedMath> math = resolve_math(loop.math_names, globals, scope);
  if (!math) return {std::move(completion), 1};
  std::vector<InlineBody> bodies;
  if (!loop.call_names.empty()) {
    auto resolved = resolve_inline_bodies(loop.call_names, running, top, globals, scope, loop.written_names);
    if (!resolved) return {std::move(completion), 1};
    bodies = std::move(*resolved);
  }
  RegionRun run(loop, std::move(*math), std::move(bodies), globals);
  std::vector<Value> committed = std::move(loaded->values);
  Value thrown;
  const std::uint8_t outcome = run.run(committed, completion, steps, thrown);
  books = RegionBooks{run.extra(), run.redone()};
  // Only the registers of variables the loop writes can differ from the
  // variables themselves.
  std::vector<RegBinding> bindings = std::move(loaded->bindings);
  for (std::size_t r = 0; r < bindings.size(); ++r)
    if (!loop.written_names.contains(loop.reg_names[r])) bindings[r].kind = 2;
  flush_regs(loop.reg_names, bindings, committed, globals, scope);
  if (outcome == 2) return {std::move(thrown), 2};
  return {std::move(completion), outcome};
}

}  // namespace core_js::jit
