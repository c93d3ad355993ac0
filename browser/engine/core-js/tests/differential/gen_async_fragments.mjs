// Program fragments of the differential check for generators (next, return and
// throw, finally blocks, yield*, spread and for-of), Function call, apply and
// bind, and Reflect.construct. Each takes three small integers and a unique
// suffix, as the fragments of diff_check.mjs do. Promises and async functions
// are left to the event-loop oracle, which waits for node's microtasks.
export const GEN_ASYNC_FRAGMENTS = [
  (A, B, C, n) => `function* gA${n}() { var x = yield ${A}; print('got', x); try { yield x + ${B} } finally { print('fin${n}') } return ${C} }
var ia${n} = gA${n}(); var a1${n} = ia${n}.next(9); var a2${n} = ia${n}.next(${B}); var a3${n} = ia${n}.return(${A}); var a4${n} = ia${n}.next();
print(a1${n}.value, a1${n}.done, a2${n}.value, a2${n}.done, a3${n}.value, a3${n}.done, a4${n}.value, a4${n}.done);`,
  (A, B, C, n) => `function* gt${n}() { try { yield 1 } catch (e) { print('c', e); yield e + ${A} } }
var it${n} = gt${n}(); it${n}.next(); var t1${n} = it${n}.throw(${B}); var t2${n} = it${n}.next(); print(t1${n}.value, t1${n}.done, t2${n}.value, t2${n}.done);
try { gt${n}().throw('x${C}') } catch (e) { print('thrown', e) }`,
  (A, B, C, n) => `function* in${n}() { var s = yield ${A}; print('sent', s); return ${B} }
function* out${n}() { var r = yield* in${n}(); yield r + ${C}; yield* [${A}, ${B}] }
var o${n} = out${n}(); print(o${n}.next().value, o${n}.next('s${n}').value, ...o${n});`,
  (A, B, C, n) => `function* rg${n}(k) { for (var i = 0; i < k; i++) yield i * ${B} }
print(...rg${n}(${(A % 5) + 1}), [...rg${n}(3)].length); var sg${n} = 0; for (var v${n} of rg${n}(${C % 7})) sg${n} += v${n}; print(sg${n});`,
  (A, B, C, n) => `function* g${n}() { yield ${A} } var gd${n} = g${n}(); gd${n}.next(); gd${n}.next(); var x${n} = gd${n}.next(); var y${n} = gd${n}.return(${B});
print(x${n}.value, x${n}.done, y${n}.value, y${n}.done); try { gd${n}.throw('T${C}') } catch (e) { print('t', e) }`,
  (A, B, C, n) => `function* sr${n}() { try { sri${n}.next() } catch (e) { print(e.name) } yield ${A} } var sri${n} = sr${n}(); print(sri${n}.next().value);`,
  (A, B, C, n) => `function cf${n}(a, b) { return this.k + ':' + a + ':' + b } var co${n} = {k: ${A}};
print(cf${n}.call(co${n}, ${B}, ${C}), cf${n}.apply(co${n}, [${C}, ${A}]), cf${n}.bind(co${n}, ${B})(${A}), cf${n}.bind(co${n}, 1).bind({k: 0}, 2)(3), Math.max.apply(null, [${A}, ${B}, ${C}]));`,
  (A, B, C, n) => `function RC${n}(x) { this.v = x * 2 } var rc${n} = Reflect.construct(RC${n}, [${A}]); print(rc${n}.v, rc${n} instanceof RC${n});
function RO${n}() { return {w: ${B}} } print(Reflect.construct(RO${n}, []).w); try { Reflect.construct(Math.max, []) } catch (e) { print(e.name) }`,
];
