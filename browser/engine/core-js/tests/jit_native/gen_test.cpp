// The generator layer: float predicates with NaN, zeros and infinities,
// saturating conversions, block parameters as parallel copies, snapshot reads.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "../../jit/native_gen.h"
#include "core_js/jit/jit_native.h"

namespace {

using namespace core_js::jit_native::gen;

// Keeps the finished code together with its entry point. `fn` points into the mapping that `code`
// owns, so a Built has to outlive every call made through `fn`; both stay null when the build
// fails.
struct Built {
  std::unique_ptr<CodeMapping> code;
  void* fn = nullptr;
};

// A function of two doubles built by `body`, which returns the value to give back.
template <typename Ret, typename Body>
Built build2(Ty ret_ty, Body body) {
  Built out;
  Builder b;
  // Returning the empty Built leaves `fn` null, which a caller can test before casting it to a
  // function pointer.
  if (b.failed() != Stage::None) return out;
  const Ty args[] = {Ty::F64, Ty::F64};
  auto v = b.begin(asmjit::FuncSignatureT<Ret, double, double>(asmjit::CallConvId::kHost), args);
  Val r = body(b, v[0], v[1]);
  // `ret_ty` has to agree with `Ret`: the signature promises the caller a double or an integer,
  // and this choice puts the value in the matching register class. Signed and unsigned results
  // share Ty::I32 or Ty::I64.
  if (ret_ty == Ty::F64) b.cc().ret(r.x());
  else b.cc().ret(r.g());
  out.code = b.finish();
  // The entry need not sit at the start of the mapping, so the builder's offset is added to the
  // base.
  if (out.code) out.fn = static_cast<char*>(out.code->base()) + b.entry_offset();
  return out;
}

TEST(JitNativeGen, PredicatesAreRightWithNaN) {
  if (!core_js::jit_native::native_enabled()) GTEST_SKIP() << "no executable memory here";
  const double values[] = {NAN, 0.0, -0.0, 1.0, -1.0, INFINITY, -INFINITY};
  // `want` computes the expected answer with the host's own comparisons. With a NaN operand Eq,
  // Lt, Le, Gt and Ge are false while Une and Uno are true, and 0.0 equals -0.0.
  const struct {
    Pred p;
    bool (*want)(double, double);
  } preds[] = {
      {Pred::Eq, [](double a, double b) { return a == b; }},
      {Pred::Une, [](double a, double b) { return !(a == b); }},
      {Pred::Lt, [](double a, double b) { return a < b; }},
      {Pred::Le, [](double a, double b) { return a <= b; }},
      {Pred::Gt, [](double a, double b) { return a > b; }},
      {Pred::Ge, [](double a, double b) { return a >= b; }},
      {Pred::Uno, [](double a, double b) { return std::isnan(a) || std::isnan(b); }},
  };
  for (const auto& pr : preds) {
    // The predicate is fixed while the code is generated, so each one needs its own function,
    // which then runs over all 49 operand pairs.
    Built f = build2<std::int32_t>(Ty::I32, [&](Builder& b, Val x, Val y) { return b.fcmp(pr.p, x, y); });
    ASSERT_NE(f.fn, nullptr);
    auto call = reinterpret_cast<std::int32_t (*)(double, double)>(f.fn);
    for (double a : values)
      for (double c : values) EXPECT_EQ(call(a, c) != 0, pr.want(a, c)) << static_cast<int>(pr.p) << " " << a << " " << c;
  }
}

TEST(JitNativeGen, ConversionsSaturate) {
  if (!core_js::jit_native::native_enabled()) GTEST_SKIP() << "no executable memory here";
  Built i32 = build2<std::int32_t>(Ty::I32, [](Builder& b, Val x, Val) { return b.f64_to_i32_sat(x); });
  Built u32 = build2<std::uint32_t>(Ty::I32, [](Builder& b, Val x, Val) { return b.f64_to_u32_sat(x); });
  Built i64 = build2<std::int64_t>(Ty::I64, [](Builder& b, Val x, Val) { return b.f64_to_i64_sat(x); });
  Built u64 = build2<std::uint64_t>(Ty::I64, [](Builder& b, Val x, Val) { return b.f64_to_u64_sat(x); });
  auto fi32 = reinterpret_cast<std::int32_t (*)(double, double)>(i32.fn);
  auto fu32 = reinterpret_cast<std::uint32_t (*)(double, double)>(u32.fn);
  auto fi64 = reinterpret_cast<std::int64_t (*)(double, double)>(i64.fn);
  auto fu64 = reinterpret_cast<std::uint64_t (*)(double, double)>(u64.fn);
  // Fractions are cut toward zero, values out of range clamp to the nearest limit and NaN gives 0.
  // The last input is 1.5 * 2^63: too large for int64, so it clamps there, yet it fits uint64
  // exactly.
  const struct {
    double in;
    std::int32_t i32;
    std::uint32_t u32;
    std::int64_t i64;
    std::uint64_t u64;
  } cases[] = {
      {2147483648.0, INT32_MAX, 2147483648u, 2147483648LL, 2147483648ull},
      {-2147483648.0, INT32_MIN, 0, -2147483648LL, 0},
      {-2147483648.5, INT32_MIN, 0, -2147483648LL, 0},
      {4294967296.0, INT32_MAX, UINT32_MAX, 4294967296LL, 4294967296ull},
      {NAN, 0, 0, 0, 0},
      {-3.7, -3, 0, -3, 0},
      {1e300, INT32_MAX, UINT32_MAX, INT64_MAX, UINT64_MAX},
      {-1e300, INT32_MIN, 0, INT64_MIN, 0},
      {1.8446744073709552e19 / 2 * 1.5, INT32_MAX, UINT32_MAX, INT64_MAX, 13835058055282163712ull},
  };
  for (const auto& c : cases) {
    // The bodies ignore their second operand; 0 only fills the two-double signature.
    EXPECT_EQ(fi32(c.in, 0), c.i32) << c.in;
    EXPECT_EQ(fu32(c.in, 0), c.u32) << c.in;
    EXPECT_EQ(fi64(c.in, 0), c.i64) << c.in;
    EXPECT_EQ(fu64(c.in, 0), c.u64) << c.in;
  }
}

TEST(JitNativeGen, BlockArgumentsSwapAndReadsAreSnapshots) {
  if (!core_js::jit_native::native_enabled()) GTEST_SKIP() << "no executable memory here";
  // A block whose parameters take the two arguments swapped: the copies are
  // parallel, so (a, b) -> (b, a) swaps instead of duplicating.
  Built swap = build2<double>(Ty::F64, [](Builder& b, Val x, Val y) {
    const Ty params[] = {Ty::F64, Ty::F64};
    Block first = b.block(params), second = b.block(params);
    const Val in[] = {x, y};
    b.jump(first, in);
    b.bind(first);
    // With (10, 3), `first` receives (10, 3) and `second` receives (3, 10), so the result is 3 -
    // 10 = -7. If one copy overwrote the other's source, both parameters would be equal and the
    // result 0.
    const Val swapped[] = {first.params[1], first.params[0]};
    b.jump(second, swapped);
    b.bind(second);
    return b.fsub(second.params[0], second.params[1]);
  });
  EXPECT_EQ(reinterpret_cast<double (*)(double, double)>(swap.fn)(10, 3), -7);
  // A value read before a later assignment keeps what it read.
  Built snap = build2<double>(Ty::F64, [](Builder& b, Val x, Val y) {
    // The copy must come before the assignment: `read` keeps 10 while `x` becomes 3, giving 7.
    // Were `read` merely another name for `x`, the result would be 0.
    Val read = b.copy(x);
    b.assign(x, y);
    return b.fsub(read, x);
  });
  EXPECT_EQ(reinterpret_cast<double (*)(double, double)>(snap.fn)(10, 3), 7);
}

TEST(JitNativeGen, RoundingAndEmitHelpers) {
  if (!core_js::jit_native::native_enabled()) GTEST_SKIP() << "no executable memory here";
  Built down = build2<double>(Ty::F64, [](Builder& b, Val x, Val) { return b.fround(x, 1); });
  Built to32 = build2<std::int32_t>(Ty::I32, [](Builder& b, Val x, Val) {
    return core_js::jit_native::emit_to32(b, x, false);
  });
  Built shl = build2<double>(Ty::F64, [](Builder& b, Val x, Val y) {
    return core_js::jit_native::emit_bin(b, 17, x, y).first;
  });
  Built ushr = build2<double>(Ty::F64, [](Builder& b, Val x, Val y) {
    return core_js::jit_native::emit_bin(b, 19, x, y).first;
  });
  // -0.5 separates rounding down from truncation and from ties-to-even, which would both give -0.
  EXPECT_EQ(reinterpret_cast<double (*)(double, double)>(down.fn)(-0.5, 0), -1);
  auto f32 = reinterpret_cast<std::int32_t (*)(double, double)>(to32.fn);
  EXPECT_EQ(f32(-2147483648.5, 0), INT32_MIN);
  // Unlike the saturating conversion, this one wraps modulo 2^32, so 2^31 becomes INT32_MIN rather
  // than INT32_MAX.
  EXPECT_EQ(f32(2147483648.0, 0), INT32_MIN);
  EXPECT_EQ(f32(NAN, 0), 0);
  // The shift count is taken modulo 32: 33 acts as 1, and 1 shifted left by 1 is 2.
  EXPECT_EQ(reinterpret_cast<double (*)(double, double)>(shl.fn)(1, 33), 2);
  // The result is read as unsigned before it becomes a double, so -1 shifted by 0 gives 2^32 - 1.
  EXPECT_EQ(reinterpret_cast<double (*)(double, double)>(ushr.fn)(-1, 0), 4294967295.0);
}

}  // namespace
