// The address bar's suggestions: keyword and bang shortcuts, and the list of
// the action, open tabs, bookmarks and history built 80 ms after the last change.
import { BANG_LIST, hostOf, isInternalUrl, KEYWORD_PRESETS, resolveInput } from "../../address";
import { inShell, storageCommands } from "../../commands";
import { useBookmarksStore } from "../../state/bookmarks";
import { useBrowserStore } from "../../state/browser";
import { settings } from "../../state/settings";

export const SUGGEST_DELAY_MS = 80;
export const MAX_SUGGESTIONS = 8;
const MAX_TABS = 2;
const MAX_BOOKMARKS = 2;
const MAX_KEYWORDS = 5;
const MAX_BANGS = 4;
const DDG_HOME = "https://duckduckgo.com/";

export type SuggestionKind = "action-search" | "action-url" | "tab" | "bookmark" | "history" | "shortcut";

export interface Suggestion {
  kind: SuggestionKind;
  title: string;
  url: string;
  favicon?: string;
  tabId?: string;
  fill?: string;
}

const removeFirstSlot = (template: string) => {
  const at = template.indexOf("%s");
  return at < 0 ? template : template.slice(0, at) + template.slice(at + 2);
};

export function shortcutSuggestions(q: string, keywords: Record<string, string> = {}): Suggestion[] {
  if (q.startsWith("@")) {
    const p = q.slice(1).toLowerCase();
    const own = Object.entries(keywords).map(([keyword, template]) => ({ keyword, name: "Custom", template: String(template) }));
    const builtIn = Object.entries(KEYWORD_PRESETS)
      .filter(([keyword]) => !Object.hasOwn(keywords, keyword))
      .map(([keyword, v]) => ({ keyword, name: v.name, template: v.template }));
    return [...own, ...builtIn]
      .filter((c) => c.keyword.startsWith(p))
      .slice(0, MAX_KEYWORDS)
      .map((c) => ({ kind: "shortcut", title: `@${c.keyword}  ${c.name}`, url: removeFirstSlot(c.template), fill: `@${c.keyword} ` }));
  }
  if (q.startsWith("!")) {
    const p = q.slice(1).toLowerCase();
    const matched: Suggestion[] = BANG_LIST.filter((bang) => bang.slice(1).startsWith(p))
      .slice(0, MAX_BANGS)
      .map((bang) => ({ kind: "shortcut", title: `${bang}  resolved on this device`, url: "", fill: `${bang} ` }));
    if (matched.length === 0 && p !== "") return [{ kind: "shortcut", title: `!${p}  via DuckDuckGo bangs`, url: DDG_HOME, fill: `!${p} ` }];
    return matched;
  }
  return [];
}

const contains = (q: string, ...texts: (string | undefined)[]) => texts.some((t) => (t ?? "").toLowerCase().includes(q));

interface HistoryRow {
  url?: string;
  title?: string;
  favicon?: string | null;
}

// Builds the list for q; `stale` says whether a newer build has started.
export async function buildSuggestions(q: string, stale: () => boolean): Promise<Suggestion[] | null> {
  if (q === "") return [];
  const s = settings();
  if (/^[@!]\S*$/.test(q)) {
    const shortcuts = shortcutSuggestions(q, s.searchKeywords ?? {});
    if (shortcuts.length) return shortcuts;
  }
  const resolved = resolveInput(q, s.searchEngine, s.httpsOnly, s.customSearchUrl ?? "", s.searchKeywords ?? {});
  const list: Suggestion[] = [
    resolved.isSearch
      ? { kind: "action-search", title: `Search for "${q}"`, url: resolved.url }
      : { kind: "action-url", title: `Go to ${q}`, url: resolved.url },
  ];
  const listed = new Set([resolved.url]);
  const lq = q.toLowerCase();
  const st = useBrowserStore.getState();
  let tabs = 0;
  for (const id of st.tabOrder) {
    if (tabs >= MAX_TABS) break;
    const tab = Object.hasOwn(st.tabs, id) ? st.tabs[id] : undefined;
    if (!tab || id === st.activeTabId || isInternalUrl(tab.url)) continue;
    if (!contains(lq, tab.title, tab.url) || listed.has(tab.url)) continue;
    listed.add(tab.url);
    list.push({ kind: "tab", title: tab.title, url: tab.url, favicon: tab.favicon, tabId: tab.id });
    tabs++;
  }
  let marks = 0;
  for (const b of useBookmarksStore.getState().items) {
    if (marks >= MAX_BOOKMARKS) break;
    if (!b.url || listed.has(b.url) || !contains(lq, b.title, b.url)) continue;
    listed.add(b.url);
    list.push({ kind: "bookmark", title: b.title, url: b.url, favicon: b.favicon ?? undefined });
    marks++;
  }
  if (inShell()) {
    let rows: HistoryRow[] = [];
    try {
      const answer = await storageCommands.historySearch(q, MAX_SUGGESTIONS);
      rows = Array.isArray(answer) ? (answer as HistoryRow[]) : [];
    } catch {
      rows = [];
    }
    if (stale()) return null;
    for (const r of rows) {
      if (list.length >= MAX_SUGGESTIONS) break;
      if (typeof r?.url !== "string" || listed.has(r.url)) continue;
      listed.add(r.url);
      list.push({ kind: "history", title: r.title || r.url, url: r.url, favicon: r.favicon ?? undefined });
    }
  }
  return stale() ? null : list;
}

// The 80 ms debounce and the build counter: only the newest build reaches `show`,
// with the trimmed text it was built for.
export function createSuggester(show: (list: Suggestion[], q: string) => void) {
  let build = 0;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const run = async (text: string) => {
    const mine = ++build;
    const q = text.trim();
    const list = await buildSuggestions(q, () => mine !== build);
    if (list !== null && mine === build) show(list, q);
  };
  return {
    schedule(text: string) {
      clearTimeout(timer);
      timer = setTimeout(() => void run(text), SUGGEST_DELAY_MS);
    },
    cancel() {
      clearTimeout(timer);
      build++;
    },
  };
}

export const suggestionHost = (s: Suggestion) => (s.kind === "action-search" || s.kind === "action-url" ? "" : hostOf(s.url));
