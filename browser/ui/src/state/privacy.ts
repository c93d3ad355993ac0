// The privacy record every tab webview receives, the usage counters and the
// opt-in daily usage report.
import { inShell } from "../commands";
import { invoke } from "../platform/shell";
import { PLATFORM } from "../platform/facts";
import { UI_VERSION } from "../version";
import { usePermissionsStore, type SitePermissions } from "./permissions";
import { useResearchStore } from "./research";
import { settings } from "./settings";
import { readLocal, readLocalJson, uuid, writeLocal } from "./storage";

export interface PrivacyConfig {
  blockTrackers: boolean;
  fingerprintResistance: boolean;
  httpsOnly: boolean;
  permissions: SitePermissions;
  seed: number;
  testHooks: boolean;
}

// One draw per UI page: every tab of the window gets the same seed.
export const PRIVACY_SEED = globalThis.crypto.getRandomValues(new Uint32Array(1))[0] / 4_294_967_296;

export function privacyConfig(): PrivacyConfig {
  const s = settings();
  return {
    blockTrackers: s.blockTrackers,
    fingerprintResistance: s.fingerprintResistance,
    httpsOnly: s.httpsOnly,
    permissions: usePermissionsStore.getState().policyForInjection(),
    seed: PRIVACY_SEED,
    testHooks: false,
  };
}

const COUNTERS_KEY = "tolvar-stat-counters";
const INSTALL_KEY = "tolvar-install-id";
const LAST_REPORT_KEY = "tolvar-stats-last-report";
const DAY_MS = 86_400_000;

export interface StatCounters {
  tabsOpened: number;
  tabsSuspended: number;
}

export function statCounters(): StatCounters {
  const stored = readLocalJson<Partial<StatCounters>>(COUNTERS_KEY);
  const count = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);
  return { tabsOpened: count(stored?.tabsOpened), tabsSuspended: count(stored?.tabsSuspended) };
}

export function bumpStatCounter(name: keyof StatCounters): void {
  const counters = statCounters();
  counters[name] += 1;
  writeLocal(COUNTERS_KEY, JSON.stringify(counters));
}

function installId(): string {
  let id = readLocal(INSTALL_KEY);
  if (!id) {
    id = uuid();
    writeLocal(INSTALL_KEY, id);
  }
  return id;
}

export async function reportStatsDaily(): Promise<void> {
  if (!inShell() || !settings().shareStats) return;
  const last = Number(readLocal(LAST_REPORT_KEY) ?? 0) || 0;
  if (Date.now() - last < DAY_MS) return;
  const trackers = await invoke<number>("blocked_tracker_count").catch(() => 0);
  const counters = statCounters();
  const payload = {
    id: installId(),
    version: UI_VERSION,
    os: PLATFORM.os,
    tabs: counters.tabsOpened,
    suspended: counters.tabsSuspended,
    trackers,
    memSaved: counters.tabsSuspended * 150,
    projects: useResearchStore.getState().projects.length,
  };
  try {
    await invoke<void>("report_browser_stats", { payload });
    writeLocal(LAST_REPORT_KEY, String(Date.now()));
  } catch (error) {
    console.error("stats report failed", error);
  }
}
