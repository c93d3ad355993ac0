// Whether the reader view is open, and the article taken from the active tab.
import { isInternalUrl } from "../address";
import { inShell } from "../commands";
import { EMPTY_ARTICLE, extractReader, type Article } from "../pageTools";
import { createStore } from "../store";
import { useBrowserStore } from "./browser";
import { useUiStore } from "./ui";

interface ReaderState {
  open: boolean;
  loading: boolean;
  article: Article | null;
  sourceUrl: string | null;
  toggle(): Promise<void>;
  close(): void;
}

export const useReaderStore = createStore<ReaderState>((set, get) => ({
  open: false,
  loading: false,
  article: null,
  sourceUrl: null,
  async toggle() {
    if (get().open) return get().close();
    const { activeTabId, tabs } = useBrowserStore.getState();
    const tab = activeTabId ? tabs[activeTabId] : undefined;
    // only a web page has an article: a tab that shows an internal page (the
    // engine view among them) may still hold the webview of the page it left
    if (!tab || !tab.hasWebview || isInternalUrl(tab.url) || !inShell()) return;
    set({ open: true, loading: true, article: null, sourceUrl: tab.url });
    useUiStore.getState().pushOverlay();
    let article: Article;
    try {
      article = await extractReader(tab.id);
    } catch {
      article = { ...EMPTY_ARTICLE };
    }
    // a close (or a reopen for another tab) meanwhile wins
    if (get().open && get().loading && get().sourceUrl === tab.url) set({ loading: false, article });
  },
  close() {
    if (get().open) useUiStore.getState().popOverlay();
    set({ open: false, article: null, loading: false, sourceUrl: null });
  },
}));
