// Calls and array-likes as the libraries pages are built with use them:
// Function.prototype.apply and Reflect with array-likes, the array methods on
// array-likes, built-ins as callbacks, the methods of wrapper objects, the
// arguments object and array lengths. Every
// expected value is node's for the same script.
#include "objects_test_util.h"

namespace {

using objects_test::Case;
using objects_test::expect_cases;

// `apply`, `Reflect.apply` and `Reflect.construct` take any array-like argument list;
// a primitive list is a TypeError.
TEST(CallsAndArrayLikes, ApplyTakesArrayLikes) {
  // The length alone decides how many arguments are passed: {length: 3, 0: 1} gives three, the
  // last two undefined, and 2.5 truncates to 2. A null or absent list means no arguments. The
  // length may be inherited, as with the instance of F, whose missing index 1 joins as empty text
  // after the dash. A string is refused although it has a length and indices, because the list
  // must be an object.
  const Case cases[] = {
      {"function c() { return arguments.length } return [c.apply(null, {length: 3, 0: 1}), c.apply(null, {length: 2.5}), c.apply(null), c.apply(null, null), c.apply(null, [1, 2])]",
       "3,2,0,0,2"},
      {"function c() { return [].slice.call(arguments) } return c.apply(null, {length: 2, 0: 'a', 1: 'b'})",
       "a,b"},
      {"return (function () { return Math.max.apply(Math, arguments) })(1, 5, 3)",
       "5"},
      {"var r = [0]; [].push.apply(r, {length: 2, 0: 'a', 1: 'b'}); return r",
       "0,a,b"},
      {"var r = []; r.push.apply(r, (function () { return arguments })(1, 2)); return r.length",
       "2"},
      {"function F() {} F.prototype.length = 2; var o = new F(); o[0] = 'x'; function j() { return [].join.call(arguments, '-') } return j.apply(null, o)",
       "x-"},
      {"try { (function () {}).apply(null, 'ab') } catch (e) { return e.name }",
       "TypeError"},
      {"try { (function () {}).apply(null, 1) } catch (e) { return e.name }",
       "TypeError"},
      {"return [Reflect.apply(Math.max, null, {length: 2, 0: 4, 1: 9}), Reflect.apply(String.prototype.slice, 'abc', [1]), typeof Reflect.apply]",
       "9,bc,function"},
      {"return [Reflect.construct(function (a, b) { this.s = a + b }, {length: 2, 0: 1, 1: 2}).s, Reflect.construct(Date, [0]).getTime()]",
       "3,0"},
  };
  expect_cases(cases);
}

// The array methods on texts, `arguments`, objects with a `length` (own or
// inherited, as jQuery objects have it) and the receivers they refuse. Reading
// leaves the object as it was.
TEST(CallsAndArrayLikes, ArrayMethodsOnArrayLikes) {
  // Holes read as undefined, so join gives x--z, and a receiver without a length, such as 5,
  // counts as empty. Writing methods store an own length: push on an instance of F reads the
  // inherited 0, sets 2 on the instance and leaves F.prototype.length at 0. splice moves 3 down to
  // index 1 and must delete key 2. concat keeps an array-like whole unless
  // Symbol.isConcatSpreadable is set. push on 'ab' throws because a string's length cannot be
  // written, and a Symbol length because it does not convert to a number.
  const Case cases[] = {
      {"return [[].join.call('abc'), [].join.call({length: 3, 0: 'x', 2: 'z'}, '-')]",
       "a,b,c,x--z"},
      {"return [[].slice.call('abc', 1), [].slice.call({length: 2, 0: 1, 1: 2}), [].slice.call({length: '2', 0: 'a', 1: 'b'}), [].slice.call(5).length]",
       "b,c,1,2,a,b,0"},
      {"var o = {}; var n = [].push.call(o, 'a'); return [n, JSON.stringify(o)]",
       "1,{\"0\":\"a\",\"length\":1}"},
      {"function F() {} F.prototype.length = 0; F.prototype.push = [].push; F.prototype.slice = [].slice; var f = new F(); f.push('a', 'b'); return [f.length, f[1], f.slice(1), F.prototype.length, f.hasOwnProperty('length')]",
       "2,b,b,0,true"},
      {"var fn = {length: 0, sort: [].sort}; function init() {} init.prototype = fn; var o = new init(); [].push.apply(o, [3, 1, 2]); o.sort(); return [o.length, o[0], o[2], [].slice.call(o)]",
       "3,1,3,1,2,3"},
      {"return [Array.prototype.map.call('ab', function (x) { return x + x }), Array.prototype.map.call({length: 2, 0: 1, 1: 2}, function (x) { return x * 2 })]",
       "aa,bb,2,4"},
      {"return (function () { var s = 0; Array.prototype.forEach.call(arguments, function (x) { s += x }); return s })(1, 2, 3)",
       "6"},
      {"return [Array.prototype.filter.call({length: 3, 0: 1, 1: 2, 2: 3}, function (x) { return x > 1 }), [].indexOf.call('abc', 'b'), [].includes.call({length: 1, 0: NaN}, NaN), [].reduce.call('abc', function (a, c) { return c + a })]",
       "2,3,1,true,cba"},
      {"var o = {length: 3, 0: 1, 1: 2, 2: 3}; var r = [].splice.call(o, 1, 1); return [r, o.length, o[1], 2 in o]",
       "2,2,3,false"},
      {"var o = {length: 1}; var r = [].concat.call(o, [2]); return [r.length, r[0] === o, r[1]]",
       "2,true,2"},
      {"var o = {length: 2, 0: 'a', 1: 'b'}; o[Symbol.isConcatSpreadable] = true; return [0].concat(o)",
       "0,a,b"},
      {"var o = {length: 3}; [].slice.call(o); [].indexOf.call(o, 1); [].map.call(o, String); return Object.keys(o)",
       "length"},
      {"var out = []; for (var r of [null, undefined]) { try { [].slice.call(r) } catch (e) { out.push(e.name) } } try { [].push.call('ab', 'c') } catch (e) { out.push(e.name) } try { [].indexOf.call({length: Symbol()}, 1) } catch (e) { out.push(e.name) } return out",
       "TypeError,TypeError,TypeError,TypeError"},
  };
  expect_cases(cases);
}

// Built-in functions and constructors handed on as callbacks, and thisArg.
TEST(CallsAndArrayLikes, NativesAsCallbacks) {
  // map passes the element, its index and the array, so a built-in must cope with the extra
  // arguments. parseFloat ignores them, but Array takes all three as elements, which is where the
  // length 3 comes from, not from the value 3. With Function.prototype.call as the callback,
  // thisArg is the function to run and the element becomes its receiver, so 'a' reaches
  // toUpperCase as this. Error and Object are called here without new and must still return
  // objects.
  const Case cases[] = {
      {"return [1, 2].map(String).map(function (x) { return typeof x + x })",
       "string1,string2"},
      {"return [['1', '2.5'].map(Number), [0, 1, '', 2, null, 'a'].filter(Boolean), ['10', '11'].map(Number.parseFloat)]",
       "1,2.5,1,2,a,10,11"},
      {"return [['a', 'b'].map(Function.prototype.call, String.prototype.toUpperCase), [' a ', 'b '].map(Function.prototype.call, String.prototype.trim)]",
       "A,B,a,b"},
      {"return [[1, 2].map(function (x) { return this.k * x }, {k: 3}), [1, 2].some(function (x) { return x === this.v }, {v: 2}), Array.from({length: 2}, function (v, i) { return this.base + i }, {base: 10})]",
       "3,6,true,10,11"},
      {"var e = ['x'].map(Error)[0]; return [e instanceof Error, e.message, [3].map(Array)[0].length, ['q'].map(Object)[0] instanceof Object]",
       "true,x,3,true"},
  };
  expect_cases(cases);
}

// String, Number and Boolean objects have their primitive's methods.
TEST(CallsAndArrayLikes, WrapperObjectMethods) {
  // The methods have to reach the primitive inside the wrapper, whether they are called on the
  // object or borrowed through String.prototype.slice.call. valueOf returns the primitive itself,
  // so typeof gives number, not object. toFixed and toPrecision return strings, which is why 5.0
  // keeps its zero in the expected text.
  const Case cases[] = {
      {"return [new String('xyz').slice(1), new String('abc').charAt(1), Object('abc').charAt(2), new String('a-b').split('-').length, new String('ab').length]",
       "yz,b,c,2,2"},
      {"return [new Number(5).toFixed(1), new Number(3.14159).toPrecision(3), new Boolean(false).valueOf(), new String('q').valueOf(), typeof new Number(2).valueOf()]",
       "5.0,3.14,false,q,number"},
      {"return [new String('abc').toUpperCase(), new String(' x ').trim(), String.prototype.slice.call(new String('abc'), 1), new String('abc').indexOf('c')]",
       "ABC,x,bc,2"},
  };
  expect_cases(cases);
}

// `arguments` in a sloppy function: its callee, and its class for
// Object.prototype.toString; it is no array for Array.isArray.
TEST(CallsAndArrayLikes, ArgumentsObjects) {
  // h has no name of its own in scope to rely on and recurses through arguments.callee: 5 * 4 * 3
  // * 2 * 1 = 120. The last entry of that case is the empty name of an anonymous function, hence
  // the trailing comma. The class depends on the object's kind, not its shape, so {length: 0} is
  // not an arguments object, and slice turns a real one into a true array. An arguments object
  // captured by an inner function keeps the outer function as its callee. Calls with new and
  // generator bodies follow the same rules.
  const Case cases[] = {
      {"function f() { return arguments.callee === f } var h = function (n) { return n <= 1 ? 1 : n * arguments.callee(n - 1) }; return [f(), h(5), (function () { return arguments.callee.name })()]",
       "true,120,"},
      {"function t() { return [Object.prototype.toString.call(arguments), Array.isArray(arguments), Object.prototype.toString.call([].slice.call(arguments)), Array.isArray([].slice.call(arguments))] } return t(1, 2)",
       "[object Arguments],false,[object Array],true"},
      {"var isArgs = function (o) { return Object.prototype.toString.call(o) === '[object Arguments]' }; return [isArgs((function () { return arguments })()), isArgs([]), isArgs({length: 0}), Array.isArray([])]",
       "true,false,false,true"},
      {"return new (function F() { this.c = arguments.callee === F })().c",
       "true"},
      {"function outer() { var a = arguments; return (function () { return a.callee === outer && arguments.callee !== outer })() } return outer(1)",
       "true"},
      {"function* g() { yield Object.prototype.toString.call(arguments); yield arguments.callee === g } var it = g(1); return [it.next().value, it.next().value]",
       "[object Arguments],true"},
  };
  expect_cases(cases);
}

// Array lengths: any whole number below 2^32, for Array(n) and for writes of
// `length`; a length past the longest list takes no memory until an element is
// written. Other lengths are a RangeError.
TEST(CallsAndArrayLikes, ArrayLengths) {
  // The largest length is 2^32 - 1 = 4294967295. A refused write must throw before it changes
  // anything, so the array still has length 1 afterwards. The new value is converted to a number
  // first: '1' is accepted, while 'x' becomes NaN and throws. Growing adds holes, not undefined
  // elements, so 5 in a is false. Shrinking drops what lies beyond: after a.length = 2 the 'x' at
  // index 3 is gone. Array.apply reads two holes as two undefined arguments, giving length 2.
  const Case cases[] = {
      {"return [new Array(1e8).length, new Array(2 ** 32 - 1).length, Array(2 ** 32 - 1).length, new Array(3).length, new Array(0).length]",
       "100000000,4294967295,4294967295,3,0"},
      {"var out = []; for (var n of [2 ** 32, -1, 1.5, NaN, Infinity]) { try { new Array(n); out.push('no error') } catch (e) { out.push(e.name) } } return out",
       "RangeError,RangeError,RangeError,RangeError,RangeError"},
      {"var a = [1, 2]; a.length = 2 ** 32 - 1; return [a.length, a[0], a[5], 1 in a, 5 in a]",
       "4294967295,1,,true,false"},
      {"var out = []; for (var n of [2 ** 32, -1, 1.5, NaN, 'x']) { var a = [1]; try { a.length = n; out.push('no error') } catch (e) { out.push(e.name) } out.push(a.length) } return out",
       "RangeError,1,RangeError,1,RangeError,1,RangeError,1,RangeError,1"},
      {"var a = [1, 2, 3]; a.length = '1'; var b = [1, 2]; b.length = 4; return [a, b.length, b[3], JSON.stringify(b)]",
       "1,4,,[1,2,null,null]"},
      {"var a = new Array(1e9); a[3] = 'x'; var l = a.length; a.length = 2; return [l, a.length, a[3], a[1]]",
       "1000000000,2,,"},
      {"var a = new Array(1e8); a[0] = 1; a[5] = 2; return [a.length, a[0], a[5], a[6], 0 in a, 6 in a]",
       "100000000,1,2,,true,false"},
      {"return [new Array(4).join('-'), new Array(3).fill(7), Array.apply(null, new Array(2)).length]",
       "---,7,7,7,2"},
  };
  expect_cases(cases);
}

// new with spread arguments and with bound functions (Function.prototype.bind
// and bind.apply, as transpiled classes construct); a constructor returning an
// array or a function gives it.
TEST(CallsAndArrayLikes, SpreadAndBoundConstruction) {
  // new on a bound function ignores the bound this but keeps the bound arguments in front: B
  // supplies 10, so new B(5) gives 15, and binding 1 on top gives 10 + 1 = 11. The object is an
  // instance of P, the target. In bind.apply the leading null is the this value and only 'x' and
  // 'y' are arguments. A returned array or function replaces the new object, but N returns the
  // primitive 5, which is dropped, so x is still 1.
  const Case cases[] = {
      {"function F() { this.n = arguments.length; this.a = [].slice.call(arguments).join('') } return [new F(...'abc').a, new F(...[1, 2]).n, new F(...new Set([1, 2, 3])).n, (function () { return new F(...arguments).a })(4, 5)]",
       "abc,2,3,45"},
      {"function P(a, b) { this.s = a + b } var B = P.bind({ignored: 1}, 10); var q = new B(5); return [q.s, q instanceof P, new (B.bind(null, 1))().s]",
       "15,true,11"},
      {"function P(a, b) { this.s = a + b } var C = Function.prototype.bind.apply(P, [null, 'x', 'y']); return [new C().s, new (Date.bind(null, 2020, 5))(3).getDate()]",
       "xy,3"},
      {"return [Math.max(...(function () { return arguments })(1, 9, 3)), String.fromCharCode(...[104, 105]), new Date(...[2020, 0, 2]).getDate()]",
       "9,hi,2"},
      {"function A() { this.x = 1; return [1, 2] } function G() { return function () {} } function N() { this.x = 1; return 5 } return [Array.isArray(new A()), new A().length, typeof new G(), new N().x, Array.isArray(Reflect.construct(A, []))]",
       "true,2,function,1,true"},
  };
  expect_cases(cases);
}

}  // namespace
