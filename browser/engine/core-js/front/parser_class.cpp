// Class lowering: a constructor function that installs the instance fields on
// `this`; methods and accessors go on the class's prototype (static ones on the
// class) through __class_member, not enumerable; __class_proto links the
// prototype to the heritage's prototype and the class to the heritage. A
// derived constructor keeps `this` in a local that super() binds: a script
// heritage runs on the object `new` made, a built-in one constructs its own
// instance (an array, a map, an error...), which takes the class's prototype;
// `super` reads the parent of the member's home object.
// Private names (#x) are kept under internal keys ("__#x__").
#include <algorithm>
#include <functional>

#include "core_js/front/super_desugar.h"
#include "parser_internal.h"

namespace core_js::parser {

namespace {

Expr this_ident() { return ast::ident("this"); }

// Emits ("__static_block__", function () { member }) or the instance statement.
void store_computed(ClassParts& parts, StmtList& instance, bool is_static, Stmt member) {
  if (is_static) {
    StmtList body;
    body.push_back(std::move(member));
    parts.statics.emplace_back("__static_block__", Expr::Function{{}, std::move(body), false, false});
  } else {
    instance.push_back(std::move(member));
  }
}

Expr call_of(std::string_view callee, std::vector<Expr> args) {
  return Expr::Call{ast::ident(std::string(callee)), std::move(args)};
}

// A derived constructor's `return` statements (outside nested functions) go
// through __derived_return, which lets an object pass, gives the bound `this`
// for undefined and throws the TypeError of any other value.
void check_returns(StmtList& list);
void check_returns(Stmt& s) {
  if (auto* r = s.as<Stmt::Return>()) {
    std::vector<Expr> args;
    args.push_back(r->arg ? std::move(*r->arg) : Expr{Expr::Undefined{}});
    args.push_back(ast::ident("__this__"));
    r->arg = call_of("__derived_return", std::move(args));
  } else if (auto* b = s.as<Stmt::Block>()) {
    check_returns(b->items);
  } else if (auto* seq = s.as<Stmt::VarSeq>()) {
    check_returns(seq->items);
  } else if (auto* l = s.as<Stmt::Labeled>()) {
    check_returns(*l->body);
  } else if (auto* i = s.as<Stmt::If>()) {
    check_returns(*i->cons);
    if (i->alt) check_returns(**i->alt);
  } else if (auto* w = s.as<Stmt::While>()) {
    check_returns(*w->body);
  } else if (auto* d = s.as<Stmt::DoWhile>()) {
    check_returns(*d->body);
  } else if (auto* f = s.as<Stmt::For>()) {
    check_returns(*f->body);
  } else if (auto* wi = s.as<Stmt::With>()) {
    check_returns(*wi->body);
  } else if (auto* sw = s.as<Stmt::Switch>()) {
    for (auto& clause : sw->clauses) check_returns(clause.second);
  } else if (auto* t = s.as<Stmt::Try>()) {
    check_returns(t->block);
    if (t->catch_block) check_returns(*t->catch_block);
    if (t->finally_block) check_returns(*t->finally_block);
  }
}
void check_returns(StmtList& list) {
  for (Stmt& s : list) check_returns(s);
}

// Object.getPrototypeOf(of): what `super` stands for in a member whose home is `of`.
Expr home_parent(Expr of) {
  std::vector<Expr> args;
  args.push_back(std::move(of));
  return Expr::Call{Expr::Member{ast::ident("Object"), "getPrototypeOf"}, std::move(args)};
}

// A derived constructor's `this` is the local THIS_LOCAL: the uninitialised
// marker until super() binds it. REAL_THIS names the object `new` made while
// the constructor is lowered (it becomes `this` again when `this` is renamed).
const char* const THIS_LOCAL = "__this__";
const char* const REAL_THIS = "__real_this__";

// super(args): a script heritage runs on the object `new` made (an object it
// returns takes its place); a built-in one constructs its own instance, which
// takes the new class's prototype.
Expr super_construct(const Expr& heritage, std::vector<Expr> args) {
  std::vector<Expr> call_args;
  call_args.push_back(ast::ident(REAL_THIS));
  for (const Expr& a : args) call_args.push_back(a);
  std::vector<Expr> result_args;
  result_args.push_back(Expr::Call{Expr::Member{heritage, "call"}, std::move(call_args)});
  result_args.push_back(ast::ident(REAL_THIS));
  std::vector<Expr> adopt_args;
  adopt_args.push_back(Expr::New{heritage, std::move(args)});
  adopt_args.push_back(ast::ident(REAL_THIS));
  std::vector<Expr> test_args;
  test_args.push_back(heritage);
  return Expr::Conditional{call_of("__super_is_script", std::move(test_args)),
                           call_of("__super_result", std::move(result_args)),
                           call_of("__super_adopt", std::move(adopt_args))};
}

// (this.__ctorchain__ = this.__ctorchain__ || []).push(heritage): the chain
// list is pushed to even where the instance keeps no such member (a regexp).
StmtList derived_chain_setup(const Expr& heritage) {
  StmtList out;
  Expr chain = Expr::AssignMember{this_ident(), "__ctorchain__",
                                  Expr::Logical{"||", Expr::Member{this_ident(), "__ctorchain__"}, Expr::Array{{}}}};
  std::vector<Expr> args;
  args.push_back(heritage);
  out.push_back(Stmt::ExprStmt{Expr::Call{Expr::Member{std::move(chain), "push"}, std::move(args)}});
  return out;
}

// Visits the expressions of a tree that share its function's `this` (arrow
// functions included, other functions not), parents first; a visit that
// answers true has handled the node and its children.
using ExprVisit = std::function<bool(Expr&)>;
void lexical_walk(Expr& e, const ExprVisit& f);
void lexical_walk(Stmt& s, const ExprVisit& f);
void lexical_walk(StmtList& list, const ExprVisit& f) {
  for (Stmt& s : list) lexical_walk(s, f);
}
void lexical_walk(std::vector<Expr>& list, const ExprVisit& f) {
  for (Expr& e : list) lexical_walk(e, f);
}
void lexical_walk(Expr& e, const ExprVisit& f) {
  if (f(e)) return;
  std::visit(
      [&](auto& raw) {
        auto& v = ast::unbox(raw);
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Expr::Seq> || std::is_same_v<T, Expr::Array>) {
          lexical_walk(v.items, f);
        } else if constexpr (std::is_same_v<T, Expr::Unary> || std::is_same_v<T, Expr::IterArr> ||
                             std::is_same_v<T, Expr::Await> || std::is_same_v<T, Expr::Spread>) {
          lexical_walk(*v.expr, f);
        } else if constexpr (std::is_same_v<T, Expr::Assign>) {
          lexical_walk(*v.value, f);
        } else if constexpr (std::is_same_v<T, Expr::Update>) {
          lexical_walk(*v.target, f);
        } else if constexpr (std::is_same_v<T, Expr::Member> || std::is_same_v<T, Expr::OptionalMember>) {
          lexical_walk(*v.object, f);
        } else if constexpr (std::is_same_v<T, Expr::Binary> || std::is_same_v<T, Expr::Logical>) {
          lexical_walk(*v.left, f);
          lexical_walk(*v.right, f);
        } else if constexpr (std::is_same_v<T, Expr::AssignMember>) {
          lexical_walk(*v.object, f);
          lexical_walk(*v.value, f);
        } else if constexpr (std::is_same_v<T, Expr::Conditional>) {
          lexical_walk(*v.test, f);
          lexical_walk(*v.cons, f);
          lexical_walk(*v.alt, f);
        } else if constexpr (std::is_same_v<T, Expr::AssignIndex>) {
          lexical_walk(*v.object, f);
          lexical_walk(*v.index, f);
          lexical_walk(*v.value, f);
        } else if constexpr (std::is_same_v<T, Expr::Call> || std::is_same_v<T, Expr::New> ||
                             std::is_same_v<T, Expr::OptionalCall>) {
          lexical_walk(*v.callee, f);
          lexical_walk(v.args, f);
        } else if constexpr (std::is_same_v<T, Expr::Index> || std::is_same_v<T, Expr::OptionalIndex>) {
          lexical_walk(*v.object, f);
          lexical_walk(*v.index, f);
        } else if constexpr (std::is_same_v<T, Expr::Object>) {
          for (auto& [key, value] : v.props) {
            if (auto* c = key.template as<ast::ObjKey::Computed>()) lexical_walk(*c->expr, f);
            lexical_walk(value, f);
          }
        } else if constexpr (std::is_same_v<T, Expr::Function>) {
          if (v.is_arrow) lexical_walk(v.body, f);
        } else if constexpr (std::is_same_v<T, Expr::Yield>) {
          if (v.arg) lexical_walk(**v.arg, f);
        }
      },
      e.node);
}
void lexical_walk(Stmt& s, const ExprVisit& f) {
  std::visit(
      [&](auto& raw) {
        auto& v = ast::unbox(raw);
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Stmt::Labeled>) {
          lexical_walk(*v.body, f);
        } else if constexpr (std::is_same_v<T, Stmt::VarDecl>) {
          if (v.init) lexical_walk(*v.init, f);
        } else if constexpr (std::is_same_v<T, Stmt::VarSeq> || std::is_same_v<T, Stmt::Block>) {
          lexical_walk(v.items, f);
        } else if constexpr (std::is_same_v<T, Stmt::ExprStmt>) {
          lexical_walk(v.expr, f);
        } else if constexpr (std::is_same_v<T, Stmt::Throw>) {
          lexical_walk(v.arg, f);
        } else if constexpr (std::is_same_v<T, Stmt::Return>) {
          if (v.arg) lexical_walk(*v.arg, f);
        } else if constexpr (std::is_same_v<T, Stmt::If>) {
          lexical_walk(v.test, f);
          lexical_walk(*v.cons, f);
          if (v.alt) lexical_walk(**v.alt, f);
        } else if constexpr (std::is_same_v<T, Stmt::While>) {
          lexical_walk(v.test, f);
          lexical_walk(*v.body, f);
        } else if constexpr (std::is_same_v<T, Stmt::DoWhile>) {
          lexical_walk(*v.body, f);
          lexical_walk(v.test, f);
        } else if constexpr (std::is_same_v<T, Stmt::For>) {
          if (v.init) lexical_walk(**v.init, f);
          if (v.test) lexical_walk(*v.test, f);
          if (v.update) lexical_walk(*v.update, f);
          lexical_walk(*v.body, f);
        } else if constexpr (std::is_same_v<T, Stmt::Switch>) {
          lexical_walk(v.disc, f);
          for (auto& [test, body] : v.clauses) {
            if (test) lexical_walk(*test, f);
            lexical_walk(body, f);
          }
        } else if constexpr (std::is_same_v<T, Stmt::With>) {
          lexical_walk(v.object, f);
          lexical_walk(*v.body, f);
        } else if constexpr (std::is_same_v<T, Stmt::Try>) {
          lexical_walk(v.block, f);
          if (v.catch_block) lexical_walk(*v.catch_block, f);
          if (v.finally_block) lexical_walk(*v.finally_block, f);
        }
      },
      s.node);
}

// Renames `this` in a derived constructor's statements to the local (`checked`:
// through __derived_this, where super() may not have bound it yet) and the
// object `new` made back to `this`; a super() call inside an expression becomes
// the expression that binds the local and runs the chain set-up and the fields.
struct DerivedThis {
  const Expr& heritage;
  const StmtList& fields;
  bool checked = true;

  Expr local_read() const {
    if (!checked) return ast::ident(THIS_LOCAL);
    std::vector<Expr> args;
    args.push_back(ast::ident(THIS_LOCAL));
    return call_of("__derived_this", std::move(args));
  }

  bool operator()(Expr& e) const {
    if (auto* id = e.as<Expr::Ident>()) {
      if (id->name == "this") e = local_read();
      else if (id->name == REAL_THIS) id->name = "this";
      return true;
    }
    auto* call = e.as<Expr::Call>();
    const auto* callee = call ? call->callee->as<Expr::Ident>() : nullptr;
    if (!callee || callee->name != "super") return false;
    DerivedThis inner{heritage, fields, checked};
    lexical_walk(call->args, std::cref(inner));
    Expr construct = super_construct(heritage, std::move(call->args));
    lexical_walk(construct, std::cref(inner));  // the heritage and the new object
    std::vector<Expr> bind_args;
    bind_args.push_back(ast::ident(THIS_LOCAL));
    bind_args.push_back(std::move(construct));
    std::vector<Expr> items;
    items.push_back(Expr::Assign{THIS_LOCAL, call_of("__super_bind", std::move(bind_args))});
    // The chain set-up and the fields run in an arrow function, which shares the
    // constructor's `this`.
    StmtList after = derived_chain_setup(heritage);
    for (const Stmt& s : fields) after.push_back(s);
    DerivedThis bound{heritage, fields, false};
    lexical_walk(after, std::cref(bound));
    items.push_back(Expr::Call{Expr::Function{{}, std::move(after), false, true, true}, {}});
    items.push_back(ast::ident(THIS_LOCAL));
    e = Expr::Seq{std::move(items)};
    return true;
  }
};

// The statements that make the class N: its prototype set-up (and heritage
// link), its methods and accessors, then its static fields and blocks in source
// order. `super` in the constructor and the instance members reads the
// prototype's parent, in static members the class's.
void emit_members(StmtList& out, const std::string& name, ClassParts& parts) {
  const Expr instance_home = home_parent(Expr::Member{ast::ident(name), "prototype"});
  const Expr static_home = home_parent(ast::ident(name));
  std::vector<Expr> setup;
  setup.push_back(ast::ident(name));
  if (parts.heritage) setup.push_back(*parts.heritage);
  out.push_back(Stmt::ExprStmt{call_of("__class_proto", std::move(setup))});
  for (ClassMethod& m : parts.methods) {
    super_desugar::rw(m.value, m.is_static ? static_home : instance_home);
    std::vector<Expr> args;
    args.push_back(ast::ident(name));
    args.push_back(std::move(m.key));
    args.push_back(std::move(m.value));
    args.push_back(Expr::Number{static_cast<double>(m.kind + (m.is_static ? 4 : 0))});
    out.push_back(Stmt::ExprStmt{call_of("__class_member", std::move(args))});
  }
  for (auto& [key, value] : parts.statics) {
    super_desugar::rw(value, static_home);
    if (key == "__static_block__") {
      std::vector<Expr> args;
      args.push_back(ast::ident(name));
      out.push_back(Stmt::ExprStmt{Expr::Call{Expr::Member{std::move(value), "call"}, std::move(args)}});
    } else {
      out.push_back(Stmt::ExprStmt{Expr::AssignMember{ast::ident(name), key, std::move(value)}});
    }
  }
}

void rewrite_ctor_super(const std::string& name, ClassParts& parts) {
  const Expr home = home_parent(Expr::Member{ast::ident(name), "prototype"});
  for (Stmt& s : parts.ctor_body) super_desugar::rw_stmt(s, home);
  if (!parts.heritage) return;
  for (Stmt& s : parts.derived_fields) super_desugar::rw_stmt(s, home);
  DerivedThis rename{*parts.heritage, parts.derived_fields};
  for (std::size_t i = 0; i < parts.ctor_body.size(); ++i) {
    rename.checked = i < parts.this_bound_from;
    lexical_walk(parts.ctor_body[i], std::cref(rename));
  }
}

const char* const SUPER_CALL_ERROR = "'super' keyword unexpected here";
const char* const INITIALIZER_ARGUMENTS_ERROR =
    "'arguments' is not allowed in class field initializer or static initialization block";

bool is_private_name(const Token& t) {
  const auto* id = t.as<Token::Identifier>();
  return id && id->text.starts_with('#');
}

// The early errors of a field initializer or a static block: neither may call
// `super(...)` nor read `arguments`, also not inside an arrow function.
template <typename Code>
Result<void> check_initializer(const Code& code) {
  if (code_uses(code, CodeUse::SuperCall)) return fail(SUPER_CALL_ERROR);
  if (code_uses(code, CodeUse::Arguments)) return fail(INITIALIZER_ARGUMENTS_ERROR);
  return {};
}

// __define_field(this, key, value): a field is an own data property of the
// instance, made whatever setter of its name the prototype chain holds.
Stmt define_field(Expr key, Expr value) {
  std::vector<Expr> args;
  args.push_back(this_ident());
  args.push_back(std::move(key));
  args.push_back(std::move(value));
  return Stmt::ExprStmt{Expr::Call{ast::ident("__define_field"), std::move(args)}};
}

// Gives an anonymous function, arrow function, generator or class expression
// the name of the field it initializes (ECMAScript NamedEvaluation); a
// function written with a name, or any other expression, keeps what it has.
void name_anonymous_definition(Expr& value, const std::string& name) {
  if (auto* f = value.as<Expr::Function>()) {
    if (f->name.empty()) f->name = name;
  } else if (auto* g = value.as<Expr::Generator>()) {
    if (g->name.empty()) g->name = name;
  } else if (auto* call = value.as<Expr::Call>(); call && call->args.empty()) {
    // An anonymous class: a call of a function whose first statement binds the
    // constructor to a "__clsx" temporary.
    auto* wrapper = call->callee->as<Expr::Function>();
    auto* d = wrapper && !wrapper->is_arrow && !wrapper->body.empty() ? wrapper->body.front().as<Stmt::VarDecl>()
                                                                      : nullptr;
    auto* ctor = d && d->name.starts_with("__clsx") && d->init ? d->init->as<Expr::Function>() : nullptr;
    if (ctor && ctor->name.empty()) ctor->name = name;
  }
}

const StmtList* method_body(const Expr& value) {
  if (const auto* f = value.as<Expr::Function>()) return &f->body;
  if (const auto* g = value.as<Expr::Generator>()) return &g->body;
  return nullptr;
}

}  // namespace

void Parser::use_private_name(std::string_view name) {
  if (!private_scopes.empty()) private_scopes.back().used.emplace_back(name);
}

Result<Expr> Parser::method_value(bool is_generator, bool is_async) {
  TRY_VOID(enter());
  DepthGuard guard(*this);
  TRY(ParamList params, params_of(is_generator, true));
  TRY_VOID(expect_punct('{'));
  TRY(StmtList body, generator_aware_body(is_generator, params));
  body = with_prologue(std::move(params.prologue), std::move(body), is_generator);
  if (is_generator) return Expr::Generator{std::move(params.params), std::move(body), is_async, strict};
  return Expr::Function{std::move(params.params), std::move(body), is_async, false, strict};
}

Result<void> Parser::class_member(ClassParts& parts, StmtList& instance, StmtList& ctor_body, bool& has_ctor) {
  bool is_static = false;
  if (peek().is_word("static") && !is_one_char_punct(peek_at(1), {"(", ";", "="})) {
    ++pos;
    is_static = true;
    if (eat_punct("{")) {
      TRY(StmtList body, block_body());
      TRY_VOID(check_initializer(body));
      parts.statics.emplace_back("__static_block__", Expr::Function{{}, std::move(body), false, false, true});
      return {};
    }
  }
  bool is_async = false;
  if (is_keyword("async") && !is_one_char_punct(peek_at(1), {"(", ";", "="})) {
    ++pos;
    is_async = true;
  }
  const bool is_generator = eat_punct("*");

  if (eat_punct("[")) {
    TRY(Expr key, expression(0));
    TRY_VOID(expect_punct(']'));
    Expr value = Expr::Undefined{};
    bool computed_field = false;
    if (eat_punct("(")) {
      TRY(Expr v, method_value(is_generator, is_async));
      if (code_uses(*method_body(v), CodeUse::SuperCall)) return fail(SUPER_CALL_ERROR);
      value = std::move(v);
    } else {
      computed_field = true;
      if (eat_punct("=")) {
        TRY(Expr v, expression(0));
        TRY_VOID(check_initializer(v));
        value = std::move(v);
      }
      TRY_VOID(end_statement());
    }
    if (!computed_field) {
      parts.methods.push_back(ClassMethod{std::move(key), std::move(value), 0, is_static});
      return {};
    }
    store_computed(parts, instance, is_static, define_field(std::move(key), std::move(value)));
    return {};
  }

  const Token& key_token = peek();
  bool key_is_private = is_private_name(key_token);
  ++pos;
  std::string key;
  if (const auto text = name_text(key_token)) {
    key = *text;
  } else if (const auto* n = key_token.as<Token::Number>()) {
    key = plain_number_text(n->value);
  } else {
    return fail("expected class member name, got " + lexer::debug_text(key_token));
  }

  std::optional<std::string> accessor;
  if ((key == "get" || key == "set") && !is_one_char_punct(peek(), {"(", ";", "=", "}"})) {
    if (eat_punct("[")) {
      TRY(Expr k, expression(0));
      TRY_VOID(expect_punct(']'));
      TRY_VOID(expect_punct('('));
      TRY(Expr v, method_value(false, is_async));
      if (code_uses(*method_body(v), CodeUse::SuperCall)) return fail(SUPER_CALL_ERROR);
      parts.methods.push_back(
          ClassMethod{std::move(k), std::move(v), static_cast<std::uint8_t>(key == "get" ? 1 : 2), is_static});
      return {};
    }
    const Token& name_token = peek();
    ++pos;
    const auto name = name_text(name_token);
    if (!name) return fail("expected accessor name, got " + lexer::debug_text(name_token));
    accessor = key;
    key = *name;
    key_is_private = is_private_name(name_token);
  }

  Expr value = Expr::Undefined{};
  bool is_field = false;
  if (accessor || is_punct("(")) {
    TRY_VOID(expect_punct('('));
    TRY(Expr v, method_value(is_generator, is_async));
    value = std::move(v);
  } else {
    is_field = true;
    if (eat_punct("=")) {
      TRY(Expr v, expression(0));
      TRY_VOID(check_initializer(v));
      value = std::move(v);
    }
    TRY_VOID(end_statement());
    name_anonymous_definition(value, key);
  }

  const bool is_ctor = !is_static && !is_field && !key_is_private && key == "constructor";
  if (!is_field && !(is_ctor && parts.heritage) && code_uses(*method_body(value), CodeUse::SuperCall))
    return fail(SUPER_CALL_ERROR);
  if (key_is_private) {
    TRY_VOID(declare_private_name(key, accessor, is_static));
    key = "__" + key + "__";
  } else if (is_static && key == "prototype") {
    return fail("Classes may not have a static property named 'prototype'");
  } else if (is_field && key == "constructor") {
    return fail("Classes may not have a field named 'constructor'");
  }
  if (is_ctor) {
    if (accessor) return fail("Class constructor may not be an accessor");
    if (is_generator) return fail("Class constructor may not be a generator");
    if (is_async) return fail("Class constructor may not be an async method");
    if (has_ctor) return fail("A class may only have one constructor");
    has_ctor = true;
    if (auto* f = value.as<Expr::Function>()) {
      parts.ctor_params = std::move(f->params);
      ctor_body = std::move(f->body);
      // A base constructor runs as a plain call under super() and
      // Reflect.construct: its new.target is read from the object under
      // construction.
      if (code_uses(ctor_body, CodeUse::NewTarget)) {
        std::vector<Expr> args;
        // In a derived constructor `this` is unbound until super(); the
        // object `new` made is read instead.
        args.push_back(parts.heritage ? ast::ident(REAL_THIS) : this_ident());
        args.push_back(ast::ident("__newtarget__"));
        ctor_body.insert(ctor_body.begin(), Stmt{Stmt::VarDecl{"var", "__newtarget__", call_of("__class_new_target", std::move(args))}});
      }
    }
    return {};
  }
  if (!is_field) {
    const std::uint8_t kind = !accessor ? 0 : *accessor == "get" ? 1 : 2;
    parts.methods.push_back(ClassMethod{ast::str(std::move(key)), std::move(value), kind, is_static});
  } else if (is_static) {
    // A static field is defined with the class as `this` of its initializer.
    store_computed(parts, instance, true, define_field(ast::str(std::move(key)), std::move(value)));
  } else if (!key_is_private) {
    instance.push_back(define_field(ast::str(std::move(key)), std::move(value)));
  } else {
    instance.push_back(Stmt::ExprStmt{Expr::AssignMember{this_ident(), std::move(key), std::move(value)}});
  }
  return {};
}

void Parser::derived_ctor_body(ClassParts& parts, StmtList instance, StmtList explicit_body, bool has_ctor) {
  const Expr& heritage = *parts.heritage;
  auto super_call_args = [](Expr& e) -> std::vector<Expr>* {
    auto* call = e.as<Expr::Call>();
    if (!call) return nullptr;
    const auto* callee = call->callee->as<Expr::Ident>();
    return callee && callee->name == "super" ? &call->args : nullptr;
  };
  auto bind_this = [&](std::vector<Expr> args) {
    return Stmt{Stmt::ExprStmt{Expr::Assign{THIS_LOCAL, super_construct(heritage, std::move(args))}}};
  };

  StmtList out;
  out.push_back(Stmt::VarDecl{"var", THIS_LOCAL, call_of("__tdz_hole", {})});
  if (!has_ctor) {
    // The implicit constructor passes its arguments on.
    std::vector<Expr> args;
    args.push_back(Expr::Spread{ast::ident("arguments")});
    out.push_back(bind_this(std::move(args)));
    parts.this_bound_from = out.size();
    for (Stmt& s : derived_chain_setup(heritage)) out.push_back(std::move(s));
    for (Stmt& i : instance) out.push_back(std::move(i));
    out.push_back(Stmt::Return{ast::ident(THIS_LOCAL)});
    parts.ctor_body = std::move(out);
    return;
  }
  // The first statement-level super() binds `this` in place, followed by the
  // constructor chain and the fields; any other super() is an expression that
  // binds it (see rewrite_ctor_super).
  bool seen = false;
  for (Stmt& s : explicit_body) {
    auto* es = seen ? nullptr : s.as<Stmt::ExprStmt>();
    std::vector<Expr>* args = nullptr;
    std::optional<Stmt> rest;
    if (es) {
      if (auto* seq = es->expr.as<Expr::Seq>(); seq && !seq->items.empty() && super_call_args(seq->items[0])) {
        args = super_call_args(seq->items[0]);
        std::vector<Expr> remaining(std::make_move_iterator(seq->items.begin() + 1),
                                    std::make_move_iterator(seq->items.end()));
        if (remaining.size() == 1) rest = Stmt{Stmt::ExprStmt{std::move(remaining[0])}};
        else if (remaining.size() >= 2) rest = Stmt{Stmt::ExprStmt{Expr::Seq{std::move(remaining)}}};
      } else {
        args = super_call_args(es->expr);
      }
    }
    if (!args) {
      out.push_back(std::move(s));
      continue;
    }
    out.push_back(bind_this(std::move(*args)));
    parts.this_bound_from = out.size();
    for (Stmt& c : derived_chain_setup(heritage)) out.push_back(std::move(c));
    for (const Stmt& i : instance) out.push_back(i);
    if (rest) out.push_back(std::move(*rest));
    seen = true;
  }
  check_returns(out);
  // Falling off the end returns the bound `this` (a ReferenceError while unbound).
  std::vector<Expr> end_args;
  end_args.push_back(Expr::Undefined{});
  end_args.push_back(ast::ident(THIS_LOCAL));
  out.push_back(Stmt::Return{call_of("__derived_return", std::move(end_args))});
  parts.derived_fields = std::move(instance);
  parts.ctor_body = std::move(out);
}

Result<void> Parser::declare_private_name(const std::string& name, const std::optional<std::string>& accessor,
                                          bool is_static) {
  if (name == "#constructor") return fail("Classes may not have a private field named '#constructor'");
  std::uint8_t kind = is_static ? PRIVATE_STATIC : 0;
  if (accessor) kind |= *accessor == "get" ? PRIVATE_GETTER : PRIVATE_SETTER;
  auto& declared = private_scopes.back().declared;
  for (const auto& [other, other_kind] : declared) {
    if (other != name) continue;
    // Only a getter and a setter of the same placement may share a name.
    const std::uint8_t both = kind | other_kind;
    const bool accessor_pair = (both & (PRIVATE_GETTER | PRIVATE_SETTER)) == (PRIVATE_GETTER | PRIVATE_SETTER) &&
                               (kind & other_kind & (PRIVATE_GETTER | PRIVATE_SETTER)) == 0 &&
                               (kind & PRIVATE_STATIC) == (other_kind & PRIVATE_STATIC);
    if (!accessor_pair) return fail("Identifier '" + name + "' has already been declared");
  }
  declared.emplace_back(name, kind);
  return {};
}

// Leaves a class body: each private name it references and does not declare
// belongs to an enclosing class, or is an error when there is none.
Result<void> Parser::close_private_scope() {
  PrivateScope scope = std::move(private_scopes.back());
  private_scopes.pop_back();
  std::sort(scope.used.begin(), scope.used.end());
  scope.used.erase(std::unique(scope.used.begin(), scope.used.end()), scope.used.end());
  for (std::string& name : scope.used) {
    const bool declared = std::any_of(scope.declared.begin(), scope.declared.end(),
                                      [&](const auto& d) { return d.first == name; });
    if (declared) continue;
    if (private_scopes.empty()) return fail("Private field '" + name + "' must be declared in an enclosing class");
    private_scopes.back().used.push_back(std::move(name));
  }
  return {};
}

Result<ClassParts> Parser::parse_class() {
  TRY_VOID(enter());
  DepthGuard guard(*this);
  // All parts of a class are strict code.
  const bool saved_strict = strict;
  strict = true;
  Result<ClassParts> parts = class_parts();
  strict = saved_strict;
  return parts;
}

Result<ClassParts> Parser::class_parts() {
  ++pos;  // class
  ClassParts parts;
  if (peek().is<Token::Identifier>()) {
    TRY(std::string name, ident());
    parts.name = std::move(name);
  }
  if (is_keyword("extends")) {
    ++pos;
    TRY(Expr heritage, expression(26));
    // The class's own binding is uninitialised while its heritage runs: a use
    // of the name there throws the ReferenceError of such a use.
    if (parts.name && names_directly(heritage, *parts.name)) {
      std::vector<Expr> args;
      args.push_back(call_of("__tdz_hole", {}));
      args.push_back(ast::str(*parts.name));
      heritage = call_of("__tdz_check", std::move(args));
    }
    parts.heritage = std::move(heritage);
  }
  TRY_VOID(expect_punct('{'));
  StmtList instance, explicit_body;
  bool has_ctor = false;
  private_scopes.emplace_back();
  while (true) {
    if (eat_punct(";")) continue;
    if (eat_punct("}")) break;
    if (peek().is<Token::Eof>()) return fail("expected '}', found Eof");
    TRY_VOID(class_member(parts, instance, explicit_body, has_ctor));
  }
  TRY_VOID(close_private_scope());
  if (parts.heritage) {
    derived_ctor_body(parts, std::move(instance), std::move(explicit_body), has_ctor);
  } else {
    parts.ctor_body = std::move(instance);
    for (Stmt& s : explicit_body) parts.ctor_body.push_back(std::move(s));
  }
  return parts;
}

Result<Stmt> Parser::class_declaration(std::string_view anonymous_name) {
  TRY(ClassParts parts, parse_class());
  const std::string name = parts.name.value_or(std::string(anonymous_name));
  rewrite_ctor_super(name, parts);
  StmtList items;
  // A class declaration binds its name as let does: not hoisted, uninitialised
  // until the declaration runs.
  items.push_back(Stmt::VarDecl{
      "let", name, Expr::Function{std::move(parts.ctor_params), std::move(parts.ctor_body), false, false, true}});
  emit_members(items, name, parts);
  return Stmt::VarSeq{std::move(items)};
}

Result<Expr> Parser::class_expression() {
  TRY(ClassParts parts, parse_class());
  const std::string name = parts.name ? *parts.name : pos_name("__clsx", pos);
  rewrite_ctor_super(name, parts);
  Expr f = Expr::Function{std::move(parts.ctor_params), std::move(parts.ctor_body), false, false, true};
  StmtList body;
  body.push_back(Stmt::VarDecl{"var", name, std::move(f)});
  emit_members(body, name, parts);
  body.push_back(Stmt::Return{ast::ident(name)});
  return Expr::Call{Expr::Function{{}, std::move(body), false, false}, {}};
}

}  // namespace core_js::parser
