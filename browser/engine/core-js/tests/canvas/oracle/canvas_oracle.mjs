// Runs seeded, generated 2D canvas drawings in one page through js-page and
// through headless Chromium and compares the pixels each reads back, and the
// read-back lines (fillStyle normalisation, state defaults, DOMMatrix texts,
// getImageData windows partly outside the canvas) line by line.
//
// Each scene is a 200 x 150 canvas drawn with rectangles and clearRect; paths
// of lines, quadratic and Bezier curves and arcs with boolean direction flags;
// closePath, fill and stroke with line widths 1 to 5; globalAlpha; save and
// restore around translate, rotate, scale, transform and setTransform; and
// colours by name, hex and rgba. Its getImageData, composited on white, is
// compared pixel by pixel: a pixel differs when a channel is off by more than
// 48 and no pixel of Chromium's within one pixel of it matches. The replay's
// own anti-aliasing allows at most 1.5% differing pixels averaged over the
// scenes and 4% in any one.
//
// Prints one line per scene and per differing text line, then a summary; exits
// 1 when a bound is passed or a text line differs. A text line that starts
// with a key of departures.txt (one "KEY<TAB>reason" per line) is a deliberate
// difference: reported, not counted.
// Usage: node canvas_oracle.mjs --tool PATH/js-page [--scenes N] [--seed S] [--show]
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { makeRandom } from "../../oracle_common.mjs";
import { runBoth } from "../../dom/core/oracle/oracle_compare.mjs";

const args = process.argv.slice(2);
const opt = (name, fallback) => (args.includes(name) ? args[args.indexOf(name) + 1] : fallback);
const tool = opt("--tool", undefined);
if (!tool) {
  console.error("usage: node canvas_oracle.mjs --tool PATH/js-page [--scenes N] [--seed S] [--show]");
  process.exit(2);
}
const sceneCount = Number(opt("--scenes", "16"));
const seed = Number(opt("--seed", "78"));
const { int, pick, rand } = makeRandom(seed);

const W = 200, H = 150;
const NAMES = ["red", "blue", "navy", "teal", "lime", "gold", "green", "olive", "orange", "purple", "maroon", "silver",
  "fuchsia", "brown", "black"];
const coord = (n) => int(n);
const colour = () => {
  switch (int(4)) {
    case 0: return pick(NAMES);
    case 1: return "#" + [0, 0, 0].map(() => int(256).toString(16).padStart(2, "0")).join("");
    case 2: return "#" + [0, 0, 0].map(() => int(16).toString(16)).join("");
    default: return `rgba(${int(256)}, ${int(256)}, ${int(256)}, ${pick([0.25, 0.5, 0.75, 1])})`;
  }
};
const angle = () => (rand() * 2 * Math.PI).toFixed(3);

function pathStep() {
  switch (int(5)) {
    case 0: return `ctx.lineTo(${coord(W)}, ${coord(H)});`;
    case 1: return `ctx.quadraticCurveTo(${coord(W)}, ${coord(H)}, ${coord(W)}, ${coord(H)});`;
    case 2: return `ctx.bezierCurveTo(${coord(W)}, ${coord(H)}, ${coord(W)}, ${coord(H)}, ${coord(W)}, ${coord(H)});`;
    case 3: return `ctx.arc(${coord(W)}, ${coord(H)}, ${5 + int(40)}, ${angle()}, ${angle()}, ${pick(["true", "false"])});`;
    default: return `ctx.moveTo(${coord(W)}, ${coord(H)});`;
  }
}

function transformStep() {
  switch (int(5)) {
    case 0: return `ctx.translate(${int(60) - 30}, ${int(60) - 30});`;
    case 1: return `ctx.rotate(${(rand() - 0.5).toFixed(3)});`;
    case 2: return `ctx.scale(${(0.5 + rand()).toFixed(2)}, ${(0.5 + rand()).toFixed(2)});`;
    case 3: return `ctx.transform(1, ${(rand() * 0.4 - 0.2).toFixed(2)}, ${(rand() * 0.4 - 0.2).toFixed(2)}, 1, ${int(20)}, ${int(20)});`;
    default: return `ctx.setTransform(${(0.7 + rand() * 0.6).toFixed(2)}, 0, 0, ${(0.7 + rand() * 0.6).toFixed(2)}, ${int(40)}, ${int(40)});`;
  }
}

function drawStep() {
  switch (int(7)) {
    case 0: return `ctx.fillStyle = '${colour()}'; ctx.fillRect(${coord(W)}, ${coord(H)}, ${10 + int(90)}, ${10 + int(70)});`;
    case 1: return `ctx.clearRect(${coord(W)}, ${coord(H)}, ${5 + int(50)}, ${5 + int(40)});`;
    case 2: return `ctx.strokeStyle = '${colour()}'; ctx.lineWidth = ${1 + int(5)}; ctx.strokeRect(${coord(W)}, ${coord(H)}, ${10 + int(80)}, ${10 + int(60)});`;
    case 3: {
      const steps = [`ctx.beginPath(); ctx.moveTo(${coord(W)}, ${coord(H)});`];
      for (let i = 0, n = 1 + int(4); i < n; i++) steps.push(pathStep());
      if (int(2)) steps.push("ctx.closePath();");
      steps.push(int(2) ? `ctx.fillStyle = '${colour()}'; ctx.fill();`
        : `ctx.strokeStyle = '${colour()}'; ctx.lineWidth = ${1 + int(5)}; ctx.stroke();`);
      return steps.join(" ");
    }
    case 4: return `ctx.globalAlpha = ${pick([0.3, 0.5, 0.8, 1])};`;
    case 5: {
      const inner = [transformStep()];
      if (int(2)) inner.push(transformStep());
      inner.push(drawStep());
      return `ctx.save(); ${inner.join(" ")} ctx.restore();`;
    }
    default: return transformStep();
  }
}

function scene(k) {
  const steps = [];
  for (let i = 0, n = 6 + int(10); i < n; i++) steps.push(drawStep());
  return `(function () { var ctx = canvasFor(${k}); ${steps.join("\n")}
out('s${k}', ctx.getImageData(0, 0, ${W}, ${H}).data); })();`;
}

// The read-back lines, compared exactly.
const COLOURS = ["red", "RED", "Navy", "#abc", "#AABBCC", "#aabbcc80", "#0f08", "rgb(1, 2, 3)", "rgb(255,128,0)",
  "rgba(255, 0, 0, 0.5)", "rgba(0, 0, 255, 0.25)", "rgba(1, 2, 3, 0)", "rgba(10, 20, 30, 1)", "rgba(0, 0, 0, 0.3)",
  "hsl(120, 100%, 50%)", "hsla(240, 100%, 50%, 0.5)", "transparent", "nonsense", "", "#12", "rgb(300, -5, 20)"];
const STATE = ["font", "filter", "lineCap", "lineJoin", "fillStyle", "strokeStyle", "textAlign", "direction",
  "lineWidth", "miterLimit", "shadowBlur", "globalAlpha", "shadowColor", "textBaseline", "shadowOffsetX",
  "shadowOffsetY", "lineDashOffset", "imageSmoothingEnabled", "globalCompositeOperation"];
const MATRICES = [
  "new DOMMatrix()", "new DOMMatrix([2, 0, 0, 2, 10, 20]).translate(1, 1)", "new DOMMatrix([1, 2, 3, 4, 5, 6]).scale(2, 3)",
  "new DOMMatrix([1, 2, 3, 4, 5, 6]).multiply(new DOMMatrix([7, 8, 9, 10, 11, 12]))",
  "new DOMMatrix([0.5, 0, 0, 0.25, -3, 4.5]).translate(2, -2)", "new DOMMatrix([1, 0, 0, 1, 0, 0]).scale(0.5, 0.5)",
  "new DOMMatrix([3, 1, -1, 2, 7, 8]).multiply(new DOMMatrix([1, 0, 0, 1, 5, 5]))"];
const WINDOWS = [[-1, -1, 3, 3], [8, 0, 4, 1], [0, 3, 2, 2], [-2, 2, 14, 1], [9, 3, 2, 2], [-5, -5, 2, 2]];

const page = `<!DOCTYPE html><html><body><script>
function canvasFor(k) {
  var c = document.createElement('canvas'); c.id = 'c' + k; c.width = ${W}; c.height = ${H};
  document.body.appendChild(c); return c.getContext('2d');
}
function out(key, data) {
  var text = '';
  for (var y = 0; y < ${H}; y++) text += String.fromCharCode.apply(null, Array.from(data.subarray(y * ${W * 4}, (y + 1) * ${W * 4})));
  console.log(key + ' ' + btoa(text));
}
(function () {
  var ctx = canvasFor('t');
  ${JSON.stringify(STATE)}.forEach(function (k) { console.log('t state ' + k + ' ' + ctx[k]); });
  ${JSON.stringify(COLOURS)}.forEach(function (c) { ctx.fillStyle = '#010203'; ctx.fillStyle = c; console.log('t colour ' + JSON.stringify(c) + ' ' + ctx.fillStyle); });
  ${JSON.stringify(MATRICES)}.forEach(function (m) { console.log('t matrix ' + m + ' ' + eval(m).toString()); });
  var w = document.createElement('canvas'); w.width = 10; w.height = 4; document.body.appendChild(w);
  var g = w.getContext('2d'); g.fillStyle = '#ff8000'; g.fillRect(0, 0, 10, 4); g.fillStyle = 'blue'; g.fillRect(0, 0, 1, 1);
  ${JSON.stringify(WINDOWS)}.forEach(function (r) { console.log('t window ' + r.join(',') + ' ' + Array.from(g.getImageData(r[0], r[1], r[2], r[3]).data).join(' ')); });
})();
${Array.from({ length: sceneCount }, (_, k) => scene(k)).join("\n")}
console.log('done');
</script></body></html>`;

if (args.includes("--page-out")) {
  fs.writeFileSync(opt("--page-out", ""), page);
  process.exit(0);
}

const { ours, theirs } = await runBoth({ tool, page, name: "canvas", logOnly: true });

// RGBA bytes of a scene line, composited on white.
function composite(line) {
  const bytes = Buffer.from(line.slice(line.indexOf(" ") + 1), "base64");
  const rgb = new Float64Array(W * H * 3);
  for (let p = 0; p < W * H && p * 4 + 3 < bytes.length; p++) {
    const a = bytes[p * 4 + 3] / 255;
    for (let c = 0; c < 3; c++) rgb[p * 3 + c] = bytes[p * 4 + c] * a + 255 * (1 - a);
  }
  return rgb;
}

function close(a, i, b, j) {
  for (let c = 0; c < 3; c++) if (Math.abs(a[i * 3 + c] - b[j * 3 + c]) > 48) return false;
  return true;
}

// The share of our pixels that differ from Chromium's.
function differing(oursLine, theirsLine) {
  const a = composite(oursLine), b = composite(theirsLine);
  let bad = 0;
  for (let y = 0; y < H; y++)
    for (let x = 0; x < W; x++) {
      const i = y * W + x;
      if (close(a, i, b, i)) continue;
      let near = false;
      for (let dy = -1; dy <= 1 && !near; dy++)
        for (let dx = -1; dx <= 1 && !near; dx++) {
          const yy = y + dy, xx = x + dx;
          if (yy >= 0 && yy < H && xx >= 0 && xx < W && close(a, i, b, yy * W + xx)) near = true;
        }
      if (!near) bad++;
    }
  return bad / (W * H);
}

const keyed = (lines) => new Map(lines.filter((l) => /^s\d+ /.test(l)).map((l) => [l.slice(0, l.indexOf(" ")), l]));
const ourScenes = keyed(ours), theirScenes = keyed(theirs);
let failed = false, sum = 0, worst = 0;
for (let k = 0; k < sceneCount; k++) {
  const a = ourScenes.get(`s${k}`), b = theirScenes.get(`s${k}`);
  if (!a || !b) {
    console.log(`scene ${k}: missing (${a ? "" : "ours "}${b ? "" : "chromium"})`);
    failed = true;
    continue;
  }
  const share = differing(a, b);
  sum += share;
  worst = Math.max(worst, share);
  console.log(`scene ${k}: ${(share * 100).toFixed(2)}% differing`);
}
const average = sum / sceneCount;
const textOf = (lines) => lines.filter((l) => l.startsWith("t "));
const ourText = textOf(ours), theirText = textOf(theirs);
const departures = fs.readFileSync(path.join(path.dirname(fileURLToPath(import.meta.url)), "departures.txt"), "utf8")
  .split("\n").filter((l) => l.includes("\t")).map((l) => l.slice(0, l.indexOf("\t")));
let textDiffs = 0, departed = 0;
for (let i = 0; i < Math.max(ourText.length, theirText.length); i++) {
  if (ourText[i] === theirText[i]) continue;
  const known = ourText[i] !== undefined && departures.some((key) => ourText[i].startsWith(key));
  if (known) departed++;
  else textDiffs++;
  console.log(`text${known ? " (departure)" : ""}: ours ${JSON.stringify(ourText[i])} chromium ${JSON.stringify(theirText[i])}`);
}
if (average > 0.015 || worst > 0.04 || textDiffs) failed = true;
console.log(`${sceneCount} scenes: ${(average * 100).toFixed(2)}% average, ${(worst * 100).toFixed(2)}% worst` +
  ` (bounds 1.50% and 4.00%); ${ourText.length - textDiffs - departed} of ${theirText.length} read-back lines equal, ${departed} listed departures`);
process.exit(failed ? 1 : 0);
