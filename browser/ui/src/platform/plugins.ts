// The framework plugins' page-side calls, loaded by the shell adapter on first use.
import { invoke, listen } from "./shell";

export const dialogOpen = (options: Record<string, unknown>) =>
  invoke<string | string[] | null>("plugin:dialog|open", { options });
export const dialogSave = (options: Record<string, unknown>) => invoke<string | null>("plugin:dialog|save", { options });

export const updaterCheck = () => invoke<unknown>("plugin:updater|check", {});
export async function updaterDownloadAndInstall(rid: number, onEvent?: (event: unknown) => void): Promise<void> {
  const channel = "updater-progress";
  const stop = onEvent ? await listen(channel, onEvent) : undefined;
  try {
    await invoke<void>("plugin:updater|download_and_install", { rid, onEvent: channel });
  } finally {
    stop?.();
  }
}

export const relaunch = () => invoke<void>("plugin:process|restart", {});

export const autostartEnable = () => invoke<void>("plugin:autostart|enable", {});
export const autostartDisable = () => invoke<void>("plugin:autostart|disable", {});
export const autostartIsEnabled = () => invoke<boolean>("plugin:autostart|is_enabled", {});

export const openUrl = (url: string) => invoke<void>("plugin:opener|open_url", { url });
export const openPath = (path: string) => invoke<void>("plugin:opener|open_path", { path });
export const revealItemInDir = (path: string) => invoke<void>("plugin:opener|reveal_item_in_dir", { paths: [path] });
