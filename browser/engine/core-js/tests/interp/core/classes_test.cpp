// Classes as programs use them: members on the prototype, inheritance of the
// prototype and of the statics, super in methods, accessors and arrows, private
// names, fields, static blocks and names; per-iteration loop bindings and
// const bindings.
// Expected values are node's.
#include "interp_test_util.h"

namespace {

using namespace interp_test;

TEST(Classes, PrototypesMembersAndSuper) {
  const EvalCase cases[] = {
      {"class A {} class B extends A {} [Object.getPrototypeOf(B.prototype) === A.prototype, Object.getPrototypeOf(B) === A]",
       "true,true"},
      {"class A { m() { return 1 } } [typeof A.prototype.m, Object.keys(A.prototype).length, Object.keys(new A()).length, A.prototype.constructor === A]",
       "function,0,0,true"},
      {"class A { m() {} get g() { return 1 } } Object.getOwnPropertyNames(A.prototype).join()",
       "constructor,m,g"},
      {"class A { m() {} } JSON.stringify(Object.getOwnPropertyDescriptor(A.prototype, 'm'))",
       "{\"writable\":true,\"enumerable\":false,\"configurable\":true}"},
      {"class A { constructor(x) { this.x = x } m() { return 'A' + this.x } } class B extends A { constructor() { super(5) } m() { return 'B' + super.m() } } new B().m()",
       "BA5"},
      {"class A { static s() { return 'As' } } class B extends A { static s() { return 'Bs' + super.s() } } [B.s(), Object.keys(B).length]",
       "BsAs,0"},
      {"class A { constructor() { this.init() } init() { this.v = 'A' } } class B extends A { init() { this.v = 'B' } } [new B().v, new A().v]",
       "B,A"},
      {"class G { static make() { return new this() } } class H extends G {} H.make() instanceof H",
       "true"},
      {"class S { set x(v) { this._x = v * 2 } get x() { return this._x } } var s = new S(); s.x = 4; [s.x, Object.keys(s).join(), s.hasOwnProperty('x')]",
       "8,_x,false"},
      {"class P { #x = 1; #m() { return this.#x } static #s = 3; get v() { return this.#m() } static has(o) { return #x in o } static S() { return P.#s } } var p = new P(); [p.v, P.has(p), P.has({}), P.S(), Object.keys(p).length, JSON.stringify(p)]",
       "1,true,false,3,0,{}"},
      {"class F { a = 1; b = this.a + 1; ['c' + 1] = 3; static z = 9; static w = this.z + 1 } [JSON.stringify(new F()), F.z, F.w]",
       "{\"a\":1,\"b\":2,\"c1\":3},9,10"},
      {"class St { static a = 1; static { this.c = this.a + 1 } } [St.c, Object.keys(St).join()]",
       "2,a,c"},
      {"var k = 'dyn'; class C { [k]() { return 1 } static [k + 2]() { return 2 } } [new C().dyn(), C.dyn2(), Object.keys(new C()).length]",
       "1,2,0"},
      {"var K = class {}; var K2 = class { m() {} }; var o = { C: class {} }; [K.name, K2.name, o.C.name, class N {}.name]",
       "K,K2,C,N"},
      {"class N0 extends null {} Object.getPrototypeOf(N0.prototype)",
       "null"},
      {"var r; try { class X extends 5 {} } catch (e) { r = e instanceof TypeError } r",
       "true"},
      {"class GenC { *[Symbol.iterator]() { yield 1; yield 2 } } [...new GenC()].join()",
       "1,2"},
      {"class A { m() { return 'A' } } class B extends A { m() { var f = () => super.m(); return f() + 'B' } } new B().m()",
       "AB"},
      {"class A { get g() { return 'ga' } } class B extends A { get g() { return super.g + 'b' } } new B().g",
       "gab"},
      {"class A {} class B extends A {} var b = new B(); [b instanceof A, b instanceof B, b.constructor === B]",
       "true,true,true"},
      {"class E extends Error { constructor(m) { super(m); this.name = 'E' } } var e = new E('hi'); [e instanceof Error, e.message]",
       "true,hi"},
      {"class E extends Error { constructor(m) { super(m); this.name = 'E' } } var e = new E('hi'); [String(e), e.toString === Error.prototype.toString, `${e}`]",
       "E: hi,true,E: hi"},
      {"class A { m() { return 1 } } class B extends A { d() { var log = []; try { delete super[(log.push('k'), 'm')] } catch (e) { log.push(e.name) } return log.concat(typeof A.prototype.m).join() } } new B().d()",
       "k,ReferenceError,function"},
  };
  expect_results(cases);
}

TEST(Loops, LetBindingPerIteration) {
  const EvalCase cases[] = {
      {"var fs = []; for (let i = 0; i < 3; i++) fs.push(() => i); fs.map(f => f()).join()",
       "0,1,2"},
      {"var fs = []; for (let i = 0, j = 10; i < 3; i++, j--) fs.push(() => i + ':' + j); fs.map(f => f()).join()",
       "0:10,1:9,2:8"},
      {"var fs = []; for (let i = 0; i < 3; i++) { fs.push(() => i); if (i == 1) continue; } fs.map(f => f()).join()",
       "0,1,2"},
      {"var s = 0; for (let i = 0; i < 4; i++) s += i; s",
       "6"},
  };
  expect_results(cases);
}

// An assignment to a const binding throws; a binding of the same name in an
// inner scope (a parameter, a catch parameter, a block's let, a var) does not.
TEST(Bindings, ConstAssignment) {
  const EvalCase cases[] = {
      {"var r; try { const c = 1; c = 2 } catch (e) { r = e.name } r",
       "TypeError"},
      {"var r; try { const c = 1; c++ } catch (e) { r = e.name } r",
       "TypeError"},
      {"var r; try { const c = 1; c += 1 } catch (e) { r = e.name } r",
       "TypeError"},
      {"var r; try { const c = 1; [c] = [2] } catch (e) { r = e.name } r",
       "TypeError"},
      {"var r; const c = 1; (() => { try { c = 3 } catch (e) { r = e.name } })(); r",
       "TypeError"},
      {"const a = 1; function f(a) { a = 2; return a } f(0)",
       "2"},
      {"const b = 1; var r; try { throw 0 } catch (b) { b = 5; r = b } r",
       "5"},
      {"const c = 1; var r; { let c = 2; c = 3; r = c } r",
       "3"},
      {"const d = 1; (function () { var d; d = 4; return d })()",
       "4"},
      {"const s = 1; var r; switch (1) { case 1: let s = 2; s = 3; r = s } r",
       "3"},
      {"let h = 1; h = 2; h += 1; h++; h",
       "4"},
      {"const o = {x: 1}; o.x = 2; o.x",
       "2"},
  };
  expect_results(cases);
}


// A let, const or class binding used before its declaration runs throws a
// ReferenceError: read, typeof, write, its own initializer, a function called
// early, a block's name that shadows an outer one, a class used before its
// declaration or in its own heritage. Uses after the declaration read the value.
TEST(Bindings, UseBeforeDeclarationThrows) {
  const EvalCase cases[] = {
      {"var r; try { x; let x = 1 } catch (e) { r = e.name } r", "ReferenceError"},
      {"var r; try { typeof x; let x = 1 } catch (e) { r = e.name } r", "ReferenceError"},
      {"var r; (function () { try { x = 2; let x = 1 } catch (e) { r = e.name } })(); r", "ReferenceError"},
      {"var r; try { const y = y + 1 } catch (e) { r = e.name } r", "ReferenceError"},
      {"var r; (function () { try { g(); let z = 1; function g() { return z } } catch (e) { r = e.name + ':' + e.message } })(); r",
       "ReferenceError:Cannot access 'z' before initialization"},
      {"(function () { function g() { return z } let z = 7; return g() })()", "7"},
      {"var r; let a = 1; { try { a } catch (e) { r = e.name } let a = 2 } r", "ReferenceError"},
      {"var r; try { new C(); class C {} } catch (e) { r = e.name } r", "ReferenceError"},
      {"var r; try { class C extends C {} } catch (e) { r = e.name } r", "ReferenceError"},
      {"var r; try { var D = class C extends C {} } catch (e) { r = e.name } r", "ReferenceError"},
      {"(function () { let f = () => w; let w = 5; return f() })()", "5"},
      {"var r; (function () { let f = () => w; try { f() } catch (e) { r = e.name } let w = 5 })(); r", "ReferenceError"},
      {"(function () { let q = 1; { let q = 2 } return q })()", "1"},
      {"class K { static make() { return new K() } } K.make() instanceof K", "true"},
      {"var r; try { switch (1) { case 0: let s = 1; case 1: s } } catch (e) { r = e.name } r", "ReferenceError"},
      {"(function () { switch (0) { case 0: let s = 4; case 1: return s } })()", "4"},
      {"var fs = []; for (var i = 0; i < 2; i++) { let v = i; fs.push(() => v) } fs.map(f => f()).join()", "0,1"},
  };
  expect_results(cases);
}

// A derived constructor returns an object or undefined (any other value is a
// TypeError) and calls super() once (a second call is a ReferenceError).
TEST(Classes, DerivedConstructorResults) {
  const EvalCase cases[] = {
      {"var r; class A {} class B extends A { constructor() { super(); return 1 } } try { new B() } catch (e) { r = e.name } r",
       "TypeError"},
      {"var r; class A {} class B extends A { constructor() { super(); super() } } try { new B() } catch (e) { r = e.name } r",
       "ReferenceError"},
      {"class A {} class B extends A { constructor() { super(); return { k: 1 } } } new B().k", "1"},
      {"class A {} class B extends A { constructor(x) { super(); if (x) return undefined; this.v = 2 } } [new B(true) instanceof B, new B(false).v].join()",
       "true,2"},
      {"class A {} class B extends A { constructor() { super(); var f = function () { return 5 }; this.v = f() } } new B().v",
       "5"},
      {"class A { constructor() { return 1 } } new A() instanceof A", "true"},
  };
  expect_results(cases);
}

}  // namespace
