// Runs UI scenarios against the built UI in Debian's chromium, with the bridge
// double in place of the shell and a virtual clock (runner.mjs), one after the
// other in one browser.
//   node tools/ui-scenario/run.mjs FILE.json...
// Serves the UI build output (TOLVAR_UI_DIST, default build/browser/ui/dist) on
// 127.0.0.1 with the policy header of the embedded asset table (from the
// app-context tool: TOLVAR_APP_CONTEXT, default build/tools/app-context).
// Prints each scenario's lines (see runner.mjs), one JSON value a line.
// Exit status 1, with the file and the reason on stderr, at the first scenario
// that fails: a step found no element within 10 s, a policy violation, an
// uncaught page error, or an unreadable scenario.
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

import { openRunner, ScenarioFailure } from "./runner.mjs";

const repo = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const files = process.argv.slice(2);
if (files.length === 0) {
  console.error("usage: node tools/ui-scenario/run.mjs FILE.json...");
  process.exit(2);
}
const runner = await openRunner({
  dist: process.env.TOLVAR_UI_DIST ?? join(repo, "build/browser/ui/dist"),
  tool: process.env.TOLVAR_APP_CONTEXT ?? join(repo, "build/tools/app-context"),
});
const print = (value) => process.stdout.write(JSON.stringify(value) + "\n");
let status = 0;
try {
  for (const file of files) {
    try {
      await runner.run(file, print);
    } catch (error) {
      console.error(`${file}: ${error instanceof ScenarioFailure ? error.message : error}`);
      status = 1;
      break;
    }
  }
} finally {
  await runner.close();
}
process.exit(status);
