// Runs the window-session scenarios in one scenario runner (one server of the
// built UI and one chromium) and checks what the UI sent to the bridge; the
// runner's command line is checked on its failures.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { describe, test } from "node:test";
import { fileURLToPath } from "node:url";

import { sharedRunner } from "./suite.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const repo = resolve(here, "../..");

const shared = sharedRunner(() => ({
  dist: process.env.TOLVAR_UI_DIST ?? join(repo, "build/browser/ui/dist"),
  tool: process.env.TOLVAR_APP_CONTEXT ?? join(repo, "build/tools/app-context"),
}));
const run = (name) => shared(join(here, "scenarios", name), name);

const commands = (lines, cmd) => lines.filter((l) => l.cmd === cmd);
const sessions = (lines) => commands(lines, "session_save").map((l) => JSON.parse(l.args.data));

describe("window session scenarios", { concurrency: 3 }, () => {
  test("two changes 300 ms apart are saved once, 400 ms after the second", async () => {
    const lines = await run("autosave_debounce.json");
    const before = lines.findIndex((l) => l.eval === "before");
    const after = lines.findIndex((l) => l.eval === "after");
    assert.equal(commands(lines.slice(0, before), "session_save").length, 0);
    assert.equal(commands(lines.slice(before, after), "session_save").length, 1);
    assert.equal(commands(lines, "session_save").length, 1);
    assert.equal(sessions(lines)[0].tabs.length, 3);
    assert.equal(lines.at(-1).end, true);
  });

  test("restored background tabs get no webview until activated", async () => {
    const lines = await run("restored_background.json");
    assert.deepEqual(commands(lines, "create_tab").map((l) => l.args.tabId), ["t2"]);
    assert.deepEqual(commands(lines, "focus_tab").map((l) => l.args.tabId), ["t2"]);
    // the window's UI reports its content rectangle first, which may save once before the title changes
    const saved = sessions(lines).at(-1);
    assert.deepEqual(saved.tabs.map((t) => t.title), ["One", "Two again", "Three"]);
    assert.equal(saved.activeTabId, "t2");
    assert.deepEqual(commands(lines, "history_update_meta")[0].args, { url: "https://two.test/", title: "Two again", favicon: null });
  });

  test("a window that received moved tabs opens no new tab page", async () => {
    const lines = await run("moved_to_window.json");
    const ready = lines.findIndex((l) => l.emit === "chrome-ready");
    assert.deepEqual(lines[ready].payload, { window: "win-2" });
    assert.deepEqual(commands(lines, "session_claim_orphan")[0].args, { winLabel: "win-2" });
    const last = sessions(lines).at(-1);
    assert.deepEqual(last.tabs.map((t) => t.id), ["m1"]);
    assert.deepEqual(commands(lines, "focus_tab").map((l) => l.args.tabId), ["m1"]);
    assert.equal(commands(lines, "create_tab").length, 0);
  });

  test("an empty other window opens a new tab page after 2,000 ms", async () => {
    const lines = await run("orphan_window.json");
    const mark = lines.findIndex((l) => l.eval === "at 1999");
    const early = commands(lines.slice(0, mark), "plugin:window|set_title").map((l) => l.args.value);
    assert.deepEqual(early.filter((title) => title !== "Tolvar Browser"), []);
    const titles = commands(lines.slice(mark), "plugin:window|set_title").map((l) => l.args.value);
    assert.equal(titles.at(-1), "New Tab - Tolvar Browser");
  });

  test("a user agent that mentions Mac or Windows changes nothing: the report says linux", async () => {
    const lines = await run("mac_user_agent.json");
    const [report] = commands(lines, "report_browser_stats");
    assert.deepEqual(Object.keys(report.args.payload), ["id", "version", "os", "tabs", "suspended", "trackers", "memSaved", "projects"]);
    assert.equal(report.args.payload.os, "linux");
    assert.equal(report.args.payload.trackers, 7);
    const end = lines.at(-1);
    assert.equal(end.storage["tolvar-install-id"], report.args.payload.id);
    assert.equal(end.storage["tolvar-stats-last-report"], String(Date.parse("2025-01-06T12:00:00Z")));
  });

  test("the runner fails on a missing element and on an uncaught page error", async () => {
    const dir = mkdtempSync(join(tmpdir(), "ui-scenario-"));
    const CASES = [
      [{ steps: [{ click: { text: "No such control" } }] }, /no element for/],
      [{ steps: [{ eval: "setTimeout(() => { throw new Error('boom') }, 5)" }, { wait: 10 }] }, /page error: boom/],
      [null, /unreadable scenario/],
    ];
    await Promise.all(
      CASES.map(async ([scenario, message], i) => {
        const file = join(dir, `s${i}.json`);
        writeFileSync(file, scenario === null ? "{ not json" : JSON.stringify(scenario));
        const result = await new Promise((resolve) =>
          execFile(process.execPath, [join(here, "run.mjs"), file], (error, stdout, stderr) => resolve({ code: error?.code ?? 0, stderr })),
        );
        assert.equal(result.code, 1, `case ${i}`);
        assert.match(result.stderr, message);
        assert.ok(result.stderr.startsWith(`${file}: `), result.stderr);
      }),
    );
  });

  test("in the shared browser a failed scenario names itself, and the next one starts clean", async () => {
    const dir = mkdtempSync(join(tmpdir(), "ui-scenario-"));
    const failing = join(dir, "failing.json");
    writeFileSync(failing, JSON.stringify({ steps: [{ eval: "localStorage.setItem('left-behind', '1')" }, { eval: "setTimeout(() => { throw new Error('boom') }, 5)" }, { wait: 10 }] }));
    await assert.rejects(shared(failing, "failing.json"), /^Error: failing\.json: page error: boom\b/);
    const next = join(dir, "next.json");
    writeFileSync(next, JSON.stringify({ steps: [{ eval: "localStorage.getItem('left-behind')" }] }));
    const lines = await shared(next, "next.json");
    assert.deepEqual(lines.filter((l) => "eval" in l), [{ eval: null }]);
    assert.equal(lines.at(-1).end, true);
    assert.equal("left-behind" in lines.at(-1).storage, false);
  });
});
