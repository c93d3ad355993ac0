// The shell adapter: the only module that touches the IPC bridge and the event
// shim that the shell installs in UI webviews (window.__TOLVAR__).

export interface Bridge {
  invoke(cmd: string, args: unknown): Promise<unknown>;
  listen(event: string, callback: (event: { event: string; payload: unknown }) => void): Promise<() => void>;
  label: string;
  windowLabel: string;
}

export function bridge(): Bridge | undefined {
  return typeof window === "undefined" ? undefined : (window as unknown as { __TOLVAR__?: Bridge }).__TOLVAR__;
}

export function inShell(): boolean {
  return bridge() !== undefined;
}

function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

// Calls a command; rejects with the command's bare error text.
export async function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const b = bridge();
  if (!b) throw "no IPC bridge";
  try {
    return (await b.invoke(cmd, args)) as T;
  } catch (error) {
    throw errorText(error);
  }
}

export type Unlisten = () => void;

// Listens to a shell event; the callback gets the payload.
export async function listen<T = unknown>(event: string, callback: (payload: T) => void): Promise<Unlisten> {
  const b = bridge();
  if (!b) throw "no IPC bridge";
  return b.listen(event, (e) => callback(e.payload as T));
}

// Emits an event to every UI webview.
export function emit(event: string, payload?: unknown): Promise<void> {
  return invoke<void>("plugin:event|emit", { event, payload: payload ?? null });
}

// The label of the browser window this UI runs in ("main" outside the shell).
export function windowLabel(): string {
  return bridge()?.windowLabel ?? "main";
}

const win = (command: string, args: Record<string, unknown> = {}) =>
  invoke<unknown>(`plugin:window|${command}`, { label: windowLabel(), ...args });

export const currentWindow = {
  label: windowLabel,
  setTitle: (title: string) => win("set_title", { value: title }).then(() => undefined),
  theme: () => win("theme") as Promise<"light" | "dark" | null>,
  setTheme: (theme: "light" | "dark" | null) => win("set_theme", { value: theme }).then(() => undefined),
  minimize: () => win("minimize").then(() => undefined),
  toggleMaximize: () => win("toggle_maximize").then(() => undefined),
  close: () => win("close").then(() => undefined),
  destroy: () => win("destroy").then(() => undefined),
};

// The plugin APIs, loaded on first use.
const plugins = () => import("./plugins");
export const dialog = {
  open: async (options: Record<string, unknown>) => (await plugins()).dialogOpen(options),
  save: async (options: Record<string, unknown>) => (await plugins()).dialogSave(options),
};
export const updater = {
  check: async () => (await plugins()).updaterCheck(),
  downloadAndInstall: async (rid: number, onEvent?: (event: unknown) => void) =>
    (await plugins()).updaterDownloadAndInstall(rid, onEvent),
};
export const processApi = { relaunch: async () => (await plugins()).relaunch() };
export const autostart = {
  enable: async () => (await plugins()).autostartEnable(),
  disable: async () => (await plugins()).autostartDisable(),
  isEnabled: async () => (await plugins()).autostartIsEnabled(),
};
export const opener = {
  openUrl: async (url: string) => (await plugins()).openUrl(url),
  openPath: async (path: string) => (await plugins()).openPath(path),
  revealItemInDir: async (path: string) => (await plugins()).revealItemInDir(path),
};
