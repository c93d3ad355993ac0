import { double, named, quietErrors, rootClasses, settle, setSystemDark, shell, storage } from "./env";
import assert from "node:assert/strict";
import { beforeEach, mock, test } from "node:test";
import { isNewerVersion, UI_VERSION } from "../../src/version";
import { usePermissionsStore } from "../../src/state/permissions";
import { useResearchStore } from "../../src/state/research";
import { DEFAULT_SETTINGS, useSettingsStore } from "../../src/state/settings";
import { initTheme, useUiStore } from "../../src/state/ui";
import { useDownloadsStore } from "../../src/state/downloads";
import { PRIVACY_SEED, bumpStatCounter, privacyConfig, reportStatsDaily, statCounters } from "../../src/state/privacy";
import { useBrowserStore } from "../../src/state/browser";

beforeEach(() => {
  storage.clear();
  useSettingsStore.setState({ settings: { ...DEFAULT_SETTINGS }, loaded: false });
});

test("isNewerVersion", () => {
  const CASES: [string, string, boolean][] = [
    ["0.1.190", "0.1.19", true],
    ["0.1.19", "0.1.190", false],
    ["0.2", "0.1.999", true],
    ["1.0", "1", false],
    ["1", "1.0", false],
    ["1.0.0-beta", "1.0.0", false],
    ["1.0.1-beta", "1.0.0", true],
    ["v2", "1", false], // no leading digits reads as 0
    ["", "0", false],
    [UI_VERSION, "0.1.189", true],
  ];
  for (const [a, b, want] of CASES) assert.equal(isNewerVersion(a, b), want, `${a} vs ${b}`);
});

test("permissions: load, set, clear and the injected policy", async () => {
  const calls = shell({ answers: { setting_get: { value: '{"https://a.test":{"camera":"grant","mic":"ask"}}' } } });
  useBrowserStore.setState({ tabs: {}, tabOrder: [] });
  const p = usePermissionsStore.getState();
  await p.load();
  assert.equal(usePermissionsStore.getState().loaded, true);
  assert.deepEqual(usePermissionsStore.getState().policyForInjection(), { "https://a.test": { camera: "grant" } });
  await usePermissionsStore.getState().set("https://a.test", "camera", "ask");
  assert.deepEqual(usePermissionsStore.getState().policyForInjection(), {});
  await usePermissionsStore.getState().set("https://b.test", "geo", "block");
  await usePermissionsStore.getState().clearOrigin("https://a.test");
  const saves = calls.filter((c) => c.cmd === "setting_set").map((c) => JSON.parse(String(c.args!.value)));
  assert.deepEqual(saves.at(-1), { "https://b.test": { geo: "block" } });
  assert.equal(calls.filter((c) => c.cmd === "setting_set").every((c) => c.args!.key === "site-permissions"), true);
});

test("permissions: a failing or unparsable load still ends loaded and empty", async () => {
  for (const answer of [{ error: "database is locked" }, { value: "{not json" }, { value: null }]) {
    shell({ answers: { setting_get: answer } });
    usePermissionsStore.setState({ loaded: false, byOrigin: {} });
    await quietErrors(() => usePermissionsStore.getState().load());
    assert.equal(usePermissionsStore.getState().loaded, true);
    assert.deepEqual(usePermissionsStore.getState().byOrigin, {});
  }
});

test("research: load drops a vanished active project; nothing is recorded without one", async () => {
  const project = { id: "proj-1", name: "P", color: "rose", description: "", createdAt: 1, pageCount: 0, clipCount: 0 };
  const calls = shell({ answers: { research_list_projects: { value: [project] } } });
  useResearchStore.getState().setActive("proj-gone");
  await useResearchStore.getState().load();
  assert.equal(useResearchStore.getState().activeProjectId, null);
  assert.equal(storage.getItem("tolvar-research-active"), null);
  calls.length = 0;
  await useResearchStore.getState().capture("https://a.test/x", "X");
  await useResearchStore.getState().bumpDwell("https://a.test/x", 5000);
  await useResearchStore.getState().addClipping("https://a.test/x", "X", "text");
  assert.deepEqual(calls, []);

  useResearchStore.getState().setActive("proj-1");
  assert.equal(storage.getItem("tolvar-research-active"), "proj-1");
  await useResearchStore.getState().capture("https://a.test:8080/x", "X");
  await useResearchStore.getState().capture("not a url", "Y");
  await useResearchStore.getState().bumpDwell("https://a.test/x", 0);
  await useResearchStore.getState().addClipping("https://a.test/x", "X", "text");
  assert.deepEqual(calls[0].args, { projectId: "proj-1", url: "https://a.test:8080/x", title: "X", domain: "a.test:8080", favicon: null });
  assert.equal(calls[1].args!.domain, "not a url");
  assert.equal(calls[2].cmd, "research_add_clipping");
  assert.match(String(calls[2].args!.id), /^clip-[0-9a-f-]{36}$/);
  assert.equal(calls[2].args!.note, "");
  assert.equal(calls[3].cmd, "research_list_projects");
});

test("research: capture and dwell errors are dropped, a failing load ends loaded", async () => {
  shell({ answers: { research_capture: { error: "x" }, research_bump_dwell: { error: "y" }, research_list_projects: { error: "z" } } });
  useResearchStore.setState({ activeProjectId: "proj-1", loaded: false });
  await useResearchStore.getState().capture("https://a.test/", "A");
  await useResearchStore.getState().bumpDwell("https://a.test/", 10);
  const { logged } = await quietErrors(() => useResearchStore.getState().load());
  assert.equal(useResearchStore.getState().loaded, true);
  assert.match(logged[0], /^research load failed/);
});

test("settings: stored values over defaults, unknown keys kept and written back", async () => {
  const calls = shell({ answers: { setting_get: { value: '{"httpsOnly":false,"futureKey":[1]}' } } });
  await useSettingsStore.getState().load();
  const s = useSettingsStore.getState();
  assert.equal(s.loaded, true);
  assert.equal(s.settings.searchEngine, "brave");
  assert.equal(s.settings.httpsOnly, false);
  assert.deepEqual(named("set_doh_resolver")[0].args, { url: "https://dns.quad9.net/dns-query" });
  await useSettingsStore.getState().update("shareStats", true);
  const saved = JSON.parse(String(named("setting_set")[0].args!.value));
  assert.deepEqual(Object.keys(saved), [...Object.keys(DEFAULT_SETTINGS), "futureKey"]);
  assert.deepEqual(saved.futureKey, [1]);
  assert.equal(calls.some((c) => c.cmd === "setting_set" && c.args!.key === "browser-settings"), true);
});

test("settings: a failing load keeps the defaults and still ends loaded", async () => {
  for (const answer of [{ error: "database is locked" }, { value: "[]" }, { value: "nope" }]) {
    shell({ answers: { setting_get: answer } });
    useSettingsStore.setState({ settings: { ...DEFAULT_SETTINGS }, loaded: false });
    const { logged } = await quietErrors(() => useSettingsStore.getState().load());
    assert.equal(useSettingsStore.getState().loaded, true);
    assert.deepEqual(useSettingsStore.getState().settings, DEFAULT_SETTINGS);
    assert.match(logged[0], /^settings load failed/);
  }
});

test("settings: side effects by key", async () => {
  const CASES: [string, unknown, string[]][] = [
    ["blockTrackers", false, ["setting_set", "update_tab_privacy", "shields_set_enabled"]],
    ["httpsOnly", false, ["setting_set", "update_tab_privacy"]],
    ["fingerprintResistance", false, ["setting_set", "update_tab_privacy"]],
    ["dohResolver", "https://doh.test/dns-query", ["setting_set", "set_doh_resolver"]],
    ["launchAtStartup", true, ["setting_set", "plugin:autostart|enable"]],
    ["launchAtStartup", false, ["setting_set", "plugin:autostart|disable"]],
    ["homepageUrl", "https://h.test/", ["setting_set"]],
  ];
  for (const [key, value, want] of CASES) {
    const calls = shell();
    useBrowserStore.setState({
      tabs: { t: { id: "t", url: "https://a.test/", hasWebview: true } as never },
      tabOrder: ["t"],
    });
    await useSettingsStore.getState().update(key as never, value as never);
    await settle();
    assert.deepEqual(calls.map((c) => c.cmd), want, key);
  }
  useBrowserStore.setState({ tabs: {}, tabOrder: [] });
});

test("overlays never go below zero; settings and about ignore a repeated value", () => {
  const ui = useUiStore;
  ui.setState({ overlayCount: 0, settingsOpen: false, aboutOpen: false });
  ui.getState().popOverlay();
  assert.equal(ui.getState().overlayCount, 0);
  ui.getState().setSettingsOpen(true);
  ui.getState().setSettingsOpen(true);
  assert.equal(ui.getState().overlayCount, 1);
  ui.getState().setAboutOpen(false);
  assert.equal(ui.getState().overlayCount, 1);
  ui.getState().setSettingsOpen(false);
  ui.getState().setSettingsOpen(false);
  ui.getState().pushOverlay();
  ui.getState().popOverlay();
  ui.getState().popOverlay();
  assert.equal(ui.getState().overlayCount, 0);
});

test("theme: classes, accent icon, window theme and the system preference", async () => {
  mock.timers.enable({ apis: ["setTimeout"] });
  try {
    const calls = shell();
    useUiStore.setState({ themeMode: "system", isDark: false, accent: "indigo" });
    initTheme();
    assert.equal(rootClasses.has("accent-indigo"), true);
    setSystemDark(true);
    assert.equal(rootClasses.has("dark"), true);
    assert.equal(useUiStore.getState().isDark, true);
    useUiStore.getState().setThemeMode("light");
    assert.equal(rootClasses.has("theme-transitioning"), true);
    assert.equal(rootClasses.has("dark"), false);
    setSystemDark(false); // ignored outside "system"
    mock.timers.tick(550);
    assert.equal(rootClasses.has("theme-transitioning"), false);
    useUiStore.getState().setAccent("rose");
    assert.equal(rootClasses.has("accent-indigo"), false);
    assert.equal(rootClasses.has("accent-rose"), true);
    assert.equal(storage.getItem("tolvar-browser-theme"), "light");
    assert.equal(storage.getItem("tolvar-browser-accent"), "rose");
    await settle();
    assert.deepEqual(named("set_accent_icon").at(-1)!.args, { accent: "rose", dark: false });
    assert.deepEqual(
      calls.filter((c) => c.cmd === "plugin:window|set_theme").map((c) => c.args!.value),
      [null, "light"],
    );
    useUiStore.getState().toggleBookmarksSidebar();
    useUiStore.getState().setVerticalTabs(false);
    assert.equal(storage.getItem("tolvar-browser-bookmarks-sidebar"), "true");
    assert.equal(storage.getItem("tolvar-browser-vertical-tabs"), "false");
  } finally {
    mock.timers.reset();
  }
});

test("theme: a window theme the shell refuses is logged, not dropped", async () => {
  mock.timers.enable({ apis: ["setTimeout"] });
  try {
    shell({ answers: { "plugin:window|set_theme": { error: "Command plugin:window|set_theme not allowed" } } });
    const { logged } = await quietErrors(async () => {
      useUiStore.getState().setThemeMode("dark");
      await settle();
    });
    assert.deepEqual(logged, ["window theme not set Command plugin:window|set_theme not allowed"]);
    mock.timers.tick(550);
  } finally {
    mock.timers.reset();
  }
});

test("downloads: per-URL queues, the count never below zero, the six-hour rule", async () => {
  mock.timers.enable({ apis: ["Date"], now: 100_000_000 });
  try {
    const now = Date.now();
    const calls = shell({
      answers: {
        downloads_list: {
          value: [
            { id: "a", url: "u", path: "p", startedAt: now - 21_599_999, finishedAt: null, success: null },
            { id: "b", url: "u", path: "p", startedAt: now - 21_600_000, finishedAt: null, success: null },
            { id: "c", url: "u", path: "p", startedAt: now - 5, finishedAt: now, success: true },
          ],
        },
      },
    });
    const d = useDownloadsStore;
    await d.getState().load();
    assert.deepEqual(d.getState().entries.map((e) => e.inProgress), [true, false, false]);
    d.setState({ entries: [], activeCount: 0 });
    d.getState().handleRequested("https://f.test/x", "/dl/x");
    d.getState().handleRequested("https://f.test/x", "/dl/x(1)");
    const [second, first] = d.getState().entries;
    d.getState().handleFinished("https://f.test/x", "/dl/x-final", true);
    assert.equal(d.getState().entries.find((e) => e.id === first.id)!.inProgress, false);
    assert.equal(d.getState().entries.find((e) => e.id === first.id)!.path, "/dl/x-final");
    assert.equal(d.getState().entries.find((e) => e.id === second.id)!.inProgress, true);
    d.getState().handleFinished("https://f.test/x", "", false);
    d.getState().handleFinished("https://f.test/x", "", false); // nothing queued
    d.getState().handleFinished("https://other.test/", "", false);
    assert.equal(d.getState().activeCount, 0);
    await d.getState().clearFinished();
    assert.deepEqual(d.getState().entries, []);
    await settle();
    const finished = calls.filter((c) => c.cmd === "download_finished").map((c) => c.args!.id);
    assert.deepEqual(finished, [first.id, second.id]);
    assert.match(first.id, /^dl-/);
  } finally {
    mock.timers.reset();
  }
});

test("downloads: a failing list leaves the store not loaded", async () => {
  shell({ answers: { downloads_list: { error: "database is locked" } } });
  useDownloadsStore.setState({ loaded: false });
  await quietErrors(() => useDownloadsStore.getState().load());
  assert.equal(useDownloadsStore.getState().loaded, false);
});

test("privacy record and counters", () => {
  usePermissionsStore.setState({ byOrigin: { "https://a.test": { camera: "block", mic: "ask" } } });
  assert.deepEqual(privacyConfig(), {
    blockTrackers: true,
    fingerprintResistance: true,
    httpsOnly: true,
    permissions: { "https://a.test": { camera: "block" } },
    seed: PRIVACY_SEED,
    testHooks: false,
  });
  assert.ok(PRIVACY_SEED >= 0 && PRIVACY_SEED < 1);
  storage.setItem("tolvar-stat-counters", "garbage");
  assert.deepEqual(statCounters(), { tabsOpened: 0, tabsSuspended: 0 });
  bumpStatCounter("tabsSuspended");
  bumpStatCounter("tabsSuspended");
  assert.deepEqual(JSON.parse(storage.getItem("tolvar-stat-counters")!), { tabsOpened: 0, tabsSuspended: 2 });
});

test("usage report: opt-in, once per day, payload keys in order, os from the platform", async () => {
  mock.timers.enable({ apis: ["Date"], now: 200_000_000 });
  try {
    Object.defineProperty(globalThis, "navigator", { value: { userAgent: "Macintosh Windows" }, configurable: true });
    const calls = shell({ answers: { blocked_tracker_count: { error: "x" } } });
    await reportStatsDaily(); // shareStats off
    assert.deepEqual(calls, []);
    assert.equal(storage.getItem("tolvar-stats-last-report"), null);
    useSettingsStore.setState({ settings: { ...DEFAULT_SETTINGS, shareStats: true } });
    storage.setItem("tolvar-stat-counters", '{"tabsOpened":4,"tabsSuspended":3}');
    storage.setItem("tolvar-stats-last-report", String(Date.now() - 86_400_001));
    useResearchStore.setState({ projects: [{} as never, {} as never] });
    await reportStatsDaily();
    const payload = named("report_browser_stats")[0].args!.payload as Record<string, unknown>;
    assert.deepEqual(Object.keys(payload), ["id", "version", "os", "tabs", "suspended", "trackers", "memSaved", "projects"]);
    assert.deepEqual({ ...payload, id: 0 }, {
      id: 0, version: "0.1.190", os: "linux", tabs: 4, suspended: 3, trackers: 0, memSaved: 450, projects: 2,
    });
    assert.equal(payload.id, storage.getItem("tolvar-install-id"));
    assert.equal(storage.getItem("tolvar-stats-last-report"), String(Date.now()));
    calls.length = 0;
    await reportStatsDaily(); // within 24 h
    assert.deepEqual(calls, []);
  } finally {
    mock.timers.reset();
    double.uninstall();
  }
});
