// The 2D context: getContext, the state list with its defaults and saved
// copies, member reads and writes, the recorded operation list and the paint
// epoch.
#include "canvas_test_util.h"

namespace {

using namespace canvas_test;

TEST(CanvasContext, GetContextGivesAContextForAnyTypeAndElement) {
  CanvasPage page("<canvas id=c></canvas><div id=v></div>");
  // Unknown and missing context types fall back to the 2D context, and a div gets one as well.
  // Only the WebGL names give a different object, and only a receiver that is not an element gives
  // null.
  EXPECT_EQ(page.lines("var c = document.getElementById('c');"
                       "console.log(String(c.getContext('2d')), String(c.getContext('bitmaprenderer')),"
                       "  String(c.getContext()), String(document.getElementById('v').getContext('2d')));"
                       "console.log(c.getContext.call({}, '2d'), c.getContext('webgl'), c.getContext('webgl2'),"
                       "  c.getContext('experimental-webgl'));"),
            (Texts{"[object CanvasRenderingContext2D] [object CanvasRenderingContext2D] "
                   "[object CanvasRenderingContext2D] [object CanvasRenderingContext2D]",
                   "null [object WebGLRenderingContext] [object WebGLRenderingContext] [object WebGLRenderingContext]"}));
  // Two contexts of one canvas share its state.
  EXPECT_EQ(page.lines("var c = document.getElementById('c'); c.getContext('2d').fillStyle = 'blue';"
                       "console.log(c.getContext('2d').fillStyle, c.getContext('2d').canvas === c);"),
            (Texts{"#0000ff true"}));
}

TEST(CanvasContext, FreshStateReadsTheDefaults) {
  CanvasPage page;
  // The type is printed next to the value so that a number held as text, such as '1', would show
  // up.
  EXPECT_EQ(page.lines("for (const k of ['font', 'filter', 'lineCap', 'lineJoin', 'fillStyle', 'strokeStyle',"
                       "  'textAlign', 'direction', 'lineWidth', 'miterLimit', 'shadowBlur', 'globalAlpha',"
                       "  'shadowColor', 'textBaseline', 'shadowOffsetX', 'shadowOffsetY', 'lineDashOffset',"
                       "  'imageSmoothingEnabled', 'globalCompositeOperation', 'wordSpacing', 'letterSpacing',"
                       "  'fontKerning']) console.log(k, typeof ctx[k], ctx[k]);"),
            (Texts{"font string 10px sans-serif", "filter string none", "lineCap string butt",
                   "lineJoin string miter", "fillStyle string #000000", "strokeStyle string #000000",
                   "textAlign string start", "direction string ltr", "lineWidth number 1", "miterLimit number 10",
                   "shadowBlur number 0", "globalAlpha number 1", "shadowColor string rgba(0, 0, 0, 0)",
                   "textBaseline string alphabetic", "shadowOffsetX number 0", "shadowOffsetY number 0",
                   "lineDashOffset number 0", "imageSmoothingEnabled boolean true",
                   "globalCompositeOperation string source-over", "wordSpacing string 0px",
                   "letterSpacing string 0px", "fontKerning string auto"}));
}

// A name is looked up first among the stored state, then among the context's own functions, then
// among a few functions of the object prototype.
TEST(CanvasContext, MemberReadOrderStateThenTableThenPrototypeNatives) {
  CanvasPage page;
  // hasOwnProperty and isPrototypeOf are found, but toString and valueOf read as undefined.
  // Because stored state is looked up first, writing ctx.fillRect = 1 hides the drawing function,
  // and an unknown name such as foo is simply kept.
  EXPECT_EQ(page.lines("console.log(typeof ctx.fillRect, typeof ctx.clip, ctx.clip(), ctx.getLineDash().length,"
                       "  ctx.isPointInPath(1, 1), typeof ctx.hasOwnProperty, ctx.isPrototypeOf(ctx),"
                       "  ctx.toString, ctx.valueOf, ctx.nothing);"
                       "ctx.foo = 5; ctx.fillRect = 1; ctx.wordSpacing = '3px';"
                       "console.log(ctx.foo, ctx.fillRect, ctx.wordSpacing);"),
            (Texts{"function function undefined 0 false function false undefined undefined undefined",
                   "5 1 3px"}));
  // Of everything above only the clip call is recorded; writes to foo, fillRect and wordSpacing
  // change the stored state alone.
  EXPECT_EQ(page.ops(), (Texts{"Clip"}));
}

TEST(CanvasContext, WritesStoreNormalisedColoursAndRecordWhatWasWritten) {
  CanvasPage page;
  const auto epoch = vm::paint_epoch();
  // A colour that parses reads back normalised, so red becomes #ff0000, but fillStyle also keeps
  // text that does not parse and even a number. globalAlpha keeps the type it was given, so '0.5'
  // still reads as a string, and a lineWidth of -3 is not refused.
  EXPECT_EQ(page.lines("ctx.fillStyle = 'red'; console.log(ctx.fillStyle);"
                       "ctx.fillStyle = 'nonsense'; console.log(ctx.fillStyle);"
                       "ctx.strokeStyle = 'rgba(255, 0, 0, 0.5)'; console.log(ctx.strokeStyle);"
                       "ctx.globalAlpha = '0.5'; console.log(typeof ctx.globalAlpha, ctx.globalAlpha);"
                       "ctx.lineWidth = -3; console.log(ctx.lineWidth);"
                       "ctx.fillStyle = 7; console.log(typeof ctx.fillStyle);"
                       "const g = ctx.createLinearGradient(0, 0, 1, 1); ctx.strokeStyle = g;"
                       "console.log(ctx.strokeStyle === g);"
                       "ctx.lineCap = 'square'; ctx.textBaseline = 'top'; ctx.shadowColor = 'red';"
                       "console.log(ctx.lineCap, ctx.textBaseline, ctx.shadowColor);"
                       "ctx.font = 'bold 16px Arial'; ctx.textAlign = 'middle';"),
            (Texts{"#ff0000", "nonsense", "rgba(255, 0, 0, 0.5)", "string 0.5", "-3", "number", "true",
                   "square top #ff0000"}));
  // The list holds the text as written, red rather than #ff0000, and numbers already converted.
  // SetState carries a slot number: 0 for lineCap, 6 for shadowColor, 11 for textBaseline. The
  // font is split into size, family and weight, with bold as 700.
  EXPECT_EQ(page.ops(), (Texts{"FillStyle red", "FillStyle nonsense", "StrokeStyle rgba(255, 0, 0, 0.5)",
                               "GlobalAlpha 0.5", "LineWidth -3", "FillStyle 7", "StrokeStyle linear 0 0 1 1 stops",
                               "SetState 0 square", "SetState 11 top", "SetState 6 red", "Font 16 Arial w700",
                               "TextAlign middle"}));
  // One epoch step per recorded write.
  EXPECT_EQ(vm::paint_epoch(), epoch + 12);
}

// A gradient stays live until it paints: stops added after the style was
// assigned count for the drawings made after them, and a restore brings back
// the saved copy, so the next drawing records the gradient afresh.
TEST(CanvasContext, GradientStopsAddedAfterAssignmentCountAtTheDrawing) {
  CanvasPage page;
  // The assignment records g with one stop, and the first fillRect records it again because blue
  // was added since; the second finds nothing new and records only itself. The stop added after
  // save is recorded before fill and once more after restore. Once fillStyle is green, a further
  // stop on g has no effect.
  page.lines("const g = ctx.createLinearGradient(0, 0, 10, 0); g.addColorStop(0, 'red');"
             "ctx.fillStyle = g; g.addColorStop(1, 'blue'); ctx.fillRect(0, 0, 5, 5); ctx.fillRect(0, 0, 6, 6);"
             "ctx.save(); g.addColorStop(0.5, 'lime'); ctx.fill(); ctx.restore(); ctx.fillRect(0, 0, 7, 7);"
             "const s = ctx.createLinearGradient(0, 0, 0, 10); ctx.strokeStyle = s; s.addColorStop(0, 'black');"
             "ctx.strokeRect(0, 0, 8, 8); ctx.fillStyle = 'green'; g.addColorStop(0.7, 'red'); ctx.fillRect(0, 0, 9, 9);");
  // Stop colours are printed as alpha, blue, green, red, so red is ff0000ff and blue ffff0000.
  // Stops stay in the order they were added: 0.5 follows 1.
  EXPECT_EQ(page.ops(),
            (Texts{"FillStyle linear 0 0 10 0 stops 0:ff0000ff",
                   "FillStyle linear 0 0 10 0 stops 0:ff0000ff 1:ffff0000", "FillRect 0 0 5 5", "FillRect 0 0 6 6",
                   "Save", "FillStyle linear 0 0 10 0 stops 0:ff0000ff 1:ffff0000 0.5:ff00ff00", "Fill",
                   "Restore", "FillStyle linear 0 0 10 0 stops 0:ff0000ff 1:ffff0000 0.5:ff00ff00", "FillRect 0 0 7 7",
                   "StrokeStyle linear 0 0 0 10 stops", "StrokeStyle linear 0 0 0 10 stops 0:ff000000",
                   "StrokeRect 0 0 8 8", "FillStyle green", "FillRect 0 0 9 9"}));
}

TEST(CanvasContext, CheckedMembersIgnoreValuesOutsideTheirSet) {
  CanvasPage page;
  // A refused value leaves the previous one in place: XOR fails because the match is
  // case-sensitive, miterLimit must be above 0, and shadowBlur may not be negative. Numbers that
  // are not finite are ignored, and one bad entry drops a whole dash list. Accepted values are
  // converted, so '2' reads as 2 and 0 as false. An odd dash list reads back doubled, 1,2,3,1,2,3,
  // and the array is a copy, so pushing 9 does not reach the context.
  EXPECT_EQ(page.lines("ctx.lineCap = 'round'; ctx.lineCap = 'bogus'; ctx.lineJoin = 'bevel'; ctx.lineJoin = 1;"
                       "ctx.globalCompositeOperation = 'xor'; ctx.globalCompositeOperation = 'XOR';"
                       "ctx.miterLimit = 0; ctx.miterLimit = 4; ctx.miterLimit = -1; ctx.shadowBlur = -2;"
                       "ctx.shadowBlur = 3; ctx.shadowOffsetX = NaN; ctx.shadowOffsetY = '2';"
                       "ctx.shadowColor = 'nope'; ctx.lineDashOffset = Infinity; ctx.imageSmoothingEnabled = 0;"
                       "ctx.fillStyle = {}; ctx.textBaseline = 'middle'; ctx.textBaseline = 'center';"
                       "ctx.setLineDash([1, -1]); ctx.setLineDash([2, NaN]);"
                       "console.log(ctx.lineCap, ctx.lineJoin, ctx.globalCompositeOperation, ctx.miterLimit,"
                       "  ctx.shadowBlur, ctx.shadowOffsetX, ctx.shadowOffsetY, ctx.shadowColor, ctx.lineDashOffset,"
                       "  ctx.imageSmoothingEnabled, ctx.fillStyle, ctx.textBaseline, ctx.getLineDash().length);"
                       "ctx.setLineDash([1, 2, 3]); const d = ctx.getLineDash(); d.push(9);"
                       "console.log(ctx.getLineDash().join());"
                       "try { ctx.setLineDash(5); } catch (e) { console.log(e.name); }"),
            (Texts{"round bevel xor 4 3 0 2 rgba(0, 0, 0, 0) 0 false #000000 middle 0", "1,2,3,1,2,3", "TypeError"}));
  // Ignored writes record nothing. The dash operation is slot 3 followed by the lengths as given,
  // without the doubling.
  EXPECT_EQ(page.ops(), (Texts{"SetState 0 round", "SetState 1 bevel", "SetState 5 xor", "SetState 2 4",
                               "SetState 7 3", "SetState 9 2", "SetState 10 0", "SetState 11 middle",
                               "SetState 3 1 2 3"}));
}

TEST(CanvasContext, SaveAndRestoreCopyTheStateList) {
  CanvasPage page;
  // A save copies every stored member, including foo, which is why it is undefined again after the
  // first restore. Nested saves unwind in reverse order, lime to blue to red, and a restore with
  // nothing saved leaves the state as it is.
  EXPECT_EQ(page.lines("ctx.save(); ctx.lineWidth = 4; ctx.foo = 1; ctx.restore();"
                       "console.log(ctx.lineWidth, ctx.foo);"
                       "ctx.fillStyle = 'red'; ctx.save(); ctx.fillStyle = 'blue'; ctx.save(); ctx.fillStyle = 'lime';"
                       "ctx.restore(); console.log(ctx.fillStyle); ctx.restore(); console.log(ctx.fillStyle);"
                       "ctx.restore(); console.log(ctx.fillStyle);"),
            (Texts{"1 undefined", "#0000ff", "#ff0000", "#ff0000"}));
  const Texts ops = page.ops();
  // The first three entries are indexed next, so a shorter list has to end the test.
  ASSERT_GE(ops.size(), 3u);
  EXPECT_EQ((Texts{ops[0], ops[1], ops[2]}), (Texts{"Save", "LineWidth 4", "Restore"}));
  // The unmatched restore is recorded too.
  EXPECT_EQ(ops.back(), "Restore");
}

TEST(CanvasContext, RecordingNativesOnOtherReceiversDoNothing) {
  CanvasPage page;
  const auto epoch = vm::paint_epoch();
  // A function taken off the context checks its receiver when called and returns undefined for a
  // wrong one. An image argument that is missing, a number or a plain object draws nothing, and
  // the three reading calls leave no trace either.
  EXPECT_EQ(page.lines("const f = ctx.fillRect, s = ctx.save; console.log(f.call({}, 1, 2, 3, 4), s.call(5));"
                       "ctx.drawImage(); ctx.drawImage(5, 1, 2); ctx.drawImage({}, 1, 2);"
                       "ctx.getImageData(0, 0, 1, 1); ctx.measureText('x'); ctx.getTransform();"),
            (Texts{"undefined undefined"}));
  EXPECT_TRUE(page.ops().empty());
  EXPECT_EQ(vm::paint_epoch(), epoch);
}

// At the limit new operations are dropped while the oldest are kept, so the list does not behave
// as a ring. The epoch still moves, because it counts writes and not stored entries.
TEST(CanvasContext, TheListStopsAtItsLimitWhileTheEpochMoves) {
  CanvasPage page;
  page.run("for (let i = 0; i < 1000; i++) ctx.fillRect(i, 0, 1, 1);");
  // Continues the x values from the script, 1000 entries there and 199000 here, so each operation
  // can be told apart by its x.
  for (int i = 1000; i < 200000; ++i)
    vm::canvas_ops_push(page.id("c"), canvas::FillRect{static_cast<float>(i), 0, 1, 1});
  ASSERT_EQ(vm::canvas_registries().CANVAS_OPS[page.id("c")].size(), vm::CANVAS_OPS_LIMIT);
  const auto epoch = vm::paint_epoch();
  page.run("ctx.fillRect(0, 0, 5, 5); ctx.fillStyle = 'red'; ctx.beginPath();");
  // Three calls are made on the full list, fillRect, the style write and beginPath, and each one
  // moves the epoch.
  EXPECT_EQ(vm::paint_epoch(), epoch + 3);
  const auto& list = vm::canvas_registries().CANVAS_OPS[page.id("c")];
  ASSERT_EQ(list.size(), vm::CANVAS_OPS_LIMIT);
  // The last entry is still the one with x 199999, so none of the three calls replaced or followed
  // it.
  EXPECT_EQ(op_text(list.back()), "FillRect 199999 0 1 1");
  // The colour write is stored although its operation was dropped.
  EXPECT_EQ(page.lines("console.log(ctx.fillStyle)"), (Texts{"#ff0000"}));
}

TEST(CanvasContext, SizeWritesDropTheListAndKeepTheState) {
  CanvasPage page;
  // Writing the width drops the recorded list, including the Save, but neither the current state
  // nor the saved copies. The restore after it therefore still finds a copy and brings back red.
  EXPECT_EQ(page.lines("ctx.fillStyle = 'red'; ctx.save(); ctx.fillRect(0, 0, 1, 1); canvas.width = 50;"
                       "console.log(ctx.fillStyle, canvas.width); ctx.restore(); console.log(ctx.fillStyle);"),
            (Texts{"#ff0000 50", "#ff0000"}));
  // Only what came after the size write is left.
  EXPECT_EQ(page.ops(), (Texts{"Restore"}));
}

// The registries live outside the page, so state from one page could leak into the next, where a
// canvas may well have the same node id.
TEST(CanvasContext, ANewScriptSessionStartsWithEmptyRegistries) {
  {
    CanvasPage page;
    page.run("ctx.fillStyle = 'red'; ctx.save(); ctx.fillRect(0, 0, 1, 1);");
  }
  // The first page is gone by now, as its block has ended. Creating this one has to start from
  // empty registries without any script touching its canvas.
  host_test::Page next("<body><canvas id=c></canvas></body>");
  EXPECT_TRUE(vm::canvas_ops_snapshot().empty());
  // Nothing was stored for this canvas, so the read falls back to the default colour instead of
  // the red left by the earlier page.
  EXPECT_EQ(vm::canvas_state(next.id("c"), "fillStyle")->display_string(), "#000000");
  EXPECT_TRUE(vm::canvas_registries().CANVAS_STATE_STACK.empty());
}

}  // namespace
