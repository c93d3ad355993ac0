import { double, named, quietErrors, settle, shell, storage } from "../state/env";
import assert from "node:assert/strict";
import { beforeEach, test } from "node:test";
import { fileUrlOf, handleKey, handleMenuAction, MENU_ACTIONS, openLocalFile } from "../../src/shortcuts";
import { useBrowserStore } from "../../src/state/browser";
import { useUiStore } from "../../src/state/ui";

const S = () => useBrowserStore.getState();
const INITIAL = {
  tabs: {}, tabOrder: [], groups: {}, activeTabId: null, contentRect: null, splitTabId: null,
  extraPaneIds: [], splitRatio: 0.5, closedTabs: [], restorableWindows: 0,
};

beforeEach(() => {
  double.uninstall();
  storage.clear();
  useBrowserStore.setState(INITIAL);
  useUiStore.setState({ overlayCount: 0, settingsOpen: false, verticalTabs: false });
});

function key(combo: string, target?: unknown) {
  const parts = combo.split("+");
  const k = parts.pop()!;
  let prevented = false;
  const e = {
    key: k === "Plus" ? "+" : k,
    ctrlKey: parts.includes("Ctrl"),
    metaKey: parts.includes("Meta"),
    shiftKey: parts.includes("Shift"),
    altKey: parts.includes("Alt"),
    target: (target ?? null) as EventTarget | null,
    preventDefault: () => void (prevented = true),
  };
  const acted = handleKey(e);
  assert.equal(acted, prevented, `${combo}: result and prevention agree`);
  return prevented;
}

const open = (n: number) => Array.from({ length: n }, (_, i) => S().openTab({ url: `https://s${i}.test/`, activate: i === 0 }));

test("prevented exactly as tabled", () => {
  const CASES: [string, number, boolean][] = [
    // key, open tabs (first active), prevented
    ["Ctrl+Shift+T", 0, true], // nothing to reopen: still prevented
    ["Ctrl+W", 0, false], // no active tab
    ["Ctrl+W", 1, true],
    ["Ctrl+5", 3, true], // no fifth tab: prevented, nothing changes
    ["Ctrl+R", 0, true], // reload without a tab is still prevented
    ["Ctrl+P", 0, false], // only with Shift
    ["Ctrl+O", 0, false], // the menu's Open File, not a key row
    ["Ctrl+N", 0, false],
    ["Ctrl+Shift+J", 0, false],
    ["Ctrl+Shift+G", 0, false], // needs an active tab
    ["Ctrl+Shift+B", 0, true],
    ["Ctrl+=", 0, false],
    ["Ctrl+Plus", 1, true],
    ["Ctrl+-", 1, true],
    ["Ctrl+0", 1, true],
    ["Ctrl+[", 0, false],
    ["Ctrl+]", 1, true],
    ["Ctrl+Shift+W", 1, false],
    ["Meta+K", 0, false], // the command modifier is Control here
    ["Ctrl+Tab", 0, true],
    ["Meta+Tab", 0, false],
    ["Alt+ArrowLeft", 1, true],
    ["Alt+ArrowLeft", 0, false],
    ["Ctrl+Alt+ArrowLeft", 1, false],
    ["T", 1, false],
  ];
  for (const [combo, tabs, want] of CASES) {
    useBrowserStore.setState(INITIAL);
    open(tabs);
    assert.equal(key(combo), want, `${combo} with ${tabs} tab(s)`);
  }
});

test("number keys pick the n-th tab, 9 the last; Ctrl+Tab wraps both ways", () => {
  const [a, b, c] = open(3);
  key("Ctrl+9");
  assert.equal(S().activeTabId, c);
  key("Ctrl+5");
  assert.equal(S().activeTabId, c);
  key("Ctrl+2");
  assert.equal(S().activeTabId, b);
  key("Ctrl+Tab");
  key("Ctrl+Tab");
  assert.equal(S().activeTabId, a);
  key("Ctrl+Shift+Tab");
  assert.equal(S().activeTabId, c);
});

test("Ctrl+Shift+G groups the active tab alone, not a pinned or grouped one", () => {
  const [a] = open(2);
  key("Ctrl+Shift+G");
  const g = S().tabs[a].groupId;
  assert.ok(g);
  assert.equal(key("Ctrl+Shift+G"), true);
  assert.equal(S().tabs[a].groupId, g);
  assert.equal(Object.keys(S().groups).length, 1);
  useBrowserStore.setState(INITIAL);
  const [p] = open(1);
  S().setPinned(p, true);
  assert.equal(key("Ctrl+Shift+G"), true);
  assert.equal(S().tabs[p].groupId, null);
});

test("in a text field the bracket, arrow and y rows pass to the field", () => {
  open(2);
  const field = { tagName: "INPUT", type: "text" };
  const area = { tagName: "TEXTAREA" };
  const checkbox = { tagName: "INPUT", type: "checkbox" };
  for (const combo of ["Ctrl+[", "Ctrl+]", "Ctrl+ArrowLeft", "Ctrl+ArrowRight", "Ctrl+Y", "Alt+ArrowLeft", "Alt+ArrowRight"]) {
    assert.equal(key(combo, field), false, `${combo} in a field`);
    assert.equal(key(combo, area), false, `${combo} in a text area`);
  }
  assert.equal(S().tabOrder.length, 2);
  assert.equal(key("Ctrl+ArrowLeft", checkbox), true);
  assert.equal(key("Ctrl+Y", checkbox), true);
  assert.equal(S().tabs[S().activeTabId!].url, "tolvar://history");
  assert.equal(key("Ctrl+K", field), true); // other rows still act
});

test("key events reach their listeners before the handler returns", () => {
  const seen: string[] = [];
  const names = ["tolvar:focus-omnibox", "tolvar:command-palette", "tolvar:find", "tolvar:toggle-bookmark"];
  const listeners = names.map((n) => {
    const l = () => seen.push(n);
    window.addEventListener(n, l);
    return [n, l] as const;
  });
  for (const combo of ["Ctrl+L", "Ctrl+Shift+K", "Ctrl+F", "Ctrl+D", "Ctrl+Shift+F", "Ctrl+Shift+D"]) key(combo);
  for (const [n, l] of listeners) window.removeEventListener(n, l);
  assert.deepEqual(seen, names);
  key("Ctrl+,");
  assert.equal(useUiStore.getState().settingsOpen, true);
  assert.equal(useUiStore.getState().overlayCount, 1);
});

test("menu actions: 27 ids, pages open in new tabs, unknown ids ignored", async () => {
  assert.equal(Object.keys(MENU_ACTIONS).length, 27);
  const calls = shell();
  for (const [id, url] of [["downloads", "tolvar://downloads"], ["memory", "tolvar://memory"], ["history", "tolvar://history"], ["bookmarks", "tolvar://bookmarks"], ["research", "tolvar://research"]]) {
    const before = S().tabOrder.length;
    handleMenuAction(id);
    assert.equal(S().tabOrder.length, before + 1);
    assert.equal(S().tabs[S().activeTabId!].url, url);
  }
  handleMenuAction("new-window");
  handleMenuAction("no-such-action");
  handleMenuAction(42);
  await settle();
  assert.equal(named("create_browser_window").length, 1);
  const n = S().tabOrder.length;
  handleMenuAction("close-tab");
  assert.equal(S().tabOrder.length, n - 1);
  handleMenuAction("vertical-tabs");
  assert.equal(useUiStore.getState().verticalTabs, true);
  assert.ok(calls.length > 0);
});

test("Open File: each path segment encoded; cancelled or failing dialogs open nothing", async () => {
  assert.equal(fileUrlOf("/Users/a b/x#1.html"), "file:///Users/a%20b/x%231.html");
  assert.equal(fileUrlOf("/tmp/100%/é?.txt"), "file:///tmp/100%25/%C3%A9%3F.txt");
  const CASES: [unknown, string | null][] = [
    [{ value: "/home/u/a b/x#1.html" }, "file:///home/u/a%20b/x%231.html"],
    [{ value: ["/home/u/one.pdf", "/home/u/two.pdf"] }, "file:///home/u/one.pdf"],
    [{ value: null }, null],
    [{ error: "dialog failed" }, null],
  ];
  for (const [answer, url] of CASES) {
    useBrowserStore.setState(INITIAL);
    shell({ answers: { "plugin:dialog|open": answer } });
    const { logged } = await quietErrors(() => openLocalFile());
    await settle();
    const [dialogCall] = named("plugin:dialog|open");
    const filters = (dialogCall.args!.options as { filters: { name: string }[] }).filters.map((f) => f.name);
    assert.deepEqual(filters, ["Web & documents", "All files"]);
    assert.deepEqual(S().tabOrder.map((id) => S().tabs[id].url), url ? [url] : []);
    assert.equal(logged.some((l) => l.startsWith("open file failed")), JSON.stringify(answer).includes("error"));
  }
});
