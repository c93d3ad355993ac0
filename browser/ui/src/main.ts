// The UI's entry: renders the application into the root element.
import "./styles.css";

function render(root: HTMLElement): void {
  const bar = document.createElement("header");
  bar.className = "app-bar";
  bar.textContent = "Tolvar Browser";
  const content = document.createElement("main");
  content.className = "app-content";
  root.replaceChildren(bar, content);
}

const root = document.getElementById("root");
if (root) render(root);
