// Destructuring patterns: binding patterns read from the tokens into
// declarations, assignment patterns converted from array and object literals into
// assignments, and the look-aheads that tell patterns apart.
#include "parser_internal.h"

namespace core_js::parser {

namespace {

// keys are the properties already taken, which the rest object must leave out: `{a, ...r}` of o
// gives `__object_rest(o, ["a"])`. Both arguments are copied, so callers can go on adding to their
// list.
Expr object_rest_call(const Expr& source, const std::vector<Expr>& keys) {
  std::vector<Expr> args;
  args.push_back(source);
  args.push_back(Expr::Array{keys});
  return Expr::Call{ast::ident("__object_rest"), std::move(args)};
}

// The values from index `from` on: the rest in `[a, ...r]` becomes `source.slice(1)`.
Expr slice_call(const Expr& source, std::size_t from) {
  std::vector<Expr> args;
  args.push_back(ast::number(static_cast<double>(from)));
  return Expr::Call{Expr::Member{source, "slice"}, std::move(args)};
}

void append_all(StmtList& to, StmtList from) {
  for (Stmt& s : from) to.push_back(std::move(s));
}

}  // namespace

// The `take` of IterArr for an array pattern written as an expression: its
// element count and one, or 0 (every value) with a rest element.
std::uint32_t array_pattern_take(const Expr& pattern) {
  const auto* arr = pattern.as<Expr::Array>();
  if (!arr) return 0;
  for (const Expr& e : arr->items)
    if (e.is<Expr::Spread>()) return 0;
  // Holes are items too, so `[a, , b]` gives 4.
  return static_cast<std::uint32_t>(arr->items.size() + 1);
}

// Builds `value === undefined ? dflt : value`, so null does not bring in the default. The value
// stands in the tree twice: copied into the test, then moved into the last branch.
Expr Parser::pattern_with_default(Expr value, std::optional<Expr> dflt) {
  if (!dflt) return value;
  Expr test = Expr::Binary{"===", value, Expr::Undefined{}};
  return Expr::Conditional{std::move(test), std::move(*dflt), std::move(value), true};
}

// Reads a pattern, brackets included, into declarations that take their values from the variable
// named source. The initializer comes after the pattern in the text, so only that name is known
// here; the caller must place its declaration ahead of the returned ones.
Result<StmtList> Parser::parse_pattern(const std::string& kind, const std::string& source, bool is_object) {
  TRY_VOID(enter());
  DepthGuard guard(*this);
  StmtList out;
  if (!is_object) {
    TRY_VOID(expect_punct('['));
    std::size_t i = 0;
    std::size_t take = 0;  // a rest element reads every value
    while (true) {
      if (eat_punct(",")) {
        // A hole declares nothing but uses up an index: in `[, b]`, b reads index 1.
        ++i;
        continue;
      }
      if (is_punct("]")) {
        // Here i already counts the elements before the bracket, as in `[a,]`, which gives 2.
        // Without a trailing comma i is still the last element's index, hence the i + 2 below:
        // `[a, b]` gives 3. Both agree with array_pattern_take.
        take = i + 1;
        break;
      }
      if (eat_punct("...")) {
        Expr value = slice_call(ast::ident(source), i);
        if (is_punct("[") || is_punct("{")) {
          // Defaults are turned off for the nested pattern, so that a "=" after it is still there
          // for the check below to refuse.
          TRY(StmtList inner, bind_pattern_target(kind, std::move(value), false));
          append_all(out, std::move(inner));
        } else {
          TRY(std::string r, ident());
          out.push_back(Stmt::VarDecl{kind, std::move(r), std::move(value)});
        }
        if (is_punct("=")) return fail("a rest element may not have an initializer");
        // Leaves take at 0, and the "]" must come next, so `[...r, a]` fails.
        break;
      }
      TRY(StmtList inner, bind_pattern_target(kind, Expr::Index{ast::ident(source), ast::number(static_cast<double>(i))}));
      append_all(out, std::move(inner));
      if (!eat_punct(",")) {
        take = i + 2;
        break;
      }
      ++i;
    }
    TRY_VOID(expect_punct(']'));
    // Stored last, over whatever nested array patterns left there. A caller has to read it before
    // parsing an initializer, which may hold patterns of its own.
    last_pattern_take = static_cast<std::uint32_t>(take);
    return out;
  }
  TRY_VOID(expect_punct('{'));
  std::vector<Expr> keys;
  // An empty pattern still requires an object-coercible value: the rest step
  // with nothing to take checks it.
  if (is_punct("}"))
    out.push_back(Stmt::VarDecl{kind, pos_name("__empty", pos), object_rest_call(ast::ident(source), keys)});
  while (!is_punct("}")) {
    if (eat_punct("[")) {
      TRY(Expr e, expression(0));
      TRY_VOID(expect_punct(']'));
      TRY_VOID(expect_punct(':'));
      // Copied before the move below; a later rest element needs the key in its list.
      keys.push_back(e);
      TRY(StmtList inner, bind_pattern_target(kind, Expr::Index{ast::ident(source), std::move(e)}));
      append_all(out, std::move(inner));
    } else if (eat_punct("...")) {
      TRY(std::string r, ident());
      out.push_back(Stmt::VarDecl{kind, std::move(r), object_rest_call(ast::ident(source), keys)});
      // Nothing may follow a rest element: the loop ends without taking a comma, and "}" is
      // required.
      break;
    } else {
      const Token& t = peek();
      ++pos;
      std::string key;
      if (const auto text = name_text(t)) {
        key = *text;
      } else if (const auto* n = t.as<Token::Number>()) {
        key = plain_number_text(n->value);
      } else {
        return fail("expected property name in pattern, got " + lexer::debug_text(t));
      }
      keys.push_back(ast::str(key));
      // Built while key is still intact, since the shorthand branches move it into the
      // declaration: `{a = 1}` declares a from `source.a`, with 1 as its default.
      Expr value = Expr::Member{ast::ident(source), key};
      if (!is_punct(":") && !shorthand_name_allowed(t, strict)) {
        return fail("unexpected " + lexer::debug_text(t) + " as a shorthand property");
      }
      if (eat_punct(":")) {
        TRY(StmtList inner, bind_pattern_target(kind, std::move(value)));
        append_all(out, std::move(inner));
      } else if (eat_punct("=")) {
        TRY(Expr d, expression(2));
        out.push_back(Stmt::VarDecl{kind, std::move(key), pattern_with_default(std::move(value), std::move(d))});
      } else {
        out.push_back(Stmt::VarDecl{kind, std::move(key), std::move(value)});
      }
    }
    if (!eat_punct(",")) break;
  }
  TRY_VOID(expect_punct('}'));
  return out;
}

// Binds one element, a name or a nested pattern, to value. For `{a: {b} = {}}` a temporary takes
// `source.a` or its default, and b is then read from the temporary.
Result<StmtList> Parser::bind_pattern_target(const std::string& kind, Expr value, bool allow_default) {
  StmtList out;
  if (!is_punct("[") && !is_punct("{")) {
    TRY(std::string name, ident());
    std::optional<Expr> dflt;
    if (eat_punct("=")) {
      TRY(Expr d, expression(2));
      dflt = std::move(d);
    }
    out.push_back(Stmt::VarDecl{kind, std::move(name), pattern_with_default(std::move(value), std::move(dflt))});
    return out;
  }
  std::string temp = pos_name("__ds", pos);
  // The nested pattern is parsed before its default because it comes first in the text, but its
  // declarations are held back and emitted after the temporary's, which they read.
  TRY(StmtList inner, parse_pattern(kind, temp, is_punct("{")));
  std::optional<Expr> dflt;
  if (allow_default && eat_punct("=")) {
    TRY(Expr d, expression(2));
    dflt = std::move(d);
  }
  out.push_back(Stmt::VarDecl{kind, std::move(temp), pattern_with_default(std::move(value), std::move(dflt))});
  append_all(out, std::move(inner));
  return out;
}

// The counterpart of parse_pattern for a pattern that was first parsed as a literal. It appends
// assignments to out in source order. source is copied into each read, and assign_target passes
// the name of a temporary for it.
Result<void> Parser::emit_assign_pattern(const Expr& pattern, const Expr& source, std::vector<Expr>& out) {
  if (const auto* arr = pattern.as<Expr::Array>()) {
    for (std::size_t j = 0; j < arr->items.size(); ++j) {
      const Expr& e = arr->items[j];
      if (e.is<Expr::Undefined>()) continue;
      if (const auto* sp = e.as<Expr::Spread>()) {
        TRY_VOID(assign_target(*sp->expr, slice_call(source, j), out));
      } else {
        TRY_VOID(assign_target(e, Expr::Index{source, ast::number(static_cast<double>(j))}, out));
      }
    }
    return {};
  }
  const auto* obj = pattern.as<Expr::Object>();
  if (!obj) return fail("invalid destructuring target");
  std::vector<Expr> keys;
  // As in a binding pattern, the rest call with no keys makes `{}` check its value.
  if (obj->props.empty()) out.push_back(object_rest_call(source, keys));
  for (const auto& [key, value] : obj->props) {
    if (const auto* st = key.as<ast::ObjKey::Static>()) {
      keys.push_back(ast::str(st->name));
      TRY_VOID(assign_target(value, Expr::Member{source, st->name}, out));
    } else if (const auto* c = key.as<ast::ObjKey::Computed>()) {
      keys.push_back(*c->expr);
      TRY_VOID(assign_target(value, Expr::Index{source, *c->expr}, out));
    } else {
      // A rest property: keys now holds the properties before it, which are the ones to leave out.
      TRY_VOID(assign_target(value, object_rest_call(source, keys), out));
    }
  }
  return {};
}

Result<void> Parser::assign_target(Expr target, Expr value, std::vector<Expr>& out) {
  std::optional<Expr> dflt;
  // The literal parser read `a = 1` inside a pattern as an assignment, so it is split back into
  // target and default. The default is moved out first, because replacing target destroys the node
  // that a points into.
  if (auto* a = target.as<Expr::Assign>()) {
    dflt = std::move(*a->value);
    target = ast::ident(std::move(a->name));
  } else if (auto* am = target.as<Expr::AssignMember>()) {
    dflt = std::move(*am->value);
    target = Expr::Member{std::move(am->object), std::move(am->property)};
  } else if (auto* ai = target.as<Expr::AssignIndex>()) {
    dflt = std::move(*ai->value);
    target = Expr::Index{std::move(ai->object), std::move(ai->index)};
  }
  Expr v = pattern_with_default(std::move(value), std::move(dflt));
  if (auto* id = target.as<Expr::Ident>()) {
    out.push_back(Expr::Assign{std::move(id->name), std::move(v)});
  } else if (auto* m = target.as<Expr::Member>()) {
    out.push_back(Expr::AssignMember{std::move(m->object), std::move(m->property), std::move(v)});
  } else if (auto* ix = target.as<Expr::Index>()) {
    out.push_back(Expr::AssignIndex{std::move(ix->object), std::move(ix->index), std::move(v)});
  } else if (target.is<Expr::Array>() || target.is<Expr::Object>()) {
    // pos stands still while a parsed literal is converted, so the size of out tells the
    // temporaries apart. With one entry in out, the first part of `[[a], [b]]` takes _1 and adds
    // two entries, and the second takes _3.
    std::string temp = pos_name("__das", pos) + "_" + std::to_string(out.size());
    if (target.is<Expr::Array>()) v = iter_arr(std::move(v), array_pattern_take(target));
    // The temporary is assigned ahead of the nested assignments that read it.
    out.push_back(Expr::Assign{temp, std::move(v)});
    TRY_VOID(emit_assign_pattern(target, ast::ident(temp), out));
  } else {
    return fail("invalid destructuring assignment target");
  }
  return {};
}

// Looks ahead without moving pos. Counting one kind of bracket is enough to find the partner in
// well-nested code: `[a, {b: [c]}] of` goes to level 2 at `[c` and closes at level 1.
bool Parser::pattern_followed_by_of_or_in() const {
  const Token& t = peek();
  const bool square = t.is_punct("[");
  if (!square && !t.is_punct("{")) return false;
  const char* open = square ? "[" : "{";
  const char* close = square ? "]" : "}";
  std::size_t level = 0;
  for (std::size_t i = pos; i < tokens.size(); ++i) {
    if (tokens[i].is_punct(open)) {
      ++level;
    } else if (tokens[i].is_punct(close)) {
      if (level == 1) {
        if (i + 1 >= tokens.size()) return false;
        const Token& next = tokens[i + 1];
        return next.is_word("of") || next.is_word("in");
      }
      // Cannot go below zero: the scan starts on an opening bracket and returns at the closer that
      // meets level 1.
      --level;
    }
  }
  return false;
}

// Tells `let {a} = o` from a block after the name let. The first call matches the braces of the
// whole token list and later calls look up the result, so the tokens must not change after that.
bool Parser::brace_group_followed_by_eq(std::size_t start) {
  if (!brace_match_built) {
    brace_match_built = true;
    brace_match.assign(tokens.size(), NO_MATCH);
    std::vector<std::uint32_t> open;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      if (tokens[i].is_punct("{")) {
        open.push_back(static_cast<std::uint32_t>(i));
      } else if (tokens[i].is_punct("}") && !open.empty()) {
        // A closing brace pairs with the latest open one. A stray closer is ignored, and an opener
        // without a partner keeps NO_MATCH.
        brace_match[open.back()] = static_cast<std::uint32_t>(i);
        open.pop_back();
      }
    }
  }
  if (start >= brace_match.size() || brace_match[start] == NO_MATCH) return false;
  // If the braces are tokens 5 and 7, brace_match[5] is 7 and token 8 has to be "=".
  const std::size_t close = brace_match[start];
  return close + 1 < tokens.size() && tokens[close + 1].is_punct("=");
}

}  // namespace core_js::parser
