/*
 * Runs test scripts against a page's WebGL context and hands back the text they log. The script
 * prelude wraps three gl methods so that a shader that compiles is kept in COMPILED as its stage,
 * a space and its source. The destructor logs that list, reads it back through the console and
 * gives the sources to glslangValidator, so a test also fails when the engine accepts a shader the
 * validator refuses. The console is shared by both uses and is cleared before each.
 */
#pragma once
// WebGL pages for the tests: a canvas with `gl` bound to its context and a
// script prelude that builds programs, buffers and pixel texts.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "../dom/host/host_test_util.h"
#include "core_js/gl/context.h"

namespace webgl_test {

namespace vm = core_js::vm;
using core_js::Value;
using Texts = std::vector<std::string>;

// prog(vs, fs): a linked program in use; attr(name, data, size): an enabled
// float attribute of the current program; px(x, y, w, h): readPixels bytes.
inline constexpr std::string_view PRELUDE = R"JS(
var COMPILED = [], SOURCES = {}, KINDS = {};
(function () {
  const create = gl.createShader, source = gl.shaderSource, compile = gl.compileShader;
  gl.createShader = function (k) { const s = create.call(gl, k); KINDS[s] = k; return s; };
  gl.shaderSource = function (s, src) { source.call(gl, s, src); SOURCES[s] = String(src); };
  gl.compileShader = function (s) {
    compile.call(gl, s);
    if (gl.getShaderParameter(s, 0)) COMPILED.push((KINDS[s] === gl.VERTEX_SHADER ? 'vert' : 'frag') + ' ' + SOURCES[s]);
  };
})();
function shader(kind, src) { const s = gl.createShader(kind); gl.shaderSource(s, src); gl.compileShader(s); return s; }
function prog(vs, fs) {
  const p = gl.createProgram();
  gl.attachShader(p, shader(gl.VERTEX_SHADER, vs));
  gl.attachShader(p, shader(gl.FRAGMENT_SHADER, fs));
  gl.linkProgram(p); gl.useProgram(p); return p;
}
function attr(p, name, data, size) {
  const b = gl.createBuffer(); gl.bindBuffer(gl.ARRAY_BUFFER, b);
  gl.bufferData(gl.ARRAY_BUFFER, new Float32Array(data), gl.STATIC_DRAW);
  const loc = gl.getAttribLocation(p, name);
  gl.enableVertexAttribArray(loc); gl.vertexAttribPointer(loc, size, gl.FLOAT, false, 0, 0);
}
function px(x, y, w, h) { const a = new Uint8Array(w * h * 4); gl.readPixels(x, y, w, h, gl.RGBA, gl.UNSIGNED_BYTE, a); return Array.from(a).join(' '); }
const QUAD = [-1, -1, 1, -1, -1, 1, -1, 1, 1, -1, 1, 1];
const POS_VS = 'attribute vec2 pos; void main() { gl_Position = vec4(pos, 0.0, 1.0); }';
)JS";

struct GlPage : host_test::Page {
  // Custom markup must still hold an element with id c, which the body looks up.
  explicit GlPage(std::string_view canvas = "<canvas id=c width=4 height=4></canvas><canvas id=d></canvas>")
      : Page("<body>" + std::string(canvas) + "</body>") {
    core_js::gl::reset_contexts();
    bind("canvas", node("c"));
    // gl must exist before the prelude, which reads its methods as soon as it runs.
    run("var gl = canvas.getContext('webgl');" + std::string(PRELUDE));
  }
  // Every shader the page compiled is also GLSL ES 1.00 to glslangValidator.
  ~GlPage() {
    // Drops the test's own output, so that only COMPILED entries are read back below.
    vm::clear_console();
    run("COMPILED.forEach(function (s) { console.log(s); });");
    const Texts compiled = host_test::console_texts();
    const std::string dir = testing::TempDir();
    for (std::size_t k = 0; k < compiled.size(); ++k) {
      const std::string& entry = compiled[k];
      // The validator picks the stage from the extension: entry 2 of process 812, "frag void...",
      // goes to webgl_fixture_812_2.frag.
      const std::string file = dir + "/webgl_fixture_" + std::to_string(::getpid()) + "_" + std::to_string(k) + "." +
                               entry.substr(0, 4);
      // The temporary stream closes at the end of this statement, so the source is on disk before
      // the validator starts.
      std::ofstream(file) << entry.substr(5) << "\n";
      const int rc = std::system(("glslangValidator " + file + " > /dev/null 2>&1").c_str());
      EXPECT_EQ(rc, 0) << "glslangValidator refuses: " << entry.substr(5);
      std::remove(file.c_str());
    }
  }
  GlPage(const GlPage&) = delete;
  GlPage& operator=(const GlPage&) = delete;

  Texts lines(std::string script) {
    vm::clear_console();
    run(std::move(script));
    return host_test::console_texts();
  }
  std::string line(std::string script) {
    Texts t = lines(std::move(script));
    std::string out;
    // The newline depends on out, not on the position: "a", "b" are split by one, but an empty
    // first text adds none.
    for (const auto& s : t) out += (out.empty() ? "" : "\n") + s;
    return out;
  }
};

}  // namespace webgl_test
