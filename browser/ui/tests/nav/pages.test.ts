// The reader's figures and preferences, the find counter, the new-tab page's
// rules, news times and layout, and the speed dial's tiles, under node.
import { double, named, shell, storage } from "../state/env";
import assert from "node:assert/strict";
import { beforeEach, test } from "node:test";
import { useBookmarksStore, type Bookmark } from "../../src/state/bookmarks";
import { useBrowserStore, type Tab } from "../../src/state/browser";
import { findCounter } from "../../src/ui/nav/findBar";
import {
  averageCharWidth, charsPerLine, MEASURE_NARROW, MEASURE_WIDE, READER_FAMILY, readerColumnWidth, readerLineHeight, storedReaderSize, storedReaderWide,
} from "../../src/ui/nav/reader";
import { newsLayout, relativeFeedTime } from "../../src/ui/pages/news";
import { ntpSuggestions, suspendedCount, timeOfDayGreeting, useNewTabStats, type TodayStats } from "../../src/ui/pages/newtab";
import { Scope } from "../../src/ui/dom";
import { settle } from "../state/env";
import { shortcutAddress, speedDialTiles, tileLetter } from "../../src/ui/pages/speedDial";
import type { FeedItem } from "../../src/state/news";

const NOW = Date.parse("2025-01-06T12:00:00Z");
const tab = (id: string, extra: Partial<Tab> = {}): Tab => ({ id, url: `https://${id}.test/`, title: id.toUpperCase(), loading: false, pinned: false, muted: false,
  groupId: null, suspended: false, incognito: false, hasWebview: true, lastActiveAt: NOW, zoom: 1, createdAt: NOW, ...extra });
const mark = (id: string, url: string | null, title: string, parentId: string | null = null): Bookmark => ({ id, parentId, idx: 0, url, title, favicon: null, createdAt: NOW });

beforeEach(() => {
  storage.clear();
  double.uninstall();
});

test("reader: half-size estimate without a canvas; column, characters per line and line height", () => {
  assert.equal(averageCharWidth(`17px ${READER_FAMILY}`), 8.5);
  assert.equal(averageCharWidth("bold serif"), 8); // no size: 16 px
  const figures = (size: number, measure: number, width: number) => {
    const col = readerColumnWidth(size, READER_FAMILY, measure, width);
    const cpl = charsPerLine(col, size, READER_FAMILY);
    return [col, cpl, readerLineHeight(cpl)];
  };
  assert.deepEqual(figures(17, MEASURE_NARROW, 1200), [561, 66, 1.53]);
  assert.deepEqual(figures(17, MEASURE_WIDE, 1200), [697, 82, 1.65]);
  assert.deepEqual(figures(17, MEASURE_WIDE, 300), [320, 38, 1.45]); // the lower bound wins over the available width
  assert.deepEqual(figures(17, MEASURE_WIDE, 600), [536, 63, 1.51]); // the window minus 64
  assert.deepEqual(figures(24, MEASURE_WIDE, 3000), [980, 82, 1.65]); // the upper bound
  assert.deepEqual([readerLineHeight(0), readerLineHeight(55), readerLineHeight(75), readerLineHeight(95), readerLineHeight(200)], [1.45, 1.45, 1.6, 1.75, 1.75]);
});

test("reader preferences: sizes 14 to 24, anything else 17; wide only for the text true", () => {
  const CASES: [string | null, number][] = [[null, 17], ["30", 17], ["abc", 17], ["13", 17], ["", 17], ["14", 14], ["24", 24], ["19", 19]];
  for (const [stored, want] of CASES) {
    storage.clear();
    if (stored !== null) storage.setItem("tolvar-reader-font", stored);
    assert.equal(storedReaderSize(), want, String(stored));
  }
  for (const [stored, want] of [["true", true], ["false", false], ["TRUE", false], ["1", false]] as const) {
    storage.setItem("tolvar-reader-wide", stored);
    assert.equal(storedReaderWide(), want);
  }
});

test("find counter", () => {
  assert.deepEqual([findCounter("a", { count: 17, index: 3 }), findCounter("zz", { count: 0, index: 0 }), findCounter("", { count: 0, index: 0 })], ["3/17", "0/0", ""]);
});

test("new-tab page: greeting thresholds, suspended count, suggestions from tabs and bookmarks with the shell's lists", async () => {
  const at = (h: number, m: number) => timeOfDayGreeting(new Date(2025, 0, 6, h, m));
  assert.deepEqual([at(0, 0), at(4, 59), at(5, 0), at(11, 59), at(12, 0), at(17, 59), at(18, 0), at(23, 59)],
    ["Up late", "Up late", "Good morning", "Good morning", "Good afternoon", "Good afternoon", "Good evening", "Good evening"]);
  assert.equal(suspendedCount({ tabOrder: ["a", "b", "x"], tabs: { a: tab("a", { suspended: true }), b: tab("b") } }), 1);
  useBrowserStore.setState({ tabOrder: ["n", "a", "b", "c", "d"], activeTabId: "n", tabs: { n: tab("n", { url: "tolvar://newtab", title: "Rust" }),
    a: tab("a", { title: "Rust book" }), b: tab("b", { url: "https://rust.test/" }), c: tab("c", { title: "rusty" }), d: tab("d", { title: "Rust again" }) } });
  useBookmarksStore.setState({ loaded: false, items: [], byUrl: {} });
  shell({ answers: {
    bookmarks_all: { value: [mark("f", null, "Rust folder"), mark("1", "https://one.test/", "RUST one"), mark("2", "https://two.test/rust", "two"), mark("3", "https://3.test/", "rust 3"), mark("4", "https://4.test/", "rust 4")] },
    rewind_search: { value: [{ url: "https://r.test/", title: "R", snippet: "‹rust›" }] },
    history_search: { error: "database is locked" },
  } });
  const s = await ntpSuggestions("Rust");
  assert.deepEqual(s.tabs.map((t) => t.id), ["a", "b", "c"]);
  assert.deepEqual(s.bookmarks.map((b) => b.url), ["https://one.test/", "https://two.test/rust", "https://3.test/"]);
  assert.deepEqual([s.rewind.length, s.history.length], [1, 0]);
  assert.deepEqual(named("rewind_search")[0].args, { query: "Rust", limit: 3 });
  assert.deepEqual(named("history_search")[0].args, { query: "Rust", limit: 4 });
  double.uninstall();
  const offline = await ntpSuggestions("rust");
  assert.deepEqual([offline.rewind.length, offline.history.length, offline.tabs.length], [0, 0, 3]);
});

test("news: integer ages; the seven cards", () => {
  const MIN = 60_000;
  const ago = (ms: number | null) => relativeFeedTime(ms === null ? null : NOW - ms, NOW);
  assert.deepEqual([ago(null), ago(59_000), ago(61 * MIN), ago(119 * MIN), ago(47 * 60 * MIN), ago(49 * 60 * MIN), ago(5 * MIN + 59_000)],
    ["", "just now", "1h ago", "1h ago", "1d ago", "2d ago", "5m ago"]);
  const items = (n: number) => Array.from({ length: n }, (_, i) => ({ title: `T${i}`, url: `https://n.test/${i}`, source: "S" }) as FeedItem);
  const shape = (n: number) => {
    const l = newsLayout(items(n));
    return [l.lead ? 1 : 0, l.side.length, l.below.length];
  };
  assert.deepEqual([shape(0), shape(1), shape(4), shape(7), shape(30)], [[0, 0, 0], [1, 0, 0], [1, 3, 0], [1, 4, 2], [1, 4, 2]]);
});

test("speed dial: folders at any depth, top-level bookmarks, history up to 12 minus both, deduplicated against top-level URLs only", () => {
  const top = Array.from({ length: 16 }, (_, i) => ({ url: `https://top${i}.test/`, title: i === 1 ? "" : `Top ${i}` }));
  const folders = [mark("f1", null, "A"), mark("f2", null, "B", "f1"), mark("f3", null, "C", "f2")];
  const marks = [1, 2, 3, 4, 5].map((i) => mark(`b${i}`, `https://top${i + 10}.test/`, `B${i}`));
  const inside = mark("in", "https://top0.test/", "inside", "f1");
  const t = speedDialTiles([...folders, ...marks, inside], top);
  assert.deepEqual(t.folders.map((f) => f.id), ["f1", "f2", "f3"]);
  assert.deepEqual(t.bookmarks.map((b) => b.key), ["b1", "b2", "b3", "b4", "b5"]);
  assert.deepEqual(t.history.map((h) => [h.key, h.title]), [["h-https://top0.test/", "Top 0"], ["h-https://top1.test/", "top1.test"], ["h-https://top2.test/", "Top 2"], ["h-https://top3.test/", "Top 3"]]);
  // one tile per address: a typed form without the slash, a repeat and an empty URL add none
  const repeats = [{ url: "https://a.test", title: "typed" }, { url: "https://a.test/", title: "A" }, { url: "", title: "blank" },
    { url: "https://top11.test", title: "marked" }, { url: "https://b.test/", title: "B" }];
  assert.deepEqual(speedDialTiles(marks, repeats).history.map((h) => h.url), ["https://a.test", "https://b.test/"]);
  const many = Array.from({ length: 12 }, (_, i) => mark(`m${i}`, `https://m${i}.test/`, `M${i}`));
  assert.deepEqual(speedDialTiles(many, top).history, []);
  assert.equal(speedDialTiles([...many, ...folders], top).bookmarks.length, 12); // never cut
  const CASES: [string, string][] = [["example.com/a/b", "https://example.com/a/b"], ["  ftp://files.test/x ", "ftp://files.test/x"], ["http://x.test", "http://x.test"],
    ["mailto:a@b.test", "https://mailto:a@b.test"], ["", ""], ["   ", ""]];
  for (const [input, want] of CASES) assert.equal(shortcutAddress(input), want, input);
  assert.deepEqual([tileLetter("https://www.example.com/"), tileLetter("github"), tileLetter(""), tileLetter("éclair")], ["W", "G", "?", "É"]);
});

test("today's figures: both answers needed, a failing tracker count is 0, a failing history count shows nothing, asked again when the suspended count changes", async () => {
  useBrowserStore.setState({ tabOrder: ["a", "b"], activeTabId: "a", tabs: { a: tab("a"), b: tab("b", { suspended: true }) } });
  shell({ answers: { history_stats: { value: { visitsToday: 9 } }, blocked_tracker_count: { error: "not ready" } } });
  const shown: TodayStats[] = [];
  const scope = new Scope();
  useNewTabStats(scope, (s) => shown.push(s));
  await settle();
  assert.deepEqual(shown, [{ visitsToday: 9, trackersBlocked: 0, memorySavedMb: 150 }]);
  useBrowserStore.setState((st) => ({ tabs: { ...st.tabs, a: { ...st.tabs.a, title: "renamed" } } })); // no change of the count: no request
  await settle();
  assert.equal(named("history_stats").length, 1);
  shell({ answers: { history_stats: { error: "database is locked" }, blocked_tracker_count: { value: 4 } } });
  useBrowserStore.setState((st) => ({ tabs: { ...st.tabs, a: { ...st.tabs.a, suspended: true } } }));
  await settle();
  assert.deepEqual([named("history_stats").length, named("blocked_tracker_count").length, shown.length], [1, 1, 1]);
  shell({ answers: { history_stats: { value: { visitsToday: 10 } }, blocked_tracker_count: { value: 4 } } });
  useBrowserStore.setState((st) => ({ tabs: { ...st.tabs, b: { ...st.tabs.b, suspended: false } } }));
  await settle();
  assert.deepEqual(shown.at(-1), { visitsToday: 10, trackersBlocked: 4, memorySavedMb: 150 });
  scope.dispose();
  useBrowserStore.setState((st) => ({ tabs: { ...st.tabs, b: { ...st.tabs.b, suspended: true } } }));
  await settle();
  assert.equal(shown.length, 2); // gone with its page
  double.uninstall();
});
