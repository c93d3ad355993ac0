// Command wrappers: one function per shell command, building the argument
// object with the command's keys and filling defaults (absent optionals are
// sent as null). Callers decide whether the shell is there (`inShell`).
import { invoke } from "./platform/shell";

export { inShell } from "./platform/shell";

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

const orNull = <T>(value: T | undefined | null): T | null => (value === undefined ? null : value);

export const tabCommands = {
  createTab: (tabId: string, url: string, rect: Rect, visible: boolean, incognito: boolean, privacy: unknown) =>
    invoke<void>("create_tab", { tabId, url, rect, visible, incognito, privacy }),
  updateTabPrivacy: (tabId: string, privacy: unknown) => invoke<void>("update_tab_privacy", { tabId, privacy }),
  closeTab: (tabId: string) => invoke<void>("close_tab", { tabId }),
  layoutWebviews: (layouts: { tabId: string; rect: Rect }[]) => invoke<void>("layout_webviews", { layouts }),
  navigateTab: (tabId: string, url: string) => invoke<void>("navigate_tab", { tabId, url }),
  reloadTab: (tabId: string) => invoke<void>("reload_tab", { tabId }),
  stopTab: (tabId: string) => invoke<void>("stop_tab", { tabId }),
  goBack: (tabId: string) => invoke<void>("tab_go_back", { tabId }),
  goForward: (tabId: string) => invoke<void>("tab_go_forward", { tabId }),
  focusTab: (tabId: string) => invoke<void>("focus_tab", { tabId }),
  setTabZoom: (tabId: string, factor: number) => invoke<void>("set_tab_zoom", { tabId, factor }),
  setTabMuted: (tabId: string, muted: boolean) => invoke<void>("set_tab_muted", { tabId, muted }),
  getTabUrl: (tabId: string) => invoke<string>("get_tab_url", { tabId }),
  captureTabState: (tabId: string) => invoke<unknown>("capture_tab_state", { tabId }),
  evalInTab: (tabId: string, js: string) => invoke<void>("eval_in_tab", { tabId, js }),
  evalInTabWithResult: <T = unknown>(tabId: string, js: string) => invoke<T>("eval_in_tab_with_result", { tabId, js }),
  restoreTabState: (tabId: string, snapshot: unknown) => invoke<void>("restore_tab_state", { tabId, snapshot }),
  memoryStats: () => invoke<MemoryStats>("memory_stats"),
  tabMemory: () => invoke<{ tabId: string; pid: number; memoryMb: number }[]>("tab_memory"),
};

export interface MemoryStats {
  totalMb: number;
  rendererCount: number;
  processes: { pid: number; kind: string; memoryMb: number; cpuPercent: number }[];
}

export const newsCommands = {
  fetchFeeds: (urls: string[]) => invoke<unknown[]>("fetch_feeds", { urls }),
};

export interface Project {
  id: string;
  name: string;
  color: string;
  description: string;
  createdAt: number;
  pageCount: number;
  clipCount: number;
}

export const researchCommands = {
  listProjects: () => invoke<Project[]>("research_list_projects"),
  createProject: (id: string, name: string, color: string) => invoke<void>("research_create_project", { id, name, color }),
  renameProject: (id: string, name: string, description: string) =>
    invoke<void>("research_rename_project", { id, name, description }),
  deleteProject: (id: string) => invoke<void>("research_delete_project", { id }),
  capture: (projectId: string, url: string, title: string, domain: string, favicon?: string | null) =>
    invoke<void>("research_capture", { projectId, url, title, domain, favicon: orNull(favicon) }),
  bumpDwell: (projectId: string, url: string, dwellMs: number) =>
    invoke<void>("research_bump_dwell", { projectId, url, dwellMs }),
  deletePage: (id: number) => invoke<void>("research_delete_page", { id }),
  addClipping: (id: string, projectId: string, pageUrl: string, pageTitle: string, text: string, note: string) =>
    invoke<void>("research_add_clipping", { id, projectId, pageUrl, pageTitle, text, note }),
  deleteClipping: (id: string) => invoke<void>("research_delete_clipping", { id }),
  projectData: (projectId: string, query?: string | null) =>
    invoke<unknown>("research_project_data", { projectId, query: orNull(query) }),
  exportMarkdown: (projectId: string) => invoke<string>("research_export_markdown", { projectId }),
};

export interface Highlight {
  url: string;
  title: string;
  text: string;
  context: string;
  favicon?: string | null;
}

export interface BookmarkRow {
  id: string;
  parentId: string | null;
  idx: number;
  url: string | null;
  title: string;
  favicon: string | null;
}

export const storageCommands = {
  settingGet: (key: string) => invoke<string | null>("setting_get", { key }),
  settingSet: (key: string, value: string) => invoke<void>("setting_set", { key, value }),
  sessionSave: (winLabel: string, data: string) => invoke<void>("session_save", { winLabel, data }),
  sessionDelete: (winLabel: string) => invoke<void>("session_delete", { winLabel }),
  sessionBootstrap: () => invoke<{ data: string | null; orphan_count: number }>("session_bootstrap"),
  sessionClaimOrphan: (winLabel: string) => invoke<string | null>("session_claim_orphan", { winLabel }),
  historyAdd: (url: string, title: string, favicon?: string | null) =>
    invoke<void>("history_add", { url, title, favicon: orNull(favicon) }),
  historyUpdateMeta: (url: string, title?: string | null, favicon?: string | null) =>
    invoke<void>("history_update_meta", { url, title: orNull(title), favicon: orNull(favicon) }),
  historyMarkTyped: (url: string) => invoke<void>("history_mark_typed", { url }),
  historySearch: (query: string, limit = 8) => invoke<unknown[]>("history_search", { query, limit }),
  historyTop: (limit = 8) => invoke<unknown[]>("history_top", { limit }),
  historyStats: () => invoke<unknown>("history_stats"),
  indexPageText: (url: string, title: string, body: string) =>
    invoke<unknown | null>("index_page_text", { url, title, body }),
  rewindSearch: (query: string, limit = 40) => invoke<unknown[]>("rewind_search", { query, limit }),
  memorySearch: (query: string, limit = 40, weights?: unknown | null, filters?: unknown | null) =>
    invoke<unknown[]>("memory_search", { query, limit, weights: orNull(weights), filters: orNull(filters) }),
  askReading: (question: string) => invoke<unknown>("ask_reading", { question }),
  rewindDelete: (url: string) => invoke<void>("rewind_delete", { url }),
  highlightSave: (h: Highlight) =>
    invoke<string>("highlight_save", {
      url: h.url,
      title: h.title,
      text: h.text,
      context: h.context,
      favicon: orNull(h.favicon),
    }),
  highlightList: (query?: string | null, limit = 200) =>
    invoke<unknown[]>("highlight_list", { query: orNull(query), limit }),
  highlightDelete: (id: string) => invoke<void>("highlight_delete", { id }),
  historyRecent: (limit = 100, offset = 0, query?: string | null) =>
    invoke<unknown[]>("history_recent", { limit, offset, query: orNull(query) }),
  historyDeleteVisit: (id: number) => invoke<void>("history_delete_visit", { id }),
  historyDeleteUrl: (url: string) => invoke<void>("history_delete_url", { url }),
  historyClear: (sinceMs?: number | null) => invoke<void>("history_clear", { sinceMs: orNull(sinceMs) }),
  bookmarksAll: () => invoke<unknown[]>("bookmarks_all"),
  bookmarkPut: (row: BookmarkRow) => invoke<void>("bookmark_put", row as unknown as Record<string, unknown>),
  bookmarkDelete: (id: string) => invoke<void>("bookmark_delete", { id }),
  downloadStarted: (id: string, url: string, path: string) => invoke<void>("download_started", { id, url, path }),
  downloadFinished: (id: string, path: string | null, success: boolean) =>
    invoke<void>("download_finished", { id, path, success }),
  downloadsList: (limit = 200) => invoke<DownloadRow[]>("downloads_list", { limit }),
  downloadsClear: () => invoke<void>("downloads_clear"),
};

export interface DownloadRow {
  id: string;
  url: string;
  path: string;
  startedAt: number;
  finishedAt: number | null;
  success: boolean | null;
}
