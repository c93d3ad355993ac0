// Canvas pixels: the immediate replay, getImageData windows, ImageData sizes,
// drawImage sources, gradients and the exported image.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <utility>

#include <unistd.h>

#include "canvas_test_util.h"
#include "core_js/webio/text_codec.h"

namespace {

using namespace canvas_test;

// Each attribute is settled on its own. A missing or unparsable value gives the default of 300 or
// 150, a parsed one loses its fraction and is then held between 1 and 4096.
TEST(CanvasRaster, SizeFromTheAttributes) {
  struct Case {
    const char* attributes;
    std::uint32_t width, height;
  };
  // One trailing px is accepted, and so are surrounding spaces and an exponent: 2e1 is 20. A
  // second px makes the whole value unparsable, so 10pxpx falls back to 150 rather than reading as
  // 10. NaN is the odd case: it parses as a number and comes out as 0, below the floor of 1 that 0
  // and -5 are raised to, while inf is held at 4096.
  const Case CASES[] = {
      {"", 300, 150},
      {"width=20px height=' 7 '", 20, 7},
      {"width=0 height=-5", 1, 1},
      {"width=99999 height=4096.9", 4096, 4096},
      {"width=12.7 height=2e1", 12, 20},
      {"width=abc height=10pxpx", 300, 150},
      {"width=NaN height=inf", 0, 4096},
  };
  for (const Case& c : CASES) {
    CanvasPage page(std::string("<canvas id=c ") + c.attributes + "></canvas>");
    const auto [width, height] = vm::canvas_raster_size(*page.session.doc.borrow(), page.id("c"));
    EXPECT_EQ(width, c.width) << c.attributes;
    EXPECT_EQ(height, c.height) << c.attributes;
  }
  // With no drawing recorded the raster still has its full size, and every one of its 20 * 7 * 4 =
  // 560 bytes is zero, which is transparent black.
  CanvasPage page("<canvas id=c width=20px height=' 7 '></canvas>");
  const vm::CanvasRaster raster = vm::rasterize_canvas_now(page.session.doc, page.id("c"), 4);
  EXPECT_EQ(raster.width, 20u);
  EXPECT_EQ(raster.height, 7u);
  EXPECT_EQ(*raster.pixels, std::vector<std::uint8_t>(20 * 7 * 4, 0));
}

// A window may lie partly or wholly outside the canvas; the pixels outside read as transparent
// black, and the window keeps the size that was asked for.
TEST(CanvasRaster, GetImageDataWindows) {
  CanvasPage page("<canvas id=c width=10 height=4></canvas>");
  page.run("ctx.fillStyle = 'rgb(255, 0, 0)'; ctx.fillRect(0, 0, 10, 4);"
           "function px(d) { return Array.from(d.data).join(' '); }");
  // Taken after the fill, so the final check covers only the reads.
  const auto epoch = vm::paint_epoch();
  // The canvas is solid red, so zeros mark what lies outside. The window at -1, -1 overlaps it
  // only in its last pixel, and the one at x 8 has columns 8 and 9 inside, 10 and 11 outside.
  // Fractions are cut off: 0.9, 3.9, 1.9, 1.2 reads one pixel at 0, 3. NaN and 'x' count as 0, and
  // 1e300 is simply outside. A negative width gives width 0 and no data, unlike createImageData,
  // which takes the magnitude. A receiver that is not a context still yields a transparent image
  // instead of an error.
  EXPECT_EQ(page.lines("let d = ctx.getImageData(0, 0, 2, 2); console.log(d.width, d.height, d.colorSpace, px(d));"
                       "d = ctx.getImageData(-1, -1, 2, 2); console.log(px(d));"
                       "d = ctx.getImageData(8, 0, 4, 1); console.log(px(d));"
                       "d = ctx.getImageData(0, 0, -5, 5); console.log(d.width, d.height, d.data.length);"
                       "d = ctx.getImageData(0.9, 3.9, 1.9, 1.2); console.log(d.width, d.height, px(d));"
                       "d = ctx.getImageData(1e300, -1e300, 1, 1); console.log(px(d));"
                       "d = ctx.getImageData(NaN, 'x', 1, 1); console.log(px(d));"
                       "d = ctx.getImageData(); console.log(d.width, d.height);"
                       "console.log(Object.prototype.toString.call(d.data));"
                       "d = ctx.getImageData.call({}, 0, 0, 1, 1); console.log(px(d));"),
            (Texts{"2 2 srgb 255 0 0 255 255 0 0 255 255 0 0 255 255 0 0 255",
                   "0 0 0 0 0 0 0 0 0 0 0 0 255 0 0 255",
                   "255 0 0 255 255 0 0 255 0 0 0 0 0 0 0 0",
                   "0 5 0",
                   "1 1 255 0 0 255",
                   "0 0 0 0",
                   "255 0 0 255",
                   "0 0",
                   "[object Uint8ClampedArray]",
                   "0 0 0 0"}));
  // Reading pixels replays the recorded operations but must not count as painting, or each read
  // would look like a change to the page.
  EXPECT_EQ(vm::paint_epoch(), epoch);
}

// Sizes go through the same number conversion as other arguments: -3 becomes 3, 2.9 becomes 2, '3'
// becomes 3, and NaN, Infinity or a missing argument becomes 0.
TEST(CanvasRaster, ImageDataSizes) {
  CanvasPage page;
  // An ImageData argument lends only its size, so the copy starts at 0 although the source holds
  // 9. With four arguments the last two are the size. The oversized calls must be caught before
  // the byte count is computed in a fixed width: 2**62 times 8 is 2**65, which wraps to 0 in 64
  // bits and would pass for a tiny image. 16385 by 4097 is 67129345 pixels, a little over 2**26,
  // so large sizes without any wrapping are refused too.
  EXPECT_EQ(page.lines("let d = ctx.createImageData(-3, 2); console.log(d.width, d.height, d.data.length);"
                       "d.data[0] = 9; const e = ctx.createImageData(d); console.log(e.width, e.height, e.data[0]);"
                       "d = ctx.createImageData(1, 1, 4, 5); console.log(d.width, d.height);"
                       "d = ctx.createImageData(NaN, Infinity); console.log(d.width, d.height);"
                       "d = ctx.createImageData(2.9, '3'); console.log(d.width, d.height);"
                       "d = ctx.createImageData(); console.log(d.width, d.height);"
                       "for (const f of [() => ctx.createImageData(1e10, 1e10), () => ctx.createImageData(2**62, 8),"
                       "    () => ctx.getImageData(0, 0, 16385, 4097), () => ctx.createImageData(2**64, 2**64)])"
                       "  try { f(); console.log('no error'); } catch (err) { console.log(err.name, err.message); }"),
            (Texts{"3 2 24", "3 2 0", "4 5", "0 0", "2 3", "0 0",
                   "RangeError ImageData: size too large", "RangeError ImageData: size too large",
                   "RangeError ImageData: size too large", "RangeError ImageData: size too large"}));
}

// The operation names its source by node index, followed by the source rectangle and then the
// destination rectangle; a dash stands for a width or height that was not given.
TEST(CanvasRaster, DrawImageRecordsBySourceAndArgumentCount) {
  CanvasPage page("<canvas id=c></canvas><canvas id=d></canvas><img id=i>");
  const std::string d = std::to_string(page.id("d").index), i = std::to_string(page.id("i").index);
  // The number of arguments after the image picks the form: eight give source and destination
  // rectangles, four give a destination with a size, and any other count uses just the first two
  // as a position, with 0 for a missing one. So three or six numbers both end up as 1 2 without a
  // size. A 2D context is accepted as a source and stands for its canvas.
  page.run("const img = document.getElementById('i'), other = document.getElementById('d').getContext('2d');"
           "ctx.drawImage(img); ctx.drawImage(img, 1, 2, 3, 4); ctx.drawImage(img, 1, 2, 3);"
           "ctx.drawImage(img, 1); ctx.drawImage(other, 1, 2, 3, 4, 5, 6, 7, 8); ctx.drawImage(img, 1, 2, 3, 4, 5, 6);"
           "ctx.drawImage(ctx.createImageData(1, 1), 0, 0); ctx.drawImage(null);");
  // Eight calls leave six operations, because an ImageData and null are not drawable sources and
  // record nothing.
  EXPECT_EQ(page.ops(), (Texts{"DrawNode " + i + " 0 0 - - 0 0 - -", "DrawNode " + i + " 0 0 - - 1 2 3 4",
                               "DrawNode " + i + " 0 0 - - 1 2 - -", "DrawNode " + i + " 0 0 - - 1 0 - -",
                               "DrawNode " + d + " 1 2 3 4 5 6 7 8", "DrawNode " + i + " 0 0 - - 1 2 - -"}));
}

// A stand-in for the WebCodecs frame source: objects with a __frame slot are 2 x 1 frames.
std::optional<vm::VideoFramePixels> test_frame(const Value& v) {
  // An empty result means the value is not a frame, so the plain object in the test below draws
  // nothing.
  if (!v.is_object() || !vm::obj_get(v, "__frame")) return std::nullopt;
  // Two pixels of four bytes each, in red, green, blue, alpha order; the length has to match width
  // * height * 4.
  return vm::VideoFramePixels{2, 1, {1, 2, 3, 255, 4, 5, 6, 255}};
}

TEST(CanvasRaster, DrawImageAsksTheFrameSourceFirst) {
  CanvasPage page;
  // The hook is shared by the whole process, so the earlier one is kept and put back after the
  // script, before any check runs.
  auto* const installed = std::exchange(vm::canvas_source_hooks().video_frame_rgba, &test_frame);
  page.run("ctx.drawImage({__frame: 1}, 10, 20); ctx.drawImage({}, 1, 2);");
  vm::canvas_source_hooks().video_frame_rgba = installed;
  EXPECT_EQ(page.ops(), (Texts{"DrawRgba 2x1 0 0 - - 10 20 - -"}));
  // The text form of the operation shows only the size 2x1, so the recorded bytes are compared
  // here. std::get also requires that the first operation is a DrawImage.
  const auto& op = std::get<canvas::DrawImage>(vm::canvas_registries().CANVAS_OPS[page.id("c")][0]);
  EXPECT_EQ(*op.pixels, (std::vector<std::uint8_t>{1, 2, 3, 255, 4, 5, 6, 255}));
}

TEST(CanvasRaster, CanvasesDrawnIntoCanvasesAndTheNestingBudget) {
  CanvasPage page("<canvas id=c width=4 height=1></canvas><canvas id=d width=2 height=1></canvas>");
  // The second canvas is two lime pixels placed at x 2, so pixels 0 and 1 of the target stay clear
  // and 2 and 3 become lime. This needs the replay of one canvas to replay the other one first.
  EXPECT_EQ(page.lines("const other = document.getElementById('d').getContext('2d');"
                       "other.fillStyle = 'lime'; other.fillRect(0, 0, 2, 1);"
                       "ctx.drawImage(other, 2, 0);"
                       "console.log(Array.from(ctx.getImageData(0, 0, 4, 1).data).join(' '));"),
            (Texts{"0 0 0 0 0 0 0 0 0 255 0 255 0 255 0 255"}));
  // A canvas drawing itself shifted one pixel right at each level: the budget
  // of four nested replays leaves the last pixel uncovered.
  CanvasPage self("<canvas id=c width=6 height=1></canvas>");
  // The outer replay paints pixel 0 itself, and the nested replay at depth n adds pixel n. Depths
  // 1 to 4 therefore reach pixel 4, and pixel 5 keeps alpha 0. Only every fourth byte, the alpha,
  // is printed. Without the budget this drawing would recurse forever.
  EXPECT_EQ(self.lines("ctx.fillStyle = 'blue'; ctx.fillRect(0, 0, 1, 1); ctx.drawImage(ctx, 1, 0);"
                       "console.log(Array.from(ctx.getImageData(0, 0, 6, 1).data).filter((v, i) => i % 4 == 3)"
                       "  .join(' '));"),
            (Texts{"255 255 255 255 255 0"}));
}

// The pixel values are those headless Chromium reads back for the same script.
TEST(CanvasRaster, GradientsAndPatternsPaint) {
  CanvasPage page("<canvas id=c width=4 height=4></canvas><canvas id=d width=2 height=1></canvas>");
  // Colours are taken at pixel centres. The first centre is 0.5 of 4, an offset of 0.125, so red
  // is 255 * 0.875 = 223 and blue 255 * 0.125 = 32; the second, at 0.375, gives 159 and 96. The
  // rejected stops must leave the gradient untouched, otherwise this ramp would change. In the
  // pattern the tile is 2 by 1 and repeats along x only, so row 0 alternates lime and clear while
  // row 1 stays empty.
  EXPECT_EQ(page.lines("function px(x, y, w) { return Array.from(ctx.getImageData(x, y, w, 1).data).join(','); }"
                       "const g = ctx.createLinearGradient(0, 0, 4, 0); g.addColorStop(0, 'red');"
                       "g.addColorStop(1, 'blue');"
                       "for (const f of [() => g.addColorStop(2, 'red'), () => g.addColorStop(0.5, 'nope'),"
                       "    () => g.addColorStop(NaN, 'red'), () => ctx.createLinearGradient(0, 0, 1),"
                       "    () => ctx.createRadialGradient(0, 0, -1, 0, 0, 1), () => ctx.createPattern(ctx, 'twice')])"
                       "  try { f(); console.log('no error'); } catch (e) { console.log(e.name); }"
                       "ctx.fillStyle = g; ctx.fillRect(0, 0, 4, 4); console.log(px(0, 0, 4));"
                       "console.log(ctx.fillStyle === g, Object.prototype.toString.call(g));"
                       // A pattern of another canvas: lime then transparent, repeated along x only.
                       "const other = document.getElementById('d').getContext('2d');"
                       "other.fillStyle = 'lime'; other.fillRect(0, 0, 1, 1);"
                       "ctx.clearRect(0, 0, 4, 4); ctx.fillStyle = ctx.createPattern(other, 'repeat-x');"
                       "ctx.fillRect(0, 0, 4, 4); console.log(px(0, 0, 4)); console.log(px(0, 1, 1));"),
            (Texts{"IndexSizeError", "SyntaxError", "TypeError", "TypeError", "IndexSizeError", "SyntaxError",
                   "223,0,32,255,159,0,96,255,96,0,159,255,32,0,223,255", "true [object CanvasGradient]",
                   "0,255,0,255,0,0,0,0,0,255,0,255,0,0,0,0", "0,0,0,0"}));
}

TEST(CanvasRaster, PutImageDataThenGetImageDataReadsItBack) {
  CanvasPage page("<canvas id=c width=4 height=4></canvas>");
  // The translation and the alpha of 0.1 are set to show that putImageData ignores both: the bytes
  // land at 1, 1 unchanged. They replace the red instead of blending with it, so the zero second
  // row clears it. The pixel 1,2,3,4 must come back exactly, which a round trip through
  // premultiplied colour at alpha 4 would not allow. In the second call the dirty rectangle starts
  // at column 1, so in row 0 pixels 0 and 2 stay red.
  EXPECT_EQ(page.lines("ctx.fillStyle = 'red'; ctx.fillRect(0, 0, 4, 4); ctx.translate(1, 1); ctx.globalAlpha = 0.1;"
                       "const d = ctx.createImageData(2, 2); d.data.set([10, 20, 30, 255, 1, 2, 3, 4], 0);"
                       "ctx.putImageData(d, 1, 1);"
                       "console.log(Array.from(ctx.getImageData(1, 1, 2, 2).data).join(','));"
                       // Only the dirty rectangle (the second column) is written.
                       "d.data.fill(200); ctx.putImageData(d, 0, 0, 1, 0, 1, 2);"
                       "console.log(Array.from(ctx.getImageData(0, 0, 3, 1).data).join(','));"
                       "try { ctx.putImageData({}, 0, 0); } catch (e) { console.log(e.name); }"
                       "try { ctx.putImageData(d, NaN, 0); } catch (e) { console.log(e.name); }"),
            (Texts{"10,20,30,255,1,2,3,4,0,0,0,0,0,0,0,0", "255,0,0,255,200,200,200,200,255,0,0,255", "TypeError",
                   "TypeError"}));
}

// fill, stroke and clip with a Path2D draw its path under the transform in
// force and leave the context's current path as it was (pixels as Chromium
// draws them, read well inside or outside the edges).
TEST(CanvasRaster, Path2DFillsStrokesAndClips) {
  struct Case {
    const char* script;
    const char* points;  // "x y" pairs read back
    Texts pixels;
  };
  // Point 10 10 lies inside both squares of the ring. Under evenodd two crossings make a hole,
  // while the default rule sees both squares wound the same way, a winding of 2, and fills it. In
  // the third case the current path was built before the translation and stays at 0 to 4, whereas
  // the Path2D moves to 10 to 14. The stroke of width 4 around y 10 covers 8 to 12. The arc runs
  // to 7, past a full turn of about 6.28, so the clip is a whole circle; the last fill has an
  // empty current path and adds no lime.
  const Case CASES[] = {
      {"const ring = new Path2D('M2 2 H18 V18 H2 Z M6 6 H14 V14 H6 Z'); ctx.fillStyle = 'red';"
       "ctx.fill(ring, 'evenodd');",
       "10 10 4 4 1 1", {"0 0 0 0", "255 0 0 255", "0 0 0 0"}},
      {"const ring = new Path2D('M2 2 H18 V18 H2 Z M6 6 H14 V14 H6 Z'); ctx.fillStyle = 'red'; ctx.fill(ring);",
       "10 10 4 4", {"255 0 0 255", "255 0 0 255"}},
      {"ctx.fillStyle = 'red'; ctx.rect(0, 0, 4, 4); const p = new Path2D(); p.rect(0, 0, 4, 4);"
       "ctx.translate(10, 10); ctx.fill(p); ctx.fillStyle = 'lime'; ctx.fill();",
       "2 2 12 12 7 7", {"0 255 0 255", "255 0 0 255", "0 0 0 0"}},
      {"const line = new Path2D(); line.moveTo(0, 10); line.lineTo(20, 10); ctx.lineWidth = 4;"
       "ctx.strokeStyle = 'blue'; ctx.stroke(line);",
       "10 9 10 13", {"0 0 255 255", "0 0 0 0"}},
      {"const p = new Path2D(); p.arc(10, 10, 5, 0, 7); ctx.clip(p); ctx.fillStyle = 'red'; ctx.fillRect(0, 0, 20, 20);"
       "ctx.fillStyle = 'lime'; ctx.fill();",
       "10 10 1 1", {"255 0 0 255", "0 0 0 0"}},
  };
  // Each case gets a new page, so no transform, clip or path carries over and the scripts can
  // reuse names such as ring and p.
  for (const Case& c : CASES) {
    CanvasPage page("<canvas id=c width=20 height=20></canvas>");
    page.run(c.script);
    EXPECT_EQ(page.lines(std::string("const at = '") + c.points + "'.split(' ').map(Number);"
                         "for (let i = 0; i < at.length; i += 2)"
                         "  console.log(Array.from(ctx.getImageData(at[i], at[i + 1], 1, 1).data).join(' '));"),
              c.pixels)
        << c.script;
  }
}

// Covers the origin rule for all three ways of reading a canvas: getImageData, toDataURL and
// toBlob. Once tainted, each of them throws a SecurityError with code 18, and toBlob does so at
// the call rather than through its callback.
TEST(CanvasExport, PicturesOfOtherOriginsTaintTheCanvas) {
  CanvasPage page("<canvas id=c width=2 height=2></canvas><canvas id=d width=2 height=2></canvas>"
                  "<canvas id=e width=2 height=2></canvas><img id=far src='https://b.test/x.png'>"
                  "<img id=near src='/x.png'><img id=inline src='data:image/png;base64,AAAA'><img id=none>");
  // The page address decides what counts as another origin: /x.png resolves to a.test and matches,
  // b.test does not. It has to be set before the script draws.
  vm::set_document_url("https://a.test/page.html");
  // A same-origin picture, a data URL and an image without a source leave the canvas readable.
  // Creating a pattern from the far picture does not taint anything yet; assigning it as fillStyle
  // does, even though nothing is filled with it here.
  EXPECT_EQ(page.lines("const $ = id => document.getElementById(id);"
                       "function read(canvas) {"
                       "  const out = [];"
                       "  for (const f of [() => canvas.getContext('2d').getImageData(0, 0, 1, 1),"
                       "      () => canvas.toDataURL(), () => canvas.toBlob(() => {})])"
                       "    try { f(); out.push('ok'); } catch (e) { out.push(e.name + ' ' + e.code); }"
                       "  return out.join(', ');"
                       "}"
                       "ctx.drawImage($('near'), 0, 0); ctx.drawImage($('inline'), 0, 0); ctx.drawImage($('none'), 0, 0);"
                       "console.log(read($('c')));"
                       "ctx.drawImage($('far'), 0, 0); console.log(read($('c')));"
                       // A tainted canvas drawn on another taints it; so does a pattern of a far picture.
                       "$('d').getContext('2d').drawImage($('c'), 0, 0); console.log(read($('d')));"
                       "const e = $('e').getContext('2d'); const p = e.createPattern($('far'), 'repeat');"
                       "console.log(read($('e'))); e.fillStyle = p; console.log(read($('e')));"),
            (Texts{"ok, ok, ok", "SecurityError 18, SecurityError 18, SecurityError 18",
                   "SecurityError 18, SecurityError 18, SecurityError 18", "ok, ok, ok",
                   "SecurityError 18, SecurityError 18, SecurityError 18"}));
  // The address is set outside the page object, so it is put back by hand for the tests that
  // follow.
  vm::set_document_url("about:blank");
}

// Runs a shell command on the bytes written to a temporary file and returns its output.
std::string decode_with(const std::string& command, const std::vector<std::uint8_t>& bytes, const char* suffix) {
  // The process id keeps test processes running side by side from writing over each other's file.
  const auto path = std::filesystem::temp_directory_path() /
                    ("canvas_export_" + std::to_string(::getpid()) + suffix);
  // The stream is a temporary that closes at the end of this statement, so the bytes are on disk
  // before the command opens the file.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  std::string out;
  // The error output is dropped. If the tool cannot run, the result is an empty string, and
  // callers have to check for a header before they index into it.
  if (FILE* pipe = ::popen((command + " " + path.string() + " 2>/dev/null").c_str(), "r")) {
    char buffer[4096];
    // Appending by count keeps zero bytes, which raw pixel data is full of.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    ::pclose(pipe);
  }
  std::filesystem::remove(path);
  return out;
}

// Takes what follows the first comma. Without a comma, npos + 1 wraps to 0 and the whole text is
// decoded; text that is not valid base64 gives an empty vector.
std::vector<std::uint8_t> data_url_bytes(const std::string& url) {
  return core_js::text_codec::decode_base64(url.substr(url.find(',') + 1)).value_or(std::vector<std::uint8_t>{});
}

TEST(CanvasExport, ToDataUrlEncodesTheCanvasPixels) {
  // The zero width of d matters to the export: it yields the bare data:, although the raster size
  // itself would be raised to 1. The div checks that toDataURL exists on canvas elements only.
  CanvasPage page("<canvas id=c width=3 height=2></canvas><canvas id=d width=0></canvas><div id=v></div>");
  const Texts lines = page.lines(
      "const a = document.getElementById('c');"
      "ctx.fillStyle = 'red'; ctx.fillRect(0, 0, 1, 2); ctx.fillStyle = 'rgba(0, 0, 255, 0.5)'; ctx.fillRect(1, 0, 1, 1);"
      "console.log(a.toDataURL()); console.log(a.toDataURL('image/png') === a.toDataURL());"
      "console.log(a.toDataURL('image/jpeg', 0.9).slice(0, 23), a.toDataURL('IMAGE/WEBP').slice(0, 23),"
      "  a.toDataURL('image/gif').slice(0, 22));"
      "console.log(a.toDataURL('image/jpeg')); console.log(a.toDataURL('image/webp', 1));"
      "console.log(document.getElementById('d').toDataURL(), typeof document.getElementById('v').toDataURL);");
  // The checks below index the lines directly, so a missing one has to stop the test here.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[1], "true");
  // The type is matched without regard to case, and an unsupported one such as image/gif falls
  // back to PNG. The slices of 23 and 22 characters are the lengths of these prefixes.
  EXPECT_EQ(lines[2], "data:image/jpeg;base64, data:image/webp;base64, data:image/png;base64,");
  EXPECT_EQ(lines[5], "data:, undefined");
  // pngtopam reads back the pixels exactly: red, half blue, clear / red, clear, clear.
  const std::string pam = decode_with("pngtopam -alphapam", data_url_bytes(lines[0]), ".png");
  // This must stop the test on failure: with empty output, the size minus 24 below would wrap
  // around.
  ASSERT_NE(pam.find("WIDTH 3\nHEIGHT 2\nDEPTH 4\nMAXVAL 255\n"), std::string::npos) << pam;
  // The header has no fixed length, so the pixels are taken from the end: 3 * 2 * 4 = 24 bytes.
  // Half-transparent blue reads 0 0 255 128, because PNG colour is not premultiplied and 0.5 * 255
  // rounds to 128.
  const std::string pixels = pam.substr(pam.size() - 24);
  EXPECT_EQ(std::vector<std::uint8_t>(pixels.begin(), pixels.end()),
            (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 0, 255, 128, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0, 0, 0, 0, 0,
                                       0, 0}));
  // djpeg and dwebp decode the other two: the JPEG is the picture over black.
  const std::string ppm = decode_with("djpeg -pnm", data_url_bytes(lines[3]), ".jpg");
  ASSERT_NE(ppm.find("3 2\n255\n"), std::string::npos) << ppm.substr(0, 20);
  // Three bytes a pixel here, so the picture is the last 3 * 2 * 3 = 18 bytes. The lossy format
  // allows only loose bounds on the values.
  const auto* rgb = reinterpret_cast<const std::uint8_t*>(ppm.data() + ppm.size() - 18);
  EXPECT_GT(rgb[0], 120);  // red, blurred a little by the chroma subsampling
  EXPECT_LT(rgb[3 * 2], 40);  // the clear pixel is black
  // The output option ends in a lone dash for standard output, and decode_with appends the file
  // path after it.
  const std::string webp = decode_with("dwebp -quiet -pam -o - ", data_url_bytes(lines[4]), ".webp");
  EXPECT_NE(webp.find("WIDTH 3\nHEIGHT 2\nDEPTH 4"), std::string::npos) << webp.substr(0, 40);
}

TEST(CanvasExport, ToBlobHandsTheSameBytesToTheCallback) {
  CanvasPage page("<canvas id=c width=2 height=2></canvas><canvas id=d width=5 height=0></canvas>");
  // The order of the lines is part of the test. Callbacks run after the script, so after comes
  // first. The PNG callback has to await arrayBuffer before it prints and therefore comes last. A
  // canvas of height 0 hands null to its callback, and a callback that is not a function is
  // ignored without a line or an error.
  EXPECT_EQ(page.lines("const a = document.getElementById('c'); ctx.fillRect(0, 0, 1, 1);"
                       "const url = a.toDataURL();"
                       "a.toBlob(async blob => { const bytes = new Uint8Array(await blob.arrayBuffer());"
                       "  let text = ''; for (const b of bytes) text += String.fromCharCode(b);"
                       "  console.log(blob.type, 'data:image/png;base64,' + btoa(text) === url); });"
                       "a.toBlob(blob => console.log(blob.type), 'image/jpeg', 0.5);"
                       "document.getElementById('d').toBlob(blob => console.log(blob)); a.toBlob(5);"
                       "console.log('after');"),
            (Texts{"after", "image/jpeg", "null", "image/png true"}));
}

}  // namespace
