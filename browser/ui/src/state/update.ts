// The offer of a newer browser version: a cheap version check at most once per
// 24 hours (the time of the last successful check is shared by every window
// through local storage), and the installation through the updater plugin,
// with the download page in a tab as the fallback.
import { inShell, invoke, processApi, updater } from "../platform/shell";
import { createStore } from "../store";
import { isNewerVersion, UI_VERSION } from "../version";
import { useBrowserStore } from "./browser";
import { readLocal, writeLocal } from "./storage";

export const UPDATE_CHECK_INTERVAL_MS = 86_400_000;
const LAST_CHECK_KEY = "tolvar-update-last-check";
const DISMISSED_KEY = "tolvar-update-dismissed";

export interface UpdateInfo {
  version: string;
  notes: string;
  url: string;
  macos: string;
  windows: string;
}

export type UpdatePhase = "idle" | "checking" | "downloading" | "installing" | "error";

export interface UpdateState {
  available: UpdateInfo | null;
  checking: boolean;
  checked: boolean;
  phase: UpdatePhase;
  progress: number | null;
  error: string | null;
  check(force?: boolean): Promise<void>;
  install(): Promise<void>;
  dismiss(): void;
}

// Only web addresses from outside are opened.
export function isWebUrl(url: unknown): url is string {
  return typeof url === "string" && /^https?:\/\//i.test(url.trim());
}

const errorText = (error: unknown) => (typeof error === "string" ? error : error instanceof Error ? error.message : String(error));

// A progress event of the updater: {event, data} as the plugin sends it.
interface ProgressEvent {
  event?: string;
  data?: { contentLength?: number | null; chunkLength?: number | null };
}

function ridOf(update: unknown): number | null {
  if (update === null || update === undefined || typeof update !== "object") return null;
  const rid = (update as { rid?: unknown }).rid;
  return typeof rid === "number" ? rid : null;
}

export const useUpdateStore = createStore<UpdateState>((set, get) => ({
  available: null,
  checking: false,
  checked: false,
  phase: "idle",
  progress: null,
  error: null,
  async check(force = false) {
    if (!inShell() || get().checking) return;
    if (!force) {
      const last = Number(readLocal(LAST_CHECK_KEY) ?? 0) || 0;
      if (Date.now() - last < UPDATE_CHECK_INTERVAL_MS) return;
    }
    set({ checking: true });
    try {
      const result = await invoke<UpdateInfo | null>("check_browser_update");
      // an answer without a version text is no answer: nothing is consumed
      if (!result || typeof result !== "object" || typeof result.version !== "string") throw "no version in the answer";
      writeLocal(LAST_CHECK_KEY, String(Date.now()));
      const dismissed = readLocal(DISMISSED_KEY);
      const version = result.version;
      const offer = isNewerVersion(version, UI_VERSION) && (force || dismissed !== version);
      set({ available: offer ? result : null, checked: true });
    } catch (error) {
      console.error("update check failed", error);
    } finally {
      set({ checking: false });
    }
  },
  async install() {
    const available = get().available;
    if (!inShell() || !available) return;
    if (get().phase === "downloading" || get().phase === "installing") return;
    const fallback = () => {
      // the download page comes from the version service: only a web address opens
      if (isWebUrl(available.url)) useBrowserStore.getState().openTab({ url: available.url.trim() });
    };
    set({ phase: "checking", error: null, progress: null });
    try {
      const update = await updater.check();
      const rid = ridOf(update);
      if (rid === null) {
        set({ phase: "idle" });
        fallback();
        return;
      }
      set({ phase: "downloading", progress: null });
      let total = 0;
      let received = 0;
      await updater.downloadAndInstall(rid, (raw) => {
        const e = (raw ?? {}) as ProgressEvent;
        if (e.event === "Started") {
          total = Number(e.data?.contentLength ?? 0) || 0;
          set({ progress: total > 0 ? 0 : null });
        } else if (e.event === "Progress") {
          received += Number(e.data?.chunkLength ?? 0) || 0;
          set({ progress: total > 0 ? Math.min(received / total, 1) : null });
        } else if (e.event === "Finished") {
          set({ phase: "installing", progress: 1 });
        }
      });
      await processApi.relaunch();
    } catch (error) {
      console.error("self-update failed, falling back to download page", error);
      set({ phase: "error", error: errorText(error) });
      fallback();
    }
  },
  dismiss() {
    const available = get().available;
    if (available) writeLocal(DISMISSED_KEY, available.version);
    set({ available: null, phase: "idle", progress: null, error: null });
  },
}));
