import { double, named, settle, shell } from "./env";
import assert from "node:assert/strict";
import { test } from "node:test";
import { inShell, newsCommands, researchCommands, storageCommands, tabCommands } from "../../src/commands";
import { autostart, currentWindow, dialog, emit, invoke, listen, opener, processApi, updater } from "../../src/platform/shell";
import { PLATFORM, isCommandKey } from "../../src/platform/facts";

const rect = { x: 1, y: 2, width: 3, height: 4 };
const row = { id: "b1", parentId: null, idx: 0, url: "https://a.test/", title: "A", favicon: null };

// [call, command, argument object]
const CASES: [() => Promise<unknown>, string, Record<string, unknown>][] = [
  [() => tabCommands.createTab("t", "https://x/", rect, true, false, { p: 1 }), "create_tab",
    { tabId: "t", url: "https://x/", rect, visible: true, incognito: false, privacy: { p: 1 } }],
  [() => tabCommands.updateTabPrivacy("t", { p: 2 }), "update_tab_privacy", { tabId: "t", privacy: { p: 2 } }],
  [() => tabCommands.closeTab("t"), "close_tab", { tabId: "t" }],
  [() => tabCommands.layoutWebviews([{ tabId: "t", rect }]), "layout_webviews", { layouts: [{ tabId: "t", rect }] }],
  [() => tabCommands.navigateTab("t", "u"), "navigate_tab", { tabId: "t", url: "u" }],
  [() => tabCommands.reloadTab("t"), "reload_tab", { tabId: "t" }],
  [() => tabCommands.stopTab("t"), "stop_tab", { tabId: "t" }],
  [() => tabCommands.goBack("t"), "tab_go_back", { tabId: "t" }],
  [() => tabCommands.goForward("t"), "tab_go_forward", { tabId: "t" }],
  [() => tabCommands.focusTab("t"), "focus_tab", { tabId: "t" }],
  [() => tabCommands.setTabZoom("t", 1.25), "set_tab_zoom", { tabId: "t", factor: 1.25 }],
  [() => tabCommands.setTabMuted("t", true), "set_tab_muted", { tabId: "t", muted: true }],
  [() => tabCommands.getTabUrl("t"), "get_tab_url", { tabId: "t" }],
  [() => tabCommands.captureTabState("t"), "capture_tab_state", { tabId: "t" }],
  [() => tabCommands.evalInTab("t", "1"), "eval_in_tab", { tabId: "t", js: "1" }],
  [() => tabCommands.evalInTabWithResult("t", "2"), "eval_in_tab_with_result", { tabId: "t", js: "2" }],
  [() => tabCommands.restoreTabState("t", { s: 1 }), "restore_tab_state", { tabId: "t", snapshot: { s: 1 } }],
  [() => tabCommands.memoryStats(), "memory_stats", {}],
  [() => tabCommands.tabMemory(), "tab_memory", {}],
  [() => newsCommands.fetchFeeds(["a", "b"]), "fetch_feeds", { urls: ["a", "b"] }],
  [() => researchCommands.listProjects(), "research_list_projects", {}],
  [() => researchCommands.createProject("p", "n", "rose"), "research_create_project", { id: "p", name: "n", color: "rose" }],
  [() => researchCommands.renameProject("p", "n", "d"), "research_rename_project", { id: "p", name: "n", description: "d" }],
  [() => researchCommands.deleteProject("p"), "research_delete_project", { id: "p" }],
  [() => researchCommands.capture("p", "u", "t", "d"), "research_capture",
    { projectId: "p", url: "u", title: "t", domain: "d", favicon: null }],
  [() => researchCommands.bumpDwell("p", "u", 5), "research_bump_dwell", { projectId: "p", url: "u", dwellMs: 5 }],
  [() => researchCommands.deletePage(7), "research_delete_page", { id: 7 }],
  [() => researchCommands.addClipping("c", "p", "u", "t", "x", "n"), "research_add_clipping",
    { id: "c", projectId: "p", pageUrl: "u", pageTitle: "t", text: "x", note: "n" }],
  [() => researchCommands.deleteClipping("c"), "research_delete_clipping", { id: "c" }],
  [() => researchCommands.projectData("p"), "research_project_data", { projectId: "p", query: null }],
  [() => researchCommands.exportMarkdown("p"), "research_export_markdown", { projectId: "p" }],
  [() => storageCommands.settingGet("k"), "setting_get", { key: "k" }],
  [() => storageCommands.settingSet("k", "v"), "setting_set", { key: "k", value: "v" }],
  [() => storageCommands.sessionSave("main", "{}"), "session_save", { winLabel: "main", data: "{}" }],
  [() => storageCommands.sessionDelete("w"), "session_delete", { winLabel: "w" }],
  [() => storageCommands.sessionBootstrap(), "session_bootstrap", {}],
  [() => storageCommands.sessionClaimOrphan("w"), "session_claim_orphan", { winLabel: "w" }],
  [() => storageCommands.historyAdd("u", "t"), "history_add", { url: "u", title: "t", favicon: null }],
  [() => storageCommands.historyUpdateMeta("u"), "history_update_meta", { url: "u", title: null, favicon: null }],
  [() => storageCommands.historyMarkTyped("u"), "history_mark_typed", { url: "u" }],
  [() => storageCommands.historySearch("q"), "history_search", { query: "q", limit: 8 }],
  [() => storageCommands.historyTop(), "history_top", { limit: 8 }],
  [() => storageCommands.historyStats(), "history_stats", {}],
  [() => storageCommands.indexPageText("u", "t", "b"), "index_page_text", { url: "u", title: "t", body: "b" }],
  [() => storageCommands.rewindSearch("q"), "rewind_search", { query: "q", limit: 40 }],
  [() => storageCommands.memorySearch("q"), "memory_search", { query: "q", limit: 40, weights: null, filters: null }],
  [() => storageCommands.askReading("why"), "ask_reading", { question: "why" }],
  [() => storageCommands.rewindDelete("u"), "rewind_delete", { url: "u" }],
  [() => storageCommands.highlightSave({ url: "u", title: "t", text: "x", context: "c" }), "highlight_save",
    { url: "u", title: "t", text: "x", context: "c", favicon: null }],
  [() => storageCommands.highlightList(), "highlight_list", { query: null, limit: 200 }],
  [() => storageCommands.highlightDelete("h"), "highlight_delete", { id: "h" }],
  [() => storageCommands.historyRecent(), "history_recent", { limit: 100, offset: 0, query: null }],
  [() => storageCommands.historyDeleteVisit(3), "history_delete_visit", { id: 3 }],
  [() => storageCommands.historyDeleteUrl("u"), "history_delete_url", { url: "u" }],
  [() => storageCommands.historyClear(), "history_clear", { sinceMs: null }],
  [() => storageCommands.historyClear(5), "history_clear", { sinceMs: 5 }],
  [() => storageCommands.bookmarksAll(), "bookmarks_all", {}],
  [() => storageCommands.bookmarkPut(row), "bookmark_put", row],
  [() => storageCommands.bookmarkDelete("b"), "bookmark_delete", { id: "b" }],
  [() => storageCommands.downloadStarted("d", "u", "p"), "download_started", { id: "d", url: "u", path: "p" }],
  [() => storageCommands.downloadFinished("d", null, false), "download_finished", { id: "d", path: null, success: false }],
  [() => storageCommands.downloadsList(), "downloads_list", { limit: 200 }],
  [() => storageCommands.downloadsClear(), "downloads_clear", {}],
];

test("every wrapper sends its command with the exact keys and defaults", async () => {
  const calls = shell();
  for (const [call, cmd, args] of CASES) {
    calls.length = 0;
    assert.equal(await call(), null, cmd);
    assert.deepEqual(calls, [{ cmd, args }], cmd);
  }
});

test("a wrapper resolves with the answer and rejects with the bare error text", async () => {
  shell({
    answers: {
      setting_get: [{ match: { key: "a" }, value: "stored" }, { error: "database is locked" }],
      get_tab_url: { value: "https://x/", delay: 0 },
    },
  });
  assert.equal(await storageCommands.settingGet("a"), "stored");
  await assert.rejects(storageCommands.settingGet("b"), (e) => e === "database is locked");
  assert.equal(await tabCommands.getTabUrl("t"), "https://x/");
});

test("tab commands for a tab without webview reject with the shell's text", async () => {
  shell({ webviews: true });
  await assert.rejects(tabCommands.reloadTab("tab-1"), (e) => e === "no webview tab-1");
  await tabCommands.createTab("tab-1", "https://x/", rect, false, false, {});
  assert.equal(await tabCommands.reloadTab("tab-1"), null);
});

test("inShell follows the bridge object; without it calls reject", async () => {
  shell();
  assert.equal(inShell(), true);
  double.uninstall();
  assert.equal(inShell(), false);
  await assert.rejects(invoke("history_stats"), (e) => e === "no IPC bridge");
});

test("plugin calls use their plugin keys; events are emitted through the event plugin", async () => {
  const calls = shell({ window: "win-7" });
  await currentWindow.setTitle("T");
  await currentWindow.minimize();
  await currentWindow.toggleMaximize();
  await currentWindow.destroy();
  await dialog.open({ multiple: false });
  await dialog.save({ defaultPath: "a.tvcap" });
  await processApi.relaunch();
  await autostart.enable();
  await autostart.disable();
  await opener.openUrl("https://a.test/");
  await opener.revealItemInDir("/tmp/f");
  await updater.check();
  await emit("chrome-ready", { window: "win-7" });
  assert.deepEqual(calls, [
    { cmd: "plugin:window|set_title", args: { label: "win-7", value: "T" } },
    { cmd: "plugin:window|minimize", args: { label: "win-7" } },
    { cmd: "plugin:window|toggle_maximize", args: { label: "win-7" } },
    { cmd: "plugin:window|destroy", args: { label: "win-7" } },
    { cmd: "plugin:dialog|open", args: { options: { multiple: false } } },
    { cmd: "plugin:dialog|save", args: { options: { defaultPath: "a.tvcap" } } },
    { cmd: "plugin:process|restart", args: {} },
    { cmd: "plugin:autostart|enable", args: {} },
    { cmd: "plugin:autostart|disable", args: {} },
    { cmd: "plugin:opener|open_url", args: { url: "https://a.test/" } },
    { cmd: "plugin:opener|reveal_item_in_dir", args: { paths: ["/tmp/f"] } },
    { cmd: "plugin:updater|check", args: {} },
    { emit: "chrome-ready", payload: { window: "win-7" } },
  ]);
});

test("listen delivers payloads until unlistened", async () => {
  shell();
  const seen: unknown[] = [];
  const stop = await listen("tab-event", (p) => seen.push(p));
  double.fire("tab-event", { kind: "x" });
  stop();
  double.fire("tab-event", { kind: "y" });
  await settle();
  assert.deepEqual(seen, [{ kind: "x" }]);
  assert.equal(named("plugin:event|listen").length, 0);
});

test("platform facts do not follow the user agent", () => {
  Object.defineProperty(globalThis, "navigator", { value: { userAgent: "Mozilla/5.0 (Macintosh; Mac OS X)" }, configurable: true });
  assert.deepEqual({ ...PLATFORM }, { os: "linux", commandModifier: "Ctrl", macInset: 0 });
  assert.equal(isCommandKey({ ctrlKey: false, metaKey: true }), false);
  assert.equal(isCommandKey({ ctrlKey: true, metaKey: false }), true);
});
