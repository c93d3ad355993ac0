// Runs seeded WebGL scenes in one page through js-page and through headless
// Chromium (SwiftShader, antialias off) and compares the readPixels of each
// 64 x 64 canvas, and the compile status of a list of valid and broken shaders.
//
// Scenes: random triangles with per-vertex colours and w != 1, with and
// without the depth test (enabled before the first draw) and blending
// (blendFuncSeparate(SRC_ALPHA, ONE_MINUS_SRC_ALPHA, ONE, ONE_MINUS_SRC_ALPHA));
// a full-canvas shader with a loop, if/else, a user function and built-ins;
// textures NEAREST and LINEAR with CLAMP_TO_EDGE, NEAREST with REPEAT and
// MIRRORED_REPEAT, a second texture unit and a 2D canvas as a texture;
// drawElements with 16-bit indices; a perspective quad through uniformMatrix4fv;
// LINEAR with REPEAT and MIRRORED_REPEAT; clears and a draw in a scissor box; a
// sampler uniform never set.
//
// Per canvas: no GL error; of the pixels not next to a colour edge in
// Chromium's image (a neighbour differing by more than 24 in a channel), at
// most 0.5% differ by more than 2 in a channel; of all pixels, at most 1%
// differ by more than 8 with no Chromium pixel within one pixel matching.
// Prints one line per canvas and a summary; exits 1 when a bound is passed.
// Usage: node webgl_oracle.mjs --tool PATH/js-page [--seed S] [--page-out FILE]
import fs from "node:fs";
import { makeRandom } from "../../oracle_common.mjs";
import { runBoth } from "../../dom/core/oracle/oracle_compare.mjs";

const args = process.argv.slice(2);
const opt = (name, fallback) => (args.includes(name) ? args[args.indexOf(name) + 1] : fallback);
const tool = opt("--tool", undefined);
if (!tool && !args.includes("--page-out")) {
  console.error("usage: node webgl_oracle.mjs --tool PATH/js-page [--seed S] [--page-out FILE]");
  process.exit(2);
}
const seed = Number(opt("--seed", "11"));
const { rand, int } = makeRandom(seed);
const S = 64;
const r3 = (v) => Number(v.toFixed(3));

// ---- scenes ----

const TRI_VS = "attribute vec4 pos; attribute vec4 col; varying vec4 c; void main() { c = col; gl_Position = pos; }";
const TRI_FS = "precision mediump float; varying vec4 c; void main() { gl_FragColor = c; }";

function triangles(k, { depth, blend }) {
  const pos = [], col = [];
  for (let t = 0; t < 6 * 3; t++) {
    const w = 0.5 + rand() * 1.5;
    pos.push(r3((rand() * 1.9 - 0.95) * w), r3((rand() * 1.9 - 0.95) * w), r3((rand() * 1.8 - 0.9) * w), r3(w));
    col.push(r3(rand()), r3(rand()), r3(rand()), blend ? r3(0.2 + rand() * 0.8) : 1);
  }
  return `(function () { var gl = setup();
  gl.clearColor(0.1, 0.2, 0.3, 1); gl.clear(gl.COLOR_BUFFER_BIT | gl.DEPTH_BUFFER_BIT);
  ${depth ? "gl.enable(gl.DEPTH_TEST);" : ""}
  ${blend ? "gl.enable(gl.BLEND); gl.blendFuncSeparate(gl.SRC_ALPHA, gl.ONE_MINUS_SRC_ALPHA, gl.ONE, gl.ONE_MINUS_SRC_ALPHA);" : ""}
  var p = prog(gl, ${JSON.stringify(TRI_VS)}, ${JSON.stringify(TRI_FS)});
  attr(gl, p, 'pos', ${JSON.stringify(pos)}, 4); attr(gl, p, 'col', ${JSON.stringify(col)}, 4);
  for (var i = 0; i < 6; i++) gl.drawArrays(gl.TRIANGLES, i * 3, 3);
  out('s${k}', gl); })();`;
}

const QUAD_VS = "attribute vec2 pos; attribute vec2 tc; varying vec2 uv; void main() { uv = tc; gl_Position = vec4(pos, 0.0, 1.0); }";
const QUAD = "[-1, -1, 1, -1, -1, 1, -1, 1, 1, -1, 1, 1]";

function fullShader(k) {
  const fs = `precision highp float;
uniform vec2 res;
float wave(float x) { return 0.5 + 0.5 * sin(x); }
void main() {
  vec2 uv = gl_FragCoord.xy / res;
  vec3 acc = vec3(0.0);
  for (int i = 0; i < 4; i++) {
    float fi = float(i);
    acc += vec3(wave(uv.x * 6.0 + fi), wave(uv.y * 5.0 - fi), abs(cos(uv.x * 3.0 + uv.y * fi))) * 0.25;
  }
  if (uv.x > 0.5) { acc = mix(acc, vec3(length(uv - vec2(0.5)), dot(uv, uv) * 0.5, max(uv.x, uv.y)), 0.3); }
  else { acc = clamp(acc * 1.2, 0.0, 1.0); }
  gl_FragColor = vec4(acc, 1.0);
}`;
  return `(function () { var gl = setup();
  var p = prog(gl, ${JSON.stringify(QUAD_VS)}, ${JSON.stringify(fs)});
  attr(gl, p, 'pos', ${QUAD}, 2); attr(gl, p, 'tc', ${QUAD}, 2);
  gl.uniform2f(gl.getUniformLocation(p, 'res'), ${S}, ${S});
  gl.drawArrays(gl.TRIANGLES, 0, 6); out('s${k}', gl); })();`;
}

function texels(n) {
  return Array.from({ length: n * n }, () => [int(256), int(256), int(256), 255]).flat();
}

// A quad whose texture coordinates run over [lo, hi] on both axes.
function textured(k, { filter, wrap, lo, hi, second = false, canvas = false }) {
  const tc = `[${lo}, ${lo}, ${hi}, ${lo}, ${lo}, ${hi}, ${lo}, ${hi}, ${hi}, ${lo}, ${hi}, ${hi}]`;
  const fs = second
    ? "precision mediump float; uniform sampler2D t0; uniform sampler2D t1; varying vec2 uv;" +
      " void main() { gl_FragColor = texture2D(t0, uv) * 0.5 + texture2D(t1, uv.yx) * 0.5; }"
    : "precision mediump float; uniform sampler2D t0; varying vec2 uv; void main() { gl_FragColor = texture2D(t0, uv); }";
  const source = canvas
    ? `var c2 = document.createElement('canvas'); c2.width = 8; c2.height = 8; document.body.appendChild(c2);
       var g = c2.getContext('2d');
       ${Array.from({ length: 5 }, () => `g.fillStyle = 'rgb(${int(256)}, ${int(256)}, ${int(256)})'; g.fillRect(${int(8)}, ${int(8)}, ${1 + int(6)}, ${1 + int(6)});`).join(" ")}
       gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, c2);`
    : `gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, 4, 4, 0, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(${JSON.stringify(texels(4))}));`;
  const params = `gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, ${filter});
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, ${filter});
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, ${wrap}); gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, ${wrap});`;
  const secondUnit = second
    ? `gl.activeTexture(gl.TEXTURE0 + 1); var t1 = gl.createTexture(); gl.bindTexture(gl.TEXTURE_2D, t1);
       gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, 4, 4, 0, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(${JSON.stringify(texels(4))}));
       ${params} gl.uniform1i(gl.getUniformLocation(p, 't1'), 1); gl.activeTexture(gl.TEXTURE0);`
    : "";
  return `(function () { var gl = setup();
  var p = prog(gl, ${JSON.stringify(QUAD_VS)}, ${JSON.stringify(fs)});
  attr(gl, p, 'pos', ${QUAD}, 2); attr(gl, p, 'tc', ${tc}, 2);
  var t0 = gl.createTexture(); gl.bindTexture(gl.TEXTURE_2D, t0); ${source} ${params}
  gl.uniform1i(gl.getUniformLocation(p, 't0'), 0); ${secondUnit}
  gl.drawArrays(gl.TRIANGLES, 0, 6); out('s${k}', gl); })();`;
}

function elements(k) {
  const pos = [], col = [];
  for (let y = 0; y < 3; y++)
    for (let x = 0; x < 3; x++) {
      pos.push(r3(x - 1 + (rand() - 0.5) * 0.4), r3(y - 1 + (rand() - 0.5) * 0.4), 0, 1);
      col.push(r3(rand()), r3(rand()), r3(rand()), 1);
    }
  const idx = [];
  for (let y = 0; y < 2; y++)
    for (let x = 0; x < 2; x++) {
      const a = y * 3 + x;
      idx.push(a, a + 1, a + 3, a + 1, a + 4, a + 3);
    }
  return `(function () { var gl = setup();
  var p = prog(gl, ${JSON.stringify(TRI_VS)}, ${JSON.stringify(TRI_FS)});
  attr(gl, p, 'pos', ${JSON.stringify(pos)}, 4); attr(gl, p, 'col', ${JSON.stringify(col)}, 4);
  var e = gl.createBuffer(); gl.bindBuffer(gl.ELEMENT_ARRAY_BUFFER, e);
  gl.bufferData(gl.ELEMENT_ARRAY_BUFFER, new Uint16Array(${JSON.stringify(idx)}), gl.STATIC_DRAW);
  gl.drawElements(gl.TRIANGLES, ${idx.length}, gl.UNSIGNED_SHORT, 0); out('s${k}', gl); })();`;
}

function perspective(k) {
  const vs = "attribute vec2 pos; uniform mat4 mvp; varying vec2 uv; void main() { uv = pos * 0.5 + 0.5;" +
    " gl_Position = mvp * vec4(pos, 0.0, 1.0); }";
  const fs = "precision mediump float; varying vec2 uv; void main() { vec2 f = floor(uv * 4.0);" +
    " float c = mod(f.x + f.y, 2.0); gl_FragColor = vec4(uv, c * 0.8 + 0.1, 1.0); }";
  // projection (fov 60 degrees, aspect 1, near 0.1, far 10) * translate(0, 0, -2.2) * rotateX(a)
  const a = 0.6 + rand() * 0.4, f = 1 / Math.tan(Math.PI / 6), n = 0.1, far = 10;
  const c = Math.cos(a), s = Math.sin(a), tz = -2.2;
  const A = (far + n) / (n - far), B = (2 * far * n) / (n - far);
  // Column-major: column j holds the images of the basis vectors.
  const m = [f, 0, 0, 0, 0, f * c, A * s, -s, 0, -f * s, A * c, -c, 0, 0, A * tz + B, -tz];
  return `(function () { var gl = setup();
  var p = prog(gl, ${JSON.stringify(vs)}, ${JSON.stringify(fs)});
  attr(gl, p, 'pos', ${QUAD}, 2);
  gl.uniformMatrix4fv(gl.getUniformLocation(p, 'mvp'), false, new Float32Array(${JSON.stringify(m.map(r3))}));
  gl.drawArrays(gl.TRIANGLES, 0, 6); out('s${k}', gl); })();`;
}

// Clears and a draw inside a scissor box, then a clear with the test off again.
function scissored(k) {
  return `(function () { var gl = setup();
  gl.clearColor(0.2, 0.4, 0.6, 1); gl.clear(gl.COLOR_BUFFER_BIT);
  gl.enable(gl.SCISSOR_TEST); gl.scissor(${int(20)}, ${int(20)}, ${10 + int(30)}, ${10 + int(30)});
  gl.clearColor(0.9, 0.1, 0.3, 1); gl.clear(gl.COLOR_BUFFER_BIT);
  gl.scissor(${30 + int(20)}, ${int(10)}, ${5 + int(20)}, ${20 + int(30)});
  var p = prog(gl, ${JSON.stringify(TRI_VS)}, ${JSON.stringify(TRI_FS)});
  attr(gl, p, 'pos', [-1, -1, 0, 1, 1, -1, 0, 1, 0, 1, 0, 1], 4); attr(gl, p, 'col', [0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1], 4);
  gl.drawArrays(gl.TRIANGLES, 0, 3);
  gl.disable(gl.SCISSOR_TEST); gl.scissor(0, 0, 1, 1);
  gl.clearColor(0, 0, 0, 0); gl.clear(gl.DEPTH_BUFFER_BIT); out('s${k}', gl); })();`;
}

// A sampler uniform no call sets reads texture unit 0.
function unsetSampler(k) {
  const fs = "precision mediump float; uniform sampler2D never; varying vec2 uv; void main() { gl_FragColor = texture2D(never, uv); }";
  return `(function () { var gl = setup();
  var p = prog(gl, ${JSON.stringify(QUAD_VS)}, ${JSON.stringify(fs)});
  attr(gl, p, 'pos', ${QUAD}, 2); attr(gl, p, 'tc', ${QUAD}, 2);
  var t = gl.createTexture(); gl.bindTexture(gl.TEXTURE_2D, t);
  gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, 4, 4, 0, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(${JSON.stringify(texels(4))}));
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST); gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
  gl.drawArrays(gl.TRIANGLES, 0, 6); out('s${k}', gl); })();`;
}

const scenes = [];
for (let i = 0; i < 3; i++) scenes.push((k) => triangles(k, { depth: false, blend: false }));
for (let i = 0; i < 3; i++) scenes.push((k) => triangles(k, { depth: true, blend: false }));
for (let i = 0; i < 3; i++) scenes.push((k) => triangles(k, { depth: false, blend: true }));
scenes.push((k) => triangles(k, { depth: true, blend: true }));
scenes.push(fullShader);
scenes.push((k) => textured(k, { filter: "gl.NEAREST", wrap: "gl.CLAMP_TO_EDGE", lo: -0.3, hi: 1.3 }));
scenes.push((k) => textured(k, { filter: "gl.LINEAR", wrap: "gl.CLAMP_TO_EDGE", lo: -0.3, hi: 1.3 }));
scenes.push((k) => textured(k, { filter: "gl.NEAREST", wrap: 10497, lo: -0.6, hi: 1.7 }));
scenes.push((k) => textured(k, { filter: "gl.NEAREST", wrap: 33648, lo: -0.6, hi: 1.7 }));
scenes.push((k) => textured(k, { filter: "gl.NEAREST", wrap: "gl.CLAMP_TO_EDGE", lo: 0, hi: 1, second: true }));
scenes.push((k) => textured(k, { filter: "gl.NEAREST", wrap: "gl.CLAMP_TO_EDGE", lo: 0, hi: 1, canvas: true }));
scenes.push(elements);
scenes.push(perspective);
scenes.push((k) => textured(k, { filter: "gl.LINEAR", wrap: 10497, lo: -0.6, hi: 1.7 }));
scenes.push((k) => textured(k, { filter: "gl.LINEAR", wrap: 33648, lo: -0.6, hi: 1.7 }));
scenes.push(scissored);
scenes.push(unsetSampler);

// Shaders whose compile status must agree (every fragment shader states its precision).
const SHADERS = [
  ["v", "attribute vec4 p; void main() { gl_Position = p; }"],
  ["v", "attribute vec3 p; uniform mat4 m; varying vec2 t; void main() { t = p.xy; gl_Position = m * vec4(p, 1.0); }"],
  ["f", "precision mediump float; void main() { gl_FragColor = vec4(1.0); }"],
  ["f", "#ifdef GL_ES\nprecision highp float;\n#endif\nuniform sampler2D s; varying vec2 t;\nvoid main() { gl_FragColor = texture2D(s, t); }"],
  ["f", "precision mediump float; float f(float a, float b) { return a * b; } void main() { float x = f(1.0, 2.0); if (x > 1.0) { x -= 1.0; } else { x += 1.0; } gl_FragColor = vec4(x); }"],
  ["f", "precision mediump float; void main() { vec4 c = vec4(0.0); for (int i = 0; i < 3; i++) { c.x += 0.1; } gl_FragColor = c; }"],
  ["f", "precision mediump float; void main() { gl_FragColor = vec4(1.0) }"],
  ["f", "precision mediump float; void main() { gl_FragColor = vec4(1.0);"],
  ["f", "precision mediump float; void main() { gl_FragColor = vec4(1.0 +); }"],
  ["f", "precision mediump float; uniform vec5 a; void main() { gl_FragColor = vec4(1.0); }"],
  ["f", "precision mediump float; void main() { float a[-1]; gl_FragColor = vec4(1.0); }"],
  ["f", "precision mediump float; void main() { float x = 1e; gl_FragColor = vec4(x); }"],
  ["v", "attribute vec4 p; void main() { gl_Position = p; } }"],
  ["v", "attribute vec4 p; void main() { gl_Position = (p; }"],
  ["f", "precision mediump float; void main() { gl_FragColor = vec4(1.0); } struct"],
  ["f", "precision mediump float; void main() { return gl_FragColor = vec4(1.0); }"],
];

const page = `<!DOCTYPE html><html><body><script>
function setup() {
  var c = document.createElement('canvas'); c.width = ${S}; c.height = ${S}; document.body.appendChild(c);
  return c.getContext('webgl', {antialias: false, preserveDrawingBuffer: true});
}
function sh(gl, kind, src) { var s = gl.createShader(kind); gl.shaderSource(s, src); gl.compileShader(s); return s; }
function prog(gl, vs, fs) {
  var p = gl.createProgram(); gl.attachShader(p, sh(gl, gl.VERTEX_SHADER, vs)); gl.attachShader(p, sh(gl, gl.FRAGMENT_SHADER, fs));
  gl.linkProgram(p); gl.useProgram(p); return p;
}
function attr(gl, p, name, data, size) {
  var b = gl.createBuffer(); gl.bindBuffer(gl.ARRAY_BUFFER, b); gl.bufferData(gl.ARRAY_BUFFER, new Float32Array(data), gl.STATIC_DRAW);
  var loc = gl.getAttribLocation(p, name); gl.enableVertexAttribArray(loc); gl.vertexAttribPointer(loc, size, gl.FLOAT, false, 0, 0);
}
function out(key, gl) {
  var a = new Uint8Array(${S * S * 4}); gl.readPixels(0, 0, ${S}, ${S}, gl.RGBA, gl.UNSIGNED_BYTE, a);
  var err = gl.getError(), text = '';
  for (var y = 0; y < ${S}; y++) text += String.fromCharCode.apply(null, Array.from(a.subarray(y * ${S * 4}, (y + 1) * ${S * 4})));
  console.log(key + ' ' + err + ' ' + btoa(text));
}
(function () {
  var gl = setup();
  ${JSON.stringify(SHADERS)}.forEach(function (s, i) {
    var x = sh(gl, s[0] === 'v' ? gl.VERTEX_SHADER : gl.FRAGMENT_SHADER, s[1]);
    console.log('t compile ' + i + ' ' + gl.getShaderParameter(x, gl.COMPILE_STATUS));
  });
})();
${scenes.map((make, k) => make(k)).join("\n")}
console.log('done');
</script></body></html>`;

if (args.includes("--page-out")) {
  fs.writeFileSync(opt("--page-out", ""), page);
  process.exit(0);
}

const { ours, theirs } = await runBoth({
  tool, page, name: "webgl", logOnly: true,
  extraArgs: ["--use-gl=angle", "--use-angle=swiftshader", "--enable-unsafe-swiftshader"],
});

const keyed = (lines) => new Map(lines.filter((l) => /^s\d+ /.test(l)).map((l) => [l.split(" ")[0], l.split(" ")]));
const ourScenes = keyed(ours), theirScenes = keyed(theirs);
const diff = (a, i, b, j) => Math.max(...[0, 1, 2, 3].map((c) => Math.abs(a[i * 4 + c] - b[j * 4 + c])));

let failed = false;
for (let k = 0; k < scenes.length; k++) {
  const a = ourScenes.get(`s${k}`), b = theirScenes.get(`s${k}`);
  if (!a || !b) {
    console.log(`canvas ${k}: missing (${a ? "" : "ours "}${b ? "" : "chromium"})`);
    failed = true;
    continue;
  }
  const A = Buffer.from(a[2], "base64"), B = Buffer.from(b[2], "base64");
  let smooth = 0, off2 = 0, off8 = 0;
  for (let y = 0; y < S; y++)
    for (let x = 0; x < S; x++) {
      const i = y * S + x;
      let edge = false, near = false;
      for (let dy = -1; dy <= 1; dy++)
        for (let dx = -1; dx <= 1; dx++) {
          const yy = y + dy, xx = x + dx;
          if (yy < 0 || yy >= S || xx < 0 || xx >= S) continue;
          const j = yy * S + xx;
          if (diff(B, i, B, j) > 24) edge = true;
          if (diff(A, i, B, j) <= 8) near = true;
        }
      const d = diff(A, i, B, i);
      if (!edge) {
        smooth++;
        if (d > 2) off2++;
      }
      if (d > 8 && !near) off8++;
    }
  const share2 = smooth ? off2 / smooth : 0, share8 = off8 / (S * S);
  const colours = new Set();
  for (let i = 0; i < S * S; i++) colours.add(B.readUInt32LE(i * 4));
  const bad = a[1] !== "0" || b[1] !== "0" || share2 > 0.005 || share8 > 0.01;
  if (bad) failed = true;
  console.log(`canvas ${k}: ${colours.size} colours, errors ${a[1]}/${b[1]}, ${(share2 * 100).toFixed(2)}% of ${smooth} smooth pixels off by > 2,` +
    ` ${(share8 * 100).toFixed(2)}% off by > 8 unmatched${bad ? "  FAIL" : ""}`);
}
const compiles = (lines) => lines.filter((l) => l.startsWith("t compile"));
const ourCompiles = compiles(ours), theirCompiles = compiles(theirs);
let compileDiffs = 0;
for (let i = 0; i < SHADERS.length; i++) {
  if (ourCompiles[i] === theirCompiles[i]) continue;
  compileDiffs++;
  console.log(`compile ${i}: ours ${ourCompiles[i]} chromium ${theirCompiles[i]}: ${SHADERS[i][1]}`);
}
if (compileDiffs) failed = true;
console.log(`${scenes.length} canvases, ${SHADERS.length - compileDiffs} of ${SHADERS.length} compile statuses agree`);
process.exit(failed ? 1 : 0);
