// yield* and the async-from-sync iterator: next, throw and return reach the
// delegate, a delegate without throw is closed, a sync delegate's result is
// handed on unwrapped, an async generator awaits its delegate's results and
// wraps a sync iterable (a rejected value closes it). Expected texts are
// node's (chromium's where node 20 predates the closing of the sync iterator).
// The Promise combinators, which drive script iterators too, are here as well.
#include "gen_async_test_util.h"

namespace {

using namespace gen_async_test;

TEST(Delegation, SyncGenerators) {
  const Case cases[] = {
      {"function* a() { var x = yield 1; log('got', x); return 'r' } function* b() { var v = yield* a(); "
       "log('v', v) } var g = b(); g.next(); g.next('X'); 0",
       "got:X v:r |  => 0"},
      {"var res = {value: 5, done: false}; var it = {[Symbol.iterator]() { return this }, next() { return "
       "res }}; function* g() { yield* it } g().next() === res",
       " |  => true"},
      {"var it = {[Symbol.iterator]() { return this }, next() { return {value: 1, done: false} }, "
       "throw(e) { log('inner throw', e); return {value: 2, done: true} }}; function* g() { var r = "
       "yield* it; log('after', r) } var o = g(); o.next(); o.throw('E'); 0",
       "inner throw:E after:2 |  => 0"},
      {"var it = {[Symbol.iterator]() { return this }, next() { return {value: 1, done: false} }, "
       "return() { log('closed'); return {} }}; function* g() { yield* it } var o = g(); o.next(); var m; "
       "try { o.throw('E') } catch (e) { m = e.constructor.name } m",
       "closed |  => TypeError"},
      {"var it = {[Symbol.iterator]() { return this }, next() { return {value: 1, done: false} }}; "
       "function* g() { try { yield* it } finally { log('outer fin') } } var o = g(); o.next(); "
       "JSON.stringify(o.return(4))",
       "outer fin |  => {\"value\":4,\"done\":true}"},
      {"var it = {[Symbol.iterator]() { return this }, next() { return {value: 1, done: false} }, "
       "return(v) { log('ret', v); return {value: 'x', done: false} }}; function* g() { yield* it } var o "
       "= g(); o.next(); JSON.stringify(o.return(4))",
       "ret:4 |  => {\"value\":\"x\",\"done\":false}"},
      {"function* g() { yield* 5 } var m; try { g().next() } catch (e) { m = e.constructor.name } m",
       " |  => TypeError"},
  };
  expect_drained(cases);
}

TEST(Delegation, AsyncGenerators) {
  if (!core_js::vm::resumable_await_enabled()) GTEST_SKIP() << "every await blocks in this process";
  const Case cases[] = {
      {"async function* g() { var v = yield* [1, Promise.resolve(2)]; log('end', v) } var o = g(); "
       "o.next().then(r => log(r.value)); o.next().then(r => log(r.value, r.done)); o.next().then(r => "
       "log(r.done)); 0",
       " | 1 2:false end:undefined true => 0"},
      {"var ai = {[Symbol.asyncIterator]() { return this }, next(v) { log('next', v); return "
       "Promise.resolve({value: 7, done: false}) }}; async function* g() { yield* ai } var o = g(); "
       "o.next('a').then(r => { log(r.value); return o.next('b') }).then(r => log(r.value)); 0",
       "next:undefined | 7 next:b 7 => 0"},
      {"async function* g() { yield* {[Symbol.asyncIterator]: false} } g().next().catch(e => "
       "log(e.constructor.name)); 0",
       " | TypeError => 0"},
      {"async function* g() { yield* {next() {}} } g().next().catch(e => log(e.constructor.name)); 0",
       " | TypeError => 0"},
      {"var shut = 0; var it = {[Symbol.iterator]() { return this }, next() { return {value: "
       "Promise.reject('bad'), done: false} }, return() { shut++; return {} }}; async function* g() { "
       "yield* it } g().next().catch(e => log('rejected', e, shut)); 0",
       " | rejected:bad:1 => 0"},
      {"var it = {[Symbol.iterator]() { return this }, next() { return {value: 1, done: false} }, "
       "return() { log('sync return'); return {value: 'x', done: true} }}; async function* g() { yield* "
       "it } var o = g(); o.next().then(() => o.return('R')).then(r => log(r.value, r.done)); 0",
       " | sync return x:true => 0"},
  };
  expect_drained(cases);
}

// Promise.all, allSettled, any and race iterate any iterable through the
// script protocol, read the receiver's resolve once, make their result with
// the receiver as constructor, and close the iterator when a step after it
// gave a value throws.
TEST(Delegation, PromiseCombinatorsIterate) {
  const Case cases[] = {
      {"function* g() { yield 1; yield Promise.resolve(2) } Promise.all(g()).then(v => log(v.join())); 0",
       " | 1,2 => 0"},
      {"Promise.allSettled(new Set([1, Promise.reject('x')])).then(v => log(JSON.stringify(v))); 0",
       " | [{\"status\":\"fulfilled\",\"value\":1},{\"status\":\"rejected\",\"reason\":\"x\"}] => 0"},
      {"Promise.any([Promise.reject(1), Promise.resolve(2)]).then(v => log(v)); 0",
       " | 2 => 0"},
      {"Promise.race('ab').then(v => log(v)); 0",
       " | a => 0"},
      {"Promise.all(5).catch(e => log(e.constructor.name)); 0",
       " | TypeError => 0"},
      {"var n = 0; var C = function (ex) { return new Promise(ex) }; C.resolve = function (v) { n++; "
       "return Promise.resolve(v) }; Promise.all.call(C, [1, 2, 3]).then(v => log(v.join(), n)); 0",
       " | 1,2,3:3 => 0"},
      {"var shut = 0; var it = {[Symbol.iterator]() { return this }, next() { return {value: 1, done: "
       "false} }, return() { shut++; return {} }}; var P = function (ex) { return new Promise(ex) }; "
       "P.resolve = function () { throw 'no' }; Promise.all.call(P, it).catch(e => log(e, shut)); 0",
       " | no:1 => 0"},
      {"var m; try { Promise.all.call(undefined, []) } catch (e) { m = e.constructor.name } m",
       " |  => TypeError"},
      {"var it = {[Symbol.iterator]() { return this }, next() { throw 'step' }, return() { log('never') "
       "}}; Promise.race(it).catch(e => log(e)); 0",
       " | step => 0"},
  };
  expect_drained(cases);
}

}  // namespace
