// The UI's entry: applies the stored theme before anything is drawn, then
// mounts the window's root component.
import "./fonts.css";
import "./styles.css";
import { registerEnginePages } from "./engine/pages";
import { initTheme } from "./state/ui";
import { installDragRegions } from "./ui/brand";
import { mount } from "./ui/dom";
import { AppRoot } from "./ui/root";
import "./ui/pages/register";
import { fillSlot, registerPage } from "./ui/slots";
import { NewTabPage } from "./ui/pages/newtab";
import { TabSidebar, TabStrip } from "./ui/tabs/strip";
import { FindBar } from "./ui/nav/findBar";
import { ReaderView } from "./ui/nav/reader";
import { Toolbar } from "./ui/nav/toolbar";
import { useUiStore } from "./state/ui";

fillSlot("tabStrip", TabStrip);
fillSlot("tabSidebar", TabSidebar);
// with tabs at the side the toolbar is the window's top row and drag area
fillSlot("toolbar", (scope) => Toolbar(scope, { macPadding: useUiStore.getState().verticalTabs }));
registerEnginePages();
fillSlot("findBar", FindBar);
fillSlot("readerView", ReaderView);
registerPage("newtab", NewTabPage);
initTheme();
installDragRegions();
const root = document.getElementById("root");
if (root) mount(root, AppRoot);
