// The settings view's tables and rules: drop-down options, permission kinds
// and their cycle, the shortcut list as this platform binds the keys, and the
// keyword and custom-engine checks.
import { SEARCH_ENGINE_NAMES } from "../../address";
import { PLATFORM } from "../../platform/facts";
import type { Decision } from "../../state/permissions";
import type { SelectOption } from "./settingsControls";

export const THEME_OPTIONS: SelectOption[] = [
  { value: "system", label: "System" }, { value: "light", label: "Light" }, { value: "dark", label: "Dark" },
];
export const SUSPEND_OPTIONS: SelectOption[] = [
  { value: "0", label: "Never" }, { value: "5", label: "After 5 minutes" }, { value: "10", label: "After 10 minutes" },
  { value: "30", label: "After 30 minutes" }, { value: "60", label: "After 1 hour" },
];
export const CEILING_OPTIONS: SelectOption[] = [
  { value: "0", label: "No ceiling" }, { value: "1000", label: "1 GB" }, { value: "1500", label: "1.5 GB" }, { value: "2500", label: "2.5 GB" }, { value: "4000", label: "4 GB" },
];
export const ENGINE_OPTIONS: SelectOption[] = ["duckduckgo", "brave", "startpage", "google", "bing", "mojeek", "ecosia"].map((k) => ({ value: k, label: SEARCH_ENGINE_NAMES[k] }));
export const DOH_OPTIONS: SelectOption[] = [
  { value: "https://dns.quad9.net/dns-query", label: "Quad9 (default, no logs)" },
  { value: "https://dns.mullvad.net/dns-query", label: "Mullvad (no logs)" },
  { value: "https://mozilla.cloudflare-dns.com/dns-query", label: "Mozilla / Cloudflare" },
  { value: "https://cloudflare-dns.com/dns-query", label: "Cloudflare (1.1.1.1)" },
  { value: "https://dns.google/dns-query", label: "Google" },
];

export const PERMISSION_KINDS: { key: string; label: string }[] = [
  { key: "camera", label: "Camera" }, { key: "mic", label: "Microphone" }, { key: "geo", label: "Location" }, { key: "notif", label: "Notifications" },
];
export const DECISION_LABELS: Record<Decision, string> = { ask: "Ask", grant: "Allow", block: "Block" };
export const nextDecision = (d: Decision): Decision => (d === "ask" ? "grant" : d === "grant" ? "block" : "ask");

const MOD = PLATFORM.commandModifier;
// The shortcut list as this platform binds the keys.
export const SHORTCUTS: [string, string][] = [
  [`${MOD}+T`, "New tab"], [`${MOD}+N`, "New window"], [`${MOD}+Shift+T`, "Reopen closed tab"], [`${MOD}+Shift+P`, "New private tab"],
  [`${MOD}+W`, "Close tab"], [`${MOD}+L`, "Focus address bar"], [`${MOD}+K`, "Command palette"], [`${MOD}+R`, "Reload page"],
  [`${MOD}+1-8`, "Jump to tab"], [`${MOD}+9`, "Last tab"], ["Ctrl+Tab", "Next tab"], ["Ctrl+Shift+Tab", "Previous tab"],
  [`${MOD}+Shift+B`, "Toggle vertical tabs"], [`${MOD}+Shift+G`, "Group active tab"], [`${MOD}+D`, "Bookmark this page"], [`${MOD}+F`, "Find in page"],
  [`${MOD}+Shift+R`, "Reader mode"], [`${MOD}+Y`, "History"], [`${MOD}+Shift+O`, "Bookmarks"], [`${MOD}+Shift+J`, "Downloads"],
  [`${MOD}+,`, "Settings"], [`${MOD}+= / ${MOD}+-`, "Zoom in / out"], [`${MOD}+0`, "Reset zoom"],
  [`${MOD}+[ / Alt+←`, "Back"], [`${MOD}+] / Alt+→`, "Forward"],
];

export const ABOUT_NOTE =
  "Privacy-first, offline-first. No account and no ad-tracking business model. Nothing is sent anywhere unless you turn on the anonymous usage report above. Everything you see here lives on this device.";

// A keyword as stored: trimmed, one leading "@" removed, lower case.
export function normaliseKeyword(text: string): string {
  return text.trim().replace(/^@/, "").toLowerCase();
}
// The keyword map after adding `keyword` → `template`, or null when either is unusable.
export function addKeyword(map: Record<string, string>, keywordText: string, templateText: string): Record<string, string> | null {
  const keyword = normaliseKeyword(keywordText);
  const template = templateText.trim();
  if (!keyword || !template.includes("%s")) return null;
  return { ...map, [keyword]: template };
}
// Whether the custom engine field warns: a value that is not blank and has no "%s".
export const customUrlWarns = (value: string) => value.trim() !== "" && !value.includes("%s");

