// The round explanation button beside an internal page's title: a click opens a
// panel on the document body below the button (kept inside the window); a press
// outside the button and the panel, Escape, or a second click closes it.
import { useUiStore } from "../../state/ui";
import { h, holdOverlay, type Scope } from "../dom";
import { enter, exit, type Motion } from "../motion";

const POP: Motion = { from: { opacity: 0, transform: "translateY(6px) scale(0.98)" }, to: { opacity: 1, transform: "none" }, duration: 0.18, easing: "cubic-bezier(.2,0,0,1)" };
const PANEL_MAX = 440;

// Where the panel goes for a button box in a window `winW` wide.
export function infoPanelPlace(button: { left: number; bottom: number }, winW: number): { left: number; top: number } {
  return { left: Math.min(button.left, Math.max(8, winW - (PANEL_MAX + 8))), top: button.bottom + 8 };
}

export function InfoPopover(scope: Scope, props: { title: string; text: string }): HTMLElement {
  let open: { scope: Scope; panel: HTMLElement } | null = null;
  const glyph = h("span", { "aria-hidden": "true", style: { fontFamily: "var(--font-display)", fontStyle: "italic", fontWeight: 600, fontSize: 12, lineHeight: 1 } }, "i");
  const button = h("button", {
    type: "button",
    class: "info-popover-btn",
    "aria-expanded": "false",
    style: { width: 22, height: 22, borderRadius: "50%", display: "inline-flex", alignItems: "center", justifyContent: "center", flexShrink: 0,
             border: "1px solid var(--bd)", verticalAlign: "middle", transition: "background .15s, color .15s" },
  }, glyph);
  const paint = () => {
    const isOpen = open !== null;
    button.setAttribute("aria-label", isOpen ? `Hide info about ${props.title}` : `About ${props.title}`);
    button.title = isOpen ? "Hide info" : `About ${props.title}`;
    button.setAttribute("aria-expanded", String(isOpen));
    button.style.color = isOpen ? "var(--acc)" : "var(--t3)";
    button.style.background = isOpen ? "var(--acc-light)" : "var(--b2)";
  };
  const close = () => {
    if (!open) return;
    const { scope: own, panel } = open;
    open = null;
    own.dispose();
    void exit(panel, POP).then(() => panel.remove());
    paint();
  };
  const show = () => {
    const own = scope.child();
    const ui = useUiStore.getState();
    holdOverlay(own, ui.pushOverlay, ui.popOverlay);
    const b = button.getBoundingClientRect();
    const at = infoPanelPlace(b, window.innerWidth);
    const panel = h("div", {
      class: "info-popover",
      role: "dialog",
      "aria-label": props.title,
      style: { position: "fixed", left: at.left, top: at.top, width: "min(440px, calc(100vw - 32px))", zIndex: 500, background: "var(--b1)",
               border: "1px solid var(--bd)", borderRadius: 14, boxShadow: "0 12px 32px rgba(0,0,0,0.22)", padding: "14px 16px", userSelect: "text" },
    },
    h("div", { class: "upper", style: { fontSize: 11, fontFamily: "var(--font-mono)", letterSpacing: 2, color: "var(--t4)", marginBottom: 8 } }, props.title),
    h("div", { style: { fontSize: 12.5, lineHeight: 1.625, color: "var(--t2)" } }, props.text));
    document.body.appendChild(panel);
    enter(panel, POP);
    open = { scope: own, panel };
    own.on(window, "mousedown", (e: MouseEvent) => {
      const t = e.target as Node | null;
      if (t && (panel.contains(t) || button.contains(t))) return;
      close();
    }, true);
    own.on(window, "keydown", (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      close();
    });
    paint();
  };
  button.addEventListener("click", () => (open ? close() : show()));
  scope.add(() => {
    const panel = open?.panel;
    open?.scope.dispose();
    open = null;
    panel?.remove();
  });
  paint();
  return button;
}
