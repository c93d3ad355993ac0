// The settings drawer: a panel at the right edge over a backdrop.
import { useUiStore } from "../state/ui";
import { ICONS } from "./brand";
import { h, icon, region, watch, type Scope } from "./dom";
import { useEscapeToClose } from "./escape";
import { slot } from "./slots";

export function SettingsDrawer(scope: Scope): Node {
  const anchor = document.createComment("settings");
  const close = () => useUiStore.getState().setSettingsOpen(false);
  const escape = useEscapeToClose(scope, close);
  const view = region(scope, anchor, (inner) => {
    const opener = document.activeElement as HTMLElement | null;
    inner.add(() => opener?.isConnected && opener.focus({ preventScroll: true }));
    const closeButton = h("button", { type: "button", class: "icon-btn", "aria-label": "Close settings", style: { width: 30, height: 30 }, onClick: close },
      icon(ICONS.close, 15));
    queueMicrotask(() => closeButton.focus({ preventScroll: true }));
    return h(
      "div",
      {
        class: "modal-anim drawer-backdrop",
        style: { position: "fixed", inset: 0, zIndex: 300, background: "rgba(0,0,0,0.32)", backdropFilter: "blur(2px)", animation: "overlayFadeIn 0.16s" },
        onMousedown: (e: Event) => {
          if (e.target === e.currentTarget) close();
        },
      },
      h(
        "div",
        {
          role: "dialog",
          "aria-modal": "true",
          "aria-labelledby": "settings-title",
          style: { position: "absolute", top: 0, right: 0, bottom: 0, width: "min(480px, 100%)", background: "var(--b0)", borderLeft: "1px solid var(--bd)",
                   boxShadow: "-8px 0 24px rgba(0,0,0,0.14)", display: "flex", flexDirection: "column", animation: "slideInRight 0.24s cubic-bezier(.2,0,0,1)" },
        },
        h(
          "div",
          { style: { height: 52, flexShrink: 0, display: "flex", alignItems: "center", gap: 10, padding: "0 12px 0 20px", borderBottom: "1px solid var(--bd)" } },
          h("h2", { id: "settings-title", class: "font-display", style: { fontSize: 15, fontWeight: 500 } }, "Settings"),
          h("span", { class: "upper", style: { fontSize: 11, letterSpacing: "0.2em", color: "var(--t4)" } }, "Tolvar Browser"),
          h("span", { class: "ml-auto" }),
          closeButton,
        ),
        h("div", { style: { flex: 1, overflowY: "auto", padding: 20 } }, slot("settingsView", inner)),
      ),
    );
  });
  watch(scope, useUiStore, (st) => st.settingsOpen, (open) => {
    escape.update(open);
    view.set(open);
  });
  return anchor;
}
