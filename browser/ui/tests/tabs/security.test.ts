import "../state/env";
import assert from "node:assert/strict";
import { createRequire } from "node:module";
import { join } from "node:path";
import { test } from "node:test";
import { assessPageSecurity, BRAND_DOMAINS, BRAND_WORDS, editDistance, isIpHost, registrableDomain } from "../../src/ui/tabs/security";

// the reference implementation, pinned in the UI's lock file
const reference = (() => {
  try {
    const req = createRequire(join(process.env.TOLVAR_UI_DIR ?? process.cwd(), "package.json"));
    return (req("fastest-levenshtein") as { distance(a: string, b: string): number }).distance;
  } catch {
    return null;
  }
})();

test("edit distance equals fastest-levenshtein on generated pairs", { skip: !reference && "fastest-levenshtein is not installed in browser/ui" }, () => {
  let seed = 12345;
  const rand = (n: number) => ((seed = (seed * 1103515245 + 12345) % 2147483648) % n);
  const alphabet = ["a", "b", "c", "d", "é", "0", "-", "\u{1F600}"];
  const word = () => Array.from({ length: rand(14) }, () => alphabet[rand(alphabet.length)]).join("");
  for (let i = 0; i < 3000; i++) {
    const a = word();
    const b = rand(4) === 0 ? a.slice(rand(3)) + word().slice(0, 2) : word();
    assert.equal(editDistance(a, b), reference!(a, b), `${a} / ${b}`);
  }
  for (const w of BRAND_WORDS) assert.equal(editDistance(w, "paypa1"), reference!(w, "paypa1"));
});

test("edit distance, registrable domain and IP hosts by table", () => {
  const distances: [string, string, number][] = [["", "", 0], ["", "abc", 3], ["kitten", "sitting", 3], ["paypal", "paypa1", 1], ["microsoft", "micrsoft", 1], ["ab", "ba", 2]];
  for (const [a, b, d] of distances) assert.equal(editDistance(a, b), d, `${a} ${b}`);
  assert.equal(registrableDomain("a.b.example.com"), "example.com");
  assert.equal(registrableDomain("localhost"), "localhost");
  assert.equal(registrableDomain("google.co.uk"), "co.uk");
  const ips: [string, boolean][] = [["10.0.0.1", true], ["999.1.1.1", true], ["1.2.3", false], ["1.2.3.4.5", false], ["1234.1.1.1", false], ["[::1]", true], ["a.b.c.d", false]];
  for (const [host, ip] of ips) assert.equal(isIpHost(host), ip, host);
  assert.equal(BRAND_WORDS.length, 35);
  assert.equal(BRAND_DOMAINS.size, 36);
});

const labels = (url: string) => assessPageSecurity(url).checks.map((c) => `${c.ok ? "+" : "-"}${c.label}`);
const verdict = (url: string) => assessPageSecurity(url).verdict;

test("internal pages, files and text that is not a URL", () => {
  for (const url of ["tolvar://newtab", "", "about:blank"]) {
    const r = assessPageSecurity(url);
    assert.deepEqual([r.verdict, r.headline, r.host, r.scheme], ["internal", "Tolvar page. Nothing leaves your device.", url, "tolvar"]);
    assert.deepEqual(labels(url), ["+Built-in page", "+On-device data"]);
    assert.equal(r.checks[1].detail, "History, memory and answers are computed and stored on this device.");
  }
  const file = assessPageSecurity("file:///home/u/My%20Notes.html");
  assert.deepEqual([file.verdict, file.headline, file.host, file.checks[0].detail],
    ["internal", "Local file. Nothing leaves your device.", "My Notes.html", "Read from this device, no network request involved."]);
  assert.equal(assessPageSecurity("file:///").host, "file");
  const junk = assessPageSecurity("not a url ".repeat(10));
  assert.deepEqual([junk.verdict, junk.headline, junk.host.length, junk.scheme, junk.checks], ["internal", "Not a web page.", 60, "", []]);
});

test("web addresses: the checks in order and the verdicts", () => {
  const cases: [string, string, string[]][] = [
    ["http://example.com/", "insecure", ["-Not encrypted", "+Plain address characters"]],
    ["https://example.com/", "secure", ["+Encrypted connection", "+Plain address characters", "+No phishing signals"]],
    ["https://www.Google.com/", "secure", ["+Encrypted connection", "+Plain address characters", "+No phishing signals"]],
    ["https://xn--pple-43d.com/", "warning", ["+Encrypted connection", "-Lookalike characters"]],
    ["https://bank.test@evil.example/", "warning", ["+Encrypted connection", "+Plain address characters", "-Hidden identity trick"]],
    ["http://192.168.0.1:8080/", "warning", ["-Not encrypted", "+Plain address characters", "-Raw IP address", "-Non-standard port"]],
    ["https://[2001:db8::1]/", "warning", ["+Encrypted connection", "+Plain address characters", "-Raw IP address"]],
    ["https://paypal.secure-login.net/", "warning", ["+Encrypted connection", "+Plain address characters", "-Brand in subdomain"]],
    ["https://paypal.com.evil.net/", "warning", ["+Encrypted connection", "+Plain address characters", "-Brand in subdomain"]],
    ["https://accounts.google.co.uk/", "warning", ["+Encrypted connection", "+Plain address characters", "-Brand in subdomain"]],
    ["https://paypa1.com/", "warning", ["+Encrypted connection", "+Plain address characters", "-Lookalike domain"]],
    ["https://micrsooft.com/", "warning", ["+Encrypted connection", "+Plain address characters", "-Lookalike domain"]],
    ["https://paypaal1.com/", "secure", ["+Encrypted connection", "+Plain address characters", "+No phishing signals"]],
    ["https://ebey.com/", "warning", ["+Encrypted connection", "+Plain address characters", "-Lookalike domain"]],
    ["https://ebq.com/", "secure", ["+Encrypted connection", "+Plain address characters", "+No phishing signals"]],
    ["https://a.b.c.d.example.com/", "warning", ["+Encrypted connection", "+Plain address characters", "-Deeply nested address"]],
    ["https://b.c.d.example.com/", "secure", ["+Encrypted connection", "+Plain address characters", "+No phishing signals"]],
    ["https://example.com:8443/", "secure", ["+Encrypted connection", "+Plain address characters", "-Non-standard port", "+No phishing signals"]],
    ["https://example.com:443/", "secure", ["+Encrypted connection", "+Plain address characters", "+No phishing signals"]],
    ["http://example.com:80/", "insecure", ["-Not encrypted", "+Plain address characters"]],
  ];
  for (const [url, v, checks] of cases) {
    assert.equal(verdict(url), v, url);
    assert.deepEqual(labels(url), checks, url);
  }
  const sub = assessPageSecurity("https://paypal.secure-login.net/");
  assert.equal(sub.checks[2].detail, '"paypal" appears in the subdomain of secure-login.net. Classic impersonation shape.');
  assert.equal(sub.headline, "Caution: this address looks suspicious.");
  assert.equal(sub.host, "paypal.secure-login.net");
  assert.equal(assessPageSecurity("https://paypa1.com/").checks[2].detail, '"paypa1" is one edit away from "paypal". Check the address carefully.');
  assert.equal(assessPageSecurity("https://u@example.com/").checks[2].detail, 'The URL carries a "user@" section, an old trick to disguise the real destination.');
  assert.equal(assessPageSecurity("https://example.com:8443/").checks[2].detail, "Served on port 8443 rather than the usual web ports.");
  assert.equal(assessPageSecurity("http://example.com/").headline, "Connection is not encrypted.");
  assert.equal(assessPageSecurity("https://example.com/").headline, "Connection is encrypted.");
});
