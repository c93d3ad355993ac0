// The Object constructor and statics, the Object.prototype own-key natives and
// the Reflect natives.
#include "objects_test_util.h"

namespace {

using objects_test::Case;
using objects_test::expect_cases;

// Covers reading and replacing prototypes, including objects that have none. A script that lets an
// error escape is expected to yield "throws", the error's name and its message, so the message
// wording is part of the test.
TEST(ObjectStatics, Prototypes) {
  // A missing argument counts as undefined and throws just as null does, though the two functions
  // word their messages differently. Object.create(null) has to report null and not fall back to
  // Object.prototype. setPrototypeOf on the number 5 changes nothing and hands 5 back.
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
      {"return Object.setPrototypeOf()", "throws TypeError: Object.setPrototypeOf called on null or undefined"},
      {"return Object.setPrototypeOf(5, {})", "5"},
  };
  expect_cases(cases);
}

// Object called with or without new hands an existing object back by identity, functions, arrays
// and regular expressions included. A primitive gets a wrapper, and null or undefined gives a new
// empty object.
TEST(ObjectStatics, ConstructSlot) {
  // A script that returns an array is compared by its comma-joined text, with nested arrays
  // flattened: [true, 'function', ['k']] reads "true,function,k". The wrapper for 5 exposes the
  // wrapped value as __primitive__, and String() of it gives the number's text, not an object tag.
  const Case cases[] = {
      {"return JSON.stringify(new Object())", "{}"},
      {"return new Object(5).__primitive__", "5"},
      {"return String(new Object(5))", "5"},
      {"var f = function () {}; return new Object(f) === f", "true"},
      {"var f = function () {}; f.k = 1; return [Object(f) === f, typeof Object(f), Object.keys(Object(f))]",
       "true,function,k"},
      {"var r = /a/; "
       "return [Object(r) === r, Object(Math.max) === Math.max, typeof Object(undefined), typeof Object()]",
       "true,true,object,object"},
      {"var a = [1]; return new Object(a) === a", "true"},
      {"var o = {}; return new Object(o) === o", "true"},
      {"return JSON.stringify(new Object(null))", "{}"},
  };
  expect_cases(cases);
}

// Object.is differs from === in two places: NaN matches itself, and 0 does not match -0.
TEST(ObjectStatics, IsAndOwnKeys) {
  // The key 18446744073709551616 is 2^64, one more than a 64-bit unsigned integer can hold.
  // Wrapped around it would become index 0, which [1] does have, so false shows that the
  // conversion does not wrap. An accessor property counts as own even though it holds no value,
  // and the keys method is own on the Object function itself.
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
      {"var o = {}; Object.defineProperties(o, {g: {get: function () {}}}); "
       "return [Object.hasOwn(o, 'g'), o.hasOwnProperty('g')]",
       "true,true"},
      {"return Object.hasOwnProperty('keys')", "true"},
      {"return [Object.hasOwn(5, 'x'), Object.hasOwn(null, 'x')]", "false,false"},
      {"return Object.hasOwn([1], 18446744073709551616)", "false"},
  };
  expect_cases(cases);
}

// Unlike Object.keys, this listing includes non-enumerable properties, so everything made with
// defineProperties and default attributes shows up.
TEST(ObjectStatics, OwnPropertyNames) {
  // A getter and setter pair is one property and gives one name, while g with only a getter and s
  // with only a setter are listed just like the data properties. Arrays add length after their
  // indices, so even an empty array has one name; the number 5 has none.
  const Case cases[] = {
      {"var o = {a: 1}; Object.defineProperties(o, {b: {value: 2}, g: {get: function () {}}, s: {set: function () {}}});"
       "return Object.getOwnPropertyNames(o)",
       "a,b,g,s"},
      {"var o = {}; Object.defineProperties(o, {g: {get: function () {}, set: function () {}}});"
       "return Object.getOwnPropertyNames(o)",
       "g"},
      {"return Object.getOwnPropertyNames([5, 6])", "0,1,length"},
      {"return Object.getOwnPropertyNames([])", "length"},
      {"return Object.getOwnPropertyNames(5).length", "0"},
  };
  expect_cases(cases);
}

// Named properties set on an array are listed after its indices by every
// listing (keys, names, for-in, assign's source) and taken by assign and
// Reflect.set as a target.
TEST(ObjectStatics, ArraysListAndTakeNamedProperties) {
  // Object.keys leaves length out because it is not enumerable, while getOwnPropertyNames puts it
  // between the indices and q. Setting index 3 on a two-element array makes the length 4 and
  // leaves index 2 a hole. On a frozen array Reflect.set reports false where assign throws, and
  // the message depends on the key: a new name is blamed on the array not being extensible, an
  // existing index on being read only.
  const Case cases[] = {
      {"var a = [1]; a.q = 2; return Object.keys(a).join() + '|' + Object.values(a).join()", "0,q|1,2"},
      {"var a = [1]; a.q = 2; return Object.getOwnPropertyNames(a).join()", "0,length,q"},
      {"var a = [1]; a.q = 2; var k = []; for (var x in a) k.push(x); return k.join()", "0,q"},
      {"var a = [1]; a.q = 2; return JSON.stringify(Object.assign({}, a))", "{\"0\":1,\"q\":2}"},
      {"var a = []; var r = Object.assign(a, {rule: 1}, ['x']); return (r === a) + ' ' + a.rule + ' ' + a.join()",
       "true 1 x"},
      {"var a = [1, 2]; return Reflect.set(a, 'r', 3) + ' ' + a.r + ' ' + Reflect.set(a, 3, 'd') + ' ' + a.length",
       "true 3 true 4"},
      {"var a = Object.freeze([1]); return Reflect.set(a, 'r', 3) + ' ' + a.r", "false undefined"},
      {"return Object.assign(Object.freeze([1]), {q: 1})", "throws TypeError: Cannot add property q, object is not extensible"},
      {"return Object.assign(Object.freeze([1]), [2])",
       "throws TypeError: Cannot assign to read only property '0' of object '[object Array]'"},
  };
  expect_cases(cases);
}

// Attributes left out of a first definition become false, whereas a property made by an object
// literal has all of them true. Both kinds are read back here, singly and through
// getOwnPropertyDescriptors.
TEST(ObjectStatics, Descriptors) {
  // Attribute values are converted to booleans, so writable: 0 means false. The getter is checked
  // for being a function before the clash between get and value is considered, hence the message
  // about 1. An accessor's descriptor has get and set but no value or writable; a missing setter
  // is undefined and joins as empty text, which explains the two commas in "true,,false,false".
  // Redefining a configurable x changes its value and enumerability but keeps a single key.
  const Case cases[] = {
      {"var o = {}; Object.defineProperties(o, {x: {value: 1}}); "
       "return JSON.stringify(Object.getOwnPropertyDescriptor(o, 'x'))",
       "{\"value\":1,\"writable\":false,\"enumerable\":false,\"configurable\":false}"},
      {"var o = {}; Object.defineProperties(o, {x: {value: 1}}); Object.freeze(o);"
       "return JSON.stringify(Object.getOwnPropertyDescriptor(o, 'x'))",
       "{\"value\":1,\"writable\":false,\"enumerable\":false,\"configurable\":false}"},
      {"var o = {}; Object.defineProperties(o, {x: {value: 1, writable: false, enumerable: true}});"
       "return JSON.stringify(Object.getOwnPropertyDescriptor(o, 'x'))",
       "{\"value\":1,\"writable\":false,\"enumerable\":true,\"configurable\":false}"},
      {"var o = {}; Object.defineProperties(o, {x: {value: 1, writable: 0}});"
       "return Object.getOwnPropertyDescriptor(o, 'x').writable",
       "false"},
      {"var g = function () {}; var o = {}; Object.defineProperties(o, {y: {get: g}});"
       "var d = Object.getOwnPropertyDescriptor(o, 'y'); return [Object.keys(d), d.get === g, d.set, d.enumerable, d.configurable]",
       "get,set,enumerable,configurable,true,,false,false"},
      {"var o = {}; Object.defineProperties(o, {y: {get: function () {}, enumerable: true}});"
       "return Object.getOwnPropertyDescriptor(o, 'y').enumerable",
       "true"},
      {"var o = {}; Object.defineProperties(o, {y: {get: 1, value: 2}});"
       "return [Object.keys(Object.getOwnPropertyDescriptor(o, 'y'))]",
       "throws TypeError: Getter must be a function: 1"},
      {"return JSON.stringify(Object.getOwnPropertyDescriptor('abc', 'length'))",
       "{\"value\":3,\"writable\":true,\"enumerable\":true,\"configurable\":true}"},
      {"return Object.getOwnPropertyDescriptor({}, 'x')", "undefined"},
      {"return Object.getOwnPropertyDescriptor(5, 'x')", "undefined"},
      {"var o = {a: 1}; Object.defineProperties(o, {g: {get: function () {}}});"
       "var d = Object.getOwnPropertyDescriptors(o); return [Object.keys(d), JSON.stringify(d.a)]",
       "a,g,{\"value\":1,\"writable\":true,\"enumerable\":true,\"configurable\":true}"},
      {"return JSON.stringify(Object.getOwnPropertyDescriptors(5))", "{}"},
      {"return Object.defineProperties()", "throws TypeError: Object.defineProperties called on non-object"},
      {"return Object.defineProperties(5, {x: {value: 1}})",
       "throws TypeError: Object.defineProperties called on non-object"},
      {"var o = {}; Object.defineProperties(o, {x: {value: 1, configurable: true}}); Object.defineProperties(o, {x: {value: 2, enumerable: true}});"
       "return [Object.keys(o), Object.getOwnPropertyNames(o)]",
       "x,x"},
      // A non-configurable property takes no other value or enumerability.
      {"var o = {}; Object.defineProperties(o, {x: {value: 1}}); Object.defineProperties(o, {x: {value: 2, enumerable: true}});"
       "return [Object.keys(o), Object.getOwnPropertyNames(o)]",
       "throws TypeError: Cannot redefine property: x"},
  };
  expect_cases(cases);
}

// The methods of the built-in prototypes are their own data properties:
// writable, configurable, not enumerable; Object.prototype's stay its own.
TEST(ObjectStatics, BuiltInPrototypeMethodsAreOwn) {
  // JSON.stringify drops function values, so the first expected descriptor has no value field; the
  // second case checks the function by identity instead. hasOwnProperty can be called on
  // Array.prototype through its prototype chain but is not own there. After the delete, all the
  // ways of looking must agree that fill is gone; the undefined descriptor joins as empty text,
  // giving the double comma.
  const Case cases[] = {
      {"return JSON.stringify(Object.getOwnPropertyDescriptor(Array.prototype, 'map'))",
       "{\"writable\":true,\"enumerable\":false,\"configurable\":true}"},
      {"return Object.getOwnPropertyDescriptor(Array.prototype, 'map').value === [].map", "true"},
      {"return [Array.prototype.hasOwnProperty('map'), String.prototype.hasOwnProperty('slice'), "
       "Number.prototype.hasOwnProperty('toFixed'), Date.prototype.hasOwnProperty('getTime'), "
       "RegExp.prototype.hasOwnProperty('exec'), Object.hasOwn(Boolean.prototype, 'valueOf')]",
       "true,true,true,true,true,true"},
      {"return [Array.prototype.hasOwnProperty('hasOwnProperty'), Array.prototype.hasOwnProperty('nope'), "
       "Object.prototype.hasOwnProperty('hasOwnProperty'), Object.keys(Array.prototype).length]",
       "false,false,true,0"},
      {"return Object.getOwnPropertyDescriptor(String.prototype, 'isPrototypeOf')", "undefined"},
      {"var gone = delete Array.prototype.fill; return [gone, Array.prototype.hasOwnProperty('fill'), "
       "Object.getOwnPropertyDescriptor(Array.prototype, 'fill'), typeof Array.prototype.fill]",
       "true,false,,undefined"},
  };
  expect_cases(cases);
}

// Object.create's second argument follows the same rules as defineProperties, and fromEntries
// builds ordinary enumerable properties from key and value pairs.
TEST(ObjectStatics, CreateAndFromEntries) {
  // The getter x is not enumerable by default, so JSON shows {}. In the create(null, ...) case a
  // describes its property with 5, which is not an object, so the whole call throws. A repeated
  // key in fromEntries takes the last value but keeps its first position: b, a, b gives b:3 before
  // a:2. An entry need not be an array, as elements 0 and 1 are read as plain properties, and the
  // number key 1 becomes "1".
  const Case cases[] = {
      {"return JSON.stringify(Object.create({}, {x: {get: function () { return 1 }}}))", "{}"},
      {"var o = Object.create({}, {x: {value: 2, enumerable: false}}); "
       "return [JSON.stringify(o), o.propertyIsEnumerable('x')]",
       "{},false"},
      {"return JSON.stringify(Object.create(null, {a: 5, b: {value: 1}}))",
       "throws TypeError: Property description must be an object: 5"},
      {"return JSON.stringify(Object.fromEntries([['a', 1], ['a', 2]]))", "{\"a\":2}"},
      {"return JSON.stringify(Object.fromEntries([['b', 1], ['a', 2], ['b', 3]]))", "{\"b\":3,\"a\":2}"},
      {"var p = {z: 1}; var o = Object.fromEntries([['__proto__', p]]); return Object.getPrototypeOf(o) === p", "true"},
      {"return JSON.stringify(Object.fromEntries([[1, 'x'], {length: 2, 0: 'y', 1: 2}]))", "{\"1\":\"x\",\"y\":2}"},
  };
  expect_cases(cases);
}

// Freezing implies sealed and not extensible. freeze returns its own argument, so the result can
// be compared with the original by identity.
TEST(ObjectStatics, FreezeSealExtensible) {
  // A script's own property called __frozen__ must not make its object count as frozen, so the
  // frozen state cannot be judged from an ordinary property of that name. freeze lets primitives
  // through unchanged, and a missing argument comes back as undefined.
  const Case cases[] = {
      {"var a = [1]; return [Object.freeze(a) === a, Object.isFrozen(a), Object.isExtensible(a)]", "true,true,false"},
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

// propertyIsEnumerable looks at own properties, while toLocaleString gives the plain text form for
// the number, string and array used here.
TEST(ObjectPrototype, PropertyIsEnumerableAndToLocaleString) {
  // Redefining an existing property keeps the attributes that the new descriptor leaves out, so a
  // stays enumerable after {value: 1}; h is new, so its missing enumerable becomes false. For
  // strings and arrays the elements are enumerable and length is not, and an index past the end is
  // no property at all. A call without an argument looks up the key 'undefined', which the object
  // in that case really has.
  const Case cases[] = {
      {"return ({a: 1}).propertyIsEnumerable('a')", "true"},
      {"var o = {a: 1}; Object.defineProperties(o, {a: {value: 1}}); return o.propertyIsEnumerable('a')", "true"},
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

// The built-in objects list their methods among their own names, as node does
// (the sets as node lists them, sorted); hasOwnProperty, the descriptors and
// Reflect.ownKeys agree with the list.
TEST(ObjectStatics, BuiltInObjectsListTheirMethods) {
  // The names are sorted before comparing, so these cases fix the set of methods and not their
  // order. The totals 47 and 44 are exact: a method added to or removed from Date.prototype or
  // Math changes them. Integer keys come first in ascending order and the rest in creation order,
  // so {b, 2, a, 1} lists as 1,2,b,a. The last script collects each disagreement in bad, and since
  // it compares joined texts, Reflect.ownKeys must match getOwnPropertyNames in order too.
  const Case cases[] = {
      {"return Object.getOwnPropertyNames(Boolean.prototype).sort()", "constructor,toString,valueOf"},
      {"return Object.getOwnPropertyNames(Map.prototype).sort()",
       "clear,constructor,delete,entries,forEach,get,has,keys,set,size,values"},
      {"return Object.getOwnPropertyNames(Error.prototype).sort()", "constructor,message,name,toString"},
      {"return Object.getOwnPropertyNames(Number.prototype).sort()",
       "constructor,toExponential,toFixed,toLocaleString,toPrecision,toString,valueOf"},
      {"return Object.getOwnPropertyNames(Symbol.prototype).sort()", "constructor,description,toString,valueOf"},
      {"return Object.getOwnPropertyNames(JSON).sort()", "parse,stringify"},
      {"return Object.getOwnPropertyNames(Reflect).sort()",
       "apply,construct,defineProperty,deleteProperty,get,getOwnPropertyDescriptor,getPrototypeOf,has,"
       "isExtensible,ownKeys,preventExtensions,set,setPrototypeOf"},
      {"return [Object.getOwnPropertyNames(Date.prototype).length, Reflect.ownKeys(Math).length]", "47,44"},
      {"var n = Object.getOwnPropertyNames(String.prototype);"
       "return [n.includes('slice'), n.includes('padStart'), n.includes('constructor'), n.includes('hasOwnProperty')]",
       "true,true,true,false"},
      {"delete String.prototype.trim;"
       "return [Object.getOwnPropertyNames(String.prototype).includes('trim'), String.prototype.hasOwnProperty('trim')]",
       "false,false"},
      {"return [Object.keys(String.prototype).length, Object.keys(Math).length]", "0,0"},
      {"return Object.getOwnPropertyNames({b: 1, 2: 0, a: 1, 1: 0})", "1,2,b,a"},
      // Every listed name is own by each test, and Reflect.ownKeys lists the same names.
      {"var bad = [];"
       "[String.prototype, Array.prototype, Object, Object.prototype, Math, Number.prototype, Function.prototype,"
       " Promise, Promise.prototype, JSON, Reflect, Map.prototype, Set.prototype, RegExp.prototype, Date.prototype,"
       " Symbol, Error.prototype].forEach(function (o, i) {"
       "  var names = Object.getOwnPropertyNames(o);"
       "  names.forEach(function (n) {"
       "    if (!Object.prototype.hasOwnProperty.call(o, n) || !Object.getOwnPropertyDescriptor(o, n)) bad.push(i + n);"
       "  });"
       "  if (Reflect.ownKeys(o).join() !== names.join()) bad.push(i);"
       "}); return bad.length",
       "0"},
  };
  expect_cases(cases);
}

// Reflect's functions insist on an object target: get on a string and set on a number throw a
// TypeError and do not convert the primitive.
TEST(Reflect, Natives) {
  // The hit counter shows that Reflect.get runs a proxy's get trap exactly once and returns the
  // trap's 9, not the target's 1. has tests for presence, so a property holding undefined counts,
  // as does an inherited method. A property defined with enumerable false is missing from
  // Object.keys but can still be read.
  const Case cases[] = {
      {"var r = [Reflect.get({a: 1}, 'a')]; try { Reflect.get('abc', 'length') } catch (e) { r.push(e.name) } return r",
       "1,TypeError"},
      {"var hit = 0; var p = new Proxy({a: 1}, {get: function () { hit++; return 9 }}); "
       "return [Reflect.get(p, 'a'), hit]",
       "9,1"},
      {"return [Reflect.has({a: undefined}, 'a'), Reflect.has({}, 'hasOwnProperty'), Reflect.has({b: 0}, 'b')]",
       "true,true,true"},
      {"var o = Object.freeze({}); return [Reflect.set(o, 'z', 3), o.z]", "true,3"},
      {"return Reflect.set(5, 'z', 1)", "throws TypeError: Reflect.set called on non-object"},
      // Reflect.defineProperty defines as Object.defineProperty does. DEPARTURE:
      // an accessor defined without configurable reports configurable true
      // (node false), the defaults of defined properties as elsewhere.
      {"var o = {}; var r = Reflect.defineProperty(o, 'x', {get: function () { return 1 }});"
       "return [r, o.x, JSON.stringify(Object.getOwnPropertyDescriptor(o, 'x'))]",
       "true,1,{\"enumerable\":false,\"configurable\":false}"},
      {"var o = {}; Reflect.defineProperty(o, 'x', {value: 2, enumerable: false}); return [Object.keys(o).length, o.x]",
       "0,2"},
      {"return Reflect.ownKeys({b: 1, 2: 0, a: 1})", "2,b,a"},
      {"return Reflect.ownKeys(Object.freeze({a: 1}))", "a"},
  };
  expect_cases(cases);
}

// Whole scripts at the top level (not wrapped in a function), so that their var
// and function declarations are globals; the expected values are node's for
// the same script run with vm.runInThisContext in a fresh process.
std::string run_top_level(std::string_view source) {
  // The source goes to the engine as it stands, so the result is the value of the script's last
  // expression; a return statement has no place in these scripts.
  auto r = core_js::vm::compile_and_run(source);
  // A failed run becomes text as well, so an unexpected throw shows up as a readable mismatch and
  // error() is read only when there is no value.
  return r ? r->display_string() : "uncaught " + r.error();
}

// Global names and properties of globalThis have to be two views of one binding: a change made
// through either must be visible through the other.
TEST(GlobalObject, BindingsAreOwnProperties) {
  // var and function declarations make properties that cannot be deleted, while plain assignment
  // to an undeclared name makes one that can: b1 goes, but delete of c1 is false and it stays a
  // number. let and const are visible by name yet are no properties of globalThis. Replacing
  // RegExp through defineProperty also changes what the bare name means, and deleting Math makes
  // typeof Math undefined. The k filter picks out this script's own names, sorted so that
  // declaration order does not matter.
  const Case cases[] = {
      {"var d = Object.getOwnPropertyDescriptor(globalThis, 'RegExp'); "
       "[d.value === RegExp, d.writable, d.enumerable, d.configurable].join()",
       "true,true,false,true"},
      {"var v = 1; "
       "function f() {} var d = Object.getOwnPropertyDescriptor(globalThis, 'v'), e = Object.getOwnPropertyDescriptor(globalThis, 'f'); "
       "[d.value, d.writable, d.enumerable, d.configurable, e.value === f, e.enumerable, e.configurable].join()",
       "1,true,true,false,true,true,false"},
      {"var $DONE; "
       "function g() {} [Object.prototype.hasOwnProperty.call(globalThis, '$DONE'), globalThis.hasOwnProperty('g'), Object.hasOwn(globalThis, 'Array'), 'Array' in globalThis, 'JSON' in this, globalThis.hasOwnProperty('nope'), Object.getOwnPropertyDescriptor(globalThis, 'nope')].join()",
       "true,true,true,true,true,false,"},
      {"let l = 1; const c = 2; [globalThis.hasOwnProperty('l'), 'c' in globalThis, "
       "Object.getOwnPropertyDescriptor(globalThis, 'l') === undefined, typeof c].join()",
       "false,false,true,number"},
      {"var X = function () {}; "
       "Object.defineProperty(globalThis, 'RegExp', {value: X, writable: true, enumerable: false, configurable: true}); "
       "[RegExp === X, globalThis.RegExp === X, Object.keys(globalThis).indexOf('RegExp')].join()",
       "true,true,-1"},
      {"Object.defineProperty(globalThis, 'made', {value: 4, writable: true, enumerable: true, configurable: true}); "
       "[made, Object.getOwnPropertyDescriptor(globalThis, 'made').enumerable].join()",
       "4,true"},
      {"globalThis.a1 = 1; b1 = 2; var c1 = 3; "
       "[delete globalThis.a1, typeof a1, delete globalThis.b1, typeof b1, delete globalThis.c1, typeof c1, delete globalThis.Math, typeof Math, 'Math' in globalThis].join()",
       "true,undefined,true,undefined,false,number,true,undefined,false"},
      {"var k1; k3 = 3; var k2 = 2; "
       "function k4() {} [Object.keys(globalThis).filter(function (k) { return /^k[0-9]$/.test(k); "
       "}).sort(), Object.keys(globalThis).indexOf('Array'), Object.getOwnPropertyNames(globalThis).indexOf('Array') >= 0, Object.getOwnPropertyNames(globalThis).indexOf('k2') >= 0].join(';')",
       "k1,k2,k3,k4;-1;true;true"},
  };
  // expect_cases is not used here because these sources need run_top_level; the source is printed
  // on failure to identify the case.
  for (const Case& c : cases) EXPECT_EQ(run_top_level(c.source), c.expected) << c.source;
}

// An array's length and its indices constrain each other: defining an index can raise length,
// setting length can remove elements, and a length made read-only blocks both kinds of change.
TEST(ArrayDefineProperty, IndexLengthAndNamedKeys) {
  // Defining index 3 on [1] makes the length 4, and the hole at 1 joins as empty text. Growing [1]
  // to length 3 joins as "1,,". With length locked at 2, push throws, while the plain writes e[5]
  // = 1 and e.length = 0 are silently ignored in sloppy code; e[1] already exists and can still
  // change. Lengths of -1 and 1.5 are RangeErrors, but a valid new length on a locked array is a
  // TypeError. Reflect.defineProperty reports the refused index 4 as false, and a named key such
  // as foo leaves length alone.
  const Case cases[] = {
      {"var a = []; "
       "Object.defineProperty(a, '0', {value: 7, writable: true, enumerable: true, configurable: true}); "
       "[a[0], a.length].join()",
       "7,1"},
      {"var b = [1]; Object.defineProperty(b, '3', {value: 'x'}); [b.length, b[3], b[1]].join()",
       "4,x,"},
      {"var c = [1, 2, 3]; Object.defineProperty(c, 'length', {value: 1}); var g = [1]; "
       "Object.defineProperty(g, 'length', {value: 3}); "
       "[c.length, c.join(), g.length, g.join()].join(';')",
       "1;1;3;1,,"},
      {"var d = [1, 2]; Object.defineProperty(d, 'length', {writable: false}); var res; "
       "try { d.push(3); res = 'no throw'; } catch (e) { res = e.name; "
       "} [res, d.length, Object.getOwnPropertyDescriptor(d, 'length').writable].join()",
       "TypeError,2,false"},
      {"var e = [1, 2]; Object.defineProperty(e, 'length', {writable: false}); e[5] = 1; e.length = 0; "
       "e[1] = 'y'; [e.length, e[5], e[1]].join()",
       "2,,y"},
      {"var g = []; Object.defineProperties(g, {0: {value: 'a', enumerable: true}, 1: {value: 'b'}}); "
       "var h = []; "
       "[g.length, g.join(), Reflect.defineProperty(h, '2', {value: 9}), h.length, h[2]].join()",
       "2,a,b,true,3,9"},
      {"var k = [1]; Object.defineProperty(k, 'foo', {value: 5}); [k.foo, k.length].join()",
       "5,1"},
      {"var out = []; try { Object.defineProperty([], 'length', {value: -1}); "
       "} catch (e) { out.push(e.name + ': ' + e.message); "
       "} try { Object.defineProperty([], 'length', {value: 1.5}); } catch (e) { out.push(e.name); "
       "} var f = [1]; Object.defineProperty(f, 'length', {writable: false}); "
       "try { Object.defineProperty(f, 'length', {value: 0}); } catch (e) { out.push(e.name); "
       "} out.push(Reflect.defineProperty(f, '4', {value: 1}), f.length); out.join(';')",
       "RangeError: Invalid array length;RangeError;TypeError;false;1"},
  };
  // The table order does not matter to the comparison, as each case carries its own source and
  // expected text.
  for (const Case& c : cases) EXPECT_EQ(run_top_level(c.source), c.expected) << c.source;
}

// configurable as node keeps it: a property defined without it is fixed, refuses
// deletion (false, or a TypeError in strict code), redefinition with another
// value, kind or enumerability, and a change back to configurable; it may still
// narrow writable. The same value (SameValue: NaN matches, -0 does not match 0)
// is no change.
TEST(ObjectStatics, ConfigurableAttribute) {
  // A fixed property that is still writable accepts a new value, so 1 can become 5, but it cannot
  // turn into an accessor. Getters are compared by identity: passing the same g again is no
  // change, while two separately written getters differ and throw. Attributes left out are kept,
  // so {configurable: false} alone fixes a and leaves its value at 1. seal clears only
  // configurable, leaving the property writable and enumerable. Reflect.defineProperty answers
  // false where defineProperty throws, and functions keep these attributes for their properties as
  // plain objects do.
  const Case cases[] = {
      {"var o = {}; Object.defineProperty(o, 'a', {value: 1}); return [delete o.a, o.a]",
       "false,1"},
      {"'use strict'; var o = {}; Object.defineProperty(o, 'a', {value: 1}); try { delete o.a } catch (e) { return e.name } return 1",
       "TypeError"},
      {"var o = {}; Object.defineProperty(o, 'a', {value: 1}); Object.defineProperty(o, 'a', {value: 2}); return o.a",
       "throws TypeError: Cannot redefine property: a"},
      {"var o = {}; Object.defineProperty(o, 'a', {value: 1}); Object.defineProperty(o, 'a', {value: 1}); return o.a",
       "1"},
      {"var o = {}; Object.defineProperty(o, 'a', {value: NaN}); Object.defineProperty(o, 'a', {value: NaN}); return o.a",
       "NaN"},
      {"var o = {}; Object.defineProperty(o, 'a', {value: 0}); Object.defineProperty(o, 'a', {value: -0}); return o.a",
       "throws TypeError: Cannot redefine property: a"},
      {"var o = {}; Object.defineProperty(o, 'a', {value: 1, writable: true}); Object.defineProperty(o, 'a', {get() { return 3 }}); return o.a",
       "throws TypeError: Cannot redefine property: a"},
      {"var o = {}; Object.defineProperty(o, 'a', {value: 1, writable: true}); Object.defineProperty(o, 'a', {writable: false}); return JSON.stringify(Object.getOwnPropertyDescriptor(o, 'a'))",
       "{\"value\":1,\"writable\":false,\"enumerable\":false,\"configurable\":false}"},
      {"var o = {}; Object.defineProperty(o, 'a', {value: 1, writable: true}); Object.defineProperty(o, 'a', {value: 5}); return o.a",
       "5"},
      {"var o = {}; Object.defineProperty(o, 'a', {value: 1}); Object.defineProperty(o, 'a', {configurable: true}); return 1",
       "throws TypeError: Cannot redefine property: a"},
      {"var o = {}; Object.defineProperty(o, 'a', {value: 1}); Object.defineProperty(o, 'a', {enumerable: true}); return 1",
       "throws TypeError: Cannot redefine property: a"},
      {"var g = function () { return 1 }; var o = {}; Object.defineProperty(o, 'a', {get: g}); Object.defineProperty(o, 'a', {get: g}); return o.a",
       "1"},
      {"var o = {}; Object.defineProperty(o, 'a', {get() { return 1 }}); Object.defineProperty(o, 'a', {get() { return 2 }}); return o.a",
       "throws TypeError: Cannot redefine property: a"},
      {"var o = {}; Object.defineProperty(o, 'a', {value: 1, configurable: true}); var r = delete o.a; return [r, 'a' in o, JSON.stringify(Object.getOwnPropertyDescriptor({b: 1}, 'b'))]",
       "true,false,{\"value\":1,\"writable\":true,\"enumerable\":true,\"configurable\":true}"},
      {"var o = {}; Object.defineProperty(o, 'a', {value: 1, configurable: true}); Object.defineProperty(o, 'a', {configurable: false}); return [delete o.a, JSON.stringify(Object.getOwnPropertyDescriptor(o, 'a'))]",
       "false,{\"value\":1,\"writable\":false,\"enumerable\":false,\"configurable\":false}"},
      {"var o = Object.defineProperties({}, {a: {value: 1}}); return Reflect.defineProperty(o, 'a', {value: 2})",
       "false"},
      {"var o = Object.seal({a: 1}); return [delete o.a, JSON.stringify(Object.getOwnPropertyDescriptor(o, 'a'))]",
       "false,{\"value\":1,\"writable\":true,\"enumerable\":true,\"configurable\":false}"},
      {"function f() {} Object.defineProperty(f, 'p', {value: 1}); return [delete f.p, f.p]",
       "false,1"},
  };
  expect_cases(cases);
}

}  // namespace
