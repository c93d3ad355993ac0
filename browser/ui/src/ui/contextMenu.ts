// The pop-up menu: rendered into the body at the pointer, kept 8 px inside the
// window, one submenu level, and keyboard control (arrows move, Enter chooses,
// Right/Left open/close a submenu, Escape closes, focus returns to the opener).
import { useUiStore } from "../state/ui";
import { h, holdOverlay, icon, portal, type Scope } from "./dom";

export interface MenuItem {
  label: string;
  onSelect?: () => void;
  icon?: Element;
  checked?: boolean;
  disabled?: boolean;
  danger?: boolean;
  separatorAbove?: boolean;
  submenu?: MenuItem[];
}

export interface ContextMenuProps {
  x: number;
  y: number;
  items: MenuItem[];
  onClose: () => void;
}

const MARGIN = 8;
const CHECK = ["M5 12l5 5 9-10"];
const CHEVRON = ["M9 6l6 6-6 6"];

// Keeps a box of the given size at least 8 px inside the window.
export function placeMenu(x: number, y: number, width: number, height: number, winW: number, winH: number) {
  return {
    left: Math.max(MARGIN, Math.min(x, winW - width - MARGIN)),
    top: Math.max(MARGIN, Math.min(y, winH - height - MARGIN)),
  };
}

const boxStyle = {
  position: "fixed", padding: "6px 0", userSelect: "none", background: "var(--b2)", border: "1px solid var(--bd)",
  borderRadius: 12, boxShadow: "0 8px 24px rgba(0,0,0,0.12)", outline: "none",
};

function row(item: MenuItem, choose: () => void, hover: () => void): HTMLElement {
  const colour = item.danger ? "var(--red)" : item.disabled ? "var(--t4)" : "var(--t1)";
  const el = h(
    "div",
    {
      class: "menu-row",
      role: item.checked !== undefined ? "menuitemcheckbox" : "menuitem",
      tabindex: "-1",
      "aria-disabled": item.disabled ? "true" : undefined,
      "aria-checked": item.checked !== undefined ? String(!!item.checked) : undefined,
      "aria-haspopup": item.submenu ? "menu" : undefined,
      "aria-expanded": item.submenu ? "false" : undefined,
      style: { display: "flex", alignItems: "center", gap: 10, padding: "6px 12px", fontSize: 12.5, color: colour,
               cursor: item.disabled ? "default" : "pointer" },
      onClick: (e: Event) => {
        e.stopPropagation();
        if (!item.disabled && !item.submenu) choose();
      },
      onMouseenter: hover,
    },
    item.icon ? h("span", { "aria-hidden": "true", style: { width: 14, display: "flex", color: "var(--t3)" } }, item.icon) : null,
    h("span", { class: "truncate grow" }, item.label),
    item.checked ? h("span", { style: { color: "var(--acc)", display: "flex" } }, icon(CHECK, 14, 2)) : null,
    item.submenu ? h("span", { style: { color: "var(--t3)", display: "flex" } }, icon(CHEVRON, 12, 2)) : null,
  );
  return el;
}

function separated(item: MenuItem): HTMLElement | null {
  return item.separatorAbove ? h("div", { role: "separator", style: { height: 1, background: "var(--bd2)", margin: "4px 0" } }) : null;
}

export function ContextMenu(scope: Scope, props: ContextMenuProps): HTMLElement {
  const ui = useUiStore.getState();
  holdOverlay(scope, ui.pushOverlay, ui.popOverlay);
  const opener = document.activeElement as HTMLElement | null;
  let closed = false;
  const close = () => {
    if (closed) return;
    closed = true;
    props.onClose();
  };
  const choose = (item: MenuItem) => {
    item.onSelect?.();
    close();
  };

  const rows: HTMLElement[] = [];
  let active = -1;
  let sub: { el: HTMLElement; rows: HTMLElement[]; items: MenuItem[]; owner: number; active: number } | null = null;

  const menu = h("div", {
    role: "menu",
    tabindex: "-1",
    class: "context-menu",
    style: { ...boxStyle, left: props.x, top: props.y, zIndex: 500, minWidth: 190, width: "max-content", maxWidth: "calc(100vw - 16px)", animation: "modalIn 0.12s cubic-bezier(.2,0,0,1)" },
  });

  const closeSub = () => {
    if (!sub) return;
    rows[sub.owner]?.setAttribute("aria-expanded", "false");
    sub.el.remove();
    sub = null;
  };
  const focusRow = (list: HTMLElement[], i: number) => {
    list.forEach((r, j) => r.classList.toggle("active", j === i));
    list[i]?.focus();
  };
  const openSub = (i: number, focusFirst: boolean) => {
    const item = props.items[i];
    if (sub?.owner === i) return;
    closeSub();
    if (!item.submenu || item.disabled) return;
    const subRows: HTMLElement[] = [];
    const el = h("div", { role: "menu", "aria-label": item.label, style: { ...boxStyle, zIndex: 501, minWidth: 170, width: "max-content" } });
    item.submenu.forEach((child, j) => {
      el.append(...[separated(child)].filter((x): x is HTMLElement => x !== null));
      const r = row(child, () => choose(child), () => {
        if (sub) sub.active = j;
        focusRow(subRows, j);
      });
      subRows.push(r);
      el.append(r);
    });
    const box = rows[i].getBoundingClientRect();
    el.style.left = `${box.right + 2}px`;
    el.style.top = `${box.top}px`;
    document.body.appendChild(el);
    rows[i].setAttribute("aria-expanded", "true");
    sub = { el, rows: subRows, items: item.submenu, owner: i, active: -1 };
    if (focusFirst) {
      const first = item.submenu.findIndex((c) => !c.disabled);
      sub.active = first;
      focusRow(subRows, first);
    }
  };
  scope.add(closeSub);

  props.items.forEach((item, i) => {
    const sep = separated(item);
    if (sep) menu.append(sep);
    const r = row(item, () => choose(item), () => {
      active = i;
      focusRow(rows, i);
      if (item.submenu && !item.disabled) openSub(i, false);
      else closeSub();
    });
    rows.push(r);
    menu.append(r);
  });

  const step = (items: MenuItem[], from: number, delta: number) => {
    if (!items.some((it) => !it.disabled)) return from;
    let i = from;
    for (let n = 0; n < items.length; n++) {
      i = (i + delta + items.length) % items.length;
      if (i < 0) i = items.length - 1;
      if (!items[i].disabled) return i;
    }
    return from;
  };

  scope.on(window, "keydown", (e: KeyboardEvent) => {
    if (e.key === "Escape") {
      e.preventDefault();
      return close();
    }
    const inSub = sub !== null && sub.active >= 0;
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      const delta = e.key === "ArrowDown" ? 1 : -1;
      if (inSub && sub) {
        sub.active = step(sub.items, sub.active, delta);
        focusRow(sub.rows, sub.active);
      } else {
        active = step(props.items, active < 0 && delta < 0 ? 0 : active, delta);
        closeSub();
        focusRow(rows, active);
      }
    } else if (e.key === "ArrowRight") {
      if (!inSub && active >= 0 && props.items[active].submenu && !props.items[active].disabled) {
        e.preventDefault();
        openSub(active, true);
        if (sub && sub.active < 0) {
          sub.active = step(sub.items, -1, 1);
          focusRow(sub.rows, sub.active);
        }
      }
    } else if (e.key === "ArrowLeft") {
      if (inSub) {
        e.preventDefault();
        closeSub();
        focusRow(rows, active);
      }
    } else if (e.key === "Enter" || e.key === " ") {
      const item = inSub && sub ? sub.items[sub.active] : props.items[active];
      if (!item) return;
      e.preventDefault();
      if (item.disabled) return;
      if (item.submenu) openSub(active, true);
      else choose(item);
    }
  });
  scope.on(window, "mousedown", (e: MouseEvent) => {
    const t = e.target as Node | null;
    if (t && (menu.contains(t) || sub?.el.contains(t))) return;
    close();
  }, true);
  scope.on(window, "blur", () => close());

  portal(scope, menu);
  // layout sizes, not the box under the opening animation's transform
  const place = () => {
    const at = placeMenu(props.x, props.y, menu.offsetWidth, menu.offsetHeight, window.innerWidth, window.innerHeight);
    menu.style.left = `${at.left}px`;
    menu.style.top = `${at.top}px`;
  };
  place();
  menu.focus({ preventScroll: true });
  scope.add(() => {
    if (opener && opener.isConnected && typeof opener.focus === "function") opener.focus({ preventScroll: true });
  });
  return menu;
}
