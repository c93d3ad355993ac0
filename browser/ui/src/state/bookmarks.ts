// The UI's copy of the bookmark tree, kept in step with the shell's bookmark
// table. Local changes come first, then the command; nothing is rolled back.
import { inShell, storageCommands } from "../commands";
import { createStore } from "../store";
import { uuid } from "./storage";

export interface Bookmark {
  id: string;
  parentId: string | null;
  idx: number;
  url: string | null;
  title: string;
  favicon: string | null;
  createdAt: number;
}

interface BookmarksState {
  loaded: boolean;
  items: Bookmark[];
  byUrl: Record<string, string>;
  load(): Promise<void>;
  addBookmark(url: string, title: string, favicon?: string | null, parentId?: string | null): Promise<void>;
  addFolder(title: string, parentId?: string | null): Promise<string>;
  removeBookmark(id: string): Promise<void>;
  removeByUrl(url: string): Promise<void>;
  rename(id: string, title: string): Promise<void>;
  isBookmarked(url: string): boolean;
}

// Later items win when two share a URL.
export function indexByUrl(items: Bookmark[]): Record<string, string> {
  const map: Record<string, string> = Object.create(null);
  for (const item of items) if (item.url !== null && item.url !== undefined) map[item.url] = item.id;
  return map;
}

// The id and every id below it (a folder's whole subtree).
export function subtreeIds(items: Bookmark[], id: string): Set<string> {
  const ids = new Set([id]);
  let grew = true;
  while (grew) {
    grew = false;
    for (const item of items) {
      if (item.parentId !== null && ids.has(item.parentId) && !ids.has(item.id)) {
        ids.add(item.id);
        grew = true;
      }
    }
  }
  return ids;
}

export const useBookmarksStore = createStore<BookmarksState>((set, get) => {
  const add = async (url: string | null, title: string, favicon: string | null, parentId: string | null) => {
    const id = `bm-${uuid()}`;
    const idx = get().items.filter((i) => i.parentId === parentId).length;
    const item: Bookmark = { id, parentId, idx, url, title: title || url || "", favicon: favicon ?? null, createdAt: Date.now() };
    const byUrl = url === null ? get().byUrl : { ...get().byUrl, [url]: id };
    set({ items: [...get().items, item], byUrl });
    if (inShell()) {
      await storageCommands.bookmarkPut({ id, parentId, idx, url, title: item.title, favicon: item.favicon });
    }
    return id;
  };
  return {
    loaded: false,
    items: [],
    byUrl: {},
    async load() {
      if (!inShell()) return set({ loaded: true });
      const items = (await storageCommands.bookmarksAll()) as Bookmark[];
      const list = Array.isArray(items) ? items : [];
      set({ items: list, byUrl: indexByUrl(list), loaded: true });
    },
    async addBookmark(url, title, favicon = null, parentId = null) {
      await add(url, title, favicon ?? null, parentId ?? null);
    },
    addFolder: (title, parentId = null) => add(null, title, null, parentId ?? null),
    async removeBookmark(id) {
      const gone = subtreeIds(get().items, id);
      const items = get().items.filter((i) => !gone.has(i.id));
      set({ items, byUrl: indexByUrl(items) });
      if (inShell()) await storageCommands.bookmarkDelete(id);
    },
    async removeByUrl(url) {
      const id = Object.prototype.hasOwnProperty.call(get().byUrl, url) ? get().byUrl[url] : undefined;
      if (id !== undefined) await get().removeBookmark(id);
    },
    async rename(id, title) {
      const item = get().items.find((i) => i.id === id);
      if (!item) return;
      const next = { ...item, title };
      set({ items: get().items.map((i) => (i.id === id ? next : i)) });
      if (inShell()) {
        await storageCommands.bookmarkPut({ id, parentId: next.parentId, idx: next.idx, url: next.url, title, favicon: next.favicon });
      }
    },
    isBookmarked: (url) => Object.prototype.hasOwnProperty.call(get().byUrl, url),
  };
});
