// The UI's component layer: components are functions that build DOM nodes and
// keep them up to date from store selections. A Scope collects the cleanups of
// a mounted component (listeners, subscriptions, timers, child scopes); disposing
// it runs them in reverse order. Effects are plain calls at build time whose
// cleanup goes into the scope, so start-up guards elsewhere stay idempotent.
import type { Store } from "../store";

export type Child = Node | string | number | null | undefined | false | Child[];
export type Props = Record<string, unknown>;

export class Scope {
  private cleanups: (() => void)[] = [];
  private disposed = false;
  add(cleanup: () => void): void {
    if (this.disposed) cleanup();
    else this.cleanups.push(cleanup);
  }
  child(): Scope {
    const scope = new Scope();
    this.add(() => scope.dispose());
    return scope;
  }
  get alive(): boolean {
    return !this.disposed;
  }
  timeout(fn: () => void, ms: number): void {
    const id = setTimeout(fn, ms);
    this.add(() => clearTimeout(id));
  }
  on<K extends keyof WindowEventMap>(target: Window, type: K, fn: (e: WindowEventMap[K]) => void, options?: boolean | AddEventListenerOptions): void;
  on(target: EventTarget, type: string, fn: (e: Event) => void, options?: boolean | AddEventListenerOptions): void;
  on(target: EventTarget, type: string, fn: (e: never) => void, options?: boolean | AddEventListenerOptions): void {
    target.addEventListener(type, fn as EventListener, options);
    this.add(() => target.removeEventListener(type, fn as EventListener, options));
  }
  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    const list = this.cleanups.splice(0).reverse();
    for (const cleanup of list) cleanup();
  }
}

function append(parent: Node, child: Child): void {
  if (child === null || child === undefined || child === false) return;
  if (Array.isArray(child)) for (const c of child) append(parent, c);
  else parent.appendChild(typeof child === "object" ? child : document.createTextNode(String(child)));
}

function setProps(el: Element, props: Props): void {
  for (const [key, value] of Object.entries(props)) {
    if (value === undefined || value === null || value === false) continue;
    if (key === "style") {
      if (typeof value === "string") el.setAttribute("style", value);
      else setStyle(el as HTMLElement, value as Record<string, string | number>);
    } else if (key === "class") el.setAttribute("class", String(value));
    else if (key.startsWith("on") && typeof value === "function") el.addEventListener(key.slice(2).toLowerCase(), value as EventListener);
    else if (key === "ref" && typeof value === "function") (value as (e: Element) => void)(el);
    else if (key in el && !key.includes("-") && typeof value !== "string") (el as unknown as Record<string, unknown>)[key] = value;
    else el.setAttribute(key, value === true ? "" : String(value));
  }
}

export function setStyle(el: HTMLElement | SVGElement, style: Record<string, string | number | null>): void {
  for (const [k, v] of Object.entries(style)) {
    const name = k.startsWith("--") ? k : k.replace(/[A-Z]/g, (m) => "-" + m.toLowerCase());
    if (v === null) el.style.removeProperty(name);
    else el.style.setProperty(name, typeof v === "number" && !UNITLESS.has(name) ? `${v}px` : String(v));
  }
}
const UNITLESS = new Set(["opacity", "z-index", "flex", "flex-grow", "flex-shrink", "font-weight", "line-height", "order"]);

// h("div", {class: "x", onClick: fn, style: {width: 10}}, "text", child)
export function h<K extends keyof HTMLElementTagNameMap>(tag: K, props?: Props | null, ...children: Child[]): HTMLElementTagNameMap[K] {
  const el = document.createElement(tag);
  if (props) setProps(el, props);
  append(el, children);
  return el;
}

const SVG_NS = "http://www.w3.org/2000/svg";
export function s(tag: string, props?: Props | null, ...children: Child[]): SVGElement {
  const el = document.createElementNS(SVG_NS, tag);
  if (props) for (const [k, v] of Object.entries(props)) if (v !== undefined && v !== null) el.setAttribute(k, String(v));
  append(el, children);
  return el;
}

// A line icon on a 24-unit grid drawn in currentColor; hidden from assistive
// technology (the button around it carries the name).
export function icon(paths: string[], size = 16, strokeWidth = 1.8): SVGElement {
  return s(
    "svg",
    { width: size, height: size, viewBox: "0 0 24 24", fill: "none", stroke: "currentColor", "stroke-width": strokeWidth,
      "stroke-linecap": "round", "stroke-linejoin": "round", "aria-hidden": "true", focusable: "false" },
    paths.map((d) => s("path", { d })),
  );
}

// Calls `fn` with the selected slice now and whenever it changes, for as long as the scope lives.
export function watch<T, S>(scope: Scope, store: Store<T>, selector: (state: T) => S, fn: (slice: S, previous: S | undefined) => void): void {
  fn(selector(store.getState()), undefined);
  scope.add(store.subscribeSelector(selector, fn));
}

// A region that shows `render` while `show` is true. The node leaves through
// `exit` (which may animate) before it is removed; its scope is disposed at once.
export function region(scope: Scope, anchor: Node, render: (scope: Scope) => Node, exit?: (node: Element) => Promise<void>) {
  let current: { node: Node; scope: Scope } | null = null;
  const set = (show: boolean) => {
    if (show && !current) {
      const child = scope.child();
      const node = render(child);
      anchor.parentNode?.insertBefore(node, anchor);
      current = { node, scope: child };
    } else if (!show && current) {
      const { node, scope: child } = current;
      current = null;
      child.dispose();
      if (exit && node instanceof Element) void exit(node).then(() => node.remove());
      else (node as ChildNode).remove();
    }
  };
  scope.add(() => set(false));
  return { set, get shown() { return current !== null; } };
}

// Keeps the children of `parent` in step with `items` by key: nodes of kept keys
// are reused and moved, new keys are rendered, vanished keys go (through `exit`).
export function keyedList<T>(
  scope: Scope,
  parent: Element,
  key: (item: T) => string,
  render: (item: T, scope: Scope) => Element,
  exit?: (node: Element) => Promise<void>,
) {
  const live = new Map<string, { node: Element; scope: Scope }>();
  return (items: T[]) => {
    const wanted = new Set(items.map(key));
    for (const [k, entry] of Array.from(live)) {
      if (wanted.has(k)) continue;
      live.delete(k);
      entry.scope.dispose();
      if (exit) void exit(entry.node).then(() => entry.node.remove());
      else entry.node.remove();
    }
    let before: Element | null = null;
    for (let i = items.length - 1; i >= 0; i--) {
      const k = key(items[i]);
      let entry = live.get(k);
      if (!entry) {
        const child = scope.child();
        entry = { node: render(items[i], child), scope: child };
        live.set(k, entry);
      }
      if (entry.node.nextElementSibling !== before || entry.node.parentNode !== parent) parent.insertBefore(entry.node, before);
      before = entry.node;
    }
  };
}

// Renders into document.body (menus and pop-overs that must escape their owner).
export function portal(scope: Scope, node: Element): Element {
  document.body.appendChild(node);
  scope.add(() => node.remove());
  return node;
}

// Mounts a component into a host element; returns the unmount.
export function mount(host: Element, component: (scope: Scope) => Node): () => void {
  const scope = new Scope();
  host.replaceChildren(component(scope));
  return () => {
    scope.dispose();
    host.replaceChildren();
  };
}

// Holds one overlay while the scope lives: pushes once now and pops once on dispose.
export function holdOverlay(scope: Scope, push: () => void, pop: () => void): void {
  push();
  scope.add(pop);
}

const NON_TEXT = new Set(["button", "checkbox", "radio", "submit", "reset", "range", "color", "file", "image"]);

// True for fields that take typed text (inputs, text areas, selects, editable content).
export function isEditable(target: EventTarget | null): boolean {
  const el = target as (HTMLElement & { type?: string }) | null;
  if (!el || typeof el.tagName !== "string") return false;
  const tag = el.tagName.toLowerCase();
  if (tag === "input") return !NON_TEXT.has(String(el.type ?? "text").toLowerCase());
  return tag === "textarea" || tag === "select" || el.isContentEditable === true;
}
