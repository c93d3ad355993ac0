// Runs the DOM files of the conformance set under js-page with our testharness
// shim in place of testharness.js, and prints "N passed, M failed". A failing
// test listed in departures.txt ("file | test name | reason") is expected;
// the run fails on any other failure, on an expected failure that now passes,
// or when fewer than --floor tests pass.
// Usage: node run_wpt.mjs --tool PATH/js-page --dir SHARED/conformance/wpt-dom [--floor F]
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const args = process.argv.slice(2);
const opt = (name, fallback) => (args.includes(name) ? args[args.indexOf(name) + 1] : fallback);
const tool = opt("--tool", "");
const dir = opt("--dir", "");
const floor = Number(opt("--floor", "0"));
if (!tool || !dir) {
  console.error("usage: node run_wpt.mjs --tool PATH/js-page --dir DIR [--floor F]");
  process.exit(2);
}
const here = path.dirname(fileURLToPath(import.meta.url));
const shim = readFileSync(path.join(here, "testharness_shim.js"), "utf8");

function htmlFiles(root) {
  const out = [];
  for (const name of readdirSync(root).sort()) {
    const full = path.join(root, name);
    if (statSync(full).isDirectory()) out.push(...htmlFiles(full));
    else if (name.endsWith(".html")) out.push(full);
  }
  return out;
}

const departures = new Map();
for (const line of readFileSync(path.join(here, "departures.txt"), "utf8").split("\n")) {
  const parts = line.split(" | ");
  if (parts.length >= 3 && !line.startsWith("#")) departures.set(`${parts[0]} | ${parts[1]}`, parts.slice(2).join(" | "));
}

const work = mkdtempSync(path.join(tmpdir(), "tolvar-wpt-dom-"));
let passed = 0;
let failed = 0;
let unexpected = 0;
for (const file of htmlFiles(dir)) {
  const rel = path.relative(dir, file);
  const page = readFileSync(file, "utf8")
    .replace(/<script src="\/resources\/testharness\.js"><\/script>/, `<script>${shim}</script>`)
    .replace(/<script src="\/resources\/testharnessreport\.js"><\/script>/, "");
  const copy = path.join(work, rel.replace(/[\\/]/g, "_"));
  writeFileSync(copy, page);
  const run = spawnSync(tool, [copy], { encoding: "utf8", maxBuffer: 16 << 20 });
  const lines = (run.stdout || "").split("\n");
  let seen = 0;
  for (const line of lines) {
    const m = /^(PASS|FAIL) (.*?)(?:: (.*))?$/.exec(line);
    if (!m) continue;
    seen++;
    const key = `${rel} | ${m[2]}`;
    if (m[1] === "PASS") {
      passed++;
      if (departures.has(key)) {
        unexpected++;
        console.log(`now passes, remove from departures: ${key}`);
      }
      continue;
    }
    failed++;
    if (departures.has(key)) continue;
    unexpected++;
    console.log(`FAIL ${key}: ${m[3] || ""}`);
  }
  if (seen === 0) {
    failed++;
    unexpected++;
    console.log(`no results from ${rel} (exit ${run.status}): ${(run.stderr || "").slice(0, 300)}`);
  }
}
rmSync(work, { recursive: true, force: true });
console.log(`${passed} passed, ${failed} failed`);
process.exit(unexpected > 0 || passed < floor ? 1 : 0);
