// The settings view's building blocks: a titled section card, a row with label,
// description and control, the switch, and the drop-down list.
import { useUiStore } from "../../state/ui";
import { h, holdOverlay, icon, type Child, type Scope } from "../dom";

let nextId = 0;

export interface RowIds {
  labelId: string;
  descId: string | null;
}

export function SettingsSection(props: { title: string; rows: Child }): HTMLElement {
  return h("section", { class: "settings-section", "aria-label": props.title, style: { display: "flex", flexDirection: "column", gap: 8 } },
    h("h2", { class: "settings-section-title", style: { fontSize: 12, fontWeight: 500, color: "var(--t2)", paddingLeft: 4 } }, props.title),
    h("div", { class: "card", style: { padding: "0 18px" } }, props.rows));
}

// A row; `control` gets the ids of the row's label and description.
export function SettingsRow(props: { label: string; description?: Child; control?: (ids: RowIds) => Child; last?: boolean; below?: Child; fieldId?: string }): HTMLElement {
  const base = `set-${++nextId}`;
  const ids: RowIds = { labelId: `${base}-label`, descId: props.description ? `${base}-desc` : null };
  return h("div", { class: "settings-row", style: { padding: "14px 0", borderBottom: props.last ? "none" : "1px solid var(--bd2)" } },
    h("div", { style: { display: "flex", alignItems: "center", gap: 16 } },
      h("div", { class: "grow" },
        h(props.fieldId ? "label" : "div", { id: ids.labelId, for: props.fieldId, class: "settings-label", style: { fontSize: 13, color: "var(--t1)", display: "block" } }, props.label),
        props.description ? h("div", { id: ids.descId!, class: "settings-desc", style: { fontSize: 11, color: "var(--t3)", marginTop: 2, lineHeight: 1.45 } }, props.description) : null),
      props.control ? h("div", { style: { flexShrink: 0 } }, props.control(ids)) : null),
    props.below ?? null);
}

export function ToggleSwitch(props: { checked: boolean; onChange: (next: boolean) => void; label?: string; ids?: RowIds }): HTMLButtonElement & { set(checked: boolean): void } {
  let checked = props.checked;
  const knob = h("span", { "aria-hidden": "true", style: { position: "absolute", top: 3, left: 3, width: 17, height: 17, borderRadius: "50%", background: "#fff",
    boxShadow: "0 1px 3px rgba(0,0,0,0.2)", transition: "transform .18s cubic-bezier(.2,0,0,1)" } });
  const button = h("button", {
    type: "button", role: "switch", class: "toggle-switch",
    "aria-label": props.label,
    "aria-labelledby": props.label ? undefined : props.ids ? [props.ids.labelId, props.ids.descId].filter(Boolean).join(" ") : undefined,
    style: { position: "relative", width: 40, height: 23, borderRadius: 99, flexShrink: 0, transition: "background .18s" },
    onClick: () => props.onChange(!checked),
  }, knob);
  const set = (next: boolean) => {
    checked = next;
    button.setAttribute("aria-checked", String(next));
    button.style.background = next ? "var(--acc)" : "var(--b4)";
    knob.style.transform = next ? "translateX(17px)" : "none";
  };
  set(checked);
  return Object.assign(button, { set });
}

export interface SelectOption {
  value: string;
  label: string;
}

const CHEVRON = ["M6 9l6 6 6-6"];
const CHECK = ["M5 12l5 5 9-10"];

// A button showing the chosen option (or the raw value); its list opens in the
// top layer below it and works from the keyboard as a list box.
export function SettingsSelect(scope: Scope, props: { value: string; options: SelectOption[]; onChange: (value: string) => void; width?: number; ids?: RowIds; label?: string }): HTMLButtonElement & { set(value: string): void } {
  let value = props.value;
  let open: { scope: Scope; list: HTMLElement; options: HTMLElement[]; active: number } | null = null;
  const listId = `sel-${++nextId}`;
  const text = h("span", { id: `${listId}-value`, class: "truncate grow", style: { textAlign: "left" } });
  const button = h("button", {
    type: "button", class: "settings-select", "aria-haspopup": "listbox", "aria-expanded": "false",
    "aria-label": props.label,
    "aria-labelledby": props.label ? undefined : props.ids ? `${props.ids.labelId} ${listId}-value` : undefined,
    style: { height: 34, minWidth: 120, maxWidth: 260, display: "flex", alignItems: "center", gap: 8, padding: "0 10px 0 12px", borderRadius: 10,
             border: "1px solid var(--bd)", background: "var(--b3)", fontSize: 12.5, color: "var(--t1)" },
  }, text, h("span", { "aria-hidden": "true", style: { display: "flex", color: "var(--t3)" } }, icon(CHEVRON, 14)));
  const paint = () => {
    text.textContent = props.options.find((o) => o.value === value)?.label ?? value;
  };
  const close = (refocus: boolean) => {
    if (!open) return;
    open.scope.dispose();
    open = null;
    button.setAttribute("aria-expanded", "false");
    button.removeAttribute("aria-controls");
    if (refocus) button.focus({ preventScroll: true });
  };
  const choose = (v: string) => {
    close(true);
    if (v !== value) props.onChange(v);
  };
  const mark = (i: number) => {
    if (!open) return;
    open.active = i;
    open.options.forEach((o, j) => o.classList.toggle("active", j === i));
    const el = open.options[i];
    if (el) {
      open.list.setAttribute("aria-activedescendant", el.id);
      el.scrollIntoView?.({ block: "nearest" });
    }
  };
  const show = () => {
    const own = scope.child();
    const ui = useUiStore.getState();
    holdOverlay(own, ui.pushOverlay, ui.popOverlay);
    const r = button.getBoundingClientRect();
    const options = props.options.map((o, i) => h("li", {
      id: `${listId}-${i}`, role: "option", "aria-selected": String(o.value === value), class: "select-option",
      style: { display: "flex", alignItems: "center", gap: 8, padding: "7px 12px", fontSize: 12.5, cursor: "pointer", color: "var(--t1)" },
      onMousedown: (e: MouseEvent) => {
        e.preventDefault();
        choose(o.value);
      },
      onMouseenter: () => mark(i),
    }, h("span", { class: "grow" }, o.label), o.value === value ? h("span", { style: { color: "var(--acc)", display: "flex" } }, icon(CHECK, 14, 2)) : null));
    const list = h("ul", {
      id: listId, role: "listbox", tabindex: "-1", class: "select-list",
      "aria-labelledby": props.ids ? props.ids.labelId : undefined, "aria-label": props.ids ? undefined : props.label,
      style: { position: "fixed", left: r.left, top: r.bottom + 4, width: Math.max(r.width, props.width ?? 180), maxHeight: 280, overflowY: "auto", zIndex: 500,
               padding: "4px 0", background: "var(--b2)", border: "1px solid var(--bd)", borderRadius: 12, boxShadow: "0 8px 24px rgba(0,0,0,0.12)", outline: "none" },
      onKeydown: (e: KeyboardEvent) => {
        if (!open) return;
        const n = options.length;
        if (e.key === "ArrowDown") mark(Math.min(n - 1, open.active + 1));
        else if (e.key === "ArrowUp") mark(Math.max(0, open.active - 1));
        else if (e.key === "Home") mark(0);
        else if (e.key === "End") mark(n - 1);
        else if (e.key === "Enter" || e.key === " ") {
          if (open.active >= 0) choose(props.options[open.active].value);
        } else if (e.key === "Escape") close(true);
        else if (e.key === "Tab") return close(false);
        else return;
        e.preventDefault();
        e.stopPropagation();
      },
    }, options);
    document.body.appendChild(list);
    own.add(() => list.remove());
    open = { scope: own, list, options, active: -1 };
    button.setAttribute("aria-expanded", "true");
    button.setAttribute("aria-controls", listId);
    mark(Math.max(0, props.options.findIndex((o) => o.value === value)));
    own.on(window, "mousedown", (e: MouseEvent) => {
      const t = e.target as Node | null;
      if (t && (list.contains(t) || button.contains(t))) return;
      close(false);
    }, true);
    list.focus({ preventScroll: true });
  };
  button.addEventListener("click", () => (open ? close(true) : show()));
  button.addEventListener("keydown", (e) => {
    if (!open && (e.key === "ArrowDown" || e.key === "ArrowUp")) {
      e.preventDefault();
      show();
    }
  });
  scope.add(() => close(false));
  paint();
  return Object.assign(button, {
    set(v: string) {
      value = v;
      paint();
    },
  });
}
