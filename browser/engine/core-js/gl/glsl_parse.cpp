// The GLSL statement and expression parser and the top level of `compile`.
#include <algorithm>
#include <cmath>
#include <limits>

#include "core_js/gl/glsl.h"

namespace core_js::gl::glsl {

namespace {

// Turns shader source into a Shader by recursive descent over a token list: each function reads at
// Parser::pos, moves it forward and returns a tree node or an error message. compile picks
// global_decl or function_def for each top-level construct; function bodies go through parse_block
// and parse_stmt, which call parse_expr for expressions. Each operator precedence level has its
// own step, which asks the next tighter one for its operands. The position never moves back, so
// the first error ends the whole parse. Two limits bound the nesting: Parser::depth for recursion
// and Expr::height for trees that grow in loops.
std::unexpected<std::string> fail(std::string message) { return std::unexpected(std::move(message)); }

// Counts one level of nesting for the parse in progress.
class DepthGuard {
 public:
  // The level is counted even when it is one too many, because the destructor takes it off again
  // on every return path. A caller must test too_deep() right after construction, before it
  // recurses.
  explicit DepthGuard(Parser& p) : p_(p) { ++p_.depth; }
  ~DepthGuard() { --p_.depth; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
  // Exactly MAX_DEPTH open levels are accepted. parse_stmt, parse_expr and parse_unary share the
  // one counter, so a pair of parentheses costs two levels: one for the inner parse_expr and one
  // for its parse_unary.
  bool too_deep() const { return p_.depth > Parser::MAX_DEPTH; }

 private:
  Parser& p_;
};

std::string too_deep_message() { return "nesting deeper than " + std::to_string(Parser::MAX_DEPTH) + " levels"; }

// Builds an inner node, or a variable, from its parts. Literals are made without it.
Expr node(Expr::Kind kind, std::string text, std::vector<Expr> kids) {
  Expr e;
  e.kind = kind;
  e.text = std::move(text);
  e.kids = std::move(kids);
  // A node stands one above its tallest child. Heights of the children are final by now because
  // trees are built from the leaves up.
  for (const Expr& k : e.kids) e.height = std::max(e.height, k.height + 1);
  // Must come after the text is set, since the codes it stores in the node are worked out from the
  // node's own content.
  resolve_code(e);
  return e;
}

// Left-associative chains and suffixes grow a tree in a loop, where DepthGuard sees no recursion:
// a+a+a+... adds one level per operator. Without this limit a long flat expression would give a
// tree too deep for recursive walks; even destroying an Expr recurses through its kids.
bool too_high(const Expr& e) { return e.height > Parser::MAX_EXPR_HEIGHT; }
std::string too_high_message() {
  return "expression nested deeper than " + std::to_string(Parser::MAX_EXPR_HEIGHT) + " levels";
}

Expr float_lit(float f) {
  Expr e;
  e.kind = Expr::Kind::Float;
  e.f = f;
  return e;
}

// The operator goes into text, the target into exprs[0] and the value into exprs[1]; readers of an
// Assign rely on that order.
Stmt assign(std::string op, Expr target, Expr value) {
  Stmt s;
  s.kind = Stmt::Kind::Assign;
  s.text = std::move(op);
  s.exprs.push_back(std::move(target));
  s.exprs.push_back(std::move(value));
  return s;
}

Stmt simple(Stmt::Kind kind) {
  Stmt s;
  s.kind = kind;
  return s;
}

template <class Next>
Parsed<Expr> left_assoc(Parser& p, Next next, std::initializer_list<std::string_view> ops, bool punct) {
  // Parses one precedence level: an operand from `next`, then as many operator and operand pairs
  // as follow. `punct` tells whether the operators arrive as one-character Punct tokens or as Op
  // tokens, so one call cannot mix the two.
  auto left = (p.*next)();
  if (!left) return left;
  for (;;) {
    const Tok* t = p.peek();
    std::string op;
    for (std::string_view o : ops) {
      if (!t) break;
      if (punct ? (t->kind == Tok::Kind::Punct && o.size() == 1 && t->ch == static_cast<unsigned char>(o[0]))
                : (t->kind == Tok::Kind::Op && t->text == o))
        op = std::string(o);
    }
    // An empty op means the next token is not one of ours, or there is none. It stays unread for
    // the looser level that called.
    if (op.empty()) return left;
    p.next();
    auto right = (p.*next)();
    if (!right) return right;
    // The tree so far becomes the left child, so a - b - c groups as (a - b) - c. The children are
    // pushed one by one because an initializer list would copy them.
    std::vector<Expr> kids;
    kids.push_back(std::move(*left));
    kids.push_back(std::move(*right));
    *left = node(Expr::Kind::Infix, std::move(op), std::move(kids));
    if (too_high(*left)) return fail(too_high_message());
  }
}

}  // namespace

bool Parser::at_punct(char c) const {
  // The at_ functions only look and never move pos. At the end of the tokens they answer false, so
  // callers need no separate end test.
  const Tok* t = peek();
  return t && t->kind == Tok::Kind::Punct && t->ch == static_cast<unsigned char>(c);
}

bool Parser::at_op(std::string_view op) const {
  const Tok* t = peek();
  return t && t->kind == Tok::Kind::Op && t->text == op;
}

bool Parser::at_ident(std::string_view word) const {
  const Tok* t = peek();
  return t && t->kind == Tok::Kind::Ident && t->text == word;
}

std::optional<Tok> Parser::next() {
  const Tok* t = peek();
  // pos advances even past the last token, which is why peek() is asked first and loops over
  // tokens must test for the end themselves. The token is returned as a copy.
  ++pos;
  if (!t) return std::nullopt;
  return *t;
}

Parsed<void> Parser::eat_punct(char c) {
  const Tok* t = peek();
  // The token is consumed even when it does not match, so this is no way to probe for optional
  // punctuation; callers test at_punct first for that.
  ++pos;
  if (t && t->kind == Tok::Kind::Punct && t->ch == static_cast<unsigned char>(c)) return {};
  return fail(std::string("expected '") + c + "', found " + opt_tok_debug(t));
}

Parsed<std::string> Parser::expect_ident() {
  const Tok* t = peek();
  ++pos;
  if (t && t->kind == Tok::Kind::Ident) return t->text;
  return fail("expected identifier, found " + opt_tok_debug(t));
}

Parsed<std::string> Parser::expect_type() {
  const Tok* t = peek();
  ++pos;
  // Type names are ordinary identifiers to the tokenizer; only is_type_name sets them apart.
  if (t && t->kind == Tok::Kind::Ident && is_type_name(t->text)) return t->text;
  return fail("expected a type, found " + opt_tok_debug(t));
}

Parsed<std::vector<Stmt>> Parser::parse_body() {
  // A braced body goes straight to parse_block, so it yields its statements directly rather than
  // one Block statement around them. A single statement gives a list of one, and If, For and While
  // therefore hold the same shape either way.
  if (at_punct('{')) {
    ++pos;
    return parse_block();
  }
  auto s = parse_stmt();
  if (!s) return std::unexpected(std::move(s.error()));
  std::vector<Stmt> list;
  list.push_back(std::move(*s));
  return list;
}

Parsed<std::vector<Stmt>> Parser::parse_block() {
  // The caller has already taken the '{'; the matching '}' is taken here.
  std::vector<Stmt> list;
  for (;;) {
    // Tested first, so that a missing '}' is reported as such and not as an unexpected token from
    // parse_stmt.
    if (!peek()) return fail("unterminated block");
    if (at_punct('}')) {
      ++pos;
      return list;
    }
    auto s = parse_stmt();
    if (!s) return std::unexpected(std::move(s.error()));
    list.push_back(std::move(*s));
  }
}

namespace {

// `TYPE name ...` after the type was taken: DeclInit, ArrayDecl or Decl.
Parsed<Stmt> parse_declaration(Parser& p, std::string type) {
  // The tokens '=', '[' and ';' after the name choose between the three forms. Only ArrayDecl
  // stores the type, in text; for the other two it is dropped once the declaration has been
  // recognised.
  auto name = p.expect_ident();
  if (!name) return std::unexpected(std::move(name.error()));
  Stmt s;
  s.name = std::move(*name);
  if (p.at_punct('=')) {
    p.next();
    auto value = p.parse_expr();
    if (!value) return std::unexpected(std::move(value.error()));
    if (auto e = p.eat_punct(';'); !e) return std::unexpected(std::move(e.error()));
    s.kind = Stmt::Kind::DeclInit;
    s.exprs.push_back(std::move(*value));
    return s;
  }
  if (p.at_punct('[')) {
    p.next();
    const std::optional<Tok> size = p.next();
    // The size must be a single literal token; a name or an expression such as 2+1 is refused, and
    // so is a missing token.
    if (size && size->kind == Tok::Kind::IntNum && size->inum >= 0) {
      s.count = static_cast<std::uint64_t>(size->inum);
    } else if (size && size->kind == Tok::Kind::Num && size->num >= 0) {
      // A size written as a float is cut to its whole part, so 2.7 gives 2. The constant rounds to
      // 2^64 as a double, the first value a uint64 cannot hold; converting it or anything larger
      // would be undefined, so those become the maximum.
      const double t = std::trunc(size->num);
      s.count = t >= 18446744073709551615.0 ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(t);
    } else {
      return fail("array size must be a non-negative integer literal");
    }
    if (auto e = p.eat_punct(']'); !e) return std::unexpected(std::move(e.error()));
    if (p.at_punct('=')) return fail("array initialisers (TYPE[](...)) are not supported yet");
    if (auto e = p.eat_punct(';'); !e) return std::unexpected(std::move(e.error()));
    s.kind = Stmt::Kind::ArrayDecl;
    s.text = std::move(type);
    return s;
  }
  if (auto e = p.eat_punct(';'); !e) return std::unexpected(std::move(e.error()));
  s.kind = Stmt::Kind::Decl;
  return s;
}

Parsed<Stmt> parse_if(Parser& p) {
  // The caller has already taken the word `if`; parse_for and parse_while likewise start at their
  // '('.
  if (auto e = p.eat_punct('('); !e) return std::unexpected(std::move(e.error()));
  auto cond = p.parse_expr();
  if (!cond) return std::unexpected(std::move(cond.error()));
  if (auto e = p.eat_punct(')'); !e) return std::unexpected(std::move(e.error()));
  auto then_list = p.parse_body();
  if (!then_list) return std::unexpected(std::move(then_list.error()));
  Stmt s = simple(Stmt::Kind::If);
  s.exprs.push_back(std::move(*cond));
  s.body = std::move(*then_list);
  // Looked for directly after the then branch, so an else belongs to the nearest if: in `if (a) if
  // (b) x(); else y();` the inner parse takes it. An `else if` is simply an else body with one If
  // statement in it.
  if (p.at_ident("else")) {
    p.next();
    auto else_list = p.parse_body();
    if (!else_list) return std::unexpected(std::move(else_list.error()));
    s.else_body = std::move(*else_list);
  }
  return s;
}

Parsed<Stmt> parse_for(Parser& p) {
  if (auto e = p.eat_punct('('); !e) return std::unexpected(std::move(e.error()));
  Stmt init;
  const Tok* t = p.peek();
  // A declared loop variable is parsed here and not by parse_declaration, and must have an
  // initialiser. The type is dropped, as in any DeclInit.
  if (t && t->kind == Tok::Kind::Ident && is_type_name(t->text)) {
    p.next();
    auto name = p.expect_ident();
    if (!name) return std::unexpected(std::move(name.error()));
    if (auto e = p.eat_punct('='); !e) return std::unexpected(std::move(e.error()));
    auto value = p.parse_expr();
    if (!value) return std::unexpected(std::move(value.error()));
    init.kind = Stmt::Kind::DeclInit;
    init.name = std::move(*name);
    init.exprs.push_back(std::move(*value));
  } else {
    auto s = p.parse_simple_stmt();
    if (!s) return s;
    init = std::move(*s);
  }
  // The init clause leaves its ';' unread in both branches, so it is taken once here. All three
  // clauses must be present, because an empty one fails as an expression.
  if (auto e = p.eat_punct(';'); !e) return std::unexpected(std::move(e.error()));
  auto cond = p.parse_expr();
  if (!cond) return std::unexpected(std::move(cond.error()));
  if (auto e = p.eat_punct(';'); !e) return std::unexpected(std::move(e.error()));
  auto step = p.parse_simple_stmt();
  if (!step) return step;
  if (auto e = p.eat_punct(')'); !e) return std::unexpected(std::move(e.error()));
  auto body = p.parse_body();
  if (!body) return std::unexpected(std::move(body.error()));
  Stmt s = simple(Stmt::Kind::For);
  // The condition is exprs[0]; clauses[0] is the init and clauses[1] the step. The order of the
  // two pushes is what tells them apart.
  s.exprs.push_back(std::move(*cond));
  s.clauses.push_back(std::move(init));
  s.clauses.push_back(std::move(*step));
  s.body = std::move(*body);
  return s;
}

Parsed<Stmt> parse_while(Parser& p) {
  if (auto e = p.eat_punct('('); !e) return std::unexpected(std::move(e.error()));
  auto cond = p.parse_expr();
  if (!cond) return std::unexpected(std::move(cond.error()));
  if (auto e = p.eat_punct(')'); !e) return std::unexpected(std::move(e.error()));
  auto body = p.parse_body();
  if (!body) return std::unexpected(std::move(body.error()));
  Stmt s = simple(Stmt::Kind::While);
  s.exprs.push_back(std::move(*cond));
  s.body = std::move(*body);
  return s;
}

}  // namespace

Parsed<Stmt> Parser::parse_stmt() {
  // Covers nested blocks and loops too, since each of their inner statements comes back through
  // here.
  DepthGuard guard(*this);
  if (guard.too_deep()) return fail(too_deep_message());
  const Tok* t = peek();
  if (t && t->kind == Tok::Kind::Ident) {
    const std::string& w = t->text;
    if (w == "if") return next(), parse_if(*this);
    if (w == "for") return next(), parse_for(*this);
    if (w == "while") return next(), parse_while(*this);
    if (w == "break" || w == "continue") {
      const bool is_break = w == "break";
      next();
      if (auto e = eat_punct(';'); !e) return std::unexpected(std::move(e.error()));
      return simple(is_break ? Stmt::Kind::Break : Stmt::Kind::Continue);
    }
    if (w == "return") {
      next();
      Stmt s = simple(Stmt::Kind::Return);
      if (at_punct(';')) {
        next();
        return s;
      }
      auto value = parse_expr();
      if (!value) return std::unexpected(std::move(value.error()));
      if (auto e = eat_punct(';'); !e) return std::unexpected(std::move(e.error()));
      // Separates `return x;` from a bare `return;`, which leaves exprs empty.
      s.has_value = true;
      s.exprs.push_back(std::move(*value));
      return s;
    }
    if (w == "discard") {
      next();
      if (auto e = eat_punct(';'); !e) return std::unexpected(std::move(e.error()));
      return simple(Stmt::Kind::Return);
    }
  }
  if (at_punct('{')) {
    next();
    auto list = parse_block();
    if (!list) return std::unexpected(std::move(list.error()));
    Stmt s = simple(Stmt::Kind::Block);
    s.body = std::move(*list);
    return s;
  }
  if (at_ident("lowp") || at_ident("mediump") || at_ident("highp")) next();
  // Read again because a precision word may just have been skipped, which leaves the old pointer
  // on that word.
  t = peek();
  if (t && t->kind == Tok::Kind::Ident && is_type_name(t->text)) {
    std::string type = t->text;
    next();
    return parse_declaration(*this, std::move(type));
  }
  // Whatever is left is an assignment or a bare expression. The ';' is taken here because
  // parse_simple_stmt leaves it.
  auto s = parse_simple_stmt();
  if (!s) return s;
  if (auto e = eat_punct(';'); !e) return std::unexpected(std::move(e.error()));
  return s;
}

Parsed<Stmt> Parser::parse_simple_stmt() {
  // Stops before the terminator, since a statement ends in ';' but a for step ends in ')'. Prefix
  // and postfix forms give the same Assign, ++x and x++ both becoming x += 1.0: the result of the
  // statement is not used, so old and new value need no distinction.
  if (at_op("++") || at_op("--")) {
    const bool inc = at_op("++");
    next();
    // parse_postfix takes the suffixes along, so ++a.x steps a.x and not a.
    auto target = parse_postfix();
    if (!target) return std::unexpected(std::move(target.error()));
    return assign(inc ? "+=" : "-=", std::move(*target), float_lit(1.0f));
  }
  auto e = parse_expr();
  if (!e) return std::unexpected(std::move(e.error()));
  if (at_op("++") || at_op("--")) {
    const bool inc = at_op("++");
    next();
    return assign(inc ? "+=" : "-=", std::move(*e), float_lit(1.0f));
  }
  for (std::string_view op : {"+=", "-=", "*=", "/="}) {
    if (at_op(op)) {
      next();
      auto value = parse_expr();
      if (!value) return std::unexpected(std::move(value.error()));
      return assign(std::string(op), std::move(*e), std::move(*value));
    }
  }
  // Assignment exists only at statement level, so `a = b = c` stops at the second '='.
  if (at_punct('=')) {
    next();
    auto value = parse_expr();
    if (!value) return std::unexpected(std::move(value.error()));
    return assign("=", std::move(*e), std::move(*value));
  }
  Stmt s = simple(Stmt::Kind::ExprStmt);
  s.exprs.push_back(std::move(*e));
  return s;
}

Parsed<Expr> Parser::parse_expr() {
  DepthGuard guard(*this);
  if (guard.too_deep()) return fail(too_deep_message());
  // The loosest binary level, ||, has no function of its own and is parsed here as the condition
  // of a possible ternary.
  auto chain = left_assoc(*this, &Parser::parse_logic_and, {"||"}, false);
  if (!chain || !at_punct('?')) return chain;
  next();
  auto yes = parse_expr();
  if (!yes) return yes;
  if (auto e = eat_punct(':'); !e) return std::unexpected(std::move(e.error()));
  // Recursing for the last branch makes the operator group to the right: a ? b : c ? d : e reads
  // as a ? b : (c ? d : e). The kids are condition, yes, no in that order.
  auto no = parse_expr();
  if (!no) return no;
  std::vector<Expr> kids;
  kids.push_back(std::move(*chain));
  kids.push_back(std::move(*yes));
  kids.push_back(std::move(*no));
  return node(Expr::Kind::Ternary, {}, std::move(kids));
}

Parsed<Expr> Parser::parse_logic_and() { return left_assoc(*this, &Parser::parse_equality, {"&&"}, false); }
Parsed<Expr> Parser::parse_equality() { return left_assoc(*this, &Parser::parse_relational, {"==", "!="}, false); }

Parsed<Expr> Parser::parse_relational() {
  // Has its own loop because this level mixes token kinds: '<' and '>' are Punct while "<=" and
  // ">=" are Op, and left_assoc matches only one kind per call.
  auto left = parse_add();
  if (!left) return left;
  for (;;) {
    std::string op;
    if (at_punct('<')) op = "<";
    else if (at_punct('>')) op = ">";
    else if (at_op("<=")) op = "<=";
    else if (at_op(">=")) op = ">=";
    else return left;
    next();
    auto right = parse_add();
    if (!right) return right;
    std::vector<Expr> kids;
    kids.push_back(std::move(*left));
    kids.push_back(std::move(*right));
    *left = node(Expr::Kind::Infix, std::move(op), std::move(kids));
    if (too_high(*left)) return fail(too_high_message());
  }
}

// Operands come from parse_mul, so 1 + 2 * 3 becomes +(1, *(2, 3)).
Parsed<Expr> Parser::parse_add() { return left_assoc(*this, &Parser::parse_mul, {"+", "-"}, true); }
Parsed<Expr> Parser::parse_mul() { return left_assoc(*this, &Parser::parse_unary, {"*", "/"}, true); }

Parsed<Expr> Parser::parse_unary() {
  DepthGuard guard(*this);
  if (guard.too_deep()) return fail(too_deep_message());
  if (at_punct('-') || at_punct('+')) {
    const char op = static_cast<char>(peek()->ch);
    next();
    // Signs nest to the right, so - -x is two Unary nodes, and each sign uses a depth level. The
    // suffixes bind tighter: -a.x negates a.x. A negative literal is likewise a Unary over a
    // positive one.
    auto operand = parse_unary();
    if (!operand) return operand;
    std::vector<Expr> kids;
    kids.push_back(std::move(*operand));
    return node(Expr::Kind::Unary, std::string(1, op), std::move(kids));
  }
  return parse_postfix();
}

Parsed<Expr> Parser::parse_postfix() {
  const Tok* t = peek();
  // Moves on before the kind is known; t still points at the token taken, since the token list
  // does not change during the parse.
  ++pos;
  Expr e;
  if (t && t->kind == Tok::Kind::Ident) {
    std::string name = t->text;
    // Constructors such as vec3(...) take this path too, because type names are identifiers. An
    // empty list is allowed, but after a comma another argument must follow.
    if (at_punct('(')) {
      next();
      std::vector<Expr> args;
      if (!at_punct(')')) {
        for (;;) {
          auto a = parse_expr();
          if (!a) return a;
          args.push_back(std::move(*a));
          if (!at_punct(',')) break;
          next();
        }
      }
      if (auto r = eat_punct(')'); !r) return std::unexpected(std::move(r.error()));
      e = node(Expr::Kind::Call, std::move(name), std::move(args));
    } else {
      e = node(Expr::Kind::Var, std::move(name), {});
    }
  } else if (t && t->kind == Tok::Kind::Num) {
    e = float_lit(static_cast<float>(t->num));
  } else if (t && t->kind == Tok::Kind::IntNum) {
    e.kind = Expr::Kind::Int;
    // Keeps the low 32 bits and reads them as signed, so 4294967295 becomes -1 and 2147483648
    // becomes -2147483648. Going through unsigned types makes the wrap explicit.
    e.i = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(t->inum)));
  } else if (t && t->kind == Tok::Kind::Punct && t->ch == '(') {
    auto inner = parse_expr();
    if (!inner) return inner;
    if (auto r = eat_punct(')'); !r) return std::unexpected(std::move(r.error()));
    // Parentheses leave no node of their own; the shape of the tree already holds the grouping.
    e = std::move(*inner);
  } else {
    return fail("unexpected token " + opt_tok_debug(t) + " in expression");
  }
  for (;;) {
    // Checked before each suffix and once more before returning, so it also covers a call whose
    // arguments are already tall. In m[0].xy the Index node becomes the child of the Member node.
    if (too_high(e)) return fail(too_high_message());
    if (at_punct('.')) {
      next();
      auto name = expect_ident();
      if (!name) return std::unexpected(std::move(name.error()));
      std::vector<Expr> kids;
      kids.push_back(std::move(e));
      e = node(Expr::Kind::Member, std::move(*name), std::move(kids));
    } else if (at_punct('[')) {
      next();
      auto index = parse_expr();
      if (!index) return index;
      if (auto r = eat_punct(']'); !r) return std::unexpected(std::move(r.error()));
      std::vector<Expr> kids;
      kids.push_back(std::move(e));
      kids.push_back(std::move(*index));
      e = node(Expr::Kind::Index, {}, std::move(kids));
    } else {
      return e;
    }
  }
}

// ---------------------------------------------------------------------------
// The top level

namespace {

bool is_precision_word(const Tok* t) {
  return t && t->kind == Tok::Kind::Ident && (t->text == "lowp" || t->text == "mediump" || t->text == "highp");
}

Parsed<void> global_decl(Parser& p, Shader& shader) {
  // compile has just looked at this token, so next() returns one. The copy keeps the word for the
  // choice of list below.
  const std::string qualifier = p.next()->text;
  if (is_precision_word(p.peek())) p.next();
  auto type = p.expect_type();
  if (!type) return std::unexpected(std::move(type.error()));
  auto name = p.expect_ident();
  if (!name) return std::unexpected(std::move(name.error()));
  // Tokens between the name and ';' are stepped over unread. The end test is needed because next()
  // would keep advancing past the last token without ever finding a ';'.
  while (!p.at_punct(';')) {
    if (!p.peek()) return fail("unterminated global decl");
    p.next();
  }
  p.next();
  auto decl = std::make_pair(std::move(*type), std::move(*name));
  if (qualifier == "attribute") shader.attributes.push_back(std::move(decl));
  else if (qualifier == "uniform") shader.uniforms.push_back(std::move(decl));
  else if (qualifier == "varying") shader.varyings.push_back(std::move(decl));
  return {};
}

Parsed<void> function_def(Parser& p, Shader& shader) {
  GlslFn fn;
  fn.ret = p.next()->text;
  auto name = p.expect_ident();
  if (!name) return std::unexpected(std::move(name.error()));
  fn.name = std::move(*name);
  if (auto e = p.eat_punct('('); !e) return e;
  for (;;) {
    const Tok* t = p.peek();
    // Without this test the loop would have no token to examine; the message matches what
    // expect_type would report at the end.
    if (!t) return fail("expected a type, found None");
    // `void` is skipped here as well, so f(void) ends up with no parameters.
    if (t->kind == Tok::Kind::Ident && (t->text == "in" || t->text == "out" || t->text == "inout" ||
                                        t->text == "lowp" || t->text == "mediump" || t->text == "highp" ||
                                        t->text == "void")) {
      p.next();
      continue;
    }
    if (p.at_punct(')')) break;
    auto type = p.expect_type();
    if (!type) return std::unexpected(std::move(type.error()));
    auto pname = p.expect_ident();
    if (!pname) return std::unexpected(std::move(pname.error()));
    // params and param_types are filled in step, so the same index gives a parameter's name and
    // its type.
    fn.param_types.push_back(std::move(*type));
    fn.params.push_back(std::move(*pname));
    if (p.at_punct(',')) p.next();
  }
  if (auto e = p.eat_punct(')'); !e) return e;
  if (auto e = p.eat_punct('{'); !e) return e;
  auto body = p.parse_block();
  if (!body) return std::unexpected(std::move(body.error()));
  // The entry point is kept apart from the functions list, as its body alone.
  if (fn.name == "main") {
    shader.main = std::move(*body);
  } else {
    fn.body = std::move(*body);
    shader.functions.push_back(std::move(fn));
  }
  return {};
}

}  // namespace

std::expected<Shader, std::string> compile(std::string_view source) {
  auto toks = tokenize(source);
  if (!toks) return std::unexpected(std::move(toks.error()));
  Shader shader;
  // A source without tokens is no error: it gives an empty Shader and returns before
  // compile_program is called.
  if (toks->empty()) return shader;
  Parser p(std::move(*toks));
  // Every branch either consumes tokens or returns, which is what ends this loop.
  while (p.pos < p.toks.size()) {
    const Tok& t = p.toks[p.pos];
    if (t.kind != Tok::Kind::Ident) return fail("unsupported top-level construct near " + tok_debug(t));
    Parsed<void> step;
    if (t.text == "precision") {
      // Steps over the word, the precision and the type, as in `precision mediump float;`. If
      // tokens run out, eat_punct reports it.
      p.next(), p.next(), p.next();
      step = p.eat_punct(';');
    } else if (t.text == "attribute" || t.text == "uniform" || t.text == "varying" || t.text == "const") {
      step = global_decl(p, shader);
    } else if (is_type_name(t.text)) {
      step = function_def(p, shader);
    } else {
      return fail("unsupported top-level construct near " + tok_debug(t));
    }
    if (!step) return std::unexpected(std::move(step.error()));
  }
  // Runs last because it takes the whole shader: by now every function and declaration has been
  // collected, whatever their order in the source.
  shader.program = compile_program(shader, shader.main);
  return shader;
}

}  // namespace core_js::gl::glsl
