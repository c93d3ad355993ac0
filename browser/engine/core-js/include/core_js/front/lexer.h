#pragma once
// The JavaScript lexer: one pass over the source that never fails. It decides by
// itself whether a slash starts a regular expression, cuts template literals into
// pieces and substitution sources, and records for every token its line and
// whether a line break precedes it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core_js/front/ast.h"

namespace core_js::lexer {

// The text of an Identifier, Keyword or Punctuator is a view of the source that
// was lexed (or of the Lexed's own sanitized copy): tokens must not outlive it.
struct Token {
  struct Identifier { std::string_view text; };
  struct Keyword { std::string_view text; };
  // `legacy` marks a literal with a leading zero ("017", "08"), which strict
  // code refuses.
  struct Number {
    double value;
    bool legacy = false;
  };
  // A literal above 2^127 - 1 has value 0 and its magnitude in `wide` (64-bit
  // limbs, least significant first); the parser builds it from those limbs.
  struct BigInt {
    __int128 value;
    std::vector<std::uint64_t> wide = {};
  };
  struct String { std::string value; };
  struct Punctuator { std::string_view text; };
  struct Regex { std::string body; std::string flags; };
  struct Template {
    std::vector<std::string> cooked;
    std::vector<std::string> raw;
    std::vector<std::string> subs;
    // How deeply templates nest inside this one (1 when none does); lets the
    // parser refuse over-deep input before it tokenizes any substitution.
    std::uint32_t nesting = 1;
  };
  struct Eof {};

  // Payloads larger than a text view are boxed so that a token stays small (24
  // bytes: a large script holds millions of them while it is parsed); `is` and
  // `as` hide the boxes.
  using Variant = std::variant<Identifier, Keyword, Number, ast::Box<BigInt>, ast::Box<String>, Punctuator,
                               ast::Box<Regex>, ast::Box<Template>, Eof>;
  Variant node;

  template <typename T>
  static constexpr bool BOXED = std::is_same_v<T, BigInt> || std::is_same_v<T, String> || std::is_same_v<T, Regex> ||
                                std::is_same_v<T, Template>;

  // Source text that becomes the text of an Identifier, Keyword or Punctuator.
  struct TextOf {
    const char* data;
    std::size_t size;
    operator std::string_view() const { return {data, size}; }  // NOLINT: implicit by design
  };

  Token() : node(Eof{}) {}
  template <typename Alt>
  Token(std::in_place_type_t<Alt>, TextOf text) : node(std::in_place_type<Alt>, text) {}
  template <typename T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, Token>)
  Token(T&& alt) : node(std::forward<T>(alt)) {}  // NOLINT: implicit by design

  template <typename T>
  bool is() const {
    if constexpr (BOXED<T>) return std::holds_alternative<ast::Box<T>>(node);
    else return std::holds_alternative<T>(node);
  }
  template <typename T>
  const T* as() const {
    if constexpr (BOXED<T>) {
      const auto* b = std::get_if<ast::Box<T>>(&node);
      return b ? &**b : nullptr;
    } else {
      return std::get_if<T>(&node);
    }
  }
  template <typename T>
  T* as() {
    if constexpr (BOXED<T>) {
      auto* b = std::get_if<ast::Box<T>>(&node);
      return b ? &**b : nullptr;
    } else {
      return std::get_if<T>(&node);
    }
  }

  bool is_punct(std::string_view p) const {
    const auto* t = as<Punctuator>();
    if (!t || t->text.size() != p.size()) return false;
    // Punctuators are at most four characters: a plain loop beats a call to memcmp.
    for (std::size_t i = 0; i < p.size(); ++i) {
      if (t->text[i] != p[i]) return false;
    }
    return true;
  }
  bool is_keyword(std::string_view k) const {
    const auto* t = as<Keyword>();
    return t && t->text == k;
  }
  bool is_identifier(std::string_view name) const {
    const auto* t = as<Identifier>();
    return t && t->text == name;
  }
  // An `Identifier` or `Keyword` with exactly this text.
  bool is_word(std::string_view w) const { return is_identifier(w) || is_keyword(w); }
};
static_assert(sizeof(Token) == 24);

struct Lexed {
  std::vector<Token> tokens;
  std::vector<std::uint8_t> newline_before;
  std::vector<std::uint32_t> lines;
  // One bit per token (bit i % 64 of word i / 64, words past the end read as 0):
  // set on a "(" whose matching ")" is directly followed by "=>". A ")" with no
  // open "(" before it closes nothing.
  std::vector<std::uint64_t> arrow_parens;
  // The sanitized copy of a source that was not valid UTF-8, which the token texts
  // view; null when they view the source itself.
  std::unique_ptr<const std::string> own_source;
  // Where the first HTML-like comment ("<!--", or "-->" first on a line) starts:
  // classic scripts skip them as comments; a module may hold none.
  std::optional<std::size_t> html_comment_at;
};

// The full lexer: tokens (ending with exactly one `Eof`), the line-break flags and
// the 1-based line of each token. Invalid UTF-8 decodes to U+FFFD.
Lexed tokenize_pos(std::string_view source);
// `tokenize_pos` for callers that read only the tokens. The tokens view the source
// or the result's own copy of it, so the result is handed back whole.
Lexed tokenize(std::string_view source);

// Template scanning helper: on entry `pos` is just after "${"; appends the
// substitution's source text to `out` and leaves `pos` on the closing "}" (or at
// the end). Nested templates and substitutions are followed with an explicit
// stack, never by recursion.
void scan_interpolation(const char32_t* cps, std::size_t len, std::size_t& pos, std::string& out);

// The debug form of a token: `Identifier("x")`, `Number(1.0)`, `Regex("a+", "g")`, `Eof`.
std::string debug_text(const Token& t);
void append_debug(std::string& out, const Token& t);

// Debug texts of payloads, shared with the syntax tree's diagnostic form.
void append_debug_string(std::string& out, std::string_view text);
// Shortest round-trip form with ".0" for integral values, exponent form below
// 1e-4 and from 1e16 ("1e16", "1.5e-5"), "inf", "-inf", "NaN".
void append_debug_number(std::string& out, double v);
// Decimal text of a signed 128-bit integer.
std::string int128_text(__int128 v);
// Decimal digits of a magnitude in 64-bit limbs, least significant first.
std::string limbs_text(std::vector<std::uint64_t> limbs);

}  // namespace core_js::lexer
