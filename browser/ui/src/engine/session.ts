// Whether the application's one engine session still holds this page's load.
// The session serves every window, while each UI page keeps its own idea of
// what it loaded; every load into the session writes a rising load number into
// local storage, which all UI webviews share, so that a page can tell that
// another window (or another tool of its own) has replaced the session's page
// since its own load. Local storage is a plain file: the number goes there, the
// address loaded never does.
const KEY = "tolvar-engine-session";

interface SessionMark {
  n: number;
}

function readMark(): SessionMark | null {
  try {
    const raw = localStorage.getItem(KEY);
    const mark = raw ? (JSON.parse(raw) as Partial<SessionMark>) : null;
    return mark && typeof mark.n === "number" ? { n: mark.n } : null;
  } catch {
    return null;
  }
}

// Records a load made by this page; returns its number.
export function markSessionLoad(): number {
  const n = (readMark()?.n ?? 0) + 1;
  try {
    localStorage.setItem(KEY, JSON.stringify({ n }));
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
