// Changes made to a collection while for-of walks it are seen, as the
// iterators of arrays, Maps and Sets read their collection live.
function show(label, f) {
  try { console.log(label, JSON.stringify(f())); } catch (e) { console.log(label, "threw", e.constructor.name + ": " + e.message); }
}
show("array grown", () => { const a = [1, 2]; const out = []; for (const x of a) { out.push(x); if (a.length < 80) a.push(x + 2); } return [out.length, out.slice(0, 6), out[out.length - 1]]; });
show("array written ahead", () => { const a = [1, 2, 3, 4]; const out = []; for (const x of a) { out.push(x); a[3] = 40; } return out; });
show("array shrunk", () => { const a = [];  for (let i = 0; i < 100; i++) a.push(i); const out = []; for (const x of a) { out.push(x); if (x === 10) a.length = 12; } return out; });
show("holes", () => { const out = []; for (const x of [1, , 3]) out.push(x === undefined ? "u" : x); return out; });
show("map added", () => { const m = new Map([[0, 0]]); const out = []; for (const [k, v] of m) { out.push(k); if (k < 60) m.set(k + 1, v); } return [out.length, out[60]]; });
show("map deleted ahead", () => { const m = new Map(); for (let i = 0; i < 100; i++) m.set(i, i); const out = []; for (const [k] of m) { out.push(k); m.delete(k + 1); } return [out.length, out.slice(0, 5)]; });
show("set added", () => { const s = new Set([1]); let n = 0; for (const x of s) { n++; if (x < 70) s.add(x + 1); } return n; });
show("set cleared", () => { const s = new Set([1, 2, 3]); const out = []; for (const x of s) { out.push(x); s.clear(); } return out; });
show("values() live", () => { const a = [1]; const it = a.values(); a.push(2); return [...it]; });
show("iterator part used", () => { const it = [1, 2, 3, 4].values(); it.next(); return [...it]; });
show("done stays done", () => { const a = [1]; const it = a[Symbol.iterator](); it.next(); it.next(); a.push(2); return it.next(); });
show("custom Symbol.iterator on array", () => { const a = [1, 2, 3]; a[Symbol.iterator] = function* () { yield "own"; }; const out = []; for (const x of a) out.push(x); return out; });
show("patched Array.prototype iterator", () => {
  const saved = Array.prototype[Symbol.iterator];
  Array.prototype[Symbol.iterator] = function* () { yield "patched"; };
  try { const out = []; for (const x of [1, 2]) out.push(x); return out; } finally { Array.prototype[Symbol.iterator] = saved; }
});
show("string code points", () => { const out = []; for (const c of "a\u{1F600}b") out.push(c.length); return out; });
show("arguments", () => { const out = []; (function () { for (const x of arguments) out.push(x); })(1, 2, 3); return out; });
show("let per iteration", () => { const fs = []; for (let x of [1, 2, 3]) fs.push(() => x); return fs.map((f) => f()); });
show("sum long array", () => { const a = []; for (let i = 0; i < 5000; i++) a.push(i); let s = 0; for (const x of a) s += x; return s; });
show("nested", () => { let s = 0; const a = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]; for (const x of a) for (const y of a) s += x * y; return s; });
