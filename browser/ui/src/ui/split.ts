// The divider between the two panes of split view: a handle that drags the
// ratio, buttons to swap the sides, choose the right-hand tab, and leave split
// view. It lives in the gap the browser store leaves between the two webviews.
import { hostOf, isInternalUrl } from "../address";
import { SPLIT_GAP, useBrowserStore, type BrowserState } from "../state/browser";
import { useUiStore } from "../state/ui";
import { h, icon, type Scope } from "./dom";

const B = () => useBrowserStore.getState();
const GLYPHS = {
  swap: ["M7 7h12l-3-3", "M17 17H5l3 3"],
  choose: ["M4 5h16v14H4z", "M12 5v14", "M15 10l2 2-2 2"],
  exit: ["M6 6l12 12", "M18 6L6 18"],
};

export function dividerShown(st: BrowserState): boolean {
  const active = st.activeTabId ? st.tabs[st.activeTabId] : undefined;
  const split = st.splitTabId ? st.tabs[st.splitTabId] : undefined;
  return !!active && !!split && !!st.contentRect && st.extraPaneIds.length === 0 && !isInternalUrl(active.url) && !isInternalUrl(split.url);
}

export const dividerLeft = (width: number, ratio: number) => Math.round((width - SPLIT_GAP) * ratio);

export function chooserCandidates(st: BrowserState): string[] {
  return st.tabOrder.filter((id) => {
    const t = st.tabs[id];
    return t && id !== st.activeTabId && id !== st.splitTabId && !isInternalUrl(t.url);
  });
}

function Chooser(scope: Scope, divider: HTMLElement, close: () => void): void {
  const ui = useUiStore.getState();
  ui.pushOverlay();
  scope.add(() => useUiStore.getState().popOverlay());
  const backdrop = h("div", { class: "split-chooser-backdrop", style: { position: "fixed", inset: 0, zIndex: 110 } });
  backdrop.addEventListener("mousedown", close);
  const st = B();
  const ids = chooserCandidates(st);
  const r = divider.getBoundingClientRect();
  const rows = ids.map((id) => {
    const t = st.tabs[id];
    const host = hostOf(t.url);
    let fav: HTMLElement;
    if (t.favicon) {
      fav = h("img", { src: t.favicon, alt: "", width: 16, height: 16, style: { width: 16, height: 16, flexShrink: 0 } });
      fav.addEventListener("error", () => (fav.style.visibility = "hidden"));
    } else fav = h("span", { style: { width: 16, height: 16, background: "var(--b3)", borderRadius: 4, flexShrink: 0 } });
    return h("button", { type: "button", class: "split-choice", "data-tab-id": id,
      style: { display: "flex", alignItems: "center", gap: 10, width: "100%", padding: "8px 10px", background: "transparent", border: "none", borderRadius: 8, textAlign: "left" },
      onClick: () => {
        B().setSplitTab(id);
        close();
      } },
      fav,
      h("span", { style: { minWidth: 0, display: "flex", flexDirection: "column" } },
        h("span", { class: "truncate", style: { fontSize: 12.5, color: "var(--t1)" } }, t.title || host),
        h("span", { class: "truncate", style: { fontSize: 11, color: "var(--t4)", fontFamily: "var(--font-mono, monospace)" } }, host)));
  });
  const list = h("div", { class: "split-chooser", role: "dialog", "aria-label": "Show on the right",
    style: { position: "fixed", top: r.top, left: r.left + r.width / 2, transform: "translateX(-50%)", zIndex: 112, minWidth: 250, maxHeight: 340, overflowY: "auto",
             background: "var(--b2)", border: "1px solid var(--bd)", borderRadius: 12, boxShadow: "0 8px 24px rgba(0,0,0,0.16)", padding: 6, boxSizing: "border-box" } },
    h("div", { style: { fontSize: 10, fontFamily: "var(--font-mono, monospace)", textTransform: "uppercase", letterSpacing: "0.2em", color: "var(--t4)", padding: "6px 10px" } }, "Show on the right"),
    rows.length ? rows : h("div", { style: { fontSize: 12, color: "var(--t4)", padding: "6px 10px" } }, "Open another tab to place it here."));
  document.body.append(backdrop, list);
  scope.add(() => {
    backdrop.remove();
    list.remove();
  });
}

export function SplitDivider(scope: Scope): HTMLElement {
  const root = h("div", { class: "split-divider",
    style: { position: "absolute", top: 0, bottom: 0, width: SPLIT_GAP, zIndex: 111, background: "var(--b1)", display: "none" } });
  const handle = h("div", { class: "split-handle", role: "separator", tabindex: "0", "aria-orientation": "vertical", "aria-label": "Drag to resize", title: "Drag to resize",
    "aria-valuemin": "20", "aria-valuemax": "80",
    style: { position: "absolute", inset: 0, cursor: "col-resize", display: "flex", justifyContent: "center" } },
    h("span", { style: { width: 1, height: "100%", background: "var(--bd)" } }));
  let chooser: Scope | null = null;
  const closeChooser = () => {
    chooser?.dispose();
    chooser = null;
    chooseBtn.setAttribute("aria-expanded", "false");
  };
  const button = (label: string, glyph: string[], action: () => void) =>
    h("button", { type: "button", class: "icon-btn split-btn", "aria-label": label, title: label,
      style: { width: 24, height: 24, borderRadius: "50%", color: "var(--t2)" }, onClick: action }, icon(glyph, 14));
  const chooseBtn = button("Choose the right pane", GLYPHS.choose, () => {
    if (chooser) return closeChooser();
    chooser = scope.child();
    chooseBtn.setAttribute("aria-expanded", "true");
    Chooser(chooser, root, closeChooser);
  });
  chooseBtn.setAttribute("aria-haspopup", "dialog");
  chooseBtn.setAttribute("aria-expanded", "false");
  const pill = h("div", { class: "split-buttons",
    style: { position: "absolute", top: 8, left: "50%", transform: "translateX(-50%)", display: "flex", flexDirection: "column", gap: 2, padding: 2,
             background: "var(--b2)", border: "1px solid var(--bd)", borderRadius: 999, boxShadow: "0 4px 14px rgba(0,0,0,0.14)" } },
    button("Swap sides", GLYPHS.swap, () => B().swapSplit()),
    chooseBtn,
    button("Exit split view", GLYPHS.exit, () => B().setSplitTab(null)));
  root.append(handle, pill);

  let dragging = false;
  handle.addEventListener("pointerdown", (e) => {
    e.preventDefault();
    dragging = true;
    document.body.style.cursor = "col-resize";
  });
  scope.on(window, "pointermove", (e: PointerEvent) => {
    if (!dragging) return;
    const rect = B().contentRect;
    if (!rect || rect.width <= 0) return;
    B().setSplitRatio((e.clientX - rect.x) / rect.width);
  });
  scope.on(window, "pointerup", () => {
    if (!dragging) return;
    dragging = false;
    document.body.style.cursor = "";
  });
  handle.addEventListener("keydown", (e) => {
    const step = e.key === "ArrowLeft" || e.key === "ArrowDown" ? -0.01 : e.key === "ArrowRight" || e.key === "ArrowUp" ? 0.01 : 0;
    if (!step) return;
    e.preventDefault();
    B().setSplitRatio(Math.round((B().splitRatio + step) * 100) / 100);
  });

  const sync = () => {
    const st = B();
    const shown = dividerShown(st);
    root.style.display = shown ? "block" : "none";
    if (!shown) return closeChooser();
    root.style.left = `${dividerLeft(st.contentRect!.width, st.splitRatio)}px`;
    handle.setAttribute("aria-valuenow", String(Math.round(st.splitRatio * 100)));
    handle.setAttribute("aria-valuetext", `${Math.round(st.splitRatio * 100)}%`);
  };
  scope.add(useBrowserStore.subscribe(sync));
  scope.add(closeChooser);
  sync();
  return root;
}
