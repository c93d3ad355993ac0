// The internal pages' pure rules: chart and ranking arithmetic, prompts, lists
// of the bookmarks page and side panel, memory estimates, term marking,
// download names, research sessions, dwell texts and graph geometry, keywords.
import "../state/env";
import assert from "node:assert/strict";
import { test } from "node:test";
import type { Bookmark } from "../../src/state/bookmarks";
import type { Tab } from "../../src/state/browser";
import { bookmarkTree } from "../../src/ui/bookmarksSidebar";
import { markTerms } from "../../src/ui/pages/ask";
import { bookmarkLists } from "../../src/ui/pages/bookmarks";
import { barHeights, hourLabel } from "../../src/ui/pages/charts";
import { fileNameOf } from "../../src/ui/pages/downloads";
import { activePreset, clearPrompt, CLEAR_RANGES, DEFAULT_WEIGHTS, rankingShares, RANKING_PRESETS, snippetParts, visitsByDay } from "../../src/ui/pages/history";
import { infoPanelPlace } from "../../src/ui/pages/infoPopover";
import { appendTotal, kindTotals, savedGb, sparklinePoints, tabEstimates, tabState } from "../../src/ui/pages/memory";
import { formatDwell, graphLayout, groupIntoSessions, type ResearchPage } from "../../src/ui/pages/research";
import { addKeyword, customUrlWarns, nextDecision, normaliseKeyword } from "../../src/ui/pages/settingsModel";

test("visitsByDay: local days around midnight, Today and Yesterday, then weekday and date", () => {
  const at = (d: number, h: number, m = 0) => new Date(2025, 0, d, h, m).getTime();
  const visit = (id: number, t: number) => ({ id, url: `https://v${id}.test/`, title: "", visitedAt: t });
  const days = visitsByDay([visit(5, at(6, 0, 0)), visit(4, at(5, 23, 59)), visit(3, at(5, 0, 0)), visit(2, at(4, 12)), visit(1, at(1, 9))], at(6, 0, 30));
  assert.deepEqual(days.map((d) => [d.label, d.visits.map((v) => v.id)]),
    [["Today", [5]], ["Yesterday", [4, 3]], ["Saturday, January 4", [2]], ["Wednesday, January 1", [1]]]);
  assert.deepEqual(visitsByDay([], at(6, 12)), []);
});

test("hourLabel: the 12-hour clock, and '-' for no hour", () => {
  const cases: [number, string][] = [[-1, "-"], [0, "12 AM"], [1, "1 AM"], [11, "11 AM"], [12, "12 PM"], [13, "1 PM"], [23, "11 PM"]];
  for (const [h, text] of cases) assert.equal(hourLabel(h), text, String(h));
});

test("bar heights: max(2, v ÷ scale × (h − 18)), scale at least 1", () => {
  assert.deepEqual(barHeights([0, 5, 10], 118), [2, 50, 100]);
  assert.deepEqual(barHeights([0, 0], 120), [2, 2]); // all zero: no division by zero
  assert.deepEqual(barHeights([0.5], 118), [50]); // a largest value below 1 scales against 1
});

test("ranking: the active preset within 0.005, none after a slider moved; shares of all-zero dims are 0", () => {
  assert.equal(activePreset(DEFAULT_WEIGHTS), "balanced");
  assert.equal(activePreset({ ...DEFAULT_WEIGHTS, recency: 0.55 }), null); // "Recent" moved from 20 to 55
  assert.equal(activePreset({ ...RANKING_PRESETS[1].weights }), "recent");
  assert.equal(activePreset({ relevance: 0.354, recency: 0.546, engagement: 0.104, affinity: 0.004 }), "recent");
  assert.equal(activePreset({ relevance: 0.355, recency: 0.55, engagement: 0.1, affinity: 0 }), null);
  assert.equal(activePreset({ relevance: 0, recency: 0, engagement: 0, affinity: 0 }), null);
  assert.deepEqual(rankingShares({ relevance: 0, recency: 0, engagement: 0, affinity: 0 }), [0, 0, 0, 0]);
  assert.deepEqual(rankingShares({ relevance: 3, recency: 1, engagement: 0, affinity: 0 }), [0.75, 0.25, 0, 0]);
});

test("clear prompts of the four ranges", () => {
  assert.deepEqual(CLEAR_RANGES.map((r) => clearPrompt(r.label)), [
    "Clear history from the last hour? This cannot be undone.",
    "Clear history from the last 24 hours? This cannot be undone.",
    "Clear history from the last 7 days? This cannot be undone.",
    "Clear all browsing history? This cannot be undone.",
  ]);
  assert.deepEqual(CLEAR_RANGES.map((r) => r.spanMs), [3_600_000, 86_400_000, 604_800_000, null]);
});

test("snippets: the parts between ‹ and › are highlights without their markers", () => {
  assert.deepEqual(snippetParts("a ‹b› c ‹d›"), [{ text: "a ", hit: false }, { text: "b", hit: true }, { text: " c ", hit: false }, { text: "d", hit: true }]);
  assert.deepEqual(snippetParts("plain"), [{ text: "plain", hit: false }]);
  assert.deepEqual(snippetParts("open ‹end"), [{ text: "open ‹end", hit: false }]);
});

test("info panel: below the button, kept 448 px from the right edge but never left of 8 px", () => {
  assert.deepEqual(infoPanelPlace({ left: 100, bottom: 50 }, 1280), { left: 100, top: 58 });
  assert.deepEqual(infoPanelPlace({ left: 1000, bottom: 50 }, 1280), { left: 832, top: 58 });
  assert.deepEqual(infoPanelPlace({ left: 300, bottom: 20 }, 400), { left: 8, top: 28 });
});

const bm = (id: string, parentId: string | null, url: string | null, idx = 0, title = id): Bookmark => ({ id, parentId, idx, url, title, favicon: null, createdAt: 1 });

test("bookmarks page lists: folders whatever the filter, orphans at the top level, filter on title and URL in lower case", () => {
  const items = [bm("a", null, "https://alpha.test/", 0, "Alpha"), bm("f", null, null), bm("g", "f", null), bm("b", "f", "https://beta.test/Docs"), bm("c", "gone", "https://gamma.test/"), bm("d", "g", "https://delta.test/")];
  const all = bookmarkLists(items, "");
  assert.deepEqual(all.folders.map((i) => i.id), ["f", "g"]);
  assert.deepEqual(all.rootBookmarks.map((i) => i.id), ["a", "c"]);
  assert.deepEqual(all.folderBookmarks("f").map((i) => i.id), ["b"]); // only direct children, no nesting
  assert.deepEqual(all.folderBookmarks("g").map((i) => i.id), ["d"]);
  const none = bookmarkLists(items, "zzz");
  assert.deepEqual([none.folders.length, none.rootBookmarks.length, none.folderBookmarks("f").length], [2, 0, 0]);
  assert.deepEqual(bookmarkLists(items, "DOCS").folderBookmarks("f").map((i) => i.id), ["b"]); // URL, lower case
  assert.deepEqual(bookmarkLists(items, "alp").rootBookmarks.map((i) => i.id), ["a"]); // title
});

test("side panel tree: ascending idx with ties in store order, grouped by parent; an orphan is never reached", () => {
  const tree = bookmarkTree([bm("x", null, "https://x.test/", 1), bm("y", null, "https://y.test/", 0), bm("f", null, null, 2), bm("k2", "f", "https://k.test/2", 1),
    bm("k1", "f", "https://k.test/1", 0), bm("k1b", "f", "https://k.test/1b", 0), bm("o", "missing", "https://o.test/", 0)]);
  assert.deepEqual(tree.get(null)!.map((i) => i.id), ["y", "x", "f"]);
  assert.deepEqual(tree.get("f")!.map((i) => i.id), ["k1", "k1b", "k2"]);
  assert.deepEqual(tree.get("missing")!.map((i) => i.id), ["o"]); // listed under a parent nobody draws
});

const tab = (id: string, extra: Partial<Tab> = {}): Tab => ({ id, url: `https://${id}.test/`, title: id.toUpperCase(), loading: false, pinned: false, muted: false, groupId: null,
  suspended: false, incognito: false, hasWebview: true, lastActiveAt: 0, zoom: 1, createdAt: 0, ...extra });

test("memory estimates: own figure exact, the rest of the renderer total shared, heaviest first, at most 8", () => {
  const tabs = Object.fromEntries([tab("a"), tab("b"), tab("c"), tab("d"), tab("i", { url: "tolvar://history" }), tab("s", { hasWebview: false, suspended: true })].map((t) => [t.id, t]));
  const order = ["a", "b", "c", "d", "i", "s"];
  const est = tabEstimates({ tabs, tabOrder: order }, { b: 300 }, 900);
  assert.deepEqual(est.map((e) => [e.id, e.mb, e.exact]), [["b", 300, true], ["a", 200, false], ["c", 200, false], ["d", 200, false]]);
  const none = tabEstimates({ tabs, tabOrder: order }, {}, 0.6);
  assert.deepEqual(none.map((e) => e.exact), [false, false, false, false]);
  assert.equal(none[0].mb, 0.15);
  assert.deepEqual(tabEstimates({ tabs, tabOrder: order }, { a: 500, b: 600 }, 900).map((e) => e.mb), [600, 500, 0, 0]); // known above the total: share 0
  const many = Object.fromEntries(Array.from({ length: 10 }, (_, i) => tab(`t${i}`)).map((t) => [t.id, t]));
  assert.equal(tabEstimates({ tabs: many, tabOrder: Object.keys(many) }, {}, 1000).length, 8);
  assert.equal(tabEstimates({ tabs: { x: tab("x", { title: "" }) }, tabOrder: ["x"] }, {}, 10)[0].title, "x.test");
});

test("memory: after 41 rounds the history line holds the last 40 totals", () => {
  let line: number[] = [];
  for (let round = 1; round <= 41; round++) line = appendTotal(line, round);
  assert.equal(line.length, 40);
  assert.deepEqual([line[0], line[39]], [2, 41]);
});

test("memory: saved gigabytes, kind totals, tab states, sparkline geometry", () => {
  assert.equal(savedGb(3), "0.44");
  assert.equal(savedGb(0), "0.00");
  assert.deepEqual(kindTotals({ totalMb: 0, rendererCount: 0, processes: [{ pid: 1, kind: "GPU", memoryMb: 10, cpuPercent: 0 }, { pid: 2, kind: "GPU", memoryMb: 5, cpuPercent: 0 }] }).GPU, 15);
  assert.equal(tabState(tab("a"), "a"), "Active");
  assert.equal(tabState(tab("a", { url: "tolvar://newtab", hasWebview: false }), "a"), "Active");
  assert.equal(tabState(tab("a", { url: "tolvar://newtab", hasWebview: false }), "b"), "Internal");
  assert.equal(tabState(tab("a", { suspended: true, hasWebview: false }), "b"), "Suspended");
  assert.equal(tabState(tab("a"), "b"), "Loaded");
  assert.equal(tabState(tab("a", { hasWebview: false }), "b"), "Idle");
  assert.equal(sparklinePoints([500], 1500), null);
  // top = max(900, 990) × 1.1 = 1089
  assert.equal(sparklinePoints([0, 990, 495], 1500), "0.0,40.0 50.0,3.6 100.0,21.8");
  // below 60 % of the ceiling the top is 1500 × 0.6 × 1.1 = 990
  assert.equal(sparklinePoints([99, 99], 1500), "0.0,36.0 100.0,36.0");
});

test("markTerms: literal terms of any case, regular-expression characters escaped", () => {
  const hits = (text: string, terms: string[]) => markTerms(text, terms).filter((p) => p.hit).map((p) => p.text);
  assert.deepEqual(markTerms("Nothing here", []), [{ text: "Nothing here", hit: false }]);
  assert.deepEqual(hits("I write C++ and c++ but not c", ["c++"]), ["C++", "c++"]);
  assert.deepEqual(markTerms("a.b axb", ["a.b"]).map((p) => [p.text, p.hit]), [["a.b", true], [" axb", false]]);
  const special = ".*+?^${}()|[]\\";
  assert.deepEqual(hits(`x ${special} y`, [special]), [special]);
  assert.deepEqual(hits("Fonts and FONT", ["font", "fonts"]), ["Font", "FONT"]); // alternatives in the order given
});

test("fileNameOf: after the last '/', then after the last '\\'", () => {
  const cases: [string, string][] = [["/home/u/Downloads/a.pdf", "a.pdf"], ["C:\\Users\\u\\Downloads\\b.zip", "b.zip"], ["/mnt/c\\d\\e.txt", "e.txt"],
    ["plain.txt", "plain.txt"], ["/dir/", ""], ["C:\\dir\\", ""], ["a\\b/c", "c"]];
  for (const [path, name] of cases) assert.equal(fileNameOf(path), name, path);
});

const page = (id: number, domain: string | null, lastVisited: number, url = `https://${domain ?? "x"}/${id}`): ResearchPage =>
  ({ id, url, title: `p${id}`, domain, favicon: null, firstVisited: lastVisited, lastVisited, visitCount: 1, dwellMs: 0 });

test("sessions: 29 minutes apart join, 31 minutes apart split; newest session first, pages oldest first", () => {
  const m = 60_000;
  const sessions = groupIntoSessions([page(3, "a", 100 * m), page(1, "a", 0), page(2, "a", 29 * m)]);
  assert.deepEqual(sessions.map((s) => [s.start, s.end, s.pages.map((p) => p.id)]), [[100 * m, 100 * m, [3]], [0, 29 * m, [1, 2]]]);
  assert.equal(groupIntoSessions([page(1, "a", 0), page(2, "a", 31 * m)]).length, 2);
  assert.equal(groupIntoSessions([page(1, "a", 0), page(2, "a", 30 * m)]).length, 1); // exactly 30 minutes joins
  assert.deepEqual(groupIntoSessions([]), []);
});

test("formatDwell", () => {
  const cases: [number, string][] = [[0, "0s"], [59_400, "59s"], [59_600, "1m"], [89_000, "1m"], [90_000, "2m"], [3_569_000, "59m"], [3_570_000, "1h 0m"],
    [5_400_000, "1h 30m"], [9_000_000, "2h 30m"]];
  for (const [ms, text] of cases) assert.equal(formatDwell(ms), text, String(ms));
});

test("graph: centre node, ring from the top clockwise, radii by count, one edge per unordered consecutive pair on kept domains", () => {
  const pages = [page(1, "big.test", 1), page(2, "big.test", 2), page(3, "b.test", 3), page(4, "big.test", 4), page(5, "c.test", 5), page(6, "big.test", 6),
    page(7, "b.test", 7), page(8, null, 8), page(9, "c.test", 9), page(10, "c.test", 10), page(11, "d.test", 11)];
  const { nodes, edges } = graphLayout(pages);
  assert.deepEqual(nodes.map((n) => [n.domain, n.count]), [["big.test", 4], ["c.test", 3], ["b.test", 2], ["unknown", 1], ["d.test", 1]]);
  assert.deepEqual([nodes[0].x, nodes[0].y, nodes[0].r], [350, 260, 26]);
  const near = (a: number, b: number) => Math.abs(a - b) < 1e-9;
  // M = 4: angles −π/2, 0, π/2, π
  assert.ok(near(nodes[1].x, 350) && near(nodes[1].y, 70));
  assert.ok(near(nodes[2].x, 540) && near(nodes[2].y, 260));
  assert.ok(near(nodes[3].x, 350) && near(nodes[3].y, 450));
  assert.ok(near(nodes[4].x, 160) && near(nodes[4].y, 260));
  assert.ok(near(nodes[1].r, 8 + (3 / 4) * 14) && near(nodes[4].r, 8 + 14 / 4));
  assert.equal(nodes[1].url, "https://c.test/10"); // the most recent page of the domain
  // big→b, big→c, c→d; b→null and null→c draw nothing, same-domain steps neither
  assert.deepEqual(edges, [["big.test", "b.test"], ["big.test", "c.test"], ["c.test", "d.test"]]);
  assert.deepEqual(graphLayout([page(1, "solo.test", 1), page(2, "solo.test", 2)]).edges, []);
  assert.equal(graphLayout([page(1, "solo.test", 1)]).nodes.length, 1);
  // 30 domains: only 24 kept and no edge to a dropped one
  const wide = Array.from({ length: 30 }, (_, i) => page(i, `d${i}.test`, i));
  wide.push(page(100, "d0.test", 100), page(101, "d29.test", 101));
  const g = graphLayout(wide);
  assert.equal(g.nodes.length, 24);
  assert.equal(g.nodes[0].domain, "d0.test");
  assert.ok(g.edges.every(([a, b]) => g.nodes.some((n) => n.domain === a) && g.nodes.some((n) => n.domain === b)));
});

test("settings: keyword normalisation, custom URL warning, permission cycle", () => {
  assert.equal(normaliseKeyword("  @GitLab "), "gitlab");
  assert.equal(normaliseKeyword("@@x"), "@x"); // one leading "@" removed
  assert.deepEqual(addKeyword({ a: "https://a/%s" }, "@GL", " https://gl.test/search?q=%s "), { a: "https://a/%s", gl: "https://gl.test/search?q=%s" });
  assert.equal(addKeyword({}, "gl", "https://gl.test/search?q="), null);
  assert.equal(addKeyword({}, " @ ", "https://gl.test/?q=%s"), null);
  assert.deepEqual(addKeyword({ gl: "old %s" }, "gl", "new %s"), { gl: "new %s" });
  assert.equal(customUrlWarns("   "), false);
  assert.equal(customUrlWarns("https://x.test/?q="), true);
  assert.equal(customUrlWarns("https://x.test/?q=%s"), false);
  assert.deepEqual(["ask", "grant", "block"].map((d) => nextDecision(d as "ask")), ["grant", "block", "ask"]);
});
