import { double, named, quietErrors, settle, shell, storage } from "./env";
import assert from "node:assert/strict";
import { beforeEach, mock, test } from "node:test";
import { AUDIBLE_SCRIPT, DEFAULT_CONTENT_RECT, useBrowserStore, type Tab } from "../../src/state/browser";
import { PAGE_TEXT_SCRIPT } from "../../src/pageTools";
import { DEFAULT_SETTINGS, useSettingsStore } from "../../src/state/settings";
import { useUiStore } from "../../src/state/ui";
import { useResearchStore } from "../../src/state/research";
import { PRIVACY_SEED } from "../../src/state/privacy";

const store = useBrowserStore;
const S = () => store.getState();
const INITIAL = {
  tabs: {}, tabOrder: [], groups: {}, activeTabId: null, contentRect: null, splitTabId: null,
  extraPaneIds: [], splitRatio: 0.5, closedTabs: [], restorableWindows: 0,
};

beforeEach(() => {
  double.uninstall();
  storage.clear();
  store.setState(INITIAL);
  useUiStore.setState({ overlayCount: 0 });
  useSettingsStore.setState({ settings: { ...DEFAULT_SETTINGS } });
  useResearchStore.setState({ activeProjectId: null });
});

// Opens tabs named by their URLs' paths; returns their ids.
function open(...paths: string[]): string[] {
  return paths.map((p) => S().openTab({ url: `https://site.test/${p}`, activate: false }));
}
const names = () => S().tabOrder.map((id) => S().tabs[id].url.replace("https://site.test/", ""));

test("a new tab's record, in field order", () => {
  const [a] = open("a");
  const id = S().openTab({ url: "tolvar://settings", openerTabId: a, afterTabId: a });
  assert.deepEqual(Object.keys(S().tabs[id]), [
    "id", "url", "title", "loading", "pinned", "muted", "groupId", "suspended", "incognito", "hasWebview",
    "lastActiveAt", "zoom", "openerTabId", "createdAt", "useCount",
  ]);
  assert.equal(S().tabs[id].title, "Settings");
  assert.equal(S().tabs[id].loading, false);
  assert.match(id, /^tab-[0-9a-f-]{36}$/);
  assert.deepEqual(S().tabOrder, [a, id]);
  const orphan = S().openTab({ openerTabId: "tab-gone" });
  assert.equal("openerTabId" in S().tabs[orphan], false);
});

test("closing: right-hand neighbour, new last, a new tab page after the last", () => {
  const [a, b, c] = open("a", "b", "c");
  S().activateTab(b);
  S().closeTab(b);
  assert.equal(S().activeTabId, c);
  S().closeTab(c);
  assert.equal(S().activeTabId, a);
  S().closeTab(a);
  assert.equal(S().tabOrder.length, 1);
  assert.equal(S().tabs[S().activeTabId!].url, "tolvar://newtab");
});

test("closed tabs: 25 kept, private and internal pages never recorded, reopen positions", () => {
  const ids = open(...Array.from({ length: 27 }, (_, i) => `p${i}`));
  for (const id of ids.slice(0, 26)) S().closeTab(id);
  assert.equal(S().closedTabs.length, 25);
  assert.equal(S().closedTabs[0].url, "https://site.test/p1");
  const priv = S().openTab({ url: "https://site.test/private", incognito: true });
  const internal = S().openTab({ url: "tolvar://history" });
  S().closeTab(priv);
  S().closeTab(internal);
  assert.equal(S().closedTabs.length, 25);

  store.setState({ ...INITIAL });
  const [a, b, c] = open("a", "b", "c");
  S().setPinned(b, true); // order b a c
  S().closeTab(b); // index 0, pinned
  S().closeTab(c); // index 2
  S().reopenClosedTab();
  assert.deepEqual(names(), ["a", "c"]);
  S().reopenClosedTab(); // closed from the first position: appended, then pinned
  assert.deepEqual(names(), ["b", "a", "c"]);
  assert.equal(S().tabs[S().tabOrder[0]].pinned, true);
  S().reopenClosedTab(); // empty: nothing
  assert.equal(S().tabOrder.length, 3);
  void a;
});

test("zoom steps", () => {
  const [a] = open("a");
  const CASES: [number, "in" | "out" | "reset", number][] = [
    [1, "in", 1.1], [1.05, "in", 1.1], [1.0995, "in", 1.25], [3, "in", 3], [0.5, "out", 0.5], [1, "out", 0.9],
    [0.6701, "out", 0.5], [0.67, "out", 0.5], [2.2, "reset", 1], [0.1, "in", 0.5], [7, "out", 3],
  ];
  for (const [from, dir, want] of CASES) {
    store.setState({ tabs: { ...S().tabs, [a]: { ...S().tabs[a], zoom: from } } });
    S().zoomTab(a, dir);
    assert.equal(S().tabs[a].zoom, want, `${from} ${dir}`);
  }
});

test("reorderTab keeps the pinned and protected blocks and the groups", () => {
  // p1 p2 | G(pinned group): g1 | x y | H: h1 h2 | z
  const [p1, p2, g1, x, y, h1, h2, z] = open("p1", "p2", "g1", "x", "y", "h1", "h2", "z");
  S().setPinned(p1, true);
  S().setPinned(p2, true);
  const G = S().createGroup([g1], "G");
  S().togglePinGroup(G);
  const H = S().createGroup([h1, h2], "H");
  assert.deepEqual(names(), ["p1", "p2", "g1", "x", "y", "h1", "h2", "z"]);
  const CASES: [string, number, string[], string | null][] = [
    // tab, index, order after, its group after
    [p1, 7, ["p2", "p1", "g1", "x", "y", "h1", "h2", "z"], null],
    [x, 0, ["p2", "p1", "g1", "x", "y", "h1", "h2", "z"], null],
    [z, 6, ["p2", "p1", "g1", "x", "y", "h1", "z", "h2"], H],
    [z, 99, ["p2", "p1", "g1", "x", "y", "h1", "h2", "z"], H],
    [z, 2, ["p2", "p1", "g1", "z", "x", "y", "h1", "h2"], null],
  ];
  const ids: Record<string, string> = { p1, p2, g1, x, y, h1, h2, z };
  void ids;
  for (const [tab, index, order, group] of CASES) {
    S().reorderTab(tab, index);
    assert.deepEqual(names(), order, `${S().tabs[tab].url} to ${index}`);
    assert.equal(S().tabs[tab].groupId, group);
  }
  S().reorderTab(h1, 0); // leaves H; h2 keeps it
  assert.equal(S().tabs[h1].groupId, null);
  S().reorderTab(h2, 3); // the last member leaves: H is gone
  assert.equal(S().groups[H], undefined);
  assert.equal(S().groups[G].pinned, true);
  void y;
});

test("groups: colours, pinned tabs, gathering, collapse, pin, move", () => {
  const [a, b, c, d, e] = open("a", "b", "c", "d", "e");
  S().setPinned(a, true);
  const none = S().createGroup([a]);
  assert.match(none, /^group-/);
  assert.deepEqual(S().groups, {});
  const g1 = S().createGroup([e, c]); // gathered where c stood
  assert.deepEqual(names(), ["a", "b", "c", "e", "d"]);
  assert.equal(S().groups[g1].color, "indigo");
  assert.equal(S().groups[g1].name, "Group");
  const g2 = S().createGroup([d], "D");
  assert.equal(S().groups[g2].color, "sky");
  S().moveGroup(g2, 0); // raised to the protected end (after the pinned tab)
  assert.deepEqual(names(), ["a", "d", "b", "c", "e"]);
  S().moveGroup(g2, 4); // between c and e: moves to the nearer edge of g1
  assert.deepEqual(names(), ["a", "b", "c", "e", "d"]);
  S().activateTab(c);
  S().toggleGroupCollapsed(g1);
  assert.equal(S().activeTabId, a);
  S().activateTab(e); // expands
  assert.equal(S().groups[g1].collapsed, false);
  S().togglePinGroup(g1);
  assert.deepEqual(names(), ["a", "c", "e", "b", "d"]);
  assert.deepEqual({ ...S().groups[g1], id: "" }, { id: "", name: "Group", color: "indigo", collapsed: true, pinned: true });
  S().moveGroup(g1, 4); // pinned groups do not move
  assert.deepEqual(names(), ["a", "c", "e", "b", "d"]);
  S().moveTabToGroup(b, g2);
  assert.deepEqual(names(), ["a", "c", "e", "d", "b"]);
  S().moveTabToGroup(a, g2); // pinned: nothing
  S().moveTabToGroup(d, null);
  S().moveTabToGroup(b, null); // g2 is left empty and dies
  assert.equal(S().groups[g2], undefined);
  assert.deepEqual(S().groupTabIds(g1), [c, e]);
  S().ungroup(g1);
  assert.deepEqual(S().groups, {});
  assert.equal(S().tabs[c].groupId, null);
});

test("web tabs get webviews: create_tab arguments, activation, navigation, reload", async () => {
  const calls = shell();
  const id = S().openTab({ url: "https://a.test/" });
  await settle();
  const [create] = named("create_tab");
  assert.deepEqual(create.args, {
    tabId: id, url: "https://a.test/", rect: DEFAULT_CONTENT_RECT, visible: false, incognito: false,
    privacy: { blockTrackers: true, fingerprintResistance: true, httpsOnly: true, permissions: {}, seed: PRIVACY_SEED, testHooks: false },
  });
  assert.equal(JSON.parse(storage.getItem("tolvar-stat-counters")!).tabsOpened, 1);
  assert.equal(named("focus_tab").length, 1);
  // no content rectangle yet: every webview hidden
  assert.deepEqual(named("layout_webviews").map((c) => c.args), [{ layouts: [] }, { layouts: [] }]);
  calls.length = 0;
  S().setContentRect({ x: 0, y: 80, width: 1000, height: 600 });
  S().setContentRect({ x: 0.4, y: 80.2, width: 1000.49, height: 599.6 });
  assert.deepEqual(calls.map((c) => c.args), [{ layouts: [{ tabId: id, rect: { x: 0, y: 80, width: 1000, height: 600 } }] }]);
  calls.length = 0;
  S().navigateTab(id, "tolvar://history");
  assert.equal(S().tabs[id].title, "History");
  assert.deepEqual(calls.map((c) => c.args), [{ layouts: [] }]);
  S().navigateTab(id, "https://b.test/");
  S().reloadTab(id);
  S().stopTab(id);
  S().goBack(id);
  S().goForward(id);
  S().setMuted(id, true);
  await settle();
  assert.deepEqual(
    calls.filter((c) => c.cmd !== "layout_webviews").map((c) => c.cmd),
    ["navigate_tab", "reload_tab", "stop_tab", "tab_go_back", "tab_go_forward", "set_tab_muted"],
  );
  const ev = S().openTab({ url: "tolvar://engine-view?u=https%3A%2F%2Fa.test%2F" });
  calls.length = 0;
  S().reloadTab(ev);
  assert.equal(S().tabs[ev].reloadNonce, 1);
  assert.equal(S().tabs[ev].loading, true);
  assert.deepEqual(calls.filter((c) => c.cmd !== "layout_webviews"), []);
});

test("failures are logged with their phrase and not rolled back", async () => {
  shell({ answers: { create_tab: { error: "boom" }, close_tab: { error: "gone" }, layout_webviews: { error: "x" } } });
  const { logged } = await quietErrors(async () => {
    const id = S().openTab({ url: "https://a.test/" });
    await settle();
    S().closeTab(id);
    await settle();
  });
  assert.ok(logged.includes("create_tab failed boom"), logged.join("|"));
  assert.ok(logged.includes("close_tab failed gone"));
  assert.ok(logged.includes("layout failed x"));
});

test("layout: two panes by ratio, three in a row, four in a 2 x 2 grid, nothing under an overlay", async () => {
  const calls = shell();
  const [a, b, c, d] = open("a", "b", "c", "d");
  S().setContentRect({ x: 10, y: 20, width: 1001, height: 701 });
  S().activateTab(a);
  S().setSplitTab(b);
  S().setSplitRatio(0.3);
  S().setSplitRatio(0.1); // clamped to 0.2
  await settle();
  calls.length = 0;
  S().applyLayout();
  assert.deepEqual(calls[0].args, {
    layouts: [
      { tabId: a, rect: { x: 10, y: 20, width: 194, height: 701 } },
      { tabId: b, rect: { x: 234, y: 20, width: 777, height: 701 } },
    ],
  });
  S().addPane(c);
  calls.length = 0;
  S().applyLayout();
  assert.deepEqual((calls[0].args!.layouts as { rect: object }[]).map((l) => l.rect), [
    { x: 10, y: 20, width: 313, height: 701 },
    { x: 353, y: 20, width: 313, height: 701 },
    { x: 696, y: 20, width: 315, height: 701 },
  ]);
  S().addPane(d);
  S().addPane(S().openTab({ url: "https://site.test/e", activate: false })); // a third extra pane is refused
  assert.equal(S().extraPaneIds.length, 2);
  calls.length = 0;
  S().applyLayout();
  assert.deepEqual((calls[0].args!.layouts as { rect: object }[]).map((l) => l.rect), [
    { x: 10, y: 20, width: 485, height: 335 },
    { x: 525, y: 20, width: 486, height: 335 },
    { x: 10, y: 385, width: 485, height: 336 },
    { x: 525, y: 385, width: 486, height: 336 },
  ]);
  useUiStore.getState().pushOverlay();
  calls.length = 0;
  S().applyLayout();
  assert.deepEqual(calls[0].args, { layouts: [] });
  useUiStore.getState().popOverlay();
  S().removePane(b); // the first extra pane becomes the split tab
  assert.equal(S().splitTabId, c);
  assert.deepEqual(S().extraPaneIds, [d]);
  S().swapSplit();
  assert.equal(S().activeTabId, c);
  assert.equal(S().splitTabId, a);
  assert.equal(S().splitRatio, 0.8);
  S().setSplitTab(null);
  assert.deepEqual(S().extraPaneIds, []);
});

function webTab(id: string, patch: Partial<Tab> = {}): Tab {
  return {
    id, url: `https://site.test/${id}`, title: id, loading: false, pinned: false, muted: false, groupId: null,
    suspended: false, incognito: false, hasWebview: true, lastActiveAt: 0, zoom: 1, createdAt: 0, ...patch,
  };
}

function setTabs(tabs: Tab[], active: string | null = null) {
  store.setState({ tabs: Object.fromEntries(tabs.map((t) => [t.id, t])), tabOrder: tabs.map((t) => t.id), activeTabId: active });
}

test("memory ceiling: an excess of 1 MB suspends one tab, 301 MB three, oldest first", async () => {
  for (const [total, want] of [[1501, ["t1"]], [1801, ["t1", "t2", "t3"]], [1500, []]] as const) {
    const calls = shell({ answers: { memory_stats: { value: { totalMb: total, rendererCount: 0, processes: [] } }, capture_tab_state: { value: { y: 1 } } } });
    useSettingsStore.setState({ settings: { ...DEFAULT_SETTINGS, suspendThresholdMin: 0 } });
    setTabs([webTab("active", { lastActiveAt: -5 }), webTab("t3", { lastActiveAt: 3 }), webTab("t1", { lastActiveAt: 1 }),
      webTab("t2", { lastActiveAt: 2 }), webTab("t0", { lastActiveAt: 0, pinned: true }), webTab("t4", { lastActiveAt: 4 })], "active");
    await S().autoSuspendSweep();
    assert.deepEqual(calls.filter((c) => c.cmd === "close_tab").map((c) => c.args!.tabId), want, String(total));
    for (const id of want) assert.deepEqual(S().tabs[id].snapshot, { y: 1 });
  }
});

test("suspension: idle threshold, exemptions, eligibility checked again after each await", async () => {
  mock.timers.enable({ apis: ["Date"], now: 10 * 60_000 + 1000 });
  try {
    const calls = shell({ answers: { capture_tab_state: [{ match: { tabId: "old2" }, value: 1, delay: 0 }, { error: "timed out capturing tab state" }], memory_stats: { error: "x" } } });
    setTabs([
      webTab("active"), webTab("old1"), webTab("old2"), webTab("fresh", { lastActiveAt: 2000 }),
      webTab("exempt", { suspendExempt: true }), webTab("pinned", { pinned: true }), webTab("g", { groupId: "G" }),
      webTab("internal", { url: "tolvar://history" }),
    ], "active");
    store.setState({ groups: { G: { id: "G", name: "G", color: "rose", collapsed: false, suspendExempt: true } } });
    // old2 becomes active while old1 is being suspended
    const sweep = S().autoSuspendSweep();
    S().activateTab("old2");
    await sweep;
    const closed = calls.filter((c) => c.cmd === "close_tab").map((c) => c.args!.tabId);
    assert.deepEqual(closed, ["old1"]);
    assert.equal(S().tabs.old2.suspended, false);
    assert.equal(S().tabs.old1.suspended, true);
    assert.equal("snapshot" in S().tabs.old1, false); // capture failed
    assert.equal(JSON.parse(storage.getItem("tolvar-stat-counters")!).tabsSuspended, 1);
  } finally {
    mock.timers.reset();
  }
});

test("a suspended tab comes back on activation and restores its snapshot after the load", async () => {
  const calls = shell();
  setTabs([webTab("a"), webTab("s", { suspended: true, hasWebview: false, snapshot: { form: 1 }, zoom: 1.5 })], "a");
  S().activateTab("s");
  await settle();
  assert.equal(S().tabs.s.pendingRestore, true);
  assert.deepEqual(calls.filter((c) => c.cmd !== "layout_webviews").map((c) => c.cmd), ["create_tab", "focus_tab", "set_tab_zoom"]);
  assert.equal(named("create_tab")[0].args!.visible, true);
  assert.deepEqual(named("set_tab_zoom")[0].args, { tabId: "s", factor: 1.5 });
  S().handleTabEvent({ kind: "loadFinished", tabId: "s", url: "https://site.test/s" });
  assert.deepEqual(named("restore_tab_state")[0].args, { tabId: "s", snapshot: { form: 1 } });
  assert.equal("snapshot" in S().tabs.s, false);
  assert.equal(S().tabs.s.pendingRestore, false);
});

test("pollAudible asks every live web tab at once and writes only on change", async () => {
  shell({ answers: { eval_in_tab_with_result: [{ match: { tabId: "b" }, value: true }, { error: "no webview" }] } });
  setTabs([webTab("a"), webTab("b"), webTab("c", { suspended: true }), webTab("i", { url: "tolvar://newtab", hasWebview: false })], "a");
  let writes = 0;
  const stop = store.subscribe(() => writes++);
  await S().pollAudible();
  await S().pollAudible();
  stop();
  assert.equal(writes, 1);
  assert.equal(S().tabs.b.audible, true);
  assert.equal(S().tabs.a.audible, undefined);
  assert.deepEqual(named("eval_in_tab_with_result").map((c) => [c.args!.tabId, c.args!.js]), [
    ["a", AUDIBLE_SCRIPT], ["b", AUDIBLE_SCRIPT], ["a", AUDIBLE_SCRIPT], ["b", AUDIBLE_SCRIPT],
  ]);
});

test("tab events: history, research capture, indexing after 1,200 ms", async () => {
  mock.timers.enable({ apis: ["setTimeout", "Date"], now: 5000 });
  try {
    const long = "w".repeat(200);
    const calls = shell({
      answers: {
        eval_in_tab_with_result: [{ match: { tabId: "a" }, value: long }, { value: "short" }],
        index_page_text: { value: { addedWords: 12 } },
      },
    });
    useResearchStore.setState({ activeProjectId: "proj-1" });
    setTabs([webTab("a"), webTab("b"), webTab("p", { incognito: true }), webTab("i", { url: "tolvar://memory", hasWebview: false })], "a");
    const ev = S().handleTabEvent;
    ev({ kind: "titleChanged", tabId: "a", title: "A" });
    ev({ kind: "faviconChanged", tabId: "a", favicon: "https://site.test/f.ico" });
    ev({ kind: "loadStarted", tabId: "a", url: "https://site.test/a" });
    ev({ kind: "loadFinished", tabId: "a", url: "https://site.test/a" });
    ev({ kind: "loadFinished", tabId: "b", url: "https://site.test/b" });
    ev({ kind: "loadFinished", tabId: "p", url: "https://site.test/p" });
    ev({ kind: "titleChanged", tabId: "p", title: "secret" });
    ev({ kind: "loadFinished", tabId: "nobody", url: "https://x.test/" });
    await settle();
    assert.deepEqual(calls.map((c) => c.cmd), [
      "history_update_meta", "history_update_meta", "history_add", "research_capture", "history_add", "research_capture",
    ]);
    assert.deepEqual(calls[1].args, { url: "https://site.test/a", title: null, favicon: "https://site.test/f.ico" });
    assert.deepEqual(calls[2].args, { url: "https://site.test/a", title: "A", favicon: "https://site.test/f.ico" });
    calls.length = 0;
    mock.timers.tick(1199);
    await settle();
    assert.deepEqual(calls, []);
    mock.timers.tick(1);
    await settle();
    assert.deepEqual(calls.map((c) => c.cmd), ["eval_in_tab_with_result", "eval_in_tab_with_result", "index_page_text"]);
    assert.equal(calls[0].args!.js, PAGE_TEXT_SCRIPT);
    assert.deepEqual(calls[2].args, { url: "https://site.test/a", title: "A", body: long });
    assert.deepEqual(S().tabs.a.pageChanges, { addedWords: 12 });
    ev({ kind: "urlChanged", tabId: "a", url: "https://site.test/a#x" });
    assert.equal("pageChanges" in S().tabs.a, false);
  } finally {
    mock.timers.reset();
  }
});

test("history: a page typed into a new tab is recorded under its own title; blank, empty and unnamed pages", async () => {
  const calls = shell();
  setTabs([webTab("n", { url: "tolvar://newtab", title: "New Tab", hasWebview: true }), webTab("e", { url: "about:blank" })], "n");
  const ev = S().handleTabEvent;
  S().navigateTab("n", "https://typed.test/");
  assert.equal(S().tabs.n.title, "https://typed.test/"); // not "New Tab" until the page names itself
  ev({ kind: "loadFinished", tabId: "n", url: "https://typed.test/" });
  ev({ kind: "titleChanged", tabId: "n", title: "Typed page" });
  ev({ kind: "titleChanged", tabId: "n", title: "  " }); // an empty title renames nothing
  ev({ kind: "loadFinished", tabId: "n", url: "https://typed.test/" }); // a page without a title: its address
  ev({ kind: "loadFinished", tabId: "e", url: "about:blank" });
  ev({ kind: "loadFinished", tabId: "e", url: "" });
  await settle();
  const history = calls.filter((c) => c.cmd.startsWith("history_")).map((c) => [c.cmd, c.args!.url, c.args!.title]);
  assert.deepEqual(history, [
    ["history_add", "https://typed.test/", "https://typed.test/"],
    ["history_update_meta", "https://typed.test/", "Typed page"],
    ["history_add", "https://typed.test/", "https://typed.test/"],
  ]);
  // navigating to the address shown keeps the page's title
  S().navigateTab("n", "https://typed.test/");
  assert.equal(S().tabs.n.title, "  ");
});

test("history: a load that fails and its error page are no visit; the tab stops loading and shows the address", async () => {
  const calls = shell();
  setTabs([webTab("f", { url: "https://before.test/" })], "f");
  const ev = S().handleTabEvent;
  ev({ kind: "loadStarted", tabId: "f", url: "http://127.0.0.1:9/gone" });
  ev({ kind: "loadFailed", tabId: "f", url: "http://127.0.0.1:9/gone" });
  ev({ kind: "loadStarted", tabId: "f", url: "http://127.0.0.1:9/gone" }); // the error page
  ev({ kind: "loadFailed", tabId: "f", url: "http://127.0.0.1:9/gone" });
  ev({ kind: "loadFailed", tabId: "f", url: "" }); // no address: the tab keeps its own
  await settle();
  assert.deepEqual(calls.filter((c) => c.cmd.startsWith("history_") || c.cmd.startsWith("research_")), []);
  assert.deepEqual([S().tabs.f.loading, S().tabs.f.url], [false, "http://127.0.0.1:9/gone"]);
  ev({ kind: "loadFinished", tabId: "f", url: "http://127.0.0.1:9/gone" }); // a later reload that works is a visit
  await settle();
  assert.deepEqual(calls.filter((c) => c.cmd === "history_add").map((c) => c.args!.url), ["http://127.0.0.1:9/gone"]);
});

test("pages may open only web addresses; a private page's pop-up stays private", async () => {
  const calls = shell();
  setTabs([webTab("a"), webTab("p", { incognito: true, groupId: null })], "a");
  const ev = S().handleTabEvent;
  for (const url of ["javascript:alert(1)", "file:///etc/passwd", "data:text/html,x", "tolvar://settings", " JavaScript:x", 7 as never]) {
    ev({ kind: "newWindowRequested", openerTabId: "a", url });
    ev({ kind: "httpsUpgrade", tabId: "a", url });
  }
  assert.equal(S().tabOrder.length, 2);
  assert.deepEqual(calls, []);
  ev({ kind: "newWindowRequested", openerTabId: "p", url: "https://pop.test/" });
  const pop = S().tabs[S().activeTabId!];
  assert.equal(pop.incognito, true);
  assert.equal(pop.openerTabId, "p");
  assert.deepEqual(S().tabOrder, ["a", "p", pop.id]);
  ev({ kind: "newWindowRequested", openerTabId: "gone", url: "https://pop.test/" });
  assert.equal(S().tabOrder.length, 3);
  ev({ kind: "httpsUpgrade", tabId: "a", url: "HTTP://up.test/x" });
  assert.deepEqual(named("navigate_tab").at(-1)!.args, { tabId: "a", url: "https://up.test/x" });
  ev({ kind: "newWindowRequested", openerTabId: "a", url: "about:blank" });
  assert.equal(S().tabOrder.length, 4);
});

test("moving tabs to a new window waits for its chrome-ready, then moves and drops them", async () => {
  mock.timers.enable({ apis: ["setTimeout", "Date"], now: 1000 });
  try {
    const calls = shell({ answers: { create_browser_window: { value: "win-2" }, move_tab_webview: [{ match: { tabId: "b" }, error: "no window win-2" }] } });
    setTabs([webTab("a", { favicon: "f" }), webTab("b")], "a");
    let done = false;
    const move = S().moveTabsToNewWindow(["a", "b"]).then(() => (done = true));
    await settle();
    // every tab leaves: a new tab page stays behind
    assert.equal(S().tabOrder.length, 3);
    double.fire("chrome-ready", { window: "win-other" });
    await settle();
    assert.equal(named("move_tab_webview").length, 0);
    double.fire("chrome-ready", { window: "win-2" });
    await quietErrors(() => move);
    assert.equal(done, true);
    assert.deepEqual(named("move_tab_webview")[0].args, {
      tabId: "a", targetWindow: "win-2",
      meta: { id: "a", url: "https://site.test/a", title: "a", favicon: "f", pinned: false, muted: false, suspended: false, incognito: false, hasWebview: true },
    });
    assert.deepEqual(S().tabOrder.filter((t) => t === "a" || t === "b"), ["b"]);
    // a window that never answers is given up after 10 s
    calls.length = 0;
    const second = S().moveTabsToNewWindow(["b"]);
    await settle();
    mock.timers.tick(10_000);
    await quietErrors(() => second);
    assert.equal(named("move_tab_webview").length, 1);
  } finally {
    mock.timers.reset();
  }
});

test("adoptTab, removeTabsLocal, restorePreviousWindows", async () => {
  const calls = shell();
  setTabs([webTab("a")], "a");
  const meta = { id: "m", url: "https://m.test/", title: "M", pinned: false, muted: true, suspended: false, incognito: false, hasWebview: true };
  S().adoptTab(meta);
  S().adoptTab({ ...meta, title: "again" });
  assert.deepEqual(S().tabOrder, ["a", "m"]);
  assert.equal(S().activeTabId, "m");
  assert.equal(S().tabs.m.title, "M");
  assert.equal(S().tabs.m.groupId, null);
  calls.length = 0;
  S().removeTabsLocal(["m"]);
  assert.equal(S().activeTabId, "a");
  assert.equal(calls.some((c) => c.cmd === "close_tab"), false);
  S().removeTabsLocal(["a"]);
  assert.equal(S().tabs[S().activeTabId!].url, "tolvar://newtab");
  store.setState({ restorableWindows: 2 });
  S().restorePreviousWindows();
  S().restorePreviousWindows();
  assert.equal(named("create_browser_window").length, 2);
});

test("dwell time over 1.5 s and under 4 h goes to the active research project", async () => {
  mock.timers.enable({ apis: ["Date"], now: 100_000_000 });
  try {
    shell();
    useResearchStore.setState({ activeProjectId: "proj-1" });
    const now = Date.now();
    for (const [dwell, sent] of [[1500, false], [1501, true], [14_399_999, true], [14_400_000, false]] as const) {
      double.calls.length = 0;
      setTabs([webTab("a", { lastActiveAt: now - dwell }), webTab("b")], "a");
      S().activateTab("b");
      await settle();
      assert.equal(named("research_bump_dwell").length, sent ? 1 : 0, String(dwell));
    }
  } finally {
    mock.timers.reset();
  }
});

test("back and forward in a tab without a webview: the internal pages it showed, a new page drops the forward ones", () => {
  const id = S().openTab({ url: "tolvar://newtab" });
  const view = (u: string) => `tolvar://engine-view?u=${encodeURIComponent(`https://site.test/${u}`)}`;
  const urls = () => [S().tabs[id].url, S().tabs[id].backUrls ?? [], S().tabs[id].forwardUrls ?? []];
  S().goBack(id); // nowhere to go: nothing changes
  assert.deepEqual(urls(), ["tolvar://newtab", [], []]);
  S().navigateTab(id, view("a"), { noEngineRewrite: true });
  S().navigateTab(id, view("b"), { noEngineRewrite: true });
  S().navigateTab(id, view("b"), { noEngineRewrite: true }); // the same page again is no step
  assert.deepEqual(urls(), [view("b"), ["tolvar://newtab", view("a")], []]);
  S().goBack(id);
  S().goBack(id);
  assert.deepEqual(urls(), ["tolvar://newtab", [], [view("a"), view("b")]]);
  assert.equal(S().tabs[id].title, "New Tab");
  S().goForward(id);
  assert.deepEqual(urls(), [view("a"), ["tolvar://newtab"], [view("b")]]);
  S().navigateTab(id, view("c"), { noEngineRewrite: true });
  assert.deepEqual(urls(), [view("c"), ["tolvar://newtab", view("a")], []]);
  S().goForward(id); // nothing ahead
  assert.equal(S().tabs[id].url, view("c"));
  for (let i = 0; i < 60; i++) S().navigateTab(id, view(`p${i}`), { noEngineRewrite: true });
  assert.equal(S().tabs[id].backUrls?.length, 50); // the oldest pages are let go
});
