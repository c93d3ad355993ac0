// Debian's lodash against node: each case is an expression over `_`, printed
// through JSON.stringify by node (lodash loaded with require) and by js-run
// (lodash.js run as a classic script ahead of the cases, so `_` is a global);
// every printed line must be equal. The cases cover the object helpers whose
// results depend on how the engine answers prototypes, own keys and
// descriptors (isPlainObject, merge, assign, keys of strings, ...).
//
// usage: node lodash_oracle.mjs <js-run binary> <work dir>
// Prints "N passed, M failed"; exits 1 on any failure.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';

const LODASH = '/usr/share/javascript/lodash/lodash.js';
const [tool, workDir] = process.argv.slice(2);
if (!tool || !workDir) {
  console.error('usage: node lodash_oracle.mjs <js-run binary> <work dir>');
  process.exit(2);
}

const CASES = [
  "[_.isPlainObject({}), _.isPlainObject({a: 1}), _.isPlainObject([]), _.isPlainObject(null), _.isPlainObject('x')]",
  "[_.isPlainObject(new (function F() {})()), _.isPlainObject(function () {}), _.isPlainObject(new Date(0))]",
  "[_.isPlainObject(JSON.parse('{\"a\":1}')), _.isPlainObject(new Object()), _.isPlainObject(Object.assign({}, {a: 1}))]",
  "_.merge({a: {b: 1, c: [1, 2]}}, {a: {d: 2, c: [3]}}, {e: 5})",
  "_.merge({}, {x: {y: {z: 1}}}, {x: {y: {w: 2}}})",
  "_.merge({arr: [{a: 1}, {b: 2}]}, {arr: [{c: 3}, {d: 4}]})",
  "_.mergeWith({a: [1]}, {a: [2]}, function (o, s) { return Array.isArray(o) ? o.concat(s) : undefined; })",
  "_.defaultsDeep({a: {b: 1}}, {a: {b: 2, c: 3}})",
  "(function () { var o = {a: [1, {b: 2}]}; var c = _.cloneDeep(o); return [c, c.a !== o.a, c.a[1] !== o.a[1]]; })()",
  "(function () { function F() { this.a = 1; } F.prototype.b = 2; return [_.assign({}, new F()), _.assign({z: 0}, {a: 1}, null, {b: 2})]; })()",
  "[_.keys('ab'), _.values('ab'), _.toPairs('ab'), _.size('abc'), _.size({a: 1, b: 2})]",
  "(function () { var o = {}; _.set(o, 'a.b[0].c', 4); return [o, _.get(o, 'a.b[0].c'), _.get(o, 'x.y', 'def'), _.has(o, 'a.b')]; })()",
  "[_.isEqual({a: [1, 2]}, {a: [1, 2]}), _.isEqual({a: 1}, {a: 2}), _.isEqual([1, {x: 1}], [1, {x: 1}])]",
  "[_.pick({a: 1, b: 2, c: 3}, ['a', 'c']), _.omit({a: 1, b: 2, c: 3}, ['b']), _.defaults({a: 1}, {a: 2, b: 3})]",
  "[_.isEmpty({}), _.isEmpty([1]), _.isEmpty(''), _.isObject(function () {}), _.isFunction(function () {})]",
  "[_.camelCase('Foo Bar'), _.kebabCase('fooBar'), _.snakeCase('Foo Bar'), _.startCase('--foo-bar--')]",
  "[_.uniq([1, 2, 1, 3]), _.flattenDeep([1, [2, [3, [4]]]]), _.chunk([1, 2, 3, 4, 5], 2), _.range(0, 10, 3)]",
  "[_.sortBy([{a: 3}, {a: 1}, {a: 2}], 'a'), _.orderBy([{a: 3}, {a: 1}], ['a'], ['desc'])]",
  "_.template('hello <%= name %>!')({name: 'w'})",
  "_.chain([1, 2, 3]).map(function (x) { return x * 2; }).filter(function (x) { return x > 2; }).value()",
];

fs.mkdirSync(workDir, { recursive: true });
const require = createRequire(import.meta.url);
const _ = require(LODASH);
const show = (f) => {
  try {
    return JSON.stringify(f());
  } catch (e) {
    return 'throws ' + e.name;
  }
};
const want = CASES.map((c) => show(() => new Function('_', 'return ' + c)(_))).join('\n') + '\n';

const program = fs.readFileSync(LODASH, 'utf8') +
  '\n;(function () {\n' +
  CASES.map((c) => `try { print(JSON.stringify(${c})); } catch (e) { print('throws ' + e.name); }`).join('\n') +
  '\n})();\n';
const file = path.join(workDir, 'lodash-cases.js');
fs.writeFileSync(file, program);
const r = spawnSync(tool, [file], { encoding: 'utf8', maxBuffer: 1 << 26 });
const got = r.stdout ?? '';

const wantLines = want.split('\n');
const gotLines = got.split('\n');
let passed = 0;
let failed = 0;
for (let i = 0; i < CASES.length; i++) {
  if (wantLines[i] === gotLines[i]) {
    passed++;
  } else {
    failed++;
    console.log(`case: ${CASES[i]}\n  node:   ${wantLines[i]}\n  js-run: ${gotLines[i]}`);
  }
}
if (r.status !== 0) console.log(`js-run exited ${r.status}: ${r.stderr}`);
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed || r.status !== 0 ? 1 : 0);
