// Array, object and template literals, with the object literal's home object for
// `super` and the template lowerings to concatenation or a tag call.
#include <algorithm>

#include "core_js/front/super_desugar.h"
#include "parser_internal.h"

namespace core_js::parser {

namespace {

// The key text of an object-literal key token, or nothing.
std::optional<std::string> property_key(const Token& t) {
  if (const auto text = name_text(t)) return std::string(*text);
  // A numeric key becomes text too, so the callers compare and store one kind of key, a string.
  if (const auto* n = t.as<Token::Number>()) return plain_number_text(n->value);
  return std::nullopt;
}

// Picks the values whose bodies object_literal rewrites for `super`. An arrow has no `super` of
// its own, so it does not count.
bool is_plain_function(const Expr& e) {
  const auto* f = e.as<Expr::Function>();
  return f && !f->is_arrow;
}

}  // namespace

// The caller has already consumed "[". A comma where an item should start is a hole and is stored
// as Undefined, which emit_assign_pattern later skips: `[a,,b]` gives three items, `[a,]` gives
// one.
Result<Expr> Parser::array_literal() {
  TRY_VOID(enter());
  DepthGuard guard(*this);
  std::vector<Expr> items;
  while (!is_punct("]")) {
    if (eat_punct(",")) {
      items.push_back(Expr::Undefined{});
      continue;
    }
    if (eat_punct("...")) {
      TRY(Expr e, expression(0));
      items.push_back(Expr::Spread{std::move(e)});
    } else {
      TRY(Expr e, expression(0));
      items.push_back(std::move(e));
    }
    if (!eat_punct(",")) break;
  }
  TRY_VOID(expect_punct(']'));
  return Expr::Array{std::move(items)};
}

// Starts after the "{" has been consumed and collects the properties in source order. The checks
// that need the whole literal, repeated `__proto__` and use of `super`, wait until the closing
// brace has been read.
Result<Expr> Parser::object_literal() {
  TRY_VOID(enter());
  DepthGuard guard(*this);
  std::vector<std::pair<ast::ObjKey, Expr>> props;
  int proto_setters = 0;
  // Reads a method from just after its "(", which the caller has eaten. The parameters' prologue
  // is placed ahead of the parsed body.
  auto method = [this](bool is_generator, bool is_async) -> Result<Expr> {
    TRY_VOID(enter());
    DepthGuard guard(*this);
    TRY(ParamList params, params_of(is_generator, true));
    TRY_VOID(expect_punct('{'));
    TRY(StmtList body, generator_aware_body(is_generator, params));
    body = with_prologue(std::move(params.prologue), std::move(body), is_generator);
    if (is_generator) return Expr::Generator{std::move(params.params), std::move(body), is_async};
    return Expr::Function{std::move(params.params), std::move(body), is_async, false};
  };
  auto accessor = [this]() -> Result<Expr> {
    TRY_VOID(enter());
    DepthGuard guard(*this);
    TRY(ParamList params, param_list(true));
    TRY_VOID(expect_punct('{'));
    TRY(StmtList body, generator_aware_body(false, params));
    return Expr::Function{std::move(params.params), with_prologue(std::move(params.prologue), std::move(body)), false,
                          false};
  };
  while (!is_punct("}")) {
    bool is_async = false;
    // `async` is a modifier unless the next token shows that it is the key itself, as in `{async:
    // 1}`, `{async}` or `{async() {}}`.
    if (is_keyword("async") && !is_one_char_punct(peek_at(1), {"(", ",", ":", "}"})) {
      ++pos;
      is_async = true;
    }
    const bool is_generator = eat_punct("*");
    if (eat_punct("...")) {
      TRY(Expr e, expression(0));
      props.emplace_back(ast::ObjKey::Spread{}, std::move(e));
    } else if (eat_punct("[")) {
      TRY(Expr k, expression(0));
      TRY_VOID(expect_punct(']'));
      if (eat_punct("(")) {
        TRY(Expr v, method(is_generator, is_async));
        props.emplace_back(ast::ObjKey::Computed{std::move(k)}, std::move(v));
      } else {
        TRY_VOID(expect_punct(':'));
        TRY(Expr v, expression(0));
        props.emplace_back(ast::ObjKey::Computed{std::move(k)}, std::move(v));
      }
    } else {
      const Token& t = peek();
      ++pos;
      auto key = property_key(t);
      if (!key) return fail("expected property key, got " + lexer::debug_text(t));
      // The same look-ahead as for `async`: `{get: 1}`, `{get}` and `{get() {}}` have a property
      // named get, while `{get x() {}}` has an accessor.
      if ((*key == "get" || *key == "set") && !is_one_char_punct(peek(), {"(", ":", ",", "}"})) {
        const std::string prefix = "__" + *key + "_";
        if (eat_punct("[")) {
          TRY(Expr k, expression(0));
          TRY_VOID(expect_punct(']'));
          TRY_VOID(expect_punct('('));
          TRY(Expr v, accessor());
          std::vector<Expr> key_arg;
          key_arg.push_back(std::move(k));
          // The name of a computed accessor is known only at run time, so the prefix is joined
          // there: `get [k]() {}` gets the key `"__get_" + __accessor_key(k)`.
          Expr key_text = Expr::Call{ast::ident("__accessor_key"), std::move(key_arg)};
          props.emplace_back(ast::ObjKey::Computed{Expr::Binary{"+", ast::str(prefix), std::move(key_text)}},
                             std::move(v));
        } else {
          const Token& name_token = peek();
          ++pos;
          auto name = property_key(name_token);
          if (!name) return fail("expected accessor name, got " + lexer::debug_text(name_token));
          TRY_VOID(expect_punct('('));
          TRY(Expr v, accessor());
          props.emplace_back(ast::ObjKey::Static{prefix + *name}, std::move(v));
          // An accessor of a literal is enumerable: its "__enum_" marker goes with it.
          std::string marker = "__enum_" + *name;
          // A getter and setter of one name share a marker: `{get x() {}, set x(v) {}}` yields
          // __get_x, __enum_x and __set_x.
          const bool marked = std::any_of(props.begin(), props.end(), [&](const auto& p) {
            const auto* k = p.first.template as<ast::ObjKey::Static>();
            return k && k->name == marker;
          });
          if (!marked) props.emplace_back(ast::ObjKey::Static{std::move(marker)}, Expr::Bool{true});
        }
      } else if (eat_punct("(")) {
        TRY(Expr v, method(is_generator, is_async));
        props.emplace_back(ast::ObjKey::Static{std::move(*key)}, std::move(v));
      } else if (!is_punct(":") && !shorthand_name_allowed(t, strict)) {
        // Without a ":" the key doubles as a variable name, both in `{a}` and in `{a = 1}`, so
        // this test stands ahead of those two branches.
        return fail("unexpected " + lexer::debug_text(t) + " as a shorthand property");
      } else if (eat_punct("=")) {
        // `{a = 1}` is kept as key a with the value `a = 1`, the same shape as `{a: a = 1}`.
        // assign_target later splits it into a target and a default.
        TRY(Expr d, expression(2));
        Expr v = Expr::Assign{*key, std::move(d)};
        props.emplace_back(ast::ObjKey::Static{std::move(*key)}, std::move(v));
      } else if (eat_punct(":")) {
        // Counts just the `__proto__: v` form; computed, shorthand and method forms take other
        // branches.
        if (*key == "__proto__") ++proto_setters;
        TRY(Expr v, expression(0));
        props.emplace_back(ast::ObjKey::Static{std::move(*key)}, std::move(v));
      } else {
        Expr v = ast::ident(*key);
        props.emplace_back(ast::ObjKey::Static{std::move(*key)}, std::move(v));
      }
    }
    if (!eat_punct(",")) break;
  }
  TRY_VOID(expect_punct('}'));
  // `__proto__: v` sets the prototype and may appear once; an assignment
  // pattern (the literal followed by "=") may repeat it.
  if (proto_setters > 1 && !is_punct("=")) return fail("Duplicate __proto__ fields are not allowed in object literals");

  // Looks before changing anything, so that a literal without `super` stays a plain Object node
  // with no temporary.
  bool uses_super = false;
  for (const auto& [key, value] : props) {
    if (is_plain_function(value) && super_desugar::mentions_super(value.as<Expr::Function>()->body)) {
      uses_super = true;
      break;
    }
  }
  if (!uses_super) return Expr::Object{std::move(props)};
  // pos is now past the closing brace, so a literal nested in this one, which ended earlier in the
  // same tokens, gets a different number.
  const std::string temp = pos_name("__ol", pos);
  std::vector<Expr> args;
  args.push_back(ast::ident(temp));
  // An expression, not a value: the object that the temporary names exists only once the sequence
  // built below has run.
  const Expr home = Expr::Call{Expr::Member{ast::ident("Object"), "getPrototypeOf"}, std::move(args)};
  // The bodies must be rewritten while props still owns them; the Object node below takes them
  // over.
  for (auto& [key, value] : props) {
    if (!is_plain_function(value)) continue;
    for (Stmt& s : value.as<Expr::Function>()->body) super_desugar::rw_stmt(s, home);
  }
  std::vector<Expr> seq;
  // The result is `temp = {...}, temp`: the temporary is set before any method can be called, and
  // the sequence has the object as its value.
  seq.push_back(Expr::Assign{temp, Expr::Object{std::move(props)}});
  seq.push_back(ast::ident(temp));
  return Expr::Seq{std::move(seq)};
}

Result<Expr> Parser::substitution(const std::string& source) {
  TRY_VOID(enter());
  DepthGuard guard(*this);
  // The substitution's text is tokenized afresh and read by a parser of its own. Depth, stack
  // floor and strictness are handed over, so nesting limits and early errors carry on from the
  // enclosing code.
  Parser inner(lexer::tokenize_pos(source));
  inner.depth = depth;
  inner.stack_floor = stack_floor;
  inner.private_scopes = std::move(private_scopes);
  inner.strict = strict;
  inner.plain_use_strict = plain_use_strict;
  // A substitution is a whole Expression (commas included) and nothing after it.
  Result<Expr> parsed = inner.expression_seq();
  // The scopes were moved into the inner parser and must come back before the TRY below, which
  // returns early on a failed parse and would leave this parser without them.
  private_scopes = std::move(inner.private_scopes);
  TRY(Expr e, std::move(parsed));
  if (!inner.peek().is<Token::Eof>()) {
    return fail("expected '}' after template substitution, found " + lexer::debug_text(inner.peek()));
  }
  return e;
}

// Lowers the template to a left-leaning chain: `a${x}b` becomes `("a" + x) + "b"`. It relies on
// cooked holding one string more than subs.
Result<Expr> Parser::template_literal(const Token::Template& t) {
  // The "+" chain it becomes, and templates nested inside, each count.
  if (depth + 2 * t.subs.size() > MAX_NESTING || depth + t.nesting > MAX_NESTING) return fail("nesting too deep");
  // An untagged template may not hold an octal escape (`\01`, `\1`): only a
  // tagged one, whose raw strings keep it, may.
  for (const std::string& raw : t.raw) {
    for (std::size_t k = 0; k + 1 < raw.size(); ++k) {
      if (raw[k] != '\\') continue;
      const char d = raw[k + 1];
      // `\0` followed by no digit is allowed; `\01` and `\1` to `\9` are not.
      const bool octal = (d >= '1' && d <= '9') ||
                         (d == '0' && k + 2 < raw.size() && raw[k + 2] >= '0' && raw[k + 2] <= '9');
      if (octal) return fail("Octal escape sequences are not allowed in template strings");
      // Steps over the escaped character, so that in `\\1` the second backslash is not taken for
      // the start of an escape.
      ++k;
    }
  }
  // Starting from a string makes each "+" a concatenation: `${1}${2}` gives "12", not 3.
  Expr acc = ast::str(t.cooked[0]);
  for (std::size_t i = 0; i < t.subs.size(); ++i) {
    TRY(Expr e, substitution(t.subs[i]));
    acc = Expr::Binary{"+", std::move(acc), std::move(e)};
    acc = Expr::Binary{"+", std::move(acc), ast::str(t.cooked[i + 1])};
  }
  return acc;
}

// Lowers to a call whose first argument is the array of cooked strings with the raw ones as its
// `raw` property, followed by the substitutions in order. These are arguments and not a "+" chain,
// so their count does not add to the depth.
Result<Expr> Parser::tagged_template(Expr tag, const Token::Template& t) {
  if (depth + t.nesting > MAX_NESTING) return fail("nesting too deep");
  std::vector<Expr> cooked, raw;
  for (const std::string& c : t.cooked) cooked.push_back(ast::str(c));
  for (const std::string& r : t.raw) raw.push_back(ast::str(r));
  StmtList body;
  body.push_back(Stmt::ExprStmt{Expr::AssignMember{ast::ident("__tpl_q"), "raw", ast::ident("__tpl_r")}});
  body.push_back(Stmt::Return{ast::ident("__tpl_q")});
  std::vector<Expr> strings_args;
  strings_args.push_back(Expr::Array{std::move(cooked)});
  strings_args.push_back(Expr::Array{std::move(raw)});
  std::vector<Expr> args;
  // An immediately called function does the joining inside one expression: it gets both arrays,
  // sets `__tpl_q.raw = __tpl_r` and returns `__tpl_q`.
  args.push_back(Expr::Call{Expr::Function{{"__tpl_q", "__tpl_r"}, std::move(body), false, false},
                            std::move(strings_args)});
  for (const std::string& sub : t.subs) {
    TRY(Expr e, substitution(sub));
    args.push_back(std::move(e));
  }
  return Expr::Call{std::move(tag), std::move(args)};
}

}  // namespace core_js::parser
