// The Iterator prototype and its helpers: laziness, counters, take and drop
// counts, take closing its source, eager helpers and thrown pulls.
#include "gen_async_test_util.h"

namespace {

using namespace gen_async_test;

// Script prelude shared by the cases. The generator g() inherits the helpers, so they are called
// on it as methods. counted(n) is a plain object without them, so the cases borrow each helper
// through P. It logs every pull, including the one that finds the end: running counted(2) dry logs
// three pulls. Its return logs too, which makes the moment of closing visible between the pulls.
constexpr const char* SOURCES =
    "function* g() { yield 1; yield 2; yield 3 } "
    "function counted(n) { var i = 0; return {next: function () { log('pull'); return i < n ? "
    "{value: ++i, done: false} : {value: undefined, done: true} }, "
    "return: function () { log('closed'); return {} }} } "
    "var P = Iterator.prototype; ";

// The prelude only declares things and logs nothing by itself, so the collected log and the result
// text both come from body. SOURCES ends in a space, which lets body follow it directly.
std::string with_sources(const char* body) { return std::string(SOURCES) + body; }

// Helpers that hand back another iterator must not touch the source until next is called. Logging
// 'made' between building the chain and the first next proves it: any earlier pull or callback
// would show up before that word.
TEST(IteratorHelpers, LazyHelpers) {
  // A list shows undefined as empty text, so an exhausted result reads ",true". In the filter case
  // one next pulls twice, because 1 is refused and 2 passes, hence m:1 m:2. With take(2) on
  // counted(5) the third next finds the limit used up and closes the source instead of pulling, so
  // two pulls come before closed. A count of 2.9 is cut to 2.
  const Case cases[] = {
      {"Iterator.from([1, 2, 3]).map(function (x, i) { log(i); return x * 2 }).toArray()", "0 1 2 => 2,4,6"},
      {"var h = g().map(function (x) { log('m', x); return x }).filter(function (x) { return x > 1 }); log('made'); "
       "h.next().value",
       "made m:1 m:2 => 2"},
      {"g().drop(2).toArray()", " => 3"},
      {"var h = Iterator.from(g()); var r = h.next(); [r.value, r.done, h.drop(0).next().value]", " => 1,false,2"},
      {"g().flatMap(function (x) { return [x, x] }).toArray()", " => 1,1,2,2,3,3"},
      // A mapped value that is neither an object nor a string is refused.
      {"var r; try { g().flatMap(function (x) { return 5 }).toArray() } catch (e) { r = e.name } r", " => TypeError"},
      {"g().take(2.9).toArray()", " => 1,2"},
      {"g().take(-0).toArray().length", " => 0"},
      // +Infinity is no limit.
      {"[g().take(Infinity).toArray().length, g().drop(Infinity).toArray().length]", " => 3,0"},
      // take(0) closes the source at the first next, without pulling.
      {"var t = P.take.call(counted(3), 0); log('made'); var r = t.next(); [r.value, r.done]",
       "made closed => ,true"},
      {"P.take.call(counted(5), 2).toArray()", "pull pull closed => 1,2"},
      {"var h = g().map(function (x) { return x }); h.next(); h.next(); h.next(); h.next(); [h.__hdone__, "
       "h.next().done]",
       " => true,true"},
  };
  for (const Case& c : cases) EXPECT_EQ(run_logged(with_sources(c.source)), c.expected) << c.source;
}

// The scripts never call next on the helper, so the error can only come from take or drop itself.
// A check put off until the first pull would leave r unset and fail here.
TEST(IteratorHelpers, BadCountsThrowAtTheCall) {
  // The counts are pasted into the script as source text, so the script evaluates them. Only the
  // negative infinity is refused; LazyHelpers has the positive one accepted.
  for (const char* count : {"-1", "NaN", "", "-Infinity"}) {
    for (const char* op : {"take", "drop"}) {
      const std::string src = std::string("var r; try { g().") + op + "(" + count + ") } catch (e) { r = e.name + ': ' "
                              "+ e.message } r";
      EXPECT_EQ(run_logged(with_sources(src.c_str())), " => RangeError: take/drop count must be a non-negative number")
          << src;
    }
  }
}

// These helpers consume the source within the call and stop as soon as the answer is settled. A
// source that reports its own end is not closed afterwards: counted(2) under some logs three pulls
// and no closed.
TEST(IteratorHelpers, EagerHelpers) {
  // Without an initial value reduce takes the first element as its accumulator, so the callback
  // first runs with index 1 and logs 1 2; with one it starts at 0. The forEach sum is (10 + 0) +
  // (20 + 1) + (30 + 2) = 63.
  const Case cases[] = {
      {"var r; try { g().drop(3).reduce(function (a, b) { return a + b }) } catch (e) { r = e.name + ': ' + "
       "e.message } r",
       " => TypeError: Reduce of empty iterator with no initial value"},
      {"g().drop(3).reduce(function (a, b) { return a + b }, 10)", " => 10"},
      {"g().reduce(function (a, b, k) { log(k); return a + b })", "1 2 => 6"},
      {"g().reduce(function (a, b, k) { log(k); return a + b }, 0)", "0 1 2 => 6"},
      // some stops at the first match, leaves the rest unread and closes the source.
      {"P.some.call(counted(3), function (x) { return x > 1 })", "pull pull closed => true"},
      {"P.every.call(counted(3), function (x) { return x < 2 })", "pull pull closed => false"},
      {"P.find.call(counted(3), function (x) { return x == 2 })", "pull pull closed => 2"},
      {"P.some.call(counted(2), function (x) { return false })", "pull pull pull => false"},
      {"[g().every(function (x) { return x }), Iterator.from([]).every(function () { return false })]",
       " => true,true"},
      {"[g().find(function (x) { return x > 1 }), g().find(function () { return false })]", " => 2,"},
      {"var s = 0; var r = g().forEach(function (x, k) { s += x * 10 + k }); [r, s]", " => ,63"},
      {"var r; try { P.toArray.call(5) } catch (e) { r = e.name } r", " => TypeError"},
  };
  for (const Case& c : cases) EXPECT_EQ(run_logged(with_sources(c.source)), c.expected) << c.source;
}

// A helper whose source or callback throws is done from then on, as a generator
// that threw is.
TEST(IteratorHelpers, ThrowsFinishTheHelper) {
  // The source would throw boom2 on a second pull and deliver a value on a third. Getting true
  // twice after boom1 therefore shows that the helper no longer pulls at all.
  EXPECT_EQ(run_logged("var n = 0; var src = {next: function () { n++; if (n < 3) throw 'boom' + n; "
                       "return {value: n, done: false} }}; var P = Iterator.prototype; var h = P.map.call(src, function (x) { return x }); "
                       "var out = []; for (var i = 0; i < 3; i++) { try { out.push(h.next().done) } catch (e) "
                       "{ out.push(e) } } out"),
            " => boom1,true,true");
  // Only the first callback call throws, and g() still has 2 and 3 to give. A helper that stayed
  // alive would answer the second next with done false.
  EXPECT_EQ(run_logged(with_sources("var first = true; var h = g().map(function (x, i) { if (first) { first = false; "
                                    "throw 'f' } return i }); try { h.next() } catch (e) {} h.next().done")),
            " => true");
}

// The source is closed where the helper stops early: a callback's throw (which
// goes on whatever return does), take's limit, the helper's own return, and a
// callback that is no function; the source's own throws close nothing.
TEST(IteratorHelpers, SourcesAreClosed) {
  // The place of closed in the log matters. A bad callback or count closes the source with no pull
  // before it, while a throwing callback closes it right after the pull that fed it. A second
  // return logs nothing more, so closing happens once. In the done getter case return would log,
  // and the empty log shows that a failing source is left unclosed.
  const Case cases[] = {
      {"var r; try { P.map.call(counted(5), function (x) { if (x == 2) throw 'cb'; return x }).toArray() } catch (e) "
       "{ r = e } r",
       "pull pull closed => cb"},
      {"var r; try { P.filter.call(counted(5), function (x) { throw 'cb' }).next() } catch (e) { r = e } r",
       "pull closed => cb"},
      {"var r; try { P.flatMap.call(counted(5), function (x) { return x }).next() } catch (e) { r = e.name } r",
       "pull closed => TypeError"},
      {"var r; try { P.forEach.call(counted(5), function (x) { throw 'cb' }) } catch (e) { r = e } r",
       "pull closed => cb"},
      {"var r; try { P.reduce.call(counted(5), function (a, x) { throw 'cb' }, 0) } catch (e) { r = e } r",
       "pull closed => cb"},
      {"var r; try { P.map.call(counted(5), 7) } catch (e) { r = e.name } r", "closed => TypeError"},
      {"var r; try { P.take.call(counted(5), NaN) } catch (e) { r = e.name } r", "closed => RangeError"},
      {"var h = P.map.call(counted(5), function (x) { return x }); h.next(); var r = h.return(); "
       "[r.done, h.next().done]",
       "pull closed => true,true"},
      {"var h = P.map.call(counted(5), function (x) { return x }); h.return(); h.return(); 'twice'",
       "closed => twice"},
      // A throw from return replaces take's normal end.
      {"var src = {next: function () { return {value: 1, done: false} }, return: function () { throw 'ret' }}; "
       "var r; try { P.take.call(src, 1).toArray() } catch (e) { r = e } r",
       " => ret"},
      // A result whose done getter throws ends each helper with that throw.
      {"var bad = {next: function () { return {get done() { throw 'done' }} }, return: function () { log('closed') }}; "
       "var out = []; ['toArray', 'forEach', 'some', 'every', 'find', 'reduce'].forEach(function (m) { "
       "try { P[m].call(bad, function (a) { return a }, 0); out.push('none') } catch (e) { out.push(e) } }); out",
       " => done,done,done,done,done,done"},
      {"var bad = {next: function () { return {get done() { throw 'done' }} }}; var out = []; "
       "['map', 'filter', 'flatMap'].forEach(function (m) { try { P[m].call(bad, function (a) { return [a] }).next(); "
       "out.push('none') } catch (e) { out.push(e) } }); out",
       " => done,done,done"},
  };
  for (const Case& c : cases) EXPECT_EQ(run_logged(with_sources(c.source)), c.expected) << c.source;
}

TEST(IteratorHelpers, PrototypeIsShared) {
  // The generator's own tag hides the inherited one, while a helper object shows Iterator's.
  // Finding filter on the result of map is what lets helpers be chained. Nothing is pulled here,
  // so the empty callbacks never run.
  const Case cases[] = {
      {"[Iterator.prototype[Symbol.toStringTag], g()[Symbol.toStringTag], g().map(function () {})[Symbol.toStringTag]]",
       " => Iterator,Generator,Iterator"},
      {"typeof g().map(function () {}).filter", " => function"},
  };
  for (const Case& c : cases) EXPECT_EQ(run_logged(with_sources(c.source)), c.expected) << c.source;
}

}  // namespace
