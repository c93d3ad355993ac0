// The research page ("tolvar://research"): the projects at the left; the
// selected project as a timeline of browsing sessions, its clippings or a graph
// of the domains visited; search, export to Markdown, activation and deletion.
import { inShell, researchCommands, type Project } from "../../commands";
import { useBrowserStore } from "../../state/browser";
import { useResearchStore } from "../../state/research";
import { ACCENTS } from "../../state/ui";
import { h, icon, s, watch, type Scope } from "../dom";
import { enter } from "../motion";
import { showToast } from "../toast";
import { Favicon, fadeUp, PillButton } from "./common";
import { InfoPopover } from "./infoPopover";

export const PROJECT_COLORS: Record<string, string> = {
  indigo: "#5b5bf6", sky: "#0891b2", emerald: "#059669", rose: "#e11d48", amber: "#d97706", violet: "#7c3aed",
};
export const SESSION_GAP_MS = 1_800_000;
export const RESEARCH_INFO =
  "Set a project active and every page you visit is captured into it. Select text on any page to clip the exact passage. When you are done, export the whole project as clean Markdown. All of it stays on your device.";

export interface ResearchPage {
  id: number;
  url: string;
  title: string;
  domain: string | null;
  favicon: string | null;
  firstVisited: number;
  lastVisited: number;
  visitCount: number;
  dwellMs: number;
}
export interface Clipping {
  id: string;
  pageUrl: string;
  pageTitle: string;
  text: string;
  note: string;
  createdAt: number;
}
interface ProjectData {
  pages: ResearchPage[];
  clippings: Clipping[];
}
export interface Session {
  start: number;
  end: number;
  pages: ResearchPage[];
}

const colourOf = (name: string | null | undefined) => PROJECT_COLORS[name ?? ""] ?? PROJECT_COLORS.indigo;

// Pages at most 30 minutes after the session's last page join it; newest session first.
export function groupIntoSessions(pages: ResearchPage[]): Session[] {
  const sorted = [...pages].sort((a, b) => a.lastVisited - b.lastVisited);
  const sessions: Session[] = [];
  for (const p of sorted) {
    const current = sessions.at(-1);
    if (current && p.lastVisited - current.end <= SESSION_GAP_MS) {
      current.pages.push(p);
      current.end = p.lastVisited;
    } else sessions.push({ start: p.lastVisited, end: p.lastVisited, pages: [p] });
  }
  return sessions.reverse();
}

// 59,400 ms → "59s", 59,600 ms → "1m", 90 minutes → "1h 30m".
export function formatDwell(ms: number): string {
  const sec = Math.round(ms / 1000);
  if (sec < 60) return `${sec}s`;
  const min = Math.round(sec / 60);
  if (min < 60) return `${min}m`;
  return `${Math.floor(min / 60)}h ${min % 60}m`;
}

export interface GraphNode {
  domain: string;
  count: number;
  url: string;
  x: number;
  y: number;
  r: number;
}

// The kept domains with their places and the edges between them (view box 700 × 520).
export function graphLayout(pages: ResearchPage[]): { nodes: GraphNode[]; edges: [string, string][] } {
  const byDomain = new Map<string, { count: number; url: string; last: number }>();
  for (const p of pages) {
    const d = p.domain || "unknown";
    const entry = byDomain.get(d);
    if (!entry) byDomain.set(d, { count: 1, url: p.url, last: p.lastVisited });
    else {
      entry.count++;
      if (p.lastVisited > entry.last) {
        entry.last = p.lastVisited;
        entry.url = p.url;
      }
    }
  }
  const kept = Array.from(byDomain, ([domain, v]) => ({ domain, ...v })).sort((a, b) => b.count - a.count).slice(0, 24);
  const maxCount = Math.max(1, ...kept.map((k) => k.count));
  const M = kept.length - 1;
  const nodes = kept.map((k, i): GraphNode => {
    if (i === 0) return { domain: k.domain, count: k.count, url: k.url, x: 350, y: 260, r: 26 };
    const angle = ((i - 1) / M) * 2 * Math.PI - Math.PI / 2;
    return { domain: k.domain, count: k.count, url: k.url, x: 350 + 190 * Math.cos(angle), y: 260 + 190 * Math.sin(angle), r: 8 + (k.count / maxCount) * 14 };
  });
  const keptSet = new Set(nodes.map((n) => n.domain));
  const edges: [string, string][] = [];
  const seen = new Set<string>();
  const ordered = [...pages].sort((a, b) => a.lastVisited - b.lastVisited);
  for (let i = 1; i < ordered.length; i++) {
    const a = ordered[i - 1].domain;
    const b = ordered[i].domain;
    if (!a || !b || a === b || !keptSet.has(a) || !keptSet.has(b)) continue;
    const key = a < b ? `${a}\n${b}` : `${b}\n${a}`;
    if (seen.has(key)) continue;
    seen.add(key);
    edges.push([a, b]);
  }
  return { nodes, edges };
}

const shortDomain = (d: string) => d.replace(/^www\./, "").slice(0, 22);

export function ResearchGraph(props: { pages: ResearchPage[]; colour: string; onOpen: (url: string) => void }): Element {
  if (props.pages.length === 0)
    return h("div", { class: "card empty-card" }, "The graph fills in as you capture pages. Domains you visit become nodes, linked in the order you moved between them.");
  const { nodes, edges } = graphLayout(props.pages);
  const at = new Map(nodes.map((n) => [n.domain, n]));
  const fill = colourOf(props.colour);
  return h("div", { class: "card", style: { padding: 12 } }, s("svg", { viewBox: "0 0 700 520", width: "100%", class: "research-graph", role: "group", "aria-label": "Domain graph" },
    edges.map(([a, b]) => s("line", { x1: at.get(a)!.x.toFixed(2), y1: at.get(a)!.y.toFixed(2), x2: at.get(b)!.x.toFixed(2), y2: at.get(b)!.y.toFixed(2), stroke: "var(--bd)", "stroke-width": 1.5, class: "graph-edge" })),
    nodes.map((n) => {
      const name = `${n.domain}: ${n.count} ${n.count === 1 ? "page" : "pages"}`;
      const g = s("g", { class: "graph-node", role: "button", tabindex: "0", "aria-label": name, "data-domain": n.domain, style: "cursor:pointer" },
        s("title", null, name),
        s("circle", { cx: n.x.toFixed(2), cy: n.y.toFixed(2), r: n.r.toFixed(2), fill, "fill-opacity": 0.85 }),
        s("text", { x: n.x.toFixed(2), y: (n.y + n.r + 13).toFixed(2), "text-anchor": "middle", "font-size": 11, "font-family": "var(--font-mono)", fill: "var(--t2)" }, shortDomain(n.domain)));
      g.addEventListener("click", () => props.onOpen(n.url));
      g.addEventListener("keydown", (e) => {
        if ((e as KeyboardEvent).key === "Enter" || (e as KeyboardEvent).key === " ") {
          e.preventDefault();
          props.onOpen(n.url);
        }
      });
      return g;
    })));
}

// A session's start: the locale's short weekday, short month, day, two-digit hour and minute.
export const sessionHeading = (ms: number) =>
  new Date(ms).toLocaleString(undefined, { weekday: "short", month: "short", day: "numeric", hour: "2-digit", minute: "2-digit" });

const PLUS = ["M12 5v14", "M5 12h14"];
const X = ["M6 6l12 12", "M18 6L6 18"];

export function ResearchProjectsPage(scope: Scope): HTMLElement {
  const store = () => useResearchStore.getState();
  let selected: string | null = null;
  let data: ProjectData = { pages: [], clippings: [] };
  let query = "";
  let creating = false;
  let newName = "";
  let newColour = "indigo";
  let view: "timeline" | "clippings" | "graph" = "timeline";
  const open = (url: string) => useBrowserStore.getState().openTab({ url, activate: true });

  // project data: 150 ms after the last change of selection, search or list
  let timer: ReturnType<typeof setTimeout> | null = null;
  scope.add(() => timer !== null && clearTimeout(timer));
  const fetchData = () => {
    if (!selected || !inShell()) return;
    const id = selected;
    researchCommands.projectData(id, query === "" ? null : query).then((d) => {
      if (!scope.alive || selected !== id || !d || typeof d !== "object") return;
      const r = d as Partial<ProjectData>;
      data = { pages: Array.isArray(r.pages) ? r.pages : [], clippings: Array.isArray(r.clippings) ? r.clippings : [] };
      drawMain();
    }, () => undefined);
  };
  const reload = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    if (!selected || !inShell()) {
      data = { pages: [], clippings: [] };
      return;
    }
    timer = setTimeout(() => {
      timer = null;
      fetchData();
    }, 150);
  };

  const list = h("ul", { class: "project-list", style: { display: "flex", flexDirection: "column", gap: 2 } });
  const below = h("div", { style: { marginTop: 8 } });
  const main = h("div", { class: "research-main", style: { flex: 1, minWidth: 0, overflowY: "auto", padding: 32 } });

  const project = (): Project | undefined => store().projects.find((p) => p.id === selected);

  const create = async () => {
    const name = newName.trim();
    if (!name) {
      creating = false;
      return drawSide();
    }
    try {
      const id = await store().createProject(name, newColour);
      if (!scope.alive) return;
      selected = id;
      store().setActive(id);
      newName = "";
      creating = false;
      drawSide();
      reload();
      drawMain();
    } catch {
      // the form stays open with its text
    }
  };
  const exportProject = async () => {
    const p = project();
    if (!p) return;
    try {
      const text = await researchCommands.exportMarkdown(p.id);
      await navigator.clipboard.writeText(text);
      showToast("Project Markdown copied to clipboard", "success");
    } catch {
      showToast("Export failed", "error");
    }
  };
  const remove = (p: Project) => {
    if (!window.confirm(`Delete "${p.name}" and all its captured pages and clippings?`)) return;
    void store().deleteProject(p.id).catch(() => undefined);
  };

  const createForm = () => {
    const field = h("input", { type: "text", placeholder: "Project name", "aria-label": "Project name", value: newName, style: { width: "100%", padding: "6px 10px" },
      onInput: (e: Event) => (newName = (e.currentTarget as HTMLInputElement).value),
      onKeydown: (e: KeyboardEvent) => {
        if (e.key === "Enter") {
          e.preventDefault();
          void create();
        } else if (e.key === "Escape") {
          e.preventDefault();
          creating = false;
          drawSide();
        }
      } });
    queueMicrotask(() => field.isConnected && field.focus());
    return h("div", { class: "create-form", style: { display: "flex", flexDirection: "column", gap: 8, padding: 8 } },
      field,
      h("div", { style: { display: "flex", gap: 6 } }, ACCENTS.map((c) => h("button", {
        type: "button", "aria-label": c, "aria-pressed": String(c === newColour), title: c,
        style: { width: 20, height: 20, borderRadius: "50%", background: PROJECT_COLORS[c], outline: c === newColour ? "2px solid var(--t1)" : "none", outlineOffset: 2 },
        onClick: () => {
          newColour = c;
          drawSide();
        } }))),
      PillButton("Create", () => void create(), "accent"));
  };
  const openForm = () => {
    creating = true;
    drawSide();
    drawMain();
  };

  const drawSide = () => {
    const active = store().activeProjectId;
    list.replaceChildren(...store().projects.map((p) => h("li", null, h("button", {
      type: "button", class: "project-btn", "data-id": p.id, "aria-current": p.id === selected ? "true" : undefined,
      style: { width: "100%", display: "flex", alignItems: "center", gap: 10, padding: "8px 10px", borderRadius: 10, textAlign: "left", background: p.id === selected ? "var(--b3)" : "transparent" },
      onClick: () => {
        if (selected === p.id) return;
        selected = p.id;
        drawSide();
        reload();
        drawMain();
      } },
      h("span", { "aria-hidden": "true", style: { width: 10, height: 10, borderRadius: "50%", background: colourOf(p.color), flexShrink: 0 } }),
      h("span", { class: "grow", style: { display: "flex", flexDirection: "column" } },
        h("span", { class: "truncate", style: { fontSize: 13, color: "var(--t1)" } }, p.name),
        h("span", { class: "muted-line" }, `${p.pageCount} pages · ${p.clipCount} clips`)),
      p.id === active ? h("span", { title: "Capturing", role: "img", "aria-label": "Capturing", style: { width: 6, height: 6, borderRadius: "50%", background: "var(--green)", flexShrink: 0 } }) : null))));
    below.replaceChildren(creating ? createForm() : h("button", { type: "button", class: "new-project", style: { display: "flex", alignItems: "center", gap: 6, fontSize: 12.5, color: "var(--t2)", padding: "6px 10px" }, onClick: openForm },
      icon(PLUS, 14), "New project"));
  };

  const searchField = h("input", { type: "search", placeholder: "Search this project", "aria-label": "Search this project", class: "grow", style: { padding: "6px 12px", userSelect: "text" },
    onInput: (e: Event) => {
      query = (e.currentTarget as HTMLInputElement).value;
      reload();
    } });
  let shownProject: string | null = null;
  let parts: { header: HTMLElement; chips: HTMLElement; area: HTMLElement } | null = null;
  const drawMain = () => {
    const p = project();
    if (!p) {
      shownProject = null;
      main.replaceChildren(h("div", { class: "research-intro", style: { maxWidth: 520, margin: "80px auto", textAlign: "center", display: "flex", flexDirection: "column", gap: 14, alignItems: "center" } },
        h("h1", { class: "font-display", style: { fontSize: 26, display: "flex", alignItems: "center", gap: 10 } }, "Research that remembers",
          InfoPopover(scope, { title: "Research projects", text: RESEARCH_INFO })),
        h("p", { style: { fontSize: 13.5, color: "var(--t2)", lineHeight: 1.6 } },
          "Create a project, set it active, and Tolvar quietly captures the pages you visit into a timeline you can revisit, clip quotes from, and export. Everything stays on this device."),
        PillButton(store().projects.length ? "New project" : "Create your first project", openForm, "accent")));
      return;
    }
    const isActive = store().activeProjectId === p.id;
    const header = h("div", { style: { display: "flex", alignItems: "flex-end", gap: 12 } },
      h("div", { style: { minWidth: 0, flex: 1 } },
        h("h1", { class: "font-display truncate", style: { fontSize: 26 } }, p.name),
        h("div", { class: "muted-line" }, `${p.pageCount} pages · ${p.clipCount} clippings`)),
      isActive ? PillButton("Stop capturing", () => store().setActive(null), "green") : PillButton("Set active", () => store().setActive(p.id), "accent"),
      PillButton("Export", () => void exportProject(), "plain"),
      PillButton("Delete", () => remove(p), "red"));
    const chips = (["timeline", "clippings", "graph"] as const).map((v) => h("button", { type: "button", class: `chip${v === view ? " on" : ""}`, "aria-pressed": String(v === view), onClick: () => {
      view = v;
      drawMain();
    } }, v[0].toUpperCase() + v.slice(1)));
    const content = viewContent(p, isActive);
    if (shownProject === p.id && parts) {
      // same project: the column stays (and the search field keeps its focus); its parts are redrawn
      parts.header.replaceChildren(header);
      parts.chips.replaceChildren(...chips);
      parts.area.replaceChildren(content);
      return;
    }
    parts = {
      header: h("div", null, header),
      chips: h("div", { style: { display: "flex", gap: 6 } }, chips),
      area: h("div", { class: "research-view" }, content),
    };
    const column = h("div", { style: { maxWidth: 896, margin: "0 auto", display: "flex", flexDirection: "column", gap: 16 } },
      parts.header, h("div", { style: { display: "flex", gap: 10, alignItems: "center" } }, parts.chips, searchField), parts.area);
    main.replaceChildren(column);
    Array.from(column.children).forEach((el, i) => enter(el, { ...fadeUp, delay: i * 0.05 }));
    shownProject = p.id;
  };

  const viewContent = (p: Project, isActive: boolean): Node => {
    if (view === "graph") return ResearchGraph({ pages: data.pages, colour: p.color, onOpen: open });
    if (view === "clippings") {
      if (data.clippings.length === 0)
        return h("div", { class: "card empty-card" }, "Select text on any page and use the clip button in the toolbar to save quotes here with their source.");
      return h("ul", { style: { display: "flex", flexDirection: "column", gap: 10 } }, data.clippings.map((c) => h("li", { class: "card hover-host clipping", style: { padding: "14px 16px", display: "flex", gap: 10 } },
        h("div", { class: "grow" },
          h("p", { style: { fontSize: 15, lineHeight: 1.55, color: "var(--t1)" } }, `“${c.text}”`),
          h("button", { type: "button", style: { fontSize: 12, color: "var(--acc)", marginTop: 6 }, onClick: () => open(c.pageUrl) }, c.pageTitle || c.pageUrl)),
        h("button", { type: "button", class: "row-x hover-only", "aria-label": "Delete clipping", title: "Delete clipping", onClick: () => {
          researchCommands.deleteClipping(c.id).then(() => store().load()).then(() => scope.alive && fetchData(), () => undefined);
        } }, icon(X, 13)))));
    }
    const sessions = groupIntoSessions(data.pages);
    if (sessions.length === 0)
      return h("div", { class: "card empty-card" }, isActive ? "Browse some pages and they will appear here." : "Set this project active, then browse. Pages you visit are captured here.");
    return h("div", { class: "timeline", style: { display: "flex", flexDirection: "column", gap: 16 } }, sessions.map((sess) => h("section", { class: "session" },
      h("h2", { class: "session-heading", style: { fontSize: 12, fontWeight: 500, color: "var(--t3)", marginBottom: 6 } }, `${sessionHeading(sess.start)} · ${sess.pages.length} pages`),
      h("ul", { class: "card", style: { overflow: "hidden", borderLeft: `2px solid ${colourOf(p.color)}` } }, sess.pages.map((pg) => h("li", { class: "page-row research-page-row", onClick: () => open(pg.url) },
        Favicon(pg.favicon),
        h("button", { type: "button", class: "truncate", style: { maxWidth: "45%", textAlign: "left", fontSize: 13, color: "var(--t1)" } }, pg.title || pg.url),
        h("span", { class: "muted-line truncate grow" }, pg.domain ?? ""),
        pg.dwellMs > 0 ? h("span", { class: "dwell", style: { fontSize: 11, fontFamily: "var(--font-mono)", color: "var(--t3)" } }, formatDwell(pg.dwellMs)) : null,
        h("button", { type: "button", class: "row-x hover-only", "aria-label": "Remove page", title: "Remove page", onClick: (e: Event) => {
          e.stopPropagation();
          researchCommands.deletePage(pg.id).then(() => scope.alive && fetchData(), () => undefined);
        } }, icon(X, 13))))))));
  };

  watch(scope, useResearchStore, (st) => st.projects, (projects) => {
    if (selected && !projects.some((p) => p.id === selected)) selected = null;
    const active = store().activeProjectId;
    if (!selected && projects.length) selected = active && projects.some((p) => p.id === active) ? active : projects[0].id;
    drawSide();
    reload();
    drawMain();
  });
  scope.add(useResearchStore.subscribeSelector((st) => st.activeProjectId, () => {
    drawSide();
    drawMain();
  }));
  if (!store().loaded) void store().load();

  return h("div", { class: "research-page", role: "region", "aria-label": "Research", style: { display: "flex", height: "100%", background: "var(--b0)" } },
    h("nav", { "aria-label": "Projects", style: { width: 240, flexShrink: 0, background: "var(--b1)", borderRight: "1px solid var(--bd)", padding: "24px 12px", overflowY: "auto" } },
      h("div", { class: "upper int-label", style: { padding: "0 10px" } }, "Tolvar Research"),
      h("h2", { class: "font-display", style: { fontSize: 20, padding: "0 10px", marginBottom: 12 } }, "Projects"),
      list, below),
    main);
}
