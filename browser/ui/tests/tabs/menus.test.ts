import "../state/env";
import assert from "node:assert/strict";
import { beforeEach, test } from "node:test";
import { useBrowserStore, type Group, type Tab } from "../../src/state/browser";
import type { MenuItem } from "../../src/ui/contextMenu";
import { groupMenuItems, tabMenuItems } from "../../src/ui/tabs/menus";

// the colour dots are drawn as SVG; a stand-in element is enough here
const fakeEl = () => ({ setAttribute() {}, appendChild() {} });
(globalThis.document as unknown as Record<string, unknown>).createElementNS = fakeEl;

const tab = (id: string, more: Partial<Tab> = {}): Tab => ({
  id, url: `https://${id}.test/`, title: id, loading: false, pinned: false, muted: false, groupId: null, suspended: false, incognito: false,
  hasWebview: true, lastActiveAt: 1, zoom: 1, createdAt: 1, ...more,
});
function seed(tabs: Tab[], groups: Group[] = [], extra: Record<string, unknown> = {}) {
  useBrowserStore.setState({ tabs: Object.fromEntries(tabs.map((t) => [t.id, t])), tabOrder: tabs.map((t) => t.id),
    groups: Object.fromEntries(groups.map((g) => [g.id, g])), activeTabId: tabs[0]?.id ?? null, splitTabId: null, extraPaneIds: [], ...extra });
}
const show = (items: MenuItem[]) =>
  items.map((i) => `${i.separatorAbove ? "| " : ""}${i.label}${i.disabled ? " [off]" : ""}${i.checked ? " [x]" : ""}${i.danger ? " [!]" : ""}`);
const find = (items: MenuItem[], label: string) => items.find((i) => i.label === label)!;

beforeEach(() => seed([]));

test("tab menu of an ordinary background tab, with a group and a parallel-view entry", () => {
  seed([tab("a"), tab("b", { groupId: "g" })], [{ id: "g", name: "Work", color: "rose", collapsed: false }]);
  const items = tabMenuItems("b");
  assert.deepEqual(show(items), [
    "New tab to the right", "Duplicate tab", "| Pin tab", "Mute tab", "Suspend tab", "Never suspend this tab", "Move to group",
    "Move tab to new window", "Add to parallel view", "| Reload", "| Close tab [!]", "Close other tabs [!]",
  ]);
  assert.deepEqual(show(find(items, "Move to group").submenu!), ["Work [x]", "| New group", "Remove from group"]);
  assert.deepEqual(tabMenuItems("nope"), []);
});

test("tab menu: pinned, muted, exempt, suspended, engine view, active and internal tabs, one tab", () => {
  seed([tab("a", { pinned: true, muted: true, suspendExempt: true }), tab("s", { hasWebview: false, suspended: true }),
    tab("e", { hasWebview: false, url: "tolvar://engine-view?u=https%3A%2F%2Fx.test%2F" }), tab("i", { url: "tolvar://history" })]);
  const a = tabMenuItems("a");
  assert.deepEqual(show(a).slice(2, 7), ["| Unpin tab", "Unmute tab", "Suspend tab", "Never suspend this tab [x]", "Move to group [off]"]);
  assert.equal(a.some((i) => i.label.includes("parallel")), false); // the active tab
  const s = tabMenuItems("s");
  assert.deepEqual([find(s, "Mute tab").disabled, find(s, "Suspend tab").disabled, find(s, "Reload").disabled], [true, true, true]);
  assert.equal(find(tabMenuItems("e"), "Reload").disabled, false);
  assert.equal(tabMenuItems("i").some((i) => i.label.includes("parallel")), false);
  seed([tab("only")]);
  assert.deepEqual(show(tabMenuItems("only")).at(-1), "Close other tabs [off] [!]");
  assert.deepEqual(show(find(tabMenuItems("only"), "Move to group").submenu!), ["New group"]);
});

test("parallel view: remove for a pane, add disabled at four panes", () => {
  const tabs = ["a", "b", "c", "d", "e"].map((id) => tab(id));
  seed(tabs, [], { splitTabId: "b", extraPaneIds: ["c", "d"] });
  assert.equal(tabMenuItems("c").some((i) => i.label === "Remove from parallel view"), true);
  const e = find(tabMenuItems("e"), "Add to parallel view");
  assert.equal(e.disabled, true);
  seed(tabs, [], { splitTabId: "b", extraPaneIds: ["c"] });
  assert.equal(find(tabMenuItems("e"), "Add to parallel view").disabled, false);
});

test("close tab and children: grandchild first, then the children in reverse, then the tab", () => {
  seed([tab("x"), tab("t"), tab("c1", { openerTabId: "t" }), tab("c2", { openerTabId: "t" }), tab("g", { openerTabId: "c1" })]);
  const closed: string[] = [];
  const real = useBrowserStore.getState().closeTab;
  useBrowserStore.setState({ closeTab: (id: string) => { closed.push(id); real(id); } });
  const items = tabMenuItems("t");
  const entry = items.find((i) => i.label === "Close tab and children (4)")!;
  assert.equal(entry.danger, true);
  entry.onSelect!();
  assert.deepEqual(closed, ["g", "c2", "c1", "t"]);
  assert.deepEqual(useBrowserStore.getState().tabOrder, ["x"]);
  useBrowserStore.setState({ closeTab: real });
});

test("group menu entries and colours; choosing entries reaches the store", () => {
  seed([tab("a", { groupId: "g" }), tab("b", { groupId: "g" }), tab("c", { groupId: "g" }), tab("d")],
    [{ id: "g", name: "Work", color: "rose", collapsed: true, pinned: true, suspendExempt: true }]);
  const renamed: string[] = [];
  const items = groupMenuItems("g", (id) => renamed.push(id));
  assert.deepEqual(show(items), ["Unpin group", "Rename group", "Color", "New tab in group", "| Expand group", "Mute all tabs", "Unmute all tabs",
    "Suspend all tabs", "Never suspend tabs [x]", "Move group to new window", "| Ungroup", "Close group (3) [!]"]);
  assert.deepEqual(show(find(items, "Color").submenu!), ["Indigo", "Sky", "Emerald", "Rose [x]", "Amber", "Violet"]);
  find(items, "Rename group").onSelect!();
  assert.deepEqual(renamed, ["g"]);
  find(find(items, "Color").submenu!, "Sky").onSelect!();
  assert.equal(useBrowserStore.getState().groups.g.color, "sky");
  find(items, "New tab in group").onSelect!();
  const st = useBrowserStore.getState();
  assert.equal(st.tabOrder.length, 5);
  assert.equal(st.tabs[st.tabOrder[3]].groupId, "g");
  assert.deepEqual(groupMenuItems("none", () => {}), []);
});
