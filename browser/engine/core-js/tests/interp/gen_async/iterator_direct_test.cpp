// The iterator helpers read their receiver's next method once (a getter on it
// runs once), and take and drop convert their count with ToNumber: valueOf
// runs, -0.5 counts as 0, NaN, negative and finite counts beyond 2^53 - 1 are
// RangeErrors (after the receiver is closed). Expected texts are chromium's.
#include "gen_async_test_util.h"

namespace {

using namespace gen_async_test;

TEST(IteratorDirect, NextReadOnceAndCounts) {
  const Case cases[] = {
      {"var reads = 0; var it = {get next() { reads++; var n = 0; return function () { return n < 3 ? "
       "{value: n++, done: false} : {done: true} } }}; var c = 0; Iterator.prototype.forEach.call(it, () "
       "=> c++); c + ':' + reads",
       "3:1"},
      {"var reads = 0; var it = {get next() { reads++; var n = 0; return function () { return n < 3 ? "
       "{value: n++, done: false} : {done: true} } }}; var m = Iterator.prototype.map.call(it, x => x * "
       "2); [...{[Symbol.iterator]() { return m }}].join() + ':' + reads",
       "0,2,4:1"},
      {"[1, 2, 3].values().take({valueOf() { return 2 }}).toArray().join()",
       "1,2"},
      {"[1, 2, 3].values().drop(-0.5).toArray().join()",
       "1,2,3"},
      {"var r = []; for (var v of [NaN, -1, 2 ** 53, Infinity]) { try { [].values().drop(v); r.push('ok') "
       "} catch (e) { r.push(e.constructor.name) } } r.join()",
       "RangeError,RangeError,RangeError,ok"},
      {"var shut = 0; var it = {next() { return {done: true} }, return() { shut++; return {} }}; var m; "
       "try { Iterator.prototype.take.call(it, NaN) } catch (e) { m = e.constructor.name } m + ':' + shut",
       "RangeError:1"},
  };
  expect_results(cases);
}

}  // namespace
