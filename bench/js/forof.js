// for-of: arrays read in place, short ones set up at each call (a literal and
// destructured pairs) and a long one walked a few times.
function small(k) { var s = 0; for (const x of [k, k + 1, k + 2]) s += x; return s; }
function pairs(list) { var s = 0; for (const [a, b] of list) s += a * b; return s; }
var big = [], list = [[1, 2], [3, 4], [5, 6]], t = 0;
for (var i = 0; i < 20000; i++) big.push(i);
for (var i = 0; i < 20000; i++) t += small(i) + pairs(list);
for (var r = 0; r < 5; r++) for (const x of big) t += x;
var result = t;
