// Property reads and writes with getters, setters and proxy traps, the member
// cache, the operators' conversions that run script, iteration, literals,
// instanceof and in. The property tables run once with the member cache and once
// more in a child process with TOLVAR_NO_IC set: the results must be the same.
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "../core/interp_test_util.h"
#include "core_js/interp/exec.h"
#include "core_js/builtins/member_access.h"
#include "core_js/builtins/iterators.h"

namespace {

using namespace interp_test;
using core_js::vm::get_index;

// Each row pairs a script with the text of its last expression's value. An error that escapes the
// script shows as "Uncaught " and its text, so rows that test a thrown value catch it and end with
// r. An array shows as its joined elements, with undefined as empty text: "2,2," is two reads of 2
// and one that found nothing.
TEST(PropTables, Reads) {
  // The loops repeat one read site, so a later turn can meet what an earlier turn cached. In the
  // getter row, os[0].x gives 1, then os[1] gains __get_x before it is read, so the second turn
  // must give g and not its stored 2. A literal is split before a letter such as b because a C++
  // \x escape would take that hex digit as part of its number.
  const EvalCase cases[] = {
      {"undefined.x", "Uncaught TypeError: Cannot read properties of undefined (reading 'x')"},
      {"null[0]", "Uncaught TypeError: Cannot read properties of null (reading '0')"},
      {"var o = { get x() { return 42 } }; o.x", "42"},
      {"var o = { get x() { return this.y }, y: 7 }; o.x + o['x']", "14"},
      {"var o = { get x() { throw 'g' } }; var r; try { o.x } catch (e) { r = 'caught ' + e } r", "caught g"},
      {"var p = {x: 5}; var o = {__proto__: p, x: undefined}; o.x", "5"},
      {"var p = {toString: function () { return 'P' }}; var o = {__proto__: p}; o.toString()", "P"},
      {"var o = {toString: function () { return 'own' }}; o.toString()", "own"},
      {"class C { constructor() { this.v = 3 } get dbl() { return this.v * 2 } } new C().dbl", "6"},
      {"function P() {} var p = new P(); p.constructor === P", "true"},
      {"[1, 2, 3]['1'] + [1, 2, 3][1]", "4"},
      {"[5][''] + [6][false] + [7][null]", "18"},
      {"[1, 2, 3]['0x2'] + [1, 2, 3][' 1 ']", "5"},
      {"[1, 2][true]", "2"},
      {"'a\xF0\x9F\x98\x80" "b'[1] === '\xF0\x9F\x98\x80" "'", "false"},  // index 1 is the high surrogate
      {"'abc'[3]", "undefined"},
      {"var a = [1]; [a[-1], a[1.5]]", ","},
      // A cached read after a delete misses.
      {"var o = {a: 1, b: 2}; var r = []; for (var i = 0; i < 3; i++) { r[r.length] = o.b; if (i == 1) delete o.b } r",
       "2,2,"},
      // Cached reads of objects that gain a getter take the full path.
      {"var os = [{x: 1}, {x: 2}]; var r = []; for (var i = 0; i < 2; i++) { r[r.length] = os[i].x;"
       " os[1].__get_x = function () { return 'g' } } r", "1,g"},
      // A hit on undefined is a miss: the prototype value shows through.
      {"var p = {x: 9}; var o = {x: 1, __proto__: p}; var r = []; for (var i = 0; i < 3; i++) { r[r.length] = o.x;"
       " o.x = undefined } r", "1,9,9"},
  };
  expect_results(cases);
}

// The fast paths of member reads and writes give what the general lookup gives:
// index reads of long strings in any order, methods found on the prototype
// chain after it changes, accessors on the chain, and writes to instances.
TEST(PropTables, FastPathsMatchTheGeneralLookup) {
  // The first string is 30 times a, é, €, so 90 units long. Index j is a at j % 3 == 0, é at 1 and
  // € at 2: reads 88 to 91 give é, € and twice undefined, which join drops, and 89, 87, 85 then
  // give €, a, é. Reading forwards and then backwards guards against a stored position that only
  // works in rising order. In the second row s[99] is letter 99 % 26 = 21, a v, and t has 10 * 2 +
  // 30 * 3 = 110 units, so t[200] is empty.
  const EvalCase cases[] = {
      {"var s = ''; for (var i = 0; i < 30; i++) s += 'a\\u00e9\\u20ac'; var r = [];"
       " for (var j = 88; j < 92; j++) r[r.length] = s[j]; for (var k = 89; k >= 84; k -= 2) r[r.length] = s[k];"
       " r.join('')",
       "\xC3\xA9\xE2\x82\xAC\xE2\x82\xAC" "a\xC3\xA9"},
      {"var s = ''; for (var i = 0; i < 100; i++) s += String.fromCharCode(97 + i % 26); var t = '';"
       " for (var i = 0; i < 40; i++) t += '\\u00e9' + i; [s[99], s[100], s[0], t[1], s[25], t[3], t[200]].join('|')",
       "v||a|0|z|1|"},
      {"function P() {} P.prototype.m = function () { return 'p' }; var o = new P(); var r = [];"
       " for (var i = 0; i < 3; i++) { r[r.length] = o.m(); if (i == 0) P.prototype.m = function () { return 'q' };"
       " if (i == 1) o.m = function () { return 'own' } } r.join()",
       "p,q,own"},
      {"function A() {} A.prototype.f = function () { return 'a' }; function B() {}"
       " B.prototype = Object.create(A.prototype); var b = new B(); var r = [b.f()];"
       " Object.defineProperty(B.prototype, 'f', { get: function () { return function () { return 'getter' } } });"
       " r[1] = b.f(); r.join()",
       "a,getter"},
      {"function C() {} C.prototype.v = 5; C.prototype.g = 'text'; var c = new C();"
       " [c.v, c.g, typeof c.constructor, c.constructor === C].join()",
       "5,text,function,true"},
      {"function S() { this.a = 1 } Object.defineProperty(S.prototype, 'b', { set: function (v) { this.seen = v } });"
       " var s = new S(); s.b = 7; s.a = 2; [s.a, s.seen, Object.keys(s).join('+')].join()",
       "2,7,a+seen"},
      {"function F() { this.x = 1 } var f = new F(); Object.freeze(f); f.x = 2; f.y = 3; [f.x, f.y].join()", "1,"},
  };
  expect_results(cases);
}

TEST(PropTables, Writes) {
  // Keys such as __frozen__, __sealed__ and __nonwritable_a mark the object that holds them. The
  // loop sets __frozen__ after the write of 1, so the same write site, which has already stored
  // twice, must refuse the 2. A sealed object still takes new values for its keys but no new key,
  // hence "2,". The largest array length is 4294967295, and 4294967296 is a RangeError, as are a
  // negative, fractional or non-numeric length.
  const EvalCase cases[] = {
      {"null.x = 1", "Uncaught TypeError: Cannot set properties of null (setting 'x')"},
      {"undefined[2] = 1", "Uncaught TypeError: Cannot set properties of undefined (setting '2')"},
      {"var o = { set y(v) { this.z = v * 2 } }; o.y = 5; o.z", "10"},
      {"var o = { set y(v) { return 99 } }; (o.y = 5)", "5"},
      {"var o = { set y(v) { throw 's' } }; var r; try { o.y = 1 } catch (e) { r = e } r", "s"},
      {"class C { constructor() { this.v = 3 } set v2(x) { this.v = x } } var c = new C(); c.v2 = 10; c.v", "10"},
      {"var o = {a: 1, __frozen__: true}; var r = (o.a = 2); [r, o.a, delete o.a]", "2,1,false"},
      {"var o = {a: 1}; for (var i = 0; i < 3; i++) { o.a = i; if (i == 1) o.__frozen__ = true } o.a", "1"},
      {"var o = {a: 1, __sealed__: true}; o.a = 2; o.b = 3; [o.a, o.b]", "2,"},
      {"var o = {a: 1, __nonwritable_a: true}; o.a = 2; o.a", "1"},
      {"var o = {a: 1, __frozen__: true}; o['a'] = 2; o.a", "1"},
      // A computed write runs an own setter too (as node).
      {"var o = { set y(v) { throw 's' } }; var r; try { o['y'] = 3 } catch (e) { r = e } [r, o.y]", "s,"},
      {"var s = Symbol('k'); var p = { get [s]() { return this.v }, set [s](x) { this.v = x * 2 } }; p[s] = 4;"
       " var k = 'w'; var q = { set [k](x) { this.u = x } }; q[k] = 1;"
       " class C { static get [s]() { return 'st' } set [s](x) { this.z = x } } var c = new C(); c[s] = 5;"
       " [p[s], p.v, q.u, C[s], c.z]",
       "8,8,1,st,5"},
      {"var a = [1, 2, 3, 4, 5]; a.length = 2; a", "1,2"},
      {"var a = [1, 2]; try { a.length = -1 } catch (e) {} try { a.length = 1.5 } catch (e) {} a.length", "2"},
      {"var a = [1, 2]; a.length = 'x'", "Uncaught RangeError: Invalid array length"},
      {"var a = []; a[5] = 1; [a.length, a[0]]", "6,"},
      {"var a = [1, 2, 3]; delete a[1]; [a.length, a[1]]", "3,"},
      {"var a = []; a[1e9] = 1", "Uncaught RangeError: Invalid array length"},
      {"var a = []; a.length = 4294967295; a.length", "4294967295"},
      {"var a = []; a.length = 4294967296", "Uncaught RangeError: Invalid array length"},
      // lastIndex keeps the value written (node); the search starts from its index.
      {"var re = /a/g; re.lastIndex = -3; var x = re.lastIndex; re.lastIndex = 2.9; [x, re.lastIndex]", "-3,2.9"},
      {"var re = /a/g; re.lastIndex = 1.9; [re.exec('aaa').index, re.lastIndex]", "1,2"},
  };
  expect_results(cases);
}

// An operand that is an object becomes a primitive by script: valueOf is asked first for
// arithmetic, toString next if that gave an object, and a TypeError follows if both did. A member
// named '@@toPrimitive' goes before both and receives the hint, "default" for binary + and
// "number" for unary +, which is why the unary row turns the text "number" into NaN.
TEST(PropTables, Operators) {
  // In a - b the left operand is converted first and its throw ends the expression, so the log
  // holds only a. Comparing o == o needs no conversion, as both sides are the same object, and n
  // stays 0. The BigInt rows sit on the edge of the size limit: 1n << 1048575n has exactly 1048576
  // bits and is allowed, doubling it is refused, and shifting it right by 1048570 leaves 1 << 5,
  // which is 32. The quotient of -(2n ** 127n) by -1n is one more than a signed 128-bit integer
  // holds.
  const EvalCase cases[] = {
      {"1 + '2'", "12"},
      {"'3' * '4'", "12"},
      {"[1] + 1", "11"},
      {"({valueOf: function () { return 5 }}) + 1", "6"},
      {"({toString: function () { return 'S' }}) + '!'", "S!"},
      {"({valueOf: function () { return {} }, toString: function () { return '7' }}) * 1", "7"},
      {"({valueOf: function () { return {} }, toString: function () { return {} }}) * 1",
       "Uncaught TypeError: Cannot convert object to primitive value"},
      {"({'@@toPrimitive': 1}) + 1", "Uncaught TypeError: Symbol.toPrimitive is not a function"},
      {"({'@@toPrimitive': function (h) { return h }}) + ''", "default"},
      {"+({'@@toPrimitive': function (h) { return h }})", "NaN"},
      {"({'@@toPrimitive': function () { return {} }}) + 1",
       "Uncaught TypeError: Cannot convert object to primitive value"},
      {"var o = {__proto__: null}; [o + '', o * 1]", "[object Object],NaN"},
      {"({valueOf: function () { throw 'v' }}) + 1", "Uncaught v"},
      {"var log = []; var a = {valueOf: function () { log[log.length] = 'a'; throw 'x' }};"
       " var b = {valueOf: function () { log[log.length] = 'b'; return 1 }}; try { a - b } catch (e) {} log", "a"},
      {"({valueOf: function () { return 2 }}) == 2", "true"},
      {"var n = 0; var o = {valueOf: function () { n++; return 1 }}; o == o; n", "0"},
      {"+({valueOf: function () { return '3' }})", "3"},
      {"+[]", "0"},
      {"1n + 1", "Uncaught TypeError: Cannot mix BigInt and other types, use explicit conversions"},
      {"1 - 1n", "Uncaught TypeError: Cannot mix BigInt and other types, use explicit conversions"},
      {"1n >>> 1n", "Uncaught TypeError: Cannot mix BigInt and other types, use explicit conversions"},
      {"1n + 'x'", "1x"},
      {"1n < 2", "true"},
      {"+1n", "Uncaught TypeError: Cannot convert a BigInt value to a number"},
      {"-1n", "-1"},
      {"~1n", "-2"},
      // BigInts in any size, and the RangeErrors of their operators.
      {"String(2n ** 200n)", "1606938044258990275541962092341162602522202993782792835301376"},
      {"String(-(2n ** 127n) / -1n)", "170141183460469231731687303715884105728"},
      {"String(-0x1000000000000000000000000000000000000000n)", "-91343852333181432387730302044767688728495783936"},
      {"5n / 0n", "Uncaught RangeError: Division by zero"},
      {"5n % 0n", "Uncaught RangeError: Division by zero"},
      {"2n ** -1n", "Uncaught RangeError: Exponent must be non-negative"},
      {"1n << 1048576n", "Uncaught RangeError: Maximum BigInt size exceeded (the limit is 1048576 bits)"},
      {"(1n << 1048575n) * 2n", "Uncaught RangeError: Maximum BigInt size exceeded (the limit is 1048576 bits)"},
      {"String((1n << 1048575n) >> 1048570n)", "32"},
      {"[~NaN, ~Infinity, ~0, ~4294967296, ~-1]", "-1,-1,-1,-1,0"},
      {"[NaN < 1, NaN >= 1, NaN == NaN, NaN != NaN, 0 === -0]", "false,false,false,true,true"},
      // An array met again while its text is made contributes "".
      {"var a = [1]; a[1] = a; '' + a", "1,"},
      // typeof follows at most 64 proxy links.
      {"var p = function () {}; for (var i = 0; i < 64; i++) p = {__proxy_target__: p}; typeof p", "function"},
      {"var p = function () {}; for (var i = 0; i < 65; i++) p = {__proxy_target__: p}; typeof p", "object"},
      {"var p = {}; p.__proxy_target__ = p; typeof p", "object"},
      {"[typeof null, typeof 1n, typeof function () {}, typeof {__call__: 1}, typeof {__proxy_target__: function () {}}]",
       "object,bigint,function,function,function"},
  };
  expect_results(cases);
}

// x++, x--, ++x and --x convert with ToNumeric: a string or an object with
// valueOf counts as its number (never concatenated), a BigInt stays a BigInt,
// and the value of a postfix update is the converted old value. A variable's
// valueOf runs once. Expected texts are node's.
TEST(PropTables, UpdateOperatorsConvertToNumeric) {
  // JSON.stringify is used to tell the number 5 from the string "5". It also writes NaN as null
  // and -0 as 0, so the nulls in the row of odd operands are the NaN of undefined++ and of 'x'++,
  // and the -0 row needs Object.is to see the sign of the old value. In the member row o.a goes
  // from '5' to 6 to 7 and o.b from '7' to 6 to 7, while r keeps the converted old value 5.
  const EvalCase cases[] = {
      {"(function () { var x = '5'; var a = x++; var y = '5'; var b = y--; var z = '5'; var c = ++z; var w"
       " = '5'; var d = --w; return JSON.stringify([a, typeof a, x, b, y, c, typeof c, d, w]) })()",
       "[5,\"number\",6,5,4,6,\"number\",4,4]"},
      {"(function () { var o = {valueOf: function () { return 10 }}; var a = o++; var p = {valueOf:"
       " function () { return 10 }}; var b = --p; return JSON.stringify([a, o, b, p]) })()",
       "[10,11,9,9]"},
      {"(function () { var x = 5n; var a = x++; var y = 5n; --y; var z = -1n; z++; return [String(a),"
       " String(x), String(y), typeof x, String(z), typeof a].join() })()",
       "5,6,4,bigint,0,bigint"},
      {"(function () { var o = {a: '5', b: '7'}; var r = o.a++; o.b--; var k = 'a'; o[k]++; var s ="
       " ++o['b']; return JSON.stringify([r, o.a, o.b, s]) })()",
       "[5,7,7,7]"},
      {"(function () { var o = {a: 5n}; o.a++; var p = [1n]; p[0]--; return [String(o.a), typeof o.a,"
       " String(p[0])].join() })()",
       "6,bigint,0"},
      {"(function () { var u; u++; var n = null; n++; var t = true; t++; var s = ''; s--; var q = 'x'; var"
       " r = q++; return JSON.stringify([u, n, t, s, q, r]) })()",
       "[null,1,2,-1,null,null]"},
      {"(function () { var z = -0; var a = z++; var m = -0; var b = m--; return"
       " JSON.stringify([Object.is(a, -0), z, b, m]) })()",
       "[true,1,0,-1]"},
      {"(function () { var calls = 0; var o = {valueOf: function () { calls++; return 1 }}; o++; return"
       " calls })()",
       "1"},
      {"(function () { var s = Symbol('s'); try { s++ } catch (e) { return e.name } })()",
       "TypeError"},
      {"(function () { var i = 0, t = 0; for (var j = 0; j < 5; j++) t += i++; return [i, t, j].join() })()",
       "5,10,5"},
  };
  expect_results(cases);
}

// These rows use objects with an '@@iterator' member as iterables, and check spread and for-of
// alongside array and object literals. A throw from next must reach the script's catch with its
// own value, so the row with next throwing 'n' ends in n and not in a partly filled array.
TEST(PropTables, IterationAndLiterals) {
  // The object {value: i, done: i++ >= 3} reads i before raising it, so the values are 0, 1, 2 and
  // the fourth step, with i at 3, is done. An iterator that never reports done is cut off at
  // 1000000 items, which lets that row end. In an object literal the later entry wins, so the
  // place of the spread decides between 2 and 1. Spreading runs an enumerable getter with the
  // source as this: a + 1 gives 2.
  const EvalCase cases[] = {
      {"var it = {'@@iterator': function () { var i = 0; return {next: function () {"
       " return {value: i, done: i++ >= 3} }} }}; [...it]", "0,1,2"},
      {"var it = {'@@iterator': function () { var i = 0; return {next: function () {"
       " return {value: i, done: i++ >= 3} }} }}; var s = 0; for (var x of it) s += x; s", "3"},
      {"var it = {'@@iterator': function () { return {next: function () { throw 'n' }} }};"
       " var r; try { [0, ...it] } catch (e) { r = e } r", "n"},
      {"var n = 0; var it = {'@@iterator': function () { return this }, next: function () { n++;"
       " if (n == 2) this.next = 5; return {value: n, done: false} }}; [...it]", "1,2"},
      {"var it = {'@@iterator': function () { return {next: function () { return {value: 1} }} }};"
       " [...it].length", "1000000"},
      {"var o = {next: function () { return {done: true} }}; [...o].length", "0"},
      {"[...'ab', ...[1, 2]]", "a,b,1,2"},
      {"[0, ...[1, 2], 3].length", "4"},
      {"var p = {z: 1}; var o = {__proto__: p}; o.z", "1"},
      {"var p = {z: 1}; var o = {['__proto__']: p}; o.z", "1"},
      {"var k = {toString: function () { throw 'no' }}; var o = {[k]: 1}; o['[object Object]']", "1"},
      {"({[1]: 'one'})['1']", "one"},
      {"var o = {a: 1, ...{a: 2}}; o.a", "2"},
      {"var o = {...{a: 2}, a: 1}; o.a", "1"},
      {"var s = {a: 1, __get_b: function () { return this.a + 1 }, __enum_b: true}; var o = {...s}; o.b", "2"},
      {"var s = {__get_b: function () { throw 'e' }, __enum_b: true}; var r; try { ({...s}) } catch (e) { r = e } r",
       "e"},
  };
  expect_results(cases);
}

// instanceof is answered by comparing prototype objects along the chain, not by which function
// made the instance, and the rows share or separate prototypes to show it. A script
// '@@hasInstance' decides instead when the right side has one; its result counts by truth, so
// returning 1 gives true, and what it throws goes to the script.
TEST(PropTables, InstanceofAndIn) {
  // In the row of shared prototypes C.prototype is the very object A.prototype, so A and C accept
  // each other's instances. B.prototype is a new object one link below A.prototype, so a B is an A
  // but an A is not a B. For in, a key with the value undefined is present, and an accessor counts
  // even if it only has a setter. A proxy without a has trap passes the question on to its target;
  // with one, the trap's answer stands.
  const EvalCase cases[] = {
      {"function A() {} var a = new A(); [a instanceof A, {} instanceof A, 5 instanceof A]", "true,false,false"},
      // Two closures of one definition have prototypes of their own (node: false).
      {"function mk() { return function () {} } var F = mk(), G = mk(); new F() instanceof G", "false"},
      // A shared prototype object counts, whoever made the instance (jQuery's init.prototype = jQuery.fn);
      // the expected values are node's.
      {"var J = function (s) { return new J.fn.init(s) }; J.fn = J.prototype = {}; var init = J.fn.init ="
       " function () { return this }; init.prototype = J.fn; function A() {} function B() {} B.prototype ="
       " Object.create(A.prototype); var C = function () {}; C.prototype = A.prototype; [J() instanceof J,"
       " new B() instanceof A, new C() instanceof A, new A() instanceof C, Object.create(J.prototype) instanceof J,"
       " Object.create(null) instanceof A, new A() instanceof B]",
       "true,true,true,true,true,false,false"},
      {"function B() {} function A() {} var a = new A(); a.__ctorchain__ = [B]; a instanceof B", "true"},
      {"var e = new RangeError('r'); [e instanceof RangeError, e instanceof Error, e instanceof TypeError]",
       "true,true,false"},
      {"var H = {'@@hasInstance': function (v) { return 1 }}; 5 instanceof H", "true"},
      {"var H = {'@@hasInstance': function (v) { throw 'h' }}; var r; try { 5 instanceof H } catch (e) { r = e } r",
       "h"},
      {"[1 instanceof 5, 1 instanceof {}]", "false,false"},
      {"[{__mapdata__: []} instanceof {__brand__: 'Map'}, {__mapdata__: []} instanceof {__brand__: 'Set'}]",
       "true,false"},
      {"({__ta: 'Uint8Array'}) instanceof {__brand__: 'Uint8Array'}", "true"},
      {"[[] instanceof {__brand__: 'Array'}, /a/ instanceof {__brand__: 'RegExp'}]", "true,true"},
      {"['length' in [], 0 in [], 1 in [1, 2], '01' in [1, 2], 2 in [1, 2]]", "true,false,true,true,false"},
      {"['x' in {x: undefined}, 'toString' in {}, 'y' in {}]", "true,true,false"},
      {"function P() {} P.prototype.m = 1; 'm' in new P()", "true"},
      // A prototype that inherits another's, Object.create and setPrototypeOf: the chain is walked.
      {"function B() {} function D() {} D.prototype = Object.create(B.prototype); var d = new D();"
       " [d instanceof D, d instanceof B, Object.create(D.prototype) instanceof B, Object.create(D.prototype) instanceof D]",
       "true,true,true,true"},
      {"function A() {} function Z() {} var o = {}; Object.setPrototypeOf(o, A.prototype); [o instanceof A, o instanceof Z, {} instanceof A]",
       "true,false,false"},
      // Prototypes set by Object.create and setPrototypeOf count.
      {"var c = Object.create(Object.create({x: 1, u: undefined})); ['x' in c, 'u' in c, 'y' in c]", "true,true,false"},
      // A prototype link back to the object is refused, as node refuses it.
      {"var p = {}; var q = Object.create(p); Object.setPrototypeOf(p, q); 'z' in q",
       "Uncaught TypeError: Cyclic __proto__ value"},
      {"class C { get w() { return 1 } } ['w' in new C(), 'v' in new C(), 'w' in {__set_w: function () {}}]",
       "true,false,true"},
      {"var p = {__proxy_target__: {a: 1}, __proxy_handler__: {}}; ['a' in p, 'b' in p]", "true,false"},
      {"var p = {__proxy_target__: {}, __proxy_handler__: {has: function (t, k) { return k == 'q' }}}; ['q' in p, 'r' in p]",
       "true,false"},
      {"var p = {__proxy_target__: {}, __proxy_handler__: {has: function () { throw 't' }}};"
       " var r; try { 'q' in p } catch (e) { r = e } r", "t"},
      {"['length' in 'abc', 'zz' in 5]", "true,false"},
  };
  expect_results(cases);
}

// An object used as a computed key is the key its toString (or valueOf, or
// Symbol.toPrimitive with the hint "string") gives, for reads, writes, delete and in.
TEST(PropTables, ObjectKeysConvertThroughScript) {
  // The conversion runs once for each use of the key, so one write and one read of o[k] leave n at
  // 2. With toString set to null the conversion goes on to valueOf, whose 7 picks the eighth
  // element. A symbol returned by Symbol.toPrimitive is used as the key itself, so o[s] finds the
  // value; the 0 returned for another hint would show a wrong hint. The nested array flattens to
  // the key "1,2,3".
  const EvalCase cases[] = {
      {"function F(a) { this.a = a } F.prototype.toString = function () { return 'k/' + this.a };"
       " var o = {}; o[new F(1)] = 5; [Object.keys(o), o['k/1'], o[new F(1)]].join(' ')",
       "k/1 5 5"},
      {"var k = {toString: function () { return 'y' }}; var o = {y: 1}; [k in o, delete o[k], 'y' in o].join()",
       "true,true,false"},
      {"var k = {toString: null, valueOf: function () { return 7 }}; var a = [0, 0, 0, 0, 0, 0, 0, 'seven']; a[k]",
       "seven"},
      {"var n = 0; var k = {toString: function () { n++; return 'z' }}; var o = {}; o[k] = 1; o[k]; [n, o.z].join()",
       "2,1"},
      {"var k = {toString: function () { throw 'bad key' }}; var r; try { ({})[k] } catch (e) { r = e } r", "bad key"},
      {"var s = Symbol('s'); var k = {[Symbol.toPrimitive]: function (hint) { return hint === 'string' ? s : 0 }};"
       " var o = {}; o[k] = 'sym'; o[s]",
       "sym"},
      {"var d = {}; d[[1, [2, 3]]] = 'arr'; d[new String('str')] = 's'; Object.keys(d).join('|')", "1,2,3|str"},
  };
  expect_results(cases);
}

// A proxy is written here as a plain object with __proxy_target__ and __proxy_handler__ members,
// so a row can give it own members as well. Those own members must not answer while a trap does:
// the get trap's 3 wins over the getter __get_x, which would give 2, and over the own q, which is
// 4.
TEST(PropTables, ProxyTraps) {
  // With an empty handler, reads and writes go to the target, which is why t.a is 1 after p.a = 1.
  // With a set trap only the trap stores, so 1 arrives as 2. Conversions read their methods
  // through the trap as well: p + 1 gets a valueOf from it and gives 41 + 1, and a trap that
  // returns undefined for each name leaves the default text [object Object].
  const EvalCase cases[] = {
      {"var p = {__proxy_target__: {a: 1}, __proxy_handler__: {get: function (t, k, r) { return 'trap:' + k }}}; p.zz",
       "trap:zz"},
      {"var p = {__proxy_target__: {a: 1}, __proxy_handler__: {}}; p.a", "1"},
      {"var p = {x: 1, __get_x: function () { return 2 }}; p.x", "2"},
      {"var p = {x: 1, __get_x: function () { return 2 }, __proxy_target__: {}, __proxy_handler__:"
       " {get: function () { return 3 }}}; p.x", "3"},
      // Computed reads call the trap too.
      {"var p = {__proxy_target__: {}, __proxy_handler__: {get: function () { return 3 }}, q: 4}; p['q']", "3"},
      {"var t = {}; var p = {__proxy_target__: t, __proxy_handler__: {set: function (t, k, v) { t[k] = v + 1 }}};"
       " p.a = 1; t.a", "2"},
      {"var t = {}; var p = {__proxy_target__: t, __proxy_handler__: {}}; p.a = 1; t.a", "1"},
      {"var p = {__proxy_target__: {}, __proxy_handler__: {set: function () { throw 'st' }}};"
       " var r; try { p.a = 1 } catch (e) { r = e } r", "st"},
      {"var p = {__proxy_target__: {}, __proxy_handler__: {get: function (t, k) {"
       " return k == 'valueOf' ? function () { return 41 } : undefined }}}; p + 1", "42"},
      {"var p = {__proxy_target__: {}, __proxy_handler__: {get: function () { return undefined }}}; '' + p",
       "[object Object]"},
  };
  expect_results(cases);
}

// The keys of an object result, in property order.
std::string keys_of(const ExecResult& r) {
  // A run that failed or gave a primitive returns a text that matches no expected key list, so the
  // caller's EXPECT_EQ fails with a readable message and the dereferences below stay valid.
  if (!r || !r->is_object()) return "not an object";
  std::string out;
  // The stored property list is walked directly, without the filtering that Object.keys does, so
  // marker keys of the engine appear too. A space follows each key, the last one included, and the
  // expected texts end in a space for that reason.
  for (const auto& p : *r->props().borrow()) out += std::string(p.first.view()) + " ";
  return out;
}

// Objects of many keys look keys up in a hashed index; getters, setters,
// proxies, deletes and re-adds there must act as on small objects.
TEST(PropTables, ObjectsOfManyKeys) {
  // The fill makes keys k0 to k199 with their number as value, and is put in front of the rows
  // that need it so that each starts from the same object. A read through a wrong index entry then
  // shows at once as a wrong number.
  const std::string fill = "var o = {}; for (var i = 0; i < 200; i++) o['k' + i] = i; ";
  // After deleting k3 and k100 and storing k3 again there are 200 - 2 + 1 = 199 keys with k3 last,
  // and k101 must still give 101 though entries before it went away. The sum of 0 to 199 is 19900,
  // and 300 stored in a byte array wraps to 300 - 256 = 44. In the last row the JSON text has 10 *
  // 5 + 90 * 7 characters for the number keys, 10 for b and a, 101 commas and 2 braces: 793.
  const std::pair<std::string, std::string> cases[] = {
      {fill + "var s = 0; for (var i = 0; i < 200; i++) s += o['k' + i]; [s, o.k199, o.k200, 'k5' in o]",
       "19900,199,,true"},
      {fill + "delete o.k3; delete o.k100; o.k3 = 'again'; var ks = Object.keys(o); "
              "[ks.length, ks[ks.length - 1], o.k3, o.k100, o.k101, 'k100' in o]",
       "199,k3,again,,101,false"},
      {fill + "Object.defineProperty(o, 'k150', { get: function () { return 'got' } }); [o.k150, o['k150'], o.k151]",
       "got,got,151"},
      {fill + "var seen; Object.defineProperty(o, 'w', { set: function (v) { seen = v } }); o.w = 4; "
              "[seen, o.hasOwnProperty('w')]",
       "4,true"},
      {fill + "var p = new Proxy(o, { get: function (t, k) { return k === 'k1' ? 'trap' : t[k] } }); [p.k1, p.k2]",
       "trap,2"},
      {fill + "var c = Object.create(o); c.k7 = 'own'; [c.k7, c.k8, o.k7]", "own,8,7"},
      {fill + "Object.freeze(o); o.k1 = 'no'; o.extra = 1; [o.k1, o.extra]", "1,"},
      {fill + "var t = new Uint8Array(4); for (var i = 0; i < 40; i++) t['x' + i] = i; t[1] = 300; "
              "[t.length, t[1], t.x39, t.byteLength]",
       "4,44,39,4"},
      {"var o = {}; for (var i = 0; i < 100; i++) o[i] = i; o.b = 1; o.a = 2; var ks = Object.keys(o); "
       "[ks[0], ks[99], ks[100], ks[101], JSON.stringify(o).length]",
       "0,99,b,a,793"},
  };
  // The rows share this one assertion, so the script is added to the message to tell which of them
  // failed.
  for (const auto& [source, want] : cases) EXPECT_EQ(eval_text(source.c_str()), want) << source;
}

// One call site reads a method while its prototype changes: replaced, shadowed
// by an own member, found one link further, turned into a plain value, a getter,
// deleted, and the constructor's prototype replaced (expectations from node).
TEST(PropTables, MethodSitesFollowPrototypeChanges) {
  // The function call holds the only o.m() in the script, so instances of A and B meet at the same
  // read site. Reading twice before the first change gives the second read a chance to use what
  // the first one found. A.prototype.x is added between deleting m and adding it again, so m
  // returns at another position in the prototype than it had. A method that is missing or a plain
  // value makes the call throw, which shows as throws.
  const char* source =
      "function A() { this.v = 1; } A.prototype.m = function () { return 'a'; };"
      "function B() {} B.prototype = Object.create(A.prototype); B.prototype.n = function () { return 'n'; };"
      "var a = new A(), b = new B(), r = [];"
      "function call(o) { try { return o.m(); } catch (e) { return 'throws'; } }"
      "r.push(call(a), call(a));"
      "A.prototype.m = function () { return 'a2'; }; r.push(call(a));"
      "a.m = function () { return 'own'; }; r.push(call(a)); delete a.m; r.push(call(a));"
      "r.push(call(b), call(a));"
      "B.prototype.m = function () { return 'b'; }; r.push(call(b), call(a));"
      "delete A.prototype.m; A.prototype.x = 0; A.prototype.m = 5; r.push(call(a));"
      "A.prototype.m = function () { return 'a3'; };"
      "Object.defineProperty(A.prototype, 'm', { get: function () { return function () { return 'got'; }; },"
      "  configurable: true });"
      "r.push(call(a), call(a));"
      "delete A.prototype.m; r.push(call(a));"
      "A.prototype = { m: function () { return 'fresh'; } }; r.push(call(new A()), call(b));"
      "r.join()";
  // The b after a2 comes from B.prototype's own m, and the a2 after it shows that A's instances
  // are not affected. In the last pair, new A() sees the fresh prototype object, while b still
  // answers from B.prototype, which kept its m through the changes to A.
  EXPECT_EQ(eval_text(source), "a,a,a2,own,a2,a2,a2,b,a2,throws,got,got,throws,fresh,b");
}

// Method read sites that found the method two or three links up the chain
// while the chain changes: the name added to a nearer link (also one of many
// keys) and removed again, the method replaced, deleted or made a plain value,
// links replaced by Object.setPrototypeOf and __proto__, a getter or setter of
// the name defined in between, the receiver shadowing it, constructors given
// new prototypes, and methods of Object.prototype (expectations from node).
TEST(PropTables, DeepMethodSitesFollowChainChanges) {
  // An instance c reaches A.prototype through C.prototype and B.prototype, so m is found on the
  // third link and two nearer objects could start to shadow it at any time. The nearer links hold
  // no m at first, so remembering only the object where m was found would not be enough to notice
  // a change.
  const std::string chain =
      "function A() {} A.prototype.m = function () { return 'a'; };"
      "function B() {} B.prototype = Object.create(A.prototype);"
      "function C() { this.v = 1; } C.prototype = Object.create(B.prototype); var r = [];"
      "function call(o) { try { return o.m(); } catch (e) { return 'throws'; } } ";
  // Each row first reads m or another method twice at one site and then changes one thing at a
  // time. In the D row the link of B.prototype moves from A to D and back, giving d, d, a; then
  // C.prototype is linked to D, giving d, and to null, which leaves no m at all. A setter without
  // a getter on C.prototype hides the m further up, so the read gives undefined and the call
  // throws. The 40 extra keys put B.prototype among the objects of many keys.
  const std::pair<std::string, std::string> cases[] = {
      {chain + "var c = new C(); r.push(call(c), call(c)); B.prototype.m = function () { return 'b'; }; "
              "r.push(call(c)); C.prototype.m = function () { return 'c'; }; r.push(call(c)); "
              "delete C.prototype.m; delete B.prototype.m; r.push(call(c), call(c)); r.join()",
       "a,a,b,c,a,a"},
      {chain + "var c = new C(); r.push(call(c), call(c)); A.prototype.m = function () { return 'a2'; }; "
              "r.push(call(c)); delete A.prototype.m; r.push(call(c)); A.prototype.m = 7; r.push(call(c)); "
              "A.prototype.m = function () { return 'a3'; }; r.push(call(c), call(c)); r.join()",
       "a,a,a2,throws,throws,a3,a3"},
      {chain + "function D() {} D.prototype.m = function () { return 'd'; }; var c = new C(); "
              "r.push(call(c), call(c)); Object.setPrototypeOf(B.prototype, D.prototype); "
              "r.push(call(c), call(c)); B.prototype.__proto__ = A.prototype; r.push(call(c)); "
              "C.prototype.__proto__ = D.prototype; r.push(call(c)); "
              "Object.setPrototypeOf(C.prototype, null); r.push(call(c)); r.join()",
       "a,a,d,d,a,d,throws"},
      {chain + "var c = new C(); r.push(call(c), call(c)); "
              "Object.defineProperty(B.prototype, 'm', { get: function () { return function () { return 'got'; "
              "}; }, configurable: true }); r.push(call(c), call(c)); delete B.prototype.m; "
              "r.push(call(c)); "
              "Object.defineProperty(C.prototype, 'm', { set: function (v) {}, configurable: true }); "
              "r.push(call(c)); delete C.prototype.m; r.push(call(c)); r.join()",
       "a,a,got,got,a,throws,a"},
      {chain + "var c = new C(), d = new C(); r.push(call(c), call(d)); c.m = function () { return 'own'; "
              "}; r.push(call(c), call(d)); delete c.m; r.push(call(c)); "
              "Object.defineProperty(d, 'm', { get: function () { return function () { return 'own-get'; "
              "}; } }); r.push(call(d), call(c)); r.join()",
       "a,a,own,a,a,own-get,a"},
      {chain + "for (var i = 0; i < 40; i++) B.prototype['k' + i] = i; var c = new C(); "
              "r.push(call(c), call(c)); B.prototype.m = function () { return 'b'; }; r.push(call(c)); "
              "delete B.prototype.k3; delete B.prototype.m; r.push(call(c)); "
              "B.prototype.m = function () { return 'b2'; }; r.push(call(c)); r.join()",
       "a,a,b,a,b2"},
      {chain + "r.push(call(new C()), call(new C())); C.prototype = Object.create(A.prototype); "
              "C.prototype.m = function () { return 'c'; }; r.push(call(new C())); A.prototype = {}; "
              "B.prototype.m = function () { return 'b'; }; r.push(call(new C())); "
              "C.prototype = Object.create(B.prototype); r.push(call(new C()), call(new C())); r.join()",
       "a,a,c,c,b,b"},
      {chain + "function str(o) { return o.toString(); } function has(o) { return o.hasOwnProperty('v'); "
              "} var c = new C(); r.push(str(c), str(c), has(c), has(c)); "
              "Object.prototype.toString = function () { return 'mine'; }; r.push(str(c)); "
              "B.prototype.toString = function () { return 'b'; }; r.push(str(c)); "
              "C.prototype.hasOwnProperty = function () { return 'h'; }; r.push(has(c)); "
              "delete C.prototype.hasOwnProperty; r.push(has(c)); r.join()",
       "[object Object],[object Object],true,true,mine,b,h,true"},
  };
  for (const auto& [source, want] : cases) EXPECT_EQ(eval_text(source.c_str()), want) << source;
}

// A write of a new key looks for a setter up to Object.prototype, including
// one defined there after the objects were made (expectations from node).
TEST(PropTables, NewKeysFollowAccessorsAddedToObjectPrototype) {
  // The function write tells whether o.q = 2 made an own property or went to a setter. Its setter
  // calls push onto r while the arguments of the outer r.push are still being evaluated, so three
  // writes show as set2, set2, set2 and only then none, none, none. Writing to plain objects first
  // lets the site learn that no setter exists before one is added.
  const char* source =
      "var r = [];"
      "function P() { this.a = 1; } P.prototype.m = function () {};"
      "function write(o) { o.q = 2; return Object.prototype.hasOwnProperty.call(o, 'q') ? 'own' : 'none'; }"
      "r.push(write(new P()), write({}));"
      "Object.defineProperty(Object.prototype, 'q', { set: function (v) { r.push('set' + v); }, configurable: true });"
      "r.push(write(new P()), write({}), write(Object.create(P.prototype)));"
      "Object.defineProperty(Object.prototype, 'q', { get: function () { return 1; }, configurable: true });"
      "r.push(write(new P()));"
      "delete Object.prototype.q;"
      "r.push(write(new P()), write({}));"
      "var s = { set q(v) { r.push('via' + v); } };"
      "r.push(write({ __proto__: s }));"
      "P.prototype = s; r.push(write(new P()));"
      "r.join()";
  // The second defineProperty names only a getter, and redefining an accessor keeps the half that
  // is not named, so the setter still runs and gives the fourth set2. After the delete the writes
  // make own properties again. The two via2 come from a setter on a literal's __proto__ and on a
  // replaced P.prototype.
  EXPECT_EQ(eval_text(source), "own,own,set2,set2,set2,none,none,none,set2,none,own,own,via2,none,via2,none");
}

// The length of a string (past and across the 32-byte ASCII test) and of an
// array; a prototype's "length" never shadows it (expectations from node).
TEST(PropTables, LengthOfStringsAndArraysIsTheirOwn) {
  // The first long string has 35 + 1 + 10 = 46 units with its é at index 35, so 32 ASCII
  // characters go before it and a test that stops there would count bytes. The one of 64 is ASCII
  // throughout, and 40 é followed by z are 41 units though they take 81 bytes in UTF-8. Storing at
  // a[9] makes the array 10 long, and setting length to 2 cuts it again.
  const char* source =
      "var r = [];"
      "var s = 'x'.repeat(35) + '\\u00e9' + 'y'.repeat(10);"
      "r.push('abc'.length, s.length, 'a'.repeat(64).length, ''.length, ('\\u00e9'.repeat(40) + 'z').length);"
      "var a = [1, 2, 3]; r.push(a.length); a[9] = 1; r.push(a.length); a.length = 2; r.push(a.length);"
      "String.prototype.length = 7; r.push('ab'.length);"
      "function f() { return arguments.length; } r.push(f(1, 2));"
      "var o = { length: 4 }; r.push(o.length);"
      "r.join()";
  EXPECT_EQ(eval_text(source), "3,46,64,0,41,3,10,2,2,2,4");
}

// Named reads of string and array members at one site each while
// String.prototype, Array.prototype and Object.prototype change: a method
// replaced and put back, a name stored on Object.prototype then shadowed and
// deleted on String.prototype, a site that also reads objects and arrays,
// methods added and strict `this`, a built-in of Object.prototype replaced on
// String.prototype, an array's own member and prototype link, the members
// arguments objects and match arrays have, and a getter defined on
// String.prototype over a method (expectations from node).
TEST(PropTables, StringAndArraySitesFollowPrototypeChanges) {
  const EvalCase cases[] = {
      {"function cc(x) { return x.charCodeAt(1); } var s = 'hello', r = [cc(s), cc(s)];"
       "var orig = String.prototype.charCodeAt;"
       "String.prototype.charCodeAt = function () { 'use strict'; return 'replaced:' + typeof this; }; r.push(cc(s));"
       "String.prototype.charCodeAt = orig; r.push(cc(s), cc('\u00e9\u00e8')); r.join()",
       "101,101,replaced:string,101,232"},
      {"function ex(x) { return x.extra; } var s = 'hello', r = [String(ex(s))];"
       "Object.prototype.extra = 'obj'; r.push(ex(s), ex({}));"
       "String.prototype.extra = 'str'; r.push(ex(s), ex({}));"
       "delete String.prototype.extra; r.push(ex(s)); delete Object.prototype.extra; r.push(String(ex(s)));"
       "r.join()",
       "undefined,obj,obj,str,obj,obj,undefined"},
      {"function sl(x) { return x.slice(1, 3); } var s = 'hello';"
       "var r = [sl(s), sl({ slice: function () { return 'own'; } }), sl(s), sl([1, 2, 3, 4]).join('')];"
       "String.prototype.slice = function () { return 'mine'; }; r.push(sl(s), sl([5, 6, 7]).join('')); r.join()",
       "el,own,el,23,mine,67"},
      {"function ty(x) { return typeof x.kind; } var s = 'abc', r = [ty(s), ty(s)];"
       "String.prototype.kind = function () { 'use strict'; return typeof this; };"
       "r.push(ty(s), s.kind()); delete String.prototype.kind; r.push(ty(s)); r.join()",
       "undefined,undefined,function,string,undefined"},
      {"function hop(x) { return x.hasOwnProperty('length'); } var r = [hop('ab'), hop('ab')];"
       "String.prototype.hasOwnProperty = function () { return 'replaced'; }; r.push(hop('ab'), hop([]));"
       "Object.prototype.toFixed = 1; function tf(x) { return typeof x.toUpperCase + typeof x.toFixed; }"
       "r.push(tf('a'), tf('b')); r.join()",
       "true,true,replaced,true,functionnumber,functionnumber"},
      {"function pu(x) { return typeof x.push + ':' + typeof x.foo; } var a = [1], r = [pu(a), pu(a)];"
       "Array.prototype.foo = function () {}; r.push(pu(a)); delete Array.prototype.foo; r.push(pu(a));"
       "a.foo = 1; r.push(pu(a), pu([2])); Object.prototype.foo = 'o'; r.push(pu([3]));"
       "delete Object.prototype.foo; r.push(pu([4]));"
       "var orig = Array.prototype.push; Array.prototype.push = 5; var t = pu([5]); Array.prototype.push = orig;"
       "r.push(t, pu([6])); r.join()",
       "function:undefined,function:undefined,function:function,function:undefined,function:number,"
       "function:undefined,function:string,function:undefined,number:undefined,function:undefined"},
      {"function jn(x) { return x.join('-'); } var r = [jn([1, 2]), jn([3, 4])]; var j = Array.prototype.join;"
       "Array.prototype.join = function () { 'use strict'; return 'mine' + this.length; }; r.push(jn([1, 2, 3]));"
       "Array.prototype.join = j; r.push(jn([7, 8]), jn('ab'.split(''))); r.join()",
       "1-2,3-4,mine3,7-8,a-b"},
      {"function cal(x) { return typeof x.callee; } var r = [cal([]), cal([])];"
       "(function () { r.push(cal(arguments)); })();"
       "function ix(x) { return String(x.index); } r.push(ix([1]), ix(/b/.exec('abc')), ix([2]));"
       "var a = [1, 2]; var p = { last: function () { return 'p'; } }; function la(x) { return typeof x.last; }"
       "r.push(la(a)); a.__proto__ = p; r.push(la(a), la([1])); r.join()",
       "undefined,undefined,function,undefined,1,undefined,undefined,function,undefined"},
      {"function sl(x) { return x.slice; } var r = [typeof sl('ab'), typeof sl('ab')];"
       "Object.defineProperty(String.prototype, 'slice', {get: function () { return 42; }, configurable: true});"
       "r.push(sl('ab'), sl('cd')); r.join()",
       "function,function,42,42"},
  };
  // In the ex row the name appears on Object.prototype first, so strings and objects both give
  // obj. Once String.prototype has it, only strings change to str, and deleting it there must
  // bring obj back before the last delete gives undefined.
  expect_results(cases);
}

// Computed reads of own members, of members a getter replaces, of inherited and
// shadowing members, of array elements past the end or at keys that are no
// index, and of objects of many keys (expectations from node).
TEST(PropTables, ComputedReadsMatchTheGeneralLookup) {
  // String() is put around reads that should give undefined, since join would otherwise write them
  // as empty text, just like the element a[1] that really holds undefined. In the first row the
  // getter replaces a stored value after the first turn, so the same o[k] gives 1, then g twice.
  // The keys '2' and 2.0 both mean element 2, while -1 and 1.5 are no index and find nothing.
  const EvalCase cases[] = {
      {"var o = {a: 1, b: 2}; var k = 'a'; var r = []; for (var i = 0; i < 3; i++) { r.push(o[k]);"
       " if (i == 0) Object.defineProperty(o, 'a', {get: function () { return 'g'; }, configurable: true}); }"
       " r.join()",
       "1,g,g"},
      {"var p = {x: 'p'}; var o = Object.create(p); o.y = 1; var r = [o['x'], o['y']]; o.x = 'own'; r.push(o['x']);"
       " delete o.x; r.push(o['x'], o['__proto__'] === p, o['toString'] === Object.prototype.toString); r.join()",
       "p,1,own,p,true,true"},
      {"var a = [1, undefined, 3]; var r = [a[0], a[1], a[2], String(a[3]), String(a[-1]), String(a[1.5]), a['2'],"
       " a[2.0]]; r.join()",
       "1,,3,undefined,undefined,undefined,3,3"},
      {"function C() { this.v = 1; } C.prototype.w = 'w'; var c = new C(); var r = [];"
       " for (var i = 0; i < 2; i++) r.push(c['v'], c['w']); c.w = 'own'; r.push(c['w']); r.join()",
       "1,w,1,w,own"},
      {"var o = {}; for (var i = 0; i < 40; i++) o['k' + i] = i; var r = [];"
       " for (var j = 0; j < 40; j += 13) r.push(o['k' + j]); r.push(String(o.k99)); r.join()",
       "0,13,26,39,undefined"},
  };
  expect_results(cases);
}

// charCodeAt and charAt of long texts whose blocks of 64 characters are ASCII,
// hold wider characters or end the text, out of range, and the cuts across
// them (expectations from node).
TEST(PropTables, CharacterReadsOfLongMixedTexts) {
  // The units are a at 0 to 99, é at 100, b at 101 to 200, € at 201 and 202, c at 203 to 272 and é
  // at 273, 274 in total. In blocks of 64, the first and third are pure ASCII, the second holds é,
  // the fourth both €, and the fifth is short and ends in é. The indices in at lie on both sides
  // of block edges and of the wide characters.
  const char* source =
      "var s = 'a'.repeat(100) + '\u00e9' + 'b'.repeat(100) + '\u20ac\u20ac' + 'c'.repeat(70) + '\u00e9';"
      "var r = [s.length];"
      "var at = [0, 63, 64, 99, 100, 101, 127, 128, 191, 192, 200, 201, 202, 203, 255, 256, 272, 273, 274, 1e9];"
      "for (var i = 0; i < at.length; i++) r.push(s.charCodeAt(at[i]) + s.charAt(at[i]));"
      "var t = 'x'.repeat(300);"
      "r.push(t.charCodeAt(299), t.charCodeAt(300), s.slice(99, 102), s.substring(200, 204), s.indexOf('\u20ac'));"
      "r.join()";
  // Each entry is the code followed by the character, so 233é is index 100. Past the end
  // charCodeAt gives NaN and charAt an empty string, which leaves a bare NaN for 274 and 1e9. The
  // cuts 99 to 102 and 200 to 204 begin in ASCII and run across é and both €, and indexOf must
  // answer 201 in units, not bytes.
  EXPECT_EQ(eval_text(source),
            "274,97a,97a,97a,97a,233\xC3\xA9,98b,98b,98b,98b,98b,98b,8364\xE2\x82\xAC,8364\xE2\x82\xAC,99c,99c,99c,"
            "99c,233\xC3\xA9,NaN,NaN,120,NaN,a\xC3\xA9" "b,b\xE2\x82\xAC\xE2\x82\xAC" "c,201");
}

// These checks look at the stored property list itself, since loops, spreads and JSON output
// depend on its order.
TEST(PropOrder, ReassigningKeepsThePositionADeleteMovesItToTheEnd) {
  Snippets s;
  EXPECT_EQ(keys_of(s.run("var o = {a: 1, b: 2}; o.a = 3; o")), "a b ");
  // The delete gives up the place of a, so storing it again appends it after b. The run above
  // shows the other case, where a plain reassignment leaves a in front.
  EXPECT_EQ(keys_of(s.run("var o = {a: 1, b: 2}; delete o.a; o.a = 3; o")), "b a ");
  EXPECT_EQ(keys_of(s.run("({a: 1, b: 2, a: 3})")), "a b ");
  // A __proto__ entry in a literal does not become a property of that name. The prototype is
  // recorded under the key __proto_override__ in the same list, and keys_of shows it because it
  // hides nothing.
  EXPECT_EQ(keys_of(s.run("({__proto__: {}})")), "__proto_override__ ");
}

// The test calls the conversions directly, with objects that scripts have made. One Snippets
// object runs the scripts and supplies both the vm and the last_ops() argument. Each result is
// asserted before it is dereferenced, so a failed run stops the test there.
TEST(ScriptConversions, ToStringNeverCallsValueOf) {
  Snippets s;
  // The valueOf throws, so a conversion to string that asked it would come back as a failure and
  // not as T. The next object has the same valueOf and no toString of its own, and must give the
  // default text without reaching the throw.
  auto o = s.run("({valueOf: function () { throw 'no' }, toString: function () { return 'T' }})");
  ASSERT_TRUE(o);
  auto r = s.vm.to_string_vm(s.last_ops(), *o);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->display_string(), "T");
  auto bare = s.run("({valueOf: function () { throw 'no' }})");
  ASSERT_TRUE(bare);
  EXPECT_EQ(text(s.vm.to_string_vm(s.last_ops(), *bare)), "[object Object]");
  // An inherited @@toPrimitive comes before valueOf for both conversions (as in
  // node: String(o) is "tp:string" and o's number hint reaches it too).
  auto inh = s.run("({__proto__: {'@@toPrimitive': function (h) { return 'tp:' + h }}, valueOf: function () { return 5 }})");
  ASSERT_TRUE(inh);
  EXPECT_EQ(text(s.vm.to_string_vm(s.last_ops(), *inh)), "tp:string");
  // The same inherited function answers with the hint it was given, so tp:number against the
  // tp:string above shows that each conversion passes its own hint. The object's own valueOf would
  // have given 5.
  EXPECT_EQ(text(s.vm.to_primitive_vm(s.last_ops(), *inh, "number")), "tp:number");
  // A wrapper object ignores a user valueOf.
  auto wrap = s.run("({__primitive__: 3, valueOf: function () { return 9 }})");
  ASSERT_TRUE(wrap);
  EXPECT_EQ(text(s.vm.to_primitive_vm(s.last_ops(), *wrap, "number")), "3");
  // A valueOf that returns a function gives that function.
  auto fn = s.run("({valueOf: function () { return function g() {} }})");
  ASSERT_TRUE(fn);
  auto prim = s.vm.to_primitive_vm(s.last_ops(), *fn, "number");
  ASSERT_TRUE(prim);
  EXPECT_TRUE(prim->is_function());
}

// Accessors live under marker keys: __get_b is the getter of b, and __enum_b makes b enumerable. A
// data property is enumerable unless a __nonenum_ key says otherwise. So c, a getter without an
// __enum_ mark, and d, which is marked, are left out, and b stands between a and e with the value
// its getter returned.
TEST(ScriptConversions, OwnEntriesLiveRunsEnumerableGettersInPlace) {
  Snippets s;
  auto o = s.run("({a: 1, __get_b: function () { return 2 }, __enum_b: true, __get_c: function () { return 3 },"
                 " d: 4, __nonenum_d: true, e: 5})");
  ASSERT_TRUE(o);
  auto entries = s.vm.own_entries_live(s.last_ops(), *o);
  ASSERT_TRUE(entries);
  std::string got;
  for (const auto& [k, v] : *entries) got += std::string(k.view()) + "=" + v.display_string() + " ";
  EXPECT_EQ(got, "a=1 b=2 e=5 ");
}

// The passes are tested one at a time: resolve_accessors_deep first, which runs toJSON and getters
// and reports Unchanged, Replaced or Threw, and then json_apply_replacer, which calls the replacer
// function. The last argument of the first pass is the depth it starts from.
TEST(ScriptConversions, JsonPassesRunToJsonGettersAndReplacersBottomUp) {
  Snippets s;
  using Kind = core_js::vm::DeepRewrite::Kind;
  auto tree = s.run("({a: {toJSON: function () { return [1, {__get_g: function () { return 'G' }, __enum_g: true}] }},"
                    " b: [2, 3]})");
  ASSERT_TRUE(tree);
  auto r = s.vm.resolve_accessors_deep(s.last_ops(), *tree, 0);
  ASSERT_EQ(r.kind, Kind::Replaced);
  // The path a, 1, g goes into the array that toJSON returned and the object inside it. Finding G
  // there shows that the result of a toJSON is walked again, so getters within it have run as
  // well.
  EXPECT_EQ(text(ExecResult(get_index(get_index(get_index(r.value, Value::string("a")), Value::number(1)),
                                      Value::string("g")))),
            "G");
  auto plain = s.run("({x: [1, {y: 2}]})");
  ASSERT_TRUE(plain);
  // A tree without toJSON or getters must report Unchanged and not a copy marked as Replaced. When
  // something throws, the kind is Threw and value holds the thrown value, here the text tj.
  EXPECT_EQ(s.vm.resolve_accessors_deep(s.last_ops(), *plain, 0).kind, Kind::Unchanged);
  auto thrower = s.run("({toJSON: function () { throw 'tj' }})");
  ASSERT_TRUE(thrower);
  auto t = s.vm.resolve_accessors_deep(s.last_ops(), *thrower, 0);
  EXPECT_EQ(t.kind, Kind::Threw);
  EXPECT_EQ(t.value.display_string(), "tj");
  // A cycle stops at the depth bound.
  auto cycle = s.run("var c = {__get_me: function () { return c }, __enum_me: true}; c");
  ASSERT_TRUE(cycle);
  EXPECT_EQ(s.vm.resolve_accessors_deep(s.last_ops(), *cycle, 0).kind, Kind::Replaced);

  // The replacer sees children first; undefined drops an entry of an object.
  auto both = s.run("var seen = ''; [{a: [1], drop: 2, b: 3},"
                    " function (k, v) { seen += '[' + k + ']'; return k == 'drop' ? undefined : v }]");
  ASSERT_TRUE(both);
  const Value data = get_index(*both, Value::number(0));
  const Value rep = get_index(*both, Value::number(1));
  auto out = s.vm.json_apply_replacer(s.last_ops(), Value::string(""), data, rep);
  ASSERT_TRUE(out);
  EXPECT_EQ(keys_of(out), "a b ");
  // For a the call for its element 0 comes before the call for a itself, and the root comes last
  // with the empty key. The key drop was visited too, although undefined kept it out of the result
  // above.
  EXPECT_EQ(s.eval("seen"), "[0][a][drop][b][]");
}

// Pulling reports one of three kinds: Item with a value, Done, or Threw with the thrown value. The
// iterator counts its calls in i and throws at the third, so the pulls must be made in this order.
TEST(ScriptIteration, PullAndIteratorOf) {
  Snippets s;
  auto it = s.run("var i = 0; ({next: function (x) { i++; if (i == 3) throw 'boom'; return {value: i, done: false} }})");
  ASSERT_TRUE(it);
  auto got = s.vm.iter_of(s.last_ops(), *it);
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->strict_equals(*it));  // a callable next makes the value its own iterator
  auto p1 = s.vm.iter_pull(s.last_ops(), *got);
  EXPECT_EQ(p1.kind, core_js::vm::PullResult::Kind::Item);
  EXPECT_EQ(p1.value.display_string(), "1");
  // Only the side effect matters here: i becomes 2, so that the next pull is the one that throws.
  s.vm.iter_pull(s.last_ops(), *got);
  auto p3 = s.vm.iter_pull(s.last_ops(), *got);
  EXPECT_EQ(p3.kind, core_js::vm::PullResult::Kind::Threw);
  EXPECT_EQ(p3.value.display_string(), "boom");
  // A number iterates as an empty array iterator.
  auto none = s.vm.iter_of(s.last_ops(), Value::number(5));
  ASSERT_TRUE(none);
  EXPECT_EQ(s.vm.iter_pull(s.last_ops(), *none).kind, core_js::vm::PullResult::Kind::Done);
  // An array iterator is listed natively even with a script @@iterator.
  Value data = core_js::vm::make_array_iterator({Value::number(1), Value::number(2)});
  auto thrower = s.run("(function () { throw 'never' })");
  ASSERT_TRUE(thrower);
  // The entry is written straight into the iterator's property map. The function throws if it is
  // ever called, so a successful result with two items shows that the listing did not go through
  // it.
  core_js::vm::obj_set(*data.props().borrow_mut(), std::string_view("@@iterator"), *thrower);
  auto items = s.vm.iterate_value(s.last_ops(), data);
  ASSERT_TRUE(items);
  EXPECT_EQ(items->size(), 2u);
}

// This ties the results to the switch. Its suite name matches the child's filter, so it runs there
// as well and fails if the variable did not turn the cache off. Without it, the child could repeat
// the tables with the cache still on and pass.
TEST(PropTables, SwitchMatchesTheEnvironment) {
  // Only the presence of the variable counts, not its value: getenv returns a non-null pointer for
  // an empty one, and the child is started with an empty one.
  EXPECT_EQ(core_js::vm::ic_enabled(), std::getenv("TOLVAR_NO_IC") == nullptr);
}

// The test starts its own executable again with the variable set, because the comparison needs a
// process whose environment has the switch from the start. The skip covers a run of the whole
// program with the variable already set, where a further child would add nothing.
TEST(MemberCacheOff, SameResultsInAChildProcess) {
  if (std::getenv("TOLVAR_NO_IC")) GTEST_SKIP() << "already the child";
  char self[PATH_MAX] = {};
  // readlink does not write a terminating zero and returns the number of bytes, or -1 on failure.
  // The zeroed buffer with one byte held back keeps the text terminated, and the check on n stops
  // before a negative length could be cast to size_t below.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  // The quotes around the path let it contain spaces. The filter lists suites by name, so a new
  // suite runs without the cache only if it is added here. MemberCacheOff is not listed, which
  // keeps the child from starting another one.
  const std::string command = "TOLVAR_NO_IC= '" + std::string(self, static_cast<std::size_t>(n)) +
                              "' --gtest_filter='PropTables.*:PropOrder.*:ScriptConversions.*:ScriptIteration.*' > /dev/null 2>&1";
  // A Google Test program exits with 0 only if its tests pass. The child's output is thrown away,
  // so a failure here shows just a non-zero status; running the program with TOLVAR_NO_IC set and
  // the same filter shows which script differs.
  EXPECT_EQ(std::system(command.c_str()), 0);
}

}  // namespace
