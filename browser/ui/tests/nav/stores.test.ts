// The update offer and the news store against the bridge double under node.
import { double, named, quietErrors, settle, shell, storage } from "../state/env";
import assert from "node:assert/strict";
import { beforeEach, test } from "node:test";
import { useBrowserStore } from "../../src/state/browser";
import { DEFAULT_FEEDS, useNewsStore, type FeedItem } from "../../src/state/news";
import { UPDATE_CHECK_INTERVAL_MS, useUpdateStore } from "../../src/state/update";

const OFFER = { version: "0.1.191", notes: "Faster tabs", url: "https://tolvar.test/download", macos: "", windows: "" };

const resetUpdate = () =>
  useUpdateStore.setState({ available: null, checking: false, checked: false, phase: "idle", progress: null, error: null });

beforeEach(() => {
  storage.clear();
  resetUpdate();
  useBrowserStore.setState({ tabs: {}, tabOrder: [], activeTabId: null });
});

test("update check: versions offered, equal version is up to date, dismissed versions only when forced", async () => {
  const CASES: [string, boolean][] = [["0.1.191", true], ["0.2", true], ["1.0.0", true], ["0.1.190.1", true], ["0.1.190", false], ["0.1.19", false], ["0.1.190.0", false]];
  for (const [version, offered] of CASES) {
    storage.clear();
    resetUpdate();
    shell({ answers: { check_browser_update: { value: { ...OFFER, version } } } });
    await useUpdateStore.getState().check();
    assert.equal(useUpdateStore.getState().available?.version ?? null, offered ? version : null, version);
    assert.equal(useUpdateStore.getState().checked, true);
  }
  // dismissed 0.1.191: not offered at start-up, offered when forced, a later version offered at start-up
  storage.clear();
  resetUpdate();
  shell({ answers: { check_browser_update: { value: OFFER } } });
  await useUpdateStore.getState().check();
  useUpdateStore.getState().dismiss();
  assert.equal(storage.getItem("tolvar-update-dismissed"), "0.1.191");
  assert.equal(useUpdateStore.getState().available, null);
  storage.removeItem("tolvar-update-last-check");
  await useUpdateStore.getState().check();
  assert.equal(useUpdateStore.getState().available, null);
  await useUpdateStore.getState().check(true);
  assert.equal(useUpdateStore.getState().available?.version, "0.1.191");
  storage.removeItem("tolvar-update-last-check");
  shell({ answers: { check_browser_update: { value: { ...OFFER, version: "0.1.192" } } } });
  await useUpdateStore.getState().check();
  assert.equal(useUpdateStore.getState().available?.version, "0.1.192");
});

test("update check: once per 24 hours from the last success; a failure consumes nothing; no shell, no request", async () => {
  const calls = shell({ answers: { check_browser_update: { value: OFFER } } });
  storage.setItem("tolvar-update-last-check", String(Date.now() - UPDATE_CHECK_INTERVAL_MS + 60_000));
  await useUpdateStore.getState().check();
  assert.equal(named("check_browser_update").length, 0);
  storage.setItem("tolvar-update-last-check", String(Date.now() - UPDATE_CHECK_INTERVAL_MS - 1));
  await useUpdateStore.getState().check();
  assert.equal(named("check_browser_update").length, 1);
  const stamp = Number(storage.getItem("tolvar-update-last-check"));
  assert.ok(Date.now() - stamp < 1000);
  calls.length = 0;
  // a failing check: logged, time and offer unchanged, the next start asks again
  storage.setItem("tolvar-update-last-check", "5");
  shell({ answers: { check_browser_update: { error: "connection refused" } } });
  const { logged } = await quietErrors(() => useUpdateStore.getState().check());
  assert.equal(logged[0], "update check failed connection refused");
  assert.equal(storage.getItem("tolvar-update-last-check"), "5");
  assert.equal(useUpdateStore.getState().available?.version, "0.1.191");
  assert.equal(useUpdateStore.getState().checking, false);
  await quietErrors(() => useUpdateStore.getState().check());
  assert.equal(named("check_browser_update").length, 2);
  // an answer without a version is a failed check too
  shell({ answers: { check_browser_update: { value: null } } });
  await quietErrors(() => useUpdateStore.getState().check());
  assert.equal(storage.getItem("tolvar-update-last-check"), "5");
  double.uninstall();
  resetUpdate();
  storage.clear();
  await useUpdateStore.getState().check(true);
  assert.equal(useUpdateStore.getState().checked, false);
});

test("update install: phases and progress from the updater's events, relaunch; no content length; fallback tab", async () => {
  const progress: [string, number | null][] = [];
  const calls = shell({ answers: { "plugin:updater|check": { value: { rid: 7, version: "0.1.191" } }, "plugin:updater|download_and_install": { value: null, delay: 0 } } });
  useUpdateStore.setState({ available: OFFER });
  const stop = useUpdateStore.subscribe((s) => progress.push([s.phase, s.progress]));
  // the double answers download_and_install at once: drive the events from inside the call
  const original = (globalThis as Record<string, any>).__TOLVAR__.invoke;
  const fire = (events: unknown[]) => {
    (globalThis as Record<string, any>).__TOLVAR__.invoke = (cmd: string, args: unknown) => {
      if (cmd === "plugin:updater|download_and_install") for (const e of events) double.fire("updater-progress", e);
      return original(cmd, args);
    };
  };
  fire([{ event: "Started", data: { contentLength: 200 } }, { event: "Progress", data: { chunkLength: 50 } }, { event: "Progress", data: { chunkLength: 250 } }, { event: "Finished" }]);
  await useUpdateStore.getState().install();
  stop();
  assert.deepEqual(progress, [["checking", null], ["downloading", null], ["downloading", 0], ["downloading", 0.25], ["downloading", 1], ["installing", 1]]);
  assert.deepEqual(calls.filter((c) => c.cmd?.startsWith("plugin:")).map((c) => c.cmd), ["plugin:updater|check", "plugin:updater|download_and_install", "plugin:process|restart"]);
  assert.deepEqual(calls.find((c) => c.cmd === "plugin:updater|download_and_install")!.args, { rid: 7, onEvent: "updater-progress" });
  assert.equal(useUpdateStore.getState().available?.version, "0.1.191"); // installing does not clear the offer

  // without a content length: no share until the end
  resetUpdate();
  useUpdateStore.setState({ available: OFFER });
  const seen: (number | null)[] = [];
  const stop2 = useUpdateStore.subscribe((s) => seen.push(s.progress));
  fire([{ event: "Started", data: { contentLength: null } }, { event: "Progress", data: { chunkLength: 50 } }, { event: "Finished" }]);
  await useUpdateStore.getState().install();
  stop2();
  assert.deepEqual(seen, [null, null, null, null, 1]);
});

test("update install: no update from the plugin or a failure opens the download page; only web addresses open", async () => {
  const CASES: [Record<string, unknown>, string, string | null][] = [
    [{ value: null }, "idle", null],
    [{ error: "signature mismatch" }, "error", "signature mismatch"],
  ];
  for (const [answer, phase, error] of CASES) {
    resetUpdate();
    useBrowserStore.setState({ tabs: {}, tabOrder: [], activeTabId: null });
    shell({ answers: { "plugin:updater|check": answer } });
    useUpdateStore.setState({ available: OFFER });
    const { logged } = await quietErrors(() => useUpdateStore.getState().install());
    assert.equal(useUpdateStore.getState().phase, phase);
    assert.equal(useUpdateStore.getState().error, error);
    assert.equal(useUpdateStore.getState().available?.version, "0.1.191"); // the pill offers it again
    const urls = useBrowserStore.getState().tabOrder.map((id) => useBrowserStore.getState().tabs[id].url);
    assert.deepEqual(urls, ["https://tolvar.test/download"]);
    if (error) assert.equal(logged[0], "self-update failed, falling back to download page signature mismatch");
  }
  for (const url of ["javascript:alert(1)", "tolvar://settings", "file:///etc/passwd", " data:text/html,x"]) {
    resetUpdate();
    useBrowserStore.setState({ tabs: {}, tabOrder: [], activeTabId: null });
    shell({ answers: { "plugin:updater|check": { value: null } } });
    useUpdateStore.setState({ available: { ...OFFER, url } });
    await useUpdateStore.getState().install();
    assert.deepEqual(useBrowserStore.getState().tabOrder, [], url);
  }
  // busy: a second install does nothing; no offer: nothing
  resetUpdate();
  const calls = shell({});
  useUpdateStore.setState({ available: OFFER, phase: "downloading" });
  await useUpdateStore.getState().install();
  useUpdateStore.setState({ available: null, phase: "idle" });
  await useUpdateStore.getState().install();
  assert.equal(calls.length, 0);
});

const item = (n: number, published: number | null = null): FeedItem => ({ title: `Story ${n}`, url: `https://news.test/${n}`, summary: null, image: null, source: "News", published });
const resetNews = () =>
  useNewsStore.setState({ loaded: false, loading: false, items: [], feeds: DEFAULT_FEEDS.map((f) => ({ ...f })), lastFetched: null, error: null });

test("news init: stored feeds and cache; fresh cache makes no fetch, stale or empty does", async () => {
  const now = Date.now();
  const CASES: [number, FeedItem[], number][] = [
    [5, [item(1)], 0],
    [25, [item(1)], 1],
    [5, [], 1],
  ];
  for (const [minutes, items, fetches] of CASES) {
    resetNews();
    shell({
      answers: {
        setting_get: [
          { match: { key: "news-feeds" }, value: JSON.stringify([{ url: "https://a.test/feed", name: "A" }]) },
          { match: { key: "news-cache" }, value: JSON.stringify({ at: now - minutes * 60_000, items }) },
        ],
        fetch_feeds: { value: [item(9)] },
      },
    });
    await useNewsStore.getState().init();
    assert.equal(named("fetch_feeds").length, fetches, `${minutes} min, ${items.length} items`);
    assert.deepEqual(useNewsStore.getState().feeds, [{ url: "https://a.test/feed", name: "A" }]);
    if (fetches) assert.deepEqual(named("fetch_feeds")[0].args, { urls: ["https://a.test/feed"] });
    assert.equal(useNewsStore.getState().loaded, true);
    // a second init does nothing
    await useNewsStore.getState().init();
    assert.equal(named("fetch_feeds").length, fetches);
  }
  // unreadable values: defaults
  for (const bad of ["{nope", '"text"', "42"]) {
    resetNews();
    shell({ answers: { setting_get: { match: { key: "news-feeds" }, value: bad }, fetch_feeds: { value: [] } } });
    await useNewsStore.getState().init();
    assert.deepEqual(useNewsStore.getState().feeds.map((f) => f.name), ["Hacker News", "The Verge", "Ars Technica", "404 Media", "BBC World", "Quanta"]);
  }
  assert.equal(DEFAULT_FEEDS.every((f) => f.url.startsWith("https://")), true);
});

test("news refresh: cache of 60, a failure keeps the headlines, feed edits store and force a fetch", async () => {
  resetNews();
  const many = Array.from({ length: 75 }, (_, i) => item(i));
  const calls = shell({ answers: { fetch_feeds: [{ value: many }] } });
  await useNewsStore.getState().refresh();
  const cache = JSON.parse(String(named("setting_set")[0].args!.value));
  assert.equal(named("setting_set")[0].args!.key, "news-cache");
  assert.equal(cache.items.length, 60);
  assert.equal(cache.at, useNewsStore.getState().lastFetched);
  assert.equal(useNewsStore.getState().items.length, 75);
  const at = useNewsStore.getState().lastFetched;
  shell({ answers: { fetch_feeds: { error: "offline" }, setting_set: { error: "disk full" } } });
  await useNewsStore.getState().refresh(true);
  assert.deepEqual([useNewsStore.getState().items.length, useNewsStore.getState().lastFetched, useNewsStore.getState().error, useNewsStore.getState().loading], [75, at, "offline", false]);
  // a known URL changes nothing; a new one is stored and fetched at once, named by its URL when unnamed
  shell({ answers: { fetch_feeds: { value: [item(1)] } } });
  await useNewsStore.getState().addFeed(DEFAULT_FEEDS[2].url, "Again");
  assert.equal(double.calls.length, 0);
  await useNewsStore.getState().addFeed("https://new.test/rss");
  assert.deepEqual(double.calls.map((c) => c.cmd), ["setting_set", "fetch_feeds", "setting_set"]);
  assert.equal(double.calls[0].args!.key, "news-feeds");
  assert.deepEqual(JSON.parse(String(double.calls[0].args!.value)).at(-1), { url: "https://new.test/rss", name: "https://new.test/rss" });
  await useNewsStore.getState().removeFeed("https://new.test/rss");
  assert.equal(useNewsStore.getState().feeds.length, 6);
  assert.equal(named("fetch_feeds").length, 2);
  // while loading a refresh does nothing
  useNewsStore.setState({ loading: true });
  await useNewsStore.getState().refresh(true);
  assert.equal(named("fetch_feeds").length, 2);
  void calls;
  void settle;
});

test("news without the shell: loaded, no request", async () => {
  resetNews();
  double.uninstall();
  await useNewsStore.getState().init();
  assert.deepEqual([useNewsStore.getState().loaded, useNewsStore.getState().items.length], [true, 0]);
});
