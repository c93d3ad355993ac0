// The engine playground ("tolvar://engine"): a developer page that drives the
// in-house engine directly. Typed HTML and CSS come back as the engine's box
// tree (drawn on a canvas) or its own pixels; a live site is painted once or
// loaded into the engine's page session to be clicked, typed into, scrolled
// and inspected with the developer tools; JavaScript runs in the engine's VM.
import { recordEngineMiss } from "../address";
import { inShell } from "../platform/shell";
import { useBrowserStore } from "../state/browser";
import { useSettingsStore } from "../state/settings";
import { useUiStore } from "../state/ui";
import { h, watch, type Scope } from "../ui/dom";
import { enter } from "../ui/motion";
import { InfoPopover } from "../ui/pages/infoPopover";
import { showToast } from "../ui/toast";
import { EngineDevToolsPanel, type DevToolsPanel } from "./devtools";
import type { Rect4 } from "./devtoolsFormat";
import { engine, engineKey, errorText, isHttpUrl, pngUrl, skippingTimer, type JsEvalResult, type LinkRegion, type PaintResult, type RenderedBox, type RenderResult } from "./frames";
import { markSessionLoad } from "./session";

export const EXAMPLE_URL = "https://example.com";
const EDIT_DELAY_MS = 250;
const SCROLL_PAUSE_MS = 80;
const RESIZE_MS = 150;
const PUMP_MS = 500;
const TICK_MS = 66;
const MONO = "'JetBrains Mono', monospace";
const NOT_IN_APP = "The Tolvar engine playground runs in the desktop app.";
const LIVE_NOT_IN_APP = "Live rendering runs in the desktop app.";
const JS_NOT_IN_APP = "The JavaScript engine runs in the desktop app.";

export const SAMPLE_HTML = `<body>
  <h1>Tolvar Engine</h1>
  <p>This paragraph was parsed, cascaded and laid out by Tolvar's own engine, with no system webview involved. The text you are reading is measured word by word and broken into lines that fit the container width, then painted line by line. Resize the container and it reflows.</p>
  <div class="row">
    <div class="card">Block</div>
    <div class="card">Flex</div>
    <div class="card">Cascade</div>
  </div>
</body>`;

export const SAMPLE_CSS = `body { display: block; padding: 24px; background: #f7f5f0; }
h1 { display: block; height: 44px; color: #1a1614; font-size: 34px; margin: 0 0 12px; }
p { display: block; color: #4a4540; font-size: 16px; margin: 0 0 20px; }
.row { display: flex; gap: 16px; height: 80px; justify-content: space-between; }
.card { display: block; width: 150px; height: 80px; background: #5b5bf6; color: #ffffff; }`;

export const SAMPLE_SCRIPT = `// Real JavaScript, run by Tolvar's own bytecode VM, written from scratch in C++.
function fib(n) {
  if (n < 2) return n;
  return fib(n - 1) + fib(n - 2);
}
const out = [];
for (let i = 0; i < 10; i = i + 1) {
  out[i] = fib(i);
}
console.log("fib(0..9):", out);
console.log("Math.max:", Math.max(3, 41, 17));
fib(15);`;


// The address as rendered: trimmed, "https://" in front unless it has an http(s) scheme.
export function normaliseAddress(text: string): string {
  const t = text.trim();
  return /^https?:\/\//i.test(t) ? t : `https://${t}`;
}

// Pointer position on the frame image to frame pixels.
export function framePoint(
  client: { x: number; y: number },
  rect: { left: number; top: number; width: number; height: number },
  frame: { width: number; height: number },
): { x: number; y: number } {
  return {
    x: ((client.x - rect.left) / (rect.width || 1)) * frame.width,
    y: ((client.y - rect.top) / (rect.height || 1)) * frame.height,
  };
}

// A rectangle of frame pixels as percentages of the frame.
export const percentBox = (r: { x: number; y: number; width: number; height: number }, frame: { width: number; height: number }) => ({
  left: `${(r.x / frame.width) * 100}%`,
  top: `${(r.y / frame.height) * 100}%`,
  width: `${(r.width / frame.width) * 100}%`,
  height: `${(r.height / frame.height) * 100}%`,
});

const isBold = (w: RenderedBox["fontWeight"]) => w === "bold" || (Number(w) >= 600 && Number.isFinite(Number(w)));

// Draws the engine's box tree on the canvas: the engine's own picture of the
// page at 1:1 (its text in its own glyphs at its own positions) with the
// outlines of block boxes over it. Until that picture has come, the boxes'
// backgrounds and texts in the interface's font stand in for it.
export function drawBoxView(canvas: HTMLCanvasElement, boxes: RenderedBox[], picture: HTMLImageElement | null = null): void {
  const scale = window.devicePixelRatio || 1;
  const width = canvas.clientWidth;
  const drawn = picture && picture.complete && picture.naturalWidth > 0 ? picture : null;
  const height = Math.max(360, drawn?.naturalHeight ?? 0, ...boxes.map((b) => b.y + b.height)) + 24;
  canvas.width = Math.round(width * scale);
  canvas.height = Math.round(height * scale);
  canvas.style.height = `${height}px`;
  const ctx = canvas.getContext("2d");
  if (!ctx) return;
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(0, 0, canvas.width, canvas.height);
  ctx.scale(scale, scale);
  if (drawn) {
    ctx.drawImage(drawn, 0, 0, drawn.naturalWidth, drawn.naturalHeight);
    ctx.strokeStyle = "rgba(0,0,0,0.10)";
    for (const b of boxes) {
      if (b.kind === "block" && b.tag && b.tag !== "body") ctx.strokeRect(b.x + 0.5, b.y + 0.5, b.width - 1, b.height - 1);
    }
    return;
  }
  for (const b of boxes) {
    if (b.background && b.background !== "transparent") {
      ctx.fillStyle = b.background;
      ctx.fillRect(b.x, b.y, b.width, b.height);
    } else if (b.kind === "block" && b.tag && b.tag !== "body") {
      ctx.strokeStyle = "rgba(0,0,0,0.10)";
      ctx.strokeRect(b.x + 0.5, b.y + 0.5, b.width - 1, b.height - 1);
    }
    const text = b.text?.trim();
    if (!text) continue;
    const size = b.fontSize ? b.fontSize : 16;
    const face = b.tag === "pre" || b.tag === "code" ? "\"JetBrains Mono\", monospace" : "\"DM Sans\", system-ui, sans-serif";
    ctx.font = `${b.fontStyle === "italic" ? "italic " : ""}${isBold(b.fontWeight) ? "bold " : ""}${size}px ${face}`;
    ctx.fillStyle = b.color || "#1a1614";
    ctx.textBaseline = "middle";
    ctx.fillText(text, b.x + 2, b.y + Math.min(b.height / 2, size));
  }
}

// A PNG data URL decoded into an image (null when it does not decode).
function decodePicture(src: string): Promise<HTMLImageElement | null> {
  return new Promise((resolve) => {
    const img = new Image();
    img.onload = () => resolve(img);
    img.onerror = () => resolve(null);
    img.src = src;
  });
}

const btnStyle = (on: boolean, colour = "var(--acc)") => ({
  padding: "7px 12px", borderRadius: 8, fontSize: 12.5, fontWeight: 600, border: on ? "none" : "1px solid var(--bd)",
  background: on ? colour : "var(--b2)", color: on ? "#fff" : "var(--t1)",
});

function editor(label: string, value: string, height: number): HTMLTextAreaElement {
  const area = h("textarea", {
    "aria-label": label,
    spellcheck: "false",
    style: {
      width: "100%", height, fontFamily: MONO, fontSize: 12.5, lineHeight: 1.5, resize: "vertical", userSelect: "text", boxSizing: "border-box",
      padding: 10, borderRadius: 10, border: "1px solid var(--bd)", background: "var(--b1)", color: "var(--t1)",
    },
  });
  area.value = value;
  return area;
}

const pair = (a: Node, b: Node) => h("div", { class: "engine-pair", style: { display: "grid", gap: 12 } }, a, b);
const headed = (title: string, body: Node) =>
  h("div", { style: { display: "flex", flexDirection: "column", gap: 6, minWidth: 0 } }, h("div", { style: { fontSize: 12, fontWeight: 600, color: "var(--t2)" } }, title), body);

function DeveloperModeNotice(): HTMLElement {
  return h(
    "div",
    { class: "center", style: { height: "100%", background: "var(--b0)" } },
    h("div", { class: "card", style: { padding: "28px 32px", maxWidth: 440, textAlign: "center", display: "flex", flexDirection: "column", gap: 10, alignItems: "center" } },
      h("div", { style: { fontSize: 11, textTransform: "uppercase", letterSpacing: "0.1em", color: "var(--t3)" } }, "Developer tool"),
      h("h1", { style: { fontSize: 18, margin: 0, color: "var(--t1)" } }, "The engine playground needs Developer mode"),
      h("p", { style: { fontSize: 13, color: "var(--t2)", margin: 0 } }, "Turn on Developer mode in Settings to open the from-scratch engine playground and other developer tools."),
      h("button", { type: "button", style: btnStyle(true), onClick: () => useUiStore.getState().setSettingsOpen(true) }, "Open Settings")),
  );
}

export function EnginePlaygroundPage(scope: Scope): HTMLElement {
  const host = h("div", { class: "engine-playground-host", style: { height: "100%" } });
  let inner: Scope | null = null;
  watch(scope, useSettingsStore, (s) => s.settings.developerMode === true, (on) => {
    inner?.dispose();
    inner = scope.child();
    host.replaceChildren(on ? Playground(inner) : DeveloperModeNotice());
  });
  return host;
}

function Playground(scope: Scope): HTMLElement {
  let renderResult: RenderResult | null = null;
  // the boxes of the live page on show after Render live: Inspect and the
  // counts describe that page instead of the editors' one while it is shown
  let pageRender: RenderResult | null = null;
  const inspected = () => pageRender ?? renderResult;
  // the engine's picture of the editors' page that the box view draws under the outlines
  let boxPicture: HTMLImageElement | null = null;
  let boxRun = 0;
  // the frame of the editors' page painted at the box view's width, when that is on show
  // (and what it was painted from: the editors' texts and the width)
  let editorFrame: { src: string; key: string } | null = null;
  let boxKey = "";
  const editorsKey = (width: number) => JSON.stringify([htmlEditor.value, cssEditor.value, width]);
  let renderError: string | null = null;
  let evalResult: JsEvalResult | null = null;
  let frameSrc: string | null = null;
  let frameSize: { width: number; height: number } | null = null;
  let busy = false;
  let liveError: string | null = null;
  let liveRendered = false;
  let links: LinkRegion[] = [];
  let history: string[] = [];
  let historyIndex = -1;
  let interactive = false;
  let videoMs = 0;
  let loadSeq = 0;
  let boxListOpen = false;
  let devToolsOpen = false;
  let highlightRect: Rect4 | null = null;
  let devToolsRefreshKey = 0;
  let lastResizeWidth = 0;
  let scrollInFlight = false;

  const htmlEditor = editor("HTML source for the engine playground", SAMPLE_HTML, 180);
  const cssEditor = editor("CSS source for the engine playground", SAMPLE_CSS, 180);
  const scriptEditor = editor("JavaScript source for the engine playground", SAMPLE_SCRIPT, 260);
  const address = h("input", {
    type: "text",
    "aria-label": "Address to render with the engine",
    placeholder: EXAMPLE_URL,
    value: EXAMPLE_URL,
    spellcheck: "false",
    style: { flex: "1 1 240px", minWidth: 0, fontFamily: MONO, fontSize: 12.5, padding: "7px 10px", borderRadius: 8, border: "1px solid var(--bd)", background: "var(--b1)", color: "var(--t1)" },
  });

  // ---- output elements ----
  const canvas = h("canvas", { class: "engine-boxview", "aria-label": "Box tree drawn from the engine's layout", role: "img", style: { display: "block", width: "100%" } });
  const frameImg = h("img", { class: "engine-frame", alt: "Rendered by the Tolvar engine", draggable: false, style: { display: "block", width: "100%", userSelect: "none" } });
  // The layer over the picture lets pointers through to it but at its link areas (a live page's clicks go to the engine).
  const linkLayer = h("div", { style: { position: "absolute", inset: 0, pointerEvents: "none" } });
  const frameInner = h("div", { style: { position: "relative" } }, frameImg, linkLayer);
  const frameWrap = h("div", { class: "engine-frame-wrap", "aria-label": "Engine frame", style: { width: "100%", outline: "none" } }, frameInner);
  const panelHost = h("div");
  const boxList = h("div");
  const errorEl = h("div", { class: "engine-render-error", role: "alert", style: { color: "var(--red)", fontSize: 13, whiteSpace: "pre-wrap" } });
  const outputCard = h("div", { class: "card engine-output", style: { padding: 12, minHeight: 120 } }, errorEl, frameWrap, canvas, panelHost, boxList);
  const badge = h("span", { class: "badge engine-box-count", style: { fontSize: 11, color: "var(--t2)" } });
  const interactiveBtn = h("button", { type: "button", title: "Load this HTML+CSS+script as a live page - clicks run its JavaScript", onClick: () => void runInteractive() });
  const paintBtn = h("button", { type: "button", onClick: () => (frameSrc ? showBoxes() : void runPaint()) });
  const devtoolsBtn = h("button", {
    type: "button",
    title: "DevTools over the live page - the DOM tree, box model and computed style from the same layout pass that painted this frame",
    onClick: () => {
      devToolsOpen = !devToolsOpen;
      draw();
    },
  }, "DevTools");
  const inspectBtn = h("button", {
    type: "button",
    title: "Inspect the engine's box tree - tag, dimensions and computed style of every laid-out box",
    onClick: () => {
      boxListOpen = !boxListOpen;
      draw();
    },
  }, "Inspect");
  const backBtn = h("button", { type: "button", title: "Back", "aria-label": "Back", onClick: () => go(-1) }, "←");
  const fwdBtn = h("button", { type: "button", title: "Forward", "aria-label": "Forward", onClick: () => go(1) }, "→");
  const liveBtn = h("button", { type: "button", onClick: () => void renderLive() });
  const browseBtn = h("button", { type: "button", title: "Fetch and run the site's JavaScript - click links and buttons to browse and interact", onClick: () => void browse() }, "Browse");
  const standardBtn = h("button", {
    type: "button",
    title: "This page looks wrong in the engine? Reopen it in the standard renderer. The site stays there and the miss is logged.",
    style: btnStyle(false),
    onClick: () => openStandard(),
  }, "Open in standard renderer");
  const liveErrorEl = h("div", { class: "engine-live-error", role: "alert", style: { color: "var(--red)", fontSize: 12.5 } });
  const consoleBody = h("div", { class: "engine-console", role: "log", tabindex: "0", "aria-label": "Console & result", style: { height: 260, overflowY: "auto", fontFamily: MONO, fontSize: 12.5, padding: 10, boxSizing: "border-box" } });
  const consoleBadge = h("span");

  // ---- widths ----
  const canvasShown = () => canvas.isConnected && canvas.style.display !== "none" && canvas.clientWidth > 0;
  const oneShotWidth = (fallback: number) => (canvasShown() ? Math.round(canvas.clientWidth) : fallback);
  // The width a page loaded into the frame is laid out at: the frame's own, so that it shows 1:1.
  const frameWidth = (fallback: number) => Math.round(frameWrap.clientWidth) || oneShotWidth(fallback);

  // ---- frames ----
  // An `unchanged` answer carries no pixels: the frame on show stays.
  function showFrame(f: PaintResult | null | undefined): void {
    if (!f || f.unchanged) return;
    frameSrc = pngUrl(f);
    frameSize = { width: f.width, height: f.height };
    // one page pixel per CSS pixel: the picture is never stretched to the frame
    frameImg.style.width = `${f.width}px`;
    frameImg.style.maxWidth = "none";
  }

  async function runBoxRender(): Promise<void> {
    if (!inShell()) {
      renderError = NOT_IN_APP;
      draw();
      return;
    }
    const width = canvasShown() ? Math.round(canvas.clientWidth) : 700;
    const my = ++boxRun;
    const key = editorsKey(width);
    try {
      // the boxes and, while the box view is on show, the engine's own
      // picture of the same text at the same width (behind a painted frame
      // the picture comes from that frame when the boxes show again)
      const [result, picture] = await Promise.all([
        engine.render(htmlEditor.value, cssEditor.value, width),
        frameSrc ? Promise.resolve(null)
          : engine.paint(htmlEditor.value, cssEditor.value, width).then((f) => decodePicture(pngUrl(f)), () => null),
      ]);
      if (my !== boxRun) return;
      renderResult = result;
      boxPicture = picture;
      boxKey = key;
      renderError = null;
    } catch (e) {
      if (my !== boxRun) return;
      renderError = errorText(e);
    }
    if (!scope.alive) return;
    draw();
    if (!frameSrc && renderResult) drawBoxView(canvas, renderResult.boxes ?? [], boxPicture);
  }

  async function runPaint(): Promise<void> {
    await oneShot(false);
  }

  async function runInteractive(): Promise<void> {
    await oneShot(true);
  }

  async function oneShot(live: boolean): Promise<void> {
    if (!inShell()) {
      renderError = NOT_IN_APP;
      draw();
      return;
    }
    busy = true;
    draw();
    const width = oneShotWidth(700);
    try {
      const key = editorsKey(width);
      const f = live ? await engine.load(htmlEditor.value, cssEditor.value, width) : await engine.paint(htmlEditor.value, cssEditor.value, width);
      if (live) markSessionLoad();
      showFrame(f);
      if (!live) editorFrame = { src: pngUrl(f), key };
      pageRender = null;
      links = [];
      interactive = live;
      renderError = null;
    } catch (e) {
      renderError = errorText(e);
    }
    busy = false;
    if (scope.alive) draw();
  }

  function showBoxes(): void {
    const painted = editorFrame?.key === boxKey ? editorFrame.src : null;
    frameSrc = null;
    pageRender = null;
    interactive = false;
    draw();
    if (!renderResult) return;
    if (boxPicture || !painted) return void drawBoxView(canvas, renderResult.boxes ?? [], boxPicture);
    // the editors' painted frame is the engine's picture of the boxes
    void decodePicture(painted).then((picture) => {
      if (!scope.alive || frameSrc || !renderResult) return;
      boxPicture = picture;
      drawBoxView(canvas, renderResult.boxes ?? [], boxPicture);
    });
  }

  function pushHistory(url: string, fromHistory: boolean): void {
    if (fromHistory) return;
    history = [...history.slice(0, historyIndex + 1), url];
    historyIndex = history.length - 1;
  }

  async function renderLive(given?: string, fromHistory = false): Promise<void> {
    if (!inShell()) {
      liveError = LIVE_NOT_IN_APP;
      draw();
      return;
    }
    busy = true;
    liveError = null;
    const url = normaliseAddress(given ?? address.value);
    draw();
    try {
      const f = await engine.paintUrl(url, oneShotWidth(800));
      showFrame(f);
      links = Array.isArray(f.links) ? f.links : [];
      pageRender = f.render ?? null;
      interactive = false;
      address.value = url;
      liveRendered = true;
      pushHistory(url, fromHistory);
    } catch (e) {
      liveError = errorText(e);
    }
    busy = false;
    if (scope.alive) draw();
  }

  async function browse(given?: string): Promise<void> {
    if (!inShell()) {
      liveError = LIVE_NOT_IN_APP;
      draw();
      return;
    }
    busy = true;
    liveError = null;
    const url = normaliseAddress(given ?? address.value);
    draw();
    try {
      const f = await engine.loadUrl(url, frameWidth(800));
      markSessionLoad();
      showFrame(f);
      videoMs = typeof f.videoMs === "number" ? f.videoMs : 0;
      loadSeq++;
      pageRender = null;
      links = [];
      interactive = true;
      address.value = url;
      liveRendered = true;
      pushHistory(url, false);
      restartClock();
    } catch (e) {
      liveError = errorText(e);
    }
    busy = false;
    if (scope.alive) draw();
  }

  function go(delta: number): void {
    const next = historyIndex + delta;
    if (busy || next < 0 || next >= history.length) return;
    historyIndex = next;
    void renderLive(history[next], true);
  }

  function openStandard(): void {
    const url = address.value.trim();
    if (!isHttpUrl(url)) return;
    recordEngineMiss(url, "user chose the standard renderer");
    const { activeTabId, navigateTab } = useBrowserStore.getState();
    if (activeTabId) navigateTab(activeTabId, url);
    showToast("Reopened in the standard renderer; this site stays there", "info");
  }

  async function runScript(): Promise<void> {
    if (!inShell()) evalResult = { ok: false, value: null, output: [], error: JS_NOT_IN_APP };
    else {
      try {
        evalResult = await engine.evalJs(scriptEditor.value);
      } catch (e) {
        evalResult = { ok: false, value: null, output: [], error: errorText(e) };
      }
    }
    if (scope.alive) drawConsole();
  }

  // ---- interaction on the live frame ----
  const sessionFrame = (call: Promise<PaintResult>) =>
    call.then((f) => {
      if (!scope.alive) return;
      showFrame(f);
      draw();
    }, (e) => {
      if (!scope.alive) return;
      renderError = errorText(e);
      draw();
    });

  frameImg.addEventListener("click", (e) => {
    if (!interactive || !frameSize) return;
    frameWrap.focus({ preventScroll: true });
    const p = framePoint({ x: e.clientX, y: e.clientY }, frameImg.getBoundingClientRect(), frameSize);
    let call: Promise<PaintResult>;
    if (e.shiftKey) {
      const value = window.prompt("Type into the field:");
      if (value === null) return;
      call = engine.input(p.x, p.y, value);
    } else call = engine.click(p.x, p.y);
    if (devToolsOpen) {
      devToolsRefreshKey++;
      panel?.setRefreshKey(devToolsRefreshKey);
    }
    call.then((f) => {
      if (!scope.alive) return;
      // a form's POST comes back already loaded (navKept): its frame shows
      if (isHttpUrl(f?.navHref) && !f.navKept) return void browse(f.navHref);
      if (isHttpUrl(f?.navHref)) {
        markSessionLoad();
        address.value = f.navHref;
      }
      showFrame(f);
      draw();
    }, (err) => {
      if (!scope.alive) return;
      renderError = errorText(err);
      draw();
    });
  });

  // Shortcuts with Cmd or Ctrl stay the browser's, as in the engine view.
  frameWrap.addEventListener("keydown", (e) => {
    if (!interactive) return;
    const key = engineKey(e);
    if (key === null) return;
    e.preventDefault();
    // Enter in a form's field may submit it: its target is browsed to
    engine.key(key).then((f) => {
      if (!scope.alive) return;
      // a form's POST comes back already loaded (navKept): its frame shows
      if (isHttpUrl(f?.navHref) && !f.navKept) return void browse(f.navHref);
      if (isHttpUrl(f?.navHref)) {
        markSessionLoad();
        address.value = f.navHref;
      }
      showFrame(f);
      draw();
    }, (err) => {
      if (!scope.alive) return;
      renderError = errorText(err);
      draw();
    });
  });

  frameWrap.addEventListener("scroll", () => {
    if (!interactive || scrollInFlight || !frameSize) return;
    scrollInFlight = true;
    const y = (frameWrap.scrollTop * frameSize.width) / Math.max(1, frameWrap.clientWidth);
    const done = () => setTimeout(() => (scrollInFlight = false), SCROLL_PAUSE_MS);
    engine.scroll(y).then((f) => {
      done();
      if (!scope.alive) return;
      showFrame(f);
      draw();
    }, (e) => {
      done();
      if (!scope.alive) return;
      renderError = errorText(e);
      draw();
    });
  });

  let resizeTimer: ReturnType<typeof setTimeout> | undefined;
  const observer = new ResizeObserver(() => {
    if (!interactive) return;
    const w = Math.round(frameWrap.clientWidth);
    if (w < 1 || w === lastResizeWidth) return;
    clearTimeout(resizeTimer);
    resizeTimer = setTimeout(() => {
      lastResizeWidth = w;
      void sessionFrame(engine.resize(w, Math.round(frameWrap.clientHeight)));
    }, RESIZE_MS);
  });
  observer.observe(frameWrap);
  scope.add(() => {
    observer.disconnect();
    clearTimeout(resizeTimer);
  });

  skippingTimer(scope, PUMP_MS, () =>
    interactive && inShell()
      ? engine.pump().then((f) => {
          if (!scope.alive || !interactive) return;
          showFrame(f);
          draw();
        })
      : null,
  );
  let clockStart = 0;
  let clockDone = true;
  function restartClock(): void {
    clockStart = Date.now();
    clockDone = videoMs <= 0;
  }
  skippingTimer(scope, TICK_MS, () => {
    if (!interactive || clockDone || videoMs <= 0) return null;
    const elapsed = Date.now() - clockStart;
    if (elapsed >= videoMs) clockDone = true;
    return engine.tick(Math.min(elapsed, videoMs)).then((f) => {
      if (!scope.alive) return;
      showFrame(f);
      draw();
    });
  });

  // ---- panel ----
  let panel: DevToolsPanel | null = null;
  let panelScope: Scope | null = null;
  function syncPanel(): void {
    // an error card hides the panel without closing it
    panelHost.style.display = renderError === null ? "block" : "none";
    const want = devToolsOpen && interactive;
    if (want && !panel) {
      panelScope = scope.child();
      panel = EngineDevToolsPanel(panelScope, {
        onHighlight: (r) => {
          highlightRect = r;
          drawFrameMarks();
        },
        refreshKey: devToolsRefreshKey,
        onReplay: () => void (liveRendered ? browse(address.value) : runInteractive()),
      });
      panelHost.replaceChildren(panel.el);
    } else if (!want && panel) {
      panelScope?.dispose();
      panelScope = null;
      panel = null;
      panelHost.replaceChildren();
      highlightRect = null;
    }
  }

  // ---- drawing ----
  // Link areas and the highlight are rebuilt only when they or the frame size change
  // (the pump's frames would otherwise take the focus from a link area).
  let shownMarks: unknown[] = [];
  function drawFrameMarks(): void {
    const key = [links, frameSize?.width, frameSize?.height, highlightRect];
    if (key.every((v, i) => v === shownMarks[i])) return;
    shownMarks = key;
    const nodes: Node[] = [];
    if (frameSize) {
      const size = frameSize;
      for (const l of links)
        nodes.push(h("a", {
          href: l.href,
          title: l.href,
          "aria-label": l.href,
          class: "engine-link-area",
          style: { position: "absolute", ...percentBox(l, size), pointerEvents: "auto" },
          onClick: (e: Event) => {
            e.preventDefault();
            if (isHttpUrl(l.href)) void renderLive(l.href);
          },
        }));
      if (highlightRect) {
        const [x, y, width, height] = highlightRect;
        nodes.push(h("div", {
          class: "engine-highlight",
          style: { position: "absolute", ...percentBox({ x, y, width, height }, size), background: "rgba(111,168,220,0.28)", outline: "1px solid rgba(111,168,220,0.9)", pointerEvents: "none" },
        }));
      }
    }
    linkLayer.replaceChildren(...nodes);
  }

  // The list is rebuilt only for a new render result or when it opens (its scroll position stays).
  let shownList: unknown[] = [];
  function drawBoxList(): void {
    const shown = inspected();
    const key = [boxListOpen, shown];
    if (key.every((v, i) => v === shownList[i])) return;
    shownList = key;
    if (!boxListOpen || !shown) {
      boxList.replaceChildren();
      return;
    }
    const boxes = shown.boxes ?? [];
    boxList.replaceChildren(h("div", { class: "engine-box-list", tabindex: "0", role: "region", "aria-label": "Box tree", style: { maxHeight: "40vh", overflowY: "auto", marginTop: 10, fontFamily: MONO, fontSize: 12 } },
      h("div", { style: { position: "sticky", top: 0, background: "var(--b1)", padding: "4px 0", fontWeight: 600 } }, `Box tree: ${boxes.length} boxes`),
      boxes.map((b) => h("div", { style: { display: "flex", gap: 8, alignItems: "center", whiteSpace: "nowrap" } },
        h("span", { style: { color: "var(--acc)" } }, b.tag || b.kind),
        `${Math.round(b.width)}×${Math.round(b.height)} @ ${Math.round(b.x)},${Math.round(b.y)}`,
        b.color ? h("span", { title: "color", style: { width: 10, height: 10, background: b.color, display: "inline-block", border: "1px solid var(--bd)" } }) : null,
        b.fontSize ? `${Math.round(b.fontSize)}px` : null,
        b.text ? h("span", { style: { maxWidth: 220, overflow: "hidden", textOverflow: "ellipsis", color: "var(--t3)" } }, `\u201c${b.text}\u201d`) : null))));
  }

  function drawConsole(): void {
    const r = evalResult;
    consoleBadge.replaceChildren(r ? h("span", { class: "badge", style: { fontSize: 11, color: r.ok ? "var(--acc)" : "var(--red)" } }, r.ok ? "ran" : "error") : "");
    if (!r) {
      consoleBody.replaceChildren(h("div", { style: { color: "var(--t3)" } }, "Running…"));
      return;
    }
    consoleBody.replaceChildren(
      ...(r.output ?? []).map((line) => h("div", null, h("span", { style: { color: "var(--t3)" } }, "› "), line)),
      r.ok
        ? h("div", { style: { borderTop: "1px solid var(--bd)", marginTop: 6, paddingTop: 6 } }, "= ", h("span", { style: { color: "var(--acc)" } }, String(r.value)))
        : h("div", { style: { color: "var(--red)" } }, r.error ?? ""),
    );
  }

  function draw(): void {
    if (!scope.alive) return;
    // address row
    backBtn.disabled = busy || historyIndex <= 0;
    fwdBtn.disabled = busy || historyIndex >= history.length - 1;
    backBtn.style.opacity = historyIndex <= 0 ? "0.4" : "1";
    fwdBtn.style.opacity = historyIndex >= history.length - 1 ? "0.4" : "1";
    Object.assign(backBtn.style, { padding: "6px 10px", borderRadius: "8px", border: "1px solid var(--bd)", background: "var(--b2)", color: "var(--t1)" });
    Object.assign(fwdBtn.style, { padding: "6px 10px", borderRadius: "8px", border: "1px solid var(--bd)", background: "var(--b2)", color: "var(--t1)" });
    liveBtn.textContent = busy ? "Fetching…" : "Render live";
    liveBtn.disabled = busy;
    browseBtn.disabled = busy;
    Object.assign(liveBtn.style, btnStyle(true));
    Object.assign(browseBtn.style, btnStyle(true, "var(--green)"));
    standardBtn.style.display = liveRendered ? "inline-block" : "none";
    liveErrorEl.textContent = liveError ?? "";
    liveErrorEl.style.display = liveError ? "block" : "none";
    // output header
    const shown = inspected();
    badge.textContent = shown ? `${(shown.boxes ?? []).length} boxes · ${shown.nodeCount} DOM nodes` : "";
    badge.style.display = shown ? "inline-block" : "none";
    interactiveBtn.textContent = interactive ? "Interactive (click it)" : "Interactive";
    Object.assign(interactiveBtn.style, btnStyle(interactive, "var(--green)"));
    interactiveBtn.setAttribute("aria-pressed", String(interactive));
    paintBtn.textContent = busy ? "Painting…" : frameSrc ? "Show boxes" : "Paint pixels";
    Object.assign(paintBtn.style, btnStyle(false));
    devtoolsBtn.style.display = interactive ? "inline-block" : "none";
    Object.assign(devtoolsBtn.style, btnStyle(devToolsOpen));
    devtoolsBtn.setAttribute("aria-pressed", String(devToolsOpen));
    inspectBtn.style.display = shown ? "inline-block" : "none";
    Object.assign(inspectBtn.style, btnStyle(boxListOpen));
    inspectBtn.setAttribute("aria-pressed", String(boxListOpen));
    if (!shown) inspectBtn.style.display = "none";
    if (!interactive) devtoolsBtn.style.display = "none";
    // output card
    errorEl.textContent = renderError ?? "";
    errorEl.style.display = renderError ? "block" : "none";
    const showFrameNow = renderError === null && frameSrc !== null;
    frameWrap.style.display = showFrameNow ? "block" : "none";
    canvas.style.display = renderError === null && frameSrc === null ? "block" : "none";
    if (frameSrc && frameImg.getAttribute("src") !== frameSrc) frameImg.setAttribute("src", frameSrc);
    frameImg.title = interactive
      ? "Click an element to run its JavaScript or focus a field, then type"
      : frameSize ? `${frameSize.width}x${frameSize.height}px, painted by the from-scratch rasterizer` : "";
    frameWrap.style.maxHeight = interactive ? "72vh" : "none";
    frameWrap.style.overflowY = interactive ? "auto" : "visible";
    if (interactive) {
      frameWrap.tabIndex = 0;
      frameWrap.setAttribute("role", "document");
    } else {
      frameWrap.removeAttribute("tabindex");
      frameWrap.removeAttribute("role");
    }
    drawFrameMarks();
    syncPanel();
    boxList.style.display = renderError === null ? "block" : "none";
    drawBoxList();
  }

  // ---- layout ----
  const section = (...children: (Node | null)[]) => h("section", { style: { display: "flex", flexDirection: "column", gap: 10 } }, children);
  const label = (text: string) => h("div", { style: { fontSize: 11, textTransform: "uppercase", letterSpacing: "0.12em", color: "var(--t3)" } }, text);
  const sections = [
    section(
      label("Tolvar Browser"),
      h("div", { style: { display: "flex", alignItems: "center", gap: 10 } },
        h("h1", { class: "font-display", style: { fontSize: 32, margin: 0, color: "var(--t1)" } }, "From-scratch engine"),
        InfoPopover(scope, {
          title: "The Tolvar engine",
          text: "The playground runs Tolvar's own web engine: an HTML parser, CSS cascade, layout, paint and a JavaScript VM, written from scratch in C++. Render any page with it, run its JS, and toggle Inspect to see the box tree it produced. It is measured against the real web standards suites on every commit.",
        })),
      h("p", { style: { fontSize: 14, color: "var(--t2)", margin: 0, maxWidth: 760 } },
        "Tolvar is building its own rendering engine, written from scratch in C++. Type HTML and CSS below and it is parsed, cascaded, and laid out by that engine, then drawn here. The system webview is not involved."),
    ),
    pair(headed("HTML", htmlEditor), headed("CSS", cssEditor)),
    section(
      h("h2", { style: { fontSize: 14, margin: 0, color: "var(--t1)" } }, "Render a live site through the engine"),
      h("div", { style: { display: "flex", gap: 6, alignItems: "center", flexWrap: "wrap" } }, backBtn, fwdBtn, address, liveBtn, browseBtn),
      h("div", { style: { display: "flex", gap: 10, alignItems: "center", flexWrap: "wrap" } },
        h("p", { style: { fontSize: 12, color: "var(--t3)", margin: 0 } },
          "Fetched over the engine's own HTTP/TLS stack and painted from scratch by the engine itself. Browse runs the page's JavaScript and follows links."),
        standardBtn),
      liveErrorEl,
    ),
    section(
      h("div", { style: { display: "flex", alignItems: "center", gap: 8, flexWrap: "wrap" } },
        h("span", { style: { fontSize: 12, fontWeight: 600, color: "var(--t2)" } }, "Rendered by Tolvar engine"),
        h("span", { style: { marginLeft: "auto", display: "inline-flex", gap: 6, alignItems: "center", flexWrap: "wrap" } }, badge, interactiveBtn, paintBtn, devtoolsBtn, inspectBtn)),
      outputCard,
    ),
    section(
      label("Tolvar Browser"),
      h("h2", { class: "font-display", style: { fontSize: 26, margin: 0, color: "var(--t1)" } }, "From-scratch JavaScript"),
      h("p", { style: { fontSize: 14, color: "var(--t2)", margin: 0, maxWidth: 760 } },
        "Tolvar has its own JavaScript engine too: a lexer, parser and bytecode VM, written from scratch in C++. Functions, recursion, loops, arrays, objects and a set of built-ins all run below. The last expression is the result."),
      pair(headed("JavaScript", scriptEditor),
        h("div", { style: { display: "flex", flexDirection: "column", gap: 6, minWidth: 0 } },
          h("div", { style: { display: "flex", gap: 8, alignItems: "center", fontSize: 12, fontWeight: 600, color: "var(--t2)" } }, "Console & result", consoleBadge),
          h("div", { class: "card" }, consoleBody))),
    ),
    h("p", { class: "engine-closing", style: { fontSize: 11.5, color: "var(--t4)", margin: 0, maxWidth: 900 } },
      "Supported today: HTML parsing, the CSS cascade with type/class/id/descendant selectors, block and flex layout, inline text layout with word-measured line-breaking, the box model, and a JavaScript engine with functions, control flow, exceptions, arrays, objects, JSON and core built-ins. ",
      "It is a real foundation, not a demo shim: every commit checks it against public conformance suites (html5lib's tokenizer and tree-construction tests, test262 and its parser tests, subsets of the web-platform-tests for the DOM, data: URLs and web I/O, and the URL, JSON and WebAssembly test suites). ",
      "It does not yet render arbitrary real-world sites, which is a multi-year effort even when it goes well."),
  ];
  sections.forEach((el, i) => enter(el, { from: { opacity: 0, transform: "translateY(16px)" }, duration: 0.45, delay: i * 0.06, easing: "cubic-bezier(.25,.1,0,1)" }));

  // ---- timers of editing ----
  let boxTimer: ReturnType<typeof setTimeout> | undefined;
  const scheduleBoxRender = () => {
    clearTimeout(boxTimer);
    boxTimer = setTimeout(() => {
      void runBoxRender();
      if (frameSrc) void runPaint();
    }, EDIT_DELAY_MS);
  };
  let scriptTimer: ReturnType<typeof setTimeout> | undefined;
  const scheduleScript = () => {
    clearTimeout(scriptTimer);
    scriptTimer = setTimeout(() => void runScript(), EDIT_DELAY_MS);
  };
  scope.add(() => {
    clearTimeout(boxTimer);
    clearTimeout(scriptTimer);
  });
  htmlEditor.addEventListener("input", scheduleBoxRender);
  cssEditor.addEventListener("input", scheduleBoxRender);
  scriptEditor.addEventListener("input", scheduleScript);
  address.addEventListener("keydown", (e) => {
    if (e.key === "Enter" && !busy) void renderLive();
  });
  scheduleBoxRender();
  scheduleScript();
  draw();
  drawConsole();

  return h("div", { class: "engine-playground", style: { height: "100%", overflowY: "auto", background: "var(--b0)" } },
    h("div", { style: { maxWidth: 1200, margin: "0 auto", padding: "28px 24px 48px", display: "flex", flexDirection: "column", gap: 22 } }, sections));
}
