// The expression parser: a binding-power loop over binary, logical, assignment
// and conditional operators, operands, suffixes and arrow functions.
#include <algorithm>

#include "parser_internal.h"

namespace core_js::parser {

namespace {

// Shared by every parser in the process and null until set_regex_literal_check() is called;
// prefix() tests it before use, so with no check set a regex literal is accepted as the lexer
// delivered it.
RegexLiteralCheck REGEX_LITERAL_CHECK = nullptr;

// An operator is taken when its `left` is at least the minimum power of the running expression,
// and its right operand is then parsed with `right` as the minimum. With right above left the
// operator groups to the left: for `a - b - c` the operand after the first "-" is read at 20, the
// second "-" has only 19 and ends it, which gives (a - b) - c.
struct Power {
  std::uint8_t left;
  std::uint8_t right;
};

// Right below left makes assignment group to the right: in `a = b = c` the operand after the first
// "=" is read at 1, the second "=" has 2 and is taken there, which gives a = (b = c).
constexpr Power ASSIGN_POWER{2, 1};
// "**" has no left power: it is taken wherever it follows an operand.
constexpr std::uint8_t NO_LEFT = 255;
// The binding power a unary or prefix update operator parses its operand at.
constexpr std::uint8_t UNARY_OPERAND_POWER = 23;

// Whether `t` starts a unary operator expression (not an update expression).
bool starts_unary_operator(const lexer::Token& t) {
  // Whole token texts are compared, so "++" and "--" do not match "+" and "-". expression() relies
  // on that to allow `++x ** 2` while refusing `-x ** 2`.
  if (const auto* p = t.as<lexer::Token::Punctuator>())
    return text_is(p->text, "!") || text_is(p->text, "~") || text_is(p->text, "+") || text_is(p->text, "-");
  if (const auto* k = t.as<lexer::Token::Keyword>())
    return text_is(k->text, "typeof") || text_is(k->text, "void") || text_is(k->text, "delete") || text_is(k->text, "await");
  return false;
}

// The powers of `op`, or nothing when it is no binary, logical or assignment operator, which
// infix() takes as the end of the expression; that is how ")", ";", "," and "=>" stop the loop.
// Higher numbers bind tighter: in `a || b && c` the operand after "||" is read at 4, "&&" has 5
// and joins it, which gives a || (b && c). The conditional "?" is not listed because infix()
// handles it itself.
std::optional<Power> binding_power(std::string_view op) {
  switch (op.size()) {
    case 1:
      switch (op[0]) {
        case '=': return ASSIGN_POWER;
        case '|': return Power{7, 8};
        case '^': return Power{9, 10};
        case '&': return Power{11, 12};
        case '<': case '>': return Power{15, 16};
        case '+': case '-': return Power{19, 20};
        case '*': case '/': case '%': return Power{21, 22};
        default: return std::nullopt;
      }
    case 2:
      if (text_is(op, "||") || text_is(op, "??")) return Power{3, 4};
      if (text_is(op, "&&")) return Power{5, 6};
      if (text_is(op, "==") || text_is(op, "!=")) return Power{13, 14};
      if (text_is(op, "<=") || text_is(op, ">=") || text_is(op, "in")) return Power{15, 16};
      if (text_is(op, "<<") || text_is(op, ">>")) return Power{17, 18};
      // The right power 25 is above every ordinary left power, so `2 ** 3 * 4` is (2 ** 3) * 4,
      // while a second "**" is still taken inside the right operand: `2 ** 3 ** 2` is 2 ** (3 **
      // 2).
      if (text_is(op, "**")) return Power{NO_LEFT, 25};
      if (text_is(op, "+=") || text_is(op, "-=") || text_is(op, "*=") || text_is(op, "/=") || text_is(op, "%=") || text_is(op, "&=") || text_is(op, "|=") ||
          text_is(op, "^="))
        return ASSIGN_POWER;
      return std::nullopt;
    case 3:
      if (text_is(op, "===") || text_is(op, "!==")) return Power{13, 14};
      if (text_is(op, ">>>")) return Power{17, 18};
      if (text_is(op, "**=") || text_is(op, "<<=") || text_is(op, ">>=") || text_is(op, "&&=") || text_is(op, "||=") || text_is(op, "?\?=")) return ASSIGN_POWER;
      return std::nullopt;
    case 4:
      if (text_is(op, ">>>=")) return ASSIGN_POWER;
      return std::nullopt;
    case 10:
      if (text_is(op, "instanceof")) return Power{15, 16};
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

// A BigInt literal. One above 128 bits becomes the expression that builds it
// from its 64-bit limbs, most significant first: ((l3 << 64n) | l2) << 64n | ...
Expr bigint_literal(const lexer::Token::BigInt& b) {
  if (b.wide.empty()) return Expr::BigIntLit{b.value};
  // `wide` holds the least significant limb first, so the build starts from its back. For limbs
  // {l0, l1, l2} the value goes from l2 to (l2 << 64) | l1 and then to (((l2 << 64) | l1) << 64) |
  // l0.
  Expr value = Expr::BigIntLit{static_cast<__int128>(b.wide.back())};
  // The test comes before the decrement, so the body runs for index 0 too and the unsigned counter
  // is never used after wrapping. `wide` is not empty here, so size() - 1 is valid.
  for (std::size_t i = b.wide.size() - 1; i-- > 0;) {
    Expr shifted = Expr::Binary{"<<", std::move(value), Expr(Expr::BigIntLit{64})};
    value = Expr::Binary{"|", std::move(shifted), Expr(Expr::BigIntLit{static_cast<__int128>(b.wide[i])})};
  }
  return value;
}

// Comparisons such as "<=" and "===" also end in "=", so the left power decides: "<=" has 15, "+="
// has 2. The dereference needs each operator that ends in "=" to have an entry in binding_power();
// a new one must be added there first.
bool is_assignment_op(std::string_view op) { return !op.empty() && op.back() == '=' && binding_power(op)->left == 2; }

bool is_logical_assignment(std::string_view op) { return text_is(op, "&&=") || text_is(op, "||=") || text_is(op, "?\?="); }

// Names the parser gives to `this`, `super`, `new.target` and `import.meta`,
// which read values but are no places to store one.
bool is_reserved_reference(std::string_view name) {
  return text_is(name, "this") || text_is(name, "super") || text_is(name, "__newtarget__") ||
         text_is(name, "__import_meta__");
}

// Assignment of `value` to an identifier, member or index target; nothing for any
// other target.
std::optional<Expr> simple_assignment(Expr target, Expr value) {
  // The target is taken by value so that its parts can be moved into the assignment node; a caller
  // that still needs the target passes a copy.
  if (auto* id = target.as<Expr::Ident>()) {
    if (is_reserved_reference(id->name)) return std::nullopt;
    return Expr{Expr::Assign{std::move(id->name), std::move(value)}};
  }
  if (auto* m = target.as<Expr::Member>())
    return Expr{Expr::AssignMember{std::move(m->object), std::move(m->property), std::move(value)}};
  if (auto* ix = target.as<Expr::Index>())
    return Expr{Expr::AssignIndex{std::move(ix->object), std::move(ix->index), std::move(value)}};
  return std::nullopt;
}

// Must accept exactly the targets that simple_assignment() accepts: Parser::assignment()
// dereferences that function's result without a test once this has returned true.
bool is_simple_target(const Expr& e) {
  if (const auto* id = e.as<Expr::Ident>()) return !is_reserved_reference(id->name);
  return e.is<Expr::Member>() || e.is<Expr::Index>();
}

// Keywords count as names after a dot, so `a.class` and `a.new` are ordinary member reads.
bool is_property_name(const Token& t) { return t.is<Token::Identifier>() || t.is<Token::Keyword>(); }

// The token must be an identifier or a keyword, since the second line dereferences without a
// check; callers test is_property_name() or is_private_reference() first. The view refers to the
// token's own text.
std::string_view word_text(const Token& t) {
  if (const auto* id = t.as<Token::Identifier>()) return id->text;
  return t.as<Token::Keyword>()->text;
}

bool is_private_reference(const Token& t) {
  const auto* id = t.as<Token::Identifier>();
  return id && id->text.starts_with('#');
}

// The property key a member name reads: a private name (#x) is kept under an
// internal key ("__#x__"), which no enumeration, JSON text or string key
// reaches.
std::string member_key(const Token& t) {
  const std::string_view text = word_text(t);
  // Other code depends on this form: prefix() builds the same key for `#x in o`, and `delete`
  // recognises a private member by the leading "__#". Change them together.
  if (is_private_reference(t)) return "__" + std::string(text) + "__";
  return std::string(text);
}

// Whether `e` may be the operand of "++" or "--": a name, a member or an
// element, or (as browsers accept, failing when it runs) a call other than
// `import(...)`.
// Whether `e` is the name `eval` or `arguments`, which strict code may not store to.
bool is_eval_or_arguments(const Expr& e) {
  const auto* id = e.as<Expr::Ident>();
  return id && (id->name == "eval" || id->name == "arguments");
}

const char* const STRICT_EVAL_ARGUMENTS = "unexpected eval or arguments in strict mode";

// Wider than is_simple_target() by one case, the call: `f()++` gets through the parser, while
// `import(x)++` is refused by the callee name that keyword_operand() gives it. An optional member
// is not listed, so `a?.b++` is an error.
bool is_update_target(const Expr& e) {
  if (const auto* id = e.as<Expr::Ident>()) return !is_reserved_reference(id->name);
  if (const auto* call = e.as<Expr::Call>()) {
    const auto* callee = call->callee->as<Expr::Ident>();
    return !(callee && callee->name == "__dynamic_import__");
  }
  return e.is<Expr::Member>() || e.is<Expr::Index>();
}

}  // namespace

// Replaces the check for all parsers; passing null turns it off.
void set_regex_literal_check(RegexLiteralCheck check) { REGEX_LITERAL_CHECK = check; }

// Builds the node for `left op right` once both sides are parsed. The target can only be judged
// here, because the parser reads it as an ordinary expression before it meets the operator: in `a
// + b = c` the "=" is too weak to join b, so `left` arrives as the sum a + b and is refused.
Result<Expr> Parser::assignment(const std::string& op, Expr left, Expr right) {
  if (strict && is_eval_or_arguments(left)) return fail(STRICT_EVAL_ARGUMENTS);
  if (text_is(op, "=")) {
    // A destructuring target was read as an array or object literal and is now reinterpreted as a
    // pattern. The result is a sequence: store the right side in a temporary, store each part from
    // it, then yield the temporary. The temporary makes the right side run once however many parts
    // the pattern has.
    if (left.is<Expr::Array>() || left.is<Expr::Object>()) {
      // The name is derived from the current token position, which keeps the temporaries of
      // assignments at different places apart.
      const std::string temp = pos_name("__das", pos);
      Expr value =
          left.is<Expr::Array>() ? iter_arr(std::move(right), array_pattern_take(left)) : std::move(right);
      std::vector<Expr> list;
      list.push_back(Expr::Assign{temp, std::move(value)});
      TRY_VOID(emit_assign_pattern(left, ast::ident(temp), list));
      list.push_back(ast::ident(temp));
      return Expr::Seq{std::move(list)};
    }
    auto a = simple_assignment(std::move(left), std::move(right));
    if (!a) return fail("invalid assignment target");
    return std::move(*a);
  }
  // Only a plain "=" can destructure, so `[a] += 1` ends here with an error.
  if (!is_simple_target(left)) return fail("invalid assignment target");
  if (is_logical_assignment(op)) {
    // The three logical assignments are all three characters long, so the first two are the
    // operator: `a ||= b` becomes a || (a = b), and the store is skipped when the left side
    // decides the result. `left` is copied for the store and moved for the read, in that order.
    std::string logical_op = op.substr(0, 2);
    Expr assign = *simple_assignment(left, std::move(right));
    return Expr::Logical{std::move(logical_op), std::move(left), std::move(assign)};
  }
  // Without its trailing "=" the operator is the binary one: ">>>=" gives ">>>", and `a += 2`
  // becomes a = a + 2.
  std::string bin_op = op;
  while (!bin_op.empty() && bin_op.back() == '=') bin_op.pop_back();
  // A member target keeps the operator's "=" (`o.p -= e` is o.p = o.p "-=" e),
  // which tells the compiler to evaluate the object once for the read and the store.
  if (left.is<Expr::Member>()) bin_op += '=';
  // `left` is copied into the read here and moved only in the next statement; joining the two
  // would risk reading a moved-from target.
  Expr value = Expr::Binary{std::move(bin_op), left, std::move(right)};
  return std::move(*simple_assignment(std::move(left), std::move(value)));
}

// expression() one nesting level deeper. Operators recurse through here so that long runs such as
// `- - - x` count against the nesting limit; functions that have already entered a level
// themselves call expression() directly.
Result<Expr> Parser::operand(std::uint8_t min_bp) {
  TRY_VOID(enter());
  DepthGuard guard(*this);
  return expression(min_bp);
}

Result<Expr> Parser::expression(std::uint8_t min_bp) {
  // The operand is built in place inside the result, which is returned as it
  // stands: an expression node is moved once on its way out, not at every step.
  operand_power = min_bp;
  // Both flags look at the first token and so must be read before prefix() moves past it. An
  // operand in parentheses starts with "(", which is why `(-x) ** 2` passes the exponent test
  // below.
  const bool unary = starts_unary_operator(peek());
  const bool yield = in_generator && peek().is_keyword("yield");
  Result<Expr> left = prefix();
  if (!left) return left;
  // A yield expression takes no suffix and is no operator's left operand.
  if (yield && left->as<Expr::Yield>()) return left;
  TRY_VOID(postfix(*left));
  // ECMAScript 13.6: the base of ** is an update expression, never a unary one
  // (-x ** 2 is an early error; (-x) ** 2 and ++x ** 2 are not).
  if (unary && is_punct("**")) return fail("Unary operator used immediately before exponentiation expression");
  // A chain like `a + b + c` loops without recursing, yet each step puts the tree built so far
  // under a new node. Counting the steps together with the current depth bounds the height of the
  // tree as well as the parser's own recursion.
  std::uint32_t chain = 0;
  bool done = false;
  while (true) {
    TRY_VOID(infix(*left, min_bp, done));
    if (done) return left;
    if (depth + ++chain > MAX_NESTING) return fail("nesting too deep");
  }
}

// One step of the binding-power loop: the conditional operator or one binary,
// logical or assignment operator applied to `left`; `done` when the current
// token ends this expression.
Result<void> Parser::infix(Expr& left, std::uint8_t min_bp, bool& done) {
  const Token& t = peek();
  if (t.is_punct("?")) {
    // "?" acts like an operator of left power 2. In `a || b ? c : d` the operand b is read at 4
    // and stops here, so the whole `a || b` becomes the condition; in `x = a ? b : c` the right
    // side is read at 1 and takes the conditional in.
    if (min_bp > 2) {
      done = true;
      return {};
    }
    ++pos;
    // Power 0 lets either branch hold an assignment or another conditional, so `a ? b : c ? d : e`
    // nests in the last branch. A comma has no power and ends the branch.
    TRY(Expr cons, operand(0));
    TRY_VOID(expect_punct(':'));
    TRY(Expr alt, operand(0));
    left = Expr::Conditional{std::move(left), std::move(cons), std::move(alt)};
    return {};
  }
  const std::string_view* op_text = nullptr;
  // Of the keywords only these two are operators; another one, like `of`, leaves `op_text` null
  // and ends the expression.
  if (const auto* k = t.as<Token::Keyword>()) {
    if (k->text == "in" || k->text == "instanceof") op_text = &k->text;
  } else if (const auto* p = t.as<Token::Punctuator>()) {
    op_text = &p->text;
  }
  const auto power = op_text ? binding_power(*op_text) : std::nullopt;
  // A unary operator's operand ends before **: `++x ** 2` is (++x) ** 2.
  const bool ends_unary_operand = min_bp == UNARY_OPERAND_POWER && power && power->left == NO_LEFT;
  // An equal power continues the loop; only a weaker operator stops it. The token is left
  // unconsumed, so the enclosing expression, whose minimum may be lower, can take it.
  if (!power || (power->left != NO_LEFT && power->left < min_bp) || ends_unary_operand) {
    done = true;
    return {};
  }
  std::string op(*op_text);
  ++pos;
  TRY(Expr right, operand(power->right));
  // Logical operators get their own node because their right side may not be evaluated, unlike
  // that of a Binary node.
  if (const std::string_view v = op; text_is(v, "&&") || text_is(v, "||") || text_is(v, "??")) {
    left = Expr::Logical{std::move(op), std::move(left), std::move(right)};
  } else if (is_assignment_op(op)) {
    TRY(Expr a, assignment(op, std::move(left), std::move(right)));
    left = std::move(a);
  } else {
    left = Expr::Binary{std::move(op), std::move(left), std::move(right)};
  }
  return {};
}

// Parses a comma expression. A single item is returned as it is, so a Seq node from here has at
// least two items.
Result<Expr> Parser::expression_seq() {
  TRY(Expr first, expression(0));
  if (!is_punct(",")) return first;
  std::vector<Expr> items;
  items.push_back(std::move(first));
  while (eat_punct(",")) {
    TRY(Expr e, expression(0));
    items.push_back(std::move(e));
  }
  return Expr::Seq{std::move(items)};
}

// `arrow_parens` is a bit set indexed by token position, 64 to a word: token 130 is bit 2 of word
// 2. A position past the last word counts as not followed by an arrow. The lookup spares prefix()
// a scan to the matching ")".
bool Parser::paren_group_followed_by_arrow(std::size_t start) {
  const std::size_t word = start / 64;
  return word < arrow_parens.size() && (arrow_parens[word] >> (start % 64) & 1) != 0;
}

// `start` is the index of the "(" or of the single parameter name, with `async` just before it
// when `is_async`. prefix() has already established that an arrow follows and has consumed
// nothing, so `pos` is at `async` or at `start`.
Result<Expr> Parser::arrow_function(bool is_async, std::size_t start) {
  TRY_VOID(enter());
  DepthGuard guard(*this);
  if (is_async) ++pos;
  ParamList params;
  if (tokens[start].is<Token::Identifier>()) {
    TRY(std::string name, ident());
    params.params.push_back(std::move(name));
  } else {
    TRY_VOID(expect_punct('('));
    TRY(ParamList p, param_list());
    params = std::move(p);
  }
  if (!eat_punct("=>")) return fail("expected '=>', found " + lexer::debug_text(peek()));
  StmtList body;
  if (!is_punct("{")) {
    // An arrow's expression body is outside any generator: yield there is a name.
    const bool outer_generator = std::exchange(in_generator, false);
    // Power 2 takes assignments and conditionals into the body, as in `x => y = x`, and stops at a
    // comma. The saved generator flag is put back before the error test, so both outcomes restore
    // it.
    Result<Expr> e = expression(2);
    in_generator = outer_generator;
    if (!e) return std::unexpected(std::move(e.error()));
    body.push_back(Stmt::Return{std::move(*e)});
  } else {
    ++pos;
    TRY(StmtList b, generator_aware_body(false, params));
    body = std::move(b);
  }
  // An expression body has become a single return statement by now, so both forms share this node.
  // The last flag sets arrows apart from the functions built by function_expression_rest(), which
  // pass false there.
  return Expr::Function{std::move(params.params), with_prologue(std::move(params.prologue), std::move(body)), is_async,
                        true};
}

// Parses one operand without its suffixes or the operators after it. Arrow functions are
// recognised first, because `(a, b)` and `x` would otherwise be consumed as a parenthesised
// expression and a name before "=>" is seen.
Result<Expr> Parser::prefix() {
  const std::size_t i = pos;
  const std::size_t n = tokens.size();
  bool is_async = false;
  std::size_t s = i;
  // `async (x) => x` and `async x => x` are async arrows, with `s` moved on to the parameters. In
  // `async (x)` with no arrow `s` stays on `async`, which keyword_operand() then returns as a name
  // for postfix() to call.
  if (i < n && tokens[i].is_keyword("async") && i + 1 < n) {
    const Token& t1 = tokens[i + 1];
    if (t1.is_punct("(")) {
      is_async = paren_group_followed_by_arrow(i + 1);
      s = is_async ? i + 1 : i;
    } else if (t1.is<Token::Identifier>() && i + 2 < n && tokens[i + 2].is_punct("=>")) {
      is_async = true;
      s = i + 1;
    }
  }
  if (s < n) {
    const Token& ts = tokens[s];
    const bool arrow = ts.is_punct("(") ? paren_group_followed_by_arrow(s)
                                        : ts.is<Token::Identifier>() && s + 1 < n && tokens[s + 1].is_punct("=>");
    if (arrow) return arrow_function(is_async, s);
  }
  if (peek().is_keyword("class")) return class_expression();

  const Token& t = peek();
  ++pos;
  // The case numbers are positions of the alternatives in the token variant, so they must follow
  // any reordering there. A punctuator is what reaches the code after the switch, which
  // dereferences it as one without a test.
  switch (t.node.index()) {
    case 0: {  // Identifier
      const std::string_view text = t.as<Token::Identifier>()->text;
      if (!text.empty() && text[0] == '#') {
        // A private name stands alone only before `in` (`#x in o`).
        if (!is_keyword("in")) return fail("unexpected private name " + std::string(text));
        // The private name becomes a string operand with the key that member_key() uses for
        // `o.#x`, so `#x in o` turns into an ordinary `in` test on that key.
        use_private_name(text);
        return ast::str("__" + std::string(text) + "__");
      }
      if (is_reserved_word(text)) return fail("Keyword must not contain escaped characters");
      return ast::ident(std::string(text));
    }
    case 2: {
      const auto* n = t.as<Token::Number>();
      if (n->legacy && strict) return fail("octal literals are not allowed in strict mode");
      return ast::number(n->value);
    }
    case 3: return bigint_literal(*t.as<Token::BigInt>());
    case 4: return ast::str(t.as<Token::String>()->value);
    case 6: {
      const auto* r = t.as<Token::Regex>();
      if (REGEX_LITERAL_CHECK)
        if (auto error = REGEX_LITERAL_CHECK(r->body, r->flags)) return fail(std::move(*error));
      return Expr::RegexLit{r->body, r->flags};
    }
    case 7: return template_literal(*t.as<Token::Template>());
    case 8: return fail("unexpected end of input");
    case 1: return keyword_operand(t.as<Token::Keyword>()->text);
    default: break;
  }
  const std::string_view p = t.as<Token::Punctuator>()->text;
  if (text_is(p, "!") || text_is(p, "~") || text_is(p, "+") || text_is(p, "-")) {
    // At power 23 the operand takes its suffixes but no binary operator: `-a.b * c` is (-(a.b)) *
    // c, since "*" has only 21.
    TRY(Expr value, operand(UNARY_OPERAND_POWER));
    return Expr::Unary{std::string(p), std::move(value)};
  }
  if (text_is(p, "++") || text_is(p, "--")) {
    TRY(Expr target, operand(UNARY_OPERAND_POWER));
    if (!is_update_target(target)) return fail("invalid left-hand side expression in prefix operation");
    if (strict && is_eval_or_arguments(target)) return fail(STRICT_EVAL_ARGUMENTS);
    return Expr::Update{std::string(p), true, std::move(target)};
  }
  if (text_is(p, "(")) return paren_expression();
  if (text_is(p, "[")) return array_literal();
  if (text_is(p, "{")) return object_literal();
  return fail("unexpected '" + std::string(p) + "' in expression");
}

// Called with "(" already consumed. The inner expression is returned without a node for the
// parentheses.
Result<Expr> Parser::paren_expression() {
  TRY_VOID(enter());
  DepthGuard guard(*this);
  TRY(Expr first, expression(0));
  if (is_punct(",")) {
    std::vector<Expr> items;
    items.push_back(std::move(first));
    while (eat_punct(",")) {
      TRY(Expr e, expression(0));
      items.push_back(std::move(e));
    }
    first = Expr::Seq{std::move(items)};
  }
  TRY_VOID(expect_punct(')'));
  return first;
}

// Called with the keyword already consumed; a keyword that matches none of the cases, such as
// `let` in strict code, falls through to the error at the end.
Result<Expr> Parser::keyword_operand(std::string_view k_text) {
  const std::string_view k = k_text;
  if (text_is(k, "true")) return Expr::Bool{true};
  if (text_is(k, "false")) return Expr::Bool{false};
  if (text_is(k, "null")) return Expr::Null{};
  if (text_is(k, "undefined")) return Expr::Undefined{};
  if (text_is(k, "this") || text_is(k, "super")) return ast::ident(std::string(k_text));
  if (text_is(k, "typeof") || text_is(k, "void") || text_is(k, "delete")) {
    TRY(Expr value, operand(UNARY_OPERAND_POWER));
    if (text_is(k, "delete")) {
      // At most one of these pointers is set, because `value` holds a single kind of node. Moving
      // the index out further down therefore cannot disturb `m`.
      const auto* m = value.as<Expr::Member>();
      const auto* om = value.as<Expr::OptionalMember>();
      if ((m && m->property.starts_with("__#")) || (om && om->property.starts_with("__#")))
        return fail("private fields can not be deleted");
      const auto* id = value.as<Expr::Ident>();
      // `this` is represented as an identifier too and needs the exemption, as `delete this` names
      // no variable.
      if (strict && id && id->name != "this") return fail("delete of an unqualified identifier in strict mode");
      // `delete super.x` and `delete super[k]` throw a ReferenceError when they
      // run (after the key is evaluated).
      auto is_super = [](const Expr& e) {
        const auto* s = e.as<Expr::Ident>();
        return s && s->name == "super";
      };
      // Holds the key of `delete super[k]`, passed as an argument so that it is evaluated before
      // the call throws. For `delete super.x` it stays empty and `m` selects the branch.
      std::vector<Expr> args;
      if (auto* ix = value.as<Expr::Index>(); ix && is_super(*ix->object)) args.push_back(std::move(*ix->index));
      if ((m && is_super(*m->object)) || !args.empty())
        return Expr{Expr::Call{ast::ident("__super_delete"), std::move(args)}};
    }
    return Expr::Unary{std::string(k_text), std::move(value)};
  }
  if (text_is(k, "await")) {
    TRY(Expr value, operand(UNARY_OPERAND_POWER));
    return Expr::Await{std::move(value)};
  }
  // `operand_power` is the minimum that expression() recorded just before calling prefix(): in `x
  // = yield` it is 1 and allowed, in `1 + yield` it is 20 and an error.
  if (text_is(k, "yield")) {
    if (yield_is_error) return fail("Yield expression not allowed in formal parameter");
    if (!in_generator) {
      // Outside generators `yield` is a name, which strict code reserves.
      if (strict) return fail("unexpected strict mode reserved word yield");
      return ast::ident("yield");
    }
    // A yield expression is an assignment expression: never an operator's operand.
    if (operand_power > ASSIGN_POWER.left) return fail("unexpected yield expression");
    // With a line break after `yield` the expression has no operand.
    if (!line_break_before() && eat_punct("*")) {
      TRY(Expr arg, operand(2));
      return Expr::Yield{std::move(arg), true};
    }
    // These tokens cannot begin an operand, so `yield;`, `[yield]` and `c ? yield : 0` yield
    // without a value. Otherwise the operand is read at 2, which takes `yield a = b` whole and
    // stops at a comma.
    const Token& t = peek();
    if (t.is<Token::Eof>() || line_break_before() || t.is_punct(")") || t.is_punct(",") || t.is_punct(";") ||
        t.is_punct("]") || t.is_punct("}") || t.is_punct(":"))
      return Expr::Yield{std::nullopt, false};
    TRY(Expr arg, operand(2));
    return Expr::Yield{std::move(arg), false};
  }
  if (text_is(k, "let") && !strict) return ast::ident("let");
  // prefix() has dealt with async arrows by now, so what is left is an async function or the plain
  // name.
  if (text_is(k, "async")) {
    if (is_keyword("function")) return async_function_expression();
    return ast::ident("async");
  }
  if (text_is(k, "new")) {
    if (eat_punct(".")) {
      const Token& t = peek();
      ++pos;
      if (!t.is_identifier("target")) return fail("expected 'target' after new., got " + lexer::debug_text(t));
      return ast::ident("__newtarget__");
    }
    // new_callee() stops before "(", so the first argument list belongs to `new`: `new a.b(1).c`
    // constructs a.b with 1, and postfix() then reads .c from the result. Without parentheses the
    // arguments stay empty.
    TRY(Expr callee, new_callee());
    std::vector<Expr> args;
    if (eat_punct("(")) {
      TRY(std::vector<Expr> a, arguments());
      args = std::move(a);
    }
    return Expr::New{std::move(callee), std::move(args)};
  }
  if (text_is(k, "import")) {
    TRY_VOID(enter());
    DepthGuard guard(*this);
    // import.source(x) and import.defer(x), the phase forms, load as import(x)
    // does and take no options.
    bool phase = false;
    if (eat_punct(".")) {
      phase = peek().is_identifier("source") || peek().is_identifier("defer");
      // `source` and `defer` count only with "(" right after them; `import.source` by itself is an
      // error.
      if (!peek().is_identifier("meta") && !(phase && peek_at(1).is_punct("(")))
        return fail("expected 'meta' after import., got " + lexer::debug_text(peek()));
      ++pos;
      if (!phase) return ast::ident("__import_meta__");
    }
    TRY_VOID(expect_punct('('));
    if (is_punct(")") || is_punct("...")) return fail("import() takes one specifier, not " + lexer::debug_text(peek()));
    TRY(Expr specifier, expression(0));
    // The options are parsed for their syntax and then dropped. A comma may follow either
    // argument, so `import(x,)` is accepted; in a phase form the comma is left for the ")" test to
    // reject.
    if (!phase && eat_punct(",") && !is_punct(")")) {
      TRY(Expr options, expression(0));
      (void)options;
      eat_punct(",");
    }
    TRY_VOID(expect_punct(')'));
    std::vector<Expr> args;
    args.push_back(std::move(specifier));
    return Expr::Call{ast::ident("__dynamic_import__"), std::move(args)};
  }
  if (text_is(k, "function")) return function_expression();
  return fail("unexpected keyword '" + std::string(k_text) + "' in expression");
}

Result<Expr> Parser::function_expression() { return function_expression_rest(false); }

// A function expression after `function` (after `async function` when
// `is_async`). A named one keeps its name as the function's; when its body
// names itself, a wrapper binds the name around it.
Result<Expr> Parser::function_expression_rest(bool is_async) {
  TRY_VOID(enter());
  DepthGuard guard(*this);
  const bool is_generator = eat_punct("*");
  std::optional<std::string> name;
  if (const auto* id = peek().as<Token::Identifier>()) {
    name = id->text;
    ++pos;
  }
  // The enclosing function's flag is kept here and put back after the body. An async function sets
  // its own flag before the parameters are read.
  const bool saved = in_generator;
  if (is_async) in_generator = is_generator;
  TRY_VOID(expect_punct('('));
  TRY(ParamList params, params_of(is_generator));
  TRY_VOID(expect_punct('{'));
  const std::size_t start = pos;
  TRY(StmtList body, generator_aware_body(is_generator, params));
  in_generator = saved;
  const std::size_t end = std::min(pos, tokens.size());
  body = with_prologue(std::move(params.prologue), std::move(body), is_generator);
  bool self_reference = false;
  // A parameter of the same name hides the function's name, so no wrapper is needed. This search
  // has to come before the parameters are moved into the node.
  if (name && std::find(params.params.begin(), params.params.end(), *name) == params.params.end()) {
    // The test is on tokens, not scopes: any identifier token with that text in the body counts,
    // even a property name as in `o.f`. Such a match merely adds the wrapper.
    for (std::size_t i = start; i < end && !self_reference; ++i) self_reference = tokens[i].is_identifier(*name);
  }
  std::string own_name = name.value_or(std::string());
  Expr f = is_generator
               ? Expr{Expr::Generator{std::move(params.params), std::move(body), is_async, false, own_name}}
               : Expr{Expr::Function{std::move(params.params), std::move(body), is_async, false, false, own_name}};
  if (!self_reference) return f;
  // For `function f() { return f; }` the result is a call of an unnamed function whose body is
  // `var f = <the function>; return f;`. The name is visible inside the function but does not leak
  // into the surrounding scope.
  StmtList wrapper;
  wrapper.push_back(Stmt::VarDecl{"var", *name, std::move(f)});
  wrapper.push_back(Stmt::Return{ast::ident(*name)});
  return Expr::Call{Expr::Function{{}, std::move(wrapper), false, false}, {}};
}

Result<Expr> Parser::async_function_expression() {
  ++pos;  // function
  return function_expression_rest(true);
}

// Called with "(" already consumed; consumes the ")". The loop test after a comma lets `f(a,)`
// through, while `f(,)` fails because no expression starts with a comma.
Result<std::vector<Expr>> Parser::arguments() {
  TRY_VOID(enter());
  DepthGuard guard(*this);
  std::vector<Expr> args;
  // Calls mostly pass one or two arguments: room for two at the first saves the
  // second's move and allocation.
  if (!is_punct(")")) args.reserve(2);
  while (!is_punct(")")) {
    if (eat_punct("...")) {
      TRY(Expr e, expression(0));
      args.push_back(Expr::Spread{std::move(e)});
    } else {
      TRY(Expr e, expression(0));
      args.push_back(std::move(e));
    }
    if (!eat_punct(",")) break;
  }
  TRY_VOID(expect_punct(')'));
  return args;
}

// Applies suffixes to `left` from left to right, each wrapping what came before: `a.b(1)[2]` is
// Index(Call(Member)). Returns at the first token that is no suffix, without consuming it.
Result<void> Parser::postfix(Expr& left) {
  std::uint32_t chain = 0;
  while (true) {
    const Token& t = peek();
    // A template right after an operand is a tagged call; one in operand position is handled by
    // prefix() as a literal.
    if (const auto* tpl = t.as<Token::Template>()) {
      ++pos;
      TRY(Expr e, tagged_template(std::move(left), *tpl));
      left = std::move(e);
    } else if (const auto* p = t.as<Token::Punctuator>()) {
      const std::string_view op = p->text;
      if (text_is(op, "(")) {
        ++pos;
        TRY(std::vector<Expr> args, arguments());
        left = Expr::Call{std::move(left), std::move(args)};
      } else if (text_is(op, "[")) {
        ++pos;
        TRY_VOID(enter());
        DepthGuard guard(*this);
        // An index may be a comma expression, so `a[b, c]` is one index that evaluates both. The
        // nesting level entered here ends with this block.
        TRY(Expr index, expression_seq());
        TRY_VOID(expect_punct(']'));
        left = Expr::Index{std::move(left), std::move(index)};
      } else if (text_is(op, ".")) {
        ++pos;
        const Token& name = peek();
        ++pos;
        if (!is_property_name(name)) return fail("expected property name, got " + lexer::debug_text(name));
        if (is_private_reference(name)) use_private_name(word_text(name));
        left = Expr::Member{std::move(left), member_key(name)};
      } else if (text_is(op, "?.")) {
        ++pos;
        // "?." may introduce a call, an index or a name. Only that link becomes an optional node:
        // `a?.b.c` is a plain Member over an OptionalMember.
        if (eat_punct("(")) {
          TRY(std::vector<Expr> args, arguments());
          left = Expr::OptionalCall{std::move(left), std::move(args)};
        } else if (eat_punct("[")) {
          TRY_VOID(enter());
          DepthGuard guard(*this);
          TRY(Expr index, expression_seq());
          TRY_VOID(expect_punct(']'));
          left = Expr::OptionalIndex{std::move(left), std::move(index)};
        } else {
          const Token& name = peek();
          ++pos;
          if (!is_property_name(name)) return fail("expected property name after ?., got " + lexer::debug_text(name));
          if (is_private_reference(name)) use_private_name(word_text(name));
          left = Expr::OptionalMember{std::move(left), member_key(name)};
        }
      } else if ((text_is(op, "++") || text_is(op, "--")) && !line_break_before()) {
        // ECMAScript 12.10.1: no line break may precede a postfix "++"/"--"; one that
        // begins a line is the prefix operator of the next statement.
        ++pos;
        if (!is_update_target(left)) return fail("invalid left-hand side expression in postfix operation");
        if (strict && is_eval_or_arguments(left)) return fail(STRICT_EVAL_ARGUMENTS);
        left = Expr::Update{std::string(op), false, std::move(left)};
      } else {
        return {};
      }
    } else {
      return {};
    }
    // Long suffix chains deepen the tree without recursion, so they are counted as in
    // expression().
    if (depth + ++chain > MAX_NESTING) return fail("nesting too deep");
  }
}

// Parses what follows `new` up to its argument list. "(" is not taken as a suffix, since it would
// turn `new a.b(1)` into constructing the result of a call. For `new new X(1)(2)` prefix() builds
// the inner `new X(1)` and leaves (2) to the outer one.
Result<Expr> Parser::new_callee() {
  TRY_VOID(enter());
  DepthGuard guard(*this);
  // Tested before prefix(), which would consume `import(x)` with its parentheses as a valid
  // operand. `import.meta` is let through, so `new import.meta.X()` parses.
  if (is_keyword("import") && (peek_at(1).is_punct("(") || (peek_at(1).is_punct(".") && !peek_at(2).is_identifier("meta"))))
    return fail("cannot use new with import()");
  TRY(Expr callee, prefix());
  std::uint32_t chain = 0;
  while (const auto* p = peek().as<Token::Punctuator>()) {
    const std::string_view op = p->text;
    if ((text_is(op, "++") || text_is(op, "--")) && !line_break_before()) {
      ++pos;
      if (!is_update_target(callee)) return fail("invalid left-hand side expression in postfix operation");
      callee = Expr::Update{std::string(op), false, std::move(callee)};
    } else if (text_is(op, ".")) {
      ++pos;
      const Token& name = peek();
      ++pos;
      if (!is_property_name(name)) return fail("expected property name, got " + lexer::debug_text(name));
      if (is_private_reference(name)) use_private_name(word_text(name));
      callee = Expr::Member{std::move(callee), member_key(name)};
    } else if (text_is(op, "[")) {
      ++pos;
      TRY(Expr index, expression(0));
      TRY_VOID(expect_punct(']'));
      callee = Expr::Index{std::move(callee), std::move(index)};
    } else {
      break;
    }
    if (depth + ++chain > MAX_NESTING) return fail("nesting too deep");
  }
  return callee;
}

}  // namespace core_js::parser
