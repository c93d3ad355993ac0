// Early errors of declarations, found by one walk over the finished tree: a name
// declared twice with let or const in one scope, a let or const name that a
// function declaration of the same scope also declares, a var (anywhere below,
// outside nested functions) that shares a name with a let, const or block-level
// function of an enclosing block, a let or const of a function body that repeats
// a parameter name, and a let or const of a catch block that repeats its parameter.
#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "parser_internal.h"

namespace core_js::parser {

namespace {

using Names = std::vector<std::string_view>;

// Compares by content in a linear scan. Names holds views, so the tree or parameter list they
// point into must outlive the list.
bool contains(const Names& names, std::string_view n) { return std::find(names.begin(), names.end(), n) != names.end(); }

// One instance serves one check. scope_lists tests the names a scope declares itself, then the
// vars below it, and then hands each statement to walk, which comes back to scope for nested
// blocks and functions. The walk goes into expressions too, because a function expression can hold
// scopes of its own.
class DeclarationCheck {
 public:
  // The result: unset means no error was found. The first error stays, and once it is set
  // scope_lists, walk and expr return at once, so the order of the checks decides which message
  // the user sees.
  std::optional<std::string> error;

 private:
  Names labels_;  // the labels around the statement walked, in this function

 public:

  // A scope: a block, a switch's clauses, a function body or the program.
  // `outer_names` are parameter (or catch parameter) names that a let or const
  // of this list may not repeat.
  void scope(const StmtList& list, bool function_top, const Names& outer_names = {}) {
    scope_lists({&list}, function_top, outer_names);
  }

  // Treats all the lists as one scope. The scope's own names are checked first, then the vars
  // below it, then the nested scopes, so an outer conflict is reported before one deeper inside.
  void scope_lists(const std::vector<const StmtList*>& lists, bool function_top, const Names& outer_names) {
    if (error) return;
    Names lexical, functions, special_functions;
    // Names from all lists are gathered before anything is compared, so a function in a later
    // switch clause still conflicts with a let in an earlier one.
    for (const StmtList* list : lists)
      for (const Stmt& s : *list) collect_direct(s, lexical, functions, special_functions);
    // In a block two function declarations may share a name only when both are
    // plain functions (as browsers allow); an async function or a generator
    // repeats no name of its block.
    if (!function_top) {
      // A special name is in `functions` as well, so it counts at least 1 there, and 2 or more
      // means another function repeats it. For `{ async function f() {} function f() {} }`,
      // `functions` is [f, f] and `special_functions` is [f], so the count is 2 and f fails.
      for (std::string_view name : special_functions)
        if (std::count(functions.begin(), functions.end(), name) > 1) fail(name);
    }
    // Each name is compared only with those after it, so it does not match itself and a pair is
    // found at its first member: for [a, b, a], a at index 0 meets a at index 2.
    for (std::size_t i = 0; i < lexical.size() && !error; ++i) {
      if (contains(functions, lexical[i]) || contains(outer_names, lexical[i]) ||
          std::find(lexical.begin() + static_cast<std::ptrdiff_t>(i) + 1, lexical.end(), lexical[i]) != lexical.end())
        fail(lexical[i]);
    }
    // Block-level functions are lexical; those of a function body or the program are vars.
    Names blocked = lexical;
    // This is why `{ function f() {} var f; }` is an error in a block, while the same two
    // declarations directly in a function body pass.
    if (!function_top) blocked.insert(blocked.end(), functions.begin(), functions.end());
    // The search covers everything below this scope, not just its direct statements. A var deep
    // inside is therefore tested against each enclosing block in turn, as in `{ let a; { var a; }
    // }`, where the outer block finds the conflict. Without blocked names the extra pass over the
    // subtree is skipped.
    if (!blocked.empty()) {
      for (const StmtList* list : lists)
        for (const Stmt& s : *list) check_vars(s, blocked);
    }
    // Nested scopes come last; if a check above failed, walk returns without doing anything.
    for (const StmtList* list : lists)
      for (const Stmt& s : *list) walk(s);
  }

 private:
  // Keeps an earlier error. ProgramDeclarations::finish builds the same text, so the wording must
  // be changed in both places.
  void fail(std::string_view name) {
    if (!error) error = "Identifier '" + std::string(name) + "' has already been declared";
  }

  // `special` gets the names of async functions and generators (also in `functions`).
  static void collect_direct(const Stmt& s, Names& lexical, Names& functions, Names& special) {
    // Goes down only into VarSeq, whose items belong to the same scope. Declarations inside
    // blocks, loops and branches belong to other scopes and are collected when walk reaches those.
    if (const auto* v = s.as<Stmt::VarDecl>()) {
      // A var is left out here because it may sit at any depth; each_var finds those.
      if (v->kind == "let" || v->kind == "const") lexical.push_back(v->name);
    } else if (const auto* seq = s.as<Stmt::VarSeq>()) {
      for (const Stmt& item : seq->items) collect_direct(item, lexical, functions, special);
    } else if (const auto* f = s.as<Stmt::FunctionDecl>()) {
      functions.push_back(f->name);
      if (f->is_async) special.push_back(f->name);
    } else if (const auto* g = s.as<Stmt::GeneratorDecl>()) {
      functions.push_back(g->name);
      special.push_back(g->name);
    }
  }

  // The var declarations under `s` (not inside nested functions) against `blocked`.
  void check_vars(const Stmt& s, const Names& blocked) {
    // Names the var in the error, whichever enclosing declaration it collides with.
    each_var(s, [&](std::string_view name) {
      if (contains(blocked, name)) fail(name);
    });
  }

  // Calls `f` with the name of every var declaration under `s`, nested
  // functions excepted.
  template <typename F>
  static void each_var(const Stmt& s, const F& f) {
    // Follows the statements that can hold other statements. Function and generator declarations
    // have no branch, which is what keeps their vars out, and expressions are not entered because
    // a var inside one can only be in a function body. A new statement kind with a body needs a
    // branch here, or its vars go unnoticed.
    if (const auto* v = s.as<Stmt::VarDecl>()) {
      if (v->kind == "var") f(std::string_view(v->name));
    } else if (const auto* seq = s.as<Stmt::VarSeq>()) {
      for (const Stmt& item : seq->items) each_var(item, f);
    } else if (const auto* b = s.as<Stmt::Block>()) {
      for (const Stmt& item : b->items) each_var(item, f);
    } else if (const auto* i = s.as<Stmt::If>()) {
      each_var(*i->cons, f);
      if (i->alt) each_var(**i->alt, f);
    } else if (const auto* w = s.as<Stmt::While>()) {
      each_var(*w->body, f);
    } else if (const auto* d = s.as<Stmt::DoWhile>()) {
      each_var(*d->body, f);
    } else if (const auto* fr = s.as<Stmt::For>()) {
      // The init can itself be a declaration: the i of `for (var i = 0;;)` belongs to the
      // enclosing function and has to be reported.
      if (fr->init) each_var(**fr->init, f);
      each_var(*fr->body, f);
    } else if (const auto* l = s.as<Stmt::Labeled>()) {
      each_var(*l->body, f);
    } else if (const auto* wi = s.as<Stmt::With>()) {
      each_var(*wi->body, f);
    } else if (const auto* sw = s.as<Stmt::Switch>()) {
      // `clause.first` is the case's test expression and can declare nothing, so just the clause's
      // statements are searched.
      for (const auto& clause : sw->clauses)
        for (const Stmt& item : clause.second) each_var(item, f);
    } else if (const auto* t = s.as<Stmt::Try>()) {
      // The catch parameter is not a var and is not reported; scope gets it separately as an outer
      // name.
      for (const Stmt& item : t->block) each_var(item, f);
      if (t->catch_block)
        for (const Stmt& item : *t->catch_block) each_var(item, f);
      if (t->finally_block)
        for (const Stmt& item : *t->finally_block) each_var(item, f);
    }
  }

 public:
  // One top-level statement of a program checked on its own (the scopes nested
  // in it), its names kept for the checks of the whole program.
  void top_statement(const Stmt& s, ProgramNames& names) {
    // The views live only as long as the statement, which parse_program_each moves to its sink
    // right after this check, so the names are copied into `names` as strings.
    Names lexical, functions, special;
    collect_direct(s, lexical, functions, special);
    for (std::string_view n : lexical) names.lexical.emplace_back(n);
    for (std::string_view n : functions) names.functions.emplace_back(n);
    // The vars are only recorded, not compared, since a let that conflicts with them may come in a
    // later statement.
    each_var(s, [&](std::string_view n) { names.vars.emplace_back(n); });
    // Walks the statement instead of opening a scope for it, because the program's own scope is
    // complete only when the last statement has been seen.
    walk(s);
  }

 private:

  // Entry for declarations, generators and function expressions alike, arrow functions included.
  void function(const std::vector<std::string>& params, const StmtList& body) {
    // Labels do not reach into a function.
    Names outer_labels;
    // The swap leaves `labels_` empty for the body, so in `a: while (x) { (function () { break a;
    // })(); }` the break finds no label a and is an error.
    outer_labels.swap(labels_);
    function_scope(params, body);
    // Puts the outer labels back, since statements after the function may still name them. Errors
    // are stored and not thrown, so this line is reached after a failure too.
    labels_.swap(outer_labels);
  }

  void function_scope(const std::vector<std::string>& params, const StmtList& body) {
    Names names;
    for (const std::string& p : params) {
      std::string_view n = p;
      // A rest parameter is stored with a marker before its name. The length 6 must be given
      // because the marker starts with a zero byte: read as a C string it would be empty, every
      // name would match, and six characters would be cut from ordinary names. With it, the 10
      // bytes "\0rest:args" become "args".
      if (n.starts_with(std::string_view("\0rest:", 6))) n.remove_prefix(6);
      names.push_back(n);
    }
    // The parameter names are compared with the body's let and const names only, so `function f(a)
    // { let a; }` fails while `function f(a) { var a; }` passes.
    scope(body, true, names);
  }

  // Looks for nested scopes, functions and labels below one statement. It does not record what the
  // statement itself declares; the caller has done that with collect_direct.
  void walk(const Stmt& s) {
    if (error) return;
    std::visit(
        [&](const auto& raw) {
          // The branches below are chosen at compile time by the unboxed type. A kind that matches
          // none compiles to nothing, without a warning, so a new statement kind that holds code
          // must be added here by hand.
          const auto& v = ast::unbox(raw);
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, Stmt::Labeled>) {
            // The label is on the stack only while its body is walked, so a break after the
            // labeled statement no longer finds it.
            labels_.push_back(v.label);
            walk(*v.body);
            labels_.pop_back();
          } else if constexpr (std::is_same_v<T, Stmt::Break> || std::is_same_v<T, Stmt::Continue>) {
            // A break or continue names a label of a statement around it in the same function.
            if (v.label && !contains(labels_, *v.label) && !error) error = "Undefined label '" + *v.label + "'";
          } else if constexpr (std::is_same_v<T, Stmt::VarDecl>) {
            // An initializer matters here only for what is inside it, such as a function
            // expression with its own scopes.
            if (v.init) expr(*v.init);
          } else if constexpr (std::is_same_v<T, Stmt::VarSeq>) {
            for (const Stmt& item : v.items) walk(item);
          } else if constexpr (std::is_same_v<T, Stmt::ExprStmt>) {
            expr(v.expr);
          } else if constexpr (std::is_same_v<T, Stmt::Block>) {
            scope(v.items, false);
          } else if constexpr (std::is_same_v<T, Stmt::If>) {
            expr(v.test);
            walk(*v.cons);
            if (v.alt) walk(**v.alt);
          } else if constexpr (std::is_same_v<T, Stmt::While>) {
            expr(v.test);
            walk(*v.body);
          } else if constexpr (std::is_same_v<T, Stmt::DoWhile>) {
            walk(*v.body);
            expr(v.test);
          } else if constexpr (std::is_same_v<T, Stmt::For>) {
            // The init is walked for nested code and its names do not join the body's scope, so
            // `for (let i = 0;;) { let i; }` passes.
            if (v.init) walk(**v.init);
            if (v.test) expr(*v.test);
            if (v.update) expr(*v.update);
            walk(*v.body);
          } else if constexpr (std::is_same_v<T, Stmt::FunctionDecl> || std::is_same_v<T, Stmt::GeneratorDecl>) {
            function(v.params, v.body);
          } else if constexpr (std::is_same_v<T, Stmt::Export>) {
            if (v.decl) walk(**v.decl);
          } else if constexpr (std::is_same_v<T, Stmt::Switch>) {
            expr(v.disc);
            // The clauses are collected first so that they can be checked as one scope: `case 1:
            // let a; case 2: let a;` gives two lists, lexical names [a, a], and an error.
            std::vector<const StmtList*> lists;
            for (const auto& clause : v.clauses) {
              if (clause.first) expr(*clause.first);
              lists.push_back(&clause.second);
            }
            scope_lists(lists, false, {});
          } else if constexpr (std::is_same_v<T, Stmt::Return>) {
            if (v.arg) expr(*v.arg);
          } else if constexpr (std::is_same_v<T, Stmt::Throw>) {
            expr(v.arg);
          } else if constexpr (std::is_same_v<T, Stmt::With>) {
            expr(v.object);
            walk(*v.body);
          } else if constexpr (std::is_same_v<T, Stmt::Try>) {
            scope(v.block, false);
            if (v.catch_block) {
              // Passed as an outer name, the parameter stops a let or const of the catch block but
              // not a var: `catch (e) { var e; }` is accepted.
              Names param;
              if (v.catch_param) param.push_back(*v.catch_param);
              scope(*v.catch_block, false, param);
            }
            if (v.finally_block) scope(*v.finally_block, false);
          }
        },
        s.node);
  }

  void exprs(const ast::ExprList& list) {
    for (const Expr& e : list) expr(e);
  }

  // An expression declares nothing in the scope around it. The descent is there to reach function
  // bodies, so names and literals need no branch, but an expression kind with operands does.
  void expr(const Expr& e) {
    if (error) return;
    std::visit(
        [&](const auto& raw) {
          const auto& v = ast::unbox(raw);
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, Expr::Seq> || std::is_same_v<T, Expr::Array>) {
            exprs(v.items);
          } else if constexpr (std::is_same_v<T, Expr::Unary> || std::is_same_v<T, Expr::IterArr> ||
                               std::is_same_v<T, Expr::Await> || std::is_same_v<T, Expr::Spread>) {
            expr(*v.expr);
          } else if constexpr (std::is_same_v<T, Expr::Assign>) {
            // The target is a plain name without code to check, so only the value is followed.
            expr(*v.value);
          } else if constexpr (std::is_same_v<T, Expr::Update>) {
            expr(*v.target);
          } else if constexpr (std::is_same_v<T, Expr::Member> || std::is_same_v<T, Expr::OptionalMember>) {
            expr(*v.object);
          } else if constexpr (std::is_same_v<T, Expr::Binary> || std::is_same_v<T, Expr::Logical>) {
            expr(*v.left);
            expr(*v.right);
          } else if constexpr (std::is_same_v<T, Expr::AssignMember>) {
            expr(*v.object);
            expr(*v.value);
          } else if constexpr (std::is_same_v<T, Expr::Conditional>) {
            expr(*v.test);
            expr(*v.cons);
            expr(*v.alt);
          } else if constexpr (std::is_same_v<T, Expr::AssignIndex>) {
            expr(*v.object);
            expr(*v.index);
            expr(*v.value);
          } else if constexpr (std::is_same_v<T, Expr::Call> || std::is_same_v<T, Expr::New> ||
                               std::is_same_v<T, Expr::OptionalCall>) {
            expr(*v.callee);
            exprs(v.args);
          } else if constexpr (std::is_same_v<T, Expr::Index> || std::is_same_v<T, Expr::OptionalIndex>) {
            expr(*v.object);
            expr(*v.index);
          } else if constexpr (std::is_same_v<T, Expr::Object>) {
            for (const auto& [key, value] : v.props) {
              // A computed key such as `[(function () { ... })()]` is an expression and can hold a
              // function as well; other keys carry no code to walk.
              if (const auto* c = key.template as<ast::ObjKey::Computed>()) expr(*c->expr);
              expr(value);
            }
          } else if constexpr (std::is_same_v<T, Expr::Function> || std::is_same_v<T, Expr::Generator>) {
            function(v.params, v.body);
          } else if constexpr (std::is_same_v<T, Expr::Yield>) {
            if (v.arg) expr(**v.arg);
          }
        },
        e.node);
  }
};

// Finds a use of `super(...)`, `arguments` or `eval(...)` in code that shares the function
// context of where the walk starts: arrow functions are entered, other
// functions (and so the lowered bodies of nested classes) are not.
class UseFinder {
 public:
  explicit UseFinder(CodeUse what) : what_(what) {}

  // Stops at the first hit; an empty list gives false.
  bool list(const StmtList& items) {
    return std::any_of(items.begin(), items.end(), [&](const Stmt& s) { return stmt(s); });
  }

  bool exprs(const ast::ExprList& items) {
    return std::any_of(items.begin(), items.end(), [&](const Expr& e) { return expr(e); });
  }

  // Each branch joins its parts with `||`, so the search ends as soon as one part contains the
  // use.
  bool stmt(const Stmt& s) {
    return std::visit(
        [&](const auto& raw) -> bool {
          const auto& v = ast::unbox(raw);
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, Stmt::Labeled>) {
            return stmt(*v.body);
          } else if constexpr (std::is_same_v<T, Stmt::VarDecl>) {
            return v.init && expr(*v.init);
          } else if constexpr (std::is_same_v<T, Stmt::VarSeq> || std::is_same_v<T, Stmt::Block>) {
            return list(v.items);
          } else if constexpr (std::is_same_v<T, Stmt::ExprStmt>) {
            return expr(v.expr);
          } else if constexpr (std::is_same_v<T, Stmt::If>) {
            return expr(v.test) || stmt(*v.cons) || (v.alt && stmt(**v.alt));
          } else if constexpr (std::is_same_v<T, Stmt::While>) {
            return expr(v.test) || stmt(*v.body);
          } else if constexpr (std::is_same_v<T, Stmt::DoWhile>) {
            return stmt(*v.body) || expr(v.test);
          } else if constexpr (std::is_same_v<T, Stmt::For>) {
            return (v.init && stmt(**v.init)) || (v.test && expr(*v.test)) || (v.update && expr(*v.update)) ||
                   stmt(*v.body);
          } else if constexpr (std::is_same_v<T, Stmt::Switch>) {
            if (expr(v.disc)) return true;
            for (const auto& clause : v.clauses)
              if ((clause.first && expr(*clause.first)) || list(clause.second)) return true;
            return false;
          } else if constexpr (std::is_same_v<T, Stmt::Return>) {
            return v.arg && expr(*v.arg);
          } else if constexpr (std::is_same_v<T, Stmt::Throw>) {
            return expr(v.arg);
          } else if constexpr (std::is_same_v<T, Stmt::With>) {
            return expr(v.object) || stmt(*v.body);
          } else if constexpr (std::is_same_v<T, Stmt::Try>) {
            return list(v.block) || (v.catch_block && list(*v.catch_block)) ||
                   (v.finally_block && list(*v.finally_block));
          } else {
            return false;  // function and generator declarations, and statements without code
          }
        },
        s.node);
  }

  bool expr(const Expr& e) {
    return std::visit(
        [&](const auto& raw) -> bool {
          const auto& v = ast::unbox(raw);
          using T = std::decay_t<decltype(v)>;
          // `arguments` and `__newtarget__` count wherever they are read as a name. `super` and
          // `eval` count only as the callee of a call, which is tested further down.
          if constexpr (std::is_same_v<T, Expr::Ident>) {
            return (what_ == CodeUse::Arguments && v.name == "arguments") ||
                   (what_ == CodeUse::NewTarget && v.name == "__newtarget__");
          } else if constexpr (std::is_same_v<T, Expr::Seq> || std::is_same_v<T, Expr::Array>) {
            return exprs(v.items);
          } else if constexpr (std::is_same_v<T, Expr::Unary> || std::is_same_v<T, Expr::IterArr> ||
                               std::is_same_v<T, Expr::Await> || std::is_same_v<T, Expr::Spread>) {
            return expr(*v.expr);
          } else if constexpr (std::is_same_v<T, Expr::Assign>) {
            // An assignment stores its target as a name and not as an Ident node, so `arguments =
            // x` would be missed without this test.
            return (what_ == CodeUse::Arguments && v.name == "arguments") || expr(*v.value);
          } else if constexpr (std::is_same_v<T, Expr::Update>) {
            return expr(*v.target);
          } else if constexpr (std::is_same_v<T, Expr::Member> || std::is_same_v<T, Expr::OptionalMember>) {
            return expr(*v.object);
          } else if constexpr (std::is_same_v<T, Expr::Binary> || std::is_same_v<T, Expr::Logical>) {
            return expr(*v.left) || expr(*v.right);
          } else if constexpr (std::is_same_v<T, Expr::AssignMember>) {
            return expr(*v.object) || expr(*v.value);
          } else if constexpr (std::is_same_v<T, Expr::Conditional>) {
            return expr(*v.test) || expr(*v.cons) || expr(*v.alt);
          } else if constexpr (std::is_same_v<T, Expr::AssignIndex>) {
            return expr(*v.object) || expr(*v.index) || expr(*v.value);
          } else if constexpr (std::is_same_v<T, Expr::Call> || std::is_same_v<T, Expr::OptionalCall>) {
            // `eval?.(x)` counts as a use of eval, but super is matched only in a plain call. A
            // callee of another name falls through to the search of callee and arguments, so
            // `f(eval(x))` is still found.
            if (const auto* id = v.callee->template as<Expr::Ident>();
                id && ((what_ == CodeUse::SuperCall && std::is_same_v<T, Expr::Call> && id->name == "super") ||
                       (what_ == CodeUse::DirectEval && id->name == "eval")))
              return true;
            return expr(*v.callee) || exprs(v.args);
          } else if constexpr (std::is_same_v<T, Expr::New>) {
            // `new eval(x)` is not a direct eval, so the callee's name gets no test of its own
            // here.
            return expr(*v.callee) || exprs(v.args);
          } else if constexpr (std::is_same_v<T, Expr::Index> || std::is_same_v<T, Expr::OptionalIndex>) {
            return expr(*v.object) || expr(*v.index);
          } else if constexpr (std::is_same_v<T, Expr::Object>) {
            for (const auto& [key, value] : v.props) {
              if (const auto* c = key.template as<ast::ObjKey::Computed>(); c && expr(*c->expr)) return true;
              if (expr(value)) return true;
            }
            return false;
          } else if constexpr (std::is_same_v<T, Expr::Function>) {
            // An arrow function takes `arguments` and `super` from the code around it, so a use in
            // its body belongs to the outer function. Any other function has its own and ends the
            // search.
            return v.is_arrow && list(v.body);
          } else if constexpr (std::is_same_v<T, Expr::Yield>) {
            return v.arg && expr(**v.arg);
          } else {
            return false;  // literals, generators
          }
        },
        e.node);
  }

 private:
  CodeUse what_;
};

// Collects the names code refers to (reads, writes, updates). With
// `enter_functions` false the bodies of functions and generators are skipped,
// except a function expression called where it stands (`(function () {...})()`),
// whose body runs there.
class NameRefs {
 public:
  // `out` is added to and not cleared, so several walks can share one set. It receives views into
  // the tree, which must stay in place while the set is used.
  NameRefs(std::unordered_set<std::string_view>& out, bool enter_functions)
      : out_(out), enter_functions_(enter_functions) {}

  void list(const StmtList& items) {
    for (const Stmt& s : items) stmt(s);
  }

  // A declared name is not a reference: `let a = b` adds b but not a. Scopes are ignored, so a
  // function's own local counts like an outer variable of the same name and the set can hold more
  // names than the code really takes from outside.
  void stmt(const Stmt& s) {
    std::visit(
        [&](const auto& raw) {
          const auto& v = ast::unbox(raw);
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, Stmt::Labeled>) {
            stmt(*v.body);
          } else if constexpr (std::is_same_v<T, Stmt::VarDecl>) {
            if (v.init) expr(*v.init);
          } else if constexpr (std::is_same_v<T, Stmt::VarSeq> || std::is_same_v<T, Stmt::Block>) {
            list(v.items);
          } else if constexpr (std::is_same_v<T, Stmt::ExprStmt>) {
            expr(v.expr);
          } else if constexpr (std::is_same_v<T, Stmt::If>) {
            expr(v.test);
            stmt(*v.cons);
            if (v.alt) stmt(**v.alt);
          } else if constexpr (std::is_same_v<T, Stmt::While>) {
            expr(v.test);
            stmt(*v.body);
          } else if constexpr (std::is_same_v<T, Stmt::DoWhile>) {
            stmt(*v.body);
            expr(v.test);
          } else if constexpr (std::is_same_v<T, Stmt::For>) {
            if (v.init) stmt(**v.init);
            if (v.test) expr(*v.test);
            if (v.update) expr(*v.update);
            stmt(*v.body);
          } else if constexpr (std::is_same_v<T, Stmt::FunctionDecl> || std::is_same_v<T, Stmt::GeneratorDecl>) {
            if (enter_functions_) list(v.body);
          } else if constexpr (std::is_same_v<T, Stmt::Export>) {
            if (v.decl) stmt(**v.decl);
            // An export list refers to its local names, so for `export { a as b }` it is a that is
            // added.
            for (const auto& [exported, local] : v.names) out_.insert(local);
          } else if constexpr (std::is_same_v<T, Stmt::Switch>) {
            expr(v.disc);
            for (const auto& clause : v.clauses) {
              if (clause.first) expr(*clause.first);
              list(clause.second);
            }
          } else if constexpr (std::is_same_v<T, Stmt::Return>) {
            if (v.arg) expr(*v.arg);
          } else if constexpr (std::is_same_v<T, Stmt::Throw>) {
            expr(v.arg);
          } else if constexpr (std::is_same_v<T, Stmt::With>) {
            expr(v.object);
            stmt(*v.body);
          } else if constexpr (std::is_same_v<T, Stmt::Try>) {
            list(v.block);
            if (v.catch_block) list(*v.catch_block);
            if (v.finally_block) list(*v.finally_block);
          }
        },
        s.node);
  }

  void exprs(const ast::ExprList& items) {
    for (const Expr& e : items) expr(e);
  }

  void expr(const Expr& e) {
    std::visit(
        [&](const auto& raw) {
          const auto& v = ast::unbox(raw);
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, Expr::Ident>) {
            out_.insert(v.name);
          } else if constexpr (std::is_same_v<T, Expr::Seq> || std::is_same_v<T, Expr::Array>) {
            exprs(v.items);
          } else if constexpr (std::is_same_v<T, Expr::Unary> || std::is_same_v<T, Expr::IterArr> ||
                               std::is_same_v<T, Expr::Await> || std::is_same_v<T, Expr::Spread>) {
            expr(*v.expr);
          } else if constexpr (std::is_same_v<T, Expr::Assign>) {
            // Writing counts like reading, because assigning to a let before its declaration has
            // run is an error as well.
            out_.insert(v.name);
            expr(*v.value);
          } else if constexpr (std::is_same_v<T, Expr::Update>) {
            expr(*v.target);
          } else if constexpr (std::is_same_v<T, Expr::Member> || std::is_same_v<T, Expr::OptionalMember>) {
            expr(*v.object);
          } else if constexpr (std::is_same_v<T, Expr::Binary> || std::is_same_v<T, Expr::Logical>) {
            expr(*v.left);
            expr(*v.right);
          } else if constexpr (std::is_same_v<T, Expr::AssignMember>) {
            expr(*v.object);
            expr(*v.value);
          } else if constexpr (std::is_same_v<T, Expr::Conditional>) {
            expr(*v.test);
            expr(*v.cons);
            expr(*v.alt);
          } else if constexpr (std::is_same_v<T, Expr::AssignIndex>) {
            expr(*v.object);
            expr(*v.index);
            expr(*v.value);
          } else if constexpr (std::is_same_v<T, Expr::Call> || std::is_same_v<T, Expr::New> ||
                               std::is_same_v<T, Expr::OptionalCall>) {
            // With functions skipped, `(function () { return a; })()` still adds a. The setting
            // stays in force inside that body, so a function that it merely creates is skipped
            // again. When functions are entered, the else branch reaches the same body through
            // expr.
            if (const auto* f = v.callee->template as<Expr::Function>(); f && !enter_functions_) list(f->body);
            else expr(*v.callee);
            exprs(v.args);
          } else if constexpr (std::is_same_v<T, Expr::Index> || std::is_same_v<T, Expr::OptionalIndex>) {
            expr(*v.object);
            expr(*v.index);
          } else if constexpr (std::is_same_v<T, Expr::Object>) {
            for (const auto& [key, value] : v.props) {
              if (const auto* c = key.template as<ast::ObjKey::Computed>()) expr(*c->expr);
              expr(value);
            }
          } else if constexpr (std::is_same_v<T, Expr::Function> || std::is_same_v<T, Expr::Generator>) {
            if (enter_functions_) list(v.body);
          } else if constexpr (std::is_same_v<T, Expr::Yield>) {
            if (v.arg) expr(**v.arg);
          }
        },
        e.node);
  }

 private:
  std::unordered_set<std::string_view>& out_;
  bool enter_functions_;
};

// Replaces each VarSeq, nested or exported, by its single declarations in source order, so that
// `let a = 1, b = a` is handled as a and then b. An export of one declaration stays an Export
// node. The pointers lead into `list`, which must not change while they are used.
void flatten_top(const StmtList& list, std::vector<const Stmt*>& out) {
  for (const Stmt& s : list) {
    if (const auto* seq = s.as<Stmt::VarSeq>()) flatten_top(seq->items, out);
    else if (const auto* ex = s.as<Stmt::Export>(); ex && ex->decl && (*ex->decl)->is<Stmt::VarSeq>())
      flatten_top((*ex->decl)->as<Stmt::VarSeq>()->items, out);
    else out.push_back(&s);
  }
}

}  // namespace

// True when evaluating `e` itself touches `name`: for x, `x + 1` and `(() => x)()` give true,
// while `() => x` and `o.x` give false.
bool names_directly(const Expr& e, std::string_view name) {
  std::unordered_set<std::string_view> names;
  NameRefs(names, false).expr(e);
  return names.contains(name);
}

// Returns, in source order, the let-like names of the list that code may touch before their
// declaration has finished. Statements are taken in order while `reached` grows, and a name
// already in it at its own declaration is early. Since NameRefs ignores shadowing and whether a
// function is really called, a name can be listed that no early code touches.
std::vector<std::string> lexicals_reached_early(const StmtList& list) {
  std::vector<const Stmt*> items;
  flatten_top(list, items);
  // Looks through an export to its declaration and accepts every kind but var; for anything else
  // it gives null.
  auto lexical_of = [](const Stmt& s) -> const Stmt::VarDecl* {
    const auto* ex = s.as<Stmt::Export>();
    const Stmt& inner = ex && ex->decl ? **ex->decl : s;
    const auto* d = inner.as<Stmt::VarDecl>();
    return d && d->kind != "var" ? d : nullptr;
  };
  // Without such a declaration there is nothing to report, so the sets below are not built.
  bool any = false;
  for (const Stmt* s : items) any = any || lexical_of(*s);
  if (!any) return {};
  // The scope's function declarations, by name.
  std::unordered_map<std::string_view, const StmtList*> functions;
  for (const Stmt* s : items) {
    if (const auto* f = s->as<Stmt::FunctionDecl>()) functions.emplace(f->name, &f->body);
    else if (const auto* g = s->as<Stmt::GeneratorDecl>()) functions.emplace(g->name, &g->body);
  }
  std::unordered_set<std::string_view> reached;  // names code run so far may touch
  std::unordered_set<std::string_view> expanded;  // function declarations taken in
  // Takes in the bodies of the scope's function declarations that reached code names.
  auto expand = [&] {
    // Repeats until nothing new is named, since one body can lead to another. If f calls g and g
    // reads a, then from {f} the first round adds g, the second adds a and the third finds no new
    // body. `expanded` takes each name once, so functions that call each other do not keep the
    // loop going.
    bool grew = true;
    while (grew) {
      grew = false;
      std::vector<const StmtList*> bodies;
      for (const auto& [name, body] : functions)
        if (reached.contains(name) && expanded.insert(name).second) bodies.push_back(body);
      for (const StmtList* body : bodies) {
        NameRefs(reached, true).list(*body);
        grew = true;
      }
    }
  };
  std::vector<std::string> early;
  for (const Stmt* s : items) {
    // Declaring a function runs none of its body; expand takes the body in once some code names
    // the function.
    if (s->is<Stmt::FunctionDecl>() || s->is<Stmt::GeneratorDecl>()) continue;
    if (const Stmt::VarDecl* d = lexical_of(*s)) {
      // The names the initializer touches while it is evaluated, kept apart from the functions it
      // only creates. `let a = a + 1` makes a early, whereas `let f = () => f()` does not make f
      // early.
      std::unordered_set<std::string_view> own;
      if (d->init) NameRefs(own, false).expr(*d->init);
      reached.insert(own.begin(), own.end());
      // Must come before the test below: in `let a = f(); function f() { return a; }` the
      // initializer names only f, and a is reached through the body of f.
      expand();
      if (reached.contains(d->name)) early.push_back(d->name);
      // Now the bodies of functions made by the initializer are added too, since later statements
      // may call them. In `let f = () => b; f(); let b = 1;` this is what makes b early.
      if (d->init) NameRefs(reached, true).expr(*d->init);
    } else {
      NameRefs(reached, true).stmt(*s);
    }
    expand();
  }
  return early;
}

// A function expression that is not an arrow gives false when passed itself, because the search
// does not enter it. To search such a function, pass its body to the overload below.
bool code_uses(const Expr& e, CodeUse what) { return UseFinder(what).expr(e); }
bool code_uses(const StmtList& body, CodeUse what) { return UseFinder(what).list(body); }

// Checks a complete program tree in one go. parse_program_each, which gives its statements away
// one by one, uses ProgramDeclarations instead.
std::optional<std::string> declaration_error(const StmtList& program) {
  DeclarationCheck check;
  check.scope(program, true);
  return check.error;
}

// Call once for each statement, in source order and before it is moved away. Each call uses a
// fresh check, and top_statement records the names before it walks, so the lists stay complete
// even after an error inside some statement.
void ProgramDeclarations::add(const Stmt& s) {
  DeclarationCheck check;
  check.top_statement(s, names_);
  // Keeps the error of the earliest statement. It is not returned yet, because finish puts
  // conflicts in the program's own scope first.
  if (!inner_error_) inner_error_ = std::move(check.error);
}

// The checks of the program's own scope, as DeclarationCheck::scope_lists makes
// them for a function top, before those inside the statements: a let or const
// repeated or shared with a function declaration, then a var anywhere outside
// functions that shares a let or const name.
std::optional<std::string> ProgramDeclarations::finish() {
  auto fail = [](const std::string& name) { return "Identifier '" + name + "' has already been declared"; };
  // Every conflict tested here involves a let or const, so without one only the inner error can
  // remain.
  if (!names_.lexical.empty()) {
    std::unordered_map<std::string_view, std::size_t> counts;
    // The keys are views into `names_.lexical`, which must not change until the function returns.
    for (const std::string& n : names_.lexical) ++counts[n];
    const std::unordered_set<std::string_view> functions(names_.functions.begin(), names_.functions.end());
    // Goes through the names in source order, so the first one in conflict is reported: for [a, b,
    // b] the counts are a 1 and b 2, and b fails. Two functions, or a function and a var, may
    // share a name at this level.
    for (const std::string& n : names_.lexical)
      if (functions.contains(n) || counts[n] > 1) return fail(n);
    // `names_.vars` also holds vars from nested blocks, so `let x; { var x; }` is caught here.
    for (const std::string& n : names_.vars)
      if (counts.contains(n)) return fail(n);
  }
  return inner_error_;
}

}  // namespace core_js::parser
