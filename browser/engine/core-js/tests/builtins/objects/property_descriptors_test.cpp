// Descriptor objects as Object.defineProperty, Object.defineProperties,
// Object.create and Reflect.defineProperty read them (ECMAScript 6.2.6.5
// ToPropertyDescriptor): fields found through getters and prototypes, read in
// the standard's order, and the TypeErrors of malformed descriptors. Expected
// texts are node's.
#include "objects_test_util.h"

namespace {

using objects_test::Case;
using objects_test::expect_cases;

// Fields are read with HasProperty and Get: getters run, inherited fields count.
TEST(PropertyDescriptors, FieldsReadThroughGetAndHas) {
  // The first row registers its getters as set, get, writable and so on, yet the log follows the
  // order of reading, not of definition. It ends in TypeError because value is 1 while a get field
  // exists too, and that clash is judged only once all six fields are read; an earlier throw would
  // cut the log short. In the fourth row the descriptor's own setter-only 'value' hides the
  // inherited getter: the field counts as present but reads undefined, so x is created holding
  // undefined instead of 1.
  const Case cases[] = {
      {"var log = []; var d = {}; ['set','get','writable','value','configurable','enumerable'].forEach(function (k) { Object.defineProperty(d, k, {get: function () { log.push(k); return k === 'value' ? 1 : k === 'get' || k === 'set' ? undefined : true; }}); }); try { Object.defineProperty({}, 'x', d); } catch (e) { log.push(e.name); } return log.join()",
       "enumerable,configurable,value,writable,get,set,TypeError"},
      {"var p = {}; Object.defineProperty(p, 'value', {get: function () { return 'inherited'; }}); var o = {}; Object.defineProperty(o, 'x', Object.create(p)); return o.x",
       "inherited"},
      {"function C() {} C.prototype = {enumerable: true, value: 3}; var o = {}; Object.defineProperty(o, 'x', new C()); return Object.keys(o) + ':' + o.x",
       "x:3"},
      {"var p = {}; Object.defineProperty(p, 'value', {get: function () { return 1; }}); var d = Object.create(p); Object.defineProperty(d, 'value', {set: function () {}}); var o = {}; Object.defineProperty(o, 'x', d); return typeof o.x + ',' + o.hasOwnProperty('x')",
       "undefined,true"},
      {"var a = [1]; a.value = 'fromArray'; var o = {}; Object.defineProperty(o, 'x', a); return o.x",
       "fromArray"},
  };
  // EXPECT_EQ inside the helper is non-fatal, so a failing row does not stop the later ones, and
  // the script text printed with it tells which row it was.
  expect_cases(cases);
}

// Malformed descriptors and non-object targets throw TypeError; Reflect answers false for a refused change.
TEST(PropertyDescriptors, MalformedDescriptorsThrow) {
  // Rows that must throw end in return 'no throw', so a missing error shows up as a text mismatch.
  // Presence counts, not value: {value: 1, get: undefined} is already a clash.
  // Reflect.defineProperty still throws for a descriptor it cannot read and answers false only
  // when the object refuses a readable one. In the last row {value: 1} leaves x neither writable
  // nor configurable, so changing it to 2 gives false, while giving it the same value 1 changes
  // nothing and gives true.
  const Case cases[] = {
      {"var o = {}; Object.defineProperty(o, 'x', {value: 1, get: undefined}); return 'no throw'",
       "throws TypeError: Invalid property descriptor. Cannot both specify accessors and a value or writable attribute, #<Object>"},
      {"Object.defineProperty({}, 'x', {get: 1}); return 'no throw'",
       "throws TypeError: Getter must be a function: 1"},
      {"Object.defineProperty({}, 'x', {set: {}}); return 'no throw'",
       "throws TypeError: Setter must be a function: #<Object>"},
      {"Object.defineProperty({}, 'x', {get: function () {}, writable: false}); return 'no throw'",
       "throws TypeError: Invalid property descriptor. Cannot both specify accessors and a value or writable attribute, #<Object>"},
      {"Object.defineProperty({}, 'x', Symbol()); return 'no throw'",
       "throws TypeError: Property description must be an object: Symbol()"},
      {"Object.defineProperty({}, 'x', 'desc'); return 'no throw'",
       "throws TypeError: Property description must be an object: desc"},
      {"Object.defineProperty(1, 'x', {}); return 'no throw'",
       "throws TypeError: Object.defineProperty called on non-object"},
      {"var key = {toString: function () { return 'k'; }}; var o = {}; Object.defineProperty(o, key, {value: 2, enumerable: true}); return Object.keys(o) + ':' + o.k",
       "k:2"},
      {"return Reflect.defineProperty({}, 'x', {get: 1})",
       "throws TypeError: Getter must be a function: 1"},
      {"return Reflect.defineProperty({}, 'x', 5)",
       "throws TypeError: Property description must be an object: 5"},
      {"var o = {}; Object.defineProperty(o, 'x', {value: 1}); return [Reflect.defineProperty(o, 'x', {value: 2}), Reflect.defineProperty(o, 'x', {value: 1})].join()",
       "false,true"},
  };
  expect_cases(cases);
}

// Object.create's second argument and Object.defineProperties: enumerable own fields only, all read before any is defined.
TEST(PropertyDescriptors, CreateAndDefineProperties) {
  // Attributes left out when a property is created default to false, so b is missing from
  // Object.keys and a is not writable. As second argument of Object.create, undefined means no
  // properties, but null throws because it cannot become an object. The string 'ab' is boxed and
  // its index 0 is an enumerable own property holding 'a', which is no descriptor. With a valid
  // and b malformed, a must not exist afterwards: the TypeError comes before the first definition.
  // Integer keys list first, so 1 precedes b although b was given first.
  const Case cases[] = {
      {"var o = Object.create({}, {a: {value: 1, enumerable: true}, b: {get: function () { return 2; }}}); return [Object.keys(o), o.a, o.b, Object.getOwnPropertyDescriptor(o, 'a').writable].join()",
       "a,1,2,false"},
      {"var p = {}; var o = Object.create(p, {x: {value: 1}}); return Object.getPrototypeOf(o) === p",
       "true"},
      {"Object.create(1); return 'no throw'",
       "throws TypeError: Object prototype may only be an Object or null: 1"},
      {"Object.create(undefined); return 'no throw'",
       "throws TypeError: Object prototype may only be an Object or null: undefined"},
      {"Object.create({}, null); return 'no throw'",
       "throws TypeError: Cannot convert undefined or null to object"},
      {"Object.create({}, {x: 1}); return 'no throw'",
       "throws TypeError: Property description must be an object: 1"},
      {"return Object.keys(Object.create({}, 'ab')).length",
       "throws TypeError: Property description must be an object: a"},
      {"return Object.keys(Object.create({}, '')).length",
       "0"},
      {"var o = Object.create(null, undefined); return Object.getPrototypeOf(o)",
       "null"},
      {"var props = {}; Object.defineProperty(props, 'hidden', {value: {value: 1}, enumerable: false}); props.shown = {value: 2}; var o = Object.defineProperties({}, props); return [o.hasOwnProperty('hidden'), o.shown].join()",
       "false,2"},
      {"var props = {}; Object.defineProperty(props, 'x', {get: function () { return {value: 'got'}; }, enumerable: true}); return Object.defineProperties({}, props).x",
       "got"},
      {"var o = {}; try { Object.defineProperties(o, {a: {value: 1}, b: {get: 5}}); } catch (e) { return e.name + ':' + o.hasOwnProperty('a'); }",
       "TypeError:false"},
      {"var o = {}; Object.defineProperties(o, {b: {value: 'b', enumerable: true}, 1: {value: 'one', enumerable: true}}); return Object.keys(o).join()",
       "1,b"},
      {"Object.defineProperties(1, {}); return 'no throw'",
       "throws TypeError: Object.defineProperties called on non-object"},
      {"Object.defineProperties({}, undefined); return 'no throw'",
       "throws TypeError: Cannot convert undefined or null to object"},
  };
  expect_cases(cases);
}

// Object.prototype.__defineGetter__, __defineSetter__, __lookupGetter__ and
// __lookupSetter__: accessors defined enumerable and configurable, looked up
// along the prototype chain; a null receiver or a non-callable function throws.
TEST(PropertyDescriptors, LegacyAccessorMethods) {
  // The first expected text starts with a comma because __defineGetter__ returns undefined, which
  // join renders as nothing. Lookup stops at the first object on the chain that has the property,
  // whatever its kind: the data property x: 1 gives undefined, and o's own setter-only t gives
  // undefined although root has a getter for t. Walking on past such a property would make that
  // row answer 'function'. On a non-extensible object the definition throws instead of failing
  // silently.
  const Case cases[] = {
      {"var o = {}; var g = function () { return 7; }; var r = o.__defineGetter__('x', g); var d = Object.getOwnPropertyDescriptor(o, 'x'); return [r, o.x, d.get === g, d.enumerable, d.configurable].join()",
       ",7,true,true,true"},
      {"var o = {}; var v; o.__defineSetter__('x', function (a) { v = a; }); o.x = 5; return [v, Object.keys(o)].join()",
       "5,x"},
      {"Object.prototype.__defineGetter__.call(null, 'x', function () {}); return 'no throw'",
       "throws TypeError: Cannot convert undefined or null to object"},
      {"({}).__defineGetter__('x', 1); return 'no throw'",
       "throws TypeError: Object.prototype.__defineGetter__: Expecting function"},
      {"({}).__defineSetter__('x', {}); return 'no throw'",
       "throws TypeError: Object.prototype.__defineSetter__: Expecting function"},
      {"Object.preventExtensions({}).__defineGetter__('x', function () {}); return 'no throw'",
       "throws TypeError: Cannot define property x, object is not extensible"},
      {"var g = function () {}; var p = {}; p.__defineGetter__('x', g); var o = Object.create(p); return o.__lookupGetter__('x') === g",
       "true"},
      {"var p = {x: 1}; return typeof Object.create(p).__lookupGetter__('x')",
       "undefined"},
      {"var root = Object.defineProperty({}, 't', {get: function () {}}); var o = Object.create(root, {t: {set: function () {}}}); return typeof o.__lookupGetter__('t')",
       "undefined"},
      {"var s = function () {}; var o = {}; Object.defineProperty(o, 'y', {set: s}); return [o.__lookupSetter__('y') === s, typeof o.__lookupSetter__('missing')].join()",
       "true,undefined"},
      {"Object.prototype.__lookupSetter__.call(undefined, 'x'); return 'no throw'",
       "throws TypeError: Cannot convert undefined or null to object"},
      {"return [typeof Object.prototype.__lookupGetter__, Object.prototype.__defineGetter__.length, Object.prototype.__lookupSetter__.length, Object.prototype.__defineSetter__.name].join()",
       "function,2,1,__defineSetter__"},
  };
  expect_cases(cases);
}

// Function.prototype.bind and toString are not generic: a receiver that is not
// callable throws TypeError.
TEST(PropertyDescriptors, FunctionMethodsNeedCallableReceiver) {
  // The working bind row adds this.v = 1, the bound a = 2 and the later b = 3, giving 6. Whether a
  // Proxy is callable depends on its target, so the one around {} is refused and the one around a
  // function is accepted. For the accepted one only the result's type is checked, which leaves its
  // wording open.
  const Case cases[] = {
      {"Function.prototype.bind.call(undefined); return 'no throw'",
       "throws TypeError: Bind must be called on a function"},
      {"Function.prototype.bind.call({}, {}); return 'no throw'",
       "throws TypeError: Bind must be called on a function"},
      {"Function.prototype.bind.call(5); return 'no throw'",
       "throws TypeError: Bind must be called on a function"},
      {"return Function.prototype.bind.call(function (a, b) { return this.v + a + b; }, {v: 1}, 2)(3)",
       "6"},
      {"Function.prototype.toString.call(undefined); return 'no throw'",
       "throws TypeError: Function.prototype.toString requires that 'this' be a Function"},
      {"Function.prototype.toString.call({}); return 'no throw'",
       "throws TypeError: Function.prototype.toString requires that 'this' be a Function"},
      {"Function.prototype.toString.call(new Proxy({}, {})); return 'no throw'",
       "throws TypeError: Function.prototype.toString requires that 'this' be a Function"},
      {"return typeof Function.prototype.toString.call(new Proxy(function () {}, {}))",
       "string"},
  };
  expect_cases(cases);
}

// Redefining a property between accessor and data, or only its enumerability,
// keeps what the descriptor leaves out and the property's place among the keys.
TEST(PropertyDescriptors, AccessorAndDataRedefinitions) {
  // Each first definition sets configurable: true, or comes from a literal or assignment that
  // implies it, since switching between accessor and data would otherwise be refused. A descriptor
  // with only set adds the setter and keeps the getter. Turning an accessor into data keeps
  // enumerable and configurable, but writable starts as false because an accessor has no such
  // attribute to carry over. The other way, value disappears and the missing set reads as
  // undefined. In the last row a and b swap kinds in opposite directions and must still list as
  // a,b.
  const Case cases[] = {
      {"var o = {}; var g = function () { return 1; }; Object.defineProperty(o, 'x', {get: g, enumerable: true, configurable: true}); Object.defineProperty(o, 'x', {enumerable: false}); var d = Object.getOwnPropertyDescriptor(o, 'x'); return [Object.keys(o).length, d.enumerable, d.get === g, d.configurable].join()",
       "0,false,true,true"},
      {"var o = {}; Object.defineProperty(o, 'x', {get: function () {}, enumerable: true, configurable: true}); Object.defineProperty(o, 'x', {set: function () {}}); var d = Object.getOwnPropertyDescriptor(o, 'x'); return [typeof d.get, typeof d.set, d.enumerable].join()",
       "function,function,true"},
      {"var o = {}; Object.defineProperty(o, 'x', {get: function () { return 1; }, enumerable: true, configurable: true}); Object.defineProperty(o, 'x', {value: 2}); var d = Object.getOwnPropertyDescriptor(o, 'x'); return [d.value, d.writable, d.enumerable, d.configurable, 'get' in d].join()",
       "2,false,true,true,false"},
      {"var o = {x: 1}; Object.defineProperty(o, 'x', {get: function () { return 3; }}); var d = Object.getOwnPropertyDescriptor(o, 'x'); return [o.x, d.enumerable, d.configurable, 'value' in d, typeof d.set].join()",
       "3,true,true,false,undefined"},
      {"var o = {}; Object.defineProperty(o, 'x', {value: 1, enumerable: false, configurable: true}); Object.defineProperty(o, 'x', {set: function () {}}); return [Object.keys(o).length, o.x].join()",
       "0,"},
      {"var o = Object.seal({}); Object.defineProperty(o, 'x', {get: function () {}}); return 'no throw'",
       "throws TypeError: Cannot define property x, object is not extensible"},
      {"var o = {}; Object.defineProperty(o, 'a', {get: function () {}, enumerable: true, configurable: true}); o.b = 2; Object.defineProperty(o, 'a', {value: 1}); Object.defineProperty(o, 'b', {get: function () {}}); return Object.keys(o).join()",
       "a,b"},
  };
  // The row expecting "0," reads a property left with a setter alone: o.x is undefined, which join
  // turns into nothing after the comma.
  expect_cases(cases);
}

// Reflect.isExtensible and setPrototypeOf refuse primitives; Reflect.has sees
// inherited properties.
TEST(PropertyDescriptors, ReflectChecks) {
  // Reflect.isExtensible throws for a primitive, where Object.isExtensible would answer false. For
  // setPrototypeOf null is a valid prototype, while 1 and Symbol() are not; the symbol must be
  // rendered in the message without an implicit string conversion, which would itself throw. The
  // last row's q is a non-enumerable accessor whose getter returns undefined, so true shows that
  // has tests presence on the chain and neither the value nor enumerability.
  const Case cases[] = {
      {"return Reflect.isExtensible(1)",
       "throws TypeError: Reflect.isExtensible called on non-object"},
      {"return [Reflect.isExtensible({}), Reflect.isExtensible(Object.preventExtensions({}))].join()",
       "true,false"},
      {"return Reflect.setPrototypeOf({}, Symbol())",
       "throws TypeError: Object prototype may only be an Object or null: Symbol()"},
      {"return Reflect.setPrototypeOf({}, 1)",
       "throws TypeError: Object prototype may only be an Object or null: 1"},
      {"return Reflect.setPrototypeOf({}, null)",
       "true"},
      {"return [Reflect.has(Object.create({p: 42}), 'p'), Reflect.has({p: 1}, 'p'), Reflect.has({}, 'z')].join()",
       "true,true,false"},
      {"var p = {}; Object.defineProperty(p, 'q', {get: function () {}}); return Reflect.has(Object.create(p), 'q')",
       "true"},
  };
  expect_cases(cases);
}

}  // namespace
