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
       {"BeginPath", "MoveTo 1.5 -2", "LineTo 0 0", "ClosePath", "Fill", "Stroke"}},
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
      {"ctx.arcTo(1, 2, 3, 4, 5); ctx.ellipse(1, 2, 3, 4, 5, 6, 7); ctx.roundRect(1, 2, 3, 4); ctx.clip();"
       "ctx.setLineDash([1]); ctx.putImageData(ctx.createImageData(1, 1), 0, 0); ctx.reset();",
       {}},
  };
  for (const RecordCase& c : CASES) {
    CanvasPage page;
    page.run(c.script);
    EXPECT_EQ(page.ops(), c.ops) << c.script;
  }
}

TEST(CanvasPaths, GetTransformIsAlwaysTheIdentity) {
  CanvasPage page;
  EXPECT_EQ(page.lines("ctx.translate(5, 5); ctx.scale(3, 3); const m = ctx.getTransform();"
                       "console.log(String(m), m.is2D);"),
            (Texts{"matrix(1, 0, 0, 1, 0, 0) true"}));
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

TEST(Path2D, IsInertAndDrawsNothing) {
  CanvasPage page;
  EXPECT_EQ(page.lines("const p = new Path2D('M 0 0 L 10 10'); console.log(p.moveTo(1, 2), p.__path2d__,"
                       "  typeof p.addPath, typeof p.roundRect);"
                       "ctx.fill(p); ctx.stroke(p);"),
            (Texts{"undefined true function function"}));
  EXPECT_EQ(page.ops(), (Texts{"Fill", "Stroke"}));
}

}  // namespace
