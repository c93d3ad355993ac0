// Window sessions and the browser's start in one UI webview: shell events into
// the store, the saved session restored and kept saved, the periodic sweeps.
import { isInternalUrl } from "../address";
import { inShell, storageCommands } from "../commands";
import { currentWindow, invoke, listen, windowLabel, type Unlisten } from "../platform/shell";
import { initEscapeBridge } from "../ui/escape";
import { showToast } from "../ui/toast";
import { announceReady, useBrowserStore, type BrowserState, type ClosedTab, type Group, type Tab, type TabEvent, type TabMeta } from "./browser";
import { usePermissionsStore } from "./permissions";
import { reportStatsDaily } from "./privacy";
import { settings, useSettingsStore } from "./settings";
import { readLocal, writeLocal } from "./storage";
import { useUiStore } from "./ui";
import { useUpdateStore } from "./update";

const SAVE_DELAY_MS = 400;
const ORPHAN_WAIT_MS = 2000;
const SWEEP_MS = 30_000;
const AUDIBLE_MS = 2500;
const KEY_ACK = "tolvar-key-fallback-ack";
const APP_TITLE = "Tolvar Browser";

export interface SavedTab {
  id: string;
  url: string;
  title: string;
  favicon?: string;
  pinned: boolean;
  muted: boolean;
  groupId: string | null;
}

export interface Session {
  tabs: SavedTab[];
  groups: Group[];
  activeTabId: string | null;
  closedTabs?: ClosedTab[];
}

let started = false;
let unsubscribers: (() => void)[] = [];
let restoring = false;
let lastSaved: string | null = null;
let flushImpl: (() => void) | null = null;

export function serializeSession(state: Pick<BrowserState, "tabs" | "tabOrder" | "groups" | "activeTabId" | "closedTabs">): string {
  const saved = state.tabOrder.map((id) => state.tabs[id]).filter((t): t is Tab => !!t && !t.incognito);
  const tabs = saved.map((t) => ({
    id: t.id,
    url: t.url,
    title: t.title,
    ...(t.favicon !== undefined && t.favicon !== null ? { favicon: t.favicon } : {}),
    pinned: t.pinned,
    muted: t.muted,
    groupId: t.groupId,
  }));
  const used = new Set(saved.map((t) => t.groupId).filter((g) => g !== null));
  const groups = Object.values(state.groups).filter((g) => used.has(g.id));
  const activeTabId = saved.some((t) => t.id === state.activeTabId) ? state.activeTabId : (saved[0]?.id ?? null);
  return JSON.stringify({ tabs, groups, activeTabId, closedTabs: state.closedTabs.slice(-25) });
}

export function parseSession(text: string | null | undefined): Session | null {
  if (typeof text !== "string") return null;
  try {
    const value = JSON.parse(text);
    if (!value || typeof value !== "object" || !Array.isArray(value.tabs) || !Array.isArray(value.groups)) return null;
    return value as Session;
  } catch {
    return null;
  }
}

export function applySession(session: Session): void {
  restoring = true;
  try {
    const now = Date.now();
    const tabs: Record<string, Tab> = {};
    const order: string[] = [];
    for (const saved of session.tabs) {
      if (!saved || typeof saved.id !== "string" || typeof saved.url !== "string" || tabs[saved.id]) continue;
      tabs[saved.id] = {
        ...saved,
        title: typeof saved.title === "string" ? saved.title : saved.url,
        pinned: saved.pinned === true,
        muted: saved.muted === true,
        groupId: typeof saved.groupId === "string" ? saved.groupId : null,
        loading: false,
        suspended: !isInternalUrl(saved.url),
        incognito: false,
        hasWebview: false,
        lastActiveAt: now,
        zoom: 1,
        createdAt: now,
      };
      order.push(saved.id);
    }
    const groups: Record<string, Group> = {};
    for (const g of session.groups) if (g && typeof g.id === "string") groups[g.id] = g;
    useBrowserStore.setState({
      tabs,
      tabOrder: order,
      groups,
      activeTabId: null,
      closedTabs: Array.isArray(session.closedTabs) ? session.closedTabs : [],
    });
    const active = session.activeTabId && tabs[session.activeTabId] ? session.activeTabId : order[0];
    if (active) useBrowserStore.getState().activateTab(active);
  } finally {
    restoring = false;
  }
}

export function startSessionAutosave(label: string): () => void {
  let timer: ReturnType<typeof setTimeout> | null = null;
  let live = true;
  const save = () => {
    const text = serializeSession(useBrowserStore.getState());
    if (text === lastSaved) return;
    lastSaved = text;
    storageCommands.sessionSave(label, text).catch((error) => console.error("session save failed", error));
  };
  const stopTimer = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };
  const unsubscribe = useBrowserStore.subscribe(() => {
    if (restoring) return;
    stopTimer();
    timer = setTimeout(() => {
      timer = null;
      save();
    }, SAVE_DELAY_MS);
  });
  flushImpl = () => {
    if (!live) return;
    stopTimer();
    if (!restoring) save();
  };
  return () => {
    live = false;
    stopTimer();
    flushImpl = null;
    unsubscribe();
  };
}

export function flushSession(): void {
  flushImpl?.();
}

function windowTitle(state: BrowserState): string {
  const active = state.activeTabId ? state.tabs[state.activeTabId] : undefined;
  return active && active.title ? `${active.title} - ${APP_TITLE}` : APP_TITLE;
}

async function listenShell(adopted: { value: boolean }): Promise<void> {
  const store = () => useBrowserStore.getState();
  const add = (u: Unlisten) => void unsubscribers.push(u);
  add(await listen<TabEvent>("tab-event", (event) => store().handleTabEvent(event)));
  add(
    await listen<{ tabId: string; meta: TabMeta }>("tab-adopted", (payload) => {
      adopted.value = true;
      if (payload && payload.meta) store().adoptTab(payload.meta);
    }),
  );
  add(await listen("new-tab", () => void store().openTab()));
  add(
    await listen<string>("open-url", (url) => {
      if (typeof url === "string") store().openTab({ url });
    }),
  );
  add(
    await listen("close-requested", async () => {
      flushSession();
      try {
        if (settings().closeToTray) await invoke("hide_to_tray");
        else await currentWindow.destroy();
      } catch {
        // the window stays
      }
    }),
  );
}

async function restoreSession(label: string): Promise<boolean> {
  const store = useBrowserStore;
  try {
    if (label === "main") {
      const boot = await storageCommands.sessionBootstrap();
      const data = boot?.data ?? null;
      const orphans = Number(boot?.orphan_count) || 0;
      let restored = false;
      const session = parseSession(data);
      if (session && session.tabs.length > 0) {
        applySession(session);
        restored = store.getState().tabOrder.length > 0;
      } else if (data != null && !session) {
        await storageCommands.sessionSave(label, "").catch(() => undefined);
      }
      if (orphans > 0) store.setState({ restorableWindows: orphans });
      return restored;
    }
    const session = parseSession(await storageCommands.sessionClaimOrphan(label));
    if (session && session.tabs.length > 0) {
      applySession(session);
      return store.getState().tabOrder.length > 0;
    }
  } catch (error) {
    console.error("session restore failed", error);
  }
  return false;
}

function startTimers(): void {
  const sweep = setInterval(() => void useBrowserStore.getState().autoSuspendSweep(), SWEEP_MS);
  const audible = setInterval(() => void useBrowserStore.getState().pollAudible(), AUDIBLE_MS);
  unsubscribers.push(() => clearInterval(sweep), () => clearInterval(audible));
}

async function noticeKeyFallback(): Promise<void> {
  try {
    if ((await invoke<boolean>("db_key_is_fallback")) === true && readLocal(KEY_ACK) === null) {
      writeLocal(KEY_ACK, "1");
      showToast(
        "Your data key could not be stored in the system keychain; it is protected by a file only your account can read.",
        "info",
      );
    }
  } catch {
    // no notice
  }
}

export async function initBrowser(): Promise<void> {
  if (started) return;
  started = true;
  const store = useBrowserStore;
  if (!inShell()) {
    if (store.getState().tabOrder.length === 0) store.getState().openTab();
    return;
  }
  void initEscapeBridge().catch(() => undefined);
  const adopted = { value: false };
  try {
    await listenShell(adopted);
  } catch (error) {
    console.error("event listen failed", error);
    return;
  }
  let title = "";
  unsubscribers.push(
    store.subscribe((state) => {
      const next = windowTitle(state);
      if (next === title) return;
      title = next;
      currentWindow.setTitle(next).catch(() => undefined);
    }),
  );
  const onUnload = () => {
    flushSession();
    for (const u of unsubscribers) u();
    unsubscribers = [];
    started = false;
  };
  window.addEventListener("beforeunload", onUnload);
  unsubscribers.push(() => window.removeEventListener("beforeunload", onUnload));

  const label = windowLabel();
  await announceReady(label);
  await useSettingsStore.getState().load();
  await usePermissionsStore.getState().load();

  const restored = settings().restoreSession ? await restoreSession(label) : false;
  if (!restored && store.getState().tabOrder.length === 0) {
    if (label === "main") store.getState().openTab();
    else {
      const wait = setTimeout(() => {
        if (!adopted.value && store.getState().tabOrder.length === 0) store.getState().openTab();
      }, ORPHAN_WAIT_MS);
      unsubscribers.push(() => clearTimeout(wait));
    }
  }
  unsubscribers.push(startSessionAutosave(label));
  unsubscribers.push(
    useUiStore.subscribeSelector(
      (s) => s.overlayCount > 0,
      () => store.getState().applyLayout(),
    ),
  );
  startTimers();
  void reportStatsDaily();
  void useUpdateStore.getState().check();
  void noticeKeyFallback();
}
