import "./env";
import assert from "node:assert/strict";
import { test } from "node:test";
import { createStore, shallowEqual } from "../../src/store";

interface S {
  a: number;
  b: { x: number };
  list: number[];
  bump(): void;
}

const make = () =>
  createStore<S>((set, get) => ({ a: 1, b: { x: 1 }, list: [1], bump: () => set({ a: get().a + 1 }) }));

test("setState merges shallowly and subscribe sees every change", () => {
  const store = make();
  const seen: [number, number][] = [];
  const stop = store.subscribe((s, prev) => seen.push([s.a, prev.a]));
  store.getState().bump();
  store.setState((s) => ({ a: s.a * 10 }));
  stop();
  store.setState({ a: 0 });
  assert.deepEqual(seen, [[2, 1], [20, 2]]);
  assert.deepEqual(store.getState().b, { x: 1 });
  assert.equal(typeof store.getState().bump, "function");
});

test("a selector subscription runs only when its slice changes (shallow for objects)", () => {
  const store = make();
  const runs: unknown[] = [];
  store.subscribeSelector((s) => ({ a: s.a, list: s.list }), (slice) => runs.push(slice));
  store.setState({ b: { x: 2 } }); // outside the slice
  const list = store.getState().list;
  store.setState({ a: 1, list }); // same members
  store.setState({ a: 2 });
  store.setState({ list: [...list] }); // a new array object: a new member
  assert.equal(runs.length, 2);
});

test("shallowEqual", () => {
  const CASES: [unknown, unknown, boolean][] = [
    [1, 1, true],
    [NaN, NaN, true],
    [{ a: 1 }, { a: 1 }, true],
    [{ a: {} }, { a: {} }, false],
    [[1, 2], [1, 2], true],
    [[1], { 0: 1 }, false],
    [{ a: 1 }, { a: 1, b: undefined }, false],
    [null, {}, false],
  ];
  for (const [a, b, want] of CASES) assert.equal(shallowEqual(a, b), want, JSON.stringify([a, b]));
});
