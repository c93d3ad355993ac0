// GLSL expression operators: negation, swizzles, indexing, conditions,
// `binop` and the matrix products, and the codes resolved when parsing.
// The runner that evaluates shaders is in glsl_exec.cpp; calls, constructors
// and built-in functions are in glsl_calls.cpp.
#include <algorithm>
#include <cmath>

#include "core_js/gl/glsl.h"
#include "glsl_internal.h"

namespace core_js::gl::glsl {

namespace {

using Lanes = std::array<float, 4>;

std::unexpected<std::string> fail(std::string message) { return std::unexpected(std::move(message)); }

}  // namespace

namespace detail {

// Keeps the kind of its argument. An Int goes through float and sat_i32 because the most negative
// int has no positive counterpart. Kinds without a case, such as Bool and Matrix, come back
// unchanged.
GlVal negate(GlVal v) {
  switch (v.kind) {
    case GlVal::Kind::Float: v.v[0] = -v.v[0]; return v;
    case GlVal::Kind::Vector:
      for (float& f : v.v) f = -f;
      return v;
    case GlVal::Kind::Int: return GlVal::of_int(sat_i32(-static_cast<float>(v.i)));
    default: return v;
  }
}

Parsed<GlVal> swizzle_read(const GlVal& base, std::string_view field) {
  auto idx = swizzle_indices(field);
  if (!idx) return std::unexpected(std::move(idx.error()));
  if (idx->empty() || idx->size() > 4) return fail("swizzle too long");
  const Lanes l = base.as_vec4();
  // One letter gives a Float, not a vector of length one.
  if (idx->size() == 1) return GlVal::of_float(l[(*idx)[0]]);
  Lanes out{};
  for (std::size_t k = 0; k < idx->size(); ++k) out[k] = l[(*idx)[k]];
  return GlVal::vector(out, static_cast<std::uint8_t>(idx->size()));
}

Parsed<GlVal> index_read(GlVal base, const GlVal& index) {
  const std::int32_t i = sat_i32(index.first());
  if (base.kind == GlVal::Kind::Vector) {
    // A vector index is pulled into range instead of failing: on three components, 7 reads lane 2
    // and -1 reads lane 0. Array indices are checked below and do fail.
    const std::int32_t k = std::clamp<std::int32_t>(i, 0, std::max<std::int32_t>(base.n - 1, 0));
    return GlVal::of_float(base.v[static_cast<std::size_t>(std::min(k, 3))]);
  }
  if (base.kind == GlVal::Kind::Array) {
    const std::vector<GlVal>& elements = base.elems();
    if (i < 0 || static_cast<std::size_t>(i) >= elements.size())
      return fail("array index " + std::to_string(i) + " out of bounds (len " + std::to_string(elements.size()) + ")");
    return elements[static_cast<std::size_t>(i)];
  }
  // A base that is neither Vector nor Array is returned whole, whatever the index.
  return base;
}

bool cond_true(const GlVal& c) {
  if (c.kind == GlVal::Kind::Int) return c.i != 0;
  if (c.kind == GlVal::Kind::Bool) return c.b;
  return c.first() != 0.0f;
}

GlVal arith(char op, const GlVal& l, const GlVal& r) {
  GlVal out;
  arith_into(op, l, r, out);
  return out;
}

// Elements are stored column by column, so row r of column c is at c * d + r. With d = 2, elements
// 1, 2, 3, 4 and the vector (5, 6), the result is (1*5 + 3*6, 2*5 + 4*6) = (23, 34). An element
// past the end of the storage counts as zero.
GlVal mat_vec(const GlVal& m, const GlVal& v) {
  const std::uint8_t d = m.n;
  Lanes out{};
  for (std::size_t r = 0; r < d && r < 4; ++r) {
    float sum = 0;
    for (std::size_t c = 0; c < d && c < 4; ++c) {
      const std::size_t at = c * d + r;
      sum += (at < m.mat().size() ? m.mat()[at] : 0.0f) * v.v[c];
    }
    out[r] = sum;
  }
  return GlVal::vector(out, d);
}

}  // namespace detail

using namespace detail;

std::uint8_t op_code(std::string_view op) {
  static constexpr std::string_view OPS[] = {"<", ">", "<=", ">=", "==", "!=", "&&", "||", "+", "-", "*", "/"};
  for (std::size_t k = 0; k < std::size(OPS); ++k)
    if (OPS[k] == op) return static_cast<std::uint8_t>(k + 1);
  return OP_NONE;
}

void resolve_code(Expr& e) {
  if (e.kind == Expr::Kind::Member) {
    // A valid swizzle of one to four letters is kept packed in `i`: two bits
    // per lane, the count at bit 8, bit 12 set.
    auto idx = swizzle_indices(e.text);
    if (idx && !idx->empty() && idx->size() <= 4) {
      // Lanes 2 and 1 pack to 0x1206: the flag 0x1000, the count 2 as 0x200, then 2 | (1 << 2) =
      // 6. An invalid swizzle leaves `i` without this packing, and the error comes up when the
      // member is read.
      std::int32_t packed = 0x1000 | static_cast<std::int32_t>(idx->size() << 8);
      for (std::size_t k = 0; k < idx->size(); ++k) packed |= (*idx)[k] << (2 * k);
      e.i = packed;
    }
  }
  if (e.kind == Expr::Kind::Infix) e.code = op_code(e.text);
  else if (e.kind == Expr::Kind::Call) e.code = builtin_code(e.text);
  else if (e.kind == Expr::Kind::Var) e.code = var_code(e.text);
}

Parsed<GlVal> binop(std::string_view op, const GlVal& l, const GlVal& r) { return binop_code(op_code(op), op, l, r); }

Parsed<GlVal> binop_code(std::uint8_t op, std::string_view text, const GlVal& l, const GlVal& r) {
  switch (op) {
    case OP_LT: case OP_GT: case OP_LE: case OP_GE: case OP_EQ: case OP_NE: {
      return GlVal::of_bool(compare_first(op, l.first(), r.first()));
    }
    // Both operands are already values here, so a right side that fails or has effects has done so
    // whatever the left side was.
    case OP_AND: return GlVal::of_bool(truthy(l) && truthy(r));
    case OP_OR: return GlVal::of_bool(truthy(l) || truthy(r));
    case OP_MUL:
      // The true matrix product needs equal dimensions and complete storage on both sides. Other
      // pairs, apart from matrix times vector, go to `arith`.
      if (l.kind == GlVal::Kind::Matrix && r.kind == GlVal::Kind::Matrix && l.n == r.n &&
          l.mat().size() == std::size_t{l.n} * l.n && r.mat().size() == l.mat().size())
        return mat_mat(l.n, l.mat(), r.mat());
      if (l.kind == GlVal::Kind::Matrix && r.kind == GlVal::Kind::Vector) return mat_vec(l, r);
      return arith('*', l, r);
    case OP_ADD: return arith('+', l, r);
    case OP_SUB: return arith('-', l, r);
    case OP_DIV: return arith('/', l, r);
    default: return fail("unsupported operator '" + std::string(text) + "'");
  }
}

GlVal mat_mat(std::uint8_t d, const std::vector<float>& a, const std::vector<float>& b) {
  std::vector<float> out(std::size_t{d} * d, 0.0f);
  for (std::size_t c = 0; c < d; ++c)
    for (std::size_t r = 0; r < d; ++r) {
      float sum = 0;
      // Row r of `a` times column c of `b`, both stored column by column. The sizes are not
      // checked here, so callers must pass d * d elements in each.
      for (std::size_t k = 0; k < d; ++k) sum += a[k * d + r] * b[c * d + k];
      out[c * d + r] = sum;
    }
  return GlVal::matrix(std::move(out), d);
}

}  // namespace core_js::gl::glsl
