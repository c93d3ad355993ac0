// Nesting is bounded: 800 levels of any construct parse, 100,000 give the error
// text "nesting too deep" (with its context) instead of exhausting the stack.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

#include "core_base/stack_thread.h"
#include "front_test_util.h"

namespace core_js::parser {
namespace {

std::string repeat(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

// Runs `body` on a thread with a 256 MB stack: the parser stops before the end of
// whatever stack it has, and sanitizer builds have much larger frames than the
// 8 MB main thread allows for 800 levels.
void on_big_stack(const std::function<void()>& body) { ASSERT_TRUE(core_base::run_with_stack(256u << 20, body)); }

struct Nest {
  const char* name;
  const char* prefix;  // once
  const char* open;    // once per level
  const char* inner;
  const char* close;   // once per level
  const char* suffix;  // once
  int deep;            // a depth far beyond the limit
};

const Nest NESTS[] = {
    {"parentheses", "", "(", "1", ")", "", 100000},
    {"arrays", "", "[", "1", "]", "", 100000},
    {"blocks", "", "{", "", "}", "", 100000},
    {"templates", "", "`${", "1", "}`", "", 100000},
    {"objects", "", "({a:", "1", "})", "", 20000},
    {"function bodies", "", "x = function () { return ", "1", "}", "", 20000},
    {"arrows", "", "x => ", "1", "", "", 20000},
    {"unary operands", "", "- ", "1", "", "", 20000},
    {"binary operands", "", "1 + (", "1", ")", "", 20000},
    {"else if", "", "if (a) x; else ", "x;", "", "", 20000},
    {"loops", "", "while (a) ", "x;", "", "", 20000},
    {"calls", "", "f(", "1", ")", "", 20000},
    {"new", "", "new ", "X", "", "", 20000},
    {"classes", "x = ", "class { m() { return ", "1", "} }", "", 20000},
    {"patterns", "function f(", "[", "a", "]", ") {}", 20000},
    {"exports", "", "export ", "x;", "", "", 20000},
    {"labels", "", "a: ", "x;", "", "", 20000},
};

std::string nested(const Nest& n, int levels) {
  return n.prefix + repeat(n.open, levels) + n.inner + repeat(n.close, levels) + n.suffix;
}

TEST(NestingTest, EightHundredLevelsParse) {
  on_big_stack([] {
    for (const Nest& n : NESTS) {
      const std::string src = nested(n, 800);
      EXPECT_TRUE(parse_program(src).has_value()) << n.name << ": " << front_test::error_of(src).substr(0, 200);
    }
  });
}

TEST(NestingTest, DeepInputFailsWithAnErrorText) {
  for (const Nest& n : NESTS) {
    const std::string error = front_test::error_of(nested(n, n.deep));
    EXPECT_EQ(error.rfind("nesting too deep (near: ", 0), 0u) << n.name << ": " << error.substr(0, 200);
  }
}

TEST(NestingTest, ASmallThreadStackEndsTheParseInsteadOfOverflowing) {
  std::string error;
  ASSERT_TRUE(core_base::run_with_stack(1u << 20, [&] {
    error = front_test::error_of(repeat("x = function () { return ", 1500) + "1" + repeat("}", 1500));
  }));
  EXPECT_EQ(error.rfind("nesting too deep (near: ", 0), 0u) << error.substr(0, 200);
}

TEST(NestingTest, LongChainsAreBoundedToo) {
  const char* const chains[] = {"+ a", ". a", "(1)", "[0]", "= a", "?.a", "++"};
  for (const char* piece : chains) {
    const std::string src = "a " + repeat(std::string(piece) + " ", 100000);
    // "a++ ++" is no chain: the second "++" has no place to store to.
    const char* const expected = std::string_view(piece) == "++"
                                     ? "invalid left-hand side expression in postfix operation (near: "
                                     : "nesting too deep (near: ";
    EXPECT_EQ(front_test::error_of(src).rfind(expected, 0), 0u) << piece;
    const std::string ok = "a " + repeat(std::string(piece) + " ", 800);
    if (std::string_view(piece) != "++") {
      EXPECT_TRUE(parse_program(ok).has_value()) << piece;
    }
  }
}

// Whether a "(" opens arrow parameters is marked by the lexer as it makes the
// tokens, however deep the parentheses nest: a scan to the matching ")" for every
// operand "(" would examine about levels^2 / 2 tokens here.
TEST(NestingTest, ArrowLookAheadIsOnePassOverTheTokens) {
  on_big_stack([] {
    struct Case {
      std::string source;
      bool parses;
    };
    const Case cases[] = {
        {repeat("(", 800) + "a" + repeat(")", 800), true},
        {repeat("(", 800) + "(a) => a" + repeat(")", 800), true},
        {repeat("((b), ", 800) + "(c, d) => c" + repeat(")", 800), true},
        {repeat("(", 800) + "a", false},
        {repeat("(", 100000) + "a" + repeat(")", 100000), false},
    };
    for (const Case& c : cases) {
      Parser p(lexer::tokenize_pos(c.source));
      const auto result = p.expression(0);
      EXPECT_EQ(result.has_value(), c.parses) << c.source.substr(0, 40);
    }
  });
}

TEST(NestingTest, ExactContextOfTheError) {
  EXPECT_EQ(front_test::error_of(repeat("(", 100000)), "nesting too deep (near: ( ( ( ( ( ( ( ( ( ( ( ( >>> ( ( ( ()");
}

}  // namespace
}  // namespace core_js::parser
