// Builds the UI into OUT_DIR (default ./dist): esbuild bundles src/main.ts into
// content-hashed ES modules under assets/, then index.html is written from the
// metafile: the main module, one modulepreload per static chunk, the style sheet.
import { build } from "esbuild";
import { mkdirSync, rmSync, writeFileSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const outDir = resolve(process.argv[2] ?? join(here, "dist"));

rmSync(outDir, { recursive: true, force: true });
mkdirSync(outDir, { recursive: true });

const result = await build({
  absWorkingDir: here,
  entryPoints: { index: "src/main.ts" },
  outdir: join(outDir, "assets"),
  bundle: true,
  format: "esm",
  splitting: true,
  minify: true,
  target: "es2022",
  entryNames: "[name]-[hash]",
  chunkNames: "[name]-[hash]",
  assetNames: "[name]-[hash]",
  publicPath: "/assets",
  loader: { ".png": "file", ".ttf": "file", ".svg": "file" },
  metafile: true,
  logLevel: "warning",
});

const outputs = result.metafile.outputs;
const urlOf = (file) => "/" + relative(outDir, resolve(here, file)).split("\\").join("/");
const [entryFile, entry] = Object.entries(outputs).find(([, o]) => o.entryPoint === "src/main.ts");

// The static chunks the entry reaches, in first-import order (dynamic imports load on demand).
const preloads = [];
const seen = new Set([entryFile]);
const walk = (file) => {
  for (const dep of outputs[file].imports) {
    if (dep.kind !== "import-statement" || dep.external || seen.has(dep.path)) continue;
    seen.add(dep.path);
    preloads.push(dep.path);
    walk(dep.path);
  }
};
walk(entryFile);

const escape = (text) => text.replace(/&/g, "&amp;").replace(/"/g, "&quot;").replace(/</g, "&lt;");
const head = [
  '<meta charset="UTF-8" />',
  '<meta name="viewport" content="width=device-width, initial-scale=1.0" />',
  "<title>Tolvar Browser</title>",
  `<script type="module" crossorigin src="${escape(urlOf(entryFile))}"></script>`,
  ...preloads.map((f) => `<link rel="modulepreload" crossorigin href="${escape(urlOf(f))}">`),
  ...(entry.cssBundle ? [`<link rel="stylesheet" crossorigin href="${escape(urlOf(entry.cssBundle))}">`] : []),
];
const html = `<!doctype html>
<html lang="en">
  <head>
    ${head.join("\n    ")}
  </head>
  <body>
    <div id="root"></div>
  </body>
</html>
`;
writeFileSync(join(outDir, "index.html"), html);
