// Toasts: short messages at the bottom of the window. `showToast` hands each
// toast to the registered hosts at once; with no host it is lost.
export type ToastKind = "info" | "success" | "error";
export interface Toast {
  id: number;
  text: string;
  kind: ToastKind;
}

let nextId = 1;
const hosts = new Set<(toast: Toast) => void>();

export function onToast(host: (toast: Toast) => void): () => void {
  hosts.add(host);
  return () => void hosts.delete(host);
}

export function showToast(text: string, kind: ToastKind = "info"): void {
  const toast = { id: nextId++, text, kind };
  for (const host of Array.from(hosts)) host(toast);
}
