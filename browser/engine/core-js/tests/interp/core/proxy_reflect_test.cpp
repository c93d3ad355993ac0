// Proxy traps reached by every object operation (computed reads and writes,
// in, delete, key listings, for-in, spreading), the Reflect functions that call
// them, for-in and for-of heads that assign to existing targets, and new.target
// seen by a base constructor reached through super() or Reflect.construct.
// Expected values are node's.
#include "interp_test_util.h"

namespace {

using namespace interp_test;

// A head without a declaration assigns to its target on each pass, and the last value remains
// after the loop. The target is evaluated anew each time, so a[i++] fills a[0] and then a[1]. In
// the [x, y] case s collects 1 + 2 and 3 + 4 as "37", then the final x and y append 3 and 4,
// giving "37:34".
TEST(ProxyReflect, ForEachHeadsAssign) {
  const EvalCase cases[] = {
      {"var k, out = []; for (k in {a: 1, b: 2}) out.push(k); out.join() + ':' + k",
       "a,b:b"},
      {"function f() { let k; for (k in {x: 1}) ; return k } f()",
       "x"},
      {"var o = {}; for (o.v of [1, 2, 3]) ; o.v",
       "3"},
      {"var a = [], i = 0; for (a[i++] of ['p', 'q']) ; a.join()",
       "p,q"},
      {"var x, y, s = ''; for ([x, y] of [[1, 2], [3, 4]]) s += x + y; s + ':' + x + y",
       "37:34"},
      {"var p, q; for ({p, q = 9} of [{p: 1}]) ; [p, q].join()",
       "1,9"},
      {"var n = 0, k; (function () { for (k in {u: 1, v: 2}) n++ })(); [n, k].join()",
       "2,v"},
  };
  expect_results(cases);
}

// The computed p[key] and the dotted p.a must both reach the trap, which the log a,zz,a proves.
// Object.keys and for-in ask for the descriptor of each key that ownKeys returns, and drop those
// that are undefined or not enumerable, so only b is left of b, a and c. The invented descriptors
// say configurable: true because a proxy may not report a non-configurable property that its
// target lacks. Proxies with empty handlers pass operations on, so a write through q reaches the
// object behind p.
TEST(ProxyReflect, ProxyTraps) {
  const EvalCase cases[] = {
      {"var log = []; var p = new Proxy({a: 1}, { get(t, k) { log.push(String(k)); return k in t ? t[k] : 'd' } }); var key = 'a'; [p[key], p['zz'], p.a, log.join()].join()",
       "1,d,1,a,zz,a"},
      {"var t = {}; var p = new Proxy(t, { set(o, k, v) { o[k] = v * 2; return true } }); var key = 'x'; p[key] = 2; p.y = 3; [t.x, t.y].join()",
       "4,6"},
      {"var p = new Proxy({}, { has(t, k) { return k.startsWith('h') } }); ['hi' in p, 'no' in p].join()",
       "true,false"},
      {"var t = {a: 1, b: 2}; var p = new Proxy(t, { deleteProperty(o, k) { delete o[k]; return true } }); var key = 'a'; delete p[key]; delete p.b; Object.keys(t).length",
       "0"},
      {"var p = new Proxy({}, { ownKeys() { return ['b', 'a'] }, getOwnPropertyDescriptor(t, k) { return { value: k, enumerable: true, configurable: true } }, get(t, k) { return k + '!' } }); [Object.keys(p).join(), Object.values(p).join(), JSON.stringify(Object.entries(p)), Object.getOwnPropertyNames(p).join()].join('|')",
       "b,a|b!,a!|[[\"b\",\"b!\"],[\"a\",\"a!\"]]|b,a"},
      {"var p = new Proxy({}, { ownKeys() { return ['b', 'a', 'c'] }, getOwnPropertyDescriptor(t, k) { return k === 'c' ? undefined : { value: 1, enumerable: k === 'b', configurable: true } } }); var r = []; for (var k in p) r.push(k); [Object.keys(p).join(), r.join()].join('|')",
       "b|b"},
      {"var p = new Proxy({x: 1}, {}); var q = new Proxy(p, {}); var key = 'x'; q[key] = 5; [q.x, p[key], 'x' in q, Object.keys(q).join()].join()",
       "5,5,true,x"},
      {"var s = Symbol('s'); var got; var p = new Proxy({}, { get(t, k) { got = typeof k; return 1 } }); p[s]; got",
       "symbol"},
      {"var o = {...new Proxy({a: 1}, { get(t, k) { return 'v' + t[k] } })}; JSON.stringify(o)",
       "{\"a\":\"v1\"}"},
  };
  expect_results(cases);
}

// Reflect returns the trap's boolean where an operator might throw or hide it. In the
// deleteProperty case the order of the array elements matters: the trap answers false and leaves d
// in place, the direct delete on t then succeeds, and only after that does the in test give false.
// Reflect.get without a receiver passes the proxy itself, so r === p holds and the result is 2 *
// 10. Unlike Object.getPrototypeOf, the Reflect function does not convert a primitive, hence the
// TypeError for 1.
TEST(ProxyReflect, ReflectThroughTraps) {
  const EvalCase cases[] = {
      {"var p = new Proxy({}, { getOwnPropertyDescriptor(t, k) { return { value: k + 1, writable: true, enumerable: true, configurable: true } } }); Reflect.getOwnPropertyDescriptor(p, 'z').value",
       "z1"},
      {"var proto = { m: 1 }; var p = new Proxy({}, { getPrototypeOf() { return proto } }); [Reflect.getPrototypeOf(p) === proto, Object.getPrototypeOf(p) === proto].join()",
       "true,true"},
      {"var p = new Proxy({}, { ownKeys() { return ['x', 'y'] } }); Reflect.ownKeys(p).join()",
       "x,y"},
      {"var p = new Proxy({}, { has(t, k) { return k === 'q' } }); [Reflect.has(p, 'q'), Reflect.has(p, 'r')].join()",
       "true,false"},
      {"var p = new Proxy({a: 2}, { get(t, k, r) { return r === p ? t[k] * 10 : 0 } }); Reflect.get(p, 'a')",
       "20"},
      {"var t = {}; var p = new Proxy(t, { set(o, k, v) { o[k] = -v; return true } }); [Reflect.set(p, 'w', 4), t.w].join()",
       "true,-4"},
      {"var t = {d: 1}; var p = new Proxy(t, { deleteProperty(o, k) { return false } }); [Reflect.deleteProperty(p, 'd'), Reflect.deleteProperty(t, 'd'), 'd' in t].join()",
       "false,true,false"},
      {"var seen; var p = new Proxy({}, { defineProperty(t, k, d) { seen = k + '=' + d.value; return true } }); [Reflect.defineProperty(p, 'k', { value: 3 }), seen].join()",
       "true,k=3"},
      {"var o = {}; [Reflect.getPrototypeOf(o) === Object.prototype, Reflect.getOwnPropertyDescriptor({ v: 1 }, 'v').value, Reflect.ownKeys({ a: 1, b: 2 }).join()].join()",
       "true,1,a,b"},
      {"var r; try { Reflect.getPrototypeOf(1) } catch (e) { r = e.name } r",
       "TypeError"},
      {"var o = { get g() { return this === o } }; Reflect.get(o, 'g')",
       "true"},
  };
  expect_results(cases);
}

// new.target stays the constructor that new was applied to, however many super() calls lie
// between, whether those constructors are written out or implied. A's body can therefore read
// B.kind or compare with C, a class declared later, since the comparison runs only when new C()
// does. Reflect.construct sets it through its third argument, so A runs but sees D. An arrow
// function takes the value of the constructor around it, and a plain call gives undefined.
TEST(ProxyReflect, NewTargetThroughSuper) {
  const EvalCase cases[] = {
      {"class A { constructor() { this.nt = new.target.kind } } class B extends A {} B.kind = 'b'; A.kind = 'a'; [new B().nt, new A().nt].join()",
       "b,a"},
      {"class A { constructor() { this.n = new.target === C } } class B extends A { constructor() { super() } } class C extends B {} new C().n",
       "true"},
      {"class A { constructor() { this.n = new.target.name } } class B extends A { constructor() { super(); this.m = new.target.name } } var b = new B(); [b.n, b.m].join()",
       "B,B"},
      {"class A { constructor() { this.n = new.target.name } } class D extends A {} Reflect.construct(A, [], D).n",
       "D"},
      {"class A { constructor() { var f = () => new.target.name; this.n = f() } } class B extends A {} new B().n",
       "B"},
      {"function F() { return new.target === undefined } F()",
       "true"},
  };
  expect_results(cases);
}

}  // namespace
