// The URL Standard's setter tests as oracle for the location setters: every
// pathname, search and hash row of setters_tests.json runs as
// `location.<component> = <new value>` in a page that `js-page --url <href>`
// loads; the page prints location.href, which must equal the row's expected href.
// Usage: node setters_oracle.mjs --tool JS_PAGE --data setters_tests.json
//        --departures FILE --floor N
// Prints "N passed, M failed"; exits non-zero when a row fails that the
// departures file does not list, when an http(s) row fails at all, or when
// fewer than N rows pass.
import { execFileSync } from 'node:child_process';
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
const script = join(dir, 'row.js');
let passed = 0, failed = 0, departed = 0, httpFailed = 0, total = 0;
const used = new Set();
try {
  for (const component of ['pathname', 'search', 'hash']) {
    for (const row of data[component]) {
      ++total;
      writeFileSync(script, `location.${component} = ${JSON.stringify(row.new_value)}; console.log(location.href);\n`);
      let got;
      try {
        got = execFileSync(tool, ['--url', row.href, script], { encoding: 'utf8' }).replace(/\n$/, '');
      } catch (e) {
        got = `js-page failed: ${e.message}`;
      }
      if (got === row.expected.href) {
        ++passed;
        continue;
      }
      const key = `${component} | ${row.href} | ${JSON.stringify(row.new_value)}`;
      const http = /^https?:/i.test(row.href);
      if (http) ++httpFailed;
      if (departures.has(key) && !http) {
        ++departed;
        used.add(key);
        continue;
      }
      ++failed;
      console.log(`FAIL ${key}: got ${JSON.stringify(got)}, want ${JSON.stringify(row.expected.href)}`);
    }
  }
} finally {
  rmSync(dir, { recursive: true, force: true });
}
for (const key of departures.keys())
  if (!used.has(key)) console.log(`STALE departure (now passes or no such row): ${key}`);
console.log(`${passed} passed, ${failed + departed} failed (${departed} listed departures)`);
const ok = failed === 0 && httpFailed === 0 && passed >= floor && passed >= Math.ceil(total * 0.85);
process.exit(ok ? 0 : 1);
