// The UI's entry: renders the application into the root element.
import "./fonts.css";
import "./styles.css";
import { LOGOS } from "./logos";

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
