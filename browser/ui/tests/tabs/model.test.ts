import "../state/env";
import assert from "node:assert/strict";
import { test } from "node:test";
import type { Tab } from "../../src/state/browser";
import { placeHoverCard, hoverRows } from "../../src/ui/tabs/hover";
import {
  buildTabRuns, fluidLayout, formatOpenFor, groupGrow, homeTarget, openerChildren, openerDepth, openerDescendants,
} from "../../src/ui/tabs/model";

const NOW = 1_700_000_000_000;
const MIN = 60_000;
const tab = (id: string, more: Partial<Tab> = {}): Tab => ({
  id, url: `https://${id}.test/`, title: id, loading: false, pinned: false, muted: false, groupId: null, suspended: false, incognito: false,
  hasWebview: true, lastActiveAt: NOW, zoom: 1, createdAt: NOW, ...more,
});
const record = (...tabs: Tab[]) => Object.fromEntries(tabs.map((t) => [t.id, t]));
const group = (id: string) => ({ id, name: id, color: "sky", collapsed: false });

test("runs: ids without a record skipped, adjacent group tabs joined, a split group drawn as two runs, an unknown group as single tabs", () => {
  const tabs = record(tab("t1"), tab("t2", { groupId: "g" }), tab("t3", { groupId: "g" }), tab("t4"), tab("t5", { groupId: "gone" }));
  const groups = { g: group("g") };
  const shape = (order: string[]) => buildTabRuns(order, tabs, groups).map((r) => (r.type === "tab" ? r.id : `${r.group.id}[${r.tabIds}]`));
  assert.deepEqual(shape(["t1", "t2", "t3", "t4"]), ["t1", "g[t2,t3]", "t4"]);
  assert.deepEqual(shape(["t2", "t1", "t3"]), ["g[t2]", "t1", "g[t3]"]);
  assert.deepEqual(shape(["x", "t1", "constructor", "t5"]), ["t1", "t5"]);
});

test("opener depth: a chain longer than three, a closed opener, a cycle of two, a self-opener", () => {
  const tabs = record(tab("a"), tab("b", { openerTabId: "a" }), tab("c", { openerTabId: "b" }), tab("d", { openerTabId: "c" }), tab("e", { openerTabId: "d" }),
    tab("orphan", { openerTabId: "closed" }), tab("x", { openerTabId: "y" }), tab("y", { openerTabId: "x" }), tab("self", { openerTabId: "self" }));
  const cases: [string, number][] = [["a", 0], ["b", 1], ["d", 3], ["e", 3], ["orphan", 0], ["x", 1], ["y", 1], ["self", 0], ["missing", 0]];
  for (const [id, depth] of cases) assert.equal(openerDepth(tabs, id), depth, id);
  assert.equal(openerDepth(tabs, "e", 1), 1);
});

test("opener children in tab order; descendants breadth-first, each level in tab order, cycles ignored", () => {
  const order = ["r", "c2", "g1", "c1", "g2", "loop"];
  const tabs = record(tab("r", { openerTabId: "loop" }), tab("c1", { openerTabId: "r" }), tab("c2", { openerTabId: "r" }), tab("g1", { openerTabId: "c1" }),
    tab("g2", { openerTabId: "c2" }), tab("loop", { openerTabId: "g1" }));
  assert.deepEqual(openerChildren(tabs, order, "r"), ["c2", "c1"]);
  assert.deepEqual(openerDescendants(tabs, order, "r"), ["c2", "c1", "g2", "g1", "loop"]);
  assert.deepEqual(openerDescendants(tabs, order, "g2"), []);
});

test("fluid widths: ten tabs, two pinned, in 700 px; weights by use and recency; maximum widths", () => {
  const ages = [0, 2, 10, 45, 200, 3, 3, 3];
  const uses = [0, 12, 6, 0, 0, 0, 0, 24];
  const tabs = record(tab("p1", { pinned: true }), tab("p2", { pinned: true }),
    ...ages.map((age, i) => tab(`t${i}`, { lastActiveAt: NOW - age * MIN, useCount: uses[i] })));
  const order = ["p1", "p2", ...ages.map((_, i) => `t${i}`)];
  const l = fluidLayout(order, tabs, "t0", 700, true, NOW);
  assert.equal(l.reserved, 112);
  assert.equal(l.available, 588);
  assert.equal(l.tabs.t0.weight, 3);
  assert.equal(l.tabs.t0.maxWidth, 260);
  const w = (id: string) => Math.round(l.tabs[id].weight! * 1000) / 1000;
  assert.deepEqual(["t1", "t2", "t3", "t4", "t5", "t7"].map(w), [1.6, 0.977, 0.49, 0.385, 0.7, 1.6]);
  assert.equal(l.tabs.t1.maxWidth, 232);
  assert.equal(l.tabs.p1.weight, null);
  // sum 10.353: share = 588 × weight / sum; below 64 px is icon-only
  const icons = Object.entries(l.tabs).filter(([, t]) => t.iconOnly).map(([id]) => id).sort();
  assert.deepEqual(icons, ["t2", "t3", "t4", "t5", "t6"]);
  // even a very narrow area never makes the active tab icon-only
  assert.equal(fluidLayout(order, tabs, "t0", 120, true, NOW).tabs.t0.iconOnly, false);
  assert.equal(fluidLayout(order, tabs, "t0", 100, true, NOW).available, 0);
  assert.equal(Object.values(fluidLayout(order, tabs, "t0", 100, true, NOW).tabs).some((t) => t.iconOnly), false);
  // unknown last use counts as old
  assert.equal(fluidLayout(["u"], record(tab("u", { lastActiveAt: 0 })), null, 700, true, NOW).tabs.u.weight, 0.7 * 0.55);
  // without fluid widths: grow 1, at most 220 px, never icon-only
  const off = fluidLayout(order, tabs, "t0", 300, false, NOW);
  assert.deepEqual(off.tabs.t3, { weight: null, iconOnly: false, grow: 1, maxWidth: 220 });
  assert.equal(groupGrow(off, ["t3", "t4"]), 2.35);
  assert.equal(Math.round(groupGrow(l, ["t1", "t5"]) * 1000) / 1000, 2.65);
});

test("home: trimmed setting or the new-tab page; an open tab with exactly that URL is activated", () => {
  const tabs = record(tab("a", { url: "https://home.test/" }), tab("n1", { url: "tolvar://newtab" }), tab("n2", { url: "tolvar://newtab" }));
  const order = ["a", "n2", "n1"];
  assert.deepEqual(homeTarget("", order, tabs), { activate: "n2" });
  assert.deepEqual(homeTarget("  https://home.test/ ", order, tabs), { activate: "a" });
  assert.deepEqual(homeTarget("https://home.test", order, tabs), { open: "https://home.test" });
  assert.deepEqual(homeTarget("   ", ["a"], tabs), { open: "tolvar://newtab" });
});

test("open-for durations", () => {
  const cases: [number, string][] = [[0, "just now"], [59_000, "just now"], [60_000, "1m"], [12 * MIN, "12m"], [61 * MIN, "1h 1m"], [185 * MIN, "3h 5m"],
    [25 * 60 * MIN, "1d 1h"], [(52 * 60 + 30) * MIN, "2d 4h"], [-5, "just now"]];
  for (const [ms, text] of cases) assert.equal(formatOpenFor(ms), text, String(ms));
});

test("hover card rows: state, memory, media, changes, children, zoom, private", () => {
  const base = tab("a", { createdAt: NOW - 61 * MIN });
  const tabs = record(base, tab("k1", { openerTabId: "a" }), tab("k2", { openerTabId: "a" }), tab("k3", { openerTabId: "a" }), tab("gk", { openerTabId: "k1" }));
  const order = ["a", "k1", "k2", "k3", "gk"];
  const rows = (t: Tab, mb: number | null = null, exact = false) => hoverRows(t, { ...tabs, [t.id]: t }, order, { mb, exact }, NOW).map((r) => `${r[0]}=${r[1]}`);
  assert.deepEqual(rows(base), ["Memory=…", "Open for=1h 1m", "Opened from here=3 tabs"]);
  assert.deepEqual(rows(tab("k1"), 123.6, true), ["Memory=124 MB", "Open for=just now", "Opened from here=1 tab"]);
  assert.deepEqual(rows(tab("x", { hasWebview: true }), 40.4), ["Memory=~40 MB", "Open for=just now"]);
  assert.deepEqual(rows(tab("x", { suspended: true, hasWebview: false, zoom: 1.25, incognito: true })), ["State=Suspended (0 MB)", "Open for=just now", "Zoom=125%", "Private=Yes"]);
  assert.deepEqual(rows(tab("x", { url: "tolvar://history", createdAt: 0, audible: true })), ["Media=Playing"]);
  assert.deepEqual(rows(tab("x", { hasWebview: false, createdAt: 0, muted: true, audible: true, pageChanges: { addedWords: 120, removedWords: 8 } })),
    ["Media=Muted", "Since you read it=+120 / -8 words"]);
});

test("hover card placement: below in the strip, right in the sidebar, left clamped, no vertical clamp", () => {
  const anchor = { left: 1000, top: 640, right: 1140, bottom: 674 };
  assert.deepEqual(placeHoverCard({ tabId: "a", anchor, side: "below" }, 1200), { left: 932, top: 680 });
  assert.deepEqual(placeHoverCard({ tabId: "a", anchor: { left: 2, top: 4, right: 30, bottom: 38 }, side: "below" }, 1200), { left: 8, top: 44 });
  assert.deepEqual(placeHoverCard({ tabId: "a", anchor: { left: 8, top: 900, right: 240, bottom: 932 }, side: "right" }, 1200), { left: 248, top: 900 });
  assert.deepEqual(placeHoverCard({ tabId: "a", anchor: { left: 8, top: 2, right: 240, bottom: 30 }, side: "right" }, 400), { left: 132, top: 8 });
});
