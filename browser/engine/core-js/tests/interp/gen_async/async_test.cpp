// Async functions and await: ordering against the microtask queue, suspension
// and resumption, rejections, awaits inside try blocks and top-level awaits
// (both blocking), and the same final results with every await blocking
// (TOLVAR_NO_RESUMABLE_AWAIT=1, run as its own process by CTest).
#include <cstdlib>
#include <cstring>

#include "core_js/interp/exec.h"
#include "gen_async_test_util.h"

namespace {

using namespace gen_async_test;

bool resumable() { return core_js::vm::resumable_await_enabled(); }

TEST(AsyncOrder, SuspensionAndResumption) {
  if (!resumable()) GTEST_SKIP() << "every await blocks in this process";
  const Case cases[] = {
      // Awaiting a non-promise takes a turn too.
      {"async function f() { log('a'); var v = await 5; log('b', v) } f(); log('c')", "a c | b:5 => undefined"},
      // Inside try, catch and finally blocks an await suspends as elsewhere: the
      // frame's own handlers go with it and catch what the awaited promise rejects with.
      {"Promise.resolve().then(function () { log('job') }); async function f() { try { var v = await "
       "Promise.resolve(3); log('v', v) } catch (e) {} } f(); log('after')",
       "after | job v:3 => undefined"},
      {"async function f() { try { await Promise.reject('r') } catch (e) { log('caught', e) } } f()",
       " | caught:r => [object Promise]"},
      {"async function f() { try { try { await 1; throw 'a' } finally { log('fin'); await 2; log('fin2') } } "
       "catch (e) { log('c', e); await 3 } log('end'); return 'r' } "
       "function outer() { try { return f() } catch (e) { log('outer caught') } } "
       "outer().then(function (v) { log('v', v) }); log('sync')",
       "sync | fin fin2 c:a end v:r => undefined"},
      // A fulfilled promise still suspends; the caller gets the promise first.
      {"async function f() { log('a'); var v = await Promise.resolve(2); log('b', v); return v * 3 } "
       "var p = f(); log('c', p._state); p.then(function (v) { log('then', v) })",
       "a c:0 | b:2 then:6 => [object Promise]"},
      // The resume job queued at once runs behind the jobs already queued.
      {"Promise.resolve(1).then(function () { log('first') }); async function f() { await Promise.resolve(); "
       "log('second') } f(); Promise.resolve().then(function () { log('third') })",
       " | first second third => [object Promise]"},
      // A pending promise resumes when it settles; two awaiters in the order they awaited.
      {"var res; var p = new Promise(function (r) { res = r }); async function w(n) { var v = await p; log(n, v) } "
       "w('x'); w('y'); Promise.resolve().then(function () { res(7) })",
       " | x:7 y:7 => [object Promise]"},
      // A rejection is thrown at the await and rejects the function's promise.
      {"async function f() { await Promise.reject('no'); log('never') } f().catch(function (e) { log('caught', e) })",
       " | caught:no => [object Promise]"},
      // Nested async calls in one chain.
      {"async function a(x) { return await Promise.resolve(x + 1) } async function b() { var v = await a(1); "
       "var w = await a(v); log('b', v, w); return w } b().then(function (v) { log('done', v) })",
       " | b:2:3 done:3 => [object Promise]"},
      // The result of an async function with no await is already settled.
      {"async function f() { return 4 } var p = f(); [p._state, p._value]", " |  => 1,4"},
      {"async function f() { throw 4 } var p = f(); [p._state, p._value]", " |  => 2,4"},
      // Loops and locals survive suspension.
      {"async function f() { var t = 0; for (var i = 0; i < 3; i++) t += await Promise.resolve(i); log('t', t) } f()",
       " | t:3 => [object Promise]"},
      // Arrow and method async functions.
      {"var o = {v: 2, async m() { return this.v * await Promise.resolve(5) }}; o.m().then(function (v) { log(v) })",
       " | 10 => [object Promise]"},
  };
  expect_drained(cases);
}

TEST(AsyncOrder, BlockingAwaits) {
  const Case cases[] = {
      // Top-level await blocks too.
      {"var v = await new Promise(function (r) { Promise.resolve().then(function () { r(9) }) }); v", " |  => 9"},
      // A wait that nothing can end throws instead of going on with undefined.
      {"var r; try { await new Promise(function () {}) } catch (e) { r = e.name + ': ' + e.message } r",
       " |  => Error: await: the promise did not settle"},
  };
  expect_drained(cases);
}

// Programs whose final log does not depend on whether awaits suspend or block;
// the same table runs in a second process with TOLVAR_NO_RESUMABLE_AWAIT=1.
TEST(AwaitModes, SameResultsEitherWay) {
  const Case cases[] = {
      {"async function f(x) { var a = await Promise.resolve(x); var b = await a * 2; return a + b } "
       "f(2).then(function (v) { log('v', v) })",
       "v:6"},
      {"async function f() { try { await Promise.reject(1) } catch (e) { return 'c' + e } } "
       "f().then(function (v) { log(v) })",
       "c1"},
      {"async function f() { await Promise.reject('x') } f().then(null, function (e) { log('rej', e) })", "rej:x"},
      {"async function f() { var s = 0; for (var i = 1; i <= 4; i++) s += await Promise.resolve(i); return s } "
       "f().then(function (v) { log(v) })",
       "10"},
      {"async function g() { return 5 } async function f() { return (await g()) + 1 } f().then(function (v) { log(v) })",
       "6"},
  };
  for (const Case& c : cases) {
    const std::string out = run_drained(c.source);
    const std::size_t bar = out.find(" | ");
    const std::size_t arrow = out.find(" => ");
    ASSERT_NE(bar, std::string::npos);
    // The script's own lines and the drain's lines, joined, without the separator.
    std::string log = out.substr(0, bar) + " " + out.substr(bar + 3, arrow - bar - 3);
    const std::size_t first = log.find_first_not_of(' ');
    log = first == std::string::npos ? "" : log.substr(first, log.find_last_not_of(' ') - first + 1);
    EXPECT_EQ(log, c.expected) << c.source;
  }
}

TEST(AwaitModes, SwitchFollowsTheEnvironment) {
  const char* value = std::getenv("TOLVAR_NO_RESUMABLE_AWAIT");
  EXPECT_EQ(resumable(), !(value && std::strcmp(value, "1") == 0));
}

// Async generators against node: next, return and throw answer promises and
// queue; the body runs up to its first await or yield at the first request;
// yield awaits its operand (a rejection is thrown at the yield), return awaits
// its value; for await pulls one awaited next() per turn.
TEST(AsyncGenerators, RequestsAwaitsAndForAwait) {
  if (!resumable()) GTEST_SKIP() << "every await blocks in this process";
  const Case cases[] = {
      {"async function* g() { log('start'); var x = yield 1; log('got', x); await null; log('after await'); "
       "yield Promise.resolve(2); try { yield 3 } finally { log('fin') } return 'end' } var it = g(); var "
       "p1 = it.next('a'), p2 = it.next('b'), p3 = it.next('c'); p1.then(function (r) { log('r1', r.value, "
       "r.done) }); p2.then(function (r) { log('r2', r.value, r.done) }); p3.then(function (r) { log('r3', "
       "r.value, r.done) }); it.return('R').then(function (r) { log('ret', r.value, r.done) }); "
       "it.next().then(function (r) { log('r5', r.value, r.done) }); log(typeof p1.then, "
       "it[Symbol.asyncIterator]() === it); 0",
       "start function:true | got:b r1:1:false after await r2:2:false r3:3:false fin ret:R:true r5:undefined:true => 0"},
      {"async function* h() { yield 1; yield 2; throw 'boom' } (async function () { var s = 0; try { for "
       "await (const v of h()) { log('v', v); s += v } } catch (e) { log('caught', e, s) } })(); "
       "Promise.resolve().then(function () { log('t1') }).then(function () { log('t2') }).then(function () "
       "{ log('t3') }); 0",
       " | t1 v:1 t2 t3 v:2 caught:boom:3 => 0"},
      {"(async function () { for await (var v of [Promise.resolve('x'), 'y']) log('arr', v) })(); 0",
       " | arr:x arr:y => 0"},
      {"async function* h() { log('never'); yield 1 } var z = h(); z.throw('early').catch(function (e) { "
       "log('early', e) }); z.next().then(function (r) { log('after', r.done) }); "
       "z.return(Promise.resolve('rv')).then(function (r) { log('ret', r.value, r.done) }); 0",
       " | early:early after:true ret:rv:true => 0"},
      {"async function* k() { try { yield Promise.reject('no') } catch (e) { log('in body', e); yield "
       "'recovered' } } var q = k(); q.next().then(function (r) { log(r.value, r.done) }); 0",
       " | in body:no recovered:false => 0"},
      {"async function* d() { var v = await Promise.resolve(5); return v * 2 } d().next().then(function (r) "
       "{ log(r.value, r.done) }); 0",
       " | 10:true => 0"},
      {"async function* e() { await Promise.reject('bad') } var ei = e(); ei.next().catch(function (x) { "
       "log('rej', x) }); ei.next().then(function (r) { log('then', r.done) }); 0",
       " | rej:bad then:true => 0"},
  };
  expect_drained(cases);
}

}  // namespace
