// Map and Set: the same-key rule, construction, the natives and snapshots.
#include <gtest/gtest.h>

#include <cmath>

#include "../../interp/core/interp_test_util.h"
#include "core_js/builtins/map_set.h"
#include "core_js/builtins/member_access.h"

namespace {

using namespace interp_test;
using core_js::vm::BorrowedPairs;
using core_js::vm::get_member;
using core_js::vm::make_object;
using core_js::vm::same_key;

TEST(SameKey, Table) {
  const Value obj = make_object(BorrowedPairs{});
  struct Case {
    Value a, b;
    bool same;
  };
  const Case cases[] = {
      {Value::number(0), Value::number(-0.0), true},
      {Value::number(-0.0), Value::number(0), true},
      {Value::number(NAN), Value::number(NAN), true},
      {Value::number(1), Value::string("1"), false},
      {Value::string("1"), Value::number(1), false},
      {Value::string("ab"), Value::string("ab"), true},
      {Value(), Value::null(), false},
      {Value(), Value(), true},
      {Value::bigint(5), Value::bigint(5), true},
      {Value::bigint(5), Value::number(5), false},
      {obj, obj, true},
      {obj, make_object(BorrowedPairs{}), false},
      {Value::boolean(true), Value::number(1), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(same_key(c.a, c.b), c.same) << c.a.display_string() << " / " << c.b.display_string();
}

TEST(MapTables, Construction) {
  const EvalCase cases[] = {
      {"var m = new Map([[NaN, 1]]); m.has(NaN) + ' ' + m.get(NaN)", "true 1"},
      {"var m = new Map([[0, 'z']]); m.has(-0) + ' ' + m.get(-0)", "true z"},
      {"var m = new Map([['a', 1], ['b', 0], ['a', 2]]); m.size + ' ' + m.get('a') + ' ' + m.keys().next().value",
       "2 2 a"},
      {"var m = new Map([[1, 'a'], [1, 'b']]); m.size + ' ' + m.get(1)", "1 b"},
      {"new Map().size + ' ' + new Map(undefined).size + ' ' + new Map(null).size", "0 0 0"},
      {"new Map(5).size + ' ' + new Map({a: 1}).size", "0 0"},
      // An item that is not an array gives the key and value that index reads give.
      {"var m = new Map(['ab']); m.has('a') + ' ' + m.get('a')", "true b"},
      {"var m = new Map([7]); m.has(undefined) + ' ' + m.size", "true 1"},
      // Entries from another map are its entry arrays.
      {"var a = new Map([[1, 2]]); var b = new Map(a); b.get(1)", "2"},
      {"var m = new Map(new Map([[1, 2]]).entries()); m.get(1)", "2"},
  };
  expect_results(cases);
}

TEST(MapTables, Natives) {
  const EvalCase cases[] = {
      {"var m = new Map(); m.set(0, 'a'); m.get(-0)", "a"},
      {"var m = new Map(); m.set(NaN, 'n'); m.get(NaN)", "n"},
      {"var m = new Map(); m.set({}, 1); m.set({}, 2); m.size", "2"},
      {"var m = new Map(); var k = {}; m.set(k, 1); m.set(k, 2); m.size + ' ' + m.get(k)", "1 2"},
      {"var m = new Map(); m.set(1, 'n'); m.set('1', 's'); m.size + m.get(1) + m.get('1')", "2ns"},
      {"var m = new Map(); m.set('a', 1).set('b', 2).set('a', 3); var r = '';"
       " for (var k of m.keys()) r += k; r + m.get('a')",
       "ab3"},
      {"var m = new Map(); m.set(1, 1) === m", "true"},
      {"var m = new Map([[1, 1]]); m.delete(2) + ' ' + m.size + ' ' + m.delete(1) + ' ' + m.size", "false 1 true 0"},
      {"var m = new Map([[1, 'a'], [2, 'b'], [3, 'c']]); m.delete(2); var r = ''; for (var e of m) r += e; r",
       "1,a3,c"},
      {"var m = new Map([[1, 1]]); var d = m.__mapdata__; m.clear(); m.set(2, 2);"
       " (m.__mapdata__ === d) + ' ' + m.size + ' ' + m.clear()",
       "true 1 undefined"},
      {"var m = new Map([[1, 1]]); var it = m.keys(); m.set(2, 2); var n = 0; while (!it.next().done) n++; n", "1"},
      {"var m = new Map([[1, 1], [2, 2]]); var it = m.values(); m.delete(2); var r = '';"
       " for (var v of it) r += v; r",
       "12"},
      // Entries hand out the stored arrays: writing one changes the map.
      {"var m = new Map([['k', 1]]); var e = m.entries().next().value; e[1] = 9; m.get('k')", "9"},
      {"var m = new Map([['k', 1]]); var e = m[Symbol.iterator]().next().value; e === m.__mapdata__[0]", "true"},
      // An entry that script shortened is restored to [key, value] by set.
      {"var m = new Map([['k', 1]]); var e = m.__mapdata__[0]; e.length = 1; m.set('k', 5);"
       " e.length + ' ' + m.get('k')",
       "2 5"},
      {"var m = new Map([['k', 1]]); m.__mapdata__[0] = 'zz'; m.set('z', 4); m.size + ' ' + m.get('z')", "1 4"},
      // A Map method called on a receiver without the data slot throws, as in node.
      {"var m = new Map(); var o = {get: m.get, has: m.has, delete: m.delete, set: m.set, keys: m.keys};"
       " [o.get(1), o.has(1), o.delete(1), o.set(1, 1) === o, o.keys().next().done] + ''",
       "Uncaught TypeError: Method Map.prototype.get called on incompatible receiver #<Object>"},
      {"(function () { try { new Map().clear.call(new Set()) } catch (e) { return e.message } })()",
       "Method Map.prototype.clear called on incompatible receiver #<Set>"},
      {"var m = new Map(); m.__mapdata__ = 5; m.size + ' ' + m.has(1)", "0 false"},
      {"var m = new Map(); typeof m.forEach", "function"},
  };
  expect_results(cases);
}

TEST(SetTables, ConstructionAndNatives) {
  const EvalCase cases[] = {
      {"var s = new Set('hello'); var r = ''; for (var v of s) r += v + '.'; r + s.size", "h.e.l.o.4"},
      {"new Set('a\xF0\x9F\x98\x80').size", "2"},
      {"new Set([1, '1', 1.0]).size", "2"},
      {"var s = new Set([1, '1']); s.has(1) + ' ' + s.has('1') + ' ' + s.has(2)", "true true false"},
      {"var s = new Set([NaN, NaN, 0, -0]); s.size + ' ' + s.has(NaN) + ' ' + s.has(-0)", "2 true true"},
      {"var s = new Set([{}, {}]); s.size", "2"},
      {"var o = {}; var s = new Set([o, o]); s.size", "1"},
      {"var s = new Set([3, 1, 3, 2]); var r = ''; for (var v of s) r += v; r", "312"},
      {"var s = new Set([1]); s.delete(2) + ' ' + s.size + ' ' + s.delete(1) + ' ' + s.size", "false 1 true 0"},
      {"var s = new Set(); s.add(1).add(2).add(1) === s", "true"},
      {"var s = new Set([1]); var it = s.values(); s.add(2); var n = 0; while (!it.next().done) n++; n", "1"},
      {"var s = new Set(['a']); var e = s.entries().next().value; e + ' ' + e.length", "a,a 2"},
      {"var s = new Set(['a']); s.keys().next().value + s[Symbol.iterator]().next().value", "aa"},
      {"var s = new Set([1, 2]); var d = s.__setdata__; s.clear(); s.add(3); (d === s.__setdata__) + ' ' + s.size",
       "true 1"},
      {"new Set(5).size + ' ' + new Set(null).size + ' ' + new Set().size", "0 0 0"},
      {"var s = new Set(); s.__setdata__ = 'x'; s.add(1); s.size + ' ' + s.has(1)", "0 false"},
      {"var s = new Set(new Map([[1, 2]])); var e = s.values().next().value; e + ''", "1,2"},
  };
  expect_results(cases);
}

TEST(MapLayout, OwnPropertyOrder) {
  const Value m = core_js::vm::make_map();
  std::string keys;
  for (const auto& p : *m.props().borrow()) keys += std::string(p.first.view()) + " ";
  EXPECT_EQ(keys, "__mapdata__ __get_size get set has delete clear keys values entries @@iterator forEach ");
  const Value empty;
  auto s = core_js::vm::set_construct(Value(), std::span<const Value>(&empty, 1));
  ASSERT_TRUE(s);
  keys.clear();
  for (const auto& p : *s->props().borrow()) keys += std::string(p.first.view()) + " ";
  EXPECT_EQ(keys, "__setdata__ __get_size add has delete clear forEach keys entries values @@iterator ");
  EXPECT_EQ(get_member(*s, "forEach").hof(), static_cast<std::uint8_t>(core_js::vm::Hof::ForEach));
}

}  // namespace
