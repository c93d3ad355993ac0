// The bookmarks side panel at the left of the content area: the bookmark tree
// as a quick launcher with a "+" that bookmarks the active page. Its width
// follows a spring when it opens or closes (none on its first render).
import { hostOf, isInternalUrl } from "../address";
import { useBookmarksStore, type Bookmark } from "../state/bookmarks";
import { useBrowserStore } from "../state/browser";
import { useUiStore } from "../state/ui";
import { h, icon, watch, type Scope } from "./dom";
import { reducedMotion, springCurve } from "./motion";

export const SIDEBAR_WIDTH = 236;
export const SIDEBAR_SPRING = { stiffness: 520, damping: 44 };
const CHEVRON = ["M9 6l6 6-6 6"];
const GLOBE = ["M12 3a9 9 0 1 0 0 18a9 9 0 1 0 0-18", "M3 12h18", "M12 3c2.5 2.5 3.5 5.5 3.5 9s-1 6.5-3.5 9c-2.5-2.5-3.5-5.5-3.5-9s1-6.5 3.5-9"];
const PLUS = ["M12 5v14", "M5 12h14"];

// The children of each parent (top level: null), every list in ascending `idx`
// with equal positions kept in store order.
export function bookmarkTree(items: Bookmark[]): Map<string | null, Bookmark[]> {
  const sorted = items.map((item, i) => ({ item, i })).sort((a, b) => a.item.idx - b.item.idx || a.i - b.i).map((x) => x.item);
  const tree = new Map<string | null, Bookmark[]>();
  for (const item of sorted) {
    const parent = item.parentId ?? null;
    const list = tree.get(parent);
    if (list) list.push(item);
    else tree.set(parent, [item]);
  }
  return tree;
}

function openBookmark(url: string, background: boolean): void {
  const browser = useBrowserStore.getState();
  if (background) return void browser.openTab({ url, activate: false });
  const active = browser.activeTabId ? browser.tabs[browser.activeTabId] : undefined;
  if (active && !isInternalUrl(active.url)) browser.navigateTab(active.id, url);
  else browser.openTab({ url, activate: true });
}

// One row of the tree (and, for an expanded folder, its children after it).
export function BookmarkTreeItem(props: { item: Bookmark; depth: number; children: (id: string) => Bookmark[]; expanded: Map<string, boolean>; redraw: () => void }): HTMLElement[] {
  const { item, depth } = props;
  const inset = 8 + 12 * depth;
  const rowStyle = { width: "100%", display: "flex", alignItems: "center", gap: 8, padding: `5px 8px 5px ${inset}px`, borderRadius: 8, fontSize: 12.5, textAlign: "left" };
  if (!item.url) {
    const open = props.expanded.get(item.id) ?? true;
    const row = h("button", {
      type: "button", class: "bm-tree-row bm-tree-folder", "aria-expanded": String(open), "data-id": item.id, style: rowStyle,
      onClick: () => {
        props.expanded.set(item.id, !open);
        props.redraw();
      },
    },
    h("span", { "aria-hidden": "true", style: { color: "var(--t4)", display: "flex", transform: open ? "rotate(90deg)" : "none", transition: "transform .15s" } }, icon(CHEVRON, 12, 2)),
    h("span", { class: "truncate", style: { fontWeight: 500, color: "var(--t2)" } }, item.title));
    const rows: HTMLElement[] = [h("li", null, row)];
    if (open)
      for (const child of props.children(item.id)) rows.push(...BookmarkTreeItem({ ...props, item: child, depth: depth + 1 }));
    return rows;
  }
  const url = item.url;
  const favicon = item.favicon
    ? h("img", { src: item.favicon, alt: "", width: 16, height: 16, style: { width: 16, height: 16, flexShrink: 0 }, onError: (e: Event) => ((e.currentTarget as HTMLElement).style.visibility = "hidden") })
    : h("span", { "aria-hidden": "true", style: { color: "var(--t4)", display: "flex", flexShrink: 0 } }, icon(GLOBE, 16, 1.5));
  const row = h("button", {
    type: "button", class: "bm-tree-row bm-tree-link", title: url, "data-id": item.id, style: rowStyle,
    onClick: () => openBookmark(url, false),
    onMousedown: (e: MouseEvent) => e.button === 1 && e.preventDefault(),
    onAuxclick: (e: MouseEvent) => {
      if (e.button !== 1) return;
      e.preventDefault();
      openBookmark(url, true);
    },
  }, favicon, h("span", { class: "truncate", style: { color: "var(--t1)" } }, item.title || hostOf(url)));
  return [h("li", null, row)];
}

export function BookmarksSidebar(scope: Scope): HTMLElement {
  const expanded = new Map<string, boolean>();
  const list = h("ul", { class: "bm-tree", style: { flex: 1, overflowY: "auto", padding: "4px 6px 12px" } });
  const draw = () => {
    const tree = bookmarkTree(useBookmarksStore.getState().items);
    const top = tree.get(null) ?? [];
    if (top.length === 0) {
      list.replaceChildren(h("li", { style: { padding: "16px 10px" } },
        h("div", { style: { fontSize: 12, color: "var(--t3)" } }, "No bookmarks yet."),
        h("div", { style: { fontSize: 11, color: "var(--t4)", marginTop: 4 } }, "Click the + above to bookmark the current page.")));
      return;
    }
    const children = (id: string) => tree.get(id) ?? [];
    list.replaceChildren(...top.flatMap((item) => BookmarkTreeItem({ item, depth: 0, children, expanded, redraw: draw })));
  };
  const add = () => {
    const browser = useBrowserStore.getState();
    const tab = browser.activeTabId ? browser.tabs[browser.activeTabId] : undefined;
    if (!tab || isInternalUrl(tab.url)) return;
    void useBookmarksStore.getState().addBookmark(tab.url, tab.title || tab.url, tab.favicon ?? null, null).catch(() => undefined);
  };
  const content = h("div", { class: "bm-sidebar-content", style: { width: SIDEBAR_WIDTH, height: "100%", display: "flex", flexDirection: "column" } },
    h("div", { style: { height: 40, flexShrink: 0, display: "flex", alignItems: "center", padding: "0 8px 0 14px" } },
      h("h2", { class: "upper", style: { fontSize: 11, letterSpacing: "0.2em", color: "var(--t3)", fontWeight: 500 } }, "Bookmarks"),
      h("button", { type: "button", class: "icon-btn ml-auto", title: "Bookmark this page", "aria-label": "Bookmark this page", style: { width: 24, height: 24 }, onClick: add }, icon(PLUS, 14, 2))),
    list);
  const panel = h("aside", {
    class: "bookmarks-sidebar", "aria-label": "Bookmarks panel",
    style: { width: 0, opacity: 0, flexShrink: 0, overflow: "hidden", background: "var(--b1)", borderRight: "1px solid var(--bd)", display: "none" },
  });

  let animation: Animation | null = null;
  let contentScope: Scope | null = null;
  const slide = (open: boolean) => {
    animation?.cancel();
    animation = null;
    if (reducedMotion() || typeof panel.animate !== "function") return false;
    const curve = springCurve(SIDEBAR_SPRING.stiffness, SIDEBAR_SPRING.damping);
    const at = (k: number) => (open ? 1 - k : k);
    animation = panel.animate(curve.map((k) => ({ width: `${SIDEBAR_WIDTH * at(k)}px`, opacity: Math.min(1, Math.max(0, at(k))) })),
      { duration: (curve.length - 1) * (1000 / 60), easing: "linear" });
    return true;
  };
  watch(scope, useUiStore, (st) => st.bookmarksSidebarOpen, (open, previous) => {
    const first = previous === undefined;
    if (open) {
      if (!useBookmarksStore.getState().loaded) void useBookmarksStore.getState().load().catch(() => undefined);
      contentScope?.dispose();
      contentScope = scope.child();
      expanded.clear();
      watch(contentScope, useBookmarksStore, (s) => s.items, () => draw());
      panel.replaceChildren(content);
      Object.assign(panel.style, { display: "block", width: `${SIDEBAR_WIDTH}px`, opacity: "1" });
      if (!first) slide(true);
    } else {
      contentScope?.dispose();
      contentScope = null;
      Object.assign(panel.style, { width: "0px", opacity: "0" });
      const done = () => {
        if (useUiStore.getState().bookmarksSidebarOpen) return;
        panel.style.display = "none";
        panel.replaceChildren();
      };
      if (!first && slide(false)) animation!.finished.then(done, () => undefined);
      else done();
    }
  });
  scope.add(() => animation?.cancel());
  return panel;
}
