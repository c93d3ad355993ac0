// Escape while a tab webview holds the keyboard focus: the shell's global
// shortcut sends "tolvar:escape", which becomes a window event of the same name.
import { inShell, listen } from "../platform/shell";

let started = false;

export async function initEscapeBridge(): Promise<void> {
  if (started || !inShell()) return;
  started = true;
  await listen("tolvar:escape", () => window.dispatchEvent(new CustomEvent("tolvar:escape")));
}
