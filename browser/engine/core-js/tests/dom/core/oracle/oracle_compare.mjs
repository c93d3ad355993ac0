// The shared part of the Chromium oracles (tests/dom/core/oracle and the
// tests/dom/*/oracle scripts): the command line and the seeded generator, the
// --page-out switch, one page run through js-page and through headless
// Chromium, and the case-by-case comparison with a departures file.
//
// It lives beside package.json, so "playwright-core" resolves from the
// node_modules that scripts/deps.sh installs here, whichever oracle imports it.
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { chromium } from "playwright-core";
import { makeRandom } from "../../../oracle_common.mjs";

// The command line of an oracle: --tool PATH/js-page, and --cases N, --seed S,
// --floor F (any other "--name value" through `opt`). Without a tool (and
// without --page-out) prints the usage line and exits with 2. `rand`, `int`
// and `pick` come from the seeded generator of oracle_common.mjs (mulberry32),
// so every run with the same seed makes the same cases.
export function oracleSetup(script, { cases, seed, usage = "[--cases N] [--seed S] [--floor F]" }) {
  const args = process.argv.slice(2);
  const opt = (name, fallback) => (args.includes(name) ? args[args.indexOf(name) + 1] : fallback);
  const tool = opt("--tool", "");
  if (!tool && !args.includes("--page-out")) {
    console.error(`usage: node ${script} --tool PATH/js-page ${usage}`);
    process.exit(2);
  }
  const { rand, int, pick } = makeRandom(Number(opt("--seed", String(seed))));
  return {
    args,
    opt,
    tool,
    caseCount: Number(opt("--cases", String(cases))),
    floor: Number(opt("--floor", "0")),
    rand,
    int,
    pick,
  };
}

// With --page-out FILE: writes the generated page there and exits with 0.
export function pageOut({ args, opt }, page) {
  if (!args.includes("--page-out")) return;
  writeFileSync(opt("--page-out", ""), page);
  process.exit(0);
}

// The console lines of `url` in headless Chromium. Options: `viewport`,
// `extraArgs` (more Chromium switches), `pageErrors` (uncaught errors become
// "Uncaught NAME: MESSAGE" lines), `logOnly` (console.log lines only),
// `until` (after the load, wait for this line, at most `timeout` ms) and
// `settle` (wait this many ms more). Dialogs are dismissed.
async function chromiumLines(url, profile, options) {
  const { viewport, extraArgs = [], pageErrors = false, logOnly = false, until, timeout = 30000, settle = 0 } = options;
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    ...(viewport ? { viewport } : {}),
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync", "--allow-file-access-from-files", ...extraArgs],
  });
  const tab = await context.newPage();
  const lines = [];
  let seen;
  const finished = new Promise((resolve) => (seen = resolve));
  tab.on("console", (msg) => {
    if (logOnly && msg.type() !== "log") return;
    lines.push(msg.text());
    if (msg.text() === until) seen();
  });
  if (pageErrors) tab.on("pageerror", (err) => lines.push(`Uncaught ${err.name}: ${err.message}`));
  tab.on("dialog", (dialog) => dialog.dismiss());
  await tab.goto(url, { waitUntil: "load" });
  if (until !== undefined) {
    let timer;
    await Promise.race([finished, new Promise((resolve) => (timer = setTimeout(resolve, timeout)))]);
    clearTimeout(timer);
  }
  if (settle) await tab.waitForTimeout(settle);
  await context.close();
  return lines;
}

// Runs `page` (written to NAME.html in a fresh temporary folder) through
// `js-page ...toolArgs FILE` and opens it in Chromium, from the file or from
// `url` when given (the Chromium options above pass through). Returns the
// non-empty lines of js-page's output and Chromium's console lines; exits 1
// when js-page fails.
export async function runBoth({ tool, page, name, toolArgs = [], url, ...options }) {
  const work = mkdtempSync(path.join(tmpdir(), `tolvar-${name}-oracle-`));
  try {
    const file = path.join(work, `${name}.html`);
    writeFileSync(file, page);
    const run = spawnSync(tool, [...toolArgs, file], { encoding: "utf8", maxBuffer: 64 << 20 });
    if (run.status !== 0) {
      console.error(`js-page failed: ${run.stderr}`);
      rmSync(work, { recursive: true, force: true });
      process.exit(1);
    }
    const ours = run.stdout.split("\n").filter((l) => l.length);
    const theirs = await chromiumLines(url ?? pathToFileURL(file).href, path.join(work, "profile"), options);
    return { ours, theirs };
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
}

// The case of a line "cN ...": "N", or undefined.
export const caseNumber = (line) => /^c(\d+) /.exec(line)?.[1];

function byCase(lines, keyOf) {
  const map = new Map();
  for (const line of lines) {
    const key = keyOf(line) ?? "stray";
    if (!map.has(key)) map.set(key, []);
    map.get(key).push(line);
  }
  return map;
}

// Compares the lines of js-page (`ours`) and Chromium (`theirs`) grouped by
// their case (`keyOf`, "cN " prefixes by default) over the cases `keys` (the
// texts after the "c"; by default "0" to caseCount - 1). A case passes when
// both print the same non-empty lines; a failing case listed in the
// departures file ("c<case> reason" per line) is reported but not counted.
// First prints the `show` first Chromium lines, then one line per differing
// case, the lines that belong to no case, and "N passed, M failed". Returns
// the exit status: 1 when a case fails, a line belongs to no case or fewer
// than `floor` pass, else 0.
export function compareCases({ ours, theirs, caseCount, keys, keyOf = caseNumber, departuresFile, floor = 0, show = 0 }) {
  for (const line of theirs.slice(0, show)) console.log(`chrome: ${line}`);
  const ourCases = byCase(ours, keyOf);
  const theirCases = byCase(theirs, keyOf);
  if (!keys) keys = Array.from({ length: caseCount }, (_, k) => String(k));
  const departures = new Map();
  for (const line of readFileSync(departuresFile, "utf8").split("\n")) {
    const m = /^c(\S+)\s+(.*)$/.exec(line.trim());
    if (m) departures.set(m[1], m[2]);
  }
  let passed = 0;
  let failed = 0;
  for (const key of keys) {
    const a = (ourCases.get(key) || []).join("\n");
    const b = (theirCases.get(key) || []).join("\n");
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
  const stray = (ourCases.get("stray") || []).concat(theirCases.get("stray") || []);
  for (const line of stray) console.log(`stray line: ${line}`);
  console.log(`${passed} passed, ${failed} failed`);
  return failed > 0 || passed < floor || stray.length ? 1 : 0;
}
