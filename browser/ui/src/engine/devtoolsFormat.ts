// Formatting rules of the engine developer tools: node labels, box numbers,
// the order of computed style entries, network sizes, names and colours.

export type Rect4 = [number, number, number, number];

export interface InspectNode {
  id: number;
  parent: number | null;
  tag: string;
  children: number[];
  text?: string;
  attrs?: Record<string, string>;
  box?: { content: Rect4; padding: Rect4; border: Rect4; margin: Rect4 };
  style?: Record<string, string>;
}

export interface NetworkEntry {
  method: string;
  url: string;
  status: number;
  bytes: number;
  type: string;
  ms: number;
  cached: boolean;
  error: string | null;
}

export interface ConsoleLine {
  level: string;
  text: string;
}

export interface DevtoolsState {
  console: ConsoleLine[];
  network: NetworkEntry[];
  summary: { requests: number; bytes: number; ms: number; cached: number; dropped: number };
}

export function nodeLabel(node: Pick<InspectNode, "tag" | "text" | "attrs">): string {
  if (node.tag === "#text") return node.text ? `"${[...node.text].slice(0, 60).join("")}"` : "#text";
  let label = node.tag;
  const id = node.attrs?.id;
  if (id) label += `#${id}`;
  const cls = node.attrs?.class?.trim();
  if (cls) label += `.${cls.split(/\s+/).join(".")}`;
  return label;
}

export const formatBoxNumber = (n: number): string => (Number.isInteger(n) ? String(n) : n.toFixed(2));
export const formatBoxSize = (r: Rect4): string => `${formatBoxNumber(r[2])} x ${formatBoxNumber(r[3])}`;

const STYLE_ORDER = ["display", "position", "width", "height", "margin", "padding", "border", "font-size", "font-family", "line-height", "color", "background-color"];

export function styleOrderRank(name: string): number {
  const exact = STYLE_ORDER.indexOf(name);
  if (exact >= 0) return exact;
  const prefix = STYLE_ORDER.findIndex((p) => name.startsWith(`${p}-`));
  return prefix >= 0 ? prefix + 0.5 : 1000;
}

export const sortedStyle = (style: Record<string, string> | undefined): [string, string][] =>
  Object.entries(style ?? {}).sort(([a], [b]) => styleOrderRank(a) - styleOrderRank(b) || (a < b ? -1 : a > b ? 1 : 0));

export function formatNetworkBytes(n: number): string {
  if (n < 1024) return `${n} B`;
  if (n < 1048576) return `${(n / 1024).toFixed(1)} kB`;
  return `${(n / 1048576).toFixed(2)} MB`;
}

const cut = (text: string) => ([...text].length > 44 ? `${[...text].slice(0, 44).join("")}…` : text);

export function shortRequestName(url: string): string {
  let path: string;
  try {
    path = new URL(url).pathname;
  } catch {
    return cut(url);
  }
  const last = path.split("/").filter((s) => s !== "").pop();
  return cut(last ?? (path || "/"));
}

export const RED = "var(--red, #dc2626)";
export const AMBER = "var(--amber, #d97706)";

export function networkStatusColor(e: Pick<NetworkEntry, "error" | "status" | "cached">): string {
  if (e.error || e.status === 0 || e.status >= 500) return RED;
  if (e.status >= 400) return AMBER;
  if (e.cached) return "var(--t3)";
  return "var(--t1)";
}

export const CONSOLE_LEVEL_COLORS: Record<string, string> = {
  debug: "var(--t3)",
  log: "var(--t1)",
  info: "var(--t1)",
  warn: AMBER,
  error: RED,
};

// Edge widths of one layer of the box model: outer rectangle O, inner I.
export function edgeWidths(o: Rect4, i: Rect4): { top: number; right: number; bottom: number; left: number } {
  return { top: i[1] - o[1], right: o[0] + o[2] - (i[0] + i[2]), bottom: o[1] + o[3] - (i[1] + i[3]), left: i[0] - o[0] };
}

// The ids of the root and of every node down to depth 2 below it.
export function initialOpenIds(nodes: InspectNode[]): Set<number> {
  const open = new Set<number>();
  const byId = new Map(nodes.map((n) => [n.id, n]));
  const root = nodes.find((n) => n.parent === null);
  if (!root) return open;
  let level = [root];
  for (let depth = 0; depth <= 2 && level.length > 0; depth++) {
    for (const n of level) open.add(n.id);
    level = level.flatMap((n) => n.children.map((c) => byId.get(c)).filter((c): c is InspectNode => c !== undefined));
  }
  return open;
}

export const SEARCH_LIMIT = 200;

export function searchNodes(nodes: InspectNode[], filter: string): InspectNode[] {
  const q = filter.trim().toLowerCase();
  if (!q) return [];
  const out: InspectNode[] = [];
  for (const n of nodes) {
    if (nodeLabel(n).toLowerCase().includes(q)) out.push(n);
    if (out.length === SEARCH_LIMIT) break;
  }
  return out;
}

// The node's ancestors up to the root (a cycle ends the walk).
export function ancestorsOf(nodes: Map<number, InspectNode>, id: number): number[] {
  const out: number[] = [];
  const seen = new Set<number>([id]);
  let parent = nodes.get(id)?.parent ?? null;
  while (parent !== null && !seen.has(parent)) {
    out.push(parent);
    seen.add(parent);
    parent = nodes.get(parent)?.parent ?? null;
  }
  return out;
}

export function consoleShown(lines: ConsoleLine[], errorsOnly: boolean, filter: string): ConsoleLine[] {
  const q = filter.trim().toLowerCase();
  return lines.filter((l) => (!errorsOnly || l.level === "error" || l.level === "warn") && (!q || l.text.toLowerCase().includes(q)));
}

// ---- debugger ----

// The breakpoint field: digits only.
export const digitsOnly = (text: string): string => text.replace(/\D/g, "");

// Breakpoints ascending, without duplicates.
export const withBreakpoint = (list: number[], line: number): number[] => (list.includes(line) ? list : [...list, line].sort((a, b) => a - b));

export const hitsText = (hits: number): string => `${hits} breakpoint hit${hits === 1 ? "" : "s"}`;

export const timelineLabel = (k: number, line: number | null | undefined): string => `${k}·L${line ? line : "?"}`;

export interface DebuggerControl {
  enable?: boolean;
  resume?: boolean;
  pauseExceptions?: "none" | "uncaught" | "all";
  setBreakpoint?: number;
  clearBreakpoint?: number;
  clearBreakpoints?: boolean;
  interactive?: boolean;
}

// Every control call carries all seven keys; those the action does not set get their defaults.
export const controlArgs = (c: DebuggerControl): Record<string, unknown> => ({
  enable: c.enable ?? null,
  resume: c.resume ?? false,
  pauseExceptions: c.pauseExceptions ?? null,
  setBreakpoint: c.setBreakpoint ?? null,
  clearBreakpoint: c.clearBreakpoint ?? null,
  clearBreakpoints: c.clearBreakpoints ?? false,
  interactive: c.interactive ?? null,
});
