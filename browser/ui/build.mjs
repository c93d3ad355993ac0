// Builds the UI into OUT_DIR (default ./dist), from ENTRY (default src/main.ts;
// the tests build from an entry that adds their hooks): esbuild bundles src/main.ts into
// content-hashed ES modules under assets/, then index.html is written from the
// metafile: the main module, one modulepreload per static chunk, the style sheet.
import { build } from "esbuild";
import { execFileSync } from "node:child_process";
import { copyFileSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const outDir = resolve(process.argv[2] ?? join(here, "dist"));
const entryPoint = relative(here, resolve(process.argv[3] ?? join(here, "src/main.ts"))).split("\\").join("/");

rmSync(outDir, { recursive: true, force: true });
mkdirSync(outDir, { recursive: true });

// The six accent logos, drawn from src/logo.svg with rsvg-convert at 512 x 512.
const ACCENTS = {
  indigo: "#5252eb",
  sky: "#0ea5e9",
  emerald: "#10b981",
  rose: "#f43f5e",
  amber: "#f59e0b",
  violet: "#8b5cf6",
};
const genDir = `${outDir}.gen`;
rmSync(genDir, { recursive: true, force: true });
mkdirSync(genDir, { recursive: true });
const svg = readFileSync(join(here, "src/logo.svg"), "utf8");
for (const [accent, colour] of Object.entries(ACCENTS)) {
  const source = join(genDir, `logo-${accent}.svg`);
  writeFileSync(source, svg.replace("ACCENT", colour));
  execFileSync("rsvg-convert", ["-w", "512", "-h", "512", "-o", join(genDir, `logo-${accent}.png`), source]);
}
const logos = {
  name: "logos",
  setup(b) {
    b.onResolve({ filter: /^logo:/ }, (args) => {
      const accent = args.path.slice(5);
      if (!(accent in ACCENTS)) return { errors: [{ text: `no accent logo ${accent}` }] };
      return { path: join(genDir, `logo-${accent}.png`) };
    });
  },
};

const result = await build({
  absWorkingDir: here,
  entryPoints: { index: entryPoint },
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
  plugins: [logos],
  logLevel: "warning",
});

const outputs = result.metafile.outputs;
const urlOf = (file) => "/" + relative(outDir, resolve(here, file)).split("\\").join("/");
const [entryFile, entry] = Object.entries(outputs).find(([, o]) => o.entryPoint === entryPoint);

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

// The fonts' licences ship with them.
mkdirSync(join(outDir, "licenses"), { recursive: true });
for (const [pkg, name] of [
  ["dm-sans", "DMSans-OFL.txt"],
  ["jetbrains-mono", "JetBrainsMono-OFL.txt"],
  ["playfair-display", "PlayfairDisplay-OFL.txt"],
]) {
  copyFileSync(join(here, "node_modules/@expo-google-fonts", pkg, "LICENSE_FONT"), join(outDir, "licenses", name));
}
