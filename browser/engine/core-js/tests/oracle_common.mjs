// Helpers shared by the node oracle scripts of the script-engine tests.

// Deterministic random numbers (mulberry32), so that a run can be repeated
// from its seed.
export function makeRandom(initialSeed) {
  let seed = initialSeed | 0;
  function rand() {
    seed = (seed + 0x6d2b79f5) | 0;
    let t = seed;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  }
  const int = (n) => Math.floor(rand() * n);
  const pick = (xs) => xs[int(xs.length)];
  return { rand, int, pick };
}

// Node's number text laid out without an exponent, as the engine writes numbers.
export function positional(s) {
  const m = /^(-?)(\d+)(?:\.(\d+))?(?:e([+-]\d+))?$/.exec(s);
  if (!m || m[4] === undefined) return s;
  const digits = (m[2] + (m[3] ?? '')).replace(/^0+(?=\d)/, '');
  const point = m[2].length + Number(m[4]);
  if (point <= 0) return m[1] + '0.' + '0'.repeat(-point) + digits;
  if (point >= digits.length) return m[1] + digits + '0'.repeat(point - digits.length);
  return m[1] + digits.slice(0, point) + '.' + digits.slice(point);
}
