// The command palette's entries and search: other open tabs, the fixed actions
// and pages, bookmarks, then (in the shell) "Your reading" and history rows.
import { hostOf } from "./address";
import { inShell, storageCommands } from "./commands";
import { invoke } from "./platform/shell";
import { useBookmarksStore } from "./state/bookmarks";
import { useBrowserStore } from "./state/browser";
import { useReaderStore } from "./state/reader";
import { useSettingsStore } from "./state/settings";
import { useUiStore } from "./state/ui";

export interface PaletteEntry {
  id: string;
  section: string;
  title: string;
  subtitle?: string;
  favicon?: string;
  run: () => void;
}

export const REWIND_DELAY_MS = 150;
const browser = () => useBrowserStore.getState();
const open = (url: string) => void browser().openTab({ url, activate: true });

export function paletteActions(): PaletteEntry[] {
  const ui = useUiStore.getState();
  const a = (id: string, title: string, run: () => void): PaletteEntry => ({ id, section: "Actions", title, run });
  const p = (id: string, title: string, run: () => void): PaletteEntry => ({ id, section: "Pages", title, run });
  const list: PaletteEntry[] = [
    a("new-tab", "New tab", () => void browser().openTab()),
    a("new-private-tab", "New private tab", () => void browser().openTab({ incognito: true })),
    a("new-window", "New window", () => void invoke("create_browser_window").catch(() => undefined)),
    a("new-group", "New tab group", () => {
      const id = browser().activeTabId;
      if (id) browser().createGroup([id]);
    }),
    a("suspend-bg", "Suspend all background tabs", () => void browser().suspendAllBackground()),
    a("reader", "Toggle reader mode", () => void useReaderStore.getState().toggle()),
    a("find", "Find in page", () => window.dispatchEvent(new CustomEvent("tolvar:find"))),
    a("vertical-tabs", ui.verticalTabs ? "Switch to horizontal tabs" : "Switch to vertical tabs", () =>
      useUiStore.getState().setVerticalTabs(!useUiStore.getState().verticalTabs),
    ),
    a("bookmarks-sidebar", ui.bookmarksSidebarOpen ? "Hide bookmarks sidebar" : "Show bookmarks sidebar", () =>
      useUiStore.getState().toggleBookmarksSidebar(),
    ),
    a("toggle-theme", ui.isDark ? "Switch to light mode" : "Switch to dark mode", () =>
      useUiStore.getState().setThemeMode(useUiStore.getState().isDark ? "light" : "dark"),
    ),
    p("history", "History & statistics", () => open("tolvar://history")),
    p("rewind", "Rewind: search pages you\u2019ve read", () => {
      open("tolvar://history");
      setTimeout(() => window.dispatchEvent(new CustomEvent("tolvar:open-rewind")), REWIND_DELAY_MS);
    }),
    p("bookmarks", "Bookmarks", () => open("tolvar://bookmarks")),
    p("downloads", "Downloads", () => open("tolvar://downloads")),
    p("memory", "Memory dashboard", () => open("tolvar://memory")),
    p("research", "Research", () => open("tolvar://research")),
    p("receipt", "Render receipts (seal or verify a page)", () => open("tolvar://receipt")),
  ];
  if (useSettingsStore.getState().settings.developerMode) list.push(p("engine", "Engine playground", () => open("tolvar://engine")));
  list.push(p("settings", "Settings", () => useUiStore.getState().setSettingsOpen(true)));
  return list;
}

const matches = (q: string, ...texts: (string | null | undefined)[]) => q === "" || texts.some((t) => (t ?? "").toLowerCase().includes(q));
const text = (v: unknown) => (typeof v === "string" ? v : "");

// Runs one search; `isLatest` tells whether a newer one has started. Answers
// null when this search was overtaken (its results must not be shown).
export async function searchPalette(query: string, isLatest: () => boolean): Promise<PaletteEntry[] | null> {
  const q = query.trim().toLowerCase();
  const s = browser();
  const list: PaletteEntry[] = [];
  for (const id of s.tabOrder) {
    if (list.length >= 5) break;
    const tab = s.tabs[id];
    if (!tab || id === s.activeTabId || !matches(q, tab.title, tab.url)) continue;
    list.push({
      id: `tab-${id}`, section: "Open tabs", title: tab.title || tab.url, subtitle: hostOf(tab.url), favicon: tab.favicon,
      run: () => browser().activateTab(id),
    });
  }
  for (const entry of paletteActions()) if (matches(q, entry.title)) list.push(entry);
  let marks = 0;
  for (const b of useBookmarksStore.getState().items) {
    if (marks >= 3) break;
    if (!b.url || !matches(q, b.title, b.url)) continue;
    const url = b.url;
    marks++;
    list.push({ id: `bm-${b.id}`, section: "Bookmarks", title: b.title, subtitle: hostOf(url), favicon: b.favicon ?? undefined, run: () => open(url) });
  }
  if (q !== "" && inShell()) {
    const seen = new Set(list.map((e) => e.subtitle).filter((x): x is string => typeof x === "string"));
    let hits: unknown[] = [];
    try {
      hits = await storageCommands.rewindSearch(q, 4);
    } catch {
      hits = [];
    }
    if (!isLatest()) return null;
    for (const hit of Array.isArray(hits) ? hits : []) {
      const h = (hit ?? {}) as Record<string, unknown>;
      const url = text(h.url);
      const host = hostOf(url);
      if (!url || seen.has(host)) continue;
      seen.add(host);
      const snippet = text(h.snippet).replace(/\s+/g, " ").trim().slice(0, 80);
      list.push({
        id: `rw-${url}`, section: "Your reading", title: text(h.title) || url, subtitle: snippet || host,
        favicon: text(h.favicon) || undefined, run: () => open(url),
      });
    }
    let rows: unknown[] = [];
    try {
      rows = await storageCommands.historySearch(q, 4);
    } catch {
      rows = [];
    }
    if (!isLatest()) return null;
    for (const row of Array.isArray(rows) ? rows : []) {
      const r = (row ?? {}) as Record<string, unknown>;
      const url = text(r.url);
      const host = hostOf(url);
      if (!url || seen.has(host)) continue;
      list.push({ id: `h-${url}`, section: "History", title: text(r.title) || url, subtitle: host, favicon: text(r.favicon) || undefined, run: () => open(url) });
    }
  }
  return isLatest() ? list : null;
}
