// Node's own inspector as the oracle of the in-page DevTools dispatcher: for a
// list of expressions, the `type` and `value` that `__cdp.send("Runtime.evaluate",
// {expression, returnByValue: true})` answers in js-page must equal those that
// node's `Session.post("Runtime.evaluate", ...)` answers.
//   node inspector_oracle.mjs --tool PATH_TO_JS_PAGE [--out DIR]
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import inspector from 'node:inspector';
import os from 'node:os';
import path from 'node:path';

const EXPRESSIONS = [
  '1', '1.5', '-3', '2 ** 53', '1 + 2', '0.1 + 0.2', '1e21', '123456789012',
  "'abc'", "''", "'é ü'", "'a' + 'b'", "'line\\nbreak'", "'quote \\\" here'", 'typeof 1',
  'true', 'false', '1 < 2', '!1',
  'null', 'undefined', 'void 0',
  '[]', '[1, 2, 3]', "[1, 'a', null, true]", '[[1], [2, [3]]]', '[1, 2].map(function (x) { return x * 2; })',
  '({})', '({a: 1})', "({a: 1, b: 'x', c: [1, 2], d: {e: null}})", '({n: {m: {k: [true]}}})',
  "({'key with space': 1, '2': 'two'})", 'JSON.parse(\'{"z": 1, "y": [2]}\')',
];

function args() {
  const a = process.argv.slice(2);
  const o = { tool: null, outDir: path.join(os.tmpdir(), 'tolvar-inspector-oracle') };
  for (let i = 0; i < a.length; i += 2) {
    if (a[i] === '--tool') o.tool = a[i + 1];
    else if (a[i] === '--out') o.outDir = a[i + 1];
  }
  if (!o.tool) {
    console.error('usage: inspector_oracle.mjs --tool JS_PAGE [--out DIR]');
    process.exit(2);
  }
  return o;
}

function nodeAnswers() {
  const session = new inspector.Session();
  session.connect();
  const answers = [];
  for (const expression of EXPRESSIONS) {
    // The in-process session answers synchronously.
    session.post('Runtime.evaluate', { expression, returnByValue: true }, (err, res) => {
      answers.push(err ? { error: String(err) } : res.result);
    });
  }
  session.disconnect();
  return answers;
}

function ourAnswers(tool, outDir) {
  fs.mkdirSync(outDir, { recursive: true });
  const file = path.join(outDir, 'inspector_oracle.js');
  const lines = EXPRESSIONS.map((e) =>
    `console.log(JSON.stringify(__cdp.send("Runtime.evaluate", {expression: ${JSON.stringify(e)}, returnByValue: true})));`);
  fs.writeFileSync(file, lines.join('\n') + '\n');
  const out = execFileSync(tool, [file], { encoding: 'utf8' });
  return out.split('\n').filter((l) => l.length > 0).map((l) => {
    try { return JSON.parse(l).result; } catch { return { error: l }; }
  });
}

const o = args();
const theirs = nodeAnswers();
const ours = ourAnswers(o.tool, o.outDir);
let passed = 0;
let failed = 0;
EXPRESSIONS.forEach((e, i) => {
  const want = theirs[i] ?? {};
  const got = ours[i] ?? {};
  const same = want.type === got.type && JSON.stringify(want.value) === JSON.stringify(got.value);
  if (same) {
    passed++;
  } else {
    failed++;
    console.log(`MISMATCH ${e}: node ${JSON.stringify(want)} ours ${JSON.stringify(got)}`);
  }
});
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 && passed === EXPRESSIONS.length ? 0 : 1);
