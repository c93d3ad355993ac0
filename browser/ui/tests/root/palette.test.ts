import { double, named, settle, shell, storage } from "../state/env";
import assert from "node:assert/strict";
import { beforeEach, mock, test } from "node:test";
import { paletteActions, searchPalette } from "../../src/palette";
import { useBookmarksStore } from "../../src/state/bookmarks";
import { useBrowserStore } from "../../src/state/browser";
import { DEFAULT_SETTINGS, useSettingsStore } from "../../src/state/settings";
import { useUiStore } from "../../src/state/ui";

const S = () => useBrowserStore.getState();
const INITIAL = {
  tabs: {}, tabOrder: [], groups: {}, activeTabId: null, contentRect: null, splitTabId: null,
  extraPaneIds: [], splitRatio: 0.5, closedTabs: [], restorableWindows: 0,
};
const mark = (id: string, url: string | null, title = id) => ({ id, parentId: null, idx: 0, url, title, favicon: null, createdAt: 1 });

beforeEach(() => {
  double.uninstall();
  storage.clear();
  useBrowserStore.setState(INITIAL);
  useBookmarksStore.setState({ items: [], byUrl: {} });
  useSettingsStore.setState({ settings: { ...DEFAULT_SETTINGS } });
  useUiStore.setState({ verticalTabs: false, bookmarksSidebarOpen: false, isDark: false });
});

const always = () => true;
const ids = (list: { id: string }[] | null) => (list ?? []).map((e) => e.id);

test("empty query: five other tabs, the fixed entries, three bookmarks, nothing remote", async () => {
  shell();
  const tabs = Array.from({ length: 7 }, (_, i) => S().openTab({ url: `https://t${i}.test/`, activate: i === 0 }));
  useBookmarksStore.setState({ items: [mark("f", null), mark("a", "https://a.test/"), mark("b", "https://b.test/"), mark("c", "https://c.test/"), mark("d", "https://d.test/")] });
  const list = await searchPalette("  ", always);
  const fixed = paletteActions().map((e) => e.id);
  assert.deepEqual(ids(list), [...tabs.slice(1, 6).map((t) => `tab-${t}`), ...fixed, "bm-a", "bm-b", "bm-c"]);
  assert.equal(fixed.includes("engine"), false);
  assert.equal(named("rewind_search").length + named("history_search").length, 0);
  useSettingsStore.setState({ settings: { ...DEFAULT_SETTINGS, developerMode: true } });
  assert.deepEqual(paletteActions().slice(-2).map((e) => e.title), ["Engine playground", "Settings"]);
});

test("titles follow the state: vertical tabs, sidebar, theme", async () => {
  assert.deepEqual(ids(await searchPalette("vertical", always)), ["vertical-tabs"]);
  useUiStore.setState({ verticalTabs: true, bookmarksSidebarOpen: true, isDark: true });
  assert.deepEqual(ids(await searchPalette("vertical", always)), []);
  const titles = paletteActions().map((e) => e.title);
  for (const t of ["Switch to horizontal tabs", "Hide bookmarks sidebar", "Switch to light mode", "Rewind: search pages you\u2019ve read"]) assert.ok(titles.includes(t), t);
});

test("seen hosts: reading rows skip hosts of tabs and bookmarks and each other; history adds none", async () => {
  shell({
    answers: {
      rewind_search: { value: [
        { url: "https://tab.test/deep", title: "Deep", snippet: "x" },
        { url: "https://read.test/1", title: "", snippet: "  many\n\n spaced \t words " + "y".repeat(100) },
        { url: "https://read.test/2", title: "Second" },
        { url: "https://fresh.test/", title: "Fresh", snippet: "" },
      ] },
      history_search: { value: [
        { url: "https://read.test/3", title: "Seen" },
        { url: "https://hist.test/a", title: "A" },
        { url: "https://hist.test/b", title: "" },
        { url: "https://mark.test/z", title: "Z" },
      ] },
    },
  });
  S().openTab({ url: "about:blank", activate: true });
  S().openTab({ url: "https://tab.test/", activate: false });
  useBookmarksStore.setState({ items: [mark("m", "https://mark.test/", "Tagged")] });
  const list = (await searchPalette("T", always))!;
  const remote = list.filter((e) => e.section === "Your reading" || e.section === "History");
  assert.deepEqual(remote.map((e) => [e.id, e.title, e.subtitle]), [
    ["rw-https://read.test/1", "https://read.test/1", ("many spaced words " + "y".repeat(100)).slice(0, 80)],
    ["rw-https://fresh.test/", "Fresh", "fresh.test"],
    ["h-https://hist.test/a", "A", "hist.test"],
    ["h-https://hist.test/b", "https://hist.test/b", "hist.test"],
  ]);
  assert.deepEqual(named("rewind_search")[0].args, { query: "t", limit: 4 });
  assert.deepEqual(named("history_search")[0].args, { query: "t", limit: 4 });
});

test("a search overtaken while waiting for the shell publishes nothing; failures add nothing", async () => {
  shell({ answers: { rewind_search: [{ match: { query: "ab" }, value: [], delay: 50 }, { error: "index busy" }], history_search: { error: "locked" } } });
  mock.timers.enable({ apis: ["setTimeout"] });
  try {
    let latest = 1;
    const first = searchPalette("ab", () => latest === 1);
    latest = 2;
    const second = await searchPalette("abc", () => latest === 2);
    mock.timers.tick(50);
    assert.equal(await first, null);
    assert.ok(second !== null);
    assert.equal(second!.some((e) => e.section === "Your reading" || e.section === "History"), false);
  } finally {
    mock.timers.reset();
  }
});

test("rewind opens history and sends its event 150 ms later", async () => {
  mock.timers.enable({ apis: ["setTimeout"] });
  const seen: string[] = [];
  const listener = () => seen.push(S().tabs[S().activeTabId!].url);
  window.addEventListener("tolvar:open-rewind", listener);
  try {
    paletteActions().find((e) => e.id === "rewind")!.run();
    assert.equal(S().tabs[S().activeTabId!].url, "tolvar://history");
    mock.timers.tick(149);
    assert.deepEqual(seen, []);
    mock.timers.tick(1);
    assert.deepEqual(seen, ["tolvar://history"]);
  } finally {
    window.removeEventListener("tolvar:open-rewind", listener);
    mock.timers.reset();
  }
  await settle();
});
