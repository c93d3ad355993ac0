// Generates one 50,000-rule list and 100,000 requests for the filter engine
// benchmark, then times @ghostery/adblocker's match over all requests.
//
//   node bench.js OUTDIR   writes OUTDIR/bench-list.txt and OUTDIR/bench-requests.tsv
//                          (URL<TAB>PAGE_HOST<TAB>TYPE) and prints
//                          "ghostery_checks_per_second N"
'use strict';
const fs = require('fs');
const path = require('path');
const { FiltersEngine, Request } = require('@ghostery/adblocker');

const outDir = process.argv[2];
const RULES = 50000;
const REQUESTS = 100000;

const { random, pick, chance } = require('./random.js')(50000);

const SYLLABLES = ['ad', 'ban', 'ner', 'tra', 'ck', 'pix', 'el', 'met', 'ric', 'sta', 'tic', 'cdn', 'img', 'vid',
  'eo', 'pro', 'mo', 'spon', 'sor', 'ana', 'ly', 'tics', 'be', 'acon', 'lo', 'go', 'ser', 'ver', 'net', 'web'];
function word() {
  let w = '';
  const n = 2 + Math.floor(random() * 3);
  for (let i = 0; i < n; i++) w += pick(SYLLABLES);
  return w;
}
const TLDS = ['com', 'net', 'org', 'io', 'de', 'co.uk', 'fr', 'info'];
const DOMAINS = [];
for (let i = 0; i < 40000; i++) DOMAINS.push(`${word()}${i % 7 === 0 ? '-' + word() : ''}.${pick(TLDS)}`);
const WORDS = [];
for (let i = 0; i < 4000; i++) WORDS.push(word());
const TYPES = [['script', 0], ['image', 1], ['stylesheet', 2], ['xmlhttprequest', 3], ['sub_frame', 4],
  ['font', 5], ['media', 6], ['ping', 8], ['other', 10]];
const OPTION_OF = { sub_frame: 'subdocument' };

function rule(i) {
  const exception = chance(0.05) ? '@@' : '';
  let p;
  const form = random();
  if (form < 0.6) p = `||${DOMAINS[i % DOMAINS.length]}^`;
  else if (form < 0.75) p = `||${pick(DOMAINS)}/${pick(WORDS)}/`;
  else if (form < 0.9) p = `/${pick(WORDS)}/${pick(WORDS)}.`;
  else if (form < 0.995) p = `-${pick(WORDS)}-${pick(WORDS)}/`;
  else p = `${pick(WORDS)}^*${pick(WORDS)}^`;
  const opts = [];
  if (chance(0.3)) opts.push('third-party');
  if (chance(0.1)) opts.push(OPTION_OF[pick(TYPES)[0]] || pick(TYPES)[0]);
  if (chance(0.05)) opts.push(`domain=${pick(DOMAINS)}`);
  return exception + p + (opts.length ? '$' + opts.join(',') : '');
}

function request() {
  const host = chance(0.3) ? pick(DOMAINS) : `www.${word()}.${pick(TLDS)}`;
  const sub = chance(0.5) ? `${pick(['cdn', 'static', 'img', 'ads'])}.` : '';
  const n = 1 + Math.floor(random() * 4);
  const segs = [];
  for (let i = 0; i < n; i++) segs.push(pick(WORDS));
  let url = `https://${sub}${host}/${segs.join('/')}.${pick(['js', 'png', 'css', 'html', 'gif'])}`;
  if (chance(0.4)) url += `?${pick(WORDS)}=${pick(WORDS)}&id=${Math.floor(random() * 100000)}`;
  const page = chance(0.5) ? host : `${word()}.${pick(TLDS)}`;
  return [url, page, pick(TYPES)];
}

const rules = [];
for (let i = 0; i < RULES; i++) rules.push(rule(i));
const list = rules.join('\n') + '\n';
const requests = [];
for (let i = 0; i < REQUESTS; i++) requests.push(request());
fs.mkdirSync(outDir, { recursive: true });
fs.writeFileSync(path.join(outDir, 'bench-list.txt'), list);
fs.writeFileSync(path.join(outDir, 'bench-requests.tsv'),
  requests.map(([u, p, t]) => `${u}\t${p}\t${t[1]}`).join('\n') + '\n');

const engine = FiltersEngine.parse(list, { loadCosmeticFilters: false });
// Requests are built before timing, as the engine's own benchmarks do; the
// timed part is the match.
const built = requests.map(([u, p, t]) => Request.fromRawDetails({ url: u, sourceUrl: `https://${p}/`, type: t[0] }));
for (let i = 0; i < 20000; i++) engine.match(built[i]);
let blocked = 0;
const start = process.hrtime.bigint();
for (const r of built) if (engine.match(r).match) blocked++;
const seconds = Number(process.hrtime.bigint() - start) / 1e9;
console.log(`ghostery_checks_per_second ${Math.round(REQUESTS / seconds)}`);
console.log(`ghostery_blocked ${blocked}`);
