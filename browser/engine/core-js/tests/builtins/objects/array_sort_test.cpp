// sort and toSorted: undefined elements go last without being compared, an
// object's text for the default order comes from its own toString, toSorted
// reads an array-like's elements through Get before the first comparison, and
// a throwing comparator or getter stops the sort. Expected texts are node's answers.
#include "objects_test_util.h"

namespace {

using objects_test::Case;
using objects_test::expect_cases;

TEST(ArraySort, UndefinedLastAndTextsThroughToString) {
  const Case cases[] = {
      {"return ['v', undefined, 'a', {toString() { return 'b' }}].sort().map(String).join()", "a,b,v,undefined"},
      {"return [3, undefined, 1].sort(function (a, b) { return b - a }).join()", "3,1,"},
      {"return [3, undefined, 1].toSorted().join()", "1,3,"},
      {"return [{toString() { throw new EvalError('ts') }}, 1].sort()", "throws EvalError: ts"},
  };
  expect_cases(cases);
}

TEST(ArraySort, ToSortedReadsThroughGetFirst) {
  const Case cases[] = {
      {"var log = []; var o = {length: 3, get 0() { log.push('get0'); return 2 }, get 1() { log.push('get1'); return 1 },"
       " get 2() { log.push('get2'); return 3 }};"
       "var r = Array.prototype.toSorted.call(o, function (a, b) { log.push('cmp'); return a - b });"
       "return log.slice(0, 4).join() + '|' + r.join()",
       "get0,get1,get2,cmp|1,2,3"},
      {"var called = 0; try { [1, 2, 3].toSorted(function () { if (++called === 1) throw new RangeError('stop') }) }"
       " catch (e) { return e.name + ' ' + called }",
       "RangeError 1"},
      {"var called = false; try { Array.prototype.toSorted.call({length: 1, get 0() { throw new SyntaxError('g') }},"
       " function () { called = true }) } catch (e) { return e.name + ' ' + called }",
       "SyntaxError false"},
      {"return Array.prototype.toSorted.call({length: 2, 1: 'b'}).length + ',' + Array.prototype.toSorted.call(true).length",
       "2,0"},
      {"return [1, 2].toSorted(5)", "throws TypeError: The comparison function must be either a function or undefined"},
  };
  expect_cases(cases);
}

}  // namespace
