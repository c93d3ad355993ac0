// Times headless chromium's forced reflow of the pages layout_bench writes:
// each page is loaded at 1280 px, the body is taken out of the layout
// (display: none, forced), then put back and document.body.offsetHeight read,
// which restyles the body's subtree, rebuilds its layout objects and lays the
// whole page out from scratch (a width change alone lets chromium reuse cached
// layouts, a table wider than the viewport not being laid out again at all).
// That matches layout_bench's CascadeLayout runs: cascade, box tree and layout.
// Prints the median milliseconds per reflow.
//
// usage: build/bench/layout_bench --write-pages DIR && node bench/layout_reflow.js DIR
// Needs Debian's chromium and playwright-core (the copy installed for the
// layout differential tests is used when none is installed here).
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');

function loadPlaywright() {
  const paths = [__dirname, path.join(__dirname, '../browser/engine/core-layout/tests/differential')];
  return require(require.resolve('playwright-core', { paths }));
}

async function main() {
  const dir = process.argv[2];
  const rounds = Number(process.argv[3] || 30);
  if (!dir) {
    console.error('usage: node layout_reflow.js PAGES_DIR [ROUNDS]');
    process.exit(2);
  }
  const { chromium } = loadPlaywright();
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'tolvar-reflow-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--hide-scrollbars'],
    viewport: { width: 1280, height: 800 },
    deviceScaleFactor: 1,
  });
  try {
    const page = context.pages()[0] || (await context.newPage());
    for (const name of ['paragraphs', 'table', 'flex', 'grid']) {
      await page.goto('file://' + path.resolve(dir, name + '.html'));
      const ms = await page.evaluate((n) => {
        const times = [];
        void document.body.offsetHeight;
        for (let i = 0; i < n; i++) {
          document.body.style.display = 'none';
          void document.body.offsetHeight;
          document.body.style.display = '';
          const t0 = performance.now();
          void document.body.offsetHeight;
          times.push(performance.now() - t0);
        }
        times.sort((a, b) => a - b);
        return times[Math.floor(times.length / 2)];
      }, rounds);
      console.log(`${name}\t${ms.toFixed(2)} ms`);
    }
  } finally {
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.error('layout_reflow: ' + (e && e.message ? e.message : e));
  process.exit(1);
});
