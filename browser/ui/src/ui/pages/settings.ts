// The settings view: titled sections of rows, each writing one setting through
// its store at once (there is no Save). Shown in the settings drawer and as
// the page "tolvar://settings".
import { escapedHosts, engineMisses, forgetEscapedHost, KEYWORD_PRESETS, SEARCH_ENGINE_NOTES } from "../../address";
import { inShell } from "../../commands";
import { invoke } from "../../platform/shell";
import { useBrowserStore } from "../../state/browser";
import { useNewsStore } from "../../state/news";
import { usePermissionsStore, type Decision } from "../../state/permissions";
import { useSettingsStore, type BrowserSettings } from "../../state/settings";
import { ACCENTS, useUiStore } from "../../state/ui";
import { useUpdateStore } from "../../state/update";
import { UI_VERSION } from "../../version";
import { SITE_NAME } from "../about";
import { BrandLogo } from "../brand";
import { h, icon, watch, type Child, type Scope } from "../dom";
import { pageStagger } from "./common";
import { SettingsRow, SettingsSection, SettingsSelect, ToggleSwitch, type RowIds, type SelectOption } from "./settingsControls";
import { ABOUT_NOTE, addKeyword, CEILING_OPTIONS, customUrlWarns, DECISION_LABELS, DOH_OPTIONS, ENGINE_OPTIONS, nextDecision, PERMISSION_KINDS, SHORTCUTS, SUSPEND_OPTIONS, THEME_OPTIONS } from "./settingsModel";

const settings = () => useSettingsStore.getState().settings;
const update = <K extends keyof BrowserSettings>(key: K, value: BrowserSettings[K]) => void useSettingsStore.getState().update(key, value).catch(() => undefined);

// A switch bound to a boolean setting.
function settingSwitch(scope: Scope, key: keyof BrowserSettings) {
  return (ids: RowIds) => {
    const sw = ToggleSwitch({ checked: !!settings()[key], ids, onChange: (v) => update(key, v as never) });
    watch(scope, useSettingsStore, (s) => !!s.settings[key], (v) => sw.set(v));
    return sw;
  };
}
// A drop-down bound to a numeric or text setting.
function settingSelect(scope: Scope, key: keyof BrowserSettings, options: SelectOption[], numeric: boolean, width?: number) {
  return (ids: RowIds) => {
    const sel = SettingsSelect(scope, { value: String(settings()[key]), options, ids, width, onChange: (v) => update(key, (numeric ? Number(v) : v) as never) });
    watch(scope, useSettingsStore, (s) => String(s.settings[key]), (v) => sel.set(v));
    return sel;
  };
}
// A text field bound to a text setting, stored at every keystroke; `id` ties it to its row's label.
function settingField(scope: Scope, key: "customSearchUrl" | "homepageUrl", placeholder: string, id: string, descId: string | null, onValue?: (v: string) => void): HTMLInputElement {
  const field = h("input", { type: "text", id, class: "text-field", placeholder, value: String(settings()[key] ?? ""),
    "aria-describedby": descId ?? undefined, style: { width: "100%" },
    onInput: (e: Event) => update(key, (e.currentTarget as HTMLInputElement).value) });
  watch(scope, useSettingsStore, (s) => String(s.settings[key] ?? ""), (v) => {
    if (field.value !== v) field.value = v;
    onValue?.(v);
  });
  return field;
}

let fieldCount = 0;

function Sub(text: string): HTMLElement {
  return h("h3", { style: { fontSize: 12, fontWeight: 500, color: "var(--t2)", marginBottom: 6 } }, text);
}

export function KeywordShortcutsEditor(scope: Scope): HTMLElement {
  const mine = h("ul", { class: "kw-list", style: { display: "flex", flexDirection: "column", gap: 4 } });
  watch(scope, useSettingsStore, (s) => s.settings.searchKeywords, (map) => {
    const entries = Object.entries(map ?? {}).sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0));
    mine.replaceChildren(...entries.map(([k, t]) => h("li", { class: "kw-row", style: { display: "flex", alignItems: "center", gap: 10, fontSize: 12 } },
      h("span", { style: { color: "var(--acc)", fontWeight: 500 } }, `@${k}`),
      h("span", { class: "truncate grow", style: { fontFamily: "var(--font-mono)", color: "var(--t3)", fontSize: 11 } }, t),
      h("button", { type: "button", class: "small-btn", "aria-label": `Remove @${k}`, onClick: () => {
        const next = { ...settings().searchKeywords };
        delete next[k];
        update("searchKeywords", next);
      } }, "Remove"))));
  });
  const keyword = h("input", { type: "text", class: "text-field", placeholder: "keyword", "aria-label": "Keyword", style: { width: 110 } });
  const template = h("input", { type: "text", class: "text-field grow", placeholder: "https://search.example.org/search?q=%s", "aria-label": "Search URL for the keyword",
    onKeydown: (e: KeyboardEvent) => {
      if (e.key !== "Enter") return;
      e.preventDefault();
      add();
    } });
  const add = () => {
    const next = addKeyword(settings().searchKeywords ?? {}, keyword.value, template.value);
    if (!next) return;
    update("searchKeywords", next);
    keyword.value = "";
    template.value = "";
  };
  return h("div", { class: "kw-editor", style: { padding: "14px 0", display: "flex", flexDirection: "column", gap: 10 } },
    h("div", null,
      h("div", { style: { fontSize: 13, color: "var(--t1)" } }, "Keyword shortcuts"),
      h("p", { style: { fontSize: 11, color: "var(--t3)", marginTop: 2, lineHeight: 1.45 } },
        "Type @keyword then your query to search a specific site, resolved on this device. Unknown !bangs go through DuckDuckGo, so all 13,000+ bangs work too. Address bar suggestions come only from your own tabs, bookmarks and history; nothing you type is sent anywhere until you press Enter.")),
    h("div", { class: "kw-presets", style: { display: "flex", flexWrap: "wrap", gap: 6 } },
      Object.entries(KEYWORD_PRESETS).map(([k, p]) => h("span", { class: "kbd-chip", title: p.name }, `@${k}`))),
    mine,
    h("div", { style: { display: "flex", alignItems: "center", gap: 6 } },
      h("span", { "aria-hidden": "true", style: { color: "var(--t3)" } }, "@"), keyword, template,
      h("button", { type: "button", class: "small-btn", onClick: add }, "Add")));
}

interface ShieldsState {
  enabled: boolean;
  network_rules: number;
  hiding_rules: number;
  lists: number;
  blocked: number;
  allowed: number;
  recent: { url: string; type: string; rule: string }[];
}

export function FilterListsPanel(scope: Scope): HTMLElement {
  let state: ShieldsState | null = null;
  let updating = false;
  let lines: string[] = [];
  let expanded = false;
  const el = h("div", { class: "filter-lists" });
  const read = () => {
    if (!inShell()) return;
    invoke<ShieldsState>("shields_state").then((s) => {
      if (!scope.alive || !s || typeof s !== "object") return;
      state = s;
      draw();
    }, () => undefined);
  };
  const refresh = () => {
    updating = true;
    lines = [];
    draw();
    invoke<string[]>("shields_refresh").then((r) => (Array.isArray(r) ? r.map(String) : []), (error) => [String(error)]).then((result) => {
      if (!scope.alive) return;
      lines = result;
      updating = false;
      draw();
      read();
    });
  };
  const draw = () => {
    if (!state) return void el.replaceChildren();
    const s = state;
    const n = (v: number) => (Number(v) || 0).toLocaleString();
    el.replaceChildren(h("div", { style: { padding: "14px 0", borderBottom: "1px solid var(--bd2)", display: "flex", flexDirection: "column", gap: 8 } },
      h("div", { style: { display: "flex", alignItems: "center", gap: 12 } },
        h("div", { class: "grow" },
          h("div", { style: { fontSize: 13, color: "var(--t1)" } }, "Filter lists"),
          h("div", { class: "filter-summary", style: { fontSize: 11, color: "var(--t3)", marginTop: 2 } }, !(s.network_rules > 0) ? "Not loaded yet."
            : `${n(s.network_rules)} blocking rules and ${n(s.hiding_rules)} hiding rules across ${n(s.lists)} lists.`)),
        h("button", { type: "button", class: "small-btn", disabled: updating, style: { opacity: updating ? 0.6 : 1 }, onClick: refresh }, updating ? "Updating..." : "Update now")),
      lines.length ? h("div", { class: "filter-status", style: { fontFamily: "var(--font-mono)", fontSize: 10.5, color: "var(--t3)", whiteSpace: "pre-wrap" } }, lines.map((l) => h("div", null, l))) : null,
      s.blocked > 0 ? h("button", { type: "button", class: "blocked-toggle", "aria-expanded": String(expanded), style: { textDecoration: "underline", fontSize: 11.5, color: "var(--t2)", alignSelf: "flex-start" },
        onClick: () => {
          expanded = !expanded;
          draw();
        } }, `${n(s.blocked)} blocked on this page, ${n(s.allowed)} allowed`) : null,
      s.blocked > 0 && expanded ? h("ul", { class: "recent-blocks", style: { maxHeight: 208, overflowY: "auto", display: "flex", flexDirection: "column", gap: 6 } },
        (Array.isArray(s.recent) ? s.recent : []).map((r) => h("li", { style: { fontSize: 11 } },
          h("div", { class: "truncate", style: { color: "var(--t2)" } }, r.url),
          h("div", { style: { color: "var(--t4)", fontFamily: "var(--font-mono)", fontSize: 10 } }, `${r.type} · ${r.rule}`)))) : null,
      h("p", { style: { fontSize: 10.5, color: "var(--t4)" } }, "EasyList and EasyPrivacy, licensed CC BY-SA 3.0. Downloaded on request, never bundled.")));
  };
  read();
  return el;
}

export function EngineFallbackList(): HTMLElement {
  const el = h("div", { class: "engine-fallback" });
  const draw = () => {
    const hosts = escapedHosts();
    if (hosts.length === 0) return void el.replaceChildren();
    const reasons = new Map(engineMisses().map((m) => [m.host, m.reason]));
    el.replaceChildren(h("div", { style: { padding: "12px 0 14px" } },
      Sub("Fell back to the standard renderer"),
      h("ul", { style: { display: "flex", flexDirection: "column", gap: 6 } }, hosts.map((host) => h("li", { style: { display: "flex", alignItems: "center", gap: 10 } },
        h("div", { class: "grow" },
          h("div", { style: { fontFamily: "var(--font-mono)", fontSize: 12, color: "var(--t1)" } }, host),
          reasons.get(host) ? h("div", { class: "muted-line" }, reasons.get(host)) : null),
        h("button", { type: "button", class: "small-btn", title: "Try Tolvar's engine again for this site", onClick: () => {
          forgetEscapedHost(host);
          draw();
        } }, "Retry engine"))))));
  };
  draw();
  return el;
}

export function UpdateCheckButton(scope: Scope): HTMLElement {
  const el = h("div", { class: "update-check", style: { display: "flex", flexDirection: "column", gap: 6, alignItems: "flex-start" } });
  watch(scope, useUpdateStore, (s) => [s.available, s.checking, s.checked, s.phase, s.progress], () => {
    const s = useUpdateStore.getState();
    if (!s.available) {
      el.replaceChildren(
        h("button", { type: "button", class: "small-btn", disabled: s.checking, style: { opacity: s.checking ? 0.6 : 1 }, onClick: () => void s.check(true).catch(() => undefined) },
          s.checking ? "Checking..." : "Check for updates"),
        s.checked ? h("span", { class: "muted-line" }, "You're up to date.") : "");
      return;
    }
    const busy = s.phase === "checking" || s.phase === "downloading" || s.phase === "installing";
    const label = s.phase === "checking" ? "Preparing..."
      : s.phase === "downloading" ? (s.progress !== null ? `Downloading ${Math.round(s.progress * 100)}%` : "Downloading...")
      : s.phase === "installing" ? "Installing..." : `Update to ${s.available.version}`;
    el.replaceChildren(
      h("button", { type: "button", class: "pill-btn", disabled: busy, style: { background: "var(--acc)", color: "#fff", opacity: busy ? 0.8 : 1 },
        onClick: () => void s.install().catch(() => undefined) }, label),
      s.available.notes ? h("p", { class: "muted-line", style: { whiteSpace: "pre-wrap" } }, s.available.notes) : "");
  });
  return el;
}

const RESET = ["M3 12a9 9 0 1 0 3-6.7", "M3 4v5h5"];

function PermissionsTable(scope: Scope): HTMLElement {
  const el = h("div", { class: "site-permissions" });
  watch(scope, usePermissionsStore, (s) => s.byOrigin, (byOrigin) => {
    const origins = Object.keys(byOrigin).sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
    if (origins.length === 0)
      return void el.replaceChildren(h("p", { style: { padding: "14px 0", fontSize: 12, color: "var(--t3)" } },
        "No site-specific permissions set. Camera, microphone, location and notification decisions you make will appear here."));
    el.replaceChildren(h("div", { class: "perm-grid", role: "table", "aria-label": "Site permissions" },
      h("div", { role: "row", style: { display: "contents" } },
        h("span", { role: "columnheader", class: "muted-line" }, "Site"),
        PERMISSION_KINDS.map((k) => h("span", { role: "columnheader", class: "muted-line", style: { textAlign: "center" } }, k.label)),
        h("span", { role: "columnheader" }, h("span", { class: "sr-only" }, "Reset"))),
      origins.map((origin) => h("div", { role: "row", style: { display: "contents" }, "data-origin": origin },
        h("span", { role: "rowheader", class: "truncate", title: origin, style: { fontSize: 12, color: "var(--t1)" } }, origin.replace(/^https?:\/\//, "")),
        PERMISSION_KINDS.map((k) => {
          const d: Decision = byOrigin[origin]?.[k.key] ?? "ask";
          const next = nextDecision(d);
          const tip = `${k.label}: ${d}. Click to ${next}.`;
          return h("span", { role: "cell" }, h("button", { type: "button", class: `perm-cell d-${d}`, title: tip, "aria-label": tip,
            onClick: () => void usePermissionsStore.getState().set(origin, k.key, next).catch(() => undefined) }, DECISION_LABELS[d]));
        }),
        h("span", { role: "cell" }, h("button", { type: "button", class: "row-x", title: "Reset this site", "aria-label": `Reset permissions for ${origin}`,
          onClick: () => void usePermissionsStore.getState().clearOrigin(origin).catch(() => undefined) }, icon(RESET, 13)))))));
  });
  return el;
}

function NewsFeeds(scope: Scope): HTMLElement {
  const field = h("input", { type: "text", class: "text-field grow", placeholder: "Add an RSS or Atom feed URL", "aria-label": "Feed URL",
    onKeydown: (e: KeyboardEvent) => {
      if (e.key !== "Enter") return;
      e.preventDefault();
      add();
    } });
  const add = () => {
    const url = field.value.trim();
    if (!url) return;
    void useNewsStore.getState().addFeed(url, "").catch(() => undefined);
    field.value = "";
  };
  const feeds = h("div", { class: "feed-rows" });
  watch(scope, useNewsStore, (s) => s.feeds, (list) => {
    feeds.replaceChildren(...list.map((f, i) => SettingsRow({ label: f.name, description: f.url, last: i === list.length - 1,
      control: () => h("button", { type: "button", class: "small-btn", "aria-label": `Remove ${f.name}`, onClick: () => void useNewsStore.getState().removeFeed(f.url).catch(() => undefined) }, "Remove") })));
  });
  return h("div", null,
    h("div", { style: { padding: "14px 0 8px", display: "flex", gap: 8 } }, field, h("button", { type: "button", class: "small-btn", onClick: add }, "Add")),
    h("p", { style: { fontSize: 11, color: "var(--t3)", paddingBottom: 10, borderBottom: "1px solid var(--bd2)" } },
      "Feeds are fetched directly from the publisher on your device. Nothing about what you read is sent anywhere."),
    feeds);
}

function EngineFirstSites(scope: Scope): HTMLElement {
  const el = h("div", { style: { padding: "14px 0 4px" } });
  watch(scope, useSettingsStore, (s) => s.settings.engineFirstHosts, (hosts) => {
    const list = Array.isArray(hosts) ? hosts : [];
    el.replaceChildren(Sub("Always-on sites"), list.length === 0
      ? h("p", { style: { fontSize: 11.5, color: "var(--t3)", lineHeight: 1.5 } },
          "No engine-first sites yet. On any page, open the toolbar menu and choose “Always use Tolvar engine” to render that site with Tolvar's own engine instead of the system webview.")
      : h("ul", { class: "engine-first", style: { display: "flex", flexDirection: "column", gap: 4 } }, list.map((host) => h("li", { style: { display: "flex", alignItems: "center", gap: 10 } },
          h("span", { class: "grow", style: { fontFamily: "var(--font-mono)", fontSize: 12 } }, host),
          h("button", { type: "button", class: "small-btn", "aria-label": `Remove ${host}`, onClick: () => update("engineFirstHosts", list.filter((x) => x !== host)) }, "Remove")))));
  });
  return el;
}

function AccentPicker(scope: Scope): HTMLElement {
  const buttons = ACCENTS.map((a) => h("button", { type: "button", class: `accent-${a} accent-dot`, "aria-label": `Accent ${a}`, title: a,
    style: { width: 24, height: 24, borderRadius: "50%", background: "var(--acc)", outlineOffset: 2 }, onClick: () => useUiStore.getState().setAccent(a) }));
  watch(scope, useUiStore, (s) => s.accent, (accent) => {
    buttons.forEach((b, i) => {
      const on = ACCENTS[i] === accent;
      b.style.outline = on ? "2px solid var(--t1)" : "none";
      b.setAttribute("aria-pressed", String(on));
    });
  });
  return h("div", { role: "group", "aria-label": "Accent color", style: { display: "flex", gap: 8 } }, buttons);
}

export function SettingsView(scope: Scope, props: { showHeader?: boolean } = {}): HTMLElement {
  const showHeader = props.showHeader ?? true;
  if (!usePermissionsStore.getState().loaded) void usePermissionsStore.getState().load().catch(() => undefined);
  if (!useNewsStore.getState().loaded) void useNewsStore.getState().init().catch(() => undefined);
  const sw = (key: keyof BrowserSettings) => settingSwitch(scope, key);
  const ui = () => useUiStore.getState();

  const engineNote = h("span", null);
  watch(scope, useSettingsStore, (s) => s.settings.searchEngine, (e) => (engineNote.textContent = SEARCH_ENGINE_NOTES[e] ?? ""));
  const warning = h("p", { class: "custom-url-warning", style: { fontSize: 11, color: "var(--red)", marginTop: 6 } }, "Add %s where the query should go, e.g. .../search?q=%s");

  const developer = h("div", null);
  let devScope: Scope | null = null;
  watch(scope, useSettingsStore, (s) => !!s.settings.developerMode, (on) => {
    const inner = scope.child();
    developer.replaceChildren(
      SettingsRow({ label: "Developer mode", last: !on,
        description: "Surfaces the engine developer tools: the from-scratch engine playground (write HTML, CSS and JavaScript against the engine directly) and future dev tools. Rendering pages with the engine does not need this.",
        control: settingSwitch(inner, "developerMode") }),
      on ? SettingsRow({ label: "Engine playground", description: "Live HTML + CSS + JavaScript against the engine, box-tree inspector, one-off live renders.", last: true,
        control: () => h("button", { type: "button", class: "small-btn", onClick: () => {
          useBrowserStore.getState().openTab({ url: "tolvar://engine", activate: true });
          ui().setSettingsOpen(false);
        } }, "Open") }) : "");
    const previous = devScope;
    devScope = inner;
    previous?.dispose();
  });

  const sections: Child[] = [
    SettingsSection({ title: "Appearance", rows: [
      SettingsRow({ label: "Theme", description: "Follows your system by default", control: (ids) => {
        const sel = SettingsSelect(scope, { value: ui().themeMode, options: THEME_OPTIONS, ids, width: 140, onChange: (v) => ui().setThemeMode(v as "system" | "light" | "dark") });
        watch(scope, useUiStore, (s) => s.themeMode, (v) => sel.set(v));
        return sel;
      } }),
      SettingsRow({ label: "Accent color", control: () => AccentPicker(scope) }),
      SettingsRow({ label: "Vertical tabs", description: "Show tabs in a sidebar instead of a strip", last: true, control: (ids) => {
        const t = ToggleSwitch({ checked: ui().verticalTabs, ids, onChange: (v) => ui().setVerticalTabs(v) });
        watch(scope, useUiStore, (s) => s.verticalTabs, (v) => t.set(v));
        return t;
      } }),
    ] }),
    SettingsSection({ title: "Startup", rows: [
      SettingsRow({ label: "Reopen previous tabs", description: "Restore all windows, tabs and groups on launch", control: sw("restoreSession") }),
      SettingsRow({ label: "Launch at login", description: "Start Tolvar Browser when you sign in", control: sw("launchAtStartup") }),
      SettingsRow({ label: "Keep running in the background", description: "Closing the last window hides to the tray instead of quitting", last: true, control: sw("closeToTray") }),
    ] }),
    SettingsSection({ title: "Tabs and memory", rows: [
      SettingsRow({ label: "Fluid tabs", description: "The active tab expands, tabs you use often stay larger, and cold tabs shrink to icons when the strip fills", control: sw("fluidTabs") }),
      SettingsRow({ label: "Suspend inactive tabs", description: "Background tabs release their memory after this long", control: settingSelect(scope, "suspendThresholdMin", SUSPEND_OPTIONS, true) }),
      SettingsRow({ label: "Also suspend pinned tabs", control: sw("suspendPinned") }),
      SettingsRow({ label: "Memory ceiling", description: "Suspend least-recently-used tabs beyond this", last: true, control: settingSelect(scope, "memoryCeilingMb", CEILING_OPTIONS, true) }),
    ] }),
    SettingsSection({ title: "Search", rows: [
      SettingsRow({ label: "Search engine", description: engineNote, control: settingSelect(scope, "searchEngine", ENGINE_OPTIONS, false) }),
      (() => {
        let field: HTMLInputElement | null = null;
        const paint = (v: string) => {
          const warn = customUrlWarns(v);
          field?.classList.toggle("warn", warn);
          warning.style.display = warn ? "" : "none";
        };
        const fieldId = `settings-custom-search-${++fieldCount}`;
        const row = SettingsRow({ label: "Custom engine", description: "A SearXNG instance or any search URL with %s for the query. Overrides the engine above when set.",
          below: h("div", { style: { marginTop: 10 } }, warning), fieldId });
        field = settingField(scope, "customSearchUrl", "https://searx.example.org/search?q=%s", fieldId, row.querySelector(".settings-desc")!.id, paint);
        warning.before(field);
        paint(String(settings().customSearchUrl ?? ""));
        return row;
      })(),
      KeywordShortcutsEditor(scope),
    ] }),
    SettingsSection({ title: "Start page", rows: [
      SettingsRow({ label: "Show speed dial", description: "Your bookmarks and most-visited sites", control: sw("startShowSpeedDial") }),
      SettingsRow({ label: "Show news feed", description: "Headlines from your own RSS feeds", control: sw("startShowNews") }),
      (() => {
        const fieldId = `settings-homepage-${++fieldCount}`;
        const row = SettingsRow({ label: "Home button opens", description: "Leave empty for the start page, or set any URL.", last: true, fieldId });
        row.append(h("div", { style: { marginTop: 10 } }, settingField(scope, "homepageUrl", "example.com", fieldId, row.querySelector(".settings-desc")!.id)));
        return row;
      })(),
    ] }),
    SettingsSection({ title: "News feeds", rows: NewsFeeds(scope) }),
    SettingsSection({ title: "Privacy", rows: [
      SettingsRow({ label: "Block trackers and ads", description: "Filtered before the request leaves, in the engine and in system tabs", control: sw("blockTrackers") }),
      FilterListsPanel(scope),
      SettingsRow({ label: "HTTPS-only", description: "Upgrade insecure requests automatically", control: sw("httpsOnly") }),
      SettingsRow({ label: "Fingerprint resistance", description: "Randomize canvas, audio and WebGL fingerprints", control: sw("fingerprintResistance") }),
      SettingsRow({ label: "Encrypted DNS resolver", description: "DNS over HTTPS hides which sites you look up from your network. Quad9 and Mullvad publish no-logs policies.",
        control: settingSelect(scope, "dohResolver", DOH_OPTIONS, false, 220) }),
      SettingsRow({ label: "Share anonymous usage stats", last: true,
        description: `Off by default. Sends only aggregate counters (tabs, trackers blocked, memory saved) and a random id to ${SITE_NAME}/browser. Never URLs, searches, or history.`,
        control: sw("shareStats") }),
    ] }),
    SettingsSection({ title: "Site permissions", rows: PermissionsTable(scope) }),
    SettingsSection({ title: "Tolvar engine", rows: [
      SettingsRow({ label: "Auto-render articles with Tolvar's engine",
        description: "Open reading-grade pages (articles, docs, blogs, wikis) in the from-scratch engine. A one-click escape reopens anything that looks wrong in the standard renderer.",
        control: sw("readingGradeEngine") }),
      EngineFirstSites(scope),
      EngineFallbackList(),
    ] }),
    SettingsSection({ title: "Keyboard shortcuts", rows: SHORTCUTS.map(([keys, action], i) =>
      SettingsRow({ label: action, last: i === SHORTCUTS.length - 1, control: () => h("kbd", { class: "kbd-chip" }, keys) })) }),
    SettingsSection({ title: "Developer", rows: developer }),
    SettingsSection({ title: "About", rows: h("div", { style: { padding: "16px 0", display: "flex", flexDirection: "column", gap: 10 } },
      BrandLogo(scope, { size: 28, tag: "Browser" }),
      h("div", { class: "about-version", style: { fontSize: 12, color: "var(--t2)" } }, `Version ${UI_VERSION}`),
      UpdateCheckButton(scope),
      h("p", { class: "about-note", style: { fontSize: 11.5, color: "var(--t3)", lineHeight: 1.5 } }, ABOUT_NOTE)) }),
  ];
  const column = h("div", { class: "settings-view", style: { maxWidth: 768, margin: "0 auto", width: "100%", display: "flex", flexDirection: "column", gap: 22 } },
    showHeader ? h("header", null,
      h("div", { class: "upper int-label" }, "Tolvar Browser"),
      h("h1", { class: "font-display int-title" }, "Settings")) : null,
    sections);
  pageStagger(Array.from(column.children));
  return column;
}

export function SettingsPage(scope: Scope): HTMLElement {
  return h("div", { class: "int-page settings-page", role: "region", "aria-label": "Settings" }, SettingsView(scope, { showHeader: true }));
}

