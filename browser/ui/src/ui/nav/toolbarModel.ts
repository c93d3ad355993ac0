// The toolbar's rules apart from drawing: which page the active tab shows, the
// split partner, the clip to research, the engine-first toggle, the main menu's
// entries, the media list and the age phrase of the page-change pill.
import { engineViewUrl, INTERNAL_URLS, isInternalUrl, parseEngineViewUrl, siteOf } from "../../address";
import { invoke, inShell } from "../../platform/shell";
import { getSelection } from "../../pageTools";
import { useBrowserStore, type BrowserState, type Tab } from "../../state/browser";
import { useReaderStore } from "../../state/reader";
import { useResearchStore } from "../../state/research";
import { useSettingsStore } from "../../state/settings";
import { useUiStore } from "../../state/ui";
import type { MenuItem } from "../contextMenu";
import { showToast } from "../toast";

const HOUR = 3_600_000;
const DAY = 24 * HOUR;
export const CLIP_LIMIT = 4000;
export const REWIND_DELAY_MS = 150;

export const activeTab = (st: BrowserState): Tab | undefined => (st.activeTabId ? st.tabs[st.activeTabId] : undefined);

// A web page: the tab has a webview and is not an internal page.
export const isWebPage = (tab: Tab | undefined): boolean => !!tab && tab.hasWebview && !isInternalUrl(tab.url);
// Reloadable: a webview, or a page drawn by the own engine.
export const isReloadable = (tab: Tab | undefined): boolean => !!tab && (tab.hasWebview || parseEngineViewUrl(tab.url) !== null);

// The most recently active other tab that is not an internal page.
export function splitPartner(st: Pick<BrowserState, "tabOrder" | "tabs" | "activeTabId">): string | null {
  let best: Tab | null = null;
  for (const id of st.tabOrder) {
    if (id === st.activeTabId) continue;
    const tab = Object.hasOwn(st.tabs, id) ? st.tabs[id] : undefined;
    if (!tab || isInternalUrl(tab.url)) continue;
    if (!best || tab.lastActiveAt > best.lastActiveAt) best = tab;
  }
  return best ? best.id : null;
}

export function toggleSplit(): void {
  const st = useBrowserStore.getState();
  if (st.splitTabId !== null) return st.setSplitTab(null);
  const partner = splitPartner(st);
  if (partner !== null) st.setSplitTab(partner);
}

export function splitLabel(st: BrowserState): string {
  if (st.splitTabId !== null) return "Exit split view";
  return isWebPage(activeTab(st)) ? "Split view" : "Split view (open a web page first)";
}

export async function clipSelection(): Promise<void> {
  const st = useBrowserStore.getState();
  const tab = activeTab(st);
  const research = useResearchStore.getState();
  if (!tab || !research.activeProjectId) return;
  let text = "";
  try {
    text = (await getSelection(tab.id)).trim().slice(0, CLIP_LIMIT);
  } catch {
    text = "";
  }
  if (!text) return showToast("Select some text on the page to clip it", "info");
  try {
    await useResearchStore.getState().addClipping(tab.url, tab.title, text);
  } catch {
    return; // a failing clipping shows nothing
  }
  showToast("Clipped to your research project", "success");
}

export function engineFirstLabel(url: string): string {
  return `Always use Tolvar engine for ${siteOf(url) || "this site"}`;
}

export function toggleEngineFirst(url: string): void {
  const host = siteOf(url);
  if (!host) return;
  const list = useSettingsStore.getState().settings.engineFirstHosts ?? [];
  const present = list.includes(host);
  const next = present ? list.filter((h) => h !== host) : [...list, host];
  void useSettingsStore.getState().update("engineFirstHosts", next);
  showToast(present ? `${host} back to the standard renderer` : `${host} now opens in Tolvar's engine (manage in Settings)`, "success");
}

const open = (url: string) => void useBrowserStore.getState().openTab({ url });

export function newWindow(): void {
  if (inShell()) invoke("create_browser_window").catch(() => undefined);
}

// The main menu's entries for the current state.
export function mainMenuItems(): MenuItem[] {
  const st = useBrowserStore.getState();
  const tab = activeTab(st);
  const web = isWebPage(tab);
  const s = useSettingsStore.getState().settings;
  const items: MenuItem[] = [
    { label: "New tab", onSelect: () => void useBrowserStore.getState().openTab() },
    { label: "New private tab", onSelect: () => void useBrowserStore.getState().openTab({ incognito: true }) },
    { label: "New window", onSelect: newWindow },
    { label: "History & statistics", separatorAbove: true, onSelect: () => open(INTERNAL_URLS.history) },
    {
      label: "Rewind: search pages you read",
      onSelect: () => {
        open(INTERNAL_URLS.history);
        setTimeout(() => window.dispatchEvent(new Event("tolvar:open-rewind")), REWIND_DELAY_MS);
      },
    },
    { label: "Bookmarks", onSelect: () => open(INTERNAL_URLS.bookmarks) },
    { label: "Downloads", onSelect: () => open(INTERNAL_URLS.downloads) },
    { label: "Research", onSelect: () => open(INTERNAL_URLS.research) },
    { label: "Render receipts", onSelect: () => open(INTERNAL_URLS.receipt) },
  ];
  if (s.developerMode) items.push({ label: "Engine playground", onSelect: () => open(INTERNAL_URLS.engine) });
  if (web && tab) {
    const url = tab.url;
    items.push(
      { label: "Render this page with the engine", onSelect: () => open(engineViewUrl(url)) },
      {
        label: "Seal this page (Render Receipt)",
        onSelect: () => {
          useUiStore.getState().setReceiptSeed(url);
          open(INTERNAL_URLS.receipt);
        },
      },
      { label: engineFirstLabel(url), checked: (s.engineFirstHosts ?? []).includes(siteOf(url)), onSelect: () => toggleEngineFirst(url) },
    );
  }
  items.push(
    { label: "Memory", onSelect: () => open(INTERNAL_URLS.memory) },
    { label: "Ask your reading", onSelect: () => open(INTERNAL_URLS.ask) },
    { label: "About Tolvar", separatorAbove: true, onSelect: () => useUiStore.getState().setAboutOpen(true) },
    { label: "Settings", onSelect: () => useUiStore.getState().setSettingsOpen(true) },
  );
  return items;
}

// Page tools of the active tab.
export function toggleReader(): void {
  void useReaderStore.getState().toggle();
}

// Audible tabs (sound and not muted) first, then muted tabs, each in tab order.
export function mediaTabs(st: Pick<BrowserState, "tabOrder" | "tabs">): { audible: Tab[]; muted: Tab[] } {
  const audible: Tab[] = [];
  const muted: Tab[] = [];
  for (const id of st.tabOrder) {
    const tab = Object.hasOwn(st.tabs, id) ? st.tabs[id] : undefined;
    if (!tab) continue;
    if (tab.audible && !tab.muted) audible.push(tab);
    if (tab.muted) muted.push(tab);
  }
  return { audible, muted };
}

export const mediaTooltip = (audible: number) => `${audible} ${audible === 1 ? "tab" : "tabs"} playing sound`;

// The age of an earlier reading: "earlier today", hours, days, then months of 30 days.
export function relativeReadTime(t: number, now = Date.now()): string {
  const d = now - t;
  if (d < HOUR) return "earlier today";
  if (d < DAY) return `${Math.max(1, Math.round(d / HOUR))}h ago`;
  if (d < 30 * DAY) return `${Math.max(1, Math.round(d / DAY))}d ago`;
  return `${Math.round(d / (30 * DAY))}mo ago`;
}

export interface PageChanges {
  previousReadAt: number;
  removedWords: number;
  addedWords: number;
  snippets: { contextBefore: string; removed: string; added: string; contextAfter: string }[];
}

export function pageChangesOf(tab: Tab | undefined): PageChanges | null {
  const c = tab?.pageChanges as Partial<PageChanges> | null | undefined;
  if (!c || typeof c !== "object") return null;
  return {
    previousReadAt: Number(c.previousReadAt) || 0,
    removedWords: Number(c.removedWords) || 0,
    addedWords: Number(c.addedWords) || 0,
    snippets: Array.isArray(c.snippets) ? c.snippets : [],
  };
}
