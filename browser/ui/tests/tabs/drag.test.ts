import "../state/env";
import assert from "node:assert/strict";
import { beforeEach, test } from "node:test";
import { useBrowserStore, type Group, type Tab } from "../../src/state/browser";
import { applyTabDrop, findDropTarget, groupMembersOf, type Box, type Kind } from "../../src/ui/tabs/drag";

const box = (left: number, top: number, width: number, height: number): Box => ({ left, top, width, height, right: left + width, bottom: top + height });
const tab = (id: string, more: Partial<Tab> = {}): Tab => ({
  id, url: `https://${id}.test/`, title: id, loading: false, pinned: false, muted: false, groupId: null, suspended: false, incognito: false,
  hasWebview: false, lastActiveAt: 1, zoom: 1, createdAt: 1, ...more,
});
function seed(tabs: Tab[], groups: Group[] = []) {
  useBrowserStore.setState({ tabs: Object.fromEntries(tabs.map((t) => [t.id, t])), tabOrder: tabs.map((t) => t.id),
    groups: Object.fromEntries(groups.map((g) => [g.id, g])), activeTabId: tabs[0]?.id ?? null });
}
const order = () => useBrowserStore.getState().tabOrder.join(" ");
const groupOf = (id: string) => useBrowserStore.getState().tabs[id].groupId;

// a strip: t1 [0,100), chip g [104,150), t2 [154,254), t3 [258,358)
const strip: { id: string; kind: Kind; rect: Box }[] = [
  { id: "t1", kind: "tab", rect: box(0, 6, 100, 34) },
  { id: "g", kind: "group", rect: box(104, 14, 46, 22) },
  { id: "t2", kind: "tab", rect: box(154, 6, 100, 34) },
  { id: "t3", kind: "tab", rect: box(258, 6, 100, 34) },
];

test("target search: chips win (edges included), the nearest tab by score, before or after its centre, ties to the earlier", () => {
  const t = (x: number, y: number, dragged = "t9", excluded: Set<string> | null = null) => {
    const r = findDropTarget(strip, "x", x, y, dragged, excluded);
    return r === null ? null : r.type === "group" ? `group ${r.groupId}` : `${r.before ? "before" : "after"} ${r.overId}`;
  };
  const cases: [number, number, string | null][] = [
    [104, 14, "group g"], [150, 36, "group g"], [130, 13, "before t2"], [127, 13, "after t1"], [30, 20, "before t1"], [60, 20, "after t1"],
    [400, 20, "after t3"], [206, 20, "after t2"], [203, 200, "before t2"], [204, 200, "after t2"], [127, 50, "after t1"],
  ];
  for (const [x, y, want] of cases) assert.equal(t(x, y), want, `${x},${y}`);
  // equal scores (both 77 away from the centres of t1 and t2): the earlier one
  assert.equal(t(127, 50), "after t1");
  // the dragged element and the exclusions are skipped
  assert.equal(t(50, 20, "t1"), "before t2");
  assert.equal(t(127, 20, "t9", new Set(["g"])), "after t1");
  assert.equal(findDropTarget([strip[1]], "x", 0, 0, "t9", null), null);
  // the sidebar compares along y
  const side = [{ id: "a", kind: "tab" as Kind, rect: box(8, 0, 224, 32) }, { id: "b", kind: "tab" as Kind, rect: box(8, 34, 224, 32) }];
  assert.deepEqual(findDropTarget(side, "y", 500, 40, "x", null), { type: "between", overId: "b", before: true, rect: side[1].rect });
});

beforeEach(() =>
  seed([tab("t1"), tab("a1", { groupId: "A" }), tab("a2", { groupId: "A" }), tab("b1", { groupId: "B" }), tab("b2", { groupId: "B" }), tab("b3", { groupId: "B" }), tab("t2")],
    [{ id: "A", name: "A", color: "sky", collapsed: false }, { id: "B", name: "B", color: "rose", collapsed: false }]));

test("drop rule: no target, a tab on a chip, a group on a chip, between targets in the order without the dragged item", () => {
  applyTabDrop("t1", null);
  assert.equal(order(), "t1 a1 a2 b1 b2 b3 t2");
  applyTabDrop("a1", { type: "group", groupId: "A", rect: box(0, 0, 1, 1) }); // its own group's chip: last of the group
  assert.equal(order(), "t1 a2 a1 b1 b2 b3 t2");
  applyTabDrop("A", { type: "group", groupId: "B", rect: box(0, 0, 1, 1) }); // a group on a chip stays
  assert.equal(order(), "t1 a2 a1 b1 b2 b3 t2");
  applyTabDrop("t1", { type: "between", overId: "t2", before: false, rect: box(0, 0, 1, 1) });
  assert.equal(order(), "a2 a1 b1 b2 b3 t2 t1");
  applyTabDrop("t1", { type: "between", overId: "gone", before: true, rect: box(0, 0, 1, 1) });
  assert.equal(order(), "a2 a1 b1 b2 b3 t2 t1");
  applyTabDrop("t2", { type: "between", overId: "b2", before: true, rect: box(0, 0, 1, 1) }); // lands inside B: joins it
  assert.equal(order(), "a2 a1 b1 t2 b2 b3 t1");
  assert.equal(groupOf("t2"), "B");
});

test("a group dropped inside another lands at the nearer edge; its own tabs are excluded", () => {
  assert.deepEqual([...groupMembersOf("A")!], ["a1", "a2"]);
  assert.equal(groupMembersOf("t1"), null);
  applyTabDrop("A", { type: "between", overId: "b3", before: true, rect: box(0, 0, 1, 1) }); // nearer the end of B
  assert.equal(order(), "t1 b1 b2 b3 a1 a2 t2");
  applyTabDrop("A", { type: "between", overId: "b1", before: false, rect: box(0, 0, 1, 1) }); // nearer the start
  assert.equal(order(), "t1 a1 a2 b1 b2 b3 t2");
});
