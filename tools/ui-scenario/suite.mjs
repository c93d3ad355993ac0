// What the scenario suites share: a test build of the UI (the shipped entry
// plus the suite's hooks module), one scenario runner for the whole suite (one
// server of that build and one chromium, each scenario in a fresh browser
// context), readers of the runner's output lines, and whether axe-core is
// installed.
import { execFileSync } from "node:child_process";
import { createRequire } from "node:module";
import { dirname, join, resolve } from "node:path";
import { after, before, describe, test as plainTest } from "node:test";
import { fileURLToPath } from "node:url";

import { openRunner, ScenarioFailure } from "./runner.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const repo = resolve(here, "../..");

// One runner for the file's tests: opened before the first, closed after the
// last. `run(path)` resolves to the scenario's lines or rejects with an error
// that names the scenario and says why it failed.
export function sharedRunner(options) {
  let runner;
  before(async () => {
    runner = await openRunner(options());
  });
  after(async () => {
    await runner?.close();
  });
  return async (path, name = path) => {
    if (!runner) throw new Error(`${name}: the scenario runner did not start`);
    try {
      return await runner.run(path);
    } catch (error) {
      throw new Error(`${name}: ${error instanceof ScenarioFailure ? error.message : error.stack ?? error}`);
    }
  };
}

const appContext = () => process.env.TOLVAR_APP_CONTEXT ?? join(repo, "build/tools/app-context");

// A suite named `title` whose test build goes to build/browser/ui/<distName>
// (or TOLVAR_UI_TEST_DIST) from `hooks` (a path under browser/ui) and whose
// scenarios are in scenarios/<folder>. `test` collects the cases; `start` runs
// them, three at a time, in one browser against one server.
export function scenarioSuite({ title, distName, hooks, folder }) {
  const dist = resolve(process.env.TOLVAR_UI_TEST_DIST ?? join(repo, "build/browser/ui", distName));
  const cases = [];
  before(() => {
    execFileSync(process.execPath, [join(repo, "browser/ui/build.mjs"), dist, join(repo, "browser/ui", hooks)]);
  });
  const shared = sharedRunner(() => ({ dist, tool: appContext() }));
  const run = (name) => shared(join(here, "scenarios", folder, name), name);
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
