// Which page the application's one engine session holds. The session serves
// every window, while each UI page keeps its own idea of what it loaded; every
// load into the session writes the loaded URL and a rising load number into
// local storage, which all UI webviews share, so that a page can tell that
// another window (or another tool of its own) has replaced the session's page
// since its own load.
const KEY = "tolvar-engine-session";

interface SessionMark {
  url: string;
  n: number;
}

function readMark(): SessionMark | null {
  try {
    const raw = localStorage.getItem(KEY);
    const mark = raw ? (JSON.parse(raw) as Partial<SessionMark>) : null;
    return mark && typeof mark.url === "string" && typeof mark.n === "number" ? { url: mark.url, n: mark.n } : null;
  } catch {
    return null;
  }
}

// Records a load made by this page; returns its number.
export function markSessionLoad(url: string): number {
  const n = (readMark()?.n ?? 0) + 1;
  try {
    localStorage.setItem(KEY, JSON.stringify({ url, n }));
  } catch {
    // without storage a page can only trust its own record
  }
  return n;
}

// True while the last load recorded in the session is load `n` (or nothing
// was ever recorded).
export function sessionLoadIs(n: number | null): boolean {
  const mark = readMark();
  return mark === null || mark.n === n;
}

// Calls `fn` when another UI page records a load into the session.
export function onSessionLoad(scope: { add(cleanup: () => void): void }, fn: () => void): void {
  const listener = (e: StorageEvent) => {
    if (e.key === KEY) fn();
  };
  window.addEventListener("storage", listener);
  scope.add(() => window.removeEventListener("storage", listener));
}
