// The speed dial: bookmark folders (any depth), top-level bookmarks and the most
// visited sites filling the grid up to twelve tiles, plus the add tile.
import { hostOf } from "../../address";
import { inShell, storageCommands } from "../../commands";
import { useBookmarksStore, type Bookmark } from "../../state/bookmarks";
import { useBrowserStore } from "../../state/browser";
import { h, icon, watch, type Scope } from "../dom";

export const TOP_SITES_LIMIT = 16;
export const GRID_TILES = 12;

export interface Tile {
  key: string;
  url: string;
  title: string;
  favicon?: string | null;
}

export interface TopSite {
  url: string;
  title?: string;
  favicon?: string | null;
}

export function speedDialTiles(items: Bookmark[], top: TopSite[]): { folders: Bookmark[]; bookmarks: Tile[]; history: Tile[] } {
  const folders = items.filter((i) => !i.url);
  const bookmarks = items.filter((i) => i.url && i.parentId === null).map((i) => ({ key: i.id, url: i.url!, title: i.title, favicon: i.favicon }));
  // one tile per page: "https://a.test" and "https://a.test/" are the same address
  const same = (url: string) => {
    try {
      return new URL(url).href;
    } catch {
      return url;
    }
  };
  const taken = new Set(bookmarks.map((b) => same(b.url)));
  const room = GRID_TILES - folders.length - bookmarks.length;
  const history = room > 0
    ? top.filter((t) => {
        if (typeof t?.url !== "string" || t.url === "" || taken.has(same(t.url))) return false;
        taken.add(same(t.url));
        return true;
      }).slice(0, room)
        .map((t) => ({ key: `h-${t.url}`, url: t.url, title: t.title || hostOf(t.url), favicon: t.favicon ?? null }))
    : [];
  return { folders, bookmarks, history };
}

// The stored address of the add form: kept when it begins with a scheme of letters and "://".
export function shortcutAddress(text: string): string {
  const t = text.trim();
  if (!t) return "";
  return /^[a-z]+:\/\//i.test(t) ? t : `https://${t}`;
}

// The first character of the host of `title` (or "?"), upper-cased.
export function tileLetter(title: string): string {
  const host = hostOf(title || "?");
  return (host[0] ?? "?").toUpperCase() || "?";
}

export function TileIcon(favicon: string | null | undefined, title: string): HTMLElement {
  const letter = () =>
    h("span", { class: "tile-letter", "aria-hidden": "true", style: { width: 32, height: 32, borderRadius: 6, background: "var(--acc-light)", color: "var(--acc)",
      display: "flex", alignItems: "center", justifyContent: "center", fontFamily: "var(--font-display)", fontWeight: 700, fontStyle: "italic", fontSize: 14 } }, tileLetter(title));
  if (!favicon) return letter();
  const img = h("img", { src: favicon, alt: "", width: 32, height: 32, style: { width: 32, height: 32, borderRadius: 6 } });
  img.addEventListener("error", () => img.replaceWith(letter()));
  return img;
}

function openUrl(url: string): void {
  const st = useBrowserStore.getState();
  if (st.activeTabId) st.navigateTab(st.activeTabId, url);
  else st.openTab({ url });
}

const tileBox = { aspectRatio: "11 / 9", background: "var(--b1)", border: "1px solid var(--bd)", borderRadius: 12, display: "flex", flexDirection: "column",
  alignItems: "center", justifyContent: "center", gap: 8, padding: 12, boxSizing: "border-box", minWidth: 0, cursor: "pointer", color: "inherit" };
const tileTitle = (title: string) =>
  h("span", { class: "truncate", style: { fontSize: 13, color: "var(--t2)", maxWidth: "100%" } }, title);

function SiteTile(tile: Tile): HTMLElement {
  return h("button", { type: "button", class: "speed-tile", title: tile.title, "data-key": tile.key, style: tileBox, onClick: () => openUrl(tile.url) },
    TileIcon(tile.favicon, tile.title), tileTitle(tile.title));
}

export function SpeedDial(scope: Scope): HTMLElement {
  let top: TopSite[] = [];
  let unfolded: string | null = null;
  let adding = false;
  let urlText = "";
  let nameText = "";
  const grid = h("div", { class: "speed-grid" });
  const panel = h("div", { class: "speed-panel" });
  const root = h("section", { class: "speed-dial", "aria-label": "Speed dial" }, grid, panel);

  const save = () => {
    const address = shortcutAddress(urlText);
    if (address) {
      void useBookmarksStore.getState().addBookmark(address, nameText.trim() || hostOf(address), null, null).catch(() => undefined);
      urlText = "";
      nameText = "";
    }
    adding = false;
    render();
  };
  const addTile = (): HTMLElement => {
    if (!adding)
      return h("button", { type: "button", class: "speed-add", "aria-label": "Add shortcut",
        style: { ...tileBox, background: "transparent", border: "1px dashed var(--bd2)", color: "var(--t4)" },
        onClick: () => {
          adding = true;
          render();
        } }, icon(["M12 5v14", "M5 12h14"], 22));
    const field = (placeholder: string, value: string, onInput: (v: string) => void) => {
      const input = h("input", { type: "text", placeholder, "aria-label": placeholder, value, class: "selectable",
        style: { width: "100%", height: 28, fontSize: 12.5, padding: "0 8px", borderRadius: 7, border: "1px solid var(--bd)", background: "var(--b1)", color: "var(--t1)", boxSizing: "border-box" } });
      input.addEventListener("input", () => onInput(input.value));
      input.addEventListener("keydown", (e: KeyboardEvent) => {
        if (e.key === "Enter") {
          e.preventDefault();
          save();
        } else if (e.key === "Escape") {
          e.preventDefault();
          e.stopPropagation();
          adding = false;
          render();
        }
      });
      return input;
    };
    const url = field("URL", urlText, (v) => (urlText = v));
    const name = field("Name (optional)", nameText, (v) => (nameText = v));
    setTimeout(() => url.isConnected && url.focus(), 0);
    return h("div", { class: "speed-form", style: { ...tileBox, cursor: "default", background: "transparent", border: "1px dashed var(--acc)" } }, url, name);
  };
  const folderTile = (folder: Bookmark, items: Bookmark[]): HTMLElement => {
    const inside = items.filter((i) => i.parentId === folder.id && i.url);
    const squares = inside.length
      ? h("span", { "aria-hidden": "true", style: { width: 32, height: 32, display: "grid", gridTemplateColumns: "1fr 1fr", gap: 3 } },
          inside.slice(0, 4).map(() => h("span", { class: "folder-square", style: { background: "var(--acc)", opacity: 0.7, borderRadius: 3 } })))
      : h("span", { "aria-hidden": "true", style: { width: 32, height: 32, display: "flex", alignItems: "center", justifyContent: "center", color: "var(--acc)" } },
          icon(["M3 7h6l2 2h10v10H3z"], 26));
    const open = unfolded === folder.id;
    return h("button", { type: "button", class: "speed-tile speed-folder", title: folder.title, "aria-expanded": String(open), "data-key": folder.id,
      style: { ...tileBox, borderColor: open ? "var(--acc)" : "var(--bd)" },
      onClick: () => {
        unfolded = unfolded === folder.id ? null : folder.id;
        render();
      } }, squares, tileTitle(folder.title));
  };
  function render() {
    const items = useBookmarksStore.getState().items;
    const { folders, bookmarks, history } = speedDialTiles(items, top);
    if (unfolded !== null && !folders.some((f) => f.id === unfolded)) unfolded = null;
    grid.replaceChildren(...folders.map((f) => folderTile(f, items)), ...bookmarks.map(SiteTile), ...history.map(SiteTile), addTile());
    if (unfolded === null) return panel.replaceChildren();
    const inside = items.filter((i) => i.parentId === unfolded && i.url).map((i) => ({ key: i.id, url: i.url!, title: i.title, favicon: i.favicon }));
    panel.replaceChildren(h("div", { class: "speed-folder-panel", style: { marginTop: 12, background: "var(--b1)", border: "1px solid var(--bd)", borderRadius: 12, padding: 16 } },
      inside.length
        ? h("div", { class: "speed-grid" }, inside.map(SiteTile))
        : h("p", { style: { textAlign: "center", color: "var(--t3)", margin: 0, fontSize: 13 } }, "This folder is empty.")));
  }
  watch(scope, useBookmarksStore, (st) => st.items, () => render());
  const marks = useBookmarksStore.getState();
  if (!marks.loaded) void marks.load().catch(() => undefined);
  if (inShell())
    storageCommands.historyTop(TOP_SITES_LIMIT).then(
      (rows) => {
        if (!scope.alive) return;
        top = Array.isArray(rows) ? (rows as TopSite[]) : [];
        render();
      },
      () => undefined,
    );
  return root;
}
