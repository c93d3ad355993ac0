// Capsules of the fixture sites replay offline: each page is captured with
// `page-shot capture` while nginx-light serves the sites, the server is
// stopped, and `page-shot replay` must answer "pixels match" and "receipt
// match". Prints one line per page and "N passed, M failed". Exits 77
// (skipped) without nginx-light.
// Usage: node capsule_replay.mjs --tool PATH/page-shot --work DIR
import { spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, statSync } from "node:fs";
import path from "node:path";
import * as kit from "./sites_kit.mjs";

const WIDTH = 1000;
const tool = kit.option("--tool");
const workRoot = kit.option("--work");
if (!tool || !workRoot) {
  console.error("usage: node capsule_replay.mjs --tool PATH/page-shot --work DIR");
  process.exit(2);
}
kit.skipWithout([kit.NGINX]);
mkdirSync(workRoot, { recursive: true });
const work = mkdtempSync(path.join(workRoot, "capsule-"));

const run = (argv) => spawnSync(tool, argv, { encoding: "utf8", timeout: 120000 });
const why = (r) => `${r.error ? r.error.message : `exit ${r.status}`}: ${((r.stdout ?? "") + (r.stderr ?? "")).trim().slice(-300)}`;

const sites = await kit.startSites(work);
const captured = [];
let failed = 0;
try {
  for (const page of kit.LIVE_PAGES) {
    const file = path.join(work, page.name.replace(/\.html$/, ".cap"));
    const r = run(["capture", `${sites.origin}/${page.name}`, String(WIDTH), file]);
    if (r.error || r.status !== 0) {
      console.log(`${page.name}: FAIL capture ${why(r)}`);
      failed++;
      continue;
    }
    captured.push({ page, file, bytes: statSync(file).size });
  }
} finally {
  await sites.stop();
}

// The server is gone: every answer must come from the capsule.
for (const { page, file, bytes } of captured) {
  const r = run(["replay", file]);
  const lines = (r.stdout ?? "").trim().split("\n");
  const ok = r.status === 0 && lines.includes("pixels match") && lines.includes("receipt match");
  if (!ok) failed++;
  console.log(`${page.name}: capsule of ${bytes} bytes, replay ${r.status === 0 ? lines.join(", ") : why(r)}${ok ? "" : " FAIL"}`);
}
sites.remove();
rmSync(work, { recursive: true, force: true });
console.log(`${kit.LIVE_PAGES.length - failed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
