// The string, number, Boolean, BigInt, Math, global-function and Date natives
// as scripts see them: each row evaluates one expression and compares its
// display text.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>

#include "core_js/builtins/boot_globals.h"
#include "core_js/builtins/date.h"
#include "core_js/builtins/number_natives.h"
#include "core_js/builtins/string_natives.h"
#include "core_js/session/standalone.h"
#include "core_js/builtins/member_access.h"
#include "values_test_util.h"
#include "../interp/core/interp_test_util.h"

namespace core_js::test {
namespace {

using Row = interp_test::EvalCase;
using interp_test::expect_results;

// Positions are UTF-16 units. In 'a\U0001F600b' the units are a, the high half, the low half and
// b, so b is at 3, slice(1, 3) returns the whole emoji and slice(1, 2) cuts it in two. A lone half
// is expected as its three-byte form, for example U+D83D as ED A0 BD.
TEST(StringNatives, PositionsCountCharacters) {
  // substring swaps reversed bounds and raises negative ones to 0, so (3, 1) gives "el", while
  // slice(3, 1) is empty and slice counts negatives from the end. One expected text is written as
  // two adjacent literals because b is a hex digit and would otherwise be read as part of the \x80
  // escape.
  const Row rows[] = {
      {"'a\U0001F600b'.slice(1, 3)", "\U0001F600"},
      {"'a\U0001F600b'.slice(1, 2)", "\xED\xA0\xBD"},  // a lone high surrogate
      {"'a\U0001F600b'.codePointAt(1)", "128512"},
      {"'a\U0001F600b'.indexOf('b')", "3"},
      {"'a\U0001F600b'.lastIndexOf('b')", "3"},
      {"'a\U0001F600b'.substring(2)", "\xED\xB8\x80" "b"},
      {"'hello'.substring(-2)", "hello"},
      {"'hello'.substring(3, 1)", "el"},
      {"'hello'.substring(4, 1)", "ell"},
      {"'hello'.substring(1, undefined)", "ello"},
      {"'hello'.slice(3, 1)", ""},
      {"'hello'.slice(-2)", "lo"},
      {"'hello'.slice(-0.5)", "o"},  // -0.5 + 5 = 4.5, truncated to 4
      {"'hello'.slice(-Infinity, Infinity)", "hello"},
      {"'abc'.codePointAt(-1)", "undefined"},
      {"'abc'.codePointAt()", "97"},
      {"'abc'.codePointAt(3)", "undefined"},
      {"'abc'.codePointAt(NaN)", "97"},
  };
  expect_results(rows);
}

TEST(StringNatives, Searches) {
  const Row rows[] = {
      {"'abcabc'.indexOf('a', 1)", "3"},
      {"'abc'.indexOf('', 10)", "3"},
      {"'abc'.indexOf('d')", "-1"},
      {"'abc'.indexOf()", "-1"},
      {"'undefined'.indexOf()", "0"},
      {"'abc'.includes('a', 1)", "false"},
      {"'abc'.includes('c', -4)", "true"},
      {"'aaa'.lastIndexOf('aa')", "1"},
      {"'aaa'.lastIndexOf('aa', 0)", "0"},
      {"'\u00e9\u00e9\u00e9'.lastIndexOf('\u00e9\u00e9')", "1"},
      {"'x\u00e9\u00e9\u00e9'.lastIndexOf('\u00e9\u00e9', 1)", "1"},
      {"'abc'.lastIndexOf('')", "3"},
      {"'abc'.lastIndexOf('', 1)", "1"},
      {"'abc'.lastIndexOf('c', -5)", "-1"},
      {"'canal'.lastIndexOf('a', 2)", "1"},
      {"'canal'.lastIndexOf('a', undefined)", "3"},
      {"'canal'.lastIndexOf('a', NaN)", "3"},
      {"'abc'.startsWith('bc', 1)", "true"},
      {"'abc'.startsWith('a', 1)", "false"},
      {"'abc'.startsWith('')", "true"},
      {"'abc'.endsWith('ab', 2)", "true"},
      {"'abc'.endsWith('c', undefined)", "true"},
      {"'\u00e9t\u00e9'.endsWith('t', 2)", "true"},
  };
  expect_results(rows);
}

TEST(StringNatives, RegularExpressionArguments) {
  // A string argument is compiled as a pattern, which is why '(' raises a SyntaxError; matchAll
  // compiles it with the g flag, as the /(/g in its message shows. The empty pattern matches at
  // each boundary, so 'ab' gives three matches, at 0, 1 and 2. A group that took no part in the
  // match reads as undefined.
  const Row rows[] = {
      // No pattern is the empty pattern (node's answers); one that does not compile throws.
      {"'abc'.search()", "0"},
      {"'xundefined'.search()", "0"},
      {"'abc'.search('(')", "Uncaught SyntaxError: Invalid regular expression: /(/: Unterminated group"},
      {"'a\U0001F600b'.search(/b/)", "3"},
      {"'aXbX'.match(/X/g).length", "2"},
      {"'ab'.match(/z/g)", "null"},
      {"'ab'.match(/(?:)/g).length", "3"},
      {"'ab'.match('(')", "Uncaught SyntaxError: Invalid regular expression: /(/: Unterminated group"},
      {"'xaby'.match(/a(b)(c)?/)[1]", "b"},
      {"'xaby'.match(/a(b)(c)?/)[2]", "undefined"},
      {"'xaby'.match(/a(b)/).index", "1"},
      // matchAll gives an iterator of the match arrays.
      {"[...'a,b'.matchAll(',')].length", "1"},
      {"[...'a1b22'.matchAll(/\\d+/g)][1][0]", "22"},
      {"'ab'.matchAll('(').length", "Uncaught SyntaxError: Invalid regular expression: /(/g: Unterminated group"},
      {"[...'ab'.matchAll(/a/g)].length", "1"},
      // A regular expression without the global flag is refused.
      {"(() => { try { 'ab'.matchAll(/a/); return 'no'; } catch (e) { return e.name; } })()", "TypeError"},
  };
  expect_results(rows);
}

TEST(StringNatives, Split) {
  // Captured groups are put between the parts: 'a1b2c' split on (\d) gives a, 1, b, 2, c, so the
  // length is 5 and index 3 is "2". A group that did not match adds undefined. An empty text
  // yields no parts for an empty separator but one empty part for ','. An undefined limit means no
  // limit, and 2 ** 32 + 1 is expected to return all three parts. An empty separator cuts between
  // UTF-16 units, so the emoji falls into its halves.
  const Row rows[] = {
      {"String('abc'.split(''))", "a,b,c"},
      {"''.split('').length", "0"},
      {"''.split(',').length", "1"},
      {"String('a,b,c'.split(',', 2))", "a,b"},
      {"'a,b'.split(',', -1).length", "0"},
      {"'a,b'.split(',', NaN).length", "0"},
      {"'a,b'.split(',', undefined).length", "2"},
      {"'a,b,c'.split(',', 2 ** 32 + 1).length", "3"},
      {"String('abc'.split(/(?:)/))", "a,b,c"},
      {"'a1b2c'.split(/(\\d)/).length", "5"},
      {"'a1b2c'.split(/(\\d)/)[3]", "2"},
      {"'a1b'.split(/(\\d)(x)?/)[2]", "undefined"},
      {"String(',a,'.split(','))", ",a,"},
      {"',a,'.split(',').length", "3"},
      {"String('abc'.split())", "abc"},
      {"String('a\U0001F600b'.split(''))", "a,\xED\xA0\xBD,\xED\xB8\x80,b"},
  };
  expect_results(rows);
}

TEST(StringNatives, CompareMapPadRepeat) {
  const Row rows[] = {
      {"'b'.localeCompare('a')", "1"},
      {"'a'.localeCompare('ab')", "-1"},
      {"'a'.localeCompare('a')", "0"},
      {"'\u00e9'.localeCompare('f')", "1"},
      {"'ab'.padStart(5, 'xy')", "xyxab"},
      {"'ab'.padEnd(5, 'xy')", "abxyx"},
      {"'ab'.padEnd(1)", "ab"},
      {"'ab'.padStart(4, '')", "ab"},
      {"'ab'.padStart(4)", "  ab"},
      {"'ab'.padStart(4, undefined)", "  ab"},
      {"'ab'.repeat(0)", ""},
      {"'ab'.repeat(2.9)", "abab"},
      {"'ab'.repeat(0.5)", ""},
      {"'ab'.repeat(-0)", ""},
      {"'ab'.repeat(-1)", "Uncaught RangeError: Invalid count value"},
      {"'ab'.repeat(Infinity)", "Uncaught RangeError: Invalid count value"},
      {"'ab'.repeat()", "Uncaught RangeError: Invalid count value"},
      {"''.repeat(2 ** 40)", ""},
      {"'ab'.repeat(2 ** 29 + 1)", "Uncaught RangeError: Invalid string length"},
      {"'a'.concat(1, undefined, null)", "a1undefinednull"},
      {"'\u039f\u0394\u039f\u03a3'.toLowerCase()", "\u03bf\u03b4\u03bf\u03c2"},
      {"'\u03a3'.toLowerCase()", "\u03c3"},
      {"'A\u03a3 B'.toLowerCase()", "a\u03c2 b"},
      {"'A\u03a3B'.toLowerCase()", "a\u03c3b"},
      {"'\u0130'.toLowerCase().length", "2"},  // full mapping: i + combining dot
      // ASCII texts: only letters change, the neighbours of A-Z and a-z stay.
      {"'@AZ[`az{'.toUpperCase()", "@AZ[`AZ{"},
      {"'@AZ[`az{'.toLowerCase()", "@az[`az{"},
      {"'line 12: fizz'.toLowerCase() + 'LINE'.toUpperCase()", "line 12: fizzLINE"},
      {"('ab' + 'c').toUpperCase() + 'd'", "ABCd"},
      {"'x\u00e9'.toUpperCase()", "X\u00c9"},
      {"new String('aB').toUpperCase()", "AB"},
      {"'\ufeff a'.trimStart().length", "3"},
      {"'\u00a0\u3000a '.trimStart()", "a "},
      {"'\ufeff a'.trimLeft().length", "3"},
      {"'x'.isWellFormed()", "true"},
      {"'x'.toWellFormed() + 'x'.normalize('NFD') + 'x'.valueOf() + 'x'.toString()", "xxxx"},
  };
  expect_results(rows);
}

// Expected values from node.
TEST(StringNatives, LocaleCaseAndLegacyMarkup) {
  const Row rows[] = {
      {"'A\u03a3 B'.toLocaleLowerCase()", "a\u03c2 b"},
      {"'\u0130'.toLocaleLowerCase().length", "2"},
      {"'stra\u00dfe'.toLocaleUpperCase()", "STRASSE"},
      {"'ab'.anchor('x\"y')", "<a name=\"x&quot;y\">ab</a>"},
      {"'ab'.anchor()", "<a name=\"undefined\">ab</a>"},
      {"'ab'.link('u?a=1&b')", "<a href=\"u?a=1&b\">ab</a>"},
      {"'ab'.fontcolor('red') + 'ab'.fontsize(7)", "<font color=\"red\">ab</font><font size=\"7\">ab</font>"},
      {"'ab'.big() + 'ab'.blink() + 'ab'.bold() + 'ab'.fixed() + 'ab'.italics()",
       "<big>ab</big><blink>ab</blink><b>ab</b><tt>ab</tt><i>ab</i>"},
      {"'ab'.small() + 'ab'.strike() + 'ab'.sub() + 'ab'.sup()",
       "<small>ab</small><strike>ab</strike><sub>ab</sub><sup>ab</sup>"},
      {"'<'.bold('ignored')", "<b><</b>"},
      {"String.prototype.bold.call(12)", "<b>12</b>"},
      {"typeof 'x'.anchors + typeof 'x'.Bold", "undefinedundefined"},
  };
  expect_results(rows);
}

// The four normalization forms, each row's code points in NFC|NFD|NFKC|NFKD
// as node gives them.
TEST(StringNatives, NormalizeAsNode) {
  // nf joins the hex code points of one form with spaces and the four forms with bars. Array.from
  // walks by code point, so a surrogate pair would count as one entry.
  const std::string forms =
      "function nf(s) { return ['NFC', 'NFD', 'NFKC', 'NFKD'].map((f) => Array.from(s.normalize(f), "
      "(c) => c.codePointAt(0).toString(16)).join(' ')).join('|'); }\n";
  // The doubled backslashes leave the escapes to the script's parser, so the exact code points,
  // composed or not, reach normalize. Hangul is composed by arithmetic: 1100 and 1161 are the
  // first lead and vowel and give ac00, and 11a8 is the first trailing consonant and adds 1,
  // giving ac01. A further 1100 starts a new syllable and stays apart. The compatibility forms
  // also take apart characters such as the fi ligature, into 66 69, which NFC and NFD keep.
  const Row rows[] = {
      {"nf('\\u00e9')", "e9|65 301|e9|65 301"},
      {"nf('e\\u0301')", "e9|65 301|e9|65 301"},
      // Dot below (class 220) moves before acute and circumflex (230), which keep their order.
      {"nf('a\\u0301\\u0323\\u0302')", "1ea1 301 302|61 323 301 302|1ea1 301 302|61 323 301 302"},
      // Long s with dot above, then dot below: the marks reorder, and only NFKC reaches U+1E69.
      {"nf('\\u1e9b\\u0323')", "1e9b 323|17f 323 307|1e69|73 323 307"},
      {"nf('\\uac01')", "ac01|1100 1161 11a8|ac01|1100 1161 11a8"},
      {"nf('\\u1100\\u1161\\u11a8')", "ac01|1100 1161 11a8|ac01|1100 1161 11a8"},
      {"nf('\\uac00\\u11a8\\u1100')", "ac01 1100|1100 1161 11a8 1100|ac01 1100|1100 1161 11a8 1100"},
      {"nf('\\ufb01')", "fb01|fb01|66 69|66 69"},
      {"nf('\\u2460\\u00bd')", "2460 bd|2460 bd|31 31 2044 32|31 31 2044 32"},
      // U+0958 is excluded from composition: it stays decomposed in NFC.
      {"nf('\\u0958')", "915 93c|915 93c|915 93c|915 93c"},
      {"nf('\\u212b')", "c5|41 30a|c5|41 30a"},
      {"nf('\\u00c5\\u2adc\\u0958\\u2126\\u0344')",
       "c5 2add 338 915 93c 3a9 308 301|41 30a 2add 338 915 93c 3a9 308 301|"
       "c5 2add 338 915 93c 3a9 308 301|41 30a 2add 338 915 93c 3a9 308 301"},
      {"nf('caf\\u00e9 ok')",
       "63 61 66 e9 20 6f 6b|63 61 66 65 301 20 6f 6b|63 61 66 e9 20 6f 6b|63 61 66 65 301 20 6f 6b"},
      {"nf('')", "|||"},
  };
  // Each source needs the nf declaration in front of it, so these rows are evaluated one by one
  // instead of going to expect_results.
  for (const Row& r : rows) EXPECT_EQ(interp_test::eval_text(forms + r.source), r.expected) << r.source;

  // Only a missing or undefined form falls back to NFC. Other values must match a form name
  // exactly: lower case, a trailing space, null and the empty string are all refused with a
  // RangeError.
  const Row calls[] = {
      {"'\\u00e9'.normalize('NFD').length", "2"},
      {"'e\\u0301'.normalize() === '\\u00e9' && 'e\\u0301'.normalize(undefined) === '\\u00e9'", "true"},
      {"String.prototype.normalize.call(12, 'NFKD')", "12"},
      {"(() => { try { 'x'.normalize('nfc'); } catch (e) { return e.name + ': ' + e.message; } })()",
       "RangeError: The normalization form should be one of NFC, NFD, NFKC, NFKD."},
      {"[null, 'NFC ', '', 1].map((f) => { try { return 'x'.normalize(f); } catch (e) { return e.name; } }).join()",
       "RangeError,RangeError,RangeError,RangeError"},
  };
  expect_results(calls);
}

TEST(StringNatives, StaticsAndConstruct) {
  // The raw parts decide how many substitutions are used: three parts with one value give a1bc,
  // and two parts with three values use just the first. For fromCodePoint, 0x110000 is one past
  // the highest code point and is refused, whereas a lone surrogate such as 0xD800 is accepted.
  // new String() holds an empty text but new String(undefined) holds "undefined", so the
  // constructor has to tell an absent argument from an undefined one.
  const Row rows[] = {
      {"String.raw({raw: ['a', 'b', 'c']}, 1)", "a1bc"},
      {"String.raw({raw: ['a', 'b']}, 1, 2, 3)", "a1b"},
      {"String.raw(['x', 'y'], 0)", "x0y"},
      {"String.raw()", ""},
      {"String.raw(5)", ""},
      {"(() => { try { return String.fromCodePoint(65, 0x110000, 66); } catch (e) { return e.name; } })()", "RangeError"},
      {"(() => { try { return String.fromCodePoint(NaN); } catch (e) { return e.name; } })()", "RangeError"},
      {"String.fromCodePoint(0x1F600).length", "2"},
      {"String.fromCodePoint(0xD800, 67)", "\xED\xA0\x80" "C"},
      {"new String(5).__primitive__", "5"},
      {"new String(5).__class__", "String"},
      {"new String().__primitive__.length", "0"},
      {"new String(undefined).__primitive__", "undefined"},
  };
  expect_results(rows);
}

TEST(NumberNatives, ToFixed) {
  // Rounding works on the exact stored value, with ties going away from zero: 2.5 gives 3 and -2.5
  // gives -3, while 1.005 is stored slightly below that decimal and gives 1.00. From 1e21 up the
  // ordinary number text is returned. Negative zero loses its sign, but a tiny negative number
  // that rounds to zero keeps it. The longest result has 65537 characters: one digit, the point
  // and 65535 decimals.
  const Row rows[] = {
      {"(2.5).toFixed(0)", "3"},
      {"(-2.5).toFixed(0)", "-3"},
      {"(0.125).toFixed(2)", "0.13"},
      {"(1.005).toFixed(2)", "1.00"},
      {"(1e21).toFixed(1)", "1e+21"},
      {"(-1e21).toFixed(2)", "-1e+21"},
      {"(-0).toFixed(2)", "0.00"},
      {"(-0.0000001).toFixed(2)", "-0.00"},
      {"(1.5).toFixed()", "2"},
      {"(NaN).toFixed(2)", "NaN"},
      {"(-Infinity).toFixed(2)", "-Infinity"},
      {"(1).toFixed(-3)", "1"},
      {"(0.000001).toFixed(7)", "0.0000010"},
      {"(123.456).toFixed(1)", "123.5"},
      {"(1).toFixed(65535).length", "65537"},
      // The product x * 10^d rounds to a .5 that the exact value does not have.
      {"(0.6794096576254505).toFixed(15)", "0.679409657625450"},
      {"(2 ** -24).toFixed(23)", "0.00000005960464477539063"},  // an exact tie 23 digits down
      {"(1).toFixed(65536)", "Uncaught RangeError: toFixed() digits argument must be between 0 and 65535"},
  };
  expect_results(rows);
}

TEST(NumberNatives, RadixAndExponential) {
  // For numbers, a radix outside 2 to 36 falls back to decimal. Fraction digits stop after twenty,
  // so 0.1 in base 3 has length 22 with its leading "0.". In base 36, 35.5 is z for 35 and i for
  // 0.5 * 36 = 18. toExponential caps its digits at 100: the length 105 is "5.", a hundred zeros
  // and "e+0". The exact tie 1.25 gives 1.2 here, unlike the ties in toFixed.
  const Row rows[] = {
      {"(255).toString(16)", "ff"},
      {"(-255).toString(2)", "-11111111"},
      {"(0.5).toString(2)", "0.1"},
      {"(255).toString()", "255"},
      {"(255).toString(10)", "255"},
      {"(255).toString(0)", "255"},
      {"(255).toString(1)", "255"},
      {"(255).toString(37)", "255"},
      {"(255).toString(NaN)", "255"},
      {"(Infinity).toString(2)", "Infinity"},
      {"(NaN).toString(2)", "NaN"},
      {"(-0).toString(2)", "0"},
      {"(1/3).toString(2)", "0.01010101010101010101"},
      {"(0.1).toString(3).length", "22"},
      {"(35.5).toString(36)", "z.i"},
      // Exact integer digits beyond 64 bits.
      {"(2 ** 64).toString(16)", "10000000000000000"},
      {"(2 ** 70 + 2 ** 20).toString(2)", "10000000000000000000000000000000000000000000000000100000000000000000000"},
      {"(1e21).toString(7)", "5135235413265003022550266"},
      {"(-(2 ** 100)).toString(32)", "-100000000000000000000"},
      {"(123.456).toExponential()", "1.23456e+2"},
      {"(123.456).toExponential(2)", "1.23e+2"},
      {"(0.00015).toExponential(1)", "1.5e-4"},
      {"(0).toExponential(0)", "0e+0"},
      {"(1.25).toExponential(1)", "1.2e+0"},
      {"(1e-7).toExponential(2)", "1.00e-7"},
      {"(Infinity).toExponential()", "Infinity"},
      {"(5).toExponential(500).length", "105"},
      {"(5).toExponential(-1)", "5e+0"},
  };
  expect_results(rows);
}

TEST(NumberNatives, StaticsBigIntBoolean) {
  // The Number predicates do not convert their argument, so 'abc' is not NaN and '5' is not an
  // integer. A BigInt refuses a radix that a number would replace by decimal. The long hexadecimal
  // row is -(2 ** 127), the lowest signed 128-bit value, whose magnitude has no positive signed
  // 128-bit counterpart. The Boolean chain with || yields false only if each operand is false, and
  // the && chain yields true only if each is true.
  const Row rows[] = {
      {"Number.isNaN('abc')", "false"},
      {"Number.isNaN(NaN)", "true"},
      {"Number.isInteger(5.0)", "true"},
      {"Number.isInteger(Infinity)", "false"},
      {"Number.isInteger('5')", "false"},
      {"Number.isInteger()", "false"},
      {"Number.isSafeInteger(2 ** 53)", "false"},
      {"Number.isSafeInteger(2 ** 53 - 1)", "true"},
      {"Number.isSafeInteger()", "false"},
      {"(255n).toString(16)", "ff"},
      {"(-255n).toString(2)", "-11111111"},
      {"(0n).toString(2)", "0"},
      {"(10n).toString(1)", "Uncaught RangeError: toString() radix must be between 2 and 36"},
      {"(10n).toString(37)", "Uncaught RangeError: toString() radix must be between 2 and 36"},
      {"(10n).toLocaleString()", "10"},
      {"(10n).toString(undefined)", "10"},
      {"(-(2n ** 126n) * 2n).toString(16)", "-80000000000000000000000000000000"},
      {"Boolean('') || Boolean(0) || Boolean(-0) || Boolean(NaN) || Boolean(0n) || Boolean(null)", "false"},
      {"Boolean('0') && Boolean([]) && Boolean(Symbol())", "true"},
      {"Boolean()", "false"},
      {"new Boolean(false).__primitive__", "false"},
      {"new Boolean(false).__class__", "Boolean"},
      {"new Boolean().__primitive__", "false"},
      {"BigInt(2n ** 100n) === 2n ** 100n", "true"},
  };
  expect_results(rows);
}

TEST(MathNatives, Table) {
  // Negative zero is checked with Object.is, since a plain comparison treats it as equal to 0.
  // imul and clz32 first reduce their arguments to 32 bits: 0xffffffff becomes -1, so times 5 is
  // -5, and 2 ** 32 + 3 becomes 3, so times 2 is 6. With no arguments min and max return the
  // identities Infinity and -Infinity. The round rows agree with floor(x + 0.5): -2.5 gives -2,
  // and 0.49999999999999994 + 0.5 is already 1 in double arithmetic.
  const Row rows[] = {
      {"Math.floor(-0.5)", "-1"},
      {"Object.is(Math.trunc(-0.5), -0)", "true"},
      {"Object.is(Math.abs(-0), 0)", "true"},
      {"Math.floor()", "NaN"},
      {"Math.fround(5.5)", "5.5"},
      {"Math.fround(5.05)", "5.050000190734863"},
      {"Math.fround(1e40)", "Infinity"},
      {"Math.imul(2, 3)", "6"},
      {"Math.imul(0xffffffff, 5)", "-5"},
      {"Math.imul(2 ** 32 + 3, 2)", "6"},
      {"Math.imul(NaN, 7)", "0"},
      {"Math.clz32(1)", "31"},
      {"Math.clz32(0)", "32"},
      {"Math.clz32(-1)", "0"},
      {"Math.clz32(0.5)", "32"},
      {"Math.min()", "Infinity"},
      {"Math.max()", "-Infinity"},
      {"Math.min(1, NaN, 0)", "NaN"},
      {"Object.is(Math.min(0, -0), 0)", "true"},
      {"Object.is(Math.min(-0, 0), -0)", "true"},
      {"Object.is(Math.max(-0, 0), -0)", "true"},
      {"Math.hypot(3, 4)", "5"},
      {"Object.is(Math.hypot(), 0)", "true"},
      {"Math.hypot(Infinity, NaN)", "NaN"},
      {"Math.hypot(1e200, 1e200)", "Infinity"},
      {"Math.pow(1, NaN)", "1"},
      {"Math.pow(NaN, 0)", "1"},
      {"Math.pow(-1, Infinity)", "1"},
      {"Math.pow(2, 0.5) === Math.sqrt(2)", "true"},
      {"Math.atan2(1, 1) === Math.PI / 4", "true"},
      {"Math.atan2()", "NaN"},
      {"Object.is(Math.sqrt(-0), -0)", "true"},
      {"Math.sqrt(-1)", "NaN"},
      {"Math.round(-2.5)", "-2"},
      {"Math.round(2.5)", "3"},
      {"Object.is(Math.round(-0.4), 0)", "true"},
      {"Object.is(Math.round(-0), 0)", "true"},
      {"Math.round(0.49999999999999994)", "1"},
      {"Object.is(Math.sign(-0), -0)", "true"},
      {"Math.sign('-3')", "-1"},
      {"Math.log(-1)", "NaN"},
      {"Math.cbrt(-8)", "-2"},
      // Exact cubes give exact roots (the C library gives 3.0000000000000004 for 27); node's values.
      {"[Math.cbrt(27), Math.cbrt(-1000), Math.cbrt(1e-300) === 1e-100, Math.cbrt(2), Object.is(Math.cbrt(-0), -0)].join()",
       "3,-10,true,1.2599210498948732,true"},
      {"Math.LN2", "0.6931471805599453"},
      {"Math.SQRT1_2 * Math.SQRT2", "1.0000000000000002"},
      {"Math.asinh(1)", "0.881373587019543"},
      {"Math.acosh(2)", "1.3169578969248166"},
      {"Math.atanh(0.5)", "0.5493061443340548"},
      {"Math.asinh('2')", "1.4436354751788103"},
      {"Object.is(Math.asinh(-0), -0) && Object.is(Math.atanh(-0), -0)", "true"},
      {"Math.acosh(1)", "0"},
      {"Math.acosh(0.5)", "NaN"},
      {"Math.acosh(Infinity)", "Infinity"},
      {"Math.asinh(-Infinity)", "-Infinity"},
      {"Math.atanh(1)", "Infinity"},
      {"Math.atanh(-1)", "-Infinity"},
      {"Math.atanh(2)", "NaN"},
      {"Math.random() !== Math.random()", "true"},
  };
  expect_results(rows);
}

TEST(MathNatives, LookupByExactName) {
  EXPECT_NE(vm::math_method("abs"), nullptr);
  EXPECT_NE(vm::math_method("random"), nullptr);
  EXPECT_EQ(vm::math_method("Abs"), nullptr);
  EXPECT_NE(vm::math_method("asinh"), nullptr);
  // A name that merely begins with a known one must not be found.
  EXPECT_EQ(vm::math_method("asinhx"), nullptr);
  EXPECT_EQ(vm::math_method(""), nullptr);
  EXPECT_EQ(vm::math_method("expm1x"), nullptr);
}

// The generator replays: every thread starts from the same state, and the
// value is the two-step xorshift64 formula.
TEST(MathNatives, RandomReplaysPerThread) {
  // A new thread is used for each draw because earlier draws on the test's own thread may already
  // have advanced its state.
  auto first_on_new_thread = [] {
    double out = 0;
    // The join comes before out is read, so writing it through the captured reference is no data
    // race.
    std::thread([&] {
      NativeResult r = vm::math_method("random")(Value(), {});
      out = r->as_number();
    }).join();
    return out;
  };
  const double a = first_on_new_thread();
  EXPECT_EQ(a, first_on_new_thread());
  std::uint64_t s = 0;
  // This reads the state of a fresh thread before any number is drawn, which is the input of the
  // first step below.
  std::thread([&] { s = boot_globals::PRNG(); }).join();
  // The shifts 13, 7 and 17 must be applied in this order to reproduce the sequence. A zero state
  // would stay zero for good, because every shift of it is zero.
  auto step = [](std::uint64_t x) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  };
  // One random number uses up two steps, and the second starts from the result of the first.
  const std::uint64_t x = step(s), y = step(x);
  // The low 32 bits of x give their top 27 bits and those of y their top 26, together 53 bits:
  // (high * 2^26 + low) / 2^53. The largest numerator is 2^53 - 1, so the result stays below 1.
  const double expected =
      (static_cast<double>(static_cast<std::uint32_t>(x) >> 5) * 67108864.0 + (static_cast<std::uint32_t>(y) >> 6)) /
      9007199254740992.0;
  // Exact equality is right here: a 53-bit integer fits a double and dividing it by a power of two
  // loses nothing.
  EXPECT_EQ(a, expected);
  for (int i = 0; i < 1000; ++i) {
    const double r = vm::math_method("random")(Value(), {})->as_number();
    ASSERT_TRUE(r >= 0 && r < 1) << r;
  }
}

TEST(ParseInt, Routine) {
  // Parsing stops at the first character that is not a digit of the radix, and it gives NaN only
  // if no digit came before it.
  EXPECT_EQ(vm::parse_int("  42px", 10), 42);
  EXPECT_TRUE(std::isnan(vm::parse_int("px42", 10)));
  EXPECT_TRUE(std::isnan(vm::parse_int("", 10)));
  EXPECT_TRUE(std::isnan(vm::parse_int("   ", 10)));
  EXPECT_EQ(vm::parse_int("0x1F", 16), 31);
  // With radix 10 the 0x prefix is not skipped, so the parse ends at x with the value 0.
  EXPECT_EQ(vm::parse_int("0x1F", 10), 0);
  EXPECT_TRUE(std::isnan(vm::parse_int("0x", 16)));
  EXPECT_EQ(vm::parse_int("-0x10", 16), -16);
  // The sign bit is tested because -0 compares equal to 0.
  EXPECT_TRUE(std::signbit(vm::parse_int("-0", 10)));
  EXPECT_TRUE(std::isnan(vm::parse_int("+-5", 10)));
  EXPECT_EQ(vm::parse_int("z", 36), 35);
  // Z stands for 35, which needs radix 36, so with 35 there is no first digit.
  EXPECT_TRUE(std::isnan(vm::parse_int("Z1", 35)));
  // Four hundred nines exceed the largest double, about 1.8e308, and overflow to infinity.
  EXPECT_EQ(vm::parse_int(std::string(400, '9'), 10), INFINITY);
  EXPECT_EQ(vm::parse_int("\u00a012", 10), 12);
  EXPECT_TRUE(std::isnan(vm::parse_int("\ufeff12", 10)));
  EXPECT_TRUE(std::isnan(vm::parse_int("\u00e912", 10)));
}

TEST(GlobalFunctions, Table) {
  // parseFloat takes the longest numeric prefix, so '1e' is 1 and '1.2.3' is 1.2. The parseInt
  // radix is converted to a 32-bit integer first: 4294967312 is 2 ** 32 + 16 and acts as 16, 2.5
  // acts as 2, and NaN becomes 0, which selects the default. The 0x prefix counts for the default
  // radix and for 16; with 8 or 10 the parse stops at x. In '%E0%A4%A' the first two bytes are an
  // unfinished UTF-8 sequence and become one U+FFFD, while the incomplete '%A' remains as text.
  const Row rows[] = {
      {"Number.parseFloat === parseFloat && Number.parseInt === parseInt", "true"},
      {"parseFloat(' 3.25abc')", "3.25"},
      {"parseFloat('1e5x')", "100000"},
      {"parseFloat('1e')", "1"},
      {"parseFloat('.5')", "0.5"},
      {"parseFloat('-.5e-1')", "-0.05"},
      {"parseFloat('1.2.3')", "1.2"},
      {"parseFloat('Infinity')", "NaN"},
      {"parseFloat('+Infinity')", "NaN"},
      {"parseFloat('-')", "NaN"},
      {"parseFloat('1e400')", "Infinity"},
      {"parseFloat('')", "NaN"},
      {"parseInt('42px')", "42"},
      {"parseInt('ff', 16)", "255"},
      {"parseInt('11', 1)", "NaN"},
      {"parseInt('11', 37)", "NaN"},
      {"parseInt('11', -1)", "NaN"},
      {"parseInt('11', 2.5)", "3"},
      {"parseInt('11', NaN)", "11"},
      {"parseInt('10', 4294967312)", "16"},
      {"parseInt('11', '2')", "3"},
      {"parseInt('0x1A')", "26"},
      {"parseInt('0X1f')", "31"},
      {"parseInt('-0x10')", "-16"},
      {"parseInt('+0x10')", "16"},
      {"parseInt('  0x1G')", "1"},
      {"parseInt('0x')", "NaN"},
      {"parseInt('0x1A', 16)", "26"},
      {"parseInt('0x10', 0)", "16"},
      {"parseInt('0x10', 10)", "0"},
      {"parseInt('0x10', 8)", "0"},
      {"parseInt('-0x10', 16)", "-16"},
      {"isNaN('')", "false"},
      {"isNaN('x')", "true"},
      {"isNaN(undefined)", "true"},
      {"isNaN(null)", "false"},
      {"isFinite('12')", "true"},
      {"isFinite(null)", "true"},
      {"isFinite()", "false"},
      {"encodeURIComponent()", "undefined"},
      {"encodeURIComponent('a b&c')", "a%20b%26c"},
      {"encodeURIComponent(\"-_.!~*'()#\")", "-_.!~*'()%23"},
      {"encodeURI('a b&c')", "a%20b&c"},
      {"encodeURI('#')", "#"},
      {"encodeURIComponent('\u00e9')", "%C3%A9"},
      {"decodeURIComponent('%41%2f')", "A/"},
      {"decodeURIComponent('%zz')", "%zz"},
      {"decodeURIComponent('%')", "%"},
      {"decodeURIComponent('%E0%A4%A')", "\ufffd%A"},
      {"escape('a b+c')", "a%20b+c"},
      {"escape('\u00e4')", "%E4"},
      {"escape('\u0100')", "%u0100"},
      {"escape('\U0001F600')", "%uD83D%uDE00"},
      {"unescape('%41%u0042')", "AB"},
      {"unescape('%uD83D%uDE00')", "%uD83D%uDE00"},
      {"unescape('%4')", "%4"},
      {"unescape('%u12')", "%u12"},
  };
  expect_results(rows);
}

TEST(DateNatives, ConstructionAndFields) {
  // The rows rely on a local zone equal to UTC, which the offset row checks. Months count from 0
  // and excess parts carry over: month 12 of 2024 is January 2025, and day 0 of January 2020 is
  // the last day of 2019. A time value is truncated, 1.5 to 1, and must lie within 8.64e15
  // milliseconds of the epoch, or it becomes NaN. On such a date the getters return NaN and
  // toString gives "Invalid Date", but toISOString throws. Very large parts have to end as NaN
  // instead of overflowing the 64-bit arithmetic.
  const Row rows[] = {
      {"new Date(2000, 1, 29).getTime()", "951782400000"},
      {"new Date(2024, 12, 1).getTime()", "1735689600000"},
      {"new Date(2020, 0, 0).toISOString()", "2019-12-31T00:00:00.000Z"},
      {"new Date(99, 0).getFullYear()", "99"},
      {"new Date(2020, NaN).toISOString()", "2020-01-01T00:00:00.000Z"},
      {"new Date(1.5).getTime()", "1"},
      {"new Date(1.5).setDate(1)", "1"},
      {"new Date(8.64e15 + 1).getTime()", "NaN"},
      {"new Date('nonsense').getTime()", "NaN"},
      {"new Date('nonsense').getFullYear()", "NaN"},
      {"new Date('nonsense').toISOString()", "Uncaught RangeError: Invalid time value"},
      {"new Date('nonsense').toString()", "Invalid Date"},
      {"new Date(true).getTime()", "1"},
      {"new Date(null).getTime()", "0"},
      {"new Date(undefined).getTime()", "NaN"},
      {"new Date(new Date(7)).getTime()", "7"},
      {"new Date('2024-03-15').getTime()", "1710460800000"},
      {"new Date(0).getDay()", "4"},
      {"new Date(-1).getUTCFullYear()", "1969"},
      {"new Date(-1).getDate()", "31"},
      {"new Date(0).getTimezoneOffset()", "0"},
      {"new Date(5, 0, 1).toString()", "Sat Jan 01 5 00:00:00 GMT+0000"},
      {"new Date(5, 0, 1).toISOString()", "0005-01-01T00:00:00.000Z"},
      {"new Date(2025, 5).getYear()", "125"},
      {"new Date(9e18, 0).getTime()", "NaN"},  // the time of parts leaves 64 bits
      {"new Date(2020, 0, 1, 1e18).getTime()", "NaN"},
      {"typeof Date.now()", "number"},
      {"typeof Date()", "string"},
      {"Date.UTC(2020)", "1577836800000"},
      {"Date.UTC()", "-62167219200000"},
      {"new Date(Date.UTC(2020, 0, NaN)).toISOString()", "2019-12-31T00:00:00.000Z"},
      {"Date.UTC(2020, undefined, 2)", "1577923200000"},
      {"Date.parse('2024-03-15T10:20:30.5Z')", "1710498030500"},
      {"Date.parse('March 15, 2024')", "NaN"},
  };
  expect_results(rows);
}

TEST(DateNatives, SettersAndTexts) {
  // Setters carry over as the constructor does: hour 25 is 01:00 on the next day, and day 0 of
  // March 2020 is 29 February. A missing or undefined argument makes the time NaN, and setHours
  // cannot bring such a date back. setYear adds 1900 to 5 but takes 100 as it is. The time
  // -62167305600000 is one day before the start of year 0, hence the year -1. Unary plus converts
  // a date to its time, while adding it to a string uses its text.
  const Row rows[] = {
      {"var d = new Date(0); d.setHours(25); d.toISOString()", "1970-01-02T01:00:00.000Z"},
      {"var d = new Date(0); d.setMinutes(5, undefined, 7); d.toISOString()", "Uncaught RangeError: Invalid time value"},
      {"var d = new Date(0); d.setTime(); d.getTime()", "NaN"},
      {"var d = new Date(0); d.setYear(5); d.getFullYear()", "1905"},
      {"var d = new Date(0); d.setYear(100); d.getFullYear()", "100"},
      {"var d = new Date(0); d.setYear(); d.getFullYear()", "NaN"},
      {"var d = new Date(0); d.setMonth(NaN); d.getMonth()", "NaN"},
      {"var d = new Date(Date.UTC(2020, 5, 15)); d.setMonth(12); d.toISOString()", "2021-01-15T00:00:00.000Z"},
      {"var d = new Date(Date.UTC(2020, 2, 1)); d.setDate(0); d.toISOString()", "2020-02-29T00:00:00.000Z"},
      {"var d = new Date(0); d.setDate(); d.getTime()", "NaN"},
      {"var d = new Date(0); d.setFullYear(2000, 1, 29); d.toISOString()", "2000-02-29T00:00:00.000Z"},
      {"var d = new Date(0); d.setUTCSeconds(61, 5); d.toISOString()", "1970-01-01T00:01:01.005Z"},
      {"var d = new Date(0); d.setMilliseconds(); d.getTime()", "NaN"},
      {"var d = new Date(NaN); d.setHours(1); d.getTime()", "NaN"},
      {"var d = new Date(0); d.setFullYear(9e18)", "NaN"},  // beyond the time range
      {"new Date(0).toUTCString()", "Thu, 01 Jan 1970 00:00:00 GMT"},
      {"new Date(0).toGMTString()", "Thu, 01 Jan 1970 00:00:00 GMT"},
      {"new Date(0).toDateString()", "Thu Jan 01 1970"},
      {"new Date(0).toTimeString()", "00:00:00 GMT+0000 (Coordinated Universal Time)"},
      {"new Date(-62167305600000).toDateString()", "Fri Dec 31 -1"},
      {"new Date(0).toJSON(5)", "1970-01-01T00:00:00.000Z"},
      {"new Date(0).toLocaleString()", "Thu Jan 01 1970 00:00:00 GMT+0000"},
      {"new Date(Date.UTC(2024, 0, 2, 13, 7, 9)).toLocaleDateString()", "1/2/2024"},
      {"new Date(Date.UTC(2024, 0, 2, 13, 7, 9)).toLocaleTimeString()", "1:07:09 PM"},
      {"new Date(0).getHours() === new Date(0).getUTCHours()", "true"},
      {"new Date(3).valueOf()", "3"},
      {"+new Date(3)", "3"},
      {"'' + new Date(0)", "Thu Jan 01 1970 00:00:00 GMT+0000"},
  };
  expect_results(rows);
}

TEST(DateNatives, ObjectHoldsItsSlotsAndFindsItsMethodsOnThePrototype) {
  const Value d = vm::make_date_object(0);
  // The key list is exact, so a method stored on the date object itself would fail here.
  EXPECT_EQ(keys_of(*d.props().borrow()), (std::vector<std::string>{"__class__", "__time__"}));
  EXPECT_EQ(vm::get_member(d, "__class__").display_string(), "Date");
  for (std::string_view name : {"getTime", "toISOString", "setUTCSeconds", "@@toPrimitive"}) {
    const Value m = vm::get_member(d, name);
    // The tag is asserted first so that native_fn is read only from a native function value.
    ASSERT_TRUE(m.has_tag(core_js::value_layout::TAG_NATIVE)) << name;
    EXPECT_EQ(m.native_fn(), vm::date_method(name).native_fn()) << name;
  }
}

TEST(DateNatives, GetTimeOnAnotherReceiverThrowsATypeError) {
  const Value d = vm::make_date_object(0);
  // The function is taken from a real date and then called directly, so the receiver check has to
  // be inside the native itself.
  const NativeFn get_time = vm::get_member(d, "getTime").native_fn();
  // One receiver is an object without the date slots, the other is not an object at all.
  for (const Value& receiver : {vm::make_object(vm::OwnedPairs{}), num(4)}) {
    const NativeResult r = get_time(receiver, {});
    // This has to stop the test on success, because the next line reads the error, which exists
    // only in a failed result.
    ASSERT_FALSE(r.has_value()) << receiver.debug_text();
    EXPECT_EQ(vm::get_member(r.error(), "name").display_string(), "TypeError");
  }
}

}  // namespace
}  // namespace core_js::test
