// Reordering tabs and groups by dragging: a press becomes a drag beyond 5 px,
// the nearest element along the axis is the live drop target (a group chip under
// the pointer wins), and the drop becomes one browser-store operation.
import { useBrowserStore } from "../../state/browser";
import type { Scope } from "../dom";

export type Axis = "x" | "y";
export type Kind = "tab" | "group";
export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
  width: number;
  height: number;
}
export type DropTarget =
  | { type: "group"; groupId: string; rect: Box }
  | { type: "between"; overId: string; before: boolean; rect: Box };

export const DRAG_THRESHOLD = 5;

// `items` in drawing order.
export function findDropTarget(
  items: { id: string; kind: Kind; rect: Box }[],
  axis: Axis,
  x: number,
  y: number,
  draggedId: string,
  excluded: Set<string> | null,
): DropTarget | null {
  const candidates = items.filter((i) => i.id !== draggedId && !excluded?.has(i.id));
  for (const c of candidates)
    if (c.kind === "group" && x >= c.rect.left && x <= c.rect.right && y >= c.rect.top && y <= c.rect.bottom)
      return { type: "group", groupId: c.id, rect: c.rect };
  let best: { id: string; rect: Box; score: number; before: boolean } | null = null;
  for (const c of candidates) {
    if (c.kind !== "tab") continue;
    const cx = c.rect.left + c.rect.width / 2;
    const cy = c.rect.top + c.rect.height / 2;
    const along = axis === "x" ? x - cx : y - cy;
    const across = axis === "x" ? y - cy : x - cx;
    const score = Math.abs(along) + 0.25 * Math.abs(across);
    if (!best || score < best.score) best = { id: c.id, rect: c.rect, score, before: along < 0 };
  }
  return best ? { type: "between", overId: best.id, before: best.before, rect: best.rect } : null;
}

// The ids that may not be targets while `id` is dragged: a group's own tabs.
export function groupMembersOf(id: string): Set<string> | null {
  const st = useBrowserStore.getState();
  if (!Object.hasOwn(st.groups, id)) return null;
  return new Set(st.tabOrder.filter((t) => st.tabs[t]?.groupId === id));
}

export function applyTabDrop(draggedId: string, target: DropTarget | null): void {
  if (!target) return;
  const st = useBrowserStore.getState();
  const isGroup = Object.hasOwn(st.groups, draggedId);
  if (target.type === "group") {
    if (!isGroup) st.moveTabToGroup(draggedId, target.groupId);
    return;
  }
  const rest = isGroup ? st.tabOrder.filter((t) => st.tabs[t]?.groupId !== draggedId) : st.tabOrder.filter((t) => t !== draggedId);
  const at = rest.indexOf(target.overId);
  if (at < 0) return;
  const index = at + (target.before ? 0 : 1);
  if (isGroup) st.moveGroup(draggedId, index);
  else st.reorderTab(draggedId, index);
}

export interface DragState {
  drag: { id: string; pointerX: number; pointerY: number } | null;
  target: DropTarget | null;
}

export interface DragReorder {
  register(id: string, kind: Kind): (el: Element | null) => void;
  onPointerDown(e: PointerEvent, id: string): void;
  readonly drag: DragState["drag"];
  readonly target: DropTarget | null;
  wasDrag(): boolean;
}

// Window-level listeners for as long as `scope` lives; `changed` runs whenever
// the drag or its target changes (for drawing).
export function useDragReorder(
  scope: Scope,
  axis: Axis,
  onDrop: (id: string, target: DropTarget | null) => void,
  exclude: (id: string) => Set<string> | null,
  changed: (state: DragState) => void,
): DragReorder {
  const registry = new Map<string, { el: Element; kind: Kind }>();
  let pending: { id: string; startX: number; startY: number } | null = null;
  const state: DragState = { drag: null, target: null };
  let was = false;

  const inDrawingOrder = () => {
    const list = Array.from(registry, ([id, r]) => ({ id, ...r }));
    list.sort((a, b) => (a.el === b.el ? 0 : a.el.compareDocumentPosition(b.el) & Node.DOCUMENT_POSITION_FOLLOWING ? -1 : 1));
    return list;
  };
  const compute = (x: number, y: number, id: string) =>
    findDropTarget(inDrawingOrder().filter((r) => r.el.isConnected).map((r) => ({ id: r.id, kind: r.kind, rect: r.el.getBoundingClientRect() })), axis, x, y, id, exclude(id));

  scope.on(window, "pointermove", (e: PointerEvent) => {
    if (!state.drag && pending) {
      if (Math.hypot(e.clientX - pending.startX, e.clientY - pending.startY) <= DRAG_THRESHOLD) return;
      state.drag = { id: pending.id, pointerX: e.clientX, pointerY: e.clientY };
    }
    if (!state.drag) return;
    e.preventDefault();
    state.drag = { ...state.drag, pointerX: e.clientX, pointerY: e.clientY };
    state.target = compute(e.clientX, e.clientY, state.drag.id);
    changed(state);
  });
  const release = (drop: boolean) => {
    const drag = state.drag;
    const target = state.target;
    pending = null;
    state.drag = null;
    state.target = null;
    if (!drag) return;
    was = true;
    setTimeout(() => (was = false), 0);
    changed(state);
    if (drop) onDrop(drag.id, target);
  };
  scope.on(window, "pointerup", () => release(true));
  // a cancelled pointer (taken by the system) ends the drag without a drop
  scope.on(window, "pointercancel", () => release(false));

  return {
    register(id, kind) {
      return (el) => {
        if (el) registry.set(id, { el, kind });
        else registry.delete(id);
      };
    },
    onPointerDown(e, id) {
      if (e.button !== 0) return;
      pending = { id, startX: e.clientX, startY: e.clientY };
    },
    get drag() {
      return state.drag;
    },
    get target() {
      return state.target;
    },
    wasDrag: () => was,
  };
}
