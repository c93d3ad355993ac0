// Promise settling (the first settlement wins, adoption), then, catch and
// finally, the combinators and the Promise statics.
#include "gen_async_test_util.h"
#include "core_js/host/console.h"

namespace {

using namespace gen_async_test;

TEST(Promises, FirstSettlementWins) {
  const Case cases[] = {
      {"var p = new Promise(function (res, rej) { res(1); rej(2) }); p.then(function (v) { log('f', v) }, "
       "function (e) { log('r', e) }); 0",
       " | f:1 => 0"},
      {"var p = new Promise(function (res) { res(1); throw 'late' }); p.then(function (v) { log('f', v) }); 0",
       " | f:1 => 0"},
      // Locked to a pending promise: later calls are ignored, the adopted outcome arrives.
      {"var r1; var q = new Promise(function (r) { r1 = r }); var set; var p = new Promise(function (res, rej) { "
       "res(q); rej('ignored'); set = res }); set(5); r1('from q'); p.then(function (v) { log('p', v) }); 0",
       " | p:from q => 0"},
      {"var w = Promise.withResolvers(); w.reject('a'); w.resolve('b'); w.promise.catch(function (e) { log(e) }); 0",
       " | a => 0"},
      // A thenable returned by a handler is adopted: its then runs in a job of its own.
      {"var t = {then: function (r) { log('called'); r(1) }}; Promise.resolve().then(function () { return t })"
       ".then(function (v) { log(v === t, v) }); 0",
       " | called false:1 => 0"},
  };
  expect_drained(cases);
}

TEST(Promises, ThenCatchFinally) {
  const Case cases[] = {
      {"Promise.resolve(3).then().then(function (v) { log('pass', v) }); Promise.reject(4).then()"
       ".catch(function (e) { log('re', e) }); 0",
       " | pass:3 re:4 => 0"},
      {"Promise.resolve(1).then(5, 'x').then(function (v) { log(v) }); 0", " | 1 => 0"},
      {"var p = Promise.resolve(1); p.then(function () { log('a'); p.then(function () { log('c') }) }); "
       "p.then(function () { log('b') }); 0",
       " | a b c => 0"},
      // finally: no arguments, the original outcome passes on, a throw replaces it.
      {"Promise.resolve(5).finally(function () { log('n', arguments.length) }).then(function (v) { log('v', v) }); 0",
       " | n:0 v:5 => 0"},
      {"Promise.reject(6).finally(function () { log('fin') }).catch(function (e) { log('e', e) }); 0",
       " | fin e:6 => 0"},
      {"Promise.resolve(7).finally(function () { throw 'f' }).catch(function (e) { log('e', e) }); 0",
       " | e:f => 0"},
      {"Promise.resolve(8).finally().then(function (v) { log(v) }); 0", " | 8 => 0"},
      // then on a plain object gives a promise that never settles.
      {"var d = Promise.resolve().then.call({}, function () {}); Promise.resolve().then(function () { log(d._state) }); 0",
       " | 0 => 0"},
  };
  expect_drained(cases);
}

TEST(Promises, Combinators) {
  const Case cases[] = {
      {"Promise.all([1, Promise.resolve(2)]).then(function (v) { log(v) }); 0", " | 1,2 => 0"},
      {"Promise.all([]).then(function (v) { log('len', v.length) }); 0", " | len:0 => 0"},
      // Any iterable is iterated (as node does).
      {"var p = Promise.all(new Set([Promise.resolve(1)])); p.then(function (v) { log('len', v.length) }); 0",
       " | len:1 => 0"},
      // Every input, settled or not, reports in a reaction job: nothing settles during the call.
      {"var p = Promise.all([new Promise(function () {}), Promise.reject('r')]); "
       "p.catch(function (e) { log('rejected', e) }); [p._state, p._value]",
       " | rejected:r => 0,"},
      {"var r2; var late = new Promise(function (r) { r2 = r }); Promise.all([late, 9]).then(function (v) { log(v) });"
       " r2('L'); 0",
       " | L,9 => 0"},
      {"Promise.allSettled([1, Promise.reject('x')]).then(function (v) { log(v[0].status, v[0].value, "
       "v[1].status, v[1].reason) }); 0",
       " | fulfilled:1:rejected:x => 0"},
      {"var p = Promise.race([]); Promise.resolve().then(function () { log('state', p._state) }); 0", " | state:0 => 0"},
      {"Promise.race([new Promise(function () {}), 5]).then(function (v) { log('race', v) }); 0", " | race:5 => 0"},
      {"Promise.race([Promise.reject('a'), Promise.resolve('b')]).catch(function (e) { log('race', e) }); 0",
       " | race:a => 0"},
      // Promise.any rejects with an AggregateError whose errors are the reasons in input order.
      {"var p = Promise.any([]); [p._state, p._value.name, p._value.errors.length]", " |  => 2,AggregateError,0"},
      {"Promise.any([Promise.reject(1), Promise.reject(2)]).catch(function (e) { log(e.name, e.message, "
       "e.errors) }); 0",
       " | AggregateError:All promises were rejected:1,2 => 0"},
      {"Promise.any([Promise.reject(1), 3]).then(function (v) { log('any', v) }); 0", " | any:3 => 0"},
  };
  expect_drained(cases);
}

TEST(Promises, Statics) {
  const Case cases[] = {
      // Promise.resolve gives a promise back as it is.
      {"var q = new Promise(function () {}); var p = Promise.resolve(q); [p._state, p === q]", " |  => 0,true"},
      {"var p = Promise.reject('why'); [p._state, p._value]", " |  => 2,why"},
      {"var w = Promise.withResolvers(); w.resolve(3); [w.promise._state, w.promise._value]", " |  => 1,3"},
  };
  expect_drained(cases);
  // withResolvers: the keys promise, resolve, reject in that order.
  auto r = core_js::vm::compile_and_run("Promise.withResolvers()");
  ASSERT_TRUE(r.has_value());
  std::string keys;
  for (const auto& [key, value] : *r->props().borrow()) keys += std::string(key.view()) + " ";
  EXPECT_EQ(keys, "promise resolve reject ");
}

// A promise rejected with no reaction that still has none when the microtasks
// are drained is reported once as an error line; one a then, catch or await
// waits on is not.
TEST(Promises, UnhandledRejectionsReported) {
  struct Reported {
    const char* source;
    const char* lines;
  };
  const Reported cases[] = {
      {"Promise.reject(new Error('boom')); 0", "Uncaught (in promise) Error: boom;"},
      {"Promise.reject(1).catch(function () {}); Promise.reject(2).then(null, function () {}); 0", ""},
      {"(async function () { throw new TypeError('t') })(); 0", "Uncaught (in promise) TypeError: t;"},
      {"(async function () { try { await Promise.reject(3) } catch (e) {} })(); 0", ""},
      {"new Promise(function (res, rej) { rej('late') }).then(function () {}); 0", "Uncaught (in promise) late;"},
      {"var p = Promise.reject(4); p.then(function () {}).catch(function () {}); 0", ""},
  };
  for (const Reported& c : cases) {
    core_js::vm::clear_console();
    run_drained(c.source);
    std::string lines;
    for (const auto& line : core_js::vm::console_snapshot()) {
      if (line.level == 4) lines += line.text + ";";
    }
    EXPECT_EQ(lines, c.lines) << c.source;
  }
}

}  // namespace
