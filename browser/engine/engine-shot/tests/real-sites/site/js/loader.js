// A page put together the way script loaders and template libraries work: a
// chain of scripts each inserted from a timer of the one before (as RequireJS
// loads modules), load and error listeners on inserted scripts and style
// sheets, a module imported at run time (resolved against this script's URL),
// a template read from a script element's markup and a table's rendered text.
const results = {};
function note(key, text) {
  results[key] = text;
  document.getElementById("results").textContent = Object.keys(results)
    .sort()
    .map((k) => `${k}: ${results[k]}`)
    .join("; ");
}

function insertScript(src) {
  const script = document.createElement("script");
  script.src = src;
  document.head.appendChild(script);
  return script;
}
setTimeout(() => insertScript("js/step.js?1"), 5);

const good = insertScript("js/loaded.js");
good.addEventListener("load", (e) => note("script load", `${e.type} ${e.target === good} ${window.loadedRan}`));
const bad = insertScript("js/missing.js");
bad.addEventListener("error", (e) => note("script error", e.type));

function linkSheet(href, type, key) {
  const link = document.createElement("link");
  link.rel = "stylesheet";
  link.href = href;
  link.addEventListener(type, (e) => note(key, `${e.type} ${e.target === link}`));
  document.head.appendChild(link);
}
linkSheet("css/loader.css", "load", "sheet load");
linkSheet("css/missing.css", "error", "sheet error");

import("./lazy.mjs").then(
  (ns) => note("import", ns.describe()),
  (e) => note("import", `failed ${e.name}`),
);
import("./missing.mjs").then(
  () => note("missing import", "resolved"),
  (e) => note("missing import", e.name),
);

const template = document.getElementById("card-template").innerHTML;
const render = (data) => template.replace(/<%[=-]\s*(\w+)\s*%>/g, (_, key) => data[key]);
document.getElementById("cards").innerHTML = [
  { name: "Rust", colour: "#d2452c" },
  { name: "Teal", colour: "#2f9c8f" },
].map(render).join("");

document.getElementById("table-text").textContent = JSON.stringify(document.getElementById("table").innerText);
