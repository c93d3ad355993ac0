// The callback walks and the search methods (indexOf, lastIndexOf, includes) of
// Array.prototype over any receiver: length read through Get and ToLength,
// indices tested with HasProperty and read with Get as their turn comes,
// thrown values passed on. Expected texts are node's answers.
#include "objects_test_util.h"

namespace {

using objects_test::Case;
using objects_test::expect_cases;

// Each receiver holds or inherits its length in a different form, and the result shows how far the
// walk went: with a length of 2 the element at index 2 is left out.
TEST(ArrayGenericWalks, LengthThroughGetAndToLength) {
  // The object with only a toString falls back to it, as the default valueOf gives no primitive,
  // so '2' becomes 2. Primitive receivers are boxed, hence "b0true" for false. The finally block
  // takes the test properties off Boolean.prototype even when map throws.
  const Case cases[] = {
      {"var o = {0: 'a', 1: 'b', 2: 'c', get length() { return {valueOf: function () { return 2 }} }};"
       "return Array.prototype.map.call(o, function (x) { return x + x }).join()",
       "aa,bb"},
      {"var o = {0: 1, 1: 2, length: {toString: function () { return '2' }}};"
       "return Array.prototype.reduce.call(o, function (a, x) { return a + x })",
       "3"},
      {"var P = function () {}; P.prototype = {length: 2}; var c = new P(); c[0] = 'x'; c[1] = 'y'; c[2] = 'z';"
       "return Array.prototype.filter.call(c, function () { return true }).join()",
       "x,y"},
      {"return Array.prototype.map.call('abc', function (v) { return v.toUpperCase() }).join('')", "ABC"},
      {"Boolean.prototype[0] = 'b0'; Boolean.prototype.length = 1; try {"
       " return Array.prototype.map.call(false, function (v, i, obj) { return v + (obj instanceof Boolean) }).join()"
       " } finally { delete Boolean.prototype[0]; delete Boolean.prototype.length }",
       "b0true"},
  };
  expect_cases(cases);
}

// Most walks skip an index the object lacks, and an inherited one counts as present. find differs:
// it visits each index below the length and passes undefined for a gap, as the row with
// 0=undefined,1=m,2=undefined shows.
TEST(ArrayGenericWalks, PresentIndicesReadWhenDue) {
  // Changes made during the first call are seen later: o[2] = 30 is read as 30, a deleted index 1
  // is skipped so every never meets the 2, and cutting a.length to 1 leaves a single call. Reading
  // all values up front would break these rows.
  const Case cases[] = {
      {"var o = {0: 'a', 2: 'c', length: 3}; var seen = [];"
       "Array.prototype.forEach.call(o, function (v, i) { seen.push(i) }); return seen.join()",
       "0,2"},
      {"var P = function () {}; P.prototype = {1: 'inherited'}; var c = new P(); c[0] = 'own'; c.length = 3;"
       "var seen = []; Array.prototype.forEach.call(c, function (v, i) { seen.push(i + ':' + v) }); return seen.join()",
       "0:own,1:inherited"},
      {"var o = {length: 2, get 0() { return 'g' }, 1: 'd'};"
       "return Array.prototype.some.call(o, function (v) { return v === 'g' })",
       "true"},
      {"var o = {0: 1, 1: 2, 2: 3, length: 3};"
       "return Array.prototype.map.call(o, function (v, i, obj) { if (i === 0) obj[2] = 30; return v }).join()",
       "1,2,30"},
      {"var o = {0: 1, 1: 2, 2: 3, length: 3};"
       "return Array.prototype.every.call(o, function (v, i, obj) { if (i === 0) delete obj[1]; return v !== 2 })",
       "true"},
      {"var a = [1, 2, 3]; return a.map(function (v, i) { if (i === 0) a[2] = 'late'; return v }).join()",
       "1,2,late"},
      {"var n = 0; var a = [1, 2, 3]; a.forEach(function () { n++; a.length = 1 }); return n", "1"},
      {"var o = {length: 3, 1: 'm'}; var seen = [];"
       "Array.prototype.find.call(o, function (v, i) { seen.push(i + '=' + v) }); return seen.join()",
       "0=undefined,1=m,2=undefined"},
      {"var o = {0: 'a', 1: 'b', length: 2};"
       "return Array.prototype.findLastIndex.call(o, function (v) { return v === 'a' })",
       "0"},
  };
  expect_cases(cases);
}

// Three million indices hold just two elements, and the callbacks must run for those two alone, in
// order, without using up the script's budget on the gaps.
TEST(ArrayGenericWalks, LongSparseReceivers) {
  // reduceRight starts with 'last' from index 2999999 as accumulator, so its one call is for index
  // 5 and the text is "last,5". With length 2 ** 53 - 1, some returns true at index 7 and never
  // has to cover the rest.
  const Case cases[] = {
      {"var o = {length: 3000000, 5: 'five', 2999999: 'last'}; var seen = [];"
       "Array.prototype.forEach.call(o, function (v, i) { seen.push(i + '=' + v) }); return seen.join()",
       "5=five,2999999=last"},
      {"var o = {length: 3000000, 5: 'five', 2999999: 'last'};"
       "return Array.prototype.reduceRight.call(o, function (a, v, i) { return a + ',' + i })",
       "last,5"},
      {"return Array.prototype.some.call({length: 2 ** 53 - 1, 7: 'x'}, function (v) { return v === 'x' })", "true"},
  };
  expect_cases(cases);
}

// Length is read and converted before the callback is checked, so a throwing length getter wins
// over the bad callback 5, and "TypeError true" shows that the getter ran before null was refused.
TEST(ArrayGenericWalks, ErrorsInOrder) {
  // reduce on length 0 throws although index 0 exists, because only indices below the length
  // count. map throws for length 2 ** 32, one more than the longest possible array, since it has
  // to create a result of that length.
  const Case cases[] = {
      {"var o = {get length() { throw new RangeError('from length') }}; Array.prototype.forEach.call(o, 5)",
       "throws RangeError: from length"},
      {"var o = {length: {valueOf: function () { throw new SyntaxError('from valueOf') }}};"
       "Array.prototype.map.call(o, function () {})",
       "throws SyntaxError: from valueOf"},
      {"var o = {length: 1, get 0() { throw new EvalError('from getter') }};"
       "Array.prototype.find.call(o, function () {})",
       "throws EvalError: from getter"},
      {"var read = false; var o = {get length() { read = true; return 1 }};"
       "try { Array.prototype.every.call(o, null) } catch (e) { return e.name + ' ' + read }",
       "TypeError true"},
      {"return [].map(5)", "throws TypeError: 5 is not a function"},
      {"try { Array.prototype.filter.call({length: Symbol()}, function () {}) } catch (e) { return e.name }",
       "TypeError"},
      {"try { Array.prototype.reduce.call({0: 1, length: 0}, function () {}) } catch (e) { return e.name }",
       "TypeError"},
      {"try { Array.prototype.map.call({length: 2 ** 32}, function () {}) } catch (e) { return e.name }",
       "RangeError"},
  };
  expect_cases(cases);
}

// Gaps divide the methods: indexOf passes over a missing index and finds the real undefined at 1,
// while includes reads a gap as undefined and answers true. NaN is found by includes but not by
// indexOf, which compares strictly.
TEST(ArrayGenericWalks, SearchMethods) {
  // Large indices must not be cut to 32 bits. With length 2 ** 53 - 1 the last index is
  // 9007199254740990, so 'd' one further lies outside; starting near the end keeps those searches
  // to one or two steps. A start of -2 with length 3 means index 1, so lastIndexOf passes by the
  // 'q' at 2 and returns 0.
  const Case cases[] = {
      {"var o = {length: {valueOf: function () { return 3 }}, 0: 'a', get 1() { return 'b' }, 2: 'c'};"
       "return [Array.prototype.indexOf.call(o, 'b'), Array.prototype.lastIndexOf.call(o, 'a'),"
       " Array.prototype.includes.call(o, 'c')].join()",
       "1,0,true"},
      {"return [1, 2, 3].indexOf(3, {valueOf: function () { return 1 }})", "2"},
      {"return Array.prototype.indexOf.call({length: 2 ** 53 - 1, 9007199254740990: 'x'}, 'x', 9007199254740989)",
       "9007199254740990"},
      {"return Array.prototype.includes.call({length: 2 ** 53 - 1, 9007199254740990: 'c', 9007199254740991: 'd'},"
       " 'd', 9007199254740990)",
       "false"},
      {"return Array.prototype.lastIndexOf.call({length: 4294967296, 0: 'z', 4294967295: 'z'}, 'z')", "4294967295"},
      {"return Array.prototype.indexOf.call({length: 3, 1: undefined}, undefined)", "1"},
      {"return Array.prototype.includes.call({length: 3, 1: 'm'}, undefined)", "true"},
      {"return Array.prototype.lastIndexOf.call({length: 3, 0: 'q', 2: 'q'}, 'q', -2)", "0"},
      {"return Array.prototype.indexOf.call('abc', 'b')", "1"},
      {"Boolean.prototype[1] = true; Boolean.prototype.length = 2;"
       "try { return Array.prototype.indexOf.call(true, true) }"
       " finally { delete Boolean.prototype[1]; delete Boolean.prototype.length }",
       "1"},
      {"return [NaN].includes(NaN) + ',' + [NaN].indexOf(NaN) + ',' + Array.prototype.includes.call({length: 1, 0: NaN}, NaN)",
       "true,-1,true"},
      {"return [Array.prototype.indexOf.name, Array.prototype.lastIndexOf.length, [].includes === Array.prototype.includes].join()",
       "indexOf,1,true"},
  };
  expect_cases(cases);
}

// An error from the length or from converting the start position reaches the caller unchanged, in
// place of a -1 or false that would look like a finished search. A null receiver can't be turned
// into an object, so it is a TypeError.
TEST(ArrayGenericWalks, SearchErrors) {
  const Case cases[] = {
      {"var o = {get length() { throw new URIError('len') }}; Array.prototype.includes.call(o, 1)",
       "throws URIError: len"},
      {"Array.prototype.lastIndexOf.call({length: 1, 0: 1}, 1, {valueOf: function () { throw new EvalError('pos') }})",
       "throws EvalError: pos"},
      {"[1].indexOf(1, Symbol())", "throws TypeError: Cannot convert a Symbol value to a number"},
      {"try { Array.prototype.includes.call(null, 1) } catch (e) { return e.name }", "TypeError"},
  };
  expect_cases(cases);
}

// A Symbol has no number conversion, so it is refused in whichever position argument it appears,
// here also as the end of fill and the target of copyWithin. For Array.from an undefined mapper
// means none was given, but null is refused.
TEST(ArrayGenericWalks, RefusedArguments) {
  const Case cases[] = {
      {"[1].at(Symbol())", "throws TypeError: Cannot convert a Symbol value to a number"},
      {"[1, 2].fill(0, 0, Symbol())", "throws TypeError: Cannot convert a Symbol value to a number"},
      {"[1, 2].copyWithin(Symbol(), 0)", "throws TypeError: Cannot convert a Symbol value to a number"},
      {"[1].slice(Symbol())", "throws TypeError: Cannot convert a Symbol value to a number"},
      {"try { [1].flatMap({}) } catch (e) { return e.name }", "TypeError"},
      {"try { Array.from([], null) } catch (e) { return e.name }", "TypeError"},
      {"return Array.from([1], undefined).length", "1"},
  };
  expect_cases(cases);
}

// These methods write the length even when nothing changes, so on a frozen empty array push()
// without arguments throws as well. Skipping the write for an empty array would break the first
// four rows.
TEST(ArrayGenericWalks, LengthSetOnReadOnlyLength) {
  // The last row is the ordinary case for contrast: push returns the new length 4, pop returns the
  // removed value 4, and the length is back at 3.
  const Case cases[] = {
      {"try { Object.freeze([]).push() } catch (e) { return e.name }", "TypeError"},
      {"try { Object.freeze([]).pop() } catch (e) { return e.name }", "TypeError"},
      {"try { Object.freeze([]).shift() } catch (e) { return e.name }", "TypeError"},
      {"try { Object.freeze([]).unshift() } catch (e) { return e.name }", "TypeError"},
      {"var a = [1]; Object.defineProperty(a, 'length', {writable: false});"
       "try { a.pop() } catch (e) { return e.name + ' ' + a.length }",
       "TypeError 1"},
      {"var a = [1, 2, 3]; return [a.push(4), a.pop(), a.length].join()", "4,4,3"},
  };
  expect_cases(cases);
}

// Both properties must hold the same function object, not two that act alike; that is also why the
// iterator method's name is "values". For [7, 8] the third next call is the first to report done.
TEST(ArrayGenericWalks, IteratorIsValues) {
  const Case cases[] = {
      {"return Array.prototype[Symbol.iterator] === Array.prototype.values", "true"},
      {"return [][Symbol.iterator].name", "values"},
      {"var it = [7, 8][Symbol.iterator](); return [it.next().value, it.next().value, it.next().done].join()",
       "7,8,true"},
  };
  expect_cases(cases);
}

}  // namespace
