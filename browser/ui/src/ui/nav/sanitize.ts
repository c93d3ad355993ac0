// The cleaning of article HTML before the reader inserts it into the UI page
// (which can call every shell command): DOMPurify with an allowlist, and on top
// of its defaults no style sheets, forms or form controls, frames, plugins, SVG
// or MathML; links only to http(s); images only from http(s) or data images; no
// style that loads anything. The extraction script's own cleaning runs first, in the page.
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

export function cleanArticleHtml(html: string | null | undefined): string {
  if (!html) return "";
  return String(instance().sanitize(html, CONFIG));
}
