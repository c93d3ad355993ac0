// The in-house engine as the UI sees it: the records that its commands answer,
// the calls themselves (argument keys as the shell reads them), and the small
// pure rules that turn frames and pointer positions into view state.
import { invoke } from "../platform/shell";

export interface LinkRegion {
  x: number;
  y: number;
  width: number;
  height: number;
  href: string;
}

// A painted frame: a one-shot paint, or a band of the page session.
export interface PaintResult {
  unchanged?: boolean;
  pngBase64: string;
  width: number;
  height: number;
  bandY?: number;
  pageHeight?: number;
  links?: LinkRegion[] | null;
  navHref?: string | null;
  navKept?: number;
  videoMs?: number | null;
  // the page's document.title
  title?: string | null;
  // a page painted by URL: the boxes it was painted from and its node count
  render?: RenderResult | null;
}

export interface SelectResult {
  text: string;
  context: string;
  rects: number[][];
}

export interface RenderedBox {
  x: number;
  y: number;
  width: number;
  height: number;
  kind: string;
  tag: string;
  text: string;
  color?: string | null;
  background?: string | null;
  fontSize?: number | null;
  fontWeight?: string | number | null;
  fontStyle?: string | null;
}

export interface RenderResult {
  boxes: RenderedBox[];
  nodeCount: number;
}

export interface JsEvalResult {
  ok: boolean;
  value: string | null;
  output: string[];
  error: string | null;
}

// The text of a command's failure (commands reject with their bare error text).
export const errorText = (e: unknown): string => (typeof e === "string" ? e : e instanceof Error ? e.message : String(e));

export const PNG_PREFIX = "data:image/png;base64,";
export const pngUrl = (frame: { pngBase64: string }) => PNG_PREFIX + frame.pngBase64;

// Commands that answer a JSON text: the text parsed (an already parsed value is kept).
export async function invokeJson<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const reply = await invoke<unknown>(cmd, args);
  return (typeof reply === "string" ? JSON.parse(reply) : reply) as T;
}

const paint = (cmd: string, args: Record<string, unknown> = {}) => invoke<PaintResult>(cmd, args);

export const engine = {
  render: (html: string, css: string, width: number) => invoke<RenderResult>("engine_render", { html, css, width }),
  paint: (html: string, css: string, width: number) => paint("engine_paint", { html, css, width }),
  paintUrl: (url: string, width: number) => paint("engine_paint_url", { url, width }),
  evalJs: (source: string) => invoke<JsEvalResult>("engine_eval_js", { source }),
  load: (html: string, css: string, width: number) => paint("engine_session_load", { html, css, width }),
  // `kept`: a kept answer to a form's POST shown again; `historyStep`: a step
  // back or forward (the page's forms are filled as they were left).
  loadUrl: (url: string, width: number, viewportH?: number, kept?: number, historyStep?: boolean) =>
    paint("engine_session_load_url", kept || historyStep
      ? { url, width, viewportH: viewportH ?? null, kept: kept || null, historyStep: historyStep || null }
      : viewportH === undefined ? { url, width } : { url, width, viewportH }),
  scroll: (y: number, bandY?: number) => paint("engine_session_scroll", bandY === undefined ? { y } : { y, bandY }),
  resize: (width: number, height: number, bandH?: number) =>
    paint("engine_session_resize", bandH === undefined ? { width, height } : { width, height, bandH }),
  pump: () => paint("engine_session_pump"),
  tick: (playheadMs: number) => paint("engine_session_tick", { playheadMs }),
  hover: (x: number, y: number) => paint("engine_session_hover", { x, y }),
  click: (x: number, y: number) => paint("engine_session_click", { x, y }),
  input: (x: number, y: number, value: string) => paint("engine_session_input", { x, y, value }),
  key: (key: string) => paint("engine_session_key", { key }),
  select: (x0: number, y0: number, x1: number, y1: number) => invoke<SelectResult>("engine_session_select", { x0, y0, x1, y1 }),
};

export const isHttpUrl = (url: string | null | undefined): url is string => typeof url === "string" && /^https?:\/\//i.test(url);

// A key that goes to the engine: one character without Cmd or Ctrl, or
// Backspace, Enter and Delete with any modifiers, or Cmd/Ctrl+A as
// "Control+a" (select all in the focused field); null for every other key.
export function engineKey(e: { key: string; ctrlKey: boolean; metaKey: boolean }): string | null {
  if (e.key === "Backspace" || e.key === "Enter" || e.key === "Delete") return e.key;
  if ((e.ctrlKey || e.metaKey) && (e.key === "a" || e.key === "A")) return "Control+a";
  if ([...e.key].length === 1 && !e.ctrlKey && !e.metaKey) return e.key;
  return null;
}

export interface Band {
  src: string;
  y: number;
  h: number;
  // the picture's width in page pixels, for pointer mapping until the picture has decoded
  w: number;
}

// The scroll positions inside which the band on show still covers the view:
// lo = 0 at the page top, else band y + 0.5 H; hi = P at the page end, else
// band end − 1.5 H.
export function bandLimits(band: { y: number; h: number }, pageHeight: number, viewH: number): { lo: number; hi: number } {
  const lo = band.y <= 0 ? 0 : band.y + 0.5 * viewH;
  const hi = band.y + band.h >= pageHeight ? pageHeight : band.y + band.h - 1.5 * viewH;
  return { lo, hi };
}

export const bandOutside = (top: number, viewH: number, band: { y: number; h: number }, pageHeight: number): boolean => {
  const { lo, hi } = bandLimits(band, pageHeight, viewH);
  return top < lo || top + viewH > hi;
};

// Page point of a pointer on the band picture: x by the ratio of natural to
// shown width (1 when the picture has no width), y through the band's height.
// A picture that has not decoded yet has no height on screen: its height is
// then the one its width will give it.
export function pagePoint(
  client: { x: number; y: number },
  rect: { left: number; top: number; width: number; height: number },
  naturalWidth: number,
  band: { y: number; h: number },
): { x: number; y: number } {
  const factor = rect.width === 0 || naturalWidth === 0 ? 1 : naturalWidth / rect.width;
  const x = (client.x - rect.left) * factor;
  const shownH = rect.height || (naturalWidth > 0 && rect.width > 0 ? (rect.width * band.h) / naturalWidth : 0);
  const y = shownH === 0 ? band.y : ((client.y - rect.top) / shownH) * band.h + band.y;
  return { x, y };
}

export const linkAt = (links: LinkRegion[], p: { x: number; y: number }): string | null =>
  links.find((l) => p.x >= l.x && p.x <= l.x + l.width && p.y >= l.y && p.y <= l.y + l.height)?.href ?? null;

// One call in flight and the newest request waiting; a newer request replaces
// the waiting one, which is sent when the call in flight ends.
export class LatestQueue<T> {
  private busy = false;
  private waiting: { value: T } | null = null;
  constructor(private readonly send: (value: T) => Promise<unknown>) {}
  request(value: T): void {
    if (this.busy) {
      this.waiting = { value };
      return;
    }
    void this.run(value);
  }
  private async run(value: T): Promise<void> {
    this.busy = true;
    try {
      await this.send(value);
    } catch {
      // failures of these requests are ignored; the last frame stays
    } finally {
      this.busy = false;
      const next = this.waiting;
      this.waiting = null;
      if (next) void this.run(next.value);
    }
  }
}

// A repeating call that skips a beat while its previous call is in flight.
export function skippingTimer(scope: { add(cleanup: () => void): void }, ms: number, fn: () => Promise<unknown> | null): void {
  let busy = false;
  const id = setInterval(() => {
    if (busy) return;
    const call = fn();
    if (!call) return;
    busy = true;
    void call.catch(() => undefined).finally(() => (busy = false));
  }, ms);
  scope.add(() => clearInterval(id));
}
