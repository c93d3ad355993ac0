// The developer tools panel over the engine's interactive page session: the
// DOM tree with box model, attributes and computed style (elements), the
// page's console with an evaluation prompt, the network log, and the script
// debugger. Everything is read from the engine by polling.
import { invoke } from "../platform/shell";
import { h, type Scope } from "../ui/dom";
import { DebuggerTab } from "./debugger";
import {
  ancestorsOf, consoleShown, CONSOLE_LEVEL_COLORS, edgeWidths, formatBoxNumber, formatBoxSize, formatNetworkBytes, initialOpenIds,
  networkStatusColor, nodeLabel, RED, searchNodes, shortRequestName, sortedStyle,
  type DevtoolsState, type InspectNode, type Rect4,
} from "./devtoolsFormat";
import { errorText, invokeJson } from "./frames";

export type PanelTab = "elements" | "console" | "network" | "debugger";
// How each tab's content is laid out while it is shown.
const SHOWN_AS: Record<PanelTab, string> = { elements: "grid", console: "block", network: "block", debugger: "flex" };
const TABS: PanelTab[] = ["elements", "console", "network", "debugger"];
const POLL_MS = 500;
const MONO = "'JetBrains Mono', monospace";
const PLACEHOLDERS: Record<PanelTab, string> = {
  elements: "Find by tag, id or class",
  console: "Filter output",
  network: "Filter by url",
  debugger: "Filter by url",
};

export interface DevToolsProps {
  onHighlight: (rect: Rect4 | null) => void;
  refreshKey: number;
  onReplay?: () => void;
}

export interface DevToolsPanel {
  el: HTMLElement;
  setRefreshKey(key: number): void;
}


const LAYERS: [string, string, number, number][] = [
  // name, colour, outer rectangle index, inner rectangle index into [margin, border, padding, content]
  ["margin", "rgba(246,178,107,0.35)", 0, 1],
  ["border", "rgba(253,216,53,0.35)", 1, 2],
  ["padding", "rgba(147,196,125,0.35)", 2, 3],
];

export function BoxModelDiagram(box: NonNullable<InspectNode["box"]>): HTMLElement {
  const rects = [box.margin, box.border, box.padding, box.content];
  const edge = (text: string, pos: Record<string, string | number>) =>
    h("span", { style: { position: "absolute", fontSize: 9, fontFamily: MONO, color: "var(--t2)", ...pos } }, text);
  let inner: HTMLElement = h("div", {
    class: "box-content",
    style: { background: "rgba(111,168,220,0.35)", padding: "6px 10px", textAlign: "center", fontSize: 11, fontFamily: MONO },
  }, formatBoxSize(box.content));
  for (let i = LAYERS.length - 1; i >= 0; i--) {
    const [name, colour, o, n] = LAYERS[i];
    const w = edgeWidths(rects[o], rects[n]);
    inner = h(
      "div",
      { class: `box-${name}`, style: { position: "relative", background: colour, padding: "14px 26px", border: "1px dashed rgba(0,0,0,0.15)" } },
      h("span", { style: { position: "absolute", left: 4, top: 1, fontSize: 9, color: "var(--t3)" } }, name),
      edge(formatBoxNumber(w.top), { top: 1, left: "50%", transform: "translateX(-50%)" }),
      edge(formatBoxNumber(w.right), { right: 4, top: "50%", transform: "translateY(-50%)" }),
      edge(formatBoxNumber(w.bottom), { bottom: 1, left: "50%", transform: "translateX(-50%)" }),
      edge(formatBoxNumber(w.left), { left: 4, top: "50%", transform: "translateY(-50%)" }),
      inner,
    );
  }
  return h("div", { class: "box-model", style: { display: "inline-block", minWidth: 240 } }, inner);
}

export function EngineDevToolsPanel(scope: Scope, props: DevToolsProps): DevToolsPanel {
  let tab: PanelTab = "elements";
  let snapshot: { nodes: InspectNode[] } | null = null;
  let byId = new Map<number, InspectNode>();
  let inspectError: string | null = null;
  let inspecting = false;
  let selectedId: number | null = null;
  let hoverId: number | null = null;
  let openIds = new Set<number>();
  let filter = "";
  let devtoolsState: DevtoolsState | null = null;
  let errorsOnly = false;
  const evalHistory: { input: string; output: string; error: boolean }[] = [];
  let refreshKey = props.refreshKey;
  let hits = 0;
  let lastHighlight: string | undefined;

  // ---- header ----
  const tabButtons = TABS.map((name) =>
    h("button", {
      type: "button",
      role: "tab",
      id: `devtools-tab-${name}`,
      "aria-controls": "devtools-tabpanel",
      "data-tab": name,
      style: { fontFamily: MONO, fontSize: 11, textTransform: "uppercase", padding: "4px 9px", borderRadius: 6, border: "none" },
      onClick: () => switchTo(name),
      onKeydown: (e: KeyboardEvent) => {
        const step = e.key === "ArrowRight" ? 1 : e.key === "ArrowLeft" ? -1 : 0;
        if (!step) return;
        e.preventDefault();
        const next = TABS[(TABS.indexOf(name) + step + TABS.length) % TABS.length];
        switchTo(next);
        tabButtons[TABS.indexOf(next)].focus();
      },
    }),
  );
  const status = h("span", { class: "devtools-status", style: { fontSize: 12, color: "var(--t3)" } });
  const filterField = h("input", {
    type: "text",
    class: "devtools-filter",
    style: { width: 200, marginLeft: "auto", padding: "4px 8px", borderRadius: 6, border: "1px solid var(--bd)", background: "var(--b0)", color: "var(--t1)", fontSize: 12 },
  });
  filterField.addEventListener("input", () => {
    filter = filterField.value;
    drawContent();
  });
  const errorsButton = h("button", {
    type: "button",
    title: "Show only warnings and errors",
    style: { padding: "4px 9px", borderRadius: 6, border: "1px solid var(--bd)", fontSize: 12 },
    onClick: () => {
      errorsOnly = !errorsOnly;
      drawHeader();
      drawContent();
    },
  }, "Errors only");
  const actionButton = h("button", {
    type: "button",
    class: "devtools-action",
    style: { padding: "4px 9px", borderRadius: 6, border: "1px solid var(--bd)", fontSize: 12, background: "var(--b2)", color: "var(--t1)" },
    onClick: () => {
      if (tab === "elements") void inspect();
      else invoke("engine_session_devtools_record", { on: true, clear: true }).catch(() => undefined);
    },
  });
  const header = h("div", { class: "devtools-header", style: { display: "flex", alignItems: "center", gap: 6, padding: "8px 10px", borderBottom: "1px solid var(--bd)", flexWrap: "wrap" } },
    h("div", { role: "tablist", "aria-label": "Developer tools", style: { display: "flex", gap: 4 } }, tabButtons), status, filterField, errorsButton, actionButton);
  const errorLine = h("div", { class: "devtools-error", role: "alert", style: { color: RED, fontSize: 12, padding: "4px 10px" } });

  // ---- tab bodies ----
  const elementsBody = h("div", { class: "devtools-elements", style: { gap: 8, padding: 8 } });
  const consoleList = h("div");
  const evalField = h("input", {
    type: "text",
    "aria-label": "Evaluate JavaScript in the page",
    placeholder: "Evaluate JavaScript in the page — e.g. document.title",
    style: { flex: "1 1 auto", border: "none", background: "transparent", color: "var(--t1)", fontFamily: MONO, fontSize: 12, outline: "none" },
  });
  evalField.addEventListener("keydown", (e) => {
    if (e.key === "Enter") void evaluate();
  });
  const consoleBody = h("div", { class: "devtools-console", tabindex: "0", role: "region", "aria-label": "Page console", style: { maxHeight: "44vh", overflowY: "auto", fontFamily: MONO, fontSize: 12 } },
    consoleList,
    h("div", { style: { display: "flex", gap: 6, padding: "6px 10px", borderTop: "1px solid var(--bd)" } }, h("span", { style: { color: "var(--acc)" } }, "›"), evalField));
  const networkBody = h("div", { class: "devtools-network", tabindex: "0", role: "region", "aria-label": "Network log", style: { maxHeight: "44vh", overflowY: "auto", fontSize: 12 } });
  const debuggerTab = DebuggerTab(scope, {
    onReplay: props.onReplay,
    onHits: (n) => {
      if (n !== hits) {
        hits = n;
        drawHeader();
      }
    },
  });
  const bodies: Record<PanelTab, HTMLElement> = { elements: elementsBody, console: consoleBody, network: networkBody, debugger: debuggerTab.el };
  const panelBody = h("div", { id: "devtools-tabpanel", role: "tabpanel" }, elementsBody, consoleBody, networkBody, debuggerTab.el);
  const el = h("div", { class: "engine-devtools", style: { background: "var(--b1)", border: "1px solid var(--bd)", borderRadius: 12, marginTop: 10, overflow: "hidden" } },
    header, errorLine, panelBody);

  // ---- reading ----
  async function inspect(): Promise<void> {
    inspecting = true;
    drawHeader();
    try {
      const snap = await invokeJson<{ nodes: InspectNode[] }>("engine_session_inspect");
      if (!scope.alive) return;
      snapshot = snap && Array.isArray(snap.nodes) ? snap : { nodes: [] };
      byId = new Map(snapshot.nodes.map((n) => [n.id, n]));
      inspectError = null;
      if (openIds.size === 0) openIds = initialOpenIds(snapshot.nodes);
    } catch (e) {
      if (!scope.alive) return;
      inspectError = errorText(e);
      snapshot = null;
      byId = new Map();
    }
    inspecting = false;
    draw();
  }

  async function evaluate(): Promise<void> {
    const input = evalField.value.trim();
    if (!input) return;
    evalField.value = "";
    try {
      const output = await invoke<string>("engine_session_console_eval", { source: input });
      evalHistory.push({ input, output: typeof output === "string" ? output : JSON.stringify(output), error: false });
    } catch (e) {
      evalHistory.push({ input, output: errorText(e), error: true });
    }
    if (scope.alive) drawContent();
  }

  function select(id: number): void {
    selectedId = id;
    for (const a of ancestorsOf(byId, id)) openIds.add(a);
    drawContent();
  }

  function highlight(): void {
    const node = byId.get(hoverId ?? selectedId ?? NaN);
    const rect = node?.box?.border ?? null;
    const key = JSON.stringify(rect);
    if (key === lastHighlight) return;
    lastHighlight = key;
    props.onHighlight(rect);
  }

  function setHover(id: number | null): void {
    hoverId = id;
    highlight();
  }

  // ---- drawing ----
  function drawHeader(): void {
    const lines = devtoolsState?.console ?? [];
    const errors = lines.filter((l) => l.level === "error").length;
    const counts: Record<PanelTab, number> = { elements: 0, console: lines.length, network: devtoolsState?.network?.length ?? 0, debugger: hits };
    tabButtons.forEach((b, i) => {
      const name = TABS[i];
      const on = name === tab;
      b.setAttribute("aria-selected", String(on));
      b.tabIndex = on ? 0 : -1;
      b.style.background = on ? "var(--acc-light)" : "transparent";
      b.style.color = on ? "var(--acc)" : "var(--t2)";
      b.replaceChildren(name,
        counts[name] ? h("span", { style: { opacity: 0.7, marginLeft: 4 } }, String(counts[name])) : "",
        name === "console" && errors > 0 ? h("span", { style: { color: RED, marginLeft: 4 } }, String(errors)) : "");
    });
    status.textContent = tab === "elements" ? (snapshot ? `${snapshot.nodes.length} nodes` : inspecting ? "reading page..." : "") : "";
    filterField.placeholder = PLACEHOLDERS[tab];
    filterField.setAttribute("aria-label", PLACEHOLDERS[tab]);
    errorsButton.style.display = tab === "console" ? "inline-block" : "none";
    errorsButton.setAttribute("aria-pressed", String(errorsOnly));
    errorsButton.style.background = errorsOnly ? "var(--acc-light)" : "var(--b2)";
    errorsButton.style.color = errorsOnly ? "var(--acc)" : "var(--t1)";
    actionButton.textContent = tab === "elements" ? "Refresh" : "Clear";
    errorLine.textContent = inspectError ?? "";
    errorLine.style.display = inspectError ? "block" : "none";
    panelBody.setAttribute("aria-labelledby", `devtools-tab-${tab}`);
    for (const name of TABS) bodies[name].style.display = name === tab ? SHOWN_AS[name] : "none";
  }

  function DomTreeRow(node: InspectNode, depth: number): HTMLElement[] {
    const hasKids = node.children.some((c) => byId.has(c));
    const open = openIds.has(node.id);
    const selected = node.id === selectedId;
    const mark = h("button", {
      type: "button",
      "aria-label": open ? "Collapse" : "Expand",
      tabIndex: hasKids ? 0 : -1,
      "aria-hidden": hasKids ? undefined : "true",
      style: { visibility: hasKids ? "visible" : "hidden", border: "none", background: "transparent", color: "var(--t3)", width: 14, padding: 0, fontSize: 10 },
      onClick: (e: Event) => {
        e.stopPropagation();
        if (open) openIds.delete(node.id);
        else openIds.add(node.id);
        drawContent();
      },
    }, open ? "▾" : "▸");
    const row = h(
      "div",
      {
        class: "dom-row",
        role: "treeitem",
        "aria-selected": String(selected),
        "data-id": String(node.id),
        style: {
          display: "flex", alignItems: "center", gap: 4, paddingLeft: 8 + 12 * depth, paddingRight: 8, cursor: "default",
          background: selected ? "var(--acc-light)" : "transparent", fontFamily: MONO, fontSize: 12, whiteSpace: "nowrap",
        },
        onClick: () => select(node.id),
        onMouseenter: () => setHover(node.id),
        onMouseleave: () => setHover(null),
      },
      mark,
      h("span", { style: { color: selected ? "var(--acc)" : node.tag === "#text" ? "var(--t3)" : "var(--t1)", overflow: "hidden", textOverflow: "ellipsis" } }, nodeLabel(node)),
      node.box ? h("span", { style: { marginLeft: "auto", color: "var(--t3)", fontSize: 11 } }, formatBoxSize(node.box.border)) : null,
    );
    const rows: HTMLElement[] = [row];
    if (open) for (const c of node.children) {
      const child = byId.get(c);
      if (child) rows.push(...DomTreeRow(child, depth + 1));
    }
    return rows;
  }

  function Details(): HTMLElement {
    const node = selectedId === null ? undefined : byId.get(selectedId);
    const col = h("div", { class: "devtools-details", tabindex: "0", role: "region", "aria-label": "Node details", style: { flex: "1 1 320px", maxHeight: "44vh", overflowY: "auto", fontSize: 12, display: "flex", flexDirection: "column", gap: 8, padding: 4 } });
    if (!node) {
      col.append(h("div", { style: { color: "var(--t3)" } }, "Select a node to see its box model and computed style."));
      return col;
    }
    col.append(h("div", { style: { color: "var(--acc)", fontFamily: MONO } }, nodeLabel(node)));
    col.append(node.box ? BoxModelDiagram(node.box) : h("div", { style: { color: "var(--t3)" } }, "Not laid out: this node produced no box (display none, or a non-rendered node such as head content)."));
    const attrs = Object.entries(node.attrs ?? {});
    if (attrs.length > 0)
      col.append(h("div", null, h("h4", { style: { margin: "0 0 4px", fontSize: 12 } }, "Attributes"),
        attrs.map(([k, v]) => h("div", { style: { fontFamily: MONO } }, h("span", { style: { color: "var(--acc)" } }, k), "=", `"${v}"`))));
    const style = sortedStyle(node.style);
    col.append(h("div", { class: "devtools-style" },
      h("h4", { style: { margin: "0 0 4px", fontSize: 12 } }, `Computed style ${style.length > 0 ? `(${style.length})` : ""}`.trim()),
      style.length === 0
        ? h("div", { style: { color: "var(--t3)" } }, "Everything on this node is the initial value.")
        : style.map(([k, v]) => h("div", { class: "style-row", style: { display: "flex", fontFamily: MONO } },
            h("span", { style: { minWidth: 150, color: "var(--acc)" } }, k),
            h("span", { style: { overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap" } }, v)))));
    return col;
  }

  function drawElements(): void {
    const left = h("div", { class: "devtools-tree", role: "tree", tabindex: "0", "aria-label": "Document tree", style: { flex: "1 1 320px", maxHeight: "44vh", overflowY: "auto", minWidth: 0 } });
    const q = filter.trim();
    if (q && snapshot) {
      for (const n of searchNodes(snapshot.nodes, q))
        left.append(h("div", {
          class: "search-row",
          role: "treeitem",
          "aria-selected": String(n.id === selectedId),
          style: { padding: "2px 8px", fontFamily: MONO, fontSize: 12, background: n.id === selectedId ? "var(--acc-light)" : "transparent", cursor: "default" },
          onClick: () => select(n.id),
          onMouseenter: () => setHover(n.id),
          onMouseleave: () => setHover(null),
        }, nodeLabel(n)));
    } else if (snapshot) {
      const root = snapshot.nodes.find((n) => n.parent === null);
      if (root) left.append(...DomTreeRow(root, 0));
    }
    elementsBody.replaceChildren(left, Details());
    highlight();
  }

  function drawConsole(): void {
    const lines = devtoolsState?.console ?? [];
    const rows: Node[] = consoleShown(lines, errorsOnly, filter).map((l) =>
      h("div", {
        class: "console-row",
        style: {
          display: "flex", gap: 8, padding: "2px 10px", color: CONSOLE_LEVEL_COLORS[l.level] ?? "var(--t1)",
          background: l.level === "error" ? "rgba(220,38,38,0.06)" : l.level === "warn" ? "rgba(217,119,6,0.06)" : "transparent",
        },
      }, h("span", { style: { minWidth: 34, color: "var(--t3)" } }, l.level), h("span", { style: { whiteSpace: "pre-wrap", overflowWrap: "anywhere" } }, l.text)));
    if (lines.length === 0) rows.push(h("div", { style: { padding: "6px 10px", color: "var(--t3)" } }, "The page has written nothing to the console."));
    for (const e of evalHistory)
      rows.push(
        h("div", { class: "eval-in", style: { padding: "2px 10px" } }, h("span", { style: { color: "var(--acc)" } }, "› "), e.input),
        h("div", { class: "eval-out", style: { padding: "2px 10px", color: e.error ? RED : "var(--t1)" } }, h("span", { style: { color: "var(--t3)" } }, "‹ "), e.output),
      );
    consoleList.replaceChildren(...rows);
  }

  function drawNetwork(): void {
    const entries = devtoolsState?.network ?? [];
    const q = filter.trim().toLowerCase();
    const cell = (text: string, width: number | null, extra: Record<string, string | number> = {}) =>
      h("span", { style: { width: width ?? undefined, flex: width ? "0 0 auto" : "1 1 auto", minWidth: 0, overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap", ...extra } }, text);
    const rows: Node[] = [
      h("div", { class: "net-head", style: { position: "sticky", top: 0, display: "flex", gap: 8, padding: "4px 10px", background: "var(--b2)", color: "var(--t3)" } },
        cell("status", 34), cell("request", null), cell("type", 90), cell("size", 60, { textAlign: "right" }), cell("time", 54, { textAlign: "right" })),
    ];
    for (const e of entries.filter((n) => !q || n.url.toLowerCase().includes(q)))
      rows.push(h("div", { class: "net-row", title: `${e.method} ${e.url}${e.error ? ` - ${e.error}` : ""}`, style: { display: "flex", gap: 8, padding: "2px 10px" } },
        cell(e.error ? "err" : String(e.status), 34, { color: networkStatusColor(e) }),
        cell(shortRequestName(e.url), null),
        cell(e.type || "-", 90),
        cell(e.cached ? "cached" : formatNetworkBytes(e.bytes), 60, { textAlign: "right" }),
        cell(e.cached ? "-" : `${Math.round(e.ms)} ms`, 54, { textAlign: "right" })));
    const s = devtoolsState?.summary;
    if (s && s.requests > 0)
      rows.push(h("div", { class: "net-summary", style: { padding: "6px 10px", color: "var(--t3)", borderTop: "1px solid var(--bd)" } },
        `${s.requests} requests, ${formatNetworkBytes(s.bytes)} transferred, ${s.cached} from cache, ${Math.round(s.ms)} ms on the network${s.dropped > 0 ? ` (and ${s.dropped} earlier, not shown)` : ""}`));
    if (entries.length === 0) rows.push(h("div", { style: { padding: "6px 10px", color: "var(--t3)" } }, "No requests recorded yet. Navigate or reload with this pane open."));
    networkBody.replaceChildren(...rows);
  }

  function drawContent(): void {
    if (!scope.alive) return;
    if (tab === "elements") drawElements();
    else if (tab === "console") drawConsole();
    else if (tab === "network") drawNetwork();
  }

  function draw(): void {
    if (!scope.alive) return;
    drawHeader();
    drawContent();
  }

  function switchTo(name: PanelTab): void {
    if (name === tab) return;
    tab = name;
    debuggerTab.setShown(tab === "debugger");
    draw();
    if (tab === "elements") void inspect();
  }

  // ---- life ----
  invoke("engine_session_devtools_record", { on: true, clear: false }).catch(() => undefined);
  scope.add(() => void invoke("engine_session_devtools_record", { on: false, clear: false }).catch(() => undefined));
  const poll = async () => {
    try {
      const state = await invokeJson<DevtoolsState>("engine_session_devtools");
      if (!scope.alive || !state || typeof state !== "object") return;
      devtoolsState = state;
      drawHeader();
      if (tab === "console" || tab === "network") drawContent();
    } catch {
      // the last state stays
    }
  };
  void poll();
  const pollId = setInterval(() => void poll(), POLL_MS);
  scope.add(() => clearInterval(pollId));
  draw();
  void inspect();

  return {
    el,
    setRefreshKey(key) {
      if (key === refreshKey) return;
      refreshKey = key;
      if (tab === "elements") void inspect();
    },
  };
}
