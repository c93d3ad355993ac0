// The tab scenarios' test build plus what the address bar, toolbar, find bar,
// reader and new-tab scenarios reach: the stores they drive and the sanitiser.
import "../tabs/hooks";
import { useNewsStore } from "../../src/state/news";
import { useResearchStore } from "../../src/state/research";
import { useUpdateStore } from "../../src/state/update";
import { cleanArticleHtml } from "../../src/ui/nav/sanitize";

const test = (globalThis as Record<string, unknown>).__tolvarTest as Record<string, unknown>;
Object.assign(test, { useNewsStore, useResearchStore, useUpdateStore, cleanArticleHtml });
