// A small observable store: one record, shallow-merged updates, change
// listeners, and selector subscriptions that fire only when their slice moves.

export type Listener<T> = (state: T, previous: T) => void;
type Update<T> = Partial<T> | ((state: T) => Partial<T>);

export interface Store<T> {
  getState(): T;
  setState(update: Update<T>): void;
  subscribe(listener: Listener<T>): () => void;
  subscribeSelector<S>(selector: (state: T) => S, listener: (slice: S, previous: S) => void): () => void;
}

// Equal, or plain objects/arrays whose own members are identical.
export function shallowEqual(a: unknown, b: unknown): boolean {
  if (Object.is(a, b)) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  const ka = Object.keys(a);
  const kb = Object.keys(b);
  if (ka.length !== kb.length) return false;
  for (const key of ka) {
    if (!Object.prototype.hasOwnProperty.call(b, key)) return false;
    if (!Object.is((a as Record<string, unknown>)[key], (b as Record<string, unknown>)[key])) return false;
  }
  return true;
}

export function createStore<T extends object>(init: (set: Store<T>["setState"], get: () => T) => T): Store<T> {
  let state: T;
  const listeners = new Set<Listener<T>>();
  const getState = () => state;
  const setState: Store<T>["setState"] = (update) => {
    const patch = typeof update === "function" ? update(state) : update;
    const previous = state;
    state = Object.assign({}, state, patch);
    for (const listener of Array.from(listeners)) listener(state, previous);
  };
  const subscribe = (listener: Listener<T>) => {
    listeners.add(listener);
    return () => void listeners.delete(listener);
  };
  const subscribeSelector = <S>(selector: (s: T) => S, listener: (slice: S, previous: S) => void) => {
    let current = selector(state);
    return subscribe((next) => {
      const slice = selector(next);
      if (shallowEqual(slice, current)) return;
      const previous = current;
      current = slice;
      listener(slice, previous);
    });
  };
  state = init(setState, getState);
  return { getState, setState, subscribe, subscribeSelector };
}
