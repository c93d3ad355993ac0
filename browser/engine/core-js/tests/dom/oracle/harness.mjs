// The shared part of the Chromium oracles: options, a seeded generator, one
// page run through js-page and through headless Chromium, and the case-by-case
// comparison with a departures file.
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { chromium } from "playwright-core";

export const args = process.argv.slice(2);
export const opt = (name, fallback) => (args.includes(name) ? args[args.indexOf(name) + 1] : fallback);

// mulberry32: a small seeded generator, so every run makes the same cases.
export function rng(s) {
  return () => {
    s |= 0;
    s = (s + 0x6d2b79f5) | 0;
    let t = Math.imul(s ^ (s >>> 15), 1 | s);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// The console lines of the page under js-page and under Chromium. Chromium's
// page errors become "Uncaught NAME: MESSAGE" lines and its dialogs are
// dismissed. Exits 1 when js-page fails.
export async function runBoth(tool, page, name) {
  const work = mkdtempSync(path.join(tmpdir(), "tolvar-dom-oracle-"));
  const file = path.join(work, name);
  writeFileSync(file, page);
  const run = spawnSync(tool, [file], { encoding: "utf8", maxBuffer: 64 << 20 });
  if (run.status !== 0) {
    console.error(`js-page failed: ${run.stderr}`);
    process.exit(1);
  }
  const context = await chromium.launchPersistentContext(path.join(work, "profile"), {
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync", "--allow-file-access-from-files"],
  });
  const tab = await context.newPage();
  const theirs = [];
  tab.on("console", (msg) => theirs.push(msg.text()));
  tab.on("pageerror", (err) => theirs.push(`Uncaught ${err.name}: ${err.message}`));
  tab.on("dialog", (dialog) => dialog.dismiss());
  await tab.goto(pathToFileURL(file).href, { waitUntil: "load" });
  await context.close();
  rmSync(work, { recursive: true, force: true });
  return { ours: run.stdout.split("\n").filter((l) => l.length), theirs };
}

// Lines by the case key `keyOf` finds in them ("stray" when none).
export function byCase(lines, keyOf) {
  const map = new Map();
  for (const line of lines) {
    const key = keyOf(line) ?? "stray";
    if (!map.has(key)) map.set(key, []);
    map.get(key).push(line);
  }
  return map;
}

// Compares the cases `keys` (texts without the leading "c"); a case listed in
// the departures file ("c<key> reason" per line) is reported, not counted as
// failed. Prints "N passed, M failed" and exits 1 on a failure, on stray lines
// or below the floor.
export function compareCases(keys, ours, theirs, departuresFile, floor) {
  const departures = new Map();
  for (const line of readFileSync(departuresFile, "utf8").split("\n")) {
    const m = /^c(\S+)\s+(.*)$/.exec(line.trim());
    if (m) departures.set(m[1], m[2]);
  }
  let passed = 0;
  let failed = 0;
  for (const key of keys) {
    const a = (ours.get(key) || []).join("\n");
    const b = (theirs.get(key) || []).join("\n");
    if (a === b && a.length) {
      passed++;
      continue;
    }
    if (departures.has(key)) {
      console.log(`c${key}: known departure: ${departures.get(key)}`);
      continue;
    }
    failed++;
    console.log(`c${key} differs:\n  ours:   ${a.replace(/\n/g, "\n          ")}\n  chrome: ${b.replace(/\n/g, "\n          ")}`);
  }
  const stray = (ours.get("stray") || []).concat(theirs.get("stray") || []);
  for (const line of stray) console.log(`stray line: ${line}`);
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed > 0 || passed < floor || stray.length ? 1 : 0);
}
