// The generated cases of the regular-expression oracles: patterns, flags and
// ASCII subjects from a grammar that the engine and node read alike (literals,
// ".", classes, \d \w \s \b, capturing groups outside repeats, alternation,
// greedy and lazy quantifiers on atoms that cannot match empty, anchors,
// lookahead, lookbehind without captures and back-references to closed groups),
// and node's answers to them. Captures inside repeats or lookbehinds, empty
// iterations, CR line ends and Unicode case folding are left out: there the
// engine departs on purpose. A fixed table adds Unicode property items inside
// classes (u and v flags, and without them) on BMP subjects.
import { readFileSync } from 'node:fs';
import { makeRandom } from '../../oracle_common.mjs';

// Deterministic random numbers, so that a run can be repeated from its seed.
const { rand, int, pick } = makeRandom(0x2e9e7a11);

// ---- pattern grammar ----
// Each generator returns { src, empty } where empty says the text may match "".
class Gen {
  constructor() {
    this.groups = 0;
    this.closed = [];
  }
  single() {
    return pick([
      { src: pick(['a', 'b', 'c', 'A', '1', '-', ' ']), empty: false },
      { src: '.', empty: false },
      { src: pick(['[ab]', '[^a]', '[a-c]', '[A-Z]', '[^\\d]', '[\\s-]', '[b1]']), empty: false },
      { src: pick(['\\d', '\\w', '\\s', '\\W', '\\D', '\\S']), empty: false },
    ]);
  }
  quantified(inRepeat, depth) {
    const atom = depth > 0 && rand() < 0.25 ? this.group(true, depth - 1) : this.single();
    if (atom.empty) return atom;
    const q = pick(['*', '+', '?', '{1,2}', '{2}', '{0,3}', '{1,}']);
    const lazy = rand() < 0.3 ? '?' : '';
    return { src: atom.src + q + lazy, empty: q === '*' || q === '?' || q.startsWith('{0') };
  }
  // A group; inside repeats only non-capturing groups.
  group(inRepeat, depth) {
    if (inRepeat || rand() < 0.3) {
      const body = this.alternation(true, depth);
      if (body.empty && inRepeat) return { src: '(?:(?:' + body.src + ')a)', empty: false };
      return { src: '(?:' + body.src + ')', empty: body.empty };
    }
    const index = ++this.groups;
    const inner = this.alternation(false, depth);
    this.closed.push(index);
    return { src: '(' + inner.src + ')', empty: inner.empty };
  }
  item(inRepeat, inBehind, depth) {
    const r = rand();
    if (r < 0.35) return this.single();
    if (r < 0.55) return this.quantified(inRepeat, depth);
    if (r < 0.62) return { src: pick(['^', '$', '\\b', '\\B']), empty: true };
    if (r < 0.82 && depth > 0) {
      if (inBehind) return { src: '(?:' + this.alternation(true, depth - 1).src + ')', empty: true };
      return this.group(inRepeat, depth - 1);
    }
    if (r < 0.88 && depth > 0) {
      const ahead = pick(['(?=', '(?!']);
      return { src: ahead + this.alternation(inRepeat || ahead === '(?!', depth - 1).src + ')', empty: true };
    }
    if (r < 0.93 && depth > 0) {
      // no captures and no back-references inside a lookbehind
      const body = this.alternation(true, depth - 1, true);
      return { src: pick(['(?<=', '(?<!']) + body.src + ')', empty: true };
    }
    if (!inBehind && this.closed.length > 0) return { src: '\\' + pick(this.closed), empty: true };
    return this.single();
  }
  concat(inRepeat, depth, inBehind = false) {
    const n = 1 + int(4);
    let src = '';
    let empty = true;
    for (let i = 0; i < n; i++) {
      const it = this.item(inRepeat, inBehind, depth);
      src += it.src;
      empty = empty && it.empty;
    }
    return { src, empty };
  }
  alternation(inRepeat, depth, inBehind = false) {
    const first = this.concat(inRepeat, depth, inBehind);
    if (rand() < 0.75) return first;
    const second = this.concat(inRepeat, depth, inBehind);
    return { src: first.src + '|' + second.src, empty: first.empty || second.empty };
  }
}

function subject() {
  const n = int(12);
  let s = '';
  for (let i = 0; i < n; i++) s += pick(['a', 'a', 'b', 'b', 'c', 'A', 'B', '1', '2', ' ', '-', '\n']);
  return s;
}

function flags() {
  let f = '';
  for (const c of 'gimsy') if (rand() < 0.3) f += c;
  return f;
}

// ---- node's answer in the tool's format ----
export function nodeAnswer(pattern, fl, subj, lastIndex) {
  const re = new RegExp(pattern, fl + 'd');
  re.lastIndex = lastIndex;
  const m = re.exec(subj);
  if (!m) return 'null ' + re.lastIndex;
  const caps = m.indices.slice(1).map((c) => (c ? c[0] + ':' + c[1] : 'u'));
  return m.index + ' ' + (caps.length ? caps.join(',') : '-') + ' ' + re.lastIndex;
}

// The same through exec's match array: capture texts in JSON quotes.
export function nodeExecAnswer(pattern, fl, subj, lastIndex) {
  const re = new RegExp(pattern, fl);
  re.lastIndex = lastIndex;
  const m = re.exec(subj);
  if (!m) return 'null ' + re.lastIndex;
  const caps = m.slice(1).map((c) => (c === undefined ? 'u' : JSON.stringify(c)));
  return m.index + ' ' + (caps.length ? caps.join(',') : '-') + ' ' + re.lastIndex;
}

// Unicode property items inside classes under the u and v flags (and the plain
// letters they are without them), on BMP subjects whose characters the engine's
// property data and node's agree on.
const PROPERTY_CLASS_PATTERNS = [
  '[^\\p{Letter}\\p{Number}_]+', '[\\p{L}\\d]+', '[\\P{ASCII}]', '[\\P{ASCII}a-c]+', '[a-c\\p{N}]+', '[\\p{L}0-4]+',
  '[^\\p{L}\\d\\s]', '[\\p{Lu}_-]+', '[\\p{Ll}]+[\\p{Lu}]', '[\\p{gc=Lu}\\p{N}]+', '[^\\P{L}]+', '[\\P{L}\\P{N}]+',
  '(\\w)[\\p{L}]*', '[\\p{L}]', '[x\\p{Zs}y]+', '[\\p{P}]+',
];
const PROPERTY_CLASS_SUBJECTS = ['héllo wörld_1, 中文 ٣² x', 'ÀBÇ déf-ΩΣω_Жж 42½', 'p{L} pL {}', '  a—b…c!? €5', 'ABC_xyz 9'];

// Classes of the v flag: nesting, intersection (&&), subtraction (--), strings
// (\q{...}) and properties of strings, on subjects with emoji sequences and
// characters of Unicode versions the engine's data and node's agree on. Each
// pattern captures its match, so that both passes see where it ends.
const SET_CLASS_PATTERNS = [
  '([\\p{L}--[a-z]]+)', '([\\p{L}&&\\p{ASCII}]+)', '([[a-z][0-9]]+)', '([\\w--\\d]+)', '([[a-z]--[aeiou]]+)',
  '([\\p{Lu}&&[A-F]])', '([^[a-z]&&[a-m]]+)', '([\\q{abc|d}x])', '([\\q{ab|abc}]+)', '([[a-z]--\\q{b}]+)',
  '([\\p{L}--\\p{Ll}]+)', '(\\p{RGI_Emoji})', '([\\p{RGI_Emoji}--\\q{\u{1F600}}])', '([\\p{Basic_Emoji}a]+)',
  '([\\d&&[0-4]]+)', '([\\&\\-\\|]+)', '([^\\d\\s]+)', '([\\p{Emoji_Keycap_Sequence}x]+)',
  '([\\p{RGI_Emoji_Flag_Sequence}\\q{}])', '(\\p{RGI_Emoji_Modifier_Sequence}+)', '([[\\p{L}--\\p{Script=Latin}]&&\\p{Ll}]+)',
  '([\\p{RGI_Emoji}&&\\q{\u{1F44D}\u{1F3FD}|x}])', '([^\\q{a}\\q{b|c}]+)', '(\\p{Emoji}+)',
];
const SET_CLASS_SUBJECTS = [
  'abc déf ABC 123', 'Ωω ΔΣ — ÀÉ éàÇ xyz', '\u{1F600} \u{1F44D}\u{1F3FD} 1\uFE0F\u20E3 \u{1F1EB}\u{1F1F7} x',
  '&-|abcd ab', '9a\u{1F468}\u200D\u{1F469}\u200D\u{1F467} Ж',
];

// An answer of nodeAnswer with its UTF-16 positions turned into code point positions.
function inCodePoints(subj, answer) {
  const points = (unit) => [...subj.slice(0, Number(unit))].length;
  return answer.replace(/\d+/g, points);
}

// `count` cases that node accepts, drawn from a fixed seed, then the fixed
// property-class and set-class cases.
export function makeCases(count) {
  const cases = [];
  for (const pattern of SET_CLASS_PATTERNS) {
    for (const subj of SET_CLASS_SUBJECTS) {
      for (const fl of ['v', 'gv']) {
        // The compiled expression answers in code points, exec in UTF-16 units.
        const expected = inCodePoints(subj, nodeAnswer(pattern, fl, subj, 0));  // node refusing a pattern is a fault of the table
        cases.push({ pattern, fl, subj, lastIndex: 0, expected, expectedExec: nodeExecAnswer(pattern, fl, subj, 0) });
      }
    }
  }
  for (const pattern of PROPERTY_CLASS_PATTERNS) {
    for (const subj of PROPERTY_CLASS_SUBJECTS) {
      for (const fl of ['u', 'gu', 'v', '']) {
        const lastIndex = fl === 'gu' ? 2 : 0;
        let expected;
        try {
          expected = nodeAnswer(pattern, fl, subj, lastIndex);
        } catch {
          continue;
        }
        cases.push({ pattern, fl, subj, lastIndex, expected, expectedExec: nodeExecAnswer(pattern, fl, subj, lastIndex) });
      }
    }
  }
  count += cases.length;
  while (cases.length < count) {
    const g = new Gen();
    const pattern = g.alternation(false, 3).src;
    const fl = flags();
    const subj = subject();
    const lastIndex = int(subj.length + 2);
    let expected;
    try {
      expected = nodeAnswer(pattern, fl, subj, lastIndex);
    } catch {
      continue; // the generator made something node refuses; skip it
    }
    cases.push({ pattern, fl, subj, lastIndex, expected, expectedExec: nodeExecAnswer(pattern, fl, subj, lastIndex) });
  }
  return cases;
}

// The case's line key: pattern, flags, subject ("\n" for a line feed) and lastIndex, tab-separated.
export function caseKey(c) {
  return [c.pattern, c.fl, c.subj.replaceAll('\n', '\\n'), String(c.lastIndex)].join('\t');
}

// The keys listed in a departures file (pattern, flags, subject, lastIndex, reason).
export function readDepartures(file) {
  const departures = new Set();
  for (const line of readFileSync(file, 'utf8').split('\n')) {
    if (!line || line.startsWith('#')) continue;
    const [p, f, s, li] = line.split('\t');
    departures.add([p, f, s, li].join('\t'));
  }
  return departures;
}

// Compares the engine's answer lines with the expected ones; prints the failures
// (20 at most) and the counts, and returns whether the pass holds.
export function comparePass(name, cases, got, expectedOf, departures, floor) {
  let passed = 0;
  let failed = 0;
  let departed = 0;
  for (let i = 0; i < cases.length; i++) {
    const c = cases[i];
    if (departures.has(caseKey(c))) {
      departed++;
      continue;
    }
    if (got[i] === expectedOf(c)) {
      passed++;
    } else {
      failed++;
      if (failed <= 20) console.log(`FAIL (${name}) /${c.pattern}/${c.fl} on ${JSON.stringify(c.subj)} lastIndex ${c.lastIndex}: node "${expectedOf(c)}", engine "${got[i]}"`);
    }
  }
  console.log(`${name}: ${passed} passed, ${failed} failed (${departed} listed departures)`);
  return failed === 0 && passed >= floor;
}
