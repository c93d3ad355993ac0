// Puts the internal pages of this folder under their names and the bookmarks
// side panel into the window root's slot.
import { BookmarksSidebar } from "../bookmarksSidebar";
import { fillSlot, registerPage } from "../slots";
import { AskPage } from "./ask";
import { BookmarksPage } from "./bookmarks";
import { DownloadsPage } from "./downloads";
import { HistoryPage } from "./history";
import { MemoryPage } from "./memory";
import { ResearchProjectsPage } from "./research";

registerPage("history", HistoryPage);
registerPage("bookmarks", BookmarksPage);
registerPage("memory", MemoryPage);
registerPage("ask", AskPage);
registerPage("downloads", DownloadsPage);
registerPage("research", ResearchProjectsPage);
fillSlot("bookmarksSidebar", BookmarksSidebar);
