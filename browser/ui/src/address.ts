// The UI's vocabulary of addresses: internal "tolvar://" pages, the rule that
// turns typed text into a URL or a search, and the rule that sends some pages
// to the in-house engine's view instead of a tab webview.
import { readLocalJson, writeLocal } from "./state/storage";
import { settings } from "./state/settings";

export const INTERNAL_URLS = {
  newtab: "tolvar://newtab",
  settings: "tolvar://settings",
  history: "tolvar://history",
  bookmarks: "tolvar://bookmarks",
  downloads: "tolvar://downloads",
  memory: "tolvar://memory",
  research: "tolvar://research",
  engine: "tolvar://engine",
  engineView: "tolvar://engine-view",
  ask: "tolvar://ask",
  receipt: "tolvar://receipt",
} as const;

const INTERNAL_TITLES: Record<string, string> = {
  newtab: "New Tab",
  settings: "Settings",
  history: "History",
  bookmarks: "Bookmarks",
  downloads: "Downloads",
  memory: "Memory",
  research: "Research",
  engine: "Engine",
  ask: "Ask",
  receipt: "Render Receipt",
};

const SCHEME = "tolvar://";

export const SEARCH_ENGINES: Record<string, string> = {
  duckduckgo: "https://duckduckgo.com/?q=%s",
  brave: "https://search.brave.com/search?q=%s",
  startpage: "https://www.startpage.com/sp/search?query=%s",
  google: "https://www.google.com/search?q=%s",
  bing: "https://www.bing.com/search?q=%s",
  mojeek: "https://www.mojeek.com/search?q=%s",
  ecosia: "https://www.ecosia.org/search?q=%s",
};

export const SEARCH_ENGINE_NAMES: Record<string, string> = {
  duckduckgo: "DuckDuckGo",
  brave: "Brave Search",
  startpage: "Startpage",
  google: "Google",
  bing: "Bing",
  mojeek: "Mojeek",
  ecosia: "Ecosia",
};

export const SEARCH_ENGINE_NOTES: Record<string, string> = {
  duckduckgo: "No search history, no profiling. Results from its own crawler plus Bing.",
  brave: "No tracking, fully independent index. Anonymous usage metrics unless disabled.",
  startpage: "Google results fetched anonymously by proxy. No logs, EU based.",
  google: "Logs queries and builds an advertising profile tied to you.",
  bing: "Logs queries and links them to your Microsoft account when signed in.",
  mojeek: "No tracking, fully independent UK index. Smaller but genuinely private.",
  ecosia: "Bing results; profits fund tree planting. Searches anonymized after 7 days.",
};

export const BANGS: Record<string, string> = {
  g: "https://www.google.com/search?q=%s",
  ddg: "https://duckduckgo.com/?q=%s",
  b: "https://search.brave.com/search?q=%s",
  w: "https://en.wikipedia.org/w/index.php?search=%s",
  gh: "https://github.com/search?q=%s",
  yt: "https://www.youtube.com/results?search_query=%s",
  a: "https://www.amazon.com/s?k=%s",
  r: "https://www.reddit.com/search/?q=%s",
  so: "https://stackoverflow.com/search?q=%s",
  mdn: "https://developer.mozilla.org/en-US/search?q=%s",
  npm: "https://www.npmjs.com/search?q=%s",
  hn: "https://hn.algolia.com/?q=%s",
  wa: "https://www.wolframalpha.com/input?i=%s",
  maps: "https://www.openstreetmap.org/search?query=%s",
  archive: "https://web.archive.org/web/*/%s",
};

export const BANG_LIST = Object.keys(BANGS).map((key) => `!${key}`);

export const KEYWORD_PRESETS: Record<string, { name: string; template: string }> = {
  ddg: { name: "DuckDuckGo", template: "https://duckduckgo.com/?q=%s" },
  brave: { name: "Brave Search", template: "https://search.brave.com/search?q=%s" },
  wp: { name: "Wikipedia", template: "https://en.wikipedia.org/w/index.php?search=%s" },
  yt: { name: "YouTube", template: "https://www.youtube.com/results?search_query=%s" },
  gh: { name: "GitHub", template: "https://github.com/search?q=%s" },
  so: { name: "Stack Overflow", template: "https://stackoverflow.com/search?q=%s" },
  redd: { name: "Reddit", template: "https://www.reddit.com/search/?q=%s" },
  hn: { name: "Hacker News", template: "https://hn.algolia.com/?q=%s" },
  scholar: { name: "Google Scholar", template: "https://scholar.google.com/scholar?q=%s" },
  archive: { name: "Wayback Machine", template: "https://web.archive.org/web/*/%s" },
  mdn: { name: "MDN", template: "https://developer.mozilla.org/en-US/search?q=%s" },
  maps: { name: "OpenStreetMap", template: "https://www.openstreetmap.org/search?query=%s" },
};

export const READING_SITES: readonly string[] = [
  // encyclopedias and their sister projects
  "wikipedia.org", "wikibooks.org", "wikisource.org", "wikiversity.org", "wiktionary.org", "wikivoyage.org",
  "wikiquote.org", "britannica.com", "plato.stanford.edu", "iep.utm.edu",
  // web-platform and language documentation
  "developer.mozilla.org", "web.dev", "docs.python.org", "doc.rust-lang.org", "go.dev", "cppreference.com",
  "typescriptlang.org", "nodejs.org", "learn.microsoft.com", "docs.oracle.com",
  // standards bodies and RFC archives
  "w3.org", "whatwg.org", "ietf.org", "rfc-editor.org", "tc39.es", "unicode.org",
  // free-book archives
  "gutenberg.org", "standardebooks.org", "fadedpage.com", "gutenberg.net.au",
  // operating-system manuals
  "man7.org", "manpages.debian.org", "man.openbsd.org", "docs.freebsd.org", "wiki.archlinux.org", "tldp.org",
  // long-form technical blogs
  "martinfowler.com", "jvns.ca", "danluu.com", "paulgraham.com", "overreacted.io", "lwn.net",
  "eli.thegreenplace.net", "joelonsoftware.com",
];

const NEVER_PATHS = ["/watch", "/login", "/signin", "/signup", "/register", "/cart", "/checkout", "/account",
  "/admin", "/dashboard", "/settings", "/compose", "/edit"];
const NEVER_ENDINGS = [".pdf", ".zip", ".dmg", ".exe", ".mp4", ".webm", ".mp3", ".png", ".jpg", ".jpeg", ".gif",
  ".svg", ".json", ".xml", ".csv"];
const ARTICLE_PATHS = ["/blog/", "/blogs/", "/article/", "/articles/", "/posts/", "/post/", "/docs/", "/doc/",
  "/wiki/", "/story/", "/news/", "/read/"];
const DATED_PATH = /\/(?:19|20)\d\d(?:[/-]\d{1,2}){1,2}(?:\/|$)/;

const ESCAPED_KEY = "tolvar-engine-escaped";
const MISSES_KEY = "tolvar-engine-misses";

export const isInternalUrl = (url: string): boolean => url.startsWith(SCHEME);

export function internalPageName(url: string): string {
  const at = url.indexOf(SCHEME);
  if (at < 0) return "";
  const rest = url.slice(at + SCHEME.length);
  const end = rest.search(/[/?#]/);
  return end < 0 ? rest : rest.slice(0, end);
}

// `kept`: the engine's kept answer to a form's POST that this view shows (a
// reload or a step back shows it again instead of sending the form anew).
export function engineViewUrl(url: string, auto = false, kept = 0): string {
  return `${INTERNAL_URLS.engineView}?u=${encodeURIComponent(wellFormed(url))}${auto ? "&auto=1" : ""}${kept > 0 ? `&kept=${kept}` : ""}`;
}

export function parseEngineViewUrl(url: string): { url: string; auto: boolean; kept?: number } | null {
  if (!url.startsWith(INTERNAL_URLS.engineView)) return null;
  const q = url.indexOf("?");
  if (q < 0) return null;
  const hash = url.indexOf("#", q);
  let params: URLSearchParams;
  try {
    params = new URLSearchParams(url.slice(q + 1, hash < 0 ? undefined : hash));
  } catch {
    return null;
  }
  const page = params.get("u");
  if (!page) return null;
  const kept = Number(params.get("kept") ?? "");
  return { url: page, auto: params.get("auto") === "1", ...(Number.isSafeInteger(kept) && kept > 0 ? { kept } : {}) };
}

export function displayUrl(url: string): string {
  if (!isInternalUrl(url)) return url;
  return parseEngineViewUrl(url)?.url ?? "";
}

export function hostOf(url: string): string {
  try {
    return new URL(url).host;
  } catch {
    return url;
  }
}

export function siteOf(url: string): string {
  try {
    return new URL(url).hostname.toLowerCase().replace(/^www\./, "");
  } catch {
    return "";
  }
}

export function internalTitle(url: string): string {
  const name = internalPageName(url);
  if (name === "engine-view") {
    const page = parseEngineViewUrl(url);
    const host = page ? hostOf(page.url) : "";
    return page && host && host !== page.url ? host : "Engine";
  }
  return INTERNAL_TITLES[name] ?? "New Tab";
}

// Lone surrogates become U+FFFD so that percent-encoding cannot throw.
export function wellFormed(text: string): string {
  return text.replace(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g, "\uFFFD");
}

export function fillTemplate(template: string, query: string): string {
  const encoded = encodeURIComponent(wellFormed(query));
  const at = template.indexOf("%s");
  return at < 0 ? template + encoded : template.slice(0, at) + encoded + template.slice(at + 2);
}

const ADDRESS =
  /^(?:\[[0-9a-f:.]+(?:%[0-9a-z._~-]+)?\]|localhost|[a-z0-9_-]+(?:\.[a-z0-9_-]+)+)(?::\d+)?(?:[/?#].*)?$/is;
const HAS_SCHEME = /^[a-z][a-z0-9+.-]*:\/\//i;
const OPAQUE_SCHEME = /^(?:data|file|mailto|about|blob|tel|magnet):/i;

// Hosts that rarely carry a certificate: the loopback names and addresses, and
// the private, link-local and unique-local ranges of a home or office network.
// They are reached over http when typed without a scheme and never upgraded.
export function isLocalHost(host: string): boolean {
  const h = host.toLowerCase();
  if (h === "localhost" || h.endsWith(".localhost")) return true;
  const quad = /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/.exec(h);
  if (quad) {
    const [a, b] = [Number(quad[1]), Number(quad[2])];
    if (quad.slice(1).some((n) => Number(n) > 255)) return false;
    return a === 127 || a === 10 || (a === 172 && b >= 16 && b <= 31) || (a === 192 && b === 168) || (a === 169 && b === 254);
  }
  const v6 = /^\[([0-9a-f:.]+)(?:%[^\]]*)?\]$/.exec(h);
  if (!v6) return false;
  const groups = v6[1];
  const mapped = /^::ffff:(\d+\.\d+\.\d+\.\d+)$/.exec(groups);
  if (mapped) return isLocalHost(mapped[1]);
  return groups === "::1" || /^f[cd][0-9a-f]{2}:/.test(groups) || /^fe[89ab][0-9a-f]:/.test(groups);
}

function hostOfAuthority(rest: string): string {
  const authority = rest.slice(0, rest.search(/[/?#]|$/));
  return authority.startsWith("[") ? authority.slice(0, authority.indexOf("]") + 1) : authority.split(":")[0];
}

function httpsUpgraded(url: string): string {
  if (!/^http:\/\//i.test(url)) return url;
  const rest = url.slice(7);
  return isLocalHost(hostOfAuthority(rest)) ? url : `https://${rest}`;
}

export interface ResolvedInput {
  url: string;
  isSearch: boolean;
}

export function resolveInput(
  text: string,
  engine = "duckduckgo",
  httpsOnly = false,
  customSearchUrl = "",
  keywords: Record<string, string> = {},
): ResolvedInput {
  const input = wellFormed(text).trim();
  if (isInternalUrl(input)) return { url: input, isSearch: false };

  const keyword = /^@(\S+)\s+(\S[\s\S]*)$/.exec(input);
  if (keyword) {
    const key = keyword[1].toLowerCase();
    const template = Object.prototype.hasOwnProperty.call(keywords, key)
      ? keywords[key]
      : Object.prototype.hasOwnProperty.call(KEYWORD_PRESETS, key)
        ? KEYWORD_PRESETS[key].template
        : undefined;
    if (typeof template === "string") return { url: fillTemplate(template, keyword[2]), isSearch: true };
  }

  const bang = /^!(\S+)(?:\s+([\s\S]*))?$/.exec(input);
  if (bang) {
    const key = bang[1].toLowerCase();
    if (Object.prototype.hasOwnProperty.call(BANGS, key)) {
      return { url: fillTemplate(BANGS[key], bang[2] ?? ""), isSearch: true };
    }
    return { url: fillTemplate(SEARCH_ENGINES.duckduckgo, input), isSearch: true };
  }

  if (OPAQUE_SCHEME.test(input)) return { url: input, isSearch: false };

  if (!/\s/.test(input) && (HAS_SCHEME.test(input) || ADDRESS.test(input))) {
    const url = HAS_SCHEME.test(input) ? input : `${isLocalHost(hostOfAuthority(input)) ? "http" : "https"}://${input}`;
    return { url: httpsOnly ? httpsUpgraded(url) : url, isSearch: false };
  }

  const custom = customSearchUrl.trim();
  if (custom) return { url: fillTemplate(custom, input), isSearch: true };
  const template = Object.prototype.hasOwnProperty.call(SEARCH_ENGINES, engine)
    ? SEARCH_ENGINES[engine]
    : SEARCH_ENGINES.duckduckgo;
  return { url: fillTemplate(template, input), isSearch: true };
}

export function isReadingGrade(url: string): boolean {
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return false;
  }
  if (parsed.protocol !== "http:" && parsed.protocol !== "https:") return false;
  const path = parsed.pathname.toLowerCase();
  if (NEVER_PATHS.some((p) => path.includes(p)) || NEVER_ENDINGS.some((e) => path.endsWith(e))) return false;
  const site = siteOf(url);
  if (READING_SITES.some((s) => site === s || site.endsWith(`.${s}`))) return true;
  return ARTICLE_PATHS.some((p) => path.includes(p)) || DATED_PATH.test(path);
}

export function escapedHosts(): string[] {
  const stored = readLocalJson<unknown>(ESCAPED_KEY);
  return Array.isArray(stored) ? stored.filter((s): s is string => typeof s === "string").sort() : [];
}

export function forgetEscapedHost(site: string): void {
  writeLocal(ESCAPED_KEY, JSON.stringify(escapedHosts().filter((s) => s !== site)));
}

interface MissRecord {
  count: number;
  reason: string;
  at: number;
}

function missRecords(): Record<string, MissRecord> {
  const stored = readLocalJson<unknown>(MISSES_KEY);
  return stored && typeof stored === "object" && !Array.isArray(stored) ? (stored as Record<string, MissRecord>) : {};
}

export function recordEngineMiss(url: string, reason: string): void {
  const site = siteOf(url);
  if (!site) return;
  const escaped = escapedHosts();
  if (!escaped.includes(site)) writeLocal(ESCAPED_KEY, JSON.stringify([...escaped, site]));
  const misses = missRecords();
  const count = typeof misses[site]?.count === "number" ? misses[site].count : 0;
  misses[site] = { count: count + 1, reason, at: Date.now() };
  writeLocal(MISSES_KEY, JSON.stringify(misses));
}

export function engineMisses(): { host: string; count: number; reason: string; at: number }[] {
  return Object.entries(missRecords())
    .map(([host, r]) => ({ host, count: r?.count ?? 0, reason: r?.reason ?? "", at: r?.at ?? 0 }))
    .sort((a, b) => b.at - a.at);
}

export function routeUrl(url: string): string {
  const site = isInternalUrl(url) ? "" : siteOf(url);
  if (!site) return url;
  const s = settings();
  const firstHosts = Array.isArray(s.engineFirstHosts) ? s.engineFirstHosts : [];
  if (firstHosts.includes(site)) return engineViewUrl(url, false);
  if (s.readingGradeEngine && !escapedHosts().includes(site) && isReadingGrade(url)) return engineViewUrl(url, true);
  return url;
}
