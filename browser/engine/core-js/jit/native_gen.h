#pragma once
// The machine-code generator of the native tier: a small layer over AsmJit's
// x86::Compiler shaped as the native compilers use it. Values are virtual
// registers; reading a value for the compile-time stack takes a snapshot
// (copy), blocks take parameters that jumps fill with parallel copies, float
// compares are right with NaN, float-to-integer conversions saturate, and the
// finished code is copied into its own mapping that is writable while it is
// filled and only readable and executable afterwards (never both at once).
#include <asmjit/x86.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace core_js::jit_native::gen {

// The stages whose failure breaks the tier, with their texts.
enum class Stage : std::uint8_t { None, Isa, Symbols, Declare, Define, Map };
const char* stage_text(Stage s);
// Test seam: the next set-up on this thread fails at this stage.
extern thread_local Stage FORCE_FAIL;

// Machine types of values.
enum class Ty : std::uint8_t { F64, I8, I32, I64 };

struct Val {
  Ty ty = Ty::F64;
  asmjit::x86::Reg reg;
  asmjit::x86::Xmm x() const { return reg.as<asmjit::x86::Xmm>(); }
  asmjit::x86::Gp g() const { return reg.as<asmjit::x86::Gp>(); }
};

struct Block {
  asmjit::Label label;
  std::vector<Val> params;
};

// The seven float predicates.
enum class Pred : std::uint8_t { Eq, Une, Lt, Le, Gt, Ge, Uno };

// A finished function: owns its code mapping and unmaps it when dropped.
class CodeMapping {
 public:
  CodeMapping(void* base, std::size_t size) : base_(base), size_(size) {}
  ~CodeMapping();
  CodeMapping(const CodeMapping&) = delete;
  CodeMapping& operator=(const CodeMapping&) = delete;
  void* base() const { return base_; }
  std::size_t size() const { return size_; }

 private:
  void* base_;
  std::size_t size_;
};

// The signature kinds of the runtime symbols.
enum class SigKind : std::uint8_t { F64_I32, F64_F64, F64F64_F64, TaStore, GetProp, SetPropOk, SetProp };
struct RuntimeSymbol {
  const char* name;
  const void* address;
  SigKind kind;
};
// The 36 runtime symbols in table order.
std::span<const RuntimeSymbol> runtime_symbols();

class Builder {
 public:
  Builder();
  ~Builder();
  Builder(const Builder&) = delete;
  Builder& operator=(const Builder&) = delete;

  // The stage that failed, or None.
  Stage failed() const { return failed_; }
  bool has_sse41() const { return sse41_; }

  // Starts the function with the given signature; its arguments.
  std::vector<Val> begin(const asmjit::FuncSignature& sig, std::span<const Ty> arg_types);
  // Ends the function, maps the code; nothing (with failed() set) on failure.
  std::unique_ptr<CodeMapping> finish();
  asmjit::Label entry_label() const;
  // The function's offset in its mapping (valid after finish).
  std::size_t entry_offset() const { return entry_offset_; }

  asmjit::x86::Compiler& cc() { return cc_; }

  Val var(Ty ty);
  Val copy(Val v);
  void assign(Val dst, Val src);
  Val f64(double d);
  Val i64(std::int64_t n);
  Val i8(bool b);
  // An 8-bit boolean (in a 32-bit register) of the predicate.
  Val fcmp(Pred p, Val a, Val b);
  Val fadd(Val a, Val b);
  Val fsub(Val a, Val b);
  Val fmul(Val a, Val b);
  Val fdiv(Val a, Val b);
  Val fneg(Val a);
  Val fabs(Val a);
  Val fsqrt(Val a);
  // mode: 1 down, 2 up, 3 toward zero (SSE4.1 roundsd, else a call).
  Val fround(Val a, int mode);
  // Saturating conversions; NaN gives 0.
  Val f64_to_i32_sat(Val a);
  Val f64_to_u32_sat(Val a);
  Val f64_to_i64_sat(Val a);
  Val f64_to_u64_sat(Val a);
  // Plain truncation of a value known to lie in range (cvttsd2si).
  Val f64_to_i32_trunc(Val a);
  Val f64_to_u32_trunc(Val a);
  Val i32_to_f64(Val a);
  Val u32_to_f64(Val a);
  Val i64_to_f64(Val a);
  Val f64_bits(Val a);
  Val bits_f64(Val a);

  Block block(std::span<const Ty> params);
  void bind(Block& b);
  // Parallel copy of args into the block's parameters, then a jump.
  void jump(Block& b, std::span<const Val> args);
  // cond (I8/I32) non-zero: to t with targs, else to f with fargs.
  void branch(Val cond, Block& t, std::span<const Val> targs, Block& f, std::span<const Val> fargs);

  // A call of a runtime symbol by name (its signature from the table).
  std::optional<Val> call_symbol(const char* name, std::span<const Val> args);
  // A call of a plain function of the given signature.
  std::optional<Val> call_address(const void* fn, const asmjit::FuncSignature& sig, std::span<const Val> args,
                                  std::optional<Ty> ret);
  std::optional<Val> call_label(asmjit::Label target, const asmjit::FuncSignature& sig, std::span<const Val> args,
                                std::optional<Ty> ret);

 private:
  void fail(Stage s) {
    if (failed_ == Stage::None) failed_ = s;
  }

  asmjit::CodeHolder code_;
  asmjit::x86::Compiler cc_;
  asmjit::FuncNode* func_ = nullptr;
  Stage failed_ = Stage::None;
  bool sse41_ = false;
  std::size_t entry_offset_ = 0;
  asmjit::x86::Mem scratch_;
  bool scratch_ready_ = false;
};

asmjit::FuncSignature signature_of(SigKind k);

}  // namespace core_js::jit_native::gen

namespace core_js::jit_native {

// The number-to-32-bit conversion: in the window (-2147483649, 2147483648)
// (unsigned: (-1, 4294967296)) a truncation inline, otherwise (NaN included)
// a call of "tolvar_to_int32" / "tolvar_to_uint32". An I32 value.
gen::Val emit_to32(gen::Builder& b, gen::Val v, bool is_unsigned);
// One binary operator on two numbers: the value and whether it is a boolean.
std::pair<gen::Val, bool> emit_bin(gen::Builder& b, std::uint8_t op, gen::Val l, gen::Val r);

}  // namespace core_js::jit_native
