// Parses a developer-tools or inspector JSON text with JSON.parse.
// Usage: node devtools_check.js devtools|inspect parse|controls FILE
// (the same checks as devtools_check.py).
"use strict";
const fs = require("fs");
const [kind, mode, path] = process.argv.slice(2);
let data;
try {
  data = JSON.parse(fs.readFileSync(path, "utf8"));
} catch (e) {
  console.log(String(e));
  process.exit(1);
}
if (mode === "parse") process.exit(0);

const controls = Array.from({length: 32}, (_, i) => String.fromCharCode(i));
let bad = false;
function check(what, got, want) {
  if (JSON.stringify(got) !== JSON.stringify(want)) {
    console.log(`${what}: got ${JSON.stringify(got)}, want ${JSON.stringify(want)}`);
    bad = true;
  }
}
if (kind === "devtools") {
  const got = data.console.map((c) => c.text).filter((t) => t.length <= 3 && t[0] === "a" && t.endsWith("b"));
  check("console texts", got, controls.map((c) => ("a" + c + "b").replace(/\r/g, "").replace(/\t/g, " ")));
} else {
  const want = controls.map((c) => ("x" + c + "y").replace(/\n/g, " "));
  const texts = data.nodes.filter((n) => n.tag === "#text" && n.text.length === 3 && n.text[0] === "x").map((n) => n.text);
  check("text nodes", texts, want);
  check("attributes", data.nodes.filter((n) => n.tag === "span").map((n) => n.attrs["data-c"]), want);
}
process.exit(bad ? 1 : 0);
