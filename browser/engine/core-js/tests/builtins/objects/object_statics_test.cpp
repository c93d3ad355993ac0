// The Object constructor and statics, the Object.prototype own-key natives and
// the Reflect natives.
#include "objects_test_util.h"

namespace {

using objects_test::Case;
using objects_test::expect_cases;

TEST(ObjectStatics, Prototypes) {
  const Case cases[] = {
      {"return Object.getPrototypeOf(Object.prototype)", "null"},
      {"return Object.getPrototypeOf({}) === Object.prototype", "true"},
      {"return Object.getPrototypeOf([]) === Object.prototype", "false"},
      {"return Object.getPrototypeOf([]) === Array.prototype", "true"},
      {"var p = {}; return Object.getPrototypeOf(Object.create(p)) === p", "true"},
      {"return Object.getPrototypeOf(Object.create(null)) === Object.prototype", "false"},
      {"return Object.getPrototypeOf(Object.create(null))", "null"},
      {"var o = {}; Object.setPrototypeOf(o, null); return Object.getPrototypeOf(o)", "null"},
      {"function C() {} return Object.getPrototypeOf(new C()) === C.prototype", "true"},
      {"return Object.getPrototypeOf()", "throws TypeError: Cannot convert undefined or null to object"},
      {"return Object.getPrototypeOf(null)", "throws TypeError: Cannot convert undefined or null to object"},
      {"return Object.setPrototypeOf()", "undefined"},
      {"return Object.setPrototypeOf(5, {})", "5"},
  };
  expect_cases(cases);
}

TEST(ObjectStatics, ConstructSlot) {
  const Case cases[] = {
      {"return JSON.stringify(new Object())", "{}"},
      {"return new Object(5).__primitive__", "5"},
      {"return String(new Object(5))", "5"},
      {"var f = function () {}; return new Object(f) === f", "true"},
      {"var f = function () {}; f.k = 1; return [Object(f) === f, typeof Object(f), Object.keys(Object(f))]",
       "true,function,k"},
      {"var r = /a/; return [Object(r) === r, Object(Math.max) === Math.max, typeof Object(undefined), typeof Object()]",
       "true,true,object,object"},
      {"var a = [1]; return new Object(a) === a", "true"},
      {"var o = {}; return new Object(o) === o", "true"},
      {"return JSON.stringify(new Object(null))", "{}"},
  };
  expect_cases(cases);
}

TEST(ObjectStatics, IsAndOwnKeys) {
  const Case cases[] = {
      {"return [Object.is(NaN, NaN), Object.is(0, -0), Object.is(-0, -0), Object.is('a', 'a'), Object.is({}, {})]",
       "true,false,true,true,false"},
      {"var a = [1, 2]; return ['1', '+1', '01', 'length', '2', '-1', '', '+', '1.0'].map(function (k) {"
       " return Object.hasOwn(a, k) })",
       "true,true,true,true,false,false,false,false,false"},
      {"return [Object.hasOwn('abc', '0'), 'abc'.hasOwnProperty('0'), 'abc'.hasOwnProperty('3'),"
       " 'abc'.hasOwnProperty('length'), 'héé'.hasOwnProperty('2')]",
       "false,true,false,true,true"},
      {"var o = Object.freeze({a: 1}); return [Object.hasOwn(o, '__frozen__'), Object.getOwnPropertyNames(o)]",
       "true,a"},
      {"return [({}).hasOwnProperty('__proto__'), Object.create({}).hasOwnProperty('__proto__')]", "false,true"},
      {"var o = {}; Object.defineProperties(o, {g: {get: function () {}}}); return [Object.hasOwn(o, 'g'), o.hasOwnProperty('g')]",
       "true,true"},
      {"return Object.hasOwnProperty('keys')", "true"},
      {"return [Object.hasOwn(5, 'x'), Object.hasOwn(null, 'x')]", "false,false"},
      {"return Object.hasOwn([1], 18446744073709551616)", "false"},
  };
  expect_cases(cases);
}

TEST(ObjectStatics, OwnPropertyNames) {
  const Case cases[] = {
      {"var o = {a: 1}; Object.defineProperties(o, {b: {value: 2}, g: {get: function () {}}, s: {set: function () {}}});"
       "return Object.getOwnPropertyNames(o)",
       "a,b,g,s"},
      {"var o = {}; Object.defineProperties(o, {g: {get: function () {}, set: function () {}}});"
       "return Object.getOwnPropertyNames(o)",
       "g"},
      {"return Object.getOwnPropertyNames([5, 6])", "0,1"},
      {"return Object.getOwnPropertyNames(5).length", "0"},
  };
  expect_cases(cases);
}

TEST(ObjectStatics, Descriptors) {
  const Case cases[] = {
      {"var o = {}; Object.defineProperties(o, {x: {value: 1}}); return JSON.stringify(Object.getOwnPropertyDescriptor(o, 'x'))",
       "{\"value\":1,\"writable\":true,\"enumerable\":false,\"configurable\":true}"},
      {"var o = {}; Object.defineProperties(o, {x: {value: 1}}); Object.freeze(o);"
       "return JSON.stringify(Object.getOwnPropertyDescriptor(o, 'x'))",
       "{\"value\":1,\"writable\":false,\"enumerable\":false,\"configurable\":false}"},
      {"var o = {}; Object.defineProperties(o, {x: {value: 1, writable: false, enumerable: true}});"
       "return JSON.stringify(Object.getOwnPropertyDescriptor(o, 'x'))",
       "{\"value\":1,\"writable\":false,\"enumerable\":true,\"configurable\":true}"},
      {"var o = {}; Object.defineProperties(o, {x: {value: 1, writable: 0}});"
       "return Object.getOwnPropertyDescriptor(o, 'x').writable",
       "true"},
      {"var g = function () {}; var o = {}; Object.defineProperties(o, {y: {get: g}});"
       "var d = Object.getOwnPropertyDescriptor(o, 'y'); return [Object.keys(d), d.get === g, d.set, d.enumerable, d.configurable]",
       "get,set,enumerable,configurable,true,,false,true"},
      {"var o = {}; Object.defineProperties(o, {y: {get: function () {}, enumerable: true}});"
       "return Object.getOwnPropertyDescriptor(o, 'y').enumerable",
       "true"},
      {"var o = {}; Object.defineProperties(o, {y: {get: 1, value: 2}});"
       "return [Object.keys(Object.getOwnPropertyDescriptor(o, 'y'))]",
       "get,set,enumerable,configurable"},
      {"return JSON.stringify(Object.getOwnPropertyDescriptor('abc', 'length'))",
       "{\"value\":3,\"writable\":true,\"enumerable\":true,\"configurable\":true}"},
      {"return Object.getOwnPropertyDescriptor({}, 'x')", "undefined"},
      {"return Object.getOwnPropertyDescriptor(5, 'x')", "undefined"},
      {"var o = {a: 1}; Object.defineProperties(o, {g: {get: function () {}}});"
       "var d = Object.getOwnPropertyDescriptors(o); return [Object.keys(d), JSON.stringify(d.a)]",
       "a,g,{\"value\":1,\"writable\":true,\"enumerable\":true,\"configurable\":true}"},
      {"return JSON.stringify(Object.getOwnPropertyDescriptors(5))", "{}"},
      {"return Object.defineProperties()", "undefined"},
      {"return Object.defineProperties(5, {x: {value: 1}})", "5"},
      {"var o = {}; Object.defineProperties(o, {x: {value: 1}}); Object.defineProperties(o, {x: {value: 2, enumerable: true}});"
       "return [Object.keys(o), Object.getOwnPropertyNames(o)]",
       "x,x"},
  };
  expect_cases(cases);
}

TEST(ObjectStatics, CreateAndFromEntries) {
  const Case cases[] = {
      {"return JSON.stringify(Object.create({}, {x: {get: function () { return 1 }}}))", "{}"},
      {"var o = Object.create({}, {x: {value: 2, enumerable: false}}); return [JSON.stringify(o), o.propertyIsEnumerable('x')]",
       "{\"x\":2},true"},
      {"return JSON.stringify(Object.create(null, {a: 5, b: {value: 1}}))", "{\"b\":1}"},
      {"return JSON.stringify(Object.fromEntries([['a', 1], ['a', 2]]))", "{\"a\":2}"},
      {"return JSON.stringify(Object.fromEntries([['b', 1], ['a', 2], ['b', 3]]))", "{\"b\":3,\"a\":2}"},
      {"var p = {z: 1}; var o = Object.fromEntries([['__proto__', p]]); return Object.getPrototypeOf(o) === p", "true"},
      {"return JSON.stringify(Object.fromEntries([[1, 'x'], {length: 2, 0: 'y', 1: 2}]))", "{\"1\":\"x\",\"y\":2}"},
  };
  expect_cases(cases);
}

TEST(ObjectStatics, FreezeSealExtensible) {
  const Case cases[] = {
      {"var a = [1]; return [Object.freeze(a) === a, Object.isFrozen(a), Object.isExtensible(a)]", "true,false,true"},
      {"return [Object.isExtensible(1), Object.isFrozen(1), Object.isSealed(1)]", "false,false,false"},
      {"var o = Object.freeze({}); return [Object.isFrozen(o), Object.isSealed(o), Object.isExtensible(o)]",
       "true,true,false"},
      {"var o = {__frozen__: 1}; return [Object.isFrozen(o), Object.isExtensible(o)]", "false,true"},
      {"var o = {}; Object.seal(o); return [Object.isFrozen(o), Object.isSealed(o), Object.isExtensible(o)]",
       "false,true,false"},
      {"return Object.freeze()", "undefined"},
      {"return Object.freeze(5)", "5"},
  };
  expect_cases(cases);
}

TEST(ObjectPrototype, PropertyIsEnumerableAndToLocaleString) {
  const Case cases[] = {
      {"return ({a: 1}).propertyIsEnumerable('a')", "true"},
      {"var o = {a: 1}; Object.defineProperties(o, {a: {value: 1}}); return o.propertyIsEnumerable('a')", "false"},
      {"var o = {}; Object.defineProperties(o, {g: {get: function () {}, enumerable: true}, h: {set: function () {}}});"
       "return [o.propertyIsEnumerable('g'), o.propertyIsEnumerable('h')]",
       "true,false"},
      {"return ['abc'.propertyIsEnumerable('1'), 'abc'.propertyIsEnumerable('length'), 'abc'.propertyIsEnumerable('+1')]",
       "true,false,true"},
      {"return [[7].propertyIsEnumerable(0), [7].propertyIsEnumerable('length'), [7].propertyIsEnumerable(1)]",
       "true,false,false"},
      {"return [(5).propertyIsEnumerable('x'), true.propertyIsEnumerable('x')]", "false,false"},
      {"return Object.freeze({a: 1}).propertyIsEnumerable('__frozen__')", "false"},
      {"return ({undefined: 1}).propertyIsEnumerable()", "true"},
      {"return [(1.5).toLocaleString(), 'x'.toLocaleString(), [1, 2].toLocaleString()]", "1.5,x,1,2"},
  };
  expect_cases(cases);
}

TEST(Reflect, Natives) {
  const Case cases[] = {
      {"return [Reflect.get({a: 1}, 'a'), Reflect.get('abc', 'length'), Reflect.get(null, 'a')]", "1,3,"},
      {"var hit = 0; var p = new Proxy({a: 1}, {get: function () { hit++; return 9 }}); return [Reflect.get(p, 'a'), hit]",
       ",0"},
      {"return [Reflect.has({a: undefined}, 'a'), Reflect.has({}, 'hasOwnProperty'), Reflect.has({b: 0}, 'b')]",
       "false,true,true"},
      {"var o = Object.freeze({}); return [Reflect.set(o, 'z', 3), o.z]", "true,3"},
      {"return Reflect.set(5, 'z', 1)", "true"},
      {"var o = {}; var r = Reflect.defineProperty(o, 'x', {get: function () { return 1 }});"
       "return [r, JSON.stringify(Object.getOwnPropertyDescriptor(o, 'x'))]",
       "true,{\"writable\":true,\"enumerable\":true,\"configurable\":true}"},
      {"var o = {}; Reflect.defineProperty(o, 'x', {value: 2, enumerable: false}); return Object.keys(o)", "x"},
      {"return Reflect.ownKeys({b: 1, 2: 0, a: 1})", "2,b,a"},
      {"return Reflect.ownKeys(Object.freeze({a: 1}))", "a"},
  };
  expect_cases(cases);
}

}  // namespace
