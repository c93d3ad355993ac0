// The generator layer of the native tier over AsmJit's x86::Compiler, and the
// code mappings that keep generated code readable and executable but never
// writable at the same time.
#include "native_gen.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace core_js::jit_native::gen {

using namespace asmjit;

// One-shot and per thread: the stage that matches the value fails and resets it to None, so a test
// gets a single forced failure. finish() also clears whatever is left once the code is finalised,
// so an unused request does not leak into the next compilation.
thread_local Stage FORCE_FAIL = Stage::None;

// There is no default case, so a compiler can warn when a stage is added without a text. The
// result is what callers hand to mark_native_broken().
const char* stage_text(Stage s) {
  switch (s) {
    case Stage::Isa: return "isa setup";
    case Stage::Symbols: return "symbol declaration";
    case Stage::Declare: return "function declaration";
    case Stage::Define: return "function definition";
    case Stage::Map: return "executable mapping";
    case Stage::None: break;
  }
  return "";
}

// Pointers into the mapping, such as an entry address computed from base(), are dead after this,
// so whoever keeps one must keep the mapping too. size_ has to be the page-rounded length that was
// mapped, not the code size.
CodeMapping::~CodeMapping() {
  if (base_) munmap(base_, size_);
}

// The template lists the return type first, while the kind names put it last: F64_I32 takes a
// double and returns an int32. Pointers travel as 64-bit integers. The argument order here must
// match both the C++ function behind each symbol and the argument arrays built by its callers.
FuncSignature signature_of(SigKind k) {
  switch (k) {
    case SigKind::F64_I32: return FuncSignatureT<std::int32_t, double>(CallConvId::kHost);
    case SigKind::F64_F64: return FuncSignatureT<double, double>(CallConvId::kHost);
    case SigKind::F64F64_F64: return FuncSignatureT<double, double, double>(CallConvId::kHost);
    case SigKind::TaStore:
      return FuncSignatureT<void, std::uintptr_t, std::int32_t, std::int64_t, double>(CallConvId::kHost);
    case SigKind::GetProp:
      return FuncSignatureT<std::int32_t, std::int64_t, std::int32_t, std::uintptr_t>(CallConvId::kHost);
    case SigKind::SetPropOk: return FuncSignatureT<std::int32_t, std::int64_t, std::int32_t>(CallConvId::kHost);
    case SigKind::SetProp: return FuncSignatureT<void, std::int64_t, std::int32_t, std::int64_t>(CallConvId::kHost);
  }
  return FuncSignature();
}

namespace {

// Plain functions with one address each, because std::floor and its relatives are overloaded.
// fround() calls them when roundsd is missing.
double call_floor(double x) { return std::floor(x); }
double call_ceil(double x) { return std::ceil(x); }
double call_trunc(double x) { return std::trunc(x); }

}  // namespace

// Errors are recorded in failed_ instead of thrown, so the caller has to test failed() before
// using the generator. Hosts other than x86-64 end here with Stage::Isa.
Builder::Builder() {
  Environment env = Environment::host();
  if (FORCE_FAIL == Stage::Isa || env.arch() != Arch::kX64 || code_.init(env) != kErrorOk ||
      code_.attach(&cc_) != kErrorOk) {
    if (FORCE_FAIL == Stage::Isa) FORCE_FAIL = Stage::None;
    fail(Stage::Isa);
    return;
  }
  sse41_ = CpuInfo::host().features().x86().hasSSE4_1();
  if (std::getenv("TOLVAR_NATIVE_ASM")) {
    static FileLogger logger(stderr);
    code_.setLogger(&logger);
  }
  bool symbols_ok = FORCE_FAIL != Stage::Symbols;
  // All table entries must have an address, even those this function will not call. Checking up
  // front means call_symbol() cannot emit a call to a null address.
  for (const RuntimeSymbol& s : runtime_symbols()) symbols_ok = symbols_ok && s.address != nullptr;
  if (!symbols_ok) {
    if (FORCE_FAIL == Stage::Symbols) FORCE_FAIL = Stage::None;
    fail(Stage::Symbols);
  }
}

Builder::~Builder() = default;

// Returns an empty vector on failure, so test failed() before indexing the result. arg_types picks
// the register class for each argument and must agree with sig position by position; nothing here
// compares the two.
std::vector<Val> Builder::begin(const FuncSignature& sig, std::span<const Ty> arg_types) {
  std::vector<Val> args;
  if (failed_ != Stage::None) return args;
  if (FORCE_FAIL == Stage::Declare) {
    FORCE_FAIL = Stage::None;
    fail(Stage::Declare);
    return args;
  }
  func_ = cc_.addFunc(sig);
  if (!func_) {
    fail(Stage::Declare);
    return args;
  }
  for (std::size_t i = 0; i < arg_types.size(); ++i) {
    Val v = var(arg_types[i]);
    func_->setArg(i, v.reg);
    args.push_back(v);
  }
  return args;
}

// Lets generated code call itself through call_label(). Before begin() has created the function
// the label is an invalid one.
Label Builder::entry_label() const { return func_ ? func_->label() : Label(); }

// The order matters: finalize() allocates registers and emits the code, flatten() fixes section
// offsets so that codeSize() is meaningful, and relocation needs the final address, so the memory
// is mapped first. The pages start writable and are switched to executable after the copy. An
// earlier failure recorded by any emitting method makes this return nothing.
std::unique_ptr<CodeMapping> Builder::finish() {
  if (failed_ != Stage::None) return nullptr;
  if (FORCE_FAIL == Stage::Define || cc_.endFunc() != kErrorOk || cc_.finalize() != kErrorOk) {
    if (FORCE_FAIL == Stage::Define) FORCE_FAIL = Stage::None;
    fail(Stage::Define);
    return nullptr;
  }
  // Remembered in a local because the request is cleared at once, while the forced failure is
  // acted on much later, at mprotect.
  const bool forced_map = FORCE_FAIL == Stage::Map;
  FORCE_FAIL = Stage::None;
  if (code_.flatten() != kErrorOk || code_.resolveUnresolvedLinks() != kErrorOk) {
    fail(Stage::Define);
    return nullptr;
  }
  // Rounds up to whole pages: 5000 bytes with 4096-byte pages give (5000 + 4095) / 4096 = 2 pages,
  // 8192 bytes. A size of zero is replaced by one page below, since mmap refuses an empty length.
  const std::size_t size = code_.codeSize();
  const long page = sysconf(_SC_PAGESIZE);
  const std::size_t mapped = (size + static_cast<std::size_t>(page) - 1) / static_cast<std::size_t>(page) *
                             static_cast<std::size_t>(page);
  void* mem = mmap(nullptr, mapped == 0 ? static_cast<std::size_t>(page) : mapped, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mem == MAP_FAILED) {
    fail(Stage::Map);
    return nullptr;
  }
  // Ownership moves to the mapping here, so each later return of nullptr also unmaps the memory.
  auto mapping = std::make_unique<CodeMapping>(mem, mapped == 0 ? static_cast<std::size_t>(page) : mapped);
  if (code_.relocateToBase(reinterpret_cast<std::uint64_t>(mem)) != kErrorOk ||
      code_.copyFlattenedData(mem, size, CopySectionFlags::kPadTargetBuffer) != kErrorOk) {
    fail(Stage::Map);
    return nullptr;
  }
  // The offset is counted from the start of the mapping; the caller adds it to base() to get the
  // callable address.
  entry_offset_ = static_cast<std::size_t>(code_.labelOffsetFromBase(func_->label()));
  // A forced mapping failure is tested after the copy, so it also exercises the release of a
  // filled mapping.
  if (forced_map || mprotect(mem, mapping->size(), PROT_READ | PROT_EXEC) != 0) {
    fail(Stage::Map);
    return nullptr;
  }
  __builtin___clear_cache(static_cast<char*>(mem), static_cast<char*>(mem) + size);
  return mapping;
}

// I8 shares the 32-bit register class with I32. Booleans can therefore be tested, and-ed and or-ed
// at 32 bits, provided that whoever writes one sets the whole register to 0 or 1.
Val Builder::var(Ty ty) {
  Val v;
  v.ty = ty;
  switch (ty) {
    case Ty::F64: v.reg = cc_.newXmmSd(); break;
    case Ty::I8: case Ty::I32: v.reg = cc_.newGpd(); break;
    case Ty::I64: v.reg = cc_.newGpq(); break;
  }
  return v;
}

// The destination's type picks the move; nothing is converted between floats and integers, so both
// sides must be of the same class.
void Builder::assign(Val dst, Val src) {
  if (dst.ty == Ty::F64) cc_.movapd(dst.x(), src.x());
  else if (dst.ty == Ty::I64) cc_.mov(dst.g(), src.g().r64());
  else cc_.mov(dst.g(), src.g().r32());
}

Val Builder::copy(Val v) {
  Val out = var(v.ty);
  assign(out, v);
  return out;
}

// The test is on the bits, not the value: -0.0 equals 0.0 but has bit 63 set, and the xor shortcut
// would lose its sign. fneg() depends on getting a real -0.0 from here.
Val Builder::f64(double d) {
  std::uint64_t bits;
  std::memcpy(&bits, &d, 8);
  Val out = var(Ty::F64);
  if (bits == 0) {
    cc_.xorpd(out.x(), out.x());
  } else {
    x86::Gp t = cc_.newGpq();
    cc_.mov(t, bits);
    cc_.movq(out.x(), t);
  }
  return out;
}

Val Builder::i64(std::int64_t n) {
  Val out = var(Ty::I64);
  cc_.mov(out.g(), n);
  return out;
}

Val Builder::i8(bool b) {
  Val out = var(Ty::I8);
  cc_.mov(out.g(), b ? 1 : 0);
  return out;
}

// The result register is cleared before the compare, because xor changes the flags and setcc
// writes just the low byte. Eq needs the extra parity test since an unordered compare also sets
// ZF: for NaN sete gives 1, setnp gives 0, and their and is 0. Une is the mirror image, so NaN
// gives 1.
Val Builder::fcmp(Pred p, Val a, Val b) {
  Val out = var(Ty::I8);
  x86::Gp r = out.g();
  x86::Gp t = cc_.newGpd();
  cc_.xor_(r, r);
  switch (p) {
    case Pred::Eq:
      cc_.xor_(t, t);
      cc_.ucomisd(a.x(), b.x());
      cc_.sete(r.r8());
      cc_.setnp(t.r8());
      cc_.and_(r, t);
      break;
    case Pred::Une:
      cc_.xor_(t, t);
      cc_.ucomisd(a.x(), b.x());
      cc_.setne(r.r8());
      cc_.setp(t.r8());
      cc_.or_(r, t);
      break;
    // Unordered sets CF, ZF and PF: "above" forms are false on NaN.
    case Pred::Lt: cc_.ucomisd(b.x(), a.x()); cc_.seta(r.r8()); break;
    case Pred::Le: cc_.ucomisd(b.x(), a.x()); cc_.setae(r.r8()); break;
    case Pred::Gt: cc_.ucomisd(a.x(), b.x()); cc_.seta(r.r8()); break;
    case Pred::Ge: cc_.ucomisd(a.x(), b.x()); cc_.setae(r.r8()); break;
    case Pred::Uno: cc_.ucomisd(a.x(), b.x()); cc_.setp(r.r8()); break;
  }
  return out;
}

// The SSE forms overwrite their first operand, so the work is done on a copy and both inputs stay
// usable by the caller. The other three operators do the same.
Val Builder::fadd(Val a, Val b) {
  Val out = copy(a);
  cc_.addsd(out.x(), b.x());
  return out;
}
Val Builder::fsub(Val a, Val b) {
  Val out = copy(a);
  cc_.subsd(out.x(), b.x());
  return out;
}
Val Builder::fmul(Val a, Val b) {
  Val out = copy(a);
  cc_.mulsd(out.x(), b.x());
  return out;
}
Val Builder::fdiv(Val a, Val b) {
  Val out = copy(a);
  cc_.divsd(out.x(), b.x());
  return out;
}
// Flips the sign bit instead of subtracting from zero: 0 - 0 would give +0, while the negation of
// 0 has to be -0.
Val Builder::fneg(Val a) {
  Val sign = f64(-0.0);
  Val out = copy(a);
  cc_.xorpd(out.x(), sign.x());
  return out;
}
// Clears bit 63 in an integer register, so -2.5 becomes 2.5 and -0 becomes 0 without a compare.
Val Builder::fabs(Val a) {
  Val t = f64_bits(a);
  cc_.btr(t.g(), 63);
  return bits_f64(t);
}
Val Builder::fsqrt(Val a) {
  Val out = var(Ty::F64);
  cc_.sqrtsd(out.x(), a.x());
  return out;
}

// mode must be 1, 2 or 3. With 0 the two paths would disagree: roundsd would round to nearest,
// while the call path treats anything but 1 and 2 as truncation.
Val Builder::fround(Val a, int mode) {
  if (sse41_) {
    Val out = var(Ty::F64);
    // roundsd immediate: 1 down, 2 up, 3 toward zero, with the precision
    // exception suppressed (bit 3).
    cc_.roundsd(out.x(), a.x(), Imm(mode | 8));
    return out;
  }
  const void* fn = mode == 1 ? reinterpret_cast<const void*>(&call_floor)
                 : mode == 2 ? reinterpret_cast<const void*>(&call_ceil)
                             : reinterpret_cast<const void*>(&call_trunc);
  const Val args[] = {a};
  return *call_address(fn, signature_of(SigKind::F64_F64), args, Ty::F64);
}

namespace {

// Saturating conversion through a 64-bit truncation: NaN 0, below lo lo,
// above hi hi.
void saturate(x86::Compiler& cc, x86::Gp out, x86::Xmm a, double lo, double hi, std::int64_t lo_i, std::int64_t hi_i,
              bool unsigned64) {
  // lo and hi are exclusive bounds: a value strictly between them is truncated, and one equal to a
  // bound saturates. Since truncation goes toward zero, lo can lie a whole unit below the smallest
  // result.
  x86::Gp t = cc.newGpq();
  x86::Xmm c = cc.newXmmSd();
  Label done = cc.newLabel(), not_low = cc.newLabel(), not_high = cc.newLabel();
  // Zeroed before the compare, so the NaN jump leaves with 0 already in place.
  cc.xor_(out, out);
  cc.ucomisd(a, a);
  cc.jp(done);  // NaN: 0
  cc.mov(t, std::bit_cast<std::uint64_t>(lo));
  cc.movq(c, t);
  cc.ucomisd(a, c);
  cc.ja(not_low);
  cc.mov(out, lo_i);
  cc.jmp(done);
  cc.bind(not_low);
  cc.mov(t, std::bit_cast<std::uint64_t>(hi));
  cc.movq(c, t);
  cc.ucomisd(c, a);
  cc.ja(not_high);
  cc.mov(out, hi_i);
  cc.jmp(done);
  cc.bind(not_high);
  if (unsigned64) {
    // At or above 2^63: subtract 2^63 before the signed truncation.
    Label small = cc.newLabel();
    cc.mov(t, std::bit_cast<std::uint64_t>(9223372036854775808.0));
    cc.movq(c, t);
    cc.ucomisd(a, c);
    cc.jb(small);
    // For 2^63 + 2048 the subtraction leaves 2048, which the signed instruction can convert, and
    // flipping bit 63 adds 2^63 back. The difference is below 2^63 here, so that bit is 0 before
    // the flip.
    x86::Xmm d = cc.newXmmSd();
    cc.movapd(d, a);
    cc.subsd(d, c);
    cc.cvttsd2si(out, d);
    cc.btc(out, 63);
    cc.jmp(done);
    cc.bind(small);
  }
  cc.cvttsd2si(out, a);
  cc.bind(done);
}

}  // namespace

// -2147483648.5 lies above the lower bound and truncates to -2147483648. The work is done in 64
// bits and the low half is taken, which is exact because the result already fits.
Val Builder::f64_to_i32_sat(Val a) {
  Val out = var(Ty::I64);
  saturate(cc_, out.g(), a.x(), -2147483649.0, 2147483648.0, INT32_MIN, INT32_MAX, false);
  Val r = var(Ty::I32);
  cc_.mov(r.g(), out.g().r32());
  return r;
}
// The signed 64-bit conversion holds the whole unsigned 32-bit range, such as 3000000000. With -1
// as the lower bound, -0.5 still truncates to 0.
Val Builder::f64_to_u32_sat(Val a) {
  Val out = var(Ty::I64);
  saturate(cc_, out.g(), a.x(), -1.0, 4294967296.0, 0, 4294967295LL, false);
  Val r = var(Ty::I32);
  cc_.mov(r.g(), out.g().r32());
  return r;
}
// The lower bound is the next double below -2^63, so -2^63 itself is still converted.
Val Builder::f64_to_i64_sat(Val a) {
  Val out = var(Ty::I64);
  saturate(cc_, out.g(), a.x(), -9223372036854777856.0, 9223372036854775808.0, INT64_MIN, INT64_MAX, false);
  return out;
}
// The upper result -1 is the pattern with all 64 bits set, the largest unsigned value.
Val Builder::f64_to_u64_sat(Val a) {
  Val out = var(Ty::I64);
  saturate(cc_, out.g(), a.x(), -1.0, 18446744073709551616.0, 0, -1, true);
  return out;
}
Val Builder::f64_to_i32_trunc(Val a) {
  Val out = var(Ty::I32);
  cc_.cvttsd2si(out.g(), a.x());
  return out;
}
// Converts in 64 bits, because the 32-bit form is signed and could not represent 3000000000.
Val Builder::f64_to_u32_trunc(Val a) {
  Val wide = var(Ty::I64);
  cc_.cvttsd2si(wide.g(), a.x());
  Val out = var(Ty::I32);
  cc_.mov(out.g(), wide.g().r32());
  return out;
}
// cvtsi2sd writes just the low half of its register, so clearing it first removes the dependence
// on the old contents.
Val Builder::i32_to_f64(Val a) {
  Val out = var(Ty::F64);
  cc_.xorpd(out.x(), out.x());
  cc_.cvtsi2sd(out.x(), a.g().r32());
  return out;
}
// The bits 0xFFFFFFFF give 4294967295, where i32_to_f64() would give -1.
Val Builder::u32_to_f64(Val a) {
  Val wide = var(Ty::I64);
  cc_.mov(wide.g().r32(), a.g().r32());  // zero-extends
  Val out = var(Ty::F64);
  cc_.xorpd(out.x(), out.x());
  cc_.cvtsi2sd(out.x(), wide.g());
  return out;
}
Val Builder::i64_to_f64(Val a) {
  Val out = var(Ty::F64);
  cc_.xorpd(out.x(), out.x());
  cc_.cvtsi2sd(out.x(), a.g().r64());
  return out;
}
// One stack slot serves all calls in the function. That works because each use stores and loads it
// back to back, with nothing emitted in between.
Val Builder::f64_bits(Val a) {
  // Through memory: the register allocator may turn a float-to-integer movq
  // whose source it spilled into a form that stores instead of loading.
  if (!scratch_ready_) {
    scratch_ = cc_.newStack(8, 8);
    scratch_ready_ = true;
  }
  Val out = var(Ty::I64);
  cc_.movsd(scratch_, a.x());
  cc_.mov(out.g(), scratch_);
  return out;
}
Val Builder::bits_f64(Val a) {
  Val out = var(Ty::F64);
  cc_.movq(out.x(), a.g());
  return out;
}

// The parameters are ordinary registers that jump() assigns, so a block can be entered from
// several places with different values. The label gets its position later, in bind().
Block Builder::block(std::span<const Ty> params) {
  Block b;
  b.label = cc_.newLabel();
  for (Ty t : params) b.params.push_back(var(t));
  return b;
}

void Builder::bind(Block& b) { cc_.bind(b.label); }

void Builder::jump(Block& b, std::span<const Val> args) {
  // Parallel copy: every argument is read before any parameter is written.
  std::vector<Val> temps;
  temps.reserve(args.size());
  // Surplus arguments are dropped and missing ones leave a parameter with its old contents, so
  // callers should pass exactly one per parameter. The temporaries matter when a loop passes its
  // own parameters back swapped: direct moves would overwrite one before it was read.
  for (std::size_t i = 0; i < args.size() && i < b.params.size(); ++i) temps.push_back(copy(args[i]));
  for (std::size_t i = 0; i < temps.size(); ++i) assign(b.params[i], temps[i]);
  cc_.jmp(b.label);
}

// The copies for t are emitted between the test and to_false, so they run on that path alone. A
// direct conditional jump to a block would have no place for them.
void Builder::branch(Val cond, Block& t, std::span<const Val> targs, Block& f, std::span<const Val> fargs) {
  Label to_false = cc_.newLabel();
  cc_.test(cond.g().r32(), cond.g().r32());
  cc_.jz(to_false);
  jump(t, targs);
  cc_.bind(to_false);
  jump(f, fargs);
}

// args must follow sig in number, order and type. An empty result means either that no return
// value was asked for or that the call could not be emitted; failed() tells the two apart.
std::optional<Val> Builder::call_address(const void* fn, const FuncSignature& sig, std::span<const Val> args,
                                         std::optional<Ty> ret) {
  InvokeNode* node = nullptr;
  if (cc_.invoke(&node, reinterpret_cast<std::uint64_t>(fn), sig) != kErrorOk) {
    fail(Stage::Define);
    return std::nullopt;
  }
  for (std::size_t i = 0; i < args.size(); ++i) node->setArg(i, args[i].reg);
  if (!ret) return std::nullopt;
  Val out = var(*ret);
  node->setRet(0, out.reg);
  return out;
}

// Like call_address(), but the target is a label in the same code, for instance entry_label() for
// recursion.
std::optional<Val> Builder::call_label(Label target, const FuncSignature& sig, std::span<const Val> args,
                                       std::optional<Ty> ret) {
  InvokeNode* node = nullptr;
  if (cc_.invoke(&node, target, sig) != kErrorOk) {
    fail(Stage::Define);
    return std::nullopt;
  }
  for (std::size_t i = 0; i < args.size(); ++i) node->setArg(i, args[i].reg);
  if (!ret) return std::nullopt;
  Val out = var(*ret);
  node->setRet(0, out.reg);
  return out;
}

// A symbol without a return value gives an empty Val rather than nullopt, so callers that test the
// optional do not take it for an error. An unknown name marks the builder as failed, and finish()
// then yields nothing.
std::optional<Val> Builder::call_symbol(const char* name, std::span<const Val> args) {
  for (const RuntimeSymbol& s : runtime_symbols()) {
    if (std::strcmp(s.name, name) != 0) continue;
    std::optional<Ty> ret;
    switch (s.kind) {
      case SigKind::F64_I32: ret = Ty::I32; break;
      case SigKind::F64_F64: case SigKind::F64F64_F64: ret = Ty::F64; break;
      case SigKind::GetProp: case SigKind::SetPropOk: ret = Ty::I32; break;
      case SigKind::TaStore: case SigKind::SetProp: break;
    }
    auto r = call_address(s.address, signature_of(s.kind), args, ret);
    if (!ret) return Val{};
    return r;
  }
  fail(Stage::Symbols);
  return std::nullopt;
}

}  // namespace core_js::jit_native::gen

namespace core_js::jit_native {

using gen::Builder;
using gen::Pred;
using gen::Ty;
using gen::Val;
using asmjit::Label;
namespace x86 = asmjit::x86;

// The bounds are exclusive, so 2147483647.9 stays inline while 2147483648 takes the call. NaN
// fails both compares and goes to the call as well. Both paths assign the same register, which is
// valid after join.
Val emit_to32(Builder& b, Val v, bool is_unsigned) {
  auto& cc = b.cc();
  Val out = b.var(Ty::I32);
  Label slow = cc.newLabel(), join = cc.newLabel();
  Val lo = b.f64(is_unsigned ? -1.0 : -2147483649.0), hi = b.f64(is_unsigned ? 4294967296.0 : 2147483648.0);
  Val in = b.fcmp(Pred::Gt, v, lo);
  Val in2 = b.fcmp(Pred::Lt, v, hi);
  cc.and_(in.g(), in2.g());
  cc.test(in.g(), in.g());
  cc.jz(slow);
  b.assign(out, is_unsigned ? b.f64_to_u32_trunc(v) : b.f64_to_i32_trunc(v));
  cc.jmp(join);
  cc.bind(slow);
  const Val a[] = {v};
  if (auto r = b.call_symbol(is_unsigned ? "tolvar_to_uint32" : "tolvar_to_int32", a)) b.assign(out, *r);
  cc.bind(join);
  return out;
}

// Both operands must be F64 values. The flag in the result tells the caller whether it got a 0/1
// integer register or a double.
std::pair<Val, bool> emit_bin(Builder& b, std::uint8_t code, Val l, Val r) {
  // Operator codes: Add 0 ... UShr 19.
  auto& cc = b.cc();
  switch (code) {
    case 0: return {b.fadd(l, r), false};
    case 1: return {b.fsub(l, r), false};
    case 2: return {b.fmul(l, r), false};
    case 3: return {b.fdiv(l, r), false};
    // The zero stands in for a missing result so that generation can go on; the failed call is
    // recorded in the builder and finish() will return nothing.
    case 4: case 5: {
      const Val a[] = {l, r};
      auto v = b.call_symbol(code == 4 ? "tolvar_fmod" : "tolvar_pow", a);
      return {v ? *v : b.f64(0), false};
    }
    case 6: return {b.fcmp(Pred::Lt, l, r), true};
    case 7: return {b.fcmp(Pred::Gt, l, r), true};
    case 8: return {b.fcmp(Pred::Le, l, r), true};
    case 9: return {b.fcmp(Pred::Ge, l, r), true};
    case 10: case 12: return {b.fcmp(Pred::Eq, l, r), true};
    case 11: case 13: return {b.fcmp(Pred::Une, l, r), true};
    // Both sides become signed 32-bit integers and the result converts back as signed, so a result
    // with bit 31 set comes out negative.
    case 14: case 15: case 16: {
      Val x = emit_to32(b, l, false), y = emit_to32(b, r, false);
      Val o = b.copy(x);
      if (code == 14) cc.and_(o.g(), y.g());
      else if (code == 15) cc.or_(o.g(), y.g());
      else cc.xor_(o.g(), y.g());
      return {b.i32_to_f64(o), false};
    }
    // Codes 17 to 19. The shift count is masked to five bits, so 1 shifted left by 33 is shifted
    // by 1 and gives 2. Code 19 alone reads its left side and returns its result as unsigned:
    // 3000000000 shifted by 0 stays 3000000000.
    default: {
      Val x = emit_to32(b, l, code == 19), y = emit_to32(b, r, true);
      Val o = b.copy(x);
      x86::Gp c = cc.newGpd();
      cc.mov(c, y.g());
      cc.and_(c, 31);
      if (code == 17) cc.shl(o.g(), c);
      else if (code == 18) cc.sar(o.g(), c);
      else cc.shr(o.g(), c);
      return {code == 19 ? b.u32_to_f64(o) : b.i32_to_f64(o), false};
    }
  }
}

}  // namespace core_js::jit_native
