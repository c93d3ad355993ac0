// Puts the internal pages of this folder under their names, and the bookmarks
// side panel and the settings view into the window root's slots.
import "./pages.css";
import { BookmarksSidebar } from "../bookmarksSidebar";
import { fillSlot, registerPage } from "../slots";
import { AskPage } from "./ask";
import { BookmarksPage } from "./bookmarks";
import { DownloadsPage } from "./downloads";
import { HistoryPage } from "./history";
import { MemoryPage } from "./memory";
import { ResearchProjectsPage } from "./research";
import { SettingsPage, SettingsView } from "./settings";

registerPage("history", HistoryPage);
registerPage("bookmarks", BookmarksPage);
registerPage("memory", MemoryPage);
registerPage("ask", AskPage);
registerPage("downloads", DownloadsPage);
registerPage("research", ResearchProjectsPage);
registerPage("settings", SettingsPage);
fillSlot("settingsView", (scope) => SettingsView(scope, { showHeader: false }));
fillSlot("bookmarksSidebar", BookmarksSidebar);
