// The product's logo lockup, the accent logos and the window drag regions.
import { LOGOS } from "../logos";
import { invoke, inShell } from "../platform/shell";
import { useUiStore, type Accent } from "../state/ui";
import { h, watch, type Scope } from "./dom";

export const logoForAccent = (accent: Accent): string => LOGOS[accent] ?? LOGOS.indigo;

export const ICONS = {
  close: ["M6 6l12 12", "M18 6L6 18"],
  shield: ["M12 3l7 3v6c0 4.5-3 7.5-7 9-4-1.5-7-4.5-7-9V6z", "M9 12l2 2 4-4"],
  chart: ["M4 4v16h16", "M7 15l4-4 3 3 5-6"],
  sun: ["M12 8a4 4 0 1 0 0 8a4 4 0 1 0 0-8", "M12 2v2", "M12 20v2", "M2 12h2", "M20 12h2", "M4.9 4.9l1.4 1.4", "M17.7 17.7l1.4 1.4", "M4.9 19.1l1.4-1.4", "M17.7 6.3l1.4-1.4"],
  rewind: ["M3 12a9 9 0 1 0 3-6.7", "M3 4v5h5", "M12 7v5l3 2"],
  wrench: ["M14.7 6.3a4 4 0 0 0-5.4 5.4L3 18l3 3 6.3-6.3a4 4 0 0 0 5.4-5.4l-2.5 2.5-2.4-.6-.6-2.4z"],
  page: ["M6 3h9l4 4v14H6z", "M9 7h3", "M9 11h7", "M9 15h7"],
  power: ["M12 3v9", "M6.3 6.3a8 8 0 1 0 11.4 0"],
};

export const round2 = (n: number) => Math.round(n * 100) / 100;

// The logo image and the wordmark (and an optional tag), all sized from `size`.
export function BrandLogo(scope: Scope, props: { size?: number; tag?: string } = {}): HTMLElement {
  const size = props.size ?? 24;
  const img = h("img", { alt: "Tolvar", width: size, height: size, style: { width: size, height: size, borderRadius: round2(0.28 * size) } });
  watch(scope, useUiStore, (st) => st.accent, (accent) => (img.src = logoForAccent(accent)));
  return h(
    "span",
    { class: "brand-logo", style: { display: "inline-flex", alignItems: "center" } },
    img,
    h(
      "span",
      {
        class: "font-display brand-word",
        "aria-hidden": "true",
        style: { marginLeft: round2(size / 3.2), fontStyle: "italic", fontWeight: 600, fontSize: round2(0.72 * size), color: "var(--t1)",
                 letterSpacing: "-0.01em", lineHeight: 1 },
      },
      "olvar",
    ),
    props.tag
      ? h(
          "span",
          {
            class: "font-mono brand-tag",
            style: { textTransform: "uppercase", fontWeight: 500, fontSize: round2(Math.max(9, 0.36 * size)), color: "var(--t4)",
                     letterSpacing: "0.1em", whiteSpace: "nowrap", marginLeft: round2(0.2 * size), paddingLeft: round2(0.42 * size),
                     borderLeft: "1px solid var(--bd)" },
          },
          props.tag,
        )
      : null,
  );
}

const NO_DRAG = "button, a, input, select, textarea, [role=tab], [role=separator], [data-no-drag]";

// The webview ignores the CSS app region, so a primary press on a drag region
// (not on a control inside it) asks the shell to move the window.
export function installDragRegions(): void {
  window.addEventListener("mousedown", (e) => {
    if (e.button !== 0 || !inShell()) return;
    const target = e.target as Element | null;
    if (!target || typeof target.closest !== "function") return;
    if (target.closest(NO_DRAG) || !target.closest("[data-drag-region]")) return;
    invoke("plugin:window|start_dragging").catch(() => undefined);
  });
}
