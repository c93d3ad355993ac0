// Per-site permission decisions, stored under "site-permissions" and handed to
// every tab webview inside the privacy record.
import { inShell, storageCommands } from "../commands";
import { createStore } from "../store";
import { useBrowserStore } from "./browser";

export type Decision = "ask" | "grant" | "block";
export type SitePermissions = Record<string, Record<string, Decision>>;

interface PermissionsState {
  loaded: boolean;
  byOrigin: SitePermissions;
  load(): Promise<void>;
  set(origin: string, permission: string, decision: Decision): Promise<void>;
  clearOrigin(origin: string): Promise<void>;
  policyForInjection(): SitePermissions;
}

const KEY = "site-permissions";

export const usePermissionsStore = createStore<PermissionsState>((set, get) => {
  const save = async () => {
    if (inShell()) {
      try {
        await storageCommands.settingSet(KEY, JSON.stringify(get().byOrigin));
      } catch (error) {
        console.error("permissions save failed", error);
      }
    }
    void useBrowserStore.getState().refreshPrivacy();
  };
  return {
    loaded: false,
    byOrigin: {},
    async load() {
      if (!inShell()) return set({ loaded: true });
      let byOrigin: SitePermissions = {};
      try {
        const text = await storageCommands.settingGet(KEY);
        const parsed = text ? JSON.parse(text) : {};
        if (parsed && typeof parsed === "object" && !Array.isArray(parsed)) byOrigin = parsed;
      } catch (error) {
        console.error("permissions load failed", error);
      }
      set({ byOrigin, loaded: true });
    },
    async set(origin, permission, decision) {
      const byOrigin = { ...get().byOrigin, [origin]: { ...get().byOrigin[origin], [permission]: decision } };
      set({ byOrigin });
      await save();
    },
    async clearOrigin(origin) {
      const byOrigin = { ...get().byOrigin };
      delete byOrigin[origin];
      set({ byOrigin });
      await save();
    },
    policyForInjection() {
      const policy: SitePermissions = {};
      for (const [origin, decisions] of Object.entries(get().byOrigin)) {
        const kept = Object.entries(decisions ?? {}).filter(([, d]) => d && d !== "ask");
        if (kept.length) policy[origin] = Object.fromEntries(kept) as Record<string, Decision>;
      }
      return policy;
    },
  };
});
