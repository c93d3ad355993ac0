#pragma once
// The syntax tree shared by the parser, the `super` rewriter and the compilers.
//
// The parser lowers classes, `super`, templates, for-of/for-in loops, destructuring,
// parameter defaults and named function expressions while it parses, so none of
// them has a node here. Every node owns its children exclusively; copying a node
// copies its whole subtree. Operators travel as their source text.
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace core_js::ast {

// The memory of syntax-tree nodes. A tree holds hundreds of thousands of small
// nodes that are made together and mostly die together, so nodes are cut in turn
// from large per-thread blocks instead of taken one by one from the general heap.
// Each block counts its live nodes and is given back when the last one dies,
// whichever thread frees it; a node may outlive the parse that made it.
namespace node_memory {
void* allocate(std::size_t bytes, std::size_t align);
void release(void* node);
}  // namespace node_memory

// An owned, never-null (until moved from), deeply copied child node.
template <typename T>
class Box {
 public:
  template <typename U>
    requires(!std::is_same_v<std::remove_cvref_t<U>, Box> && std::is_constructible_v<T, U &&>)
  Box(U&& value) : ptr_(make(std::forward<U>(value))) {}  // NOLINT: implicit by design
  Box(const Box& other) : ptr_(make(*other.ptr_)) {}
  Box(Box&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  Box& operator=(const Box& other) {
    if (this != &other) reset(make(*other.ptr_));
    return *this;
  }
  Box& operator=(Box&& other) noexcept {
    if (this != &other) reset(std::exchange(other.ptr_, nullptr));
    return *this;
  }
  ~Box() { reset(nullptr); }

  T& operator*() { return *ptr_; }
  const T& operator*() const { return *ptr_; }
  T* operator->() { return ptr_; }
  const T* operator->() const { return ptr_; }
  T& get() { return *ptr_; }
  const T& get() const { return *ptr_; }

 private:
  template <typename U>
  static T* make(U&& value) {
    static_assert(sizeof(T) <= 1024, "node blocks hold small nodes only");
    void* mem = node_memory::allocate(sizeof(T), alignof(T));
    try {
      return new (mem) T(std::forward<U>(value));
    } catch (...) {
      node_memory::release(mem);
      throw;
    }
  }
  void reset(T* next) {
    if (ptr_) {
      ptr_->~T();
      node_memory::release(ptr_);
    }
    ptr_ = next;
  }

  T* ptr_;
};

// A signed 128-bit integer stored with 8-byte alignment, so that it does not
// double the alignment (and the size) of every expression node.
typedef __int128 Int128 __attribute__((aligned(8)));

// Unwraps a boxed variant alternative for visitors: `unbox(v)` is the payload
// whether the alternative is stored directly or in a Box.
template <typename T>
class Box;
template <typename T>
T& unbox(T& v) { return v; }
template <typename T>
const T& unbox(const T& v) { return v; }
template <typename T>
T& unbox(Box<T>& b) { return *b; }
template <typename T>
const T& unbox(const Box<T>& b) { return *b; }

// Node types whose large alternatives live in Boxes (Expr, Stmt) reach them
// through these: `Boxed` says whether alternative T is stored as Box<T>.
namespace boxed_alt {
template <typename V, bool Boxed, typename T>
V wrap(T&& alt) {
  using D = std::remove_cvref_t<T>;
  if constexpr (Boxed) return V(std::in_place_type<Box<D>>, std::forward<T>(alt));
  else return V(std::in_place_type<D>, std::forward<T>(alt));
}
template <typename T, bool Boxed, typename V>
auto* get(V& v) {
  if constexpr (Boxed) {
    auto* b = std::get_if<Box<T>>(&v);
    return b ? &**b : nullptr;
  } else {
    return std::get_if<T>(&v);
  }
}
}  // namespace boxed_alt

struct Expr;
struct Stmt;
struct ObjKey;

using StmtList = std::vector<Stmt>;
using ExprList = std::vector<Expr>;

// An expression. The alternatives are in the declaration order of the tree's
// variant numbers 0 to 31 (`Expr::Variant::index()`).
struct Expr {
  struct Number { double value; };
  struct BigIntLit { Int128 value; };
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
  // `default_value`: the lowering of a pattern element's default
  // (`v === undefined ? cons : v`), whose anonymous function or class in `cons`
  // takes the name of the binding or target it is stored in.
  struct Conditional { Box<Expr> test; Box<Expr> cons; Box<Expr> alt; bool default_value = false; };
  struct Call { Box<Expr> callee; ExprList args; };
  struct IterArr { Box<Expr> expr; };
  struct Member { Box<Expr> object; std::string property; };
  struct Index { Box<Expr> object; Box<Expr> index; };
  struct AssignMember { Box<Expr> object; std::string property; Box<Expr> value; };
  struct AssignIndex { Box<Expr> object; Box<Expr> index; Box<Expr> value; };
  struct Array { ExprList items; };
  struct Object { std::vector<std::pair<ObjKey, Expr>> props; };
  // `name`: the name a function expression is written with (`function f() {}`),
  // which no binding or key it is stored under replaces; empty when anonymous.
  struct Function {
    std::vector<std::string> params; StmtList body; bool is_async; bool is_arrow; bool strict = false;
    std::string name = {};
  };
  struct Generator { std::vector<std::string> params; StmtList body; bool is_async; bool strict = false; std::string name = {}; };
  struct Yield { std::optional<Box<Expr>> arg; bool delegate; };
  struct New { Box<Expr> callee; ExprList args; };
  struct Await { Box<Expr> expr; };
  struct Update { std::string op; bool prefix; Box<Expr> target; };
  struct Spread { Box<Expr> expr; };
  struct OptionalMember { Box<Expr> object; std::string property; };
  struct OptionalIndex { Box<Expr> object; Box<Expr> index; };
  struct OptionalCall { Box<Expr> callee; ExprList args; };

  // The payloads larger than a pointer and a string are boxed, so that an
  // expression is 48 bytes instead of 72 (the tree holds millions of them for a
  // large script; the common identifiers, members and calls stay inline);
  // `is`, `as` and `unbox` hide the boxes.
  using Variant =
      std::variant<Number, BigIntLit, Seq, Box<RegexLit>, Str, Bool, Null, Undefined, Ident, Unary, Box<Binary>,
                   Box<Logical>, Assign, Conditional, Call, IterArr, Member, Index, Box<AssignMember>, AssignIndex,
                   Array, Object, Box<Function>, Box<Generator>, Yield, New, Await, Box<Update>, Spread,
                   OptionalMember, OptionalIndex, OptionalCall>;
  Variant node;

  template <typename T>
  static constexpr bool BOXED = std::is_same_v<T, RegexLit> || std::is_same_v<T, Function> ||
                                std::is_same_v<T, Generator> || std::is_same_v<T, Binary> ||
                                std::is_same_v<T, Logical> || std::is_same_v<T, AssignMember> ||
                                std::is_same_v<T, Update>;

  template <typename T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, Expr>)
  Expr(T&& alt) : node(boxed_alt::wrap<Variant, BOXED<std::remove_cvref_t<T>>>(std::forward<T>(alt))) {}  // NOLINT
  Expr(const Expr&) = default;
  Expr(Expr&&) noexcept = default;
  Expr& operator=(const Expr&) = default;
  Expr& operator=(Expr&&) noexcept = default;

  template <typename T>
  bool is() const { return as<T>() != nullptr; }
  template <typename T>
  T* as() { return boxed_alt::get<T, BOXED<T>>(node); }
  template <typename T>
  const T* as() const { return boxed_alt::get<T, BOXED<T>>(node); }
};
static_assert(sizeof(Expr) == 48);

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
  // `strict`: a class part, strict whatever the code around it (a function's own
  // directive and the code it is nested in are seen by the compiler).
  // `annex_b`: a plain function declared in a block of sloppy code that also
  // binds a var of the enclosing function or script, set to the function when
  // the declaration is evaluated (parser::mark_block_functions).
  struct FunctionDecl {
    std::string name; std::vector<std::string> params; StmtList body; bool is_async; bool strict = false;
    bool annex_b = false;
  };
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

  // The payloads larger than one expression are boxed to keep a statement
  // small (the tree holds a line marker before every statement); `is`, `as`
  // and `unbox` hide the boxes.
  using Variant = std::variant<Labeled, Box<VarDecl>, VarSeq, ExprStmt, Block, Box<If>, Box<While>, Box<DoWhile>,
                               Box<For>, Box<FunctionDecl>, Box<GeneratorDecl>, Box<Import>, Export, ExportAll,
                               Box<Switch>, Box<Return>, Break, Continue, Throw, Box<With>, Box<Try>, Debugger, Line,
                               Empty>;
  Variant node;

  template <typename T>
  static constexpr bool BOXED =
      std::is_same_v<T, VarDecl> || std::is_same_v<T, For> || std::is_same_v<T, FunctionDecl> ||
      std::is_same_v<T, GeneratorDecl> || std::is_same_v<T, Switch> || std::is_same_v<T, Try> ||
      std::is_same_v<T, If> || std::is_same_v<T, While> || std::is_same_v<T, DoWhile> || std::is_same_v<T, Import> ||
      std::is_same_v<T, Return> || std::is_same_v<T, With>;

  template <typename T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, Stmt>)
  Stmt(T&& alt) : node(boxed_alt::wrap<Variant, BOXED<std::remove_cvref_t<T>>>(std::forward<T>(alt))) {}  // NOLINT
  Stmt(const Stmt&) = default;
  Stmt(Stmt&&) noexcept = default;
  Stmt& operator=(const Stmt&) = default;
  Stmt& operator=(Stmt&&) noexcept = default;

  template <typename T>
  bool is() const { return as<T>() != nullptr; }
  template <typename T>
  T* as() { return boxed_alt::get<T, BOXED<T>>(node); }
  template <typename T>
  const T* as() const { return boxed_alt::get<T, BOXED<T>>(node); }
};
static_assert(sizeof(Stmt) == 56);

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
