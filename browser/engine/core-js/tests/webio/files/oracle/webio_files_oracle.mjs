// Generated page scripts of crypto.subtle (digest, HMAC sign and verify,
// AES-CBC, AES-CTR and AES-GCM with imported raw keys), TextDecoder.decode of
// random byte runs, TextEncoder.encode, btoa/atob round trips with ASCII white
// space, and Blob construction, slice, text, size and type: each program runs
// under node and under tools/js-page, and both must print the same lines.
//
// usage: node webio_files_oracle.mjs JS-PAGE [--count N] [--seed S] [--out DIR]
import { Worker } from 'node:worker_threads';

import { comparePrograms, makeRandom, oracleArgs, runBatch } from '../../../oracle_common.mjs';

const opts = oracleArgs('node webio_files_oracle.mjs JS-PAGE', { count: 30, outDir: 'webio_files_oracle' });
const { rand, int, pick } = makeRandom(opts.seed);

const PRELUDE = `const S = crypto.subtle;
const hex = (b) => Array.from(new Uint8Array(b), (x) => x.toString(16).padStart(2, '0')).join('');
const points = (s) => { const out = []; for (const c of s) out.push(c.codePointAt(0)); return out.join(','); };
const fail = (e) => 'rejected ' + e.name;
`;

const byteList = (n) => Array.from({ length: n }, () => int(256));
const u8 = (xs) => `new Uint8Array([${xs.join(',')}])`;
const size = () => pick([0, 1, 15, 16, 17, 31, 32, 33, 55, 56, 63, 64, 65, 111, 112, 127, 128, 129, int(301)]);

// UTF-8 pieces for decoding: well-formed characters, truncated, overlong and
// surrogate sequences, stray continuation bytes and bytes that never occur.
function utf8Piece() {
  switch (int(10)) {
    case 0: return [0x20 + int(0x5f)];
    case 1: return [0xc2 + int(30), 0x80 + int(64)];
    case 2: return [0xe1 + int(11), 0x80 + int(64), 0x80 + int(64)];
    case 3: return [0xf0, 0x90 + int(48), 0x80 + int(64), 0x80 + int(64)];
    case 4: return [0xe0 + int(16), 0x80 + int(64)]; // truncated
    case 5: return [pick([0xc0, 0xc1]), 0x80 + int(64)]; // overlong
    case 6: return [0xe0, 0x80 + int(32), 0x80 + int(64)]; // overlong three-byte
    case 7: return [0xed, 0xa0 + int(32), 0x80 + int(64)]; // surrogate
    case 8: return [0x80 + int(64)];
    default: return [pick([0xf5, 0xf8, 0xfe, 0xff, 0xf4]), ...(rand() < 0.5 ? [0x90 + int(48)] : [])];
  }
}

function randomText(n) {
  let s = '';
  for (let i = 0; i < n; i++) {
    const r = rand();
    const cp = r < 0.5 ? 0x20 + int(0x5f) : r < 0.7 ? 0xa0 + int(0x60) : r < 0.9 ? 0x100 + int(0xd700) : 0x10000 + int(0xfffff);
    s += String.fromCodePoint(cp);
  }
  return s;
}

// Names both sides know (node does not take "SHA256" or "SHA 256").
const hashName = () => pick(['SHA-1', 'sha-256', 'Sha-384', 'sha-512', 'SHA-256']);

function digestStep() {
  return `console.log('digest', hex(await S.digest(${JSON.stringify(hashName())}, ${u8(byteList(size()))})));`;
}

function hmacStep() {
  const key = byteList(1 + int(200));
  const data = byteList(size());
  const hash = pick(['SHA-1', 'SHA-256', 'SHA-384', 'SHA-512']);
  return `{ const k = await S.importKey('raw', ${u8(key)}, {name: 'HMAC', hash: ${JSON.stringify(hash)}}, false, ['sign', 'verify']);
  const d = ${u8(data)}; const mac = await S.sign('HMAC', k, d);
  const bad = new Uint8Array(mac); bad[${int(20)}] ^= 1;
  console.log('hmac', hex(mac), await S.verify('HMAC', k, mac, d), await S.verify('HMAC', k, bad, d)); }`;
}

function aesStep() {
  const key = byteList(pick([16, 24, 32]));
  const data = byteList(size());
  const mode = pick(['AES-CBC', 'AES-CTR', 'AES-GCM', 'AES-GCM']);
  let params;
  if (mode === 'AES-CBC') params = `{name: 'AES-CBC', iv: ${u8(byteList(16))}}`;
  else if (mode === 'AES-CTR') {
    // With w = 64 the low half must not wrap inside the data (node and the
    // engine agree there, but keep the case to the common ground).
    const counter = byteList(16);
    const w = pick([64, 128]);
    if (w === 64) counter[8] = int(128);
    params = `{name: 'AES-CTR', counter: ${u8(counter)}, length: ${w}}`;
  } else {
    // Node 20 refuses GCM IVs under 12 bytes; shorter ones are checked against
    // OpenSSL in the C++ tests.
    const iv = byteList(rand() < 0.5 ? 12 : 13 + int(52));
    const tag = pick(['', ', tagLength: 128', ', tagLength: 96', ', tagLength: 64', ', tagLength: 32', ', tagLength: 120']);
    const aad = rand() < 0.5 ? `, additionalData: ${u8(byteList(int(40)))}` : '';
    params = `{name: 'AES-GCM', iv: ${u8(iv)}${aad}${tag}}`;
  }
  return `{ const k = await S.importKey('raw', ${u8(key)}, ${JSON.stringify(mode)}, false, ['encrypt', 'decrypt']);
  const p = ${params}; const c = await S.encrypt(p, k, ${u8(data)});
  const back = await S.decrypt(p, k, c);
  console.log('aes', hex(c), hex(back)); }`;
}

function decodeStep() {
  let bytes = [];
  const pieces = 1 + int(12);
  for (let i = 0; i < pieces; i++) bytes.push(...utf8Piece());
  if (bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf) bytes = [0x41, ...bytes];
  return `console.log('decode', points(new TextDecoder().decode(${u8(bytes)})));`;
}

function encodeStep() {
  return `console.log('encode', Array.from(new TextEncoder().encode(${JSON.stringify(randomText(int(20)))})).join(','));`;
}

function base64Step() {
  const bytes = byteList(int(40));
  const text = String.fromCharCode(...bytes);
  const spaces = [' ', '\t', '\n', '\f', '\r'];
  const spacer = Array.from({ length: 1 + int(3) }, () => [int(60), pick(spaces)]);
  return `{ const s = ${JSON.stringify(text)}; let e = btoa(s);
  for (const [at, c] of ${JSON.stringify(spacer)}) e = e.slice(0, at) + c + e.slice(at);
  const back = atob(e); console.log('base64', btoa(s), back === s, back.length); }`;
}

function blobPart() {
  switch (int(4)) {
    case 0: return JSON.stringify(randomText(int(8)));
    case 1: return u8(byteList(int(10)));
    case 2: return `${u8(byteList(int(10)))}.buffer`;
    default: return `new Blob([${JSON.stringify(randomText(int(5)))}])`;
  }
}

function blobStep() {
  const parts = Array.from({ length: int(5) }, blobPart);
  const type = pick(['', 'text/plain', 'Text/HTML', 'APPLICATION/Octet-Stream', 'image/png;q=1']);
  // Integers only: node 20 aborts on a fractional or non-numeric slice bound.
  const bound = () => pick(['undefined', String(int(30) - 10), '-3', '0']);
  return `{ const b = new Blob([${parts.join(', ')}], {type: ${JSON.stringify(type)}});
  const s = b.slice(${bound()}, ${bound()}, ${JSON.stringify(pick(['', 'text/csv', 'a/b']))});
  console.log('blob', b.size, b.type, points(await b.text()), s.size, s.type, points(await s.text()),
              hex(await s.arrayBuffer())); }`;
}

const STEPS = [digestStep, hmacStep, aesStep, aesStep, decodeStep, decodeStep, encodeStep, base64Step, blobStep];

function program() {
  const steps = Array.from({ length: 10 }, () => pick(STEPS)());
  return `${PRELUDE}(async () => {\ntry {\n${steps.join('\n')}\n} catch (e) { console.log('threw', fail(e)); }\n})();\n`;
}

// Node's output of one program as `node --input-type=commonjs -e SRC` gives it,
// from a worker thread (a fresh environment at a fraction of a node process's
// start-up cost): standard output, then "exit N" and the error when it fails.
function runInNode(src) {
  return new Promise((resolve) => {
    const worker = new Worker(src, { eval: true, stdout: true, stderr: true });
    let out = '';
    let err = '';
    let status = 0;
    let pending = 3;
    const done = () => {
      if (--pending === 0) resolve(out + (status === 0 ? '' : `exit ${status}\n${err}`));
    };
    worker.stdout.setEncoding('utf8');
    worker.stderr.setEncoding('utf8');
    worker.stdout.on('data', (d) => { out += d; });
    worker.stderr.on('data', (d) => { err += d; });
    worker.stdout.on('end', done);
    worker.stderr.on('end', done);
    worker.on('error', (e) => { err += `${e && e.stack ? e.stack : e}\n`; });
    worker.on('exit', (code) => { status = code; done(); });
  });
}

// The programs first (one seeded sequence), node's outputs next, then the
// comparison with one js-page batch.
const sources = Array.from({ length: opts.count }, program);
const nodeOutputs = [];
for (const src of sources) nodeOutputs.push(await runInNode(src));
const sourceAt = new Map(sources.map((src, i) => [src, i]));
let made = 0;
comparePrograms({
  count: opts.count,
  outDir: opts.outDir,
  prefix: 'webio-files',
  label: 'js-page',
  next: () => sources[made++],
  runNode: (src) => nodeOutputs[sourceAt.get(src)],
  runAllOurs: (files) => runBatch(opts.tool, files).map((r) => r.stdout + (r.status === 0 ? '' : `exit ${r.status}\n${r.stderr}`)),
});
