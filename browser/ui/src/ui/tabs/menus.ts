// The tab menu and the group menu: entry lists built from the browser store at
// the moment a menu opens, each entry calling one store operation.
import { isInternalUrl, parseEngineViewUrl } from "../../address";
import { useBrowserStore } from "../../state/browser";
import { s } from "../dom";
import type { MenuItem } from "../contextMenu";
import { openerDescendants } from "./model";

export const GROUP_COLOR_HEX: Record<string, string> = {
  indigo: "#5b5bf6",
  sky: "#0891b2",
  emerald: "#059669",
  rose: "#e11d48",
  amber: "#d97706",
  violet: "#7c3aed",
};

const MAX_PANES = 4;

export function ColorDot(color: string): Element {
  return s("svg", { width: 10, height: 10, viewBox: "0 0 10 10", "aria-hidden": "true", focusable: "false" },
    s("circle", { cx: 5, cy: 5, r: 5, fill: GROUP_COLOR_HEX[color] ?? GROUP_COLOR_HEX.indigo }));
}

const capital = (name: string) => name.charAt(0).toUpperCase() + name.slice(1);

export function tabMenuItems(tabId: string): MenuItem[] {
  const st = useBrowserStore.getState();
  const tab = Object.hasOwn(st.tabs, tabId) ? st.tabs[tabId] : undefined;
  if (!tab) return [];
  const B = () => useBrowserStore.getState();
  const webview = tab.hasWebview;
  const inParallel = st.splitTabId === tabId || st.extraPaneIds.includes(tabId);
  const panes = 1 + (st.splitTabId ? 1 : 0) + st.extraPaneIds.length;
  const descendants = openerDescendants(st.tabs, st.tabOrder, tabId);
  const groups = Object.values(st.groups);

  const moveTo: MenuItem[] = groups.map((g) => ({
    label: g.name,
    icon: ColorDot(g.color),
    checked: tab.groupId === g.id,
    onSelect: () => B().moveTabToGroup(tabId, g.id),
  }));
  moveTo.push({ label: "New group", separatorAbove: groups.length > 0, onSelect: () => void B().createGroup([tabId]) });
  if (tab.groupId) moveTo.push({ label: "Remove from group", onSelect: () => B().moveTabToGroup(tabId, null) });

  const items: MenuItem[] = [
    { label: "New tab to the right", onSelect: () => void B().openTab({ afterTabId: tabId, groupId: tab.groupId ?? null }) },
    { label: "Duplicate tab", onSelect: () => B().duplicateTab(tabId) },
    { label: tab.pinned ? "Unpin tab" : "Pin tab", separatorAbove: true, onSelect: () => B().setPinned(tabId, !tab.pinned) },
    { label: tab.muted ? "Unmute tab" : "Mute tab", disabled: !webview, onSelect: () => B().setMuted(tabId, !tab.muted) },
    { label: "Suspend tab", disabled: !webview, onSelect: () => void B().suspendTab(tabId) },
    { label: "Never suspend this tab", checked: !!tab.suspendExempt, onSelect: () => void B().setSuspendExempt(tabId, !tab.suspendExempt) },
    { label: "Move to group", disabled: tab.pinned, submenu: moveTo },
    { label: "Move tab to new window", onSelect: () => void B().moveTabsToNewWindow([tabId]) },
  ];
  if (!isInternalUrl(tab.url) && st.activeTabId !== tabId)
    items.push(
      inParallel
        ? { label: "Remove from parallel view", onSelect: () => B().removePane(tabId) }
        : { label: "Add to parallel view", disabled: panes >= MAX_PANES, onSelect: () => B().addPane(tabId) },
    );
  items.push(
    { label: "Reload", separatorAbove: true, disabled: !webview && parseEngineViewUrl(tab.url) === null, onSelect: () => B().reloadTab(tabId) },
    { label: "Close tab", danger: true, separatorAbove: true, onSelect: () => B().closeTab(tabId) },
  );
  if (descendants.length)
    items.push({
      label: `Close tab and children (${descendants.length + 1})`,
      danger: true,
      onSelect: () => {
        for (const id of [...descendants].reverse()) B().closeTab(id);
        B().closeTab(tabId);
      },
    });
  items.push({ label: "Close other tabs", danger: true, disabled: st.tabOrder.length < 2, onSelect: () => B().closeOtherTabs(tabId) });
  return items;
}

export function groupMenuItems(groupId: string, rename: (groupId: string) => void): MenuItem[] {
  const st = useBrowserStore.getState();
  const group = Object.hasOwn(st.groups, groupId) ? st.groups[groupId] : undefined;
  if (!group) return [];
  const B = () => useBrowserStore.getState();
  const ids = st.groupTabIds(groupId);
  return [
    { label: group.pinned ? "Unpin group" : "Pin group", onSelect: () => B().togglePinGroup(groupId) },
    { label: "Rename group", onSelect: () => rename(groupId) },
    {
      label: "Color",
      submenu: Object.keys(GROUP_COLOR_HEX).map((c) => ({
        label: capital(c),
        icon: ColorDot(c),
        checked: group.color === c,
        onSelect: () => B().setGroupColor(groupId, c),
      })),
    },
    { label: "New tab in group", onSelect: () => void B().openTab({ groupId, afterTabId: B().groupTabIds(groupId).at(-1) }) },
    { label: group.collapsed ? "Expand group" : "Collapse group", separatorAbove: true, onSelect: () => B().toggleGroupCollapsed(groupId) },
    { label: "Mute all tabs", onSelect: () => B().muteGroup(groupId, true) },
    { label: "Unmute all tabs", onSelect: () => B().muteGroup(groupId, false) },
    { label: "Suspend all tabs", onSelect: () => void B().suspendGroup(groupId) },
    { label: "Never suspend tabs", checked: !!group.suspendExempt, onSelect: () => void B().setGroupSuspendExempt(groupId, !group.suspendExempt) },
    { label: "Move group to new window", onSelect: () => void B().moveTabsToNewWindow(B().groupTabIds(groupId)) },
    { label: "Ungroup", separatorAbove: true, onSelect: () => B().ungroup(groupId) },
    { label: `Close group (${ids.length})`, danger: true, onSelect: () => B().closeGroup(groupId) },
  ];
}
