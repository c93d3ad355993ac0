// The history page ("tolvar://history"): a statistics dashboard while the search
// box is empty, a title-and-site search, and the ranked full-text search
// ("Rewind") with its ranking controls; clearing by time range, removing single
// visits and reopening the last session's other windows.
import { hostOf } from "../../address";
import { inShell, storageCommands } from "../../commands";
import { useBrowserStore } from "../../state/browser";
import { ContextMenu } from "../contextMenu";
import { h, icon, watch, type Scope } from "../dom";
import { BarChart, ChartCard, formatCount, hourLabel, StatCard } from "./charts";
import { Favicon, monthYear, PageFrame, PageHeader, PillButton, shortDate } from "./common";
import { InfoPopover } from "./infoPopover";

export interface Weights {
  relevance: number;
  recency: number;
  engagement: number;
  affinity: number;
}
type Dim = keyof Weights;

export const RANKING_DIMENSIONS: { key: Dim; label: string; hint: string }[] = [
  { key: "relevance", label: "Words", hint: "How closely the page text matches" },
  { key: "recency", label: "Recent", hint: "How lately you read it" },
  { key: "engagement", label: "Engaged", hint: "Visits, pages you typed in, things you highlighted" },
  { key: "affinity", label: "Familiar", hint: "How much of your reading lives on that site" },
];

export const DEFAULT_WEIGHTS: Weights = { relevance: 0.55, recency: 0.2, engagement: 0.17, affinity: 0.08 };

export const RANKING_PRESETS: { id: string; label: string; weights: Weights }[] = [
  { id: "balanced", label: "Balanced", weights: { relevance: 0.55, recency: 0.2, engagement: 0.17, affinity: 0.08 } },
  { id: "recent", label: "Lately", weights: { relevance: 0.35, recency: 0.55, engagement: 0.1, affinity: 0 } },
  { id: "engaged", label: "Spent time on", weights: { relevance: 0.35, recency: 0.05, engagement: 0.6, affinity: 0 } },
  { id: "exact", label: "Exact words", weights: { relevance: 1, recency: 0, engagement: 0, affinity: 0 } },
];

export const CLEAR_RANGES: { label: string; spanMs: number | null }[] = [
  { label: "Last hour", spanMs: 3_600_000 },
  { label: "Last 24 hours", spanMs: 86_400_000 },
  { label: "Last 7 days", spanMs: 604_800_000 },
  { label: "All time", spanMs: null },
];

export const WEEKDAYS = ["Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"];
export const WEEKDAYS_SHORT = ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"];

export const HISTORY_INFO =
  "Tolvar keeps a private, full-text index of every page you read, on this device. Switch to “Rewind: full text” to find an article by any phrase you remember from inside it, not just its title. Private tabs are never indexed, and nothing here ever leaves your device.";

export interface HistoryStats {
  totalVisits: number;
  visitsToday: number;
  visits7d: number;
  uniquePages: number;
  uniqueDomains: number;
  firstVisit: number;
  busiestHour: number;
  busiestWeekday: number;
  perHour: number[];
  perWeekday: number[];
  perDay: { day: string; count: number }[];
  peakDay: { day: string; count: number };
  topDomains: { domain: string; count: number; favicon?: string | null }[];
}
export interface Visit {
  id: number;
  url: string;
  title: string;
  favicon?: string | null;
  visitedAt: number;
}
interface Hit {
  url: string;
  title: string;
  snippet: string;
  favicon?: string | null;
  visitedAt: number;
  dims: Weights;
  why: string;
}

// The first preset whose four weights each lie within 0.005 of `w`.
export function activePreset(w: Weights): string | null {
  const p = RANKING_PRESETS.find((p) => RANKING_DIMENSIONS.every((d) => Math.abs(p.weights[d.key] - w[d.key]) < 0.005));
  return p ? p.id : null;
}

// The confirmation text of a clear range.
export function clearPrompt(label: string): string {
  const phrase = label === "All time" ? "all browsing history" : `history from the ${label.toLowerCase()}`;
  return `Clear ${phrase}? This cannot be undone.`;
}

// The segment shares of a ranking bar (all 0 when every dimension is 0).
export function rankingShares(dims: Partial<Weights>): number[] {
  const values = RANKING_DIMENSIONS.map((d) => Number(dims[d.key]) || 0);
  const sum = values.reduce((a, b) => a + b, 0) || 1;
  return values.map((v) => v / sum);
}

// A day of the statistics ("2025-01-06") as local midnight of that day.
// How many of the latest visits the page lists on opening, by day.
export const RECENT_VISITS = 200;

// Visits (newest first) under one heading per local day: "Today", "Yesterday",
// then the weekday with its date.
export function visitsByDay(visits: Visit[], now = Date.now()): { label: string; visits: Visit[] }[] {
  const dayOf = (t: number) => new Date(t).toDateString();
  const today = dayOf(now);
  const yesterday = new Date(now);
  yesterday.setDate(yesterday.getDate() - 1);
  const days: { label: string; visits: Visit[] }[] = [];
  let current = "";
  for (const v of visits) {
    const day = dayOf(v.visitedAt);
    if (day !== current || days.length === 0) {
      current = day;
      const label = day === today ? "Today" : day === yesterday.toDateString() ? "Yesterday"
        : new Date(v.visitedAt).toLocaleDateString(undefined, { weekday: "long", month: "long", day: "numeric" });
      days.push({ label, visits: [] });
    }
    days[days.length - 1].visits.push(v);
  }
  return days;
}

export function dayStart(day: string): number {
  const [y, m, d] = day.split("-").map(Number);
  return new Date(y, (m || 1) - 1, d || 1).getTime();
}

// The text split at each part from "‹" to the next "›"; those parts become highlights.
export function snippetParts(text: string): { text: string; hit: boolean }[] {
  const parts: { text: string; hit: boolean }[] = [];
  const re = /‹([^›]*)›/g;
  let at = 0;
  for (let m = re.exec(text); m; m = re.exec(text)) {
    if (m.index > at) parts.push({ text: text.slice(at, m.index), hit: false });
    parts.push({ text: m[1], hit: true });
    at = m.index + m[0].length;
  }
  if (at < text.length) parts.push({ text: text.slice(at), hit: false });
  return parts;
}

export function SnippetText(props: { text: string }): HTMLElement {
  return h("span", { class: "snippet" }, snippetParts(props.text).map((p) => (p.hit ? h("mark", { class: "mark" }, p.text) : p.text)));
}

export function RankingBar(props: { dims: Partial<Weights>; why: string }): HTMLElement {
  const shares = rankingShares(props.dims);
  const label = RANKING_DIMENSIONS.find((d) => d.key === props.why)?.label ?? props.why;
  const tip = `Ranked mostly on ${props.why}`;
  return h("div", { class: "ranking-bar", title: tip, style: { display: "flex", alignItems: "center", gap: 6 } },
    h("div", { role: "img", "aria-label": tip, style: { display: "flex", width: 84, height: 4, borderRadius: 2, overflow: "hidden", background: "var(--b3)" } },
      RANKING_DIMENSIONS.map((d, i) => h("div", {
        class: "ranking-seg",
        "data-dim": d.key,
        style: { width: `${shares[i] * 100}%`, height: "100%", background: d.key === props.why ? "var(--acc)" : "color-mix(in srgb, var(--acc) 30%, var(--b4))" },
      }))),
    h("span", { style: { fontSize: 10.5, color: "var(--t3)" } }, label));
}

// The preset chips and one slider per dimension; `update` redraws from new weights.
export function RankingControls(props: { weights: Weights; onChange: (w: Weights) => void }): HTMLElement & { update(w: Weights): void } {
  let weights = props.weights;
  const chips = RANKING_PRESETS.map((p) => h("button", { type: "button", class: "chip", "data-preset": p.id, onClick: () => props.onChange({ ...p.weights }) }, p.label));
  const sliders = RANKING_DIMENSIONS.map((d) => {
    const input = h("input", {
      type: "range", min: "0", max: "100", step: "1", "aria-label": `${d.label}: ${d.hint}`, title: d.hint, style: { flex: 1, minWidth: 0 },
      onInput: (e: Event) => props.onChange({ ...weights, [d.key]: Number((e.currentTarget as HTMLInputElement).value) / 100 }),
    });
    const row = h("label", { class: "ranking-slider", title: d.hint, style: { display: "flex", alignItems: "center", gap: 8, fontSize: 12, color: "var(--t2)" } },
      h("span", { style: { width: 58, flexShrink: 0 } }, d.label), input);
    return { input, row, key: d.key };
  });
  const el = h("div", { class: "ranking-controls", style: { maxWidth: 768, display: "flex", flexDirection: "column", gap: 10 } },
    h("div", { role: "group", "aria-label": "Ranking emphasis", style: { display: "flex", gap: 6, flexWrap: "wrap" } }, chips),
    h("div", { class: "ranking-sliders" }, sliders.map((s) => s.row)));
  const update = (w: Weights) => {
    weights = w;
    const active = activePreset(w);
    for (const c of chips) {
      const on = c.getAttribute("data-preset") === active;
      c.classList.toggle("on", on);
      c.setAttribute("aria-pressed", String(on));
    }
    for (const s of sliders) {
      const v = String(Math.round(w[s.key] * 100));
      if (s.input.value !== v) s.input.value = v;
    }
  };
  update(weights);
  return Object.assign(el, { update });
}

const X = ["M6 6l12 12", "M18 6L6 18"];

export function HistoryPage(scope: Scope): HTMLElement {
  const st = {
    stats: null as HistoryStats | null,
    titleResults: [] as Visit[],
    recent: [] as Visit[],
    rewindResults: [] as Hit[],
    weights: { ...DEFAULT_WEIGHTS } as Weights,
    mode: "meta" as "meta" | "rewind",
    query: "",
  };
  const searching = () => st.query.trim() !== "";
  const open = (url: string) => useBrowserStore.getState().openTab({ url, activate: true });

  const loadStats = () => {
    if (!inShell()) return;
    storageCommands.historyStats().then((s) => {
      if (!scope.alive || !s || typeof s !== "object") return;
      st.stats = s as HistoryStats;
      drawBody();
    }, () => undefined);
  };
  const reloadTitles = () => {
    if (!inShell()) return;
    storageCommands.historyRecent(300, 0, st.query).then((rows) => {
      if (!scope.alive || !Array.isArray(rows)) return;
      st.titleResults = rows as Visit[];
      drawBody();
    }, () => undefined);
  };

  // the latest visits, listed by day while nothing is searched
  const loadRecent = () => {
    if (!inShell()) return;
    storageCommands.historyRecent(RECENT_VISITS, 0, null).then((rows) => {
      if (!scope.alive || !Array.isArray(rows)) return;
      st.recent = rows as Visit[];
      drawBody();
    }, () => undefined);
  };
  const removeVisit = (v: Visit) => {
    if (!inShell()) return;
    storageCommands.historyDeleteVisit(v.id).then(() => {
      if (!scope.alive) return;
      if (searching()) reloadTitles();
      else loadRecent();
    }, () => undefined);
  };

  // searching: 150 ms after the last change of query, mode or weights
  let timer: ReturnType<typeof setTimeout> | null = null;
  scope.add(() => timer !== null && clearTimeout(timer));
  const search = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    if (!searching()) {
      st.titleResults = [];
      st.rewindResults = [];
      return;
    }
    timer = setTimeout(() => {
      timer = null;
      if (!inShell()) return;
      if (st.mode === "rewind")
        storageCommands.memorySearch(st.query, 40, st.weights, null).then((rows) => {
          if (!scope.alive || !Array.isArray(rows)) return;
          st.rewindResults = rows as Hit[];
          drawBody();
        }, () => undefined);
      else reloadTitles();
    }, 150);
  };
  const changed = () => {
    search();
    drawSearchArea();
    drawBody();
  };

  // clearing browsing data
  let menu: Scope | null = null;
  scope.add(() => menu?.dispose());
  const clearRange = (range: (typeof CLEAR_RANGES)[number]) => {
    if (!window.confirm(clearPrompt(range.label))) return;
    if (!inShell()) return;
    const sinceMs = range.spanMs === null ? null : Date.now() - range.spanMs;
    storageCommands.historyClear(sinceMs).then(() => {
      if (!scope.alive) return;
      loadStats();
      loadRecent();
      if (searching()) reloadTitles();
    }, () => undefined);
  };
  const clearButton = PillButton("Clear browsing data", (e) => {
    menu?.dispose();
    const own = scope.child();
    menu = own;
    ContextMenu(own, {
      x: e.clientX, y: e.clientY,
      items: CLEAR_RANGES.map((r) => ({ label: r.label, danger: true, onSelect: () => queueMicrotask(() => clearRange(r)) })),
      onClose: () => {
        own.dispose();
        if (menu === own) menu = null;
      },
    });
  }, "red", { "aria-haspopup": "menu" });

  const header = PageHeader(["History", InfoPopover(scope, { title: "History and Rewind", text: HISTORY_INFO })], clearButton);

  // the search area
  const field = h("input", { type: "search", class: "int-search", "aria-label": "Search history", onInput: (e: Event) => {
    st.query = (e.currentTarget as HTMLInputElement).value;
    changed();
  } });
  const modeChips = ([["meta", "Titles & sites"], ["rewind", "Rewind: full text"]] as const).map(([mode, label]) =>
    h("button", { type: "button", class: "chip", "data-mode": mode, onClick: () => {
      if (st.mode === mode) return;
      st.mode = mode;
      changed();
    } }, label));
  const hint = h("span", { class: "muted-line" }, "Searches the words on every page you’ve read, on-device.");
  const ranking = RankingControls({ weights: st.weights, onChange: (w) => {
    st.weights = w;
    ranking.update(w);
    changed();
  } });
  const restore = h("div", { class: "restore-line", style: { fontSize: 12.5, color: "var(--t2)" } });
  const searchArea = h("section", { class: "history-search", style: { display: "flex", flexDirection: "column", gap: 10 } },
    field,
    h("div", { style: { display: "flex", gap: 8, alignItems: "center", flexWrap: "wrap" } }, modeChips, hint),
    ranking,
    restore);
  const drawSearchArea = () => {
    field.placeholder = st.mode === "rewind" ? "Search the text of pages you’ve read" : "Search history to find a page";
    for (const c of modeChips) {
      const on = c.getAttribute("data-mode") === st.mode;
      c.classList.toggle("on", on);
      c.setAttribute("aria-pressed", String(on));
    }
    hint.style.display = st.mode === "rewind" ? "" : "none";
    ranking.style.display = st.mode === "rewind" && searching() ? "" : "none";
    drawRestore();
  };
  const drawRestore = () => {
    const n = useBrowserStore.getState().restorableWindows;
    if (searching() || !(n > 0)) return void restore.replaceChildren();
    restore.replaceChildren(
      `Your last session had ${n} other ${n === 1 ? "window" : "windows"}. `,
      h("button", { type: "button", style: { textDecoration: "underline", color: "var(--acc)", fontSize: 12.5 },
        onClick: () => useBrowserStore.getState().restorePreviousWindows() }, `Reopen ${n === 1 ? "it" : "them"}`));
  };
  watch(scope, useBrowserStore, (s) => s.restorableWindows, () => drawRestore());

  // what shows below the search area
  const body = h("div", { class: "history-body", style: { display: "flex", flexDirection: "column", gap: 12 } });
  const drawBody = () => {
    // the development preview: header and search area only
    if (!inShell()) body.replaceChildren();
    else if (searching() && st.mode === "rewind") body.replaceChildren(rewindCard(st.rewindResults, open));
    else if (searching()) body.replaceChildren(titleCard(st.titleResults, open, removeVisit));
    else if (st.stats && !(st.stats.totalVisits > 0) && st.recent.length === 0)
      body.replaceChildren(h("div", { class: "card empty-card" }, "Your browsing statistics will appear here once you visit some pages. Everything is computed on this device."));
    else body.replaceChildren(...(st.stats && st.stats.totalVisits > 0 ? dashboard(st.stats, open) : []), ...recentCards(st.recent, open, removeVisit));
  };

  scope.on(window, "tolvar:open-rewind", () => {
    if (st.mode === "rewind") return;
    st.mode = "rewind";
    changed();
  });
  drawSearchArea();
  drawBody();
  loadStats();
  loadRecent();
  return PageFrame({ label: "History", width: "w1280", class: "history-page" }, header, searchArea, body);
}

function rewindCard(hits: Hit[], open: (url: string) => void): HTMLElement {
  if (hits.length === 0)
    return h("div", { class: "card empty-card", style: { maxWidth: 768 } }, "No page you’ve read contains that. Rewind indexes pages as you visit them.");
  return h("ul", { class: "card rewind-results", "aria-label": "Full-text results", style: { maxWidth: 768, overflow: "hidden" } },
    hits.map((hit) => h("li", { class: "page-row", style: { flexDirection: "column", alignItems: "stretch", gap: 4 }, onClick: () => open(hit.url) },
      h("div", { style: { display: "flex", alignItems: "center", gap: 8 } },
        Favicon(hit.favicon),
        h("button", { type: "button", class: "truncate grow", style: { textAlign: "left", fontSize: 13, fontWeight: 500, color: "var(--t1)" } }, hit.title || hit.url),
        h("span", { class: "muted-line", style: { flexShrink: 0 } }, shortDate(hit.visitedAt))),
      h("div", { class: "line-clamp-2", style: { fontSize: 12, color: "var(--t2)", lineHeight: 1.5 } }, SnippetText({ text: hit.snippet ?? "" })),
      h("div", { style: { display: "flex", alignItems: "center", gap: 10 } },
        h("span", { class: "muted-line truncate" }, hostOf(hit.url)),
        RankingBar({ dims: hit.dims ?? {}, why: hit.why })))));
}

function visitRow(v: Visit, when: string, open: (url: string) => void, remove: (v: Visit) => void): HTMLElement {
  return h("li", { class: "page-row", onClick: () => open(v.url) },
    Favicon(v.favicon),
    h("button", { type: "button", class: "truncate", style: { maxWidth: "45%", textAlign: "left", fontSize: 13, color: "var(--t1)" } }, v.title || v.url),
    h("span", { class: "muted-line truncate grow" }, hostOf(v.url)),
    h("span", { class: "muted-line", style: { flexShrink: 0 } }, when),
    h("button", { type: "button", class: "row-x hover-only", "aria-label": "Remove from history", title: "Remove from history", onClick: (e: Event) => {
      e.stopPropagation();
      remove(v);
    } }, icon(X, 13)));
}

function titleCard(visits: Visit[], open: (url: string) => void, remove: (v: Visit) => void): HTMLElement {
  if (visits.length === 0) return h("div", { class: "card empty-card" }, "Nothing in history matches that search.");
  return h("ul", { class: "card title-results", "aria-label": "History results", style: { overflow: "hidden" } },
    visits.map((v) => visitRow(v, shortDate(v.visitedAt), open, remove)));
}

// The latest visits, one card per day under its heading, each with its time of day.
function recentCards(visits: Visit[], open: (url: string) => void, remove: (v: Visit) => void): HTMLElement[] {
  return visitsByDay(visits).map((day) => h("section", { class: "recent-day", "aria-label": day.label },
    h("h2", { class: "recent-day-label", style: { fontSize: 12, fontWeight: 600, textTransform: "uppercase", letterSpacing: "0.06em", color: "var(--t3)", margin: "8px 0 6px" } }, day.label),
    h("ul", { class: "card recent-visits", style: { overflow: "hidden" } },
      day.visits.map((v) => visitRow(v, new Date(v.visitedAt).toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit" }), open, remove)))));
}

function dashboard(s: HistoryStats, open: (url: string) => void): HTMLElement[] {
  const hour = s.busiestHour;
  const weekday = s.busiestWeekday;
  const perDay = Array.isArray(s.perDay) ? s.perDay : [];
  const top = Array.isArray(s.topDomains) ? s.topDomains : [];
  const cards = h("div", { class: "stat-grid" },
    StatCard({ label: "Total visits", value: formatCount(s.totalVisits), sub: `${formatCount(s.visitsToday)} today` }),
    StatCard({ label: "Sites", value: formatCount(s.uniqueDomains), sub: `${formatCount(s.uniquePages)} pages` }),
    StatCard({ label: "Busiest hour", value: hourLabel(hour), sub: weekday >= 0 ? `on ${WEEKDAYS[weekday]}s` : undefined }),
    StatCard({ label: "Tracking since", value: s.firstVisit ? monthYear(s.firstVisit) : "-",
      sub: `${formatCount(s.visits7d)} in 7 days` }));
  const peak = s.peakDay && s.peakDay.count > 0 ? `Peak ${formatCount(s.peakDay.count)} on ${shortDate(dayStart(s.peakDay.day))}` : null;
  const days = ChartCard({ title: "Last 30 days", note: peak, content: BarChart({
    data: perDay.map((d) => d.count), labels: perDay.map((d) => shortDate(dayStart(d.day))),
    peakIndex: s.peakDay ? perDay.findIndex((d) => d.day === s.peakDay.day) : -1, height: 130, labelEvery: 5 }) });
  const hours = ChartCard({ title: "When you browse", note: hour >= 0 ? `Most active at ${hourLabel(hour)}` : null, content: BarChart({
    data: s.perHour ?? [], labels: Array.from({ length: 24 }, (_, i) => hourLabel(i)), peakIndex: hour, height: 110, labelEvery: 6 }) });
  const weekdays = ChartCard({ title: "Which days", note: weekday >= 0 ? `${WEEKDAYS[weekday]} is busiest` : null, content: BarChart({
    data: s.perWeekday ?? [], labels: WEEKDAYS_SHORT, peakIndex: weekday, height: 110 }) });
  const first = top[0]?.count || 1;
  const sites = ChartCard({ title: "Top sites", note: `${formatCount(s.uniqueDomains)} in total`, class: "span-2", content: top.length === 0
    ? h("div", { class: "muted-line" }, "Not enough history yet.")
    : h("ul", { style: { display: "flex", flexDirection: "column", gap: 6 } }, top.map((d) => h("li", null,
      h("button", { type: "button", class: "top-domain", title: `Open ${d.domain}`, style: { display: "flex", alignItems: "center", gap: 8, width: "100%" },
        onClick: () => open(`https://${d.domain}`) },
        Favicon(d.favicon, 14),
        h("span", { class: "top-domain-name truncate", style: { width: 160, flexShrink: 0, textAlign: "left", fontSize: 12, color: "var(--t2)" } }, d.domain),
        h("span", { class: "grow", style: { height: 6, borderRadius: 3, background: "var(--b3)", overflow: "hidden" } },
          h("span", { class: "top-domain-bar", style: { display: "block", height: "100%", borderRadius: 3, background: "var(--acc)", width: `${Math.max(4, (d.count / first) * 100)}%` } })),
        h("span", { class: "muted-line", style: { width: 48, textAlign: "right" } }, formatCount(d.count)))))) });
  return [
    cards,
    days,
    h("div", { class: "chart-grid" }, hours, weekdays, sites),
    h("p", { class: "muted-line", style: { textAlign: "center", padding: "8px 0" } },
      "Every number here is computed on this device from your local history. Nothing about what you browse is ever sent anywhere."),
  ];
}
