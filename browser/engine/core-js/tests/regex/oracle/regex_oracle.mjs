// Checks tools/js-regex against node's RegExp on generated patterns, flags and
// ASCII subjects drawn from a grammar that both dialects read alike: literals,
// ".", classes, \d \w \s \b, capturing groups outside repeats, alternation,
// greedy and lazy quantifiers on atoms that cannot match empty, anchors,
// lookahead, lookbehind without captures and back-references to closed groups.
// Captures inside repeats or lookbehinds, empty iterations, CR line ends and
// Unicode case folding are left out: there the engine departs on purpose.
//
// usage: node regex_oracle.mjs <js-regex binary> <departures.tsv>
// departures.tsv rows: pattern, flags, subject, lastIndex, reason (tab-separated);
// a generated case listed there is not compared.
// The cases run twice: on the compiled expression (capture spans) and through the
// RegExp natives make_regex and exec (js-regex --exec: capture texts, as scripts
// see them).
// Prints "N passed, M failed" per pass; exits 1 on any failure or on fewer than
// 3,000 passing cases in a pass.
import { spawnSync } from 'node:child_process';
import { caseKey, comparePass, makeCases, readDepartures } from './regex_cases.mjs';

const [tool, departuresFile] = process.argv.slice(2);
const CASES = 4000;
const FLOOR = 3000;

const cases = makeCases(CASES);
const departures = readDepartures(departuresFile);
const input = cases.map(caseKey).join('\n') + '\n';

// Runs the tool over every case and compares its lines with the expected ones.
function runPass(name, toolArgs, expectedOf) {
  const run = spawnSync(tool, toolArgs, { input, encoding: 'utf8', maxBuffer: 1 << 26 });
  if (run.status !== 0) {
    console.error('tool failed:', run.stderr);
    return false;
  }
  return comparePass(name, cases, run.stdout.split('\n'), expectedOf, departures, FLOOR);
}

const direct = runPass('compiled expression', [], (c) => c.expected);
const natives = runPass('exec native', ['--exec'], (c) => c.expectedExec);
process.exit(direct && natives ? 0 : 1);
