// The downloads list. Downloads of one URL finish in the order they started:
// each URL keeps a queue of the ids still running, oldest first.
import { inShell, storageCommands } from "../commands";
import { createStore } from "../store";
import { uuid } from "./storage";

export interface DownloadEntry {
  id: string;
  url: string;
  path: string;
  startedAt: number;
  finishedAt: number | null;
  success: boolean | null;
  inProgress: boolean;
}

const STALE_MS = 21_600_000; // unfinished for six hours: no longer in progress
const pending = new Map<string, string[]>();

interface DownloadsState {
  loaded: boolean;
  entries: DownloadEntry[];
  activeCount: number;
  load(): Promise<void>;
  handleRequested(url: string, path: string): void;
  handleFinished(url: string, path: string | null, success: boolean): void;
  clearFinished(): Promise<void>;
}

export const useDownloadsStore = createStore<DownloadsState>((set, get) => ({
  loaded: false,
  entries: [],
  activeCount: 0,
  async load() {
    if (!inShell()) return;
    try {
      const rows = await storageCommands.downloadsList(200);
      const now = Date.now();
      const entries = rows.map((r) => ({
        ...r,
        inProgress: r.finishedAt === null && now - r.startedAt < STALE_MS,
      }));
      set({ entries, loaded: true });
    } catch (error) {
      console.error("downloads load failed", error);
    }
  },
  handleRequested(url, path) {
    const id = `dl-${uuid()}`;
    pending.set(url, [...(pending.get(url) ?? []), id]);
    const entry: DownloadEntry = { id, url, path, startedAt: Date.now(), finishedAt: null, success: null, inProgress: true };
    set({ entries: [entry, ...get().entries], activeCount: get().activeCount + 1 });
    if (inShell()) storageCommands.downloadStarted(id, url, path).catch(() => undefined);
  },
  handleFinished(url, path, success) {
    const queue = pending.get(url);
    const id = queue?.shift();
    if (!id) return;
    if (queue!.length === 0) pending.delete(url);
    const finishedAt = Date.now();
    set({
      entries: get().entries.map((e) =>
        e.id === id ? { ...e, finishedAt, success, path: path || e.path, inProgress: false } : e,
      ),
      activeCount: Math.max(0, get().activeCount - 1),
    });
    if (inShell()) storageCommands.downloadFinished(id, path, success).catch(() => undefined);
  },
  async clearFinished() {
    set({ entries: get().entries.filter((e) => e.inProgress) });
    if (inShell()) await storageCommands.downloadsClear().catch(() => undefined);
  },
}));
