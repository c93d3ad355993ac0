// The cleaning of article HTML before the reader inserts it into the UI page
// (which can call every shell command): DOMPurify with an allowlist, and on top
// of its defaults no style sheets, forms or form controls, frames, plugins, SVG
// or MathML; links only to http(s); images only from http(s) or data images; no
// style that loads anything. The extraction script's own cleaning runs first, in the page.
//
// Parsing markup anywhere in the UI's realm (a DOMParser document, a template,
// an inert document alike) checks each event-handler attribute against the
// page's policy and reports it. So the handler attributes are cut out of the
// text before any parser sees it: `withoutHandlers` finds every place a start
// tag can begin and reads its attributes as the HTML tokenizer does.
import createDOMPurify, { type Config, type DOMPurify } from "dompurify";

const FORBID_TAGS = [
  "script", "style", "link", "base", "meta", "title", "template", "noscript", "form", "input", "button", "select", "option", "optgroup",
  "textarea", "datalist", "fieldset", "legend", "label", "output", "meter", "progress", "iframe", "frame", "frameset", "object", "embed",
  "applet", "portal", "svg", "math", "dialog",
];
const FORBID_ATTR = ["srcset", "action", "formaction", "xlink:href", "ping", "background", "dynsrc", "lowsrc", "target", "autofocus"];
const URL_ATTRS = new Set(["href", "src", "poster", "cite", "data", "longdesc", "usemap", "codebase", "manifest", "icon"]);
const WEB_URL = /^https?:/i;
const DATA_IMAGE = /^data:image\/(?:png|gif|jpe?g|webp|avif|bmp);/i;
// anything in a style that could load or run something
const RISKY_STYLE = /url\s*\(|expression|image-set|@import|javascript:|behavior|binding|\\/i;

const CONFIG: Config = {
  USE_PROFILES: { html: true },
  FORBID_TAGS,
  FORBID_ATTR,
  ALLOW_DATA_ATTR: false,
  ALLOW_UNKNOWN_PROTOCOLS: false,
  ALLOWED_URI_REGEXP: /^(?:https?:|data:image\/)/i,
  WHOLE_DOCUMENT: false,
  SANITIZE_NAMED_PROPS: true,
};

let purifier: DOMPurify | null = null;

// A URL attribute's value is kept only when it is absolute http(s), or a data
// image in an image's own source.
export function allowedUrl(tag: string, attr: string, value: string): boolean {
  const v = value.trim();
  if (WEB_URL.test(v)) {
    try {
      const u = new URL(v);
      return u.protocol === "http:" || u.protocol === "https:";
    } catch {
      return false;
    }
  }
  return tag === "img" && attr === "src" && DATA_IMAGE.test(v);
}

function instance(): DOMPurify {
  if (purifier) return purifier;
  const p = createDOMPurify(window);
  p.addHook("uponSanitizeAttribute", (node, data) => {
    const name = data.attrName.toLowerCase();
    const tag = node.nodeName.toLowerCase();
    if (name === "style" && RISKY_STYLE.test(data.attrValue)) data.keepAttr = false;
    else if (URL_ATTRS.has(name) && !allowedUrl(tag, name, data.attrValue)) data.keepAttr = false;
  });
  purifier = p;
  return p;
}

// ---- Handler attributes out of the text -------------------------------------------

interface Span {
  start: number;
  end: number;
}

type TagState = "name" | "beforeName" | "attrName" | "afterName" | "beforeValue" | "dq" | "sq" | "unquoted" | "afterQuoted" | "selfClosing";

const isSpace = (c: string) => c === " " || c === "\n" || c === "\t" || c === "\f" || c === "\r";
const isAsciiAlpha = (code: number) => (code >= 65 && code <= 90) || (code >= 97 && code <= 122);
const asciiLower = (c: string) => (c >= "A" && c <= "Z" ? String.fromCharCode(c.charCodeAt(0) + 32) : c);

// Reads the start tag whose "<" is at `open` with the tag states of the HTML
// tokenizer (WHATWG HTML 13.2.5.8 tag name to 13.2.5.40 self-closing start
// tag) and records the span of every attribute whose name begins with "on".
// `budget` counts the characters read; reading stops when it runs out.
function scanStartTag(text: string, open: number, spans: Span[], budget: { left: number }): void {
  let state: TagState = "name";
  let start = -1;
  let end = -1;
  let name = "";
  const finish = () => {
    if (start >= 0 && name === "on") spans.push({ start, end });
    start = -1;
  };
  const begin = (at: number) => {
    finish();
    start = at;
    end = at;
    name = "";
  };
  for (let i = open + 1; i < text.length; i++) {
    if (--budget.left < 0) return;
    const c = text[i];
    switch (state) {
      case "name":
        if (isSpace(c)) state = "beforeName";
        else if (c === "/") state = "selfClosing";
        else if (c === ">") return;
        break;
      case "beforeName":
        if (isSpace(c)) break;
        if (c === "/" || c === ">") {
          state = "afterName";
          i--;
        } else {
          // "=" here begins a name; anything else is read again as the name's first character
          begin(i);
          state = "attrName";
          if (c === "=") {
            name = "=";
            end = i + 1;
          } else {
            i--;
          }
        }
        break;
      case "attrName":
        if (isSpace(c) || c === "/" || c === ">") {
          state = "afterName";
          i--;
        } else if (c === "=") {
          state = "beforeValue";
          end = i + 1;
        } else {
          if (name.length < 2) name += asciiLower(c);
          end = i + 1;
        }
        break;
      case "afterName":
        if (isSpace(c)) break;
        if (c === "/") state = "selfClosing";
        else if (c === "=") {
          state = "beforeValue";
          end = i + 1;
        } else if (c === ">") return finish();
        else {
          begin(i);
          state = "attrName";
          i--;
        }
        break;
      case "beforeValue":
        if (isSpace(c)) break;
        if (c === '"' || c === "'") {
          state = c === '"' ? "dq" : "sq";
          end = i + 1;
        } else if (c === ">") return finish();
        else {
          state = "unquoted";
          i--;
        }
        break;
      case "dq":
      case "sq":
        end = i + 1;
        if (c === (state === "dq" ? '"' : "'")) state = "afterQuoted";
        break;
      case "unquoted":
        if (isSpace(c)) state = "beforeName";
        else if (c === ">") return finish();
        else end = i + 1;
        break;
      case "afterQuoted":
        if (isSpace(c)) state = "beforeName";
        else if (c === "/") state = "selfClosing";
        else if (c === ">") return finish();
        else {
          state = "beforeName";
          i--;
        }
        break;
      case "selfClosing":
        if (c === ">") return finish();
        state = "beforeName";
        i--;
        break;
    }
  }
  finish();
}

function cut(text: string, spans: Span[]): string {
  spans.sort((a, b) => a.start - b.start);
  let out = "";
  let at = 0;
  for (const { start, end } of spans) {
    if (start > at) out += text.slice(at, start);
    at = Math.max(at, end);
  }
  return out + text.slice(at);
}

const MAX_ROUNDS = 8;

// `html` without any attribute whose name begins with "on" in any start tag an
// HTML parser could read from it, whatever state the parser is in: every "<"
// followed by a letter is read as a start tag (in text, comments, attribute
// values and raw text alike), so what is cut is a superset of what a parser
// would see. Cutting can join text into new tags, so it repeats until nothing
// is found. Markup that takes too long to read (64 characters read per
// character, or more than 8 rounds) comes back with every "<" escaped: no tag at all.
export function withoutHandlers(html: string): string {
  let text = html;
  for (let round = 0; round < MAX_ROUNDS; round++) {
    const spans: Span[] = [];
    const budget = { left: 64 * text.length + 1024 };
    for (let i = text.indexOf("<"); i >= 0 && budget.left >= 0; i = text.indexOf("<", i + 1))
      if (isAsciiAlpha(text.charCodeAt(i + 1))) scanStartTag(text, i, spans, budget);
    if (budget.left < 0) break;
    if (spans.length === 0) return text;
    text = cut(text, spans);
  }
  return text.replaceAll("<", "&lt;");
}

export function cleanArticleHtml(html: string | null | undefined): string {
  if (!html) return "";
  return String(instance().sanitize(withoutHandlers(html), CONFIG));
}
