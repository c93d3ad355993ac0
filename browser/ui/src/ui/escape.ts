// Escape while a tab webview holds the keyboard focus: the shell's global
// shortcut sends "tolvar:escape", which becomes a window event of the same name.
import { inShell, invoke, listen } from "../platform/shell";

let started = false;

export async function initEscapeBridge(): Promise<void> {
  if (started || !inShell()) return;
  started = true;
  await listen("tolvar:escape", () => window.dispatchEvent(new CustomEvent("tolvar:escape")));
}

export interface EscapeToClose {
  // Turns the hook on or off and (optionally) replaces the close action.
  update(active: boolean, onClose?: () => void): void;
}

// While active, Escape (a key press in this page or the shell's event) calls
// onClose. Each capture sent to the shell is paired with exactly one release:
// on deactivation, on a new onClose, and when the scope goes.
export function useEscapeToClose(scope: { add(cleanup: () => void): void }, onClose: () => void, active = false): EscapeToClose {
  let release: (() => void) | null = null;
  let current = onClose;
  let on = false;
  const capture = () => {
    const close = current;
    const onEvent = () => close();
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      close();
    };
    if (inShell()) invoke("escape_capture", { active: true }).catch(() => undefined);
    window.addEventListener("tolvar:escape", onEvent);
    window.addEventListener("keydown", onKey);
    release = () => {
      window.removeEventListener("tolvar:escape", onEvent);
      window.removeEventListener("keydown", onKey);
      if (inShell()) invoke("escape_capture", { active: false }).catch(() => undefined);
    };
  };
  const stop = () => {
    const r = release;
    release = null;
    r?.();
  };
  const hook: EscapeToClose = {
    update(active, onCloseNext) {
      const replaced = onCloseNext !== undefined && onCloseNext !== current;
      if (onCloseNext !== undefined) current = onCloseNext;
      if (active === on && !(active && replaced)) return;
      on = active;
      stop();
      if (active) capture();
    },
  };
  scope.add(stop);
  if (active) hook.update(true);
  return hook;
}
