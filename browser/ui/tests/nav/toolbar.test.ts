// The address bar's shortcuts and suggestion builds, and the toolbar's rules, under node.
import { double, named, settle, shell, storage } from "../state/env";
import assert from "node:assert/strict";
import { beforeEach, mock, test } from "node:test";
import { useBookmarksStore, type Bookmark } from "../../src/state/bookmarks";
import { useBrowserStore, type Tab } from "../../src/state/browser";
import { useResearchStore } from "../../src/state/research";
import { DEFAULT_SETTINGS, useSettingsStore } from "../../src/state/settings";
import { useUiStore } from "../../src/state/ui";
import { onToast, type Toast } from "../../src/ui/toast";
import { buildSuggestions, createSuggester, shortcutSuggestions, type Suggestion } from "../../src/ui/nav/suggest";
import {
  clipSelection, engineFirstLabel, isReloadable, isWebPage, mainMenuItems, mediaTabs, mediaTooltip, relativeReadTime, splitPartner, toggleEngineFirst,
} from "../../src/ui/nav/toolbarModel";
import { updatePillFill, updatePillLabel } from "../../src/ui/nav/pills";

const NOW = Date.parse("2025-01-06T12:00:00Z");

function tab(id: string, extra: Partial<Tab> = {}): Tab {
  return { id, url: `https://${id}.test/`, title: id.toUpperCase(), loading: false, pinned: false, muted: false, groupId: null, suspended: false, incognito: false,
    hasWebview: true, lastActiveAt: NOW, zoom: 1, createdAt: NOW, ...extra };
}
function seed(tabs: Tab[], active: string | null = tabs[0]?.id ?? null) {
  useBrowserStore.setState({ tabs: Object.fromEntries(tabs.map((t) => [t.id, t])), tabOrder: tabs.map((t) => t.id), activeTabId: active, splitTabId: null, extraPaneIds: [] });
}
const mark = (id: string, url: string | null, title: string, parentId: string | null = null): Bookmark => ({ id, parentId, idx: 0, url, title, favicon: null, createdAt: NOW });

beforeEach(() => {
  storage.clear();
  useSettingsStore.setState({ settings: { ...DEFAULT_SETTINGS }, loaded: true });
  useBookmarksStore.setState({ items: [], byUrl: {}, loaded: true });
  double.uninstall();
});

const titles = (list: Suggestion[] | null) => (list ?? []).map((s) => s.title);

test("shortcut suggestions: keywords with user ones first as Custom, at most 5; bangs at most 4; the DuckDuckGo entry only for an unmatched name", () => {
  assert.deepEqual(titles(shortcutSuggestions("@")), ["@ddg  DuckDuckGo", "@brave  Brave Search", "@wp  Wikipedia", "@yt  YouTube", "@gh  GitHub"]);
  const yt = shortcutSuggestions("@YT")[0];
  assert.deepEqual(yt, { kind: "shortcut", title: "@yt  YouTube", url: "https://www.youtube.com/results?search_query=", fill: "@yt " });
  const own = shortcutSuggestions("@", { yt: "https://tube.test/?q=%s&x=%s", zz: "https://zz.test/%s" });
  assert.deepEqual(titles(own), ["@yt  Custom", "@zz  Custom", "@ddg  DuckDuckGo", "@brave  Brave Search", "@wp  Wikipedia"]);
  assert.equal(own[0].url, "https://tube.test/?q=&x=%s"); // only the first %s goes
  assert.deepEqual(titles(shortcutSuggestions("@ma")), ["@maps  OpenStreetMap"]);
  assert.deepEqual(shortcutSuggestions("@nothing"), []);
  assert.deepEqual(titles(shortcutSuggestions("!")), ["!g  resolved on this device", "!ddg  resolved on this device", "!b  resolved on this device", "!w  resolved on this device"]);
  assert.deepEqual(shortcutSuggestions("!W")[0], { kind: "shortcut", title: "!w  resolved on this device", url: "", fill: "!w " });
  assert.deepEqual(titles(shortcutSuggestions("!a")), ["!a  resolved on this device", "!archive  resolved on this device"]);
  assert.deepEqual(shortcutSuggestions("!Qwant"), [{ kind: "shortcut", title: "!qwant  via DuckDuckGo bangs", url: "https://duckduckgo.com/", fill: "!qwant " }]);
  assert.deepEqual(shortcutSuggestions("plain"), []);
});

test("suggestion build: action, two other tabs, two bookmarks, then history up to eight, a URL never twice, the active and internal tabs left out", async () => {
  seed([tab("a", { title: "Docs home", url: "https://docs.test/a" }), tab("b", { title: "Docs B", url: "https://docs.test/b" }), tab("n", { url: "tolvar://newtab", title: "docs" }),
    tab("c", { title: "docs C", url: "https://docs.test/c" }), tab("d", { title: "docs D", url: "https://docs.test/d" })], "a");
  useBookmarksStore.setState({ items: [mark("f", null, "docs folder"), mark("m1", "https://docs.test/b", "Docs again"), mark("m2", "https://docs.test/m2", "DOCS two"),
    mark("m3", "https://docs.test/m3", "docs three"), mark("m4", "https://docs.test/m4", "docs four")] });
  shell({ answers: { history_search: { value: [{ url: "https://docs.test/c", title: "dup" }, { url: "https://h.test/1", title: "" }, ...[2, 3, 4, 5, 6].map((i) => ({ url: `https://h.test/${i}`, title: `H${i}` }))] } } });
  const list = await buildSuggestions("docs", () => false);
  assert.deepEqual(list!.map((s) => [s.kind, s.title, s.url]), [
    ["action-search", 'Search for "docs"', "https://search.brave.com/search?q=docs"],
    ["tab", "Docs B", "https://docs.test/b"],
    ["tab", "docs C", "https://docs.test/c"],
    ["bookmark", "DOCS two", "https://docs.test/m2"],
    ["bookmark", "docs three", "https://docs.test/m3"],
    ["history", "https://h.test/1", "https://h.test/1"],
    ["history", "H2", "https://h.test/2"],
    ["history", "H3", "https://h.test/3"],
  ]);
  assert.equal(list![1].tabId, "b");
  assert.deepEqual(named("history_search")[0].args, { query: "docs", limit: 8 });
  // an address: "Go to", the resolved URL; a failing history search adds nothing
  shell({ answers: { history_search: { error: "database is locked" } } });
  const address = await buildSuggestions("example.com", () => false);
  assert.deepEqual(address, [{ kind: "action-url", title: "Go to example.com", url: "https://example.com" }]);
  // shortcuts replace the list; "@" with no match goes on to the action
  assert.equal((await buildSuggestions("@y", () => false))![0].kind, "shortcut");
  assert.equal((await buildSuggestions("@zz", () => false))![0].title, 'Search for "@zz"');
  assert.deepEqual(await buildSuggestions("", () => false), []);
});

test("suggestion builds: 80 ms after the last change; a build overtaken while history_search is pending never shows", async (t) => {
  t.mock.timers.enable({ apis: ["setTimeout"], now: NOW });
  seed([tab("a")], "a");
  shell({ answers: { history_search: [{ match: { query: "ab" }, value: [{ url: "https://slow.test/", title: "slow" }], delay: 500 }, { value: [{ url: "https://fast.test/", title: "fast" }] }] } });
  const shown: string[][] = [];
  const s = createSuggester((list) => shown.push(titles(list)));
  s.schedule("a");
  t.mock.timers.tick(79);
  s.schedule("ab");
  t.mock.timers.tick(79);
  await settle();
  assert.equal(named("history_search").length, 0);
  t.mock.timers.tick(1);
  await settle();
  assert.deepEqual(named("history_search").map((c) => c.args!.query), ["ab"]);
  s.schedule("abc");
  t.mock.timers.tick(80);
  await settle();
  assert.deepEqual(shown, [['Search for "abc"', "fast"]]);
  t.mock.timers.tick(500); // the answer for "ab" arrives late and is dropped
  await settle();
  assert.deepEqual(shown, [['Search for "abc"', "fast"]]);
});

test("toolbar conditions, split partner, media list and tooltip, read-time phrases", () => {
  const CASES: [Partial<Tab>, boolean, boolean][] = [
    [{ hasWebview: true }, true, true],
    [{ hasWebview: false }, false, false],
    [{ hasWebview: false, url: "tolvar://engine-view?u=https%3A%2F%2Fa.test%2F" }, false, true],
    [{ hasWebview: false, url: "tolvar://newtab" }, false, false],
  ];
  for (const [extra, web, reload] of CASES) assert.deepEqual([isWebPage(tab("x", extra)), isReloadable(tab("x", extra))], [web, reload], JSON.stringify(extra));
  assert.deepEqual([isWebPage(undefined), isReloadable(undefined)], [false, false]);
  const st = { activeTabId: "a", tabOrder: ["a", "b", "n", "c", "gone"], tabs: {
    a: tab("a", { lastActiveAt: 9 }), b: tab("b", { lastActiveAt: 5 }), n: tab("n", { url: "tolvar://history", lastActiveAt: 8 }), c: tab("c", { lastActiveAt: 7, hasWebview: false }) } };
  assert.equal(splitPartner(st), "c");
  assert.equal(splitPartner({ ...st, tabOrder: ["a", "n"] }), null);
  const media = mediaTabs({ tabOrder: ["m", "a1", "q", "a2"], tabs: { m: tab("m", { muted: true, audible: true }), a1: tab("a1", { audible: true }), q: tab("q"), a2: tab("a2", { audible: true }) } });
  assert.deepEqual([media.audible.map((t) => t.id), media.muted.map((t) => t.id)], [["a1", "a2"], ["m"]]);
  assert.deepEqual([mediaTooltip(0), mediaTooltip(1), mediaTooltip(2)], ["0 tabs playing sound", "1 tab playing sound", "2 tabs playing sound"]);
  const ago = (ms: number) => relativeReadTime(NOW - ms, NOW);
  const MIN = 60_000;
  assert.deepEqual([ago(20 * MIN), ago(59 * MIN), ago(60 * MIN), ago(90 * MIN), ago(23 * 60 * MIN), ago(36 * 60 * MIN), ago(29 * 1440 * MIN), ago(45 * 1440 * MIN), ago(44 * 1440 * MIN)],
    ["earlier today", "earlier today", "1h ago", "2h ago", "23h ago", "2d ago", "29d ago", "2mo ago", "1mo ago"]);
});

test("main menu: entries and conditions; engine-first toggle by site without www, twice leaves the same members", () => {
  const labels = () => mainMenuItems().map((i) => `${i.separatorAbove ? "| " : ""}${i.label}${i.checked ? " [x]" : ""}`);
  seed([tab("n", { url: "tolvar://newtab", hasWebview: false })]);
  assert.deepEqual(labels(), ["New tab", "New private tab", "New window", "| History & statistics", "Rewind: search pages you read", "Bookmarks", "Downloads",
    "Research", "Render receipts", "Memory", "Ask your reading", "| About Tolvar", "Settings"]);
  useSettingsStore.setState({ settings: { ...DEFAULT_SETTINGS, developerMode: true, engineFirstHosts: ["news.test"] } });
  seed([tab("w", { url: "https://www.News.test/story" })]);
  assert.deepEqual(labels().slice(9, 14), ["Engine playground", "Render this page with the engine", "Seal this page (Render Receipt)", "Always use Tolvar engine for news.test [x]", "Memory"]);
  const toasts: Toast[] = [];
  const stop = onToast((t) => toasts.push(t));
  toggleEngineFirst("https://www.News.test/story");
  toggleEngineFirst("https://www.News.test/story");
  toggleEngineFirst("https://other.test/");
  toggleEngineFirst("https://other.test/");
  toggleEngineFirst("not a url"); // no host: nothing
  stop();
  assert.deepEqual(useSettingsStore.getState().settings.engineFirstHosts, ["news.test"]);
  assert.deepEqual(toasts.map((t) => [t.text, t.kind]), [["news.test back to the standard renderer", "success"], ["news.test now opens in Tolvar's engine (manage in Settings)", "success"],
    ["other.test now opens in Tolvar's engine (manage in Settings)", "success"], ["other.test back to the standard renderer", "success"]]);
  assert.equal(engineFirstLabel("about:blank"), "Always use Tolvar engine for this site");
  // the engine entry opens the engine view without automatic mode; sealing seeds the receipt
  const items = mainMenuItems();
  items.find((i) => i.label === "Render this page with the engine")!.onSelect!();
  items.find((i) => i.label === "Seal this page (Render Receipt)")!.onSelect!();
  const st = useBrowserStore.getState();
  assert.deepEqual(st.tabOrder.map((id) => st.tabs[id].url).slice(1), ["tolvar://engine-view?u=https%3A%2F%2Fwww.News.test%2Fstory", "tolvar://receipt"]);
  assert.equal(useUiStore.getState().receiptSeedUrl, "https://www.News.test/story");
});

test("clip: at most 4,000 characters, toasts for an empty selection and on success, nothing without a project or on a failing write", async () => {
  const toasts: Toast[] = [];
  const stop = onToast((t) => toasts.push(t));
  seed([tab("a", { title: "Page A" })]);
  useResearchStore.setState({ activeProjectId: null });
  shell({ answers: { eval_in_tab_with_result: { value: "x".repeat(5000) }, research_list_projects: { value: [{ id: "proj-1", name: "P" }] } } });
  await clipSelection();
  assert.equal(double.calls.length, 0);
  useResearchStore.setState({ activeProjectId: "proj-1" });
  await clipSelection();
  const add = named("research_add_clipping")[0].args!;
  assert.deepEqual([String(add.text).length, add.pageUrl, add.pageTitle, add.projectId], [4000, "https://a.test/", "Page A", "proj-1"]);
  shell({ answers: { eval_in_tab_with_result: { value: "   " } } });
  await clipSelection();
  shell({ answers: { eval_in_tab_with_result: { error: "timed out evaluating in tab" } } });
  await clipSelection();
  shell({ answers: { eval_in_tab_with_result: { value: "words" }, research_add_clipping: { error: "disk full" } } });
  await clipSelection();
  stop();
  assert.deepEqual(toasts.map((t) => [t.text, t.kind]), [["Clipped to your research project", "success"], ["Select some text on the page to clip it", "info"],
    ["Select some text on the page to clip it", "info"]]);
});

test("update pill: labels and fill by phase", () => {
  const available = { version: "0.1.191", notes: "", url: "", macos: "", windows: "" };
  const CASES: [string, number | null, string, number][] = [
    ["idle", null, "Update 0.1.191", 0], ["error", null, "Update 0.1.191", 0], ["checking", null, "Preparing update", 0],
    ["downloading", null, "Downloading", 1], ["downloading", 0.426, "Downloading 43%", 0.426], ["installing", 1, "Installing, relaunching", 1],
  ];
  for (const [phase, progress, label, fill] of CASES) {
    const st = { phase: phase as "idle", progress, available };
    assert.deepEqual([updatePillLabel(st), updatePillFill(st)], [label, fill], phase);
  }
});
void mock;
