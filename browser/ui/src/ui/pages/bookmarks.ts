// The bookmarks page ("tolvar://bookmarks"): the top-level bookmarks, then each
// folder as a section of its own, filtered by a search text; open, rename and
// delete bookmarks and folders, add folders. Changes go through the store.
import { hostOf } from "../../address";
import { useBookmarksStore, type Bookmark } from "../../state/bookmarks";
import { useBrowserStore } from "../../state/browser";
import { h, icon, watch, type Scope } from "../dom";
import { Favicon, PageFrame, PageHeader, PillButton } from "./common";

const X = ["M6 6l12 12", "M18 6L6 18"];
const PENCIL = ["M4 20h4L19 9l-4-4L4 16v4", "M13.5 6.5l4 4"];
const FOLDER = ["M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z"];

export interface BookmarkLists {
  folders: Bookmark[];
  rootBookmarks: Bookmark[];
  folderBookmarks: (id: string) => Bookmark[];
}

// The page's lists for a filter: every folder whatever the filter; the matching
// bookmarks at the top level (also those whose folder is gone) and per folder.
export function bookmarkLists(items: Bookmark[], filter: string): BookmarkLists {
  const f = filter.toLowerCase();
  const matches = (b: Bookmark) => f === "" || b.title.toLowerCase().includes(f) || (b.url ?? "").toLowerCase().includes(f);
  const folders = items.filter((i) => !i.url);
  const folderIds = new Set(folders.map((i) => i.id));
  const bookmarks = items.filter((i) => !!i.url && matches(i));
  return {
    folders,
    rootBookmarks: bookmarks.filter((b) => !b.parentId || !folderIds.has(b.parentId)),
    folderBookmarks: (id) => bookmarks.filter((b) => b.parentId === id),
  };
}

// A title field: takes the focus; leaving it (or Enter) renames to the trimmed
// text or keeps the old title when that is blank; Escape keeps the old title.
function TitleEditor(item: Bookmark, done: () => void, label: string): HTMLInputElement {
  let finished = false;
  const finish = (commit: boolean) => {
    if (finished) return;
    finished = true;
    const text = field.value.trim();
    done();
    if (commit) void useBookmarksStore.getState().rename(item.id, text || item.title).catch(() => undefined);
  };
  const field = h("input", {
    type: "text", value: item.title, "aria-label": label, class: "bm-edit grow", style: { padding: "4px 8px", fontSize: 13 },
    onClick: (e: Event) => e.stopPropagation(),
    onBlur: () => finish(true),
    onKeydown: (e: KeyboardEvent) => {
      if (e.key === "Enter") {
        e.preventDefault();
        field.blur();
      } else if (e.key === "Escape") {
        e.preventDefault();
        e.stopPropagation();
        finish(false);
      }
    },
  });
  queueMicrotask(() => field.isConnected && field.focus());
  return field;
}

export function BookmarksPage(scope: Scope): HTMLElement {
  let filter = "";
  let editingId: string | null = null;
  const store = () => useBookmarksStore.getState();
  const open = (url: string) => useBrowserStore.getState().openTab({ url, activate: true });
  const edit = (id: string | null) => {
    editingId = id;
    draw();
  };

  const row = (b: Bookmark) => {
    const editing = editingId === b.id;
    return h("li", { class: "page-row bm-row", "data-id": b.id, onClick: () => !editing && open(b.url!) },
      Favicon(b.favicon),
      editing
        ? TitleEditor(b, () => edit(null), "Bookmark title")
        : [h("button", { type: "button", class: "truncate", style: { maxWidth: "50%", textAlign: "left", fontSize: 13, color: "var(--t1)" } }, b.title),
           h("span", { class: "muted-line truncate grow" }, hostOf(b.url!))],
      h("span", { style: { display: "flex", gap: 2, flexShrink: 0 } },
        h("button", { type: "button", class: "row-x hover-only", "aria-label": "Rename bookmark", title: "Rename bookmark", onClick: (e: Event) => {
          e.stopPropagation();
          edit(b.id);
        } }, icon(PENCIL, 13)),
        h("button", { type: "button", class: "row-x hover-only", "aria-label": "Delete bookmark", title: "Delete bookmark", onClick: (e: Event) => {
          e.stopPropagation();
          void store().removeBookmark(b.id).catch(() => undefined);
        } }, icon(X, 13))));
  };

  const folderSection = (folder: Bookmark, children: Bookmark[]) => {
    const editing = editingId === folder.id;
    return h("section", { class: "bm-folder", "data-id": folder.id, "aria-label": folder.title, style: { display: "flex", flexDirection: "column", gap: 8 } },
      h("div", { class: "hover-host", style: { display: "flex", alignItems: "center", gap: 8 } },
        h("span", { style: { color: "var(--acc)", display: "flex" }, "aria-hidden": "true" }, icon(FOLDER, 15)),
        editing
          ? TitleEditor(folder, () => edit(null), "Folder title")
          : h("button", { type: "button", class: "bm-folder-title", title: "Double-click to rename", style: { fontSize: 12, fontWeight: 500, color: "var(--t2)" },
              onDblclick: () => edit(folder.id) }, folder.title),
        h("button", { type: "button", class: "row-x hover-only", "aria-label": "Delete folder", title: "Delete folder",
          onClick: () => void store().removeBookmark(folder.id).catch(() => undefined) }, icon(X, 13))),
      children.length
        ? h("ul", { class: "card", style: { overflow: "hidden" } }, children.map(row))
        : h("div", { class: "card muted-line", style: { padding: "12px 14px" } }, "Empty folder"));
  };

  const field = h("input", { type: "search", class: "int-search", placeholder: "Search bookmarks", "aria-label": "Search bookmarks", onInput: (e: Event) => {
    filter = (e.currentTarget as HTMLInputElement).value;
    draw();
  } });
  const body = h("div", { class: "bm-body", style: { display: "flex", flexDirection: "column", gap: 20 } });
  const draw = () => {
    const lists = bookmarkLists(store().items, filter);
    const parts: Node[] = [];
    if (lists.rootBookmarks.length === 0 && lists.folders.length === 0)
      parts.push(h("div", { class: "card empty-card" }, "Nothing bookmarked yet. Hit the star in the address bar to save a page."));
    if (lists.rootBookmarks.length) parts.push(h("ul", { class: "card bm-root", "aria-label": "Bookmarks", style: { overflow: "hidden" } }, lists.rootBookmarks.map(row)));
    for (const folder of lists.folders) parts.push(folderSection(folder, lists.folderBookmarks(folder.id)));
    body.replaceChildren(...parts);
  };
  watch(scope, useBookmarksStore, (s) => s.items, () => draw());
  if (!store().loaded) void store().load().catch(() => undefined);

  const header = PageHeader("Bookmarks", PillButton("New folder", () => void store().addFolder("New folder").catch(() => undefined), "accent"));
  return PageFrame({ label: "Bookmarks", width: "w768", class: "bookmarks-page" }, header, field, body);
}
