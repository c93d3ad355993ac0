// The root test build plus what the tab scenarios need: a quick way to lay out
// tabs and groups in the browser store, and the menu entry builders.
import "../root/hooks";
import { useBrowserStore, type Group, type Tab } from "../../src/state/browser";
import { groupMenuItems, tabMenuItems } from "../../src/ui/tabs/menus";

type TabSpec = Partial<Tab> & { id: string };

const test = (globalThis as Record<string, unknown>).__tolvarTest as Record<string, unknown>;
Object.assign(test, {
  // Replaces the window's tabs; the first listed tab is active unless `active` says otherwise.
  seedTabs(specs: TabSpec[], groups: Group[] = [], active?: string, extra: Record<string, unknown> = {}) {
    const now = Date.now();
    const tabs: Record<string, Tab> = {};
    for (const s of specs)
      tabs[s.id] = { url: `https://${s.id}.test/`, title: s.id.toUpperCase(), loading: false, pinned: false, muted: false, groupId: null,
        suspended: false, incognito: false, hasWebview: false, lastActiveAt: now, zoom: 1, createdAt: now, ...s };
    useBrowserStore.setState({ tabs, tabOrder: specs.map((s) => s.id), groups: Object.fromEntries(groups.map((g) => [g.id, g])),
      activeTabId: active ?? specs[0]?.id ?? null, splitTabId: null, extraPaneIds: [], ...extra });
  },
  labels(items: { label: string; disabled?: boolean; checked?: boolean; danger?: boolean; separatorAbove?: boolean; submenu?: unknown[] }[]) {
    return items.map((i) => `${i.separatorAbove ? "| " : ""}${i.label}${i.disabled ? " [off]" : ""}${i.checked ? " [x]" : ""}${i.danger ? " [!]" : ""}`);
  },
  tabMenuItems,
  groupMenuItems,
});
