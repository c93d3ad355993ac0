import { double, named, settle, shell, storage } from "../state/env";
import assert from "node:assert/strict";
import { beforeEach, test } from "node:test";
import { useBookmarksStore } from "../../src/state/bookmarks";
import { useBrowserStore } from "../../src/state/browser";
import { useReaderStore } from "../../src/state/reader";
import { useUiStore } from "../../src/state/ui";
import { Scope } from "../../src/ui/dom";
import { useEscapeToClose } from "../../src/ui/escape";
import { EMPTY_ARTICLE } from "../../src/pageTools";
import { springCurve } from "../../src/ui/motion";

const B = () => useBookmarksStore.getState();

beforeEach(() => {
  double.uninstall();
  storage.clear();
  useBookmarksStore.setState({ loaded: false, items: [], byUrl: {} });
  useUiStore.setState({ overlayCount: 0 });
  useReaderStore.setState({ open: false, loading: false, article: null, sourceUrl: null });
});

const row = (id: string, parentId: string | null, url: string | null, idx = 0) => ({ id, parentId, idx, url, title: id, favicon: null, createdAt: 1 });

test("bookmarks: load indexes URLs with the later item winning; a failing load stays unloaded", async () => {
  shell({ answers: { bookmarks_all: { value: [row("a", null, "https://x.test/"), row("f", null, null), row("b", "f", "https://x.test/")] } } });
  await B().load();
  assert.equal(B().loaded, true);
  assert.deepEqual({ ...B().byUrl }, { "https://x.test/": "b" });
  assert.equal(B().isBookmarked("https://x.test/"), true);
  assert.equal(B().isBookmarked("https://x.test"), false);
  assert.equal(B().isBookmarked("constructor"), false);
  useBookmarksStore.setState({ loaded: false, items: [], byUrl: {} });
  shell({ answers: { bookmarks_all: { error: "database is locked" } } });
  await assert.rejects(B().load(), /database is locked/);
  assert.equal(B().loaded, false);
  double.uninstall();
  await B().load();
  assert.equal(B().loaded, true);
  assert.deepEqual(B().items, []);
});

test("bookmarks: adds count local siblings, empty titles take the URL, the put omits the time", async () => {
  shell();
  const folder = await B().addFolder("Reading");
  assert.match(folder, /^bm-[0-9a-f-]{36}$/);
  await Promise.all([B().addBookmark("https://a.test/", "", null, folder), B().addBookmark("https://a.test/", "A again", "https://a.test/i.png", folder)]);
  const [, first, second] = B().items;
  assert.deepEqual([first.idx, second.idx], [0, 1]);
  assert.equal(first.title, "https://a.test/");
  assert.equal(B().byUrl["https://a.test/"], second.id);
  const puts = named("bookmark_put").map((c) => c.args!);
  assert.deepEqual(Object.keys(puts[1]), ["id", "parentId", "idx", "url", "title", "favicon"]);
  assert.deepEqual(puts[0], { id: folder, parentId: null, idx: 0, url: null, title: "Reading", favicon: null });
  await B().rename(second.id, "Renamed");
  assert.deepEqual(named("bookmark_put").at(-1)!.args, { id: second.id, parentId: folder, idx: 1, url: "https://a.test/", title: "Renamed", favicon: "https://a.test/i.png" });
  await B().rename("missing", "x");
  assert.equal(named("bookmark_put").length, 4);
});

test("bookmarks: removing a folder removes its whole subtree; a failing delete keeps the local change", async () => {
  shell({ answers: { bookmark_delete: { error: "disk full" } } });
  useBookmarksStore.setState({
    items: [row("top", null, null), row("sub", "top", null), row("leaf", "sub", "https://deep.test/"), row("kid", "top", "https://kid.test/"), row("other", null, "https://other.test/")],
    byUrl: { "https://deep.test/": "leaf", "https://kid.test/": "kid", "https://other.test/": "other" },
  });
  await assert.rejects(B().removeBookmark("top"), /disk full/);
  assert.deepEqual(B().items.map((i) => i.id), ["other"]);
  assert.deepEqual({ ...B().byUrl }, { "https://other.test/": "other" });
  assert.deepEqual(named("bookmark_delete").map((c) => c.args), [{ id: "top" }]);
  await B().removeByUrl("https://nowhere.test/");
  assert.equal(named("bookmark_delete").length, 1);
});

test("reader: only with an active webview tab in the shell; failures give the empty article", async () => {
  const tab = (id: string, url: string, hasWebview: boolean) => ({ id, url, title: "", loading: false, pinned: false, muted: false, groupId: null, suspended: false,
    incognito: false, hasWebview, lastActiveAt: 0, zoom: 1, createdAt: 0 });
  useBrowserStore.setState({ tabs: { i: tab("i", "tolvar://newtab", false), w: tab("w", "https://w.test/", true) }, tabOrder: ["i", "w"], activeTabId: "i" });
  shell();
  await useReaderStore.getState().toggle();
  assert.equal(useReaderStore.getState().open, false);
  useBrowserStore.setState({ activeTabId: "w" });
  double.uninstall();
  await useReaderStore.getState().toggle();
  assert.equal(useReaderStore.getState().open, false);
  shell({ answers: { eval_in_tab_with_result: { error: "timed out evaluating in tab" } } });
  await useReaderStore.getState().toggle();
  assert.deepEqual(useReaderStore.getState(), { ...useReaderStore.getState(), open: true, loading: false, article: EMPTY_ARTICLE, sourceUrl: "https://w.test/" });
  assert.equal(useUiStore.getState().overlayCount, 1);
  await useReaderStore.getState().toggle();
  assert.equal(useReaderStore.getState().open, false);
  assert.equal(useUiStore.getState().overlayCount, 0);
  useReaderStore.getState().close();
  assert.equal(useUiStore.getState().overlayCount, 0);
});

test("reader: never over an internal page that kept the webview of the page it left", async () => {
  const tab = (id: string, url: string) => ({ id, url, title: "", loading: false, pinned: false, muted: false, groupId: null, suspended: false,
    incognito: false, hasWebview: true, lastActiveAt: 0, zoom: 1, createdAt: 0 });
  useBrowserStore.setState({ tabs: { e: tab("e", "tolvar://engine-view?u=https%3A%2F%2Fe.test%2F"), w: tab("w", "https://w.test/") }, tabOrder: ["e", "w"], activeTabId: "e" });
  shell({ answers: { eval_in_tab_with_result: { error: "no article" } } });
  await useReaderStore.getState().toggle();
  assert.deepEqual([useReaderStore.getState().open, useUiStore.getState().overlayCount, named("eval_in_tab_with_result").length], [false, 0, 0]);
  useBrowserStore.setState({ activeTabId: "w" });
  await useReaderStore.getState().toggle();
  assert.deepEqual([useReaderStore.getState().open, useUiStore.getState().overlayCount], [true, 1]);
  useReaderStore.getState().close();
});

test("escape-to-close: every capture paired with one release, also when the action changes", async () => {
  shell();
  const scope = new Scope();
  let closed = 0;
  const hook = useEscapeToClose(scope, () => closed++);
  for (let i = 0; i < 3; i++) {
    hook.update(true);
    hook.update(true);
    hook.update(false);
  }
  hook.update(true);
  hook.update(true, () => (closed += 10));
  window.dispatchEvent(new Event("tolvar:escape"));
  assert.equal(closed, 10);
  const other = new Scope();
  let otherClosed = 0;
  useEscapeToClose(other, () => otherClosed++, true);
  const key = Object.assign(new Event("keydown", { cancelable: true }), { key: "Escape" });
  window.dispatchEvent(key);
  assert.equal(key.defaultPrevented, true);
  assert.deepEqual([closed, otherClosed], [20, 1]); // one press closes every open user
  scope.dispose();
  other.dispose();
  window.dispatchEvent(new Event("tolvar:escape"));
  assert.deepEqual([closed, otherClosed], [20, 1]);
  await settle();
  const flags = named("escape_capture").map((c) => c.args!.active);
  assert.equal(flags.filter((f) => f === true).length, flags.filter((f) => f === false).length);
  assert.equal(flags.filter((f) => f === true).length, 6);
});

test("spring offsets start at 1, settle at 0, and overshoot only when lightly damped", () => {
  const stiff = springCurve(500, 40);
  const loose = springCurve(300, 8);
  for (const curve of [stiff, loose]) {
    assert.equal(curve[0], 1);
    assert.equal(curve.at(-1), 0);
    assert.ok(curve.length < 601);
  }
  assert.equal(Math.min(...stiff) >= -0.05, true);
  assert.ok(Math.min(...loose) < -0.2);
});
