// for-of drives the iterator one step at a time and closes it (calls return)
// when the loop is left early; tiers must agree, so the loops run long enough
// to be lowered.
function counting(n, log, name) {
  let i = 0;
  return {
    [Symbol.iterator]() { log.push(name + ":open"); return this; },
    next() { return i < n ? { value: i++, done: false } : { value: undefined, done: true }; },
    return() { log.push(name + ":return@" + i); return {}; },
  };
}

// Messages are compared where both engines word them alike; `typeOnly` leaves
// out one that node builds from the source text.
function show(label, f, typeOnly) {
  try { console.log(label, JSON.stringify(f())); } catch (e) { console.log(label, "threw", e.constructor.name + (typeOnly ? "" : ": " + e.message)); }
}

show("normal end", () => { const log = []; let s = 0; for (const x of counting(100, log, "a")) s += x; log.push(s); return log; });
show("break", () => { const log = []; for (const x of counting(100, log, "a")) { if (x === 60) break; } return log; });
show("return", () => { const log = []; (function () { for (const x of counting(100, log, "a")) { if (x === 70) return; } })(); return log; });
show("throw", () => { const log = []; try { for (const x of counting(100, log, "a")) { if (x === 40) throw new Error("boom"); } } catch (e) { log.push(e.message); } return log; });
show("continue outer", () => {
  const log = [];
  outer: for (let k = 0; k < 3; k++) { for (const x of counting(50, log, "in" + k)) { if (x === 35) continue outer; } }
  return log;
});
show("break outer", () => {
  const log = [];
  outer: for (const y of counting(3, log, "out")) { for (const x of counting(50, log, "in")) { if (x === 45) break outer; } }
  return log;
});
show("labelled continue same loop", () => {
  const log = []; let s = 0;
  loop: for (const x of counting(60, log, "a")) { if (x % 2) continue loop; s += x; }
  log.push(s); return log;
});
show("return throws on break", () => {
  const it = { [Symbol.iterator]() { return this; }, i: 0, next() { return { value: this.i++, done: false }; }, return() { throw new RangeError("from return"); } };
  for (const x of it) { if (x > 40) break; }
  return "unreached";
});
show("throw wins over return's throw", () => {
  const it = { [Symbol.iterator]() { return this; }, i: 0, next() { return { value: this.i++, done: false }; }, return() { throw new RangeError("from return"); } };
  try { for (const x of it) { if (x > 40) throw new TypeError("from body"); } } catch (e) { return e.constructor.name + " " + e.message; }
});
show("return gives a non-object", () => {
  const it = { [Symbol.iterator]() { return this; }, next() { return { value: 1, done: false }; }, return() { return 5; } };
  for (const x of it) break;
  return "unreached";
});
show("next throws: no close", () => {
  const log = []; let i = 0;
  const it = { [Symbol.iterator]() { return this; }, next() { if (i++ === 50) throw new Error("next"); return { value: i, done: false }; }, return() { log.push("return"); return {}; } };
  try { for (const x of it) {} } catch (e) { log.push(e.message); }
  return log;
});
show("done getter throws: no close", () => {
  const log = [];
  const it = { [Symbol.iterator]() { return this; }, next() { return { get done() { throw new Error("done getter"); } }; }, return() { log.push("return"); return {}; } };
  try { for (const x of it) {} } catch (e) { log.push(e.message); }
  return log;
});
show("next result not an object", () => { const it = { [Symbol.iterator]() { return this; }, next() { return 3; } }; for (const x of it) {} });
show("not iterable", () => { for (const x of {}) {} }, true);
show("undefined not iterable", () => { for (const x of undefined) {} }, true);
show("number not iterable", () => { for (const x of 5) {} }, true);
show("generator closed by break", () => {
  const log = [];
  function* g() { try { for (let i = 0; ; i++) yield i; } finally { log.push("finally"); } }
  for (const x of g()) { if (x === 50) break; }
  return log;
});
show("next read once", () => {
  let reads = 0, i = 0;
  const it = { [Symbol.iterator]() { return this; }, get next() { reads++; return () => ({ value: i, done: i++ >= 60 }); } };
  let s = 0; for (const x of it) s += x;
  return [reads, s];
});
show("destructuring head", () => { const out = []; for (const [a, { b }] of [[1, { b: 2 }], [3, { b: 4 }]]) out.push(a + b); return out; });
show("assigning head", () => { const o = {}; const out = []; for (o.k of ["x", "y"]) out.push(o.k); return out; });
show("completion value", () => eval("for (var q of [1, 2, 3]) q * 2;"));
show("completion of an empty loop", () => eval("7; for (var q of []) q;"));
show("generator return while in the loop", () => {
  const log = [];
  function* g() { for (const x of counting(100, log, "a")) yield x; }
  const it = g(); it.next(); it.next(); it.return(); return log;
});
show("generator throw while in the loop", () => {
  const log = [];
  function* g() { for (const x of counting(100, log, "a")) yield x; }
  const it = g(); it.next(); try { it.throw(new Error("t")); } catch (e) { log.push(e.message); } return log;
});
show("array iterator return patched", () => {
  const log = [];
  const proto = Object.getPrototypeOf(Object.getPrototypeOf([][Symbol.iterator]()));
  proto.return = function () { log.push("closed at " + this.next().value); return {}; };
  try { for (const x of [1, 2, 3, 4]) { if (x === 2) break; } } finally { delete proto.return; }
  return log;
});
