// Class lowering: a constructor function that installs the instance fields on
// `this`; methods and accessors go on the class's prototype (static ones on the
// class) through __class_member, not enumerable; __class_proto links the
// prototype to the heritage's prototype and the class to the heritage. The
// derived constructor calls the heritage with the instance as `this` and keeps
// the constructor chain; `super` reads the parent of the member's home object.
// Private names (#x) are kept under internal keys ("__#x__").
#include <algorithm>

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

// A derived constructor's `return value` statements (outside nested functions)
// go through __derived_return, which lets an object or undefined pass and
// throws the TypeError of any other value.
void check_returns(StmtList& list);
void check_returns(Stmt& s) {
  if (auto* r = s.as<Stmt::Return>()) {
    if (r->arg) {
      std::vector<Expr> args;
      args.push_back(std::move(*r->arg));
      r->arg = call_of("__derived_return", std::move(args));
    }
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
  TRY(StmtList body, generator_aware_body(is_generator));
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
        args.push_back(this_ident());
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
  const Stmt chain_setup = Stmt::ExprStmt{Expr::AssignMember{
      this_ident(), "__ctorchain__",
      Expr::Logical{"||", Expr::Member{this_ident(), "__ctorchain__"}, Expr::Array{{}}}}};
  auto chain_push = [&] {
    std::vector<Expr> args;
    args.push_back(heritage);
    return Stmt{Stmt::ExprStmt{
        Expr::Call{Expr::Member{Expr::Member{this_ident(), "__ctorchain__"}, "push"}, std::move(args)}}};
  };
  auto base_call = [&](const char* method, std::vector<Expr> rest) {
    std::vector<Expr> args;
    args.push_back(this_ident());
    for (Expr& a : rest) args.push_back(std::move(a));
    return Stmt{Stmt::ExprStmt{Expr::Call{Expr::Member{heritage, method}, std::move(args)}}};
  };
  auto super_call_args = [](Expr& e) -> std::vector<Expr>* {
    auto* call = e.as<Expr::Call>();
    if (!call) return nullptr;
    const auto* callee = call->callee->as<Expr::Ident>();
    return callee && callee->name == "super" ? &call->args : nullptr;
  };

  StmtList out;
  bool seen = false;
  for (Stmt& s : explicit_body) {
    auto* es = s.as<Stmt::ExprStmt>();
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
    if (seen) {
      // A second super(): the heritage runs again, then the ReferenceError of a
      // `this` bound twice.
      out.push_back(base_call("call", std::move(*args)));
      out.push_back(Stmt::ExprStmt{call_of("__super_again", {})});
      continue;
    }
    out.push_back(base_call("call", std::move(*args)));
    out.push_back(chain_setup);
    out.push_back(chain_push());
    for (const Stmt& i : instance) out.push_back(i);
    if (rest) out.push_back(std::move(*rest));
    seen = true;
  }
  if (seen) {
    check_returns(out);
    parts.ctor_body = std::move(out);
    return;
  }
  StmtList body;
  if (has_ctor) {
    body.push_back(base_call("call", {}));
  } else {
    std::vector<Expr> args;
    args.push_back(ast::ident("arguments"));
    body.push_back(base_call("apply", std::move(args)));
  }
  body.push_back(chain_setup);
  body.push_back(chain_push());
  for (Stmt& i : instance) body.push_back(std::move(i));
  for (Stmt& b : out) body.push_back(std::move(b));
  check_returns(body);
  parts.ctor_body = std::move(body);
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
