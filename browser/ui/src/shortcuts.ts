// Keyboard shortcuts of the UI page and the application menu's actions; both
// end in the same store operations.
import { inShell } from "./commands";
import { dialog, invoke, listen } from "./platform/shell";
import { isCommandKey } from "./platform/facts";
import { useBrowserStore } from "./state/browser";
import { useReaderStore } from "./state/reader";
import { useUiStore } from "./state/ui";
import { isEditable } from "./ui/dom";

const browser = () => useBrowserStore.getState();
const fire = (name: string) => window.dispatchEvent(new CustomEvent(name));
const openPage = (url: string) => void browser().openTab({ url, activate: true });

function withActive(fn: (id: string) => void): boolean {
  const id = browser().activeTabId;
  if (!id) return false;
  fn(id);
  return true;
}

function groupActiveAlone(): void {
  const s = browser();
  const tab = s.activeTabId ? s.tabs[s.activeTabId] : undefined;
  if (tab && tab.groupId === null && !tab.pinned) s.createGroup([tab.id]);
}

function activateNth(n: number | "last"): void {
  const order = browser().tabOrder;
  const id = n === "last" ? order.at(-1) : order[n - 1];
  if (id) browser().activateTab(id);
}

export interface KeyInput {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  target?: EventTarget | null;
  preventDefault(): void;
}

// Rows that an editable field keeps for itself (word moves, redo, brackets).
const FIELD_KEYS = new Set(["[", "]", "arrowleft", "arrowright", "y"]);

// Handles one key press; returns whether it acted (its default prevented).
export function handleKey(e: KeyInput): boolean {
  const prevent = () => {
    e.preventDefault();
    return true;
  };
  if (e.ctrlKey && e.key === "Tab") {
    browser().activateNextTab(e.shiftKey ? -1 : 1);
    return prevent();
  }
  const key = e.key.toLowerCase();
  const editing = isEditable(e.target ?? null);
  if (!isCommandKey(e)) {
    // Alt+Left / Alt+Right: back and forward
    if (e.altKey && !e.shiftKey && !editing && (key === "arrowleft" || key === "arrowright")) {
      return withActive((id) => (key === "arrowleft" ? browser().goBack(id) : browser().goForward(id))) && prevent();
    }
    return false;
  }
  if (editing && FIELD_KEYS.has(key)) return false;
  if (e.altKey && (key === "arrowleft" || key === "arrowright")) return false;
  const shift = e.shiftKey;
  switch (key) {
    case "t":
      if (shift) browser().reopenClosedTab();
      else browser().openTab();
      return prevent();
    case "p":
      if (!shift) return false;
      browser().openTab({ incognito: true });
      return prevent();
    case "w":
      if (shift) return false;
      return withActive((id) => browser().closeTab(id)) && prevent();
    case "l":
      fire("tolvar:focus-omnibox");
      return prevent();
    case "k":
      fire("tolvar:command-palette");
      return prevent();
    case "r":
      if (shift) void useReaderStore.getState().toggle();
      else withActive((id) => browser().reloadTab(id));
      return prevent();
    case "f":
      if (shift) return false;
      fire("tolvar:find");
      return prevent();
    case "b":
      if (!shift) return false;
      useUiStore.getState().setVerticalTabs(!useUiStore.getState().verticalTabs);
      return prevent();
    case "g":
      if (!shift || !browser().activeTabId) return false;
      groupActiveAlone();
      return prevent();
    case "d":
      if (shift) return false;
      fire("tolvar:toggle-bookmark");
      return prevent();
    case "y":
      openPage("tolvar://history");
      return prevent();
    case "o":
      if (!shift) return false;
      openPage("tolvar://bookmarks");
      return prevent();
    case ",":
      useUiStore.getState().setSettingsOpen(true);
      return prevent();
    case "=":
    case "+":
      return withActive((id) => browser().zoomTab(id, "in")) && prevent();
    case "-":
      return withActive((id) => browser().zoomTab(id, "out")) && prevent();
    case "0":
      return withActive((id) => browser().zoomTab(id, "reset")) && prevent();
    case "[":
    case "arrowleft":
      return withActive((id) => browser().goBack(id)) && prevent();
    case "]":
    case "arrowright":
      return withActive((id) => browser().goForward(id)) && prevent();
    case "9":
      activateNth("last");
      return prevent();
    default:
      if (key.length === 1 && key >= "1" && key <= "8") {
        activateNth(Number(key));
        return prevent();
      }
      return false;
  }
}

export const MENU_ACTIONS: Record<string, () => void> = {
  "new-tab": () => void browser().openTab(),
  "new-private-tab": () => void browser().openTab({ incognito: true }),
  "new-window": () => void invoke("create_browser_window").catch(() => undefined),
  "reopen-tab": () => browser().reopenClosedTab(),
  "close-tab": () => void withActive((id) => browser().closeTab(id)),
  reload: () => void withActive((id) => browser().reloadTab(id)),
  reader: () => void useReaderStore.getState().toggle(),
  "zoom-in": () => void withActive((id) => browser().zoomTab(id, "in")),
  "zoom-out": () => void withActive((id) => browser().zoomTab(id, "out")),
  "zoom-reset": () => void withActive((id) => browser().zoomTab(id, "reset")),
  find: () => fire("tolvar:find"),
  location: () => fire("tolvar:focus-omnibox"),
  palette: () => fire("tolvar:command-palette"),
  "vertical-tabs": () => useUiStore.getState().setVerticalTabs(!useUiStore.getState().verticalTabs),
  back: () => void withActive((id) => browser().goBack(id)),
  forward: () => void withActive((id) => browser().goForward(id)),
  history: () => openPage("tolvar://history"),
  bookmark: () => fire("tolvar:toggle-bookmark"),
  bookmarks: () => openPage("tolvar://bookmarks"),
  downloads: () => openPage("tolvar://downloads"),
  memory: () => openPage("tolvar://memory"),
  research: () => openPage("tolvar://research"),
  settings: () => useUiStore.getState().setSettingsOpen(true),
  "next-tab": () => browser().activateNextTab(1),
  "prev-tab": () => browser().activateNextTab(-1),
  group: () => groupActiveAlone(),
  "open-file": () => void openLocalFile(),
};

export function handleMenuAction(id: unknown): void {
  if (typeof id !== "string" || !Object.prototype.hasOwnProperty.call(MENU_ACTIONS, id)) return;
  MENU_ACTIONS[id]();
}

// "file://" + the path with each "/"-separated segment percent-encoded.
export function fileUrlOf(path: string): string {
  return "file://" + path.split("/").map(encodeURIComponent).join("/");
}

export async function openLocalFile(): Promise<void> {
  if (!inShell()) return;
  try {
    const chosen = await dialog.open({
      multiple: false,
      directory: false,
      filters: [
        { name: "Web & documents", extensions: ["pdf", "html", "htm", "css", "svg", "txt", "md", "json", "xml", "png", "jpg", "jpeg", "gif", "webp"] },
        { name: "All files", extensions: ["*"] },
      ],
    });
    const path = Array.isArray(chosen) ? chosen[0] : chosen;
    if (typeof path !== "string" || path === "") return;
    browser().openTab({ url: fileUrlOf(path), activate: true });
  } catch (error) {
    console.error("open file failed", error);
  }
}

let installed = false;

// Once per page: the key handler on window and, in the shell, the menu's actions.
export function installGlobalShortcuts(): void {
  if (installed) return;
  installed = true;
  if (inShell()) listen<string>("menu-action", (id) => handleMenuAction(id)).catch(() => undefined);
  window.addEventListener("keydown", (e) => void handleKey(e));
}
