// The browser settings, one JSON text under "browser-settings" in the shell's
// settings table, laid over the defaults.
import { inShell, storageCommands } from "../commands";
import { autostart, invoke } from "../platform/shell";
import { createStore } from "../store";
import { useBrowserStore } from "./browser";

export interface BrowserSettings {
  restoreSession: boolean;
  searchEngine: string;
  suspendThresholdMin: number;
  suspendPinned: boolean;
  fluidTabs: boolean;
  memoryCeilingMb: number;
  httpsOnly: boolean;
  blockTrackers: boolean;
  fingerprintResistance: boolean;
  dohResolver: string;
  closeToTray: boolean;
  launchAtStartup: boolean;
  customSearchUrl: string;
  searchKeywords: Record<string, string>;
  homepageUrl: string;
  startShowSpeedDial: boolean;
  startShowNews: boolean;
  shareStats: boolean;
  engineFirstHosts: string[];
  readingGradeEngine: boolean;
  developerMode: boolean;
  [extra: string]: unknown;
}

export const DEFAULT_SETTINGS: BrowserSettings = {
  restoreSession: true,
  searchEngine: "brave",
  suspendThresholdMin: 10,
  suspendPinned: false,
  fluidTabs: true,
  memoryCeilingMb: 1500,
  httpsOnly: true,
  blockTrackers: true,
  fingerprintResistance: true,
  dohResolver: "https://dns.quad9.net/dns-query",
  closeToTray: false,
  launchAtStartup: false,
  customSearchUrl: "",
  searchKeywords: {},
  homepageUrl: "",
  startShowSpeedDial: true,
  startShowNews: true,
  shareStats: false,
  engineFirstHosts: [],
  readingGradeEngine: false,
  developerMode: false,
};

const KEY = "browser-settings";

interface SettingsState {
  settings: BrowserSettings;
  loaded: boolean;
  load(): Promise<void>;
  update<K extends keyof BrowserSettings>(key: K, value: BrowserSettings[K]): Promise<void>;
}

const PRIVACY_KEYS = new Set(["blockTrackers", "fingerprintResistance", "httpsOnly"]);

export const useSettingsStore = createStore<SettingsState>((set, get) => ({
  settings: { ...DEFAULT_SETTINGS },
  loaded: false,
  async load() {
    if (!inShell()) return set({ loaded: true });
    try {
      const text = await storageCommands.settingGet(KEY);
      if (text) {
        const stored = JSON.parse(text);
        if (!stored || typeof stored !== "object" || Array.isArray(stored)) throw new Error("not an object");
        set({ settings: { ...DEFAULT_SETTINGS, ...stored } });
      }
      invoke("set_doh_resolver", { url: get().settings.dohResolver }).catch(() => undefined);
    } catch (error) {
      console.error("settings load failed", error);
    }
    set({ loaded: true });
  },
  async update(key, value) {
    set({ settings: { ...get().settings, [key]: value } });
    if (!inShell()) return;
    storageCommands.settingSet(KEY, JSON.stringify(get().settings)).catch((error) => {
      console.error("settings save failed", error);
    });
    if (PRIVACY_KEYS.has(key as string)) void useBrowserStore.getState().refreshPrivacy();
    if (key === "blockTrackers") invoke("shields_set_enabled", { on: value }).catch(() => undefined);
    if (key === "dohResolver") invoke("set_doh_resolver", { url: value }).catch(() => undefined);
    if (key === "launchAtStartup") {
      (value ? autostart.enable() : autostart.disable()).catch((error) => {
        console.error("autostart toggle failed", error);
      });
    }
  },
}));

export const settings = (): BrowserSettings => useSettingsStore.getState().settings;
