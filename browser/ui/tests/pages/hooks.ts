// The tab test build plus what the page scenarios need: the stores the pages
// read and the pages' pure helpers, on the window global.
import "../tabs/hooks";
import { useDownloadsStore } from "../../src/state/downloads";
import { usePermissionsStore } from "../../src/state/permissions";
import { useResearchStore } from "../../src/state/research";
import { formatCount, hourLabel } from "../../src/ui/pages/charts";
import { fileNameOf, formatDownloadTime } from "../../src/ui/pages/downloads";
import { formatDwell } from "../../src/ui/pages/research";

const test = (globalThis as Record<string, unknown>).__tolvarTest as Record<string, unknown>;
Object.assign(test, { useDownloadsStore, usePermissionsStore, useResearchStore, formatCount, hourLabel, fileNameOf, formatDownloadTime, formatDwell });
