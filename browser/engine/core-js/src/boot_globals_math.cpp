// The Math methods (ECMAScript 21.3.2) and the per-thread state of Math.random.
#include <sys/random.h>

#include <array>
#include <bit>
#include <cmath>

#include "core_js/binops.h"
#include "core_js/boot_globals.h"
#include "core_js/vm.h"

namespace core_js::boot_globals {

namespace {

// Implements the Math methods as native functions and finds them by name. Plain double functions
// are wrapped by two templates that convert the arguments, while methods that take any number of
// arguments, work on 32-bit integers or draw random numbers are written as natives directly. One
// table pairs names with natives, and both the lookup and the list of names come from it. The
// random state is a 64-bit value per thread, seeded at first use. An absent argument converts to
// NaN here, so a wrapped method called with too few arguments computes on NaN.
double num(std::span<const Value> args, std::size_t i) { return i < args.size() ? args[i].to_number() : NAN; }

// F is a template argument, so each instance is an ordinary function whose address fits NativeFn
// without captured state. Arguments past the first are ignored.
template <double (*F)(double)>
NativeResult unary(const Value&, std::span<const Value> args) {
  return Value::number(F(num(args, 0)));
}

template <double (*F)(double, double)>
NativeResult binary(const Value&, std::span<const Value> args) {
  return Value::number(F(num(args, 0), num(args, 1)));
}

// The standard functions are overloaded for several floating types; these wrappers give each a
// single double signature that can be named as a template argument.
double abs_(double x) { return std::fabs(x); }
double floor_(double x) { return std::floor(x); }
double ceil_(double x) { return std::ceil(x); }
double trunc_(double x) { return std::trunc(x); }
double sqrt_(double x) { return std::sqrt(x); }
double cbrt_(double x) { return std::cbrt(x); }
double log_(double x) { return std::log(x); }
double log2_(double x) { return std::log2(x); }
double log10_(double x) { return std::log10(x); }
double exp_(double x) { return std::exp(x); }
double sin_(double x) { return std::sin(x); }
double cos_(double x) { return std::cos(x); }
double tan_(double x) { return std::tan(x); }
double asin_(double x) { return std::asin(x); }
double acos_(double x) { return std::acos(x); }
double atan_(double x) { return std::atan(x); }
double sinh_(double x) { return std::sinh(x); }
double cosh_(double x) { return std::cosh(x); }
double tanh_(double x) { return std::tanh(x); }
double log1p_(double x) { return std::log1p(x); }
double expm1_(double x) { return std::expm1(x); }
// The trip through float rounds to single precision: 0.1 comes back as 0.10000000149011612.
double fround_(double x) { return static_cast<double>(static_cast<float>(x)); }
double atan2_(double y, double x) { return std::atan2(y, x); }

double sign_(double x) {
  // Returning x itself passes NaN through and keeps the sign of -0.
  if (std::isnan(x) || x == 0) return x;
  return x > 0 ? 1 : -1;
}

// Number::exponentiate (ECMAScript 6.1.6.1.3): a base of magnitude 1 to an
// infinite power is NaN.
double pow_(double base, double exponent) {
  // Tested first because std::pow(1, NaN) is 1.
  if (std::isnan(exponent)) return NAN;
  // std::pow gives 1 for a base of 1 or -1 with an infinite exponent.
  if (std::isinf(exponent) && std::fabs(base) == 1) return NAN;
  return std::pow(base, exponent);
}

// Ties go toward +Infinity; -0.5 <= x < 0 gives -0.
double round_(double x) {
  // Values that are already whole return unchanged, which also keeps -0.
  if (!std::isfinite(x) || x == std::trunc(x)) return x;
  // Without this line -0.3 would floor to -1 and then step up to +0, losing the sign.
  if (x < 0 && x >= -0.5) return -0.0;
  const double r = std::floor(x);
  // The fraction is compared instead of adding 0.5 first, since 0.49999999999999994 + 0.5 rounds
  // to 1 in double. For -2.5 the floor is -3 and the fraction 0.5, so the result is -2.
  return x - r >= 0.5 ? r + 1 : r;
}

NativeResult max_(const Value&, std::span<const Value> args) {
  // This start value is also the result for an empty argument list.
  double best = -INFINITY;
  bool nan = false;
  for (const Value& a : args) {
    const double x = a.to_number();
    // NaN is only recorded, so the arguments after it are still converted.
    nan = nan || std::isnan(x);
    // The two zeros compare equal, so the second test lets +0 replace -0.
    if (x > best || (x == 0 && best == 0 && !std::signbit(x))) best = x;
  }
  return Value::number(nan ? NAN : best);
}

NativeResult min_(const Value&, std::span<const Value> args) {
  double best = INFINITY;
  bool nan = false;
  for (const Value& a : args) {
    const double x = a.to_number();
    nan = nan || std::isnan(x);
    // Mirror of max_: here -0 replaces +0.
    if (x < best || (x == 0 && best == 0 && std::signbit(x))) best = x;
  }
  return Value::number(nan ? NAN : best);
}

NativeResult hypot_(const Value&, std::span<const Value> args) {
  bool inf = false, nan = false;
  double sum = 0;
  for (const Value& a : args) {
    const double x = a.to_number();
    inf = inf || std::isinf(x);
    nan = nan || std::isnan(x);
    // Folding pairwise avoids overflow from squaring large values: 3, 4, 12 goes 3, 5, 13.
    sum = std::hypot(sum, x);
  }
  // Infinity is tested first because it outranks NaN.
  if (inf) return Value::number(INFINITY);
  return Value::number(nan ? NAN : sum);
}

NativeResult imul_(const Value&, std::span<const Value> args) {
  // Unsigned multiplication wraps modulo 2^32, where signed overflow would be undefined:
  // 0xFFFFFFFF times 5 leaves 0xFFFFFFFB, which reads as -5 when signed.
  const std::uint32_t product = binops::to_uint32(num(args, 0)) * binops::to_uint32(num(args, 1));
  return Value::number(static_cast<std::int32_t>(product));
}

NativeResult clz32_(const Value&, std::span<const Value> args) {
  // An input of 1 gives 31, and 0 gives 32.
  return Value::number(std::countl_zero(binops::to_uint32(num(args, 0))));
}

// xorshift64* over the thread's state; 53 random bits scaled into [0, 1).
NativeResult random_(const Value&, std::span<const Value>) {
  // The reference makes the steps below update the stored state. A zero state would stay zero
  // under these shifts, so it must never be zero.
  std::uint64_t& s = PRNG();
  s ^= s >> 12;
  s ^= s << 25;
  s ^= s >> 27;
  // The shift keeps the top 53 bits. The largest value, 2^53 - 1, is exact in a double, so the
  // quotient stays below 1.
  const std::uint64_t bits = (s * 2685821657736338717ull) >> 11;
  return Value::number(static_cast<double>(bits) / 9007199254740992.0);
}

struct MathMethod {
  std::string_view name;
  NativeFn fn;
};

constexpr MathMethod METHODS[] = {
    {"abs", &unary<abs_>},     {"floor", &unary<floor_>}, {"ceil", &unary<ceil_>},   {"round", &unary<round_>},
    {"trunc", &unary<trunc_>}, {"sign", &unary<sign_>},   {"sqrt", &unary<sqrt_>},   {"cbrt", &unary<cbrt_>},
    {"pow", &binary<pow_>},    {"max", &max_},            {"min", &min_},            {"log", &unary<log_>},
    {"log2", &unary<log2_>},   {"log10", &unary<log10_>}, {"exp", &unary<exp_>},     {"hypot", &hypot_},
    {"sin", &unary<sin_>},     {"cos", &unary<cos_>},     {"tan", &unary<tan_>},     {"atan2", &binary<atan2_>},
    {"random", &random_},      {"imul", &imul_},          {"clz32", &clz32_},        {"fround", &unary<fround_>},
    {"asin", &unary<asin_>},   {"acos", &unary<acos_>},   {"atan", &unary<atan_>},   {"sinh", &unary<sinh_>},
    {"cosh", &unary<cosh_>},   {"tanh", &unary<tanh_>},   {"log1p", &unary<log1p_>}, {"expm1", &unary<expm1_>},
};
static_assert(std::size(METHODS) == 32);

// Built at compile time from METHODS and in its order, so the span handed out by math_method_names
// refers to static storage.
constexpr auto METHOD_NAMES = [] {
  std::array<std::string_view, std::size(METHODS)> names{};
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = METHODS[i].name;
  return names;
}();

std::uint64_t random_seed() {
  std::uint64_t seed = 0;
  // A failed or short read, or a zero seed, falls back to a nonzero constant.
  if (getrandom(&seed, sizeof seed, 0) != static_cast<ssize_t>(sizeof seed) || seed == 0) seed = 0x9E3779B97F4A7C15ull;
  return seed;
}

}  // namespace

NativeFn math_method(std::string_view name) {
  // An unknown name yields nullptr, which the caller has to test for.
  for (const MathMethod& m : METHODS)
    if (m.name == name) return m.fn;
  return nullptr;
}

std::span<const std::string_view> math_method_names() { return METHOD_NAMES; }

// The seed is drawn when a thread first calls this. The reference stays valid until that thread
// ends and must not be handed to another one.
std::uint64_t& PRNG() {
  thread_local std::uint64_t STATE = random_seed();
  return STATE;
}

}  // namespace core_js::boot_globals
