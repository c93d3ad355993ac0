// A small deterministic generator (mulberry32), so generated lists and
// requests are the same in every run.
'use strict';
module.exports = function generator(seed) {
  let state = seed >>> 0;
  const random = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  return {
    random,
    pick: (a) => a[Math.floor(random() * a.length)],
    chance: (p) => random() < p,
  };
};
