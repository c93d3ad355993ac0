// The browser state of one window: tabs, groups, split panes and closed tabs,
// and the mapping of web tabs to the shell's tab webviews.
import { INTERNAL_URLS, internalTitle, isInternalUrl, routeUrl } from "../address";
import { inShell, storageCommands, tabCommands, type Rect } from "../commands";
import { extractPageText } from "../pageTools";
import { emit, invoke, listen } from "../platform/shell";
import { createStore } from "../store";
import { useDownloadsStore } from "./downloads";
import { bumpStatCounter, privacyConfig } from "./privacy";
import { useResearchStore } from "./research";
import { settings } from "./settings";
import { uuid } from "./storage";
import { useUiStore } from "./ui";

export const GROUP_COLORS = ["indigo", "sky", "emerald", "rose", "amber", "violet"] as const;
export const MAX_EXTRA_PANES = 2;
export const SPLIT_GAP = 30;
export const DEFAULT_CONTENT_RECT: Rect = { x: 0, y: 88, width: 1280, height: 732 };
export const ZOOM_STEPS = [0.5, 0.67, 0.8, 0.9, 1, 1.1, 1.25, 1.5, 1.75, 2, 2.5, 3];
const CLOSED_KEPT = 25;
const MB_PER_TAB = 150;
const INDEX_DELAY_MS = 1200;
const MIN_INDEXED_CHARS = 200;
const INTERNAL_HISTORY_KEPT = 50;

export const AUDIBLE_SCRIPT =
  "(function(){try{return [].slice.call(document.querySelectorAll('audio,video')).some(function(m){return !m.paused&&!m.muted&&m.currentTime>0&&(m.volume===undefined||m.volume>0)})}catch(e){return false}})()";

export interface Tab {
  id: string;
  url: string;
  title: string;
  loading: boolean;
  pinned: boolean;
  muted: boolean;
  groupId: string | null;
  suspended: boolean;
  incognito: boolean;
  hasWebview: boolean;
  lastActiveAt: number;
  zoom: number;
  openerTabId?: string;
  createdAt: number;
  favicon?: string;
  useCount?: number;
  snapshot?: unknown;
  pendingRestore?: boolean;
  pageChanges?: unknown;
  audible?: boolean;
  suspendExempt?: boolean;
  reloadNonce?: number;
  // the pages shown before and after this one in a tab without a webview
  // (engine views and other internal pages), newest last and nearest first
  backUrls?: string[];
  forwardUrls?: string[];
  // the URL a back or forward step brought this tab to (an engine view fills
  // the page's forms as they were left); any other navigation clears it
  steppedTo?: string;
}

export interface Group {
  id: string;
  name: string;
  color: string;
  collapsed: boolean;
  pinned?: boolean;
  suspendExempt?: boolean;
}

export interface ClosedTab {
  url: string;
  index: number;
  pinned: boolean;
  groupId: string | null;
}

export interface TabMeta {
  id: string;
  url: string;
  title: string;
  favicon?: string;
  pinned: boolean;
  muted: boolean;
  suspended: boolean;
  incognito: boolean;
  hasWebview: boolean;
}

export interface OpenTabOptions {
  url?: string;
  activate?: boolean;
  groupId?: string | null;
  afterTabId?: string;
  incognito?: boolean;
  openerTabId?: string;
}

export type TabEvent =
  | { kind: "titleChanged"; tabId: string; title: string }
  | { kind: "urlChanged"; tabId: string; url: string }
  | { kind: "loadStarted"; tabId: string; url: string }
  | { kind: "loadFinished"; tabId: string; url: string }
  | { kind: "loadFailed"; tabId: string; url: string }
  | { kind: "faviconChanged"; tabId: string; favicon: string }
  | { kind: "newWindowRequested"; openerTabId: string; url: string }
  | { kind: "httpsUpgrade"; tabId: string; url: string }
  | { kind: "downloadRequested"; tabId: string; url: string; path: string }
  | { kind: "downloadFinished"; tabId: string; url: string; path: string; success: boolean };

export interface BrowserState {
  tabs: Record<string, Tab>;
  tabOrder: string[];
  groups: Record<string, Group>;
  activeTabId: string | null;
  contentRect: Rect | null;
  splitTabId: string | null;
  extraPaneIds: string[];
  splitRatio: number;
  // pixels at the top of the content area kept free of tab webviews (the open find bar's strip)
  contentTopInset: number;
  closedTabs: ClosedTab[];
  restorableWindows: number;

  openTab(options?: OpenTabOptions): string;
  closeTab(id: string): void;
  reopenClosedTab(): void;
  closeOtherTabs(id: string): void;
  duplicateTab(id: string): void;
  activateTab(id: string): void;
  activateNextTab(delta: number): void;
  ensureWebview(id: string): void;
  navigateTab(id: string, url: string, options?: { noEngineRewrite?: boolean }): void;
  reloadTab(id: string): void;
  stopTab(id: string): void;
  goBack(id: string): void;
  goForward(id: string): void;
  zoomTab(id: string, direction: "in" | "out" | "reset"): void;
  setMuted(id: string, muted: boolean): void;
  setPinned(id: string, pinned: boolean): void;
  reorderTab(id: string, index: number): void;

  createGroup(tabIds: string[], name?: string, color?: string): string;
  renameGroup(id: string, name: string): void;
  setGroupColor(id: string, color: string): void;
  toggleGroupCollapsed(id: string): void;
  togglePinGroup(id: string): void;
  ungroup(id: string): void;
  closeGroup(id: string): void;
  muteGroup(id: string, muted: boolean): void;
  moveGroup(id: string, index: number): void;
  moveTabToGroup(tabId: string, groupId: string | null): void;
  groupTabIds(id: string): string[];

  suspendTab(id: string): Promise<void>;
  suspendGroup(id: string): Promise<void>;
  suspendAllBackground(): Promise<void>;
  setSuspendExempt(id: string, flag: boolean): Promise<void>;
  setGroupSuspendExempt(id: string, flag: boolean): Promise<void>;
  autoSuspendSweep(): Promise<void>;
  pollAudible(): Promise<void>;

  moveTabsToNewWindow(ids: string[]): Promise<void>;
  adoptTab(meta: TabMeta): void;
  removeTabsLocal(ids: string[]): void;
  restorePreviousWindows(): void;

  setContentRect(rect: Rect): void;
  applyLayout(): void;
  setSplitTab(id: string | null): void;
  addPane(id: string): void;
  removePane(id: string): void;
  setSplitRatio(ratio: number): void;
  setContentTopInset(px: number): void;
  swapSplit(): void;

  handleTabEvent(event: TabEvent): void;
  refreshPrivacy(): Promise<void>;
}

// ---- order rules ------------------------------------------------------------

type Tabs = Record<string, Tab>;
type Groups = Record<string, Group>;

function pinnedEnd(order: string[], tabs: Tabs): number {
  let i = 0;
  while (i < order.length && tabs[order[i]]?.pinned) i++;
  return i;
}

function protectedEnd(order: string[], tabs: Tabs, groups: Groups): number {
  let i = 0;
  while (i < order.length) {
    const t = tabs[order[i]];
    if (!t || !(t.pinned || (t.groupId !== null && groups[t.groupId]?.pinned))) break;
    i++;
  }
  return i;
}

// Groups live only while a tab refers to them.
function liveGroups(groups: Groups, tabs: Tabs): Groups {
  const used = new Set(Object.values(tabs).map((t) => t.groupId));
  const kept: Groups = {};
  for (const [id, g] of Object.entries(groups)) if (used.has(id)) kept[id] = g;
  return kept;
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
const without = <T>(list: T[], drop: T | ((x: T) => boolean)) =>
  list.filter(typeof drop === "function" ? (x) => !(drop as (x: T) => boolean)(x) : (x) => x !== drop);
const insertAt = <T>(list: T[], at: number, ...items: T[]) => [...list.slice(0, at), ...items, ...list.slice(at)];

// A URL that a web page hands over is opened only when it is a web address.
function isPageOpenable(url: unknown): url is string {
  return typeof url === "string" && (/^https?:\/\//i.test(url.trim()) || url.trim().toLowerCase() === "about:blank");
}

const logged = (what: string) => (error: unknown) => console.error(what, error);

function sameRect(a: Rect, b: Rect): boolean {
  return (
    Math.abs(a.x - b.x) < 0.5 &&
    Math.abs(a.y - b.y) < 0.5 &&
    Math.abs(a.width - b.width) < 0.5 &&
    Math.abs(a.height - b.height) < 0.5
  );
}

// The pane rectangles of `applyLayout` for panes in order (first = active).
export function layoutPanes(panes: string[], rect: Rect, ratio: number, activeIsPane: boolean): { tabId: string; rect: Rect }[] {
  const { x, y, width: W, height: H } = rect;
  if (panes.length >= 3 && activeIsPane) {
    const [columns, rows] = panes.length === 3 ? [3, 1] : [2, 2];
    const cellW = Math.floor((W - SPLIT_GAP * (columns - 1)) / columns);
    const cellH = Math.floor((H - SPLIT_GAP * (rows - 1)) / rows);
    return panes.slice(0, columns * rows).map((tabId, k) => {
      const col = k % columns;
      const row = Math.floor(k / columns);
      const px = (cellW + SPLIT_GAP) * col;
      const py = (cellH + SPLIT_GAP) * row;
      return {
        tabId,
        rect: {
          x: x + px,
          y: y + py,
          width: col === columns - 1 ? W - px : cellW,
          height: row === rows - 1 ? H - py : cellH,
        },
      };
    });
  }
  if (panes.length === 2) {
    const first = Math.round((W - SPLIT_GAP) * ratio);
    return [
      { tabId: panes[0], rect: { x, y, width: first, height: H } },
      { tabId: panes[1], rect: { x: x + first + SPLIT_GAP, y, width: W - SPLIT_GAP - first, height: H } },
    ];
  }
  if (activeIsPane) return [{ tabId: panes[0], rect: { x, y, width: W, height: H } }];
  return [];
}

const indexTimers = new Map<string, ReturnType<typeof setTimeout>>();

export const useBrowserStore = createStore<BrowserState>((set, get) => {
  const patchTab = (id: string, patch: Partial<Tab>) => {
    const tab = get().tabs[id];
    if (tab) set({ tabs: { ...get().tabs, [id]: { ...tab, ...patch } } });
  };
  // Back (-1) or forward (1) in a tab without a webview.
  const stepInternal = (id: string, step: -1 | 1) => {
    const tab = get().tabs[id];
    const back = tab?.backUrls ?? [];
    const forward = tab?.forwardUrls ?? [];
    const to = step < 0 ? back[back.length - 1] : forward[0];
    if (!tab || to === undefined) return;
    patchTab(id, {
      url: to,
      title: internalTitle(to),
      steppedTo: to,
      loading: false,
      backUrls: step < 0 ? back.slice(0, -1) : [...back, tab.url],
      forwardUrls: step < 0 ? [tab.url, ...forward] : forward.slice(1),
    });
    get().applyLayout();
  };
  const dropTabKeys = (id: string, keys: (keyof Tab)[]) => {
    const tab = get().tabs[id];
    if (!tab) return;
    const next = { ...tab };
    for (const k of keys) delete next[k];
    set({ tabs: { ...get().tabs, [id]: next } });
  };
  const rectNow = () => get().contentRect ?? DEFAULT_CONTENT_RECT;
  // Only web pages of ordinary tabs are history: not internal pages, blank or empty addresses.
  const recordsHistory = (tab: Tab | undefined): tab is Tab => !!tab && !tab.incognito && /^https?:\/\/./i.test(tab.url);
  // A visit's title: the page's own, else its address (never the title of the page before).
  const visitTitle = (tab: Tab) => tab.title.trim() || tab.url;

  const isEligible = (id: string): boolean => {
    const s = get();
    const t = s.tabs[id];
    if (!t || !t.hasWebview || t.suspended || s.activeTabId === id || t.suspendExempt || isInternalUrl(t.url)) return false;
    if (t.pinned && !settings().suspendPinned) return false;
    if (t.groupId !== null && s.groups[t.groupId]?.suspendExempt) return false;
    return true;
  };

  const suspend = async (id: string, stillWanted?: () => boolean) => {
    if (!inShell()) return;
    const tab = get().tabs[id];
    if (!tab || !tab.hasWebview || tab.suspended) return;
    let snapshot: unknown;
    let captured = false;
    try {
      snapshot = await tabCommands.captureTabState(id);
      captured = true;
    } catch {
      // no snapshot: the page reloads plain
    }
    const now = get().tabs[id];
    if (!now || !now.hasWebview || now.suspended || (stillWanted && !stillWanted())) return;
    try {
      await tabCommands.closeTab(id);
    } catch (error) {
      console.error("suspend close failed", error);
      return;
    }
    const after = get().tabs[id];
    if (!after) return;
    const next: Tab = { ...after, suspended: true, hasWebview: false, loading: false };
    if (captured) next.snapshot = snapshot;
    else delete next.snapshot;
    set({ tabs: { ...get().tabs, [id]: next } });
    bumpStatCounter("tabsSuspended");
    if (get().activeTabId === id) get().applyLayout();
  };

  const scheduleIndexing = (id: string) => {
    const previous = indexTimers.get(id);
    if (previous !== undefined) clearTimeout(previous);
    const url = get().tabs[id]?.url;
    indexTimers.set(
      id,
      setTimeout(async () => {
        indexTimers.delete(id);
        const tab = get().tabs[id];
        if (!recordsHistory(tab) || tab.url !== url) return;
        try {
          const text = await extractPageText(id);
          if (text.length < MIN_INDEXED_CHARS) return;
          const changes = await storageCommands.indexPageText(url, tab.title || url, text);
          if (changes != null && get().tabs[id]?.url === url) patchTab(id, { pageChanges: changes });
        } catch {
          // indexing is best effort
        }
      }, INDEX_DELAY_MS),
    );
  };

  const createWebview = (id: string) => {
    const tab = get().tabs[id];
    if (!tab) return Promise.resolve();
    return tabCommands.createTab(id, tab.url, rectNow(), get().activeTabId === id, tab.incognito, privacyConfig());
  };

  return {
    tabs: {},
    tabOrder: [],
    groups: {},
    activeTabId: null,
    contentRect: null,
    splitTabId: null,
    extraPaneIds: [],
    splitRatio: 0.5,
    contentTopInset: 0,
    closedTabs: [],
    restorableWindows: 0,

    openTab(options = {}) {
      const url = routeUrl(options.url ?? INTERNAL_URLS.newtab);
      const id = `tab-${uuid()}`;
      const now = Date.now();
      const internal = isInternalUrl(url);
      const s = get();
      const tab: Tab = {
        id,
        url,
        title: internal ? internalTitle(url) : url,
        loading: !internal && inShell(),
        pinned: false,
        muted: false,
        groupId: options.groupId ?? null,
        suspended: false,
        incognito: options.incognito ?? false,
        hasWebview: false,
        lastActiveAt: now,
        zoom: 1,
        ...(options.openerTabId && s.tabs[options.openerTabId] ? { openerTabId: options.openerTabId } : {}),
        createdAt: now,
      };
      const after = options.afterTabId ? s.tabOrder.indexOf(options.afterTabId) : -1;
      const tabOrder = after >= 0 ? insertAt(s.tabOrder, after + 1, id) : [...s.tabOrder, id];
      const web = !internal && inShell();
      if (web) tab.hasWebview = true;
      set({ tabs: { ...s.tabs, [id]: tab }, tabOrder });
      if (web) {
        bumpStatCounter("tabsOpened");
        tabCommands
          .createTab(id, url, rectNow(), false, tab.incognito, privacyConfig())
          .then(() => get().applyLayout(), logged("create_tab failed"));
      }
      if (options.activate ?? true) get().activateTab(id);
      return id;
    },

    closeTab(id) {
      const s = get();
      const tab = s.tabs[id];
      if (!tab) return;
      if (tab.hasWebview && inShell()) tabCommands.closeTab(id).catch(logged("close_tab failed"));
      const index = s.tabOrder.indexOf(id);
      const tabOrder = without(s.tabOrder, id);
      const tabs = { ...s.tabs };
      delete tabs[id];
      let activeTabId = s.activeTabId;
      let next: string | null = null;
      if (activeTabId === id) {
        next = tabOrder.length ? tabOrder[Math.min(index, tabOrder.length - 1)] : null;
        activeTabId = null;
      }
      let closedTabs = s.closedTabs;
      if (!tab.incognito && !isInternalUrl(tab.url)) {
        closedTabs = [...closedTabs, { url: tab.url, index, pinned: tab.pinned, groupId: tab.groupId }].slice(-CLOSED_KEPT);
      }
      set({
        tabs,
        tabOrder,
        groups: liveGroups(s.groups, tabs),
        activeTabId,
        splitTabId: s.splitTabId === id ? null : s.splitTabId,
        extraPaneIds: without(s.extraPaneIds, id),
        closedTabs,
      });
      const timer = indexTimers.get(id);
      if (timer !== undefined) clearTimeout(timer);
      indexTimers.delete(id);
      if (tabOrder.length === 0) get().openTab();
      else if (next) get().activateTab(next);
      else get().applyLayout();
    },

    reopenClosedTab() {
      const s = get();
      const record = s.closedTabs[s.closedTabs.length - 1];
      if (!record) return;
      set({ closedTabs: s.closedTabs.slice(0, -1) });
      const order = get().tabOrder;
      const afterTabId =
        record.index > 0 && order.length ? order[clamp(record.index - 1, 0, order.length - 1)] : undefined;
      const groupId = record.groupId && get().groups[record.groupId] ? record.groupId : null;
      const id = get().openTab({ url: record.url, afterTabId, groupId });
      if (record.pinned) get().setPinned(id, true);
    },

    closeOtherTabs(id) {
      for (const other of [...get().tabOrder]) {
        const t = get().tabs[other];
        if (other !== id && t && !t.pinned) get().closeTab(other);
      }
    },

    duplicateTab(id) {
      const tab = get().tabs[id];
      if (!tab) return;
      get().openTab({ url: tab.url, groupId: tab.groupId, incognito: tab.incognito, afterTabId: id });
    },

    activateTab(id) {
      const s = get();
      const tab = s.tabs[id];
      if (!tab) return;
      const now = Date.now();
      const previous = s.activeTabId && s.activeTabId !== id ? s.tabs[s.activeTabId] : undefined;
      if (previous && !isInternalUrl(previous.url) && !previous.incognito) {
        const dwell = now - previous.lastActiveAt;
        if (dwell > 1500 && dwell < 14_400_000) void useResearchStore.getState().bumpDwell(previous.url, dwell);
      }
      let groups = s.groups;
      if (tab.groupId !== null && groups[tab.groupId]?.collapsed) {
        groups = { ...groups, [tab.groupId]: { ...groups[tab.groupId], collapsed: false } };
      }
      set({
        groups,
        activeTabId: id,
        splitTabId: s.splitTabId === id ? null : s.splitTabId,
        tabs: { ...s.tabs, [id]: { ...tab, lastActiveAt: now, useCount: (tab.useCount ?? 0) + 1 } },
      });
      get().ensureWebview(id);
      get().applyLayout();
      if (get().tabs[id]?.hasWebview && inShell()) tabCommands.focusTab(id).catch(() => undefined);
    },

    activateNextTab(delta) {
      const { tabOrder, activeTabId } = get();
      if (tabOrder.length < 2 || activeTabId === null) return;
      const at = tabOrder.indexOf(activeTabId);
      if (at < 0) return;
      const n = tabOrder.length;
      get().activateTab(tabOrder[(((at + delta) % n) + n) % n]);
    },

    ensureWebview(id) {
      const tab = get().tabs[id];
      if (!tab || tab.hasWebview || isInternalUrl(tab.url) || !inShell()) return;
      patchTab(id, {
        hasWebview: true,
        suspended: false,
        loading: true,
        ...(tab.snapshot !== undefined ? { pendingRestore: true } : {}),
      });
      createWebview(id)
        .then(async () => {
          const zoom = get().tabs[id]?.zoom ?? 1;
          if (zoom !== 1) await tabCommands.setTabZoom(id, zoom).catch(() => undefined);
          get().applyLayout();
        })
        .catch(logged("create_tab failed"));
    },

    navigateTab(id, url, options = {}) {
      const tab = get().tabs[id];
      if (!tab) return;
      const target = options.noEngineRewrite ? url : routeUrl(url);
      if (isInternalUrl(target)) {
        // a tab without a webview keeps the pages it showed for back and forward
        const moved = !tab.hasWebview && target !== tab.url;
        const history = moved ? { backUrls: [...(tab.backUrls ?? []), tab.url].slice(-INTERNAL_HISTORY_KEPT), forwardUrls: [] } : {};
        patchTab(id, { url: target, title: internalTitle(target), loading: false, steppedTo: undefined, ...history });
        get().applyLayout();
        return;
      }
      // until the page names itself the tab shows the address, not the title of what it showed before
      patchTab(id, target === tab.url ? { loading: inShell() } : { url: target, title: target, loading: inShell() });
      if (!inShell()) return;
      if (tab.hasWebview) {
        tabCommands.navigateTab(id, target).catch(logged("navigate failed"));
        get().applyLayout();
      } else {
        patchTab(id, { hasWebview: true });
        createWebview(id).then(() => get().applyLayout(), logged("create_tab failed"));
      }
    },

    reloadTab(id) {
      const tab = get().tabs[id];
      if (!tab) return;
      if (!tab.hasWebview) {
        if (tab.url.startsWith(INTERNAL_URLS.engineView)) {
          patchTab(id, { loading: true, reloadNonce: (tab.reloadNonce ?? 0) + 1 });
        }
        return;
      }
      patchTab(id, { loading: true });
      if (inShell()) tabCommands.reloadTab(id).catch(() => undefined);
    },

    stopTab(id) {
      if (!get().tabs[id]?.hasWebview) return;
      patchTab(id, { loading: false });
      if (inShell()) tabCommands.stopTab(id).catch(() => undefined);
    },

    goBack(id) {
      const tab = get().tabs[id];
      if (tab && !tab.hasWebview) return stepInternal(id, -1);
      if (tab?.hasWebview && inShell()) tabCommands.goBack(id).catch(() => undefined);
    },

    goForward(id) {
      const tab = get().tabs[id];
      if (tab && !tab.hasWebview) return stepInternal(id, 1);
      if (tab?.hasWebview && inShell()) tabCommands.goForward(id).catch(() => undefined);
    },

    zoomTab(id, direction) {
      const tab = get().tabs[id];
      if (!tab) return;
      const z = tab.zoom;
      let zoom = 1;
      if (direction === "in") zoom = ZOOM_STEPS.find((s) => s > z + 0.001) ?? 3;
      else if (direction === "out") zoom = [...ZOOM_STEPS].reverse().find((s) => s < z - 0.001) ?? 0.5;
      if (zoom === z) return;
      patchTab(id, { zoom });
      if (tab.hasWebview && inShell()) tabCommands.setTabZoom(id, zoom).catch(() => undefined);
    },

    setMuted(id, muted) {
      const tab = get().tabs[id];
      if (!tab) return;
      patchTab(id, { muted });
      if (tab.hasWebview && inShell()) tabCommands.setTabMuted(id, muted).catch(() => undefined);
    },

    setPinned(id, pinned) {
      const s = get();
      const tab = s.tabs[id];
      if (!tab || tab.pinned === pinned) return;
      const tabs = { ...s.tabs, [id]: { ...tab, pinned, groupId: null } };
      const rest = without(s.tabOrder, id);
      set({ tabs, tabOrder: insertAt(rest, pinnedEnd(rest, tabs), id), groups: liveGroups(s.groups, tabs) });
    },

    reorderTab(id, index) {
      const s = get();
      const tab = s.tabs[id];
      if (!tab) return;
      const rest = without(s.tabOrder, id);
      let at = clamp(Math.trunc(index), 0, rest.length);
      at = tab.pinned ? Math.min(at, pinnedEnd(rest, s.tabs)) : Math.max(at, protectedEnd(rest, s.tabs, s.groups));
      let groupId: string | null = null;
      if (!tab.pinned) {
        const before = at > 0 ? s.tabs[rest[at - 1]]?.groupId ?? null : null;
        const after = at < rest.length ? s.tabs[rest[at]]?.groupId ?? null : null;
        if (before !== null && before === after) groupId = before;
        else if (tab.groupId !== null && (before === tab.groupId || after === tab.groupId)) groupId = tab.groupId;
      }
      const tabs = { ...s.tabs, [id]: { ...tab, groupId } };
      set({ tabs, tabOrder: insertAt(rest, at, id), groups: liveGroups(s.groups, tabs) });
    },

    createGroup(tabIds, name = "Group", color) {
      const id = `group-${uuid()}`;
      const s = get();
      const used = new Set(Object.values(s.groups).map((g) => g.color));
      const colour =
        color ?? GROUP_COLORS.find((c) => !used.has(c)) ?? GROUP_COLORS[Object.keys(s.groups).length % GROUP_COLORS.length];
      const wanted = new Set(tabIds);
      const members = s.tabOrder.filter((t) => wanted.has(t) && s.tabs[t] && !s.tabs[t].pinned);
      if (members.length === 0) return id;
      const first = s.tabOrder.indexOf(members[0]);
      const rest = s.tabOrder.filter((t) => !members.includes(t));
      const tabs = { ...s.tabs };
      for (const t of members) tabs[t] = { ...tabs[t], groupId: id };
      const groups = liveGroups({ ...s.groups, [id]: { id, name, color: colour, collapsed: false } }, tabs);
      set({ tabs, groups, tabOrder: insertAt(rest, first, ...members) });
      return id;
    },

    renameGroup(id, name) {
      const g = get().groups[id];
      if (g) set({ groups: { ...get().groups, [id]: { ...g, name } } });
    },

    setGroupColor(id, color) {
      const g = get().groups[id];
      if (g) set({ groups: { ...get().groups, [id]: { ...g, color } } });
    },

    toggleGroupCollapsed(id) {
      const s = get();
      const g = s.groups[id];
      if (!g) return;
      set({ groups: { ...s.groups, [id]: { ...g, collapsed: !g.collapsed } } });
      const active = s.activeTabId ? s.tabs[s.activeTabId] : undefined;
      if (!g.collapsed && active?.groupId === id) {
        const outside = s.tabOrder.find((t) => s.tabs[t]?.groupId !== id);
        if (outside) get().activateTab(outside);
      }
    },

    togglePinGroup(id) {
      const s = get();
      const g = s.groups[id];
      if (!g) return;
      if (g.pinned) {
        const { pinned: _, ...rest } = g;
        set({ groups: { ...s.groups, [id]: rest } });
        return;
      }
      const members = s.tabOrder.filter((t) => s.tabs[t]?.groupId === id);
      const rest = s.tabOrder.filter((t) => s.tabs[t]?.groupId !== id);
      set({
        tabOrder: insertAt(rest, pinnedEnd(rest, s.tabs), ...members),
        groups: { ...s.groups, [id]: { ...g, pinned: true, collapsed: true } },
      });
    },

    ungroup(id) {
      const s = get();
      const tabs = { ...s.tabs };
      for (const t of Object.keys(tabs)) if (tabs[t].groupId === id) tabs[t] = { ...tabs[t], groupId: null };
      const groups = { ...s.groups };
      delete groups[id];
      set({ tabs, groups });
    },

    closeGroup(id) {
      for (const t of get().groupTabIds(id)) get().closeTab(t);
    },

    muteGroup(id, muted) {
      for (const t of get().groupTabIds(id)) get().setMuted(t, muted);
    },

    moveGroup(id, index) {
      const s = get();
      const g = s.groups[id];
      if (!g || g.pinned) return;
      const members = s.tabOrder.filter((t) => s.tabs[t]?.groupId === id);
      const rest = s.tabOrder.filter((t) => s.tabs[t]?.groupId !== id);
      const floor = protectedEnd(rest, s.tabs, s.groups);
      let at = Math.max(clamp(Math.trunc(index), 0, rest.length), floor);
      const before = at > 0 ? s.tabs[rest[at - 1]]?.groupId ?? null : null;
      const after = at < rest.length ? s.tabs[rest[at]]?.groupId ?? null : null;
      if (before !== null && before === after) {
        const start = rest.findIndex((t) => s.tabs[t]?.groupId === before);
        let end = start;
        while (end < rest.length && s.tabs[rest[end]]?.groupId === before) end++;
        at = Math.max(at - start < end - at ? start : end, floor);
      }
      set({ tabOrder: insertAt(rest, at, ...members) });
    },

    moveTabToGroup(tabId, groupId) {
      const s = get();
      const tab = s.tabs[tabId];
      if (!tab || tab.pinned) return;
      const rest = without(s.tabOrder, tabId);
      let tabOrder: string[];
      if (groupId !== null) {
        const members = rest.filter((t) => s.tabs[t]?.groupId === groupId);
        if (members.length === 0) return;
        tabOrder = insertAt(rest, rest.indexOf(members[members.length - 1]) + 1, tabId);
      } else {
        tabOrder = [...rest, tabId];
      }
      const tabs = { ...s.tabs, [tabId]: { ...tab, groupId } };
      set({ tabs, tabOrder, groups: liveGroups(s.groups, tabs) });
    },

    groupTabIds(id) {
      const s = get();
      return s.tabOrder.filter((t) => s.tabs[t]?.groupId === id);
    },

    suspendTab: (id) => suspend(id),

    async suspendGroup(id) {
      for (const t of get().groupTabIds(id)) await suspend(t);
    },

    async suspendAllBackground() {
      for (const t of [...get().tabOrder]) if (t !== get().activeTabId) await suspend(t);
    },

    async setSuspendExempt(id, flag) {
      patchTab(id, { suspendExempt: flag });
    },

    async setGroupSuspendExempt(id, flag) {
      const g = get().groups[id];
      if (g) set({ groups: { ...get().groups, [id]: { ...g, suspendExempt: flag } } });
    },

    async autoSuspendSweep() {
      if (!inShell()) return;
      const { suspendThresholdMin, memoryCeilingMb } = settings();
      if (suspendThresholdMin > 0) {
        const cutoff = Date.now() - suspendThresholdMin * 60_000;
        for (const id of [...get().tabOrder]) {
          const old = () => isEligible(id) && get().tabs[id].lastActiveAt < cutoff;
          if (old()) await suspend(id, old);
        }
      }
      if (memoryCeilingMb > 0) {
        try {
          const stats = await tabCommands.memoryStats();
          if (stats.totalMb > memoryCeilingMb) {
            const count = Math.max(1, Math.ceil((stats.totalMb - memoryCeilingMb) / MB_PER_TAB));
            const s = get();
            const oldest = s.tabOrder
              .filter(isEligible)
              .sort((a, b) => s.tabs[a].lastActiveAt - s.tabs[b].lastActiveAt)
              .slice(0, count);
            for (const id of oldest) if (isEligible(id)) await suspend(id, () => isEligible(id));
          }
        } catch {
          // memory pressure is checked again on the next sweep
        }
      }
    },

    async pollAudible() {
      if (!inShell()) return;
      const s = get();
      const asked = s.tabOrder.filter((id) => {
        const t = s.tabs[id];
        return t && t.hasWebview && !t.suspended && !isInternalUrl(t.url);
      });
      const answers = await Promise.all(
        asked.map((id) =>
          tabCommands.evalInTabWithResult(id, AUDIBLE_SCRIPT).then((v) => v === true, () => false),
        ),
      );
      const audible = new Map(asked.map((id, i) => [id, answers[i]]));
      const tabs = { ...get().tabs };
      let changed = false;
      for (const id of Object.keys(tabs)) {
        const value = audible.get(id) ?? false;
        if ((tabs[id].audible ?? false) !== value) {
          tabs[id] = { ...tabs[id], audible: value };
          changed = true;
        }
      }
      if (changed) set({ tabs });
    },

    async moveTabsToNewWindow(ids) {
      if (!inShell() || ids.length === 0) return;
      const s = get();
      const metas: TabMeta[] = ids
        .filter((id) => s.tabs[id])
        .map((id) => {
          const t = s.tabs[id];
          return {
            id,
            url: t.url,
            title: t.title,
            ...(t.favicon !== undefined ? { favicon: t.favicon } : {}),
            pinned: t.pinned,
            muted: t.muted,
            suspended: t.suspended,
            incognito: t.incognito,
            hasWebview: t.hasWebview,
          };
        });
      if (metas.length === s.tabOrder.length) get().openTab({ activate: false });
      const ready = new Set<string>();
      let wake: (() => void) | null = null;
      const stop = await listen<{ window?: string }>("chrome-ready", (p) => {
        if (p && typeof p.window === "string") ready.add(p.window);
        wake?.();
      }).catch(() => undefined);
      let label: string;
      try {
        label = await invoke<string>("create_browser_window");
      } catch {
        stop?.();
        return;
      }
      await new Promise<void>((resolve) => {
        const timer = setTimeout(resolve, 10_000);
        wake = () => {
          if (ready.has(label)) {
            clearTimeout(timer);
            resolve();
          }
        };
        wake();
      });
      stop?.();
      const moved: string[] = [];
      for (const meta of metas) {
        try {
          await invoke<void>("move_tab_webview", { tabId: meta.id, targetWindow: label, meta });
          moved.push(meta.id);
        } catch (error) {
          console.error("move_tab_webview failed", error);
        }
      }
      get().removeTabsLocal(moved);
    },

    adoptTab(meta) {
      const s = get();
      if (!meta || typeof meta.id !== "string" || s.tabs[meta.id]) return;
      const now = Date.now();
      const tab: Tab = { ...meta, loading: false, groupId: null, lastActiveAt: now, createdAt: now, zoom: 1 };
      set({ tabs: { ...s.tabs, [meta.id]: tab }, tabOrder: [...s.tabOrder, meta.id] });
      get().activateTab(meta.id);
    },

    removeTabsLocal(ids) {
      if (ids.length === 0) return;
      const s = get();
      const gone = new Set(ids);
      const tabs = { ...s.tabs };
      for (const id of ids) delete tabs[id];
      const tabOrder = s.tabOrder.filter((t) => !gone.has(t));
      const activeTabId =
        s.activeTabId !== null && gone.has(s.activeTabId) ? tabOrder[tabOrder.length - 1] ?? null : s.activeTabId;
      set({
        tabs,
        tabOrder,
        groups: liveGroups(s.groups, tabs),
        activeTabId,
        splitTabId: s.splitTabId !== null && gone.has(s.splitTabId) ? null : s.splitTabId,
        extraPaneIds: s.extraPaneIds.filter((t) => !gone.has(t)),
      });
      if (tabOrder.length === 0) get().openTab();
      else get().applyLayout();
    },

    restorePreviousWindows() {
      const count = get().restorableWindows;
      if (count <= 0) return;
      set({ restorableWindows: 0 });
      if (!inShell()) return;
      for (let i = 0; i < count; i++) invoke("create_browser_window").catch(() => undefined);
    },

    setContentRect(rect) {
      const current = get().contentRect;
      if (current && sameRect(current, rect)) return;
      set({ contentRect: { x: rect.x, y: rect.y, width: rect.width, height: rect.height } });
      get().applyLayout();
    },

    applyLayout() {
      if (!inShell()) return;
      const s = get();
      if (!s.contentRect || useUiStore.getState().overlayCount > 0) {
        tabCommands.layoutWebviews([]).catch(logged("layout failed"));
        return;
      }
      const candidates = [s.activeTabId, s.splitTabId, ...s.extraPaneIds];
      const panes: string[] = [];
      for (const id of candidates) {
        const t = id !== null ? s.tabs[id] : undefined;
        if (t && !isInternalUrl(t.url) && t.hasWebview && !panes.includes(t.id)) panes.push(t.id);
      }
      const activeIsPane = s.activeTabId !== null && panes[0] === s.activeTabId;
      const inset = Math.min(Math.max(0, s.contentTopInset), s.contentRect.height);
      const rect = inset > 0 ? { ...s.contentRect, y: s.contentRect.y + inset, height: s.contentRect.height - inset } : s.contentRect;
      const layouts = layoutPanes(panes, rect, s.splitRatio, activeIsPane);
      tabCommands.layoutWebviews(layouts).catch(logged("layout failed"));
    },

    setContentTopInset(px) {
      if (px === get().contentTopInset) return;
      set({ contentTopInset: px });
      get().applyLayout();
    },

    setSplitTab(id) {
      if (id !== null && id === get().activeTabId) return;
      if (id !== null) get().ensureWebview(id);
      set({ splitTabId: id, extraPaneIds: id === null ? [] : get().extraPaneIds });
      get().applyLayout();
    },

    addPane(id) {
      const s = get();
      if (!s.tabs[id] || id === s.activeTabId || id === s.splitTabId || s.extraPaneIds.includes(id)) return;
      if (s.splitTabId === null) return get().setSplitTab(id);
      if (s.extraPaneIds.length >= MAX_EXTRA_PANES) return;
      get().ensureWebview(id);
      set({ extraPaneIds: [...get().extraPaneIds, id] });
      get().applyLayout();
    },

    removePane(id) {
      const s = get();
      if (s.splitTabId === id) set({ splitTabId: s.extraPaneIds[0] ?? null, extraPaneIds: s.extraPaneIds.slice(1) });
      else set({ extraPaneIds: without(s.extraPaneIds, id) });
      get().applyLayout();
    },

    setSplitRatio(ratio) {
      const r = clamp(ratio, 0.2, 0.8);
      if (r === get().splitRatio || Number.isNaN(r)) return;
      set({ splitRatio: r });
      get().applyLayout();
    },

    swapSplit() {
      const { activeTabId, splitTabId, splitRatio } = get();
      if (activeTabId === null || splitTabId === null) return;
      set({ activeTabId: splitTabId, splitTabId: activeTabId, splitRatio: 1 - splitRatio });
      get().applyLayout();
    },

    handleTabEvent(event) {
      if (!event || typeof event !== "object") return;
      const s = get();
      switch (event.kind) {
        case "newWindowRequested": {
          const opener = s.tabs[event.openerTabId];
          if (!opener || !isPageOpenable(event.url)) return;
          get().openTab({
            url: event.url,
            activate: true,
            afterTabId: opener.id,
            groupId: opener.groupId,
            openerTabId: opener.id,
            incognito: opener.incognito,
          });
          return;
        }
        case "httpsUpgrade": {
          if (!s.tabs[event.tabId] || !isPageOpenable(event.url)) return;
          get().navigateTab(event.tabId, event.url.replace(/^http:\/\//i, "https://"));
          return;
        }
        case "downloadRequested":
          useDownloadsStore.getState().handleRequested(event.url, event.path);
          return;
        case "downloadFinished":
          useDownloadsStore.getState().handleFinished(event.url, event.path, event.success);
          return;
      }
      const tab = s.tabs[event.tabId];
      if (!tab) return;
      switch (event.kind) {
        case "titleChanged": {
          patchTab(tab.id, { title: event.title });
          const t = get().tabs[tab.id];
          // a title that arrives after the visit was recorded renames it; an empty one renames nothing
          if (recordsHistory(t) && typeof event.title === "string" && event.title.trim() && inShell())
            storageCommands.historyUpdateMeta(t.url, event.title, null).catch(() => undefined);
          return;
        }
        case "urlChanged":
          patchTab(tab.id, { url: event.url });
          dropTabKeys(tab.id, ["pageChanges"]);
          return;
        case "loadStarted":
          patchTab(tab.id, { loading: true, url: event.url });
          dropTabKeys(tab.id, ["pageChanges"]);
          return;
        case "loadFinished": {
          const restore = tab.pendingRestore === true && tab.snapshot !== undefined;
          patchTab(tab.id, { loading: false, url: event.url, pendingRestore: false });
          dropTabKeys(tab.id, ["snapshot"]);
          if (restore && inShell()) tabCommands.restoreTabState(tab.id, tab.snapshot).catch(() => undefined);
          const t = get().tabs[tab.id];
          if (recordsHistory(t) && inShell()) {
            storageCommands.historyAdd(t.url, visitTitle(t), t.favicon ?? null).catch(() => undefined);
            void useResearchStore.getState().capture(t.url, visitTitle(t), t.favicon ?? null);
            scheduleIndexing(t.id);
          }
          return;
        }
        case "loadFailed":
          // the address did not load (the tab shows the error page for it): no visit
          patchTab(tab.id, { loading: false, ...(event.url ? { url: event.url } : {}) });
          return;
        case "faviconChanged": {
          patchTab(tab.id, { favicon: event.favicon });
          const t = get().tabs[tab.id];
          if (recordsHistory(t) && inShell()) storageCommands.historyUpdateMeta(t.url, null, event.favicon).catch(() => undefined);
          return;
        }
      }
    },

    async refreshPrivacy() {
      if (!inShell()) return;
      const privacy = privacyConfig();
      const s = get();
      await Promise.all(
        s.tabOrder
          .filter((id) => s.tabs[id]?.hasWebview)
          .map((id) => tabCommands.updateTabPrivacy(id, privacy).catch(() => undefined)),
      );
    },
  };
});

// Announces that this window's UI is ready to receive moved tabs.
export function announceReady(label: string): Promise<void> {
  return emit("chrome-ready", { window: label }).catch(() => undefined);
}
