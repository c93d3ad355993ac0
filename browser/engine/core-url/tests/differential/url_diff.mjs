// Differential check of `url-parse` against Node's built-in URL (WHATWG URL).
// Generates a few thousand inputs (schemes x userinfo x hosts x ports x paths,
// queries and fragments, plus relative references against several bases) with
// a fixed seed, runs them through url-parse in one process, and compares every
// field. Two rules newer than Node 20 are counted apart, not as failures:
// "^" in the path percent-encode set, and a space before "?" or "#" at the end
// of an opaque path becoming "%20". Two faults of Node 20's parser are counted
// apart as well, each against the URL Standard's own text:
// - a ".." segment that ends the path (before "?", "#" or the end) leaves an
//   empty segment (4.4, path state, step 1.1.2); Node drops it for some
//   non-special URLs ("foo://h/a/../.." gives "foo://h", but "foo://h/a/.."
//   gives "foo://h/");
// - a reference that does not start with "#" fails against a base with an
//   opaque path (4.4, no scheme state, step 1); Node resolves some of them
//   ("g#s" against "mailto:x" gives "mailto:x/g#s").
// When the npm package whatwg-url (the URL Standard's reference implementation,
// installed here from the committed lock file by scripts/deps.sh) is present, the
// same inputs are compared with it as well, with no exceptions for the rules
// above; it must agree on every input.
// Usage: node url_diff.mjs PATH/TO/url-parse [--show N]
import { spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';

const tool = process.argv[2];
const show = process.argv.includes('--show') ? Number(process.argv[process.argv.indexOf('--show') + 1]) : 10;
if (!tool) {
  console.error('usage: node url_diff.mjs PATH/TO/url-parse');
  process.exit(2);
}

let seed = 20261214;
function random(n) {
  seed = (seed * 1103515245 + 12345) >>> 0;
  return (seed >>> 8) % n;
}
const pick = (list) => list[random(list.length)];

const schemes = ['http', 'HTTPS', 'ws', 'wss', 'ftp', 'file', 'foo', 'git+ssh', 'data', 'mailto'];
const userinfos = ['', 'u@', 'u:p@', 'u:p:q@', 'a@b@', ':@', '%40@', 'us er:pa ss@', '\u00e9:\u00fc@', 'x:@', '@'];
const hosts = [
  'example.com', 'EXAMPLE.Com', 'a.b.c', '192.168.0.1', '0x7f.1', '1.256', '0300.0250.0.1', '4294967295',
  '4294967296', '1.2.3.4.', '[::1]', '[1:0:0:2::3]', '[::ffff:1.2.3.4]', '[1:0:0:2:0:0:3:4]', '[0:1:0:1:0:1:0:1]',
  'xn--tda.com', '\u00fc.com', 'a%41.com', '', 'a b', 'localhost', 'a.09', 'a.0x', 'ab..', '%zz', 'h\u00e9',
  '\uff21\uff22', 'a\u3002b', '[::1', 'a<b', 'a^b', 'x.y.z.', '09.1', '0x', 'a_b', 'a~b', "a'b",
];
const ports = ['', ':80', ':443', ':0080', ':8080', ':65535', ':65536', ':', ':21', ':8x'];
const paths = [
  '', '/', '/a/b', '/a/../b', '/./a', '/%2e%2E/x', '/a b', '/a"<>`{}', '/a|b', '/\u00e9', '/a/..', '\\x\\y',
  '/a/b/../../..', '/.//x', '/C|/x', '/c:/x', '/a;b=c', '/%41%zz', '/a\u0001b', '/a#b', '/a?b', '/a^b',
];
const queries = ['', '?', '?a=b c', '?\'"<>', '?x=\u00e9', '?%zz', '?a`b{}'];
const fragments = ['', '#', '#a b`', '#\u00e9"<>', '#x#y'];

const inputs = [];
for (let i = 0; i < 3000; i++) {
  const scheme = pick(schemes);
  const lower = scheme.toLowerCase();
  const path = pick(paths);
  const tail = path + pick(queries) + pick(fragments);
  if (lower === 'data' || lower === 'mailto') {
    inputs.push([`${scheme}:${pick(['x', 'a b', 'a ', 'text/plain,hi', ''])}${tail}`]);
  } else {
    const slashes = pick(['//', '//', '//', '/', '', '\\\\', '///']);
    inputs.push([`${scheme}:${slashes}${pick(userinfos)}${pick(hosts)}${pick(ports)}${tail}`]);
  }
}
const bases = [
  'http://a/b/c/d;p?q', 'https://u:p@h:8/x/y', 'file:///C:/a/b', 'file://host/a/b', 'foo://h/a/b',
  'foo:/a/b', 'mailto:x', 'data:text/plain,hi', 'wss://[::1]:9/x?y#z',
];
const refs = [
  'g', './g', 'g/', '/g', '//g', '?y', 'g?y', '#s', 'g#s', '..', '../g', '../..', '../../../g', '.', '',
  '\\g', 'g:h', 'http:g', 'C|/x', '/..//g', '%2e%2e/g', ' g ', '#', '?', '//', '///x', 'file:x', 'D:',
  '/C:/y', '..\\h', 'https:', 'https:x', '//u@h:1', '?\u00e9#\u00e9', '//[::1]/', '\t/\nx',
];
for (const base of bases) for (const ref of refs) inputs.push([ref, base]);

const request = inputs.map((entry) => JSON.stringify(entry)).join('\n') + '\n';
const run = spawnSync(tool, [], { input: request, encoding: 'utf8', maxBuffer: 1 << 28 });
if (run.status !== 0) {
  console.error('url-parse failed', run.stderr);
  process.exit(2);
}
const answers = run.stdout.trim().split('\n').map((line) => JSON.parse(line));
if (answers.length !== inputs.length) {
  console.error(`expected ${inputs.length} answers, got ${answers.length}`);
  process.exit(2);
}

const fields = ['href', 'origin', 'protocol', 'username', 'password', 'host', 'hostname', 'port', 'pathname', 'search', 'hash'];
function answerWith(URLClass, [input, base]) {
  try {
    const url = base === undefined ? new URLClass(input) : new URLClass(input, base);
    const out = {};
    for (const f of fields) out[f] = url[f];
    return out;
  } catch {
    return { failure: true };
  }
}

// The newer rules: restate the Node answer under them before comparing.
function underNewerRules(ours, theirs) {
  if (theirs.failure || ours.failure) return false;
  const fix = (text) => text.replaceAll('^', '%5E');
  const adjusted = { ...theirs };
  for (const f of ['pathname', 'href']) adjusted[f] = adjusted[f] ?? '';
  let changed = false;
  if (adjusted.pathname.includes('^') && adjusted.pathname.startsWith('/')) {
    const before = adjusted.pathname;
    adjusted.pathname = fix(before);
    adjusted.href = adjusted.href.replace(before, adjusted.pathname);
    changed = true;
  }
  if (ours.pathname !== adjusted.pathname && ours.pathname.endsWith('%20') &&
      (ours.search !== '' || ours.hash !== '' || ours.href.includes(ours.pathname + '?') || ours.href.includes(ours.pathname + '#'))) {
    const node = adjusted.pathname;
    const trimmed = node.replace(/ +$/, '');
    if (trimmed + '%20' === ours.pathname || node.replace(/ $/, '%20') === ours.pathname) {
      adjusted.href = adjusted.href.replace(node, ours.pathname);
      adjusted.pathname = ours.pathname;
      changed = true;
    }
  }
  return changed && fields.every((f) => ours[f] === adjusted[f]);
}

function nodeDefect(entry, ours, theirs) {
  if (entry.length === 2 && /^(mailto|data):/.test(entry[1]) && !entry[0].trim().startsWith('#') &&
      !/^[a-zA-Z][a-zA-Z0-9+.-]*:/.test(entry[0].trim()))
    return ours.failure === true && !theirs.failure ? 'opaque-base' : null;
  if (ours.failure || theirs.failure) return null;
  const beforeQuery = entry[0].split(/[?#]/)[0];
  if (!/(\/|\\)(\.\.|\.%2e|%2e\.|%2e%2e)$/i.test(beforeQuery) && entry[0].trim() !== '../..') return null;
  if (theirs.pathname + '/' !== ours.pathname) return null;
  const rest = fields.filter((f) => f !== 'pathname' && f !== 'href');
  return rest.every((f) => ours[f] === theirs[f]) ? 'dot-dot' : null;
}

let agree = 0;
let newer = 0;
const defects = { 'dot-dot': 0, 'opaque-base': 0 };
const differ = [];
inputs.forEach((entry, i) => {
  const ours = answers[i];
  const theirs = answerWith(URL, entry);
  const same = ours.failure || theirs.failure ? Boolean(ours.failure) === Boolean(theirs.failure)
                                              : fields.every((f) => ours[f] === theirs[f]);
  if (same) agree++;
  else if (underNewerRules(ours, theirs)) newer++;
  else if (nodeDefect(entry, ours, theirs)) defects[nodeDefect(entry, ours, theirs)]++;
  else differ.push({ entry, ours, theirs });
});
for (const d of differ.slice(0, show)) {
  console.log('DIFFER', JSON.stringify(d.entry));
  console.log('  ours ', JSON.stringify(d.ours));
  console.log('  node ', JSON.stringify(d.theirs));
}
console.log(`${inputs.length} inputs: ${agree} agree with Node ${process.version}, ${newer} differ only by the two newer rules, ` +
            `${defects['dot-dot']} by Node's final ".." fault, ${defects['opaque-base']} by Node's opaque-base fault, ${differ.length} differ`);

let reference = null;
try {
  reference = createRequire(import.meta.url)('whatwg-url').URL;
} catch {
  console.log('whatwg-url not installed: second oracle skipped');
}
const referenceDiffer = [];
if (reference) {
  inputs.forEach((entry, i) => {
    const ours = answers[i];
    const theirs = answerWith(reference, entry);
    const same = ours.failure || theirs.failure ? Boolean(ours.failure) === Boolean(theirs.failure)
                                                : fields.every((f) => ours[f] === theirs[f]);
    if (!same) referenceDiffer.push({ entry, ours, theirs });
  });
  for (const d of referenceDiffer.slice(0, show)) {
    console.log('DIFFER (whatwg-url)', JSON.stringify(d.entry));
    console.log('  ours       ', JSON.stringify(d.ours));
    console.log('  whatwg-url ', JSON.stringify(d.theirs));
  }
  console.log(`${inputs.length} inputs: ${inputs.length - referenceDiffer.length} agree with whatwg-url, ${referenceDiffer.length} differ`);
}
process.exit(differ.length === 0 && referenceDiffer.length === 0 ? 0 : 1);
