// URLSearchParams and URL against node: seeded programs run in node and as the
// only script of a page in js-page; the printed lines must be equal. A mismatch
// is kept with both outputs.
//
// node webio_oracle.mjs JS_PAGE [--count N] [--seed S] [--out DIR]
//
// The engine's intended differences are kept out of the programs (the tables of
// tests/webio cover them): no ! ~ ' ( ) in texts (the engine writes them
// unescaped), no leading "?" in a query text (the engine drops every one), no
// `set` on a repeated name (the engine replaces only the first), no characters
// beyond the Basic Multilingual Plane (the engine sorts by UTF-8 bytes), no
// error messages (only e.name), no member assignment (URL objects are
// snapshots), no calls without `new`, and pair arrays hold only strings (the
// engine keeps array values unconverted).
import os from 'node:os';
import path from 'node:path';
import vm from 'node:vm';

import { comparePrograms, makeRandom, oracleArgs, runBatch } from '../../oracle_common.mjs';

const { tool: jsPage, count, seed, outDir } = oracleArgs('webio_oracle.mjs JS_PAGE',
    { count: 300, outDir: path.join(os.tmpdir(), 'webio-oracle') });

const PIECES = ['a', 'b', 'Z', 'q', '0', '7', '=', '&', '+', '%', '%20', '%41', '%C3%A9', '%zz', ' ', 'é', '€',
  '*', '-', '_', '.'];
const NAMES = ['a', 'b', 'a b', 'é', '€', '', '%41', 'A', 'x*', 'a+b'];

const PRELUDE = `function out(x) { console.log(JSON.stringify(x)); }\n`;

function searchParamsProgram(random) {
  const { int, pick } = random;
  // Node turns every non-ASCII character into U+FFFD when a text also holds a
  // "%" that starts no escape or an escape that decodes to invalid UTF-8 (the
  // URL Standard keeps them): such texts are left out.
  const nodeGarbles = (s) => /[^\x00-\x7f]/.test(s) &&
      (/%(?![0-9A-Fa-f]{2})/.test(s) || /%[89A-Fa-f][0-9A-Fa-f]/.test(s.replaceAll('%C3%A9', '')));
  const text = () => {
    for (;;) {
      let s = '';
      for (let n = int(12); n > 0; n--) s += pick(PIECES);
      if (!nodeGarbles(s)) return s;
    }
  };
  const lit = (s) => JSON.stringify(s);
  const name = () => lit(random.rand() < 0.7 ? pick(NAMES) : text());
  const init = () => {
    switch (int(5)) {
      case 0: return lit(text());
      case 1: { const pairs = []; for (let n = int(4); n > 0; n--) pairs.push(`[${name()}, ${lit(text())}]`); return `[${pairs.join(', ')}]`; }
      case 2: { const members = []; for (let n = int(4); n > 0; n--) members.push(`${lit(pick(NAMES))}: ${lit(text())}`); return `{${members.join(', ')}}`; }
      case 3: return 'p';
      default: return '';
    }
  };
  const ops = [
    () => `p.append(${name()}, ${lit(text())});`,
    () => `p.delete(${name()});`,
    () => `out(p.get(${name()}));`,
    () => `out(p.getAll(${name()}));`,
    () => `out(p.has(${name()}));`,
    () => `p.sort();`,
    () => `var seen = []; p.forEach(function (v, k, o) { seen.push(k + '=' + v + (o === p)); }); out(seen);`,
    () => `out(p.toString());`,
    () => `out(String(p));`,
    () => `out([...p.keys()]); out([...p.values()]);`,
    () => `p = new URLSearchParams(${init()}); out(p.toString());`,
  ];
  const lines = [PRELUDE, `var p = new URLSearchParams(${lit(text())}); out(p.toString());`];
  for (let n = 4 + int(10); n > 0; n--) lines.push(pick(ops)());
  lines.push('out([...p]);');
  return lines.join('\n') + '\n';
}

const SCHEMES = ['http', 'https', 'ws', 'wss', 'HTTP', 'Wss'];
const HOSTS = ['example.com', 'EXAMPLE.Com', 'a.b.test', '127.0.0.1', '0x7F.0.0.1', '1.2.3', '[::1]',
  '[2001:DB8::0:1]', '[::ffff:10.0.0.1]', 'xn--nxasmq6b.test', 'bad host', '[::1', '256.256.256.256'];
const PORTS = ['', ':80', ':443', ':8080', ':0', ':65535', ':65536', ':x'];
const SEGMENTS = ['a', 'b', '.', '..', '%2e', '%2E%2e', 'c%20d', 'é', 'x y', '%zz', ''];
const QUERIES = ['', '?', '?a=1', '?a=1&b=%41', '?q=é €', '?x y', '?%zz'];
const FRAGMENTS = ['', '#', '#f', '#a b', '#%41é'];
const RELATIVE = ['x', './x', '../x', '../../../x', '/abs', '//other.test/p', '?q=2', '#h', '', 'sub/.././y',
  'http:rel', 'https://[::1]:8443/z', 'ws:', 'c%20d?x#y'];

function urlProgram(random) {
  const { int, pick } = random;
  const url = () => {
    let path = ''; for (let n = int(4); n > 0; n--) path += '/' + pick(SEGMENTS);
    return `${pick(SCHEMES)}://${pick(HOSTS)}${pick(PORTS)}${path}${pick(QUERIES)}${pick(FRAGMENTS)}`;
  };
  // Node throws for a base that does not parse; the engine ignores such a base,
  // so bases are only URLs that parse. Node also drops a base's empty query
  // ("?" alone) from a fragment-only reference, which the URL Standard keeps;
  // such bases are left out too.
  const base = () => {
    for (;;) {
      const b = url();
      if (URL.canParse(b) && !/\?(#|$)/.test(b)) return b;
    }
  };
  const lines = [PRELUDE,
    `function show(u) { out([u.href, u.protocol, u.host, u.hostname, u.port, u.pathname, u.search, u.hash, u.origin, String(u), u.searchParams.toString()]); }`,
    `function tryUrl(a, b) { try { show(b === undefined ? new URL(a) : new URL(a, b)); } catch (e) { out(e.name); } }`];
  for (let n = 3 + int(6); n > 0; n--) {
    const r = random.rand();
    if (r < 0.4) lines.push(`tryUrl(${JSON.stringify(url())});`);
    else if (r < 0.8) lines.push(`tryUrl(${JSON.stringify(pick(RELATIVE))}, ${JSON.stringify(base())});`);
    else lines.push(`try { var base = new URL(${JSON.stringify(base())}); tryUrl(${JSON.stringify(pick(RELATIVE))}, base); } catch (e) { out(e.name); }`);
  }
  return lines.join('\n') + '\n';
}

function runNode(src) {
  const lines = [];
  const context = { console: { log: (...xs) => lines.push(xs.map(String).join(' ')) }, URL, URLSearchParams };
  try {
    vm.runInNewContext(src, context, { timeout: 5000 });
  } catch (e) {
    lines.push('Uncaught ' + (e && e.name));
  }
  return lines.map((l) => l + '\n').join('');
}

function runAllOurs(files) {
  return runBatch(jsPage, files, { timeout: 20000 }).map((r) =>
    (r.stdout || '') + (r.status === 0 ? '' : `status ${r.status}\n`));
}

const random = makeRandom(seed);
let i = 0;
comparePrograms({ count, outDir, prefix: `prog-${seed}`, label: 'js-page',
  next: () => (i++ % 2 === 0 ? searchParamsProgram(random) : urlProgram(random)), runNode, runAllOurs });
