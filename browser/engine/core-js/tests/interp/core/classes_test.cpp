// Classes as programs use them: members on the prototype, inheritance of the
// prototype and of the statics, super in methods, accessors and arrows, private
// names, fields, static blocks and names; per-iteration loop bindings and
// const bindings.
// Expected values are node's.
#include "interp_test_util.h"

namespace {

using namespace interp_test;

// A row pairs a whole script with the expected string form of its last expression's value. A row
// that checks several facts ends in an array or a join, so its expectation is the elements
// separated by commas. The rows reuse top-level names such as class A, so each script has to run
// without the lexical bindings of the one before it.
TEST(Classes, PrototypesMembersAndSuper) {
  // Methods and accessors are defined as non-enumerable properties of the prototype, which is why
  // the Object.keys counts here are 0, while static fields are ordinary enumerable properties and
  // show up as a,c. Private names are not properties at all, so JSON.stringify(p) gives {}
  // although #x holds 1. Fields are set in source order with `this` already bound: a is 1, b is
  // this.a + 1 = 2, and the computed key 'c' + 1 becomes c1.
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
  // super.m() looks the method up on the parent prototype but keeps the current `this`, so new
  // B().m() reads the x that super(5) stored and gives 'B' + 'A5'. In the last row the key
  // expression of `delete super[...]` still runs, which logs k, before the ReferenceError is
  // thrown; A.prototype.m must survive, hence the final "function".
  expect_results(cases);
}

// The closures are called only after the loop has ended, so they show which binding each one
// captured. With a single shared binding the first row would give 3,3,3.
TEST(Loops, LetBindingPerIteration) {
  // A for loop with let copies its variables into a new binding before the update expression runs,
  // so i++ changes the copy and not the binding a closure already holds. With two variables both
  // are copied: i goes 0, 1, 2 while j goes 10, 9, 8, and the pairs stay together.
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
  // The continue row checks that leaving the body early at i == 1 still goes through the copy and
  // the update, so the third closure sees 2. The last row has no closures and only checks that the
  // counter carries over between iterations: 0 + 1 + 2 + 3 = 6.
  expect_results(cases);
}

// An assignment to a const binding throws; a binding of the same name in an
// inner scope (a parameter, a catch parameter, a block's let, a var) does not.
TEST(Bindings, ConstAssignment) {
  // The error is thrown when the assignment runs, so the script can catch it and keep its name in
  // r, a var that outlives the try block. Plain, compound, increment and destructuring assignments
  // are separate rows because each is a different way to write to a binding, and the arrow
  // function row writes to a const of an enclosing scope.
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
  // The let row chains the same kinds of write on a mutable binding: 1, then 2, then 2 + 1 = 3,
  // then 4. The last row shows that const fixes the binding and not the object it holds, so o.x
  // can still change.
  expect_results(cases);
}


// A let, const or class binding used before its declaration runs throws a
// ReferenceError: read, typeof, write, its own initializer, a function called
// early, a block's name that shadows an outer one, a class used before its
// declaration or in its own heritage. Uses after the declaration read the value.
TEST(Bindings, UseBeforeDeclarationThrows) {
  // A name belongs to its block from the block's start, so in the shadowing row reading `a` must
  // throw and not fall back to the outer 1. typeof gives no exemption here, unlike for an
  // undeclared name. A function declaration is hoisted, so g can be called before z is
  // initialized; whether it throws depends on when it runs, not on where it is written.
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
  // All cases of a switch share one scope. With switch (1) control jumps past `let s = 1`, so s is
  // declared but uninitialized and reading it throws; with switch (0) the declaration runs and
  // falls through to return 4. In the last row i is one shared var, but each pass of the body
  // makes a new v, so the closures give 0 and 1.
  expect_results(cases);
}

// The top-level let, const and class names of a script are there from its start:
// a use before the declaration runs throws node's ReferenceError, which names
// the binding, where an undeclared name is "not defined".
TEST(Bindings, TopLevelUseBeforeDeclarationThrows) {
  // A failed early use must leave the binding untouched: after `y = 1` throws, the declaration
  // still runs and y ends up 2. Likewise f throws on its first call and returns 3 on its second,
  // so the check has to follow the binding's state at each call.
  const EvalCase cases[] = {
      {"var r; try { y } catch (e) { r = e.name + ': ' + e.message } let y = 2; r",
       "ReferenceError: Cannot access 'y' before initialization"},
      {"var r; try { typeof y } catch (e) { r = e.message } const y = 2; r", "Cannot access 'y' before initialization"},
      {"var r; try { y = 1 } catch (e) { r = e.message } let y = 2; [r, y].join()",
       "Cannot access 'y' before initialization,2"},
      {"var r; try { new K() } catch (e) { r = e.message } class K {} r", "Cannot access 'K' before initialization"},
      {"function f() { return w } var r; try { f() } catch (e) { r = e.message } const w = 3; [r, f()].join()",
       "Cannot access 'w' before initialization,3"},
      {"let v = 2; v", "2"},
      {"var r; try { nope } catch (e) { r = e.message } r", "nope is not defined"},
      {"var r; try { typeof nope2 } catch (e) { r = 'threw' } r", "undefined"},
  };
  // The last two rows are the contrast: a name with no declaration gives a different message when
  // read, and typeof on it returns "undefined" without throwing.
  expect_results(cases);
}

// A derived constructor returns an object or undefined (any other value is a
// TypeError) and calls super() once (a second call is a ReferenceError).
TEST(Classes, DerivedConstructorResults) {
  // An explicit `return undefined` counts as no result, so new B(true) is still the instance bound
  // by super(). The rule covers only the constructor's own return: the nested function may return
  // 5, which ends up in v. A base constructor is more lenient, and its returned 1 is ignored in
  // favour of the new object.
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
  // In the double super() row the first call has already bound `this`, and binding it again is
  // what throws.
  expect_results(cases);
}

// `this` in a derived constructor is bound by super(), wherever the call is
// (a branch, an arrow function); reading it before, or returning without a
// bound `this`, is a ReferenceError.
TEST(Classes, DerivedConstructorThisBinding) {
  // Returning an object without calling super() is allowed, since that object becomes the result
  // and `this` is not needed. An arrow function reads the constructor's `this` when it is called,
  // not when it is created: f made before super() works if it is called afterwards and throws if
  // it is called first.
  const EvalCase cases[] = {
      {"var r; class A {} class B extends A { constructor() { this.x = 1; super() } } try { new B() } catch (e) { r = e.name } r",
       "ReferenceError"},
      {"var r; class A {} class B extends A { constructor() {} } try { new B() } catch (e) { r = e.name } r",
       "ReferenceError"},
      {"var r; class A {} class B extends A { constructor() { return } } try { new B() } catch (e) { r = e.name } r",
       "ReferenceError"},
      {"class A {} class B extends A { constructor() { return { k: 2 } } } new B().k",
       "2"},
      {"class A { constructor() { this.a = 1 } } class B extends A { constructor(x) { if (x) super(); else super(); this.b = 2 } } JSON.stringify(new B(1))",
       "{\"a\":1,\"b\":2}"},
      {"class A { constructor() { this.a = 1 } } class B extends A { f = 3; constructor() { var g = () => super(); g(); this.b = this.f } } JSON.stringify(new B())",
       "{\"a\":1,\"f\":3,\"b\":3}"},
      {"class A {} class B extends A { constructor() { var f = () => this; super(); this.same = f() === this } } new B().same",
       "true"},
      {"var r; class A {} class B extends A { constructor() { var f = () => this; f(); super() } } try { new B() } catch (e) { r = e.name } r",
       "ReferenceError"},
      {"class A { constructor() { return { z: 1 } } } class B extends A { constructor() { super(); this.y = 2 } } JSON.stringify(new B())",
       "{\"z\":1,\"y\":2}"},
  };
  // B's own fields are installed as super() completes, even inside the arrow g, so this.f is
  // already 3 when b is set and the JSON key order is a, f, b. When the parent returns its own
  // object, super() binds `this` to that object, so y is added next to z.
  expect_results(cases);
}

// Subclasses of the built-in constructors: super() makes the built-in's own
// instance (array, error, map, set, regexp, typed array, promise), which takes
// the subclass's prototype.
TEST(Classes, BuiltInSubclasses) {
  // Constructor arguments keep the built-in's meaning: one number is a length for an array, so new
  // M(5) has length 5, while new M(1, 2) holds two elements. The Set drops the repeated 2, and a
  // Uint8Array element stores 300 modulo 256, which is 44. Neither E nor F sets a name in the
  // constructor row, so both inherit "Error" and String(f) is "Error: n".
  const EvalCase cases[] = {
      {"class M extends Array { sum() { return this.reduce((a, b) => a + b, 0) } } var m = new M(); m.push(1, 2, 3); [m.length, Array.isArray(m), m instanceof M, m instanceof Array, m.sum(), m[1]].join()",
       "3,true,true,true,6,2"},
      {"class M extends Array {} var n = new M(5); var o = new M(1, 2); [n.length, o.length, o[1], Object.keys(o).join()].join()",
       "5,2,2,0,1"},
      {"class E extends Error { constructor(m) { super(m); this.name = 'E' } } var e = new E('boom'); [e.message, e instanceof E, e instanceof Error, String(e), typeof e.stack, Object.prototype.toString.call(e)].join()",
       "boom,true,true,E: boom,string,[object Error]"},
      {"class E extends TypeError {} var e = new E('x'); [e.message, e instanceof E, e instanceof TypeError, e.name].join()",
       "x,true,true,TypeError"},
      {"class E extends Error {} class F extends E {} var e = new E('m'), f = new F('n'); "
       "[e.constructor === E, f.constructor === F, new Error('o').constructor === Error, e.name, String(f), "
       "e.stack.split('\\n')[0]].join()",
       "true,true,true,Error,Error: n,Error: m"},
      {"class M extends Map { g(k) { return this.get(k) } } var m = new M([[1, 2]]); m.set(3, 4); [m.size, m.g(1), m instanceof M, m instanceof Map, [...m.keys()].join('-')].join()",
       "2,2,true,true,1-3"},
      {"class S extends Set {} var s = new S([1, 2, 2]); [s.size, s instanceof S, s.has(2)].join()",
       "2,true,true"},
      {"class R extends RegExp {} var r = new R('a+', 'g'); [r.test('caa'), r instanceof RegExp, r.source, r.flags, 'baab'.replace(r, 'x')].join()",
       "true,true,a+,g,bxb"},
      {"var o = { [Symbol.replace](s, r) { return s + '|' + r } }; 'abc'.replace(o, 'x')",
       "abc|x"},
      {"class U extends Uint8Array {} var u = new U(3); u[0] = 300; [u.length, u[0], u instanceof U, u instanceof Uint8Array].join()",
       "3,44,true,true"},
      {"class P extends Promise {} var p = new P(r => r(1)); [p instanceof P, p instanceof Promise].join()",
       "true,true"},
      {"class A extends Array {} class B extends A { constructor() { super(7) } } var b = new B(); [b.length, b instanceof B, b instanceof A, Array.isArray(b)].join()",
       "7,true,true,true"},
  };
  // In the RegExp row, test on a global pattern leaves lastIndex at 3, and replace has to start
  // again from 0 to turn baab into bxb. The last row passes 7 through A's implicit constructor,
  // which forwards its arguments to Array.
  expect_results(cases);
}

// Names spelled with \\u escapes name what they spell, in bindings, members and
// private names; ZWNJ and ZWJ continue a name; a keyword spelled with escapes
// is no keyword and names nothing.
TEST(Classes, EscapedNames) {
  // The doubled backslash in the C++ literal leaves one for the script, which therefore sees the
  // escape itself. The eval row needs four, because its sources are string literals inside the
  // script; parsing them through eval lets the script catch each SyntaxError, which would
  // otherwise reject the whole script. An escaped digit 0 cannot begin a name either, but an
  // escaped keyword is valid as a property key, so the last source gives 1.
  const EvalCase cases[] = {
      {"var \\u0061b = 1; var \\u{62}c = 2; [ab, bc].join()", "1,2"},
      {"var a\\u200Cb = 3; var o = { \\u0078: 4 }; [a\\u200Cb, o.x, o.\\u{78}].join()", "3,4,4"},
      {"class C { static #\\u{6F} = 5; #\\u0070() { return 6 } static g() { return C.#o } h() { return this.#p() } } "
       "[C.g(), new C().h()].join()",
       "5,6"},
      {"class D { #ZW_\\u200C_NJ = 7; static #ZW_\\u200D_J() { return 8 } "
       "static g(d) { return d.#ZW_\\u200C_NJ + D.#ZW_\\u200D_J() } } D.g(new D())",
       "15"},
      {"var r = []; for (var s of ['var v\\\\u0061r = 1', 'v\\\\u0061r x = 1', '\\\\u0074his', 'var \\\\u0030a', "
       "'({ v\\\\u0061r: 1 }).var']) { try { r.push(eval(s)) } catch (e) { r.push(e.name) } } r.join()",
       "SyntaxError,SyntaxError,SyntaxError,SyntaxError,1"},
  };
  expect_results(cases);
}

// Object.freeze and Object.seal apply to functions; array destructuring reads
// only the values its pattern needs and closes the iterator it leaves.
TEST(Classes, FrozenFunctionsAndDestructuringClose) {
  // Outside strict mode a write to a frozen function is silently ignored, and the undefined f.x
  // joins as an empty string, hence the leading comma; in strict mode the same write throws.
  // Sealing blocks adding and deleting but not changing, so y becomes 2, survives the delete, and
  // keeps the function from counting as frozen.
  const EvalCase cases[] = {
      {"function f() {} Object.freeze(f); f.x = 1; f.name2 = 2; [f.x, Object.isFrozen(f), Object.isExtensible(f), Object.isSealed(f)].join()",
       ",true,false,true"},
      {"'use strict'; function f() {} Object.freeze(f); var r; try { f.x = 1 } catch (e) { r = e.name } r",
       "TypeError"},
      {"function f() {} f.y = 1; Object.seal(f); f.y = 2; f.z = 1; delete f.y; [f.y, f.z, Object.isSealed(f), Object.isFrozen(f)].join()",
       "2,,true,false"},
      {"function f() {} f.y = 1; Object.freeze(f); f.y = 2; delete f.y; [f.y, Object.isExtensible(function () {})].join()",
       "1,true"},
      // Object.assign copies own enumerable properties only: a frozen or
      // sealed source leaves the target open (a chart library assigns its
      // frozen namespaces onto its class, then adds members).
      {"'use strict'; class T {} Object.assign(T, Object.freeze({ a: 1 }), Object.seal({ b: 2 })); T.c = 3; var o = Object.assign({}, Object.freeze(Object.defineProperty({ x: 1 }, 'h', { value: 2 }))); o.y = 4; [T.a, T.b, T.c, Object.isFrozen(T), Object.keys(o)].join()",
       "1,2,3,false,x,y"},
      {"var log = []; function* g() { try { var i = 0; while (true) yield i++ } finally { log.push('closed') } } var [x, y] = g(); [x, y, log].join()",
       "0,1,closed"},
      {"var log = []; function* g() { try { var i = 0; while (true) yield i++ } finally { log.push('closed') } } var x; [x] = g(); [x, log].join()",
       "0,closed"},
      {"var log = []; function* g() { try { yield 1 } finally { log.push('closed') } } var [a, b] = g(); [a, b, log.length].join()",
       "1,,1"},
      {"var seen = []; var it = { [Symbol.iterator]() { return { next() { seen.push('n'); return { value: 1, done: false } }, return() { seen.push('r'); return {} } } } }; var [a] = it; seen.join()",
       "n,r"},
      {"var seen = []; var it = { [Symbol.iterator]() { return { next() { seen.push('n'); return { value: 1, done: false } }, return() { seen.push('r'); return {} } } } }; var [a, , c] = it; seen.join()",
       "n,n,n,r"},
      {"var seen = []; var it = { [Symbol.iterator]() { return { next() { seen.push('n'); return { value: 1, done: false } } } } }; function h([p, q]) { return p + q } [h(it), seen.join()].join()",
       "2,n,n"},
      {"function* g() { yield 1; yield 2; yield 3 } var [a, ...r] = g(); [a, r.join('-')].join()",
       "1,2-3"},
  };
  // The hand-written iterators report done: false on each step, so reading to exhaustion would not
  // end. A hole in the pattern still takes a step, giving n,n,n,r for [a, , c], and an iterator
  // without a return method is simply left. When the second read finishes the one-value generator,
  // its finally block has already run, so the log holds one entry. A rest element drains the
  // iterator.
  expect_results(cases);
}

}  // namespace
