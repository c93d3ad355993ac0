// Prints acorn's parse throughput (MB/s, best of several runs) for each file
// given on the command line, one "path<TAB>MB/s" line each. Run by
// js_parse_bench with Debian's node-acorn.
'use strict';
const acorn = require('/usr/share/nodejs/acorn/dist/acorn.js');
const fs = require('fs');
for (const file of process.argv.slice(2)) {
  const src = fs.readFileSync(file, 'utf8');
  const bytes = Buffer.byteLength(src);
  for (let i = 0; i < 2; i++) acorn.parse(src, { ecmaVersion: 'latest', sourceType: 'script' });
  let best = Infinity;
  for (let i = 0; i < 5; i++) {
    const t0 = process.hrtime.bigint();
    acorn.parse(src, { ecmaVersion: 'latest', sourceType: 'script' });
    best = Math.min(best, Number(process.hrtime.bigint() - t0) / 1e9);
  }
  console.log(`${file}\t${(bytes / 1e6 / best).toFixed(2)}`);
}
