// The UI as shipped plus a window global through which scenarios reach the
// stores and components (a test build only).
import "../../src/main";
import { useBookmarksStore } from "../../src/state/bookmarks";
import { useBrowserStore } from "../../src/state/browser";
import { useReaderStore } from "../../src/state/reader";
import { useSettingsStore } from "../../src/state/settings";
import { useUiStore } from "../../src/state/ui";
import { BrandLogo } from "../../src/ui/brand";
import { ContextMenu, type MenuItem } from "../../src/ui/contextMenu";
import { Scope } from "../../src/ui/dom";
import { showToast } from "../../src/ui/toast";

const menus: Scope[] = [];
(globalThis as Record<string, unknown>).__tolvarTest = {
  useBookmarksStore,
  useBrowserStore,
  useReaderStore,
  useSettingsStore,
  useUiStore,
  showToast,
  brandLogo(size: number, tag?: string) {
    const el = BrandLogo(new Scope(), { size, tag });
    document.body.appendChild(el);
    return el;
  },
  // Opens a menu; the log records choices and closes.
  openMenu(x: number, y: number, items: MenuItem[], log: string[]) {
    const scope = new Scope();
    const withLog = (list: MenuItem[]): MenuItem[] =>
      list.map((i) => ({ ...i, onSelect: () => log.push(`select ${i.label}`), submenu: i.submenu ? withLog(i.submenu) : undefined }));
    menus.push(scope);
    return ContextMenu(scope, { x, y, items: withLog(items), onClose: () => { log.push("close"); scope.dispose(); } });
  },
};
