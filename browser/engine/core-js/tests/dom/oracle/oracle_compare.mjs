// The comparison the DOM oracles share: the generated page runs once in
// js-page and once in headless Chromium, the printed lines are grouped by
// their "cN " prefix, and each case's lines must agree. Prints one line per
// differing case, then "N passed, M failed"; a case listed in the departures
// file (one "case-id reason" per line) is reported but not counted. Exits 1
// when a case fails, a line belongs to no case, or fewer than `floor` pass.
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { chromium } from "playwright-core";

// The oracles' command line: --tool, --cases, --seed and --floor (and any other
// "--name value" through opt), and a seeded generator (mulberry32) with pick
// and int, so every run makes the same cases.
export function oracleSetup(usage, defaultCases, defaultSeed) {
  const args = process.argv.slice(2);
  const opt = (name, fallback) => (args.includes(name) ? args[args.indexOf(name) + 1] : fallback);
  const tool = opt("--tool", "");
  if (!tool) {
    console.error(usage);
    process.exit(2);
  }
  let s = Number(opt("--seed", String(defaultSeed)));
  const rand = () => {
    s |= 0;
    s = (s + 0x6d2b79f5) | 0;
    let t = Math.imul(s ^ (s >>> 15), 1 | s);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  return {
    args, opt, tool, rand,
    caseCount: Number(opt("--cases", String(defaultCases))),
    floor: Number(opt("--floor", "0")),
    pick: (list) => list[Math.floor(rand() * list.length)],
    int: (n) => Math.floor(rand() * n),
  };
}

function byCase(lines) {
  const map = new Map();
  for (const line of lines) {
    const m = /^c(\d+) /.exec(line);
    const key = m ? Number(m[1]) : -1;
    if (!map.has(key)) map.set(key, []);
    map.get(key).push(line);
  }
  return map;
}

export async function compareWithChromium({ tool, page, name, caseCount, floor, departuresFile, show = 0 }) {
  const work = mkdtempSync(path.join(tmpdir(), `tolvar-${name}-oracle-`));
  const file = path.join(work, `${name}.html`);
  writeFileSync(file, page);
  const run = spawnSync(tool, [file], { encoding: "utf8", maxBuffer: 64 << 20 });
  if (run.status !== 0) {
    console.error(`js-page failed: ${run.stderr}`);
    process.exit(1);
  }
  const ours = byCase(run.stdout.split("\n").filter((l) => l.length));

  const context = await chromium.launchPersistentContext(path.join(work, "profile"), {
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking"],
  });
  const tab = await context.newPage();
  const theirLines = [];
  tab.on("console", (msg) => theirLines.push(msg.text()));
  await tab.goto(pathToFileURL(file).href, { waitUntil: "load" });
  await context.close();
  rmSync(work, { recursive: true, force: true });
  const theirs = byCase(theirLines);
  for (const line of theirLines.slice(0, show)) console.log(`chrome: ${line}`);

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
  process.exit(failed > 0 || passed < floor || stray.length ? 1 : 0);
}
