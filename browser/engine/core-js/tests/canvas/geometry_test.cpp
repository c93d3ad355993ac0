// Path and transform recording, DOMMatrix and Path2D.
#include "canvas_test_util.h"

namespace {

using namespace canvas_test;

struct RecordCase {
  const char* script;
  Texts ops;
};

TEST(CanvasPaths, ArgumentsBecomeThePayload) {
  const RecordCase CASES[] = {
      {"ctx.beginPath(); ctx.moveTo(1.5, -2); ctx.lineTo(); ctx.closePath(); ctx.fill('evenodd'); ctx.stroke(new Path2D());",
       {"BeginPath", "MoveTo 1.5 -2", "LineTo 0 0", "ClosePath", "Fill evenodd"}},
      {"ctx.rect(10); ctx.rect(1, 2, 3, 4, 5);", {"Rect 10 0 0 0", "Rect 1 2 3 4"}},
      {"ctx.arc(1, 2, 3, 0, 6); ctx.arc(1, 2, 3, 0, 6, 1); ctx.arc(1, 2, 3, 0, 6, 'yes'); ctx.arc(1, 2, 3, 0, 6, true);"
       "ctx.arc(1, 2, 3, 0, 6, new Boolean(true));",
       {"Arc 1 2 3 0 6 cw", "Arc 1 2 3 0 6 cw", "Arc 1 2 3 0 6 cw", "Arc 1 2 3 0 6 acw", "Arc 1 2 3 0 6 cw"}},
      {"ctx.quadraticCurveTo(1, 2, 3); ctx.bezierCurveTo(1, 2, 3, 4, 5, 6, 7);",
       {"Quad 1 2 3 0", "Bezier 1 2 3 4 5 6"}},
      {"ctx.translate(5); ctx.scale(2); ctx.rotate(); ctx.transform(1, 2, 3, 4, 5, 6);",
       {"Translate 5 0", "Scale 2 0", "Rotate 0", "Transform 1 2 3 4 5 6"}},
      {"ctx.setTransform(new DOMMatrix([2, 0, 0, 2, 0, 0])); ctx.setTransform(1, 0, 0, 1, 9, 9); ctx.resetTransform();",
       {"SetTransform NaN 0 0 0 0 0", "SetTransform 1 0 0 1 9 9", "SetTransform 1 0 0 1 0 0"}},
      // Numbers round to 32-bit floats; strings and objects convert without running script.
      {"ctx.fillRect('3', null, {}, 1e40); ctx.strokeRect(0.1, -1e40, true, undefined); ctx.clearRect();",
       {"FillRect 3 0 NaN inf", "StrokeRect 0.1 -inf 1 NaN", "ClearRect 0 0 0 0"}},
      {"ctx.arcTo(1, 2, 3, 4, 5); ctx.ellipse(1, 2, 3, 4, 5, 6, 7, 1); ctx.roundRect(1, 2, 3, 4, [1, {x: 2, y: 3}]);"
       "ctx.clip('evenodd'); ctx.clip(); ctx.setLineDash([1]); ctx.putImageData(ctx.createImageData(1, 2), 3, 4);"
       "ctx.putImageData(ctx.createImageData(1, 2), 3, 4, 0, 1, -1, 5);",
       {"ArcTo 1 2 3 4 5", "Ellipse 1 2 3 4 5 6 7 acw", "RoundRect 1 2 3 4 / 1 1 2 3 1 1 2 3", "Clip evenodd", "Clip",
        "SetState 3 1", "PutImageData 1x2 at 3 4 dirty 0 0 1 2", "PutImageData 1x2 at 3 4 dirty 0 1 -1 5"}},
      // Radii one to four, as the four corners; bad values draw nothing or throw.
      {"ctx.roundRect(0, 0, 9, 9, [1, 2, 3]); ctx.roundRect(0, 0, 9, 9, 4); ctx.roundRect(0, 0, 9, 9, [NaN]);"
       "for (const r of [[], [1, 2, 3, 4, 5], [-1]]) try { ctx.roundRect(0, 0, 9, 9, r); } catch (e) {"
       "  ctx.fillText(e.name, 0, 0); }"
       "try { ctx.arc(0, 0, -1, 0, 1); ctx.arcTo(0, 0, 1, 1, -1); } catch (e) { ctx.fillText(e.name, 0, 0); }"
       "try { ctx.ellipse(0, 0, 1, -1, 0, 0, 1); } catch (e) { ctx.fillText(e.name, 0, 0); }",
       {"RoundRect 0 0 9 9 / 1 1 2 2 3 3 2 2", "RoundRect 0 0 9 9 / 4 4 4 4 4 4 4 4", "FillText 'TypeError' 0 0",
        "FillText 'TypeError' 0 0", "FillText 'RangeError' 0 0", "Arc 0 0 -1 0 1 cw", "FillText 'IndexSizeError' 0 0",
        "FillText 'IndexSizeError' 0 0"}},
      // reset() drops what was drawn before it.
      {"ctx.fillRect(1, 1, 1, 1); ctx.reset();", {"Reset"}},
  };
  for (const RecordCase& c : CASES) {
    CanvasPage page;
    page.run(c.script);
    EXPECT_EQ(page.ops(), c.ops) << c.script;
  }
}

TEST(CanvasPaths, GetTransformAnswersTheCurrentMatrix) {
  CanvasPage page;
  EXPECT_EQ(page.lines("console.log(String(ctx.getTransform()));"
                       "ctx.translate(5, 5); ctx.scale(3, 3); const m = ctx.getTransform();"
                       "console.log(String(m), m.is2D);"
                       "ctx.save(); ctx.setTransform(1, 2, 3, 4, 5, 6); ctx.rotate(NaN);"
                       "console.log(String(ctx.getTransform())); ctx.restore();"
                       "console.log(String(ctx.getTransform())); ctx.reset(); console.log(String(ctx.getTransform()));"),
            (Texts{"matrix(1, 0, 0, 1, 0, 0)", "matrix(3, 0, 0, 3, 5, 5) true", "matrix(1, 2, 3, 4, 5, 6)",
                   "matrix(3, 0, 0, 3, 5, 5)", "matrix(1, 0, 0, 1, 0, 0)"}));
}

TEST(DomMatrix, ConstructionMethodsAndTexts) {
  CanvasPage page;
  EXPECT_EQ(page.lines("console.log(new DOMMatrix().toString(), new DOMMatrix().is2D);"
                       "const m = new DOMMatrix([2, 0, 0, 2, 10, 20]);"
                       "console.log(m.translate(1, 1).e, m.translate(1, 1).f, String(m));"
                       "console.log(String(new DOMMatrix([1, 2, 3])));"
                       "console.log(String(new DOMMatrix([1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16])));"
                       "console.log(String(new DOMMatrix('matrix(2, 0, 0, 2, 0, 0)')), String(new DOMMatrix({a: 3})));"
                       "const i = new DOMMatrix();"
                       "console.log(String(i.scale(2)), String(i.scale(2, 3)), String(i.scale(2, undefined)));"
                       "console.log(String(i.translate(5)), String(i.scale()));"
                       "console.log(String(new DOMMatrix([1, 0, 0, 1, 0.5, NaN])));"
                       "const a = new DOMMatrix([1, 2, 3, 4, 5, 6]), b = new DOMMatrix([7, 8, 9, 10, 11, 12]);"
                       "console.log(String(a.multiply(b)), String(a.multiply()));"
                       "a.a = 10; console.log(String(a.multiply(new DOMMatrix())));"
                       "console.log(String(new DOMMatrix().multiply.call({a: 1, b: 0, c: 0, d: 1, e: 0, f: 0},"
                       "  {a: 2, b: 0, c: 0, d: 2, e: 0})));"),
            (Texts{"matrix(1, 0, 0, 1, 0, 0) true",
                   "12 22 matrix(2, 0, 0, 2, 10, 20)",
                   "matrix(1, 2, 3, 1, 0, 0)",
                   "matrix(1, 2, 3, 4, 5, 6)",
                   "matrix(1, 0, 0, 1, 0, 0) matrix(1, 0, 0, 1, 0, 0)",
                   "matrix(2, 0, 0, 2, 0, 0) matrix(2, 0, 0, 3, 0, 0) matrix(2, 0, 0, 2, 0, 0)",
                   "matrix(1, 0, 0, 1, NaN, NaN) matrix(NaN, NaN, NaN, NaN, 0, 0)",
                   "matrix(1, 0, 0, 1, 0.5, NaN)",
                   "matrix(31, 46, 39, 58, 52, 76) matrix(NaN, NaN, NaN, NaN, NaN, NaN)",
                   "matrix(10, 2, 3, 4, 5, 6)",
                   "matrix(2, 0, 0, 2, NaN, NaN)"}));
}

// fill(path) and stroke(path) draw nothing, as the path holds nothing.
TEST(Path2D, IsInertAndDrawsNothing) {
  CanvasPage page;
  EXPECT_EQ(page.lines("const p = new Path2D('M 0 0 L 10 10'); console.log(p.moveTo(1, 2), p.__path2d__,"
                       "  typeof p.addPath, typeof p.roundRect);"
                       "ctx.fill(p); ctx.stroke(p);"),
            (Texts{"undefined true function function"}));
  EXPECT_TRUE(page.ops().empty());
}

}  // namespace
