// The numeric instructions on the value stack: integer wrapping and traps,
// trapping truncations, min/max/nearest as IEEE 754 defines them, and
// operands of another tag read by conversion.
#include <bit>
#include <cmath>

#include "wasm_test_util.h"

namespace {

using namespace wasm_test;
namespace we = core_js::wasm::exec;

// One table row: a single instruction run on a stack of its own, and what it must leave behind.
// Rows share no state, so they can be added or reordered freely within a table.
struct NumCase {
  std::uint8_t op;
  // The last element is the top of the stack, so a binary instruction's right operand comes
  // second: {-7, 2} under rem_s is -7 rem 2 = -1, while the swapped order would give 2.
  std::vector<Val> operands;  // deepest first
  // Whether this holds a value picks the branch in check_num_cases: with a value `error` is not
  // read, without one it must equal the whole message.
  std::optional<Val> result;  // nothing: the failure below
  std::string_view error = "";
  // The label printed on a mismatch, which is what tells the rows of a table apart, since they all
  // run through the same loop.
  std::string_view what = "";
};

Val f32v(float f) { return Val::f32(f); }
Val f64v(double d) { return Val::f64(d); }
// The cast wraps modulo 2^32, so unsigned results are written through their signed twin: i32v(-1)
// holds 0xFFFFFFFF, which also stands for 4294967295.
Val i32v(std::int32_t v) { return Val::i32(static_cast<std::uint32_t>(v)); }
Val i64v(std::int64_t v) { return Val::i64(static_cast<std::uint64_t>(v)); }

// Runs the rows in order. A failed ASSERT returns from this function and skips the rest of the
// table, while a failed EXPECT reports and lets the loop go on.
void check_num_cases(std::span<const NumCase> cases) {
  for (const auto& c : cases) {
    // A copy, because the row is const and num_op works on the stack in place: it takes operands
    // from it and leaves the result there.
    std::vector<Val> stack = c.operands;
    auto r = we::num_op(stack, c.op);
    if (c.result) {
      // The message is streamed only when the assertion fails, so error() is not read from a
      // result that holds a value.
      ASSERT_TRUE(r.has_value()) << c.what << ": " << r.error();
      // Exactly one value must remain, which proves that the operands were consumed and makes the
      // stack[0] reads below valid.
      ASSERT_EQ(stack.size(), 1u) << c.what;
      EXPECT_EQ(stack[0].type, c.result->type) << c.what;
      // Bits rather than numbers, since as floats NaN never equals itself and -0 equals +0, so a
      // numeric comparison would reject right NaNs and miss a wrong zero sign.
      EXPECT_EQ(stack[0].bits, c.result->bits) << c.what << std::hex << " got 0x" << stack[0].bits;
    } else {
      ASSERT_FALSE(r.has_value()) << c.what;
      // On a failure only the message is checked; what remains on the stack is left open.
      EXPECT_EQ(r.error(), c.error) << c.what;
    }
  }
}

TEST(WasmNumeric, IntegerArithmetic) {
  // Signed division traps only where the quotient does not fit: INT32_MIN / -1 would be
  // 2147483648, yet the remainder of the same operands is 0. Shift counts are masked first: 33 mod
  // 32 = 1, so 1 shifts to 2.
  const NumCase cases[] = {
      {0x6D, {i32v(INT32_MIN), i32v(-1)}, std::nullopt, "wasm: i32 integer overflow", "i32.div_s overflow traps"},
      {0x7F, {i64v(INT64_MIN), i64v(-1)}, std::nullopt, "wasm: i64 integer overflow", "i64.div_s overflow traps"},
      {0x6D, {i32v(INT32_MIN + 1), i32v(-1)}, i32v(INT32_MAX), "", "i32.div_s by -1 below the overflow"},
      {0x6F, {i32v(INT32_MIN), i32v(-1)}, i32v(0), "", "i32.rem_s by -1"},
      {0x6F, {i32v(-7), i32v(2)}, i32v(-1), "", "rem_s has the dividend's sign"},
      {0x6E, {i32v(1), i32v(0)}, std::nullopt, "wasm: i32 divide by zero", "i32.div_u by 0"},
      {0x81, {i64v(1), i64v(0)}, std::nullopt, "wasm: i64 rem by zero", "i64.rem_s by 0"},
      {0x70, {i32v(1), i32v(0)}, std::nullopt, "wasm: i32 rem by zero", "i32.rem_u by 0"},
      {0x80, {i64v(1), i64v(0)}, std::nullopt, "wasm: i64 divide by zero", "i64.div_u by 0"},
      {0x74, {i32v(1), i32v(33)}, i32v(2), "", "i32.shl count mod 32"},
      {0x89, {i64v(1), i64v(65)}, i64v(2), "", "i64.rotl count mod 64"},
      {0x75, {i32v(-8), i32v(1)}, i32v(-4), "", "i32.shr_s"},
      {0x76, {i32v(-8), i32v(1)}, i32v(0x7FFFFFFC), "", "i32.shr_u"},
      {0x67, {i32v(0)}, i32v(32), "", "i32.clz of 0"},
      {0x7A, {i64v(0)}, i64v(64), "", "i64.ctz of 0"},
      {0x69, {i32v(-1)}, i32v(32), "", "i32.popcnt of -1"},
      {0x6A, {i32v(INT32_MAX), i32v(1)}, i32v(INT32_MIN), "", "i32.add wraps"},
      {0x49, {i32v(-1), i32v(1)}, i32v(0), "", "i32.lt_u compares bits unsigned"},
      {0x53, {i64v(-1), i64v(1)}, i32v(1), "", "i64.lt_s, an I32 result"},
      {0x6A, {f64v(3.9), i32v(1)}, i32v(4), "", "an F64 operand of i32.add truncates"},
      {0x6A, {f64v(1e30), i32v(0)}, i32v(INT32_MAX), "", "and saturates"},
      {0x6A, {f64v(NAN), i32v(5)}, i32v(5), "", "NaN reads as 0"},
      {0x50, {i32v(0)}, i32v(1), "", "i64.eqz of an I32 0"},
      {0x6A, {i32v(1)}, std::nullopt, "wasm: stack underflow", "a missing operand"},
      {0x45, {}, std::nullopt, "wasm: stack underflow", "eqz of nothing"},
      {0xC5, {i32v(1)}, std::nullopt, "wasm: unsupported numeric opcode 0xc5", "outside the range"},
  };
  check_num_cases(cases);
}

TEST(WasmNumeric, ConversionsAndTruncations) {
  // The range applies to the truncated value: 2147483647.9 becomes 2147483647 and passes, and -0.9
  // becomes 0 even for an unsigned target. 2^63 needs its own row because INT64_MAX rounds up to
  // it as a double. Wrapping the F64 1e19 first saturates to INT64_MAX, whose low 32 bits are all
  // ones, hence -1.
  const NumCase cases[] = {
      {0xA8, {f32v(NAN)}, std::nullopt, "wasm: invalid conversion to integer", "i32.trunc_f32_s of NaN traps"},
      {0xAA, {f64v(3e9)}, std::nullopt, "wasm: integer overflow", "i32.trunc_f64_s above the range"},
      {0xAA, {f64v(2147483647.9)}, i32v(INT32_MAX), "", "i32.trunc_f64_s just inside the range"},
      {0xAA, {f64v(-2147483648.9)}, i32v(INT32_MIN), "", "and at its bottom"},
      {0xAB, {f64v(-0.9)}, i32v(0), "", "i32.trunc_f64_u of -0.9 truncates to 0"},
      {0xAB, {f64v(-1.0)}, std::nullopt, "wasm: integer overflow", "i32.trunc_f64_u of -1"},
      {0xAB, {f64v(4294967295.5)}, i32v(-1), "", "i32.trunc_f64_u at the top"},
      {0xAB, {f64v(4294967296.0)}, std::nullopt, "wasm: integer overflow", "i32.trunc_f64_u above the range"},
      {0xB1, {f64v(1e20)}, std::nullopt, "wasm: integer overflow", "i64.trunc_f64_u of 1e20"},
      {0xB0, {f64v(-9223372036854775808.0)}, i64v(INT64_MIN), "", "i64.trunc_f64_s of -2^63"},
      {0xB0, {f64v(9223372036854775808.0)}, std::nullopt, "wasm: integer overflow", "i64.trunc_f64_s of 2^63"},
      {0xB1, {f64v(INFINITY)}, std::nullopt, "wasm: integer overflow", "i64.trunc_f64_u of infinity"},
      {0xA8, {f64v(7.0)}, std::nullopt, "wasm: invalid conversion to integer", "an F64 operand reads as NaN"},
      {0xA8, {f32v(-2.9f)}, i32v(-2), "", "toward zero"},
      {0xA7, {f64v(1e19)}, i32v(-1), "", "i32.wrap_i64 of the F64 1e19"},
      {0xAD, {i32v(-1)}, i64v(4294967295), "", "i64.extend_i32_u"},
      {0xAC, {i32v(-1)}, i64v(-1), "", "i64.extend_i32_s"},
      {0xB6, {f64v(1e40)}, f32v(INFINITY), "", "f32.demote_f64 overflows to infinity"},
      {0xBB, {f64v(1.0)}, Val::f64_bits(0x7FF8000000000000ull), "", "f64.promote_f32 of an F64"},
      {0xB5, {i64v(-1)}, f32v(18446744073709551616.0f), "", "f32.convert_i64_u of all ones"},
      {0xB3, {i32v(-1)}, f32v(4294967296.0f), "", "f32.convert_i32_u rounds"},
      {0xBA, {i64v(-1)}, f64v(18446744073709551616.0), "", "f64.convert_i64_u"},
      {0xBC, {i32v(5)}, i32v(0x7FC00000), "", "i32.reinterpret_f32 of an I32"},
      {0xBD, {f64v(1.0)}, i64v(0x3FF0000000000000), "", "i64.reinterpret_f64"},
      {0xBE, {i32v(0x3F800000)}, f32v(1.0f), "", "f32.reinterpret_i32"},
      {0xC0, {i32v(0x80)}, i32v(-128), "", "i32.extend8_s"},
      {0xC1, {i32v(0x8000)}, i32v(-32768), "", "i32.extend16_s"},
      {0xC4, {i64v(0x80000000)}, i64v(-2147483648LL), "", "i64.extend32_s"},
      {0xC2, {i64v(0x7F)}, i64v(127), "", "i64.extend8_s positive"},
  };
  check_num_cases(cases);
}

TEST(WasmNumeric, FloatRules) {
  // A float instruction reads an operand of another tag as the NaN 0x7FC00000, and neg then flips
  // its sign bit, giving 0xFFC00000.
  const Val f32_minus_nan = Val::f32_bits(0xFFC00000);
  // min and max are tried in both operand orders because a plain a < b ? a : b depends on the
  // order for NaN and for zeros of unlike sign. Ties in nearest go to the even integer: 2.5 to 2,
  // 3.5 to 4. The row with 8388609 catches rounding by adding 0.5, since that sum is not
  // representable in f32 and would become 8388610.
  const NumCase cases[] = {
      {0x96, {f32v(NAN), f32v(1)}, Val::f32_bits(0x7FC00000), "", "f32.min(NaN, 1) is NaN"},
      {0x96, {f32v(1), f32v(NAN)}, Val::f32_bits(0x7FC00000), "", "f32.min(1, NaN) is NaN"},
      {0x96, {f32v(0.0f), f32v(-0.0f)}, f32v(-0.0f), "", "f32.min(+0, -0) is -0"},
      {0x96, {f32v(-0.0f), f32v(0.0f)}, f32v(-0.0f), "", "f32.min(-0, +0) is -0"},
      {0xA5, {f64v(-0.0), f64v(0.0)}, f64v(0.0), "", "f64.max(-0, +0) is +0"},
      {0xA5, {f64v(0.0), f64v(-0.0)}, f64v(0.0), "", "f64.max(+0, -0) is +0"},
      {0xA4, {f64v(-1), f64v(NAN)}, Val::f64_bits(0x7FF8000000000000ull), "", "f64.min with NaN is NaN"},
      {0xA5, {f64v(1), f64v(2)}, f64v(2), "", "f64.max"},
      {0x90, {f32v(2.5f)}, f32v(2.0f), "", "f32.nearest 2.5"},
      {0x90, {f32v(3.5f)}, f32v(4.0f), "", "f32.nearest 3.5"},
      {0x90, {f32v(-2.5f)}, f32v(-2.0f), "", "f32.nearest -2.5"},
      {0x90, {f32v(-0.5f)}, f32v(-0.0f), "", "f32.nearest -0.5 gives -0"},
      {0x90, {f32v(-0.3f)}, f32v(-0.0f), "", "f32.nearest -0.3 gives -0"},
      {0x90, {f32v(0.50000006f)}, f32v(1.0f), "", "f32.nearest just above a half rounds up"},
      {0x90, {f32v(-0.50000006f)}, f32v(-1.0f), "", "and its negative"},
      {0x90, {f32v(8388609.0f)}, f32v(8388609.0f), "", "f32.nearest of a large odd integer"},
      {0x9E, {f64v(0.5)}, f64v(0.0), "", "f64.nearest 0.5"},
      {0x9E, {f64v(-1.5)}, f64v(-2.0), "", "f64.nearest -1.5"},
      {0x9E, {f64v(INFINITY)}, f64v(INFINITY), "", "f64.nearest of infinity"},
      {0x92, {f32v(1), i32v(1)}, Val::f32_bits(0x7FC00000), "", "f32.add with an I32 operand"},
      {0x5C, {f32v(1), i32v(1)}, i32v(1), "", "f32.ne with an I32 operand"},
      {0x5B, {f32v(1), i32v(1)}, i32v(0), "", "f32.eq with an I32 operand"},
      {0x8C, {i64v(3)}, f32_minus_nan, "", "f32.neg of an I64"},
      {0x8B, {Val::f32_bits(0xFFA00001)}, Val::f32_bits(0x7FA00001), "", "f32.abs clears only the sign"},
      {0x98, {f32v(2), i32v(-1)}, f32v(2), "", "copysign with a non-float sign source"},
      {0x98, {f32v(2), f32v(-0.0f)}, f32v(-2), "", "copysign"},
      {0x8E, {Val::f32_bits(0x7FA00000)}, Val::f32_bits(0x7FE00000), "", "floor of a signalling NaN is quiet"},
      // Single precision, never widened: 16777216 + 1 stays 16777216 in f32.
      {0x92, {f32v(16777216.0f), f32v(1.0f)}, f32v(16777216.0f), "", "f32.add rounds in single precision"},
      {0x9F, {f64v(2.0)}, f64v(std::sqrt(2.0)), "", "f64.sqrt"},
  };
  check_num_cases(cases);
}

}  // namespace
