// Renders the text-free pages of pages/ (canvases drawn by their scripts) with
// render-html and headless Chromium at one width and checks that at most 1% of
// the pixels of each page differ (pixelmatch, threshold 0.1). Prints one line
// per page and "N passed, M failed"; exits 1 when a page fails.
// Usage: node render_compare.mjs --tool PATH/render-html [--width W]
import path from "node:path";
import { fileURLToPath } from "node:url";
import { compareRenderedPages } from "../../../../engine-shot/tests/page-resources/chromium/chromium_kit.mjs";

await compareRenderedPages({
  dir: path.dirname(fileURLToPath(import.meta.url)),
  pages: ["canvases.html", "gradients.html", "paths.html", "strokes.html", "compositing.html", "shadows.html",
    "imagedata.html", "blank.html", "text.html"],
  defaultWidth: 800,
  javaScriptEnabled: true,
  script: "render_compare.mjs",
});
