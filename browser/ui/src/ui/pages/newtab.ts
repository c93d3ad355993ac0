// The new-tab page: greeting, today's figures, one search box answering from
// pages read, open tabs, bookmarks and history, then the speed dial and the news.
import { hostOf, isInternalUrl, resolveInput } from "../../address";
import { inShell, storageCommands } from "../../commands";
import { invoke } from "../../platform/shell";
import { useBookmarksStore } from "../../state/bookmarks";
import { useBrowserStore, type BrowserState } from "../../state/browser";
import { useSettingsStore } from "../../state/settings";
import { h, icon, watch, type Scope } from "../dom";
import { pageStagger } from "../entrance";
import { NewsFeed } from "./news";
import { SpeedDial } from "./speedDial";

export const NTP_SUGGEST_DELAY_MS = 140;
export const MB_PER_SUSPENDED_TAB = 150;

export interface Hit {
  url: string;
  title: string;
  favicon?: string | null;
  snippet?: string;
  id?: string;
}

export interface NtpSuggestions {
  rewind: Hit[];
  history: Hit[];
  bookmarks: Hit[];
  tabs: Hit[];
}

export const EMPTY_SUGGESTIONS: NtpSuggestions = { rewind: [], history: [], bookmarks: [], tabs: [] };

export interface TodayStats {
  visitsToday: number;
  trackersBlocked: number;
  memorySavedMb: number;
}

export function timeOfDayGreeting(date = new Date()): string {
  const hour = date.getHours();
  if (hour < 5) return "Up late";
  if (hour < 12) return "Good morning";
  if (hour < 18) return "Good afternoon";
  return "Good evening";
}

export function todayLabel(date = new Date()): string {
  return date.toLocaleDateString(undefined, { weekday: "long", month: "long", day: "numeric" }).toUpperCase();
}

export const suspendedCount = (st: Pick<BrowserState, "tabOrder" | "tabs">) =>
  st.tabOrder.filter((id) => Object.hasOwn(st.tabs, id) && st.tabs[id].suspended).length;

// Today's figures, asked when the page is shown and whenever the number of suspended tabs changes.
export function useNewTabStats(scope: Scope, show: (stats: TodayStats) => void): void {
  let seq = 0;
  watch(scope, useBrowserStore, suspendedCount, (count) => {
    if (!inShell()) return;
    const mine = ++seq;
    const trackers = invoke<number>("blocked_tracker_count").then((n) => Number(n) || 0, () => 0);
    Promise.all([storageCommands.historyStats(), trackers]).then(
      ([stats, blocked]) => {
        if (!scope.alive || mine !== seq) return;
        const visits = Number((stats as { visitsToday?: unknown } | null)?.visitsToday) || 0;
        show({ visitsToday: visits, trackersBlocked: blocked, memorySavedMb: count * MB_PER_SUSPENDED_TAB });
      },
      () => undefined,
    );
  });
}

const lower = (s: unknown) => String(s ?? "").toLowerCase();

// The lists for the trimmed text t (at least 2 characters).
export async function ntpSuggestions(t: string): Promise<NtpSuggestions> {
  const q = t.toLowerCase();
  const st = useBrowserStore.getState();
  const tabs: Hit[] = [];
  for (const id of st.tabOrder) {
    const tab = Object.hasOwn(st.tabs, id) ? st.tabs[id] : undefined;
    if (!tab || isInternalUrl(tab.url)) continue;
    if (!lower(tab.title).includes(q) && !lower(tab.url).includes(q)) continue;
    tabs.push({ id: tab.id, title: tab.title, url: tab.url, favicon: tab.favicon });
    if (tabs.length === 3) break;
  }
  const marks = useBookmarksStore.getState();
  if (!marks.loaded) await marks.load().catch(() => undefined);
  const bookmarks = useBookmarksStore.getState().items
    .filter((b) => b.url && (lower(b.title).includes(q) || lower(b.url).includes(q)))
    .slice(0, 3)
    .map((b) => ({ title: b.title, url: b.url!, favicon: b.favicon }));
  let rewind: Hit[] = [];
  let history: Hit[] = [];
  if (inShell()) {
    const list = (p: Promise<unknown[]>) => p.then((r) => (Array.isArray(r) ? (r as Hit[]) : []), () => []);
    [rewind, history] = await Promise.all([list(storageCommands.rewindSearch(t, 3)), list(storageCommands.historySearch(t, 4))]);
  }
  return { rewind, history, bookmarks, tabs };
}

const isEmpty = (s: NtpSuggestions) => !s.rewind.length && !s.history.length && !s.bookmarks.length && !s.tabs.length;

function favicon(url: string | null | undefined): Element {
  if (!url) return h("span", { "aria-hidden": "true", style: { width: 16, height: 16, borderRadius: 4, background: "var(--b3)", flexShrink: 0 } });
  const img = h("img", { src: url, alt: "", width: 16, height: 16, style: { width: 16, height: 16, flexShrink: 0 } });
  img.addEventListener("error", () => (img.style.visibility = "hidden"));
  return img;
}

function row(fav: string | null | undefined, title: string, second: string, onClick: () => void, cls: string): HTMLElement {
  return h("button", { type: "button", class: `ntp-row ${cls}`, onClick,
    style: { width: "100%", display: "flex", alignItems: "center", gap: 12, padding: "9px 20px", border: "none", background: "transparent", textAlign: "left", cursor: "pointer" } },
    favicon(fav),
    h("span", { style: { display: "flex", flexDirection: "column", minWidth: 0 } },
      h("span", { class: "truncate", style: { fontSize: 13.5, color: "var(--t1)" } }, title),
      h("span", { class: "truncate", style: { fontSize: 12, color: "var(--t3)" } }, second)));
}

function openHit(url: string): void {
  const st = useBrowserStore.getState();
  if (st.activeTabId) st.navigateTab(st.activeTabId, url);
  else st.openTab({ url });
}

export function submitNewTab(text: string): void {
  const st = useBrowserStore.getState();
  if (!text.trim() || !st.activeTabId) return;
  const s = useSettingsStore.getState().settings;
  const r = resolveInput(text, s.searchEngine, s.httpsOnly, s.customSearchUrl ?? "", s.searchKeywords ?? {});
  st.navigateTab(st.activeTabId, r.url);
  if (!r.isSearch && inShell()) storageCommands.historyMarkTyped(r.url).catch(() => undefined);
}

export function NewTabPage(scope: Scope): HTMLElement {
  let text = "";
  let suggestions: NtpSuggestions = EMPTY_SUGGESTIONS;
  let requestNumber = 0;
  let timer: ReturnType<typeof setTimeout> | undefined;
  scope.add(() => clearTimeout(timer));

  const now = new Date();
  const figures = h("div", { class: "ntp-stats", style: { display: "flex", gap: 28 } });
  const header = h("header", { class: "ntp-header", style: { display: "flex", flexWrap: "wrap", alignItems: "flex-end", justifyContent: "space-between", gap: 16 } },
    h("div", null,
      h("div", { class: "ntp-date", style: { fontFamily: "var(--font-mono, monospace)", fontSize: 11, letterSpacing: "0.24em", color: "var(--t3)" } }, todayLabel(now)),
      h("h2", { class: "ntp-greeting", style: { fontFamily: "var(--font-display)", fontWeight: 500, fontSize: "clamp(2rem, 3.6vw, 3.2rem)", lineHeight: 1.05,
        letterSpacing: "-0.02em", color: "var(--t1)", margin: "6px 0 0" } }, `${timeOfDayGreeting(now)}.`)),
    figures);
  const input = h("input", {
    type: "text",
    class: "ntp-search selectable",
    placeholder: "Search the web, or your memory of it",
    "aria-label": "Search the web, or your memory of it",
    spellcheck: "false",
    autocapitalize: "off",
    autocomplete: "off",
    autocorrect: "off",
    style: { width: "100%", height: 56, fontSize: 17, padding: "0 20px 0 48px", background: "var(--b1)", border: "1px solid var(--bd)", borderRadius: 14,
             color: "var(--t1)", boxSizing: "border-box", outline: "none" },
  });
  const panel = h("div", { class: "ntp-suggestions", style: { display: "none", background: "var(--b1)", border: "1px solid var(--bd)", borderTop: "none",
    borderRadius: "0 0 14px 14px", paddingBottom: 6, overflow: "hidden" } });
  const search = h("div", { class: "ntp-search-box", style: { position: "relative", maxWidth: 880, marginTop: 32 } },
    h("span", { "aria-hidden": "true", style: { position: "absolute", left: 18, top: 20, color: "var(--t3)", display: "flex" } }, icon(["M11 4a7 7 0 1 0 0 14a7 7 0 1 0 0-14", "M20 20l-4-4"], 16)),
    input, panel);

  const paintSuggestions = () => {
    const show = !isEmpty(suggestions);
    input.style.borderRadius = show ? "14px 14px 0 0" : "14px";
    input.style.borderBottomColor = show ? "var(--bd2)" : "var(--bd)";
    panel.style.display = show ? "block" : "none";
    if (!show) return panel.replaceChildren();
    const t = text.trim();
    const section = (label: string, rows: HTMLElement[]) =>
      rows.length ? [h("div", { class: "ntp-section", style: { fontFamily: "var(--font-mono, monospace)", fontSize: 10, textTransform: "uppercase", letterSpacing: "0.2em",
        color: "var(--t4)", padding: "12px 20px 4px" } }, label), ...rows] : [];
    panel.replaceChildren(
      ...section("From pages you read", suggestions.rewind.map((hit) => row(hit.favicon, hit.title || hostOf(hit.url), hit.snippet ?? "", () => openHit(hit.url), "ntp-rewind"))),
      ...section("Open tabs", suggestions.tabs.map((hit) => row(hit.favicon, hit.title, hostOf(hit.url), () => useBrowserStore.getState().activateTab(hit.id!), "ntp-tab"))),
      ...section("Bookmarks", suggestions.bookmarks.map((hit) => row(hit.favicon, hit.title, hostOf(hit.url), () => openHit(hit.url), "ntp-bookmark"))),
      ...section("History", suggestions.history.map((hit) => row(hit.favicon, hit.title || hostOf(hit.url), hostOf(hit.url), () => openHit(hit.url), "ntp-history"))),
      h("button", { type: "button", class: "ntp-row ntp-web", onClick: () => submitNewTab(text),
        style: { width: "100%", padding: "10px 20px", border: "none", borderTop: "1px solid var(--bd)", background: "transparent", textAlign: "left", fontSize: 13, color: "var(--t2)", cursor: "pointer" } },
        `Search the web for “${t}” ↵`));
  };
  const onText = () => {
    clearTimeout(timer);
    const t = text.trim();
    if (t.length < 2) {
      requestNumber++;
      suggestions = EMPTY_SUGGESTIONS;
      return paintSuggestions();
    }
    const mine = ++requestNumber;
    timer = setTimeout(() => {
      void ntpSuggestions(t).then((next) => {
        if (mine !== requestNumber || !scope.alive) return;
        suggestions = next;
        paintSuggestions();
      });
    }, NTP_SUGGEST_DELAY_MS);
  };
  input.addEventListener("input", () => {
    text = input.value;
    onText();
  });
  input.addEventListener("keydown", (e: KeyboardEvent) => {
    if (e.key === "Enter") {
      e.preventDefault();
      submitNewTab(text);
    } else if (e.key === "Escape") {
      e.preventDefault();
      text = "";
      input.value = "";
      onText();
    }
  });

  useNewTabStats(scope, (stats) => {
    const figure = (n: number, label: string) =>
      h("div", { class: "ntp-figure", style: { display: "flex", flexDirection: "column", alignItems: "flex-end" } },
        h("span", { style: { fontFamily: "var(--font-display)", fontSize: 22, color: "var(--t1)" } }, n.toLocaleString()),
        h("span", { style: { fontFamily: "var(--font-mono, monospace)", fontSize: 10, textTransform: "uppercase", letterSpacing: "0.18em", color: "var(--t4)" } }, label));
    figures.replaceChildren(
      figure(stats.visitsToday, "pages today"),
      figure(stats.trackersBlocked, "trackers blocked"),
      stats.memorySavedMb > 0 ? figure(stats.memorySavedMb, "MB saved") : "");
  });

  const sections: HTMLElement[] = [header, search];
  const s = useSettingsStore.getState().settings;
  if (s.startShowSpeedDial) sections.push(h("div", { style: { marginTop: 48 } }, SpeedDial(scope)));
  if (s.startShowNews) sections.push(h("div", { style: { marginTop: 48 } }, NewsFeed(scope)));
  const column = h("div", { class: "ntp-column" }, sections);
  pageStagger(sections);
  return h("div", { class: "ntp-page", style: { height: "100%", overflowY: "auto", background: "var(--b0)" } }, column);
}
