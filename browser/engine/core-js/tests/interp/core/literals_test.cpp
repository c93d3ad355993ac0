// Numeric and template literals as scripts read them, and the text of numbers
// wherever a script sees one. Expected values are node's answers.
#include "interp_test_util.h"

namespace {

using namespace interp_test;

// A leading zero means octal only if the other digits allow it: 017 is 8 + 7 = 15, but 019 is
// decimal 19. Literals past 2^53 round to the nearest double, ties going to the even one, so
// 0x20000000000003 (2^53 + 3) becomes 9007199254740996, while BigInt literals stay exact. The C++
// raw strings hand the backslashes to the script unchanged.
TEST(Literals, NumbersInEveryRadixAndTemplateEscapes) {
  const EvalCase cases[] = {
      {R"~(0b101)~", "5"},
      {R"~(0B11)~", "3"},
      {R"~(0o17)~", "15"},
      {R"~(0O777)~", "511"},
      {R"~(017)~", "15"},
      {R"~(00)~", "0"},
      {R"~(08)~", "8"},
      {R"~(09.5)~", "9.5"},
      {R"~(019)~", "19"},
      {R"~(0x8000000000000000)~", "9223372036854776000"},
      {R"~(0xFFFFFFFFFFFFFFFFF)~", "295147905179352830000"},
      {R"~(0x1fffffffffffff)~", "9007199254740991"},
      {R"~(0x20000000000001)~", "9007199254740992"},
      {R"~(0x20000000000003)~", "9007199254740996"},
      {R"~(0b111111111111111111111111111111111111111111111111111111111111)~", "1152921504606847000"},
      {R"~(0o7777777777777777777777)~", "73786976294838210000"},
      {R"~(1_000)~", "1000"},
      {R"~(0x1_f)~", "31"},
      {R"~(0b1_0)~", "2"},
      {R"~(0o1_7)~", "15"},
      {R"~(typeof 0x1fn)~", "bigint"},
      {R"~(String(0x1fn))~", "31"},
      {R"~(String(0b11n))~", "3"},
      {R"~(String(0o7n))~", "7"},
      {R"~(String(0xffffffffffffffffffffffffffffffffn))~", "340282366920938463463374607431768211455"},
      {R"~(`\u0041`)~", "A"},
      {R"~(`\x41\u{1F600}`.codePointAt(1))~", "128512"},
      {R"~(`a\tb`)~", "a\tb"},
      {R"~(String.raw`\u0041`)~", "\\u0041"},
      {R"~(String.raw`a\tb${1}\x41`)~", "a\\tb1\\x41"},
      {R"~(`\0`.charCodeAt(0))~", "0"},
      {R"~(`\``)~", "`"},
      {R"~(`\${x}`)~", "${x}"},
      {R"~((x => x.raw[0])`\u0041\n`)~", "\\u0041\\n"},
      {R"~((x => x[0])`\u0041\n`)~", "A\n"},
  };
  expect_results(cases);
}

// The directive sits inside the evaluated text, so only that text is strict and the surrounding
// script can catch the error. The last case shows that 0o17, a lone 0 and 0.5 remain legal: 15 + 0
// + 0.5 is 15.5.
TEST(Literals, StrictCodeRefusesLeadingZeroNumbers) {
  const EvalCase cases[] = {
      {"var r_; try { (0, eval)('\"use strict\"; 017') } catch (e) { r_ = e.name } r_", "SyntaxError"},
      {"var r_; try { (0, eval)('\"use strict\"; 08') } catch (e) { r_ = e.name } r_", "SyntaxError"},
      {"(0, eval)('\"use strict\"; 0o17 + 0 + 0.5')", "15.5"},
  };
  expect_results(cases);
}

// Property keys use the same text as String, so a method declared as 1e21 is found under '1e+21',
// and 1e400 overflows to the key Infinity. None of these keys is an array index, so they list in
// insertion order. toPrecision has its own rule and turns to an exponent once the digits asked for
// cannot hold the integer part: 1e21 with 3 digits is 1.00e+21.
TEST(NumberText, ExponentsBelow1eMinus6AndFrom1e21Everywhere) {
  const EvalCase cases[] = {
      {R"~(String(1e21))~", "1e+21"},
      {R"~(String(1e-7))~", "1e-7"},
      {R"~(JSON.stringify([1e21, 1e-7, 5e-324, -0]))~", "[1e+21,1e-7,5e-324,0]"},
      {R"~(Object.keys({1e-7: 1, 1e21: 2, 0.000001: 3, 1e400: 4}))~", "1e-7,1e+21,0.000001,Infinity"},
      {R"~(var o = {}; o[1e-7] = 1; o[2e21] = 2; Object.keys(o).join())~", "1e-7,2e+21"},
      {R"~([1e-7, 1.5e300].join())~", "1e-7,1.5e+300"},
      {R"~(`${1e21}`)~", "1e+21"},
      {R"~(1e-7 + '')~", "1e-7"},
      {R"~((1.5e300).toPrecision(3))~", "1.50e+300"},
      {R"~((1e21).toPrecision(3))~", "1.00e+21"},
      {R"~((123.456).toPrecision(4))~", "123.5"},
      {R"~((1e-7).toPrecision(2))~", "1.0e-7"},
      {R"~((123.456).toExponential())~", "1.23456e+2"},
      {R"~((1e21).toFixed(2))~", "1e+21"},
      {R"~(class C { 1e21() { return 1 } }; new C()['1e+21']())~", "1"},
      {R"~(var {1e-7: q} = {'1e-7': 5}; q)~", "5"},
  };
  expect_results(cases);
}

}  // namespace
