// The two arrangements of a window's tabs: `TabStrip` across the top (Home,
// page security, fluid tab widths, window buttons) and `TabSidebar` at the left
// (rows indented by opener depth). Both draw the runs of the browser store as a
// tab list, with dragging, hover card, tab and group menus and group renaming.
import { isInternalUrl } from "../../address";
import { useBrowserStore, type Tab } from "../../state/browser";
import { useSettingsStore } from "../../state/settings";
import { ContextMenu, type MenuItem } from "../contextMenu";
import { h, icon, setStyle, type Scope } from "../dom";
import { applyTabDrop, groupMembersOf, useDragReorder, type DragState } from "./drag";
import { TabHoverCard, useTabHover } from "./hover";
import { groupMenuItems, tabMenuItems } from "./menus";
import { buildTabRuns, fluidLayout, groupGrow, homeTarget, openerDepth, PRIVATE_TINT, READABLE_TAB_PX, type FluidLayout } from "./model";
import { AudioButton, GLYPHS, MutedIcon, PrivateIcon, springPositions, tabControl, tabFavicon, WindowControls } from "./parts";
import { PageSecurityButton } from "./securityView";

type Mode = "strip" | "sidebar";
const B = () => useBrowserStore.getState();

function tabLook(tab: Tab, active: boolean, mode: Mode): Record<string, string | number> {
  const base = active ? "var(--b0)" : mode === "strip" ? "var(--b2)" : "transparent";
  if (tab.incognito) {
    const mixed = `color-mix(in srgb, ${active ? "var(--b0)" : mode === "strip" ? "var(--b2)" : "var(--b0)"} ${active || mode === "strip" ? 82 : 88}%, ${PRIVATE_TINT})`;
    return { background: mixed, borderColor: active ? PRIVATE_TINT : `${PRIVATE_TINT}80` };
  }
  return { background: base, borderColor: active ? "var(--bd)" : "transparent" };
}

interface TabListView {
  list: HTMLElement;
  setWidth(width: number): void;
  renderNow(): void;
}

function TabList(scope: Scope, mode: Mode): TabListView {
  const axis = mode === "strip" ? "x" : "y";
  const list = h("div", {
    role: "tablist",
    "aria-label": "Tabs",
    "aria-orientation": mode === "strip" ? "horizontal" : "vertical",
    class: `tab-list tab-list-${mode}`,
    "data-drag-region": mode === "strip" ? "" : undefined,
    style: mode === "strip"
      ? { display: "flex", alignItems: "flex-end", gap: 4, flex: "1 1 0px", minWidth: 0 }
      : { display: "flex", flexDirection: "column", gap: 2 },
  });
  let menu: Scope | null = null;
  const openMenu = (x: number, y: number, items: MenuItem[]) => {
    menu?.dispose();
    if (!items.length) return;
    const own = scope.child();
    menu = own;
    ContextMenu(own, { x, y, items, onClose: () => { own.dispose(); if (menu === own) menu = null; } });
  };
  let editing: { groupId: string; text: string; input: HTMLInputElement } | null = null;
  let editingRun: { wrap: HTMLElement; chip: HTMLElement } | null = null;
  let width = 0;
  let focusId: string | null = null;

  const hover = useTabHover(scope);
  TabHoverCard(scope, hover);
  // Tab elements are redrawn as the store changes, and a removed element hears no
  // pointer-leave: the pointer moving off the hovered tab (or out of the page) ends the hover too.
  let hoverId: string | null = null;
  const endHover = () => {
    hoverId = null;
    hover.leave();
  };
  scope.on(window, "pointermove", (e: PointerEvent) => {
    if (hoverId === null) return;
    const over = (e.target as Element | null)?.closest?.("[data-tab-id]");
    if (!over || over.getAttribute("data-tab-id") !== hoverId || !list.contains(over)) endHover();
  });
  scope.on(document.documentElement, "pointerleave", () => {
    if (hoverId !== null) endHover();
  });

  const indicator = h("div", { class: "drop-indicator", "aria-hidden": "true",
    style: { position: "fixed", zIndex: 150, pointerEvents: "none", display: "none", borderRadius: 2 } });
  document.body.appendChild(indicator);
  scope.add(() => indicator.remove());
  const drawIndicator = (st: DragState) => {
    const t = st.drag ? st.target : null;
    if (!t) return void (indicator.style.display = "none");
    const r = t.rect;
    const s = indicator.style;
    s.display = "block";
    s.background = "var(--acc)";
    s.border = "none";
    if (t.type === "group") {
      Object.assign(s, { left: `${r.left - 2}px`, top: `${r.top - 2}px`, width: `${r.width + 4}px`, height: `${r.height + 4}px`,
        background: "transparent", border: "2px solid var(--acc)", borderRadius: "999px", boxSizing: "border-box" });
    } else if (mode === "strip") {
      Object.assign(s, { left: `${(t.before ? r.left : r.right) - 1}px`, top: `${r.top}px`, width: "2px", height: `${r.height}px`, borderRadius: "2px" });
    } else {
      Object.assign(s, { left: `${r.left}px`, top: `${(t.before ? r.top : r.bottom) - 1}px`, width: `${r.width}px`, height: "2px", borderRadius: "2px" });
    }
  };

  const drag = useDragReorder(scope, axis, applyTabDrop, groupMembersOf, (st) => {
    drawIndicator(st);
    for (const [key, el] of keyed) el.style.opacity = st.drag && key === st.drag.id ? "0.4" : "";
  });
  const keyed = new Map<string, HTMLElement>();

  const startRename = (groupId: string) => {
    const g = B().groups[groupId];
    if (!g) return;
    const input = h("input", { type: "text", class: "group-rename", "aria-label": "Group name", value: g.name,
      style: { width: 80, fontSize: 11, color: "var(--acc)", background: "transparent", border: "none", outline: "none", padding: 0 } });
    const state = { groupId, text: g.name, input };
    editing = state;
    let done = false;
    const finish = (commit: boolean) => {
      if (done) return;
      done = true;
      if (editing === state) {
        editing = null;
        editingRun = null;
      }
      if (commit) B().renameGroup(groupId, state.text.trim() || "Group");
      render();
    };
    input.addEventListener("input", () => (state.text = input.value));
    input.addEventListener("keydown", (e) => {
      e.stopPropagation();
      if (e.key === "Enter") input.blur();
      else if (e.key === "Escape") {
        e.preventDefault();
        finish(false);
      }
    });
    input.addEventListener("blur", () => {
      if (input.isConnected) finish(true);
    });
    for (const type of ["click", "pointerdown", "mousedown"]) input.addEventListener(type, (e) => e.stopPropagation());
    render();
    // after the menu that started the renaming has closed and given its focus back
    queueMicrotask(() => {
      if (editing !== state) return;
      input.focus();
      input.select();
    });
  };

  const tabElement = (tab: Tab, active: boolean, layout: FluidLayout | null, inGroup: boolean): HTMLElement => {
    const id = tab.id;
    const w = layout?.tabs[id];
    const iconOnly = mode === "strip" && !!w?.iconOnly && !active;
    const pinnedSquare = mode === "strip" && tab.pinned;
    const look = tabLook(tab, active, mode);
    const el = h("div", {
      role: "tab",
      "aria-selected": active ? "true" : "false",
      tabindex: (focusId ?? B().activeTabId) === id ? "0" : "-1",
      class: `tab${active ? " active" : ""}${tab.pinned ? " pinned" : ""}${iconOnly ? " icon-only" : ""}`,
      "data-tab-id": id,
      "aria-label": tab.title || "Untitled",
    });
    const style: Record<string, string | number> = { display: "flex", alignItems: "center", boxSizing: "border-box", cursor: "default", position: "relative",
      border: "1px solid", borderColor: String(look.borderColor), background: String(look.background), color: active ? "var(--t1)" : "var(--t2)", flexShrink: 0 };
    if (pinnedSquare) {
      Object.assign(style, { width: 28, height: 28, borderRadius: 8, marginBottom: 3, justifyContent: "center",
        ...(tab.incognito ? {} : { background: active ? "var(--b0)" : "var(--b2)", borderColor: active ? "var(--acc)" : "var(--bd2)" }) });
    } else if (mode === "strip") {
      Object.assign(style, { height: 34, borderRadius: "10px 10px 0 0", borderBottom: "none", transition: "max-width 0.22s ease, flex 0.22s ease, width 0.22s ease" });
      if (iconOnly) Object.assign(style, { width: 34, justifyContent: "center", background: tab.incognito ? String(look.background) : "var(--b2)" });
      // every full tab starts from the readable width and shares what is left by its weight
      else if (w && w.weight !== null) Object.assign(style, { flex: `${w.grow} 1 ${READABLE_TAB_PX}px`, maxWidth: w.maxWidth, minWidth: READABLE_TAB_PX, padding: "0 12px", gap: 8 });
      else Object.assign(style, { flex: `1 1 ${READABLE_TAB_PX}px`, maxWidth: 220, minWidth: READABLE_TAB_PX, padding: "0 12px", gap: 8 });
    } else {
      const depth = openerDepth(B().tabs, id);
      Object.assign(style, { height: 32, borderRadius: 8, padding: "0 10px", gap: 8, marginLeft: (inGroup ? 10 : 0) + 14 * depth });
    }
    for (const [k, v] of Object.entries(style)) el.style.setProperty(k.replace(/[A-Z]/g, (m) => "-" + m.toLowerCase()), typeof v === "number" ? `${v}px` : v);

    const parts: (Node | null)[] = [];
    if (mode === "sidebar" && openerDepth(B().tabs, id) > 0) parts.push(h("span", { style: { color: "var(--t4)", display: "flex" } }, icon(GLYPHS.elbow, 12)));
    parts.push(tabFavicon(tab));
    if (!pinnedSquare && !iconOnly) {
      if (tab.incognito) parts.push(PrivateIcon());
      if (tab.audible && !tab.muted) parts.push(AudioButton(() => B().setMuted(id, true)));
      if (tab.muted) parts.push(MutedIcon());
      if (mode === "sidebar" && tab.pinned) parts.push(h("span", { style: { color: "var(--t4)", display: "flex" } }, icon(GLYPHS.pin, 12)));
      parts.push(h("span", { class: "tab-title truncate", style: { flex: "1 1 auto", minWidth: 0, fontSize: 12 } }, tab.title || "Untitled"));
      parts.push(tabControl("Close tab", "tab-close", icon(GLYPHS.close, 12, 2), () => B().closeTab(id)));
    }
    el.append(...parts.filter((p): p is Node => p !== null));

    drag.register(id, "tab")(el);
    el.addEventListener("pointerdown", (e) => {
      if (!tab.pinned) drag.onPointerDown(e, id);
    });
    el.addEventListener("mousedown", (e) => {
      if (e.button === 1) e.preventDefault();
    });
    el.addEventListener("click", () => {
      if (!drag.wasDrag()) B().activateTab(id);
    });
    el.addEventListener("auxclick", (e) => {
      if (e.button === 1) B().closeTab(id);
    });
    el.addEventListener("contextmenu", (e) => {
      e.preventDefault();
      openMenu(e.clientX, e.clientY, tabMenuItems(id));
    });
    el.addEventListener("pointerenter", () => {
      if (hoverId === id && (hover.shown?.tabId === id)) return; // the same tab, redrawn under the pointer
      hoverId = id;
      hover.enter(id, el, mode === "strip" ? "below" : "right");
    });
    el.addEventListener("pointerleave", endHover);
    el.addEventListener("focus", () => (focusId = id));
    return el;
  };

  const chipElement = (groupId: string, tabCount: number): HTMLElement => {
    const g = B().groups[groupId];
    const isEditing = editing?.groupId === groupId;
    const chip = h("div", {
      role: "tab",
      "aria-selected": "false",
      "aria-expanded": g.collapsed ? "false" : "true",
      tabindex: focusId === groupId ? "0" : "-1",
      class: "group-chip",
      "data-group-id": groupId,
      title: g.name,
      "aria-label": `${g.name}${g.pinned ? ", pinned" : ""}, group of ${tabCount}`,
      style: mode === "strip"
        ? { height: 22, padding: "0 10px", marginBottom: 4, background: "var(--acc-mid)", borderRadius: 6, display: "flex", alignItems: "center", gap: 4,
            fontSize: 11, fontWeight: 500, color: "var(--acc)", whiteSpace: "nowrap", flexShrink: 0, cursor: "default" }
        : { height: 20, alignSelf: "flex-start", marginLeft: 6, marginTop: 2, marginBottom: 2, padding: "0 10px", background: "var(--acc-mid)", borderRadius: 6,
            display: "flex", alignItems: "center", fontSize: 11, fontWeight: 500, color: "var(--acc)", whiteSpace: "nowrap", cursor: "default" },
    },
    mode === "strip" && g.pinned ? h("span", { "aria-label": "Pinned", role: "img", style: { display: "flex" } }, icon(GLYPHS.pin, 11)) : null,
    isEditing && editing ? editing.input : h("span", { class: "group-name" }, g.name),
    g.collapsed ? ` (${tabCount})` : null);
    drag.register(groupId, "group")(chip);
    chip.addEventListener("pointerdown", (e) => {
      if (!g.pinned && editing?.groupId !== groupId) drag.onPointerDown(e, groupId);
    });
    chip.addEventListener("click", () => {
      if (!drag.wasDrag()) B().toggleGroupCollapsed(groupId);
    });
    chip.addEventListener("contextmenu", (e) => {
      e.preventDefault();
      openMenu(e.clientX, e.clientY, groupMenuItems(groupId, startRename));
    });
    chip.addEventListener("focus", () => (focusId = groupId));
    return chip;
  };

  // A render may blur the name field, whose handler renders again: that one runs after.
  let rendering = false;
  let again = false;
  function render(): void {
    if (rendering) {
      again = true;
      return;
    }
    rendering = true;
    try {
      do {
        again = false;
        draw();
      } while (again);
    } finally {
      rendering = false;
    }
  }

  let shownActive: string | null = null;
  function draw(): void {
    const st = B();
    const settings = useSettingsStore.getState().settings;
    const layout = mode === "strip" ? fluidLayout(st.tabOrder, st.tabs, st.activeTabId, width, settings.fluidTabs !== false, Date.now()) : null;
    const before = new Map<string, DOMRect>();
    for (const [key, el] of keyed) if (el.isConnected) before.set(key, el.getBoundingClientRect());
    const hadFocus = list.contains(document.activeElement) ? (document.activeElement as HTMLElement) : null;
    const focusedKey = hadFocus?.getAttribute("data-tab-id") ?? hadFocus?.getAttribute("data-group-id") ?? null;
    keyed.clear();
    if (focusId && !st.tabs[focusId] && !st.groups[focusId]) focusId = null;
    const nodes: HTMLElement[] = [];
    // The narrowest each run may get in the strip: tabs never shrink below their
    // floors; when the floors do not fit, the tab area scrolls.
    const floorOf = (id: string) =>
      st.tabs[id].pinned ? 28 : layout?.tabs[id]?.iconOnly && id !== st.activeTabId ? 34 : READABLE_TAB_PX;
    let floors = 0;
    const groupFloors: { wrap: HTMLElement; chip: HTMLElement; members: number }[] = [];
    for (const run of buildTabRuns(st.tabOrder, st.tabs, st.groups)) {
      if (run.type === "tab") {
        const el = tabElement(st.tabs[run.id], run.id === st.activeTabId, layout, false);
        keyed.set(run.id, el);
        nodes.push(el);
        floors += floorOf(run.id);
        continue;
      }
      const g = run.group;
      // the chip being renamed keeps its element (and the field its focus) across renders
      const kept = editing?.groupId === g.id ? editingRun : null;
      const chip = kept?.chip ?? chipElement(g.id, run.tabIds.length);
      if (!keyed.has(g.id)) keyed.set(g.id, chip);
      const members = g.collapsed ? [] : run.tabIds.map((id) => {
        const el = tabElement(st.tabs[id], id === st.activeTabId, layout, true);
        keyed.set(id, el);
        return el;
      });
      const flex = g.collapsed ? "0 0 auto" : layout ? `${groupGrow(layout, run.tabIds)} 1 0px` : "0 0 auto";
      const wrap = kept?.wrap ?? h("div", { "data-run-group": g.id });
      wrap.className = `group-run accent-${g.color}`;
      wrap.setAttribute("style", "");
      setStyle(wrap, mode === "strip"
        ? { display: "flex", alignItems: "flex-end", gap: 4, flex, minWidth: 0, boxShadow: "inset 0 -2px 0 var(--acc)" }
        : { display: "flex", flexDirection: "column", gap: 2, borderLeft: "2px solid var(--acc)", borderRadius: 2 });
      if (wrap.firstChild !== chip) wrap.prepend(chip);
      while (chip.nextSibling) chip.nextSibling.remove();
      wrap.append(...members);
      if (editing?.groupId === g.id && !kept) editingRun = { wrap, chip };
      nodes.push(wrap);
      groupFloors.push({ wrap, chip, members: g.collapsed ? 0 : run.tabIds.reduce((sum, id) => sum + floorOf(id) + 4, 0) });
    }
    if (!editing) editingRun = null;
    // move only what is out of place, so a focused field is never detached
    const wanted = new Set<Node>(nodes);
    for (const child of Array.from(list.children)) if (!wanted.has(child)) child.remove();
    nodes.forEach((node, i) => {
      if (list.children[i] !== node) list.insertBefore(node, list.children[i] ?? null);
    });
    while (list.children.length > nodes.length) list.lastElementChild!.remove();
    if (mode === "strip") {
      for (const g of groupFloors) {
        const least = g.chip.getBoundingClientRect().width + g.members;
        g.wrap.style.minWidth = `${least}px`;
        floors += least;
      }
      list.style.minWidth = `${floors + 4 * Math.max(0, nodes.length - 1)}px`;
    }
    // (a group name field keeps its focus: its chip is not rebuilt)
    if (!editing && focusedKey) {
      const again = list.querySelector<HTMLElement>(`[data-tab-id="${CSS.escape(focusedKey)}"], [data-group-id="${CSS.escape(focusedKey)}"]`);
      again?.focus({ preventScroll: true });
    }
    if (drag.drag) keyed.get(drag.drag.id)?.style.setProperty("opacity", "0.4");
    springPositions(before, keyed, drag.drag?.id ?? null);
    // a newly active tab outside a scrolled tab area is brought into view
    if (st.activeTabId !== shownActive) {
      shownActive = st.activeTabId;
      if (shownActive) keyed.get(shownActive)?.scrollIntoView({ block: "nearest", inline: "nearest" });
    }
  }

  // keyboard: arrows move between the list's items, Enter activates, the menu key opens the menu
  list.addEventListener("keydown", (e) => {
    const items = Array.from(list.querySelectorAll<HTMLElement>("[role=tab]"));
    const i = items.indexOf(document.activeElement as HTMLElement);
    if (i < 0) return;
    const current = items[i];
    const next: Record<string, number> = mode === "strip" ? { ArrowRight: 1, ArrowLeft: -1 } : { ArrowDown: 1, ArrowUp: -1 };
    const delta = next[e.key];
    if (delta || e.key === "Home" || e.key === "End") {
      e.preventDefault();
      const j = e.key === "Home" ? 0 : e.key === "End" ? items.length - 1 : Math.max(0, Math.min(items.length - 1, i + (delta ?? 0)));
      for (const it of items) it.tabIndex = -1;
      items[j].tabIndex = 0;
      items[j].focus();
      return;
    }
    const tabId = current.getAttribute("data-tab-id");
    const groupId = current.getAttribute("data-group-id");
    if (e.key === "Enter" || e.key === " ") {
      e.preventDefault();
      if (tabId) B().activateTab(tabId);
      else if (groupId) B().toggleGroupCollapsed(groupId);
    } else if (e.key === "ContextMenu" || (e.key === "F10" && e.shiftKey)) {
      e.preventDefault();
      const r = current.getBoundingClientRect();
      openMenu(r.left, r.bottom, tabId ? tabMenuItems(tabId) : groupMenuItems(groupId ?? "", startRename));
    }
  });

  scope.add(useBrowserStore.subscribeSelector((s) => [s.tabs, s.tabOrder, s.groups, s.activeTabId], () => render()));
  scope.add(useSettingsStore.subscribeSelector((s) => s.settings.fluidTabs, () => render()));
  const setWidth = (next: number) => {
    if (next === width) return;
    width = next;
    render();
  };
  return { list, setWidth, renderNow: render };
}

function newTabButton(): HTMLElement {
  return h("button", { type: "button", class: "icon-btn new-tab", "aria-label": "New tab", title: "New tab",
    style: { width: 28, height: 28, flexShrink: 0, marginBottom: 3 }, onClick: () => void B().openTab() }, icon(GLYPHS.plus, 16));
}

export function goHome(): void {
  const st = B();
  const target = homeTarget(useSettingsStore.getState().settings.homepageUrl ?? "", st.tabOrder, st.tabs);
  if ("activate" in target) st.activateTab(target.activate);
  else st.openTab({ url: target.open });
}

export function TabStrip(scope: Scope): HTMLElement {
  const tabs = TabList(scope, "strip");
  const area = h("div", { class: "tab-area", "data-drag-region": "",
    style: { display: "flex", alignItems: "flex-end", gap: 4, flex: "1 1 0", minWidth: 0, height: "100%", paddingTop: 6, boxSizing: "border-box", overflowX: "auto", overflowY: "hidden" } },
    tabs.list, newTabButton());
  const observer = new ResizeObserver(() => tabs.setWidth(area.clientWidth));
  observer.observe(area);
  scope.add(() => observer.disconnect());
  tabs.renderNow();
  return h("div", { class: "tab-strip", "data-drag-region": "",
    style: { height: 40, display: "flex", alignItems: "flex-end", gap: 4, background: "var(--b1)", paddingRight: 8, userSelect: "none", boxSizing: "border-box" } },
    h("button", { type: "button", class: "icon-btn home-btn", "aria-label": "Home", title: "Home",
      style: { width: 28, height: 28, borderRadius: 8, color: "var(--t2)", flexShrink: 0, marginBottom: 4 }, onClick: goHome }, icon(GLYPHS.home, 16)),
    PageSecurityButton(scope),
    area,
    WindowControls());
}

export function TabSidebar(scope: Scope): HTMLElement {
  const tabs = TabList(scope, "sidebar");
  tabs.renderNow();
  return h("nav", { class: "tab-sidebar", "aria-label": "Tab sidebar",
    style: { width: 240, height: "100%", boxSizing: "border-box", background: "var(--b1)", borderRight: "1px solid var(--bd)", overflowY: "auto", padding: 8,
             display: "flex", flexDirection: "column", gap: 2, userSelect: "none" } },
    tabs.list,
    h("button", { type: "button", class: "new-tab-row", "aria-label": "New tab",
      style: { height: 32, display: "flex", alignItems: "center", gap: 8, padding: "0 10px", fontSize: 12, color: "var(--t3)", background: "transparent", border: "none", borderRadius: 8, textAlign: "left" },
      onClick: () => void B().openTab() }, icon(GLYPHS.plus, 14), "New tab"));
}
