// The toolbar: navigation buttons, the address bar, the status pills of the
// active tab, the page tools and the main menu.
import { useBrowserStore } from "../../state/browser";
import { useResearchStore } from "../../state/research";
import { useUiStore } from "../../state/ui";
import { togglePip } from "../../pageTools";
import { ContextMenu } from "../contextMenu";
import { h, icon, watch, type Scope } from "../dom";
import { GLYPHS, PrivateIcon } from "../tabs/parts";
import { PRIVATE_TINT } from "../tabs/model";
import { goHome } from "../tabs/strip";
import { AddressBar } from "./addressBar";
import { PageChangesPill, PlayingMediaButton, UpdatePill } from "./pills";
import { activeTab, clipSelection, isReloadable, isWebPage, mainMenuItems, splitLabel, toggleReader, toggleSplit } from "./toolbarModel";

export const TOOLBAR_ICONS = {
  sidebar: ["M4 5h16v14H4z", "M9 5v14"],
  back: ["M15 6l-6 6 6 6"],
  forward: ["M9 6l6 6-6 6"],
  reload: ["M20 12a8 8 0 1 1-2.3-5.7", "M20 4v5h-5"],
  stop: ["M6 6l12 12", "M18 6L6 18"],
  reader: ["M4 5h6a2 2 0 0 1 2 2v12a2 2 0 0 0-2-2H4z", "M20 5h-6a2 2 0 0 0-2 2v12a2 2 0 0 1 2-2h6z"],
  pip: ["M3 5h18v14H3z", "M12 12h7v5h-7z"],
  split: ["M3 5h18v14H3z", "M12 5v14"],
  clip: ["M8 4h8v4H8z", "M6 6H5v15h14V6h-1", "M9 13h6", "M9 17h4"],
  menu: ["M5 12h.01", "M12 12h.01", "M19 12h.01"],
};

const B = () => useBrowserStore.getState();
const withActive = (fn: (id: string) => void) => () => {
  const id = B().activeTabId;
  if (id) fn(id);
};

export function ToolbarButton(props: { label: string; disabled?: boolean; onClick: () => void; icon: string[]; cls?: string }): HTMLButtonElement {
  return h("button", {
    type: "button",
    class: `tb-btn ${props.cls ?? ""}`.trim(),
    title: props.label,
    "aria-label": props.label,
    disabled: props.disabled === true,
    style: { width: 30, height: 30, borderRadius: 8, border: "none", background: "transparent", display: "flex", alignItems: "center", justifyContent: "center",
             flexShrink: 0, padding: 0, color: props.disabled ? "var(--t4)" : "var(--t2)", cursor: props.disabled ? "default" : "pointer" },
    onClick: props.onClick,
  }, icon(props.icon, 16));
}

function PrivateBadge(): HTMLElement {
  return h("span", {
    class: "private-badge",
    title: "Private tab: no history or cookies are saved",
    style: { height: 26, display: "flex", alignItems: "center", gap: 5, padding: "0 9px", borderRadius: 8, fontSize: 10.5, fontWeight: 600, textTransform: "uppercase",
             letterSpacing: "0.06em", color: PRIVATE_TINT, flexShrink: 0, boxSizing: "border-box",
             background: `color-mix(in srgb, transparent 82%, ${PRIVATE_TINT})`, border: `1px solid color-mix(in srgb, transparent 55%, ${PRIVATE_TINT})` },
  }, PrivateIcon(PRIVATE_TINT), "Private");
}

function ZoomBadge(zoom: number): HTMLElement {
  return h("button", {
    type: "button",
    class: "zoom-badge",
    title: "Reset zoom to 100%",
    style: { height: 26, padding: "0 8px", borderRadius: 8, border: "none", fontFamily: "var(--font-mono, monospace)", fontSize: 11, color: "var(--acc)",
             background: "var(--acc-light)", flexShrink: 0 },
    onClick: withActive((id) => B().zoomTab(id, "reset")),
  }, `${Math.round(zoom * 100)}%`);
}

export function Toolbar(scope: Scope, props: { macPadding?: boolean } = {}): HTMLElement {
  const mac = props.macPadding === true && /Mac/.test(navigator.userAgent);
  const left = h("div", { class: "tb-left", style: { display: "flex", alignItems: "center", gap: 6, flexShrink: 0 } });
  const badges = h("div", { class: "tb-badges", style: { display: "flex", alignItems: "center", gap: 6, flexShrink: 0 } });
  const tools = h("div", { class: "tb-tools", style: { display: "flex", alignItems: "center", gap: 6, flexShrink: 0 } });
  let menu: Scope | null = null;
  const openMenu = () => {
    menu?.dispose();
    const own = scope.child();
    menu = own;
    ContextMenu(own, { x: window.innerWidth - 12, y: 46, items: mainMenuItems(), onClose: () => { own.dispose(); if (menu === own) menu = null; } });
  };
  const menuButton = ToolbarButton({ label: "Menu", onClick: () => (menu ? (menu.dispose(), (menu = null)) : openMenu()), icon: TOOLBAR_ICONS.menu, cls: "menu-btn" });
  menuButton.setAttribute("aria-haspopup", "menu");

  const row = h("div", {
    class: "toolbar",
    role: "toolbar",
    "aria-label": "Toolbar",
    "data-drag-region": props.macPadding ? "" : undefined,
    style: { height: 44, display: "flex", alignItems: "center", gap: 6, padding: `0 10px 0 ${mac ? 84 : 10}px`, background: "var(--b1)", borderBottom: "1px solid var(--bd)",
             boxSizing: "border-box", width: "100%" },
  }, left, AddressBar(scope), badges, PageChangesPill(scope), UpdatePill(scope), PlayingMediaButton(scope), tools, menuButton);

  watch(scope, useBrowserStore, (st) => {
    const tab = activeTab(st);
    return [st.activeTabId, !!tab?.hasWebview, !!tab?.backUrls?.length, !!tab?.forwardUrls?.length, !!tab?.loading, isReloadable(tab), isWebPage(tab), !!tab?.incognito, tab?.zoom ?? 1, st.splitTabId !== null, splitLabel(st)];
  }, () => paint());
  watch(scope, useUiStore, (st) => st.verticalTabs, () => paint());
  watch(scope, useResearchStore, (st) => st.activeProjectId, () => paint());

  function paint() {
    const st = B();
    const tab = activeTab(st);
    const web = isWebPage(tab);
    const vertical = useUiStore.getState().verticalTabs;
    left.replaceChildren(
      ToolbarButton({ label: "Toggle bookmarks sidebar", onClick: () => useUiStore.getState().toggleBookmarksSidebar(), icon: TOOLBAR_ICONS.sidebar }),
      vertical ? ToolbarButton({ label: "Home", onClick: goHome, icon: GLYPHS.home }) : "",
      ToolbarButton({ label: "Back", disabled: !tab?.hasWebview && !tab?.backUrls?.length, onClick: withActive((id) => B().goBack(id)), icon: TOOLBAR_ICONS.back }),
      ToolbarButton({ label: "Forward", disabled: !tab?.hasWebview && !tab?.forwardUrls?.length, onClick: withActive((id) => B().goForward(id)), icon: TOOLBAR_ICONS.forward }),
      tab?.loading
        ? ToolbarButton({ label: "Stop", onClick: withActive((id) => B().stopTab(id)), icon: TOOLBAR_ICONS.stop })
        : ToolbarButton({ label: "Reload", disabled: !isReloadable(tab), onClick: withActive((id) => B().reloadTab(id)), icon: TOOLBAR_ICONS.reload }),
    );
    badges.replaceChildren(
      tab?.incognito ? PrivateBadge() : "",
      web && tab && tab.zoom !== 1 ? ZoomBadge(tab.zoom) : "",
    );
    const split = st.splitTabId !== null;
    tools.replaceChildren(
      ToolbarButton({ label: "Reader mode", disabled: !web, onClick: toggleReader, icon: TOOLBAR_ICONS.reader }),
      ToolbarButton({ label: "Picture in picture", disabled: !web, onClick: withActive((id) => void togglePip(id)), icon: TOOLBAR_ICONS.pip }),
      ToolbarButton({ label: splitLabel(st), disabled: !(web || split), onClick: toggleSplit, icon: TOOLBAR_ICONS.split, cls: split ? "split-on" : "" }),
      useResearchStore.getState().activeProjectId
        ? ToolbarButton({ label: "Clip selection to research", disabled: !web, onClick: () => void clipSelection(), icon: TOOLBAR_ICONS.clip })
        : "",
    );
  }
  scope.add(() => menu?.dispose());
  return row;
}
