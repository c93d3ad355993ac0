// Facts about the platform the UI runs on. The shell is built for Linux only,
// so these do not depend on the webview's user agent.

export const PLATFORM = {
  os: "linux",
  commandModifier: "Ctrl", // the key shown and matched for shortcuts
  macInset: 0, // no traffic-light inset beside the tab strip
} as const;

export function isCommandKey(event: { ctrlKey: boolean; metaKey: boolean }): boolean {
  return event.ctrlKey;
}
