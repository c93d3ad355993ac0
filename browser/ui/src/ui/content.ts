// The content area: reserves the rectangle where the shell shows the active
// tab's webview (reported at most once per animation frame), or shows an
// internal page or the suspended-tab card instead.
import { internalPageName, isInternalUrl } from "../address";
import { useBrowserStore } from "../state/browser";
import { ICONS } from "./brand";
import { h, icon, watch, type Scope } from "./dom";
import { pageFor } from "./slots";
import { SplitDivider } from "./split";

export function InternalPage(scope: Scope, props: { url: string }): Node {
  const name = internalPageName(props.url);
  const page = pageFor(name);
  if (page) return page(scope, props.url);
  return h(
    "div",
    { class: "center", style: { height: "100%" } },
    h("div", { class: "card", style: { padding: "28px 32px", fontSize: 14, color: "var(--t2)" } }, `The ${name} page is on its way.`),
  );
}

function SuspendedCard(tabId: string): HTMLElement {
  return h(
    "div",
    { class: "center", style: { height: "100%" } },
    h(
      "button",
      {
        type: "button",
        class: "card card-hover suspended-card",
        style: { padding: 24, display: "flex", flexDirection: "column", alignItems: "center", gap: 8 },
        onClick: () => useBrowserStore.getState().ensureWebview(tabId),
      },
      h("span", { style: { color: "var(--acc)" } }, icon(ICONS.power, 28)),
      h("span", { style: { color: "var(--t1)", fontSize: 14 } }, "This tab is suspended to save memory"),
      h("span", { style: { color: "var(--t3)", fontSize: 12 } }, "Click to wake it up"),
    ),
  );
}

type View = { kind: "internal"; url: string } | { kind: "suspended"; id: string } | { kind: "web" } | { kind: "none" };

export function viewOf(state: ReturnType<typeof useBrowserStore.getState>): View {
  const tab = state.activeTabId ? state.tabs[state.activeTabId] : undefined;
  if (!tab) return { kind: "none" };
  if (isInternalUrl(tab.url)) return { kind: "internal", url: tab.url };
  if (tab.suspended && !tab.hasWebview) return { kind: "suspended", id: tab.id };
  return { kind: "web" };
}

export function ContentArea(scope: Scope, extras: (scope: Scope) => Node[] = () => []): HTMLElement {
  const body = h("div", { class: "content-view", style: { position: "absolute", inset: 0, overflow: "auto" } });
  const el = h("main", { class: "content-area", "aria-label": "Page", style: { position: "relative", flex: "1 1 0", minWidth: 0, minHeight: 0 } }, body);
  let pageScope: Scope | null = null;
  watch(scope, useBrowserStore, viewOf, (view) => {
    pageScope?.dispose();
    pageScope = scope.child();
    if (view.kind === "internal") body.replaceChildren(InternalPage(pageScope, { url: view.url }));
    else if (view.kind === "suspended") body.replaceChildren(SuspendedCard(view.id));
    else body.replaceChildren();
    body.style.pointerEvents = view.kind === "web" || view.kind === "none" ? "none" : "auto";
  });
  el.append(SplitDivider(scope), ...extras(scope));

  let frame = 0;
  const report = () => {
    cancelAnimationFrame(frame);
    frame = requestAnimationFrame(() => {
      frame = 0;
      const r = el.getBoundingClientRect();
      useBrowserStore.getState().setContentRect({ x: r.x, y: r.y, width: r.width, height: r.height });
    });
  };
  const observer = new ResizeObserver(report);
  observer.observe(el);
  report();
  scope.add(() => {
    observer.disconnect();
    cancelAnimationFrame(frame);
  });
  return el;
}
