// The WebGL context object and its natives: the object's shape, the registry,
// fixed answers, buffers, attributes, uniforms, shaders, programs and uploads.
#include "webgl_test_util.h"

#include "core_js/gl/texture_sources.h"
#include "core_js/gl/webgl.h"

namespace {

using namespace webgl_test;
namespace gl = core_js::gl;
using gl::glsl::GlVal;

// Returns the first entry of the registry, so a page must have made a context first: begin() of an
// empty map must not be dereferenced. The tests that use it have one context each, which is why
// the first entry is enough.
gl::GlContext& only_context() { return gl::registry().contexts.begin()->second; }

// Pins the order of the object's slots, which scripts can see through Object.keys. The 182 keys
// are 3 instance slots, 83 constants and 96 methods, in that order: k[3] is the first constant,
// k[85] the last, k[86] the first method and k[181] the last. Adding a constant or a method shifts
// these numbers.
TEST(WebglContext, ObjectShape) {
  GlPage page;
  EXPECT_EQ(core_js::webgl::constant_count(), 83u);
  EXPECT_EQ(core_js::webgl::method_count(), 96u);
  // Object.keys leaves out the "__class__" slot.
  EXPECT_EQ(page.line("const k = Object.keys(gl); console.log(k.length, k.slice(0, 4).join(), k[3 + 80], k[3 + 82], k[86], k[181]);"),
            "182 __glid,drawingBufferWidth,drawingBufferHeight,DEPTH_BUFFER_BIT FRAMEBUFFER_COMPLETE MIRRORED_REPEAT viewport "
            "renderbufferStorage");
  EXPECT_EQ(page.line("console.log(gl.__class__, gl.drawingBufferWidth, gl.drawingBufferHeight, gl.TRIANGLES,"
                      "gl.FRAMEBUFFER_COMPLETE, gl.canvas, gl.isEnabled, gl.LUMINANCE_ALPHA, gl.REPEAT);"),
            "WebGLRenderingContext 4 4 4 36053 undefined undefined undefined 10497");
}

TEST(WebglContext, RegistryAndFixedAnswers) {
  GlPage page("<canvas id=c width=0 height=3></canvas><canvas id=d></canvas>");
  // A second getContext call builds a new object around the same __glid, so identity differs while
  // the state is shared. The script reads the width the canvas asked for, 0.
  EXPECT_EQ(page.line("const g2 = canvas.getContext('experimental-webgl'); console.log(g2 === gl, g2.__glid === gl.__glid,"
                      "gl.drawingBufferWidth);"),
            "false true 0");
  // The backing store cannot have a width of 0: it is raised to 1, and the initial viewport takes
  // the raised value, not the 0 that the script reads.
  EXPECT_EQ(only_context().fb.width, 1u);
  EXPECT_EQ(only_context().viewport[2], 1);
  // The later call reads the canvas width anew for its own object, and 'webgl2' leads to the same
  // context. The buffer is not reallocated: its width, checked next, is still the 1 from its
  // creation.
  EXPECT_EQ(page.line("canvas.width = 50; const g3 = canvas.getContext('webgl2');"
                      "console.log(g3.drawingBufferWidth, g3.__glid === gl.__glid);"),
            "50 true");
  EXPECT_EQ(only_context().fb.width, 1u);
  EXPECT_EQ(page.line("console.log(gl.getParameter(gl.VIEWPORT), gl.getParameter(37446), gl.getParameter(gl.VERSION),"
                      "gl.getParameter(gl.MAX_TEXTURE_SIZE), gl.getParameter(gl.MAX_VERTEX_ATTRIBS),"
                      "gl.getExtension('WEBGL_debug_renderer_info'), gl.getSupportedExtensions().length, gl.isContextLost(),"
                      "JSON.stringify(gl.getContextAttributes()), gl.createRenderbuffer(), gl.checkFramebufferStatus(0));"),
            "0 Tolvar Software WebGL WebGL 1.0 (Tolvar software renderer) 4096 16 null 0 false "
            "{\"alpha\":true,\"depth\":true,\"stencil\":false,\"antialias\":false,\"premultipliedAlpha\":true,"
            "\"preserveDrawingBuffer\":false} 1 36053");
  // A method taken onto another object acts on no context.
  EXPECT_EQ(page.line("const o = {f: gl.createBuffer, e: gl.getError, a: gl.getAttribLocation, s: gl.getShaderParameter,"
                      "  l: gl.getShaderInfoLog};"
                      "console.log(o.f(), o.e(), o.a(1, 'x'), o.s(1), JSON.stringify(o.l(1)));"),
            "0 0 -1 false \"\"");
  // Out-of-range arguments show which setters clamp. clearDepth turns 2 into 1.0, while the
  // colour, the viewport's negative numbers and the unknown depth function 9999 are stored as
  // given, so code that reads these fields has to cope with such values.
  page.run("gl.enable(gl.CULL_FACE); gl.enable(gl.SCISSOR_TEST); gl.clearDepth(2); gl.clearColor(2, -1, 0.5, 1);"
           "gl.viewport(-1, 2, -3, 4); gl.depthFunc(9999); gl.enable(gl.BLEND); gl.depthMask(0);");
  const gl::GlContext& c = only_context();
  EXPECT_EQ(c.clear_depth, 1.0f);
  EXPECT_EQ(c.clear_color, (std::array<float, 4>{2, -1, 0.5f, 1}));
  EXPECT_EQ(c.viewport, (std::array<std::int32_t, 4>{-1, 2, -3, 4}));
  EXPECT_EQ(c.depth_func, 9999u);
  EXPECT_TRUE(c.blend);
  EXPECT_FALSE(c.depth_test);
  EXPECT_FALSE(c.depth_mask);
  // The repeated getContext calls still yield one frame, tied to its canvas by node index. The
  // raised width counts here too: 1 x 3 pixels of 4 bytes.
  const auto frames = core_js::webgl_framebuffers();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].node, page.id("c").index);
  EXPECT_EQ(frames[0].rgba.size(), 1u * 3 * 4);
}

TEST(WebglContext, DrawingBufferIsBounded) {
  GlPage page("<canvas id=c width=100000 height=2></canvas>");
  EXPECT_EQ(page.line("console.log(gl.drawingBufferWidth, gl.drawingBufferHeight);"), "100000 2");
  // The script reads the 100000 it asked for, but the colour store is cut to 4096 columns. Height
  // 2 is kept, which makes 4096 * 2 * 4 = 32768 bytes.
  EXPECT_EQ(only_context().fb.width, 4096u);
  EXPECT_EQ(only_context().fb.color.size(), 4096u * 2 * 4);
}

TEST(WebglBuffers, DataAttributesAndUniforms) {
  GlPage page;
  // The order of calls matters. Attribute 3 takes the buffer bound at the time of
  // vertexAttribPointer, so later bindings do not alter it. The two uploads after binding 0 have
  // no buffer to write to, so buffer 1 keeps its 16 zero bytes.
  page.run("const b = gl.createBuffer(); gl.bindBuffer(gl.ARRAY_BUFFER, b); gl.bufferData(gl.ARRAY_BUFFER, 16, 0);"
           "const e = gl.createBuffer(); gl.bindBuffer(gl.ELEMENT_ARRAY_BUFFER, e);"
           "gl.bufferData(gl.ELEMENT_ARRAY_BUFFER, -1, 0);"
           "gl.bindBuffer(0x8892, b); gl.vertexAttribPointer(3, 3, gl.UNSIGNED_BYTE, true, 12, 4);"
           "gl.bindBuffer(gl.ARRAY_BUFFER, e); gl.enableVertexAttribArray(5);"
           "gl.bindBuffer(gl.ARRAY_BUFFER, 0); gl.bufferData(gl.ARRAY_BUFFER, new Uint8Array([1, 2]), 0);"
           "gl.bufferData(gl.ARRAY_BUFFER, 1e12, 0);"
           "gl.uniform1fv('a', new Float32Array([1, 2, 3])); gl.uniform4fv('b', [1, 2, 3, 4, 5]);"
           "gl.uniformMatrix2fv('m2', false, [1, 0, 0, 1]); gl.uniformMatrix3fv('m3', false, [1,2,3,4,5,6,7,8,9]);"
           "gl.uniform2i('i2', 1, 2); gl.uniform1i(null, 3.9); gl.uniform1f(gl.getUniformLocation(0), 'x');"
           "gl.uniform1fv('u8', new Uint8Array([0, 0, 128, 63, 1, 2])); gl.uniform1fv('n', 5);");
  const gl::GlContext& c = only_context();
  EXPECT_EQ(c.buffers.at(1), std::vector<std::uint8_t>(16, 0));
  EXPECT_TRUE(c.buffers.at(2).empty());
  const gl::AttribPointer& p3 = c.attribs.at(3);
  EXPECT_EQ(p3.buffer, 1u);
  EXPECT_EQ(p3.size, 3);
  EXPECT_EQ(p3.type, 5121u);
  EXPECT_EQ(p3.stride, 12);
  EXPECT_EQ(p3.offset, 4);
  EXPECT_TRUE(p3.normalized);
  // Setting a pointer does not enable the array, and enabling index 5 makes an entry without a
  // pointer, whose buffer is 0. Code that walks attribs can meet either half alone.
  EXPECT_FALSE(p3.enabled);
  EXPECT_TRUE(c.attribs.at(5).enabled);
  EXPECT_EQ(c.attribs.at(5).buffer, 0u);
  // Uniforms are kept on the context by name, so a plain string works as a location.
  auto u = [&](const char* name) { return c.uniforms.at(name); };
  // The number of values decides the kind, not the method called: uniform1fv with 3 values makes a
  // vector of 3. Five values fit no vector, so 'b' becomes a Float holding the first.
  EXPECT_EQ(u("a").kind, GlVal::Kind::Vector);
  EXPECT_EQ(u("a").n, 3);
  EXPECT_EQ(u("b").kind, GlVal::Kind::Float);
  EXPECT_EQ(u("b").v[0], 1.0f);
  EXPECT_EQ(u("m2").kind, GlVal::Kind::Vector);
  EXPECT_EQ(u("m2").n, 4);
  EXPECT_EQ(u("m3").kind, GlVal::Kind::Matrix);
  EXPECT_EQ(u("m3").mat()[1], 2.0f);
  EXPECT_EQ(u("i2").v[1], 2.0f);
  // Locations and values go through script conversion: null becomes the name "null" and 3.9 is cut
  // to 3. getUniformLocation(0) got no name, so it yields "undefined", and the string 'x' converts
  // to NaN.
  EXPECT_EQ(u("null").i, 3);
  EXPECT_TRUE(std::isnan(u("undefined").v[0]));
  // A Uint8Array is read as raw bytes, four to a float: 0 0 128 63 is little-endian 0x3F800000, or
  // 1.0, and the trailing 1 and 2 fill no float. The bare number 5 is no array and gives 0.
  EXPECT_EQ(u("u8").v[0], 1.0f);
  EXPECT_EQ(u("n").v[0], 0.0f);
}

TEST(WebglBuffers, ReadAttributes) {
  GlPage page;
  page.run("const b = gl.createBuffer(); gl.bindBuffer(gl.ARRAY_BUFFER, b);"
           "gl.bufferData(gl.ARRAY_BUFFER, new Uint8Array([0, 0, 128, 63, 0, 0, 0, 64, 9, 9]), 0);"
           "gl.vertexAttribPointer(0, 3, gl.FLOAT, false, 0, 0); gl.vertexAttribPointer(1, 1, gl.FLOAT, false, 0, 4);"
           "gl.vertexAttribPointer(2, 2, gl.FLOAT, false, 0, 0); gl.bindBuffer(gl.ARRAY_BUFFER, 77);"
           "gl.vertexAttribPointer(3, 1, gl.FLOAT, false, 0, 0);");
  const gl::GlContext& c = only_context();
  // The buffer holds 1.0, 2.0 and two stray bytes. The third component would need bytes 8 to 11 of
  // 10, so it reads as 0 while the first two keep their values.
  const GlVal v0 = gl::read_attrib(c, c.attribs.at(0), 0);
  EXPECT_EQ(v0.kind, GlVal::Kind::Vector);
  EXPECT_EQ(v0.v, (std::array<float, 4>{1, 2, 0, 0}));
  EXPECT_EQ(gl::read_attrib(c, c.attribs.at(1), 0).kind, GlVal::Kind::Float);
  EXPECT_EQ(gl::read_attrib(c, c.attribs.at(1), 0).v[0], 2.0f);
  // Stride 0 means tightly packed, 8 bytes for two floats, so vertex 1 starts at byte 8 and
  // neither component fits in the buffer.
  EXPECT_EQ(gl::read_attrib(c, c.attribs.at(2), 1).v, (std::array<float, 4>{0, 0, 0, 0}));
  // Buffer 77 was never created. The result is a Vector with n = 1, unlike the Float that size 1
  // gives when the buffer exists.
  const GlVal missing = gl::read_attrib(c, c.attribs.at(3), 0);
  EXPECT_EQ(missing.kind, GlVal::Kind::Vector);
  EXPECT_EQ(missing.n, 1);
  // At 12 bytes a vertex, index 2^62 gives the offset 3 * 2^64, which wraps to 0 in 64 bits.
  // Wrapped arithmetic would return vertex 0's 1 and 2; the zeros show that the index counts as
  // past the end.
  EXPECT_EQ(gl::read_attrib(c, c.attribs.at(0), 1ull << 62).v, (std::array<float, 4>{}));
}

TEST(WebglPrograms, CompileLinkAndLocations) {
  GlPage page;
  // main() does not use b, yet b gets location 1 below: locations follow the order of declaration
  // and unused attributes keep theirs.
  const std::string vs = "attribute vec2 a; attribute vec3 b; void main() { gl_Position = vec4(a, 0.0, 1.0); }";
  EXPECT_EQ(page.line("var v = shader(gl.VERTEX_SHADER, '" + vs + "');"
                      "var f = shader(gl.FRAGMENT_SHADER, 'void main() { gl_FragColor = vec4(1.0) }');"
                      "var p = gl.createProgram(); console.log(gl.getAttribLocation(p, 'a'));"
                      "gl.attachShader(p, v); gl.attachShader(p, f); gl.linkProgram(p);"
                      "console.log(gl.getShaderParameter(v, gl.DELETE_STATUS), gl.getShaderParameter(f, gl.COMPILE_STATUS),"
                      "  gl.getShaderInfoLog(f), gl.getProgramParameter(p, gl.LINK_STATUS));"
                      "const log = gl.getProgramInfoLog(p); console.log(log, log.length);"),
            "-1\ntrue false expected ';', found Some(Punct('}')) false\n"
            "link failed: both a compiled vertex and fragment shader are required 68");
  // Shaders stay attached through a recompile, so compiling and linking again is enough. A
  // successful link also empties the log left by the failed one.
  EXPECT_EQ(page.line("gl.shaderSource(f, 'void main() { gl_FragColor = vec4(1.0); }'); gl.compileShader(f);"
                      "gl.linkProgram(p); console.log(gl.getProgramParameter(p, 0), gl.getAttribLocation(p, 'a'),"
                      "  gl.getAttribLocation(p, 'b'), gl.getAttribLocation(p, 'c'), JSON.stringify(gl.getProgramInfoLog(p)));"),
            "true 0 1 -1 \"\"");
  // A later failed link keeps the earlier attribute names; a broken recompile
  // leaves the linked copy drawable.
  EXPECT_EQ(page.line("gl.shaderSource(v, 'attribute vec2 z; void main() {'); gl.compileShader(v); gl.linkProgram(p);"
                      "console.log(gl.getProgramParameter(p, 0), gl.getAttribLocation(p, 'b'), gl.getShaderInfoLog(v));"),
            "false 1 unterminated block");
  // A shader made with type 0 gets a name but cannot stand in for the vertex shader, so the link
  // fails. Shaders and programs are numbered apart: q is the second program, s0 the third shader.
  EXPECT_EQ(page.line("var s0 = gl.createShader(0); gl.shaderSource(s0, 'void main() {}'); gl.compileShader(s0);"
                      "var q = gl.createProgram(); gl.attachShader(q, s0); gl.attachShader(q, f); gl.linkProgram(q);"
                      "console.log(gl.getProgramParameter(q, 0), q, s0);"),
            "false 2 3");
  EXPECT_EQ(page.line("var v2 = shader(gl.VERTEX_SHADER, 'attribute vec2 pos; void main() { gl_Position = vec4(pos, 0.0, 1.0); }');"
                      "var r = gl.createProgram(); gl.attachShader(r, v2); gl.attachShader(r, f); gl.linkProgram(r);"
                      "gl.useProgram(r); attr(r, 'pos', QUAD, 2);"
                      "gl.shaderSource(v2, 'broken'); gl.compileShader(v2); gl.drawArrays(gl.TRIANGLES, 0, 6);"
                      "console.log(gl.getError(), px(0, 0, 1, 1));"),
            "0 255 255 255 255");
}

TEST(WebglTextures, UploadsAndConversions) {
  GlPage page;
  page.run("var t = gl.createTexture(); gl.bindTexture(gl.TEXTURE_2D, t);");
  // Runs an upload and prints the stored size and bytes of texture 1, the first name created. It
  // prints all the bytes held, so data that is longer than width * height * 4 shows up.
  auto tex = [&](std::string script) {
    page.run(std::move(script));
    const gl::GlTexture& t = only_context().textures.at(1);
    std::string out = std::to_string(t.width) + "x" + std::to_string(t.height) + ":";
    for (std::uint8_t b : t.data) out += " " + std::to_string(b);
    return out;
  };
  EXPECT_EQ(tex("gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, 2, 1, 0, gl.RGBA, gl.UNSIGNED_BYTE, null);"),
            "2x1: 0 0 0 0 0 0 0 0");
  EXPECT_EQ(tex("gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGB, 2, 1, 0, gl.RGB, gl.UNSIGNED_BYTE, null);"),
            "2x1: 0 0 0 255 0 0 0 255");
  // Two RGB pixels need 6 bytes and 4 are given: the leftover byte makes no partial pixel, and the
  // second pixel stays black with alpha 255.
  EXPECT_EQ(tex("gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGB, 2, 1, 0, gl.RGB, 0, new Uint8Array([1, 2, 3, 4]));"),
            "2x1: 1 2 3 255 0 0 0 255");
  EXPECT_EQ(tex("gl.texImage2D(gl.TEXTURE_2D, 0, 6410, 1, 1, 0, 6410, 0, new Uint8Array([7]));"), "1x1: 7 7 7 255");
  EXPECT_EQ(tex("gl.texImage2D(gl.TEXTURE_2D, 0, gl.LUMINANCE, 2, 1, 0, gl.LUMINANCE, 0, new Uint8Array([5]));"),
            "2x1: 5 5 5 255 0 0 0 255");
  // RGBA data is stored as it comes, so six bytes stay six for a 1 x 1 texture. The length of the
  // data is therefore no measure of the pixel count.
  EXPECT_EQ(tex("gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, 1, 1, 0, gl.RGBA, 0, new Uint8Array([1, 2, 3, 4, 5, 6]));"),
            "1x1: 1 2 3 4 5 6");
  EXPECT_EQ(tex("gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, 0, {width: 1, height: 1, data: new Uint8Array([9, 8, 7, 6])});"),
            "1x1: 9 8 7 6");
  // Sizes over the limit leave the earlier upload whole, in the form with explicit sizes as well
  // as the one that takes them from the source object.
  EXPECT_EQ(tex("gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, 5000, 1, 0, gl.RGBA, 0, null);"
                "gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, 0, {width: 1e9, height: 1e9});"),
            "1x1: 9 8 7 6");
  // Target 0 still reaches the bound texture. Unit 1 has nothing bound, so the upload after the
  // switch has nowhere to go and texture 1 keeps its bytes.
  EXPECT_EQ(tex("gl.texParameteri(0, gl.TEXTURE_MIN_FILTER, 7); gl.texParameteri(0, gl.TEXTURE_WRAP_T, 33071);"
                "gl.activeTexture(gl.TEXTURE0 + 1); gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, 1, 1, 0, gl.RGBA, 0, null);"),
            "1x1: 9 8 7 6");
  EXPECT_EQ(only_context().textures.at(1).min_filter, 7u);
  EXPECT_EQ(only_context().textures.at(1).wrap_t, 33071u);
  EXPECT_EQ(only_context().textures.at(1).mag_filter, 9729u);
}

TEST(WebglTextures, CanvasAndImageSources) {
  GlPage page("<canvas id=c width=4 height=4></canvas><canvas id=d width=2 height=1></canvas><img id=i width=3 height=2>");
  page.bind("d", page.node("d"));
  page.bind("img", page.node("i"));
  page.run("const c2 = d.getContext('2d'); c2.fillStyle = 'rgb(0, 0, 255)'; c2.fillRect(0, 0, 1, 1);"
           "var t = gl.createTexture(); gl.bindTexture(gl.TEXTURE_2D, t);"
           "gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, d);");
  const gl::GlTexture& t = only_context().textures.at(1);
  EXPECT_EQ(t.width, 2u);
  EXPECT_EQ(t.height, 1u);
  EXPECT_EQ(t.data, (std::vector<std::uint8_t>{0, 0, 255, 255, 0, 0, 0, 0}));
  // An image never registered gives its own width and height, with zero bytes.
  const std::string size = page.line("gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, img);"
                                     "console.log(img.width | 0, img.height | 0);");
  const gl::GlTexture& from_img = only_context().textures.at(1);
  EXPECT_EQ(std::to_string(from_img.width) + " " + std::to_string(from_img.height), size);
  EXPECT_EQ(from_img.data, std::vector<std::uint8_t>(from_img.width * from_img.height * 4, 0));
  // Registered pixels bring their own size: the texture takes the 1 x 1 source and not the size of
  // the element.
  vm::set_texture_image_source(page.id("i").index, 1, 1, {1, 2, 3, 4});
  page.run("gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, img);");
  EXPECT_EQ(only_context().textures.at(1).data, (std::vector<std::uint8_t>{1, 2, 3, 4}));
  // The registration was made through a free function and not through the page, so it is dropped
  // here to keep it from later tests.
  vm::clear_texture_image_sources();
}

}  // namespace

namespace {

// A new script session starts without the contexts of the page before.
TEST(WebglContext, NewSessionForgetsContexts) {
  {
    webgl_test::GlPage page;
    // Proves that there was a context to forget; without this the checks below could pass for
    // nothing.
    EXPECT_EQ(core_js::gl::registry().contexts.size(), 1u);
  }
  // A plain page on which no script asks for a context, so an entry found in the registry now
  // could only be a leftover.
  host_test::Page next("<canvas id=c></canvas>");
  EXPECT_TRUE(core_js::gl::registry().contexts.empty());
  EXPECT_TRUE(core_js::webgl_framebuffers().empty());
}

}  // namespace
