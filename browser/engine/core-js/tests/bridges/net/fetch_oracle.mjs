// node's fetch as the oracle of the page's fetch: one program, run by node and
// by js-page --url against the loopback server of this folder, prints status,
// ok, text(), json() or its rejection, the arrayBuffer() length and
// headers.get for 200, 201, 204, 404 and 500 answers with text, JSON and
// binary bodies. Usage: node fetch_oracle.mjs JS_PAGE OUT_DIR
import { spawn, execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createInterface } from 'node:readline';

const [tool, outDir] = process.argv.slice(2);
const here = dirname(fileURLToPath(import.meta.url));

function startServer() {
  const child = spawn('/usr/bin/python3', [join(here, 'net_server.py')], { stdio: ['ignore', 'pipe', 'ignore'] });
  return new Promise((resolve) => {
    createInterface({ input: child.stdout }).once('line', (line) => resolve({ child, port: Number(line) }));
  });
}

function program(base) {
  const cases = [];
  for (const status of [200, 201, 204, 404, 500])
    for (const kind of ['text', 'json', 'bin']) cases.push(`${base}/o/${status}/${kind}`);
  // Plain promise chains only, so both engines print in one order.
  return `
var urls = ${JSON.stringify(cases)};
function one(i) {
  if (i >= urls.length) return;
  var url = urls[i];
  var tag = url.slice(url.indexOf('/o/'));
  return fetch(url).then(function (r) {
    return r.text().then(function (t) {
      console.log(tag + ' status ' + r.status + ' ok ' + r.ok + ' text ' + JSON.stringify(t.replace(/[^ -~]/g, '?')));
      console.log(tag + ' header ' + r.headers.get('x-single') + ' ' + r.headers.get('X-SINGLE') + ' ' + r.headers.get('x-none'));
    });
  }).then(function () {
    return fetch(url).then(function (r) { return r.json(); }).then(function (j) {
      console.log(tag + ' json ' + JSON.stringify(j));
    }, function () { console.log(tag + ' json rejected'); });
  }).then(function () {
    return fetch(url).then(function (r) { return r.arrayBuffer(); }).then(function (b) {
      console.log(tag + ' bytes ' + b.byteLength);
    });
  }).then(function () { return one(i + 1); });
}
one(0);
`;
}

const { child, port } = await startServer();
let failed = 0;
let passed = 0;
try {
  mkdirSync(outDir, { recursive: true });
  const base = `http://127.0.0.1:${port}`;
  const file = join(outDir, 'fetch_program.js');
  writeFileSync(file, program(base));
  const ours = execFileSync(tool, ['--url', `${base}/page`, file], { encoding: 'utf8' }).split('\n');
  const lines = [];
  const log = console.log;
  console.log = (text) => lines.push(String(text));
  await new Function(`return (async () => { ${program(base)} })()`)();
  // The chain runs on; wait for its last line.
  const deadline = Date.now() + 20000;
  while (lines.length < 60 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
  console.log = log;
  for (let i = 0; i < lines.length; ++i) {
    if (ours[i] === lines[i]) ++passed;
    else {
      ++failed;
      console.log(`differs: node ${JSON.stringify(lines[i])} js-page ${JSON.stringify(ours[i])}`);
    }
  }
  if (lines.length !== 60) { ++failed; console.log(`node printed ${lines.length} lines, expected 60`); }
} finally {
  child.kill();
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 && passed === 60 ? 0 : 1);
