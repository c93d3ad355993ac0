#pragma once
// The recursive-descent JavaScript parser. While parsing it lowers classes,
// `super`, destructuring, for-of/for-in loops, templates, compound assignments,
// parameter defaults and self-referencing function expressions into plain
// statements and expressions (see core_js/front/ast.h). Errors are plain texts; only
// `parse_program` decorates them with the tokens around the failure.
#include <algorithm>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core_js/front/ast.h"
#include "core_js/front/lexer.h"

namespace core_js::parser {

using ast::Expr;
using ast::Stmt;
using ast::StmtList;
using lexer::Token;

template <typename T>
using Result = std::expected<T, std::string>;

// Input nested deeper than this (brackets, blocks, function bodies, operands,
// nested statements, template substitutions, chains of binary operators and
// suffixes) fails with "nesting too deep", so that neither the parser nor any
// later walk of the tree can exhaust the stack.
inline constexpr std::uint32_t MAX_NESTING = 2000;

// A method, getter or setter of a class: its key (a string or the computed key
// expression), its function, its kind (0 method, 1 getter, 2 setter) and
// whether it is static.
struct ClassMethod {
  Expr key;
  Expr value;
  std::uint8_t kind = 0;
  bool is_static = false;
};

// What `parse_class` reads of a class.
// The callee name that marks an IterArr operand with the count of values a
// destructuring pattern reads (parser_internal.h, iter_arr).
inline constexpr const char* ITER_TAKE_MARKER = "__iter_take__";

struct ClassParts {
  std::vector<std::string> ctor_params;
  StmtList ctor_body;
  std::vector<std::pair<std::string, Expr>> statics;
  std::vector<ClassMethod> methods;
  std::optional<std::string> name;
  std::optional<Expr> heritage;
  // A derived constructor: its instance-field statements (run where a nested
  // super() returns) and the index of its first statement after which `this` is
  // bound for sure (past the end when no statement-level super() binds it).
  StmtList derived_fields;
  std::size_t this_bound_from = static_cast<std::size_t>(-1);
};

// The parameter names and the prologue that `param_list` answers.
struct ParamList {
  std::vector<std::string> params;
  StmtList prologue;
};

struct Parser {
  std::vector<Token> tokens;
  std::vector<std::uint8_t> newline_before;
  std::vector<std::uint32_t> lines;
  std::size_t pos = 0;
  bool in_generator = false;
  // The binding power of the expression whose first operand is being parsed:
  // a yield expression stands only where an assignment could.
  std::uint8_t operand_power = 0;
  // Parsing the parameters of a generator (and the code nested in them outside
  // other functions' bodies), where `yield` is an early error.
  bool yield_is_error = false;
  // param_list with yield_is_error set for a generator's list.
  Result<ParamList> params_of(bool is_generator, bool unique = false);
  // Whether the code being parsed is strict: a script or function whose
  // directive prologue has "use strict", code nested in it, and class bodies.
  bool strict = false;
  // Whether the source has "use strict" or 'use strict' as plain text. The
  // tokens keep only the cooked value of a string, and a prologue string
  // written with escapes ('use\x20strict') is no directive: a source without
  // the plain text has no strict directive at all.
  bool plain_use_strict = true;
  // Current nesting level; carried into the parser of a template substitution.
  std::uint32_t depth = 0;
  // The lowest stack address the parser may reach (0: not yet known): whatever
  // the nesting count, parsing stops with "nesting too deep" before it can
  // exhaust the stack of the thread it runs on (small thread stacks, or the
  // larger frames of sanitizer builds).
  std::uintptr_t stack_floor = 0;
  // The last for-each lowering's loop end and how many lowerings ended there, so
  // that nested loops ending at the same token get distinct temporaries.
  std::size_t fe_last_end = SIZE_MAX;
  std::uint32_t fe_same_end = 0;
  // One bit per token: set on a "(" whose matching ")" is followed by "=>"
  // (lexer::Lexed::arrow_parens, found as the tokens are made), so that deciding
  // arrow-ness costs no look-ahead however deep parentheses nest.
  std::vector<std::uint64_t> arrow_parens;
  // The lexer's sanitized copy of a source that was not valid UTF-8: the token
  // texts view it (lexer::Lexed::own_source).
  std::unique_ptr<const std::string> own_source;
  // For each "{" token the index of its matching "}" (NO_MATCH when none), built
  // by one pass the first time a statement starts with "let {", so that telling
  // a declaration from `let` followed by a block stays linear however they nest.
  static constexpr std::uint32_t NO_MATCH = UINT32_MAX;
  std::vector<std::uint32_t> brace_match;
  bool brace_match_built = false;
  // The private names of the classes being parsed, innermost last: those each
  // class body declares and those referenced inside it (`o.#x`, `#x in o`), so
  // that a reference no enclosing class declares is an early error. Carried into
  // the parser of a template substitution.
  struct PrivateScope {
    std::vector<std::pair<std::string, std::uint8_t>> declared;  // name, PRIVATE_* kind bits
    std::vector<std::string> used;
  };
  static constexpr std::uint8_t PRIVATE_GETTER = 1, PRIVATE_SETTER = 2, PRIVATE_STATIC = 4;
  std::vector<PrivateScope> private_scopes;
  // Records a reference to the private name `name` (with its "#") in the
  // innermost class body; outside any class (eval code run inside a class
  // method may reach the class's names) nothing is recorded.
  void use_private_name(std::string_view name);

  // Gives the memory of the tokens before `end` (and of their line and line
  // break entries) back to the system, for a caller that never reads them
  // again: a program parsed statement by statement releases what lies well
  // behind the statement it parses. Released tokens read as empty identifiers.
  void release_tokens_before(std::size_t end);
  std::size_t released_tokens = 0;

  explicit Parser(lexer::Lexed lexed);

  // Cursor.
  // The cursor's small steps are defined inline: the parser runs them for
  // nearly every token.
  // The tokens end with an Eof (the constructor makes sure), which the cursor
  // reads past the end.
  const Token& peek() const { return tokens[std::min(pos, tokens.size() - 1)]; }
  const Token& peek_at(std::size_t offset) const {  // the token at pos + offset
    return tokens[std::min(pos + offset, tokens.size() - 1)];
  }
  Token advance();
  bool eat_punct(std::string_view p) {
    if (!peek().is_punct(p)) return false;
    ++pos;
    return true;
  }
  Result<void> expect_punct(char c);
  // The end of a statement: ";" or an automatically inserted one.
  Result<void> end_statement();
  // Whether a line break precedes the current token.
  bool line_break_before() const { return pos < newline_before.size() && newline_before[pos]; }
  bool is_keyword(std::string_view k) const { return peek().is_keyword(k); }
  bool is_punct(std::string_view p) const { return peek().is_punct(p); }
  bool eat_keyword_or_ident(std::string_view w);
  Result<std::string> ident();
  Result<StmtList> block_body();

  // Statements.
  Result<Stmt> statement();
  // The body of if, else, a loop, with or a label: no lexical declaration, and a
  // function declaration only where `function_allowed`.
  Result<Stmt> body_statement(bool function_allowed);
  Result<Stmt> var_decl();
  Result<Stmt> for_statement();
  // A for-in or for-of loop whose head assigns to an existing target, or nothing
  // when the head is not one (the caller then rewinds).
  std::optional<Result<Stmt>> for_each_assigning(bool is_await);
  Result<Stmt> switch_statement();
  Result<Stmt> try_statement();
  // A declaration without a name (allowed after `export default`) binds
  // `anonymous_name`; an empty one requires a name.
  Result<Stmt> function_declaration(bool is_async, std::string_view anonymous_name = {});
  Result<Stmt> class_declaration(std::string_view anonymous_name = "_class");

  // Module declarations.
  Result<Stmt> import_decl();
  Result<Stmt> export_decl();
  Result<std::string> ident_or_string();
  void skip_import_attributes();

  // Expressions.
  Result<Expr> expression(std::uint8_t min_bp);
  Result<Expr> expression_seq();
  Result<Expr> prefix();
  // Applies the suffixes that follow (calls, members, indexes, tagged templates,
  // postfix updates) to `left` in place.
  Result<void> postfix(Expr& left);
  Result<Expr> new_callee();
  // Whether the "(" at `start` has a matching ")" directly followed by "=>".
  bool paren_group_followed_by_arrow(std::size_t start);

  // Patterns.
  Result<StmtList> parse_pattern(const std::string& kind, const std::string& source, bool is_object);
  // The IterArr `take` of the array pattern parse_pattern read last.
  std::uint32_t last_pattern_take = 0;
  // A name or nested pattern with its default (none after a rest "...", where
  // `allow_default` is false).
  Result<StmtList> bind_pattern_target(const std::string& kind, Expr value, bool allow_default = true);
  static Expr pattern_with_default(Expr value, std::optional<Expr> dflt);
  Result<void> emit_assign_pattern(const Expr& pattern, const Expr& source, std::vector<Expr>& out);
  bool pattern_followed_by_of_or_in() const;
  // Whether the "{" at `start` has a matching "}" directly followed by "=".
  bool brace_group_followed_by_eq(std::size_t start);

  // for-of and for-in.
  Stmt desugar_for_each(std::size_t n, std::string kind, std::string name, Expr right, bool is_of,
                        bool is_await, Stmt body);
  Stmt desugar_for_each_pattern(std::size_t n, std::string element_name, StmtList bindings, Expr right,
                                bool is_of, bool is_await, Stmt body);

  // Functions.
  // The parameters after "(" through ")"; `unique` (methods) forbids repeated names.
  Result<ParamList> param_list(bool unique = false);
  // Whether the directive prologue starting at token `i` has "use strict".
  bool directive_use_strict(std::size_t i) const;
  // A function body after its "{": a generator's when `is_generator`, and
  // strict when its prologue says so or the code around it is. The body of
  // sloppy code has its block-level functions marked (mark_block_functions)
  // against the names `params` binds.
  Result<StmtList> generator_aware_body(bool is_generator, const ParamList& params);

  // Classes.
  Result<ClassParts> parse_class();

  // Literals.
  Result<Expr> array_literal();
  Result<Expr> object_literal();
  Result<Expr> class_expression();
  Result<Expr> template_literal(const Token::Template& t);
  Result<Expr> tagged_template(Expr tag, const Token::Template& t);

 private:
  Result<Stmt> nested_statement();
  Result<Stmt> expression_statement();
  Result<Stmt> declaration_statement();
  Result<Stmt> block_statement();
  Result<Stmt> with_statement();
  Result<Stmt> labeled_statement();
  Result<Stmt> if_statement();
  Result<Stmt> while_statement();
  Result<Stmt> do_statement();
  Result<Stmt> throw_statement();
  Result<Stmt> return_statement();
  Result<Stmt> jump_statement(bool is_break);
  Result<Expr> operand(std::uint8_t min_bp);
  Result<void> infix(Expr& left, std::uint8_t min_bp, bool& done);
  Result<Expr> paren_expression();
  Result<Expr> arrow_function(bool is_async, std::size_t start);
  Result<Expr> function_expression();
  Result<Expr> function_expression_rest(bool is_async);
  Result<Expr> async_function_expression();
  Result<Expr> keyword_operand(std::string_view k);
  Result<Expr> assignment(const std::string& op, Expr left, Expr right);
  Result<std::vector<Expr>> arguments();
  Result<Expr> substitution(const std::string& source);
  Result<Expr> method_value(bool is_generator, bool is_async);
  Result<void> class_member(ClassParts& parts, StmtList& instance, StmtList& ctor_body, bool& has_ctor);
  Result<void> declare_private_name(const std::string& name, const std::optional<std::string>& accessor,
                                    bool is_static);
  Result<void> close_private_scope();
  Result<ClassParts> class_parts();
  void derived_ctor_body(ClassParts& parts, StmtList instance, StmtList explicit_body, bool has_ctor);
  Result<void> assign_target(Expr target, Expr value, std::vector<Expr>& out);
  std::string fe_suffix(std::size_t n);
  Result<void> enter();
};

// Parses a whole script or module. The error text is "{message} (near: {tokens})".
// `strict`: the code is strict whatever its directives say (the eval code of a
// direct eval in strict code).
Result<StmtList> parse_program(std::string_view source, bool strict = false);

// Takes a program's top-level statements one by one as they are parsed.
class ProgramSink {
 public:
  // Before the first statement: how many tokens the program has.
  virtual void begin(std::size_t token_count) = 0;
  // The next top-level statement, or the line marker before one.
  virtual void take(Stmt&& stmt) = 0;

 protected:
  ~ProgramSink() = default;
};

// Parses a whole script as parse_program does, with the same errors, but hands
// each top-level statement to the sink as soon as it is parsed instead of
// keeping the list: a caller that compiles and drops each statement never holds
// the syntax tree of a large script whole. Statements already handed over are
// not taken back when a later one fails.
Result<void> parse_program_each(std::string_view source, ProgramSink& sink);

// What `code_uses` looks for: a call of `super(...)`, the name `arguments`, or
// a call of the name `eval` (a direct eval, or a call that may be one).
enum class CodeUse { SuperCall, Arguments, DirectEval, NewTarget };
// Whether the code of `e` or `body` uses `what` outside nested functions other
// than arrow functions (which share their enclosing function's `super` and
// `arguments`; an eval in an arrow is counted too, which only errs on the side
// of finding one).
bool code_uses(const Expr& e, CodeUse what);
bool code_uses(const StmtList& body, CodeUse what);

// The let and const names declared at the top of `list` (one scope) that its
// code may reach before their declaration runs: named by a statement before the
// declaration or by the declaration's own initializer (outside functions it only
// defines), or inside a function declaration of the scope that such code names
// (directly or through another such function). Only these need the
// uninitialised-binding check; the others are initialised before any read.
// Names are compared as text, so a shadowing inner binding only adds a check.
std::vector<std::string> lexicals_reached_early(const StmtList& list);

// Whether `e` names `name` outside the functions it defines (those it calls
// where they stand excepted).
bool names_directly(const Expr& e, std::string_view name);

// Names a declaration binds: a VarDecl's name, a VarSeq's names in order, a
// function or generator declaration's name; nothing for anything else.
std::vector<std::string> declared_names(const Stmt& stmt);

// The text of a number as keys and error contexts show it, the same as
// String(v) gives: "3", "0.5", "1e+21", "1e-7", "Infinity", "NaN".
std::string plain_number_text(double v);

// The check of a regular-expression literal's body and flags: an error text
// makes the literal an early SyntaxError (ECMAScript 13.2.7.2). The
// regular-expression layer, which this layer cannot see, installs it; while
// none is installed every literal is accepted.
using RegexLiteralCheck = std::optional<std::string> (*)(std::string_view body, std::string_view flags);
void set_regex_literal_check(RegexLiteralCheck check);

}  // namespace core_js::parser
