// Compares `js-dump --tokens` with acorn's tokenizer (Debian's node-acorn) on real
// files: token kinds, values, lines and line-break flags, one line per token in
// js-dump's format. Acorn's template pieces (backquote, template chunks, ${ ... })
// are folded into one Template token with the substitution source texts, and
// its keyword set is mapped to ours (with, debugger, ... are identifiers here;
// undefined, async, let, yield, await are keywords).
//
//   node compare_tokens.js JS_DUMP FILE...
'use strict';
const acorn = require('/usr/share/nodejs/acorn/dist/acorn.js');
const fs = require('fs');
const { execFileSync } = require('child_process');

const KEYWORDS = new Set(['var', 'let', 'const', 'function', 'return', 'if', 'else', 'for', 'while', 'do',
  'break', 'continue', 'true', 'false', 'null', 'undefined', 'new', 'typeof', 'instanceof', 'this', 'class',
  'extends', 'super', 'import', 'export', 'default', 'throw', 'try', 'catch', 'finally', 'switch', 'case',
  'void', 'delete', 'in', 'yield', 'async', 'await']);
const ESCAPED = /[\p{Cc}\p{Cf}\p{Cs}\p{Co}\p{Cn}\p{Zs}\p{Zl}\p{Zp}\p{Mn}\p{Me}]/u;

function debugString(s) {
  let out = '"';
  for (const ch of s) {
    const cp = ch.codePointAt(0);
    if (ch === '"' || ch === '\\') out += '\\' + ch;
    else if (ch === '\t') out += '\\t';
    else if (ch === '\r') out += '\\r';
    else if (ch === '\n') out += '\\n';
    else if (cp === 0) out += '\\0';
    else if (ch !== ' ' && ESCAPED.test(ch)) out += '\\u{' + cp.toString(16) + '}';
    else out += ch;
  }
  return out + '"';
}

function debugNumber(v) {
  if (Number.isNaN(v)) return 'NaN';
  if (!Number.isFinite(v)) return v < 0 ? '-inf' : 'inf';
  const neg = v < 0 || Object.is(v, -0);
  const mag = Math.abs(v);
  const [mant, expText] = mag.toExponential().split('e');
  const exp = parseInt(expText, 10);
  let digits = mant.replace('.', '').replace(/0+$/, '') || '0';
  const sign = neg ? '-' : '';
  if (mag !== 0 && (mag < 1e-4 || mag >= 1e16)) {
    return sign + digits[0] + (digits.length > 1 ? '.' + digits.slice(1) : '') + 'e' + exp;
  }
  if (mag === 0) return sign + '0.0';
  const point = exp + 1;
  if (point <= 0) return sign + '0.' + '0'.repeat(-point) + digits;
  if (point >= digits.length) return sign + digits + '0'.repeat(point - digits.length) + '.0';
  return sign + digits.slice(0, point) + '.' + digits.slice(point);
}

// Our cooking of a raw template piece: \n, \r, \t and the escaped character itself.
function cook(raw) {
  let out = '';
  for (let i = 0; i < raw.length; i++) {
    if (raw[i] !== '\\' || i + 1 >= raw.length) { out += raw[i]; continue; }
    const e = raw[++i];
    out += e === 'n' ? '\n' : e === 'r' ? '\r' : e === 't' ? '\t' : e;
  }
  return out;
}

// Whether a line break lies in the gap between two tokens: white space line
// terminators, and line feeds inside block comments.
function gapHasBreak(gap) {
  for (let i = 0; i < gap.length; i++) {
    const c = gap[i];
    if (c === '/' && gap[i + 1] === '*') {
      const end = gap.indexOf('*/', i + 2);
      const body = gap.slice(i + 2, end < 0 ? gap.length : end);
      if (body.includes('\n')) return true;
      i = end < 0 ? gap.length : end + 1;
    } else if (c === '/' && gap[i + 1] === '/') {
      const end = gap.indexOf('\n', i);
      i = (end < 0 ? gap.length : end) - 1;
    } else if (c === '\n' || c === '\r' || c === '\u2028' || c === '\u2029') {
      return true;
    }
  }
  return false;
}

function expectedLines(src) {
  const toks = [];
  for (const t of acorn.tokenizer(src, { ecmaVersion: 'latest', locations: true, allowHashBang: true })) toks.push(t);
  const tt = acorn.tokTypes;
  const out = [];
  let prevEnd = 0;
  let i = 0;
  function emit(text, start, line, end) {
    out.push(`${line} ${gapHasBreak(src.slice(prevEnd, start)) ? 1 : 0} ${text}`);
    prevEnd = end;
  }
  // Reads a template from the backquote at toks[i]; answers [cooked, raw, subs, end].
  function readTemplate() {
    const cooked = [], raw = [], subs = [];
    i++;
    let piece = '';
    for (;;) {
      const t = toks[i];
      if (t.type === tt.template || t.type === tt.invalidTemplate) { piece = src.slice(t.start, t.end); i++; continue; }
      if (t.type === tt.dollarBraceL) {
        raw.push(piece); cooked.push(cook(piece)); piece = '';
        const subStart = t.end;
        i++;
        let depth = 0;
        while (!(depth === 0 && toks[i].type === tt.braceR)) {
          const k = toks[i].type;
          if (k === tt.braceL || k === tt.dollarBraceL) depth++;
          else if (k === tt.braceR) depth--;
          if (k === tt.backQuote) { readTemplate(); continue; }
          i++;
        }
        subs.push(src.slice(subStart, toks[i].start));
        i++;
        continue;
      }
      if (t.type === tt.backQuote) {
        raw.push(piece); cooked.push(cook(piece));
        i++;
        return [cooked, raw, subs, t.end];
      }
      throw new Error('unexpected token in template at ' + t.start);
    }
  }
  while (i < toks.length) {
    const t = toks[i];
    const line = t.loc.start.line;
    if (t.type === tt.backQuote) {
      const start = t.start;
      const [cooked, raw, subs, end] = readTemplate();
      const list = (l) => '[' + l.map(debugString).join(', ') + ']';
      emit(`Template(${list(cooked)}, ${list(raw)}, ${list(subs)})`, start, line, end);
      continue;
    }
    let text;
    if (t.type === tt.name || t.type.keyword) {
      const word = src.slice(t.start, t.end);
      text = `${KEYWORDS.has(word) ? 'Keyword' : 'Identifier'}(${debugString(word)})`;
    } else if (t.type === tt.privateId) {
      text = `Identifier(${debugString('#' + t.value)})`;
    } else if (t.type === tt.num) {
      text = typeof t.value === 'bigint' ? `BigInt(${t.value})` : `Number(${debugNumber(t.value)})`;
    } else if (t.type === tt.string) {
      text = `String(${debugString(t.value)})`;
    } else if (t.type === tt.regexp) {
      text = `Regex(${debugString(t.value.pattern)}, ${debugString(t.value.flags)})`;
    } else {
      text = `Punctuator(${debugString(src.slice(t.start, t.end))})`;
    }
    emit(text, t.start, line, t.end);
    i++;
  }
  // The iterator stops before acorn's end token; ours ends with Eof at the last line.
  const lineBreaks = src.match(/\r\n|[\n\r\u2028\u2029]/g);
  emit('Eof', src.length, (lineBreaks ? lineBreaks.length : 0) + 1, src.length);
  return out;
}

let failed = 0;
const [jsDump, ...files] = process.argv.slice(2);
for (const file of files) {
  const src = fs.readFileSync(file, 'utf8');
  const expected = expectedLines(src);
  const actual = execFileSync(jsDump, ['--tokens', file], { maxBuffer: 1 << 30, encoding: 'utf8' }).split('\n');
  if (actual[actual.length - 1] === '') actual.pop();
  let diffs = 0;
  const n = Math.max(expected.length, actual.length);
  for (let k = 0; k < n && diffs < 5; k++) {
    if (expected[k] !== actual[k]) {
      if (diffs === 0) console.log(`${file}: first difference at token ${k}`);
      console.log(`  acorn:   ${expected[k]}\n  js-dump: ${actual[k]}`);
      diffs++;
    }
  }
  console.log(`${file}: ${expected.length} tokens, ${diffs ? 'DIFFERENT' : 'equal'}`);
  if (diffs) failed++;
}
process.exit(failed ? 1 : 0);
