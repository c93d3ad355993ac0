// What the tab strip and sidebar draw, computed from the browser store without
// the DOM: the runs of single tabs and groups, the opener tree, the fluid tab
// widths, the Home target and the open-for duration of the hover card.
import type { Group, Tab } from "../../state/browser";

export type TabRun = { type: "tab"; id: string } | { type: "group"; group: Group; tabIds: string[] };

export const PRIVATE_TINT = "#a78bfa";
export const NEW_TAB_URL = "tolvar://newtab";

// Walks the order; ids without a record are skipped; a tab of an existing group
// joins the previous run when that run is the same group, else starts one.
export function buildTabRuns(tabOrder: string[], tabs: Record<string, Tab>, groups: Record<string, Group>): TabRun[] {
  const runs: TabRun[] = [];
  for (const id of tabOrder) {
    const tab = Object.hasOwn(tabs, id) ? tabs[id] : undefined;
    if (!tab) continue;
    const group = tab.groupId && Object.hasOwn(groups, tab.groupId) ? groups[tab.groupId] : undefined;
    if (!group) {
      runs.push({ type: "tab", id });
      continue;
    }
    const last = runs.at(-1);
    if (last && last.type === "group" && last.group.id === group.id) last.tabIds.push(id);
    else runs.push({ type: "group", group, tabIds: [id] });
  }
  return runs;
}

// Number of ancestors along openerTabId, ending at a missing opener, a cycle or the limit.
export function openerDepth(tabs: Record<string, Tab>, tabId: string, limit = 3): number {
  const seen = new Set([tabId]);
  let next = Object.hasOwn(tabs, tabId) ? tabs[tabId].openerTabId : undefined;
  let depth = 0;
  while (next && Object.hasOwn(tabs, next) && !seen.has(next) && depth < limit) {
    depth++;
    seen.add(next);
    next = tabs[next].openerTabId;
  }
  return depth;
}

export function openerChildren(tabs: Record<string, Tab>, tabOrder: string[], tabId: string): string[] {
  return tabOrder.filter((id) => Object.hasOwn(tabs, id) && tabs[id].openerTabId === tabId);
}

// Everything opened from the tab, directly or not, breadth-first with each level in tab order.
export function openerDescendants(tabs: Record<string, Tab>, tabOrder: string[], tabId: string): string[] {
  const seen = new Set([tabId]);
  const out: string[] = [];
  let level = [tabId];
  while (level.length) {
    const next: string[] = [];
    for (const parent of level)
      for (const child of openerChildren(tabs, tabOrder, parent)) {
        if (seen.has(child)) continue;
        seen.add(child);
        next.push(child);
      }
    out.push(...next);
    level = next;
  }
  return out;
}

// The narrowest a full tab of the strip gets: its favicon, close control and
// about seven characters of its title. Below the sum of these the tab area
// scrolls rather than clipping every title to a letter.
export const READABLE_TAB_PX = 112;

export interface TabWidth {
  weight: number | null; // null: pinned, or fluid widths off
  iconOnly: boolean;
  grow: number;
  maxWidth: number;
}

export interface FluidLayout {
  tabs: Record<string, TabWidth>;
  reserved: number;
  available: number;
}

const MINUTE = 60_000;

export function recency(lastActiveAt: number | undefined, now: number): number {
  if (!lastActiveAt || !Number.isFinite(lastActiveAt)) return 0.55;
  const minutes = (now - lastActiveAt) / MINUTE;
  if (minutes < 5) return 1;
  if (minutes < 30) return 0.85;
  if (minutes < 120) return 0.7;
  return 0.55;
}

// The widths of the strip's tabs for a tab area `areaWidth` px wide.
export function fluidLayout(
  tabOrder: string[],
  tabs: Record<string, Tab>,
  activeTabId: string | null,
  areaWidth: number,
  fluid: boolean,
  now: number,
): FluidLayout {
  const out: Record<string, TabWidth> = {};
  let pinned = 0;
  let sum = 0;
  for (const id of tabOrder) {
    const tab = Object.hasOwn(tabs, id) ? tabs[id] : undefined;
    if (!tab) continue;
    if (tab.pinned) {
      pinned++;
      out[id] = { weight: null, iconOnly: false, grow: 0, maxWidth: 28 };
      continue;
    }
    if (!fluid) {
      out[id] = { weight: null, iconOnly: false, grow: 1, maxWidth: 220 };
      continue;
    }
    const u = Math.min(tab.useCount ?? 0, 12) / 12;
    const weight = id === activeTabId ? 3 : (0.7 + 0.9 * u) * recency(tab.lastActiveAt, now);
    sum += weight;
    out[id] = { weight, iconOnly: false, grow: weight, maxWidth: id === activeTabId ? 260 : Math.round(120 + 70 * weight) };
  }
  const reserved = pinned * 38 + 36;
  const available = Math.max(0, areaWidth - reserved);
  if (fluid && sum > 0 && available > 0)
    for (const [id, w] of Object.entries(out))
      if (w.weight !== null && id !== activeTabId && (available * w.weight) / sum < 64) w.iconOnly = true;
  return { tabs: out, reserved, available };
}

// Flex of a group run: the sum of its tabs' weights (1 for a tab without one) plus 0.35.
export function groupGrow(layout: FluidLayout, tabIds: string[]): number {
  return tabIds.reduce((sum, id) => sum + (layout.tabs[id]?.weight ?? 1), 0) + 0.35;
}

// The Home button: an open tab with exactly the target URL, or a URL to open.
export function homeTarget(homepageUrl: string, tabOrder: string[], tabs: Record<string, Tab>): { activate: string } | { open: string } {
  const url = homepageUrl.trim() || NEW_TAB_URL;
  const open = tabOrder.find((id) => Object.hasOwn(tabs, id) && tabs[id].url === url);
  return open ? { activate: open } : { open: url };
}

export function formatOpenFor(ms: number): string {
  const m = Math.floor(Math.max(0, ms) / MINUTE);
  if (m < 1) return "just now";
  if (m < 60) return `${m}m`;
  const h = Math.floor(m / 60);
  if (h < 24) return `${h}h ${m % 60}m`;
  return `${Math.floor(h / 24)}d ${h % 24}h`;
}
