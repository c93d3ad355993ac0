// The Math methods (ECMAScript 21.3.2) and the per-thread state of Math.random.
#include <array>
#include <bit>
#include <cmath>

#include "core_js/values/binops.h"
#include "core_js/builtins/boot_globals.h"
#include "core_js/builtins/math_trig.h"
#include "core_js/builtins/typed_arrays.h"
#include "core_js/values/vm.h"

namespace core_js::boot_globals {

namespace {

double num(std::span<const Value> args, std::size_t i) { return i < args.size() ? args[i].to_number() : NAN; }

template <double (*F)(double)>
NativeResult unary(const Value&, std::span<const Value> args) {
  return Value::number(F(num(args, 0)));
}

template <double (*F)(double, double)>
NativeResult binary(const Value&, std::span<const Value> args) {
  return Value::number(F(num(args, 0), num(args, 1)));
}

double abs_(double x) { return std::fabs(x); }
double floor_(double x) { return std::floor(x); }
double ceil_(double x) { return std::ceil(x); }
double trunc_(double x) { return std::trunc(x); }
double sqrt_(double x) { return std::sqrt(x); }
// The C library's cube root may be one unit in the last place off (cbrt(27) is
// 3.0000000000000004 there); one Newton step in extended precision rounds it to
// the nearest double, so exact cubes give their exact roots.
double cbrt_(double x) {
  const double r = std::cbrt(x);
  if (r == 0 || !std::isfinite(r)) return r;
  const long double l = r;
  return static_cast<double>(l - (l * l * l - x) / (3 * l * l));
}
double log_(double x) { return std::log(x); }
double log2_(double x) { return std::log2(x); }
double log10_(double x) { return std::log10(x); }
double exp_(double x) { return std::exp(x); }
double sin_(double x) { return math_trig::sin(x); }
double cos_(double x) { return math_trig::cos(x); }
double tan_(double x) { return math_trig::tan(x); }
double asin_(double x) { return std::asin(x); }
double acos_(double x) { return std::acos(x); }
double atan_(double x) { return std::atan(x); }
double sinh_(double x) { return std::sinh(x); }
double cosh_(double x) { return std::cosh(x); }
double tanh_(double x) { return std::tanh(x); }
double asinh_(double x) { return std::asinh(x); }
double acosh_(double x) { return std::acosh(x); }
double atanh_(double x) { return std::atanh(x); }
double log1p_(double x) { return std::log1p(x); }
double expm1_(double x) { return std::expm1(x); }
double fround_(double x) { return static_cast<double>(static_cast<float>(x)); }
// Math.f16round: the nearest binary16 value, ties to even.
double f16round_(double x) { return typed_arrays::from_half(typed_arrays::to_half(x)); }
double atan2_(double y, double x) { return std::atan2(y, x); }

double sign_(double x) {
  if (std::isnan(x) || x == 0) return x;
  return x > 0 ? 1 : -1;
}

// DEPARTURE: the system pow as it is: pow(1, NaN) and pow(-1, Infinity) are 1
// (ECMAScript 6.1.6.1.3 makes them NaN).
double pow_(double base, double exponent) { return std::pow(base, exponent); }

// DEPARTURE: floor(x + 0.5) in doubles, so -0.4 gives +0 and 0.49999999999999994
// gives 1 (ECMAScript 21.3.2.28 gives -0 and 0).
double round_(double x) {
  if (!std::isfinite(x)) return x;
  return std::floor(x + 0.5);
}

// min and max: the first NaN ends the walk; a later number replaces the running
// value only when strictly beyond it, so among zeros the first one seen stays.
// DEPARTURE: ECMAScript 21.3.2.24/25 order -0 below +0.
template <bool MIN>
NativeResult extreme(const Value&, std::span<const Value> args) {
  double best = MIN ? INFINITY : -INFINITY;
  for (const Value& a : args) {
    const double x = a.to_number();
    if (std::isnan(x)) return Value::number(NAN);
    if (MIN ? x < best : x > best) best = x;
  }
  return Value::number(best);
}

// DEPARTURE: the plain square root of the sum of squares, unscaled (so
// hypot(1e200, 1e200) overflows) and NaN beside an infinity stays NaN.
NativeResult hypot_(const Value&, std::span<const Value> args) {
  double sum = 0;
  for (const Value& a : args) {
    const double x = a.to_number();
    sum += x * x;
  }
  return Value::number(std::sqrt(sum));
}

NativeResult imul_(const Value&, std::span<const Value> args) {
  const std::uint32_t product = binops::to_uint32(num(args, 0)) * binops::to_uint32(num(args, 1));
  return Value::number(static_cast<std::int32_t>(product));
}

NativeResult clz32_(const Value&, std::span<const Value> args) {
  return Value::number(std::countl_zero(binops::to_uint32(num(args, 0))));
}

// Marsaglia's xorshift64.
std::uint64_t xorshift64(std::uint64_t s) {
  s ^= s << 13;
  s ^= s >> 7;
  s ^= s << 17;
  return s;
}

// Two steps of the thread's generator give 27 and 26 bits: a 53-bit integer
// scaled into [0, 1).
NativeResult random_(const Value&, std::span<const Value>) {
  std::uint64_t& s = PRNG();
  const std::uint64_t a = xorshift64(s);
  const std::uint64_t b = xorshift64(a);
  s = b;
  const auto a32 = static_cast<std::uint32_t>(a), b32 = static_cast<std::uint32_t>(b);
  const double bits = static_cast<double>(a32 >> 5) * 67108864.0 + static_cast<double>(b32 >> 6);
  return Value::number(bits / 9007199254740992.0);
}

struct MathMethod {
  std::string_view name;
  NativeFn fn;
};

constexpr MathMethod METHODS[] = {
    {"abs", &unary<abs_>},     {"floor", &unary<floor_>}, {"ceil", &unary<ceil_>},   {"round", &unary<round_>},
    {"trunc", &unary<trunc_>}, {"sign", &unary<sign_>},   {"sqrt", &unary<sqrt_>},   {"cbrt", &unary<cbrt_>},
    {"pow", &binary<pow_>},    {"max", &extreme<false>},  {"min", &extreme<true>},            {"log", &unary<log_>},
    {"log2", &unary<log2_>},   {"log10", &unary<log10_>}, {"exp", &unary<exp_>},     {"hypot", &hypot_},
    {"sin", &unary<sin_>},     {"cos", &unary<cos_>},     {"tan", &unary<tan_>},     {"atan2", &binary<atan2_>},
    {"random", &random_},      {"imul", &imul_},          {"clz32", &clz32_},        {"fround", &unary<fround_>},
    {"asin", &unary<asin_>},   {"acos", &unary<acos_>},   {"atan", &unary<atan_>},   {"sinh", &unary<sinh_>},
    {"cosh", &unary<cosh_>},   {"tanh", &unary<tanh_>},   {"log1p", &unary<log1p_>}, {"expm1", &unary<expm1_>},
    {"asinh", &unary<asinh_>}, {"acosh", &unary<acosh_>}, {"atanh", &unary<atanh_>},
    {"f16round", &unary<f16round_>},
};
static_assert(std::size(METHODS) == 36);

constexpr auto METHOD_NAMES = [] {
  std::array<std::string_view, std::size(METHODS)> names{};
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = METHODS[i].name;
  return names;
}();

}  // namespace

NativeFn math_method(std::string_view name) {
  if (name.size() < 3 || name.size() > 8) return nullptr;
  for (const MathMethod& m : METHODS)
    if (m.name.size() == name.size() && m.name == name) return m.fn;
  return nullptr;
}

std::span<const std::string_view> math_method_names() { return METHOD_NAMES; }

std::uint64_t& PRNG() {
  // A fixed start on every thread, so that a page's random numbers replay.
  thread_local std::uint64_t STATE = 0x2545F4914F6CDD1Dull;
  return STATE;
}

}  // namespace core_js::boot_globals
