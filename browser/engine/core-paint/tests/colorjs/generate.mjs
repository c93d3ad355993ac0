// Writes the colour reference table of the core_paint colour tests to
// standard output: one line per CSS colour text, "text<TAB>r<TAB>g<TAB>b<TAB>a"
// with the bytes (nearest of channel x 255) that colorjs.io gives for it.
// Run once with `npm run generate` (it writes cases.tsv); the table is
// committed and read by tests/color_colorjs_test.cpp.
//
// Only in-gamut sRGB inputs and results are listed, and none of the forms
// where the engine deliberately reads CSS differently: snow and ivory (white),
// hwb() with bare numbers, hue units other than deg in hsl(), alpha
// weighting in color-mix() (all mixed colours are opaque), and mixes of
// achromatic colours in polar spaces.
import { readFileSync } from "node:fs";
import Color from "colorjs.io";

const version = JSON.parse(readFileSync(new URL("./node_modules/colorjs.io/package.json", import.meta.url))).version;

const lines = [];
const fmt = (v, d = 4) => {
  const s = Number(v).toFixed(d);
  return s.includes(".") ? s.replace(/0+$/, "").replace(/\.$/, "") : s;
};

function inGamut(c) {
  const s = c.to("srgb");
  return s.coords.every((v) => v >= -1e-4 && v <= 1 + 1e-4);
}

function bytes(c) {
  const s = c.to("srgb");
  const ch = s.coords.map((v) => Math.round(Math.min(1, Math.max(0, v)) * 255));
  return [...ch, Math.round((s.alpha ?? 1) * 255)];
}

function add(text, color) {
  if (!inGamut(color)) return;
  lines.push([text, ...bytes(color)].join("\t"));
}

function addParsed(text) {
  add(text, new Color(text));
}

// A palette of in-gamut sRGB colours the other forms are made from.
const palette = [
  "#e74c3c", "#3498db", "#2ecc71", "#f1c40f", "#9b59b6", "#1abc9c", "#34495e", "#e67e22",
  "#ff0000", "#00ff00", "#0000ff", "#fafad2", "#123456", "#abcdef", "#804020", "#20b2aa",
  "#ff69b4", "#4b0082", "#c0c0c0", "#0a0a0a", "#ffe4c4", "#7fff00", "#dc143c", "#00ced1",
];

// Hexadecimal and rgb() forms.
for (const h of palette) addParsed(h);
for (const t of ["#abc", "#f80", "#12345680", "#fedcba", "#0f08"]) addParsed(t);
for (const t of [
  "rgb(12, 200, 99)", "rgb(255 128 0)", "rgba(255, 0, 128, 0.8)", "rgb(20% 40% 60%)",
  "rgb(0 0 0 / 40%)", "rgba(10, 20, 30, 1)", "rgb(100%, 0%, 50%)",
]) addParsed(t);

// Named colours (all but the two the engine reads as white).
for (const n of [
  "red", "tan", "lime", "blue", "gray", "grey", "gold", "pink", "navy", "teal", "cyan", "aqua", "black",
  "white", "green", "brown", "olive", "coral", "khaki", "beige", "silver", "orange", "yellow", "purple",
  "violet", "indigo", "maroon", "salmon", "tomato", "dimgray", "dimgrey", "hotpink", "magenta", "fuchsia",
  "skyblue", "crimson", "darkgray", "darkgrey", "seagreen", "lightgray", "lightgrey", "gainsboro",
  "orangered", "lightblue", "steelblue", "royalblue", "darkgreen", "slategray", "slategrey", "whitesmoke",
  "dodgerblue", "lightgreen", "forestgreen", "cornflowerblue",
]) addParsed(n);

// hsl() over a grid.
for (const h of [0, 30, 75, 120, 200, 285, 330, -45, 400]) {
  for (const s of [30, 70, 100]) {
    for (const l of [20, 50, 80]) {
      addParsed(`hsl(${h}, ${s}%, ${l}%)`);
    }
  }
}
addParsed("hsl(210deg 60% 40% / 0.6)");
addParsed("hsla(90, 50%, 50%, 0.2)");

// hwb() with percentages.
for (const h of [0, 60, 150, 240, 300]) {
  for (const [w, b] of [[0, 0], [20, 30], [50, 10], [10, 60], [70, 50]]) {
    addParsed(`hwb(${h} ${w}% ${b}%)`);
  }
}

// The modern functions, written from the palette's coordinates.
for (const h of palette) {
  const c = new Color(h);
  const lab = c.to("lab").coords;
  const lch = c.to("lch").coords;
  const oklab = c.to("oklab").coords;
  const oklch = c.to("oklch").coords;
  const lin = c.to("srgb-linear").coords;
  const p3 = c.to("p3").coords;
  const hue = (v) => (Number.isNaN(v) ? 0 : v);
  add(`lab(${fmt(lab[0])} ${fmt(lab[1])} ${fmt(lab[2])})`, new Color("lab", lab));
  add(`lab(${fmt(lab[0])}% ${fmt((lab[1] / 125) * 100)}% ${fmt((lab[2] / 125) * 100)}%)`, new Color("lab", lab));
  add(`lch(${fmt(lch[0])} ${fmt(lch[1])} ${fmt(hue(lch[2]))})`, new Color("lch", [lch[0], lch[1], hue(lch[2])]));
  add(`lch(${fmt(lch[0])}% ${fmt(lch[1])} ${fmt(hue(lch[2]))}deg)`, new Color("lch", [lch[0], lch[1], hue(lch[2])]));
  add(`oklab(${fmt(oklab[0], 5)} ${fmt(oklab[1], 5)} ${fmt(oklab[2], 5)})`, new Color("oklab", oklab));
  add(`oklab(${fmt(oklab[0] * 100)}% ${fmt((oklab[1] / 0.4) * 100)}% ${fmt((oklab[2] / 0.4) * 100)}%)`,
    new Color("oklab", oklab));
  add(`oklch(${fmt(oklch[0], 5)} ${fmt(oklch[1], 5)} ${fmt(hue(oklch[2]))})`,
    new Color("oklch", [oklch[0], oklch[1], hue(oklch[2])]));
  add(`color(srgb-linear ${fmt(lin[0], 5)} ${fmt(lin[1], 5)} ${fmt(lin[2], 5)})`, new Color("srgb-linear", lin));
  add(`color(display-p3 ${fmt(p3[0], 5)} ${fmt(p3[1], 5)} ${fmt(p3[2], 5)})`, new Color("p3", p3));
  const s = c.to("srgb").coords;
  add(`color(srgb ${fmt(s[0], 5)} ${fmt(s[1], 5)} ${fmt(s[2], 5)} / 0.5)`, new Color("srgb", s, 0.5));
}

// color-mix(): opaque chromatic pairs in every interpolation space.
const pairs = [
  ["#e74c3c", "#3498db"], ["#2ecc71", "#9b59b6"], ["#f1c40f", "#1abc9c"], ["#ff0000", "#0000ff"],
  ["#e67e22", "#34495e"], ["#ff69b4", "#20b2aa"], ["#804020", "#abcdef"], ["#7fff00", "#dc143c"],
];
const spaces = ["srgb", "srgb-linear", "lab", "oklab", "lch", "oklch"];
for (const [a, b] of pairs) {
  for (const space of spaces) {
    for (const [pa, pb] of [[null, null], [25, null], [null, 80], [70, 30], [20, 20]]) {
      let w2 = 0.5;
      if (pa !== null && pb !== null) w2 = pb / (pa + pb);
      else if (pa !== null) w2 = 1 - pa / 100;
      else if (pb !== null) w2 = pb / 100;
      const text = `color-mix(in ${space}, ${a}${pa !== null ? ` ${pa}%` : ""}, ${b}${pb !== null ? ` ${pb}%` : ""})`;
      const ca = new Color(a).to(space);
      const cb = new Color(b).to(space);
      if (space.endsWith("ch")) {
        // Skip pairs whose hues are half a turn apart (either arc is as short).
        const d = Math.abs((((cb.coords[2] - ca.coords[2]) % 360) + 540) % 360 - 180);
        if (d < 1) continue;
      }
      add(text, Color.mix(a, b, w2, { space, outputSpace: "srgb" }));
    }
  }
}

// Relative colours, computed from the origin's coordinates.
for (const h of palette.slice(0, 12)) {
  const c = new Color(h);
  const s = c.to("srgb").coords;
  add(`rgb(from ${h} r g b)`, new Color("srgb", s));
  add(`rgb(from ${h} b r g / 50%)`, new Color("srgb", [s[2], s[0], s[1]], 0.5));
  add(`rgb(from ${h} r 128 b)`, new Color("srgb", [s[0], 128 / 255, s[2]]));
  const lab = c.to("lab").coords;
  add(`lab(from ${h} l a b)`, new Color("lab", lab));
  add(`lab(from ${h} l 0 0)`, new Color("lab", [lab[0], 0, 0]));
  const lch = c.to("lch").coords;
  add(`lch(from ${h} l c h)`, new Color("lch", lch));
  add(`lch(from ${h} l c 200)`, new Color("lch", [lch[0], lch[1], 200]));
  const oklab = c.to("oklab").coords;
  add(`oklab(from ${h} l a b)`, new Color("oklab", oklab));
  const oklch = c.to("oklch").coords;
  add(`oklch(from ${h} l c h)`, new Color("oklch", oklch));
  add(`oklch(from ${h} l c 120)`, new Color("oklch", [oklch[0], oklch[1], 120]));
  add(`oklch(from ${h} 0.7 c h / 0.25)`, new Color("oklch", [0.7, oklch[1], oklch[2]], 0.25));
}

process.stdout.write(`# colour text\tr\tg\tb\ta (colorjs.io ${version})\n`);
process.stdout.write(lines.join("\n") + "\n");
