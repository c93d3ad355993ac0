// The tab test build plus what the page scenarios need: the stores the pages
// read and the pages' pure helpers, on the window global.
import "../tabs/hooks";
import { useDownloadsStore } from "../../src/state/downloads";
import { useNewsStore } from "../../src/state/news";
import { useUpdateStore } from "../../src/state/update";
import { usePermissionsStore } from "../../src/state/permissions";
import { useResearchStore } from "../../src/state/research";
import { formatCount, hourLabel } from "../../src/ui/pages/charts";
import { fileNameOf, formatDownloadTime } from "../../src/ui/pages/downloads";
import { monthYear, shortDate, shortDateYear } from "../../src/ui/pages/common";
import { dayStart } from "../../src/ui/pages/history";
import { formatDwell, sessionHeading } from "../../src/ui/pages/research";

const test = (globalThis as Record<string, unknown>).__tolvarTest as Record<string, unknown>;
Object.assign(test, { useDownloadsStore, useNewsStore, useUpdateStore, usePermissionsStore, useResearchStore, formatCount, hourLabel, fileNameOf, formatDownloadTime, formatDwell, shortDate, shortDateYear, monthYear, sessionHeading, dayStart });

// Mounts the page registered under `name` over the window (whatever tab is
// active), so a page can be seen beside the tab states it describes.
import { mount } from "../../src/ui/dom";
import { pageFor } from "../../src/ui/slots";
let unmountPage: (() => void) | null = null;
test.mountPage = (name: string) => {
  unmountPage?.();
  const host = document.createElement("div");
  host.className = "mounted-page";
  host.style.cssText = "position:fixed;inset:0;z-index:50;background:var(--b0)";
  document.body.appendChild(host);
  const page = pageFor(name);
  if (!page) throw new Error(`no page ${name}`);
  const unmount = mount(host, (scope) => page(scope, `tolvar://${name}`));
  unmountPage = () => {
    unmount();
    host.remove();
    unmountPage = null;
  };
  return true;
};
test.unmountPage = () => unmountPage?.();
