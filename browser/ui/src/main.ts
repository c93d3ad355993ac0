// The UI's entry: applies the stored theme before anything is drawn, then
// mounts the window's root component.
import "./fonts.css";
import "./styles.css";
import { registerEnginePages } from "./engine/pages";
import { initTheme } from "./state/ui";
import { installDragRegions } from "./ui/brand";
import { mount } from "./ui/dom";
import { AppRoot } from "./ui/root";
import { fillSlot } from "./ui/slots";
import { TabSidebar, TabStrip } from "./ui/tabs/strip";

fillSlot("tabStrip", TabStrip);
fillSlot("tabSidebar", TabSidebar);
registerEnginePages();
initTheme();
installDragRegions();
const root = document.getElementById("root");
if (root) mount(root, AppRoot);
