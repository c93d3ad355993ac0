// Array.isArray, Array.of, the Array construct slot, the array natives that
// reorder, cut and copy, and the RegExp and dynamic-import natives.
#include "objects_test_util.h"

namespace {

using objects_test::Case;
using objects_test::expect_cases;

// Each test runs a table of short script bodies and compares the text of what they return with the
// expected text. A returned array reads as its comma-joined text, nested arrays run into one list,
// and undefined shows as nothing between commas. Cases where that would hide the structure go
// through JSON.stringify, which prints undefined elements and holes as null. A text starting with
// "throws" expects an error to leave the script, given as its name and message. The module test
// calls run directly instead of using a table.
TEST(ArrayStatics, IsArrayOfAndConstruct) {
  // A single number is a length and must be whole and below 2^32, so 1e9 passes while 1e10, 2.7
  // and NaN are refused. A single value of another type is an element: '3' gives ["3"].
  const Case cases[] = {
      {"return [Array.isArray([]), Array.isArray({length: 0}), Array.isArray('a')]", "true,false,false"},
      {"return JSON.stringify(Array.of(1, 'a', undefined))", "[1,\"a\",null]"},
      {"return JSON.stringify(new Array(3))", "[null,null,null]"},
      {"return new Array(3).length", "3"},
      {"return new Array(-1)", "throws RangeError: Invalid array length"},
      {"return new Array(NaN)", "throws RangeError: Invalid array length"},
      {"return new Array(2.7)", "throws RangeError: Invalid array length"},
      {"return [new Array(1e10 / 10).length, Array(2).length]", "1000000000,2"},
      {"return JSON.stringify(new Array('3'))", "[\"3\"]"},
      {"return JSON.stringify(new Array(1, 2))", "[1,2]"},
      {"return new Array().length", "0"},
      {"return new Array(1e10)", "throws RangeError: Invalid array length"},
      {"return new Array(Infinity)", "throws RangeError: Invalid array length"},
  };
  expect_cases(cases);
}

TEST(ArrayNatives, AtAndItem) {
  // at() truncates, then adds the length to a negative index: -1 becomes 2 and reads 3, -4 becomes
  // -1 and reads nothing. item() never counts from the end, and NaN gives null there although
  // at(NaN) reads index 0. The last case checks that the call leaves no extra keys on a plain
  // object.
  const Case cases[] = {
      {"var a = [1, 2, 3]; return [a.at(-1), a.at(-4), a.at('1'), a.at(), a.at(1.9), a.at(NaN)]", "3,,2,1,2,1"},
      {"var a = [1, 2, 3]; return JSON.stringify([a.item(-0), a.item(-1), a.item(3), a.item(NaN), a.item(Infinity), a.item(1.5)])",
       "[1,null,null,null,null,2]"},
      {"var o = {length: 1, at: [].at}; o.at(0); return Object.keys(o)", "length,at"},
  };
  expect_cases(cases);
}

// The start argument of the searches: counted from the end when negative,
// clamped to the list, NaN as 0 (expected values from node).
TEST(ArrayNatives, SearchesFromIndex) {
  // For a list of three, -1 starts at index 2 and -10 is clamped to 0. lastIndexOf walks
  // backwards, so its start is not clamped upwards: -4 becomes -1 and finds nothing, while 5
  // becomes 2 and finds the 2 at index 1.
  const Case cases[] = {
      {"return [[1, 2, 1].indexOf(1, 1), [1, 2, 1].indexOf(1, -1), [1, 2, 1].indexOf(1, 3), [1, 2, 3].indexOf(1, -10), "
       "[1, 2, 1].indexOf(2, NaN), [1, 2, 1].indexOf(1, 1.9)]",
       "2,2,-1,0,1,2"},
      {"return [[1, 2, 1].includes(1, 3), [1, 2, 3].includes(1, -1), [1, 2, 3].includes(3, -1), [NaN].includes(NaN, 0), "
       "[NaN].includes(NaN, 1), [1].includes(1, -Infinity), [1].includes(1, Infinity)]",
       "false,false,true,true,false,true,false"},
      {"return [[1, 2, 1].lastIndexOf(1, 1), [1, 2, 1].lastIndexOf(1, -2), [1, 2, 1].lastIndexOf(1, -4), [1, 2, 1].lastIndexOf(2, 5)]",
       "0,0,-1,1"},
      {"return [Array.prototype.indexOf.call({length: 3, 0: 'a', 1: 'b', 2: 'a'}, 'a', 1), Array.prototype.includes.call('abc', 'a', 1)]",
       "2,false"},
  };
  expect_cases(cases);
}

TEST(ArrayNatives, PopShiftUnshiftReverse) {
  // The returned list holds the array itself, so its text shows the state after the call. On plain
  // objects the methods must delete the vacated key and write length back; pop without a length
  // counts it as 0 and still stores length 0.
  const Case cases[] = {
      {"var a = [1, 2]; return [a.pop(), a, [].pop()]", "2,1,"},
      {"var a = [1, 2]; return [a.shift(), a, [].shift()]", "1,2,"},
      {"var a = [3]; return [a.unshift(1, 2), a]", "3,1,2,3"},
      {"var a = [1, 2, 3]; var r = a.reverse(); return [r === a, a]", "true,3,2,1"},
      {"var a = [1, 2, 3]; var r = a.toReversed(); return [r === a, a, '|', r]", "false,1,2,3,|,3,2,1"},
      {"var o = {length: 2, 0: 'a', 1: 'b', pop: [].pop}; return [o.pop(), JSON.stringify(o)]",
       "b,{\"0\":\"a\",\"length\":1}"},
      {"var o = {length: 2, 0: 'a', 1: 'b', shift: [].shift}; return [o.shift(), JSON.stringify(o)]",
       "a,{\"0\":\"b\",\"length\":1}"},
      {"var o = {pop: [].pop}; return [o.pop(), JSON.stringify(o)]", ",{\"length\":0}"},
      {"return [].pop.call(null)", "throws TypeError: Array.prototype method called on null or undefined"},
  };
  expect_cases(cases);
}

TEST(ArrayNatives, ConcatAndSlice) {
  // concat opens array arguments one level and keeps a plain array-like as one element. In slice a
  // NaN end is 0 and gives an empty list, but an undefined end means the length. A start of -1.5
  // truncates to -1, which is index 4 of five.
  const Case cases[] = {
      {"return JSON.stringify([1].concat(2, [3, [4]]))", "[1,2,3,[4]]"},
      {"return JSON.stringify([1].concat({length: 1, 0: 'x'}))", "[1,{\"0\":\"x\",\"length\":1}]"},
      {"return JSON.stringify([0, 1, 2, 3, 4].slice(-1.5))", "[4]"},
      {"return JSON.stringify([0, 1, 2, 3, 4].slice(1, NaN))", "[]"},
      {"return JSON.stringify([0, 1, 2].slice())", "[0,1,2]"},
      {"return JSON.stringify([0, 1, 2].slice(NaN, 2))", "[0,1]"},
      {"return JSON.stringify([0, 1, 2].slice(2, 1))", "[]"},
      {"return JSON.stringify([0, 1, 2].slice(-9, undefined))", "[0,1,2]"},
      {"return JSON.stringify([0, 1, 2].slice(1, Infinity))", "[1,2]"},
  };
  expect_cases(cases);
}

TEST(ArrayNatives, SpliceAndToSpliced) {
  // The argument count matters: splice(1) removes everything from index 1, while splice(1,
  // undefined) has a delete count of 0. Counts are clamped, so -5 removes nothing and 99 removes
  // the two that remain. splice returns the removed elements, toSpliced the changed copy.
  const Case cases[] = {
      {"var a = [1, 2, 3]; return JSON.stringify([a.splice(), a])", "[[],[1,2,3]]"},
      {"var a = [1, 2, 3]; return JSON.stringify([a.splice(1), a])", "[[2,3],[1]]"},
      {"var a = [1, 2, 3]; return JSON.stringify([a.splice(1, undefined), a])", "[[],[1,2,3]]"},
      {"var a = [1, 2, 3]; return JSON.stringify([a.splice(NaN, 1), a])", "[[1],[2,3]]"},
      {"var a = [1, 2, 3]; return JSON.stringify([a.splice(-2, 1, 'x', 'y'), a])", "[[2],[1,\"x\",\"y\",3]]"},
      {"var a = [1, 2, 3]; return JSON.stringify([a.splice(1, -5, 'x'), a])", "[[],[1,\"x\",2,3]]"},
      {"var a = [1, 2, 3]; return JSON.stringify([a.splice(1, 99), a])", "[[2,3],[1]]"},
      {"return JSON.stringify([1, 2, 3].toSpliced(1, undefined))", "[1,2,3]"},
      {"return JSON.stringify([1, 2, 3].toSpliced(NaN, 1))", "[2,3]"},
      {"return JSON.stringify([1, 2, 3].toSpliced(1))", "[1]"},
      {"var a = [1, 2, 3]; var r = a.toSpliced(1, 1, 'x'); return JSON.stringify([r, a])", "[[1,\"x\",3],[1,2,3]]"},
  };
  expect_cases(cases);
}

TEST(ArrayNatives, FlatAndCopyWithin) {
  // With a = [1, a], flat(2) opens the inner array twice and keeps the third, giving 1, 1, 1, a,
  // so length 4. Infinity would never finish and must end in a RangeError. copyWithin(1, 0, 2)
  // overlaps its source: a plain forward copy would give 1,1,1,4,5.
  const Case cases[] = {
      {"return JSON.stringify([1, [2, [3]]].flat())", "[1,2,[3]]"},
      {"return JSON.stringify([1, [2, [3]]].flat(2))", "[1,2,3]"},
      {"return JSON.stringify([1, [2, [3]]].flat(Infinity))", "[1,2,3]"},
      {"return JSON.stringify([1, [2]].flat(0))", "[1,[2]]"},
      {"return JSON.stringify([1, [2]].flat(-1))", "[1,[2]]"},
      {"return JSON.stringify([1, [2]].flat(undefined))", "[1,2]"},
      {"var a = [1]; a.push(a); return a.flat(Infinity)", "throws RangeError: Invalid array length"},
      {"var a = [1]; a.push(a); return a.flat(2).length", "4"},
      {"return JSON.stringify([1, 2, 3, 4, 5].copyWithin(0, 3))", "[4,5,3,4,5]"},
      {"return JSON.stringify([1, 2, 3, 4, 5].copyWithin(-2, 0))", "[1,2,3,1,2]"},
      {"return JSON.stringify([1, 2, 3, 4, 5].copyWithin(1, 0, 2))", "[1,1,2,4,5]"},
      {"return JSON.stringify([1, 2, 3, 4, 5].copyWithin(0, 3, 1))", "[1,2,3,4,5]"},
      {"var a = [1, 2]; return a.copyWithin(0, 1) === a", "true"},
  };
  expect_cases(cases);
}

TEST(ArrayNatives, Iterators) {
  // The iterator checks the length at each step, not when it is created, so an element pushed
  // before the first next() is visited too and the count is 3.
  const Case cases[] = {
      {"var it = [1, 2].values(); var a = it.next(), b = it.next(), c = it.next();"
       "return [a.value, a.done, b.value, b.done, c.value, c.done]",
       "1,false,2,false,,true"},
      {"var a = [1, 2]; var it = a.values(); a.push(3); var n = 0; while (!it.next().done) n++; return n", "3"},
      {"var it = ['a', 'b'].keys(); return [it.next().value, it.next().value, it.next().done]", "0,1,true"},
      {"var out = []; for (var x of [5, 6]) out.push(x); return out", "5,6"},
  };
  expect_cases(cases);
}

TEST(RegExpNatives, SlotAndTest) {
  // Array elements are evaluated left to right, so each lastIndex shows the state after the test
  // before it: 1, 2, then 0 once a global search fails. A sticky expression must match at
  // lastIndex itself, so /a/y fails on 'ba'. test() without an argument searches the text
  // "undefined".
  const Case cases[] = {
      {"var re = /a/g; return [re.test('aa'), re.lastIndex, re.test('aa'), re.lastIndex, re.test('aa'), re.lastIndex]",
       "true,1,true,2,false,0"},
      {"var re = /a/; return [re.test('aa'), re.test('aa'), re.lastIndex]", "true,true,0"},
      {"var re = /a/y; return [re.test('ba'), re.lastIndex]", "false,0"},
      {"return /undef/.test()", "true"},
      // Flags given with a RegExp pattern make a new expression with them (as node).
      {"var re = /x/g; return [RegExp(re, 'i') === re, RegExp(re) === re]", "false,true"},
      {"var re = /x/g; return new RegExp(re, 'i').flags", "i"},
      {"return new RegExp('a+', 'g').test('caa')", "true"},
      {"try { new RegExp('(') } catch (e) { return e.name + ': ' + e.message }",
       "SyntaxError: Invalid regular expression: /(/: Unterminated group"},
      {"var t = /a/.test; return t('a')", "throws TypeError: Method RegExp.prototype.test called on incompatible receiver undefined"},
  };
  expect_cases(cases);
}

TEST(ModuleNatives, DynamicImportRejects) {
  // The script reads the promise's internal fields right after the call, so the rejection must be
  // in place when __dynamic_import__ returns. The error has to arrive through the promise; one
  // thrown from the call would fail the case.
  EXPECT_EQ(objects_test::run("var p = __dynamic_import__('./m.js'); return [p._state, p._value.name, p._value.message]"),
            "2,TypeError,dynamic import not supported: ./m.js");
  // A missing specifier adds empty text to the message, not the word "undefined".
  EXPECT_EQ(objects_test::run("return __dynamic_import__()._value.message"), "dynamic import not supported: ");
}

}  // namespace
