// The URL Standard's setter tests as oracle for the location setters: every
// pathname, search and hash row of setters_tests.json runs as
// `location.<component> = <new value>` in a page that `js-page --url <href>`
// loads; the page prints location.href, which must equal the row's expected href.
// Usage: node setters_oracle.mjs --tool JS_PAGE --data setters_tests.json
//        --departures FILE --floor N
// Prints "N passed, M failed"; exits non-zero when a row fails that the
// departures file does not list, when an http(s) row fails at all, or when
// fewer than N rows pass.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

function option(name, fallback) {
  const i = process.argv.indexOf(name);
  return i >= 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}

const tool = option('--tool');
const data = JSON.parse(readFileSync(option('--data'), 'utf8'));
const floor = Number(option('--floor', '0'));
const departuresFile = option('--departures');
// Departure lines: "component | href | new value as JSON: reason".
const departures = new Map();
if (departuresFile) {
  for (const line of readFileSync(departuresFile, 'utf8').split('\n')) {
    if (!line.trim() || line.startsWith('#')) continue;
    const colon = line.lastIndexOf(': ');
    departures.set(colon >= 0 ? line.slice(0, colon) : line, colon >= 0 ? line.slice(colon + 2) : '');
  }
}

const dir = mkdtempSync(join(tmpdir(), 'setters-oracle-'));
const run = promisify(execFile);
const rows = [];
for (const component of ['pathname', 'search', 'hash'])
  for (const row of data[component]) rows.push({ component, row, script: join(dir, `row${rows.length}.js`) });
// Each row is its own page; four js-page processes at a time.
async function outcome({ component, row, script }) {
  writeFileSync(script, `location.${component} = ${JSON.stringify(row.new_value)}; console.log(location.href);\n`);
  try {
    return (await run(tool, ['--url', row.href, script], { encoding: 'utf8' })).stdout.replace(/\n$/, '');
  } catch (e) {
    return `js-page failed: ${e.message}`;
  }
}
const got = new Array(rows.length);
let next = 0;
async function worker() {
  while (next < rows.length) {
    const i = next++;
    got[i] = await outcome(rows[i]);
  }
}
try {
  await Promise.all([worker(), worker(), worker(), worker()]);
} finally {
  rmSync(dir, { recursive: true, force: true });
}
let passed = 0, failed = 0, departed = 0, httpFailed = 0;
const total = rows.length;
const used = new Set();
rows.forEach(({ component, row }, i) => {
  if (got[i] === row.expected.href) {
    ++passed;
    return;
  }
  const key = `${component} | ${row.href} | ${JSON.stringify(row.new_value)}`;
  const http = /^https?:/i.test(row.href);
  if (http) ++httpFailed;
  if (departures.has(key) && !http) {
    ++departed;
    used.add(key);
    return;
  }
  ++failed;
  console.log(`FAIL ${key}: got ${JSON.stringify(got[i])}, want ${JSON.stringify(row.expected.href)}`);
});
for (const key of departures.keys())
  if (!used.has(key)) console.log(`STALE departure (now passes or no such row): ${key}`);
console.log(`${passed} passed, ${failed + departed} failed (${departed} listed departures)`);
const ok = failed === 0 && httpFailed === 0 && passed >= floor && passed >= Math.ceil(total * 0.85);
process.exit(ok ? 0 : 1);
