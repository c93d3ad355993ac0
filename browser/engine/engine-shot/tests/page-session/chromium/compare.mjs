// The inspector snapshot's box models beside headless Chromium's: for every
// element with an id in the text-free pages of pages/, the content, padding,
// border and margin rectangles of `page-shot session FILE WIDTH` answering
// "inspect" equal those of DOM.getBoxModel within 0.5 px, and an element
// without a box (display: none) has none on both sides.
//
// A known difference is named in departures.txt beside this script (page, a
// tab, "#ID KIND", a tab, the reason); a listed one that no longer occurs fails.
//
// Usage: node compare.mjs --tool PAGE_SHOT [--width 800]
// Prints a line per page and "N passed, M failed"; exits 1 on a failure and 77
// when Chromium is missing.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';

const CHROMIUM = '/usr/bin/chromium';
const TOLERANCE = 0.5;
const KINDS = ['content', 'padding', 'border', 'margin'];

const args = process.argv.slice(2);
const opt = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 ? args[i + 1] : fallback;
};
const tool = opt('--tool');
const width = Number(opt('--width', '800'));
if (!tool) {
  console.error('usage: node compare.mjs --tool PAGE_SHOT [--width 800]');
  process.exit(2);
}
if (!existsSync(CHROMIUM)) {
  console.log('skipped: no Chromium');
  process.exit(77);
}

const here = path.dirname(fileURLToPath(import.meta.url));
const departures = new Set();
for (const line of readFileSync(path.join(here, 'departures.txt'), 'utf8').split('\n')) {
  if (!line.trim() || line.startsWith('#')) continue;
  const [page, what] = line.split('\t');
  departures.add(`${page}\t${what}`);
}
const seenDepartures = new Set();
const pages = readdirSync(path.join(here, 'pages')).filter((f) => f.endsWith('.html')).sort();

// id attribute -> { content, padding, border, margin } ([x, y, w, h] each) or null.
function oursOf(file) {
  const out = execFileSync(tool, ['session', '--embedded-fonts', file, String(width)], { input: 'inspect\n' })
    .toString('utf8');
  const snapshot = JSON.parse(out.split('\n')[0]);
  const boxes = new Map();
  for (const node of snapshot.nodes) {
    const id = node.attrs?.id;
    if (id !== undefined) boxes.set(id, node.box ?? null);
  }
  return boxes;
}

const rectOfQuad = (q) => [q[0], q[1], q[2] - q[0], q[5] - q[1]];

async function theirsOf(tab, client, file, ids) {
  await tab.goto(pathToFileURL(file).href);
  const { root } = await client.send('DOM.getDocument', { depth: -1 });
  const boxes = new Map();
  for (const id of ids) {
    const { nodeId } = await client.send('DOM.querySelector', { nodeId: root.nodeId, selector: `[id="${id}"]` });
    try {
      const { model } = await client.send('DOM.getBoxModel', { nodeId });
      boxes.set(id, Object.fromEntries(KINDS.map((k) => [k, rectOfQuad(model[k])])));
    } catch {
      boxes.set(id, null);  // no box: not rendered
    }
  }
  return boxes;
}

const work = mkdtempSync(path.join(tmpdir(), 'tolvar-inspect-'));
const context = await chromium.launchPersistentContext(path.join(work, 'profile'), {
  executablePath: CHROMIUM,
  headless: true,
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--hide-scrollbars'],
  viewport: { width, height: 1000 },
  deviceScaleFactor: 1,
});
const tab = await context.newPage();
const client = await context.newCDPSession(tab);
await client.send('DOM.enable');

let passed = 0;
let failed = 0;
for (const name of pages) {
  const file = path.join(here, 'pages', name);
  const ours = oursOf(file);
  const theirs = await theirsOf(tab, client, file, [...ours.keys()]);
  const problems = [];
  for (const [id, mine] of ours) {
    const other = theirs.get(id);
    if (mine === null || other === null) {
      if (mine !== other) problems.push(`#${id}: box ${mine ? 'only here' : 'only in Chromium'}`);
      continue;
    }
    for (const kind of KINDS) {
      const a = mine[kind];
      const b = other[kind];
      if (a.some((v, i) => Math.abs(v - b[i]) > TOLERANCE)) {
        const key = `${name}\t#${id} ${kind}`;
        if (departures.has(key)) {
          seenDepartures.add(key);
          continue;
        }
        problems.push(`#${id} ${kind}: [${a.join(',')}] and Chromium's [${b.map((v) => +v.toFixed(3)).join(',')}]`);
      }
    }
  }
  if (problems.length === 0) {
    ++passed;
    console.log(`${name}: ${ours.size} elements agree${[...seenDepartures].some((k) => k.startsWith(name + '\t')) ? ' (departures aside)' : ''}`);
  } else {
    ++failed;
    console.log(`${name}: differs\n  ${problems.join('\n  ')}`);
  }
}
for (const key of departures) {
  if (!seenDepartures.has(key)) {
    ++failed;
    console.log(`${key.replace('\t', ' ')}: listed as a departure but agrees`);
  }
}
await context.close();
rmSync(work, { recursive: true, force: true });
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
