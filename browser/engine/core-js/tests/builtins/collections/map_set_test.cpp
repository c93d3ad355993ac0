// Map and Set: the same-key rule, construction, the natives and snapshots.
#include <gtest/gtest.h>

#include <cmath>

#include "../../interp/core/interp_test_util.h"
#include "../../../builtins/keyed_index.h"
#include "core_js/builtins/map_set.h"
#include "core_js/builtins/member_access.h"

namespace {

using namespace interp_test;
using core_js::vm::BorrowedPairs;
using core_js::vm::get_member;
using core_js::vm::make_object;
using core_js::vm::same_key;

// Each row is a pair of values and the verdict same_key must give. The rule is the language's
// SameValueZero: the two zeros are one key and NaN matches itself, whereas === rejects the NaN
// pair and Object.is rejects the zeros. Nothing is converted between types, so the number 1 and
// the string "1" stay apart, as do true and 1, and the bigint 5 and the number 5.
TEST(SameKey, Table) {
  // Objects match by identity, so the row expecting true must use this one instance on both sides.
  // The row after it sets it against another empty object, which is a different key although the
  // contents agree.
  const Value obj = make_object(BorrowedPairs{});
  struct Case {
    Value a, b;
    bool same;
  };
  // The zero pair and the 1 / "1" pair stand in both orders, so a rule that treated its two sides
  // differently would fail one of them.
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
  // EXPECT_EQ lets the loop go on after a mismatch, so one run reports every wrong row. The
  // streamed texts are needed to tell the rows apart, as all failures carry the same source line.
  for (const Case& c : cases)
    EXPECT_EQ(same_key(c.a, c.b), c.same) << c.a.display_string() << " / " << c.b.display_string();
}

// Keys the same-key rule calls one must hash alike, whichever cell holds them.
TEST(SameKey, EqualKeysHashAlike) {
  // Both halves of the object row are copies of this Value, so they name one object and must hash
  // alike.
  const Value obj = make_object(BorrowedPairs{});
  // The row with this text builds two separate Values from the same hundred characters, so the
  // hash must not depend on which construction made the key.
  const std::string long_text(100, 'x');
  // The zeros differ only in the sign bit, and so do NAN and -NAN. A hash taken from the raw bits
  // of the double would part keys that same_key joins: an entry stored under 0 would then be
  // missed when looked up with -0.
  const std::pair<Value, Value> pairs[] = {
      {Value::number(0), Value::number(-0.0)},
      {Value::number(NAN), Value::number(-NAN)},
      {Value::number(1), Value::number(1.0)},
      {Value::string("abc"), Value::string(std::string("ab") + "c")},
      {Value::string(long_text), Value::string(std::string_view(long_text))},
      {Value::bigint(7), Value::bigint(7)},
      {obj, obj},
      {Value(), Value()},
      {Value::null(), Value::null()},
  };
  for (const auto& [a, b] : pairs) {
    // This check is fatal and comes first: equal hashes are required only of keys that are the
    // same, so a pair that fails here would make the next check meaningless.
    ASSERT_TRUE(same_key(a, b)) << a.display_string();
    EXPECT_EQ(core_js::vm::keyed::key_hash(a), core_js::vm::keyed::key_hash(b)) << a.display_string();
  }
}

// The index keeps no value alive: a long map's data array goes with the map.
TEST(SameKey, IndexHoldsNoReference) {
  // Declared outside the inner block because it must outlive the map. Being weak, it can watch the
  // data array without keeping it alive itself.
  core_js::value_repr::Weak<core_js::value_repr::ArrayData> data;
  {
    // The inner block ends the life of the map and of every strong reference the test takes to its
    // data.
    Value m = core_js::vm::make_map();
    // A hundred entries are more than the 64 that the long collections below use to get past the
    // scan, so the index is in play here.
    for (int i = 0; i < 100; ++i) {
      // The native takes its arguments as script would pass them: the key first, then the value.
      // Here both are i.
      const Value args[] = {Value::number(i), Value::number(i)};
      ASSERT_TRUE(core_js::vm::map_set(m, args));
    }
    // This is a strong hold on the data array, so it has to stay inside the block. Moved outside,
    // it would keep the array alive and the last check would fail whatever the index did.
    const Value slot = get_member(m, "__mapdata__");
    data = core_js::value_repr::Weak<core_js::value_repr::ArrayData>(slot.array_data());
    const Value key = Value::number(42);
    // The lookup comes after all the inserts and before the map dies, so a hashed search has been
    // made by the time the array should be released. Key 42 was stored with value 42.
    EXPECT_EQ(core_js::vm::map_get(m, std::span<const Value>(&key, 1))->display_string(), "42");
  }
  // Both m and slot are gone here. If the index held a counted reference to the array, the array
  // would still be alive.
  EXPECT_FALSE(data.alive());
}

// Construction has to apply the same-key rule to its input. With [['a', 1], ['b', 0], ['a', 2]]
// the second 'a' overwrites the value but keeps the first position, so the size is 2, get('a') is
// 2 and the first key is still 'a'. Undefined, null, a number and a plain object all give an empty
// map.
TEST(MapTables, Construction) {
  // For items that are not arrays, the key is what index 0 reads and the value what index 1 reads.
  // The string 'ab' gives key 'a' with value 'b'. The number 7 has nothing at index 0, so it still
  // adds one entry, whose key is undefined.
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

// These rows go through the script-visible methods and also write to the __mapdata__ slot
// directly, so they fix how the methods cope with data that script has altered. The slot's array
// keeps its identity over clear(), which empties it in place.
TEST(MapTables, Natives) {
  // In the row that puts 'zz' into the slot, index reads give that entry the key 'z', so set('z',
  // 4) finds it and replaces it: the size stays 1. In the row with borrowed methods the first
  // call, o.get(1), already throws, so the later ones are not reached. A slot holding 5 is
  // different from a lacking slot: it reads as an empty map and nothing is thrown.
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
      // Iterators are live: entries added after they were made are met, deleted ones are not.
      {"var m = new Map([[1, 1]]); var it = m.keys(); m.set(2, 2); var n = 0; while (!it.next().done) n++; n", "2"},
      {"var m = new Map([[1, 1], [2, 2]]); var it = m.values(); m.delete(2); var r = '';"
       " for (var v of it) r += v; r",
       "1"},
      // Entries hand out fresh [key, value] arrays: writing one leaves the map as it was.
      {"var m = new Map([['k', 1]]); var e = m.entries().next().value; e[1] = 9; m.get('k')", "1"},
      {"var m = new Map([['k', 1]]); var e = m[Symbol.iterator]().next().value; Array.isArray(e) + ' ' + e", "true k,1"},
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

// A Set follows the same key rule and the same live iteration as a Map, with its values in
// __setdata__. keys(), values() and the default iterator give the value itself, while entries()
// gives the pair [value, value], hence "a,a 2".
TEST(SetTables, ConstructionAndNatives) {
  // A string source is split by code point: the four UTF-8 bytes after 'a' make one character, so
  // the size is 2. In [NaN, NaN, 0, -0] each half collapses to one value, again giving 2.
  // Re-adding 3 in [3, 1, 3, 2] does not move it, so the order is 3, 1, 2. A slot overwritten with
  // a string stays empty: add(1) stores nothing there.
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
      {"var s = new Set([1]); var it = s.values(); s.add(2); var n = 0; while (!it.next().done) n++; n", "2"},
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

// Map and Set iterators are live, short (scanned, removal shifts) and long
// (indexed, removal leaves holes that are later squeezed out); expected values
// from node.
TEST(MapSetIterators, LiveUnderChanges) {
  // In the row that gives "36 2232", ten keys are read, then the keys below 90 that are not
  // multiples of 3 are deleted. What remains ahead is 12, 15 to 87, which is 26 keys adding up to
  // 1287, and 90 to 99, ten keys adding up to 945. An iterator whose position was not corrected
  // when holes are squeezed out would skip or repeat some of them.
  const EvalCase cases[] = {
      {"var m = new Map([[1, 'a'], [2, 'b']]); var it = m.keys(); var o = [];"
       " for (var r = it.next(); !r.done; r = it.next()) { o.push(r.value); if (r.value === 1) m.set(3, 'c'); } o.join()",
       "1,2,3"},
      {"var m = new Map([[1, 'a'], [2, 'b'], [3, 'c']]); var it = m.entries(); var o = [it.next().value.join(':')];"
       " m.delete(2); for (var r = it.next(); !r.done; r = it.next()) o.push(r.value.join(':')); o.join()",
       "1:a,3:c"},
      {"var s = new Set([1, 2, 3]); var it = s.values(); var a = it.next().value; s.clear(); a + ' ' + it.next().done + ' ' + s.size",
       "1 true 0"},
      {"var s = new Set([1, 2]); var it = s.values(); var a = it.next().value; s.clear(); s.add(9);"
       " a + ' ' + it.next().value + ' ' + it.next().done",
       "1 9 true"},
      {"var s = new Set([1]); var it = s.values(); it.next(); var a = it.next().done; s.add(2); a + ' ' + it.next().done",
       "true true"},
      {"var s = new Set([1, 2, 3]); var it = s[Symbol.iterator](); var o = [it.next().value]; s.delete(1); s.add(1);"
       " for (var r = it.next(); !r.done; r = it.next()) o.push(r.value); o.join()",
       "1,2,3,1"},
      {"var m = new Map(); for (var i = 0; i < 100; i++) m.set(i, i); var it = m.keys();"
       " for (var i = 0; i < 10; i++) it.next(); for (var i = 0; i < 90; i++) if (i % 3) m.delete(i);"
       " var n = 0, t = 0; for (var r = it.next(); !r.done; r = it.next()) { n++; t += r.value; } n + ' ' + t",
       "36 2232"},
      {"var m = new Map(); for (var i = 0; i < 200; i++) m.set(i, i); var it = m.values();"
       " for (var i = 0; i < 150; i++) it.next(); for (var i = 0; i < 190; i++) m.delete(i); m.set('x', 'y');"
       " [...it].join(' ')",
       "190 191 192 193 194 195 196 197 198 199 y"},
      {"var m = new Map([[1, 2], [3, 4]]); JSON.stringify([[...m.keys()], [...m.values()], Array.from(m.entries())])",
       "[[1,3],[2,4],[[1,2],[3,4]]]"},
      {"var s = new Set(); for (var i = 0; i < 150000; i++) s.add(i); [...s.values()].length + ' ' + Array.from(s.keys()).length",
       "150000 150000"},
  };
  // Two further rules are held by the rows: an iterator that has once reported done stays done
  // even if a value is added later, and a value deleted and added again is met a second time, at
  // the end, as in 1,2,3,1.
  expect_results(cases);
}

// Collections of 64 entries, long enough to be searched through the hashed
// index; the short ones are searched by a scan.
constexpr std::string_view LONG_COLLECTIONS =
    "function bigMap() { var m = new Map(); for (var i = 0; i < 64; i++) m.set('f' + i, i); return m }"
    " function bigSet() { var s = new Set(); for (var i = 0; i < 64; i++) s.add('f' + i); return s }\n";

// The same-key rule, short and long, against node's answers.
TEST(MapKeys, SameValueZeroShortAndLong) {
  // The rows use a variable m that they do not declare; the loop below puts its declaration in
  // front. They may add keys and read the last one, but not count entries, since the size differs
  // between the two maps.
  const EvalCase cases[] = {
      {"m.set(0, 'z'); m.get(-0) + ' ' + m.has(-0)", "z true"},
      {"m.set(-0, 'z'); m.get(0) + ' ' + Object.is([...m.keys()].pop(), -0)", "z false"},
      {"m.set(NaN, 1); m.get(0 / 0) + ' ' + m.has(Math.sqrt(-1))", "1 true"},
      {"m.set(1, 'n'); m.set('1', 's'); m.get(1) + m.get('1') + m.get(1.0)", "nsn"},
      {"m.set(0.1 + 0.2, 'x'); m.get(0.3) + ' ' + m.get(0.30000000000000004)", "undefined x"},
      {"var a = {}, b = {}; m.set(a, 1); m.get(b) + ' ' + m.get(a)", "undefined 1"},
      {"var a = [], b = []; m.set(a, 1); m.get(b) + ' ' + m.get(a)", "undefined 1"},
      {"var a = Symbol('x'), b = Symbol('x'); m.set(a, 1); m.get(b) + ' ' + m.get(a)", "undefined 1"},
      {"m.set(1n, 'b'); m.get(1) + ' ' + m.get(1n) + ' ' + m.get(BigInt(1))", "undefined b b"},
      {"m.set(2n ** 100n * 2n ** 100n, 'w'); m.get(2n ** 200n) + ' ' + m.get(2n ** 199n)", "w undefined"},
      {"var k = 'ab'; for (var i = 0; i < 30; i++) k += 'cd'; m.set(k, 1); m.get('ab' + 'cd'.repeat(30))", "1"},
      {"m.set(undefined, 1); m.set(null, 2); '' + m.get(undefined) + m.get(null) + m.get(false) + m.get(0)",
       "12undefinedundefined"},
      {"m.set(true, 't'); m.get(1) + ' ' + m.get(true)", "undefined t"},
      {"function mk() { return function () {} } var a = mk(), b = mk(); m.set(a, 1); m.get(a) + ' ' + m.get(b)",
       "1 undefined"},
      {"m.set(Math.max, 1); m.get(Math.max) + ' ' + m.get(Math.min)", "1 undefined"},
  };
  // Each row runs once on an empty map and once on one already holding 'f0' to 'f63'. No key in
  // the table has that form, so the filler cannot match a lookup and both runs must give the same
  // answer.
  for (std::string_view made : {"var m = new Map();\n", "var m = bigMap();\n"}) {
    for (const EvalCase& c : cases) {
      // The function definitions must come first, as the second declaration calls bigMap. Each row
      // gets a source of its own, so keys set by one row cannot reach the next.
      const std::string source = std::string(LONG_COLLECTIONS) + std::string(made) + c.source;
      // The declaration is part of the failure text because it alone tells whether the short or
      // the long search went wrong.
      EXPECT_EQ(eval_text(source), c.expected) << made << c.source;
    }
  }
}

// Removal from long collections: the order of the others, re-adding at the
// end, every reader skipping what was removed, and the squeezing of many holes.
TEST(MapKeys, RemovalFromLongCollections) {
  // Deletion must leave the index agreeing with the array. With 1000 keys and the first 900
  // removed, get(950) must still find its entry though 900 places before it are empty or gone, and
  // a key added again, such as 5, goes to the end. In the row built from 200 pairs with key i %
  // 50, the last write to key 0 is i = 150, so that is its value.
  const EvalCase cases[] = {
      {"var m = bigMap(); m.delete('f3'); m.set('f3', 'again');"
       " [...m.keys()].slice(-2).join() + ' ' + m.size + ' ' + m.get('f3')",
       "f63,f3 64 again"},
      {"var m = bigMap(); for (var i = 0; i < 60; i++) m.delete('f' + i); var r = [];"
       " m.forEach(function (v, k) { r.push(k + '=' + v) }); r.join() + ' ' + m.size",
       "f60=60,f61=61,f62=62,f63=63 4"},
      {"var m = bigMap(); for (var i = 1; i < 64; i += 2) m.delete('f' + i); var r = ''; for (var [k, v] of m) r += v; r",
       "02468101214161820222426283032343638404244464850525456586062"},
      {"var m = bigMap(); for (var i = 4; i < 64; i++) m.delete('f' + i);"
       " [...m].join(';') + ' ' + Array.from(m.values()).join() + ' ' + [...m.entries()].length",
       "f0,0;f1,1;f2,2;f3,3 0,1,2,3 4"},
      {"var m = bigMap(); for (var i = 4; i < 64; i++) m.delete('f' + i); var c = new Map(m);"
       " c.size + ' ' + [...c.keys()].join()",
       "4 f0,f1,f2,f3"},
      {"var m = bigMap(); m.delete('f1') + ' ' + m.delete('f1') + ' ' + m.has('f1') + ' ' + m.size", "true false false 63"},
      {"var m = bigMap(); m.clear(); m.set('f1', 'x');"
       " m.size + ' ' + m.get('f1') + ' ' + m.has('f2') + ' ' + [...m.keys()].join()",
       "1 x false f1"},
      {"var s = bigSet(); s.delete('f0'); s.add('f0'); [...s].pop() + ' ' + s.size + ' ' + [...s][0]", "f0 64 f1"},
      {"var s = bigSet(); for (var i = 0; i < 62; i++) s.delete('f' + i); var r = [];"
       " s.forEach(function (v, w) { r.push(v + w) }); r.join() + ' ' + [...s.entries()].join(';')",
       "f62f62,f63f63 f62,f62;f63,f63"},
      {"new Set(Array.from({length: 1000}, function (_, i) { return i % 100 })).size", "100"},
      {"var a = []; for (var i = 0; i < 200; i++) a.push([i % 50, i]); var m = new Map(a);"
       " m.size + ' ' + m.get(0) + ' ' + [...m.keys()].slice(0, 3).join()",
       "50 150 0,1,2"},
      {"var m = new Map(); for (var i = 0; i < 1000; i++) m.set(i, i); for (i = 0; i < 900; i++) m.delete(i);"
       " var r = (m.get(950) === 950) + ' ' + m.has(5) + ' ' + m.size + ' ' + m.keys().next().value; m.set(5, 'back');"
       " r + ' ' + [...m.keys()].pop() + ' ' + m.get(5) + ' ' + m.get(999)",
       "true false 100 900 5 back 999"},
      {"var s = new Set(); for (var i = 0; i < 1000; i++) s.add('v' + i); for (i = 999; i >= 10; i--) s.delete('v' + i);"
       " s.size + ' ' + [...s].join() + ' ' + s.has('v500') + ' ' + s.has('v9')",
       "10 v0,v1,v2,v3,v4,v5,v6,v7,v8,v9 false true"},
      // The internal slot changed by script: appends are taken in, a shortened
      // array is indexed afresh.
      {"var m = bigMap(); m.__mapdata__.push(['z', 1]); m.get('z') + ' ' + m.size", "1 65"},
      {"var m = bigMap(); m.__mapdata__.length = 40; m.has('f50') + ' ' + m.get('f39') + ' ' + m.size", "false 39 40"},
  };
  // The helper functions are put in front of every row, including those that build their own
  // collection and do not call them.
  for (const EvalCase& c : cases)
    EXPECT_EQ(eval_text(std::string(LONG_COLLECTIONS) + c.source), c.expected) << c.source;
}

// forEach walks a Map or Set live, short (removal by erasing) and long (removal
// by holes, then squeezing), against node's answers.
TEST(MapKeys, ForEachSeesChangesMadeByItsCallback) {
  // Each script is written in terms of N and is run with a short and a long collection. The
  // expected texts differ because the visit counts depend on the size, while the rule for what is
  // visited is the same.
  struct Case {
    const char* source;
    const char* short_result;  // N = 4
    const char* long_result;   // N = 100
  };
  // In the first row each visit deletes its own key, and a multiple of 3 also deletes the next
  // one. For N = 4 the keys 0, 2 and 3 are seen. For N = 100 the 33 keys 1, 4 to 97 are removed
  // before their turn, which leaves 67 visits. In the second row for N = 4, keys 0 to 3 add 4 to 7
  // and key 4 adds 8, giving 9 visits; for N = 100 only keys 0 to 4 add one, giving 105.
  const Case cases[] = {
      {"var m = mk(N), seen = []; m.forEach(function (v, k) { seen.push(k); m.delete(k); if (k % 3 == 0) m.delete(k + 1) });"
       " seen.length + ' ' + seen.slice(0, 6).join() + ' ' + m.size",
       "3 0,2,3 0", "67 0,2,3,5,6,8 0"},
      {"var m = mk(N), n = 0; m.forEach(function (v, k) { n++; if (k < 5) m.set(N + k, 'new') }); n + ' ' + m.size",
       "9 9", "105 105"},
      {"var m = mk(N), seen = []; m.forEach(function (v, k) { seen.push(k); if (k === 1) { m.delete(0); m.set(0, 'again') } });"
       " seen.length + ' ' + seen.slice(-2).join()",
       "5 3,0", "101 99,0"},
      {"var m = mk(N), seen = []; m.forEach(function (v, k) { seen.push(k); if (k === 2) { m.clear(); m.set('after', 1) } });"
       " seen.join() + ' ' + m.size",
       "0,1,2,after 1", "0,1,2,after 1"},
      {"var m = mk(N), seen = []; m.forEach(function (v, k) { seen.push(k); if (k === 0) for (var i = 1; i < N - 2; i++) m.delete(i) });"
       " seen.join()",
       "0,2,3", "0,98,99"},
      {"var m = mk(N), seen = 0; m.forEach(function (v, k) { seen++; if (k === N - 3) for (var i = 0; i < N - 3; i++) m.delete(i) });"
       " seen + ' ' + m.size",
       "4 3", "100 3"},
      {"var s = mks(N), seen = []; s.forEach(function (v) { seen.push(v); s.delete(v); if (v < 3) s.add(v + 1000) });"
       " seen.length + ' ' + seen.slice(-3).join() + ' ' + s.size",
       "7 1000,1001,1002 0", "103 1000,1001,1002 0"},
  };
  // mk and mks use the numbers 0 to n - 1 as keys, so a callback can work out which neighbour to
  // delete. The closing newline keeps the helpers apart from the line that sets N.
  const std::string made =
      "function mk(n) { var m = new Map(); for (var i = 0; i < n; i++) m.set(i, 'v' + i); return m }"
      " function mks(n) { var s = new Set(); for (var i = 0; i < n; i++) s.add(i); return s }\n";
  for (const Case& c : cases) {
    // N is declared between the helpers and the script because the script reads it in its first
    // statement. Four entries take the path where removal erases and shifts.
    EXPECT_EQ(eval_text(made + "var N = 4;\n" + c.source), c.short_result) << c.source;
    // A hundred entries take the path where removal leaves holes, so a callback that deletes many
    // keys can cause squeezing while the walk is still under way.
    EXPECT_EQ(eval_text(made + "var N = 100;\n" + c.source), c.long_result) << c.source;
  }
}

// At this size a search that scanned the entries for each lookup would need billions of
// comparisons, so the test also shows, by its running time, that lookups go through the index.
TEST(MapKeys, HundredThousandEntries) {
  // Deleting the even keys leaves the odd values 1 to 99999, whose sum is 50000 squared, or
  // 2500000000, more than a signed 32-bit integer holds. The set holds multiples of 0.5 and is
  // asked for multiples of 0.25, so every second one of the 200000 questions is answered yes.
  const EvalCase cases[] = {
      {"var m = new Map(); for (var i = 0; i < 100000; i++) m.set('k' + i, i); var bad = 0;"
       " for (i = 0; i < 100000; i++) if (m.get('k' + i) !== i) bad++;"
       " for (i = 0; i < 100000; i += 2) m.delete('k' + i); var sum = 0; m.forEach(function (v) { sum += v });"
       " bad + ' ' + m.size + ' ' + sum + ' ' + m.has('k2') + ' ' + m.has('k3') + ' ' + m.keys().next().value",
       "0 50000 2500000000 false true k1"},
      {"var s = new Set(); for (var i = 0; i < 100000; i++) s.add(i * 0.5); var n = 0;"
       " for (i = 0; i < 200000; i++) if (s.has(i * 0.25)) n++; n + ' ' + s.size",
       "100000 100000"},
  };
  expect_results(cases);
}

// This looks at the raw property list of the instance, below the filtering that script sees. A
// method or size stored on each instance would show up as a further key.
TEST(MapLayout, InstancesHoldOnlyTheirData) {
  const Value m = core_js::vm::make_map();
  std::string keys;
  // Each key is followed by a space, so the expected text ends in one.
  for (const auto& p : *m.props().borrow()) keys += std::string(p.first.view()) + " ";
  EXPECT_EQ(keys, "__mapdata__ ");
  const Value empty;
  // One undefined argument stands for new Set(undefined), which gives an empty set. The
  // construction can fail, so the result is checked before it is read.
  auto s = core_js::vm::set_construct(Value(), std::span<const Value>(&empty, 1));
  ASSERT_TRUE(s);
  // The same string is used for both lists; without clearing it the map's key would still stand in
  // front.
  keys.clear();
  for (const auto& p : *s->props().borrow()) keys += std::string(p.first.view()) + " ";
  EXPECT_EQ(keys, "__setdata__ ");
}

// The methods are the prototypes' own, not the instances': expected values
// are node's.
TEST(MapLayout, MethodsLiveOnThePrototypes) {
  // The first row must give empty lists although each Map and Set instance does carry a data slot:
  // the slot's name is hidden from Object.keys and getOwnPropertyNames. The prototype lists are
  // sorted, so those rows fix which methods exist but not their order. A row that puts get on one
  // instance also reads from a second map, which must still use the prototype's method.
  const EvalCase cases[] = {
      {"JSON.stringify([Object.keys(new Map([[1, 2]])), Object.getOwnPropertyNames(new Set([1])),"
       " Object.keys(new WeakMap()), Object.getOwnPropertyNames(new WeakSet())])",
       "[[],[],[],[]]"},
      {"Object.getOwnPropertyNames(Map.prototype).sort().join()",
       "clear,constructor,delete,entries,forEach,get,has,keys,set,size,values"},
      {"Object.getOwnPropertyNames(Set.prototype).sort().join()",
       "add,clear,constructor,delete,difference,entries,forEach,has,intersection,isDisjointFrom,isSubsetOf,"
       "isSupersetOf,keys,size,symmetricDifference,union,values"},
      {"Object.getOwnPropertyNames(WeakMap.prototype).sort().join() + ' ' +"
       " Object.getOwnPropertyNames(WeakSet.prototype).sort().join()",
       "constructor,delete,get,has,set add,constructor,delete,has"},
      {"[Map.prototype.get.name, Map.prototype.get.length, Map.prototype.set.length, Set.prototype.add.length,"
       " Map.prototype.forEach.length, WeakMap.prototype.set.length, Set.prototype.entries.name].join()",
       "get,1,2,1,1,2,entries"},
      {"[Map.prototype[Symbol.iterator] === Map.prototype.entries, Set.prototype[Symbol.iterator] ==="
       " Set.prototype.values, Set.prototype.keys === Set.prototype.values, Map.prototype[Symbol.iterator].name].join()",
       "true,true,true,entries"},
      {"[Map.prototype[Symbol.toStringTag], Set.prototype[Symbol.toStringTag], WeakMap.prototype[Symbol.toStringTag],"
       " WeakSet.prototype[Symbol.toStringTag], Object.prototype.toString.call(new Map)].join()",
       "Map,Set,WeakMap,WeakSet,[object Map]"},
      {"var d = Object.getOwnPropertyDescriptor(Map.prototype, 'get'); [d.enumerable, d.writable, d.configurable].join()",
       "false,true,true"},
      {"var n = 0; for (var k in new Map([[1, 2]])) n++; for (k in new Set([1])) n++; n", "0"},
      // An own member put on an instance comes before the prototype's.
      {"var m = new Map(); m.get = function () { return 'own'; }; m.get(1) + ' ' + Object.keys(m) + ' ' +"
       " new Map([[1, 5]]).get(1)",
       "own get 5"},
      {"var m = new Map([[1, 2], [3, 4]]); var d = Object.getOwnPropertyDescriptor(Map.prototype, 'size');"
       " [m.size, new Set([1, 1, 2]).size, d.get.name, d.get.call(m)].join()",
       "2,2,get size,2"},
      {"var r; try { Set.prototype.add.call({}, 1) } catch (e) { r = e.name + ': ' + e.message } r",
       "TypeError: Method Set.prototype.add called on incompatible receiver #<Object>"},
      {"var r; try { Map.prototype.get.call(new Set, 1) } catch (e) { r = e.name + ': ' + e.message } r",
       "TypeError: Method Map.prototype.get called on incompatible receiver #<Set>"},
      {"var m = new Map([[1, 'a']]); var out = []; for (var [k, v] of m) out.push(k + v);"
       " m.forEach(function (v, k) { out.push(v + k); }); out.push([...new Set([3, 3, 4])].join('')); out.join()",
       "1a,a1,34"},
  };
  // In the last row the loop pushes key before value, "1a", while forEach passes the value first,
  // "a1"; the spread set drops its second 3 and gives "34".
  expect_results(cases);
}

}  // namespace
