// The static import and re-export specifiers of real module files, listed by
// `page-shot modules` and by es-module-lexer, compared in order.
//
// Usage: node compare.mjs --tool PAGE_SHOT --repo ROOT [--departures FILE]
//
// The files: the .mjs files of Debian's node packages (/usr/share/nodejs), the
// module build and the module examples of libjs-three
// (/usr/share/javascript/three), and the .mjs files of the npm packages the
// repository's tests install (every node_modules folder under ROOT, build
// folders left out; one copy of each file). Dynamic imports and import.meta
// are left out on both sides. A file whose lists differ must be named in the
// departures file (path relative to its root, a tab, the reason): the scanner
// looks at most 63 tokens past "import" or "export" for its "from". A listed
// file whose lists agree is a stale departure and fails too.
// Prints "N files, E equal, D departures, F failed"; exits 1 on a failure and
// 77 when node packages or libjs-three are missing.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { init, parse } from 'es-module-lexer';

const args = process.argv.slice(2);
const opt = (name) => {
  const i = args.indexOf(name);
  return i >= 0 ? args[i + 1] : undefined;
};
const tool = opt('--tool');
const repo = opt('--repo');
const departuresFile = opt('--departures');
if (!tool || !repo) {
  console.error('usage: node compare.mjs --tool PAGE_SHOT --repo ROOT [--departures FILE]');
  process.exit(2);
}

// Static imports of every phase and re-exports count; import() of every phase
// and import.meta do not.
const isStatic = (entry) => !entry.type.startsWith('dynamic') && entry.type !== 'import-meta';

function walk(dir, keep, out, depth = 0) {
  let entries;
  try {
    entries = fs.readdirSync(dir, { withFileTypes: true });
  } catch {
    return;
  }
  for (const entry of entries) {
    const full = path.join(dir, entry.name);
    let stat;
    try {
      stat = fs.statSync(full);
    } catch {
      continue;
    }
    if (stat.isDirectory()) {
      if (depth < 12) walk(full, keep, out, depth + 1);
    } else if (stat.isFile() && keep(full)) {
      out.push(full);
    }
  }
}

// node_modules folders of the repository (symbolic links followed), not
// inside build folders or other node_modules.
function testPackageFolders(root) {
  const found = [];
  const visit = (dir, depth) => {
    let entries;
    try {
      entries = fs.readdirSync(dir, { withFileTypes: true });
    } catch {
      return;
    }
    for (const entry of entries) {
      if (entry.name.startsWith('.') || (depth === 0 && entry.name.startsWith('build'))) continue;
      const full = path.join(dir, entry.name);
      if (entry.name === 'node_modules') {
        found.push(full);
      } else if (entry.isDirectory() && depth < 10) {
        visit(full, depth + 1);
      }
    }
  };
  visit(root, 0);
  return found;
}

const groups = [];
const nodeFiles = [];
walk('/usr/share/nodejs', (f) => f.endsWith('.mjs'), nodeFiles);
const threeFiles = [];
walk('/usr/share/javascript/three/build', (f) => f.endsWith('.module.js'), threeFiles);
walk('/usr/share/javascript/three/examples/jsm', (f) => f.endsWith('.js'), threeFiles);
if (nodeFiles.length === 0 || threeFiles.length === 0) {
  console.log('skipped: no Debian node packages or no libjs-three');
  process.exit(77);
}
groups.push(['/usr/share/nodejs', nodeFiles], ['/usr/share/javascript/three', threeFiles]);
for (const folder of testPackageFolders(repo)) {
  const files = [];
  walk(folder, (f) => f.endsWith('.mjs'), files);
  groups.push([folder, files]);
}

// One copy of each file, named relative to its root (a test package by the
// path inside node_modules).
const files = new Map();
for (const [root, list] of groups) {
  for (const file of list.sort()) {
    const real = fs.realpathSync(file);
    if ([...files.values()].some((f) => f.real === real)) continue;
    const name = root.endsWith('node_modules') ? 'node_modules/' + path.relative(root, file) : path.relative('/', file);
    if ([...files.keys()].includes(name)) continue;
    files.set(name, { real, path: file });
  }
}

const departures = new Map();
if (departuresFile) {
  for (const line of fs.readFileSync(departuresFile, 'utf8').split('\n')) {
    if (!line.trim() || line.startsWith('#')) continue;
    const [name, reason] = line.split('\t');
    departures.set(name, reason);
  }
}

await init;
const names = [...files.keys()];
const out = execFileSync(tool, ['modules', ...names.map((n) => files.get(n).path)], { maxBuffer: 64 << 20 })
  .toString('utf8')
  .split('\n')
  .filter((l) => l.length > 0);
const ours = new Map();
for (const line of out) {
  const [file, ...specifiers] = line.split('\t');
  ours.set(file, specifiers);
}

let equal = 0;
let departed = 0;
let failed = 0;
let lexerRefused = 0;
for (const name of names) {
  const file = files.get(name).path;
  const source = fs.readFileSync(file, 'utf8');
  let theirs;
  try {
    theirs = parse(source)[0].filter(isStatic).map((i) => i.specifier);
  } catch {
    ++lexerRefused;
    console.log(`${name}: es-module-lexer cannot lex it; not compared`);
    continue;
  }
  const mine = ours.get(file) ?? null;
  const same = mine !== null && JSON.stringify(mine) === JSON.stringify(theirs);
  if (same && !departures.has(name)) {
    ++equal;
  } else if (same) {
    ++failed;
    console.log(`${name}: listed as a departure but both agree`);
  } else if (departures.has(name)) {
    ++departed;
  } else {
    ++failed;
    console.log(`${name}: differs\n  es-module-lexer: ${JSON.stringify(theirs)}\n  page-shot:       ${JSON.stringify(mine)}`);
  }
}
for (const name of departures.keys()) {
  if (!files.has(name)) {
    ++failed;
    console.log(`${name}: listed as a departure but not among the files`);
  }
}
console.log(`${names.length - lexerRefused} files, ${equal} equal, ${departed} departures, ${failed} failed`);
process.exit(failed ? 1 : 0);
