// Checks RegExp values at script level: the oracle's generated cases (see
// regex_cases.mjs) run as page scripts through tools/js-page (new RegExp, a
// lastIndex store, exec) and through node, comparing exec's index, capture texts
// and the lastIndex left behind.
//
// usage: node regex_page_oracle.mjs <runner> <departures.tsv> <work dir> [--literals]
// The runner is js-page or js-run (either runs a .js file and prints its console
// lines). With --literals each expression is a regular-expression literal
// instead of new RegExp(...), for a runner whose globals lack RegExp.
// departures.tsv is the one of regex_oracle.mjs. Prints "N passed, M failed";
// exits 1 on any failure or on fewer than 3,000 passing cases.
import { spawnSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { comparePass, makeCases, readDepartures } from './regex_cases.mjs';

const [page, departuresFile, workDir, mode] = process.argv.slice(2);
const literals = mode === '--literals';
const CASES = 4000;
const FLOOR = 3000;
// Cases per script: the console keeps at most 2,000 lines of one page.
const BATCH = 1000;

// The answer of one case in the format of nodeExecAnswer; a capture is quoted as
// JSON does (subjects hold no quote or backslash, only line feeds to escape).
const RUN = `function quoted(t) {
  var q = '"';
  for (var j = 0; j < t.length; j++) {
    var ch = t.charAt(j);
    q += ch === '\\n' ? '\\\\n' : ch;
  }
  return q + '"';
}
function run(p, f, s, li) {
  var re = p;
  if (typeof p === 'string') {
    try { re = new RegExp(p, f); } catch (e) { return 'error ' + e.message; }
  }
  re.lastIndex = li;
  var m = re.exec(s);
  if (m === null) return 'null ' + re.lastIndex;
  var caps = '';
  for (var i = 1; i < m.length; i++) {
    if (i > 1) caps += ',';
    caps += m[i] === undefined ? 'u' : quoted(m[i]);
  }
  return m.index + ' ' + (caps === '' ? '-' : caps) + ' ' + re.lastIndex;
}
`;

const cases = makeCases(CASES);
const departures = readDepartures(departuresFile);
mkdirSync(workDir, { recursive: true });
const got = [];
for (let start = 0; start < cases.length; start += BATCH) {
  const batch = cases.slice(start, start + BATCH);
  const expression = (c) => (literals ? `/${c.pattern}/${c.fl}, ''` : `${JSON.stringify(c.pattern)}, ${JSON.stringify(c.fl)}`);
  const lines = batch.map((c) => `console.log(run(${expression(c)}, ${JSON.stringify(c.subj)}, ${c.lastIndex}));`);
  const file = join(workDir, `regex_cases_${start / BATCH}${literals ? '_literals' : ''}.js`);
  writeFileSync(file, RUN + lines.join('\n') + '\n');
  const run = spawnSync(page, [file], { encoding: 'utf8', maxBuffer: 1 << 26 });
  if (run.status !== 0) {
    console.error('runner failed:', run.stderr);
    process.exit(1);
  }
  const out = run.stdout.split('\n');
  for (let i = 0; i < batch.length; i++) got.push(out[i]);
}
process.exit(comparePass('page scripts', cases, got, (c) => c.expectedExec, departures, FLOOR) ? 0 : 1);
