#pragma once
// The shader language of the software WebGL: a subset of GLSL ES 1.00 turned
// into tokens, a syntax tree and a compiled `Shader`, and the tree-walking
// evaluator that runs it once per vertex and per fragment under a step budget.
// Names stay text: nothing is resolved or type-checked before a shader runs.
#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace core_js::gl::glsl {

// ---------------------------------------------------------------------------
// Tokens

struct Tok {
  enum class Kind : std::uint8_t { Ident, Num, IntNum, Punct, Op };
  Kind kind = Kind::Punct;
  std::string text;   // Ident, Op
  double num = 0;     // Num
  std::int64_t inum = 0;  // IntNum
  unsigned char ch = 0;   // Punct
};

// The token list of a shader source, or "bad number {}" / "bad int {}".
std::expected<std::vector<Tok>, std::string> tokenize(std::string_view source);
// `Ident("vec5")`, `Num(1.0)`, `Punct(';')`...
std::string tok_debug(const Tok& tok);
// `Some(<debug form>)`, or `None` for no token.
std::string opt_tok_debug(const Tok* tok);
// Whether the identifier is one of the 17 type names.
bool is_type_name(std::string_view name);

// ---------------------------------------------------------------------------
// Syntax tree

struct Expr {
  enum class Kind : std::uint8_t { Float, Int, Var, Member, Call, Unary, Infix, Ternary, Index };
  Kind kind = Kind::Float;
  float f = 0;         // Float
  std::int32_t i = 0;  // Int
  // Var: the name; Member: the field; Call: the callee; Unary: "-" or "+"; Infix: the operator.
  std::string text;
  // Member: base; Call: arguments; Unary: operand; Infix: left, right;
  // Ternary: condition, then, else; Index: base, index.
  std::vector<Expr> kids;
  std::uint32_t height = 1;  // levels of this subtree, itself included
  // Resolved from `text` when the node is built: Infix the operator
  // (op_code), Call the built-in (builtin_code), Var the built-in variable
  // (var_code). Saves comparing texts at every evaluation.
  std::uint8_t code = 0;
};

// Operator codes of `binop`; 0 for a text that names none.
enum OpCode : std::uint8_t { OP_NONE, OP_LT, OP_GT, OP_LE, OP_GE, OP_EQ, OP_NE, OP_AND, OP_OR, OP_ADD, OP_SUB,
                             OP_MUL, OP_DIV };
std::uint8_t op_code(std::string_view op);
// The built-in function or constructor a call name names; 0 for none.
std::uint8_t builtin_code(std::string_view name);
// 1 gl_FragColor, 2 gl_FragCoord, 3 gl_Position, 0 any other name.
std::uint8_t var_code(std::string_view name);
// Sets `code` from the node's kind and text.
void resolve_code(Expr& e);

struct Stmt {
  enum class Kind : std::uint8_t {
    DeclInit, Decl, Assign, ExprStmt, If, For, While, ArrayDecl, Return, Block, Break, Continue
  };
  Kind kind = Kind::Block;
  std::string name;   // DeclInit, Decl, ArrayDecl: the variable
  std::string text;   // Assign: the operator; ArrayDecl: the element type
  std::uint64_t count = 0;  // ArrayDecl
  bool has_value = false;   // Return
  // DeclInit: init; Assign: target, value; ExprStmt: expr; If, While: cond;
  // For: cond; Return: value when has_value.
  std::vector<Expr> exprs;
  std::vector<Stmt> body;       // If: then-list; For, While, Block: body
  std::vector<Stmt> else_body;  // If: else-list
  std::vector<Stmt> clauses;    // For: init, step
};

struct GlslFn {
  std::string name;
  std::vector<std::string> params;
  std::vector<std::string> param_types;
  std::string ret;
  std::vector<Stmt> body;
};

using Decls = std::vector<std::pair<std::string, std::string>>;  // (type name, variable name)

// The form a shader runs in: every name resolved to a slot, built once by
// `compile` (glsl_exec.cpp), and the slot storage a run keeps in its Env.
struct Program;
struct RunState;

struct Shader {
  Decls attributes;
  Decls uniforms;
  Decls varyings;
  std::vector<GlslFn> functions;
  std::vector<Stmt> main;
  // The compiled functions and main; shared by copies of the shader.
  std::shared_ptr<const Program> program;
};

// The compiled form of the shader's functions with `body` as its entry.
std::shared_ptr<const Program> compile_program(const Shader& shader, const std::vector<Stmt>& body);

template <class T>
using Parsed = std::expected<T, std::string>;

// The recursive-descent parser over a token list; the cursor only moves forward.
class Parser {
 public:
  explicit Parser(std::vector<Tok> toks) : toks(std::move(toks)) {}
  std::vector<Tok> toks;
  std::size_t pos = 0;

  const Tok* peek() const { return pos < toks.size() ? &toks[pos] : nullptr; }
  std::optional<Tok> next();
  Parsed<void> eat_punct(char c);
  Parsed<std::string> expect_ident();
  Parsed<std::string> expect_type();
  Parsed<std::vector<Stmt>> parse_body();
  Parsed<std::vector<Stmt>> parse_block();
  Parsed<Stmt> parse_stmt();
  Parsed<Stmt> parse_simple_stmt();
  Parsed<Expr> parse_expr();
  Parsed<Expr> parse_logic_and();
  Parsed<Expr> parse_equality();
  Parsed<Expr> parse_relational();
  Parsed<Expr> parse_add();
  Parsed<Expr> parse_mul();
  Parsed<Expr> parse_unary();
  Parsed<Expr> parse_postfix();

  bool at_punct(char c) const;
  bool at_op(std::string_view op) const;
  bool at_ident(std::string_view word) const;

  // Nesting of statements and expressions being parsed now; shader text comes
  // from pages, so a source nested deeper than MAX_DEPTH is a compile error.
  static constexpr std::uint32_t MAX_DEPTH = 512;
  // Expression trees are at most this many levels high (long operator chains
  // and member chains nest without recursion in the parser).
  static constexpr std::uint32_t MAX_EXPR_HEIGHT = 256;
  std::uint32_t depth = 0;
};

// An array declaration above this many elements is refused when it runs.
inline constexpr std::uint64_t MAX_ARRAY_ELEMENTS = 65536;

// The shader record of a source, or the complete info log of its first error.
std::expected<Shader, std::string> compile(std::string_view source);

// ---------------------------------------------------------------------------
// Values

struct GlVal {
  GlVal() = default;
  GlVal(const GlVal&) = default;
  GlVal(GlVal&&) noexcept = default;
  ~GlVal() = default;
  // Plain lanes copy without touching the (usually empty) shared storage.
  GlVal& operator=(const GlVal& o) {
    kind = o.kind, n = o.n, b = o.b, i = o.i, v = o.v;
    if (heavy || o.heavy) heavy = o.heavy;
    return *this;
  }
  GlVal& operator=(GlVal&& o) noexcept {
    kind = o.kind, n = o.n, b = o.b, i = o.i, v = o.v;
    if (heavy || o.heavy) heavy = std::move(o.heavy);
    return *this;
  }
  enum class Kind : std::uint8_t { Float, Vector, Matrix, Int, Bool, Array };
  Kind kind = Kind::Float;
  std::uint8_t n = 1;  // Vector: components; Matrix: dimension
  bool b = false;      // Bool
  std::int32_t i = 0;  // Int
  std::array<float, 4> v{};    // Float: lane 0; Vector: the four lanes
  // Matrix elements (column-major) or Array elements, shared between copies
  // until an array element is written.
  struct Heavy;
  std::shared_ptr<Heavy> heavy;

  static GlVal of_float(float f) {
    GlVal g;
    g.v[0] = f;
    return g;
  }
  static GlVal vector(std::array<float, 4> lanes, std::uint8_t n) {
    GlVal g;
    g.kind = Kind::Vector;
    g.v = lanes;
    g.n = n;
    return g;
  }
  static GlVal matrix(std::vector<float> elements, std::uint8_t dim);
  static GlVal of_int(std::int32_t i) {
    GlVal g;
    g.kind = Kind::Int;
    g.i = i;
    return g;
  }
  static GlVal of_bool(bool b) {
    GlVal g;
    g.kind = Kind::Bool;
    g.b = b;
    return g;
  }
  static GlVal array(std::vector<GlVal> elements);

  std::uint8_t len() const {
    if (kind == Kind::Vector || kind == Kind::Matrix) return n;
    if (kind == Kind::Array) return static_cast<std::uint8_t>(array_size() > 255 ? 255 : array_size());
    return 1;
  }
  // The Matrix's elements (none for other kinds).
  const std::vector<float>& mat() const;
  // The Array's elements (none for other kinds); elems_mut unshares them first.
  const std::vector<GlVal>& elems() const;
  std::vector<GlVal>& elems_mut();
  std::array<float, 4> as_vec4() const {
    switch (kind) {
      case Kind::Float: return {v[0], v[0], v[0], v[0]};
      case Kind::Vector: return v;
      case Kind::Int: {
        const float f = static_cast<float>(i);
        return {f, f, f, f};
      }
      case Kind::Bool: {
        const float f = b ? 1.0f : 0.0f;
        return {f, f, f, f};
      }
      default: return heavy_vec4();
    }
  }
  // Lane 0 of the four-lane view.
  float first() const {
    switch (kind) {
      case Kind::Float:
      case Kind::Vector: return v[0];
      case Kind::Int: return static_cast<float>(i);
      case Kind::Bool: return b ? 1.0f : 0.0f;
      default: return heavy_vec4()[0];
    }
  }
  std::array<float, 4> heavy_vec4() const;  // the Matrix and Array views
  std::size_t array_size() const;
};

// Float to Int: NaN 0, truncation, saturating at the 32-bit range.
std::int32_t sat_i32(float f);
GlVal reshape(const GlVal& tmpl, const std::array<float, 4>& lanes);
std::uint8_t type_len(std::string_view type);
GlVal zero_value(std::string_view type);
std::expected<std::vector<std::uint8_t>, std::string> swizzle_indices(std::string_view field);
bool truthy(const GlVal& v);

// Name -> value, in insertion order. Shader name sets are small, so a linear
// search beats hashing the name at every variable read.
class ValMap {
 public:
  using Entry = std::pair<std::string, GlVal>;
  using iterator = std::vector<Entry>::iterator;
  using const_iterator = std::vector<Entry>::const_iterator;

  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void clear() { entries_.clear(); }

  iterator find(std::string_view name);
  const_iterator find(std::string_view name) const;
  bool contains(std::string_view name) const { return find(name) != end(); }
  const GlVal& at(std::string_view name) const;
  GlVal& operator[](std::string_view name);
  void insert_or_assign(std::string_view name, GlVal value) { (*this)[name] = std::move(value); }

 private:
  std::vector<Entry> entries_;
};

// The texture lookup a fragment shader calls: (unit, s, t) -> RGBA in 0..1.
class Sampler {
 public:
  virtual ~Sampler() = default;
  virtual std::array<float, 4> sample(std::int32_t unit, float s, float t) const = 0;
};

inline constexpr std::uint64_t STEP_BUDGET = 2'000'000;
// User function calls nested deeper than this end as the recursion error.
inline constexpr std::uint32_t MAX_CALL_DEPTH = 64;
inline constexpr std::uint32_t MAX_NESTING = 1024;

struct Env {
  std::optional<GlVal> position;
  std::optional<GlVal> frag_color;
  std::optional<GlVal> frag_coord;
  const ValMap* inputs = nullptr;
  const ValMap* uniforms = nullptr;
  ValMap varyings_out;
  ValMap locals;
  const Sampler* sampler = nullptr;
  std::uint64_t budget = STEP_BUDGET;
  std::uint32_t call_depth = 0;
  // Evaluator recursion now in progress (statements and expressions); bounded
  // by MAX_NESTING so that recursion through user functions keeps to the stack.
  std::uint32_t nesting = 0;

  static Env make(const ValMap& inputs, const ValMap& uniforms);
  // The variable lookup: built-in outputs, then locals, inputs, uniforms, varyings_out.
  Parsed<GlVal> lookup(std::string_view name) const { return lookup_code(var_code(name), name); }
  // The same with the name's var_code already known.
  Parsed<GlVal> lookup_code(std::uint8_t code, std::string_view name) const;
  // The variable's value in place, or none with `error` set.
  const GlVal* find_var(std::uint8_t code, std::string_view name);
  // The message of the evaluation that failed last.
  std::string error;
  // Whether run_body leaves the variables of main in `locals` (the pipeline
  // does not read them).
  bool export_locals = true;
  // Whether run_body may run a shader's main in its typed form (the general
  // runner gives the same results; tests compare the two).
  bool typed = true;
  // Runs that run_body did in the typed form.
  std::uint64_t typed_runs = 0;
  // Slot storage of the compiled form, kept between runs in this Env.
  std::shared_ptr<RunState> run_state;
};

// ---------------------------------------------------------------------------
// Evaluation

// Single expressions, assignments, calls and statements, each compiled for
// the call; the pipeline runs whole bodies through run_body.
Parsed<GlVal> eval(const Shader& shader, const Expr& e, Env& env);
Parsed<GlVal> binop(std::string_view op, const GlVal& l, const GlVal& r);
Parsed<GlVal> binop_code(std::uint8_t op, std::string_view text, const GlVal& l, const GlVal& r);
GlVal mat_mat(std::uint8_t dim, const std::vector<float>& a, const std::vector<float>& b);
Parsed<void> assign_to(const Shader& shader, const Expr& target, GlVal value, Env& env);
Parsed<GlVal> call(const Shader& shader, const Expr& call_expr, Env& env);

struct Flow {
  enum class Kind : std::uint8_t { Next, Break, Continue, Return, Error };
  Kind kind = Kind::Next;
  GlVal value;          // Return
  std::string message;  // Error
};

Flow exec_stmt(const Shader& shader, const Stmt& s, Env& env);
// Runs a statement list: the first Return or Error ends it (that flow is
// returned); Next, Break and Continue go on. Uses the shader's compiled form
// when `body` is its `main`, in its typed form (same results) when the
// program and the kinds of the values it reads allow one.
Flow run_body(const Shader& shader, const std::vector<Stmt>& body, Env& env);

}  // namespace core_js::gl::glsl
