// The UI's entry: applies the theme, starts the browser state of this window
// and renders the application into the root element.
import "./fonts.css";
import "./styles.css";
import { LOGOS } from "./logos";
import { initBrowser } from "./state/session";
import { initTheme } from "./state/ui";

function render(root: HTMLElement): void {
  const bar = document.createElement("header");
  bar.className = "app-bar";
  const logo = document.createElement("img");
  logo.className = "app-logo";
  logo.src = LOGOS.indigo;
  logo.alt = "";
  const title = document.createElement("span");
  title.textContent = "Tolvar Browser";
  bar.append(logo, title);
  const content = document.createElement("main");
  content.className = "app-content";
  root.replaceChildren(bar, content);
}

const root = document.getElementById("root");
if (root) render(root);
initTheme();
void initBrowser();
