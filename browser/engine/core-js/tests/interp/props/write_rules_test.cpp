// Member writes that an object refuses: frozen and sealed objects, read-only
// and getter-only members (own or inherited), Object.defineProperty's attribute
// defaults, frozen arrays. Strict code gets a TypeError where sloppy code sees
// the write do nothing. Expected results are node's.
#include <string>

#include "../core/interp_test_util.h"

namespace {

using namespace interp_test;

// `t(f)` gives 'ok' or the name of the error f throws; it follows a leading
// "use strict" directive so that the directive stays one.
std::string with_probe(std::string_view source) {
  static constexpr std::string_view PROBE =
      "function t(f) { try { f(); return 'ok' } catch (e) { return e.constructor.name } } ";
  static constexpr std::string_view DIRECTIVE = "'use strict'; ";
  if (source.starts_with(DIRECTIVE))
    return std::string(DIRECTIVE) + std::string(PROBE) + std::string(source.substr(DIRECTIVE.size()));
  return std::string(PROBE) + std::string(source);
}

TEST(WriteRules, RefusedWritesAsNode) {
  const EvalCase cases[] = {
      // Frozen objects: named and computed writes, sloppy then strict.
      {"var o = Object.freeze({v: 1}); var k = 'v'; o.v = 2; o['v'] = 3; o[k] = 4; o.w = 5; o['w'] = 6; [o.v, o.w, Object.keys(o).length].join()",
       "1,,1"},
      {"'use strict'; var o = Object.freeze({v: 1}); var k = 'v'; [t(function () { o.v = 2 }), t(function () { o['v'] = 3 }), t(function () { o[k] = 4 }), t(function () { o.w = 5 }), t(function () { o['w'] = 6 }), o.v, o.w].join()",
       "TypeError,TypeError,TypeError,TypeError,TypeError,1,"},
      // Sealed and non-extensible objects: existing keys stay writable, new keys are refused.
      {"var s = Object.seal({x: 1}); var k = 'y'; s.x = 2; s['x'] += 1; s.y = 1; s[k] = 2; [s.x, s.y, 'y' in s].join()",
       "3,,false"},
      {"'use strict'; var s = Object.preventExtensions({x: 1}); [t(function () { s['x'] = 5 }), t(function () { s.y = 1 }), t(function () { s['y'] = 1 }), s.x, s.y].join()",
       "ok,TypeError,TypeError,5,"},
      // Object.defineProperty: absent attributes of a new key are false.
      {"var p = {}; Object.defineProperty(p, 'a', {value: 1}); p.a = 5; p['a'] = 6; var d = Object.getOwnPropertyDescriptor(p, 'a'); [p.a, d.writable, d.enumerable, Object.keys(p).length].join()",
       "1,false,false,0"},
      {"'use strict'; var p = {}; Object.defineProperty(p, 'a', {value: 1}); [t(function () { p.a = 5 }), t(function () { p['a'] = 5 }), p.a].join()",
       "TypeError,TypeError,1"},
      {"var p = {}; Object.defineProperty(p, 'a', {value: 1, writable: true, enumerable: true}); p.a = 2; [p.a, Object.keys(p).join('')].join()",
       "2,a"},
      {"var p = {}; Object.defineProperty(p, 'n', {}); ['n' in p, p.n, Object.getOwnPropertyDescriptor(p, 'n').writable].join()",
       "true,,false"},
      // Redefinition of an existing key: absent attributes stay as they were.
      {"var q = {v: 1}; Object.defineProperty(q, 'v', {writable: false}); q.v = 7; q['v'] = 8; [q.v, Object.keys(q).join('')].join()",
       "1,v"},
      {"'use strict'; var q = {v: 1}; Object.defineProperty(q, 'v', {writable: false}); [t(function () { q.v = 7 }), t(function () { q['v'] = 7 }), q.v].join()",
       "TypeError,TypeError,1"},
      {"var q = {v: 1}; Object.defineProperty(q, 'v', {value: 2}); q.v = 3; [q.v, Object.keys(q).join('')].join()",
       "3,v"},
      {"var q = {}; Object.defineProperty(q, 'v', {value: 1, writable: false, configurable: true}); Object.defineProperty(q, 'v', {writable: true}); q.v = 4; q.v",
       "4"},
      // Inherited read-only and getter-only members.
      {"var proto = Object.defineProperty({}, 'r', {value: 1}); var c = Object.create(proto); c.r = 2; c['r'] = 3; [c.r, c.hasOwnProperty('r')].join()",
       "1,false"},
      {"'use strict'; var proto = Object.freeze({r: 1}); var c = Object.create(proto); [t(function () { c.r = 2 }), c.r].join()",
       "TypeError,1"},
      {"var g = {get x() { return 1 }}; g.x = 2; var c = Object.create(g); c.x = 3; [g.x, c.x].join()",
       "1,1"},
      {"'use strict'; var g = {get x() { return 1 }}; var c = Object.create(g); [t(function () { g.x = 2 }), t(function () { c.x = 3 }), t(function () { c['x'] = 3 })].join()",
       "TypeError,TypeError,TypeError"},
      // Strictness follows the function, the code it is nested in, class bodies and eval text.
      {"var o = Object.freeze({v: 1}); function f() { 'use strict'; return t(function () { o.v = 2 }) } function s() { return t(function () { o.v = 2 }) } [f(), s()].join()",
       "TypeError,ok"},
      {"var o = Object.freeze({v: 1}); class C { m() { o.v = 2 } } t(function () { new C().m() })",
       "TypeError"},
      {"var o = Object.freeze({v: 1}); var r; { class D { m() { o['v'] = 2 } } r = t(function () { new D().m() }) }"
       " var x = { m() { o.v = 2 } }; [r, t(function () { x.m() })].join()",
       "TypeError,ok"},
      {"var o = Object.freeze({v: 1}); [eval(\"'use strict'; t(function () { o.v = 2 })\"), eval('t(function () { o.v = 2 })')].join()",
       "TypeError,ok"},
      // Frozen arrays and arrays of read-only length.
      {"var a = Object.freeze([1, 2]); a[0] = 9; a['1'] = 9; a[2] = 9; a.length = 0; a.x = 1; [a.join('-'), a.length, a.x, Object.isFrozen(a), Object.isExtensible(a)].join()",
       "1-2,2,,true,false"},
      {"'use strict'; var a = Object.freeze([1, 2]); [t(function () { a[0] = 9 }), t(function () { a[5] = 9 }), t(function () { a.length = 0 }), t(function () { a.push(3) }), t(function () { a.pop() }), a.join('-')].join()",
       "TypeError,TypeError,TypeError,TypeError,TypeError,1-2"},
      {"var a = Object.freeze([1, 2]); [t(function () { a.push(3) }), t(function () { a.shift() }), t(function () { a.splice(0, 1) }), t(function () { a.fill(0) }), t(function () { a.reverse() }), a.join('-')].join()",
       "TypeError,TypeError,TypeError,TypeError,TypeError,1-2"},
      {"var a = [1, 2, 3]; Object.defineProperty(a, 'length', {writable: false}); a.length = 1; a[3] = 4; [a.length, a.join('-')].join()",
       "3,1-2-3"},
      // Ordinary writes are unchanged; long (indexed) property lists keep the same rules.
      {"'use strict'; var o = {a: 1}; var k = 'b'; o.a = 2; o[k] = 3; o['c'] = 4; o.d = 5; o.a += 10; var a = [1]; a[3] = 4; a.length = 2; a.push(7); [o.a, o.b, o.c, o.d, Object.keys(o).join(''), a.length, a[2]].join()",
       "12,3,4,5,abcd,3,7"},
      {"var big = {}; for (var i = 0; i < 100; i++) big['k' + i] = i; big.k5 = 'x'; big['k99'] = 'y'; Object.freeze(big); big.k6 = 'z'; big['k7'] = 'z'; big.k100 = 1; [big.k5, big.k6, big.k7, big.k99, big.k100, Object.keys(big).length].join()",
       "x,6,7,y,,100"},
      {"'use strict'; var big = {}; for (var i = 0; i < 100; i++) big['k' + i] = i; Object.seal(big); Object.defineProperty(big, 'k3', {writable: false}); [t(function () { big.k3 = 0 }), t(function () { big['k3'] = 0 }), t(function () { big.k200 = 0 }), t(function () { big.k4 = 'w' }), big.k3, big.k4].join()",
       "TypeError,TypeError,TypeError,ok,3,w"},
      // Object.defineProperty on frozen and sealed objects.
      {"var o = Object.freeze({v: 1}); [t(function () { Object.defineProperty(o, 'v', {value: 2}) }), t(function () { Object.defineProperty(o, 'w', {value: 2}) }), t(function () { Object.defineProperty(o, 'v', {value: 1}) }), o.v].join()",
       "TypeError,TypeError,ok,1"},
      {"var s = Object.seal({v: 1}); [t(function () { Object.defineProperty(s, 'v', {value: 2}) }), t(function () { Object.defineProperty(s, 'w', {value: 2}) }), s.v, s.w].join()",
       "ok,TypeError,2,"},
  };
  for (const EvalCase& c : cases) EXPECT_EQ(eval_text(with_probe(c.source)), c.expected) << c.source;
}

// A write site that has already written an object in place (and remembers
// where) must still obey a marker the object gets afterwards.
TEST(WriteRules, MarkersAddedAfterPlainWritesGovernLaterWrites) {
  const EvalCase cases[] = {
      {"function w(o, v) { o.a = v } var o = {a: 1, b: 2}; w(o, 2); w(o, 3); Object.defineProperty(o, 'a', {writable: false}); w(o, 4); o.a",
       "3"},
      {"function w(o, v) { o.a = v } var o = {a: 1, b: 2}; w(o, 2); Object.freeze(o); w(o, 5); [o.a, Object.isFrozen(o)].join()",
       "2,true"},
      {"function w(o, v) { o.a = v } var seen = []; var o = {a: 1}; w(o, 2); Object.defineProperty(o, 'a', {get: function () { return 9 }, set: function (v) { seen.push(v) }}); w(o, 3); [o.a, seen].join()",
       "9,3"},
      {"function w(o, v) { o.c = v } var o = {a: 1}; o.a = 2; Object.seal(o); w(o, 3); o.a = 4; [o.a, 'c' in o].join()",
       "4,false"},
      {"function P() { this.x = 1 } var p = new P(); p.x = 2; Object.defineProperty(p, 'x', {writable: false}); p.x = 3; p.x",
       "2"},
      {"'use strict'; function P() { this.x = 1 } function w(o, v) { o.x = v } var p = new P(); w(p, 2); Object.freeze(p); [t(function () { w(p, 3) }), p.x].join()",
       "TypeError,2"},
      {"function w(o, v) { o.a = v } var log = []; var o = {a: 1}; w(o, 2); var q = new Proxy(o, {set: function (t, k, v) { log.push(k + v); return true }}); w(q, 3); [o.a, log].join()",
       "2,a3"},
  };
  for (const EvalCase& c : cases) EXPECT_EQ(eval_text(with_probe(c.source)), c.expected) << c.source;
}

// Refused writes made inside functions, on objects, functions and primitives:
// strict code throws a TypeError wherever sloppy code sees nothing happen, also
// once the writing function and loop are hot.
TEST(WriteRules, RefusalsInsideFunctionsAsNode) {
  const EvalCase cases[] = {
      {"'use strict'; var fr = Object.freeze({a: 1}); var ne = Object.preventExtensions({a: 1}); var se = Object.seal({a: 1});"
       " var nw = Object.defineProperty({}, 'a', {value: 1}); var g = Object.defineProperty({}, 'a', {get: function () { return 1 }});"
       " function w(o) { o.a = 2 } function n(o) { o.b = 2 } function k(o, key) { o[key] = 2 }"
       " [t(function () { w(fr) }), t(function () { w(nw) }), t(function () { w(g) }), t(function () { n(ne) }), t(function () { n(se) }),"
       " t(function () { w(se) }), t(function () { k(fr, 'a') }), t(function () { k(ne, 'z') }), fr.a, se.a, 'b' in ne].join()",
       "TypeError,TypeError,TypeError,TypeError,TypeError,ok,TypeError,TypeError,1,2,false"},
      {"var fr = Object.freeze({a: 1}); var ne = Object.preventExtensions({a: 1}); function w(o) { o.a = 2 } function n(o) { o.b = 2 }"
       " [t(function () { w(fr) }), t(function () { n(ne) }), fr.a, 'b' in ne].join()",
       "ok,ok,1,false"},
      {"var fr = Object.freeze({a: 1}); function w(o) { 'use strict'; for (var i = 0; i < 3000; i++) o.a = i }"
       " function k(o, key) { 'use strict'; for (var i = 0; i < 3000; i++) o[key] = i } w({a: 0}); w({a: 0}); k({a: 0}, 'a'); k({a: 0}, 'a');"
       " [t(function () { w(fr) }), t(function () { k(fr, 'a') }), t(function () { k(fr, 'q') }), fr.a, fr.q].join()",
       "TypeError,TypeError,TypeError,1,"},
      // Functions: the built-in name and length, read-only and getter-only members.
      {"'use strict'; function f() {} var r = Object.defineProperty(function () {}, 'a', {value: 1}); class C { static get s() { return 1 } }"
       " function w(o, key) { o[key] = 5 }"
       " [t(function () { f.name = 'x' }), t(function () { w(f, 'length') }), t(function () { r.a = 2 }), t(function () { C.s = 2 }),"
       " t(function () { f.extra = 1 }), f.name, f.length, r.a, C.s, f.extra].join()",
       "TypeError,TypeError,TypeError,TypeError,ok,f,0,1,1,1"},
      {"function f() {} var r = Object.defineProperty(function () {}, 'a', {value: 1}); class C { static get s() { return 1 } }"
       " f.name = 'x'; f['length'] = 3; r.a = 2; C.s = 2; [f.name, f.length, r.a, C.s].join()",
       "f,0,1,1"},
      // Primitives hold no properties.
      {"'use strict'; function w(o, key) { o[key] = 1 } [t(function () { (1).x = 2 }), t(function () { 'abc'.x = 2 }), t(function () { w('abc', 0) }),"
       " t(function () { w(true, 'x') }), t(function () { w(1n, 'x') }), t(function () { w(Symbol(), 'x') })].join()",
       "TypeError,TypeError,TypeError,TypeError,TypeError,TypeError"},
      {"function w(o, key) { o[key] = 1 } var s = 'abc'; s.x = 2; w(s, 0); w(1, 'x'); [s, s.x].join()", "abc,"},
      // Deletes: a frozen or sealed object (or frozen array) keeps its keys.
      {"var fr = Object.freeze({a: 1}); var se = Object.seal({b: 1}); var fa = Object.freeze([1, 2]); var k = 'b';"
       " [delete fr.a, delete fr.zz, delete se[k], delete se.c, delete fa[0], delete fa[5], delete function () {}.prototype, fr.a, se.b, fa.join('-')].join()",
       "false,true,false,true,false,true,false,1,1,1-2"},
      {"'use strict'; var fr = Object.freeze({a: 1}); var se = Object.seal({b: 1}); var fa = Object.freeze([1, 2]); function d(o, key) { delete o[key] }"
       " [t(function () { delete fr.a }), t(function () { delete fr.zz }), t(function () { d(se, 'b') }), t(function () { d(fa, 0) }),"
       " t(function () { d(fa, 5) }), t(function () { delete function () {}.prototype }), t(function () { delete ({x: 1}).x }), fr.a, se.b].join()",
       "TypeError,ok,TypeError,TypeError,ok,TypeError,ok,1,1"},
      // Direct eval made in strict code runs strict; indirect eval does not.
      {"var o = Object.freeze({v: 1}); function s() { 'use strict'; return [t(function () { eval('o.v = 2') }), t(function () { (0, eval)('o.v = 2') }),"
       " t(function () { eval('(function () { o.v = 2 })()') })].join() } function l() { return t(function () { eval('o.v = 2') }) } [s(), l(), o.v].join()",
       "TypeError,ok,TypeError,ok,1"},
  };
  for (const EvalCase& c : cases) EXPECT_EQ(eval_text(with_probe(c.source)), c.expected) << c.source;
}

// A write that adds a member skips the search of the prototype chain for a
// setter of its name while no object on the thread has ever held an accessor of
// that name, and a write site skips it while its receiver's first prototype link
// is the one it last found clean and nothing that may change a chain happened
// since. Each site below adds the member many times first; then an accessor or
// a read-only member appears on the chain, or the chain itself changes, and the
// next write must see it as node does.
TEST(WriteRules, NewMembersSeeLaterChangesOfThePrototypeChain) {
  struct ChainCase {
    const char* name;
    const char* source;
    const char* expected;
  };
  const ChainCase cases[] = {
      // A setter or getter given to the prototype after many instances were made.
      {"q1", "function P() { this.q1 = 1 } var a = []; for (var i = 0; i < 50; i++) a.push(new P()); var log = []; Object.defineProperty(P.prototype, 'q1', {set: function (v) { log.push(v) }, get: function () { return 'g' }}); var b = new P(); [b.q1, b.hasOwnProperty('q1'), log, a[0].q1].join()",
       "g,false,1,1"},
      // A frozen prototype without the name, then one with it (sloppy: the write is dropped).
      {"q2", "function P() { this.q2 = 1 } for (var i = 0; i < 50; i++) new P(); Object.freeze(P.prototype); var p = new P(); [p.q2, p.hasOwnProperty('q2')].join()",
       "1,true"},
      {"q3", "function P() { this.q3 = 1 } for (var i = 0; i < 50; i++) new P(); P.prototype.q3 = 0; Object.freeze(P.prototype); var p = new P(); [p.q3, p.hasOwnProperty('q3')].join()",
       "0,false"},
      // Read-only on the prototype: strict code throws for the constructor and for a plain write.
      {"q4", "'use strict'; function P() { this.q4 = 1 } for (var i = 0; i < 50; i++) new P(); Object.defineProperty(P.prototype, 'q4', {value: 0}); [t(function () { new P() }), t(function () { var o = Object.create(P.prototype); o.q4 = 2 })].join()",
       "TypeError,TypeError"},
      {"q5", "function P() { this.q5 = 1 } for (var i = 0; i < 50; i++) new P(); Object.defineProperty(P.prototype, 'q5', {value: 7}); var p = new P(); [p.q5, p.hasOwnProperty('q5')].join()",
       "7,false"},
      // A new prototype link by setPrototypeOf, __proto__ and a constructor's new prototype object.
      {"q6", "function w(o) { o.q6 = 1; return o } var log = []; for (var i = 0; i < 50; i++) w({}); var proto = {set q6(v) { log.push('s' + v) }}; var o = {}; Object.setPrototypeOf(o, proto); w(o); [o.hasOwnProperty('q6'), log].join()",
       "false,s1"},
      {"q7", "function w(o) { o.q7 = 1; return o } var log = []; for (var i = 0; i < 50; i++) w({}); var o = {}; o.__proto__ = {set q7(v) { log.push('s' + v) }}; w(o); [o.hasOwnProperty('q7'), log].join()",
       "false,s1"},
      {"q8", "function P() { this.q8 = 1 } for (var i = 0; i < 50; i++) new P(); var log = []; P.prototype = {set q8(v) { log.push(v) }}; var p = new P(); [p.hasOwnProperty('q8'), log].join()",
       "false,1"},
      // A link further up gains a setter, or a new link of its own.
      {"q9", "function G() {} function P() { this.q9 = 1 } P.prototype = new G(); for (var i = 0; i < 50; i++) new P(); var log = []; Object.defineProperty(G.prototype, 'q9', {set: function (v) { log.push(v) }}); var p = new P(); [p.hasOwnProperty('q9'), log].join()",
       "false,1"},
      {"q10", "function G() {} function P() { this.q10 = 1 } P.prototype = new G(); for (var i = 0; i < 50; i++) new P(); var log = []; G.prototype.__proto__ = {set q10(v) { log.push(v) }}; var p = new P(); [p.hasOwnProperty('q10'), log].join()",
       "false,1"},
      // A data member that hid a setter further up is deleted.
      {"q11", "var mid = {q11: 0}; var top = {set q11(v) { log.push(v) }}; var log = []; Object.setPrototypeOf(mid, top); function w(o) { o.q11 = 1 } var objs = []; for (var i = 0; i < 50; i++) { var o = Object.create(mid); w(o); objs.push(o) } delete mid.q11; var o2 = Object.create(mid); w(o2); [objs[0].hasOwnProperty('q11'), o2.hasOwnProperty('q11'), log].join()",
       "true,false,1"},
      // Classes and subclassing.
      {"q12", "class A { constructor() { this.q12 = 1 } } for (var i = 0; i < 50; i++) new A(); var log = []; Object.defineProperty(A.prototype, 'q12', {set(v) { log.push(v) }, configurable: true}); var a = new A(); [a.hasOwnProperty('q12'), log].join()",
       "false,1"},
      // Object.prototype gains a setter or a getter (computed, named, strict).
      {"q15", "function w(o, k) { o[k] = 1 } for (var i = 0; i < 50; i++) w({}, 'q15'); var log = []; Object.defineProperty(Object.prototype, 'q15', {set(v) { log.push(v) }, configurable: true}); var o = {}; w(o, 'q15'); var r = [o.hasOwnProperty('q15'), log].join(); delete Object.prototype.q15; r",
       "false,1"},
      {"q16", "function w(o) { o.q16 = 1 } for (var i = 0; i < 50; i++) w({}); Object.defineProperty(Object.prototype, 'q16', {get() { return 'g' }, configurable: true}); var o = {}; w(o); var r = [o.hasOwnProperty('q16'), o.q16].join(); delete Object.prototype.q16; r",
       "false,g"},
      {"q17", "'use strict'; function w(o) { o.q17 = 1 } for (var i = 0; i < 50; i++) w({}); Object.defineProperty(Object.prototype, 'q17', {get() { return 'g' }, configurable: true}); var r = t(function () { w({}) }); delete Object.prototype.q17; r",
       "TypeError"},
      // An object literal's setter as the prototype.
      {"q19", "function w(o) { o.q19 = 1 } var log = []; for (var i = 0; i < 50; i++) w({}); var o = Object.create({set q19(v) { log.push(v) }}); w(o); [o.hasOwnProperty('q19'), log].join()",
       "false,1"},
      // A middle link gets a new link of its own while another object already holds the setter.
      {"q20", "var log = []; var top = {set q20(v) { log.push(v) }}; var mid = {}; function w(o) { o.q20 = 1 } for (var i = 0; i < 50; i++) w(Object.create(mid)); Object.setPrototypeOf(mid, top); var o = Object.create(mid); w(o); [o.hasOwnProperty('q20'), log].join()",
       "false,1"},
      {"q21", "var log = []; var top = {set q21(v) { log.push(v) }}; var mid = {}; function w(o) { o.q21 = 1 } for (var i = 0; i < 50; i++) w(Object.create(mid)); mid.__proto__ = top; var o = Object.create(mid); w(o); Object.setPrototypeOf(mid, {}); var o2 = Object.create(mid); w(o2); [o.hasOwnProperty('q21'), o2.hasOwnProperty('q21'), log].join()",
       "false,true,1"},
      {"q22", "'use strict'; var top = Object.freeze({q22: 0}); var mid = {}; function w(o) { o.q22 = 1 } for (var i = 0; i < 50; i++) w(Object.create(mid)); Object.setPrototypeOf(mid, top); t(function () { w(Object.create(mid)) })",
       "TypeError"},
  };
  for (const ChainCase& c : cases) EXPECT_EQ(eval_text(with_probe(c.source)), c.expected) << c.source;
  // Again once an unrelated object holds an accessor of the name: the writes
  // then search the chain, and a site skips the search only while no chain may
  // have changed since it found its receivers' chain clean.
  for (const ChainCase& c : cases) {
    std::string source = c.source;
    const std::string other = "var other = {get " + std::string(c.name) + "() { return 0 }}; ";
    source.insert(source.starts_with("'use strict'; ") ? 14 : 0, other);
    EXPECT_EQ(eval_text(with_probe(source)), c.expected) << source;
  }
}

// Instances of one constructor are made with room for the members earlier ones
// got: instances that get fewer, more or other members (by their arguments, or
// as a subclass) still hold exactly their own, in order. Expected results are node's.
TEST(WriteRules, InstancesOfOneConstructorHoldTheirOwnMembers) {
  const EvalCase cases[] = {
      {"function P(n) { for (var i = 0; i < n; i++) this['k' + i] = i } var r = []; for (var n of [3, 1, 40, 0, 5, 33]) { var p = new P(n);"
       " r.push(Object.keys(p).length + ':' + (p['k' + (n - 1)]) + ':' + Object.keys(p).slice(-1)) } r.join()",
       "3:2:k2,1:0:k0,40:39:k39,0:undefined:,5:4:k4,33:32:k32"},
      {"function Q(a) { this.x = a; if (a > 1) this.y = a; this.z = -a } var qs = []; for (var i = 0; i < 4; i++) qs.push(new Q(i));"
       " qs.map(function (q) { return Object.keys(q).join('') + q.x + q.y + q.z }).join()",
       "xz0undefined0,xz1undefined-1,xyz22-2,xyz33-3"},
      {"class A { constructor() { this.a = 1; this.b = 2 } } class B extends A { constructor() { super(); this.c = 3 } }"
       " var o = [new A(), new B(), new B(), new A()]; o.map(function (v) { return Object.keys(v).join('') + (v instanceof B) }).join()",
       "abfalse,abctrue,abctrue,abfalse"},
  };
  expect_results(cases);
}

// Descriptors and prototype links the standard refuses with a TypeError: an
// accessor with a value, a getter that is no function, a target that is no
// object, a prototype link that comes back to the object.
TEST(WriteRules, RefusedDescriptorsAndPrototypeCycles) {
  const EvalCase cases[] = {
      {"var r = []; for (var d of [{get() {}, value: 1}, {set() {}, writable: true}, {get: 5}]) { try { Object.defineProperty({}, 'x', d); r.push('ok') } catch (e) { r.push(e.name) } } r.join()",
       "TypeError,TypeError,TypeError"},
      {"var r = []; for (var t of [null, undefined, 1, 'a']) { try { Object.defineProperty(t, 'x', {}); r.push('ok') } catch (e) { r.push(e.name) } } r.join()",
       "TypeError,TypeError,TypeError,TypeError"},
      {"var r = []; for (var t of [null, 1]) { try { Object.defineProperties(t, {}); r.push('ok') } catch (e) { r.push(e.name) } } r.join()",
       "TypeError,TypeError"},
      {"var a = {}, b = Object.create(a), r; try { Object.setPrototypeOf(a, b) } catch (e) { r = e.name } [r, Object.getPrototypeOf(a) === Object.prototype]",
       "TypeError,true"},
      {"var a = {}, r; try { Object.setPrototypeOf(a, a) } catch (e) { r = e.name } r",
       "TypeError"},
      {"var r; try { Object.setPrototypeOf({}, 1) } catch (e) { r = e.name } [r, Object.setPrototypeOf(1, null)]",
       "TypeError,1"},
  };
  expect_results(cases);
}

}  // namespace
