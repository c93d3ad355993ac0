// Appearance and panel state of the window, kept in local storage, and the
// overlay count that hides the tab webviews while UI covers the content area.
import { inShell } from "../commands";
import { currentWindow, invoke } from "../platform/shell";
import { createStore } from "../store";
import { readLocal, writeLocal } from "./storage";

export const ACCENTS = ["indigo", "sky", "emerald", "rose", "amber", "violet"] as const;
export type Accent = (typeof ACCENTS)[number];
export type ThemeMode = "system" | "light" | "dark";

const THEME_KEY = "tolvar-browser-theme";
const ACCENT_KEY = "tolvar-browser-accent";
const VERTICAL_KEY = "tolvar-browser-vertical-tabs";
const SIDEBAR_KEY = "tolvar-browser-bookmarks-sidebar";
const DARK_QUERY = "(prefers-color-scheme: dark)";

function systemDark(): boolean {
  try {
    return globalThis.matchMedia?.(DARK_QUERY).matches ?? false;
  } catch {
    return false;
  }
}

function storedMode(): ThemeMode {
  const mode = readLocal(THEME_KEY);
  return mode === "light" || mode === "dark" || mode === "system" ? mode : "system";
}

function storedAccent(): Accent {
  const accent = readLocal(ACCENT_KEY);
  return (ACCENTS as readonly string[]).includes(accent ?? "") ? (accent as Accent) : "indigo";
}

const darkFor = (mode: ThemeMode) => (mode === "system" ? systemDark() : mode === "dark");

interface UiState {
  themeMode: ThemeMode;
  isDark: boolean;
  accent: Accent;
  verticalTabs: boolean;
  overlayCount: number;
  settingsOpen: boolean;
  aboutOpen: boolean;
  bookmarksSidebarOpen: boolean;
  receiptSeedUrl: string | null;
  pushOverlay(): void;
  popOverlay(): void;
  setSettingsOpen(open: boolean): void;
  setAboutOpen(open: boolean): void;
  toggleBookmarksSidebar(): void;
  setVerticalTabs(flag: boolean): void;
  setThemeMode(mode: ThemeMode): void;
  setAccent(accent: Accent): void;
  syncSystemTheme(): void;
  setReceiptSeed(url: string | null): void;
}

function applyTheme(dark: boolean, accent: Accent): void {
  const root = globalThis.document?.documentElement;
  if (root) {
    root.classList.toggle("dark", dark);
    for (const a of ACCENTS) root.classList.remove(`accent-${a}`);
    root.classList.add(`accent-${accent}`);
  }
  if (inShell()) invoke("set_accent_icon", { accent, dark }).catch(() => undefined);
}

function setWindowTheme(mode: ThemeMode): void {
  if (inShell()) currentWindow.setTheme(mode === "system" ? null : mode).catch((error) => console.error("window theme not set", error));
}

export const useUiStore = createStore<UiState>((set, get) => {
  const themeMode = storedMode();
  return {
    themeMode,
    isDark: darkFor(themeMode),
    accent: storedAccent(),
    verticalTabs: readLocal(VERTICAL_KEY) === "true",
    overlayCount: 0,
    settingsOpen: false,
    aboutOpen: false,
    bookmarksSidebarOpen: readLocal(SIDEBAR_KEY) === "true",
    receiptSeedUrl: null,
    pushOverlay: () => set({ overlayCount: get().overlayCount + 1 }),
    popOverlay: () => set({ overlayCount: Math.max(0, get().overlayCount - 1) }),
    setSettingsOpen(open) {
      if (get().settingsOpen === open) return;
      set({ settingsOpen: open, overlayCount: Math.max(0, get().overlayCount + (open ? 1 : -1)) });
    },
    setAboutOpen(open) {
      if (get().aboutOpen === open) return;
      set({ aboutOpen: open, overlayCount: Math.max(0, get().overlayCount + (open ? 1 : -1)) });
    },
    toggleBookmarksSidebar() {
      const open = !get().bookmarksSidebarOpen;
      writeLocal(SIDEBAR_KEY, String(open));
      set({ bookmarksSidebarOpen: open });
    },
    setVerticalTabs(flag) {
      writeLocal(VERTICAL_KEY, String(flag));
      set({ verticalTabs: flag });
    },
    setThemeMode(mode) {
      writeLocal(THEME_KEY, mode);
      const root = globalThis.document?.documentElement;
      root?.classList.add("theme-transitioning");
      const isDark = darkFor(mode);
      applyTheme(isDark, get().accent);
      setWindowTheme(mode);
      setTimeout(() => root?.classList.remove("theme-transitioning"), 550);
      set({ themeMode: mode, isDark });
    },
    setAccent(accent) {
      writeLocal(ACCENT_KEY, accent);
      set({ accent });
      applyTheme(get().isDark, accent);
    },
    syncSystemTheme() {
      if (get().themeMode !== "system") return;
      const isDark = systemDark();
      applyTheme(isDark, get().accent);
      set({ isDark });
    },
    setReceiptSeed: (url) => set({ receiptSeedUrl: url }),
  };
});

// Applies the stored theme at page start and follows the system preference.
export function initTheme(): void {
  const { isDark, accent, themeMode } = useUiStore.getState();
  applyTheme(isDark, accent);
  setWindowTheme(themeMode);
  try {
    globalThis.matchMedia?.(DARK_QUERY).addEventListener("change", () => useUiStore.getState().syncSystemTheme());
  } catch {
    // no media queries: the theme stays as applied
  }
}
