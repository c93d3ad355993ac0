// The lexer: token kinds and values, regex-or-division, numbers, escapes,
// templates, line numbers and line-break flags.
#include <gtest/gtest.h>

#include "front_test_util.h"

namespace core_js::lexer {
namespace {

using front_test::tokens_of;

TEST(LexerTest, TokenTable) {
  const std::pair<const char*, const char*> cases[] = {
      {"x = a / b / c",
       R"~(Identifier("x"), Punctuator("="), Identifier("a"), Punctuator("/"), Identifier("b"), Punctuator("/"), Identifier("c"))~"},
      {"x = /b/g", R"~(Identifier("x"), Punctuator("="), Regex("b", "g"))~"},
      {"if (x) /re/.test(s)",
       R"~(Keyword("if"), Punctuator("("), Identifier("x"), Punctuator(")"), Regex("re", ""), Punctuator("."), Identifier("test"), Punctuator("("), Identifier("s"), Punctuator(")"))~"},
      {"(a) / 2", R"~(Punctuator("("), Identifier("a"), Punctuator(")"), Punctuator("/"), Number(2.0))~"},
      {"f() / 2 / 3",
       R"~(Identifier("f"), Punctuator("("), Punctuator(")"), Punctuator("/"), Number(2.0), Punctuator("/"), Number(3.0))~"},
      {"} /x/", R"~(Punctuator("}"), Regex("x", ""))~"},
      {"this / 2", R"~(Keyword("this"), Punctuator("/"), Number(2.0))~"},
      {"return /x/", R"~(Keyword("return"), Regex("x", ""))~"},
      {"/[/]/", R"~(Regex("[/]", ""))~"},
      {"while ((a)) /x/i", R"~(Keyword("while"), Punctuator("("), Punctuator("("), Identifier("a"), Punctuator(")"), Punctuator(")"), Regex("x", "i"))~"},
      {"with (o) /x/", R"~(Identifier("with"), Punctuator("("), Identifier("o"), Punctuator(")"), Regex("x", ""))~"},
      {"a ) / 2", R"~(Identifier("a"), Punctuator(")"), Punctuator("/"), Number(2.0))~"},
      {"x++ / 2", R"~(Identifier("x"), Punctuator("++"), Punctuator("/"), Number(2.0))~"},
      {"a = /x", R"~(Identifier("a"), Punctuator("="), Punctuator("/"), Identifier("x"))~"},
      {"a /= /x", R"~(Identifier("a"), Punctuator("/="), Punctuator("/"), Identifier("x"))~"},
      {"= /=x/", R"~(Punctuator("="), Regex("=x", ""))~"},
      {"'\\x41\\u0042\\u{43}'", R"~(String("ABC"))~"},
      // A surrogate pair written as two escapes is one character; a lone half is dropped.
      {"'\\uD83D\\uDE00'", "String(\"\xF0\x9F\x98\x80\")"},
      {"'\\uD83D\\u0041\\uDE00'", "String(\"\xED\xA0\xBD" "A\xED\xB8\x80\")"},  // lone surrogates kept
      {"'\\q'", R"~(String("q"))~"},
      {"'\\xZZ'", R"~(String("ZZ"))~"},
      {"'\\012'", R"~(String("012"))~"},
      {"'\\0'", R"~(String("\0"))~"},
      {"'\\u{110000}x'", R"~(String("x"))~"},
      {"'\\u{FFFFFFFFFFFFFFFFFFFF41}'", R"~(String(""))~"},
      {"'\\u12'", R"~(String("12"))~"},
      {"'a\\\nb\\\rc'", R"~(String("ab\rc"))~"},
      {"'\\b\\f\\n\\r\\t\\v'", R"~(String("\u{8}\u{c}\n\r\t\u{b}"))~"},
      {"'ab", R"~(String("ab"))~"},
      {"'a\\", R"~(String("a\\"))~"},
      {"0x", "Number(0.0)"},
      {"0xFFn", "BigInt(255)"},
      {"0x8000000000000000", "Number(9.223372036854776e18)"},
      {"0x20000000000003 0x1_F", "Number(9007199254740996.0), Number(31.0)"},  // rounds to even past 2^53
      {"0x7FFFFFFFFFFFFFFF", "Number(9.223372036854776e18)"},
      {"0x7fffffffffffffffffffffffffffffffn", "BigInt(170141183460469231731687303715884105727)"},
      // Above 2^127 - 1 the token keeps the literal's limbs (the parser builds the value from them).
      {"0x80000000000000000000000000000000n", "BigInt(170141183460469231731687303715884105728)"},
      {"170141183460469231731687303715884105727n", "BigInt(170141183460469231731687303715884105727)"},
      {"170141183460469231731687303715884105728n", "BigInt(170141183460469231731687303715884105728)"},
      {"0x1_0000_0000_0000_0000_0000_0000_0000_0000_0000n", "BigInt(22300745198530623141535718272648361505980416)"},
      {"1_000", "Number(1000.0)"},
      {".5", "Number(0.5)"},
      {"5n", "BigInt(5)"},
      {"1.5n", R"~(Number(1.5), Identifier("n"))~"},
      {"1e3n", R"~(Number(1000.0), Identifier("n"))~"},
      {"1..toString", R"~(Number(1.0), Punctuator("."), Identifier("toString"))~"},
      {"1.2.3", "Number(1.2), Number(0.3)"},
      {"1e5e3", R"~(Number(100000.0), Identifier("e3"))~"},
      {"1.e3 1e+2 1e-2 1e", R"~(Number(1000.0), Number(100.0), Number(0.01), Number(1.0), Identifier("e"))~"},
      {"1e400 1e16 1.5e-5 0.0001", "Number(inf), Number(1e16), Number(1.5e-5), Number(0.0001)"},
      {"0b101 0B1_1 0o17 0O7_7", "Number(5.0), Number(3.0), Number(15.0), Number(63.0)"},
      {"0b11n 0o17n", "BigInt(3), BigInt(15)"},
      {"0b12", "Number(1.0), Number(2.0)"},
      {"010 08 09.5 00", "Number(8.0), Number(8.0), Number(9.5), Number(0.0)"},
      {"3in", R"~(Number(3.0), Keyword("in"))~"},
      {"a?.5:b", R"~(Identifier("a"), Punctuator("?"), Number(0.5), Punctuator(":"), Identifier("b"))~"},
      {"a?.b", R"~(Identifier("a"), Punctuator("?."), Identifier("b"))~"},
      {"#x in o", R"~(Identifier("#x"), Keyword("in"), Identifier("o"))~"},
      {"# @ \\ \xEF\xBB\xBF x", R"~(Identifier("x"))~"},
      {"a \xFF b", R"~(Identifier("a"), Identifier("b"))~"},
      {"'\xFF'", "String(\"\xEF\xBF\xBD\")"},
      {">>>= === !== **= ... ?? ?\?= => ?.", R"~(Punctuator(">>>="), Punctuator("==="), Punctuator("!=="), Punctuator("**="), Punctuator("..."), Punctuator("??"), Punctuator("??="), Punctuator("=>"), Punctuator("?."))~"},
      {"undefined async with of", R"~(Keyword("undefined"), Keyword("async"), Identifier("with"), Identifier("of"))~"},
      {"caf\xC3\xA9 x\xD9\xA1", "Identifier(\"caf\xC3\xA9\"), Identifier(\"x\xD9\xA1\")"},
  };
  for (const auto& [src, expected] : cases) EXPECT_EQ(tokens_of(src), expected) << src;
}

// Names past ASCII (node's answers): a character that would continue a name
// continues it spelled as an escape too (combining marks such as variation
// selectors, connector punctuation, digits, ZWNJ); one that may not start a
// name does not start one as an escape either.
TEST(LexerTest, NameCharacters) {
  // The debug form writes marks, format characters and ZWNJ as \u{...}.
  const std::pair<const char*, const char*> cases[] = {
      {"a\\u{FE0F} = 1", R"~(Identifier("a\u{fe0f}"), Punctuator("="), Number(1.0))~"},
      {"a\\u{E0100}", R"~(Identifier("a\u{e0100}"))~"},
      {"a\\uFE0F\xEF\xB8\x8F", R"~(Identifier("a\u{fe0f}\u{fe0f}"))~"},
      {"e\\u0301 \\u0915\\u0903", "Identifier(\"e\\u{301}\"), Identifier(\"\xE0\xA4\x95\xE0\xA4\x83\")"},
      {"a\\u203F\\u0661\\u00B7", "Identifier(\"a\xE2\x80\xBF\xD9\xA1\xC2\xB7\")"},
      {"a\\u200Cb", R"~(Identifier("a\u{200c}b"))~"},
      {"a\xE3\x83\xBB" "b", "Identifier(\"a\xE3\x83\xBB" "b\")"},
      {"price_9\xCC\xB6" "9\xCC\xB6_89", R"~(Identifier("price_9\u{336}9\u{336}_89"))~"},
      {"\\u2118 \\u{1885}", "Identifier(\"\xE2\x84\x98\"), Identifier(\"\\u{1885}\")"},
      // Marks, digits and U+0345 (alphabetic, but a mark) continue names only.
      {"\\u0345a", R"~(Punctuator("\\"), Identifier("u0345a"))~"},
      {"\\u0661", R"~(Punctuator("\\"), Identifier("u0661"))~"},
      {"a\\u2118\\u0020", "Identifier(\"a\xE2\x84\x98\"), Punctuator(\"\\\\\"), Identifier(\"u0020\")"},
  };
  for (const auto& [src, expected] : cases) EXPECT_EQ(tokens_of(src), expected) << src;
}

TEST(LexerTest, Templates) {
  const std::pair<const char*, const char*> cases[] = {
      {"`a${b}c`", R"~(Template(["a", "c"], ["a", "c"], ["b"]))~"},
      {"`${ {a:1}.a }`", R"~(Template(["", ""], ["", ""], [" {a:1}.a "]))~"},
      {"`${'}'}x`", R"~(Template(["", "x"], ["", "x"], ["'}'"]))~"},
      {"`\\u0041`", R"~(Template(["A"], ["\\u0041"], []))~"},
      {"`\\n\\x41\\0\\$\\``", R"~(Template(["\nA\0$`"], ["\\n\\x41\\0\\$\\`"], []))~"},
      {"`abc", R"~(Template(["abc"], ["abc"], []))~"},
      {"`a${`b${c}`}d`", R"~(Template(["a", "d"], ["a", "d"], ["`b${c}`"]))~"},
      {"`${/}/}`", R"~(Template(["", ""], ["", ""], ["/}/"]))~"},
      {"`${a/2}}`", R"~(Template(["", "}"], ["", "}"], ["a/2"]))~"},
      {"`${/*}*/1}`", R"~(Template(["", ""], ["", ""], ["/*}*/1"]))~"},
      {"`${a}", R"~(Template(["", ""], ["", ""], ["a"]))~"},
      {"`${a", R"~(Template(["", ""], ["", ""], ["a"]))~"},
      {"`$ {a}`", R"~(Template(["$ {a}"], ["$ {a}"], []))~"},
  };
  for (const auto& [src, expected] : cases) EXPECT_EQ(tokens_of(src), expected) << src;
}

TEST(LexerTest, LinesAndLineBreakFlags) {
  struct Case {
    const char* src;
    std::vector<std::uint32_t> lines;
    std::vector<std::uint8_t> flags;
  };
  const Case cases[] = {
      {"", {1}, {0}},
      {"a\r\nb", {1, 2, 2}, {0, 1, 0}},
      {"a\rb", {1, 2, 2}, {0, 1, 0}},
      {"a\xE2\x80\xA8" "b", {1, 2, 2}, {0, 1, 0}},
      {"a\xE2\x80\xA9" "b", {1, 2, 2}, {0, 1, 0}},
      {"a /*\n*/ b", {1, 2, 2}, {0, 1, 0}},
      {"a /*\r*/ b", {1, 2, 2}, {0, 0, 0}},
      {"a // c\rd\nb", {1, 3, 3}, {0, 1, 0}},
      {"'x\ny' z", {1, 2, 2}, {0, 0, 0}},
      {"a\n", {1, 2}, {0, 1}},
      {"a = /x\ny", {1, 1, 1, 1, 2, 2}, {0, 0, 0, 0, 1, 0}},
      // Terminators inside and across eight-byte runs, and a look-alike of U+2028.
      {"abcdefghij\r\nklmnopqrstu\xE2\x80\xA8vwxyz_0123\rabcdefghijk\xE2\x80\xA0 z /* 12345678\n */ q\r",
       {1, 2, 3, 4, 4, 5, 6},
       {0, 1, 1, 1, 0, 1, 1}},
  };
  for (const auto& c : cases) {
    const auto lexed = tokenize_pos(c.src);
    EXPECT_EQ(lexed.lines, c.lines) << c.src;
    EXPECT_EQ(lexed.newline_before, c.flags) << c.src;
    EXPECT_TRUE(lexed.tokens.back().is<Token::Eof>());
  }
}

// HTML-like comments of classic scripts (as node reads them): "<!--" anywhere
// and "-->" first on a line, each to the end of its line; "-->" after a token
// on its line is a decrement and a comparison. The tokens left, in debug form.
TEST(LexerTest, HtmlLikeComments) {
  const std::pair<std::string, std::string> cases[] = {
      {"<!-- hide\nx = 1;", R"(Identifier("x")|Punctuator("=")|Number(1.0)|Punctuator(";"))"},
      {"a = 1; <!-- trailing\nb", R"(Identifier("a")|Punctuator("=")|Number(1.0)|Punctuator(";")|Identifier("b"))"},
      {"--> first line\nc", R"(Identifier("c"))"},
      {"a\n   --> after blanks\nb", R"(Identifier("a")|Identifier("b"))"},
      {"a\n/* c */ --> after a comment\nb", R"(Identifier("a")|Identifier("b"))"},
      {"a /*\n*/ --> after a comment holding a line break\nb", R"(Identifier("a")|Identifier("b"))"},
      {"x --> 0", R"(Identifier("x")|Punctuator("--")|Punctuator(">")|Number(0.0))"},
      {"x < !--y", R"(Identifier("x")|Punctuator("<")|Punctuator("!")|Punctuator("--")|Identifier("y"))"},
      {"'<!--' + \"-->\"", R"(String("<!--")|Punctuator("+")|String("-->"))"},
  };
  for (const auto& [src, want] : cases) {
    const auto lexed = tokenize_pos(src);
    std::string got;
    for (const Token& t : lexed.tokens) {
      if (t.is<Token::Eof>()) break;
      if (!got.empty()) got += '|';
      got += debug_text(t);
    }
    EXPECT_EQ(got, want) << src;
  }
  EXPECT_EQ(tokenize_pos("a\n<!-- c").html_comment_at, std::optional<std::size_t>{2});
  EXPECT_FALSE(tokenize_pos("x --> 0; '<!--'").html_comment_at);
}

// The "(" tokens whose matching ")" is directly followed by "=>", by token index.
TEST(LexerTest, ArrowParens) {
  const std::pair<std::string, std::vector<std::size_t>> cases[] = {
      {"(a) => a", {0}},
      {"((a)) => a", {0}},
      {"f((a, b) => a, (c) + 1, () => 2)", {2, 16}},
      {"(a)\n=> a", {0}},
      {"(a) = > a", {}},
      {") (a) => a", {1}},  // the first ")" closes nothing
      {"(a => (b) => b)", {3}},
      {"x => x", {}},  // no parentheses
  };
  for (const auto& [src, opens] : cases) {
    const auto lexed = tokenize_pos(src);
    std::vector<std::size_t> marked;
    for (std::size_t w = 0; w < lexed.arrow_parens.size(); ++w) {
      for (std::size_t b = 0; b < 64; ++b) {
        if (lexed.arrow_parens[w] >> b & 1) marked.push_back(w * 64 + b);
      }
    }
    EXPECT_EQ(marked, opens) << src;
    for (std::size_t i : marked) EXPECT_TRUE(lexed.tokens[i].is_punct("(")) << src;
  }
  // A "(" past the first 64 tokens lands in a later word.
  const auto far = tokenize_pos(std::string(100, ';') + "(a) => a");
  ASSERT_EQ(far.arrow_parens.size(), 2u);
  EXPECT_EQ(far.arrow_parens[1], std::uint64_t{1} << 36);
}

TEST(LexerTest, ScanInterpolationStopsOnClosingBrace) {
  const std::u32string src = U"a + {b: `${c}`} } rest";
  std::size_t pos = 0;
  std::string out;
  scan_interpolation(src.data(), src.size(), pos, out);
  EXPECT_EQ(out, "a + {b: `${c}`} ");
  EXPECT_EQ(src[pos], U'}');
  EXPECT_EQ(pos, 16u);
}

TEST(LexerTest, DeeplyNestedTemplatesNeitherRecurseNorFail) {
  std::string src;
  for (int i = 0; i < 100000; ++i) src += "`${";
  const auto lexed = tokenize(src);
  const auto& tokens = lexed.tokens;
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_TRUE(tokens[0].is<Token::Template>());
}

TEST(LexerTest, DebugForms) {
  EXPECT_EQ(debug_text(Token{Token::Eof{}}), "Eof");
  EXPECT_EQ(debug_text(Token{Token::String{"a\"\\\t\x01\xCC\x81\xC2\xA0z"}}), R"~(String("a\"\\\t\u{1}\u{301}\u{a0}z"))~");
  EXPECT_EQ(debug_text(Token{Token::Number{-0.0}}), "Number(-0.0)");
  EXPECT_EQ(debug_text(Token{Token::BigInt{-12}}), "BigInt(-12)");
}

}  // namespace
}  // namespace core_js::lexer
