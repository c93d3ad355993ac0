// The Set methods that take a set-like argument: results, the order of the
// calls they make on the argument (which side is walked follows the sizes),
// and the errors of a receiver or an argument that does not fit. Expected
// texts are chromium's.
#include "../../interp/gen_async/gen_async_test_util.h"

namespace {

using gen_async_test::eval_text;

// `show(s)` lists a set; `like(size, items)` is a set-like object whose has and
// keys calls are written to `calls`.
constexpr std::string_view PRELUDE =
    "function show(s) { return typeof s === 'boolean' ? String(s) : '[' + [...s].join(',') + ']'; }"
    "var calls = [];"
    "function like(size, items) { return { size: size, has(v) { calls.push('has ' + v); return items.includes(v); },"
    "  keys() { calls.push('keys'); var i = 0; return { next() { calls.push('next');"
    "    return i < items.length ? { value: items[i++], done: false } : { done: true }; },"
    "    return() { calls.push('return'); return {}; } }; } }; }"
    "var a = new Set([1, 2, 3]);";

std::string run(std::string_view body) { return eval_text(std::string(PRELUDE) + std::string(body)); }

TEST(SetMethods, ResultsWithSets) {
  const gen_async_test::Case cases[] = {
      {"show(a.union(new Set([3, 4])))", "[1,2,3,4]"},
      {"show(a.intersection(new Set([3, 2, 9])))", "[2,3]"},
      {"show(new Set([3, 2, 1]).intersection(new Set([1, 2])))", "[1,2]"},
      {"show(a.difference(new Set([2])))", "[1,3]"},
      {"show(a.symmetricDifference(new Set([3, 4, 5])))", "[1,2,4,5]"},
      {"[a.isSubsetOf(new Set([1, 2, 3, 4])), a.isSupersetOf(new Set([1])), a.isDisjointFrom(new Set([7]))].join()",
       "true,true,true"},
      {"[a.isSubsetOf(new Set([1])), a.isSupersetOf(new Set([9])), a.isDisjointFrom(new Set([3]))].join()",
       "false,false,false"},
      // The receiver is left alone; the result is a new Set.
      {"var u = a.union(new Set([7])); [u instanceof Set, u !== a, a.size].join()", "true,true,3"},
      {"Set.prototype.union.length + Set.prototype.isDisjointFrom.name", "1isDisjointFrom"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.source), c.expected) << c.source;
}

TEST(SetMethods, CallsOnTheSetLikeArgument) {
  const gen_async_test::Case cases[] = {
      // Smaller argument: its keys are walked, -0 taken as +0.
      {"var r = a.intersection(like(2, [5, 3])); show(r) + ' ' + calls.join()", "[3] keys,next,next,next"},
      {"var r = new Set([1]).union(like(2, [5, -0])); show(r) + Object.is([...r][2], 0) + ' ' + calls.join()",
       "[1,5,0]true keys,next,next,next"},
      // Larger argument: has is asked about each own element.
      {"var r = new Set([1, 2]).isDisjointFrom(like(5, [1])); r + ' ' + calls.join()", "false has 1"},
      {"var r = new Set([1, 2]).difference(like(5, [2])); show(r) + ' ' + calls.join()", "[1] has 1,has 2"},
      // An answer found early closes the keys iterator.
      {"var r = a.isSupersetOf(like(2, [5])); r + ' ' + calls.join()", "false keys,next,return"},
      // A size larger than this set's ends isSubsetOf at once... and a smaller one.
      {"var r = a.isSubsetOf(like(2, [1, 2, 3])); r + ' ' + calls.join()", "false "},
      // The size goes through valueOf; keys may give any iterator.
      {"show(a.union({ size: { valueOf() { return 1; } }, has() {}, keys() { return [8].values(); } }))",
       "[1,2,3,8]"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.source), c.expected) << c.source;
}

TEST(SetMethods, BadArgumentsAndReceivers) {
  const gen_async_test::Case cases[] = {
      {"1", "TypeError"},
      {"{size: NaN, has() {}, keys() {}}", "TypeError"},
      {"{size: -1, has() {}, keys() {}}", "RangeError"},
      {"{size: 1, has: 1, keys() {}}", "TypeError"},
      {"{size: 1, has() {}, keys: 0}", "TypeError"},
      {"{size: 1n, has() {}, keys() {}}", "TypeError"},
      {"{size: 1, has() {}, keys() { return 1; }}", "TypeError"},
  };
  for (const auto& c : cases) {
    const std::string body = std::string("var bad = ") + c.source +
                             "; var r; try { a.union(bad); r = 'no throw' } catch (e) { r = e.constructor.name } r";
    EXPECT_EQ(run(body), c.expected) << c.source;
  }
  EXPECT_EQ(run("var r; try { Set.prototype.union.call(new Map(), new Set()); r = 'no throw' } catch (e) { r = e.constructor.name } r"),
            "TypeError");
}

}  // namespace
