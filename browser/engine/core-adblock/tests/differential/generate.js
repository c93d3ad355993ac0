// Generates filter lists and requests over the syntax both engines read
// ("||host^", "|", a final "|", "*", "^", "@@", type options, third-party,
// domain=, important), and writes the other engine's verdicts beside them.
//
//   node generate.js OUTDIR [LISTS] [RULES] [REQUESTS] [SEED]
//
// OUTDIR/list-N.txt      one filter list
// OUTDIR/verdicts.tsv    N<TAB>URL<TAB>PAGE_HOST<TAB>TYPE<TAB>VERDICT<TAB>RULE
//                        (VERDICT: blocked, allowed or none; TYPE a code 0-10)
'use strict';
const fs = require('fs');
const path = require('path');
const { FiltersEngine, Request } = require('@ghostery/adblocker');

const [outDir, lists = '60', rules = '40', requests = '60', seed = '24'] = process.argv.slice(2);

const { random, pick, chance } = require('./random.js')(Number(seed));

const HOSTS = ['ads.example.com', 'example.com', 'www.example.com', 'cdn.example.com', 'tracker.net',
  't.tracker.net', 'static.site.org', 'site.org', 'img.site.org', 'shop.brand.co.uk', 'brand.co.uk',
  'adserver.io', 'pixel.adserver.io', 'video.cdn.io', 'news.example.com'];
const PAGES = ['example.com', 'www.example.com', 'news.example.com', 'site.org', 'blog.site.org', 'brand.co.uk',
  'other.com', 'adserver.io'];
const WORDS = ['ads', 'ad', 'banner', 'track', 'pixel', 'img', 'js', 'v1', 'v2', 'static', 'lib', 'analytics',
  'beacon', 'ad-frame', 'banner_300', 'x', 'promo', 'sponsor', 'ads2', 'adsbygoogle'];
const EXTS = ['.js', '.png', '.gif', '.html', '', '', ''];
// Resource-type codes and the keyword and request type each engine uses.
const TYPES = [
  { code: 0, option: 'script', request: 'script' },
  { code: 1, option: 'image', request: 'image' },
  { code: 2, option: 'stylesheet', request: 'stylesheet' },
  { code: 3, option: 'xmlhttprequest', request: 'xmlhttprequest' },
  { code: 4, option: 'subdocument', request: 'sub_frame' },
  { code: 5, option: 'font', request: 'font' },
  { code: 6, option: 'media', request: 'media' },
  { code: 7, option: 'websocket', request: 'websocket' },
  { code: 8, option: 'ping', request: 'ping' },
  { code: 10, option: 'other', request: 'other' },
];

function pattern() {
  const host = pick(HOSTS);
  const w = pick(WORDS);
  switch (Math.floor(random() * 11)) {
    case 0: return `||${host}^`;
    case 1: return `||${host}/${w}`;
    case 2: return `||${host}/${w}^`;
    case 3: return `|https://${host}/`;
    case 4: return `/${w}/${pick(WORDS)}`;
    case 5: return `/${w}^`;
    case 6: return `${w}*${pick(WORDS)}`;
    case 7: return `${pick(EXTS.filter((e) => e))}|`;
    case 8: return `/${w}${pick(['.js', '.png'])}|`;
    case 9: return `${w}*${pick(['js', 'png', 'gif', 'x'])}|`;
    default: return `^${w}^`;
  }
}

function options() {
  const out = [];
  if (chance(0.35)) out.push((chance(0.25) ? '~' : '') + pick(TYPES).option);
  if (chance(0.25)) out.push(chance(0.5) ? 'third-party' : '~third-party');
  if (chance(0.2)) {
    const page = pick(PAGES);
    out.push(chance(0.3) ? `domain=${page}|~www.${page}` : `domain=${page}`);
  }
  if (chance(0.1)) out.push('important');
  return out.length ? '$' + out.join(',') : '';
}

function rule() {
  return (chance(0.2) ? '@@' : '') + pattern() + options();
}

function url() {
  const host = pick(HOSTS);
  const n = 1 + Math.floor(random() * 3);
  const words = [];
  for (let i = 0; i < n; i++) words.push(pick(WORDS));
  let u = `https://${host}/${words.join('/')}${pick(EXTS)}`;
  if (chance(0.3)) u += `?${pick(WORDS)}=${pick(WORDS)}`;
  return u;
}

function verdict(engine, u, page, type) {
  const req = Request.fromRawDetails({ url: u, sourceUrl: `https://${page}/`, type: type.request });
  const m = engine.match(req);
  if (m.match) return ['blocked', m.filter ? m.filter.toString() : ''];
  if (m.exception) return ['allowed', m.exception.toString()];
  return ['none', ''];
}

fs.mkdirSync(outDir, { recursive: true });
const rows = [];
for (let i = 0; i < Number(lists); i++) {
  const lines = [];
  for (let r = 0; r < Number(rules); r++) lines.push(rule());
  const text = lines.join('\n') + '\n';
  fs.writeFileSync(path.join(outDir, `list-${i}.txt`), text);
  const engine = FiltersEngine.parse(text, { loadCosmeticFilters: false, enableOptimizations: false, debug: true });
  for (let q = 0; q < Number(requests); q++) {
    const u = url();
    const page = pick(PAGES);
    const type = pick(TYPES);
    const [v, r] = verdict(engine, u, page, type);
    rows.push([i, u, page, type.code, v, r].join('\t'));
  }
}
fs.writeFileSync(path.join(outDir, 'verdicts.tsv'), rows.join('\n') + '\n');
console.log(`generated ${lists} lists, ${rows.length} requests`);
