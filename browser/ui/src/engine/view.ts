// The engine view ("tolvar://engine-view?u=..."): a page rendered by the
// in-house engine, shown as bands of three viewport heights placed inside a
// scroll box as tall as the page, with the user's input forwarded as engine
// commands. The application has one engine page session; this module
// remembers which page it loaded there and each tab's scroll position.
import { engineViewUrl, hostOf, parseEngineViewUrl, recordEngineMiss } from "../address";
import { storageCommands } from "../commands";
import { inShell } from "../platform/shell";
import { useBrowserStore } from "../state/browser";
import { h, watch, type Scope } from "../ui/dom";
import { showToast } from "../ui/toast";
import {
  bandOutside, engine, engineKey, errorText, isHttpUrl, LatestQueue, linkAt, pagePoint, pngUrl, skippingTimer,
  type Band, type LinkRegion, type PaintResult,
} from "./frames";
import { markSessionLoad, onSessionLoad, sessionLoadIs } from "./session";
import {
  BusyLayer, EngineMenu, ErrorCard, markNodes, ProgressBar, SelectionPopover, StandardButton, type DragRect, type MenuEntry, type Selection,
} from "./viewParts";

export const ENGINE_BAND_FACTOR = 3;
const QUIET_SCROLL_MS = 180;
const RESIZE_MS = 150;
const PUMP_MS = 500;
const TICK_MS = 66;
const DRAG_PX = 5;
const FALLBACK_W = 900;
const FALLBACK_H = 700;

// The page URL that the engine session holds as far as this UI page knows.
export let engineLoadedUrl: string | null = null;
// The number under which that load was recorded in the shared session record.
let engineLoadNumber: number | null = null;
// The kept answer to a form's POST that the session holds (0: a page loaded by its URL).
let engineLoadedKept = 0;
export const engineScrollByTab = new Map<string, number>();
const seenNonce = new Map<string, number>();

interface ActiveTab {
  id: string;
  url: string;
  nonce: number;
}


function copyText(text: string, done: string): void {
  const write = navigator.clipboard?.writeText(text) ?? Promise.reject(new Error("no clipboard"));
  write.then(() => showToast(done, "success"), () => showToast("Could not copy", "error"));
}

export function EngineView(scope: Scope): HTMLElement {
  // view state
  let band: Band | null = null;
  let pageHeight = 0;
  let busy = false;
  let refreshing = false;
  let menu: { x: number; y: number; href: string | null } | null = null;
  let error: string | null = null;
  let empty = false;
  let videoLength = 0;
  let selection: Selection | null = null;
  let dragRect: DragRect | null = null;
  let links: LinkRegion[] = [];
  let hovered: string | null = null;
  // the page on show
  let tab: ActiveTab | null = null;
  let page: { url: string; auto: boolean; kept?: number } | null = null;
  let gen = 0;
  let pendingScroll: number | null = null;
  let setScroll: number | null = null;
  let swallowClick = false;
  let clockStart = 0;
  let clockDone = true;

  const img = h("img", {
    class: "engine-band",
    alt: "Page rendered by the Tolvar engine",
    draggable: false,
    style: { position: "absolute", left: 0, width: "100%", userSelect: "none", transition: "opacity 0.15s", cursor: "text", display: "none" },
  });
  const marks = h("div", { "aria-hidden": "true", style: { position: "absolute", inset: 0, pointerEvents: "none" } });
  const popoverHost = h("div");
  const pageBox = h("div", { class: "engine-page", style: { position: "relative", width: "100%" } }, img, marks, popoverHost);
  const errorHost = h("div", { style: { display: "none", minHeight: "100%", background: "var(--b0)" }, class: "center" });
  const box = h(
    "div",
    {
      class: "engine-scroll",
      tabindex: "0",
      role: "document",
      "aria-label": "Rendered page",
      style: { position: "absolute", inset: 0, overflowY: "auto", overflowX: "hidden", outline: "none" },
    },
    pageBox,
    errorHost,
  );
  const progress = ProgressBar();
  const busyLayer = BusyLayer();
  const standardButton = StandardButton(() => reopen("user chose the standard renderer", false));
  const menuHost = h("div");
  const view = h(
    "div",
    { class: "engine-view", style: { position: "relative", height: "100%", background: "#ffffff", overflow: "hidden" } },
    box,
    progress,
    busyLayer,
    standardButton,
    menuHost,
  );

  // The page's canvas colour below a page shorter than the view: the colour of
  // the picture's last row, once the band that ends the page has decoded (the
  // root's background paints the whole canvas, not only the body's height).
  scope.on(img, "load", () => {
    if (!band || band.y + band.h < pageHeight || img.naturalWidth === 0 || img.naturalHeight === 0) return;
    const probe = document.createElement("canvas");
    probe.width = 1;
    probe.height = 1;
    const ctx = probe.getContext("2d", { willReadFrequently: true });
    if (!ctx) return;
    ctx.drawImage(img, 0, img.naturalHeight - 1, 1, 1, 0, 0, 1, 1);
    const [r, g, b, a] = ctx.getImageData(0, 0, 1, 1).data;
    view.style.background = a === 0 ? "#ffffff" : `rgb(${r}, ${g}, ${b})`;
  });

  // ---- drawing ----
  function draw(): void {
    const showError = error !== null || empty;
    pageBox.style.display = showError ? "none" : "block";
    errorHost.style.display = showError ? "flex" : "none";
    if (showError) drawError();
    pageBox.style.height = pageHeight > 0 ? `${pageHeight}px` : "100%";
    if (band) {
      if (img.getAttribute("src") !== band.src) img.setAttribute("src", band.src);
      img.style.top = `${band.y}px`;
      img.style.display = "block";
    } else img.style.display = "none";
    img.style.opacity = refreshing ? "0.45" : "1";
    progress.style.display = refreshing ? "block" : "none";
    busyLayer.style.display = busy ? "flex" : "none";
    standardButton.style.display = !busy && !showError && band ? "block" : "none";
    drawMarks();
    drawMenu();
  }

  function drawError(): void {
    errorHost.replaceChildren(ErrorCard(empty ? null : error ?? "", () => reopen("engine render failed; user reopened in the standard renderer", false)));
  }

  // Marks, popover and menu are rebuilt only when what they show changes: frames
  // (pump, hover) would otherwise take the focus from their buttons.
  let shownMarks: unknown[] = [];
  function drawMarks(): void {
    const key = [dragRect, selection, selection?.saving];
    if (key.every((v, i) => v === shownMarks[i])) return;
    shownMarks = key;
    marks.replaceChildren(...markNodes(dragRect, selection));
    popoverHost.replaceChildren(
      selection
        ? SelectionPopover(selection, () => void saveHighlight(), () => {
            selection = null;
            draw();
          })
        : "",
    );
  }

  function menuEntries(): MenuEntry[] {
    const entries: MenuEntry[] = [];
    const href = menu?.href ?? null;
    if (href) {
      entries.push(["Open link in new tab", () => useBrowserStore.getState().openTab({ url: engineViewUrl(href, page?.auto ?? false), activate: true })]);
      entries.push(["Copy link address", () => copyText(href, "Link copied")]);
    }
    if (selection?.text) {
      entries.push(["Copy", () => copySelection()]);
      entries.push(["Save highlight", () => saveHighlight()]);
    }
    entries.push(["Reload page", () => tab && useBrowserStore.getState().reloadTab(tab.id)]);
    entries.push(["Copy page address", () => page && copyText(page.url, "Address copied")]);
    entries.push(["Open in standard renderer", () => reopen("user chose the standard renderer from the menu", false)]);
    return entries;
  }

  let shownMenu: unknown[] = [];
  function drawMenu(): void {
    const key = [menu, selection?.text];
    if (key.every((v, i) => v === shownMenu[i])) return;
    shownMenu = key;
    const close = () => {
      menu = null;
      draw();
    };
    menuHost.replaceChildren(menu ? EngineMenu(menu, menuEntries(), close, () => {
      close();
      box.focus({ preventScroll: true });
    }) : "");
  }

  // ---- frames ----
  function restartClock(): void {
    clockStart = Date.now();
    clockDone = videoLength <= 0;
  }

  function apply(frame: PaintResult | null | undefined): void {
    if (!frame || frame.unchanged) return;
    if (tab && typeof frame.title === "string" && frame.title.trim()) showTitle(tab.id, frame.title.trim());
    band = { src: pngUrl(frame), y: frame.bandY ?? 0, h: frame.height, w: frame.width };
    if (Array.isArray(frame.links)) links = frame.links;
    pageHeight = frame.pageHeight ?? frame.height;
    if (typeof frame.videoMs === "number" && frame.videoMs !== videoLength) {
      videoLength = frame.videoMs;
      restartClock();
    }
    draw();
    if (pendingScroll !== null && pageHeight > 0) {
      scrollBoxTo(pendingScroll);
      pendingScroll = null;
    }
  }

  function scrollBoxTo(y: number): void {
    setScroll = y;
    box.scrollTop = y;
    if (box.scrollTop === 0 && y === 0) setScroll = null;
  }

  const viewSize = () => ({
    W: Math.max(1, Math.round(box.clientWidth || FALLBACK_W)),
    H: Math.max(1, Math.round(box.clientHeight || FALLBACK_H)),
  });

  // True when the session holds this view's page; a session that another
  // page has taken since this page's load is forgotten here.
  function holdsPage(): boolean {
    if (!inShell() || !page || engineLoadedUrl !== page.url || engineLoadedKept !== (page.kept ?? 0)) return false;
    if (!sessionLoadIs(engineLoadNumber)) {
      engineLoadedUrl = null;
      return false;
    }
    return true;
  }

  // Input met a session that holds another page: load this view's page again
  // where the box stands before anything is sent.
  function reclaim(): void {
    if (!inShell() || !page || busy || refreshing || error !== null) return;
    if (engineLoadedUrl === page.url && engineLoadedKept === (page.kept ?? 0)) return;
    if (band === null) return; // never loaded here: the load under way decides
    void load(box.scrollTop);
  }

  function clearLoading(id: string): void {
    const t = useBrowserStore.getState().tabs[id];
    if (t?.loading) useBrowserStore.setState((s) => ({ tabs: { ...s.tabs, [id]: { ...s.tabs[id], loading: false } } }));
  }

  // The page's own title on its tab.
  function showTitle(id: string, title: string): void {
    const t = useBrowserStore.getState().tabs[id];
    if (t && t.title !== title) useBrowserStore.setState((s) => ({ tabs: { ...s.tabs, [id]: { ...s.tabs[id], title } } }));
  }

  // A reply to input that asked for another page (a link, a form's
  // submission, a script's location) opens it in this tab; true when it did.
  // A form's POST comes back already loaded, with the number of its kept
  // answer: the tab moves to it without a second load.
  function follow(id: string, auto: boolean, frame: PaintResult | null | undefined): boolean {
    if (!isHttpUrl(frame?.navHref)) return false;
    const kept = frame.navKept ?? 0;
    if (kept > 0) {
      engineLoadedUrl = frame.navHref;
      engineLoadedKept = kept;
      engineLoadNumber = markSessionLoad();
      engineScrollByTab.set(id, 0);
      apply(frame);
    }
    useBrowserStore.getState().navigateTab(id, engineViewUrl(frame.navHref, auto, kept), { noEngineRewrite: true });
    return true;
  }

  function reopen(reason: string, quiet: boolean): void {
    if (!page || !tab) return;
    recordEngineMiss(page.url, reason);
    useBrowserStore.getState().navigateTab(tab.id, page.url, { noEngineRewrite: true });
    if (!quiet) showToast("Reopened in the standard renderer; this site stays there", "info");
  }

  // ---- loading ----
  function show(next: ActiveTab | null): void {
    if (!scope.alive) return; // a store change that also removed this view
    const parsed = next ? parseEngineViewUrl(next.url) : null;
    const same = tab && next && tab.id === next.id && page?.url === parsed?.url && tab.nonce === next.nonce;
    if (same) return;
    tab = next;
    page = parsed;
    selection = null;
    dragRect = null;
    menu = null;
    void mountRun();
  }

  async function mountRun(): Promise<void> {
    const my = ++gen;
    empty = false;
    if (!tab || !page) {
      empty = true;
      if (tab) clearLoading(tab.id);
      draw();
      return;
    }
    if (!inShell()) {
      error = "The Tolvar engine renders in the desktop app.";
      clearLoading(tab.id);
      draw();
      return;
    }
    const seen = seenNonce.get(tab.id);
    seenNonce.set(tab.id, tab.nonce);
    if (seen !== undefined && seen !== tab.nonce) engineLoadedUrl = null;
    error = null;
    if (holdsPage()) {
      const { H } = viewSize();
      const saved = engineScrollByTab.get(tab.id);
      const y = saved ?? box.scrollTop ?? 0;
      if (saved !== undefined) pendingScroll = saved;
      draw();
      try {
        const frame = await engine.scroll(y, Math.max(0, y - H));
        if (my === gen && scope.alive) apply(frame);
      } catch {
        // the last band stays
      }
      return;
    }
    await load(null, my);
  }

  async function load(restoreY: number | null, my = ++gen): Promise<void> {
    if (!tab || !page) return;
    const { id } = tab;
    const { url, auto, kept } = page;
    const { W, H } = viewSize();
    const stepped = useBrowserStore.getState().tabs[id]?.steppedTo === tab.url;
    if (band) refreshing = true;
    else {
      busy = true;
      band = null;
    }
    draw();
    try {
      const frame = await engine.loadUrl(url, W, H * ENGINE_BAND_FACTOR, kept, stepped);
      if (my !== gen || !scope.alive) return;
      engineLoadedUrl = url;
      engineLoadedKept = kept ?? 0;
      engineLoadNumber = markSessionLoad();
      busy = false;
      refreshing = false;
      apply(frame);
      restartClock();
      const y = restoreY ?? 0;
      scrollBoxTo(y);
      engineScrollByTab.set(id, y);
      if (restoreY !== null && restoreY > 0) scrollQueue.request(restoreY);
    } catch (e) {
      if (my !== gen || !scope.alive) return;
      busy = false;
      refreshing = false;
      if (auto) {
        reopen(`engine render failed: ${errorText(e)}`, true);
        showToast("This page did not render in the engine; opened in the standard renderer", "info");
      } else error = errorText(e);
    }
    clearLoading(id);
    if (scope.alive) draw();
  }

  // ---- scrolling ----
  const scrollQueue = new LatestQueue<number>(async (y) => {
    if (!holdsPage()) return;
    const frame = await engine.scroll(y, Math.max(0, y - viewSize().H));
    if (scope.alive) apply(frame);
  });
  let quietTimer: ReturnType<typeof setTimeout> | undefined;
  scope.add(() => clearTimeout(quietTimer));

  scope.on(box, "scroll", () => {
    const top = box.scrollTop;
    if (tab) engineScrollByTab.set(tab.id, top);
    if (menu) {
      menu = null;
      drawMenu();
    }
    if (setScroll !== null && Math.abs(top - setScroll) < 1) {
      setScroll = null;
      return;
    }
    setScroll = null;
    if (!holdsPage()) return reclaim();
    if (!band) return;
    const H = box.clientHeight;
    clearTimeout(quietTimer);
    if (bandOutside(top, H, band, pageHeight)) scrollQueue.request(top);
    else quietTimer = setTimeout(() => scrollQueue.request(box.scrollTop), QUIET_SCROLL_MS);
  });

  // ---- size ----
  let lastWidth = -1;
  let resizeTimer: ReturnType<typeof setTimeout> | undefined;
  const observer = new ResizeObserver(() => {
    const w = Math.round(box.clientWidth);
    const hgt = Math.round(box.clientHeight);
    if (w < 1 || w === lastWidth) return;
    clearTimeout(resizeTimer);
    resizeTimer = setTimeout(() => {
      lastWidth = w;
      if (!holdsPage()) return;
      engine.resize(w, hgt, hgt * ENGINE_BAND_FACTOR).then((f) => scope.alive && apply(f), () => undefined);
    }, RESIZE_MS);
  });
  observer.observe(box);
  scope.add(() => {
    observer.disconnect();
    clearTimeout(resizeTimer);
  });

  // ---- pump and video clock ----
  skippingTimer(scope, PUMP_MS, () => (holdsPage() ? engine.pump().then((f) => scope.alive && apply(f)) : null));
  skippingTimer(scope, TICK_MS, () => {
    if (clockDone || videoLength <= 0 || !holdsPage()) return null;
    const elapsed = Date.now() - clockStart;
    if (elapsed >= videoLength) clockDone = true;
    return engine.tick(Math.min(elapsed, videoLength)).then((f) => scope.alive && apply(f));
  });

  // ---- pointer ----
  const pointOf = (e: { clientX: number; clientY: number }) =>
    pagePoint({ x: e.clientX, y: e.clientY }, img.getBoundingClientRect(), img.naturalWidth || band?.w || 0, band ?? { y: 0, h: 0 });

  const hoverQueue = new LatestQueue<{ x: number; y: number }>(async (p) => {
    if (!holdsPage()) return;
    const frame = await engine.hover(p.x, p.y);
    if (scope.alive) apply(frame);
  });

  scope.on(img, "mousemove", (e) => {
    if (!band) return;
    const p = pointOf(e as MouseEvent);
    hovered = linkAt(links, p);
    img.style.cursor = hovered ? "pointer" : "text";
    if (holdsPage()) hoverQueue.request(p);
  });

  scope.on(img, "click", (e) => void onClick(e as MouseEvent));
  async function onClick(e: MouseEvent): Promise<void> {
    if (swallowClick) {
      swallowClick = false;
      return;
    }
    if (!band || !tab || !page) return;
    if (!holdsPage()) return reclaim();
    const p = pointOf(e);
    const { id } = tab;
    const { auto } = page;
    let call: Promise<PaintResult>;
    if (e.shiftKey) {
      const value = window.prompt("Type into the field:");
      if (value === null) return;
      call = engine.input(p.x, p.y, value);
    } else call = engine.click(p.x, p.y);
    try {
      const frame = await call;
      if (!scope.alive || follow(id, auto, frame)) return;
      apply(frame);
    } catch (err) {
      if (!scope.alive) return;
      error = errorText(err);
      draw();
    }
  }

  scope.on(img, "mousedown", (e) => {
    const down = e as MouseEvent;
    if (down.button !== 0) return;
    box.focus({ preventScroll: true });
    if (!band || !holdsPage()) return;
    down.preventDefault();
    const start = pointOf(down);
    const startClient = { x: down.clientX, y: down.clientY };
    selection = null;
    let dragging = false;
    const move = (m: MouseEvent) => {
      if (!dragging && Math.hypot(m.clientX - startClient.x, m.clientY - startClient.y) <= DRAG_PX) return;
      dragging = true;
      const p = pointOf(m);
      dragRect = { x: Math.min(start.x, p.x), y: Math.min(start.y, p.y), w: Math.abs(p.x - start.x), h: Math.abs(p.y - start.y) };
      drawMarks();
    };
    const up = (u: MouseEvent) => {
      window.removeEventListener("mousemove", move);
      window.removeEventListener("mouseup", up);
      dragRect = null;
      drawMarks();
      if (!dragging) return;
      swallowClick = true;
      const end = pointOf(u);
      engine.select(start.x, start.y, end.x, end.y).then((r) => {
        if (!scope.alive || !r || !r.text?.trim() || !Array.isArray(r.rects) || r.rects.length === 0) return;
        selection = {
          rects: r.rects,
          text: r.text,
          context: r.context ?? "",
          anchorX: Math.min(...r.rects.map((q) => q[0])),
          anchorY: Math.max(...r.rects.map((q) => q[1] + q[3])),
          saving: false,
        };
        drawMarks();
      }, () => undefined);
    };
    window.addEventListener("mousemove", move);
    window.addEventListener("mouseup", up);
    scope.add(() => {
      window.removeEventListener("mousemove", move);
      window.removeEventListener("mouseup", up);
    });
    drawMarks();
  });

  // ---- selection actions ----
  function copySelection(): void {
    if (selection?.text) copyText(selection.text, "Copied");
  }

  async function saveHighlight(): Promise<void> {
    if (!selection || !page || !tab) return;
    const sel = selection;
    const t = useBrowserStore.getState().tabs[tab.id];
    sel.saving = true;
    drawMarks();
    try {
      await storageCommands.highlightSave({
        url: page.url,
        title: t?.title || hostOf(page.url),
        text: sel.text,
        context: sel.context,
        favicon: t?.favicon ?? null,
      });
      showToast("Highlight saved to your reading memory", "success");
      window.dispatchEvent(new CustomEvent("tolvar:highlight-saved"));
      if (selection === sel) selection = null;
    } catch (e) {
      showToast(`Could not save highlight: ${errorText(e)}`, "error");
      sel.saving = false;
    }
    if (scope.alive) drawMarks();
  }

  // ---- keys and menu ----
  scope.on(box, "keydown", (ev) => {
    const e = ev as KeyboardEvent;
    if (e.key === "Escape") {
      if (selection || menu) {
        selection = null;
        menu = null;
        e.preventDefault();
        draw();
      }
      return;
    }
    if ((e.metaKey || e.ctrlKey) && (e.key === "c" || e.key === "C")) {
      if (holdsPage()) copySelection();
      return;
    }
    const key = engineKey(e);
    if (key === null) return;
    if (!holdsPage() || !tab || !page) return reclaim();
    e.preventDefault();
    const { id } = tab;
    const { auto } = page;
    engine.key(key).then((f) => scope.alive && !follow(id, auto, f) && apply(f), () => undefined);
  });

  scope.on(box, "click", () => {
    if (!menu) return;
    menu = null;
    drawMenu();
  }, true);

  scope.on(box, "contextmenu", (ev) => {
    const e = ev as MouseEvent;
    e.preventDefault();
    const r = box.getBoundingClientRect();
    menu = { x: e.clientX - r.left, y: e.clientY - r.top, href: hovered };
    drawMenu();
  });

  onSessionLoad(scope, () => {
    if (!sessionLoadIs(engineLoadNumber)) engineLoadedUrl = null;
  });

  watch(
    scope,
    useBrowserStore,
    (s): ActiveTab | null => {
      const t = s.activeTabId ? s.tabs[s.activeTabId] : undefined;
      return t ? { id: t.id, url: t.url, nonce: t.reloadNonce ?? 0 } : null;
    },
    // the first run waits until the view is in the document, so that the box has its size
    (next, previous) => (previous === undefined ? void Promise.resolve().then(() => scope.alive && show(next)) : show(next)),
  );
  scope.add(() => {
    gen++;
  });
  return view;
}
