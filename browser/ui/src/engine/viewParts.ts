// The engine view's presentational pieces: the fixed layers (spinner, progress
// bar, the standard-renderer button), the error card, the marks of a drag and a
// selection, the selection popover and the context menu.
import { h } from "../ui/dom";

export interface Selection {
  rects: number[][];
  text: string;
  context: string;
  anchorX: number;
  anchorY: number;
  saving: boolean;
}

export type DragRect = { x: number; y: number; w: number; h: number };
export type MenuEntry = [string, () => void];

export const STANDARD_TITLE =
  "This page looks wrong in the engine? Reopen it in the standard renderer. The site stays there and the miss is logged.";

export const ProgressBar = () =>
  h("div", {
    class: "engine-progress animate-pulse",
    "aria-hidden": "true",
    style: { position: "absolute", left: 0, right: 0, top: 0, height: 3, background: "var(--acc)", zIndex: 20, display: "none" },
  });

export const BusyLayer = () =>
  h(
    "div",
    { class: "engine-busy center", role: "status", style: { position: "absolute", inset: 0, background: "var(--b0)", flexDirection: "column", gap: 12, display: "none" } },
    h("div", {
      class: "animate-spin",
      "aria-hidden": "true",
      style: { width: 28, height: 28, borderRadius: "50%", border: "3px solid var(--bd)", borderTopColor: "var(--acc)" },
    }),
    h("span", { style: { fontSize: 12, color: "var(--t3)" } }, "Rendering with the Tolvar engine"),
  );

export const StandardButton = (onClick: () => void) =>
  h(
    "button",
    {
      type: "button",
      class: "engine-standard",
      title: STANDARD_TITLE,
      style: {
        position: "absolute", right: 16, bottom: 16, zIndex: 10, padding: "8px 14px", borderRadius: 999, fontSize: 12,
        background: "var(--b1)", color: "var(--t1)", border: "1px solid var(--bd)", boxShadow: "0 6px 20px rgba(0,0,0,0.15)", display: "none",
      },
      onClick,
    },
    "Standard renderer",
  );

// The card that replaces the page: "No page to render." without a page, else the error and the way out.
export function ErrorCard(error: string | null, onReopen: () => void): HTMLElement {
  if (error === null) return h("div", { class: "card", style: { padding: "24px 28px", color: "var(--t2)", fontSize: 14 } }, "No page to render.");
  return h(
    "div",
    { class: "card", style: { padding: "24px 28px", maxWidth: 460, display: "flex", flexDirection: "column", gap: 10 } },
    h("div", { style: { color: "var(--t1)", fontSize: 15, fontWeight: 600 } }, "The engine could not render this page"),
    h("div", { class: "engine-error", style: { fontSize: 12, color: "var(--red)", overflowWrap: "anywhere" } }, error),
    h(
      "button",
      {
        type: "button",
        style: { alignSelf: "flex-start", padding: "7px 14px", borderRadius: 8, background: "var(--acc)", color: "#fff", border: "none", fontSize: 12 },
        onClick: onReopen,
      },
      "Open in standard renderer",
    ),
  );
}

// The drag rectangle and the selection's rectangles, in page coordinates.
export function markNodes(dragRect: DragRect | null, selection: Selection | null): HTMLElement[] {
  const nodes: HTMLElement[] = [];
  if (dragRect)
    nodes.push(h("div", {
      class: "engine-drag",
      style: {
        position: "absolute", left: dragRect.x, top: dragRect.y, width: dragRect.w, height: dragRect.h,
        background: "color-mix(in srgb, var(--acc) 18%, transparent)", border: "1px solid var(--acc)",
      },
    }));
  for (const [x, y, w, hgt] of selection?.rects ?? [])
    nodes.push(h("div", {
      class: "engine-selection",
      style: { position: "absolute", left: x, top: y, width: w, height: hgt, borderRadius: 2, background: "color-mix(in srgb, var(--acc) 28%, transparent)" },
    }));
  return nodes;
}

export function SelectionPopover(sel: Selection, onSave: () => void, onDismiss: () => void): HTMLElement {
  return h(
    "div",
    {
      class: "engine-selection-popover",
      style: {
        position: "absolute", left: Math.max(4, sel.anchorX), top: sel.anchorY + 6, zIndex: 5, display: "flex", alignItems: "center", gap: 8,
        padding: "6px 8px", borderRadius: 10, background: "var(--b1)", border: "1px solid var(--bd)", boxShadow: "0 8px 24px rgba(0,0,0,0.15)",
      },
    },
    h("span", { title: sel.text, style: { maxWidth: 260, overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap", fontSize: 12, color: "var(--t3)" } }, sel.text),
    h(
      "button",
      {
        type: "button",
        disabled: sel.saving,
        style: { padding: "5px 10px", borderRadius: 7, border: "none", background: "var(--acc)", color: "#fff", fontSize: 12, opacity: sel.saving ? 0.7 : 1 },
        onClick: onSave,
      },
      sel.saving ? "Saving" : "Save highlight",
    ),
    h("button", { type: "button", title: "Dismiss", "aria-label": "Dismiss", class: "icon-btn", onClick: onDismiss }, "×"),
  );
}

// The view's menu at x, y of the scroll box; choosing an entry closes it first.
export function EngineMenu(at: { x: number; y: number }, entries: MenuEntry[], close: () => void, onEscape: () => void): HTMLElement {
  const list = h("div", {
    class: "engine-menu",
    role: "menu",
    style: {
      position: "absolute", left: at.x, top: at.y, zIndex: 60, minWidth: 180, padding: 4, background: "var(--b1)",
      border: "1px solid var(--bd)", borderRadius: 10, boxShadow: "0 12px 32px rgba(0,0,0,0.18)",
    },
    onContextmenu: (e: Event) => e.preventDefault(),
    onKeydown: (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      onEscape();
    },
  });
  for (const [label, action] of entries)
    list.append(h("button", {
      type: "button",
      role: "menuitem",
      class: "menu-row",
      style: { display: "block", width: "100%", textAlign: "left", padding: "7px 10px", borderRadius: 6, fontSize: 13, color: "var(--t2)" },
      onClick: () => {
        close();
        action();
      },
    }, label));
  return list;
}
