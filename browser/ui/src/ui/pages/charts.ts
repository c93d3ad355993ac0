// Shared pieces of the statistics pages: stat and chart cards, the bar chart,
// and the number and hour texts they show.
import { h, type Child } from "../dom";

// The number with the locale's digit grouping.
export function formatCount(n: number): string {
  return n.toLocaleString();
}

// 0 → "12 AM", 13 → "1 PM"; below 0 (no such hour) → "-".
export function hourLabel(hour: number): string {
  if (hour < 0) return "-";
  const twelve = hour % 12 === 0 ? 12 : hour % 12;
  return `${twelve} ${hour < 12 ? "AM" : "PM"}`;
}

export function StatCard(props: { label: string; value: Child; sub?: Child }): HTMLElement {
  return h("div", { class: "card stat-card", style: { padding: "16px 18px", minWidth: 0 } },
    h("div", { class: "upper stat-label", style: { fontSize: 11, color: "var(--t3)", letterSpacing: "0.06em" } }, props.label),
    h("div", { class: "font-display truncate stat-value", style: { fontSize: 24, color: "var(--t1)", marginTop: 6, whiteSpace: "nowrap" } }, props.value),
    props.sub !== undefined && props.sub !== null && props.sub !== false
      ? h("div", { class: "stat-sub", style: { fontSize: 11, color: "var(--t3)", marginTop: 4 } }, props.sub)
      : null);
}

export function ChartCard(props: { title: string; note?: string | null; content: Child; class?: string }): HTMLElement {
  return h("section", { class: `card chart-card${props.class ? " " + props.class : ""}`, "aria-label": props.title, style: { padding: 20, minWidth: 0 } },
    h("div", { style: { display: "flex", alignItems: "baseline", gap: 12, marginBottom: 14 } },
      h("h3", { class: "chart-title", style: { fontSize: 12, fontWeight: 500, color: "var(--t3)" } }, props.title),
      props.note ? h("span", { class: "chart-note ml-auto", style: { fontSize: 11, color: "var(--t4)" } }, props.note) : null),
    props.content);
}

// The pixel height of a bar: max(2, value ÷ scale × (height − 18)), scale = the largest value, at least 1.
export function barHeights(data: number[], height: number): number[] {
  const scale = Math.max(1, ...data);
  return data.map((v) => Math.max(2, (v / scale) * (height - 18)));
}

export function BarChart(props: { data: number[]; labels: string[]; peakIndex: number; height?: number; labelEvery?: number }): HTMLElement {
  const height = props.height ?? 120;
  const every = props.labelEvery ?? 1;
  const heights = barHeights(props.data, height);
  const bars = props.data.map((v, i) => {
    const name = `${props.labels[i] ?? ""}: ${formatCount(v)}`;
    return h("div", { class: "bar-col", style: { flex: "1 1 0", minWidth: 0, display: "flex", flexDirection: "column", justifyContent: "flex-end", height: "100%" } },
      h("div", {
        class: "bar",
        role: "img",
        "aria-label": name,
        title: name,
        style: { height: heights[i], borderRadius: 3, transition: "height 0.4s cubic-bezier(.2,0,0,1)",
                 background: i === props.peakIndex ? "var(--acc)" : "color-mix(in srgb, var(--acc) 44%, var(--b3))" },
      }),
      h("div", { class: "bar-label truncate", "aria-hidden": "true", style: { fontSize: 9, color: "var(--t4)", height: 14, lineHeight: "14px", marginTop: 4, textAlign: "center" } },
        i % every === 0 ? (props.labels[i] ?? "") : ""));
  });
  return h("div", { class: "bar-chart", style: { display: "flex", alignItems: "flex-end", gap: 3, height } }, bars);
}
