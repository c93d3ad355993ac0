// The tab hover card: shown 550 ms after the pointer enters a tab, with the
// tab's address, state, memory, age, media, page changes, children, zoom and
// privacy; it holds one overlay while shown and ignores the pointer.
import { hostOf, isInternalUrl } from "../../address";
import { tabCommands } from "../../commands";
import { useBrowserStore, type Tab } from "../../state/browser";
import { useUiStore } from "../../state/ui";
import { h, type Scope } from "../dom";
import { formatOpenFor, openerChildren } from "./model";

export const HOVER_DELAY_MS = 550;
const CARD_WIDTH = 260;

export type Side = "below" | "right";
export interface Shown {
  tabId: string;
  anchor: { left: number; top: number; right: number; bottom: number };
  side: Side;
}

export interface TabHover {
  readonly shown: Shown | null;
  enter(tabId: string, element: Element, side?: Side): void;
  leave(): void;
  onChange(fn: (shown: Shown | null) => void): void;
}

export function useTabHover(scope: Scope): TabHover {
  let shown: Shown | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const listeners: ((s: Shown | null) => void)[] = [];
  const set = (next: Shown | null) => {
    if (shown === next) return;
    shown = next;
    for (const fn of listeners) fn(shown);
  };
  const cancel = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };
  scope.add(cancel);
  return {
    get shown() {
      return shown;
    },
    enter(tabId, element, side = "below") {
      cancel();
      const r = element.getBoundingClientRect();
      const anchor = { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
      timer = setTimeout(() => {
        timer = null;
        set({ tabId, anchor, side });
      }, HOVER_DELAY_MS);
    },
    leave() {
      cancel();
      set(null);
    },
    onChange(fn) {
      listeners.push(fn);
    },
  };
}

export function placeHoverCard(shown: Shown, windowWidth: number): { left: number; top: number } {
  const a = shown.anchor;
  const left = shown.side === "below" ? a.left : a.right + 8;
  const top = shown.side === "below" ? a.bottom + 6 : Math.max(8, a.top);
  return { left: Math.max(8, Math.min(left, windowWidth - CARD_WIDTH - 8)), top };
}

export interface MemoryFigure {
  mb: number | null;
  exact: boolean;
}

// The card's rows as [label, value, colour], in order.
export function hoverRows(tab: Tab, tabs: Record<string, Tab>, tabOrder: string[], memory: MemoryFigure, now: number): [string, string, string][] {
  const rows: [string, string, string][] = [];
  if (tab.suspended) rows.push(["State", "Suspended (0 MB)", "var(--green)"]);
  else if (tab.hasWebview && !isInternalUrl(tab.url))
    rows.push(["Memory", memory.mb === null ? "…" : `${memory.exact ? "" : "~"}${Math.round(memory.mb)} MB`, "var(--t1)"]);
  if (tab.createdAt) rows.push(["Open for", formatOpenFor(now - tab.createdAt), "var(--t1)"]);
  if (tab.audible || tab.muted) rows.push(["Media", tab.muted ? "Muted" : "Playing", tab.muted ? "var(--t1)" : "var(--green)"]);
  const changes = tab.pageChanges as { addedWords?: number; removedWords?: number } | undefined | null;
  if (changes) rows.push(["Since you read it", `+${changes.addedWords ?? 0} / -${changes.removedWords ?? 0} words`, "var(--amber)"]);
  const children = openerChildren(tabs, tabOrder, tab.id).length;
  if (children > 0) rows.push(["Opened from here", `${children} ${children > 1 ? "tabs" : "tab"}`, "var(--t1)"]);
  if (tab.zoom !== undefined && tab.zoom !== 1) rows.push(["Zoom", `${Math.round(tab.zoom * 100)}%`, "var(--t1)"]);
  if (tab.incognito) rows.push(["Private", "Yes", "var(--t1)"]);
  return rows;
}

// The exact figure from tab_memory, else the page renderers' total divided by the tabs with a webview.
export async function fetchMemory(tabId: string): Promise<MemoryFigure> {
  const entries = await tabCommands.tabMemory();
  const own = (entries ?? []).find((e) => e.tabId === tabId);
  if (own) return { mb: own.memoryMb, exact: true };
  const stats = await tabCommands.memoryStats();
  const total = (stats?.processes ?? []).filter((p) => p.kind === "Page renderer").reduce((sum, p) => sum + p.memoryMb, 0);
  const st = useBrowserStore.getState();
  const withWebview = Object.values(st.tabs).filter((t) => t.hasWebview).length;
  return { mb: withWebview === 0 ? 0 : total / withWebview, exact: false };
}

export function TabHoverCard(scope: Scope, hover: TabHover): void {
  let card: { el: HTMLElement; scope: Scope; tabId: string } | null = null;
  let memory: MemoryFigure = { mb: null, exact: false };
  const hide = () => {
    if (!card) return;
    card.scope.dispose();
    card = null;
  };
  const draw = () => {
    if (!card || !hover.shown) return;
    const st = useBrowserStore.getState();
    const tab = Object.hasOwn(st.tabs, card.tabId) ? st.tabs[card.tabId] : undefined;
    card.el.style.display = tab ? "flex" : "none";
    if (!tab) return card.el.replaceChildren();
    card.el.replaceChildren(
      h("div", { class: "truncate", style: { fontSize: 12, fontWeight: 500, color: "var(--t1)" } }, tab.title || "Untitled"),
      h("div", { class: "truncate mono", style: { fontSize: 10, color: "var(--t4)", fontFamily: "var(--font-mono, monospace)" } },
        isInternalUrl(tab.url) ? tab.url : hostOf(tab.url)),
      ...hoverRows(tab, st.tabs, st.tabOrder, memory, Date.now()).map(([label, value, colour]) =>
        h("div", { class: "hover-row", style: { display: "flex", justifyContent: "space-between", gap: 8, fontSize: 11 } },
          h("span", { style: { color: "var(--t3)" } }, label),
          h("span", { class: "truncate", style: { color: colour, fontWeight: 500 } }, value))),
    );
  };
  const show = (shown: { tabId: string } & Parameters<typeof placeHoverCard>[0]) => {
    if (card && card.tabId === shown.tabId) return;
    hide();
    const inner = scope.child();
    const ui = useUiStore.getState();
    ui.pushOverlay();
    inner.add(() => useUiStore.getState().popOverlay());
    const at = placeHoverCard(shown, window.innerWidth);
    const el = h("div", {
      class: "tab-hover-card",
      role: "tooltip",
      style: { position: "fixed", left: at.left, top: at.top, width: CARD_WIDTH, zIndex: 240, borderRadius: 12, padding: 12,
               display: "flex", flexDirection: "column", gap: 6, background: "var(--b1)", border: "1px solid var(--bd)",
               boxShadow: "0 12px 32px rgba(0,0,0,0.35)", pointerEvents: "none" },
    });
    document.body.appendChild(el);
    inner.add(() => el.remove());
    card = { el, scope: inner, tabId: shown.tabId };
    memory = { mb: null, exact: false };
    const mine = card;
    fetchMemory(shown.tabId).then(
      (figure) => {
        if (card !== mine) return; // hidden or moved on: a late reply
        memory = figure;
        draw();
      },
      () => undefined,
    );
    inner.add(useBrowserStore.subscribe(() => draw()));
    const tick = setInterval(draw, 30_000);
    inner.add(() => clearInterval(tick));
    draw();
  };
  hover.onChange((shown) => (shown ? show(shown) : hide()));
  scope.add(hide);
}
