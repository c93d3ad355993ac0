// The reader view: the active tab's article over the content area with a text
// size and a line length the reader chooses, and the column and line height
// that follow from them. Links in the article open in new tabs (web addresses
// only); the UI page itself never navigates.
import { hostOf } from "../../address";
import { useBrowserStore } from "../../state/browser";
import { useReaderStore } from "../../state/reader";
import { readLocal, writeLocal } from "../../state/storage";
import { h, icon, region, watch, type Scope } from "../dom";
import { useEscapeToClose } from "../escape";
import { enter, exitWith } from "../motion";
import { cleanArticleHtml } from "./sanitize";

export const READER_MIN_SIZE = 14;
export const READER_MAX_SIZE = 24;
export const READER_DEFAULT_SIZE = 17;
export const MEASURE_NARROW = 66;
export const MEASURE_WIDE = 82;
export const READER_FAMILY = 'Georgia, "Times New Roman", serif';
export const CALIBRATION = "the quick brown fox jumps over a lazy dog and then reads several long articles in a row";
const COLUMN_MIN = 320;
const COLUMN_MAX = 980;
const SIDE_ALLOWANCE = 64;
const FONT_KEY = "tolvar-reader-font";
const WIDE_KEY = "tolvar-reader-wide";
const FADE = { from: { opacity: 0 }, to: { opacity: 1 }, duration: 0.18 };

let canvas: HTMLCanvasElement | null = null;

// The average width of one character of a CSS font text ("17px Georgia, serif").
export function averageCharWidth(font: string): number {
  try {
    if (typeof document !== "undefined") {
      canvas ??= document.createElement("canvas");
      const ctx = canvas.getContext("2d");
      if (ctx) {
        ctx.font = font;
        const width = ctx.measureText(CALIBRATION).width;
        if (width > 0) return width / CALIBRATION.length;
      }
    }
  } catch {
    // measuring failed: the estimate below
  }
  const px = /(\d+(?:\.\d+)?)px/.exec(font);
  return (px ? Number(px[1]) : 16) / 2;
}

export function readerColumnWidth(size: number, family: string, measure: number, available: number): number {
  const avg = averageCharWidth(`${size}px ${family}`);
  return Math.round(Math.min(Math.max(avg * measure, COLUMN_MIN), COLUMN_MAX, Math.max(available - SIDE_ALLOWANCE, COLUMN_MIN)));
}

export function charsPerLine(column: number, size: number, family: string): number {
  const avg = averageCharWidth(`${size}px ${family}`);
  return avg > 0 ? Math.round(column / avg) : 0;
}

export function readerLineHeight(cpl: number): number {
  const k = Math.min(Math.max((cpl - 55) / 40, 0), 1);
  return Math.round((1.45 + k * 0.3) * 100) / 100;
}

export function storedReaderSize(): number {
  const text = readLocal(FONT_KEY);
  const n = text === null || text.trim() === "" ? NaN : Number(text);
  return Number.isFinite(n) && n >= READER_MIN_SIZE && n <= READER_MAX_SIZE ? n : READER_DEFAULT_SIZE;
}

export const storedReaderWide = () => readLocal(WIDE_KEY) === "true";

// Opens a link of the article in a new tab when it is a web address; nothing else happens.
export function openArticleLink(href: string | null): void {
  if (!href) return;
  let url: URL;
  try {
    url = new URL(href);
  } catch {
    return;
  }
  if (url.protocol === "http:" || url.protocol === "https:") useBrowserStore.getState().openTab({ url: url.href });
}

const windowWidth = () => (typeof window === "undefined" ? 1200 : window.innerWidth);

function headerButton(label: string, title: string, onClick: () => void, disabled = false, fontSize = 12): HTMLButtonElement {
  return h("button", {
    type: "button",
    title,
    // the visible text leads the name, the tooltip explains it
    "aria-label": label ? `${label}, ${title}` : title,
    disabled,
    style: { height: 28, minWidth: 32, padding: "0 10px", borderRadius: 8, border: "none", background: "var(--b3)", fontSize,
             color: disabled ? "var(--t4)" : "var(--t2)", cursor: disabled ? "default" : "pointer", display: "flex", alignItems: "center", gap: 6 },
    onClick,
  }, label);
}

function ReaderLayer(scope: Scope): HTMLElement {
  let size = storedReaderSize();
  let wide = storedReaderWide();
  let width = windowWidth();
  let cachedFor: string | null = null;
  let cleaned = "";
  const layer = h("div", {
    class: "reader-layer",
    role: "dialog",
    "aria-label": "Reader",
    "aria-modal": "false",
    tabindex: "-1",
    style: { position: "absolute", inset: 0, zIndex: 130, background: "var(--b0)", overflowY: "auto" },
  });
  enter(layer, FADE);
  scope.timeout(() => layer.isConnected && !layer.contains(document.activeElement) && layer.focus({ preventScroll: true }), 0);
  const column = h("div", { class: "reader-column", style: { margin: "0 auto", padding: "40px 32px", boxSizing: "content-box" } });
  layer.append(column);

  const render = () => {
    const st = useReaderStore.getState();
    const measure = wide ? MEASURE_WIDE : MEASURE_NARROW;
    const col = readerColumnWidth(size, READER_FAMILY, measure, width);
    const cpl = charsPerLine(col, size, READER_FAMILY);
    const lh = readerLineHeight(cpl);
    column.style.maxWidth = `${col}px`;
    column.setAttribute("data-column", String(col));
    column.setAttribute("data-cpl", String(cpl));
    column.setAttribute("data-line-height", String(lh));
    const focusedLabel = (document.activeElement as HTMLElement | null)?.getAttribute?.("aria-label") ?? null;
    const header = h("div", { class: "reader-header", style: { display: "flex", alignItems: "center", justifyContent: "space-between", marginBottom: 32, gap: 12 } },
      h("span", { style: { fontSize: 11, textTransform: "uppercase", letterSpacing: "0.2em", color: "var(--t4)" } }, st.sourceUrl ? `Reader · ${hostOf(st.sourceUrl)}` : "Reader"),
      h("div", { style: { display: "flex", gap: 6 } },
        headerButton("A-", "Smaller text", () => setSize(size - 1), size <= READER_MIN_SIZE, 11),
        headerButton("A+", "Larger text", () => setSize(size + 1), size >= READER_MAX_SIZE, 13),
        headerButton(wide ? "Narrow" : "Wide", `${wide ? "Shorter" : "Longer"} lines (now ~${cpl} characters)`, () => {
          wide = !wide;
          writeLocal(WIDE_KEY, wide ? "true" : "false");
          render();
        }),
        (() => {
          const b = headerButton("", "Close reader", () => useReaderStore.getState().close());
          b.replaceChildren(icon(["M6 6l12 12", "M18 6L6 18"], 13), "Close reader");
          return b;
        })()));
    let body: Node;
    if (st.loading) {
      body = h("div", { class: "reader-loading", style: { display: "flex", alignItems: "center", justifyContent: "center", gap: 10, padding: "80px 0", color: "var(--t3)" } },
        h("span", { class: "animate-spin", "aria-hidden": "true", style: { width: 16, height: 16, borderRadius: "50%", border: "2px solid var(--acc-mid)", borderTopColor: "var(--acc)", boxSizing: "border-box" } }),
        "Extracting article...");
    } else if (!st.article?.ok) {
      body = h("div", { class: "reader-empty", style: { textAlign: "center", padding: "80px 0", color: "var(--t3)" } },
        "This page does not look like an article. Reader mode works best on posts and stories.");
    } else {
      const a = st.article;
      if (cachedFor !== a.html) {
        cachedFor = a.html;
        cleaned = cleanArticleHtml(a.html);
      }
      const content = h("div", { class: "reader-body selectable", style: { color: "var(--t2)", fontSize: size, lineHeight: String(lh), fontFamily: READER_FAMILY } });
      content.innerHTML = cleaned;
      body = h("article", { class: "reader-content" },
        h("h1", { style: { fontFamily: "var(--font-display)", lineHeight: 1.15, fontSize: 34, color: "var(--t1)", margin: "0 0 12px" } }, a.title),
        a.byline ? h("p", { class: "reader-byline", style: { color: "var(--t3)", margin: "0 0 28px", fontSize: 13 } }, `${a.byline} · ${a.wordCount} words`) : null,
        content);
    }
    column.replaceChildren(header, body);
    if (focusedLabel) (column.querySelector(`button[aria-label="${CSS.escape(focusedLabel)}"]`) as HTMLElement | null)?.focus();
  };
  const setSize = (next: number) => {
    size = Math.min(Math.max(next, READER_MIN_SIZE), READER_MAX_SIZE);
    writeLocal(FONT_KEY, String(size));
    render();
  };
  // a link never navigates the UI page: web addresses open in a new tab
  const onLink = (e: MouseEvent) => {
    const a = (e.target as Element | null)?.closest?.("a");
    if (!a || !column.contains(a)) return;
    e.preventDefault();
    if (e.type === "click" || (e.type === "auxclick" && e.button === 1)) openArticleLink(a.getAttribute("href"));
  };
  layer.addEventListener("click", onLink);
  layer.addEventListener("auxclick", onLink);
  scope.on(window, "resize", () => {
    width = windowWidth();
    render();
  });
  watch(scope, useReaderStore, (st) => [st.loading, st.article, st.sourceUrl], () => render());
  return layer;
}

export function ReaderView(scope: Scope): Node {
  const anchor = document.createComment("reader");
  const host = h("div", { style: { display: "contents" } }, anchor);
  const layer = region(scope, anchor, (inner) => ReaderLayer(inner), exitWith(FADE));
  const escape = useEscapeToClose(scope, () => useReaderStore.getState().close());
  watch(scope, useReaderStore, (st) => st.open, (open) => {
    layer.set(open);
    escape.update(open);
  });
  return host;
}
