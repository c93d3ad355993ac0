// GLSL calls: texture lookups, user functions, constructors and the built-in
// functions. Every lane rule reads at most the four lanes of a value.
#include <algorithm>
#include <cmath>
#include <new>
#include <span>

#include "core_js/gl/glsl.h"
#include "glsl_internal.h"

namespace core_js::gl::glsl {

using namespace detail;

namespace {

using Lanes = std::array<float, 4>;
using Args = std::span<const GlVal>;

std::unexpected<std::string> fail(std::string message) { return std::unexpected(std::move(message)); }

// Capped because Lanes has room for four floats, while a value may be longer.
std::uint8_t lanes_of(const GlVal& v) { return std::min<std::uint8_t>(v.len(), 4); }

}  // namespace

// Missing arguments fall back to unit 0 and coordinates 0, so a lookup cannot fail.
GlVal detail::texture_lookup(std::span<const GlVal> args, const Env& env) {
  const std::int32_t unit = args.empty() ? 0 : sat_i32(args[0].first());
  float s = 0, t = 0;
  if (args.size() >= 2) {
    const Lanes c = args[1].as_vec4();
    s = c[0], t = c[1];
  }
  // Without a sampler every lookup gives opaque white.
  if (!env.sampler) return GlVal::vector({1, 1, 1, 1}, 4);
  return GlVal::vector(env.sampler->sample(unit, s, t), 4);
}

namespace {

// A lone one-lane argument fills every lane. Otherwise the arguments' lanes are laid end to end:
// vec4(vec2(1, 2), 3) gives 1, 2, 3, 0. Lanes beyond n are dropped, missing ones stay 0.
GlVal vec_ctor(std::uint8_t n, Args args) {
  if (args.size() == 1 && args[0].len() == 1) {
    const float f = args[0].first();
    return GlVal::vector({f, f, f, f}, n);
  }
  Lanes out{};
  std::size_t filled = 0;
  for (const GlVal& a : args) {
    if (a.kind == GlVal::Kind::Float) {
      out[filled++] = a.v[0];  // one lane; filled < n here
      // Leaving as soon as the vector is full is what keeps filled < n for the unchecked write
      // above.
      if (filled >= n) break;
      continue;
    }
    const Lanes l = a.as_vec4();
    for (std::size_t k = 0; k < lanes_of(a) && filled < n; ++k) out[filled++] = l[k];
    if (filled >= n) break;
  }
  return GlVal::vector(out, n);
}

Parsed<GlVal> mat_ctor(const std::string& name, std::uint8_t d, Args args) {
  // A single number goes on the diagonal, the rest being 0: for d = 3 the indices k * d + k are 0,
  // 4 and 8.
  if (args.size() == 1 && args[0].len() == 1) {
    std::vector<float> m(std::size_t{d} * d, 0.0f);
    for (std::size_t k = 0; k < d; ++k) m[k * d + k] = args[0].first();
    return GlVal::matrix(std::move(m), d);
  }
  // In the other form there must be exactly d arguments, each giving d consecutive entries of the
  // matrix, that is one column.
  if (args.size() != d) return fail("cannot construct " + name + " from given args");
  std::vector<float> m;
  m.reserve(std::size_t{d} * d);
  for (const GlVal& a : args) {
    const Lanes l = a.as_vec4();
    for (std::size_t k = 0; k < d; ++k) m.push_back(l[k]);
  }
  return GlVal::matrix(std::move(m), d);
}

float sign_of(float x) {
  // Tested first, because NaN fails both comparisons below and would come out as 0.
  if (std::isnan(x)) return x;
  if (x > 0) return 1.0f;
  if (x < 0) return -1.0f;
  return 0.0f;
}

using UnaryFn = float (*)(float);
using BinaryFn = float (*)(float, float);

struct UnaryEntry {
  std::string_view name;
  UnaryFn fn;
};
// An entry's position is part of its code (UNARY_BASE + index), and builtin_code finds it by name.
// The table may hold at most 32 entries before its codes run into BINARY_BASE.
constexpr UnaryEntry UNARY[] = {
    {"sin", [](float x) { return std::sin(x); }},
    {"cos", [](float x) { return std::cos(x); }},
    {"tan", [](float x) { return std::tan(x); }},
    {"abs", [](float x) { return std::fabs(x); }},
    {"exp", [](float x) { return std::exp(x); }},
    {"log", [](float x) { return std::log(x); }},
    {"sqrt", [](float x) { return std::sqrt(x); }},
    {"floor", [](float x) { return std::floor(x); }},
    {"ceil", [](float x) { return std::ceil(x); }},
    {"fract", [](float x) { return x - std::floor(x); }},
    {"sign", &sign_of},
    {"radians", [](float x) { return x * 3.1415927f / 180.0f; }},
    {"degrees", [](float x) { return x * 180.0f / 3.1415927f; }},
};

struct BinaryEntry {
  std::string_view name;
  BinaryFn fn;
};
// min and max give the other operand when one is NaN, whichever side it is on. mod rounds down, so
// its result takes the sign of y: mod(-1, 3) is -1 + 3 = 2. step takes the edge first.
constexpr BinaryEntry BINARY[] = {
    {"pow", [](float x, float y) { return std::pow(x, y); }},
    {"min", [](float x, float y) { return (y < x || std::isnan(x)) ? y : x; }},
    {"max", [](float x, float y) { return (y > x || std::isnan(x)) ? y : x; }},
    {"mod", [](float x, float y) { return x - std::floor(x / y) * y; }},
    {"step", [](float x, float y) { return x <= y ? 1.0f : 0.0f; }},
};

// Built-in codes: the fixed ones, then UNARY_BASE + index and BINARY_BASE + index.
enum : std::uint8_t {
  // The order matters: B_FLOAT to B_CLAMP must match the FIXED list in builtin_code, and
  // fast_builtin works out a vector's size from the distance to B_VEC2.
  B_NONE, B_TEXTURE, B_FLOAT, B_INT, B_VEC2, B_VEC3, B_VEC4, B_MAT2, B_MAT3, B_MAT4, B_DOT, B_LENGTH, B_NORMALIZE,
  B_CROSS, B_REFLECT, B_MIX, B_CLAMP, UNARY_BASE = 32, BINARY_BASE = 64
};
static_assert(B_TEXTURE == detail::BUILTIN_TEXTURE);

// Works on all four lanes whatever the length; reshape then keeps those that the shape of x calls
// for.
GlVal apply_unary(UnaryFn fn, const GlVal& x) {
  Lanes l = x.as_vec4();
  for (float& f : l) f = fn(f);
  return reshape(x, l);
}

// A one-lane operand is spread over the lanes of the other, so pow(2.0, v) raises 2 to each lane
// of v.
GlVal apply_binary(BinaryFn fn, const GlVal& x, const GlVal& y) {
  const std::uint8_t la = x.len(), lb = y.len();
  const std::uint8_t n = std::min<std::uint8_t>(std::max(la, lb), 4);
  const Lanes A = x.as_vec4(), B = y.as_vec4();
  Lanes out{};
  // Runs at least once, so lane 0 is computed even if both lengths are 0.
  for (std::size_t k = 0; k < std::max<std::size_t>(n, 1); ++k)
    out[k] = fn(la == 1 ? A[0] : A[k], lb == 1 ? B[0] : B[k]);
  if (n <= 1) return GlVal::of_float(out[0]);
  // The longer operand sets the shape of the result; on a tie it is x.
  return reshape(lb > la ? y : x, out);
}

// Lane k of a per-lane parameter: lane 0 when it has length 1.
float lane_param(const GlVal& p, const Lanes& l, std::size_t k) { return p.len() == 1 ? l[0] : l[k]; }

// reshape into `out` (which is not the template).
void reshape_into(const GlVal& tmpl, const Lanes& lanes, GlVal& out) {
  // The three common kinds are written straight into `out`; the rest take the general path through
  // a temporary.
  switch (tmpl.kind) {
    case GlVal::Kind::Float: put_float(out, lanes[0]); return;
    case GlVal::Kind::Vector: put_vector(out, lanes, tmpl.n); return;
    case GlVal::Kind::Int: put_int(out, sat_i32(lanes[0])); return;
    default: out = reshape(tmpl, lanes); return;
  }
}

// Declared ahead because other_builtin calls them; both expect three arguments, which their
// callers check.
void mix_into(Args a, GlVal& result);
void clamp_into(Args a, GlVal& result);

// Handles the codes that have no table entry. The name serves only the message for an unsupported
// function.
Parsed<GlVal> other_builtin(std::uint8_t code, const std::string& name, Args a) {
  if (code == B_DOT) {
    if (a.size() < 2) return fail("dot");
    const std::uint8_t n = std::min<std::uint8_t>(std::max(a[0].len(), a[1].len()), 4);
    const Lanes A = a[0].as_vec4(), B = a[1].as_vec4();
    // Negative zero is the true neutral start of a float sum: if every product is -0 the result
    // stays -0, where a start at +0 would turn it into +0.
    float sum = -0.0f;
    for (std::size_t k = 0; k < n; ++k) sum += A[k] * B[k];
    return GlVal::of_float(sum);
  }
  if (code == B_LENGTH) {
    if (a.empty()) return fail("length needs an arg");
    const Lanes X = a[0].as_vec4();
    float sum = -0.0f;
    for (std::size_t k = 0; k < lanes_of(a[0]); ++k) sum += X[k] * X[k];
    return GlVal::of_float(std::sqrt(sum));
  }
  if (code == B_NORMALIZE) {
    if (a.empty()) return fail("normalize needs an arg");
    Lanes X = a[0].as_vec4();
    float sum = -0.0f;
    for (std::size_t k = 0; k < std::max<std::size_t>(lanes_of(a[0]), 1); ++k) sum += X[k] * X[k];
    // A zero vector comes back as it was, with no division by 0. A NaN sum fails the test too and
    // leaves the lanes alone.
    if (sum > 0) {
      const float r = std::sqrt(sum);
      // Divides unused lanes as well, which does no harm as reshape takes only those that fit the
      // argument.
      for (float& f : X) f /= r;
    }
    return reshape(a[0], X);
  }
  if (code == B_CROSS) {
    if (a.size() < 2) return fail("cross");
    const Lanes A = a[0].as_vec4(), B = a[1].as_vec4();
    // Only the first three lanes count: (1, 0, 0) and (0, 1, 0) give (0, 0, 1).
    return GlVal::vector({A[1] * B[2] - A[2] * B[1], A[2] * B[0] - A[0] * B[2], A[0] * B[1] - A[1] * B[0], 0}, 3);
  }
  if (code == B_REFLECT) {
    if (a.size() < 2) return fail("reflect");
    const std::uint8_t n = lanes_of(a[0]);
    const Lanes I = a[0].as_vec4(), N = a[1].as_vec4();
    // Computes I - 2 * dot(I, N) * N with N taken as given, not normalized. I = (1, -1) and N =
    // (0, 1) give d = -1 and the result (1, 1).
    float d = 0;
    for (std::size_t k = 0; k < n; ++k) d += I[k] * N[k];
    Lanes out{};
    for (std::size_t k = 0; k < n; ++k) out[k] = I[k] - 2 * d * N[k];
    return reshape(a[0], out);
  }
  if (code == B_MIX) {
    if (a.size() < 3) return fail("mix");
    GlVal out;
    mix_into(a, out);
    return out;
  }
  if (code == B_CLAMP) {
    if (a.size() < 3) return fail("clamp");
    GlVal out;
    clamp_into(a, out);
    return out;
  }
  return fail("unsupported GLSL function '" + name + "'");
}

// Blends lane by lane: with t = 0.25, 10 and 20 give 7.5 + 5 = 12.5. t is not limited to 0..1, so
// values outside it extrapolate. The result has the shape of the first argument.
void mix_into(Args a, GlVal& result) {
  const std::uint8_t n = std::min<std::uint8_t>(std::max(a[0].len(), a[1].len()), 4);
  const Lanes X = a[0].as_vec4(), Y = a[1].as_vec4(), T = a[2].as_vec4();
  Lanes out{};
  for (std::size_t k = 0; k < n; ++k) {
    const float t = lane_param(a[2], T, k);
    out[k] = (1 - t) * X[k] + t * Y[k];
  }
  reshape_into(a[0], out, result);
}

// The lower limit is applied first, so the upper one wins if they cross: 0 with limits 3 and 1
// becomes 3, then 1. NaN fails both tests and passes through.
void clamp_into(Args a, GlVal& result) {
  const std::uint8_t n = lanes_of(a[0]);
  const Lanes X = a[0].as_vec4(), L = a[1].as_vec4(), H = a[2].as_vec4();
  Lanes out{};
  for (std::size_t k = 0; k < n; ++k) {
    float r = X[k];
    const float lo = lane_param(a[1], L, k), hi = lane_param(a[2], H, k);
    if (r < lo) r = lo;
    if (r > hi) r = hi;
    out[k] = r;
  }
  reshape_into(a[0], out, result);
}

}  // namespace

// Evaluates a built-in by its code: constructors in the switch, then the two table ranges, then
// the rest in other_builtin. Too few arguments become an error message in the table and
// other_builtin paths.
Parsed<GlVal> detail::builtin(std::uint8_t code, const std::string& name, std::span<const GlVal> args) {
  switch (code) {
    case B_FLOAT: return GlVal::of_float(args.empty() ? 0.0f : args[0].first());
    case B_INT: return GlVal::of_int(args.empty() ? 0 : sat_i32(args[0].first()));
    case B_VEC2: return vec_ctor(2, args);
    case B_VEC3: return vec_ctor(3, args);
    case B_VEC4: return vec_ctor(4, args);
    case B_MAT2: return mat_ctor(name, 2, args);
    case B_MAT3: return mat_ctor(name, 3, args);
    case B_MAT4: return mat_ctor(name, 4, args);
    default: break;
  }
  // The upper bound is the real table size, so an unused code between the tables cannot index past
  // the end; it ends as unsupported.
  if (code >= UNARY_BASE && code < UNARY_BASE + std::size(UNARY)) {
    if (args.empty()) return fail("missing arg");
    return apply_unary(UNARY[code - UNARY_BASE].fn, args[0]);
  }
  if (code >= BINARY_BASE && code < BINARY_BASE + std::size(BINARY)) {
    if (args.size() < 2) return fail(name);
    return apply_binary(BINARY[code - BINARY_BASE].fn, args[0], args[1]);
  }
  return other_builtin(code, name, args);
}

// Writes the result straight into `out` and returns true. False means that `out` was not touched
// and the call must go through builtin, which also words the error when arguments are missing.
bool detail::fast_builtin(std::uint8_t code, std::span<const GlVal> values, GlVal& out) {
  if (code >= UNARY_BASE && code < UNARY_BASE + std::size(UNARY) && !values.empty()) {
    const UnaryFn fn = UNARY[code - UNARY_BASE].fn;
    const GlVal& x = values[0];
    Lanes l = x.as_vec4();
    switch (x.kind) {
      case GlVal::Kind::Vector:
        for (float& f : l) f = fn(f);
        break;
      case GlVal::Kind::Float:
      case GlVal::Kind::Int:
      case GlVal::Kind::Bool:
        // reshape keeps lane 0 only: the other lanes need no work.
        l[0] = fn(l[0]);
        break;
      default: break;  // reshape returns a matrix or array unchanged
    }
    // This writes `out` while still reading the shape of x, so the two must be different objects.
    reshape_into(x, l, out);
    return true;
  }
  if (code >= BINARY_BASE && code < BINARY_BASE + std::size(BINARY) && values.size() >= 2) {
    out = apply_binary(BINARY[code - BINARY_BASE].fn, values[0], values[1]);
    return true;
  }
  if (code >= B_VEC2 && code <= B_VEC4) {
    // B_VEC3 is one past B_VEC2, which gives 1 + 2 = 3 lanes.
    out = vec_ctor(static_cast<std::uint8_t>(code - B_VEC2 + 2), values);
    return true;
  }
  if (code == B_FLOAT) {
    put_float(out, values.empty() ? 0.0f : values[0].first());
    return true;
  }
  if (code == B_MIX && values.size() >= 3) {
    mix_into(values, out);
    return true;
  }
  if (code == B_CLAMP && values.size() >= 3) {
    clamp_into(values, out);
    return true;
  }
  return false;
}

// Gives the bare function behind a code, the same one builtin applies, so a caller can run it on
// single floats. The result is null for codes outside the table and must be tested.
LaneFn1 detail::unary_lane_fn(std::uint8_t code) {
  return code >= UNARY_BASE && code < UNARY_BASE + std::size(UNARY) ? UNARY[code - UNARY_BASE].fn : nullptr;
}

LaneFn2 detail::binary_lane_fn(std::uint8_t code) {
  return code >= BINARY_BASE && code < BINARY_BASE + std::size(BINARY) ? BINARY[code - BINARY_BASE].fn : nullptr;
}

// Turns a name into the code that the functions above switch on. The order of the searches does
// not matter, as no name occurs in two lists.
std::uint8_t builtin_code(std::string_view name) {
  if (name == "texture2D" || name == "textureCube") return B_TEXTURE;
  // Kept in enum order from B_FLOAT on: "vec2" at index 2 gives B_FLOAT + 2, which is B_VEC2.
  static constexpr std::string_view FIXED[] = {"float", "int",  "vec2",      "vec3",  "vec4",    "mat2",
                                               "mat3",  "mat4", "dot",       "length", "normalize", "cross",
                                               "reflect", "mix", "clamp"};
  for (std::size_t k = 0; k < std::size(FIXED); ++k)
    if (FIXED[k] == name) return static_cast<std::uint8_t>(B_FLOAT + k);
  // Integer vectors share the codes of the float ones, so vec_ctor builds both with float lanes.
  if (name == "ivec2") return B_VEC2;
  if (name == "ivec3") return B_VEC3;
  if (name == "ivec4") return B_VEC4;
  for (std::size_t k = 0; k < std::size(UNARY); ++k)
    if (UNARY[k].name == name) return static_cast<std::uint8_t>(UNARY_BASE + k);
  for (std::size_t k = 0; k < std::size(BINARY); ++k)
    if (BINARY[k].name == name) return static_cast<std::uint8_t>(BINARY_BASE + k);
  // Not a built-in; handed to builtin, this code ends in the "unsupported" message.
  return B_NONE;
}

}  // namespace core_js::gl::glsl
