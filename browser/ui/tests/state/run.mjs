// Bundles the UI state tests (TypeScript, importing the UI's sources) into OUT
// and runs them with node's test runner.
//   node run.mjs OUT [FILTER] [DIR]   (DIR: a folder under tests/, default state)
import { build } from "esbuild";
import { spawnSync } from "node:child_process";
import { mkdirSync, readdirSync, rmSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const out = resolve(process.argv[2] ?? join(here, "../../../../build/browser/ui/state-tests"));
const filter = process.argv[3] ?? "";
const dir = process.argv[4] ? resolve(here, "..", process.argv[4]) : here;
const entries = readdirSync(dir)
  .filter((f) => f.endsWith(".test.ts") && f.includes(filter))
  .map((f) => join(dir, f));

rmSync(out, { recursive: true, force: true });
mkdirSync(out, { recursive: true });
await build({
  entryPoints: entries,
  outdir: out,
  bundle: true,
  platform: "node",
  format: "esm",
  target: "node20",
  outExtension: { ".js": ".mjs" },
  external: ["playwright-core"],
  logLevel: "warning",
});
const files = readdirSync(out).filter((f) => f.endsWith(".test.mjs")).map((f) => join(out, f));
const run = spawnSync(process.execPath, ["--no-warnings", "--test", "--test-concurrency=2", ...files], {
  stdio: "inherit",
  env: { ...process.env, TOLVAR_UI_DIR: resolve(here, "../..") },
});
process.exit(run.status ?? 1);
