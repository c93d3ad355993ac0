// The comparison half of the DOM oracles: runs one generated page through
// js-page and through headless Chromium, groups the console lines by their
// "c<case> " prefix and compares them case by case.
//
// Prints one line per differing case (a case listed in the departures file,
// one "c<case> reason" per line, is reported but not counted as failed) and
// "N passed, M failed"; returns the exit status: 1 when a case fails, fewer
// than `floor` pass or a line belongs to no case, else 0.
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { chromium } from "playwright-core";

// The command line of a DOM oracle: --tool PATH/js-page [--cases N] [--seed S]
// [--floor F]; prints the usage line and exits with 2 without a tool. Also
// gives the seeded generator (mulberry32), so every run makes the same cases.
export function oracleSetup(script, defaults) {
  const args = process.argv.slice(2);
  const opt = (name, fallback) => (args.includes(name) ? args[args.indexOf(name) + 1] : fallback);
  const tool = opt("--tool", "");
  if (!tool) {
    console.error(`usage: node ${script} --tool PATH/js-page [--cases N] [--seed S] [--floor F]`);
    process.exit(2);
  }
  let s = Number(opt("--seed", String(defaults.seed)));
  const rand = () => {
    s |= 0;
    s = (s + 0x6d2b79f5) | 0;
    let t = Math.imul(s ^ (s >>> 15), 1 | s);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  return {
    args,
    opt,
    tool,
    caseCount: Number(opt("--cases", String(defaults.cases))),
    floor: Number(opt("--floor", "0")),
    rand,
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

export async function compareWithChromium({ tool, page, caseCount, departuresFile, floor = 0, show = 0 }) {
  const work = mkdtempSync(path.join(tmpdir(), "tolvar-dom-oracle-"));
  const file = path.join(work, "page.html");
  writeFileSync(file, page);
  const run = spawnSync(tool, [file], { encoding: "utf8", maxBuffer: 64 << 20 });
  if (run.status !== 0) {
    console.error(`js-page failed: ${run.stderr}`);
    rmSync(work, { recursive: true, force: true });
    return 1;
  }
  const ours = byCase(run.stdout.split("\n").filter((l) => l.length));

  const context = await chromium.launchPersistentContext(path.join(work, "profile"), {
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync", "--allow-file-access-from-files"],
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
  return failed > 0 || passed < floor || stray.length ? 1 : 0;
}
