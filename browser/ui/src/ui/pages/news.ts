// The headlines of the user's feeds on the new-tab page: a lead story, four
// compact cards beside it and two below, with the refresh and manage controls.
import { isWebUrl } from "../../state/update";
import { inShell } from "../../commands";
import { useBrowserStore } from "../../state/browser";
import { useNewsStore, type FeedItem } from "../../state/news";
import { useUiStore } from "../../state/ui";
import { h, icon, watch, type Scope } from "../dom";

export const NEWS_CARDS = 7;

export function relativeFeedTime(t: number | null | undefined, now = Date.now()): string {
  if (t === null || t === undefined || !Number.isFinite(t)) return "";
  const m = Math.trunc((now - t) / 60_000);
  if (m < 1) return "just now";
  if (m < 60) return `${m}m ago`;
  const hrs = Math.trunc(m / 60);
  if (hrs < 24) return `${hrs}h ago`;
  return `${Math.trunc(hrs / 24)}d ago`;
}

// Opens a headline: in the active tab (or a new one), or in the background with
// the middle button or Cmd/Ctrl. Only web addresses open.
export function openFeedItem(url: string, background: boolean): void {
  if (!isWebUrl(url)) return;
  const st = useBrowserStore.getState();
  if (background) st.openTab({ url, activate: false });
  else if (st.activeTabId) st.navigateTab(st.activeTabId, url);
  else st.openTab({ url });
}

const meta = (item: FeedItem) =>
  h("div", { class: "news-meta", style: { fontFamily: "var(--font-mono, monospace)", fontSize: 11, color: "var(--t3)" } }, `${item.source} · ${relativeFeedTime(item.published ?? null)}`);

function card(item: FeedItem, kind: "lead" | "side" | "below"): HTMLElement {
  const lead = kind === "lead";
  const el = h("a", {
    href: isWebUrl(item.url) ? item.url : undefined,
    class: `news-card news-${kind} card-hover`,
    style: { display: "flex", flexDirection: "column", background: "var(--b1)", border: "1px solid var(--bd)", borderRadius: 12, overflow: "hidden",
             textDecoration: "none", color: "inherit", cursor: "pointer", minWidth: 0 },
  });
  if (lead && item.image && isWebUrl(item.image)) {
    const area = h("div", { class: "news-image", style: { height: 240, overflow: "hidden", background: "var(--b3)" } },
      h("img", { src: item.image, alt: "", style: { width: "100%", height: "100%", objectFit: "cover", display: "block" },
        onError: () => area.remove() }));
    el.append(area);
  }
  el.append(h("div", { style: { padding: lead ? 20 : 14, display: "flex", flexDirection: "column", gap: 8 } },
    meta(item),
    lead
      ? h("h2", { style: { fontFamily: "var(--font-display)", fontSize: 28, letterSpacing: "-0.5px", margin: 0, color: "var(--t1)", lineHeight: 1.15 } }, item.title)
      : h("h3", { class: "clamp-2", style: { fontSize: 16.5, fontWeight: 500, margin: 0, color: "var(--t1)", lineHeight: 1.3, display: "-webkit-box", WebkitLineClamp: "2",
          webkitBoxOrient: "vertical", overflow: "hidden" } }, item.title),
    lead && item.summary
      ? h("p", { class: "news-summary", style: { margin: 0, fontSize: 14, color: "var(--t2)", display: "-webkit-box", WebkitLineClamp: "3", webkitBoxOrient: "vertical", overflow: "hidden" } }, item.summary)
      : null));
  const activate = (e: MouseEvent) => {
    e.preventDefault();
    if (e.type === "auxclick" && e.button !== 1) return;
    const background = e.button === 1 || e.ctrlKey || e.metaKey;
    openFeedItem(item.url, background);
  };
  el.addEventListener("click", activate);
  el.addEventListener("auxclick", activate);
  return el;
}

// The seven cards: indices 0 lead, 1..4 beside it, 5..6 below.
export function newsLayout(items: FeedItem[]): { lead: FeedItem | null; side: FeedItem[]; below: FeedItem[] } {
  const shown = items.slice(0, NEWS_CARDS);
  return { lead: shown[0] ?? null, side: shown.slice(1, 5), below: shown.slice(5, 7) };
}

export function NewsFeed(scope: Scope): HTMLElement {
  const root = h("section", { class: "news-feed", "aria-label": "News" });
  if (!inShell()) {
    root.append(h("p", { style: { color: "var(--t3)", fontSize: 13 } }, "News is available in the desktop app."));
    void useNewsStore.getState().init();
    return root;
  }
  void useNewsStore.getState().init();
  const updated = h("span", { class: "news-updated", style: { fontSize: 11.5, color: "var(--t4)" } });
  const refresh = h("button", { type: "button", class: "icon-btn news-refresh", style: { width: 28, height: 28, border: "none", background: "transparent" },
    onClick: () => void useNewsStore.getState().refresh(true) });
  const manage = h("button", { type: "button", class: "news-manage", style: { border: "none", background: "transparent", color: "var(--acc)", fontSize: 12, cursor: "pointer" },
    onClick: () => useUiStore.getState().setSettingsOpen(true) }, "Manage feeds");
  const header = h("div", { style: { display: "flex", alignItems: "center", justifyContent: "space-between", marginBottom: 14 } },
    h("h2", { style: { fontSize: 12, letterSpacing: "0.2em", textTransform: "uppercase", color: "var(--t3)", margin: 0, fontWeight: 600 } }, "Today"),
    h("div", { style: { display: "flex", alignItems: "center", gap: 8 } }, updated, refresh, manage));
  const body = h("div", { class: "news-body" });
  root.append(header, body);
  const paintHeader = () => {
    const st = useNewsStore.getState();
    updated.textContent = st.lastFetched !== null ? `Updated ${relativeFeedTime(st.lastFetched)}` : "";
    const label = st.loading ? "Refreshing feeds" : "Refresh feeds";
    refresh.title = label;
    refresh.setAttribute("aria-label", label);
    const g = icon(["M20 12a8 8 0 1 1-2.3-5.7", "M20 4v5h-5"], 15);
    if (st.loading) g.setAttribute("class", "animate-spin");
    refresh.replaceChildren(g);
  };
  watch(scope, useNewsStore, (st) => [st.items, st.loading, st.error, st.lastFetched], () => {
    const st = useNewsStore.getState();
    paintHeader();
    if (st.items.length === 0) {
      body.replaceChildren(st.loading
        ? h("p", { style: { textAlign: "center", color: "var(--t3)", fontSize: 13 } }, "Loading your feeds...")
        : h("div", { class: "news-empty", style: { border: "1px dashed var(--bd2)", borderRadius: 12, padding: 24, textAlign: "center" } },
            h("p", { style: { margin: "0 0 6px", color: "var(--t2)", fontSize: 14 } }, st.error ? "Could not load feeds right now." : "No news yet."),
            h("p", { style: { margin: 0, color: "var(--t3)", fontSize: 12.5 } }, "Add RSS or Atom feeds in Settings. They are fetched straight from the publisher, never through a server.")));
      return;
    }
    const { lead, side, below } = newsLayout(st.items);
    body.replaceChildren(h("div", { class: "news-grid" },
      lead ? h("div", { class: "news-col-lead" }, card(lead, "lead")) : null,
      side.length ? h("div", { class: "news-col-side" }, side.map((i) => card(i, "side"))) : null,
      below.map((i) => h("div", { class: "news-col-below" }, card(i, "below")))));
  });
  return root;
}
