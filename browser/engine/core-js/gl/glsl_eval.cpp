// The GLSL evaluator: expressions, operators, assignment and statements.
// Calls, constructors and built-in functions are in glsl_calls.cpp.
#include <algorithm>
#include <cmath>

#include "core_js/gl/glsl.h"
#include "glsl_internal.h"

namespace core_js::gl::glsl {

namespace {

using Lanes = std::array<float, 4>;

std::unexpected<std::string> fail(std::string message) { return std::unexpected(std::move(message)); }

constexpr std::string_view RUNAWAY = "shader step budget exceeded (runaway loop?)";
constexpr std::string_view DEEP = "shader step budget exceeded (deep recursion?)";

// Counts one level of evaluator recursion.
class Nest {
 public:
  explicit Nest(Env& env) : env_(env) { ++env_.nesting; }
  ~Nest() { --env_.nesting; }
  Nest(const Nest&) = delete;
  Nest& operator=(const Nest&) = delete;
  bool too_deep() const { return env_.nesting > MAX_NESTING; }

 private:
  Env& env_;
};

}  // namespace

namespace detail {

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
  if (idx->size() == 1) return GlVal::of_float(l[(*idx)[0]]);
  Lanes out{};
  for (std::size_t k = 0; k < idx->size(); ++k) out[k] = l[(*idx)[k]];
  return GlVal::vector(out, static_cast<std::uint8_t>(idx->size()));
}

Parsed<GlVal> index_read(GlVal base, const GlVal& index) {
  const std::int32_t i = sat_i32(index.first());
  if (base.kind == GlVal::Kind::Vector) {
    const std::int32_t k = std::clamp<std::int32_t>(i, 0, std::max<std::int32_t>(base.n - 1, 0));
    return GlVal::of_float(base.v[static_cast<std::size_t>(std::min(k, 3))]);
  }
  if (base.kind == GlVal::Kind::Array) {
    const std::vector<GlVal>& elements = base.elems();
    if (i < 0 || static_cast<std::size_t>(i) >= elements.size())
      return fail("array index " + std::to_string(i) + " out of bounds (len " + std::to_string(elements.size()) + ")");
    return elements[static_cast<std::size_t>(i)];
  }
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

namespace {

Flow error_flow(std::string message) {
  Flow f;
  f.kind = Flow::Kind::Error;
  f.message = std::move(message);
  return f;
}

Flow simple_flow(Flow::Kind kind) {
  Flow f;
  f.kind = kind;
  return f;
}

bool is_declared_varying(const Shader& shader, std::string_view name) {
  for (const auto& [type, var] : shader.varyings)
    if (var == name) return true;
  return false;
}

void store_var(const Shader& shader, std::uint8_t code, const std::string& name, GlVal value, Env& env) {
  if (code == 3) env.position = std::move(value);
  else if (code == 1) env.frag_color = std::move(value);
  else if (name.size() == 12 && name.starts_with("gl_") && name == "gl_PointSize") return;
  else if (is_declared_varying(shader, name)) env.varyings_out.insert_or_assign(name, std::move(value));
  else env.locals.insert_or_assign(name, std::move(value));
}

std::uint8_t swizzle_target_len(const Shader& shader, const std::string& name, const Env& env) {
  if (auto it = env.locals.find(name); it != env.locals.end()) return it->second.len();
  for (const Decls* list : {&shader.varyings, &shader.attributes, &shader.uniforms})
    for (const auto& [type, var] : *list)
      if (var == name) return type_len(type);
  return 4;
}

}  // namespace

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
      const float a = l.first(), b = r.first();
      if (std::isnan(a) || std::isnan(b)) return GlVal::of_bool(false);
      switch (op) {
        case OP_LT: return GlVal::of_bool(a < b);
        case OP_GT: return GlVal::of_bool(a > b);
        case OP_LE: return GlVal::of_bool(a <= b);
        case OP_GE: return GlVal::of_bool(a >= b);
        case OP_EQ: return GlVal::of_bool(std::fabs(a - b) < 1e-9f);
        default: return GlVal::of_bool(!(std::fabs(a - b) < 1e-9f));
      }
    }
    case OP_AND: return GlVal::of_bool(truthy(l) && truthy(r));
    case OP_OR: return GlVal::of_bool(truthy(l) || truthy(r));
    case OP_MUL:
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
      for (std::size_t k = 0; k < d; ++k) sum += a[k * d + r] * b[c * d + k];
      out[c * d + r] = sum;
    }
  return GlVal::matrix(std::move(out), d);
}

namespace {

bool failed(Env& env, std::string message) {
  env.error = std::move(message);
  return false;
}

// An operand's value: a variable read in place (valid until something else is
// evaluated), anything else evaluated into `scratch`; none on failure.
const GlVal* operand(const Shader& shader, const Expr& e, Env& env, GlVal& scratch) {
  if (e.kind == Expr::Kind::Var) return env.find_var(e.code, e.text);
  return eval_into(shader, e, env, scratch) ? &scratch : nullptr;
}

// Whether evaluating the expression changes no variable table.
bool inert(const Expr& e) {
  return e.kind == Expr::Kind::Var || e.kind == Expr::Kind::Float || e.kind == Expr::Kind::Int ||
         (e.kind == Expr::Kind::Member && e.kids[0].kind == Expr::Kind::Var);
}

// Moves a wrapped result into `out`, or its message into env.error.
bool take(Parsed<GlVal>&& r, Env& env, GlVal& out) {
  if (!r) return failed(env, std::move(r.error()));
  out = std::move(*r);
  return true;
}

}  // namespace

bool eval_into(const Shader& shader, const Expr& e, Env& env, GlVal& out) {
  Nest nest(env);
  if (nest.too_deep()) return failed(env, std::string(DEEP));
  switch (e.kind) {
    case Expr::Kind::Float: out = GlVal::of_float(e.f); return true;
    case Expr::Kind::Int: out = GlVal::of_int(e.i); return true;
    case Expr::Kind::Var: {
      const GlVal* v = env.find_var(e.code, e.text);
      if (!v) return false;
      out = *v;
      return true;
    }
    case Expr::Kind::Member: {
      GlVal scratch;
      const GlVal* base = operand(shader, e.kids[0], env, scratch);
      if (!base) return false;
      if (!(e.i & 0x1000)) return take(swizzle_read(*base, e.text), env, out);
      const Lanes l = base->as_vec4();
      const std::size_t count = (e.i >> 8) & 7;
      if (count == 1) {
        out = GlVal::of_float(l[e.i & 3]);
        return true;
      }
      Lanes picked{};
      for (std::size_t k = 0; k < count; ++k) picked[k] = l[(e.i >> (2 * k)) & 3];
      out = GlVal::vector(picked, static_cast<std::uint8_t>(count));
      return true;
    }
    case Expr::Kind::Call: return call_into(shader, e, env, out);
    case Expr::Kind::Unary:
      if (!eval_into(shader, e.kids[0], env, out)) return false;
      if (e.text[0] != '+') out = negate(std::move(out));
      return true;
    case Expr::Kind::Infix: {
      GlVal ls, rs;
      // The left operand is read in place only when the right one cannot move it.
      const GlVal* l = inert(e.kids[1]) ? operand(shader, e.kids[0], env, ls)
                                        : (eval_into(shader, e.kids[0], env, ls) ? &ls : nullptr);
      if (!l) return false;
      const GlVal* r = operand(shader, e.kids[1], env, rs);
      if (!r) return false;
      if (e.code >= OP_ADD && e.code <= OP_DIV && !(e.code == OP_MUL && l->kind == GlVal::Kind::Matrix)) {
        out = arith("+-*/"[e.code - OP_ADD], *l, *r);
        return true;
      }
      return take(binop_code(e.code, e.text, *l, *r), env, out);
    }
    case Expr::Kind::Ternary: {
      GlVal c;
      if (!eval_into(shader, e.kids[0], env, c)) return false;
      return eval_into(shader, e.kids[cond_true(c) ? 1 : 2], env, out);
    }
    case Expr::Kind::Index: {
      GlVal base, index;
      if (!eval_into(shader, e.kids[0], env, base) || !eval_into(shader, e.kids[1], env, index)) return false;
      return take(index_read(std::move(base), index), env, out);
    }
  }
  return failed(env, "invalid expression");
}

Parsed<GlVal> eval(const Shader& shader, const Expr& e, Env& env) {
  GlVal out;
  if (!eval_into(shader, e, env, out)) return std::unexpected(std::move(env.error));
  return out;
}

Parsed<void> assign_to(const Shader& shader, const Expr& target, GlVal value, Env& env) {
  if (target.kind == Expr::Kind::Var) {
    store_var(shader, target.code, target.text, std::move(value), env);
    return {};
  }
  if (target.kind == Expr::Kind::Member) {
    const Expr& base = target.kids[0];
    if (base.kind != Expr::Kind::Var) return fail("only simple swizzle writes are supported");
    auto current = eval(shader, base, env);
    if (!current) return std::unexpected(std::move(current.error()));
    Lanes l = current->as_vec4();
    auto idx = swizzle_indices(target.text);
    if (!idx) return std::unexpected(std::move(idx.error()));
    const Lanes v = value.as_vec4();
    for (std::size_t j = 0; j < idx->size(); ++j) l[(*idx)[j]] = v[std::min<std::size_t>(j, 3)];
    const std::uint8_t n = swizzle_target_len(shader, base.text, env);
    store_var(shader, base.code, base.text, GlVal::vector(l, n), env);
    return {};
  }
  if (target.kind == Expr::Kind::Index) {
    const Expr& base = target.kids[0];
    if (base.kind != Expr::Kind::Var) return fail("only simple array element writes (name[i] = ...) are supported");
    auto index = eval(shader, target.kids[1], env);
    if (!index) return std::unexpected(std::move(index.error()));
    const std::int32_t i = sat_i32(index->first());
    auto it = env.locals.find(base.text);
    if (it == env.locals.end() || it->second.kind != GlVal::Kind::Array)
      return fail("'" + base.text + "' is not a local array");
    std::vector<GlVal>& elements = it->second.elems_mut();
    if (i < 0 || static_cast<std::size_t>(i) >= elements.size())
      return fail("array index " + std::to_string(i) + " out of bounds (len " + std::to_string(elements.size()) + ")");
    elements[static_cast<std::size_t>(i)] = std::move(value);
    return {};
  }
  return fail("invalid assignment target");
}

namespace {

Parsed<void> run_assign(const Shader& shader, const Stmt& s, Env& env) {
  GlVal value;
  if (!eval_into(shader, s.exprs[1], env, value)) return std::unexpected(std::move(env.error));
  if (s.text.size() == 1) return assign_to(shader, s.exprs[0], std::move(value), env);
  GlVal current;
  if (!eval_into(shader, s.exprs[0], env, current)) return std::unexpected(std::move(env.error));
  const char op = s.text[0];
  const std::uint8_t code = op == '+' ? OP_ADD : op == '-' ? OP_SUB : op == '*' ? OP_MUL : op == '/' ? OP_DIV : OP_NONE;
  auto result = binop_code(code, std::string_view(s.text).substr(0, 1), current, value);
  if (!result) return std::unexpected(std::move(result.error()));
  return assign_to(shader, s.exprs[0], std::move(*result), env);
}

// The loop body: Some(flow) ends the loop with that flow, none goes on.
std::optional<Flow> loop_body(const Shader& shader, const std::vector<Stmt>& body, Env& env) {
  for (const Stmt& s : body) {
    Flow f = exec_stmt(shader, s, env);
    switch (f.kind) {
      case Flow::Kind::Next: break;
      case Flow::Kind::Break: return simple_flow(Flow::Kind::Next);
      case Flow::Kind::Continue: return std::nullopt;
      default: return f;
    }
  }
  return std::nullopt;
}

Flow run_for(const Shader& shader, const Stmt& s, Env& env) {
  Flow init = exec_stmt(shader, s.clauses[0], env);
  if (init.kind == Flow::Kind::Error) return init;
  if (env.budget == 0) return error_flow(std::string(RUNAWAY));
  for (;;) {
    GlVal c;
    if (!eval_into(shader, s.exprs[0], env, c)) return error_flow(std::move(env.error));
    if (!cond_true(c)) return simple_flow(Flow::Kind::Next);
    if (auto end = loop_body(shader, s.body, env)) return std::move(*end);
    Flow step = exec_stmt(shader, s.clauses[1], env);
    if (step.kind == Flow::Kind::Error) return step;
    if (env.budget == 0) return error_flow(std::string(RUNAWAY));
  }
}

Flow run_while(const Shader& shader, const Stmt& s, Env& env) {
  if (env.budget == 0) return error_flow(std::string(RUNAWAY));
  for (;;) {
    if (env.budget == 0) return error_flow(std::string(RUNAWAY));
    --env.budget;
    GlVal c;
    if (!eval_into(shader, s.exprs[0], env, c)) return error_flow(std::move(env.error));
    if (!cond_true(c)) return simple_flow(Flow::Kind::Next);
    if (auto end = loop_body(shader, s.body, env)) return std::move(*end);
    if (env.budget == 0) return error_flow(std::string(RUNAWAY));
  }
}

// Runs a list inside an If or Block: the first flow other than Next.
Flow run_list(const Shader& shader, const std::vector<Stmt>& list, Env& env) {
  for (const Stmt& s : list) {
    Flow f = exec_stmt(shader, s, env);
    if (f.kind != Flow::Kind::Next) return f;
  }
  return simple_flow(Flow::Kind::Next);
}

}  // namespace

Flow exec_stmt(const Shader& shader, const Stmt& s, Env& env) {
  if (env.budget == 0) return error_flow(std::string(RUNAWAY));
  --env.budget;
  Nest nest(env);
  if (nest.too_deep()) return error_flow(std::string(DEEP));
  switch (s.kind) {
    case Stmt::Kind::DeclInit: {
      GlVal v;
      if (!eval_into(shader, s.exprs[0], env, v)) return error_flow(std::move(env.error));
      env.locals.insert_or_assign(s.name, std::move(v));
      return simple_flow(Flow::Kind::Next);
    }
    case Stmt::Kind::Decl:
      env.locals.insert_or_assign(s.name, GlVal::of_float(0.0f));
      return simple_flow(Flow::Kind::Next);
    case Stmt::Kind::Assign: {
      auto r = run_assign(shader, s, env);
      if (!r) return error_flow(std::move(r.error()));
      return simple_flow(Flow::Kind::Next);
    }
    case Stmt::Kind::ExprStmt: {
      GlVal v;
      if (!eval_into(shader, s.exprs[0], env, v)) return error_flow(std::move(env.error));
      return simple_flow(Flow::Kind::Next);
    }
    case Stmt::Kind::If: {
      GlVal c;
      if (!eval_into(shader, s.exprs[0], env, c)) return error_flow(std::move(env.error));
      return run_list(shader, cond_true(c) ? s.body : s.else_body, env);
    }
    case Stmt::Kind::For: return run_for(shader, s, env);
    case Stmt::Kind::While: return run_while(shader, s, env);
    case Stmt::Kind::ArrayDecl: {
      if (s.count > MAX_ARRAY_ELEMENTS)
        return error_flow("array '" + s.name + "' of " + std::to_string(s.count) + " elements is larger than " +
                          std::to_string(MAX_ARRAY_ELEMENTS));
      env.locals.insert_or_assign(s.name, GlVal::array(std::vector<GlVal>(s.count, zero_value(s.text))));
      return simple_flow(Flow::Kind::Next);
    }
    case Stmt::Kind::Return: {
      Flow f = simple_flow(Flow::Kind::Return);
      if (s.has_value) {
        auto v = eval(shader, s.exprs[0], env);
        if (!v) return error_flow(std::move(v.error()));
        f.value = std::move(*v);
      }
      return f;
    }
    case Stmt::Kind::Block: return run_list(shader, s.body, env);
    case Stmt::Kind::Break: return simple_flow(Flow::Kind::Break);
    case Stmt::Kind::Continue: return simple_flow(Flow::Kind::Continue);
  }
  return simple_flow(Flow::Kind::Next);
}

Flow run_body_tree(const Shader& shader, const std::vector<Stmt>& body, Env& env) {
  for (const Stmt& s : body) {
    Flow f = exec_stmt(shader, s, env);
    if (f.kind == Flow::Kind::Return || f.kind == Flow::Kind::Error) return f;
  }
  return simple_flow(Flow::Kind::Next);
}

}  // namespace core_js::gl::glsl
