// Small pieces of the tab strip and sidebar: favicon, audio and private marks,
// the window buttons, and the spring that animates position changes.
import { isInternalUrl } from "../../address";
import { currentWindow } from "../../platform/shell";
import { h, icon } from "../dom";
import { reducedMotion, springCurve } from "../motion";
import { PRIVATE_TINT } from "./model";

export const GLYPHS = {
  globe: ["M12 3a9 9 0 1 0 0 18a9 9 0 1 0 0-18", "M3 12h18", "M12 3c3 3.5 3 14.5 0 18", "M12 3c-3 3.5-3 14.5 0 18"],
  speaker: ["M4 9h4l5-4v14l-5-4H4z", "M16 9a4 4 0 0 1 0 6", "M18.5 6.5a8 8 0 0 1 0 11"],
  muted: ["M4 9h4l5-4v14l-5-4H4z", "M16 9l5 6", "M21 9l-5 6"],
  glasses: ["M3 10h18", "M6 10l2-5h8l2 5", "M4 15a3 3 0 1 0 6 0a3 3 0 1 0-6 0", "M14 15a3 3 0 1 0 6 0a3 3 0 1 0-6 0", "M10 15h4"],
  pin: ["M9 3h6", "M10 3v6l-3 4h10l-3-4V3", "M12 13v8"],
  elbow: ["M6 4v8a3 3 0 0 0 3 3h9"],
  plus: ["M12 5v14", "M5 12h14"],
  home: ["M4 11l8-7 8 7", "M6 10v10h12V10"],
  close: ["M6 6l12 12", "M18 6L6 18"],
  minimize: ["M6 12h12"],
  maximize: ["M6 6h12v12H6z"],
};

export function TabFavicon(favicon: string | undefined, loading: boolean, internal: boolean): HTMLElement {
  if (loading)
    return h("span", { class: "tab-spinner", "aria-hidden": "true",
      style: { width: 14, height: 14, flexShrink: 0, borderRadius: "50%", border: "2px solid var(--acc-mid)", borderTopColor: "var(--acc)",
               boxSizing: "border-box", animation: "spin 0.8s linear infinite" } });
  if (internal || !favicon) return h("span", { style: { color: "var(--t3)", display: "flex", flexShrink: 0 } }, icon(GLYPHS.globe, 14));
  const img = h("img", { src: favicon, alt: "", width: 14, height: 14, draggable: false, style: { width: 14, height: 14, borderRadius: 2, flexShrink: 0 } });
  img.addEventListener("error", () => (img.style.visibility = "hidden"));
  return img;
}

export const tabFavicon = (tab: { favicon?: string; loading: boolean; url: string }) => TabFavicon(tab.favicon, tab.loading, isInternalUrl(tab.url));

// A pointer control inside a tab (the tab itself is the keyboard stop; its menu
// offers the same actions): a tooltip, no role of its own.
export function tabControl(label: string, cls: string, glyph: Element, action: () => void): HTMLElement {
  const el = h("span", { class: cls, title: label, "data-label": label, "aria-hidden": "true",
    style: { display: "flex", alignItems: "center", justifyContent: "center", flexShrink: 0, cursor: "pointer", borderRadius: 4 } }, glyph);
  el.addEventListener("pointerdown", (e) => e.stopPropagation());
  el.addEventListener("mousedown", (e) => e.stopPropagation());
  el.addEventListener("click", (e) => {
    e.stopPropagation();
    action();
  });
  return el;
}

export const AudioButton = (onMute: () => void) =>
  tabControl("Mute tab", "tab-audio", h("span", { style: { color: "var(--acc)", display: "flex" } }, icon(GLYPHS.speaker, 16)), onMute);
export const MutedIcon = () => h("span", { class: "tab-muted", style: { color: "var(--t3)", display: "flex", flexShrink: 0 } }, icon(GLYPHS.muted, 12));
export const PrivateIcon = (colour = PRIVATE_TINT) =>
  h("span", { class: "private-icon", style: { color: colour, display: "flex", flexShrink: 0 } }, icon(GLYPHS.glasses, 14));

export function WindowControls(): HTMLElement {
  const button = (label: string, glyph: string[], action: () => Promise<void>, cls = "") =>
    h("button", { type: "button", class: `window-btn ${cls}`, "aria-label": label, title: label,
      style: { width: 40, height: 34, display: "flex", alignItems: "center", justifyContent: "center", color: "var(--t2)", background: "transparent", border: "none" },
      onClick: () => void action().catch(() => undefined) }, icon(glyph, 14));
  return h("div", { class: "window-controls", style: { display: "flex", alignSelf: "flex-start", flexShrink: 0 } },
    button("Minimize", GLYPHS.minimize, currentWindow.minimize),
    button("Maximize", GLYPHS.maximize, currentWindow.toggleMaximize),
    button("Close", GLYPHS.close, currentWindow.close, "window-close"));
}

// Position changes of keyed elements animate from where they were (FLIP) with
// the spring; `skip` does not animate.
export function springPositions(before: Map<string, DOMRect>, elements: Map<string, HTMLElement>, skip: string | null): void {
  if (reducedMotion()) return;
  let curve: number[] | null = null;
  for (const [key, el] of elements) {
    const was = before.get(key);
    if (!was || key === skip || typeof el.animate !== "function" || !el.isConnected) continue;
    const now = el.getBoundingClientRect();
    const dx = was.left - now.left;
    const dy = was.top - now.top;
    if (Math.abs(dx) < 0.5 && Math.abs(dy) < 0.5) continue;
    curve ??= springCurve(650, 45);
    el.animate(curve.map((k) => ({ transform: `translate(${dx * k}px, ${dy * k}px)` })), { duration: (curve.length - 1) * (1000 / 60), easing: "linear" });
  }
}
