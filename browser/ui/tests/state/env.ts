// A minimal page environment for the UI's state modules under node: window,
// local storage, the root element's classes, the dark-mode media query and the
// bridge double. Imported first by every state test.
import "../support/bridge_double.js";

class MemoryStorage {
  private items = new Map<string, string>();
  get length() {
    return this.items.size;
  }
  key(i: number) {
    return Array.from(this.items.keys())[i] ?? null;
  }
  getItem(k: string) {
    return this.items.has(k) ? this.items.get(k)! : null;
  }
  setItem(k: string, v: string) {
    this.items.set(k, String(v));
  }
  removeItem(k: string) {
    this.items.delete(k);
  }
  clear() {
    this.items.clear();
  }
  dump() {
    return Object.fromEntries(this.items);
  }
}

const g = globalThis as Record<string, unknown>;
const events = new EventTarget();
const classes = new Set<string>();
const media = new EventTarget();
let systemDark = false;

g.window = globalThis;
g.localStorage = new MemoryStorage();
g.addEventListener = events.addEventListener.bind(events);
g.removeEventListener = events.removeEventListener.bind(events);
g.dispatchEvent = events.dispatchEvent.bind(events);
g.document = {
  documentElement: {
    classList: {
      add: (c: string) => void classes.add(c),
      remove: (c: string) => void classes.delete(c),
      contains: (c: string) => classes.has(c),
      toggle: (c: string, on?: boolean) => {
        const want = on ?? !classes.has(c);
        if (want) classes.add(c);
        else classes.delete(c);
        return want;
      },
    },
  },
};
g.matchMedia = () => ({
  get matches() {
    return systemDark;
  },
  addEventListener: media.addEventListener.bind(media),
});

export const storage = g.localStorage as MemoryStorage;
export const rootClasses = classes;
export function setSystemDark(dark: boolean): void {
  systemDark = dark;
  media.dispatchEvent(new Event("change"));
}

export interface Call {
  cmd?: string;
  args?: Record<string, unknown>;
  emit?: string;
  payload?: unknown;
}

interface Double {
  calls: Call[];
  install(config?: Record<string, unknown>): void;
  uninstall(): void;
  fire(event: string, payload?: unknown): void;
  ERRORS: Record<string, unknown>;
}
export const double = g.__tolvarBridgeDouble as Double;

export function shell(config: Record<string, unknown> = {}): Call[] {
  double.install(config);
  return double.calls;
}

export const named = (name: string): Call[] => double.calls.filter((c) => c.cmd === name);

// Lets pending promise chains run (timers stay virtual).
export async function settle(rounds = 20): Promise<void> {
  for (let i = 0; i < rounds; i++) await new Promise((r) => setImmediate(r));
}

// Quiet console.error while fn runs; returns what was logged.
export async function quietErrors<T>(fn: () => Promise<T> | T): Promise<{ value: T; logged: string[] }> {
  const logged: string[] = [];
  const original = console.error;
  console.error = (...parts: unknown[]) => void logged.push(parts.map(String).join(" "));
  try {
    return { value: await fn(), logged };
  } finally {
    console.error = original;
  }
}
