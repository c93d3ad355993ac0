// What the scenario suites share: a test build of the UI (the shipped entry
// plus the suite's hooks module), a runner of one scenario file against it,
// readers of the runner's output lines, and whether axe-core is installed.
import { execFile, execFileSync } from "node:child_process";
import { createRequire } from "node:module";
import { dirname, join, resolve } from "node:path";
import { before, describe, test as plainTest } from "node:test";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const repo = resolve(here, "../..");

// A suite named `title` whose test build goes to build/browser/ui/<distName>
// (or TOLVAR_UI_TEST_DIST) from `hooks` (a path under browser/ui) and whose
// scenarios are in scenarios/<folder>. `test` collects the cases; `start` runs
// them, three at a time.
export function scenarioSuite({ title, distName, hooks, folder }) {
  const dist = resolve(process.env.TOLVAR_UI_TEST_DIST ?? join(repo, "build/browser/ui", distName));
  const cases = [];
  before(() => {
    execFileSync(process.execPath, [join(repo, "browser/ui/build.mjs"), dist, join(repo, "browser/ui", hooks)]);
  });
  const run = (name) =>
    new Promise((ok, fail) => {
      execFile(process.execPath, [join(here, "run.mjs"), join(here, "scenarios", folder, name)], { env: { ...process.env, TOLVAR_UI_DIST: dist } },
        (error, stdout, stderr) => {
          if (error) return fail(new Error(`${name}: ${stderr || error.message}`));
          ok(stdout.trim().split("\n").map((line) => JSON.parse(line)));
        });
    });
  const start = () =>
    describe(title, { concurrency: 3 }, () => {
      for (const args of cases) plainTest(...args);
    });
  return { run, test: (...args) => cases.push(args), start };
}

export const evals = (lines) => lines.filter((l) => "eval" in l).map((l) => l.eval);
export const reads = (lines) => lines.filter((l) => "read" in l).map((l) => l.read);
export const commands = (lines, cmd) => lines.filter((l) => l.cmd === cmd);
export const between = (lines, from, to) => lines.slice(lines.findIndex((l) => l.eval === from), to ? lines.findIndex((l) => l.eval === to) : undefined);

// axe-core comes from the UI package's lock file; until it is installed there
// (or TOLVAR_AXE_CORE names its script) the accessibility checks are skipped, saying so.
export const axeInstalled = (() => {
  if (process.env.TOLVAR_AXE_CORE) return true;
  try {
    createRequire(join(repo, "browser/ui/package.json")).resolve("axe-core/axe.min.js");
    return true;
  } catch {
    return false;
  }
})();
