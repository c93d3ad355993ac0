import { storage } from "./env";
import assert from "node:assert/strict";
import { BlockList, isIP } from "node:net";
import { beforeEach, test } from "node:test";
import {
  BANG_LIST, BANGS, KEYWORD_PRESETS, READING_SITES, SEARCH_ENGINES, displayUrl, engineMisses, engineViewUrl,
  escapedHosts, fillTemplate, forgetEscapedHost, hostOf, internalPageName, internalTitle, isInternalUrl,
  isReadingGrade, parseEngineViewUrl, recordEngineMiss, resolveInput, routeUrl, siteOf,
} from "../../src/address";
import { DEFAULT_SETTINGS, useSettingsStore } from "../../src/state/settings";

beforeEach(() => {
  storage.clear();
  useSettingsStore.setState({ settings: { ...DEFAULT_SETTINGS } });
});

test("tables: seven engines, fifteen bangs, twelve presets, 44 reading sites, https on each service's host", () => {
  assert.equal(Object.keys(SEARCH_ENGINES).length, 7);
  assert.equal(Object.keys(BANGS).length, 15);
  assert.deepEqual(BANG_LIST.slice(0, 3), ["!g", "!ddg", "!b"]);
  assert.equal(Object.keys(KEYWORD_PRESETS).length, 12);
  assert.equal(new Set(READING_SITES).size, 44);
  const templates = [...Object.values(SEARCH_ENGINES), ...Object.values(BANGS), ...Object.values(KEYWORD_PRESETS).map((k) => k.template)];
  for (const t of templates) assert.match(t, /^https:\/\/[a-z0-9.-]+\/.*%s/, t);
});

test("internal URLs", () => {
  const CASES: [string, boolean, string, string, string][] = [
    // url, internal, page name, title, shown URL
    ["tolvar://newtab", true, "newtab", "New Tab", ""],
    ["tolvar://settings#privacy", true, "settings", "Settings", ""],
    ["tolvar://history?q=x", true, "history", "History", ""],
    ["tolvar://receipt/abc", true, "receipt", "Render Receipt", ""],
    ["tolvar://ask", true, "ask", "Ask", ""],
    ["tolvar://whatever", true, "whatever", "New Tab", ""],
    ["tolvar://engine", true, "engine", "Engine", ""],
    [engineViewUrl("https://a.test:81/p?q=1"), true, "engine-view", "a.test:81", "https://a.test:81/p?q=1"],
    ["tolvar://engine-view", true, "engine-view", "Engine", ""],
    ["https://a.test/", false, "", "New Tab", "https://a.test/"],
  ];
  for (const [url, internal, name, title, shown] of CASES) {
    assert.equal(isInternalUrl(url), internal, url);
    assert.equal(internalPageName(url), name, url);
    if (internal) assert.equal(internalTitle(url), title, url);
    assert.equal(displayUrl(url), shown, url);
  }
  assert.equal(engineViewUrl("https://a.test/?x=1&y", true), "tolvar://engine-view?u=https%3A%2F%2Fa.test%2F%3Fx%3D1%26y&auto=1");
  assert.deepEqual(parseEngineViewUrl(engineViewUrl("https://a.test/", true)), { url: "https://a.test/", auto: true });
  assert.equal(parseEngineViewUrl("tolvar://engine-view?u="), null);
  assert.equal(parseEngineViewUrl("tolvar://engine-view"), null);
});

test("resolveInput: the rule order", () => {
  const kw = { wp: "https://my.wiki.test/?s=%s", mine: "https://mine.test/find/" };
  // text, engine, httpsOnly, custom, url, isSearch
  const CASES: [string, string, boolean, string, string, boolean][] = [
    ["tolvar://history", "brave", false, "", "tolvar://history", false],
    ["two words", "brave", false, "", "https://search.brave.com/search?q=two%20words", true],
    ["two words", "google", false, "", "https://www.google.com/search?q=two%20words", true],
    ["two words", "nope", false, "", "https://duckduckgo.com/?q=two%20words", true],
    ["  example.com/path?a=1  ", "brave", false, "", "https://example.com/path?a=1", false],
    ["example.com more", "brave", false, "", "https://search.brave.com/search?q=example.com%20more", true],
    ["3.14", "brave", false, "", "https://3.14", false],
    ["bücher.de", "brave", false, "", "https://search.brave.com/search?q=b%C3%BCcher.de", true],
    ["localhost:3000/x", "brave", true, "", "http://localhost:3000/x", false],
    ["127.0.0.1:8080/x", "brave", true, "", "http://127.0.0.1:8080/x", false],
    ["192.168.1.1", "brave", true, "", "http://192.168.1.1", false],
    ["10.0.0.7:8443#top", "brave", false, "", "http://10.0.0.7:8443#top", false],
    ["172.16.0.1/a", "brave", true, "", "http://172.16.0.1/a", false],
    ["172.32.0.1/a", "brave", true, "", "https://172.32.0.1/a", false],
    ["169.254.10.1", "brave", true, "", "http://169.254.10.1", false],
    ["192.169.1.1", "brave", true, "", "https://192.169.1.1", false],
    ["300.168.1.1", "brave", true, "", "https://300.168.1.1", false],
    ["my.localhost:5173", "brave", true, "", "http://my.localhost:5173", false],
    ["localhost.example.com", "brave", true, "", "https://localhost.example.com", false],
    ["10.example.com", "brave", true, "", "https://10.example.com", false],
    ["http://192.168.0.10/admin", "brave", true, "", "http://192.168.0.10/admin", false],
    ["http://127.0.0.2/", "brave", true, "", "http://127.0.0.2/", false],
    ["http://localhost:3000/x", "brave", true, "", "http://localhost:3000/x", false],
    ["http://app.localhost/", "brave", true, "", "http://app.localhost/", false],
    ["http://127.0.0.1:8080", "brave", true, "", "http://127.0.0.1:8080", false],
    ["http://example.com", "brave", true, "", "https://example.com", false],
    ["HTTP://example.com", "brave", true, "", "https://example.com", false],
    ["http://example.com", "brave", false, "", "http://example.com", false],
    ["http://[::1]:80/", "brave", true, "", "http://[::1]:80/", false],
    ["[::1]:8080/x", "brave", false, "", "http://[::1]:8080/x", false],
    ["[fd12:3456::1]/", "brave", true, "", "http://[fd12:3456::1]/", false],
    ["[fe80::1%25eth0]:8080", "brave", true, "", "http://[fe80::1%25eth0]:8080", false],
    ["[2001:db8::1]/", "brave", true, "", "https://[2001:db8::1]/", false],
    ["http://[2001:db8::1]/", "brave", true, "", "https://[2001:db8::1]/", false],
    ["!w Ada Lovelace", "brave", false, "", "https://en.wikipedia.org/w/index.php?search=Ada%20Lovelace", true],
    ["!GH", "brave", false, "", "https://github.com/search?q=", true],
    ["!zz find me", "brave", false, "", "https://duckduckgo.com/?q=!zz%20find%20me", true],
    ["!archive example.com/a", "brave", false, "", "https://web.archive.org/web/*/example.com%2Fa", true],
    ["@wp Turing", "brave", false, "", "https://my.wiki.test/?s=Turing", true],
    ["@WP Turing", "brave", false, "", "https://my.wiki.test/?s=Turing", true],
    ["@mine cats & dogs", "brave", false, "", "https://mine.test/find/cats%20%26%20dogs", true],
    ["@scholar graphs", "brave", false, "", "https://scholar.google.com/scholar?q=graphs", true],
    ["@wp", "brave", false, "", "https://search.brave.com/search?q=%40wp", true],
    ["@nokey word", "brave", false, "", "https://search.brave.com/search?q=%40nokey%20word", true],
    ["mailto:a@b.test", "brave", false, "", "mailto:a@b.test", false],
    ["About:blank", "brave", false, "", "About:blank", false],
    ["magnet:?xt=urn:x", "brave", false, "", "magnet:?xt=urn:x", false],
    ["ftp://files.test/a", "brave", true, "", "ftp://files.test/a", false],
    ["cats", "brave", false, " https://s.test/?q=%s&x=%s ", "https://s.test/?q=cats&x=%s", true],
    ["cats", "brave", false, "https://s.test/q/", "https://s.test/q/cats", true],
    ["a\uD800b c", "brave", false, "", "https://search.brave.com/search?q=a%EF%BF%BDb%20c", true],
  ];
  for (const [text, engine, httpsOnly, custom, url, isSearch] of CASES) {
    assert.deepEqual(resolveInput(text, engine, httpsOnly, custom, kw.wp && text.startsWith("@") ? kw : {}), { url, isSearch }, text);
  }
  assert.equal(resolveInput("@wp Turing").url, "https://en.wikipedia.org/w/index.php?search=Turing");
});

// A small deterministic generator for the oracle checks.
function rng(seed: number) {
  return () => ((seed = (seed * 1103515245 + 12345) >>> 0) / 2 ** 32);
}

test("fillTemplate encodes exactly as encodeURIComponent on well-formed text", () => {
  const next = rng(7);
  const pools = [[0x20, 0x7f], [0xa0, 0x800], [0x800, 0xd7ff], [0xe000, 0xfffd], [0x10000, 0x10ffff]];
  for (let i = 0; i < 2000; i++) {
    let text = "";
    const n = Math.floor(next() * 12);
    for (let j = 0; j < n; j++) {
      const [lo, hi] = pools[Math.floor(next() * pools.length)];
      text += String.fromCodePoint(lo + Math.floor(next() * (hi - lo)));
    }
    assert.equal(fillTemplate("x%sy", text), `x${encodeURIComponent(text)}y`);
    assert.equal(fillTemplate("x", text), `x${encodeURIComponent(text)}`);
  }
  assert.doesNotThrow(() => resolveInput("\uDC00 lone"));
  assert.equal(fillTemplate("%s", "$&"), "%24%26");
});

test("hostOf and siteOf agree with the WHATWG URL parser", () => {
  const next = rng(11);
  const pick = <T>(list: T[]) => list[Math.floor(next() * list.length)];
  const hosts = ["a.test", "WWW.Example.COM", "www.x.org", "127.0.0.1", "[::1]", "[2001:db8::1]", "xn--bcher-kva.de", "bücher.de", "localhost", "", "a..b", "ex ample.com", "0x7f.1"];
  for (let i = 0; i < 1500; i++) {
    const url = `${pick(["http://", "https://", "ftp://", "file://", "mailto:", "", "HTTP://", "tolvar://"])}${pick(["", "user:pw@"])}${pick(hosts)}${pick(["", ":80", ":443", ":8080", ":99999", ":x"])}${pick(["", "/", "/p?q=1#f", "?x"])}`;
    let host: string, site: string;
    try {
      const u = new URL(url);
      host = u.host;
      site = u.hostname.toLowerCase().replace(/^www\./, "");
    } catch {
      host = url;
      site = "";
    }
    assert.equal(hostOf(url), host, url);
    assert.equal(siteOf(url), site, url);
  }
});

test("every address node's net.isIP accepts resolves as an address", () => {
  const next = rng(3);
  const hex = () => Math.floor(next() * 65536).toString(16);
  const v4 = () => [0, 0, 0, 0].map(() => Math.floor(next() * 256)).join(".");
  const v6 = () => {
    const groups = Array.from({ length: 8 }, hex);
    const form = Math.floor(next() * 4);
    if (form === 0) return groups.join(":");
    if (form === 1) return `${groups.slice(0, 3).join(":")}::${groups.slice(5).join(":")}`;
    if (form === 2) return `::ffff:${v4()}`;
    return `fe80::${hex()}%eth0`;
  };
  // Loopback and private networks are reached over http (node's BlockList as the reference).
  const local = new BlockList();
  for (const [net, bits] of [["127.0.0.0", 8], ["10.0.0.0", 8], ["172.16.0.0", 12], ["192.168.0.0", 16], ["169.254.0.0", 16]] as const)
    local.addSubnet(net, bits, "ipv4");
  for (const [net, bits] of [["::1", 128], ["fc00::", 7], ["fe80::", 10]] as const) local.addSubnet(net, bits, "ipv6");
  let locals = 0;
  for (let i = 0; i < 1000; i++) {
    const ip = next() < 0.5 ? v4() : v6();
    if (local.check(ip.split("%")[0], ip.includes(":") ? "ipv6" : "ipv4")) locals++;
    assert.ok(isIP(ip), ip);
    const host = ip.includes(":") ? `[${ip}]` : ip;
    for (const suffix of ["", ":8080", "/path", ":1/a?b#c", "?q", "#h"]) {
      const r = resolveInput(host + suffix);
      const scheme = local.check(ip.split("%")[0], ip.includes(":") ? "ipv6" : "ipv4") ? "http" : "https";
      assert.deepEqual(r, { url: `${scheme}://${host}${suffix}`, isSearch: false }, host + suffix);
    }
  }
  assert.ok(locals > 100, String(locals)); // the link-local form makes sure both answers are seen
});

test("isReadingGrade", () => {
  const CASES: [string, boolean][] = [
    ["https://en.wikipedia.org/wiki/Turing", true],
    ["https://wikipedia.org/", true],
    ["https://notwikipedia.org/", false],
    ["https://example.com/blog/my-post", true],
    ["https://example.com/2024/05/title", true],
    ["https://example.com/2024-5-17", true],
    ["https://example.com/2024", false],
    ["https://example.com/2150/01/x", false],
    ["https://example.com/20245/01/", false],
    ["https://example.com/docs/login", false],
    ["https://en.wikipedia.org/wiki/File.PDF", false],
    ["https://example.com/blog/watch", false],
    ["https://example.com/shop", false],
    ["ftp://en.wikipedia.org/wiki/x", false],
    ["not a url", false],
  ];
  for (const [url, want] of CASES) assert.equal(isReadingGrade(url), want, url);
});

test("routeUrl and engine misses", () => {
  const article = "https://example.com/blog/post";
  const update = (patch: object) => useSettingsStore.setState({ settings: { ...DEFAULT_SETTINGS, ...patch } });
  assert.equal(routeUrl(article), article);
  update({ engineFirstHosts: ["example.com"] });
  assert.equal(routeUrl("https://www.example.com/shop"), engineViewUrl("https://www.example.com/shop"));
  assert.equal(routeUrl("https://sub.example.com/shop"), "https://sub.example.com/shop");
  update({ readingGradeEngine: true });
  assert.equal(routeUrl(article), engineViewUrl(article, true));
  assert.equal(routeUrl("tolvar://newtab"), "tolvar://newtab");
  assert.equal(routeUrl("about:blank"), "about:blank");
  recordEngineMiss(article, "script error");
  recordEngineMiss("https://www.example.com/x", "timeout");
  recordEngineMiss("garbage", "x");
  assert.equal(routeUrl(article), article);
  assert.deepEqual(escapedHosts(), ["example.com"]);
  const [miss] = engineMisses();
  assert.equal(miss.host, "example.com");
  assert.equal(miss.count, 2);
  assert.equal(miss.reason, "timeout");
  forgetEscapedHost("example.com");
  assert.equal(routeUrl(article), engineViewUrl(article, true));
  storage.setItem("tolvar-engine-misses", "{broken");
  storage.setItem("tolvar-engine-escaped", "{broken");
  assert.deepEqual(engineMisses(), []);
  assert.deepEqual(escapedHosts(), []);
});
