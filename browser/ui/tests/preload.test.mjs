// The build script's index.html: every chunk the entry reaches by static
// imports gets a modulepreload link, in first-import order; chunks reached
// only by dynamic import get none.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";

const ui = join(dirname(fileURLToPath(import.meta.url)), "..");

test("static chunks are preloaded in first-import order, dynamic ones are not", () => {
  const out = mkdtempSync(join(tmpdir(), "tolvar-ui-preload-"));
  try {
    execFileSync(process.execPath, [join(ui, "build.mjs"), out, join(ui, "tests/fixtures/preload/main.js")]);
    const html = readFileSync(join(out, "index.html"), "utf8");
    const entry = html.match(/<script type="module" crossorigin src="([^"]+)"><\/script>/)?.[1];
    assert.ok(entry, html);
    const preloads = [...html.matchAll(/<link rel="modulepreload" crossorigin href="([^"]+)">/g)].map((m) => m[1]);
    const text = (url) => readFileSync(join(out, url), "utf8");
    const staticImports = (url) => [...text(url).matchAll(/import(?:\{[^}]*\}from)?"([^"]+)"/g)].map((m) => m[1]);
    const dynamicImports = (url) => [...text(url).matchAll(/import\("([^"]+)"\)/g)].map((m) => m[1]);

    // What the built modules import, read from their own text.
    const expected = [];
    const walk = (url) => {
      for (const dep of staticImports(url)) {
        if (dep === entry || expected.includes(dep)) continue;
        expected.push(dep);
        walk(dep);
      }
    };
    walk(entry);
    assert.ok(expected.length >= 2, "the fixture makes two static chunks, one importing the other");
    assert.deepEqual(preloads, expected);
    const lazy = dynamicImports(entry);
    assert.equal(lazy.length, 2);
    for (const url of lazy) assert.ok(!preloads.includes(url), `${url} loads on demand`);
  } finally {
    rmSync(out, { recursive: true, force: true });
    rmSync(`${out}.gen`, { recursive: true, force: true });
  }
});
