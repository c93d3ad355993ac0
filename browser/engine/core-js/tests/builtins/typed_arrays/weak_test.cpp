// WeakMap, WeakSet, WeakRef and FinalizationRegistry: key validity, key
// identity and the data arrays the methods read afresh.
#include "typed_arrays_test_util.h"

namespace {

using ta_test::check_cases;

// The constructor appends pairs without merging equal keys, so get answers with the first value,
// 1, and delete has to remove both pairs for has to turn false. set does replace: after two calls
// the data array still has one entry.
TEST(WeakMapNatives, KeysAndEntries) {
  // An element that is not a pair, such as 5, is skipped, but an empty pair has the key undefined
  // and throws. A Map as the source adds nothing. In the case that sets o twice, + binds tighter
  // than &&, so the text "2 1" appears just when both set calls returned m; otherwise the answer
  // would be false.
  check_cases({
      {"var o = {}; var m = new WeakMap([[o, 1], [o, 2]]); m.get(o) + ' ' + m.delete(o) + ' ' + m.has(o) + ' ' + m.delete(o)",
       "1 true false false"},
      {"attempt(function () { new WeakMap([[1, 2]]); return 'made'; })",
       "TypeError: Invalid value used as weak map key"},
      {"var o = {}; var m = new WeakMap([5, [o, 1]]); m.__weakmapdata__.length + ' ' + m.get(o)", "1 1"},
      {"attempt(function () { new WeakMap([[]]); return 'made'; })", "TypeError: Invalid value used as weak map key"},
      {"var m = new WeakMap(); attempt(function () { m.set('k', 1); return 'set'; }) + ' ' + String(m.get('k'))",
       "TypeError: Invalid value used as weak map key undefined"},
      {"var m = new WeakMap(); attempt(function () { m.set(); return 'set'; })", "TypeError: Invalid value used as weak map key"},
      {"var m = new WeakMap(new Map([[{}, 1]])); m.__weakmapdata__.length", "0"},
      {"var o = {}; var m = new WeakMap(); m.set(o, 1) === m && m.set(o, 2) === m && m.get(o) + ' ' + m.__weakmapdata__.length",
       "2 1"},
      // Each kind of valid key; a native function is not one.
      {"var m = new WeakMap(); var r = /a/; var f = function(){}; var a = [];"
       " m.set(r, 'r'); m.set(f, 'f'); m.set(a, 'a'); m.get(r) + m.get(f) + m.get(a) + String(m.get(/a/))",
       "rfaundefined"},
      {"var m = new WeakMap(); attempt(function () { m.set(Math.max, 1); return 'set'; })", "TypeError: Invalid value used as weak map key"},
      {"var m = new WeakMap(); attempt(function () { m.set(Symbol('s'), 1); return 'set'; })", "TypeError: Invalid value used as weak map key"},
      // Two closures of one function expression are two keys here.
      {"function mk() { return function() {}; } var m = new WeakMap(); var f = mk(), g = mk(); m.set(f, 1); m.set(g, 2);"
       " m.get(f) + ' ' + m.get(g)",
       "1 2"},
      // A replaced data property: get answers undefined, set returns this.
      {"var o = {}; var m = new WeakMap(); m.__weakmapdata__ = 5; (m.set(o, 1) === m) + ' ' + String(m.get(o)) + ' ' + m.has(o)",
       "true undefined false"},
      {"var m = new WeakMap(); m.__weakmapdata__.push(m.__weakmapdata__); var o = {}; m.set(o, 1); m.get(o)", "1"},
      {"var m = new WeakMap(); typeof WeakMap.__brand__ + ' ' + (m instanceof WeakMap) + ' ' + (m instanceof WeakSet)",
       "string true false"},
  });
}

// Long weak collections, searched through the hashed index by identity.
TEST(WeakMapNatives, LongCollections) {
  // The first script mixes objects and arrays as keys and checks each of the 200 after one delete,
  // so an index left stale by the removal would show up in bad. In the second, ps[0] holds o,
  // which shifts the others by one: ps[50] is the pair with the value 49. In the last, the kept
  // keys are those with i divisible by 3, so keep[i] must map to i * 3 and 300 entries give 100
  // hits.
  check_cases({
      {"var ks = [], w = new WeakMap(); for (var i = 0; i < 200; i++) { ks.push(i % 2 ? {} : [i]); w.set(ks[i], i); }"
       " w.delete(ks[5]); var bad = 0; for (i = 0; i < 200; i++) if (w.get(ks[i]) !== (i === 5 ? undefined : i)) bad++;"
       " w.set(ks[7], 'seven'); bad + ' ' + w.has(ks[5]) + ' ' + w.has({}) + ' ' + w.get(ks[7])",
       "0 false false seven"},
      // A key given twice to the constructor: get finds the first pair, delete removes both.
      {"var o = {}, ps = [[o, 'first']]; for (var i = 0; i < 100; i++) ps.push([{}, i]); ps.push([o, 'second']);"
       " var w = new WeakMap(ps); w.get(o) + ' ' + w.delete(o) + ' ' + w.has(o) + ' ' + w.get(ps[50][0])",
       "first true false 49"},
      {"var o = {}, ms = [o]; for (var i = 0; i < 100; i++) ms.push({}); ms.push(o); var s = new WeakSet(ms);"
       " s.has(o) + ' ' + s.delete(o) + ' ' + s.has(o) + ' ' + s.delete(o) + ' ' + s.has(ms[3])",
       "true true false false true"},
      // Keys dropped by script leave the others found.
      {"var w = new WeakMap(), keep = []; for (var i = 0; i < 300; i++) { var k = {}; w.set(k, i); if (i % 3 == 0) keep.push(k); }"
       " var n = 0; for (i = 0; i < keep.length; i++) if (w.get(keep[i]) === i * 3) n++; n",
       "100"},
  });
}

// As in WeakMap, the constructor keeps duplicates: [o, o] gives length 2, and one delete brings it
// to 0. add on a present member leaves the length at 1.
TEST(WeakSetNatives, MembersAndErrors) {
  // An invalid value throws when it would be stored, but has and delete just answer false for it.
  // A string source adds no members.
  check_cases({
      {"var o = {}; var s = new WeakSet([o, o]); s.__weaksetdata__.length + ' ' + s.delete(o) + ' ' + s.has(o) + ' ' +"
       " s.__weaksetdata__.length",
       "2 true false 0"},
      {"var o = {}; var s = new WeakSet([o]); s.add(o) === s && s.__weaksetdata__.length", "1"},
      {"attempt(function () { new WeakSet([{}, 1]); return 'made'; })",
       "TypeError: Invalid value used as weak set key"},
      {"var s = new WeakSet(); attempt(function () { s.add('x'); return 'added'; }) + ' ' + s.has('x') + ' ' + s.delete('x')",
       "TypeError: Invalid value used as weak set key false false"},
      {"var s = new WeakSet('abc'); s.__weaksetdata__.length", "0"},
  });
}

// A WeakRef takes a plain number as its target, and deref answers undefined both without a target
// and when called on an unrelated object. register gets no unregister token here, 'x' being the
// held value, so unregister(o) is false. The callback must not have run by the end of the script.
TEST(WeakRefAndRegistry, NeverCollect) {
  check_cases({
      {"new WeakRef(42).deref()", "42"},
      {"var o = {}; new WeakRef(o).deref() === o", "true"},
      {"String(new WeakRef().deref()) + ' ' + String({d: new WeakRef(1).deref}.d())", "undefined undefined"},
      {"var called = false; var r = new FinalizationRegistry(function() { called = true; }); var o = {};"
       " String(r.register(o, 'x')) + ' ' + r.unregister(o) + ' ' + called",
       "undefined false false"},
  });
}

}  // namespace
