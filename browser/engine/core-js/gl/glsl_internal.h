#pragma once
// What the GLSL evaluator files share: the value operations of expressions and
// calls, and the small argument list of a call.
#include <algorithm>
#include <cmath>
#include <new>
#include <span>

#include "core_js/gl/glsl.h"

namespace core_js::gl::glsl::detail {

// A comparison operator (OP_LT to OP_NE) on first components: NaN compares
// false, and "==" means closer than 1e-9.
inline bool compare_first(std::uint8_t op, float a, float b) {
  if (std::isnan(a) || std::isnan(b)) return false;
  switch (op) {
    case OP_LT: return a < b;
    case OP_GT: return a > b;
    case OP_LE: return a <= b;
    case OP_GE: return a >= b;
    case OP_EQ: return std::fabs(a - b) < 1e-9f;
    default: return !(std::fabs(a - b) < 1e-9f);
  }
}

GlVal negate(GlVal v);
Parsed<GlVal> swizzle_read(const GlVal& base, std::string_view field);
Parsed<GlVal> index_read(GlVal base, const GlVal& index);
// The truth of an If, For, While or ternary condition.
bool cond_true(const GlVal& c);
// Values written over an existing one (what GlVal::of_float, ::of_int and
// ::vector build), without a temporary.
inline void put_float(GlVal& out, float f) {
  out.kind = GlVal::Kind::Float, out.n = 1, out.b = false, out.i = 0, out.v = {f, 0, 0, 0};
  if (out.heavy) out.heavy.reset();
}
inline void put_int(GlVal& out, std::int32_t i) {
  out.kind = GlVal::Kind::Int, out.n = 1, out.b = false, out.i = i, out.v = {};
  if (out.heavy) out.heavy.reset();
}
inline void put_bool(GlVal& out, bool b) {
  out.kind = GlVal::Kind::Bool, out.n = 1, out.b = b, out.i = 0, out.v = {};
  if (out.heavy) out.heavy.reset();
}
inline void put_vector(GlVal& out, const std::array<float, 4>& lanes, std::uint8_t n) {
  out.kind = GlVal::Kind::Vector, out.n = n, out.b = false, out.i = 0, out.v = lanes;
  if (out.heavy) out.heavy.reset();
}

// Component-wise + - * / of two values into `out` (which is neither operand).
inline void arith_into(char op, const GlVal& l, const GlVal& r, GlVal& out) {
  if (l.kind == GlVal::Kind::Float && r.kind == GlVal::Kind::Float) {
    // Two floats: one lane, a float result (what the general rule gives).
    const float x = l.v[0], y = r.v[0];
    put_float(out, op == '+' ? x + y : op == '-' ? x - y : op == '*' ? x * y : x / y);
    return;
  }
  const std::uint8_t la = l.len(), lb = r.len();
  const std::uint8_t n = std::min<std::uint8_t>(std::max(la, lb), 4);
  const std::array<float, 4> A = l.as_vec4(), B = r.as_vec4();
  std::array<float, 4> res{};
  const std::size_t count = std::max<std::size_t>(n, 1);
  const auto lanes = [&](auto f) {
    for (std::size_t k = 0; k < count; ++k) res[k] = f(la == 1 ? A[0] : A[k], lb == 1 ? B[0] : B[k]);
  };
  switch (op) {
    case '+': lanes([](float x, float y) { return x + y; }); break;
    case '-': lanes([](float x, float y) { return x - y; }); break;
    case '*': lanes([](float x, float y) { return x * y; }); break;
    default: lanes([](float x, float y) { return x / y; }); break;
  }
  if (n <= 1) {
    if (l.kind == GlVal::Kind::Int && r.kind == GlVal::Kind::Int) put_int(out, sat_i32(res[0]));
    else put_float(out, res[0]);
    return;
  }
  put_vector(out, res, n);
}
// The same as a new value.
GlVal arith(char op, const GlVal& l, const GlVal& r);
GlVal mat_vec(const GlVal& m, const GlVal& v);

// The builtin_code of "texture2D" and "textureCube".
inline constexpr std::uint8_t BUILTIN_TEXTURE = 1;
GlVal texture_lookup(std::span<const GlVal> args, const Env& env);
// A built-in function or constructor (not a texture lookup) by its code.
Parsed<GlVal> builtin(std::uint8_t code, const std::string& name, std::span<const GlVal> args);
// The common built-ins that cannot fail with these arguments (one-argument
// and two-argument lane functions, vector constructors) straight into `out`;
// false when the call is not one of them.
bool fast_builtin(std::uint8_t code, std::span<const GlVal> args, GlVal& out);

// The lane function of a one-argument (unary_lane_fn) or two-argument
// (binary_lane_fn) built-in by its code; null for other codes.
using LaneFn1 = float (*)(float);
using LaneFn2 = float (*)(float, float);
LaneFn1 unary_lane_fn(std::uint8_t code);
LaneFn2 binary_lane_fn(std::uint8_t code);

// Up to four arguments live on the stack (constructed only when pushed);
// more go to the heap.
class ArgValues {
 public:
  ArgValues() = default;
  ArgValues(const ArgValues&) = delete;
  ArgValues& operator=(const ArgValues&) = delete;
  ~ArgValues() {
    for (std::size_t k = 0; k < std::min<std::size_t>(n_, SMALL); ++k) small()[k].~GlVal();
  }
  // A new default value at the end, for the caller to fill.
  GlVal& next() {
    if (n_ < SMALL) return *new (small() + n_++) GlVal();
    if (heap_.empty()) heap_.assign(std::make_move_iterator(small()), std::make_move_iterator(small() + SMALL));
    ++n_;
    return heap_.emplace_back();
  }
  std::span<GlVal> values() { return n_ <= SMALL ? std::span<GlVal>(small(), n_) : std::span<GlVal>(heap_); }

 private:
  static constexpr std::size_t SMALL = 4;
  GlVal* small() { return std::launder(reinterpret_cast<GlVal*>(storage_)); }
  alignas(GlVal) unsigned char storage_[SMALL * sizeof(GlVal)];
  std::vector<GlVal> heap_;
  std::size_t n_ = 0;
};

}  // namespace core_js::gl::glsl::detail
