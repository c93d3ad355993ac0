// Program fragments of the differential check for the built-in prototype
// objects and the accessors found through a prototype chain: members script
// adds to or replaces on a built-in prototype (each restored before the fragment
// ends, so that the other fragments see the built-ins), the standard members
// read from the prototypes and called with any receiver, the wrong-receiver
// TypeError, getPrototypeOf beside instanceof, the Date members and
// Symbol.toPrimitive, the constructors as functions, the global object's
// inherited members and the class tags. Only primitives are printed.
export const PROTOTYPE_FRAGMENTS = [
  (A, B, C, n) => `Array.prototype.last${n} = function () { return this[this.length - 1] };
String.prototype.twice${n} = function () { return this + this };
Number.prototype.plus${n} = function (x) { return this + x };
print([${A}, ${B}, ${C}].last${n}(), 'q${A}'.twice${n}(), (${B}).plus${n}(${C}), [].last${n} === Array.prototype.last${n});
delete Array.prototype.last${n}; delete String.prototype.twice${n}; delete Number.prototype.plus${n};`,
  (A, B, C, n) => `var trim${n} = String.prototype.trim; String.prototype.trim = function () { return 'poly${A}' };
print('  x  '.trim(), trim${n}.call('  y${B}  '), String.prototype.trim === trim${n});
String.prototype.trim = trim${n}; print('  z${C} '.trim());`,
  (A, B, C, n) => `var d${n} = new Date(Date.UTC(2000 + ${A}, ${B % 12}, ${C}, ${B}, ${C + 7}, ${A + 11}, ${A * 7}));
print(d${n}.getUTCMinutes(), d${n}.getUTCSeconds(), d${n}.getUTCMilliseconds(), d${n}.setUTCMilliseconds(${B * 3}), d${n}.getUTCMilliseconds());
print(Date.prototype.toISOString.call(d${n}), d${n}.setUTCMinutes(${C}, ${A}), d${n}.setUTCSeconds(${B}), d${n}[Symbol.toPrimitive]('number'), d${n}[Symbol.toPrimitive]('default') === d${n}.toString());
print(Object.getPrototypeOf(d${n}) === Date.prototype, d${n} instanceof Date, d${n}.constructor === Date, d${n}.hasOwnProperty('getTime'), Object.keys(d${n}).length);`,
  (A, B, C, n) => `var bad${n} = new Date(NaN);
print(bad${n}.getUTCFullYear(), bad${n}.getMinutes(), bad${n}.getTime(), String(bad${n}), bad${n}.setHours(${A}), JSON.stringify({d: bad${n}}));
try { bad${n}.toISOString() } catch (e) { print(e.name) }
try { Date.prototype.getTime.call({t: ${A}}) } catch (e) { print(e.name) }
try { Date.prototype.getUTCSeconds.call(${B}) } catch (e) { print(e.name) }`,
  (A, B, C, n) => `var tj${n} = Date.prototype.toJSON; Date.prototype.toJSON = function () { return 'day' + this.getUTCDate() };
print(JSON.stringify({at: new Date(Date.UTC(2020, 0, ${C}))}), JSON.stringify([new Date(${A})]));
Date.prototype.toJSON = tj${n}; print(JSON.stringify(new Date(Date.UTC(2020, 1, ${C % 28 + 1}))));`,
  (A, B, C, n) => `var rt${n} = RegExp.prototype.test; RegExp.prototype.test = function (s) { return 'seen ' + s };
print(/a/.test('x${A}'), rt${n}.call(/b${B}/, 'ab${B}'), RegExp.prototype.exec.call(/(\\d+)/, 'n${C}')[1]);
RegExp.prototype.test = rt${n}; print(/c/.test('abc'), Object.getPrototypeOf(/x/) === RegExp.prototype, /x/.constructor === RegExp);
try { RegExp.prototype.exec.call({}, 'a') } catch (e) { print(e.name) }`,
  (A, B, C, n) => `function P${n}() { this.z = ${A} }
Object.defineProperty(P${n}.prototype, 'y', {get: function () { return this.z * ${B} }, set: function (v) { this.z = v + ${C} }, configurable: true});
Object.defineProperty(P${n}.prototype, 'ro', {get: function () { return 'r' + this.z }});
var p${n} = new P${n}(); print(p${n}.y, p${n}['y']); p${n}.y = ${C}; print(p${n}.z, p${n}.hasOwnProperty('y'), p${n}.y);
p${n}.ro = 'w'; p${n}['ro'] = 'w'; print(p${n}.ro, p${n}.hasOwnProperty('ro'), 'y' in p${n});`,
  (A, B, C, n) => `class G${n} { constructor() { this.v = ${A} } get dbl() { return this.v * 2 } set dbl(x) { this.v = x / 2 } }
class H${n} extends G${n} {}
var h${n} = new H${n}(); h${n}.dbl = ${B * 4}; print(h${n}.dbl, h${n}.v, Object.keys(h${n}).join());`,
  (A, B, C, n) => `var m${n} = new Map([[${A}, 'a']]), s${n} = new Set([${B}]);
print(Map.prototype.get.call(m${n}, ${A}), Set.prototype.has.call(s${n}, ${B}), Object.getPrototypeOf(m${n}) === Map.prototype, m${n}.constructor === Map, s${n}.constructor === Set);
print(typeof WeakMap.prototype.get, typeof WeakSet.prototype.add, typeof Promise.prototype.then, typeof ArrayBuffer.prototype.slice, typeof DataView.prototype.getInt8, typeof Symbol.prototype.toString, typeof Boolean.prototype.valueOf);
print(Object.getPrototypeOf(Int8Array.prototype) === Object.getPrototypeOf(Uint8Array.prototype), Object.getPrototypeOf(new Uint8Array(${A})) === Uint8Array.prototype, Object.getPrototypeOf(Int8Array) === Object.getPrototypeOf(Float64Array));`,
  (A, B, C, n) => `var e${n} = new RangeError('r${A}');
print(e${n}.toString(), Error.prototype.toString.call({name: 'N${B}', message: 'm'}), TypeError.prototype.name, Object.getPrototypeOf(e${n}) === RangeError.prototype, Object.getPrototypeOf(RangeError.prototype) === Error.prototype, e${n} instanceof Error);
print(Boolean.prototype.toString.call(${A} > ${B}), Symbol.prototype.toString.call(Symbol('s${C}')), Object.getPrototypeOf(true) === Boolean.prototype, Object.getPrototypeOf(${A}) === Number.prototype);
try { Boolean.prototype.valueOf.call('x') } catch (e) { print(e.name) }`,
  (A, B, C, n) => `var tp${n} = {[Symbol.toPrimitive](hint) { return hint === 'number' ? ${A} : hint === 'string' ? 'S${B}' : 'D${C}' }};
print(+tp${n}, tp${n} + '', tp${n} * 2, String(tp${n}), tp${n} > ${A - 1});`,
  // Built-in constructors are functions (Function.prototype, call/apply/bind,
  // name); the global object inherits Object.prototype; members and getters
  // script puts on a built-in prototype reach its instances until deleted;
  // Object.prototype.toString tags and instanceof.
  (A, B, C, n) => `print(Object.getPrototypeOf(Date) === Function.prototype, Object.getPrototypeOf(Map) === Function.prototype, Object.getPrototypeOf(Uint8Array) === Object.getPrototypeOf(Int8Array), Object.getPrototypeOf(TypeError) === Error, Object.getPrototypeOf(Promise) === Function.prototype);
print(typeof Date.call, typeof Map.apply, typeof Set.bind, typeof Promise.call, typeof Date.call(null, ${A}), Map.name, RegExp.name, Date.prototype.constructor === Date, Uint8Array.prototype.constructor === Uint8Array, WeakMap.prototype.constructor === WeakMap);
print(String.call(null, ${A}), Number.apply(null, ['${B}']), Boolean.call(null, ${C % 2}), Error.prototype.constructor === Error, Symbol.prototype.constructor === Symbol);`,
  (A, B, C, n) => `Object.prototype.hi${n} = function () { return 'hi' + ${A} };
print(typeof toString, typeof hasOwnProperty, typeof isPrototypeOf, toString(), hi${n}(), ({}).hi${n}(), [].hi${n}(), typeof nope${n});
delete Object.prototype.hi${n}; print(typeof hi${n}, typeof ({}).hi${n});`,
  (A, B, C, n) => `Date.prototype.plus${n} = function (x) { return this.getTime() + x };
Boolean.prototype.neg${n} = function () { return !this.valueOf() };
print(new Date(${A}).plus${n}(${B}), (${A} > ${B}).neg${n}(), new Date(${C}).hasOwnProperty('plus${n}'), 'plus${n}' in new Date(0));
delete Date.prototype.plus${n}; delete Boolean.prototype.neg${n}; print(typeof new Date(0).plus${n});`,
  (A, B, C, n) => `Object.defineProperty(Map.prototype, 'twice${n}', {get: function () { return this.size * 2 }, configurable: true});
Object.defineProperty(Date.prototype, 'year${n}', {get: function () { return this.getUTCFullYear() + ${A} }, configurable: true});
print(new Map([[1, ${A}], [2, ${B}]]).twice${n}, new Date(Date.UTC(2000 + ${C}, 0)).year${n});
delete Map.prototype.twice${n}; delete Date.prototype.year${n}; print(new Map().twice${n}, new Date(0).year${n});`,
  (A, B, C, n) => `var tag${n} = function (x) { return Object.prototype.toString.call(x) };
print(tag${n}(new Date(${A})), tag${n}(new Map()), tag${n}(new Set()), tag${n}(/x${B}/), tag${n}(new RangeError('r')), tag${n}(new Uint8Array(${C})), tag${n}(new ArrayBuffer(${C})));
print(tag${n}(new WeakMap()), tag${n}(true), tag${n}(Map.prototype), tag${n}(Date.prototype), tag${n}(Array.prototype), tag${n}(Date), tag${n}(Boolean.prototype));
print(new Date(${A}) instanceof Date, new Map() instanceof Map, new TypeError() instanceof Error, /a/ instanceof RegExp, new Uint8Array(1) instanceof Uint8Array, new Date(0) instanceof Map);`,
  // __proto__ reads the prototype; an array given another array as its
  // prototype finds that array's members (as d3 subclasses arrays).
  (A, B, C, n) => `var base${n} = []; base${n}.top${n} = function () { return this[0] + ${A} };
var arr${n} = [${B}, ${C}]; arr${n}.__proto__ = base${n};
print(typeof ({}).__proto__, ({}).__proto__ === Object.prototype, [].__proto__ === Array.prototype, new Date(${A}).__proto__ === Date.prototype, arr${n}.top${n}(), arr${n}.length, [].top${n});`,
  // Classes made by one factory (Prototype's Class.create): every constructor is
  // the same inner function, each with its own prototype, so instanceof tells
  // them apart by their prototypes.
  (A, B, C, n) => `function make${n}(parent) { function klass() { this.v = ${A} } if (parent) { var S = function () {}; S.prototype = parent.prototype; klass.prototype = new S } return klass }
var K${n} = make${n}(), L${n} = make${n}(K${n}), M${n} = make${n}();
var k${n} = new K${n}(), l${n} = new L${n}();
print(k${n} instanceof K${n}, k${n} instanceof L${n}, l${n} instanceof L${n}, l${n} instanceof K${n}, k${n} instanceof M${n}, [k${n}, l${n}].filter(function (o) { return o instanceof L${n} }).length);`,
];
