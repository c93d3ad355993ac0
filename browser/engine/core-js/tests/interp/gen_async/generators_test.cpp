// Generators: the four states against next, return and throw, finally blocks
// that yield while returning, yield*, id reuse, `new` on a generator function
// (also inside a resumed generator) and the argument pre-pass of constructors.
#include "core_base/stack_thread.h"
#include "gen_async_test_util.h"

namespace {

using namespace gen_async_test;

void bad_receivers_and_deep_delegation();

constexpr const char* SHOW = "function show(r) { return r.value + '/' + r.done } ";

std::string with_show(const char* body) { return std::string(SHOW) + body; }

TEST(Generators, StateTable) {
  const Case cases[] = {
      // Suspended at start: next drops its value, return completes without running
      // the body, throw throws at the entry and completes.
      {"function* g() { log('ran'); var x = yield 1; yield x } var it = g(); "
       "[show(it.next(5)), show(it.next(7)), show(it.next()), show(it.next())]",
       "ran => 1/false,7/false,undefined/true,undefined/true"},
      {"function* g() { log('ran'); yield 1 } var it = g(); [show(it.return(3)), show(it.next())]",
       " => 3/true,undefined/true"},
      {"function* g() { try { yield 1 } catch (e) { log('inner') } } var it = g(); var r; "
       "try { it.throw('E') } catch (e) { r = e } [r, show(it.next())]",
       " => E,undefined/true"},
      // Suspended at a yield.
      {"function* g() { try { yield 1 } catch (e) { log('caught', e); yield 2 } } var it = g(); it.next(); "
       "[show(it.throw('E')), show(it.next())]",
       "caught:E => 2/false,undefined/true"},
      {"function* g() { try { yield 1 } finally { yield 9 } } var it = g(); it.next(); "
       "[show(it.return(3)), show(it.next()), show(it.next())]",
       " => 9/false,3/true,undefined/true"},
      {"function* g() { yield 1; log('no') } var it = g(); it.next(); var r; try { it.throw('T') } catch (e) { r = e }"
       "[r, show(it.next())]",
       " => T,undefined/true"},
      // Running: a body that resumes itself.
      {"function* g() { me.next(); yield 1 } var me = g(); var r; try { me.next() } catch (e) { r = e.name + ': ' + "
       "e.message } r",
       " => TypeError: Generator is already running"},
      // Completed.
      {"function* g() { return 4 } var it = g(); var a = show(it.next()); var r; try { it.throw('Z') } catch (e) "
       "{ r = e } [a, show(it.next()), show(it.return(8)), r]",
       " => 4/true,undefined/true,8/true,Z"},
  };
  for (const Case& c : cases) EXPECT_EQ(run_logged(with_show(c.source)), c.expected) << c.source;
}

TEST(Generators, DelegationAndSpread) {
  const Case cases[] = {
      {"function* g() { var r = yield* [1, 2]; log('r', r) } var out = []; for (var v of g()) out.push(v); out",
       "r:undefined => 1,2"},
      {"function* a() { var s = yield 1; log('sent', s); return 5 } function* b() { var r = yield* a(); yield r } "
       "var it = b(); [show(it.next()), show(it.next('x')), show(it.next())]",
       "sent:x => 1/false,5/false,undefined/true"},
      // The outer return goes on to the delegate, whose finally runs (as in node).
      {"function* a() { try { yield 1; yield 2 } finally { log('inner fin') } } function* b() { yield* a() } "
       "var it = b(); it.next(); [show(it.return(7)), show(it.next())]",
       "inner fin => 7/true,undefined/true"},
      {"function* g() { yield 1; yield 2; return 3 } [...g()]", " => 1,2"},
      {"function* g(n) { for (var i = 0; i < n; i++) yield i } var t = 0; for (var x of g(100)) t += x; t",
       " => 4950"},
  };
  for (const Case& c : cases) EXPECT_EQ(run_logged(with_show(c.source)), c.expected) << c.source;
}

// Parameters with defaults or patterns are bound by the call, before the body
// runs and before the generator object exists: what they throw, the call throws
// (node's results).
TEST(Generators, ParametersAreBoundByTheCall) {
  const Case cases[] = {
      {"function* g(a = log('a'), [b] = [log('b')]) { log('body'); yield 1 } var it = g(); log('made'); "
       "[show(it.next()), show(it.next())]",
       "a b made body => 1/false,undefined/true"},
      {"var iter = {}; iter[Symbol.iterator] = function () { throw new Error('boom') }; "
       "function* g([x]) { log('body') } var r; try { g(iter) } catch (e) { r = e.message } r",
       " => boom"},
      {"class C { static *m({p} = {p: 5}) { yield p } } var r; try { C.m(null) } catch (e) { r = e.name } "
       "[r, [...C.m()][0]]",
       " => TypeError,5"},
      {"async function* ag(x = 2, {y} = {y: 3}) { yield x + y } var r; try { ag(1, null) } catch (e) { r = e.name } r",
       " => TypeError"},
      // Suspended at start after the parameters: next drops its value, return and throw complete.
      {"function* g(x = 1) { var r = yield x; log('got', r) } var it = g(); "
       "[show(it.next('dropped')), show(it.next(5)), show(g().return(9))]",
       "got:5 => 1/false,undefined/true,9/true"},
  };
  for (const Case& c : cases) EXPECT_EQ(run_logged(with_show(c.source)), c.expected) << c.source;
}

TEST(Generators, IdsAreReusedAndOldObjectsStayDone) {
  EXPECT_EQ(run_logged(with_show("function* g() { yield 1 } var a = g(); a.next(); a.next(); var b = g(); "
                                 "[a.__gen_id__ === b.__gen_id__, show(a.next()), show(b.next())]")),
            " => true,undefined/true,1/false");
}

TEST(Generators, NewRunsTheBodyStraightThrough) {
  const Case cases[] = {
      {"function* g() { var x = yield 4; this.x = x; this.y = 2 } var o = new g(); [o.x, o.y]", " => ,2"},
      // Inside a resumed generator, a Yield of the constructed body gives undefined
      // and leaves the resumed generator's table entry alone.
      {"function* c() { var v = yield 1; this.v = v } function* outer() { var o = new c(); yield o.v === undefined; "
       "yield 2 } var it = outer(); [show(it.next()), show(it.next()), show(it.next())]",
       " => true/false,2/false,undefined/true"},
  };
  for (const Case& c : cases) EXPECT_EQ(run_logged(with_show(c.source)), c.expected) << c.source;
}

TEST(Generators, BadReceiversAndDeepDelegation) {
  // Each resumption nests a run on the native stack: a large one, as script threads have.
  ASSERT_TRUE(core_base::run_with_stack(std::size_t{512} << 20, [] { bad_receivers_and_deep_delegation(); }));
}

void bad_receivers_and_deep_delegation() {
  const Case cases[] = {
      {"function* g() { yield 1 } var r; try { g().next.call({}) } catch (e) { r = e.name } r", " => TypeError"},
      // A delegation chain deeper than the call nesting ends in a RangeError.
      {"function* d(n) { if (n > 0) yield* d(n - 1); yield n } var r; try { for (var v of d(5000)); } "
       "catch (e) { r = e.name + ': ' + e.message } r",
       " => RangeError: maximum call stack size exceeded"},
      {"function* d(n) { if (n > 0) yield* d(n - 1); yield n } var c = 0; for (var v of d(100)) c++; c", " => 101"},
  };
  for (const Case& c : cases) EXPECT_EQ(run_logged(c.source), c.expected) << c.source;
}

TEST(Generators, ConstructorArgumentsAreDrained) {
  // A built-in constructor with a "__construct__" native receives arrays.
  EXPECT_EQ(run_logged("function* g() { yield 'a'; yield 'b' } String(new RegExp(g()))"), " => /a,b/");
  EXPECT_EQ(run_logged("function* g() { yield 1; throw 'stop' } var r; try { new RegExp(g()) } catch (e) { r = e } r"),
            " => stop");
}

}  // namespace
