#pragma once
// The syntax tree shared by the parser, the `super` rewriter and the compilers.
//
// The parser lowers classes, `super`, templates, for-of/for-in loops, destructuring,
// parameter defaults and named function expressions while it parses, so none of
// them has a node here. Every node owns its children exclusively; copying a node
// copies its whole subtree. Operators travel as their source text.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace core_js::ast {

// An owned, never-null, deeply copied child node.
template <typename T>
class Box {
 public:
  template <typename U>
    requires(!std::is_same_v<std::remove_cvref_t<U>, Box> && std::is_constructible_v<T, U &&>)
  Box(U&& value) : ptr_(std::make_unique<T>(std::forward<U>(value))) {}  // NOLINT: implicit by design
  Box(const Box& other) : ptr_(std::make_unique<T>(*other.ptr_)) {}
  Box(Box&&) noexcept = default;
  Box& operator=(const Box& other) {
    if (this != &other) ptr_ = std::make_unique<T>(*other.ptr_);
    return *this;
  }
  Box& operator=(Box&&) noexcept = default;
  ~Box() = default;

  T& operator*() { return *ptr_; }
  const T& operator*() const { return *ptr_; }
  T* operator->() { return ptr_.get(); }
  const T* operator->() const { return ptr_.get(); }
  T& get() { return *ptr_; }
  const T& get() const { return *ptr_; }

 private:
  std::unique_ptr<T> ptr_;
};

struct Expr;
struct Stmt;
struct ObjKey;

using StmtList = std::vector<Stmt>;
using ExprList = std::vector<Expr>;

// An expression. The alternatives are in the declaration order of the tree's
// variant numbers 0 to 31 (`Expr::Variant::index()`).
struct Expr {
  struct Number { double value; };
  struct BigIntLit { __int128 value; };
  struct Seq { ExprList items; };
  struct RegexLit { std::string body; std::string flags; };
  struct Str { std::string value; };
  struct Bool { bool value; };
  struct Null {};
  struct Undefined {};
  struct Ident { std::string name; };
  struct Unary { std::string op; Box<Expr> expr; };
  struct Binary { std::string op; Box<Expr> left; Box<Expr> right; };
  struct Logical { std::string op; Box<Expr> left; Box<Expr> right; };
  struct Assign { std::string name; Box<Expr> value; };
  struct Conditional { Box<Expr> test; Box<Expr> cons; Box<Expr> alt; };
  struct Call { Box<Expr> callee; ExprList args; };
  struct IterArr { Box<Expr> expr; };
  struct Member { Box<Expr> object; std::string property; };
  struct Index { Box<Expr> object; Box<Expr> index; };
  struct AssignMember { Box<Expr> object; std::string property; Box<Expr> value; };
  struct AssignIndex { Box<Expr> object; Box<Expr> index; Box<Expr> value; };
  struct Array { ExprList items; };
  struct Object { std::vector<std::pair<ObjKey, Expr>> props; };
  struct Function { std::vector<std::string> params; StmtList body; bool is_async; bool is_arrow; };
  struct Generator { std::vector<std::string> params; StmtList body; bool is_async; };
  struct Yield { std::optional<Box<Expr>> arg; bool delegate; };
  struct New { Box<Expr> callee; ExprList args; };
  struct Await { Box<Expr> expr; };
  struct Update { std::string op; bool prefix; Box<Expr> target; };
  struct Spread { Box<Expr> expr; };
  struct OptionalMember { Box<Expr> object; std::string property; };
  struct OptionalIndex { Box<Expr> object; Box<Expr> index; };
  struct OptionalCall { Box<Expr> callee; ExprList args; };

  using Variant =
      std::variant<Number, BigIntLit, Seq, RegexLit, Str, Bool, Null, Undefined, Ident, Unary, Binary,
                   Logical, Assign, Conditional, Call, IterArr, Member, Index, AssignMember, AssignIndex,
                   Array, Object, Function, Generator, Yield, New, Await, Update, Spread,
                   OptionalMember, OptionalIndex, OptionalCall>;
  Variant node;

  template <typename T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, Expr>)
  Expr(T&& alt) : node(std::forward<T>(alt)) {}  // NOLINT: implicit by design
  Expr(const Expr&) = default;
  Expr(Expr&&) noexcept = default;
  Expr& operator=(const Expr&) = default;
  Expr& operator=(Expr&&) noexcept = default;

  template <typename T>
  bool is() const { return std::holds_alternative<T>(node); }
  template <typename T>
  T* as() { return std::get_if<T>(&node); }
  template <typename T>
  const T* as() const { return std::get_if<T>(&node); }
};

// The key of one object-literal entry.
struct ObjKey {
  struct Static { std::string name; };
  struct Computed { Box<Expr> expr; };
  struct Spread {};
  using Variant = std::variant<Static, Computed, Spread>;
  Variant node;

  template <typename T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, ObjKey>)
  ObjKey(T&& alt) : node(std::forward<T>(alt)) {}  // NOLINT: implicit by design
  ObjKey(const ObjKey&) = default;
  ObjKey(ObjKey&&) noexcept = default;
  ObjKey& operator=(const ObjKey&) = default;
  ObjKey& operator=(ObjKey&&) noexcept = default;

  template <typename T>
  bool is() const { return std::holds_alternative<T>(node); }
  template <typename T>
  T* as() { return std::get_if<T>(&node); }
  template <typename T>
  const T* as() const { return std::get_if<T>(&node); }
};

// One imported binding: `imported` is the exported name ("default" for a default
// import), absent for a namespace import (`* as local`).
struct ImportSpec {
  std::string local;
  std::optional<std::string> imported;
};

// A statement, alternatives in the order of the variant numbers 0 to 23.
struct Stmt {
  struct Labeled { std::string label; Box<Stmt> body; };
  struct VarDecl { std::string kind; std::string name; std::optional<Expr> init; };
  struct VarSeq { StmtList items; };
  struct ExprStmt { Expr expr; };
  struct Block { StmtList items; };
  struct If { Expr test; Box<Stmt> cons; std::optional<Box<Stmt>> alt; };
  struct While { Expr test; Box<Stmt> body; };
  struct DoWhile { Box<Stmt> body; Expr test; };
  struct For {
    std::optional<Box<Stmt>> init;
    std::optional<Expr> test;
    std::optional<Expr> update;
    Box<Stmt> body;
  };
  struct FunctionDecl { std::string name; std::vector<std::string> params; StmtList body; bool is_async; };
  struct GeneratorDecl { std::string name; std::vector<std::string> params; StmtList body; bool is_async; };
  struct Import { std::vector<ImportSpec> specs; std::string source; };
  // `names` holds (exported name, local name) pairs.
  struct Export { std::optional<Box<Stmt>> decl; std::vector<std::pair<std::string, std::string>> names; };
  struct ExportAll { std::string source; };
  struct Switch { Expr disc; std::vector<std::pair<std::optional<Expr>, StmtList>> clauses; };
  struct Return { std::optional<Expr> arg; };
  struct Break { std::optional<std::string> label; };
  struct Continue { std::optional<std::string> label; };
  struct Throw { Expr arg; };
  struct With { Expr object; Box<Stmt> body; };
  struct Try {
    StmtList block;
    std::optional<std::string> catch_param;
    std::optional<StmtList> catch_block;
    std::optional<StmtList> finally_block;
  };
  struct Debugger {};
  struct Line { std::uint32_t line; };
  struct Empty {};

  using Variant = std::variant<Labeled, VarDecl, VarSeq, ExprStmt, Block, If, While, DoWhile, For,
                               FunctionDecl, GeneratorDecl, Import, Export, ExportAll, Switch, Return,
                               Break, Continue, Throw, With, Try, Debugger, Line, Empty>;
  Variant node;

  template <typename T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, Stmt>)
  Stmt(T&& alt) : node(std::forward<T>(alt)) {}  // NOLINT: implicit by design
  Stmt(const Stmt&) = default;
  Stmt(Stmt&&) noexcept = default;
  Stmt& operator=(const Stmt&) = default;
  Stmt& operator=(Stmt&&) noexcept = default;

  template <typename T>
  bool is() const { return std::holds_alternative<T>(node); }
  template <typename T>
  T* as() { return std::get_if<T>(&node); }
  template <typename T>
  const T* as() const { return std::get_if<T>(&node); }
};

// The diagnostic text form of the tree (for debugging and tests, never for
// messages): each variant by its name, record variants with their field names,
// e.g. `Binary { op: "+", left: Ident("a"), right: Number(1.0) }`.
std::string debug_text(const Expr& e);
std::string debug_text(const Stmt& s);
std::string debug_text(const ObjKey& k);
std::string debug_text(const StmtList& list);
void append_debug(std::string& out, const Expr& e);
void append_debug(std::string& out, const Stmt& s);

// Shorthand constructors used by the lowerings.
Expr ident(std::string name);
Expr str(std::string value);
Expr number(double value);

}  // namespace core_js::ast
