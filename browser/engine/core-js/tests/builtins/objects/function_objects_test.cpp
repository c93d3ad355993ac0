// Functions as full objects: prototype links set on them, accessors and
// descriptors defined on them, Object.assign onto and from them, the inherited
// static members and accessors of classes and the helpers that compiled class
// code calls; and the listings (keys, values, entries, spread) of strings and
// of accessors written in object literals. Every expected text is node's
// output for the same script.
#include "objects_test_util.h"

namespace {

using objects_test::Case;
using objects_test::expect_cases;

TEST(FunctionObjects, PrototypeLinksAccessorsAndDescriptors) {
  const Case cases[] = {
      {"function g() {} g.x = 7; function f() { return 3 } Object.setPrototypeOf(f, g); return"
       " JSON.stringify([f.x, Object.getPrototypeOf(f) === g, f.call(null), f.apply(null, []),"
       " f.bind(null)(), f.name, f.length])",
       "[7,true,3,3,3,\"f\",0]"},
      {"function g() {} g.x = 8; function f() {} f.__proto__ = g; g.x = 9; return JSON.stringify([f.x,"
       " f.__proto__ === g, Object.getPrototypeOf(f) === g, f.hasOwnProperty('x')])",
       "[9,true,true,false]"},
      {"var p = {y: 2, get z() { return 'z' + this.name }}; function f() {} Object.setPrototypeOf(f, p);"
       " return JSON.stringify([f.y, f.z, f.name])",
       "[2,\"zf\",\"f\"]"},
      {"function f() {} var n = 0; Object.defineProperty(f, 'y', {get: function () { return ++n },"
       " configurable: true}); return JSON.stringify([f.y, f.y, f['y'], typeof"
       " Object.getOwnPropertyDescriptor(f, 'y').get, Object.keys(f)])",
       "[1,2,3,\"function\",[]]"},
      {"function f() {} var v; Object.defineProperty(f, 'y', {set: function (x) { v = x * 2 }, get:"
       " function () { return v }}); f.y = 4; f['y'] = 5; return JSON.stringify([v, f.y, Object.hasOwn(f,"
       " 'y')])",
       "[10,10,true]"},
      {"function f() {} Object.defineProperty(f, 'k', {value: 1, enumerable: true, writable: true,"
       " configurable: true}); f.j = 2; return JSON.stringify([f.k, Object.keys(f),"
       " Object.getOwnPropertyDescriptor(f, 'j'), Object.getOwnPropertyDescriptor(f, 'nope')])",
       "[1,[\"k\",\"j\"],{\"value\":2,\"writable\":true,\"enumerable\":true,\"configurable\":true},null]"},
      {"function f(a, b) {} return JSON.stringify([Object.getOwnPropertyDescriptor(f, 'name'),"
       " Object.getOwnPropertyDescriptor(f, 'length')])",
       "[{\"value\":\"f\",\"writable\":false,\"enumerable\":false,\"configurable\":true},{\"value\":2,\"writable\":false,\"enumerable\":false,\"configurable\":true}]"},
      {"function f() {} f.prototype.m = 1; return JSON.stringify([Object.keys(f),"
       " Object.getOwnPropertyDescriptor(f, 'prototype').enumerable])",
       "[[],false]"},
  };
  expect_cases(cases);
}

// Members that script stores on the built-in prototypes (Object, Function,
// Array, String, Number) are found on every value of the kind, after the own
// and class-chain members and never through an Object.create(null) object;
// for-in visits them after the own keys, leaving out a built-in function stored
// back (MooTools' `Array.prototype.push = push`).
TEST(FunctionObjects, MembersStoredOnBuiltinPrototypes) {
  const Case cases[] = {
      {"Object.prototype.who = function () { return 'o'; }; function F() {} F.prototype.who = function () {"
       " return 'F'; }; Array.prototype.last = function () { return this[this.length - 1]; };"
       " String.prototype.shout = function () { return this.toUpperCase() + '!'; }; Number.prototype.twice ="
       " function () { return this * 2; }; Function.prototype.arity = function () { return this.length; };"
       " return JSON.stringify([new F().who(), ({}).who(), [].who(), [1, 2].last(), 'hi'.shout(), (4).twice(),"
       " (function (a, b) {}).arity(), typeof Math.max.arity, typeof Array.arity, typeof"
       " Object.create(null).who, ({})['who'](), [1, 2].toString(), String([3, 4])])",
       "[\"F\",\"o\",\"o\",2,\"HI!\",8,2,\"function\",\"function\",\"undefined\",\"o\",\"1,2\",\"3,4\"]"},
      {"Function.prototype.overloadSetter = function () { var self = this; return function (a) { for (var k in"
       " a) self.call(this, k, a[k]); return this; }; }; var put = function (k, v) { this[k] = v;"
       " }.overloadSetter(); var o = {}; put.call(o, {x: 1, y: 2}); delete Function.prototype.overloadSetter;"
       " return JSON.stringify([o, typeof (function () {}).overloadSetter])",
       "[{\"x\":1,\"y\":2},\"undefined\"]"},
      {"Object.prototype.inh = 1; function F() { this.own = 1; } F.prototype.p = 2; var k = []; for (var x in"
       " new F()) k.push(x); Array.prototype.each = function () {}; Array.prototype.push = Array.prototype.push;"
       " var a = []; for (var i in [5]) a.push(i); var n = []; for (var j in Object.create(null)) n.push(j);"
       " var s = []; for (var c in 'ab') s.push(c); var z = 0; for (var q in null) z++; for (var q2 in"
       " undefined) z++; return JSON.stringify([k, a, n, s, z])",
       "[[\"own\",\"p\",\"inh\"],[\"0\",\"each\",\"inh\"],[],[\"0\",\"1\",\"inh\"],0]"},
      // An array as a constructor's prototype (Dojo's NodeList) lends its members and methods.
      {"var NL = function (a) { this.length = a.length; for (var i = 0; i < a.length; i++) this[i] = a[i]; };"
       " NL.prototype = []; NL.prototype.style = function () { return 's' + this.length; }; var x = new NL([1,"
       " 2]); return JSON.stringify([x.style(), typeof x['style'], typeof x.push, x.indexOf(2), x instanceof NL])",
       "[\"s2\",\"function\",\"function\",1,true]"},
  };
  expect_cases(cases);
}

// The source text and name of built-in functions: natives, intrinsics and the
// built-in constructors read as "function NAME() { [native code] }" through
// String, concatenation, their own toString and Function.prototype.toString
// (jQuery's feature tests match /\{\s*\[native code/ on them).
TEST(FunctionObjects, BuiltinSourceTextAndName) {
  const Case cases[] = {
      {"return [String(Math.max), Function.prototype.toString.call(Math.max), Math.max.toString(), String([].map),"
       " String(Array.prototype.push), String(Object), Function.prototype.toString.call(JSON.parse), 'x'.slice +"
       " '', Math.max.name, [].map.name, /\\{\\s*\\[native code\\]\\s*\\}/.test(String(parseInt))].join('|')",
       "function max() { [native code] }|function max() { [native code] }|function max() { [native code] }|"
       "function map() { [native code] }|function push() { [native code] }|function Object() { [native code] }|"
       "function parse() { [native code] }|function slice() { [native code] }|max|map|true"},
  };
  expect_cases(cases);
}

// Static members and accessors that a derived class inherits, and the class
// helpers of compiled code: __proto__ links (_inheritsLoose), defineProperty
// on the constructor (_createClass) and `key in F` before a define
// (_defineProperty); Object.assign onto and from functions.
TEST(FunctionObjects, ClassStaticsAndCompiledClassHelpers) {
  const Case cases[] = {
      {"class A { static m() { return 'm' + this.name } static get g() { return 'g' + this.name } static"
       " set s(v) { this._s = v } } class B extends A {} B.s = 5; return JSON.stringify([B.m(), B.g,"
       " B['g'], Object.getPrototypeOf(B) === A, B._s, Object.hasOwn(B, '_s'), Object.hasOwn(A, '_s'), A.g])",
       "[\"mB\",\"gB\",\"gB\",true,5,true,false,\"gA\"]"},
      {"class A { static get k() { return 1 } } class B extends A { static get k() { return super.k + 1 } }"
       " class C extends B {} return JSON.stringify([A.k, B.k, C.k])",
       "[1,2,2]"},
      {"function _inheritsLoose(s, p) { s.prototype = Object.create(p.prototype); s.prototype.constructor ="
       " s; s.__proto__ = p; } function _defineProperties(t, props) { for (var i = 0; i < props.length;"
       " i++) { var d = props[i]; d.enumerable = d.enumerable || false; d.configurable = true; if ('value'"
       " in d) d.writable = true; Object.defineProperty(t, d.key, d); } } function _createClass(C, pp, sp)"
       " { if (pp) _defineProperties(C.prototype, pp); if (sp) _defineProperties(C, sp); return C; } var A"
       " = function () { function A() { this.a = 1 } A.prototype.hi = function () { return 'hi' + this.a };"
       " A.stat = function () { return 'stat' }; _createClass(A, null, [{key: 'VERSION', get: function () {"
       " return '4.6' }}, {key: 'Default', get: function () { return {x: 1} }}]); return A }(); var B ="
       " function (_A) { _inheritsLoose(B, _A); function B() { var t = _A.call(this) || this; t.b = 2;"
       " return t } return B }(A); var b = new B(); return JSON.stringify([b.hi(), b.b, B.VERSION,"
       " B.Default.x, B.stat(), A.VERSION, Object.getPrototypeOf(B) === A, Object.keys(A)])",
       "[\"hi1\",2,\"4.6\",1,\"stat\",\"4.6\",true,[\"stat\"]]"},
      {"function _defineProperty(obj, key, value) { if (key in obj) { Object.defineProperty(obj, key,"
       " {value: value, enumerable: true, configurable: true, writable: true}) } else { obj[key] = value }"
       " return obj } function F() {} _defineProperty(F, 'NAME', 'n'); _defineProperty(F, 'NAME', 'm');"
       " return JSON.stringify([F.NAME, Object.keys(F)])",
       "[\"m\",[\"NAME\"]]"},
      {"function f() {} Object.assign(f, {a: 1, b: 2}, null, {b: 3}); return JSON.stringify([f.a, f.b,"
       " Object.keys(f), typeof f])",
       "[1,3,[\"a\",\"b\"],\"function\"]"},
      {"function f() {} f.a = 1; f.prototype.p = 2; return JSON.stringify([Object.assign({}, f),"
       " Object.assign({z: 0}, f, {b: 2})])",
       "[{\"a\":1},{\"z\":0,\"a\":1,\"b\":2}]"},
  };
  expect_cases(cases);
}

// A function's own name and length (script functions, natives, intrinsics,
// bound functions and built-in constructors): read-only, not enumerable,
// deletable (Function.prototype's "" and 0 show through) and definable again;
// the standard lengths of the built-ins; the names that object-literal keys,
// accessors and assignments give anonymous functions.
TEST(FunctionObjects, OwnNameAndLength) {
  const Case cases[] = {
      {"function f(a, b, ...c) {} var d = Object.getOwnPropertyDescriptor; return "
       "JSON.stringify([Object.hasOwn(f, 'name'), f.hasOwnProperty('length'), "
       "Object.getOwnPropertyNames(f).slice(0, 2), d(f, 'length'), (f.name = 'x', f.length = 9, [f.name, "
       "f.length]), delete f.name, delete f.length, Object.hasOwn(f, 'name'), Object.hasOwn(f, 'length'), "
       "f.name, f.length, d(f, 'name')])",
       "[true,true,[\"length\",\"name\"],{\"value\":2,\"writable\":false,\"enumerable\":false,\"configurable\":true},[\"f\",2],true,true,false,false,\"\",0,null]"},
      {"function f() {} delete f.name; Object.defineProperty(f, 'name', {value: 'g', configurable: true}); "
       "var a = [f.name, Object.hasOwn(f, 'name')]; f.name = 'h'; return JSON.stringify(a.concat([f.name, "
       "delete f.name, f.name]))",
       "[\"g\",true,\"g\",true,\"\"]"},
      {"var m = Math.max, d = Object.getOwnPropertyDescriptor(m, 'length'); return JSON.stringify([m.length, "
       "m.name, d, Object.getOwnPropertyNames(m), Reflect.ownKeys([].map), delete m.name, Object.hasOwn(m, "
       "'name'), Math.max.name, Object.hasOwn(m, 'length')])",
       "[2,\"max\",{\"value\":2,\"writable\":false,\"enumerable\":false,\"configurable\":true},[\"length\",\"name\"],[\"length\",\"name\"],true,false,\"\",true]"},
      {"return JSON.stringify([[].push.length, [].map.length, [].reduce.length, 'x'.slice.length, "
       "'x'.padStart.length, parseInt.length, JSON.stringify.length, Object.defineProperty.length, "
       "Date.UTC.length, Math.atan2.length, Function.prototype.call.length, Function.prototype.apply.length, "
       "Array.length, Date.length, Promise.length, Map.length, Object.hasOwn(Array, 'length'), "
       "Object.getOwnPropertyDescriptor(Date, 'length')])",
       "[1,1,1,2,1,2,3,3,7,2,1,2,1,7,1,0,true,{\"value\":7,\"writable\":false,\"enumerable\":false,\"configurable\":true}]"},
      {"function f(a, b, c) {} var b = f.bind(null, 1), b2 = b.bind(null, 2, 3, 4); return "
       "JSON.stringify([b.name, b.length, b2.name, b2.length, Object.getOwnPropertyDescriptor(b, 'name'), "
       "Object.keys(b), (function () {}).bind().name])",
       "[\"bound f\",2,\"bound bound f\",0,{\"value\":\"bound "
       "f\",\"writable\":false,\"enumerable\":false,\"configurable\":true},[],\"bound \"]"},
      {"var o = {m() {}, n: function () {}, a: () => 1, get x() { return 1 }, set x(v) {}, g: function* () "
       "{}}, d = Object.getOwnPropertyDescriptor(o, 'x'); var h; h = function () {}; return "
       "JSON.stringify([o.m.name, o.n.name, o.a.name, o.g.name, d.get.name, d.set.name, h.name, (function () "
       "{}).name])",
       "[\"m\",\"n\",\"a\",\"g\",\"get x\",\"set x\",\"h\",\"\"]"},
  };
  expect_cases(cases);
}

// The accessors of the built-in prototypes, as Object.getOwnPropertyDescriptor
// hands them out: a getter that answers for a receiver of its kind and throws a
// TypeError for any other, no setter except Object.prototype.__proto__'s.
TEST(FunctionObjects, BuiltinAccessorDescriptors) {
  const Case cases[] = {
      {"var d = Object.getOwnPropertyDescriptor(Map.prototype, 'size'); return JSON.stringify([typeof d.get, "
       "d.set, d.enumerable, d.configurable, d.get.name, d.get.call(new Map([[1, 2]])), "
       "Object.hasOwn(Map.prototype, 'size')]) + (function () { try { d.get.call({}); return ' no error' } "
       "catch (e) { return ' ' + e.name } })()",
       "[\"function\",null,false,true,\"get size\",1,true] TypeError"},
      {"var p = RegExp.prototype, g = function (k) { return Object.getOwnPropertyDescriptor(p, k).get }; "
       "return JSON.stringify([g('flags').call(/a/gi), g('global').call(/a/g), g('source').call(/a+b/), "
       "g('source').call(p), g('global').call(p), g('flags').name, g('sticky').call(/x/y)]) + (function () { "
       "try { g('global').call(3); return ' no error' } catch (e) { return ' ' + e.name } })()",
       "[\"gi\",true,\"a+b\",\"(?:)\",null,\"get flags\",true] TypeError"},
      {"var g = function (o, k) { return Object.getOwnPropertyDescriptor(o, k).get }, ta = "
       "Object.getPrototypeOf(Int8Array.prototype); return JSON.stringify([g(ArrayBuffer.prototype, "
       "'byteLength').call(new ArrayBuffer(6)), g(ta, 'length').call(new Uint16Array(3)), g(ta, "
       "'byteLength').call(new Uint16Array(3)), g(DataView.prototype, 'byteOffset').call(new DataView(new "
       "ArrayBuffer(4), 1)), g(Symbol.prototype, 'description').call(Symbol('s')), g(Set.prototype, "
       "'size').call(new Set([1, 1, 2]))]) + (function () { try { g(ta, 'length').call([]); return ' no "
       "error' } catch (e) { return ' ' + e.name } })()",
       "[6,3,6,1,\"s\",2] TypeError"},
      {"var d = Object.getOwnPropertyDescriptor(Object.prototype, '__proto__'), o = {}, p = {q: 1}; "
       "d.set.call(o, p); return JSON.stringify([typeof d.get, typeof d.set, d.get.call(o) === p, o.q, "
       "d.get.call([]) === Array.prototype, d.enumerable, d.configurable])",
       "[\"function\",\"function\",true,1,true,false,true]"},
  };
  expect_cases(cases);
}

// A string lists its characters; an accessor of an object literal is
// enumerable, so it is listed with its getter's result (undefined for a setter
// alone) and a spread copies that result, not the accessor.
TEST(ObjectListings, StringsAndLiteralAccessors) {
  const Case cases[] = {
      {"return JSON.stringify([Object.keys('abc'), Object.values('abc'), Object.entries('ab'),"
       " Object.keys(''), Object.values('hé')])",
       "[[\"0\",\"1\",\"2\"],[\"a\",\"b\",\"c\"],[[\"0\",\"a\"],[\"1\",\"b\"]],[],[\"h\",\"é\"]]"},
      {"var o = {get a() { return 1 }, b: 2, set c(v) {}, get d() { return this.b * 2 }, set d(v) {}};"
       " return JSON.stringify([Object.keys(o), Object.values(o), Object.entries(o), JSON.stringify(o)])",
       "[[\"a\",\"b\",\"c\",\"d\"],[1,2,null,4],[[\"a\",1],[\"b\",2],[\"c\",null],[\"d\",4]],\"{\\\"a\\\":1,\\\"b\\\":2,\\\"d\\\":4}\"]"},
      {"var n = 0; var o = {get a() { return ++n }, b: 2}; var c = {...o}; return JSON.stringify([c.a, c.a,"
       " n, 'get' in Object.getOwnPropertyDescriptor(c, 'a'), Object.getOwnPropertyDescriptor(o,"
       " 'a').enumerable])",
       "[1,1,1,false,true]"},
      {"var o = {get a() { return 1 }}; var r = []; for (var k in o) r.push(k); return JSON.stringify([r,"
       " o.propertyIsEnumerable('a'), Object.assign({}, {get x() { return 5 }}).x])",
       "[[\"a\"],true,5]"},
      {"var o = {}; Object.defineProperty(o, 'h', {get: function () { return 1 }}); return"
       " JSON.stringify([Object.keys(o), Object.values({...o}), Object.getOwnPropertyDescriptor(o,"
       " 'h').enumerable])",
       "[[],[],false]"},
  };
  expect_cases(cases);
}

}  // namespace
