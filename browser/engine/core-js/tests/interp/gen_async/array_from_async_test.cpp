// Array.fromAsync: async and sync iterables (each sync value awaited),
// array-likes, the mapping function and its awaited results, a constructor
// receiver, and the rejections of bad input. Expected texts are chromium's.
#include "gen_async_test_util.h"

namespace {

using namespace gen_async_test;

TEST(ArrayFromAsync, ItemsMappingAndErrors) {
  if (!core_js::vm::resumable_await_enabled()) GTEST_SKIP() << "every await blocks in this process";
  const Case cases[] = {
      {"Array.fromAsync([1, Promise.resolve(2)]).then(a => log(a.join(), Array.isArray(a))); 0",
       " | 1,2:true => 0"},
      {"async function* g() { yield 1; yield 2 } Array.fromAsync(g(), (v, k) => v * 10 + k).then(a => "
       "log(a.join())); 0",
       " | 10,21 => 0"},
      {"Array.fromAsync({length: 2, 0: 'a', 1: Promise.resolve('b')}).then(a => log(a.join())); 0",
       " | a,b => 0"},
      {"Array.fromAsync([1], 5).catch(e => log(e.constructor.name)); 0",
       " | TypeError => 0"},
      {"Array.fromAsync(null).catch(e => log(e.constructor.name)); 0",
       " | TypeError => 0"},
      {"var shut = 0; var it = {[Symbol.iterator]() { return this }, next() { return {value: 1, done: "
       "false} }, return() { shut++; return {} }}; Array.fromAsync(it, () => { throw 'map' }).catch(e => "
       "log(e, shut)); 0",
       " | map:1 => 0"},
      {"var C = function () { this.made = true }; Array.fromAsync.call(C, [7]).then(a => log(a.made, "
       "a[0], a.length)); 0",
       " | true:7:1 => 0"},
      {"Array.fromAsync.length + Array.fromAsync.name",
       " |  => 1fromAsync"},
  };
  expect_drained(cases);
}

}  // namespace
