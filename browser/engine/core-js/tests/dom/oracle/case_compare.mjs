// The comparison both Chromium oracles of the DOM tests share: lines grouped
// by their "cN " case prefix, a departures file of known differences
// ("cN reason" per line), one report line per differing case and the
// "N passed, M failed" summary. Returns the exit status: 1 when a case fails,
// fewer than `floor` pass, or a line carries no case prefix.
import { readFileSync } from "node:fs";

export function byCase(lines) {
  const map = new Map();
  for (const line of lines) {
    const m = /^c(\d+) /.exec(line);
    const key = m ? Number(m[1]) : -1;
    if (!map.has(key)) map.set(key, []);
    map.get(key).push(line);
  }
  return map;
}

export function compareCases({ ourLines, theirLines, caseCount, departuresFile, floor }) {
  const ours = byCase(ourLines);
  const theirs = byCase(theirLines);
  const departures = new Map();
  for (const line of readFileSync(departuresFile, "utf8").split("\n")) {
    const m = /^c(\d+)\s+(.*)$/.exec(line.trim());
    if (m) departures.set(Number(m[1]), m[2]);
  }
  let passed = 0;
  let failed = 0;
  for (let k = 0; k < caseCount; k++) {
    const a = (ours.get(k) || []).join("\n");
    const b = (theirs.get(k) || []).join("\n");
    if (a === b && a.length) {
      passed++;
      continue;
    }
    if (departures.has(k)) {
      console.log(`c${k}: known departure: ${departures.get(k)}`);
      continue;
    }
    failed++;
    console.log(`c${k} differs:\n  ours:   ${a.replace(/\n/g, "\n          ")}\n  chrome: ${b.replace(/\n/g, "\n          ")}`);
  }
  const stray = (ours.get(-1) || []).concat(theirs.get(-1) || []);
  for (const line of stray) console.log(`stray line: ${line}`);
  console.log(`${passed} passed, ${failed} failed`);
  return failed > 0 || passed < floor || stray.length ? 1 : 0;
}
