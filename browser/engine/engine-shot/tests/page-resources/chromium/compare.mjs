// Renders the text-free pages of pages/ with render-html and headless
// Chromium at one width and checks that at most 1% of the pixels of each page
// differ (pixelmatch, threshold 0.1). Prints one line per page and
// "N passed, M failed"; exits 1 when a page fails.
// Usage: node compare.mjs --tool PATH/render-html [--width W]
import path from "node:path";
import { fileURLToPath } from "node:url";
import { compareRenderedPages } from "./chromium_kit.mjs";

await compareRenderedPages({
  dir: path.dirname(fileURLToPath(import.meta.url)),
  pages: ["sheets.html", "backgrounds.html", "images.html"],
  defaultWidth: 320,
  javaScriptEnabled: false,
  script: "compare.mjs",
});
