// Program fragments of the differential check for the array callbacks, the
// array natives, the Object statics, JSON round trips and replace. Only methods
// that Debian 12's node has (no toSorted, toSpliced or groupBy), comparators
// that are consistent and never see undefined, no thisArg, JSON replacers that
// change only primitives (our walk runs children first, node's parents first)
// and descriptors of plain data properties (defineProperties' defaults differ
// from the standard's on purpose).
export const BUILTIN_FRAGMENTS = [
  (A, B, C, n) => `var a${n} = [${A}, ${B}, ${C}, ${A + B}];
print(a${n}.map((x, i) => x * 2 + i), a${n}.filter((x) => x % 2), a${n}.reduce((s, x) => s + x), a${n}.reduceRight((s, x) => s + '-' + x, ''));
print(a${n}.some((x) => x > ${B}), a${n}.every((x) => x > 0), a${n}.find((x) => x > ${C}), a${n}.findIndex((x) => x === ${B}), a${n}.findLast((x) => x < ${C}), a${n}.findLastIndex((x) => x > 100));`,
  (A, B, C, n) => `var so${n} = []; for (var i = 0; i < ${A + 5}; i++) so${n}.push({k: (i * ${B}) % ${(C % 4) + 2}, i: i});
print(so${n}.sort((x, y) => x.k - y.k).map((x) => x.i).join(' '));
print([${A}, 10, 9, 1, ${B}, ${C}0].sort(), [${A}, ${B}, ${C}].sort((x, y) => y - x), ['b${A}', 'a', 'b', 'B'].sort());`,
  (A, B, C, n) => `var fm${n} = [${A}, [${B}], [[${C}]]];
print(JSON.stringify(fm${n}.flatMap((x) => x)), JSON.stringify(fm${n}.flat(Infinity)), [null, undefined, ${A}].join('-'), [${A}, [${B}, ${C}]].join(';'));
var fe${n} = 0; [${A}, ${B}].forEach((x, i) => { fe${n} += x * (i + 1) }); print(fe${n});`,
  (A, B, C, n) => `var j${n} = {a: ${A}, b: [${B}, 'x${C}', null, true, {}], c: {d: 'q"\\\\n\\t${A}', e: []}, u: undefined};
print(JSON.stringify(j${n}), JSON.stringify(j${n}, null, ${B % 4}), JSON.stringify(j${n}, null, '${'-'.repeat(B % 12)}'));
print(JSON.stringify(j${n}, ['a', 'c', 'd']), JSON.stringify(JSON.parse(JSON.stringify(j${n}))));
print(JSON.stringify(j${n}, (k, v) => typeof v === 'number' ? v + ${C} : v), JSON.stringify(JSON.parse('[${A}, {"z": ${B}}]', (k, v) => typeof v === 'number' ? v * 2 : v)));
try { JSON.parse('{${A}}') } catch (e) { print(e.name) }`,
  (A, B, C, n) => `var ob${n} = {x${A}: ${A}, y: 'v${B}', ${C}: 'n'};
print(Object.keys(ob${n}), Object.values(ob${n}), JSON.stringify(Object.entries(ob${n})), JSON.stringify(Object.fromEntries([['p', ${A}], ['q', ${B}], ['p', ${C}]])));
print(Object.is(${A}, ${A}), Object.is(NaN, NaN), Object.is(0, -0), Object.hasOwn(ob${n}, 'y'), Object.hasOwn(ob${n}, 'zz'), Object.getOwnPropertyNames({x${B}: 1, y: ${C}}));
print(JSON.stringify(Object.getOwnPropertyDescriptor(ob${n}, 'y')), Object.isFrozen(Object.freeze({})), Object.isExtensible({}), Object.getPrototypeOf(Object.create(ob${n})) === ob${n});
print(ob${n}.hasOwnProperty('y'), ob${n}.propertyIsEnumerable('y'), Reflect.get(ob${n}, 'y'), Reflect.has(ob${n}, 'y'), Reflect.ownKeys(ob${n}));`,
  (A, B, C, n) => `var an${n} = [${A}, ${B}, ${C}, ${A + 1}, ${B + 2}];
print(an${n}.at(-1), an${n}.at(${B % 7}), an${n}.slice(-2), an${n}.slice(1, ${C % 6}), an${n}.concat([${A}], ${B}), an${n}.indexOf(${C}), an${n}.includes(${B}));
var sp${n} = an${n}.slice(); print(sp${n}.splice(${A % 5}, ${B % 3}, 'x', 'y'), sp${n});
var cw${n} = an${n}.slice(); print(cw${n}.copyWithin(${A % 4}, ${B % 5}), an${n}.slice().reverse(), an${n}.slice().pop(), an${n}.slice().shift());
var un${n} = [${C}]; print(un${n}.unshift(${A}, ${B}), un${n}, Array.of(${A}, ${B}), Array.isArray(un${n}), Array.from('ab${A}', (c, i) => c + i));`,
  (A, B, C, n) => `var rs${n} = 'a${A}-b${B}-c${C}';
print(rs${n}.replace(/-/g, '+'), rs${n}.replace('-', '$&$&'), rs${n}.replace(/(\\w)(\\d+)-/, '$2$1!'), rs${n}.replaceAll('-', (m) => m + m));
print(rs${n}.replace(/x*/g, '.'), rs${n}.replace(/(?<d>\\d)/, '<$<d>>'), rs${n}.replace(/b(\\d)/, (m, d, p) => d + '@' + p), rs${n}.replaceAll(/\\d/g, '#'));`,
  // The slash date forms: "MM/DD/YYYY" and "YYYY/MM/DD" read as the same day
  // as the dash form with a time (both local), and text that is no date.
  (A, B, C, n) => `var ds${n} = ['${(A % 12) + 1}/${(B % 28) + 1}/19${10 + (C % 90)}', '20${10 + (A % 90)}/${(C % 12) + 1}/${(B % 28) + 1}'];
print(ds${n}.map((t) => new Date(t).getDate() + ':' + new Date(t).getMonth() + ':' + new Date(t).getFullYear()).join(' '));
print(Date.parse('${(A % 12) + 1}/${(B % 28) + 1}/2001') - Date.parse('2001-${String((A % 12) + 1).padStart(2, '0')}-${String((B % 28) + 1).padStart(2, '0')}T00:00'), isNaN(Date.parse('a/b/c')), isNaN(Date.parse('1/2/x')));`,
  // Arrays that are frozen, sealed or not extensible: writes, pushes and length
  // changes are dropped in sloppy code and throw in strict code.
  (A, B, C, n) => `var ix${n} = [Object.freeze([${A}, ${B}]), Object.seal([${A}, ${B}]), Object.preventExtensions([${A}, ${B}])];
for (var k = 0; k < 3; k++) { var t = ix${n}[k]; t[0] = ${C}; t[5] = 1; t.length = 1; t.foo = ${B}; print(k, t, t.length, t.foo, Object.isFrozen(t), Object.isSealed(t), Object.isExtensible(t)); }
for (var k = 0; k < 3; k++) { var r = []; for (var f of [(t) => t.push(${C}), (t) => t.pop(), (t) => t.shift(), (t) => t.unshift(1), (t) => t.splice(0, 1, ${A}), (t) => { 'use strict'; t[1] = ${C}; }, (t) => { 'use strict'; t[9] = 1; }, (t) => { 'use strict'; t.length = 0; }]) { var t = ix${n}[k].slice(); t = [Object.freeze, Object.seal, Object.preventExtensions][k](t); try { f(t); r.push('ok:' + t.join('/')); } catch (e) { r.push(e.name); } } print(k, r.join(' ')); }`,
  // Errors: name, message, stack and cause are not enumerable own properties.
  (A, B, C, n) => `var er${n} = [new Error('m${A}'), new TypeError('t${B}'), new RangeError('r', { cause: ${C} })];
print(er${n}.map((e) => Object.keys(e).length), JSON.stringify(er${n}), er${n}.map(String), er${n}[2].cause, er${n}.map((e) => e.propertyIsEnumerable('message')));
class E${n} extends Error { constructor(m) { super(m); this.name = 'E${n}'; } }
var ee${n} = new E${n}('boom${A}'); print(ee${n}.message, String(ee${n}), ee${n} instanceof E${n}, ee${n} instanceof Error, typeof ee${n}.stack);`,
  // Function proxies: apply and construct traps, calls and `new` passed on to
  // the target without them, and a revoked proxy refusing every operation.
  (A, B, C, n) => `var pf${n} = new Proxy(function (a, b) { return a + b; }, { apply(t, th, args) { return t(...args) * ${A}; } });
var pc${n} = new Proxy(class { constructor(x) { this.x = x; } }, { construct(t, args, nt) { return { made: args[0] + ${B}, same: nt === pc${n} }; } });
class K${n} { constructor(x) { this.x = x * ${C}; } } var pk${n} = new Proxy(K${n}, {});
print(typeof pf${n}, pf${n}(${B}, ${C}), pf${n}.call(null, 1, 2), pf${n}.apply(null, [${C}, 1]), Reflect.apply(pf${n}, null, [2, 2]), JSON.stringify(new pc${n}(${C})), JSON.stringify(Reflect.construct(pc${n}, [1])), new pk${n}(2).x, new pk${n}(1) instanceof K${n});
var rv${n} = Proxy.revocable({ a: ${A} }, {}); var before${n} = rv${n}.proxy.a; rv${n}.revoke(); rv${n}.revoke();
var out${n} = [before${n}]; for (var f of [(p) => p.a, (p) => { p.a = 1; }, (p) => 'a' in p, (p) => delete p.a, (p) => Object.keys(p), (p) => Object.getPrototypeOf(p), (p) => Object.defineProperty(p, 'b', { value: 1 }), (p) => Object.isExtensible(p)]) { try { f(rv${n}.proxy); out${n}.push('ok'); } catch (e) { out${n}.push(e.name); } }
var rf${n} = Proxy.revocable(function () { return ${B}; }, {}); out${n}.push(rf${n}.proxy()); rf${n}.revoke(); try { rf${n}.proxy(); } catch (e) { out${n}.push(e.name, typeof rf${n}.proxy); } print(out${n}.join(' '));`,
];
