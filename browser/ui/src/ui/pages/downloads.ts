// The downloads page ("tolvar://downloads"): the downloads store's entries,
// newest first, with open and show-in-folder for finished files and a "Clear
// list" that keeps the running ones.
import { hostOf } from "../../address";
import { inShell } from "../../commands";
import { opener } from "../../platform/shell";
import { useDownloadsStore, type DownloadEntry } from "../../state/downloads";
import { h, icon, watch, type Scope } from "../dom";
import { showToast } from "../toast";
import { PageFrame, PageHeader, PillButton } from "./common";

// The text after the last "/", and of that the text after the last "\".
export function fileNameOf(path: string): string {
  const afterSlash = path.slice(path.lastIndexOf("/") + 1);
  return afterSlash.slice(afterSlash.lastIndexOf("\\") + 1);
}

// Today: the locale's two-digit hour and minute; another day: short month and day.
export function formatDownloadTime(startedAt: number, now = Date.now()): string {
  const d = new Date(startedAt);
  if (d.toDateString() === new Date(now).toDateString()) return d.toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit" });
  return d.toLocaleDateString(undefined, { month: "short", day: "numeric" });
}

function stateMark(e: DownloadEntry): Element {
  if (e.inProgress)
    return h("span", { class: "animate-spin dl-mark", "aria-label": "Downloading", role: "img", style: { width: 16, height: 16, borderRadius: "50%", border: "2px solid var(--acc)", borderTopColor: "transparent", flexShrink: 0 } });
  if (e.success)
    return h("span", { class: "dl-mark", role: "img", "aria-label": "Finished", style: { color: "var(--green)", display: "flex", flexShrink: 0 } }, icon(["M5 12l5 5 9-10"], 16, 2.2));
  return h("span", { class: "dl-mark", role: "img", "aria-label": "Failed", style: { color: "var(--red)", display: "flex", flexShrink: 0 } }, icon(["M6 6l12 12", "M18 6L6 18"], 16, 2.2));
}

// A refused open or reveal is told to the user with the shell's reason.
function failed(what: string, error: unknown): void {
  showToast(`${what}: ${error instanceof Error ? error.message : String(error)}`, "error");
}

export function DownloadsPage(scope: Scope): HTMLElement {
  const store = () => useDownloadsStore.getState();
  const body = h("div", { class: "dl-body" });
  const row = (e: DownloadEntry) =>
    h("li", { class: "page-row dl-row", "data-id": e.id, style: { cursor: "default" } },
      stateMark(e),
      h("div", { class: "grow", style: { display: "flex", flexDirection: "column", gap: 2 } },
        h("span", { class: "truncate dl-name", style: { fontSize: 13, color: "var(--t1)" } }, fileNameOf(e.path)),
        h("span", { class: "muted-line truncate dl-sub" }, `${hostOf(e.url)}${e.inProgress ? " · downloading..." : e.success ? "" : " · failed"}`)),
      e.success && !e.inProgress && inShell()
        ? h("span", { class: "hover-only", style: { display: "flex", gap: 6 } },
            PillButton("Open", () => void opener.openPath(e.path).catch((error) => failed("Could not open", error)), "accent"),
            PillButton("Show in folder", () => void opener.revealItemInDir(e.path).catch((error) => failed("Could not show in folder", error)), "plain"))
        : null,
      h("span", { class: "muted-line dl-time", style: { flexShrink: 0 } }, formatDownloadTime(e.startedAt)));
  watch(scope, useDownloadsStore, (s) => s.entries, (entries) => {
    body.replaceChildren(entries.length === 0
      ? h("div", { class: "card empty-card" }, "Files you download will appear here.")
      : h("ul", { class: "card", "aria-label": "Downloads", style: { overflow: "hidden" } }, entries.map(row)));
  });
  if (!store().loaded) void store().load();
  return PageFrame({ label: "Downloads", width: "w768", class: "downloads-page" },
    PageHeader("Downloads", PillButton("Clear list", () => void store().clearFinished(), "plain")), body);
}
