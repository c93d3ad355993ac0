// The memory page ("tolvar://memory"): the browser's footprint polled every 3 s
// against a 1,500 MB reference with a short history line, the split by process
// kind, an estimate per loaded tab, every tab with its state and actions, and
// the saved-highlights panel.
import { hostOf, isInternalUrl } from "../../address";
import { inShell, storageCommands, tabCommands, type MemoryStats } from "../../commands";
import { useBrowserStore, type BrowserState, type Tab } from "../../state/browser";
import { h, icon, s, watch, type Child, type Scope } from "../dom";
import { Favicon, PageFrame, PageHeader, PillButton, shortDateYear } from "./common";
import { InfoPopover } from "./infoPopover";

export const FOOTPRINT_CEILING_MB = 1500;
export const SAVED_PER_SUSPENDED_MB = 150;
export const HISTORY_POINTS = 40;
export const POLL_MS = 3000;

export const PROCESS_KINDS: { kind: string; colour: string }[] = [
  { kind: "Browser UI", colour: "var(--acc)" },
  { kind: "Page renderer", colour: "color-mix(in srgb, var(--acc) 72%, var(--b0))" },
  { kind: "GPU", colour: "color-mix(in srgb, var(--acc) 48%, var(--b0))" },
  { kind: "Networking", colour: "color-mix(in srgb, var(--acc) 28%, var(--b0))" },
  { kind: "Helper", colour: "var(--b4)" },
];

export const MEMORY_INFO =
  "Tolvar suspends tabs you have not touched in a while so they release their RAM, and wakes them the moment you click back. This page shows the live footprint per tab and lets you exempt the ones that should never sleep.";

export function kindTotals(stats: MemoryStats | null): Record<string, number> {
  const totals: Record<string, number> = Object.fromEntries(PROCESS_KINDS.map((k) => [k.kind, 0]));
  for (const p of stats?.processes ?? []) totals[p.kind] = (totals[p.kind] ?? 0) + (Number(p.memoryMb) || 0);
  return totals;
}

// The history line after a new total: the last 40 totals, oldest first.
export const appendTotal = (history: number[], total: number) => [...history, total].slice(-HISTORY_POINTS);

// The saved memory of `suspended` tabs in gigabytes with two decimals ("0.44").
export const savedGb = (suspended: number) => ((suspended * SAVED_PER_SUSPENDED_MB) / 1024).toFixed(2);

export interface TabEstimate {
  id: string;
  title: string;
  mb: number;
  exact: boolean;
}

// Loaded web tabs with their own figure when known, else an even share of the
// renderer memory nobody accounts for; heaviest first (ties in tab order), at most 8.
export function tabEstimates(state: Pick<BrowserState, "tabs" | "tabOrder">, tabMb: Record<string, number>, rendererMb: number): TabEstimate[] {
  const candidates = state.tabOrder.map((id) => state.tabs[id]).filter((t): t is Tab => !!t && t.hasWebview && !isInternalUrl(t.url));
  const has = (t: Tab) => Object.prototype.hasOwnProperty.call(tabMb, t.id);
  const known = candidates.filter(has).reduce((sum, t) => sum + tabMb[t.id], 0);
  const unknown = candidates.filter((t) => !has(t)).length;
  const share = unknown > 0 ? Math.max(0, rendererMb - known) / unknown : 0;
  return candidates
    .map((t) => ({ id: t.id, title: t.title || hostOf(t.url), mb: has(t) ? tabMb[t.id] : share, exact: has(t) }))
    .sort((a, b) => b.mb - a.mb)
    .slice(0, 8);
}

// The polyline points of the sparkline in its 100 × 40 box, or null when there are fewer than 2.
export function sparklinePoints(points: number[], ceiling: number): string | null {
  if (points.length < 2) return null;
  const top = Math.max(ceiling * 0.6, ...points) * 1.1;
  return points.map((v, i) => `${((i * 100) / (points.length - 1)).toFixed(1)},${(40 - (v / top) * 40).toFixed(1)}`).join(" ");
}

export function Sparkline(props: { points: number[]; ceiling: number }): Element {
  const line = sparklinePoints(props.points, props.ceiling);
  const attrs = { viewBox: "0 0 100 40", preserveAspectRatio: "none", width: "100%", height: 40, class: "sparkline", "aria-hidden": "true", style: "display:block" };
  if (line === null) return s("svg", attrs, s("line", { x1: 0, y1: 39, x2: 100, y2: 39, stroke: "var(--bd)", "stroke-width": 1.5, "vector-effect": "non-scaling-stroke" }));
  const first = line.split(" ")[0].split(",")[0];
  const last = line.split(" ").at(-1)!.split(",")[0];
  return s("svg", attrs,
    s("polygon", { points: `${first},40 ${line} ${last},40`, fill: "var(--acc-light)", stroke: "none" }),
    s("polyline", { points: line, fill: "none", stroke: "var(--acc)", "stroke-width": 1.5, "vector-effect": "non-scaling-stroke", "stroke-linejoin": "round" }));
}

export function MetricCard(props: { label: string; value: Child; sub?: Child; extra?: Child }): HTMLElement {
  return h("div", { class: "card metric-card", style: { padding: "16px 18px", minWidth: 0 } },
    h("div", { class: "upper", style: { fontSize: 11, color: "var(--t3)", letterSpacing: "0.06em" } }, props.label),
    h("div", { class: "font-display truncate metric-value", style: { fontSize: 24, color: "var(--t1)", marginTop: 6, whiteSpace: "nowrap" } }, props.value),
    props.sub !== undefined ? h("div", { class: "metric-sub", style: { fontSize: 11, color: "var(--t4)", marginTop: 4 } }, props.sub) : null,
    props.extra ?? null);
}

type TabState = "Active" | "Suspended" | "Loaded" | "Internal" | "Idle";
export function tabState(tab: Tab, activeId: string | null): TabState {
  if (tab.id === activeId) return "Active";
  if (tab.suspended) return "Suspended";
  if (tab.hasWebview) return "Loaded";
  if (isInternalUrl(tab.url)) return "Internal";
  return "Idle";
}

const CLOCK = ["M12 3a9 9 0 1 0 0 18a9 9 0 1 0 0-18", "M12 7v5l3 2"];
const MARK = ["M6 4h12v17l-6-4-6 4z"];

export function MemoryPage(scope: Scope): HTMLElement {
  let stats: MemoryStats | null = null;
  let tabMb: Record<string, number> = {};
  let totalHistory: number[] = [];
  const browser = () => useBrowserStore.getState();

  const poll = () => {
    if (!inShell()) return;
    Promise.all([tabCommands.memoryStats(), tabCommands.tabMemory().catch(() => [])]).then(([answer, perTab]) => {
      if (!scope.alive || !answer) return;
      stats = answer;
      tabMb = Object.fromEntries((Array.isArray(perTab) ? perTab : []).map((e) => [e.tabId, Number(e.memoryMb) || 0]));
      totalHistory = appendTotal(totalHistory, Number(answer.totalMb) || 0);
      draw();
    }, () => undefined);
  };
  if (inShell()) {
    const id = setInterval(poll, POLL_MS);
    scope.add(() => clearInterval(id));
    poll();
  }

  const header = PageHeader(["Memory", InfoPopover(scope, { title: "Tab memory", text: MEMORY_INFO })],
    PillButton("Suspend background tabs", () => void browser().suspendAllBackground().catch(() => undefined), "accent"));
  const openRewind = () => {
    browser().openTab({ url: "tolvar://history", activate: true });
    setTimeout(() => window.dispatchEvent(new CustomEvent("tolvar:open-rewind")), 150);
  };
  const link = (text: string, onClick: () => void) =>
    h("button", { type: "button", style: { color: "var(--acc)", textDecoration: "underline", fontSize: "inherit", display: "inline" }, onClick }, text);
  const note = h("div", { class: "card memory-note", style: { display: "flex", gap: 10, padding: "14px 16px", borderColor: "var(--acc)", background: "var(--acc-light)", fontSize: 12.5, color: "var(--t2)", lineHeight: 1.55 } },
    h("span", { style: { color: "var(--acc)", display: "flex", marginTop: 2 }, "aria-hidden": "true" }, icon(CLOCK, 15)),
    h("p", null, h("strong", null, "Suspending a tab never loses it."),
      " Every page you read is already in your on-device memory, so a suspended (or closed) tab stays fully searchable in ",
      link("Rewind", openRewind), " and answerable in ",
      link("Ask your reading", () => browser().openTab({ url: "tolvar://ask", activate: true })), ". Free the RAM without fear."));

  const metrics = h("div", { class: "metric-grid" });
  const where = h("section", { class: "card where-memory", "aria-label": "Where memory goes", style: { padding: 20 } });
  const perTab = h("div", { class: "per-tab" });
  const allTabs = h("section", { "aria-label": "All tabs", style: { display: "flex", flexDirection: "column", gap: 8 } });

  const draw = () => {
    const st = browser();
    const total = Number(stats?.totalMb) || 0;
    const totals = kindTotals(stats);
    const tabs = st.tabOrder.map((id) => st.tabs[id]).filter((t): t is Tab => !!t);
    const loaded = tabs.filter((t) => t.hasWebview).length;
    const suspended = tabs.filter((t) => t.suspended).length;
    const renderers = Math.max(Number(stats?.rendererCount) || 0, Object.keys(tabMb).length);
    const over = total > FOOTPRINT_CEILING_MB;
    metrics.replaceChildren(
      MetricCard({ label: "Total footprint", value: `${Math.round(total)} MB`, sub: `ceiling ${FOOTPRINT_CEILING_MB} MB`, extra: h("div", { style: { marginTop: 10 } },
        Sparkline({ points: totalHistory, ceiling: FOOTPRINT_CEILING_MB }),
        h("div", { style: { height: 6, borderRadius: 3, background: "var(--b3)", overflow: "hidden", marginTop: 8 } },
          h("div", { class: "footprint-bar", style: { height: "100%", borderRadius: 3, width: `${Math.min(100, (total / FOOTPRINT_CEILING_MB) * 100)}%`, background: over ? "var(--red)" : "var(--acc)" } }))) }),
      MetricCard({ label: "Loaded tabs", value: String(loaded), sub: `${renderers > 0 ? renderers : "..."} renderer processes` }),
      MetricCard({ label: "Memory saved", value: `${savedGb(suspended)} GB`, sub: `${suspended} tabs suspended` }));

    const present = PROCESS_KINDS.filter((k) => totals[k.kind] > 0);
    const base = total || 1;
    where.replaceChildren(
      h("h2", { style: { fontSize: 12, fontWeight: 500, color: "var(--t3)", marginBottom: 12 } }, "Where memory goes"),
      h("div", { class: "kind-bar", style: { display: "flex", height: 16, borderRadius: 6, overflow: "hidden", background: "var(--b3)" } },
        present.map((k) => {
          const tip = `${k.kind}: ${Math.round(totals[k.kind])} MB`;
          return h("div", { class: "kind-seg", role: "img", "aria-label": tip, title: tip, style: { width: `${(totals[k.kind] / base) * 100}%`, background: k.colour } });
        })),
      (stats?.processes?.length ?? 0) === 0
        ? h("p", { class: "muted-line", style: { marginTop: 10 } }, "Process stats are available in the desktop app.")
        : h("ul", { class: "kind-legend", style: { display: "flex", flexWrap: "wrap", gap: "6px 16px", marginTop: 10 } }, PROCESS_KINDS.map((k) =>
          h("li", { style: { display: "flex", alignItems: "center", gap: 6, fontSize: 11.5, color: "var(--t2)" } },
            h("span", { "aria-hidden": "true", style: { width: 10, height: 10, borderRadius: 3, background: k.colour, border: "1px solid var(--bd)" } }),
            k.kind, h("span", { style: { color: "var(--t3)" } }, `${Math.round(totals[k.kind])} MB`)))));

    const estimates = tabEstimates(st, tabMb, totals["Page renderer"] ?? 0);
    const largest = Math.max(1, ...estimates.map((e) => e.mb));
    perTab.replaceChildren(estimates.length === 0 ? "" : h("section", { class: "card", "aria-label": "Memory per tab", style: { padding: 20 } },
      h("h2", { class: "per-tab-title", style: { fontSize: 12, fontWeight: 500, color: "var(--t3)", marginBottom: 12 } },
        estimates.some((e) => e.exact) ? "Memory per tab (heaviest first)" : "Loaded tabs, estimated share"),
      h("ul", { style: { display: "flex", flexDirection: "column", gap: 8 } }, estimates.map((e) => h("li", { class: "estimate", style: { display: "flex", alignItems: "center", gap: 10 } },
        h("button", { type: "button", class: "truncate", style: { width: 180, flexShrink: 0, textAlign: "left", fontSize: 12.5, color: "var(--t1)" }, onClick: () => browser().activateTab(e.id) }, e.title),
        h("span", { class: "grow", style: { height: 6, borderRadius: 3, background: "var(--b3)", overflow: "hidden" } },
          h("span", { style: { display: "block", height: "100%", background: "var(--acc)", width: `${Math.min(100, (e.mb / largest) * 100)}%` } })),
        h("span", { class: "estimate-mb", style: { width: 70, textAlign: "right", fontSize: 12, color: "var(--t2)", fontFamily: "var(--font-mono)" } }, `${e.exact ? "" : "~"}${Math.max(1, Math.round(e.mb))} MB`),
        PillButton("Suspend", () => void browser().suspendTab(e.id).catch(() => undefined), "plain"))))));

    allTabs.replaceChildren(
      h("h2", { style: { fontSize: 12, fontWeight: 500, color: "var(--t3)" } }, "All tabs"),
      h("ul", { class: "card all-tabs", style: { overflow: "hidden" } }, tabs.map((t) => tabRow(t, st.activeTabId))));
  };

  const tabRow = (t: Tab, activeId: string | null) => {
    const state = tabState(t, activeId);
    const internal = isInternalUrl(t.url);
    const colour = state === "Active" ? "var(--green)" : state === "Suspended" ? "var(--t4)" : "var(--t3)";
    const buttons: Node[] = [];
    if (!internal) {
      if (t.hasWebview && t.id !== activeId) buttons.push(PillButton("Suspend", () => void browser().suspendTab(t.id).catch(() => undefined), "plain"));
      else if (t.suspended)
        buttons.push(PillButton("Wake", () => (t.id === activeId ? browser().ensureWebview(t.id) : browser().activateTab(t.id)), "accent"));
      buttons.push(t.suspendExempt
        ? PillButton("Allow", () => void browser().setSuspendExempt(t.id, false).catch(() => undefined), "plain", { title: "Allow suspension", style: { color: "var(--amber)" } })
        : PillButton("Exempt", () => void browser().setSuspendExempt(t.id, true).catch(() => undefined), "plain", { title: "Never suspend this tab" }));
    }
    return h("li", { class: "tab-mem-row", "data-id": t.id, style: { display: "flex", alignItems: "center", gap: 10, padding: "8px 14px", borderBottom: "1px solid var(--bd2)" } },
      h("span", { class: "tab-state", style: { minWidth: 76, textAlign: "center", fontSize: 11, padding: "2px 8px", borderRadius: 99, background: "var(--b3)", color: colour } }, state),
      h("span", { class: "truncate", style: { maxWidth: "42%", fontSize: 12.5, color: "var(--t1)" } }, t.title || "Untitled"),
      h("span", { class: "muted-line truncate grow" }, internal ? t.url : hostOf(t.url)),
      t.suspendExempt ? h("span", { class: "badge", style: { color: "var(--amber)", background: "var(--amber-light)" } }, "never suspend") : null,
      buttons);
  };

  watch(scope, useBrowserStore, (st) => [st.tabs, st.tabOrder, st.activeTabId], () => draw());
  return PageFrame({ label: "Memory", width: "w896", class: "memory-page" },
    header, metrics, note, SavedHighlights(scope), where, perTab, allTabs,
    h("p", { class: "muted-line", style: { textAlign: "center", padding: "8px 0", lineHeight: 1.5 } },
      "The total and per-process figures are exact. Per-tab numbers are an estimate: the system webview does not report which renderer serves which tab, so renderer memory is split evenly across loaded tabs."));
}

interface SavedHighlight {
  id: string;
  url: string;
  title: string;
  text: string;
  context: string;
  favicon?: string | null;
  createdAt: number;
}

export function SavedHighlights(scope: Scope): HTMLElement {
  let highlights: SavedHighlight[] = [];
  let query = "";
  let loaded = false;
  let confirmingId: string | null = null;

  const load = () => {
    if (!inShell()) {
      loaded = true;
      return draw();
    }
    const q = query.trim();
    storageCommands.highlightList(q === "" ? null : q, 200).then((rows) => {
      if (!scope.alive) return;
      if (Array.isArray(rows)) highlights = rows as SavedHighlight[];
    }, () => undefined).finally(() => {
      if (!scope.alive) return;
      loaded = true;
      draw();
    });
  };
  const remove = (hl: SavedHighlight) => {
    if (confirmingId !== hl.id) {
      confirmingId = hl.id;
      return draw();
    }
    if (!inShell()) return;
    storageCommands.highlightDelete(hl.id).then(() => {
      if (!scope.alive) return;
      highlights = highlights.filter((x) => x.id !== hl.id);
      confirmingId = null;
      draw();
    }, () => undefined);
  };

  const count = h("span", { class: "hl-count", style: { fontSize: 11, color: "var(--t3)" } });
  const field = h("input", { type: "search", placeholder: "Search highlights", "aria-label": "Search highlights", style: { width: 192, padding: "5px 10px", fontSize: 12, userSelect: "text" },
    onInput: (e: Event) => {
      query = (e.currentTarget as HTMLInputElement).value;
      load();
    } });
  const list = h("div", { class: "hl-list" });
  const draw = () => {
    count.textContent = highlights.length ? String(highlights.length) : "";
    field.style.display = highlights.length || query ? "" : "none";
    if (loaded && highlights.length === 0) {
      list.replaceChildren(h("p", { class: "hl-empty", style: { fontSize: 12.5, color: "var(--t3)", lineHeight: 1.55 } }, query
        ? "No saved highlights match that."
        : ["Select any text on a page rendered by the Tolvar engine and choose ", h("strong", null, "Save highlight"),
           ". It is kept here on-device, searchable in Rewind, and used to answer your questions in Ask your reading."]));
      return;
    }
    list.replaceChildren(h("ul", { style: { display: "flex", flexDirection: "column", gap: 12 } }, highlights.map((hl) => {
      const confirming = confirmingId === hl.id;
      return h("li", { class: "hl-row hover-host", "data-id": hl.id },
        h("p", { style: { fontSize: 13, color: "var(--t1)", borderLeft: "2px solid var(--acc)", paddingLeft: 10, lineHeight: 1.5 } }, hl.text),
        h("div", { style: { display: "flex", alignItems: "center", gap: 6, marginTop: 4, paddingLeft: 12, fontSize: 11, color: "var(--t3)" } },
          h("button", { type: "button", title: hl.url, style: { display: "flex", alignItems: "center", gap: 6, color: "var(--acc)", minWidth: 0 },
            onClick: () => useBrowserStore.getState().openTab({ url: hl.url, activate: true }) },
            Favicon(hl.favicon, 14), h("span", { class: "truncate" }, hl.title || hostOf(hl.url))),
          "·", h("span", null, shortDateYear(hl.createdAt)),
          h("button", { type: "button", class: `ml-auto${confirming ? "" : " hover-only"}`, style: { color: confirming ? "var(--red)" : "var(--t3)", fontSize: 11 },
            onClick: () => remove(hl) }, confirming ? "Remove?" : "Delete")));
    })));
  };
  scope.on(window, "tolvar:highlight-saved", () => load());
  draw();
  load();
  return h("section", { class: "card saved-highlights", "aria-label": "Saved highlights", style: { padding: 20, display: "flex", flexDirection: "column", gap: 12 } },
    h("div", { style: { display: "flex", alignItems: "center", gap: 8 } },
      h("span", { style: { color: "var(--acc)", display: "flex" }, "aria-hidden": "true" }, icon(MARK, 15)),
      h("h2", { style: { fontSize: 13, fontWeight: 500, color: "var(--t1)" } }, "Saved highlights"), count,
      h("span", { class: "ml-auto" }), field),
    list);
}
