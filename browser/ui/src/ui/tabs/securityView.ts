// The shield button of the tab strip and its popover listing the address checks
// of the active tab and the number of requests the blocker stopped.
import { invoke } from "../../platform/shell";
import { inShell } from "../../commands";
import { useBrowserStore } from "../../state/browser";
import { useUiStore } from "../../state/ui";
import { h, icon, type Scope } from "../dom";
import { assessPageSecurity, VERDICT_COLORS, VERDICT_LABELS, type SecurityReport, type Verdict } from "./security";

const SHIELD = "M12 3l7 3v6c0 4.5-3 7.5-7 9-4-1.5-7-4.5-7-9V6z";
const shieldGlyph = (verdict: Verdict, size: number) =>
  icon(verdict === "secure" || verdict === "internal" ? [SHIELD, "M9 12l2 2 4-4"] : [SHIELD, "M12 8v4", "M12 15.5v.01"], size);
const WIDTH = 330;

const activeUrl = (st: ReturnType<typeof useBrowserStore.getState>) => (st.activeTabId && st.tabs[st.activeTabId]?.url) || "";

function mark(okay: boolean): Element {
  return h("span", { "aria-hidden": "true", style: { color: okay ? "var(--green)" : "var(--red)", display: "flex", flexShrink: 0, marginTop: 1 } },
    okay ? icon(["M5 12l5 5 9-10"], 14, 2.2) : icon(["M12 3a9 9 0 1 0 0 18a9 9 0 1 0 0-18", "M12 8v5", "M12 16.5v.01"], 14, 2));
}

function checkRow(label: string, detail: string, okay: boolean): HTMLElement {
  return h("li", { class: "sec-check", style: { display: "flex", gap: 10, alignItems: "flex-start" } },
    mark(okay),
    h("div", null,
      h("div", { style: { fontSize: 12, fontWeight: 500, color: "var(--t1)" } }, label),
      h("div", { style: { fontSize: 11.5, color: "var(--t3)" } }, detail)));
}

function Popover(scope: Scope, report: SecurityReport, button: HTMLElement, count: number | null): HTMLElement {
  const b = button.getBoundingClientRect();
  const top = b.bottom + 8;
  const left = Math.min(Math.max(8, b.left - 8), window.innerWidth - WIDTH - 8);
  const colour = VERDICT_COLORS[report.verdict];
  const rows = report.checks.map((c) => checkRow(c.label, c.detail, c.ok));
  if (count !== null && report.verdict !== "internal")
    rows.push(checkRow("Ads and trackers blocked", `${count.toLocaleString()} requests stopped by the built-in blocker this session.`, true));
  return h("div", {
    class: "security-popover",
    role: "dialog",
    "aria-label": "Page security",
    style: { position: "fixed", zIndex: 500, width: WIDTH, top, left, maxHeight: Math.max(180, window.innerHeight - top - 8), display: "flex", flexDirection: "column",
             background: "var(--b1)", border: "1px solid var(--bd)", borderRadius: 14, boxShadow: "0 12px 32px rgba(0,0,0,0.22)", overflow: "hidden",
             animation: "secPopIn 0.16s cubic-bezier(.2,0,0,1) both", userSelect: "none", boxSizing: "border-box" },
  },
  h("div", { style: { display: "flex", gap: 10, alignItems: "center", padding: "14px 16px 12px", borderBottom: "1px solid var(--bd)" } },
    h("span", { "aria-hidden": "true", style: { width: 26, height: 26, borderRadius: "50%", display: "flex", alignItems: "center", justifyContent: "center", flexShrink: 0,
      color: colour, background: "color-mix(in srgb, currentColor 14%, transparent)" } }, shieldGlyph(report.verdict, 14)),
    h("div", { style: { minWidth: 0 } },
      h("div", { class: "sec-headline", style: { fontSize: 13, fontWeight: 600, color: "var(--t1)" } }, report.headline),
      h("div", { class: "sec-host truncate", style: { fontSize: 11.5, color: "var(--t3)", fontFamily: "var(--font-mono, monospace)" } }, report.host))),
  h("ul", { class: "sec-checks", style: { listStyle: "none", margin: 0, padding: "10px 16px", display: "flex", flexDirection: "column", gap: 8, overflowY: "auto" } }, rows),
  h("div", { style: { fontSize: 10.5, color: "var(--t4)", borderTop: "1px solid var(--bd)", background: "var(--b2)", padding: "8px 16px" } },
    "Checks run on your device. The address is never sent to any service."));
}

export function PageSecurityButton(scope: Scope): HTMLElement {
  let report = assessPageSecurity(activeUrl(useBrowserStore.getState()));
  let open: Scope | null = null;
  const button = h("button", { type: "button", class: "security-btn", "aria-haspopup": "dialog", "aria-expanded": "false",
    style: { width: 28, height: 28, borderRadius: 8, marginRight: 4, marginBottom: 4, display: "flex", alignItems: "center", justifyContent: "center",
             flexShrink: 0, background: "transparent", border: "none" } });
  const paint = () => {
    const label = `Page security: ${VERDICT_LABELS[report.verdict]}`;
    button.setAttribute("aria-label", label);
    button.title = label;
    button.style.color = VERDICT_COLORS[report.verdict];
    button.setAttribute("data-verdict", report.verdict);
    button.replaceChildren(shieldGlyph(report.verdict, 16));
  };
  const close = () => {
    open?.dispose();
    open = null;
    button.setAttribute("aria-expanded", "false");
  };
  const show = () => {
    const own = scope.child();
    open = own;
    button.setAttribute("aria-expanded", "true");
    const ui = useUiStore.getState();
    ui.pushOverlay();
    own.add(() => useUiStore.getState().popOverlay());
    let node = Popover(own, report, button, null);
    document.body.appendChild(node);
    own.add(() => node.remove());
    if (inShell())
      invoke<number>("blocked_tracker_count").then(
        (n) => {
          if (open !== own || typeof n !== "number") return;
          const next = Popover(own, report, button, n);
          next.style.animation = "none";
          node.replaceWith(next);
          node = next;
        },
        () => undefined,
      );
    own.on(window, "mousedown", (e: MouseEvent) => {
      const t = e.target as Node | null;
      if (t && (node.contains(t) || button.contains(t))) return;
      close();
    }, true);
    own.on(window, "keydown", (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      close();
    });
  };
  button.addEventListener("click", () => (open ? close() : show()));
  paint();
  scope.add(close);
  scope.add(useBrowserStore.subscribeSelector((st) => [st.activeTabId, activeUrl(st)], ([, url]) => {
    close();
    report = assessPageSecurity(url as string);
    paint();
  }));
  return button;
}
