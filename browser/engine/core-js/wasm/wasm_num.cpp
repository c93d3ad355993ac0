// The numeric instructions 0x45 to 0xC4. Operands of another type are
// converted where they are read; the float-to-integer truncations and signed
// division overflow trap, as the WebAssembly standard defines.
#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core_js/wasm/wasm_exec.h"

namespace core_js::wasm::exec {

namespace {

// The text becomes the error of whichever Result the caller returns, so a trap travels up as a
// value and nothing is thrown.
std::unexpected<std::string> fail(std::string_view message) { return std::unexpected(std::string(message)); }

// The bits are reinterpreted, not converted, so the float has exactly the pattern that as_f32_bits
// returns.
float f32_arg(const Val& v) { return std::bit_cast<float>(as_f32_bits(v)); }
double f64_arg(const Val& v) { return std::bit_cast<double>(as_f64_bits(v)); }

// The C++ type of the argument picks the wasm type of the result, so callers cast to U or F first.
// A plain int would match all four overloads equally well and not compile.
Val of(std::uint32_t v) { return Val::i32(v); }
Val of(std::uint64_t v) { return Val::i64(v); }
Val of(float f) { return Val::f32(f); }
Val of(double d) { return Val::f64(d); }
Val flag(bool b) { return Val::i32(b ? 1u : 0u); }

// The width of U selects the reader, so one template body serves both the i32 and the i64 opcodes.
template <class U>
U read_int(const Val& v) {
  if constexpr (sizeof(U) == 4) return as_i32(v);
  else return as_i64(v);
}

template <class F>
F read_float(const Val& v) {
  if constexpr (sizeof(F) == 4) return f32_arg(v);
  else return f64_arg(v);
}

// Integer tests and comparisons (k: 0 eqz ... 10 ge_u), then the arithmetic
// group (k: 0 clz ... 17 rotr), over an unsigned word U.
template <class U>
Result<Val> int_compare(std::vector<Val>& stack, unsigned k) {
  using S = std::make_signed_t<U>;
  // eqz takes a single operand and must return before the two pops below, which would otherwise
  // consume a value belonging to an earlier instruction.
  if (k == 0) {
    auto a = pop(stack);
    if (!a) return std::unexpected(std::move(a.error()));
    return flag(read_int<U>(*a) == 0);
  }
  // The right operand was pushed last, so it comes off first. After pushing 7 and then 2, b is 2
  // and a is 7, and lt_s tests 7 < 2.
  auto bv = pop(stack);
  if (!bv) return std::unexpected(std::move(bv.error()));
  auto av = pop(stack);
  if (!av) return std::unexpected(std::move(av.error()));
  const U a = read_int<U>(*av), b = read_int<U>(*bv);
  // Same bits, read as signed. For i32, 0xFFFFFFFF against 0 is less under case 3 (-1 < 0) but not
  // under case 4.
  const S sa = static_cast<S>(a), sb = static_cast<S>(b);
  switch (k) {
    case 1: return flag(a == b);
    case 2: return flag(a != b);
    case 3: return flag(sa < sb);
    case 4: return flag(a < b);
    case 5: return flag(sa > sb);
    case 6: return flag(a > b);
    case 7: return flag(sa <= sb);
    case 8: return flag(a <= b);
    case 9: return flag(sa >= sb);
    default: return flag(a >= b);
  }
}

template <class U>
Result<Val> int_arith(std::vector<Val>& stack, unsigned k) {
  using S = std::make_signed_t<U>;
  constexpr unsigned BITS = sizeof(U) * 8;
  constexpr std::string_view WIDTH = BITS == 32 ? "i32" : "i64";
  if (k <= 2) {
    auto av = pop(stack);
    if (!av) return std::unexpected(std::move(av.error()));
    const U a = read_int<U>(*av);
    // The count functions are defined for zero, where clz and ctz give the full width, 32 or 64,
    // so zero needs no separate case.
    const int n = k == 0 ? std::countl_zero(a) : k == 1 ? std::countr_zero(a) : std::popcount(a);
    return of(static_cast<U>(n));
  }
  auto bv = pop(stack);
  if (!bv) return std::unexpected(std::move(bv.error()));
  auto av = pop(stack);
  if (!av) return std::unexpected(std::move(av.error()));
  const U a = read_int<U>(*av), b = read_int<U>(*bv);
  const S sa = static_cast<S>(a), sb = static_cast<S>(b);
  switch (k) {
    // The arithmetic is done on the unsigned type because it wraps: 0xFFFFFFFF + 1 gives 0 for
    // i32, while signed overflow would be undefined in C++.
    case 3: return of(static_cast<U>(a + b));
    case 4: return of(static_cast<U>(a - b));
    case 5: return of(static_cast<U>(a * b));
    case 6:
    case 7:
      // This test has to precede both divisions, since dividing by zero is undefined in C++.
      if (b == 0) return fail("wasm: " + std::string(WIDTH) + " divide by zero");
      if (k == 7) return of(static_cast<U>(a / b));
      // The one signed quotient that does not fit: for i32, -2147483648 / -1 would be 2147483648.
      // Unsigned division has already returned, because there the same bits are an ordinary large
      // divisor.
      if (sb == -1 && sa == std::numeric_limits<S>::min()) return fail("wasm: " + std::string(WIDTH) + " integer overflow");
      return of(static_cast<U>(sa / sb));
    case 8:
    case 9:
      if (b == 0) return fail("wasm: " + std::string(WIDTH) + " rem by zero");
      if (k == 9) return of(static_cast<U>(a % b));
      // Any remainder by -1 is 0, so unlike division this does not trap. The shortcut is still
      // needed because the minimum value % -1 is undefined in C++.
      if (sb == -1) return of(U{0});
      return of(static_cast<U>(sa % sb));
    case 10: return of(static_cast<U>(a & b));
    case 11: return of(static_cast<U>(a | b));
    case 12: return of(static_cast<U>(a ^ b));
    // Counts are taken modulo the width, so an i32 shift by 33 shifts by 1. A C++ shift by the
    // full width or more would be undefined.
    case 13: return of(static_cast<U>(a << (b % BITS)));
    // Shifting the signed value copies the sign bit in from the left: -8 shifted by 1 gives -4,
    // where case 15 would give a large positive number.
    case 14: return of(static_cast<U>(sa >> (b % BITS)));
    case 15: return of(static_cast<U>(a >> (b % BITS)));
    case 16: return of(std::rotl(a, static_cast<int>(b % BITS)));
    default: return of(std::rotr(a, static_cast<int>(b % BITS)));
  }
}

// There is no NaN branch because the C++ operators already give the wanted answers: with a NaN
// operand only case 1 (not equal) holds, and -0 equals +0.
template <class F>
Result<Val> float_compare(std::vector<Val>& stack, unsigned k) {
  auto bv = pop(stack);
  if (!bv) return std::unexpected(std::move(bv.error()));
  auto av = pop(stack);
  if (!av) return std::unexpected(std::move(av.error()));
  const F a = read_float<F>(*av), b = read_float<F>(*bv);
  switch (k) {
    case 0: return flag(a == b);
    case 1: return flag(a != b);
    case 2: return flag(a < b);
    case 3: return flag(a > b);
    case 4: return flag(a <= b);
    default: return flag(a >= b);
  }
}

// nearest: round to the nearest integer, ties to even, keeping the sign of
// zero (-0.5 gives -0); NaN comes out quiet.
template <class F>
F nearest(F x) {
  // Adding a NaN to itself keeps it a NaN but makes a signalling one quiet.
  if (std::isnan(x)) return x + x;
  // nearbyint follows the current rounding mode, so ties go to even only while the thread keeps
  // the default one: 2.5 gives 2 and 3.5 gives 4.
  return std::nearbyint(x);
}

// min and max as IEEE 754-2019 minimum and maximum: a NaN operand gives NaN
// (quiet), and -0 orders below +0.
template <class F>
F fmin_max(F a, F b, bool is_max) {
  if (std::isnan(a) || std::isnan(b)) return a + b;
  // Equal operands differ only when they are zeros of opposite sign, so the sign bit decides:
  // max(-0, +0) finds a negative and returns b, which is +0.
  if (a == b) return is_max ? (std::signbit(a) ? b : a) : (std::signbit(a) ? a : b);
  return is_max ? (a > b ? a : b) : (a < b ? a : b);
}

template <class F>
Result<Val> float_arith(std::vector<Val>& stack, unsigned k) {
  using U = std::conditional_t<sizeof(F) == 4, std::uint32_t, std::uint64_t>;
  constexpr U SIGN = U{1} << (sizeof(F) * 8 - 1);
  constexpr U QNAN = sizeof(F) == 4 ? U(0x7FC00000u) : U(0x7FF8000000000000ull);
  constexpr ValType TYPE = sizeof(F) == 4 ? ValType::F32 : ValType::F64;
  // The sign operations work on raw bits so that a NaN keeps its payload. An operand of another
  // type stands in as the quiet NaN.
  const auto bits_of = [&](const Val& v) -> U { return v.type == TYPE ? static_cast<U>(v.bits) : QNAN; };
  if (k <= 6) {
    auto av = pop(stack);
    if (!av) return std::unexpected(std::move(av.error()));
    const F a = read_float<F>(*av);
    switch (k) {
      case 0: return of(std::bit_cast<F>(static_cast<U>(bits_of(*av) & ~SIGN)));
      // Flipping the bit also negates zeros and NaNs, which subtracting from zero would not do: 0
      // - (+0) is +0.
      case 1: return of(std::bit_cast<F>(static_cast<U>(av->type == TYPE ? bits_of(*av) ^ SIGN : QNAN | SIGN)));
      // A signalling NaN comes out quiet, as from any IEEE operation.
      case 2: return of(std::isnan(a) ? a + a : std::ceil(a));
      case 3: return of(std::isnan(a) ? a + a : std::floor(a));
      case 4: return of(std::isnan(a) ? a + a : std::trunc(a));
      case 5: return of(nearest(a));
      default: return of(std::sqrt(a));
    }
  }
  auto bv = pop(stack);
  if (!bv) return std::unexpected(std::move(bv.error()));
  auto av = pop(stack);
  if (!av) return std::unexpected(std::move(av.error()));
  const F a = read_float<F>(*av), b = read_float<F>(*bv);
  switch (k) {
    case 7: return of(static_cast<F>(a + b));
    case 8: return of(static_cast<F>(a - b));
    case 9: return of(static_cast<F>(a * b));
    // Float division has no zero check: under IEEE rules 1/0 gives infinity and 0/0 gives NaN, and
    // neither traps.
    case 10: return of(static_cast<F>(a / b));
    case 11: return of(fmin_max(a, b, false));
    case 12: return of(fmin_max(a, b, true));
    default: {
      // copysign joins the magnitude of a to the sign of b, so 3 and -0 give -3. A sign operand of
      // another type counts as positive.
      const U sign = bv->type == TYPE ? static_cast<U>(bv->bits) & SIGN : U{0};
      return of(std::bit_cast<F>(static_cast<U>((bits_of(*av) & ~SIGN) | sign)));
    }
  }
}

// The truncations 0xA8 to 0xB1: NaN and values whose truncation lies outside
// the target range trap. An operand of another type than the named float
// reads as NaN.
Result<Val> truncation(const Val& v, std::uint8_t op) {
  // The three flags break the opcode down into source, target and signedness. 0xAF, for instance,
  // is from f32, to i64, unsigned.
  const bool from_f32 = op == 0xA8 || op == 0xA9 || op == 0xAE || op == 0xAF;
  const bool to_i64 = op >= 0xAE;
  const bool is_unsigned = op == 0xA9 || op == 0xAB || op == 0xAF || op == 0xB1;
  // Widening an f32 to double is exact, so the range checks below serve both sources.
  const double d = v.type != (from_f32 ? ValType::F32 : ValType::F64) ? NAN
                   : from_f32 ? static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(v.bits)))
                              : std::bit_cast<double>(v.bits);
  if (std::isnan(d)) return fail("wasm: invalid conversion to integer");
  // Truncating before the range checks lets fractions just outside the limits pass: -0.9 becomes
  // -0, which is not below 0, and 4294967295.9 becomes 4294967295.
  const double t = std::trunc(d);
  const auto overflow = [] { return fail("wasm: integer overflow"); };
  if (!to_i64) {
    if (is_unsigned) {
      if (t < 0 || t > 4294967295.0) return overflow();
      return Val::i32(static_cast<std::uint32_t>(t));
    }
    if (t < -2147483648.0 || t > 2147483647.0) return overflow();
    // The cast goes through the signed type because converting a negative double straight to an
    // unsigned integer is undefined.
    return Val::i32(static_cast<std::uint32_t>(static_cast<std::int32_t>(t)));
  }
  if (is_unsigned) {
    // The largest 64-bit integer has no exact double, so the bound is 2^64 itself, excluded with
    // >=. The signed check below does the same with 2^63, while -2^63 is exact and allowed.
    if (t < 0 || t >= 18446744073709551616.0) return overflow();
    return Val::i64(static_cast<std::uint64_t>(t));
  }
  if (t < -9223372036854775808.0 || t >= 9223372036854775808.0) return overflow();
  return Val::i64(static_cast<std::uint64_t>(static_cast<std::int64_t>(t)));
}

Result<Val> conversion(std::vector<Val>& stack, std::uint8_t op) {
  auto av = pop(stack);
  if (!av) return std::unexpected(std::move(av.error()));
  const Val& v = *av;
  switch (op) {
    case 0xA7: return Val::i32(static_cast<std::uint32_t>(as_i64(v)));
    // Passing through int32_t extends the sign: 0xFFFFFFFF becomes 64 one bits. The next case
    // omits that step and fills the upper half with zeros.
    case 0xAC: return Val::i64(static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(as_i32(v)))));
    case 0xAD: return Val::i64(as_i32(v));
    case 0xB2: return Val::f32(static_cast<float>(static_cast<std::int32_t>(as_i32(v))));
    case 0xB3: return Val::f32(static_cast<float>(as_i32(v)));
    // The integer goes straight to float so that it is rounded once; a detour through double could
    // round twice and end on a different value.
    case 0xB4: return Val::f32(static_cast<float>(static_cast<std::int64_t>(as_i64(v))));
    case 0xB5: return Val::f32(static_cast<float>(as_i64(v)));
    case 0xB6: return Val::f32(static_cast<float>(f64_arg(v)));
    case 0xB7: return Val::f64(static_cast<double>(static_cast<std::int32_t>(as_i32(v))));
    case 0xB8: return Val::f64(static_cast<double>(as_i32(v)));
    case 0xB9: return Val::f64(static_cast<double>(static_cast<std::int64_t>(as_i64(v))));
    case 0xBA: return Val::f64(static_cast<double>(as_i64(v)));
    case 0xBB: return Val::f64(static_cast<double>(f32_arg(v)));
    case 0xBC: return Val::i32(as_f32_bits(v));
    case 0xBD: return Val::i64(as_f64_bits(v));
    case 0xBE: return Val::f32_bits(as_i32(v));
    case 0xBF: return Val::f64_bits(as_i64(v));
    // The narrowing cast keeps the low 8 bits and the widening one repeats their sign, so 0x80
    // becomes 0xFFFFFF80.
    case 0xC0: return Val::i32(static_cast<std::uint32_t>(static_cast<std::int8_t>(as_i32(v))));
    case 0xC1: return Val::i32(static_cast<std::uint32_t>(static_cast<std::int16_t>(as_i32(v))));
    case 0xC2: return Val::i64(static_cast<std::uint64_t>(static_cast<std::int8_t>(as_i64(v))));
    case 0xC3: return Val::i64(static_cast<std::uint64_t>(static_cast<std::int16_t>(as_i64(v))));
    case 0xC4: return Val::i64(static_cast<std::uint64_t>(static_cast<std::int32_t>(as_i64(v))));
    // From num_op, only 0xA8 to 0xAB and 0xAE to 0xB1 get here, the ones truncation decodes.
    default: return truncation(v, op);
  }
}

}  // namespace

// Each opcode range subtracts its first opcode to get k, so matching i32 and i64 instructions
// share a case: 0x6A - 0x67 and 0x7C - 0x79 are both 3, the addition.
Result<void> num_op(std::vector<Val>& stack, std::uint8_t op) {
  Result<Val> r;
  if (op >= 0x45 && op <= 0x4F) r = int_compare<std::uint32_t>(stack, op - 0x45);
  else if (op >= 0x50 && op <= 0x5A) r = int_compare<std::uint64_t>(stack, op - 0x50);
  else if (op >= 0x5B && op <= 0x60) r = float_compare<float>(stack, op - 0x5B);
  else if (op >= 0x61 && op <= 0x66) r = float_compare<double>(stack, op - 0x61);
  else if (op >= 0x67 && op <= 0x78) r = int_arith<std::uint32_t>(stack, op - 0x67);
  else if (op >= 0x79 && op <= 0x8A) r = int_arith<std::uint64_t>(stack, op - 0x79);
  else if (op >= 0x8B && op <= 0x98) r = float_arith<float>(stack, op - 0x8B);
  else if (op >= 0x99 && op <= 0xA6) r = float_arith<double>(stack, op - 0x99);
  else if (op >= 0xA7 && op <= 0xC4) r = conversion(stack, op);
  else {
    char buf[48];
    std::snprintf(buf, sizeof buf, "wasm: unsupported numeric opcode 0x%x", op);
    return fail(buf);
  }
  // On a trap the operands popped so far are gone and no result is pushed, so the stack is not
  // restored for the caller.
  if (!r) return std::unexpected(std::move(r.error()));
  stack.push_back(*r);
  return {};
}

}  // namespace core_js::wasm::exec
