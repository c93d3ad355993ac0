// The debugger tab of the engine developer tools: capture mode (pauses are
// recorded while the engine keeps running), stepping mode (a breakpoint
// suspends the engine's script thread), line breakpoints, the captured
// script's listing, and the timeline of recorded pauses that a replay of the
// page can go back to.
import { invoke } from "../platform/shell";
import { h, type Scope } from "../ui/dom";
import { controlArgs, digitsOnly, hitsText, timelineLabel, withBreakpoint, type DebuggerControl } from "./devtoolsFormat";
import { invokeJson } from "./frames";

export interface PauseRecord {
  reason: string;
  function: string;
  description?: string | null;
  scopes?: { type: string; vars: Record<string, string> }[];
}

interface DebuggerState {
  hits: number;
  paused: PauseRecord | null;
}

interface StepState {
  parked: boolean;
  depth?: number;
  line: number;
  paused: PauseRecord | null;
}

interface Sources {
  source: string;
  lines: number[];
}

const POLL_MS = 400;
const GREEN = "var(--green, #16a34a)";
const ACC_ON = { background: "var(--acc-light)", color: "var(--acc)" };
const OFF = { background: "var(--b2)", color: "var(--t2)" };

const control = (c: DebuggerControl) => invoke("engine_session_debugger_control", controlArgs(c)).catch(() => undefined);

function btn(label: string, props: Record<string, unknown>, look: Record<string, string> = OFF): HTMLButtonElement {
  return h("button", {
    type: "button",
    ...props,
    style: { padding: "4px 10px", borderRadius: 6, border: "1px solid var(--bd)", fontSize: 12, ...look },
  }, label);
}

const code = (text: string) => h("code", { style: { color: "var(--acc)", fontFamily: "'JetBrains Mono', monospace" } }, text);

export interface DebuggerTab {
  el: HTMLElement;
  // The tab is shown (polling runs) or hidden.
  setShown(shown: boolean): void;
}

export function DebuggerTab(scope: Scope, props: { onReplay?: () => void; onHits: (hits: number) => void }): DebuggerTab {
  let debuggerEnabled = false;
  let stepping = false;
  let pauseOnExceptions: "none" | "uncaught" | "all" = "none";
  let debuggerState: DebuggerState | null = null;
  let stepState: StepState | null = null;
  let sources: Sources | null = null;
  let timeline: { line?: number }[] = [];
  let breakpoints: number[] = [];
  let shown = false;
  let pollScope: Scope | null = null;
  let sourcesKey = "";

  const field = h("input", {
    type: "text",
    inputMode: "numeric",
    placeholder: "line #",
    "aria-label": "Break on line",
    style: { width: 70, padding: "4px 6px", borderRadius: 6, border: "1px solid var(--bd)", background: "var(--b0)", color: "var(--t1)", fontSize: 12 },
  });
  field.addEventListener("input", () => {
    const digits = digitsOnly(field.value);
    if (digits !== field.value) field.value = digits;
  });
  field.addEventListener("keydown", (e) => {
    if (e.key === "Enter") addBreakpoint();
  });
  const toolbar = h("div", { class: "dbg-toolbar", style: { display: "flex", flexWrap: "wrap", alignItems: "center", gap: 6 } });
  const bpList = h("span", { class: "dbg-breakpoints", style: { display: "inline-flex", gap: 4, flexWrap: "wrap" } });
  const bpRow = h(
    "div",
    { style: { display: "flex", alignItems: "center", gap: 6, flexWrap: "wrap" } },
    h("span", { style: { fontSize: 12, color: "var(--t3)" } }, "Break on line"),
    field,
    btn("Add", { onClick: () => addBreakpoint() }),
    bpList,
  );
  const rest = h("div", { style: { display: "flex", flexDirection: "column", gap: 8 } });
  const el = h("div", { class: "dbg-tab", tabindex: "0", role: "region", "aria-label": "Script debugger", style: { maxHeight: "46vh", overflowY: "auto", display: "flex", flexDirection: "column", gap: 10, padding: 10 } }, toolbar, bpRow, rest);

  const isPaused = () => (stepping ? stepState?.parked === true : debuggerState?.paused != null);
  const shownPause = () => (stepping ? stepState?.paused ?? null : debuggerState?.paused ?? null);
  const currentLine = () => (stepping && isPaused() ? stepState?.line ?? 0 : 0);

  function addBreakpoint(): void {
    const n = parseInt(field.value, 10);
    if (!Number.isFinite(n) || n < 1) return;
    field.value = "";
    breakpoints = withBreakpoint(breakpoints, n);
    void control({ setBreakpoint: n });
    draw();
  }

  function toggleBreakpoint(line: number): void {
    if (breakpoints.includes(line)) {
      breakpoints = breakpoints.filter((b) => b !== line);
      void control({ clearBreakpoint: line });
    } else {
      breakpoints = withBreakpoint(breakpoints, line);
      void control({ setBreakpoint: line });
    }
    draw();
  }

  function notParked(): void {
    if (stepState) stepState = { ...stepState, parked: false };
  }

  function step(cmd: "over" | "into" | "out" | "resume"): void {
    notParked();
    draw();
    invoke("engine_session_debugger_step", { cmd }).catch(() => undefined);
  }

  async function back(): Promise<void> {
    try {
      if ((await invoke<boolean>("engine_session_debugger_step_back")) !== true) return;
    } catch {
      return;
    }
    notParked();
    draw();
    props.onReplay?.();
  }

  async function jump(k: number): Promise<void> {
    try {
      if ((await invoke<boolean>("engine_session_debugger_step_to", { k })) !== true) return;
    } catch {
      return;
    }
    notParked();
    timeline = [];
    draw();
    props.onReplay?.();
  }

  async function readSources(force: boolean): Promise<void> {
    let next: Sources | null;
    try {
      const s = await invokeJson<Sources>("engine_session_debugger_sources");
      next = s && typeof s.source === "string" && s.source !== "" ? { source: s.source, lines: Array.isArray(s.lines) ? s.lines : [] } : null;
    } catch {
      if (force) next = null;
      else return;
    }
    if (!scope.alive) return;
    const key = next ? `${next.lines.length}\u0000${next.source}` : "";
    if (!force && next === null) return;
    if (force || key !== sourcesKey) {
      sources = next;
      sourcesKey = key;
      draw();
    }
  }

  function restartPolling(): void {
    pollScope?.dispose();
    pollScope = null;
    if (!shown) return;
    const mine = scope.child();
    pollScope = mine;
    const poll = async () => {
      try {
        if (stepping) {
          const st = await invokeJson<StepState>("engine_session_debugger_step_state");
          if (!mine.alive) return;
          stepState = st;
          draw();
          const tl = await invokeJson<{ line?: number }[]>("engine_session_debugger_timeline");
          if (!mine.alive) return;
          if (Array.isArray(tl) && tl.length !== timeline.length) {
            timeline = tl;
            draw();
          }
        } else {
          const ds = await invokeJson<DebuggerState>("engine_session_debugger_state");
          if (!mine.alive) return;
          debuggerState = ds;
          props.onHits(ds?.hits ?? 0);
          draw();
        }
      } catch {
        // the last values stay
      }
      if (debuggerEnabled && mine.alive) await readSources(false);
    };
    void poll();
    const id = setInterval(() => void poll(), POLL_MS);
    mine.add(() => clearInterval(id));
  }

  function drawToolbar(): void {
    const nodes: Node[] = [
      btn(debuggerEnabled ? "Debugger on" : "Enable debugger", {
        "aria-pressed": String(debuggerEnabled),
        onClick: () => {
          debuggerEnabled = !debuggerEnabled;
          void control({ enable: debuggerEnabled });
          draw();
          restartPolling();
        },
      }, debuggerEnabled ? ACC_ON : OFF),
      btn(stepping ? "Stepping on" : "Pause & step", {
        "aria-pressed": String(stepping),
        title: "When on, a breakpoint truly suspends the engine so you can step line by line",
        onClick: () => {
          stepping = !stepping;
          if (!stepping) stepState = null;
          void control({ interactive: stepping });
          draw();
          restartPolling();
        },
      }, stepping ? ACC_ON : OFF),
    ];
    if (stepping && isPaused()) {
      if (props.onReplay)
        nodes.push(btn("◀ Back", { title: "Step BACK to the previous pause (time-travel: deterministic replay)", onClick: () => void back() }, ACC_ON));
      nodes.push(
        btn("Over", { title: "Step over (F10)", onClick: () => step("over") }),
        btn("Into", { title: "Step into (F11)", onClick: () => step("into") }),
        btn("Out", { title: "Step out (Shift+F11)", onClick: () => step("out") }),
        btn("Resume", { onClick: () => step("resume") }, { background: GREEN, color: "#fff" }),
      );
    }
    if (!stepping && debuggerState?.paused)
      nodes.push(btn("Resume", {
        onClick: () => {
          void control({ resume: true });
          if (debuggerState) debuggerState = { ...debuggerState, paused: null };
          draw();
        },
      }, { background: GREEN, color: "#fff" }));
    const status = stepping ? (isPaused() ? `paused (depth ${stepState?.depth ?? 0})` : "running") : debuggerState ? hitsText(debuggerState.hits ?? 0) : "";
    nodes.push(h("span", { class: "dbg-status", style: { fontSize: 12, color: "var(--t3)" } }, status));
    nodes.push(h("span", { style: { marginLeft: "auto", display: "inline-flex", alignItems: "center", gap: 4 } },
      h("span", { style: { fontSize: 12, color: "var(--t3)" } }, "Pause on exceptions"),
      (["none", "uncaught", "all"] as const).map((mode) =>
        btn(mode, {
          "aria-pressed": String(pauseOnExceptions === mode),
          onClick: () => {
            pauseOnExceptions = mode;
            void control({ pauseExceptions: mode });
            draw();
          },
        }, pauseOnExceptions === mode ? ACC_ON : OFF))));
    toolbar.replaceChildren(...nodes);
  }

  function drawBreakpoints(): void {
    const nodes: Node[] = breakpoints.map((b) => h("span", { class: "badge", title: "line breakpoint", style: { fontSize: 11, padding: "2px 6px", borderRadius: 5, ...ACC_ON } }, `L${b}`));
    if (breakpoints.length > 0)
      nodes.push(btn("Clear all", {
        onClick: () => {
          breakpoints = [];
          void control({ clearBreakpoints: true });
          draw();
        },
      }));
    bpList.replaceChildren(...nodes);
  }

  // The listing is rebuilt only when its source, breakpoints or current line change.
  let listing: { key: string; el: HTMLElement } | null = null;
  function Listing(src: Sources): HTMLElement {
    const key = `${sourcesKey}\u0000${breakpoints.join(",")}\u0000${currentLine()}`;
    if (listing?.key !== key) listing = { key, el: buildListing(src) };
    return listing.el;
  }

  function buildListing(src: Sources): HTMLElement {
    const stops = new Set(src.lines);
    const current = currentLine();
    const rows = src.source.split("\n").map((text, i) => {
      const n = i + 1;
      const set = breakpoints.includes(n);
      const can = stops.has(n);
      const gutter = h(
        can ? "button" : "span",
        {
          type: can ? "button" : undefined,
          title: can ? (set ? "Clear breakpoint" : "Set breakpoint") : "No statement on this line",
          class: "dbg-gutter",
          style: { minWidth: 52, textAlign: "right", paddingRight: 8, flexShrink: 0, border: "none", background: "transparent", color: "var(--t3)", font: "inherit", cursor: can ? "pointer" : "default" },
          onClick: can ? () => toggleBreakpoint(n) : undefined,
        },
        set ? h("span", { style: { background: "var(--red, #dc2626)", color: "#fff", borderRadius: 3, padding: "0 3px" } }, `● ${n}`) : String(n),
      );
      return h(
        "div",
        { class: "dbg-line", style: { display: "flex", background: n === current ? "var(--acc-light)" : "transparent" } },
        gutter,
        h("span", { style: { whiteSpace: "pre", color: n === current ? "var(--acc)" : "var(--t1)" } }, text === "" ? " " : text),
      );
    });
    return h("div", { class: "dbg-listing", tabindex: "0", role: "region", "aria-label": "Captured script", style: { maxHeight: "30vh", overflow: "auto", fontFamily: "'JetBrains Mono', monospace", fontSize: 12, lineHeight: 1.5 } }, rows);
  }

  function drawRest(): void {
    const nodes: Node[] = [];
    if (debuggerEnabled) {
      nodes.push(h("div", { style: { display: "flex", alignItems: "center", gap: 8 } },
        h("h3", { style: { fontSize: 12, margin: 0, color: "var(--t2)" } }, "Sources"),
        btn("Refresh", { onClick: () => void readSources(true) }),
        sources ? h("span", { style: { fontSize: 12, color: "var(--t3)" } }, `${sources.source.split("\n").length} lines, ${sources.lines.length} breakpoint-able`) : null));
      nodes.push(sources ? Listing(sources) : h("div", { style: { fontSize: 12, color: "var(--t3)" } }, "No script captured yet. Reload or re-run a page with the debugger enabled, then Refresh."));
    }
    const hint = { fontSize: 12, color: "var(--t3)" };
    if (!debuggerEnabled && !stepping && breakpoints.length === 0)
      nodes.push(h("p", { class: "dbg-hint", style: hint }, "Set a line breakpoint above, or enable the debugger and reload a page that runs a ", code("debugger;"),
        " statement. Execution is captured at the breakpoint and the paused call frame and its variables appear here — read from the engine's own running scope, not a mock."));
    else if ((debuggerEnabled || stepping) && !isPaused())
      nodes.push(stepping
        ? h("p", { class: "dbg-hint", style: hint }, "Running — set a line breakpoint and reload; execution will suspend there and you can step.")
        : h("p", { class: "dbg-hint", style: hint }, "Running — no ", code("debugger;"), " statement has been hit yet."));
    if (stepping && props.onReplay && timeline.length > 1)
      nodes.push(h("div", { class: "dbg-timeline", style: { display: "flex", alignItems: "center", gap: 4, flexWrap: "wrap" } },
        h("span", { style: { fontSize: 12, color: "var(--t3)" } }, "Timeline"),
        timeline.map((rec, i) => {
          const k = i + 1;
          const last = k === timeline.length;
          return btn(timelineLabel(k, rec?.line), {
            title: last ? "You are here" : `Jump to pause ${k} (deterministic replay)`,
            disabled: last,
            onClick: last ? undefined : () => void jump(k),
          }, last ? ACC_ON : OFF);
        })));
    const pause = shownPause();
    if (pause)
      nodes.push(h("div", { class: "dbg-pause", style: { display: "flex", flexDirection: "column", gap: 6, fontSize: 12 } },
        h("div", null, "Paused in ", h("span", { style: { color: "var(--acc)" } }, pause.function), ` (${pause.reason})`),
        pause.description ? h("div", { style: { color: "var(--red, #dc2626)", background: "rgba(220,38,38,0.06)", padding: "4px 6px", borderRadius: 4 } }, pause.description) : null,
        (pause.scopes ?? []).map((s) => {
          const vars = Object.entries(s.vars ?? {});
          return h("div", null, h("div", { style: { color: "var(--t3)", fontWeight: 600 } }, `${s.type} scope`),
            vars.length === 0
              ? h("div", { style: { color: "var(--t3)" } }, "(no variables)")
              : vars.map(([name, value]) => h("div", { style: { display: "flex", gap: 8, fontFamily: "'JetBrains Mono', monospace" } },
                  h("span", { style: { color: "var(--acc)", minWidth: 90 } }, name), h("span", { style: { overflowWrap: "anywhere" } }, value))));
        })));
    rest.replaceChildren(...nodes);
  }

  // Each part is rebuilt only when what it shows changed: the polls answer every
  // 400 ms, and rebuilding would take the keyboard focus from its buttons.
  const drawn = { toolbar: "", breakpoints: "", rest: "" };
  const changed = (part: keyof typeof drawn, value: unknown) => {
    const text = JSON.stringify(value);
    if (text === drawn[part]) return false;
    drawn[part] = text;
    return true;
  };

  function draw(): void {
    if (!scope.alive) return;
    const paused = isPaused();
    if (changed("toolbar", [debuggerEnabled, stepping, paused, stepState?.depth, debuggerState?.hits, !!debuggerState?.paused, debuggerState !== null, pauseOnExceptions]))
      drawToolbar();
    if (changed("breakpoints", breakpoints)) drawBreakpoints();
    if (changed("rest", [debuggerEnabled, stepping, paused, sourcesKey, breakpoints, currentLine(), timeline.map((t) => t?.line ?? 0), shownPause()])) drawRest();
  }

  draw();
  return {
    el,
    setShown(next) {
      shown = next;
      restartPolling();
    },
  };
}
