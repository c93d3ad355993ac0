// Reads the border-box rectangle (getBoundingClientRect) of every element of
// each fixture from Debian's headless chromium.
//
// usage: node chrome_rects.js OUT.json WIDTH FILE.html... [-- WIDTH FILE.html...]...
// Each group of files is read at its viewport width, all in one chromium.
// OUT.json: { "<width>": { "<file>": [[x, y, width, height], ...] } } with one
// entry per element in document order (document.querySelectorAll('*')).
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { chromium } = require('playwright-core');

// The groups of the command line: [{ width, key, files }], or null when malformed.
function groups(args) {
  const out = [];
  for (let i = 0; i < args.length; ) {
    const key = args[i];
    const files = [];
    for (i++; i < args.length && args[i] !== '--'; i++) files.push(args[i]);
    i++;
    if (!(Number(key) > 0) || files.length === 0) return null;
    out.push({ width: Number(key), key, files });
  }
  return out.length ? out : null;
}

async function main() {
  const [out, ...rest] = process.argv.slice(2);
  const list = groups(rest);
  if (!out || !list) {
    console.error('usage: node chrome_rects.js OUT.json WIDTH FILE.html... [-- WIDTH FILE.html...]...');
    process.exit(2);
  }
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'tolvar-chromium-'));
  // A persistent context on a fresh profile directory (the --user-data-dir).
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--hide-scrollbars',
    ],
    viewport: { width: list[0].width, height: 2000 },
    deviceScaleFactor: 1,
  });
  const result = {};
  try {
    const page = context.pages()[0] || (await context.newPage());
    for (const { width, key, files } of list) {
      await page.setViewportSize({ width, height: 2000 });
      const rects = (result[key] = {});
      for (const file of files) {
        await page.goto('file://' + path.resolve(file));
        rects[file] = await page.evaluate(() =>
          Array.from(document.querySelectorAll('*')).map((e) => {
            const r = e.getBoundingClientRect();
            return [r.x, r.y, r.width, r.height];
          }));
      }
    }
  } finally {
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
  fs.writeFileSync(out, JSON.stringify(result));
}

main().catch((e) => {
  console.error('chrome_rects: ' + (e && e.message ? e.message : e));
  process.exit(1);
});
