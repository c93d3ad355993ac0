#pragma once
// The compiled form of a shader (glsl_exec.cpp builds it and runs it through
// the general runner; glsl_typed.cpp runs it with kinds fixed per register
// when every value's kind is known before the run).
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "core_js/gl/glsl.h"

namespace core_js::gl::glsl {

namespace detail {

inline constexpr std::string_view RUNAWAY_MSG = "shader step budget exceeded (runaway loop?)";
inline constexpr std::string_view DEEP_MSG = "shader step budget exceeded (deep recursion?)";

struct CExpr {
  Expr::Kind kind = Expr::Kind::Float;
  std::uint8_t code = 0;      // Infix: operator; Call: built-in; Var: built-in variable
  std::int32_t packed = 0;    // Member: the packed swizzle of resolve_code (bit 12 when valid)
  std::int32_t sym = -1;      // Var: slot
  std::int32_t fn = -1;       // Call: the user function called, -1 for none
  bool inert_right = false;   // Infix: evaluating the right operand changes no variable
  bool plus = false;          // Unary '+'
  // Leaves evaluated without recursion: a literal, a variable, a valid
  // swizzle of a variable.
  enum class Leaf : std::uint8_t { None, Literal, Var, VarSwizzle };
  Leaf leaf = Leaf::None;
  GlVal literal;              // Float, Int
  std::string text;           // the node's text, for messages and the varyings table
  std::vector<CExpr> kids;
};

struct CStmt {
  Stmt::Kind kind = Stmt::Kind::Block;
  std::int32_t sym = -1;  // DeclInit, Decl, ArrayDecl
  std::string name;       // ArrayDecl (message)
  std::string text;       // Assign: operator; ArrayDecl: element type
  std::uint64_t count = 0;
  bool has_value = false;
  std::vector<CExpr> exprs;
  std::vector<CStmt> body, else_body, clauses;
};

struct CFn {
  std::vector<std::int32_t> params;
  std::vector<CStmt> body;
};

enum class Store : std::uint8_t { Local, Varying, Ignored };

struct Sym {
  std::string name;
  Store store = Store::Local;
  std::uint8_t decl_len = 0;  // type_len of the first declaration (varyings, attributes, uniforms); 0 none
};

// One register of the typed form: the four-lane view of the value, and its
// integer (Int) or truth (Bool).
struct alignas(16) TReg {
  std::array<float, 4> v{};
  std::int32_t i = 0;
};

struct TypedForm;

}  // namespace detail

struct Program {
  static std::uint64_t next_id() {
    static std::atomic<std::uint64_t> counter{0};
    return ++counter;
  }

  std::vector<detail::Sym> syms;
  std::vector<detail::CFn> fns;
  std::vector<detail::CStmt> entry;
  std::unordered_map<std::string, std::int32_t> sym_of;
  // Tells programs apart for the typed forms a run keeps (an address can be reused).
  const std::uint64_t id = next_id();
  // Typed forms of the entry built so far, one per kind of the outside
  // values it reads (glsl_typed.cpp); shared by every run of the program.
  mutable std::mutex typed_mu;
  mutable std::vector<std::shared_ptr<const detail::TypedForm>> typed_forms;
};

struct SlotFrame {
  std::vector<GlVal> vals;
  std::vector<std::uint8_t> set;
};

struct RunState {
  std::vector<std::unique_ptr<SlotFrame>> frames;
  std::vector<const GlVal*> in_ptr, un_ptr;
  std::vector<std::uint8_t> resolved;
  // The typed form used last and its registers.
  std::shared_ptr<const detail::TypedForm> typed;
  std::vector<detail::TReg> typed_regs;
  std::vector<std::uint8_t> typed_set;
};


namespace detail {

// Runs the program's entry in its typed form when the program and the kinds
// of the values it reads allow one; false leaves the run to the general runner
// (nothing has changed then).
bool run_typed(const Program& program, Env& env, RunState& st, Flow& out);

}  // namespace detail

}  // namespace core_js::gl::glsl
