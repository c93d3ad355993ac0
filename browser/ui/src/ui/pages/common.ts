// What the internal pages share: the scrolling page with its centred column,
// the staggered entrance of its sections, the header with the small brand
// label, favicons, and the locale's short dates.
import { h, type Child } from "../dom";
import { pageStagger } from "../entrance";

export { fadeUp, pageStagger } from "../entrance";

// A page that scrolls vertically with a centred column; `width` names the
// column's widths class in pages.css.
export function PageFrame(props: { label: string; width: "w768" | "w896" | "w1280" | "narrow"; class?: string; pad?: "normal" | "ask" }, ...sections: Child[]): HTMLElement {
  const column = h("div", { class: `int-col ${props.width}` }, sections);
  const page = h("div", { class: `int-page${props.pad === "ask" ? " pad-ask" : ""}${props.class ? " " + props.class : ""}`, role: "region", "aria-label": props.label }, column);
  pageStagger(Array.from(column.children));
  return page;
}

// The page header: "Tolvar Browser" above the title (and its extras), actions at the right.
export function PageHeader(title: Child, actions?: Child, label = "Tolvar Browser"): HTMLElement {
  return h("header", { class: "int-header" },
    h("div", { style: { minWidth: 0 } },
      h("div", { class: "upper int-label" }, label),
      h("h1", { class: "font-display int-title" }, title)),
    actions ? h("div", { class: "ml-auto", style: { display: "flex", gap: 8, alignItems: "center" } }, actions) : null);
}

// A 16 px favicon hidden when it fails to load, or a square in `--b3` when there is none.
export function Favicon(src: string | null | undefined, size = 16, keepPlace = false): HTMLElement {
  if (!src) return h("span", { class: "favicon-none", "aria-hidden": "true", style: { width: size, height: size, borderRadius: 4, background: "var(--b3)", flexShrink: 0, display: "inline-block" } });
  return h("img", {
    src, alt: "", width: size, height: size, class: "favicon", style: { width: size, height: size, borderRadius: 3, flexShrink: 0, objectFit: "contain" },
    onError: (e: Event) => {
      const img = e.currentTarget as HTMLElement;
      if (keepPlace) img.style.visibility = "hidden";
      else img.style.display = "none";
    },
  });
}

// The locale's short month name and day of the month ("Jan 6").
export const shortDate = (ms: number) => new Date(ms).toLocaleDateString(undefined, { month: "short", day: "numeric" });
// The locale's short month name, day and year ("Jan 6, 2025").
export const shortDateYear = (ms: number) => new Date(ms).toLocaleDateString(undefined, { month: "short", day: "numeric", year: "numeric" });

// The locale's short month name and year ("Jan 2025").
export const monthYear = (ms: number) => new Date(ms).toLocaleDateString(undefined, { month: "short", year: "numeric" });

// A pill button of the pages ("New folder", "Clear list", ...).
export function PillButton(text: Child, onClick: (e: MouseEvent) => void, tone: "accent" | "plain" | "red" | "green" = "plain", extra: Record<string, unknown> = {}): HTMLButtonElement {
  return h("button", { type: "button", class: `pill-btn tone-${tone}`, onClick, ...extra }, text);
}
