// Drawing through the WebGL natives: clear, the draw pipeline, depth, blending,
// texture sampling, rendering into a texture and failed draws, read back with
// readPixels.
#include "webgl_test_util.h"

namespace {

using namespace webgl_test;

TEST(WebglDraw, ClearAndReadPixels) {
  GlPage page;
  // A clear stores its colour without scaling it by alpha: red stays 255, and 0.5 * 255 = 127.5
  // rounds up to 128.
  EXPECT_EQ(page.line("gl.clearColor(1, 0, 0, 0.5); gl.clear(gl.COLOR_BUFFER_BIT); console.log(px(0, 0, 1, 1));"),
            "255 0 0 128");
  // Bottom-left first; the part outside the buffer reads as zeros.
  EXPECT_EQ(page.line("gl.clearColor(0, 1, 0, 1); gl.clear(gl.COLOR_BUFFER_BIT); console.log(px(3, -1, 2, 2));"),
            "0 0 0 0 0 0 0 0 0 255 0 255 0 0 0 0");
  // Neither read may stop the script. A width of 0 has no pixels to copy, so the array keeps its
  // 9s, and a plain array as destination is passed over without an exception.
  EXPECT_EQ(page.line("const a = new Uint8Array([9, 9, 9, 9]); gl.readPixels(0, 0, 0, 1, 0, 0, a);"
                      "gl.readPixels(0, 0, 1, 1, 0, 0, [1]); console.log(Array.from(a).join(' '));"),
            "9 9 9 9");
  // A view shorter than the result gets its own length.
  EXPECT_EQ(page.line("const b = new Uint8Array(6); gl.readPixels(0, 0, 2, 1, 0, 0, b); console.log(Array.from(b).join(' '));"),
            "0 255 0 255 0 255");
}

TEST(WebglDraw, VaryingColouredQuad) {
  GlPage page;
  // The flatMap turns each corner (x, y) into the colour (x * 0.5 + 0.5, y * 0.5 + 0.5, 0), so red
  // grows to the right and green grows upward. The corner (-1, 1), for example, gets (0, 1, 0).
  const std::string out = page.line(
      "const p = prog('attribute vec2 pos; attribute vec3 col; varying vec3 c;"
      "  void main() { c = col; gl_Position = vec4(pos, 0.0, 1.0); }',"
      "  'precision mediump float; varying vec3 c; void main() { gl_FragColor = vec4(c, 1.0); }');"
      "attr(p, 'pos', QUAD, 2);"
      "attr(p, 'col', QUAD.flatMap((v, i) => i % 2 ? [] : [v * 0.5 + 0.5, QUAD[i + 1] * 0.5 + 0.5, 0]), 3);"
      "gl.drawArrays(gl.TRIANGLES, 0, 6); console.log(gl.getError());"
      "for (let y = 0; y < 4; y++) console.log(px(0, y, 4, 1));");
  // Varyings are taken at pixel centres. Column 0 has 0.5 / 4 = 0.125, which times 255 is 31.875
  // and is stored as 32; the next columns give 95.6, 159.4 and 223.1. Green takes the same four
  // values from row to row, which shows that rows come bottom first and that the two triangles
  // agree where they meet.
  EXPECT_EQ(out,
            "0\n"
            "32 32 0 255 96 32 0 255 159 32 0 255 223 32 0 255\n"
            "32 96 0 255 96 96 0 255 159 96 0 255 223 96 0 255\n"
            "32 159 0 255 96 159 0 255 159 159 0 255 223 159 0 255\n"
            "32 223 0 255 96 223 0 255 159 223 0 255 223 223 0 255");
}

// The checks form one sequence: each compares against the depth left by the draws before it, so
// they cannot be reordered or run alone.
TEST(WebglDraw, DepthTest) {
  GlPage page;
  // quad covers the whole canvas at a single depth: z goes straight into gl_Position with w = 1,
  // and a smaller z is nearer. The first one, in red, passes against the fresh depth buffer and
  // lays down the depth of z = 0.
  page.run(
      "var p = prog('attribute vec2 pos; uniform float z; void main() { gl_Position = vec4(pos, z, 1.0); }',"
      "  'precision mediump float; uniform vec4 colour; void main() { gl_FragColor = colour; }');"
      "attr(p, 'pos', QUAD, 2);"
      "function quad(z, r, g, b) { gl.uniform1f('z', z); gl.uniform4f('colour', r, g, b, 1); gl.drawArrays(gl.TRIANGLES, 0, 6); }"
      "gl.enable(gl.DEPTH_TEST); quad(0, 1, 0, 0);");
  EXPECT_EQ(page.line("quad(0.5, 0, 1, 0); console.log(px(1, 1, 1, 1));"), "255 0 0 255");
  // Equal depth loses as well: the default comparison is a strict less-than, so green at the same
  // z = 0 does not replace red.
  EXPECT_EQ(page.line("quad(0, 0, 1, 0); console.log(px(1, 1, 1, 1));"), "255 0 0 255");
  // Nearer than 0, so green wins and its depth is stored. The steps below compare against -0.5, no
  // longer against 0.
  EXPECT_EQ(page.line("quad(-0.5, 0, 1, 0); console.log(px(1, 1, 1, 1));"), "0 255 0 255");
  // NEVER rejects even the nearest plane, z = -1, and leaves the stored depth alone.
  EXPECT_EQ(page.line("gl.depthFunc(gl.NEVER); quad(-1, 0, 0, 1); console.log(px(1, 1, 1, 1));"), "0 255 0 255");
  // Blue at 0.9 passes under ALWAYS, but with the mask off it writes no depth, so -0.5 still
  // stands. Back under LESS, red at -0.2 loses to it and white at -0.8 wins. White writes no depth
  // either, as the mask is still off.
  EXPECT_EQ(page.line("gl.depthFunc(gl.ALWAYS); gl.depthMask(false); quad(0.9, 0, 0, 1); gl.depthFunc(gl.LESS);"
                      "quad(-0.2, 1, 0, 0); quad(-0.8, 1, 1, 1); console.log(px(1, 1, 1, 1));"),
            "255 255 255 255");
  // With the test off and the mask on, a draw still writes depth.
  EXPECT_EQ(page.line("gl.depthMask(true); gl.disable(gl.DEPTH_TEST); quad(-0.8, 1, 0, 1); gl.enable(gl.DEPTH_TEST);"
                      "quad(-0.8, 0, 1, 1); console.log(px(1, 1, 1, 1), gl.getError());"),
            "255 0 255 255 0");
}

TEST(WebglDraw, BlendOverTheClearColour) {
  GlPage page;
  // The result is source-over by alpha although blendFunc asked for ONE and ZERO, which would have
  // stored 255 0 0 128. Half red over blue gives 128 0 127, and the result is opaque. Pixel (0, 3)
  // lies on the diagonal where the two triangles meet and is blended twice: red goes from 128 to
  // 191 and blue from 127 to 63.
  EXPECT_EQ(page.line("var p2 = prog(POS_VS, 'void main() { gl_FragColor = vec4(1.0, 0.0, 0.0, 0.5); }');"
                      "attr(p2, 'pos', QUAD, 2); gl.clearColor(0, 0, 1, 1); gl.clear(gl.COLOR_BUFFER_BIT);"
                      "gl.enable(gl.BLEND); gl.blendFunc(gl.ONE, gl.ZERO); gl.drawArrays(gl.TRIANGLES, 0, 6);"
                      "console.log(px(0, 0, 1, 1)); console.log(px(0, 3, 1, 1));"),
            "128 0 127 255\n191 0 63 255");
  // Shows how a shader's floats become bytes: 1.2 is cut to 255, -0.5 to 0, and the NaN from 0.0 /
  // 0.0 becomes 0. With blending off, the alpha of 0.5 is stored as 128 instead of being mixed
  // with what lies below.
  EXPECT_EQ(page.line("var p3 = prog(POS_VS, 'void main() { gl_FragColor = vec4(1.2, -0.5, 0.0 / 0.0, 0.5); }');"
                      "attr(p3, 'pos', QUAD, 2); gl.disable(gl.BLEND); gl.drawArrays(gl.TRIANGLES, 0, 6);"
                      "console.log(px(0, 0, 1, 1));"),
            "255 0 0 128");
}

// A 2 x 1 texture (red, blue) sampled at (s, t) from uniforms over the whole canvas.
struct TexturePage : GlPage {
  // The coordinate is a uniform, so all fragments of a draw sample the same point and one pixel is
  // enough to read the result. The texel centres are at s = 0.25 for red and s = 0.75 for blue.
  // sample() sets the magnification filter alone, as that is the one these draws use.
  TexturePage() {
    run("var p = prog(POS_VS, 'precision mediump float; uniform sampler2D tex; uniform vec2 at;"
        "  void main() { gl_FragColor = texture2D(tex, at); }');"
        "attr(p, 'pos', QUAD, 2);"
        "var t = gl.createTexture(); gl.bindTexture(gl.TEXTURE_2D, t);"
        "gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, 2, 1, 0, gl.RGBA, gl.UNSIGNED_BYTE,"
        "  new Uint8Array([255, 0, 0, 255, 0, 0, 255, 255]));"
        "gl.uniform1i(gl.getUniformLocation(p, 'tex'), 0);"
        "function sample(filter, wrap, s, t) {"
        "  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, filter);"
        "  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, wrap);"
        "  gl.uniform2f('at', s, t); gl.drawArrays(gl.TRIANGLES, 0, 6); return px(0, 0, 1, 1); }");
  }
};

TEST(WebglDraw, TextureSampling) {
  TexturePage page;
  struct Case {
    std::string_view call, want;
  };
  // NEAREST takes floor(s * 2) after wrapping: 0.5 gives texel 1, blue, and 0.24 gives texel 0,
  // red. Repeating maps -0.25 and 1.75 to 0.75, blue. Mirroring maps 1.25 to 0.75, blue, but -0.25
  // to 0.25, red. LINEAR at 0.5 lies midway between the centres, hence 128 of each colour, while
  // mirroring at 0.0 finds red on both sides. In the last case the sampler points at unit 1, where
  // no texture is bound, and reads opaque white.
  const Case cases[] = {
      {"sample(gl.NEAREST, gl.CLAMP_TO_EDGE, 0.5, 0)", "0 0 255 255"},
      {"sample(gl.NEAREST, gl.CLAMP_TO_EDGE, 0.24, 0)", "255 0 0 255"},
      {"sample(gl.NEAREST, gl.CLAMP_TO_EDGE, 2.0, 0)", "0 0 255 255"},
      {"sample(gl.LINEAR, gl.CLAMP_TO_EDGE, 0.5, 0)", "128 0 128 255"},
      // The left tap wraps round to the last texel (chromium gives the same).
      {"sample(gl.LINEAR, 10497, 0.0, 0)", "128 0 128 255"},
      {"sample(gl.LINEAR, 33648, 0.0, 0)", "255 0 0 255"},
      {"sample(gl.LINEAR, 10497, 1.0, 0)", "128 0 128 255"},
      {"sample(gl.NEAREST, 10497, -0.25, 0)", "0 0 255 255"},
      {"sample(gl.NEAREST, 10497, 1.75, 0)", "0 0 255 255"},
      {"sample(gl.NEAREST, 33648, 1.25, 0)", "0 0 255 255"},
      {"sample(gl.NEAREST, 33648, -0.25, 0)", "255 0 0 255"},
      {"(() => { gl.uniform1i('tex', 1); const r = sample(gl.NEAREST, 10497, 0.5, 0); gl.uniform1i('tex', 0); return r; })()",
       "255 255 255 255"},
  };
  // The cases share one page, so what one sets stays for the next. That is why the last case puts
  // the sampler back to unit 0 before it returns: the check after the loop and any case added
  // later count on it.
  for (const Case& c : cases) EXPECT_EQ(page.line("console.log(" + std::string(c.call) + ");"), c.want) << c.call;
  // A second unit holds its own texture; activeTexture(5) selects unit 0.
  EXPECT_EQ(page.line("gl.activeTexture(gl.TEXTURE0 + 1); const t2 = gl.createTexture(); gl.bindTexture(gl.TEXTURE_2D, t2);"
                      "gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGB, 1, 1, 0, gl.RGB, gl.UNSIGNED_BYTE, new Uint8Array([0, 9, 0]));"
                      "gl.uniform1i('tex', 1); gl.activeTexture(5);"
                      "console.log(sample(gl.NEAREST, 10497, 0.5, 0)); gl.uniform1i('tex', 0);"
                      "console.log(sample(gl.NEAREST, 10497, 0.5, 0));"),
            "0 9 0 255\n0 0 255 255");
}

// At t = 1.25, repeating gives 0.25, the first uploaded row, red; mirroring gives 0.75, the second
// row, blue; clamping stops at the last row, also blue. T = 0 is thus the row uploaded first.
TEST(WebglDraw, WrapTAndAnUnsetSampler) {
  GlPage page;
  // A 1 x 2 texture (red above blue in upload order) read through T, from a
  // sampler uniform that no call sets: it reads unit 0.
  EXPECT_EQ(page.line("var p = prog(POS_VS, 'precision mediump float; uniform sampler2D never; uniform vec2 at;"
                      "  void main() { gl_FragColor = texture2D(never, at); }');"
                      "attr(p, 'pos', QUAD, 2);"
                      "var t = gl.createTexture(); gl.bindTexture(gl.TEXTURE_2D, t);"
                      "gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, 1, 2, 0, gl.RGBA, gl.UNSIGNED_BYTE,"
                      "  new Uint8Array([255, 0, 0, 255, 0, 0, 255, 255]));"
                      "gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);"
                      "function at(wrap, t) { gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, wrap);"
                      "  gl.uniform2f('at', 0.5, t); gl.drawArrays(gl.TRIANGLES, 0, 6); return px(0, 0, 1, 1); }"
                      "console.log(at(gl.REPEAT, 1.25), '|', at(gl.MIRRORED_REPEAT, 1.25), '|',"
                      "  at(gl.CLAMP_TO_EDGE, 1.25), '|', gl.getError());"),
            "255 0 0 255 | 0 0 255 255 | 0 0 255 255 | 0");
}

// The box and the switch are separate state: scissor() stores the box, and it takes effect while
// SCISSOR_TEST is enabled. The later checks build on the blue and red pixels left by the first. On
// the 4 x 4 canvas the box (3, 3, 9, 9) comes down to the single pixel (3, 3).
TEST(WebglDraw, ScissorBoxLimitsClearsAndDraws) {
  GlPage page;
  // Rows are read bottom-up: the box (1, 1, 2, 1) covers the second row's middle.
  EXPECT_EQ(page.line("gl.clearColor(0, 0, 1, 1); gl.clear(gl.COLOR_BUFFER_BIT);"
                      "gl.enable(gl.SCISSOR_TEST); gl.scissor(1, 1, 2, 1); gl.clearColor(1, 0, 0, 1);"
                      "gl.clear(gl.COLOR_BUFFER_BIT); console.log(px(0, 1, 4, 1)); console.log(px(0, 0, 4, 1));"),
            "0 0 255 255 255 0 0 255 255 0 0 255 0 0 255 255\n"
            "0 0 255 255 0 0 255 255 0 0 255 255 0 0 255 255");
  // A draw is cut to the box too; a box past the buffer's edge is cut there.
  EXPECT_EQ(page.line("var p = prog(POS_VS, 'void main() { gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0); }');"
                      "attr(p, 'pos', QUAD, 2); gl.scissor(3, 3, 9, 9); gl.drawArrays(gl.TRIANGLES, 0, 6);"
                      "console.log(px(2, 3, 2, 1), px(3, 2, 1, 1));"),
            "0 0 255 255 0 255 0 255 0 0 255 255");
  // A negative size is INVALID_VALUE and keeps the box; with the test off the
  // whole buffer clears.
  EXPECT_EQ(page.line("gl.scissor(0, 0, -1, 1); var e = gl.getError(); gl.disable(gl.SCISSOR_TEST);"
                      "gl.clearColor(0, 0, 0, 1); gl.clear(gl.COLOR_BUFFER_BIT); console.log(e, px(0, 0, 1, 1), px(3, 3, 1, 1));"),
            "1281 0 0 0 255 0 0 0 255");
}

// Covers the two row orders that meet here: readPixels and gl_FragCoord count from the bottom,
// while texture coordinate t = 0 reads the top row of a rendered texture.
TEST(WebglDraw, RenderToTextureThenSampleTheTopRow) {
  GlPage page;
  // In the 2 x 2 target the lower row has gl_FragCoord.y = 0.5 and turns green, the upper has 1.5
  // and turns red. While the framebuffer is bound, px reads the texture, green row first. After
  // binding null, both drawing and reading go to the canvas, and sampling the texture at t = 0.0
  // gives red, the upper row.
  EXPECT_EQ(page.line(
                "const target = gl.createTexture(); gl.bindTexture(gl.TEXTURE_2D, target);"
                "gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, 2, 2, 0, gl.RGBA, gl.UNSIGNED_BYTE, null);"
                "gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);"
                "const fb = gl.createFramebuffer(); gl.bindFramebuffer(gl.FRAMEBUFFER, fb);"
                "gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, target, 0);"
                "const p = prog(POS_VS, 'void main() { gl_FragColor = gl_FragCoord.y > 1.0 ? vec4(1.0, 0.0, 0.0, 1.0)"
                "  : vec4(0.0, 1.0, 0.0, 1.0); }');"
                "attr(p, 'pos', QUAD, 2); gl.drawArrays(gl.TRIANGLES, 0, 6);"
                "console.log(px(0, 0, 2, 2), gl.checkFramebufferStatus(gl.FRAMEBUFFER));"
                "gl.bindFramebuffer(gl.FRAMEBUFFER, null);"
                "const q = prog(POS_VS, 'uniform sampler2D tex; void main() { gl_FragColor = texture2D(tex, vec2(0.25, 0.0)); }');"
                "gl.uniform1i('tex', 0);"
                "attr(q, 'pos', QUAD, 2); gl.drawArrays(gl.TRIANGLES, 0, 6); console.log(px(0, 0, 1, 1), gl.getError());"),
            "0 255 0 255 0 255 0 255 255 0 0 255 255 0 0 255 36053\n255 0 0 255 0");
  // Deleting the bound framebuffer sends clears back to the canvas.
  EXPECT_EQ(page.line("const f2 = gl.createFramebuffer(); gl.bindFramebuffer(gl.FRAMEBUFFER, f2); gl.deleteFramebuffer(f2);"
                      "gl.clearColor(0, 0, 1, 1); gl.clear(gl.COLOR_BUFFER_BIT); console.log(px(0, 0, 1, 1));"),
            "0 0 255 255");
}

// Failed draws do not throw; they leave 1282, INVALID_OPERATION, for getError. Two failures in a
// row leave a single code, and reading it resets the state to 0.
TEST(WebglDraw, FailedDrawsRecordOneError) {
  GlPage page;
  struct Case {
    std::string_view script, want;
  };
  // The cases run on one page and depend on their order. The first needs a context with no program
  // in use, and the fourth runs with the valid program of the third: there a negative or zero
  // count has nothing to draw, which is no error. Each script ends by reading getError, so no code
  // leaks into the next case. The endless loop must come back as a failed draw and not hang the
  // test.
  const Case cases[] = {
      {"gl.drawArrays(gl.TRIANGLES, 0, 3); gl.drawArrays(gl.TRIANGLES, 0, 3); console.log(gl.getError(), gl.getError());",
       "1282 0"},
      {"gl.useProgram(999); gl.drawArrays(gl.TRIANGLES, 0, 3); console.log(gl.getError());", "1282"},
      {"var p = prog(POS_VS, 'void main() { gl_FragColor = vec4(1.0); }'); attr(p, 'pos', QUAD, 2);"
       "gl.drawArrays(gl.POINTS, 0, 3); console.log(gl.getError());",
       "1282"},
      {"gl.drawArrays(gl.TRIANGLES, 0, -5); gl.drawArrays(gl.TRIANGLE_FAN, -3, 0); console.log(gl.getError());", "0"},
      {"var w = prog(POS_VS, 'void main() { while (1 > 0) { } }'); attr(w, 'pos', QUAD, 2);"
       "gl.drawArrays(gl.TRIANGLES, 0, 6); console.log(gl.getError());",
       "1282"},
      {"var d = prog(POS_VS, 'void main() { discard; }'); attr(d, 'pos', QUAD, 2); gl.drawArrays(gl.TRIANGLES, 0, 6);"
       "console.log(gl.getError());",
       "1282"},
      {"var v = prog('void main() { }', 'void main() { gl_FragColor = vec4(1.0); }'); gl.drawArrays(gl.TRIANGLES, 0, 3);"
       "console.log(gl.getError());",
       "1282"},
      {"gl.drawArrays(gl.TRIANGLES, 0, 2147483647); console.log(gl.getError());", "1282"},
  };
  for (const Case& c : cases) EXPECT_EQ(page.line(std::string(c.script)), c.want) << c.script;
}

TEST(WebglDraw, StripsFansAndElements) {
  GlPage page;
  // Four corners in strip order: bottom left, bottom right, top left, top right. The strip makes
  // two triangles of them, which together cover the canvas, so both opposite corners read red
  // below.
  page.run("var p = prog(POS_VS, 'precision mediump float; uniform vec4 colour; void main() { gl_FragColor = colour; }');"
           "attr(p, 'pos', [-1, -1, 1, -1, -1, 1, 1, 1], 2);");
  EXPECT_EQ(page.line("gl.uniform4f('colour', 1, 0, 0, 1); gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);"
                      "console.log(px(0, 0, 1, 1), px(3, 3, 1, 1));"),
            "255 0 0 255 255 0 0 255");
  // The clear removes the red so that pixels not drawn show up. Indices 0, 1, 3 pick bottom left,
  // bottom right and top right: pixel (3, 0) lies inside that triangle and (0, 3) outside. The
  // element buffer stays bound for the next check, where its bytes 0 0 1 0 3 0 are read from
  // offset 4.
  EXPECT_EQ(page.line("gl.clear(gl.COLOR_BUFFER_BIT); gl.uniform4f('colour', 0, 1, 0, 1);"
                      "const e = gl.createBuffer(); gl.bindBuffer(gl.ELEMENT_ARRAY_BUFFER, e);"
                      "gl.bufferData(gl.ELEMENT_ARRAY_BUFFER, new Uint16Array([0, 1, 3]), gl.STATIC_DRAW);"
                      "gl.drawElements(gl.TRIANGLES, 3, gl.UNSIGNED_SHORT, 0);"
                      "console.log(px(3, 0, 1, 1), px(0, 3, 1, 1), gl.getError());"),
            "0 255 0 255 0 0 0 0 0");
  // An index past the end reads as vertex 0; a missing element buffer shades vertex 0.
  EXPECT_EQ(page.line("gl.clear(gl.COLOR_BUFFER_BIT); gl.drawElements(gl.TRIANGLES, 3, gl.UNSIGNED_BYTE, 4);"
                      "gl.bindBuffer(gl.ELEMENT_ARRAY_BUFFER, null); gl.drawElements(gl.TRIANGLES, 3, gl.UNSIGNED_INT, 0);"
                      "console.log(px(0, 0, 4, 1), gl.getError());"),
            "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0");
}

TEST(WebglDraw, FragCoordAndPerspective) {
  GlPage page;
  // gl_FragCoord gives pixel centres: 0.5 / 4 is 0.125, stored as 32, and 3.5 / 4 is 0.875, stored
  // as 223.
  EXPECT_EQ(page.line("var p = prog(POS_VS, 'void main() { gl_FragColor = vec4(gl_FragCoord.x / 4.0, gl_FragCoord.y / 4.0, 0.0, 1.0); }');"
                      "attr(p, 'pos', QUAD, 2); gl.drawArrays(gl.TRIANGLES, 0, 6); console.log(px(0, 0, 1, 1), px(3, 3, 1, 1));"),
            "32 32 0 255 223 223 0 255");
  // w = 0 is treated as 1.
  EXPECT_EQ(page.line("gl.clear(gl.COLOR_BUFFER_BIT);"
                      "var q = prog('attribute vec2 pos; void main() { gl_Position = vec4(pos, 0.0, 0.0); }',"
                      "  'void main() { gl_FragColor = vec4(1.0); }');"
                      "attr(q, 'pos', QUAD, 2); gl.drawArrays(gl.TRIANGLES, 0, 6); console.log(px(1, 2, 1, 1));"),
            "255 255 255 255");
}

}  // namespace

namespace {

using namespace webgl_test;

// One draw spends a bounded number of evaluator steps in all: past the bound
// it fails like any failed draw, keeping the pixels shaded so far.
TEST(WebglDraw, StepBoundOfOneDraw) {
  GlPage page;
  // The script compiles, links and sets up the attribute but draws nothing; the test runs the two
  // stages itself so that it can choose the step count. The loop adds 0.01 a hundred times, so a
  // finished pixel has k close to 1 and reads 255.
  page.run("var p = prog(POS_VS, 'precision mediump float; void main() { float k = 0.0;"
           "  for (int i = 0; i < 100; i++) { k += 0.01; } gl_FragColor = vec4(k, 0.0, 0.0, 1.0); }');"
           "attr(p, 'pos', QUAD, 2);");
  core_js::gl::GlContext& c = core_js::gl::registry().contexts.begin()->second;
  const core_js::gl::GlProgram& program = c.programs.at(c.current_program);
  // Gathers what the vertex stage needs from the linked program: the attribute names and both
  // shaders.
  const core_js::gl::ProgramSnapshot snap{program.attrib_names, program.vertex, program.fragment};
  // The counter is shared through a pointer and counts down over all calls. Each of the six
  // vertices costs one step here, so 10 leaves 4.
  std::uint64_t steps = 10;
  std::vector<core_js::gl::raster::VertexOut> vertices;
  for (std::uint64_t v = 0; v < 6; ++v) vertices.push_back(*core_js::gl::run_vertex(snap, c, v, &steps));
  EXPECT_EQ(steps, 4u);
  // With nothing left, the vertex stage reports the failure in its result instead of running. The
  // ASSERT comes first because error() may be read on a failed result alone.
  steps = 0;
  const auto spent = core_js::gl::run_vertex(snap, c, 0, &steps);
  ASSERT_FALSE(spent);
  EXPECT_EQ(spent.error(), "draw step budget exceeded");
  // A fresh allowance for the fragment stage: enough for one pixel with its hundred loop rounds,
  // but not for two.
  steps = 1000;
  // Mode 4 is gl.TRIANGLES. rasterize returns a message on failure and an empty result otherwise;
  // its wording differs from that of the vertex stage, which tells a maintainer where the steps
  // ran out.
  const auto failure = core_js::gl::rasterize(c, 4, *snap.fragment, vertices, &steps);
  ASSERT_TRUE(failure);
  EXPECT_EQ(*failure, "shader step budget exceeded (runaway loop?)");
  // The counter stops at 0 and does not wrap below it, which in an unsigned type would hand out a
  // huge new allowance.
  EXPECT_EQ(steps, 0u);
  // The top-left pixel was shaded before the bound was reached.
  EXPECT_EQ(page.line("console.log(px(0, 3, 2, 1));"), "255 0 0 255 0 0 0 0");
}

}  // namespace

namespace {

using namespace webgl_test;

// Edge cases of the pipeline, each read back as the bottom row and getError.
TEST(WebglDraw, PipelineEdgeCases) {
  struct Case {
    std::string_view script, want;
  };
  // Several cases read a second value that keeps the first from passing for nothing: the winding
  // case also checks that the pixel is white, since two empty canvases would compare equal. In the
  // five-vertex case, 5 / 3 gives one whole triangle and the last two vertices are dropped. The 0
  // x 0 framebuffer case draws with gl.POINTS, which raises 1282 on a normal target; the 0 here
  // shows that the empty target ends the draw before the mode is looked at.
  const Case cases[] = {
      // Both windings draw the same pixels.
      {"var p = prog(POS_VS, 'void main() { gl_FragColor = vec4(1.0); }');"
       "attr(p, 'pos', [-1, -1, 1, -1, -1, 1], 2); gl.drawArrays(gl.TRIANGLES, 0, 3); var a = px(0, 0, 4, 4);"
       "gl.clear(gl.COLOR_BUFFER_BIT); attr(p, 'pos', [-1, -1, -1, 1, 1, -1], 2); gl.drawArrays(gl.TRIANGLES, 0, 3);"
       "console.log(a === px(0, 0, 4, 4), px(0, 0, 1, 1), gl.getError());",
       "true 255 255 255 255 0"},
      // Five vertices draw one triangle; a collinear triangle draws nothing.
      {"var p = prog(POS_VS, 'void main() { gl_FragColor = vec4(1.0); }');"
       "attr(p, 'pos', [-1, -1, 1, -1, -1, 1, 1, 1, 0, 0], 2); gl.drawArrays(gl.TRIANGLES, 0, 5);"
       "console.log(px(3, 3, 1, 1), px(0, 0, 1, 1), gl.getError());",
       "0 0 0 0 255 255 255 255 0"},
      {"var p = prog(POS_VS, 'void main() { gl_FragColor = vec4(1.0); }');"
       "attr(p, 'pos', [-1, -1, 0, 0, 1, 1], 2); gl.drawArrays(gl.TRIANGLES, 0, 3);"
       "console.log(px(0, 0, 4, 1), gl.getError());",
       "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"},
      // A varying no vertex wrote fails the draw.
      {"var p = prog(POS_VS, 'precision mediump float; varying vec4 v; void main() { gl_FragColor = v; }');"
       "attr(p, 'pos', QUAD, 2); gl.drawArrays(gl.TRIANGLES, 0, 6); console.log(px(0, 0, 1, 1), gl.getError());",
       "0 0 0 0 1282"},
      // A disabled attribute is no input, whatever vertexAttrib4f was given.
      {"var p = prog('attribute vec2 pos; attribute vec4 col; void main() { gl_Position = vec4(pos, col.x, 1.0); }',"
       "  'void main() { gl_FragColor = vec4(1.0); }');"
       "attr(p, 'pos', QUAD, 2); gl.vertexAttrib4f(1, 0, 0, 0, 1); gl.drawArrays(gl.TRIANGLES, 0, 6);"
       "console.log(gl.getError());",
       "1282"},
      // With BLEND on, an opaque source simply replaces the destination.
      {"var p = prog(POS_VS, 'void main() { gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0); }'); attr(p, 'pos', QUAD, 2);"
       "gl.clearColor(1, 0, 0, 1); gl.clear(gl.COLOR_BUFFER_BIT); gl.enable(gl.BLEND); gl.drawArrays(gl.TRIANGLES, 0, 6);"
       "console.log(px(0, 0, 1, 1));",
       "0 255 0 255"},
      // A bound framebuffer whose texture is 0 x 0 takes nothing, without error.
      {"var p = prog(POS_VS, 'void main() { gl_FragColor = vec4(1.0); }'); attr(p, 'pos', QUAD, 2);"
       "var t = gl.createTexture(); var f = gl.createFramebuffer(); gl.bindFramebuffer(gl.FRAMEBUFFER, f);"
       "gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, t, 0);"
       "gl.drawArrays(gl.POINTS, 0, 3); gl.bindFramebuffer(gl.FRAMEBUFFER, null);"
       "console.log(px(0, 0, 1, 1), gl.getError());",
       "0 0 0 0 0"},
      // gl_FragCoord.y is H - 0.5 on the top row.
      {"var p = prog(POS_VS, 'void main() { gl_FragColor = vec4(gl_FragCoord.y == 3.5 ? 1.0 : 0.0); }');"
       "attr(p, 'pos', QUAD, 2); gl.drawArrays(gl.TRIANGLES, 0, 6); console.log(px(0, 3, 1, 1), px(0, 2, 1, 1));",
       "255 255 255 255 0 0 0 0"},
  };
  // Unlike the failed-draw cases, each of these gets a new page, because they leave blending,
  // clear colours and programs behind that would change the pixels of the next. The script is
  // added to the message so that a failure names its case.
  for (const Case& c : cases) {
    GlPage page;
    EXPECT_EQ(page.line(std::string(c.script)), c.want) << c.script;
  }
}

}  // namespace
