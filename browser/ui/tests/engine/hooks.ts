// The tab test build plus a fake engine page session for the engine pages'
// scenarios. The fake answers the frame commands with real PNG bands drawn on
// a canvas at the requested size; a scenario describes its pages (height,
// links, video length, failure) and can hold a command's answers back, make a
// command fail, or have it answer `unchanged`. Every other command goes to the
// bridge double and its scenario answers.
import "../tabs/hooks";
import { engineViewUrl } from "../../src/address";
import { engineLoadedUrl, engineScrollByTab } from "../../src/engine/view";
import { useUiStore } from "../../src/state/ui";

interface FakeLink {
  x: number;
  y: number;
  width: number;
  height: number;
  href: string;
}

interface FakePage {
  height: number;
  links?: FakeLink[];
  videoMs?: number | null;
  fail?: string;
  // what a click anywhere asks the page to navigate to
  navHref?: string | null;
  // the boxes and node count a one-shot paint of the page carries
  render?: unknown;
}

type Bridge = { invoke(cmd: string, args: unknown): Promise<unknown> };
type Waiter = { resolve: (v: unknown) => void; reject: (e: unknown) => void; make: () => unknown };

const g = globalThis as Record<string, unknown>;
const double = g.__tolvarBridgeDouble as { calls: unknown[] };
const FRAME_COMMANDS = new Set([
  "engine_session_load_url", "engine_session_load", "engine_session_scroll", "engine_session_resize", "engine_session_pump",
  "engine_session_tick", "engine_session_hover", "engine_session_click", "engine_session_input", "engine_session_key",
  "engine_session_select", "engine_paint", "engine_paint_url",
]);
const COLOURS = ["#e8e4dc", "#cfe3f5", "#f5d6cf", "#d6f5cf", "#efe0f7"];

const pngCache = new Map<string, string>();
// A real PNG of w x h pixels in one colour (base64, no prefix).
function png(w: number, hgt: number, colour: string): string {
  const key = `${w}x${hgt}${colour}`;
  let data = pngCache.get(key);
  if (!data) {
    const c = document.createElement("canvas");
    c.width = Math.max(1, Math.round(w));
    c.height = Math.max(1, Math.round(hgt));
    const ctx = c.getContext("2d")!;
    ctx.fillStyle = colour;
    ctx.fillRect(0, 0, c.width, c.height);
    data = c.toDataURL("image/png").slice("data:image/png;base64,".length);
    pngCache.set(key, data);
  }
  return data;
}

const fake = {
  pages: {} as Record<string, FakePage>,
  url: null as string | null,
  width: 900,
  bandH: 2100,
  bandY: 0,
  frames: 0,
  held: new Set<string>(),
  // answers of the dialog plugin's commands, in order ("plugin:dialog|save": [null, "/path"])
  dialogs: {} as Record<string, unknown[]>,
  waiting: new Map<string, Waiter[]>(),
  fail: {} as Record<string, string>,
  changing: new Set<string>(["engine_session_load_url", "engine_session_load", "engine_session_scroll", "engine_session_resize", "engine_session_click", "engine_session_input", "engine_paint", "engine_paint_url"]),
  selection: { text: "picked words", context: "some picked words here", rects: [[10, 20, 120, 18], [10, 40, 60, 18]] } as unknown,
  page(): FakePage {
    return (this.url && this.pages[this.url]) || { height: 3000 };
  },
  band(extra: Record<string, unknown> = {}) {
    const p = this.page();
    const hgt = Math.max(1, Math.min(this.bandH, p.height - this.bandY));
    const links = (p.links ?? []).filter((l) => l.y + l.height >= this.bandY && l.y <= this.bandY + hgt);
    this.frames++;
    return {
      pngBase64: png(this.width, hgt, COLOURS[this.frames % COLOURS.length]),
      width: this.width, height: hgt, bandY: this.bandY, pageHeight: p.height, links, navHref: null, videoMs: p.videoMs ?? null, engine: "tolvar", ...extra,
    };
  },
  answer(cmd: string, a: Record<string, number & string>): unknown {
    if (this.fail[cmd]) throw this.fail[cmd];
    if (cmd === "engine_session_load_url" || cmd === "engine_paint_url") {
      const p = this.pages[a.url];
      if (p?.fail) throw p.fail;
      if (cmd === "engine_paint_url") return { ...this.bandFor(a.url, a.width, 0), links: p?.links ?? [], ...(p?.render ? { render: p.render } : {}) };
      this.url = a.url;
      this.width = a.width;
      this.bandH = a.viewportH || 2100;
      this.bandY = 0;
      return this.band();
    }
    if (cmd === "engine_session_load" || cmd === "engine_paint") return this.bandFor("about:html", a.width, 0);
    if (cmd === "engine_session_select") return this.selection;
    if (!this.changing.has(cmd)) return { unchanged: true };
    if (cmd === "engine_session_scroll") this.bandY = a.bandY ?? Math.max(0, a.y - 700);
    if (cmd === "engine_session_resize") {
      this.width = a.width;
      if (a.bandH) this.bandH = a.bandH;
    }
    if (cmd === "engine_session_click" || cmd === "engine_session_input") return this.band({ navHref: this.page().navHref ?? null });
    return this.band();
  },
  bandFor(url: string, width: number, y: number) {
    const p = this.pages[url] ?? { height: 600 };
    this.frames++;
    const hgt = Math.min(p.height, 2100);
    return { pngBase64: png(width, hgt, COLOURS[this.frames % COLOURS.length]), width, height: hgt, bandY: y, pageHeight: p.height, links: [], navHref: null, videoMs: p.videoMs ?? null };
  },
  hold(cmd: string) {
    this.held.add(cmd);
  },
  // Lets the held answers of `cmd` go, oldest first, and stops holding.
  release(cmd: string) {
    this.held.delete(cmd);
    const list = this.waiting.get(cmd) ?? [];
    this.waiting.delete(cmd);
    for (const w of list) {
      try {
        w.resolve(w.make());
      } catch (e) {
        w.reject(e);
      }
    }
    return list.length;
  },
};

function wrap(): void {
  const base = g.__TOLVAR__ as Bridge | undefined;
  if (!base || (base as { __engineFake?: boolean }).__engineFake) return;
  const bridge = {
    ...base,
    __engineFake: true,
    invoke(cmd: string, args: unknown): Promise<unknown> {
      const queued = fake.dialogs[cmd];
      if (queued?.length) {
        double.calls.push({ cmd, args: JSON.parse(JSON.stringify(args ?? {})) });
        return Promise.resolve(queued.shift());
      }
      if (!FRAME_COMMANDS.has(cmd)) return base.invoke(cmd, args);
      const a = JSON.parse(JSON.stringify(args ?? {}));
      double.calls.push({ cmd, args: a });
      const make = () => fake.answer(cmd, a);
      if (fake.held.has(cmd)) {
        return new Promise((resolve, reject) => {
          const list = fake.waiting.get(cmd) ?? [];
          list.push({ resolve, reject, make });
          fake.waiting.set(cmd, list);
        });
      }
      try {
        return Promise.resolve(make());
      } catch (e) {
        return Promise.reject(e);
      }
    },
  };
  Object.defineProperty(globalThis, "__TOLVAR__", { value: bridge, configurable: true, writable: false });
}
wrap();

const q = (sel: string) => document.querySelector(sel) as HTMLElement | null;

Object.assign(g.__tolvarTest as Record<string, unknown>, {
  engine: fake,
  engineViewUrl,
  openEngineView(url: string, auto = false, id = "e1", more: Record<string, unknown> = {}) {
    const t = g.__tolvarTest as { seedTabs: (specs: unknown[], groups?: unknown[], active?: string) => void };
    t.seedTabs([{ id, url: engineViewUrl(url, auto), title: "Long page", ...more }, { id: "n1", url: "tolvar://newtab", title: "New Tab" }], [], id);
  },
  engineState() {
    return { loadedUrl: engineLoadedUrl, scroll: Object.fromEntries(engineScrollByTab) };
  },
  // What the engine view shows: box size and scroll, band top and height, page box height, flags.
  view() {
    const box = q(".engine-scroll");
    const img = q(".engine-band") as HTMLImageElement | null;
    const page = q(".engine-page");
    return {
      W: box?.clientWidth ?? null,
      H: box?.clientHeight ?? null,
      top: box?.scrollTop ?? null,
      bandTop: img && img.style.display !== "none" ? parseFloat(img.style.top) : null,
      bandH: img ? Math.round(img.getBoundingClientRect().height) : null,
      natural: img?.naturalWidth ?? null,
      pageH: page ? page.style.height : null,
      opacity: img?.style.opacity ?? null,
      busy: q(".engine-busy")?.style.display !== "none",
      progress: q(".engine-progress")?.style.display !== "none",
      error: q(".engine-error")?.textContent ?? null,
      standard: q(".engine-standard")?.style.display !== "none",
      cursor: img?.style.cursor ?? null,
    };
  },
  // Client position of a page point on the band picture.
  clientAt(x: number, y: number) {
    const img = q(".engine-band")!;
    const r = img.getBoundingClientRect();
    const band = parseFloat(img.style.top);
    return [r.left + x * (r.width / ((img as HTMLImageElement).naturalWidth || r.width)), r.top + y - band];
  },
  // Scrolls the view and waits for the scroll event (the view's own listener runs first).
  scrollView(y: number) {
    const box = q(".engine-scroll")!;
    if (Math.abs(box.scrollTop - y) < 1) return Promise.resolve(box.scrollTop);
    const seen = new Promise((ok) => box.addEventListener("scroll", ok, { once: true }));
    box.scrollTop = y;
    return seen.then(() => box.scrollTop);
  },
  // Another window loaded a page into the shared session.
  otherWindowLoads(_url: string) {
    const key = "tolvar-engine-session";
    const old = localStorage.getItem(key);
    const n = (old ? JSON.parse(old).n : 0) + 1;
    const value = JSON.stringify({ n });
    localStorage.setItem(key, value);
    window.dispatchEvent(new StorageEvent("storage", { key, oldValue: old, newValue: value }));
  },
  seedReceipt(url: string) {
    useUiStore.getState().setReceiptSeed(url);
  },
  // A click on the band picture at a client point, with Shift when asked.
  async clickBand(x: number, y: number, shiftKey = false) {
    await (q(".engine-band") as HTMLImageElement).decode().catch(() => undefined);
    q(".engine-band")!.dispatchEvent(new MouseEvent("click", { bubbles: true, clientX: x, clientY: y, shiftKey }));
    return true;
  },
  // Sets a style of the engine view and waits for the size observation of its scroll box.
  resizeView(prop: "width" | "height", value: string) {
    const view = q(".engine-view")!;
    const box = q(".engine-scroll")!;
    return new Promise((resolve) => {
      const seen = new ResizeObserver(() => {
        seen.disconnect();
        resolve([box.clientWidth, box.clientHeight]);
      });
      seen.observe(box);
      view.style[prop] = value;
    });
  },
  // Waits until the band picture on show has decoded (its box has its height).
  decoded() {
    const img = q(".engine-band") as HTMLImageElement | null;
    return img ? img.decode().then(() => true, () => false) : Promise.resolve(false);
  },
  // A click at a fraction of an element's box, with Shift when asked; returns the client point.
  async clickAt(selector: string, fx: number, fy: number, shiftKey = false) {
    const el = q(selector)!;
    if (el instanceof HTMLImageElement) await el.decode().catch(() => undefined); // its box has its size
    const r = el.getBoundingClientRect();
    const x = r.left + r.width * fx;
    const y = r.top + r.height * fy;
    el.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, clientX: x, clientY: y, shiftKey }));
    return [Math.round(x), Math.round(y)];
  },
  developerMode(on: boolean) {
    const t = g.__tolvarTest as { useSettingsStore: { setState(p: unknown): void; getState(): { settings: Record<string, unknown> } } };
    t.useSettingsStore.setState({ settings: { ...t.useSettingsStore.getState().settings, developerMode: on } });
    return on;
  },
  buttons(selector = "body") {
    return Array.from(q(selector)!.querySelectorAll("button"))
      .filter((b) => (b as HTMLElement).offsetParent !== null)
      .map((b) => `${(b as HTMLElement).innerText.trim()}${(b as HTMLButtonElement).disabled ? " [off]" : ""}`);
  },
  styleOf(selector: string, prop: string) {
    const el = q(selector);
    return el ? getComputedStyle(el).getPropertyValue(prop) : null;
  },
  menuEntries() {
    return Array.from(document.querySelectorAll(".engine-menu [role=menuitem]")).map((e) => (e as HTMLElement).innerText);
  },
  tabUrl(id = "e1") {
    const t = (g.__tolvarTest as { useBrowserStore: { getState(): { tabs: Record<string, { url: string; loading: boolean }> } } }).useBrowserStore.getState().tabs[id];
    return t ? [t.url, t.loading] : null;
  },
  // Resolves once `pred` holds, checking between message hops (which the paused
  // clock does not hold back), for at most about two seconds of real time.
  until(pred: () => unknown) {
    return new Promise((resolve, reject) => {
      const channel = new MessageChannel();
      let hops = 0;
      channel.port1.onmessage = () => {
        const value = pred();
        if (value) return resolve(value);
        if (++hops > 20000) return reject(new Error(`never held: ${pred}`));
        channel.port2.postMessage(0);
      };
      channel.port2.postMessage(0);
    });
  },
  toasts() {
    return Array.from(document.querySelectorAll(".toast")).map((t) => (t as HTMLElement).innerText);
  },
});
