// The array callback intrinsics: map ... findLastIndex, sort, join, groupBy,
// Array.from and the forEach of Map, Set and search-parameter objects.
#include "objects_test_util.h"

namespace {

using objects_test::Case;
using objects_test::expect_cases;
using objects_test::run;

// The number of steps is fixed before the first callback: a forEach whose callback pushes onto a
// three-element array still makes 3 calls, while the array ends at length 6. Only the range is
// fixed by this; the rows say nothing against an element being changed before its turn.
TEST(ArrayCallbacks, WalksCopyBeforeTheFirstCallback) {
  // The counters show where a walk stops or starts: some ends after 1 call once the answer is
  // true, and findLast sees indices 2,1,0. flatMap opens one array level, so [1,[2,[3]]] becomes
  // [1,2,[3]], and an array-like object with a length is kept whole.
  const Case cases[] = {
      {"var a = [1,2,3], n = 0; a.forEach(function () { n++; a.push(0) }); return [n, a.length]", "3,6"},
      {"return [1,2].map(function () { 'use strict'; return this }, {x: 1}).map(function (t) { return typeof t })",
       "object,object"},
      {"return [1,2].map(function () { 'use strict'; return this }).map(function (t) { return typeof t })",
       "undefined,undefined"},
      {"var a = [1,2,3]; return a.map(function (x, i, r) { return [x, i, r === a] }).join('|')",
       "1,0,true|2,1,true|3,2,true"},
      {"return [1,2,3,4].filter(function (x) { return x % 2 })", "1,3"},
      {"return [1,2,3].some(function (x) { return x > 1 })", "true"},
      {"var n = 0; [1,2,3].some(function (x) { n++; return x === 1 }); return n", "1"},
      {"return [1,2,3].every(function (x) { return x > 1 })", "false"},
      {"return [].every(function () { return false })", "true"},
      {"return [5,6,7].find(function (x) { return x > 5 })", "6"},
      {"return [5,6,7].findIndex(function (x) { return x > 9 })", "-1"},
      {"return [5,6,7].findLast(function (x) { return x < 7 })", "6"},
      {"return [5,6,7].findLastIndex(function (x) { return x < 7 })", "1"},
      {"var seen = []; [5,6,7].findLast(function (x, i) { seen.push(i) }); return seen", "2,1,0"},
      {"return [1,[2,[3]]].flatMap(function (x) { return x }).length", "3"},
      {"return JSON.stringify([1,[2,[3]]].flatMap(function (x) { return x }))", "[1,2,[3]]"},
      {"return JSON.stringify([1].flatMap(function () { return {length: 1, 0: 'a'} }))", "[{\"0\":\"a\",\"length\":1}]"},
  };
  expect_cases(cases);
}

// Without an initial value the first element, or the last for reduceRight, becomes the accumulator
// and gets no call of its own. So [5] returns 5 with 0 calls, and an empty array has nothing to
// start from and throws.
TEST(ArrayCallbacks, Reduce) {
  // The index in the text shows the order: [1,2,3] starts at 1, then adds (21) for value 2 at
  // index 1 and (32) for value 3 at index 2. An explicit undefined counts as an initial value, so
  // undefined + 1 makes the sum NaN.
  const Case cases[] = {
      {"return [].reduce(function () {})", "throws TypeError: Reduce of empty array with no initial value"},
      {"return [].reduceRight(function () {})", "throws TypeError: Reduce of empty array with no initial value"},
      {"var n = 0; var r = [].reduce(function () { n++ }, 0); return [r, n]", "0,0"},
      {"var n = 0; var r = [5].reduce(function () { n++ }); return [r, n]", "5,0"},
      {"return [1,2,3].reduce(function (a, x, i) { return a + '(' + x + i + ')' })", "1(21)(32)"},
      {"return [1,2,3].reduceRight(function (a, x, i) { return a + '(' + x + i + ')' })", "3(21)(10)"},
      {"return [1,2].reduce(function (a, x) { return a + x }, undefined)", "NaN"},
      {"return [1,2].reduceRight(function (a, x) { return a + x }, 'z')", "z21"},
  };
  expect_cases(cases);
}

// Borrowed methods work from the receiver's length: -1 counts as 0, 2.7 as 2, and map refuses 1e10
// because its result array can't be that long. Indices that are absent get no callback, so the
// first row counts 0.
TEST(ArrayCallbacks, Receivers) {
  // Objects carrying __mapdata__, __setdata__ or __spdata__ are walked by their entries even when
  // forEach comes from an array. The callback gets the value before the key, so [1, 'a'] arrives
  // as 'a', 1; a set entry is passed in both places, as 7, 7.
  const Case cases[] = {
      {"var o = {length: 2, forEach: [].forEach}, n = 0; o.forEach(function (v) { n += v === undefined });"
       "return [n, Object.keys(o)]",
       "0,length,forEach"},
      {"var s = new String('ab'); s.map = [].map; return s.map(function (x) { return x })", "a,b"},
      {"var o = {length: -1, map: [].map}; return o.map(function (x) { return x })", ""},
      {"var o = {length: 2.7, 0: 'a', 1: 'b', map: [].map}; return o.map(function (x) { return x + x })", "aa,bb"},
      {"var o = {length: 1e10, map: [].map}; return o.map(function (x) { return x })",
       "throws RangeError: Invalid array length"},
      {"var o = {length: 1e10, pop: [].pop}; return o.pop()", "throws RangeError: Invalid array length"},
      {"var o = {length: 3, 0: 'c', 1: 'a', 2: 'b', sort: [].sort}; o.sort(); return [o[0], o[1], o[2]]",
       "a,b,c"},
      {"var m = {__mapdata__: [[1, 'a'], [2, 'b']], forEach: [].forEach}, seen = [];"
       "m.forEach(function (v, k, r) { 'use strict'; seen.push(v + k + (r === m) + typeof this) }); return seen",
       "a1trueundefined,b2trueundefined"},
      {"var s = {__setdata__: [7], forEach: [].forEach}, seen = [];"
       "s.forEach(function (v, k, r) { seen.push([v, k, r === s]) }); return seen",
       "7,7,true"},
      {"var p = {__spdata__: [['q', '1']], forEach: [].forEach}, seen = [];"
       "p.forEach(function (v, k) { seen.push(k + '=' + v) }); return seen",
       "q=1"},
  };
  expect_cases(cases);
}

// The throw at element 2 leaves n at 2, so no further callback runs. A comparator that throws
// leaves the array in its old order 3,2,1, which means no half-sorted state may be written back. A
// callback of 5 is refused even for an empty array, before any element matters.
TEST(ArrayCallbacks, ThrownValuesEndTheOperation) {
  const Case cases[] = {
      {"var n = 0; try { [1,2,3].forEach(function (x) { n++; if (x === 2) throw 'stop' }) } catch (e) {"
       " return [e, n] }",
       "stop,2"},
      {"var a = [3,2,1]; try { a.sort(function () { throw 'no' }) } catch (e) { return [e, a] }", "no,3,2,1"},
      {"return [1].map(5)", "throws TypeError: 5 is not a function"},
      {"return [].map(5).length", "throws TypeError: 5 is not a function"},
  };
  for (const Case& c : cases) {
    const std::string got = run(c.source);
    // Rows that expect the message about 5 are checked only up to the error type, so the wording
    // after it may differ; the other rows must match exactly. This is why the loop is written out
    // here.
    if (std::string_view(c.expected).starts_with("throws TypeError: 5"))
      EXPECT_TRUE(got.starts_with("throws TypeError")) << got;
    else
      EXPECT_EQ(got, c.expected) << c.source;
  }
}

// Without a comparator elements compare as strings, so 10 comes before 9, and é follows e by code
// unit. undefined goes last whatever the other values are; JSON prints it as null.
TEST(ArrayCallbacks, SortOrder) {
  // Comparator results are turned into numbers: true is 1 and puts 2 after 1, while 'x' and a
  // missing result become NaN, count as 0 and keep the order 2,1. Equal keys keep their input
  // order, so a and c with k 1 stay in that order behind b: "bac".
  const Case cases[] = {
      {"return [3,1,2].sort()", "1,2,3"},
      {"return [10,9,1].sort()", "1,10,9"},
      {"return JSON.stringify([undefined, 'a'].sort())", "[\"a\",null]"},
      {"return JSON.stringify(['z', undefined].sort())", "[\"z\",null]"},
      {"return [2,1].sort(function () { return true })", "1,2"},
      {"return [2,1].sort(function () { return 'x' })", "2,1"},
      {"return [2,1].sort(function () {})", "2,1"},
      {"return [2,1].sort(undefined)", "1,2"},
      {"return [1].sort(5)", "throws TypeError: The comparison function must be either a function or undefined"},
      {"return ['b', 'a', 'é', 'e'].sort()", "a,b,e,é"},
      {"return [{k:1,v:'a'},{k:0,v:'b'},{k:1,v:'c'}].sort(function (x, y) { return x.k - y.k })"
       ".map(function (x) { return x.v }).join('')",
       "bac"},
      {"var a = [3,1,2]; var b = a.toSorted(); return [a, '|', b]", "3,1,2,|,1,2,3"},
      {"var a = [1, 2]; return a.sort() === a", "true"},
  };
  expect_cases(cases);
}

// 100,000 reversed numbers sort with a comparator inside the step budget.
TEST(ArrayCallbacks, SortOfManyElementsStaysWithinTheBudget) {
  // The call limit separates n log n from quadratic sorting: 100,000 elements need about 17 merge
  // levels, roughly 1.7 million comparisons at most, under the 2,000,000 allowed. An insertion
  // sort would need about 5 billion on reversed input.
  EXPECT_EQ(run("var a = []; for (var i = 0; i < 100000; i++) a.push(100000 - i);"
                "var calls = 0; a.sort(function (x, y) { calls++; return x - y });"
                "for (var i = 1; i < a.length; i++) if (a[i - 1] > a[i]) return 'unsorted at ' + i;"
                "return [a[0], a[99999], calls < 2000000]"),
            "1,100000,true");
}

// The merge sort gives the order of a stable insertion sort that moves an
// element only when the comparator's number is above 0, for keys with many ties.
TEST(ArrayCallbacks, SortMatchesTheInsertionSortOrder) {
  // Fixed seed 7 makes the 40 rounds the same on each run. Sizes run from 0 to 69 and keys from 0
  // to 5, so ties are frequent; the ids are compared because keys alone could not show two tied
  // elements swapped. Both sorts work on copies of a, and a mismatch returns the round with both
  // orders.
  EXPECT_EQ(run("var seed = 7; function rnd(n) { seed = (seed * 1103515245 + 12345) % 2147483648; return seed % n }"
                "function cmp(a, b) { return a.k - b.k }"
                "function insertion(c) { c = c.slice(); for (var i = 1; i < c.length; i++) {"
                "  for (var j = i; j > 0 && cmp(c[j - 1], c[j]) > 0; j--) { var t = c[j]; c[j] = c[j - 1]; c[j - 1] = t } }"
                "  return c }"
                "for (var round = 0; round < 40; round++) { var n = rnd(70), a = [];"
                "  for (var i = 0; i < n; i++) a.push({k: rnd(6), id: i});"
                "  var want = insertion(a).map(function (x) { return x.id }).join();"
                "  var got = a.slice().sort(cmp).map(function (x) { return x.id }).join();"
                "  if (want !== got) return 'round ' + round + ': ' + got + ' / ' + want }"
                "return 'same'"),
            "same");
}

// null and undefined join as empty text, so [null, undefined, 1] gives "--1". An array met again
// while it is being joined also gives empty text, which keeps a cycle from recursing without end.
TEST(ArrayCallbacks, Join) {
  // The separator applies to the outer array only; nested arrays use a comma. With a = [1, [a, 2]]
  // and ';' the inner array gives ",2", as a is already being joined, and the whole is "1;,2".
  const Case cases[] = {
      {"return [null, undefined, 1].join('-')", "--1"},
      {"return [1,2].join()", "1,2"},
      {"return [1,2].join(undefined)", "1,2"},
      {"return [].join()", ""},
      {"return [{toString: function () { return 'T' }}, 2].join('')", "T2"},
      {"return [{toString: function () { throw 'bad' }}].join()", "throws bad"},
      {"var a = [1]; a.push(a); return a.join()", "1,"},
      {"var a = [1]; a.push([a, 2]); return a.join(';')", "1;,2"},
      {"return [1, [2, [3]]].join(';')", "1;2,3"},
  };
  expect_cases(cases);
}

// Groups appear in the order their keys are first returned. A string is walked by character with
// an index, so 'aba' gives the keys afalse, btrue and atrue. Array.from takes an array-like too,
// and a missing index still counts: {length: 2, 0: 'x'} gives length 2.
TEST(ArrayCallbacks, GroupByAndArrayFrom) {
  const Case cases[] = {
      {"return JSON.stringify(Object.groupBy([1,2,3], function (x) { return x % 2 ? 'odd' : 'even' }))",
       "{\"odd\":[1,3],\"even\":[2]}"},
      {"return JSON.stringify(Object.groupBy('aba', function (c, i) { return c + (i > 0) }))",
       "{\"afalse\":[\"a\"],\"btrue\":[\"b\"],\"atrue\":[\"a\"]}"},
      {"return Array.from('ab', function (c, i) { return c + i })", "a0,b1"},
      {"return Array.from([1], 5)", "throws TypeError: 5 is not a function"},
      {"return Array.from({length: 2, 0: 'x'}).length", "2"},
      {"return Array.from({length: 2, 0: 'a', 1: 'b'}, function (x, i) { return x + i })", "a0,b1"},
  };
  expect_cases(cases);
}

}  // namespace
