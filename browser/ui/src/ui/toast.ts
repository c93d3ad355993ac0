// Toasts: short messages at the bottom of the window. `showToast` hands each
// toast to the registered hosts at once; with no host it is lost.
import { h, keyedList, type Scope } from "./dom";
import { enter, exitWith } from "./motion";

export type ToastKind = "info" | "success" | "error";
export interface Toast {
  id: number;
  text: string;
  kind: ToastKind;
}

let nextId = 1;
const hosts = new Set<(toast: Toast) => void>();

export function onToast(host: (toast: Toast) => void): () => void {
  hosts.add(host);
  return () => void hosts.delete(host);
}

export function showToast(text: string, kind: ToastKind = "info"): void {
  const toast = { id: nextId++, text, kind };
  for (const host of Array.from(hosts)) host(toast);
}

// The toast layer of a page: every toast stays 3,200 ms from its arrival and
// leaves with its exit animation; newest at the bottom.
export const TOAST_MS = 3200;
const TOAST_EASE = "cubic-bezier(0.2, 0, 0, 1)";
const DOT: Record<ToastKind, string> = { error: "var(--red)", success: "var(--green)", info: "var(--acc)" };

export function ToastHost(scope: Scope): HTMLElement {
  const column = h("div", {
    role: "status",
    "aria-live": "polite",
    style: { display: "flex", flexDirection: "column", alignItems: "center", gap: 8 },
  });
  const layer = h("div", {
    class: "toast-host",
    style: { position: "fixed", left: 0, right: 0, bottom: 24, zIndex: 400, pointerEvents: "none" },
  }, column);
  let shown: Toast[] = [];
  const motion = { from: { opacity: 0, transform: "translateY(12px) scale(0.96)" }, duration: 0.2, easing: TOAST_EASE };
  const update = keyedList<Toast>(
    scope,
    column,
    (t) => String(t.id),
    (t) => {
      const box = h(
        "div",
        {
          class: "toast",
          "data-kind": t.kind,
          style: {
            display: "flex", alignItems: "center", gap: 10, maxWidth: 420, padding: "10px 16px", borderRadius: 12,
            fontSize: 13, background: "var(--b2)", border: "1px solid var(--bd)", color: "var(--t1)",
            boxShadow: "0 12px 40px rgba(0,0,0,0.2)",
          },
        },
        h("span", { "aria-hidden": "true", style: { width: 6, height: 6, borderRadius: "50%", flexShrink: 0, background: DOT[t.kind] } }),
        h("span", null, t.text),
      );
      enter(box, motion);
      return box;
    },
    exitWith({ ...motion, from: { opacity: 0, transform: "translateY(8px) scale(0.96)" } }),
  );
  scope.add(
    onToast((toast) => {
      shown = [...shown, toast];
      update(shown);
      scope.timeout(() => {
        shown = shown.filter((t) => t.id !== toast.id);
        update(shown);
      }, TOAST_MS);
    }),
  );
  return layer;
}
