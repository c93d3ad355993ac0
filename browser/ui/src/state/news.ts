// The user's news feeds, the cache of the last fetch and the refresh rule:
// fetched at most once per 20 minutes unless forced (the refresh button, feed edits).
import { inShell, newsCommands, storageCommands } from "../commands";
import { createStore } from "../store";

export const NEWS_REFRESH_MS = 1_200_000;
export const NEWS_CACHE_ITEMS = 60;
const FEEDS_KEY = "news-feeds";
const CACHE_KEY = "news-cache";

export interface Feed {
  url: string;
  name: string;
}

export interface FeedItem {
  title: string;
  url: string;
  summary?: string | null;
  image?: string | null;
  source: string;
  published?: number | null;
}

// Each publisher's own feed.
export const DEFAULT_FEEDS: Feed[] = [
  { name: "Hacker News", url: "https://hnrss.org/frontpage" },
  { name: "The Verge", url: "https://www.theverge.com/rss/index.xml" },
  { name: "Ars Technica", url: "https://feeds.arstechnica.com/arstechnica/index" },
  { name: "404 Media", url: "https://www.404media.co/rss/" },
  { name: "BBC World", url: "https://feeds.bbci.co.uk/news/world/rss.xml" },
  { name: "Quanta", url: "https://www.quantamagazine.org/feed/" },
];

export interface NewsState {
  loaded: boolean;
  loading: boolean;
  items: FeedItem[];
  feeds: Feed[];
  lastFetched: number | null;
  error: string | null;
  init(): Promise<void>;
  refresh(force?: boolean): Promise<void>;
  setFeeds(feeds: Feed[]): Promise<void>;
  addFeed(url: string, name?: string): Promise<void>;
  removeFeed(url: string): Promise<void>;
}

const errorText = (error: unknown) => (typeof error === "string" ? error : error instanceof Error ? error.message : String(error));

function feedList(value: unknown): Feed[] | null {
  if (!Array.isArray(value)) return null;
  return value
    .filter((f) => f && typeof f === "object" && typeof (f as Feed).url === "string")
    .map((f) => ({ url: (f as Feed).url, name: typeof (f as Feed).name === "string" ? (f as Feed).name : (f as Feed).url }));
}

export const useNewsStore = createStore<NewsState>((set, get) => ({
  loaded: false,
  loading: false,
  items: [],
  feeds: DEFAULT_FEEDS.map((f) => ({ ...f })),
  lastFetched: null,
  error: null,
  async init() {
    if (get().loaded) return;
    let feeds: Feed[] = DEFAULT_FEEDS.map((f) => ({ ...f }));
    let items = get().items;
    let lastFetched = get().lastFetched;
    if (inShell()) {
      try {
        const stored = await storageCommands.settingGet(FEEDS_KEY);
        if (stored !== null && stored !== undefined) {
          const parsed = feedList(JSON.parse(stored));
          if (parsed === null) throw new Error("news-feeds is not a list");
          feeds = parsed;
        }
        const cache = await storageCommands.settingGet(CACHE_KEY);
        if (cache !== null && cache !== undefined) {
          const parsed = JSON.parse(cache) as { at?: unknown; items?: unknown };
          if (Array.isArray(parsed?.items)) items = parsed.items as FeedItem[];
          if (typeof parsed?.at === "number") lastFetched = parsed.at;
        }
      } catch {
        // unreadable stored values: keep what was read so far
      }
    }
    set({ feeds, items, lastFetched, loaded: true });
    await get().refresh();
  },
  async refresh(force = false) {
    if (!inShell()) return set({ loaded: true });
    const { loading, lastFetched, items } = get();
    if (loading) return;
    if (!force && lastFetched !== null && Date.now() - lastFetched < NEWS_REFRESH_MS && items.length > 0) return;
    set({ loading: true, error: null });
    try {
      const result = await newsCommands.fetchFeeds(get().feeds.map((f) => f.url));
      const t = Date.now();
      const fetched = (Array.isArray(result) ? result : []) as FeedItem[];
      set({ items: fetched, lastFetched: t, loading: false });
      await storageCommands
        .settingSet(CACHE_KEY, JSON.stringify({ at: t, items: fetched.slice(0, NEWS_CACHE_ITEMS) }))
        .catch(() => undefined);
    } catch (error) {
      set({ loading: false, error: errorText(error) });
    }
  },
  async setFeeds(feeds) {
    set({ feeds });
    if (inShell()) await storageCommands.settingSet(FEEDS_KEY, JSON.stringify(feeds)).catch(() => undefined);
    await get().refresh(true);
  },
  async addFeed(url, name = "") {
    if (get().feeds.some((f) => f.url === url)) return;
    await get().setFeeds([...get().feeds, { url, name: name || url }]);
  },
  async removeFeed(url) {
    await get().setFeeds(get().feeds.filter((f) => f.url !== url));
  },
}));
