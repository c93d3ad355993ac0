import { double, named, quietErrors, settle, shell, storage, type Call } from "./env";
import assert from "node:assert/strict";
import { afterEach, beforeEach, mock, test } from "node:test";
import { useBrowserStore, type Tab } from "../../src/state/browser";
import { applySession, initBrowser, parseSession, serializeSession, startSessionAutosave } from "../../src/state/session";
import { DEFAULT_SETTINGS, useSettingsStore } from "../../src/state/settings";
import { usePermissionsStore } from "../../src/state/permissions";
import { onToast, type Toast } from "../../src/ui/toast";

const store = useBrowserStore;
const S = () => store.getState();
const INITIAL = {
  tabs: {}, tabOrder: [], groups: {}, activeTabId: null, contentRect: null, splitTabId: null,
  extraPaneIds: [], splitRatio: 0.5, closedTabs: [], restorableWindows: 0,
};

function tab(id: string, patch: Partial<Tab> = {}): Tab {
  return {
    id, url: `https://s.test/${id}`, title: id.toUpperCase(), loading: false, pinned: false, muted: false, groupId: null,
    suspended: false, incognito: false, hasWebview: false, lastActiveAt: 0, zoom: 1, createdAt: 0, ...patch,
  };
}

const SESSION = JSON.stringify({
  tabs: [
    { id: "t1", url: "https://s.test/1", title: "One", pinned: true, muted: false, groupId: null },
    { id: "t2", url: "tolvar://history", title: "History", pinned: false, muted: false, groupId: "g" },
    { id: "t3", url: "https://s.test/3", title: "Three", favicon: "f", pinned: false, muted: true, groupId: "g" },
  ],
  groups: [{ id: "g", name: "G", color: "sky", collapsed: false }],
  activeTabId: "t3",
  closedTabs: [{ url: "https://s.test/c", index: 0, pinned: false, groupId: null }],
});

beforeEach(() => {
  mock.timers.enable({ apis: ["setTimeout", "setInterval", "Date"], now: 1_000_000 });
  storage.clear();
  store.setState(INITIAL);
  useSettingsStore.setState({ settings: { ...DEFAULT_SETTINGS }, loaded: false });
  usePermissionsStore.setState({ loaded: false, byOrigin: {} });
});

afterEach(async () => {
  window.dispatchEvent(new Event("beforeunload")); // ends a started page
  mock.timers.reset();
  double.uninstall();
});

test("serializeSession: key order, private tabs left out, active fallback", () => {
  const state = {
    ...INITIAL,
    tabs: { a: tab("a", { favicon: "fa", groupId: "g1" }), p: tab("p", { incognito: true, groupId: "g2" }), b: tab("b") },
    tabOrder: ["p", "a", "b"],
    groups: {
      g1: { id: "g1", name: "One", color: "rose", collapsed: true, pinned: true },
      g2: { id: "g2", name: "Private", color: "sky", collapsed: false },
    },
    activeTabId: "p",
    closedTabs: Array.from({ length: 30 }, (_, i) => ({ url: `u${i}`, index: i, pinned: false, groupId: null })),
  };
  const text = serializeSession(state);
  const value = JSON.parse(text);
  assert.deepEqual(Object.keys(value), ["tabs", "groups", "activeTabId", "closedTabs"]);
  assert.equal(
    JSON.stringify(value.tabs),
    '[{"id":"a","url":"https://s.test/a","title":"A","favicon":"fa","pinned":false,"muted":false,"groupId":"g1"},' +
      '{"id":"b","url":"https://s.test/b","title":"B","pinned":false,"muted":false,"groupId":null}]',
  );
  assert.deepEqual(value.groups, [{ id: "g1", name: "One", color: "rose", collapsed: true, pinned: true }]);
  assert.equal(value.activeTabId, "a");
  assert.equal(value.closedTabs.length, 25);
  const allPrivate = JSON.parse(serializeSession({ ...state, tabOrder: ["p"], activeTabId: "p" }));
  assert.deepEqual([allPrivate.tabs, allPrivate.groups, allPrivate.activeTabId], [[], [], null]);
});

test("parseSession accepts only JSON with tab and group arrays", () => {
  const CASES: [string | null, boolean][] = [
    ['{"tabs":[],"groups":[]}', true],
    ['{"tabs":[]}', false],
    ['{"tabs":{},"groups":[]}', false],
    ["[]", false],
    ["null", false],
    ["not json", false],
    ["", false],
    [null, false],
  ];
  for (const [text, valid] of CASES) assert.equal(parseSession(text) !== null, valid, String(text));
});

test("applySession: the active tab gets the only webview; web tabs stay suspended", async () => {
  const calls = shell();
  applySession(parseSession(SESSION)!);
  await settle();
  assert.deepEqual(S().tabOrder, ["t1", "t2", "t3"]);
  assert.equal(S().activeTabId, "t3");
  assert.deepEqual(
    S().tabOrder.map((id) => [S().tabs[id].suspended, S().tabs[id].hasWebview]),
    [[true, false], [false, false], [false, true]],
  );
  assert.deepEqual(named("create_tab").map((c) => c.args!.tabId), ["t3"]);
  assert.equal(S().groups.g.name, "G");
  assert.equal(S().closedTabs.length, 1);
  S().activateTab("t1");
  await settle();
  assert.deepEqual(named("create_tab").map((c) => c.args!.tabId), ["t3", "t1"]);
  void calls;
});

test("autosave: two changes 300 ms apart give one save 400 ms after the second", async () => {
  const calls = shell();
  const stop = startSessionAutosave("main");
  S().openTab({ url: "tolvar://newtab" });
  mock.timers.tick(300);
  S().openTab({ url: "tolvar://history" });
  mock.timers.tick(399);
  assert.equal(named("session_save").length, 0);
  mock.timers.tick(1);
  assert.equal(named("session_save").length, 1);
  assert.equal(JSON.parse(String(named("session_save")[0].args!.data)).tabs.length, 2);
  S().setSplitRatio(0.6); // the session text does not change: nothing sent
  mock.timers.tick(400);
  assert.equal(named("session_save").length, 1);
  // restoring suppresses saving
  applySession(parseSession(SESSION)!);
  mock.timers.tick(1000);
  assert.equal(named("session_save").length, 1);
  stop();
  S().openTab();
  mock.timers.tick(1000);
  assert.equal(named("session_save").length, 1);
  void calls;
});

async function start(config: Record<string, unknown>): Promise<Call[]> {
  const calls = shell(config);
  const run = initBrowser();
  await settle();
  await run;
  await settle();
  return calls;
}

test("main window: restores the bootstrap session and offers orphaned windows", async () => {
  const calls = await start({ answers: { session_bootstrap: { value: { data: SESSION, orphan_count: 2 } } } });
  assert.deepEqual(S().tabOrder, ["t1", "t2", "t3"]);
  assert.equal(S().restorableWindows, 2);
  const order = calls.map((c) => c.cmd ?? `emit:${c.emit}`).filter((c) => c !== "set_doh_resolver");
  assert.deepEqual(order.slice(0, 4), ["emit:chrome-ready", "setting_get", "setting_get", "session_bootstrap"]);
  assert.deepEqual(named("setting_get").map((c) => c.args!.key), ["browser-settings", "site-permissions"]);
  assert.deepEqual(calls[0].payload, { window: "main" });
  assert.equal(named("plugin:window|set_title").at(-1)!.args!.value, "Three - Tolvar Browser");
  // restoring saved nothing; the next change is saved
  assert.equal(named("session_save").length, 0);
  S().closeTab("t1");
  mock.timers.tick(400);
  assert.equal(named("session_save").length, 1);
  // a second start while running does nothing
  await initBrowser();
  assert.equal(named("session_bootstrap").length, 1);
});

test("main window: a stored text that is not a session is cleared and a new tab page opens", async () => {
  for (const data of ["{oops", '{"tabs":"x","groups":[]}']) {
    store.setState(INITIAL);
    await start({ answers: { session_bootstrap: { value: { data, orphan_count: 0 } } } });
    assert.deepEqual(named("session_save")[0].args, { winLabel: "main", data: "" });
    assert.equal(S().tabOrder.length, 1);
    assert.equal(S().tabs[S().tabOrder[0]].url, "tolvar://newtab");
    window.dispatchEvent(new Event("beforeunload"));
  }
});

test("restoreSession off: no session read, no orphans offered, one new tab page", async () => {
  await start({ answers: { setting_get: { match: { key: "browser-settings" }, value: '{"restoreSession":false}' } } });
  assert.equal(named("session_bootstrap").length, 0);
  assert.equal(S().restorableWindows, 0);
  assert.equal(S().tabOrder.length, 1);
});

test("a failing restore is logged and start-up goes on", async () => {
  const { logged } = await quietErrors(() => start({ answers: { session_bootstrap: { error: "database is locked" } } }));
  assert.ok(logged.includes("session restore failed database is locked"));
  assert.equal(S().tabOrder.length, 1);
});

test("other windows: a claimed orphan is applied; without one a new tab page follows after 2 s", async () => {
  await start({ window: "win-3", answers: { session_claim_orphan: { value: SESSION } } });
  assert.deepEqual(named("session_claim_orphan")[0].args, { winLabel: "win-3" });
  assert.equal(S().tabOrder.length, 3);
  window.dispatchEvent(new Event("beforeunload"));

  store.setState(INITIAL);
  await start({ window: "win-4" });
  assert.equal(S().tabOrder.length, 0);
  mock.timers.tick(1999);
  assert.equal(S().tabOrder.length, 0);
  mock.timers.tick(1);
  assert.equal(S().tabOrder.length, 1);
});

test("a window made for moved tabs adopts them, even when they arrive at once, and opens no new tab page", async () => {
  const calls = shell({ window: "win-5" });
  // the sending window answers chrome-ready at once with the moved tab
  const bridge = (globalThis as unknown as { __TOLVAR__: { listen: Function } }).__TOLVAR__;
  await bridge.listen("chrome-ready", () =>
    double.fire("tab-adopted", { tabId: "m1", meta: { id: "m1", url: "https://m.test/", title: "M", pinned: false, muted: false, suspended: false, incognito: false, hasWebview: true } }),
  );
  await initBrowser();
  await settle();
  assert.deepEqual(S().tabOrder, ["m1"]);
  mock.timers.tick(5000);
  assert.deepEqual(S().tabOrder, ["m1"]);
  void calls;
});

test("close-requested flushes the session, then hides to the tray or destroys the window", async () => {
  for (const [closeToTray, cmd] of [[false, "plugin:window|destroy"], [true, "hide_to_tray"]] as const) {
    store.setState(INITIAL);
    const calls = await start({ answers: { setting_get: { match: { key: "browser-settings" }, value: JSON.stringify({ closeToTray }) } } });
    calls.length = 0;
    S().openTab({ url: "tolvar://history" });
    double.fire("close-requested");
    await settle();
    assert.deepEqual(calls.map((c) => c.cmd).filter((c) => c === "session_save" || c === cmd), ["session_save", cmd]);
    assert.equal(calls.findIndex((c) => c.cmd === "session_save") < calls.findIndex((c) => c.cmd === cmd), true);
    window.dispatchEvent(new Event("beforeunload"));
  }
});

test("shell events reach the store; unload flushes and stops everything", async () => {
  const calls = await start({});
  double.fire("new-tab");
  double.fire("open-url", "https://open.test/");
  assert.equal(S().tabOrder.length, 3);
  assert.equal(S().tabs[S().activeTabId!].url, "https://open.test/");
  double.fire("tab-event", { kind: "titleChanged", tabId: S().activeTabId, title: "Opened" });
  await settle();
  assert.equal(named("plugin:window|set_title").at(-1)!.args!.value, "Opened - Tolvar Browser");
  calls.length = 0;
  window.dispatchEvent(new Event("beforeunload"));
  assert.deepEqual(calls.map((c) => c.cmd), ["session_save"]);
  double.fire("new-tab");
  mock.timers.tick(60_000);
  await settle();
  assert.equal(S().tabOrder.length, 3);
  assert.deepEqual(calls.map((c) => c.cmd), ["session_save"]);
});

test("timers: the sweep every 30 s and the audible poll every 2.5 s", async () => {
  const calls = await start({ answers: { memory_stats: { value: { totalMb: 0, processes: [] } } } });
  store.getState().openTab({ url: "https://web.test/" });
  calls.length = 0;
  mock.timers.tick(30_000);
  await settle();
  assert.equal(named("memory_stats").length, 1);
  assert.equal(named("eval_in_tab_with_result").length, 12);
});

test("the key-file notice is shown once", async () => {
  const toasts: Toast[] = [];
  const stop = onToast((t) => toasts.push(t));
  await start({ answers: { db_key_is_fallback: { value: true } } });
  window.dispatchEvent(new Event("beforeunload"));
  await start({ answers: { db_key_is_fallback: { value: true } } });
  stop();
  assert.deepEqual(toasts.map((t) => [t.text, t.kind]), [
    ["Your data key could not be stored in the system keychain; it is protected by a file only your account can read.", "info"],
  ]);
  assert.equal(storage.getItem("tolvar-key-fallback-ack"), "1");
});

test("without the shell: one new tab page and no commands", async () => {
  double.uninstall();
  await initBrowser();
  assert.equal(S().tabOrder.length, 1);
  assert.equal(S().tabs[S().tabOrder[0]].hasWebview, false);
});
